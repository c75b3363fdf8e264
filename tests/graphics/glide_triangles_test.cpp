// Glide triangle drawing: the vertices handed to Glide, the state changes per
// record, the held display lock, and the golden scenes against the software path.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "../../tools/sceneview/scenes.h"
#include "glide_fixture.h"
#include "graphics/drivers/glide_triangles.h"
#include "graphics/rasterizer.h"
#include "host/reference_rasterizer.h"

namespace {

using test_support::GlideTest;
using test_support::SolidFrame;

class GlideTriangleTest : public GlideTest {
 protected:
  void SetUp() override {
    GlideTest::SetUp();
    Start();
    ASSERT_TRUE(SetGlideMode().Ok());
    const Result<PrimitiveList*> created = CreatePrimitiveList(256);
    ASSERT_TRUE(created.Ok());
    list = created.value;
    ResetPrimitiveList();
  }
  void TearDown() override {
    FreePrimitiveList(list);
    GlideTest::TearDown();
  }

  TriangleRecord* Add(uint32_t flags, uint32_t z, TextureSet* set = nullptr) {
    TriangleRecord* r = ReservePrimitive(list);
    std::memset(r, 0, sizeof *r);
    const int32_t xy[6] = {100 << 12, 100 << 12, 200 << 12, 100 << 12, 100 << 12, 200 << 12};
    for (int k = 0; k < 3; ++k) {
      r->Vertex[k].ScreenX = xy[2 * k];
      r->Vertex[k].ScreenY = xy[2 * k + 1];
      r->Vertex[k].CameraZ = z;
      r->Vertex[k].Colour = 0xff808080;
    }
    r->Flags = flags;
    if (set != nullptr) {
      r->Texture = &set->Entries()[0];
      r->Flags |= TRI_TEXTURED;
    }
    return r;
  }
  std::vector<std::string> Draw() {
    SortDrawList(list, 0);
    host::StartGlideCallLog();
    DrawTrianglesGlide(0, 0, 640, 480, list);
    return host::GlideCallLog();
  }
  static size_t Count(const std::vector<std::string>& log, const std::string& name) {
    return size_t(std::count(log.begin(), log.end(), name));
  }

