// The draw list of one render pass of the 3D scene: screen-space triangles
// appended by the emitters, sorted into a draw chain (opaque by texture and
// layer, then blended far to near) and walked once by a scene driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/result.h"

struct TextureEntry;
struct ModelVertex;
struct ModelFace;
struct WorldView;
struct FieldCell;
struct TerrainTriangleTemplate;

constexpr uint32_t PRIMITIVE_LIST_CAPACITY = 0xa000;
constexpr uint32_t SHADOW_FAN_RECORDS = 14;
constexpr int32_t CHAIN_END = -1;

// Flags of a TriangleRecord.
enum : uint32_t {
  TRI_FACE_BITS = 0x000005ff,     // carried from the model face
  TRI_SLOT_MASK = 0x00007000,     // pixel rule
  TRI_SLOT_OPAQUE = 0x0000,
  TRI_SLOT_ALPHA = 0x1000,
  TRI_SLOT_ADD = 0x2000,
  TRI_SLOT_ALPHA_DEPTH = 0x4000,
  TRI_SLOT_VERTEX_ALPHA = 0x6000,
  TRI_FLAT = 0x00008000,
  TRI_TEXTURED = 0x00010000,
  TRI_OVERLAY = 0x00020000,
  TRI_DISPATCH_MASK = 0x0003f000,
  TRI_LAYER_MASK = 0x30000000,
  TRI_LAYER_SHIFT = 28,
};
constexpr uint32_t TRI_DISPATCH_SHIFT = 12;
constexpr uint32_t DispatchIndex(uint32_t flags) { return (flags & TRI_DISPATCH_MASK) >> TRI_DISPATCH_SHIFT; }

struct TriangleVertex {
  int32_t ScreenX;   // 20.12 pixels
  int32_t ScreenY;
  int32_t CameraX;
  int32_t CameraY;
  uint32_t CameraZ;  // depth, 0 to 0xFFFFFF (biased by the rasterizer while drawing)
  int32_t U;         // 20.12; 0x100000 is one texture width
  int32_t V;
  uint32_t Colour;   // ARGB
};
static_assert(sizeof(TriangleVertex) == 32);

// In memory the texture is a full pointer, so it follows the flags to stay
// aligned; nothing stores these records in a file.
struct TriangleRecord {
  TriangleVertex Vertex[3];
  uint32_t Colour;         // primitive colour, ARGB
  uint32_t Flags;
  TextureEntry* Texture;   // null: untextured
  uint8_t Unused[16];
};
static_assert(sizeof(TriangleRecord) == 128);
static_assert(offsetof(TriangleRecord, Colour) == 0x60);

// Items hold indices of records and of each other in place of addresses.
struct PrimitiveListItem {
  uint32_t Key;
  uint32_t Record;    // index into the records
  int32_t Next;       // item index in draw order, CHAIN_END after the last
  int32_t Previous;   // CHAIN_END for the first
};
static_assert(sizeof(PrimitiveListItem) == 16);

struct SortEntry {
  uint32_t Key;
  uint32_t Record;
};

// One block: this header, capacity items, capacity sort entries (16 bytes
// apart, only the first 8 used), capacity records.
struct PrimitiveList {
  uint32_t Capacity;
  uint32_t Count;
  TriangleRecord* Records;
  PrimitiveListItem* SortBuffer;
  int32_t Cursor;  // next item to hand out, CHAIN_END when exhausted
  uint32_t Unused;

  PrimitiveListItem* Items() { return reinterpret_cast<PrimitiveListItem*>(this + 1); }
};
static_assert(sizeof(PrimitiveList) == 0x20);
constexpr uint32_t PRIMITIVE_ENTRY_BYTES = 0xa0;

constexpr uint32_t PrimitiveListBytes(uint32_t capacity) {
  return uint32_t(sizeof(PrimitiveList)) + capacity * PRIMITIVE_ENTRY_BYTES;
}

Result<PrimitiveList*> CreatePrimitiveList(uint32_t capacity);
PrimitiveList* ResetPrimitiveList();
void FreePrimitiveList(PrimitiveList* list);
uint32_t GetPrimitiveCount(const PrimitiveList* list);
// The one list of the run (null before CreatePrimitiveList).
PrimitiveList* ThePrimitiveList();

// Chain walk: null when the chain is empty or exhausted.
TriangleRecord* FirstPrimitive(PrimitiveList* list);
TriangleRecord* NextPrimitive(PrimitiveList* list);

// Appends; null (list unchanged) when the list is full.
// Takes the transformed model vertices' screen and camera positions and the
// face's texture coordinates.
TriangleRecord* AddTriangle(PrimitiveList* list, const ModelVertex* vertex0, const ModelVertex* vertex1,
                            const ModelVertex* vertex2, const ModelFace* face, uint32_t flags);
void SetTriangleColours(PrimitiveList* list, uint32_t colour0, uint32_t colour1, uint32_t colour2);
void SetTriangleTexture(PrimitiveList* list, TextureEntry* texture, uint32_t colour);
void OffsetTriangleUV(PrimitiveList* list, int32_t du, int32_t dv);
// The view-level appends take the view's current list.
TriangleRecord* ReserveShadowFan(PrimitiveList* list);
void ReleaseShadowFan(PrimitiveList* list);
TriangleRecord* ReservePrimitive(PrimitiveList* list);

// Terrain appends into the view's current list: a ground triangle from the
// cells' ground vertices, a water triangle from their water vertices (a dry
// corner's colour masked by the editor's dry-water mask). Null when full.
TriangleRecord* AddTerrainGroundTriangle(WorldView* view, const FieldCell* cell0, const FieldCell* cell1,
                                         const FieldCell* cell2, uint32_t colour0, uint32_t colour1, uint32_t colour2,
                                         const TerrainTriangleTemplate* entry);
TriangleRecord* AddTerrainLayerTriangle(WorldView* view, const FieldCell* cell0, const FieldCell* cell1,
                                        const FieldCell* cell2, uint32_t colour0, uint32_t colour1, uint32_t colour2,
                                        const TerrainTriangleTemplate* entry);

void SortDrawList(PrimitiveList* list, uint32_t dimFlag);

// The opaque sort key of a record; exposed for the drivers' and the tests' use.
uint32_t OpaqueSortKey(const TriangleRecord& record);
