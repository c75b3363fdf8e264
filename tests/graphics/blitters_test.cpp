// Golden pixels: every expected value below is worked out by hand from the
// fixed-point formulas, not by calling the routines' helpers.
#include <algorithm>
#include <vector>

#include "graphics/blitters_pixels.h"
#include "graphics_fixture.h"

using test_support::GraphicsTest;
using test_support::Layout;

namespace {

// A pixel buffer together with the PixelSurface header that the drawing routines take. Header is
// declared after Pixels because members are initialised in declaration order and it stores
// Pixels.data(). Nothing refreshes that pointer: a copied TestSurface would still refer to the
// first one's buffer, and resizing Pixels could leave it dangling.
template <class Pixel>
struct TestSurface {
  uint32_t Width, Height;
  std::vector<Pixel> Pixels;
  PixelSurface Header;

  TestSurface(uint32_t width, uint32_t height, Pixel fill)
      : Width(width), Height(height), Pixels(size_t(width) * height, fill),
        Header{width, height, sizeof(Pixel), reinterpret_cast<uint8_t*>(Pixels.data())} {}
  // Overloaded so that &s hands a routine the header. For the same reason &s is not the address of
  // the TestSurface itself.
  PixelSurface* operator&() { return &Header; }
  Pixel At(uint32_t x, uint32_t y) const { return Pixels[size_t(y) * Width + x]; }
  // Right and Bottom are exclusive: a 10 x 10 surface gives {0, 0, 10, 10}, whose last pixel is
  // (9, 9).
  ClipRect All() const { return {0, 0, int32_t(Width), int32_t(Height)}; }
  // Finds stray writes anywhere on the surface, but a write of the fill value itself goes unseen,
  // so the drawn colour has to differ from the fill.
  size_t CountNot(Pixel fill) const {
    size_t n = 0;
    for (Pixel p : Pixels) n += p != fill;
    return n;
  }
};
using Surface16 = TestSurface<uint16_t>;
using Surface32 = TestSurface<uint32_t>;

// Takes field values that are already reduced: red and blue 0 to 31, green 0 to 63. Nothing is
// masked, so a larger value would spill into the neighbouring field. Rgb565(16, 0, 0) is 0x8000.
uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) { return uint16_t((r << 11) | (g << 5) | b); }

// Builds small images in memory for the tests. UseLayout has to come before OnePaletted, because
// preparing an image fixes its palette colours for the pixel layout and brightness in force at
// that moment.
class BlittersTest : public GraphicsTest {
 protected:
  // A single-pixel ARGB frame and a prepared single-pixel paletted one.
  std::vector<uint8_t> OnePixel(uint32_t argb) {
    return gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(1, 1, {argb})}});
  }
  std::vector<uint8_t> OnePaletted(uint32_t argb) {
    // Only entry 3 gets the colour and the others stay zero, so a routine that ignored the pixel's
    // index would draw a wrong value.
    gfxwriter::Palette p{};
    p[3] = argb;
    auto bytes = gfxwriter::WriteGfx({{p}, {gfxwriter::Frame::Indexed(1, 1, 0, {3})}});
    // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void.
    EXPECT_TRUE(GraphicsVectors.PrepareGfx(AsGfx(bytes)).Ok());
    return bytes;
  }
  // A 4 x 3 opaque ARGB frame whose pixel (i, j) has blue i and green j.
  std::vector<uint8_t> Grid() {
    // The blue byte stored is i + 1, so the frame runs from 0xff000001 at (0, 0) to 0xff000204 at
    // (3, 2). All twelve values differ, which lets a test tell from one drawn pixel which source
    // pixel landed there.
    std::vector<uint32_t> argb;
    for (uint32_t j = 0; j < 3; ++j)
      for (uint32_t i = 0; i < 4; ++i) argb.push_back(0xff000000 | (j << 8) | (i + 1));
    return gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(4, 3, argb)}});
  }
};

// Channels widen to 14 bits as c * 257 >> 2, and the weights are a and 256 - a widened the same
// way. For 200 over 100 at alpha 64: 12850 * 4112 >> 16 = 806, 6425 * 12336 >> 16 = 1209, and 2015
// >> 4 = 125. A blended pixel ends with a zero top byte, while an opaque one is copied whole.
TEST_F(BlittersTest, DrawImage32Classes) {
  UseLayout(Layout::Rgb32);
  struct Case {
    uint32_t source, destination, expected;
  } cases[] = {
      {0x80ff0000, 0x00000000, 0x00800000},  // 255 over 0 at 128
      {0x80000000, 0x00ffffff, 0x00808080},  // 0 over 255 at 128
      {0x40c8c8c8, 0x00646464, 0x007d7d7d},  // 200 over 100 at 64 gives 125
      {0x00ffffff, 0x12345678, 0x12345678},  // invisible
      {0xff102030, 0x00ffffff, 0xff102030},  // opaque carries its top byte
  };
  for (const Case& c : cases) {
    // The ARGB and the paletted form go through different source paths and have to agree on the
    // same expected value.
    for (bool paletted : {false, true}) {
      auto gfx = paletted ? OnePaletted(c.source) : OnePixel(c.source);
      Surface32 s(1, 1, c.destination);
      GraphicsVectors.DrawImage(&s, AsGfx(gfx), 0, 0, 0, s.All());
      EXPECT_EQ(s.At(0, 0), c.expected) << std::hex << c.source << " paletted " << paletted;
    }
  }
}

