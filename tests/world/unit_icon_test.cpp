/*
 * Renders one tank icon through RenderUnitIcon and checks the frame's layout, how much of it is
 * covered and that the unit pool is as full as before.
 */
#include <gtest/gtest.h>

#include "../../tools/sceneview/scenes.h"
#include "graphics/images.h"
#include "graphics/primitive_list.h"
#include "world/unit_fixture.h"

namespace {

class UnitIconTest : public unit_test::UnitWorldTest {
 protected:
  void SetUp() override {
    UnitWorldTest::SetUp();
    // An icon of 20 x 16 drawn at twice its size takes 40 x 32 pixels, which fits in 64 x 64.
    ASSERT_TRUE(display.Open(64, 64, 32));
    ASSERT_TRUE(CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY).Ok());
    view.NearDistance = 0x100;
    view.ZoomShift = 5;
    view.SunAzimuth = 0x2800;
    view.SunElevation = -0x2400;
  }
  scenes::MemoryDisplay display;
};

TEST_F(UnitIconTest, AnIconIsRenderedAtTwiceItsSizeFromATemporaryUnitAndHalved) {
  uint32_t used = 0;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) used += UnitPool[i].Object != 0;
  // Height comes before width: 16, 20 gives a frame 20 wide and 16 high.
  const Result<GfxResource*> icon = RenderUnitIcon(16, 20, 1, unit_test::ARMY_TANK, &view);
  ASSERT_TRUE(icon.Ok()) << icon.error;
  FrameView frame;
  ASSERT_TRUE(LookupFrame(icon.value, 0, frame));
  EXPECT_EQ(frame.Frame.Width, 20);
  EXPECT_EQ(frame.Frame.Height, 16);
  EXPECT_EQ(frame.Frame.StoredWidth * frame.Frame.StoredHeight, 320u);
  // The resource ends right behind its 320 four-byte pixels, 1280 bytes after the pixel data
  // offset.
  EXPECT_EQ(ReadU32(GfxBytes(icon.value) + RH_TOTAL_SIZE), frame.Frame.PixelDataOffset + 320u * 4);
  const auto* pixels = reinterpret_cast<const uint32_t*>(frame.Pixels);
  uint32_t covered = 0;
  // The top byte of a pixel is its alpha, so this counts the pixels that are not fully clear.
  for (uint32_t p = 0; p < 320; ++p) covered += (pixels[p] >> 24) != 0;
  EXPECT_GT(covered, 4u);  // the hull shows
  EXPECT_LT(covered, 320u);  // on a clear ground
  uint32_t after = 0;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) after += UnitPool[i].Object != 0;
  EXPECT_EQ(after, used);  // the temporary unit is gone
  IgnoreFailure(KernelVectors.MemoryVectors.Free(icon.value));
  EXPECT_EQ(RenderUnitIcon(16, 20, 1, 999, &view).error, uint32_t(ERROR_ARMY_TYPE_UNKNOWN));
}

}  // namespace
