/*
 * Draws a world view window and turns its mouse and keyboard events into callbacks and camera
 * state. DrawWorldView holds the view's lock while it sets up camera and light, runs the render
 * passes and draws the overlays, and lets go of it between steps so that the release routine can
 * work. Pointer events first pick the object under the cursor, store it in the view and pass it on
 * with the ground values the view holds. Changes of field, light, colours or layout clear the
 * terrain-valid flag, which a complete, unclipped frame sets again.
 */
#include "world/world_view.h"

#include <cstring>

#include "graphics/lights.h"
#include "graphics/model_render.h"
#include "graphics/primitive_list.h"
#include "graphics/scene.h"
#include "graphics/shadows.h"
#include "platform/keyboard_input.h"
#include "platform/locks_random.h"
#include "platform/mouse_input.h"
#include "world/terrain_queries.h"
#include "world/world_pick.h"
#include "world/world_view_camera.h"

namespace {

// Empty defaults let the callers use these hooks without a null test; the overlay table has none,
// so DrawOverlays tests each entry.
void NoTerrain(FieldMap*, WorldView*) {}
void NoListener(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void NoLightTable(uint32_t, uint32_t, uint32_t) {}
void NoTerrainLight(FieldMap*, int32_t, int32_t) {}

constexpr uint32_t CURSOR_MOVE = 1;
constexpr uint32_t CURSOR_CAMERA_YAW_ZOOM = 0xE;
constexpr uint32_t CURSOR_CAMERA_PITCH = 0xF;
constexpr uint32_t CURSOR_CAMERA_YAW_PITCH = 0x10;
constexpr uint32_t CURSOR_CAMERA_ZOOM = 0x11;
constexpr uint32_t CURSOR_CAMERA_TURN = 0x12;
constexpr uint32_t CURSOR_CAMERA_STRAFE = 0x13;
constexpr uint32_t CURSOR_CAMERA_RAISE = 0x14;
constexpr uint32_t CURSOR_CAMERA_YAW = 0x25;

void Release(WorldView* view) { ReleaseSpinLockAndCall(view->ReleaseRoutine, view->Lock); }
// Opens a gap in the lock in which the object list may change, so no object pointer may be carried
// across a call.
void ReleaseAndTakeAgain(WorldView* view) {
  Release(view);
  AcquireSpinLock(view->Lock);
}

void Pick(WorldView* view, int32_t x, int32_t y) {
  const PickResult pick = PickObjectAtCursor(view, x, y);
  view->HoveredObject = pick.object;
  view->HoveredDepth = pick.depth;
}

// Expects Pick to have run just before: it refreshes the hovered object and depth, while the
// ground values are passed on as they stand.
void CallPointer(WorldView* view, WorldViewPointerCallback callback) {
  if (callback != nullptr)
    callback(view, view->HoveredObject, view->HoveredDepth, view->GroundX, view->GroundY, view->GroundDepth);
}

bool Opaque(const WorldObject* object) { return (object->Colour >> 24) != 0; }

void DrawObject(WorldView* view, WorldObject* object) {
  // Cleared before the opacity test, so an object skipped for its colour loses a mark from an
  // earlier frame too.
  object->Flags &= ~uint32_t(OBJECT_DRAWN);
  if (!Opaque(object)) return;
  if ((view->State & VIEW_ROOM) != 0) RenderWorldObjectAlt(object);
  else RenderWorldObject(object);
}

// Resets the list and makes it current; false when it cannot be reset.
bool BeginPass(WorldView* view) {
  PrimitiveList* list = ResetPrimitiveList();
  if (list == nullptr) return false;
  SetCurrentDrawList(list);
  view->DrawList = list;
  return true;
}

void EndPass(WorldView* view, const ClipRect& clip) {
  PrimitiveList* list = view->DrawList;
  SceneVectors.SortDrawList(list, view->Flags & WINDOW_DISABLED);
  SceneVectors.DrawTriangleList(list, clip.Left, clip.Top, clip.Right, clip.Bottom);
  view->PrimitiveCount += GetPrimitiveCount(list);
}

// Phase 0 comes before a pass's objects and 1 after them; the early and the main object pass use
// the same two numbers, so a complete frame calls 0, 1, 0, 1.
void CallPass(WorldView* view, int32_t phase) {
  if (view->PassCallback != nullptr) view->PassCallback(phase, view);
}

// The four render passes; false when a list could not be reset, which ends
// the frame's drawing.
bool RenderPasses(WorldView* view, const ClipRect& clip) {
  // Early objects, drawn before the terrain. Each pass walks the list afresh:
  // the release routine between passes may create and free objects.
  if (!BeginPass(view)) return false;
  CallPass(view, 0);
  for (WorldObject* o = view->VisibleList; o != nullptr; o = o->Next)
    if ((o->Flags & OBJECT_HIDDEN) == 0 && (o->Flags & OBJECT_EARLY_PASS) != 0) DrawObject(view, o);
  CallPass(view, 1);
  EndPass(view, clip);
  ReleaseAndTakeAgain(view);

  if ((view->State & VIEW_TERRAIN_PASS) != 0 && view->Field != nullptr) {
    if (!BeginPass(view)) return false;
    WorldViewHooks.RenderTerrain(view->Field, view);
    EndPass(view, clip);
  }
  ReleaseAndTakeAgain(view);

  if ((view->State & VIEW_SHADOW_PASS) != 0) {
    if (!BeginPass(view)) return false;
    if (view->VisibleList != nullptr) {
      BeginShadowPass();
      // Early and main objects alike may cast shadows here; one with a zero high colour byte is
      // not drawn and so casts none.
      for (WorldObject* o = view->VisibleList; o != nullptr; o = o->Next)
        if ((o->Flags & OBJECT_HIDDEN) == 0 && (o->Flags & OBJECT_CASTS_SHADOW) != 0 && Opaque(o))
          RenderObjectShadow(o, view);
      EndShadowPass();
    }
    EndPass(view, clip);
  }
  ReleaseAndTakeAgain(view);

  if (!BeginPass(view)) return false;
  CallPass(view, 0);
  // Takes the visible objects that the early pass left out, so an object whose flags stay the same
  // is drawn in one of the two passes, not both.
  for (WorldObject* o = view->VisibleList; o != nullptr; o = o->Next)
    if ((o->Flags & (OBJECT_HIDDEN | OBJECT_EARLY_PASS)) == 0) DrawObject(view, o);
  CallPass(view, 1);
  EndPass(view, clip);
  ReleaseAndTakeAgain(view);
  return true;
}

void DrawOverlays(WorldView* view) {
  const WorldViewOverlayTable& o = WorldViewOverlays;
  const uint32_t state = view->State;
  if ((state & VIEW_SELECTION_OVERLAYS) != 0) {
    if (o.DrawSelectionOverlays != nullptr) o.DrawSelectionOverlays(view);
    void* unit = view->HoverOverlayUnit;
    const bool selected = unit != nullptr && o.IsUnitSelected != nullptr && o.IsUnitSelected(unit);
    if (unit != nullptr && !selected && o.DrawHoverOverlay != nullptr) o.DrawHoverOverlay(view, unit);
  }
  if ((state & VIEW_DRAG_FRAME) != 0 && o.DrawDragFrame != nullptr) o.DrawDragFrame(view);
  if ((state & VIEW_EDITOR_MARKS) != 0 && o.DrawEditorMarks != nullptr) o.DrawEditorMarks(view);
  // Needs a ground depth found during this frame, since DrawWorldView resets it before drawing.
  if ((state & VIEW_GROUND_MARKER) != 0 && view->GroundDepth != VIEW_NO_DEPTH && o.DrawGroundMarker != nullptr)
    o.DrawGroundMarker(view, (state & VIEW_WATER_DISPLAY) != 0);
  if ((state & VIEW_CELL_MARKERS) != 0 && o.DrawCellMarkers != nullptr) o.DrawCellMarkers(view);
  if ((state & VIEW_WATER_DISPLAY) != 0 && o.DrawCellKindMarkers != nullptr) o.DrawCellKindMarkers(view);
  if ((state & VIEW_ZONE_MARKERS) != 0 && o.DrawZoneMarkers != nullptr) o.DrawZoneMarkers(view, view->ZoneMarkerSelector);
}

void UsePlainOverlayImages() {
  OverlayDrawVectors = {GraphicsVectors.DrawImage, GraphicsVectors.TileImage};
}

bool FirstButtonDown() { return (MouseButtons.load() & MOUSE_BIT_BUTTON0) != 0; }

}  // namespace

WorldViewHookTable WorldViewHooks = {
    .RenderTerrain = NoTerrain,
    .SetSoundListener = NoListener,
    .BuildTerrainLightTable = NoLightTable,
    .SetTerrainLightDirection = NoTerrainLight,
};
WorldViewOverlayTable WorldViewOverlays = {};
OverlayDrawTable OverlayDrawVectors = {};

const WindowClassTable WorldViewClass = {
    .Relocate = WorldViewRelocate,
    .NoOp = WindowNoOp,
    .Draw = DrawWorldView,
    .Layout = WorldViewLayout,
    .ButtonDown = WorldViewButtonDown,
    .ButtonUp = WorldViewButtonUp,
    .MiddleDown = WorldViewCameraDragBegin,
    .MiddleUp = WorldViewCameraDragEnd,
    .Drag = WorldViewDrag,
    .MiddleDrag = WorldViewCameraDrag,
    .Hover = WorldViewHover,
    .HitTest = WindowHitTest,
    .KeyPress = WorldViewKeyPress,
    .SetFlags = WindowSetFlags,
    .DisableCommand = WindowDisableCommand,
    .EnableCommand = WindowEnableCommand,
    .Tick = WorldViewTick,
    .Wheel = WorldViewWheel,
};

void WorldViewRelocate(WindowRecord* window, uint8_t* base) {
  WorldView* view = AsWorldView(window);
  view->TargetX = view->TargetY = view->TargetZ = 0;
  // A zero limit stands for the default, so a stored limit of exactly zero cannot be kept.
  if (view->PitchMinimum == 0) view->PitchMinimum = VIEW_DEFAULT_PITCH_MINIMUM;
  if (view->PitchMaximum == 0) view->PitchMaximum = VIEW_DEFAULT_PITCH_MAXIMUM;
  if (view->DistanceMinimum == 0) view->DistanceMinimum = VIEW_DEFAULT_DISTANCE_MINIMUM;
  if (view->DistanceMaximum == 0) view->DistanceMaximum = VIEW_DEFAULT_DISTANCE_MAXIMUM;
  view->ObjectPool = nullptr;
  view->PoolCapacity = 0;
  view->VisibleList = nullptr;
  view->HoverOverlayUnit = nullptr;
  WindowRelocate(window, base);
}

void DrawWorldView(WindowRecord* window, ClipRect area) {
  WorldView* view = AsWorldView(window);
  if ((view->State & VIEW_HIDDEN) != 0) return;
  // The overlap of the given area and the view: an area of 0 to 300 over a view of 100 to 500
  // leaves 100 to 300.
  const ClipRect clip{area.Left > view->Left ? area.Left : view->Left, area.Top > view->Top ? area.Top : view->Top,
                      area.Right < view->Right ? area.Right : view->Right,
                      area.Bottom < view->Bottom ? area.Bottom : view->Bottom};
  if (clip.Left >= clip.Right || clip.Top >= clip.Bottom) return;
  SceneVectors.ClearViewport(clip.Left, clip.Top, clip.Right, clip.Bottom);

  AcquireSpinLock(view->Lock);
  view->HoveredObject = nullptr;
  view->HoveredDepth = view->GroundX = view->GroundY = view->GroundDepth = VIEW_NO_DEPTH;
  // The position gets 12 fraction bits, so 10 becomes 40960; shifting as unsigned keeps a negative
  // position well defined.
  view->CursorX = int32_t(uint32_t(MouseX.load()) << 12);
  view->CursorY = int32_t(uint32_t(MouseY.load()) << 12);
  view->PrimitiveCount = 0;

  SetSceneClipRect(clip.Left, clip.Top, clip.Right, clip.Bottom);
  SetCamera(view->EyeX, view->EyeY, view->EyeZ, view->NearDistance, view->Yaw, view->Pitch, view->ZoomShift);
  // The listener sits at the camera target, raised by a quarter of the target distance: at
  // distance 4000, 1000 is added to z.
  if ((view->State & VIEW_SOUND_LISTENER) != 0)
    WorldViewHooks.SetSoundListener(view->TargetX, view->TargetY, view->TargetZ + view->TargetDistance / 4, view->Yaw,
                                    view->Pitch);
  SetViewport(view->Left, view->Top, view->Right, view->Bottom);
  SetLightDirection({view->SunElevation, view->SunAzimuth});
  const uint32_t* c = view->SceneColours;
  SetSceneColours(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
  BuildFrustumPlanes();
  SceneVectors.BeginScene();
  ReleaseAndTakeAgain(view);
  PrepareFrameLights();
  ReleaseAndTakeAgain(view);

  // RenderPasses stands first so that drawing happens whatever the clip. The flag is set when all
  // passes ran and the clip covered the whole view; a partial redraw leaves it as it was.
  if (RenderPasses(view, clip) && clip.Left == view->Left && clip.Top == view->Top && clip.Right == view->Right &&
      clip.Bottom == view->Bottom)
    view->State |= VIEW_TERRAIN_VALID;
  SceneVectors.EndScene();
  ++SceneState.SceneFrameCount;

  // A disabled window draws its overlay images blended. The plain routines go back in afterwards,
  // so later users of the shared table are not affected.
  if ((view->Flags & WINDOW_DISABLED) != 0) OverlayDrawVectors = {GraphicsVectors.DrawImageBlend, GraphicsVectors.TileImageBlend};
  else UsePlainOverlayImages();
  DrawOverlays(view);
  UsePlainOverlayImages();
  Release(view);

  // Smaller depth is nearer: ground at 500 hides an object at 800, and the object is dropped while
  // HoveredDepth keeps its value.
  if (view->HoveredObject != nullptr && view->GroundDepth < view->HoveredDepth) view->HoveredObject = nullptr;
  WindowDraw(window, area);
}

void WorldViewLayout(WindowRecord* window) {
  InvalidateView(AsWorldView(window));
  WindowLayout(window);
}

void WorldViewButtonDown(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  WorldView* view = AsWorldView(window);
  view->DragPressX = x;
  view->DragPressY = y;
  Pick(view, x, y);
  // Set before the callback so that it already sees the button as held; until the release,
  // WorldViewHover asks OnHoverPressed.
  view->State |= VIEW_FIRST_BUTTON_HELD;
  CallPointer(view, view->OnButtonDown);
}

void WorldViewButtonUp(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  WorldView* view = AsWorldView(window);
  Pick(view, x, y);
  view->State &= ~uint32_t(VIEW_FIRST_BUTTON_HELD);
  CallPointer(view, view->OnButtonUp);
}

void WorldViewCameraDragBegin(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  WorldView* view = AsWorldView(window);
  view->PressX = x;
  view->PressY = y;
  // Saved before the drag bit is set, so it holds the state from before the drag.
  view->PressState = view->State;
  view->State |= VIEW_CAMERA_DRAG;
  view->DragTickCount = 0;
  CursorAtEventPosition = 1;
}

void WorldViewCameraDragEnd(WindowRecord* window, int32_t, int32_t, int32_t) {
  WorldView* view = AsWorldView(window);
  CursorAtEventPosition = 0;
  view->State &= ~uint32_t(VIEW_CAMERA_DRAG | VIEW_ACTION_MASK);
  // A middle press shorter than VIEW_CLICK_TICKS window ticks counts as a click. WorldViewTick
  // does the counting, and the drag bits are already cleared when OnClick runs.
  if (view->DragTickCount < VIEW_CLICK_TICKS && view->OnClick != nullptr) view->OnClick(view);
}

void WorldViewDrag(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  WorldView* view = AsWorldView(window);
  view->DragCurrentX = x;
  view->DragCurrentY = y;
  Pick(view, x, y);
  CallPointer(view, view->OnDrag);
}

// The first matching test wins: locked, orbit, free, standard, and within standard Ctrl before Alt
// before Shift. The first button is read live, so the shape can change as it goes down during a
// middle drag.
int32_t CameraDragCursorShape(const WorldView* view) {
  const uint32_t state = view->State;
  const bool held = FirstButtonDown();
  const uint32_t modifiers = KeyModifierState;
  if ((state & VIEW_CAMERA_LOCKED) != 0) return 0;
  if ((state & VIEW_ORBIT_MODE) != 0) return held ? CURSOR_CAMERA_ZOOM : CURSOR_CAMERA_YAW_PITCH;
  if ((state & VIEW_FREE_MODE) != 0) {
    if ((modifiers & KEY_CTRL) != 0) return held ? CURSOR_CAMERA_ZOOM : CURSOR_CAMERA_TURN;
    return held ? CURSOR_CAMERA_RAISE : CURSOR_CAMERA_STRAFE;
  }
  if ((state & VIEW_STANDARD_MODE) == 0) return 0;
  if ((modifiers & KEY_CTRL) != 0) return CURSOR_CAMERA_PITCH;
  if ((modifiers & KEY_ALT) != 0) return CURSOR_CAMERA_ZOOM;
  if ((modifiers & KEY_SHIFT) != 0) return CURSOR_CAMERA_YAW;
  // Zoom wins when both options are set. With swapped buttons, the button held and the pitch
  // option alone, the result is CURSOR_CAMERA_ZOOM.
  const auto byOption = [state](int32_t zoom, int32_t pitch, int32_t neither) {
    if ((state & VIEW_YAW_DRAG_ZOOMS) != 0) return zoom;
    if ((state & VIEW_YAW_DRAG_PITCHES) != 0) return pitch;
    return neither;
  };
  if ((state & VIEW_SWAPPED_BUTTONS) == 0) {
    if (!held) return CURSOR_MOVE;
    return byOption(CURSOR_CAMERA_YAW_ZOOM, CURSOR_CAMERA_YAW_PITCH, CURSOR_CAMERA_YAW);
  }
  // Swapped mode shows without the button what the normal mode shows with it.
  if (!held) return byOption(CURSOR_CAMERA_YAW_ZOOM, CURSOR_CAMERA_YAW_PITCH, CURSOR_CAMERA_YAW);
  return byOption(CURSOR_CAMERA_PITCH, CURSOR_CAMERA_ZOOM, 0);
}

int32_t WorldViewHover(WindowRecord* window, int32_t x, int32_t y) {
  WorldView* view = AsWorldView(window);
  Pick(view, x, y);
  const auto ask = [view](WorldViewHoverCallback callback) {
    return callback != nullptr ? callback(view, view->HoveredObject, view->HoveredDepth, view->GroundX,
                                          view->GroundY, view->GroundDepth)
                               : 0;
  };
  // The first button outranks a camera drag, so its callback still decides the shape while both
  // buttons are down; a null callback gives 0.
  if ((view->State & VIEW_FIRST_BUTTON_HELD) != 0) return ask(view->OnHoverPressed);
  if ((view->State & VIEW_CAMERA_DRAG) == 0) return ask(view->OnHover);
  return CameraDragCursorShape(view);
}

bool WorldViewKeyPress(WindowRecord* window, uint32_t key, uint32_t modifiers) {
  WorldView* view = AsWorldView(window);
  if (view->OnKey != nullptr && view->OnKey(view, key, modifiers)) return KEY_USED;
  return WindowKeyPress(window, key, modifiers);
}

void WorldViewTick(WindowRecord* window) {
  WorldView* view = AsWorldView(window);
  if ((view->State & VIEW_CAMERA_DRAG) != 0) ++view->DragTickCount;
  EaseViewCameraDistance(view);
}

void SetViewField(WorldView* view, FieldMap* field) {
  // A null field, or one with a wrong tag or version, is ignored without a report, and the view
  // keeps the field it had.
  if (field == nullptr || field->Tag != TAG_FLD || field->Version != FIELD_VERSION) return;
  view->Field = field;
  ComputeAllTerrainNormals(field);
  InvalidateView(view);
}

void SetViewLight(WorldView* view, int32_t terrainYaw, int32_t terrainPitch, int32_t sunYaw, int32_t sunPitch) {
  view->TerrainLightYaw = terrainYaw;
  view->TerrainLightPitch = terrainPitch;
  view->SunAzimuth = sunYaw;
  view->SunElevation = sunPitch;
  // Without a field the angles are just stored; the sun angles reach the scene at the next draw.
  if (view->Field != nullptr) {
    ComputeAllTerrainNormals(view->Field);
    WorldViewHooks.SetTerrainLightDirection(view->Field, terrainYaw, terrainPitch);
  }
  InvalidateView(view);
}

void SetViewAmbientAndFog(WorldView* view, const uint32_t colours[8]) {
  std::memcpy(view->SceneColours, colours, sizeof(view->SceneColours));
  // The table is built from colours 0, 1 and 3 right away; all eight are passed to the scene at
  // the next draw.
  WorldViewHooks.BuildTerrainLightTable(colours[0], colours[1], colours[3]);
  InvalidateView(view);
}

// The view keeps the pointer, so the buffer has to outlive its use there. The size counts 32-bit
// words: 16 clears 64 bytes; a null buffer is stored with size 0.
void SetViewSoundTable(WorldView* view, uint32_t* buffer, uint32_t dwords) {
  if (buffer != nullptr && dwords != 0) std::memset(buffer, 0, size_t(dwords) * sizeof(uint32_t));
  view->OverlayBuffer = buffer;
  view->OverlayBufferSize = buffer != nullptr ? dwords : 0;
}

void InvalidateView(WorldView* view) { view->State &= ~uint32_t(VIEW_TERRAIN_VALID); }
