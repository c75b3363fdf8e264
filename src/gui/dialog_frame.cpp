/*
 * Runs a dialog window's frame: its border, title bar, close box and maximise box, and moving or
 * resizing it with the mouse. A press records in the State bits what was grabbed, dragging acts on
 * those bits, and the release clears them and carries out a box's action. Moves, resizes and
 * maximising all go through PlaceFrame, which keeps the rectangle and its anchor offsets in step.
 * Box hits are tested against the image piece for the current state, so drawing and hit testing
 * share the same piece functions.
 */
#include "gui/dialog_frame.h"

#include <algorithm>

#include "gui/buttons.h"
#include "gui/gui_messages.h"
#include "platform/keyboard_input.h"
#include "platform/mouse_input.h"
#include "graphics/fonts.h"

namespace {

// Everything a press can set, cleared together on release. The top byte holds the edge being
// resized.
constexpr uint32_t PRESS_BITS = DIALOG_CLOSE_ARMED | DIALOG_MAXIMISE_ARMED | DIALOG_MOVING | DIALOG_RESIZING |
                                DIALOG_CLOSE_PRESSED | DIALOG_MAXIMISE_PRESSED | 0xff000000u;
constexpr int32_t CURSOR_NORMAL = 0, CURSOR_MOVE = 1, CURSOR_RESIZE_FALLING = 2, CURSOR_RESIZE_RISING = 3,
                  CURSOR_RESIZE_VERTICAL = 4, CURSOR_RESIZE_HORIZONTAL = 5;

DialogFrameRecord* AsDialog(WindowRecord* window) { return reinterpret_cast<DialogFrameRecord*>(window); }
ImageSize PieceSize(uint32_t frame) { return WinGfxPieceSize(frame); }

void SetCursorShape(uint32_t shape) {
  // A shape the table lacks leaves the cursor as it is.
  if (MouseVectors.SetMouseCursor(shape).Failed()) return;
}

bool Active(const WindowRecord* window) { return (window->Flags & WINDOW_ACTIVE) != 0; }

// Offsets from the base frame are 0 for active, 1 for inactive and 2 for pressed; pressed wins
// over inactive.
uint32_t CloseBoxPiece(const WindowRecord* window) {
  if (window->State & DIALOG_CLOSE_PRESSED) return FRAME_CLOSE_BOX + 2;
  return FRAME_CLOSE_BOX + (Active(window) ? 0 : 1);
}

// The same three offsets as the close box, with 3 more while maximised: an inactive, maximised
// frame uses the base plus 4.
uint32_t MaximiseBoxPiece(const WindowRecord* window) {
  uint32_t piece = FRAME_MAXIMISE_BOX;
  if (window->State & DIALOG_MAXIMISE_PRESSED) piece += 2;
  else if (!Active(window)) piece += 1;
  return piece + ((window->State & DIALOG_MAXIMISED) ? 3 : 0);
}

// The box is aligned to the right edge by the width of the piece now showing, so drawing and hit
// testing must both take the position from here.
int32_t MaximiseBoxX(const WindowRecord* window) {
  return window->Right - PieceSize(MaximiseBoxPiece(window)).Width;
}

bool OnCloseBox(const WindowRecord* window, int32_t x, int32_t y) {
  return (window->State & DIALOG_CLOSE_BOX) &&
         GraphicsVectors.HitTestImage(WinGfx, CloseBoxPiece(window), window->Left, window->Top, x, y);
}

bool OnMaximiseBox(const WindowRecord* window, int32_t x, int32_t y) {
  return (window->State & DIALOG_MAXIMISE_BOX) &&
         GraphicsVectors.HitTestImage(WinGfx, MaximiseBoxPiece(window), MaximiseBoxX(window), window->Top, x, y);
}

// The border zone under a point of a resizable frame, or 0 inside it.
uint32_t EdgeAt(const WindowRecord* window, int32_t x, int32_t y) {
  // The frame piece's size sets how thick the border is, while the style's zone sets how far the
  // corners reach along it. With a 4 pixel inset and a zone of 10 in a frame 200 by 100, the point
  // 8,2 is the top left corner, 100,2 the top edge, and 8,50 is inside and gives 0.
  const ImageSize inset = PieceSize(FRAME_DIALOG_FRAME_SET);
  const int32_t rx = x - window->Left, ry = y - window->Top;
  const int32_t w = window->Right - window->Left, h = window->Bottom - window->Top;
  if (rx >= inset.Width && rx < w - inset.Width && ry >= inset.Height && ry < h - inset.Height) return 0;
  const int32_t zone = WindowStyle.DialogBorderZone;
  const bool top = ry < zone, bottom = ry >= h - zone;
  if (rx < zone) return top ? DIALOG_EDGE_TOP_LEFT : bottom ? DIALOG_EDGE_BOTTOM_LEFT : DIALOG_EDGE_LEFT;
  if (rx >= w - zone) return top ? DIALOG_EDGE_TOP_RIGHT : bottom ? DIALOG_EDGE_BOTTOM_RIGHT : DIALOG_EDGE_RIGHT;
  // Neither side zone matched, so the point lies on the top or bottom border and the nearer half
  // decides.
  return ry < h / 2 ? DIALOG_EDGE_TOP : DIALOG_EDGE_BOTTOM;
}

// A new rectangle for the frame; the offsets follow so that a relayout of the
// screens keeps it.
void PlaceFrame(WindowRecord* window, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t sw = int32_t(ScreenWidth), sh = int32_t(ScreenHeight);
  window->Left = left;
  window->Top = top;
  window->Right = right;
  window->Bottom = bottom;
  // Each offset is the distance from its anchor's place on the screen: a left edge at 300 with its
  // anchor at 400 stores -100.
  window->LeftOffset = left - AnchorEdge(window->LeftAnchor, sw);
  window->TopOffset = top - AnchorEdge(window->TopAnchor, sh);
  window->RightOffset = right - AnchorEdge(window->RightAnchor, sw);
  window->BottomOffset = bottom - AnchorEdge(window->BottomAnchor, sh);
  // The edges must be in place before this call, as the layout reads them. All screens are then
  // redrawn, because the frame may have uncovered what was behind it.
  window->Class->Layout(window);
  InvalidateAllScreens();
}

// The saved rectangle has meaning only while the maximised bit is set. It is stored before
// PlaceFrame overwrites the edges, and restoring puts back the same screen coordinates.
void ToggleMaximised(WindowRecord* window) {
  DialogFrameRecord* d = AsDialog(window);
  if (window->State & DIALOG_MAXIMISED) {
    window->State &= ~DIALOG_MAXIMISED;
    PlaceFrame(window, d->SavedLeft, d->SavedTop, d->SavedRight, d->SavedBottom);
  } else {
    d->SavedLeft = window->Left;
    d->SavedTop = window->Top;
    d->SavedRight = window->Right;
    d->SavedBottom = window->Bottom;
    window->State |= DIALOG_MAXIMISED;
    PlaceFrame(window, 0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight));
  }
}

