#include "resources/archive_packing.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "resources/field_map.h"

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

// Decode table: the low `bits` bits of the stream give up to four literals, or
// one run, or (a miss) the tree node reached after them. Filling costs a few
// stores per entry, which small outputs cannot repay, so they get fewer bits.
constexpr uint32_t DECODE_BITS_MIN = 9;
constexpr uint32_t DECODE_BITS_MAX = 12;
constexpr uint32_t MULTI_LITERALS = 4;

// Entry: bits used in bits 0-7 (so a shift by the entry skips them), bytes
// produced in 8-15, flags, then from bit 32 the symbols (a run: its symbol four
// times) or the node of a miss.
constexpr uint64_t ENTRY_RUN = uint64_t(1) << 16;
constexpr uint64_t ENTRY_MISS = uint64_t(1) << 17;
constexpr uint64_t MakeEntry(uint32_t bits, uint32_t count, uint64_t flags, uint64_t payload) {
  return bits | (uint64_t(count) << 8) | flags | (payload << 32);
}
inline uint32_t EntryBits(uint64_t e) { return uint32_t(e) & 0xff; }
inline uint32_t EntryCount(uint64_t e) { return uint32_t(e >> 8) & 0xff; }
inline uint32_t EntryPayload(uint64_t e) { return uint32_t(e >> 32); }

struct HuffmanWorkArea {
  uint32_t weight[HUFFMAN_NODE_COUNT];
  uint32_t firstChild[HUFFMAN_NODE_COUNT];
  uint32_t secondChild[HUFFMAN_NODE_COUNT];
  uint32_t root;       // NO_NODE when no byte value has a count
  uint32_t leafCount;  // byte values with a count
  uint32_t code[HUFFMAN_NODE_COUNT];  // path from the root, first branch in bit 0
  uint32_t codeLength[HUFFMAN_NODE_COUNT];
  uint16_t leaves[LEAF_COUNT];  // by (count, value) after BuildTree, by code length after BuildCodes
  uint32_t tableBits;
  uint64_t table[1u << DECODE_BITS_MAX];
};

HuffmanWorkArea work;

bool IsLeaf(uint32_t node) { return node < LEAF_COUNT; }

// The two-queue form of the full scan over all nodes for the two lightest (the
// tree every stream of this format is coded with). Leaves sorted by (weight, index) and
// the new nodes (made in order of non-decreasing weight) together give the nodes
// in the scan's order. Only one case differs from taking the first two: the scan
// offers a displaced smallest to the second place only when it is strictly
// lighter, so when the second (a leaf before the smallest) was displaced by it,
// an equally heavy leaf that also lies before the smallest is chosen instead.
void BuildTree(const uint8_t counts[LEAF_COUNT]) {
  uint32_t start[LEAF_COUNT + 1] = {};
  for (uint32_t i = 0; i < LEAF_COUNT; ++i) ++start[counts[i]];
  uint32_t at = 0;
  for (uint32_t w = 1; w < LEAF_COUNT; ++w) {
    const uint32_t n = start[w];
    start[w] = at;
    at += n;
  }
  work.leafCount = at;
  for (uint32_t i = 0; i < LEAF_COUNT; ++i) {
    work.weight[i] = counts[i];
    if (counts[i] != 0) work.leaves[start[counts[i]]++] = uint16_t(i);
  }
  work.root = work.leafCount == 1 ? work.leaves[0] : NO_NODE;

  uint16_t* const leaves = work.leaves;
  uint32_t leafHead = 0;
  const uint32_t leafEnd = work.leafCount;
  uint32_t nodeHead = LEAF_COUNT, next = LEAF_COUNT;
  // Ties go to the leaf: its index is the lower.
  auto takeLightest = [&]() -> uint32_t {
    if (leafHead < leafEnd && (nodeHead == next || work.weight[leaves[leafHead]] <= work.weight[nodeHead])) {
      return leaves[leafHead++];
    }
    return nodeHead++;
  };
  while ((leafEnd - leafHead) + (next - nodeHead) >= 2) {
    const uint32_t smallest = takeLightest();
    uint32_t second = takeLightest();
    if (work.weight[second] > work.weight[smallest] && second < smallest && leafHead < leafEnd) {
      const uint32_t other = leaves[leafHead];
      if (work.weight[other] == work.weight[second] && other < smallest) {
        // Swapped, so that `leaves` still lists every leaf once.
        leaves[leafHead - 1] = uint16_t(other);
        leaves[leafHead] = uint16_t(second);
        second = other;
      }
    }
    const uint32_t made = next++;
    work.weight[made] = work.weight[smallest] + work.weight[second];
    work.firstChild[made] = smallest;
    work.secondChild[made] = second;
    work.root = made;
  }
}

