/*
 * Checks how triangle records are reserved, filled in, recoloured, sorted and walked. The calls
 * that set texture, offsets or colours take only the list and change the record reserved last, so
 * they must directly follow the reservation they belong to. SortDrawList links the records into a
 * chain, and FirstPrimitive and NextPrimitive then walk it once, with the position kept in the
 * list. The tests mark records with a tag in bytes the list does not use, so the sorted order can
 * be read back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/models.h"
#include "graphics/primitive_list.h"
#include "graphics/scene.h"
#include "platform/bytes.h"
#include "support/arena.h"

namespace {

class PrimitiveListTest : public test_support::ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    const Result<PrimitiveList*> created = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
    ASSERT_TRUE(created.Ok());
    list = created.value;
  }
  void TearDown() override {
    FreePrimitiveList(list);
    ArenaTest::TearDown();
  }

  // A record with a tag in its unused bytes so the draw order can be read back.
  TriangleRecord* Add(uint32_t tag, uint32_t flags, uint32_t zSum = 0, TextureEntry* texture = nullptr) {
    // Returns null when the list is full. The record is cleared first, so the other two depths
    // stay zero and the depths of the three vertices add up to zSum.
    TriangleRecord* r = ReservePrimitive(list);
    if (r == nullptr) return nullptr;
    std::memset(r, 0, sizeof(*r));
    r->Vertex[0].CameraZ = zSum;
    r->Flags = flags;
    r->Texture = texture;
    std::memcpy(r->Unused, &tag, 4);
    return r;
  }

  // The list must have been sorted, and the walk uses up its position, so a second walk has to
  // begin at FirstPrimitive again.
  std::vector<uint32_t> DrawOrder() {
    std::vector<uint32_t> order;
    for (TriangleRecord* r = FirstPrimitive(list); r != nullptr; r = NextPrimitive(list)) {
      uint32_t tag;
      std::memcpy(&tag, r->Unused, 4);
      order.push_back(tag);
    }
    return order;
  }

  PrimitiveList* list = nullptr;
};

TEST_F(PrimitiveListTest, CapacityLeavesOneEntryUnused) {
  EXPECT_EQ(PrimitiveListBytes(PRIMITIVE_LIST_CAPACITY), 6553632u);
  for (uint32_t i = 0; i < 0x9fff; ++i) ASSERT_NE(ReservePrimitive(list), nullptr) << i;
  // A refused reservation leaves the count as it was.
  EXPECT_EQ(ReservePrimitive(list), nullptr);
  EXPECT_EQ(GetPrimitiveCount(list), 0x9fffu);
  ResetPrimitiveList();
  EXPECT_EQ(GetPrimitiveCount(list), 0u);
}

TEST_F(PrimitiveListTest, ShadowFansNeedFifteenFreeEntries) {
  // A fan takes 14 entries but is refused unless 15 are free, which keeps the last entry unused.
  // From capacity - 15 the count therefore goes to capacity - 1.
  for (uint32_t i = 0; i < PRIMITIVE_LIST_CAPACITY - 15; ++i) ASSERT_NE(ReservePrimitive(list), nullptr);
  TriangleRecord* fan = ReserveShadowFan(list);  // exactly 15 free
  ASSERT_NE(fan, nullptr);
  EXPECT_EQ(fan->Flags, 0x11000u);
  EXPECT_EQ(fan->Colour, 0u);
  EXPECT_EQ(GetPrimitiveCount(list), PRIMITIVE_LIST_CAPACITY - 1);
  // Release gives all 14 entries back. One more single record then leaves 14 free, one too few for
  // a fan.
  ReleaseShadowFan(list);
  ASSERT_NE(ReservePrimitive(list), nullptr);  // 14 free now
  EXPECT_EQ(ReserveShadowFan(list), nullptr);
  EXPECT_EQ(GetPrimitiveCount(list), PRIMITIVE_LIST_CAPACITY - 14);
}

TEST_F(PrimitiveListTest, AddTriangleReadsModelVertexAndFace) {
  ModelVertex vertices[3] = {};
  ModelFace face = {};
  // Each vertex gets values of its own, so a swapped vertex or axis shows up in the checks.
  for (int i = 0; i < 3; ++i) {
    vertices[i].Camera.z = 100 + i;
    vertices[i].ScreenX = 0x1000 * (i + 1);
    vertices[i].ScreenY = -0x2000 * i;
  }
  face.Corner[1].U = 0x1234;
  face.Corner[2].V = 0x5678;
  TriangleRecord* r = AddTriangle(list, &vertices[0], &vertices[1], &vertices[2], &face, 0x30000123);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Flags, 0x30000123u);
  EXPECT_EQ(r->Vertex[2].CameraZ, 102u);
  EXPECT_EQ(r->Vertex[1].ScreenX, 0x2000);
  EXPECT_EQ(r->Vertex[2].ScreenY, -0x4000);
  EXPECT_EQ(r->Vertex[1].U, 0x1234);
  EXPECT_EQ(r->Vertex[2].V, 0x5678);
  // Moves all of the last record's texture coordinates: 0x1234 + 0x10 = 0x1244 and 0x5678 - 0x20 =
  // 0x5658.
  OffsetTriangleUV(list, 0x10, -0x20);
  EXPECT_EQ(r->Vertex[1].U, 0x1244);
  EXPECT_EQ(r->Vertex[2].V, 0x5658);
  TextureEntry entry{};
  SetTriangleTexture(list, &entry, 0xFFFFFFFF);
  EXPECT_EQ(r->Texture, &entry);
  EXPECT_EQ(r->Flags & TRI_TEXTURED, uint32_t(TRI_TEXTURED));
  SetTriangleTexture(list, nullptr, 0x1234);  // never clears the bit
  EXPECT_EQ(r->Flags & TRI_TEXTURED, uint32_t(TRI_TEXTURED));
  EXPECT_EQ(r->Colour, 0x1234u);
}

TEST_F(PrimitiveListTest, TranslucentVertexColoursMoveOpaqueSlotsToVertexAlpha) {
  // The opaque slots 0x0000 and 0x4000 move to 0x6000 as soon as an alpha is below 0xFF. Slots
  // that blend already stay as they are.
  const struct {
    uint32_t slot, alpha, expected;
  } cases[] = {{0x0000, 0xFE, 0x6000}, {0x4000, 0x00, 0x6000}, {0x1000, 0x80, 0x1000},
               {0x2000, 0x80, 0x2000}, {0x0000, 0xFF, 0x0000}, {0x4000, 0xFF, 0x4000}};
  for (const auto& c : cases) {
    TriangleRecord* r = Add(0, c.slot | TRI_OVERLAY);
    // Only the middle vertex is translucent, so a single one is enough. The overlay bit must
    // survive the change of slot.
    SetTriangleColours(list, 0xFF102030, (c.alpha << 24) | 0x405060, 0xFF000000);
    EXPECT_EQ(r->Flags, c.expected | TRI_OVERLAY) << std::hex << c.slot << " " << c.alpha;
    EXPECT_EQ(r->Vertex[1].Colour, (c.alpha << 24) | 0x405060);
  }
}

TEST_F(PrimitiveListTest, SortGroupsOpaqueByLayerThenBlendedFarToNear) {
  TextureEntry low{}, high{};
  low.SortOrdinal = 5;
  high.SortOrdinal = 9;
  Add(1, TRI_SLOT_ALPHA, 300);
  Add(2, TRI_TEXTURED | (1u << TRI_LAYER_SHIFT), 0, &high);  // layer 1 after every layer 0
  Add(3, TRI_TEXTURED, 0, &low);
  Add(4, 0);  // untextured: last of layer 0
  Add(5, TRI_SLOT_ADD, 900);
  Add(6, TRI_SLOT_VERTEX_ALPHA, 300);  // same depth as 1: kept after it
  Add(7, TRI_TEXTURED, 0, &high);
  Add(8, TRI_TEXTURED | (3u << TRI_LAYER_SHIFT), 0, &low);
  Add(9, TRI_SLOT_ALPHA_DEPTH, 1);  // near, blended: after every opaque record
  Add(10, TRI_TEXTURED, 0, &low);
  // Within layer 0 the higher ordinal comes first: 7 with 9, then 3 and 10 with 5 in the order
  // they were added, then 4 without a texture. Layers 1 and 3 follow, then the blended records by
  // depth: 900, 300, 300, 1.
  SortDrawList(list, 0);
  EXPECT_EQ(DrawOrder(), (std::vector<uint32_t>{7, 3, 10, 4, 2, 8, 5, 1, 6, 9}));
  // The chain links both ways.
  const PrimitiveListItem* items = list->Items();
  // Items stand in sorted order, so neighbours in the chain are neighbours in the array.
  EXPECT_EQ(items[0].Previous, CHAIN_END);
  EXPECT_EQ(items[9].Next, CHAIN_END);
  EXPECT_EQ(items[4].Next, 5);
  EXPECT_EQ(items[4].Previous, 3);
  EXPECT_EQ(NextPrimitive(list), nullptr);  // walked once
}

TEST_F(PrimitiveListTest, EmptyAndSingleLists) {
  SortDrawList(list, 1);
  EXPECT_EQ(FirstPrimitive(list), nullptr);
  TriangleRecord* r = Add(1, TRI_SLOT_ALPHA, 5);
  r->Vertex[0].Colour = 0x80FFFFFF;
  r->Vertex[1].Colour = 0x12010101;
  r->Vertex[2].Colour = 0xFF020406;
  // The argument 1 halves each colour channel and drops the remainder, so 0xFF becomes 0x7F and
  // 0x01 becomes 0. Alpha is kept. With nothing to sort, a single record must still go through
  // this step.
  SortDrawList(list, 1);  // one entry: linked and dimmed
  EXPECT_EQ(FirstPrimitive(list), r);
  EXPECT_EQ(NextPrimitive(list), nullptr);
  EXPECT_EQ(r->Vertex[0].Colour, 0x807F7F7Fu);
  EXPECT_EQ(r->Vertex[1].Colour, 0x12000000u);
  EXPECT_EQ(r->Vertex[2].Colour, 0xFF010203u);
}

TEST_F(PrimitiveListTest, OpaqueKeysStayInTheirLayerBand) {
  TextureEntry entry{};
  entry.SortOrdinal = TEXTURE_ORDINAL_LIMIT - 1;
  TriangleRecord* r = Add(0, TRI_TEXTURED | (2u << TRI_LAYER_SHIFT), 0, &entry);
  // The top four bits are 0xB less the layer, and larger keys are drawn first. Even the largest
  // ordinal must not carry into them, or a texture would jump to another layer.
  EXPECT_EQ(OpaqueSortKey(*r) >> 28, 0x9u);
  r->Texture = nullptr;
  r->Flags = 0;
  // Without a texture the key is the lowest of its layer's band, so the record comes last in the
  // layer.
  EXPECT_EQ(OpaqueSortKey(*r), 0xB0000000u);
}

}  // namespace
