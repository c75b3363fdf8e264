// Method 1 unpacker: the first four bytes choose the unpacked size.
#include <cstdint>
#include <vector>

#include "platform/bytes.h"
#include "resources/archive_packing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t unpackedSize = ReadU32(data) % (1u << 20);
  std::vector<uint8_t> out(unpackedSize);
  (void)DecompressStored(unpackedSize, out.data(), uint32_t(size - 4), data + 4);
  return 0;
}
