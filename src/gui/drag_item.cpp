/*
 * Runs a pop-up tab as a small state machine kept in the window's State bits. A press picks the
 * tab up or marks it for putting down, drags pass the press on to whichever child lies under the
 * pointer, and the release either leaves the tab held or puts it down. HeldDragItem is shared
 * between items and names the one held between presses. A press clears it while DRAG_HELD stays
 * set until the release, so the release can tell a second press from a first. Hit tests change
 * state too: leaving the picture clears DRAG_NOT_MOVED.
 */
#include "gui/drag_item.h"

#include "gui/buttons.h"
#include "platform/mouse_input.h"

namespace {

constexpr uint32_t PUT_DOWN_BITS = DRAG_TARGETS_LIVE | DRAG_PICKED_UP | DRAG_NOT_MOVED | DRAG_THIS_PRESS;
constexpr uint32_t PICK_UP_BITS = DRAG_TARGETS_LIVE | DRAG_PICKED_UP | DRAG_NOT_MOVED | DRAG_THIS_PRESS;
// Unlike the two press masks this one drops DRAG_HELD and leaves DRAG_THIS_PRESS, which the next
// press sets or clears anyway.
constexpr uint32_t RELEASE_BITS = DRAG_TARGETS_LIVE | DRAG_PICKED_UP | DRAG_NOT_MOVED | DRAG_HELD;

DragItemRecord* AsDrag(WindowRecord* window) { return reinterpret_cast<DragItemRecord*>(window); }
bool IsDisabled(const WindowRecord* window) { return (window->Flags & WINDOW_DISABLED) != 0; }

void Click(WindowRecord* window) {
  if (window->State & DRAG_CLICK_SAMPLE) PlayClickSample(AsDrag(window)->ClickSample);
}

bool OnPicture(WindowRecord* window, int32_t x, int32_t y) {
  const DragItemRecord* d = AsDrag(window);
  if (d->Images == nullptr) return false;
  // With DRAG_ONLY_PICKED_FRAME the resting tab is hit by its picked-up frame, although DragDraw
  // paints nothing for it then.
  const uint32_t frame = (window->State & DRAG_ONLY_PICKED_FRAME) ? d->PickedFrame : d->RestFrame;
  return GraphicsVectors.HitTestImage(d->Images, frame, window->Left, window->Top, x, y);
}

// A target let go: dragged to and released at the far point, so that a
// button that showed itself pressed lets go without acting.
void ReleaseTarget(WindowRecord* target) {
  if (target == nullptr) return;
  target->Class->Drag(target, DRAG_FAR_POINT, DRAG_FAR_POINT, 0);
  target->Class->ButtonUp(target, DRAG_FAR_POINT, DRAG_FAR_POINT, 0);
}

void BecomeHeld(WindowRecord* window) {
  window->State = (window->State | DRAG_HELD) & ~DRAG_NOT_MOVED;
  HeldDragItem = window;
}

void PutDown(WindowRecord* window) {
  // Another item may be the held one by now, so only an entry naming this window is cleared.
  if (HeldDragItem == window) HeldDragItem = nullptr;
  window->State &= ~RELEASE_BITS;
  Click(window);
  InvalidateWindow(window);
}

void DragLayout(WindowRecord* window) {
  WindowRecord* parent = window->Parent;
  if (parent == nullptr) {
    WindowLayout(window);
    return;
  }
  // The drop targets are placed against the parent's rectangle.
  const int32_t left = window->Left, top = window->Top, right = window->Right, bottom = window->Bottom;
  // WindowLayout works from the window's own edges, so the parent's are lent to it for the call
  // and put back afterwards.
  window->Left = parent->Left;
  window->Top = parent->Top;
  window->Right = parent->Right;
  window->Bottom = parent->Bottom;
  WindowLayout(window);
  window->Left = left;
  window->Top = top;
  window->Right = right;
  window->Bottom = bottom;
  // Derived from the restored edges, since the layout ran with the parent's; left 10 and right 50
  // give 40.
  window->Width = right - left;
  window->Height = bottom - top;
}

WindowRecord* DragHitTest(WindowRecord* window, int32_t x, int32_t y) {
  if (IsDisabled(window)) return nullptr;
  if (OnPicture(window, x, y)) return window;
  // Being off the picture is what counts as moving; a drag that stays on it still ends as a plain
  // click.
  window->State &= ~DRAG_NOT_MOVED;
  if ((window->State & DRAG_TARGETS_LIVE) == 0) return nullptr;
  WindowRecord* hit = WindowHitTest(window, x, y);
  // While an item is held its own answer counts as none. The frame clears
  // HeldDragItem before it asks the held item, which still carries DRAG_HELD.
  if (hit == window && (HeldDragItem != nullptr || (window->State & DRAG_HELD))) return nullptr;
  return hit;
}

void DragDraw(WindowRecord* window, ClipRect clip) {
  if (IsDisabled(window)) return;
  const DragItemRecord* d = AsDrag(window);
  const bool picked = (window->State & DRAG_PICKED_UP) != 0;
  // The targets are drawn first, so the tab's picture lies over them.
  if (window->State & DRAG_TARGETS_LIVE) WindowDraw(window, clip);
  if (d->Images == nullptr || ((window->State & DRAG_ONLY_PICKED_FRAME) && !picked)) return;
  if (GraphicsVectors.Lock().Failed()) return;
  GraphicsVectors.DrawImage(DisplaySurface, d->Images, picked ? d->PickedFrame : d->RestFrame, window->Left,
                            window->Top, clip);
  GraphicsVectors.Unlock();
}

void DragButtonDown(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  if (IsDisabled(window)) return;
  if ((window->State & DRAG_HELD) == 0) Click(window);
  // Clearing the live bit makes DragDrag return at once, so no target is set and the release
  // reaches PutDown.
  if ((window->State & DRAG_PICKED_UP) && OnPicture(window, x, y)) window->State &= ~PUT_DOWN_BITS;
  else window->State |= PICK_UP_BITS;
  AsDrag(window)->Target = nullptr;
  if (HeldDragItem == window) HeldDragItem = nullptr;
  InvalidateWindow(window);
}

void DragDrag(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  if ((window->State & DRAG_TARGETS_LIVE) == 0) return;
  DragItemRecord* d = AsDrag(window);
  WindowRecord* under = DragHitTest(window, x, y);
  if (under == nullptr || under == window) {
    WindowRecord* previous = d->Target;
    d->Target = nullptr;
    ReleaseTarget(previous);
  } else {
    window->State &= ~DRAG_NOT_MOVED;
    if (under == d->Target) {
      under->Class->Drag(under, x, y, 0);
    } else {
      // The child is pressed at the far point and then dragged to the real one, so it learns the
      // position from Drag alone.
      under->Class->ButtonDown(under, DRAG_FAR_POINT, DRAG_FAR_POINT, 0);
      under->Class->Drag(under, x, y, 0);
      WindowRecord* previous = d->Target;
      d->Target = under;
      ReleaseTarget(previous);
    }
  }
  InvalidateWindow(window);
}

void DragButtonUp(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  if (IsDisabled(window)) return;
  DragItemRecord* d = AsDrag(window);
  // Press and release on the picture hold the tab; the next such pair puts it down.
  if (window->State & DRAG_NOT_MOVED) {
    BecomeHeld(window);
    return;
  }
  if (WindowRecord* target = d->Target) {
    d->Target = nullptr;
    target->Class->ButtonUp(target, x, y, 0);
    // A release on a target keeps the tab open, unless it was already held and a middle click has
    // since cleared DRAG_THIS_PRESS.
    if ((window->State & DRAG_HELD) == 0 || (window->State & DRAG_THIS_PRESS)) {
      BecomeHeld(window);
      return;
    }
  }
  PutDown(window);
}

int32_t DragHover(WindowRecord* window, int32_t x, int32_t y) {
  if (IsDisabled(window)) return 0;
  WindowRecord* under = DragHitTest(window, x, y);
  if (under == nullptr) return 0;
  if (under != window) return under->Class->Hover(under, x, y);
  return HeldDragItem == nullptr ? DRAG_CURSOR_SHAPE : 0;
}

void DragTick(WindowRecord* window) {
  if (IsDisabled(window)) return;
  const bool middleDown = (MouseButtons.load() & MOUSE_BIT_BUTTON1) != 0;
  if (!middleDown) {
    window->State &= ~DRAG_MIDDLE_SEEN;
    return;
  }
  // Acts once per middle press; the bit is cleared when a tick finds the button up.
  if (window->State & DRAG_MIDDLE_SEEN) return;
  window->State |= DRAG_MIDDLE_SEEN;
  const int32_t x = MouseX.load(), y = MouseY.load(), wheel = MouseWheel.load();
  WindowRecord* under = DragHitTest(window, x, y);
  if (under == nullptr || under == window) return;
  window->State &= ~DRAG_THIS_PRESS;
  under->Class->ButtonUp(under, x, y, wheel);
  under->Class->ButtonDown(under, x, y, wheel);
  under->Class->Drag(under, x, y, wheel);
}

constexpr WindowClassTable MakeDragItemClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = DragDraw;
  t.Layout = DragLayout;
  t.ButtonDown = DragButtonDown;
  t.ButtonUp = DragButtonUp;
  t.Drag = DragDrag;
  t.Hover = DragHover;
  t.HitTest = DragHitTest;
  t.KeyPress = ButtonKeyPress;
  t.DisableCommand = DisableIfCommand;
  t.EnableCommand = EnableIfCommand;
  t.Tick = DragTick;
  return t;
}

}  // namespace

const WindowClassTable DragItem = MakeDragItemClass();
