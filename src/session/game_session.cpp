// The session's state and the simulation step with its pacing.
#include "session/game_session.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel_vectors.h"
#include "session/game_command.h"
#include "session/level_files.h"
#include "session/net/net_peers.h"
#include "session/net/lockstep_session.h"
#include "session/net/lockstep_turns.h"
#include "session/save_game.h"
#include "session/state_hash.h"
#include "shared/session_values.h"
#include "world/army_supply.h"
#include "world/diplomacy.h"
#include "world/fog_visibility.h"
#include "world/path_grid.h"
#include "world/placement.h"
#include "world/research.h"
#include "world/player_economy.h"
#include "world/module_instances.h"
#include "world/module_types.h"
#include "graphics/models.h"
#include "world/target_selection.h"
#include "world/units.h"
#include "world/world_objects.h"
#include "world/level_triggers.h"
#include "session/level_session.h"
#include "world/effects.h"
#include "world/fog_shades.h"
#include "world/terrain_graphics.h"
#include "world/world_view.h"

uint32_t GameFlags = GAME_PAUSED | GAME_NOT_STARTED;
uint32_t TurnCounter = 1;
uint32_t TurnSent = 0;
// GameTick raises this once the level has started and turns back at TICK_LEAD_LIMIT. It does not
// lower it, so steps stop at the limit until other code does.
int32_t TickLead = 0;
std::atomic<uint32_t> TickPaceCountdown{TICK_PACE_PERIOD};
std::atomic<uint32_t> EndFrameCount{0};
std::atomic<uint32_t> SaveWriteDepth{0};
uint32_t SessionFrameCounter = 0;
SpinLockWord GameLock{0};
uint32_t LocalPlayerIndex = 0;

// Records are handed out in the order of binding, while PlayerStates is indexed by participant and
// holds null where none is bound.
PlayerStateRecord PlayerStateStore[PARTICIPANT_COUNT];
PlayerStateRecord* PlayerStates[PARTICIPANT_COUNT] = {};

namespace {
uint32_t StatesBound = 0;
}

// Belongs before a new round of BindPlayerState: it takes back all records at once, and the zeroed
// names are what ends the strings copied later.
void ClearPlayerStates() {
  std::memset(static_cast<void*>(PlayerStateStore), 0, sizeof(PlayerStateStore));
  for (PlayerStateRecord*& state : PlayerStates) state = nullptr;
  StatesBound = 0;
}

PlayerStateRecord* BindPlayerState(uint32_t index, uint32_t player, const char16_t* name) {
  // Null means the index is out of range or all records are handed out. Binding an index twice
  // uses up a second record.
  if (index >= PARTICIPANT_COUNT || StatesBound >= PARTICIPANT_COUNT) return nullptr;
  PlayerStateRecord* state = &PlayerStateStore[StatesBound++];
  state->PlayerNumber = player;
  state->ChosenSpeed = GAME_SPEED_MIN;
  // Stops one unit short of the array and writes no NUL; the end of the name comes from the
  // cleared store.
  for (uint32_t i = 0; name != nullptr && i + 1 < PARTICIPANT_NAME_UNITS && name[i] != 0; ++i)
    state->Name[i] = name[i];
  PlayerStates[index] = state;
  return state;
}

void ClearFocusedModule(uint32_t module) {
  // Zero stands for no focus, so there is nothing to clear.
  if (module == 0) return;
  for (PlayerStateRecord* state : PlayerStates)
    if (state != nullptr && state->FocusedModule == module) state->FocusedModule = 0;
}

bool IsFocusedByOtherParticipant(uint32_t module, uint32_t participant) {
  for (uint32_t p = 0; p < PARTICIPANT_COUNT; ++p)
    if (p != participant && PlayerStates[p] != nullptr && module != 0 && PlayerStates[p]->FocusedModule == module)
      return true;
  return false;
}

