// The real binary headless in virtual time at 640 x 480, played through the
// in-game dialogs with the mouse and keys: the options and sound pages write
// the settings file at the exit and the next start's pages show what it
// holds; the save page writes "save\test1.sve", which the front end loads to
// the state it was saved in; giving up on the quit page loses the level.
// The dialogs stand at (4, 74) of the screen, the mouse starts at its centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/ddraw.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

using test_support::ReadText;

uint32_t SettingDword(const std::string& path, size_t offset) {
  const std::string bytes = ReadText(path);
  if (bytes.size() < offset + 4) return 0xffffffffu;
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[offset + size_t(i)]);
  return value;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Key(int vk, int afterMs = 300) {
  return std::to_string(afterMs) + " key " + std::to_string(vk) + "\n100 keyup " + std::to_string(vk) + "\n";
}
// The mouse as a player moves it, from one screen point to the next: one call a
// statement, so that the moves keep their order.
class Mouse {
 public:
  std::string To(int x, int y, int afterMs = 500) {
    const std::string line = std::to_string(afterMs) + " move " + std::to_string(x - x_) + " " + std::to_string(y - y_) + "\n";
    x_ = x;
    y_ = y;
    return line;
  }
  std::string ClickAt(int x, int y, int afterMs = 500) { return To(x, y, afterMs) + "200 down 0\n100 up 0\n"; }

 private:
  int x_ = 320, y_ = 240;
};

// Under the thread checker the save run takes its short form.
#ifdef VOSTRAK_E2E_SHORT_FORMS
constexpr int kSavedRunSteps = 150, kLoadedRunSteps = 20;
#else
constexpr int kSavedRunSteps = 300, kLoadedRunSteps = 40;
#endif

constexpr int kVkEnter = 0x0d, kVkEscape = 0x1b, kVkBackspace = 0x08, kVkF2 = 0x71;
// Points of the dialogs on the screen.
constexpr int kSoundButtonX = 310, kQuitButtonX = 142, kButtonRowY = 376;
constexpr int kScrollSliderY = 166, kScrollKnobRow = 159, kSliderLeft = 84, kSliderRight = 372;
constexpr int kCheckBoxX = 27, kMusicY = 121, kEffectsY = 143, kSwapY = 165;
constexpr int kGiveUpX = 228, kGiveUpY = 186;
constexpr int kRestX = 400, kRestY = 300;  // a point of the dialog where nothing reacts or is checked

test_support::GameOptions Options(const test_support::TempFolder& folder, const std::string& name,
                                  const std::string& level, int steps) {
  test_support::GameOptions options;
  options.binary = folder.Join("game/vostrak");
  options.workingFolder = folder.Join("game");
  options.arguments = {"-NOINTRO"};
  if (!level.empty()) options.arguments.push_back("-KARTE=" + level);
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(steps);
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  const std::string frames = folder.Join(name + "-frames");
  std::filesystem::create_directories(frames);
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "10";
  options.timeoutMs = 600000;
  return options;
}

