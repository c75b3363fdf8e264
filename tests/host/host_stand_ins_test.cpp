#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <SDL.h>

#include <cstdio>
#include <vector>

#include "host/input_script.h"
#include "host/window.h"
#include "host/libraries.h"
#include "host/registry.h"
#include "host/winmm.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// Each delay counts from the event before it: 100, then 100 + 50 = 150, then 150 + 0, then 150 +
// 25 = 175. A refused line adds no delay, or the last event would be due at 200. The input also
// mixes the line endings CR LF, LF and a lone CR.
TEST(InputScript, DelaysAccumulateAndBadLinesAreSkipped) {
  const auto events = host::ParseInputScript(
      "# a comment\r\n"
      "100 key 0x41\n"
      "  50 char 97   # trailing comment\n"
      "oops close\n"
      "0 move 10 -20\n"
      "25 down 1 2 3 4 5\n"
      "25 close\r");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "key");
  EXPECT_EQ(events[0].dueMs, 100u);
  EXPECT_EQ(events[0].args[0], 0x41);
  EXPECT_EQ(events[1].dueMs, 150u);
  EXPECT_EQ(events[2].name, "move");
  EXPECT_EQ(events[2].dueMs, 150u);
  EXPECT_EQ(events[2].argCount, 2);
  EXPECT_EQ(events[2].args[1], -20);
  EXPECT_EQ(events[3].name, "close");  // the five-argument line was refused
  EXPECT_EQ(events[3].dueMs, 175u);
}

TEST(Libraries, StandInsAnswerByNameAndCanBeMadeAbsent) {
  unsetenv("VOSTRAK_HOST_ABSENT");
  // The reload follows every change of the variable, so that the lookups after it work with the
  // new list.
  host::ReloadAbsentLibraries();
  EXPECT_NE(host::GetModuleHandleLibrary("kernel32.dll"), nullptr);
  EXPECT_EQ(host::GetModuleHandleLibrary("WINMM"), nullptr);  // not loaded yet
  const host::HMODULE winmm = host::LoadLibraryA("winmm");
  ASSERT_NE(winmm, nullptr);
  // Library names match without regard to case, unlike the entry names below.
  EXPECT_EQ(host::GetModuleHandleLibrary("WINMM"), winmm);
  EXPECT_NE(host::GetProcAddress(winmm, "timeSetEvent"), nullptr);
  EXPECT_EQ(host::GetProcAddress(winmm, "timesetevent"), nullptr);  // entry names are exact
  EXPECT_EQ(host::LoadLibraryA("NOSUCHLIB"), nullptr);

  // A bare name hides a whole library, and a name with an exclamation mark hides one entry of it.
  // This reaches the winmm handle that is already open.
  setenv("VOSTRAK_HOST_ABSENT", "DSOUND,WINMM!timeKillEvent", 1);
  host::ReloadAbsentLibraries();
  EXPECT_EQ(host::GetProcAddress(winmm, "timeKillEvent"), nullptr);
  EXPECT_NE(host::GetProcAddress(winmm, "timeSetEvent"), nullptr);
  setenv("VOSTRAK_HOST_ABSENT", "ADVAPI32", 1);
  host::ReloadAbsentLibraries();
  EXPECT_EQ(host::LoadLibraryA("advapi32.dll"), nullptr);
  unsetenv("VOSTRAK_HOST_ABSENT");
  host::ReloadAbsentLibraries();

  // The library was loaded once, so the first free brings its count to 0 and the second has
  // nothing left to release. Asking for the module handle added no count.
  EXPECT_TRUE(host::FreeLibrary(winmm));
  EXPECT_FALSE(host::FreeLibrary(winmm));
  EXPECT_EQ(host::LibraryLoadCount("WINMM"), 0u);
}

