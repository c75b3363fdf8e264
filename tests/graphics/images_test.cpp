/*
 * Checks how image sets and palettes are validated, prepared, copied, loaded from disk and cut out
 * of a sheet. Preparing first checks the layout of the block and then writes a display colour
 * beside each palette colour, which is why a layout is chosen before a test looks at those values.
 * The tests read and damage the raw bytes at fixed offsets: a 0x200-byte header, palettes of 0x800
 * bytes, then a table of 32-byte frames. Where memory is handed out, the free total is compared
 * before and after, for failures as well as successes.
 */
#include <cstring>
#include <filesystem>

#include "graphics_fixture.h"
#include "platform/file_services.h"
#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "support/start_folder.h"
#include "support/temp_folder.h"

using test_support::GraphicsTest;
using test_support::Layout;

namespace {

// The sample has the frame table at 0x200 + 2 * 0x800 = 0x1200, and the damage and offset checks
// below depend on that layout.
class ImagesTest : public GraphicsTest {
 protected:
  // Two palettes, a paletted and an ARGB frame.
  std::vector<uint8_t> Sample() {
    gfxwriter::Palette first{}, second{};
    first[0] = 0x00000000;
    first[1] = 0xff8040c0;
    second[5] = 0x80ffffff;
    return gfxwriter::WriteGfx(
        {{first, second},
         {gfxwriter::Frame::Indexed(2, 2, 0, {0, 1, 1, 0}), gfxwriter::Frame::Argb(1, 1, {0xffffffff})}});
  }
  // Copies bytes into an arena block, as a loader would hand them over.
  uint8_t* InArena(const std::vector<uint8_t>& bytes) {
    // The caller takes over the block and has to free it, directly or through the image set made
    // from it.
    Result<void*> block = AllocateMemory(uint32_t(bytes.size()));
    EXPECT_TRUE(block.Ok());
    std::memcpy(block.value, bytes.data(), bytes.size());
    return static_cast<uint8_t*>(block.value);
  }
  uint32_t FreeTotal() { return GetFreeMemoryTotal().value; }
};

TEST_F(ImagesTest, PrepareFillsDisplayColours) {
  UseLayout(Layout::Rgb565);
  auto bytes = Sample();
  ASSERT_TRUE(GraphicsVectors.PrepareGfx(AsGfx(bytes)).Ok());
  // A palette entry takes eight bytes, the source colour followed by its display colour. Entry 1
  // therefore starts at 0x200 + 8 and its display colour lies 4 bytes further on.
  EXPECT_EQ(ReadU32(&bytes[0x200 + 8 + 4]), 0xff008218u);  // palette 0 entry 1
  EXPECT_EQ(ReadU32(&bytes[0x200 + 4]), 0u);
  // The second palette starts at 0x200 + 0x800 = 0xa00. Its entry keeps alpha 0x80 in the top
  // byte, above a white 565 pixel.
  EXPECT_EQ(ReadU32(&bytes[0xa00 + 5 * 8 + 4]), 0x80000000u | 0xffffu);  // palette 1 entry 5

  // Preparing again after a brightness change overwrites the cached values.
  GraphicsVectors.SetBrightnessContrast(-0x400000, 0x10000);
  ASSERT_TRUE(GraphicsVectors.PrepareGfx(AsGfx(bytes)).Ok());
  // Brightness -0x400000 takes 64 off each channel: red 64 >> 3 = 8, green 0, blue 128 >> 3 = 16,
  // so the result is 0xff004010. The source colour is the input again, not the old display colour,
  // so repeated preparing does not add up.
  EXPECT_EQ(ReadU32(&bytes[0x200 + 8 + 4]), 0xff000000u | (((128 - 64) >> 3) << 11) | 0 | ((192 - 64) >> 3));
}

TEST_F(ImagesTest, PrepareChecksTagAndAcceptsNoPalettes) {
  UseLayout(Layout::Rgb32);
  auto pal = gfxwriter::WritePal({0xff102030});
  const Result<GfxResource*> wrong = GraphicsVectors.PrepareGfx(reinterpret_cast<GfxResource*>(pal.data()));
  EXPECT_TRUE(wrong.Failed());
  EXPECT_EQ(wrong.error, ERROR_GFX_INVALID);
  EXPECT_EQ(GraphicsVectors.PrepareGfx(nullptr).error, ERROR_GFX_INVALID);

  auto plain = gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(1, 1, {0x12345678})}});
  const auto before = plain;
  EXPECT_TRUE(GraphicsVectors.PrepareGfx(AsGfx(plain)).Ok());
  // Without palettes there is nowhere to store display colours, so the bytes must come out
  // unchanged.
  EXPECT_EQ(plain, before);

  EXPECT_TRUE(GraphicsVectors.PreparePal(AsPal(pal)).Ok());
  auto notPal = Sample();
  EXPECT_EQ(GraphicsVectors.PreparePal(reinterpret_cast<PalResource*>(notPal.data())).error, ERROR_PAL_INVALID);
}

