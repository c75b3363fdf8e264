/*
 * Renders small models written as text and checks the triangle records that reach the draw list,
 * then renders whole scenes and icons to pixels and compares their hashes. The record tests share
 * one list, which SetUp creates and makes current. Renders append to it, so a test resets it
 * before counting again. An object's transform and radius must be up to date before it is drawn:
 * Facing sees to that once, and tests repeat it after turning or attaching an object. The golden
 * tests open displays of their own and release the rasterizer before the base class takes the
 * arena down.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphics/images.h"
#include "graphics/primitive_list.h"
#include "model_fixture.h"

namespace {

// One triangle facing the camera (and its back face), drawn from 2000 units away.
const char* const FACING = R"(
lod
part
vertex 0 -100 -100
vertex 0 100 -100
vertex 0 0 100
face 0 2 1
flags 0x400
palette 3
frame 1
face 0 1 2
)";

class ModelRenderTest : public test_support::ModelTest {
 protected:
  // The camera sits at the origin looking along +x, so an object at x = 2000, y = 0 lands at
  // column 160 of the 320 by 240 viewport. The expected screen positions in the tests follow from
  // this.
  void SetUp() override {
    ModelTest::SetUp();
    ResetGraphicsVectors();
    const Result<PrimitiveList*> created = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
    ASSERT_TRUE(created.Ok());
    list = created.value;
    SetSceneClipRect(0, 0, 320, 240);
    SetCamera(0, 0, 0, 0x100, 0, 0, 5);
    SetViewport(0, 0, 320, 240);
    SetLightDirection({.elevation = -ANGLE_QUARTER, .azimuth = 0});
    SetSceneColours(0, 0, 0, 0, 0xFFFFFFFF, 0xFF404040, 0xFFFFFFFF, 0xFF404040);
    BuildFrustumPlanes();
    ResetPrimitiveList();
    // The render calls take no list argument, so their records go to the list made current here.
    SetCurrentDrawList(list);
  }
  void TearDown() override {
    FreePrimitiveList(list);
    ModelTest::TearDown();
  }

  // Each call makes a new model and a new object. Nothing is drawn until the object is passed to a
  // render call, so objects from earlier calls add no records.
  WorldObject* Facing(int32_t x, int32_t y) {
    ModelResource* model = models.AddText(FACING);
    WorldObject* o = objects.Add(model, x, y, 0, 0);
    UpdateObjectTransform(o);
    ComputeObjectRadius(o);
    return o;
  }

  PrimitiveList* list = nullptr;
};

TEST_F(ModelRenderTest, BackFacesAreDroppedUnlessDoubleSided) {
  WorldObject* o = Facing(2000, 0);
  RenderWorldObject(o);
  EXPECT_NE(o->Flags & OBJECT_DRAWN, 0u);
  // The flags, palette and frame lines of the model text apply to the faces after them, so the
  // first face is single-sided and only the second is double-sided.
  ASSERT_EQ(GetPrimitiveCount(list), 2u);  // the front face and the double-sided back face
  // Corner 1 of face 0 2 1 is vertex 2, the top one at z = 100. Corner 0 is vertex 0, at y = -100
  // and z = -100.
  const TriangleRecord& front = list->Records[0];
  EXPECT_NEAR(front.Vertex[1].ScreenX, 160 << 12, 1);          // the top vertex lies straight ahead
  EXPECT_LT(front.Vertex[1].ScreenY, front.Vertex[0].ScreenY);  // up the screen
  EXPECT_GT(front.Vertex[0].ScreenX, 160 << 12);               // world -y is to the right
  // Turned away and single-sided: gone.
  ResetPrimitiveList();
  o->Yaw = ANGLE_HALF;
  UpdateObjectTransform(o);
  RenderWorldObject(o);
  EXPECT_EQ(GetPrimitiveCount(list), 1u);
  EXPECT_NE(list->Records[0].Flags & FACE_DOUBLE_SIDED, 0u);
}

TEST_F(ModelRenderTest, CullingByFrustumNearPlaneAndClipRectangle) {
  // The rows are straight ahead, behind, too near, far to the side, and two that bracket the side
  // edge at depth 2000: a triangle from y 850 to 1050 is still drawn, one from 1150 to 1350 is
  // not.
  const struct {
    int32_t x, y;
    uint32_t faces;
  } cases[] = {{2000, 0, 2}, {-2000, 0, 0}, {200, 0, 0}, {2000, 5000, 0}, {2000, 1250, 0}, {2000, 950, 2}};
  for (const auto& c : cases) {
    ResetPrimitiveList();
    RenderWorldObject(Facing(c.x, c.y));
    EXPECT_EQ(GetPrimitiveCount(list), c.faces) << c.x << " " << c.y;
  }
  // Clip rectangle: all three vertices left of it drop the face; one inside keeps it.
  SetSceneClipRect(170, 0, 320, 240);
  ResetPrimitiveList();
  // At y = 150 the vertices span y 50 to 250, all left of the centre column 160 and so left of
  // 170. At y = 0 the vertex at y = -100 reaches past 170 and keeps both faces.
  RenderWorldObject(Facing(2000, 150));
  EXPECT_EQ(GetPrimitiveCount(list), 0u);
  ResetPrimitiveList();
  RenderWorldObject(Facing(2000, 0));
  EXPECT_EQ(GetPrimitiveCount(list), 2u);
}

TEST_F(ModelRenderTest, TexturesPalettesAndScrolls) {
  scenes::Textures textures;
  ASSERT_TRUE(textures.Build());
  // A palette made by hand: a 0x200 byte header, then entries 8 bytes apart. Only entries 0 and 3
  // get a colour, the two that the model's faces use.
  std::vector<uint8_t> pal(0x200 + 4 * 8, 0);
  WriteU32(pal.data() + RH_TAG, TAG_PAL);
  WriteU32(pal.data() + RH_TOTAL_SIZE, uint32_t(pal.size()));
  WriteU32(pal.data() + PAL_ENTRY_COUNT, 4);
  WriteU32(pal.data() + PAL_ENTRIES, 0xFF112233);
  WriteU32(pal.data() + PAL_ENTRIES + 3 * 8, 0xFF00FF00);
  WorldObject* o = Facing(2000, 0);
  o->Palette = reinterpret_cast<PalResource*>(pal.data());
  o->Textures = textures.sets[0];  // one frame: the back face's frame 1 is past it
  o->Flags |= OBJECT_SCROLL_SECOND;
  o->ScrollFrame2 = 1;
  o->ScrollU2 = 0x1000;
  RenderWorldObject(o);
  ASSERT_EQ(GetPrimitiveCount(list), 2u);
  const TriangleRecord& back = list->Records[1];
  // With no texture to show, the record falls back to the colour of palette entry 3.
  EXPECT_EQ(back.Texture, nullptr);
  EXPECT_EQ(back.Colour, 0xFF00FF00u);
  EXPECT_EQ(list->Records[0].Colour, 0xFF112233u);
  EXPECT_EQ(back.Vertex[0].U, 0);                   // the second scroll needs the first switched on
  o->FrameOffset = -1;                              // frame 1 - 1 = 0 is in the set
  o->Flags |= OBJECT_SCROLL_FIRST;
  o->ScrollFrame1 = 1;
  o->ScrollU1 = 0x20000;
  ResetPrimitiveList();
  RenderWorldObject(o);
  EXPECT_EQ(list->Records[1].Texture, textures.Entry(0));
  // Both scroll frames are 1, the back face's frame in the model text, and both take effect
  // although the offset moved its texture to frame 0: 0x20000 + 0x1000 = 0x21000.
  EXPECT_EQ(list->Records[1].Vertex[0].U, 0x21000);
  textures.Free();
}

TEST_F(ModelRenderTest, PartMasksAttachmentsHeightAndScale) {
  WorldObject* root = Facing(2000, 0);
  WorldObject* child = Facing(0, 0);
  // An empty mask leaves out the root's own parts but does not stop its attachments from being
  // drawn.
  root->PartMask = 0;
  root->Attachments[0] = child;
  root->AttachmentCount = 1;
  child->Parent = root;
  child->AttachmentOffset = {0, 300, 0};
  child->LocalUpElevation = ANGLE_QUARTER;
  // The two objects were placed singly before they were linked, so the transforms and the radius
  // are worked out again from the root.
  UpdateObjectTransform(root);
  ComputeObjectRadius(root);
  RenderWorldObject(root);
  EXPECT_EQ(GetPrimitiveCount(list), 2u);  // the child's only
  // The offset puts the child's vertex 0 at y = -100 + 300 = 200, left of the centre. Unattached,
  // it would lie to the right.
  EXPECT_LT(list->Records[0].Vertex[0].ScreenX, 160 << 12);  // hung at +y: to the left

  WorldObject* tall = Facing(2000, 0);
  ResetPrimitiveList();
  RenderWorldObject(tall);
  const int32_t topY = list->Records[0].Vertex[1].ScreenY, bottomY = list->Records[0].Vertex[0].ScreenY;
  tall->HeightExtension = 200;  // points above z = 0 rise by it
  ResetPrimitiveList();
  RenderWorldObject(tall);
  EXPECT_LT(list->Records[0].Vertex[1].ScreenY, topY);
  EXPECT_EQ(list->Records[0].Vertex[0].ScreenY, bottomY);
  tall->HeightExtension = 0;
  tall->Flags |= OBJECT_SCALED;
  tall->Scale = 0x2000;
  ResetPrimitiveList();
  RenderWorldObject(tall);
  // Scale 0x2000 doubles the size, so the bottom vertex ends about twice as far below the centre
  // row 120. The 0x2000 taken off is a tolerance of two pixels in 12-bit fractions.
  EXPECT_GT(list->Records[0].Vertex[0].ScreenY - (120 << 12), 2 * (bottomY - (120 << 12)) - 0x2000);
}

TEST_F(ModelRenderTest, TheRoomVariantDrawsWithoutCulling) {
  WorldObject* o = Facing(2000, 0);
  RenderWorldObjectAlt(o);
  EXPECT_EQ(GetPrimitiveCount(list), 2u);  // no back-face test
  WorldObject* behind = Facing(100, 0);     // inside the near plane: its vertices fail
  ResetPrimitiveList();
  RenderWorldObjectAlt(behind);
  EXPECT_EQ(GetPrimitiveCount(list), 0u);
  // The object counts as drawn even though it gave no triangle.
  EXPECT_NE(behind->Flags & OBJECT_DRAWN, 0u);
}

// The demonstration world and the icons of the sample models, rendered
// through the software rasterizer; hashes of the pixels.
class GoldenModelTest : public test_support::ModelTest {
 protected:
  // The shadow texture and the rasterizer are released while the arena and the graphics vectors
  // still stand.
  void TearDown() override {
    FreeShadowTexture();
    ShutdownSoftwareRasterizer();
    ModelTest::TearDown();
  }
  const std::string folder = std::string(VOSTRAK_SOURCE_DIR) + "/data/models";
};

TEST_F(GoldenModelTest, LitShadowedSceneIn16And32Bits) {
  const struct {
    uint32_t bits;
    uint64_t hash;
  } cases[] = {{16, 0x7441e7a0a6a72e33ull}, {32, 0x251c9f668a4aa9d5ull}};
  for (const auto& c : cases) {
    scenes::MemoryDisplay display;
    ASSERT_TRUE(display.Open(320, 240, c.bits));
    const Result<PrimitiveList*> list = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
    ASSERT_TRUE(list.Ok());
    ASSERT_TRUE(CreateShadowTextureFromSettings().Ok());
    modelscene::Demo demo;
    ASSERT_TRUE(demo.Build(folder));
    const uint32_t count = demo.Render(display, list.value, true);
    // A plain count fails with a readable number when objects drop out of the scene, where the
    // hash would only differ.
    EXPECT_GT(count, 300u);
    EXPECT_EQ(scenes::HashBytes(display.pixels.data(), display.pixels.size()), c.hash) << c.bits;
    FreePrimitiveList(list.value);
  }
}

TEST_F(GoldenModelTest, IconsOfEverySampleModel) {
  scenes::MemoryDisplay display;
  ASSERT_TRUE(display.Open(64, 64, 32));
  ASSERT_TRUE(CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY).Ok());
  // One hash for each name in SAMPLE_MODELS, in the same order, since both are indexed by i. A
  // model added there needs its hash added here.
  const uint64_t hashes[] = {0xc91676165f99a446ull, 0xc06d0acf4db683b9ull, 0xac13cdbc0bc46ff8ull, 0x8a83c40591ff141aull,
                             0xc88015581c03bf93ull, 0xcc0bc48b606967bfull, 0x37e260a28601579eull, 0x758f7128d5b65efaull,
                             0xe97e9c5839ada7a5ull, 0x6c4397d35611a52dull};
  for (size_t i = 0; i < std::size(modelscene::SAMPLE_MODELS); ++i) {
    const char* name = modelscene::SAMPLE_MODELS[i];
    ModelResource* model = models.AddFile(folder + "/" + name + ".txt");
    ASSERT_NE(model, nullptr) << name;
    WorldObject* o = objects.Add(model, 0, 0, 0, 0);
    UpdateObjectTransform(o);
    ComputeObjectRadius(o);
    // The camera is fitted to the radius, so ComputeObjectRadius has to run first.
    const IconCamera camera = modelscene::IconCameraFor(o->Radius);
    const IconLight light{0x2800, -0x2400};
    const IconColours colours{0xFFE8E0D0, 0x00607080};
    const Result<GfxResource*> image = SceneVectors.RenderObjectToImage(&o, 1, 64, 64, &camera, &light, &colours);
    ASSERT_TRUE(image.Ok()) << name;
    FrameView frame;
    ASSERT_TRUE(LookupFrame(image.value, 0, frame));
    EXPECT_EQ(frame.Frame.Width, 64);
    EXPECT_EQ(frame.Frame.Palette, GFX_PALETTE_ARGB);
    const auto* pixels = reinterpret_cast<const uint32_t*>(frame.Pixels);
    uint32_t covered = 0;
    // Counts the pixels with a non-zero alpha. More than 40 of the 4096 shows that the model left
    // a mark before its hash is compared.
    for (uint32_t p = 0; p < 64 * 64; ++p) covered += (pixels[p] >> 24) != 0;
    EXPECT_GT(covered, 40u) << name;
    EXPECT_EQ(scenes::HashBytes(pixels, 64 * 64 * 4), hashes[i]) << name;
    // The image belongs to the caller, who gives it back through the memory vectors.
    IgnoreFailure(KernelVectors.MemoryVectors.Free(image.value));
  }
  // No objects: a cleared image of the asked size.
  const IconCamera camera = modelscene::IconCameraFor(100);
  const IconLight light{0, -0x2000};
  const IconColours colours{0xFFFFFFFF, 0};
  const Result<GfxResource*> empty = RenderObjectToImage(nullptr, 0, 5, 3, &camera, &light, &colours);
  ASSERT_TRUE(empty.Ok());
  FrameView frame;
  ASSERT_TRUE(LookupFrame(empty.value, 0, frame));
  EXPECT_EQ(frame.Frame.StoredWidth * frame.Frame.StoredHeight, 15u);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(empty.value));
}

}  // namespace
