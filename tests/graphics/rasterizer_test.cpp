/*
 * Draws single triangles through chosen fillers and checks exact pixels and depths, then draws
 * whole scenes and compares hashes across instruction sets, thread counts and many frames. A
 * record goes through PrepareTriangle before it reaches a filler. That call changes the record in
 * place: it sorts the vertices, scales texture coordinates and adds the depth epoch bias. A record
 * can therefore be prepared only once, and tests that draw it again start from a copy. The
 * display, the depth buffer and RasterState are shared by all calls of a test, and so is the epoch
 * that ClearDepthBuffer advances.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "../../tools/sceneview/scenes.h"
#include "graphics/rasterizer.h"
#include "graphics/rasterizer_spans.h"
#include "graphics/scene.h"
#include "support/arena.h"

namespace {

using scenes::Px;

class RasterizerTest : public test_support::ArenaTest {
 protected:
  // Opening the display hooks the rasterizer into the graphics vectors, so the vectors are reset
  // before it. ClearDepthBuffer then starts the first depth epoch.
  void SetUp() override {
    ArenaTest::SetUp();
    ResetGraphicsVectors();
    ResetSceneState();
    ASSERT_TRUE(display.Open(32, 16, 32));
    ClearDepthBuffer();
  }
  // Textures and rasterizer buffers are released before the arena goes away.
  void TearDown() override {
    textures.Free();
    ShutdownSoftwareRasterizer();
    ResetGraphicsVectors();
    ArenaTest::TearDown();
  }

  // Takes whole pixel coordinates and turns them into fixed point. All three vertices get depth
  // 0x100, so tests can predict the stored depth.
  static TriangleRecord Tri(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c0,
                            uint32_t c1, uint32_t c2, uint32_t flags = 0) {
    TriangleRecord r{};
    const int32_t xy[6] = {x0, y0, x1, y1, x2, y2};
    const uint32_t c[3] = {c0, c1, c2};
    for (int i = 0; i < 3; ++i) {
      r.Vertex[i].ScreenX = Px(xy[2 * i]);
      r.Vertex[i].ScreenY = Px(xy[2 * i + 1]);
      r.Vertex[i].CameraZ = 0x100;
      r.Vertex[i].Colour = c[i];
    }
    r.Flags = flags;
    return r;
  }
  // A triangle that covers pixel (1, 1) of the display, in one colour.
  static TriangleRecord Cover(uint32_t colour, uint32_t flags = 0) {
    return Tri(0, 0, 16, 0, 0, 12, colour, colour, colour, flags);
  }

  // RowLength counts pixels, not bytes, so the factor 4 comes last.
  uint32_t Pixel32(int x, int y) const {
    uint32_t p;
    std::memcpy(&p, &display.pixels[(size_t(y) * display.surface.RowLength + x) * 4], 4);
    return p;
  }
  void Fill32(uint32_t value) {
    for (size_t i = 0; i < display.pixels.size(); i += 4) std::memcpy(&display.pixels[i], &value, 4);
  }
  uint32_t Depth(int x, int y) const { return RasterState.DepthBuffer[y * RasterState.DepthWidth + x]; }

  // A pixel counts as lit if any of its four bytes is set, alpha included, so the display must be
  // filled with zero beforehand.
  int CountLit() const {
    int n = 0;
    for (size_t i = 0; i < display.pixels.size(); i += 4) n += Pixel32Raw(i) != 0;
    return n;
  }
  uint32_t Pixel32Raw(size_t byte) const {
    uint32_t p;
    std::memcpy(&p, &display.pixels[byte], 4);
    return p;
  }

  // Draws one record through PrepareTriangle and the given filler on a fresh
  // frame epoch.
  void Draw(TriangleRecord r, TriangleFiller filler, int32_t x2 = 32, int32_t y2 = 16) {
    // The record is passed by value, so the caller's copy stays unprepared and can be drawn again.
    // Depth is not cleared here: a test that draws over the same pixels and needs new depth calls
    // ClearDepthBuffer itself.
    PrepareTriangle(&r);
    filler(&r, 0, 0, x2, y2);
  }

  // The image bytes are kept in textures so that they outlive this call, and Free releases them
  // with the prepared set. Returns the set's first entry, or null if it could not be prepared.
  TextureEntry* MakeTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
    gfxwriter::ImageSet set;
    set.Frames.push_back(gfxwriter::Frame::Argb(width, height, argb));
    textures.blocks.push_back(gfxwriter::WriteGfx(set));
    const Result<TextureSet*> prepared =
        PrepareTextureSetDefault(reinterpret_cast<GfxResource*>(textures.blocks.back().data()));
    EXPECT_TRUE(prepared.Ok());
    if (prepared.Failed()) return nullptr;
    textures.sets.push_back(prepared.value);
    return prepared.value->Entries();
  }

  scenes::MemoryDisplay display;
  scenes::Textures textures;
};

TEST_F(RasterizerTest, PrepareSortsVerticesStablyAndSnapsToPixels) {
  // The vertices come in at y 30, 10 and 20 and must leave in order of y. Vertex 0, whose x has a
  // fraction of 0xFFF added, ends up last.
  TriangleRecord r = Tri(0, 30, 1, 10, 2, 20, 1, 2, 3);
  r.Vertex[0].ScreenX += 0xFFF;
  RasterState.DepthEpochBias = 0xFE000000;
  ASSERT_TRUE(PrepareTriangle(&r));
  EXPECT_EQ(r.Vertex[0].ScreenY, Px(10));
  EXPECT_EQ(r.Vertex[1].ScreenY, Px(20));
  EXPECT_EQ(r.Vertex[2].ScreenY, Px(30));
  EXPECT_EQ(r.Vertex[2].ScreenX, 0);  // fraction cleared
  // The depth is biased by the current epoch: 0x100 + 0xFE000000.
  EXPECT_EQ(r.Vertex[0].CameraZ, 0xFE000100u);
  EXPECT_EQ(r.Flags & TRI_FLAT, 0u);

  // Two vertices share y = 10. They keep their order behind the one at y = 5, so x reads 2, 0, 1.
  TriangleRecord equal = Tri(0, 10, 1, 10, 2, 5, 0xFF000001, 0xFF000001, 0xFF000001, TRI_FLAT);
  PrepareTriangle(&equal);
  EXPECT_EQ(equal.Vertex[0].ScreenX, Px(2));
  EXPECT_EQ(equal.Vertex[1].ScreenX, Px(0));
  EXPECT_EQ(equal.Vertex[2].ScreenX, Px(1));
  EXPECT_EQ(equal.Flags & TRI_FLAT, uint32_t(TRI_FLAT));  // three equal colours

  // The colours differ in one alpha byte only, which is enough to make the triangle not flat.
  TriangleRecord alphaOnly = Tri(0, 0, 1, 1, 2, 2, 0xFF123456, 0x80123456, 0xFF123456, TRI_FLAT);
  PrepareTriangle(&alphaOnly);
  EXPECT_EQ(alphaOnly.Flags & TRI_FLAT, 0u);  // set by an emitter, replaced
}

TEST_F(RasterizerTest, PrepareScalesTexelCoordinatesAndRefusesUnusableTextures) {
  TextureEntry* entry = MakeTexture(64, 32, std::vector<uint32_t>(64 * 32, 0xFFFFFFFF));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Log2Width, 6u);
  EXPECT_EQ(entry->Log2Height, 5u);
  TriangleRecord r = Tri(0, 0, 1, 1, 2, 2, 1, 1, 1, TRI_TEXTURED);
  r.Texture = entry;
  r.Vertex[0].U = 0x100000;
  r.Vertex[0].V = -0x100000;
  ASSERT_TRUE(PrepareTriangle(&r));
  // Coordinates arrive in 256ths of the texture with a 12-bit fraction and leave in texels. For a
  // width of 64 the shift is 8 - 6 = 2, so 0x100000 becomes 0x40000, which is 64 texels. For a
  // height of 32 it is 8 - 5 = 3.
  EXPECT_EQ(r.Vertex[0].U, 0x100000 >> 2);
  EXPECT_EQ(r.Vertex[0].V, -0x100000 >> 3);
  // A textured record is refused without a texture, and also with one wider than 256 texels, here
  // 512.
  TriangleRecord missing = Tri(0, 0, 1, 1, 2, 2, 1, 1, 1, TRI_TEXTURED);
  EXPECT_FALSE(PrepareTriangle(&missing));
  TextureEntry wide = *entry;
  wide.Log2Width = 9;
  missing.Texture = &wide;
  EXPECT_FALSE(PrepareTriangle(&missing));
}

TEST_F(RasterizerTest, ScanConversionCoversThePartsPixelCounts) {
  // Row y holds 10 - y pixels, so the rows add up to 10 + 9 + ... + 1 = 55. The sloping edge
  // itself is left out.
  Draw(Tri(0, 0, 10, 0, 0, 10, ~0u, ~0u, ~0u), DrawTri32FlatOpaque);
  EXPECT_EQ(CountLit(), 55);
  for (int y = 0; y < 10; ++y) {
    EXPECT_NE(Pixel32(9 - y, y), 0u) << y;
    EXPECT_EQ(Pixel32(10 - y, y), 0u) << y;
  }
  Fill32(0);
  ClearDepthBuffer();
  // The slope is now the left edge. After one row it stands at 4090, still pixel 0, and after nine
  // at 36810, pixel 8. The rows hold 10, 10, 9, 8 and so on down to 2 pixels, 64 in all.
  Draw(Tri(10, 0, 0, 0, 10, 10, ~0u, ~0u, ~0u), DrawTri32FlatOpaque);
  EXPECT_EQ(CountLit(), 64);
  EXPECT_NE(Pixel32(0, 0), 0u);
  EXPECT_NE(Pixel32(0, 1), 0u);  // short edge steps 4090 per line, not 4096
  EXPECT_EQ(Pixel32(0, 2), 0u);
  EXPECT_NE(Pixel32(8, 9), 0u);
  EXPECT_EQ(Pixel32(7, 9), 0u);
  Fill32(0);
  ClearDepthBuffer();
  // The right and bottom limits are exclusive, so a 4 by 4 clip leaves 16 pixels. Column 3 is the
  // last one drawn.
  Draw(Tri(0, 0, 10, 0, 0, 10, ~0u, ~0u, ~0u), DrawTri32FlatOpaque, 4, 4);
  EXPECT_EQ(CountLit(), 16);
  for (int y = 0; y < 4; ++y) EXPECT_NE(Pixel32(3, y), 0u);
  // Zero height and zero area draw nothing.
  Fill32(0);
  Draw(Tri(0, 5, 10, 5, 20, 5, ~0u, ~0u, ~0u), DrawTri32FlatOpaque);
  Draw(Tri(0, 0, 5, 5, 10, 10, ~0u, ~0u, ~0u), DrawTri32FlatOpaque);
  EXPECT_EQ(CountLit(), 0);
}

TEST_F(RasterizerTest, OpaqueAndAddRulesOnExactPixels) {
  Draw(Cover(0x80FF4020), DrawTri32FlatOpaque);
  // The opaque fillers copy the alpha byte along with the colour.
  EXPECT_EQ(Pixel32(1, 1), 0x80FF4020u);
  EXPECT_EQ(Depth(1, 1), 0x100u + RasterState.DepthEpochBias);
  Draw(Cover(0x80FF4020), DrawTri32GouraudOpaque);
  EXPECT_EQ(Pixel32(1, 1), 0x80FF4020u);
  // Sums above 0xFF stop there instead of wrapping: 0xC0 + 0xC0 is 0x180 and gives 0xFF.
  const struct {
    uint32_t source, destination, expected;
  } adds[] = {{0xC0, 0xC0, 0xFF}, {0x10, 0x20, 0x30}};
  for (const auto& c : adds) {
    // Multiplying by 0x010101 puts the same byte into all three colour channels.
    Fill32(0xFF000000u | c.destination * 0x010101u);
    ClearDepthBuffer();
    Draw(Cover(0xFF000000u | c.source * 0x010101u), DrawTri32GouraudAdd);
    EXPECT_EQ(Pixel32(1, 1) & 0xFFFFFF, c.expected * 0x010101u);
  }
}

TEST_F(RasterizerTest, AlphaBlendOverAThirtyTwoBitPixel) {
  // Destination 100, source 200: the Gouraud row gives the worked values; the
  // flat row's 257/4 scaling gives its own.
  const struct {
    TriangleFiller filler;
    uint32_t alpha, expected;
  } cases[] = {{DrawTri32GouraudAlpha, 0, 100},   {DrawTri32GouraudAlpha, 128, 150}, {DrawTri32GouraudAlpha, 255, 200},
               {DrawTri32FlatAlpha, 0, 100},      {DrawTri32FlatAlpha, 128, 151},    {DrawTri32FlatAlpha, 255, 201},
               {DrawTri32GouraudAlphaDepth, 128, 150}, {DrawTri32FlatVertexAlpha, 128, 151}};
  // The flat fillers come out one higher than the Gouraud ones at alpha 128 and 255, even passing
  // the source value 200. Both roundings are pinned, so a faster formula must reproduce each of
  // them.
  for (const auto& c : cases) {
    Fill32(0xFF646464);
    ClearDepthBuffer();
    Draw(Cover((c.alpha << 24) | 0xC8C8C8), c.filler);
    EXPECT_EQ(Pixel32(1, 1), c.expected * 0x010101u) << c.alpha;  // alpha byte 0
  }
}

// The depth-writing fillers store depth only from source alpha 128 up, so faint pixels do not hide
// what is drawn behind them later. The plain alpha and add fillers leave depth alone even at 255.
TEST_F(RasterizerTest, AlphaDepthWritesDepthFromSourceAlpha128) {
  const struct {
    TriangleFiller filler;
    uint32_t alpha;
    bool writes;
  } cases[] = {{DrawTri32GouraudAlphaDepth, 127, false}, {DrawTri32GouraudAlphaDepth, 128, true},
               {DrawTri32FlatAlphaDepth, 127, false},    {DrawTri32FlatAlphaDepth, 128, true},
               {DrawTri32GouraudAlpha, 255, false},      {DrawTri32GouraudAdd, 255, false}};
  for (const auto& c : cases) {
    ClearDepthBuffer();
    const uint32_t before = Depth(1, 1);
    Draw(Cover(c.alpha << 24 | 0x808080), c.filler);
    EXPECT_EQ(Depth(1, 1) != before, c.writes) << c.alpha;
  }
  // Vertex alpha 255 over texel alpha 128: source alpha 0x7FF, no depth.
  TextureEntry* entry = MakeTexture(1, 1, {0x80FFFFFF});
  TriangleRecord r = Cover(0xFFFFFFFF, TRI_TEXTURED);
  r.Vertex[1].Colour = 0xFFFFFFFE;  // keeps the record Gouraud
  r.Texture = entry;
  ClearDepthBuffer();
  const uint32_t before = Depth(1, 1);
  Draw(r, DrawTri32TexGouraudAlphaDepth);
  EXPECT_EQ(Depth(1, 1), before);
}

TEST_F(RasterizerTest, TexturesModulateAndWrap) {
  // The Gouraud path loses one level, so 255 x 255 gives 254, while the flat path returns 255
  // unchanged.
  const struct {
    TriangleFiller filler;
    uint32_t vertex, texel, expected;
  } cases[] = {{DrawTri32TexGouraudOpaque, 255, 255, 254},
               {DrawTri32TexGouraudOpaque, 255, 128, 127},
               {DrawTri32TexFlatOpaque, 255, 255, 255}};
  for (const auto& c : cases) {
    textures.Free();
    TextureEntry* entry = MakeTexture(1, 1, {0xFF000000u | c.texel * 0x010101u});
    TriangleRecord r = Cover(0xFF000000u | c.vertex * 0x010101u, TRI_TEXTURED);
    r.Texture = entry;
    ClearDepthBuffer();
    Draw(r, c.filler);
    EXPECT_EQ(Pixel32(1, 1) & 0xFF, c.expected);
  }
  // u = -0.5 texel in a 64-texel-wide texture fetches column 63.
  std::vector<uint32_t> columns(64);
  // Each texel's blue byte is its column number, so the drawn pixel tells which column was
  // fetched.
  for (uint32_t x = 0; x < 64; ++x) columns[x] = 0xFF000000u | x;
  TextureEntry* entry = MakeTexture(64, 1, columns);
  TriangleRecord r = Tri(0, 0, 1, 0, 0, 1, ~0u, ~0u, ~0u, TRI_TEXTURED);  // one pixel at (0, 0)
  r.Texture = entry;
  PrepareTriangle(&r);
  // Set after PrepareTriangle, so these are already texels with a 12-bit fraction: -0x800 is half
  // a texel left of column 0. It rounds down to -1 and wraps to 63. Drawing goes straight to the
  // filler because Draw would prepare the record again.
  for (TriangleVertex& v : r.Vertex) v.U = -0x800, v.V = 0;
  ClearDepthBuffer();
  DrawTri32TexFlatOpaque(&r, 0, 0, 32, 16);
  EXPECT_EQ(Pixel32(0, 0), 0xFF00003Fu);
}

// A 32 x 16 texture magnified eight times over a quad of two triangles: every
// pixel, including the rows and columns beside the quad's edges and the
// shared diagonal, shows the texel at position (c + 1, line), on every path.
TEST_F(RasterizerTest, MagnifiedTextureKeepsExactTexelsBesideEdges) {
  ASSERT_TRUE(display.Open(256, 128, 32));
  std::vector<uint32_t> coded(32 * 16);
  // Red carries the column and green the line, so no two texels are alike and a wrong fetch cannot
  // go unnoticed.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) coded[y * 32 + x] = 0xFF000000u | (x * 8) << 16 | (y * 16) << 8 | (x ^ y);
  TextureEntry* entry = MakeTexture(32, 16, coded);
  ASSERT_NE(entry, nullptr);
  // Flat white modulation: (T x 16383) >> 16 >> 4 per lane, T = t x 257 >> 2.
  const auto modulated = [](uint32_t texel) {
    uint32_t out = 0;
    // A white channel stays at 255: 255 x 257 >> 2 is 16383, and 16383 x 16383 >> 20 is 255.
    for (int k = 0; k < 4; ++k) out |= ((16383 * ((((texel >> (8 * k)) & 0xFF) * 257) >> 2)) >> 20) << (8 * k);
    return out;
  };
  // SetRasterPath says whether the machine can run a path, so AVX2 is tested only where it is
  // accepted.
  std::vector<RasterPath> paths = {RasterPath::Scalar, RasterPath::Sse2};
  if (SetRasterPath(RasterPath::Avx2)) paths.push_back(RasterPath::Avx2);
  for (RasterPath path : paths) {
    ASSERT_TRUE(SetRasterPath(path));
    Fill32(0);
    ClearDepthBuffer();
    // The two triangles share the diagonal from (256, 0) to (0, 128). A coordinate of 0x100000
    // spans the whole texture, so a texel covers 8 by 8 pixels.
    const int32_t corners[2][6] = {{0, 0, 256, 0, 0, 128}, {0, 128, 256, 0, 256, 128}};
    const int32_t uv[2][6] = {{0, 0, 0x100000, 0, 0, 0x100000}, {0, 0x100000, 0x100000, 0, 0x100000, 0x100000}};
    for (int t = 0; t < 2; ++t) {
      TriangleRecord r = Tri(corners[t][0], corners[t][1], corners[t][2], corners[t][3], corners[t][4], corners[t][5],
                             ~0u, ~0u, ~0u, TRI_TEXTURED);
      r.Texture = entry;
      for (int k = 0; k < 3; ++k) r.Vertex[k].U = uv[t][2 * k], r.Vertex[k].V = uv[t][2 * k + 1];
      PrepareTriangle(&r);
      DrawTri32TexFlatOpaque(&r, 0, 0, 256, 128);
    }
    int wrong = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 256; ++x) {
        // The column runs one pixel ahead: x = 7 already shows texel 1, and x = 255 gives 256 / 8
        // = 32, which wraps to texel 0.
        const uint32_t texel = coded[(y / 8) * 32 + ((x + 1) / 8) % 32];
        // All wrong pixels are counted, but only the first five are printed.
        if (Pixel32(x, y) != modulated(texel) && wrong++ < 5)
          ADD_FAILURE() << "path " << int(path) << " pixel " << x << "," << y << ": " << std::hex << Pixel32(x, y);
      }
    EXPECT_EQ(wrong, 0) << "path " << int(path);
  }
}

TEST_F(RasterizerTest, SixteenBitPixelsPackThroughTheChannelLayout) {
  ASSERT_TRUE(display.Open(32, 16, 16));
  // In the 5-6-5 layout 0x80 becomes 16, 32 and 16, and 16 << 11 | 32 << 5 | 16 is 0x8410.
  const struct {
    uint32_t colour;
    uint16_t expected;
  } cases[] = {{0xFFFFFFFF, 0xFFFF}, {0xFF808080, 0x8410}};
  for (const auto& c : cases) {
    ClearDepthBuffer();
    Draw(Cover(c.colour), DrawTri16FlatOpaque);
    uint16_t p;
    // The byte offset of pixel (1, 1): one row of 32 pixels plus one, at 2 bytes each.
    std::memcpy(&p, &display.pixels[(32 + 1) * 2], 2);
    EXPECT_EQ(p, c.expected);
  }
  // Alpha over 16 bits reads the fields back at their precision.
  std::fill(display.pixels.begin(), display.pixels.end(), 0xFF);
  ClearDepthBuffer();
  Draw(Cover(0x80000000), DrawTri16GouraudAlpha);
  uint16_t p;
  std::memcpy(&p, &display.pixels[(32 + 1) * 2], 2);
  EXPECT_EQ(p, 0x7BEF);  // white 31/63/31 halved: 15, 31, 15
}

TEST_F(RasterizerTest, ImageGroupKeepsSourceAlpha) {
  std::vector<uint32_t> image(32 * 16, 0x12345678);
  // Image drawing gets a depth buffer of its own. The old binding is kept and put back at the end,
  // so RasterState is not left pointing at this local vector.
  DepthBufferBinding own{nullptr, 0, 0, 0};
  std::vector<uint32_t> depth(32 * 16, 0xFFFFFFFF);
  own.Buffer = depth.data(), own.Width = 32, own.Height = 16, own.EpochBias = 0xFFFFFFFF;
  const DepthBufferBinding old = SwapDepthBuffer(own);
  RasterState.ImageTarget = image.data();
  TriangleRecord r = Cover(0x80FFFFFF, TRI_SLOT_ALPHA);
  PrepareTriangle(&r);
  EXPECT_EQ(r.Vertex[0].CameraZ, 0xFFu);  // the image bias wraps z down by one
  DrawTriImgFlatAlpha(&r, 0, 0, 32, 16);
  // The pixel takes the source colour and alpha whole, with nothing of the 0x12345678 beneath it
  // mixed in.
  EXPECT_EQ(image[32 + 1], 0x80FFFFFFu);
  EXPECT_EQ(depth[32 + 1], 0xFFFFFFFFu);  // no depth write
  TriangleRecord d = Cover(0x80FFFFFF, TRI_SLOT_ALPHA_DEPTH);
  PrepareTriangle(&d);
  DrawTriImgFlatAlphaDepth(&d, 0, 0, 32, 16);
  // Alpha 0x80 just reaches the level at which the depth variant stores depth.
  EXPECT_EQ(depth[32 + 1], 0xFFu);
  SwapDepthBuffer(old);
}

TEST_F(RasterizerTest, ImageListPassesOverFrames99And113) {
  const Result<PrimitiveList*> list = CreatePrimitiveList(16);
  ASSERT_TRUE(list.Ok());
  TextureEntry skipped[2] = {};
  skipped[0].FrameIndex = 99;
  skipped[1].FrameIndex = 113;
  for (TextureEntry& e : skipped) {
    TriangleRecord* r = ReservePrimitive(list.value);
    *r = Cover(0xFFFFFFFF, TRI_TEXTURED);
    r->Texture = &e;
  }
  *ReservePrimitive(list.value) = Cover(0xFF00FF00);
  SortDrawList(list.value, 0);
  std::vector<uint32_t> image(32 * 16, 0);
  // The count is zeroed so that it covers this list alone. The two records with skipped frames
  // must neither be drawn nor counted.
  SceneState.SceneTriangleCount = 0;
  DrawTriangleListToImage(list.value, image.data(), 32, 16);
  EXPECT_EQ(SceneState.SceneTriangleCount, 1u);
  EXPECT_EQ(image[32 + 1], 0xFF00FF00u);
  FreePrimitiveList(list.value);
}

TEST_F(RasterizerTest, DepthEpochsCountDownAndClearEvery255Frames) {
  ASSERT_TRUE(display.Open(32, 16, 32));
  EXPECT_EQ(RasterState.DepthEpochBias, 0u);  // after a mode change
  // A marker value in one depth cell shows whether a later call really rewrites the buffer or only
  // moves the epoch.
  RasterState.DepthBuffer[5] = 0x1234;
  ClearDepthBuffer();
  EXPECT_EQ(RasterState.DepthEpochBias, 0xFF000000u);
  EXPECT_EQ(RasterState.DepthBuffer[5], 0xFFFFFFFFu);
  RasterState.DepthBuffer[5] = 0x1234;
  // The epoch is the top byte of a depth and goes down by one each frame: 0xFF - 254 = 1. Until
  // then the marker survives, as nothing is cleared.
  for (int i = 0; i < 254; ++i) ClearDepthBuffer();
  EXPECT_EQ(RasterState.DepthEpochBias, 0x01000000u);
  EXPECT_EQ(RasterState.DepthBuffer[5], 0x1234u);
  ClearDepthBuffer();
  EXPECT_EQ(RasterState.DepthEpochBias, 0xFF000000u);
  EXPECT_EQ(RasterState.DepthBuffer[5], 0xFFFFFFFFu);

  // The far pixel of epoch 0xFE does not hide the near pixel of epoch 0xFD.
  RasterState.DepthEpochBias = 0xFE000000;
  TriangleRecord far = Cover(0xFFFF0000);
  // The largest depth that leaves the top byte to the epoch. Smaller values are nearer, and any
  // depth of epoch 0xFD is below any of epoch 0xFE, so old pixels lose without a clear.
  for (TriangleVertex& v : far.Vertex) v.CameraZ = 0xFFFFFF;
  Draw(far, DrawTri32FlatOpaque);
  EXPECT_EQ(Depth(1, 1), 0xFEFFFFFFu);
  RasterState.DepthEpochBias = 0xFD000000;
  TriangleRecord near = Cover(0xFF00FF00);
  for (TriangleVertex& v : near.Vertex) v.CameraZ = 0;
  Draw(near, DrawTri32FlatOpaque);
  EXPECT_EQ(Pixel32(1, 1), 0xFF00FF00u);
}

TEST_F(RasterizerTest, ModeChangesPickTheListRendererAndResizeDepth) {
  ASSERT_TRUE(display.Open(32, 16, 16));
  EXPECT_EQ(RasterState.ListRenderer, DrawTriangleList16);
  EXPECT_EQ(GraphicsVectors.SetVideoMode, OnDisplayModeSetRaster);
  display.surface.BytesPerPixel = 4;  // what the driver's mode set leaves
  // Moves the bias off zero, so that the zero found after the mode change shows a reset.
  ClearDepthBuffer();
  ASSERT_TRUE(GraphicsVectors.SetVideoMode(64, 8, 32, 0).Ok());
  EXPECT_EQ(RasterState.ListRenderer, DrawTriangleList32);
  EXPECT_EQ(RasterState.DepthWidth, 64u);
  // The pitch is in bytes: 64 depths of 4 bytes.
  EXPECT_EQ(RasterState.DepthPitch, 256u);
  EXPECT_EQ(RasterState.DepthEpochBias, 0u);
  // A failing link before the hook changes nothing.
  RasterState.PreviousSetVideoMode = [](uint32_t, uint32_t, uint32_t, uint32_t) { return Failure(0x18); };
  display.surface.BytesPerPixel = 2;
  // The earlier link's error comes back unchanged, and the renderer and depth size of the last
  // good mode stay in force.
  const Status failed = GraphicsVectors.SetVideoMode(16, 16, 16, 0);
  EXPECT_TRUE(failed.Failed());
  EXPECT_EQ(failed.error, 0x18u);
  EXPECT_EQ(RasterState.ListRenderer, DrawTriangleList32);
  EXPECT_EQ(RasterState.DepthWidth, 64u);
}

// Scenes rendered through the whole path: the first frame is the golden one,
// and the epochs must not change it over 600 frames. Bits 15: a 16-bit
// display in the 5-5-5 layout.
class RasterizerSceneTest : public RasterizerTest {
 protected:
  // Returns the first frame's hash and reports the first later frame that differs from it. The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  uint64_t Render(const char* scene, uint32_t width, uint32_t height, uint32_t bits, int frames = 1,
                  RasterPath path = BestRasterPath()) {
    EXPECT_TRUE(display.Open(width, height, bits == 15 ? 16 : bits));
    if (bits == 15) {
      // The display opens as 5-6-5, so the masks are replaced, the constants derived from them are
      // computed again, and then the rasterizer takes them over. The order matters, as each step
      // reads the one before.
      SetPixelChannelMasks(0x7c00, 0x3e0, 0x1f);
      ComputePixelFormatConstants();
      UpdateRasterPixelFormat();
    }
    EXPECT_TRUE(SetRasterPath(path));
    const Result<PrimitiveList*> list = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
    EXPECT_TRUE(list.Ok());
    // Textures are built once and shared by all later renders of the same test.
    if (textures.sets.empty()) {
      EXPECT_TRUE(textures.Build());
    }
    const std::string name = scene;
    uint64_t first = 0;
    for (int f = 0; f < frames; ++f) {
      display.Frame(list.value, [&](PrimitiveList* l) {
        if (name == "mixed") scenes::FillMixed(l, textures, int32_t(width), int32_t(height));
        if (name == "terrain") scenes::FillTerrain(l, textures, int32_t(width), int32_t(height));
        if (name == "battle") scenes::FillBattle(l, textures, int32_t(width), int32_t(height), 3000);
      });
      const uint64_t hash = scenes::HashBytes(display.pixels.data(), display.pixels.size());
      if (f == 0) first = hash;
      if (hash != first) {
        ADD_FAILURE() << scene << " frame " << f << " differs";
        break;
      }
    }
    FreePrimitiveList(list.value);
    return first;
  }
};

// These values hold for the scene builders as well as the fillers, so a changed scene needs new
// hashes too.
TEST_F(RasterizerSceneTest, GoldenScenesMatchStoredHashes) {
  const struct {
    const char* scene;
    uint32_t bits;
    uint64_t hash;
  } cases[] = {{"mixed", 32, 17862323959714503175ull},   {"mixed", 16, 15430776448718442464ull},
               {"terrain", 32, 5863456088175435025ull},  {"terrain", 16, 7698958388992442760ull},
               {"battle", 32, 7831413801784556186ull},   {"battle", 16, 8293458117003319663ull}};
  for (const auto& c : cases)
    EXPECT_EQ(Render(c.scene, 320, 240, c.bits), c.hash) << c.scene << " " << c.bits;
}

// The mixed scene through the image fillers: pixels with their alpha, and
// the depth they leave.
uint64_t RenderImage(scenes::MemoryDisplay& display, scenes::Textures& textures, RasterPath path) {
  constexpr int32_t W = 320, H = 240;
  EXPECT_TRUE(display.Open(W, H, 32));  // a fresh depth buffer
  EXPECT_TRUE(SetRasterPath(path));
  const Result<PrimitiveList*> list = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
  EXPECT_TRUE(list.Ok());
  // A background that is neither clear nor opaque, so pixels that were wrongly touched or missed
  // change the hash.
  std::vector<uint32_t> image(size_t(W) * H, 0x12345678);
  ClearDepthBuffer();
  ResetPrimitiveList();
  scenes::FillMixed(list.value, textures, W, H);
  SortDrawList(list.value, 0);
  DrawTriangleListToImage(list.value, image.data(), W, H);
  FreePrimitiveList(list.value);
  // Depth is hashed along with the pixels. The factor 3 keeps two equal hashes from cancelling out
  // in the exclusive or.
  return scenes::HashBytes(image.data(), image.size() * 4) ^
         (scenes::HashBytes(RasterState.DepthBuffer, size_t(W) * H * 4) * 3);
}

TEST_F(RasterizerSceneTest, EveryInstructionSetDrawsTheSameBytes) {
  std::vector<RasterPath> paths = {RasterPath::Sse2};
  if (SetRasterPath(RasterPath::Avx2)) paths.push_back(RasterPath::Avx2);
  for (const char* scene : {"mixed", "terrain", "battle"})
    for (uint32_t bits : {32u, 16u, 15u}) {
      // The scalar path is the reference for every other path, so this test needs no stored
      // hashes.
      const uint64_t reference = Render(scene, 320, 240, bits, 1, RasterPath::Scalar);
      for (RasterPath path : paths)
        EXPECT_EQ(Render(scene, 320, 240, bits, 1, path), reference) << scene << " " << bits << " path " << int(path);
    }
  const uint64_t reference = RenderImage(display, textures, RasterPath::Scalar);
  for (RasterPath path : paths)
    EXPECT_EQ(RenderImage(display, textures, path), reference) << "image path " << int(path);
}

// The tiled fill against a plain walk of the fillers over the same clip: a
// clip off the origin and not a whole number of tiles, the mixed scene plus
// triangles reaching far past the screen, at several thread counts.
TEST_F(RasterizerSceneTest, TiledFillDrawsThePlainWalksBytesAtEveryThreadCount) {
  constexpr int32_t W = 333, H = 201;
  const RasterClip clip{5, 3, 330, 197};
  ASSERT_TRUE(textures.Build());
  for (uint32_t bits : {32u, 16u}) {
    ASSERT_TRUE(display.Open(W, H, bits));
    const Result<PrimitiveList*> created = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
    ASSERT_TRUE(created.Ok());
    PrimitiveList* list = created.value;
    scenes::FillMixed(list, textures, W, H);
    const int32_t far[][6] = {
        {-6000, -40, 9000, 90, 100, 4000}, {160, -3000, -900, 100, 5000, 180}, {-500000, 10, 500000, 60, 20, 150}};
    uint32_t colour = 0x80FF2040;
    for (const auto& xy : far) {
      TriangleRecord* r = ReservePrimitive(list);
      ASSERT_NE(r, nullptr);
      *r = Tri(xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], colour, 0xFF00FF00, 0xC00000FF, TRI_SLOT_ALPHA);
      // Flips the first vertex between 0x80FF2040 and 0xFFFFDFBF, so both translucent and opaque
      // corners reach far outside the clip.
      colour ^= 0x7F00FFFF;
    }
    SortDrawList(list, 0);
    // Preparing changes records in place, so each run copies these back. Otherwise depths would be
    // biased and texture coordinates scaled twice.
    const std::vector<TriangleRecord> recorded(list->Records, list->Records + list->Count);
    const auto restart = [&] {
      std::copy(recorded.begin(), recorded.end(), list->Records);
      SortDrawList(list, 0);
      std::fill(display.pixels.begin(), display.pixels.end(), 0x5A);
      // The depths are written directly and the epoch is set by hand, because ClearDepthBuffer
      // would often only count the epoch down and leave old depths behind.
      std::fill_n(RasterState.DepthBuffer, size_t(W) * H, DEPTH_CLEAR_VALUE);
      RasterState.DepthEpochBias = DEPTH_EPOCH_FIRST;
    };
    // Covers the whole display and not just the clip, so a write outside the clip changes the hash
    // as well.
    const auto hash = [&] {
      return scenes::HashBytes(display.pixels.data(), display.pixels.size()) ^
             scenes::HashBytes(RasterState.DepthBuffer, size_t(W) * H * 4) * 3;
    };
    restart();
    const TriangleFiller* table = TriangleFillerTable[bits == 16 ? FILLERS_SCREEN16 : FILLERS_SCREEN32];
    // The reference walk runs on this thread: each record is prepared and then drawn over the full
    // clip by the filler its flags select. Records that cannot be prepared are passed over.
    for (TriangleRecord* r = FirstPrimitive(list); r != nullptr; r = NextPrimitive(list))
      if (PrepareTriangle(r)) table[DispatchIndex(r->Flags)](r, clip.x1, clip.y1, clip.x2, clip.y2);
    const uint64_t reference = hash();
    for (uint32_t threads : {1u, 2u, 7u, 0u}) {
      SetRasterThreads(threads);
      restart();
      RasterState.ListRenderer(list, clip.x1, clip.y1, clip.x2, clip.y2);
      EXPECT_EQ(hash(), reference) << bits << " bits, " << GetRasterThreads() << " threads";
      if (threads == 7u) {
        // The calling thread works too, so seven threads mean six helpers.
        EXPECT_EQ(LastRasterHelpers(), 6u) << "the scene is shared";
      }
    }
    // Lists in quick succession: workers that wake late find their places
    // withdrawn or take a later list's, and every list still comes out whole.
    SetRasterThreads(7);
    // Each round starts from the same pixels, depths and records, so a tile that a late worker
    // left out or drew twice changes the hash.
    for (int round = 0; round < 40; ++round) {
      restart();
      RasterState.ListRenderer(list, clip.x1, clip.y1, clip.x2, clip.y2);
      ASSERT_EQ(hash(), reference) << bits << " bits, round " << round;
    }
    FreePrimitiveList(list);
  }
}

// Pages that fault on any access on both sides of one writable page.
class GuardedPage {
 public:
  // Maps three pages and takes all access away from the outer two. If the mapping or either
  // protection fails, base is null and ok() is false, so the caller must check before using begin
  // or end.
  GuardedPage() {
    size = size_t(sysconf(_SC_PAGESIZE));
    void* m = mmap(nullptr, 3 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    base = static_cast<uint8_t*>(m);
    if (mprotect(base, size, PROT_NONE) != 0 || mprotect(base + 2 * size, size, PROT_NONE) != 0) Release();
  }
  ~GuardedPage() { Release(); }
  // The byte before begin() and the byte at end() both lie on pages that fault.
  uint8_t* begin() const { return base + size; }
  uint8_t* end() const { return base + 2 * size; }
  bool ok() const { return base != nullptr; }
  size_t size = 0;

 private:
  // Clears base, so the destructor does nothing more after a failed constructor has already
  // unmapped the pages.
  void Release() {
    if (base != nullptr) munmap(base, 3 * size);
    base = nullptr;
  }
  uint8_t* base = nullptr;
};

// A tile's fill touches no byte of the row outside the tile, not even to
// write back what it read: a neighbouring tile's thread may be drawing
// there. The row's pixels and depths end on a page that faults on any
// access, once at the tile's left edge and once at its right, for every
// filler of both screen groups, on every instruction set, with spans that
// cross the whole clip and tiles of widths that are and are not whole blocks.
TEST_F(RasterizerSceneTest, TileFillsTouchNothingOutsideTheirTile) {
  GuardedPage pixelPage, depthPage;
  ASSERT_TRUE(pixelPage.ok() && depthPage.ok());
  ASSERT_TRUE(textures.Build());
  std::vector<RasterPath> paths = {RasterPath::Scalar, RasterPath::Sse2};
  if (SetRasterPath(RasterPath::Avx2)) paths.push_back(RasterPath::Avx2);
  constexpr int32_t W = 256;
  const RasterClip clip{0, 0, W, 8};
  for (uint32_t bits : {32u, 16u}) {
    ASSERT_TRUE(display.Open(W, 8, bits));
    const uint32_t bytes = bits / 8;
    const uint32_t group = bits == 16 ? FILLERS_SCREEN16 : FILLERS_SCREEN32;
    // The surface and the depth buffer are pointed at the guarded pages below. The real pointers
    // are put back before the next display is opened and before TearDown.
    uint8_t* const savedPixels = display.surface.Pixels;
    uint32_t* const savedDepth = RasterState.DepthBuffer;
    for (RasterPath path : paths) {
      ASSERT_TRUE(SetRasterPath(path));
      for (int32_t width : {1, 3, 4, 5, 8, 13, 16, 37}) {
        for (bool leftEdge : {true, false}) {
          // The tile starts well inside the clip, so the spans come in from the left and carry on
          // past its right edge.
          const int32_t x1 = 100;
          const RasterClip tile{x1, 0, x1 + width, 1};
          // Pixel x sits at begin + (x - x1) * bytes, or ends the page at x2.
          uint8_t* pixels = leftEdge ? pixelPage.begin() - size_t(x1) * bytes : pixelPage.end() - size_t(tile.x2) * bytes;
          // Depths take 4 bytes at either colour depth, so their page is offset by 4 a pixel while
          // the pixels use the display's own size.
          uint32_t* depth = reinterpret_cast<uint32_t*>(leftEdge ? depthPage.begin() - size_t(x1) * 4
                                                                 : depthPage.end() - size_t(tile.x2) * 4);
          display.surface.Pixels = pixels;
          RasterState.DepthBuffer = depth;
          uint32_t drawn = 0;
          for (uint32_t slot = 0; slot < FILLER_TABLE_SIZE; ++slot) {
            // Only the tile's own bytes are prepared, since touching a neighbour here would fault
            // as well.
            std::memset(pixels + size_t(x1) * bytes, 0x5A, size_t(width) * bytes);
            std::fill_n(depth + x1, width, DEPTH_CLEAR_VALUE);
            // The top edge lies on row 0 and runs from -40 to 40 past the clip, so the row is
            // crossed from end to end. The slot number in the flags makes the record match the
            // filler under test.
            TriangleRecord r = Tri(-40, 0, W + 40, 0, -40, 6, 0xC0FF8040, 0x60208010, 0xF01020FF,
                                   slot << TRI_DISPATCH_SHIFT);
            r.Texture = textures.Entry(0);
            if (!PrepareTriangle(&r)) continue;
            TileFillerTable[group][slot](&r, clip, tile);
            // Fillers that leave depth alone add nothing, so the total is checked over all slots
            // rather than for each. It shows that the fills really reached the tile and did not
            // pass by drawing nothing.
            for (int32_t x = x1; x < tile.x2; ++x) drawn += depth[x] != DEPTH_CLEAR_VALUE;
          }
          EXPECT_GT(drawn, 0u) << bits << " bits, path " << int(path) << ", width " << width;
        }
      }
    }
    display.surface.Pixels = savedPixels;
    RasterState.DepthBuffer = savedDepth;
  }
}

// An epoch cycle lasts 255 frames, so 600 frames pass through more than two of them. Render itself
// compares every frame with the first, and so its result is not needed here.
TEST_F(RasterizerSceneTest, SixHundredFramesThroughTheEpochWrapLookTheSame) {
  Render("mixed", 96, 64, 32, 600);
}

}  // namespace
