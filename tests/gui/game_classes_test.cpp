// The game screen's button, slot, statistics and overlay-text classes and the
// front end's blended picture, with GameWidgetCalls answered by the tests.
#include "gui/game_classes.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "../../tools/gfxtool/gfx_writer.h"
#include "graphics/images.h"
#include "gui/game_widgets.h"
#include "platform/keyboard_input.h"
#include "shared/session_values.h"
#include "widget_fixture.h"

namespace {

using test_support::WIDGET_MESSAGE;

// What the replaced game calls return, together with counters and copies of the arguments they
// were given. Tests change the fields between draws or hovers to alter the game's state.
struct Answers {
  uint32_t buildArmy = 0, commandArmy = 0, table = 1;
  uint32_t stock = 0, queued = 0, refreshes = 0;
  ProductionShown progress{false, 0, false};
  bool paused = false;
  std::vector<uint32_t> present;
  uint32_t statusCalls = 0;
  ClipRect statusRect{};
  const void* statusUnit = nullptr;
};
// Global because the replaced calls are plain function pointers, so their lambdas cannot capture a
// fixture member.
Answers A;

// Resets the answers and then installs the replacements. They read A at the time of the call, so a
// test may set a field after this.
void Answer() {
  A = {};
  GameWidgetCalls.RefreshInfoPanel = [] { ++A.refreshes; };
  GameWidgetCalls.BuildButtonArmy = [](const WindowRecord*) { return A.buildArmy; };
  GameWidgetCalls.CommandButtonArmy = [](const WindowRecord*, uint32_t* table) {
    *table = A.table;
    return A.commandArmy;
  };
  GameWidgetCalls.LocalStock = [] { return A.stock; };
  GameWidgetCalls.QueuedCount = [](uint32_t) { return A.queued; };
  GameWidgetCalls.BestProgress = [](uint32_t, uint32_t) { return A.progress; };
  GameWidgetCalls.GamePaused = [] { return A.paused; };
  GameWidgetCalls.PlayerPresent = [](uint32_t p) {
    return std::find(A.present.begin(), A.present.end(), p) != A.present.end();
  };
  GameWidgetCalls.PlayerColourNumber = [](uint32_t p) { return p; };
  GameWidgetCalls.DrawUnitStatus = [](ClipRect, int32_t top, int32_t left, int32_t bottom, int32_t right,
                                      const void* unit) {
    ++A.statusCalls;
    // The call passes top before left and bottom before right, while ClipRect starts with left,
    // top. The values are put in order here so that tests can compare the fields by name.
    A.statusRect = {left, top, right, bottom};
    A.statusUnit = unit;
  };
}

class GameClasses : public test_support::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // Saved before Answer overwrites the table; TearDown puts it back so that later tests do not
    // call into these answers.
    saved_ = GameWidgetCalls;
    Answer();
    KeyModifierState = 0;
    PickedArmyType = 0;
  }
  void TearDown() override {
    GameWidgetCalls = saved_;
    KeyModifierState = 0;
    PickedArmyType = 0;
    // The speed test leaves another speed behind, and the speed caption's draw depends on this
    // global.
    GameSpeed = 1;
    WidgetTest::TearDown();
  }
  // Puts a 64 by 48 button at (100, 100), which is why the tests press and hover at (110, 110).
  // The record is linked into root and must be unlinked before it goes out of scope if root is
  // still used.
  void PlaceButton(CommandButtonRecord& b, const WindowClassTable* cls) {
    Place(b.Game.Button.Window, cls, 100, 100, 164, 148);
    b.Game.Button.Message = WIDGET_MESSAGE;
    Attach(root.Window, b.Game.Button.Window);
  }
  GameWidgetCallTable saved_{};
};