// The white case needs the limit: 16383 * 15420 >> 16 = 3854 from the source plus 15872 * 1028 >>
// 16 = 248 from red in the destination makes 4102, and 4102 >> 7 = 32 would no longer fit five
// bits. Opaque 0xff8040c0 just drops low bits: red 16, green 16, blue 24, which is 0x8218.
TEST_F(BlittersTest, DrawImage16Classes) {
  UseLayout(Layout::Rgb565);
  struct Case {
    uint32_t source;
    uint16_t destination, expected;
  } cases[] = {
      {0x80ff0000, Rgb565(0, 0, 0), Rgb565(16, 0, 0)},
      {0xf0ff0000, Rgb565(31, 0, 0), Rgb565(31, 0, 0)},
      {0xf0ffffff, 0xffff, 0xffff},  // limited to 4095: white stays white
      {0x00ffffff, 0x1234, 0x1234},
      {0xff8040c0, 0, 0x8218},
  };
  for (const Case& c : cases) {
    for (bool paletted : {false, true}) {
      auto gfx = paletted ? OnePaletted(c.source) : OnePixel(c.source);
      Surface16 s(1, 1, c.destination);
      GraphicsVectors.DrawImage(&s, AsGfx(gfx), 0, 0, 0, s.All());
      EXPECT_EQ(s.At(0, 0), c.expected) << std::hex << c.source << " paletted " << paletted;
    }
  }
  // 5-5-5: red 255 over 0 at 128 gives 16 in the field at bit 10.
  UseLayout(Layout::Rgb555);
  auto gfx = OnePixel(0x80ff0000);
  Surface16 s(1, 1, 0);
  GraphicsVectors.DrawImage(&s, AsGfx(gfx), 0, 0, 0, s.All());
  EXPECT_EQ(s.At(0, 0), 16 << 10);
}

// Rows of ARGB pixels against the same colours through a palette (whose
// display colours are prepared once): opaque runs, mixed groups of four,
// invisible pixels and a ragged end, in both 16-bit layouts and at a
// brightness whose look-up is not a plain bit drop.
TEST_F(BlittersTest, WideArgbRowsOn16BitMatchTheirPalettedForm) {
  // Every pixel gets its own palette entry, so W * H must stay within 256; here it is 69. A width
  // of 23 is five groups of four plus a tail of three.
  constexpr uint32_t W = 23, H = 3;
  std::vector<uint32_t> argb;
  for (uint32_t i = 0; i < W * H; ++i) {
    // Translucent at i = 5, 16, 27 and so on, invisible at 7, 20, 33 and so on. Pixels 0 to 3 form
    // an opaque group, and 4 to 7 mix all three classes.
    const uint32_t a = i % 11 == 5 ? 0x80 : i % 13 == 7 ? 0 : 0xff;
    // The shift binds tighter than the &, so the colour is bits 8 to 31 of the product. The
    // multiplication is unsigned and wraps, which gives the same varied colours on every run.
    argb.push_back(a << 24 | ((i * 0x9E3779B1u) >> 8 & 0xffffff));
  }
  gfxwriter::Palette palette{};
  std::vector<uint8_t> indices;
  for (uint32_t i = 0; i < W * H; ++i) {
    palette[i] = argb[i];
    indices.push_back(uint8_t(i));
  }
  for (Layout layout : {Layout::Rgb565, Layout::Rgb555})
    for (int32_t brightness : {DEFAULT_BRIGHTNESS, 0x30000}) {
      // Layout and brightness are set before PrepareGfx below, since the palette's display colours
      // are worked out there while ARGB pixels are converted at draw time. With another order the
      // two surfaces would differ.
      UseLayout(layout);
      GraphicsVectors.SetBrightnessContrast(brightness, DEFAULT_CONTRAST);
      auto plain = gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(W, H, argb)}});
      auto paletted = gfxwriter::WriteGfx({{palette}, {gfxwriter::Frame::Indexed(W, H, 0, indices)}});
      ASSERT_TRUE(GraphicsVectors.PrepareGfx(AsGfx(paletted)).Ok());
      // Two columns wider than the image, which is drawn at x = 1. Columns 0 and W + 1 are guards
      // that show a row kernel writing past either end.
      Surface16 a(W + 2, H, 0x5a5a), b(W + 2, H, 0x5a5a);
      GraphicsVectors.DrawImage(&a, AsGfx(plain), 0, 1, 0, a.All());
      GraphicsVectors.DrawImage(&b, AsGfx(paletted), 0, 1, 0, b.All());
      EXPECT_EQ(a.Pixels, b.Pixels) << "layout " << int(layout) << " brightness " << brightness;
      EXPECT_EQ(a.At(0, 0), 0x5a5a);
      EXPECT_EQ(a.At(W + 1, H - 1), 0x5a5a);
    }
}

// Prepares the palette at the fixture's brightness, then changes it. The prepared palette keeps
// 0x80 per channel, whereas the ARGB frame comes out as 0x90. A brightness change therefore
// reaches a paletted image only after it is prepared again.
TEST_F(BlittersTest, OpaquePalettedPixelsKeepThePreparedColour) {
  UseLayout(Layout::Rgb32);
  auto gfx = OnePaletted(0xff808080);
  GraphicsVectors.SetBrightnessContrast(0x100000, 0x10000);
  Surface32 s(1, 1, 0);
  GraphicsVectors.DrawImage(&s, AsGfx(gfx), 0, 0, 0, s.All());
  EXPECT_EQ(s.At(0, 0), 0xff808080u);
  // An ARGB frame goes through the new look-up at draw time.
  auto argb = OnePixel(0xff808080);
  GraphicsVectors.DrawImage(&s, AsGfx(argb), 0, 0, 0, s.All());
  EXPECT_EQ(s.At(0, 0), 0xff909090u);
}

