/*
 * Checks how Direct3D textures get from a graphics resource to a drawn triangle: the class of a
 * frame, the surface format and side chosen for it, the conversion into system memory, and
 * residence in video memory. Most tests build an in-memory resource, let the driver make a record
 * from it and read the packed texels back. The later ones load whole sets and draw single
 * triangles to watch handles, registered slots and eviction. The driver's chosen formats, detail
 * shift, slot table and state cache are globals, so a test sets them before the call that reads
 * them. A mode must be set on the Direct3D device before textures are made.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "direct3d_fixture.h"
#include "host/ddraw.h"

namespace {

using test_support::Direct3DTest;

// The masks are passed alpha first but stored red, green, blue, alpha. A zero alpha mask also
// leaves out the alpha flag, so Format(16, 0, ...) describes a format without opacity.
host::DDPIXELFORMAT Format(uint32_t bits, uint32_t a, uint32_t r, uint32_t g, uint32_t b, uint32_t extra = 0) {
  return {sizeof(host::DDPIXELFORMAT), host::DDPF_RGB | (a ? host::DDPF_ALPHAPIXELS : 0u) | extra, 0, bits, r, g, b,
          a};
}
const host::DDPIXELFORMAT RGB565 = Format(16, 0, 0xf800, 0x07e0, 0x001f);
const host::DDPIXELFORMAT RGB555 = Format(16, 0, 0x7c00, 0x03e0, 0x001f);
const host::DDPIXELFORMAT ARGB1555 = Format(16, 0x8000, 0x7c00, 0x03e0, 0x001f);
const host::DDPIXELFORMAT ARGB4444 = Format(16, 0xf000, 0x0f00, 0x00f0, 0x000f);
// Same depth and alpha width as ARGB4444 with red and blue exchanged, so only the order of the
// offers can decide between the two.
const host::DDPIXELFORMAT ABGR4444 = Format(16, 0xf000, 0x000f, 0x00f0, 0x0f00);
const host::DDPIXELFORMAT ARGB8888 = Format(32, 0xff000000, 0xff0000, 0xff00, 0xff);
const host::DDPIXELFORMAT XRGB8888 = Format(32, 0, 0xff0000, 0xff00, 0xff);

class Direct3DTextureTest : public Direct3DTest {
 protected:
  // Setting the mode fills ColourTextureFormat and AlphaTextureFormat from what the device offers.
  // A test that wants another format overwrites them afterwards.
  void SetUp() override {
    Direct3DTest::SetUp();
    ASSERT_TRUE(SetMode(640, 480, 16, DIRECT3D_DEVICE));
    ASSERT_EQ(CurrentDeviceClass(), DEVICE_KIND_DIRECT3D);
  }
  // The surfaces are released while the driver is still up; the base class shuts it down. The
  // records themselves live on in records_ until the fixture is destroyed.
  void TearDown() override {
    for (DriverTexture* r : made_) ReleaseDirect3DTexture(r);
    Direct3DTest::TearDown();
  }

  // The resource pointer aims into the bytes of the stored block. Adding later blocks may move the
  // inner vectors but not their heap buffers, so earlier pointers stay valid.
  GfxResource* Gfx(const gfxwriter::ImageSet& set) {
    blocks_.push_back(gfxwriter::WriteGfx(set));
    return reinterpret_cast<GfxResource*>(blocks_.back().data());
  }
  GfxResource* OneFrame(const gfxwriter::Frame& frame, std::vector<gfxwriter::Palette> palettes = {}) {
    gfxwriter::ImageSet set;
    set.Palettes = std::move(palettes);
    set.Frames.push_back(frame);
    return Gfx(set);
  }

  // A record of frame 0 with its system-memory copy made by the driver.
  DriverTexture* Made(GfxResource* gfx, TextureClass textureClass, uint32_t detailShift, uint32_t frame = 0) {
    // Records are allocated one by one so that their addresses hold while the vector grows; made_
    // and the driver keep plain pointers to them.
    records_.push_back(std::make_unique<DriverTexture>());
    DriverTexture* r = records_.back().get();
    std::memset(r, 0, sizeof *r);
    r->GlideUnit = -1;
    r->Gfx = gfx;
    r->FrameIndex = frame;
    r->Class = textureClass;
    // The wanted reduction reaches the driver through the global scene state, not the record. The
    // record's own DetailShift holds what was really applied, which can be smaller: a 24 x 10
    // frame asked for 1 gets 0.
    SceneState.TextureDetailShift = detailShift;
    CreateDirect3DTexture(r);
    made_.push_back(r);
    return r;
  }

  // The function returns a value, so it can't use an ASSERT macro; a failed lookup is recorded and
  // the test runs on.
  static host::SurfaceView View(const DriverTexture* r) {
    host::SurfaceView view;
    EXPECT_TRUE(host::ViewSurface(r->System, view));
    return view;
  }
  // Returns the raw packed pixel, not a colour: a 16-bit texel fills the low two bytes and the
  // rest stays 0. Rows are stepped by the pitch, which may exceed the width in bytes.
  static uint32_t Texel(const DriverTexture* r, uint32_t x, uint32_t y) {
    const host::SurfaceView view = View(r);
    // Outside the surface the result is a value that no test expects, so a surface that is too
    // small shows up as a mismatch instead of a stray read.
    if (x >= view.Width || y >= view.Height) return 0xdeadbeef;
    uint32_t v = 0;
    std::memcpy(&v, view.Pixels + size_t(y) * view.Pitch + size_t(x) * view.BytesPerPixel, view.BytesPerPixel);
    return v;
  }

  std::vector<std::vector<uint8_t>> blocks_;
  std::vector<std::unique_ptr<DriverTexture>> records_;
  // Not owning: these point into records_ and only tell TearDown what to release.
  std::vector<DriverTexture*> made_;
};

// Entry i is the opaque grey (i, i, i), for example entry 3 is 0xff030303. Tests overwrite single
// entries to bring in a colour or a partial opacity.
gfxwriter::Palette OpaqueRamp() {
  gfxwriter::Palette p{};
  for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i) p[i] = 0xff000000u | i * 0x010101u;
  return p;
}

// Indexed frames are judged by their whole palette, ARGB frames by their stored pixels. A frame
// with nothing stored has no translucent pixel and so counts as opaque.
TEST_F(Direct3DTextureTest, ClassifiesFramesByPaletteAndStoredPixels) {
  gfxwriter::Palette nearlyOpaque = OpaqueRamp();
  nearlyOpaque[200] = 0xfe000000u | 0x123456;  // an entry no pixel uses still counts
  gfxwriter::Frame empty = gfxwriter::Frame::Argb(8, 8, {});
  empty.StoredWidth = empty.StoredHeight = 0;
  std::vector<uint32_t> argb(16, 0xffffffffu);
  const std::vector<uint8_t> indices(16, 3);
  gfxwriter::ImageSet set;
  set.Palettes = {OpaqueRamp(), nearlyOpaque};
  set.Frames = {gfxwriter::Frame::Indexed(4, 4, 0, indices), gfxwriter::Frame::Indexed(4, 4, 1, indices),
                gfxwriter::Frame::Argb(4, 4, argb), empty};
  // One step below opaque, and in the last pixel: the scan has to reach the end and compare with
  // exactly 0xff. Frame 2 took its pixels before this change and stays opaque.
  argb[15] = 0xfeffffffu;
  set.Frames.push_back(gfxwriter::Frame::Argb(4, 4, argb));
  GfxResource* gfx = Gfx(set);
  EXPECT_EQ(ClassifyTextureFrame(gfx, 0), PALETTED_OPAQUE);
  EXPECT_EQ(ClassifyTextureFrame(gfx, 1), PALETTED_ALPHA);
  EXPECT_EQ(ClassifyTextureFrame(gfx, 2), ARGB_OPAQUE);
  EXPECT_EQ(ClassifyTextureFrame(gfx, 3), ARGB_OPAQUE);
  EXPECT_EQ(ClassifyTextureFrame(gfx, 4), ARGB_ALPHA);
  EXPECT_EQ(ClassifyTextureFrame(gfx, 5), ARGB_OPAQUE);  // no such frame: nothing read
}

// Channels are cut to the width of their mask, not rounded. For a in 5-6-5, red 0xff >> 3 = 31,
// green 0x80 >> 2 = 32 and blue 0x40 >> 3 = 8, and 31 << 11 | 32 << 5 | 8 = 0xfc08. For b in
// 4-4-4-4 the top halves of 7f, 12, 34 and 56 give 0x7135.
TEST_F(Direct3DTextureTest, ColourConverterPacksEveryChannelIntoEachFormat) {
  // Two pixels: (x, 0) of a 2 x 1 frame, on a 2 x 2 surface.
  const uint32_t a = 0xffff8040u, b = 0x7f123456u;
  struct Case {
    const char* name;
    host::DDPIXELFORMAT format;
    uint32_t texelA, texelB;
  };
  const Case cases[] = {
      {"5-6-5", RGB565, 0xfc08, 0x11aa},
      {"5-5-5", RGB555, 0x7e08, 0x08ca},  // no alpha mask: the top bit stays 0
      {"1-5-5-5", ARGB1555, 0xfe08, 0x08ca},
      {"4-4-4-4", ARGB4444, 0xff84, 0x7135},
      {"8-8-8-8", ARGB8888, 0xffff8040u, 0x7f123456u},
  };
  GfxResource* gfx = OneFrame(gfxwriter::Frame::Argb(2, 1, {a, b}));
  for (const Case& c : cases) {
    // Has to come before the record is made, since creation reads the global. The opaque class
    // selects this format even though pixel b is translucent, which lets one frame test the alpha
    // bits too.
    ColourTextureFormat = c.format;
    DriverTexture* r = Made(gfx, ARGB_OPAQUE, 0);
    ASSERT_NE(r->System, nullptr) << c.name;
    EXPECT_EQ(View(r).Width, 2u) << c.name;
    EXPECT_EQ(View(r).BytesPerPixel, c.format.dwRGBBitCount / 8) << c.name;
    EXPECT_EQ(Texel(r, 0, 0), c.texelA) << c.name;
    EXPECT_EQ(Texel(r, 1, 0), c.texelB) << c.name;
  }
}

// Both frames begin with index 9, which is the same colour in both palettes. The first texels
// differ, 0xfc08 against 0xff84, only because the class sends one to the colour format and the
// other to the alpha format.
TEST_F(Direct3DTextureTest, ClassPicksTheFormatAndPaletteGivesTheColour) {
  gfxwriter::Palette translucent = OpaqueRamp();
  // This one entry makes the second palette translucent, and with it the class of frame 1.
  translucent[7] = 0x7f123456u;
  translucent[9] = 0xffff8040u;
  gfxwriter::Palette opaque = OpaqueRamp();
  opaque[9] = 0xffff8040u;
  gfxwriter::ImageSet set;
  set.Palettes = {opaque, translucent};
  set.Frames = {gfxwriter::Frame::Indexed(2, 1, 0, {9, 9}), gfxwriter::Frame::Indexed(2, 1, 1, {9, 7})};
  GfxResource* gfx = Gfx(set);
  ASSERT_EQ(ColourTextureFormat.dwRBitMask, RGB565.dwRBitMask);  // what the stand-in device offers
  ASSERT_EQ(AlphaTextureFormat.dwRGBAlphaBitMask, ARGB4444.dwRGBAlphaBitMask);

  DriverTexture* opaqueRecord = Made(gfx, ClassifyTextureFrame(gfx, 0), 0);
  EXPECT_EQ(View(opaqueRecord).Format.dwRGBAlphaBitMask, 0u);
  EXPECT_EQ(Texel(opaqueRecord, 0, 0), 0xfc08u);
  EXPECT_EQ(Texel(opaqueRecord, 1, 0), 0xfc08u);

  DriverTexture* alphaRecord = Made(gfx, ClassifyTextureFrame(gfx, 1), 0, 1);
  EXPECT_EQ(alphaRecord->Class, PALETTED_ALPHA);
  EXPECT_EQ(View(alphaRecord).Format.dwRGBAlphaBitMask, 0xf000u);
  EXPECT_EQ(Texel(alphaRecord, 0, 0), 0xff84u);
  EXPECT_EQ(Texel(alphaRecord, 1, 0), 0x7135u);
}

// A texel is the mean of a block of 1 << shift pixels a side, with the fraction dropped. At shift
// 1, texel (1, 0) covers x 2 to 3 and y 0 to 1: red (14+21+14+21)/4 = 17.5 gives 0x11, green 10/4
// gives 2, blue 36/4 gives 9.
TEST_F(Direct3DTextureTest, DetailShiftsWriteTruncatedBoxMeans) {
  // Channels chosen so that the 2 x 2 and 4 x 4 means have fractions.
  std::vector<uint32_t> argb(64 * 64);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      argb[y * 64 + x] = 0xff000000u | ((x * 7) & 0xff) << 16 | ((y * 5) & 0xff) << 8 | (((x + y) * 3) & 0xff);
  GfxResource* gfx = OneFrame(gfxwriter::Frame::Argb(64, 64, argb));
  ColourTextureFormat = ARGB8888;  // every bit of the mean visible
  struct Case {
    uint32_t shift, side;
    uint32_t texel00, texel10;
  };
  const Case cases[] = {
      {0, 64, 0xff000000u, 0xff070003u},
      {1, 32, 0xff030203u, 0xff110209u},  // (0+7+0+7)/4, (0+0+5+5)/4, (0+3+3+6)/4
      {2, 16, 0xff0a0709u, 0xff260715u},  // 168/16, 120/16, 144/16; 616/16, 120/16, 336/16
  };
  for (const Case& c : cases) {
    DriverTexture* r = Made(gfx, ARGB_OPAQUE, c.shift);
    // No step back happens here: even at shift 2 the side is 64 >> 2 = 16, the smallest the size
    // rule accepts after a reduction.
    EXPECT_EQ(r->DetailShift, c.shift);
    EXPECT_EQ(View(r).Width, c.side);
    EXPECT_EQ(View(r).Height, c.side);
    EXPECT_EQ(Texel(r, 0, 0), c.texel00) << c.shift;
    EXPECT_EQ(Texel(r, 1, 0), c.texel10) << c.shift;
  }
  // The same reduction packed into 5-6-5: (3, 2, 3) keeps only green's top bits.
  ColourTextureFormat = RGB565;
  // The mean at (1, 0) is (17, 2, 9), and packing cuts it a second time: 17 >> 3 = 2, 2 >> 2 = 0,
  // 9 >> 3 = 1.
  EXPECT_EQ(Texel(Made(gfx, ARGB_OPAQUE, 1), 1, 0), uint32_t(2u << 11 | 0u << 5 | 1u));
}

TEST_F(Direct3DTextureTest, AlphaConvertersPlaceOpacityUnderTheAlphaMaskOnWhite) {
  // Opacity bytes (3x + 16y) & 0xff, the first one 0x80. The quarter converter
  // samples (0, 0), (2, 0), (0, 2), (2, 2) of each block: a mean of all sixteen differs.
  std::vector<uint8_t> bytes(64 * 64);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) bytes[y * 64 + x] = uint8_t((x * 3 + y * 16) & 0xff);
  bytes[0] = 0x80;  // the full converter's first texel
  // The palette is opaque throughout, so a converter that looked the bytes up in it would give
  // alpha 0xff everywhere. The expected values can only come from the bytes themselves.
  GfxResource* gfx = OneFrame(gfxwriter::Frame::Indexed(64, 64, 0, bytes), {OpaqueRamp()});
  struct Case {
    host::DDPIXELFORMAT format;
    uint32_t shift;
    uint32_t texel00, texel10;
  };
  // A reduced alpha is the sum of four samples divided by 4 and truncated, then cut to the mask:
  // 166 / 4 = 41 = 0x29, of which 4-4-4-4 keeps the 2. The quarter converter gives 204 / 4 = 51 =
  // 0x33.
  const Case cases[] = {
      {ARGB4444, 0, 0x8fff, 0x0fff},      // 0x80 is alpha 8 on white; 3 has no top bits
      {ARGB8888, 0, 0x80ffffffu, 0x03ffffffu},
      {ARGB1555, 0, 0xffff, 0x7fff},
      {ARGB8888, 1, 0x29ffffffu, 0x0fffffffu},  // 10-bit sums 0x80+3+16+19 = 166, 6+9+22+25 = 62
      {ARGB4444, 1, 0x2fff, 0x0fff},
      {ARGB8888, 2, 0x33ffffffu, 0x1fffffffu},  // 0x80+6+32+38 = 204, 124
      {ARGB4444, 2, 0x3fff, 0x1fff},
  };
  for (const Case& c : cases) {
    AlphaTextureFormat = c.format;
    DriverTexture* r = Made(gfx, PALETTED_ALPHA, c.shift);
    ASSERT_NE(r->System, nullptr);
    // Making the record has already converted the frame through its palette; this call writes over
    // the same surface, now reading the stored bytes as opacity. The table is indexed by the shift
    // in the record, because that is the one the surface was sized with.
    AlphaTextureConverterTable[r->DetailShift](r);
    EXPECT_EQ(Texel(r, 0, 0), c.texel00) << c.format.dwRGBBitCount << " shift " << c.shift;
    EXPECT_EQ(Texel(r, 1, 0), c.texel10) << c.format.dwRGBBitCount << " shift " << c.shift;
  }
}

// The side is the larger logical dimension shifted right, and the shift is lowered until the side
// is at least 16 or the shift is 0. For 40 x 40 at shift 2, 40 >> 2 = 10 is too small, so shift 1
// and side 20 result. A width or height of zero or less gives side 0, whatever the other one is.
TEST_F(Direct3DTextureTest, SizeRuleStepsBackWhileTheSideIsBelowSixteen) {
  struct Case {
    int32_t width, height;
    uint32_t detailShift, side, shift;
  };
  const Case cases[] = {
      {128, 128, 2, 32, 2}, {8, 8, 2, 8, 0},   {16, 8, 0, 16, 0},  {64, 64, 1, 32, 1},
      {64, 32, 2, 16, 2},   {24, 10, 1, 24, 0}, {40, 40, 2, 20, 1}, {100, 60, 2, 25, 2},
      {18, 18, 2, 18, 0},   // not 16: the bits the shift dropped come back
      {3, 3, 2, 3, 0},      // not 0: a tiny frame keeps its texture
      {1, 1, 0, 1, 0},      {256, 256, 7, 64, 2},  // shifts past quarter act as quarter
      {0, 0, 0, 0, 0},      {0, 32, 1, 0, 0},    {32, -4, 0, 0, 0},
  };
  for (const Case& c : cases) {
    gfxwriter::Frame f = gfxwriter::Frame::Argb(1, 1, {0xffffffffu});
    // Only the logical size changes; the stored part stays 1 x 1. The size rule must not look at
    // the stored dimensions.
    f.Width = c.width;
    f.Height = c.height;
    const TextureSize size = ComputeTextureSize(OneFrame(f), 0, c.detailShift);
    EXPECT_EQ(size.Side, c.side) << c.width << "x" << c.height << " >> " << c.detailShift;
    EXPECT_EQ(size.Shift, c.shift) << c.width << "x" << c.height << " >> " << c.detailShift;
  }
  // Frame 1 of a set that holds only frame 0: an index past the end also gives side 0.
  EXPECT_EQ(ComputeTextureSize(OneFrame(gfxwriter::Frame::Argb(4, 4, std::vector<uint32_t>(16))), 1, 0).Side, 0u);
}

TEST_F(Direct3DTextureTest, FramesWithoutSizeOrPixelsGetNoSurfaceAndWriteNothing) {
  gfxwriter::Frame zero = gfxwriter::Frame::Argb(0, 0, {});
  EXPECT_EQ(Made(OneFrame(zero), ARGB_OPAQUE, 0)->System, nullptr);
  // A logical 16 x 16 frame with nothing stored: a surface, left as made.
  gfxwriter::Frame unstored = gfxwriter::Frame::Argb(16, 16, {});
  // The surface is sized by the logical frame, the copying by the stored part, so the surface
  // exists but no texel is written.
  unstored.StoredWidth = unstored.StoredHeight = 0;
  DriverTexture* r = Made(OneFrame(unstored), ARGB_OPAQUE, 0);
  ASSERT_NE(r->System, nullptr);
  EXPECT_EQ(Texel(r, 0, 0), 0u);
  EXPECT_EQ(TextureConversionDepth, 0u);
  // A non-power-of-two logical frame stored in its top-left part.
  gfxwriter::Frame wide = gfxwriter::Frame::Argb(2, 2, std::vector<uint32_t>(4, 0xffffffffu));
  // The asked shift of 1 would make the side 24 >> 1 = 12, below 16, so the texture stays at full
  // size. Texel (1, 1) is the last stored pixel and must be copied unreduced.
  wide.Width = 24;
  wide.Height = 10;
  r = Made(OneFrame(wide), ARGB_OPAQUE, 1);
  EXPECT_EQ(View(r).Width, 24u);
  EXPECT_EQ(r->DetailShift, 0u);
  EXPECT_EQ(Texel(r, 1, 1), 0xffffu);
  // A set with a frame of no size is refused before any record is made.
  gfxwriter::ImageSet set;
  // The first frame is good, so the failure can only come from the second: one frame without a
  // size refuses the whole set.
  set.Frames = {gfxwriter::Frame::Argb(16, 16, std::vector<uint32_t>(256)), zero};
  EXPECT_TRUE(LoadTextureSet3D(Gfx(set)).Failed());
}

// The two choices are independent. For colour, 16 bits beat 32, and at equal depth more colour
// bits win: 5-6-5 over 5-5-5, 1-5-5-5 over 4-4-4-4. For alpha, more than one bit comes before
// depth, so 8-8-8-8 beats 1-5-5-5 but loses to 4-4-4-4. One-bit alpha is still taken when nothing
// better is offered.
TEST(PickTextureFormat, ChoosesSmallestColourAndWidestSmallAlpha) {
  host::DDPIXELFORMAT paletted = Format(8, 0, 0, 0, 0, host::DDPF_PALETTEINDEXED8);
  host::DDPIXELFORMAT rgb24 = Format(24, 0, 0xff0000, 0xff00, 0xff);
  host::DDPIXELFORMAT yuv = RGB565;
  // The masks and bit count stay those of 5-6-5, so only a check of the flags can turn this format
  // away.
  yuv.dwFlags = host::DDPF_YUV;
  host::DDPIXELFORMAT none{};
  struct Case {
    const char* name;
    std::vector<host::DDPIXELFORMAT> offered;
    const host::DDPIXELFORMAT* colour;  // null: none chosen
    const host::DDPIXELFORMAT* alpha;
  };
  const Case cases[] = {
      {"the stand-in's list", {RGB555, RGB565, ARGB1555, ARGB4444, ARGB8888}, &RGB565, &ARGB4444},
      {"reversed", {ARGB8888, ARGB4444, ARGB1555, RGB565, RGB555}, &RGB565, &ARGB4444},
      {"32-bit only", {XRGB8888, ARGB8888}, &XRGB8888, &ARGB8888},
      {"no alpha", {RGB555, RGB565}, &RGB565, nullptr},
      {"one-bit alpha gives way", {ARGB1555, ARGB8888}, &ARGB1555, &ARGB8888},
      {"wide alpha keeps over one bit", {ARGB4444, ARGB1555}, &ARGB1555, &ARGB4444},
      {"fewer bits win", {ARGB8888, ARGB4444}, &ARGB4444, &ARGB4444},
      {"ties keep the earlier", {ARGB4444, ABGR4444}, &ARGB4444, &ARGB4444},
      {"passed over", {paletted, rgb24, yuv}, nullptr, nullptr},
      {"passed over, then one", {paletted, ARGB1555, rgb24}, &ARGB1555, &ARGB1555},
  };
  for (const Case& c : cases) {
    // The callback compares each offer with the picks so far, which are globals, so the previous
    // case must be wiped out first.
    ClearPickedTextureFormats();
    for (host::DDPIXELFORMAT f : c.offered) {
      host::DDSURFACEDESC desc{};
      desc.dwSize = sizeof desc;
      desc.dwFlags = host::DDSD_PIXELFORMAT;
      desc.ddpfPixelFormat = f;
      // A format that is passed over must still return this value, since Direct3D ends an
      // enumeration at any other and later formats would never be seen.
      EXPECT_EQ(PickTextureFormat(&desc, nullptr), host::DDENUMRET_OK);
    }
    // A null description must neither stop the enumeration nor disturb the picks checked below.
    EXPECT_EQ(PickTextureFormat(nullptr, nullptr), host::DDENUMRET_OK);
    EXPECT_EQ(ColourFormatPicked, c.colour != nullptr) << c.name;
    EXPECT_EQ(AlphaFormatPicked, c.alpha != nullptr) << c.name;
    EXPECT_EQ(std::memcmp(&PickedColourFormat, c.colour ? c.colour : &none, sizeof none), 0) << c.name;
    EXPECT_EQ(std::memcmp(&PickedAlphaFormat, c.alpha ? c.alpha : &none, sizeof none), 0) << c.name;
  }
  ClearPickedTextureFormats();
}

// Uses the plain fixture because the offered formats have to be changed before the first mode set;
// the texture fixture sets a mode in its SetUp.
TEST_F(Direct3DTest, ModeSetNeedsAColourAndAnAlphaTextureFormat) {
  const host::DDPIXELFORMAT paletted = Format(8, 0, 0, 0, 0, host::DDPF_PALETTEINDEXED8);
  struct Case {
    const char* name;
    std::vector<host::DDPIXELFORMAT> offered;
  };
  const Case refused[] = {{"no alpha", {RGB565, RGB555}}, {"nothing usable", {paletted}}};
  for (const Case& c : refused) {
    // The override stays in force on the host until it is replaced; the fixture's TearDown puts
    // the default list back.
    host::SetDirect3DTextureFormats(c.offered.data(), uint32_t(c.offered.size()));
    const Status mode = GraphicsVectors.SetVideoMode(640, 480, 16, DIRECT3D_DEVICE);
    EXPECT_TRUE(mode.Failed()) << c.name;
    EXPECT_EQ(mode.error, 0x21u) << c.name;
  }

  // Only 32-bit formats: 32-bit textures, and one without alpha still draws opaque.
  const host::DDPIXELFORMAT wide[] = {XRGB8888, ARGB8888};
  host::SetDirect3DTextureFormats(wide, 2);
  // Follows two refused attempts in the same driver session, so it also shows that a refusal
  // doesn't block a later mode set.
  ASSERT_TRUE(SetMode(640, 480, 16, DIRECT3D_DEVICE));
  EXPECT_EQ(std::memcmp(&ColourTextureFormat, &XRGB8888, sizeof XRGB8888), 0);
  EXPECT_EQ(std::memcmp(&AlphaTextureFormat, &ARGB8888, sizeof ARGB8888), 0);
  gfxwriter::ImageSet white;
  white.Frames.push_back(gfxwriter::Frame::Argb(16, 16, std::vector<uint32_t>(256, 0xffffffffu)));
  std::vector<uint8_t> block = gfxwriter::WriteGfx(white);
  const Result<TextureSet*> set = SceneVectors.PrepareTextureSet(reinterpret_cast<GfxResource*>(block.data()));
  ASSERT_TRUE(set.Ok());
  // Every texel is opaque, so the frame goes to the colour format, here the 32-bit one that has no
  // alpha bits. The draw below depends on this.
  ASSERT_EQ(set.value->Entries()[0].Driver->Class, ARGB_OPAQUE);
  const Result<PrimitiveList*> list = CreatePrimitiveList(64);
  ASSERT_TRUE(list.Ok());
  const std::vector<uint8_t> rgb = Frame(list.value, [&](PrimitiveList* l) {
    const int32_t xy[6] = {scenes::Px(100), scenes::Px(100), scenes::Px(300), scenes::Px(100), scenes::Px(100),
                           scenes::Px(300)};
    const uint32_t z[3] = {0x10000, 0x10000, 0x10000}, colour[3] = {0xffffffff, 0xffffffff, 0xffffffff};
    // The alpha slot is used on a texture without alpha bits: the missing opacity must count as
    // full, or the white triangle would fade into the background.
    scenes::Emit(l, xy, z, colour, TRI_SLOT_ALPHA, &set.value->Entries()[0]);  // blends by the texel's alpha
  });
  ASSERT_EQ(rgb.size(), size_t(640) * 480 * 3);
  // Pixel (150, 150) lies well inside the triangle, whose slanted edge runs along x + y = 400.
  const size_t at = (size_t(150) * 640 + 150) * 3;
  EXPECT_EQ(rgb[at], 255);
  EXPECT_EQ(rgb[at + 1], 255);
  EXPECT_EQ(rgb[at + 2], 255);
  SceneVectors.UnprepareTextureSet(set.value);
}

TEST_F(Direct3DTextureTest, TheTexture4097IsNotCreatedAndItsFrameDrawsUntextured) {
  static DriverTexture placeholder{};  // holds every slot but the last
  // Leaves just the last slot free, so the set's first frame takes it and the second finds none.
  for (uint32_t i = 0; i + 1 < REGISTERED_TEXTURE_SLOTS; ++i) RegisteredTextures[i] = &placeholder;
  gfxwriter::ImageSet set;
  set.Frames.assign(2, gfxwriter::Frame::Argb(16, 16, std::vector<uint32_t>(256, 0xff808080u)));
  const uint32_t memoryBefore = host::TextureVideoMemoryUsed();
  const Result<TextureSet*> loaded = LoadTextureSet3D(Gfx(set));
  // Running out of slots is not an error for the set: it loads, and the frame without a slot has a
  // null driver record.
  ASSERT_TRUE(loaded.Ok());
  TextureSet* textures = loaded.value;
  DriverTexture* last = textures->Entries()[0].Driver;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(RegisteredTextures[REGISTERED_TEXTURE_SLOTS - 1], last);
  EXPECT_NE(last->Handle, 0u);
  EXPECT_EQ(textures->Entries()[1].Driver, nullptr);
  // Only the registered frame holds video memory; the refused one made none it kept.
  EXPECT_EQ(host::TextureVideoMemoryUsed() - memoryBefore, 16u * 16 * 2);

  TriangleRecord r{};
  // Direct3D vertices carry a reciprocal of the depth, so the records need one that isn't zero.
  for (TriangleVertex& v : r.Vertex) v.CameraZ = 0x1000;
  r.Flags = TRI_TEXTURED;
  r.Texture = &textures->Entries()[0];
  Direct3DTexturedOpaque(&r);
  EXPECT_EQ(Direct3DStateCache.TextureHandle, last->Handle);
  // Drawn right after a textured triangle on purpose: if the null record were merely skipped, the
  // first texture would stay bound and appear on this one.
  r.Texture = &textures->Entries()[1];
  Direct3DTexturedOpaque(&r);
  EXPECT_EQ(Direct3DStateCache.TextureHandle, 0u);

  // Freeing hands back the resource the set was loaded from, here the block written last.
  EXPECT_EQ(FreeTextureSet3D(textures), reinterpret_cast<GfxResource*>(blocks_.back().data()));
  EXPECT_EQ(RegisteredTextures[REGISTERED_TEXTURE_SLOTS - 1], nullptr);
  EXPECT_EQ(host::TextureVideoMemoryUsed(), memoryBefore);
  // The slot table is global, so the placeholders come out before the fixture shuts the driver
  // down.
  for (uint32_t i = 0; i + 1 < REGISTERED_TEXTURE_SLOTS; ++i) RegisteredTextures[i] = nullptr;
}

TEST_F(Direct3DTextureTest, VideoMemoryEvictsTheTextureUsedLongestAgo) {
  constexpr uint32_t TEXTURE_BYTES = 16 * 16 * 2;
  host::SetTextureVideoMemory(3 * TEXTURE_BYTES);
  gfxwriter::ImageSet set;
  for (uint32_t i = 0; i < 4; ++i)
    set.Frames.push_back(gfxwriter::Frame::Argb(16, 16, std::vector<uint32_t>(256, 0xff000000u | i * 0x40)));
  // Frames 0, 1 and 2 fill the budget of three, and loading 3 then has to push one out. With equal
  // stamps that is 2, the latest slot already resident.
  const Result<TextureSet*> loaded = LoadTextureSet3D(Gfx(set));
  ASSERT_TRUE(loaded.Ok());
  TextureSet* textures = loaded.value;
  // A handle of 0 marks a texture that is not in video memory; its record and system-memory copy
  // remain, so it can be uploaded again.
  const auto resident = [&] {
    std::vector<uint32_t> frames;
    for (uint32_t i = 0; i < 4; ++i)
      if (textures->Entries()[i].Driver->Handle != 0) frames.push_back(i);
    return frames;
  };
  // All stamps 0 while loading: among equal stamps the later slot goes first.
  EXPECT_EQ(resident(), (std::vector<uint32_t>{0, 1, 3}));

  TriangleRecord r{};
  for (TriangleVertex& v : r.Vertex) v.CameraZ = 0x1000;
  r.Flags = TRI_TEXTURED;
  // Drawing is what brings a texture in and stamps it as used. The check also holds when no room
  // is found, as both handles are then 0.
  const auto use = [&](uint32_t frame) {
    r.Texture = &textures->Entries()[frame];
    Direct3DTexturedOpaque(&r);
    EXPECT_EQ(Direct3DStateCache.TextureHandle, textures->Entries()[frame].Driver->Handle) << frame;
  };
  // Gives the three residents distinct ages, 3 oldest and 1 newest, without an upload.
  for (uint32_t frame : {3u, 0u, 1u}) use(frame);
  const uint32_t uploads = SceneState.SceneTextureUploadCount;
  use(2);  // evicts 3, the one used longest ago
  EXPECT_EQ(resident(), (std::vector<uint32_t>{0, 1, 2}));
  use(3);  // evicts 0
  EXPECT_EQ(resident(), (std::vector<uint32_t>{1, 2, 3}));
  // Also renews its stamp, so the order from oldest is now 2, 3, 1, which the evictions below
  // follow.
  use(1);  // resident: no upload
  EXPECT_EQ(SceneState.SceneTextureUploadCount - uploads, 2u);
  EXPECT_LE(host::TextureVideoMemoryUsed(), 3 * TEXTURE_BYTES);

  // Evicting the current texture forgets the cached handle and unbinds it.
  EXPECT_TRUE(EvictOldestTexture(nullptr));  // 2: stamped before 3 and 1
  EXPECT_EQ(resident(), (std::vector<uint32_t>{1, 3}));
  ASSERT_TRUE(EvictOldestTexture(nullptr));  // 3
  ASSERT_TRUE(EvictOldestTexture(nullptr));  // 1, the current one
  EXPECT_EQ(Direct3DStateCache.TextureHandle, 0u);
  // Nothing is resident any more, and the false result says that no further room can be made.
  EXPECT_FALSE(EvictOldestTexture(nullptr));

  // Room for none: the texture being loaded never evicts itself, and stays untextured.
  host::SetTextureVideoMemory(TEXTURE_BYTES - 1);
  // The budget is one byte short of a single texture, so the upload can't succeed however much is
  // evicted.
  use(0);
  EXPECT_EQ(textures->Entries()[0].Driver->Handle, 0u);
  EXPECT_EQ(Direct3DStateCache.TextureHandle, 0u);
  // Room for one: each new one evicts the other.
  host::SetTextureVideoMemory(TEXTURE_BYTES);
  use(0);
  use(1);
  EXPECT_EQ(resident(), (std::vector<uint32_t>{1}));
  // The set is freed with one texture resident and three evicted, and the memory count must still
  // return to 0.
  FreeTextureSet3D(textures);
  EXPECT_EQ(host::TextureVideoMemoryUsed(), 0u);
}

}  // namespace
