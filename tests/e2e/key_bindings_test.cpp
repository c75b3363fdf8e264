// The real binary headless on test01 in virtual time, played with the keys:
// screenshots, the side panel's setting, cheat keys without cheat mode, and a
// control group stored and recalled. A copy of the game folder is the
// program's own folder, where the screenshots and the settings go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host/ddraw.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

// The address-checked build runs the short forms: fewer runs to compare.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kShortForm = true;
#else
constexpr bool kShortForm = false;
#endif
constexpr int kSteps = 200;  // ten seconds of play
constexpr int kVkBackspace = 0x08, kVkTab = 0x09, kVkControl = 0x11, kVkAlt = 0x12;

// Keys as the window delivers them: Alt held makes system keys.
std::string Press(int vk, int afterMs = 300) {
  return std::to_string(afterMs) + " key " + std::to_string(vk) + "\n100 keyup " + std::to_string(vk) + "\n";
}
std::string AltPress(int vk, int afterMs = 300) {
  return std::to_string(afterMs) + " syskey " + std::to_string(kVkAlt) + "\n0 syskey " + std::to_string(vk) +
         "\n100 syskeyup " + std::to_string(vk) + "\n0 syskeyup " + std::to_string(kVkAlt) + "\n";
}
std::string CtrlAltPress(int vk, int afterMs = 300) {
  return std::to_string(afterMs) + " key " + std::to_string(kVkControl) + "\n0 key " + std::to_string(kVkAlt) +
         "\n0 key " + std::to_string(vk) + "\n100 keyup " + std::to_string(vk) + "\n0 keyup " +
         std::to_string(kVkAlt) + "\n0 keyup " + std::to_string(kVkControl) + "\n";
}
std::string CtrlPress(int vk, int afterMs = 300) {
  return std::to_string(afterMs) + " key " + std::to_string(kVkControl) + "\n0 key " + std::to_string(vk) +
         "\n100 keyup " + std::to_string(vk) + "\n0 keyup " + std::to_string(kVkControl) + "\n";
}

using test_support::ReadText;

struct Played {
  test_support::GameRun run;
  std::string hashes, dump;
};

Played Play(const test_support::TempFolder& folder, const std::string& name, const std::string& script,
         const std::string& framesEvery, const char* level = "test01", int steps = kSteps) {
  test_support::GameOptions options;
  options.binary = folder.Join("game/vostrak");
  options.workingFolder = folder.Join("game");
  options.arguments = {"-NOINTRO", std::string("-KARTE=") + level};
  options.inputScript = "4000 move 0 0\n" + script;  // the level runs
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(steps);
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  const std::string frames = folder.Join(name + "-frames");
  std::filesystem::create_directories(frames);
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = framesEvery;
  options.timeoutMs = 400000;
  Played out;
  test_support::RunningGame game = test_support::StartGame(options);
  out.run = test_support::WaitGame(game, options.timeoutMs);
  out.hashes = ReadText(folder.Join(name + ".hash"));
  out.dump = ReadText(folder.Join(name + ".dump"));
  if (const char* keep = std::getenv("VOSTRAK_E2E_KEEP_FRAMES"))
    std::filesystem::copy(frames, std::string(keep) + "/" + name,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  return out;
}

// The game's screenshots: 24-bit PCX, three colour planes a row, run-length coded.
bool ReadPcx(const std::string& path, host::PresentedFrame& frame) {
  const std::string bytes = ReadText(path);
  if (bytes.size() < 128 || bytes[0] != 0x0a || bytes[2] != 1 || bytes[3] != 8 || bytes[65] != 3) return false;
  const auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
  frame.width = u16(8) - u16(4) + 1;
  frame.height = u16(10) - u16(6) + 1;
  const uint32_t stride = u16(66);
  std::vector<uint8_t> planes;
  planes.reserve(size_t(stride) * 3 * frame.height);
  for (size_t at = 128; at < bytes.size() && planes.size() < planes.capacity();) {
    const uint8_t b = uint8_t(bytes[at++]);
    if (b >= 0xc0 && at < bytes.size()) planes.insert(planes.end(), b & 0x3f, uint8_t(bytes[at++]));
    else planes.push_back(b);
  }
  if (planes.size() < size_t(stride) * 3 * frame.height || stride < frame.width) return false;
  frame.rgb.resize(size_t(frame.width) * frame.height);
  for (uint32_t y = 0; y < frame.height; ++y)
    for (uint32_t x = 0; x < frame.width; ++x) {
      const size_t row = size_t(y) * stride * 3;
      frame.rgb[size_t(y) * frame.width + x] =
          uint32_t(planes[row + x]) << 16 | uint32_t(planes[row + stride + x]) << 8 | planes[row + 2 * stride + x];
    }
  return true;
}

// The mean difference of the colour channels, 255 for pictures of other sizes.
double MeanDifference(const host::PresentedFrame& a, const host::PresentedFrame& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 255;
  uint64_t sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i)
    for (const int shift : {0, 8, 16}) sum += uint32_t(std::abs(int(a.rgb[i] >> shift & 0xff) - int(b.rgb[i] >> shift & 0xff)));
  return double(sum) / double(a.rgb.size() * 3);
}