// Each count is the visible part of the 4 x 3 grid. At x = -1 columns 1 to 3 remain, 3 * 3 = 9
// pixels, and (0, 0) shows source column 1, whose blue is 2. The pixel value matters as much as
// the count: it proves that clipping also advanced the source position.
TEST_F(BlittersTest, ClippingAtEveryEdge) {
  UseLayout(Layout::Rgb32);
  auto gfx = Grid();
  struct Case {
    const char* name;
    int32_t x, y;
    ClipRect clip;
    size_t drawn;
    uint32_t firstX, firstY, firstPixel;  // a drawn destination pixel and its value
  } cases[] = {
      {"inside", 2, 2, {0, 0, 10, 10}, 12, 2, 2, 0xff000001},
      {"left of the surface", -1, 0, {-100, -100, 100, 100}, 9, 0, 0, 0xff000002},
      {"above the surface", 0, -2, {-100, -100, 100, 100}, 4, 0, 0, 0xff000201},
      {"right of the surface", 8, 0, {0, 0, 100, 100}, 6, 9, 0, 0xff000002},
      {"below the surface", 0, 9, {0, 0, 100, 100}, 4, 0, 9, 0xff000001},
      {"clip left", 0, 0, {2, 0, 10, 10}, 6, 2, 0, 0xff000003},
      {"clip top", 0, 0, {0, 1, 10, 10}, 8, 0, 1, 0xff000101},
      {"clip right", 0, 0, {0, 0, 1, 10}, 3, 0, 2, 0xff000201},
      {"clip bottom", 0, 0, {0, 0, 10, 1}, 4, 3, 0, 0xff000004},
  };
  for (const Case& c : cases) {
    Surface32 s(10, 10, 0);
    GraphicsVectors.DrawImage(&s, AsGfx(gfx), 0, c.x, c.y, c.clip);
    EXPECT_EQ(s.CountNot(0), c.drawn) << c.name;
    EXPECT_EQ(s.At(c.firstX, c.firstY), c.firstPixel) << c.name;
  }
  // Stored rectangle offset inside the logical frame.
  auto shifted = Grid();
  // Sets the frame's stored offset to (3, 1). Drawn at (1, 1), its first pixel lands at (1 + 3, 1
  // + 1) = (4, 2), and (3, 2) just left of it stays empty.
  WriteU32(&shifted[0x200 + 0x10], 3);
  WriteU32(&shifted[0x200 + 0x14], 1);
  Surface32 s(10, 10, 0);
  GraphicsVectors.DrawImage(&s, AsGfx(shifted), 0, 1, 1, s.All());
  EXPECT_EQ(s.At(4, 2), 0xff000001u);
  EXPECT_EQ(s.At(3, 2), 0u);
}

// All calls share two zero-filled surfaces that are checked once at the end, so a failure says
// that something was drawn but not by which call. The depth mismatches matter for memory too:
// four-byte writes into a two-byte surface would run past its rows.
TEST_F(BlittersTest, CasesThatDrawNothing) {
  UseLayout(Layout::Rgb32);
  auto gfx = Grid();
  auto empty = gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(0, 0, {})}});
  auto pal = gfxwriter::WritePal({0xffffffff});
  gfxwriter::Palette p{};
  p[0] = 0xffffffff;
  auto badPalette = gfxwriter::WriteGfx({{p}, {gfxwriter::Frame::Indexed(1, 1, 0, {0})}});
  // Done after the file is written, so the frame still names palette 0 while the palette count
  // says there are none.
  WriteU32(&badPalette[0xb4], 0);  // the frame's palette is past the count
  Surface32 s(10, 10, 0);
  Surface16 s16(10, 10, 0);
  GraphicsVectors.DrawImage(&s, AsGfx(gfx), 0, 0, 0, {5, 0, 5, 10});      // left == right
  GraphicsVectors.DrawImage(&s, AsGfx(gfx), 0, 0, 0, {0, 7, 10, 3});      // inverted
  GraphicsVectors.DrawImage(&s, AsGfx(gfx), 0, 10, 0, s.All());           // off the right
  GraphicsVectors.DrawImage(&s, AsGfx(gfx), 0, -4, 0, s.All());           // off the left
  GraphicsVectors.DrawImage(&s, AsGfx(gfx), 0, 0, -3, s.All());           // off the top
  // Adding the image size to this position would overflow int32_t, so the clipping has to cope
  // with it.
  GraphicsVectors.DrawImage(&s, AsGfx(gfx), 0, INT32_MAX, INT32_MAX, s.All());
  GraphicsVectors.DrawImage(&s, AsGfx(gfx), 1, 0, 0, s.All());            // no such frame
  GraphicsVectors.DrawImage(&s, AsGfx(empty), 0, 0, 0, s.All());          // zero size
  GraphicsVectors.DrawImage(&s, AsGfx(pal), 0, 0, 0, s.All());            // not a gfx
  GraphicsVectors.DrawImage(&s, AsGfx(badPalette), 0, 0, 0, s.All());
  GraphicsVectors.DrawImage(&s16, AsGfx(gfx), 0, 0, 0, s16.All());        // 32-bit routine, 16-bit surface
  // Called by name because the table holds the 32-bit routines under this layout.
  DrawImage16(&s, AsGfx(gfx), 0, 0, 0, s.All());                          // and the reverse
  DrawImageBlend16(&s, AsGfx(gfx), 0, 0, 0, s.All());
  DrawImageAdd16(&s, AsGfx(gfx), 0, 0, 0, s.All());
  FillRectBlend16(&s, 0xffffffff, 0, 0, 10, 10, s.All());
  GraphicsVectors.FillRectBlend(&s, 0xffffffff, 3, 3, 3, 9, s.All());     // empty rectangle
  GraphicsVectors.FillRectBlend(&s, 0x00ffffff, 0, 0, 10, 10, s.All());   // alpha 0
  GraphicsVectors.DrawImageZoomed(&s, AsGfx(gfx), 0, 0, 0, 0, s.All());   // zoom 0
  GraphicsVectors.TileImage(&s, AsGfx(empty), 0, 0, 0, 10, 10, s.All());
  GraphicsVectors.DrawImage(nullptr, AsGfx(gfx), 0, 0, 0, s.All());
  // A null pixel pointer is how an unlocked surface looks to the routines.
  PixelSurface unlocked{10, 10, 4, nullptr};
  GraphicsVectors.DrawImage(&unlocked, AsGfx(gfx), 0, 0, 0, s.All());
  EXPECT_EQ(s.CountNot(0), 0u);
  EXPECT_EQ(s16.CountNot(0), 0u);
}