// Each damage is applied to a sound sample and must fail with 0x2c.
TEST_F(ImagesTest, DamagedImageFailsWithItsNumber) {
  UseLayout(Layout::Rgb565);
  // Offset of the frame table behind the sample's two palettes. Frame 0 is paletted and starts
  // here; frame 1 is ARGB and starts 32 bytes later.
  const uint32_t table = 0x200 + 2 * 0x800;
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the table offset is passed
    // in as an argument.
    void (*damage)(std::vector<uint8_t>&, uint32_t table);
    // Set where the bytes stay sound and only the size given to the check is one short.
    bool truncate;
  } cases[] = {
      {"truncated below the total size", [](std::vector<uint8_t>&, uint32_t) {}, true},
      {"palette count too large", [](std::vector<uint8_t>& b, uint32_t) { WriteU32(&b[0xb4], 0x00100000); }, false},
      {"palette count wraps", [](std::vector<uint8_t>& b, uint32_t) { WriteU32(&b[0xb4], 0xffffffff); }, false},
      {"frame count too large", [](std::vector<uint8_t>& b, uint32_t) { WriteU32(&b[0xb0], 0x08000000); }, false},
      {"frame table past the end", [](std::vector<uint8_t>& b, uint32_t) { WriteU32(&b[0xb8], 0xfffffff0); }, false},
      {"frame pixels past the end",
       [](std::vector<uint8_t>& b, uint32_t t) { WriteU32(&b[t + 0xc], uint32_t(b.size()) - 2); }, false},
      {"stored size too large", [](std::vector<uint8_t>& b, uint32_t t) { WriteU32(&b[t + 0x18], 0x10000); }, false},
      {"stored size overflows",
       [](std::vector<uint8_t>& b, uint32_t t) {
         // Frame 1 has four bytes per pixel, so its size would be 2^31 * 2^31 * 4 = 2^64, which
         // wraps to 0 even in 64 bits. The check has to reject the sides before it trusts their
         // product.
         WriteU32(&b[t + 32 + 0x18], 0x80000000);
         WriteU32(&b[t + 32 + 0x1c], 0x80000000);
       },
       false},
      {"palette index past the count", [](std::vector<uint8_t>& b, uint32_t t) { WriteU32(&b[t + 0x8], 2); }, false},
      {"negative palette index", [](std::vector<uint8_t>& b, uint32_t t) { WriteU32(&b[t + 0x8], 0xfffffffe); },
       false},
      {"total size below a header", [](std::vector<uint8_t>& b, uint32_t) { WriteU32(&b[4], 0x100); }, false},
      {"total size above the block", [](std::vector<uint8_t>& b, uint32_t) { WriteU32(&b[4], uint32_t(b.size()) + 1); },
       false},
      {"wrong tag", [](std::vector<uint8_t>& b, uint32_t) { b[0] = 'G'; }, false},
  };
  // Several values are picked so that a careless sum would wrap to something small: 0x08000000
  // frames of 32 bytes make 2^32, and a table at 0xfffffff0 plus its 64 bytes ends at 0x30.
  // Palette index 2 equals the count, and -2 is used because -1 marks a frame without a palette.
  for (const Case& c : cases) {
    // A fresh sample per case keeps one damage from hiding the next.
    auto bytes = Sample();
    c.damage(bytes, table);
    const uint32_t size = c.truncate ? uint32_t(bytes.size()) - 1 : uint32_t(bytes.size());
    const Result<GfxResource*> r = PrepareGfxBlock(bytes.data(), size);
    EXPECT_TRUE(r.Failed()) << c.name;
    EXPECT_EQ(r.error, ERROR_GFX_INVALID) << c.name;
  }
  auto tiny = Sample();
  // One byte less than a header, so the block must be refused before its header fields count for
  // anything.
  EXPECT_EQ(PrepareGfxBlock(tiny.data(), 0x1ff).error, ERROR_GFX_INVALID);
  auto fine = Sample();
  // The undamaged sample passes the same call, which ties the failures above to the damage alone.
  EXPECT_TRUE(PrepareGfxBlock(fine.data(), uint32_t(fine.size())).Ok());
}

