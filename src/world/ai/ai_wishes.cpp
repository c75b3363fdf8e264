#include "world/ai/ai_wishes.h"

#include "platform/bytes.h"
#include "platform/locks_random.h"
#include "world/ai/ai_parameters.h"
#include "world/ai/ai_turn.h"
#include "world/army_types.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_types.h"
#include "world/player_records.h"
#include "world/research.h"

namespace {

void NoProduction(uint32_t, uint32_t, uint32_t) {}

// The producer states (module 0x0B8 for the supply and the spawner, 0x0AC
// for the hangar factory's production), 0 = idle.
constexpr uint32_t PRODUCER_STATE_WORD = 22;
constexpr uint32_t HANGAR_PRODUCTION_WORD = 19;
constexpr uint32_t PRODUCT_SUPPLY = 0x10, PRODUCT_HANGAR = 0x08, PRODUCT_SPAWNER = 0xEE;
constexpr uint32_t PRODUCER_BLOCKED = MODULE_UNPOWERED | MODULE_OUT_OF_ACTION | MODULE_RESEARCH_UNPAID;

// The army types' flags of this turn's orders.
uint32_t UsedProducerClasses = 0;

uint32_t* WishAt(uint32_t index) { return AiWishList.entries + index * AI_WISH_WORDS; }

AiWorkList& Structures() { return AiWorkLists[AI_LIST_OWN_STRUCTURES]; }

// A built structure that can take work now.
const ModuleInstance* Producer(uint32_t i, bool armyWish) {
  const AiWorkList& list = Structures();
  const ModuleInstance* m = ModuleAt(list.entries[i * list.entryWords]);
  if (m == nullptr || m->Type == nullptr || m->Object == nullptr) return nullptr;
  const uint32_t blocked = PRODUCER_BLOCKED | (armyWish ? MODULE_RESEARCHING : 0u);
  return (m->Flags & blocked) == 0 ? m : nullptr;
}

bool ListsTechnology(const ModuleInstance* m, uint32_t t) {
  for (uint32_t slot = 0; slot < MODULE_RESEARCHABLE_SLOTS; ++slot)
    if (m->Type->Word(MT_RESEARCHABLE + 4 * slot) == t) return true;
  return false;
}

// Not owned, every prerequisite owned, and no module of the player researching it.
bool MayResearch(uint32_t t, uint32_t player) {
  if (t == 0 || t >= TECHNOLOGY_COUNT || HasTechnology(t, player)) return false;
  if (AiTechnologyEntries == nullptr || t >= AiTechnologyEntryCount) return false;
  const uint8_t* set = AiTechnologyEntries + t * AI_TECHNOLOGY_ENTRY_SIZE + AI_TECHNOLOGY_PREREQUISITES;
  for (uint32_t w = 0; w < TECHNOLOGY_WORDS; ++w)
    if ((ReadU32(set + 4 * w) & ~PlayerRecords[player].TechnologyBits[w]) != 0) return false;
  for (uint32_t i = 0; ModulePool != nullptr && i < MODULE_POOL_CAPACITY; ++i) {
    const ModuleInstance& m = ModulePool[i];
    if (m.Type != nullptr && m.Unit != nullptr && m.Unit->Player == player && (m.Flags & MODULE_RESEARCHING) != 0 &&
        m.ResearchTechnology == t)
      return false;
  }
  return true;
}

const ArmyType* WishArmy(const uint32_t* wish) {
  const Result<const ArmyType*> type = FindArmyType(wish[1] & WISH_ITEM_MASK);
  return type.Ok() ? type.value : nullptr;
}

int64_t Parameter(uint32_t offset) { return AiParameter(offset); }
int64_t Divide(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }  // a zero divisor makes the term 0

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

void WishPowerPlant(uint32_t player) {
  const AiListQueryTable& q = AiListQueries;
  if (!q.Structure(ARMY_PRODUCER_A) || q.QueuedStructure(ARMY_POWER_PLANT)) return;
  const PlayerRecord& r = PlayerRecords[player];
  const int64_t base = int32_t(r.PowerBaseSupply) >> 4, cap = int32_t(r.PowerCapacity) >> 4;
  int64_t d = int32_t(r.PowerUsed + r.PowerUnmet) >> 4;
  if (d < 1) d = 1;
  const int64_t e = base + int32_t(r.IncomeB) - cap;
  if (e <= 0) return;
  const int64_t urgency =
      Divide(Divide(e * d, cap) * Parameter(AIP_POWER_WISH_NUMERATOR), Parameter(AIP_POWER_WISH_DENOMINATOR));
  AddWish(ARMY_POWER_PLANT, uint32_t(urgency), WISH_ARMY);
}

void WishStorage(uint32_t player) {
  const AiListQueryTable& q = AiListQueries;
  if (q.QueuedStructure(ARMY_STORAGE_A) || !q.Structure(ARMY_PRODUCER_A)) return;
  const PlayerRecord& r = PlayerRecords[player];
  const uint32_t freeSpace = r.CapacityA - r.StockA;
  if (r.CapacityA == 0 || r.CapacityA >= uint32_t(AiParameter(AIP_STORAGE_A_CAPACITY)) ||
      freeSpace >= uint32_t(AiParameter(AIP_STORAGE_A_FREE)))
    return;
  const uint32_t weight = uint32_t(AiParameter(AIP_STORAGE_A_WISH));
  AddWish(ARMY_STORAGE_A, freeSpace == 0 ? 4 * weight : weight, WISH_ARMY);
}

void WishDefence(uint32_t player) {
  if (AiWorkLists[AI_LIST_AVAILABLE_TYPES].count == 0 || PowerShort(4, player) ||
      !HasTechnology(TECHNOLOGY_MILITARY, player))
    return;
  const ArmyType* best = BestAvailableType(DefenceProfile, player);
  if (best == nullptr) return;
  const AiWorkList& queued = AiWorkLists[AI_LIST_QUEUED_STRUCTURES];
  uint32_t defences = 0;
  for (uint32_t i = 0; i < queued.count; ++i) {
    const uint32_t id = queued.entries[i * queued.entryWords + 1];
    if (id >= AI_ARMY_FIRST_DEFENCE && id <= AI_ARMY_LAST_DEFENCE) ++defences;
  }
  uint32_t urgency = uint32_t(AiParameter(AIP_DEFENCE_WISH)) / (1 + defences);
  urgency = PlayerRecords[player].BuildingAttackCooldown != 0 ? 2 * urgency : urgency * 3 / 4;
  AddWish(best->Id, urgency, WISH_ARMY);
}

void WishScout(uint32_t player) {
  if (AiWorkLists[AI_LIST_EXPLORATION_TARGETS].count == 0 || AiWorkLists[AI_LIST_AVAILABLE_TYPES].count == 0) return;
  const ArmyType* best = BestAvailableType(ScoutProfile, player);
  if (best == nullptr) return;
  const int64_t unexplored = 100 - int64_t(int32_t(PlayerRecords[player].ExploredPercent));
  int64_t urgency =
      Divide(unexplored * Parameter(AIP_SCOUT_WISH), 32 * (int64_t(AiWorkLists[AI_LIST_OWN_UNITS].count) + 1));
  if (AiWorkLists[AI_LIST_TARGETS].count != 0) urgency /= 2;
  AddWish(best->Id, uint32_t(urgency), WISH_ARMY);
}

void WishAssault(uint32_t player) {
  if (AiWorkLists[AI_LIST_TARGETS].count == 0 || AiWorkLists[AI_LIST_AVAILABLE_TYPES].count == 0) return;
  const ArmyType* best = BestAvailableType(AssaultProfile, player);
  if (best != nullptr) AddWish(best->Id, uint32_t(AiParameter(AIP_ASSAULT_WISH)), WISH_ARMY);
}

}  // namespace

