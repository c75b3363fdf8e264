// The real binary on a machine with a Glide board: it starts on the board
// (device 0), shows frames with the cursor drawn in, reopens the board after
// the program was inactive, and without a board the switch "GLIDE" stops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/ddraw.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

using test_support::GameOptions;
using test_support::GameRun;
using test_support::TempFolder;

constexpr uint32_t kWhite = 0xffffff;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

uint32_t At(const host::PresentedFrame& f, uint32_t x, uint32_t y) {
  return (x < f.width && y < f.height) ? f.rgb[size_t(y) * f.width + x] : 0xdeadbeef;
}

struct GlideRun {
  GameRun run;
  std::vector<host::PresentedFrame> frames;
};

GlideRun RunOnGlide(const std::string& script, const std::vector<std::string>& arguments = {}) {
  TempFolder folder;
  const std::string frames = folder.Join("frames");
  std::filesystem::create_directories(frames);
  GameOptions options;
  options.environment["VOSTRAK_HOST_SAMPLE_VIEW"] = "1";  // the sample field in place of the front end
  options.arguments = arguments;
  options.environment["VOSTRAK_HOST_GLIDE"] = "1";
  options.environment["VOSTRAK_HOST_GLIDE_LOG"] = "1";
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "1";
  // Virtual time: the swaps the script waits for happen however slowly the
  // machine runs the game.
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.timeoutMs = 180000;
  options.inputScript = script;
  GlideRun result;
  result.run = test_support::RunGame(options);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(frames)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    host::PresentedFrame frame;
    if (host::ReadPng(name, frame)) result.frames.push_back(std::move(frame));
  }
  return result;
}

bool AnyShowsCursorAt(const std::vector<host::PresentedFrame>& frames, uint32_t x, uint32_t y) {
  return std::any_of(frames.begin(), frames.end(), [&](const auto& f) { return At(f, x, y) == kWhite; });
}

TEST(GlideEndToEnd, StartsOnTheBoardAndSwapsFramesWithTheCursorDrawnIn) {
  const GlideRun shown = RunOnGlide("700 move 100 50\n700 close\n", {"-GLIDE"});
  ASSERT_FALSE(shown.run.timedOut) << shown.run.output;
  ASSERT_EQ(shown.run.exitCode, 0) << shown.run.output;
  EXPECT_EQ(Count(shown.run.output, "GLIDE3X: window 640x480 opened"), 1u) << shown.run.output;
  EXPECT_EQ(Count(shown.run.output, "GLIDE3X: window closed"), 1u) << shown.run.output;
  ASSERT_GT(shown.frames.size(), 3u) << shown.run.output;
  EXPECT_EQ(shown.frames.front().width, 640u);
  EXPECT_TRUE(AnyShowsCursorAt(shown.frames, 320, 240));  // the arrow's tip is its hotspot
  EXPECT_TRUE(AnyShowsCursorAt(shown.frames, 420, 290));
  // The cursor goes into each finished frame and is never taken out again:
  // only a screen that redraws itself removes the earlier one.
  EXPECT_EQ(At(shown.frames.back(), 420, 290), kWhite);
}

TEST(GlideEndToEnd, InactiveProgramClosesTheBoardAndActivationOpensItAgain) {
  const GlideRun shown = RunOnGlide("600 deactivate\n400 activate\n600 close\n");
  ASSERT_FALSE(shown.run.timedOut) << shown.run.output;
  ASSERT_EQ(shown.run.exitCode, 0) << shown.run.output;
  EXPECT_EQ(Count(shown.run.output, "GLIDE3X: window 640x480 opened"), 2u) << shown.run.output;
  EXPECT_EQ(Count(shown.run.output, "GLIDE3X: window closed"), 2u) << shown.run.output;
  EXPECT_GT(shown.frames.size(), 3u);
}

TEST(GlideEndToEnd, WithoutABoardTheSwitchGlideStopsTheStartAndOtherwiseDirectDrawServes) {
  GameOptions options;
  options.environment["VOSTRAK_HOST_SAMPLE_VIEW"] = "1";  // the sample field in place of the front end
  options.arguments = {"-GLIDE"};
  options.environment["LANG"] = "en_GB.UTF-8";
  const GameRun fatal = test_support::RunGame(options);
  ASSERT_FALSE(fatal.timedOut);
  EXPECT_EQ(fatal.exitCode, 1);
  EXPECT_EQ(fatal.output, "The library GLIDE3X cannot be loaded.\n");

  options.arguments.clear();
  options.environment["VOSTRAK_HOST_GLIDE_LOG"] = "1";
  options.inputScript = "500 close\n";
  const GameRun plain = test_support::RunGame(options);
  ASSERT_FALSE(plain.timedOut);
  EXPECT_EQ(plain.exitCode, 0) << plain.output;
  EXPECT_EQ(Count(plain.output, "GLIDE3X"), 0u) << plain.output;
}

}  // namespace
