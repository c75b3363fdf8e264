/*
 * Carves one large heap region into a doubly linked list of blocks and serves allocation, release,
 * shrinking and free-space queries from it under one lock. The blocks lie back to back in address
 * order, so neighbours in the list are neighbours in memory. Allocation takes the first fit and
 * splits it; release and shrinking merge free neighbours at once, so no two free blocks stay side
 * by side. InitMemoryManager has to run before arena allocations can succeed. A separate static
 * pool hands out memory that is never given back.
 */
#include "platform/memory_manager.h"

#include <cstring>
#include <mutex>

#include "host/kernel.h"
#include "platform/error_vectors.h"
#include "platform/startup_services.h"

namespace {

// In memory the links are real pointers (null for none); the header keeps its
// 32 bytes so that payloads stay 32-byte aligned.
struct BlockHeader {
  uint32_t size;   // payload bytes, a multiple of 32
  uint32_t check;  // BLOCK_IN_USE or BLOCK_FREE
  BlockHeader* next;
  BlockHeader* previous;
  uint8_t unused[8];
};
static_assert(sizeof(BlockHeader) == BLOCK_HEADER_SIZE);

struct Arena {
  host::HANDLE heap = nullptr;
  // The address HeapAlloc gave, kept for HeapFree; first is that address rounded up to 32.
  void* region = nullptr;
  BlockHeader* first = nullptr;
  uint32_t size = 0;
};

Arena arena;
// The timer thread allocates and frees too (movies and sounds of video
// messages), so every operation holds this lock.
std::mutex arenaLock;

alignas(4096) uint8_t staticPool[STATIC_POOL_SIZE];
uint32_t staticNext = 0;

constexpr uint32_t RoundUp32(uint32_t size) { return (size + 31u) & ~31u; }

uint8_t* PayloadOf(BlockHeader* h) { return reinterpret_cast<uint8_t*>(h) + BLOCK_HEADER_SIZE; }
BlockHeader* HeaderOf(void* payload) {
  return reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(payload) - BLOCK_HEADER_SIZE);
}

// A write past the end of a payload lands in the next header, which is how the walks over the list
// can notice an overrun.
bool Damaged(const BlockHeader* h) { return h->check != BLOCK_IN_USE && h->check != BLOCK_FREE; }

// True when the address could be a payload of this arena (inside it, aligned).
bool InsideArena(void* payload) {
  if (arena.first == nullptr) return false;
  const auto* p = static_cast<uint8_t*>(payload);
  const auto* begin = PayloadOf(arena.first);
  const auto* end = PayloadOf(arena.first) + arena.size;
  return p >= begin && p < end && ((p - begin) % 32) == 0;
}

// Writes a new free block of `size` bytes right behind `block`'s payload.
void InsertFreeBehind(BlockHeader* block, uint32_t size) {
  auto* fresh = reinterpret_cast<BlockHeader*>(PayloadOf(block) + block->size);
  std::memset(fresh, 0, sizeof *fresh);
  fresh->size = size;
  fresh->check = BLOCK_FREE;
  fresh->next = block->next;
  fresh->previous = block;
  if (block->next) block->next->previous = fresh;
  block->next = fresh;
}

// `block` takes in the block behind it (both free after the merge).
void AbsorbNext(BlockHeader* block) {
  BlockHeader* next = block->next;
  block->size += next->size + BLOCK_HEADER_SIZE;
  block->next = next->next;
  if (next->next) next->next->previous = block;
  next->check = 0;
}

void WriteLargestFreeParameter(uint32_t largest) {
  // Runs with arenaLock held, so the routine in the FormatNumber slot must not allocate: the mutex
  // is not recursive.
  KernelVectors.FormatNumber(0x40, 0, 10, 1, NumberValue{largest}, ErrorParameterTexts[0]);
}

bool CreateArena(uint32_t size) {
  arena.heap = host::HeapCreate(0, size_t(size) + 64, 0);
  if (arena.heap == nullptr) return false;
  arena.region = host::HeapAlloc(arena.heap, 0, size_t(size) + 64);
  if (arena.region == nullptr) {
    host::HeapDestroy(arena.heap);
    arena.heap = nullptr;
    return false;
  }
  // A region at 0x1001 gets its header at 0x1020 and its payload at 0x1040, 63 bytes in, which the
  // spare 64 still cover.
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(arena.region) + 31u) & ~uintptr_t(31);
  arena.first = reinterpret_cast<BlockHeader*>(aligned);
  std::memset(arena.first, 0, sizeof *arena.first);
  // The 64 spare bytes cover the alignment (at most 31) and the first header,
  // so the first block's payload is the whole arena size.
  arena.first->size = size;
  arena.first->check = BLOCK_FREE;
  arena.first->next = nullptr;
  arena.first->previous = nullptr;
  arena.size = size;
  return true;
}

Status FillMemoryVectors() {
  KernelVectors.MemoryVectors = {.Allocate = AllocateMemory,
                                 .Free = FreeMemory,
                                 .AllocateLargest = AllocateLargestBlock,
                                 .Shrink = ShrinkMemory,
                                 .FreeTotal = GetFreeMemoryTotal,
                                 .ReserveStatic = ReserveStaticMemory};
  return Success();
}

}  // namespace

void InitMemoryManager() {
  if (!InitMemoryManagerSized(ARENA_SIZE)) FatalFixedMessageExit(HEAP_FAILURE_MESSAGE);
}

bool InitMemoryManagerSized(uint32_t arenaSize) {
  std::lock_guard lock(arenaLock);
  if (arena.first != nullptr) return true;
  // Block sizes stay multiples of 32 only if the arena itself is one.
  if (arenaSize < 64 || arenaSize % 32 != 0 || !CreateArena(arenaSize)) return false;
  IgnoreFailure(FillMemoryVectors());
  return true;
}

