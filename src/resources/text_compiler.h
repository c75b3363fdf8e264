// The writer side of the 'str' format: turns an 8-bit text source, whose texts
// are bracketed and marked with "#" commands, into a complete string table.
#pragma once

#include <cstdint>

#include "platform/result.h"

struct CompiledStringTable {
  uint8_t* block = nullptr;  // an arena block; the caller frees it
  uint32_t size = 0;
};

// Compiles `size` bytes of source ended by "#.". Every failure frees what was
// allocated and fails with ERROR_TABLE_FULL; `errorOffset`, when given, then
// receives the offset of the source byte where compiling stopped.
Result<CompiledStringTable> CompileTextSource(const uint8_t* source, uint32_t size,
                                              uint32_t* errorOffset = nullptr);
