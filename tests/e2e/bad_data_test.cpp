// The real binary headless in virtual time, each run in a private copy of the
// game folder with one file damaged: emptied, cut in half, or with bits
// flipped in its first 64 bytes. The run starts the level the file belongs to
// (test01 for the files of the whole game) and must end in one of three ways:
// with its fatal message and exit code 1, after an error box that named the
// fault, or having played its steps as if the file were fine; a damaged
// catalogue only drops its entries, so the level is not listed and the front
// end waits on its page. Never a signal, a hang, another exit code, or an
// orderly end that neither played nor said why.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::GameOptions;
using test_support::GameRun;
using test_support::TempFolder;

// Steps a case that plays runs, and its virtual time before the close request
// that ends a run held on a page (the intro and the level start take under
// three seconds of it; a page held runs near real time, so it stays short).
constexpr int kSteps = 4;
constexpr const char* kCloseAfterMs = "15000";
constexpr int kWallLimitMs = 120000;  // far above a case's run: past it, the case hangs

// The sanitizer builds run a fixed sample of the cases.
#if defined(VOSTRAK_E2E_SHORT_FORMS) || defined(__SANITIZE_ADDRESS__)
constexpr size_t kSample = 24;
#else
constexpr size_t kSample = 0;  // all
#endif

enum Form { EMPTIED, HALVED, HEADER_FLIPS };
const char* const kFormNames[] = {"emptied", "halved", "header bits flipped"};

std::string Damaged(const std::string& bytes, Form form, uint32_t seed) {
  if (form == EMPTIED) return {};
  if (form == HALVED) return bytes.substr(0, bytes.size() / 2);
  std::string out = bytes;
  const size_t span = std::min<size_t>(out.size(), 64);
  if (span == 0) return out;
  std::mt19937 random(seed);
  for (int i = 0; i < 8; ++i) {
    const size_t at = random() % span;
    out[at] = char(uint8_t(out[at]) ^ uint8_t(1u << (random() % 8)));
  }
  return out;
}

std::string Slashed(const fs::path& path) { return path.generic_string(); }

// The game folder as built, copied once; each case links to its files.
class GameCopy {
 public:
  GameCopy() {
    fs::copy(VOSTRAK_GAME_DIR, Pristine(), fs::copy_options::recursive);
    fs::remove_all(Pristine() + "/save");  // saves other runs left in the game folder
    for (const auto& entry : fs::recursive_directory_iterator(Pristine()))
      if (entry.is_regular_file()) files_.push_back(Slashed(fs::relative(entry.path(), Pristine())));
    std::sort(files_.begin(), files_.end());
  }

  std::string Pristine() const { return root_.Join("pristine"); }
  const std::vector<std::string>& Files() const { return files_; }
  std::string Read(const std::string& file) const { return TempFolder::Read(Pristine() + "/" + file); }

  // A folder like the game folder whose `file` holds `bytes`. Files the game
  // may write in place are copies; the rest are links to the pristine copy.
  std::string Lay(const std::string& name, const std::string& file, const std::string& bytes) const {
    const std::string folder = root_.Join(name);
    for (const std::string& f : files_) {
      const fs::path to = fs::path(folder) / f;
      fs::create_directories(to.parent_path());
      if (f == file) {
        std::ofstream(to, std::ios::binary) << bytes;
        continue;
      }
      std::error_code linked;
      if (f != "vostrak.dat") fs::create_hard_link(fs::path(Pristine()) / f, to, linked);
      if (f == "vostrak.dat" || linked) fs::copy_file(fs::path(Pristine()) / f, to);
    }
    return folder;
  }

 private:
  TempFolder root_;
  std::vector<std::string> files_;
};

// The level a file belongs to: a level's own files, sound bank and briefing
// film ("flm/levNNNN.flm", NNNN its number) start that level, the unit
// graphics of the player colours the level with seven players; every other
// file is the whole game's, and test01 runs on it.
std::string LevelOf(const std::string& file, const std::set<std::string>& levels,
                    const std::map<uint32_t, std::string>& numbers) {
  const fs::path path(file);
  const std::string stem = path.stem().string();
  if (path.parent_path() == "level" && levels.count(stem)) return stem;
  if (path.parent_path() == "flm" && stem.size() == 7 && stem.rfind("lev", 0) == 0 &&
      stem.find_first_not_of("0123456789", 3) == std::string::npos)
    if (const auto found = numbers.find(uint32_t(std::stoul(stem.substr(3)))); found != numbers.end())
      return found->second;
  for (const fs::path& part : path.parent_path())
    if (levels.count(part.string())) return part.string();
  if (file.rfind("gfx/einheit", 0) == 0 && levels.count("net08")) return "net08";
  return "test01";
}

