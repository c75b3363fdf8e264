// The real binary on the headless display with its placeholder world view:
// the sample units on the sample field (grass, hills, the lake), panned by a
// camera drag, enlarged by the wheel and scrolled at the screen edge.
#include <gtest/gtest.h>

#include <algorithm>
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
using test_support::TempFolder;

constexpr uint32_t kSettingsSize = 200;
constexpr uint32_t kSettingDepth = 0x0c;
constexpr uint32_t kSettingEdgeScroll = 0x48;
constexpr uint32_t kEdgeScrollSpeed = 4;  // slow, so the models stay in sight for many ticks
constexpr uint32_t kWhite = 0xffffff;
constexpr uint32_t kCursorZone = 600;  // the cursor pushed past the right edge lives beyond this column

using Shown = test_support::ShownFrames;

Shown RunShowing(uint32_t depth, const std::string& script, GameRun& run) {
  TempFolder folder;
  std::string settings(kSettingsSize, '\0');
  WriteU32(reinterpret_cast<uint8_t*>(settings.data()) + kSettingDepth, depth);
  WriteU32(reinterpret_cast<uint8_t*>(settings.data()) + kSettingEdgeScroll, kEdgeScrollSpeed);
  folder.Write("vostrak.dat", settings);
  GameOptions options;
  options.environment["VOSTRAK_HOST_SAMPLE_VIEW"] = "1";  // the sample field in place of the front end
  options.workingFolder = folder.Path();
  options.inputScript = script;
  return test_support::RunShowingFrames(options, run);
}

// How far the picture moved between two frames: the shift (dx, dy) of the
// second frame's middle that best matches the first, by the sum of channel
// differences over a sparse grid.
struct Shift {
  int32_t dx = 0, dy = 0;
};
uint32_t Difference(uint32_t p, uint32_t q) {
  uint32_t d = 0;
  for (int i = 0; i < 3; ++i) {
    const int32_t a = int32_t((p >> (8 * i)) & 0xff), b = int32_t((q >> (8 * i)) & 0xff);
    d += uint32_t(a > b ? a - b : b - a);
  }
  return d;
}
Shift FindShift(const host::PresentedFrame& from, const host::PresentedFrame& to, uint32_t right = 640) {
  Shift best;
  uint64_t bestSum = UINT64_MAX;
  for (int32_t dy = -40; dy <= 40; dy += 2)
    for (int32_t dx = -100; dx <= 100; ++dx) {
      uint64_t sum = 0;
      for (int32_t y = 140; y < 340; y += 6)
        for (int32_t x = 120; x < int32_t(right) - 120 - 100; x += 6)
          sum += Difference(from.rgb[size_t(y) * from.width + size_t(x)],
                            to.rgb[size_t(y + dy) * to.width + size_t(x + dx)]);
      if (sum < bestSum) {
        bestSum = sum;
        best = {dx, dy};
      }
    }
  return best;
}

// Sand of the hill in the upper right: red at least green, well above blue.
uint64_t SandPixels(const host::PresentedFrame& f) {
  uint64_t n = 0;
  for (uint32_t p : f.rgb) {
    const int32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    if (r >= g && r > b + 40 && r > 100) ++n;
  }
  return n;
}
// Grass: green well above red and blue.
uint64_t GrassPixels(const host::PresentedFrame& f) {
  uint64_t n = 0;
  for (uint32_t p : f.rgb) {
    const int32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    if (g > r + 20 && g > b + 20) ++n;
  }
  return n;
}

class WorldViewEndToEnd : public ::testing::TestWithParam<uint32_t> {
 protected:
  Shown RunScript(const std::string& script) {
    GameRun run;
    Shown shown = RunShowing(GetParam(), script, run);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(shown.last.width, 640u);
    return shown;
  }
  uint64_t Golden(const char* which) const {
    struct Entry {
      const char* name;
      uint32_t depth;
      uint64_t hash;
    };
    static const Entry table[] = {
        {"still", 16, 0x8a39fee45a935d4cull}, {"still", 32, 0xfb6ec8cde490e495ull},
        {"drag", 16, 0x0b1a5c6ed864a9b3ull},  {"drag", 32, 0x75f016bd15213176ull},
        {"wheel", 16, 0xccbf4106c857eec2ull}, {"wheel", 32, 0x0c6c1b5f836379a5ull},
    };
    for (const Entry& e : table)
      if (std::string(e.name) == which && e.depth == GetParam()) return e.hash;
    return 0;
  }
};

