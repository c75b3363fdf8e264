// The map editor's keys and mouse gestures on test01 in-process. Where a test
// looks at the commands a gesture sends, the machine plays host of a network
// game, so that they wait in the queue instead of running.
#include <gtest/gtest.h>

#include <vector>

#include "gui/game_classes.h"
#include "platform/keyboard_input.h"
#include "platform/locks_random.h"
#include "session/net/lockstep_turns.h"
#include "session/state_hash.h"
#include "support/level_start.h"
#include "ui/editor/editor_commands.h"
#include "ui/editor/editor_input.h"
#include "ui/editor/editor_mode.h"
#include "ui/ingame/selection.h"
#include "world/drives.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/world_view_camera.h"

namespace {

// Column and row numbers times V give the vertex positions that commands and marks carry, so
// column 12 is 12 * V.
constexpr uint32_t V = EDITOR_VERTEX;

// Runs each test on a started test01 with the editor switched on. Keys go in through Key, mouse
// gestures through Press, Drag and Release, which call the editor's handlers directly with a null
// second argument. Commands take effect at once until Capture is called; after that only Queued
// and QueuedIds show them.
class EditorInput : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTerrainQueries();
    InstallDriveRoutines();
    InstallUnitOrderRoutines();
    level = test_support::StartTestLevel("test01");
    ASSERT_TRUE(level.ok);
    view = level.view;
    InstallSelectionRoutines();
    InstallEditorRoutines();
    ResetEditorPage();
    // The role must be 0 before the command below, since a host would only queue it and the check
    // on GameFlags would fail.
    NetRoleFlags = 0;
    KeyModifierState = 0;
    // The id sits above the low byte of the first word, hence the shift by 8. With 0 as the second
    // word the editor turns on; a test below passes EDITOR_LEAVE there to turn it off.
    ExecuteGameCommand({CMD_TOGGLE_EDITOR_MODE << 8, 0, 0, 0});
    ASSERT_NE(GameFlags & GAME_EDITOR, 0u);
  }
  void TearDown() override {
    NetRoleFlags = 0;
    KeyModifierState = 0;
    GameFlags = 0;
    ClearCommandQueue();
    FreeEditorIcons();
    FreeEditorBuffers();
    // GoogleTest runs TearDown even after a failed assertion in SetUp, so the pool pointer is
    // checked before it is read. Object 0 marks a free slot. The units go before UnloadLevel
    // because destroying them needs the view.
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    UnloadLevel(view);
  }
  // Commands from here on wait in the queue.
  static void Capture() {
    // Whatever was queued earlier is dropped, so a test that presses its page or tool key before
    // Capture sees only the gesture's commands.
    NetRoleFlags = NET_ROLE_HOST;
    ClearCommandQueue();
  }
  static std::vector<GameCommand> Queued() {
    // A copy in sending order, which stays valid when the queue is cleared afterwards.
    return {GameCommandQueue.Commands, GameCommandQueue.Commands + GameCommandQueue.End};
  }
  static std::vector<uint32_t> QueuedIds() {
    std::vector<uint32_t> ids;
    for (const GameCommand& c : Queued()) ids.push_back(CommandId(c));
    return ids;
  }
  // Offers the key to the view's table first and to the window's only if the view did not use it.
  // KeyModifierState keeps the given value after the call, until the next Key or a direct
  // assignment.
  void Key(uint32_t key, uint32_t modifiers = 0) {
    KeyModifierState = modifiers;
    if (!DispatchEditorViewKey(view, key, modifiers)) DispatchEditorWindowKey(view, key, modifiers);
  }
  // The ground point of a vertex, and the view's screen point of the press or drag.
  struct Ground {
    int32_t x, y, depth;
  };
  Ground At(uint32_t c, uint32_t r) const {
    // Takes column, then row. The depth 100 only has to differ from VIEW_NO_DEPTH, to count as a
    // hit on the ground.
    const FieldCell& cell = FieldCellAt(view->Field, c, r);
    return {cell.WorldX, cell.WorldY, 100};
  }
  // The depth alone says that there is no ground; the position 0, 0 carries no meaning.
  static constexpr Ground kNoGround{0, 0, VIEW_NO_DEPTH};
  void Press(Ground g, int32_t sx = 100, int32_t sy = 100) {
    // Press and current point start out equal, so the drag offset begins at zero. Drag moves only
    // the current point: a press at 200, 200 and a drag to 230, 180 give the offset 30, -20.
    view->DragPressX = view->DragCurrentX = sx;
    view->DragPressY = view->DragCurrentY = sy;
    OnEditorButtonDown(view, nullptr, VIEW_NO_DEPTH, g.x, g.y, g.depth);
  }
  void Drag(Ground g, int32_t sx, int32_t sy) {
    view->DragCurrentX = sx;
    view->DragCurrentY = sy;
    OnEditorDrag(view, nullptr, VIEW_NO_DEPTH, g.x, g.y, g.depth);
  }
  void Release(Ground g) { OnEditorButtonUp(view, nullptr, VIEW_NO_DEPTH, g.x, g.y, g.depth); }

  test_support::StartedLevel level;
  WorldView* view = nullptr;
};

