/*
 * Converts pictures between run-length encoded PCX files and the system's 'gfx' blocks, in memory
 * and without a C library. Decoding checks the header, allocates a block of the exact size, writes
 * the 'gfx' tables and expands the runs into the pixels. Encoding locates the first frame of a
 * 'gfx', runs the encoder once to count its output, allocates, and runs it again to store. One
 * plane with a palette corresponds to 8-bit pixels, three planes to 32-bit ARGB. Memory, time and
 * computer name come from the kernel imports passed in, and a returned block belongs to the
 * caller.
 */
#include "pcx_codec.h"

namespace pcxcodec {
namespace {

// ZSoft PCX header (128 bytes, little-endian).
enum : uint32_t {
  PCX_MANUFACTURER = 0,  // 10
  PCX_VERSION = 1,       // 5: 256-colour palette at the end of the file
  PCX_ENCODING = 2,      // 1: run-length encoded
  // Bits per sample of one plane: 8 for paletted pictures and also for 24-bit colour, which has
  // three planes.
  PCX_BITS_PER_PIXEL = 3,
  PCX_XMIN = 4,
  PCX_YMIN = 6,
  PCX_XMAX = 8,
  PCX_YMAX = 10,
  PCX_HDPI = 12,
  PCX_VDPI = 14,
  PCX_PLANES = 65,
  PCX_BYTES_PER_LINE = 66,
  PCX_PALETTE_INFO = 68,  // 1: colour
  PCX_HEADER_SIZE = 128,
};
constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kVersion = 5;
constexpr uint8_t kRunLengthEncoding = 1;
constexpr uint8_t kRunMark = 0xc0;  // a byte with both top bits set counts a run
constexpr uint8_t kRunCountMask = 0x3f;
// The count has the six bits below the mark, so 63 is its largest value.
constexpr uint32_t kLongestRun = 63;
constexpr uint8_t kPaletteMark = 12;  // the byte in front of the 256-colour palette
constexpr uint32_t kPaletteBytes = 256 * 3;
// 769 bytes at the very end of the file: the mark, then 256 red, green, blue triples.
constexpr uint32_t kPaletteTrailer = 1 + kPaletteBytes;
constexpr uint16_t kDotsPerInch = 72;

// 'gfx' layout: resource header, palettes of 256 8-byte entries, frame table
// of 32-byte frames, pixels.
enum : uint32_t {
  RH_TAG = 0x000,
  RH_TOTAL_SIZE = 0x004,
  RH_HEADER_MARK = 0x008,
  RH_TIME1 = 0x010,
  RH_DATE1 = 0x014,
  RH_TIME2 = 0x018,
  RH_DATE2 = 0x01c,
  RH_TIME3 = 0x020,
  RH_DATE3 = 0x024,
  RH_COMPUTER_NAME1 = 0x030,
  RH_COMPUTER_NAME2 = 0x070,
  GFX_FRAME_COUNT = 0x0b0,
  GFX_PALETTE_COUNT = 0x0b4,
  GFX_FRAME_TABLE_OFFSET = 0x0b8,
  RESOURCE_HEADER_SIZE = 0x200,
  GFX_PALETTE_BYTES = 0x800,
  GFX_FRAME_BYTES = 32,
  COMPUTER_NAME_UNITS = 32,
};
constexpr uint32_t TAG_GFX = 'g' | ('f' << 8) | ('x' << 16);
// Stands in a frame's palette index when the pixels carry their own colours.
constexpr int32_t PALETTE_ARGB = -1;
constexpr uint32_t kOpaque = 0xff000000u;
constexpr uint64_t kLargestBlock = 0xffffffe0u;  // the memory manager's largest request

// Putting the value together from bytes works at any address, and PCX data may start at an odd
// one.
uint32_t Read16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Read32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Only the low 16 bits are stored. Write32 depends on this when it passes its whole value for the
// low half.
void Write16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Write32(uint8_t* p, uint32_t v) {
  Write16(p, v);
  Write16(p + 2, v >> 16);
}
void Clear(uint8_t* p, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) p[i] = 0;
}

// The header every writer of the system fills; the counts are the caller's.
void WriteGfxHeader(const CodeModuleImports& kernel, uint8_t* gfx, uint32_t totalSize) {
  // Cleared first, so that every field not written here reads as zero. The caller must therefore
  // set the frame and palette fields after this call.
  Clear(gfx, RESOURCE_HEADER_SIZE);
  Write32(gfx + RH_TAG, TAG_GFX);
  Write32(gfx + RH_TOTAL_SIZE, totalSize);
  Write32(gfx + RH_HEADER_MARK, 1);
  // Asked for once, so that the three time stamps agree.
  const uint32_t time = kernel.GetPackedTime();
  const uint32_t date = kernel.GetPackedDate();
  Write32(gfx + RH_TIME1, time);
  Write32(gfx + RH_TIME2, time);
  Write32(gfx + RH_TIME3, time);
  Write32(gfx + RH_DATE1, date);
  Write32(gfx + RH_DATE2, date);
  Write32(gfx + RH_DATE3, date);
  char16_t name[COMPUTER_NAME_UNITS];
  // Zeroed beforehand, so that the units behind a short name do not carry stack contents into the
  // block.
  for (char16_t& unit : name) unit = 0;
  kernel.GetComputerNameText(name);
  // A name is 32 units or 64 bytes: the first copy runs from 0x030 to 0x070, the second from there
  // to 0x0b0, where the frame count begins.
  for (uint32_t i = 0; i < COMPUTER_NAME_UNITS; ++i) {
    Write16(gfx + RH_COMPUTER_NAME1 + 2 * i, name[i]);
    Write16(gfx + RH_COMPUTER_NAME2 + 2 * i, name[i]);
  }
}

struct PcxPicture {
  uint32_t width;
  uint32_t height;
  uint32_t planes;        // 1 paletted, 3 red, green, blue
  uint32_t bytesPerLine;  // per plane, at least the width
  uint32_t dataEnd;       // the run-length data lies in [128, dataEnd)
};

// Fills the picture only with values the later steps can use without checking again: nonzero
// dimensions, one or three planes, and lines no shorter than the width. On false the picture may
// be partly filled.
bool ReadPcxHeader(uint32_t byteCount, const uint8_t* bytes, PcxPicture& picture) {
  if (bytes == nullptr || byteCount < PCX_HEADER_SIZE) return false;
  if (bytes[PCX_MANUFACTURER] != kManufacturer || bytes[PCX_ENCODING] != kRunLengthEncoding ||
      bytes[PCX_BITS_PER_PIXEL] != 8)
    return false;
  const uint32_t xMin = Read16(bytes + PCX_XMIN), xMax = Read16(bytes + PCX_XMAX);
  const uint32_t yMin = Read16(bytes + PCX_YMIN), yMax = Read16(bytes + PCX_YMAX);
  if (xMax < xMin || yMax < yMin) return false;
  // The corners are inclusive: 0 and 319 make a width of 320. The largest result, 65536, needs
  // more than 16 bits.
  picture.width = xMax - xMin + 1;
  picture.height = yMax - yMin + 1;
  picture.planes = bytes[PCX_PLANES];
  picture.bytesPerLine = Read16(bytes + PCX_BYTES_PER_LINE);
  if ((picture.planes != 1 && picture.planes != 3) || picture.bytesPerLine < picture.width) return false;
  picture.dataEnd = byteCount;
  if (picture.planes == 1) {
    // The length is tested first, or the subtraction would wrap. In a file of 1000 bytes the mark
    // has to be at 231, and the run data then ends at 231 as well.
    if (byteCount < PCX_HEADER_SIZE + kPaletteTrailer || bytes[byteCount - kPaletteTrailer] != kPaletteMark)
      return false;
    picture.dataEnd = byteCount - kPaletteTrailer;
  }
  // One pair of bytes expands to at most 63: a picture larger than its data
  // could ever fill is refused before anything is allocated.
  const uint64_t decoded = uint64_t(picture.planes) * picture.bytesPerLine * picture.height;
  // 63 bytes from two is 31.5 per byte, rounded up to 32 so that no picture that could be complete
  // is refused. 100 bytes of data allow 3200 decoded bytes, while 3150 is the most they can give.
  return decoded <= uint64_t(picture.dataEnd - PCX_HEADER_SIZE) * 32;
}

// Walks the decoded bytes in file order: line by line, plane by plane.
struct ScanPosition {
  uint32_t x = 0, plane = 0, y = 0;
  // With three planes of 4 bytes per line, the bytes 0 to 3 are red, 4 to 7 green and 8 to 11
  // blue; byte 12 starts the next line. The padding counts as part of the line.
  void Advance(const PcxPicture& picture) {
    if (++x < picture.bytesPerLine) return;
    x = 0;
    if (++plane < picture.planes) return;
    plane = 0;
    ++y;
  }
};

// Stores one decoded byte; the padding of each line beyond the width is dropped.
void StoreSample(const PcxPicture& picture, const ScanPosition& at, uint8_t value, uint8_t* pixels) {
  if (at.x >= picture.width) return;
  const uint64_t index = uint64_t(at.y) * picture.width + at.x;
  if (picture.planes == 1) {
    pixels[index] = value;
    return;
  }
  uint8_t* argb = pixels + index * 4;  // stored as the bytes B, G, R, A
  // Plane 0 is red and goes to byte 2, green to byte 1 and blue to byte 0.
  argb[2 - at.plane] = value;
  // PCX has no alpha, so each pixel is made opaque once, along with its red sample.
  if (at.plane == 0) argb[3] = 0xff;
}

// Returns false if the data ends early, with part of the pixels already stored; the caller then
// discards the block. On true every pixel has been written, which matters because the block's
// pixel area is not cleared beforehand.
bool ExpandRuns(const PcxPicture& picture, const uint8_t* bytes, uint8_t* pixels) {
  const uint64_t total = uint64_t(picture.planes) * picture.bytesPerLine * picture.height;
  uint64_t produced = 0;
  uint32_t next = PCX_HEADER_SIZE;
  ScanPosition at;
  while (produced < total) {
    if (next >= picture.dataEnd) return false;
    uint8_t value = bytes[next++];
    uint32_t count = 1;
    // 0xc5 0x20 stands for five bytes of 0x20, while 0x41 stands for itself. A count of zero uses
    // up both bytes and yields nothing; the loop still ends because the read position moves on.
    if ((value & kRunMark) == kRunMark) {
      count = value & kRunCountMask;
      if (next >= picture.dataEnd) return false;
      value = bytes[next++];
    }
    // A run past the last line ends the picture; the rest is ignored.
    for (; count != 0 && produced < total; --count, ++produced) {
      // Stored before advancing. The limit on produced bytes keeps the line number below the
      // height here.
      StoreSample(picture, at, value, pixels);
      at.Advance(picture);
    }
  }
  return true;
}

void ReadPalette(const uint8_t* rgb, uint8_t* palette) {
  for (uint32_t i = 0; i < 256; ++i, rgb += 3) {
    // Three bytes of red, green and blue become one opaque ARGB dword; the second dword of the
    // 8-byte entry is zero.
    Write32(palette + i * 8, kOpaque | (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2]);
    Write32(palette + i * 8 + 4, 0);
  }
}

// A frame of a 'gfx' checked against the block's total size.
struct SourceFrame {
  // Both pointers lead into the caller's image, which has to outlive the frame.
  const uint8_t* pixels;
  const uint8_t* palette;  // null for ARGB
  uint32_t width;
  uint32_t height;
};

// Looks only at the first entry of the frame table. The image comes without a separate length, so
// all bounds are measured against the total size in its own header.
bool FindFrame(const uint8_t* image, SourceFrame& frame) {
  if (image == nullptr || Read32(image + RH_TAG) != TAG_GFX) return false;
  // Held in 64 bits like the offsets below, so that adding a size to an offset cannot wrap past
  // the limit.
  const uint64_t total = Read32(image + RH_TOTAL_SIZE);
  const uint32_t frameCount = Read32(image + GFX_FRAME_COUNT);
  const uint32_t paletteCount = Read32(image + GFX_PALETTE_COUNT);
  const uint64_t table = Read32(image + GFX_FRAME_TABLE_OFFSET);
  if (total < RESOURCE_HEADER_SIZE || frameCount == 0 || table < RESOURCE_HEADER_SIZE ||
      table + GFX_FRAME_BYTES > total)
    return false;
  const uint8_t* entry = image + table;
  const int32_t palette = int32_t(Read32(entry + 0x8));
  const uint64_t pixelOffset = Read32(entry + 0xc);
  frame.width = Read32(entry + 0x18);
  frame.height = Read32(entry + 0x1c);
  // PCX corners are 16-bit.
  if (frame.width == 0 || frame.height == 0 || frame.width > 0x10000 || frame.height > 0x10000) return false;
  uint64_t bytesPerPixel = 4;
  frame.palette = nullptr;
  if (palette != PALETTE_ARGB) {
    // The palette must be counted in the header and also end inside the block: palette 0 needs a
    // total of at least 0x200 + 0x800 = 0xa00 bytes.
    if (palette < 0 || uint32_t(palette) >= paletteCount ||
        RESOURCE_HEADER_SIZE + (uint64_t(palette) + 1) * GFX_PALETTE_BYTES > total)
      return false;
    frame.palette = image + RESOURCE_HEADER_SIZE + uint32_t(palette) * GFX_PALETTE_BYTES;
    bytesPerPixel = 1;
  }
  if (pixelOffset < RESOURCE_HEADER_SIZE || pixelOffset + uint64_t(frame.width) * frame.height * bytesPerPixel > total)
    return false;
  frame.pixels = image + pixelOffset;
  return true;
}

// Counts the bytes it is given, and stores them once it has a destination.
struct Output {
  uint8_t* data = nullptr;
  uint64_t capacity = 0;
  uint64_t size = 0;
  // The size grows even when nothing is stored. With the default capacity of zero, the same
  // encoder therefore measures its output without a buffer.
  void Put(uint8_t value) {
    if (size < capacity) data[size] = value;
    ++size;
  }
};

// Reads one plane's byte for the encoder; the plane makes no difference for a paletted frame. For
// ARGB it mirrors the byte order of StoreSample, and the alpha byte is not carried over.
uint8_t Sample(const SourceFrame& frame, uint32_t plane, uint32_t x, uint32_t y) {
  if (x >= frame.width) return 0;  // line padding
  const uint64_t index = uint64_t(y) * frame.width + x;
  if (frame.palette != nullptr) return frame.pixels[index];
  return frame.pixels[index * 4 + 2 - plane];
}

// Each plane of each line is encoded on its own: no run crosses a line.
void EncodeRuns(const SourceFrame& frame, uint32_t planes, uint32_t bytesPerLine, Output& out) {
  for (uint32_t y = 0; y < frame.height; ++y) {
    for (uint32_t plane = 0; plane < planes; ++plane) {
      uint32_t x = 0;
      while (x < bytesPerLine) {
        const uint8_t value = Sample(frame, plane, x, y);
        uint32_t run = 1;
        while (x + run < bytesPerLine && run < kLongestRun && Sample(frame, plane, x + run, y) == value) ++run;
        // Five zeros become 0xc5 0x00 and a single 0x41 stays one byte. A single 0xc8 has to be
        // written as 0xc1 0xc8, since alone it would be read as a run of eight. A hundred equal
        // bytes are split into runs of 63 and 37.
        if (run > 1 || (value & kRunMark) == kRunMark) out.Put(uint8_t(kRunMark | run));
        out.Put(value);
        x += run;
      }
    }
  }
}

void WritePcxHeader(uint8_t* pcx, const SourceFrame& frame, uint32_t planes, uint32_t bytesPerLine) {
  // The minimum corners stay zero from this, which is why the maximum corners below are the
  // dimensions less one.
  Clear(pcx, PCX_HEADER_SIZE);
  pcx[PCX_MANUFACTURER] = kManufacturer;
  pcx[PCX_VERSION] = kVersion;
  pcx[PCX_ENCODING] = kRunLengthEncoding;
  pcx[PCX_BITS_PER_PIXEL] = 8;
  Write16(pcx + PCX_XMAX, frame.width - 1);
  Write16(pcx + PCX_YMAX, frame.height - 1);
  Write16(pcx + PCX_HDPI, kDotsPerInch);
  Write16(pcx + PCX_VDPI, kDotsPerInch);
  pcx[PCX_PLANES] = uint8_t(planes);
  Write16(pcx + PCX_BYTES_PER_LINE, bytesPerLine);
  Write16(pcx + PCX_PALETTE_INFO, 1);
}

// The reverse of ReadPalette: alpha and the second dword of each entry are dropped. It adds
// exactly kPaletteTrailer bytes, the amount EncodePcx has reserved.
void WritePalette(const uint8_t* palette, Output& out) {
  out.Put(kPaletteMark);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t argb = Read32(palette + i * 8);
    out.Put(uint8_t(argb >> 16));
    out.Put(uint8_t(argb >> 8));
    out.Put(uint8_t(argb));
  }
}

}  // namespace

