// The window-system frame: keys, mouse events, the 20 Hz ticks and the queued
// messages, each stage under the GuiLock and followed by the idle hook, then
// every open screen drawn and the back buffer presented.
#pragma once

#include <atomic>
#include <cstdint>

#include "gui/window_records.h"
#include "platform/kernel_vectors.h"
#include "platform/mouse_input.h"

// 20 Hz ticks not yet processed; raised on the timer thread.
extern std::atomic<uint32_t> GuiTickCount;
// The lock word the first four stages hold, or null; the routine each calls
// as it lets go (only when there is a lock).
extern SpinLockWord* GuiLock;
extern void (*GuiIdleHook)();
// Frames until the next re-creation of the mouse device.
extern uint32_t MouseDeviceCountdown;

constexpr uint32_t GUI_TICK_RATE_HZ = 20;
constexpr uint32_t MOUSE_DEVICE_FIRST_COUNTDOWN = 16;
constexpr uint32_t MOUSE_DEVICE_COUNTDOWN = 48;

// WinGfx frames of the tooltip box: left end, middle, right end.
constexpr uint32_t FRAME_TOOLTIP_LEFT = 0xbc;
constexpr uint32_t FRAME_TOOLTIP_MIDDLE = 0xbd;
constexpr uint32_t FRAME_TOOLTIP_RIGHT = 0xbe;

void InitWindowSystem();
void ShutdownWindowSystem();
bool WindowSystemRunning();

void GuiTickCallback();
void FlushGuiInput();
void RunGuiFrame();
void RunGuiFrameUnlocked();

// The five stages.
void DispatchKeys();
void DispatchMouseEvents();
void DispatchGuiTicks(uint32_t wait);
// DispatchMessages: gui_messages.h.
void DrawAllScreens();

// One key and one mouse event (type, buttons with MOUSE_DOUBLE_CLICK), as the
// stages hand them on.
void DispatchKeyEvent(uint32_t key, uint32_t modifiers);
void DispatchMouseEvent(uint32_t type, uint32_t buttons, int32_t x, int32_t y, int32_t wheel);

// Tooltips.
void UpdateTooltipTarget(int32_t x, int32_t y);
void StepTooltip();
void DrawTooltip();

// Window-system frames until a quit request, which the message pump inside the
// tick stage turns into the orderly exit (the sample view of the world-view tests).
void WindowSystemGameMain();
