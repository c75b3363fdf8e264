/*
 * Brings the process up and down in a fixed order and handles the messages of its one main window.
 * vostrakMain parses the command line, creates the window, starts the services, sets the first
 * display mode and hands control to the GameMain hook; ExitProgram undoes this and ends the
 * process. Higher subsystems are reached through ProgramHooks and InputHooks, whose defaults let
 * start-up run without them. Meanwhile MainWindowProc turns window messages into hook calls and
 * counts close requests in QuitRequests.
 */
#include "platform/program_entry.h"

#include <cstring>

#include "host/kernel.h"
#include "platform/error_vectors.h"
#include "platform/keyboard_input.h"
#include "platform/settings.h"
#include "platform/startup_services.h"

namespace {

Status Succeed() { return Success(); }
void Nothing() {}
Status SucceedMode(uint32_t, uint32_t, uint32_t, uint32_t) { return Success(); }
uint32_t NoDevices() { return 0; }
void NoKey(uint32_t) {}
bool TranslateAll(const host::MSG*) { return true; }

// The default game main: the program pumps messages until a quit request.
void PlaceholderGameMain() {
  // The loop has no exit of its own; the process has to end from inside the pump.
  for (;;) {
    KernelVectors.TimerVectors.PumpMessages();
    host::WaitForMessages(10);
  }
}

}  // namespace

ProgramHookTable ProgramHooks = {
    .StartDisplayDriver = Succeed,
    .ShutdownDisplayDriver = Nothing,
    .SetVideoMode = SucceedMode,
    .DisplayDeviceCount = NoDevices,
    .ReapplyVideoMode = Succeed,
    .SuspendDisplay = Nothing,
    .DisplayLock = nullptr,
    .StartMouseCursor = Succeed,
    .StopMouseCursor = Nothing,
    .InitWindowSystem = Nothing,
    .ShutdownWindowSystem = Nothing,
    .GameMain = PlaceholderGameMain,
};

InputHookTable InputHooks = {
    .AcquireMouse = Nothing,
    .UnacquireMouse = Nothing,
    .RebuildLockKeyState = Nothing,
    .HandleKeyDown = NoKey,
    .HandleKeyUp = NoKey,
    .HandleCharMessage = NoKey,
    .ShouldTranslateKey = TranslateAll,
};

host::HINSTANCE ProgramInstance = nullptr;
host::HWND MainWindow = nullptr;
std::atomic<uint32_t> QuitRequests{0};
char CommandSwitchList[COMMAND_SWITCH_LIST_SIZE];

namespace {

// The settings that pick the first display mode.
constexpr SettingOffset SETTING_DISPLAY_DEVICE{0x00};
constexpr SettingOffset SETTING_DISPLAY_DEPTH{0x0c};
constexpr uint32_t START_WIDTH = 640;
constexpr uint32_t START_HEIGHT = 480;
constexpr uint32_t START_DEPTH = 16;

constexpr uint32_t SWITCH_SOUND_LENGTH = 6;  // "SOUND" and its NUL: an exact match

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Skips a word that is not a switch: a quoted one runs to its closing quote,
// blanks included; any other to the next blank.
const char* SkipWord(const char* p) {
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    // An unclosed quote stops at the NUL, not past it, so the caller's loop still sees the end of
    // the line.
    return *p == '"' ? p + 1 : p;
  }
  while (*p && *p != ' ') ++p;
  return p;
}

void CreateMainWindow() {
  host::WNDCLASSA windowClass{};
  windowClass.style = host::CS_HREDRAW | host::CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = ProgramInstance;
  // The icon is resource number 1, passed as a pointer in the way Win32 takes numeric resource
  // names.
  windowClass.hIcon = host::LoadIconA(ProgramInstance, reinterpret_cast<const char*>(uintptr_t(1)));
  windowClass.hCursor = host::LoadCursorA(nullptr, host::IDC_ARROW);
  windowClass.lpszClassName = MAIN_WINDOW_CLASS;
  // No service has started yet, so a failure here ends the process directly instead of going
  // through ExitProgram.
  if (host::RegisterClassA(&windowClass) == 0) host::ExitProcess(EXIT_ORDERLY);
  // Windows calls MainWindowProc during this call, while MainWindow is still null.
  MainWindow = host::CreateWindowExA(host::WS_EX_TOPMOST, MAIN_WINDOW_CLASS, MAIN_WINDOW_TITLE,
                                     host::WS_POPUP | host::WS_SYSMENU, 0, 0,
                                     host::GetSystemMetrics(host::SM_CXSCREEN),
                                     host::GetSystemMetrics(host::SM_CYSCREEN), nullptr, nullptr, ProgramInstance,
                                     nullptr);
  if (MainWindow == nullptr) host::ExitProcess(EXIT_ORDERLY);
  // Showing the window can activate it, which runs OnActivate before any driver has started. The
  // hooks must be callable by then.
  host::ShowWindow(MainWindow, host::SW_SHOWNORMAL);
  host::UpdateWindow(MainWindow);
}