// Only the source colour is halved, by the weight 8191. The destination still gets 256 minus the
// source alpha, which for opaque red is 1 * 257 >> 2 = 64. An opaque source thus nearly replaces
// what was there instead of mixing half and half. In 16 bits 2047 >> 7 gives 15.
TEST_F(BlittersTest, HalfIntensityBlend) {
  UseLayout(Layout::Rgb32);
  auto gfx = OnePixel(0xffff0000);
  Surface32 s(2, 1, 0);
  s.Pixels[1] = 0x00640000;
  GraphicsVectors.TileImageBlend(&s, AsGfx(gfx), 0, 0, 0, 2, 1, s.All());
  EXPECT_EQ(s.At(0, 0), 0x007f0000u);  // (8191 * 16383) >> 16 = 2047, >> 4 = 127
  EXPECT_EQ(s.At(1, 0), 0x00800000u);  // 2047 + (6425 * 64 >> 16 = 6) = 2053 >> 4
  UseLayout(Layout::Rgb565);
  Surface16 t(1, 1, 0);
  GraphicsVectors.TileImageBlend(&t, AsGfx(gfx), 0, 0, 0, TileEndOneTile, TileEndOneTile, t.All());
  EXPECT_EQ(t.At(0, 0), Rgb565(15, 0, 0));
}

// Tint and image multiply first, for colour and alpha alike: 255 * 255 >> 8 = 254, which widens to
// 16319. White over black then gives 16319 * 16319 >> 16 = 4063, and 4063 >> 4 = 253 = 0xfd, so
// even a full white tint darkens a little.
TEST_F(BlittersTest, Tinted) {
  UseLayout(Layout::Rgb32);
  auto white = OnePaletted(0xffffffff);
  Surface32 s(1, 1, 0);
  GraphicsVectors.DrawImageTinted(&s, AsGfx(white), 0, 0xffffffff, 0, 0, s.All());
  EXPECT_EQ(s.At(0, 0), 0x00fdfdfdu);
  Surface32 t(1, 1, 0x00ffffff);
  // Tint alpha 127 times image alpha 255 gives 127 * 255 >> 8 = 126, which leaves the destination
  // the weight (256 - 126) * 257 >> 2 = 8352.
  GraphicsVectors.DrawImageTinted(&t, AsGfx(white), 0, 0x7f000000, 0, 0, t.All());
  EXPECT_EQ(t.At(0, 0), 0x00828282u);  // black at alpha 126: 16383 * 8352 >> 16 = 2087 >> 4
  Surface32 u(1, 1, 0x00123456);
  GraphicsVectors.DrawImageTinted(&u, AsGfx(white), 0, 0x00ffffff, 0, 0, u.All());  // alpha 0
  EXPECT_EQ(u.At(0, 0), 0x00123456u);
  UseLayout(Layout::Rgb565);
  auto white16 = OnePixel(0xffffffff);
  Surface16 v(1, 1, 0);
  GraphicsVectors.DrawImageTinted(&v, AsGfx(white16), 0, 0xffffffff, 0, 0, v.All());
  // 16319 * 16319 >> 16 = 4063 -> 5 bits 31, 6 bits 63.
  EXPECT_EQ(v.At(0, 0), Rgb565(31, 63, 31));
}

// Bytes are added separately and stop at 255, without carrying into the next one. In the second
// case 0x20 + 0xf0 stops at 0xff, and in the half form 0x90 / 2 + 0x80 = 0xc8. Alpha plays no part
// in choosing pixels; a zero colour does.
TEST_F(BlittersTest, AddAndAddHalf) {
  UseLayout(Layout::Rgb32);
  struct Case {
    uint32_t source, destination, add, addHalf;
  } cases[] = {
      {0xff000000, 0x00102030, 0x00102030, 0x00102030},  // black is skipped whatever its alpha
      {0x90203040, 0x80f01020, 0xffff4060, 0xc8ff2840},  // every byte, the top byte too
      {0x00640064, 0x00320032, 0x00960096, 0x00640064},  // alpha 0 still adds; 100 half to 50 gives 100
  };
  for (const Case& c : cases) {
    auto gfx = OnePixel(c.source);
    Surface32 a(1, 1, c.destination), h(1, 1, c.destination);
    GraphicsVectors.TileImageAdd(&a, AsGfx(gfx), 0, 0, 0, TileEndOneTile, TileEndOneTile, a.All());
    GraphicsVectors.TileImageAddHalf(&h, AsGfx(gfx), 0, 0, 0, TileEndOneTile, TileEndOneTile, h.All());
    EXPECT_EQ(a.At(0, 0), c.add) << std::hex << c.source;
    EXPECT_EQ(h.At(0, 0), c.addHalf) << std::hex << c.source;
  }
  UseLayout(Layout::Rgb565);
  // Alpha 0 again, to show that the 16-bit routines ignore it as well. The full sum is 20480 +
  // 32896 = 53376, and >> 4 >> 7 gives 26.
  auto red = OnePixel(0x00800000);
  Surface16 a(1, 1, Rgb565(10, 0, 0)), h(1, 1, Rgb565(10, 0, 0));
  DrawImageAdd16(&a, AsGfx(red), 0, 0, 0, a.All());
  DrawImageAddHalf16(&h, AsGfx(red), 0, 0, 0, h.All());
  EXPECT_EQ(a.At(0, 0), Rgb565(26, 0, 0));
  EXPECT_EQ(h.At(0, 0), Rgb565(18, 0, 0));  // 20480 + 16448 = 36928 >> 4 >> 7
}

