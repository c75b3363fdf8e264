/*
 * Turns the state of a computer player into weighted wishes for armies and technologies and
 * carries out those it can pay for. GenerateAiWishes runs the generators, which read the work
 * lists and the player record and call AddWish. ProcessWishList then sorts the shared list, sets
 * money aside from the top down, and issues a wish when CanFulfilWish finds a free producer. The
 * work lists must have been refilled for the same player beforehand. Random draws are part of the
 * result, so their number and order must not change. Between turns the head of the list can be
 * kept in the player record.
 */
#include "world/ai/ai_wishes.h"

#include "platform/bytes.h"
#include "platform/locks_random.h"
#include "world/ai/ai_parameters.h"
#include "world/ai/ai_placement.h"
#include "world/ai/ai_turn.h"
#include "world/army_types.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_types.h"
#include "world/path_grid.h"
#include "world/placement.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/research.h"
#include "world/units.h"

namespace {

// These fill AiCommands at the start, so a call through the table has a valid target that does
// nothing until others are put in.
void NoProduction(uint32_t, uint32_t, uint32_t) {}
void NoRelationStep(uint32_t, uint32_t) {}

// The producer states (module 0x0B8 for the supply and the spawner, 0x0AC
// for the hangar factory's production), 0 = idle.
constexpr uint32_t PRODUCER_STATE_WORD = 22;
constexpr uint32_t HANGAR_PRODUCTION_WORD = 19;
// The spawner mask 0xEE contains the hangar bit 0x08, so CanFulfilWish has to test for the hangar
// before the spawner.
constexpr uint32_t PRODUCT_SUPPLY = 0x10, PRODUCT_HANGAR = 0x08, PRODUCT_SPAWNER = 0xEE;
constexpr uint32_t PRODUCER_BLOCKED = MODULE_UNPOWERED | MODULE_OUT_OF_ACTION | MODULE_RESEARCH_UNPAID;

// The army types' flags of this turn's orders.
uint32_t UsedProducerClasses = 0;

// No range check; callers stay below the count, or below AI_WISH_CAPACITY when they add a wish.
uint32_t* WishAt(uint32_t index) { return AiWishList.entries + index * AI_WISH_WORDS; }

AiWorkList& Structures() { return AiWorkLists[AI_LIST_OWN_STRUCTURES]; }

// A built structure that can take work now.
const ModuleInstance* Producer(uint32_t i, bool armyWish) {
  const AiWorkList& list = Structures();
  const ModuleInstance* m = ModuleAt(list.entries[i * list.entryWords]);
  if (m == nullptr || m->Type == nullptr || m->Object == nullptr) return nullptr;
  // A module that is researching cannot take an army as well, so that flag blocks army wishes in
  // addition to the three common ones.
  const uint32_t blocked = PRODUCER_BLOCKED | (armyWish ? MODULE_RESEARCHING : 0u);
  return (m->Flags & blocked) == 0 ? m : nullptr;
}

// Expects a real technology number: unused slots hold 0, so asking for 0 would match them.
// CanFulfilWish rules 0 out through MayResearch.
bool ListsTechnology(const ModuleInstance* m, uint32_t t) {
  for (uint32_t slot = 0; slot < MODULE_RESEARCHABLE_SLOTS; ++slot)
    if (m->Type->Word(MT_RESEARCHABLE + 4 * slot) == t) return true;
  return false;
}

// Not owned, every prerequisite owned, and no module of the player researching it.
bool MayResearch(uint32_t t, uint32_t player) { return t != 0 && CanResearchTechnology(t, player); }

// The upper half of the word counts how often the wish was made, so it is masked off before the
// lookup.
const ArmyType* WishArmy(const uint32_t* wish) {
  const Result<const ArmyType*> type = FindArmyType(wish[1] & WISH_ITEM_MASK);
  return type.Ok() ? type.value : nullptr;
}

int64_t Parameter(uint32_t offset) { return AiParameter(offset); }
// A zero divisor makes the term 0; the one quotient that overflows wraps.
int64_t Divide(int64_t a, int64_t b) {
  if (b == 0) return 0;
  // Negates through unsigned arithmetic, because the smallest int64_t divided by -1 does not fit
  // and is undefined behaviour.
  if (b == -1) return int64_t(0 - uint64_t(a));
  return a / b;
}
// Parameters and level values are outside input: their products wrap, never overflow.
int64_t Multiply(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }

constexpr uint32_t ARMY_POWER_PLANT = 0x136, ARMY_PRODUCER_A = 0x14A, ARMY_STORAGE_A = 0x14B;
constexpr uint32_t TECHNOLOGY_MILITARY = 1;

// The best type of the available ones by a profile: strictly positive, the
// first of equal scores; null when none scores above 0.
const ArmyType* BestAvailableType(const AiProfile& profile, uint32_t player) {
  const AiWorkList& list = AiWorkLists[AI_LIST_AVAILABLE_TYPES];
  const ArmyType* best = nullptr;
  int64_t bestScore = 0;
  for (uint32_t i = 0; i < list.count; ++i) {
    const uint32_t reference = list.entries[i * list.entryWords];
    if (reference == 0 || reference > ARMY_TYPE_SLOTS || ArmyTypeTable[reference - 1].Record == nullptr) continue;
    const ArmyType* type = &ArmyTypeTable[reference - 1];
    const int64_t score = ScoreArmyTypeForProfile(profile, player, type);
    if (score > bestScore) {
      bestScore = score;
      best = type;
    }
  }
  return best;
}

// Wants a power plant when supply exceeds the capacity to use it. The power words are kept in
// sixteenths and shifted down; IncomeB is already in whole units.
void WishPowerPlant(uint32_t player) {
  const AiListQueryTable& q = AiListQueries;
  if (!q.Structure(ARMY_PRODUCER_A) || q.QueuedStructure(ARMY_POWER_PLANT)) return;
  const PlayerRecord& r = PlayerRecords[player];
  const int64_t base = int32_t(r.PowerBaseSupply) >> 4, cap = int32_t(r.PowerCapacity) >> 4;
  int64_t d = int32_t(r.PowerUsed + r.PowerUnmet) >> 4;
  // Demand counts as at least 1, so a surplus without any load does not wipe out the product.
  if (d < 1) d = 1;
  const int64_t e = base + int32_t(r.IncomeB) - cap;
  if (e <= 0) return;
  // With base 50, income 70, capacity 100 and demand 60 the surplus is 20, and 20 * 60 / 100 = 12
  // is then scaled by the two parameters. A capacity of 0 makes the term 0, which AddWish drops.
  const int64_t urgency =
      Divide(Multiply(Divide(e * d, cap), Parameter(AIP_POWER_WISH_NUMERATOR)), Parameter(AIP_POWER_WISH_DENOMINATOR));
  AddWish(ARMY_POWER_PLANT, uint32_t(urgency), WISH_ARMY);
}

// Asks for storage while capacity is still below its limit and little room is left. One that is
// queued already stops the wish, so stores come one after another.
void WishStorage(uint32_t player) {
  const AiListQueryTable& q = AiListQueries;
  if (q.QueuedStructure(ARMY_STORAGE_A) || !q.Structure(ARMY_PRODUCER_A)) return;
  const PlayerRecord& r = PlayerRecords[player];
  const uint32_t freeSpace = r.CapacityA - r.StockA;
  if (r.CapacityA == 0 || r.CapacityA >= uint32_t(AiParameter(AIP_STORAGE_A_CAPACITY)) ||
      freeSpace >= uint32_t(AiParameter(AIP_STORAGE_A_FREE)))
    return;
  const uint32_t weight = uint32_t(AiParameter(AIP_STORAGE_A_WISH));
  // A completely full store counts four times, because nothing more can be taken in until there is
  // room.
  AddWish(ARMY_STORAGE_A, freeSpace == 0 ? 4 * weight : weight, WISH_ARMY);
}

void WishDefence(uint32_t player) {
  if (AiWorkLists[AI_LIST_AVAILABLE_TYPES].count == 0 || PowerShort(4, player) ||
      !HasTechnology(TECHNOLOGY_MILITARY, player))
    return;
  // The available types come from what the standing structures can produce, so the choice already
  // fits a producer the player has.
  const ArmyType* best = BestAvailableType(DefenceProfile, player);
  if (best == nullptr) return;
  const AiWorkList& queued = AiWorkLists[AI_LIST_QUEUED_STRUCTURES];
  uint32_t defences = 0;
  for (uint32_t i = 0; i < queued.count; ++i) {
    const uint32_t id = queued.entries[i * queued.entryWords + 1];
    if (id >= AI_ARMY_FIRST_DEFENCE && id <= AI_ARMY_LAST_DEFENCE) ++defences;
  }
  // Every defence already queued lowers the urgency. With a parameter of 120 and one queued it is
  // 60, which becomes 120 after a recent attack on a building and 45 in quiet times.
  uint32_t urgency = uint32_t(AiParameter(AIP_DEFENCE_WISH)) / (1 + defences);
  urgency = PlayerRecords[player].BuildingAttackCooldown != 0 ? 2 * urgency : urgency * 3 / 4;
  AddWish(best->Id, urgency, WISH_ARMY);
}

void WishScout(uint32_t player) {
  if (AiWorkLists[AI_LIST_EXPLORATION_TARGETS].count == 0 || AiWorkLists[AI_LIST_AVAILABLE_TYPES].count == 0) return;
  const ArmyType* best = BestAvailableType(ScoutProfile, player);
  if (best == nullptr) return;
  const int64_t unexplored = 100 - int64_t(int32_t(PlayerRecords[player].ExploredPercent));
  // Falls as the map becomes known and as the army grows. With 60 percent explored, a parameter of
  // 800 and 9 units it is 40 * 800 / (32 * 10) = 100. The added 1 keeps the divisor above zero
  // without units.
  int64_t urgency =
      Divide(Multiply(unexplored, Parameter(AIP_SCOUT_WISH)), 32 * (int64_t(AiWorkLists[AI_LIST_OWN_UNITS].count) + 1));
  // With a hostile in sight scouting counts half, which leaves more weight to WishAssault.
  if (AiWorkLists[AI_LIST_TARGETS].count != 0) urgency /= 2;
  AddWish(best->Id, uint32_t(urgency), WISH_ARMY);
}

void WishAssault(uint32_t player) {
  // The targets are the hostiles in sight, so without one no assault unit is wanted.
  if (AiWorkLists[AI_LIST_TARGETS].count == 0 || AiWorkLists[AI_LIST_AVAILABLE_TYPES].count == 0) return;
  const ArmyType* best = BestAvailableType(AssaultProfile, player);
  if (best != nullptr) AddWish(best->Id, uint32_t(AiParameter(AIP_ASSAULT_WISH)), WISH_ARMY);
}

// n must be from 1 to 31: with 0 the left shift would be by 32, which is undefined.
uint32_t RotateRight(uint32_t v, uint32_t n) { return v >> n | v << (32 - n); }

// Built or queued entries of the army in the structures list.
uint32_t Present(uint32_t army) {
  const AiWorkList& list = AiWorkLists[AI_LIST_OWN_STRUCTURES];
  uint32_t n = 0;
  for (uint32_t i = 0; i < list.count; ++i) n += list.entries[i * list.entryWords + 1] == army ? 1 : 0;
  return n;
}

// Percentages of the grid cells open to water, amphibious and land movers.
struct TerrainShares {
  int64_t water, amphibious, land;
};
// The shares overlap and can add up to more than 100, since a cell without any of these bits
// counts in all three. Each group must be free of all its bits, so a single one of the three
// amphibious bits closes the cell to that share. Without a grid all shares are 0.
TerrainShares GridShares() {
  TerrainShares shares{0, 0, 0};
  const uint64_t cells = uint64_t(PathGridWidth) * PathGridHeight;
  if (PathGrid == nullptr || cells == 0) return shares;
  uint64_t water = 0, amphibious = 0, land = 0;
  for (uint64_t i = 0; i < cells; ++i) {
    const uint32_t f = PathGrid[i].Flags;
    water += (f & 0x01000000) == 0 ? 1 : 0;
    amphibious += (f & 0x0E000000) == 0 ? 1 : 0;
    land += (f & 0x70000000) == 0 ? 1 : 0;
  }
  return {int64_t(water * 100 / cells), int64_t(amphibious * 100 / cells), int64_t(land * 100 / cells)};
}

struct FactoryWeights {
  uint32_t army;
  int32_t land, amphibious, water;
};
// Each row but the last shares out 256 between land, amphibious and water ground, so full cover by
// the right ground scores 100 * 256 = 25600 for any of them.
constexpr FactoryWeights FACTORY_TERRAIN_WEIGHTS[] = {
    {0x12E, 256, 0, 0}, {0x12F, 240, 16, 0}, {0x130, 0, 176, 80}, {0x131, 0, 0, 256}, {0x132, 0, 0, 0}};
// Scores 0 and takes no random bits. Standing last in the table, it is chosen only when each of
// the others is present already or cannot be built.
constexpr uint32_t ARMY_NEVER_CHOSEN_FACTORY = 0x132;
constexpr uint32_t ARMY_FIRST_FACTORY = 0x12D;

void WishFactories(uint32_t player) {
  const AiListQueryTable& q = AiListQueries;
  if (!q.Structure(ARMY_PRODUCER_A)) return;
  // Without the military technology the first factory is the only one considered; the choice by
  // terrain opens once the technology is owned.
  if (!HasTechnology(TECHNOLOGY_MILITARY, player)) {
    if (!q.Structure(ARMY_FIRST_FACTORY) && !PowerShort(AiParameter(AIP_FIRST_FACTORY_POWER_MARGIN), player))
      AddWish(ARMY_FIRST_FACTORY, uint32_t(AiParameter(AIP_FIRST_FACTORY_WISH)), WISH_ARMY);
    return;
  }
  if (PowerShort(AiParameter(AIP_VEHICLE_FACTORY_POWER_MARGIN), player)) return;
  const TerrainShares shares = GridShares();
  uint32_t r = RandomVector();
  uint32_t present = 0, choice = 0;
  int64_t best = 0;
  for (const FactoryWeights& f : FACTORY_TERRAIN_WEIGHTS) {
    const uint32_t n = Present(f.army);
    // A type that is present or queued is not wanted again but lowers the urgency of the next one.
    // One that cannot be built is passed over in the same way and adds 0.
    if (n != 0 || IsArmyTypeNotBuildable(f.army)) {
      present += n;
      continue;
    }
    int64_t score = 0;
    if (f.army != ARMY_NEVER_CHOSEN_FACTORY) {
      // The random part goes up to 16383, so it can overturn a difference of up to about 64
      // percentage points of ground at full weight. Rotating r gives the next factory other bits
      // from the same draw.
      score = shares.land * f.land + shares.amphibious * f.amphibious + shares.water * f.water + (r & 0x3FFF);
      r = RotateRight(r, 5);
    }
    // The first candidate is taken even with a score of 0, so something is chosen whenever
    // anything can still be built.
    if (choice == 0 || score > best) {
      choice = f.army;
      best = score;
    }
  }
  if (choice == 0) return;
  uint32_t urgency = uint32_t(AiParameter(AIP_VEHICLE_FACTORY_WISH));
  // One factory present halves the urgency, two quarter it.
  if (present != 0) urgency /= 2 * present;
  AddWish(choice, urgency, WISH_ARMY);
}

void WishSpecialFactories(uint32_t player) {
  if (!AiListQueries.Structure(ARMY_PRODUCER_A) || PowerShort(AiParameter(AIP_FIRST_FACTORY_POWER_MARGIN), player))
    return;
  const PlayerRecord& record = PlayerRecords[player];
  const uint32_t s2 = uint32_t(record.SeenStrength[2]), s3 = uint32_t(record.SeenStrength[3]),
                 s4 = uint32_t(record.SeenStrength[4]);
  // The 1 avoids a division by zero when no strength has been seen. The sum is unsigned and may
  // still wrap to 0, which is why the score below tests n again.
  const uint32_t n = s2 + s3 + s4 + 1;
  const uint32_t r = RandomVector();
  struct Special {
    uint32_t army, weights, random;
  };
  const Special specials[] = {{0x141, AIP_SPECIAL_141_WEIGHTS, r & 0x7F},
                              {0x142, AIP_SPECIAL_142_WEIGHTS, RotateRight(r, 19) & 0x7F},
                              {0x143, AIP_SPECIAL_143_WEIGHTS, RotateRight(r, 7) & 0x7F}};
  uint32_t present = 0, choice = 0, best = 0;
  for (const Special& sp : specials) {
    const uint32_t count = Present(sp.army);
    if (count != 0 || IsArmyTypeNotBuildable(sp.army)) {
      present += count;
      continue;
    }
    // Unsigned throughout, wrapping as the words do.
    const uint32_t sum = (s2 + 1) * uint32_t(AiParameter(sp.weights)) +
                         (s3 + 1) * uint32_t(AiParameter(sp.weights + 4)) +
                         (s4 + 1) * uint32_t(AiParameter(sp.weights + 8));
    // Nearly a mean of the three weights, weighted by the strengths seen. With strengths 9, 0 and
    // 0 the first weight counts ten times, the others once, and the sum is divided by 10. Up to
    // 127 is added at random.
    const uint32_t score = (n == 0 ? 0 : sum / n) + sp.random;
    // Unlike in WishFactories a score of 0 is not chosen, so a type without weights depends on its
    // random part.
    if (score > best) {
      best = score;
      choice = sp.army;
    }
  }
  if (choice == 0) return;
  uint32_t urgency = uint32_t(AiParameter(AIP_SPECIAL_FACTORY_WISH));
  if (present != 0) urgency /= 2 * present;
  AddWish(choice, urgency, WISH_ARMY);
}

constexpr uint32_t ARMY_PRODUCER_B = 0x14C, ARMY_DEPOT = 0x14D;

// The map view's field: the sites of the lists are its cells.
WorldView* AiView() { return EconomyLinks.MapView != nullptr ? EconomyLinks.MapView() : nullptr; }

// Word 2 of a resource site is the army id of the producer it suits and word 0 its cell, as
// OfferResourceSite wrote them.
uint32_t SiteArmy(uint32_t i) { return AiWorkLists[AI_LIST_RESOURCE_SITES].entries[i * AiWorkLists[AI_LIST_RESOURCE_SITES].entryWords + 2]; }
AiSite SiteAt(uint32_t i, const WorldView* view) {
  return AiSiteOfCell(AiWorkLists[AI_LIST_RESOURCE_SITES].entries[i * AiWorkLists[AI_LIST_RESOURCE_SITES].entryWords],
                      view);
}

// A store of resource B while it runs short, and a depot towards the first
// resource site that depots can bring into reach.
void WishDepot(uint32_t player) {
  const AiListQueryTable& q = AiListQueries;
  if (q.QueuedStructure(ARMY_DEPOT)) return;
  const PlayerRecord& r = PlayerRecords[player];
  // This wish and the one for a site below can both be made in one turn. AddWish then merges them
  // into one entry with the weights added up.
  if (q.Structure(ARMY_PRODUCER_B) && r.CapacityB != 0 && r.CapacityB < uint32_t(AiParameter(AIP_DEPOT_CAPACITY)) &&
      r.CapacityB - r.StockB < uint32_t(AiParameter(AIP_DEPOT_FREE)))
    AddWish(ARMY_DEPOT, uint32_t(AiParameter(AIP_DEPOT_WISH)), WISH_ARMY);
  WorldView* view = AiView();
  for (uint32_t i = 0; i < AiWorkLists[AI_LIST_RESOURCE_SITES].count; ++i) {
    const uint32_t army = SiteArmy(i);
    // The sites come in scan order, not by score, and the first one that passes ends the search.
    if (!DepotReachTest(army, SiteAt(i, view), player, view)) continue;
    const uint32_t w = uint32_t(AiParameter(army == ARMY_PRODUCER_A ? AIP_DEPOT_TO_SITE_A_WISH : AIP_DEPOT_TO_SITE_B_WISH));
    // Falls with the producers already standing: none leaves w whole, three halve it.
    AddWish(ARMY_DEPOT, w * 3 / (q.BuiltStructures(army) + 3), WISH_ARMY);
    return;
  }
}

// A producer for the first site of its resource that it may stand on now.
void WishProducer(uint32_t player, uint32_t weightOffset, uint32_t army) {
  const AiListQueryTable& q = AiListQueries;
  // One producer of a kind at a time: while one is queued no other is wished for.
  if (q.QueuedStructure(army)) return;
  WorldView* view = AiView();
  for (uint32_t i = 0; i < AiWorkLists[AI_LIST_RESOURCE_SITES].count; ++i) {
    if (SiteArmy(i) != army) continue;
    const AiSite site = SiteAt(i, view);
    // The placement rules are asked with the army as it would stand on the site, so sites out of
    // reach are left to WishDepot and ExpansionValue.
    if (!TestArmyPlacement(PLACEMENT_BUILDINGS_BLOCK, 0, site.facing, site.y, site.x, army, player, view)) continue;
    uint32_t urgency = uint32_t(AiParameter(weightOffset)) * 3 / (q.BuiltStructures(army) + 3);
    const PlayerRecord& r = PlayerRecords[player];
    const uint32_t income = 16 * r.IncomeB;
    // For resource B the urgency follows the load on power. Income is multiplied by 16 to match
    // the sixteenths of the power words, and unmet demand counts twice: 100 with 320 used, 80
    // unmet and an income of 20 becomes 100 * 480 / 320 = 150. Without income it stays unscaled.
    if (army == ARMY_PRODUCER_B && income != 0) urgency = urgency * (2 * r.PowerUnmet + r.PowerUsed) / income;
    AddWish(army, urgency, WISH_ARMY);
    return;
  }
}

// The urgency of expanding: 0 when no resource site out of reach is worth a builder.
uint32_t ExpansionValue(uint32_t player) {
  const AiListQueryTable& q = AiListQueries;
  const int64_t keepAway = AiParameter(AIP_EXPANSION_HOSTILE_DISTANCE);
  WorldView* view = AiView();
  for (uint32_t i = 0; i < AiWorkLists[AI_LIST_RESOURCE_SITES].count; ++i) {
    const uint32_t army = SiteArmy(i);
    const AiSite site = SiteAt(i, view);
    // Sites near any hostile are left out, whether it is in sight or not. With no hostiles the
    // queries return AI_NO_DISTANCE and the site passes.
    if (q.NearestOtherHostile(site.x, site.y) < keepAway || q.NearestSeenHostile(site.x, site.y) < keepAway) continue;
    if (!ExpansionReachTest(army, site, player, view)) continue;
    const bool b = army == ARMY_PRODUCER_B;
    // Half of what WishProducer asks for the same number of producers: a parameter of 100 with
    // none built gives 300 / 6 = 50. A site already within reach therefore outweighs an expansion.
    uint32_t urgency = 3 * uint32_t(AiParameter(b ? AIP_PRODUCER_B_WISH : AIP_PRODUCER_A_WISH)) /
                       (2 * q.BuiltStructures(army) + 6);
    const PlayerRecord& r = PlayerRecords[player];
    const uint32_t stock = 256 * r.StockB;
    // Scales by the stock at hand where WishProducer uses the income, so a large reserve of
    // resource B makes expanding less urgent.
    if (b && stock != 0) urgency = urgency * (2 * r.PowerUnmet + r.PowerUsed) / stock;
    return urgency;
  }
  return 0;
}

constexpr uint32_t TECHNOLOGY_BUILDER = 0x0B;

void WishBuilder(uint32_t player) {
  const AiListQueryTable& q = AiListQueries;
  // A builder that exists, is queued or is in the making is enough.
  if (q.Unit(AI_ARMY_BUILDER)) return;
  const uint32_t urgency = ExpansionValue(player);
  if (urgency == 0) return;
  // Wishes for the first thing missing on the way to a builder: the factory, then the technology,
  // then the unit itself. Each step carries the urgency of the expansion, since it serves that
  // end.
  if (!q.Structure(ARMY_FIRST_FACTORY)) {
    AddWish(ARMY_FIRST_FACTORY, urgency, WISH_EXPANSION);
  } else if (!IsArmyTypeNotBuildable(AI_ARMY_BUILDER)) {
    if (HasTechnology(TECHNOLOGY_BUILDER, player)) AddWish(AI_ARMY_BUILDER, urgency, WISH_EXPANSION);
    else AddWish(TECHNOLOGY_BUILDER, urgency, WISH_TECHNOLOGY);
  }
}

constexpr uint32_t AI_TECHNOLOGY_VALUE = 0x38;
constexpr uint32_t NODE_MODULE_IDS = 8;

// A number without an entry is worth 0, so research scored by its value alone is not chosen for
// it.
int64_t TechnologyValue(uint32_t t) {
  if (AiTechnologyEntries == nullptr || t >= AiTechnologyEntryCount) return 0;
  return ReadS32(AiTechnologyEntries + t * AI_TECHNOLOGY_ENTRY_SIZE + AI_TECHNOLOGY_VALUE);
}
uint32_t TechnologyCategory(uint32_t t) {
  if (AiTechnologyEntries == nullptr || t >= AiTechnologyEntryCount) return 0;
  return ReadU32(AiTechnologyEntries + t * AI_TECHNOLOGY_ENTRY_SIZE + AI_TECHNOLOGY_CATEGORY);
}

// Finds the first module type that the technology unlocks, or null. The producer and module
// categories score 0 on null, because there is no module to judge.
const ModuleType* ModuleResearchedBy(uint32_t t) {
  for (const ModuleType& type : ModuleTypeTable)
    if (type.Record != nullptr && type.Word(MT_RESEARCH_BIT) == t) return &type;
  return nullptr;
}

// How much of the own army the module's family already makes up.
int64_t Share(const ModuleType* m) {
  const AiWorkList& units = AiWorkLists[AI_LIST_OWN_UNITS];
  const int64_t id = m->Word(MT_ID);
  int64_t n = 0, k = 0;
  for (uint32_t i = 0; i < units.count; ++i) {
    const ModuleInstance* root = ModuleAt(units.entries[i * units.entryWords]);
    if (root == nullptr || root->Object == nullptr || root->Type == nullptr) continue;
    ++n;
    const int64_t d = int64_t(root->Type->Word(MT_ID)) - id;
    // Ids exactly 1000 or 2000 apart are taken as variants of one module and counted together.
    if (d == 0 || d == 1000 || d == -1000 || d == 2000 || d == -2000) ++k;
  }
  // In 256ths, with a start of 256 spread over the army. Four units give 64 when none is of the
  // family and 2304 / 4 = 576 when all are, so research for what the player already uses scores
  // higher. Without units it is 256.
  return n == 0 ? 256 : (256 + 512 * k) / n;
}

bool NodeNames(const ArmyNode& node, uint32_t id) {
  for (uint32_t k = 0; k < NODE_MODULE_IDS; ++k)
    if (node.ModuleId(k) == id) return true;
  return false;
}

// The mean of the positive assault scores of the buildable types using m.
int64_t MeanAssaultScore(const ModuleType* m, uint32_t player) {
  // Judges a module by the army types it would go into. Types that are not fully researched count
  // as well, since the question is what the technology would open up.
  const uint32_t id = m->Word(MT_ID);
  int64_t sum = 0, count = 0;
  for (const ArmyType& type : ArmyTypeTable) {
    if (type.Record == nullptr || (type.Flags() & ARMY_ORDERABLE) == 0) continue;
    const ArmyNode root = type.Root();
    bool uses = NodeNames(root, id);
    if (!uses) {
      const ModuleType* first = ModuleTypeById(root.ModuleId(0));
      // The child is looked at only when the technology of the root's first module is owned;
      // otherwise the new module would still have nothing to be mounted on.
      if (first != nullptr && HasTechnology(first->Word(MT_RESEARCH_BIT), player)) {
        // With two or more children the second one is examined, with a single child that one.
        const uint32_t child = root.ChildCount() >= 2 ? 1 : 0;
        uses = root.HasChild(child) && NodeNames(root.Child(child), id);
      }
    }
    if (!uses) continue;
    const int64_t score = ScoreArmyTypeForProfile(AssaultProfile, player, &type);
    if (score > 0) {
      sum = int64_t(uint64_t(sum) + uint64_t(score));
      ++count;
    }
  }
  return count == 0 ? 0 : sum / count;
}

int64_t ScoreResearch(uint32_t t, uint32_t category, uint32_t player, uint32_t ownedCategories) {
  const int64_t value = TechnologyValue(t);
  const PlayerRecord& r = PlayerRecords[player];
  const AiListQueryTable& q = AiListQueries;
  switch (category) {
    case AI_RESEARCH_CATEGORY_1: {
      // Below this stock nothing of the category is considered, whatever the power situation.
      if (r.StockA < uint32_t(AiParameter(AIP_RESEARCH_STOCK_A))) return 0;
      if (t == 0xD2 || t == 0xD3) return value;
      // The load on power in 256ths of the supply. With 900 used, 100 unmet, an income of 50 and a
      // base of 200 it is 256000 / 1000 = 256, a full load. Below 240, about 94 percent, more
      // power is not worth researching. No supply at all gives 0.
      const int64_t ratio = Divide(256 * int64_t(r.PowerUsed + int64_t(r.PowerUnmet)),
                                   16 * int64_t(r.IncomeB) + int64_t(r.PowerBaseSupply));
      return ratio < 240 ? 0 : Multiply(ratio, value) / 256;
    }
    case AI_RESEARCH_SUPPLY:
    case AI_RESEARCH_CATEGORY_4: return value;
    case AI_RESEARCH_PRODUCER: {
      const ModuleType* m = ModuleResearchedBy(t);
      if (m == nullptr) return 0;
      // A share of 64 becomes 10000, and a value of 256 then leaves it unchanged.
      const int64_t base = Multiply(Share(m) * 40000 / 256, value) / 256;
      switch (m->Kind()) {
        case MODULE_KIND_DRIVE:
          // Plain drives lose their worth once one of these three factories stands or is queued.
          // With only 0x131 or 0x132 they count three eighths, with none of the five a half.
          if (q.Structure(0x12E) || q.Structure(0x12F) || q.Structure(0x130)) return 0;
          return q.Structure(0x131) || q.Structure(0x132) ? Multiply(base, 3) / 8 : base / 2;
        case MODULE_KIND_SALVO_VEHICLE:
        case MODULE_KIND_TRACKED_DRIVE:
        case MODULE_KIND_WALKER:
        case MODULE_KIND_DRIVE_17:
        case MODULE_KIND_NAVAL_DRIVE: return base;
        default: return 0;
      }
    }
    case AI_RESEARCH_MODULE: {
      const uint32_t own = TechnologyCategory(t);
      // Technologies of category 2 or 3 wait until the player owns at least one from the mask
      // behind that bit. WishResearch sets 2 for the first mask and 4 for the second.
      if ((own == 2 && (ownedCategories & 2) == 0) || (own == 3 && (ownedCategories & 4) == 0)) return 0;
      const ModuleType* m = ModuleResearchedBy(t);
      return m == nullptr ? 0 : Multiply(MeanAssaultScore(m, player), value) / 256;
    }
    // AI_RESEARCH_CATEGORY_0 ends up here, so its technologies score 0 and are not wished for.
    default: return 0;
  }
}

bool OwnsAnyOf(const uint32_t (&mask)[AI_TECHNOLOGY_COUNT / 32], uint32_t player) {
  for (uint32_t w = 0; w < AI_TECHNOLOGY_COUNT / 32 && w < TECHNOLOGY_WORDS; ++w)
    if ((mask[w] & PlayerRecords[player].TechnologyBits[w]) != 0) return true;
  return false;
}

void WishResearch(uint32_t player) {
  if (!AiListQueries.Structure(ARMY_PRODUCER_A)) return;
  const uint32_t owned = (OwnsAnyOf(AiTechnologyCategoryMasks[0], player) ? 2u : 0u) |
                         (OwnsAnyOf(AiTechnologyCategoryMasks[1], player) ? 4u : 0u);
  const AiWorkList& options = AiWorkLists[AI_LIST_RESEARCH_OPTIONS];
  uint32_t best = 0;
  int64_t bestScore = 0;
  for (uint32_t i = 0; i < options.count; ++i) {
    const uint32_t* o = options.entries + i * options.entryWords;
    // The score only chooses the technology; the urgency comes from a parameter. It does not
    // depend on the offering module either, so the wish names none and IssueWish looks for one.
    const int64_t score = ScoreResearch(o[0], o[2], player, owned);
    if (score > bestScore) {
      bestScore = score;
      best = o[0];
    }
  }
  if (best == 0) return;
  uint32_t urgency = uint32_t(AiParameter(AIP_RESEARCH_WISH));
  // After a recent attack on a building research counts half, while WishDefence doubles its own
  // urgency.
  if (PlayerRecords[player].BuildingAttackCooldown != 0) urgency /= 2;
  AddWish(best, urgency, WISH_TECHNOLOGY);
}

}  // namespace