void GameCopy(const test_support::TempFolder& folder) {
  std::filesystem::copy(VOSTRAK_GAME_DIR, folder.Join("game"), std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(folder.Join("game/save"));
}

host::PresentedFrame LastFrame(const std::string& frames) {
  host::PresentedFrame frame;
  EXPECT_TRUE(host::ReadPng(frames + "/last.png", frame)) << frames;
  return frame;
}

int Luminance(const host::PresentedFrame& f, int x, int y) {
  if (x < 0 || y < 0 || uint32_t(x) >= f.width || uint32_t(y) >= f.height) return 0;
  const uint32_t c = f.rgb[size_t(y) * f.width + size_t(x)];
  return int((c >> 16 & 0xff) + (c >> 8 & 0xff) + (c & 0xff)) / 3;
}
// The scroll slider's knob: 8 pixels wide on a track of 288, 8 to 128; its
// bright left edge in its row, -1 when none shows.
int ExpectedKnobX(uint32_t speed) { return kSliderLeft + int((int64_t(speed) - 8) * 280 / 120); }
int KnobX(const host::PresentedFrame& f) {
  for (int x = kSliderLeft; x < kSliderRight; ++x)
    if (Luminance(f, x, kScrollKnobRow) > 150) return x;
  return -1;
}
// A tick in the box draws about twice the light pixels of an empty box.
bool BoxTicked(const host::PresentedFrame& f, int centreY) {
  int light = 0;
  for (int y = centreY - 7; y < centreY + 13; ++y)
    for (int x = kCheckBoxX - 9; x < kCheckBoxX + 7; ++x) light += Luminance(f, x, y) > 150;
  return light > 34;
}

TEST(DialogsEndToEnd, TheOptionAndSoundPagesWriteTheSettingsAndTheNextStartShowsThem) {
  test_support::TempFolder folder;
  GameCopy(folder);
  const std::string settings = folder.Join("game/vostrak.dat");
  ASSERT_EQ(SettingDword(settings, 0x48), 0x20u);
  ASSERT_EQ(SettingDword(settings, 0x20), 3u);

  // Esc, the scroll slider dragged, the sound page, music unticked; the exit.
  Mouse a;
  std::string script = "4000 move 0 0\n" + Key(kVkEscape);
  script += a.To(150, kScrollSliderY);
  script += "200 down 0\n";
  script += a.To(200, kScrollSliderY, 100);
  script += a.To(250, kScrollSliderY, 100);
  script += "100 up 0\n";
  script += a.To(kRestX, kRestY, 200);
  script += a.ClickAt(kSoundButtonX, kButtonRowY, 2000);  // the options page shows the knob for 2 s
  script += a.ClickAt(kCheckBoxX, kMusicY);
  script += a.To(kRestX, kRestY, 200);
  script += "2000 close\n";
  test_support::GameOptions first = Options(folder, "a", "test01", 100000);
  first.inputScript = script;
  const test_support::GameRun runA = test_support::RunGame(first);
  ASSERT_EQ(runA.exitCode, 0) << runA.output;
  const uint32_t speed = SettingDword(settings, 0x48);
  EXPECT_NE(speed, 0x20u);
  EXPECT_GE(speed, 8u);
  EXPECT_LE(speed, 128u);
  EXPECT_EQ(SettingDword(settings, 0x20), 1u) << "music off, sound effects on";
  const host::PresentedFrame soundA = LastFrame(folder.Join("a-frames"));
  EXPECT_FALSE(BoxTicked(soundA, kMusicY));
  EXPECT_TRUE(BoxTicked(soundA, kEffectsY));
  EXPECT_FALSE(BoxTicked(soundA, kSwapY));

  // The next start, twice at once: the options page with the knob where the
  // stored speed puts it, and the sound page without music.
  Mouse b;
  script = "4000 move 0 0\n" + Key(kVkEscape);
  script += b.To(kRestX, kRestY, 300);
  test_support::GameOptions options = Options(folder, "b", "test01", 100000);
  options.inputScript = script + "1000 close\n";
  script += b.ClickAt(kSoundButtonX, kButtonRowY, 500);
  script += b.To(kRestX, kRestY, 200);
  test_support::GameOptions sound = Options(folder, "c", "test01", 100000);
  sound.inputScript = script + "1000 close\n";
  test_support::RunningGame runB = test_support::StartGame(options);
  test_support::RunningGame runC = test_support::StartGame(sound);
  const test_support::GameRun b1 = test_support::WaitGame(runB, options.timeoutMs);
  const test_support::GameRun c1 = test_support::WaitGame(runC, sound.timeoutMs);
  ASSERT_EQ(b1.exitCode, 0) << b1.output;
  ASSERT_EQ(c1.exitCode, 0) << c1.output;
  const int knob = KnobX(LastFrame(folder.Join("b-frames")));
  EXPECT_NEAR(knob, ExpectedKnobX(speed), 1) << "speed " << speed;
  EXPECT_GT(std::abs(knob - ExpectedKnobX(0x20)), 4) << "not where the old speed stood";
  const host::PresentedFrame soundC = LastFrame(folder.Join("c-frames"));
  EXPECT_FALSE(BoxTicked(soundC, kMusicY));
  EXPECT_TRUE(BoxTicked(soundC, kEffectsY));
  EXPECT_EQ(SettingDword(settings, 0x48), speed) << "nothing changed, nothing written";
}

TEST(DialogsEndToEnd, ASaveNamedOnTheSavePageLoadsFromTheFrontEndToItsState) {
  test_support::TempFolder folder;
  GameCopy(folder);
  // F2, the level's title erased, "test1", Enter; later F2 again shows the list, Esc twice leaves it.
  std::string script = "4000 move 0 0\n" + Key(kVkF2) + "500 move 0 0\n";
  for (int i = 0; i < 40; ++i)
    script += "20 key " + std::to_string(kVkBackspace) + "\n20 keyup " + std::to_string(kVkBackspace) + "\n";
  for (const char c : std::string("test1")) {
    const int vk = std::toupper(static_cast<unsigned char>(c));
    script += "50 key " + std::to_string(vk) + "\n0 char " + std::to_string(int(c)) + "\n30 keyup " +
              std::to_string(vk) + "\n";
  }
  script += Key(kVkEnter, 1000) + Key(kVkF2, 2000) + Key(kVkEscape, 1000) + Key(kVkEscape, 300);
  test_support::GameOptions saving = Options(folder, "s", "test01", kSavedRunSteps);
  saving.inputScript = script;
  const test_support::GameRun s = test_support::RunGame(saving);
  ASSERT_EQ(s.exitCode, 0) << s.output;
  ASSERT_TRUE(std::filesystem::exists(folder.Join("game/save/test1.sve")));
  const std::vector<std::string> unbroken = Lines(ReadText(folder.Join("s.hash")));
  ASSERT_EQ(unbroken.size(), size_t(kSavedRunSteps));

  // The menu page lists the one saved game first; a click loads it.
  test_support::GameOptions loading = Options(folder, "l", "", kLoadedRunSteps);
  loading.inputScript = "800 move 152 -133\n200 down 0\n100 up 0\n0 move -152 133\n";
  const test_support::GameRun l = test_support::RunGame(loading);
  ASSERT_EQ(l.exitCode, 0) << l.output;
  const std::vector<std::string> continued = Lines(ReadText(folder.Join("l.hash")));
  ASSERT_EQ(continued.size(), size_t(kLoadedRunSteps));
  const std::string firstStep = continued.front().substr(0, continued.front().find(' ') + 1);
  const auto from = std::find_if(unbroken.begin(), unbroken.end(),
                                 [&](const std::string& line) { return line.rfind(firstStep, 0) == 0; });
  ASSERT_NE(from, unbroken.end()) << continued.front();
  ASSERT_GE(unbroken.end() - from, kLoadedRunSteps);
  EXPECT_EQ(continued, std::vector<std::string>(from, from + kLoadedRunSteps)) << "the loaded game goes on as the saved one";
}

// Every third dumped frame of a run in the order shown (each state looked
// for lasts several), and the last one.
std::vector<host::PresentedFrame> Frames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("frame-", 0) == 0) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  std::vector<host::PresentedFrame> frames;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i % 3 != 0 && i + 1 != names.size()) continue;
    frames.emplace_back();
    EXPECT_TRUE(host::ReadPng(names[i], frames.back())) << names[i];
  }
  return frames;
}

