#include "world/world_pick.h"

#include "graphics/models.h"
#include "graphics/scene.h"
#include "graphics/screen_triangles.h"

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

}  // namespace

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