TEST_F(BlittersTest, ZoomedClipsPerPixel) {
  UseLayout(Layout::Rgb32);
  auto gfx = gfxwriter::WriteGfx(
      {{}, {gfxwriter::Frame::Argb(2, 1, {0xff0000ff, 0x80ff0000})}});
  Surface32 s(8, 4, 0);
  // Zoom 3 at (1, 0) would cover columns 1 to 6 and rows 0 to 2. The clip leaves columns 1 to 5
  // and rows 0 to 1, 5 * 2 = 10 pixels, so it cuts through the middle of an enlarged pixel.
  GraphicsVectors.DrawImageZoomed(&s, AsGfx(gfx), 0, 3, 1, 0, {0, 0, 6, 2});
  EXPECT_EQ(s.At(1, 0), 0xff0000ffu);
  EXPECT_EQ(s.At(3, 1), 0xff0000ffu);
  EXPECT_EQ(s.At(4, 0), 0x00800000u);  // translucent ARGB blended
  EXPECT_EQ(s.At(6, 0), 0u);           // clip right
  EXPECT_EQ(s.At(1, 2), 0u);           // clip bottom
  EXPECT_EQ(s.CountNot(0), 10u);
  UseLayout(Layout::Rgb565);
  Surface16 t(4, 4, 0);
  // Starts inside an enlarged pixel: columns -1 to 2 and rows -1 to 0, of which three pixels of
  // row 0 are visible. Column 0 is the second half of the blue one.
  GraphicsVectors.DrawImageZoomed(&t, AsGfx(gfx), 0, 2, -1, -1, t.All());
  EXPECT_EQ(t.At(0, 0), Rgb565(0, 0, 31));
  EXPECT_EQ(t.At(1, 0), Rgb565(16, 0, 0));
  EXPECT_EQ(t.CountNot(0), 3u);
}

// The frame itself names palette 0, so getting 0x22 shows that the argument overrides it. An index
// equal to the palette count draws nothing.
TEST_F(BlittersTest, WithAnotherPalette) {
  UseLayout(Layout::Rgb32);
  gfxwriter::Palette first{}, second{};
  first[1] = 0xff111111;
  second[1] = 0xff222222;
  auto gfx = gfxwriter::WriteGfx({{first, second}, {gfxwriter::Frame::Indexed(1, 1, 0, {1})}});
  ASSERT_TRUE(GraphicsVectors.PrepareGfx(AsGfx(gfx)).Ok());
  Surface32 s(1, 1, 0);
  GraphicsVectors.DrawImageWithPalette(&s, AsGfx(gfx), 0, 1, 0, 0, s.All());
  EXPECT_EQ(s.At(0, 0), 0xff222222u);
  Surface32 t(1, 1, 0);
  GraphicsVectors.DrawImageWithPalette(&t, AsGfx(gfx), 0, 2, 0, 0, t.All());  // no palette 2
  EXPECT_EQ(t.At(0, 0), 0u);
  UseLayout(Layout::Rgb565);
  // Prepared again because the display colours still have the 32-bit layout. The expected value
  // also shows that preparing starts from the original colours and not from the earlier result.
  ASSERT_TRUE(GraphicsVectors.PrepareGfx(AsGfx(gfx)).Ok());
  Surface16 u(1, 1, 0);
  GraphicsVectors.DrawImageWithPalette(&u, AsGfx(gfx), 0, 1, 0, 0, u.All());
  EXPECT_EQ(u.At(0, 0), Rgb565(0x22 >> 3, 0x22 >> 2, 0x22 >> 3));
}

// The step is (2 - 1) * 256 / (4 - 1) = 85, so the last column samples at 255 / 256 and not quite
// on the last source pixel. That is why the bottom right corner is 1 and not 0.
TEST_F(BlittersTest, StretchBilinear) {
  UseLayout(Layout::Rgb32);
  auto gfx = gfxwriter::WriteGfx(
      {{}, {gfxwriter::Frame::Argb(2, 2, {0x00000000, 0x000000ff, 0x000000ff, 0x00000000})}});
  Surface32 s(6, 5, 0xdeadbeef);
  GraphicsVectors.StretchImage(&s, AsGfx(gfx), 0, 1, 1, 4, 4);
  const uint32_t expected[4][4] = {{0, 85, 171, 255}, {85, 114, 143, 171}, {171, 143, 115, 86}, {255, 171, 86, 1}};
  for (uint32_t j = 0; j < 4; ++j)
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(s.At(1 + i, 1 + j), expected[j][i]) << i << "," << j;
  EXPECT_EQ(s.At(0, 0), 0xdeadbeefu);
  EXPECT_EQ(s.At(5, 4), 0xdeadbeefu);
  // The alpha lane is interpolated too, and a paletted frame is not stretched.
  auto alpha = OnePixel(0x80000000);
  GraphicsVectors.StretchImage(&s, AsGfx(alpha), 0, 0, 0, 2, 2);
  EXPECT_EQ(s.At(0, 0), 0x81000000u);  // the weights are a little above 1.0: 128 -> 129
  auto paletted = OnePaletted(0xffffffff);
  Surface32 t(2, 2, 0);
  GraphicsVectors.StretchImage(&t, AsGfx(paletted), 0, 0, 0, 2, 2);
  // The step divides by width - 1, which would be zero here.
  GraphicsVectors.StretchImage(&t, AsGfx(gfx), 0, 0, 0, 1, 2);  // no step for a width below 2
  EXPECT_EQ(t.CountNot(0), 0u);
  // Rows outside the surface are not written.
  Surface32 u(2, 2, 0);
  // Output pixel (1, 1) falls on (0, 0), hence the 114 from the table above.
  GraphicsVectors.StretchImage(&u, AsGfx(gfx), 0, -1, -1, 4, 4);
  EXPECT_EQ(u.At(0, 0), 114u);

  UseLayout(Layout::Rgb565);
  Surface16 v(4, 4, 0);
  GraphicsVectors.StretchImage(&v, AsGfx(gfx), 0, 0, 0, 4, 4);
  EXPECT_EQ(v.At(1, 0), 85 >> 3);
  EXPECT_EQ(v.At(3, 0), 31);
}

