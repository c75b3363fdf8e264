/*
 * Turns mouse drags, wheel steps and screen-edge pushes into changes of a view's eye, target,
 * angles and distances. The drag and wheel handlers pick operations by the mode bits, keys and
 * buttons, and those operations scale the raw counts by the speeds and write the view. Orbit and
 * zoom keep the target and recompute the eye from it, turning changes the angles alone, and pan,
 * strafe, raise and dolly shift eye and target together. RetargetViewOnTerrain works the other
 * way, finding a new target from the eye. CurrentDistance is where the eye stands; TargetDistance
 * is the distance wished for, which the easing approaches.
 */
#include "world/world_view_camera.h"

#include "platform/keyboard_input.h"
#include "platform/mouse_input.h"
#include "platform/settings.h"
#include "world/terrain_queries.h"
#include "world/world_view.h"

namespace {

// Keeps the low 32 bits, so sums and products made in 64 bits wrap round instead of overflowing a
// signed int: INT32_MAX + 1 becomes INT32_MIN.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
int32_t Scaled(int32_t d, int32_t speed) { return Wrap(int64_t(d) * speed); }

bool PlayLimits(const WorldView* view) { return (view->State & VIEW_PLAY_LIMITS) != 0; }
bool StandardMode(const WorldView* view) { return (view->State & VIEW_STANDARD_MODE) != 0; }

// Without play limits the view's own range applies, with them the fixed play range, but only in
// standard mode; other modes under play limits get just the final floor. In standard play a wish
// of 0x30000 gives 0x20000. The floor comes last, so it also overrides a smaller DistanceMaximum.
int32_t LimitDistance(const WorldView* view, int32_t d) {
  if (!PlayLimits(view)) {
    if (d < view->DistanceMinimum) d = view->DistanceMinimum;
    if (d > view->DistanceMaximum) d = view->DistanceMaximum;
  } else if (StandardMode(view)) {
    d = Clamp(d, PLAY_DISTANCE_MINIMUM, PLAY_DISTANCE_MAXIMUM);
  }
  return d < CAMERA_NEAR_MINIMUM ? CAMERA_NEAR_MINIMUM : d;
}

// Chooses its range as LimitDistance does, then holds the result within straight down and straight
// up whatever the view's own limits say.
int32_t LimitPitch(const WorldView* view, int32_t p) {
  if (!PlayLimits(view)) {
    if (p < view->PitchMinimum) p = view->PitchMinimum;
    if (p > view->PitchMaximum) p = view->PitchMaximum;
  } else if (StandardMode(view)) {
    p = Clamp(p, PLAY_PITCH_MINIMUM, PLAY_PITCH_MAXIMUM);
  }
  return Clamp(p, -ANGLE_QUARTER, ANGLE_QUARTER);
}

// Shifting both points by one vector keeps the distance and the angles between them valid.
void MoveEyeAndTarget(WorldView* view, const Vector3& d) {
  view->EyeX = Wrap(int64_t(view->EyeX) + d.x);
  view->EyeY = Wrap(int64_t(view->EyeY) + d.y);
  view->EyeZ = Wrap(int64_t(view->EyeZ) + d.z);
  view->TargetX = Wrap(int64_t(view->TargetX) + d.x);
  view->TargetY = Wrap(int64_t(view->TargetY) + d.y);
  view->TargetZ = Wrap(int64_t(view->TargetZ) + d.z);
}

void MoveHorizontally(WorldView* view, int32_t angle, int32_t length) {
  const PointXY p = PolarToXY(angle, length);
  MoveEyeAndTarget(view, {p.x, p.y, 0});
}

// eye = target - current distance x dir(yaw, pitch)
void PlaceEyeAroundTarget(WorldView* view) {
  // Reads the angles and CurrentDistance as they stand, so callers store the new values before
  // calling.
  const Vector3 back = AnglesToVector(view->Pitch, view->Yaw, view->CurrentDistance);
  view->EyeX = Wrap(int64_t(view->TargetX) - back.x);
  view->EyeY = Wrap(int64_t(view->TargetY) - back.y);
  view->EyeZ = Wrap(int64_t(view->TargetZ) - back.z);
}

// Replaces the whole action field; a second simultaneous action has to be OR-ed in afterwards, as
// YawDrag does.
void SetAction(WorldView* view, uint32_t action) {
  view->State = (view->State & ~uint32_t(VIEW_ACTION_MASK)) | action;
}

bool FirstButtonDown() { return (MouseButtons.load() & MOUSE_BIT_BUTTON0) != 0; }

// The yaw drag of the standard mode, with the second axis the options give.
void YawDrag(WorldView* view, int32_t dx, int32_t dy) {
  SetAction(view, VIEW_ACTION_YAW);
  OrbitViewCameraYaw(view, dx);
  if ((view->State & VIEW_YAW_DRAG_ZOOMS) != 0) {
    view->State |= VIEW_ACTION_ZOOM;
    ZoomViewCamera(view, dy);
  } else if ((view->State & VIEW_YAW_DRAG_PITCHES) != 0) {
    view->State |= VIEW_ACTION_PITCH;
    OrbitViewCameraPitch(view, dy);
  }
}

// Ctrl wins over Alt and Alt over Shift; the buttons count only when none of them is down. With
// swapped buttons the plain drag turns, and the drag with the first button held takes whichever of
// zoom and pitch the yaw drag does not carry. If neither option is set, that held drag moves
// nothing.
void StandardDrag(WorldView* view, int32_t dx, int32_t dy, bool held, uint32_t modifiers) {
  if ((modifiers & KEY_CTRL) != 0) {
    SetAction(view, VIEW_ACTION_PITCH);
    OrbitViewCameraPitch(view, dy);
  } else if ((modifiers & KEY_ALT) != 0) {
    SetAction(view, VIEW_ACTION_ZOOM);
    ZoomViewCamera(view, dy);
  } else if ((modifiers & KEY_SHIFT) != 0) {
    SetAction(view, VIEW_ACTION_YAW);
    OrbitViewCameraYaw(view, dx);
  } else if ((view->State & VIEW_SWAPPED_BUTTONS) == 0) {
    if (!held) {
      SetAction(view, VIEW_ACTION_MOVE);
      PanViewCamera(view, dy, dx);
      // The pan was horizontal, so the target still has its old height and must be laid on the
      // ground again.
      RetargetViewOnTerrain(view);
    } else {
      YawDrag(view, dx, dy);
    }
  } else if (!held) {
    YawDrag(view, dx, dy);
  } else {
    SetAction(view, 0);
    if ((view->State & VIEW_YAW_DRAG_ZOOMS) != 0) {
      view->State |= VIEW_ACTION_PITCH;
      OrbitViewCameraPitch(view, dy);
    } else if ((view->State & VIEW_YAW_DRAG_PITCHES) != 0) {
      view->State |= VIEW_ACTION_ZOOM;
      ZoomViewCamera(view, dy);
    }
  }
}

}  // namespace

