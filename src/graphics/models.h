// 'spr' models: one block loaded whole, checked against its size before any
// count or offset is trusted, then registered in the model list. Beside them
// the transforms of world objects and their attachment trees, placement on
// the terrain by movement class, and the fading of object colours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fixed_math.h"
#include "platform/resource_header.h"
#include "platform/result.h"

struct WorldObject;
struct WorldView;

constexpr uint32_t ERROR_MODEL_INVALID = 0x36;
constexpr uint32_t MODEL_BLOCKS_OFFSET = RESOURCE_HEADER_SIZE;
constexpr uint32_t MODEL_MAX_DRAWN_LODS = 3;
constexpr uint32_t MODEL_LIST_CAPACITY = 4096;
constexpr uint32_t MODEL_POINT_INDEX_MASK = 0x0f;

// Model flags in the header's free space (MODEL_FLAGS).
enum : uint32_t {
  MODEL_FLAG_NO_PICK = 0x1,          // kept out of cursor picking
  MODEL_FLAG_LAST_BLOCK_COLLIDES = 0x2,  // the last block is the collision block
};

// Level-of-detail block flags.
enum : uint32_t { BLOCK_FACE_CAMERA_UP_AXIS = 0x1, BLOCK_FACE_CAMERA_FULLY = 0x2 };
// Part flags.
enum : uint32_t { PART_SOFT = 0x1 };
// Face flags.
enum : uint32_t {
  FACE_COLOUR_MASK = 0x1ff,
  FACE_UNLIT = 0x200,
  FACE_DOUBLE_SIDED = 0x400,
  FACE_SPHERE_SHADED = 0x800,
  FACE_FLAT = 0x8000,
  FACE_LIGHTING_MASK = 0x8e00,
};
constexpr int32_t FACE_NO_TEXTURE = -1;

// Vertex screen-x markers of the renderer's work fields.
constexpr int32_t VERTEX_NOT_TRANSFORMED = int32_t(0x80000000u);
constexpr int32_t VERTEX_BEHIND_NEAR = 0x7FFFFFFF;

// The header; the common resource header's fields come first.
struct ModelResource {
  uint8_t CommonHeader[RH_COUNT];
  uint32_t LodCount;        // 0x0b0
  uint32_t NextModel;       // 0x0b4: one-based slot of the next model in ModelList, 0 = last
  uint32_t Id;              // 0x0b8
  uint32_t Unused0bc;
  int32_t Box[6];           // 0x0c0: min x, max x, min y, max y, min z, max z
  int32_t Radius;           // 0x0d8
  int32_t BaseHeight;       // 0x0dc
  int32_t ShadingRadius;    // 0x0e0
  uint32_t PointTable;      // 0x0e4
  uint32_t PointCount;      // 0x0e8
  uint32_t ShadowBlock;     // 0x0ec: 0 = none
  uint32_t ModelFlags;      // 0x0f0
  int32_t TrackHalfWidth;   // 0x0f4: half the distance between the tracks of a tracked drive
  uint32_t Unused0f8[2];
  uint8_t NameText[RESOURCE_HEADER_SIZE - RH_NAME_TEXT];
};
static_assert(sizeof(ModelResource) == RESOURCE_HEADER_SIZE);
static_assert(offsetof(ModelResource, LodCount) == 0x0b0 && offsetof(ModelResource, Id) == 0x0b8);
static_assert(offsetof(ModelResource, Box) == 0x0c0 && offsetof(ModelResource, Radius) == 0x0d8);
static_assert(offsetof(ModelResource, ShadingRadius) == 0x0e0 && offsetof(ModelResource, ShadowBlock) == 0x0ec);
static_assert(offsetof(ModelResource, ModelFlags) == 0x0f0 && offsetof(ModelResource, TrackHalfWidth) == 0x0f4);

struct ModelBlock {
  uint32_t Size;
  uint32_t PartCount;
  uint32_t Unused08;
  uint32_t Flags;
  uint32_t Unused10[4];
};
static_assert(sizeof(ModelBlock) == 0x20);

struct ModelVertex {
  Vector3 Position;      // model space
  uint32_t Unused0c;
  Vector3 Normal;        // Q12
  uint32_t BaseColour;   // ARGB
  // Work fields of the renderer.
  Vector3 Camera;
  uint32_t LitColour;
  int32_t ScreenX;
  int32_t ScreenY;
  uint32_t LightingMode;
  uint32_t Unused3c;
};
static_assert(sizeof(ModelVertex) == 64);
static_assert(offsetof(ModelVertex, Camera) == 0x20 && offsetof(ModelVertex, ScreenX) == 0x30 &&
              offsetof(ModelVertex, LightingMode) == 0x38);

struct ModelFaceCorner {
  uint32_t Vertex;  // offset of the vertex from the model start, checked at registration
  int32_t U, V;
};
struct ModelFace {
  ModelFaceCorner Corner[3];
  Vector3 Normal;       // Q12
  int32_t FrameIndex;   // FACE_NO_TEXTURE = none
  uint32_t Flags;
  uint32_t Unused38[2];
};
static_assert(sizeof(ModelFace) == 64);
static_assert(offsetof(ModelFace, Normal) == 0x24 && offsetof(ModelFace, FrameIndex) == 0x30 &&
              offsetof(ModelFace, Flags) == 0x34);

struct ModelPart {
  uint32_t Size;
  uint32_t PartMask;
  uint32_t VertexCount;
  uint32_t FaceCount;
  uint32_t Flags;
  uint32_t Unused14[3];

