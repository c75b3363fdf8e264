// The computer player's diplomacy: the odds of offers and acceptances, the
// refusals, the level's restrictions and the forecast that keeps it from
// making peace with a player it must beat.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/locks_random.h"
#include "world/ai/ai_diplomacy.h"
#include "world/ai/ai_turn.h"
#include "world/ai/ai_wishes.h"
#include "world/player_records.h"

namespace {

std::vector<uint32_t> g_random;
uint32_t g_drawn = 0;
uint32_t Scripted() { return g_drawn < g_random.size() ? g_random[g_drawn++] : 0; }
std::vector<std::pair<uint32_t, uint32_t>> g_advanced, g_reverted;
void Advance(uint32_t x, uint32_t y) { g_advanced.push_back({x, y}); }
void Revert(uint32_t x, uint32_t y) { g_reverted.push_back({x, y}); }
bool g_forecast = false;
bool Forecast(uint32_t, uint32_t) { return g_forecast; }

class AiDiplomacyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(&saved_, &PlayerRecordsStore, sizeof(saved_));
    savedRandom_ = RandomVector;
    savedCommands_ = AiCommands;
    savedForecast_ = AiForecast;
    RandomVector = Scripted;
    AiCommands.AdvanceRelation = Advance;
    AiCommands.RevertRelation = Revert;
    AiForecast.OutcomeWins = Forecast;
    g_random.clear();
    g_drawn = 0;
    g_advanced.clear();
    g_reverted.clear();
    g_forecast = false;
    for (uint32_t p = 0; p < PLAYER_COUNT; ++p) {
      PlayerRecords[p].RelationNibbles = 0;
      PlayerSlotFlags[p] = 0;
      for (uint32_t q = 0; q < PLAYER_COUNT; ++q) AttackMatrix[p][q] = 0;
    }
    PlayerSlotFlags[2] = PlayerSlotFlags[3] = 1;  // players 2 and 3 take part
    GameCountersRecord.LevelFlags = 0;
  }
  void TearDown() override {
    std::memcpy(&PlayerRecordsStore, &saved_, sizeof(saved_));
    RandomVector = savedRandom_;
    AiCommands = savedCommands_;
    AiForecast = savedForecast_;
    for (auto& row : AttackMatrix)
      for (uint32_t& a : row) a = 0;
  }
  // from's relation towards `towards`.
  static void Relation(uint32_t from, uint32_t towards, uint32_t r) {
    uint32_t& n = PlayerRecords[from].RelationNibbles;
    n = (n & ~(0xFu << (4 * towards))) | r << (4 * towards);
  }

 private:
  PlayerRecordsImage saved_;
  RandomRoutine savedRandom_ = nullptr;
  AiCommandTable savedCommands_{};
  AiForecastTable savedForecast_{};
};

TEST_F(AiDiplomacyTest, OffersAndAcceptancesFollowTheOddsTable) {
  struct Case {
    uint32_t relation, attacks, x;
    bool step;
  };
  const Case cases[] = {
      {4, 0, 0x00000055, true},    // offer, not attacked: x & 0x7F
      {4, 0, 0x000000D5, true},
      {4, 0, 0x00000056, false},
      {4, 5, 0x60000055, true},    // attacked 5 times, 5 < 6: x & 0x1FF
      {4, 5, 0x600000D5, false},
      {4, 6, 0x60000055, false},   // not below x >> 28
      {4, 32, 0xF0000055, false},  // 32 or more: never
      {6, 0, 0x00000055, true},    // accept an alliance offer: x & 0x17F
      {6, 0, 0x000000D5, true},
      {6, 0, 0x000001D5, false},
      {6, 3, 0x40000055, true},    // x & 0x3FF
      {6, 3, 0x40000155, false},
      {2, 0, 0x00000055, false},   // its own offer waits: no step, no draw
  };
  for (const Case& c : cases) {
    Relation(2, 3, c.relation);
    AttackMatrix[2][3] = c.attacks;
    g_random = {c.x};
    g_drawn = 0;
    g_advanced.clear();
    PlanDiplomacy(2);
    EXPECT_EQ(g_advanced.size(), c.step ? 1u : 0u) << c.relation << " " << c.attacks << " " << c.x;
    if (c.step) {
      EXPECT_EQ(g_advanced[0], (std::pair{2u, 3u}));
    }
    EXPECT_EQ(g_drawn, c.relation == 2 ? 0u : 1u);
    EXPECT_TRUE(g_reverted.empty());
  }
}

TEST_F(AiDiplomacyTest, TheLevelsRestrictionsAndTheForecastHoldChangesBack) {
  PlayerSlotFlags[5] = 1;  // a third side, hostile to both: someone is left to beat
  struct Case {
    uint32_t flags, relation;
    bool forecast, allowed;
  };
  const Case cases[] = {
      {0, 4, false, true},   {0x4, 4, false, false}, {0x4, 0, true, false}, {0x2, 4, false, false},
      {0x2, 0, true, true},  {0x1, 4, false, true},  {0x1, 8, false, false}, {0, 0, false, false},
      {0, 3, true, true},    {0, 9, false, false},
  };
  for (const Case& c : cases) {
    GameCountersRecord.LevelFlags = c.flags;
    Relation(2, 3, c.relation);
    g_forecast = c.forecast;
    EXPECT_EQ(CanChangeRelation(3, 2), c.allowed) << c.flags << " " << c.relation;
  }
}

TEST_F(AiDiplomacyTest, AHostileOfferThatCannotBeTakenIsTurnedDownAtRandom) {
  Relation(2, 3, 3);  // player 3 has offered peace; no win is forecast
  for (const auto& [x, refused] : {std::pair{0x080u, true}, std::pair{0x180u, false}, std::pair{0x000u, false}}) {
    g_random = {x};
    g_drawn = 0;
    g_reverted.clear();
    PlanDiplomacy(2);
    EXPECT_EQ(g_reverted.size(), refused ? 1u : 0u) << x;
    EXPECT_EQ(g_drawn, 1u);
    EXPECT_TRUE(g_advanced.empty());
  }
}

TEST_F(AiDiplomacyTest, FriendsAndTheForecastOfAWin) {
  PlayerSlotFlags[4] = 1;
  Relation(3, 2, 4);  // 3 is at peace towards 2
  Relation(4, 2, 2);  // 4 only offers
  EXPECT_EQ(GetFriendlyPlayers(2), (1u << 2) | (1u << 3));
  g_forecast = true;
  EXPECT_TRUE(ForecastLevelWin(2, (1u << 2) | (1u << 3)));
  // Everyone a friend: nobody left to beat, no win to forecast.
  EXPECT_FALSE(ForecastLevelWin(2, (1u << 2) | (1u << 3) | (1u << 4)));
}

}  // namespace