// The step grows with the distance so that the ground keeps pace with the pointer at different
// zooms: at 0x10000 k is 32, at 0x20000 it is 64. The minus signs move the camera against the
// drag, as if the ground were pulled.
void PanViewCamera(WorldView* view, int32_t dy, int32_t dx) {
  const int32_t k = Wrap((int64_t(CAMERA_MOVE_SPEED) * view->CurrentDistance) >> 16);
  MoveHorizontally(view, view->Yaw, Wrap(-(int64_t(dy) * k)));
  MoveHorizontally(view, view->Yaw + ANGLE_QUARTER, Wrap(-(int64_t(dx) * k)));
  InvalidateView(view);
}

void StrafeViewCamera(WorldView* view, int32_t d) {
  MoveHorizontally(view, view->Yaw + 0xC000, Scaled(d, CAMERA_MOVE_SPEED));
  InvalidateView(view);
}

// Moves along the direction a quarter turn below the line of sight, the screen's downward axis.
void RaiseViewCamera(WorldView* view, int32_t d) {
  int32_t elevation = view->Pitch - ANGLE_QUARTER, azimuth = view->Yaw;
  // Looking below level puts that direction past straight down, so it is mirrored back into range
  // and the azimuth reversed. At a pitch of minus an eighth of a turn, elevation would be minus
  // three eighths and becomes minus one eighth.
  if (elevation < -ANGLE_QUARTER) {
    elevation = -ANGLE_QUARTER - view->Pitch;
    azimuth = view->Yaw + ANGLE_HALF;
  }
  MoveEyeAndTarget(view, AnglesToVector(elevation, azimuth, Scaled(d, CAMERA_MOVE_SPEED)));
  InvalidateView(view);
}