void ShutdownMemoryManager() {
  std::lock_guard lock(arenaLock);
  if (arena.region) host::HeapFree(arena.heap, 0, arena.region);
  if (arena.heap) host::HeapDestroy(arena.heap);
  // Every arena payload address is dead from here on, but the static pool stays as it is. The
  // reset lets a later call build a new arena.
  arena = Arena{};
}

Result<void*> AllocateMemory(uint32_t size) {
  std::lock_guard lock(arenaLock);
  // Rounding a larger size would wrap: 0xffffffe1 + 31 is 0 in 32 bits.
  if (size > 0xffffffe0u) {
    WriteLargestFreeParameter(1);
    return Failure(ERROR_OUT_OF_MEMORY);
  }
  const uint32_t rounded = RoundUp32(size);
  uint32_t largest = 1;
  for (BlockHeader* h = arena.first; h != nullptr; h = h->next) {
    if (Damaged(h)) return Failure(ERROR_MEMORY_DAMAGED);
    if (h->check == BLOCK_IN_USE) continue;
    if (h->size > largest) largest = h->size;
    if (h->size < rounded) continue;
    h->check = BLOCK_IN_USE;
    // A request of 100 rounds to 128; in a block of 1024 that leaves 896, which, if above the
    // slack, becomes a header and a free block of 864. A smaller surplus stays with the allocated
    // block.
    if (h->size - rounded > BLOCK_SPLIT_SLACK) {
      const uint32_t rest = h->size - rounded - BLOCK_HEADER_SIZE;
      h->size = rounded;
      InsertFreeBehind(h, rest);
    }
    return static_cast<void*>(PayloadOf(h));
  }
  WriteLargestFreeParameter(largest);
  return Failure(ERROR_OUT_OF_MEMORY);
}

Status FreeMemory(void* address) {
  if (address == nullptr) return Success();
  std::lock_guard lock(arenaLock);
  // HeaderOf points 32 bytes before the address, so the range has to be checked before the mark is
  // read.
  if (!InsideArena(address)) return Failure(ERROR_MEMORY_DAMAGED);
  BlockHeader* h = HeaderOf(address);
  if (h->check != BLOCK_IN_USE) return Failure(ERROR_MEMORY_DAMAGED);
  h->check = BLOCK_FREE;
  // Next first, then previous: with 64 free in front, 128 here and 256 free behind, the sizes grow
  // to 416 and then 512, as each merge also gains a header of 32.
  if (h->next && h->next->check == BLOCK_FREE) AbsorbNext(h);
  if (h->previous && h->previous->check == BLOCK_FREE) AbsorbNext(h->previous);
  return Success();
}

Result<LargestBlock> AllocateLargestBlock() {
  std::lock_guard lock(arenaLock);
  BlockHeader* best = nullptr;
  for (BlockHeader* h = arena.first; h != nullptr; h = h->next) {
    if (Damaged(h)) return Failure(ERROR_MEMORY_DAMAGED);
    if (h->check == BLOCK_FREE && (best == nullptr || h->size > best->size)) best = h;
  }
  if (best == nullptr) {
    WriteLargestFreeParameter(0);
    return Failure(ERROR_OUT_OF_MEMORY);
  }
  // The block is handed over whole, without a split; ShrinkMemory can give back what is not
  // needed.
  best->check = BLOCK_IN_USE;
  return LargestBlock{PayloadOf(best), best->size};
}

Status ShrinkMemory(uint32_t newSize, void* address) {
  std::lock_guard lock(arenaLock);
  if (address == nullptr || !InsideArena(address) || newSize > 0xffffffe0u) return Failure(ERROR_MEMORY_DAMAGED);
  BlockHeader* h = HeaderOf(address);
  const uint32_t rounded = RoundUp32(newSize);
  if (h->check != BLOCK_IN_USE || rounded > h->size) return Failure(ERROR_MEMORY_DAMAGED);
  if (h->size - rounded <= BLOCK_SPLIT_SLACK) return Success();
  const uint32_t rest = h->size - rounded - BLOCK_HEADER_SIZE;
  h->size = rounded;
  InsertFreeBehind(h, rest);
  // Only the block behind can need a merge, since the one in front is still in use. Shrinking 1024
  // to 128 before a free 256 gives 864 + 256 + 32 = 1152 free.
  BlockHeader* fresh = h->next;
  if (fresh->next && fresh->next->check == BLOCK_FREE) AbsorbNext(fresh);
  return Success();
}

Result<uint32_t> GetFreeMemoryTotal() {
  std::lock_guard lock(arenaLock);
  uint32_t total = 0;
  for (BlockHeader* h = arena.first; h != nullptr; h = h->next) {
    if (Damaged(h)) return Failure(ERROR_MEMORY_DAMAGED);
    // Counts payloads only, and the sum may be scattered over several blocks, so one allocation of
    // this size can still fail.
    if (h->check == BLOCK_FREE) total += h->size;
  }
  return total;
}

Result<void*> ReserveStaticMemory(uint32_t size) {
  std::lock_guard lock(arenaLock);
  // Summed in 64 bits, since a huge size would wrap in 32 and pass the test.
  if (uint64_t(staticNext) + size >= STATIC_POOL_SIZE) return Failure(ERROR_TABLE_FULL);
  void* address = staticPool + staticNext;
  staticNext += size;
  return address;
}

uint8_t* StaticPoolBase() { return staticPool; }
uint32_t StaticPoolUsed() { return staticNext; }