// Lane l of output pixel (i, j) by the bilinear formula, one pixel at a time.
uint32_t StretchedLane(const std::vector<uint32_t>& argb, uint32_t w, uint32_t h, int32_t width, int32_t height,
                       int32_t i, int32_t j, uint32_t l) {
  // Positions have 8 fraction bits. Width and height must be at least 2. The step rounds down, so
  // from 5 to 300 columns it is 1024 / 299 = 3 and the last sample is at 897, column 3 with
  // fraction 129. From 2 to 317 it is 0 and the whole row shows column 0.
  const uint64_t sx = uint64_t(i) * ((uint64_t(w - 1) * 256) / uint32_t(width - 1));
  const uint64_t sy = uint64_t(j) * ((uint64_t(h - 1) * 256) / uint32_t(height - 1));
  const uint32_t cx = uint32_t(sx >> 8), fx = uint32_t(sx & 0xff), cy = uint32_t(sy >> 8), fy = uint32_t(sy & 0xff);
  const auto t = [&](uint32_t x, uint32_t y) { return (((argb[y * w + x] >> (8 * l)) & 0xff) * 257) >> 2; };
  const auto w0 = [](uint32_t f) { return ((256 - f) * 257) >> 2; };
  const auto w1 = [](uint32_t f) { return (f * 257) >> 2; };
  const auto row = [&](uint32_t y) {
    // The fraction test guards the read of column cx + 1: the position is at most (w - 1) * 256,
    // so the last column is reached only with fraction 0. Each product is shifted before the sum,
    // and merging them would change the rounding.
    return ((t(cx, y) * w0(fx)) >> 16) + (fx != 0 ? (t(cx + 1, y) * w1(fx)) >> 16 : 0);
  };
  const uint32_t v = ((row(cy) * w0(fy)) >> 16) + (fy != 0 ? (row(cy + 1) * w1(fy)) >> 16 : 0);
  // The weights for fraction 0 are 16448, slightly above 1.0, so 255 comes out as 16383, 4111,
  // 1031 and then 257. Without the limit it would spill into the next lane.
  return std::min(255u, v >> 2);
}

