// The settings file "vostrak.dat": a 200-byte block of dword settings read and
// written by byte offset, each read with the caller's default.
#pragma once

#include <cstdint>

constexpr uint32_t SETTINGS_BLOCK_SIZE = 200;

struct SettingsBlock {
  uint8_t bytes[SETTINGS_BLOCK_SIZE];
};
static_assert(sizeof(SettingsBlock) == SETTINGS_BLOCK_SIZE);

uint32_t GetSettingDword(uint32_t defaultValue, uint32_t offset);
void SetSettingDword(uint32_t value, uint32_t offset);
const void* GetSettingBlock(uint32_t length, const void* defaultPointer, uint32_t offset);
void SetSettingBlock(uint32_t length, const void* source, uint32_t offset);
