#include <gtest/gtest.h>

#include <cstdlib>

#include "direct3d_fixture.h"
#include "host/ddraw.h"

namespace {

using test_support::Direct3DTest;

constexpr int32_t W = 640, H = 480;

// Share of pixels whose channels differ by more than `tolerance`.
double Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  if (a.size() != b.size() || a.empty()) return 1.0;
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); i += 3) {
    bool differs = false;
    for (int k = 0; k < 3; ++k) differs |= std::abs(int(a[i + k]) - int(b[i + k])) > tolerance;
    differing += differs;
  }
  return double(differing) / double(a.size() / 3);
}

void Save(const char* name, const std::vector<uint8_t>& rgb) {
  const char* dir = std::getenv("VOSTRAK_TEST_PICTURES");
  if (!dir || rgb.size() != size_t(W) * H * 3) return;
  host::PresentedFrame frame{uint32_t(W), uint32_t(H), {}};
  for (size_t i = 0; i < rgb.size(); i += 3)
    frame.rgb.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
  host::WritePng(std::string(dir) + "/" + name, frame);
}

TEST_F(Direct3DTest, ListsSoftwareDeviceFirstAndDirect3DAfterIt) {
  ASSERT_EQ(DisplayDeviceCount, 2u);
  EXPECT_EQ(CurrentDeviceClass(), DEVICE_KIND_SOFTWARE);
  EXPECT_EQ(std::u16string(DisplayDeviceList[1].Device3DName), u"Direct3D Hardware");
  // D3DALL: every enumerated device gets an entry of its own, the software one too.
  AcceptAllDirect3DDevices = true;
  host::D3DDEVICEDESC empty{};
  host::GUID guid = host::IID_IDirect3DRGBDevice;
  AddDirect3DDevice(&guid, "RGB Emulation", "Direct3D Software", &empty, &empty, &DisplayDeviceList[1]);
  ASSERT_EQ(DisplayDeviceCount, 3u);
  EXPECT_EQ(std::u16string(DisplayDeviceList[2].Device3DName), u"Direct3D Software");
  EXPECT_EQ(std::u16string(DisplayDeviceList[1].Device3DName), u"Direct3D Hardware");
  // Without it, a device lacking the capabilities is passed over.
  AcceptAllDirect3DDevices = false;
  AddDirect3DDevice(&guid, "RGB Emulation", "Direct3D Software", &empty, &empty, &DisplayDeviceList[1]);
  EXPECT_EQ(DisplayDeviceCount, 3u);
}

// The display driver started afresh under a command line (its start-up runs
// once per process, so the tables go back to their defaults first).
void RestartDisplayDriver(const char* commandLine) {
  ShutdownSoftwareRasterizer();
  ShutdownDisplayDriver();
  ResetDisplayDriver();
  ResetGraphicsVectors();
  ResetSceneState();
  FreeAllLibraries();
  host::SetCommandLineText(commandLine);
  ParseCommandLine();
  ASSERT_TRUE(ResolveStaticImports().Ok());
  ASSERT_TRUE(InitDisplayDriver().Ok());
}

std::vector<std::u16string> Device3DNames() {
  std::vector<std::u16string> names;
  for (uint32_t i = 0; i < DisplayDeviceCount; ++i) names.emplace_back(DisplayDeviceList[i].Device3DName);
  return names;
}

bool ListsModeOf(uint32_t device) {
  for (uint32_t i = 0; i < DisplayModeCount; ++i)
    if (DisplayModeList[i].DeviceIndex == device) return true;
  return false;
}

TEST_F(Direct3DTest, SwitchD3DAllOnTheCommandLineListsTheEmulationDeviceBesideA2DEntry) {
  RestartDisplayDriver("vostrak.exe level1 -d3dall");
  EXPECT_TRUE(AcceptAllDirect3DDevices);
  // The primary display, the Direct3D display kept as 2D only, then one entry per 3D device.
  EXPECT_EQ(Device3DNames(), (std::vector<std::u16string>{u"", u"", u"Direct3D Hardware", u"Direct3D Software"}));
  for (uint32_t i = 0; i < DisplayDeviceCount; ++i) EXPECT_TRUE(ListsModeOf(i)) << i;
  EXPECT_EQ(std::u16string(DisplayDeviceList[1].DisplayName), std::u16string(DisplayDeviceList[3].DisplayName));
  EXPECT_EQ(std::memcmp(DisplayDeviceList[3].Device3D, &host::IID_IDirect3DRGBDevice, sizeof(host::GUID)), 0);
  ASSERT_NE(DisplayDeviceList[3].EmulationDescription, nullptr);

  // The emulation device draws: no colour model, so everything stays in system memory.
  const Result<PrimitiveList*> list = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
  ASSERT_TRUE(list.Ok());
  scenes::Textures textures;
  ASSERT_TRUE(textures.Build());
  const auto fill = [&](PrimitiveList* l) { scenes::FillTerrain(l, textures, W, H); };
  ASSERT_TRUE(SetMode(W, H, 16, 2));
  const std::vector<uint8_t> hardware = Frame(list.value, fill);
  ASSERT_TRUE(SetMode(W, H, 16, 3));
  EXPECT_EQ(CurrentDeviceClass(), DEVICE_KIND_DIRECT3D);
  EXPECT_EQ(CurrentHardwareColourModel(), 0u);
  const uint32_t before = host::DrawnDirect3DTriangles();
  EXPECT_EQ(Frame(list.value, fill), hardware);
  EXPECT_GT(host::DrawnDirect3DTriangles(), before);
  EXPECT_EQ(host::TextureVideoMemoryUsed(), 0u);
  textures.Free();

  // Without the switch (and with a longer word that only starts like it) the filter holds.
  for (const char* line : {"vostrak.exe", "vostrak.exe /D3DALLX"}) {
    RestartDisplayDriver(line);
    EXPECT_FALSE(AcceptAllDirect3DDevices) << line;
    EXPECT_EQ(Device3DNames(), (std::vector<std::u16string>{u"", u"Direct3D Hardware"})) << line;
  }
  host::SetCommandLineText("vostrak.exe");
  ParseCommandLine();
}

