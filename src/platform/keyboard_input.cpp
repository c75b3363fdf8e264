/*
 * Turns window key and character messages into a ring of events that the main thread reads back
 * one at a time. Key-down messages either update the modifier and lock bits or queue a key code,
 * while typed characters enter the same ring by their own path. Each event carries the modifier
 * bits of the moment it was queued, so a late reader still sees the Shift state of the key press.
 */
#include "platform/keyboard_input.h"

KeyboardVectorTable KeyboardVectors = {
    .FlushKeyQueue = FlushKeyQueue,
    .GetKeyEvent = GetKeyEvent,
    .CompareCharsNoCase = CompareCharsNoCase,
};
uint32_t KeyModifierState = 0;
// Lock keys now physically down, in the same bit positions as KeyModifierState; it serves only to
// tell a first press from auto-repeat.
uint32_t LockKeyHeld = 0;

namespace {

// Virtual keys.
enum : uint32_t {
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_LSHIFT = 0xa0,
  VK_RSHIFT = 0xa1,
  VK_LCONTROL = 0xa2,
  VK_RCONTROL = 0xa3,
  VK_LMENU = 0xa4,
  VK_RMENU = 0xa5,
};

// Every character event is below this after Ctrl turned control characters
// into letters.
constexpr uint32_t CTRL_LETTER_LIMIT = 0x1b;
constexpr uint32_t CTRL_LETTER_OFFSET = 0x60;

// One slot stays empty so that equal indices can only mean an empty queue: 64 slots hold at most
// 63 events.
KeyEvent KeyQueue[KEY_QUEUE_SIZE];
uint32_t KeyWrite = 0;  // main thread only, like the reads
uint32_t KeyRead = 0;

// The modifier bits of a Shift, Ctrl or Alt key; 0 for other keys.
uint32_t ModifierBits(uint32_t vk) {
  // The unsided keys give both side bits, so VK_SHIFT sets or clears 0x03 at once while VK_LSHIFT
  // touches only 0x01.
  switch (vk) {
    case VK_SHIFT: return KEY_SHIFT;
    case VK_LSHIFT: return KEY_LEFT_SHIFT;
    case VK_RSHIFT: return KEY_RIGHT_SHIFT;
    case VK_CONTROL: return KEY_CTRL;
    case VK_LCONTROL: return KEY_LEFT_CTRL;
    case VK_RCONTROL: return KEY_RIGHT_CTRL;
    case VK_MENU: return KEY_ALT;
    case VK_LMENU: return KEY_LEFT_ALT;
    case VK_RMENU: return KEY_RIGHT_ALT;
    default: return 0;
  }
}

uint32_t LockBit(uint32_t vk) {
  switch (vk) {
    case uint32_t(host::VK_NUMLOCK): return KEY_NUM_LOCK;
    case uint32_t(host::VK_SCROLL): return KEY_SCROLL_LOCK;
    case uint32_t(host::VK_CAPITAL): return KEY_CAPS_LOCK;
    default: return 0;
  }
}

// A full queue keeps its events and drops the new one.
void Queue(uint32_t code) {
  const uint32_t next = (KeyWrite + 1) % KEY_QUEUE_SIZE;
  if (next == KeyRead) return;
  KeyQueue[KeyWrite] = KeyEvent{code, KeyModifierState};
  KeyWrite = next;
}

}  // namespace

uint32_t KeyCodeOf(uint32_t vk) {
  if (vk >= 0x70 && vk <= 0x7b) return KEY_KIND_FUNCTION + (vk - 0x70 + 1);
  if (vk >= '0' && vk <= '9') return KEY_KIND_LETTER_DIGIT + vk;
  // Letters take their lower-case code whatever Shift says: virtual key 'A' (0x41) gives 0x30061.
  // The kind in the high word keeps this event apart from the character 'a' that the same key
  // press can also queue.
  if (vk >= 'A' && vk <= 'Z') return KEY_KIND_LETTER_DIGIT + (vk - 'A' + 'a');
  switch (vk) {
    case 0x20: return 0x20;
    case 0x6a: return '*';
    case 0x6b: return '+';
    case 0x6d: return '-';
    case 0x6f: return '/';
    case 0x1b: return KEY_ESCAPE;
    case 0x0d: case 0x6c: return KEY_ENTER;
    case 0x09: return KEY_TAB;
    case 0x08: return KEY_BACKSPACE;
    case 0x2a: case 0x2c: return KEY_PRINT;
    case 0x2b: case 0x13: return KEY_PAUSE;
    case 0x2e: case 0x6e: return KEY_DELETE;
    case 0x2d: case 0x60: return KEY_INSERT;
    case 0x24: case 0x67: return KEY_HOME;
    case 0x26: case 0x68: return KEY_UP;
    case 0x21: case 0x69: return KEY_PAGE_UP;
    case 0x25: case 0x64: return KEY_LEFT;
    case 0x29: case 0x65: return KEY_SELECT;
    case 0x27: case 0x66: return KEY_RIGHT;
    case 0x23: case 0x61: return KEY_END;
    case 0x28: case 0x62: return KEY_DOWN;
    case 0x22: case 0x63: return KEY_PAGE_DOWN;
    default: return 0;
  }
}