TEST_F(ImagesTest, DamagedPalFailsWithItsNumber) {
  auto good = gfxwriter::WritePal({0xff000000, 0xffffffff});
  EXPECT_TRUE(PreparePalBlock(good.data(), uint32_t(good.size())).Ok());
  EXPECT_EQ(GetPalEntryCount(AsPal(good)).value, 2u);
  auto truncated = good;
  // The bytes are whole, but the block is declared one byte shorter than the total size they
  // record.
  EXPECT_EQ(PreparePalBlock(truncated.data(), uint32_t(truncated.size()) - 1).error, ERROR_PAL_INVALID);
  auto counted = good;
  // The count lies at 0xb0 in a palette file, where an image set keeps its frame count. It now
  // claims far more entries than the two written.
  WriteU32(&counted[0xb0], 0x20000000);
  EXPECT_EQ(PreparePalBlock(counted.data(), uint32_t(counted.size())).error, ERROR_PAL_INVALID);
  auto gfx = Sample();
  EXPECT_EQ(PreparePalBlock(gfx.data(), uint32_t(gfx.size())).error, ERROR_PAL_INVALID);
  EXPECT_TRUE(GetPalEntryCount(reinterpret_cast<PalResource*>(gfx.data())).Failed());
}

TEST_F(ImagesTest, CopiesArePreparedAndFreed) {
  UseLayout(Layout::Rgb565);
  auto bytes = Sample();
  const auto original = bytes;
  const uint32_t freeBefore = FreeTotal();
  Result<GfxResource*> copy = GraphicsVectors.PrepareGfxCopy(AsGfx(bytes));
  ASSERT_TRUE(copy.Ok());
  // Display colours go into the copy alone; the source may be shared or read-only for its owner.
  EXPECT_EQ(bytes, original);
  EXPECT_EQ(ReadU32(GfxBytes(copy.value) + 0x200 + 8 + 4), 0xff008218u);
  GraphicsVectors.FreeGfxCopy(copy.value);
  EXPECT_EQ(FreeTotal(), freeBefore);

  // A failed prepare of the copy leaves nothing allocated.
  WriteU32(&bytes[0xb4], 0x1000);
  // 0x1000 palettes would need 8 MB, far beyond these bytes. The copy has to be released on this
  // path, since the caller gets no pointer to free.
  EXPECT_EQ(GraphicsVectors.PrepareGfxCopy(AsGfx(bytes)).error, ERROR_GFX_INVALID);
  EXPECT_EQ(FreeTotal(), freeBefore);

  auto pal = gfxwriter::WritePal({0xff000000});
  Result<PalResource*> palCopy = GraphicsVectors.PreparePalCopy(AsPal(pal));
  ASSERT_TRUE(palCopy.Ok());
  GraphicsVectors.FreePalCopy(palCopy.value);
  WriteU32(&pal[0xb0], 0x1000);
  EXPECT_EQ(GraphicsVectors.PreparePalCopy(AsPal(pal)).error, ERROR_PAL_INVALID);
  EXPECT_EQ(FreeTotal(), freeBefore);
}

TEST_F(ImagesTest, LoadedBlockIsPreparedInPlaceAndFreedBack) {
  UseLayout(Layout::Rgb565);
  const uint32_t freeBefore = FreeTotal();
  uint8_t* block = InArena(Sample());
  // Sample builds the same bytes on each call, so a second one gives the right size.
  Result<GfxResource*> gfx = PrepareGfxBlock(block, uint32_t(Sample().size()));
  ASSERT_TRUE(gfx.Ok());
  // The set is the block itself and not a copy, so freeing the set gives the block back. Freeing
  // both would release it twice.
  EXPECT_EQ(GfxBytes(gfx.value), block);
  GraphicsVectors.FreeGfxFile(gfx.value);
  EXPECT_EQ(FreeTotal(), freeBefore);
}

TEST_F(ImagesTest, FirstImageSizeFrameCountLimits) {
  // The counts sit on both sides of the two limits: 1 to 0xfff frames are accepted, 0 and 0x1000
  // are refused.
  for (uint32_t count : {0u, 1u, 0xfffu, 0x1000u}) {
    gfxwriter::ImageSet set;
    // Frames of 0 x 0 pixels keep even the largest set small, and only frame 0 gets a size to look
    // for.
    set.Frames.assign(count, gfxwriter::Frame::Argb(0, 0, {}));
    if (count > 0) set.Frames[0].Width = 7, set.Frames[0].Height = 3;
    auto bytes = gfxwriter::WriteGfx(set);
    const Result<ImageSize> size = GetFirstImageSize(AsGfx(bytes));
    const bool ok = count >= 1 && count <= 0xfff;
    EXPECT_EQ(size.Ok(), ok) << count;
    if (ok) {
      EXPECT_EQ(size.value.Width, 7);
    }
  }
}

}  // namespace

