// Placeholder until the settings file lands: the game runs on defaults.
#include "platform/settings.h"
#include "platform/startup_services.h"

void LoadSettingsFile() {}
void SaveSettingsFile() {}
uint32_t GetSettingDword(uint32_t defaultValue, uint32_t) { return defaultValue; }
void SetSettingDword(uint32_t, uint32_t) {}
const void* GetSettingBlock(uint32_t, const void* defaultPointer, uint32_t) { return defaultPointer; }
void SetSettingBlock(uint32_t, const void*, uint32_t) {}
