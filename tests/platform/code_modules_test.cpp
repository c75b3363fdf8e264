/*
 * Loads the PCX code module from the game folder and checks the loader, its decode and encode
 * exports, and the same codec linked into the test. Pictures are built in memory, pass through the
 * exports by way of CallPcxDecoder and CallPcxEncoder, and are compared byte by byte. Blocks that
 * the codec returns come from the memory manager and must be freed by the test, so many tests
 * compare the free total before and after. Most tests share one loaded module, because static pool
 * space is not given back.
 */
#include "platform/code_modules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/images.h"
#include "host/code_pages.h"
#include "pcx_codec.h"
#include "platform/memory_manager.h"
#include "platform/pcx_picture.h"
#include "platform/resource_header.h"
#include "support/arena.h"
#include "support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::PcxPictureRecipe;
using test_support::WritePcxPicture;

const Bytes& ModuleFile() {
  // Read once and kept for the whole run. If the file cannot be opened the result is empty, which
  // SetUp reports before anything is loaded.
  static const Bytes file = [] {
    std::ifstream in(VOSTRAK_GAME_DIR "/engine/pcx.fnc", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }();
  return file;
}

uint32_t FreeTotal() { return KernelVectors.MemoryVectors.FreeTotal().value; }

// A one-frame 'gfx' laid out as the screen capture builds it: ARGB pixels at
// 0x220, or one palette and paletted pixels at 0xa20.
Bytes MakeImage(uint32_t width, uint32_t height, bool paletted, uint32_t (*pixel)(uint32_t x, uint32_t y)) {
  // A palette takes 256 entries of 8 bytes, or 0x800, which moves the frame table from 0x200 to
  // 0xa00. The pixels follow the 32-byte frame record.
  const uint32_t frameTable = paletted ? 0xa00 : 0x200;
  const uint32_t pixels = frameTable + 32;
  const uint32_t total = pixels + width * height * (paletted ? 1 : 4);
  // Starts zeroed, so the second dword of each palette entry stays 0; the palette comparison after
  // a round trip relies on that.
  Bytes gfx(total);
  WriteResourceHeader(gfx.data(), TAG_GFX, total, 0);
  WriteU32(&gfx[GFX_FRAME_COUNT], 1);
  WriteU32(&gfx[GFX_PALETTE_COUNT], paletted ? 1 : 0);
  WriteU32(&gfx[GFX_FRAME_TABLE_OFFSET], frameTable);
  if (paletted)
    for (uint32_t i = 0; i < 256; ++i) WriteU32(&gfx[0x200 + i * 8], 0xff000000u | (i * 0x030507u & 0xffffff));
  const GfxFrame frame{int32_t(width), int32_t(height), paletted ? 0 : GFX_PALETTE_ARGB, pixels, 0, 0, width, height};
  WriteRecord(&gfx[frameTable], sizeof frame, frame);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t at = y * width + x;
      if (paletted)
        gfx[pixels + at] = uint8_t(pixel(x, y));
      else
        WriteU32(&gfx[pixels + at * 4], pixel(x, y));
    }
  return gfx;
}

uint32_t Gradient(uint32_t x, uint32_t y) {
  // Long runs, short runs and values with both top bits set.
  const uint32_t band = (x / 70) * 0x2a;
  // Red stays the same for up to 70 pixels, more than the 63 one run can count; green changes with
  // each pixel; blue is 0xc0 or more, which looks like a run count and must be written as a run
  // even when single. At (123, 77) the band is 0x2a, so red is 42 + 77 = 119, green 123 ^ 77 = 54
  // and blue 0xc0 + 5 = 197.
  return 0xff000000u | (uint32_t(uint8_t(band + y)) << 16) | (uint32_t(uint8_t(x ^ y)) << 8) | uint8_t(0xc0 + y % 9);
}

// Gives runs of five equal pixels that shift by three from line to line and wrap at 256.
uint32_t IndexPattern(uint32_t x, uint32_t y) { return (x / 5 + y * 3) % 256; }

