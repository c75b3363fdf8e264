/*
 * Checks the archive packers and unpackers, which are picked by method number: Huffman codes with
 * runs, plain storing, and field cells. Packed bytes are compared with streams worked out by hand,
 * round trips cover many shapes of input, and short, damaged or lying streams must end in
 * ERROR_TABLE_FULL or at least stay inside their buffers. A slow reference unpacker built here
 * decodes the same streams as the real one, so packer and unpacker cannot agree on a shared
 * mistake. Random data comes from fixed seeds, so a failing round can be repeated.
 */
#include "resources/archive_packing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "resources/field_map.h"
#include "support/arena.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = uint8_t(random());
  return bytes;
}

// Packs into an exact-size buffer, so that the sanitizer sees any write past it.
Bytes Pack(uint32_t method, const Bytes& data, uint32_t capacity) {
  Bytes out(capacity);
  const Result<uint32_t> r = ArchivePackers[method](capacity, out.data(), uint32_t(data.size()), data.data());
  EXPECT_TRUE(r.Ok()) << "error " << r.error;
  // A failed pack gives back an empty result besides the recorded failure.
  out.resize(r.Ok() ? r.value : 0);
  return out;
}

// The destination's size is the unpacked size asked for, so callers size it beforehand; the stored
// data is not asked how much it holds.
Status Unpack(uint32_t method, const Bytes& stored, Bytes& destination) {
  return ArchiveUnpackers[method](uint32_t(destination.size()), destination.data(), uint32_t(stored.size()),
                                  stored.data());
}

// A stored stream: 256 counts (given sparsely), the stream bytes, zero padding.
Bytes Stored(std::initializer_list<std::pair<uint8_t, uint8_t>> counts, std::initializer_list<uint8_t> stream,
             uint32_t storedSize) {
  Bytes out(storedSize, 0);
  for (const auto& [value, count] : counts) out[value] = count;
  // The stream starts right after the counts, and what it does not fill stays zero as padding.
  size_t at = HUFFMAN_COUNT_BYTES;
  for (const uint8_t b : stream) out[at++] = b;
  return out;
}

// A field of width x height cells with every byte of every cell set.
Bytes MakeField(uint32_t width, uint32_t height, uint32_t seed) {
  // Header and cells are random first, and the tag and dimensions are then written over them, so a
  // field lost or mixed up on the way shows as a difference.
  Bytes field = RandomBytes(FIELD_HEADER_SIZE + size_t(width) * height * FIELD_CELL_SIZE, seed);
  WriteU32(field.data() + RH_TAG, TAG_FLD);
  WriteU32(field.data() + FM_WIDTH, width);
  WriteU32(field.data() + FM_HEIGHT, height);
  return field;
}

class ArchivePackingTest : public test_support::ArenaTest {};

// Hand-worked streams: items are (0, code) for a literal and (1, n - 3 in four
// bits, code) for a run, least significant bit first.
struct KnownVector {
  const char* name;
  Bytes data;
  Bytes stored;
};