struct Box {
  int left, top, right, bottom;
};
int LightPixels(const host::PresentedFrame& f, Box b) {
  int n = 0;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x) n += Luminance(f, x, y) > 150;
  return n;
}
int FirstIndex(const std::vector<host::PresentedFrame>& frames, size_t from, bool (*is)(const host::PresentedFrame&)) {
  for (size_t i = from; i < frames.size(); ++i)
    if (is(frames[i])) return int(i);
  return -1;
}

// The message log over the map view's top left, 416 x 58 from x 16.
constexpr Box kLog{16, 0, 432, 58};
// The results page, 600 x 356 centred; its three tabs along the top, two
// views near the bottom (radio buttons answer on their mark at the top left).
constexpr int kResultsLeft = 320 - 300, kResultsTop = 240 - 178;
constexpr int kResultsDoneX = kResultsLeft + 456 + 64, kResultsDoneY = kResultsTop + 322 + 12;
constexpr int ResultsTabX(int k) { return kResultsLeft + 16 + 136 * k + 6; }
constexpr int kResultsTabY = kResultsTop + 16, kResultsViewY = kResultsTop + 304;

// The side panel's art stands at the right; the end film and the results cover the screen.
bool InPlay(const host::PresentedFrame& f) { return LightPixels(f, {500, 200, 640, 480}) > 500; }
// The lost level's end film: orange lettering across the middle of the screen.
bool EndFilm(const host::PresentedFrame& f) {
  int orange = 0;
  for (int y = 150; y < 330; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint32_t p = f.rgb[size_t(y) * f.width + size_t(x)];
      const int r = p >> 16 & 0xff, g = p >> 8 & 0xff, b = p & 0xff;
      orange += r > 180 && g > 80 && g < 200 && b < 110;
    }
  return orange > 2000;
}
// The results page: the first tab's label and the done button's.
bool Results(const host::PresentedFrame& f) {
  return LightPixels(f, {36, 70, 120, 88}) > 15 && LightPixels(f, {500, 385, 580, 405}) > 15 && !InPlay(f);
}
uint64_t HashOf(const host::PresentedFrame& f, Box b) {
  uint64_t h = 1469598103934665603ull;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x) h = (h ^ f.rgb[size_t(y) * f.width + size_t(x)]) * 1099511628211ull;
  return h;
}

