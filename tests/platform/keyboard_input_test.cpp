/*
 * Feeds key-down, key-up and character calls to the keyboard code in the order a message pump
 * would, then drains the queue and compares codes and modifiers. One press can queue two events,
 * one for the key and one for its character, and ShouldTranslateKey decides whether the second may
 * come. The queue, the modifier bits and the held-key state are global, so the fixture resets them
 * around each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/keyboard_input.h"

namespace {

enum : uint32_t { VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_LSHIFT = 0xa0, VK_RMENU = 0xa5 };

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetKeyboardInput(); }
  void TearDown() override { ResetKeyboardInput(); }

  // Reading removes events, so a second call returns only what was queued since the first.
  std::vector<KeyEvent> Drain() {
    std::vector<KeyEvent> events;
    while (const std::optional<KeyEvent> e = KeyboardVectors.GetKeyEvent()) events.push_back(*e);
    return events;
  }
  // A key pressed as the pump delivers it: the key message, then the
  // character when the key may be translated.
  void Press(uint32_t vk, uint32_t character) {
    HandleKeyDown(vk);
    const host::MSG down{nullptr, host::WM_KEYDOWN, vk, 0, 0};
    // A zero character stands for a key that produces none. Asking ShouldTranslateKey here keeps a
    // keypad press from queuing both a navigation code and a digit.
    if (character && ShouldTranslateKey(&down)) HandleCharMessage(character);
    HandleKeyUp(vk);
  }
};

TEST_F(KeyboardTest, CodeTableGivesEveryKindOfCode) {
  // Function keys count up from 0x20001, so 0x7b gives 0x2000c. Letters and digits are 0x30000
  // plus the lower-case character: 'A' gives 0x30061. A code of 0 means the key has none and
  // queues no key event.
  const struct {
    uint32_t vk, code;
  } cases[] = {
      {0x20, 0x20},      {0x6a, '*'},       {0x6f, '/'},       {0x1b, KEY_ESCAPE}, {0x6c, KEY_ENTER},
      {0x2c, KEY_PRINT}, {0x13, KEY_PAUSE}, {0x60, KEY_INSERT}, {0x67, KEY_HOME},  {0x68, KEY_UP},
      {0x65, KEY_SELECT}, {0x63, KEY_PAGE_DOWN}, {0x70, 0x20001}, {0x7b, 0x2000c}, {'0', 0x30030},
      {'9', 0x30039},    {'A', 0x30061},    {'Z', 0x3007a},    {0xba, 0},         {0x5b, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyCodeOf(c.vk), c.code) << std::hex << c.vk;
}

TEST_F(KeyboardTest, LettersGiveKeyThenCharacterAndKeypadGivesNavigationOnly) {
  Press('A', 'a');
  Press(0x68, '8');  // keypad 8, Num Lock on or off
  HandleKeyDown(0x90);
  HandleKeyUp(0x90);
  Press(0x68, '8');
  Press(0xbc, ',');  // no code of its own: the character alone
  const std::vector<KeyEvent> events = Drain();
  // 'A' gives two events, the two keypad presses one each and the comma one. Num Lock itself adds
  // nothing.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].Code, 0x30061u);
  EXPECT_EQ(events[1].Code, uint32_t('a'));
  EXPECT_EQ(events[2].Code, KEY_UP);
  EXPECT_EQ(events[3].Code, KEY_UP);
  EXPECT_EQ(events[3].Modifiers, KEY_NUM_LOCK);
  EXPECT_EQ(events[4].Code, uint32_t(','));
}

TEST_F(KeyboardTest, CtrlLetterGivesTheLetterNotTheControlCharacter) {
  HandleKeyDown(VK_CONTROL);
  HandleKeyDown('C');
  // Ctrl+C arrives as control character 3, which is turned back into a letter by adding 0x60,
  // giving 0x63.
  HandleCharMessage(3);
  const std::vector<KeyEvent> events = Drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Code, 0x30063u);
  EXPECT_EQ(events[1].Code, 0x63u);
  EXPECT_EQ(events[1].Modifiers, KEY_CTRL);
}

TEST_F(KeyboardTest, ModifierBitsBySide) {
  HandleKeyDown(VK_SHIFT);
  HandleKeyDown(0x74);  // F5
  HandleKeyUp(VK_SHIFT);
  HandleKeyDown(VK_LSHIFT);
  HandleKeyDown(VK_RMENU);
  HandleKeyDown(0x74);
  const std::vector<KeyEvent> events = Drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Code, 0x20005u);
  // Modifiers are stored when the event is queued, so Shift still shows here although it was
  // released before the drain.
  EXPECT_EQ(events[0].Modifiers, KEY_SHIFT);
  EXPECT_EQ(events[1].Modifiers, KEY_LEFT_SHIFT | KEY_RIGHT_ALT);
  HandleKeyUp(0xa4);  // the other Alt leaves the right one set
  EXPECT_EQ(KeyModifierState, KEY_LEFT_SHIFT | KEY_RIGHT_ALT);
}

TEST_F(KeyboardTest, LockKeysToggleOncePerPressAndShiftEndsCapsLock) {
  HandleKeyDown(0x14);
  // A lock key toggles on the first key-down and is then marked as held until its key-up. Without
  // that mark, the repeats would flip the bit again.
  HandleKeyDown(0x14);  // auto-repeat
  HandleKeyDown(0x14);
  EXPECT_EQ(KeyModifierState, KEY_CAPS_LOCK);
  HandleKeyUp(0x14);
  HandleKeyDown(0x14);
  EXPECT_EQ(KeyModifierState, 0u);
  HandleKeyUp(0x14);
  HandleKeyDown(0x14);
  HandleKeyUp(0x14);
  // Caps Lock is on at this point, and the Shift press is what clears it.
  HandleKeyDown(VK_SHIFT);
  HandleKeyUp(VK_SHIFT);
  EXPECT_EQ(KeyModifierState, 0u);
  EXPECT_TRUE(Drain().empty());  // neither key-downs of these keys nor key-ups queue anything
}

TEST_F(KeyboardTest, LockKeyRebuildClearsEverythingElse) {
  HandleKeyDown(VK_SHIFT);
  HandleKeyDown(0x91);  // held when the program lost the keyboard
  // Key-ups missed while the keyboard was away would leave keys marked as held. The rebuild must
  // clear that mark too, or the next Scroll Lock press would pass for an auto-repeat.
  RebuildLockKeyState();
  // The headless host reports no toggles: only lock bits could remain.
  EXPECT_EQ(KeyModifierState & ~(KEY_NUM_LOCK | KEY_SCROLL_LOCK | KEY_CAPS_LOCK), 0u);
  HandleKeyDown(0x91);  // the next press toggles again
  EXPECT_NE(KeyModifierState & KEY_SCROLL_LOCK, 0u);
}

TEST_F(KeyboardTest, TranslationOnlyForKeysWithoutACodeOfTheirOwn) {
  // Letters and digits are translated although KeyCodeOf gives them codes, which is why they queue
  // two events. The neighbours 0x2e and 0x2f, and 0x7b and 0x7c, mark the edges of untranslated
  // ranges. A character message is not a key message and gives false.
  const struct {
    uint32_t message;
    uint32_t vk;
    bool translated;
  } cases[] = {
      {host::WM_KEYDOWN, 'A', true},     {host::WM_SYSKEYUP, '5', true},   {host::WM_KEYDOWN, 0xbc, true},
      {host::WM_KEYDOWN, 0x0d, false},   {host::WM_KEYDOWN, 0x20, false},  {host::WM_KEYUP, 0x2e, false},
      {host::WM_KEYDOWN, 0x2f, true},    {host::WM_KEYDOWN, 0x60, false},  {host::WM_KEYDOWN, 0x7b, false},
      {host::WM_KEYDOWN, 0x7c, true},    {host::WM_CHAR, 'a', false},
  };
  for (const auto& c : cases) {
    const host::MSG m{nullptr, c.message, c.vk, 0, 0};
    EXPECT_EQ(ShouldTranslateKey(&m), c.translated) << std::hex << c.message << " " << c.vk;
  }
}

TEST_F(KeyboardTest, FullQueueKeepsItsEventsAndDropsTheNewest) {
  for (uint32_t i = 0; i < KEY_QUEUE_SIZE + 10; ++i) HandleCharMessage(0x100 + i);
  const std::vector<KeyEvent> events = Drain();
  // The ring keeps one slot empty to tell full from empty, so it holds KEY_QUEUE_SIZE - 1 events,
  // the last with index KEY_QUEUE_SIZE - 2.
  ASSERT_EQ(events.size(), KEY_QUEUE_SIZE - 1);
  EXPECT_EQ(events.front().Code, 0x100u);
  EXPECT_EQ(events.back().Code, 0x100u + KEY_QUEUE_SIZE - 2);
  HandleCharMessage('x');
  KeyboardVectors.FlushKeyQueue();
  EXPECT_TRUE(Drain().empty());
}

TEST_F(KeyboardTest, CompareCharsNoCaseFoldsOnlyAsciiLetters) {
  EXPECT_EQ(CompareCharsNoCase('a', 'A'), 0);
  EXPECT_EQ(CompareCharsNoCase(0x10061, 'A'), 0);  // only the low 16 bits count
  EXPECT_LT(CompareCharsNoCase('a', 'b'), 0);
  // These two codes differ by 0x20 just as ASCII cases do, yet must stay distinct.
  EXPECT_GT(CompareCharsNoCase(0xe4, 0xc4), 0);  // no folding beyond ASCII
  // '{' directly follows 'z', so it tests the upper end of the folded range.
  EXPECT_EQ(ToUpperAscii('{'), uint32_t('{'));
}

}  // namespace
