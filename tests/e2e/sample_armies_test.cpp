// The real binary headless shows one unit of every sample army, each built
// from the sample type files: turrets and guns hang on their hulls' and the
// tower's attachment points, the buildings stand on the field. The picture
// is compared by hash in both depths (it was looked at when the hashes were
// taken).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/ddraw.h"
#include "platform/bytes.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

constexpr uint32_t kSettingsSize = 200;
constexpr uint32_t kSettingDepth = 0x0c;

uint64_t HashFrame(const host::PresentedFrame& frame) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const uint32_t pixel : frame.rgb) hash = (hash ^ pixel) * 0x100000001b3ull;
  return hash;
}

class SampleArmiesEndToEnd : public ::testing::TestWithParam<std::pair<uint32_t, uint64_t>> {};

TEST_P(SampleArmiesEndToEnd, EverySampleArmyStandsOnTheField) {
  const auto [depth, golden] = GetParam();
  test_support::TempFolder folder;
  std::string settings(kSettingsSize, '\0');
  WriteU32(reinterpret_cast<uint8_t*>(settings.data()) + kSettingDepth, depth);
  folder.Write("vostrak.dat", settings);
  const std::string frames = folder.Join("frames");
  std::filesystem::create_directories(frames);
  test_support::GameOptions options;
  options.workingFolder = folder.Path();
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "1000";
  options.inputScript = "900 close\n";
  const test_support::GameRun run = test_support::RunGame(options);
  ASSERT_FALSE(run.timedOut) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  host::PresentedFrame last;
  ASSERT_TRUE(host::ReadPng(frames + "/last.png", last));
  EXPECT_EQ(HashFrame(last), golden) << std::hex << HashFrame(last);
}

INSTANTIATE_TEST_SUITE_P(Depths, SampleArmiesEndToEnd,
                         ::testing::Values(std::pair{16u, 0x9aecd7b9f0aa6dd8ull}, std::pair{32u, 0x66022fb4b568cec1ull}));

}  // namespace
