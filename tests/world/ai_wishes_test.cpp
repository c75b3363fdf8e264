// The computer player's wish list: adding with its random share, merging,
// sorting, the kept head of the list, costs and the power test.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/locks_random.h"
#include "world/ai/ai_parameters.h"
#include "world/ai/ai_turn.h"
#include "world/ai/ai_wishes.h"
#include "world/path_grid.h"
#include "world/research.h"
#include "world/unit_fixture.h"

namespace {

uint32_t g_draws = 0;
uint32_t g_next = 0;
uint32_t CountedRandom() {
  ++g_draws;
  return g_next;
}

class AiWishTest : public unit_test::UnitWorldTest {
 protected:
  void SetUp() override {
    UnitWorldTest::SetUp();
    saved_ = AiWishList;
    savedRandom_ = RandomVector;
    AiWishList = {words_.data(), 0};
    RandomVector = CountedRandom;
    g_draws = 0;
    g_next = 0;
  }
  void TearDown() override {
    AiWishList = saved_;
    RandomVector = savedRandom_;
    UnitWorldTest::TearDown();
  }
  static int32_t Weight(uint32_t i) { return int32_t(AiWishList.entries[2 * i]) >> 4; }
  static uint32_t Kind(uint32_t i) { return AiWishList.entries[2 * i] & WISH_KIND_MASK; }
  static uint32_t Item(uint32_t i) { return AiWishList.entries[2 * i + 1] & WISH_ITEM_MASK; }
  static uint32_t Calls(uint32_t i) { return AiWishList.entries[2 * i + 1] >> 16; }

