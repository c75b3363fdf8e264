// The positioned objects of the 3D world and the fields of the world view
// that the model, light and shadow code read. In memory the references are
// full pointers; the saved-game code converts them (the record is bigger than
// its stored 256 bytes).
#pragma once

#include <cstdint>

#include "platform/fixed_math.h"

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
};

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

// WorldView::State.
enum : uint32_t { VIEW_ROOM = 0x1000, VIEW_TERRAIN_PASS = 0x4000, VIEW_SHADOW_PASS = 0x20000 };

struct WorldView {
  uint32_t State;
  FieldMap* Field;              // null = none
  int32_t SunAzimuth;
  int32_t SunElevation;
  PrimitiveList* DrawList;      // the current pass's list
};

// The slots of an object that are in use: a count past the array is cut.
inline uint32_t AttachmentSlots(const WorldObject* object) {
  return object->AttachmentCount < WORLD_OBJECT_ATTACHMENT_SLOTS ? object->AttachmentCount
                                                                 : WORLD_OBJECT_ATTACHMENT_SLOTS;
}
