/*
 * Tests projected shadows from the tile texture up to finished pixels. A shadow pass gives each
 * caster a tile in a set of 8-bit frames, where its silhouette is filled and blurred, and then
 * draws that tile over the ground as a fan of primitives. ShadowState holds the current tile and
 * is shared by all these functions, so a pass has to begin before tiles are filled or advanced.
 * The first fixture works on the texture alone; the second adds a field, a software display and a
 * primitive list, and compares rendered frames.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/images.h"
#include "graphics/primitive_list.h"
#include "graphics/shadows.h"
#include "model_fixture.h"

namespace {

class ShadowsTest : public test_support::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    ResetGraphicsVectors();
    ASSERT_TRUE(CreateShadowTexture(DEFAULT_SHADOW_FRAME_COUNT, DEFAULT_SHADOW_TILE_SIZE, DEFAULT_SHADOW_FRAME_SIZE).Ok());
  }
  void TearDown() override {
    FreeShadowTexture();
    ModelTest::TearDown();
  }

  // The tile around the current centre, row by row.
  std::vector<uint8_t> Tile() {
    // The frame is one byte a pixel with FrameSize bytes to a row. For a 32 pixel tile in a 64
    // pixel frame the corner lies 16 * 64 + 16 = 1040 bytes before the centre.
    const uint32_t t = ShadowState.TileSize, f = ShadowState.FrameSize;
    const uint8_t* top = ShadowTileCentre() - (t / 2) * f - t / 2;
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < t; ++y) pixels.insert(pixels.end(), top + y * f, top + y * f + t);
    return pixels;
  }

  // Positions are whole pixels relative to the tile's centre, stored with 12 fractional bits.
  static ModelVertex At(int32_t x, int32_t y) {
    ModelVertex v{};
    v.ScreenX = x << 12;
    v.ScreenY = y << 12;
    return v;
  }
};

TEST_F(ShadowsTest, SettingsAreClampedToDrawableSizes) {
  // Tile and frame sizes round down to a power of two, so 48 becomes 32 and 100 becomes 64. A
  // frame smaller than its tile is raised to fit it, as in 64, 32 giving 64, 64. The frame count
  // is only limited to a range, so 3 stays 3.
  const struct {
    ShadowSizes in, out;
  } cases[] = {{{16, 32, 64}, {16, 32, 64}},   {{0, 0, 0}, {1, 32, 32}},        {{16, 48, 64}, {16, 32, 64}},
               {{16, 1000, 5000}, {16, 128, 256}}, {{1000, 64, 32}, {64, 64, 64}}, {{3, 33, 100}, {3, 32, 64}}};
  for (const auto& c : cases) {
    const ShadowSizes s = ClampShadowSizes(c.in.frameCount, c.in.tileSize, c.in.frameSize);
    EXPECT_EQ(s.frameCount, c.out.frameCount) << c.in.tileSize;
    EXPECT_EQ(s.tileSize, c.out.tileSize) << c.in.tileSize;
    EXPECT_EQ(s.frameSize, c.out.frameSize) << c.in.tileSize;
  }
  // A zero setting still gives a texture the code can draw with.
  ASSERT_TRUE(CreateShadowTexture(0, 0, 0).Ok());
  // TileUv is the tile's share of the frame with 20 fractional bits: 32 / 32 gives 1.0 here, and
  // the default 32 / 64 gives 0x80000.
  EXPECT_EQ(ShadowState.TileUv, 0x100000);
  EXPECT_GT(ShadowState.HalfExtent, 0);
}

TEST_F(ShadowsTest, TextureLayout) {
  const uint8_t* bytes = GfxBytes(ShadowState.Texture);
  // All 16 frame headers of 32 bytes come first, from 0xa00, and the 64 * 64 byte pixel blocks
  // follow. Frame 1's pixels therefore start at 2560 + 512 + 4096 = 7168.
  EXPECT_EQ(ReadU32(bytes + RH_TOTAL_SIZE), 16u * (64 * 64 + 32) + 0xa00);
  // Palette entry 0x80 is white with alpha 0x80: the pixel value serves as the shadow's opacity.
  EXPECT_EQ(ReadU32(bytes + GFX_PALETTES + 0x80 * 8), 0x80FFFFFFu);
  EXPECT_EQ(ReadU32(bytes + 0xa00 + 32 + 0xc), 0xa00u + 32 * 16 + 64 * 64);  // frame 1's pixels
  EXPECT_EQ(ShadowState.TileUv, 0x80000);
  // One pixel less than half the tile, which leaves an empty border around the silhouette.
  EXPECT_EQ(ShadowState.HalfExtent, 15 << 12);
  EXPECT_EQ(ShadowState.Set->FrameCount, 16u);
}

TEST_F(ShadowsTest, TilesRunAcrossFramesUntilFull) {
  BeginShadowPass();
  EXPECT_EQ(ShadowState.CentreOffset, (65u * 32) / 2);
  // A 64 pixel frame holds 2 * 2 tiles of 32, so the fourth advance moves on to frame 1 and the
  // 64th exhausts all 16 frames.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(ShadowState.Full);
    AdvanceShadowTile();
  }
  EXPECT_EQ(ShadowState.Frame, 1u);
  EXPECT_EQ(ShadowState.CentreOffset, 64u * 64 + (65u * 32) / 2);
  for (int i = 4; i < 64; ++i) AdvanceShadowTile();
  EXPECT_TRUE(ShadowState.Full);
}

TEST_F(ShadowsTest, HardTilesStaySharpAndSoftOnesBlur) {
  BeginShadowPass();
  ModelVertex a = At(-12, -12), b = At(12, -12), c = At(-12, 12), d = At(12, 12);
  // The two triangles share the edge from b to c and together form a square from -12 to 12. The
  // exact count of 24 * 24 shows that the shared edge leaves no gap and the outer edges add no
  // extra pixels.
  FillShadowTriangle(&a, &b, &c);
  FillShadowTriangle(&b, &d, &c);
  std::vector<uint8_t> hard = Tile();
  EXPECT_TRUE(std::all_of(hard.begin(), hard.end(), [](uint8_t p) { return p == 0 || p == 0xFF; }));
  EXPECT_EQ(std::count(hard.begin(), hard.end(), 0xFF), 24 * 24);
  BlurShadowTile();
  const std::vector<uint8_t> soft = Tile();
  // Index 16 * 32 + 16 is the tile's centre. Even where all neighbours are 0xFF, the blur yields
  // 224 rather than 255.
  EXPECT_EQ(soft[16 * 32 + 16], 224);  // far from any edge
  EXPECT_EQ(soft[0], 0);
  EXPECT_GT(soft[16 * 32 + 4], 0);     // the blur spreads past the edge
  EXPECT_LT(soft[16 * 32 + 4], 224);
  // A triangle beyond the tile's extent is clamped to it.
  BeginShadowPass();
  ModelVertex far0 = At(-100, -100), far1 = At(100, -100), far2 = At(0, 100);
  FillShadowTriangle(&far0, &far1, &far2);
  const std::vector<uint8_t> clamped = Tile();
  EXPECT_EQ(clamped[0], 0);                    // outside the half extent
  // Row 1 is y = -15, the first row within the half extent.
  EXPECT_EQ(clamped[1 * 32 + 16], 0xFF);
}

TEST_F(ShadowsTest, FanAlphaFadesWithTheRay) {
  // The second argument is the ray's angle: from 0x5000 upwards the fan is fully transparent, and
  // at 0 its alpha is half that of the given colour, so 0x80 gives about 64. The colour channels
  // come out black.
  EXPECT_EQ(ShadowFanColour(0xFFFFFFFF, 0x5000) >> 24, 0u);
  EXPECT_EQ(ShadowFanColour(0xFFFFFFFF, 0x6000) >> 24, 0u);
  EXPECT_NEAR(double(ShadowFanColour(0xFFFFFFFF, 0) >> 24), 127.0, 2.0);  // half opaque at most
  EXPECT_EQ(ShadowFanColour(0xFFFFFFFF, 0) & 0xFFFFFF, 0u);
  EXPECT_NEAR(double(ShadowFanColour(0x80FFFFFF, 0) >> 24), 64.0, 2.0);
}

// A cube on flat ground under a sun 45 degrees high: its shadow is drawn over
// the ground from the cube's near side to one cube height beyond its far side.
class CubeShadowTest : public ShadowsTest {
 protected:
  // Must stay declared before field, which points into this buffer; members are initialised in
  // declaration order.
  std::vector<uint8_t> fieldBytes = modelscene::MakeField(11, 10, 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(fieldBytes.data());
  scenes::MemoryDisplay display;
  PrimitiveList* list = nullptr;
  WorldView view{};

  void SetUp() override {
    ShadowsTest::SetUp();
    ASSERT_TRUE(display.Open(160, 160, 32));
    const Result<PrimitiveList*> created = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
    ASSERT_TRUE(created.Ok());
    list = created.value;
    view.Field = field;
    view.SunAzimuth = 0;
    // 0x4000 is a quarter turn, so this is 45 degrees, negative because the light travels
    // downwards.
    view.SunElevation = -0x2000;
  }
  void TearDown() override {
    FreePrimitiveList(list);
    ShutdownSoftwareRasterizer();
    ShadowsTest::TearDown();
  }

  // Renders the ground and the casters' shadows, but not the casters themselves, so two frames
  // differ only by shadow. The pixels are returned by value because the next call overwrites the
  // display.
  std::vector<uint8_t> Frame(const std::vector<WorldObject*>& casters, const Vector3& centre) {
    std::fill(display.pixels.begin(), display.pixels.end(), 0);
    ClearDepthBuffer();
    SetSceneClipRect(0, 0, 160, 160);
    SetCamera(centre.x, centre.y, 1500, 0x100, 0, -0x3ff0, 5);  // looking almost straight down
    SetViewport(0, 0, 160, 160);
    SetLightDirection({.elevation = view.SunElevation, .azimuth = view.SunAzimuth});
    BuildFrustumPlanes();
    // The ground is sorted and drawn before any shadow is emitted, so shadows blend over finished
    // ground. Both passes reuse one list, and after the call it holds only the shadow records,
    // which is what the tests count.
    for (int pass = 0; pass < 2; ++pass) {
      ResetPrimitiveList();
      SetCurrentDrawList(list);
      view.DrawList = list;
      if (pass == 0) {
        modelscene::EmitGround(list, field);
      } else {
        BeginShadowPass();
        for (WorldObject* o : casters) RenderObjectShadow(o, &view);
        EndShadowPass();
      }
      SortDrawList(list, 0);
      SceneVectors.DrawTriangleList(list, 0, 0, 160, 160);
    }
    return display.pixels;
  }

  // Uses the view matrix and projection left by the last Frame call, so a frame has to be rendered
  // first. The result is in whole pixels.
  ScreenPoint Screen(int32_t x, int32_t y) {
    Vector3 camera;
    const Vector3 p{x, y, 0};
    TransformPoint(&camera, &p, &SceneState.ViewMatrix);
    const ScreenPoint s = ProjectPoint(&camera);
    return {s.x >> 12, s.y >> 12};
  }
};

TEST_F(CubeShadowTest, ACubesShadowCoversTheExpectedPixels) {
  // The shadow section is a mesh of its own beside the visible one. With a 45 degree sun, the top
  // edge at x + 100 and height 200 reaches the ground at x + 300.
  ModelResource* cube = models.AddText("lod\npart\nbox -100 -100 0 100 100 200\nshadow\npart\nbox -100 -100 0 100 100 200\n");
  const Vector3 centre = modelscene::CellPosition(field, 5, 5);
  WorldObject* o = objects.Add(cube, centre.x, centre.y, 0, 0);
  UpdateObjectTransform(o);
  ComputeObjectRadius(o);
  const std::vector<uint8_t> ground = Frame({}, {centre.x, centre.y, 0});
  const std::vector<uint8_t> shadowed = Frame({o}, {centre.x, centre.y, 0});
  EXPECT_EQ(GetPrimitiveCount(list), SHADOW_FAN_RECORDS);
  // Bounding box of the darkened pixels.
  int32_t minX = 1000, maxX = -1, minY = 1000, maxY = -1;
  for (int32_t y = 0; y < 160; ++y)
    for (int32_t x = 0; x < 160; ++x) {
      const size_t i = (size_t(y) * 160 + size_t(x)) * 4;
      // One colour byte of the four must drop by more than 8 to count as shadow. If nothing
      // darkens, the box keeps its impossible starting values and the comparisons below fail.
      if (shadowed[i + 1] + 8 < ground[i + 1]) {
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    }
  // The sun travels along +x: the far end lies where the ray past the cube's
  // top edge meets the ground (x + 300); the near end of the sun's plane
  // through the cube lies under the ground and rises straight up (x - 50).
  const ScreenPoint corners[4] = {Screen(centre.x - 50, centre.y - 100), Screen(centre.x + 300, centre.y - 100),
                                  Screen(centre.x - 50, centre.y + 100), Screen(centre.x + 300, centre.y + 100)};
  // Taking the extremes of all four corners makes the check independent of which world axis runs
  // across the screen.
  int32_t eMinX = 1000, eMaxX = -1, eMinY = 1000, eMaxY = -1;
  for (const ScreenPoint& c : corners) {
    eMinX = std::min(eMinX, c.x), eMaxX = std::max(eMaxX, c.x), eMinY = std::min(eMinY, c.y), eMaxY = std::max(eMaxY, c.y);
  }
  const int32_t slack = 3;
  EXPECT_NEAR(minX, eMinX, slack);
  EXPECT_NEAR(maxX, eMaxX, slack);
  EXPECT_NEAR(minY, eMinY, slack);
  EXPECT_NEAR(maxY, eMaxY, slack);
  // The middle of the footprint is dark, the far side of the cube is not.
  const ScreenPoint middle = Screen(centre.x + 100, centre.y);
  const ScreenPoint behind = Screen(centre.x - 250, centre.y);
  const size_t m = (size_t(middle.y) * 160 + size_t(middle.x)) * 4, b = (size_t(behind.y) * 160 + size_t(behind.x)) * 4;
  EXPECT_LT(shadowed[m + 1], ground[m + 1] * 3 / 4);
  EXPECT_EQ(shadowed[b + 1], ground[b + 1]);
}

TEST_F(CubeShadowTest, TheSixtyFifthShadowOfAFrameIsNotDrawn) {
  ModelResource* cube = models.AddText("lod\npart\nbox -10 -10 0 10 10 20\nshadow\npart\nbox -10 -10 0 10 10 20\n");
  const Vector3 centre = modelscene::CellPosition(field, 5, 5);
  std::vector<WorldObject*> casters;
  modelscene::Objects many(70);
  for (int i = 0; i < 65; ++i) {
    // Nine to a row and 40 units apart, the 20 unit wide cubes do not overlap and stay within 160
    // units of the centre.
    WorldObject* o = many.Add(cube, centre.x + (i % 9) * 40 - 160, centre.y + (i / 9) * 40 - 160, 0, 0);
    UpdateObjectTransform(o);
    ComputeObjectRadius(o);
    casters.push_back(o);
  }
  Frame(casters, {centre.x, centre.y, 0});
  // The texture has 16 * 4 = 64 tiles, so the last caster finds none left and adds no records.
  EXPECT_EQ(GetPrimitiveCount(list), 64 * SHADOW_FAN_RECORDS);
  EXPECT_TRUE(ShadowState.Full);
}

TEST_F(CubeShadowTest, ShadowsWithoutGroundOrPastTheNearPlaneAreDropped) {
  ModelResource* cube = models.AddText("lod\npart\nbox -100 -100 0 100 100 200\nshadow\npart\nbox -100 -100 0 100 100 200\n");
  ModelResource* plain = models.AddText("id 3\nlod\npart\nbox -100 -100 0 100 100 200\n");
  const Vector3 centre = modelscene::CellPosition(field, 5, 5);
  WorldObject* offMap = objects.Add(cube, -40000, 40000, 0, 0);
  // The camera is at height 1500 and this box spans 1400 to 1600, so it reaches past the eye.
  WorldObject* atEye = objects.Add(cube, centre.x, centre.y, 1400, 0);
  WorldObject* noMesh = objects.Add(plain, centre.x, centre.y, 0, 0);
  for (WorldObject* o : {offMap, atEye, noMesh}) {
    UpdateObjectTransform(o);
    ComputeObjectRadius(o);
  }
  Frame({offMap, atEye, noMesh}, {centre.x, centre.y, 0});
  EXPECT_EQ(GetPrimitiveCount(list), 0u);
  EXPECT_EQ(ShadowState.Column, 0u);  // no tile used
  EXPECT_FALSE(HasShadowMesh(noMesh));
  // An object without a shadow mesh of its own still counts as having one when an attached object
  // does.
  noMesh->Attachments[0] = offMap;
  noMesh->AttachmentCount = 1;
  EXPECT_TRUE(HasShadowMesh(noMesh));
}

}  // namespace
