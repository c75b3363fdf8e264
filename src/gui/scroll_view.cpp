/*
 * Shows one content window through a smaller viewport, with optional scroll bars and frames.
 * Layout measures the content, decides which bars are needed and derives the viewport; Reposition
 * then clamps the offsets, moves the content and places the thumbs. Mouse input changes the
 * offsets and goes back through Reposition, so drawing and hit testing work from its results.
 * Offsets run from zero down to minus the hidden length, so adding a positive amount reveals
 * earlier content. Bits in the window's State record which bars are shown and what is being
 * pressed.
 */
#include "gui/scroll_view.h"

#include <algorithm>

#include "gui/buttons.h"
#include "gui/lists.h"
#include "platform/mouse_input.h"

namespace {

constexpr uint32_t FRAME_LEFT_ARROW = 0x5a, FRAME_RIGHT_ARROW = 0x5b, FRAME_H_THUMB = 0x5c, FRAME_H_TRACK = 0x5d;
constexpr uint32_t FRAME_UP_ARROW = 0x5e, FRAME_DOWN_ARROW = 0x5f, FRAME_V_THUMB = 0x60, FRAME_V_TRACK = 0x61;
// Added to the normal frame number: the left arrow 0x5a becomes 0x62 while pressed.
constexpr uint32_t FRAME_PRESSED_OFFSET = 8;  // arrows, thumb middles and tracks
constexpr uint32_t FRAME_THUMB_LEFT = 0xc0, FRAME_THUMB_RIGHT = 0xc1, FRAME_THUMB_TOP = 0xc2,
                   FRAME_THUMB_BOTTOM = 0xc3;
// The thumb's end pieces have their own offset, so a dragged left end is 0xc0 + 4 = 0xc4.
constexpr uint32_t FRAME_THUMB_END_DRAGGED_OFFSET = 4;
// Each set is a run of eight pieces, so 0x6a reaches to 0x71 and the inner set follows at 0x72.
constexpr uint32_t FRAME_OUTER_SET = 0x6a, FRAME_INNER_SET = 0x72, FRAME_VIEW_BACKGROUND = 0x7a;
constexpr int32_t CURSOR_NORMAL = 0, CURSOR_PAN_BOTH = 1, CURSOR_PAN_VERTICAL = 4, CURSOR_PAN_HORIZONTAL = 5;

ScrollViewRecord* AsView(WindowRecord* window) { return reinterpret_cast<ScrollViewRecord*>(window); }
ImageSize PieceSize(uint32_t frame) { return WinGfxPieceSize(frame); }
bool IsDisabled(const WindowRecord* window) { return (window->Flags & WINDOW_DISABLED) != 0; }

// Tells whether a bar is shown now; whether one is permitted is held in the separate allow bits
// that Layout reads.
bool HasH(const WindowRecord* w) { return (w->State & (SCROLL_H_TOP | SCROLL_H_BOTTOM)) != 0; }
bool HasV(const WindowRecord* w) { return (w->State & (SCROLL_V_LEFT | SCROLL_V_RIGHT)) != 0; }
int32_t HThickness() { return PieceSize(FRAME_LEFT_ARROW).Height; }
int32_t HArrowLength() { return PieceSize(FRAME_LEFT_ARROW).Width; }
int32_t VThickness() { return PieceSize(FRAME_UP_ARROW).Width; }
int32_t VArrowLength() { return PieceSize(FRAME_UP_ARROW).Height; }

void SetCursorShape(int32_t shape) {
  if (MouseVectors.SetMouseCursor(uint32_t(shape)).Failed()) return;  // a missing shape keeps the cursor
}

// The horizontal bar's extent along x and the vertical bar's along y, relative to the window.
struct BarSpan {
  // Half open: end is the first position past the bar.
  int32_t start, end;
};
// Leaves the corner to the vertical bar. In a window 200 wide with a bar 16 thick on the right,
// the span is 0 to 184; with that bar on the left it is 16 to 200.
BarSpan HorizontalSpan(const WindowRecord* w) {
  const int32_t width = w->Right - w->Left;
  return {(w->State & SCROLL_V_LEFT) ? VThickness() : 0, (w->State & SCROLL_V_RIGHT) ? width - VThickness() : width};
}
BarSpan VerticalSpan(const WindowRecord* w) {
  const int32_t height = w->Bottom - w->Top;
  return {(w->State & SCROLL_H_TOP) ? HThickness() : 0, (w->State & SCROLL_H_BOTTOM) ? height - HThickness() : height};
}
// Falls back to the bottom position when no horizontal bar is shown, so callers check HasH first.
int32_t HorizontalBarY(const WindowRecord* w) {
  return (w->State & SCROLL_H_TOP) ? 0 : w->Bottom - w->Top - HThickness();
}
int32_t VerticalBarX(const WindowRecord* w) { return (w->State & SCROLL_V_LEFT) ? 0 : w->Right - w->Left - VThickness(); }

// The thickness of the frames on one side only; Layout subtracts it twice.
int32_t FramesWidth(const WindowRecord* w) {
  return ((w->State & SCROLL_FRAME_OUTER) ? PieceSize(FRAME_OUTER_SET).Width : 0) +
         ((w->State & SCROLL_FRAME_INNER) ? PieceSize(FRAME_INNER_SET).Width : 0);
}
int32_t FramesHeight(const WindowRecord* w) {
  return ((w->State & SCROLL_FRAME_OUTER) ? PieceSize(FRAME_OUTER_SET).Height : 0) +
         ((w->State & SCROLL_FRAME_INNER) ? PieceSize(FRAME_INNER_SET).Height : 0);
}

// The base call goes first so that FirstChild can be followed here. The content's size is taken
// from its right and bottom offsets, as in Layout, and scrolling starts at the origin.
void ScrollViewRelocate(WindowRecord* window, uint8_t* base) {
  WindowRelocate(window, base);
  ScrollViewRecord* v = AsView(window);
  if (WindowRecord* content = window->FirstChild) {
    v->ContentWidth = content->RightOffset;
    v->ContentHeight = content->BottomOffset;
  }
  v->OffsetX = v->OffsetY = 0;
}

// Thumb length and start along one bar; no division while the bar is hidden.
void Thumb(int32_t trackLength, int32_t viewport, int32_t content, int32_t offset, int32_t minimum, int32_t before,
           int32_t& start, int32_t& end) {
  // The thumb takes the share of the track that the viewport takes of the content, but no less
  // than the minimum. A track of 200, a viewport of 100 and content of 400 give 50. The product is
  // formed in 64 bits so that large contents do not overflow it.
  const int32_t length = std::max<int32_t>(
      content > 0 ? int32_t(int64_t(viewport) * trackLength / content) : trackLength, minimum);
  const int32_t spare = content - viewport;
  // The thumb moves over the track less its own length, so that it ends exactly at the track's
  // end. With the numbers above and offset -150, along is 150 * 150 / 300 = 75; at -300 it is 150,
  // and 150 + 50 fills the track. Content that fits leaves the thumb at the start.
  const int32_t along = spare > 0 ? int32_t(int64_t(-offset) * (trackLength - length) / spare) : 0;
  start = before + along;
  end = start + length;
}

// The bar's track length: the window's length less both arrows and the other bar.
int32_t HTrackLength(const WindowRecord* w) {
  // A span of 184 with arrows 16 long leaves a track of 152.
  const BarSpan span = HorizontalSpan(w);
  return span.end - span.start - 2 * HArrowLength();
}
int32_t VTrackLength(const WindowRecord* w) {
  const BarSpan span = VerticalSpan(w);
  return span.end - span.start - 2 * VArrowLength();
}

// Recognises the list classes by the address of their class table; the wheel handler uses this to
// choose its step.
bool IsListContent(const WindowRecord* content) {
  return content &&
         (content->Class == &StringList || content->Class == &TextList || content->Class == &ItemList);
}

// --- Drawing.

void DrawFrameSetRect(uint32_t base, int32_t x0, int32_t y0, int32_t x1, int32_t y1, ClipRect clip) {
  // The pieces follow the base in a fixed order: four corners, then the top, left, right and
  // bottom edges. The first corner's size is used for all four, so the corners of a set must match
  // in size.
  const ImageSize c = PieceSize(base);
  GraphicsVectors.TileImage(DisplaySurface, WinGfx, base + 4, x0 + c.Width, y0, x1 - c.Width, TileEndOneTile, clip);
  GraphicsVectors.TileImage(DisplaySurface, WinGfx, base + 7, x0 + c.Width, y1 - c.Height, x1 - c.Width,
                            TileEndOneTile, clip);
  GraphicsVectors.TileImage(DisplaySurface, WinGfx, base + 5, x0, y0 + c.Height, TileEndOneTile, y1 - c.Height,
                            clip);
  GraphicsVectors.TileImage(DisplaySurface, WinGfx, base + 6, x1 - c.Width, y0 + c.Height, TileEndOneTile,
                            y1 - c.Height, clip);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, base + 0, x0, y0, clip);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, base + 1, x1 - c.Width, y0, clip);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, base + 2, x0, y1 - c.Height, clip);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, base + 3, x1 - c.Width, y1 - c.Height, clip);
}