TEST_F(Direct3DTest, GoldenScenesMatchTheSoftwarePathWithinTolerance) {
  // Tolerance: the Direct3D path filters bilinearly, maps textures with
  // perspective and keeps vertex fractions, and its depth is 16 bits; the
  // software path is nearest, affine and whole-pixel. Edges and texel
  // boundaries may therefore differ; 20 % of pixels by more than 48 of 255.
  const Result<PrimitiveList*> list = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
  ASSERT_TRUE(list.Ok());
  scenes::Textures textures;
  ASSERT_TRUE(textures.Build());
  for (const char* scene : {"mixed", "terrain", "battle"}) {
    const std::string name = scene;
    const auto fill = [&](PrimitiveList* l) {
      if (name == "mixed") scenes::FillMixed(l, textures, W, H);
      else if (name == "terrain") scenes::FillTerrain(l, textures, W, H);
      else scenes::FillBattle(l, textures, W, H, 3000);
    };
    ASSERT_TRUE(SetMode(W, H, 16, SOFTWARE_DEVICE));
    const std::vector<uint8_t> software = Frame(list.value, fill);
    ASSERT_TRUE(SetMode(W, H, 16, DIRECT3D_DEVICE));
    ASSERT_EQ(CurrentDeviceClass(), DEVICE_KIND_DIRECT3D);
    const uint32_t before = host::DrawnDirect3DTriangles();
    const std::vector<uint8_t> direct3D = Frame(list.value, fill);
    EXPECT_GT(host::DrawnDirect3DTriangles(), before);
    Save((name + "-software.png").c_str(), software);
    Save((name + "-direct3d.png").c_str(), direct3D);
    EXPECT_LT(Differing(software, direct3D, 48), 0.20) << scene;
    // Back to software and again: textures come back in the new device's form.
    ASSERT_TRUE(SetMode(W, H, 16, SOFTWARE_DEVICE));
    EXPECT_EQ(Frame(list.value, fill), software) << scene;
  }
  textures.Free();
}

// Opaque triangles are drawn first and blended ones after them, far to near;
// the depth test must keep a farther blended triangle behind an opaque one at
// every depth the records carry (the software path's 24 bits).
TEST_F(Direct3DTest, AFartherBlendedTriangleStaysBehindAnOpaqueOneAtAnyDepth) {
  const Result<PrimitiveList*> list = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
  ASSERT_TRUE(list.Ok());
  for (const uint32_t device : {SOFTWARE_DEVICE, DIRECT3D_DEVICE}) {
    for (const uint32_t nearZ : {0x40000u, 0x300000u, 0xA00000u}) {
      ASSERT_TRUE(SetMode(W, H, 32, device));
      const std::vector<uint8_t> rgb = Frame(list.value, [&](PrimitiveList* l) {
        // Running off the left and top edges, as in the mixed scene.
        const int32_t xy[6] = {scenes::Px(-80), scenes::Px(-40), scenes::Px(400), scenes::Px(-20), scenes::Px(60),
                               scenes::Px(400)};
        const uint32_t opaqueZ[3] = {nearZ, nearZ + 0x100, nearZ + 0x200};
        const uint32_t farZ[3] = {nearZ + 0x40000, nearZ + 0x40000, nearZ + 0x40000};
        const uint32_t green[3] = {0xff00ff00, 0xff00ff00, 0xff00ff00};
        const uint32_t red[3] = {0x80ff0000, 0x80ff0000, 0x80ff0000};
        scenes::Emit(l, xy, opaqueZ, green, TRI_SLOT_OPAQUE);
        scenes::Emit(l, xy, farZ, red, TRI_SLOT_ALPHA);
      });
      const size_t at = (size_t(50) * W + 50) * 3;
      EXPECT_EQ(rgb[at], 0) << "device " << device << ", z " << nearZ << ": red shows through";
      EXPECT_EQ(rgb[at + 1], 0xff) << "device " << device << ", z " << nearZ;
    }
  }
}

