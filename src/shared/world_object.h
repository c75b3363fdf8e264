// The positioned objects of the 3D world and the fields of the world view
// that the model, light and shadow code read. In memory the references are
// full pointers; the saved-game code converts them (the record is bigger than
// its stored 256 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fixed_math.h"
#include "platform/kernel_vectors.h"

struct FieldMap;
struct LightSlot;
struct ModelResource;
struct PalResource;
struct PrimitiveList;
struct TextureSet;
struct WorldView;

constexpr uint32_t WORLD_OBJECT_ATTACHMENT_SLOTS = 13;

// WorldObject::Flags.
enum : uint32_t {
  OBJECT_TRANSFORM_CHANGED = 0x1,
  OBJECT_DRAWN = 0x2,
  OBJECT_VISIBLE_NOW = 0x4,
  OBJECT_REMEMBERED = 0x8,
  OBJECT_REMEMBERED_CLEAR = 0x10,
  OBJECT_PICKABLE = 0x20,
  OBJECT_HIDDEN = 0x40,
  OBJECT_SCROLL_FIRST = 0x80,
  OBJECT_CASTS_SHADOW = 0x100,
  OBJECT_EARLY_PASS = 0x200,
  OBJECT_SCROLL_SECOND = 0x400,
  OBJECT_SCALED = 0x800,
  OBJECT_FADE_TO_CLEAR = 0x1000,
  OBJECT_NO_RAY_HIT = 0x2000,     // never hit by the object ray test of shots
  OBJECT_IN_USE = 0x40000000,     // the pool slot is taken
  OBJECT_LISTED = 0x80000000,     // in the view's visible list
};

// WorldObject::Class, also the column of WorldObjectClassTable.
enum : uint32_t { WORLD_CLASS_UNIT = 0, WORLD_CLASS_SHOT = 1, WORLD_CLASS_EFFECT = 2, WORLD_CLASS_COUNT = 3 };

struct WorldObject {
  WorldObject* Previous;        // the view's visible list (roots only)
  WorldObject* Next;
  WorldView* View;
  int32_t UpAzimuth;            // C of the world rotation
  int32_t UpElevation;          // B, 0x4000 upright
  int32_t Yaw;                  // A
  Vector3 AttachmentOffset;     // in the parent's frame
  int32_t LocalUpAzimuth;
  int32_t LocalUpElevation;
  int32_t LocalYaw;
  PalResource* Palette;         // face colours, null = none
  TextureSet* Textures;         // null = none
  uint32_t Renderer38[2];
  ModelResource* Model;
  uint32_t PartMask;
  void* Owner;
  uint32_t Flags;
  int32_t FrameOffset;          // added to every face's texture frame
  uint32_t Radius;              // with all attachments
  uint32_t Colour;              // ARGB; alpha is the opacity
  LightSlot* Light;
  uint32_t Renderer60;
  int32_t ScrollFrame1;
  int32_t ScrollU1, ScrollV1;
  Matrix34 Transform;           // world matrix; t is the position
  uint32_t RoomLod;             // index of the block the room renderer draws
  uint32_t Class;
  int32_t ScrollFrame2;
  int32_t ScrollU2, ScrollV2;
  uint32_t BandMaskX, BandMaskY;
  uint32_t HeightExtension;     // raises the model above z = 0 when drawn
  int32_t Scale;                // 0x1000 = 1, with OBJECT_SCALED
  WorldObject* Parent;          // null for a root
  uint32_t AttachmentCount;     // slots in use of Attachments (0 to 13)
  WorldObject* Attachments[WORLD_OBJECT_ATTACHMENT_SLOTS];
};

// WorldView::State (the window record's state word).
enum : uint32_t {
  VIEW_ACTION_MOVE = 0x1,          // camera action of the current drag step
  VIEW_ACTION_YAW = 0x2,
  VIEW_ACTION_ZOOM = 0x4,
  VIEW_ACTION_PITCH = 0x8,
  VIEW_ACTION_MASK = 0xF,
  VIEW_CAMERA_LOCKED = 0x10,
  VIEW_FIRST_BUTTON_HELD = 0x20,
  VIEW_CAMERA_DRAG = 0x40,
  VIEW_DRAG_FRAME = 0x80,
  VIEW_ORBIT_MODE = 0x100,
  VIEW_STANDARD_MODE = 0x200,
  VIEW_SELECTION_OVERLAYS = 0x400,
  VIEW_TERRAIN_VALID = 0x800,
  VIEW_ROOM = 0x1000,              // second vertex shading; nearest pick wins
  VIEW_HIDDEN = 0x2000,
  VIEW_TERRAIN_PASS = 0x4000,
  VIEW_FREE_MODE = 0x8000,
  VIEW_SOUND_LISTENER = 0x10000,
  VIEW_SHADOW_PASS = 0x20000,
  VIEW_PLAY_LIMITS = 0x40000,
  VIEW_PICK_BOX_CENTRE = 0x80000,
  VIEW_GROUND_MARKER = 0x100000,
  VIEW_EDITOR_MARKS = 0x200000,
  VIEW_PICK_ALL = 0x400000,
  VIEW_CELL_MARKERS = 0x800000,
  VIEW_WATER_DISPLAY = 0x1000000,
  VIEW_ZONE_MARKERS = 0x2000000,
  VIEW_SWAPPED_BUTTONS = 0x4000000,
  VIEW_YAW_DRAG_ZOOMS = 0x40000000,
  VIEW_YAW_DRAG_PITCHES = 0x80000000,
};