double NearestFrameDifference(const host::PresentedFrame& shot, const std::string& frames) {
  double best = std::numeric_limits<double>::max();
  for (const auto& entry : std::filesystem::directory_iterator(frames)) {
    host::PresentedFrame frame;
    if (host::ReadPng(entry.path().string(), frame)) best = std::min(best, MeanDifference(shot, frame));
  }
  return best;
}

uint32_t SettingDword(const std::string& path, size_t offset) {
  const std::string bytes = ReadText(path);
  if (bytes.size() < offset + 4) return 0;
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[offset + size_t(i)]);
  return value;
}

std::string SelectionLine(const std::string& dump) {
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("selection 0:", 0) == 0) return line;
  return "";
}

TEST(KeyBindingsEndToEnd, ScreenshotsTheSidePanelKeyAndCheatKeysWithoutCheatModeLeaveTheGameAlone) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Thousands of checked frames: past CTest's limit under the thread checker;
  // the plain and the address-checked builds play it.
  GTEST_SKIP() << "long form only";
#endif
  test_support::TempFolder folder;
  std::filesystem::copy(VOSTRAK_GAME_DIR, folder.Join("game"), std::filesystem::copy_options::recursive);
  for (const char* stale : {"game/screen00.pcx", "game/screen01.pcx", "game/screen02.pcx"})
    std::filesystem::remove(folder.Join(stale));
  constexpr size_t kPanelSetting = 0x40;
  constexpr uint32_t kPanelHidden = 0x4;
  const std::string settings = folder.Join("game/vostrak.dat");
  ASSERT_EQ(SettingDword(settings, kPanelSetting) & kPanelHidden, 0u);

  const Played quiet = Play(folder, "quiet", "", "1000000");
  ASSERT_EQ(quiet.run.exitCode, 0) << quiet.run.output;

  std::string keys = AltPress('P', 1000) + AltPress('P', 1500);
  for (const int cheat : {'X', 'E', 'Z', 'V'}) keys += CtrlAltPress(cheat);
  keys += Press(kVkTab) + Press(kVkBackspace);
  const Played pressed = Play(folder, "pressed", keys, "10");
  ASSERT_EQ(pressed.run.exitCode, 0) << pressed.run.output;

  // Nothing of that reached the game's state: the same hash every step.
  EXPECT_EQ(std::count(quiet.hashes.begin(), quiet.hashes.end(), '\n'), kSteps);
  EXPECT_EQ(pressed.hashes, quiet.hashes);
  // The panel stays hidden for the next start.
  EXPECT_NE(SettingDword(settings, kPanelSetting) & kPanelHidden, 0u);

  // Two screenshots, each a picture of what was shown.
  EXPECT_FALSE(std::filesystem::exists(folder.Join("game/screen02.pcx")));
  for (const char* name : {"game/screen00.pcx", "game/screen01.pcx"}) {
    host::PresentedFrame shot;
    ASSERT_TRUE(ReadPcx(folder.Join(name), shot)) << name;
    EXPECT_EQ(shot.width, 640u);
    EXPECT_EQ(shot.height, 480u);
    const size_t lit = size_t(std::count_if(shot.rgb.begin(), shot.rgb.end(), [](uint32_t p) { return p != 0; }));
    EXPECT_GT(lit, shot.rgb.size() / 4) << name << ": the terrain shows";
    EXPECT_LT(NearestFrameDifference(shot, folder.Join("pressed-frames")), 2.0) << name;
  }
}

