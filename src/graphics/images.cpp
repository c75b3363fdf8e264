/*
 * Checks, prepares, copies, loads and frees image sets and colour tables, finds single frames in
 * them, and cuts a sprite sheet into a new set of frames. Loading runs from the file loader
 * through a size check to the prepare slot in GraphicsVectors, and freeing goes back through the
 * matching unprepare slot to the memory vectors. A block whose preparation fails is freed by the
 * function that obtained it. Frame lookups check the tables and then the frame before handing out
 * pointers into the block. The sheet cutter builds its whole result inside one large block, which
 * is shrunk at the end.
 */
#include "graphics/images.h"

#include <cstring>

#include "platform/bytes.h"
#include "resources/resource_files.h"

namespace {

constexpr uint32_t kFrameBytes = sizeof(GfxFrame);

// Reads the tag without knowing any size, so a caller with a sized buffer tests first that the
// header fits. A null pointer counts as a mismatch.
bool HasTag(const uint8_t* bytes, uint32_t tag) { return bytes != nullptr && ReadU32(bytes + RH_TAG) == tag; }

// Subtracts instead of adding, so huge values can't wrap round and pass. With offset 90, length 20
// and size 100 the test is 20 <= 10 and fails; offset 100 with length 0 passes.
bool Fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

GfxFrame ReadFrame(const uint8_t* entry) {
  GfxFrame f;
  // The table offset comes from the block and need not be aligned, hence a byte copy and not a
  // cast.
  std::memcpy(&f, entry, sizeof f);  // fixed-width fields only
  return f;
}

// Checks one frame against the block's size and palette count.
bool FrameFits(const GfxFrame& f, uint32_t paletteCount, uint32_t size) {
  uint32_t bytesPerPixel = 4;
  if (f.Palette != GFX_PALETTE_ARGB) {
    // Negative indexes other than -1 are refused here, before the cast would turn them into large
    // unsigned values.
    if (f.Palette < 0 || uint32_t(f.Palette) >= paletteCount) return false;
    bytesPerPixel = 1;
  }
  const uint64_t pixels = uint64_t(f.StoredWidth) * f.StoredHeight;  // below 2^64: no wrap
  // The pixel count is held to `size` first, so the product with 4 stays below 2^34 and can't
  // wrap.
  return pixels <= size && Fits(f.PixelDataOffset, pixels * bytesPerPixel, size);
}

// The palette count and frame table of a 'gfx' fit inside `size`.
bool TablesFit(const uint8_t* bytes, uint32_t size) {
  // These reads need a whole header, so callers compare the size with RESOURCE_HEADER_SIZE
  // beforehand.
  const uint32_t paletteCount = ReadU32(bytes + GFX_PALETTE_COUNT);
  const uint32_t frameCount = ReadU32(bytes + GFX_FRAME_COUNT);
  const uint32_t tableOffset = ReadU32(bytes + GFX_FRAME_TABLE_OFFSET);
  // Both products are formed in 64 bits: 2^21 palettes of 2048 bytes make 2^32, which would be 0
  // in 32 bits and pass.
  return Fits(GFX_PALETTES, uint64_t(paletteCount) * GFX_PALETTE_BYTES, size) &&
         Fits(tableOffset, uint64_t(frameCount) * kFrameBytes, size);
}

// Rewrites the second half of each 8-byte entry from the ARGB in the first half. The ARGB stays as
// it is, so this can run again after a mode set. There are no bounds checks: the layout must be
// validated first.
void PreparePalettes(uint8_t* bytes) {
  const uint32_t paletteCount = ReadU32(bytes + GFX_PALETTE_COUNT);
  uint8_t* entry = bytes + GFX_PALETTES;
  for (uint64_t i = 0; i < uint64_t(paletteCount) * PALETTE_ENTRIES; ++i, entry += PALETTE_ENTRY_BYTES) {
    const uint32_t argb = ReadU32(entry);
    // Before the first mode set there is no pixel layout: keep the alpha only.
    WriteU32(entry + 4, ColourLut != nullptr ? DisplayColourOf(argb) : (argb & 0xff000000u));
  }
}

// Loads a whole file by name (archive entry, program folder, the name itself).
// The one place that reaches the resource-file loader.
Result<uint8_t*> LoadResourceBlock(const char16_t* name, uint32_t& size);

// Takes the length from the source's own header, so the source must really be that long. The copy
// is what gets prepared, and the source stays unchanged. On success the caller owns the copy.
template <class Resource>
Result<Resource*> CopyAndPrepare(const uint8_t* bytes, uint32_t tag, uint32_t error,
                                 Result<Resource*> (*prepare)(Resource*)) {
  if (!HasTag(bytes, tag)) return Failure(error);
  const uint32_t total = ReadU32(bytes + RH_TOTAL_SIZE);
  // A smaller total would give a copy too short for the header reads that `prepare` makes.
  if (total < RESOURCE_HEADER_SIZE) return Failure(error);
  Result<void*> copy = KernelVectors.MemoryVectors.Allocate(total);
  if (copy.Failed()) return Status(copy);
  std::memcpy(copy.value, bytes, total);
  Result<Resource*> prepared = prepare(static_cast<Resource*>(copy.value));
  if (prepared.Failed()) IgnoreFailure(KernelVectors.MemoryVectors.Free(copy.value));
  return prepared;
}

}  // namespace

