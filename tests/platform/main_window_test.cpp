/*
 * Checks which handlers the main window procedure calls for a message, in what order, and how the
 * message pump ends the program. The hook tables are filled with lambdas that append words to a
 * shared list, which the tests compare with the expected sequence. Close and destroy messages just
 * raise QuitRequests, and the pump later acts on that count by exiting the process. The pump tests
 * therefore run as death tests, where the exit code tells a return from an exit.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/kernel.h"
#include "host/window.h"
#include "platform/program_entry.h"
#include "platform/timers.h"
#include "support/temp_folder.h"

namespace {

// At namespace scope the hook lambdas can reach it without a capture.
std::vector<std::string> calls;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables are copied whole before any hook is replaced, so TearDown also restores hooks
    // that a single test changes.
    saved_ = ProgramHooks;
    savedInput_ = InputHooks;
    calls.clear();
    QuitRequests = 0;
    ProgramHooks.SuspendDisplay = [] { calls.push_back("suspend"); };
    ProgramHooks.ReapplyVideoMode = [] {
      calls.push_back("mode");
      return Success();
    };
    InputHooks.AcquireMouse = [] { calls.push_back("acquire"); };
    InputHooks.UnacquireMouse = [] { calls.push_back("unacquire"); };
    InputHooks.RebuildLockKeyState = [] { calls.push_back("locks"); };
    InputHooks.HandleKeyDown = [](uint32_t vk) { calls.push_back("down " + std::to_string(vk)); };
    InputHooks.HandleKeyUp = [](uint32_t vk) { calls.push_back("up " + std::to_string(vk)); };
    InputHooks.HandleCharMessage = [](uint32_t c) { calls.push_back("char " + std::to_string(c)); };
  }
  void TearDown() override {
    ProgramHooks = saved_;
    InputHooks = savedInput_;
    QuitRequests = 0;
  }
  ProgramHookTable saved_;
  InputHookTable savedInput_;
};

TEST_F(MainWindowTest, MessagesReachTheirHandlers) {
  struct Case {
    uint32_t message;
    uintptr_t wParam;
    std::vector<std::string> expected;
  };
  // The system variants of the key messages reach the same handlers as the plain ones. On
  // activation the mouse comes first and the lock keys last; on deactivation the mouse is released
  // before the display is suspended. WM_SETCURSOR calls no hook, but still returns 0 as handled.
  const Case cases[] = {
      {host::WM_KEYDOWN, 0x41, {"down 65"}},     {host::WM_SYSKEYDOWN, 0x12, {"down 18"}},
      {host::WM_KEYUP, 0x41, {"up 65"}},         {host::WM_SYSKEYUP, 0x12, {"up 18"}},
      {host::WM_CHAR, 0xe4, {"char 228"}},       {host::WM_SYSCHAR, 0x61, {"char 97"}},
      {host::WM_ACTIVATEAPP, 1, {"acquire", "mode", "locks"}},
      {host::WM_ACTIVATEAPP, 0, {"unacquire", "suspend"}},
      {host::WM_SETCURSOR, 0, {}},
  };
  for (const Case& c : cases) {
    calls.clear();
    EXPECT_EQ(MainWindowProc(nullptr, c.message, c.wParam, 0), 0);
    EXPECT_EQ(calls, c.expected) << "message 0x" << std::hex << c.message;
  }
}

TEST_F(MainWindowTest, ActivationSetsThePriorityClass) {
  // Deactivating first makes the later real-time class a real change, not a value left from
  // before.
  MainWindowProc(nullptr, host::WM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(host::RecordedPriorityClass(), host::NORMAL_PRIORITY_CLASS);
  MainWindowProc(nullptr, host::WM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(host::RecordedPriorityClass(), host::REALTIME_PRIORITY_CLASS);
}

TEST_F(MainWindowTest, CloseAndDestroyOnlyCountQuitRequests) {
  MainWindowProc(nullptr, host::WM_CLOSE, 0, 0);
  MainWindowProc(nullptr, host::WM_DESTROY, 0, 0);
  EXPECT_EQ(QuitRequests.load(), 2u);
  EXPECT_TRUE(calls.empty());
}

TEST_F(MainWindowTest, DeactivationWhileAQuitIsPendingDoesNotSuspend) {
  // With a quit pending the mouse is still released, but the display is left alone.
  QuitRequests = 1;
  MainWindowProc(nullptr, host::WM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"unacquire"}));
}

// The pump's ways out end the process, so they run in a child.
class PumpTest : public ::testing::Test {
 protected:
  static void OpenWindow(const std::string& runtime) {
    // The fresh folder keeps the child away from the sockets of the user's own session.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    host::WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.lpszClassName = MAIN_WINDOW_CLASS;
    // An abort ends the child by a signal, which ExitedWithCode does not accept, so a failed setup
    // cannot pass for a result.
    if (!host::RegisterClassA(&windowClass)) std::abort();
    MainWindow = host::CreateWindowExA(0, MAIN_WINDOW_CLASS, MAIN_WINDOW_TITLE, 0, 0, 0, 64, 64, nullptr,
                                       nullptr, nullptr, nullptr);
    if (!MainWindow) std::abort();
  }
};

TEST_F(PumpTest, ReturnsAtOnceWithNothingWaiting) {
  // It lives outside the death statement because std::exit runs no destructors for locals, so the
  // parent removes the folder.
  test_support::TempFolder runtime;
  // Exit code 42 can be reached only if both pump calls return.
  EXPECT_EXIT(
      {
        OpenWindow(runtime.Path());
        KernelVectors.TimerVectors.PumpMessages();  // the default before the timer service: nothing
        PumpMessages();
        std::exit(42);
      },
      ::testing::ExitedWithCode(42), "");
}

TEST_F(PumpTest, CloseEndsTheProgramAfterTheMessagesBeforeIt) {
  test_support::TempFolder runtime;
  // Code 0 comes from inside the pump, since a return would give 42. 'x' is 120, and the closing $
  // in the pattern fails the test if 'y', posted after the close, is handled too.
  EXPECT_EXIT(
      {
        OpenWindow(runtime.Path());
        InputHooks.HandleCharMessage = [](uint32_t c) { std::fprintf(stderr, "char %u\n", c); };
        host::PostMessageA(MainWindow, host::WM_CHAR, 'x', 0);
        host::PostMessageA(MainWindow, host::WM_CLOSE, 0, 0);
        host::PostMessageA(MainWindow, host::WM_CHAR, 'y', 0);
        PumpMessages();
        std::exit(42);
      },
      ::testing::ExitedWithCode(0), "char 120\n$");
}

TEST_F(PumpTest, QuitMessageEndsTheProgramWithoutQuitRequests) {
  test_support::TempFolder runtime;
  // Nothing here raises QuitRequests, so the quit message must be enough to make the pump exit.
  EXPECT_EXIT(
      {
        OpenWindow(runtime.Path());
        host::PostQuitMessage(0);
        PumpMessages();
        std::exit(42);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