// The vector is negated, so a positive d backs away along the line of sight.
void DollyViewCamera(WorldView* view, int32_t d) {
  const Vector3 v = AnglesToVector(view->Pitch, view->Yaw, Scaled(d, CAMERA_MOVE_SPEED));
  MoveEyeAndTarget(view, {-v.x, -v.y, -v.z});
  InvalidateView(view);
}

// The mask keeps the yaw within one turn, also when the sum is negative.
void OrbitViewCameraYaw(WorldView* view, int32_t d) {
  view->Yaw = int32_t(uint32_t(view->Yaw + Scaled(d, CAMERA_YAW_SPEED)) & ANGLE_MASK);
  PlaceEyeAroundTarget(view);
  InvalidateView(view);
}

// Subtracts where the orbit adds, and leaves eye and target in place. The target is then off the
// line of sight until it is set again.
void TurnViewCameraYaw(WorldView* view, int32_t d) {
  view->Yaw = int32_t(uint32_t(view->Yaw - Scaled(d, CAMERA_YAW_SPEED)) & ANGLE_MASK);
  InvalidateView(view);
}

// Starts from the wished distance, not the current one, which terrain may have changed. Storing
// the result in both leaves no difference for the easing to work off.
void ZoomViewCamera(WorldView* view, int32_t d) {
  const int32_t distance = LimitDistance(view, Wrap(int64_t(view->TargetDistance) + int64_t(d) * CAMERA_ZOOM_SPEED));
  view->CurrentDistance = view->TargetDistance = distance;
  PlaceEyeAroundTarget(view);
  InvalidateView(view);
}

// Changes NearDistance alone, under the same limits as the orbit distance, so the eye does not
// move.
void ZoomViewCameraInPlace(WorldView* view, int32_t d) {
  view->NearDistance = LimitDistance(view, Wrap(int64_t(view->NearDistance) - int64_t(d) * CAMERA_LENS_SPEED));
  InvalidateView(view);
}

void OrbitViewCameraPitch(WorldView* view, int32_t d) {
  view->Pitch = LimitPitch(view, Wrap(int64_t(view->Pitch) + int64_t(d) * CAMERA_PITCH_SPEED));
  PlaceEyeAroundTarget(view);
  InvalidateView(view);
}

void TurnViewCameraPitch(WorldView* view, int32_t d) {
  view->Pitch = LimitPitch(view, Wrap(int64_t(view->Pitch) - int64_t(d) * CAMERA_PITCH_SPEED));
  InvalidateView(view);
}

