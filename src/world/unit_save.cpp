// "army.hex" and the units' part of the state hash. The record in memory is
// its stored layout (every reference a one-based pool number), so a slot is
// written and read word by word.
#include <cstring>
#include <vector>

#include "world/module_instances.h"
#include "shared/world_object.h"
#include "world/units.h"

namespace {

// 288 bytes at 4 bytes a word make 72 words.
constexpr uint32_t RECORD_WORDS = UNIT_RECORD_SIZE / 4;

const uint8_t* SavedSlot(const uint8_t* in, uint32_t index) { return in + size_t(index) * UNIT_RECORD_SIZE; }
uint32_t SavedWord(const uint8_t* slot, size_t offset) { return ReadU32(slot + offset); }
bool SavedSlotUsed(const uint8_t* in, uint32_t index) {
  return SavedWord(SavedSlot(in, index), offsetof(UnitRecord, Object)) != 0;
}

// Zero means no unit and fits. Otherwise the number is one-based, so reference 5 needs saved slot
// 4 to be in use in the same file. The capacity test comes first, which keeps the slot read inside
// the buffer.
bool UnitReferenceFits(const uint8_t* in, uint32_t reference) {
  return reference == 0 || (reference <= UNIT_POOL_CAPACITY && SavedSlotUsed(in, reference - 1));
}

// Tests the fields that later serve as pool numbers, table indices or counts. Object and
// RootModule may equal their capacity because they are one-based, while Player is zero-based and
// must stay below PLAYER_COUNT.
bool CheckSavedSlot(const WorldView* view, const uint8_t* in, const uint8_t* slot) {
  return SavedWord(slot, offsetof(UnitRecord, Object)) <= view->PoolCapacity &&
         SavedWord(slot, offsetof(UnitRecord, Player)) < PLAYER_COUNT &&
         SavedWord(slot, offsetof(UnitRecord, RootModule)) <= MODULE_POOL_CAPACITY &&
         SavedWord(slot, offsetof(UnitRecord, QueuedWaypointCount)) <= UNIT_QUEUED_WAYPOINTS &&
         UnitReferenceFits(in, SavedWord(slot, offsetof(UnitRecord, Target))) &&
         UnitReferenceFits(in, SavedWord(slot, offsetof(UnitRecord, OrderedTarget)));
}

void WordsOf(const UnitRecord& unit, uint32_t (&words)[RECORD_WORDS]) { std::memcpy(words, &unit, sizeof(words)); }

// A loaded unit keeps its place only while its root module names it.
bool RootStillHolds(const UnitRecord* unit) {
  // The link must hold both ways: the record names the module and the module's Unit points back at
  // this very record. The module pool must therefore already hold the loaded modules, or the load
  // would clear every unit.
  const ModuleInstance* root = ModuleAt(unit->RootModule);
  return root != nullptr && root->Object != nullptr && root->Unit == unit;
}

// Compares slot numbers, not addresses, so it works after the record itself has been wiped.
void DropReferencesTo(UnitRef gone) {
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    UnitRecord& unit = UnitPool[i];
    if (unit.Target == gone) unit.Target = 0;
    if (unit.OrderedTarget == gone) unit.OrderedTarget = 0;
  }
}

uint64_t HashObject(uint64_t hash, const WorldObject* object) {
  // A null adds a zero word, so an empty attachment slot still takes its place in the hashed
  // sequence.
  if (object == nullptr) return HashWord(hash, 0);
  for (const int32_t t : object->Transform.t) hash = HashWord(hash, uint32_t(t));
  for (const int32_t a : {object->UpAzimuth, object->UpElevation, object->Yaw, object->LocalUpAzimuth,
                          object->LocalUpElevation, object->LocalYaw, object->AttachmentOffset.z})
    hash = HashWord(hash, uint32_t(a));
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i) hash = HashObject(hash, object->Attachments[i]);
  return hash;
}

