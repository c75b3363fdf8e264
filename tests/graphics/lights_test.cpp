/*
 * Checks the light table, the growing and shrinking of lights, and the shading of vertices on flat
 * surfaces, balls and rooms. Lights are added to slots and advanced by UpdateLights, while shading
 * reads the separate view and object light lists with their counts. Most shading tests fill those
 * lists by hand, so SetUp has to zero the counts. Expected values are exact at the ends of a range
 * and carry a tolerance where rounding comes in.
 */
#include <gtest/gtest.h>

#include "graphics/lights.h"
#include "graphics/scene.h"

namespace {

class LightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLights();
    ResetSceneState();
    ViewLightCount = ObjectLightCount = 0;
  }
  void TearDown() override { ClearLights(); }

  // The light's current radius, from its radius squared.
  static uint32_t CurrentRadius(const LightSlot* light) { return SquareRoot64(light->RadiusSquared); }
  static LightSlot Steady(Vector3 at, uint32_t colour, int32_t radius) {
    // Zeroed fade fields make a light that neither grows nor shrinks.
    LightSlot l{};
    l.Position = at;
    l.Colour = colour;
    l.Radius = radius;
    // Widened before multiplying, because a radius of 2000000 squares to 4 * 10^12, beyond 32
    // bits.
    l.RadiusSquared = uint64_t(int64_t(radius) * radius);
    return l;
  }
};

TEST_F(LightsTest, TableFillsAndReusesFreedSlots) {
  // Colour 0 marks a free slot, so a black light could not be told from an empty one and is
  // refused.
  EXPECT_EQ(AddLight(0, 0, 0, 0, 100, 0), nullptr);  // black
  LightSlot* third = nullptr;
  for (uint32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
    LightSlot* l = AddLight(0, 0, 0, 0xFF00FF01u, 100, 0);
    ASSERT_NE(l, nullptr) << i;
    if (i == 2) third = l;
  }
  // The top byte of the colour is dropped when the light is stored.
  EXPECT_EQ(third->Colour, 0x0000FF01u);
  EXPECT_EQ(AddLight(0, 0, 0, 0x1, 100, 0), nullptr);
  // A fade of 0 ticks frees the slot at once, and the next AddLight must then find exactly this
  // slot in the full table.
  FadeOutLight(third, 0);
  EXPECT_EQ(third->Colour, 0u);
  EXPECT_EQ(AddLight(1, 2, 3, 0x10, 7, 0), third);
  FadeOutLight(nullptr, 5);  // ignored
}

TEST_F(LightsTest, LightsGrowShineAndShrink) {
  LightSlot* l = AddLight(0, 0, 0, 0xFFFFFF, 1000, 10);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->RadiusSquared, 0u);
  // The radius follows the progress before the tick is added: update 1 shows 0 and update 6 shows
  // 5/10 of 1000. Growth ends once the progress passes 10, so update 10 only reaches it and update
  // 11 finishes.
  for (int update = 1; update <= 11; ++update) {
    UpdateLights(1);
    if (update == 1) {
      EXPECT_EQ(CurrentRadius(l), 0u);
    }
    if (update == 6) {
      EXPECT_EQ(CurrentRadius(l), 500u);
    }
    if (update == 10) {
      EXPECT_NE(l->FadeLength, 0);
    }
  }
  EXPECT_EQ(l->FadeLength, 0);
  EXPECT_EQ(CurrentRadius(l), 1000u);

  LightSlot* fast = AddLight(0, 0, 0, 0xFFFFFF, 1000, 10);
  // In steps of 3 the progress runs 3, 6, 9, 12. The fourth update overshoots 10, and the radius
  // must still land on exactly 1000.
  for (int update = 1; update <= 4; ++update) {
    EXPECT_NE(fast->FadeLength, 0) << update;
    UpdateLights(3);
  }
  EXPECT_EQ(fast->FadeLength, 0);
  EXPECT_EQ(CurrentRadius(fast), 1000u);

  FadeOutLight(l, 4);  // steady: shrinks from full over 4 ticks
  // A negative length means shrinking, with the progress counting up from -4 to 0. After 2 ticks
  // the radius still shows the full start value, and the next update shows 2/4.
  EXPECT_EQ(l->FadeLength, -4);
  UpdateLights(2);
  EXPECT_EQ(CurrentRadius(l), 1000u);
  UpdateLights(1);
  EXPECT_EQ(CurrentRadius(l), 500u);
  UpdateLights(1);
  EXPECT_EQ(l->Colour, 0u);  // progress reached 0: freed
  EXPECT_EQ(l->RadiusSquared, 0u);

  LightSlot* growing = AddLight(0, 0, 0, 0xFFFFFF, 1000, 10);
  UpdateLights(5);
  FadeOutLight(growing, 20);  // half grown: keeps its fraction, shrinks over 20
  // Growth stood at 5 of 10, so half of the new 20 ticks remain.
  EXPECT_EQ(growing->FadeProgress, -10);
  FadeOutLight(growing, 20);  // already shrinking: freed
  EXPECT_EQ(growing->Colour, 0u);
}