TEST(EditorKeys, RowsWithoutModifiersIgnoreShiftAndRowsWithModifiersWantOneOfThem) {
  const KeyBinding plain{LetterKey('u'), 0, nullptr}, alt{LetterKey('u'), KEY_ALT, nullptr};
  struct Case {
    const KeyBinding& row;
    uint32_t key, modifiers;
    bool matches;
  };
  // KEY_ALT covers both Alt keys and one of them is enough, so right Alt with Ctrl still matches.
  // A row without modifiers tolerates Shift but refuses Ctrl and Alt.
  const Case cases[] = {
      {plain, LetterKey('u'), 0, true},          {plain, LetterKey('u'), KEY_LEFT_SHIFT, true},
      {plain, LetterKey('u'), KEY_LEFT_CTRL, false}, {plain, LetterKey('u'), KEY_RIGHT_ALT, false},
      {plain, LetterKey('v'), 0, false},         {alt, LetterKey('u'), KEY_LEFT_ALT, true},
      {alt, LetterKey('u'), KEY_RIGHT_ALT | KEY_LEFT_CTRL, true}, {alt, LetterKey('u'), 0, false},
      {alt, LetterKey('u'), KEY_LEFT_SHIFT, false},
  };
  for (const Case& k : cases)
    EXPECT_EQ(EditorKeyMatches(k.row, k.key, k.modifiers), k.matches) << std::hex << k.key << " " << k.modifiers;
  // The counts leave out the closing row: the last counted row has a key, the row at the count
  // itself has key 0.
  EXPECT_NE(EditorWindowKeyTable[EDITOR_WINDOW_KEY_COUNT - 1].Key, 0u);
  EXPECT_EQ(EditorWindowKeyTable[EDITOR_WINDOW_KEY_COUNT].Key, 0u);
  EXPECT_EQ(EditorViewKeyTable[EDITOR_VIEW_KEY_COUNT].Key, 0u);
}

TEST_F(EditorInput, UndoWorksOnTheHeightAndTypePagesOnly) {
  Capture();
  // A key's index here is the number of the page it opens, which the assertion in the loop
  // confirms.
  const uint32_t pageKeys[6] = {LetterKey('a'), LetterKey('p'), LetterKey('w'), LetterKey('e'), LetterKey('b'),
                                LetterKey('r')};
  const uint32_t expected[6] = {CMD_EDITOR_UNDO_HEIGHTS, CMD_EDITOR_UNDO_TYPES, 0, 0, 0, 0};
  for (uint32_t page = 0; page < 6; ++page) {
    Key(pageKeys[page]);
    ASSERT_EQ(EditorPage.Page, page);
    // Drops anything the page key itself queued, so that only the two undo keys are counted.
    ClearCommandQueue();
    Key(LetterKey('u'));
    Key(LetterKey('u'), KEY_LEFT_ALT);
    const std::vector<uint32_t> ids = QueuedIds();
    // Plain u and Alt+u send the same command, so a page with undo yields it twice.
    if (expected[page] == 0) EXPECT_TRUE(ids.empty()) << "page " << page;
    else EXPECT_EQ(ids, (std::vector<uint32_t>{expected[page], expected[page]})) << "page " << page;
  }
}

