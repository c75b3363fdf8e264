/*
 * Drives technology research from the start order through payment, power and progress to the
 * grant, and then the module upgrades that a grant brings. The fixture loads small module and army
 * types, binds a technology table built in memory and replaces the message, map view and power
 * plant hooks with recording or simple ones. Starting a research marks a module as unpaid.
 * Stepping that module takes the money, counts the ticks and grants the technology. The hooks are
 * global, so they are saved in SetUp and restored in TearDown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/research.h"
#include "world/unit_fixture.h"

namespace {

// Armies of the fixture.
enum : uint32_t {
  ARMY_LAB = 80,    // kind 4
  ARMY_HULL = 81,   // upgrades to 411 (not researchable here) or 412 (technology 6)
  ARMY_PLANT = 82,  // power plant of 100, upgrades to 250 with technology 7
  ARMY_ZERO = 83,   // a maximum of 0 hit points, upgrades with technology 6
};

struct Message {
  uint32_t film;
  int32_t x, y;
  uint32_t kind;
};
// The hooks below are lambdas without captures, so they reach the running fixture through these
// two pointers, which are set in SetUp and cleared in TearDown.
std::vector<Message>* Messages = nullptr;
WorldView* TheView = nullptr;

// The power plant's share of its owner's capacity, as the economy buildings keep it.
void PlantInit(const ModuleType* type, ModuleInstance* m) {
  PlayerRecords[m->Unit->Player].PowerCapacity += type->Word(MT_KIND_PARAMETER_1);
}
// Subtracts by the type handed in. For an upgrade from 420 to 421 the sum 100 - 100 + 250 = 250
// comes out right when this sees the old type and PlantInit the new one.
void PlantDestroy(const ModuleType* type, ModuleInstance* m) {
  PlayerRecords[m->Unit->Player].PowerCapacity -= type->Word(MT_KIND_PARAMETER_1);
}

class ResearchTest : public unit_test::UnitWorldTest {
 protected:
  void SetUp() override {
    UnitWorldTest::SetUp();
    // The order of an upgrades line matters: 410 names 411 before 412. Module 430 has no
    // hit-points line, which gives it the maximum of 0 that one upgrade case needs.
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 400\n  kind 4\n  shot 1\n  hit-points 1000\n  tree\n    node gfx\\modelle\\base\n"
                   "module 410\n  kind 1\n  shot 1\n  hit-points 1000\n  upgrades 411 412\n"
                   "  tree\n    node gfx\\modelle\\hull\n"
                   "module 411\n  kind 1\n  shot 1\n  hit-points 2000\n  research-bit 5\n"
                   "  tree\n    node gfx\\modelle\\hull\n"
                   "module 412\n  kind 1\n  shot 1\n  hit-points 3000\n  research-bit 6\n"
                   "  tree\n    node gfx\\modelle\\hull\n"
                   "module 420\n  kind 16\n  shot 1\n  hit-points 800\n  parameter-1 100\n  power-demand 4\n"
                   "  upgrades 421\n  tree\n    node gfx\\modelle\\base\n"
                   "module 421\n  kind 16\n  shot 1\n  hit-points 1600\n  parameter-1 250\n  power-demand 10\n"
                   "  research-bit 7\n  tree\n    node gfx\\modelle\\base\n"
                   "module 430\n  kind 10\n  shot 1\n  upgrades 431\n  tree\n    node gfx\\modelle\\base\n"
                   "module 431\n  kind 10\n  shot 1\n  hit-points 500\n  research-bit 6\n"
                   "  tree\n    node gfx\\modelle\\base\n")
                  .error,
              0u);
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 80\n  tree\n    place 400\n"
                     "army 81\n  tree\n    place 410\n"
                     "army 82\n  tree\n    place 420\n"
                     "army 83\n  tree\n    place 430\n")
                    .Ok());
    std::memset(&PlayerRecordsStore, 0, sizeof(PlayerRecordsStore));
    for (PlayerRecord& player : PlayerRecords) player.TechnologyBits[0] = 1;  // as every level starts
    // Technology 7: cost 300, power 0x10, 15 ticks, linked to 8 (announced by 700).
    entries_.assign(256 * TECHNOLOGY_ENTRY_SIZE, 0);
    // Entry 7 links to 8, and 8 links to nothing, so one finished research should grant two
    // technologies and announce both.
    Entry(7, 300, 0x10, 15, 8, 700);
    Entry(8, 0, 0, 1, 0, 800);
    BindTechnologyEntries(entries_.data(), 256);
    // All the hook tables are saved before the first one is changed, so TearDown can put back
    // complete tables.
    savedEconomy_ = EconomyCalls;
    savedLinks_ = EconomyLinks;
    savedResearch_ = ResearchCalls;
    savedKinds_ = ModuleKindTable;
    savedLocal_ = LocalPlayer;
    Messages = &messages_;
    TheView = &view;
    // Keeps the film, the position and the kind, which the tests check, and drops the other
    // arguments.
    EconomyCalls.QueueVideoMessage = [](uint32_t film, uint32_t, int32_t x, int32_t y, int32_t, int32_t, uint32_t,
                                        uint32_t kind) { Messages->push_back({film, x, y, kind}); };
    EconomyLinks.MapView = [] { return TheView; };
    ModuleKindTable.Init[MODULE_KIND_POWER_PLANT] = PlantInit;
    ModuleKindTable.Destroy[MODULE_KIND_POWER_PLANT] = PlantDestroy;
    // Announcements are expected for this player alone, while player 2 stands for somebody at
    // another machine.
    LocalPlayer = 1;
  }
  void TearDown() override {
    // Unbound first, because the table lives in a member of this fixture and ends with it.
    BindTechnologyEntries(nullptr, 0);
    EconomyCalls = savedEconomy_;
    EconomyLinks = savedLinks_;
    ResearchCalls = savedResearch_;
    ModuleKindTable = savedKinds_;
    LocalPlayer = savedLocal_;
    Messages = nullptr;
    TheView = nullptr;
    UnitWorldTest::TearDown();
  }
  void Entry(uint32_t t, uint32_t cost, uint32_t power, uint32_t time, uint32_t linked, uint32_t film) {
    uint8_t* e = entries_.data() + t * TECHNOLOGY_ENTRY_SIZE;
    WriteU32(e + TECHNOLOGY_COST, cost);
    WriteU32(e + TECHNOLOGY_POWER, power);
    WriteU32(e + TECHNOLOGY_TIME, time);
    WriteU32(e + TECHNOLOGY_LINKED, linked);
    WriteU32(e + TECHNOLOGY_ANNOUNCEMENT, film);
  }
  // Sets the bit directly, without the upgrades, links and messages of a real grant. Technology 7
  // is bit 7 of word 0, and 40 would be bit 8 of word 1.
  static void Own(uint32_t player, uint32_t t) { PlayerRecords[player].TechnologyBits[t >> 5] |= 1u << (t & 31); }

  std::vector<uint8_t> entries_;
  std::vector<Message> messages_;
  EconomyUpcalls savedEconomy_{};
  EconomyWorldLinks savedLinks_{};
  ResearchUpcalls savedResearch_{};
  ModuleKindRoutines savedKinds_{};
  uint32_t savedLocal_ = 0;
};

TEST_F(ResearchTest, StartingAResearch) {
  // Static so that the lambda can read it without a capture, while each case sets its own value.
  static uint32_t flags = 0;
  ResearchCalls.GameFlags = [] { return flags; };
  struct Case {
    const char* name;
    uint32_t technology;
    uint32_t gameFlags;
    uint32_t moduleFlags;
    bool starts;
    uint32_t duration;
  };
  // The fast option turns 15 ticks into 15 / 16 + 1 = 1, so the added 1 keeps a short research
  // from taking no time. The table has 256 entries, which makes 256 the first number outside it.
  const Case cases[] = {
      {"a technology of the table starts", 7, 0, 0, true, 15},
      {"the fast option divides the time by 16 and adds 1", 7, RESEARCH_FAST_OPTION, 0, true, 1},
      {"technology 0 is no research", 0, 0, 0, false, 0},
      {"a number past the table from a peer is ignored", 256, 0, 0, false, 0},
      {"a module researching already ignores it", 7, 0, MODULE_RESEARCHING, false, 0},
      {"a module waiting for payment ignores it", 7, 0, MODULE_RESEARCH_UNPAID, false, 0},
  };
  for (const Case& c : cases) {
    // A new lab for each case, since flags and duration left by one case would decide the next.
    ModuleInstance* lab = Root(Make(ARMY_LAB));
    flags = c.gameFlags;
    lab->Flags |= c.moduleFlags;
    StartResearch(c.technology, ModuleReference(lab));
    // The flag is also expected where the case set it itself, since an ignored order must not
    // remove it.
    EXPECT_EQ((lab->Flags & MODULE_RESEARCH_UNPAID) != 0, c.starts || c.moduleFlags == MODULE_RESEARCH_UNPAID)
        << c.name;
    EXPECT_EQ(lab->ResearchDuration, c.duration) << c.name;
    if (c.starts) {
      EXPECT_EQ(lab->ResearchCost, 300u) << c.name;
      EXPECT_EQ(lab->ResearchPower, 0x10u) << c.name;
    }
  }
  StartResearch(7, 0);  // no module: nothing to crash on
}

TEST_F(ResearchTest, AResearchWaitsForPaymentAndPowerThenGrantsAndUpgrades) {
  UnitRecord* labUnit = Make(ARMY_LAB, 1, 0, 3, 5);
  ModuleInstance* lab = Root(labUnit);
  ModuleInstance* plant = Root(Make(ARMY_PLANT, 1, 0, 7, 5));
  // Half of its 800 hit points. The upgrade to a maximum of 1600 should keep the half and give
  // 800.
  plant->HitPoints = 400;  // half
  ModuleInstance* foreign = Root(Make(ARMY_PLANT, 2, 0, 8, 8));
  // Two plants stand on the map, but the other one belongs to player 2 and adds nothing here.
  EXPECT_EQ(PlayerRecords[1].PowerCapacity, 100u);
  const uint32_t demand = lab->PowerDemand;

  // Less than the cost of 300. The research has to wait with the stock untouched, and not take a
  // part payment.
  PlayerRecords[1].StockA = 100;
  StartResearch(7, ModuleReference(lab));
  Step(lab, 5);
  EXPECT_EQ(lab->Flags & (MODULE_RESEARCH_UNPAID | MODULE_RESEARCHING), uint32_t(MODULE_RESEARCH_UNPAID));
  EXPECT_EQ(PlayerRecords[1].StockA, 100u);
  PlayerRecords[1].StockA = 500;
  // One step takes the whole price, 500 - 300 = 200, and turns the unpaid mark into the
  // researching mark.
  Step(lab);
  EXPECT_EQ(lab->Flags & (MODULE_RESEARCH_UNPAID | MODULE_RESEARCHING), uint32_t(MODULE_RESEARCHING));
  EXPECT_EQ(PlayerRecords[1].StockA, 200u);
  EXPECT_EQ(lab->PowerDemand, demand + 0x10);
  // No power, no progress.
  lab->Flags |= MODULE_UNPOWERED;
  // Twice the 15 ticks the research needs, so any progress made without power would finish it
  // here.
  Step(lab, 30);
  EXPECT_FALSE(HasTechnology(7, 1));
  lab->Flags &= ~MODULE_UNPOWERED;
  // Fourteen powered steps are not enough and the fifteenth grants. The step that paid does not
  // count as progress.
  Step(lab, 14);
  EXPECT_FALSE(HasTechnology(7, 1));
  Step(lab);
  EXPECT_TRUE(HasTechnology(7, 1));
  EXPECT_TRUE(HasTechnology(8, 1));  // the linked technology comes with it
  EXPECT_EQ(lab->Flags & MODULE_RESEARCHING, 0u);
  EXPECT_EQ(lab->PowerDemand, demand);
  // The researched technology is announced first and the linked one after it.
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0].film, 700u);
  EXPECT_EQ(messages_[0].kind, TECHNOLOGY_MESSAGE_AT_BUILDING);
  EXPECT_EQ(messages_[0].x, Object(labUnit)->Transform.t[0]);
  EXPECT_EQ(messages_[1].film, 800u);
  EXPECT_EQ(messages_[1].kind, 0u);  // granted without a position

  // The player's plant is upgraded at the same health fraction, the other player's not.
  EXPECT_EQ(plant->Type->Id, 421u);
  EXPECT_EQ(plant->HitPoints, 800);
  EXPECT_EQ(plant->PowerDemand, 10u);
  EXPECT_EQ(foreign->Type->Id, 420u);
  // Its capacity follows the type, and its destruction takes back all of it.
  EXPECT_EQ(PlayerRecords[1].PowerCapacity, 250u);
  DestroyUnit(&view, plant->Unit);
  EXPECT_EQ(PlayerRecords[1].PowerCapacity, 0u);

  // Granted once only: no second announcement.
  GrantTechnology(0, 0, 7, 1);
  EXPECT_EQ(messages_.size(), 2u);
  // Not before the level has started, and not for another machine's player.
  ResearchCalls.GameFlags = [] { return RESEARCH_LEVEL_NOT_STARTED; };
  Entry(9, 0, 0, 1, 0, 900);
  GrantTechnology(0, 0, 9, 1);
  // The level counts as started again from here on, so the silence of the next grant comes from
  // the player and not from the flag.
  ResearchCalls.GameFlags = savedResearch_.GameFlags;
  GrantTechnology(0, 0, 9, 2);
  // Both grants took effect although neither was announced.
  EXPECT_TRUE(HasTechnology(9, 1) && HasTechnology(9, 2));
  EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(ResearchTest, UpgradesTakeTheFirstResearchedImprovement) {
  struct Case {
    const char* name;
    uint32_t army;
    // A value of 5 also gives technology 6 below, so that both upgrades of the hull are open and
    // the order decides.
    uint32_t owned;  // technology owned
    int32_t hitPoints;
    uint32_t typeAfter;
    // The health fraction carries over: 500 of 1000 becomes 1500 of 3000, and 250 of 1000 becomes
    // 500 of 2000. With an old maximum of 0 there is no fraction, so the 7 stays.
    int32_t hitPointsAfter;
  };
  const Case cases[] = {
      {"nothing researched: unchanged", ARMY_HULL, 0, 500, 410, 500},
      {"the first upgrade not researched, the second is", ARMY_HULL, 6, 500, 412, 1500},
      {"both researched: the first", ARMY_HULL, 5, 250, 411, 500},
      {"an old maximum of 0 keeps the hit points", ARMY_ZERO, 6, 7, 431, 7},
  };
  for (const Case& c : cases) {
    std::memset(PlayerRecords[1].TechnologyBits, 0, sizeof(PlayerRecords[1].TechnologyBits));
    // Technology 0 is owned from the start of a level, so the wiped bits need it back.
    Own(1, 0);
    if (c.owned == 5) Own(1, 6);
    if (c.owned != 0) Own(1, c.owned);
    UnitRecord* unit = Make(c.army);
    Root(unit)->HitPoints = c.hitPoints;
    UpgradeUnitModules(1, unit);
    EXPECT_EQ(Root(unit)->Type->Id, c.typeAfter) << c.name;
    EXPECT_EQ(Root(unit)->HitPoints, c.hitPointsAfter) << c.name;
    DestroyUnit(&view, unit);
  }
}

}  // namespace
