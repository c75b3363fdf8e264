// The real binary headless in virtual time: the headquarters hall lit behind
// the menu page; resting on the map table shows its caption in the bottom bar
// and glides the camera towards it; a click flies the camera to the table's
// room, frame by frame, where it comes to rest. In two display modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/ddraw.h"
#include "platform/bytes.h"
#include "support/frame_dumps.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

using test_support::GameOptions;
using test_support::GameRun;
using test_support::ShownFrames;
using test_support::TempFolder;

constexpr char kAltQ[] = "syskey 0x12\n0 syskey 0x51\n100 syskeyup 0x51\n0 syskeyup 0x12\n";

uint32_t At(const host::PresentedFrame& f, uint32_t x, uint32_t y) { return f.rgb[size_t(y) * f.width + x]; }
uint32_t Brightness(uint32_t p) { return (p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff); }

// The right half of the room view: the list of the menu page lies on the left.
struct Area {
  uint32_t left, top, right, bottom;
};
Area RoomArea(const host::PresentedFrame& f) { return {f.width / 2, f.height / 8, f.width - 8, f.height - 48}; }

uint32_t LitShare(const host::PresentedFrame& f) {  // per thousand
  const Area a = RoomArea(f);
  uint64_t lit = 0, all = 0;
  for (uint32_t y = a.top; y < a.bottom; y += 2)
    for (uint32_t x = a.left; x < a.right; x += 2, ++all) lit += Brightness(At(f, x, y)) > 150;
  return uint32_t(lit * 1000 / all);
}

uint64_t RoomSignature(const host::PresentedFrame& f) {
  const Area a = RoomArea(f);
  uint64_t h = 1469598103934665603ull;
  for (uint32_t y = a.top; y < a.bottom; y += 3)
    for (uint32_t x = a.left; x < a.right; x += 3) h = (h ^ (At(f, x, y) & 0xf0f0f0)) * 1099511628211ull;
  return h;
}

// Text in the middle of the bottom bar: the hotspot's caption.
bool ShowsCaption(const host::PresentedFrame& f) {
  uint32_t bright = 0;
  for (uint32_t y = f.height - 34; y < f.height - 6; ++y)
    for (uint32_t x = f.width / 2 - 120; x < f.width / 2 + 120; ++x) bright += Brightness(At(f, x, y)) > 450;
  return bright > 40;
}

struct Mode {
  uint32_t width, height, depth;
  uint64_t golden;  // the hash of the last frame, where the flight has landed
};

class RoomEndToEnd : public ::testing::TestWithParam<Mode> {};

TEST_P(RoomEndToEnd, RestingOnTheTableShowsItsCaptionAndAClickFliesThere) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Hundreds of checked frames a run: past CTest's limit under the thread
  // checker; the plain and the address-checked builds play it.
  GTEST_SKIP() << "long form only";
#endif
  const Mode mode = GetParam();
  TempFolder folder;
  std::string settings(200, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(settings.data());
  WriteU32(bytes + 0x04, mode.width);
  WriteU32(bytes + 0x08, mode.height);
  WriteU32(bytes + 0x0c, mode.depth);
  folder.Write("vostrak.dat", settings);
  GameOptions options;
  options.workingFolder = folder.Path();
  options.arguments = {"-nointro"};
  // From the middle of the screen onto the map table, a rest, a click, the flight.
  const std::string move = std::to_string(mode.width / 8) + " " + std::to_string(mode.height / 8);
  options.inputScript = "300 move " + move + "\n900 down 0\n80 up 0\n2000 " + kAltQ;
  GameRun run;
  // The front end draws many frames a second of virtual time: every fourth is enough.
  const ShownFrames shown = test_support::RunShowingFrames(options, run, 4);
  ASSERT_FALSE(run.timedOut) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;

  // The hall: the first frame of the mode, before the mouse moves.
  size_t first = 0;
  while (first < shown.frames.size() && shown.frames[first].width != mode.width) ++first;
  ASSERT_LT(first + 10, shown.frames.size());
  const host::PresentedFrame& hall = shown.frames[first + 2];
  EXPECT_GT(LitShare(hall), 30u) << "the hall is not lit";
  EXPECT_FALSE(ShowsCaption(hall));

  // The caption comes while the mouse rests on the table, and the camera glides.
  size_t caption = first;
  while (caption < shown.frames.size() && !ShowsCaption(shown.frames[caption])) ++caption;
  ASSERT_LT(caption, shown.frames.size()) << "no caption";
  size_t captionEnd = caption;
  while (captionEnd < shown.frames.size() && ShowsCaption(shown.frames[captionEnd])) ++captionEnd;
  EXPECT_GT(captionEnd - caption, 20u);  // shown for the whole rest
  EXPECT_NE(RoomSignature(shown.frames[captionEnd - 1]), RoomSignature(hall)) << "no glide";

  // The flight after the click: the view changes frame after frame, then rests.
  uint32_t changes = 0;
  for (size_t i = captionEnd; i + 1 < shown.frames.size(); ++i)
    changes += RoomSignature(shown.frames[i]) != RoomSignature(shown.frames[i + 1]);
  EXPECT_GT(changes, 20u) << "no flight";
  const size_t n = shown.frames.size();
  for (size_t i = n - 10; i + 1 < n; ++i)
    EXPECT_EQ(RoomSignature(shown.frames[i]), RoomSignature(shown.frames[i + 1])) << "still moving at " << i;
  EXPECT_NE(RoomSignature(shown.last), RoomSignature(shown.frames[captionEnd - 1]));
  EXPECT_GT(LitShare(shown.last), 30u);
  // Virtual time and the exact renderer: the same picture on every run.
  EXPECT_EQ(test_support::FrameHash(shown.last), GetParam().golden) << std::hex << test_support::FrameHash(shown.last);
}

INSTANTIATE_TEST_SUITE_P(Modes, RoomEndToEnd, ::testing::Values(Mode{640, 480, 16, 0x6565d710341e95d2ull}, Mode{1024, 768, 32, 0x9a8e85e2ae713bf0ull}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