 private:
  std::vector<uint32_t> words_ = std::vector<uint32_t>(AI_WISH_CAPACITY * AI_WISH_WORDS);
  AiWishTable saved_{};
  RandomRoutine savedRandom_ = nullptr;
};

TEST_F(AiWishTest, EveryCallDrawsAndSmallUrgenciesAddNothing) {
  struct Case {
    uint32_t urgency, random;
    bool added;
    int32_t weight;
  };
  const Case cases[] = {
      {0, 7, false, 0},
      {1, 7, false, 0},
      {2, 7, true, 11},          // 5 x 2 + 7 mod 2
      {10, 123, true, 53},       // 50 + 3
      {0x80000000u, 5, true, int32_t(uint32_t(5 * 0x80000000u + 5) << 4) >> 4},  // unsigned: wraps
  };
  for (const Case& c : cases) {
    ClearWishList();
    g_draws = 0;
    g_next = c.random;
    AddWish(0x136, c.urgency, WISH_ARMY);
    EXPECT_EQ(g_draws, 1u) << c.urgency;
    ASSERT_EQ(AiWishList.count, c.added ? 1u : 0u) << c.urgency;
    if (!c.added) continue;
    EXPECT_EQ(Weight(0), c.weight) << c.urgency;
    EXPECT_EQ(Kind(0), uint32_t(WISH_ARMY));
    EXPECT_EQ(Item(0), 0x136u);
    EXPECT_EQ(Calls(0), 1u);
  }
}

TEST_F(AiWishTest, AWishOfTheSameKindAndItemGrowsAndAFullListTakesNoMore) {
  AddWish(0x136, 4, WISH_ARMY);          // 20
  AddWish(0x136, 4, WISH_EXPANSION);     // another kind: a wish of its own
  AddWish(0x136, 6, WISH_ARMY);          // + 30
  ASSERT_EQ(AiWishList.count, 2u);
  EXPECT_EQ(Weight(0), 50);
  EXPECT_EQ(Calls(0), 2u);
  EXPECT_EQ(Kind(1), uint32_t(WISH_EXPANSION));
  for (uint32_t i = 0; AiWishList.count < AI_WISH_CAPACITY; ++i) AddWish(0x200 + i, 2, WISH_TECHNOLOGY);
  g_draws = 0;
  AddWish(0x7000, 9, WISH_ARMY);
  EXPECT_EQ(AiWishList.count, AI_WISH_CAPACITY);
  EXPECT_EQ(g_draws, 1u);
  AddWish(0x136, 2, WISH_ARMY);  // still merged into the existing one
  EXPECT_EQ(Weight(0), 60);
}

TEST_F(AiWishTest, SortingIsBySignedWordZeroSoTheHigherKindWinsATie) {
  const uint32_t words[][2] = {{uint32_t(-5 << 4) | 1, 1}, {(7u << 4) | 1, 2}, {(7u << 4) | 2, 3}, {(9u << 4), 4}, {0, 5}};
  for (const auto& w : words) {
    AiWishList.entries[2 * AiWishList.count] = w[0];
    AiWishList.entries[2 * AiWishList.count + 1] = w[1];
    ++AiWishList.count;
  }
  SortWishList();
  std::vector<uint32_t> items;
  for (uint32_t i = 0; i < AiWishList.count; ++i) items.push_back(Item(i));
  EXPECT_EQ(items, (std::vector<uint32_t>{4, 3, 2, 5, 1}));
}

TEST_F(AiWishTest, TheKeptHeadHoldsAtMostThreeWishes) {
  for (uint32_t i = 0; i < 5; ++i) AddWish(0x10 + i, 10 + i, WISH_ARMY);
  SaveWishListHead(2);
  EXPECT_EQ(PlayerRecords[2].KeptWishCount, 3u);
  ClearWishList();
  AddWish(0x99, 50, WISH_ARMY);
  RestoreWishListHead(2);
  ASSERT_EQ(AiWishList.count, 3u);
  EXPECT_EQ(Item(0), 0x10u);
  EXPECT_EQ(Item(2), 0x12u);
  // Fewer than three; a damaged count from a saved game keeps to three.
  ClearWishList();
  AddWish(0x20, 10, WISH_ARMY);
  SaveWishListHead(2);
  RestoreWishListHead(2);
  EXPECT_EQ(AiWishList.count, 1u);
  PlayerRecords[2].KeptWishCount = 0xFFFFFFFF;
  RestoreWishListHead(2);
  EXPECT_EQ(AiWishList.count, KEPT_WISHES);
}

TEST_F(AiWishTest, CostsOfArmiesAndTechnologies) {
  std::vector<uint8_t> entries(AI_TECHNOLOGY_COUNT * TECHNOLOGY_ENTRY_SIZE);
  WriteU32(entries.data() + 9 * TECHNOLOGY_ENTRY_SIZE + TECHNOLOGY_COST, 777);
  ResetAiForLevel(entries.data(), AI_TECHNOLOGY_COUNT);
  AddWish(unit_test::ARMY_RADAR, 5, WISH_ARMY);
  AddWish(0x7777, 5, WISH_EXPANSION);  // not registered
  AddWish(9, 5, WISH_TECHNOLOGY);
  EXPECT_EQ(GetWishCost(0), FindArmyType(unit_test::ARMY_RADAR).value->Word(AT_COST));
  EXPECT_GT(GetWishCost(0), 0u);
  EXPECT_EQ(GetWishCost(1), WISH_NO_COST);
  EXPECT_EQ(GetWishCost(2), 777u);
  ResetAiForLevel(nullptr, 0);
}

TEST_F(AiWishTest, PowerShortComparesDemandWithTheSmallerOfCapacityAndSupply) {
  struct Case {
    uint32_t used, unmet, capacity, base, incomeB;
    int32_t margin;
    bool shortOfPower;
  };
  const Case cases[] = {
      {0x100, 0, 0x400, 0x400, 0, 0, false},    // 16 against 64
      {0x100, 0x300, 0x400, 0x400, 0, 0, false},  // 64 against 64: not more
      {0x100, 0x300, 0x400, 0x400, 0, 1, true},
      {0x100, 0, 0x400, 0x80, 4, 0, true},      // supply 8 + 4 below 16
      {0x100, 0, 0x400, 0x80, 8, 0, false},
      {0x100, 0, 0x400, 0x400, 0, -20, false},  // a negative margin
      {0xFFFFFFF0u, 0, 0x400, 0x400, 0, 0, false},  // signed: a negative demand
  };
  PlayerRecord& r = PlayerRecords[3];
  for (const Case& c : cases) {
    r.PowerUsed = c.used;
    r.PowerUnmet = c.unmet;
    r.PowerCapacity = c.capacity;
    r.PowerBaseSupply = c.base;
    r.IncomeB = c.incomeB;
    EXPECT_EQ(PowerShort(c.margin, 3), c.shortOfPower) << c.used << " " << c.unmet << " " << c.margin;
  }
}


// Carrying the list out: producers, the budget and the producer classes.
std::vector<std::pair<uint32_t, uint32_t>> g_orders;
void RecordOrder(uint32_t player, uint32_t army, uint32_t count) {
  g_orders.push_back({player, army});
  EXPECT_EQ(count, 1u);
}

class AiWishProcessTest : public AiWishTest {
 protected:
  void SetUp() override {
    AiWishTest::SetUp();
    folder_.Write("engine/ki.dat", std::string(AI_PARAMETERS_SIZE, '\0'));
    ASSERT_TRUE(InitAi().Ok());
    AiWishList = {wishWords_.data(), 0};
    savedCommands_ = AiCommands;
    AiCommands.QueueProduction = RecordOrder;
    g_orders.clear();
    WriteModel("block", 20);
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 133\n  kind 2\n  shot 1\n  hit-points 800\n  cost 100\n  tree\n    node gfx\\modelle\\block\n"
                   "module 141\n  kind 11\n  shot 1\n  hit-points 900\n  tree\n    node gfx\\modelle\\block\n"
                   "module 143\n  kind 13\n  shot 1\n  hit-points 900\n  parameter-2 0x02\n  researchable 9\n"
                   "  tree\n    node gfx\\modelle\\block\n")
                  .error,
              0u);
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 0x13B\n  tree\n    place 141\n"
                     "army 0x13D\n  tree\n    place 143\n"
                     "army 0x45\n  flags 0x03\n  tree\n    place 133\n"
                     "army 0x46\n  flags 0x03\n  tree\n    place 133\n"
                     "army 0x47\n  flags 0x11\n  tree\n    place 133\n")
                    .Ok());
    entries_.assign(AI_TECHNOLOGY_COUNT * TECHNOLOGY_ENTRY_SIZE, 0);
    WriteU32(entries_.data() + 9 * TECHNOLOGY_ENTRY_SIZE + TECHNOLOGY_COST, 50);
    ResetAiForLevel(entries_.data(), AI_TECHNOLOGY_COUNT);
    BindTechnologyEntries(entries_.data(), AI_TECHNOLOGY_COUNT);
    for (uint32_t p = 0; p < PLAYER_COUNT; ++p) PlayerRecords[p].PeaceMask = 1u << p | 1u;
  }
  void TearDown() override {
    BindTechnologyEntries(nullptr, 0);
    ResetAiForLevel(nullptr, 0);
    AiCommands = savedCommands_;
    AiWishTest::TearDown();
  }
  // Adds a wish of an exact weight.
  static void Wish(uint32_t item, int32_t weight, uint32_t kind) {
    AiWishList.entries[2 * AiWishList.count] = uint32_t(weight) << 4 | kind;
    AiWishList.entries[2 * AiWishList.count + 1] = 1u << 16 | item;
    ++AiWishList.count;
  }

  std::vector<uint32_t> wishWords_ = std::vector<uint32_t>(AI_WISH_CAPACITY * AI_WISH_WORDS);
  std::vector<uint8_t> entries_;
  AiCommandTable savedCommands_{};
};