TEST_P(WorldViewEndToEnd, TheFieldIsDrawnUnderTheUnitsAndASecondButtonDragPansIt) {
  const Shown still = RunScript("900 close\n");
  // Grass over most of the view, the sand hill in it, no black left uncovered.
  const uint64_t all = uint64_t(still.last.width) * still.last.height;
  EXPECT_GT(GrassPixels(still.last), all / 3);
  EXPECT_GT(SandPixels(still.last), 2000u);
  EXPECT_LT(std::count(still.last.rgb.begin(), still.last.rgb.end(), 0u), 200);
  EXPECT_EQ(test_support::FrameHash(still.last), Golden("still")) << std::hex << test_support::FrameHash(still.last);
  // The cursor arrow at the middle of the screen.
  EXPECT_EQ(still.last.rgb[size_t(242) * 640 + 322], kWhite);
  // The same run twice draws the same frame.
  EXPECT_EQ(test_support::FrameHash(RunScript("900 close\n").last), test_support::FrameHash(still.last));

  const Shown dragged = RunScript("600 down 1\n100 move 40 0\n200 up 1\n600 close\n");
  const Shift moved = FindShift(still.last, dragged.last);
  EXPECT_LT(moved.dx, -30) << moved.dx << "," << moved.dy;
  EXPECT_EQ(test_support::FrameHash(dragged.last), Golden("drag")) << std::hex << test_support::FrameHash(dragged.last);
}

TEST_P(WorldViewEndToEnd, WheelStepsEnlargeTheField) {
  const Shown before = RunScript("900 close\n");
  const Shown zoomed = RunScript("600 wheel 1\n200 wheel 1\n600 close\n");
  // Closer: the sand hill in the corner is pushed out beyond the edge.
  EXPECT_LT(double(SandPixels(zoomed.last)), double(SandPixels(before.last)) * 0.8);
  EXPECT_EQ(test_support::FrameHash(zoomed.last), Golden("wheel")) << std::hex << test_support::FrameHash(zoomed.last);
}

TEST_P(WorldViewEndToEnd, PushingPastTheRightEdgeScrollsTheFieldLeftEachTick) {
  const Shown shown = RunScript("600 move 400 0\n1500 close\n");
  ASSERT_GT(shown.frames.size(), 10u);
  // From the push on the picture moves left from frame to frame, never right
  // (the first frame shown, before the window's first tick, is left out).
  int32_t total = 0;
  uint32_t moves = 0, backs = 0;
  std::string trace;
  for (size_t i = 2; i < shown.frames.size(); ++i) {
    const Shift s = FindShift(shown.frames[i - 1], shown.frames[i], kCursorZone);
    total += s.dx;
    trace += std::to_string(s.dx) + "," + std::to_string(s.dy) + " ";
    if (s.dx < 0) ++moves;
    if (s.dx > 1) ++backs;  // a pixel either way is the match's own noise
  }
  EXPECT_GT(moves, 5u);
  EXPECT_EQ(backs, 0u) << trace;
  EXPECT_LT(total, -50);
  // The right-edge arrow (its tip at the hotspot on the last column) shows left of the edge.
  bool arrow = false;
  for (uint32_t y = 230; y < 256; ++y)
    for (uint32_t x = 628; x < 639; ++x) arrow = arrow || shown.last.rgb[size_t(y) * 640 + x] == kWhite;
  EXPECT_TRUE(arrow);
}

INSTANTIATE_TEST_SUITE_P(Depths, WorldViewEndToEnd, ::testing::Values(16u, 32u));

}  // namespace