TEST(KeyBindingsEndToEnd, Ctrl3StoresTheSelectionAnd3RecallsItAfterTheSelectionWasCleared) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Thousands of checked frames: past CTest's limit under the thread checker;
  // the plain and the address-checked builds play it.
  GTEST_SKIP() << "long form only";
#endif
  test_support::TempFolder folder;
  std::filesystem::copy(VOSTRAK_GAME_DIR, folder.Join("game"), std::filesystem::copy_options::recursive);
  // a: all own factories; Ctrl+3; a short click of the camera button clears; 3.
  const std::string keys =
      Press('A', 1000) + CtrlPress('3') + "300 down 1\n100 up 1\n" + Press('3', 600);
  const Played run = Play(folder, "group", keys, "1000000");
  ASSERT_EQ(run.run.exitCode, 0) << run.run.output;
  EXPECT_EQ(SelectionLine(run.dump), "selection 0: 3");  // test01's factory

  const std::string cleared = Press('A', 1000) + CtrlPress('3') + "300 down 1\n100 up 1\n";
  const Played without = Play(folder, "cleared", cleared, "1000000");
  ASSERT_EQ(without.run.exitCode, 0) << without.run.output;
  EXPECT_EQ(SelectionLine(without.dump), "selection 0:");
}

// battle01's armies fight at once: the first hit on one of player 1's units
// plays film 301 from the movie archive and offers the jump to it.
TEST(KeyBindingsEndToEnd, SpaceTakesTheCameraToTheAttackAndBackspaceBringsItBack) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Thousands of checked frames: past CTest's limit under the thread checker;
  // the plain and the address-checked builds play it.
  GTEST_SKIP() << "long form only";
#endif
  test_support::TempFolder folder;
  std::filesystem::copy(VOSTRAK_GAME_DIR, folder.Join("game"), std::filesystem::copy_options::recursive);
  constexpr int kBattleSteps = 300;
  const std::string jump = Press(' ', 8000);
  const Played there = Play(folder, "there", jump, "1000000", "battle01", kBattleSteps);
  const Played back = Play(folder, "back", jump + Press(kVkBackspace, 1500), "1000000", "battle01", kBattleSteps);
  for (const Played* run : {&there, &back}) ASSERT_EQ(run->run.exitCode, 0) << run->run.output;
  // The camera is this machine's alone.
  EXPECT_EQ(there.hashes, back.hashes);
  host::PresentedFrame at, returned;
  ASSERT_TRUE(host::ReadPng(folder.Join("there-frames/last.png"), at));
  ASSERT_TRUE(host::ReadPng(folder.Join("back-frames/last.png"), returned));
  EXPECT_GT(MeanDifference(at, returned), 6.0);
  if (kShortForm) return;
  // Back where it was: the very picture of a run without the keys.
  const Played still = Play(folder, "still", "", "1000000", "battle01", kBattleSteps);
  ASSERT_EQ(still.run.exitCode, 0) << still.run.output;
  EXPECT_EQ(still.hashes, back.hashes);
  host::PresentedFrame unmoved;
  ASSERT_TRUE(host::ReadPng(folder.Join("still-frames/last.png"), unmoved));
  EXPECT_EQ(MeanDifference(unmoved, returned), 0.0);
}

}  // namespace
