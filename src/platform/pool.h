// Fixed pools: an array allocated once, a slot free when its key field is zero,
// the first free slot found by a scan, references as one-based indices (0 = none).
#pragma once

#include <cstdint>

template <class Record, uint32_t Capacity>
struct FixedPool {
  Record* records = nullptr;  // Capacity records, owned by whoever allocated them

  static constexpr uint32_t kCapacity = Capacity;

  // Key() of a record must be non-zero while the slot is in use.
  template <class KeyOf>
  uint32_t FindFree(KeyOf key) const {
    for (uint32_t i = 0; i < Capacity; ++i)
      if (key(records[i]) == 0) return i + 1;
    return 0;
  }
  Record* At(uint32_t reference) const {
    if (reference == 0 || reference > Capacity || records == nullptr) return nullptr;
    return &records[reference - 1];
  }
  uint32_t ReferenceOf(const Record* r) const {
    if (r == nullptr || r < records || r >= records + Capacity) return 0;
    return uint32_t(r - records) + 1;
  }
};
