#include <gtest/gtest.h>

#include <algorithm>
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

// The mesh test skips a part only when the ray cannot meet its faces: rays
// that graze the box's faces and edges, run inside its planes, start on it or
// end exactly at a face, and a spread of rays in every direction all give
// what the faces themselves give.
TEST_F(ObjectRaysTest, TheMeshTestGivesTheNearestFaceOfEveryRay) {
  Place(objects[0], 1000, 0, 0);
  ModelBlock* block = GetModelLod(Model(), 0);
  ASSERT_NE(block, nullptr);
  const auto faces = [&](const ObjectRay& ray) {
    const ObjectRay local{{ray.Origin.x - 1000, ray.Origin.y, ray.Origin.z}, ray.Direction, ray.Length};
    int32_t best = RAY_NO_HIT;
    ModelPart* part = FirstPart(block);
    for (uint32_t p = 0; p < block->PartCount; ++p, part = NextPart(part))
      for (uint32_t f = 0; f < part->FaceCount; ++f) {
        const ModelFace* face = &part->Faces()[f];
        best = std::min(best, IntersectRayWithTriangle(local, FaceVertex(Model(), face, 0)->Position,
                                                       FaceVertex(Model(), face, 1)->Position,
                                                       FaceVertex(Model(), face, 2)->Position));
      }
    return best;
  };
  std::vector<ObjectRay> rays = {
      {{0, 0, 100}, {Q28_ONE, 0, 0}, 900},     // ends on the near face
      {{0, 0, 100}, {Q28_ONE, 0, 0}, 899},     // one short of it
      {{0, 0, 200}, {Q28_ONE, 0, 0}, 5000},    // in the plane of the top
      {{0, 100, 200}, {Q28_ONE, 0, 0}, 5000},  // along the top's edge
      {{0, 101, 200}, {Q28_ONE, 0, 0}, 5000},  // just beside it
      {{900, 0, 100}, {Q28_ONE, 0, 0}, 0},     // starts on the face, no length
      {{1000, 0, 100}, {0, 0, Q28_ONE}, 100},  // from inside up to the top
      {{1000, 0, 300}, {0, 0, -Q28_ONE}, 99},  // down, one short of the top
      {{1100, 100, 0}, {0, Q28_ONE, 0}, 50},   // from the corner edge outwards
  };
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 2000; ++i) {
    const int32_t pitch = int32_t(next() >> 20) - 0x800, yaw = int32_t(next() >> 19);
    const Vector3 origin{int32_t(next() % 1000) + 500, int32_t(next() % 1000) - 500, int32_t(next() % 800) - 300};
    rays.push_back({origin, AnglesToUnitVector(pitch, yaw), int32_t(next() % 2500)});
  }
  uint32_t hits = 0;
  for (const ObjectRay& ray : rays) {
    const int32_t expected = faces(ray);
    const RayObjectHit hit = IntersectRayWithObjectMesh(&objects[0], ray);
    EXPECT_EQ(hit.distance, expected) << ray.Origin.x << " " << ray.Origin.y << " " << ray.Origin.z << " towards "
                                      << ray.Direction.x << " " << ray.Direction.y << " " << ray.Direction.z;
    hits += expected != RAY_NO_HIT;
  }
  EXPECT_GT(hits, 50u);
}

}  // namespace