// The frame 0 of a decoded image, checked against its own size.
FrameView Frame0(GfxResource* gfx) {
  const auto* bytes = GfxBytes(gfx);
  // The size comes from the image's own header, so the layout has to fit what the decoder claims
  // to have written.
  EXPECT_TRUE(ValidateGfxLayout(bytes, ReadU32(bytes + RH_TOTAL_SIZE)).Ok());
  FrameView view{};
  EXPECT_TRUE(LookupFrame(gfx, 0, view));
  return view;
}

// The permissions of the mapping that holds `address`, as /proc/self/maps shows them.
std::string PagePermissions(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    uintptr_t begin = 0, end = 0;
    char permissions[5] = {};
    // The end address is exclusive. The fourth permission letter, private or shared, is read but
    // dropped, so a code page gives "r-x". An address outside all mappings gives an empty text.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, permissions) == 3 && at >= begin && at < end)
      return std::string(permissions, 3);
  }
  return "";
}

// The loaded module, shared by the tests (the static pool is never given back).
class CodeModuleTest : public test_support::ArenaTest {
 protected:
  static CodeModule* Module() {
    // Loaded on first use and kept. A failed load is kept as nullptr as well, and the check in
    // SetUp then stops each test.
    static CodeModule* module = [] {
      const Result<CodeModule*> loaded = LoadCodeModule(ModuleFile().data(), uint32_t(ModuleFile().size()));
      return loaded.Ok() ? loaded.value : nullptr;
    }();
    return module;
  }

  void SetUp() override {
    ArenaTest::SetUp();
    // Checked before Module() is first called, so a missing file is reported as such and not as a
    // failed load.
    ASSERT_FALSE(ModuleFile().empty()) << "the build lays engine/pcx.fnc into the game folder";
    ASSERT_NE(Module(), nullptr);
  }

  // On success the caller owns the image and has to free it through MemoryVectors.
  Result<GfxResource*> Decode(const Bytes& pcx) {
    const Result<CodeModuleEntry> entry = GetCodeModuleFunction(PCX_EXPORT_DECODE, Module());
    EXPECT_TRUE(entry.Ok());
    return CallPcxDecoder(entry.value, Module(), uint32_t(pcx.size()), pcx.data());
  }

  // The encoder gets a pointer without a size, so the total size in the image's header is its only
  // bound. Taking const void* lets tests pass raw bytes and null.
  Result<PcxFileBytes> Encode(const void* image) {
    const Result<CodeModuleEntry> entry = GetCodeModuleFunction(PCX_EXPORT_ENCODE, Module());
    EXPECT_TRUE(entry.Ok());
    return CallPcxEncoder(entry.value, Module(), static_cast<const GfxResource*>(image));
  }

  Bytes EncodeToBytes(const Bytes& image) {
    const Result<PcxFileBytes> pcx = Encode(image.data());
    EXPECT_TRUE(pcx.Ok()) << pcx.error;
    if (pcx.Failed()) return {};
    // Copied into a vector so that the module's block can be freed here, and callers have nothing
    // to release.
    Bytes file(pcx.value.data, pcx.value.data + pcx.value.size);
    EXPECT_TRUE(KernelVectors.MemoryVectors.Free(pcx.value.data).Ok());
    return file;
  }
};

// --- the loader -------------------------------------------------------------

Bytes WithDword(Bytes module, uint32_t offset, uint32_t value) {
  // The module was passed by value, so the change stays in this copy and the original can serve
  // the next case.
  WriteU32(&module[offset], value);
  return module;
}

