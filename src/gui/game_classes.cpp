/*
 * Supplies the window classes of the game screens. Each class table starts as a copy of a base
 * table and replaces some entries with handlers that read the window as the class's own record.
 * The handlers reach game state mostly through GameWidgetCalls, whose defaults report no army, no
 * players and no progress until the entries are replaced. Hovering a build button sets
 * PickedArmyType, which the frame loop clears before each move is handed on. For the picture
 * transition, StepTransition spreads a mask and advances the frame pair, BlendSpriteFrames mixes
 * the pair by that mask, and the draw handler stretches the result over the window.
 */
#include "gui/game_classes.h"

#include <algorithm>

#include "graphics/fonts.h"
#include "graphics/images.h"
#include "platform/clock_locale.h"
#include "platform/kernel_vectors.h"
#include "platform/keyboard_input.h"
#include "shared/session_values.h"

namespace {

constexpr TextStyle BUTTON_TEXT = MakeTextStyle(1, 4);
constexpr TextStyle BUTTON_TEXT_WARNING = MakeTextStyle(1, 5);
constexpr int32_t BUTTON_TEXT_INSET = 2;
// Size of the number buffers, terminator included. WriteNumber asks for at most four fewer digits,
// which leaves room for a sign or a percent mark.
constexpr uint32_t NUMBER_UNITS = 16;

// Stat panel texts.
constexpr StringId COLOUR_TEXTS = 0x2173;
// Players count from 1 and are added directly, so player 1 has text 0x2191.
constexpr StringId PLAYER_NUMBER_TEXTS = 0x2190;
constexpr StringId SCORE_FORMAT = 0x21c4;
constexpr StringId SHARE_FORMAT = 0x21c1;
constexpr StringId INCOME_FORMAT = 0x21c3;
constexpr StringId COUNT_FORMAT = 0x21c2;
constexpr int32_t STAT_ROW_HEIGHT = 26;
constexpr uint32_t STAT_SETUP_NAMES = 3;
constexpr uint32_t STAT_CHART_TICKS_PER_ROW = 128;
constexpr uint32_t STAT_ROWS = 4096;
constexpr uint32_t COLOUR_TEXT_UNITS = 9;

bool Disabled(const WindowRecord* window) { return (window->Flags & WINDOW_DISABLED) != 0; }

// These defaults let the handlers call through GameWidgetCalls without testing for null. NoPlayer
// answers false, so charts and player columns stay empty until a real routine is set.
uint32_t NoArmy(const WindowRecord*) { return 0; }
uint32_t NoCommandArmy(const WindowRecord*, uint32_t*) { return 0; }
uint32_t NoStock() { return 0; }
uint32_t NoCount(uint32_t) { return 0; }
ProductionShown NoProgress(uint32_t, uint32_t) { return {false, 0, false}; }
void NoStatus(ClipRect, int32_t, int32_t, int32_t, int32_t, const void*) {}
bool NotPaused() { return false; }
bool NoPlayer(uint32_t) { return false; }
uint32_t NoColour(uint32_t) { return 0; }
int32_t NoValue(uint32_t, uint32_t) { return 0; }
const char16_t* NoName(uint32_t, uint32_t) { return nullptr; }
uint32_t NoTicks() { return 0; }
bool NoRow(uint32_t, StatValues&) { return false; }

// If the two do not overlap, the result has Left at or past Right, or Top at or past Bottom. It is
// passed on like that, and a loop over it runs zero times.
ClipRect Intersect(ClipRect clip, const WindowRecord* window) {
  return {std::max(clip.Left, window->Left), std::max(clip.Top, window->Top), std::min(clip.Right, window->Right),
          std::min(clip.Bottom, window->Bottom)};
}

// Writes the magnitude and leaves a minus sign to the caller. The 64-bit parameter lets the lowest
// 32-bit value be negated without overflow, but the magnitude is then cut to 32 bits. The buffer
// must hold NUMBER_UNITS units.
void WriteNumber(char16_t* text, int64_t value, uint32_t flags = 0) {
  const bool negative = value < 0;
  KernelVectors.FormatNumber(FORMAT_TERMINATE | flags, 0, NUMBER_UNITS - 4, 1,
                             NumberValue{uint32_t(negative ? -value : value)}, text);
}

// ---- The game buttons -------------------------------------------------------

GameAnimButtonRecord* AsGame(WindowRecord* window) { return reinterpret_cast<GameAnimButtonRecord*>(window); }

void GameButtonDown(WindowRecord* window, int32_t, int32_t, int32_t) {
  if (Disabled(window)) return;
  GameAnimButtonRecord* b = AsGame(window);
  // Assigned, not added, so the qualifiers of an earlier click are dropped. The alternate bit is
  // kept from the press; GameButtonUp adds the modifier keys as they are at release.
  b->Qualifiers = (window->Flags & WINDOW_ALTERNATE_PRESS) != 0 ? QUALIFIER_ALTERNATE : 0;
  window->State |= BUTTON_PRESSED;
  InvalidateWindow(window);
}

// Callers must set Qualifiers first: the message is only queued here, and its handler can look at
// the button later, in the message stage of the frame.
void Release(WindowRecord* window) {
  AnimButtonRecord& a = AsGame(window)->Button;
  window->State &= ~BUTTON_PRESSED;
  if ((window->State & ANIM_CLICK_SAMPLE) != 0) PlayClickSample(a.ClickSample);
  QueueGuiMessage(a.Message, window);
  InvalidateWindow(window);
}

// A button that was disabled after the press, or is no longer marked pressed, sends no message on
// release.
bool Releasable(const WindowRecord* window) {
  return !Disabled(window) && (window->State & BUTTON_PRESSED) != 0;
}

void GameButtonUp(WindowRecord* window, int32_t, int32_t, int32_t) {
  if (!Releasable(window)) return;
  // The two mouse bits are masked out of the keyboard state, so the alternate bit can come from
  // the press alone.
  AsGame(window)->Qualifiers |= KeyModifierState & ~(QUALIFIER_ALTERNATE | QUALIFIER_MIDDLE);
  Release(window);
}

void GameButtonMiddleUp(WindowRecord* window, int32_t, int32_t, int32_t) {
  if (!Releasable(window)) return;
  // Assignment drops whatever GameButtonDown stored, so a middle click carries the middle bit and
  // never the alternate one.
  AsGame(window)->Qualifiers = (KeyModifierState & ~QUALIFIER_ALTERNATE) | QUALIFIER_MIDDLE;
  Release(window);
}

void CommandButtonUp(WindowRecord* window, int32_t, int32_t, int32_t) {
  if (!Releasable(window)) return;
  // Replaces the alternate bit stored at the press, so the handler sees the modifier state at
  // release instead. Middle clicks on a command button still go through GameButtonMiddleUp.
  AsGame(window)->Qualifiers = KeyModifierState;
  Release(window);
}

// Returns the cursor to show. Army 0 leaves the pick and the info panel alone but still gives a
// build cursor.
int32_t PickArmy(uint32_t army) {
  if (army != 0) {
    PickedArmyType = army;
    GameWidgetCalls.RefreshInfoPanel();
  }
  return (KeyModifierState & KEY_CTRL) != 0 ? CURSOR_BUILD_CTRL : CURSOR_BUILD;
}

int32_t GameButtonHover(WindowRecord* window, int32_t, int32_t) {
  if (Disabled(window)) return 0;
  return PickArmy(GameWidgetCalls.BuildButtonArmy(window));
}

int32_t CommandButtonHover(WindowRecord* window, int32_t, int32_t) {
  if (Disabled(window)) return 0;
  // The call needs somewhere to put the table; only the drawing uses it.
  uint32_t table = 0;
  return PickArmy(GameWidgetCalls.CommandButtonArmy(window, &table));
}

void CommandButtonDraw(WindowRecord* window, ClipRect clip) {
  // The base button is drawn before the lock is taken here, and the texts then go on top of it.
  AnimButton.Draw(window, clip);
  if (Disabled(window)) return;
  const auto* b = reinterpret_cast<const CommandButtonRecord*>(window);
  uint32_t table = 0;
  const uint32_t army = GameWidgetCalls.CommandButtonArmy(window, &table);
  if (GraphicsVectors.Lock().Failed()) return;
  const ClipRect inside = Intersect(clip, window);
  char16_t number[NUMBER_UNITS];
  char16_t text[NUMBER_UNITS + 2];
  if (b->Cost != 0) {
    // Cost is held in sixteenths, so 800 is shown as 50. The comparison with LocalStock below uses
    // the undivided value, so the stock must be in the same unit.
    WriteNumber(number, b->Cost / 16);
    text[0] = u' ';
    uint32_t n = 0;
    // Puts a space on both sides, so "50" becomes " 50 ". The copy stops at 15 characters, which
    // places the terminator at index 17 at most, the last unit of text.
    for (; number[n] != 0 && n < NUMBER_UNITS - 1; ++n) text[n + 1] = number[n];
    text[n + 1] = u' ';
    text[n + 2] = 0;
    const TextStyle style = (b->Cost > GameWidgetCalls.LocalStock() ? BUTTON_TEXT_WARNING : BUTTON_TEXT) |
                            TEXT_STYLE_CENTRE;
    // The height is needed because the text is placed by its top, while its lower edge has to end
    // up 2 above the bottom of the button.
    const int32_t height = MeasureText(style, text).Height;
    DrawTextAligned(DisplaySurface, inside, style, text,
                    {(window->Left + window->Right) / 2, window->Bottom - BUTTON_TEXT_INSET - height});
  }
  // A button without an army shows neither a queue count nor progress, and a count of zero is left
  // out as well.
  if (army != 0) {
    if (const uint32_t queued = GameWidgetCalls.QueuedCount(army); queued != 0) {
      WriteNumber(number, queued);
      DrawTextAligned(DisplaySurface, inside, BUTTON_TEXT, number, {window->Left, window->Top + BUTTON_TEXT_INSET});
    }
    if (const ProductionShown p = GameWidgetCalls.BestProgress(army, table); p.found) {
      WriteNumber(number, p.percent);
      // Stops at index 14 at the latest, so the percent mark and the terminator still fit into the
      // 16 units.
      uint32_t n = 0;
      while (number[n] != 0 && n < NUMBER_UNITS - 2) ++n;
      number[n] = u'%';
      number[n + 1] = 0;
      DrawTextAligned(DisplaySurface, inside, (p.unpowered ? BUTTON_TEXT_WARNING : BUTTON_TEXT) | TEXT_STYLE_RIGHT,
                      number, {window->Right, window->Top + BUTTON_TEXT_INSET});
    }
  }
  GraphicsVectors.Unlock();
}

WindowClassTable MakeGameButtonClass(bool hover) {
  WindowClassTable t = AnimButton;
  t.ButtonDown = GameButtonDown;
  t.MiddleDown = GameButtonDown;
  t.ButtonUp = GameButtonUp;
  t.MiddleUp = GameButtonMiddleUp;
  // A middle press is tracked by the same routine as a left one, so both behave alike while the
  // button is held.
  t.MiddleDrag = AnimButton.Drag;
  t.Hover = hover ? GameButtonHover : WindowHover;
  return t;
}

WindowClassTable MakeCommandButtonClass() {
  // Press and middle release stay those of the game button; just drawing, normal release and hover
  // differ.
  WindowClassTable t = MakeGameButtonClass(true);
  t.Draw = CommandButtonDraw;
  t.ButtonUp = CommandButtonUp;
  t.Hover = CommandButtonHover;
  return t;
}

// ---- UnitSlot ---------------------------------------------------------------

void UnitSlotDraw(WindowRecord* window, ClipRect clip) {
  const auto* slot = reinterpret_cast<const UnitSlotRecord*>(window);
  // The lock covers the image alone and is released again before DrawUnitStatus is called.
  if (!Disabled(window) && slot->Box.Images != nullptr && GraphicsVectors.Lock().Ok()) {
    const TextPoint at = ImageBoxPlacement(window, slot->Box.Images, slot->Box.Frame);
    GraphicsVectors.DrawImage(DisplaySurface, slot->Box.Images, slot->Box.Frame, at.X, at.Y, Intersect(clip, window));
    GraphicsVectors.Unlock();
  }
  // The status routine gets top before left, and the last pixel inside instead of the edge: a
  // window from 10 to 42 passes 10 and 41.
  if (!Disabled(window) && slot->Unit != nullptr)
    GameWidgetCalls.DrawUnitStatus(clip, window->Top, window->Left, window->Bottom - 1, window->Right - 1, slot->Unit);
  WindowDraw(window, clip);
}

WindowClassTable MakeUnitSlotClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = UnitSlotDraw;
  // The borrowed routine treats the window as an image box, so Box has to stay the first member of
  // UnitSlotRecord.
  t.HitTest = ImageBox.HitTest;
  return t;
}

