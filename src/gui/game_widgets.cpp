/*
 * Draws three kinds of window and answers their input: a picture button, a framed text box that
 * can act as a message log, and a gauge with marks. Each kind is a copy of the default class table
 * with a few slots replaced, and its handlers cast the plain WindowRecord back to the larger
 * record. Presses only queue a message, while drawing happens between Lock and Unlock and always
 * ends in WindowDraw, even if the picture was skipped. The gauge's divisor, colour set and scale
 * come from the three functions at the end, which keep no state.
 */
#include "gui/game_widgets.h"

#include <algorithm>

#include "graphics/fonts.h"
#include "graphics/graphics_vectors.h"
#include "gui/buttons.h"
#include "platform/clock_locale.h"
#include "platform/kernel_vectors.h"
#include "platform/keyboard_input.h"
#include "resources/string_tables.h"

namespace {

constexpr uint32_t FRAME_BOX_PIECES = 0x72;
constexpr uint32_t FRAME_BOX_INSIDE = 0x7b;
constexpr uint32_t MESSAGE_LOG_INSIDE = 0xc8;
constexpr int32_t FRAME_BOX_TEXT_INSET = 3;
constexpr uint32_t NUMBER_DIGITS = 10;

bool Disabled(const WindowRecord* window) { return (window->Flags & WINDOW_DISABLED) != 0; }

// Where the two areas do not overlap, the result has its left beyond its right or its top beyond
// its bottom; nothing here normalises it.
ClipRect Intersect(ClipRect clip, const WindowRecord* window) {
  return {std::max(clip.Left, window->Left), std::max(clip.Top, window->Top), std::min(clip.Right, window->Right),
          std::min(clip.Bottom, window->Bottom)};
}

// A failed size query counts as 0 by 0, so the layout carries on as if the piece took no room.
ImageSize FrameSize(const GfxResource* images, uint32_t frame) {
  const Result<ImageSize> size = GraphicsVectors.GetImageSize(images, frame);
  return size.Ok() ? size.value : ImageSize{0, 0};
}

// ---- ImageButton ----------------------------------------------------------

void ImageButtonDraw(WindowRecord* window, ClipRect clip) {
  const auto* b = reinterpret_cast<const ImageButtonRecord*>(window);
  // Lock comes last in the condition, so it is taken only when there is a picture to draw, and a
  // successful Lock always reaches the Unlock below.
  if (!Disabled(window) && b->Images != nullptr && GraphicsVectors.Lock().Ok()) {
    const int32_t x = window->Left, y = window->Top;
    const int32_t w = window->Right - x, h = window->Bottom - y;
    if ((window->State & IMAGE_BUTTON_STRETCH) == 0) {
      GraphicsVectors.DrawImage(DisplaySurface, b->Images, b->Frame, x, y, clip);
    } else if ((window->State & IMAGE_BUTTON_LETTERBOX) != 0 && b->PictureWidth > 0 && b->PictureWidth < w) {
      // The picture keeps the window's proportions, not its own. With a PictureWidth of 600 in an
      // 800 by 600 window, ph is 600 * 600 / 800 = 450, leaving bars of 100 at the sides and 75
      // above and below. The 64-bit product keeps large sizes from overflowing.
      const int32_t pw = b->PictureWidth, ph = int32_t(int64_t(pw) * h / w);
      const int32_t px = x + (w - pw) / 2, py = y + (h - ph) / 2;
      GraphicsVectors.StretchImage(DisplaySurface, b->Images, b->Frame, px, py, pw, ph);
      constexpr uint32_t BLACK = 0xff000000;
      // The top and bottom bars span the full width and the side bars only the picture's height,
      // so the four neither overlap nor leave a gap in the corners.
      GraphicsVectors.FillRectBlend(DisplaySurface, BLACK, x, y, x + w, py, clip);
      GraphicsVectors.FillRectBlend(DisplaySurface, BLACK, x, py + ph, x + w, y + h, clip);
      GraphicsVectors.FillRectBlend(DisplaySurface, BLACK, x, py, px, py + ph, clip);
      GraphicsVectors.FillRectBlend(DisplaySurface, BLACK, px + pw, py, x + w, py + ph, clip);
    } else {
      GraphicsVectors.StretchImage(DisplaySurface, b->Images, b->Frame, x, y, w, h);
    }
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

void ImageButtonDown(WindowRecord* window, int32_t, int32_t, int32_t) {
  QueueGuiMessage(reinterpret_cast<ImageButtonRecord*>(window)->LeftMessage, window);
}

void ImageButtonMiddleDown(WindowRecord* window, int32_t, int32_t, int32_t) {
  QueueGuiMessage(reinterpret_cast<ImageButtonRecord*>(window)->MiddleMessage, window);
}

int32_t ImageButtonHover(WindowRecord* window, int32_t, int32_t) {
  return reinterpret_cast<ImageButtonRecord*>(window)->CursorShape;
}

bool ImageButtonKeyPress(WindowRecord* window, uint32_t key, uint32_t) {
  // Tab is tested before the any-key flag, so it moves the focus even on a button that takes every
  // other key as a left press.
  if (key == KEY_TAB) {
    FocusNextWindow();
    return KEY_USED;
  }
  if ((window->State & IMAGE_BUTTON_ANY_KEY) == 0) return KEY_DECLINED;
  QueueGuiMessage(reinterpret_cast<ImageButtonRecord*>(window)->LeftMessage, window);
  return KEY_USED;
}

constexpr WindowClassTable MakeImageButtonClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = ImageButtonDraw;
  t.ButtonDown = ImageButtonDown;
  t.MiddleDown = ImageButtonMiddleDown;
  t.Hover = ImageButtonHover;
  t.KeyPress = ImageButtonKeyPress;
  return t;
}

// ---- FrameBox ---------------------------------------------------------------

uint32_t LineCount(const FrameBoxRecord* box) { return std::min(box->LineCount, FRAME_BOX_LINES); }

bool IsMessageLog(const WindowRecord* window) {
  return window->Right - window->Left == MESSAGE_LOG_WIDTH && window->Bottom - window->Top == MESSAGE_LOG_HEIGHT;
}

void FrameBoxDraw(WindowRecord* window, ClipRect clip) {
  const auto* box = reinterpret_cast<const FrameBoxRecord*>(window);
  // The clamped count keeps the line index below FRAME_BOX_LINES whatever the record holds. With
  // no lines, neither frame nor text is drawn.
  const uint32_t count = LineCount(box);
  if (count > 0 && WinGfx != nullptr && GraphicsVectors.Lock().Ok()) {
    const bool log = IsMessageLog(window);
    const ImageSize corner = WinGfxPieceSize(FRAME_BOX_PIECES);
    const int32_t w = window->Right - window->Left, h = window->Bottom - window->Top;
    TileWinGfxRect(window, corner.Width, corner.Height, w - corner.Width, h - corner.Height,
                   log ? MESSAGE_LOG_INSIDE : FRAME_BOX_INSIDE, clip);
    DrawWinGfxFrameSet(window, FRAME_BOX_PIECES, FRAME_BOX_PIECES, clip);
    const TextStyle style = WindowStyle.NormalTextStyle;
    const int32_t lineHeight = GetGlyphSizeForStyle(style, u'M').Height;
    const ClipRect inside = Intersect(clip, window);
    const int32_t x = window->Left + corner.Width + FRAME_BOX_TEXT_INSET;
    int32_t y = window->Top + corner.Height;
    // The log keeps its newest line (line 0, at the bottom) in sight: it shows
    // at most four lines and no more than its inside holds at this font's height.
    const int32_t insideHeight = h - 2 * corner.Height;
    // At least one line is allowed even if the inside is lower than the font, and a zero line
    // height never reaches the division. An inside of 50 with lines of 14 gives 3.
    const uint32_t fitting = lineHeight > 0 ? uint32_t(std::max(1, insideHeight / lineHeight)) : 1;
    const uint32_t shown = log ? std::min({count, MESSAGE_LOG_SHOWN_LINES, fitting}) : count;
    for (uint32_t k = 0; k < shown; ++k) {
      const uint32_t line = log ? shown - 1 - k : k;  // the log's line 0 lowest
      // A null line still takes up its row, because y advances either way.
      if (box->Lines[line] != nullptr) DrawTextAligned(DisplaySurface, inside, style, box->Lines[line], {x, y});
      y += lineHeight;
    }
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

void FrameBoxDown(WindowRecord* window, int32_t, int32_t, int32_t) {
  const auto* box = reinterpret_cast<const FrameBoxRecord*>(window);
  if (LineCount(box) > 0) QueueGuiMessage(box->Message, window);
}

int32_t FrameBoxHover(WindowRecord* window, int32_t, int32_t) {
  return reinterpret_cast<FrameBoxRecord*>(window)->CursorShape;
}

// An empty box draws nothing of its own, so it reports no hit either.
WindowRecord* FrameBoxHitTest(WindowRecord* window, int32_t x, int32_t y) {
  if (LineCount(reinterpret_cast<const FrameBoxRecord*>(window)) == 0) return nullptr;
  return WindowHitTest(window, x, y);
}

constexpr WindowClassTable MakeFrameBoxClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = FrameBoxDraw;
  t.ButtonDown = FrameBoxDown;
  t.Hover = FrameBoxHover;
  t.HitTest = FrameBoxHitTest;
  return t;
}

// ---- ValueGauge -------------------------------------------------------------

void ValueGaugeRelocate(WindowRecord* window, uint8_t* base) {
  WindowRelocate(window, base);
  auto* g = reinterpret_cast<ValueGaugeRecord*>(window);
  if ((window->Flags & WINDOW_HAS_TOOLTIP) == 0) return;
  const uintptr_t word = ReadTooltipWord(window);
  char16_t* text = nullptr;
  // The flag decides how the tooltip word is read: as a pointer to the text itself or as a string
  // id to look up. If the lookup fails, no parameters are set.
  if ((window->Flags & WINDOW_TOOLTIP_TEXT) != 0) {
    text = reinterpret_cast<char16_t*>(word);
  } else {
    const Result<char16_t*> found = GetString(StringId(word));
    if (found.Ok()) text = found.value;
  }
  if (text == nullptr) return;
  SetTextParameter(0, g->Texts[0], text);
  SetTextParameter(1, g->Texts[1], text);
  if ((window->State & GAUGE_SECOND_VALUE) != 0) SetTextParameter(2, g->Texts[2], text);
}

// Ten digits are enough for any 32-bit value, the largest being 4294967295.
void WriteNumber(char16_t* text, uint32_t value) {
  KernelVectors.FormatNumber(FORMAT_TERMINATE, 0, NUMBER_DIGITS, 1, NumberValue{value}, text);
}

void ValueGaugeDraw(WindowRecord* window, ClipRect clip) {
  auto* g = reinterpret_cast<ValueGaugeRecord*>(window);
  const bool second = (window->State & GAUGE_SECOND_VALUE) != 0;
  if (g->Images != nullptr && GraphicsVectors.Lock().Ok()) {
    const ClipRect inside = Intersect(clip, window);
    const uint32_t f = g->FirstFrame;
    const int32_t top = window->Top, left = window->Left, right = window->Right;
    const int32_t startWidth = FrameSize(g->Images, f).Width, endWidth = FrameSize(g->Images, f + 2).Width;
    // The track is what the two end pieces leave free. Its length is held at zero if the window is
    // narrower than both together.
    const int32_t trackStart = left + startWidth, trackEnd = right - endWidth;
    const int64_t length = std::max(0, trackEnd - trackStart);
    GraphicsVectors.DrawImage(DisplaySurface, g->Images, f, left, top, inside);
    GraphicsVectors.TileImage(DisplaySurface, g->Images, f + 1, trackStart, top, trackEnd, TileEndOneTile, inside);
    GraphicsVectors.DrawImage(DisplaySurface, g->Images, f + 2, trackEnd, top, inside);
    const uint64_t scale = GaugeScale(g);
    // A capped scale can be smaller than a value: nothing runs past the track.
    const auto along = [&](uint32_t v) {
      // Maps a value to an x on the track: with a track of 200 and a scale of 400, a value of 100
      // lands 50 pixels in. GaugeScale returns at least 1, so the division is sound.
      return trackStart + int32_t(std::min<int64_t>(int64_t(v) * length / int64_t(scale), length));
    };
    // Without a divisor there is no share to show: the body alone.
    const bool measured = GaugeDivisor(g->Maximum, g->SecondValue, window->State) != 0;
    if (measured && g->Value != 0) {
      // s is the first of three consecutive frames: left end, tiled middle and right end. The left
      // end is set back by its own width so that the middle starts exactly at the track.
      const uint32_t s = f + GaugeColourSet(g->Value, g->Maximum, g->SecondValue, window->State);
      const int32_t fillEnd = along(g->Value);
      GraphicsVectors.DrawImage(DisplaySurface, g->Images, s, trackStart - FrameSize(g->Images, s).Width, top, inside);
      GraphicsVectors.TileImage(DisplaySurface, g->Images, s + 1, trackStart, top, fillEnd, TileEndOneTile, inside);
      GraphicsVectors.DrawImage(DisplaySurface, g->Images, s + 2, fillEnd, top, inside);
    }
    // Half the mark's width is subtracted so that its centre, not its left edge, stands at the
    // value.
    const int32_t markHalf = FrameSize(g->Images, f + GAUGE_MARK_FRAME).Width / 2;
    if (measured)
      GraphicsVectors.DrawImage(DisplaySurface, g->Images, f + GAUGE_MARK_FRAME, along(g->Maximum) - markHalf, top,
                                inside);
    if (measured && second)
      GraphicsVectors.DrawImage(DisplaySurface, g->Images, f + GAUGE_MARK_FRAME, along(g->SecondValue) - markHalf,
                                top, inside);
    GraphicsVectors.Unlock();
  }
  // The texts are written outside the locked part, so they follow the values even when the gauge
  // has no images or the lock fails.
  WriteNumber(g->Texts[0], g->Value);
  WriteNumber(g->Texts[1], g->Maximum);
  if (second) WriteNumber(g->Texts[2], g->SecondValue);
  WindowDraw(window, clip);
}

constexpr WindowClassTable MakeValueGaugeClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Relocate = ValueGaugeRelocate;
  t.Draw = ValueGaugeDraw;
  return t;
}

}  // namespace

const WindowClassTable ImageButton = MakeImageButtonClass();
const WindowClassTable FrameBox = MakeFrameBoxClass();
const WindowClassTable ValueGauge = MakeValueGaugeClass();

// Picks the smaller limit: a maximum of 100 with a second value of 60 gives 60. A second value of
// 0 in use gives 0, which makes ValueGaugeDraw leave out both fill and marks.
uint32_t GaugeDivisor(uint32_t maximum, uint32_t secondValue, uint32_t state) {
  return (state & GAUGE_SECOND_VALUE) != 0 && secondValue < maximum ? secondValue : maximum;
}

// Returns a frame offset from FirstFrame, a multiple of 3 from 3 to 18, since each set has three
// frames. With the warning at the upper end only, 85 of 100 passes the limits 80 and 84, stops at
// 88 and gives 9.
uint32_t GaugeColourSet(uint32_t value, uint32_t maximum, uint32_t secondValue, uint32_t state) {
  const uint32_t divisor = GaugeDivisor(maximum, secondValue, state);
  // Nothing to measure against: a value over nothing is full.
  const uint64_t p = divisor == 0 ? (value != 0 ? 100 : 0) : uint64_t(value) * 100 / divisor;
  if ((state & GAUGE_WARN_BOTH_ENDS) == 0) {
    static constexpr uint32_t limits[] = {80, 84, 88, 92, 96};
    for (uint32_t i = 0; i < 5; ++i)
      if (p < limits[i]) return 3 + 3 * i;
    return 18;
  }
  // The first match wins, so the bands must stay in ascending order. The set falls from 18 to 3 as
  // the share nears the middle range of 40 to 85, then climbs again: 20 percent gives 12, 85 gives
  // 3 and 94 or more gives 18.
  static constexpr struct {
    uint32_t below, set;
  } bands[] = {{8, 18}, {16, 15}, {24, 12}, {32, 9}, {40, 6}, {86, 3}, {88, 6}, {90, 9}, {92, 12}, {94, 15}};
  for (const auto& band : bands)
    if (p < band.below) return band.set;
  return 18;
}

// Grows the base fourfold until it covers each value in use: a base of 100 with a value of 500
// goes to 400 and then 1600. Growth stops before reaching the limit, so the result can be below a
// value, and callers must clamp.
uint64_t GaugeScale(const ValueGaugeRecord* gauge) {
  uint64_t scale = gauge->BaseScale != 0 ? gauge->BaseScale : 1;  // a zero base would never grow
  const bool second = (gauge->Window.State & GAUGE_SECOND_VALUE) != 0;
  // The scale stays below 2^31, so that it fits the signed word it was kept in.
  while ((scale < gauge->Value || scale < gauge->Maximum || (second && scale < gauge->SecondValue)) &&
         scale * 4 < GAUGE_SCALE_LIMIT)
    scale *= 4;
  return scale;
}
