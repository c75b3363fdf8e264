// The map editor's commands on the sample level test01 in-process (a flat
// field of 35 x 32 vertices at height 0: grass, a patch of sand and rock):
// entering and leaving, marks, the two brushes against their weight formula,
// smoothing, terrain types and fills with their undo, water and cell flags,
// units, saving, and what a network game does with the family.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/error_vectors.h"
#include "platform/file_services.h"
#include "platform/fixed_math.h"
#include "session/net/lockstep_turns.h"
#include "session/state_hash.h"
#include "support/level_start.h"
#include "support/temp_folder.h"
#include "ui/editor/editor_commands.h"
#include "ui/editor/editor_mode.h"
#include "ui/ingame/key_bindings.h"
#include "ui/ingame/selection.h"
#include "world/drives.h"
#include "world/module_instances.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"

namespace {

constexpr uint32_t V = EDITOR_VERTEX;
enum : UnitRef { kTankA = 1, kScoutB = 2 };

class EditorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTerrainQueries();
    InstallDriveRoutines();
    InstallUnitOrderRoutines();
    level = test_support::StartTestLevel("test01");
    ASSERT_TRUE(level.ok);
    view = level.view;
    field = view->Field;
    InstallSelectionRoutines();
    InstallEditorRoutines();
    NetRoleFlags = 0;
    Run(CMD_TOGGLE_EDITOR_MODE);
    ASSERT_NE(GameFlags & GAME_EDITOR, 0u);
    state = PlayerStates[0];
  }
  void TearDown() override {
    NetRoleFlags = 0;
    GameFlags = 0;
    ClearCommandQueue();
    FreeEditorIcons();
    FreeEditorBuffers();
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    UnloadLevel(view);
  }
  static void Run(uint32_t id, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t participant = 0) {
    ExecuteGameCommand({id << 8 | participant, a, b, c});
  }
  FieldCell& Cell(uint32_t c, uint32_t r) const { return FieldCellAt(field, c, r); }
  std::vector<int32_t> Heights() const {
    std::vector<int32_t> out;
    for (size_t i = 0; i < size_t(field->Width) * field->Height; ++i) out.push_back(FieldCells(field)[i].GroundHeight);
    return out;
  }
  std::vector<uint32_t> Flags() const {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < size_t(field->Width) * field->Height; ++i) out.push_back(FieldCells(field)[i].Flags);
    return out;
  }
  // Radius in brush steps of 64 and amount in steps of -64, as the drag gives them.
  static uint32_t Brush(int32_t radiusSteps, int32_t upSteps) {
    return (uint32_t(radiusSteps) & 0xFFFF) | uint32_t(-upSteps) << 16;
  }

  test_support::StartedLevel level;
  WorldView* view = nullptr;
  FieldMap* field = nullptr;
  PlayerStateRecord* state = nullptr;
};

TEST_F(EditorCommands, EnteringTwiceOrLeavingTwiceChangesNothing) {
  const uint32_t flags = GameFlags;
  EXPECT_EQ(flags & (GAME_EDITOR | GAME_PAUSED), GAME_EDITOR | GAME_PAUSED);
  EXPECT_NE(view->State & VIEW_PICK_ALL, 0u);
  Run(CMD_TOGGLE_EDITOR_MODE);
  EXPECT_EQ(GameFlags, flags);

  Run(CMD_TOGGLE_EDITOR_MODE, EDITOR_LEAVE);
  EXPECT_EQ(GameFlags & (GAME_EDITOR | GAME_PAUSED), 0u);
  EXPECT_EQ(view->State & VIEW_PICK_ALL, 0u);
  EXPECT_NE(view->State & VIEW_SELECTION_OVERLAYS, 0u);
  const uint32_t left = GameFlags, viewState = view->State;
  Run(CMD_TOGGLE_EDITOR_MODE, EDITOR_LEAVE);
  EXPECT_EQ(GameFlags, left);
  EXPECT_EQ(view->State, viewState);

  // Outside the editor the family does nothing.
  Run(CMD_EDITOR_MARK, 5 * V, 5 * V);
  Run(CMD_EDITOR_RAISE_BRUSH, Brush(40, 40), 17 * V, 16 * V);
  EXPECT_EQ(state->MarkCount, 0u);
  EXPECT_EQ(Cell(17, 16).GroundHeight, 0);
}