uint64_t HashModule(uint64_t hash, const ModuleInstance* m) {
  if (m == nullptr) return HashWord(hash, 0);
  hash = HashWord(hash, m->Type != nullptr ? m->Type->Id : 0);
  for (const uint32_t word : {m->ChildCount, uint32_t(m->Speed), uint32_t(m->TurnRate), uint32_t(m->PitchRate),
                              ModuleReference(m->DestroyedMarker), uint32_t(m->HitPoints), m->EmissionPointCounter,
                              uint32_t(m->PeriodicShotCountdown), uint32_t(m->EmissionCountdown), m->Flags,
                              ModuleReference(m->Contact), m->PowerDemand, uint32_t(m->RepairDelay),
                              uint32_t(m->RecycleCountdown), m->ResearchTechnology, m->ResearchDuration,
                              m->ResearchProgress, m->ResearchPower, m->ResearchCost, uint32_t(m->SmokeCountdown),
                              m->SmokePointIndex})
    hash = HashWord(hash, word);
  for (const uint32_t word : m->MountState) hash = HashWord(hash, word);
  for (const int32_t countdown : m->DyingCountdowns) hash = HashWord(hash, uint32_t(countdown));
  for (const uint32_t word : m->KindState) hash = HashWord(hash, word);
  // Only a parentless object is hashed from here. HashObject already descends through the
  // attachments, so an attached object would otherwise be counted again for its own module.
  if (m->Object != nullptr && m->Object->Parent == nullptr) hash = HashObject(hash, m->Object);
  for (uint32_t n = 0; n < m->ChildCount && n < MODULE_CHILD_SLOTS; ++n) hash = HashModule(hash, m->Slots[n].Module);
  return hash;
}

}  // namespace

Status UnitPoolToSaveForm(const WorldView*, uint8_t* out, uint32_t capacity) {
  if (UnitPool == nullptr || out == nullptr || capacity < UNIT_SAVE_SIZE) return Failure(ERROR_FILE_WRITE);
  // Zeroing first makes the slots skipped below read as free, since a saved slot counts as used
  // only when its Object word is nonzero.
  std::memset(out, 0, UNIT_SAVE_SIZE);
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    const UnitRecord& unit = UnitPool[i];
    if (unit.Object == 0 || IsTemporaryUnit(&unit)) continue;
    uint32_t words[RECORD_WORDS];
    WordsOf(unit, words);
    // A unit keeps its slot index in the file, because the references in other records are slot
    // numbers.
    uint8_t* slot = out + size_t(i) * UNIT_RECORD_SIZE;
    for (uint32_t w = 0; w < RECORD_WORDS; ++w) WriteU32(slot + 4 * w, words[w]);
  }
  return Success();
}

Status UnitPoolFromSaveForm(WorldView* view, const uint8_t* in, uint32_t size) {
  if (UnitPool == nullptr || view == nullptr || in == nullptr || size != UNIT_SAVE_SIZE) return Failure(ERROR_FILE_READ);
  // All used slots are checked before the first one is copied, so a rejected file leaves the pool
  // as it was.
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
    if (SavedSlotUsed(in, i) && !CheckSavedSlot(view, in, SavedSlot(in, i))) return Failure(ERROR_FILE_READ);
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    uint32_t words[RECORD_WORDS] = {};
    // The words of an unused slot stay zero, which also clears whatever unit the pool held there.
    if (SavedSlotUsed(in, i))
      for (uint32_t w = 0; w < RECORD_WORDS; ++w) words[w] = ReadU32(SavedSlot(in, i) + 4 * w);
    std::memcpy(static_cast<void*>(&UnitPool[i]), words, sizeof(words));
    UnitPool[i].Reserved010[0] &= ~UNIT_MARK_TEMPORARY;  // a file never makes one
  }
  // Runs only after all slots are loaded, because a dropped unit may be the target of a record on
  // either side of it. Index i becomes reference i + 1.
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    UnitRecord& unit = UnitPool[i];
    if (unit.Object == 0 || RootStillHolds(&unit)) continue;
    std::memset(static_cast<void*>(&unit), 0, sizeof(UnitRecord));
    DropReferencesTo(i + 1);
  }
  return Success();
}

uint64_t HashUnits(uint64_t hash, const WorldView*) {
  if (UnitPool == nullptr) return hash;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    const UnitRecord& unit = UnitPool[i];
    if (unit.Object == 0 || IsTemporaryUnit(&unit)) continue;
    // The slot number goes in as well, so the same record in another slot gives another hash.
    hash = HashWord(hash, i + 1);
    uint32_t words[RECORD_WORDS];
    WordsOf(unit, words);
    for (const uint32_t word : words) hash = HashWord(hash, word);
    hash = HashModule(hash, ModuleAt(unit.RootModule));
  }
  return hash;
}
