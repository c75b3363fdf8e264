// Building the game screen from its template: the panel set by display size,
// the four images, the layout from the panel frames' sizes, the info texts
// and the click samples; and the level session's routines that open, show
// and close it.
#include "ui/ingame/game_screen.h"

#include <algorithm>
#include <cstring>

#include "graphics/graphics_vectors.h"
#include "graphics/images.h"
#include "platform/kernel_vectors.h"
#include "resources/string_tables.h"
#include "session/game_main.h"
#include "session/level_session.h"
#include "session/message_ticker.h"
#include "ui/frontend/camera_flight.h"
#include "ui/ingame/game_window_frame.h"
#include "ui/ingame/later_stubs.h"
#include "gui/frame_loop.h"
#include "session/game_command.h"
#include "ui/ingame/info_panel.h"
#include "ui/ingame/save_list.h"
#include "ui/ingame/panel_lists.h"
#include "ui/ingame/research_page.h"
#include "ui/ingame/results_screen.h"
#include "ui/ingame/side_panel_commands.h"
#include "world/minimap.h"
#include "world/terrain_graphics.h"
#include "world/units.h"
#include "platform/error_vectors.h"

// The slots own their images: LoadInto frees what it replaces and FreeGameScreenImages empties
// them all. Widgets hold plain pointers to these images.
GfxResource* GameScreenImages[GAME_SCREEN_IMAGES] = {};
// Indexed by frame number of the panel image. Frames that are not measured stay 0.
PanelMetricsRecord PanelMetrics{};
// Ranges from 0 to 2 and is also the digit in the panel and diagram file names.
uint32_t PanelSet = 0;
char16_t LoadingScreenLines[LOADING_LINE_COUNT][LOADING_LINE_UNITS] = {};
// The help texts hold pointers to these buffers, so new contents need no new binding.
char16_t InfoPanelTexts[INFO_TEXT_COUNT][INFO_TEXT_UNITS] = {};
char16_t GameClockText[CLOCK_TEXT_UNITS] = {};
char16_t ResourceBarText[CLOCK_TEXT_UNITS] = {};
char16_t PlayersPageText[INFO_TEXT_UNITS] = {};
// Null while no game screen exists, so routines that can be called at such a time test it first.
GameScreenRecord* GameScreen = nullptr;
// Outlives the screen record: closing stores the shown text id here and the next opening puts it
// into the new copy.
uint32_t StatusLineTextId = STATUS_LINE_FIRST_TEXT;

namespace {

WindowRecord& W(auto& record) { return reinterpret_cast<WindowRecord&>(record); }

// The palette of a paletted frame; failure for an ARGB or missing frame.
Result<const uint8_t*> ImagePalette(const GfxResource* gfx, uint32_t frame) {
  FrameView view;
  // The frame must be found before its view is read, and a frame without a palette counts as a
  // failure as well.
  if (gfx == nullptr || !LookupFrame(gfx, frame, view) || view.Palette == nullptr)
    return Status{true, ERROR_GFX_INVALID, nullptr};
  return view.Palette;
}

// The terrain set's colour of the water vertices.
uint32_t MinimapWaterColour() { return TerrainLight.UnlitColour; }

constexpr uint32_t HELP_TEXT_FIRST = 0x18002c, HELP_TEXT_LAST = 0x18004e;
constexpr uint32_t MINIMAP_PALETTE_FRAME = 36;
constexpr int32_t FRAME_0 = 0, FRAME_1 = 1, FRAME_2 = 2, FRAME_3 = 3, FRAME_4 = 4, FRAME_5 = 5;

// Widths and heights the layout reads.
constexpr uint32_t MEASURED_WIDTHS[] = {0, 1, 2, 6, 7, 19, 20, 27, 28, 32, 33, 34};
// A frame whose size is read through PanelMetrics must be in these lists; MeasurePanel zeroes the
// record first, so a frame left out would silently be laid out with size 0.
constexpr uint32_t MEASURED_HEIGHTS[] = {0, 2, 3, 4, 5, 6, 7, 18, 23, 26, 31, 32, 34, 36, 37};

struct GaugeRect {
  int32_t Left, Top, Right, Bottom;
};
// The first three rectangles are the gauges and the fourth is the resource caption, whose bottom
// edge also positions the tabs below it.
constexpr GaugeRect GAUGES_SMALL[4] = {{36, 6, 94, 13}, {36, 17, 94, 24}, {36, 28, 94, 35}, {4, 5, 31, 13}};
constexpr GaugeRect GAUGES_LARGE[4] = {{44, 9, 110, 16}, {44, 23, 110, 30}, {44, 37, 110, 44}, {4, 7, 39, 15}};
constexpr uint32_t GAUGE_FIRST_FRAMES[3] = {0, 22, 44};

void SetEdges(WindowRecord& w, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  w.LeftOffset = left;
  w.TopOffset = top;
  w.RightOffset = right;
  w.BottomOffset = bottom;
}
void SetEdges(WindowRecord& w, const GaugeRect& r) { SetEdges(w, r.Left, r.Top, r.Right, r.Bottom); }

// The image into its slot; the one there before is freed.
Status LoadInto(uint32_t slot, const char16_t* name) {
  const Result<GfxResource*> loaded = GraphicsVectors.LoadGfxFile(name);
  // The new image is loaded before the old one is freed, so a failed load leaves the slot with a
  // usable image.
  if (loaded.Failed()) return loaded;
  if (GameScreenImages[slot] != nullptr) GraphicsVectors.FreeGfxFile(GameScreenImages[slot]);
  GameScreenImages[slot] = loaded.value;
  return Success();
}

// A frame the layout needs: missing, it fails the build as a damaged image.
Result<ImageSize> FrameSize(uint32_t slot, uint32_t frame, const char16_t* name) {
  const Result<ImageSize> size = GraphicsVectors.GetImageSize(GameScreenImages[slot], frame);
  if (size.Ok()) return size;
  uint32_t n = 0;
  // The file name becomes the error's first parameter, cut if necessary so that the terminator
  // still fits.
  for (; name[n] != 0 && n + 1 < ERROR_PARAMETER_UNITS; ++n) ErrorParameterTexts[0][n] = name[n];
  ErrorParameterTexts[0][n] = 0;
  return Status{true, ERROR_GFX_INVALID, nullptr};
}

Status MeasurePanel(const char16_t* name) {
  // Cleared first, so no size from another panel set remains. This also clears the tech frame's
  // size, which BuildGameScreen fills in later.
  PanelMetrics = {};
  for (uint32_t f : MEASURED_WIDTHS) {
    const Result<ImageSize> size = FrameSize(PANEL_IMAGE, f, name);
    if (size.Failed()) return size;
    PanelMetrics.W[f] = size.value.Width;
  }
  for (uint32_t f : MEASURED_HEIGHTS) {
    const Result<ImageSize> size = FrameSize(PANEL_IMAGE, f, name);
    if (size.Failed()) return size;
    PanelMetrics.H[f] = size.value.Height;
  }
  return Success();
}

// A window whose extent is its frame of the panel image, its top-left corner
// at (x, y) from the right edge and the top.
Status PlaceByFrame(WindowRecord& w, uint32_t frame, int32_t x, int32_t y, const char16_t* name) {
  const Result<ImageSize> size = FrameSize(PANEL_IMAGE, frame, name);
  if (size.Failed()) return size;
  SetEdges(w, x, y, x + size.value.Width, y + size.value.Height);
  return Success();
}

void SetPanelImage(ImageBoxRecord& box) { box.Images = GameScreenImages[PANEL_IMAGE]; }
void SetPanelImage(AnimButtonRecord& button) { button.Images = GameScreenImages[PANEL_IMAGE]; }

// Columns 1 to 4 of the button rows and rows 1 and 2, from the left edge of the panel.
constexpr int32_t BUTTON_COLUMNS[4] = {5, 36, 66, 97};
// Pixel offsets inside frame 4, added to the panel's left edge and to y37. The same values serve
// all three panel sets.
constexpr int32_t BUTTON_ROWS[2] = {17, 40};
struct ToolPlace {
  uint32_t Column, Row;
};
// By editor tool page (1 to 5, 7) the column and row of each button.
constexpr ToolPlace TOOL_PLACES[EDITOR_TOOL_PAGES][EDITOR_TOOLS_PER_PAGE] = {
    {{0, 0}, {1, 0}, {2, 0}, {3, 1}}, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 1}},
    {{0, 0}, {1, 0}, {2, 0}},         {{0, 0}, {1, 0}, {2, 0}},         {{0, 0}, {1, 0}},
};

