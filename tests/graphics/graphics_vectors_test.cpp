/*
 * Checks the graphics state that a mode set builds: channel bits and shifts, the colour look-up,
 * the pixel format constants, the alpha weights, surfaces and image queries. The fixture resets
 * the state around each test, so a test starts with no layout and has to call UseLayout before it
 * relies on display colours. UseLayout sets the channel masks first, then derives the tables from
 * them, then links the drawing routines. The expected numbers are worked out by hand per layout,
 * and the image tests run on small sets built in memory by gfxwriter.
 */
#include <array>
#include <cstring>
#include <string>

#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"

#include "graphics/graphics_vectors.h"
#include "graphics_fixture.h"
#include "platform/bytes.h"

using test_support::GraphicsTest;
using test_support::Layout;

namespace {

class GraphicsVectorsTest : public GraphicsTest {};

TEST_F(GraphicsVectorsTest, StartValuesAndChannelDerivation) {
  EXPECT_EQ(CurrentDisplayDevice, -1);
  EXPECT_EQ(DisplayContrast, 0x10000);
  EXPECT_EQ(DisplayBrightness, 0);
  EXPECT_EQ(DisplaySurface, nullptr);
  EXPECT_TRUE(GraphicsVectors.Lock().Ok());

  struct Case {
    uint32_t masks[3];
    uint32_t bits[3];
    uint32_t shifts[3];
  } cases[] = {
      {{0xf800, 0x7e0, 0x1f}, {5, 6, 5}, {11, 5, 0}},
      {{0x7c00, 0x3e0, 0x1f}, {5, 5, 5}, {10, 5, 0}},
      {{0xff0000, 0xff00, 0xff}, {8, 8, 8}, {16, 8, 0}},
  };
  // Index 0 is red, 1 green and 2 blue. Bits is the width of a mask and shift the position of its
  // lowest set bit: 0x7e0 has six bits starting at bit 5.
  for (const Case& c : cases) {
    SetPixelChannelMasks(c.masks[0], c.masks[1], c.masks[2]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(PixelChannelBits[i], c.bits[i]) << c.masks[0];
      EXPECT_EQ(PixelChannelShifts[i], c.shifts[i]) << c.masks[0];
    }
  }
}

TEST_F(GraphicsVectorsTest, DisplayColourOn565) {
  UseLayout(Layout::Rgb565);
  // Each channel loses its low bits and moves to its field: red 0x80 >> 3 = 16 gives 0x8000, green
  // 0x40 >> 2 = 16 gives 0x200, blue 0xc0 >> 3 = 24 gives 0x18, together 0x8218. The alpha stays
  // in the top byte.
  const uint32_t colour = DisplayColourOf(0xff8040c0);
  EXPECT_EQ(colour & 0xffff, 0x8218u);
  EXPECT_EQ(colour >> 24, 255u);
}

TEST_F(GraphicsVectorsTest, LookupAllocatedOnceAndKeptAcrossModeSets) {
  UseLayout(Layout::Rgb32);
  ColourLookup* first = ColourLut;
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(ColourLutIsIdentity32);
  // The second mode set refills the same table, so a pointer taken before it stays good but the
  // entries behind it change meaning.
  UseLayout(Layout::Rgb565);
  EXPECT_EQ(ColourLut, first);
  EXPECT_FALSE(ColourLutIsIdentity32);
  EXPECT_EQ(ColourLut->Red[255], 0x1fu << 11);
}

// Both settings are 16.16 fixed point. Contrast scales the distance from level 64 and brightness
// is added, then the result is clamped to 0..255. With contrast 2.0, level 127 gives (127 - 64) *
// 2 + 64 = 190 and level 160 gives 256, held at 255. With contrast 0.5, level 255 gives 159.5, cut
// to 159. Brightness 0x100000 adds 16.
TEST_F(GraphicsVectorsTest, BrightnessAndContrastLevels) {
  UseLayout(Layout::Rgb32);  // 8-bit channels show the levels as they are
  struct Case {
    int32_t brightness, contrast;
    std::vector<std::pair<int, uint32_t>> levels;
  } cases[] = {
      {0, 0x20000, {{0, 0}, {32, 0}, {63, 62}, {64, 64}, {127, 190}, {160, 255}, {255, 255}}},
      {0, 0x8000, {{0, 32}, {64, 64}, {128, 96}, {255, 159}}},
      {0x100000, 0x10000, {{0, 16}, {239, 255}, {240, 255}, {255, 255}, {100, 116}}},
      {0, 0x10000, {{0, 0}, {1, 1}, {200, 200}, {255, 255}}},
  };
  for (const Case& c : cases) {
    GraphicsVectors.SetBrightnessContrast(c.brightness, c.contrast);
    EXPECT_EQ(DisplayBrightness, c.brightness);
    EXPECT_EQ(DisplayContrast, c.contrast);
    for (auto [level, expected] : c.levels) {
      EXPECT_EQ(ColourLut->Blue[level], expected) << c.contrast << " level " << level;
      EXPECT_EQ(ColourLut->Green[level], expected << 8);
      EXPECT_EQ(ColourLut->Red[level], expected << 16);
    }
  }
  // A mode set rebuilds the table with the stored values for the new layout.
  GraphicsVectors.SetBrightnessContrast(0, 0x20000);
  // The contrast set under the earlier layout is still in force: level 127 becomes 190 first and
  // is cut to five bits afterwards.
  UseLayout(Layout::Rgb565);
  EXPECT_EQ(ColourLut->Red[127], (190u >> 3) << 11);
}

TEST_F(GraphicsVectorsTest, PixelFormatConstantsPackAndUnpack) {
  struct Case {
    Layout layout;
    uint16_t unpack[3], align[3], precision[3], pack[3];  // blue, green, red
  } cases[] = {
      {Layout::Rgb565, {0x1f, 0x7e0, 0xf800}, {2048, 32, 1}, {0xf80, 0xfc0, 0xf80}, {2, 128, 4096}},
      {Layout::Rgb555, {0x1f, 0x3e0, 0x7c00}, {2048, 64, 2}, {0xf80, 0xf80, 0xf80}, {2, 64, 2048}},
  };
  for (const Case& c : cases) {
    UseLayout(c.layout);
    const PixelFormatVectors& v = PixelFormatConstants;
    // The lanes run blue, green, red. Multiplying a masked field by LeftAlign moves it to the top
    // of 16 bits, as 0x7e0 * 32 = 0xfc00 does for green.
    for (int l = 0; l < 3; ++l) {
      EXPECT_EQ(v.UnpackMask.Lane[l], c.unpack[l]);
      EXPECT_EQ(v.LeftAlign.Lane[l], c.align[l]);
      EXPECT_EQ(v.PrecisionMask.Lane[l], c.precision[l]);
      EXPECT_EQ(v.PackMultiplier.Lane[l], c.pack[l]);
    }
    // The fourth lane has to stay zero in each constant, so that it adds nothing to a packed
    // pixel.
    EXPECT_EQ(v.UnpackMask.Lane[3] | v.LeftAlign.Lane[3] | v.PrecisionMask.Lane[3] | v.PackMultiplier.Lane[3], 0);
    // Packing 12-bit channels through the constants gives each channel's top
    // bits in its field; unpacking left-aligns the field again.
    const uint32_t b = 0xabc, g = 0x5a5, r = 0xfff;
    // On 565 blue gives (0xa80 * 2) >> 8 = 0x15, green (0x580 * 128) >> 8 = 0x2c0 and red (0xf80 *
    // 4096) >> 8 = 0xf800, so the pixel is 0xfad5. The precision masks clear the bits that would
    // otherwise spill into the neighbouring field.
    const uint32_t pixel = ((((b & v.PrecisionMask.Lane[0]) * v.PackMultiplier.Lane[0] +
                              (g & v.PrecisionMask.Lane[1]) * v.PackMultiplier.Lane[1]) >> 8) +
                            (((r & v.PrecisionMask.Lane[2]) * v.PackMultiplier.Lane[2]) >> 8)) & 0xffff;
    uint32_t expected = 0;
    const uint32_t channels[3] = {b, g, r};
    for (int l = 0; l < 3; ++l) {
      // The channel globals are stored red first and the lanes blue first, hence 2 - l.
      const uint32_t bits = PixelChannelBits[2 - l], shift = PixelChannelShifts[2 - l];
      expected |= (channels[l] >> (12 - bits)) << shift;
      const uint32_t unpacked = ((pixel & v.UnpackMask.Lane[l]) * v.LeftAlign.Lane[l]) & 0xffff;
      EXPECT_EQ(unpacked >> (16 - bits), channels[l] >> (12 - bits));
    }
    EXPECT_EQ(pixel, expected);
  }
}

// The two weights run against each other: as alpha goes from 0 to 255 the source weight rises from
// 0 to 16383 and the destination weight falls from 16448 to 64. Lane 3 is zero in both tables.
TEST_F(GraphicsVectorsTest, AlphaWeights) {
  EXPECT_EQ(AlphaWeightTables.Source[0].Lane[0], 0);
  EXPECT_EQ(AlphaWeightTables.Source[255].Lane[2], 16383);
  EXPECT_EQ(AlphaWeightTables.Destination[0].Lane[1], 16448);
  EXPECT_EQ(AlphaWeightTables.Destination[255].Lane[0], 64);
  EXPECT_EQ(AlphaWeightTables.Source[128].Lane[3], 0);
  EXPECT_EQ(AlphaWeightTables.Destination[128].Lane[3], 0);
}

TEST_F(GraphicsVectorsTest, CreateSurfaceClearsItsPixels) {
  Result<PixelSurface*> s = GraphicsVectors.CreateSurface(3, 1, 2);
  ASSERT_TRUE(s.Ok());
  EXPECT_EQ(s.value->RowLength, 3u);
  EXPECT_EQ(s.value->Height, 1u);
  EXPECT_EQ(s.value->BytesPerPixel, 2u);
  // Header and pixels share one block, with the pixels directly behind the header.
  EXPECT_EQ(s.value->Pixels, reinterpret_cast<uint8_t*>(s.value) + sizeof(PixelSurface));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.value->Pixels[i], 0);
  GraphicsVectors.FreeSurface(s.value);

