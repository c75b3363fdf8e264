#include "world/world_pick.h"

#include "graphics/models.h"
#include "graphics/scene.h"
#include "graphics/screen_triangles.h"
#include "graphics/terrain_vectors.h"
#include "world/terrain_queries.h"

namespace {

int32_t NoPickPriority(const WorldObject*) { return 0; }

// The twelve triangles of a box's six faces, by corner index (bit 0 x, bit 1 y, bit 2 z).
constexpr uint8_t BOX_TRIANGLES[12][3] = {
    {0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5},  // bottom, top
    {0, 4, 5}, {0, 5, 1}, {2, 3, 7}, {2, 7, 6},  // front, back
    {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3},  // left, right
};

uint32_t EyeDistance(int64_t x, int64_t y, int64_t z) {
  const auto clamp = [](int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v)); };
  return VectorLength3(clamp(x - SceneState.CameraX), clamp(y - SceneState.CameraY), clamp(z - SceneState.CameraZ));
}

bool OwnBoxCovers(WorldView* view, WorldObject* object, int32_t x, int32_t y, int32_t& depth) {
  const ModelResource* model = object->Model;
  if (model == nullptr || model->Radius == 0 || (model->ModelFlags & MODEL_FLAG_NO_PICK) != 0) return false;
  Matrix34 toView;
  MultiplyMatrices(&toView, &object->Transform, &SceneState.ViewMatrix);
  ScreenPoint screen[8];
  bool behind[8];
  for (uint32_t k = 0; k < 8; ++k) {
    const Vector3 corner{model->Box[(k & 1) != 0 ? 1 : 0], model->Box[(k & 2) != 0 ? 3 : 2],
                         model->Box[(k & 4) != 0 ? 5 : 4]};
    Vector3 camera;
    TransformPoint(&camera, &corner, &toView);
    behind[k] = camera.z <= SceneState.NearDistance;
    screen[k] = behind[k] ? ScreenPoint{0, 0} : ProjectPoint(&camera);
  }
  const int32_t px = int32_t(uint32_t(x) << 12), py = int32_t(uint32_t(y) << 12);
  bool covered = false;
  for (const auto& t : BOX_TRIANGLES) {
    if (behind[t[0]] || behind[t[1]] || behind[t[2]]) continue;
    if (IsPointInScreenTriangle(px, py, screen[t[0]].x, screen[t[0]].y, screen[t[1]].x, screen[t[1]].y,
                                screen[t[2]].x, screen[t[2]].y)) {
      covered = true;
      break;
    }
  }
  if (!covered) return false;
  const int32_t* t = object->Transform.t;
  if ((view->State & VIEW_PICK_BOX_CENTRE) != 0) {
    // The box centre is not rotated: it is offset by the position only.
    depth = int32_t(EyeDistance(int64_t(t[0]) + (int64_t(model->Box[0]) + model->Box[1]) / 2,
                                int64_t(t[1]) + (int64_t(model->Box[2]) + model->Box[3]) / 2,
                                int64_t(t[2]) + (int64_t(model->Box[4]) + model->Box[5]) / 2));
  } else {
    depth = int32_t(EyeDistance(t[0], t[1], t[2]));
  }
  return true;
}

using Wide = __int128;

