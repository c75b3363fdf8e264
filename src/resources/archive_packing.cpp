#include "resources/archive_packing.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "world/field_map.h"

namespace {

// ---------------------------------------------------------------------------
// The Huffman tree shared by packer and unpacker. Both build it with the same
// steps from the same 256 counts, so the tie rules below are part of the format.

constexpr uint32_t NO_NODE = 0xffffffff;
constexpr uint32_t LEAF_COUNT = 256;
// Longest code the packer emits. Weights are at most 255 over at most 256 leaves,
// which bounds the tree depth well below this; the limit only keeps a run item
// (5 bits + code) inside one 32-bit write.
constexpr uint32_t MAX_PACKED_CODE_LENGTH = 27;

// Decode tables: the low DECODE_BITS bits of the stream give one item when it
// fits (`single`), and `multi` gives up to four literals at once, or one run.
// An entry of 0 means the item is longer and the tree is walked.
constexpr uint32_t DECODE_BITS = 12;
constexpr uint32_t DECODE_SIZE = 1u << DECODE_BITS;
constexpr uint32_t DECODE_MASK = DECODE_SIZE - 1;
constexpr uint32_t MULTI_LITERALS = 4;

// single: symbol | bits << 8 | count << 16 (count 1 = literal, 3..18 = run).
inline uint32_t SingleEntry(uint32_t symbol, uint32_t bits, uint32_t count) {
  return symbol | (bits << 8) | (count << 16);
}
// multi: up to four symbols in the low 32 bits (a run: its symbol four times),
// bits used at 32, bytes produced at 40, the run flag at 48.
constexpr uint64_t MULTI_RUN = uint64_t(1) << 48;
inline uint32_t MultiBits(uint64_t e) { return uint32_t(e >> 32) & 0xff; }
inline uint32_t MultiCount(uint64_t e) { return uint32_t(e >> 40) & 0xff; }

struct HuffmanWorkArea {
  uint32_t weight[HUFFMAN_NODE_COUNT];
  uint32_t firstChild[HUFFMAN_NODE_COUNT];
  uint32_t secondChild[HUFFMAN_NODE_COUNT];
  uint32_t parent[HUFFMAN_NODE_COUNT];
  uint32_t root;  // NO_NODE when no byte value has a count
  uint32_t code[LEAF_COUNT];      // first branch in bit 0
  uint32_t codeLength[LEAF_COUNT];
  uint32_t single[DECODE_SIZE];
  uint64_t multi[DECODE_SIZE];
};

HuffmanWorkArea work;

bool IsLeaf(uint32_t node) { return node < LEAF_COUNT; }

void BuildTree(const uint8_t counts[LEAF_COUNT]) {
  std::memset(work.weight, 0, sizeof work.weight);
  for (uint32_t i = 0; i < HUFFMAN_NODE_COUNT; ++i) {
    work.firstChild[i] = NO_NODE;
    work.secondChild[i] = NO_NODE;
    work.parent[i] = NO_NODE;
  }
  // Nodes with a weight, in index order; a new node has the highest index so
  // far and is appended, which keeps the order of the full scan.
  uint32_t live[HUFFMAN_NODE_COUNT];
  uint32_t liveCount = 0;
  for (uint32_t i = 0; i < LEAF_COUNT; ++i) {
    work.weight[i] = counts[i];
    if (counts[i] != 0) live[liveCount++] = i;
  }
  work.root = liveCount == 1 ? live[0] : NO_NODE;
  uint32_t next = LEAF_COUNT;
  while (liveCount >= 2) {
    uint32_t smallest = NO_NODE, second = NO_NODE;
    uint32_t smallestWeight = 0xffffffff, secondWeight = 0xffffffff;
    for (uint32_t k = 0; k < liveCount; ++k) {
      const uint32_t node = live[k];
      const uint32_t w = work.weight[node];
      if (w < smallestWeight) {
        // The displaced smallest becomes the second only when strictly lighter.
        if (smallestWeight < secondWeight) {
          second = smallest;
          secondWeight = smallestWeight;
        }
        smallest = node;
        smallestWeight = w;
      } else if (w < secondWeight) {
        second = node;
        secondWeight = w;
      }
    }
    const uint32_t made = next++;
    work.weight[made] = smallestWeight + secondWeight;
    work.firstChild[made] = smallest;
    work.secondChild[made] = second;
    work.parent[smallest] = made;
    work.parent[second] = made;
    work.weight[smallest] = 0;
    work.weight[second] = 0;
    uint32_t kept = 0;
    for (uint32_t k = 0; k < liveCount; ++k) {
      if (live[k] != smallest && live[k] != second) live[kept++] = live[k];
    }
    live[kept++] = made;
    liveCount = kept;
    work.root = made;
  }
}

// Codes of every leaf with a count: walking up from the leaf, each step puts
// its branch in front, so the root's branch ends up in bit 0.
bool BuildCodes(const uint8_t counts[LEAF_COUNT], uint32_t maxLength) {
  for (uint32_t symbol = 0; symbol < LEAF_COUNT; ++symbol) {
    work.code[symbol] = 0;
    work.codeLength[symbol] = 0;
    if (counts[symbol] == 0) continue;
    uint32_t code = 0, length = 0;
    for (uint32_t node = symbol; work.parent[node] != NO_NODE; node = work.parent[node]) {
      if (length == maxLength) return false;
      code = (code << 1) | (work.secondChild[work.parent[node]] == node ? 1u : 0u);
      ++length;
    }
    work.code[symbol] = code;
    work.codeLength[symbol] = length;
  }
  return true;
}

void BuildDecodeTables(const uint8_t counts[LEAF_COUNT]) {
  std::memset(work.single, 0, sizeof work.single);
  for (uint32_t symbol = 0; symbol < LEAF_COUNT; ++symbol) {
    if (counts[symbol] == 0) continue;
    const uint32_t length = work.codeLength[symbol];
    const uint32_t code = work.code[symbol];
    // Literal: a 0 bit, then the code.
    if (1 + length <= DECODE_BITS) {
      const uint32_t bits = 1 + length;
      const uint32_t entry = SingleEntry(symbol, bits, 1);
      for (uint32_t i = code << 1; i < DECODE_SIZE; i += 1u << bits) work.single[i] = entry;
    }
    // Run: a 1 bit, 4 bits of n - 3, then the code.
    if (5 + length <= DECODE_BITS) {
      const uint32_t bits = 5 + length;
      for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t entry = SingleEntry(symbol, bits, n + HUFFMAN_RUN_MIN);
        for (uint32_t i = 1 | (n << 1) | (code << 5); i < DECODE_SIZE; i += 1u << bits) work.single[i] = entry;
      }
    }
  }
  // A single entry depends only on its own low bits, so an item that starts
  // `used` bits in is known when it ends within the table's bits.
  for (uint32_t i = 0; i < DECODE_SIZE; ++i) {
    const uint32_t first = work.single[i];
    if (first == 0) {
      work.multi[i] = 0;
      continue;
    }
    const uint32_t symbol = first & 0xff;
    uint32_t used = (first >> 8) & 0xff;
    const uint32_t count = first >> 16;
    if (count != 1) {
      work.multi[i] = symbol * 0x01010101ull | (uint64_t(used) << 32) | (uint64_t(count) << 40) | MULTI_RUN;
      continue;
    }
    uint64_t symbols = symbol;
    uint32_t literals = 1;
    while (literals < MULTI_LITERALS) {
      const uint32_t next = work.single[i >> used];
      const uint32_t bits = (next >> 8) & 0xff;
      if (next == 0 || (next >> 16) != 1 || used + bits > DECODE_BITS) break;
      symbols |= uint64_t(next & 0xff) << (8 * literals);
      used += bits;
      ++literals;
    }
    work.multi[i] = symbols | (uint64_t(used) << 32) | (uint64_t(literals) << 40);
  }
}