// The cases cover enlarging, shrinking, a 1 x 1 source, a step of zero, and clipping at the edges.
// In the last one the width of 2 gives a step of 512, which hits the final source column exactly,
// and rows -50 to 149 are cut at both ends.
TEST_F(BlittersTest, StretchMatchesThePerPixelFormulaAtEveryScaleAndClip) {
  const struct {
    uint32_t w, h;
    int32_t width, height, x, y;
  } cases[] = {{5, 4, 300, 7, -3, 1},    {37, 23, 11, 9, 2, 2},       {2, 2, 317, 3, 0, 0},
               {64, 48, 129, 97, -20, -10}, {1, 1, 2, 2, 0, 0},     {3, 70, 2, 200, 318, -50}};
  uint32_t seed = 12345;
  for (const auto& c : cases) {
    std::vector<uint32_t> argb(size_t(c.w) * c.h);
    for (uint32_t& p : argb) p = seed = seed * 1664525u + 1013904223u;
    auto gfx = gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(c.w, c.h, argb)}});
    for (Layout layout : {Layout::Rgb32, Layout::Rgb565}) {
      UseLayout(layout);
      Surface32 s32(320, 120, 0x5a5a5a5a);
      Surface16 s16(320, 120, 0x5a5a);
      PixelSurface* surface = layout == Layout::Rgb32 ? &s32 : &s16;
      GraphicsVectors.StretchImage(surface, AsGfx(gfx), 0, c.x, c.y, c.width, c.height);
      int wrong = 0;
      for (int32_t py = 0; py < 120; ++py)
        for (int32_t px = 0; px < 320; ++px) {
          const int32_t i = px - c.x, j = py - c.y;
          // Pixels outside the stretched area must keep the fill, so one comparison checks both
          // the values and the clipping.
          const bool inside = i >= 0 && i < c.width && j >= 0 && j < c.height;
          uint32_t expected, got;
          if (layout == Layout::Rgb32) {
            expected = 0x5a5a5a5a;
            if (inside) {
              expected = 0;
              for (uint32_t l = 0; l < 4; ++l)
                expected |= StretchedLane(argb, c.w, c.h, c.width, c.height, i, j, l) << (8 * l);
            }
            got = s32.At(px, py);
          } else {
            expected = inside ? Rgb565(StretchedLane(argb, c.w, c.h, c.width, c.height, i, j, 2) >> 3,
                                       StretchedLane(argb, c.w, c.h, c.width, c.height, i, j, 1) >> 2,
                                       StretchedLane(argb, c.w, c.h, c.width, c.height, i, j, 0) >> 3)
                              : 0x5a5a;
            got = s16.At(px, py);
          }
          // Every mismatch is counted, but only the first three are printed; otherwise a broken
          // routine could report 38400 pixels.
          if (got != expected && wrong++ < 3)
            ADD_FAILURE() << c.w << "x" << c.h << " to " << c.width << "x" << c.height << " at " << px << "," << py
                          << ": " << std::hex << got << " want " << expected;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST_F(BlittersTest, FillRectBlend) {
  UseLayout(Layout::Rgb32);
  Surface32 s(4, 4, 0x00ffffff);
  // The rectangle is given as left, top, right, bottom. After the clip and the surface edge,
  // columns 0 to 2 and rows 1 to 2 remain.
  GraphicsVectors.FillRectBlend(&s, 0x80000000, -5, 1, 3, 100, {0, 0, 100, 3});
  EXPECT_EQ(s.At(0, 1), 0x00808080u);
  EXPECT_EQ(s.At(2, 2), 0x00808080u);
  EXPECT_EQ(s.At(3, 1), 0x00ffffffu);
  EXPECT_EQ(s.At(0, 3), 0x00ffffffu);
  EXPECT_EQ(s.At(0, 0), 0x00ffffffu);
  GraphicsVectors.FillRectBlend(&s, 0xff000000, 0, 0, 1, 1, s.All());
  EXPECT_EQ(s.At(0, 0), 0xff000000u);
  UseLayout(Layout::Rgb565);
  Surface16 t(3, 1, 0xffff);
  GraphicsVectors.FillRectBlend(&t, 0x80000000, 0, 0, 2, 1, t.All());
  // A 16-bit destination is widened by shifting alone, so red 31 counts as 63488 and not 65535.
  // Half of it is 15872 * 8224 >> 16 = 1991, and 1991 >> 7 = 15 rather than 16.
  EXPECT_EQ(t.At(0, 0), Rgb565(15, 31, 15));
  EXPECT_EQ(t.At(2, 0), 0xffff);
  GraphicsVectors.FillRectBlend(&t, 0xff000000, 2, 0, 3, 1, t.All());
  EXPECT_EQ(t.At(2, 0), 0);
}

// Records the calls a tile operation makes into slot 11.
struct TileCall {
  int32_t x, y;
  ClipRect clip;
};
// Global because RecordDraw is a plain function in the routine table and cannot carry state. Clear
// it before each tile call that is checked.
std::vector<TileCall> g_tileCalls;
void RecordDraw(PixelSurface*, const GfxResource*, uint32_t, int32_t x, int32_t y, ClipRect clip) {
  g_tileCalls.push_back({x, y, clip});
}

TEST_F(BlittersTest, TilePlacement) {
  UseLayout(Layout::Rgb32);
  auto tile = gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(20, 10, std::vector<uint32_t>(200, 0xffffffff))}});
  // TileImage draws through this table entry, so replacing it after UseLayout exposes each tile's
  // position and clip without drawing.
  GraphicsVectors.DrawImage = RecordDraw;
  Surface32 s(100, 50, 0);

  g_tileCalls.clear();
  // One tile wide from x = 5 makes the right edge 5 + 20 = 25. The fourth tile would reach y = 40,
  // and the clip at 35 cuts it.
  GraphicsVectors.TileImage(&s, AsGfx(tile), 0, 5, 0, TileEndOneTile, 35, s.All());
  ASSERT_EQ(g_tileCalls.size(), 4u);  // one column of tiles: y 0, 10, 20, 30
  EXPECT_EQ(g_tileCalls[3].y, 30);
  EXPECT_EQ(g_tileCalls[0].clip.Right, 25);
  EXPECT_EQ(g_tileCalls[0].clip.Bottom, 35);

  g_tileCalls.clear();
  // The tile at -30 ends at -10 and is skipped, so drawing starts with the one at -10, which is
  // half visible.
  GraphicsVectors.TileImage(&s, AsGfx(tile), 0, -30, 0, 1000, TileEndOneTile, {0, 0, 100, 50});
  ASSERT_FALSE(g_tileCalls.empty());
  EXPECT_EQ(g_tileCalls[0].x, -10);
  EXPECT_EQ(g_tileCalls.back().x, 90);  // the end is cut to the surface
  EXPECT_EQ(g_tileCalls.size(), 6u);

  g_tileCalls.clear();
  // Stepping tile by tile from here would take over a hundred million steps across, so the start
  // has to be computed. It must keep the phase: -2147483647 + 107374182 * 20 = -7.
  GraphicsVectors.TileImage(&s, AsGfx(tile), 0, INT32_MIN + 1, INT32_MIN + 1, 40, 20, s.All());
  EXPECT_EQ(g_tileCalls.size(), 9u);  // far-off start skipped at once: x -7, 13, 33; y -7, 3, 13
  for (const TileCall& c : g_tileCalls) EXPECT_GT(c.x + 20, 0);

  g_tileCalls.clear();
  GraphicsVectors.TileImage(&s, AsGfx(tile), 0, 100, 0, 200, 50, s.All());
  EXPECT_TRUE(g_tileCalls.empty());
}

TEST_F(BlittersTest, TiledDrawingFillsTheArea) {
  UseLayout(Layout::Rgb32);
  auto gfx = Grid();
  Surface32 s(10, 7, 0);
  // The tile starts at x = -1, so (9, 5) takes source column (9 + 1) % 4 = 2 and row 5 % 3 = 2,
  // giving 0xff000203. Ten columns and six rows make 60 pixels, and the last row stays empty.
  GraphicsVectors.TileImage(&s, AsGfx(gfx), 0, -1, 0, 10, 6, s.All());
  EXPECT_EQ(s.CountNot(0), 60u);
  EXPECT_EQ(s.At(0, 0), 0xff000002u);
  EXPECT_EQ(s.At(3, 3), 0xff000001u);
  EXPECT_EQ(s.At(9, 5), 0xff000203u);
}