TEST_F(EditorCommands, MarksKeepTheirLimitAndTheViewsCount) {
  Run(CMD_EDITOR_MARK, 5 * V, 6 * V);
  Run(CMD_EDITOR_MARK, 5 * V, 6 * V);
  Run(CMD_EDITOR_MARK, 40 * V, 6 * V);  // off the field
  EXPECT_EQ(state->MarkCount, 1u);
  EXPECT_EQ(view->MarkCount, 1u);
  Run(CMD_EDITOR_UNMARK, 6 * V, 6 * V);  // not marked
  EXPECT_EQ(state->MarkCount, 1u);

  // A full list: the 4097th is refused, a removal closes the gap.
  Run(CMD_EDITOR_CLEAR_MARKS);
  for (uint32_t i = 0; i < EDITOR_MARK_CAPACITY; ++i) {
    state->Marks[i] = {int32_t(i % 35 * V), int32_t(i / 35 % 32 * V) + int32_t(i / (35 * 32))};
  }
  state->MarkCount = EDITOR_MARK_CAPACITY;
  Run(CMD_EDITOR_MARK, 3 * V + 1, 3 * V);
  EXPECT_EQ(state->MarkCount, EDITOR_MARK_CAPACITY);
  const EditorMark last = state->Marks[EDITOR_MARK_CAPACITY - 1];
  Run(CMD_EDITOR_UNMARK, 2 * V, 0);
  EXPECT_EQ(state->MarkCount, EDITOR_MARK_CAPACITY - 1);
  EXPECT_EQ(state->Marks[2].X, int32_t(3 * V));
  EXPECT_EQ(state->Marks[EDITOR_MARK_CAPACITY - 2].X, last.X);
  EXPECT_EQ(view->MarkCount, EDITOR_MARK_CAPACITY - 1);

  // Rows are clamped to the field: a last x of 0x7FFFFFFF marks the row's 35 vertices.
  Run(CMD_EDITOR_CLEAR_MARKS);
  EXPECT_EQ(view->MarkCount, 0u);
  Run(CMD_EDITOR_MARK_ROW, uint32_t(-int32_t(V)), 4 * V, 0x7FFFFFFF);
  EXPECT_EQ(state->MarkCount, 35u);
  Run(CMD_EDITOR_UNMARK_ROW, 0, 4 * V, 9 * V);
  EXPECT_EQ(state->MarkCount, 25u);
  EXPECT_TRUE(IsVertexMarked(state, 10 * V, 4 * V));
  EXPECT_FALSE(IsVertexMarked(state, 9 * V, 4 * V));
}

// The weight of a cell at world distance d from the centre, as the brushes
// define it: (1 + cos(pi d / R)) / 2 of the value, from the Q28 table.
int32_t Weight(int64_t value, int64_t d, int32_t outer) {
  if (d >= outer) return 0;
  return int32_t((value * (int64_t(CosineTable[uint32_t(d * 0x8000 / outer) + 0x8000]) + (1 << 28))) >> 29);
}

