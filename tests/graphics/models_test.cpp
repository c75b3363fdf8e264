/*
 * Checks the model and object code below the renderer: registering and looking up models, refusing
 * damaged ones, and working out transforms, radii, bounds, levels of detail, placement and fades
 * for trees of objects. Models come from text that the fixture turns into binary blocks, and the
 * lookup chain is shared by all of them until it is cleared. Objects are linked by hand through
 * Attachments, AttachmentCount and Parent, then one call on a member of the tree is expected to
 * reach the others. Most expected values are whole numbers that can be worked out on paper.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/model_render.h"
#include "model_fixture.h"
#include "platform/bytes.h"

namespace {

using test_support::ModelTest;

// Two levels of detail, a box and a triangle whose part has mask 2, then a shadow block with one
// soft box and two keyed points. The damage test relies on the box coming first, because its
// offsets point into that part.
const char* const TWO_BLOCKS = R"(
id 7
lod
part
box -10 -10 0 10 10 20
lod
part mask 2
vertex 0 0 0
vertex 10 0 0
vertex 0 10 0
face 0 1 2
shadow
part soft
box -10 -10 0 10 10 20
point 2 5 1 2 3
point 0 0 4 5 6
)";

// Offsets inside the model above that a damaged copy changes.
constexpr uint32_t FIRST_PART = 0x220;
// The part's 0x20 byte header is followed by 24 vertices of 64 bytes, four for each side of the
// box, and then by the faces: 0x220 + 0x20 + 0x600 = 0x840.
constexpr uint32_t FIRST_FACES = FIRST_PART + 0x20 + 24 * 64;

class ModelResourceTest : public ModelTest {};

TEST_F(ModelResourceTest, RegistersAndFindsModelsAndPoints) {
  ModelResource* model = models.AddText(TWO_BLOCKS);
  ASSERT_NE(model, nullptr);
  ModelResource* other = models.AddText("id 9\nlod\npart\nbox 0 0 0 1 1 1\n");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(FindModelById(7), model);
  EXPECT_EQ(FindModelById(9), other);
  EXPECT_EQ(FindModelById(8), nullptr);
  // Registering again must not loop the chain.
  EXPECT_TRUE(RegisterModelResource(model, uint32_t(models.blocks[0].size() * 8)).Ok());
  // An id that no model has makes the search run to the end of the chain, so a model linked to
  // itself would hang here instead of giving null.
  EXPECT_EQ(FindModelById(8), nullptr);
  const ModelPointResult p = FindModelPoint(2, 5, model);
  ASSERT_TRUE(p.found);
  // The key packs the two numbers into one byte, 2 in the high half and 5 in the low half. That is
  // why the swapped pair (5, 2) below finds nothing.
  EXPECT_EQ(FindModelPointEntry(2, 5, model)->Key, 0x25u);
  EXPECT_EQ(p.point.z, 3);
  const ModelPointResult missing = FindModelPoint(5, 2, model);
  EXPECT_FALSE(missing.found);
  // A miss still returns a usable point, with all three coordinates zero.
  EXPECT_EQ(missing.point.x | missing.point.y | missing.point.z, 0);
  ASSERT_NE(GetModelLod(model, 1), nullptr);
  // The model's third block is its shadow, which is not counted as a level of detail and is
  // reached only through GetShadowBlock.
  EXPECT_EQ(GetModelLod(model, 2), nullptr);
  EXPECT_EQ(FirstPart(GetModelLod(model, 1))->PartMask, 2u);
  EXPECT_EQ(FirstPart(GetShadowBlock(model))->Flags, uint32_t(PART_SOFT));
  ClearModelList();
  EXPECT_EQ(FindModelById(7), nullptr);
}

TEST_F(ModelResourceTest, DamagedModelsFailWithTheirNumber) {
  const std::vector<uint8_t> good = Bytes(TWO_BLOCKS);
  // The undamaged bytes must pass first, or the failures below would prove nothing about the
  // changed word.
  ASSERT_TRUE(ValidateModelLayout(good.data(), uint32_t(good.size())).Ok());
  const uint32_t shadowAt = ReadU32(good.data() + 0x0ec);
  // Each row overwrites one 32-bit word of a good model. Face corners hold offsets from the start
  // of the model to a 64-byte vertex: 0x100 falls before the part's vertices, and a value 4 bytes
  // past the first vertex falls inside it.
  const struct {
    const char* what;
    uint32_t offset, value;
  } cases[] = {
      {"version 0x20006", 0x00c, 0x20006},
      {"tag", 0x000, 0x00726170},
      {"total size past the block", 0x004, uint32_t(good.size() + 4)},
      {"more blocks than fit", 0x0b0, 0x100},
      {"block size past the end", 0x200, uint32_t(good.size())},
      {"part size too small for its counts", FIRST_PART, 0x20},
      {"vertex count past the part", FIRST_PART + 8, 1000},
      {"face corner outside its part", FIRST_FACES + 12, 0x100},
      {"face corner between vertices", FIRST_FACES, FIRST_PART + 0x20 + 4},
      {"shadow block inside the header", 0x0ec, 0x40},
      {"shadow block past the end", 0x0ec, uint32_t(good.size())},
      {"misaligned shadow block", 0x0ec, shadowAt + 2},
      {"point table past the end", 0x0e8, 1000},
      {"point count overflows", 0x0e8, 0x10000000},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh copy, so damage does not add up. The 64-bit elements give the
    // block 8-byte alignment and round its length up, while registration is still told the true
    // size.
    std::vector<uint64_t> block((good.size() + 7) / 8);
    std::memcpy(block.data(), good.data(), good.size());
    auto* bytes = reinterpret_cast<uint8_t*>(block.data());
    WriteU32(bytes + c.offset, c.value);
    const Status s = RegisterModelResource(reinterpret_cast<ModelResource*>(bytes), uint32_t(good.size()));
    EXPECT_TRUE(s.Failed()) << c.what;
    EXPECT_EQ(s.error, ERROR_MODEL_INVALID) << c.what;
  }
  // A refused model must not have been linked into the chain on the way to its failure.
  EXPECT_EQ(FindModelById(7), nullptr);
  // An empty block, one byte less than the 0x200 byte header, and one byte less than the whole
  // model.
  for (uint32_t size : {0u, 0x1ffu, uint32_t(good.size() - 1)})
    EXPECT_EQ(ValidateModelLayout(good.data(), size).error, ERROR_MODEL_INVALID) << size;
}

class ObjectTransformTest : public ModelTest {};

TEST_F(ObjectTransformTest, AttachmentChainsFollowTheirParents) {
  WorldObject* root = objects.Add(nullptr, 1000, 0, 0, ANGLE_QUARTER);
  WorldObject* child = objects.Add(nullptr, 0, 0, 0, 0);
  WorldObject* grandchild = objects.Add(nullptr, 0, 0, 0, 0);
  root->Attachments[0] = child;
  root->AttachmentCount = 1;
  child->Parent = root;
  child->AttachmentOffset = {100, 0, 50};
  child->LocalUpElevation = ANGLE_QUARTER;
  child->LocalYaw = ANGLE_QUARTER;
  // AttachmentCount bounds the slots that are looked at, not the ones in use, so an empty slot
  // below it has to be passed over.
  child->Attachments[1] = grandchild;  // slot 0 empty
  child->AttachmentCount = 2;
  grandchild->Parent = child;
  grandchild->AttachmentOffset = {10, 0, 0};
  grandchild->LocalUpElevation = ANGLE_QUARTER;
  root->Colour = 0x80123456;
  // Starting from the middle of the chain must still bring the root up to date first, then carry
  // its transform and colour down to the grandchild.
  UpdateObjectTransform(child);  // goes through the parent

  // Yaw a quarter turn: x to y. The child turns another quarter.
  const Matrix34 expectedRoot = {{{0, -Q28_ONE, 0}, {Q28_ONE, 0, 0}, {0, 0, Q28_ONE}}, {1000, 0, 0}};
  // The offset (100, 0, 50) is in the root's frame. The root's quarter turn takes x to y, giving
  // (1000, 0 + 100, 50).
  const Matrix34 expectedChild = {{{-Q28_ONE, 0, 0}, {0, -Q28_ONE, 0}, {0, 0, Q28_ONE}}, {1000, 100, 50}};
  // The child has turned by half in total, so the offset of 10 along its x points to -x: 1000 - 10
  // = 990. With no yaw of its own, the grandchild keeps the child's rotation.
  const Matrix34 expectedGrandchild = {{{-Q28_ONE, 0, 0}, {0, -Q28_ONE, 0}, {0, 0, Q28_ONE}}, {990, 100, 50}};
  for (const auto& [object, expected] : {std::pair{root, expectedRoot}, std::pair{child, expectedChild},
                                         std::pair{grandchild, expectedGrandchild}}) {
    // Rotations may be off by 2 units of the 28-bit fraction, but positions must be exact.
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(object->Transform.R[i][j], expected.R[i][j], 2) << i << j;
      EXPECT_EQ(object->Transform.t[i], expected.t[i]) << i;
    }
  }
  EXPECT_EQ(child->Yaw, ANGLE_HALF);
  EXPECT_EQ(child->UpElevation, ANGLE_QUARTER);
  EXPECT_EQ(grandchild->Colour, 0x80123456u);
  EXPECT_NE(grandchild->Flags & OBJECT_TRANSFORM_CHANGED, 0u);
}

TEST_F(ObjectTransformTest, AngleHelpersOfTheModules) {
  // Both rotations are upright, so the yaws simply add: 0x1000 + 0x1800 = 0x2800.
  const RotationAngles composed = ComposeRotations({0x1000, ANGLE_QUARTER, 0}, {0x1800, ANGLE_QUARTER, 0});
  EXPECT_NEAR(composed.yaw, 0x2800, 2);
  EXPECT_EQ(composed.upElevation, ANGLE_QUARTER);
  WorldObject* o = objects.Add(nullptr, 0, 0, 0, 0x1000);
  // The expected angle below is the direction's azimuth less Yaw plus LocalYaw: 0x5000 - 0x1000 +
  // 0x100 = 0x4100.
  o->LocalYaw = 0x100;
  // A world direction a quarter turn left of the object's heading.
  EXPECT_NEAR(WorldAngleOfLocalDirection(o, {.elevation = 0, .azimuth = 0x5000}), 0x4100, 4);
  o->AttachmentOffset = {100, 0, 0};
  ShiftAttachmentOffset(o, 10, 2);
  // The shift takes 10 x 2 = 20 off x and leaves y alone.
  EXPECT_EQ(o->AttachmentOffset.x, 80);
  EXPECT_EQ(o->AttachmentOffset.y, 0);
  const Vector3 turned = RotateByAngles(1000, 0, 0, ANGLE_QUARTER, ANGLE_QUARTER, 0);
  EXPECT_NEAR(turned.y, 1000, 1);
}

// The radius is the larger of the object's own and each child's distance plus its radius: 100 + 50
// = 150 beats 120, while 50 + 50 = 100 does not.
TEST_F(ObjectTransformTest, RadiusCoversAttachmentsAndBandMasksUseIt) {
  ModelResource* big = models.AddText("radius 120\nlod\npart\nbox 0 0 0 1 1 1\n");
  ModelResource* small = models.AddText("id 2\nradius 50\nlod\npart\nbox 0 0 0 1 1 1\n");
  WorldObject* root = objects.Add(big, 0, 0, 0, 0);
  WorldObject* child = objects.Add(small, 0, 0, 0, 0);
  root->Attachments[0] = child;
  root->AttachmentCount = 1;
  child->AttachmentOffset = {60, 80, 0};  // length 100
  ComputeObjectRadius(root);
  EXPECT_EQ(root->Radius, 150u);
  child->AttachmentOffset = {30, 40, 0};
  ComputeObjectRadius(root);
  EXPECT_EQ(root->Radius, 120u);
  // Bit 31 stands for band -1. Passing 16384 instead of 0 brings in bit 1 as well.
  UpdateObjectBandMasks(root, 16384);
  EXPECT_EQ(root->BandMaskX, 0x80000003u);
  UpdateObjectBandMasks(root, 0);
  EXPECT_EQ(root->BandMaskY, 0x80000001u);  // radius 120 about 0 reaches band -1
}

TEST_F(ObjectTransformTest, LevelOfDetailByCameraDepth) {
  ModelResource* three = models.AddText("lod\npart\nbox 0 0 0 1 1 1\nlod\npart\nbox 0 0 0 1 1 1\nlod\npart\nbox 0 0 0 1 1 1\n");
  ModelResource* one = models.AddText("id 1\nlod\npart\nbox 0 0 0 1 1 1\n");
  WorldObject* o = objects.Add(three, 0, 0, 0, 0);
  WorldObject* single = objects.Add(one, 0, 0, 0, 0);
  // Read from the scene state, so the cases move with the setting.
  const int32_t L = SceneState.LodDistance;
  // Block 0 lasts up to L, block 1 from L + 1 to 2L + 1, and block 2 starts at 2L + 2. The
  // single-block model must give block 0 at all of these depths.
  const struct {
    int32_t depth;
    uint32_t block;
  } cases[] = {{L, 0}, {L + 1, 1}, {L + L / 2, 1}, {2 * L + 1, 1}, {2 * L + 2, 2}, {3 * L, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseModelLod(o, c.depth), GetModelLod(three, c.block)) << c.depth;
    EXPECT_EQ(ChooseModelLod(single, c.depth), GetModelLod(one, 0)) << c.depth;
  }
}

TEST_F(ObjectTransformTest, PlacementByMovementClass) {
  std::vector<uint8_t> flat = modelscene::MakeField(11, 10, 0);
  auto* field = reinterpret_cast<FieldMap*>(flat.data());
  for (uint32_t i = 0; i < 110; ++i) {
    FieldCells(field)[i].GroundHeight = 500;
    FieldCells(field)[i].WaterDepth = i % 2 ? 300 : 300;
  }
  WorldView view{};
  view.Field = field;
  ModelResource* model = models.AddText("base 40\nlod\npart\nbox 0 0 0 1 1 1\n");
  const Vector3 inside = modelscene::CellPosition(field, 5, 5);
  // Movements 0 and 2 stand on the ground: 500 + 7 for the offset + 40 for the model's base = 547.
  // Movements 1 and 4 ride on the water at 500 + 300 and leave the base out: 807.
  const struct {
    uint32_t movement;
    int32_t z;
  } cases[] = {{0, 500 + 7 + 40}, {1, 800 + 7}, {2, 500 + 7 + 40}, {4, 800 + 7}};
  for (const auto& c : cases) {
    WorldObject* o = objects.Add(model, 1, 2, 3, 0x1234);
    // The object starts tilted so that the check below shows placement setting it upright while
    // its yaw is kept.
    o->UpElevation = 0x100;
    PlacementTable[c.movement](&view, o, {.x = inside.x + 100, .y = inside.y - 50, .zOffset = 7});
    EXPECT_EQ(o->Transform.t[2], c.z) << c.movement;
    EXPECT_EQ(o->Transform.t[0], inside.x + 100);
    EXPECT_EQ(o->UpElevation, ANGLE_QUARTER) << c.movement;
    EXPECT_EQ(o->Yaw, 0x1234);
    EXPECT_NE(o->Flags & OBJECT_TRANSFORM_CHANGED, 0u);
    // A position off the field leaves the object where it was, rather than moving it part of the
    // way.
    WorldObject* outside = objects.Add(model, 1, 2, 3, 0);
    PlacementTable[c.movement](&view, outside, {.x = 0, .y = 5000, .zOffset = 7});
    EXPECT_EQ(outside->Transform.t[0], 1);
    EXPECT_EQ(outside->Transform.t[2], 3);
  }
  // The view points straight into this buffer, so it must stay alive while objects are placed.
  std::vector<uint8_t> slope = modelscene::MakeField(11, 10, 1024);
  view.Field = reinterpret_cast<FieldMap*>(slope.data());
  WorldObject* o = objects.Add(model, 0, 0, 0, 0);
  PlaceObjectOnSlope(&view, o, {.x = inside.x, .y = inside.y, .zOffset = 0});
  EXPECT_LT(o->UpElevation, ANGLE_QUARTER - 0x400);  // leans with the slope
  EXPECT_NEAR(o->UpAzimuth, ANGLE_HALF, 2);          // uphill is +x, so the normal leans to -x
}

TEST_F(ObjectTransformTest, FadeSteps) {
  ASSERT_TRUE(BuildFadeStepTable().Ok());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(FadeStepTable) % 0x10000, 0u);
  // The row is the current value, the column the target, and the entry the next value. A step is
  // at most 21: 0 goes to 21, 255 down to 234, and 100 reaches 110 at once.
  EXPECT_EQ(FadeStepTable[0 * 256 + 255], 21);
  EXPECT_EQ(FadeStepTable[255 * 256 + 0], 234);
  EXPECT_EQ(FadeStepTable[100 * 256 + 110], 110);
  EXPECT_EQ(FadeStepTable[100 * 256 + 100], 100);
  WorldObject* o = objects.Add(nullptr, 0, 0, 0, 0);
  WorldObject* child = objects.Add(nullptr, 0, 0, 0, 0);
  o->Attachments[0] = child;
  o->AttachmentCount = 1;
  o->Colour = 0;
  o->Flags = OBJECT_REMEMBERED;
  EXPECT_EQ(GetObjectFadeTarget(o), 0xFF878787u);
  // Zero means the target has not been reached yet. At 21 a step, alpha needs 13 steps to 255 (12
  // x 21 = 252) and grey needs 7 to 135 (6 x 21 = 126).
  int alphaSteps = 0, greySteps = 0;
  for (int step = 1; step <= 20; ++step) {
    StepObjectFade(o);
    if (alphaSteps == 0 && (o->Colour >> 24) == 0xFF) alphaSteps = step;
    if (greySteps == 0 && (o->Colour & 0xFF) == 0x87) greySteps = step;
  }
  EXPECT_EQ(alphaSteps, 13);
  EXPECT_EQ(greySteps, 7);
  EXPECT_EQ(child->Colour, 0xFF878787u);
  o->Flags |= OBJECT_FADE_TO_CLEAR;
  StepObjectFade(o);
  EXPECT_EQ(o->Colour >> 24, 0xFFu - 21);
  // This assignment drops the earlier flags, and the refresh then jumps to white at once instead
  // of stepping, in the child too.
  o->Flags = OBJECT_VISIBLE_NOW;
  RefreshObjectColour(o);
  EXPECT_EQ(child->Colour, 0xFFFFFFFFu);
  FreeFadeStepTable();
}

TEST_F(ObjectTransformTest, BoundsOfATreeOfObjects) {
  ModelResource* cube = models.AddText("lod\npart\nbox -10 -20 0 10 20 30\n");
  WorldObject* root = objects.Add(cube, 100, 0, 0, 0);
  WorldObject* child = objects.Add(cube, 0, 0, 0, 0);
  root->Attachments[0] = child;
  root->AttachmentCount = 1;
  child->Parent = root;
  child->AttachmentOffset = {0, 0, 30};
  child->LocalUpElevation = ANGLE_QUARTER;
  UpdateObjectTransform(root);
  // The bounds are a shared global that accumulation only widens. Starting inside out lets the
  // first point set all six sides.
  ObjectBounds = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  AccumulateObjectBounds(root);
  EXPECT_EQ(ObjectBounds.MinX, 90);
  EXPECT_EQ(ObjectBounds.MaxX, 110);
  EXPECT_EQ(ObjectBounds.MinY, -20);
  // The child sits 30 above the root, so the top of its cube is at 30 + 30 = 60, past the root's
  // own 30.
  EXPECT_EQ(ObjectBounds.MaxZ, 60);
}

}  // namespace
