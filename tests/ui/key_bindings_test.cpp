// The level's key tables and the event jump on the sample level test01
// in-process: player 1's tank A (unit 1), scout B (2), factory (3), scouts C
// and D; player 2's tank E (6). In a network game (this machine a client) the
// keys' commands wait in the queue, where the tests read them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/keyboard_input.h"
#include "gui/frame_loop.h"
#include "session/game_main.h"
#include "session/level_session.h"
#include "session/net/lockstep_turns.h"
#include "session/screenshots.h"
#include "shared/session_values.h"
#include "support/level_start.h"
#include "ui/ingame/event_jump.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/key_bindings.h"
#include "ui/ingame/map_view_mouse.h"
#include "ui/ingame/selection.h"
#include "ui/ingame/video_messages.h"
#include "world/module_instances.h"
#include "world/path_grid.h"
#include "world/terrain_queries.h"

namespace {

// The key tests pass a key and its modifier bits to DispatchMapViewKey or RunGameWindowKey, then
// check the returned flag and what the key did. With NetRoleFlags set to client or host,
// TakePosted reads and empties the command queue; with the role at 0, the tests look at the player
// records, flags, camera or selection instead. The jump tests fill VideoWindow by hand, since its
// cursor shape decides whether a jump is offered, done or over. Roles, flags, queue and messages
// are globals, which SetUp and TearDown both reset.
enum : UnitRef { kTankA = 1, kScoutB = 2, kFactory = 3, kEnemyE = 6 };
// The short names stand for the left keys only. The right ones have their own values, so a case
// can mix sides, such as right Shift with left Ctrl.
constexpr uint32_t kNone = 0, kShift = KEY_LEFT_SHIFT, kCtrl = KEY_LEFT_CTRL, kAlt = KEY_LEFT_ALT;
constexpr uint32_t kRightCtrl = KEY_RIGHT_CTRL, kRightAlt = KEY_RIGHT_ALT, kRightShift = KEY_RIGHT_SHIFT;

// The defaulted comparison covers all four values, and comparing vectors of these also checks the
// number and order of commands. The id is the plain CMD value, without the shift by 8 used when a
// command is built.
struct Posted {
  uint32_t id, a, b, c;
  bool operator==(const Posted&) const = default;
};

class KeyBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTerrainQueries();
    level = test_support::StartTestLevel("test01");
    ASSERT_TRUE(level.ok);
    view = level.view;
    // The path grids are made from the level's field, so the level must be started first; TearDown
    // frees them before unloading it.
    ASSERT_TRUE(AllocPathGrids(view->Field).Ok());
    InstallSelectionRoutines();
    InstallMapViewCallbacks(view);
    ResetVideoMessages();
    LocalPlayer = 1;
    NetRoleFlags = 0;
    GameFlags = 0;
    // A command left by an earlier test would otherwise turn up in the first TakePosted.
    ClearCommandQueue();
  }
  void TearDown() override {
    NetRoleFlags = 0;
    GameFlags = 0;
    ClearCommandQueue();
    ResetVideoMessages();
    // Units are destroyed while the view is still loaded, because DestroyUnit takes it. The null
    // test covers a SetUp that stopped before the pool existed.
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    FreePathGrids();
    UnloadLevel(view);
  }
  // Replaces the selection by executing the commands directly, so they don't appear among the
  // posted ones. The clear comes first, so an empty list simply empties the selection. The command
  // id sits above the low eight bits of the first word, hence the shift.
  static void Select(std::initializer_list<UnitRef> units) {
    ExecuteGameCommand({CMD_CLEAR_SELECTION << 8, 0, 0, 0});
    for (const UnitRef r : units) ExecuteGameCommand({CMD_ADD_UNITS_TO_SELECTION << 8, r, 0, 0});
  }
  // Returns the waiting commands in queue order and empties the queue, so each call sees only what
  // was posted since the last one and a second call in a row returns nothing.
  static std::vector<Posted> TakePosted() {
    std::vector<Posted> out;
    for (uint32_t i = 0; i < GameCommandQueue.End; ++i) {
      const GameCommand& c = GameCommandQueue.Commands[i];
      out.push_back({CommandId(c), c.A, c.B, c.C});
    }
    ClearCommandQueue();
    return out;
  }
  // The object of the unit's root module, whose Transform.t gives the position. Nothing is checked
  // for null, so the unit must be alive and have a root module.
  static const WorldObject* Body(UnitRef r) { return ModuleAt(UnitAt(r)->RootModule)->Object; }

  test_support::StartedLevel level;
  WorldView* view = nullptr;
};