// The result is inverted when the areas do not meet, for instance when a pressed track part has no
// length.
ClipRect Narrow(ClipRect clip, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {std::max(clip.Left, left), std::max(clip.Top, top), std::min(clip.Right, right),
          std::min(clip.Bottom, bottom)};
}

// Reads the thumb edges that Reposition stored relative to the window, so they must be current
// before a draw.
void DrawHorizontalBar(WindowRecord* w, ClipRect clip) {
  const ScrollViewRecord* v = AsView(w);
  const uint32_t state = w->State;
  const BarSpan span = HorizontalSpan(w);
  const int32_t x0 = w->Left + span.start, x1 = w->Left + span.end, y = w->Top + HorizontalBarY(w);
  const int32_t arrow = HArrowLength();
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx,
                            FRAME_LEFT_ARROW + ((state & SCROLL_LEFT_ARROW) ? FRAME_PRESSED_OFFSET : 0), x0, y, clip);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx,
                            FRAME_RIGHT_ARROW + ((state & SCROLL_RIGHT_ARROW) ? FRAME_PRESSED_OFFSET : 0), x1 - arrow,
                            y, clip);
  const int32_t trackStart = x0 + arrow, trackEnd = x1 - arrow;
  // Everything from here on is clipped to the track, which keeps the thumb and the tiles off the
  // arrows.
  const ClipRect track = Narrow(clip, trackStart, y, trackEnd, y + HThickness());
  GraphicsVectors.TileImage(DisplaySurface, WinGfx, FRAME_H_TRACK, trackStart, y, trackEnd, TileEndOneTile, track);
  // The pressed parts share the track's phase: tiled from its start, clipped to the part.
  if (state & SCROLL_TRACK_LEFT)
    GraphicsVectors.TileImage(DisplaySurface, WinGfx, FRAME_H_TRACK + FRAME_PRESSED_OFFSET, trackStart, y, trackEnd,
                              TileEndOneTile, Narrow(track, trackStart, y, w->Left + v->ThumbLeft, y + HThickness()));
  if (state & SCROLL_TRACK_RIGHT)
    GraphicsVectors.TileImage(DisplaySurface, WinGfx, FRAME_H_TRACK + FRAME_PRESSED_OFFSET, trackStart, y, trackEnd,
                              TileEndOneTile, Narrow(track, w->Left + v->ThumbRight, y, trackEnd, y + HThickness()));
  const bool dragged = (state & SCROLL_H_THUMB) != 0;
  const uint32_t endOffset = dragged ? FRAME_THUMB_END_DRAGGED_OFFSET : 0;
  // The middle piece is tiled only between the two end pieces. Reposition's minimum thumb length
  // of two left ends keeps the ends from overlapping when both are equally wide.
  const int32_t t0 = w->Left + v->ThumbLeft, t1 = w->Left + v->ThumbRight;
  const int32_t leftEnd = PieceSize(FRAME_THUMB_LEFT).Width, rightEnd = PieceSize(FRAME_THUMB_RIGHT).Width;
  GraphicsVectors.TileImage(DisplaySurface, WinGfx, FRAME_H_THUMB + (dragged ? FRAME_PRESSED_OFFSET : 0),
                            t0 + leftEnd, y, t1 - rightEnd, TileEndOneTile, Narrow(track, t0 + leftEnd, y, t1 - rightEnd, y + HThickness()));
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_THUMB_LEFT + endOffset, t0, y, track);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_THUMB_RIGHT + endOffset, t1 - rightEnd, y, track);
}