  // Too large for the arena or for 32 bits: the memory manager's error with
  // the largest free block as its parameter, not a stale text left there.
  for (const auto& [width, height, bytes] : {std::array{0x10000u, 0x10000u, 4u}, std::array{0x7fffffffu, 0x7fffffffu, 2u},
                                             std::array{0x2000u, 0x2000u, 4u}}) {
    std::memcpy(ErrorParameterTexts[0], u"vostrak.dat", sizeof u"vostrak.dat");
    // The first two sizes do not fit 32 bits: 0x10000 * 0x10000 * 4 would wrap to 0 and the second
    // to 2, which would pass for tiny surfaces. The third is 256 MB, which fits 32 bits but not
    // the arena.
    const Result<PixelSurface*> huge = GraphicsVectors.CreateSurface(width, height, bytes);
    EXPECT_TRUE(huge.Failed());
    EXPECT_EQ(huge.error, ERROR_OUT_OF_MEMORY);
    const std::u16string parameter(ErrorParameterTexts[0]);
    EXPECT_FALSE(parameter.empty());
    // Digits alone prove that the file name planted above was overwritten.
    EXPECT_EQ(parameter.find_first_not_of(u"0123456789"), std::u16string::npos) << width << " x " << height;
    EXPECT_NE(parameter, u"1") << "the arena has larger free blocks than that";
  }
}