  PrimitiveList* list = nullptr;
};

TEST_F(GlideTriangleTest, VerticesAreClampedAndGetDepthPerspectiveAndTextureCoordinates) {
  gfxwriter::ImageSet images;
  images.Frames.push_back(SolidFrame(64, 32, 0xffffffff));
  TextureSet* set = LoadSet(images);
  TriangleRecord* r = Add(TRI_SLOT_OPAQUE, 4096, set);
  r->Vertex[0].ScreenX = 0x800000;  // 2048.0 pixels
  r->Vertex[1].U = 0x100000;
  r->Vertex[2].V = 0x100000;  // the full height of a 64 x 32 texture
  Draw();
  EXPECT_EQ(r->Vertex[0].ScreenX, 0x7f0000);
  EXPECT_FLOAT_EQ(GlideVertices[0].X, 2032.0f);
  EXPECT_FLOAT_EQ(GlideVertices[0].Y, 100.0f);
  EXPECT_FLOAT_EQ(GlideVertices[0].Z, 262144.0f);
  EXPECT_FLOAT_EQ(GlideVertices[0].Q, 0.5f);
  EXPECT_FLOAT_EQ(GlideVertices[1].S, 128.0f);
  EXPECT_EQ(r->Vertex[2].V, 0x80000);  // v shifted right by 1, u not at all
  EXPECT_FLOAT_EQ(GlideVertices[2].T, 64.0f);
  EXPECT_EQ(GlideVertices[0].Colour, 0xff808080u);
  EXPECT_EQ(SceneState.SceneTriangleCount, 1u);
}

TEST_F(GlideTriangleTest, OnlyStateChangesReachGlide) {
  gfxwriter::ImageSet images;
  images.Frames.push_back(SolidFrame(32, 32, 0xff20a040));
  TextureSet* set = LoadSet(images);
  // Two opaque triangles of one texture: after the first, nothing but the draw.
  Add(TRI_SLOT_OPAQUE, 0x1000, set);
  Add(TRI_SLOT_OPAQUE, 0x1000, set);
  std::vector<std::string> log = Draw();
  const std::vector<std::string> opaque = {"grTexDownloadMipMap", "grTexSource", "grAlphaBlendFunction",
                                           "grDrawTriangle", "grDrawTriangle"};
  EXPECT_EQ(log, opaque);

  // Far to near: textured, untextured, textured of the same texture.
  ResetPrimitiveList();
  Add(TRI_SLOT_ALPHA_DEPTH, 0x3000, set);
  Add(TRI_SLOT_ALPHA_DEPTH, 0x2000);
  Add(TRI_SLOT_ALPHA_DEPTH, 0x1000, set);
  log = Draw();
  EXPECT_EQ(Count(log, "grTexSource"), 0u);  // still the source
  EXPECT_EQ(Count(log, "grColorCombine"), 2u);  // untextured, then textured again
  EXPECT_EQ(Count(log, "grAlphaCombine"), 2u);
  EXPECT_EQ(Count(log, "grAlphaBlendFunction"), 1u);  // opaque to alpha once
  EXPECT_EQ(Count(log, "grDepthMask"), 0u);  // depth writes stay on
  EXPECT_EQ(GlideCombineForm, GLIDE_COMBINE_TEXTURED);
}

TEST_F(GlideTriangleTest, BlendFormAndDepthWritesFollowTheRecord) {
  const struct {
    uint32_t flags;
    uint32_t blend;
    bool depthWrite;
  } cases[] = {
      {TRI_SLOT_OPAQUE, GLIDE_BLEND_OPAQUE, true},         {TRI_SLOT_ALPHA, GLIDE_BLEND_ALPHA, false},
      {TRI_SLOT_ADD, GLIDE_BLEND_ADDITIVE, false},         {TRI_SLOT_ALPHA_DEPTH, GLIDE_BLEND_ALPHA, true},
      {TRI_SLOT_VERTEX_ALPHA, GLIDE_BLEND_ALPHA, true},    {TRI_OVERLAY | TRI_SLOT_ADD, GLIDE_BLEND_ALPHA, false},
      {TRI_OVERLAY | TRI_SLOT_OPAQUE, GLIDE_BLEND_ALPHA, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlideBlendFormOf(c.flags), c.blend) << std::hex << c.flags;
    EXPECT_EQ(GlideDepthWriteOf(c.flags), c.depthWrite) << std::hex << c.flags;
  }
  // An overlay of slot 2 draws with the alpha form and without depth writes.
  Add(TRI_OVERLAY | TRI_SLOT_ADD, 0x1000);
  const std::vector<std::string> log = Draw();
  EXPECT_EQ(Count(log, "grAlphaBlendFunction"), 0u);  // the mode set left the alpha form
  EXPECT_EQ(Count(log, "grDepthMask"), 1u);
  EXPECT_FALSE(GlideDepthWrite);
  // The next clear switches depth writes on again before clearing.
  host::StartGlideCallLog();
  ClearViewportGlide(0, 0, 640, 480);
  const std::vector<std::string> clear = {"grDepthMask", "grViewport", "grClipWindow", "grBufferClear"};
  EXPECT_EQ(host::GlideCallLog(), clear);
  EXPECT_TRUE(GlideDepthWrite);
}

TEST_F(GlideTriangleTest, TextureThatCannotBeResidentDrawsUntextured) {
  gfxwriter::ImageSet images;
  images.Frames.push_back(SolidFrame(32, 32, 0xff0000ff));
  TextureSet* set = LoadSet(images);
  ReleaseGlideTexture(Record(set));  // no texels
  Add(TRI_SLOT_OPAQUE, 0x1000, set);
  const std::vector<std::string> log = Draw();
  EXPECT_EQ(Count(log, "grTexSource"), 0u);
  EXPECT_EQ(Count(log, "grColorCombine"), 1u);
  EXPECT_EQ(GlideCombineForm, GLIDE_COMBINE_UNTEXTURED);
  EXPECT_EQ(host::GlideBufferPixels(host::GR_BUFFER_BACKBUFFER)[120 * 640 + 120], host::PackReference565(0xff808080));
}

TEST_F(GlideTriangleTest, HeldDisplayLockDrawsAndChangesNothing) {
  TriangleRecord* r = Add(TRI_SLOT_OPAQUE, 0x1000);
  r->Vertex[0].ScreenX = 0x800000;
  SortDrawList(list, 0);
  DisplayLock.store(1);
  host::StartGlideCallLog();
  DrawTrianglesGlide(0, 0, 640, 480, list);
  DisplayLock.store(0);
  EXPECT_TRUE(host::GlideCallLog().empty());
  EXPECT_EQ(r->Vertex[0].ScreenX, 0x800000);
  EXPECT_EQ(SceneState.SceneTriangleCount, 0u);
}

// The golden scenes through the software rasterizer and through the board.
// They differ where the paths differ by design: texels in 5-6-5 and 4-4-4-4,
// bilinear filtering and perspective on the board, a 16-bit depth buffer.
class GlideGoldenTest : public GlideTest {
 protected:
  using Fill = void (*)(PrimitiveList*, scenes::Textures&, int32_t, int32_t);
  static constexpr int32_t W = 640, H = 480;