TEST_F(CodeModuleTest, RefusesModulesWhoseLayoutDoesNotFitBeforeTouchingThePool) {
  const Bytes& good = ModuleFile();
  const uint32_t total = ReadU32(&good[RH_TOTAL_SIZE]);
  const uint32_t exports = ReadU32(&good[FNC_EXPORT_TABLE]);
  const uint32_t imports = ReadU32(&good[FNC_IMPORT_BLOCK]);
  const uint32_t code = ReadU32(&good[FNC_CODE_OFFSET]);
  const uint32_t codeSize = ReadU32(&good[FNC_CODE_SIZE]);
  Bytes gfx(0x220, 0);
  WriteResourceHeader(gfx.data(), TAG_GFX, 0x220, 0);
  Bytes shortModule(good.begin(), good.begin() + 0x100);
  // One byte short while the header still states the full size.
  Bytes truncated(good.begin(), good.end() - 1);

  // Most cases spoil one field of a good module, so the error can be traced to that field. Two aim
  // at 32-bit overflow: 0x40000000 exports of 4 bytes make 2^32, which wraps to 0, and a table at
  // 0xfffffffc wraps as soon as its size is added. The import block near the end is rounded down
  // to 8, so that it fails for its end and not for its alignment.
  struct Case {
    const char* what;
    Bytes module;
    uint32_t error;
  } cases[] = {
      {"an image resource", gfx, ERROR_NOT_CODE_MODULE},
      {"shorter than its header", shortModule, ERROR_NOT_CODE_MODULE},
      {"field 0xb4 set", WithDword(good, FNC_MUST_BE_ZERO, 1), ERROR_BAD_CODE_MODULE},
      {"the 32-bit form", WithDword(good, RH_VERSION, 0), ERROR_BAD_CODE_MODULE},
      {"total size past the resource", truncated, ERROR_BAD_CODE_MODULE},
      {"total size inside the header", WithDword(good, RH_TOTAL_SIZE, 0x100), ERROR_BAD_CODE_MODULE},
      {"export offset past its end", WithDword(good, exports + 4 * PCX_EXPORT_DECODE, total + 0x40),
       ERROR_BAD_CODE_MODULE},
      {"export offset into the header", WithDword(good, exports, 0x10), ERROR_BAD_CODE_MODULE},
      {"export table past its end", WithDword(good, FNC_EXPORT_COUNT, 0x40000000), ERROR_BAD_CODE_MODULE},
      {"export table offset wraps", WithDword(good, FNC_EXPORT_TABLE, 0xfffffffc), ERROR_BAD_CODE_MODULE},
      {"import block over the code", WithDword(good, FNC_IMPORT_BLOCK, code), ERROR_BAD_CODE_MODULE},
      {"import block over the exports", WithDword(good, FNC_IMPORT_BLOCK, exports), ERROR_BAD_CODE_MODULE},
      {"import block misaligned", WithDword(good, FNC_IMPORT_BLOCK, imports + 4), ERROR_BAD_CODE_MODULE},
      {"import block past its end", WithDword(good, FNC_IMPORT_BLOCK, (total - 8) & ~7u), ERROR_BAD_CODE_MODULE},
      {"code past its end", WithDword(good, FNC_CODE_SIZE, codeSize + 1), ERROR_BAD_CODE_MODULE},
      {"no code", WithDword(good, FNC_CODE_SIZE, 0), ERROR_BAD_CODE_MODULE},
  };
  for (const Case& c : cases) {
    const uint32_t poolBefore = StaticPoolUsed();
    const Result<CodeModule*> loaded = LoadCodeModule(c.module.data(), uint32_t(c.module.size()));
    EXPECT_TRUE(loaded.Failed()) << c.what;
    EXPECT_EQ(loaded.error, c.error) << c.what;
    // Pool space cannot be returned, so a refused module must fail before any is taken.
    EXPECT_EQ(StaticPoolUsed(), poolBefore) << c.what;
  }
  EXPECT_EQ(LoadCodeModule(nullptr, 0).error, ERROR_NOT_CODE_MODULE);
}

TEST_F(CodeModuleTest, ModuleLargerThanTheStaticPoolFailsWithPoolFull) {
  Bytes module = ModuleFile();
  module.resize(STATIC_POOL_SIZE + 0x1000, 0);
  // The stated size is raised along with the data, so the layout still fits and only the pool can
  // refuse the module.
  WriteU32(&module[RH_TOTAL_SIZE], uint32_t(module.size()));
  const uint32_t poolBefore = StaticPoolUsed();
  EXPECT_EQ(LoadCodeModule(module.data(), uint32_t(module.size())).error, ERROR_TABLE_FULL);
  EXPECT_EQ(StaticPoolUsed(), poolBefore);
}

