/*
 * Stores the relations between players, merges two players into one, lets allies swap technology
 * and finds a unit's control group. SetRelation writes both relation nibbles, both peace masks and
 * both change stamps; the merge value then sends it on to MergePlayers, which moves units, sight
 * and totals to the survivor. The remaining queries read the same PlayerRecords, and the user
 * interface is told through DiplomacyCalls.
 */
#include "world/diplomacy.h"

#include <algorithm>
#include <bit>

#include "platform/locks_random.h"
#include "resources/field_map.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/research.h"
#include "world/unit_services.h"
#include "world/terrain_queries.h"
#include "world/units.h"
#include "world/player_economy.h"
#include "world/player_records.h"

namespace {
void NoLayout() {}
void NoRename(uint32_t, uint32_t) {}
void NoLists() {}
}  // namespace

// Callers do not test these entries for null, so a replaced entry needs a real function.
DiplomacyUpcalls DiplomacyCalls = {.LayoutPlayersPage = NoLayout,
                                   .RenameParticipantPlayer = NoRename,
                                   .RefreshPanelLists = NoLists};

uint32_t GetRelation(uint32_t towards, uint32_t from) {
  // A player number out of range reads as hostile instead of shifting past the word. The relation
  // towards player 3, for instance, sits in bits 12 to 15.
  if (towards >= PLAYER_COUNT || from >= PLAYER_COUNT) return RELATION_HOSTILE;
  return (PlayerRecords[from].RelationNibbles >> (4 * towards)) & 0xf;
}

bool TestPlayerFlag(uint32_t bit, uint32_t player) {
  return player < PLAYER_COUNT && bit < 32 && (PlayerRecords[player].PeaceMask >> bit & 1) != 0;
}

bool IsRelationChangeRecent(uint32_t towards, uint32_t from) {
  const uint32_t r = GetRelation(towards, from);
  if (r != 2 && r != 5 && r != 9) return false;
  // The limit is inclusive: a proposal stamped at step 1000 is still recent at step 1600.
  return GameTickCounter - PlayerRecords[from].LastRelationChange[towards] <= RELATION_RECENT_STEPS;
}

namespace {
void SetNibble(uint32_t from, uint32_t towards, uint32_t value) {
  uint32_t& word = PlayerRecords[from].RelationNibbles;
  // Clearing the four bits first keeps the other nibbles intact: towards 2 with value 8 clears
  // bits 8 to 11, then sets 0x800.
  word = (word & ~(0xfu << (4 * towards))) | ((value & 0xf) << (4 * towards));
}
}  // namespace

void SetRelation(uint32_t filmB, uint32_t filmA, uint32_t valueB, uint32_t valueA, uint32_t playerB,
                 uint32_t playerA) {
  if (playerB >= PLAYER_COUNT || playerA >= PLAYER_COUNT || playerB == playerA) return;
  // The film is chosen before a merge can change LocalPlayer, while it still names the side this
  // machine was on.
  if (playerA == LocalPlayer)
    EconomyCalls.QueueVideoMessage(RELATION_FILM_BASE + filmA, RELATION_FILM_PRIORITY, 0, 0, 0, 0, 0, 0);
  else if (playerB == LocalPlayer)
    EconomyCalls.QueueVideoMessage(RELATION_FILM_BASE + filmB, RELATION_FILM_PRIORITY, 0, 0, 0, 0, 0, 0);
  SetNibble(playerB, playerA, valueB);
  SetNibble(playerA, playerB, valueA);
  PlayerRecord& b = PlayerRecords[playerB];
  PlayerRecord& a = PlayerRecords[playerA];
  // The peace bits stay mutual even where the two values differ: valueA 4 sets both, valueA 3
  // clears both, whatever valueB is.
  if (valueA >= RELATION_PEACE) {
    b.PeaceMask |= 1u << playerA;
    a.PeaceMask |= 1u << playerB;
  } else {
    b.PeaceMask &= ~(1u << playerA);
    a.PeaceMask &= ~(1u << playerB);
  }
  b.LastRelationChange[playerA] = GameTickCounter;
  a.LastRelationChange[playerB] = GameTickCounter;
  if (valueA == RELATION_MERGE) (void)MergePlayers(playerB, playerA);
  DiplomacyCalls.LayoutPlayersPage();
}

namespace {

constexpr uint32_t MERGE_DRAW_B_SURVIVES = 0x2000;

uint32_t Added(uint32_t a, uint32_t b) { return a + b; }

void AppendList(ArmyTypeRef* to, uint32_t& toCount, const ArmyTypeRef* from, uint32_t fromCount) {
  // Both counts are clamped before they index the arrays. Entries that no longer fit are dropped,
  // and duplicates are kept.
  fromCount = std::min(fromCount, ARMY_LIST_CAPACITY);
  toCount = std::min(toCount, ARMY_LIST_CAPACITY);
  for (uint32_t i = 0; i < fromCount && toCount < ARMY_LIST_CAPACITY; ++i) to[toCount++] = from[i];
}

void TakeOverUnits(uint32_t gone, uint32_t kept) {
  if (UnitPool == nullptr) return;
  WorldView* view = EconomyLinks.MapView();
  const PlayerSpriteSet& sprites = PlayerSpriteSets[kept];
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    UnitRecord& unit = UnitPool[i];
    if (unit.Object == 0 || unit.Player != gone) continue;
    unit.Player = kept;
    // The owner has already changed here, so a unit without a view or object still moves over and
    // just keeps its sprites.
    WorldObject* object = view != nullptr ? UnitObject(view, &unit) : nullptr;
    if (object != nullptr && sprites.SpriteSet != nullptr) SetRenderTreeSpriteSet(sprites.Palette, sprites.SpriteSet, object);
  }
}