TEST_F(AiWishProcessTest, ABusyOrMissingProducerHoldsItsMoneyBack) {
  const uint32_t cost = GetWishCost((Wish(0x45, 1, WISH_ARMY), 0));
  ClearWishList();
  ASSERT_EQ(cost, 100u);
  // No producer at all: nothing carried out.
  Wish(0x45, 10, WISH_ARMY);
  AnalyseAiSituation(1, &view);
  EXPECT_FALSE(ProcessWishList(1));
  EXPECT_TRUE(g_orders.empty());

  UnitRecord* spawner = Make(0x13D, 1, 0, 3, 3);
  UnitRecord* supply = Make(0x13B, 1, 0, 6, 3);
  ASSERT_TRUE(spawner && supply);
  struct Case {
    uint32_t stock, spawnerState;
    std::vector<uint32_t> orders;
  };
  // Wishes by weight: 0x46 (spawner class), 0x45 (the same class), 0x47 (supply).
  const Case cases[] = {
      // One order per class of producer; the supply's army shares the
      // orderable bit 0x01 with the first order, so it waits too.
      {1000, 0, {0x46}},
      {99, 0, {}},        // the first stops the list
      {300, 1, {0x47}},   // the spawner busy: its wishes still spend
      {299, 1, {}},
  };
  for (const Case& c : cases) {
    ClearWishList();
    Wish(0x45, 20, WISH_ARMY);
    Wish(0x47, 10, WISH_ARMY);
    Wish(0x46, 30, WISH_ARMY);
    PlayerRecords[1].StockA = c.stock;
    Root(spawner)->KindState[22] = c.spawnerState;
    g_orders.clear();
    AnalyseAiSituation(1, &view);
    EXPECT_EQ(ProcessWishList(1), !c.orders.empty()) << c.stock;
    std::vector<uint32_t> orders;
    for (const auto& o : g_orders) orders.push_back(o.second);
    EXPECT_EQ(orders, c.orders) << c.stock << " " << c.spawnerState;
  }
  ClearWishList();
  EXPECT_TRUE(ProcessWishList(1));  // an empty list succeeds
}

