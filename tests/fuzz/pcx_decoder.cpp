// Fuzz target: outside PCX bytes (a peer's player picture) through the PCX
// module's reader, linked in so the sanitizers see every access; a picture it
// accepts must be a sound 'gfx', and goes back through the writer. Seed corpus:
// tests/fuzz/corpus/pcx_decoder (8-bit and 24-bit pictures).
#include <cstdint>
#include <vector>

#include "graphics/images.h"
#include "pcx_codec.h"
#include "platform/memory_manager.h"

namespace {

uint32_t Allocate(uint32_t size, void** address) {
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(size);
  *address = block.value;
  return block.error;
}
uint32_t Free(void* address) { return KernelVectors.MemoryVectors.Free(address).error; }
uint32_t NoLargest(void**, uint32_t*) { return ERROR_OUT_OF_MEMORY; }
uint32_t NoShrink(uint32_t, void*) { return ERROR_MEMORY_DAMAGED; }
uint32_t Zero() { return 0; }
void NoName(char16_t* name) { name[0] = 0; }
constexpr CodeModuleImports kKernel{.Allocate = Allocate,
                                    .Free = Free,
                                    .AllocateLargest = NoLargest,
                                    .Shrink = NoShrink,
                                    .GetPackedTime = Zero,
                                    .GetPackedDate = Zero,
                                    .GetComputerNameText = NoName};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InitMemoryManagerSized(0x4000000);
  if (!ready || size > 0x100000) return 0;
  const std::vector<uint8_t> bytes(data, data + size);  // exactly as long as the input
  void* image = nullptr;
  if (pcxcodec::DecodePcx(kKernel, uint32_t(bytes.size()), bytes.data(), &image) != 0) return 0;
  const auto* gfx = static_cast<const uint8_t*>(image);
  if (ValidateGfxLayout(gfx, ReadU32(gfx + RH_TOTAL_SIZE)).Failed()) __builtin_trap();
  void* pcx = nullptr;
  uint32_t pcxSize = 0;
  // The writer may refuse (a 65535-pixel line cannot be padded to even, or the arena is full).
  if (pcxcodec::EncodePcx(kKernel, gfx, &pcx, &pcxSize) == 0) IgnoreFailure(KernelVectors.MemoryVectors.Free(pcx));
  IgnoreFailure(KernelVectors.MemoryVectors.Free(image));
  return 0;
}