AiCommandTable AiCommands = {NoProduction, NoRelationStep, NoRelationStep};

void ClearWishList() { AiWishList.count = 0; }

void AddWish(uint32_t item, uint32_t urgency, uint32_t kind) {
  // Drawn before the early return, so every call uses up one number whether or not a wish results.
  // Moving it below would shift all later draws.
  const uint32_t r = RandomVector();
  // An urgency of 0 would also divide by zero in the remainder below.
  if (urgency <= 1 || AiWishList.entries == nullptr) return;
  // The weight wraps as a 32-bit word would; it only ever orders the wishes.
  const uint32_t weight = 5 * urgency + r % urgency;
  const uint32_t key = item & WISH_ITEM_MASK;
  for (uint32_t i = AiWishList.count; i-- > 0;) {
    uint32_t* wish = WishAt(i);
    // Both the kind and the item must match, because an army and a technology may have the same
    // number.
    if ((wish[0] & WISH_KIND_MASK) != (kind & WISH_KIND_MASK) || (wish[1] & WISH_ITEM_MASK) != key) continue;
    // The same wish made again raises the count in the upper half and adds its weight, so several
    // reasons for one item push it up the list. The kind bits are taken out first and put back so
    // that the sum cannot change them.
    wish[1] += 1u << 16;
    wish[0] = ((wish[0] & ~WISH_KIND_MASK) + (weight << 4)) | (wish[0] & WISH_KIND_MASK);
    return;
  }
  // A full list takes no new items, but the loop above has already strengthened one that was
  // there.
  if (AiWishList.count >= AI_WISH_CAPACITY) return;
  uint32_t* wish = WishAt(AiWishList.count++);
  wish[0] = (weight << 4) | (kind & WISH_KIND_MASK);
  wish[1] = (1u << 16) | key;
}

