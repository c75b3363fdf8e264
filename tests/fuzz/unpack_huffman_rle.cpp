// Method 0 unpacker on arbitrary stored data: the first four bytes choose the
// unpacked size, the rest is the stored form. Also packs the input and checks
// that it unpacks to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "resources/archive_packing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t unpackedSize = ReadU32(data) % (1u << 20);
  std::vector<uint8_t> out(unpackedSize);
  (void)DecompressHuffmanRle(unpackedSize, out.data(), uint32_t(size - 4), data + 4);

  std::vector<uint8_t> packed(size * 4 + 4096);
  const Result<uint32_t> r = CompressHuffmanRle(uint32_t(packed.size()), packed.data(), uint32_t(size), data);
  if (r.Failed()) std::abort();
  std::vector<uint8_t> back(size);
  if (DecompressHuffmanRle(uint32_t(size), back.data(), r.value, packed.data()).Failed()) std::abort();
  if (size != 0 && std::memcmp(back.data(), data, size) != 0) std::abort();
  return 0;
}