void OnActivate() {
  host::SetPriorityClass(host::GetCurrentProcess(), host::REALTIME_PRIORITY_CLASS);
  InputHooks.AcquireMouse();
  IgnoreFailure(ProgramHooks.ReapplyVideoMode());  // failure ignored: the next activation tries again
  InputHooks.RebuildLockKeyState();
}

void OnDeactivate() {
  host::SetPriorityClass(host::GetCurrentProcess(), host::NORMAL_PRIORITY_CLASS);
  InputHooks.UnacquireMouse();
  // Keys released while another program has the keyboard send no key-up here.
  ClearKeyDownTable();
  // Once a quit is requested, the display is left to ShutdownServices.
  if (QuitRequests.load() == 0) ProgramHooks.SuspendDisplay();
}

}  // namespace

// Builds a list of NUL-terminated entries without their leading / or -, upper-cased outside
// quotes. For game.exe /sound -name="a b" file the list holds SOUND and NAME="a b"; the quotes
// stay and the positional word is skipped.
void ParseCommandLine() {
  std::memset(CommandSwitchList, 0, sizeof CommandSwitchList);
  // Set before the early return, so lookups also work when there is no command line and the list
  // is empty.
  KernelVectors.FindCommandSwitch = FindCommandSwitch;
  const char* p = host::GetCommandLineA();
  if (p == nullptr) return;

  p = SkipWord(p);  // the program path

  // Room for entries: the last byte of the list always stays 0 (the list's end).
  constexpr uint32_t kLimit = COMMAND_SWITCH_LIST_SIZE - 1;
  uint32_t out = 0;
  while (*p) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    if (*p == '/' || *p == '-') {
      ++p;
      const uint32_t entryStart = out;
      bool fits = true;
      bool quoted = false;
      while (*p && (quoted || *p != ' ')) {
        const char c = *p++;
        // Toggled before the byte is stored, so blanks between quotes stay part of the switch.
        if (c == '"') quoted = !quoted;
        // An entry needs its byte and its NUL below the limit; one that does not
        // fit is dropped whole, and so is every switch after it.
        if (fits && out + 1 < kLimit) CommandSwitchList[out++] = quoted || c == '"' ? c : UpperAscii(c);
        else fits = false;
      }
      if (!fits) {
        // Wipes the partial entry, so that a cut-off switch cannot match a lookup.
        std::memset(CommandSwitchList + entryStart, 0, kLimit - entryStart);
        return;
      }
      // An empty switch needs room for its NUL too: with the list full, the
      // byte at the limit is the list's end, and no later entry fits anyway.
      if (out >= kLimit) return;
      CommandSwitchList[out++] = '\0';
      continue;
    }
    p = SkipWord(p);  // a positional word
  }
}

// The length decides the kind of match: 5 with "SOUND" also finds SOUNDS, while 6 includes the NUL
// and finds only SOUND. Names must be given in upper case to match unquoted text. The result
// points into CommandSwitchList, so a caller can read on past the matched part.
char* FindCommandSwitch(uint32_t length, const char* name) {
  if (name == nullptr) return nullptr;
  uint32_t at = 0;
  while (at < COMMAND_SWITCH_LIST_SIZE && CommandSwitchList[at] != '\0') {
    char* entry = CommandSwitchList + at;
    const uint32_t entryLength = uint32_t(std::strlen(entry));
    // The length test keeps memcmp within the entry and its NUL.
    if (length <= entryLength + 1 && std::memcmp(entry, name, length) == 0) return entry;
    at += entryLength + 1;
  }
  return nullptr;
}