TEST_F(CodeModuleTest, EachLoadIsAnIndependentCopyOnItsOwnPages) {
  Bytes file = ModuleFile();
  const Result<CodeModule*> first = LoadCodeModule(file.data(), uint32_t(file.size()));
  ASSERT_TRUE(first.Ok());
  // Overwriting the source shows that the loaded module keeps no dependence on it.
  std::fill(file.begin(), file.end(), 0xcc);  // the resource is the caller's once loaded
  const Result<CodeModule*> second = LoadCodeModule(ModuleFile().data(), uint32_t(ModuleFile().size()));
  ASSERT_TRUE(second.Ok());
  EXPECT_NE(first.value, second.value);
  for (CodeModule* module : {first.value, second.value}) {
    // Page permissions cover whole pages, so a module has to start on a page of its own to become
    // executable and read-only.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(module) % host::CodePageSize(), 0u);
    EXPECT_EQ(PagePermissions(module), "r-x");
    const Result<CodeModuleEntry> decoder = GetCodeModuleFunction(PCX_EXPORT_DECODE, module);
    ASSERT_TRUE(decoder.Ok());
    const Bytes pcx = WritePcxPicture({.width = 3, .height = 2, .sample = [](uint32_t x, uint32_t y, uint32_t) {
                                         return uint8_t(x + 10 * y);
                                       }});
    const Result<GfxResource*> image = CallPcxDecoder(decoder.value, module, uint32_t(pcx.size()), pcx.data());
    ASSERT_TRUE(image.Ok()) << image.error;
    // Pixel 4 of a picture 3 wide is x = 1, y = 1, and its sample is 1 + 10 * 1 = 11.
    EXPECT_EQ(Frame0(image.value).Pixels[4], 11);
    IgnoreFailure(KernelVectors.MemoryVectors.Free(image.value));
  }
}

TEST_F(CodeModuleTest, ExportNumbersMustBeBelowTheExportCount) {
  for (uint32_t n = 0; n < PCX_EXPORT_COUNT; ++n) EXPECT_TRUE(GetCodeModuleFunction(n, Module()).Ok()) << n;
  EXPECT_EQ(GetCodeModuleFunction(PCX_EXPORT_COUNT, Module()).error, ERROR_BAD_CODE_MODULE);
  EXPECT_EQ(GetCodeModuleFunction(0, nullptr).error, ERROR_BAD_CODE_MODULE);

  // With the count lowered to 2 only exports 0 and 1 remain. The decoder's table entry is still
  // there, yet its number is refused, so the count decides and not the table's content.
  const Bytes twoExports = WithDword(ModuleFile(), FNC_EXPORT_COUNT, 2);
  const Result<CodeModule*> module = LoadCodeModule(twoExports.data(), uint32_t(twoExports.size()));
  ASSERT_TRUE(module.Ok());
  EXPECT_TRUE(GetCodeModuleFunction(1, module.value).Ok());
  EXPECT_EQ(GetCodeModuleFunction(PCX_EXPORT_DECODE, module.value).error, ERROR_BAD_CODE_MODULE);
}

// --- export 2: PCX bytes to an image ------------------------------------------