// The horizontal bar's drawing with the axes exchanged: TileEndOneTile now stands in the place of
// the right edge, so the tiles repeat downwards in a single column. A change to one of the two
// functions usually belongs in the other as well.
void DrawVerticalBar(WindowRecord* w, ClipRect clip) {
  const ScrollViewRecord* v = AsView(w);
  const uint32_t state = w->State;
  const BarSpan span = VerticalSpan(w);
  const int32_t y0 = w->Top + span.start, y1 = w->Top + span.end, x = w->Left + VerticalBarX(w);
  const int32_t arrow = VArrowLength();
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx,
                            FRAME_UP_ARROW + ((state & SCROLL_UP_ARROW) ? FRAME_PRESSED_OFFSET : 0), x, y0, clip);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx,
                            FRAME_DOWN_ARROW + ((state & SCROLL_DOWN_ARROW) ? FRAME_PRESSED_OFFSET : 0), x,
                            y1 - arrow, clip);
  const int32_t trackStart = y0 + arrow, trackEnd = y1 - arrow;
  const ClipRect track = Narrow(clip, x, trackStart, x + VThickness(), trackEnd);
  GraphicsVectors.TileImage(DisplaySurface, WinGfx, FRAME_V_TRACK, x, trackStart, TileEndOneTile, trackEnd, track);
  if (state & SCROLL_TRACK_UP)
    GraphicsVectors.TileImage(DisplaySurface, WinGfx, FRAME_V_TRACK + FRAME_PRESSED_OFFSET, x, trackStart,
                              TileEndOneTile, trackEnd, Narrow(track, x, trackStart, x + VThickness(), w->Top + v->ThumbTop));
  if (state & SCROLL_TRACK_DOWN)
    GraphicsVectors.TileImage(DisplaySurface, WinGfx, FRAME_V_TRACK + FRAME_PRESSED_OFFSET, x, trackStart,
                              TileEndOneTile, trackEnd,
                              Narrow(track, x, w->Top + v->ThumbBottom, x + VThickness(), trackEnd));
  const bool dragged = (state & SCROLL_V_THUMB) != 0;
  const uint32_t endOffset = dragged ? FRAME_THUMB_END_DRAGGED_OFFSET : 0;
  // As with the horizontal bar, the thumb edges are relative to the window and become screen
  // positions here.
  const int32_t t0 = w->Top + v->ThumbTop, t1 = w->Top + v->ThumbBottom;
  const int32_t topEnd = PieceSize(FRAME_THUMB_TOP).Height, bottomEnd = PieceSize(FRAME_THUMB_BOTTOM).Height;
  GraphicsVectors.TileImage(DisplaySurface, WinGfx, FRAME_V_THUMB + (dragged ? FRAME_PRESSED_OFFSET : 0), x,
                            t0 + topEnd, TileEndOneTile, t1 - bottomEnd,
                            Narrow(track, x, t0 + topEnd, x + VThickness(), t1 - bottomEnd));
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_THUMB_TOP + endOffset, x, t0, track);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_THUMB_BOTTOM + endOffset, x, t1 - bottomEnd, track);
}