// Counts scaled so that the largest fits a byte; a present value keeps at least 1.
void ScaleCounts(const uint32_t raw[LEAF_COUNT], uint8_t scaled[LEAF_COUNT]) {
  uint64_t largest = 0;
  for (uint32_t i = 0; i < LEAF_COUNT; ++i) largest = raw[i] > largest ? raw[i] : largest;
  uint32_t shift = 0;
  while (largest > 255) {
    largest = (largest + 1) >> 1;
    ++shift;
  }
  const uint64_t add = (uint64_t(1) << shift) - 1;
  for (uint32_t i = 0; i < LEAF_COUNT; ++i) scaled[i] = uint8_t((raw[i] + add) >> shift);
}

// ---------------------------------------------------------------------------
// Bit streams: bit k is bit (k mod 8) of byte (k div 8).

class BitWriter {
 public:
  BitWriter(uint8_t* out, uint32_t limit) : out_(out), limit_(limit) {}
  // n <= 32. False when the stream would pass the limit.
  bool Put(uint32_t value, uint32_t n) {
    buffer_ |= uint64_t(value) << count_;
    count_ += n;
    if (count_ < 32) return true;
    if (limit_ - position_ < 4) return false;
    WriteU32(out_ + position_, uint32_t(buffer_));
    position_ += 4;
    buffer_ >>= 32;
    count_ -= 32;
    return true;
  }
  // Writes the partial last bytes; gives the stream length in bytes.
  bool Finish(uint32_t& bytes) {
    while (count_ > 0) {
      if (position_ == limit_) return false;
      out_[position_++] = uint8_t(buffer_);
      buffer_ >>= 8;
      count_ = count_ > 8 ? count_ - 8 : 0;
    }
    bytes = position_;
    return true;
  }