namespace {

class ExtractImageTest : public ImagesTest {
 protected:
  // Reads the table offset from the header at 0xb8 and copies the 32-byte record out, so the
  // alignment of the block does not matter. The index is not checked against the frame count.
  static GfxFrame FrameOf(const GfxResource* gfx, uint32_t index) {
    GfxFrame f;
    const uint8_t* bytes = GfxBytes(gfx);
    std::memcpy(&f, bytes + ReadU32(bytes + 0xb8) + index * 32, sizeof f);
    return f;
  }
};

TEST_F(ExtractImageTest, CutsCellsInReadingOrder) {
  // 12 x 5 sheet, key 0: two 4 x 3 cells of colours 1 and 2 from row 1.
  std::vector<uint8_t> pixels(12 * 5, 0);
  for (int y = 1; y <= 3; ++y)
    for (int x = 0; x < 4; ++x) {
      // The cells cover columns 1 to 4 and 6 to 9 of rows 1 to 3, which leaves key pixels around
      // and between them.
      pixels[y * 12 + 1 + x] = 1;
      pixels[y * 12 + 6 + x] = 2;
    }
  gfxwriter::Palette palette{};
  palette[1] = 0xff0000ff;
  palette[2] = 0xff00ff00;
  auto sheet = gfxwriter::WriteGfx({{palette}, {gfxwriter::Frame::Indexed(12, 5, 0, pixels)}});
  const uint32_t freeBefore = FreeTotal();
  Result<GfxResource*> cut = ExtractImage(AsGfx(sheet), 0);
  ASSERT_TRUE(cut.Ok());
  const uint8_t* bytes = GfxBytes(cut.value);
  EXPECT_EQ(ReadU32(bytes + 0xb0), 2u);
  EXPECT_EQ(ReadU32(bytes + 0xb4), 1u);
  // One palette puts the frame table at 0x200 + 0x800. Behind it come two 32-byte frames and 4 * 3
  // = 12 bytes of pixels per cell.
  EXPECT_EQ(ReadU32(bytes + 0xb8), 0xa00u);
  EXPECT_EQ(ReadU32(bytes + 4), 0xa00u + 64 + 12 + 12);
  EXPECT_TRUE(ValidateGfxLayout(bytes, ReadU32(bytes + 4)).Ok());
  EXPECT_EQ(ReadU32(bytes + 0x200 + 8), 0x000000ffu);  // the background entry's alpha is cleared
  for (uint32_t i = 0; i < 2; ++i) {
    const GfxFrame f = FrameOf(cut.value, i);
    EXPECT_EQ(f.Width, 4);
    EXPECT_EQ(f.Height, 3);
    EXPECT_EQ(f.StoredWidth, 4u);  // trimming off: the background had alpha 255
    EXPECT_EQ(f.Palette, 0);
    // The first pixel tells the cells apart: colour 1 for the left one, colour 2 for the right
    // one.
    EXPECT_EQ(bytes[f.PixelDataOffset], i + 1);
  }
  // The first frame's data lies last in the block.
  EXPECT_GT(FrameOf(cut.value, 0).PixelDataOffset, FrameOf(cut.value, 1).PixelDataOffset);
  // A cut set is a plain arena block, freed through the memory manager.
  IgnoreFailure(KernelVectors.MemoryVectors.Free(cut.value));
  EXPECT_EQ(FreeTotal(), freeBefore);
}

TEST_F(ExtractImageTest, TrimsBackgroundOfArgbCells) {
  // 6 x 5 sheet with key K; the 4 x 3 cell at (1, 1) has background B in its
  // top row and right column and colour C elsewhere.
  const uint32_t K = 0xff000000, B = 0xff111111, C = 0xffcccccc;
  std::vector<uint32_t> argb(6 * 5, K);
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 4; ++x) argb[y * 6 + x] = (y == 1 || x == 4) ? B : C;
  auto sheet = gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(6, 5, argb)}});
  Result<GfxResource*> cut = ExtractImage(AsGfx(sheet), 0);
  ASSERT_TRUE(cut.Ok());
  const GfxFrame f = FrameOf(cut.value, 0);
  EXPECT_EQ(ReadU32(GfxBytes(cut.value) + 0xb0), 1u);
  EXPECT_EQ(f.Width, 4);
  EXPECT_EQ(f.Height, 3);
  // Row 0 and column 3 of the cell are background, so the stored rectangle starts at (0, 1) and is
  // 3 x 2, while the logical size stays 4 x 3.
  EXPECT_EQ(f.StoredX, 0);
  EXPECT_EQ(f.StoredY, 1);
  EXPECT_EQ(f.StoredWidth, 3u);
  EXPECT_EQ(f.StoredHeight, 2u);
  // ARGB pixels carry their own colours, which the frame marks with palette -1.
  EXPECT_EQ(f.Palette, -1);
  EXPECT_EQ(ReadU32(GfxBytes(cut.value) + f.PixelDataOffset), C);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(cut.value));
}

