// The combined picture block a client reads at the start of a network game,
// against a fixed table of three records. The first input byte chooses the
// form: odd, the rest is the block as it came; even, the rest is the plain
// contents, packed here as the host packs them (so the fuzzer reaches the
// record walk through valid packed streams too).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "resources/archive_packing.h"
#include "session/net/lobby_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InitMemoryManagerSized(0x1000000);
  if (!ready || size < 1 || size > 0x20000) return 0;
  PlayerSetupCount.store(3);
  for (uint32_t i = 0; i < 3; ++i) PlayerSetupTable[i].PictureFlags = 0;
  std::vector<uint8_t> block;
  if ((data[0] & 1) != 0) {
    block.assign(data + 1, data + size);
  } else {
    const uint32_t plain = uint32_t(size - 1);
    block.resize(4 + HUFFMAN_MIN_STORED_SIZE + 2 * size + 64);
    const Result<uint32_t> packed =
        CompressHuffmanRle(uint32_t(block.size() - 4), block.data() + 4, plain, data + 1);
    if (packed.Failed()) return 0;
    WriteU32(block.data(), plain);
    block.resize(4 + packed.value);
  }
  if (TakeCombinedPictureBlock(block.data(), uint32_t(block.size()))) {
    for (uint32_t i = 0; i < 3; ++i)
      if ((PlayerSetupTable[i].PictureFlags & ~(PICTURE_HAS | PICTURE_COMPLETE | PICTURE_BLOCK_READY)) != 0) std::abort();
  }
  return 0;
}