Status LayOutSidePanel(GameScreenRecord* s, const char16_t* name) {
  const PanelMetricsRecord& m = PanelMetrics;
  // P is the width of the whole panel: left column, right column and middle column. Offsets of -P
  // therefore mark its left edge, where the map view ends.
  const int32_t P = m.W[0] + m.W[1] + m.W[2];
  const int32_t H0 = m.H[0];
  SetEdges(W(s->MapViewStack), 0, 0, -P, 0);

  // The columns and the bands of the middle column.
  SetEdges(s->PanelFrames[FRAME_1].Window, -m.W[1], 0, 0, H0);
  SetEdges(s->PanelFrames[FRAME_0].Window, -P, 0, -(m.W[1] + m.W[2]), H0);
  const int32_t left = -(m.W[1] + m.W[2]), right = -m.W[1];
  // Each value is the bottom of one band and the top of the next, going down through frames 2, 36,
  // 3, 37 and 4. The lower stack takes what is left above frame 5.
  const int32_t y2 = m.H[2], y36 = y2 + m.H[36], y3 = y36 + m.H[3], y37 = y3 + m.H[37], y4 = y37 + m.H[4];
  SetEdges(s->PanelFrames[FRAME_2].Window, left, 0, right, y2);
  SetEdges(s->MinimapWidget.Window, left, y2, right, y36);
  SetEdges(s->PanelFrames[FRAME_3].Window, left, y36, right, y3);
  SetEdges(W(s->PanelUpperStack), left, y3, right, y37);
  SetEdges(s->PanelFrames[FRAME_4].Window, left, y37, right, y4);
  SetEdges(W(s->PanelLowerStack), left, y4, right, H0 - m.H[5]);
  SetEdges(s->PanelFrames[FRAME_5].Window, left, H0 - m.H[5], right, H0);

  // The menu band: the two buttons from the left of the middle column, the clock at its right.
  SetEdges(W(s->PanelMenuStack), -P, y36, 0, y3);
  const int32_t band = m.H[3];
  // Positions in the menu band count from the panel's left edge, so W[0] + 4 lies 4 pixels inside
  // the middle column. The top of 0 is provisional until the loop below centres the button.
  if (const Status placed = PlaceByFrame(s->OptionsButton.Window, 0xb, m.W[0] + 4, 0, name); placed.Failed())
    return placed;
  const int32_t helpX = s->OptionsButton.Window.RightOffset + 2;
  if (const Status placed = PlaceByFrame(s->HelpButton.Window, 8, helpX, 0, name); placed.Failed()) return placed;
  // The clock at the band's right end, as large as its frame, so that its caption centres on the picture.
  const Result<ImageSize> clock = FrameSize(PANEL_IMAGE, 9, name);
  if (clock.Failed()) return clock;
  // The clock ends 2 pixels before the right column.
  const int32_t clockRight = P - m.W[1] - 2;
  SetEdges(s->ClockBox.Window, clockRight - clock.value.Width, (band - clock.value.Height) / 2, clockRight,
           (band - clock.value.Height) / 2 + clock.value.Height);
  for (WindowRecord* w : {&s->OptionsButton.Window, &s->HelpButton.Window}) {
    // The buttons were placed at top 0, so the bottom offset is still the height. In a band of 30,
    // a button 20 high moves to 5 and 25.
    const int32_t h = w->BottomOffset;
    w->TopOffset = (band - h) / 2;
    w->BottomOffset = w->TopOffset + h;
  }

  // The button rows of frame 4, in a stack over the whole panel.
  SetEdges(W(s->PanelButtonStack), -P, 0, 0, H0);
  for (uint32_t k = 0; k < CONTROL_GROUP_BUTTONS; ++k) {
    // Each button owns four frames, and k runs along the rows: button 5 takes frame 0x2e + 20 =
    // 0x42, the second column (36) and the second row (40).
    const Status placed = PlaceByFrame(s->ControlGroupButtons[k].Button.Window, 0x2e + 4 * k,
                                       -P + BUTTON_COLUMNS[k % 4], y37 + BUTTON_ROWS[k / 4], name);
    if (placed.Failed()) return placed;
  }
  for (uint32_t p = 0; p < EDITOR_TOOL_PAGES; ++p)
    for (uint32_t k = 0; k < EDITOR_TOOLS_PER_PAGE; ++k) {
      AnimButtonRecord& b = s->EditorTools[p][k];
      // Pages with fewer tools leave slots without a class. Their entries in TOOL_PLACES are
      // missing or zero, so they must be skipped before the lookup.
      if (b.Window.Class == nullptr) continue;
      const ToolPlace at = TOOL_PLACES[p][k];
      const Status placed = PlaceByFrame(b.Window, b.NormalFirstFrame, -P + BUTTON_COLUMNS[at.Column],
                                         y37 + BUTTON_ROWS[at.Row], name);
      if (placed.Failed()) return placed;
    }

  // The info pages of the lower stack.
  const int32_t W34 = m.W[34], H34 = m.H[34];
  SetEdges(s->OneUnitSlot.Box.Window, 2, 2, W34 + 2, H34 + 2);
  SetEdges(s->HeldItemBox.Window, 2, 2, W34 + 2, H34 + 2);
  for (TextBoxRecord* text : {&s->OneUnitText, &s->HeldItemText}) {
    // The text fills the page below the picture, with 2 pixels to the far edges, which the full
    // right and bottom anchors make relative to the parent.
    SetEdges(text->Window, 2, H34 + 4, -2, -2);
    text->Window.RightAnchor = text->Window.BottomAnchor = ANCHOR_FULL;
    text->Window.State |= TEXT_BOX_KEEP_WRAP_WIDTH;
    // The wrap width is fixed at the middle column less the 2 pixel margin on both sides.
    text->WrapWidth = m.W[2] - 4;
  }
  s->LowerEditorText.Window.State |= TEXT_BOX_KEEP_WRAP_WIDTH;
  s->LowerEditorText.WrapWidth = m.W[2] - 4;
  const Result<ImageSize> research = FrameSize(PANEL_IMAGE, 0xa7, name);
  if (research.Failed()) return research;
  // Negative offsets place the button against the right edge with a margin of 2.
  SetEdges(s->ResearchButton.Window, -research.value.Width - 2, 2, -2, research.value.Height + 2);
  const int32_t cell = m.W[2] / 3;
  for (uint32_t k = 0; k < OWN_UNIT_SLOTS; ++k) {
    // Three square cells per row: slot 4 lies in column 1, row 1, both counted from 0. The
    // division for the cell size may leave up to 2 pixels unused at the right.
    const int32_t c = int32_t(k % 3), r = int32_t(k / 3);
    SetEdges(s->OwnUnitSlots[k].Box.Window, c * cell, r * cell, (c + 1) * cell, (r + 1) * cell);
  }
  return Success();
}