void OrVisibility(uint32_t gone, uint32_t kept) {
  WorldView* view = EconomyLinks.MapView();
  FieldMap* field = view != nullptr ? view->Field : nullptr;
  if (field == nullptr) return;
  FieldCell* cells = FieldCells(field);
  const size_t count = size_t(field->Width) * field->Height;
  for (size_t i = 0; i < count; ++i) cells[i].Visibility[kept] |= cells[i].Visibility[gone];
}

void AddRecord(const PlayerRecord& g, PlayerRecord& k) {
  // The braced list deduces a single member-pointer type, so a field of another type needs its own
  // line. Added sums as unsigned, which wraps on overflow.
  for (auto field : {&PlayerRecord::StockA, &PlayerRecord::CapacityA, &PlayerRecord::StockB, &PlayerRecord::CapacityB,
                     &PlayerRecord::PowerBaseSupply, &PlayerRecord::PowerCapacity, &PlayerRecord::TotalIncomeA,
                     &PlayerRecord::TotalIncomeB, &PlayerRecord::UnitsProduced, &PlayerRecord::BuildingsPlaced,
                     &PlayerRecord::UnitsLost, &PlayerRecord::BuildingsLost, &PlayerRecord::UnitsDestroyed,
                     &PlayerRecord::BuildingsDestroyed})
    k.*field = Added(k.*field, g.*field);
  for (uint32_t w = 0; w < TECHNOLOGY_WORDS; ++w) k.TechnologyBits[w] |= g.TechnologyBits[w];
  AppendList(k.PlacementList, k.PlacementCount, g.PlacementList, g.PlacementCount);
  AppendList(k.ProductionList, k.ProductionCount, g.ProductionList, g.ProductionCount);
}

// The lowest technology `from` owns and `to` lacks, TECHNOLOGY_COUNT for none.
uint32_t FirstMissing(const PlayerRecord& from, const PlayerRecord& to) {
  // A set bit 3 in word 1 gives technology 35. Empty words are skipped because countr_zero would
  // answer 32 for them, a number belonging to the next word.
  for (uint32_t w = 0; w < TECHNOLOGY_WORDS; ++w)
    if (const uint32_t bits = from.TechnologyBits[w] & ~to.TechnologyBits[w]; bits != 0)
      return w * 32 + uint32_t(std::countr_zero(bits));
  return TECHNOLOGY_COUNT;
}

}  // namespace

uint32_t MergePlayers(uint32_t playerB, uint32_t playerA) {
  if (playerB >= PLAYER_COUNT || playerA >= PLAYER_COUNT || playerB == playerA) return playerA;
  const bool humanB = EconomyCalls.IsPlayerControlledByParticipant(playerB);
  const bool humanA = EconomyCalls.IsPlayerControlledByParticipant(playerA);
  uint32_t kept = playerA;
  // A draw is taken only when both or neither are controlled by a participant, so machines that
  // disagreed on that would also draw differently.
  if (humanB != humanA)
    kept = humanB ? playerB : playerA;
  else if ((RandomVector() & MERGE_DRAW_B_SURVIVES) != 0)
    kept = playerB;
  const uint32_t gone = kept == playerA ? playerB : playerA;
  if (WorldView* view = EconomyLinks.MapView(); view != nullptr && view->ViewPlayer == gone) view->ViewPlayer = kept;
  if (LocalPlayer == gone) LocalPlayer = kept;
  TakeOverUnits(gone, kept);
  DiplomacyCalls.RenameParticipantPlayer(gone, kept);
  OrVisibility(gone, kept);
  PlayerSlotFlags[gone] = 0;
  AddRecord(PlayerRecords[gone], PlayerRecords[kept]);
  DiplomacyCalls.RefreshPanelLists();
  return kept;
}

void ShareTechnologyWithAllies() {
  for (uint32_t a = 1; a < PLAYER_COUNT; ++a) {
    for (uint32_t b = a + 1; b < PLAYER_COUNT; ++b) {
      const uint32_t r = GetRelation(a, b);
      if (r < RELATION_ALLIANCE || r > RELATION_ALLIANCE + 2) continue;
      // Both gaps are looked up before either grant. If a owns 3 and 7 and b owns 3 and 5, b gets
      // 7 and a gets 5; if one side has nothing to offer, neither gets anything.
      const uint32_t forB = FirstMissing(PlayerRecords[a], PlayerRecords[b]);
      if (forB == TECHNOLOGY_COUNT) continue;
      const uint32_t forA = FirstMissing(PlayerRecords[b], PlayerRecords[a]);
      if (forA == TECHNOLOGY_COUNT) continue;
      GrantTechnology(0, 0, forA, a);
      GrantTechnology(0, 0, forB, b);
    }
  }
  DiplomacyCalls.LayoutPlayersPage();
}

uint32_t FindUnitControlGroup(UnitRef reference) {
  // References count from 1, with 0 for no unit, so the pool index is one less.
  if (reference == 0 || UnitPool == nullptr || reference > UNIT_POOL_CAPACITY) return 0;
  const UnitRecord& unit = UnitPool[reference - 1];
  if (unit.Object == 0 || unit.Player >= PLAYER_COUNT) return 0;
  const PlayerRecord& owner = PlayerRecords[unit.Player];
  for (uint32_t g = 0; g < CONTROL_GROUP_COUNT; ++g)
    for (const UnitRef slot : owner.ControlGroups[g])
      if (slot == reference) return g + 1;
  return 0;
}
