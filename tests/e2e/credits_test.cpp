// The real binary headless in virtual time: a click on the hall's credits
// cabinet flies there and shows the credits, a grey picture between black
// bands that blends into its next page; a click on it returns to the lit
// room.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/ddraw.h"
#include "support/frame_dumps.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

using test_support::GameOptions;
using test_support::GameRun;
using test_support::ShownFrames;
using test_support::TempFolder;

constexpr char kAltQ[] = "syskey 0x12\n0 syskey 0x51\n100 syskeyup 0x51\n0 syskeyup 0x12\n";
// The address-checked build's short form leaves the credits before their first blend.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kShortForm = true;
constexpr int kCreditsMs = 1500;
#else
constexpr bool kShortForm = false;
constexpr int kCreditsMs = 6000;
#endif

uint32_t At(const host::PresentedFrame& f, uint32_t x, uint32_t y) { return f.rgb[size_t(y) * f.width + x]; }
uint32_t Brightness(uint32_t p) { return (p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff); }
// Grey as a 16-bit display shows it: the channels within a step of 5 bits.
bool Grey(uint32_t p) {
  const int r = p >> 16 & 0xff, g = p >> 8 & 0xff, b = p & 0xff;
  return std::abs(r - g) <= 8 && std::abs(b - g) <= 8;
}

// Black top and bottom eighths, and between them only grey, not all dark.
bool ShowsCredits(const host::PresentedFrame& f) {
  uint32_t bright = 0;
  for (uint32_t y = 0; y < f.height; y += 4)
    for (uint32_t x = 0; x < f.width; x += 4) {
      const uint32_t p = At(f, x, y);
      const bool band = y < f.height / 8 || y >= f.height - f.height / 8;
      if (band ? Brightness(p) != 0 : !Grey(p)) return false;
      bright += !band && Brightness(p) > 600;
    }
  return bright > 50;
}

uint64_t PictureSignature(const host::PresentedFrame& f) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t y = f.height / 8; y < f.height - f.height / 8; y += 3)
    for (uint32_t x = 0; x < f.width; x += 3) h = (h ^ At(f, x, y)) * 1099511628211ull;
  return h;
}

// The room's share of lit pixels, per thousand, right of the menu's lists.
uint32_t LitShare(const host::PresentedFrame& f) {
  uint64_t lit = 0, all = 0;
  for (uint32_t y = f.height / 8; y < f.height - 48; y += 2)
    for (uint32_t x = f.width / 2; x < f.width - 8; x += 2, ++all) lit += Brightness(At(f, x, y)) > 150;
  return uint32_t(lit * 1000 / all);
}

TEST(CreditsEndToEnd, TheCabinetShowsTheBlendingCreditsAndAClickReturnsToTheRoom) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  GTEST_SKIP() << "long form only";  // as the room's runs: hundreds of checked frames
#endif
  TempFolder folder;
  folder.Write("vostrak.dat", TempFolder::Read(std::string(VOSTRAK_GAME_DIR) + "/vostrak.dat"));
  GameOptions options;
  options.workingFolder = folder.Path();
  options.arguments = {"-nointro"};
  // From the centre of the 640 x 480 screen onto the third cabinet, a click
  // before the hover's glide moves it away; the credits for six seconds, a click.
  options.inputScript = "300 move 188 -10\n60 down 0\n40 up 0\n" + std::to_string(kCreditsMs) + " down 0\n80 up 0\n2500 " +
                        kAltQ;
  GameRun run;
  const ShownFrames shown = test_support::RunShowingFrames(options, run, 12);
  ASSERT_FALSE(run.timedOut) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_GT(shown.frames.size(), 20u);

  size_t first = 0;
  while (first < shown.frames.size() && !ShowsCredits(shown.frames[first])) ++first;
  ASSERT_LT(first, shown.frames.size()) << "no credits";
  size_t end = first;
  while (end < shown.frames.size() && ShowsCredits(shown.frames[end])) ++end;
  ASSERT_LT(end, shown.frames.size()) << "the click left the credits up";
  // Page 0 rests for four seconds, then the next page blends in.
  if (!kShortForm) {
    EXPECT_GT(end - first, 8u) << end - first;
    EXPECT_NE(PictureSignature(shown.frames[first]), PictureSignature(shown.frames[end - 1]));
  }
  EXPECT_GT(LitShare(shown.frames[first - 1]), 30u);
  EXPECT_GT(LitShare(shown.last), 30u);
  EXPECT_FALSE(ShowsCredits(shown.last));
}

}  // namespace
