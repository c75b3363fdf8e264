// The real binary headless on test01 in the three display modes of the panel
// sets: the loading picture, then the game with the side panel of the right
// set painted over its whole height, the minimap with fog and the map view
// beside it; held Left pans (the minimap follows), Home and End zoom; every
// step is hashed to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/ddraw.h"
#include "platform/bytes.h"
#include "support/frame_dumps.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

struct Mode {
  uint32_t width, height, depth;
  uint32_t panelWidth;  // W0 + W1 + W2 of the set's art (data/panel/panel.txt)
  uint32_t minimapTop, minimapBottom;
  uint64_t golden;  // the hash of the last frame
};

constexpr Mode kModes[] = {{640, 480, 16, 160, 6, 118, 0x344787e817405b9eull},
                           {800, 600, 16, 200, 8, 148, 0x2c90d9f261e03f23ull},
                           {1024, 768, 32, 256, 8, 188, 0xe44353bbb8cc22e0ull}};
constexpr int kSteps = 120;

using test_support::ReadText;

uint32_t At(const host::PresentedFrame& f, uint32_t x, uint32_t y) { return f.rgb[size_t(y) * f.width + x]; }
bool Dark(uint32_t p) { return (p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff) < 8; }

// Non-black pixels and black ones of a rectangle.
struct Count {
  uint32_t lit = 0, black = 0;
};
Count CountIn(const host::PresentedFrame& f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  Count c;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) (Dark(At(f, x, y)) ? c.black : c.lit)++;
  return c;
}

bool SameRect(const host::PresentedFrame& a, const host::PresentedFrame& b, uint32_t x0, uint32_t y0, uint32_t x1,
              uint32_t y1) {
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x)
      if (At(a, x, y) != At(b, x, y)) return false;
  return true;
}

bool IsLoadingPicture(const host::PresentedFrame& f) {
  uint32_t gold = 0;
  for (uint32_t p : f.rgb) {
    const uint32_t r = p >> 16 & 0xff, g = p >> 8 & 0xff, b = p & 0xff;
    gold += r > 200 && g > 170 && g < 230 && b > 70 && b < 150;
  }
  return gold > f.width * f.height / 50;
}

class GameScreenEndToEnd : public ::testing::TestWithParam<Mode> {};

TEST_P(GameScreenEndToEnd, Test01ShowsTheLoadingPictureThenThePanelOfItsSet) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Hundreds of drawn and dumped frames a mode: past CTest's limit under the
  // thread checker; the plain and the address-checked builds play it.
  GTEST_SKIP() << "long form only";
#endif
  const Mode mode = GetParam();
  test_support::TempFolder folder;
  std::string settings(200, '\0');
  uint8_t* s = reinterpret_cast<uint8_t*>(settings.data());
  WriteU32(s + 0x04, mode.width);
  WriteU32(s + 0x08, mode.height);
  WriteU32(s + 0x0c, mode.depth);
  WriteU32(s + 0x20, 3);
  folder.Write("vostrak.dat", settings);

  test_support::GameOptions options;
  options.arguments = {"-NOINTRO", "-KARTE=test01"};
  options.workingFolder = folder.Path();
  options.timeoutMs = 240000;
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join("run.hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(kSteps);
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "16";
  // Well into the level: Left held for a second, then Home, then End.
  options.inputScript = "3000 key 37\n1000 keyup 37\n200 key 36\n400 keyup 36\n200 key 35\n800 keyup 35\n";
  test_support::GameRun run;
  const test_support::ShownFrames shown = test_support::RunShowingFrames(options, run);
  ASSERT_FALSE(run.timedOut) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_GT(shown.frames.size(), 10u);
  // The start shows 640 x 480 until the settings' mode is set.
  ASSERT_EQ(shown.last.width, mode.width);
  ASSERT_EQ(shown.last.height, mode.height);
  std::vector<host::PresentedFrame> frames;
  for (const host::PresentedFrame& f : shown.frames)
    if (f.width == mode.width && f.height == mode.height) frames.push_back(f);

  // The loading picture: the loading film's gold lettering stretched over the screen.
  const auto lastLoading = std::find_if(frames.rbegin(), frames.rend(), IsLoadingPicture);
  ASSERT_NE(lastLoading, frames.rend()) << "no loading picture";
  const auto firstGame = lastLoading.base();
  ASSERT_NE(firstGame, frames.end());

  // The side panel: its right column lit from top to bottom, every row of the
  // panel holds art.
  const host::PresentedFrame& last = shown.last;
  const uint32_t panelLeft = mode.width - mode.panelWidth;
  EXPECT_EQ(CountIn(last, mode.width - 2, 0, mode.width - 1, mode.height).black, 0u);
  // (The minimap's band shows the fog's black between the panel's columns.)
  for (uint32_t y = 0; y < mode.height; ++y) {
    const bool minimapBand = y >= mode.minimapTop && y < mode.minimapBottom;
    if (minimapBand)
      ASSERT_EQ(CountIn(last, panelLeft, y, panelLeft + 4, y + 1).black, 0u) << "row " << y;
    else
      ASSERT_GT(CountIn(last, panelLeft, y, mode.width, y + 1).lit, mode.panelWidth / 2) << "row " << y;
  }
  // The minimap: the explored field lit, the rest under the fog.
  const uint32_t mapLeft = panelLeft + 10, mapRight = mode.width - 12;
  const Count minimap = CountIn(last, mapLeft, mode.minimapTop + 2, mapRight, mode.minimapBottom - 2);
  EXPECT_GT(minimap.lit, 200u);
  EXPECT_GT(minimap.black, 200u);
  // Held Left moved the view: the minimap's picture of the first game frame
  // after the loading differs from the last one.
  EXPECT_FALSE(SameRect(*firstGame, last, mapLeft, mode.minimapTop, mapRight, mode.minimapBottom));
  EXPECT_FALSE(SameRect(*firstGame, last, 0, 0, panelLeft, mode.height));

  const std::string hashes = ReadText(folder.Join("run.hash"));
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), kSteps);
  if (const char* keep = std::getenv("VOSTRAK_E2E_KEEP_FRAMES"))
    (void)host::WritePng(std::string(keep) + "/game-" + std::to_string(mode.width) + ".png", last);
  // Virtual time and the exact renderer: the same picture on every run.
  EXPECT_EQ(test_support::FrameHash(last), mode.golden) << std::hex << test_support::FrameHash(last);
}

INSTANTIATE_TEST_SUITE_P(Modes, GameScreenEndToEnd, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "x" +
                                  std::to_string(info.param.depth);
                         });

}  // namespace
