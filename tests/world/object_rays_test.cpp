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

// The test in 64 bits where its products fit and in 128 where they may not:
// against the plain 128-bit formula, triangles around points on the ray (hits)
// and beside it (misses), with coordinates from 2^6 to 2^30 and slanted
// directions, so that both sides of the choice and the boundary between them
// are met.
TEST_F(ObjectRaysTest, TheTriangleTestGivesTheWideFormulasResultAtEveryMagnitude) {
  using W = __int128;
  const auto reference = [](const ObjectRay& ray, const Vector3& a, const Vector3& b, const Vector3& c) -> int32_t {
    const W e1[3] = {W(b.x) - a.x, W(b.y) - a.y, W(b.z) - a.z}, e2[3] = {W(c.x) - a.x, W(c.y) - a.y, W(c.z) - a.z};
    const W d[3] = {ray.Direction.x, ray.Direction.y, ray.Direction.z};
    W s[3] = {W(ray.Origin.x) - a.x, W(ray.Origin.y) - a.y, W(ray.Origin.z) - a.z};
    const auto cross = [](const W* x, const W* y, W* out) {
      out[0] = x[1] * y[2] - x[2] * y[1], out[1] = x[2] * y[0] - x[0] * y[2], out[2] = x[0] * y[1] - x[1] * y[0];
    };
    const auto dot = [](const W* x, const W* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    W p[3], q[3];
    cross(d, e2, p);
    W det = dot(e1, p);
    if (det == 0) return RAY_NO_HIT;
    if (det < 0) det = -det, s[0] = -s[0], s[1] = -s[1], s[2] = -s[2];
    const W u = dot(s, p);
    if (u < 0 || u > det) return RAY_NO_HIT;
    cross(s, e1, q);
    const W v = dot(d, q);
    if (v < 0 || u + v > det) return RAY_NO_HIT;
    const W t = (dot(e2, q) << 28) / det;
    return t < 0 || t > ray.Length ? RAY_NO_HIT : int32_t(t);
  };
  uint64_t seed = 0x9E3779B97F4A7C15u;
  const auto next = [&](int32_t limit) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return int32_t(int64_t(seed >> 33) % (2 * int64_t(limit) + 1) - limit);
  };
  const Vector3 directions[] = {{Q28_ONE, 0, 0}, {0, -Q28_ONE, 0}, {189812531, 189812531, 0}, {154975311, -154975311, 154975311}};
  uint32_t hits = 0, cases = 0;
  for (int scale = 6; scale <= 30; scale += 2)
    for (const Vector3& direction : directions)
      for (int k = 0; k < 40; ++k) {
        const int32_t far = int32_t(1) << std::min(scale, 29), size = int32_t(1) << (scale / 2 + 2);
        const ObjectRay ray{{next(far), next(far), next(far)}, direction, int32_t(1) << std::min(scale + 1, 30)};
        const int64_t t = next(ray.Length / 2) + ray.Length / 2;
        const int64_t px = ray.Origin.x + ((int64_t(direction.x) * t) >> 28) + (k % 4 == 3 ? 2 * size : 0);
        const int64_t py = ray.Origin.y + ((int64_t(direction.y) * t) >> 28);
        const int64_t pz = ray.Origin.z + ((int64_t(direction.z) * t) >> 28);
        const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
        const Vector3 a{clamp(px + next(size)), clamp(py + size), clamp(pz + next(size))};
        const Vector3 b{clamp(px + size), clamp(py - size), clamp(pz - size)};
        const Vector3 c{clamp(px - size), clamp(py + next(size)), clamp(pz + size)};
        const int32_t expected = reference(ray, a, b, c);
        ASSERT_EQ(IntersectRayWithTriangle(ray, a, b, c), expected) << "scale " << scale << " case " << k;
        hits += expected != RAY_NO_HIT;
        ++cases;
      }
  EXPECT_GT(hits, cases / 4) << "the table meets the triangles it aims at";
  EXPECT_LT(hits, cases) << "and misses some";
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
