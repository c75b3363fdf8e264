/*
 * Keeps the open window trees in a stack and supplies the default routine for each slot of a
 * window class. On first opening a tree's link offsets become pointers; the root is then placed
 * against the display, and layout hands rectangles down from parent to child, which drawing and
 * hit testing later read. The stack is linked both ways, a root's NextSibling pointing up and
 * ScreenBelow pointing down, so opening, closing and raising must update both. Focus, capture and
 * tooltip are globals pointing into these trees, and opening or closing a screen clears the
 * capture and the tooltip.
 */
#include "gui/window_records.h"

#include <cstring>

#include "platform/kernel_vectors.h"

WindowRecord* TopScreen = nullptr;
WindowRecord* FocusWindow = nullptr;
WindowRecord* CaptureWindow = nullptr;
uint8_t CaptureButton = CAPTURE_NONE;
WindowRecord* HeldDragItem = nullptr;
TooltipState TooltipTarget = {};
GfxResource* WinGfx = nullptr;
GfxResource* WinClassGfx = nullptr;

const WindowClassTable WindowClass = DEFAULT_WINDOW_CLASS;

// Kept apart from the mutable WindowStyle so that ResetWindowState can restore the starting
// values.
constexpr WindowStyleRecord INITIAL_WINDOW_STYLE = {
    .ClickVolume = 0x8000,
    .TooltipDelay = 12,
    .TooltipTextStyle = 0,
    .ScrollWheelStep = 14,
    .ListWheelStep = 15,
    .SliderWheelFactor = 1,
    .ItemListPostDelay = 8,
    .ListPostDelay = 8,
    .DialogTitleOffset = 5,
    .DialogTitleTextStyle = 2,
    .DialogTitleBarHeight = 19,
    .DialogBorderZone = 19,
    .PressedTextStyle = 0x10000,
    .NormalTextStyle = 0,
    .DisabledTextStyle = 0x20000,
    .CheckBoxAlternateTextStyle = 0,
    .GroupBoxTitleTextStyle = 0,
    .DefaultButtonMargin = 2,
    .ListTextStyle = 0,
    .EditTextStyle = 0,
    .EditTextStyleSecond = 0,
    .EditTextStyleThird = 0,
    .CaretBlinkPeriod = 8,
    .ProgressTextOffset = 4,
    .ProgressTextStyle = 0,
};
WindowStyleRecord WindowStyle = INITIAL_WINDOW_STYLE;

namespace {

void ReleaseCapture() {
  CaptureWindow = nullptr;
  CaptureButton = CAPTURE_NONE;
}

bool IsDisabled(const WindowRecord* window) { return (window->Flags & WINDOW_DISABLED) != 0; }

bool Contains(const WindowRecord* window, int32_t x, int32_t y) {
  return window->Left <= x && x < window->Right && window->Top <= y && y < window->Bottom;
}

// The root's rectangle against the display: origin (0, 0), the display size.
// The width fields stay as they are: a template's -1 must survive until the
// relocation has seen it.
void PlaceRootOnDisplay(WindowRecord* root) {
  // Both edges come from anchors, so a root can be centred: with both horizontal anchors at half,
  // offsets -100 and +100 on a display 640 wide give 220 to 420.
  const int32_t width = int32_t(ScreenWidth), height = int32_t(ScreenHeight);
  root->Right = AnchorEdge(root->RightAnchor, width) + root->RightOffset;
  root->Bottom = AnchorEdge(root->BottomAnchor, height) + root->BottomOffset;
  root->Left = AnchorEdge(root->LeftAnchor, width) + root->LeftOffset;
  root->Top = AnchorEdge(root->TopAnchor, height) + root->TopOffset;
}

// Offset 0 is a real link, to the record at the block's start, so "no link" is all one bits and
// becomes null only here.
WindowRecord* RelocatedLink(WindowRecord* link, uint8_t* base) {
  if (link == TEMPLATE_NO_LINK) return nullptr;
  return reinterpret_cast<WindowRecord*>(base + reinterpret_cast<uintptr_t>(link));
}

bool IsOnScreenStack(const WindowRecord* root) {
  for (WindowRecord* screen = TopScreen; screen; screen = ScreenBelow(screen))
    if (screen == root) return true;
  return false;
}

// Asks the eligible siblings from the last to the first: later siblings lie on top.
WindowRecord* HitSiblingsTopmostFirst(WindowRecord* child, int32_t x, int32_t y) {
  if (child == nullptr) return nullptr;
  // The recursion runs to the last sibling before testing this one, so its depth equals the length
  // of the list.
  if (WindowRecord* above = HitSiblingsTopmostFirst(child->NextSibling, x, y)) return above;
  // Null lets the caller try the sibling before this one, so a disabled window does not shield
  // what lies beneath it.
  if (IsDisabled(child)) return nullptr;
  if (!Contains(child, x, y) && (child->Flags & WINDOW_HIT_OUTSIDE) == 0) return nullptr;
  return child->Class->HitTest(child, x, y);
}

}  // namespace

