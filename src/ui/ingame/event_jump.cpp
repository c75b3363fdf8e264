/*
 * Moves the camera to the place of the current video message, or selects the building there, and
 * brings the camera back. VideoWindow.CursorShape decides what a call does: an offered jump is
 * carried out, a view already at the event is returned from, and other shapes are ignored. The
 * camera is saved before the jump, and the return restores it only if that has happened.
 */
#include "ui/ingame/event_jump.h"

#include "session/game_command.h"
#include "shared/world_object.h"
#include "ui/ingame/video_messages.h"
#include "world/module_instances.h"
#include "world/terrain_queries.h"
#include "world/unit_records.h"
#include "world/units.h"
#include "world/world_objects.h"
#include "world/world_view_camera.h"

namespace {

struct BuildingSearch {
  uint32_t player;
  int32_t x, y;
  const UnitRecord* unit;
  const ModuleInstance* module;
};

void FindBuildingAt(void* argument, WorldObject* object) {
  auto& search = *static_cast<BuildingSearch*>(argument);
  // The walk over the objects is not stopped by a match, so later objects are passed over and the
  // first match stays.
  if (search.unit != nullptr) return;
  const UnitRecord* unit = UnitOfObject(object);
  if (unit == nullptr || unit->Player != search.player) return;
  // The position must match exactly; a building next to the event's place is not taken.
  if (object->Transform.t[0] != search.x || object->Transform.t[1] != search.y) return;
  search.unit = unit;
  search.module = static_cast<const ModuleInstance*>(object->Owner);
}

void JumpCamera(WorldView* view, const CurrentVideoMessage& message) {
  const TerrainVertexPoint ground = GetNearestTerrainVertex(view->Field, message.EventX, message.EventY);
  SetViewCameraTarget(view, ground.x, ground.y, ground.height, view->TargetDistance, message.Yaw, view->Pitch);
  view->State &= ~VIEW_CAMERA_LOCKED;
  VideoWindow.CursorShape = VIDEO_CURSOR_AT_EVENT;
}

}  // namespace

void JumpToLastEvent(WorldView* view) {
  if (view == nullptr) return;
  if (VideoWindow.CursorShape == VIDEO_CURSOR_AT_EVENT) return ReturnFromEventView(view);
  if (VideoWindow.CursorShape != VIDEO_CURSOR_JUMP_OFFERED) return;
  // A locked camera is not saved, so an earlier saved position survives.
  if ((view->State & VIEW_CAMERA_LOCKED) == 0) {
    SaveViewCamera(view);
    VideoWindow.CameraSaved = true;
  }
  const CurrentVideoMessage& message = VideoWindow.Current;
  switch (message.JumpKind) {
    case VIDEO_JUMP_CAMERA_STORED:
      VideoWindow.LastEventX = message.EventX;
      VideoWindow.LastEventY = message.EventY;
      JumpCamera(view, message);
      break;
    case VIDEO_JUMP_CAMERA:
      JumpCamera(view, message);
      break;
    case VIDEO_JUMP_SELECT_BUILDING: {
      BuildingSearch search{view->ViewPlayer, message.EventX, message.EventY, nullptr, nullptr};
      ForEachWorldObject(view, FindBuildingAt, &search);
      if (search.unit != nullptr)
        IssueCommand(UnitReference(search.unit), ModuleReference(search.module), 0, CMD_SELECT_BUILDING);
      // Selecting moves no camera, so the state goes to none instead of at-event and a further
      // press has nothing to return from.
      VideoWindow.CursorShape = VIDEO_CURSOR_NONE;
      break;
    }
    default:
      break;
  }
}

void ReturnFromEventView(WorldView* view) {
  if (view == nullptr) return;
  VideoWindow.CursorShape = VIDEO_CURSOR_NONE;
  view->State &= ~VIEW_CAMERA_LOCKED;
  // Before any jump of this level there is no camera to go back to.
  if (VideoWindow.CameraSaved) RestoreViewCamera(view);
}
