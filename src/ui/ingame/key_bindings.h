// The keys of a running level: the map view's table first (control groups,
// orders to the selection, camera targets, the event jump), then for keys no
// window used the game window's (dialogs, pause, speed, the side panel,
// screenshots, cheats). Every change of game state goes out as a command by
// the posting rule; the cheats act at once and only in single player.
#pragma once

#include <array>
#include <cstdint>

#include "platform/settings.h"

struct WindowRecord;
struct WorldView;

struct KeyBinding {
  uint32_t Key;        // KeyCode; 0 ends a table
  uint32_t Modifiers;  // KEY_SHIFT, KEY_CTRL, KEY_ALT as masks: either key of a pair counts
  void (*Handler)(WorldView* view);
};

constexpr uint32_t GAME_WINDOW_KEY_COUNT = 16;
constexpr uint32_t MAP_VIEW_KEY_COUNT = 63;
// Each ends with an entry of key 0.
extern const std::array<KeyBinding, GAME_WINDOW_KEY_COUNT + 1> GameWindowKeyTable;
extern const std::array<KeyBinding, MAP_VIEW_KEY_COUNT + 1> MapViewKeyTable;

// Key codes of letters and digits, and of the function keys.
constexpr uint32_t LetterKey(char c) { return 0x30000u + uint32_t(c); }
constexpr uint32_t FunctionKey(uint32_t n) { return 0x20000u + n; }
constexpr uint32_t KEY_SPACE = 0x20;

// Setting 0x40: the side panel's state kept from one level to the next.
constexpr SettingOffset SETTING_PANEL_OPTIONS{0x40};
constexpr uint32_t PANEL_OPTION_HIDDEN = 0x4;

// The matching rules: in the game window Ctrl and Alt must match and Shift
// does not count; in the map view all three must match.
bool GameWindowKeyMatches(const KeyBinding& binding, uint32_t key, uint32_t modifiers);
bool MapViewKeyMatches(const KeyBinding& binding, uint32_t key, uint32_t modifiers);
// The first matching entry's handler runs; true when one matched (the map
// view declines other keys to its own camera keys; the game window drops them).
bool RunGameWindowKey(WorldView* view, uint32_t key, uint32_t modifiers);
bool DispatchMapViewKey(WorldView* view, uint32_t key, uint32_t modifiers);
// The game screen's OnKey, for the keys no window used: the game window's
// table for the level's map view.
void DispatchGameWindowKey(WindowRecord* root, uint32_t key, uint32_t modifiers);
// While the map editor runs, its own table takes the game window's keys.
extern void (*GameWindowKeyOverride)(WorldView* view, uint32_t key, uint32_t modifiers);

void ToggleSidePanel();
// The screen's picture as the next "screenNN.pcx".
void TakeScreenshotKey(WorldView* view);

// Fills the map view's key slot at each level start (after the mouse
// callbacks) and the level screen's key hook.
void InstallKeyBindings();
