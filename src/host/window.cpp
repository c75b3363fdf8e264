/*
 * Runs one SDL window behind a Windows-style message loop, with a single queue that posts,
 * signals, a close timer, an input script and SDL events all feed. RegisterClassA must succeed
 * before CreateWindowExA: it takes the instance lock and stores the class whose procedure the
 * window gets. PeekMessageA fills the queue and hands out its front, TranslateMessage turns the
 * text of the key press taken last into WM_CHAR messages, and DispatchMessageA calls the
 * procedure. Message times, script delays and the close timer all use HostTickMs, which follows
 * the virtual clock when that is on; empty pumps and WaitForMessages then move it forward.
 */
#include "host/window.h"

#include "host/virtual_clock.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <thread>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/input_script.h"

namespace host {

// Handles are the addresses of the two static objects below, so nothing is allocated and comparing
// pointers is enough to tell the windows apart.
struct HostWindow {
  WNDPROC procedure = nullptr;
  ::SDL_Window* sdl = nullptr;
  bool foreign = false;  // stands for another process's window
};

namespace {

HostWindow mainWindow;
// FindWindowA returns this only as a sign that the lock is held; showing, destroying or posting to
// it is refused, because those calls accept only &mainWindow.
HostWindow foreignWindow{nullptr, nullptr, true};
// The address of mainWindow is valid at any time, so this flag is what tells whether there is a
// window behind it.
bool windowExists = false;
// A shallow copy: the caller's class name string must outlive the registration, since later
// lookups compare against it.
WNDCLASSA registeredClass{};
bool classRegistered = false;
// The lock lasts as long as this descriptor stays open; -1 means none is held.
int instanceLockFd = -1;
bool sdlVideoStarted = false;

// A waiting message. The characters SDL's text input made of a key press wait
// beside its key-down message: TranslateMessage releases them, as on the
// original system, so keys the game does not translate (Space, the keypad)
// give no character.
struct Posted {
  MSG msg;
  std::string text;
  // Implicit, so that QueueTextInput can push a bare MSG into this queue as well as into a deque
  // of MSG.
  Posted(const MSG& m, std::string t = {}) : msg(m), text(std::move(t)) {}  // NOLINT: a plain message
};
// The front is the next message. No lock guards it, so it has to stay on the thread that pumps.
std::deque<Posted> postedMessages;
std::string translatableText;  // of the key-down message taken last
std::vector<ScriptEvent> script;
size_t scriptNext = 0;
// Script due times count from this tick; a finished "wait" event moves it.
uint32_t scriptStartMs = 0;
// Set by the signal handler and cleared by the pump, so several signals between two pumps give one
// WM_CLOSE.
std::atomic<bool> closeSignalled{false};
// VOSTRAK_HOST_CLOSE_AFTER_MS: a close request once the host clock passes it,
// so a run that waits on a page for ever still ends in order.
uint32_t closeAfterMs = 0;
bool closeAfterPosted = false;

const auto hostStart = std::chrono::steady_clock::now();
// Without this step a loop that only polls would leave the virtual clock standing, and no timer or
// script event would fall due.
constexpr uint32_t EMPTY_PUMP_MS = 1;

constexpr int kMaxHooks = 8;
ActivationObserver activationObservers[kMaxHooks];
int activationObserverCount = 0;
PumpHook pumpHooks[kMaxHooks];
int pumpHookCount = 0;
SdlEventSink sdlEventSinks[kMaxHooks];
int sdlEventSinkCount = 0;

// Registering the same function twice has no effect, and a hook beyond kMaxHooks is dropped
// without a report.
template <class F>
void AddOnce(F* list, int& count, F hook) {
  for (int i = 0; i < count; ++i)
    if (list[i] == hook) return;
  if (count < kMaxHooks) list[count++] = hook;
}

void NotifyActivation(bool active) {
  for (int i = 0; i < activationObserverCount; ++i) activationObservers[i](active);
}

// Other characters become '_' so that a class name cannot form a path: "My Game/2" gives
// "My_Game_2.lock". Names that differ only in such characters share one lock.
std::string LockPathFor(const char* className) {
  std::string name;
  for (const char* p = className; p && *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    name += (std::isalnum(c) ? char(c) : '_');
  }
  return std::string(RuntimeFolder()) + "/" + name + ".lock";
}

// The result is ignored because the folder usually exists already; if it could not be made,
// opening the lock file in RegisterClassA fails instead.
void EnsureRuntimeFolder() { mkdir(RuntimeFolder(), 0700); }

// Only sets a flag, since little else is allowed in a signal handler; PeekMessageA makes the
// message later.
void OnTerminationSignal(int) { closeSignalled = true; }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// An unset or empty variable leaves the script as it is. On success the delays start from this
// call, not from the start of the host.
void LoadScript() {
  const char* path = std::getenv("VOSTRAK_HOST_INPUT");
  if (!path || !*path) return;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "VOSTRAK_HOST_INPUT: cannot read %s\n", path);
    return;
  }
  std::stringstream text;
  text << file.rdbuf();
  script = ParseInputScript(text.str());
  scriptNext = 0;
  scriptStartMs = HostTickMs();
}

