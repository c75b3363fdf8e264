/*
 * Starts one level named on the command line, in place of a front end. RunDirectStart turns the
 * switch's value into a path, prepares the power demand list and the fog fade table, loads and
 * checks the level file, fills the player slots, the computer strength and LevelPath, and only
 * then runs the session. Failures on the way go to FatalErrorVector; false is returned only before
 * any of that preparation.
 */
#include "session/direct_start.h"

#include <cstring>

#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/settings.h"
#include "resources/resource_files.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "world/fog_shades.h"
#include "world/player_economy.h"
#include "world/player_records.h"

namespace {

constexpr char SWITCH[] = "KARTE=";
constexpr uint32_t SWITCH_LENGTH = sizeof(SWITCH) - 1;
constexpr uint32_t LEVEL_NAME_LIMIT = 32;
constexpr SettingOffset SETTING_COMPUTER_STRENGTH{0x44};
constexpr uint32_t COMPUTER_STRENGTH_DEFAULT = 100;
// About 2.56 in 16.16, so the default of 100 becomes 16777200 >> 16 = 255 and 50 becomes 127.
constexpr uint32_t COMPUTER_STRENGTH_SCALE = 0x28f5c;  // percent to 16.16

// "level\" + the bare name (letters, digits, '_' and '-') + ".lev".
// The value may stand in quotes, as the host writes every argument's value.
bool LevelPathOf(const char* value, char16_t* path) {
  char bare[LEVEL_NAME_LIMIT + 1] = {};
  const size_t quoted = std::strlen(value);
  if (quoted >= 2 && value[0] == '"' && value[quoted - 1] == '"') {
    // Tested before the copy, so `bare`, zeroed beforehand, keeps its closing zero even with 32
    // characters in it.
    if (quoted - 2 > LEVEL_NAME_LIMIT) return false;
    std::memcpy(bare, value + 1, quoted - 2);
    value = bare;
  }
  constexpr char16_t FOLDER[] = u"level\\";
  uint32_t n = 0;
  for (const char16_t c : FOLDER)
    if (c != 0) path[n++] = c;
  uint32_t length = 0;
  for (; value[length] != 0; ++length) {
    const char c = value[length];
    const bool bare = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!bare || length >= LEVEL_NAME_LIMIT) return false;
    // Capitals are folded to small letters: Map_1 gives level\map_1.lev.
    path[n++] = char16_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (length == 0) return false;
  // The literal's own zero is copied too and ends the path.
  for (const char16_t c : u".lev") path[n++] = c;
  return true;
}

}  // namespace

bool RunDirectStart() {
  const char* entry = KernelVectors.FindCommandSwitch(SWITCH_LENGTH, SWITCH);
  if (entry == nullptr) return false;
  char16_t path[LEVEL_PATH_UNITS] = {};
  if (!LevelPathOf(entry + SWITCH_LENGTH, path)) return false;
  FatalErrorVector(AllocPowerDemandList());
  // The game main's start-up builds the fog's fade table once the front end
  // starts levels; this stand-in start builds it for its one level.
  FatalErrorVector(BuildFogFadeTable());
  const Result<LoadedFile> file = LoadFileAllocSized(path);
  FatalErrorVector(file);
  auto* level = static_cast<uint8_t*>(file.value.data);
  FatalErrorVector(CheckLevelFile(level, file.value.size, path));
  const uint32_t players = ReadU32(level + LEV_PLAYERS);
  // Slot 0 is left alone; a level for 3 players sets slots 1 to 3 and clears the rest.
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) PlayerSlotFlags[p] = p <= players ? 1 : 0;
  GameCountersRecord.ComputerStrength =
      GetSettingDword(COMPUTER_STRENGTH_DEFAULT, SETTING_COMPUTER_STRENGTH) * COMPUTER_STRENGTH_SCALE >> 16;
  std::memcpy(LevelPath, path, sizeof(path));
  FatalErrorVector(RunGameSession(level, file.value.size, 0, path));
  IgnoreFailure(KernelVectors.MemoryVectors.Free(level));
  return true;
}
