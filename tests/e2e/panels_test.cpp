// The real binary headless on lab01 in virtual time, played at the side
// panel: the build tab opened and a unit ordered from the spawner (its cost
// paid, the unit out), a second one queued and cancelled with Ctrl; the lab
// selected, its research page opened with f, a tab chosen and started (the
// technology owned after its research time); and the level lost to its
// countdown: the end film, a press, the results with their tabs and views,
// done. The places clicked come from the 640 x 480 panel art
// (data/panel/panel.txt, set 0, pop-up frame edges of 6 pixels) and the
// layout rules of the game screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/ddraw.h"
#include "support/level_camera.h"
#include "support/level_start.h"
#include "support/run_game.h"
#include "support/temp_folder.h"
#include "world/drives.h"
#include "world/terrain_queries.h"

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kMapViewWidth = kScreenWidth - 160;
constexpr int kStartMs = 4000;
constexpr int kStepsPerSecond = 20;
constexpr int kVkControl = 17;
// lab01's units by pool reference, as the level places them.
enum : uint32_t { kLab = 2, kSpawner = 3 };
// In sixteenths: the level start's stock, the runner's and technology 5's costs.
constexpr uint32_t kStartStock = 4000, kRunnerCost = 800, kTechnology5Cost = 800;

struct Point {
  int x = 0, y = 0;
};

// The list bar (frame 7: 116 x 22) in the bottom right corner of the map
// view; its tabs of 26 pixels side by side from 4 pixels in, 2 apart.
constexpr int kBarLeft = kMapViewWidth - 116, kBarTop = kScreenHeight - 22;
constexpr Point TabCentre(int tab) { return {kBarLeft + 4 + 28 * tab + 13, kBarTop + 11}; }
constexpr int kBuildTab = 1;
// The build list's frame ends 31 pixels left of and 71 above the bar's
// corner; cells of 28 x 22 inside its 6-pixel edge, entry 0 at the bottom right.
constexpr Point BuildEntryCentre(int entry, int columns) {
  const int right = kMapViewWidth - 31 - 6, bottom = kScreenHeight - 71 - 6;
  return {right - 28 * (entry % columns) - 14, bottom - 22 * (entry / columns) - 11};
}
// The research page: 400 x 304 centred on the map view (tech tabs of 48 x 40),
// seven tabs along its bottom, start at its bottom left.
constexpr int kPageLeft = kMapViewWidth / 2 - 200, kPageBottom = kScreenHeight / 2 + 152;
constexpr Point ResearchTabCentre(int tab) { return {kPageLeft + (2 * tab + 1) * 400 / 14, kPageBottom - 64}; }
constexpr Point kStartButton{kPageLeft + 80, kPageBottom - 22};

class Script {
 public:
  Script() { Wait(kStartMs); }
  void Wait(int ms) { pending_ += ms; }
  void MoveTo(Point p) {
    Emit("move " + std::to_string(p.x - at_.x) + " " + std::to_string(p.y - at_.y));
    at_ = p;
    Wait(300);
  }
  void Click(Point p) {
    MoveTo(p);
    Emit("down 0");
    Wait(150);
    Emit("up 0");
    Wait(400);
  }
  void CtrlClick(Point p) {
    MoveTo(p);
    Emit("key " + std::to_string(kVkControl));
    Wait(100);
    Click(p);
    Emit("keyup " + std::to_string(kVkControl));
    Wait(200);
  }
  void Key(int vk) {
    Emit("key " + std::to_string(vk));
    Wait(100);
    Emit("keyup " + std::to_string(vk));
    Wait(300);
  }
  void Char(int code) {
    Emit("char " + std::to_string(code));
    Wait(300);
  }
  int Ms() const { return elapsed_ + pending_; }
  const std::string& Text() const { return text_; }
  void Raw(const std::string& event) { Emit(event); }

 private:
  void Emit(const std::string& event) {
    text_ += std::to_string(pending_) + " " + event + "\n";
    elapsed_ += pending_;
    pending_ = 0;
  }
  std::string text_;
  Point at_{kScreenWidth / 2, kScreenHeight / 2};
  int pending_ = 0, elapsed_ = 0;
};

using test_support::ReadText;

