// The contract between the system and a loaded 'fnc' code module, shared with
// the module's own freestanding source: the layout fields the loader reads,
// the import block it fills and the way exports are called. Plain C types only
// (no library beyond <cstdint>), so the module can build without a C library.
//
// Every routine on either side returns 0 on success or an error number below
// 256; results travel through out-pointers.
#pragma once

#include <cstdint>

// Module fields (offsets from the module start; the first 512 bytes are the
// common resource header).
enum : uint32_t {
  FNC_EXPORT_COUNT = 0x0b0,
  FNC_MUST_BE_ZERO = 0x0b4,
  FNC_EXPORT_TABLE = 0x0b8,  // export count dwords: entry offsets from the module start
  FNC_IMPORT_BLOCK = 0x0bc,  // FNC_IMPORT_COUNT slots the loader fills
  FNC_CODE_OFFSET = 0x0c0,   // 64-bit form: the machine code and its constants
  FNC_CODE_SIZE = 0x0c4,
};

// The header version of the x86-64 form: its import block holds 8-byte slots
// and it states where its code lies. Modules of other versions are refused.
constexpr uint32_t FNC_VERSION_X86_64 = 0x00640001;
constexpr uint32_t FNC_IMPORT_COUNT = 7;
constexpr uint32_t FNC_IMPORT_SLOT_BYTES = 8;

// The import block as the loader fills it, in this order.
struct CodeModuleImports {
  uint32_t (*Allocate)(uint32_t size, void** address);
  uint32_t (*Free)(void* address);
  uint32_t (*AllocateLargest)(void** address, uint32_t* size);
  uint32_t (*Shrink)(uint32_t newSize, void* address);
  uint32_t (*GetPackedTime)();
  uint32_t (*GetPackedDate)();
  void (*GetComputerNameText)(char16_t* destination);  // 64 bytes
};
static_assert(sizeof(CodeModuleImports) == FNC_IMPORT_COUNT * FNC_IMPORT_SLOT_BYTES);

// An export takes the module base first, then its own arguments.
// "engine\pcx.fnc" export 2: PCX file bytes in, a new 'gfx' image set out.
using PcxDecodeExport = uint32_t (*)(const void* module, uint32_t byteCount, const uint8_t* bytes, void** image);
// Export 3: a captured 'gfx' in, a new block of PCX file bytes and its size out.
using PcxEncodeExport = uint32_t (*)(const void* module, const void* image, void** pcx, uint32_t* pcxSize);

constexpr uint32_t PCX_EXPORT_DECODE = 2;
constexpr uint32_t PCX_EXPORT_ENCODE = 3;
constexpr uint32_t PCX_EXPORT_COUNT = 4;