TEST_F(EditorCommands, RaiseBrushFollowsTheWeightFormulaAndUndoesTwiceToTheStart) {
  const std::vector<int32_t> before = Heights();
  std::vector<int32_t> depths;
  for (size_t i = 0; i < before.size(); ++i) depths.push_back(FieldCells(field)[i].WaterDepth);
  const uint32_t cc = 17, cr = 16;
  const int32_t radius = 150 * 64, outer = radius + 1, amount = 25 * 64;
  Run(CMD_EDITOR_FORGET_HEIGHTS);
  Run(CMD_EDITOR_RAISE_BRUSH, Brush(150, 25), cc * V, cr * V);
  const FieldCell& middle = Cell(cc, cr);
  uint32_t changed = 0;
  const int32_t reach = (2 * radius) >> 12;
  for (uint32_t r = 0; r < field->Height; ++r)
    for (uint32_t c = 0; c < field->Width; ++c) {
      const FieldCell& cell = Cell(c, r);
      const int64_t dx = cell.WorldX - middle.WorldX, dy = cell.WorldY - middle.WorldY;
      const int64_t d = SquareRoot64(uint64_t(dx * dx + dy * dy));
      const bool inBox = std::abs(int32_t(c) - int32_t(cc)) <= reach && std::abs(int32_t(r) - int32_t(cr)) <= reach;
      const int32_t expected = inBox ? std::min(Weight(amount, d, outer), amount) : 0;
      ASSERT_EQ(cell.GroundHeight, expected) << c << "," << r;
      ASSERT_EQ(cell.WaterDepth, depths[r * field->Width + c] - expected) << c << "," << r;
      if (expected != 0) ++changed;
    }
  EXPECT_EQ(middle.GroundHeight, amount);
  EXPECT_GT(changed, 20u);
  EXPECT_NE(field->ChangeFlags & 1u, 0u);

  Run(CMD_EDITOR_UNDO_HEIGHTS);
  EXPECT_EQ(Heights(), before);
  Run(CMD_EDITOR_UNDO_HEIGHTS);
  EXPECT_EQ(middle.GroundHeight, amount);
  Run(CMD_EDITOR_UNDO_HEIGHTS);
  Run(CMD_EDITOR_UNDO_HEIGHTS);
  EXPECT_EQ(middle.GroundHeight, amount) << "undo twice leaves the terrain as it was";
}

TEST_F(EditorCommands, BrushesOfRadiusZeroChangeTheCentreAloneAndAStrokeReplacesThePendingOne) {
  Run(CMD_EDITOR_FORGET_HEIGHTS);
  Run(CMD_EDITOR_RAISE_BRUSH, Brush(0, 10), 10 * V, 10 * V);
  std::vector<int32_t> heights = Heights();
  EXPECT_EQ(std::count(heights.begin(), heights.end(), 0), std::ptrdiff_t(heights.size() - 1));
  EXPECT_EQ(Cell(10, 10).GroundHeight, 640);
  // The next drag step of the same stroke replaces it.
  Run(CMD_EDITOR_RAISE_BRUSH, Brush(0, 20), 10 * V, 10 * V);
  EXPECT_EQ(Cell(10, 10).GroundHeight, 1280);
  heights = Heights();
  EXPECT_EQ(std::count(heights.begin(), heights.end(), 0), std::ptrdiff_t(heights.size() - 1));

  // The level brush pulls toward the pressed vertex's height + amount and never past it.
  Run(CMD_EDITOR_FORGET_HEIGHTS);
  Run(CMD_EDITOR_LEVEL_BRUSH, Brush(0, 5), 20 * V, 20 * V);
  EXPECT_EQ(Cell(20, 20).GroundHeight, 320);
  Run(CMD_EDITOR_FORGET_HEIGHTS);
  Run(CMD_EDITOR_LEVEL_BRUSH, Brush(80, 3), 20 * V, 20 * V);  // target 320 + 192 from the raised vertex
  for (uint32_t r = 14; r < field->Height; ++r)
    for (uint32_t c = 14; c < field->Width; ++c) ASSERT_LE(Cell(c, r).GroundHeight, 512) << c << "," << r;
  EXPECT_EQ(Cell(20, 20).GroundHeight, 512);
  EXPECT_GT(Cell(22, 20).GroundHeight, 0);
  // A vertex off the field changes nothing, not even the pending stroke.
  const std::vector<int32_t> now = Heights();
  Run(CMD_EDITOR_RAISE_BRUSH, Brush(10, 10), 50 * V, 20 * V);
  EXPECT_EQ(Heights(), now);
}