// The words of the dump line that starts with `head`, empty when none.
std::string DumpLine(const std::string& dump, const std::string& head) {
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(head, 0) == 0) return line;
  return {};
}

uint32_t PlayerStock(const std::string& dump, int player) {
  std::istringstream words(DumpLine(dump, "player " + std::to_string(player) + " "));
  std::string word;
  while (words >> word)
    if (word == "stock") {
      uint32_t stock = 0;
      words >> stock;
      return stock;
    }
  return 0;
}

uint32_t UnitsOfArmy(const std::string& dump, const std::string& army) {
  std::istringstream lines(dump);
  std::string line;
  uint32_t count = 0;
  while (std::getline(lines, line))
    if (line.rfind("unit ", 0) == 0 && line.find(" army " + army + " owner 1 ") != std::string::npos) ++count;
  return count;
}

struct Outcome {
  test_support::GameRun run;
  std::string dump, frames;
};

Outcome Play(const test_support::TempFolder& folder, const std::string& name, const Script& script, int steps) {
  test_support::GameOptions options;
  options.arguments = {"-NOINTRO", "-KARTE=lab01"};
  options.inputScript = script.Text();
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = "50";
  if (steps > 0) options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(steps);
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  Outcome out;
  out.frames = folder.Join(name + "-frames");
  std::filesystem::create_directories(out.frames);
  options.environment["VOSTRAK_HOST_FRAMES"] = out.frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "20";
  test_support::RunningGame game = test_support::StartGame(options);
  out.run = test_support::WaitGame(game, 540000);
  out.dump = ReadText(folder.Join(name + ".dump"));
  if (const char* keep = std::getenv("VOSTRAK_E2E_KEEP_FRAMES"))
    std::filesystem::copy(out.frames, std::string(keep) + "/" + name,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  return out;
}

// The side panel's video window at 640 x 480 (data/panel/panel.txt, set 0):
// the middle column from W0 = 8 in, W2 = 144 wide, below H2 + H36 + H3 = 140,
// H37 = 72 high; the films are drawn at that size.
constexpr int kVideoLeft = kScreenWidth - 160 + 8, kVideoTop = 140, kVideoWidth = 144, kVideoHeight = 72;
// A drawn video message of the 700s: a green field (as the film's codec keeps it), and its first digit's top
// row lit from the digit's left edge (a 1 of the start films would not be).
bool FilmField(uint32_t p) {
  const int r = p >> 16 & 0xff, g = p >> 8 & 0xff, b = p & 0xff;
  return g > r + 40 && g > b + 40 && r < 70 && b < 70;
}
bool Lit(uint32_t p) { return (p >> 16 & 0xff) > 200 && (p >> 8 & 0xff) > 200; }
bool SomeFrameShowsFilm7xx(const std::string& folder) {
  constexpr int kFieldPixels = kVideoWidth * kVideoHeight / 2;
  constexpr int kFirstDigitX = 21, kDigitTop = 7, kCentre = 3;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    host::PresentedFrame f;
    if (!host::ReadPng(entry.path().string(), f) || f.width != uint32_t(kScreenWidth)) continue;
    const auto at = [&f](int x, int y) { return f.rgb[size_t(y) * f.width + size_t(x)]; };
    int count = 0;
    for (int y = kVideoTop; y < kVideoTop + kVideoHeight; ++y)
      for (int x = kVideoLeft; x < kVideoLeft + kVideoWidth; ++x) count += FilmField(at(x, y));
    if (count > kFieldPixels && Lit(at(kVideoLeft + kFirstDigitX + kCentre, kVideoTop + kDigitTop + kCentre))) return true;
  }
  return false;
}

// Where the lab stands on the screen, from the level's own camera.
Point LabPixel() {
  static const Point pixel = [] {
    InstallTerrainQueries();
    InstallDriveRoutines();
    const test_support::StartedLevel level = test_support::StartTestLevel("lab01");
    if (!level.ok) return Point{};
    test_support::AimLevelCamera(level.view, level.image.data());
    const UnitRecord* lab = UnitAt(kLab);
    if (lab == nullptr || lab->Object == 0) return Point{};
    const ProjectedPoint s = test_support::UnitBodyPixel(lab);
    return Point{s.x, s.y};
  }();
  return pixel;
}

