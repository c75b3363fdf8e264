/*
 * Collects the triangles of a frame in one fixed block and hands them out in drawing order.
 * Triangles are appended, then given colours and texture through calls that act on the newest
 * record; SortDrawList orders small index items instead of moving the records, and FirstPrimitive
 * and NextPrimitive follow the links it leaves. The cursor is shared state in the list, so there
 * is one walk per sort. ResetPrimitiveList empties the list for reuse and works on the list
 * created last.
 */
#include "graphics/primitive_list.h"

#include <cstring>

#include "graphics/models.h"
#include "graphics/scene.h"
#include "platform/bytes.h"
#include "platform/kernel_vectors.h"

namespace {

PrimitiveList* TheList = nullptr;

constexpr uint32_t OPAQUE_KEY_BASE = 0xB0000000u;

// Binds n new entries; null when fewer than n + 1 are free.
TriangleRecord* Append(PrimitiveList* list, uint32_t n) {
  // One entry always stays unused: with a capacity of 100, the 99th single entry fits and the
  // 100th is refused. The sum is taken in 64 bits so that a large n cannot wrap past the test.
  if (list == nullptr || uint64_t(list->Count) + n >= list->Capacity) return nullptr;
  const uint32_t first = list->Count;
  PrimitiveListItem* items = list->Items();
  for (uint32_t i = first; i < first + n; ++i) items[i].Record = i;
  list->Count += n;
  return &list->Records[first];
}

TriangleRecord* Last(PrimitiveList* list) {
  return list != nullptr && list->Count != 0 ? &list->Records[list->Count - 1] : nullptr;
}

// The cursor must not be CHAIN_END here; both callers test that first. It holds an item index,
// which the item's Record turns into a record index.
TriangleRecord* HandOut(PrimitiveList* list) {
  PrimitiveListItem& item = list->Items()[list->Cursor];
  list->Cursor = item.Next;
  // The sorted order jumps through the records: fetch the next one while
  // this one is drawn.
  if (list->Cursor != CHAIN_END) {
    const TriangleRecord* next = &list->Records[list->Items()[list->Cursor].Record];
    __builtin_prefetch(next);
    __builtin_prefetch(reinterpret_cast<const uint8_t*>(next) + 64);
  }
  return &list->Records[item.Record];
}

void ReadVertex(TriangleVertex& v, const ModelVertex* modelVertex, const ModelFaceCorner& corner) {
  v.CameraX = modelVertex->Camera.x;
  v.CameraY = modelVertex->Camera.y;
  v.CameraZ = uint32_t(modelVertex->Camera.z);
  v.ScreenX = modelVertex->ScreenX;
  v.ScreenY = modelVertex->ScreenY;
  v.U = corner.U;
  v.V = corner.V;
}

// The sum may wrap, as the vertices hold z unsigned. Clearing the top bit keeps depth keys below
// OPAQUE_KEY_BASE, so in descending order the opaque records come first.
uint32_t DepthSum(const TriangleRecord& r) {
  return (r.Vertex[0].CameraZ + r.Vertex[1].CameraZ + r.Vertex[2].CameraZ) & 0x7FFFFFFFu;
}

uint32_t SortKey(const TriangleRecord& r) {
  return (r.Flags & TRI_SLOT_MASK) != 0 ? DepthSum(r) : OpaqueSortKey(r);
}

// Halves red, green and blue and keeps alpha: 0xFF804020 becomes 0xFF402010. The mask drops each
// channel's lowest bit, which the shift would otherwise push into the channel below.
uint32_t Dim(uint32_t c) { return (c & 0xFF000000u) + ((c & 0x00FEFEFEu) >> 1); }

}  // namespace

// Records sharing a texture and layer get equal keys and so end up side by side. Subtracting the
// layer bits moves a higher layer later among records of the same texture.
uint32_t OpaqueSortKey(const TriangleRecord& record) {
  const uint32_t ordinal = record.Texture != nullptr ? record.Texture->SortOrdinal : 0;
  return (ordinal | OPAQUE_KEY_BASE) - (record.Flags & TRI_LAYER_MASK);
}