// ---- InfoTextBox and OverlayCaption ------------------------------------------

bool HiddenWhileRunning(const WindowRecord* window) {
  // Without the flag the window is shown in either case; with it, only while the game is paused.
  return (window->State & OVERLAY_SHOWN_PAUSED) != 0 && !GameWidgetCalls.GamePaused();
}

// Finding no window here keeps presses, hover and tooltips from landing on the text.
WindowRecord* NeverHit(WindowRecord*, int32_t, int32_t) { return nullptr; }

void InfoTextBoxDraw(WindowRecord* window, ClipRect clip) {
  if (HiddenWhileRunning(window) || Disabled(window)) return;
  TextBox.Draw(window, clip);
}

void OverlayCaptionDraw(WindowRecord* window, ClipRect clip) {
  if (HiddenWhileRunning(window)) return;
  if ((window->State & OVERLAY_SPEED_TEXT) == 0) return CaptionLabel.Draw(window, clip);
  // Speeds 0 and 1 show no text. Speed 2 uses TextId itself and speed 5 the third text after it.
  if (GameSpeed < 2) return;
  auto* caption = reinterpret_cast<CaptionLabelRecord*>(window);
  // CaptionLabel.Draw takes the text number from the record, so it is changed for one call and
  // then put back. Left changed, the offset would add up with each redraw.
  const StringId kept = caption->TextId;
  caption->TextId = kept + StringId(GameSpeed - 2);
  CaptionLabel.Draw(window, clip);
  caption->TextId = kept;
}

