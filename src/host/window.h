// Stand-in for the window services: one popup window over SDL, its window
// procedure, the message queue and pump, activation, the single instance lock.
#pragma once

#include <cstdint>

#include "host/kernel.h"

namespace host {

struct HostWindow;
using HWND = HostWindow*;
using HICON = void*;
using HCURSOR = void*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Messages the game's window procedure and pump see.
enum : uint32_t {
  WM_DESTROY = 0x0002,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ACTIVATEAPP = 0x001c,
  WM_SETCURSOR = 0x0020,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_SYSCHAR = 0x0106,
};

constexpr uint32_t PM_REMOVE = 1;
constexpr uint32_t SW_SHOWNORMAL = 1;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr uint32_t WS_EX_TOPMOST = 0x8;
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t CS_VREDRAW = 1;
constexpr uint32_t CS_HREDRAW = 2;
inline const char* const IDC_ARROW = reinterpret_cast<const char*>(uintptr_t(32512));

// Windows virtual-key numbers of the lock keys (others arrive as the host maps them).
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;

struct MSG {
  HWND hwnd;
  uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
  uint32_t time;
};

struct WNDCLASSA {
  uint32_t style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  void* hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
};

// A window of the class exists on this desktop (held by the instance lock).
HWND FindWindowA(const char* className, const char* windowName);
// Takes the instance lock of the class; fails when another process holds it.
uint16_t RegisterClassA(const WNDCLASSA* windowClass);
HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                     int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param);
bool ShowWindow(HWND window, int command);
bool UpdateWindow(HWND window);
bool DestroyWindow(HWND window);
LRESULT DefWindowProcA(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

bool PeekMessageA(MSG* message, HWND window, uint32_t filterMin, uint32_t filterMax, uint32_t removeFlags);
bool TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
bool PostMessageA(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

HCURSOR SetCursor(HCURSOR cursor);
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
HICON LoadIconA(HINSTANCE instance, const char* name);
int GetSystemMetrics(int index);
int16_t GetKeyState(int virtualKey);  // bit 0: toggled; bit 15: pressed

// Host-side helpers for the other stand-ins.
HWND MainHostWindow();
void* SdlWindowOf(HWND window);  // the SDL window, or null when headless
bool HasRealDisplay();           // a display a person can see (not the dummy driver)
void ReleaseWindowResources();   // instance lock and SDL, at process exit
uint32_t HostTickMs();           // milliseconds since the host started
void WaitForMessages(uint32_t maxMs);  // idle until input may be waiting

// Hooks of the other stand-ins (display, mouse), all called on the main thread:
// at every activation change before the window procedure sees it, at the start
// of every PeekMessageA, and with every SDL event the queue takes.
using ActivationObserver = void (*)(bool active);
void AddActivationObserver(ActivationObserver observer);
using PumpHook = void (*)();
void AddPumpHook(PumpHook hook);
using SdlEventSink = void (*)(const void* sdlEvent);  // an SDL_Event
void AddSdlEventSink(SdlEventSink sink);

}  // namespace host
