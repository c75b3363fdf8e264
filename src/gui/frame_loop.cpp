/*
 * Runs the window system one frame at a time: input and elapsed ticks go to the windows first,
 * then the screens are drawn from the bottom up. A press finds its window by walking the screens
 * from the top, and CaptureWindow with CaptureButton then ties later moves and the matching
 * release to that window. Keys are dropped while a window holds the capture, and a tooltip target
 * is chosen only while none does. InitWindowSystem has to come before the first frame, because the
 * stages use the message queue and images it sets up.
 */
#include "gui/frame_loop.h"

#include "graphics/fonts.h"
#include "gui/buttons.h"
#include "gui/game_classes.h"
#include "gui/gui_messages.h"
#include "gui/net_transport_buffers.h"
#include "platform/error_vectors.h"
#include "platform/keyboard_input.h"
#include "platform/locks_random.h"
#include "platform/program_entry.h"
#include "platform/system_vectors.h"
#include "resources/string_tables.h"

std::atomic<uint32_t> GuiTickCount{0};
SpinLockWord* GuiLock = nullptr;
void (*GuiIdleHook)() = nullptr;
uint32_t MouseDeviceCountdown = MOUSE_DEVICE_FIRST_COUNTDOWN;

namespace {

// Makes a repeated InitWindowSystem or ShutdownWindowSystem do nothing. The start sets it last,
// once the timers and buffers exist.
bool windowSystemRunning = false;

void TakeGuiLock() { KernelVectors.LockVectors.AcquireSpinLock(GuiLock); }
void LetGoOfGuiLock() { KernelVectors.LockVectors.ReleaseSpinLockAndCall(GuiIdleHook, GuiLock); }

// The right and bottom edges lie outside: a window from 10 to 20 holds x = 10 to 19, so two
// windows sharing an edge do not both claim a point on it.
bool Contains(const WindowRecord* window, int32_t x, int32_t y) {
  return window->Left <= x && x < window->Right && window->Top <= y && y < window->Bottom;
}

bool IsDisabled(const WindowRecord* window) { return (window->Flags & WINDOW_DISABLED) != 0; }

// Reads the window as a screen record, so it must be given a screen from the TopScreen list, not a
// child window. The result may be null, and callers test for that.
const ScreenCallbacks* CallbacksOf(WindowRecord* root) { return AsScreenRoot(root)->Callbacks; }

void ReleaseCapture() {
  CaptureWindow = nullptr;
  CaptureButton = CAPTURE_NONE;
}

// A frame whose size cannot be read counts as 0 by 0, so a caller that steps by the width has to
// test it for zero first.
ImageSize WinGfxSize(uint32_t frame) {
  const Result<ImageSize> size = GraphicsVectors.GetImageSize(WinGfx, frame);
  return size.Failed() ? ImageSize{0, 0} : size.value;
}

// --- Mouse.

// Mouse event types as the frame reads them: the press of type 2 is the
// alternate press (capture button 1), that of type 3 the middle press.
enum : uint32_t {
  MOUSE_LEFT_DOWN = MOUSE_BUTTON0_DOWN,
  MOUSE_RIGHT_DOWN = MOUSE_BUTTON23_DOWN,
  MOUSE_MIDDLE_DOWN = MOUSE_BUTTON1_DOWN,
  MOUSE_LEFT_UP_ALT = 4,
  MOUSE_LEFT_UP = MOUSE_BUTTON0_UP,
  MOUSE_RIGHT_UP = MOUSE_BUTTON23_UP,
  MOUSE_MIDDLE_UP = MOUSE_BUTTON1_UP,
};

// DragItem state bits a press away from the held item clears.
constexpr uint32_t DRAG_ITEM_PRESS_BITS = 0x1 | 0x2 | 0x200 | 0x400;

void MouseMove(int32_t x, int32_t y, int32_t wheel) {
  // The build button still under the cursor picks its army type again in its Hover.
  ClearPickedArmyType();
  // Stands before the capture branch so that a move during a capture also takes the tooltip target
  // away.
  UpdateTooltipTarget(x, y);
  // The capturing window gets the move even when the cursor has left its rectangle, which lets a
  // drag go on outside it.
  if (CaptureWindow) {
    if (CaptureButton == CAPTURE_MIDDLE) CaptureWindow->Class->MiddleDrag(CaptureWindow, x, y, wheel);
    else CaptureWindow->Class->Drag(CaptureWindow, x, y, wheel);
    return;
  }
  // The first screen that contains the point ends the search, even if its HitTest finds no window,
  // so nothing below is hovered through a gap.
  for (WindowRecord* screen = TopScreen; screen; screen = ScreenBelow(screen)) {
    if (Contains(screen, x, y)) {
      if (WindowRecord* target = screen->Class->HitTest(screen, x, y)) {
        target->Class->Hover(target, x, y);
        if (wheel != 0) target->Class->Wheel(target, x, y, wheel);
      }
      return;
    }
    // Only a negative answer passes the move to the screen below. A screen without the callback
    // stops it, and so does the error box, whose callback returns 0.
    const ScreenCallbacks* callbacks = CallbacksOf(screen);
    if (callbacks == nullptr || callbacks->OnHoverOutside == nullptr || callbacks->OnHoverOutside(screen) >= 0)
      return;
  }
}

void ReleaseCaptureAfterUp(int32_t x, int32_t y, int32_t wheel) {
  // The capture must be gone before the move is sent, or MouseMove would hand it to the old window
  // as a drag. This way the window now under the cursor gets its Hover at once, without waiting
  // for the mouse to move.
  ReleaseCapture();
  MouseMove(x, y, wheel);
}

void MousePress(uint8_t button, uint32_t buttons, int32_t x, int32_t y, int32_t wheel) {
  // One button at a time: a second button pressed during a capture is ignored, and its release
  // later fails the CaptureButton test in DispatchMouseEvent.
  if (CaptureButton != CAPTURE_NONE) return;
  WindowRecord* target = nullptr;
  // A middle press leaves the item held and goes on to the screen search. Another button ends the
  // hold: the item itself becomes the target if it is hit, otherwise the press goes to the screens
  // as usual.
  if (HeldDragItem) {
    WindowRecord* item = HeldDragItem;
    if (button == CAPTURE_MIDDLE) {
      item->State &= ~DRAG_ITEM_PRESS_BITS;
    } else {
      HeldDragItem = nullptr;
      target = item->Class->HitTest(item, x, y) ? item : nullptr;
      if (target == nullptr) item->State &= ~DRAG_ITEM_PRESS_BITS;
    }
  }
  if (target == nullptr) {
    WindowRecord* screen = TopScreen;
    while (screen && !((screen->State & SCREEN_IGNORES_PRESSES) == 0 && Contains(screen, x, y))) {
      // The screen below is read before the callback runs, so the walk does not depend on this
      // screen's links afterwards. The callback is also given that lower screen, not its own.
      WindowRecord* below = ScreenBelow(screen);
      const ScreenCallbacks* callbacks = CallbacksOf(screen);
      // A failing OnClickOutside swallows the press: that is what makes a screen modal.
      if (callbacks && callbacks->OnClickOutside && callbacks->OnClickOutside(below).Failed()) return;
      screen = below;
    }
    if (screen == nullptr) return;
    target = screen->Class->HitTest(screen, x, y);
    // A press on an empty spot of a lower screen still brings that screen to the top, because the
    // raise comes before the test for a missing target.
    if (screen != TopScreen) RaiseScreen(screen);
    if (target == nullptr) return;
  }

  CaptureButton = button;
  // A double click with any button counts as alternate too. The flag is rewritten on each press
  // and stays on the window, so handlers can still read it later.
  const bool alternate = button == CAPTURE_RIGHT || (buttons & MOUSE_DOUBLE_CLICK) != 0;
  if (alternate) target->Flags |= WINDOW_ALTERNATE_PRESS;
  else target->Flags &= ~WINDOW_ALTERNATE_PRESS;
  CaptureWindow = target;
  if (target->Flags & WINDOW_TAKES_FOCUS) SetFocusWindow(target);

  if (button == CAPTURE_MIDDLE) {
    target->Class->MiddleDown(target, x, y, wheel);
    // ButtonDown and MiddleDown may end or change the capture, so CaptureWindow is read again
    // instead of using target. The drag call gives the window its starting position before the
    // mouse moves.
    if (CaptureWindow) CaptureWindow->Class->MiddleDrag(CaptureWindow, x, y, wheel);
  } else {
    target->Class->ButtonDown(target, x, y, wheel);
    if (CaptureWindow) CaptureWindow->Class->Drag(CaptureWindow, x, y, wheel);
  }
}

// --- Tooltip.

const char16_t* TooltipText(const WindowRecord* target) {
  // WINDOW_TOOLTIP_TEXT decides whether the word is a text pointer or a string number. A null
  // pointer or failed lookup becomes EmptyText, so callers can measure the result without a test.
  const uintptr_t word = ReadTooltipWord(target);
  if (target->Flags & WINDOW_TOOLTIP_TEXT) return word ? reinterpret_cast<const char16_t*>(word) : EmptyText;
  const Result<char16_t*> text = GetString(StringId(word));
  return text.Failed() ? EmptyText : text.value;
}

}  // namespace