TEST_F(EditorInput, PageUpStepsTheOwnerRoundThePlayersOnTheUnitPageOnly) {
  GameCountersRecord.PlayerCount = 3;
  Key(LetterKey('w'));
  Key(KEY_PAGE_UP);
  EXPECT_EQ(EditorPage.Owner, 1u);
  Key(LetterKey('e'));
  std::vector<uint32_t> owners;
  // With three players the owner runs from 1 to 3: starting at 1 it goes 2, 3 and back to 1, and
  // Page Down from 1 then wraps to 3.
  for (int i = 0; i < 3; ++i) {
    Key(KEY_PAGE_UP);
    owners.push_back(EditorPage.Owner);
  }
  EXPECT_EQ(owners, (std::vector<uint32_t>{2, 3, 1}));
  Key(KEY_PAGE_DOWN);
  EXPECT_EQ(EditorPage.Owner, 3u);
  // The count is global, so the test puts it back to 2.
  GameCountersRecord.PlayerCount = 2;
}

TEST_F(EditorInput, DigitsRecallTheStartCamerasAndAltDigitsStoreThem) {
  for (uint32_t k = 1; k <= 7; ++k) {
    // Player k's block has index k - 1. Each gets its own x, 44000 for player 2 and 50000 for
    // player 5, so a mixed-up block would show.
    PlayerStartBlocks[k - 1][0] = 40000 + 2000 * k;
    PlayerStartBlocks[k - 1][1] = uint32_t(-30000);
    PlayerStartBlocks[k - 1][2] = 23170;
    PlayerStartBlocks[k - 1][3] = 0x400;
    // The low half holds the yaw, the high half a second signed value: for k = 2 the word is
    // 0xE0002000. Even k = 7 gives only 0x7000, so the yaw stays positive as a signed 16-bit
    // number.
    PlayerStartBlocks[k - 1][4] = uint32_t(-0x2000) << 16 | (0x1000 * k);
  }
  for (uint32_t k = 1; k <= 7; ++k) {
    Key(LetterKey(char('0' + k)));
    EXPECT_EQ(view->Yaw, int32_t(0x1000 * k)) << k;
    EXPECT_EQ(GetViewCameraPosition(view).x, int32_t(40000 + 2000 * k)) << k;
  }
  // Asks the view's table directly, because Key would pass an unused key on to the window's table
  // and hide the result.
  EXPECT_FALSE(DispatchEditorViewKey(view, LetterKey('0'), 0)) << "there is no start camera of player 0";
  EXPECT_FALSE(DispatchEditorViewKey(view, LetterKey('8'), 0));

  Key(LetterKey('2'));
  // Stores the camera just recalled from player 2 into block 4, player 5's, whose yaw changes from
  // 0x5000 to 0x2000.
  Key(LetterKey('5'), KEY_LEFT_ALT);
  EXPECT_EQ(PlayerStartBlocks[4][0], PlayerStartBlocks[1][0]);
  EXPECT_EQ(PlayerStartBlocks[4][4] & 0xFFFF, 0x2000u);
}

TEST_F(EditorInput, ABrushDragSendsTheOffsetFromThePressAndShiftMakesItsRadiusZero) {
  Key(LetterKey('h'));
  Capture();
  Press(At(12, 10), 200, 200);
  Drag(At(14, 8), 230, 180);
  KeyModifierState = KEY_LEFT_SHIFT;
  Drag(At(14, 8), 240, 170);
  KeyModifierState = 0;
  Release(At(14, 8));
  const std::vector<GameCommand> sent = Queued();
  // One command precedes the raises, each drag adds one raise, and the release adds none.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(CommandId(sent[0]), CMD_EDITOR_FORGET_HEIGHTS);
  EXPECT_EQ(CommandId(sent[1]), CMD_EDITOR_RAISE_BRUSH);
  // The low half is the radius from the horizontal offset, the high half the signed vertical
  // offset: 30 and -20 pack to 0xFFEC001E.
  EXPECT_EQ(sent[1].A, 30u + (uint32_t(-20) << 16));
  // The brush stays at the pressed vertex, column 12 and row 10, although the drag is over 14, 8.
  EXPECT_EQ(sent[1].B, 12 * V);
  EXPECT_EQ(sent[1].C, 10 * V);
  EXPECT_EQ(sent[2].A & 0xFFFF, 0u) << "Shift: radius 0";
  // 0xFFFF - 29 is 0xFFE2, which is -30 in 16 bits: 170 less the pressed 200. Shift clears the
  // radius but leaves the height offset.
  EXPECT_EQ(sent[2].A >> 16, 0xFFFFu - 29);
  EXPECT_NE(view->State & VIEW_GROUND_MARKER, 0u);
}