uintptr_t ReadTooltipWord(const WindowRecord* window) {
  uintptr_t word;
  // The word sits directly before the record and nothing here checks for it; call this only for a
  // window with WINDOW_HAS_TOOLTIP, or unrelated memory is read.
  std::memcpy(&word, reinterpret_cast<const uint8_t*>(window) - sizeof word, sizeof word);
  return word;
}

int32_t AnchorEdge(uint32_t anchor, int32_t size) {
  // The anchor is a fraction with 0x80000000 as one: size 640 gives 640 at ANCHOR_FULL and 320 at
  // ANCHOR_HALF. Fractions round down, so half of 641 is also 320. The 64-bit product keeps the
  // high bits that a 32-bit one would lose. Fractional anchors need a size that is not negative.
  return int32_t(uint32_t((uint64_t(uint32_t(size)) * anchor) >> 31));
}

// --- Default class operations.

void WindowRelocate(WindowRecord* window, uint8_t* base) {
  if (window->FirstChild) RelocateWindowList(window->FirstChild, base);
}

void WindowNoOp(WindowRecord*) {}

void WindowDraw(WindowRecord* window, ClipRect clip) {
  // Children are drawn in list order, so later siblings cover earlier ones, matching the order of
  // the hit test.
  for (WindowRecord* child = window->FirstChild; child; child = child->NextSibling) {
    // The clip's right and bottom count as inclusive while a window's are exclusive: a child whose
    // Left equals clip.Right is drawn, one whose Right equals clip.Left is not.
    if (child->Left <= clip.Right && child->Top <= clip.Bottom && child->Right > clip.Left &&
        child->Bottom > clip.Top)
      child->Class->Draw(child, clip);
  }
}

void WindowLayout(WindowRecord* window) {
  // The size is recomputed from the edges because PlaceRootOnDisplay sets a root's edges but not
  // its width or height.
  window->Width = window->Right - window->Left;
  window->Height = window->Bottom - window->Top;
  for (WindowRecord* child = window->FirstChild; child; child = child->NextSibling) {
    // Edges are in display coordinates: a parent at Left 100 with width 200, a half anchor and
    // offset -10 give 100 + 100 - 10 = 190.
    child->Right = window->Left + AnchorEdge(child->RightAnchor, window->Width) + child->RightOffset;
    child->Bottom = window->Top + AnchorEdge(child->BottomAnchor, window->Height) + child->BottomOffset;
    child->Left = window->Left + AnchorEdge(child->LeftAnchor, window->Width) + child->LeftOffset;
    child->Top = window->Top + AnchorEdge(child->TopAnchor, window->Height) + child->TopOffset;
    child->Width = child->Right - child->Left;
    child->Height = child->Bottom - child->Top;
    // Runs after the child's rectangle and size are final, since its own children are placed from
    // them.
    child->Class->Layout(child);
  }
}

void WindowButtonDown(WindowRecord*, int32_t, int32_t, int32_t) {}
void WindowButtonUp(WindowRecord*, int32_t, int32_t, int32_t) {}

