// The orbit camera of a world view: every camera operation with its speeds
// and limits, the drag, wheel and easing of the widget, the re-targeting of
// the orbit point on the ground and the scrolling at the screen edges. All of
// it is local to this machine: it writes no shared game state.
#pragma once

#include <cstdint>

#include "platform/settings.h"
#include "shared/world_object.h"

constexpr int32_t CAMERA_MOVE_SPEED = 32;
constexpr int32_t CAMERA_ZOOM_SPEED = 64;
constexpr int32_t CAMERA_LENS_SPEED = 16;
constexpr int32_t CAMERA_YAW_SPEED = 16;
constexpr int32_t CAMERA_PITCH_SPEED = 16;
constexpr int32_t CAMERA_WHEEL_STEP = -64;
constexpr int32_t CAMERA_EASING_STEP = 512;

constexpr int32_t PLAY_DISTANCE_MINIMUM = 0x8000;
constexpr int32_t PLAY_DISTANCE_MAXIMUM = 0x20000;
constexpr int32_t PLAY_PITCH_MINIMUM = -15360;
constexpr int32_t PLAY_PITCH_MAXIMUM = -2560;
constexpr int32_t CAMERA_NEAR_MINIMUM = 0x400;

constexpr SettingOffset SETTING_EDGE_SCROLL_SPEED{0x48};
constexpr uint32_t EDGE_SCROLL_DEFAULT_SPEED = 32;
constexpr int32_t CURSOR_EDGE_ARROW_FIRST = 0x2F;  // + 0 up, clockwise to + 7 up-left

void PanViewCamera(WorldView* view, int32_t dy, int32_t dx);
void StrafeViewCamera(WorldView* view, int32_t d);
void RaiseViewCamera(WorldView* view, int32_t d);
void DollyViewCamera(WorldView* view, int32_t d);
void OrbitViewCameraYaw(WorldView* view, int32_t d);
void TurnViewCameraYaw(WorldView* view, int32_t d);
void ZoomViewCamera(WorldView* view, int32_t d);
void ZoomViewCameraInPlace(WorldView* view, int32_t d);
void OrbitViewCameraPitch(WorldView* view, int32_t d);
void TurnViewCameraPitch(WorldView* view, int32_t d);
void SetViewCameraPosition(WorldView* view, int32_t x, int32_t y, int32_t z);
void SetViewCameraAngles(WorldView* view, int32_t nearDistance, int32_t yaw, int32_t pitch, int32_t zoomShift);
void SetViewCameraTarget(WorldView* view, int32_t x, int32_t y, int32_t z, int32_t distance, int32_t yaw,
                         int32_t pitch);
Vector3 GetViewCameraPosition(const WorldView* view);
struct ViewCameraAngles {
  int32_t nearDistance, yaw, pitch;
};
ViewCameraAngles GetViewCameraAngles(const WorldView* view);
void SaveViewCamera(WorldView* view);
void RestoreViewCamera(WorldView* view);
void CommitViewZoom(WorldView* view);
void RetargetViewOnTerrain(WorldView* view);
// Once per game-window tick; the cursor shape of the edge pushed, or 0.
int32_t ScrollViewAtScreenEdge(WorldView* view);

// The widget's camera slots (MiddleDrag and Wheel) and the tick's easing.
struct WindowRecord;
void WorldViewCameraDrag(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
void WorldViewWheel(WindowRecord* window, int32_t x, int32_t y, int32_t steps);
void EaseViewCameraDistance(WorldView* view);