Status LayOutBars(GameScreenRecord* s, const char16_t* name) {
  const PanelMetricsRecord& m = PanelMetrics;
  // The resource bar in the top right corner of the map view, the list bar in the bottom right.
  SetEdges(s->ResourceBar.Window, -m.W[6], 0, 0, m.H[6]);
  // The editor's bars take the same rectangles as the game's resource and list bars.
  SetEdges(s->EditorBarTop.Window, -m.W[6], 0, 0, m.H[6]);
  SetEdges(s->ListBar.Window, -m.W[7], -m.H[7], 0, 0);
  SetEdges(s->EditorBarBottom.Window, -m.W[7], -m.H[7], 0, 0);
  // Sets 1 and 2 share the large rectangles; only set 0 uses the small ones.
  const GaugeRect* rects = PanelSet == 0 ? GAUGES_SMALL : GAUGES_LARGE;
  for (uint32_t k = 0; k < 3; ++k) SetEdges(s->Gauges[k].Window, rects[k]);
  SetEdges(s->ResourceCaption.Window, rects[3]);

  // The two resource tabs below the caption; their pop-ups open under the bar.
  int32_t x = 4;
  for (uint32_t k = 0; k < 2; ++k) {
    DragItemRecord& tab = s->ResourceTabs[k];
    // In the small set this gives 13 + 2 = 15.
    const int32_t y = rects[3].Bottom + 2;
    if (const Status placed = PlaceByFrame(tab.Window, tab.PickedFrame, x, y, name); placed.Failed()) return placed;
    x = tab.Window.RightOffset + 2;
    // The pop-up's offsets are relative to its tab. Subtracting the tab's left edge lines both
    // pop-ups up with the bar's left side, and H[6] - y is the distance down to the bar's bottom.
    // Four cells of frame 34 set the height.
    SetEdges(s->ResourceTabFrames[k].Window, -tab.Window.LeftOffset, m.H[6] - y, m.W[6] - tab.Window.LeftOffset,
             m.H[6] - y + 4 * m.H[34]);
  }
  const Result<ImageSize> plane = FrameSize(PANEL_IMAGE, 0xa, name);
  if (plane.Failed()) return plane;
  // After the loop x stands 2 pixels right of the second tab, where this button follows.
  SetEdges(s->MinimapPlaneButton.Window, x, rects[3].Bottom + 2, x + plane.value.Width,
           rects[3].Bottom + 2 + plane.value.Height);

  // The four list tabs side by side in the list bar; each list frame opens
  // above the bar at its right edge, as large as its widest list.
  const int32_t listWidth = m.W[27] + 8 * m.W[34] + m.W[28];
  // Room for eight columns and seven rows of cells between the border frames. The cell numbering
  // further down must stay within this grid.
  const int32_t listHeight = m.H[26] + 7 * m.H[34] + m.H[31];
  // The players list is as wide as its row frame or four cells, whichever is larger, plus its two
  // borders.
  const int32_t playersWidth = m.W[19] + std::max(m.W[32], 4 * m.W[34]) + m.W[20];
  const int32_t playersHeight = m.H[18] + int32_t(PLAYERS_PAGE_ROWS) * m.H[32] + m.H[23];
  x = 4;
  for (uint32_t k = 0; k < 4; ++k) {
    ListButtonPage& page = s->ListTabs[k];
    const Result<ImageSize> size = FrameSize(PANEL_IMAGE, page.Tab.PickedFrame, name);
    if (size.Failed()) return size;
    // Centres the tab vertically in the bar; the frame's offsets then have to take out both x and
    // y.
    const int32_t y = (m.H[7] - size.value.Height) / 2;
    SetEdges(page.Tab.Window, x, y, x + size.value.Width, y + size.value.Height);
    // Relative to the tab: the frame's right edge at the bar's right, its bottom at the bar's top.
    const int32_t w = k == 0 ? playersWidth : listWidth, h = k == 0 ? playersHeight : listHeight;
    const int32_t barRight = m.W[7] - x, barTop = -y;
    SetEdges(page.Frame.Window, barRight - w, barTop - h, barRight, barTop);
    x += size.value.Width + 2;
  }

  // Players page rows from the bottom of their frame.
  for (uint32_t i = 1; i <= PLAYERS_PAGE_ROWS; ++i) {
    PlayersPageRow& row = s->PlayerRows[i - 1];
    WindowRecord& stack = W(row.Stack);
    stack.RightAnchor = stack.TopAnchor = stack.BottomAnchor = ANCHOR_FULL;
    // Row 1 is the lowest: it rests on the bottom border frame, and row i begins i row heights
    // above that border. The full anchors turn the negative offsets into distances from the far
    // edges.
    SetEdges(stack, m.W[19], -m.H[23] - int32_t(i) * m.H[32], -m.W[20], -m.H[23] - int32_t(i - 1) * m.H[32]);
    // A row holds three text lines, and the text stops 4 pixels before the diplomacy button at its
    // right.
    const int32_t line = m.H[32] / 3, end = -(m.W[33] + 4);
    CaptionLabelRecord* lines[4] = {&row.Name, &row.State, &row.Third, &row.Fourth};
    // Name and state share the first line; the other two labels have a line each.
    constexpr int32_t LINE_OF[4] = {0, 0, 1, 2};
    for (uint32_t k = 0; k < 4; ++k) {
      lines[k]->Window.RightAnchor = ANCHOR_FULL;
      SetEdges(lines[k]->Window, 0, LINE_OF[k] * line, end, (LINE_OF[k] + 1) * line);
    }
    WindowRecord& button = row.Diplomacy.Button.Window;
    button.LeftAnchor = button.RightAnchor = ANCHOR_FULL;
    button.BottomAnchor = ANCHOR_FULL;
    SetEdges(button, -m.W[33], 0, 0, 0);
  }

  // List cells counted from 1 at the bottom right of the list frame.
  auto cell = [&](WindowRecord& w, int32_t c, int32_t r) {
    w.LeftAnchor = w.TopAnchor = w.RightAnchor = w.BottomAnchor = ANCHOR_FULL;
    // Cell (1, 1) touches the right and bottom borders, and higher numbers go left and up.
    SetEdges(w, -m.W[28] - c * m.W[34], -m.H[31] - r * m.H[34], -m.W[28] - (c - 1) * m.W[34],
             -m.H[31] - (r - 1) * m.H[34]);
  };
  for (int32_t k = 0; k < int32_t(BUILD_LIST_BUTTONS); ++k) {
    WindowRecord& w = s->BuildList[k].Game.Button.Window;
    // The first 24 buttons fill a block of 4 columns by 6 rows row by row; later ones go up column
    // by column from column 5. Button 5 lands in cell (2, 2) and button 25 in cell (5, 2).
    if (k < 24)
      cell(w, k % 4 + 1, k / 4 + 1);
    else
      cell(w, 5 + (k - 24) / 6, (k - 24) % 6 + 1);
  }
  for (int32_t k = 0; k < int32_t(SUPPLY_LIST_BUTTONS); ++k) {
    WindowRecord& w = s->SupplyList[k].Game.Button.Window;
    // The same scheme with a block of 7 rows: button 27 ends it in cell (4, 7), and button 35
    // starts column 6 at row 1.
    if (k < 28)
      cell(w, k % 4 + 1, k / 4 + 1);
    else
      cell(w, 5 + (k - 28) / 7, (k - 28) % 7 + 1);
  }
  for (int32_t k = 0; k < int32_t(PLACEMENT_LIST_BUTTONS); ++k) {
    // The last button is a record of its own outside the array, so the array is indexed only up to
    // the one before it, while the cells continue without a gap.
    WindowRecord& w = k + 1 < int32_t(PLACEMENT_LIST_BUTTONS) ? s->PlacementList[k].Button.Window
                                                              : s->PlacementLast.Game.Button.Window;
    cell(w, k % 4 + 1, k / 4 + 1);
  }
  return Success();
}