// --- Start and stop.

void InitWindowSystem() {
  if (windowSystemRunning) return;
  KernelVectors.TimerVectors.StartTimer(GUI_TICK_RATE_HZ, GuiTickCallback);
  InitFonts();
  const Result<GfxResource*> win = GraphicsVectors.LoadGfxFile(u"engine\\win.gfx");
  FatalErrorVector(win);
  WinGfx = win.value;
  const Result<GfxResource*> winClass = GraphicsVectors.LoadGfxFile(u"engine\\winclass.gfx");
  FatalErrorVector(winClass);
  WinClassGfx = winClass.value;
  FatalErrorVector(LoadStringTable(STRING_TABLE_WINDOW, u"texte\\winclass.str"));
  IgnoreFailure(RegisterMessageGroup(WINDOW_SYSTEM_GROUP, WindowSystemGroup));
  TopScreen = nullptr;
  FatalErrorVector(AllocateGuiMessageQueue());
  // Follows the message queue because the box runs frames of its own, and those dispatch queued
  // messages. From here on ReportErrorVector can lead to the box instead of the fatal exit.
  InitErrorBox();
  // The rings exist before the poll that fills them first runs.
  FatalErrorVector(AllocateNetTransportBuffers());
  KernelVectors.TimerVectors.StartTimer(NET_POLL_RATE_HZ, NetPollReceive);
  // Must not be zero: DispatchGuiTicks lowers it before testing, so a zero would wrap round to a
  // huge count.
  MouseDeviceCountdown = MOUSE_DEVICE_FIRST_COUNTDOWN;
  windowSystemRunning = true;
}