// Keeps the target and the angles and only measures the new distance. The differences are clamped
// because two far 32-bit coordinates can lie more than INT32_MAX apart.
void SetViewCameraPosition(WorldView* view, int32_t x, int32_t y, int32_t z) {
  view->EyeX = x, view->EyeY = y, view->EyeZ = z;
  const auto clamp = [](int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v)); };
  const uint32_t d = VectorLength3(clamp(int64_t(view->TargetX) - x), clamp(int64_t(view->TargetY) - y),
                                   clamp(int64_t(view->TargetZ) - z));
  view->CurrentDistance = view->TargetDistance = int32_t(d > uint32_t(INT32_MAX) ? uint32_t(INT32_MAX) : d);
  InvalidateView(view);
}

void SetViewCameraAngles(WorldView* view, int32_t nearDistance, int32_t yaw, int32_t pitch, int32_t zoomShift) {
  view->NearDistance = nearDistance < CAMERA_NEAR_MINIMUM ? CAMERA_NEAR_MINIMUM : nearDistance;
  view->Yaw = int32_t(uint32_t(yaw) & ANGLE_MASK);
  // Under play limits only the quarter-turn bound applies here, even in standard mode, so a set
  // angle may lie outside the range that dragging allows.
  if (PlayLimits(view)) {
    view->Pitch = Clamp(pitch, -ANGLE_QUARTER, ANGLE_QUARTER);
  } else {
    if (pitch < view->PitchMinimum) pitch = view->PitchMinimum;
    if (pitch > view->PitchMaximum) pitch = view->PitchMaximum;
    view->Pitch = pitch;
  }
  view->ZoomShift = zoomShift;
  InvalidateView(view);
}

// Takes distance and angles as given, without limits or masking; the caller answers for their
// range.
void SetViewCameraTarget(WorldView* view, int32_t x, int32_t y, int32_t z, int32_t distance, int32_t yaw,
                         int32_t pitch) {
  view->TargetX = x, view->TargetY = y, view->TargetZ = z;
  view->Yaw = yaw, view->Pitch = pitch;
  view->CurrentDistance = view->TargetDistance = distance;
  PlaceEyeAroundTarget(view);
  InvalidateView(view);
}

Vector3 GetViewCameraPosition(const WorldView* view) { return {view->EyeX, view->EyeY, view->EyeZ}; }

ViewCameraAngles GetViewCameraAngles(const WorldView* view) { return {view->NearDistance, view->Yaw, view->Pitch}; }

void SaveViewCamera(WorldView* view) {
  view->SavedCamera = {view->EyeX, view->EyeY, view->EyeZ, view->NearDistance, view->Yaw, view->Pitch,
                       view->TargetDistance};
}

// The record holds no target, so it is found again from the restored eye and angles; if the search
// finds none, the old target stays.
void RestoreViewCamera(WorldView* view) {
  const ViewCameraRecord& s = view->SavedCamera;
  view->EyeX = s.EyeX, view->EyeY = s.EyeY, view->EyeZ = s.EyeZ;
  view->NearDistance = s.NearDistance;
  view->Yaw = s.Yaw, view->Pitch = s.Pitch;
  view->CurrentDistance = view->TargetDistance = s.TargetDistance;
  RetargetViewOnTerrain(view);
}

void CommitViewZoom(WorldView* view) { view->TargetDistance = view->CurrentDistance; }

