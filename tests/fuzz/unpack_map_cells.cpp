// Method 2 unpacker on arbitrary stored data: the first four bytes choose the
// unpacked size, the rest is the stored form.
#include <cstdint>
#include <vector>

#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "resources/archive_packing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool arena = InitMemoryManagerSized(0x1000000);
  if (!arena || size < 4) return 0;
  const uint32_t unpackedSize = ReadU32(data) % (1u << 22);
  std::vector<uint8_t> out(unpackedSize);
  (void)UnpackMapCells(unpackedSize, out.data(), uint32_t(size - 4), data + 4);
  return 0;
}