// The world's upcalls that the session answers.
void InstallSessionRoutines() {
  UnitUpcalls.ClearFocusedModule = [](struct ModuleInstance* module) { ClearFocusedModule(ModuleReference(module)); };
  TargetSelectionCalls.TestPlayerFlag = TestPlayerFlag;
  // A player some participant plays is never the computer's.
  EconomyCalls.IsPlayerControlledByParticipant = [](uint32_t player) {
    for (uint32_t p = 0; p < PARTICIPANT_COUNT; ++p)
      if (ParticipantPlayer(p) == player) return true;
    return false;
  };
  PlacementLinks.EditorMode = [] { return (GameFlags & GAME_EDITOR) != 0; };
  ProductionLinks.FastProduction = [] { return (GameFlags & GAME_FAST_PRODUCTION) != 0; };
  ProductionLinks.RefreshPlacementList = [] { CommandCalls.RefreshPlacementList(); };
  ResearchCalls.GameFlags = [] { return GameFlags; };
  DiplomacyCalls.RenameParticipantPlayer = [](uint32_t from, uint32_t to) {
    // The count is clamped so that the loop cannot run past the table. The player number is held
    // in both the set-up records and the player states, and both must change together.
    const uint32_t setups = std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS);
    for (uint32_t i = 0; i < setups; ++i)
      if (PlayerSetupTable[i].PlayerNumber == from) PlayerSetupTable[i].PlayerNumber = to;
    for (PlayerStateRecord* state : PlayerStates)
      if (state != nullptr && state->PlayerNumber == from) state->PlayerNumber = to;
  };
  LevelTriggerCalls.LevelHeader = [](uint32_t* size) {
    *size = LevelHeaderCopy != nullptr ? LevelHeaderSize : 0;
    return LevelHeaderCopy;
  };
  // Bits outside GAME_LOCAL_FLAGS are dropped, and flags can be set this way but not cleared.
  LevelTriggerCalls.SetLocalGameFlags = [](uint32_t bits) { GameFlags |= bits & GAME_LOCAL_FLAGS; };
  LevelTriggerCalls.EndLevel = [](uint32_t ending, uint32_t result) {
    LevelEnding = int32_t(ending);
    LevelResult = result;
    // Set last, when the ending and the result are already stored.
    GameFlags |= GAME_LEVEL_OVER;
  };
  // The terrain's loading steps are the loading screen's; craters dent the terrain.
  TerrainLoading = {.SetStageSteps = [](uint32_t steps) { LoadingProgress.Steps = steps; },
                    .Step = LoadingProgressStep};
  EffectCraterBlast = [](FieldMap* field, int32_t x, int32_t y, int32_t depth, int32_t radius, int32_t type) {
    return BlastTerrainCrater(field, CraterCentre{x, y}, depth, radius, type);
  };
}

void OnGamePaceTimer() {
  // Counts down to zero and stays there. A plain subtraction at zero would wrap to 0xffffffff and
  // hold back the next step; a failed exchange reloads the count, so a reset by TakePacing in
  // between is kept.
  uint32_t countdown = TickPaceCountdown.load();
  while (countdown != 0 && !TickPaceCountdown.compare_exchange_weak(countdown, countdown - 1)) {
  }
  // Play time stands still while a save is being written.
  if (SaveWriteDepth.load() == 0) std::atomic_ref<uint32_t>(PlayTime80Hz).fetch_add(1);
}

namespace {

void ReleaseGameLock() { KernelVectors.LockVectors.ReleaseSpinLock(&GameLock); }

// The pacing: a step once per four 80 Hz counts.
bool TakePacing() {
  // Succeeds at zero alone and starts the next period in the same atomic step. Counts that pass at
  // zero are not saved up, so a long delay gives one step and not a burst.
  uint32_t zero = 0;
  return TickPaceCountdown.compare_exchange_strong(zero, TICK_PACE_PERIOD);
}

// The editor moves the ground under the units: every other step they stand
// on it again by their movement class.
void SetUnitsOnGround(WorldView* view) {
  if (view == nullptr || UnitPool == nullptr) return;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    UnitRecord& unit = UnitPool[i];
    const ModuleInstance* root = unit.Object != 0 && !IsTemporaryUnit(&unit) ? ModuleAt(unit.RootModule) : nullptr;
    WorldObject* o = root != nullptr && root->Type != nullptr ? UnitObject(view, &unit) : nullptr;
    if (o == nullptr) continue;
    const uint32_t movement = root->Type->Word(MT_MOVEMENT_CLASS);
    // The class indexes PlacementTable, so a unit with a value beyond it is skipped.
    if (movement >= MOVEMENT_CLASS_COUNT) continue;
    PlacementTable[movement](view, o, {o->Transform.t[0], o->Transform.t[1], root->Type->Signed(MT_GROUND_HEIGHT)});
    UpdateObjectTransform(o);
  }
}

