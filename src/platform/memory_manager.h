// The memory arena: one region of 96 MB divided into first-fit blocks with
// guarded 32-byte headers, and the never-freed static pool for code modules.
#pragma once

#include <cstdint>

#include "platform/kernel_vectors.h"
#include "platform/result.h"

constexpr uint32_t ARENA_SIZE = 0x6000000;           // 96 MB of payload in the first block
constexpr uint32_t BLOCK_HEADER_SIZE = 32;
constexpr uint32_t BLOCK_SPLIT_SLACK = 64;           // a split needs more than this left over
constexpr uint32_t STATIC_POOL_SIZE = 0x245400;
constexpr uint32_t BLOCK_IN_USE = 0x5a5a5a5a;
constexpr uint32_t BLOCK_FREE = 0xa5a5a5a5;

Result<void*> AllocateMemory(uint32_t size);
Status FreeMemory(void* address);
Result<LargestBlock> AllocateLargestBlock();
Status ShrinkMemory(uint32_t newSize, void* address);
Result<uint32_t> GetFreeMemoryTotal();
Result<void*> ReserveStaticMemory(uint32_t size);

// The static pool's region (code modules make its pages executable).
uint8_t* StaticPoolBase();
uint32_t StaticPoolUsed();

// For tests: creates the arena over a region of the given payload size (a
// multiple of 32) in place of the 96 MB one; false when it cannot be had.
bool InitMemoryManagerSized(uint32_t arenaSize);