// Each case presses, then sets the modifier keys, then releases, and reads the qualifiers stored
// in the record. For example, GameAnimButton after an alternate press with Shift held gives
// QUALIFIER_ALTERNATE | shift, while CommandButton leaves the alternate bit out and keeps Caps
// Lock.
TEST_F(GameClasses, ReleasesPostWithTheQualifiersOfTheirButtonAndClass) {
  const uint32_t shift = KEY_LEFT_SHIFT, ctrlCaps = KEY_LEFT_CTRL | KEY_CAPS_LOCK;
  enum Up { Left, Middle };
  const struct {
    const WindowClassTable* cls;
    bool alternate;
    Up up;
    uint32_t modifiers, qualifiers;
  } cases[] = {
      {&GameAnimButton, false, Left, 0, 0},
      {&GameAnimButton, false, Left, shift, shift},
      {&GameAnimButton, true, Left, shift, QUALIFIER_ALTERNATE | shift},
      // Caps Lock shares the bit of the double click: the release does not add it.
      {&GameAnimButton, false, Left, ctrlCaps, KEY_LEFT_CTRL},
      {&GameAnimButton, true, Middle, shift, QUALIFIER_MIDDLE | shift},
      {&GameAnimButton, false, Middle, ctrlCaps, QUALIFIER_MIDDLE | KEY_LEFT_CTRL},
      {&PlainGameAnimButton, true, Left, shift, QUALIFIER_ALTERNATE | shift},
      {&CommandButton, true, Left, ctrlCaps, ctrlCaps},  // the modifier state alone
      {&CommandButton, false, Middle, shift, QUALIFIER_MIDDLE | shift},
  };
  for (const auto& c : cases) {
    CommandButtonRecord b{};
    PlaceButton(b, c.cls);
    WindowRecord* w = &b.Game.Button.Window;
    // Set by hand: the class operations are called directly here, without the dispatcher that
    // marks alternate presses.
    w->Flags = c.alternate ? WINDOW_ALTERNATE_PRESS : 0;
    (c.up == Left ? c.cls->ButtonDown : c.cls->MiddleDown)(w, 110, 110, 0);
    EXPECT_TRUE(TakePosts().empty());
    // Changed after the press on purpose, because the qualifiers come from the keys held at the
    // release.
    KeyModifierState = c.modifiers;
    (c.up == Left ? c.cls->ButtonUp : c.cls->MiddleUp)(w, 110, 110, 0);
    const std::vector<test_support::Post> posts = TakePosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].argument, reinterpret_cast<uintptr_t>(w));
    EXPECT_EQ(b.Game.Qualifiers, c.qualifiers) << c.modifiers << (c.up == Middle ? " middle" : " left");
    // Released: a second release posts nothing.
    c.cls->ButtonUp(w, 110, 110, 0);
    EXPECT_TRUE(TakePosts().empty());
    KeyModifierState = 0;
    // The button lives for one pass of the loop, so root must let go of it before the next one is
    // attached.
    root.Window.FirstChild = nullptr;
  }
  CommandButtonRecord off{};
  PlaceButton(off, &GameAnimButton);
  // A disabled button takes neither the press nor the release, so nothing is posted.
  off.Game.Button.Window.Flags = WINDOW_DISABLED;
  GameAnimButton.ButtonDown(&off.Game.Button.Window, 110, 110, 0);
  GameAnimButton.ButtonUp(&off.Game.Button.Window, 110, 110, 0);
  EXPECT_TRUE(TakePosts().empty());
}