void LayOutBuildingPage(GameScreenRecord* s) {
  // The tech frame's size has to be in PanelMetrics already, so this runs after the tech image has
  // been measured.
  const int32_t TW0 = PanelMetrics.TechWidth, TH0 = PanelMetrics.TechHeight, W34 = PanelMetrics.W[34];
  BuildingPageRecord& b = s->BuildingPage;
  // The page is laid out symmetrically around its anchor point, 7 tech frames plus 64 wide and one
  // tech frame plus 264 high, apart from rounding.
  const int32_t halfWidth = 7 * TW0 / 2 + 32, halfHeight = TH0 / 2 + 132;
  SetEdges(b.Back.Box.Window, -halfWidth, -halfHeight, halfWidth, halfHeight);
  for (ResearchTabRecord& tab : b.Tabs) SetEdges(tab.Box.Window, 0, -(TH0 + 44), 0, -44);
  SetEdges(b.Icon.Window, 16, 36, 16 + W34 + 20, 36 + PanelMetrics.H[34] + 20);
  // The view starts right of the icon and stops 8 pixels above the tabs, whose top is TH0 + 44
  // from the bottom.
  SetEdges(b.DetailsView.Window, W34 + 36, 36, -16, -(TH0 + 52));
  b.Details.Window.State |= TEXT_BOX_KEEP_WRAP_WIDTH;
  // The view is 7 * TW0 - W34 + 12 wide, so the text wraps 20 pixels earlier than the view ends.
  b.Details.WrapWidth = 7 * TW0 - W34 - 8;
}