TEST_F(GraphicsVectorsTest, DrawingSlotsDrawNothingBeforeAModeSet) {
  ResetGraphicsVectors();
  uint32_t pixels[4] = {7, 7, 7, 7};
  // The surface is built by hand around a local array, so this test needs no allocation and no
  // layout.
  PixelSurface surface{2, 2, 4, reinterpret_cast<uint8_t*>(pixels)};
  auto set = gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(1, 1, {0xffffffff})}});
  GraphicsVectors.DrawImage(&surface, AsGfx(set), 0, 0, 0, {0, 0, 2, 2});
  GraphicsVectors.FillRectBlend(&surface, 0xffffffff, 0, 0, 2, 2, {0, 0, 2, 2});
  GraphicsVectors.TileImage(&surface, AsGfx(set), 0, 0, 0, 2, 2, {0, 0, 2, 2});
  // Even a routine called directly draws nothing without the colour look-up.
  DrawImage32(&surface, AsGfx(set), 0, 0, 0, {0, 0, 2, 2});
  for (uint32_t p : pixels) EXPECT_EQ(p, 7u);
}

// Supplies one set with both kinds of frame, stored smaller than its logical size in the 32-bit
// case, so that logical and stored coordinates can be told apart.
class ImageQueriesTest : public GraphicsTest {
 protected:
  // One 32-bit frame: logical 6 x 5, stored 2 x 2 at (1, 2); one paletted.
  void SetUp() override {
    GraphicsTest::SetUp();
    gfxwriter::Frame argb = gfxwriter::Frame::Argb(2, 2, {0x01000000, 0x00ffffff, 0xff000000, 0x80123456});
    argb.Width = 6;
    argb.Height = 5;
    argb.StoredX = 1;
    argb.StoredY = 2;
    gfxwriter::Palette palette{};
    palette[1] = 0xff00ff00;
    set_ = gfxwriter::WriteGfx({{palette}, {argb, gfxwriter::Frame::Indexed(2, 1, 0, {0, 1})}});
  }
  // Owns the bytes that AsGfx points into, so it must not be resized while such a pointer is in
  // use.
  std::vector<uint8_t> set_;
};