// Zero, or text that is no number, turns the timer off. The limit counts from the host's start:
// 5000 with a window made at 2000 closes it 3000 ms later.
void LoadCloseAfter() {
  const char* value = std::getenv("VOSTRAK_HOST_CLOSE_AFTER_MS");
  closeAfterMs = value ? uint32_t(std::strtoul(value, nullptr, 10)) : 0;
  closeAfterPosted = false;
}

MSG Make(uint32_t message, WPARAM w = 0, LPARAM l = 0) {
  return MSG{&mainWindow, message, w, l, HostTickMs()};
}

// Turns a due script event into a window message; other events go to the
// stand-ins that take them. Returns true when `out` holds a message.
bool ScriptMessage(const ScriptEvent& e, MSG& out) {
  // A missing argument reads as 0.
  const auto arg = [&](int i) { return e.argCount > i ? e.args[i] : 0; };
  if (e.name == "close") out = Make(WM_CLOSE);
  else if (e.name == "destroy") out = Make(WM_DESTROY);
  else if (e.name == "quit") out = Make(WM_QUIT);
  else if (e.name == "activate") out = Make(WM_ACTIVATEAPP, 1);
  else if (e.name == "deactivate") out = Make(WM_ACTIVATEAPP, 0);
  else if (e.name == "key") out = Make(WM_KEYDOWN, WPARAM(arg(0)), 1);
  else if (e.name == "keyup") out = Make(WM_KEYUP, WPARAM(arg(0)), LPARAM(0xc0000001));
  else if (e.name == "syskey") out = Make(WM_SYSKEYDOWN, WPARAM(arg(0)), 1);
  else if (e.name == "syskeyup") out = Make(WM_SYSKEYUP, WPARAM(arg(0)), LPARAM(0xc0000001));
  else if (e.name == "char") out = Make(WM_CHAR, WPARAM(arg(0)), 1);
  else {
    // The event is no window message, so other takers are offered it; it is reported only when
    // none accepts.
    if (!OfferScriptEvent(e)) std::fprintf(stderr, "input script: unknown event '%s'\n", e.name.c_str());
    return false;
  }
  return true;
}

// Returns 0 for a key without a number here, and SdlMessage then drops the event. Letters and
// digits keep their ASCII values in upper case: SDLK_c gives 'A' + 2 = 0x43, and F5 gives 0x70 + 4
// = 0x74.
int VirtualKeyOf(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + (key - SDLK_F1);
  switch (key) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 0x0d;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
    case SDLK_LALT: case SDLK_RALT: return 0x12;
    case SDLK_MODE: return 0x12;  // AltGr: the right Alt key of the layouts that have it
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return 0x1b;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_PRINTSCREEN: return 0x2c;
    case SDLK_INSERT: return 0x2d;
    case SDLK_DELETE: return 0x2e;
    // The keypad has numbers of its own, apart from the digit row, whatever the state of Num Lock.
    case SDLK_KP_0: return 0x60;
    case SDLK_KP_1: return 0x61;
    case SDLK_KP_2: return 0x62;
    case SDLK_KP_3: return 0x63;
    case SDLK_KP_4: return 0x64;
    case SDLK_KP_5: return 0x65;
    case SDLK_KP_6: return 0x66;
    case SDLK_KP_7: return 0x67;
    case SDLK_KP_8: return 0x68;
    case SDLK_KP_9: return 0x69;
    case SDLK_KP_MULTIPLY: return 0x6a;
    case SDLK_KP_PLUS: return 0x6b;
    case SDLK_KP_MINUS: return 0x6d;
    case SDLK_KP_PERIOD: return 0x6e;
    case SDLK_KP_DIVIDE: return 0x6f;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_SEMICOLON: return 0xba;
    case SDLK_EQUALS: return 0xbb;
    case SDLK_COMMA: return 0xbc;
    case SDLK_MINUS: return 0xbd;
    case SDLK_PERIOD: return 0xbe;
    case SDLK_SLASH: return 0xbf;
    case SDLK_BACKQUOTE: return 0xc0;
    case SDLK_LEFTBRACKET: return 0xdb;
    case SDLK_BACKSLASH: return 0xdc;
    case SDLK_RIGHTBRACKET: return 0xdd;
    case SDLK_QUOTE: return 0xde;
    default: return 0;
  }
}