WindowClassTable MakeInfoTextBoxClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  // The drawing reads the record as a text box, so its links must be relocated by the same class.
  // The overlay caption pairs with CaptionLabel in the same way.
  t.Relocate = TextBox.Relocate;
  t.Draw = InfoTextBoxDraw;
  t.HitTest = NeverHit;
  return t;
}

WindowClassTable MakeOverlayCaptionClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Relocate = CaptionLabel.Relocate;
  t.Draw = OverlayCaptionDraw;
  t.HitTest = NeverHit;
  return t;
}

// ---- StatPanel ----------------------------------------------------------------

uint32_t ColourOfPlayer(uint32_t player) {
  // The colour comes from a string table entry. If the lookup fails, the null pointer makes
  // ColourTextArgb return opaque black.
  const Result<char16_t*> text = GetString(COLOUR_TEXTS + GameWidgetCalls.PlayerColourNumber(player));
  return ColourTextArgb(text.Ok() ? text.value : nullptr);
}

// One column: each present player's share of the height from the top, in its
// colour; a row of zeros counts every present player as 1.
void DrawChartColumn(StatPanelRecord* panel, int32_t x, const uint64_t (&values)[STAT_PLAYERS]) {
  PixelSurface* surface = DisplaySurface;
  const WindowRecord& w = panel->Window;
  // Pixels are written directly, so the caller must hold the graphics lock. The column is checked
  // against the surface here; keeping it inside the panel is up to the caller.
  if (surface == nullptr || surface->Pixels == nullptr || x < 0 || uint32_t(x) >= surface->RowLength) return;
  bool present[STAT_PLAYERS];
  uint64_t total = 0;
  for (uint32_t p = 0; p < STAT_PLAYERS; ++p) {
    present[p] = GameWidgetCalls.PlayerPresent(p + 1);
    if (present[p]) total += values[p];
  }
  const bool even = total == 0;
  if (even)
    for (uint32_t p = 0; p < STAT_PLAYERS; ++p) total += present[p] ? 1 : 0;
  // Still zero after the even count means nobody is present, and the division below would fail.
  if (total == 0) return;
  const int64_t height = int64_t(w.Bottom) - w.Top;
  uint64_t before = 0;
  for (uint32_t p = 0; p < STAT_PLAYERS; ++p) {
    if (!present[p]) continue;
    const uint64_t share = even ? 1 : values[p];
    // Both edges come from the running sum, so rounding leaves no gap between bands and the last
    // one ends exactly at the bottom. Three equal shares of a height of 100 cover 0 to 33, 33 to
    // 66 and 66 to 100.
    const int64_t from = w.Top + int64_t(before * uint64_t(height) / total);
    before += share;
    const int64_t to = w.Top + int64_t(before * uint64_t(height) / total);
    for (int64_t y = std::max<int64_t>(from, 0); y < to && y < int64_t(surface->Height); ++y) {
      uint8_t* pixel = surface->Pixels + (size_t(y) * surface->RowLength + size_t(x)) * surface->BytesPerPixel;
      // StatPanelDraw has already converted the colour to the display's format, so its bytes are
      // stored as they are, lowest first.
      const uint32_t c = StatChartColours[p] & 0x00ffffffu;
      if (surface->BytesPerPixel == 4) {
        pixel[0] = uint8_t(c);
        pixel[1] = uint8_t(c >> 8);
        pixel[2] = uint8_t(c >> 16);
        pixel[3] = 0;
      } else {
        pixel[0] = uint8_t(c);
        pixel[1] = uint8_t(c >> 8);
      }
    }
  }
}