struct Wide3 {
  Wide x, y, z;
};
Wide3 Minus(const Vector3& a, const Vector3& b) {
  return {Wide(a.x) - b.x, Wide(a.y) - b.y, Wide(a.z) - b.z};
}
Wide3 Cross(const Wide3& a, const Wide3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Wide Dot(const Wide3& a, const Wide3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Wide3 Widen(const Vector3& v) { return {v.x, v.y, v.z}; }

void GrowBounds(const WorldObject* object, ScreenBounds& bounds, uint32_t depth) {
  const ModelResource* model = object->Model;
  if (model != nullptr && model->Radius != 0 && (model->ModelFlags & MODEL_FLAG_NO_PICK) == 0) {
    Matrix34 toView;
    MultiplyMatrices(&toView, &object->Transform, &SceneState.ViewMatrix);
    for (uint32_t k = 0; k < 8; ++k) {
      const Vector3 corner{model->Box[(k & 1) != 0 ? 1 : 0], model->Box[(k & 2) != 0 ? 3 : 2],
                           model->Box[(k & 4) != 0 ? 5 : 4]};
      Vector3 camera;
      TransformPoint(&camera, &corner, &toView);
      if (camera.z <= SceneState.NearDistance) continue;
      const ScreenPoint p = ProjectPoint(&camera);
      const int32_t x = p.x >> 12, y = p.y >> 12;
      if (x < bounds.MinX) bounds.MinX = x;
      if (y < bounds.MinY) bounds.MinY = y;
      if (x > bounds.MaxX) bounds.MaxX = x;
      if (y > bounds.MaxY) bounds.MaxY = y;
    }
  }
  if (depth >= OBJECT_ATTACHMENT_DEPTH) return;
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i)
    if (const WorldObject* child = object->Attachments[i]) GrowBounds(child, bounds, depth + 1);
}

// The block the ray test uses: the last when the model says it collides,
// otherwise the one before the last, or the only one.
ModelBlock* CollisionBlock(ModelResource* model) {
  if (model->LodCount == 0) return nullptr;
  const bool last = (model->ModelFlags & MODEL_FLAG_LAST_BLOCK_COLLIDES) != 0 || model->LodCount == 1;
  return GetModelLod(model, last ? model->LodCount - 1 : model->LodCount - 2);
}

// The nearest face of the object's own collision block, in model space.
int32_t NearestFace(WorldObject* object, const ObjectRay& ray) {
  ModelResource* model = object->Model;
  if (model == nullptr) return RAY_NO_HIT;
  ModelBlock* block = CollisionBlock(model);
  if (block == nullptr) return RAY_NO_HIT;
  // Into model space: the inverse rotation of the offset and of the direction.
  const Matrix34& m = object->Transform;
  const Vector3 offset{int32_t(uint32_t(ray.Origin.x) - uint32_t(m.t[0])),
                       int32_t(uint32_t(ray.Origin.y) - uint32_t(m.t[1])),
                       int32_t(uint32_t(ray.Origin.z) - uint32_t(m.t[2]))};
  ObjectRay local{{}, {}, ray.Length};
  RotateVectorTransposed(&local.Origin, &m, &offset);
  RotateVectorTransposed(&local.Direction, &m, &ray.Direction);
  int32_t best = RAY_NO_HIT;
  ModelPart* part = FirstPart(block);
  for (uint32_t p = 0; p < block->PartCount; ++p, part = NextPart(part)) {
    const ModelFace* faces = part->Faces();
    for (uint32_t f = 0; f < part->FaceCount; ++f) {
      const int32_t d = IntersectRayWithTriangle(local, FaceVertex(model, &faces[f], 0)->Position,
                                                 FaceVertex(model, &faces[f], 1)->Position,
                                                 FaceVertex(model, &faces[f], 2)->Position);
      if (d < best) best = d;
    }
  }
  return best;
}

}  // namespace

void ComputeObjectScreenBounds(const WorldObject* object, ScreenBounds& bounds) { GrowBounds(object, bounds, 0); }

ProjectedPoint ProjectWorldPoint(const Vector3& point) {
  Vector3 camera;
  TransformPoint(&camera, &point, &SceneState.ViewMatrix);
  if (camera.z <= SceneState.NearDistance) return {false, 0, 0};
  const ScreenPoint p = ProjectPoint(&camera);
  return {true, p.x >> 12, p.y >> 12};
}

int32_t CameraDepthOf(const Vector3& point) {
  Vector3 camera;
  TransformPoint(&camera, &point, &SceneState.ViewMatrix);
  return camera.z;
}

bool IsObjectInScreenRect(const WorldView* view, const WorldObject* object) {
  const ProjectedPoint p = ProjectWorldPoint({object->Transform.t[0], object->Transform.t[1], object->Transform.t[2]});
  if (!p.ok) return false;
  const auto within = [](int32_t v, int32_t a, int32_t b) { return v >= (a < b ? a : b) && v <= (a < b ? b : a); };
  return within(p.x, view->DragPressX, view->DragCurrentX) && within(p.y, view->DragPressY, view->DragCurrentY);
}

int32_t IntersectRayWithTriangle(const ObjectRay& ray, const Vector3& a, const Vector3& b, const Vector3& c) {
  // Moller-Trumbore in integers: the direction is Q28, so det, u and v carry
  // one factor 2^28 and the distance is (e2 . q) 2^28 / det.
  const Wide3 e1 = Minus(b, a), e2 = Minus(c, a), d = Widen(ray.Direction);
  const Wide3 p = Cross(d, e2);
  Wide det = Dot(e1, p);
  if (det == 0) return RAY_NO_HIT;
  Wide3 s = Minus(ray.Origin, a);
  if (det < 0) {  // either side: turn the triangle towards the ray
    det = -det;
    s = {-s.x, -s.y, -s.z};
  }
  const Wide u = Dot(s, p);
  if (u < 0 || u > det) return RAY_NO_HIT;
  const Wide3 q = Cross(s, e1);
  const Wide v = Dot(d, q);
  if (v < 0 || u + v > det) return RAY_NO_HIT;
  const Wide t = (Dot(e2, q) << 28) / det;
  if (t < 0 || t > ray.Length) return RAY_NO_HIT;
  return int32_t(t);
}