// For an ARGB frame `palette` is ignored. For a paletted frame the frame's own index must still be
// valid, even though another palette is used.
bool LookupFrameWithPalette(const GfxResource* gfx, uint32_t frame, uint32_t palette, FrameView& out) {
  const uint8_t* bytes = GfxBytes(gfx);
  if (!HasTag(bytes, TAG_GFX)) return false;
  const uint32_t total = ReadU32(bytes + RH_TOTAL_SIZE);
  if (total < RESOURCE_HEADER_SIZE || frame >= ReadU32(bytes + GFX_FRAME_COUNT)) return false;
  if (!TablesFit(bytes, total)) return false;
  const uint32_t paletteCount = ReadU32(bytes + GFX_PALETTE_COUNT);
  const uint32_t tableOffset = ReadU32(bytes + GFX_FRAME_TABLE_OFFSET);
  // The entry is stored before it is checked, so `out` has a meaning only when the result is true.
  out.Frame = ReadFrame(bytes + tableOffset + uint64_t(frame) * kFrameBytes);
  if (!FrameFits(out.Frame, paletteCount, total)) return false;
  out.Pixels = bytes + out.Frame.PixelDataOffset;
  if (out.Frame.Palette == GFX_PALETTE_ARGB) {
    out.Palette = nullptr;
    out.BytesPerPixel = 4;
    return true;
  }
  if (palette >= paletteCount) return false;
  out.Palette = bytes + GFX_PALETTES + uint64_t(palette) * GFX_PALETTE_BYTES;
  out.BytesPerPixel = 1;
  return true;
}

// Reads the entry just to learn its palette index, then lets LookupFrameWithPalette do the lookup.
// The table checks are needed here as well, because the entry is read before that call.
bool LookupFrame(const GfxResource* gfx, uint32_t frame, FrameView& out) {
  const uint8_t* bytes = GfxBytes(gfx);
  if (!HasTag(bytes, TAG_GFX)) return false;
  // The frame's own palette index is checked against the count inside.
  const uint32_t total = ReadU32(bytes + RH_TOTAL_SIZE);
  if (total < RESOURCE_HEADER_SIZE || frame >= ReadU32(bytes + GFX_FRAME_COUNT)) return false;
  if (!TablesFit(bytes, total)) return false;
  const uint32_t tableOffset = ReadU32(bytes + GFX_FRAME_TABLE_OFFSET);
  const GfxFrame f = ReadFrame(bytes + tableOffset + uint64_t(frame) * kFrameBytes);
  // An ARGB frame passes -1 as 0xFFFFFFFF, which does no harm because the ARGB branch returns
  // before the palette comparison.
  return LookupFrameWithPalette(gfx, frame, uint32_t(f.Palette), out);
}