// The three public chart routines share this and differ just in how pick joins a player's two
// numbers.
template <typename Pick>
void ChartWith(StatPanelRecord* panel, int32_t x, const StatValues& row, Pick pick) {
  uint64_t values[STAT_PLAYERS];
  for (uint32_t p = 0; p < STAT_PLAYERS; ++p) values[p] = pick(row.first[p], row.second[p]);
  DrawChartColumn(panel, x, values);
}

// The text of an entry: the value bound as parameter 0 of its format text.
void DrawFormatted(ClipRect clip, StringId format, int32_t value, TextPoint at) {
  // Static, so the pointer given to SetTextParameter stays valid after the return. Each call
  // overwrites the number of the one before.
  static char16_t number[NUMBER_UNITS];
  WriteNumber(number, value, value < 0 ? FORMAT_SIGNED : 0);
  // The shift runs from the end so that no character is overwritten before it is copied: "42"
  // becomes "-42". The last unit is then set to zero, which keeps the buffer terminated.
  if (value < 0) {
    // FormatNumber writes the magnitude; the sign goes in front.
    for (uint32_t n = NUMBER_UNITS - 1; n > 0; --n) number[n] = number[n - 1];
    number[0] = u'-';
    number[NUMBER_UNITS - 1] = 0;
  }
  const Result<char16_t*> text = GetString(format);
  if (text.Failed()) return;
  SetTextParameter(0, number, text.value);
  DrawTextAligned(DisplaySurface, clip, TEXT_STYLE_CENTRE, text.value, at);
}

void DrawString(ClipRect clip, StringId id, TextStyle style, TextPoint at) {
  if (const Result<char16_t*> text = GetString(id); text.Ok()) DrawTextAligned(DisplaySurface, clip, style, text.value, at);
}

struct RowKind {
  int32_t height;
  StringId label;
};
// Indexed by kind. Kinds 0 and 1 have height 0 and are skipped by DrawStatRows; kind 6 is 78 high
// because it stacks three names at 26 each.
constexpr RowKind ROW_KINDS[STAT_ROW_KINDS] = {
    {0, 0},        {0, 0},        {26, 0x21b2}, {26, 0x21b0}, {26, 0x21b1}, {26, 0x21b3},
    {78, 0x21b4},  {26, 0x21b5},  {26, 0x21b6}, {26, 0x21b7}, {26, 0x21b8}, {26, 0x21b9},
    {26, 0x21ba},  {26, 0x21bb},  {26, 0x21bc}, {26, 0x21bd}, {26, 0x21be}, {26, 0x21bf},
};

