// Test levels loaded in-process: what the level start sets up, and the
// editor's writer giving back a level with the same units.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "session/state_hash.h"
#include "support/level_start.h"
#include "world/army_types.h"
#include "world/diplomacy.h"
#include "world/effects.h"
#include "world/fog_shades.h"
#include "world/fog_visibility.h"
#include "world/terrain_graphics.h"
#include "world/terrain_queries.h"
#include "world/world_sound.h"

namespace {

using UnitRow = std::tuple<uint32_t, uint32_t, int32_t, int32_t, int32_t>;  // army, owner, x, y, yaw

std::vector<UnitRow> LivingUnits(WorldView* view) {
  std::vector<UnitRow> rows;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    const UnitRecord& unit = UnitPool[i];
    const WorldObject* object = unit.Object != 0 ? UnitObject(view, &unit) : nullptr;
    if (object != nullptr)
      rows.emplace_back(unit.ArmyId, unit.Player, object->Transform.t[0], object->Transform.t[1], object->Yaw);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void Unload(WorldView* view) {
  for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
    if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
  UnloadLevel(view);
}

TEST(LevelLoad, Test02StartsFourPlayersWithThePeaceGroupAndEveryPlacement) {
  test_support::StartedLevel level = test_support::StartTestLevel("test02");
  ASSERT_TRUE(level.ok);
  EXPECT_EQ(GameCountersRecord.PlayerCount, 4u);
  for (const auto& [a, b] : {std::pair{1u, 2u}, {1u, 3u}, {2u, 3u}}) {
    EXPECT_EQ(GetRelation(b, a), RELATION_PEACE) << a << " " << b;
    EXPECT_TRUE(TestPlayerFlag(a, b));
  }
  EXPECT_EQ(GetRelation(4, 1), RELATION_HOSTILE);
  EXPECT_FALSE(TestPlayerFlag(4, 1));
  EXPECT_EQ(LivingUnits(level.view).size(), 12u);
  EXPECT_EQ(PlayerRecords[1].StockA, 0x3200u);
  EXPECT_EQ(PlayerRecords[3].ColourIndex, 3u);
  ASSERT_NE(TechnologyTable, nullptr);
  EXPECT_EQ(ReadU32(TechnologyTable + TEC_ENTRIES + 2 * TEC_ENTRY_BYTES + TE_COST), 800u);
  // Player 4 starts with a builder alone: supply, both extractors and power
  // plant to place. The others own more than builders and get nothing.
  std::vector<uint32_t> placing;
  for (uint32_t i = 0; i < PlayerRecords[4].PlacementCount; ++i)
    placing.push_back(ArmyTypeTable[PlayerRecords[4].PlacementList[i] - 1].Id);
  EXPECT_EQ(placing, (std::vector<uint32_t>{0x130, 0x14A, 0x14C, 0x136}));
  for (uint32_t p = 1; p <= 3; ++p) EXPECT_EQ(PlayerRecords[p].PlacementCount, 0u) << p;
  // The level's graphics and sounds are loaded with it and go with it.
  EXPECT_NE(TerrainGraphics.Ground, nullptr);
  EXPECT_NE(TerrainGraphics.WaterTiles, nullptr);
  EXPECT_NE(EffectPool, nullptr);
  EXPECT_NE(LoopingSoundTable, nullptr);
  Unload(level.view);
  EXPECT_EQ(TechnologyTable, nullptr);
  EXPECT_EQ(LevelHeaderCopy, nullptr);
  EXPECT_EQ(TerrainGraphics.Ground, nullptr);
  EXPECT_EQ(EffectPool, nullptr);
  EXPECT_EQ(LoopingSoundTable, nullptr);
}

// No map is revealed at the start: the local player sees round its units,
// the rest of the field is unexplored and black, and what other players see
// stays in their own bytes.
TEST(LevelLoad, TheStartFogShowsOnlyWhatTheLocalPlayersUnitsSee) {
  test_support::StartedLevel level = test_support::StartTestLevel("test01");
  ASSERT_TRUE(level.ok);
  const FieldMap* field = level.view->Field;
  uint32_t seen = 0, black = 0, otherOnly = 0;
  for (uint32_t r = 0; r < field->Height; ++r)
    for (uint32_t c = 0; c < field->Width; ++c) {
      const FieldCell& cell = FieldCellAt(field, c, r);
      EXPECT_EQ(cell.Visibility[1] & VISIBILITY_REVEALED, 0);
      if (cell.FogShade == FOG_SHADE_SEEN) {
        ++seen;
        EXPECT_NE(cell.Visibility[1] & VISIBILITY_EXPLORED, 0);
      }
      if (cell.FogShade == 0) ++black;
      if (cell.Visibility[1] == 0 && cell.Visibility[2] != 0) ++otherOnly;
    }
  EXPECT_GT(seen, 20u);
  EXPECT_GT(black, 20u);
  EXPECT_GT(otherOnly, 0u);
  // Phase 7 clears what is seen now and the units mark it again: the explored trail stays.
  for (int s = 0; s < 8; ++s) test_support::RunOneStep();
  EXPECT_EQ(GameTickCounter, 9u);
  uint32_t seenAfter = 0;
  for (uint32_t r = 0; r < field->Height; ++r)
    for (uint32_t c = 0; c < field->Width; ++c) seenAfter += FieldCellAt(field, c, r).FogShade == FOG_SHADE_SEEN;
  EXPECT_GE(seenAfter, seen);
  Unload(level.view);
}

TEST(LevelLoad, OnlyPlayersInPlayGetTheirPlacements) {
  test_support::StartedLevel level = test_support::StartTestLevel("test01");
  ASSERT_TRUE(level.ok);
  const std::vector<UnitRow> all = LivingUnits(level.view);
  Unload(level.view);
  // Player 2 out of the game: its three vehicles stay away, the scenery comes.
  ASSERT_TRUE(test_support::StartTestLevelWithPlayers("test01", 1).ok);
  const std::vector<UnitRow> fewer = LivingUnits(test_support::TestLevelView());
  EXPECT_EQ(fewer.size() + 3, all.size());
  for (const UnitRow& row : fewer) EXPECT_NE(std::get<1>(row), 2u);
  Unload(test_support::TestLevelView());
}

TEST(LevelLoad, TheEditorWriterGivesBackTheSameUnitsAfterTwoHundredSteps) {
  // Named to sort after every sample level, so a parallel run of the menu page
  // lists its levels at the same rows.
  const std::string copy = "level/zroundtrip" + std::to_string(getpid()) + ".lev";
  std::filesystem::current_path(VOSTRAK_GAME_DIR);
  std::filesystem::copy_file("level/test01.lev", copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file("level/test01.tec", copy.substr(0, copy.size() - 3) + "tec",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string name = copy.substr(6, copy.size() - 10);
  test_support::StartedLevel level = test_support::StartTestLevel(name.c_str());
  ASSERT_TRUE(level.ok);
  for (int i = 0; i < 200; ++i) test_support::RunOneStep();
  EXPECT_EQ(GameTickCounter, 201u);
  const std::vector<UnitRow> before = LivingUnits(level.view);
  ASSERT_FALSE(WriteLevelFromGame(level.view).Failed());
  Unload(level.view);
  test_support::StartedLevel again = test_support::StartTestLevel(name.c_str());
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(LivingUnits(again.view), before);
  Unload(again.view);
  std::filesystem::remove(copy);
  std::filesystem::remove(copy.substr(0, copy.size() - 3) + "tec");
}

}  // namespace

namespace {

// A 'cgn' image with one entry for level 1: player 1's circle around its tank.
std::vector<uint8_t> CampaignWithCircle(uint32_t carryMask, uint32_t keepMask) {
  std::vector<uint8_t> cgn(0x200 + 384, 0);
  WriteU32(cgn.data() + 0xb8, 1);
  uint8_t* entry = cgn.data() + 0x200;
  WriteU32(entry + 0x60 + 4, 57617);          // centre x of player 1
  WriteU32(entry + 0x80 + 4, uint32_t(-31984));
  WriteU32(entry + 0xa0 + 4, 4000);           // radius: the tank and the scout, not the factory
  WriteU32(entry + 0xc0 + 4, 57617 + 1000);   // target
  WriteU32(entry + 0xe0 + 4, uint32_t(-31984 - 2000));
  WriteU32(entry + 0x100, 1);
  WriteU32(entry + 0x104, carryMask);
  WriteU32(entry + 0x108, keepMask);
  return cgn;
}

// After steps that marked sight, the editor's cleared field keeps the ground,
// water and stored flags and drops the rest; it loads again as a field.
TEST(LevelLoad, TheClearedFieldKeepsTheGroundAndDropsWhatAGameAdded) {
  test_support::StartedLevel level = test_support::StartTestLevel("test01");
  ASSERT_TRUE(level.ok);
  for (int s = 0; s < 8; ++s) test_support::RunOneStep();
  FieldMap* field = level.view->Field;
  const std::string name = "level\\cleared" + std::to_string(getpid()) + ".fld";
  const std::u16string path(name.begin(), name.end());
  ASSERT_TRUE(WriteClearedField(field, path.c_str()).Ok());
  const Result<LoadedFile> file = LoadFileAllocSized(path.c_str());
  ASSERT_TRUE(file.Ok());
  ASSERT_TRUE(CheckFieldMap(file.value.data, file.value.size).Ok());
  const auto* cleared = static_cast<const FieldMap*>(file.value.data);
  EXPECT_EQ(cleared->TerrainTypeMask, 0b1011u);  // grass, sand, rock
  uint32_t seenBefore = 0;
  for (uint32_t r = 0; r < field->Height; ++r)
    for (uint32_t c = 0; c < field->Width; ++c) {
      const FieldCell& was = FieldCellAt(field, c, r);
      const FieldCell& now = FieldCellAt(cleared, c, r);
      seenBefore += was.Visibility[1] != 0;
      EXPECT_EQ(now.GroundHeight, was.GroundHeight);
      EXPECT_EQ(now.WaterDepth, was.WaterDepth);
      EXPECT_EQ(now.Flags, was.Flags & 0xE80078FFu);
      EXPECT_EQ(now.GroundNormal, 0x40000000u);
      EXPECT_EQ(now.FogShade | now.LitColour | now.GroundScreenX | now.WaterTile | now.ClaimantModule, 0u);
      for (const uint8_t v : now.Visibility) EXPECT_EQ(v, 0);
    }
  EXPECT_GT(seenBefore, 0u);
  FreeBlock(file.value.data);
  std::filesystem::remove(std::filesystem::path(VOSTRAK_GAME_DIR) / "level" / ("cleared" + std::to_string(getpid()) + ".fld"));
  Unload(level.view);
}

// test01's bank "sound\\test01\\*.sam" holds motor001, motor002 and extra300:
// slots 1 and 2 are filled, 300 is past the 256 slots. Its ambient and music
// number 1 are "sound\\level01.sam" and "sound\\music01.sam". Every sample goes
// with the level.
SampleHandle FakeSamples[16];
uint32_t SamplesLoaded = 0, SamplesFreed = 0;
// The field's shared part reaches the hash, cell by cell wherever the cell
// lies (the lanes take the cells in turn); what only pictures read does not.
TEST(LevelLoad, EverySharedWordOfAFieldCellChangesTheStateHashAndPicturesDoNot) {
  test_support::StartedLevel level = test_support::StartTestLevel("test02");
  ASSERT_TRUE(level.ok);
  FieldMap* field = level.view->Field;
  ASSERT_NE(field, nullptr);
  const uint32_t count = field->Width * field->Height;
  const uint64_t before = ComputeStateHash();
  struct Change {
    const char* what;
    void (*apply)(FieldCell&);
    bool shared;
  };
  const Change changes[] = {
      {"ground", [](FieldCell& c) { c.GroundHeight += 1; }, true},
      {"water", [](FieldCell& c) { c.WaterDepth ^= int32_t(0x80000000); }, true},
      {"flag", [](FieldCell& c) { c.Flags ^= 0x80000000u; }, true},
      {"visibility", [](FieldCell& c) { c.Visibility[7] ^= 0x80; }, true},
      {"fog shade", [](FieldCell& c) { c.FogShade ^= 1; }, false},
      {"lit colour", [](FieldCell& c) { c.LitColour ^= 0xFF; }, false},
  };
  for (const uint32_t index : {0u, 1u, 7u, 8u, count / 2 + 3, count - 1}) {
    FieldCell& cell = FieldCells(field)[index];
    for (const Change& change : changes) {
      const FieldCell saved = cell;
      change.apply(cell);
      EXPECT_EQ(ComputeStateHash() != before, change.shared) << change.what << " of cell " << index;
      cell = saved;
    }
  }
  EXPECT_EQ(ComputeStateHash(), before);
  Unload(level.view);  // the next test loads its types anew
}

TEST(LevelLoad, TheSoundBankFillsTheSlotsItsNamesNumberAndTheNumberedSamples) {
  const SoundVectorTable saved = SoundVectors;
  SamplesLoaded = SamplesFreed = 0;
  SoundVectors.LoadSample = [](const uint8_t*, uint32_t) -> Result<SampleHandle*> {
    return &FakeSamples[SamplesLoaded++ % 16];
  };
  SoundVectors.FreeSample = [](SampleHandle*) { ++SamplesFreed; };
  test_support::StartedLevel level = test_support::StartTestLevel("test01");
  ASSERT_TRUE(level.ok);
  std::vector<uint32_t> filled;
  for (uint32_t i = 0; i < LOOPING_SOUND_SLOTS; ++i)
    if (LoopingSoundTable[i].Sample != nullptr) filled.push_back(i);
  EXPECT_EQ(filled, (std::vector<uint32_t>{1, 2}));
  EXPECT_NE(AmbientSamples.Samples[0], nullptr);
  EXPECT_EQ(AmbientSamples.Samples[1], nullptr);
  EXPECT_NE(MusicSamples.Samples[0], nullptr);
  EXPECT_EQ(AmbientSamples.Countdown, 1u);
  EXPECT_EQ(SamplesLoaded, 4u);
  Unload(level.view);
  EXPECT_EQ(SamplesFreed, 4u);
  EXPECT_EQ(AmbientSamples.Samples[0], nullptr);
  SoundVectors = saved;
}

TEST(CampaignCarry, TheCircleCarriesUnitsAndTechnologiesAndTheKeepBitLeavesThem) {
  test_support::StartedLevel level = test_support::StartTestLevel("test01");
  ASSERT_TRUE(level.ok);
  PlayerRecords[1].TechnologyBits[0] = 0x7;
  std::vector<uint8_t> cgn = CampaignWithCircle(1u << 2, 1u << 3);
  CampaignImage = cgn.data();
  CampaignImageSize = uint32_t(cgn.size());
  CurrentLevelNumber = 1;

  LevelEnding = 2;
  ApplyLevelResult();
  ASSERT_EQ(CarriedUnitCount, 2u);
  for (uint32_t i = 0; i < CarriedUnitCount; ++i) EXPECT_EQ(CarriedUnitStore[i].Player, 1u);
  EXPECT_EQ(CampaignCarryRecord[1][0], 0x7u);
  EXPECT_EQ(CampaignCarryRecord[2][0], 0u);  // no circle for player 2
  const CarriedUnitEntry tank = CarriedUnitStore[0].ArmyId == 0x011 ? CarriedUnitStore[0] : CarriedUnitStore[1];
  EXPECT_EQ(tank.OffsetX, 57617 + 1000);
  EXPECT_EQ(tank.OffsetY, -31984 - 2000);

  LevelEnding = 3;  // kept: nothing changes
  PlayerRecords[1].TechnologyBits[0] = 0xff;
  ApplyLevelResult();
  EXPECT_EQ(CarriedUnitCount, 2u);
  EXPECT_EQ(CampaignCarryRecord[1][0], 0x7u);

  LevelEnding = 40;  // past the masks' bits: neither carried nor kept
  ApplyLevelResult();
  EXPECT_EQ(CarriedUnitCount, 0u);
  EXPECT_EQ(CampaignCarryRecord[1][0], 0u);

  LevelEnding = 2;
  PlayerRecords[1].TechnologyBits[0] = 0x7;
  ApplyLevelResult();
  const size_t before = LivingUnits(level.view).size();
  PlayerRecords[1].TechnologyBits[0] = 1;
  RestoreCampaignState();
  EXPECT_EQ(LivingUnits(level.view).size(), before + 2);
  EXPECT_EQ(PlayerRecords[1].TechnologyBits[0], 0x7u);

  cgn.resize(0x200 + 100);  // a short image carries nothing and reads nothing past it
  CampaignImageSize = uint32_t(cgn.size());
  ApplyLevelResult();
  EXPECT_EQ(CarriedUnitCount, 0u);
  CampaignImage = nullptr;
  CampaignImageSize = 0;
  Unload(level.view);
}

}  // namespace

namespace {

UnitRef FirstUnitOf(uint32_t player, uint32_t army) {
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
    if (UnitPool[i].Object != 0 && UnitPool[i].Player == player && UnitPool[i].ArmyId == army) return i + 1;
  return 0;
}

TEST(LevelCommands, BuildingsAndModulesOfAnotherPlayerCannotBeFocused) {
  test_support::StartedLevel level = test_support::StartTestLevel("test01");
  ASSERT_TRUE(level.ok);
  (void)BindPlayerState(1, 2, u"other");
  const UnitRef ownFactory = FirstUnitOf(1, 0x180);
  const UnitRef otherTank = FirstUnitOf(2, 0x011);
  ASSERT_NE(ownFactory, 0u);
  ASSERT_NE(otherTank, 0u);
  const ModuleRef ownRoot = UnitAt(ownFactory)->RootModule;
  const ModuleRef otherRoot = UnitAt(otherTank)->RootModule;
  ModuleAt(ownRoot)->Flags |= MODULE_RESEARCH_UNPAID;

  const uint64_t before = ComputeStateHash();
  ExecuteGameCommand({CMD_FOCUS_MODULE << 8 | 0, otherRoot, 0, 0});
  ExecuteGameCommand({CMD_SELECT_BUILDING << 8 | 0, otherTank, otherRoot, 0});
  ExecuteGameCommand({CMD_SELECT_BUILDING << 8 | 0, ownFactory, otherRoot, 0});  // a module not of that player
  ExecuteGameCommand({CMD_START_RESEARCH << 8 | 0, otherRoot, 1, 0});
  ExecuteGameCommand({CMD_FOCUS_MODULE << 8 | 0, ownRoot + MODULE_POOL_CAPACITY, 0, 0});  // past the pool
  EXPECT_EQ(ComputeStateHash(), before);

  ExecuteGameCommand({CMD_FOCUS_MODULE << 8 | 0, ownRoot, 0, 0});
  EXPECT_EQ(PlayerStates[0]->FocusedModule, ownRoot);
  EXPECT_NE(PlayerStates[0]->FocusParked, 0u);  // the awaiting-payment flag parked while focused
  EXPECT_EQ(ModuleAt(ownRoot)->Flags & MODULE_RESEARCH_UNPAID, 0u);
  EXPECT_TRUE(IsFocusedByOtherParticipant(ownRoot, 1));
  ExecuteGameCommand({CMD_START_RESEARCH << 8 | 0, ownRoot, uint32_t(-1), 0});  // cancelled: the flag comes back
  EXPECT_EQ(PlayerStates[0]->FocusedModule, 0u);
  EXPECT_NE(ModuleAt(ownRoot)->Flags & MODULE_RESEARCH_UNPAID, 0u);

  ExecuteGameCommand({CMD_FOCUS_MODULE << 8 | 0, ownRoot, 0, 0});
  DestroyUnit(level.view, UnitAt(ownFactory));  // a destroyed tree leaves no focus behind
  EXPECT_EQ(PlayerStates[0]->FocusedModule, 0u);

  ExecuteGameCommand({CMD_PLAYER_QUIT << 8 | 1, QUIT_GIVE_UP, 0, 0});  // participant 1 gives up
  EXPECT_EQ(FirstUnitOf(2, 0x011), 0u);
  EXPECT_NE(FirstUnitOf(1, 0x011), 0u);
  Unload(level.view);
}

}  // namespace

namespace {

TEST(CampaignCarry, TheEndFilmComesFromTheEntryForTheFirstEightOutcomesOnly) {
  char16_t name[LEVEL_TITLE_UNITS] = {};
  CampaignImage = nullptr;
  LevelResult = 0;
  ASSERT_TRUE(SelectEndMovie(name));
  EXPECT_EQ(std::u16string(name), u"flm\\ende0001.flm");
  LevelResult = 1;
  ASSERT_TRUE(SelectEndMovie(name));
  EXPECT_EQ(std::u16string(name), std::u16string(WinMovieName));

  std::vector<uint8_t> cgn = CampaignWithCircle(0, 0);
  WriteU32(cgn.data() + 0x200 + 0x20 + 4 * 2, 7);   // outcome 2 with a result
  WriteU32(cgn.data() + 0x200 + 0x40 + 4 * 2, 12);  // outcome 2 without
  CampaignImage = cgn.data();
  CampaignImageSize = uint32_t(cgn.size());
  CurrentLevelNumber = 1;
  LevelEnding = 2;
  ASSERT_TRUE(SelectEndMovie(name));
  EXPECT_EQ(std::u16string(name), u"flm\\ende0007.flm");
  LevelResult = 0;
  ASSERT_TRUE(SelectEndMovie(name));
  EXPECT_EQ(std::u16string(name), u"flm\\ende0012.flm");
  LevelEnding = 8;  // past the entry's eight films: none
  EXPECT_FALSE(SelectEndMovie(name));
  CampaignImage = nullptr;
  CampaignImageSize = 0;
}

}  // namespace
