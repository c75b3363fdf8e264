/*
 * Checks the message queue and the frame loop from the outside: tests register small handler
 * tables, queue messages, dispatch them and compare the order in the shared handled vector. The
 * fixture empties that vector after the base set-up, so a test sees only its own messages. The
 * later tests follow a close message through a window tree and watch the lock during a frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gui_fixture.h"

namespace {

using test_support::GuiTest;

std::vector<uintptr_t> handled;

void Record(uintptr_t argument) { handled.push_back(argument); }
void RecordAndPost(uintptr_t argument) {
  handled.push_back(argument);
  // Posts for argument 1 only, and to entry 0, so the follow-up message can't post again.
  if (argument == 1) QueueGuiMessage(MakeMessageId(0x20, 0), uintptr_t(100));
}

struct MessageFixture : GuiTest {
  void SetUp() override {
    GuiTest::SetUp();
    handled.clear();
  }
};

// The queue holds 16 messages: arguments 0 to 15 arrive in order, 16 is lost, and NO_MESSAGE adds
// nothing.
TEST_F(MessageFixture, SeventeenthPostIsDropped) {
  static const GuiMessageHandler table[] = {Record};
  ASSERT_TRUE(RegisterMessageGroup(0x20, table).Ok());
  for (uintptr_t i = 0; i < 17; ++i) QueueGuiMessage(MakeMessageId(0x20, 0), i);
  QueueGuiMessage(NO_MESSAGE, uintptr_t(99));
  DispatchMessages();
  std::vector<uintptr_t> expected;
  for (uintptr_t i = 0; i < 16; ++i) expected.push_back(i);
  EXPECT_EQ(handled, expected);
  EXPECT_EQ(GuiMessageQueue->Count, 0u);
}

// While 1 is handled, 100 joins the queue behind 2, and the same DispatchMessages call still
// reaches it.
TEST_F(MessageFixture, AHandlersPostIsHandledInTheSameStageLast) {
  static const GuiMessageHandler table[] = {Record, RecordAndPost};
  ASSERT_TRUE(RegisterMessageGroup(0x20, table).Ok());
  QueueGuiMessage(MakeMessageId(0x20, 1), uintptr_t(1));
  QueueGuiMessage(MakeMessageId(0x20, 0), uintptr_t(2));
  DispatchMessages();
  EXPECT_EQ(handled, (std::vector<uintptr_t>{1, 2, 100}));
}

TEST_F(MessageFixture, MessagesWithoutAHandlerAreDropped) {
  static const GuiMessageHandler table[] = {Record, nullptr};
  ASSERT_TRUE(RegisterMessageGroup(0x11, table).Ok());
  QueueGuiMessage(MakeMessageId(0x11, 1), uintptr_t(1));  // empty entry
  QueueGuiMessage(MakeMessageId(0x11, 2), uintptr_t(2));  // past the table
  QueueGuiMessage(MakeMessageId(0x33, 0), uintptr_t(3));  // no table
  QueueGuiMessage(0x12345, uintptr_t(4));                 // group above 255
  // A valid message at the end shows that the dropped ones don't stop the dispatch.
  QueueGuiMessage(MakeMessageId(0x11, 0), uintptr_t(5));
  DispatchMessages();
  EXPECT_EQ(handled, std::vector<uintptr_t>{5});
}

TEST_F(MessageFixture, RegistrationStopsAtGroup255) {
  static const GuiMessageHandler table[] = {Record};
  EXPECT_TRUE(RegisterMessageGroup(255, table).Ok());
  EXPECT_TRUE(RegisterMessageGroup(256, table).Failed());
}

// The message carries a window two levels below its root, so closing has to climb to the root
// before the lower screen can be on top.
TEST_F(MessageFixture, MessageZeroClosesTheWholeScreenOfADeepWindow) {
  ScreenRootRecord lower{}, upper{};
  WindowRecord outer, inner;
  PlaceRoot(lower, 0, 0, 640, 480);
  PlaceRoot(upper, 0, 0, 100, 100);
  Place(outer, &WindowClass, 0, 0, 50, 50);
  Place(inner, &WindowClass, 0, 0, 10, 10);
  Attach(upper.Window, outer);
  Attach(outer, inner);
  OpenScreen(&lower.Window, nullptr);
  OpenScreen(&upper.Window, nullptr);
  QueueGuiMessage(MESSAGE_CLOSE_SCREEN, &inner);
  DispatchMessages();
  EXPECT_EQ(TopScreen, &lower.Window);
}

TEST_F(MessageFixture, EachStageLetsGoOfTheLockAndCallsTheIdleHook) {
  // Static because the handler and hook are lambdas without captures; the counters are therefore
  // reset by hand.
  static SpinLockWord lock{0};
  static int idleCalls;
  static bool heldWhileHandling;
  idleCalls = 0;
  heldWhileHandling = false;
  static const GuiMessageHandler table[] = {[](uintptr_t) { heldWhileHandling = lock.load() != 0; }};
  IgnoreFailure(RegisterMessageGroup(0x20, table));
  GuiLock = &lock;
  GuiIdleHook = [] { ++idleCalls; };
  QueueGuiMessage(MakeMessageId(0x20, 0), uintptr_t(0));
  RunGuiFrame();
  EXPECT_TRUE(heldWhileHandling);
  // The hook runs once in each of the frame's four stages.
  EXPECT_EQ(idleCalls, 4);
  EXPECT_EQ(lock.load(), 0u);

  // A modal frame entered under the lock gives it up and takes it back.
  lock = 1;
  RunGuiFrameUnlocked();
  // The second frame adds four more calls to the first four.
  EXPECT_EQ(idleCalls, 8);
  EXPECT_NE(lock.load(), 0u);
  GuiLock = nullptr;
  GuiIdleHook = nullptr;
}

}  // namespace