TEST_F(ExtractImageTest, Failures) {
  const uint32_t freeBefore = FreeTotal();
  auto flat = gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(3, 2, std::vector<uint32_t>(6, 0xff123456))}});
  // With a single colour there is nothing to tell a cell from the key, and this has its own error
  // number. A frame index past the end counts as an invalid set instead.
  EXPECT_EQ(ExtractImage(AsGfx(flat), 0).error, ERROR_GFX_ONE_COLOUR);
  EXPECT_EQ(ExtractImage(AsGfx(flat), 1).error, ERROR_GFX_INVALID);
  auto pal = gfxwriter::WritePal({0});
  EXPECT_EQ(ExtractImage(reinterpret_cast<GfxResource*>(pal.data()), 0).error, ERROR_GFX_INVALID);
  EXPECT_EQ(FreeTotal(), freeBefore);
}

TEST(ExtractImageBudget, TooSmallAWorkBlockFails) {
  // This test runs without the fixture, so it sets up its own arena of 8192 bytes and has to shut
  // it down itself. The working copy needs 60 * 60 * 4 = 14400 bytes.
  ASSERT_TRUE(InitMemoryManagerSized(0x2000));
  std::vector<uint32_t> argb(60 * 60, 0xff000000);  // the working copy alone is larger than the arena
  // One differing pixel rules out the one-colour error, leaving the lack of space as the cause.
  argb[41] = 0xffffffff;
  auto sheet = gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(60, 60, argb)}});
  EXPECT_EQ(ExtractImage(reinterpret_cast<GfxResource*>(sheet.data()), 0).error, ERROR_TABLE_FULL);
  ShutdownMemoryManager();
}

}  // namespace

namespace {

class LoadImagesTest : public test_support::StartFolderTestOn<ImagesTest> {
 protected:
  // The string is built from a range and not from a pointer, so zero bytes in the image do not end
  // it.
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    folder_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(LoadImagesTest, LoadsPreparesAndFreesByName) {
  UseLayout(Layout::Rgb565);
  WriteBytes("engine/test.gfx", Sample());
  WriteBytes("engine/colours.pal", gfxwriter::WritePal({0xff000000, 0xffffffff}));
  auto truncated = Sample();
  // The header still records the full total size, so the file on disk is 4 bytes shorter than it
  // claims.
  truncated.resize(truncated.size() - 4);
  WriteBytes("engine/short.gfx", truncated);
  WriteBytes("engine/notgfx.gfx", gfxwriter::WritePal({0xff000000}));
  const uint32_t freeBefore = FreeTotal();

  Result<GfxResource*> gfx = GraphicsVectors.LoadGfxFile(u"engine\\test.gfx");
  ASSERT_TRUE(gfx.Ok());
  EXPECT_EQ(ReadU32(GfxBytes(gfx.value) + 0x200 + 8 + 4), 0xff008218u);  // prepared
  GraphicsVectors.FreeGfxFile(gfx.value);

  Result<PalResource*> pal = GraphicsVectors.LoadPalFile(u"engine\\colours.pal");
  ASSERT_TRUE(pal.Ok());
  EXPECT_EQ(GetPalEntryCount(pal.value).value, 2u);
  GraphicsVectors.FreePalFile(pal.value);

  // Damaged or foreign files fail with the image's number and leave nothing allocated.
  EXPECT_EQ(GraphicsVectors.LoadGfxFile(u"engine\\notgfx.gfx").error, ERROR_GFX_INVALID);
  EXPECT_EQ(GraphicsVectors.LoadGfxFile(u"engine\\short.gfx").error, ERROR_GFX_INVALID);
  EXPECT_EQ(GraphicsVectors.LoadPalFile(u"engine\\test.gfx").error, ERROR_PAL_INVALID);
  const Result<GfxResource*> missing = GraphicsVectors.LoadGfxFile(u"engine\\missing.gfx");
  EXPECT_TRUE(missing.Failed());
  // A file that cannot be found has to be distinguishable from one that was read and found
  // damaged.
  EXPECT_NE(missing.error, ERROR_GFX_INVALID);
  EXPECT_EQ(FreeTotal(), freeBefore);
}

}  // namespace