void ScrollViewDraw(WindowRecord* window, ClipRect clip) {
  const ScrollViewRecord* v = AsView(window);
  if (GraphicsVectors.Lock().Ok()) {
    const uint32_t state = window->State;
    if (HasH(window)) DrawHorizontalBar(window, clip);
    if (HasV(window)) DrawVerticalBar(window, clip);
    // What is left inside the bars: frames, then the viewport.
    int32_t x0 = window->Left, y0 = window->Top, x1 = window->Right, y1 = window->Bottom;
    // These steps arrive at the same inner rectangle as the insets and viewport size from Layout.
    // If one of the two changes, the background and the content no longer line up.
    if (state & SCROLL_H_TOP) y0 += HThickness();
    if (state & SCROLL_H_BOTTOM) y1 -= HThickness();
    if (state & SCROLL_V_LEFT) x0 += VThickness();
    if (state & SCROLL_V_RIGHT) x1 -= VThickness();
    // The outer frame must come first, because each frame shrinks the rectangle that the next one
    // fills. With sizes 2 and 3, the edges 0 to 200 become 2 to 198 and then 5 to 195.
    for (const uint32_t frame : {SCROLL_FRAME_OUTER, SCROLL_FRAME_INNER}) {
      if ((state & frame) == 0) continue;
      const uint32_t base = frame == SCROLL_FRAME_OUTER ? FRAME_OUTER_SET : FRAME_INNER_SET;
      DrawFrameSetRect(base, x0, y0, x1, y1, clip);
      const ImageSize size = PieceSize(base);
      x0 += size.Width, y0 += size.Height, x1 -= size.Width, y1 -= size.Height;
    }
    // With both bits set the edit background wins; the plain one is frame 0.
    if (state & (SCROLL_BACKGROUND_EDIT | SCROLL_BACKGROUND_PLAIN))
      GraphicsVectors.TileImage(DisplaySurface, WinGfx, (state & SCROLL_BACKGROUND_EDIT) ? FRAME_VIEW_BACKGROUND : 0,
                                x0, y0, x1, y1, clip);
    GraphicsVectors.Unlock();
  }
  // The content is usually larger than the viewport, so without this narrower clip it would paint
  // over the bars and frames just drawn.
  const int32_t left = window->Left + v->InsetX, top = window->Top + v->InsetY;
  WindowDraw(window, Narrow(clip, left, top, left + v->ViewportWidth, top + v->ViewportHeight));
}

// --- Scrolling.

void ScrollBy(WindowRecord* window, int32_t dx, int32_t dy) {
  ScrollViewRecord* v = AsView(window);
  v->OffsetX += dx;
  v->OffsetY += dy;
  ScrollViewReposition(window);
  InvalidateWindow(window);
}

// Listed in the order in which the parts lie along a bar, apart from the thumb's place in the hit
// test, which depends on the scroll position.
enum class BarPart { None, StartArrow, EndArrow, TrackBefore, Thumb, TrackAfter };