// Codes of every node, from the root down: a node's parent has a higher index.
// Also sorts the leaves by code length for the table fill. False when a leaf's
// code is longer than `maxLength`.
bool BuildCodes(uint32_t maxLength) {
  work.code[work.root] = 0;
  work.codeLength[work.root] = 0;
  for (uint32_t node = work.root; node >= LEAF_COUNT; --node) {
    const uint32_t length = work.codeLength[node];
    const uint32_t code = work.code[node];
    work.code[work.firstChild[node]] = code;
    work.code[work.secondChild[node]] = code | (1u << (length & 31));
    work.codeLength[work.firstChild[node]] = length + 1;
    work.codeLength[work.secondChild[node]] = length + 1;
  }
  // A tree of n leaves is at most n - 1 deep.
  uint32_t byLength[LEAF_COUNT] = {};
  uint16_t sorted[LEAF_COUNT];
  uint32_t longest = 0;
  for (uint32_t k = 0; k < work.leafCount; ++k) {
    const uint32_t length = work.codeLength[work.leaves[k]];
    if (length > maxLength) return false;
    ++byLength[length];
    longest = length > longest ? length : longest;
  }
  uint32_t at = 0;
  for (uint32_t length = 0; length <= longest; ++length) {
    const uint32_t n = byLength[length];
    byLength[length] = at;
    at += n;
  }
  for (uint32_t k = 0; k < work.leafCount; ++k) sorted[byLength[work.codeLength[work.leaves[k]]]++] = work.leaves[k];
  std::memcpy(work.leaves, sorted, work.leafCount * sizeof sorted[0]);
  return true;
}

// Enough table bits that an entry usually holds more than one literal, few
// enough that filling the table stays small against decoding the output.
uint32_t DecodeBitsFor(uint32_t unpackedSize) {
  uint32_t bits = DECODE_BITS_MIN;
  while (bits < DECODE_BITS_MAX && (uint64_t(1) << (bits + 3)) < unpackedSize) ++bits;
  return bits;
}

// Writes `entry` at every index whose low `used` bits are `prefix`.
inline void FillEntries(uint32_t prefix, uint32_t used, uint64_t entry) {
  const uint32_t size = 1u << work.tableBits;
  for (uint32_t i = prefix; i < size; i += 1u << used) work.table[i] = entry;
}

// Literal sequences: the entry for `literals` symbols first, then each longer
// sequence that still fits overwrites its share of it.
void FillLiterals(uint32_t prefix, uint32_t used, uint64_t symbols, uint32_t literals) {
  FillEntries(prefix, used, MakeEntry(used, literals, 0, symbols));
  if (literals == MULTI_LITERALS) return;
  for (uint32_t k = 0; k < work.leafCount; ++k) {
    const uint32_t symbol = work.leaves[k];
    const uint32_t bits = 1 + work.codeLength[symbol];
    if (used + bits > work.tableBits) break;
    FillLiterals(prefix | (work.code[symbol] << (used + 1)), used + bits, symbols | (uint64_t(symbol) << (8 * literals)),
                 literals + 1);
  }
}

