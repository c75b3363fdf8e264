// The keyboard: key and character messages of the main window turned into a
// queue of key codes and characters, with the state of the modifier and lock
// keys.
#pragma once

#include <cstdint>
#include <optional>

#include "host/window.h"
#include "platform/result.h"

// KeyModifierState bits.
constexpr uint32_t KEY_LEFT_SHIFT = 0x01;
constexpr uint32_t KEY_RIGHT_SHIFT = 0x02;
constexpr uint32_t KEY_SHIFT = 0x03;
constexpr uint32_t KEY_LEFT_CTRL = 0x04;
constexpr uint32_t KEY_RIGHT_CTRL = 0x08;
constexpr uint32_t KEY_CTRL = 0x0c;
constexpr uint32_t KEY_LEFT_ALT = 0x10;
constexpr uint32_t KEY_RIGHT_ALT = 0x20;
constexpr uint32_t KEY_ALT = 0x30;
constexpr uint32_t KEY_NUM_LOCK = 0x10000;
constexpr uint32_t KEY_SCROLL_LOCK = 0x20000;
constexpr uint32_t KEY_CAPS_LOCK = 0x40000;

// Key codes: the high word tells the kind.
constexpr uint32_t KEY_KIND_CHARACTER = 0x00000;
constexpr uint32_t KEY_KIND_CONTROL = 0x10000;
constexpr uint32_t KEY_KIND_FUNCTION = 0x20000;
constexpr uint32_t KEY_KIND_LETTER_DIGIT = 0x30000;
constexpr uint32_t KEY_ESCAPE = 0x10000;
constexpr uint32_t KEY_ENTER = 0x10001;
constexpr uint32_t KEY_TAB = 0x10002;
constexpr uint32_t KEY_BACKSPACE = 0x10003;
constexpr uint32_t KEY_PRINT = 0x10004;
constexpr uint32_t KEY_PAUSE = 0x10005;
constexpr uint32_t KEY_DELETE = 0x10006;
constexpr uint32_t KEY_INSERT = 0x10007;
constexpr uint32_t KEY_HOME = 0x10010;
constexpr uint32_t KEY_UP = 0x10011;
constexpr uint32_t KEY_PAGE_UP = 0x10012;
constexpr uint32_t KEY_LEFT = 0x10014;
constexpr uint32_t KEY_SELECT = 0x10015;
constexpr uint32_t KEY_RIGHT = 0x10016;
constexpr uint32_t KEY_END = 0x10018;
constexpr uint32_t KEY_DOWN = 0x10019;
constexpr uint32_t KEY_PAGE_DOWN = 0x1001a;

constexpr uint32_t KEY_QUEUE_SIZE = 64;

struct KeyEvent {
  uint32_t Code;       // a key code or a character
  uint32_t Modifiers;  // KeyModifierState when it was queued
};
static_assert(sizeof(KeyEvent) == 8);

struct KeyboardVectorTable {
  void (*FlushKeyQueue)();
  std::optional<KeyEvent> (*GetKeyEvent)();  // none when the queue is empty
  int (*CompareCharsNoCase)(uint32_t a, uint32_t b);
};
extern KeyboardVectorTable KeyboardVectors;

extern uint32_t KeyModifierState;
extern uint32_t LockKeyHeld;

void HandleKeyDown(uint32_t virtualKey);
void HandleKeyUp(uint32_t virtualKey);
void HandleCharMessage(uint32_t character);
bool ShouldTranslateKey(const host::MSG* message);
std::optional<KeyEvent> GetKeyEvent();
void FlushKeyQueue();
int CompareCharsNoCase(uint32_t a, uint32_t b);
uint32_t ToUpperAscii(uint32_t character);
// The lock bits from the toggle states of the lock keys; every other bit cleared.
void RebuildLockKeyState();
// The key code of a virtual key; 0 when the key gives none.
uint32_t KeyCodeOf(uint32_t virtualKey);

// For tests: queue and state back to the start.
void ResetKeyboardInput();