std::string StartScript() {
  std::string keys;
  for (const char* page : {"11", "12"}) keys += std::string("0 wait ") + page + "\n0 key 0x0d\n50 keyup 0x0d\n";
  return keys;
}

GameOptions CaseOptions(const std::string& folder, const std::string& level, bool intro) {
  GameOptions options;
  options.binary = folder + "/vostrak";
  options.workingFolder = folder;
  options.arguments = {"-KARTE=" + level};
  if (!intro) options.arguments.insert(options.arguments.begin(), "-nointro");
  options.levelStartKeys = false;  // the script below waits for the pages itself
  options.inputScript = StartScript();
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = "40";
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder + "/run.hash";
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(kSteps);
  options.environment["VOSTRAK_HOST_CLOSE_AFTER_MS"] = kCloseAfterMs;
  options.environment["LANG"] = "en_GB.UTF-8";
  options.timeoutMs = kWallLimitMs;
  return options;
}

size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

enum Outcome { FATAL, REPORTED, PLAYED, WAITED, FAULT };

// Files whose damage may leave the level unlisted: their readers skip what
// they cannot use (a missing file lists nothing).
bool IsCatalogue(const std::string& file) { return file == "level/level.dat" || file == "level/campagne.dat"; }

// What a run did; `fault` says what was wrong with it.
Outcome Judge(const GameRun& run, size_t hashLines, bool mayWait, std::string& fault) {
  if (run.signal != 0) fault = "ended by signal " + std::to_string(run.signal);
  else if (run.timedOut) fault = "hung";
  else if (run.exitCode == 1 && !run.output.empty() && run.output.back() == '\n') return FATAL;
  else if (run.exitCode == 1) fault = "exit code 1 without a message";
  else if (run.exitCode != 0) fault = "exit code " + std::to_string(run.exitCode);
  else if (hashLines == size_t(kSteps)) return PLAYED;
  else if (run.output.find("error box 0x") != std::string::npos) return REPORTED;
  else if (mayWait && hashLines == 0) return WAITED;
  else fault = "ended in order without playing or reporting an error";
  return FAULT;
}

struct Case {
  std::string file;
  Form form;
  std::string level;
};

TEST(BadDataEndToEnd, EveryDamagedFileEndsWithItsErrorOrIsIgnored) {
  const GameCopy game;
  std::set<std::string> levels;
  for (const std::string& f : game.Files())
    if (f.rfind("level/", 0) == 0 && fs::path(f).extension() == ".lev") levels.insert(fs::path(f).stem().string());
  ASSERT_TRUE(levels.count("test01"));
  std::map<uint32_t, std::string> numbers;  // the level number at 0x170 of a level file
  for (const std::string& level : levels) {
    const std::string bytes = game.Read("level/" + level + ".lev");
    if (bytes.size() < 0x174) continue;
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | uint8_t(bytes[0x170 + size_t(i)]);
    numbers.emplace(number, level);
  }

  // A file whose bytes another already has goes through the same reader with
  // the same damage: the first of them stands for all.
  std::vector<Case> cases;
  std::set<std::pair<size_t, uint64_t>> seen;
  for (const std::string& f : game.Files()) {
    if (f == "vostrak") continue;
    const std::string bytes = game.Read(f);
    if (!seen.insert({bytes.size(), std::hash<std::string>()(bytes)}).second) continue;
    for (const Form form : {EMPTIED, HALVED, HEADER_FLIPS}) cases.push_back({f, form, LevelOf(f, levels, numbers)});
  }
  ASSERT_GT(cases.size(), 100u);
  if (kSample != 0) {
    std::mt19937 random(43);
    std::shuffle(cases.begin(), cases.end(), random);
    cases.resize(std::min(cases.size(), kSample));
  }

  std::mutex lock;
  std::vector<std::string> faults;
  std::map<Outcome, size_t> outcomes;
  std::map<std::string, std::string> playedOn;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i; (i = next++) < cases.size();) {
      const Case& c = cases[i];
      const std::string original = game.Read(c.file);
      const std::string bytes = Damaged(original, c.form, uint32_t(i) * 2654435761u);
      const std::string folder = game.Lay("case" + std::to_string(i), c.file, bytes);
      const GameRun run = test_support::RunGame(CaseOptions(folder, c.level, c.file == "filme.pck"));
      std::string fault;
      const Outcome outcome = Judge(run, Lines(TempFolder::Read(folder + "/run.hash")), IsCatalogue(c.file), fault);
      std::error_code ignored;
      fs::remove_all(folder, ignored);
      const std::lock_guard<std::mutex> held(lock);
      ++outcomes[outcome];
      if (outcome == PLAYED) playedOn[c.file] += std::string(playedOn[c.file].empty() ? "" : ", ") + kFormNames[c.form];
      if (outcome == FAULT) {
        std::string tail = run.output.size() > 400 ? run.output.substr(run.output.size() - 400) : run.output;
        faults.push_back(c.file + " " + kFormNames[c.form] + " (-KARTE=" + c.level + "): " + fault + "\n" + tail);
      }
    }
  };
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < std::min<size_t>(workers, cases.size()); ++w) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();

  std::printf("%zu cases: %zu fatal, %zu reported in a box, %zu played on, %zu left the level unlisted, %zu faults\n",
              cases.size(), outcomes[FATAL], outcomes[REPORTED], outcomes[PLAYED], outcomes[WAITED], outcomes[FAULT]);
  for (const auto& [file, forms] : playedOn) std::printf("played on: %s (%s)\n", file.c_str(), forms.c_str());
  std::sort(faults.begin(), faults.end());
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