// Puts the target where the line of sight meets the surface, looking up to four times
// DistanceMaximum ahead. With the water display on only water is traced; otherwise the nearer of
// ground and water counts.
void RetargetViewOnTerrain(WorldView* view) {
  const int64_t reach = int64_t(view->DistanceMaximum) * 4;
  const int32_t length = int32_t(reach < 0 ? 0 : (reach > INT32_MAX ? INT32_MAX : reach));
  int32_t hit = RAY_NO_HIT;
  if ((view->State & VIEW_WATER_DISPLAY) != 0) {
    hit = TraceRayToWater(view->Field, view->EyeX, view->EyeY, view->EyeZ, view->Yaw, view->Pitch, length);
  } else {
    hit = TraceRayToGround(view->Field, view->EyeX, view->EyeY, view->EyeZ, view->Yaw, view->Pitch, length);
    if (hit != RAY_NO_HIT) {
      const int32_t water =
          TraceRayToWater(view->Field, view->EyeX, view->EyeY, view->EyeZ, view->Yaw, view->Pitch, length);
      if (water < hit) hit = water;
    }
  }
  if (hit != RAY_NO_HIT) {
    // TargetDistance is left alone, so the easing can lead the eye back to the wished distance
    // from the new target.
    view->CurrentDistance = hit;
    const Vector3 d = AnglesToVector(view->Pitch, view->Yaw, hit);
    view->TargetX = Wrap(int64_t(view->EyeX) + d.x);
    view->TargetY = Wrap(int64_t(view->EyeY) + d.y);
    view->TargetZ = Wrap(int64_t(view->EyeZ) + d.z);
    InvalidateView(view);
    return;
  }
  // No ground: the orbit point is where the view meets height 0. A level or
  // upward view never meets it, and one too flat to give a 32-bit distance
  // keeps its target.
  if (view->Pitch >= 0) return;
  const int64_t sine = SinOf(-view->Pitch), cosine = CosOf(-view->Pitch);
  if (sine == 0) return;
  // The horizontal way to height 0. At an eighth of a turn down, sine and cosine are equal, so an
  // eye at 3000 gives 3000 along the ground and about 4243 along the line of sight.
  const int64_t h = int64_t(view->EyeZ) * cosine / sine;
  if (h < INT32_MIN || h > INT32_MAX) return;
  const PointXY along = PolarToXY(view->Yaw, int32_t(h));
  const uint32_t distance = VectorLength2(int32_t(h), view->EyeZ);
  if (distance > uint32_t(INT32_MAX)) return;
  view->TargetX = Wrap(int64_t(view->EyeX) + along.x);
  view->TargetY = Wrap(int64_t(view->EyeY) + along.y);
  view->TargetZ = 0;
  view->CurrentDistance = int32_t(distance);
  InvalidateView(view);
}

// Pans and re-targets even with no edge pushed, so each call also refits the target to the ground.
// Right wins over left and top over bottom.
int32_t ScrollViewAtScreenEdge(WorldView* view) {
  const int32_t s = int32_t(GetSettingDword(EDGE_SCROLL_DEFAULT_SPEED, SETTING_EDGE_SCROLL_SPEED));
  int32_t dx = 0, dy = 0;
  if (MouseOvershoot[OVERSHOOT_RIGHT].load() > 0) dx = s;
  else if (MouseOvershoot[OVERSHOOT_LEFT].load() > 0) dx = -s;
  if (MouseOvershoot[OVERSHOOT_TOP].load() > 0) dy = -s;
  else if (MouseOvershoot[OVERSHOOT_BOTTOM].load() > 0) dy = s;
  PanViewCamera(view, dy, dx);
  RetargetViewOnTerrain(view);
  if (dx == 0 && dy == 0) return 0;
  // Directions clockwise from up, by the signs of dx and dy.
  static constexpr int32_t DIRECTION[3][3] = {{7, 0, 1}, {6, -1, 2}, {5, 4, 3}};  // [dy sign + 1][dx sign + 1]
  // Pushing right and up gives row 0 and column 2, direction 1 and cursor 0x30. The -1 in the
  // middle is not reached, since no movement has already returned 0.
  const int row = dy < 0 ? 0 : (dy > 0 ? 2 : 1), column = dx < 0 ? 0 : (dx > 0 ? 2 : 1);
  return CURSOR_EDGE_ARROW_FIRST + DIRECTION[row][column];
}

