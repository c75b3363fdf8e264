#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../tools/modelview/model_scene.h"
#include "graphics/scene.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "world/terrain_graphics.h"
#include "world/terrain_render.h"
#include "world/world_view_camera.h"

namespace {

struct CameraCase {
  const char* name;
  int32_t distance, yaw, pitch;
};

class TerrainSpansTest : public ::testing::TestWithParam<CameraCase> {
 protected:
  std::vector<uint8_t> bytes = modelscene::MakeField(67, 64, 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());
  WorldView view{};

  void SetUp() override {
    ASSERT_TRUE(InitMemoryManagerSized(ARENA_SIZE));
    ResetSceneState();
    const CameraCase& c = GetParam();
    const FieldCell& centre = FieldCellAt(field, 33, 32);
    SetViewCameraAngles(&view, 0x400, c.yaw, c.pitch, 6);
    SetViewCameraTarget(&view, centre.WorldX, centre.WorldY, 0, c.distance, c.yaw, c.pitch);
    SetSceneClipRect(0, 0, 640, 480);
    SetCamera(view.EyeX, view.EyeY, view.EyeZ, view.NearDistance, view.Yaw, view.Pitch, view.ZoomShift);
    SetViewport(0, 0, 640, 480);
    BuildFrustumPlanes();
  }
  void TearDown() override {
    FreeTerrainRowSpans();
    ShutdownMemoryManager();
  }
};

// Every corner of a lattice triangle that shows a corner on screen is among
// the transformed vertices: a triangle reaching in from beyond an edge is drawn.
TEST_P(TerrainSpansTest, TrianglesOnScreenHaveAllCornersInTheSpans) {
  ASSERT_TRUE(ComputeTerrainRowSpans(field));
  const auto onScreen = [this](uint32_t c, uint32_t r) {
    const Vector3 p = modelscene::CellPosition(field, c, r);
    Vector3 camera;
    TransformPoint(&camera, &p, &SceneState.ViewMatrix);
    if (camera.z <= SceneState.NearDistance) return false;
    const ScreenPoint s = ProjectPoint(&camera);
    return s.x >= 0 && s.y >= 0 && s.x < (640 << 12) && s.y < (480 << 12);
  };
  const auto inSpan = [](uint32_t c, uint32_t r) {
    const TerrainRowSpan span = TerrainRowSpans.Rows[r];
    return int32_t(c) >= span.First && int32_t(c) < span.End;
  };
  uint32_t shown = 0;
  for (uint32_t r = 0; r + 1 < field->Height; ++r)
    for (uint32_t c = 0; c + 1 < field->Width; ++c) {
      const uint32_t corners[2][3][2] = {{{c + 1, r}, {c, r + 1}, {c, r}}, {{c + 1, r}, {c + 1, r + 1}, {c, r + 1}}};
      for (const auto& t : corners) {
        bool any = false;
        for (const auto& k : t) any = any || onScreen(k[0], k[1]);
        if (!any) continue;
        ++shown;
        for (const auto& k : t)
          EXPECT_TRUE(inSpan(k[0], k[1])) << "corner " << k[0] << "," << k[1] << " span "
                                          << TerrainRowSpans.Rows[k[1]].First << ".." << TerrainRowSpans.Rows[k[1]].End;
      }
    }
  EXPECT_GT(shown, 40u);
}

INSTANTIATE_TEST_SUITE_P(Cameras, TerrainSpansTest,
                         ::testing::Values(CameraCase{"tilted", 0x30000, 0x4000, -0x2000},
                                           CameraCase{"far", 0x60000, 0x4000, -0x2000},
                                           CameraCase{"diagonal", 0x60000, 0x6000, -0x2000},
                                           CameraCase{"farthest", 0x7F000, 0x2000, -0x1400},
                                           CameraCase{"turned", 0x30000, 0x1234, -0x1800},
                                           CameraCase{"down", 0x20000, 0x4000, -0x4000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