// The euro sign has no Latin-1 unit; the game's 8-bit code page puts it at 0x80.
constexpr uint32_t EURO_SIGN = 0x20ac;
constexpr uint32_t EURO_SIGN_8BIT = 0x80;

// Decodes SDL's UTF-8 text input into characters; the euro sign becomes 0x80,
// other units above 0xff have no 8-bit form at the game's boundary and are dropped.
template <class Queue>
void QueueTextInput(const char* utf8, Queue& queue) {
  // For example the bytes c3 a9 give 0x03, then (0x03 << 6) | 0x29 = 0xe9, one WM_CHAR. The bytes
  // e2 82 ac give 0x20ac, which is stored as 0x80.
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    uint32_t code = 0;
    int extra = 0;
    if (*p < 0x80) code = *p;
    else if ((*p & 0xe0) == 0xc0) code = *p & 0x1f, extra = 1;
    else if ((*p & 0xf0) == 0xe0) code = *p & 0x0f, extra = 2;
    else code = *p & 0x07, extra = 3;
    ++p;
    // Stops at the first byte that is no continuation, the closing zero included, so a cut-off
    // sequence does not read past the end.
    for (int i = 0; i < extra && (*p & 0xc0) == 0x80; ++i, ++p) code = (code << 6) | (*p & 0x3f);
    if (code == EURO_SIGN) code = EURO_SIGN_8BIT;
    if (code > 0 && code <= 0xff) queue.push_back(Make(WM_CHAR, code, 1));
  }
}

// Translates one SDL event; returns true when `out` holds a message.
bool SdlMessage(const SDL_Event& event, MSG& out) {
  switch (event.type) {
    case SDL_QUIT:
      // A quit request becomes WM_CLOSE rather than WM_QUIT, leaving the decision to the window
      // procedure.
      out = Make(WM_CLOSE);
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        out = Make(WM_ACTIVATEAPP, 1);
        return true;
      }
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        out = Make(WM_ACTIVATEAPP, 0);
        return true;
      }
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        out = Make(WM_CLOSE);
        return true;
      }
      return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const int vk = VirtualKeyOf(event.key.keysym.sym);
      if (vk == 0) return false;
      // AltGr (SDL's mode key) counts as Alt, as the right Alt key it is, so
      // the characters typed with it arrive with the Alt bits.
      const bool alt = (event.key.keysym.mod & (KMOD_ALT | KMOD_MODE)) != 0 || vk == 0x12;
      const bool down = event.type == SDL_KEYDOWN;
      const uint32_t message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
      // The low word is a repeat count of 1 and SDL's own scancode starts at bit 16. Bit 30 marks
      // a key that was already down and bit 31 a release: scancode 4 gives 0x00040001 pressed and
      // 0xc0040001 released.
      LPARAM l = LPARAM(event.key.keysym.scancode) << 16 | 1;
      if (event.key.repeat) l |= LPARAM(1) << 30;
      if (!down) l |= LPARAM(0xc0000000);
      out = Make(message, WPARAM(vk), l);
      return true;
    }
    case SDL_TEXTINPUT:  // text without a key press of its own (an input method)
      // The characters go straight into the queue, so false here does not mean that nothing was
      // queued; the loop in PeekMessageA sees the queue filled and ends.
      QueueTextInput(event.text.text, postedMessages);
      return false;
    default:
      return false;
  }
}