Result<PrimitiveList*> CreatePrimitiveList(uint32_t capacity) {
  if (capacity == 0 || capacity > (UINT32_MAX - sizeof(PrimitiveList)) / PRIMITIVE_ENTRY_BYTES)
    return Failure(ERROR_OUT_OF_MEMORY);
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(PrimitiveListBytes(capacity));
  if (block.Failed()) return Status(block);
  auto* list = static_cast<PrimitiveList*>(block.value);
  // Only the header is cleared; items and records hold arbitrary bytes until they are appended and
  // filled in.
  std::memset(list, 0, sizeof(PrimitiveList));
  list->Capacity = capacity;
  TheList = list;
  ResetPrimitiveList();
  return list;
}

// Lays out the block behind the header as items, sort buffer and records: with a capacity of 100
// the records start 200 items in. The cursor goes to CHAIN_END, so nothing is handed out before
// the next sort.
PrimitiveList* ResetPrimitiveList() {
  PrimitiveList* list = TheList;
  if (list == nullptr) return nullptr;
  auto* base = reinterpret_cast<uint8_t*>(list->Items());
  list->Count = 0;
  list->SortBuffer = reinterpret_cast<PrimitiveListItem*>(base + list->Capacity * sizeof(PrimitiveListItem));
  list->Records = reinterpret_cast<TriangleRecord*>(base + list->Capacity * 2 * sizeof(PrimitiveListItem));
  list->Cursor = CHAIN_END;
  return list;
}

void FreePrimitiveList(PrimitiveList* list) {
  if (list == nullptr) return;
  if (list == TheList) TheList = nullptr;
  IgnoreFailure(KernelVectors.MemoryVectors.Free(list));
}

uint32_t GetPrimitiveCount(const PrimitiveList* list) { return list->Count; }
PrimitiveList* ThePrimitiveList() { return TheList; }

// Does not rewind: it continues from the cursor, which SortDrawList puts at the start. A second
// walk needs another sort.
TriangleRecord* FirstPrimitive(PrimitiveList* list) {
  if (list->Count == 0 || list->Cursor == CHAIN_END) return nullptr;
  return HandOut(list);
}

TriangleRecord* NextPrimitive(PrimitiveList* list) {
  if (list->Cursor == CHAIN_END) return nullptr;
  return HandOut(list);
}

// Vertex colours, Colour and Texture keep whatever the record held before, so SetTriangleColours
// and SetTriangleTexture must follow, the latter even for a null texture, since the opaque sort
// key reads it. After a null return skip them, or they would change the previous triangle.
TriangleRecord* AddTriangle(PrimitiveList* list, const ModelVertex* vertex0, const ModelVertex* vertex1,
                            const ModelVertex* vertex2, const ModelFace* face, uint32_t flags) {
  TriangleRecord* r = Append(list, 1);
  if (r == nullptr) return nullptr;
  ReadVertex(r->Vertex[0], vertex0, face->Corner[0]);
  ReadVertex(r->Vertex[1], vertex1, face->Corner[1]);
  ReadVertex(r->Vertex[2], vertex2, face->Corner[2]);
  r->Flags = flags;
  return r;
}

void SetTriangleColours(PrimitiveList* list, uint32_t colour0, uint32_t colour1, uint32_t colour2) {
  TriangleRecord* r = Last(list);
  if (r == nullptr) return;
  r->Vertex[0].Colour = colour0;
  r->Vertex[1].Colour = colour1;
  r->Vertex[2].Colour = colour2;
  // The AND has alpha 0xFF only if all three alphas are 0xFF; FF, 80 and FF give 80. Otherwise the
  // triangle needs blending by vertex alpha, unless its slot is neither of the two tested below.
  if ((colour0 & colour1 & colour2) >> 24 == 0xFF) return;
  const uint32_t slot = r->Flags & TRI_SLOT_MASK;
  if (slot == TRI_SLOT_OPAQUE || slot == TRI_SLOT_ALPHA_DEPTH)
    r->Flags = (r->Flags & ~TRI_SLOT_MASK) | TRI_SLOT_VERTEX_ALPHA;
}