// One run, as a player plays it: the cheat phrase typed into the text line
// (its reply shows in the message log), then Esc, quit, give up: the level is
// lost, its end film plays until a press, the results switch their tabs and
// views, and done ends the session in order.
TEST(DialogsEndToEnd, GivingUpOnTheQuitPageLosesTheLevelAndGoesThroughTheEndFilmAndTheResults) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // The whole chain to the results draws thousands of frames: past CTest's
  // limit under the thread checker.
  GTEST_SKIP() << "long form only";
#endif
  test_support::TempFolder folder;
  GameCopy(folder);
  Mouse m;
  std::string script = "4000 move 0 0\n" + Key(kVkEnter);
  for (const char c : std::string("Zu Hilfe, kluge Eule, sofort!!!")) script += "60 char " + std::to_string(int(c)) + "\n";
  script += Key(kVkEnter) + "1500 move 0 0\n" + Key(kVkEscape);
  script += m.ClickAt(kQuitButtonX, kButtonRowY);
  script += m.ClickAt(kGiveUpX, kGiveUpY);
  script += m.To(kRestX, kRestY, 200);
  // The level over: a press ends the end film, done leaves the results.
  script += m.ClickAt(320, 240, 8000);
  for (const int k : {2, 1, 0}) script += m.ClickAt(ResultsTabX(k), kResultsTabY, k == 2 ? 3000 : 400);
  for (const int k : {1, 0}) script += m.ClickAt(ResultsTabX(k), kResultsViewY, 400);
  script += m.ClickAt(kResultsDoneX, kResultsDoneY, 1000);
  script += "6000 close\n";
  test_support::GameOptions options = Options(folder, "q", "trig_timer", 2000);
  options.inputScript = script;
  const test_support::GameRun run = test_support::RunGame(options);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string dump = ReadText(folder.Join("q.dump"));
  EXPECT_NE(dump.find("ending 1 result 0\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("player 1 state 2 "), std::string::npos) << "player 1 falls";
  EXPECT_EQ(dump.find(" owner 1 "), std::string::npos) << "no unit of player 1 is left";
  const std::vector<std::string> hashes = Lines(ReadText(folder.Join("q.hash")));
  EXPECT_LT(hashes.size(), 2000u) << "the level ended before the countdown";

  if (const char* keep = std::getenv("VOSTRAK_E2E_KEEP_FRAMES"))
    std::filesystem::copy(folder.Join("q-frames"), std::string(keep) + "/q",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const std::vector<host::PresentedFrame> frames = Frames(folder.Join("q-frames"));
  const int play = FirstIndex(frames, 0, InPlay);
  ASSERT_GE(play, 0);
  EXPECT_LT(LightPixels(frames[size_t(play)], kLog), 20) << "no line in the log at the start";
  const int reply = FirstIndex(frames, size_t(play), [](const host::PresentedFrame& f) { return LightPixels(f, kLog) > 60; });
  ASSERT_GE(reply, 0) << "the cheat reply reaches the message log";
  const int film = FirstIndex(frames, size_t(reply), EndFilm);
  ASSERT_GE(film, 0) << "the end film plays";
  const int results = FirstIndex(frames, size_t(film), Results);
  ASSERT_GE(results, 0) << "a press shows the results";
  // Three tabs in the table view, the chart, and the first picture with the cursor over it.
  std::vector<uint64_t> pictures;
  for (size_t i = size_t(results); i < frames.size(); ++i)
    if (Results(frames[i])) pictures.push_back(HashOf(frames[i], {36, 96, 600, 350}));
  std::sort(pictures.begin(), pictures.end());
  EXPECT_GE(std::unique(pictures.begin(), pictures.end()) - pictures.begin(), 5);
  // Done left the results for the front end's page.
  EXPECT_FALSE(Results(frames.back()));
}

}  // namespace