std::vector<std::string> LineList(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// Two saved games of test01, after steps 2 and 3; the first damaged in each
// form. A click on it reports the fault in the error box and leaves both files
// as they were, and a fresh start then loads the other one and plays on. An
// emptied save may also go unlisted (the click then loads the other), and
// flipped header bits may hit bytes the loader ignores (the click then plays
// on exactly as from the sound save).
TEST(BadDataEndToEnd, ADamagedSavedGameFailsToLoadAndTheOtherStillLoads) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Hundreds of costly frames: past CTest's limit under the thread checker.
  GTEST_SKIP() << "long form only";
#endif
  const GameCopy game;
  const std::string folder = game.Lay("saving", "", "");
  GameOptions save = CaseOptions(folder, "test01", false);
  save.environment["VOSTRAK_HOST_SAVE_STEPS"] = "2,3";
  save.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(kSteps + 4);
  const GameRun saved = test_support::RunGame(save);
  ASSERT_EQ(saved.exitCode, 0) << saved.output;
  const std::string first = TempFolder::Read(folder + "/save/step2.sve");
  const std::string second = TempFolder::Read(folder + "/save/step3.sve");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // Steps 2 to 9: a load of step N plays N+1 to N+kSteps.
  const std::vector<std::string> unbroken = LineList(TempFolder::Read(folder + "/run.hash"));
  ASSERT_EQ(unbroken.size(), size_t(kSteps + 4));
  const auto from = [&](int step) {
    return std::vector<std::string>(unbroken.begin() + (step - 1), unbroken.begin() + (step - 1 + kSteps));
  };

  // The menu page lists the saves by name, 24 pixels apart, step2 first.
  const auto click = [&](const std::string& caseFolder, int row) {
    GameOptions options = CaseOptions(caseFolder, "test01", false);
    options.arguments = {"-nointro"};
    options.environment["VOSTRAK_HOST_CLOSE_AFTER_MS"] = "6000";  // the page comes back at once after the box
    options.inputScript = "800 move 152 " + std::to_string(-133 + 24 * row) +
                          "\n200 down 0\n100 up 0\n3000 key 0x0d\n100 keyup 0x0d\n";
    std::filesystem::remove(caseFolder + "/run.hash");
    GameRun run = test_support::RunGame(options);
    return std::make_pair(run, LineList(TempFolder::Read(caseFolder + "/run.hash")));
  };
  for (const Form form : {EMPTIED, HALVED, HEADER_FLIPS}) {
    SCOPED_TRACE(kFormNames[form]);
    const std::string damaged = Damaged(first, form, 23);
    const std::string caseFolder = game.Lay(std::string("save-") + std::to_string(form), "", "");
    fs::create_directories(caseFolder + "/save");
    std::ofstream(caseFolder + "/save/step2.sve", std::ios::binary) << damaged;
    std::ofstream(caseFolder + "/save/step3.sve", std::ios::binary) << second;

    const auto [failed, played] = click(caseFolder, 0);
    ASSERT_EQ(failed.exitCode, 0) << failed.output;
    EXPECT_TRUE(TempFolder::Read(caseFolder + "/save/step2.sve") == damaged);
    EXPECT_TRUE(TempFolder::Read(caseFolder + "/save/step3.sve") == second);
    if (form == EMPTIED && played == from(3)) continue;  // not listed: the other one loaded
    if (form == HEADER_FLIPS && played == from(2)) continue;  // nothing the loader reads was hit
    EXPECT_NE(failed.output.find("error box 0x"), std::string::npos) << failed.output;
    EXPECT_TRUE(played.empty());

    const auto [loaded, continued] = click(caseFolder, 1);
    EXPECT_EQ(loaded.exitCode, 0) << loaded.output;
    EXPECT_EQ(continued, from(3)) << loaded.output;
  }
}

}  // namespace