TEST_F(ArchivePackingTest, MethodZeroMatchesHandWorkedStreams) {
  Bytes a20b(20, 'a');
  a20b.push_back('b');
  Bytes a21b(21, 'a');
  a21b.push_back('b');
  // Traced for the twenty a's and a b: the run is 1, 1111, 1; the two literals are 0 1 and 0 1;
  // the b is 0 0. Filled from the low bit up, the first eight bits make 0xbf and the remaining
  // four make 0x02.
  const KnownVector vectors[] = {
      // a = 0, b = 1: literals 00 01.
      {"two values", FromText("ab"), Stored({{'a', 1}, {'b', 1}}, {0x08}, 288)},
      // b is lighter, so it is the first child: b = 0, a = 1. Twenty equal bytes
      // are a run of 18 and two literals.
      {"run of 18 and two literals", a20b, Stored({{'a', 20}, {'b', 1}}, {0xbf, 0x02}, 288)},
      // Twenty-one are runs of 18 and 3.
      {"runs of 18 and 3", a21b, Stored({{'a', 21}, {'b', 1}}, {0x7f, 0x08}, 288)},
      // Counts 3, 3, 1: value 2 becomes the smallest, and value 0 (as heavy as
      // the second) does not displace value 1: codes 0 = "0", 2 = "10", 1 = "11".
      {"tie rule", Bytes{0, 1, 0, 1, 0, 1, 2}, Stored({{0, 3}, {1, 3}, {2, 1}}, {0x18, 0x63, 0x01}, 288)},
  };
  for (const KnownVector& v : vectors) {
    SCOPED_TRACE(v.name);
    // The packer must match to the last padding byte, and the unpacker starts from the hand-made
    // stream, so each side is checked without the other.
    EXPECT_EQ(Pack(ARCHIVE_METHOD_HUFFMAN_RLE, v.data, 4096), v.stored);
    Bytes back(v.data.size());
    ASSERT_TRUE(Unpack(ARCHIVE_METHOD_HUFFMAN_RLE, v.stored, back).Ok());
    EXPECT_EQ(back, v.data);
  }
}

TEST_F(ArchivePackingTest, CountsAreScaledOnlyAbove255AndKeepPresentValues) {
  Bytes small;
  // 255 is the largest count a byte holds, so nothing is scaled here.
  small.insert(small.end(), 255, 'a');
  small.push_back('b');
  Bytes scaled;
  scaled.insert(scaled.end(), 256, 'a');
  scaled.push_back('b');
  scaled.insert(scaled.end(), 3, 'c');
  const Bytes packedSmall = Pack(ARCHIVE_METHOD_HUFFMAN_RLE, small, 4096);
  EXPECT_EQ(packedSmall['a'], 255);
  EXPECT_EQ(packedSmall['b'], 1);
  const Bytes packedScaled = Pack(ARCHIVE_METHOD_HUFFMAN_RLE, scaled, 4096);
  // The figures match halving with rounding up: 256 gives 128, 3 gives 2 and 1 stays 1. A value
  // that occurs must not drop to 0, because a count of 0 means it is absent and has no code.
  EXPECT_EQ(packedScaled['a'], 128);
  EXPECT_EQ(packedScaled['b'], 1);
  EXPECT_EQ(packedScaled['c'], 2);
  EXPECT_EQ(packedScaled['d'], 0);
}

// Counts of a Fibonacci sequence give a tree 12 levels deep, and every value
// occurs in runs of four: deep runs go through the tree walk of the unpacker.
Bytes DeepTreeData() {
  const uint32_t fibonacci[] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
  Bytes data;
  for (uint32_t round = 0; round < 233; ++round) {
    for (uint32_t v = 0; v < 13; ++v) {
      // Value v takes part in the first fibonacci[v] rounds with four bytes each time, enough for
      // a run. From round 144 on only the last value is left, so its fours join into longer runs.
      if (round < fibonacci[v]) data.insert(data.end(), 4, uint8_t(v * 17));
    }
  }
  return data;
}

