// The game screen's template and its build: the panel set by display size,
// the layout against the frame sizes of a test image set whose measured
// frames all differ, the images' load order, replacement and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../tools/gfxtool/gfx_writer.h"
#include "graphics/blitters.h"
#include "graphics/graphics_vectors.h"
#include "graphics/images.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "support/start_folder.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/game_window_frame.h"
#include "resources/string_tables.h"
#include "resources/text_compiler.h"
#include "session/game_session.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "world/world_view.h"

namespace {

// Frame n of the test panel: (10 + n) x (20 + n), but frame 0 is the art's
// height, frame 2 a width not divisible by three, frame 36 paletted.
constexpr int32_t kW0 = 8, kH0 = 480, kW2 = 100, kFrames = 0xac;
int32_t Width(uint32_t n) { return n == 0 ? kW0 : n == 2 ? kW2 : int32_t(10 + n); }
int32_t Height(uint32_t n) { return n == 0 ? kH0 : int32_t(20 + n); }

std::vector<uint8_t> TestImage(uint32_t frames, bool techLike = false) {
  gfxwriter::ImageSet set;
  set.Palettes.push_back({});
  for (uint32_t n = 0; n < frames; ++n) {
    const uint32_t w = techLike ? 30 : uint32_t(Width(n)), h = techLike ? 24 : uint32_t(Height(n));
    if (n == 36)
      set.Frames.push_back(gfxwriter::Frame::Indexed(w, h, 0, std::vector<uint8_t>(w * h, 1)));
    else
      set.Frames.push_back(gfxwriter::Frame::Argb(w, h, std::vector<uint32_t>(w * h, 0xff204060)));
  }
  return gfxwriter::WriteGfx(set);
}

class GameScreenBuild : public test_support::StartFolderTest {
 protected:
  void SetUp() override {
    StartFolderTest::SetUp();
    ResetGraphicsVectors();
    SetPixelChannelMasks(0xf800, 0x7e0, 0x1f);
    ASSERT_TRUE(InitPixelFormat(0, 0, 0, 0).Ok());
    InstallDrawingRoutines16();
  }
  void TearDown() override {
    for (GameScreenRecord* copy : copies_) FreeTemplateCopy(&copy->Root.Window);
    FreeGameScreenImages();
    ResetGraphicsVectors();
    StartFolderTest::TearDown();
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    folder_.Write("gfx/panel/" + name, std::string(bytes.begin(), bytes.end()));
  }
  void WriteSet(bool withTech = true, uint32_t panelFrames = kFrames) {
    for (const char* n : {"0", "1", "2"}) {
      Write(std::string("panel") + n + ".gfx", TestImage(panelFrames));
      Write(std::string("diagram") + n + ".gfx", TestImage(66));
    }
    Write("window.gfx", TestImage(4));
    if (withTech) Write("tech.gfx", TestImage(8, true));
  }
  GameScreenRecord* Copy() {
    const GameScreenRecord& source = GameScreenTemplate();
    const Result<WindowRecord*> copy = CopyScreenTemplate(&source, sizeof(source));
    EXPECT_TRUE(copy.Ok());
    copies_.push_back(reinterpret_cast<GameScreenRecord*>(copy.value));
    return copies_.back();
  }
  static uint32_t FreeTotal() { return KernelVectors.MemoryVectors.FreeTotal().value; }