constexpr int32_t VIEW_NO_DEPTH = 0x7FFFFFFF;

struct ViewCameraRecord {
  int32_t EyeX, EyeY, EyeZ;
  int32_t NearDistance;
  int32_t Yaw, Pitch;
  int32_t TargetDistance;
};

// The pointer callbacks get the view, the hovered object with its depth and
// the ground point with its depth, as the last frame found them.
using WorldViewPointerCallback = void (*)(WorldView* view, WorldObject* object, int32_t depth, int32_t groundX,
                                          int32_t groundY, int32_t groundDepth);
using WorldViewHoverCallback = int32_t (*)(WorldView* view, WorldObject* object, int32_t depth, int32_t groundX,
                                           int32_t groundY, int32_t groundDepth);

// The 3D world widget: the window system's WindowRecord (same fields, same
// layout; the view code checks it against the window system's record), then
// the view's own fields.
struct WorldView {
  void* NextSibling;
  void* FirstChild;
  void* Parent;
  const void* Class;
  int32_t Left, Top, Right, Bottom;
  int32_t LeftOffset, TopOffset, RightOffset, BottomOffset;
  uint32_t LeftAnchor, TopAnchor, RightAnchor, BottomAnchor;
  int32_t Width;
  int32_t Height;
  uint32_t Flags;
  uint32_t State;
  uint32_t ViewPlayer;
  FieldMap* Field;              // null = none
  WorldObject* ObjectPool;
  uint32_t PrimitiveCount;      // drawn in the last frame
  int32_t EyeX, EyeY, EyeZ;     // the camera block handed to SetCamera
  int32_t NearDistance;
  int32_t Yaw, Pitch;
  int32_t ZoomShift;
  int32_t TargetDistance;
  int32_t TargetX, TargetY, TargetZ;
  int32_t CurrentDistance;
  int32_t PitchMinimum, PitchMaximum;
  int32_t DistanceMinimum, DistanceMaximum;
  int32_t PressX, PressY;
  uint32_t PressState;
  uint32_t PoolCapacity;
  void (*CameraChanged)(WorldView* view);
  uint32_t ZoneMarkerSelector;
  int32_t SunAzimuth;           // sun yaw
  int32_t SunElevation;         // sun pitch
  uint32_t* OverlayBuffer;
  uint32_t OverlayBufferSize;   // dwords
  PrimitiveList* DrawList;      // the current pass's list
  uint32_t UserFlags;
  SpinLockWord* Lock;        // held while the scene is drawn; null = none
  void (*ReleaseRoutine)();     // called each time the view lets go of the lock
  WorldObject* VisibleList;
  uint32_t Reserved;
  WorldObject* HoveredObject;
  int32_t HoveredDepth;
  int32_t GroundX, GroundY, GroundDepth;
  int32_t CursorX, CursorY;     // 20.12, for the terrain pick
  void* HoverOverlayUnit;
  bool (*OnKey)(WorldView* view, uint32_t key, uint32_t modifiers);  // true when used
  WorldViewHoverCallback OnHover;
  WorldViewHoverCallback OnHoverPressed;
  WorldViewPointerCallback OnButtonDown;
  WorldViewPointerCallback OnDrag;
  WorldViewPointerCallback OnButtonUp;
  void (*OnClick)(WorldView* view);
  uint32_t DragTickCount;
  uint32_t SceneColours[8];
  ViewCameraRecord SavedCamera;
  void (*PassCallback)(int32_t phase, WorldView* view);  // 0 before, 1 after an object pass
  int32_t DragPressX, DragPressY, DragCurrentX, DragCurrentY;
  void* MarkList;
  uint32_t MarkCount;
  int32_t TerrainLightYaw, TerrainLightPitch;
};
static_assert(offsetof(WorldView, State) == 92, "the state word closes the window record");

// The slots of an object that are in use: a count past the array is cut.
inline uint32_t AttachmentSlots(const WorldObject* object) {
  return object->AttachmentCount < WORLD_OBJECT_ATTACHMENT_SLOTS ? object->AttachmentCount
                                                                 : WORLD_OBJECT_ATTACHMENT_SLOTS;
}
