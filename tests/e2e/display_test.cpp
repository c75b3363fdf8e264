// The real binary on the headless display: modes of both depths from the
// settings file, frames as a person would see them, the cursor following a
// scripted mouse, and the mode set again after the program was inactive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/ddraw.h"
#include "platform/bytes.h"
#include "support/frame_dumps.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

using test_support::GameOptions;
using test_support::GameRun;
using test_support::ShownFrames;
using test_support::TempFolder;

constexpr uint32_t kWhite = 0xffffff;
constexpr uint32_t kSettingsSize = 200;
constexpr uint32_t kSettingDepth = 0x0c;

// Runs the game in a folder whose settings ask for `depth`, with every frame written.
ShownFrames RunShowingFrames(const TempFolder& folder, uint32_t depth, const std::string& script, GameRun& run) {
  std::string settings(kSettingsSize, '\0');
  WriteU32(reinterpret_cast<uint8_t*>(settings.data()) + kSettingDepth, depth);
  folder.Write("vostrak.dat", settings);
  GameOptions options;
  options.environment["VOSTRAK_HOST_SAMPLE_VIEW"] = "1";  // the sample field in place of the front end
  options.workingFolder = folder.Path();
  options.inputScript = script;
  return test_support::RunShowingFrames(options, run);
}

uint32_t At(const host::PresentedFrame& f, uint32_t x, uint32_t y) {
  return (x < f.width && y < f.height) ? f.rgb[size_t(y) * f.width + x] : 0xdeadbeef;
}

bool AnyShowsCursorAt(const ShownFrames& shown, uint32_t x, uint32_t y) {
  for (const auto& f : shown.frames)
    if (At(f, x, y) == kWhite) return true;
  return false;
}

class DisplayEndToEnd : public ::testing::TestWithParam<uint32_t> {};

// The mouse starts in the middle (320, 240); the arrow's tip is its hotspot.
TEST_P(DisplayEndToEnd, ScriptedMouseMovesTheDrawnCursor) {
  TempFolder folder;
  GameRun run;
  const ShownFrames shown = RunShowingFrames(folder, GetParam(), "700 move 100 50\n700 move -300 -200\n700 close\n", run);
  ASSERT_FALSE(run.timedOut) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_GT(shown.frames.size(), 3u) << run.output;
  EXPECT_EQ(shown.frames.front().width, 640u);
  EXPECT_EQ(shown.frames.front().height, 480u);
  EXPECT_TRUE(AnyShowsCursorAt(shown, 320, 240));
  EXPECT_TRUE(AnyShowsCursorAt(shown, 420, 290));
  EXPECT_EQ(At(shown.last, 120, 90), kWhite);
  EXPECT_NE(At(shown.last, 420, 290), kWhite);
  EXPECT_NE(At(shown.last, 320, 240), kWhite);
}

INSTANTIATE_TEST_SUITE_P(Depths, DisplayEndToEnd, ::testing::Values(16u, 32u));

TEST(DisplayEndToEndActivation, ActivationSetsTheModeAgain) {
  TempFolder folder;
  GameRun run;
  // Before: the mouse at 420, 240. The mode set on activation centres it again.
  const ShownFrames shown =
      RunShowingFrames(folder, 16, "600 move 100 0\n500 deactivate\n400 activate\n500 move 10 10\n600 close\n", run);
  ASSERT_FALSE(run.timedOut) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(AnyShowsCursorAt(shown, 420, 240));
  EXPECT_EQ(At(shown.last, 330, 250), kWhite);
  EXPECT_NE(At(shown.last, 420, 240), kWhite);
}