// Every panel-image widget of the side panel, the bars and the lists.
void BindPanelImage(GameScreenRecord* s) {
  // The widgets get the bare pointer, so this must run after the panel image has been loaded, and
  // again whenever the slot's image is replaced.
  for (ImageBoxRecord& box : s->PanelFrames) SetPanelImage(box);
  for (ImageBoxRecord* box : {&s->ClockBox, &s->InfoBox, &s->HeldItemBox, &s->LowerEditorGridBox,
                              &s->LowerEditorTextBox, &s->ResourceBar, &s->EditorBarTop, &s->ListBar,
                              &s->EditorBarBottom, &s->OneUnitSlot.Box})
    SetPanelImage(*box);
  for (ImageBoxRecord& box : s->UpperEditorBoxes) SetPanelImage(box);
  for (ImageBoxRecord& box : s->LowerEditorBoxes) SetPanelImage(box);
  for (UnitSlotRecord& slot : s->OwnUnitSlots) SetPanelImage(slot.Box);
  s->VideoWindow.Images = GameScreenImages[PANEL_IMAGE];
  for (AnimButtonRecord* b : {&s->OptionsButton, &s->HelpButton, &s->ResearchButton, &s->MinimapPlaneButton})
    SetPanelImage(*b);
  for (GameAnimButtonRecord& b : s->ControlGroupButtons) SetPanelImage(b.Button);
  for (auto& page : s->EditorTools)
    for (AnimButtonRecord& b : page) SetPanelImage(b);
  for (AnimButtonRecord& b : s->EditorBarTopButtons) SetPanelImage(b);
  for (AnimButtonRecord& b : s->EditorBarBottomButtons) SetPanelImage(b);
  for (DragItemRecord& tab : s->ResourceTabs) tab.Images = GameScreenImages[PANEL_IMAGE];
  for (SpriteFrameRecord& frame : s->ResourceTabFrames) frame.Images = GameScreenImages[PANEL_IMAGE];
  for (ListButtonPage& page : s->ListTabs) {
    page.Tab.Images = GameScreenImages[PANEL_IMAGE];
    page.Frame.Images = GameScreenImages[PANEL_IMAGE];
  }
  for (PlayersPageRow& row : s->PlayerRows) SetPanelImage(row.Diplomacy.Button);
  for (CommandButtonRecord& b : s->BuildList) SetPanelImage(b.Game.Button);
  for (CommandButtonRecord& b : s->SupplyList) SetPanelImage(b.Game.Button);
  for (GameAnimButtonRecord& b : s->PlacementList) SetPanelImage(b.Button);
  SetPanelImage(s->PlacementLast.Game.Button);
}

// The help texts show the info buffers as their parameters 0 to 9.
void BindInfoTexts() {
  for (uint32_t id = HELP_TEXT_FIRST; id <= HELP_TEXT_LAST; ++id) {
    const Result<char16_t*> text = GetString(StringId(id));
    // Ids without a text are passed over, so gaps in the range do no harm.
    if (text.Failed() || text.value == nullptr) continue;
    // What is bound is the buffer's address and not its present contents. This works because the
    // buffers are static.
    for (uint32_t p = 0; p < INFO_TEXT_COUNT; ++p) SetTextParameter(p, InfoPanelTexts[p], text.value);
  }
}