AiCommandTable AiCommands = {NoProduction};

void ClearWishList() { AiWishList.count = 0; }

void AddWish(uint32_t item, uint32_t urgency, uint32_t kind) {
  const uint32_t r = RandomVector();
  if (urgency <= 1 || AiWishList.entries == nullptr) return;
  // The weight wraps as a 32-bit word would; it only ever orders the wishes.
  const uint32_t weight = 5 * urgency + r % urgency;
  const uint32_t key = item & WISH_ITEM_MASK;
  for (uint32_t i = AiWishList.count; i-- > 0;) {
    uint32_t* wish = WishAt(i);
    if ((wish[0] & WISH_KIND_MASK) != (kind & WISH_KIND_MASK) || (wish[1] & WISH_ITEM_MASK) != key) continue;
    wish[1] += 1u << 16;
    wish[0] = ((wish[0] & ~WISH_KIND_MASK) + (weight << 4)) | (wish[0] & WISH_KIND_MASK);
    return;
  }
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
    if (AiTechnologyEntries == nullptr || item >= AiTechnologyEntryCount) return 0;
    return ReadU32(AiTechnologyEntries + item * TECHNOLOGY_ENTRY_SIZE + TECHNOLOGY_COST);
  }
  const Result<const ArmyType*> type = FindArmyType(item);
  return type.Ok() && type.value != nullptr ? type.value->Word(AT_COST) : WISH_NO_COST;
}

void SaveWishListHead(uint32_t player) {
  if (player >= PLAYER_COUNT) return;
  PlayerRecord& record = PlayerRecords[player];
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
  AiWishList.count = n;
}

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
      if (kind == MODULE_KIND_UNIT_SPAWNER && m->KindState[PRODUCER_STATE_WORD] == 0 &&
          (m->Type->Word(MT_KIND_PARAMETER_2) & f & PRODUCT_SPAWNER) != 0)
        return true;
    } else {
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
    AiCommands.QueueProduction(player, item, 1);
    if (const ArmyType* army = WishArmy(wish)) UsedProducerClasses |= army->Flags();
    return;
  }
  AiWorkList& list = Structures();
  for (uint32_t i = 0; i < list.count; ++i) {
    const ModuleInstance* m = Producer(i, false);
    if (m == nullptr || !ListsTechnology(m, item)) continue;
    StartResearch(item, list.entries[i * list.entryWords]);
    // Busy for the rest of the turn: out of the list.
    for (uint32_t w = i * list.entryWords; w + list.entryWords < list.count * list.entryWords; ++w)
      list.entries[w] = list.entries[w + list.entryWords];
    --list.count;
    return;
  }
}

bool ProcessWishList(uint32_t player) {
  UsedProducerClasses = 0;
  if (AiWishList.count == 0) return true;
  if (player >= PLAYER_COUNT) return false;
  SortWishList();
  uint32_t budget = PlayerRecords[player].StockA;
  bool issued = false;
  for (uint32_t i = 0; i < AiWishList.count; ++i) {
    const uint32_t cost = GetWishCost(i);
    if (cost > budget) break;
    // Spent whether or not a producer is free: a wish waiting for one keeps
    // its money from the wishes below it.
    budget -= cost;
    if (CanFulfilWish(i, player)) {
      IssueWish(i, player);
      issued = true;
    }
  }
  return issued;
}

void GenerateAiWishes(uint32_t player) {
  if (player >= PLAYER_COUNT) return;
  // In the order the draws of every machine follow.
  WishPowerPlant(player);
  WishStorage(player);
  WishDefence(player);
  WishScout(player);
  WishAssault(player);
}