// Start-up picks its mode from the settings: a game folder without any
// settings file starts at 640 x 480 in 16 bits on device 0, and a stored
// device index at or past the device count falls back to device 0.
class DisplayEndToEndSettings : public ::testing::Test {
 protected:
  // The game folder's program and data, without its default settings file.
  void SetUp() override {
    std::filesystem::copy(VOSTRAK_GAME_DIR, program_.Path(), std::filesystem::copy_options::recursive);
    std::filesystem::remove(program_.Join("vostrak.dat"));
  }
  // The last frame of a run from a fresh working folder; `settings` empty: none there either.
  host::PresentedFrame LastFrame(const std::string& settings) {
    TempFolder folder;
    if (!settings.empty()) folder.Write("vostrak.dat", settings);
    GameOptions options;
    options.environment["VOSTRAK_HOST_SAMPLE_VIEW"] = "1";  // the sample field in place of the front end
    options.binary = program_.Join("vostrak");
    options.workingFolder = folder.Path();
    options.environment["VOSTRAK_HOST_FRAMES"] = folder.Join("frames");
    options.inputScript = "400 move 37 21\n700 close\n";
    const GameRun run = test_support::RunGame(options);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    host::PresentedFrame last;
    EXPECT_TRUE(host::ReadPng(folder.Join("frames/last.png"), last)) << run.output;
    if (settings.empty()) {
      EXPECT_FALSE(std::filesystem::exists(folder.Join("vostrak.dat")));
      EXPECT_FALSE(std::filesystem::exists(program_.Join("vostrak.dat")));
    }
    return last;
  }
  static std::string Settings(uint32_t device, uint32_t depth) {
    std::string settings(kSettingsSize, '\0');
    WriteU32(reinterpret_cast<uint8_t*>(settings.data()), device);
    WriteU32(reinterpret_cast<uint8_t*>(settings.data()) + kSettingDepth, depth);
    return settings;
  }

  TempFolder program_;
};

TEST_F(DisplayEndToEndSettings, WithoutASettingsFileTheGameStartsAt640x480In16BitsOnDevice0) {
  const host::PresentedFrame none = LastFrame("");
  EXPECT_EQ(none.width, 640u);
  EXPECT_EQ(none.height, 480u);
  const host::PresentedFrame stated = LastFrame(Settings(0, 16));
  EXPECT_EQ(none.rgb, stated.rgb);
  EXPECT_NE(none.rgb, LastFrame(Settings(0, 32)).rgb) << "the two depths show alike: the check says nothing";
  EXPECT_EQ(At(none, 357, 261), kWhite);  // the cursor where the script left it
}

TEST_F(DisplayEndToEndSettings, ADeviceIndexPastTheDeviceCountFallsBackToDevice0) {
  const host::PresentedFrame device0 = LastFrame(Settings(0, 16));
  for (const uint32_t device : {2u, 3u, 0x7fffffffu, 0xffffffffu}) {
    const host::PresentedFrame past = LastFrame(Settings(device, 16));
    EXPECT_EQ(past.width, 640u) << device;
    EXPECT_EQ(past.rgb, device0.rgb) << device;
  }
}

// The frames folder is made when missing; a folder that cannot be made or
// written is said once on stderr, not silently skipped nor said every frame.
TEST(DisplayEndToEndFrames, MissingFolderIsMadeAndAFailedWriteIsSaidOnce) {
  TempFolder folder;
  GameOptions options;
  options.environment["VOSTRAK_HOST_SAMPLE_VIEW"] = "1";  // the sample field in place of the front end
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "1";
  options.inputScript = "900 close\n";

  const std::string nested = folder.Join("not/yet/there");
  options.environment["VOSTRAK_HOST_FRAMES"] = nested;
  GameRun run = test_support::RunGame(options);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(std::filesystem::exists(nested + "/last.png")) << run.output;
  EXPECT_EQ(run.output.find("VOSTRAK_HOST_FRAMES"), std::string::npos) << run.output;

  folder.Write("plain-file", "x");
  options.environment["VOSTRAK_HOST_FRAMES"] = folder.Join("plain-file/frames");
  run = test_support::RunGame(options);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const size_t said = run.output.find("VOSTRAK_HOST_FRAMES: cannot write");
  EXPECT_NE(said, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("VOSTRAK_HOST_FRAMES", said + 1), std::string::npos) << run.output;
}

}  // namespace