void DialogRelocate(WindowRecord* window, uint8_t* base) {
  // The general relocation runs first, so that the focus flags chosen below have the last word.
  WindowRelocate(window, base);
  // Only a frame with boxes takes the focus, so that its Alt keys reach it.
  if (window->State & (DIALOG_CLOSE_BOX | DIALOG_MAXIMISE_BOX)) window->Flags |= WINDOW_FOCUSABLE;
  else window->Flags &= ~WINDOW_TAKES_FOCUS;
}

void DialogLayout(WindowRecord* window) {
  if ((window->State & DIALOG_TITLE_BAR) == 0) {
    WindowLayout(window);
    return;
  }
  // Top is moved below the title bar for the general layout, then put back, and Height is taken
  // again from the full frame. With Top 100, Bottom 400 and a bar 20 high, the layout works from
  // 120 and Height ends as 300.
  const int32_t top = window->Top;
  window->Top += PieceSize(FRAME_TITLE_MIDDLE).Height;
  WindowLayout(window);
  window->Top = top;
  window->Height = window->Bottom - window->Top;
}

void DialogDraw(WindowRecord* window, ClipRect clip) {
  // A failed lock skips only the frame's own images; WindowDraw still runs, after the unlock.
  // Within the lock the order is back to front: background, border, title bar, then the boxes over
  // the bar.
  if (GraphicsVectors.Lock().Ok()) {
    const DialogFrameRecord* d = AsDialog(window);
    const uint32_t state = window->State;
    const int32_t w = window->Right - window->Left, h = window->Bottom - window->Top;
    if (state & DIALOG_BACKGROUND) TileWinGfxRect(window, 0, 0, w, h, 0, clip);
    if (state & DIALOG_FRAME) DrawWinGfxFrameSet(window, FRAME_DIALOG_FRAME_SET, FRAME_DIALOG_FRAME_SET + 3, clip);
    if (state & DIALOG_TITLE_BAR) {
      // Added to each title piece, this picks the inactive frame that follows the active one.
      const uint32_t inactive = Active(window) ? 0 : 1;
      const int32_t leftWidth = PieceSize(FRAME_TITLE_LEFT + inactive).Width;
      const int32_t rightWidth = PieceSize(FRAME_TITLE_RIGHT + inactive).Width;
      GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_TITLE_LEFT + inactive, window->Left, window->Top, clip);
      // The middle piece fills the row between the two end pieces, in coordinates relative to the
      // window.
      TileWinGfxRow(window, leftWidth, 0, w - rightWidth, FRAME_TITLE_MIDDLE + inactive, clip);
      GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_TITLE_RIGHT + inactive, window->Right - rightWidth,
                                window->Top, clip);
      const Result<char16_t*> title = GetString(d->Title);
      DrawTextAligned(DisplaySurface, clip, WindowStyle.DialogTitleTextStyle, title.Ok() ? title.value : EmptyText,
                      {window->Left + w / 2, window->Top + WindowStyle.DialogTitleOffset});
    }
    if (state & DIALOG_CLOSE_BOX)
      GraphicsVectors.DrawImage(DisplaySurface, WinGfx, CloseBoxPiece(window), window->Left, window->Top, clip);
    if (state & DIALOG_MAXIMISE_BOX)
      GraphicsVectors.DrawImage(DisplaySurface, WinGfx, MaximiseBoxPiece(window), MaximiseBoxX(window),
                                window->Top, clip);
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

