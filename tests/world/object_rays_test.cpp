#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tools/modeltool/model_writer.h"
#include "graphics/models.h"
#include "graphics/scene.h"
#include "graphics/terrain_vectors.h"
#include "world/world_pick.h"

namespace {

// Boxes of a model written from text, standing upright at chosen points,
// listed in a view of their own.
class ObjectRaysTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> box;
  WorldObject objects[4] = {};
  WorldView view{};

  void SetUp() override {
    modelwriter::Model model;
    std::string error;
    ASSERT_TRUE(modelwriter::ParseText("id 1\nlod\npart\nbox -100 -100 0 100 100 200\n", model, error)) << error;
    box = modelwriter::Write(model);
    ASSERT_TRUE(ValidateModelLayout(box.data(), uint32_t(box.size())).Ok());
    for (WorldObject& o : objects) Place(o, 0, 0, 0);
  }
  ModelResource* Model() { return reinterpret_cast<ModelResource*>(box.data()); }
  void Place(WorldObject& o, int32_t x, int32_t y, int32_t z) {
    o.Model = Model();
    o.Radius = 400;
    o.Class = WORLD_CLASS_SHOT;
    o.BandMaskX = o.BandMaskY = 0xFFFFFFFF;
    o.Transform = Matrix34{{{Q28_ONE, 0, 0}, {0, Q28_ONE, 0}, {0, 0, Q28_ONE}}, {x, y, z}};
  }
  void List(std::initializer_list<WorldObject*> list) {
    WorldObject* previous = nullptr;
    for (WorldObject* o : list) {
      if (previous != nullptr) previous->Next = o;
      else view.VisibleList = o;
      o->Next = nullptr;
      previous = o;
    }
  }
};

TEST_F(ObjectRaysTest, ARayAlongXMeetsTheNearFaceOfTheBox) {
  Place(objects[0], 1000, 0, 0);
  List({&objects[0]});
  // Yaw 0 looks along +x at the box's face x = 900, at height 100.
  const RayObjectHit hit = TraceRayToObjects(&view, 0, 0, 100, 0, 0, 5000, WORLD_CLASS_SHOT, nullptr);
  EXPECT_EQ(hit.object, &objects[0]);
  EXPECT_NEAR(hit.distance, 900, 2);
  // Too short, too high, the wrong class, or marked never to be hit: nothing.
  EXPECT_EQ(TraceRayToObjects(&view, 0, 0, 100, 0, 0, 800, WORLD_CLASS_SHOT, nullptr).object, nullptr);
  EXPECT_EQ(TraceRayToObjects(&view, 0, 0, 300, 0, 0, 5000, WORLD_CLASS_SHOT, nullptr).object, nullptr);
  EXPECT_EQ(TraceRayToObjects(&view, 0, 0, 100, 0, 0, 5000, WORLD_CLASS_UNIT, nullptr).object, nullptr);
  objects[0].Flags |= OBJECT_NO_RAY_HIT;
  EXPECT_EQ(TraceRayToObjects(&view, 0, 0, 100, 0, 0, 5000, WORLD_CLASS_SHOT, nullptr).distance, RAY_NO_HIT);
}

TEST_F(ObjectRaysTest, TheLauncherIsExcludedAndTiesGoToTheLaterObject) {
  Place(objects[0], 0, 0, 0);     // the launcher, the ray starts inside it
  Place(objects[1], 1000, 0, 0);
  Place(objects[2], 1000, 0, 0);  // the same place: a tie
  List({&objects[0], &objects[1], &objects[2]});
  const RayObjectHit hit = TraceRayToObjects(&view, 0, 0, 100, 0, 0, 5000, WORLD_CLASS_SHOT, &objects[0]);
  EXPECT_EQ(hit.object, &objects[2]);
  EXPECT_NEAR(hit.distance, 900, 2);
  EXPECT_EQ(TraceRayToObjects(&view, 0, 0, 100, 0, 0, 5000, WORLD_CLASS_SHOT, nullptr).object, &objects[0]);
}

TEST_F(ObjectRaysTest, AnAttachedTurretHitBeforeItsHullIsTheOneHit) {
  Place(objects[0], 1000, 0, 0);  // the hull
  Place(objects[1], 700, 0, 0);   // its turret, in front of it
  objects[0].Attachments[0] = &objects[1];
  objects[0].AttachmentCount = 1;
  List({&objects[0]});
  RayObjectHit hit = TraceRayToObjects(&view, 0, 0, 100, 0, 0, 5000, WORLD_CLASS_SHOT, nullptr);
  EXPECT_EQ(hit.object, &objects[1]);
  EXPECT_NEAR(hit.distance, 600, 2);
  // A damaged chain that loops back on itself ends.
  objects[1].Attachments[0] = &objects[0];
  objects[1].AttachmentCount = 1;
  hit = TraceRayToObjects(&view, 0, 0, 100, 0, 0, 5000, WORLD_CLASS_SHOT, nullptr);
  EXPECT_EQ(hit.object, &objects[1]);
  ResetSceneState();
  SetSceneClipRect(0, 0, 640, 480);
  SetCamera(-3000, 0, 100, 0x100, 0, 0, 5);
  SetViewport(0, 0, 640, 480);
  ScreenBounds bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  ComputeObjectScreenBounds(&objects[0], bounds);
  EXPECT_LT(bounds.MinX, bounds.MaxX);
  EXPECT_LT(bounds.MinY, bounds.MaxY);
}

TEST_F(ObjectRaysTest, TrianglesAreMetFromEitherSideWithinTheLength) {
  const Vector3 a{1000, -100, -100}, b{1000, 100, -100}, c{1000, 0, 100};
  const ObjectRay forward{{0, 0, 0}, {Q28_ONE, 0, 0}, 2000};
  EXPECT_EQ(IntersectRayWithTriangle(forward, a, b, c), 1000);
  EXPECT_EQ(IntersectRayWithTriangle(forward, a, c, b), 1000);  // the other winding
  const ObjectRay back{{2000, 0, 0}, {-Q28_ONE, 0, 0}, 2000};
  EXPECT_EQ(IntersectRayWithTriangle(back, a, b, c), 1000);
  EXPECT_EQ(IntersectRayWithTriangle({{0, 0, 0}, {Q28_ONE, 0, 0}, 999}, a, b, c), RAY_NO_HIT);
  EXPECT_EQ(IntersectRayWithTriangle({{0, 500, 0}, {Q28_ONE, 0, 0}, 2000}, a, b, c), RAY_NO_HIT);
  EXPECT_EQ(IntersectRayWithTriangle({{3000, 0, 0}, {Q28_ONE, 0, 0}, 2000}, a, b, c), RAY_NO_HIT);  // behind
}

}  // namespace