void SetTriangleTexture(PrimitiveList* list, TextureEntry* texture, uint32_t colour) {
  TriangleRecord* r = Last(list);
  if (r == nullptr) return;
  r->Colour = colour;
  r->Texture = texture;
  if (texture != nullptr) r->Flags |= TRI_TEXTURED;
}

void OffsetTriangleUV(PrimitiveList* list, int32_t du, int32_t dv) {
  TriangleRecord* r = Last(list);
  if (r == nullptr) return;
  for (TriangleVertex& v : r->Vertex) {
    // Added as unsigned, so an overflow wraps instead of being undefined.
    v.U = int32_t(uint32_t(v.U) + uint32_t(du));
    v.V = int32_t(uint32_t(v.V) + uint32_t(dv));
  }
}

// Returns the first of SHADOW_FAN_RECORDS consecutive records. Only that one gets its colour and
// flags here.
TriangleRecord* ReserveShadowFan(PrimitiveList* list) {
  TriangleRecord* r = Append(list, SHADOW_FAN_RECORDS);
  if (r == nullptr) return nullptr;
  r->Colour = 0;
  r->Flags = TRI_TEXTURED | TRI_SLOT_ALPHA;
  return r;
}

// Takes back the newest records whatever they are, so call it before anything else is appended
// after the fan.
void ReleaseShadowFan(PrimitiveList* list) {
  if (list != nullptr && list->Count >= SHADOW_FAN_RECORDS) list->Count -= SHADOW_FAN_RECORDS;
}

TriangleRecord* ReservePrimitive(PrimitiveList* list) { return Append(list, 1); }

void SortDrawList(PrimitiveList* list, uint32_t dimFlag) {
  const uint32_t count = list->Count;
  if (count == 0) return;
  PrimitiveListItem* items = list->Items();
  if (count > 1) {
    // Stable LSD radix sort by descending key over bytes 0 to 3; four passes
    // end back in the item array.
    PrimitiveListItem* from = items;
    PrimitiveListItem* to = list->SortBuffer;
    for (uint32_t i = 0; i < count; ++i) items[i].Key = SortKey(list->Records[items[i].Record]);
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      uint32_t counters[256] = {};
      for (uint32_t i = 0; i < count; ++i) ++counters[(from[i].Key >> shift) & 0xFF];
      uint32_t position = 0;
      // Turns the counts into start positions, highest digit first, for descending order: with two
      // keys of digit 255 and five of digit 3, they start at 0 and 2.
      for (int digit = 255; digit >= 0; --digit) {
        const uint32_t n = counters[digit];
        counters[digit] = position;
        position += n;
      }
      for (uint32_t i = 0; i < count; ++i) {
        PrimitiveListItem& target = to[counters[(from[i].Key >> shift) & 0xFF]++];
        target.Key = from[i].Key;
        target.Record = from[i].Record;
      }
      PrimitiveListItem* swap = from;
      from = to;
      to = swap;
    }
  }
  // The items now lie in drawing order, so the links simply join neighbours; a single item skips
  // the sort but still needs them.
  for (uint32_t i = 0; i < count; ++i) {
    items[i].Next = i + 1 < count ? int32_t(i + 1) : CHAIN_END;
    items[i].Previous = i > 0 ? int32_t(i - 1) : CHAIN_END;
  }
  list->Cursor = 0;
  if (dimFlag != 0) {
    // Changes the stored colours, so sorting the same list again with dimFlag set would halve them
    // twice.
    for (uint32_t i = 0; i < count; ++i)
      for (TriangleVertex& v : list->Records[i].Vertex) v.Colour = Dim(v.Colour);
  }
}
