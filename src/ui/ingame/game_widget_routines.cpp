/*
 * Gives the in-game widgets read access to session and world state through plain functions, which
 * InstallGameWidgetRoutines stores in the GameWidgetCalls table. Most of them read global state at
 * the moment of the call and keep nothing between calls. Player numbers are range-checked before
 * they index a per-player array, and a rejected number yields zero, false or a null name. The
 * longest path is the production query, which scans the unit pool for the producer furthest along
 * with a given army type.
 */
#include "ui/ingame/game_widget_routines.h"

#include <algorithm>

#include "session/game_command.h"
#include "session/game_session.h"
#include "session/net/net_peers.h"
#include "shared/session_values.h"
#include "ui/ingame/selection_overlays.h"
#include "world/army_supply.h"
#include "world/army_types.h"
#include "world/factory.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/player_records.h"
#include "world/units.h"

namespace {

constexpr uint32_t PERCENT = 100;

// Accepts 1 up to PLAYER_COUNT - 1, so slot 0 is rejected. It is a range check only and does not
// compare with LocalPlayer.
bool IsOwnPlayer(uint32_t player) { return player >= 1 && player < PLAYER_COUNT; }

uint32_t LocalStock() { return IsOwnPlayer(LocalPlayer) ? PlayerRecords[LocalPlayer].StockA : 0; }

uint32_t QueuedCount(uint32_t armyId) {
  const Result<const ArmyType*> type = FindArmyType(armyId);
  if (type.Failed() || !IsOwnPlayer(LocalPlayer)) return 0;
  const ArmyTypeRef reference = ArmyTypeReference(type.value);
  const auto& list = PlayerRecords[LocalPlayer].ProductionList;
  // Each list entry equal to the reference counts once, so a type queued three times gives 3.
  return uint32_t(std::count(std::begin(list), std::end(list), reference));
}

// The table entry takes an untyped pointer, so the caller must pass a UnitRecord.
void DrawUnitStatus(ClipRect clip, int32_t top, int32_t left, int32_t bottom, int32_t right, const void* unit) {
  DrawUnitStatusOverlay(clip, top, left, bottom, right, static_cast<const UnitRecord*>(unit));
}

bool GamePaused() { return (GameFlags & GAME_PAUSED) != 0; }

bool PlayerPresent(uint32_t player) { return IsOwnPlayer(player) && PlayerSlotFlags[player] != 0; }

uint32_t PlayerColourNumber(uint32_t player) { return IsOwnPlayer(player) ? PlayerRecords[player].ColourIndex : 0; }

const char16_t* PlayerSetupName(uint32_t player, uint32_t index) {
  const uint32_t count = std::min<uint32_t>(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  // The index drops only on entries whose player number matches, so it picks among participants
  // sharing a number. With entries for players 1, 2, 1, asking for player 1 and index 1 returns
  // the third name.
  for (uint32_t i = 0; i < count; ++i)
    if (PlayerSetupTable[i].PlayerNumber == player && index-- == 0) return PlayerSetupTable[i].Name;
  return nullptr;
}

uint32_t TickCounter() { return GameTickCounter; }

bool StatisticsRow(uint32_t row, StatValues& values) {
  if (PlayerStatistics == nullptr || row >= STATISTICS_ROWS) return false;
  for (uint32_t p = 0; p < STAT_PLAYERS; ++p) {
    // Negative scores are clamped before the unsigned cast; otherwise -5 would turn into
    // 4294967291.
    values.first[p] = uint32_t(std::max(0, PlayerStatistics[row].Players[p].EconomyScore));
    values.second[p] = uint32_t(std::max(0, PlayerStatistics[row].Players[p].ArmyValue));
  }
  return true;
}

ProductionShown BestProgress(uint32_t armyId, uint32_t table) { return BestProductionProgress(armyId, table); }

// Looks up the CommandCalls entry on every call, so that entry must be set by the first refresh,
// not by install time.
void RefreshInfoPanel() { CommandCalls.RefreshInfoPanel(); }

}  // namespace

ProductionShown BestProductionProgress(uint32_t armyId, uint32_t table) {
  ProductionShown best{false, 0, false};
  if (UnitPool == nullptr) return best;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    const UnitRecord& unit = UnitPool[i];
    if (unit.Object == 0 || unit.Player != LocalPlayer) continue;
    const ModuleInstance* root = ModuleAt(unit.RootModule);
    if (root == nullptr || root->Type == nullptr) continue;
    const uint32_t kind = root->Type->Kind();
    // Table 1 selects army supply modules; any other value selects factories and unit spawners.
    const bool inTable = table == 1 ? kind == MODULE_KIND_ARMY_SUPPLY
                                    : kind == MODULE_KIND_FACTORY || kind == MODULE_KIND_UNIT_SPAWNER;
    // Factories keep their busy state in a different word from the other producers, while army,
    // time and progress share the same words.
    const uint32_t stateWord = kind == MODULE_KIND_FACTORY ? uint32_t(FACTORY_PRODUCTION) : uint32_t(PRODUCER_STATE);
    if (!inTable || root->KindState[stateWord] != PRODUCER_BUSY || root->KindState[PRODUCER_ARMY] != armyId)
      continue;
    const uint32_t time = root->KindState[PRODUCER_TIME];
    // The product is widened to 64 bits so large progress values don't overflow: 30 of 120 gives
    // 25. A zero time counts as complete and avoids dividing by zero.
    const uint32_t percent =
        time == 0 ? PERCENT : uint32_t(uint64_t(root->KindState[PRODUCER_PROGRESS]) * PERCENT / time);
    // The found test lets a producer at 0 percent register. Ties keep the earlier pool slot, and
    // the unpowered flag comes from the winning unit.
    if (!best.found || percent > best.percent) best = {true, percent, (root->Flags & MODULE_UNPOWERED) != 0};
  }
  return best;
}