TEST_F(ArchivePackingTest, EveryMethodRoundTripsEveryKindOfInput) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "The quick brown fox " + std::to_string(i * 7919) + " jumps.\r\n";
  Bytes allValues(256 * 40);
  // 37 is odd, so each stretch of 256 bytes holds all 256 values once; i / 256 shifts the order
  // from one stretch to the next.
  for (size_t i = 0; i < allValues.size(); ++i) allValues[i] = uint8_t(i * 37 + i / 256);
  const struct {
    const char* name;
    Bytes data;
  } inputs[] = {
      {"empty", {}},
      {"one byte", {0x5a}},
      {"three equal bytes", {7, 7, 7}},
      {"one value, 1 MB", Bytes(1 << 20, 0xee)},
      {"random, 1 MB", RandomBytes(1 << 20, 1)},
      {"text", FromText(text)},
      {"every value", allValues},
      {"deep tree", DeepTreeData()},
      {"field", MakeField(11, 7, 2)},
  };
  for (const auto& input : inputs) {
    for (uint32_t method : {ARCHIVE_METHOD_HUFFMAN_RLE, ARCHIVE_METHOD_STORED}) {
      SCOPED_TRACE(std::string(input.name) + " method " + std::to_string(method));
      // Room for twice the input and more, since random bytes grow under the Huffman method and
      // the counts are stored even for empty input.
      const Bytes stored = Pack(method, input.data, uint32_t(input.data.size() * 2 + 4096));
      if (method == ARCHIVE_METHOD_HUFFMAN_RLE) {
        EXPECT_EQ(stored.size() % 16, 0u);
        EXPECT_GE(stored.size(), HUFFMAN_MIN_STORED_SIZE);
      } else {
        // Stored data is padded to whole dwords: 0 bytes stay 0, while 1 and 3 bytes become 4.
        EXPECT_EQ(stored.size(), (input.data.size() + 3) / 4 * 4);
      }
      Bytes back(input.data.size());
      ASSERT_TRUE(Unpack(method, stored, back).Ok());
      EXPECT_TRUE(back == input.data);
    }
  }
}

TEST_F(ArchivePackingTest, UnpackingStopsAtTheUnpackedSizeInsideARun) {
  const Bytes data(40, 'r');
  const Bytes stored = Pack(ARCHIVE_METHOD_HUFFMAN_RLE, data, 4096);
  for (size_t size : {1, 17, 19, 37}) {
    // The last eight bytes are a guard outside the size passed in. Forty equal bytes pack as runs
    // of 18, 18 and 4, so sizes 1 and 17 end within the first run, 19 one byte into the second and
    // 37 one byte into the third.
    Bytes back(size + 8, 0x55);
    ASSERT_TRUE(DecompressHuffmanRle(uint32_t(size), back.data(), uint32_t(stored.size()), stored.data()).Ok());
    EXPECT_EQ(Bytes(back.begin(), back.begin() + size), Bytes(size, 'r'));
    EXPECT_EQ(Bytes(back.begin() + size, back.end()), Bytes(8, 0x55)) << "wrote past size " << size;
  }
}