// Returns 0 and a block allocated by the kernel, or an error code with the image pointer set to
// null.
uint32_t DecodePcx(const CodeModuleImports& kernel, uint32_t byteCount, const uint8_t* bytes, void** image) {
  if (image == nullptr) return ERROR_PCX_INVALID;
  *image = nullptr;
  PcxPicture picture;
  if (!ReadPcxHeader(byteCount, bytes, picture)) return ERROR_PCX_INVALID;
  const bool paletted = picture.planes == 1;
  const uint32_t paletteCount = paletted ? 1 : 0;
  // A paletted picture has its frame table at 0xa00 and its pixels at 0xa20; an ARGB picture,
  // without a palette, at 0x200 and 0x220.
  const uint32_t frameTable = RESOURCE_HEADER_SIZE + paletteCount * GFX_PALETTE_BYTES;
  const uint32_t pixelOffset = frameTable + GFX_FRAME_BYTES;
  const uint64_t total = pixelOffset + uint64_t(picture.width) * picture.height * (paletted ? 1 : 4);
  // The request and the header's size field are 32-bit, so the 64-bit total must be tested before
  // it is narrowed.
  if (total > kLargestBlock) return ERROR_PCX_INVALID;

  void* block = nullptr;
  const uint32_t allocated = kernel.Allocate(uint32_t(total), &block);
  // The kernel's own code is passed on, so the caller can tell lack of memory from a bad picture.
  if (allocated != 0) return allocated;
  auto* gfx = static_cast<uint8_t*>(block);
  WriteGfxHeader(kernel, gfx, uint32_t(total));
  Write32(gfx + GFX_FRAME_COUNT, 1);
  Write32(gfx + GFX_PALETTE_COUNT, paletteCount);
  Write32(gfx + GFX_FRAME_TABLE_OFFSET, frameTable);
  // The run data ends at the palette mark, so the colours begin one byte later.
  if (paletted) ReadPalette(bytes + picture.dataEnd + 1, gfx + RESOURCE_HEADER_SIZE);
  uint8_t* entry = gfx + frameTable;
  Write32(entry + 0x0, picture.width);
  Write32(entry + 0x4, picture.height);
  Write32(entry + 0x8, paletted ? 0 : uint32_t(PALETTE_ARGB));
  Write32(entry + 0xc, pixelOffset);
  Write32(entry + 0x10, 0);
  Write32(entry + 0x14, 0);
  Write32(entry + 0x18, picture.width);
  Write32(entry + 0x1c, picture.height);
  if (!ExpandRuns(picture, bytes, gfx + pixelOffset)) {
    // The image pointer is still null here, so this is the last place that can release the block.
    kernel.Free(block);
    return ERROR_PCX_INVALID;
  }
  *image = block;
  return 0;
}