// The flag is the handler's return value, and the list is the whole expected queue; an empty list
// means that nothing may be posted.
struct KeyCase {
  uint32_t key, modifiers;
  bool used;
  std::vector<Posted> posted;
};

TEST_F(KeyBindings, TheMapViewMatchesAllThreeModifiersEitherKeyOfAPairCounting) {
  // Both units are player 1's, because the stop key posts nothing once a foreign unit is selected.
  Select({kTankA, kScoutB});
  NetRoleFlags = NET_ROLE_CLIENT;
  const uint32_t one = LetterKey('1'), s = LetterKey('s');
  // Digits count groups from zero: 1 posts group 0 and 8 posts group 7, while 9 has no binding.
  // Ctrl or Alt alone stores a group, but both together match nothing. For s, Shift with Alt is a
  // binding of its own that stops, although Shift alone halts and Alt alone cancels the attack.
  const KeyCase cases[] = {
      {one, kNone, true, {{CMD_CONTROL_GROUP, 0, 0, 1}}},
      {one, kShift, true, {{CMD_CONTROL_GROUP, 0, GROUP_ADD, 1}}},
      {one, kCtrl, true, {{CMD_CONTROL_GROUP, 0, GROUP_STORE, 1}}},
      {one, kRightCtrl, true, {{CMD_CONTROL_GROUP, 0, GROUP_STORE, 1}}},
      {one, kAlt, true, {{CMD_CONTROL_GROUP, 0, GROUP_STORE, 1}}},
      {LetterKey('8'), kRightAlt, true, {{CMD_CONTROL_GROUP, 7, GROUP_STORE, 1}}},
      {one, kRightShift | kCtrl, true, {{CMD_CONTROL_GROUP, 0, GROUP_STORE | GROUP_ADD, 1}}},
      {one, kShift | kRightAlt, true, {{CMD_CONTROL_GROUP, 0, GROUP_STORE | GROUP_ADD, 1}}},
      {one, kCtrl | kAlt, false, {}},
      {LetterKey('9'), kNone, false, {}},
      {s, kNone, true, {{CMD_STOP_SELECTION, 0, 0, 0}}},
      {s, kShift, true, {{CMD_HALT_SELECTION, 0, 0, 0}}},
      {s, KEY_SHIFT, true, {{CMD_HALT_SELECTION, 0, 0, 0}}},
      {s, kShift | kCtrl, false, {}},
      {s, kAlt, true, {{CMD_CANCEL_ATTACK, 0, 0, 0}}},
      {s, kShift | kAlt, true, {{CMD_STOP_SELECTION, 0, 0, 0}}},
      {LetterKey('d'), kAlt, true, {{CMD_RECYCLE_SELECTION, 0, 0, 0}}},
      {LetterKey('d'), kNone, false, {}},
      {LetterKey('a'), kNone, true, {{CMD_SELECT_ALL_FACTORIES, 0, 0, 0}}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(DispatchMapViewKey(view, c.key, c.modifiers), c.used) << std::hex << c.key << " " << c.modifiers;
    // The queue is drained for every case, even an unused key, so a stray command is reported with
    // the key that posted it.
    EXPECT_EQ(TakePosted(), c.posted) << std::hex << c.key << " " << c.modifiers;
  }
}

TEST_F(KeyBindings, TheGameWindowIgnoresShiftButMatchesCtrlAndAlt) {
  NetRoleFlags = NET_ROLE_CLIENT;
  const uint32_t q = LetterKey('q'), g = LetterKey('g');
  // Slowing down passes minus one as an unsigned value, 0xffffffff, in the command's first
  // parameter. Shift leaves g at plus one, whereas Ctrl makes it match nothing.
  const KeyCase cases[] = {
      {q, kAlt, true, {{CMD_PLAYER_QUIT, 0, 0, 0}}},
      {q, kShift | kRightAlt, true, {{CMD_PLAYER_QUIT, 0, 0, 0}}},
      {q, kNone, false, {}},
      {q, kCtrl | kAlt, false, {}},
      {LetterKey('p'), kNone, true, {{CMD_TOGGLE_PAUSE_VOTE, 0, 0, 0}}},
      {LetterKey('p'), kShift, true, {{CMD_TOGGLE_PAUSE_VOTE, 0, 0, 0}}},
      {g, kAlt, true, {{CMD_CHANGE_GAME_SPEED, uint32_t(-1), 0, 0}}},
      {g, kNone, true, {{CMD_CHANGE_GAME_SPEED, 1, 0, 0}}},
      {g, kShift, true, {{CMD_CHANGE_GAME_SPEED, 1, 0, 0}}},
      {g, kCtrl, false, {}},
      {LetterKey('s'), kNone, false, {}},  // a map-view key: dropped here
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(RunGameWindowKey(view, c.key, c.modifiers), c.used) << std::hex << c.key << " " << c.modifiers;
    EXPECT_EQ(TakePosted(), c.posted) << std::hex << c.key << " " << c.modifiers;
  }
  // The host of a network game does not quit by key.
  NetRoleFlags = NET_ROLE_HOST;
  // The key still counts as used: a true result says that a binding matched, not that it had an
  // effect.
  EXPECT_TRUE(RunGameWindowKey(view, q, kAlt));
  EXPECT_TRUE(TakePosted().empty());
}

TEST_F(KeyBindings, BlockedKeysWaitWhilePausedOrBlockedAndOrdersNeedAnOwnSelection) {
  // The own tank alone would allow the order; one enemy unit beside it is enough to hold it back.
  Select({kTankA, kEnemyE});
  NetRoleFlags = NET_ROLE_CLIENT;
  EXPECT_TRUE(DispatchMapViewKey(view, LetterKey('s'), kNone));
  EXPECT_TRUE(TakePosted().empty());  // a foreign unit in the selection
  for (const uint32_t flag : {uint32_t(GAME_PAUSED), uint32_t(GAME_INPUT_BLOCKED)}) {
    // Assigning rather than adding the flag tests each one alone, so either is enough to block the
    // keys.
    GameFlags = flag;
    EXPECT_TRUE(DispatchMapViewKey(view, LetterKey('1'), kNone));
    EXPECT_TRUE(DispatchMapViewKey(view, LetterKey('a'), kNone));
    EXPECT_TRUE(TakePosted().empty()) << flag;
  }
  // Not blocked: the camera keys and the game window's.
  EXPECT_TRUE(RunGameWindowKey(view, LetterKey('p'), kNone));
  // GameFlags still holds GAME_INPUT_BLOCKED from the last round of the loop, so the pause vote is
  // posted despite it.
  EXPECT_EQ(TakePosted().size(), 1u);
}

TEST_F(KeyBindings, CheatKeysActOnlyInSinglePlayerWithCheatMode) {
  PlayerRecord& me = PlayerRecords[1];
  const uint32_t stock = me.StockA, supply = me.PowerBaseSupply, capacity = me.PowerCapacity;
  const uint32_t x = LetterKey('x'), e = LetterKey('e'), z = LetterKey('z');
  // Without cheat mode the three keys are matched and return true, but the stock and the flags
  // must stay as they were.
  EXPECT_TRUE(RunGameWindowKey(view, x, kCtrl | kAlt));
  EXPECT_TRUE(RunGameWindowKey(view, z, kCtrl | kAlt));
  EXPECT_TRUE(DispatchMapViewKey(view, LetterKey('v'), kCtrl | kAlt));
  EXPECT_EQ(me.StockA, stock);
  EXPECT_EQ(GameFlags, 0u);

  GameFlags = GAME_CHEAT_MODE;
  // Cheat mode is on here, so the network role alone must stop the key.
  NetRoleFlags = NET_ROLE_HOST;
  EXPECT_TRUE(RunGameWindowKey(view, x, kCtrl | kAlt));
  EXPECT_EQ(me.StockA, stock);

  NetRoleFlags = 0;
  EXPECT_TRUE(RunGameWindowKey(view, x, kRightCtrl | kAlt));
  EXPECT_EQ(me.StockA, stock + 16000);
  EXPECT_TRUE(RunGameWindowKey(view, e, kCtrl | kAlt));
  // One press raises supply and capacity by the same 1600.
  EXPECT_EQ(me.PowerBaseSupply, supply + 1600);
  EXPECT_EQ(me.PowerCapacity, capacity + 1600);
  EXPECT_TRUE(RunGameWindowKey(view, z, kCtrl | kAlt));
  // The comparison is with the whole flag word, so z must flip fast production and leave cheat
  // mode set. The second press turns it off again.
  EXPECT_EQ(GameFlags, GAME_CHEAT_MODE | GAME_FAST_PRODUCTION);
  EXPECT_TRUE(RunGameWindowKey(view, z, kCtrl | kAlt));
  EXPECT_EQ(GameFlags, uint32_t(GAME_CHEAT_MODE));

  FieldCell* cells = FieldCells(view->Field);
  EXPECT_TRUE(DispatchMapViewKey(view, LetterKey('v'), kCtrl | kAlt));
  EXPECT_NE(GameFlags & GAME_MAP_REVEALED, 0u);
  const size_t count = size_t(view->Field->Width) * view->Field->Height;
  size_t seen = 0;
  // Counts the cells whose entry 1 has its low bit set; the sum equals width times height only if
  // no cell was left out.
  for (size_t i = 0; i < count; ++i) seen += (cells[i].Visibility[1] & 1) != 0;
  EXPECT_EQ(seen, count);
  EXPECT_TRUE(DispatchMapViewKey(view, LetterKey('v'), kCtrl | kAlt));
  EXPECT_EQ(GameFlags & GAME_MAP_REVEALED, 0u);
}

TEST_F(KeyBindings, CameraKeysTargetTheSelectionCentreAndTheLastEventKeepingTheAngles) {
  const int32_t yaw = view->Yaw, pitch = view->Pitch, distance = view->TargetDistance;
  const int32_t targetX = view->TargetX, targetY = view->TargetY;
  // With nothing selected there is no centre to go to, so the key is used but the target must not
  // move.
  Select({});
  EXPECT_TRUE(DispatchMapViewKey(view, KEY_SELECT, kNone));
  EXPECT_EQ(view->TargetX, targetX);
  EXPECT_TRUE(DispatchMapViewKey(view, KEY_SPACE, kAlt));  // no event yet
  EXPECT_EQ(view->TargetX, targetX);
  EXPECT_EQ(view->TargetY, targetY);

  Select({kTankA});
  EXPECT_TRUE(DispatchMapViewKey(view, KEY_SELECT, kNone));
  const SelectionCentre centre = GetSelectionCentre();
  EXPECT_EQ(view->TargetX, centre.x);
  EXPECT_EQ(view->TargetY, centre.y);

  // The event lies 100 units beside the factory. The camera aims at the nearest terrain vertex
  // rather than at the event itself, so the expected target is worked out with the same query.
  VideoWindow.LastEventX = Body(kFactory)->Transform.t[0] + 100;
  VideoWindow.LastEventY = Body(kFactory)->Transform.t[1];
  EXPECT_TRUE(DispatchMapViewKey(view, KEY_SPACE, kAlt));
  const TerrainVertexPoint ground = GetNearestTerrainVertex(view->Field, VideoWindow.LastEventX, VideoWindow.LastEventY);
  EXPECT_EQ(view->TargetX, ground.x);
  EXPECT_EQ(view->TargetY, ground.y);
  EXPECT_EQ(view->TargetZ, ground.height);
  EXPECT_EQ(view->Yaw, yaw);
  EXPECT_EQ(view->Pitch, pitch);
  EXPECT_EQ(view->TargetDistance, distance);

  const uint32_t state = view->State;
  EXPECT_TRUE(DispatchMapViewKey(view, LetterKey('c'), kAlt));
  // The exclusive or keeps only the bits that changed, so this passes whichever way the limits
  // stood before, and fails if another bit moved too.
  EXPECT_EQ(view->State ^ state, uint32_t(VIEW_PLAY_LIMITS));
}

TEST_F(KeyBindings, TabFlipsTheHiddenPanelBitOfItsSettingAndKeepsTheOthers) {
  SettingsBlock settings{};
  SettingsBlock* const saved = KernelVectors.Settings;
  const uint32_t savedRead = KernelVectors.SettingsBytesRead;
  // The settings are swapped for a block on this test's stack, so the saved pointer and size must
  // be put back before the test returns.
  KernelVectors.Settings = &settings;
  KernelVectors.SettingsBytesRead = SETTINGS_BLOCK_SIZE;
  // These bits stand for other options in the same setting; Tab must carry them through both
  // presses.
  constexpr uint32_t kOtherBits = 0x13;
  SetSettingDword(kOtherBits, SETTING_PANEL_OPTIONS);
  EXPECT_TRUE(RunGameWindowKey(view, KEY_TAB, kNone));
  const uint32_t hidden = GetSettingDword(0, SETTING_PANEL_OPTIONS);
  // The game window ignores Shift, so this press counts as a plain Tab and undoes the first: 0x13
  // gains the hidden bit, then returns to 0x13.
  EXPECT_TRUE(RunGameWindowKey(view, KEY_TAB, kShift));
  const uint32_t shown = GetSettingDword(0, SETTING_PANEL_OPTIONS);
  KernelVectors.Settings = saved;
  KernelVectors.SettingsBytesRead = savedRead;
  EXPECT_EQ(hidden, kOtherBits | PANEL_OPTION_HIDDEN);
  EXPECT_EQ(shown, kOtherBits);
}

// The bit Tab leaves in the settings decides how the next game screen opens.
TEST_F(KeyBindings, AHiddenPanelSettingOpensTheNextGameScreenWithTheMapViewToTheEdge) {
  SettingsBlock settings{};
  SettingsBlock* const saved = KernelVectors.Settings;
  const uint32_t savedRead = KernelVectors.SettingsBytesRead;
  KernelVectors.Settings = &settings;
  KernelVectors.SettingsBytesRead = SETTINGS_BLOCK_SIZE;
  ScreenWidth = 640;
  ScreenHeight = 480;
  InstallGameScreenRoutines();
  // Both arrays are indexed by the bool of the loop: entry 0 is the shown panel, entry 1 the
  // hidden one.
  int32_t mapRight[2] = {};
  uint32_t sidePage[2] = {};
  for (const bool hidden : {false, true}) {
    // The setting is written before the screen is opened, because it is the opening that must
    // follow it. The page and the map's right edge are read before Close, while GameScreen is
    // still there.
    SetSettingDword(hidden ? PANEL_OPTION_HIDDEN : 0, SETTING_PANEL_OPTIONS);
    const Result<WorldView*> opened = LevelScreenRoutines.Open();
    ASSERT_TRUE(opened.Ok());
    LevelScreenRoutines.ShowGame();
    sidePage[hidden] = GetPageIndex(reinterpret_cast<WindowRecord*>(&GameScreen->SidePanelStack)).value_or(99);
    mapRight[hidden] = ViewWindow(&GameScreen->MapView)->Right;
    LevelScreenRoutines.Close();
  }
  ResetWindowState();
  KernelVectors.Settings = saved;
  KernelVectors.SettingsBytesRead = savedRead;
  EXPECT_EQ(sidePage[false], 0u);
  EXPECT_LT(mapRight[false], 640);
  EXPECT_EQ(sidePage[true], 1u);
  // With the panel hidden the map view's right edge equals the screen width of 640; with the panel
  // shown it ends short of that.
  EXPECT_EQ(mapRight[true], 640);
}

TEST(ScreenshotNames, TheNumberCountsOnAndWrapsFrom99To00) {
  const struct {
    const char16_t* before;
    const char16_t* after;
  } cases[] = {{u"screen00.pcx", u"screen01.pcx"}, {u"screen09.pcx", u"screen10.pcx"},
               {u"screen59.pcx", u"screen60.pcx"}, {u"screen99.pcx", u"screen00.pcx"}};
  // The name is a global, so it is saved here and put back after the cases.
  char16_t saved[SCREENSHOT_NAME_UNITS];
  std::copy(ScreenshotName, ScreenshotName + SCREENSHOT_NAME_UNITS, saved);
  for (const auto& c : cases) {
    // A fixed number of units is copied, whatever the length of the text, so each name in the
    // table must fill it. All have 12 characters and a terminator.
    std::copy(c.before, c.before + SCREENSHOT_NAME_UNITS, ScreenshotName);
    AdvanceScreenshotNumber();
    EXPECT_EQ(std::u16string(ScreenshotName), std::u16string(c.after));
  }
  std::copy(saved, saved + SCREENSHOT_NAME_UNITS, ScreenshotName);
}

// --- the jump to an event

TEST_F(KeyBindings, SpaceJumpsToTheEventAndBackspaceOrASecondSpaceReturns) {
  const int32_t eyeX = view->EyeX, eyeY = view->EyeY, yaw = view->Yaw;
  const int32_t x = Body(kScoutB)->Transform.t[0], y = Body(kScoutB)->Transform.t[1];
  // The first three values are the event's x and y and the yaw the camera should take; the last is
  // the kind of jump.
  VideoWindow.Current = {x, y, 0x2000, 0, 0, VIDEO_JUMP_CAMERA_STORED};
  // The event is filled in, yet without the offered cursor shape Space must leave the camera
  // alone.
  VideoWindow.CursorShape = VIDEO_CURSOR_NONE;
  EXPECT_TRUE(DispatchMapViewKey(view, KEY_SPACE, kNone));  // nothing offered
  EXPECT_EQ(view->EyeX, eyeX);

  // The cursor shape carries the state of the jump: offered, then at the event after the first
  // Space, then none after the return. The same key therefore goes or comes back depending on it.
  VideoWindow.CursorShape = VIDEO_CURSOR_JUMP_OFFERED;
  EXPECT_TRUE(DispatchMapViewKey(view, KEY_SPACE, kNone));
  const TerrainVertexPoint ground = GetNearestTerrainVertex(view->Field, x, y);
  EXPECT_EQ(view->TargetX, ground.x);
  EXPECT_EQ(view->TargetY, ground.y);
  EXPECT_EQ(view->Yaw, 0x2000);
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_AT_EVENT);
  EXPECT_EQ(VideoWindow.LastEventX, x);
  EXPECT_EQ(VideoWindow.LastEventY, y);
  EXPECT_TRUE(DispatchMapViewKey(view, KEY_SPACE, kNone));  // at the event: back
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_NONE);
  EXPECT_EQ(view->Yaw, yaw);
  // The eye is compared as well as the yaw, so the return must restore the position exactly.
  EXPECT_EQ(view->EyeX, eyeX);
  EXPECT_EQ(view->EyeY, eyeY);

  // A camera jump without storing; Backspace returns.
  VideoWindow.Current.JumpKind = VIDEO_JUMP_CAMERA;
  // Zeroing the last event place shows that this kind of jump leaves it alone, whereas the first
  // kind wrote x and y there.
  VideoWindow.LastEventX = VideoWindow.LastEventY = 0;
  VideoWindow.CursorShape = VIDEO_CURSOR_JUMP_OFFERED;
  JumpToLastEvent(view);
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_AT_EVENT);
  EXPECT_EQ(VideoWindow.LastEventX, 0);
  EXPECT_TRUE(DispatchMapViewKey(view, KEY_BACKSPACE, kNone));
  EXPECT_EQ(view->EyeX, eyeX);
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_NONE);
}

