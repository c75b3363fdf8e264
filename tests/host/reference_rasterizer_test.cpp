/*
 * Checks the reference rasterizer against results worked out by hand: coverage, culling, clipping,
 * depth comparison, blending, 565 packing and texture sampling. Most tests draw a triangle on a
 * small Canvas, then look at the returned pixel count or at the first pixel. Texture sampling is
 * mostly checked by calling the sampler directly, without a triangle.
 */
#include "host/reference_rasterizer.h"

#include <gtest/gtest.h>

#include <vector>

namespace host {
namespace {

// Owns the pixel and depth memory that target points into. A copied Canvas would have a target
// that still points into the first one's vectors, so it is used in place.
struct Canvas {
  uint32_t width, height;
  std::vector<uint32_t> pixels;
  std::vector<uint16_t> depth;
  RefTarget target;

  Canvas(uint32_t w, uint32_t h, RefPixelFormat format = RefPixelFormat::Argb8888)
      : width(w), height(h), pixels(w * h, 0), depth(w * h, 0xffff) {
    target.Pixels = pixels.data();
    target.Width = w;
    target.Height = h;
    target.Format = format;
    // A 565 row takes half the bytes of an 8888 row. The pixel vector has the same size for both,
    // so 565 drawing fills only its first half.
    target.PitchBytes = format == RefPixelFormat::Argb8888 ? w * 4 : w * 2;
    target.Depth = depth.data();
    target.DepthPitchBytes = w * 2;
  }
  // Counts pixels that are not zero, which works because the canvas starts at zero and the default
  // vertex colour is white.
  uint32_t Covered() const {
    uint32_t n = 0;
    for (uint32_t p : pixels) n += p != 0;
    return n;
  }
};

RefVertex At(float x, float y, uint32_t colour = 0xffffffff, float z = 0.5f) {
  return {x, y, z, 1.0f, colour, 0, 0, 0};
}

TEST(ReferenceRasterizer, CoversPixelsByTheTopLeftRuleOnWholeCoordinates) {
  // The same coverage as the software fillers: line y of the first triangle
  // covers columns 0 to 9 - y; adjacent triangles share no pixel.
  Canvas c(16, 16);
  RefState state;
  // The rows hold 10, 9 and so on down to 1 pixels, 55 in all. The second triangle takes the other
  // 45 of the 10 by 10 square, and a total of 100 shows no gap and no overlap.
  EXPECT_EQ(DrawReferenceTriangle(c.target, state, nullptr, At(0, 0), At(10, 0), At(0, 10)), 55u);
  EXPECT_EQ(DrawReferenceTriangle(c.target, state, nullptr, At(10, 0), At(10, 10), At(0, 10)), 45u);
  EXPECT_EQ(c.Covered(), 100u);
  // Either winding draws the same pixels unless culled.
  Canvas d(16, 16);
  EXPECT_EQ(DrawReferenceTriangle(d.target, state, nullptr, At(0, 0), At(0, 10), At(10, 0)), 55u);
  state.Cull = RefCull::CounterClockwise;
  EXPECT_EQ(DrawReferenceTriangle(d.target, state, nullptr, At(0, 0), At(0, 10), At(10, 0)), 0u);
  // Counts 55 again although these pixels were drawn before at the same depth: the default
  // comparison lets equal depth pass.
  EXPECT_EQ(DrawReferenceTriangle(d.target, state, nullptr, At(0, 0), At(10, 0), At(0, 10)), 55u);
  // The clip rectangle holds.
  Canvas e(16, 16);
  // The far edges are exclusive, so 4 by 4 leaves columns and rows 0 to 3, 16 pixels of a triangle
  // that covers the whole canvas.
  e.target.ClipX2 = 4;
  e.target.ClipY2 = 4;
  state.Cull = RefCull::None;
  EXPECT_EQ(DrawReferenceTriangle(e.target, state, nullptr, At(-100, -100), At(300, -100), At(-100, 300)), 16u);
}

TEST(ReferenceRasterizer, DepthComparesAsAsked) {
  struct Case {
    RefCompare compare;
    float z;
    bool drawn;
  } cases[] = {{RefCompare::LessEqual, 0.5f, true},     {RefCompare::LessEqual, 0.6f, false},
               {RefCompare::Less, 0.5f, false},         {RefCompare::GreaterEqual, 0.5f, true},
               {RefCompare::GreaterEqual, 0.4f, false}, {RefCompare::Always, 1.0f, true}};
  for (const Case& k : cases) {
    Canvas c(4, 4);
    // Filled through the same conversion that drawing is compared with, so that a z of 0.5 meets
    // an exactly equal value.
    for (auto& d : c.depth) d = ReferenceDepthValue(0.5f);
    RefState state;
    state.DepthCompare = k.compare;
    DrawReferenceTriangle(c.target, state, nullptr, At(0, 0, 0xff102030, k.z), At(4, 0, 0xff102030, k.z),
                          At(0, 4, 0xff102030, k.z));
    EXPECT_EQ(c.pixels[0] == 0xff102030, k.drawn) << int(k.compare) << " " << k.z;
  }
  // Depths outside 0 to 1 are clamped to the ends of the 16-bit range instead of wrapping.
  EXPECT_EQ(ReferenceDepthValue(-1.0f), 0);
  EXPECT_EQ(ReferenceDepthValue(2.0f), 0xffff);
}

TEST(ReferenceRasterizer, BlendsAndPacks565) {
  Canvas c(4, 4, RefPixelFormat::Rgb565);
  RefState state;
  ClearReferencePixels(c.target, 0, 0, 4, 4, 0xff000000);
  DrawReferenceTriangle(c.target, state, nullptr, At(0, 0, 0xffffffff), At(4, 0, 0xffffffff), At(0, 4, 0xffffffff));
  EXPECT_EQ(reinterpret_cast<uint16_t*>(c.pixels.data())[0], 0xffff);
  // 128 keeps its top 5 or 6 bits, 16 for red and blue and 32 for green. Unpacking spreads them
  // over the full range again, 16 of 31 to 132 and 32 of 63 to 130, so the round trip is not
  // exact.
  EXPECT_EQ(PackReference565(0xff808080), 0x8410);
  EXPECT_EQ(UnpackReference565(0x8410), 0xff848284u);

  Canvas d(4, 4);
  ClearReferencePixels(d.target, 0, 0, 4, 4, 0xff646464);  // 100
  state.BlendEnable = true;
  state.DepthWrite = false;
  state.SourceBlend = RefBlend::SourceAlpha;
  state.DestinationBlend = RefBlend::InverseSourceAlpha;
  const uint32_t half = 0x80c8c8c8;  // 200 at alpha 128
  DrawReferenceTriangle(d.target, state, nullptr, At(0, 0, half), At(4, 0, half), At(0, 4, half));
  // 200 * 128 / 255 is about 100.4 and 100 * 127 / 255 about 49.8, together 150.
  EXPECT_EQ(d.pixels[0] & 0xffffff, 0x969696u);  // 150
  // Adding gives 150 + 200 = 350, which must stop at 255 and not spill into the next channel.
  state.SourceBlend = state.DestinationBlend = RefBlend::One;
  DrawReferenceTriangle(d.target, state, nullptr, At(0, 0, half), At(4, 0, half), At(0, 4, half));
  EXPECT_EQ(d.pixels[0] & 0xffffff, 0xffffffu);
}

TEST(ReferenceRasterizer, SamplesTexturesNearestAndBilinear) {
  const uint16_t texels[4] = {0xf800, 0x07e0, 0x001f, 0xffff};  // red green / blue white
  RefTexture texture;
  texture.Texels = texels;
  texture.Width = texture.Height = 2;
  texture.PitchBytes = 4;
  RefState state;
  EXPECT_EQ(SampleReferenceTexture(texture, state, 0.25f, 0.25f), 0xffff0000u);
  EXPECT_EQ(SampleReferenceTexture(texture, state, 0.75f, 0.75f), 0xffffffffu);
  // Wrapping turns -0.75 into 0.25 and 1.75 into 0.75, the left column of the lower row, which is
  // blue.
  EXPECT_EQ(SampleReferenceTexture(texture, state, -0.75f, 1.75f), 0xff0000ffu);  // wraps
  state.Filter = RefFilter::Bilinear;
  // Texel centres lie at 0.25 and 0.75, so u is halfway between red and green while v hits the
  // upper row exactly. Half of 255 rounds up to 0x80.
  EXPECT_EQ(SampleReferenceTexture(texture, state, 0.5f, 0.25f), 0xff808000u);
  state.AddressU = state.AddressV = RefAddress::Clamp;
  // At the corner the filter reaches past the edge; clamping repeats the red texel, where wrapping
  // would mix in the other three.
  EXPECT_EQ(SampleReferenceTexture(texture, state, 0.0f, 0.0f), 0xffff0000u);

  const uint16_t alpha[1] = {0x8f00};  // 4444: alpha 8, red 15
  RefTexture a;
  a.Texels = alpha;
  a.Width = a.Height = 1;
  a.PitchBytes = 2;
  a.Format = RefTextureFormat::Argb4444;
  // Each 4-bit value is repeated to fill 8 bits: 8 becomes 0x88 and 15 becomes 0xff.
  EXPECT_EQ(ReadReferenceTexel(a, 0, 0), 0x88ff0000u);

  // Modulated with the vertex colour, alpha included.
  Canvas c(4, 4);
  RefState draw;
  const uint32_t grey = 0x80808080;
  DrawReferenceTriangle(c.target, draw, &a, At(0, 0, grey), At(4, 0, grey), At(0, 4, grey));
  // Alpha is 136 * 128 / 255, about 68 or 0x44, and red 255 * 128 / 255 = 128 or 0x80. Blending is
  // off, so the product is stored as it is.
  EXPECT_EQ(c.pixels[0], 0x44800000u);
}

}  // namespace
}  // namespace host