TEST_F(GameClasses, ABuildButtonPicksItsArmyWhileHoveredAndTheMouseMoveClearsIt) {
  CommandButtonRecord build{}, plain{}, command{};
  // Build and command share one rectangle. That does not matter, since their Hover operations are
  // called directly and not through a hit test.
  PlaceButton(build, &GameAnimButton);
  Place(plain.Game.Button.Window, &PlainGameAnimButton, 200, 100, 264, 148);
  Attach(root.Window, plain.Game.Button.Window);
  PlaceButton(command, &CommandButton);
  A.buildArmy = 0x11;
  EXPECT_EQ(GameAnimButton.Hover(&build.Game.Button.Window, 110, 110), CURSOR_BUILD);
  EXPECT_EQ(PickedArmyType, 0x11u);
  EXPECT_EQ(A.refreshes, 1u);
  KeyModifierState = KEY_RIGHT_CTRL;
  EXPECT_EQ(GameAnimButton.Hover(&build.Game.Button.Window, 110, 110), CURSOR_BUILD_CTRL);
  KeyModifierState = 0;
  // The plain class shows no build cursor even though BuildButtonArmy would still answer 0x11.
  EXPECT_EQ(PlainGameAnimButton.Hover(&plain.Game.Button.Window, 210, 110), 0);

  // The mouse-move stage drops the pick and refreshes; nothing to drop, no refresh.
  Open();
  // Nothing lies at (400, 400), so the pick left by the hovers is dropped with a refresh. The
  // second move finds PickedArmyType already 0 and the count stays at 3.
  Move(400, 400, 0);
  EXPECT_EQ(PickedArmyType, 0u);
  EXPECT_EQ(A.refreshes, 3u);
  Move(401, 400, 0);
  EXPECT_EQ(A.refreshes, 3u);

  A.commandArmy = 0x12D;
  EXPECT_EQ(CommandButton.Hover(&command.Game.Button.Window, 110, 110), CURSOR_BUILD);
  EXPECT_EQ(PickedArmyType, 0x12Du);
  command.Game.Button.Window.Flags |= WINDOW_DISABLED;
  // The hover before left 0x12D here; without this reset the last check could not tell whether the
  // disabled button had picked anything.
  PickedArmyType = 0;
  EXPECT_EQ(CommandButton.Hover(&command.Game.Button.Window, 110, 110), 0);
  EXPECT_EQ(PickedArmyType, 0u);
}

TEST_F(GameClasses, ACommandButtonsCostTurnsToTheWarningColourBelowItAndBack) {
  display.Open(32);
  CommandButtonRecord b{};
  PlaceButton(b, &CommandButton);
  b.Game.Button.Images = WinGfx;
  b.Game.Button.NormalFirstFrame = 0x4a;
  b.Cost = 250 * 16;
  A.commandArmy = 0x12D;
  Open();
  const ClipRect area{100, 100, 164, 148};
  // Redraws all screens but hashes just the button's rectangle, so two equal hashes mean the
  // button looks the same.
  const auto drawn = [&] {
    display.Clear();
    display.DrawScreens();
    return display.Hash(area);
  };
  // The cost is 250 * 16 = 4000. A stock of exactly 4000 still counts as enough, 3999 gives the
  // warning colour, and 16000 must look the same as 4000.
  A.stock = 250 * 16;
  const uint64_t affordable = drawn();
  A.stock = 250 * 16 - 1;
  const uint64_t short_ = drawn();
  EXPECT_NE(short_, affordable);
  A.stock = 1000 * 16;
  EXPECT_EQ(drawn(), affordable);
  // The queue count and the progress add their texts; without them the corners stay as they were.
  A.queued = 2;
  EXPECT_NE(drawn(), affordable);
  // The queue count goes back to 0 first, so that the next difference comes from the progress text
  // alone.
  A.queued = 0;
  A.progress = {true, 45, false};
  const uint64_t powered = drawn();
  EXPECT_NE(powered, affordable);
  // The same 45 without power must look different from the powered one.
  A.progress.unpowered = true;
  EXPECT_NE(drawn(), powered);
  display.Dump("command_button");
}

TEST_F(GameClasses, TheSpeedCaptionNamesTheSpeedAndPausedTextsShowOnlyWhilePaused) {
  display.Open(32);
  CaptionLabelRecord speed{};
  Place(speed.Window, &OverlayCaption, 10, 10, 210, 40, 0, OVERLAY_SPEED_TEXT);
  speed.TextId = 0x100;
  TextBoxRecord info{};
  Place(info.Window, &InfoTextBox, 10, 100, 210, 160, 0, OVERLAY_SHOWN_PAUSED);
  info.TextId = 0x101;
  Attach(root.Window, speed.Window);
  Attach(root.Window, info.Window);
  Open();
  const auto hash = [&](ClipRect r) {
    display.Clear();
    display.DrawScreens();
    return display.Hash(r);
  };
  const ClipRect top{10, 10, 210, 40}, lower{10, 100, 210, 160};
  // The blank pictures are drawn with both windows open, so any later difference comes from their
  // texts and not from the windows being there.
  const uint64_t blankTop = hash(top), blankLower = hash(lower);
  GameSpeed = 1;
  EXPECT_EQ(hash(top), blankTop);  // speed 1: nothing
  EXPECT_EQ(hash(lower), blankLower);  // running: the paused-only text is hidden
  GameSpeed = 4;
  const uint64_t fourth = hash(top);
  EXPECT_NE(fourth, blankTop);
  // The draw swaps in the speed's own text id and must restore the base id, or the next draw would
  // count on from the wrong one.
  EXPECT_EQ(speed.TextId, 0x100u);  // put back after the draw
  // Drawn as the plain caption of the third speed text.
  speed.Window.State = 0;
  // Speed 4 draws text 0x102, the third counted from 0x100. With State cleared the caption draws
  // its TextId as it stands, so both pictures must match.
  speed.TextId = 0x102;
  EXPECT_EQ(hash(top), fourth);
  A.paused = true;
  EXPECT_NE(hash(lower), blankLower);
  info.Window.Flags |= WINDOW_DISABLED;
  EXPECT_EQ(hash(lower), blankLower);
  EXPECT_EQ(InfoTextBox.HitTest(&info.Window, 20, 120), nullptr);
  // This caption is not disabled, yet the hit test finds nothing: the overlay texts let the mouse
  // through to what lies below them.
  EXPECT_EQ(OverlayCaption.HitTest(&speed.Window, 20, 20), nullptr);
}