  static void Mixed(PrimitiveList* l, scenes::Textures& t, int32_t w, int32_t h) { scenes::FillMixed(l, t, w, h); }
  static void Terrain(PrimitiveList* l, scenes::Textures& t, int32_t w, int32_t h) { scenes::FillTerrain(l, t, w, h); }
  static void Battle(PrimitiveList* l, scenes::Textures& t, int32_t w, int32_t h) {
    scenes::FillBattle(l, t, w, h, 3000);
  }

  std::vector<uint16_t> Software(Fill fill) {
    scenes::MemoryDisplay display;
    EXPECT_TRUE(display.Open(W, H, 16));
    scenes::Textures textures;
    EXPECT_TRUE(textures.Build());
    const Result<PrimitiveList*> list = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
    display.Frame(list.value, [&](PrimitiveList* l) { fill(l, textures, W, H); });
    std::vector<uint16_t> pixels(size_t(W) * H);
    std::memcpy(pixels.data(), display.pixels.data(), pixels.size() * 2);
    FreePrimitiveList(list.value);
    textures.Free();
    ShutdownSoftwareRasterizer();
    ResetSceneState();
    ResetGraphicsVectors();
    return pixels;
  }

  std::vector<uint16_t> Board(Fill fill) {
    Start();
    EXPECT_TRUE(SetGlideMode().Ok());
    // Through the scene slots, as the game draws: they hand a board to the Glide routines.
    scenes::Textures textures;
    EXPECT_TRUE(textures.Build());
    EXPECT_NE(Record(textures.sets[0])->Glide.Texels, nullptr);
    const Result<PrimitiveList*> list = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
    SceneVectors.BeginScene();
    SceneVectors.ClearViewport(0, 0, W, H);
    ResetPrimitiveList();
    SetCurrentDrawList(list.value);
    fill(list.value, textures, W, H);
    SortDrawList(list.value, 0);
    SceneVectors.DrawTriangleList(list.value, 0, 0, W, H);
    SceneVectors.EndScene();
    EXPECT_GT(host::GlideWindow().triangles, 0u);
    FreePrimitiveList(list.value);
    textures.Free();
    return host::GlideBufferPixels(host::GR_BUFFER_BACKBUFFER);
  }

  struct Difference {
    double meanChannel = 0;   // mean absolute difference per 8-bit channel
    double farPixels = 0;     // share of pixels with a channel more than 64 apart
  };
  static Difference Compare(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    Difference d;
    uint64_t sum = 0, far = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const uint32_t x = host::UnpackReference565(a[i]), y = host::UnpackReference565(b[i]);
      uint32_t worst = 0;
      for (uint32_t shift = 0; shift < 24; shift += 8) {
        const uint32_t diff = uint32_t(std::abs(int32_t((x >> shift) & 0xff) - int32_t((y >> shift) & 0xff)));
        sum += diff;
        worst = std::max(worst, diff);
      }
      far += worst > 64;
    }
    d.meanChannel = double(sum) / double(a.size() * 3);
    d.farPixels = double(far) / double(a.size());
    return d;
  }
};

TEST_F(GlideGoldenTest, ScenesMatchTheSoftwarePathWithinTolerance) {
  // Bounds a little above what the paths give today (mean 11.4, 5.4, 7.2;
  // far pixels 10.0%, 2.7%, 6.9%): the scenes are deterministic, so a change
  // of either path shows. Most far pixels are perspective-correct texturing
  // on the board where the software path interpolates affinely.
  const struct {
    const char* name;
    Fill fill;
    double meanChannel, farPixels;
  } cases[] = {{"mixed", Mixed, 12.0, 0.11}, {"terrain", Terrain, 6.0, 0.03}, {"battle", Battle, 8.0, 0.075}};
  for (const auto& c : cases) {
    const std::vector<uint16_t> software = Software(c.fill);
    const std::vector<uint16_t> board = Board(c.fill);
    ASSERT_EQ(board.size(), software.size());
    const Difference d = Compare(software, board);
    std::printf("%s: mean channel difference %.2f, far pixels %.4f\n", c.name, d.meanChannel, d.farPixels);
    EXPECT_LT(d.meanChannel, c.meanChannel) << c.name;
    EXPECT_LT(d.farPixels, c.farPixels) << c.name;
    // Every scene leaves something on the screen.
    EXPECT_GT(std::count_if(board.begin(), board.end(), [](uint16_t p) { return p != 0; }), W * H / 10) << c.name;
    ShutdownDisplayDriver();
    started_ = false;
    ResetGlideDriver();
    ResetDisplayDriver();
    ResetDirect3DTextures();
    ResetSceneState();
    FreeAllLibraries();
    ResetGraphicsVectors();
    ASSERT_TRUE(ResolveStaticImports().Ok());
  }
}

}  // namespace