void HandleKeyDown(uint32_t vk) {
  if (const uint32_t bits = ModifierBits(vk)) {
    KeyModifierState |= bits;
    return;
  }
  if (const uint32_t lock = LockBit(vk)) {
    if ((LockKeyHeld & lock) == 0) {  // auto-repeat toggles nothing
      LockKeyHeld |= lock;
      KeyModifierState ^= lock;
    }
    return;
  }
  if (const uint32_t code = KeyCodeOf(vk)) Queue(code);
}

void HandleKeyUp(uint32_t vk) {
  if (const uint32_t bits = ModifierBits(vk)) {
    KeyModifierState &= ~bits;
    if (bits & KEY_SHIFT) KeyModifierState &= ~KEY_CAPS_LOCK;  // releasing Shift ends Caps Lock
    return;
  }
  LockKeyHeld &= ~LockBit(vk);
}

void HandleCharMessage(uint32_t character) {
  uint32_t c = character & 0xffff;
  // With Ctrl down, Ctrl+A arrives as 1 and is queued as 0x61, 'a'; the last one, 0x1a, becomes
  // 'z'.
  if ((KeyModifierState & KEY_CTRL) != 0 && c < CTRL_LETTER_LIMIT) c += CTRL_LETTER_OFFSET;
  Queue(c);
}

bool ShouldTranslateKey(const host::MSG* message) {
  if (message == nullptr) return false;
  switch (message->message) {
    case host::WM_KEYDOWN:
    case host::WM_KEYUP:
    case host::WM_SYSKEYDOWN:
    case host::WM_SYSKEYUP: break;
    default: return false;
  }
  const uintptr_t vk = message->wParam;
  // These are exactly the keys, apart from letters and digits, that KeyCodeOf maps. The two lists
  // must change together, or a key is queued twice or not at all.
  const bool ownCode = vk == 0x08 || vk == 0x09 || vk == 0x0d || vk == 0x13 || vk == 0x1b ||
                       (vk >= 0x20 && vk <= 0x2e) || (vk >= 0x60 && vk <= 0x7b);
  return !ownCode;
}

std::optional<KeyEvent> GetKeyEvent() {
  if (KeyRead == KeyWrite) return std::nullopt;
  const KeyEvent event = KeyQueue[KeyRead];
  KeyRead = (KeyRead + 1) % KEY_QUEUE_SIZE;
  return event;
}

void FlushKeyQueue() { KeyRead = KeyWrite; }

uint32_t ToUpperAscii(uint32_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

int CompareCharsNoCase(uint32_t a, uint32_t b) {
  // Only a to z fold: 'a' against 'B' compares 0x41 with 0x42 and gives -1, while accented letters
  // compare by their plain code.
  const uint32_t x = ToUpperAscii(a & 0xffff), y = ToUpperAscii(b & 0xffff);
  return x < y ? -1 : (x > y ? 1 : 0);
}

void RebuildLockKeyState() {
  uint32_t state = 0;
  // Bit 0 of GetKeyState is the toggle. Whether a key is held down is not looked at, so a held
  // Shift counts as up until its next key-down.
  if (host::GetKeyState(host::VK_NUMLOCK) & 1) state |= KEY_NUM_LOCK;
  if (host::GetKeyState(host::VK_SCROLL) & 1) state |= KEY_SCROLL_LOCK;
  if (host::GetKeyState(host::VK_CAPITAL) & 1) state |= KEY_CAPS_LOCK;
  KeyModifierState = state;
  // A lock key let go while another program had the keyboard sent no key-up.
  LockKeyHeld = 0;
}

void ResetKeyboardInput() {
  KeyWrite = KeyRead = 0;
  KeyModifierState = 0;
  LockKeyHeld = 0;
  KeyboardVectors = {
      .FlushKeyQueue = FlushKeyQueue,
      .GetKeyEvent = GetKeyEvent,
      .CompareCharsNoCase = CompareCharsNoCase,
  };
}
