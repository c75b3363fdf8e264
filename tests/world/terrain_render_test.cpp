/*
 * Checks which vertices of the terrain lattice are covered by the row spans and how many
 * primitives a frame emits, on flat fields built in memory. The first fixture computes the spans
 * for several cameras, then projects the corners itself to find triangles the spans must cover.
 * The second looks straight down and compares primitive counts as cells or the camera change. Both
 * start the memory manager first and set the scene camera before any spans or terrain are
 * computed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../../tools/modelview/model_scene.h"
#include "graphics/primitive_list.h"
#include "graphics/scene.h"
#include "shared/world_object.h"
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
  // Points into the storage of bytes, which therefore has to be declared first and must not be
  // resized while field is in use.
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
    // Depth is tested before projecting, because a point behind the eye could otherwise land at a
    // position that looks on screen.
    if (camera.z <= SceneState.NearDistance) return false;
    const ScreenPoint s = ProjectPoint(&camera);
    // Screen coordinates carry 12 fractional bits, so the right edge is 640 << 12 = 2621440. The
    // left and top edges count as on screen, the right and bottom ones do not.
    return s.x >= 0 && s.y >= 0 && s.x < (640 << 12) && s.y < (480 << 12);
  };
  const auto inSpan = [](uint32_t c, uint32_t r) {
    const TerrainRowSpan span = TerrainRowSpans.Rows[r];
    return int32_t(c) >= span.First && int32_t(c) < span.End;
  };
  uint32_t shown = 0;
  for (uint32_t r = 0; r + 1 < field->Height; ++r)
    for (uint32_t c = 0; c + 1 < field->Width; ++c) {
      // Each square is split from (c + 1, r) to (c, r + 1). An inner vertex (c, r) thus touches
      // six triangles: both halves of squares (c - 1, r) and (c, r - 1), and one half each of (c,
      // r) and (c - 1, r - 1).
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
  // Guards against a hollow pass: a camera that shows nothing would satisfy the checks above.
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

namespace {

// A flat 43 x 40 field seen straight down from above its middle, drawn into
// the one primitive list.
class TerrainRenderTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> bytes = modelscene::MakeField(43, 40, 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());
  WorldView view{};
  std::vector<uint8_t> ground = std::vector<uint8_t>(GROUND_TABLE_SIZE, 0);

  void SetUp() override {
    ASSERT_TRUE(InitMemoryManagerSized(ARENA_SIZE));
    ResetSceneState();
    ASSERT_TRUE(CreatePrimitiveList(4096).Ok());
    view.DrawList = ResetPrimitiveList();
    // The negative water depth keeps all 1720 cells dry, so a plain frame holds no water triangles
    // to blur the counts.
    for (uint32_t i = 0; i < 43 * 40; ++i) FieldCells(field)[i].FogShade = 255, FieldCells(field)[i].WaterDepth = -100;
    TerrainGraphics = {nullptr, 0, ground.data()};
    const FieldCell& centre = FieldCellAt(field, 21, 20);
    SetViewCameraAngles(&view, 0x400, 0x4000, -0x4000, 6);
    SetViewCameraTarget(&view, centre.WorldX, centre.WorldY, 0, 0x18000, 0x4000, -0x4000);
    Camera();
    view.CursorX = 320 << 12;
    view.CursorY = 240 << 12;
  }
  void TearDown() override {
    TerrainGraphics = {};
    FreeTerrainRowSpans();
    FreePrimitiveList(ThePrimitiveList());
    ShutdownMemoryManager();
  }
  void Camera() {
    SetSceneClipRect(0, 0, 640, 480);
    SetCamera(view.EyeX, view.EyeY, view.EyeZ, view.NearDistance, view.Yaw, view.Pitch, view.ZoomShift);
    SetViewport(0, 0, 640, 480);
    BuildFrustumPlanes();
  }
  // Draws one frame and returns its primitive count. The list starts empty each time, so two
  // results can be compared directly. The valid bit set at the end lets the next call reuse the
  // transforms unless FIELD_CHANGED is set or the test clears the bit.
  uint32_t Render() {
    view.DrawList = ResetPrimitiveList();
    view.GroundDepth = VIEW_NO_DEPTH;
    RenderTerrain(field, &view);
    view.State |= VIEW_TERRAIN_VALID;  // as the view does after a whole frame
    return GetPrimitiveCount(view.DrawList);
  }
  void SetType(uint32_t c, uint32_t r, uint32_t type) {
    FieldCell& cell = FieldCellAt(field, c, r);
    cell.Flags = (cell.Flags & ~CELL_TERRAIN_MASK) | type;
    field->ChangeFlags |= FIELD_CHANGED;
  }
};

TEST_F(TerrainRenderTest, StraightDownTransformsOnlyTheRowsUnderTheCamera) {
  const uint32_t plain = Render();
  EXPECT_GT(plain, 20u);
  uint32_t rows = 0, columns = 0;
  for (uint32_t r = 0; r < field->Height; ++r) {
    const TerrainRowSpan s = TerrainRowSpans.Rows[r];
    if (s.End > s.First) ++rows;
    // An empty row may have End below First; it counts as 0, since a negative difference cast to
    // uint32_t would be huge.
    columns = std::max(columns, uint32_t(s.End > s.First ? s.End - s.First : 0));
  }
  EXPECT_LT(rows, field->Height);
  EXPECT_LT(columns, field->Width);
  // The flat ground under the cursor, at the camera's target.
  const FieldCell& centre = FieldCellAt(field, 21, 20);
  EXPECT_NE(view.GroundDepth, VIEW_NO_DEPTH);
  EXPECT_NEAR(view.GroundX, centre.WorldX, 1200);
  EXPECT_NEAR(view.GroundY, centre.WorldY, 1200);
}

TEST_F(TerrainRenderTest, AnUnchangedCameraReusesTheTransformsUntilTheFieldChanges) {
  (void)Render();
  FieldCell& cell = FieldCellAt(field, 21, 20);
  const int32_t depth = cell.GroundCameraZ;
  cell.GroundHeight = 500;  // changed behind the renderer's back: the cache keeps the old depth
  (void)Render();
  EXPECT_EQ(cell.GroundCameraZ, depth);
  field->ChangeFlags |= FIELD_CHANGED;  // as a crater or the editor sets it
  (void)Render();
  EXPECT_LT(cell.GroundCameraZ, depth);
  EXPECT_EQ(field->ChangeFlags & FIELD_CHANGED, 0u);
  // FIELD_CHANGED stays clear this time: dropping the valid bit must be enough on its own to pick
  // up the height going back to 0.
  view.State &= ~uint32_t(VIEW_TERRAIN_VALID);  // a camera operation
  cell.GroundHeight = 0;
  (void)Render();
  EXPECT_EQ(cell.GroundCameraZ, depth);
}

TEST_F(TerrainRenderTest, BordersAddOverlaysAndAMissingGroundMakesAHole) {
  const uint32_t plain = Render();
  // Type 1 at one vertex: its six triangles each get one overlay.
  SetType(21, 20, 1);
  const uint32_t border = Render();
  EXPECT_EQ(border, plain + 6);
  uint32_t overlays = 0;
  // The mask keeps bits 28, 29 and 17. A first overlay shows 0x10020000 under it, a second one
  // 0x20020000.
  for (uint32_t i = 0; i < border; ++i) overlays += (view.DrawList->Records[i].Flags & 0x30020000u) == 0x10020000u;
  EXPECT_EQ(overlays, 6u);
  // Three types at one triangle (21, 20), (22, 20), (21, 21): base and two overlays.
  SetType(22, 20, 2);
  SetType(21, 21, 3);
  const uint32_t three = Render();
  uint32_t second = 0;
  for (uint32_t i = 0; i < three; ++i) second += (view.DrawList->Records[i].Flags & 0x30020000u) == 0x20020000u;
  // A minimum, not an exact count: neighbours such as (22, 20), (22, 21), (21, 21) also mix three
  // types, here 2, 0 and 3.
  EXPECT_GE(second, 1u);
  // A vertex without ground: none of its six triangles.
  SetType(21, 20, CELL_NO_GROUND);
  SetType(22, 20, 0);
  SetType(21, 21, 0);
  EXPECT_EQ(Render(), plain - 6);
}

TEST_F(TerrainRenderTest, WaterIsDrawnWhereACornerIsWetAndBehindTheEyeNothingIs) {
  const uint32_t plain = Render();
  FieldCellAt(field, 21, 20).WaterDepth = 200;
  field->ChangeFlags |= FIELD_CHANGED;
  EXPECT_EQ(Render(), plain + 6);  // the six water triangles around the wet vertex
  EXPECT_NE(FieldCellAt(field, 21, 20).Flags & CELL_WATER_ANIMATED, 0u);
  // The camera sunk under the ground looking up: every vertex behind the near plane.
  SetViewCameraTarget(&view, FieldCellAt(field, 21, 20).WorldX, FieldCellAt(field, 21, 20).WorldY, -0x40000, 0x8000,
                      0x4000, 0x3000);
  // Render does not set the camera, so the moved view is passed to the scene here. The valid bit
  // is cleared as well, or the transforms of the old camera would be reused.
  Camera();
  view.State &= ~uint32_t(VIEW_TERRAIN_VALID);
  EXPECT_EQ(Render(), 0u);
}

}  // namespace