TEST_F(AiWishProcessTest, AResearchWishStartsAtTheFirstListingProducer) {
  UnitRecord* first = Make(0x13D, 1, 0, 3, 3);
  UnitRecord* second = Make(0x13D, 1, 0, 6, 3);
  ASSERT_TRUE(first && second);
  PlayerRecords[1].StockA = 1000;
  Wish(9, 10, WISH_TECHNOLOGY);
  AnalyseAiSituation(1, &view);
  const uint32_t structures = AiWorkLists[AI_LIST_OWN_STRUCTURES].count;
  const uint32_t chosen = AiWorkLists[AI_LIST_OWN_STRUCTURES].entries[0];
  EXPECT_TRUE(ProcessWishList(1));
  EXPECT_EQ(ModuleAt(chosen)->Flags & MODULE_RESEARCH_UNPAID, uint32_t(MODULE_RESEARCH_UNPAID));
  EXPECT_EQ(ModuleAt(chosen)->ResearchTechnology, 9u);
  EXPECT_EQ(AiWorkLists[AI_LIST_OWN_STRUCTURES].count, structures - 1);
  // Now under way at a researching module: not again.
  ModuleAt(chosen)->Flags |= MODULE_RESEARCHING;
  AnalyseAiSituation(1, &view);
  EXPECT_FALSE(CanFulfilWish(0, 1));
  // Owned: never.
  ModuleAt(chosen)->Flags &= ~uint32_t(MODULE_RESEARCHING | MODULE_RESEARCH_UNPAID);
  PlayerRecords[1].TechnologyBits[0] |= 1u << 9;
  EXPECT_FALSE(CanFulfilWish(0, 1));
}