// In the editor GameTick returns before its own tick increment, so the tick is counted here. Ticks
// 2, 18 and 34 rebuild passability, 16 and 32 the occupancy, so the two never fall on one tick.
void EditorUpkeep() {
  ++GameTickCounter;
  if (GameTickCounter % 2 == 0) SetUnitsOnGround(EconomyLinks.MapView());
  if (GameTickCounter % 16 == 2) BuildStaticPassability();
  if (GameTickCounter % 16 == 0) RebuildDynamicOccupancy();
}

// The local player's fog shades follow the visibility bytes; the water and
// the visibility bytes are the shared state of the field.
void RunPhase(uint32_t phase, WorldView* view) {
  // Without a view the field is null too. Phases 0, 2, 4 and 6 then still do all their work, and
  // phase 7 its grid update.
  FieldMap* field = view != nullptr ? EconomyLinks.ViewField(view) : nullptr;
  const uint32_t local = view != nullptr ? view->ViewPlayer : LocalPlayer;
  // One phase runs per step, so a round takes eight; upkeep sits at 2 and 6 and thus comes every
  // fourth step.
  switch (phase) {
    case 0:
      TickPlayerEconomy();
      PublishLocalPlayerTotals();
      ShareTechnologyWithAllies();
      AdvanceLevelLightCycle();
      break;
    case 1:
      if (field != nullptr) SpreadWaterForward(field);
      break;
    case 2:
    case 6:
      UpdatePlayerUpkeep();
      break;
    case 3:
      if (field != nullptr) FadeTerrainFog(field, local);
      if (view != nullptr) RunWorldObjectOperation(view, OBJECT_OP_REFRESH_VISIBILITY);
      if (field != nullptr) FadeTerrainFog(field, local);
      break;
    case 4:
      RebuildDynamicOccupancy();
      break;
    case 5:
      if (field != nullptr) SpreadWaterBackward(field);
      break;
    case 7:
      // Current sight is rebuilt from nothing: clearing must come before the reveal and the
      // marking, or it would wipe them, and the fog is faded after both.
      if (field != nullptr) ClearCurrentVisibility(field);
      if ((GameFlags & GAME_MAP_REVEALED) != 0 && field != nullptr) RevealMapForPlayer(field, local);
      if (view != nullptr) {
        RunWorldObjectOperation(view, OBJECT_OP_MARK_SIGHT);
        RunWorldObjectOperation(view, OBJECT_OP_REFRESH_VISIBILITY);
      }
      if (field != nullptr) FadeTerrainFog(field, local);
      UpdateKnownGridCells();
      break;
  }
}

}  // namespace

void GameTick() {
  // A call that finds the lock taken is dropped, not made to wait. From here on each return must
  // release the lock.
  if (!KernelVectors.LockVectors.TryAcquireSpinLock(&GameLock)) return;
  if ((GameFlags & GAME_NOT_STARTED) == 0) {
    if (TickLead >= TICK_LEAD_LIMIT) return ReleaseGameLock();
    ++TickLead;
  }
  if ((NetRoleFlags & NET_ROLE_CLIENT) != 0) {
    // A client is paced by its turn gate alone, without the 80 Hz count that the other roles use.
    if (!ClientTurnGate()) return ReleaseGameLock();
  } else {
    if (!TakePacing()) return ReleaseGameLock();
    // The pacing period is already used up when the host's gate refuses, so the next try waits for
    // a new one.
    if ((NetRoleFlags & NET_ROLE_HOST) != 0 && !HostTurnGate()) return ReleaseGameLock();
  }
  // Turns count even during a pause, while GameTickCounter stands still.
  ++TurnCounter;
  if ((GameFlags & GAME_EDITOR) != 0) {
    EditorUpkeep();
    RecordStepStateHash();
    return ReleaseGameLock();
  }
  if ((GameFlags & (GAME_PAUSED | GAME_NOT_STARTED)) != 0) return ReleaseGameLock();
  // Tick 8 gives phase 0 and tick 15 phase 7.
  const uint32_t phase = ++GameTickCounter & 7;
  WorldView* view = EconomyLinks.MapView();
  if (view != nullptr) RunWorldObjectOperation(view, OBJECT_OP_UPDATE);
  // Triggers see the objects as updated in this step, but before its phase has run; tick 20, for
  // one, falls on phase 4.
  if (GameTickCounter % 20 == 0) EvaluateLevelTriggers();
  RunPhase(phase, view);
  // Taken after the phase so that the hash covers the whole step; the save follows while the lock
  // is still held.
  RecordStepStateHash();
  SaveAtHostStepIfWanted();
  ReleaseGameLock();
}
