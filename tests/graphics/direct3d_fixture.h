// The display driver started on the host's displays, for the Direct3D tests:
// device 0 is the software one, device 1 the Direct3D display's hardware device.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "../../tools/sceneview/scenes.h"
#include "graphics/drivers/direct3d_scene.h"
#include "graphics/drivers/direct3d_textures.h"
#include "graphics/drivers/directdraw_driver.h"
#include "graphics/rasterizer.h"
#include "graphics/scene.h"
#include "graphics_fixture.h"
#include "host/d3d.h"
#include "host/kernel.h"
#include "platform/libraries.h"
#include "platform/program_entry.h"

namespace test_support {

class Direct3DTest : public GraphicsTest {
 protected:
  static constexpr uint32_t SOFTWARE_DEVICE = 0;
  static constexpr uint32_t DIRECT3D_DEVICE = 1;

  void SetUp() override {
    GraphicsTest::SetUp();
    ResetDisplayDriver();
    ResetSceneState();
    ShutdownSoftwareRasterizer();
    host::SetTextureVideoMemory(4u << 20);
    host::SetDirect3DIgnoresCullNone(false);
    host::SetDirect3DTextureFormats(nullptr, 0);
    MainWindow = reinterpret_cast<host::HWND>(&fakeWindow_);
    host::SetCommandLineText("vostrak.exe");  // no switch left over from another test
    ParseCommandLine();
    ASSERT_TRUE(ResolveStaticImports().Ok());
    ASSERT_TRUE(InitDisplayDriver().Ok());
  }
  void TearDown() override {
    ShutdownSoftwareRasterizer();
    ShutdownDisplayDriver();
    ResetDisplayDriver();
    host::SetDirect3DTextureFormats(nullptr, 0);
    ResetSceneState();
    FreeAllLibraries();
    MainWindow = nullptr;
    GraphicsTest::TearDown();
  }

  // A mode through the driver, then the software rasterizer over it.
  bool SetMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t device) {
    ShutdownSoftwareRasterizer();
    if (GraphicsVectors.SetVideoMode(width, height, bits, device).Failed()) return false;
    return InitSoftwareRasterizer().Ok();
  }

  // One frame through the scene slots; the back buffer as 8-bit R, G, B.
  template <class Fill>
  std::vector<uint8_t> Frame(PrimitiveList* list, Fill fill) {
    SceneVectors.BeginScene();
    SceneVectors.ClearViewport(0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight));
    ResetPrimitiveList();
    SetCurrentDrawList(list);
    fill(list);
    SortDrawList(list, 0);
    SceneVectors.DrawTriangleList(list, 0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight));
    SceneVectors.EndScene();
    return BackBufferRgb();
  }

  static std::vector<uint8_t> BackBufferRgb() { return scenes::BackBufferRgb(); }

  int fakeWindow_ = 0;
};

}  // namespace test_support