  std::vector<GameScreenRecord*> copies_;
};

struct Edges {
  int32_t l, t, r, b;
};
Edges EdgesOf(const WindowRecord& w) { return {w.LeftOffset, w.TopOffset, w.RightOffset, w.BottomOffset}; }
#define EXPECT_EDGES(window, L, T, R, B)                              \
  do {                                                                \
    const Edges e = EdgesOf(window);                                  \
    EXPECT_EQ(e.l, L);                                                \
    EXPECT_EQ(e.t, T);                                                \
    EXPECT_EQ(e.r, R);                                                \
    EXPECT_EQ(e.b, B);                                                \
  } while (0)

TEST(GameScreenTemplateTest, PanelSetByDisplaySize) {
  const struct {
    int32_t width, height;
    uint32_t set;
  } cases[] = {{640, 480, 0}, {800, 599, 0}, {799, 600, 0}, {800, 600, 1}, {1023, 768, 1},
               {1024, 767, 1}, {1024, 768, 2}, {1600, 1200, 2}};
  for (const auto& c : cases) EXPECT_EQ(ChoosePanelSet(c.width, c.height), c.set) << c.width << "x" << c.height;
}

TEST(GameScreenTemplateTest, HoldsTheWholeTreeAndTheClassCounts) {
  const GameScreenRecord& t = GameScreenTemplate();
  EXPECT_EQ(CountTemplateWindows(t), 452u);
  // The lists' buttons in place, posting their commands.
  EXPECT_EQ(t.BuildList[47].Game.Button.Message, GameScreenMessage(0x0b));
  EXPECT_EQ(t.SupplyList[41].Game.Button.Message, GameScreenMessage(0x0c));
  EXPECT_EQ(t.PlacementLast.Game.Button.Message, GameScreenMessage(0x01));
  EXPECT_EQ(t.ControlGroupButtons[7].Button.NormalFirstFrame, 0x2e + 4 * 7u);
  EXPECT_EQ(t.ControlGroupButtons[7].Button.PressedFirstFrame, 0x2f + 4 * 7u);
  EXPECT_EQ(t.EditorTools[2][4].Message, 0x111bu);
  EXPECT_EQ(t.EditorTools[2][4].PressedFirstFrame, 0x85u);
  EXPECT_EQ(t.MinimapWidget.MessageId, GameScreenMessage(0));
  EXPECT_EQ(t.TextLineEdit.Head.Capacity, 49u);
  // The top captions: the pause notice only while paused, the speed's text by the speed.
  EXPECT_EQ(t.LeftCaption.Window.Class, &OverlayCaption);
  EXPECT_NE(t.LeftCaption.Window.State & OVERLAY_SHOWN_PAUSED, 0u);
  EXPECT_EQ(t.RightCaption.Window.Class, &OverlayCaption);
  EXPECT_NE(t.RightCaption.Window.State & OVERLAY_SPEED_TEXT, 0u);
}

TEST_F(GameScreenBuild, LayoutFollowsTheFrameSizes) {
  WriteSet();
  GameScreenRecord* s = Copy();
  ASSERT_TRUE(BuildGameScreen(s, 640, 480).Ok());
  EXPECT_EQ(PanelSet, 0u);
  const int32_t W1 = Width(1), P = kW0 + W1 + kW2;
  EXPECT_EQ(reinterpret_cast<WindowRecord&>(s->MapViewStack).RightOffset, -P);
  EXPECT_EDGES(s->PanelFrames[1].Window, -W1, 0, 0, kH0);
  EXPECT_EDGES(s->PanelFrames[0].Window, -P, 0, -(W1 + kW2), kH0);
  // The middle column's bands from the top.
  const int32_t left = -(W1 + kW2), right = -W1;
  const int32_t y36 = Height(2) + Height(36), y3 = y36 + Height(3), y37 = y3 + Height(37), y4 = y37 + Height(4);
  EXPECT_EDGES(s->MinimapWidget.Window, left, Height(2), right, y36);
  EXPECT_EDGES(reinterpret_cast<WindowRecord&>(s->PanelUpperStack), left, y3, right, y37);
  EXPECT_EDGES(reinterpret_cast<WindowRecord&>(s->PanelLowerStack), left, y4, right, kH0 - Height(5));
  EXPECT_EDGES(s->PanelFrames[5].Window, left, kH0 - Height(5), right, kH0);
  EXPECT_EDGES(reinterpret_cast<WindowRecord&>(s->PanelMenuStack), -P, y36, 0, y3);
  // Control group 6: second row, second column, sized by its frame.
  const uint32_t f6 = 0x2e + 4 * 5;
  EXPECT_EDGES(s->ControlGroupButtons[5].Button.Window, -P + 36, y37 + 40, -P + 36 + Width(f6), y37 + 40 + Height(f6));
  // The own-units grid: cells of W2 / 3 = 33, a strip of 1 left at the right.
  EXPECT_EDGES(s->OwnUnitSlots[11].Box.Window, 66, 99, 99, 132);
  EXPECT_EDGES(s->OneUnitSlot.Box.Window, 2, 2, Width(34) + 2, Height(34) + 2);
  EXPECT_EQ(s->OneUnitText.WrapWidth, kW2 - 4);
  // Bars from the map view's corners; gauges of set 0.
  EXPECT_EDGES(s->ResourceBar.Window, -Width(6), 0, 0, Height(6));
  EXPECT_EDGES(s->ListBar.Window, -Width(7), -Height(7), 0, 0);
  EXPECT_EDGES(s->Gauges[1].Window, 36, 17, 94, 24);
  EXPECT_EDGES(s->ResourceCaption.Window, 4, 5, 31, 13);
  // List cells from the bottom right of the list frame: build button 25 in
  // column 5, row 1; build button 7 in column 3, row 2; supply button 29 in column 5, row 1.
  const int32_t W28 = Width(28), H31 = Height(31), W34 = Width(34), H34 = Height(34);
  auto cell = [&](const WindowRecord& w, int32_t c, int32_t r) {
    EXPECT_EDGES(w, -W28 - c * W34, -H31 - r * H34, -W28 - (c - 1) * W34, -H31 - (r - 1) * H34);
  };
  cell(s->BuildList[24].Game.Button.Window, 5, 1);
  cell(s->BuildList[6].Game.Button.Window, 3, 2);
  cell(s->BuildList[47].Game.Button.Window, 8, 6);
  cell(s->SupplyList[28].Game.Button.Window, 5, 1);
  cell(s->SupplyList[41].Game.Button.Window, 6, 7);
  cell(s->PlacementLast.Game.Button.Window, 4, 6);
  // Players page row 3 from the bottom of its frame.
  EXPECT_EDGES(reinterpret_cast<WindowRecord&>(s->PlayerRows[2].Stack), Width(19), -Height(23) - 3 * Height(32),
               -Width(20), -Height(23) - 2 * Height(32));
  EXPECT_EQ(s->PlayerRows[2].Name.Window.RightOffset, -(Width(33) + 4));
  // The research page by the tech tab size (30 x 24): 3.5 x 30 rounds down.
  EXPECT_EDGES(s->BuildingPage.Back.Box.Window, -(105 + 32), -(12 + 132), 105 + 32, 12 + 132);
  EXPECT_EQ(s->BuildingPage.Details.WrapWidth, 7 * 30 - W34 - 8);
  // Images by kind.
  EXPECT_EQ(s->PanelFrames[3].Images, GameScreenImages[PANEL_IMAGE]);
  EXPECT_EQ(s->Gauges[2].Images, GameScreenImages[DIAGRAM_IMAGE]);
  EXPECT_EQ(s->Gauges[2].FirstFrame, 44u);
  EXPECT_EQ(s->HelpDialog.Back.Box.Images, GameScreenImages[WINDOW_IMAGE]);
  EXPECT_EQ(s->HelpDialog.Back.Box.Frame, 3u);
}

TEST_F(GameScreenBuild, GaugeRectanglesOfTheLargerSetsAgree) {
  WriteSet();
  GameScreenRecord* one = Copy();
  ASSERT_TRUE(BuildGameScreen(one, 800, 600).Ok());
  EXPECT_EQ(PanelSet, 1u);
  GameScreenRecord* two = Copy();
  ASSERT_TRUE(BuildGameScreen(two, 1024, 768).Ok());
  EXPECT_EQ(PanelSet, 2u);
  for (uint32_t k = 0; k < 3; ++k) {
    const Edges a = EdgesOf(one->Gauges[k].Window), b = EdgesOf(two->Gauges[k].Window);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.t, b.t);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.b, b.b);
  }
  EXPECT_EDGES(two->Gauges[2].Window, 44, 37, 110, 44);
}

