// Image sets ('gfx') and colour tables ('pal'): one block each, laid out in
// memory as in the file, checked against its size before any offset is used,
// and prepared for the display format (palette entries cache their display
// colour) after loading and again after every mode set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/graphics_vectors.h"
#include "platform/resource_header.h"
#include "platform/result.h"

constexpr uint32_t ERROR_GFX_INVALID = 0x2c;
constexpr uint32_t ERROR_GFX_ONE_COLOUR = 0x2d;
constexpr uint32_t ERROR_PAL_INVALID = 0x35;

// 'gfx' header fields (beside the common resource header's).
enum : uint32_t {
  GFX_FRAME_COUNT = RH_COUNT,
  GFX_PALETTE_COUNT = RH_SECOND_COUNT,
  GFX_FRAME_TABLE_OFFSET = RH_TABLE_OFFSET,
  GFX_PALETTES = RESOURCE_HEADER_SIZE,
};
constexpr uint32_t PALETTE_ENTRIES = 256;
constexpr uint32_t PALETTE_ENTRY_BYTES = 8;  // ARGB, then DisplayColour
constexpr uint32_t GFX_PALETTE_BYTES = PALETTE_ENTRIES * PALETTE_ENTRY_BYTES;
constexpr int32_t GFX_PALETTE_ARGB = -1;  // frame palette index of 32-bit ARGB pixels

// 'pal' header fields.
enum : uint32_t { PAL_ENTRY_COUNT = RH_COUNT, PAL_ENTRIES = RESOURCE_HEADER_SIZE };

// One entry of the frame table, stored as in the file.
struct GfxFrame {
  int32_t Width;   // logical size
  int32_t Height;
  int32_t Palette;  // GFX_PALETTE_ARGB or a palette index
  uint32_t PixelDataOffset;
  int32_t StoredX;  // stored rectangle inside the logical frame
  int32_t StoredY;
  uint32_t StoredWidth;
  uint32_t StoredHeight;
};
static_assert(sizeof(GfxFrame) == 32);
static_assert(offsetof(GfxFrame, PixelDataOffset) == 0xc && offsetof(GfxFrame, StoredX) == 0x10 &&
              offsetof(GfxFrame, StoredHeight) == 0x1c);

inline const uint8_t* GfxBytes(const GfxResource* gfx) { return reinterpret_cast<const uint8_t*>(gfx); }
inline uint8_t* GfxBytes(GfxResource* gfx) { return reinterpret_cast<uint8_t*>(gfx); }
inline const uint8_t* PalBytes(const PalResource* pal) { return reinterpret_cast<const uint8_t*>(pal); }
inline uint8_t* PalBytes(PalResource* pal) { return reinterpret_cast<uint8_t*>(pal); }

// A frame ready to draw: its table entry, its stored pixels and its palette
// (null for an ARGB frame), all inside the block's total size.
struct FrameView {
  GfxFrame Frame;
  const uint8_t* Pixels;
  const uint8_t* Palette;  // 256 entries of 8 bytes
  uint32_t BytesPerPixel;  // 1 paletted, 4 ARGB
};

// Finds a frame for drawing or measuring: false when the block is not a
// 'gfx', the index is past the frame count, the frame or its pixels lie
// outside the block, or its palette index is past the palette count.
bool LookupFrame(const GfxResource* gfx, uint32_t frame, FrameView& out);
// As LookupFrame with another palette of the set in place of the frame's own
// (an ARGB frame keeps none).
bool LookupFrameWithPalette(const GfxResource* gfx, uint32_t frame, uint32_t palette, FrameView& out);

// ARGB and display colour of a palette entry.
inline uint32_t PaletteArgb(const uint8_t* palette, uint32_t index) { return ReadU32(palette + index * 8); }
inline uint32_t PaletteDisplayColour(const uint8_t* palette, uint32_t index) {
  return ReadU32(palette + index * 8 + 4);
}

// Checks every count, offset and frame extent of a 'gfx' against `size`.
Status ValidateGfxLayout(const uint8_t* block, uint32_t size);
Status ValidatePalLayout(const uint8_t* block, uint32_t size);

// Prepares a 'gfx' or 'pal' held in a block of `size` bytes (a loaded file):
// the total size it states must fit the block. On failure the block is the
// caller's to free.
Result<GfxResource*> PrepareGfxBlock(uint8_t* block, uint32_t size);
Result<PalResource*> PreparePalBlock(uint8_t* block, uint32_t size);

// Slot defaults.
Result<GfxResource*> LoadGfxFile(const char16_t* name);
void FreeGfxFile(GfxResource* gfx);
Result<GfxResource*> PrepareGfxCopy(const GfxResource* gfx);
void FreeGfxCopy(GfxResource* gfx);
Result<GfxResource*> PrepareGfxDefault(GfxResource* gfx);
void* UnprepareGfxDefault(GfxResource* gfx);
Result<PalResource*> LoadPalFile(const char16_t* name);
void FreePalFile(PalResource* pal);
Result<PalResource*> PreparePalCopy(const PalResource* pal);
void FreePalCopy(PalResource* pal);
Result<PalResource*> PreparePalDefault(PalResource* pal);
void* UnpreparePalDefault(PalResource* pal);
Result<GfxResource*> ExtractImage(const GfxResource* gfx, uint32_t frame);

// Size queries outside the table.
Result<ImageSize> GetFirstImageSize(const GfxResource* gfx);
Result<uint32_t> GetPalEntryCount(const PalResource* pal);