// Both kinds count, because a character typed with AltGr comes from a WM_SYSKEYDOWN.
bool IsKeyDown(uint32_t message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }

bool StartSdlVideo() {
  if (sdlVideoStarted) return true;
  // Has to be set before the init call, or SDL would install handlers of its own for the
  // termination signals.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "vostrak: no display: %s (set SDL_VIDEODRIVER=dummy to run headless)\n", SDL_GetError());
    return false;
  }
  sdlVideoStarted = true;
  return true;
}

}  // namespace

// Cut to 32 bits, so it wraps after about 49 days; an unsigned difference of two ticks stays right
// across the wrap.
uint32_t HostTickMs() {
  if (VirtualTimeOn()) return uint32_t(VirtualNowMs());
  return uint32_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - hostStart).count());
}

HWND FindWindowA(const char* className, const char*) {
  if (!className) return nullptr;
  // The own window is answered first: flock treats a second open of the file as another holder, so
  // the test below would take this process's own lock for a foreign one.
  if (classRegistered && windowExists && std::strcmp(className, registeredClass.lpszClassName) == 0)
    return &mainWindow;
  const int fd = open(LockPathFor(className).c_str(), O_RDONLY | O_CLOEXEC);
  // No lock file means that no process has registered this class here.
  if (fd < 0) return nullptr;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);  // closing drops our shared lock, if taken
  return held ? &foreignWindow : nullptr;
}

uint16_t RegisterClassA(const WNDCLASSA* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc || classRegistered) return 0;
  EnsureRuntimeFolder();
  // Close-on-exec keeps a started program from inheriting the descriptor, and the lock with it.
  const int fd = open(LockPathFor(windowClass->lpszClassName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  // The lock, not the file, marks a running instance: the kernel drops it when the process ends,
  // so a file left behind blocks nobody.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return 0;
  }
  instanceLockFd = fd;
  registeredClass = *windowClass;
  classRegistered = true;
  return 1;
}

HWND CreateWindowExA(uint32_t, const char* className, const char* title, uint32_t, int x, int y, int width,
                     int height, HWND, void*, HINSTANCE, void*) {
  // One window at a time, of the registered class only. After DestroyWindow another can be made,
  // which loads the script again and restarts its delays.
  if (!classRegistered || windowExists || !className || std::strcmp(className, registeredClass.lpszClassName) != 0)
    return nullptr;
  if (!StartSdlVideo()) return nullptr;
  const char* windowed = std::getenv("VOSTRAK_WINDOWED");
  const bool isWindowed = windowed && std::strcmp(windowed, "1") == 0;
  // Created hidden; ShowWindow reveals it. Windowed mode ignores the caller's position and size
  // and uses a centred 640 by 480.
  const uint32_t flags = SDL_WINDOW_HIDDEN | (isWindowed ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_FULLSCREEN_DESKTOP);
  mainWindow.sdl = SDL_CreateWindow(title ? title : "", isWindowed ? SDL_WINDOWPOS_CENTERED : x,
                                    isWindowed ? SDL_WINDOWPOS_CENTERED : y, isWindowed ? 640 : width,
                                    isWindowed ? 480 : height, flags);
  if (!mainWindow.sdl) {
    std::fprintf(stderr, "vostrak: cannot create the window: %s\n", SDL_GetError());
    return nullptr;
  }
  mainWindow.procedure = registeredClass.lpfnWndProc;
  windowExists = true;
  // SDL sends the SDL_TEXTINPUT events that WM_CHAR is made from only while text input is on.
  SDL_StartTextInput();
  InstallSignalHandlers();
  LoadScript();
  LoadCloseAfter();
  return &mainWindow;
}

bool ShowWindow(HWND window, int) {
  if (window != &mainWindow || !windowExists) return false;
  SDL_ShowWindow(mainWindow.sdl);
  // As on the original system, showing the new window activates the application.
  NotifyActivation(true);
  // Called directly rather than queued, so the procedure has handled the activation before
  // ShowWindow returns.
  mainWindow.procedure(&mainWindow, WM_ACTIVATEAPP, 1, 0);
  return true;
}