// Encodes the first frame only. On failure both results are null and zero; on success the caller
// owns the block.
uint32_t EncodePcx(const CodeModuleImports& kernel, const uint8_t* image, void** pcx, uint32_t* pcxSize) {
  if (pcx == nullptr || pcxSize == nullptr) return ERROR_PCX_INVALID;
  *pcx = nullptr;
  *pcxSize = 0;
  SourceFrame frame;
  if (!FindFrame(image, frame)) return ERROR_PCX_INVALID;
  const uint32_t planes = frame.palette != nullptr ? 1 : 3;
  // A width of 5 gives lines of 6 bytes, a width of 6 stays as it is. The limit below follows from
  // the 16-bit header field: width 65535 would round up to 65536, so 65534 is the widest picture
  // that can be written.
  const uint32_t bytesPerLine = frame.width + (frame.width & 1);  // even, as the format asks
  if (bytesPerLine > 0xffff) return ERROR_PCX_INVALID;

  Output measure;
  // The first pass only counts. The second must get the same arguments, or its output would no
  // longer match the size allocated.
  EncodeRuns(frame, planes, bytesPerLine, measure);
  const uint64_t size = PCX_HEADER_SIZE + measure.size + (frame.palette != nullptr ? kPaletteTrailer : 0);
  if (size > kLargestBlock) return ERROR_PCX_INVALID;
  void* block = nullptr;
  const uint32_t allocated = kernel.Allocate(uint32_t(size), &block);
  if (allocated != 0) return allocated;

  // Starts at size 128, so the runs land behind the header, which is written directly. After the
  // runs and the palette, the position has reached the computed size exactly.
  Output out{static_cast<uint8_t*>(block), size, PCX_HEADER_SIZE};
  WritePcxHeader(out.data, frame, planes, bytesPerLine);
  EncodeRuns(frame, planes, bytesPerLine, out);
  if (frame.palette != nullptr) WritePalette(frame.palette, out);
  *pcx = block;
  *pcxSize = uint32_t(size);
  return 0;
}

}  // namespace pcxcodec