void SortWishList() {
  for (uint32_t i = 0; i < AiWishList.count; ++i)
    for (uint32_t j = i + 1; j < AiWishList.count; ++j) {
      uint32_t* a = WishAt(i);
      uint32_t* b = WishAt(j);
      // Compares as signed words, highest first, so a weight that has reached the top bit sorts
      // below all others. The kind in the low bits decides between equal weights.
      if (int32_t(b[0]) <= int32_t(a[0])) continue;
      for (uint32_t w = 0; w < AI_WISH_WORDS; ++w) {
        const uint32_t t = a[w];
        a[w] = b[w];
        b[w] = t;
      }
    }
}

uint32_t GetWishCost(uint32_t index) {
  if (index >= AiWishList.count) return WISH_NO_COST;
  const uint32_t* wish = WishAt(index);
  const uint32_t item = wish[1] & WISH_ITEM_MASK;
  if ((wish[0] & WISH_KIND_MASK) == WISH_TECHNOLOGY) {
    // A technology without an entry costs nothing, unlike an unknown army, which gets
    // WISH_NO_COST.
    if (AiTechnologyEntries == nullptr || item >= AiTechnologyEntryCount) return 0;
    return ReadU32(AiTechnologyEntries + item * TECHNOLOGY_ENTRY_SIZE + TECHNOLOGY_COST);
  }
  const Result<const ArmyType*> type = FindArmyType(item);
  return type.Ok() && type.value != nullptr ? type.value->Word(AT_COST) : WISH_NO_COST;
}

