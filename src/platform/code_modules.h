// Code modules ('fnc'): ready machine code loaded once into the static pool,
// bound to seven kernel services through its import block, and reached through
// its table of exports. A module is never unloaded; loading the same file again
// makes a second, independent copy.
#pragma once

#include <cstdint>

#include "platform/code_module_abi.h"
#include "platform/result.h"

constexpr uint32_t ERROR_NOT_CODE_MODULE = 0x62;
constexpr uint32_t ERROR_BAD_CODE_MODULE = 0x63;  // also: export number out of range

// A loaded module, identified by the address of its copy.
struct CodeModule;
using CodeModuleEntry = void (*)();

// Loads the module held in `resource` (`size` bytes, the whole file). Every
// offset and size it states is checked against the resource before anything is
// copied; the copy is independent of the resource, which stays the caller's.
// Errors: 0x62 (no 'fnc' header), 0x63 (the field at 0xb4 is not 0, a form
// this machine cannot run, or a layout that does not fit), the static pool's
// 0x14.
Result<CodeModule*> LoadCodeModule(const void* resource, uint32_t size);

// The entry of export `exportNumber`; error 0x63 when the number is not below
// the export count.
Result<CodeModuleEntry> GetCodeModuleFunction(uint32_t exportNumber, const CodeModule* module);

// The exports of "engine\pcx.fnc" called with the module contract. The blocks
// they return come from the memory manager and are freed with its Free.
struct GfxResource;
struct PcxFileBytes {
  uint8_t* data;
  uint32_t size;
};
Result<GfxResource*> CallPcxDecoder(CodeModuleEntry decoder, const CodeModule* module, uint32_t byteCount,
                                    const uint8_t* bytes);
Result<PcxFileBytes> CallPcxEncoder(CodeModuleEntry encoder, const CodeModule* module, const GfxResource* image);