void ShutdownWindowSystem() {
  if (!windowSystemRunning) return;
  windowSystemRunning = false;
  // The poll has to stop before the buffers it fills are freed.
  KernelVectors.TimerVectors.StopTimer(NetPollReceive);
  FreeNetTransportBuffers();
  FreeGuiMessageQueue();
  KernelVectors.TimerVectors.StopTimer(GuiTickCallback);
}

bool WindowSystemRunning() { return windowSystemRunning; }

// Runs on the timer thread and does nothing but count. Relaxed order is enough, since no other
// data is handed over with the number.
void GuiTickCallback() { GuiTickCount.fetch_add(1, std::memory_order_relaxed); }

void FlushGuiInput() {
  KeyboardVectors.FlushKeyQueue();
  MouseVectors.FlushMouseEvents();
  // Without this, the ticks that piled up before the flush would be run in one burst by the next
  // frame.
  GuiTickCount.store(0);
}

// --- The frame.

void RunGuiFrame() {
  // Keys come first, so they are judged by the capture the previous frame left: a key and a press
  // that arrive in the same frame both get through.
  DispatchKeys();
  DispatchMouseEvents();
  DispatchGuiTicks(0);
  DispatchMessages();
  DrawAllScreens();
  GraphicsVectors.Present(DisplaySurface);
}

void RunGuiFrameUnlocked() {
  // Free on entry: the frame takes and lets go of it stage by stage. Held on
  // entry (a modal loop inside a locked stage): given up for the frame and
  // taken back, so the stage that opened the modal box goes on under it.
  const bool wasFree = KernelVectors.LockVectors.TryAcquireSpinLock(GuiLock);
  // The lock is held here in either case, taken just above or already held on entry, so it is let
  // go without a test.
  KernelVectors.LockVectors.ReleaseSpinLock(GuiLock);
  RunGuiFrame();
  if (!wasFree) KernelVectors.LockVectors.AcquireSpinLock(GuiLock);
}

void DispatchKeys() {
  TakeGuiLock();
  while (const std::optional<KeyEvent> event = KeyboardVectors.GetKeyEvent())
    DispatchKeyEvent(event->Code, event->Modifiers);
  LetGoOfGuiLock();
}