// A kill that waited for the running callback to end would here wait for itself.
TEST(Winmm, KillFromInsideItsOwnCallbackDoesNotDeadlock) {
  static std::atomic<uint32_t> ownId{0};
  static std::atomic<int> runs{0};
  runs = 0;
  ownId = host::timeSetEvent(
      1, 0,
      [](uint32_t id, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
        runs.fetch_add(1);
        host::timeKillEvent(id);
      },
      0, host::TIME_PERIODIC);
  ASSERT_NE(ownId.load(), 0u);
  // Waits up to 400 ms for the first run. The 20 ms after it would give a 1 ms timer that survived
  // its kill time to run again.
  for (int i = 0; i < 200 && runs.load() == 0; ++i) std::this_thread::sleep_for(2ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(host::ActiveTimerCount(), 0u);
  EXPECT_NE(host::timeKillEvent(ownId), 0u);  // already gone
}

TEST(Winmm, ManyTimersEachKeepTheirPeriod) {
  static std::atomic<int> fast{0}, slow{0};
  fast = slow = 0;
  const uint32_t a = host::timeSetEvent(
      5, 0, [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) { fast.fetch_add(1); }, 0, host::TIME_PERIODIC);
  const uint32_t b = host::timeSetEvent(
      50, 0, [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) { slow.fetch_add(1); }, 0, host::TIME_PERIODIC);
  // In 220 ms the 5 ms timer is due about 44 times and the 50 ms timer about 4 times.
  std::this_thread::sleep_for(220ms);
  host::timeKillEvent(a);
  host::timeKillEvent(b);
  // Loose bounds: only the order of the rates matters, not the machine's load.
  EXPECT_GT(fast.load(), slow.load());
  EXPECT_GE(slow.load(), 1);
}

TEST(Registry, ValuesComeFromTheConfigFile) {
  test_support::TempFolder folder;
  // The last part of the path, CD, is the value's name; what precedes it is the key opened below.
  const std::string file = folder.Write("registry.cfg",
                                        "# movie folder\r\n"
                                        "HKEY_LOCAL_MACHINE\\Software\\Orbwerk\\Vostrak\\CD=/media/cdrom\n");
  setenv("VOSTRAK_HOST_REGISTRY", file.c_str(), 1);
  host::HKEY key = 0;
  ASSERT_EQ(host::RegOpenKeyExA(host::HKEY_LOCAL_MACHINE, "Software\\Orbwerk\\Vostrak", 0, host::KEY_READ, &key),
            host::ERROR_SUCCESS);
  uint8_t data[64];
  // Too small on purpose: the call fails but reports the size needed, 12 characters and the
  // closing zero, 13 bytes.
  uint32_t size = 4;
  uint32_t type = 0;
  EXPECT_EQ(host::RegQueryValueExA(key, "CD", nullptr, &type, data, &size), host::ERROR_MORE_DATA);
  EXPECT_EQ(size, 13u);
  // The size is both input and output, so it must be set to the buffer's capacity again before the
  // next query.
  size = sizeof data;
  ASSERT_EQ(host::RegQueryValueExA(key, "cd", nullptr, &type, data, &size), host::ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(data), "/media/cdrom");
  EXPECT_EQ(type, host::REG_SZ);
  EXPECT_EQ(host::RegQueryValueExA(key, "Other", nullptr, &type, data, &size), host::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(host::RegCloseKey(key), host::ERROR_SUCCESS);
  unsetenv("VOSTRAK_HOST_REGISTRY");
}

}  // namespace

namespace {

// At file scope because the window procedure is a plain function and has no other way to hand its
// messages to the test.
std::vector<std::pair<uint32_t, uintptr_t>> received;
host::LRESULT RecordingProc(host::HWND, uint32_t message, host::WPARAM wParam, host::LPARAM) {
  received.emplace_back(message, wParam);
  return 0;
}

// Imitates a key press as SDL reports it: the key event first, then the text it typed as a
// separate event. A null text gives the key event alone.
void PushKey(SDL_Keycode key, const char* text) {
  SDL_Event down{};
  down.type = SDL_KEYDOWN;
  down.key.keysym.sym = key;
  SDL_PushEvent(&down);
  if (text) {
    SDL_Event input{};
    input.type = SDL_TEXTINPUT;
    std::snprintf(input.text.text, sizeof input.text.text, "%s", text);
    SDL_PushEvent(&input);
  }
}

TEST(Window, OnlyTranslatedKeysGiveTheirCharacters) {
  // Static because the environment variable goes on naming this folder after the test has ended.
  static test_support::TempFolder runtime;
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  host::WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = RecordingProc;
  windowClass.lpszClassName = "hostTestCLASS";
  ASSERT_NE(host::RegisterClassA(&windowClass), 0);
  ASSERT_NE(host::CreateWindowExA(0, "hostTestCLASS", "", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  host::MSG m;
  // Empties the queue of what creating the window put there, so that only the pushed keys are
  // recorded.
  while (host::PeekMessageA(&m, nullptr, 0, 0, host::PM_REMOVE)) {
  }
  received.clear();

  PushKey(SDLK_a, "a");        // translated: its character follows it
  PushKey(SDLK_SPACE, " ");    // not translated: no character
  PushKey(SDLK_e, "\xc3\xa9");  // a Latin-1 character from UTF-8
  bool translate[] = {true, false, true};
  int keyIndex = 0;
  while (host::PeekMessageA(&m, nullptr, 0, 0, host::PM_REMOVE)) {
    // The index moves on only for key-down messages, so each key uses its own entry of translate,
    // and the bound keeps further keys from reading past the array.
    if (m.message == host::WM_KEYDOWN && keyIndex < 3 && translate[keyIndex++]) host::TranslateMessage(&m);
    host::DispatchMessageA(&m);
  }
  // Key codes are the capital letters, while characters keep their case. The bytes c3 a9 decode to
  // 0xe9, a single Latin-1 character.
  const std::vector<std::pair<uint32_t, uintptr_t>> expected = {
      {host::WM_KEYDOWN, 'A'}, {host::WM_CHAR, 'a'}, {host::WM_KEYDOWN, 0x20},
      {host::WM_KEYDOWN, 'E'}, {host::WM_CHAR, 0xe9}};
  EXPECT_EQ(received, expected);
}

}  // namespace
