// The cursor pick: which listed object lies under a screen point, by the
// projected boxes of the objects drawn in the last frame.
#pragma once

#include <cstdint>

#include "shared/world_object.h"
#include "world/type_layouts.h"

struct PickResult {
  WorldObject* object;  // null when none
  int32_t depth;        // VIEW_NO_DEPTH when none
};

// Screen points in pixels.
PickResult PickObjectAtCursor(WorldView* view, int32_t x, int32_t y);
PickResult IsPointOverProjectedBox(WorldView* view, WorldObject* object, int32_t x, int32_t y);

// The screen rectangle (pixels) that the projected boxes of an object and its
// attached objects cover: grown, never shrunk; corners at or behind the near
// plane add nothing, nor does a model of radius 0 or kept out of picking.
struct ScreenBounds {
  int32_t MinX, MinY, MaxX, MaxY;
};
void ComputeObjectScreenBounds(const WorldObject* object, ScreenBounds& bounds);

// The screen point (pixels) of a world point through the last frame's camera;
// none at or behind the near plane.
struct ProjectedPoint {
  bool ok;
  int32_t x, y;
};
ProjectedPoint ProjectWorldPoint(const Vector3& point);
// The camera-space depth (z) of a world point through the last frame's
// camera: the measure of the view's ground depth.
int32_t CameraDepthOf(const Vector3& point);
// True when the object's projected position lies in the view's drag
// rectangle, both ends included, its corners in any order.
bool IsObjectInScreenRect(const WorldView* view, const WorldObject* object);

// A ray from an origin along a Q28 unit direction, `length` long.
struct ObjectRay {
  Vector3 Origin;
  Vector3 Direction;
  int32_t Length;
};
struct RayObjectHit {
  WorldObject* object;  // the object hit, maybe an attached one; null when none
  int32_t distance;     // RAY_NO_HIT when none
};
// The nearest listed object of `objectClass` (not `excluded`, not marked
// OBJECT_NO_RAY_HIT) whose mesh the ray meets; at equal distances the later
// object in the list wins.
RayObjectHit TraceRayToObjects(WorldView* view, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                               int32_t length, uint32_t objectClass, const WorldObject* excluded);
// The object's collision block and, nearer still, its attached objects;
// attachment chains deeper than OBJECT_ATTACHMENT_DEPTH are not followed
// (a damaged saved game's cycle ends there).
constexpr uint32_t OBJECT_ATTACHMENT_DEPTH = 8;
RayObjectHit IntersectRayWithObjectMesh(WorldObject* object, const ObjectRay& ray, uint32_t depth = 0);
// The distance along the ray to the triangle (either side), RAY_NO_HIT
// when it misses or lies beyond the length or behind the origin.
int32_t IntersectRayWithTriangle(const ObjectRay& ray, const Vector3& a, const Vector3& b, const Vector3& c);

// The pick priority of a listed object; the module code installs the routine
// that looks up its root module's kind. Until then every object answers 0.
extern int32_t (*ObjectPickPriority)(const WorldObject* object);
