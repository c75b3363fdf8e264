// The three packing methods of archive entries. Every packer takes (capacity,
// output, size, data) and gives the stored size; every unpacker takes (unpacked
// size, destination, stored size, source) and never reads or writes past them.
// Methods 0 and 2 share one static work area: main thread only, not reentrant.
#pragma once

#include <cstdint>

#include "platform/result.h"

enum : uint32_t {
  ARCHIVE_METHOD_HUFFMAN_RLE = 0,
  ARCHIVE_METHOD_STORED = 1,
  ARCHIVE_METHOD_MAP_CELLS = 2,
  ARCHIVE_METHOD_COUNT = 3,
};

// Method 0 layout: 256 count bytes, the bit stream, then 16 to 31 zero bytes.
constexpr uint32_t HUFFMAN_COUNT_BYTES = 256;
constexpr uint32_t HUFFMAN_MIN_STORED_SIZE = HUFFMAN_COUNT_BYTES + 16;
constexpr uint32_t HUFFMAN_NODE_COUNT = 512;
constexpr uint32_t HUFFMAN_RUN_MIN = 3;
constexpr uint32_t HUFFMAN_RUN_MAX = 18;

// Method 2 layout: the cell-state block size, 12 reserved bytes, then the block
// (header and 16 bytes per cell) packed with method 0.
constexpr uint32_t MAP_CELLS_PREFIX_SIZE = 16;
constexpr uint32_t MAP_CELLS_STATE_BYTES = 16;

using ArchivePacker = Result<uint32_t> (*)(uint32_t capacity, uint8_t* output, uint32_t size,
                                           const uint8_t* data);
using ArchiveUnpacker = Status (*)(uint32_t unpackedSize, uint8_t* destination, uint32_t storedSize,
                                   const uint8_t* source);

Result<uint32_t> CompressHuffmanRle(uint32_t capacity, uint8_t* output, uint32_t size, const uint8_t* data);
Status DecompressHuffmanRle(uint32_t unpackedSize, uint8_t* destination, uint32_t storedSize,
                            const uint8_t* source);
Result<uint32_t> CompressStored(uint32_t capacity, uint8_t* output, uint32_t size, const uint8_t* data);
Status DecompressStored(uint32_t unpackedSize, uint8_t* destination, uint32_t storedSize, const uint8_t* source);
// `size` bounds the reads of the field; its header gives the cells to keep.
Result<uint32_t> PackMapCells(uint32_t capacity, uint8_t* output, uint32_t size, const uint8_t* data);
Status UnpackMapCells(uint32_t unpackedSize, uint8_t* destination, uint32_t storedSize, const uint8_t* source);

// Indexed by the method number.
extern const ArchivePacker ArchivePackers[ARCHIVE_METHOD_COUNT];
extern const ArchiveUnpacker ArchiveUnpackers[ARCHIVE_METHOD_COUNT];