TEST_F(EditorCommands, SmoothingTakesTheMeanInsideAndChangesNothingAtTheEdges) {
  // A spike on every vertex, one at a time.
  struct Case {
    uint32_t c, r;
    bool smoothed;
  };
  const Case cases[] = {{0, 10, false},  {1, 10, false},  {10, 0, false}, {10, 1, false},
                        {34, 10, false}, {10, 31, false}, {2, 2, true},   {33, 30, true}};
  for (const Case& k : cases) {
    for (size_t i = 0; i < size_t(field->Width) * field->Height; ++i) FieldCells(field)[i].GroundHeight = 0;
    Cell(k.c, k.r).GroundHeight = 600;
    Cell(k.c + (k.c + 1 < field->Width ? 1 : -1), k.r).GroundHeight = 60;
    const int32_t depth = Cell(k.c, k.r).WaterDepth;
    Run(CMD_EDITOR_SNAPSHOT_HEIGHTS);
    Run(CMD_EDITOR_SMOOTH, k.c * V, k.r * V, 0);
    Run(CMD_EDITOR_HEIGHT_CHANGES);
    if (k.smoothed) {
      EXPECT_EQ(Cell(k.c, k.r).GroundHeight, 10) << k.c << "," << k.r;
      EXPECT_EQ(Cell(k.c, k.r).WaterDepth, depth + 590);
    } else {
      EXPECT_EQ(Cell(k.c, k.r).GroundHeight, 600) << k.c << "," << k.r;
    }
  }
  // The buffer then holds the change, for the undo.
  Run(CMD_EDITOR_UNDO_HEIGHTS);
  EXPECT_EQ(Cell(33, 30).GroundHeight, 600);
}

TEST_F(EditorCommands, PaintAndFillsUndoTwiceToTheStartAndAFillOfTheOwnTypeChangesNothing) {
  const std::vector<uint32_t> start = Flags();
  Run(CMD_EDITOR_SNAPSHOT_TYPES);
  Run(CMD_EDITOR_PAINT, 3 * V, 3 * V, 2);
  Run(CMD_EDITOR_PAINT, 3 * V, 3 * V, 26);  // no terrain type
  Run(CMD_EDITOR_TYPE_CHANGES);
  EXPECT_EQ(Cell(3, 3).Flags & CELL_TERRAIN_MASK, 2u);
  Run(CMD_EDITOR_UNDO_TYPES);
  EXPECT_EQ(Flags(), start);
  Run(CMD_EDITOR_UNDO_TYPES);
  EXPECT_EQ(Cell(3, 3).Flags & CELL_TERRAIN_MASK, 2u);
  Run(CMD_EDITOR_UNDO_TYPES);
  EXPECT_EQ(Flags(), start) << "undo twice leaves the terrain as it was";

  // The sand patch (columns 4 to 10, rows 20 to 27) as a region.
  const uint32_t sand = Cell(6, 24).Flags & CELL_TERRAIN_MASK;
  Run(CMD_EDITOR_FILL_REGION, 6 * V, 24 * V, sand);
  EXPECT_EQ(Flags(), start);
  for (int32_t i = 0; i < int32_t(field->Width * field->Height); ++i) ASSERT_EQ(state->TextureBuffer[i], 0);
  Run(CMD_EDITOR_FILL_REGION, 6 * V, 24 * V, 5);
  uint32_t filled = 0;
  for (uint32_t r = 0; r < field->Height; ++r)
    for (uint32_t c = 0; c < field->Width; ++c) {
      const bool was = (start[r * field->Width + c] & CELL_TERRAIN_MASK) == sand;
      const uint32_t now = Cell(c, r).Flags & CELL_TERRAIN_MASK;
      EXPECT_EQ(now, was ? 5u : start[r * field->Width + c] & CELL_TERRAIN_MASK) << c << "," << r;
      filled += was ? 1 : 0;
    }
  EXPECT_GT(filled, 40u);
  Run(CMD_EDITOR_UNDO_TYPES);
  EXPECT_EQ(Flags(), start);

  // Outward to the border: every cell that is not rock becomes rock.
  const uint32_t rock = Cell(28, 6).Flags & CELL_TERRAIN_MASK;
  Run(CMD_EDITOR_FILL_TO_BORDER, 15 * V, 15 * V, rock);
  for (size_t i = 0; i < start.size(); ++i) ASSERT_EQ(FieldCells(field)[i].Flags & CELL_TERRAIN_MASK, rock) << i;
  Run(CMD_EDITOR_UNDO_TYPES);
  EXPECT_EQ(Flags(), start);
  Run(CMD_EDITOR_FILL_TO_BORDER, 15 * V, 15 * V, 30);  // no terrain type
  EXPECT_EQ(Flags(), start);
}