// Which part of the horizontal bar (vertical: false) lies under a point.
BarPart PartAt(const WindowRecord* w, bool horizontal, int32_t x, int32_t y) {
  const ScrollViewRecord* v = reinterpret_cast<const ScrollViewRecord*>(w);
  // The thumb edges and spans are relative to the window, so the point is converted once and both
  // axes then share the tests below.
  const int32_t rx = x - w->Left, ry = y - w->Top;
  int32_t along, across, barAt, thickness, thumb0, thumb1, arrow;
  BarSpan span;
  if (horizontal) {
    if (!HasH(w)) return BarPart::None;
    span = HorizontalSpan(w), along = rx, across = ry, barAt = HorizontalBarY(w), thickness = HThickness();
    thumb0 = v->ThumbLeft, thumb1 = v->ThumbRight, arrow = HArrowLength();
  } else {
    if (!HasV(w)) return BarPart::None;
    span = VerticalSpan(w), along = ry, across = rx, barAt = VerticalBarX(w), thickness = VThickness();
    thumb0 = v->ThumbTop, thumb1 = v->ThumbBottom, arrow = VArrowLength();
  }
  // Checked from the outside in, with upper limits excluded. For a span of 0 to 184, arrows of 16
  // and a thumb from 60 to 100, position 10 is the start arrow, 40 the track before, 80 the thumb,
  // 120 the track after and 170 the end arrow.
  if (across < barAt || across >= barAt + thickness || along < span.start || along >= span.end) return BarPart::None;
  if (along < span.start + arrow) return BarPart::StartArrow;
  if (along >= span.end - arrow) return BarPart::EndArrow;
  if (along < thumb0) return BarPart::TrackBefore;
  if (along < thumb1) return BarPart::Thumb;
  return BarPart::TrackAfter;
}

// Handles a press in the first bar that contains it and ignores presses elsewhere. A track press
// scrolls at once, an arrow press only sets bits for Tick to act on, and a thumb press prepares
// for Drag.
void ScrollViewButtonDown(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  ScrollViewRecord* v = AsView(window);
  for (const bool horizontal : {true, false}) {
    const BarPart part = PartAt(window, horizontal, x, y);
    if (part == BarPart::None) continue;
    // Half the viewport along the bar's axis, rounded down: 101 gives 50.
    const int32_t half = (horizontal ? v->ViewportWidth : v->ViewportHeight) / 2;
    switch (part) {
      case BarPart::Thumb:
        window->State |= horizontal ? SCROLL_H_THUMB : SCROLL_V_THUMB;
        // Remembers where inside the thumb it was grabbed, so the thumb does not jump to the
        // pointer on the first drag. Middle-button panning keeps a plain event position in the
        // same fields.
        if (horizontal) v->PressX = x - window->Left - v->ThumbLeft;
        else v->PressY = y - window->Top - v->ThumbTop;
        break;
      case BarPart::StartArrow:
        window->State |= SCROLL_ARROW_HELD | (horizontal ? SCROLL_LEFT_ARROW : SCROLL_UP_ARROW);
        break;
      case BarPart::EndArrow:
        window->State |= SCROLL_ARROW_HELD | (horizontal ? SCROLL_RIGHT_ARROW : SCROLL_DOWN_ARROW);
        break;
      case BarPart::TrackBefore:
        window->State |= horizontal ? SCROLL_TRACK_LEFT : SCROLL_TRACK_UP;
        ScrollBy(window, horizontal ? half : 0, horizontal ? 0 : half);
        break;
      case BarPart::TrackAfter:
        window->State |= horizontal ? SCROLL_TRACK_RIGHT : SCROLL_TRACK_DOWN;
        ScrollBy(window, horizontal ? -half : 0, horizontal ? 0 : -half);
        break;
      case BarPart::None: break;
    }
    // Needed even after ScrollBy's own redraw request, since the arrow and thumb cases do not
    // scroll but still change their pressed look.
    InvalidateWindow(window);
    return;
  }
}

// Works from a copy of the state, because the press bits are cleared before the track bits are
// looked at. The second half page makes a full click move by about one viewport: 50 and 50 for a
// height of 100.
void ScrollViewButtonUp(WindowRecord* window, int32_t, int32_t, int32_t) {
  const ScrollViewRecord* v = AsView(window);
  const uint32_t state = window->State;
  window->State &= ~SCROLL_PRESS_BITS;
  // A click on the track pages once on the press and once on the release.
  if (state & SCROLL_TRACK_LEFT) ScrollBy(window, v->ViewportWidth / 2, 0);
  if (state & SCROLL_TRACK_RIGHT) ScrollBy(window, -(v->ViewportWidth / 2), 0);
  if (state & SCROLL_TRACK_UP) ScrollBy(window, 0, v->ViewportHeight / 2);
  if (state & SCROLL_TRACK_DOWN) ScrollBy(window, 0, -(v->ViewportHeight / 2));
  InvalidateWindow(window);
}