TEST_F(LightsTest, RampIndexRunsFromCentreToEdgeInSixtyFourBits) {
  for (int32_t radius : {1000, 100000, 2000000}) {  // r^2 from below to far above 32 bits
    const LightSlot light = Steady({5, 6, 7}, 0xFFFFFF, radius);
    const Vector3 centre{5, 6, 7}, edge{5 + radius, 6, 7}, outside{5 + radius + 1, 6, 7};
    // The index falls with the squared distance: at 0.7071 of the radius the square is half, which
    // gives 128 / 2 = 64. The edge itself still counts as inside with 0, and -1 means out of
    // reach.
    const Vector3 half{5 + int32_t(radius * 0.7071), 6, 7};
    EXPECT_EQ(PointLightRampIndex(&centre, light), 128) << radius;
    EXPECT_EQ(PointLightRampIndex(&edge, light), 0) << radius;
    EXPECT_EQ(PointLightRampIndex(&outside, light), -1) << radius;
    EXPECT_NEAR(PointLightRampIndex(&half, light), 64, 1) << radius;
  }
}

TEST_F(LightsTest, ObjectsCollectOnlyTheLightsTheyTouch) {
  ViewLights[0] = Steady({0, 0, 1000}, 0xFF, 100);
  ViewLights[1] = Steady({0, 0, 1300}, 0xFF00, 100);
  ViewLightCount = 2;
  const Vector3 centre{0, 0, 1150};
  // Both lights are 150 away from the object, exactly 100 + 50. With radius 49 the sum is 149 and
  // neither touches; the count is set anew on each call, not added to.
  CollectLightsForObject(50, &centre);
  EXPECT_EQ(ObjectLightCount, 2u);  // both exactly touch
  CollectLightsForObject(49, &centre);
  EXPECT_EQ(ObjectLightCount, 0u);
}

TEST_F(LightsTest, SunAmbientAndLightsShadeVertices) {
  const Vector3 sun = AnglesToUnitVector(-ANGLE_QUARTER, 0);  // straight down
  const Vector3 up{0, 0, 4096}, down{0, 0, -4096};
  const Vector3 p{0, 0, 1000};
  // Facing the sun head-on with a white sun: full brightness.
  EXPECT_EQ(ShadeVertex(0xFFFFFFFF, &p, 0xFFFFFFFF, 0, &sun, 0xFFFFFFFF, &up) & 0xFFFFFF, 0xFFFFFFu);
  // Facing away: the ambient part only.
  const uint32_t away = ShadeVertex(0xFFFFFFFF, &p, 0xFFFFFFFF, 0xFF808080, &sun, 0xFFFFFFFF, &down);
  // A vertex turned away from a white sun must match one lit by a black sun, so the sun term stops
  // at zero and never darkens the ambient part.
  EXPECT_EQ(away, ShadeVertex(0xFFFFFFFF, &p, 0, 0xFF808080, &sun, 0xFFFFFFFF, &up));
  EXPECT_NEAR(double(away & 0xFF), 128.0, 1.0);
  // Alpha is the product of the alphas.
  EXPECT_NEAR(double(ShadeVertex(0x80FFFFFF, &p, 0xFFFFFFFF, 0, &sun, 0xFFFFFFFF, &up) >> 24), 128.0, 1.0);
  // One red light at the vertex adds red.
  ObjectLights[0] = Steady(p, 0xFF0000, 500);
  ObjectLightCount = 1;
  // Sun and ambient are both 0 here, so the red light is the only source.
  const uint32_t lit = ShadeVertex(0xFFFFFFFF, &p, 0, 0, &sun, 0xFFFFFFFF, &up);
  EXPECT_GT((lit >> 16) & 0xFF, 100u);
  EXPECT_EQ(lit & 0xFFFF, 0u);
}