void WindowMiddleDown(WindowRecord* window, int32_t x, int32_t y, int32_t wheel) {
  if (window->Parent == nullptr) {
    ReleaseCapture();
    return;
  }
  // The press climbs until a class replaces this slot. The capture moves to the parent before the
  // call, so a parent that handles the press already holds it; if even the root uses this default,
  // the capture is released.
  CaptureWindow = window->Parent;
  window->Parent->Class->MiddleDown(window->Parent, x, y, wheel);
}

void WindowMiddleUp(WindowRecord*, int32_t, int32_t, int32_t) {}
void WindowDrag(WindowRecord*, int32_t, int32_t, int32_t) {}
void WindowMiddleDrag(WindowRecord*, int32_t, int32_t, int32_t) {}
int32_t WindowHover(WindowRecord*, int32_t, int32_t) { return 0; }

WindowRecord* WindowHitTest(WindowRecord* window, int32_t x, int32_t y) {
  if (WindowRecord* hit = HitSiblingsTopmostFirst(window->FirstChild, x, y)) return hit;
  // The window answers for itself when no child does, without testing its own rectangle; for
  // children, HitSiblingsTopmostFirst has done that beforehand.
  return window;
}

bool WindowKeyPress(WindowRecord*, uint32_t, uint32_t) { return KEY_DECLINED; }

void WindowSetFlags(WindowRecord* window, uint32_t andMask, uint32_t orBits) {
  // The mask is applied before the bits: ~WINDOW_ACTIVE with 0 clears the flag, 0xffffffff with
  // WINDOW_ACTIVE sets it and keeps the rest.
  window->Flags = (window->Flags & andMask) | orBits;
  for (WindowRecord* child = window->FirstChild; child; child = child->NextSibling)
    child->Class->SetFlags(child, andMask, orBits);
}

void WindowDisableCommand(WindowRecord* window, uint32_t messageId) {
  // The default only passes the command down and leaves this window unchanged; reacting to the id
  // is up to classes that replace the slot.
  for (WindowRecord* child = window->FirstChild; child; child = child->NextSibling)
    child->Class->DisableCommand(child, messageId);
}

void WindowEnableCommand(WindowRecord* window, uint32_t messageId) {
  for (WindowRecord* child = window->FirstChild; child; child = child->NextSibling)
    child->Class->EnableCommand(child, messageId);
}

void WindowTick(WindowRecord*) {}

void WindowWheel(WindowRecord* window, int32_t x, int32_t y, int32_t steps) {
  // Wheel steps climb to the nearest ancestor whose class replaces this slot, and are dropped at
  // the root.
  if (window->Parent) window->Parent->Class->Wheel(window->Parent, x, y, steps);
}

// --- Screens.

void RelocateWindowList(WindowRecord* window, uint8_t* base) {
  // A width of -1 means the links are still offsets. The walk stops at the first record already
  // converted, so opening a tree again does not add the base twice.
  for (WindowRecord* record = window; record && record->Width == TEMPLATE_UNRELOCATED;
       record = record->NextSibling) {
    record->Width = 0;
    record->NextSibling = RelocatedLink(record->NextSibling, base);
    record->FirstChild = RelocatedLink(record->FirstChild, base);
    record->Parent = RelocatedLink(record->Parent, base);
    record->Flags &= ~(WINDOW_HAS_FOCUS | WINDOW_ALTERNATE_PRESS);
    // Must follow the link conversion, because the default Relocate follows FirstChild as a
    // pointer to reach the next level.
    record->Class->Relocate(record, base);
  }
}

WindowRecord* GetRootWindow(WindowRecord* window) {
  while (window->Parent) window = window->Parent;
  return window;
}

void OpenScreen(WindowRecord* root, const ScreenCallbacks* callbacks) {
  PlaceRootOnDisplay(root);
  AsScreenRoot(root)->Callbacks = callbacks;
  // The root's sibling field is the screen above: never a list to relocate.
  if (root->Width == TEMPLATE_UNRELOCATED) root->NextSibling = TEMPLATE_NO_LINK;
  RelocateWindowList(root, reinterpret_cast<uint8_t*>(root));
  root->NextSibling = nullptr;

  WindowRecord* oldTop = TopScreen;
  AsScreenRoot(root)->ScreenBelow = oldTop;
  if (oldTop) {
    oldTop->NextSibling = root;
    oldTop->Class->SetFlags(oldTop, ~WINDOW_ACTIVE, 0);
  }
  TopScreen = root;

  // Layout and the flag and focus walks follow child links, so they come after relocation.
  root->Class->Layout(root);
  root->Class->SetFlags(root, 0xffffffffu, WINDOW_ACTIVE);
  FocusFirstInTree(root);
  ReleaseCapture();
  TooltipTarget = {};
}