void BindDialogImages(GameScreenRecord* s) {
  // The results page's background follows its view: frames 4 (table) and 5 (chart).
  GfxResource* image = GameScreenImages[WINDOW_IMAGE];
  for (DialogBackground* d : {&s->MessageDialog.Back, &s->BuildingPage.Back, &s->OptionsDialog.Back,
                              &s->QuitDialog.Back, &s->SaveDialog.Back, &s->DisplayDialog.Back,
                              &s->SoundDialog.Back, &s->HelpDialog.Back})
    d->Box.Images = image;
  s->ResultsContent.Images = image;
  s->ResultsContent.Frame = RESULTS_BACKGROUND_FRAME;
}

// The click samples by kind of control.
void SetClickSamples(GameScreenRecord* s) {
  // The index goes by kind of control: 0 for tabs and bar buttons, 1 for options and help, 2 for
  // command buttons, 3 for push buttons, 4 for check boxes, 5 for sliders, 6 for edit fields and
  // lists.
  SampleHandle* const* samples = ButtonSamples;
  // Button, drag item and label controls have separate state flags for the sample, so the helper
  // must match the record's type.
  auto anim = [](AnimButtonRecord& b, SampleHandle* sample) {
    b.ClickSample = sample;
    b.Window.State |= ANIM_CLICK_SAMPLE;
  };
  auto drag = [](DragItemRecord& d, SampleHandle* sample) {
    d.ClickSample = sample;
    d.Window.State |= DRAG_CLICK_SAMPLE;
  };
  for (DragItemRecord& tab : s->ResourceTabs) drag(tab, samples[0]);
  anim(s->MinimapPlaneButton, samples[0]);
  for (ListButtonPage& page : s->ListTabs) drag(page.Tab, samples[0]);
  for (AnimButtonRecord& b : s->EditorBarTopButtons) anim(b, samples[0]);
  for (AnimButtonRecord& b : s->EditorBarBottomButtons) anim(b, samples[0]);
  anim(s->OptionsButton, samples[1]);
  anim(s->HelpButton, samples[1]);
  for (GameAnimButtonRecord& b : s->ControlGroupButtons) anim(b.Button, samples[2]);
  for (auto& page : s->EditorTools)
    for (AnimButtonRecord& b : page)
      if (b.Window.Class != nullptr) anim(b, samples[2]);
  for (PlayersPageRow& row : s->PlayerRows) anim(row.Diplomacy.Button, samples[2]);
  for (CommandButtonRecord& b : s->BuildList) anim(b.Game.Button, samples[2]);
  for (CommandButtonRecord& b : s->SupplyList) anim(b.Game.Button, samples[2]);
  for (GameAnimButtonRecord& b : s->PlacementList) anim(b.Button, samples[2]);
  anim(s->PlacementLast.Game.Button, samples[2]);
  anim(s->ResearchButton, samples[2]);

  auto push = [](PushButtonRecord& b, SampleHandle* sample) {
    b.ClickSample = sample;
    b.Window.State |= LABEL_CLICK_SAMPLE;
  };
  auto check = [](CheckBoxRecord& b, SampleHandle* sample) {
    b.ClickSample = sample;
    b.Window.State |= LABEL_CLICK_SAMPLE;
  };
  MessageDialogRecord& m = s->MessageDialog;
  for (PushButtonRecord* b : {&m.Close, &m.SendAndClose, &m.Send}) push(*b, samples[3]);
  for (CheckBoxRecord* b : {&m.BySlot, &m.ByName, &m.All}) check(*b, samples[4]);
  for (TextParamCheckBoxRecord& b : m.Recipients) check(b.Box, samples[4]);
  // Edit fields, lists and sliders get the handle alone, without a state flag.
  m.Field.Head.ClickSample = samples[6];
  BuildingPageRecord& bp = s->BuildingPage;
  for (ResearchTabRecord& tab : bp.Tabs) check(tab.Box, samples[4]);
  push(bp.Start, samples[3]);
  push(bp.Stop, samples[3]);
  OptionsDialogRecord& o = s->OptionsDialog;
  for (PushButtonRecord* b : {&o.Save, &o.Quit, &o.Display, &o.Sound, &o.Close}) push(*b, samples[3]);
  for (CheckBoxRecord* b : {&o.HidePanel, &o.MinimapScale, &o.MinimapRotation, &o.YawZooms, &o.YawPitches,
                            &o.SwappedButtons})
    check(*b, samples[4]);
  o.ScrollSpeed.ClickSample = samples[5];
  QuitDialogRecord& q = s->QuitDialog;
  for (PushButtonRecord* b : {&q.Leave, &q.GiveUp, &q.EndAll, &q.Back2}) push(*b, samples[3]);
  SaveDialogRecord& v = s->SaveDialog;
  for (PushButtonRecord* b : {&v.Save, &v.Delete, &v.Back2}) push(*b, samples[3]);
  v.List.Head.ClickSample = samples[6];
  v.Name.Head.ClickSample = samples[6];
  DisplayDialogRecord& d = s->DisplayDialog;
  check(d.Shadows, samples[4]);
  for (NumberCheckBoxRecord& b : d.Sizes) check(b.Box, samples[4]);
  for (CheckBoxRecord& b : d.Detail) check(b, samples[4]);
  d.Lod.ClickSample = samples[5];
  push(d.Back2, samples[3]);
  SoundDialogRecord& n = s->SoundDialog;
  for (CheckBoxRecord* b : {&n.Music, &n.Effects, &n.Swap}) check(*b, samples[4]);
  for (SliderRecord* b : {&n.Effect, &n.Movie, &n.MusicVolume, &n.Video}) b->ClickSample = samples[5];
  push(n.Back2, samples[3]);
  HelpDialogRecord& h = s->HelpDialog;
  push(h.Close, samples[3]);
  for (CheckBoxRecord& b : h.Tabs) check(b, samples[4]);
  push(s->ResultsDone, samples[3]);
  push(s->ResultsContinue, samples[3]);
  // These check boxes take the push button sample. The cast requires that both record types keep
  // ClickSample at the same place.
  for (CheckBoxRecord& b : s->ResultsTabs) push(reinterpret_cast<PushButtonRecord&>(b), samples[3]);
  for (CheckBoxRecord& b : s->ResultsViews) push(reinterpret_cast<PushButtonRecord&>(b), samples[3]);
  s->TextLineEdit.Head.ClickSample = samples[6];
}

