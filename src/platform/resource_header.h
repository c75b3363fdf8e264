// The 512-byte header at the start of every resource file, archive and resource
// built in memory. Read and written field by field; never copied as a struct.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytes.h"

constexpr uint32_t RESOURCE_HEADER_SIZE = 0x200;

// Tags: three lower-case ASCII letters and a 0 byte, compared as one dword.
constexpr uint32_t MakeTag(char a, char b, char c) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16);
}
constexpr uint32_t TAG_PCK = MakeTag('p', 'c', 'k');
constexpr uint32_t TAG_GFX = MakeTag('g', 'f', 'x');
constexpr uint32_t TAG_SPR = MakeTag('s', 'p', 'r');
constexpr uint32_t TAG_PAL = MakeTag('p', 'a', 'l');
constexpr uint32_t TAG_SAM = MakeTag('s', 'a', 'm');
constexpr uint32_t TAG_FLM = MakeTag('f', 'l', 'm');
constexpr uint32_t TAG_STR = MakeTag('s', 't', 'r');
constexpr uint32_t TAG_FNC = MakeTag('f', 'n', 'c');
constexpr uint32_t TAG_DAT = MakeTag('d', 'a', 't');
constexpr uint32_t TAG_TEC = MakeTag('t', 'e', 'c');
constexpr uint32_t TAG_EFF = MakeTag('e', 'f', 'f');
constexpr uint32_t TAG_SHT = MakeTag('s', 'h', 't');
constexpr uint32_t TAG_MDL = MakeTag('m', 'd', 'l');
constexpr uint32_t TAG_ARM = MakeTag('a', 'r', 'm');
constexpr uint32_t TAG_FLD = MakeTag('f', 'l', 'd');
constexpr uint32_t TAG_LEV = MakeTag('l', 'e', 'v');
constexpr uint32_t TAG_CGN = MakeTag('c', 'g', 'n');
constexpr uint32_t TAG_SVE = MakeTag('s', 'v', 'e');
constexpr uint32_t TAG_ROM = MakeTag('r', 'o', 'm');
constexpr uint32_t TAG_PCX = MakeTag('p', 'c', 'x');
static_assert(TAG_PCK == 0x006b6370);

// Field offsets of the header.
enum : uint32_t {
  RH_TAG = 0x000,
  RH_TOTAL_SIZE = 0x004,
  RH_HEADER_MARK = 0x008,
  RH_VERSION = 0x00c,
  RH_TIME1 = 0x010,
  RH_DATE1 = 0x014,
  RH_TIME2 = 0x018,
  RH_DATE2 = 0x01c,
  RH_TIME3 = 0x020,
  RH_DATE3 = 0x024,
  RH_RESERVED = 0x028,
  RH_COMPUTER_NAME1 = 0x030,
  RH_COMPUTER_NAME2 = 0x070,
  RH_COUNT = 0x0b0,
  RH_SECOND_COUNT = 0x0b4,
  RH_TABLE_OFFSET = 0x0b8,
  RH_FURTHER = 0x0bc,
  RH_KIND_SPECIFIC = 0x0c0,
  RH_NAME_TEXT = 0x100,
};

constexpr uint32_t COMPUTER_NAME_BYTES = 64;

// Format versions of the kinds that state one in the header.
constexpr uint32_t VERSION_PCK = 0x10000;
constexpr uint32_t VERSION_SAM = 0x10000;
constexpr uint32_t VERSION_FLM = 0x20001;
constexpr uint32_t VERSION_SPR = 0x20007;
constexpr uint32_t VERSION_LEV = 0x70001;

// A view of the header of a resource held in memory; the caller has checked
// that at least RESOURCE_HEADER_SIZE bytes are present (HasResourceHeader).
struct ResourceHeaderView {
  const uint8_t* bytes;
  uint32_t Tag() const { return ReadU32(bytes + RH_TAG); }
  uint32_t TotalSize() const { return ReadU32(bytes + RH_TOTAL_SIZE); }
  uint32_t Version() const { return ReadU32(bytes + RH_VERSION); }
  uint32_t Count() const { return ReadU32(bytes + RH_COUNT); }
  uint32_t SecondCount() const { return ReadU32(bytes + RH_SECOND_COUNT); }
  uint32_t TableOffset() const { return ReadU32(bytes + RH_TABLE_OFFSET); }
  uint32_t Further() const { return ReadU32(bytes + RH_FURTHER); }
  uint32_t Dword(uint32_t offset) const { return ReadU32(bytes + offset); }
};

inline bool HasResourceHeader(const uint8_t* bytes, size_t size) {
  return bytes != nullptr && size >= RESOURCE_HEADER_SIZE;
}

// Fills a header as every writer does: cleared, tag, total size, mark 1, version,
// the current packed time and date three times, the computer name twice, an empty
// name text. The kind's counts are the caller's.
void WriteResourceHeader(uint8_t* header, uint32_t tag, uint32_t totalSize, uint32_t version);