Status CloseScreen(WindowRecord* window) {
  WindowRecord* root = GetRootWindow(window);
  // A screen already off the stack (a close posted twice) changes nothing:
  // its stale stack links must not become the top again.
  if (!IsOnScreenStack(root)) return Success();
  // OnClose is asked before the stack or focus changes, so a refusal leaves the screen open as it
  // was.
  const ScreenCallbacks* callbacks = AsScreenRoot(root)->Callbacks;
  if (callbacks && callbacks->OnClose && callbacks->OnClose(root).Failed())
    return Status{true, 0, nullptr};

  TopScreen = ScreenBelow(root);
  FocusWindow = nullptr;
  if (TopScreen) {
    TopScreen->NextSibling = nullptr;
    TopScreen->Class->SetFlags(TopScreen, 0xffffffffu, WINDOW_ACTIVE);
    FocusFirstInTree(TopScreen);
  }
  ReleaseCapture();
  HeldDragItem = nullptr;
  // The closed screen's memory may be freed by its owner right after this.
  TooltipTarget = {};
  InvalidateAllScreens();
  return Success();
}

Status CloseAllScreens() {
  while (TopScreen) {
    // Each successful close lowers TopScreen, which ends the loop; the first refusal stops it with
    // the remaining screens still open.
    if (Status closed = CloseScreen(TopScreen); closed.Failed()) return closed;
  }
  return Success();
}

void RaiseScreen(WindowRecord* root) {
  if (root == TopScreen || TopScreen == nullptr) return;
  // Unlinks the root before putting it on top. With A, B, C from bottom to top, raising A makes B
  // the bottom, then links A above C, giving B, C, A. The root must already be on the stack, as
  // this is not checked.
  WindowRecord* above = ScreenAbove(root);
  WindowRecord* below = ScreenBelow(root);
  if (above) AsScreenRoot(above)->ScreenBelow = below;
  if (below) below->NextSibling = above;

  WindowRecord* oldTop = TopScreen;
  AsScreenRoot(root)->ScreenBelow = oldTop;
  root->NextSibling = nullptr;
  oldTop->NextSibling = root;
  TopScreen = root;

  FocusFirstInTree(root);
  oldTop->Class->SetFlags(oldTop, ~WINDOW_ACTIVE, 0);
  root->Class->SetFlags(root, 0xffffffffu, WINDOW_ACTIVE);
  InvalidateWindow(oldTop);
  InvalidateWindow(root);
}

void RelayoutAllScreens() {
  for (WindowRecord* screen = TopScreen; screen; screen = ScreenBelow(screen)) {
    PlaceRootOnDisplay(screen);
    screen->Class->Layout(screen);
  }
}

// --- Focus.

WindowRecord* NextInTreeOrder(WindowRecord* window) {
  if (window->FirstChild) return window->FirstChild;
  for (;;) {
    // Tested before NextSibling, because a root's NextSibling is the screen above and following it
    // would lead the walk into another tree.
    if (window->Parent == nullptr) return window;  // the root: the walk starts again
    if (window->NextSibling) return window->NextSibling;
    window = window->Parent;
  }
}

void SetFocusWindow(WindowRecord* window) {
  if (window != FocusWindow) {
    // The flag and the pointer change together, so the window losing the focus is cleared before
    // the new one is marked.
    if (FocusWindow) FocusWindow->Flags &= ~WINDOW_HAS_FOCUS;
    FocusWindow = window;
    if (window) window->Flags |= WINDOW_HAS_FOCUS;
  }
  InvalidateAllScreens();
}

