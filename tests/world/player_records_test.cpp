/*
 * Checks how the player records and the tables beside them (relations, statistics, carried units)
 * are reset, hashed, turned into save images and read back. Most tests take an image of the live
 * state, change the image or the fake world, load it again and compare fields or
 * HashPlayerRecords, which stands in for comparing whole states. Loading resolves army ids and
 * unit slots against the fake world, so the world has to be in its intended state before an image
 * is read. The file tests write the same images into a temporary folder and load them by name.
 * Rejected input has to leave the live state untouched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "economy_fixture.h"
#include "platform/bytes.h"
#include "platform/file_services.h"
#include "support/temp_folder.h"

namespace economy_test {
namespace {

using PlayerRecordsTest = EconomyTest;

// The values written first dirty one field from several areas, so a zero found afterwards comes
// from the reset and not from a freshly built fixture.
TEST_F(PlayerRecordsTest, ResetGivesEveryPlayerItsStartingValues) {
  PlayerRecords[3].StockA = 99;
  PlayerRecords[3].ControlGroups[2][5] = 7;
  AttackMatrix[1][2] = 5;
  GameTickCounter = 77;
  PlayTime80Hz = 1234;
  ASSERT_TRUE(ResetPlayerRecords().Ok());
  // Nibble p of row p is F and the other seven are 1: player 0 has F in the lowest digit, player 7
  // in the highest.
  const uint32_t relations[PLAYER_COUNT] = {0x1111111F, 0x111111F1, 0x11111F11, 0x1111F111,
                                            0x111F1111, 0x11F11111, 0x1F111111, 0xF1111111};
  for (uint32_t p = 0; p < PLAYER_COUNT; ++p) {
    SCOPED_TRACE(p);
    const PlayerRecord& r = PlayerRecords[p];
    // The own bit and bit 0 are both set, so player 3 gets 8 | 1 = 9, while for player 0 the two
    // fall together and give 1.
    EXPECT_EQ(r.PeaceMask, (1u << p) | 1u);
    EXPECT_EQ(r.RelationNibbles, relations[p]);
    EXPECT_EQ(r.TechnologyBits[0], 1u);
    EXPECT_EQ(r.BuildingAttackX, -0xC000);
    EXPECT_EQ(r.UnitAttackX, -0xC000);
    EXPECT_EQ(r.BuildingAttackY, 0);
    EXPECT_EQ(r.AlertCountdown, 0x11u);
    EXPECT_EQ(r.PowerBaseSupply, 0x280u);
    EXPECT_EQ(r.PowerCapacity, 0x280u);
    EXPECT_EQ(r.CapacityA, 4000u);
    EXPECT_EQ(r.CapacityB, 4000u);
    EXPECT_EQ(r.HarvestRate, 0x100u);
    EXPECT_EQ(r.StockA, 0u);
    EXPECT_EQ(r.ControlGroups[2][5], 0u);
  }
  EXPECT_EQ(AttackMatrix[1][2], 0u);
  EXPECT_EQ(PlayTime80Hz, 0u);
  EXPECT_EQ(GameTickCounter, 77u);  // the counters are the level loader's
  // Read as plain 32-bit words so that the very last word can be checked without naming its row.
  // It is -1 while the first is 0, so clearing the whole buffer with zeros would not pass.
  const auto* words = reinterpret_cast<const int32_t*>(PlayerStatistics);
  EXPECT_EQ(words[PLAYER_STATISTICS_SIZE / 4 - 1], -1);
  EXPECT_EQ(words[0], 0);
}

// A plain TEST without the economy fixture, because it needs a memory manager of its own with a
// chosen size.
TEST(PlayerRecordsArenaTest, AResetWithoutRoomKeepsTheOldStatistics) {
  // Room for one statistics buffer, not for a second beside it.
  ASSERT_TRUE(InitMemoryManagerSized(PLAYER_STATISTICS_SIZE + 0x10000));
  ASSERT_TRUE(ResetPlayerRecords().Ok());
  PlayerStatisticsRow* old = PlayerStatistics;
  // The mark is written through the old pointer. Finding both the pointer and the 42 unchanged
  // later shows that the failed reset neither replaced nor cleared the buffer.
  old[3].Players[0].ArmyValue = 42;
  PlayerRecords[2].StockA = 5;
  const Status second = ResetPlayerRecords();
  EXPECT_TRUE(second.Failed());
  EXPECT_EQ(second.error, ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(PlayerStatistics, old);
  EXPECT_EQ(old[3].Players[0].ArmyValue, 42);
  EXPECT_EQ(PlayerRecords[2].StockA, 0u);  // the records are reset all the same
  // The pointer leads into the arena that is shut down next, so it is cleared first and no later
  // test can follow it.
  PlayerStatistics = nullptr;
  ShutdownMemoryManager();
}

// Gives player 2 filled lists and groups, and player 6 one short list, so that tests can see
// whether a problem in one list spreads to another list or player.
class PlayerSaveTest : public EconomyTest {
 protected:
  void SetUp() override {
    EconomyTest::SetUp();
    // The lists below hold positions in this table counted from 1, with 0 for an empty entry: 3
    // stands for army 0x136, 1 for 0x32 and 2 for 0x12C. The image holds the ids instead, which
    // survive a changed table order.
    world.armies = {{0x32, 0, 10}, {0x12C, 0, 20}, {0x136, 0, 30}};
    world.usedUnitSlots = {1, 5, 1024};
    PlayerRecord& p = PlayerRecords[2];
    p.StockA = 1234;
    p.ProductionCount = 2;
    p.ProductionList[0] = 3;
    p.ProductionList[1] = 1;
    p.ProductionList[2] = 2;  // a left-over past the count
    p.PlacementCount = 1;
    p.PlacementList[0] = 2;
    p.ControlGroups[0][0] = 5;
    // The last slot of the last group, holding the highest unit slot number 1024. Together with
    // group 0 slot 0 it covers both ends of the table.
    p.ControlGroups[7][31] = 1024;
    PlayerRecords[6].ProductionCount = 1;
    PlayerRecords[6].ProductionList[0] = 2;
    GameTickCounter = 4242;
    PlayerSlotFlags[2] = 1;
  }

  // Copies the bytes out of the returned pointer and size, so a test can edit its image and keep
  // it while further images are made.
  std::vector<uint8_t> Image() {
    const PlayerSaveImage image = PlayerRecordsToSaveForm();
    return std::vector<uint8_t>(image.data, image.data + image.size);
  }
  static uint32_t Word(const std::vector<uint8_t>& image, uint32_t offset) { return ReadU32(&image[offset]); }
  static void SetWord(std::vector<uint8_t>& image, uint32_t offset, uint32_t value) {
    WriteU32(&image[offset], value);
  }
  // The records lie back to back from the start of the image, so adding a field offset to this
  // addresses a field of player 2.
  static constexpr uint32_t P2 = 2 * PLAYER_RECORD_SIZE;
};

TEST_F(PlayerSaveTest, TheImageHoldsArmyIdsAndUnitReferencesAndComesBackEqual) {
  // The live list has a left-over entry past its count that the image drops. The two hashes can
  // agree at the end because the hash skips such entries as well.
  const uint64_t before = HashPlayerRecords(0);
  std::vector<uint8_t> image = Image();
  // Written as a number and not as the constant, so that a change of the record layout shows up
  // here as a changed save format.
  ASSERT_EQ(image.size(), 0x3A20u);
  EXPECT_EQ(Word(image, P2 + 0x000), 1234u);
  // Each list has 64 entries of 4 bytes, which is 0x100 bytes: production starts at 0x0E0,
  // placement at 0x1E0 and the control groups at 0x2E0.
  EXPECT_EQ(Word(image, P2 + 0x0E0), 0x136u);
  EXPECT_EQ(Word(image, P2 + 0x0E4), 0x32u);
  EXPECT_EQ(Word(image, P2 + 0x0E8), 0u);  // nothing past the count
  EXPECT_EQ(Word(image, P2 + 0x1E0), 0x12Cu);
  EXPECT_EQ(Word(image, P2 + 0x2E0), 5u);
  EXPECT_EQ(Word(image, 0x3A0C), 4242u);
  // The slot flags take one byte per player, so player 2 is found at 0x3A04 + 2.
  EXPECT_EQ(image[0x3A04 + 2], 1u);
  EXPECT_EQ(PlayerRecords[2].ProductionList[0], 3u);  // the live records are not converted

  ASSERT_TRUE(ResetPlayerRecords().Ok());
  // The reset leaves this counter alone. Without clearing it by hand, the 4242 expected below
  // would prove nothing about the load.
  GameTickCounter = 0;
  ASSERT_TRUE(PlayerRecordsFromSaveForm(image.data(), uint32_t(image.size())).Ok());
  EXPECT_EQ(PlayerRecords[2].ProductionList[0], 3u);
  EXPECT_EQ(PlayerRecords[2].ProductionList[1], 1u);
  EXPECT_EQ(PlayerRecords[2].PlacementList[0], 2u);
  EXPECT_EQ(PlayerRecords[2].ControlGroups[7][31], 1024u);
  EXPECT_EQ(GameTickCounter, 4242u);
  EXPECT_EQ(HashPlayerRecords(0), before);
}

TEST_F(PlayerSaveTest, ARemovedArmyIdEmptiesItsListOnly) {
  std::vector<uint8_t> image = Image();
  world.armies[2].id = 0x999;  // 0x136 is gone: player 2's production list names it
  ASSERT_TRUE(PlayerRecordsFromSaveForm(image.data(), uint32_t(image.size())).Ok());
  // The whole list is dropped, not just the entry that cannot be resolved: its second entry named
  // army 0x32, which still exists, and is cleared too.
  EXPECT_EQ(PlayerRecords[2].ProductionCount, 0u);
  EXPECT_EQ(PlayerRecords[2].ProductionList[1], 0u);
  EXPECT_EQ(PlayerRecords[2].PlacementCount, 1u);
  EXPECT_EQ(PlayerRecords[2].PlacementList[0], 2u);
  // Player 6 names army 0x12C, which is still in the table, so one player's lost list has no
  // effect on another's.
  EXPECT_EQ(PlayerRecords[6].ProductionCount, 1u);
}

TEST_F(PlayerSaveTest, AGroupSlotNamingAFreeUnitBecomesEmpty) {
  std::vector<uint8_t> image = Image();
  // Slot 5 is now free while 1024 stays in use, so one of the two saved references has to go and
  // the other has to stay.
  world.usedUnitSlots = {1024};
  ASSERT_TRUE(PlayerRecordsFromSaveForm(image.data(), uint32_t(image.size())).Ok());
  EXPECT_EQ(PlayerRecords[2].ControlGroups[0][0], 0u);
  EXPECT_EQ(PlayerRecords[2].ControlGroups[7][31], 1024u);
  // The same after the unit pool is loaded later.
  PlayerRecords[2].ControlGroups[1][1] = 7;
  // Applies the same rule to the live records: 7 is not among the used slots and becomes 0, while
  // 1024 stays.
  DropFreeControlGroupReferences();
  EXPECT_EQ(PlayerRecords[2].ControlGroups[1][1], 0u);
  EXPECT_EQ(PlayerRecords[2].ControlGroups[7][31], 1024u);
}

TEST_F(PlayerSaveTest, DamagedImagesFailWithError6AndChangeNothing) {
  const std::vector<uint8_t> good = Image();
  // Each case has one defect. The counts are tried just above the limit of 64 and with the top bit
  // set, which a signed comparison would take for a negative number. The group offset 0x6DC is the
  // last slot, 0x2E0 + 255 * 4, with 1025 as the first number past the unit pool.
  struct Case {
    const char* name;
    int32_t sizeChange;
    uint32_t offset, value;
  } cases[] = {
      {"one byte short", -1, 0, 0},
      {"one byte long", 1, 0, 0},
      {"empty", -int32_t(PLAYER_RECORDS_IMAGE_SIZE), 0, 0},
      {"production count 65", 0, P2 + 0x034, 65},
      {"placement count above 64", 0, 5 * PLAYER_RECORD_SIZE + 0x030, 0x80000000},
      {"group reference 1025", 0, 7 * PLAYER_RECORD_SIZE + 0x6DC, 1025},
  };
  PlayerRecords[2].StockA = 777;  // differs from the image
  const uint64_t live = HashPlayerRecords(0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint8_t> bad = good;
    // Four spare bytes keep the pointer valid for the empty case and give the overlong case real
    // memory behind it. The size passed to the loader leaves them out.
    bad.resize(size_t(int64_t(good.size()) + k.sizeChange) + 4);
    // Cases with a wrong size keep their content, so the size is the single reason for the
    // failure.
    if (k.sizeChange == 0) SetWord(bad, k.offset, k.value);
    const Status s = PlayerRecordsFromSaveForm(bad.data(), uint32_t(int64_t(good.size()) + k.sizeChange));
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.error, 6u);
    // The hash covers the shared state as a whole, so a loader that writes some fields before
    // finding the defect is caught here.
    EXPECT_EQ(HashPlayerRecords(0), live);
    EXPECT_EQ(PlayerRecords[2].StockA, 777u);
  }
}

TEST_F(PlayerSaveTest, TheStateHashLeavesOutOnlyTheLocalFields) {
  struct Change {
    const char* name;
    void (*apply)();
    // True when the change has to alter the hash, false for values the hash must ignore.
    bool shared;
  } changes[] = {
      {"alert countdown", [] { PlayerRecords[1].AlertCountdown = 3; }, false},
      {"capacity message cooldown", [] { PlayerRecords[1].CapacityMessageCooldown = 150; }, false},
      {"supply message cooldown", [] { PlayerRecords[4].SupplyMessageCooldown = 150; }, false},
      {"frame counter", [] { GameCountersRecord.GameFrameCounter = 9; }, false},
      {"play time", [] { PlayTime80Hz = 80; }, false},
      {"a left-over past a list's count", [] { PlayerRecords[2].ProductionList[5] = 2; }, false},
      {"stock", [] { PlayerRecords[1].StockB = 1; }, true},
      {"technology", [] { PlayerRecords[7].TechnologyBits[7] = 0x80000000; }, true},
      {"unit attack cooldown", [] { PlayerRecords[1].UnitAttackCooldown = 150; }, true},
      {"seen strength", [] { PlayerRecords[3].SeenStrength[7] = 1; }, true},
      {"tick", [] { ++GameTickCounter; }, true},
      {"slot state", [] { PlayerSlotFlags[7] = 2; }, true},
      {"attack matrix", [] { AttackMatrix[7][0] = 0x100; }, true},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    // Taken again for each case because the changes pile up. A new case must therefore set a value
    // that differs from what the fixture and the earlier cases left behind.
    const uint64_t before = HashPlayerRecords(0);
    c.apply();
    EXPECT_EQ(HashPlayerRecords(0) != before, c.shared);
  }
}

TEST_F(PlayerSaveTest, StatisticsAndCarriedUnitsTakeOnlyTheirExactForms) {
  std::vector<uint8_t> stats(PLAYER_STATISTICS_SIZE, 0);
  // Byte 56 * 3 + 8 = 176 comes back below as a field of row 3, which pins the row length at 56
  // bytes.
  WriteU32(&stats[56 * 3 + 8], 0x55);
  EXPECT_EQ(PlayerStatisticsFromSaveForm(stats.data(), PLAYER_STATISTICS_SIZE - 1).error, 6u);
  ASSERT_TRUE(PlayerStatisticsFromSaveForm(stats.data(), PLAYER_STATISTICS_SIZE).Ok());
  EXPECT_EQ(PlayerStatistics[3].Players[1].EconomyScore, 0x55);
  const PlayerSaveImage saved = PlayerStatisticsToSaveForm();
  EXPECT_EQ(std::vector<uint8_t>(saved.data, saved.data + saved.size), stats);

  // The form is a count, then 512 records of 32 bytes from byte 4, then the carry table at 4 +
  // 16384 = 16388 with 32 bytes for a player. Record 1 therefore starts at byte 36 and player 3's
  // carry row at 16484.
  std::vector<uint8_t> carried(CARRIED_UNITS_FILE_SIZE, 0);
  WriteU32(&carried[0], 2);
  WriteU32(&carried[4 + 32 + 0], 0x12C);
  WriteU32(&carried[4 + 32 + 4], 3);
  WriteU32(&carried[16388 + 32 * 3], 0xF0);
  ASSERT_TRUE(CarriedUnitsFromSaveForm(carried.data(), uint32_t(carried.size())).Ok());
  EXPECT_EQ(CarriedUnitCount, 2u);
  EXPECT_EQ(CarriedUnitStore[1].ArmyId, 0x12Cu);
  EXPECT_EQ(CarriedUnitStore[1].Player, 3u);
  EXPECT_EQ(CampaignCarryRecord[3][0], 0xF0u);
  // The short case writes a 0 over a 0, so its size is the only defect. The other two go one past
  // the limit: 513 of 512 records, and player 8 where 7 is the last.
  struct Case {
    const char* name;
    uint32_t size, offset, value;
  } bad[] = {
      {"short", CARRIED_UNITS_FILE_SIZE - 4, 8, 0},
      {"count 513", CARRIED_UNITS_FILE_SIZE, 0, 513},
      {"player 8", CARRIED_UNITS_FILE_SIZE, 4 + 4, 8},
  };
  for (const Case& k : bad) {
    SCOPED_TRACE(k.name);
    std::vector<uint8_t> data = carried;
    WriteU32(&data[k.offset], k.value);
    EXPECT_EQ(CarriedUnitsFromSaveForm(data.data(), k.size).error, 6u);
    // Still the values of the good load above, so a refused form does not even change the count.
    EXPECT_EQ(CarriedUnitCount, 2u);
    EXPECT_EQ(CarriedUnitStore[1].ArmyId, 0x12Cu);
  }
}

// Keeps a saved state and a different live state side by side, so each test can tell whether a
// value came from the files or was left in place.
class PlayerLoadTest : public PlayerSaveTest {
 protected:
  void SetUp() override {
    PlayerSaveTest::SetUp();
    // The load call takes no path and finds its files through the working directory, which is
    // therefore remembered, switched and put back in TearDown.
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
    InitKernelServices();
    // Has to be taken before the reset below, which would wipe the state that is meant to be
    // saved.
    const std::vector<uint8_t> image = Image();
    records_.assign(image.begin(), image.end());
    stats_.assign(PLAYER_STATISTICS_SIZE, '\0');
    // A single marked byte tells this buffer from a zeroed one. In the carried units the first
    // byte is part of the count, so setting it to 1 means one unit.
    stats_[100] = 9;
    carried_.assign(CARRIED_UNITS_FILE_SIZE, '\0');
    carried_[0] = 1;
    // The live state differs from what is saved.
    ASSERT_TRUE(ResetPlayerRecords().Ok());
    // None of these three values is in the saved files. A successful load has to replace them and
    // a failed one has to keep them.
    PlayerRecords[1].StockB = 31;
    AttackMatrix[2][3] = 0x300;
    CarriedUnitCount = 5;
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    PlayerSaveTest::TearDown();
  }
  // The carried units are optional for a load, so they can be left out here. The other two files
  // are required.
  void WriteMembers(bool withCarried) {
    folder_.Write("daten.hex", records_);
    folder_.Write("stat.hex", stats_);
    if (withCarried) folder_.Write("oldunit.hex", carried_);
  }

  test_support::TempFolder folder_;
  std::string records_, stats_, carried_;

 private:
  std::filesystem::path saved_;
};

TEST_F(PlayerLoadTest, ALoadTakesAllThreeMembers) {
  WriteMembers(true);
  ASSERT_TRUE(LoadPlayerRecords().Ok());
  EXPECT_EQ(PlayerRecords[2].StockA, 1234u);
  EXPECT_EQ(PlayerRecords[1].StockB, 0u);
  EXPECT_EQ(AttackMatrix[2][3], 0u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(PlayerStatistics)[100], 9);
  EXPECT_EQ(CarriedUnitCount, 1u);
}

TEST_F(PlayerLoadTest, AMissingCarriedMemberEmptiesTheStore) {
  WriteMembers(false);
  ASSERT_TRUE(LoadPlayerRecords().Ok());
  // The count was 5, so the missing file clears the store and does not merely leave it alone.
  EXPECT_EQ(CarriedUnitCount, 0u);
}

// In the last case the first two files are good and the third is damaged. The records and
// statistics must not go live before the carried units have been checked as well.
TEST_F(PlayerLoadTest, AFailedLoadLeavesEverythingLive) {
  struct Case {
    const char* name;
    const char* member;
    std::string bytes;  // empty: the member is missing
    uint32_t error;
  } cases[] = {
      {"no records", "daten.hex", "", ERROR_FILE_OPEN},
      {"no statistics", "stat.hex", "", ERROR_FILE_OPEN},
      {"short records", "daten.hex", std::string(0x3A1F, '\0'), 6},
      {"long statistics", "stat.hex", std::string(PLAYER_STATISTICS_SIZE + 1, '\0'), 6},
      {"damaged carried units", "oldunit.hex", std::string(100, '\0'), 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // This also removes the working directory itself, so the folder is made again and entered
    // again before the relative names can work.
    std::filesystem::remove_all(folder_.Path());
    std::filesystem::create_directories(folder_.Path());
    std::filesystem::current_path(folder_.Path());
    WriteMembers(true);
    if (k.bytes.empty()) {
      std::filesystem::remove(folder_.Join(k.member));
    } else {
      folder_.Write(k.member, k.bytes);
    }
    // The address is compared and not just the content, because a failed load must not swap in a
    // new buffer.
    const PlayerStatisticsRow* stats = PlayerStatistics;
    const Status s = LoadPlayerRecords();
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.error, k.error);
    EXPECT_EQ(PlayerRecords[1].StockB, 31u);
    EXPECT_EQ(AttackMatrix[2][3], 0x300u);
    EXPECT_EQ(PlayerStatistics, stats);
    EXPECT_EQ(CarriedUnitCount, 5u);
  }
}

}  // namespace
}  // namespace economy_test

namespace economy_test {
namespace {

// The economy depends on nothing but the saved records and the world: a run
// saved and loaded half way ends in the state of the run that went straight on.
TEST_F(PlayerSaveTest, ARunSavedAndLoadedHalfWayEndsAsTheStraightRun) {
  MakeField(20, 12);
  Paint(2, 2, {"aaaaaaaaa", "aaaa.aaaa", "..bbbbbbbb"});
  world.armies.push_back({0x14A, 1, 50});
  PlayerRecords[3].PlacementCount = 2;
  PlayerRecords[3].PlacementList[0] = 4;
  PlayerRecords[3].PlacementList[1] = 1;
  // Twelve units spread over players 1 to 4, three for each, with five module types taken in turn.
  for (uint32_t i = 0; i < 12; ++i) AddUnit(1 + i % 4, AddModule(0x40 + 0x20 * i, i % 5), 0x32);
  PlayerRecords[2].StockB = 300;
  // The claims depend only on the loop counter, which starts at 0 in each call. The straight run
  // and the loaded run both continue with step(60) and so receive identical input.
  auto step = [&](uint32_t steps) {
    for (uint32_t s = 0; s < steps; ++s) {
      Claim(3, 2, ClaimWord(CELL_RESOURCE_A, 1 + s % 4, 90), 1);
      Claim(9, 3, ClaimWord(CELL_RESOURCE_A, 2, 200), 2);
      Claim(6, 4, ClaimWord(CELL_RESOURCE_B, 3, 255), 3);
      GameTickCounter += 8;
      TickPlayerEconomy();
      UpdatePlayerUpkeep();
    }
  };
  GameTickCounter = 0;
  step(40);
  // The images are copied at once, since the run goes on and further images are made from the
  // changed state.
  const std::vector<uint8_t> records = Image();
  const PlayerSaveImage statsImage = PlayerStatisticsToSaveForm();
  const std::vector<uint8_t> stats(statsImage.data, statsImage.data + statsImage.size);
  // The fake world is not part of the save images, so it is kept as a copy and put back by hand.
  const FakeWorld halfWay = world;
  step(60);
  const uint64_t straight = HashPlayerRecords(0);
  const PlayerSaveImage straightStats = PlayerStatisticsToSaveForm();
  const std::vector<uint8_t> straightRows(straightStats.data, straightStats.data + straightStats.size);

  // Clears what the straight run left behind, so that a value the load fails to restore cannot
  // match by accident.
  ASSERT_TRUE(ResetPlayerRecords().Ok());
  // Must come before the records are read, because their army ids and unit slots are looked up in
  // the world.
  world = halfWay;
  ASSERT_TRUE(PlayerRecordsFromSaveForm(records.data(), uint32_t(records.size())).Ok());
  ASSERT_TRUE(PlayerStatisticsFromSaveForm(stats.data(), uint32_t(stats.size())).Ok());
  step(60);
  EXPECT_EQ(HashPlayerRecords(0), straight);
  const PlayerSaveImage loadedStats = PlayerStatisticsToSaveForm();
  EXPECT_EQ(std::vector<uint8_t>(loadedStats.data, loadedStats.data + loadedStats.size), straightRows);
  // Guards against an idle economy, in which both runs would agree without having done anything.
  EXPECT_GT(PlayerRecords[1].TotalIncomeA, 0u);
}

}  // namespace
}  // namespace economy_test
