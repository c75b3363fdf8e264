/*
 * Answers registry calls from a text file of key=value lines. RegOpenKeyExA stores a lower-case
 * key path in a small table and returns a handle to it; RegQueryValueExA joins that path with the
 * value name and looks it up; RegCloseKey frees the slot. The table is shared by all callers,
 * while the values are read again for each query, so edits to the file show at the next one.
 */
#include "host/registry.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace host {
namespace {

// Changes ASCII letters only, independent of the locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string RegistryFile() {
  // An empty variable counts as unset, so the search moves on to the next place.
  if (const char* path = std::getenv("VOSTRAK_HOST_REGISTRY"); path && *path) return path;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/vostrak/registry.cfg";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/vostrak/registry.cfg";
  return {};
}

// Full value paths in lower case ("hkey_local_machine\\software\\...\\cd") to values.
std::map<std::string, std::string> ReadValues() {
  std::map<std::string, std::string> values;
  std::ifstream file(RegistryFile());
  std::string line;
  while (std::getline(file, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    // Split at the first equals sign, so the value may contain more of them; spaces are kept. A
    // repeated key takes the last line's value.
    values[Lower(line.substr(0, equals))] = line.substr(equals + 1);
  }
  // VOSTRAK_MOVIE_FOLDER stands for the installer's "CD" value (the movies lie in its "Vostrak" folder).
  if (const char* folder = std::getenv("VOSTRAK_MOVIE_FOLDER"); folder && *folder)
    values["hkey_local_machine\\software\\orbwerk\\vostrak\\cd"] = folder;
  return values;
}

constexpr int kMaxKeys = 8;
std::string openKeys[kMaxKeys];
bool keyUsed[kMaxKeys];

}  // namespace

int32_t RegOpenKeyExA(HKEY key, const char* subKey, uint32_t, uint32_t, HKEY* result) {
  if (key != HKEY_LOCAL_MACHINE || !subKey || !result) return ERROR_FILE_NOT_FOUND;
  // Takes the first free slot without checking that the key exists in the file; a missing one
  // shows only when a value is queried. With all slots taken, opening fails.
  for (int i = 0; i < kMaxKeys; ++i) {
    if (keyUsed[i]) continue;
    keyUsed[i] = true;
    // Handles are slot index plus 1, which keeps 0 invalid.
    openKeys[i] = Lower(std::string("HKEY_LOCAL_MACHINE\\") + subKey);
    *result = HKEY(i + 1);
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

int32_t RegQueryValueExA(HKEY key, const char* valueName, uint32_t*, uint32_t* type, uint8_t* data,
                         uint32_t* dataSize) {
  if (key == 0 || key > kMaxKeys || !keyUsed[key - 1] || !valueName) return ERROR_FILE_NOT_FOUND;
  const auto values = ReadValues();
  const auto it = values.find(openKeys[key - 1] + "\\" + Lower(valueName));
  if (it == values.end()) return ERROR_FILE_NOT_FOUND;
  if (type) *type = REG_SZ;
  // Counts the terminating zero: "/movies" needs 8 bytes.
  const uint32_t needed = uint32_t(it->second.size() + 1);
  if (!dataSize) return ERROR_SUCCESS;
  // Null data is a size query and succeeds; a buffer too small fails. Both report the needed size
  // and copy nothing.
  if (!data || *dataSize < needed) {
    *dataSize = needed;
    return data ? ERROR_MORE_DATA : ERROR_SUCCESS;
  }
  std::memcpy(data, it->second.c_str(), needed);
  *dataSize = needed;
  return ERROR_SUCCESS;
}

int32_t RegCloseKey(HKEY key) {
  if (key == 0 || key > kMaxKeys || !keyUsed[key - 1]) return ERROR_FILE_NOT_FOUND;
  keyUsed[key - 1] = false;
  return ERROR_SUCCESS;
}

}  // namespace host