void SaveWishListHead(uint32_t player) {
  if (player >= PLAYER_COUNT) return;
  PlayerRecord& record = PlayerRecords[player];
  // Keeps the first wishes in their present order, so the list should be sorted before it is
  // saved.
  const uint32_t n = AiWishList.count < KEPT_WISHES ? AiWishList.count : KEPT_WISHES;
  for (uint32_t i = 0; i < n * AI_WISH_WORDS; ++i) record.KeptWishes[i] = AiWishList.entries[i];
  record.KeptWishCount = n;
}

void RestoreWishListHead(uint32_t player) {
  if (player >= PLAYER_COUNT || AiWishList.entries == nullptr) return;
  const PlayerRecord& record = PlayerRecords[player];
  // A saved game may hold any count: no more than were kept.
  const uint32_t n = record.KeptWishCount < KEPT_WISHES ? record.KeptWishCount : KEPT_WISHES;
  for (uint32_t i = 0; i < n * AI_WISH_WORDS; ++i) AiWishList.entries[i] = record.KeptWishes[i];
  // Replaces whatever the list held, so it need not be cleared first.
  AiWishList.count = n;
}

// Asks whether demand plus the margin exceeds what can be delivered, which is the smaller of
// capacity and supply. With 960 sixteenths of demand, so 60, a capacity of 100 and a supply of 60,
// a margin of 4 is short and a margin of 0 is not.
bool PowerShort(int32_t margin, uint32_t player) {
  if (player >= PLAYER_COUNT) return false;
  const PlayerRecord& r = PlayerRecords[player];
  const int64_t demand = (int64_t(int32_t(r.PowerUsed + r.PowerUnmet)) >> 4) + margin;
  const int64_t capacity = int64_t(int32_t(r.PowerCapacity)) >> 4;
  const int64_t supply = (int64_t(int32_t(r.PowerBaseSupply)) >> 4) + int32_t(r.IncomeB);
  return demand > (capacity < supply ? capacity : supply);
}