TEST_F(LightsTest, AVertexUnderAHundredFullLightsIsWhite) {
  const Vector3 p{10, 20, 3000};
  // The sum is many times full brightness. It has to stop at white, since a wrapped channel would
  // turn the vertex dark.
  for (uint32_t i = 0; i < 100; ++i) ObjectLights[i] = Steady(p, 0xFFFFFF, 1000);
  ObjectLightCount = 100;
  const Vector3 sun = AnglesToUnitVector(-ANGLE_QUARTER, 0), down{0, 0, -4096};
  EXPECT_EQ(ShadeVertex(0xFFFFFFFF, &p, 0xFFFFFFFF, 0xFFFFFFFF, &sun, 0xFFFFFFFF, &down) & 0xFFFFFF, 0xFFFFFFu);
  const Vector3 model{0, 0, 100};
  EXPECT_EQ(ShadeVertexSphere(0xFFFFFFFF, &p, 0, 0, &sun, 0xFFFFFFFF, &model, 100) & 0xFFFFFF, 0xFFFFFFu);
  ColourWords terrain{{0, 0, 0, 0}};
  ViewLights[0] = Steady(p, 0xFFFFFF, 1000);
  ViewLightCount = 1;
  // Each call adds to the same words, which must stick at 0xFFFF. The fourth word takes no light.
  for (int i = 0; i < 200; ++i) ApplyPointLightsToPoint(&p, &terrain);
  EXPECT_EQ(terrain.w[0], 0xFFFF);
  EXPECT_EQ(terrain.w[3], 0);
}

TEST_F(LightsTest, SphereShadingFollowsTheBallsSurface) {
  const Vector3 sun = AnglesToUnitVector(-ANGLE_QUARTER, 0);
  const Vector3 p{0, 0, 1000};
  const struct {
    Vector3 point;
    uint32_t low, high;
  } cases[] = {{{0, 0, 100}, 250, 255}, {{100, 0, 0}, 120, 135}, {{0, 0, -100}, 0, 0}};
  for (const auto& c : cases) {
    const uint32_t v = ShadeVertexSphere(0xFFFFFFFF, &p, 0xFFFFFFFF, 0, &sun, 0xFFFFFFFF, &c.point, 100) & 0xFF;
    EXPECT_GE(v, c.low) << c.point.x << " " << c.point.z;
    EXPECT_LE(v, c.high) << c.point.x << " " << c.point.z;
  }
  // An index below the ramp's end gives the end entry, so -1000 reads the same as -409.
  EXPECT_EQ(SphereShadeRampEntry(-1000).w[0], SphereShadeRampEntry(-409).w[0]);
  EXPECT_EQ(SphereShadeRampEntry(-273).w[0], 0);
  EXPECT_EQ(ShadeRampEntry(-128).w[0], 16383);
  EXPECT_EQ(ShadeRampEntry(0).w[0], 0);
}

TEST_F(LightsTest, RoomShadingAddsOnlyLightsTheNormalFaces) {
  Matrix34 identity{};
  for (int i = 0; i < 3; ++i) identity.R[i][i] = Q28_ONE;
  const Vector3 p{0, 0, 1000}, towards{0, 0, 4096}, away{0, 0, -4096};
  // Taken before a light is in the list, so it holds the vertex's brightness without point lights.
  const uint32_t base = ShadeVertexRoom(0xFFFFFFFF, &p, 0x404040, 0xFFFFFFFF, &towards, &identity);
  ObjectLights[0] = Steady({0, 0, 1200}, 0xFFFFFF, 1000);
  ObjectLightCount = 1;
  // The light lies at z 1200, behind a normal that points to -z, so it adds nothing.
  EXPECT_EQ(ShadeVertexRoom(0xFFFFFFFF, &p, 0x404040, 0xFFFFFFFF, &away, &identity), base);
  EXPECT_GT(ShadeVertexRoom(0xFFFFFFFF, &p, 0x404040, 0xFFFFFFFF, &towards, &identity) & 0xFF, base & 0xFF);
}

}  // namespace
