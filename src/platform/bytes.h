// Byte-exact records: fixed-width little-endian fields read from and written to
// bytes through helpers that check the length. Stored and wire records never go
// through memcpy of a struct that holds pointers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "stored records are little-endian and read in place on a little-endian host");

inline uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t ReadS32(const uint8_t* p) { return int32_t(ReadU32(p)); }
inline void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// A checked view of untrusted bytes: every read states its offset and width and
// fails instead of reading past the end.
struct ByteView {
  const uint8_t* data = nullptr;
  size_t size = 0;

  bool Has(size_t offset, size_t width) const { return offset <= size && width <= size - offset; }
  bool U8(size_t offset, uint8_t& out) const {
    if (!Has(offset, 1)) return false;
    out = data[offset];
    return true;
  }
  bool U16(size_t offset, uint16_t& out) const {
    if (!Has(offset, 2)) return false;
    out = ReadU16(data + offset);
    return true;
  }
  bool U32(size_t offset, uint32_t& out) const {
    if (!Has(offset, 4)) return false;
    out = ReadU32(data + offset);
    return true;
  }
  // Reads a record whose layout is the stored layout (fixed-width fields only).
  template <class T>
  bool Record(size_t offset, T& out) const {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!Has(offset, sizeof(T))) return false;
    std::memcpy(&out, data + offset, sizeof(T));
    return true;
  }
  ByteView Sub(size_t offset, size_t width) const {
    if (!Has(offset, width)) return {};
    return {data + offset, width};
  }
};

// Stored records with only fixed-width fields may be copied whole; these two
// helpers are the only place that does so, and they check the length.
template <class T>
bool ReadRecord(const uint8_t* bytes, size_t size, T& out) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (size < sizeof(T)) return false;
  std::memcpy(&out, bytes, sizeof(T));
  return true;
}
template <class T>
bool WriteRecord(uint8_t* bytes, size_t capacity, const T& in) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (capacity < sizeof(T)) return false;
  std::memcpy(bytes, &in, sizeof(T));
  return true;
}