TEST_F(EditorCommands, WaterAndCellFlagsTakeOnlyTheirOwnValues) {
  const int32_t depth = Cell(8, 8).WaterDepth;
  Run(CMD_EDITOR_WATER_DEPTH, uint32_t(-10) << 16, 8 * V, 8 * V);
  EXPECT_EQ(Cell(8, 8).WaterDepth, depth + 640);

  struct Case {
    uint32_t command, value, flag;
    bool taken;
  };
  const Case cases[] = {{CMD_EDITOR_NO_INFLOW, CELL_NO_INFLOW, CELL_NO_INFLOW, true},
                        {CMD_EDITOR_NO_INFLOW, 0, CELL_NO_INFLOW, true},
                        {CMD_EDITOR_NO_INFLOW, 0x80000000u, CELL_NO_INFLOW, false},
                        {CMD_EDITOR_NO_OUTFLOW, CELL_NO_OUTFLOW, CELL_NO_OUTFLOW, true},
                        {CMD_EDITOR_NO_OUTFLOW, CELL_NO_INFLOW, CELL_NO_OUTFLOW, false}};
  for (const Case& k : cases) {
    const uint32_t before = Cell(9, 9).Flags;
    Run(k.command, 9 * V, 9 * V, k.value);
    const uint32_t expected = k.taken ? (before & ~k.flag) | k.value : before;
    EXPECT_EQ(Cell(9, 9).Flags, expected) << std::hex << k.command << " " << k.value;
  }

  Run(CMD_EDITOR_RESOURCE, 2 * V, 2 * V, 1);
  EXPECT_NE(Cell(2, 2).Flags & CELL_RESOURCE_B, 0u);
  Run(CMD_EDITOR_RESOURCE, 2 * V, 2 * V, 1 | EDITOR_RESOURCE_ERASE);
  EXPECT_EQ(Cell(2, 2).Flags & CELL_RESOURCE_B, 0u);
  const uint32_t flags = Cell(2, 2).Flags;
  Run(CMD_EDITOR_RESOURCE, 2 * V, 2 * V, 5);  // no resource there
  EXPECT_EQ(Cell(2, 2).Flags, flags);
  // A huge pass count is held to 128 passes.
  Run(CMD_EDITOR_LEVEL_WATER, 1, 0xFFFFFFFFu);
}