TEST_F(CodeModuleTest, DecodesPalettedPicturesOfAnyShape) {
  struct Case {
    // A bytesPerLine of 0 leaves the line length to the picture writer.
    uint32_t width, height, bytesPerLine;
    bool runsCrossLines;
  } cases[] = {
      {64, 64, 0, false},   // a player picture
      {1, 1, 0, false},     // padded to an even line
      {63, 7, 66, false},   // more padding than the format needs
      {300, 3, 0, true},    // runs longer than 63 and across lines
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const PcxPictureRecipe recipe{.width = c.width, .height = c.height, .bytesPerLine = c.bytesPerLine,
                              .runsCrossLines = c.runsCrossLines,
                              .sample = [](uint32_t x, uint32_t y, uint32_t) { return uint8_t(IndexPattern(x, y)); }};
    const Result<GfxResource*> image = Decode(WritePcxPicture(recipe));
    ASSERT_TRUE(image.Ok()) << image.error;
    const FrameView f = Frame0(image.value);
    EXPECT_EQ(f.BytesPerPixel, 1u);
    EXPECT_EQ(f.Frame.Width, int32_t(c.width));
    EXPECT_EQ(f.Frame.Height, int32_t(c.height));
    EXPECT_EQ(f.Frame.StoredWidth, c.width);
    // The decoded frame drops the line padding: in the picture 63 wide with lines of 66 bytes, the
    // second line starts at pixel 63.
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) ASSERT_EQ(f.Pixels[y * c.width + x], IndexPattern(x, y)) << x << "," << y;
    // PCX palettes hold no alpha, so the decoder has to set it to 0xff.
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(PaletteArgb(f.Palette, i), 0xff000000u | recipe.colour(i)) << i;
    IgnoreFailure(KernelVectors.MemoryVectors.Free(image.value));
  }
}

TEST_F(CodeModuleTest, DecodesTrueColourPicturesIntoArgbFrames) {
  const PcxPictureRecipe recipe{.width = 5, .height = 3, .planes = 3, .sample = [](uint32_t x, uint32_t y, uint32_t p) {
                              return uint8_t(0x40 * p + 8 * y + x);
                            }};
  const Result<GfxResource*> image = Decode(WritePcxPicture(recipe));
  ASSERT_TRUE(image.Ok()) << image.error;
  const FrameView f = Frame0(image.value);
  ASSERT_EQ(f.BytesPerPixel, 4u);
  EXPECT_EQ(f.Palette, nullptr);
  // The last pixel is x = 4, y = 2, so each plane adds 8 * 2 + 4 = 0x14 to its base of 0, 0x40 or
  // 0x80. This gives red 0x14, green 0x54 and blue 0x94 and would expose swapped planes.
  EXPECT_EQ(ReadU32(f.Pixels + (2 * 5 + 4) * 4), 0xff000000u | 0x14u << 16 | 0x54u << 8 | 0x94u);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(image.value));
}

Bytes Damaged(Bytes pcx, size_t at, uint8_t value) {
  pcx[at] = value;
  return pcx;
}

TEST_F(CodeModuleTest, RefusesDamagedPicturesAndKeepsNothing) {
  const Bytes good = WritePcxPicture({.width = 20, .height = 4, .sample = [](uint32_t x, uint32_t, uint32_t) {
                                        return uint8_t(x * 13);
                                      }});
  // Keeps the 128-byte header, 12 bytes of pixel data and the 769-byte palette trailer, so the
  // palette is still found and the failure comes from the missing pixels.
  Bytes truncatedData(good.begin(), good.begin() + 140);
  truncatedData.insert(truncatedData.end(), good.end() - 769, good.end());
  // 65535 x 65535 pixels from a few bytes.
  Bytes huge = Damaged(Damaged(Damaged(good, 8, 0xfe), 9, 0xff), 66, 0xff);
  // The right and bottom edges become 0xfffe and the line length 0xffff. The edges are inclusive,
  // so the width is 65535 and fits the line length; the picture fails for its missing data and not
  // for its header.
  huge = Damaged(Damaged(Damaged(huge, 67, 0xff), 10, 0xfe), 11, 0xff);
  Bytes countWithoutValue = WritePcxPicture({.planes = 3, .sample = [](uint32_t, uint32_t, uint32_t) {
                                               return uint8_t(0);
                                             }});
  // Leaves the header and one data byte. 0xc5 has both top bits set and so announces a run of
  // five, but the value to repeat is gone. Three planes are used because such a picture needs no
  // palette trailer.
  countWithoutValue.resize(129);
  countWithoutValue[128] = 0xc5;
  struct Case {
    const char* what;
    Bytes pcx;
  } cases[] = {
      {"shorter than its header", Bytes(good.begin(), good.begin() + 100)},
      {"not a PCX", Damaged(good, 0, 'B')},
      {"not run-length encoded", Damaged(good, 2, 0)},
      {"4 bits per pixel", Damaged(good, 3, 4)},
      {"two planes", Damaged(good, 65, 2)},
      {"right edge left of the left", Damaged(good, 4, 30)},
      {"lines shorter than the width", Damaged(good, 66, 10)},
      {"no palette mark", Damaged(good, good.size() - 769, 0)},
      {"pixel data cut short", truncatedData},
      {"a run count without its value", countWithoutValue},
      {"far larger than its data", huge},
  };
  const uint32_t freeBefore = FreeTotal();
  for (const Case& c : cases) {
    const Result<GfxResource*> image = Decode(c.pcx);
    EXPECT_TRUE(image.Failed()) << c.what;
    EXPECT_EQ(image.error, pcxcodec::ERROR_PCX_INVALID) << c.what;
    // A refused picture must leave no block behind, so the free total returns to its earlier
    // value.
    EXPECT_EQ(FreeTotal(), freeBefore) << c.what;
  }
  EXPECT_EQ(Decode({}).error, pcxcodec::ERROR_PCX_INVALID);
}