TEST_F(ArchivePackingTest, PackersFailWithoutRoomAndWriteOnlyTheirCapacity) {
  const Bytes random = RandomBytes(100000, 3);
  // 0 and 255 cannot even hold the counts. 100000 equals the input size and is too small as well,
  // since random bytes need about 9 bits each once the literal flag is added.
  for (uint32_t capacity : {0u, 255u, 271u, 100000u}) {
    Bytes out(capacity);
    EXPECT_EQ(CompressHuffmanRle(capacity, out.data(), uint32_t(random.size()), random.data()).error,
              ERROR_TABLE_FULL);
  }
  Bytes out(5);
  const Bytes five = {1, 2, 3, 4, 5};
  EXPECT_EQ(CompressStored(5, out.data(), 5, five.data()).error, ERROR_TABLE_FULL) << "padding to 8 needs 8";
  // Filled with 0xff so that the three padding bytes are seen to be written as zeros.
  Bytes eight(8, 0xff);
  const Result<uint32_t> padded = CompressStored(8, eight.data(), 5, five.data());
  ASSERT_TRUE(padded.Ok());
  EXPECT_EQ(padded.value, 8u);
  EXPECT_EQ(eight, (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST_F(ArchivePackingTest, UnpackersRefuseStreamsThatRunOutOrCannotBeRead) {
  const Bytes text = FromText("a stream of some length, to be cut short at several points of it.");
  const Bytes stored = Pack(ARCHIVE_METHOD_HUFFMAN_RLE, text, 4096);
  Bytes back(text.size());
  // The stream itself is shorter than the stored size: cut into it.
  for (uint32_t cut : {0u, 100u, 256u, 260u, 270u}) {
    EXPECT_EQ(DecompressHuffmanRle(uint32_t(back.size()), back.data(), cut, stored.data()).error, ERROR_TABLE_FULL)
        << "stored size " << cut;
  }
  // Asks for four times the text. The zero padding decodes as further literals, but it runs out
  // before that many bytes are made.
  Bytes tooLarge(text.size() * 4);
  EXPECT_EQ(Unpack(ARCHIVE_METHOD_HUFFMAN_RLE, stored, tooLarge).error, ERROR_TABLE_FULL);
  const Bytes noCounts(HUFFMAN_MIN_STORED_SIZE, 0);
  EXPECT_EQ(Unpack(ARCHIVE_METHOD_HUFFMAN_RLE, noCounts, back).error, ERROR_TABLE_FULL);
  // With nothing to produce, the missing codes do not matter and the same stream is accepted.
  Bytes none;
  EXPECT_TRUE(Unpack(ARCHIVE_METHOD_HUFFMAN_RLE, noCounts, none).Ok());

  const Bytes four = {1, 2, 3, 4};
  Bytes five(5);
  EXPECT_EQ(Unpack(ARCHIVE_METHOD_STORED, four, five).error, ERROR_TABLE_FULL);
}

TEST_F(ArchivePackingTest, DamagedStreamsNeverReadOrWritePastTheirBuffers) {
  const Bytes data = DeepTreeData();
  const Bytes stored = Pack(ARCHIVE_METHOD_HUFFMAN_RLE, data, 65536);
  std::mt19937 random(4);
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = stored;
    // Flips up to four bits anywhere, so the counts and with them the whole tree can change, as
    // well as the stream.
    for (int k = 0; k < 4; ++k) damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
    damaged.resize(random() % damaged.size());
    // The result is not checked, because damage may still leave a stream that decodes. What counts
    // is that no access leaves these exactly sized buffers, which a sanitizer build reports.
    Bytes back(data.size() + random() % 64);
    (void)Unpack(ARCHIVE_METHOD_HUFFMAN_RLE, damaged, back);
  }
}

// The unpacker done the plain way: the tree by the full scan over all 512 nodes,
// then one bit at a time from the root. The table-driven unpacker must agree
// with it on every stream, and the packer's codes must decode through it.
struct ReferenceTree {
  // Nodes below 256 are the byte values themselves and have no children, so their entries here
  // stay unset; joined nodes start at 256.
  uint32_t firstChild[HUFFMAN_NODE_COUNT];
  uint32_t secondChild[HUFFMAN_NODE_COUNT];
  uint32_t root = HUFFMAN_NODE_COUNT;  // none
};

// Joins the two lightest nodes again and again until one is left, which becomes the root. The
// lighter node is the first child and is reached by a 0 bit. A weight of 0 means that a node is
// absent or already joined.
ReferenceTree BuildReferenceTree(const uint8_t* counts) {
  ReferenceTree tree;
  uint32_t weight[HUFFMAN_NODE_COUNT] = {};
  for (uint32_t i = 0; i < 256; ++i) {
    weight[i] = counts[i];
    // If just one value occurs, no join happens and the root is this leaf, whose code has no bits.
    if (counts[i] != 0) tree.root = i;
  }
  // 256 values need at most 255 joins, the last of them node 510, so the loop ends by the break
  // below.
  for (uint32_t made = 256; made < HUFFMAN_NODE_COUNT; ++made) {
    uint32_t smallest = HUFFMAN_NODE_COUNT, second = HUFFMAN_NODE_COUNT;
    uint32_t smallestWeight = UINT32_MAX, secondWeight = UINT32_MAX;
    for (uint32_t node = 0; node < HUFFMAN_NODE_COUNT; ++node) {
      if (weight[node] == 0) continue;
      // Both comparisons are strict, so on a tie the lower node keeps its place. The displaced
      // smallest becomes second only if it is lighter than the current second: with weights 2, 3,
      // 1 the pair is nodes 2 and 0, but with 3, 3, 1 it is nodes 2 and 1.
      if (weight[node] < smallestWeight) {
        if (smallestWeight < secondWeight) {
          second = smallest;
          secondWeight = smallestWeight;
        }
        smallest = node;
        smallestWeight = weight[node];
      } else if (weight[node] < secondWeight) {
        second = node;
        secondWeight = weight[node];
      }
    }
    if (second == HUFFMAN_NODE_COUNT) break;
    weight[made] = smallestWeight + secondWeight;
    tree.firstChild[made] = smallest;
    tree.secondChild[made] = second;
    // Cleared after their sum has been stored, so the next scan finds the new node in place of the
    // two.
    weight[smallest] = weight[second] = 0;
    tree.root = made;
  }
  return tree;
}

Status ReferenceUnpack(uint32_t unpackedSize, uint8_t* destination, uint32_t storedSize, const uint8_t* source) {
  // The order of these checks is part of what is compared: missing counts fail even when no output
  // is wanted, but counts that are all zero fail only when some is.
  if (storedSize < HUFFMAN_COUNT_BYTES) return Failure(ERROR_TABLE_FULL);
  if (unpackedSize == 0) return Success();
  const ReferenceTree tree = BuildReferenceTree(source);
  if (tree.root == HUFFMAN_NODE_COUNT) return Failure(ERROR_TABLE_FULL);
  uint64_t position = uint64_t(HUFFMAN_COUNT_BYTES) * 8;
  bool overran = false;
  auto bit = [&]() -> uint32_t {
    // Past the end the reader returns 0 and raises a flag, so a walk already begun still reaches a
    // leaf through first children and the loop ends.
    if (position >= uint64_t(storedSize) * 8) {
      overran = true;
      return 0;
    }
    const uint32_t b = (source[position / 8] >> (position % 8)) & 1;
    ++position;
    return b;
  };
  uint32_t produced = 0;
  while (produced < unpackedSize) {
    uint32_t count = 1;
    if (bit()) {
      count = HUFFMAN_RUN_MIN;
      // Four bits, lowest first, add 0 to 15 to the minimum of 3, so runs are 3 to 18 long.
      for (uint32_t i = 0; i < 4; ++i) count += bit() << i;
    }
    uint32_t node = tree.root;
    while (node >= 256) node = bit() ? tree.secondChild[node] : tree.firstChild[node];
    // Tested once the whole item has been read and before it is written, so an item that is cut
    // off produces no bytes.
    if (overran) return Failure(ERROR_TABLE_FULL);
    // A run longer than the space left is cut at the unpacked size, and that still counts as
    // success.
    for (uint32_t i = 0; i < count && produced < unpackedSize; ++i) destination[produced++] = uint8_t(node);
  }
  return Success();
}

// Small inputs of every shape: few or many values, even or skewed counts (many
// ties), runs, and counts large enough to be scaled.
Bytes RandomShapedBytes(std::mt19937& random) {
  // Half the time at most 6 different values, otherwise up to 256; the palette may repeat a value.
  const uint32_t values = 1 + random() % (random() % 2 ? 6 : 256);
  const uint32_t size = random() % (random() % 8 == 0 ? 6000 : 700);
  Bytes palette(values);
  for (auto& v : palette) v = uint8_t(random());
  Bytes data;
  while (data.size() < size) {
    // Squaring the draw skews the counts towards the first values.
    const uint32_t draw = random() % values;
    // The squared draw stays below the number of values: with 6 values, 3 gives 9 / 6 = 1 and 5
    // gives 25 / 6 = 4.
    const uint8_t v = palette[random() % 2 ? draw * draw / values : draw];
    // Repeats of up to 25 cross the longest run of 18, so some have to be split.
    const uint32_t repeat = random() % 4 == 0 ? 1 + random() % 25 : 1;
    data.insert(data.end(), repeat, v);
  }
  // The last repeat may have gone past the size.
  data.resize(size);
  return data;
}

TEST_F(ArchivePackingTest, MethodZeroAgreesWithTheTreeWalkOnRandomInputs) {
  std::mt19937 random(7);
  for (int round = 0; round < 1500; ++round) {
    const Bytes data = RandomShapedBytes(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(data.size()) + " bytes");
    const Bytes stored = Pack(ARCHIVE_METHOD_HUFFMAN_RLE, data, uint32_t(data.size() * 2 + 4096));
    Bytes reference(data.size()), back(data.size());
    ASSERT_TRUE(ReferenceUnpack(uint32_t(data.size()), reference.data(), uint32_t(stored.size()), stored.data()).Ok());
    // The reference goes first, so a wrong packer is told apart from a wrong unpacker, which only
    // the second comparison can reveal.
    ASSERT_EQ(reference, data) << "the packer's codes are not those of the full-scan tree";
    ASSERT_TRUE(Unpack(ARCHIVE_METHOD_HUFFMAN_RLE, stored, back).Ok());
    ASSERT_EQ(back, data);
  }
}

TEST_F(ArchivePackingTest, MethodZeroAgreesWithTheTreeWalkOnArbitraryStreams) {
  std::mt19937 random(8);
  for (int round = 0; round < 3000; ++round) {
    // Counts with many ties, or long codes; stream bits dense or sparse.
    Bytes stored(HUFFMAN_COUNT_BYTES + random() % 400, 0);
    // About half of the 256 values are present in a quarter of the rounds, and about a quarter of
    // them in the rest.
    const uint32_t present = random() % 4 == 0 ? 2 : 4;
    for (uint32_t i = 0; i < 256; ++i) {
      if (random() % present == 0) stored[i] = uint8_t(1 + random() % (random() % 2 ? 3 : 255));
    }
    // Shifting a 32-bit draw by 29 leaves 0 to 7, so the upper five bits of such a byte are zero
    // and the stream is sparse.
    for (size_t i = HUFFMAN_COUNT_BYTES; i < stored.size(); ++i) stored[i] = uint8_t(random() >> (random() % 2 ? 0 : 29));
    const uint32_t size = random() % (random() % 4 == 0 ? 4000 : 500);
    SCOPED_TRACE("round " + std::to_string(round));
    Bytes expected(size), actual(size);
    const Status want = ReferenceUnpack(size, expected.data(), uint32_t(stored.size()), stored.data());
    const Status got = DecompressHuffmanRle(size, actual.data(), uint32_t(stored.size()), stored.data());
    ASSERT_EQ(got.Failed(), want.Failed());
    // After a failure the output is not compared: the two may stop at different points and leave
    // different partial bytes.
    if (want.Failed()) {
      EXPECT_EQ(got.error, ERROR_TABLE_FULL);
    } else {
      ASSERT_EQ(actual, expected);
    }
  }
}

TEST_F(ArchivePackingTest, MapCellsKeepFourFieldsAndRebuildTheLattice) {
  const Bytes field = MakeField(2, 2, 5);
  const Bytes stored = Pack(ARCHIVE_METHOD_MAP_CELLS, field, 65536);
  ASSERT_GE(stored.size(), MAP_CELLS_PREFIX_SIZE);
  // The first dword is the size of the block before compression: the 0x200-byte header and 16
  // bytes for each of the four cells. The other 12 bytes of the prefix are zero.
  EXPECT_EQ(ReadU32(stored.data()), 0x200u + 16 * 4);
  EXPECT_EQ(Bytes(stored.begin() + 4, stored.begin() + 16), Bytes(12, 0));
  // The cell-state block is method 0 data: header, then +0x54, +0x48, +0x4c, +0x50.
  Bytes block(0x200 + 16 * 4);
  ASSERT_TRUE(DecompressHuffmanRle(uint32_t(block.size()), block.data(), uint32_t(stored.size() - 16),
                                   stored.data() + 16)
                  .Ok());
  // This is the second cell: 16 bytes into the packed cells and 128 bytes into the field's cells.
  // Its first and last words are checked to pin the order of the four.
  EXPECT_EQ(ReadU32(block.data() + 0x200 + 16 + 0), ReadU32(field.data() + 0x200 + 128 + FC_WAVE_ENTRY));
  EXPECT_EQ(ReadU32(block.data() + 0x200 + 16 + 12), ReadU32(field.data() + 0x200 + 128 + FC_FLAGS));

  Bytes back(field.size() + 16, 0x77);
  ASSERT_TRUE(Unpack(ARCHIVE_METHOD_MAP_CELLS, stored, back).Ok());
  EXPECT_TRUE(std::equal(field.begin(), field.begin() + 0x200, back.begin()));
  // Expected positions for two columns and two rows: a column adds 2305, a row subtracts 1999, and
  // the second row is shifted by 1152, half of 2305 rounded down. Hence the last cell is at 1152 +
  // 2305 = 3457. The field held random positions, so these can only have been computed anew.
  const int32_t positions[4][2] = {{0, 0}, {2305, 0}, {1152, -1999}, {3457, -1999}};
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t* cell = back.data() + 0x200 + i * 128;
    const uint8_t* original = field.data() + 0x200 + i * 128;
    EXPECT_EQ(ReadS32(cell + FC_WORLD_X), positions[i][0]);
    EXPECT_EQ(ReadS32(cell + FC_WORLD_Y), positions[i][1]);
    for (uint32_t offset : {FC_GROUND_HEIGHT, FC_WATER_DEPTH, FC_FLAGS, FC_WAVE_ENTRY}) {
      EXPECT_EQ(ReadU32(cell + offset), ReadU32(original + offset));
    }
    // Words that are neither stored nor computed come back as zero, although the original held
    // random bytes there.
    for (uint32_t offset : {uint32_t(0), uint32_t(FC_GROUND_SCREEN_X), uint32_t(FC_LIT_COLOUR), uint32_t(FC_CLAIM_WORD)}) EXPECT_EQ(ReadU32(cell + offset), 0u);
  }
  EXPECT_EQ(Bytes(back.end() - 16, back.end()), Bytes(16, 0x77)) << "only the field is written";
}

TEST_F(ArchivePackingTest, MapCellsRefuseFieldsThatDoNotFit) {
  const Bytes field = MakeField(3, 2, 6);
  // The header claims more cells than the data holds.
  Bytes out(65536);
  // One byte less than the header's 3 x 2 cells need.
  EXPECT_EQ(PackMapCells(65536, out.data(), uint32_t(field.size() - 1), field.data()).error, ERROR_TABLE_FULL);
  Bytes huge = field;
  // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits and would pass for a field without
  // cells, so the size check must not wrap.
  WriteU32(huge.data() + FM_WIDTH, 0x10000);
  WriteU32(huge.data() + FM_HEIGHT, 0x10000);
  EXPECT_EQ(PackMapCells(65536, out.data(), uint32_t(huge.size()), huge.data()).error, ERROR_TABLE_FULL);
  // 15 bytes cannot hold even the 16-byte prefix.
  EXPECT_EQ(PackMapCells(15, out.data(), uint32_t(field.size()), field.data()).error, ERROR_TABLE_FULL);

  const Bytes stored = Pack(ARCHIVE_METHOD_MAP_CELLS, field, 65536);
  // The stored data is good here; the destination is one byte too small for the field it unpacks
  // to.
  Bytes small(field.size() - 1);
  EXPECT_EQ(Unpack(ARCHIVE_METHOD_MAP_CELLS, stored, small).error, ERROR_TABLE_FULL);
  Bytes lying = stored;
  WriteU32(lying.data(), 0x7fffffff);  // a block larger than any destination here
  Bytes back(field.size());
  EXPECT_EQ(Unpack(ARCHIVE_METHOD_MAP_CELLS, lying, back).error, ERROR_TABLE_FULL);
  EXPECT_EQ(Unpack(ARCHIVE_METHOD_MAP_CELLS, Bytes(15, 0), back).error, ERROR_TABLE_FULL);
}

}  // namespace
