#include "world/ai/ai_wishes.h"

#include "platform/bytes.h"
#include "platform/locks_random.h"
#include "world/ai/ai_parameters.h"
#include "world/ai/ai_turn.h"
#include "world/army_types.h"
#include "world/player_records.h"
#include "world/research.h"

namespace {

uint32_t* WishAt(uint32_t index) { return AiWishList.entries + index * AI_WISH_WORDS; }

}  // namespace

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