TEST_F(EditorCommands, UnitsAreCreatedForTheOwnerMovedTurnedAndDestroyed) {
  Run(CMD_EDITOR_SET_OWNER, 5);  // test01 has two players
  EXPECT_EQ(state->EditorOwner, 0u);
  Run(CMD_EDITOR_SET_OWNER, 2);
  EXPECT_EQ(state->EditorOwner, 2u);
  const WorldObject* tank = ModuleAt(UnitAt(kTankA)->RootModule)->Object;
  const int32_t x = tank->Transform.t[0] + 6000, y = tank->Transform.t[1] - 3000;
  Run(CMD_EDITOR_CREATE_UNIT, 0x011, uint32_t(x), uint32_t(y));
  UnitRecord* made = UnitAt(state->PlacingUnit);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Player, 2u);
  EXPECT_EQ(made->ArmyId, 0x011u);
  WorldObject* body = ModuleAt(made->RootModule)->Object;
  EXPECT_EQ(body->Transform.t[0], x);

  Run(CMD_EDITOR_MOVE_UNIT, 1000, uint32_t(-500));
  EXPECT_EQ(body->Transform.t[0], x + 1000);
  EXPECT_EQ(made->Destination.X, x + 1000);
  EXPECT_EQ(made->Anchor.Y, y - 500);
  Run(CMD_EDITOR_MOVE_UNIT, 0x40000000, 0);  // off the field: not made
  EXPECT_EQ(body->Transform.t[0], x + 1000);
  Run(CMD_EDITOR_TURN_UNIT, 0x1000);
  EXPECT_EQ(body->Yaw, 0x1000);
  Run(CMD_EDITOR_DROP_UNIT);
  Run(CMD_EDITOR_TURN_UNIT, 0x1000);
  EXPECT_EQ(body->Yaw, 0x1000);

  // Destroying a selected unit takes the selection; the placed unit goes with it.
  AddUnitToSelection(UnitAt(kTankA), &state->Selection);
  AddUnitToSelection(UnitAt(kScoutB), &state->Selection);
  Run(CMD_EDITOR_PICK_UNIT, kScoutB);
  EXPECT_EQ(state->PlacingUnit, uint32_t(kScoutB));
  Run(CMD_EDITOR_DESTROY_UNIT, kTankA);
  // Gone without wrecks: no unit of the neutral owner took their slots.
  EXPECT_EQ(UnitAt(kTankA)->Object, 0u);
  EXPECT_EQ(UnitAt(kScoutB)->Object, 0u);
  EXPECT_EQ(state->PlacingUnit, 0u);
  EXPECT_NE(made->Object, 0u);

  // A type that does not exist leaves no placed unit.
  Run(CMD_EDITOR_CREATE_UNIT, 0xABC, uint32_t(x), uint32_t(y));
  EXPECT_EQ(state->PlacingUnit, 0u);
}

TEST_F(EditorCommands, ANetworkGameDropsTheFamilyOnEveryMachineAlike) {
  Run(CMD_TOGGLE_EDITOR_MODE, EDITOR_LEAVE);
  NetRoleFlags = NET_ROLE_HOST;
  const uint64_t hash = ComputeStateHash();
  Run(CMD_TOGGLE_EDITOR_MODE);
  Run(CMD_EDITOR_DESTROY_UNIT, kTankA);
  GameFlags |= GAME_EDITOR;  // even with the bit set, as a forged flag would set it
  Run(CMD_EDITOR_DESTROY_UNIT, kTankA);
  Run(CMD_EDITOR_RAISE_BRUSH, Brush(30, 30), 10 * V, 10 * V);
  GameFlags &= ~GAME_EDITOR;
  EXPECT_EQ(ComputeStateHash(), hash);
  EXPECT_NE(UnitAt(kTankA)->Object, 0u);
  EXPECT_EQ(GameFlags & GAME_EDITOR, 0u);
}

// --- saving

int gReported = 0;
uint32_t gWriteLimit = 0;
Status (*gWrite)(uint32_t, const void*, FileHandle) = nullptr;
Status CountReport(const Status& s) {
  ++gReported;
  return s;
}
int gWrites = 0;
// The first file (the field) is written whole; the second (the level) gets
// its first bytes, then fails as a full disk would.
Status WriteThenFail(uint32_t size, const void* data, FileHandle file) {
  if (gWrites++ == 0) return gWrite(size, data, file);
  IgnoreFailure(gWrite(std::min(size, gWriteLimit), data, file));
  return Failure(ERROR_FILE_WRITE);
}