TEST_F(CodeModuleTest, PictureTooLargeForTheArenaFailsWithOutOfMemory) {
  ShutdownMemoryManager();
  // The picture needs 2000 x 2000 = 4,000,000 bytes, but this arena has 0x100000 = 1,048,576. The
  // PCX itself is valid, so the error must be about memory.
  ASSERT_TRUE(InitMemoryManagerSized(0x100000));
  const Bytes pcx = WritePcxPicture({.width = 2000, .height = 2000, .sample = [](uint32_t, uint32_t, uint32_t) {
                                       return uint8_t(7);
                                     }});
  const uint32_t freeBefore = FreeTotal();
  EXPECT_EQ(Decode(pcx).error, ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(FreeTotal(), freeBefore);
}

// --- export 3: an image to PCX bytes -----------------------------------------

TEST_F(CodeModuleTest, EncodesAScreenCaptureAsTrueColourPcx) {
  const Bytes capture = MakeImage(640, 480, false, Gradient);
  const Bytes pcx = EncodeToBytes(capture);
  ASSERT_GT(pcx.size(), 128u);
  EXPECT_EQ(pcx[0], 10);
  EXPECT_EQ(pcx[2], 1);
  EXPECT_EQ(pcx[3], 8);
  EXPECT_EQ(pcx[65], 3);
  // PCX stores the last column and row, not the size, so 640 x 480 appears as 639 and 479. The
  // line length at offset 66 is a true count.
  EXPECT_EQ(ReadU16(&pcx[8]), 639);
  EXPECT_EQ(ReadU16(&pcx[10]), 479);
  EXPECT_EQ(ReadU16(&pcx[66]), 640);
  EXPECT_LT(pcx.size(), 640u * 480 * 3);  // the runs pay off on a screen

  // Read back apart from the module: each line holds red, green, blue planes.
  const Bytes planes = test_support::ExpandPcxRuns(pcx, pcx.size(), 640 * 3 * 480);
  ASSERT_EQ(planes.size(), 640u * 3 * 480);
  // The corners and one inner point catch errors at line ends and in the plane offsets. Planes are
  // 640 bytes apart within a line of 1920.
  for (const auto& [x, y] : {std::pair{0u, 0u}, {639u, 0u}, {123u, 77u}, {639u, 479u}}) {
    const uint32_t argb = Gradient(x, y);
    const size_t line = size_t(y) * 640 * 3;
    EXPECT_EQ(planes[line + x], uint8_t(argb >> 16));
    EXPECT_EQ(planes[line + 640 + x], uint8_t(argb >> 8));
    EXPECT_EQ(planes[line + 1280 + x], uint8_t(argb));
  }

  const Result<GfxResource*> again = Decode(pcx);
  ASSERT_TRUE(again.Ok()) << again.error;
  const FrameView f = Frame0(again.value);
  ASSERT_EQ(f.Frame.Width, 640);
  ASSERT_EQ(f.Frame.Height, 480);
  // The comparison includes alpha, which PCX does not store; it matches because Gradient sets 0xff
  // and the decoder fills in the same.
  EXPECT_EQ(std::memcmp(f.Pixels, &capture[0x220], 640 * 480 * 4), 0);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(again.value));
}