// The boxes are tested first because they lie in the frame's corners, where a resize would
// otherwise claim the press. Resizing comes before moving for the same reason along the top
// border. A maximised frame still answers its boxes but can be neither resized nor moved.
void DialogButtonDown(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  uint32_t& state = window->State;
  if (OnCloseBox(window, x, y)) {
    // This only arms the box. The pressed bit that the release looks at is set by DialogDrag while
    // the mouse is over the box.
    state |= DIALOG_CLOSE_ARMED;
    return;
  }
  if (OnMaximiseBox(window, x, y)) {
    state |= DIALOG_MAXIMISE_ARMED;
    return;
  }
  if (state & DIALOG_MAXIMISED) return;
  if (state & DIALOG_RESIZABLE) {
    if (const uint32_t edge = EdgeAt(window, x, y)) {
      // The old edge byte is cleared before the new edge goes in, so that two edges never mix.
      state = (state & 0x00ffffffu) | DIALOG_RESIZING | edge;
      return;
    }
  }
  if ((state & DIALOG_MOVABLE) && y - window->Top < WindowStyle.DialogBorderZone) {
    state |= DIALOG_MOVING;
    DialogFrameRecord* d = AsDialog(window);
    // The grip point inside the frame is kept, so that the frame does not jump to the mouse when
    // the drag begins.
    d->PressX = x - window->Left;
    d->PressY = y - window->Top;
    SetCursorShape(CURSOR_MOVE);
  }
}

// Redraws only when the bit really changes.
void SetPressedBit(WindowRecord* window, uint32_t bit, bool on) {
  const uint32_t before = window->State;
  if (on) window->State |= bit;
  else window->State &= ~bit;
  if (window->State != before) InvalidateWindow(window);
}

void Resize(WindowRecord* window, int32_t x, int32_t y) {
  const uint32_t edge = window->State & 0xff000000u;
  int32_t left = window->Left, top = window->Top, right = window->Right, bottom = window->Bottom;
  // A corner moves two edges, so it appears in one horizontal and one vertical test. The opposite
  // edge stays put and limits the moving one: with right at 300 and a minimum size of 100,
  // dragging to x 250 leaves left at 200.
  if (edge & (DIALOG_EDGE_LEFT | DIALOG_EDGE_TOP_LEFT | DIALOG_EDGE_BOTTOM_LEFT))
    left = std::min(x, right - DIALOG_MINIMUM_SIZE);
  if (edge & (DIALOG_EDGE_RIGHT | DIALOG_EDGE_TOP_RIGHT | DIALOG_EDGE_BOTTOM_RIGHT))
    right = std::max(x, left + DIALOG_MINIMUM_SIZE);
  if (edge & (DIALOG_EDGE_TOP | DIALOG_EDGE_TOP_LEFT | DIALOG_EDGE_TOP_RIGHT))
    top = std::min(y, bottom - DIALOG_MINIMUM_SIZE);
  if (edge & (DIALOG_EDGE_BOTTOM | DIALOG_EDGE_BOTTOM_LEFT | DIALOG_EDGE_BOTTOM_RIGHT))
    bottom = std::max(y, top + DIALOG_MINIMUM_SIZE);
  // An unchanged rectangle is skipped, which saves a layout and a redraw of every screen.
  if (left != window->Left || top != window->Top || right != window->Right || bottom != window->Bottom)
    PlaceFrame(window, left, top, right, bottom);
}