void DispatchKeyEvent(uint32_t key, uint32_t modifiers) {
  if (CaptureWindow) return;  // a key pressed while a button is held is lost
  if (WindowRecord* focus = FocusWindow) {
    if (focus->Class->KeyPress(focus, key, modifiers)) return;
    // Offered in tree order after the focus window, once round the tree.
    for (WindowRecord* candidate = NextInTreeOrder(focus); candidate != focus;
         candidate = NextInTreeOrder(candidate)) {
      // The focus window was offered the key without this test. The other windows must be able to
      // take the focus, because using the key moves the focus to them.
      if ((candidate->Flags & WINDOW_TAKES_FOCUS) == 0 || IsDisabled(candidate)) continue;
      if (candidate->Class->KeyPress(candidate, key, modifiers)) {
        SetFocusWindow(candidate);
        return;
      }
    }
  }
  // Reached when there is no focus window or when no window used the key, so a screen's own keys
  // come last.
  if (TopScreen) {
    const ScreenCallbacks* callbacks = CallbacksOf(TopScreen);
    if (callbacks && callbacks->OnKey) callbacks->OnKey(TopScreen, key, modifiers);
  }
}

void DispatchMouseEvents() {
  TakeGuiLock();
  // The system mouse driver is the active one when it owns the position slot.
  if (MouseVectors.SetMousePosition == SetMousePosition) PollMouse();
  // Events carry no position of their own here: each is dispatched with the position and wheel
  // loaded at that moment, so a press and release taken in one frame may share the same point.
  while (const std::optional<MouseEventTaken> event = MouseVectors.GetMouseEvent())
    DispatchMouseEvent(event->Type, event->Buttons, MouseX.load(), MouseY.load(), MouseWheel.load());
  LetGoOfGuiLock();
}

void DispatchMouseEvent(uint32_t type, uint32_t buttons, int32_t x, int32_t y, int32_t wheel) {
  switch (type) {
    case MOUSE_MOVE:
      MouseMove(x, y, wheel);
      break;
    case MOUSE_LEFT_DOWN:
      MousePress(CAPTURE_LEFT, buttons, x, y, wheel);
      break;
    case MOUSE_RIGHT_DOWN:
      MousePress(CAPTURE_RIGHT, buttons, x, y, wheel);
      break;
    case MOUSE_MIDDLE_DOWN:
      MousePress(CAPTURE_MIDDLE, buttons, x, y, wheel);
      break;
    case MOUSE_LEFT_UP_ALT:
    case MOUSE_LEFT_UP:
      // A release counts only for the button that began the capture, so one whose press was
      // swallowed by a modal screen does nothing. CaptureWindow may already be null; the capture
      // is still cleared so that new presses are accepted.
      if (CaptureButton != CAPTURE_LEFT) break;
      if (CaptureWindow) CaptureWindow->Class->ButtonUp(CaptureWindow, x, y, wheel);
      ReleaseCaptureAfterUp(x, y, wheel);
      break;
    case MOUSE_RIGHT_UP:
      if (CaptureButton != CAPTURE_RIGHT) break;
      if (CaptureWindow) CaptureWindow->Class->ButtonUp(CaptureWindow, x, y, wheel);
      ReleaseCaptureAfterUp(x, y, wheel);
      NextLocalRandom();
      break;
    case MOUSE_MIDDLE_UP:
      if (CaptureButton != CAPTURE_MIDDLE) break;
      if (CaptureWindow) CaptureWindow->Class->MiddleUp(CaptureWindow, x, y, wheel);
      ReleaseCaptureAfterUp(x, y, wheel);
      break;
    default:
      break;
  }
}

void DispatchGuiTicks(uint32_t wait) {
  TakeGuiLock();
  KernelVectors.TimerVectors.PumpMessages();
  // A non-zero wait blocks until at least one tick has come, pumping messages meanwhile. With zero
  // the stage may run no tick.
  if (wait != 0)
    while (GuiTickCount.load() == 0) KernelVectors.TimerVectors.PumpMessages();
  // Reading and clearing in one step loses no tick raised by the timer thread in between. A frame
  // of 150 ms at 20 Hz yields about three passes; ticks that arrive during the loop are left for
  // the next call.
  const uint32_t ticks = GuiTickCount.exchange(0);
  for (uint32_t i = 0; i < ticks; ++i) {
    if (WindowRecord* top = TopScreen) {
      AnimateButtonsInTree(top);
      const ScreenCallbacks* callbacks = CallbacksOf(top);
      if (callbacks && callbacks->OnTick) callbacks->OnTick(top);
    }
    if (CaptureWindow) CaptureWindow->Class->Tick(CaptureWindow);
    // A window that holds both the capture and the focus gets one Tick, not two.
    if (FocusWindow && FocusWindow != CaptureWindow) FocusWindow->Class->Tick(FocusWindow);
    StepTooltip();
  }
  // Counts calls of this stage, not ticks: the first re-creation comes on the 16th call, later
  // ones 48 calls apart.
  if (--MouseDeviceCountdown == 0) {
    MouseDeviceCountdown = MOUSE_DEVICE_COUNTDOWN;
    RecreateMouseDevice();
  }
  LetGoOfGuiLock();
}