TEST_F(ImageQueriesTest, GetImageSize) {
  const Result<ImageSize> size = GraphicsVectors.GetImageSize(AsGfx(set_), 0);
  ASSERT_TRUE(size.Ok());
  EXPECT_EQ(size.value.Width, 6);
  EXPECT_EQ(size.value.Height, 5);
  // The set has frames 0 and 1, so index 2 is the first one past the end. This failure carries
  // error number 0.
  const Result<ImageSize> past = GraphicsVectors.GetImageSize(AsGfx(set_), 2);
  EXPECT_TRUE(past.Failed());
  EXPECT_EQ(past.error, 0u);
  auto pal = gfxwriter::WritePal({0xff000000});
  EXPECT_TRUE(GraphicsVectors.GetImageSize(reinterpret_cast<GfxResource*>(pal.data()), 0).Failed());
  EXPECT_TRUE(GraphicsVectors.GetImageSize(nullptr, 0).Failed());
}

// A hit needs a stored pixel with non-zero alpha. The point (12, 23) less the position (10, 20)
// and the stored offset (1, 2) is stored pixel (1, 1), whose alpha is 0x80, so it hits.
TEST_F(ImageQueriesTest, HitTest) {
  GfxResource* gfx = AsGfx(set_);
  // Image drawn at (10, 20): stored pixels at (11..12, 22..23).
  struct Case {
    uint32_t frame;
    int32_t px, py;
    bool hit;
  } cases[] = {
      {0, 11, 22, true},    // alpha 1
      {0, 12, 22, false},   // alpha 0
      {0, 11, 23, true},    // alpha 255
      {0, 12, 23, true},    // alpha 128
      {0, 13, 22, false},   // stored x + stored width
      {0, 11, 24, false},   // below the stored rows
      {0, 10, 20, false},   // inside the logical frame, outside the stored rectangle
      {0, 9, 22, false},    // left of the image
      {1, 10, 20, false},   // paletted: entry 0 has alpha 0
      {1, 11, 20, true},    // entry 1 opaque
      {2, 10, 20, false},   // no such frame
  };
  for (const Case& c : cases)
    EXPECT_EQ(GraphicsVectors.HitTestImage(gfx, c.frame, 10, 20, c.px, c.py), c.hit) << c.px << "," << c.py;
}

}  // namespace
