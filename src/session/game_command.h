// A game command: 16 bytes, the same in memory and on the wire.
#pragma once

#include <cstdint>

#include "platform/bytes.h"

constexpr uint32_t GAME_COMMAND_BYTES = 16;

struct GameCommand {
  uint32_t Word;  // command id << 8 | participant index of the poster
  uint32_t A, B, C;
};
static_assert(sizeof(GameCommand) == GAME_COMMAND_BYTES);

inline uint32_t CommandId(const GameCommand& c) { return c.Word >> 8; }
inline uint32_t CommandParticipant(const GameCommand& c) { return c.Word & 0xff; }

inline GameCommand ReadGameCommand(const uint8_t* p) {
  return {ReadU32(p), ReadU32(p + 4), ReadU32(p + 8), ReadU32(p + 12)};
}
inline void WriteGameCommand(uint8_t* p, const GameCommand& c) {
  WriteU32(p, c.Word);
  WriteU32(p + 4, c.A);
  WriteU32(p + 8, c.B);
  WriteU32(p + 12, c.C);
}