TEST(PanelsEndToEnd, TheBuildListOrdersFromTheSpawnerAndTheLabResearchesItsTab) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  GTEST_SKIP() << "long form only";
#endif
  const Point lab = LabPixel();
  ASSERT_TRUE(lab.x > 8 && lab.x < kMapViewWidth - 8 && lab.y > 8 && lab.y < kScreenHeight - 80) << lab.x << " " << lab.y;
  Script script;
  // The build list: the one type lab01's spawner takes (the runner, army
  // 0x171), ordered twice; the second order, still waiting, cancelled.
  script.Click(TabCentre(kBuildTab));
  script.Click(BuildEntryCentre(0, 1));
  script.Click(BuildEntryCentre(0, 1));
  script.Wait(1500);
  script.CtrlClick(BuildEntryCentre(0, 1));
  script.Click(TabCentre(kBuildTab));  // closes the pop-up again
  // The lab, its research page, the first tab, start.
  script.Click(lab);
  script.Key('F');
  script.Wait(500);
  script.Click(ResearchTabCentre(0));
  script.Wait(500);
  script.Click(kStartButton);
  script.Wait(16000);
  const int steps = script.Ms() * kStepsPerSecond / 1000;
  test_support::TempFolder folder;
  const Outcome first = Play(folder, "lab", script, steps);
  ASSERT_EQ(first.run.exitCode, 0) << first.run.output;
  // One runner paid and out of the spawner, the second cancelled before it
  // was paid; the research paid its cost too.
  const std::string& dump = first.dump;
  EXPECT_EQ(UnitsOfArmy(dump, "171"), 1u) << dump.substr(0, 3000);
  EXPECT_NE(DumpLine(dump, "player 1 ").find(" production 0 "), std::string::npos) << DumpLine(dump, "player 1 ");
  EXPECT_EQ(PlayerStock(dump, 1), kStartStock - kRunnerCost - kTechnology5Cost);
  // Technology 5 (the first tab's: listed first of the two it shares) is owned.
  EXPECT_EQ(DumpLine(dump, "technologies 1:"), "technologies 1: 5") << dump.substr(0, 3000);
  // Its announcement, film 705, played in the side panel's video window.
  EXPECT_TRUE(SomeFrameShowsFilm7xx(first.frames)) << first.frames;
}

// The results page (600 x 356 centred on the screen): three radio tabs along
// its top, two radio views near its bottom, done at its bottom right; radio
// buttons answer on their check mark at their top-left corner.
constexpr int kResultsLeft = kScreenWidth / 2 - 300, kResultsTop = kScreenHeight / 2 - 178;
constexpr Point ResultsTab(int k) { return {kResultsLeft + 16 + 136 * k + 6, kResultsTop + 10 + 6}; }
constexpr Point ResultsView(int k) { return {kResultsLeft + 16 + 136 * k + 6, kResultsTop + 298 + 6}; }
constexpr Point kResultsDone{kResultsLeft + 456 + 64, kResultsTop + 322 + 12};
// 40 passes of the countdown at 20 steps a second, and the start; the end
// film of 10 seconds still plays then.
constexpr int kLevelLostMs = 56000;

TEST(PanelsEndToEnd, TheLostLevelPlaysItsEndFilmThenTheResultsWithTheirTabsAndViews) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  GTEST_SKIP() << "long form only";
#endif
  Script script;
  script.Wait(kLevelLostMs);
  script.Click({kScreenWidth / 2, kScreenHeight / 2});  // the end film (or already the results)
  script.Wait(3000);
  for (int k : {2, 1, 0}) {
    script.Click(ResultsTab(k));
    script.Wait(300);
  }
  script.Click(ResultsView(1));
  script.Wait(300);
  script.Click(ResultsView(0));
  script.Click(kResultsDone);
  script.Wait(2000);
  script.Raw("close");
  test_support::TempFolder folder;
  const Outcome lost = Play(folder, "lost", script, 0);
  ASSERT_EQ(lost.run.exitCode, 0) << lost.run.output;
  // Lost to the countdown (the level's second ending); the film over, the results left.
  EXPECT_EQ(DumpLine(lost.dump, "ending "), "ending 2 result 0") << lost.dump.substr(0, 600);
  EXPECT_EQ(DumpLine(lost.dump, "flags "), "flags 00001000");
}

}  // namespace