 private:
  uint8_t* out_;
  uint32_t limit_;
  uint32_t position_ = 0;
  uint64_t buffer_ = 0;
  uint32_t count_ = 0;
};

// Reads past the end as 0 bits but keeps count, so a caller can tell that an
// item used bits the stream does not hold.
class BitReader {
 public:
  BitReader(const uint8_t* in, uint32_t size) : in_(in), size_(size) {}

  bool CanRefillFast() const { return loaded_ + 8 <= size_; }
  void RefillFast() {
    uint64_t word;
    std::memcpy(&word, in_ + loaded_, 8);
    buffer_ |= word << count_;
    loaded_ += (63 - count_) >> 3;
    count_ |= 56;
  }
  void Refill() {
    while (count_ <= 56) {
      const uint64_t byte = loaded_ < size_ ? in_[loaded_] : 0;
      buffer_ |= byte << count_;
      ++loaded_;
      count_ += 8;
    }
  }
  uint32_t Peek() const { return uint32_t(buffer_); }
  void Skip(uint32_t n) {
    buffer_ >>= n;
    count_ -= n;
  }
  uint32_t Bit() {
    if (count_ == 0) Refill();
    const uint32_t bit = uint32_t(buffer_) & 1;
    Skip(1);
    return bit;
  }
  bool Overran() const { return uint64_t(loaded_) * 8 - count_ > uint64_t(size_) * 8; }

 private:
  const uint8_t* in_;
  uint64_t size_;
  uint64_t loaded_ = 0;  // bytes taken into the buffer, the virtual ones included
  uint64_t buffer_ = 0;
  uint32_t count_ = 0;
};

struct Item {
  uint32_t symbol;
  uint32_t count;
};

// One item through the tree, for codes the table does not hold.
Item DecodeSlow(BitReader& reader) {
  uint32_t count = 1;
  if (reader.Bit()) {
    count = HUFFMAN_RUN_MIN;
    for (uint32_t i = 0; i < 4; ++i) count += reader.Bit() << i;
  }
  uint32_t node = work.root;
  while (!IsLeaf(node)) node = reader.Bit() ? work.secondChild[node] : work.firstChild[node];
  return {node, count};
}

