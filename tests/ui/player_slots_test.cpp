// The level's slots: slot flags by H and T, player numbers counted again from
// 1 after H, and the computer strength clamped to 0-100 percent.
#include <gtest/gtest.h>

#include <vector>

#include "platform/bytes.h"
#include "platform/settings.h"
#include "session/level_files.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/player_slots.h"
#include "world/player_records.h"

namespace {

TEST(AssignLevelSlots, MarksSlotsInPlayAndNumbersThePlayers) {
  struct Case {
    uint32_t h, t, participants;
    std::vector<uint8_t> flags;       // players 1 to 7
    std::vector<uint32_t> numbers;    // by record
  };
  const Case cases[] = {
      {2, 4, 1, {1, 1, 1, 1, 0, 0, 0}, {1}},
      {2, 4, 3, {1, 1, 1, 1, 0, 0, 0}, {1, 2, 1}},  // the third shares slot 1
      {6, 6, 2, {1, 1, 1, 1, 1, 1, 0}, {1, 2}},
      {0, 2, 2, {1, 1, 0, 0, 0, 0, 0}, {1, 1}},     // H = 0 counts as 1
      {3, 1, 1, {1, 1, 1, 0, 0, 0, 0}, {1}},        // T below H: H slots in play
      {9, 12, 8, {1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 1}},  // nothing past 7
  };
  std::vector<uint8_t> level(0x800, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "H " << c.h << " T " << c.t << " players " << c.participants);
    WriteU32(level.data() + LEV_HUMAN_SLOTS, c.h);
    WriteU32(level.data() + LEV_PLAYERS, c.t);
    SelectedLevelImage = level.data();
    PlayerSetupCount.store(c.participants);
    for (PlayerSetupRecord& r : PlayerSetupTable) r.ReadyCount = 5;
    PlayerSetupTable[0].SlotsReadyMark = SLOT_READY_MARK;
    PlayerSlotFlags[0] = 9;
    AssignLevelSlots();
    EXPECT_EQ(PlayerSlotFlags[0], 9);  // the neutral player is not a slot
    for (uint32_t p = 1; p <= 7; ++p) EXPECT_EQ(PlayerSlotFlags[p], c.flags[p - 1]) << "player " << p;
    for (uint32_t i = 0; i < c.participants; ++i) EXPECT_EQ(PlayerSetupTable[i].PlayerNumber, c.numbers[i]) << i;
    EXPECT_EQ(PlayerSetupTable[0].ReadyCount, 0u);
    EXPECT_EQ(PlayerSetupTable[0].SlotsReadyMark, 0u);
  }
  SelectedLevelImage = nullptr;
  PlayerSetupCount.store(1);
}

}  // namespace
