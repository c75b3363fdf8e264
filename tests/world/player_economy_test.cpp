/*
 * Checks one economy step for eight player slots: harvest from flooded resource fields, power
 * grants, low-power messages, statistics and scores, plus upkeep, attack notices, gauges and
 * visibility classes. Apart from the visibility test, each test sets up the fixture's world and
 * the global player records, calls one entry point, usually TickPlayerEconomy, and reads back
 * records, cells, modules or the calls the fake world collected. The suites are aliases of one
 * fixture, so they share its state and defaults. Loops over cases reuse that state too, so they
 * must reset whatever one row would leave behind for the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "economy_fixture.h"

namespace economy_test {
namespace {

using HarvestTest = EconomyTest;

// The division comes first, so each claim gets a whole number of cells and the remainder is lost:
// 10 cells, 3 claims, factor 255 and rate 0x100 give a share of 3, then 2 * 3 * 255 * 256 =
// 391680, and the shift leaves 11. At rate 0x100 this amounts to share * factor / 64, rounded
// down. The caller must pass at least one claim.
uint32_t Yield(uint32_t cells, uint32_t claims, uint32_t factor, uint32_t rate) {
  return (2 * (cells / claims) * factor * rate) >> 15;
}

TEST_F(HarvestTest, AFieldPaysItsClaimsByShareFactorRateAndSpeed) {
  struct Case {
    uint32_t claims, factor, speed;
  } cases[] = {{1, 40, 1}, {2, 40, 1}, {1, 200, 5}, {3, 255, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.claims << " claims, factor " << k.factor << ", speed " << k.speed);
    ASSERT_TRUE(ResetPlayerRecords().Ok());
    // Modules and records outlive a loop pass, and stock and total income add up from step to
    // step, so both are emptied before the next case.
    world.modules.clear();
    MakeField(14, 5);
    Paint(2, 2, {"aaaaaaaaaa"});  // a field of 10 cells
    GameSpeed = int32_t(k.speed);
    std::vector<ModuleRef> extractors;
    for (uint32_t i = 0; i < k.claims; ++i) {
      extractors.push_back(AddModule(0));
      // Claims sit three columns apart, at 2, 5 and 8 at most, so all fall inside the painted run
      // of columns 2 to 11 and share one field.
      Claim(2 + 3 * i, 2, ClaimWord(CELL_RESOURCE_A, 2, k.factor), extractors.back());
    }
    TickPlayerEconomy();
    const uint32_t each = Yield(10, k.claims, k.factor, 0x100);
    // IncomeA is the rate for one step without the speed, while the stock, the running total and
    // the module's yield are multiplied by it. With 3 claims, factor 255 and speed 3, each claim
    // is worth 11, so income is 33 and the stock grows by 99.
    EXPECT_EQ(PlayerRecords[2].IncomeA, each * k.claims);
    EXPECT_EQ(PlayerRecords[2].StockA, each * k.claims * k.speed);
    EXPECT_EQ(PlayerRecords[2].TotalIncomeA, each * k.claims * k.speed);
    EXPECT_EQ(PlayerRecords[2].StockB, 0u);
    for (ModuleRef m : extractors) EXPECT_EQ(world.modules[m].yield, each * k.speed);
    for (uint32_t i = 0; i < k.claims; ++i) {
      EXPECT_EQ(Cell(2 + 3 * i, 2).ClaimWord, 0u);  // taken and cleared
      EXPECT_EQ(Cell(2 + 3 * i, 2).ClaimantModule, 0u);
    }
  }
}

// The six neighbours of (c, r) are (c±1, r), (c, r-1), (c+1, r-1), (c-1, r+1)
// and (c, r+1): shapes that are one field or two, the second's claim a witness.
TEST_F(HarvestTest, FloodShapesFollowTheTriangularLattice) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> rows;
    // The claim marks which field is measured, since a field without a claim pays nobody. In the
    // up-left case the other cell is a separate field and leaves no trace in the income.
    uint32_t claimC, claimR;  // the claim, on the field whose size is measured
    uint32_t cells;
  } cases[] = {
      {"row", {"aaaa"}, 4, 2, 4},
      {"up-right neighbour joins", {".a", "a."}, 4, 3, 2},
      {"up-left neighbour does not", {"a.", ".a"}, 4, 2, 1},
      {"down-left neighbour joins", {".a", "a."}, 5, 2, 2},
      {"a U needs the rows above and below", {"a...a", "a...a", "aaaaa"}, 4, 2, 9},
      {"a spiral back into the row above", {"aaaaa", "a...a", "a.a.a", "a.aaa"}, 4, 2, 14},
      {"the border stops the flood", {"aaaaaaaaaaaa"}, 4, 2, 10},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(ResetPlayerRecords().Ok());
    MakeField(12, 8);
    // The border row test paints over columns 0 and 11, which stay border cells.
    Paint(std::string(k.name).starts_with("the border") ? 0 : 4, 2, k.rows);
    Claim(k.claimC, k.claimR, ClaimWord(CELL_RESOURCE_A, 3, 64));
    TickPlayerEconomy();
    // Factor 64 at rate 0x100 makes 2 * 64 * 256 = 32768, which the shift by 15 cancels, so the
    // expected income is exactly the number of cells flooded: 9 for the U, 14 for the spiral. One
    // missed cell shows up as a difference of one.
    EXPECT_EQ(PlayerRecords[3].IncomeA, Yield(k.cells, 1, 64, 0x100));
  }
}

// The recursive fill, written plainly: the order it takes claims in decides
// which are paid once a field holds more than the cap.
struct ReferenceFlood {
  std::vector<FieldCell> cells;
  int32_t width, height;
  uint32_t resource;
  uint32_t count = 0;
  std::vector<uint32_t> claims;

  FieldCell& At(int32_t c, int32_t r) { return cells[size_t(r) * size_t(width) + size_t(c)]; }
  bool Starts(int32_t c, int32_t r) {
    if (c < 0 || r < 0 || c >= width || r >= height) return false;
    // The mask has to cover CELL_COUNTED, which Visit sets: refusing cells that were already
    // counted is what ends the recursion and keeps a field from being entered twice by the scan in
    // Incomes.
    return (At(c, r).Flags & resource) != 0 && (At(c, r).Flags & 0x88016000) == 0;
  }
  void Visit(FieldCell& cell) {
    cell.Flags |= CELL_COUNTED;
    ++count;
    // A claim for another resource stays in its cell and takes no share, though the cell itself
    // still counts towards the field's size.
    if ((cell.ClaimWord & resource) == 0) return;
    // Claims beyond 2048 are not stored but are still cleared below, so they neither get paid nor
    // enlarge the divisor.
    if (claims.size() < 2048) claims.push_back(cell.ClaimWord);
    cell.ClaimWord = 0;
  }
  // Fills the whole run of cells through (c, r), then recurses into the rows above and below.
  // Claims are therefore stored from c leftwards, then from c + 1 rightwards, then depth first
  // through the row above before the row below. Changing any of these steps changes which claims
  // make the first 2048.
  void Fill(int32_t c, int32_t r) {
    int32_t left = c;
    while (Starts(left, r)) Visit(At(left--, r));
    // left now stands one before the run and right will end one past it; the two loops below rely
    // on these exclusive ends.
    int32_t right = c + 1;
    while (Starts(right, r)) Visit(At(right++, r));
    // The neighbours above a cell are at x and x + 1, those below at x - 1 and x, so the ranges
    // are shifted against each other. For a run of columns 4 to 6, left is 3 and right is 7: the
    // row above is tried at 4 to 7, the row below at 3 to 6. Starts is asked again at each x
    // because an earlier Fill may have taken that cell.
    for (int32_t x = left + 1; x <= right; ++x)
      if (Starts(x, r - 1)) Fill(x, r - 1);
    for (int32_t x = left; x < right; ++x)
      if (Starts(x, r + 1)) Fill(x, r + 1);
  }
  // Income per player of one pass over the whole field.
  std::vector<uint32_t> Incomes() {
    std::vector<uint32_t> income(8, 0);
    for (int32_t r = 0; r < height; ++r) {
      for (int32_t c = 0; c < width; ++c) {
        if (!Starts(c, r)) continue;
        count = 0;
        claims.clear();
        Fill(c, r);
        // The claim word carries the player in bits 13 to 15 and the factor in the top byte. A
        // field without claims skips this loop, so Yield is not called with a zero divisor.
        for (uint32_t w : claims) income[(w >> 13) & 7] += Yield(count, uint32_t(claims.size()), w >> 24, 0x100);
      }
    }
    return income;
  }
};

// Compares the step with ReferenceFlood on the same random fields. About 72 percent of 88 * 88
// cells hold the resource and 60 percent of those a claim, roughly 3300 claims, so a field that
// joins most of them passes the cap of 2048 and the order of collection decides the incomes.
TEST_F(HarvestTest, LargeRandomFieldsPayAsTheRecursiveFillOrdersTheirClaims) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_TRUE(ResetPlayerRecords().Ok());
    MakeField(90, 90);
    std::mt19937 random(seed);
    for (uint32_t r = 1; r < 89; ++r) {
      for (uint32_t c = 1; c < 89; ++c) {
        if (random() % 100 >= 72) continue;
        Cell(c, r).Flags |= CELL_RESOURCE_A;
        // The order in which the two random arguments are evaluated is up to the compiler, so the
        // same seed may build different claims elsewhere. That does no harm, as the expected
        // incomes are computed from the very field that was built.
        if (random() % 100 < 60) Claim(c, r, ClaimWord(CELL_RESOURCE_A, 1 + random() % 7, 1 + random() % 255));
      }
    }
    ReferenceFlood reference{{}, 90, 90, CELL_RESOURCE_A, 0, {}};
    const FieldCell* cells = &Cell(0, 0);
    // The copy must be made before the step runs, because the step clears the claims it collects.
    // It also keeps the reference's own marks and clearing out of the real field.
    reference.cells.assign(cells, cells + 90 * 90);
    const std::vector<uint32_t> expected = reference.Incomes();
    for (PlayerRecord& p : PlayerRecords) p.CapacityA = 0xFFFFFFFF;
    TickPlayerEconomy();
    for (uint32_t p = 1; p < 8; ++p) EXPECT_EQ(PlayerRecords[p].IncomeA, expected[p]) << "player " << p;
  }
}

TEST_F(HarvestTest, ClaimsAreCollectedOnlyWhereTheirResourceFloodReaches) {
  MakeField(12, 6);
  Paint(2, 2, {"aaaabbbb"});
  Claim(2, 2, ClaimWord(CELL_RESOURCE_A, 1, 100));
  // This claim lies in the B field but names A, so the B flood passes over it without clearing it
  // and without halving the share of the B claim at (7, 2).
  Claim(6, 2, ClaimWord(CELL_RESOURCE_A, 1, 100));  // resource A claim on a B field
  Claim(3, 4, ClaimWord(CELL_RESOURCE_A, 1, 100));  // outside any field
  Claim(7, 2, ClaimWord(CELL_RESOURCE_B, 4, 100));
  TickPlayerEconomy();
  EXPECT_EQ(PlayerRecords[1].IncomeA, Yield(4, 1, 100, 0x100));
  EXPECT_EQ(PlayerRecords[4].IncomeB, Yield(4, 1, 100, 0x100));
  EXPECT_EQ(Cell(2, 2).ClaimWord, 0u);
  EXPECT_NE(Cell(6, 2).ClaimWord, 0u);
  EXPECT_NE(Cell(3, 4).ClaimWord, 0u);
  EXPECT_EQ(Cell(7, 2).ClaimWord, 0u);
}

TEST_F(HarvestTest, ClaimsPastTheCapAndOfNoPlayerAreClearedUnpaid) {
  MakeField(62, 62);
  for (uint32_t r = 1; r < 61; ++r)
    for (uint32_t c = 1; c < 61; ++c) Cell(c, r).Flags |= CELL_RESOURCE_B;  // 3600 cells
  uint32_t placed = 0;
  // Both loops stop on the same counter, which fills 35 rows of 60 cells: 2100 claims, 52 more
  // than the cap.
  for (uint32_t r = 1; r < 61 && placed < 2100; ++r)
    for (uint32_t c = 1; c < 61 && placed < 2100; ++c, ++placed) Claim(c, r, ClaimWord(CELL_RESOURCE_B, 5, 1));
  Claim(60, 60, ClaimWord(CELL_RESOURCE_B, 9, 255), AddModule(0));  // player 9: dropped
  TickPlayerEconomy();
  // The divisor is the 2048 claims kept, not the 2100 placed.
  EXPECT_EQ(PlayerRecords[5].IncomeB, 2048 * Yield(3600, 2048, 1, 0x100));
  for (const PlayerRecord& p : PlayerRecords) EXPECT_LE(p.StockB, 4000u);
  EXPECT_FALSE(world.modules[1].yieldWritten);
  // Claims that were past the cap or of no valid player must be gone as well; left in place they
  // would come up again at the next step.
  for (uint32_t r = 1; r < 61; ++r)
    for (uint32_t c = 1; c < 61; ++c) ASSERT_EQ(Cell(c, r).ClaimWord, 0u) << c << "," << r;
}

TEST_F(HarvestTest, AClaimantOutsideThePoolGetsNoYieldButItsPlayerIsPaid) {
  MakeField(8, 4);
  Paint(1, 1, {"aaaaaa"});
  Claim(2, 1, ClaimWord(CELL_RESOURCE_A, 6, 80), 4000);  // no such module
  TickPlayerEconomy();
  EXPECT_EQ(PlayerRecords[6].IncomeA, Yield(6, 1, 80, 0x100));
}

TEST_F(HarvestTest, StocksStopAtTheirCapacity) {
  MakeField(8, 4);
  Paint(1, 1, {"aaaaaa"});
  Claim(2, 1, ClaimWord(CELL_RESOURCE_A, 1, 255));
  // The claim yields 6 * 255 / 64 = 23, which would take the stock to 4013. The stock stops at
  // 4000, while the total below still records the full 23.
  PlayerRecords[1].StockA = 3990;
  PlayerRecords[1].StockB = 0xFFFFFFF0;  // above the capacity as an unsigned number
  TickPlayerEconomy();
  EXPECT_EQ(PlayerRecords[1].StockA, 4000u);
  EXPECT_EQ(PlayerRecords[1].StockB, 4000u);
  EXPECT_EQ(PlayerRecords[1].TotalIncomeA, Yield(6, 1, 255, 0x100));
}

using PowerTest = EconomyTest;

TEST_F(PowerTest, DemandsAreGrantedByPriorityWhileSupplyLasts) {
  // Stock B 0, base supply 0x280: at most 0x280 is granted.
  const ModuleRef big = AddModule(0x200, 9);
  const ModuleRef first = AddModule(0x100, 5);
  const ModuleRef second = AddModule(0x100, 4);
  const ModuleRef small = AddModule(0x80, 1);
  // The units are added in an order unlike that of their priorities, so granting in list order
  // would give another result.
  AddUnit(2, small);
  AddUnit(2, second);
  AddUnit(2, big);
  AddUnit(2, first);
  TickPlayerEconomy();
  EXPECT_FALSE(Unpowered(big));
  // The highest priority takes 0x200 of the 0x280. Each demand is granted whole or not at all, and
  // a refusal does not end the pass: both 0x100 demands go to PowerUnmet, then 0x80 uses the rest
  // exactly.
  EXPECT_TRUE(Unpowered(first));   // 0x80 left: refused
  EXPECT_TRUE(Unpowered(second));
  EXPECT_FALSE(Unpowered(small));  // a smaller later demand still fits
  EXPECT_EQ(PlayerRecords[2].PowerUsed, 0x280u);
  EXPECT_EQ(PlayerRecords[2].PowerUnmet, 0x200u);
  EXPECT_EQ(PlayerRecords[2].StockB, 0u);
}

TEST_F(PowerTest, TheExchangeSortServesEqualPrioritiesInItsOwnOrder) {
  // Priorities 1, 3, 2, 3 in list order come out as 3a, 3b, 2, 1.
  const ModuleRef p1 = AddModule(1, 1), p3a = AddModule(1, 3), p2 = AddModule(1, 2), p3b = AddModule(1, 3);
  for (ModuleRef m : {p1, p3a, p2, p3b}) AddUnit(3, m);
  TickPlayerEconomy();
  const std::vector<std::pair<ModuleRef, bool>> order = {{p3a, false}, {p3b, false}, {p2, false}, {p1, false}};
  // Four demands of 1 fit easily into the supply, so no module is refused and the order can only
  // be seen in the sequence of recorded calls.
  EXPECT_EQ(world.powerCalls, order);
}

TEST_F(PowerTest, ChildrenCountOnlyUnderAChildrenPoweredRootAndRecyclingDrawsNothing) {
  const ModuleRef child = AddModule(0x40, 0);
  const ModuleRef lone = AddModule(0x40, 0);
  const ModuleRef root = AddModule(0x40, 0, 0, MODULE_TYPE_CHILDREN_POWERED);
  world.modules[root].info.Children[2] = child;
  const ModuleRef plain = AddModule(0x40, 0);
  world.modules[plain].info.Children[0] = lone;
  const ModuleRef recycled = AddModule(0x40, 0, MODULE_RECYCLING);
  AddUnit(4, root);
  AddUnit(4, plain);
  AddUnit(4, recycled);
  TickPlayerEconomy();
  // Root, its child and the plain module draw 0x40 each. The plain module's child and the recycled
  // module add nothing and, as checked below, get no power call either.
  EXPECT_EQ(PlayerRecords[4].PowerUsed, 0xC0u);
  EXPECT_TRUE(world.modules[lone].info.Flags == 0);
  EXPECT_EQ(std::count_if(world.powerCalls.begin(), world.powerCalls.end(),
                          [&](auto& c) { return c.first == recycled || c.first == lone; }),
            0);
}

TEST_F(PowerTest, PlayerZerosModulesKeepTheirStateAndTheListHolds256) {
  const ModuleRef neutral = AddModule(0x10, 0, MODULE_UNPOWERED);
  // The neutral unit goes in first so that its module takes a place in the list before the 300
  // others fill it.
  AddUnit(0, neutral);
  for (int i = 0; i < 300; ++i) AddUnit(1, AddModule(1));
  TickPlayerEconomy();
  EXPECT_TRUE(Unpowered(neutral));
  EXPECT_EQ(std::count_if(world.powerCalls.begin(), world.powerCalls.end(),
                          [&](auto& c) { return c.first == neutral; }),
            0);
  // A total of 255 is far below the supply of 0x280, so the length of the list is what limits it,
  // not the power.
  EXPECT_EQ(PlayerRecords[1].PowerUsed, 255u);  // 256 demands, one of them player 0's
}

TEST_F(PowerTest, WaitingPlacementsDrawFirst) {
  world.armies = {{0x136, 0, 0}, {0x14A, 7, 0}};
  PlayerRecord& player = PlayerRecords[1];
  player.PlacementCount = 3;
  player.PlacementList[0] = 1;
  player.PlacementList[1] = 2;
  player.PlacementList[2] = 1;
  // The three placements together take 0x70 before any module is served, leaving 0x210. This
  // module asks for 0x211 and is refused whole, which leaves exactly enough for the next one.
  const ModuleRef m = AddModule(0x280 - 0x70 + 1);  // one more than is left
  const ModuleRef fits = AddModule(0x280 - 0x70);
  AddUnit(1, m);
  AddUnit(1, fits);
  TickPlayerEconomy();
  EXPECT_TRUE(Unpowered(m));
  EXPECT_FALSE(Unpowered(fits));
  EXPECT_EQ(player.PowerUsed, 0x280u);
}

// Only power above the base supply is billed, at a sixteenth of the excess for each unit of speed.
// A demand of 0x380 is 0x100 over, so it costs 16 at speed 1 and 80 at speed 5. A demand of 0x3C0
// costs 20 * 5 = 100, and a stock of 20 must end at 0 instead of wrapping round as an unsigned
// number.
TEST_F(PowerTest, ResourceBPaysForPowerAboveTheSupplyAndNeverGoesBelowZero) {
  struct Case {
    uint32_t stock, demand, speed, left;
  } cases[] = {
      {1000, 0x380, 1, 1000 - (0x100 >> 4)},
      {1000, 0x380, 5, 1000 - 5 * (0x100 >> 4)},
      {20, 0x3C0, 5, 0},     // at speed 5 the bill (100) is larger than the stock
      {1000, 0x200, 5, 1000},  // within the base supply: free
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.demand);
    ASSERT_TRUE(ResetPlayerRecords().Ok());
    world.units.clear();
    world.modules.clear();
    PlayerRecords[7].StockB = k.stock;
    // Set after the records are reset, and high enough that the capacity does not refuse any of
    // these demands.
    PlayerRecords[7].PowerCapacity = 0x1000;
    GameSpeed = int32_t(k.speed);
    AddUnit(7, AddModule(k.demand));
    TickPlayerEconomy();
    // The literal relies on the first module added after the clear having reference 1.
    EXPECT_FALSE(Unpowered(1));
    EXPECT_EQ(PlayerRecords[7].StockB, k.left);
  }
}

TEST_F(PowerTest, TheCapacityLimitsWhatTheStockCouldPayFor) {
  PlayerRecords[5].StockB = 4000;  // could pay for far more than the capacity
  PlayerRecords[5].PowerCapacity = 0x300;
  const ModuleRef a = AddModule(0x200), b = AddModule(0x200);
  AddUnit(5, a);
  AddUnit(5, b);
  TickPlayerEconomy();
  // The first module leaves 0x100 of the 0x300 capacity, so the second is refused although the
  // stock is ample.
  EXPECT_FALSE(Unpowered(a));
  EXPECT_TRUE(Unpowered(b));
}

using PowerMessageTest = EconomyTest;

struct Counts {
  int f400 = 0, f401 = 0, f402 = 0;
};
Counts CountFilms(const std::vector<FakeMessage>& messages) {
  Counts c;
  for (const FakeMessage& m : messages) {
    // A function that returns a value cannot use the ASSERT macros, so a wrong priority is
    // reported here and counting goes on.
    EXPECT_EQ(m.priority, 3u);
    c.f400 += m.film == 400;
    c.f401 += m.film == 401;
    c.f402 += m.film == 402;
  }
  return c;
}

// Runs 450 steps, three spans of 150, so a message that is due throughout appears three times. The
// two films wait independently, and 400 appears only when demand exceeds the capacity.
TEST_F(PowerMessageTest, EachLowPowerMessageComesAtMostOncePer150Steps) {
  struct Case {
    const char* name;
    uint32_t capacity;  // 0x280: over the capacity; 0x1000: only the supply is short
    bool intermittent;  // the shortage comes and goes every other step
    int f400, f401;
  } cases[] = {
      {"over the capacity", 0x280, false, 3, 3},
      {"short of supply", 0x1000, false, 0, 3},
      {"a shortage that comes and goes", 0x280, true, 3, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(ResetPlayerRecords().Ok());
    world.messages.clear();
    world.units.clear();
    world.modules.clear();
    PlayerRecords[1].PowerCapacity = k.capacity;
    const ModuleRef m = AddModule(0x400);
    AddUnit(1, m);
    for (int step = 0; step < 450; ++step) {
      // Odd steps have ample power. The wait must run on through them: if a good step ended it,
      // the 225 short steps could each bring a message instead of three in all.
      world.modules[m].info.PowerDemand = k.intermittent && step % 2 == 1 ? 0x10 : 0x400;
      TickPlayerEconomy();
    }
    const Counts c = CountFilms(world.messages);
    EXPECT_EQ(c.f400, k.f400);
    EXPECT_EQ(c.f401, k.f401);
  }
}

TEST_F(PowerMessageTest, TheTutorialShowsItsMessageOnceAndOthersSeeNothing) {
  world.levelName = u"t00_tutorial";
  AddUnit(1, AddModule(0x400));
  AddUnit(2, AddModule(0x400));  // not the local player
  // 600 steps would allow four messages at one per 150, so a single film 402 shows that it is not
  // repeated when the wait runs out.
  for (int step = 0; step < 600; ++step) TickPlayerEconomy();
  const Counts c = CountFilms(world.messages);
  EXPECT_EQ(c.f402, 1);
  EXPECT_EQ(c.f400 + c.f401, 0);
}

using StatisticsTest = EconomyTest;

TEST_F(StatisticsTest, ARowEvery128StepsBelowRow4096) {
  PlayerRecords[3].TotalIncomeA = 0;
  PlayerRecords[3].UnitsProduced = 2;
  world.armies = {{0x32, 0, 700}};
  AddUnit(3, AddModule(0), 0x32);
  AddUnit(3, AddModule(0), 0x99);  // unregistered: adds nothing
  struct Case {
    uint32_t tick;
    bool recorded;
  } cases[] = {{128 * 5, true}, {128 * 5 + 8, false}, {128 * 4095, true}, {128 * 4096, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tick);
    // The table keeps rows from earlier cases, so it is cleared to make sure a value found was
    // written by this step.
    std::memset(PlayerStatistics, 0, PLAYER_STATISTICS_SIZE);
    GameTickCounter = k.tick;
    TickPlayerEconomy();
    // Tick 128 * 4096 belongs to a row past the last one. The limit keeps the test's own read
    // inside the table and checks that the last row was not written in its place.
    const uint32_t row = std::min<uint32_t>(k.tick >> 7, STATISTICS_ROWS - 1);
    // The rows are indexed from player 1, so player 3 is at index 2.
    EXPECT_EQ(PlayerStatistics[row].Players[2].ArmyValue, k.recorded ? 700 : 0);
  }
}

TEST_F(StatisticsTest, ScoresFollowTheirFormulas) {
  MakeField(10, 10);
  // 25 of the field's 100 cells get one counted bit each, with the five bits used in turn, so
  // missing any one bit would lower the percentage of 25.
  for (uint32_t i = 0; i < 25; ++i) Cell(i % 10, i / 10).Visibility[4] = 0x08 << (i % 5);  // bits 3-7
  Cell(5, 5).Visibility[4] = 0x07;  // bits 0-2 do not count
  PlayerRecord& p = PlayerRecords[4];
  for (uint32_t t = 0; t < 12; ++t) p.TechnologyBits[t >> 5] |= 1u << (t & 31);  // technology 0 and 11 more
  p.TotalIncomeA = 0x10000;
  p.TotalIncomeB = 0x8000;
  p.UnitsProduced = 3;
  p.UnitsLost = 1;
  p.UnitsDestroyed = 2;
  p.BuildingsPlaced = 4;
  p.BuildingsLost = 5;
  p.BuildingsDestroyed = 1;
  p.IncomeA = 100;
  p.IncomeB = 50;
  ComputePlayerScore(4, FakeView());
  EXPECT_EQ(p.ExploredPercent, 25u);
  EXPECT_EQ(p.TechnologyScore, 7u);
  EXPECT_EQ(p.TotalIncomeAShifted, 0x1000);
  EXPECT_EQ(p.TotalIncomeBShifted, 0x800);
  // (65536 + 16384) >> 12 is 20, so with 70 and 25 the score is 115.
  EXPECT_EQ(p.DevelopmentScore, ((16 * 0x1000 + 8 * 0x800) >> 12) + 70 + 25);
  // The six terms stand in the order of the six counters set above and add up to 190.
  EXPECT_EQ(p.CombatScore, 60 - 10 + 40 + 160 - 100 + 40);
  // 125 * 25 * 7 = 21875, which the shift brings down to 2734.
  EXPECT_EQ(p.EconomyScore, int32_t(((25 + 100) * 25 * 7) >> 3));
  // A negative combat score stays negative; the statistics row clamps it.
  p.UnitsLost = 1000;
  ComputePlayerScore(4, FakeView());
  EXPECT_LT(p.CombatScore, 0);
}

using UpkeepTest = EconomyTest;

TEST_F(UpkeepTest, ComputerPlayersTickAndHarvestAtTheComputerStrength) {
  GameCountersRecord.ComputerStrength = 0xC0;
  PlayerSlotFlags[2] = 1;
  PlayerSlotFlags[3] = 1;  // a network participant plays it
  PlayerSlotFlags[4] = 2;  // not state 1
  world.participantMask = 1u << 3;
  // A leftover rate must not survive: upkeep sets the rate anew, to 0x100 for a player the
  // computer does not run.
  PlayerRecords[5].HarvestRate = 0x7777;
  UpdatePlayerUpkeep();
  EXPECT_EQ(world.aiTicks, std::vector<uint32_t>{2});
  EXPECT_EQ(PlayerRecords[2].HarvestRate, 0xC0u);
  EXPECT_EQ(PlayerRecords[3].HarvestRate, 0x100u);
  EXPECT_EQ(PlayerRecords[4].HarvestRate, 0x100u);
  EXPECT_EQ(PlayerRecords[5].HarvestRate, 0x100u);
}

TEST_F(UpkeepTest, SeenStrengthDecaysAndCountsForeignUnitsThatAreVisible) {
  PlayerRecords[2].SeenStrength[1] = 0x400;
  // Player 3's unit of threat category 1, visible to players 2 and 3 (bits 5, 7) and seen by 4 (bit 8).
  world.units.push_back({1, 3, 0, 0, (1u << 5) | (1u << 7) | (1u << 8), 1});
  world.units.push_back({2, 0, 0, 0, 0xFFFF, 2});   // player 0's units count for nobody
  world.units.push_back({3, 5, 0, 0, 0xFFFF, 12});  // no such category
  UpdatePlayerUpkeep();
  // Three quarters of the old value are kept, then 1 is added, then 0x100 for the visible unit:
  // 3073 >> 2 = 768, and 768 + 1 + 256 = 1025, the 0x401 expected as the largest below. With no
  // old value and no unit the same sum leaves 1.
  EXPECT_EQ(PlayerRecords[2].SeenStrength[1], ((3 * 0x400 + 1) >> 2) + 1 + 0x100);
  EXPECT_EQ(PlayerRecords[2].SeenStrength[0], 1);
  EXPECT_EQ(PlayerRecords[2].LargestSeenStrength, 0x401);
  EXPECT_EQ(PlayerRecords[3].SeenStrength[1], 1);  // its own unit
  EXPECT_EQ(PlayerRecords[4].SeenStrength[1], 1);  // only seen, not visible
}

using AttackNoteTest = EconomyTest;

// The cooldown is set to 150 at each hit and falls by one per step, so 50 means 100 steps since
// the last hit and still counts as the same attack, however far away. From 49 down, a hit must be
// more than 0xC000 from the last one to be announced. Cooldown and position are updated even when
// nothing is announced.
TEST_F(AttackNoteTest, AnAttackIsAnnouncedWhenNewOrFarFromTheLastOne) {
  struct Case {
    const char* name;
    bool movable;
    uint32_t owner;
    int32_t oldCooldown, lastX, hitX;
    bool announced;
  } cases[] = {
      {"first attack on a building", false, 1, 0, -0xC000, 100, true},
      {"first attack on a unit", true, 1, 0, -0xC000, 100, true},
      {"still the same attack", false, 1, 50, 0, 0x20000, false},
      {"a new one far away", true, 1, 49, 0, 0xC001, true},
      {"near the last one", true, 1, 49, 0, 0xC000, false},
      {"another player's", false, 2, 0, -0xC000, 100, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    world.messages.clear();
    PlayerRecord& p = PlayerRecords[k.owner];
    // A reference, so the check after the call reads the value NoteAttackLocation left. Units and
    // buildings keep separate cooldowns and positions.
    int32_t& cooldown = k.movable ? p.UnitAttackCooldown : p.BuildingAttackCooldown;
    cooldown = k.oldCooldown;
    (k.movable ? p.UnitAttackX : p.BuildingAttackX) = k.lastX;
    // The records are not reset between rows, so after the first building row and the first unit
    // row the stored Y is already -77. The later distances then depend on X alone, which makes
    // 0xC001 and 0xC000 exact edge cases. Keep those two rows first.
    world.attacked[9] = {k.owner, k.movable, k.hitX, -77};
    NoteAttackLocation(9, FakeView());
    EXPECT_EQ(cooldown, 150);
    EXPECT_EQ(k.movable ? p.UnitAttackX : p.BuildingAttackX, k.hitX);
    EXPECT_EQ(k.movable ? p.UnitAttackY : p.BuildingAttackY, -77);
    ASSERT_EQ(world.messages.size(), k.announced ? 1u : 0u);
    if (k.announced) {
      const FakeMessage& m = world.messages[0];
      EXPECT_EQ(m.film, k.movable ? 301u : 300u);
      EXPECT_EQ(m.priority, k.movable ? 7u : 8u);
      EXPECT_EQ(m.x, k.hitX);
      EXPECT_EQ(m.y, -77);
      EXPECT_EQ(m.yaw, 0x1234);
      EXPECT_EQ(m.pitch, 0x567);
      EXPECT_EQ(m.kind, 3u);
    }
  }
}

TEST_F(EconomyTest, TheStepDecaysAttacksCountsDownCooldownsAndAdvancesTheAlert) {
  AttackMatrix[3][5] = 0x800;
  PlayerRecord& p = PlayerRecords[3];
  p.BuildingAttackCooldown = 2;
  p.UnitAttackCooldown = 0;
  p.CapacityMessageCooldown = 1;
  // Cooldowns fall only while above zero: 2 becomes 1 and 1 becomes 0, but 0 and this -4 stay as
  // they are.
  p.SupplyMessageCooldown = -4;
  // Income and unmet power describe a single step, so old values must be gone after a step without
  // fields or units.
  p.IncomeA = 99;
  p.PowerUnmet = 5;
  TickPlayerEconomy();
  EXPECT_EQ(AttackMatrix[3][5], 0x700u);
  EXPECT_EQ(p.BuildingAttackCooldown, 1);
  EXPECT_EQ(p.UnitAttackCooldown, 0);
  EXPECT_EQ(p.CapacityMessageCooldown, 0);
  EXPECT_EQ(p.SupplyMessageCooldown, -4);
  EXPECT_EQ(p.AlertCountdown, 0x12u);
  EXPECT_EQ(p.IncomeA, 0u);
  EXPECT_EQ(p.PowerUnmet, 0u);
}

TEST_F(EconomyTest, TheGaugesShowTheLocalPlayersTotals) {
  LocalPlayer = 2;
  PlayerRecord& p = PlayerRecords[2];
  p.StockA = 16 * 1234 + 7;
  p.StockB = 160;
  p.PowerUsed = 0x200;
  p.PowerUnmet = 0x40;
  p.IncomeB = 3;
  PublishLocalPlayerTotals();
  // Stops the test here if nothing was published, since the totals below would then mean nothing.
  ASSERT_TRUE(world.totalsShown);
  // Gauges show sixteenths rounded down, so the extra 7 disappears.
  EXPECT_EQ(world.totals.StockA, 1234);
  EXPECT_EQ(std::u16string(world.totals.StockAText), u"1234");
  EXPECT_EQ(world.totals.CapacityA, 250);
  EXPECT_EQ(world.totals.StockB, 10);
  // Demand is used and unmet power together: (0x200 + 0x40) >> 4 = 0x24.
  EXPECT_EQ(world.totals.PowerDemand, 0x24);
  EXPECT_EQ(world.totals.PowerCapacity, 0x28);
  // The income is added as it stands, without the division by 16 applied to the power.
  EXPECT_EQ(world.totals.Supply, 0x28u + 3);
}

// Each player has two neighbouring bits: seen at twice the player number and visible one above it,
// so player 1 uses bits 2 and 3 and player 7's seen bit is 14. The visible bit in the visible mask
// gives class 4; the seen bit must be set in both masks to give 8.
TEST(PlayerVisibilityTest, ClassesFromTheSeenAndVisibleMasks) {
  struct Case {
    uint32_t flags, seen, visible, player, expected;
  } cases[] = {
      {0, 0, 0, 1, 0},
      {0, 0, 1u << 3, 1, 4},                  // the player's visible bit
      {0, 1u << 2, 1u << 2, 1, 8},            // seen and marked in the visible mask
      {0, 1u << 2, 0, 1, 0},                  // seen alone is not enough
      {0, 0, (1u << 2) | (1u << 7), 1, 0},    // another player's visible bit does not spread to player 1
      {0, 0, (1u << 2) | (1u << 3), 1, 4},    // 4 wins over 8
      {0, 0, (1u << 6) | (1u << 7), 3, 4},
      {0x10, 1u << 14, 1u << 14, 7, 8},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ClassifyPlayerVisibility(k.flags, k.seen, k.visible, k.player), k.expected)
        << k.seen << " " << k.visible << " " << k.player;
  }
}

}  // namespace
}  // namespace economy_test