TEST_F(EditorInput, APressWithoutGroundSendsOnlyTheSnapshotsAndLeavesTheMarkAnchorEmpty) {
  Capture();
  struct Case {
    uint32_t key;
    std::vector<uint32_t> sent;
  };
  const Case cases[] = {{LetterKey('a'), {}},
                        {LetterKey('g'), {CMD_EDITOR_SNAPSHOT_HEIGHTS}},
                        {LetterKey('p'), {CMD_EDITOR_SNAPSHOT_TYPES}},
                        {LetterKey('f'), {}},
                        {LetterKey('q'), {}},
                        {LetterKey('n'), {}},
                        {LetterKey('r'), {}},
                        {LetterKey('s'), {}}};
  for (const Case& k : cases) {
    Key(k.key);
    ClearCommandQueue();
    Press(kNoGround);
    Drag(kNoGround, 130, 120);
    EXPECT_EQ(QueuedIds(), k.sent) << std::hex << k.key;
  }
  // The marking drag after it finds ground but no anchor.
  ClearCommandQueue();
  Drag(At(5, 5), 140, 140);
  EXPECT_TRUE(Queued().empty());
  // Only a press on ground sets the anchor; the drag over vertex 5, 5 has not made up for it.
  EXPECT_EQ(EditorGesture.MarkAnchorX, EDITOR_NO_POSITION);
}

TEST_F(EditorInput, MarkingASmallerRectangleFromTheSameAnchorDropsTheRowsThatLeftIt) {
  Key(LetterKey('s'));
  ASSERT_EQ(EditorPage.Page, 0u);
  ASSERT_EQ(EditorPage.Tools[0], 3u);
  PlayerStateRecord* state = PlayerStates[0];
  Press(At(2, 2));
  Drag(At(6, 5), 150, 150);
  // Both corners count: columns 2 to 6 and rows 2 to 5 make 5 * 4 = 20.
  EXPECT_EQ(state->MarkCount, 5u * 4u);
  Drag(At(4, 3), 130, 130);
  EXPECT_EQ(state->MarkCount, 3u * 2u);
  // Walks the larger, earlier rectangle, so vertices such as 6, 5 are checked to have lost their
  // mark.
  for (uint32_t r = 2; r <= 5; ++r)
    for (uint32_t c = 2; c <= 6; ++c)
      EXPECT_EQ(IsVertexMarked(state, int32_t(c * V), int32_t(r * V)), c <= 4 && r <= 3) << c << "," << r;
  // With Shift a new press keeps the marks; without, it empties them.
  KeyModifierState = KEY_LEFT_SHIFT;
  Press(At(10, 10));
  // Still 6: the press neither empties the marks nor marks its own vertex.
  EXPECT_EQ(state->MarkCount, 6u);
  KeyModifierState = 0;
  OnEditorMiddleClick(view);
  EXPECT_EQ(state->MarkCount, 0u);
}