TEST_F(Direct3DTest, OutOfVideoMemoryEvictsAndStillDraws) {
  const Result<PrimitiveList*> list = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
  ASSERT_TRUE(list.Ok());
  scenes::Textures textures;
  ASSERT_TRUE(textures.Build());
  ASSERT_TRUE(SetMode(W, H, 16, DIRECT3D_DEVICE));
  const auto fill = [&](PrimitiveList* l) { scenes::FillTerrain(l, textures, W, H); };
  const std::vector<uint8_t> roomy = Frame(list.value, fill);
  // Room for one 64 x 64 texture only: the two sets evict each other.
  host::SetTextureVideoMemory(64 * 64 * 2);
  ReloadAllTextures();
  const uint32_t uploads = SceneState.SceneTextureUploadCount;
  const std::vector<uint8_t> tight = Frame(list.value, fill);
  EXPECT_GE(SceneState.SceneTextureUploadCount - uploads, 2u);
  EXPECT_LE(host::TextureVideoMemoryUsed(), 64u * 64 * 2);
  EXPECT_EQ(tight, roomy);
  textures.Free();
}

TEST_F(Direct3DTest, StateRoutinesConvertVerticesAndCacheStates) {
  ASSERT_TRUE(SetMode(W, H, 32, DIRECT3D_DEVICE));
  EXPECT_EQ(FanVertexCount, 3u);
  TriangleRecord r{};
  for (int k = 0; k < 3; ++k) {
    r.Vertex[k].ScreenX = (10 + k) << 12;
    r.Vertex[k].ScreenY = 0x1800;
    r.Vertex[k].CameraZ = 1 << 19;
    r.Vertex[k].Colour = 0xff80ff00;
  }
  r.Colour = 0xffffffff;
  Direct3DUntexturedOpaque(&r);
  EXPECT_EQ(Direct3DVertices[0].color, 0xff80ff00u);
  EXPECT_FLOAT_EQ(Direct3DVertices[1].sx, 11.0f);
  EXPECT_FLOAT_EQ(Direct3DVertices[0].sy, 1.5f);
  EXPECT_FLOAT_EQ(Direct3DVertices[0].sz, 1.0f / 32);  // the whole 24-bit depth in 0.0 to 1.0
  EXPECT_FLOAT_EQ(Direct3DVertices[0].rhw, 2.0f);
  r.Vertex[0].CameraZ = 0xFFFFFF;
  Direct3DUntexturedOpaque(&r);
  EXPECT_LE(Direct3DVertices[0].sz, 1.0f);
  EXPECT_GT(Direct3DVertices[0].sz, 0.99f);
  r.Vertex[0].CameraZ = 1 << 19;
  r.Colour = 0;
  Direct3DUntexturedAlpha(&r);
  EXPECT_EQ(Direct3DVertices[0].color, 0u);
  EXPECT_EQ(ModulateChannel(255, 255), 255u);
  EXPECT_EQ(ModulateChannel(255, 128), 128u);
  // Slots 3, 5 and 7 have no routine.
  for (uint32_t row = 0; row < 8; ++row)
    for (uint32_t slot : {3u, 5u, 7u}) EXPECT_EQ(Direct3DStateTable[row * 8 + slot], nullptr);
  EXPECT_EQ(Direct3DStateTable[DispatchIndex(TRI_TEXTURED | TRI_SLOT_ALPHA_DEPTH)], Direct3DTexturedAlphaDepth);
  EXPECT_EQ(Direct3DStateTable[DispatchIndex(TRI_SLOT_ALPHA_DEPTH)], Direct3DUntexturedOpaque);
  // Two untextured triangles in a row change no texture handle.
  const uint32_t changes = SceneState.SceneStateChangeCount;
  Direct3DUntexturedAlpha(&r);
  EXPECT_EQ(SceneState.SceneStateChangeCount, changes);
}

TEST_F(Direct3DTest, DeviceThatKeepsCullingDrawsFansOfFour) {
  host::SetDirect3DIgnoresCullNone(true);
  ASSERT_TRUE(SetMode(W, H, 16, DIRECT3D_DEVICE));
  EXPECT_EQ(FanVertexCount, 4u);
  TriangleRecord r{};
  const int32_t xy[3][2] = {{10, 10}, {10, 40}, {40, 10}};  // either winding
  for (int k = 0; k < 3; ++k) {
    r.Vertex[k].ScreenX = xy[k][0] << 12;
    r.Vertex[k].ScreenY = xy[k][1] << 12;
    r.Vertex[k].CameraZ = 0x1000;
    r.Vertex[k].Colour = 0xffffffff;
  }
  r.Colour = 0xffffffff;
  Direct3DUntexturedOpaque(&r);
  EXPECT_EQ(std::memcmp(&Direct3DVertices[3], &Direct3DVertices[1], sizeof Direct3DVertices[1]), 0);
}

}  // namespace