void PanelName(char16_t* name, const char16_t* stem) {
  // "gfx\panel\" + stem + digit + ".gfx"
  const char16_t* prefix = u"gfx\\panel\\";
  // The length is not checked: the longest name used, with the stem "diagram", takes 23 units with
  // its terminator and fits the callers' 32. In set 1 the stem "panel" gives gfx\panel\panel1.gfx.
  uint32_t n = 0;
  for (const char16_t* p = prefix; *p; ++p) name[n++] = *p;
  for (const char16_t* p = stem; *p; ++p) name[n++] = *p;
  name[n++] = char16_t(u'0' + PanelSet);
  for (const char16_t* p = u".gfx"; *p; ++p) name[n++] = *p;
  name[n] = 0;
}

}  // namespace

uint32_t ChoosePanelSet(int32_t width, int32_t height) {
  // Both sides must reach a size for its set: 1024 x 768 gives 2, but 1280 x 720 gives 1 because
  // of its height.
  if (width < 800 || height < 600) return 0;
  if (width < 1024 || height < 768) return 1;
  return 2;
}

void FreeGameScreenImages() {
  for (GfxResource*& image : GameScreenImages) {
    if (image != nullptr) GraphicsVectors.FreeGfxFile(image);
    // The emptied slot lets a second call, or a later LoadInto, pass without freeing the image
    // twice.
    image = nullptr;
  }
}

Status BuildGameScreen(GameScreenRecord* s, int32_t screenWidth, int32_t screenHeight) {
  // The set comes first, because the file names and the gauge rectangles depend on it.
  PanelSet = ChoosePanelSet(screenWidth, screenHeight);
  char16_t panelName[32], diagramName[32];
  PanelName(panelName, u"panel");
  PanelName(diagramName, u"diagram");

  // Loading, measuring and layout build on each other in this order. A failure returns at once
  // with the images loaded so far still in their slots, where the next load or
  // FreeGameScreenImages releases them.
  if (const Status loaded = LoadInto(PANEL_IMAGE, panelName); loaded.Failed()) return loaded;
  if (const Status measured = MeasurePanel(panelName); measured.Failed()) return measured;
  if (const Status laid = LayOutSidePanel(s, panelName); laid.Failed()) return laid;
  if (const Status laid = LayOutBars(s, panelName); laid.Failed()) return laid;
  BindPanelImage(s);
  BindInfoTexts();

  if (const Status loaded = LoadInto(DIAGRAM_IMAGE, diagramName); loaded.Failed()) return loaded;
  for (uint32_t k = 0; k < 3; ++k) {
    s->Gauges[k].Images = GameScreenImages[DIAGRAM_IMAGE];
    s->Gauges[k].FirstFrame = GAUGE_FIRST_FRAMES[k];
  }
  if (const Status loaded = LoadInto(WINDOW_IMAGE, u"gfx\\panel\\window.gfx"); loaded.Failed()) return loaded;
  BindDialogImages(s);
  if (const Status loaded = LoadInto(TECH_IMAGE, u"gfx\\panel\\tech.gfx"); loaded.Failed()) return loaded;
  for (ImageBoxRecord& icon : s->BuildingPage.TabIcons) icon.Images = GameScreenImages[TECH_IMAGE];
  const Result<ImageSize> tech = FrameSize(TECH_IMAGE, 0, u"gfx\\panel\\tech.gfx");
  if (tech.Failed()) return tech;
  // Stored after MeasurePanel, which would have cleared these two values, and before the building
  // page that is sized from them.
  PanelMetrics.TechWidth = tech.value.Width;
  PanelMetrics.TechHeight = tech.value.Height;
  LayOutBuildingPage(s);
  SetClickSamples(s);
  return Success();
}