// An unlisted row kind or out-of-range player gives 0, which callers can't tell from a real zero.
int32_t StatPanelPlayerValue(uint32_t player, uint32_t rowKind) {
  if (!IsOwnPlayer(player)) return 0;
  const PlayerRecord& r = PlayerRecords[player];
  switch (rowKind) {
    case 3: return r.DevelopmentScore;
    case 4: return r.CombatScore;
    case 5: return int32_t(int64_t(r.DevelopmentScore) + r.CombatScore);  // wraps as the sum of two words
    case 8: return int32_t(r.ExploredPercent);
    case 9: return int32_t(r.TechnologyScore);
    case 10: return r.TotalIncomeAShifted;
    case 11: return r.TotalIncomeBShifted;
    case 12: return int32_t(r.UnitsProduced);
    case 13: return int32_t(r.BuildingsPlaced);
    case 14: return int32_t(r.UnitsLost);
    case 15: return int32_t(r.BuildingsLost);
    case 16: return int32_t(r.UnitsDestroyed);
    case 17: return int32_t(r.BuildingsDestroyed);
    default: return 0;
  }
}

void InstallGameWidgetRoutines() {
  GameWidgetCalls.RefreshInfoPanel = RefreshInfoPanel;
  GameWidgetCalls.LocalStock = LocalStock;
  GameWidgetCalls.QueuedCount = QueuedCount;
  GameWidgetCalls.BestProgress = BestProgress;
  GameWidgetCalls.DrawUnitStatus = DrawUnitStatus;
  GameWidgetCalls.GamePaused = GamePaused;
  GameWidgetCalls.PlayerPresent = PlayerPresent;
  GameWidgetCalls.PlayerColourNumber = PlayerColourNumber;
  GameWidgetCalls.PlayerValue = StatPanelPlayerValue;
  GameWidgetCalls.PlayerSetupName = PlayerSetupName;
  GameWidgetCalls.TickCounter = TickCounter;
  GameWidgetCalls.StatisticsRow = StatisticsRow;
}