bool CanFulfilWish(uint32_t index, uint32_t player) {
  if (index >= AiWishList.count || player >= PLAYER_COUNT || Structures().entries == nullptr) return false;
  const uint32_t* wish = WishAt(index);
  const uint32_t count = Structures().count;
  if ((wish[0] & WISH_KIND_MASK) == WISH_TECHNOLOGY) {
    const uint32_t t = wish[1] & WISH_ITEM_MASK;
    // Checked again although the option list did so, because a kept wish may come from an earlier
    // turn and its technology may be owned or under way by now.
    if (!MayResearch(t, player)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const ModuleInstance* m = Producer(i, false);
      if (m != nullptr && ListsTechnology(m, t)) return true;
    }
    return false;
  }
  const ArmyType* army = WishArmy(wish);
  if (army == nullptr || count == 0) return false;
  const uint32_t f = army->Flags();
  // The whole flags word is compared, so an army waits if it shares any flag with one issued in
  // this run. The queued order has not yet changed the producer's state, and without this the same
  // idle producer would be counted twice.
  if ((f & UsedProducerClasses) != 0) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const ModuleInstance* m = Producer(i, true);
    if (m == nullptr) continue;
    const uint32_t kind = m->Type->Kind();
    if ((f & PRODUCT_SUPPLY) != 0) {
      if (kind == MODULE_KIND_ARMY_SUPPLY && m->KindState[PRODUCER_STATE_WORD] == 0) return true;
    } else if ((f & PRODUCT_HANGAR) != 0) {
      if (kind == MODULE_KIND_FACTORY && m->KindState[HANGAR_PRODUCTION_WORD] == 0) return true;
    } else if ((f & PRODUCT_SPAWNER) != 0) {
      // The spawner must make this very class: a product mask of 0x06 serves an army with flag
      // 0x02 but not one with 0x20.
      if (kind == MODULE_KIND_UNIT_SPAWNER && m->KindState[PRODUCER_STATE_WORD] == 0 &&
          (m->Type->Word(MT_KIND_PARAMETER_2) & f & PRODUCT_SPAWNER) != 0)
        return true;
    } else {
      // An army with no producer flag cannot come from any structure, so the other structures need
      // not be tried.
      return false;
    }
  }
  return false;
}