TEST_F(GameScreenBuild, BuildingTwiceKeepsOneCopyOfEachImage) {
  WriteSet();
  GameScreenRecord* first = Copy();
  GameScreenRecord* second = Copy();
  ASSERT_TRUE(BuildGameScreen(first, 640, 480).Ok());
  const uint32_t freeAfterFirst = FreeTotal();
  ASSERT_TRUE(BuildGameScreen(second, 640, 480).Ok());
  // A second set would take the panel image's 20 KB and more; the arena's
  // block headers may differ by a few bytes.
  EXPECT_LT(int64_t(freeAfterFirst) - int64_t(FreeTotal()), 256) << "images replaced, not added";
  EXPECT_EQ(second->PanelFrames[0].Images, GameScreenImages[PANEL_IMAGE]);
}

TEST_F(GameScreenBuild, AMissingTechImageFailsAfterTheOthersLoaded) {
  WriteSet(false);
  const Status built = BuildGameScreen(Copy(), 640, 480);
  EXPECT_TRUE(built.Failed());
  EXPECT_NE(GameScreenImages[PANEL_IMAGE], nullptr);
  EXPECT_NE(GameScreenImages[DIAGRAM_IMAGE], nullptr);
  EXPECT_NE(GameScreenImages[WINDOW_IMAGE], nullptr);
  EXPECT_EQ(GameScreenImages[TECH_IMAGE], nullptr);
}

