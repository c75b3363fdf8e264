/*
 * Checks the scene state that drawing relies on: projection and its depth limit, view matrix,
 * frustum planes, light, colours and clip rectangle, and the preparing of texture sets. The tests
 * fill the shared SceneState through its setters, then read it back or push points through the
 * transform and projection functions. Screen positions carry 12 fractional bits. The fixture
 * resets the state before and after each test, so no camera or viewport leaks into the next one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../../tools/gfxtool/gfx_writer.h"
#include "graphics/scene.h"
#include "support/arena.h"

namespace {

class SceneTest : public test_support::ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    ResetGraphicsVectors();
    ResetSceneState();
  }
  void TearDown() override {
    ResetSceneState();
    ResetGraphicsVectors();
    ArenaTest::TearDown();
  }
  // The image bytes go into the caller's block because they must outlive this call: the test later
  // compares the block's address with what unpreparing returns.
  Result<TextureSet*> Prepare(std::vector<uint8_t>& block, uint32_t width, uint32_t height) {
    gfxwriter::ImageSet set;
    set.Frames.push_back(gfxwriter::Frame::Argb(width, height, std::vector<uint32_t>(width * height, 0xFF000000)));
    block = gfxwriter::WriteGfx(set);
    return SceneVectors.PrepareTextureSet(reinterpret_cast<GfxResource*>(block.data()));
  }
};

TEST_F(SceneTest, ProjectionMapsTheFieldOfViewEdgeToTheViewportEdge) {
  SetCamera(0, 0, 0, 0x1000, 0, 0, 1);
  SetViewport(0, 0, 640, 480);
  // This is 640 << 12, so a point with x / z = 1/2 lands 320 pixels from the centre.
  EXPECT_EQ(SceneState.ProjectionFactor, 0x280000);
  EXPECT_EQ(SceneState.ScreenCentreX, 320 << 12);
  const Vector3 edge{0x800, 0, 0x1000};
  EXPECT_EQ(ProjectPoint(&edge).x, (320 + 320) << 12);
  const int32_t limit = ProjectionLimit();
  EXPECT_EQ(limit, 0x280000 >> 20);
  // The limit is 2 here: depth 2 projects to 0, 0, while depth 3 gets a real position.
  const Vector3 atLimit{5, 5, limit}, beyond{0, 0x100, limit + 1};
  EXPECT_EQ(ProjectPoint(&atLimit).x, 0);
  EXPECT_EQ(ProjectPoint(&atLimit).y, 0);
  EXPECT_NE(ProjectPoint(&beyond).y, 0);  // the quotient passes 32 bits here
  // Zoom shifts: left for zoom above 1, right below.
  SetCamera(0, 0, 0, 0x1000, 0, 0, 3);
  SetViewport(0, 0, 640, 480);
  // The shift is zoom - 1: zoom 3 gives two bits left, zoom -1 two bits right.
  EXPECT_EQ(SceneState.ProjectionFactor, 0x280000 << 2);
  SetCamera(0, 0, 0, 0x1000, 0, 0, -1);
  SetViewport(0, 0, 640, 480);
  EXPECT_EQ(SceneState.ProjectionFactor, 0x280000 >> 2);
}

TEST_F(SceneTest, ViewMatrixLooksAlongYawAndPitch) {
  SetCamera(100, 200, 300, 0x1000, 0x4000, 0, 1);  // looking along +y
  const Vector3 ahead{100, 1200, 300}, right{1100, 200, 300}, above{100, 200, 1300};
  Vector3 v;
  TransformPoint(&v, &ahead, &SceneState.ViewMatrix);
  EXPECT_NEAR(v.z, 1000, 1);
  EXPECT_NEAR(v.x, 0, 1);
  TransformPoint(&v, &right, &SceneState.ViewMatrix);
  EXPECT_NEAR(v.x, 1000, 1);  // sin yaw, -cos yaw: +x is to the right
  TransformPoint(&v, &above, &SceneState.ViewMatrix);
  EXPECT_NEAR(v.y, -1000, 1);  // y runs down the screen
  BuildFrustumPlanes();
  const Vector3 inside{0, 1000, 0};
  // The plane normals point out of the view, so an inside point gives a negative product. The
  // points are offsets from the camera, not world positions.
  for (const Vector3& plane : SceneState.FrustumPlanes) EXPECT_LT(DotProduct28(&plane, &inside), 0);
  const Vector3 leftOut{-5000, 1000, 0};
  EXPECT_GT(DotProduct28(&SceneState.FrustumPlanes[FRUSTUM_LEFT], &leftOut), 0);
  SetLightDirection({.elevation = 0x4000, .azimuth = 0});
  // A quarter turn of elevation points straight up, and 1 << 28 is 1.0.
  EXPECT_EQ(SceneState.LightVector.z, 1 << 28);
  SetSceneColours(0, 1, 2, 3, 4, 5, 6, 7);
  EXPECT_EQ(SceneState.SceneColours[SCENE_COLOUR_SPHERE_AMBIENT], 7u);
  SetSceneClipRect(1, 2, 3, 4);
  EXPECT_EQ(SceneState.ClipY2, 4 << 12);
}

TEST_F(SceneTest, TextureSetsNeedPowerOfTwoSizesTheFillersCanAddress) {
  std::vector<uint8_t> block;
  const struct {
    uint32_t width, height;
    // 512 is a power of two but is still refused, while 256 passes; 48 and 3 are not powers of
    // two.
    bool ok;
  } cases[] = {{1, 1, true}, {256, 128, true}, {48, 16, false}, {512, 1, false}, {16, 3, false}};
  for (const auto& c : cases) {
    const Result<TextureSet*> set = Prepare(block, c.width, c.height);
    ASSERT_EQ(set.Ok(), c.ok) << c.width << "x" << c.height;
    if (!c.ok) {
      EXPECT_EQ(set.error, ERROR_TEXTURE_SIZE);
      continue;
    }
    const TextureEntry& e = set.value->Entries()[0];
    EXPECT_EQ(1u << e.Log2Width, c.width);
    EXPECT_EQ(1u << e.Log2Height, c.height);
    EXPECT_EQ(e.Driver, nullptr);
    EXPECT_GT(e.SortOrdinal, 0u);
    EXPECT_EQ(SceneVectors.UnprepareTextureSet(set.value), reinterpret_cast<GfxResource*>(block.data()));
  }
  EXPECT_EQ(UnprepareTextureSetDefault(nullptr), nullptr);
}

}  // namespace