void IssueWish(uint32_t index, uint32_t player) {
  if (index >= AiWishList.count || player >= PLAYER_COUNT) return;
  const uint32_t* wish = WishAt(index);
  const uint32_t item = wish[1] & WISH_ITEM_MASK;
  if ((wish[0] & WISH_KIND_MASK) != WISH_TECHNOLOGY) {
    // Orders one, however often the wish was merged; the count in the upper half is not used here.
    AiCommands.QueueProduction(player, item, 1);
    if (const ArmyType* army = WishArmy(wish)) UsedProducerClasses |= army->Flags();
    return;
  }
  AiWorkList& list = Structures();
  for (uint32_t i = 0; i < list.count; ++i) {
    const ModuleInstance* m = Producer(i, false);
    if (m == nullptr || !ListsTechnology(m, item)) continue;
    // The reference must be read before the entries move down, since the slot holds another
    // structure afterwards.
    StartResearch(item, list.entries[i * list.entryWords]);
    // Busy for the rest of the turn: out of the list.
    for (uint32_t w = i * list.entryWords; w + list.entryWords < list.count * list.entryWords; ++w)
      list.entries[w] = list.entries[w + list.entryWords];
    // Later wishes of this run no longer find the structure. The loop over the list must end here,
    // as the entries behind i have changed places.
    --list.count;
    return;
  }
}

