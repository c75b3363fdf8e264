// The camera of a started test level as the level start sets it for player
// 1 (the play limits, then the player's block), projecting onto the map view
// beside the side panel: the pixels a scripted mouse aims at in a run of the
// real binary.
#pragma once

#include <cstdint>

#include "graphics/models.h"
#include "graphics/scene.h"
#include "session/level_files.h"
#include "world/module_instances.h"
#include "world/units.h"
#include "world/world_pick.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"

namespace test_support {

constexpr int kLevelScreenWidth = 640, kLevelScreenHeight = 480;
constexpr int kLevelMapViewWidth = kLevelScreenWidth - 160;  // the 640 x 480 set's side panel on the right

inline void AimLevelCamera(WorldView* v, const uint8_t* image) {
  v->DistanceMinimum = 0x8000;
  v->DistanceMaximum = 0x13000;
  v->PitchMinimum = -0x3c00;
  v->PitchMaximum = -0x1800;
  const uint32_t block = PlayerBlockOffset(1);
  const uint32_t angles = ReadU32(image + block + LPB_ANGLES);
  SetViewCameraPosition(v, ReadS32(image + block + LPB_EYE_X), ReadS32(image + block + LPB_EYE_Y),
                        ReadS32(image + block + LPB_EYE_Z));
  SetViewCameraAngles(v, ReadS32(image + block + LPB_DISTANCE), int32_t(angles & 0xffff),
                      int32_t(int16_t(angles >> 16)), 2);
  RetargetViewOnTerrain(v);
  CommitViewZoom(v);
  SetCamera(v->EyeX, v->EyeY, v->EyeZ, v->NearDistance, v->Yaw, v->Pitch, v->ZoomShift);
  SetViewport(0, 0, kLevelMapViewWidth, kLevelScreenHeight);
}

// The middle of the unit's body box on the screen: where a click surely hits it.
inline ProjectedPoint UnitBodyPixel(const UnitRecord* unit) {
  const WorldObject* body = ModuleAt(unit->RootModule)->Object;
  const int32_t* t = body->Transform.t;
  const int32_t* box = body->Model->Box;
  return ProjectWorldPoint({t[0], t[1], t[2] + (box[4] + box[5]) / 2});
}

}  // namespace test_support