// The power plant and storage generators: their needs, formulas and draws.
TEST_F(AiWishProcessTest, PowerAndStorageWishesFollowTheirFormulas) {
  const auto set = [](uint32_t offset, int32_t value) {
    WriteU32(const_cast<uint8_t*>(AiParameters) + offset, uint32_t(value));
  };
  set(AIP_POWER_WISH_NUMERATOR, 30);
  set(AIP_POWER_WISH_DENOMINATOR, 4);
  set(AIP_STORAGE_A_WISH, 7);
  set(AIP_STORAGE_A_CAPACITY, 5000);
  set(AIP_STORAGE_A_FREE, 100);
  ASSERT_TRUE(Load(TypeFileKind::Army, "army 0x14A\n  tree\n    place 133\n").Ok());
  PlayerRecord& r = PlayerRecords[1];
  struct Case {
    bool producer;
    uint32_t base, capacity, used, incomeB, capacityA, stockA;
    uint32_t draws;
    std::vector<std::pair<uint32_t, int32_t>> wishes;  // item, weight with a draw of 0
  };
  const Case cases[] = {
      // No producer of resource A: no generator here runs, nothing is drawn.
      {false, 0x400, 0x100, 0x80, 0, 1000, 950, 0, {}},
      // e = 64 + 0 - 16 = 48, d = 8: 48 x 8 / 16 x 30 / 4 = 180; free space 50 below 100.
      // Two more draws: the first factory's wish of urgency 0 and the special factory choice.
      {true, 0x400, 0x100, 0x80, 0, 1000, 950, 4, {{0x136, 900}, {0x14B, 35}}},
      // Demand below 16 counts as 1; a full store wishes four times the weight.
      {true, 0x400, 0x100, 0, 0, 1000, 1000, 4, {{0x136, 5 * 22}, {0x14B, 5 * 28}}},
      // No capacity: the power term is 0 (a draw, no wish), the factories are short of
      // power (no draws); the store's capacity at the limit: nothing.
      {true, 0x400, 0, 0x80, 0, 5000, 4950, 1, {}},
      // Enough capacity: no power wish.
      {true, 0x400, 0x400, 0x80, 0, 0, 0, 2, {}},
  };
  for (const Case& c : cases) {
    UnitRecord* producer = c.producer ? Make(0x14A, 1, 0, 3, 3) : nullptr;
    r.PowerBaseSupply = c.base;
    r.PowerCapacity = c.capacity;
    r.PowerUsed = c.used;
    r.PowerUnmet = 0;
    r.IncomeB = c.incomeB;
    r.CapacityA = c.capacityA;
    r.StockA = c.stockA;
    AnalyseAiSituation(1, &view);
    ClearWishList();
    g_draws = 0;
    GenerateAiWishes(1);
    EXPECT_EQ(g_draws, c.draws) << c.capacity;
    std::vector<std::pair<uint32_t, int32_t>> wishes;
    for (uint32_t i = 0; i < AiWishList.count; ++i) wishes.push_back({Item(i), Weight(i)});
    EXPECT_EQ(wishes, c.wishes) << c.capacity;
    if (producer != nullptr) {
      Root(producer)->Flags |= MODULE_OUT_OF_ACTION;
      DestroyUnit(&view, producer);
    }
  }
}


// The factory generator: the first factory before technology 1, then the
// vehicle factory the grid's terrain suits, with its one draw before the wish.
TEST_F(AiWishProcessTest, TheVehicleFactorySuitsTheTerrain) {
  const auto set = [](uint32_t offset, int32_t value) {
    WriteU32(const_cast<uint8_t*>(AiParameters) + offset, uint32_t(value));
  };
  set(AIP_FIRST_FACTORY_WISH, 40);
  set(AIP_VEHICLE_FACTORY_WISH, 60);
  set(AIP_FIRST_FACTORY_POWER_MARGIN, -1000);  // never short of power here
  set(AIP_VEHICLE_FACTORY_POWER_MARGIN, -1000);
  ASSERT_TRUE(Load(TypeFileKind::Army,
                   "army 0x14A\n  tree\n    place 133\n"
                   "army 0x12D\n  flags 0x03\n  tree\n    place 133\n"
                   "army 0x12E\n  flags 0x03\n  tree\n    place 133\n"
                   "army 0x12F\n  flags 0x03\n  tree\n    place 133\n"
                   "army 0x130\n  flags 0x03\n  tree\n    place 133\n"
                   "army 0x131\n  flags 0x03\n  tree\n    place 133\n")
                  .Ok());
  ASSERT_TRUE(AllocPathGrids(Field()).Ok());
  const uint32_t cells = PathGridWidth * PathGridHeight;
  ASSERT_NE(Make(0x14A, 1, 0, 3, 3), nullptr);
  const auto wishes = [&] {
    AnalyseAiSituation(1, &view);
    ClearWishList();
    g_draws = 0;
    GenerateAiWishes(1);
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (uint32_t i = 0; i < AiWishList.count; ++i) out.push_back({Item(i), Weight(i)});
    return out;
  };
  using Wishes = std::vector<std::pair<uint32_t, int32_t>>;
  EXPECT_EQ(wishes(), (Wishes{{0x12D, 200}}));  // without technology 1
  EXPECT_EQ(g_draws, 2u);  // the wish, then the special factory choice
  Research(1, 1);
  // Land only (water and amphibious classes blocked everywhere): the land factory.
  for (uint32_t i = 0; i < cells; ++i) PathGrid[i].Flags = 0x0F000000;
  EXPECT_EQ(wishes(), (Wishes{{0x12E, 300}}));
  EXPECT_EQ(g_draws, 3u);  // the choice, the wish, the special factory choice
  // Water only: the boat yard; with one factory present the urgency halves.
  for (uint32_t i = 0; i < cells; ++i) PathGrid[i].Flags = 0x7E000000;
  ASSERT_NE(Make(0x12E, 1, 0, 6, 3), nullptr);
  EXPECT_EQ(wishes(), (Wishes{{0x131, 150}}));
  // The random bits decide between equal shares: every class open, the draw's
  // low bits go to the first candidate considered, rotated bits to the later ones.
  for (uint32_t i = 0; i < cells; ++i) PathGrid[i].Flags = 0;
  g_next = 0x3FFF;  // 0x12F: 0x3FFF, 0x130: 0x1FF, 0x131: 0xF
  const Wishes open = wishes();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].first, 0x12Fu);
  FreePathGrids();
}