bool ProcessWishList(uint32_t player) {
  UsedProducerClasses = 0;
  // Having nothing to wish for counts as success, so RunEconomyPhase sets no retry mark for an
  // empty list.
  if (AiWishList.count == 0) return true;
  if (player >= PLAYER_COUNT) return false;
  SortWishList();
  // A plan for this run only: the stock itself is not reduced here.
  uint32_t budget = PlayerRecords[player].StockA;
  bool issued = false;
  for (uint32_t i = 0; i < AiWishList.count; ++i) {
    const uint32_t cost = GetWishCost(i);
    // Stops at the first wish that is too dear and does not look for a cheaper one below. With a
    // stock of 1000 and costs of 600, 500 and 100 the first leaves 400, the second ends the loop
    // and the third is not tried, so the money is saved up.
    if (cost > budget) break;
    // Spent whether or not a producer is free: a wish waiting for one keeps
    // its money from the wishes below it.
    budget -= cost;
    if (CanFulfilWish(i, player)) {
      IssueWish(i, player);
      issued = true;
    }
  }
  // False means that every wish was too dear or had no free producer, and the caller then keeps
  // the list for another try.
  return issued;
}

// The generators do not see one another's wishes; they read the work lists, which stay unchanged
// until the wishes are issued. Reordering them would still change the outcome, since AddWish and
// both factory generators draw random numbers.
void GenerateAiWishes(uint32_t player) {
  if (player >= PLAYER_COUNT) return;
  // In the order the draws of every machine follow.
  WishPowerPlant(player);
  WishProducer(player, AIP_PRODUCER_A_WISH, ARMY_PRODUCER_A);
  WishProducer(player, AIP_PRODUCER_B_WISH, ARMY_PRODUCER_B);
  WishStorage(player);
  WishDepot(player);
  WishBuilder(player);
  WishDefence(player);
  WishScout(player);
  WishAssault(player);
  WishFactories(player);
  WishSpecialFactories(player);
  WishResearch(player);
}