// One item, by the single table or the tree.
inline Item DecodeItem(BitReader& reader) {
  const uint32_t entry = work.single[reader.Peek() & DECODE_MASK];
  if (entry >> 16) {
    reader.Skip((entry >> 8) & 0xff);
    return {entry & 0xff, entry >> 16};
  }
  return DecodeSlow(reader);
}

constexpr uint32_t RoundUp(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// Products of the field's header that must fit 32 bits.
bool CellBytes(uint32_t width, uint32_t height, uint32_t bytesPerCell, uint32_t& total) {
  const uint64_t bytes = uint64_t(width) * height * bytesPerCell + FIELD_HEADER_SIZE;
  if (bytes > 0xffffffffu) return false;
  total = uint32_t(bytes);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Method 0

Result<uint32_t> CompressHuffmanRle(uint32_t capacity, uint8_t* output, uint32_t size, const uint8_t* data) {
  if (capacity < HUFFMAN_MIN_STORED_SIZE) return Failure(ERROR_TABLE_FULL);
  uint32_t raw[LEAF_COUNT] = {};
  for (uint32_t i = 0; i < size; ++i) ++raw[data[i]];
  uint8_t counts[LEAF_COUNT];
  ScaleCounts(raw, counts);
  std::memcpy(output, counts, LEAF_COUNT);
  BuildTree(counts);
  if (!BuildCodes(counts, MAX_PACKED_CODE_LENGTH)) return Failure(ERROR_TABLE_FULL);

  // The stream may grow to the capacity less the 16 bytes of padding that
  // always follow it.
  BitWriter writer(output + HUFFMAN_COUNT_BYTES, capacity - HUFFMAN_MIN_STORED_SIZE);
  uint32_t i = 0;
  while (i < size) {
    const uint8_t value = data[i];
    const uint32_t code = work.code[value];
    const uint32_t length = work.codeLength[value];
    if (size - i >= HUFFMAN_RUN_MIN && data[i + 1] == value && data[i + 2] == value) {
      uint32_t n = HUFFMAN_RUN_MIN;
      while (n < HUFFMAN_RUN_MAX && i + n < size && data[i + n] == value) ++n;
      if (!writer.Put(1 | ((n - HUFFMAN_RUN_MIN) << 1) | (code << 5), 5 + length)) return Failure(ERROR_TABLE_FULL);
      i += n;
    } else {
      if (!writer.Put(code << 1, 1 + length)) return Failure(ERROR_TABLE_FULL);
      ++i;
    }
  }
  uint32_t streamBytes = 0;
  if (!writer.Finish(streamBytes)) return Failure(ERROR_TABLE_FULL);
  const uint32_t stored = HUFFMAN_COUNT_BYTES + RoundUp(streamBytes, 16) + 16;
  if (stored > capacity) return Failure(ERROR_TABLE_FULL);
  std::memset(output + HUFFMAN_COUNT_BYTES + streamBytes, 0, stored - HUFFMAN_COUNT_BYTES - streamBytes);
  return stored;
}

Status DecompressHuffmanRle(uint32_t unpackedSize, uint8_t* destination, uint32_t storedSize,
                            const uint8_t* source) {
  if (storedSize < HUFFMAN_COUNT_BYTES) return Failure(ERROR_TABLE_FULL);
  if (unpackedSize == 0) return Success();
  const uint8_t* counts = source;
  BuildTree(counts);
  if (work.root == NO_NODE) return Failure(ERROR_TABLE_FULL);
  BuildCodes(counts, HUFFMAN_NODE_COUNT);
  BuildDecodeTables(counts);

  BitReader reader(source + HUFFMAN_COUNT_BYTES, storedSize - HUFFMAN_COUNT_BYTES);
  uint8_t* out = destination;
  uint8_t* const end = destination + unpackedSize;
  // Fast loop: whole 8-byte refills from real input, so a table hit never uses
  // bits past it, and room for the unconditional stores (4 literal bytes or 24
  // run bytes) of every item of one refill.
  constexpr uint32_t RUN_STORE = 24;
  constexpr uint32_t HITS_PER_REFILL = 56 / DECODE_BITS;
  while (reader.CanRefillFast() && end - out >= HITS_PER_REFILL * RUN_STORE) {
    reader.RefillFast();
    // A refill leaves at least 56 bits, enough for this many table hits.
    for (uint32_t k = 0; k < HITS_PER_REFILL; ++k) {
      const uint64_t entry = work.multi[reader.Peek() & DECODE_MASK];
      if (entry != 0) [[likely]] {
        reader.Skip(MultiBits(entry));
        if (!(entry & MULTI_RUN)) {
          const uint32_t symbols = uint32_t(entry);
          std::memcpy(out, &symbols, 4);
        } else {
          const uint64_t fill = uint64_t(uint32_t(entry)) * 0x100000001ull;
          for (uint32_t b = 0; b < RUN_STORE; b += 8) std::memcpy(out + b, &fill, 8);
        }
        out += MultiCount(entry);
        continue;
      }
      const Item item = DecodeSlow(reader);
      if (reader.Overran()) return Failure(ERROR_TABLE_FULL);
      std::memset(out, int(item.symbol), item.count);
      out += item.count;
      break;
    }
  }
  while (out < end) {
    reader.Refill();
    const Item item = DecodeItem(reader);
    if (reader.Overran()) return Failure(ERROR_TABLE_FULL);
    const size_t n = size_t(end - out) < item.count ? size_t(end - out) : item.count;
    std::memset(out, int(item.symbol), n);
    out += n;
  }
  return Success();
}

// ---------------------------------------------------------------------------
// Method 1

Result<uint32_t> CompressStored(uint32_t capacity, uint8_t* output, uint32_t size, const uint8_t* data) {
  if (size > 0xfffffffcu) return Failure(ERROR_TABLE_FULL);
  const uint32_t padded = RoundUp(size, 4);
  if (padded > capacity) return Failure(ERROR_TABLE_FULL);
  if (size != 0) std::memcpy(output, data, size);
  std::memset(output + size, 0, padded - size);
  return padded;
}

Status DecompressStored(uint32_t unpackedSize, uint8_t* destination, uint32_t storedSize, const uint8_t* source) {
  if (unpackedSize > storedSize) return Failure(ERROR_TABLE_FULL);
  if (unpackedSize != 0) std::memcpy(destination, source, unpackedSize);
  return Success();
}

// ---------------------------------------------------------------------------
// Method 2: of each cell only ground height, water depth, flags and wave entry
// are kept, in the order wave entry, height, depth, flags.

namespace {
constexpr uint32_t kKeptCellFields[4] = {FC_WAVE_ENTRY, FC_GROUND_HEIGHT, FC_WATER_DEPTH, FC_FLAGS};
}

Result<uint32_t> PackMapCells(uint32_t capacity, uint8_t* output, uint32_t size, const uint8_t* data) {
  if (size < FIELD_HEADER_SIZE || capacity < MAP_CELLS_PREFIX_SIZE) return Failure(ERROR_TABLE_FULL);
  const uint32_t width = ReadU32(data + FM_WIDTH);
  const uint32_t height = ReadU32(data + FM_HEIGHT);
  uint32_t fieldSize = 0, blockSize = 0;
  if (!CellBytes(width, height, FIELD_CELL_SIZE, fieldSize) || fieldSize > size) return Failure(ERROR_TABLE_FULL);
  CellBytes(width, height, MAP_CELLS_STATE_BYTES, blockSize);

  const Result<void*> allocated = KernelVectors.MemoryVectors.Allocate(blockSize);
  if (allocated.Failed()) return Status(allocated);
  auto* block = static_cast<uint8_t*>(allocated.value);
  std::memcpy(block, data, FIELD_HEADER_SIZE);
  const uint8_t* cell = data + FIELD_HEADER_SIZE;
  uint8_t* state = block + FIELD_HEADER_SIZE;
  const uint64_t cells = uint64_t(width) * height;
  for (uint64_t c = 0; c < cells; ++c, cell += FIELD_CELL_SIZE, state += MAP_CELLS_STATE_BYTES) {
    for (uint32_t k = 0; k < 4; ++k) WriteU32(state + 4 * k, ReadU32(cell + kKeptCellFields[k]));
  }

  WriteU32(output, blockSize);
  std::memset(output + 4, 0, MAP_CELLS_PREFIX_SIZE - 4);
  const Result<uint32_t> packed =
      CompressHuffmanRle(capacity - MAP_CELLS_PREFIX_SIZE, output + MAP_CELLS_PREFIX_SIZE, blockSize, block);
  KernelVectors.MemoryVectors.Free(block);
  if (packed.Failed()) return Status(packed);
  return packed.value + MAP_CELLS_PREFIX_SIZE;
}

Status UnpackMapCells(uint32_t unpackedSize, uint8_t* destination, uint32_t storedSize, const uint8_t* source) {
  if (storedSize < MAP_CELLS_PREFIX_SIZE) return Failure(ERROR_TABLE_FULL);
  const uint32_t blockSize = ReadU32(source);
  // The block keeps 16 of every 128 cell bytes, so a block larger than the
  // destination cannot be a field that fits it.
  if (blockSize < FIELD_HEADER_SIZE || blockSize > unpackedSize) return Failure(ERROR_TABLE_FULL);
  const Result<void*> allocated = KernelVectors.MemoryVectors.Allocate(blockSize);
  if (allocated.Failed()) return Status(allocated);
  auto* block = static_cast<uint8_t*>(allocated.value);
  Status status = DecompressHuffmanRle(blockSize, block, storedSize - MAP_CELLS_PREFIX_SIZE,
                                       source + MAP_CELLS_PREFIX_SIZE);
  if (status.Ok()) {
    const uint32_t width = ReadU32(block + FM_WIDTH);
    const uint32_t height = ReadU32(block + FM_HEIGHT);
    uint32_t fieldSize = 0, neededBlock = 0;
    if (!CellBytes(width, height, FIELD_CELL_SIZE, fieldSize) || fieldSize > unpackedSize ||
        !CellBytes(width, height, MAP_CELLS_STATE_BYTES, neededBlock) || neededBlock > blockSize) {
      status = Failure(ERROR_TABLE_FULL);
    } else {
      std::memcpy(destination, block, FIELD_HEADER_SIZE);
      std::memset(destination + FIELD_HEADER_SIZE, 0, fieldSize - FIELD_HEADER_SIZE);
      uint8_t* cell = destination + FIELD_HEADER_SIZE;
      const uint8_t* state = block + FIELD_HEADER_SIZE;
      for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
          for (uint32_t k = 0; k < 4; ++k) WriteU32(cell + kKeptCellFields[k], ReadU32(state + 4 * k));
          // Unsigned arithmetic: huge fields wrap instead of overflowing.
          WriteU32(cell + FC_WORLD_X, column * uint32_t(FIELD_COLUMN_STEP) + row * uint32_t(FIELD_ROW_SHIFT));
          WriteU32(cell + FC_WORLD_Y, 0u - row * uint32_t(FIELD_ROW_STEP));
          cell += FIELD_CELL_SIZE;
          state += MAP_CELLS_STATE_BYTES;
        }
      }
    }
  }
  KernelVectors.MemoryVectors.Free(block);
  return status;
}

const ArchivePacker ArchivePackers[ARCHIVE_METHOD_COUNT] = {CompressHuffmanRle, CompressStored, PackMapCells};
const ArchiveUnpacker ArchiveUnpackers[ARCHIVE_METHOD_COUNT] = {DecompressHuffmanRle, DecompressStored,
                                                              UnpackMapCells};
