// The real binary headless, started on a test level with "-KARTE=" through the
// front end: the state
// hash file of the steps is the same on every run and at every frame rate,
// the lit field round the local units is on the frames under the fog, and the
// level ends in order after the steps the host asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/ddraw.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

#ifdef VOSTRAK_E2E_SHORT_FORMS
constexpr int kSteps = 60;  // the short form
#else
constexpr int kSteps = 400;
#endif

struct LevelRun {
  test_support::GameRun run;
  std::string hashes;
  std::string dump;
  std::string frames;
};

using test_support::ReadText;

test_support::RunningGame Start(const test_support::TempFolder& folder, const std::string& name, const char* level,
                                const char* frameMs) {
  test_support::GameOptions options;
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = frameMs;
  options.arguments = {std::string("-KARTE=") + level};
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(kSteps);
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  const std::string frames = folder.Join(name + "-frames");
  std::filesystem::create_directories(frames);
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "1000000";  // the last frame only
  return test_support::StartGame(options);
}

LevelRun Finish(test_support::RunningGame& game, const test_support::TempFolder& folder, const std::string& name) {
  LevelRun out;
  out.run = test_support::WaitGame(game, 120000);
  out.hashes = ReadText(folder.Join(name + ".hash"));
  out.dump = ReadText(folder.Join(name + ".dump"));
  out.frames = folder.Join(name + "-frames");
  return out;
}

// Grass pixels (green ahead of red and blue) and black ones: the lit field
// round the local player's units, and the unexplored rest.
struct FramePixels {
  uint32_t grass = 0, black = 0;
};
FramePixels CountPixels(const host::PresentedFrame& frame) {
  FramePixels out;
  for (uint32_t y = 0; y < frame.height; ++y)
    for (uint32_t x = 0; x < frame.width; ++x) {
      const uint32_t p = frame.rgb[size_t(y) * frame.width + x];
      const uint32_t r = p >> 16 & 0xff, g = p >> 8 & 0xff, b = p & 0xff;
      if (g > r + 8 && g > b + 8) ++out.grass;
      if (r + g + b < 8) ++out.black;
    }
  return out;
}

// In virtual time, at frame periods of 10 and 100 ms: the same steps.
TEST(LevelSessionEndToEnd, TwoRunsOfTest01WriteTheSameStateHashesAndShowTheUnits) {
  test_support::TempFolder folder;
  test_support::RunningGame first = Start(folder, "a", "test01", "10");
  test_support::RunningGame second = Start(folder, "b", "test01", "100");
  const LevelRun a = Finish(first, folder, "a");
  const LevelRun b = Finish(second, folder, "b");
  ASSERT_EQ(a.run.exitCode, 0) << a.run.output;
  ASSERT_EQ(b.run.exitCode, 0) << b.run.output;
  EXPECT_EQ(std::count(a.hashes.begin(), a.hashes.end(), '\n'), kSteps);
  EXPECT_EQ(a.hashes.substr(0, 2), "2 ");  // the first step moves the counter from 1 to 2
  EXPECT_EQ(a.hashes, b.hashes);
  EXPECT_EQ(a.dump, b.dump);
  EXPECT_NE(a.dump.find("player 2 state 1"), std::string::npos) << a.dump;
  host::PresentedFrame last;
  ASSERT_TRUE(host::ReadPng(a.frames + "/last.png", last));
  const FramePixels pixels = CountPixels(last);
  EXPECT_GT(pixels.grass, 10000u);
  EXPECT_GT(pixels.black, 50000u);
}

}  // namespace