bool UpdateWindow(HWND window) { return window == &mainWindow && windowExists; }

bool DestroyWindow(HWND window) {
  if (window != &mainWindow || !windowExists) return false;
  if (mainWindow.sdl) SDL_DestroyWindow(mainWindow.sdl);
  mainWindow.sdl = nullptr;
  windowExists = false;
  // Waiting messages go with the window, a WM_QUIT among them; PostQuitMessage has to come after
  // this call for its message to survive.
  postedMessages.clear();
  return true;
}

LRESULT DefWindowProcA(HWND, uint32_t, WPARAM, LPARAM) { return 0; }

// The window and filter arguments are ignored. Without PM_REMOVE the message stays at the front,
// and the next call returns it again.
bool PeekMessageA(MSG* message, HWND, uint32_t, uint32_t, uint32_t removeFlags) {
  if (!message) return false;
  const bool remove = (removeFlags & PM_REMOVE) != 0;
  for (int i = 0; i < pumpHookCount; ++i) pumpHooks[i]();
  if (closeSignalled.exchange(false)) postedMessages.push_back(Make(WM_CLOSE));
  if (closeAfterMs != 0 && !closeAfterPosted && HostTickMs() >= closeAfterMs) {
    closeAfterPosted = true;
    postedMessages.push_back(Make(WM_CLOSE));
  }
  while (scriptNext < script.size() && HostTickMs() - scriptStartMs >= script[scriptNext].dueMs) {
    const ScriptEvent& event = script[scriptNext];
    if (event.name == "wait") {
      // Until the mark can be taken, this event holds back all later ones, even those whose time
      // has come.
      if (!TakeScriptMark(uint32_t(event.args[0]))) break;
      // With a wait due at 500 and its mark taken at tick 1300, the start becomes 800, so an event
      // due at 700 fires at 1500, 200 ms after the mark.
      scriptStartMs = HostTickMs() - event.dueMs;  // the next delays count from here
      ++scriptNext;
      continue;
    }
    MSG m;
    if (ScriptMessage(script[scriptNext++], m)) postedMessages.push_back(m);
  }
  // SDL is asked only when nothing else waits, so its events keep their order in SDL's own queue
  // meanwhile.
  if (sdlVideoStarted && postedMessages.empty()) {
    SDL_Event event;
    while (postedMessages.empty() && SDL_PollEvent(&event)) {
      // Sinks run before translation, so they also see events that give no message, such as mouse
      // input.
      for (int i = 0; i < sdlEventSinkCount; ++i) sdlEventSinks[i](&event);
      MSG m;
      if (!SdlMessage(event, m)) continue;
      std::string text;
      // The text of a key press, if SDL made any, is the event right behind it.
      SDL_Event next;
      // Peeks first and removes only if the very next event is text, so text belonging to a later
      // key press is not attached to this one.
      if (IsKeyDown(m.message) && SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
          next.type == SDL_TEXTINPUT && SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
        text = next.text.text;
      postedMessages.emplace_back(m, std::move(text));
    }
  }
  if (postedMessages.empty()) {
    if (VirtualTimeOn()) VirtualWait(EMPTY_PUMP_MS);  // an empty pump is a short wait
    return false;
  }
  *message = postedMessages.front().msg;
  if (remove) {
    // Replaced on each removal, even by empty text, so TranslateMessage must run before the next
    // message is taken or the characters are lost.
    translatableText = std::move(postedMessages.front().text);
    postedMessages.pop_front();
  }
  return true;
}

bool TranslateMessage(const MSG* message) {
  if (message == nullptr) return false;
  if (!IsKeyDown(message->message) || translatableText.empty()) return false;
  std::deque<MSG> chars;
  QueueTextInput(translatableText.c_str(), chars);
  // Emptied so that a second call for the same key press gives no characters again.
  translatableText.clear();
  // Put in front of the waiting messages, so the characters directly follow their key press. Going
  // backwards keeps the reading order: for "ab", b goes in first and then a before it.
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) postedMessages.emplace_front(*it);
  return true;
}