host::LRESULT MainWindowProc(host::HWND window, uint32_t message, host::WPARAM wParam, host::LPARAM lParam) {
  switch (message) {
    case host::WM_CLOSE:
    case host::WM_DESTROY:
      // Closing is only counted. Returning 0 keeps the default handler from destroying the window,
      // which stays until ExitProgram.
      QuitRequests.fetch_add(1);
      return 0;
    case host::WM_ACTIVATEAPP:
      if (wParam != 0) OnActivate();
      else OnDeactivate();
      return 0;
    case host::WM_SETCURSOR:
      // Hides the system pointer; returning here keeps the default handler from setting the class
      // cursor again.
      host::SetCursor(nullptr);
      return 0;
    case host::WM_KEYDOWN:
    case host::WM_SYSKEYDOWN:
      // System keys end here too, so the default actions of Alt and Alt+F4 do not run.
      InputHooks.HandleKeyDown(uint32_t(wParam));
      return 0;
    case host::WM_KEYUP:
    case host::WM_SYSKEYUP:
      InputHooks.HandleKeyUp(uint32_t(wParam));
      return 0;
    case host::WM_CHAR:
    case host::WM_SYSCHAR:
      InputHooks.HandleCharMessage(uint32_t(wParam));
      return 0;
    default:
      return host::DefWindowProcA(window, message, wParam, lParam);
  }
}

void ShutdownServices() {
  // Settings are saved first, while the other services are still up.
  SaveSettingsFile();
  // Stored rather than acquired, so shutdown does not wait for a holder. A later
  // TryAcquireSpinLock on this word reports busy.
  if (ProgramHooks.DisplayLock) ProgramHooks.DisplayLock->store(0xffffffffu);
  ProgramHooks.ShutdownWindowSystem();
  ProgramHooks.StopMouseCursor();
  ShutdownInputDriver();
  ProgramHooks.ShutdownDisplayDriver();
  ShutdownNetworkDriver();
  ShutdownSoundDriver();
  StopAllTimers();
  FreeAllLibraries();
  RestoreStartDirectory();
  ShutdownMemoryManager();
  host::SetPriorityClass(host::GetCurrentProcess(), host::NORMAL_PRIORITY_CLASS);
}

// The window outlives the services, and MainWindowProc still gets messages inside DestroyWindow.
// The hooks it calls must therefore tolerate being called after their shutdown.
void ExitProgram(uint32_t exitCode) {
  ShutdownServices();
  if (MainWindow) host::DestroyWindow(MainWindow);
  MainWindow = nullptr;
  host::ExitProcess(exitCode);
}

void vostrakMain() {
  ProgramInstance = host::GetModuleHandleA(nullptr);
  host::SetPriorityClass(host::GetCurrentProcess(), host::REALTIME_PRIORITY_CLASS);
  host::SetThreadPriority(host::GetCurrentThread(), host::THREAD_PRIORITY_NORMAL);
  ParseCommandLine();
  // Looks for a running instance before this process creates its own window, which the search
  // would otherwise find.
  if (host::FindWindowA(MAIN_WINDOW_CLASS, nullptr) != nullptr) host::ExitProcess(EXIT_ORDERLY);
  CreateMainWindow();

  InitMemoryManager();
  InitKernelServices();
  InitLocaleServices();
  InitFatalErrorExit();
  // InitLocaleServices sets CpuFeatures, so this test must come after it.
  if (KernelVectors.CpuFeatures == 0) FatalErrorVector(Failure(ERROR_NO_MMX));
  // FatalErrorVector is handed successes as well as failures, and start-up goes on only if it
  // returns.
  FatalErrorVector(ResolveStaticImports());
  InitTimerService();
  FatalErrorVector(ProgramHooks.StartDisplayDriver());
  FatalErrorVector(InitInputDriver());
  FatalErrorVector(ProgramHooks.StartMouseCursor());
  if (const Status sound = InitSoundDriver(); sound.Failed()) {
    // A sound failure is fatal only when the user asked for sound with the SOUND switch; otherwise
    // the program goes on without it.
    if (FindCommandSwitch(SWITCH_SOUND_LENGTH, "SOUND") != nullptr) FatalErrorVector(sound);
  }
  FatalErrorVector(InitNetworkDriver());
  LoadSettingsFile();

  uint32_t device = GetSettingDword(0, SETTING_DISPLAY_DEVICE);
  // A stored index may name a device that is no longer there. With no devices reported, any index
  // becomes 0.
  if (device >= ProgramHooks.DisplayDeviceCount()) device = 0;
  FatalErrorVector(ProgramHooks.SetVideoMode(START_WIDTH, START_HEIGHT,
                                             GetSettingDword(START_DEPTH, SETTING_DISPLAY_DEPTH), device));
  ProgramHooks.InitWindowSystem();
  ProgramHooks.GameMain();
  ExitProgram(EXIT_ORDERLY);
}