// Covers the kinds that show a value; kinds 2, 6 and 7 draw other texts and do not come here.
StringId FormatOfKind(uint32_t kind) {
  if (kind == 8) return SHARE_FORMAT;
  if (kind == 10 || kind == 11) return INCOME_FORMAT;
  if (kind >= 3 && kind <= 5) return SCORE_FORMAT;
  return COUNT_FORMAT;
}

// Every row's label on the left and one centred column per present player;
// the label takes one column of eight.
void DrawStatRows(StatPanelRecord* panel, ClipRect clip) {
  const WindowRecord& w = panel->Window;
  // The extra column is for the labels. If STAT_PLAYERS is 7, a panel 640 wide has columns of 80,
  // and the first player's texts are centred 120 from its left edge.
  const int32_t column = (w.Right - w.Left) / int32_t(STAT_PLAYERS + 1);
  int32_t y = w.Top;
  for (uint32_t i = 0; i < panel->ItemCount && panel->Items != nullptr; ++i) {
    const uint32_t kind = panel->Items[i];
    // A skipped kind takes no vertical space, so the next row moves up.
    if (kind >= STAT_ROW_KINDS || ROW_KINDS[kind].height == 0) continue;
    DrawString(clip, ROW_KINDS[kind].label, 0, {w.Left, y});
    int32_t x = w.Left + column + column / 2;
    for (uint32_t player = 1; player <= STAT_PLAYERS; ++player) {
      // An absent player does not advance x, so the present ones close up to the left and a
      // column's place does not tell the player number.
      if (!GameWidgetCalls.PlayerPresent(player)) continue;
      if (kind == 2) {
        DrawString(clip, COLOUR_TEXTS + GameWidgetCalls.PlayerColourNumber(player), TEXT_STYLE_CENTRE, {x, y});
      } else if (kind == 6) {
        for (uint32_t k = 0; k < STAT_SETUP_NAMES; ++k)
          if (const char16_t* name = GameWidgetCalls.PlayerSetupName(player, k); name != nullptr)
            DrawTextAligned(DisplaySurface, clip, TEXT_STYLE_CENTRE, name, {x, y + int32_t(k) * STAT_ROW_HEIGHT});
      } else if (kind == 7) {
        DrawString(clip, PLAYER_NUMBER_TEXTS + player, TEXT_STYLE_CENTRE, {x, y});
      } else {
        DrawFormatted(clip, FormatOfKind(kind), GameWidgetCalls.PlayerValue(player, kind), {x, y});
      }
      x += column;
    }
    y += ROW_KINDS[kind].height;
  }
}

