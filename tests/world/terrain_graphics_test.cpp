/*
 * Exercises the code that reshapes, floods, lights, sets up and validates terrain cells, and the
 * code that loads and frees the terrain's graphics. The first fixture builds an 11 by 10 field in
 * a byte vector and views the same memory as a FieldMap, so a test edits cells, calls a function
 * and reads the result straight back. The second fixture adds sample files copied into the test's
 * folder. The wave table, light table and texture pointers are globals that outlive a test, so
 * tests fill what they rely on and the load fixture frees its graphics afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../tools/modelview/model_scene.h"
#include "graphics/scene.h"
#include "support/start_folder.h"
#include "world/terrain_graphics.h"
#include "world/terrain_queries.h"

namespace {

// The vector owns the memory and field merely points into it. Members initialise in declaration
// order, so bytes has to stay above field, and resizing the vector would leave field dangling.
class TerrainGraphicsTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> bytes = modelscene::MakeField(11, 10, 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());
  FieldCell& Cell(uint32_t c, uint32_t r) { return FieldCellAt(field, c, r); }
};

TEST_F(TerrainGraphicsTest, CraterProfileLowersTheCentreFullyAndKeepsWetLevels) {
  struct Case {
    int32_t dx, groundBefore, depthBefore;
    int32_t groundAfter, depthAfter;
  };
  // Depth 100, radius 1000: the centre by 100, 500 away by 75, the rim untouched;
  // a wet cell keeps its water level, a dry one its (negative) depth.
  const Case cases[] = {{0, 0, -50, -100, -50}, {500, 0, -50, -75, -50}, {500, 200, 30, 125, 105},
                        {1000, 0, -50, 0, -50}, {0, 0, 0, -100, 100}};
  // The cases reuse one cell, so both values are rewritten before the call. Depth 0 counts as wet:
  // in the last case the level 0 + 0 is kept, and ground at -100 therefore needs depth 100. In the
  // third, the level 200 + 30 = 230 survives as 125 + 105.
  for (const Case& c : cases) {
    FieldCell& cell = Cell(5, 5);
    cell.GroundHeight = c.groundBefore;
    cell.WaterDepth = c.depthBefore;
    // The centre is placed dx to the left of the vertex, which makes the distance exactly dx
    // whatever the cell's own position is.
    DentTerrainVertex(cell, {cell.WorldX - c.dx, cell.WorldY}, 100, 1000, -1);
    EXPECT_EQ(cell.GroundHeight, c.groundAfter) << c.dx;
    EXPECT_EQ(cell.WaterDepth, c.depthAfter) << c.dx;
  }
  FieldCell& cell = Cell(5, 5);
  // With 3 as the last argument the dent also replaces the cell's terrain type.
  DentTerrainVertex(cell, {cell.WorldX, cell.WorldY}, 100, 1000, 3);
  EXPECT_EQ(cell.Flags & CELL_TERRAIN_MASK, 3u);
}

TEST_F(TerrainGraphicsTest, CraterBoxesOutsideTheInnerCellsOrWithoutRadiusFail) {
  const FieldCell& middle = Cell(5, 5);
  EXPECT_FALSE(BlastTerrainCrater(field, {middle.WorldX, middle.WorldY}, 100, 0, -1));
  EXPECT_FALSE(BlastTerrainCrater(field, {-1000000, 1000000}, 100, 500, -1));
  // Cleared first, so that the FIELD_CHANGED bit tested below must come from the successful
  // crater.
  field->ChangeFlags = 0;
  EXPECT_TRUE(BlastTerrainCrater(field, {middle.WorldX, middle.WorldY}, 300, 3000, -1));
  // middle refers to the cell inside the field's memory, so it shows the new height without being
  // fetched again. At distance 0 the full depth of 300 applies.
  EXPECT_EQ(middle.GroundHeight, -300);
  EXPECT_NE(field->ChangeFlags & FIELD_CHANGED, 0u);
  EXPECT_NE(Cell(6, 5).GroundNormal, Cell(1, 8).GroundNormal);  // the rim tilts, the far ground stays level
}

TEST_F(TerrainGraphicsTest, WaterLevellingFillsDryNeighboursAnEighthOfTheWay) {
  for (uint32_t r = 0; r < 10; ++r)
    for (uint32_t c = 0; c < 11; ++c) Cell(c, r).WaterDepth = -300;
  // With the ground at 0 everywhere, level and depth are the same number here, which keeps the
  // expected values easy to follow.
  Cell(5, 5).WaterDepth = 0;  // a lake cell at level 0 over ground 0
  Cell(6, 5).Flags |= CELL_NO_INFLOW;
  SpreadWaterForward(field);
  // The level difference is -300, and -300 >> 3 rounds -37.5 down to -38, so the cell rises by 38
  // to -262. A division by 8 would truncate to -37 and give -263.
  EXPECT_EQ(Cell(4, 5).WaterDepth, -262);   // -300 - (-300 >> 3)
  EXPECT_EQ(Cell(6, 5).WaterDepth, -300);   // no inflow
  EXPECT_EQ(Cell(7, 7).WaterDepth, -300);   // not a neighbour
  // A dry cell spreads nothing in the game's pass, but does in the editor's.
  for (uint32_t c = 0; c < 11; ++c) Cell(c, 2).GroundHeight = 0, Cell(c, 2).WaterDepth = -8;
  // Row 2 now stands at level -8, well above this cell's -300, yet its negative depth makes it
  // dry. The two backward passes differ in whether such a cell may give water.
  Cell(3, 1).WaterDepth = -300;
  SpreadWaterBackward(field);
  EXPECT_EQ(Cell(3, 1).WaterDepth, -300);
  SpreadWaterBackwardAll(field);
  EXPECT_GT(Cell(3, 1).WaterDepth, -300);
}

TEST_F(TerrainGraphicsTest, WavesAdvanceBothPhasesAsOneWord) {
  // This is a reference into the global table, so the step below changes the entry under test
  // directly.
  WaterWaveEntry& w = WaterWaveTable[7];
  w = WaterWaveEntry{};
  w.Phase1 = 0xFF00;
  w.Phase2 = 0x0010;
  w.Speed1 = 0x0200;
  w.Speed2 = 0x0001;
  w.Amplitude1 = 128;
  w.Amplitude2 = 100;
  StepWaterWaves();
  // 0xFF00 + 0x0200 = 0x10100: the low 16 bits stay as 0x0100 and the carry goes into phase 2,
  // giving 0x0010 + 1 + 1 = 0x0012.
  EXPECT_EQ(w.Phase1, 0x0100);
  EXPECT_EQ(w.Phase2, 0x0012);  // its own step and the carry out of phase 1
  // The offsets come from the phases as they were before the step. Both take the x part of the
  // polar conversion, including the Z offset.
  EXPECT_EQ(w.OffsetX, PolarToXY(0xFF00, 128).x);
  EXPECT_EQ(w.OffsetZ, PolarToXY(0x10, 100).x);
  RandomizeWaterWaves();
  // Entry 7 still had Speed2 = 1, outside the range checked here, so the loop also shows that
  // randomising replaces old values. Speeds may have either sign, hence the magnitude.
  for (const WaterWaveEntry& e : WaterWaveTable) {
    EXPECT_GE(e.Amplitude1, 128);
    EXPECT_LT(e.Amplitude1, 160);
    const int32_t s = e.Speed2 < 0 ? -e.Speed2 : e.Speed2;
    EXPECT_GE(s, 512);
    EXPECT_LT(s, 640);
  }
}

TEST_F(TerrainGraphicsTest, LightTableRampServesSlopesFacingTheSun) {
  BuildTerrainLightTable(0xFF808080, 0xFF202020, 0x80102030);
  // The index is the dot product plus 256. At full sun the channels add up: 0x80 + 0x20 = 0xA0.
  EXPECT_EQ(TerrainLight.Colours[0], 0xFFA0A0A0u);         // dot -256: full sun
  EXPECT_EQ(TerrainLight.Colours[256], 0xFF202020u);       // dot 0: ambient only
  EXPECT_EQ(TerrainLight.Colours[512], 0xFF202020u);       // turned away
  BuildTerrainLightTable(0xFFFFFFFF, 0xFF808080, 0);
  // 0xFF + 0x80 is clamped within each channel; a plain 32-bit addition would carry into the
  // neighbouring one.
  EXPECT_EQ(TerrainLight.Colours[0], 0xFFFFFFFFu);         // saturated
  // The cells take their colours from the table built last, so the table must exist before the
  // direction is set. Level ground under vertical light has dot -256 and reads index 0.
  SetTerrainLightDirection(field, 0, -ANGLE_QUARTER);       // straight down
  EXPECT_EQ(Cell(5, 5).LitColour, TerrainLight.Colours[0]);
  EXPECT_EQ(Cell(5, 5).AmbientColour, 0u);
  EXPECT_EQ(Cell(0, 0).LitColour, 0u);                      // border cells stay unlit
}

TEST_F(TerrainGraphicsTest, CellSetUpSetsBordersTintsAndWaves) {
  // Three tile bits allow 2^3 = 8 water tiles, which is the bound checked on WaterTile below.
  TerrainGraphics = {nullptr, 3, nullptr};
  // Stale marks, a border flag on an inner cell and a claimant are planted here, so the zeros
  // expected afterwards must be the work of the set-up.
  Cell(4, 4).Flags |= CELL_MARKED | CELL_BORDER_LAST_ROW;
  Cell(4, 4).ClaimantModule = 9;
  InitFieldCells(field);
  EXPECT_EQ(Cell(4, 4).Flags & (CELL_MARKED | CELL_BLOCKED_MASK), 0u);
  EXPECT_EQ(Cell(4, 4).ClaimantModule, 0u);
  EXPECT_EQ(Cell(4, 4).TintColour, 0xFFFFFFFFu);
  EXPECT_LT(Cell(4, 4).WaterTile, 8u);
  EXPECT_EQ(Cell(4, 4).WaveEntry, WaveEntryIndex(Cell(4, 4).WorldX, Cell(4, 4).WorldY));
  // In an 11 by 10 field the outermost cells are columns 0 and 10 and rows 0 and 9.
  EXPECT_NE(Cell(0, 5).Flags & CELL_BORDER_FIRST_COLUMN, 0u);
  EXPECT_NE(Cell(5, 0).Flags & CELL_BORDER_FIRST_ROW, 0u);
  EXPECT_NE(Cell(10, 5).Flags & CELL_BORDER_LAST_COLUMN, 0u);
  EXPECT_NE(Cell(5, 9).Flags & CELL_BORDER_LAST_ROW, 0u);
  // The struct is global; resetting it keeps the three tile bits from reaching later tests.
  TerrainGraphics = {};
}

TEST_F(TerrainGraphicsTest, BadFieldsAndTablesAreRefused) {
  EXPECT_TRUE(CheckTerrainField(field).Ok());
  // CELL_NO_GROUND occupies the terrain type bits but is accepted, unlike the out-of-range types
  // tried next.
  Cell(3, 3).Flags = (Cell(3, 3).Flags & ~CELL_TERRAIN_MASK) | CELL_NO_GROUND;
  EXPECT_TRUE(CheckTerrainField(field).Ok());
  for (uint32_t type : {26u, 0x80u, 0xFEu}) {
    Cell(3, 3).Flags = (Cell(3, 3).Flags & ~CELL_TERRAIN_MASK) | type;
    const Status s = CheckTerrainField(field);
    EXPECT_TRUE(s.Failed() && s.error == ERROR_BAD_FIELD) << type;
  }
  // Restores a valid type, leaving the version as the one thing wrong with the field.
  Cell(3, 3).Flags &= ~CELL_TERRAIN_MASK;
  field->Version = 0x60005;
  EXPECT_TRUE(CheckTerrainField(field).Failed());

  // A 32-byte header followed by four tiles of 32 bytes, 160 bytes in all. The low five bits of
  // the first byte give the exponent n of a count of 2^n tiles, so n = 2 fits exactly and n = 3
  // would need 32 + 8 * 32 = 288.
  std::vector<uint8_t> tiles(32 + 4 * 32, 0);
  tiles[0] = 2;
  EXPECT_TRUE(CheckWaterTileTable(tiles.data(), tiles.size()).Ok());
  tiles[0] = 0x23;  // n = 3 after the mask: eight tiles do not fit
  EXPECT_TRUE(CheckWaterTileTable(tiles.data(), tiles.size()).Failed());
  tiles[0] = 31;    // 2^31 tiles: no overflow, refused
  EXPECT_TRUE(CheckWaterTileTable(tiles.data(), tiles.size()).Failed());
  // Sixteen bytes do not even hold the header.
  EXPECT_TRUE(CheckWaterTileTable(tiles.data(), 16).Failed());
  EXPECT_TRUE(CheckGroundTable(GROUND_TABLE_SIZE).Ok());
  EXPECT_TRUE(CheckGroundTable(GROUND_TABLE_SIZE - 1).Failed());
}

}  // namespace

namespace {

// The sample terrain files copied into the test's folder under short names.
class TerrainLoadTest : public test_support::StartFolderTest {
 protected:
  std::vector<uint8_t> bytes = modelscene::MakeField(11, 10, 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());

  void SetUp() override {
    // The base set-up runs first, because the copies below go into its folder.
    StartFolderTest::SetUp();
    const std::string game = std::string(VOSTRAK_GAME_DIR) + "/terrain/";
    const std::pair<const char*, const char*> files[] = {
        {"bodena.gfx", "va.gfx"}, {"bodend.gfx", "vd.gfx"}, {"bodenb.gfx", "vb.gfx"}, {"boden.pal", "v.pal"},
        {"boden.dat", "v.dat"},   {"wasser.gfx", "s.gfx"},  {"wasser.pal", "s.pal"},  {"wasser.dat", "s.dat"}};
    // A ground file's name is the set name plus a letter for the type: va is type 0, vb type 1, vd
    // type 3.
    for (const auto& [from, to] : files) std::filesystem::copy_file(game + from, folder_.Join(to));
    field->TerrainTypeMask = 0x9;  // types 0 and 3
  }
  void TearDown() override {
    // Runs after failed loads as well, so freeing has to cope with graphics that are already gone.
    // It comes before the base class takes over the clean-up.
    FreeTerrainGraphics();
    StartFolderTest::TearDown();
  }
  // Bit t is set when type t has a texture, the same layout as TerrainTypeMask, so the two can be
  // compared directly.
  static uint32_t Loaded() {
    uint32_t mask = 0;
    for (uint32_t t = 0; t < TERRAIN_TYPE_COUNT; ++t) mask |= TerrainVariantTextures[t] != nullptr ? 1u << t : 0;
    return mask;
  }
};

TEST_F(TerrainLoadTest, TheTypeMaskNamesTheRequiredLettersAndOthersLoadWhenPresent) {
  ASSERT_TRUE(LoadTerrainGraphics(field, u"s", u"v").Ok());
  EXPECT_EQ(Loaded(), 0xBu);  // a and d required, b found
  EXPECT_NE(TerrainSetTexture, nullptr);
  EXPECT_NE(TerrainSetPalette, nullptr);
  EXPECT_NE(TerrainVariantPalette, nullptr);
  EXPECT_EQ(TerrainGraphics.WaterTileBits, 2u);
  EXPECT_NE(FieldCellAt(field, 0, 0).Flags & CELL_BORDER_FIRST_ROW, 0u);

  // A reload keeps a saved tile within the new table and relinks the waves.
  FieldCellAt(field, 4, 4).WaterTile = 0x107;
  FieldCellAt(field, 4, 4).Flags |= CELL_WATER_ANIMATED;
  FieldCellAt(field, 4, 4).WaveEntry = 999;
  ASSERT_TRUE(ReloadTerrainGraphics(field, u"s", u"v").Ok());
  // Two tile bits leave four tiles, and 0x107 reduced to its low two bits is 3.
  EXPECT_EQ(FieldCellAt(field, 4, 4).WaterTile, 3u);
  EXPECT_EQ(FieldCellAt(field, 4, 4).Flags & CELL_WATER_ANIMATED, 0u);
  EXPECT_LT(FieldCellAt(field, 4, 4).WaveEntry, WATER_WAVE_COUNT);
}

TEST_F(TerrainLoadTest, AFailedLoadFreesWhatItLoaded) {
  // Type 3 is in the mask, so its missing file makes the whole load fail, and whatever was loaded
  // by then must be released.
  std::filesystem::remove(folder_.Join("vd.gfx"));
  const Status missing = LoadTerrainGraphics(field, u"s", u"v");
  EXPECT_TRUE(missing.Failed());
  EXPECT_EQ(Loaded(), 0u);
  EXPECT_EQ(TerrainSetTexture, nullptr);
  EXPECT_EQ(TerrainGraphics.Ground, nullptr);

  // With type 3 no longer required, the file removed above is allowed to be absent, and the second
  // failure can be put down to the short table.
  field->TerrainTypeMask = 0x1;
  // A ground table cut short is refused after everything else was loaded.
  std::filesystem::resize_file(folder_.Join("v.dat"), GROUND_TABLE_SIZE - 32);
  const Status shortTable = LoadTerrainGraphics(field, u"s", u"v");
  EXPECT_TRUE(shortTable.Failed() && shortTable.error == ERROR_BAD_FIELD);
  EXPECT_EQ(Loaded(), 0u);
  EXPECT_EQ(TerrainSetPalette, nullptr);
  EXPECT_EQ(TerrainVariantPalette, nullptr);
}

}  // namespace