TEST_F(GameClasses, AUnitSlotFramesItsUnitOverItsRectangle) {
  UnitSlotRecord slot{};
  Place(slot.Box.Window, &UnitSlot, 20, 30, 60, 70);
  Attach(root.Window, slot.Box.Window);
  Open();
  UnitSlot.Draw(&slot.Box.Window, {0, 0, 640, 480});
  EXPECT_EQ(A.statusCalls, 0u);  // no unit
  int unit = 0;
  // The class hands the pointer on without looking behind it, so the address of any object will
  // do.
  slot.Unit = &unit;
  UnitSlot.Draw(&slot.Box.Window, {0, 0, 640, 480});
  EXPECT_EQ(A.statusCalls, 1u);
  EXPECT_EQ(A.statusUnit, &unit);
  EXPECT_EQ(A.statusRect.Left, 20);
  EXPECT_EQ(A.statusRect.Top, 30);
  // Right and bottom are the last pixels inside the slot, one less than the window's edges at 60
  // and 70.
  EXPECT_EQ(A.statusRect.Right, 59);
  EXPECT_EQ(A.statusRect.Bottom, 69);
  slot.Box.Window.Flags |= WINDOW_DISABLED;
  UnitSlot.Draw(&slot.Box.Window, {0, 0, 640, 480});
  EXPECT_EQ(A.statusCalls, 1u);
}

TEST(StatPanelRows, ChartRowsStopAtTheLastRowAndColourTextsReadTheirNibbles) {
  // Each 128 ticks make one row, up to 4096 rows, and x picks its share of them, rounded down: 399
  // * 100 / 400 gives 99. The largest tick count is cut to 4096 rows, so 399 * 4096 / 400 gives
  // 4085. A width of 0 gives row 0 instead of a division.
  const std::tuple<int32_t, int32_t, uint32_t, uint32_t> rows[] = {
      // x, width, ticks, row
      {0, 400, 128 * 100, 0},
      {200, 400, 128 * 100, 50},
      {399, 400, 128 * 100, 99},
      {200, 400, 128 * 4096 * 4, 2048},  // past 7.3 hours the rows stay on the table
      {399, 400, 0xFFFFFFFFu, 4085},
      {10, 0, 1000, 0},
  };
  for (const auto& [x, width, ticks, row] : rows) EXPECT_EQ(StatChartRow(x, width, ticks), row) << x << " " << ticks;

  // Characters 2, 1 blue; 4, 3 green; 6, 5 red; 8, 7 alpha; high nibble first.
  EXPECT_EQ(ColourTextArgb(u"#12345678"), 0x87654321u);
  // The first character is skipped. 'A' is 0x41 and counts as 1, 'F' is 0x46 and counts as 6, so
  // the first pair gives blue 0x61; as hex digits they would give 0xFA.
  EXPECT_EQ(ColourTextArgb(u"xAF0BC9F1name"), 0x16932061u);  // low nibbles, not hex digits
  // A text too short for all eight digits, like a null one, gives opaque black.
  EXPECT_EQ(ColourTextArgb(u"short"), 0xff000000u);
  EXPECT_EQ(ColourTextArgb(nullptr), 0xff000000u);
}