std::string Bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(EditorCommands, AFailedLevelWriteKeepsTheOldLevelReportsItAndTheFieldIsStillWritten) {
  test_support::TempFolder folder;
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::create_directories(folder.Join("level"));
  for (const char* name : {"level/test01.lev", "level/test01.fld"})
    std::filesystem::copy_file(home / name, folder.Join(name));
  std::filesystem::current_path(folder.Join(""));
  const std::string oldLevel = Bytes("level/test01.lev"), oldField = Bytes("level/test01.fld");

  Run(CMD_EDITOR_RAISE_BRUSH, Brush(30, 30), 12 * V, 12 * V);
  const ErrorVectorTable errors = ErrorVectors;
  ErrorVectors.ReportErrorVector = CountReport;
  gWrite = FileVectors.WriteFileExact;
  gWriteLimit = 100;
  gWrites = 0;
  FileVectors.WriteFileExact = WriteThenFail;
  gReported = 0;
  Run(CMD_EDITOR_SAVE);
  FileVectors.WriteFileExact = gWrite;
  ErrorVectors = errors;
  EXPECT_EQ(gReported, 1);
  EXPECT_EQ(Bytes("level/test01.lev"), oldLevel);
  EXPECT_FALSE(std::filesystem::exists("level/test01.lev~"));
  const std::string newField = Bytes("level/test01.fld");
  EXPECT_NE(newField, oldField);
  EXPECT_EQ(newField.size(), oldField.size());

  // Whole: both written, and the level reads back through its checks.
  gReported = 0;
  ErrorVectors.ReportErrorVector = CountReport;
  Run(CMD_EDITOR_SAVE);
  ErrorVectors = errors;
  EXPECT_EQ(gReported, 0);
  const std::string newLevel = Bytes("level/test01.lev");
  EXPECT_NE(newLevel, oldLevel);
  EXPECT_TRUE(CheckLevelFile(reinterpret_cast<const uint8_t*>(newLevel.data()), uint32_t(newLevel.size()),
                             u"level\\test01.lev")
                  .Ok());
  std::filesystem::current_path(home);
}

TEST_F(EditorCommands, TheLevelsEndFreesTheBuffersAndGivesTheGameWindowItsKeysBack) {
  Run(CMD_EDITOR_SNAPSHOT_HEIGHTS);
  ASSERT_NE(state->HeightBuffer, nullptr);
  ASSERT_NE(GameWindowKeyOverride, nullptr);
  LevelPlayHooks.LevelStopping();
  EXPECT_EQ(state->HeightBuffer, nullptr);
  EXPECT_EQ(state->TextureBuffer, nullptr);
  EXPECT_EQ(GameWindowKeyOverride, nullptr);
  EXPECT_EQ(CachedEditorIconCount(), 0u);
  LevelPlayHooks.LevelStopping();  // twice, as the session's quit and its end both call it
}

TEST_F(EditorCommands, ExtremeHeightsAndPositionsOfAStoredFieldWrapWithoutFault) {
  // A field passes its check whatever its words hold; the strokes must not
  // overflow on them (the sanitizer builds run this too).
  Cell(10, 10).GroundHeight = INT32_MAX;
  Cell(10, 10).WaterDepth = INT32_MIN;
  Cell(11, 10).GroundHeight = INT32_MIN;
  Cell(12, 10).WorldX = INT32_MIN;
  Run(CMD_EDITOR_FORGET_HEIGHTS);
  Run(CMD_EDITOR_RAISE_BRUSH, Brush(300, -300), 10 * V, 10 * V);
  Run(CMD_EDITOR_LEVEL_BRUSH, Brush(300, 300), 11 * V, 10 * V);
  Run(CMD_EDITOR_UNDO_HEIGHTS);
  Run(CMD_EDITOR_SNAPSHOT_HEIGHTS);
  Run(CMD_EDITOR_SMOOTH, 11 * V, 11 * V);
  Run(CMD_EDITOR_HEIGHT_CHANGES);
  Run(CMD_EDITOR_UNDO_HEIGHTS);
  Run(CMD_EDITOR_WATER_DEPTH, 0x7FFF0000, 10 * V, 10 * V);
  Run(CMD_EDITOR_LEVEL_WATER, 1, 2);
  SUCCEED();
}

}  // namespace
