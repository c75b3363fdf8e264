// Writes 'gfx' image sets and 'pal' colour tables in the layout every writer
// of the system uses: header, palettes, frame table, then the pixel data.
// Header-only so that tests and fuzz seeds build their fixtures with it too.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "graphics/images.h"
#include "platform/bytes.h"
#include "platform/resource_header.h"

namespace gfxwriter {

using Palette = std::array<uint32_t, PALETTE_ENTRIES>;  // ARGB

// Nothing checks these fields against each other. Pixels must hold StoredWidth times StoredHeight
// entries of one byte with a palette, or of four bytes with GFX_PALETTE_ARGB, because WriteGfx
// copies the sizes and the bytes as they stand.
struct Frame {
  int32_t Width = 0;
  int32_t Height = 0;
  // Either GFX_PALETTE_ARGB or an index into the Palettes of the ImageSet that the frame is put
  // in.
  int32_t Palette = GFX_PALETTE_ARGB;
  int32_t StoredX = 0;
  int32_t StoredY = 0;
  uint32_t StoredWidth = 0;
  uint32_t StoredHeight = 0;
  std::vector<uint8_t> Pixels;  // one index per pixel, or four bytes of ARGB

  // A frame whose stored rectangle is the whole logical frame.
  static Frame Argb(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
    Frame f;
    f.Width = int32_t(width);
    f.Height = int32_t(height);
    f.StoredWidth = width;
    f.StoredHeight = height;
    // Lowest byte first, so 0xFF304050 goes out as 50 40 30 FF and reads back as the same dword
    // through a little-endian load.
    for (uint32_t c : argb)
      for (int b = 0; b < 4; ++b) f.Pixels.push_back(uint8_t(c >> (8 * b)));
    return f;
  }
  static Frame Indexed(uint32_t width, uint32_t height, int32_t palette, std::vector<uint8_t> indices) {
    Frame f;
    f.Width = int32_t(width);
    f.Height = int32_t(height);
    f.Palette = palette;
    f.StoredWidth = width;
    f.StoredHeight = height;
    f.Pixels = std::move(indices);
    return f;
  }
};

struct ImageSet {
  std::vector<Palette> Palettes;
  std::vector<Frame> Frames;
};

// Works in two passes: the sizes are summed first so that the buffer is allocated once, then
// dataOffset walks through the pixel area as each table entry is filled.
inline std::vector<uint8_t> WriteGfx(const ImageSet& set) {
  const uint32_t tableOffset = GFX_PALETTES + GFX_PALETTE_BYTES * uint32_t(set.Palettes.size());
  uint32_t dataOffset = tableOffset + uint32_t(sizeof(GfxFrame) * set.Frames.size());
  uint32_t total = dataOffset;
  // Each frame's pixels are padded to a multiple of four: 25 bytes take 28. The step at the end of
  // the frame loop must round the same way, or the later offsets no longer fit the total.
  for (const Frame& f : set.Frames) total += (uint32_t(f.Pixels.size()) + 3) & ~3u;
  // The zero fill also supplies the padding bytes after each frame.
  std::vector<uint8_t> out(total, 0);
  WriteResourceHeader(out.data(), TAG_GFX, total, 0);
  WriteU32(&out[GFX_FRAME_COUNT], uint32_t(set.Frames.size()));
  WriteU32(&out[GFX_PALETTE_COUNT], uint32_t(set.Palettes.size()));
  WriteU32(&out[GFX_FRAME_TABLE_OFFSET], tableOffset);
  for (size_t p = 0; p < set.Palettes.size(); ++p)
    for (uint32_t e = 0; e < PALETTE_ENTRIES; ++e)
      WriteU32(&out[GFX_PALETTES + p * GFX_PALETTE_BYTES + e * PALETTE_ENTRY_BYTES], set.Palettes[p][e]);
  for (size_t i = 0; i < set.Frames.size(); ++i) {
    const Frame& f = set.Frames[i];
    uint8_t* entry = &out[tableOffset + i * sizeof(GfxFrame)];
    WriteU32(entry + 0x0, uint32_t(f.Width));
    WriteU32(entry + 0x4, uint32_t(f.Height));
    WriteU32(entry + 0x8, uint32_t(f.Palette));
    // Counted from the start of the file, not from the end of the table.
    WriteU32(entry + 0xc, dataOffset);
    WriteU32(entry + 0x10, uint32_t(f.StoredX));
    WriteU32(entry + 0x14, uint32_t(f.StoredY));
    WriteU32(entry + 0x18, f.StoredWidth);
    WriteU32(entry + 0x1c, f.StoredHeight);
    for (size_t b = 0; b < f.Pixels.size(); ++b) out[dataOffset + b] = f.Pixels[b];
    dataOffset += (uint32_t(f.Pixels.size()) + 3) & ~3u;
  }
  return out;
}

// The entry count follows the vector's size, so an empty vector gives a table with a count of zero
// and no entries.
inline std::vector<uint8_t> WritePal(const std::vector<uint32_t>& argb) {
  const uint32_t total = PAL_ENTRIES + PALETTE_ENTRY_BYTES * uint32_t(argb.size());
  std::vector<uint8_t> out(total, 0);
  WriteResourceHeader(out.data(), TAG_PAL, total, 0);
  WriteU32(&out[PAL_ENTRY_COUNT], uint32_t(argb.size()));
  for (size_t i = 0; i < argb.size(); ++i) WriteU32(&out[PAL_ENTRIES + i * PALETTE_ENTRY_BYTES], argb[i]);
  return out;
}

}  // namespace gfxwriter