TEST_F(GameClasses, AChartColumnSplitsItsHeightByThePresentPlayersShares) {
  display.Open(32);
  StatPanelRecord panel{};
  Place(panel.Window, &StatPanel, 0, 0, 100, 100);
  Attach(root.Window, panel.Window);
  Open();
  // Player numbers start at 1 while the value and colour arrays start at 0, so player 3 is entry 2
  // with the colour 0x606060.
  A.present = {1, 3};
  for (uint32_t p = 0; p < STAT_PLAYERS; ++p) StatChartColours[p] = DisplayColourOf(0xff000000u | (p + 1) * 0x202020u);
  display.Clear(0);
  StatValues row{};
  row.first[0] = 3;  // player 1
  row.second[0] = 0;
  row.first[2] = 0;  // player 3
  row.second[2] = 1;
  row.first[1] = 1000;  // player 2 is not present: not counted
  // Player 1 has 3 and player 3 has 1, a total of 4 over 100 pixels: rows 0 to 74 go to player 1
  // and 75 to 99 to player 3. Counting player 2's 1000 would push both out of the column.
  DrawStatChartA(&panel, 5, row);
  const uint32_t top = display.Pixel(5, 0), bottom = display.Pixel(5, 99);
  EXPECT_NE(top, bottom);
  EXPECT_EQ(display.Pixel(5, 74), top);
  EXPECT_EQ(display.Pixel(5, 75), bottom);
  // Chart B takes the first values only: all of it player 1's.
  display.Clear(0x123456);
  // The background colour belongs to neither player, so a column that was not drawn would fail the
  // last check.
  DrawStatChartB(&panel, 6, row);
  EXPECT_EQ(display.Pixel(6, 99), display.Pixel(6, 0));
  EXPECT_NE(display.Pixel(6, 99), 0x123456u);
  // An all-zero row counts each present player once.
  display.Clear(0x123456);
  // With every value 0 both players count as 1, which splits the column into 0 to 49 and 50 to 99
  // and avoids a division by zero.
  DrawStatChartC(&panel, 7, StatValues{});
  EXPECT_EQ(display.Pixel(7, 49), 0x202020u);  // player 1
  EXPECT_EQ(display.Pixel(7, 50), 0x606060u);  // player 3
}

// A set of one-byte grey frames for the blended picture.
std::vector<uint8_t> GreySet(std::initializer_list<std::tuple<uint32_t, uint32_t, uint8_t>> frames) {
  gfxwriter::ImageSet set;
  set.Palettes.push_back({});
  for (const auto& [w, h, grey] : frames)
    set.Frames.push_back(gfxwriter::Frame::Indexed(w, h, 0, std::vector<uint8_t>(size_t(w) * h, grey)));
  return gfxwriter::WriteGfx(set);
}

TEST(MaskBlend, TheMaskMixesBothFramesAndAMismatchedFrameDrawsNothing) {
  std::vector<uint8_t> bytes = GreySet({{4, 2, 0}, {4, 2, 200}, {4, 2, 40}, {3, 2, 90}});
  // The set is used in place, so bytes has to live as long as the picture that points to it.
  auto* images = reinterpret_cast<GfxResource*>(bytes.data());
  // One mask byte per pixel of the 4 by 2 frames: 0 keeps the current frame's 200, 255 takes the
  // next frame's 40, and 128 gives 200 - 160 * 128 / 255, about 120.
  uint8_t mask[8] = {0, 255, 128, 0, 0, 0, 0, 0}, out[8] = {};
  MaskBlendPictureRecord p{};
  p.Images = images;
  p.CurrentFrame = 1;
  p.NextFrame = 2;
  p.Mask = mask;
  p.Blended = out;
  ASSERT_TRUE(BlendSpriteFrames(&p));
  EXPECT_EQ(out[0], 200);
  EXPECT_EQ(out[1], 40);
  EXPECT_NEAR(out[2], 120, 1);
  p.NextFrame = 3;  // a frame of another size
  EXPECT_FALSE(BlendSpriteFrames(&p));
  p.NextFrame = 9;  // past the set
  EXPECT_FALSE(BlendSpriteFrames(&p));
}

