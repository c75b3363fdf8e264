/*
 * Runs the level's win and loss rules on tables that sit in the level header and are changed in
 * place. A pass counts the units once, re-evaluates the triggers in index order, then looks for
 * the first armed outcome whose trigger holds and whose player is still in the game. That outcome
 * marks the player defeated and either ends the level or removes the player's units. The
 * prediction walks the same tables with assumed answers and keeps its truth bits in a local word,
 * so nothing is written back.
 */
#include "world/level_triggers.h"

#include "resources/field_map.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/diplomacy.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/terrain_queries.h"
#include "world/units.h"

namespace {

// The default hooks report no header, so EvaluateLevelTriggers and PredictLevelWin return early
// until real ones are installed.
uint8_t* NoHeader(uint32_t* size) {
  *size = 0;
  return nullptr;
}
void NoFlags(uint32_t) {}
void NoWidgets() {}
void NoEnd(uint32_t, uint32_t) {}

constexpr uint32_t SLOT_IN_GAME = 1;
constexpr uint32_t SLOT_DEFEATED = 2;
constexpr uint32_t SLOT_OUT = 3;
constexpr uint32_t SMALL_CAPACITY_A = 4000;
// Bit 0 of a visibility byte is the whole map shown, which only the view
// player's machine sets: counting it would split a network game.
constexpr uint8_t EXPLORED_SHARED_BITS = 0xF8;
constexpr uint32_t PERCENT = 100;

bool InGame(uint32_t player) { return player < PLAYER_COUNT && PlayerSlotFlags[player] == SLOT_IN_GAME; }

LevelTrigger TriggerAt(uint8_t* tables, uint32_t index) { return {tables + index * TRIGGER_BYTES}; }
LevelOutcome OutcomeAt(uint8_t* tables, uint32_t index) {
  // The tables pointer starts at the first trigger, not at the header, hence the difference:
  // outcome 2 lies at 0x400 + 2 * 8 = 0x410.
  return {tables + (LEVEL_OUTCOMES_AT - LEVEL_TRIGGERS_AT) + index * OUTCOME_BYTES};
}

uint64_t TruthBits(const uint8_t* tables) {
  uint64_t truth = 0;
  for (uint32_t t = 0; t < TRIGGER_SLOTS; ++t) truth |= uint64_t(tables[t * TRIGGER_BYTES] & 1) << t;
  return truth;
}
// The range test comes first because shifting a 64-bit value by 64 or more is undefined.
bool TruthOf(uint64_t truth, uint32_t index) { return index < TRIGGER_SLOTS && (truth >> index & 1) != 0; }

// The units of one pass, counted once from the view's list.
struct UnitCensus {
  uint32_t units[PLAYER_COUNT] = {};
  uint32_t buildings[PLAYER_COUNT] = {};
  WorldView* view = nullptr;
};

bool RootIsBuilding(const UnitRecord* unit) {
  const ModuleInstance* root = ModuleAt(unit->RootModule);
  return root != nullptr && root->Type != nullptr && IsBuildingKind(root->Type->Kind());
}

// The class-0 objects of the view's list: the units' root objects.
template <typename Visit>
void ForEachListedUnit(WorldView* view, Visit visit) {
  if (view == nullptr) return;
  for (WorldObject* object = view->VisibleList; object != nullptr; object = object->Next) {
    if (object->Class != WORLD_CLASS_UNIT) continue;
    // Temporary units are left out, so they neither keep a player alive nor count toward an army.
    const UnitRecord* unit = UnitOfObject(object);
    if (unit != nullptr && !IsTemporaryUnit(unit) && unit->Player < PLAYER_COUNT) visit(unit);
  }
}

UnitCensus CountUnits(WorldView* view) {
  UnitCensus census;
  census.view = view;
  ForEachListedUnit(view, [&](const UnitRecord* unit) {
    ++census.units[unit->Player];
    if (RootIsBuilding(unit)) ++census.buildings[unit->Player];
  });
  return census;
}

// Walks the list anew on each call, since the census holds no counts per army.
uint32_t CountArmy(WorldView* view, uint32_t player, uint32_t army) {
  uint32_t count = 0;
  ForEachListedUnit(view, [&](const UnitRecord* unit) { count += unit->Player == player && unit->ArmyId == army; });
  return count;
}

bool ExploredAtLeast(WorldView* view, uint32_t player, int32_t threshold) {
  const FieldMap* field = view != nullptr ? view->Field : nullptr;
  if (field == nullptr) return false;
  const uint64_t cells = uint64_t(field->Width) * field->Height;
  if (cells == 0) return false;
  const FieldCell* cell = FieldCells(field);
  uint64_t known = 0;
  for (uint64_t i = 0; i < cells; ++i) known += (cell[i].Visibility[player] & EXPLORED_SHARED_BITS) != 0;
  // The division rounds down: 199 of 1000 cells give 19 percent and miss a threshold of 20. A
  // threshold of 0 or less holds with nothing explored.
  return int64_t(known * PERCENT / cells) >= threshold;
}

// Returns the new truth value of one trigger; the caller stores it. Only the countdown writes to
// its trigger here, so evaluating a trigger twice in a pass would run its clock twice.
bool Evaluate(uint8_t* tables, uint32_t index, const UnitCensus& census) {
  LevelTrigger trigger = TriggerAt(tables, index);
  const uint32_t a = trigger.A();
  const bool known = a < PLAYER_COUNT;  // a player past 7 owns nothing and has no record
  switch (trigger.Code()) {
    case TRIGGER_NO_UNITS:
      return !known || census.units[a] == 0;
    case TRIGGER_NO_BUILDINGS:
      return !known || census.buildings[a] == 0;
    case TRIGGER_NO_ARMY:
      return !known || CountArmy(census.view, a, trigger.C()) == 0;
    case TRIGGER_OUT_OR_ALLIED: {
      const uint32_t b = uint32_t(trigger.B());
      // Both players pass InGame before GetRelation is asked, so it gets only valid player
      // indices.
      return !InGame(a) || !InGame(b) || GetRelation(a, b) >= RELATION_ALLIANCE;
    }
    case TRIGGER_STOCK_A:
      return known && int64_t(PlayerRecords[a].StockA) >= trigger.B();
    case TRIGGER_STOCK_B:
      return known && int64_t(PlayerRecords[a].StockB) >= trigger.B();
    case TRIGGER_INCOME_B:
      return known && int64_t(PlayerRecords[a].IncomeB) >= trigger.B();
    case TRIGGER_ARMY_COUNT:
      // A wanted count of 0 or less is refused, as it would otherwise hold for a player without
      // the army.
      return known && trigger.B() > 0 && int64_t(CountArmy(census.view, a, trigger.C())) >= trigger.B();
    case TRIGGER_EXPLORED:
      return known && ExploredAtLeast(census.view, a, trigger.B());
    case TRIGGER_COUNTDOWN: {
      // The remaining time is kept in B. With 50 left and GameSpeed 20, passes leave 30, then 10,
      // then 0, and the third one holds; a finished countdown holds on later passes too.
      const int64_t left = int64_t(trigger.B()) - GameSpeed;
      if (left > 0) {
        trigger.SetB(int32_t(left));
        return false;
      }
      trigger.SetB(0);
      return true;
    }
    case TRIGGER_SMALL_CAPACITY_A:
      return known && PlayerRecords[a].CapacityA <= SMALL_CAPACITY_A;
    case TRIGGER_NO_MOBILE_UNITS:
      // Equal counts mean that the listed units are all buildings, which includes a player with no
      // units.
      return !known || census.units[a] == census.buildings[a];
    case TRIGGER_PROGRAM:
      // Triggers with a lower index already carry this pass's result, while higher ones still show
      // the bit of the pass before.
      return RunTriggerProgram(trigger.Program(), TruthBits(tables));  // its own bit was cleared
    default:
      return false;  // 0, and codes without a meaning
  }
}

// Goes through the pool by index, so recycling a unit does not disturb the walk. Without a view
// the units stay, but the production and placement counts are still cleared.
void Defeat(uint32_t player, WorldView* view) {
  if (UnitPool != nullptr) {
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
      UnitRecord* unit = &UnitPool[i];
      if (unit->Object != 0 && unit->Player == player && !IsTemporaryUnit(unit) && view != nullptr)
        RecycleUnit(view, unit);
    }
  }
  PlayerRecords[player].ProductionCount = 0;
  PlayerRecords[player].PlacementCount = 0;
}