// Works with two sizes: `size` is what the caller really holds, and the stated total must lie
// within it. Tables and frames are then checked against the total, so bytes after it don't count
// as part of the set.
Status ValidateGfxLayout(const uint8_t* block, uint32_t size) {
  if (block == nullptr || size < RESOURCE_HEADER_SIZE || !HasTag(block, TAG_GFX)) return Failure(ERROR_GFX_INVALID);
  const uint32_t total = ReadU32(block + RH_TOTAL_SIZE);
  if (total < RESOURCE_HEADER_SIZE || total > size || !TablesFit(block, total)) return Failure(ERROR_GFX_INVALID);
  const uint32_t paletteCount = ReadU32(block + GFX_PALETTE_COUNT);
  const uint32_t frameCount = ReadU32(block + GFX_FRAME_COUNT);
  const uint8_t* entry = block + ReadU32(block + GFX_FRAME_TABLE_OFFSET);
  // TablesFit has shown that the whole table is inside the block, so stepping through it is in
  // range. A set with no frames is valid.
  for (uint32_t i = 0; i < frameCount; ++i, entry += kFrameBytes) {
    if (!FrameFits(ReadFrame(entry), paletteCount, total)) return Failure(ERROR_GFX_INVALID);
  }
  return Success();
}

// Needs room for `count` entries of 8 bytes after the header, so 256 entries take 2048 bytes. A
// count of 0 is accepted.
Status ValidatePalLayout(const uint8_t* block, uint32_t size) {
  if (block == nullptr || size < RESOURCE_HEADER_SIZE || !HasTag(block, TAG_PAL)) return Failure(ERROR_PAL_INVALID);
  const uint32_t total = ReadU32(block + RH_TOTAL_SIZE);
  const uint32_t count = ReadU32(block + PAL_ENTRY_COUNT);
  if (total < RESOURCE_HEADER_SIZE || total > size || !Fits(PAL_ENTRIES, uint64_t(count) * PALETTE_ENTRY_BYTES, total))
    return Failure(ERROR_PAL_INVALID);
  return Success();
}

// Works in place and returns the same pointer. It knows no size but the one in the header, so a
// block of known length goes through PrepareGfxBlock first.
Result<GfxResource*> PrepareGfxDefault(GfxResource* gfx) {
  uint8_t* bytes = GfxBytes(gfx);
  if (!HasTag(bytes, TAG_GFX)) return Failure(ERROR_GFX_INVALID);
  const Status valid = ValidateGfxLayout(bytes, ReadU32(bytes + RH_TOTAL_SIZE));
  if (valid.Failed()) return valid;
  PreparePalettes(bytes);
  return gfx;
}

// There is nothing to undo. The returned pointer is the one FreeGfxFile passes to the memory
// vectors, so a slot function must return the start of the allocation.
void* UnprepareGfxDefault(GfxResource* gfx) { return gfx; }

// Validates without writing to the block: unlike a 'gfx', the entries stay as they came.
Result<PalResource*> PreparePalDefault(PalResource* pal) {
  const uint8_t* bytes = PalBytes(pal);
  if (!HasTag(bytes, TAG_PAL)) return Failure(ERROR_PAL_INVALID);
  const Status valid = ValidatePalLayout(bytes, ReadU32(bytes + RH_TOTAL_SIZE));
  if (valid.Failed()) return valid;
  return pal;
}

void* UnpreparePalDefault(PalResource* pal) { return pal; }

// The slot function receives a pointer without a size, so this is the place where the stated total
// is compared with the real length.
Result<GfxResource*> PrepareGfxBlock(uint8_t* block, uint32_t size) {
  if (block == nullptr || size < RESOURCE_HEADER_SIZE || !HasTag(block, TAG_GFX) ||
      ReadU32(block + RH_TOTAL_SIZE) > size)
    return Failure(ERROR_GFX_INVALID);
  return GraphicsVectors.PrepareGfx(reinterpret_cast<GfxResource*>(block));
}

Result<PalResource*> PreparePalBlock(uint8_t* block, uint32_t size) {
  if (block == nullptr || size < RESOURCE_HEADER_SIZE || !HasTag(block, TAG_PAL) ||
      ReadU32(block + RH_TOTAL_SIZE) > size)
    return Failure(ERROR_PAL_INVALID);
  return GraphicsVectors.PreparePal(reinterpret_cast<PalResource*>(block));
}