  ModelVertex* Vertices() { return reinterpret_cast<ModelVertex*>(this + 1); }
  const ModelVertex* Vertices() const { return reinterpret_cast<const ModelVertex*>(this + 1); }
  ModelFace* Faces() { return reinterpret_cast<ModelFace*>(Vertices() + VertexCount); }
  const ModelFace* Faces() const { return reinterpret_cast<const ModelFace*>(Vertices() + VertexCount); }
};
static_assert(sizeof(ModelPart) == 0x20);

struct ModelPoint {
  uint32_t Key;  // group << 4 | index
  Vector3 Position;
};
static_assert(sizeof(ModelPoint) == 16);

inline uint8_t* ModelBytes(ModelResource* model) { return reinterpret_cast<uint8_t*>(model); }
inline const uint8_t* ModelBytes(const ModelResource* model) { return reinterpret_cast<const uint8_t*>(model); }

// Addresses inside a registered (checked) model.
inline ModelBlock* ModelBlockAt(ModelResource* model, uint32_t offset) {
  return reinterpret_cast<ModelBlock*>(ModelBytes(model) + offset);
}
ModelBlock* GetModelLod(ModelResource* model, uint32_t index);  // null past the count
ModelBlock* GetShadowBlock(ModelResource* model);               // null when none
inline ModelPart* FirstPart(ModelBlock* block) { return reinterpret_cast<ModelPart*>(block + 1); }
inline ModelPart* NextPart(ModelPart* part) {
  return reinterpret_cast<ModelPart*>(reinterpret_cast<uint8_t*>(part) + part->Size);
}
inline ModelVertex* FaceVertex(ModelResource* model, const ModelFace* face, uint32_t corner) {
  return reinterpret_cast<ModelVertex*>(ModelBytes(model) + face->Corner[corner].Vertex);
}

// Checks every count, size and offset of a model held in `size` bytes: the
// tag and version, the blocks (the counted ones and the shadow block), their
// parts, that every face corner names a vertex of its own part, and the
// named-point table. ERROR_MODEL_INVALID when anything is out of place.
Status ValidateModelLayout(const uint8_t* block, uint32_t size);

// The registered models, newest first.
extern uint32_t ModelList;  // one-based slot of the newest model, 0 = empty
void ClearModelList();
Status RegisterModelResource(ModelResource* model, uint32_t size);
ModelResource* FindModelById(uint32_t id);

struct ModelPointResult {
  bool found;
  Vector3 point;
};
ModelPointResult FindModelPoint(uint32_t group, uint32_t index, const ModelResource* model);
const ModelPoint* FindModelPointEntry(uint32_t group, uint32_t index, const ModelResource* model);
Vector3 TransformModelPoint(const ModelPoint* entry, const WorldObject* object);

// Transforms.
void UpdateObjectTransform(WorldObject* object);
void UpdateAttachmentTransforms(WorldObject* object);
void ComputeObjectRadius(WorldObject* object);
void UpdateObjectBandMasks(WorldObject* object, int32_t range);
int32_t WorldAngleOfLocalDirection(const WorldObject* object, AngleDirection direction);
RotationAngles ComposeRotations(const RotationAngles& first, const RotationAngles& second);
Vector3 RotateByAngles(int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t upElevation, int32_t upAzimuth);
void ShiftAttachmentOffset(WorldObject* object, int32_t length, int32_t factor);

// Heights through the view's map; 0x7FFFF000 without a map.
constexpr int32_t NO_MAP_HEIGHT = 0x7FFFF000;
struct HeightResult {
  bool ok;
  int32_t height;
};
HeightResult GetGroundHeightForView(const WorldView* view, int32_t x, int32_t y);
HeightResult GetSurfaceHeightForView(const WorldView* view, int32_t x, int32_t y);
HeightResult GetFloatHeightForView(const WorldView* view, int32_t x, int32_t y);

// Placement by movement class.
// Where a placement routine puts an object: a record of its own, so that the
// coordinates and the height above the ground cannot change places in a call.
struct GroundPlacement {
  int32_t x;
  int32_t y;
  int32_t zOffset;
};
using PlacementRoutine = void (*)(WorldView* view, WorldObject* object, GroundPlacement at);
void PlaceObjectOnGround(WorldView* view, WorldObject* object, GroundPlacement at);
void PlaceObjectOnSurface(WorldView* view, WorldObject* object, GroundPlacement at);
void PlaceObjectOnSlope(WorldView* view, WorldObject* object, GroundPlacement at);
void PlaceWalkingObject(WorldView* view, WorldObject* object, GroundPlacement at);
void PlaceObjectFloating(WorldView* view, WorldObject* object, GroundPlacement at);
constexpr uint32_t MOVEMENT_CLASS_COUNT = 5;
extern const PlacementRoutine PlacementTable[MOVEMENT_CLASS_COUNT];
// The walking pose belongs to the game world; it installs these at start-up.
extern void (*InitWalkerPoseRoutine)(WorldObject* object, WorldView* view);
extern void (*SolveWalkerLegsRoutine)(WorldObject* object, WorldView* view);

// Fading.
extern uint8_t* FadeStepTable;  // 256 x 256, 64 KB aligned
Status BuildFadeStepTable();
void FreeFadeStepTable();
uint32_t GetObjectFadeTarget(const WorldObject* object);
void SetObjectColourDeep(uint32_t colour, WorldObject* object);
void StepObjectFade(WorldObject* object);
void RefreshObjectColour(WorldObject* object);

struct ObjectBoundsBox {
  int32_t MinX, MaxX, MinY, MaxY, MinZ, MaxZ;
};
extern ObjectBoundsBox ObjectBounds;
void AccumulateObjectBounds(const WorldObject* object);
