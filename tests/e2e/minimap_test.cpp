// The real binary headless on test01 in virtual time: a click on the far
// corner of the side panel's minimap jumps the map view there (the unexplored
// field under the fog, the minimap centred on it), and the game itself goes
// on exactly as without the click: the state hashes agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/ddraw.h"
#include "support/frame_dumps.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

using test_support::GameOptions;
using test_support::GameRun;
using test_support::ReadText;
using test_support::ShownFrames;
using test_support::TempFolder;

constexpr int kSteps = 100;
// The map view of the 640 x 480 screen, left of the side panel (160 wide).
constexpr uint32_t kViewRight = 470, kViewTop = 40, kViewBottom = 440;
constexpr uint32_t kMinimapLeft = 490, kMinimapRight = 628, kMinimapTop = 8, kMinimapBottom = 116;

uint32_t At(const host::PresentedFrame& f, uint32_t x, uint32_t y) { return f.rgb[size_t(y) * f.width + x]; }
bool Dark(uint32_t p) { return (p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff) < 24; }

uint32_t LitPerThousand(const host::PresentedFrame& f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  uint64_t lit = 0, all = 0;
  for (uint32_t y = y0; y < y1; y += 2)
    for (uint32_t x = x0; x < x1; x += 2, ++all) lit += !Dark(At(f, x, y));
  return uint32_t(lit * 1000 / all);
}

struct Played {
  host::PresentedFrame last;
  std::string hashes;
};

Played PlayTest01(const std::string& script) {
  TempFolder folder;
  GameOptions options;
  options.arguments = {"-NOINTRO", "-KARTE=test01"};
  options.workingFolder = folder.Path();
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join("run.hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(kSteps);
  options.inputScript = script;
  GameRun run;
  // Only the last frame is looked at.
  const ShownFrames shown = test_support::RunShowingFrames(options, run, 1000000);
  EXPECT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return {shown.last, ReadText(folder.Join("run.hash"))};
}

TEST(MinimapEndToEnd, AClickOnTheMinimapMovesOnlyTheMapView) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  GTEST_SKIP() << "long form only";  // two level runs: past the thread checker's budget
#endif
  // Three seconds into the level the mouse goes from the screen's centre to
  // the minimap's top-left corner and clicks.
  const Played jumped = PlayTest01("3000 move 190 -215\n100 down 0\n100 up 0\n");
  ASSERT_EQ(jumped.last.width, 640u);
  EXPECT_EQ(std::count(jumped.hashes.begin(), jumped.hashes.end(), '\n'), kSteps);
  // Moved, the view shows the fog's black, and the minimap's explored blob leaves its middle.
  const uint32_t midX = (kMinimapLeft + kMinimapRight) / 2, midY = (kMinimapTop + kMinimapBottom) / 2;
  EXPECT_LT(LitPerThousand(jumped.last, 0, kViewTop, kViewRight, kViewBottom), 100u);
  EXPECT_LT(LitPerThousand(jumped.last, midX - 20, midY - 20, midX + 20, midY + 20), 100u);
#if defined(__SANITIZE_ADDRESS__)
  return;  // the address-checked build's short form: the run without the click is the plain build's
#endif
  const Played still = PlayTest01("");
  ASSERT_EQ(still.last.width, 640u);
  EXPECT_EQ(jumped.hashes, still.hashes);
  // Unmoved, the view and the minimap's middle show the explored field round the player's units.
  EXPECT_GT(LitPerThousand(still.last, 0, kViewTop, kViewRight, kViewBottom), 300u);
  EXPECT_GT(LitPerThousand(still.last, midX - 20, midY - 20, midX + 20, midY + 20), 300u);
}

}  // namespace
