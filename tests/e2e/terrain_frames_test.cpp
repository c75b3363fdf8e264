// The real binary headless on test01 in virtual time, in the two display
// modes of the sample settings' extremes: two runs of the same start draw
// the same frames pixel for pixel (terrain, water, light, shadows, fog and
// units are drawn exactly, with no host time in them) and write the same
// state hashes. VOSTRAK_E2E_KEEP_FRAMES=dir keeps the frames for looking at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/ddraw.h"
#include "platform/bytes.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

struct Mode {
  uint32_t width, height, depth;
};
constexpr Mode kModes[] = {{640, 480, 16}, {1024, 768, 32}};

constexpr int kSteps = 80;

using test_support::ReadText;

struct FramesRun {
  test_support::TempFolder folder;
  test_support::RunningGame game;
  test_support::GameRun result;
  std::vector<host::PresentedFrame> frames;  // those of the mode, in order

  void Start(const Mode& mode) {
    std::string settings(200, '\0');
    uint8_t* s = reinterpret_cast<uint8_t*>(settings.data());
    WriteU32(s + 0x04, mode.width);
    WriteU32(s + 0x08, mode.height);
    WriteU32(s + 0x0c, mode.depth);
    WriteU32(s + 0x20, 3);
    folder.Write("vostrak.dat", settings);
    std::filesystem::create_directories(folder.Join("frames"));
    test_support::GameOptions options;
    options.arguments = {"-NOINTRO", "-KARTE=test01"};
    options.workingFolder = folder.Path();
    options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
    options.environment["VOSTRAK_HOST_FRAME_MS"] = "100";
    options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join("run.hash");
    options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(kSteps);
    options.environment["VOSTRAK_HOST_FRAMES"] = folder.Join("frames");
    options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "8";
    game = test_support::StartGame(options);
  }
  void Finish(const Mode& mode) {
    result = test_support::WaitGame(game, 300000);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Join("frames")))
      if (entry.path().filename().string().rfind("frame-", 0) == 0) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      host::PresentedFrame frame;
      if (host::ReadPng(name, frame) && frame.width == mode.width && frame.height == mode.height)
        frames.push_back(std::move(frame));
    }
  }
};

class TerrainFramesEndToEnd : public ::testing::TestWithParam<Mode> {};

TEST_P(TerrainFramesEndToEnd, TwoRunsOfTest01DrawTheSameFrames) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Two runs of about a thousand drawn frames: past CTest's limit under the
  // thread checker; the plain and the address-checked builds draw them.
  GTEST_SKIP() << "long form only";
#endif
  const Mode mode = GetParam();
  FramesRun a, b;
  a.Start(mode);
  b.Start(mode);
  a.Finish(mode);
  b.Finish(mode);
  ASSERT_EQ(a.result.exitCode, 0) << a.result.output;
  ASSERT_EQ(b.result.exitCode, 0) << b.result.output;
  const std::string hashes = ReadText(a.folder.Join("run.hash"));
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), kSteps);
  EXPECT_EQ(hashes, ReadText(b.folder.Join("run.hash")));
  ASSERT_GT(a.frames.size(), 4u);
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (size_t i = 0; i < a.frames.size(); ++i) ASSERT_TRUE(a.frames[i].rgb == b.frames[i].rgb) << "frame " << i;
  if (const char* keep = std::getenv("VOSTRAK_E2E_KEEP_FRAMES"))
    std::filesystem::copy(a.folder.Join("frames"),
                          std::string(keep) + "/terrain-" + std::to_string(mode.width) + "x" + std::to_string(mode.height),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

INSTANTIATE_TEST_SUITE_P(Modes, TerrainFramesEndToEnd, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "x" +
                                  std::to_string(info.param.depth);
                         });

}  // namespace