void StatPanelDraw(WindowRecord* window, ClipRect clip) {
  auto* panel = reinterpret_cast<StatPanelRecord*>(window);
  if (GraphicsVectors.Lock().Ok()) {
    const ClipRect inside = Intersect(clip, window);
    if ((window->State & STAT_PANEL_CHART) != 0 && panel->Chart != nullptr) {
      // Refreshed at each chart draw, before the columns that read the table.
      for (uint32_t p = 0; p < STAT_PLAYERS; ++p) StatChartColours[p] = DisplayColourOf(ColourOfPlayer(p + 1));
      const int32_t width = window->Right - window->Left;
      const uint32_t ticks = GameWidgetCalls.TickCounter();
      // Just the visible columns are drawn, but the row is chosen by the position in the full
      // panel, so a partial redraw matches a full one. A column without a statistics row is left
      // as it was.
      for (int32_t x = std::max(inside.Left, window->Left); x < inside.Right; ++x) {
        StatValues row{};
        if (GameWidgetCalls.StatisticsRow(StatChartRow(x - window->Left, width, ticks), row)) panel->Chart(panel, x, row);
      }
    } else {
      DrawStatRows(panel, inside);
    }
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

WindowClassTable MakeStatPanelClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = StatPanelDraw;
  return t;
}

// ---- MaskBlendPicture -------------------------------------------------------

struct GreyFrame {
  // Points into the image resource and owns nothing, so it must not outlive that resource.
  const uint8_t* pixels;
  uint32_t width, height;
};

// On false, out is left untouched. On true the pixels can be read as width times height bytes
// without gaps between rows.
bool GreyFrameOf(const GfxResource* images, uint32_t frame, GreyFrame& out) {
  FrameView v;
  if (images == nullptr || !LookupFrame(images, frame, v) || v.BytesPerPixel != 1) return false;
  const GfxFrame& f = v.Frame;
  // The stored rectangle must be the whole frame: the blend reads every pixel.
  if (f.Width <= 0 || f.Height <= 0 || f.StoredX != 0 || f.StoredY != 0 || f.StoredWidth != uint32_t(f.Width) ||
      f.StoredHeight != uint32_t(f.Height))
    return false;
  out = {v.Pixels, uint32_t(f.Width), uint32_t(f.Height)};
  return true;
}

// Spreads 0 to 255 over 0 to 16383: 255 * 257 = 65535, and a quarter of that is 16383. Products of
// two such values still fit into 32 bits.
uint32_t Widen(uint32_t x) { return (x * 257) >> 2; }

uint32_t ChannelOf(uint32_t grey, uint32_t channel) {
  // Keeps the upper bits of the grey level: a channel of 5 bits turns 255 into 31. Channels wider
  // than 8 bits are treated as 8 so that the shift does not go negative.
  const uint32_t bits = std::min<uint32_t>(PixelChannelBits[channel], 8);
  return (grey >> (8 - bits)) << PixelChannelShifts[channel];
}

// The result stretched over the window with bilinear filtering, each grey
// level into all three channels.
void DrawBlended(const MaskBlendPictureRecord* p, const GreyFrame& size, ClipRect clip) {
  PixelSurface* s = DisplaySurface;
  const WindowRecord& w = p->Window;
  if (s == nullptr || s->Pixels == nullptr) return;
  const int64_t ww = int64_t(w.Right) - w.Left, wh = int64_t(w.Bottom) - w.Top;
  if (ww <= 0 || wh <= 0) return;
  // Steps are in 1/256 of an image pixel, chosen to lead from the first pixel to the last. An
  // image 320 wide in a window 639 wide gives 319 * 256 / 638 = 128, half a pixel per step. A
  // window one pixel wide gets step 0 instead of a division by zero.
  const int64_t stepX = ww > 1 ? (int64_t(size.width) - 1) * 256 / (ww - 1) : 0;
  const int64_t stepY = wh > 1 ? (int64_t(size.height) - 1) * 256 / (wh - 1) : 0;
  // The lower limit of 0 matters when the window or clip starts off the display, as a negative
  // index would address memory before the surface.
  const int64_t left = std::max<int64_t>({clip.Left, w.Left, 0});
  const int64_t top = std::max<int64_t>({clip.Top, w.Top, 0});
  const int64_t right = std::min<int64_t>({clip.Right, w.Right, int64_t(s->RowLength)});
  const int64_t bottom = std::min<int64_t>({clip.Bottom, w.Bottom, int64_t(s->Height)});
  for (int64_t y = top; y < bottom; ++y) {
    const int64_t v = (y - w.Top) * stepY;
    const uint32_t y0 = uint32_t(std::min<int64_t>(v >> 8, size.height - 1));
    // In the last row the lower neighbour is the row itself, which keeps the read inside Blended.
    // Columns are handled the same way.
    const uint32_t y1 = std::min(y0 + 1, size.height - 1);
    const uint32_t fy = uint32_t(v & 255);
    for (int64_t x = left; x < right; ++x) {
      const int64_t u = (x - w.Left) * stepX;
      const uint32_t x0 = uint32_t(std::min<int64_t>(u >> 8, size.width - 1));
      const uint32_t x1 = std::min(x0 + 1, size.width - 1);
      const uint32_t fx = uint32_t(u & 255);
      const uint8_t* b = p->Blended;
      const uint32_t top2 = b[y0 * size.width + x0] * (256 - fx) + b[y0 * size.width + x1] * fx;
      const uint32_t low2 = b[y1 * size.width + x0] * (256 - fx) + b[y1 * size.width + x1] * fx;
      // The weights sum to 256 in each direction, so dividing by 65536 brings the result back to 0
      // to 255; the largest sum, 255 * 65536, fits into 32 bits.
      const uint32_t grey = (top2 * (256 - fy) + low2 * fy) >> 16;
      const uint32_t pixel = ChannelOf(grey, CHANNEL_RED) | ChannelOf(grey, CHANNEL_GREEN) | ChannelOf(grey, CHANNEL_BLUE);
      uint8_t* at = s->Pixels + (size_t(y) * s->RowLength + size_t(x)) * s->BytesPerPixel;
      for (uint32_t k = 0; k < s->BytesPerPixel; ++k) at[k] = uint8_t(pixel >> (8 * k));
    }
  }
}

void MaskBlendDraw(WindowRecord* window, ClipRect clip) {
  auto* p = reinterpret_cast<MaskBlendPictureRecord*>(window);
  GreyFrame size{};
  // The order matters: frame 0 gives the size, the blend fills the buffer that is drawn, and the
  // lock comes last so that a failed earlier test leaves nothing to unlock.
  if (!Disabled(window) && GreyFrameOf(p->Images, 0, size) && BlendSpriteFrames(p) && GraphicsVectors.Lock().Ok()) {
    DrawBlended(p, size, clip);
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

void MaskBlendPress(WindowRecord* window, int32_t, int32_t, int32_t) {
  // The message goes out on the press itself, without waiting for the release.
  QueueGuiMessage(reinterpret_cast<MaskBlendPictureRecord*>(window)->Message, window);
}

bool MaskBlendKey(WindowRecord* window, uint32_t key, uint32_t) {
  // Tab moves the focus on, while any other key acts like a press. Both count as used, so the key
  // is not offered elsewhere.
  if (key == KEY_TAB) FocusNextWindow();
  else QueueGuiMessage(reinterpret_cast<MaskBlendPictureRecord*>(window)->Message, window);
  return KEY_USED;
}

WindowClassTable MakeMaskBlendClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = MaskBlendDraw;
  t.ButtonDown = MaskBlendPress;
  t.MiddleDown = MaskBlendPress;
  t.KeyPress = MaskBlendKey;
  return t;
}

// The transition's shapes by number 1 to 13.
enum class Shape { Disc, Iris, Diagonal, DiagonalBack, Band, BandBack, Whole };
// The point is the centre for Disc and Iris; the other shapes ignore it.
struct ShapeEntry {
  Shape shape;
  int32_t x0, y0;
};
// Entry q - 1 belongs to the change from frame q - 1 to frame q.
constexpr ShapeEntry SHAPES[TRANSITION_LAST_FRAME] = {
    {Shape::Disc, 160, 80},  {Shape::DiagonalBack, 0, 0}, {Shape::Diagonal, 0, 0},  {Shape::BandBack, 0, 0},
    {Shape::Band, 0, 0},     {Shape::Disc, 160, 280},     {Shape::Diagonal, 0, 0},  {Shape::Disc, 320, 32},
    {Shape::BandBack, 0, 0}, {Shape::Disc, 320, 180},     {Shape::Iris, 320, 180},  {Shape::Whole, 0, 0},
    {Shape::Disc, 320, 180},
};

// Tells whether the shape covers a pixel at step k, which runs from 1 to 99. Apart from the bands,
// a shape keeps the pixels it has covered as k rises.
bool Seeded(const ShapeEntry& e, int64_t k, int64_t x, int64_t y, int64_t w, int64_t h) {
  const int64_t dx = x - e.x0, dy = y - e.y0, d2 = dx * dx + dy * dy;
  switch (e.shape) {
    case Shape::Disc:
      // Comparing squares avoids a root. The radius grows by 28 a step, so it is 280 at k = 10.
      return d2 <= (28 * k) * (28 * k);
    case Shape::Iris: {
      // Closes in from outside. With a picture of 640 by 360 the radius is 1000 - 28k and reaches
      // 0 at k = 36; without the limit its square would grow again and uncover the middle.
      const int64_t r = std::max<int64_t>(0, w + h - 28 * k);
      return d2 >= r * r;
    }
    case Shape::Diagonal:
      // For 640 by 360 the largest x + y is 998, so the picture is covered at k = 25.
      return x + y < 40 * k;
    case Shape::DiagonalBack:
      return x + y > w + h - 40 * k;
    case Shape::Band:
      // A stripe of 15 rows moves down: rows 0 to 14 at k = 1, rows 345 to 359 at k = 24. BandBack
      // takes the same stripes from the bottom up.
      return k < 25 && y >= 15 * (k - 1) && y <= 15 * k - 1;
    case Shape::BandBack:
      return k < 25 && y >= 15 * (24 - k) && y <= 15 * (25 - k) - 1;
    case Shape::Whole:
      return true;
  }
  return false;
}

}  // namespace

// Entries are called without a null test, so replace one with another routine, not with null.
GameWidgetCallTable GameWidgetCalls = {
    .RefreshInfoPanel = [] {},
    .BuildButtonArmy = NoArmy,
    .CommandButtonArmy = NoCommandArmy,
    .LocalStock = NoStock,
    .QueuedCount = NoCount,
    .BestProgress = NoProgress,
    .DrawUnitStatus = NoStatus,
    .GamePaused = NotPaused,
    .PlayerPresent = NoPlayer,
    .PlayerColourNumber = NoColour,
    .PlayerValue = NoValue,
    .PlayerSetupName = NoName,
    .TickCounter = NoTicks,
    .StatisticsRow = NoRow,
};

uint32_t PickedArmyType = 0;
uint32_t StatChartColours[STAT_PLAYERS] = {};

void ClearPickedArmyType() {
  // Returning early matters because this runs on each mouse move: the panel is refreshed only if
  // there was a pick to drop.
  if (PickedArmyType == 0) return;
  PickedArmyType = 0;
  GameWidgetCalls.RefreshInfoPanel();
}

const WindowClassTable GameAnimButton = MakeGameButtonClass(true);
const WindowClassTable PlainGameAnimButton = MakeGameButtonClass(false);
const WindowClassTable CommandButton = MakeCommandButtonClass();
const WindowClassTable UnitSlot = MakeUnitSlotClass();
const WindowClassTable StatPanel = MakeStatPanelClass();
const WindowClassTable InfoTextBox = MakeInfoTextBoxClass();
const WindowClassTable OverlayCaption = MakeOverlayCaptionClass();
const WindowClassTable MaskBlendPicture = MakeMaskBlendClass();

void DrawStatChartA(StatPanelRecord* panel, int32_t x, const StatValues& row) {
  // Widened before adding, so two large 32-bit values cannot overflow.
  ChartWith(panel, x, row, [](uint32_t a, uint32_t b) { return uint64_t(a) + b; });
}
void DrawStatChartB(StatPanelRecord* panel, int32_t x, const StatValues& row) {
  ChartWith(panel, x, row, [](uint32_t a, uint32_t) { return uint64_t(a); });
}
void DrawStatChartC(StatPanelRecord* panel, int32_t x, const StatValues& row) {
  ChartWith(panel, x, row, [](uint32_t, uint32_t b) { return uint64_t(b); });
}

uint32_t ColourTextArgb(const char16_t* text) {
  if (text == nullptr) return 0xff000000u;
  uint32_t n = 0;
  while (n < COLOUR_TEXT_UNITS && text[n] != 0) ++n;
  // A text shorter than nine units gives opaque black, as null does.
  if (n < COLOUR_TEXT_UNITS) return 0xff000000u;
  // Takes the low four bits of each character, which for 0 to 9 is the digit's value. The first
  // character is skipped and the digits run from lowest to highest: "x12345678" gives 0x87654321.
  const auto byte = [&](uint32_t high, uint32_t low) { return uint32_t((text[high] & 15) << 4 | (text[low] & 15)); };
  return byte(8, 7) << 24 | byte(6, 5) << 16 | byte(4, 3) << 8 | byte(2, 1);
}

uint32_t StatChartRow(int32_t x, int32_t width, uint32_t ticks) {
  if (width <= 0 || x < 0) return 0;
  // Spreads the rows so far over the full width. After 12800 ticks there are 100 rows, so x = 200
  // in a width of 400 reads row 50. Counts above 4096 rows are cut, which keeps the result at 4095
  // or less.
  const uint64_t rows = std::min<uint64_t>(ticks / STAT_CHART_TICKS_PER_ROW, STAT_ROWS);
  return uint32_t(std::min<uint64_t>(uint64_t(x) * rows / uint64_t(width), STAT_ROWS - 1));
}

void ClearTransitionMask(MaskBlendPictureRecord* picture) {
  GreyFrame size{};
  if (picture->Mask != nullptr && GreyFrameOf(picture->Images, 0, size))
    std::fill(picture->Mask, picture->Mask + size_t(size.width) * size.height, uint8_t(0));
}

bool BlendSpriteFrames(MaskBlendPictureRecord* p) {
  GreyFrame base{}, a{}, b{};
  if (p->Mask == nullptr || p->Blended == nullptr || !GreyFrameOf(p->Images, 0, base) ||
      !GreyFrameOf(p->Images, p->CurrentFrame, a) || !GreyFrameOf(p->Images, p->NextFrame, b))
    return false;
  // The buffers are measured by frame 0, so a frame of another size would be read past its end or
  // out of step.
  if (a.width != base.width || a.height != base.height || b.width != base.width || b.height != base.height)
    return false;
  const size_t count = size_t(base.width) * base.height;
  for (size_t i = 0; i < count; ++i) {
    // Mask 0 shows the current frame and 255 the next one. For a grey of 255 both ends give 4095
    // before the last shift and 255 after it, so a finished pixel keeps its full level.
    const uint32_t m = Widen(p->Mask[i]);
    const uint32_t v = (((Widen(a.pixels[i]) * (16384 - m)) >> 16) + ((Widen(b.pixels[i]) * m) >> 16)) >> 4;
    p->Blended[i] = uint8_t(std::min<uint32_t>(v, 255));
  }
  return true;
}

void StepTransition(MaskBlendPictureRecord* p) {
  GreyFrame size{};
  if (p->Mask == nullptr || !GreyFrameOf(p->Images, 0, size)) return;
  const size_t count = size_t(size.width) * size.height;
  // Runs before the new seeds are set, so those stay at 1 until the next step. A pixel seeded once
  // goes 1, 32, 63 and so on, and reaches 255 after nine steps.
  for (size_t i = 0; i < count; ++i)
    if (p->Mask[i] != 0) p->Mask[i] = uint8_t(std::min(255, p->Mask[i] + 31));
  // The 20 shortens the first wait: a counter starting at 0 reaches the first change at step 80,
  // and later ones follow 100 steps apart.
  const uint32_t n = p->StepCounter + 20;
  if (n % 100 == 0) {
    // The test uses NextFrame before it is raised. Starting from 0 and 0 the pairs go 0 and 1,
    // then 1 and 2, until both stay at the last frame.
    if (p->NextFrame != 0) p->CurrentFrame = std::min(p->CurrentFrame + 1, TRANSITION_LAST_FRAME);
    p->NextFrame = std::min(p->NextFrame + 1, TRANSITION_LAST_FRAME);
    // Clearing the mask in the same step avoids a jump: the frame that full mask values were
    // showing is now the current one, which is what 0 shows.
    std::fill(p->Mask, p->Mask + count, uint8_t(0));
  } else if (const uint32_t q = n / 100; q >= 1 && q <= TRANSITION_LAST_FRAME) {
    const ShapeEntry& e = SHAPES[q - 1];
    // k is at least 1 here, since a remainder of 0 took the branch above.
    const int64_t k = n % 100, w = size.width, h = size.height;
    for (uint32_t y = 0; y < size.height; ++y)
      for (uint32_t x = 0; x < size.width; ++x)
        if (Seeded(e, k, x, y, w, h)) p->Mask[size_t(y) * size.width + x] |= 1;
  }
  ++p->StepCounter;
}