void DialogDrag(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  const uint32_t state = window->State;
  if (state & DIALOG_MOVING) {
    const DialogFrameRecord* d = AsDialog(window);
    // Gripped 30 from a left edge at 100, a drag to x 150 gives 150 - 30 - 100, a shift of 20.
    // Both sides move by it, so the size stays the same.
    const int32_t dx = x - d->PressX - window->Left, dy = y - d->PressY - window->Top;
    if (dx != 0 || dy != 0)
      PlaceFrame(window, window->Left + dx, window->Top + dy, window->Right + dx, window->Bottom + dy);
  }
  if (state & DIALOG_CLOSE_ARMED) {
    SetPressedBit(window, DIALOG_CLOSE_PRESSED, false);  // tested unpressed, as it was armed
    SetPressedBit(window, DIALOG_CLOSE_PRESSED, OnCloseBox(window, x, y));
  }
  if (state & DIALOG_MAXIMISE_ARMED) {
    SetPressedBit(window, DIALOG_MAXIMISE_PRESSED, false);
    SetPressedBit(window, DIALOG_MAXIMISE_PRESSED, OnMaximiseBox(window, x, y));
  }
  if (state & DIALOG_RESIZING) Resize(window, x, y);
}

void DialogButtonUp(WindowRecord* window, int32_t, int32_t, int32_t) {
  const uint32_t state = window->State;
  // The bits are cleared before the actions run, which go by the copy taken above. A box that was
  // armed but left before the release has no pressed bit and does nothing.
  window->State &= ~PRESS_BITS;
  if (state & DIALOG_MOVING) SetCursorShape(CURSOR_NORMAL);
  // A single click on the close box is not enough: only a double click or a right press closes.
  if ((state & DIALOG_CLOSE_PRESSED) && (window->Flags & WINDOW_ALTERNATE_PRESS))
    QueueGuiMessage(MESSAGE_CLOSE_SCREEN, window);
  if (state & DIALOG_MAXIMISE_PRESSED) ToggleMaximised(window);
  InvalidateWindow(window);
}

int32_t DialogHover(WindowRecord* window, int32_t x, int32_t y) {
  if ((window->State & DIALOG_RESIZABLE) == 0 || (window->State & DIALOG_MAXIMISED)) return CURSOR_NORMAL;
  // Opposite corners and opposite edges share a cursor, since they resize along the same line.
  switch (EdgeAt(window, x, y)) {
    case DIALOG_EDGE_TOP_LEFT:
    case DIALOG_EDGE_BOTTOM_RIGHT: return CURSOR_RESIZE_FALLING;
    case DIALOG_EDGE_TOP_RIGHT:
    case DIALOG_EDGE_BOTTOM_LEFT: return CURSOR_RESIZE_RISING;
    case DIALOG_EDGE_TOP:
    case DIALOG_EDGE_BOTTOM: return CURSOR_RESIZE_VERTICAL;
    case DIALOG_EDGE_LEFT:
    case DIALOG_EDGE_RIGHT: return CURSOR_RESIZE_HORIZONTAL;
    default: return CURSOR_NORMAL;
  }
}

// Alt with a letter arrives as the letter key's code and then as the
// character; the character acts, so that a toggle happens once.
bool IsLetter(uint32_t key, char16_t lower) { return key < 0x10000 && ToUpperAscii(key) == ToUpperAscii(lower); }

// Only Alt keys count, and only for a box the frame has; the rest are declined. Alt+C queues the
// close at once, without the double click or right press the mouse needs.
bool DialogKeyPress(WindowRecord* window, uint32_t key, uint32_t modifiers) {
  if ((modifiers & KEY_ALT) == 0) return KEY_DECLINED;
  if (IsLetter(key, u'c') && (window->State & DIALOG_CLOSE_BOX)) {
    QueueGuiMessage(MESSAGE_CLOSE_SCREEN, window);
    return KEY_USED;
  }
  if (IsLetter(key, u'z') && (window->State & DIALOG_MAXIMISE_BOX)) {
    ToggleMaximised(window);
    return KEY_USED;
  }
  return KEY_DECLINED;
}

// Slots not set here keep the default window behaviour, among them the middle button, the wheel
// and the tick.
constexpr WindowClassTable MakeDialogFrameClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Relocate = DialogRelocate;
  t.Draw = DialogDraw;
  t.Layout = DialogLayout;
  t.ButtonDown = DialogButtonDown;
  t.ButtonUp = DialogButtonUp;
  t.Drag = DialogDrag;
  t.Hover = DialogHover;
  t.KeyPress = DialogKeyPress;
  return t;
}

}  // namespace

const WindowClassTable DialogFrame = MakeDialogFrameClass();
