#include "world/world_pick.h"

#include <algorithm>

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

int64_t FloorDivide(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t CeilDivide(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

// The box of a part's vertices, which holds every face of the part (faces
// name vertices of their own part).
struct PartBox {
  const ModelPart* part;
  int32_t lo[3], hi[3];
};

PartBox MeasurePart(const ModelPart* part) {
  PartBox box{part, {INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MIN}};
  const ModelVertex* vertices = part->Vertices();
  for (uint32_t i = 0; i < part->VertexCount; ++i) {
    const Vector3& p = vertices[i].Position;
    box.lo[0] = std::min(box.lo[0], p.x), box.hi[0] = std::max(box.hi[0], p.x);
    box.lo[1] = std::min(box.lo[1], p.y), box.hi[1] = std::max(box.hi[1], p.y);
    box.lo[2] = std::min(box.lo[2], p.z), box.hi[2] = std::max(box.hi[2], p.z);
  }
  return box;
}

// The boxes measured during one trace: the objects of a battle share a few
// models, and nothing changes a model while a ray is traced.
class PartBoxes {
 public:
  const PartBox& Of(const ModelPart* part) {
    for (uint32_t i = 0; i < count_; ++i)
      if (boxes_[i].part == part) return boxes_[i];
    PartBox& slot = boxes_[count_ < CAPACITY ? count_++ : (next_++ % CAPACITY)];
    slot = MeasurePart(part);
    return slot;
  }

 private:
  static constexpr uint32_t CAPACITY = 32;
  PartBox boxes_[CAPACITY];
  uint32_t count_ = 0, next_ = 0;
};

// False only when no point of the ray lies in the box, so that no face in it
// can be hit. The faces' test accepts a point at a distance (the ray
// parameter times 2^28, real) in (-1, length + 1) (the division truncates),
// so that whole range is kept; bounds are rounded outwards.
bool RayMeetsBox(const ObjectRay& ray, const PartBox& box) {
  const int32_t origin[3] = {ray.Origin.x, ray.Origin.y, ray.Origin.z};
  const int32_t direction[3] = {ray.Direction.x, ray.Direction.y, ray.Direction.z};
  int64_t first = -1, last = int64_t(ray.Length) + 1;
  for (int k = 0; k < 3; ++k) {
    if (box.lo[k] > box.hi[k]) return false;  // no vertices
    // lo <= origin + distance d / 2^28 <= hi, times 2^28 (below 2^62).
    const int64_t a = (int64_t(box.lo[k]) - origin[k]) * (int64_t(1) << 28);
    const int64_t b = (int64_t(box.hi[k]) - origin[k]) * (int64_t(1) << 28);
    const int64_t d = direction[k];
    if (d == 0) {
      if (a > 0 || b < 0) return false;
    } else if (d > 0) {
      first = std::max(first, FloorDivide(a, d));
      last = std::min(last, CeilDivide(b, d));
    } else {
      first = std::max(first, FloorDivide(-b, -d));
      last = std::min(last, CeilDivide(-a, -d));
    }
    if (first > last) return false;
  }
  return true;
}

// Moller-Trumbore in integers: the direction is Q28, so det, u and v carry
// one factor 2^28 and the distance is (e2 . q) 2^28 / det. T is wide enough
// for every product the caller's bounds allow.
template <class T>
int32_t IntersectIn(const ObjectRay& ray, const Vector3& a, const Vector3& b, const Vector3& c) {
  struct V3 {
    T x, y, z;
  };
  const auto minus = [](const Vector3& p, const Vector3& q) { return V3{T(p.x) - q.x, T(p.y) - q.y, T(p.z) - q.z}; };
  const auto cross = [](const V3& p, const V3& q) {
    return V3{p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
  };
  const auto dot = [](const V3& p, const V3& q) { return p.x * q.x + p.y * q.y + p.z * q.z; };
  const V3 e1 = minus(b, a), e2 = minus(c, a), d{ray.Direction.x, ray.Direction.y, ray.Direction.z};
  const V3 p = cross(d, e2);
  T det = dot(e1, p);
  if (det == 0) return RAY_NO_HIT;
  V3 s = minus(ray.Origin, a);
  if (det < 0) {  // either side: turn the triangle towards the ray
    det = -det;
    s = {-s.x, -s.y, -s.z};
  }
  const T u = dot(s, p);
  if (u < 0 || u > det) return RAY_NO_HIT;
  const V3 q = cross(s, e1);
  const T v = dot(d, q);
  if (v < 0 || u + v > det) return RAY_NO_HIT;
  const Wide t = (Wide(dot(e2, q)) << 28) / det;
  if (t < 0 || t > ray.Length) return RAY_NO_HIT;
  return int32_t(t);
}

uint64_t Magnitude(int64_t v) { return uint64_t(v < 0 ? -v : v); }

// True when every product of the test stays below 2^62 in 64 bits: with E
// the largest edge component, S the largest of origin - a and D of the
// direction, |det| <= 6 D E^2, |u|, |v| <= 6 D S E and |e2 . q| <= 6 S E^2.
bool FitsIn64(const ObjectRay& ray, const Vector3& a, const Vector3& b, const Vector3& c) {
  using U = unsigned __int128;
  const uint64_t e = std::max({Magnitude(int64_t(b.x) - a.x), Magnitude(int64_t(b.y) - a.y),
                               Magnitude(int64_t(b.z) - a.z), Magnitude(int64_t(c.x) - a.x),
                               Magnitude(int64_t(c.y) - a.y), Magnitude(int64_t(c.z) - a.z)});
  const uint64_t s = std::max({Magnitude(int64_t(ray.Origin.x) - a.x), Magnitude(int64_t(ray.Origin.y) - a.y),
                               Magnitude(int64_t(ray.Origin.z) - a.z)});
  const uint64_t d = std::max({Magnitude(ray.Direction.x), Magnitude(ray.Direction.y), Magnitude(ray.Direction.z)});
  const U limit = U(1) << 62;
  const U ee = U(e) * e;
  return U(12) * d * s * e < limit && U(6) * d * ee < limit && U(6) * s * ee < limit;
}

// FitsIn64 for every face of a part, from its box: edges within the box's
// extent, the origin's offset within its distance from the box's corners.
bool PartFitsIn64(const ObjectRay& ray, const PartBox& box) {
  using U = unsigned __int128;
  const int32_t origin[3] = {ray.Origin.x, ray.Origin.y, ray.Origin.z};
  uint64_t e = 0, s = 0;
  for (int k = 0; k < 3; ++k) {
    if (box.lo[k] > box.hi[k]) return false;
    e = std::max(e, uint64_t(int64_t(box.hi[k]) - box.lo[k]));
    s = std::max({s, Magnitude(int64_t(origin[k]) - box.lo[k]), Magnitude(int64_t(origin[k]) - box.hi[k])});
  }
  const uint64_t d = std::max({Magnitude(ray.Direction.x), Magnitude(ray.Direction.y), Magnitude(ray.Direction.z)});
  const U limit = U(1) << 62;
  const U ee = U(e) * e;
  return U(12) * d * s * e < limit && U(6) * d * ee < limit && U(6) * s * ee < limit;
}

// The nearest face of the object's own collision block, in model space.
int32_t NearestFace(WorldObject* object, const ObjectRay& ray, PartBoxes& boxes) {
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
    const PartBox& box = boxes.Of(part);
    if (!RayMeetsBox(local, box)) continue;
    const auto test = PartFitsIn64(local, box) ? IntersectIn<int64_t> : IntersectRayWithTriangle;
    const ModelFace* faces = part->Faces();
    for (uint32_t f = 0; f < part->FaceCount; ++f) {
      const int32_t d = test(local, FaceVertex(model, &faces[f], 0)->Position, FaceVertex(model, &faces[f], 1)->Position,
                             FaceVertex(model, &faces[f], 2)->Position);
      if (d < best) best = d;
    }
  }
  return best;
}

RayObjectHit MeshHit(WorldObject* object, const ObjectRay& ray, uint32_t depth, PartBoxes& boxes) {
  constexpr RayObjectHit MISS{nullptr, RAY_NO_HIT};
  const Matrix34& m = object->Transform;
  const Wide3 v{Wide(m.t[0]) - ray.Origin.x, Wide(m.t[1]) - ray.Origin.y, Wide(m.t[2]) - ray.Origin.z};
  const Wide t = Dot(v, Widen(ray.Direction)) >> 28;
  const Wide r = object->Radius;
  if (t < -r || t >= Wide(ray.Length) + r || r * r + t * t - Dot(v, v) < 0) return MISS;
  RayObjectHit best{nullptr, RAY_NO_HIT};
  const int32_t own = NearestFace(object, ray, boxes);
  if (own != RAY_NO_HIT) best = {object, own};
  if (depth >= OBJECT_ATTACHMENT_DEPTH) return best;
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i) {
    WorldObject* child = object->Attachments[i];
    if (child == nullptr) continue;
    const RayObjectHit hit = MeshHit(child, ray, depth + 1, boxes);
    if (hit.object != nullptr && hit.distance < best.distance) best = hit;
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
  // Model-sized triangles near the ray's origin, nearly every test, fit in
  // 64 bits; the rest take 128.
  return FitsIn64(ray, a, b, c) ? IntersectIn<int64_t>(ray, a, b, c) : IntersectIn<Wide>(ray, a, b, c);
}

RayObjectHit IntersectRayWithObjectMesh(WorldObject* object, const ObjectRay& ray, uint32_t depth) {
  PartBoxes boxes;
  return MeshHit(object, ray, depth, boxes);
}

RayObjectHit TraceRayToObjects(WorldView* view, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                               int32_t length, uint32_t objectClass, const WorldObject* excluded) {
  const ObjectRay ray{{x, y, z}, AnglesToUnitVector(pitch, yaw), length};
  const uint32_t maskX = MakeBandMask(length, x), maskY = MakeBandMask(length, y);
  RayObjectHit best{nullptr, RAY_NO_HIT};
  PartBoxes boxes;
  for (WorldObject* object = view->VisibleList; object != nullptr; object = object->Next) {
    if (object == excluded || object->Class != objectClass || (object->Flags & OBJECT_NO_RAY_HIT) != 0) continue;
    if (!BandMasksOverlap(maskX, maskY, object->BandMaskX, object->BandMaskY)) continue;
    const RayObjectHit hit = MeshHit(object, ray, 0, boxes);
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