// The level goes on while two players in the game stand below alliance.
bool HostilePairRemains() {
  // Starts at 1, so player 0 does not keep a level going.
  for (uint32_t i = 1; i < PLAYER_COUNT; ++i)
    for (uint32_t j = i + 1; j < PLAYER_COUNT; ++j)
      if (InGame(i) && InGame(j) && GetRelation(i, j) < RELATION_ALLIANCE) return true;
  return false;
}

// The outcome's victory byte is written from the defeated player's side and is turned here into
// the view player's result. If player 3 loses with 0 and the view player's relation to him is
// below peace, the result becomes 1; at peace or better it stays 0.
void End(const LevelOutcome& outcome, uint32_t defeated, uint32_t viewPlayer) {
  uint32_t result = outcome.Victory();
  if (defeated != viewPlayer) {
    const bool viewPlaying = viewPlayer < PLAYER_COUNT && (PlayerSlotFlags[viewPlayer] == SLOT_IN_GAME ||
                                                           PlayerSlotFlags[viewPlayer] == SLOT_DEFEATED);
    if (!viewPlaying)
      result = 0;
    else if (GetRelation(defeated, viewPlayer) < RELATION_PEACE)
      result ^= 1;
  }
  LevelTriggerCalls.EndLevel(outcome.Ending(), result);
}

}  // namespace

