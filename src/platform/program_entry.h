// The process itself: the program entry, the one main window and its window
// procedure, the command-line switch list, start-up and shutdown in order.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/window.h"
#include "platform/kernel_vectors.h"
#include "platform/result.h"

// Services of the higher subsystems that the program entry starts and stops.
// The process entry (main.cpp) fills the whole table before calling
// vostrakMain; each default does nothing and succeeds, so every step runs
// before its subsystem exists.
struct ProgramHookTable {
  Status (*StartDisplayDriver)();
  void (*ShutdownDisplayDriver)();
  // SetVideoMode of the graphics vectors: width, height, depth, device index.
  Status (*SetVideoMode)(uint32_t width, uint32_t height, uint32_t depth, uint32_t device);
  uint32_t (*DisplayDeviceCount)();
  // Activation: set the current mode again when a display device is chosen.
  Status (*ReapplyVideoMode)();
  void (*SuspendDisplay)();
  SpinLockWord* DisplayLock;
  // The software mouse cursor: started right after the input driver, stopped
  // right before it.
  Status (*StartMouseCursor)();
  void (*StopMouseCursor)();
  void (*InitWindowSystem)();
  void (*ShutdownWindowSystem)();
  void (*GameMain)();
};

extern ProgramHookTable ProgramHooks;

// The input driver's part of the window procedure and the activation: no-ops
// (and every key message translated) until InitInputDriver fills the table.
struct InputHookTable {
  void (*AcquireMouse)();
  void (*UnacquireMouse)();
  void (*RebuildLockKeyState)();  // KeyModifierState from the lock-key toggles; flushes the key queue
  void (*HandleKeyDown)(uint32_t virtualKey);
  void (*HandleKeyUp)(uint32_t virtualKey);
  void (*HandleCharMessage)(uint32_t character);
  bool (*ShouldTranslateKey)(const host::MSG* message);
};

extern InputHookTable InputHooks;

extern host::HINSTANCE ProgramInstance;
extern host::HWND MainWindow;
extern std::atomic<uint32_t> QuitRequests;  // close and destroy messages seen
extern char CommandSwitchList[COMMAND_SWITCH_LIST_SIZE];

inline constexpr char MAIN_WINDOW_CLASS[] = "vostrakCLASS(QV)";
inline constexpr char MAIN_WINDOW_TITLE[] = " vostrak  (QV)";

[[noreturn]] void vostrakMain();
void ShutdownServices();
void ParseCommandLine();
char* FindCommandSwitch(uint32_t length, const char* name);  // null when absent
host::LRESULT MainWindowProc(host::HWND window, uint32_t message, host::WPARAM wParam, host::LPARAM lParam);

// The shutdown path of the pump and the fatal exit: shutdown, destroy the
// window, end the process.
[[noreturn]] void ExitProgram(uint32_t exitCode);

// Exit codes. The orderly ways out end with 0; a fatal error with a non-zero
// code so that callers can tell failure from success.
constexpr uint32_t EXIT_ORDERLY = 0;
constexpr uint32_t EXIT_FATAL = 1;