TEST(MaskBlend, StepsSeedTheirShapesFadeAndMoveThePairOnEveryHundred) {
  std::vector<uint8_t> bytes = GreySet({{400, 300, 0}, {400, 300, 0}});
  std::vector<uint8_t> mask(400 * 300, 0), out(400 * 300, 0);
  MaskBlendPictureRecord p{};
  p.Images = reinterpret_cast<GfxResource*>(bytes.data());
  p.Mask = mask.data();
  p.Blended = out.data();
  p.CurrentFrame = 0;
  p.NextFrame = 1;
  // Step 0: n = 20, shape 0 (none). Step 80: n = 100, the pair moves on.
  p.StepCounter = 80;
  // A leftover value that shows whether the step at n = 100 wipes the mask.
  mask[5] = 9;
  StepTransition(&p);
  EXPECT_EQ(p.CurrentFrame, 1u);
  EXPECT_EQ(p.NextFrame, 2u);
  EXPECT_EQ(mask[5], 0);  // cleared
  EXPECT_EQ(p.StepCounter, 81u);
  // n = 101: the disc at (160, 80) with k = 1, radius 28.
  StepTransition(&p);
  // The mask has 400 bytes per row, so a pixel is found at y * 400 + x. The disc reaches 28 pixels
  // to the right of its centre and no further.
  EXPECT_EQ(mask[80 * 400 + 160], 1);
  EXPECT_EQ(mask[80 * 400 + 160 + 28], 1);
  EXPECT_EQ(mask[80 * 400 + 160 + 29], 0);
  // The next step fades what was seeded: 1 + 31.
  StepTransition(&p);
  // The fade turns 1 into 32, then the disc is seeded again over it and sets the lowest bit, which
  // makes 33.
  EXPECT_EQ(mask[80 * 400 + 160], 32 | 1);
  // Band (shape 5) at n = 503: rows 30 to 44.
  std::fill(mask.begin(), mask.end(), 0);
  // The step number runs 20 ahead of the counter: 483 gives n = 503. The mask was emptied just
  // before, so that only the band is seen.
  p.StepCounter = 483;
  StepTransition(&p);
  EXPECT_EQ(mask[30 * 400], 1);
  EXPECT_EQ(mask[44 * 400 + 399], 1);
  EXPECT_EQ(mask[45 * 400], 0);
  EXPECT_EQ(mask[29 * 400], 0);
  // The pair stops at frame 13.
  p.CurrentFrame = p.NextFrame = TRANSITION_LAST_FRAME;
  // Gives n = 1300, a full hundred on which the pair would move if it were not already at the last
  // frame.
  p.StepCounter = 1280;
  StepTransition(&p);
  EXPECT_EQ(p.CurrentFrame, TRANSITION_LAST_FRAME);
  EXPECT_EQ(p.NextFrame, TRANSITION_LAST_FRAME);
  ClearTransitionMask(&p);
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 0), 400 * 300);
}

TEST_F(GameClasses, TheBlendedPictureTakesPressesAndKeysButTab) {
  MaskBlendPictureRecord p{};
  Place(p.Window, &MaskBlendPicture, 0, 0, 100, 100);
  p.Message = WIDGET_MESSAGE;
  MaskBlendPicture.ButtonDown(&p.Window, 5, 5, 0);
  MaskBlendPicture.MiddleDown(&p.Window, 5, 5, 0);
  EXPECT_EQ(MaskBlendPicture.KeyPress(&p.Window, 'x', 0), KEY_USED);
  EXPECT_EQ(MaskBlendPicture.KeyPress(&p.Window, KEY_ESCAPE, 0), KEY_USED);
  // Two presses and two keys, Escape among them, post one message each. Taking the posts empties
  // the list for the check of Tab.
  EXPECT_EQ(TakePosts().size(), 4u);
  // Tab is reported as used although it posts nothing, so the dispatcher does not offer it to
  // other windows.
  EXPECT_EQ(MaskBlendPicture.KeyPress(&p.Window, KEY_TAB, 0), KEY_USED);
  EXPECT_TRUE(TakePosts().empty());
}

}  // namespace