// On success the loader's block itself becomes the resource, and FreeGfxFile releases it.
Result<GfxResource*> LoadGfxFile(const char16_t* name) {
  uint32_t size = 0;
  Result<uint8_t*> block = LoadResourceBlock(name, size);
  if (block.Failed()) return Status(block);
  Result<GfxResource*> gfx = PrepareGfxBlock(block.value, size);
  if (gfx.Failed()) IgnoreFailure(KernelVectors.MemoryVectors.Free(block.value));
  return gfx;
}

void FreeGfxFile(GfxResource* gfx) {
  if (gfx == nullptr) return;
  IgnoreFailure(KernelVectors.MemoryVectors.Free(GraphicsVectors.UnprepareGfx(gfx)));
}

Result<GfxResource*> PrepareGfxCopy(const GfxResource* gfx) {
  return CopyAndPrepare<GfxResource>(GfxBytes(gfx), TAG_GFX, ERROR_GFX_INVALID, GraphicsVectors.PrepareGfx);
}

// A copy is a single block from the same memory vectors as a loaded file, so the same path frees
// it.
void FreeGfxCopy(GfxResource* gfx) { FreeGfxFile(gfx); }

Result<PalResource*> LoadPalFile(const char16_t* name) {
  uint32_t size = 0;
  Result<uint8_t*> block = LoadResourceBlock(name, size);
  if (block.Failed()) return Status(block);
  Result<PalResource*> pal = PreparePalBlock(block.value, size);
  if (pal.Failed()) IgnoreFailure(KernelVectors.MemoryVectors.Free(block.value));
  return pal;
}

void FreePalFile(PalResource* pal) {
  if (pal == nullptr) return;
  IgnoreFailure(KernelVectors.MemoryVectors.Free(GraphicsVectors.UnpreparePal(pal)));
}

// A null or mistagged source ends in ERROR_PAL_INVALID before anything is allocated.
Result<PalResource*> PreparePalCopy(const PalResource* pal) {
  return CopyAndPrepare<PalResource>(PalBytes(pal), TAG_PAL, ERROR_PAL_INVALID, GraphicsVectors.PreparePal);
}

void FreePalCopy(PalResource* pal) { FreePalFile(pal); }

// A block that is no 'gfx' is answered with code 0 here, not with ERROR_GFX_INVALID.
Result<ImageSize> GetFirstImageSize(const GfxResource* gfx) {
  const uint8_t* bytes = GfxBytes(gfx);
  if (!HasTag(bytes, TAG_GFX)) return Status{true, 0, nullptr};
  const uint32_t count = ReadU32(bytes + GFX_FRAME_COUNT);
  // Accepts 1 to 4095 frames. LookupFrame has no such upper limit, so a set of 4096 frames can be
  // drawn from but gets no size here.
  if (count < 1 || count > 0xfff) return Status{true, 0, nullptr};
  return GetImageSize(gfx, 0);
}

// Returns the count as the header states it, without comparing it with the block's size.
Result<uint32_t> GetPalEntryCount(const PalResource* pal) {
  const uint8_t* bytes = PalBytes(pal);
  if (!HasTag(bytes, TAG_PAL)) return Status{true, 0, nullptr};
  return ReadU32(bytes + PAL_ENTRY_COUNT);
}

namespace {

Result<uint8_t*> LoadResourceBlock(const char16_t* name, uint32_t& size) {
  uint32_t length = 0;
  if (name == nullptr) return Failure(ERROR_FILE_OPEN);
  while (length < FILE_PATH_UNITS && name[length] != 0) ++length;
  // No terminator was found within FILE_PATH_UNITS units, so the name is refused before the loader
  // sees it.
  if (length == FILE_PATH_UNITS) return Failure(ERROR_FILE_OPEN);
  const Result<LoadedFile> loaded = LoadFileAllocSized(name);
  if (loaded.Failed()) return Status(loaded);
  size = loaded.value.size;
  return static_cast<uint8_t*>(loaded.value.data);
}

}  // namespace