LevelTriggerUpcalls LevelTriggerCalls = {
    .LevelHeader = NoHeader, .SetLocalGameFlags = NoFlags, .DisablePanelWidgets = NoWidgets, .EndLevel = NoEnd};

void LevelTrigger::SetB(int32_t value) {
  // Lowest byte first, matching Word(), so the stored value does not depend on the machine's byte
  // order or alignment.
  for (uint32_t i = 0; i < 4; ++i) bytes[8 + i] = uint8_t(uint32_t(value) >> (8 * i));
}

// The stack is one word with its top in bit 0, and 15 program bytes cannot push more than it
// holds. Missing operands read as 0, and an empty program gives false.
bool RunTriggerProgram(const uint8_t program[PROGRAM_BYTES], uint64_t truth) {
  uint32_t stack = 0;
  for (uint32_t i = 0; i < PROGRAM_BYTES; ++i) {
    const uint8_t op = program[i];
    if (op == PROGRAM_END) break;
    if (op == PROGRAM_NOT) {
      stack ^= 1;
    } else if (op == PROGRAM_AND || op == PROGRAM_OR) {
      const uint32_t top = stack & 1, next = stack >> 1 & 1;
      // Drops two entries and pushes one. For the bytes 2, 5, AND with only trigger 2 true, the
      // stack goes 1, then binary 10, then 0.
      stack = (stack >> 2) << 1 | (op == PROGRAM_AND ? top & next : top | next);
    } else {
      stack = stack << 1 | (TruthOf(truth, op) ? 1u : 0u);
    }
  }
  return (stack & 1) != 0;
}

void EvaluateTriggerTables(uint8_t* tables, WorldView* view) {
  // A defeat stays marked as fresh until the next pass, which turns it into out before anything is
  // evaluated.
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p)
    if (PlayerSlotFlags[p] == SLOT_DEFEATED) PlayerSlotFlags[p] = SLOT_OUT;
  const UnitCensus census = CountUnits(view);
  for (uint32_t t = 0; t < TRIGGER_SLOTS; ++t) {
    LevelTrigger trigger = TriggerAt(tables, t);
    // Cleared before the evaluation so that a program naming its own trigger reads 0 and cannot
    // hold itself up.
    trigger.SetHeld(false);
    trigger.SetHeld(Evaluate(tables, t, census));
  }
  // Without a view this matches no valid player, so the local calls below are skipped.
  const uint32_t viewPlayer = view != nullptr ? view->ViewPlayer : PLAYER_COUNT;
  for (uint32_t o = 0; o < OUTCOME_SLOTS; ++o) {
    LevelOutcome outcome = OutcomeAt(tables, o);
    const uint32_t t = outcome.Trigger();
    if (outcome.State() != OUTCOME_ARMED || t >= TRIGGER_SLOTS || !TriggerAt(tables, t).Held()) continue;
    // The spent bit makes the state 3, which no longer equals armed, so the outcome cannot fire
    // again, even after a load.
    outcome.Spend();
    const uint32_t p = outcome.Player();
    if (!InGame(p)) continue;  // already out, or no such player: spent without effect
    PlayerSlotFlags[p] = SLOT_DEFEATED;
    // This mode ends the level at once and leaves the player's units standing.
    if (outcome.Mode() == OUTCOME_MODE_END) return End(outcome, p, viewPlayer);
    Defeat(p, view);
    if (p == viewPlayer) LevelTriggerCalls.SetLocalGameFlags(TRIGGER_LOCAL_INPUT_BLOCKED | TRIGGER_LOCAL_MAP_SHOWN);
    // The player's slot flag has already changed, so he no longer counts as one side of a hostile
    // pair.
    if (!HostilePairRemains()) return End(outcome, p, viewPlayer);
    if (p == viewPlayer) LevelTriggerCalls.DisablePanelWidgets();
    return;  // later outcomes wait for the next pass
  }
}