TEST_F(EditorInput, TheArrowsStepTerrainTypesAndArmyFamiliesAndWrap) {
  Key(LetterKey('p'));
  uint32_t textured = 0;
  for (uint32_t t = 0; t <= EDITOR_LAST_TERRAIN_TYPE; ++t) textured += TerrainTypeHasTextures(t) ? 1 : 0;
  ASSERT_GT(textured, 1u);
  const uint32_t first = EditorPage.TerrainType;
  for (uint32_t i = 0; i < textured; ++i) {
    Key(KEY_RIGHT);
    EXPECT_TRUE(TerrainTypeHasTextures(EditorPage.TerrainType));
    // The subtraction is unsigned, so a palette offset beyond the chosen type wraps to a huge
    // number and fails too. One comparison thus checks both ends of the visible palette.
    EXPECT_LT(EditorPage.TerrainType - EditorPage.PaletteOffset, EDITOR_PALETTE_CELLS);
    EXPECT_EQ(EditorPage.PaletteOffset % EDITOR_PALETTE_ROW, 0u);
  }
  EXPECT_EQ(EditorPage.TerrainType, first) << "once round the textured types";
  Key(KEY_LEFT);
  Key(KEY_RIGHT);
  EXPECT_EQ(EditorPage.TerrainType, first);

  // Units: the first family starts at 0x010 (0x010 to 0x016); objects: 0x0F0 to
  // 0x0F2, of which the wreck is listed but not placed.
  Key(LetterKey('e'));
  EXPECT_EQ(EditorPage.UnitType, 0x010u);
  EXPECT_EQ(PickedArmyType, 0x010u);
  Key(KEY_UP);
  EXPECT_EQ(EditorPage.UnitType, 0x011u);
  Key(KEY_DOWN);
  // The first step down goes from 0x011 to 0x010, the second wraps to the family's last type,
  // 0x016.
  Key(KEY_DOWN);
  EXPECT_EQ(EditorPage.UnitType, 0x016u) << "wraps inside the family";
  Key(KEY_RIGHT);
  EXPECT_EQ(EditorPage.UnitType, 0x018u);
  Key(KEY_LEFT);
  // Stepping back lands on 0x016, not on the family's first type, 0x010.
  EXPECT_EQ(EditorPage.UnitType, 0x016u);
  Key(LetterKey('b'));
  EXPECT_EQ(EditorPage.ObjectType, 0x0F1u);
  Key(KEY_UP);
  EXPECT_EQ(EditorPage.ObjectType, 0x0F2u);
  Key(KEY_UP);
  EXPECT_EQ(EditorPage.ObjectType, 0x0F1u) << "the wreck is skipped";
  Key(KEY_RIGHT);
  EXPECT_EQ(EditorPage.ObjectType, 0x0F1u) << "the only family: round to itself";
  EXPECT_FALSE(IsArmyTypeOfKind(EDITOR_PAGE_OBJECTS, 0x0F0));
  EXPECT_TRUE(IsArmyTypeListed(EDITOR_PAGE_OBJECTS, 0x0F0));
  EXPECT_FALSE(IsArmyTypeListed(EDITOR_PAGE_UNITS, 0x0F1));

  // Shift and Ctrl turn the lights instead.
  Capture();
  Key(KEY_LEFT, KEY_LEFT_SHIFT);
  Key(KEY_DOWN, KEY_LEFT_SHIFT | KEY_RIGHT_CTRL);
  const std::vector<GameCommand> sent = Queued();
  // Three commands from two keys: Shift alone turns the first light, while Shift with Ctrl turns
  // the first and the second. Left and right go into A, up and down into B.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(CommandId(sent[0]), CMD_EDITOR_TURN_FIRST_LIGHT);
  EXPECT_EQ(int32_t(sent[0].A), -EDITOR_LIGHT_STEP);
  EXPECT_EQ(CommandId(sent[1]), CMD_EDITOR_TURN_FIRST_LIGHT);
  EXPECT_EQ(int32_t(sent[1].B), EDITOR_LIGHT_STEP);
  EXPECT_EQ(CommandId(sent[2]), CMD_EDITOR_TURN_SECOND_LIGHT);
}

