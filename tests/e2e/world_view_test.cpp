// The real binary on the headless display with its placeholder world view:
// one unit of every sample army (built from the sample type files: turrets and
// guns on their attachment points) over the cleared viewport, moved by a camera drag,
// enlarged by the wheel and scrolled at the screen edge.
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
  options.workingFolder = folder.Path();
  options.inputScript = script;
  return test_support::RunShowingFrames(options, run);
}

// The lit models: every pixel neither black (the cleared viewport) nor the
// cursor's pure white, away from the cursor's own rows.
struct Models {
  uint64_t count = 0;
  double centreX = 0;
  uint32_t right = 0;  // one past the rightmost model column
};
Models ModelsIn(const host::PresentedFrame& f, uint32_t columns = 640) {
  Models m;
  uint64_t sumX = 0;
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width && x < columns; ++x) {
      const uint32_t p = f.rgb[size_t(y) * f.width + x];
      if (p == 0 || p == kWhite) continue;
      ++m.count;
      sumX += x;
      m.right = std::max(m.right, x + 1);
    }
  if (m.count != 0) m.centreX = double(sumX) / double(m.count);
  return m;
}

uint64_t Hash(const host::PresentedFrame& f) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t p : f.rgb) {
    for (int i = 0; i < 3; ++i) {
      h ^= (p >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  }
  return h;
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
        {"still", 16, 0x1b09a0ef4a391573ull}, {"still", 32, 0x080fd6168dedfb03ull},
        {"drag", 16, 0x9cbd7937097ff6d7ull},  {"drag", 32, 0xd1248c37a8535960ull},
        {"wheel", 16, 0xae32b6a889b6559eull}, {"wheel", 32, 0x6293520186df0071ull},
    };
    for (const Entry& e : table)
      if (std::string(e.name) == which && e.depth == GetParam()) return e.hash;
    return 0;
  }
};

TEST_P(WorldViewEndToEnd, ASecondButtonDragToTheRightMovesTheModelsLeft) {
  const Shown still = RunScript("900 close\n");
  const Models before = ModelsIn(still.last);
  ASSERT_GT(before.count, 2000u);  // the lit models over the black viewport
  EXPECT_EQ(Hash(still.last), Golden("still")) << std::hex << Hash(still.last);
  // The cursor arrow at the middle of the screen.
  EXPECT_EQ(still.last.rgb[size_t(242) * 640 + 322], kWhite);

  const Shown dragged = RunScript("600 down 1\n100 move 40 0\n200 up 1\n600 close\n");
  const Models after = ModelsIn(dragged.last);
  EXPECT_LT(after.centreX, before.centreX - 30) << before.centreX << " -> " << after.centreX;
  EXPECT_NEAR(double(after.count), double(before.count), double(before.count) / 5);
  EXPECT_EQ(Hash(dragged.last), Golden("drag")) << std::hex << Hash(dragged.last);
}

TEST_P(WorldViewEndToEnd, WheelStepsEnlargeTheModels) {
  const Models before = ModelsIn(RunScript("900 close\n").last);
  const Shown zoomed = RunScript("600 wheel 1\n200 wheel 1\n600 close\n");
  const Models after = ModelsIn(zoomed.last);
  EXPECT_GT(double(after.count), double(before.count) * 1.1) << before.count << " -> " << after.count;
  EXPECT_EQ(Hash(zoomed.last), Golden("wheel")) << std::hex << Hash(zoomed.last);
}

TEST_P(WorldViewEndToEnd, PushingPastTheRightEdgeScrollsTheModelsLeftEachTick) {
  const Shown shown = RunScript("600 move 400 0\n1500 close\n");
  ASSERT_GT(shown.frames.size(), 10u);
  // From the push on (the cursor stays in the last columns, left out), the models move left from frame to frame: the rightmost
  // of them (nothing lies further right to come in) never moves right.
  std::vector<uint32_t> rights;
  for (const auto& f : shown.frames) {
    const Models m = ModelsIn(f, kCursorZone);
    if (m.count > 300) rights.push_back(m.right);
  }
  ASSERT_GT(rights.size(), 5u);
  uint32_t moves = 0, backs = 0;
  for (size_t i = 1; i < rights.size(); ++i) {
    if (rights[i] < rights[i - 1]) ++moves;
    if (rights[i] > rights[i - 1]) ++backs;
  }
  EXPECT_GT(moves, 5u);
  EXPECT_EQ(backs, 0u);
  EXPECT_LT(rights.back() + 50, rights.front());
  // The right-edge arrow (its tip at the hotspot on the last column) shows left of the edge.
  bool arrow = false;
  for (uint32_t y = 230; y < 256; ++y)
    for (uint32_t x = 628; x < 639; ++x) arrow = arrow || shown.last.rgb[size_t(y) * 640 + x] == kWhite;
  EXPECT_TRUE(arrow);
}

INSTANTIATE_TEST_SUITE_P(Depths, WorldViewEndToEnd, ::testing::Values(16u, 32u));

}  // namespace