// --- Cutting a sprite sheet into an image set.

namespace {

// The work of ExtractImage inside one block: header and tables grow up from
// the start, the working copy sits at the top end, the cells' pixel data grows
// down from below it. Every step takes its room from the budget first.
class SheetCutter {
 public:
  // `sheet` points into the source set, which must stay in place until Run is over. The stored
  // rectangle is what gets cut, not the logical size.
  SheetCutter(uint8_t* block, uint32_t size, const FrameView& sheet)
      : block_(block), size_(size), budget_(int64_t(size)), sheet_(sheet), bpp_(sheet.BytesPerPixel),
        width_(sheet.Frame.StoredWidth), height_(sheet.Frame.StoredHeight) {}

  // Everything placed at either end of the block is paid for here, so the sum stays below the
  // block size and the two growing areas can't meet. With 100 bytes left, taking 99 works and
  // taking 100 fails.
  bool Take(uint64_t bytes) {
    if (int64_t(bytes) >= budget_) return false;  // the budget may not drop to 0 or below
    budget_ -= int64_t(bytes);
    return true;
  }

  Status Run(const uint8_t* sourceHeader);

  uint32_t TotalSize() const { return totalSize_; }

 private:
  // Reads the working copy, where finished cells are already erased. The value is a palette index
  // for paletted sheets and the full ARGB, alpha included, for others. Coordinates are not
  // checked.
  uint32_t Pixel(uint64_t x, uint64_t y) const {
    const uint8_t* p = copy_ + (y * width_ + x) * bpp_;
    return bpp_ == 1 ? *p : ReadU32(p);
  }
  void SetPixel(uint64_t x, uint64_t y, uint32_t value) {
    uint8_t* p = copy_ + (y * width_ + x) * bpp_;
    if (bpp_ == 1) {
      *p = uint8_t(value);
    } else {
      WriteU32(p, value);
    }
  }
  bool RowIs(uint32_t colour, uint64_t x0, uint64_t width, uint64_t y) const {
    for (uint64_t x = x0; x < x0 + width; ++x)
      if (Pixel(x, y) != colour) return false;
    return true;
  }
  bool ColumnIs(uint32_t colour, uint64_t x, uint64_t y0, uint64_t height) const {
    for (uint64_t y = y0; y < y0 + height; ++y)
      if (Pixel(x, y) != colour) return false;
    return true;
  }
  Status CutCell(uint64_t x, uint64_t y);

