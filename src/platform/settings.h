// The settings file "vostrak.dat": a 200-byte block of dword settings read and
// written by byte offset, each read with the caller's default, so a shorter
// (older) file still works. Saved only when something changed, back to where it
// was found; without a file the game runs on defaults and writes none.
#pragma once

#include <cstdint>

constexpr uint32_t SETTINGS_BLOCK_SIZE = 200;
inline constexpr char16_t SETTINGS_FILE_NAME[] = u"vostrak.dat";

// The byte offset of a setting in the block: a type of its own, so that it
// cannot change places with the value or the default beside it.
struct SettingOffset {
  uint32_t bytes;
};
constexpr SettingOffset SETTING_LANGUAGE_OVERRIDE{0x38};

struct SettingsBlock {
  uint8_t bytes[SETTINGS_BLOCK_SIZE];
};
static_assert(sizeof(SettingsBlock) == SETTINGS_BLOCK_SIZE);

uint32_t GetSettingDword(uint32_t defaultValue, SettingOffset offset);
void SetSettingDword(uint32_t value, SettingOffset offset);
const void* GetSettingBlock(uint32_t length, const void* defaultPointer, SettingOffset offset);
void SetSettingBlock(uint32_t length, const void* source, SettingOffset offset);

// Also declared with the other start routines.
void LoadSettingsFile();
void SaveSettingsFile();
