// The real binary headless: a camera drag brings player 2's three radar
// stations into view. Each demands 0x100 against the 0x280 that a reset gives,
// so the economy serves the two first in the list and the third stays
// unpowered: two dishes turn from frame to frame, the third stands still.
// The still dish's picture is compared by hash (it was looked at when the
// hash was taken).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/ddraw.h"
#include "platform/bytes.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

constexpr uint32_t kSettingsSize = 200;
constexpr uint32_t kSettingDepth = 0x0c;

// Eight drags of 200 pixels toward the screen's bottom pull the camera back
// onto the stations; then it rests while the dishes turn.
constexpr char kScript[] =
    "600 down 1\n60 move 0 200\n60 move 0 200\n60 move 0 200\n60 move 0 200\n"
    "60 move 0 200\n60 move 0 200\n60 move 0 200\n60 move 0 200\n100 up 1\n1800 close\n";

struct Region {
  uint32_t left, right, top, bottom;
};
// The stations from left to right (the cursor rests above them).
constexpr Region kStations[3] = {{125, 235, 262, 410}, {270, 380, 262, 410}, {415, 525, 262, 410}};

uint64_t HashRegion(const host::PresentedFrame& f, const Region& r) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t y = r.top; y < r.bottom; ++y)
    for (uint32_t x = r.left; x < r.right; ++x) h = (h ^ f.rgb[size_t(y) * f.width + x]) * 1099511628211ull;
  return h;
}

uint64_t LitPixels(const host::PresentedFrame& f, const Region& r) {
  uint64_t lit = 0;
  for (uint32_t y = r.top; y < r.bottom; ++y)
    for (uint32_t x = r.left; x < r.right; ++x) lit += f.rgb[size_t(y) * f.width + x] != 0;
  return lit;
}

class RadarStationsEndToEnd : public ::testing::TestWithParam<std::pair<uint32_t, uint64_t>> {};

TEST_P(RadarStationsEndToEnd, TheTwoServedDishesTurnAndTheThirdStandsStill) {
  const auto [depth, golden] = GetParam();
  test_support::TempFolder folder;
  std::string settings(kSettingsSize, '\0');
  WriteU32(reinterpret_cast<uint8_t*>(settings.data()) + kSettingDepth, depth);
  folder.Write("vostrak.dat", settings);
  const std::string frames = folder.Join("frames");
  std::filesystem::create_directories(frames);
  test_support::GameOptions options;
  options.environment["VOSTRAK_HOST_SAMPLE_VIEW"] = "1";  // the sample field in place of the front end
  options.workingFolder = folder.Path();
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "4";
  // Virtual time: the scripted drag and the dishes move by the game's own clock,
  // however slowly a loaded or instrumented machine runs it.
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = "40";  // fewer frames to draw
  options.timeoutMs = 180000;                            // the sanitizer builds draw slowly
  options.inputScript = kScript;
  const test_support::GameRun run = test_support::RunGame(options);
  ASSERT_FALSE(run.timedOut) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(frames))
    if (entry.path().filename().string().rfind("frame-", 0) == 0) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  ASSERT_GT(names.size(), 8u);
  // A frame well after the drag, and the last one.
  host::PresentedFrame rested, last;
  ASSERT_TRUE(host::ReadPng(names[names.size() * 4 / 5], rested));
  ASSERT_TRUE(host::ReadPng(frames + "/last.png", last));
  ASSERT_EQ(last.width, 640u);
  for (const Region& station : kStations) EXPECT_GT(LitPixels(last, station), 1500u);

  EXPECT_EQ(HashRegion(rested, kStations[0]), HashRegion(last, kStations[0])) << "the unpowered dish moved";
  EXPECT_NE(HashRegion(rested, kStations[1]), HashRegion(last, kStations[1])) << "a served dish stood still";
  EXPECT_NE(HashRegion(rested, kStations[2]), HashRegion(last, kStations[2])) << "a served dish stood still";
  EXPECT_EQ(HashRegion(last, kStations[0]), golden) << std::hex << HashRegion(last, kStations[0]);
}

INSTANTIATE_TEST_SUITE_P(Depths, RadarStationsEndToEnd,
                         ::testing::Values(std::pair{16u, 0xd3d75a1ca3c2f9f2ull}, std::pair{32u, 0xebc37d83455a65e8ull}));

}  // namespace