namespace {

WindowRecord* OpenRoot() { return GameScreen != nullptr ? &GameScreen->Root.Window : nullptr; }

bool IsGameScreenOpen() {
  // The whole stack is searched, since another screen may lie on top of the game screen. Without a
  // game screen OpenRoot is null and matches no entry.
  for (WindowRecord* screen = TopScreen; screen != nullptr; screen = ScreenBelow(screen))
    if (screen == OpenRoot()) return true;
  return false;
}

void CloseGameScreen() {
  FreeSaveList();
  FreeMinimap();
  // The sources point at a widget of the screen and at a palette inside the panel image, so they
  // are cleared before either is freed.
  MinimapSources = {};
  if (GameScreen != nullptr) {
    StatusLineTextId = GameScreen->StatusLine.TextId;  // the next level shows the same overlay page
    if (IsGameScreenOpen()) IgnoreFailure(CloseScreen(&GameScreen->Root.Window));
    // Queued messages may still point into the record, so they are dropped before its memory goes.
    DropGuiMessagesInto(GameScreen, sizeof(GameScreenRecord));
    FreeTemplateCopy(&GameScreen->Root.Window);
    GameScreen = nullptr;
  }
  RefreshMessageLogRoutine = nullptr;
  // The images go last, after the widgets that point at them.
  FreeGameScreenImages();
}

void RefreshMessageLog() {
  if (GameScreen == nullptr) return;
  FrameBoxRecord& log = GameScreen->MessageLogBox;
  const RecentTickerMessages recent = GetRecentTickerMessages(FRAME_BOX_LINES);
  log.LineCount = recent.Count;
  // Lines beyond the count are set to null, so no pointer to an older message stays in the box.
  for (uint32_t i = 0; i < FRAME_BOX_LINES; ++i) log.Lines[i] = i < recent.Count ? recent.Lines[i] : nullptr;
}

Result<WorldView*> OpenGameScreen() {
  const GameScreenRecord& source = GameScreenTemplate();
  // The screen works on a copy, so the template stays unchanged for the next level.
  const Result<WindowRecord*> copy = CopyScreenTemplate(&source, sizeof(source));
  if (copy.Failed()) return Status(copy);
  GameScreen = reinterpret_cast<GameScreenRecord*>(copy.value);
  GameScreen->StatusLine.TextId = StatusLineTextId;
  // The save page's name field starts with the level's title.
  char16_t* name = GameScreen->SaveDialog.Name.Text;
  uint32_t n = 0;
  // A title longer than the field is cut, with one unit kept for the terminator.
  for (; n + 1 < SAVE_NAME_FIELD_UNITS && LevelTitle[n] != 0; ++n) name[n] = LevelTitle[n];
  name[n] = 0;
  if (const Status built = BuildGameScreen(GameScreen, int32_t(ScreenWidth), int32_t(ScreenHeight)); built.Failed()) {
    // On failure the screen has not been opened yet, so freeing the copy and clearing the pointer
    // is enough for the record.
    FreeTemplateCopy(&GameScreen->Root.Window);
    GameScreen = nullptr;
    return built;
  }
  GameScreen->LoadingBox.LineCount = 0;
  for (uint32_t i = 0; i < LOADING_LINE_COUNT; ++i) GameScreen->LoadingBox.Lines[i] = LoadingScreenLines[i];
  OpenScreen(&GameScreen->Root.Window, &GameWindowCallbacks);
  // The ticker calls this routine from now on; the direct call after it fills the log with
  // messages that arrived earlier.
  RefreshMessageLogRoutine = RefreshMessageLog;
  RefreshMessageLog();
  ResetGameWindowFrame();
  return &GameScreen->MapView;
}

// The field is checked by the level load; the minimap draws with the panel's
// colours and feeds the side panel's map.
Status OnLevelLoaded(WorldView* view) {
  const Result<const uint8_t*> palette = ImagePalette(GameScreenImages[PANEL_IMAGE], MINIMAP_PALETTE_FRAME);
  MinimapSources = {};
  MinimapSources.View = view;
  // A missing palette does not fail the level load; the minimap is then given null.
  MinimapSources.Palette = palette.Ok() ? palette.value : nullptr;
  MinimapSources.Widget = GameScreen != nullptr ? &GameScreen->MinimapWidget : nullptr;
  MinimapSources.WaterColour = MinimapWaterColour();
  // The minimap is created from the sources set above, and its image can be handed to the widget
  // and drawn into only afterwards.
  if (const Status created = CreateMinimap(); created.Failed()) return created;
  if (GameScreen != nullptr) GameScreen->MinimapWidget.Image = MinimapImage;
  RenderMinimapTerrain();
  RenderMinimapObjects();
  UpdateMinimapView();
  ResetResearchPage();
  RefreshAllPanelLists();
  return Success();
}

void SetLoadingPicture(GfxResource* picture) {
  if (GameScreen == nullptr) return;
  // The page borrows the picture: nothing here frees it.
  GameScreen->LoadingPage.Images = picture;
  GameScreen->LoadingPage.Frame = 0;
}

void ShowGamePage() {
  if (GameScreen == nullptr) return;
  SelectPage(&W(GameScreen->ScreenModeStack), SCREEN_MODE_GAME);
  RelayoutAllScreens();
}

}  // namespace

GuiMessageHandler GameScreenEventTable[GAME_SCREEN_GROUP_ENTRIES] = {};
// Ticks and keys are handled for the game window; the other three callbacks stay null.
const ScreenCallbacks GameWindowCallbacks = {
    .OnClose = nullptr,
    .OnTick = GameWindowFrame,
    .OnClickOutside = nullptr,
    .OnKey = DispatchGameWindowKey,
    .OnHoverOutside = nullptr,
};

Status RegisterGameScreenGroup() { return RegisterMessageGroup(GAME_SCREEN_GROUP, GameScreenEventTable); }

void InstallGameScreenRoutines() {
  LevelScreenRoutines = {
      .Open = OpenGameScreen,
      .IsOpen = IsGameScreenOpen,
      .LevelLoaded = OnLevelLoaded,
      .DrawLoading = DrawLoadingScreenOfGame,
      .SetLoadingPicture = SetLoadingPicture,
      .ShowGame = ShowGamePage,
      .Close = CloseGameScreen,
      .PlayEndSequence = PlayEndSequence,
  };
  // Commands and unit code reach the info panel through these pointers, and both lead to the same
  // routine.
  CommandCalls.RefreshInfoPanel = RefreshInfoPanel;
  UnitUpcalls.RefreshInfoPanel = RefreshInfoPanel;
  InstallLaterStubs();
  InstallSidePanelCommands();
  // The dialogs fill other entries of this same table in InstallDialogRoutines, so an entry number
  // must not be used twice.
  GameScreenEventTable[0x00] = OnMapScrollEvent;  // a press on the minimap
}