TEST_F(CodeModuleTest, EncodesPalettedImagesAsEightBitPcxWithPalette) {
  const Bytes image = MakeImage(65, 9, true, IndexPattern);  // odd width: one byte of padding per line
  const Bytes pcx = EncodeToBytes(image);
  ASSERT_GT(pcx.size(), 128u + 769);
  EXPECT_EQ(pcx[65], 1);
  EXPECT_EQ(ReadU16(&pcx[66]), 66);
  // The trailer is a mark of 12 and 256 colours of 3 bytes, 769 bytes in all.
  ASSERT_EQ(pcx[pcx.size() - 769], 12);
  // Colour 5 is 5 * 0x030507 = 0x0f1923, so its red byte is 0x0f.
  EXPECT_EQ(pcx[pcx.size() - 768 + 3 * 5 + 0], uint8_t(5 * 0x030507u >> 16));

  const Result<GfxResource*> again = Decode(pcx);
  ASSERT_TRUE(again.Ok()) << again.error;
  const FrameView f = Frame0(again.value);
  EXPECT_EQ(std::memcmp(f.Pixels, &image[0xa20], 65 * 9), 0);
  EXPECT_EQ(std::memcmp(f.Palette, &image[0x200], 0x800), 0);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(again.value));
}

TEST_F(CodeModuleTest, RefusesImagesThatDoNotHoldTheirFrame) {
  const Bytes good = MakeImage(4, 4, true, IndexPattern);
  // The 4 x 4 image is 0xa30 bytes long. A frame table 16 bytes before the end has no room for its
  // 32-byte record, and pixels 8 bytes before the end have no room for 16. In the frame record at
  // 0xa00, 0x8 is the palette number, 0xc the pixel offset and 0x18 the stored width.
  struct Case {
    const char* what;
    Bytes image;
  } cases[] = {
      {"not an image", WithDword(good, RH_TAG, TAG_PAL)},
      {"no frame", WithDword(good, GFX_FRAME_COUNT, 0)},
      {"frame table past its end", WithDword(good, GFX_FRAME_TABLE_OFFSET, uint32_t(good.size()) - 16)},
      {"pixels past its end", WithDword(good, 0xa00 + 0xc, uint32_t(good.size()) - 8)},
      {"palette past the palette count", WithDword(good, 0xa00 + 0x8, 1)},
      {"negative palette", WithDword(good, 0xa00 + 0x8, uint32_t(-2))},
      {"zero width", WithDword(good, 0xa00 + 0x18, 0)},
      {"wider than a PCX", WithDword(good, 0xa00 + 0x18, 0x20000)},
      {"total size past its pixels", WithDword(good, RH_TOTAL_SIZE, uint32_t(good.size()) - 1)},
  };
  const uint32_t freeBefore = FreeTotal();
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.image.data()).error, pcxcodec::ERROR_PCX_INVALID) << c.what;
    EXPECT_EQ(FreeTotal(), freeBefore) << c.what;
  }
  EXPECT_EQ(Encode(nullptr).error, pcxcodec::ERROR_PCX_INVALID);
}