void EvaluateLevelTriggers() {
  uint32_t size = 0;
  uint8_t* header = LevelTriggerCalls.LevelHeader(&size);
  // The tables end at 0x800, so a shorter header would be read past its end.
  if (header == nullptr || size < LEVEL_TRIGGER_TABLES_END) return;
  EvaluateTriggerTables(header + LEVEL_TRIGGERS_AT, EconomyLinks.MapView());
}

bool PredictTriggerTables(const uint8_t* tables, uint32_t player, uint32_t friends) {
  uint32_t active = 0;
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) active |= InGame(p) ? 1u << p : 0u;
  // With no active player outside the mask there is nobody left to beat, and the answer is false.
  if ((active & ~friends) == 0) return false;
  auto isFriend = [&](uint32_t p) { return p < PLAYER_COUNT && (friends >> p & 1) != 0; };
  uint64_t truth = TruthBits(tables);
  for (uint32_t t = 0; t < TRIGGER_SLOTS; ++t) {
    const LevelTrigger trigger = {const_cast<uint8_t*>(tables + t * TRIGGER_BYTES)};  // read only
    bool holds = false;
    switch (trigger.Code()) {
      case TRIGGER_NO_UNITS:
      case TRIGGER_NO_BUILDINGS:
      case TRIGGER_NO_ARMY:
      case TRIGGER_NO_MOBILE_UNITS:
        // Assumes that players outside the mask have lost everything and friends have not. The
        // mask alone decides, so the player's own bit must be in it too.
        holds = !isFriend(trigger.A());
        break;
      case TRIGGER_OUT_OR_ALLIED:
      case TRIGGER_EXPLORED:
      case TRIGGER_SMALL_CAPACITY_A:
        holds = true;
        break;
      case TRIGGER_ARMY_COUNT:
        holds = isFriend(trigger.A());
        break;
      case TRIGGER_COUNTDOWN:
        // Time is not advanced here: only a countdown that has already run out holds.
        holds = trigger.B() <= 0;
        break;
      case TRIGGER_PROGRAM:
        holds = RunTriggerProgram(trigger.Program(), truth & ~(uint64_t(1) << t));
        break;
      // Stock and income conditions end up here and are taken as not holding.
      default:
        break;
    }
    truth = (truth & ~(uint64_t(1) << t)) | uint64_t(holds) << t;
  }
  for (uint32_t o = 0; o < OUTCOME_SLOTS; ++o) {
    const uint8_t* outcome = tables + (LEVEL_OUTCOMES_AT - LEVEL_TRIGGERS_AT) + o * OUTCOME_BYTES;
    const uint32_t p = outcome[4];
    if (outcome[0] != OUTCOME_ARMED || !TruthOf(truth, outcome[6]) || !InGame(p)) continue;
    // The first matching outcome decides, as in a real pass. A loss (0) written for player 3
    // outside the mask flips to 1, a win for this side.
    const uint32_t result = p == player || isFriend(p) ? outcome[1] : outcome[1] ^ 1u;
    return result != 0;
  }
  return false;
}

bool PredictLevelWin(uint32_t player, uint32_t friends) {
  uint32_t size = 0;
  const uint8_t* header = LevelTriggerCalls.LevelHeader(&size);
  if (header == nullptr || size < LEVEL_TRIGGER_TABLES_END) return false;
  return PredictTriggerTables(header + LEVEL_TRIGGERS_AT, player, friends);
}
