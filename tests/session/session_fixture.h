// A level session without a level: player records and state records reset,
// two participants (player 1 here, player 2 the other), a few army types.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "session/game_command.h"
#include "session/game_session.h"
#include "session/net/lockstep_turns.h"
#include "shared/session_values.h"
#include "world/army_types.h"
#include "world/player_records.h"
#include "world/type_layouts.h"

namespace test_support {

// Sets up the least session state that commands and steps need without a level. SetUp zeroes the
// player records, resets counters and flags, binds participants 0 and 1 to players 1 and 2, and
// fills two army type slots. TearDown empties the shared tables again.
constexpr uint32_t kArmyCheap = 0x101;
constexpr uint32_t kArmyBuilding = 0x102;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSession(); }
  void TearDown() override {
    ClearArmyTypeTable();
    NetRoleFlags = 0;
    ClearPlayerStates();
    ClearCommandQueue();
  }

  void ResetSession() {
    std::memset(static_cast<void*>(&PlayerRecordsStore), 0, sizeof(PlayerRecordsStore));
    // One nibble per player q: 15 towards oneself, 1 towards others, so player 1 ends in 0xF1. The
    // OR relies on the zeroing above.
    for (uint32_t p = 0; p < PLAYER_COUNT; ++p)
      for (uint32_t q = 0; q < PLAYER_COUNT; ++q)
        PlayerRecords[p].RelationNibbles |= (p == q ? 15u : 1u) << (4 * q);
    GameTickCounter = 1;
    GameFlags = 0;
    GameSpeed = 1;
    NetRoleFlags = 0;
    LocalPlayerIndex = 0;
    LocalPlayer = 1;
    ClearPlayerStates();
    ClearCommandQueue();
    ASSERT_NE(BindPlayerState(0, 1, u"Anna"), nullptr);
    ASSERT_NE(BindPlayerState(1, 2, u"Boris"), nullptr);
    ClearArmyTypeTable();
    InstallArmyTypeLinks();
    AddArmy(0, kArmyCheap, 100);
    AddArmy(1, kArmyBuilding, 400);
  }

  // The table points into records_, so `slot` must be 0 or 1, and the table has to be cleared
  // before the fixture goes.
  void AddArmy(uint32_t slot, uint32_t id, uint32_t cost) {
    std::memset(records_[slot], 0, sizeof(records_[slot]));
    WriteU32(records_[slot] + AT_ID, id);
    WriteU32(records_[slot] + AT_COST, cost);
    ArmyTypeTable[slot].Image = records_[slot];
    ArmyTypeTable[slot].Record = records_[slot];
    ArmyTypeTable[slot].Id = id;
  }

  // The first word holds the id above the participant's low byte: id 0x12 from participant 1 gives
  // 0x1201.
  static void Run(uint32_t participant, uint32_t id, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    ExecuteGameCommand({id << 8 | participant, a, b, c});
  }

  uint8_t records_[2][0x40];
};

}  // namespace test_support