// A standard viewer reads the screenshot: ImageMagick's identify, when present.
TEST_F(CodeModuleTest, StandardViewerReadsTheScreenshot) {
  if (access("/usr/bin/identify", X_OK) != 0) GTEST_SKIP() << "identify (Debian imagemagick) is not installed";
  const test_support::TempFolder folder;
  const Bytes pcx = EncodeToBytes(MakeImage(640, 480, false, Gradient));
  const std::string path = folder.Write("screen00.pcx", std::string(pcx.begin(), pcx.end()));
  // The viewer's colours run from 0 to 1, so each is scaled by 255 and rounded. Error output is
  // merged in, so it appears in the failure message.
  const std::string command = "/usr/bin/identify -format '%m %w %h %[fx:int(255*p{123,77}.r+0.5)] "
                              "%[fx:int(255*p{123,77}.g+0.5)] %[fx:int(255*p{123,77}.b+0.5)]' '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  // One byte less than the buffer is read, so the zeroed last byte ends the text when it is
  // printed.
  const size_t read = fread(line, 1, sizeof line - 1, pipe);
  // The status is 0 only if the viewer accepted the file.
  EXPECT_EQ(pclose(pipe), 0) << line;
  const uint32_t argb = Gradient(123, 77);
  const std::string expected = "PCX 640 480 " + std::to_string(uint8_t(argb >> 16)) + " " +
                               std::to_string(uint8_t(argb >> 8)) + " " + std::to_string(uint8_t(argb));
  EXPECT_EQ(std::string(line, read), expected);
}

// --- the same codec linked in, so the sanitizers watch its bounds -------------

uint32_t HostAllocate(uint32_t size, void** address) {
  // The codec expects an error code and an output pointer, so the Result is split here. On failure
  // the pointer is still written, with whatever value the Result holds.
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(size);
  *address = block.value;
  return block.error;
}
uint32_t HostFree(void* address) { return KernelVectors.MemoryVectors.Free(address).error; }
// This and the next stub refuse their service. The encoder still has to succeed below, so for
// these pictures the codec gets by with plain allocation and freeing.
uint32_t NoLargest(void**, uint32_t*) { return ERROR_OUT_OF_MEMORY; }
uint32_t NoShrink(uint32_t, void*) { return ERROR_MEMORY_DAMAGED; }
uint32_t Zero() { return 0; }
void NoName(char16_t* name) { name[0] = 0; }
constexpr CodeModuleImports kLinkedKernel{.Allocate = HostAllocate,
                                          .Free = HostFree,
                                          .AllocateLargest = NoLargest,
                                          .Shrink = NoShrink,
                                          .GetPackedTime = Zero,
                                          .GetPackedDate = Zero,
                                          .GetComputerNameText = NoName};

TEST_F(CodeModuleTest, LinkedCodecStaysInsideItsBuffersOnCutAndOddInput) {
  const Bytes good = WritePcxPicture({.width = 33, .height = 5, .planes = 3, .sample = [](uint32_t x, uint32_t y,
                                                                                          uint32_t p) {
                                        return uint8_t(x * y + p * 0x61);
                                      }});
  const uint32_t freeBefore = FreeTotal();
  // Tries each length from an empty file up to the whole picture. With three planes there is no
  // palette trailer, so each cut removes pixel data or part of the header.
  for (size_t cut = 0; cut <= good.size(); ++cut) {
    // An exact-size copy, so a read past the end is caught.
    const Bytes head(good.begin(), good.begin() + cut);
    void* image = nullptr;
    const uint32_t error = pcxcodec::DecodePcx(kLinkedKernel, uint32_t(head.size()), head.data(), &image);
    // A failed decode hands over no image; the free total at the end shows whether it left a block
    // behind.
    if (error != 0) continue;
    void* pcx = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(pcxcodec::EncodePcx(kLinkedKernel, static_cast<uint8_t*>(image), &pcx, &size), 0u);
    IgnoreFailure(KernelVectors.MemoryVectors.Free(pcx));
    IgnoreFailure(KernelVectors.MemoryVectors.Free(image));
    EXPECT_EQ(cut, good.size()) << "only the whole picture decodes";
  }
  // Covers all cuts at once, the failed ones and the one that decoded and was freed.
  EXPECT_EQ(FreeTotal(), freeBefore);
}

}  // namespace