TEST_F(EditorInput, HoverFramesOnTheUnitPageLeavePoolsHashAndRandomStateAlone) {
  Key(LetterKey('e'));
  // Selects the shared generator so that a draw made while hovering would change a state compared
  // below; the local one is compared as well.
  UseSharedRandom();
  const uint64_t hash = ComputeStateHash();
  const uint32_t shared = SharedRandomState, local = LocalRandomState.load();
  uint32_t units = 0;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) units += UnitPool[i].Object != 0 ? 1 : 0;
  uint32_t fits = 0;
  for (uint32_t frame = 0; frame < 100; ++frame) {
    // Column and row repeat after 20 and 17 frames, so together only after 340: the 100 frames
    // visit 100 different vertices.
    const Ground g = At(5 + frame % 20, 5 + frame % 17);
    fits += OnEditorHover(view, nullptr, VIEW_NO_DEPTH, g.x, g.y, g.depth) == 0x17 ? 1 : 0;
  }
  // At least one position must accept the unit, or the loop would exercise only refusals.
  EXPECT_GT(fits, 0u);
  EXPECT_EQ(OnEditorHover(view, nullptr, VIEW_NO_DEPTH, 0, 0, VIEW_NO_DEPTH), 0x18) << "no ground";
  uint32_t after = 0;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) after += UnitPool[i].Object != 0 ? 1 : 0;
  EXPECT_EQ(after, units);
  EXPECT_EQ(ComputeStateHash(), hash);
  EXPECT_EQ(SharedRandomState, shared);
  EXPECT_EQ(LocalRandomState.load(), local);
}

TEST_F(EditorInput, APressOnTheUnitPageCreatesForTheOwnerAndTheReleaseLetsItGo) {
  Key(LetterKey('e'));
  Key(KEY_PAGE_UP);  // owner 2
  PlayerStateRecord* state = PlayerStates[0];
  const Ground g = At(20, 12);
  Press(g);
  // The command ran at once, as Capture was not called, so PlacingUnit already refers to the new
  // unit. The release sets it back to 0, meaning none.
  UnitRecord* made = UnitAt(state->PlacingUnit);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Player, 2u);
  EXPECT_EQ(made->ArmyId, EditorPage.UnitType);
  Release(g);
  EXPECT_EQ(state->PlacingUnit, 0u);
  // An object goes to the neutral owner.
  Key(LetterKey('b'));
  Press(At(22, 14));
  made = UnitAt(state->PlacingUnit);
  ASSERT_NE(made, nullptr);
  // EditorPage.Owner was stepped to 2 above, yet the object page does not use it.
  EXPECT_EQ(made->Player, 0u);
  EXPECT_EQ(made->ArmyId, 0x0F1u);
}

TEST_F(EditorInput, APressOnEmptyGroundOpensTheSelectionBoxAndTheReleaseClosesIt) {
  Key(LetterKey('e'));
  Key(LetterKey('l'));
  Capture();
  Press(At(3, 28));
  // The box is a flag in the view's own state, so it appears although the command to clear the
  // selection is still waiting.
  EXPECT_NE(view->State & VIEW_DRAG_FRAME, 0u);
  EXPECT_EQ(QueuedIds(), (std::vector<uint32_t>{CMD_CLEAR_SELECTION}));
  Release(At(3, 28));
  EXPECT_EQ(view->State & VIEW_DRAG_FRAME, 0u);
}

TEST_F(EditorInput, AltEOfTheGameWindowDoesNothingInANetworkGame) {
  // Leaves the editor before Capture, while commands still run at once.
  ExecuteGameCommand({CMD_TOGGLE_EDITOR_MODE << 8, EDITOR_LEAVE, 0, 0});
  ASSERT_EQ(GameFlags & GAME_EDITOR, 0u);
  Capture();
  const uint64_t hash = ComputeStateHash();
  // The key counts as used even though it does nothing here.
  EXPECT_TRUE(RunGameWindowKey(view, LetterKey('e'), KEY_LEFT_ALT));
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(GameFlags & GAME_EDITOR, 0u);
  EXPECT_EQ(ComputeStateHash(), hash);
  // In single player the same key enters, and in the editor it leaves.
  NetRoleFlags = 0;
  EXPECT_TRUE(RunGameWindowKey(view, LetterKey('e'), KEY_LEFT_ALT));
  EXPECT_NE(GameFlags & GAME_EDITOR, 0u);
  // Inside the editor the key goes through the editor's own tables instead of RunGameWindowKey.
  Key(LetterKey('e'), KEY_LEFT_ALT);
  EXPECT_EQ(GameFlags & GAME_EDITOR, 0u);
}

}  // namespace