  uint8_t* block_;
  uint32_t size_;
  int64_t budget_;
  FrameView sheet_;
  uint32_t bpp_;
  uint64_t width_, height_;
  // A private copy is needed because cells are erased as they are cut and the source is const.
  uint8_t* copy_ = nullptr;
  uint8_t* dataBottom_ = nullptr;  // lowest byte of the data area
  uint32_t tableOffset_ = 0;
  uint32_t frameCount_ = 0;
  // `key_` is the colour between cells, and `background_` is the colour trimmed from a cell's
  // edges.
  uint32_t key_ = 0, background_ = 0;
  // Stays true for ARGB sheets; Run decides it for paletted ones.
  bool trim_ = true;
  uint32_t totalSize_ = 0;
};

// Fills the block in a fixed order: header, palette, working copy, cells, then the move that
// closes the gap. The total size and the real frame count are written last, so after a failure the
// block is no usable set and the caller frees it.
Status SheetCutter::Run(const uint8_t* sourceHeader) {
  if (!Take(RESOURCE_HEADER_SIZE)) return Failure(ERROR_TABLE_FULL);
  std::memcpy(block_, sourceHeader, RESOURCE_HEADER_SIZE);
  const ClockVectorTable& clock = KernelVectors.ClockVectors;
  const uint32_t time = clock.GetPackedTime(), date = clock.GetPackedDate();
  WriteU32(block_ + RH_TIME2, time);
  WriteU32(block_ + RH_TIME3, time);
  WriteU32(block_ + RH_DATE2, date);
  WriteU32(block_ + RH_DATE3, date);
  char16_t name[COMPUTER_NAME_BYTES / 2] = {};
  clock.GetComputerNameText(name);
  for (uint32_t i = 0; i < COMPUTER_NAME_BYTES / 2; ++i) WriteU16(block_ + RH_COMPUTER_NAME2 + i * 2, name[i]);

  const bool paletted = sheet_.Palette != nullptr;
  // The new set has one palette or none, so the table starts 2048 bytes after the header or
  // directly behind it.
  tableOffset_ = paletted ? GFX_PALETTES + GFX_PALETTE_BYTES : GFX_PALETTES;
  if (paletted) {
    if (!Take(GFX_PALETTE_BYTES)) return Failure(ERROR_TABLE_FULL);
    std::memcpy(block_ + GFX_PALETTES, sheet_.Palette, GFX_PALETTE_BYTES);
  }
  WriteU32(block_ + GFX_PALETTE_COUNT, paletted ? 1 : 0);
  WriteU32(block_ + GFX_FRAME_COUNT, 0);
  WriteU32(block_ + GFX_FRAME_TABLE_OFFSET, tableOffset_);

  const uint64_t copyBytes = width_ * height_ * bpp_;
  if (width_ == 0 || height_ == 0) return Failure(ERROR_GFX_ONE_COLOUR);
  if (!Take(copyBytes)) return Failure(ERROR_TABLE_FULL);
  copy_ = block_ + size_ - copyBytes;
  std::memcpy(copy_, sheet_.Pixels, size_t(copyBytes));
  dataBottom_ = copy_;

  // The top left pixel defines the key, and the next different pixel in reading order defines the
  // background. In a sheet 4 wide that starts 5 5 5 9, i stops at 3, the key is 5 and the
  // background is 9.
  key_ = Pixel(0, 0);
  uint64_t i = 1;
  const uint64_t count = width_ * height_;
  while (i < count && Pixel(i % width_, i / width_) == key_) ++i;
  // Without a second colour there is no cell to cut; a sheet of one pixel ends here too.
  if (i == count) return Failure(ERROR_GFX_ONE_COLOUR);
  background_ = Pixel(i % width_, i / width_);
  if (paletted) {
    uint8_t* entry = block_ + GFX_PALETTES + background_ * PALETTE_ENTRY_BYTES;
    const uint32_t argb = ReadU32(entry);
    // Trimming depends on the alpha the entry had before the next line clears it, so the order
    // matters. The clearing makes the background transparent in the new palette and leaves the
    // source alone.
    trim_ = (argb >> 24) == 0;
    WriteU32(entry, argb & 0x00ffffffu);
  }

  for (uint64_t y = 0; y < height_; ++y)
    for (uint64_t x = 0; x < width_; ++x)
      if (Pixel(x, y) != key_) {
        // In reading order the first pixel that differs from the key is taken as a cell's top left
        // corner. CutCell then erases the cell, so its other pixels don't start new cells.
        const Status cut = CutCell(x, y);
        if (cut.Failed()) return cut;
      }

  // Move the data area behind the frame table; the first cell's data ends up last.
  const uint32_t tableEnd = tableOffset_ + frameCount_ * uint32_t(sizeof(GfxFrame));
  const uint32_t dataSize = uint32_t(copy_ - dataBottom_);
  const uint32_t dataBottomOffset = uint32_t(dataBottom_ - block_);
  for (uint32_t f = 0; f < frameCount_; ++f) {
    uint8_t* entry = block_ + tableOffset_ + f * sizeof(GfxFrame);
    // Turns working offsets into final ones. With the data bottom at 5000 and the table end at
    // 300, a cell at 5040 moves to 340.
    WriteU32(entry + 0xc, ReadU32(entry + 0xc) - dataBottomOffset + tableEnd);
  }
  // The data may be longer than the gap it moves across, so source and target can overlap.
  std::memmove(block_ + tableEnd, dataBottom_, dataSize);
  totalSize_ = tableEnd + dataSize;
  WriteU32(block_ + RH_TOTAL_SIZE, totalSize_);
  WriteU32(block_ + GFX_FRAME_COUNT, frameCount_);
  return Success();
}

// (x, y) must be a pixel other than the key. Width is measured along the top row and height down
// the left column, so a key pixel elsewhere in the cell doesn't end it. Both come out as at least
// 1.
Status SheetCutter::CutCell(uint64_t x, uint64_t y) {
  if (!Take(sizeof(GfxFrame))) return Failure(ERROR_TABLE_FULL);
  uint64_t cellWidth = 0, cellHeight = 0;
  while (x + cellWidth < width_ && Pixel(x + cellWidth, y) != key_) ++cellWidth;
  while (y + cellHeight < height_ && Pixel(x, y + cellHeight) != key_) ++cellHeight;

  uint64_t sx = 0, sy = 0, sw = cellWidth, sh = cellHeight;
  // Trims top, bottom, left and right in turn but keeps at least one row and one column. A 4 by 3
  // cell of pure background ends as one pixel at sx 3, sy 2.
  if (trim_) {
    while (sh > 1 && RowIs(background_, x + sx, sw, y + sy)) ++sy, --sh;
    while (sh > 1 && RowIs(background_, x + sx, sw, y + sy + sh - 1)) --sh;
    while (sw > 1 && ColumnIs(background_, x + sx, y + sy, sh)) ++sx, --sw;
    while (sw > 1 && ColumnIs(background_, x + sx + sw - 1, y + sy, sh)) --sw;
  }
  // Rounds up to a multiple of 4, so that 9 bytes take 12.
  const uint64_t dataBytes = (sw * sh * bpp_ + 3) & ~uint64_t(3);
  if (!Take(dataBytes)) return Failure(ERROR_TABLE_FULL);
  dataBottom_ -= dataBytes;
  uint8_t* out = dataBottom_;
  // Stored rows follow each other without gaps, while the source steps by the full sheet width.
  for (uint64_t row = 0; row < sh; ++row, out += sw * bpp_)
    std::memcpy(out, copy_ + ((y + sy + row) * width_ + x + sx) * bpp_, size_t(sw * bpp_));

  uint8_t* entry = block_ + tableOffset_ + frameCount_ * sizeof(GfxFrame);
  // The logical size is the untrimmed cell, so the offsets sx and sy keep the picture in its
  // place.
  WriteU32(entry + 0x0, uint32_t(cellWidth));
  WriteU32(entry + 0x4, uint32_t(cellHeight));
  WriteU32(entry + 0x8, bpp_ == 1 ? 0 : uint32_t(GFX_PALETTE_ARGB));
  WriteU32(entry + 0xc, uint32_t(dataBottom_ - block_));  // made final once the data moves
  WriteU32(entry + 0x10, uint32_t(sx));
  WriteU32(entry + 0x14, uint32_t(sy));
  WriteU32(entry + 0x18, uint32_t(sw));
  WriteU32(entry + 0x1c, uint32_t(sh));
  ++frameCount_;

  // Erases the whole cell, trimmed edges included. This must come after the pixels are copied out.
  for (uint64_t row = 0; row < cellHeight; ++row)
    for (uint64_t col = 0; col < cellWidth; ++col) SetPixel(x + col, y + row, key_);
  return Success();
}

}  // namespace

// The result is a new set owned by the caller. The number and size of the cells are unknown
// beforehand, so the work starts in the largest block available and gives back the rest.
Result<GfxResource*> ExtractImage(const GfxResource* gfx, uint32_t frame) {
  FrameView sheet;
  if (!LookupFrame(gfx, frame, sheet)) return Failure(ERROR_GFX_INVALID);
  Result<LargestBlock> work = KernelVectors.MemoryVectors.AllocateLargest();
  if (work.Failed()) return Status(work);
  uint8_t* block = static_cast<uint8_t*>(work.value.address);
  SheetCutter cutter(block, work.value.size, sheet);
  const Status cut = cutter.Run(GfxBytes(gfx));
  if (cut.Failed()) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
    return cut;
  }
  IgnoreFailure(KernelVectors.MemoryVectors.Shrink(cutter.TotalSize(), block));
  return reinterpret_cast<GfxResource*>(block);
}