// Offsets are measured from the press point. Orbit mode is tested before free mode and free mode
// before standard; with none set the drag leaves the pointer and the saved camera alone.
void WorldViewCameraDrag(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  WorldView* view = AsWorldView(window);
  if ((view->State & VIEW_CAMERA_LOCKED) != 0) return;
  const int32_t dx = x - view->PressX, dy = y - view->PressY;
  const bool held = FirstButtonDown();
  const uint32_t modifiers = KeyModifierState;
  const bool ctrl = (modifiers & KEY_CTRL) != 0;
  if ((view->State & VIEW_ORBIT_MODE) != 0) {
    if (!held) {
      SetAction(view, VIEW_ACTION_YAW | VIEW_ACTION_PITCH);
      OrbitViewCameraYaw(view, dx);
      OrbitViewCameraPitch(view, dy);
    } else {
      SetAction(view, VIEW_ACTION_ZOOM);
      ZoomViewCamera(view, dy);
    }
  } else if ((view->State & VIEW_FREE_MODE) != 0) {
    if (!held && !ctrl) {
      SetAction(view, VIEW_ACTION_MOVE);
      StrafeViewCamera(view, dx);
      DollyViewCamera(view, dy);
    } else if (!held) {
      SetAction(view, VIEW_ACTION_YAW | VIEW_ACTION_PITCH);
      TurnViewCameraYaw(view, dx);
      TurnViewCameraPitch(view, dy);
    } else if (!ctrl) {
      SetAction(view, VIEW_ACTION_MOVE);
      RaiseViewCamera(view, dy);
    } else {
      SetAction(view, VIEW_ACTION_ZOOM);
      ZoomViewCameraInPlace(view, dy);
    }
  } else if (StandardMode(view)) {
    StandardDrag(view, dx, dy, held, modifiers);
  } else {
    return;
  }
  // Puts the pointer back on the press point, so the next event brings only new movement;
  // otherwise the same offset would be applied again.
  MouseVectors.SetMousePosition(view->PressX, view->PressY);
  SaveViewCamera(view);
  if (view->CameraChanged != nullptr) view->CameraChanged(view);
}

void WorldViewWheel(WindowRecord* window, int32_t, int32_t, int32_t steps) {
  WorldView* view = AsWorldView(window);
  if ((view->State & VIEW_CAMERA_LOCKED) != 0) return;
  if ((view->State & (VIEW_ORBIT_MODE | VIEW_STANDARD_MODE | VIEW_FREE_MODE)) == 0) return;
  // One step gives -64: a zoom of -4096, so 0x10000 becomes 0xF000, or with Ctrl a pitch change of
  // -1024.
  const int32_t d = Scaled(steps, CAMERA_WHEEL_STEP);
  if ((KeyModifierState & KEY_CTRL) != 0) {
    SetAction(view, VIEW_ACTION_PITCH);
    OrbitViewCameraPitch(view, d);
  } else {
    SetAction(view, VIEW_ACTION_ZOOM);
    ZoomViewCamera(view, d);
  }
  SaveViewCamera(view);
}

// Runs only for an unlocked view outside orbit mode, free mode and play limits. The goal is
// clamped in a local, so the stored wish survives.
void EaseViewCameraDistance(WorldView* view) {
  if ((view->State & (VIEW_CAMERA_LOCKED | VIEW_ORBIT_MODE | VIEW_FREE_MODE | VIEW_PLAY_LIMITS)) != 0) return;
  int64_t goal = view->TargetDistance;
  if (goal < view->DistanceMinimum) goal = view->DistanceMinimum;
  if (goal > view->DistanceMaximum) goal = view->DistanceMaximum;
  const int64_t current = view->CurrentDistance;
  // Within a sixteenth of the goal the eye rests. For a goal of 65536 that is 61440 to 69632: from
  // 60000 it goes to 60512, 61024 and 61536, then stops.
  if (current < goal * 15 / 16) view->CurrentDistance = Wrap(current + CAMERA_EASING_STEP);
  else if (current > goal * 17 / 16) view->CurrentDistance = Wrap(current - CAMERA_EASING_STEP);
  else return;
  PlaceEyeAroundTarget(view);
  InvalidateView(view);
}