// The offset that puts a thumb start at `along` (relative to the window).
int32_t OffsetForThumb(int32_t along, int32_t before, int32_t trackLength, int32_t thumbLength, int32_t viewport,
                       int32_t content) {
  // The inverse of Thumb. With a start at 95, 20 before the track, a track of 200, a thumb of 50,
  // a viewport of 100 and content of 400, it gives 75 * 300 / 150, so offset -150. A thumb that
  // fills its track cannot travel, and the early return avoids dividing by zero.
  const int32_t travel = trackLength - thumbLength;
  if (travel <= 0) return 0;
  return -int32_t(int64_t(along - before) * (content - viewport) / travel);
}

// Computes the offset from the pointer afresh each time, so rounding does not add up over a long
// drag. Dragging past the ends gives an offset out of range, which Reposition pulls back.
void ScrollViewDrag(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  ScrollViewRecord* v = AsView(window);
  if (window->State & SCROLL_H_THUMB) {
    const int32_t before = HorizontalSpan(window).start + HArrowLength();
    v->OffsetX = OffsetForThumb(x - window->Left - v->PressX, before, HTrackLength(window),
                                v->ThumbRight - v->ThumbLeft, v->ViewportWidth, v->ContentWidth);
    ScrollViewReposition(window);
    InvalidateWindow(window);
  }
  if (window->State & SCROLL_V_THUMB) {
    const int32_t before = VerticalSpan(window).start + VArrowLength();
    v->OffsetY = OffsetForThumb(y - window->Top - v->PressY, before, VTrackLength(window),
                                v->ThumbBottom - v->ThumbTop, v->ViewportHeight, v->ContentHeight);
    ScrollViewReposition(window);
    InvalidateWindow(window);
  }
}

// Scrolls by one arrow step per call for as long as the button is held. The press itself does not
// move the content, so the first movement comes with the first tick.
void ScrollViewTick(WindowRecord* window) {
  const ScrollViewRecord* v = AsView(window);
  const uint32_t state = window->State;
  if ((state & SCROLL_ARROW_HELD) == 0) return;
  int32_t dx = 0, dy = 0;
  if (state & SCROLL_LEFT_ARROW) dx = v->ArrowStepX;
  if (state & SCROLL_RIGHT_ARROW) dx = -v->ArrowStepX;
  if (state & SCROLL_UP_ARROW) dy = v->ArrowStepY;
  if (state & SCROLL_DOWN_ARROW) dy = -v->ArrowStepY;
  ScrollBy(window, dx, dy);
}

void ScrollViewWheel(WindowRecord* window, int32_t, int32_t, int32_t steps) {
  // The wheel moves the vertical axis only and is ignored during any press or middle hold, where
  // it would disturb the position that a drag is working from.
  if (!HasV(window) || (window->State & (SCROLL_PRESS_BITS | SCROLL_MIDDLE_HELD)) || IsDisabled(window) ||
      steps == 0)
    return;
  const int32_t step = IsListContent(window->FirstChild) ? WindowStyle.ListWheelStep : WindowStyle.ScrollWheelStep;
  ScrollBy(window, 0, steps * step);
}

// Left and top edges count as inside, right and bottom as outside. The bars and frames lie outside
// the viewport.
bool InViewport(const WindowRecord* window, int32_t x, int32_t y) {
  const ScrollViewRecord* v = reinterpret_cast<const ScrollViewRecord*>(window);
  const int32_t left = window->Left + v->InsetX, top = window->Top + v->InsetY;
  return x >= left && x < left + v->ViewportWidth && y >= top && y < top + v->ViewportHeight;
}

// The shape shows the axes that can pan, which are those with a visible bar.
int32_t PanningCursor(const WindowRecord* window) {
  if (HasH(window) && HasV(window)) return CURSOR_PAN_BOTH;
  if (HasV(window)) return CURSOR_PAN_VERTICAL;
  if (HasH(window)) return CURSOR_PAN_HORIZONTAL;
  return CURSOR_NORMAL;
}

// The held bit is set wherever the button goes down and blocks the wheel until release. Panning
// starts only from inside the viewport, so a press on a bar leaves the content still.
void ScrollViewMiddleDown(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  ScrollViewRecord* v = AsView(window);
  CursorAtEventPosition.store(1);
  window->State |= SCROLL_MIDDLE_HELD;
  // Kept as event coordinates, not relative to the window, because MiddleDrag compares them
  // directly and moves the pointer back to them.
  v->PressX = x;
  v->PressY = y;
  if (InViewport(window, x, y)) {
    window->State |= SCROLL_PANNING;
    SetCursorShape(PanningCursor(window));
  }
}

