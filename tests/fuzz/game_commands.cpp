// Random game commands from random participants against a small session:
// whatever arrives, the records stay within their tables and two sessions
// given the same commands hold the same state.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "session/game_command.h"
#include "session/game_session.h"
#include "session/state_hash.h"
#include "shared/session_values.h"
#include "world/player_records.h"

namespace {

void Reset() {
  std::memset(static_cast<void*>(&PlayerRecordsStore), 0, sizeof(PlayerRecordsStore));
  GameFlags = 0;
  GameSpeed = 1;
  ClearPlayerStates();
  ClearCommandQueue();
  (void)BindPlayerState(0, 1, u"a");
  (void)BindPlayerState(1, 2, u"b");
  (void)BindPlayerState(3, 5, u"c");
}

uint64_t Play(const uint8_t* data, size_t size) {
  Reset();
  for (size_t at = 0; at + GAME_COMMAND_BYTES <= size; at += GAME_COMMAND_BYTES) {
    GameCommand c = ReadGameCommand(data + at);
    c.Word = (c.Word & 0xff) | ((c.Word >> 8) % 0x1900) << 8;  // mostly ids of the table's range
    ExecuteGameCommand(c);
    for (const PlayerRecord& player : PlayerRecords)
      if (player.ProductionCount > ARMY_LIST_CAPACITY || player.PlacementCount > ARMY_LIST_CAPACITY) std::abort();
    for (const PlayerStateRecord* state : PlayerStates)
      if (state != nullptr && ((state->MessageRecipients & 0xff) > OUTGOING_MESSAGE_LAST_PART ||
                               state->ChosenSpeed < GAME_SPEED_MIN || state->ChosenSpeed > GAME_SPEED_MAX))
        std::abort();
  }
  return ComputeStateHash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 256) return 0;
  if (Play(data, size) != Play(data, size)) std::abort();
  return 0;
}