namespace {

TEST_F(GameClasses, StatRowsDrawOneEntryPerPresentPlayerInTheirKindsHeight) {
  display.Open(32);
  StatPanelRecord panel{};
  Place(panel.Window, &StatPanel, 0, 0, 640, 300);
  Attach(root.Window, panel.Window);
  Open();
  GameWidgetCalls.PlayerSetupName = [](uint32_t player, uint32_t index) -> const char16_t* {
    // A player has as many names as his number: player 1 has one and player 3 has three, at
    // indexes 0 to 2.
    return index < player ? u"Anna" : nullptr;
  };
  const uint32_t kinds[] = {0, 1, 6, 99};  // kinds 0 and 1 and unknown kinds take no room
  panel.Items = kinds;
  panel.ItemCount = 4;
  const auto hash = [&](ClipRect r) {
    display.Clear();
    display.DrawScreens();
    return display.Hash(r);
  };
  // Name lines are 26 high, so player 3's third name lies at 52 to 78. Three such lines make up
  // the row's height of 78, and nothing may be drawn below it.
  const ClipRect firstRow{80, 0, 640, 26}, thirdName{0, 52, 640, 78}, below{0, 78, 640, 300};
  // Taken while no player is present, so the later differences come from the players' entries.
  const uint64_t emptyFirst = hash(firstRow), emptyThird = hash(thirdName), emptyBelow = hash(below);
  A.present = {1, 3};
  EXPECT_NE(hash(firstRow), emptyFirst);
  EXPECT_NE(hash(thirdName), emptyThird);  // player 3 has three names
  EXPECT_EQ(hash(below), emptyBelow);      // the row of kind 6 is 78 high
  display.Dump("stat_rows");
}

}  // namespace

namespace {

// A gauge set: frame f + k in colour k + 1 (8 x 6 pixels), marks at f + 21.
std::vector<uint8_t> GaugeSet() {
  gfxwriter::ImageSet set;
  // The mark's frame is included, which makes 22 frames. The brightest channel is 22 * 0x0b = 242,
  // so no colour spills into the next channel.
  for (uint32_t k = 0; k <= GAUGE_MARK_FRAME; ++k)
    set.Frames.push_back(gfxwriter::Frame::Argb(8, 6, std::vector<uint32_t>(48, 0xff000000u | (k + 1) * 0x0b0b0bu)));
  return gfxwriter::WriteGfx(set);
}

TEST_F(GameClasses, AGaugeWithoutADivisorDrawsItsBodyAlone) {
  display.Open(32);
  std::vector<uint8_t> bytes = GaugeSet();
  const Result<GfxResource*> images = PrepareGfxBlock(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(images.Ok());
  ValueGaugeRecord g{};
  Place(g.Window, &ValueGauge, 10, 10, 110, 16);
  g.Images = images.value;
  g.BaseScale = 100;
  Attach(root.Window, g.Window);
  Open();
  // Returns the distinct colours along one pixel row of the gauge, in rising order. The sort has
  // to come first because unique removes just neighbouring duplicates.
  const auto colours = [&] {
    display.Clear(0);
    display.DrawScreens();
    std::vector<uint32_t> seen;
    for (int32_t x = 10; x < 110; ++x) seen.push_back(display.Pixel(x, 12));
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    return seen;
  };
  // The colours of frames 0, 1 and 2. The cleared background is 0 and is absent from the expected
  // lists, so the body must cover the whole width.
  const uint32_t body0 = 0x0b0b0b, body1 = 0x161616, body2 = 0x212121;
  g.Value = 50;
  g.Maximum = 100;
  EXPECT_GT(colours().size(), 3u);  // body, fill and mark
  // A maximum of 0 must not be divided by: the fill and the mark are left out and the body is
  // still drawn.
  g.Maximum = 0;
  EXPECT_EQ(colours(), (std::vector<uint32_t>{body0, body1, body2}));
  g.Maximum = 100;
  g.SecondValue = 0;
  g.Window.State = GAUGE_SECOND_VALUE;  // the smaller second value divides: none
  EXPECT_EQ(colours(), (std::vector<uint32_t>{body0, body1, body2}));
}

}  // namespace
