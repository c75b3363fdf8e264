// Stand-in for the registry calls the game makes: values come from a small
// key=value file, "registry.cfg" in the user's config folder
// ($XDG_CONFIG_HOME/vostrak or ~/.config/vostrak), or VOSTRAK_HOST_REGISTRY.
// A line reads "HKEY_LOCAL_MACHINE\Software\Orbwerk\Vostrak\CD=/path".
// "...\Vostrak\NetKey=<128 hex digits>" replaces the network cipher's built-in key.
// VOSTRAK_MOVIE_FOLDER, when set, gives that "CD" value over the file.
#pragma once

#include <cstdint>

namespace host {

using HKEY = uintptr_t;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr int32_t ERROR_SUCCESS = 0;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_MORE_DATA = 234;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t KEY_READ = 0x20019;

int32_t RegOpenKeyExA(HKEY key, const char* subKey, uint32_t options, uint32_t access, HKEY* result);
int32_t RegQueryValueExA(HKEY key, const char* valueName, uint32_t* reserved, uint32_t* type, uint8_t* data,
                         uint32_t* dataSize);
int32_t RegCloseKey(HKEY key);

}  // namespace host
