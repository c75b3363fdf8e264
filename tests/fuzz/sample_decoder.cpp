// The 'sam' decoder as the sound driver's load uses it: a whole resource sized
// by its header, plus one raw block through the unpacker. The seed corpus holds
// small synthesised samples.
#include <cstdint>
#include <vector>

#include "platform/memory_manager.h"
#include "platform/samples.h"

namespace {
bool TablesReady() {
  static const bool ready = InitMemoryManagerSized(0x100000) && BuildSampleTransformTables().Ok();
  return ready;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!TablesReady() || size > UINT32_MAX) return 0;
  const uint32_t resourceSize = uint32_t(size);

  int16_t coefficients[SAMPLE_BLOCK_LENGTH];
  const Result<uint32_t> length = UnpackSampleCoefficients(coefficients, data, resourceSize);
  if (length.Ok() && length.value > resourceSize) __builtin_trap();

  const Result<uint32_t> blocks = SampleBlockCount(data, resourceSize);
  if (blocks.Failed()) return 0;
  std::vector<uint8_t> out(size_t(blocks.value) * SAMPLE_DECODED_BLOCK_BYTES);
  (void)DecodeSample(out.data(), uint32_t(out.size()), data, resourceSize);
  return 0;
}