RayObjectHit IntersectRayWithObjectMesh(WorldObject* object, const ObjectRay& ray, uint32_t depth) {
  constexpr RayObjectHit MISS{nullptr, RAY_NO_HIT};
  const Matrix34& m = object->Transform;
  const Wide3 v{Wide(m.t[0]) - ray.Origin.x, Wide(m.t[1]) - ray.Origin.y, Wide(m.t[2]) - ray.Origin.z};
  const Wide t = Dot(v, Widen(ray.Direction)) >> 28;
  const Wide r = object->Radius;
  if (t < -r || t >= Wide(ray.Length) + r || r * r + t * t - Dot(v, v) < 0) return MISS;
  RayObjectHit best{nullptr, RAY_NO_HIT};
  const int32_t own = NearestFace(object, ray);
  if (own != RAY_NO_HIT) best = {object, own};
  if (depth >= OBJECT_ATTACHMENT_DEPTH) return best;
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i) {
    WorldObject* child = object->Attachments[i];
    if (child == nullptr) continue;
    const RayObjectHit hit = IntersectRayWithObjectMesh(child, ray, depth + 1);
    if (hit.object != nullptr && hit.distance < best.distance) best = hit;
  }
  return best;
}

RayObjectHit TraceRayToObjects(WorldView* view, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                               int32_t length, uint32_t objectClass, const WorldObject* excluded) {
  const ObjectRay ray{{x, y, z}, AnglesToUnitVector(pitch, yaw), length};
  const uint32_t maskX = MakeBandMask(length, x), maskY = MakeBandMask(length, y);
  RayObjectHit best{nullptr, RAY_NO_HIT};
  for (WorldObject* object = view->VisibleList; object != nullptr; object = object->Next) {
    if (object == excluded || object->Class != objectClass || (object->Flags & OBJECT_NO_RAY_HIT) != 0) continue;
    if (!BandMasksOverlap(maskX, maskY, object->BandMaskX, object->BandMaskY)) continue;
    const RayObjectHit hit = IntersectRayWithObjectMesh(object, ray);
    if (hit.object != nullptr && hit.distance <= best.distance) best = hit;  // later objects win ties
  }
  return best;
}

int32_t (*ObjectPickPriority)(const WorldObject* object) = NoPickPriority;

PickResult IsPointOverProjectedBox(WorldView* view, WorldObject* object, int32_t x, int32_t y) {
  int32_t depth = VIEW_NO_DEPTH;
  if (OwnBoxCovers(view, object, x, y, depth)) return {object, depth};
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i) {
    WorldObject* child = object->Attachments[i];
    if (child == nullptr) continue;
    const PickResult hit = IsPointOverProjectedBox(view, child, x, y);
    if (hit.object != nullptr) return {object, hit.depth};
  }
  return {nullptr, VIEW_NO_DEPTH};
}

PickResult PickObjectAtCursor(WorldView* view, int32_t x, int32_t y) {
  const bool nearestWins = (view->State & VIEW_ROOM) != 0;
  const bool anyPickable = (view->State & VIEW_PICK_ALL) != 0;
  PickResult best{nullptr, VIEW_NO_DEPTH};
  int32_t bestPriority = 0;
  for (WorldObject* object = view->VisibleList; object != nullptr; object = object->Next) {
    if ((object->Flags & OBJECT_DRAWN) == 0 || object->Class != WORLD_CLASS_UNIT) continue;
    if (!anyPickable && (object->Flags & OBJECT_PICKABLE) == 0) continue;
    const PickResult hit = IsPointOverProjectedBox(view, object, x, y);
    if (hit.object == nullptr) continue;
    const int32_t priority = nearestWins ? 0 : ObjectPickPriority(object);
    const bool better = best.object == nullptr || priority > bestPriority ||
                        (priority == bestPriority && hit.depth < best.depth);
    if (better) {
      best = {object, hit.depth};
      bestPriority = priority;
    }
  }
  return best;
}
