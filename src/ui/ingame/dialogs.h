// The in-game dialogs over the map view: the text line and the message
// dialog (chat, and in single player the cheat phrase), the options dialog
// with its quit, save, display and sound pages, and the help dialog. Opening
// one disables the map view and, in single player, holds the game paused;
// closing gives back what was there before. Game state changes go out as
// commands by the posting rule.
#pragma once

#include <cstdint>

#include "gui/gui_messages.h"
#include "platform/result.h"
#include "platform/settings.h"
#include "resources/string_tables.h"

struct AnimButtonRecord;
struct GameScreenRecord;
struct WindowRecord;

constexpr uint32_t GAME_DIALOG_GROUP_ENTRIES = 28;
extern GuiMessageHandler GameDialogEventTable[GAME_DIALOG_GROUP_ENTRIES];
Status RegisterGameDialogGroup();
// Fills the group 0x12 table and the dialog entries of the game screen's group 0x10.
void InstallDialogRoutines();

// The cheat phrase and its reply: texts of the menu table, so that a
// translation can change them.
constexpr StringId TEXT_CHEAT_PHRASE = 0x21fe;
constexpr StringId TEXT_CHEAT_REPLY = 0x21ff;
inline constexpr char16_t DEFAULT_CHEAT_PHRASE[] = u"Zu Hilfe, kluge Eule, sofort!!!";
inline constexpr char16_t DEFAULT_CHEAT_REPLY[] = u"Hmmm, na gut... ;-)";

// The settings the dialogs change.
constexpr SettingOffset SETTING_SHADOW_SIZE{0x10}, SETTING_SHADOW_FRAME{0x14}, SETTING_SHADOW_COUNT{0x18},
    SETTING_SHADOWS{0x1c}, SETTING_SOUND_BITS{0x20}, SETTING_EFFECTS_LEVEL{0x24}, SETTING_MOVIE_LEVEL{0x28},
    SETTING_MUSIC_LEVEL{0x2c}, SETTING_DETAIL{0x30}, SETTING_LOD_DISTANCE{0x34}, SETTING_MINIMAP_PANEL{0x40},
    SETTING_SCROLL_SPEED{0x48}, SETTING_VIDEO_LEVEL{0x4c}, SETTING_MOUSE_OPTIONS{0x5c};
constexpr uint32_t SOUND_BITS_DEFAULT = 3, SOUND_BIT_EFFECTS = 0x1, SOUND_BIT_MUSIC = 0x2, SOUND_BIT_SWAP = 0x4;
constexpr uint32_t LEVEL_DEFAULT = 0x8000, SCROLL_SPEED_DEFAULT = 0x20, LOD_DISTANCE_DEFAULT = 0x10000;
constexpr uint32_t SHADOW_SIZE_DEFAULT = 0x20, SHADOW_COUNT_DEFAULT = 0x10, SHADOWS_DEFAULT = 1;
// Decision of this code base: the level start applies the detail with 0 when
// absent, so the page shows the same.
constexpr uint32_t DETAIL_DEFAULT = 0;

// The side-panel buttons' dialogs: each acts on the checked state of its
// button (0x1003 options, 0x101f help).
void ToggleDialogOf(AnimButtonRecord* button);
// The pause bookkeeping of an opening and a closing dialog (single player only).
void HoldPauseForDialog();
void ReleasePauseOfDialog();
// Closes the options dialog as its close button would.
void CloseOptionsDialog();

// Enter in the text line: an empty line closes it; otherwise the line is sent
// (network) or compared with the cheat phrase (single player).
void MessageDialogOk(uintptr_t argument);
// The text of a message edit field out as commands to the recipients of the
// message dialog's modes; the field is cleared.
void SendMessageText(WindowRecord* field);
// The recipient mask of the message dialog's modes and list.
uint32_t MessageRecipientMask(const GameScreenRecord* s);
// The list of one mode (0 by slot, 1 by name, 2 all: no list).
void FillRecipientList(GameScreenRecord* s, uint32_t mode);

// The option pages' loads and controls (dialog_pages.cpp).
void LoadOptionsPage(GameScreenRecord* s);
void LoadDisplayPage(GameScreenRecord* s);
void LoadSoundPage(GameScreenRecord* s);
void ShowQuitPage(GameScreenRecord* s);
void InstallOptionPageHandlers();
// The sound volumes of setting 0x20 and its levels applied to the players.
void ApplySoundVolumes();
// Shows or hides the side panel and lays the map view to its edge.
void ApplySidePanel(GameScreenRecord* s, bool shown);

// The help page: its level text and the three boxes sized to their texts.
void LoadHelpPage(GameScreenRecord* s);
// The level's help text: 0x230017 + player + 16 x level number.
StringId LevelHelpTextId(uint32_t player, uint32_t levelNumber);