void ScrollViewMiddleDrag(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  ScrollViewRecord* v = AsView(window);
  if ((window->State & SCROLL_PANNING) == 0) return;
  // An axis without a bar contributes nothing. The content follows the pointer: a press at x 300
  // and an event at 310 add 10 to the offset. An event with no movement stops here, which also
  // covers one reported at the press point itself.
  const int32_t dx = HasH(window) ? x - v->PressX : 0, dy = HasV(window) ? y - v->PressY : 0;
  if (dx == 0 && dy == 0) return;
  ScrollBy(window, dx, dy);
  // The cursor goes back to the press point, so panning is relative.
  MouseVectors.SetMousePosition(v->PressX, v->PressY);
}

// The panning bit is read before it is cleared, since the normal cursor has to be restored only if
// panning had changed it.
void ScrollViewMiddleUp(WindowRecord* window, int32_t, int32_t, int32_t) {
  const bool panning = (window->State & SCROLL_PANNING) != 0;
  window->State &= ~(SCROLL_PANNING | SCROLL_MIDDLE_HELD);
  CursorAtEventPosition.store(0);
  if (panning) SetCursorShape(CURSOR_NORMAL);
}

// Reports the panning shape for as long as panning lasts, matching the one set when it began.
int32_t ScrollViewHover(WindowRecord* window, int32_t, int32_t) {
  return (window->State & SCROLL_PANNING) ? PanningCursor(window) : CURSOR_NORMAL;
}

// While panning, the view keeps every event, even with the pointer over the content. Outside the
// viewport the view answers for itself, because the content's rectangle can extend beneath the
// bars and would otherwise catch their presses.
WindowRecord* ScrollViewHitTest(WindowRecord* window, int32_t x, int32_t y) {
  if (window->State & SCROLL_PANNING) return window;
  if (InViewport(window, x, y)) return WindowHitTest(window, x, y);
  return window;
}

constexpr WindowClassTable MakeScrollViewClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Relocate = ScrollViewRelocate;
  t.Draw = ScrollViewDraw;
  t.Layout = ScrollViewLayout;
  t.ButtonDown = ScrollViewButtonDown;
  t.ButtonUp = ScrollViewButtonUp;
  t.MiddleDown = ScrollViewMiddleDown;
  t.MiddleUp = ScrollViewMiddleUp;
  t.Drag = ScrollViewDrag;
  t.MiddleDrag = ScrollViewMiddleDrag;
  t.Hover = ScrollViewHover;
  t.HitTest = ScrollViewHitTest;
  t.Tick = ScrollViewTick;
  t.Wheel = ScrollViewWheel;
  return t;
}

}  // namespace

const WindowClassTable ScrollView = MakeScrollViewClass();

// Recomputes everything that depends on the window's rectangle. The size of the content is read
// again each time, so content that has grown or shrunk is picked up by a new layout. The offsets
// survive, apart from the clamping at the end.
void ScrollViewLayout(WindowRecord* window) {
  ScrollViewRecord* v = AsView(window);
  window->Width = window->Right - window->Left;
  window->Height = window->Bottom - window->Top;
  if (WindowRecord* content = window->FirstChild) {
    v->ContentWidth = content->RightOffset;
    v->ContentHeight = content->BottomOffset;
  }
  const int32_t framesW = FramesWidth(window), framesH = FramesHeight(window);
  // Starts from the viewport without bars; the loop below takes the thickness of each bar off as
  // it is added.
  v->ViewportWidth = window->Width - 2 * framesW;
  v->ViewportHeight = window->Height - 2 * framesH;
  v->InsetX = framesW;
  v->InsetY = framesH;
  // A reference, so that HasH and HasV see the bits set in the loop. The shown bits are cleared
  // first, which lets a bar vanish once the content fits; the allow bits remain.
  uint32_t& state = window->State;
  state &= ~(SCROLL_H_TOP | SCROLL_H_BOTTOM | SCROLL_V_LEFT | SCROLL_V_RIGHT);
  const uint32_t allowH = state & (SCROLL_ALLOW_H_TOP | SCROLL_ALLOW_H_BOTTOM);
  const uint32_t allowV = state & (SCROLL_ALLOW_V_LEFT | SCROLL_ALLOW_V_RIGHT);
  // Adding one bar narrows the viewport and can make the other necessary.
  for (bool changed = true; changed;) {
    // A window of 200 by 100 with content of 300 by 95 and bars 16 thick first gets the horizontal
    // bar, leaving a height of 84. As 95 is more than 84, the second pass adds the vertical bar.
    // The third finds nothing to do. A bar is added at most once, so the loop ends.
    changed = false;
    if (allowV && !HasV(window) && v->ContentHeight > v->ViewportHeight) {
      // With both sides allowed the bar goes to the right; the horizontal bar likewise prefers the
      // bottom.
      const bool left = (allowV & SCROLL_ALLOW_V_RIGHT) == 0;
      state |= left ? SCROLL_V_LEFT : SCROLL_V_RIGHT;
      v->ViewportWidth -= VThickness();
      // Only a bar on the left pushes the viewport's origin along; one on the right just takes
      // width.
      if (left) v->InsetX += VThickness();
      changed = true;
    }
    if (allowH && !HasH(window) && v->ContentWidth > v->ViewportWidth) {
      const bool top = (allowH & SCROLL_ALLOW_H_BOTTOM) == 0;
      state |= top ? SCROLL_H_TOP : SCROLL_H_BOTTOM;
      v->ViewportHeight -= HThickness();
      if (top) v->InsetY += HThickness();
      changed = true;
    }
  }
  ScrollViewReposition(window);
}