TEST_F(BlittersTest, SurfaceRectCopies) {
  Surface32 large(6, 4, 0), small(3, 2, 0);
  for (uint32_t i = 0; i < large.Pixels.size(); ++i) large.Pixels[i] = i + 1;
  // The position is in the large surface, and the small one receives the pixels. With x = -1 its
  // column 0 has no source and keeps its value.
  GraphicsVectors.CopySurfaceRect(&large, &small, -1, 1, 3, 2);
  EXPECT_EQ(small.At(0, 0), 0u);
  EXPECT_EQ(small.At(1, 0), 7u);   // large (0, 1)
  EXPECT_EQ(small.At(2, 1), 14u);  // large (1, 2)
  // x = -3 with width 3 leaves nothing; a too-wide request copies nothing.
  Surface32 untouched(3, 2, 0);
  GraphicsVectors.CopySurfaceRect(&large, &untouched, -3, 0, 3, 2);
  // A request wider than the small surface is refused whole, not cut, unlike one that hangs over
  // the large surface's edge.
  GraphicsVectors.CopySurfaceRect(&large, &untouched, 0, 0, 4, 2);
  GraphicsVectors.CopySurfaceRect(&large, &untouched, 6, 0, 3, 2);
  Surface16 other(3, 2, 0);
  GraphicsVectors.CopySurfaceRect(&large, &other, 0, 0, 3, 2);
  EXPECT_EQ(untouched.CountNot(0), 0u);
  EXPECT_EQ(other.CountNot(0), 0u);

  Surface32 wide(8, 1, 0), big(10, 2, 0);
  for (uint32_t i = 0; i < 8; ++i) wide.Pixels[i] = 100 + i;
  GraphicsVectors.CopySurfaceRect(&big, &wide, -3, 0, 8, 1);
  EXPECT_EQ(wide.At(3, 0), 0u);  // columns 3.. of the small surface take large columns 0..
  EXPECT_EQ(wide.At(2, 0), 102u);

  // The Alt form copies the small surface back, cut at the large one's edge.
  Surface32 back(4, 3, 0), patch(2, 2, 9);
  GraphicsVectors.CopySurfaceRectAlt(&back, &patch, 3, 2, 2, 2);
  EXPECT_EQ(back.At(3, 2), 9u);
  EXPECT_EQ(back.CountNot(0), 1u);
}

TEST_F(BlittersTest, ModeSetInstallsTheRoutinesOfItsDepth) {
  UseLayout(Layout::Rgb565);
  EXPECT_EQ(GraphicsVectors.DrawImage, &DrawImage16);
  EXPECT_EQ(GraphicsVectors.StretchImage, &StretchImage16);
  UseLayout(Layout::Rgb32);
  EXPECT_EQ(GraphicsVectors.DrawImageTinted, &DrawImageTinted32);
  EXPECT_EQ(GraphicsVectors.FillRectBlend, &FillRectBlend32);
  EXPECT_EQ(GraphicsVectors.TileImage, &TileImage);
}

}  // namespace

namespace {

// The four-pixel row kernels must give the bytes of the per-pixel formulas,
// for every mix of alpha classes and every row tail.
TEST_F(BlittersTest, RowKernelsMatchThePerPixelFormulas) {
  UseLayout(Layout::Rgb32);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const uint32_t alphas[] = {0, 1, 127, 128, 254, 255, 255, 255};
  // Widths below one group of four, exact multiples of it, and multiples with one or three pixels
  // left over.
  for (uint32_t width : {1u, 3u, 4u, 7u, 8u, 9u, 16u, 37u}) {
    std::vector<uint32_t> source(width * 3), destination(width * 3);
    for (size_t i = 0; i < source.size(); ++i) {
      // Runs of one class now and then, so the opaque fast path is taken too.
      const uint32_t a = (i / 8) % 3 == 0 ? 255 : alphas[next() >> 29];
      source[i] = (a << 24) | (next() & 0xffffff);
      if (next() % 5 == 0) source[i] &= 0xff000000;  // black sources for the add
      destination[i] = next();
    }
    auto gfx = gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(width, 3, source)}});
    Surface32 drawn(width, 3, 0), added(width, 3, 0), filled(width, 3, 0);
    // Same element count as before. Another size could make the vectors reallocate and leave each
    // Header pointing at freed memory.
    drawn.Pixels = added.Pixels = filled.Pixels = destination;
    GraphicsVectors.DrawImage(&drawn, AsGfx(gfx), 0, 0, 0, drawn.All());
    GraphicsVectors.DrawImageAdd(&added, AsGfx(gfx), 0, 0, 0, added.All());
    GraphicsVectors.FillRectBlend(&filled, 0x6a80c0ff, 0, 0, int32_t(width), 3, filled.All());
    for (size_t i = 0; i < source.size(); ++i) {
      const uint32_t s = source[i], d = destination[i], a = s >> 24;
      // The two end classes bypass the blend: alpha 0 keeps the destination with its top byte, and
      // 255 copies the source whole. The blend would clear the top byte in both cases.
      const uint32_t draw = a == 0 ? d : a == 255 ? s : blit::Blend32(d, s, a, 2);
      const uint32_t add = (s & 0xffffff) == 0 ? d : blit::Add32(d, s);
      EXPECT_EQ(drawn.Pixels[i], draw) << "width " << width << " pixel " << i;
      EXPECT_EQ(added.Pixels[i], add) << "width " << width << " pixel " << i;
      EXPECT_EQ(filled.Pixels[i], blit::Blend32(d, 0x6a80c0ff, 0x6a, 2)) << "width " << width << " pixel " << i;
    }
  }
}

}  // namespace