LRESULT DispatchMessageA(const MSG* message) {
  if (!message || message->hwnd != &mainWindow || !windowExists || !mainWindow.procedure) return 0;
  // Observers hear of the change before the procedure does, as in ShowWindow; queued activations
  // from SDL and from the script both pass here.
  if (message->message == WM_ACTIVATEAPP) NotifyActivation(message->wParam != 0);
  return mainWindow.procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

bool PostMessageA(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (window != &mainWindow || !windowExists) return false;
  postedMessages.push_back(MSG{&mainWindow, message, wParam, lParam, HostTickMs()});
  return true;
}

// Needs no window, so it still works after DestroyWindow. Messages already waiting are delivered
// before the quit.
void PostQuitMessage(int exitCode) { postedMessages.push_back(Make(WM_QUIT, WPARAM(exitCode))); }

HCURSOR SetCursor(HCURSOR cursor) {
  // Only null or not null matters: null hides the pointer, and any other value shows it.
  if (sdlVideoStarted) SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
  return nullptr;
}

HCURSOR LoadCursorA(HINSTANCE, const char*) {
  // The address serves as a handle that is not null; there is no image behind it.
  static int arrow;
  return &arrow;
}

HICON LoadIconA(HINSTANCE, const char*) {
  static int icon;
  return &icon;
}

int GetSystemMetrics(int index) {
  SDL_DisplayMode mode{};
  const bool known = sdlVideoStarted && SDL_GetDesktopDisplayMode(0, &mode) == 0;
  // Falls back to 1024 by 768 before SDL video has started or when the desktop mode cannot be
  // read.
  if (index == SM_CXSCREEN) return known ? mode.w : 1024;
  if (index == SM_CYSCREEN) return known ? mode.h : 768;
  return 0;
}

// Reports only the toggle bit of the lock keys; any other key gives 0.
int16_t GetKeyState(int virtualKey) {
  if (!sdlVideoStarted) return 0;
  const SDL_Keymod mods = SDL_GetModState();
  switch (virtualKey) {
    case VK_CAPITAL: return (mods & KMOD_CAPS) ? 1 : 0;
    case VK_NUMLOCK: return (mods & KMOD_NUM) ? 1 : 0;
    case VK_SCROLL: return 0;  // SDL keeps no scroll-lock toggle
    default: return 0;
  }
}

void WaitForMessages(uint32_t maxMs) {
  uint32_t wait = maxMs;
  // A "wait" whose mark has not been noted has no time to aim for, so the idle then lasts the full
  // maxMs.
  const bool held = scriptNext < script.size() && script[scriptNext].name == "wait" &&
                    !ScriptMarkNoted(uint32_t(script[scriptNext].args[0]));
  if (scriptNext < script.size() && !held) {
    const uint32_t now = HostTickMs() - scriptStartMs;
    const uint32_t due = script[scriptNext].dueMs;
    // Comparing first keeps the unsigned subtraction from wrapping. With maxMs 50, now 100 and due
    // 120 the wait is 20; an event already due gives 0.
    wait = due <= now ? 0 : std::min(wait, due - now);
  }
  if (VirtualTimeOn()) {
    // Called even for a wait of 0, because it also runs the timer callbacks that are due.
    VirtualWait(wait);
    return;
  }
  // Input does not cut this sleep short, so maxMs bounds how late a message may be noticed.
  if (wait) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
}

void AddActivationObserver(ActivationObserver observer) {
  AddOnce(activationObservers, activationObserverCount, observer);
}
void AddPumpHook(PumpHook hook) { AddOnce(pumpHooks, pumpHookCount, hook); }
void AddSdlEventSink(SdlEventSink sink) { AddOnce(sdlEventSinks, sdlEventSinkCount, sink); }

HWND MainHostWindow() { return windowExists ? &mainWindow : nullptr; }
// Also null before the window is created and after it is destroyed.
void* SdlWindowOf(HWND window) { return window == &mainWindow ? mainWindow.sdl : nullptr; }

bool HasRealDisplay() {
  if (!sdlVideoStarted) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

// Closing the descriptor drops the lock and leaves the file in place. A second call does nothing
// more, and RegisterClassA may be used again afterwards.
void ReleaseWindowResources() {
  if (instanceLockFd >= 0) {
    close(instanceLockFd);
    instanceLockFd = -1;
  }
  classRegistered = false;
}

}  // namespace host