// The one place where offsets become positions; call it after any change to them. A viewport of
// 100 over content of 400 allows -300 to 0, so -350 becomes -300. Content smaller than the
// viewport is pinned to 0.
void ScrollViewReposition(WindowRecord* window) {
  ScrollViewRecord* v = AsView(window);
  // Never space beyond the content's end, and the content starts at or before the viewport.
  v->OffsetX = std::min(std::max(v->OffsetX, v->ViewportWidth - v->ContentWidth), 0);
  v->OffsetY = std::min(std::max(v->OffsetY, v->ViewportHeight - v->ContentHeight), 0);
  if (!HasH(window)) v->OffsetX = std::min(v->OffsetX, 0);
  // The content gets its full size and a shifted origin, and its own Layout must follow so that
  // the windows inside it move along. That layout therefore runs on each scroll step.
  if (WindowRecord* content = window->FirstChild) {
    content->Left = window->Left + v->InsetX + v->OffsetX;
    content->Top = window->Top + v->InsetY + v->OffsetY;
    content->Right = content->Left + v->ContentWidth;
    content->Bottom = content->Top + v->ContentHeight;
    content->Class->Layout(content);
  }
  if (HasH(window))
    Thumb(HTrackLength(window), v->ViewportWidth, v->ContentWidth, v->OffsetX, 2 * PieceSize(FRAME_THUMB_LEFT).Width,
          HorizontalSpan(window).start + HArrowLength(), v->ThumbLeft, v->ThumbRight);
  // A hidden bar keeps its old thumb edges, which is harmless because drawing and PartAt check for
  // the bar first.
  if (HasV(window))
    Thumb(VTrackLength(window), v->ViewportHeight, v->ContentHeight, v->OffsetY,
          2 * PieceSize(FRAME_THUMB_TOP).Height, VerticalSpan(window).start + VArrowLength(), v->ThumbTop,
          v->ThumbBottom);
}

// The rectangle is given relative to the content's origin. A null window or one of another class
// is ignored, so a caller may pass a parent without checking what it is.
void ScrollIntoView(WindowRecord* window, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (window == nullptr || window->Class != &ScrollView) return;
  ScrollViewRecord* v = AsView(window);
  const int32_t oldX = v->OffsetX, oldY = v->OffsetY;
  // The least scroll that shows the rectangle; its left or top edge wins.
  auto axis = [](int32_t& offset, int32_t viewport, int32_t a, int32_t b) {
    // With a viewport of 100 and offset 0, a rectangle from 130 to 150 gives offset -50 and sits
    // at the lower edge. One from 130 to 280 first gives -180, which puts its start at -50, so the
    // second test settles on -130.
    if (b + offset > viewport) offset = viewport - b;
    if (a + offset < 0) offset = -a;
  };
  if (HasH(window)) axis(v->OffsetX, v->ViewportWidth, left, right);
  if (HasV(window)) axis(v->OffsetY, v->ViewportHeight, top, bottom);
  // Returning here spares a layout of the content and a redraw when the rectangle is already in
  // view.
  if (v->OffsetX == oldX && v->OffsetY == oldY) return;
  ScrollViewReposition(window);
  InvalidateWindow(window);
}

// Gives the size without bars and frames as of the last layout, and zero by zero for null or a
// window of another class.
ImageSize GetScrollViewportSize(const WindowRecord* window) {
  if (window == nullptr || window->Class != &ScrollView) return {0, 0};
  const ScrollViewRecord* v = reinterpret_cast<const ScrollViewRecord*>(window);
  return {v->ViewportWidth, v->ViewportHeight};
}