void DrawAllScreens() {
  if (TopScreen == nullptr) return;
  // Finds the lowest screen first, so that drawing upwards lets higher screens cover lower ones.
  WindowRecord* bottom = TopScreen;
  while (ScreenBelow(bottom)) bottom = ScreenBelow(bottom);
  for (WindowRecord* screen = bottom; screen; screen = ScreenAbove(screen)) {
    // Cuts the screen to the display: one from -20 to 100 is drawn from 0 to 100, and one wholly
    // outside gives an empty rectangle and is skipped.
    const ClipRect clip{screen->Left < 0 ? 0 : screen->Left, screen->Top < 0 ? 0 : screen->Top,
                        screen->Right > int32_t(ScreenWidth) ? int32_t(ScreenWidth) : screen->Right,
                        screen->Bottom > int32_t(ScreenHeight) ? int32_t(ScreenHeight) : screen->Bottom};
    if (clip.Left < clip.Right && clip.Top < clip.Bottom) screen->Class->Draw(screen, clip);
  }
  DrawTooltip();
}

// --- Tooltips.

void UpdateTooltipTarget(int32_t x, int32_t y) {
  TooltipTarget.X = x;
  TooltipTarget.Y = y;
  WindowRecord* target = nullptr;
  if (CaptureWindow == nullptr && TopScreen && Contains(TopScreen, x, y)) {
    WindowRecord* hit = TopScreen->Class->HitTest(TopScreen, x, y);
    if (hit && (hit->Flags & WINDOW_HAS_TOOLTIP)) target = hit;
  }
  // Moving within the same window returns here and does not restart the delay.
  if (target == TooltipTarget.Target) return;
  TooltipTarget.Target = target;
  TooltipTarget.Countdown = WindowStyle.TooltipDelay;
  InvalidateAllScreens();
}

void StepTooltip() {
  if (CaptureWindow || (TooltipTarget.Target && IsDisabled(TooltipTarget.Target))) {
    UpdateTooltipTarget(TooltipTarget.X, TooltipTarget.Y);
    return;
  }
  // Asks for a redraw just once, on the tick that brings the countdown to zero; DrawTooltip shows
  // nothing before that.
  if (TooltipTarget.Countdown != 0 && --TooltipTarget.Countdown == 0) InvalidateAllScreens();
}

void DrawTooltip() {
  WindowRecord* target = TooltipTarget.Target;
  if (target == nullptr || TooltipTarget.Countdown != 0) return;
  if (GraphicsVectors.Lock().Failed()) return;
  const uint32_t style = WindowStyle.TooltipTextStyle;
  const char16_t* text = TooltipText(target);
  const ImageSize end = WinGfxSize(FRAME_TOOLTIP_LEFT);
  // The left end piece sets the height and also the width allowed for the right end. A text 80
  // wide with ends of 6 gives a box of 92; over a window from 100 to 200 it starts at (300 - 92)
  // >> 1 = 104.
  const int32_t width = MeasureText(style, text).Width + 2 * end.Width, height = end.Height;
  const WindowRecord* root = GetRootWindow(target);
  int32_t left = (target->Left + target->Right - width) >> 1;
  int32_t top = target->Top - height;
  if (left < root->Left) left = root->Left;
  else if (left + width > root->Right) left = root->Right - width;
  // With no room above the window inside its root, the tooltip goes below it.
  if (top < root->Top) top = target->Bottom;

  const ClipRect clip{0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight)};
  const int32_t rightPiece = left + width - end.Width;
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_TOOLTIP_LEFT, left, top, clip);
  const int32_t middleWidth = WinGfxSize(FRAME_TOOLTIP_MIDDLE).Width;
  ClipRect middleClip = clip;
  // The last middle piece may reach past its space, so it is cut off where the right end begins.
  if (middleClip.Right > rightPiece) middleClip.Right = rightPiece;
  // A width of zero would keep the loop from ever advancing.
  if (middleWidth > 0)
    for (int32_t x = left + end.Width; x < rightPiece; x += middleWidth)
      GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_TOOLTIP_MIDDLE, x, top, middleClip);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_TOOLTIP_RIGHT, rightPiece, top, clip);
  DrawTextAligned(DisplaySurface, clip, style, text, {left + end.Width, top + 3});
  GraphicsVectors.Unlock();
}

// --- Program hooks.

void WindowSystemGameMain() {
  for (;;) {
    RunGuiFrame();
    SystemVectors.WaitForMessages(10);
  }
}