TEST_F(GameScreenBuild, APanelWithoutAMeasuredFrameFailsAsADamagedImage) {
  WriteSet(true, 30);  // frames 30 and up are missing
  const Status built = BuildGameScreen(Copy(), 640, 480);
  ASSERT_TRUE(built.Failed());
  EXPECT_EQ(built.error, ERROR_GFX_INVALID);
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"gfx\\panel\\panel0.gfx");
  EXPECT_EQ(GameScreenImages[DIAGRAM_IMAGE], nullptr);  // stopped at once
}

TEST_F(GameScreenBuild, OpenedTheSidePanelHangsFromTheRightEdge) {
  WriteSet();
  GameScreenRecord* s = Copy();
  ASSERT_TRUE(BuildGameScreen(s, 640, 480).Ok());
  ScreenWidth = 640;
  ScreenHeight = 480;
  OpenScreen(&s->Root.Window, nullptr);
  const int32_t W1 = Width(1), P = kW0 + W1 + kW2;
  EXPECT_EQ(s->MinimapWidget.Window.Left, 640 - W1 - kW2);
  EXPECT_EQ(s->MinimapWidget.Window.Right, 640 - W1);
  EXPECT_EQ(ViewWindow(&s->MapView)->Right, 640 - P);
  EXPECT_EQ(s->ListBar.Window.Right, 640 - P);
  EXPECT_EQ(s->ListBar.Window.Bottom, 480);
  EXPECT_EQ(s->MessageLogBox.Window.Width, 416);
  EXPECT_EQ(s->MessageLogBox.Window.Height, 58);
  IgnoreFailure(CloseScreen(&s->Root.Window));
  ResetWindowState();
}

}  // namespace

namespace {

// While a network game loads: one line per participant, ready or not, in a
// box of half a text line per participant and the frame.
TEST_F(GameScreenBuild, TheLoadingBoxListsEveryParticipantReadyOrNot) {
  WriteSet();
  GameScreenRecord* s = Copy();
  ASSERT_TRUE(BuildGameScreen(s, 640, 480).Ok());
  ScreenWidth = 640;
  ScreenHeight = 480;
  OpenScreen(&s->Root.Window, nullptr);
  for (uint32_t i = 0; i < LOADING_LINE_COUNT; ++i) s->LoadingBox.Lines[i] = LoadingScreenLines[i];
  std::string source;
  for (uint32_t i = 0; i < 7; ++i)
    source += i == 5 ? "#<#!X#@0000 waits#>" : i == 6 ? "#<#!X#@0000 ready#>" : "#<#>";
  source += "#.";
  const Result<CompiledStringTable> table =
      CompileTextSource(reinterpret_cast<const uint8_t*>(source.data()), uint32_t(source.size()));
  ASSERT_TRUE(table.Ok());
  ASSERT_TRUE(LoadStringTableBlock(STRING_TABLE_NETWORK_ERRORS, table.value.block, table.value.size).Ok());
  GameScreen = s;
  GameFlags = GAME_NOT_STARTED | GAME_PAUSED;
  TickPaceCountdown.store(TICK_PACE_PERIOD);  // the release's step finds no step due
  const char16_t hugo[] = {u'H', u'u', char16_t(0x8005), u'g', u'o', 0};
  std::copy(std::begin(hugo), std::end(hugo), PlayerSetupTable[0].Name);
  PlayerSetupTable[0].ReadyCount = 1;
  std::copy_n(u"Anna", 5, PlayerSetupTable[1].Name);
  PlayerSetupTable[1].ReadyCount = 0;
  PlayerSetupCount.store(2);

  NetRoleFlags = 0;  // single player: nothing to list
  DrawLoadingScreenOfGame();
  EXPECT_EQ(s->LoadingBox.LineCount, 0u);
  NetRoleFlags = NET_ROLE_HOST;
  DrawLoadingScreenOfGame();
  EXPECT_EQ(s->LoadingBox.LineCount, 2u);
  EXPECT_EQ(std::u16string(LoadingScreenLines[0]), u"Hugo ready");
  EXPECT_EQ(std::u16string(LoadingScreenLines[1]), u"Anna waits");
  EXPECT_EQ(s->LoadingBox.Window.Height, 2 * 16 + 16);  // half a line each way from the centre, and the frame

  NetRoleFlags = 0;
  PlayerSetupCount.store(0);
  GameFlags = 0;
  GameScreen = nullptr;
  FreeStringTable(STRING_TABLE_NETWORK_ERRORS);
  IgnoreFailure(CloseScreen(&s->Root.Window));
  ResetWindowState();
}

}  // namespace