TEST_F(KeyBindings, BackspaceBeforeAnyJumpLeavesTheCameraWhereItIs) {
  // No jump has been made since SetUp reset the messages, so there is no earlier camera to return
  // to; going to a blank one would move the eye.
  const int32_t eyeX = view->EyeX, eyeY = view->EyeY, eyeZ = view->EyeZ;
  EXPECT_TRUE(DispatchMapViewKey(view, KEY_BACKSPACE, kNone));
  EXPECT_EQ(view->EyeX, eyeX);
  EXPECT_EQ(view->EyeY, eyeY);
  EXPECT_EQ(view->EyeZ, eyeZ);
}

TEST_F(KeyBindings, ABuildingMessageSelectsTheOwnBuildingStandingExactlyOnItsPlace) {
  const int32_t x = Body(kFactory)->Transform.t[0], y = Body(kFactory)->Transform.t[1];
  const int32_t eyeX = view->EyeX;
  // One unit off in x is already a miss: the position must match exactly, with no nearest building
  // taken instead.
  VideoWindow.Current = {x + 1, y, 0, 0, 0, VIDEO_JUMP_SELECT_BUILDING};
  VideoWindow.CursorShape = VIDEO_CURSOR_JUMP_OFFERED;
  Select({});
  JumpToLastEvent(view);
  EXPECT_TRUE(IsCurrentSelectionEmpty());  // nothing stands exactly there
  // A miss uses up the offer too, which is why the shape is set again before the second try.
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_NONE);

  // Only x is corrected; the kind of jump and y stay, so the exact position alone makes the
  // difference.
  VideoWindow.Current.EventX = x;
  VideoWindow.CursorShape = VIDEO_CURSOR_JUMP_OFFERED;
  JumpToLastEvent(view);
  EXPECT_TRUE(IsUnitSelected(UnitAt(kFactory)));
  EXPECT_EQ(view->EyeX, eyeX);  // the camera stays
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_NONE);
}

}  // namespace