// Every index is written exactly once at the first level: the items (a 0 bit
// and a code, or a 1 bit, four count bits and a code) form a complete prefix
// code, and each either fits the table or ends it at a miss.
void BuildDecodeTable(uint32_t tableBits) {
  work.tableBits = tableBits;
  auto place = [&](uint32_t node) {
    const uint32_t length = work.codeLength[node];
    const uint32_t code = work.code[node];
    const bool leaf = IsLeaf(node);
    if (1 + length <= tableBits) {
      if (leaf) {
        FillLiterals(code << 1, 1 + length, node, 1);
      } else if (1 + length == tableBits) {
        work.table[code << 1] = MakeEntry(tableBits, 1, ENTRY_MISS, node);
      }
    }
    if (5 + length <= tableBits && (leaf || 5 + length == tableBits)) {
      for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t index = 1 | (n << 1) | (code << 5);
        const uint32_t count = n + HUFFMAN_RUN_MIN;
        if (leaf) {
          FillEntries(index, 5 + length, MakeEntry(5 + length, count, ENTRY_RUN, node * 0x01010101ull));
        } else {
          work.table[index] = MakeEntry(tableBits, count, ENTRY_MISS, node);
        }
      }
    }
  };
  for (uint32_t k = 0; k < work.leafCount; ++k) place(work.leaves[k]);
  if (work.root != NO_NODE) {
    for (uint32_t node = LEAF_COUNT; node <= work.root && work.root >= LEAF_COUNT; ++node) place(node);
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

// The rest of an item the table does not hold, walking the tree from the node
// its first bits reach.
inline Item DecodeMiss(BitReader& reader, uint64_t entry) {
  reader.Skip(EntryBits(entry));
  uint32_t node = EntryPayload(entry);
  while (!IsLeaf(node)) node = reader.Bit() ? work.secondChild[node] : work.firstChild[node];
  return {node, EntryCount(entry)};
}

// Exactly one item: a literal entry's bits beyond its first symbol are not taken.
inline Item DecodeItem(BitReader& reader) {
  const uint64_t entry = work.table[reader.Peek() & ((1u << work.tableBits) - 1)];
  if (entry & ENTRY_MISS) return DecodeMiss(reader, entry);
  const uint32_t symbol = EntryPayload(entry) & 0xff;
  if (entry & ENTRY_RUN) {
    reader.Skip(EntryBits(entry));
    return {symbol, EntryCount(entry)};
  }
  reader.Skip(1 + work.codeLength[symbol]);
  return {symbol, 1};
}

// Table hits from whole 8-byte refills of real input, so a hit never uses bits
// past it, with room in the output for the unconditional stores (24 bytes, a
// whole run) of every hit of one refill. Gives false on a stream that runs out.
constexpr uint32_t HIT_STORE = 24;
template <uint32_t TABLE_BITS>
bool DecodeFast(BitReader& reader, uint8_t*& outRef, const uint8_t* end) {
  constexpr uint32_t MASK = (1u << TABLE_BITS) - 1;
  // A refill leaves at least 56 bits, enough for this many hits.
  constexpr uint32_t HITS_PER_REFILL = 56 / TABLE_BITS;
  uint8_t* out = outRef;
  while (reader.CanRefillFast() && size_t(end - out) >= HITS_PER_REFILL * HIT_STORE) {
    reader.RefillFast();
#pragma GCC unroll 8
    for (uint32_t k = 0; k < HITS_PER_REFILL; ++k) {
      const uint64_t entry = work.table[reader.Peek() & MASK];
      if (entry & ENTRY_MISS) [[unlikely]] {
        const Item item = DecodeMiss(reader, entry);
        if (reader.Overran()) return false;
        std::memset(out, int(item.symbol), item.count);
        out += item.count;
        break;
      }
      reader.Skip(EntryBits(entry));
      // Literals: the symbols and copies of them; a run: its symbol throughout.
      const uint64_t fill = (entry >> 32) | (entry & 0xffffffff00000000ull);
      for (uint32_t b = 0; b < HIT_STORE; b += 8) std::memcpy(out + b, &fill, 8);
      out += EntryCount(entry);
    }
  }
  outRef = out;
  return true;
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
  if (work.root != NO_NODE && !BuildCodes(MAX_PACKED_CODE_LENGTH)) return Failure(ERROR_TABLE_FULL);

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
  BuildTree(source);
  if (work.root == NO_NODE) return Failure(ERROR_TABLE_FULL);
  BuildCodes(HUFFMAN_NODE_COUNT);
  const uint32_t tableBits = DecodeBitsFor(unpackedSize);
  BuildDecodeTable(tableBits);

  BitReader reader(source + HUFFMAN_COUNT_BYTES, storedSize - HUFFMAN_COUNT_BYTES);
  uint8_t* out = destination;
  uint8_t* const end = destination + unpackedSize;
  bool ok = true;
  switch (tableBits) {
    case 9: ok = DecodeFast<9>(reader, out, end); break;
    case 10: ok = DecodeFast<10>(reader, out, end); break;
    case 11: ok = DecodeFast<11>(reader, out, end); break;
    default: ok = DecodeFast<12>(reader, out, end); break;
  }
  if (!ok) return Failure(ERROR_TABLE_FULL);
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
  IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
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
  IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
  return status;
}

const ArchivePacker ArchivePackers[ARCHIVE_METHOD_COUNT] = {CompressHuffmanRle, CompressStored, PackMapCells};
const ArchiveUnpacker ArchiveUnpackers[ARCHIVE_METHOD_COUNT] = {DecompressHuffmanRle, DecompressStored,
                                                              UnpackMapCells};