void FocusFirstInTree(WindowRecord* root) {
  WindowRecord* found = nullptr;
  WindowRecord* window = root;
  do {
    if (!IsDisabled(window)) {
      if (window->Flags & WINDOW_FOCUS_FIRST) {
        found = window;
        break;
      }
      // The search goes on after a plain focusable window, so without a WINDOW_FOCUS_FIRST window
      // the last enabled focusable one in tree order wins.
      if (window->Flags & WINDOW_FOCUSABLE) found = window;
    }
    window = NextInTreeOrder(window);
  } while (window != root);
  // With no candidate the present focus is left alone.
  if (found && found != FocusWindow) SetFocusWindow(found);
}

void FocusNextWindow() {
  if (FocusWindow == nullptr) return;
  // The walk wraps through the root and ends back at the start, so a sole focusable window keeps
  // the focus.
  for (WindowRecord* window = NextInTreeOrder(FocusWindow); window != FocusWindow;
       window = NextInTreeOrder(window)) {
    if ((window->Flags & WINDOW_TAKES_FOCUS) && !IsDisabled(window)) {
      SetFocusWindow(window);
      return;
    }
  }
}

void DropFocus(WindowRecord* window) {
  if (window != FocusWindow) return;
  FocusNextWindow();
  // The focus has not moved when no other window could take it, so it is cleared instead.
  if (FocusWindow == window) SetFocusWindow(nullptr);
}

void OfferFocus(WindowRecord* window) {
  if (FocusWindow == nullptr && (window->Flags & WINDOW_TAKES_FOCUS)) SetFocusWindow(window);
}

void EnableCommandInList(WindowRecord* first, uint32_t messageId) {
  for (WindowRecord* window = first; window; window = window->NextSibling)
    window->Class->EnableCommand(window, messageId);
}

void DisableCommandInList(WindowRecord* first, uint32_t messageId) {
  for (WindowRecord* window = first; window; window = window->NextSibling)
    window->Class->DisableCommand(window, messageId);
}

void InvalidateWindow(WindowRecord*) {}
void InvalidateAllScreens() {}

// --- WinGfx tiling.

void TileWinGfxRow(WindowRecord* window, int32_t x1, int32_t y, int32_t x2, uint32_t frame, ClipRect clip) {
  // The x values are both edges relative to the window, not a start and a width; TileEndOneTile
  // takes the place of a bottom edge, keeping the row one tile high.
  GraphicsVectors.TileImage(DisplaySurface, WinGfx, frame, window->Left + x1, window->Top + y, window->Left + x2,
                            TileEndOneTile, clip);
}

void TileWinGfxColumn(WindowRecord* window, int32_t x, int32_t y1, int32_t y2, uint32_t frame, ClipRect clip) {
  GraphicsVectors.TileImage(DisplaySurface, WinGfx, frame, window->Left + x, window->Top + y1, TileEndOneTile,
                            window->Top + y2, clip);
}

void TileWinGfxRect(WindowRecord* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t frame,
                    ClipRect clip) {
  GraphicsVectors.TileImage(DisplaySurface, WinGfx, frame, window->Left + x1, window->Top + y1, window->Left + x2,
                            window->Top + y2, clip);
}

// --- Template copies.

Result<WindowRecord*> CopyScreenTemplate(const void* templateBlock, uint32_t size) {
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(size);
  if (block.Failed()) return Status(block);
  // A byte copy works at any address because unopened links are offsets from the block's start.
  // Copy only a template that was never opened, or the links would point into the original.
  std::memcpy(block.value, templateBlock, size);
  return static_cast<WindowRecord*>(block.value);
}

void FreeTemplateCopy(WindowRecord* root) {
  if (root) IgnoreFailure(KernelVectors.MemoryVectors.Free(root));
}

void ResetWindowState() {
  // Only the globals are reset: no OnClose runs, no tree is freed, and the WinGfx resources stay
  // set.
  TopScreen = nullptr;
  FocusWindow = nullptr;
  ReleaseCapture();
  HeldDragItem = nullptr;
  TooltipTarget = {};
  WindowStyle = INITIAL_WINDOW_STYLE;
}