// The research wish: each option scored by its category's rule, the best
// positive one wished for.
TEST_F(AiWishProcessTest, TheResearchWishTakesTheBestScoredOption) {
  WriteU32(const_cast<uint8_t*>(AiParameters) + AIP_RESEARCH_WISH, 80);
  WriteU32(const_cast<uint8_t*>(AiParameters) + AIP_RESEARCH_STOCK_A, 500);
  ASSERT_EQ(Load(TypeFileKind::Module,
                 "module 145\n  kind 10\n  shot 1\n  hit-points 900\n  researchable 0xB7 0xD5\n"
                 "  tree\n    node gfx\\modelle\\block\n"
                 "module 146\n  kind 11\n  shot 1\n  hit-points 900\n  researchable 0x21\n"
                 "  tree\n    node gfx\\modelle\\block\n"
                 "module 147\n  kind 5\n  shot 1\n  hit-points 90\n  research-bit 9\n"
                 "  tree\n    node gfx\\modelle\\block\n")
                .error,
            0u);
  ASSERT_TRUE(Load(TypeFileKind::Army,
                   "army 0x14A\n  tree\n    place 145\n"
                   "army 0x13F\n  tree\n    place 146\n")
                  .Ok());
  const auto value = [&](uint32_t t, int32_t v) {
    WriteU32(entries_.data() + t * TECHNOLOGY_ENTRY_SIZE + 0x38, uint32_t(v));  // the research value
  };
  value(0xB7, 50);    // category 4: its value
  value(0x21, 70);    // category 2 (at an army supply): its value
  value(0xD5, 1000);  // category 1: 0 while the stock is below p[0x060]
  value(9, 5000);     // category 3 at the spawner: a mount's research scores 0
  ResetAiForLevel(entries_.data(), AI_TECHNOLOGY_COUNT);
  ASSERT_NE(Make(0x14A, 1, 0, 3, 3), nullptr);
  ASSERT_NE(Make(0x13F, 1, 0, 5, 3), nullptr);
  ASSERT_NE(Make(0x13D, 1, 0, 7, 3), nullptr);
  PlayerRecords[1].StockA = 100;
  const auto wished = [&] {
    AnalyseAiSituation(1, &view);
    ClearWishList();
    GenerateAiWishes(1);
    for (uint32_t i = 0; i < AiWishList.count; ++i)
      if (Kind(i) == WISH_TECHNOLOGY) return std::pair{Item(i), Weight(i)};
    return std::pair{0u, 0};
  };
  EXPECT_EQ(wished(), (std::pair{0x21u, 400}));
  PlayerRecords[1].BuildingAttackCooldown = 5;  // under attack: half the urgency
  EXPECT_EQ(wished(), (std::pair{0x21u, 200}));
  PlayerRecords[1].BuildingAttackCooldown = 0;
  value(0x21, 0);
  EXPECT_EQ(wished(), (std::pair{0xB7u, 400}));
  value(0xB7, -5);  // nothing positive: no research wish
  EXPECT_EQ(wished(), (std::pair{0u, 0}));
}

}  // namespace
