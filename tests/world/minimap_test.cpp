/*
 * Checks the minimap image, its shading, fog and unit dots, and how the view follows the camera
 * and maps a press back to the field. Frame 1 holds the terrain, frame 2 the resources, and frame
 * 0 the picture composed from one of them with fog and dots on top. The fixture fills palette,
 * cells and MinimapSources before it creates the image, because rendering reads all of them. The
 * last test needs just a view record.
 */
#include "world/minimap.h"

#include <gtest/gtest.h>

#include "graphics/images.h"
#include "gui/minimap_view.h"
#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "platform/settings.h"
#include "world/fog_visibility.h"
#include "world/player_records.h"
#include "world/unit_fixture.h"
#include "world/world_view.h"

namespace {

using namespace unit_test;

constexpr uint32_t kGrass = 3;
constexpr uint32_t kWater = 0xFF1040C0;

class MinimapTest : public UnitWorldTest {
 protected:
  void SetUp() override {
    UnitWorldTest::SetUp();
    // Entries are 8 bytes apart with the colour in the first four. Each index gets a colour of its
    // own, such as 0xFF4080C0 for entry 64, so a wrong index shows up in a comparison.
    for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i) WriteU32(palette_ + 8 * i, 0xFF000000u | (i * 0x010203u));
    WriteU32(palette_ + 8 * kGrass, 0xFF408020);
    for (uint32_t i = 0; i < kFieldSide * kFieldSide; ++i) {
      FieldCell& cell = Cell(i % kFieldSide, i / kFieldSide);
      cell.Flags = kGrass;
      // A negative depth is dry land; tests that want water raise it above zero.
      cell.WaterDepth = -100;
      cell.Visibility[1] = 0x08;  // seen now
    }
    MinimapSources = {&view, palette_, kWater, false, &widget_};
    PlayerRecords[1].ColourIndex = 2;
    PlayerRecords[2].ColourIndex = 0;
    ASSERT_TRUE(CreateMinimap().Ok());
  }
  void TearDown() override {
    FreeMinimap();
    // The sources point into this fixture, so they are cleared before it goes away. FreeMinimap
    // comes first because it still has to take the image out of the widget.
    MinimapSources = {};
    WorldViewOverlays.IsUnitSelected = savedSelected_;
    UnitWorldTest::TearDown();
  }
  static uint32_t Pixel(uint32_t frame, uint32_t column, uint32_t row) {
    return MinimapFramePixels(frame)[row * kFieldSide + column];
  }
  uint32_t Entry(uint32_t i) const { return ReadU32(palette_ + 8 * i); }
  // Halves each channel at once. The mask drops the lowest bit of each byte, which the shift would
  // otherwise push into the channel below: 0xFF408020 becomes 0x7F204010.
  static uint32_t Half(uint32_t c) { return (c & 0xFEFEFEFE) >> 1; }

  uint8_t palette_[PALETTE_ENTRIES * 8] = {};
  MinimapViewRecord widget_{};
  bool (*savedSelected_)(void*) = WorldViewOverlays.IsUnitSelected;
};

TEST_F(MinimapTest, ImageIsAThreeFrameArgbGfxOfTheField) {
  const uint8_t* bytes = GfxBytes(MinimapImage);
  const uint32_t plane = kFieldSide * kFieldSide * 4;
  EXPECT_EQ(ReadU32(bytes), TAG_GFX);
  EXPECT_EQ(ReadU32(bytes + 4), 0x260 + 3 * plane);
  EXPECT_EQ(ReadU32(bytes + 0xb0), 3u);
  EXPECT_EQ(ReadU32(bytes + 0xb4), 0u);
  EXPECT_EQ(ReadU32(bytes + 0xb8), 0x200u);
  EXPECT_TRUE(ValidateGfxLayout(bytes, ReadU32(bytes + 4)).Ok());
  for (uint32_t k = 0; k < 3; ++k) {
    FrameView frame;
    ASSERT_TRUE(LookupFrame(MinimapImage, k, frame));
    EXPECT_EQ(frame.Frame.Width, int32_t(kFieldSide));
    EXPECT_EQ(frame.Frame.Palette, GFX_PALETTE_ARGB);
    EXPECT_EQ(frame.Frame.PixelDataOffset, 0x260 + k * plane);
  }
  EXPECT_EQ(widget_.Image, MinimapImage);
  // Freeing also takes the image away from the widget. TearDown frees once more, so a second call
  // has to be harmless.
  FreeMinimap();
  EXPECT_EQ(widget_.Image, nullptr);
  view.Field = nullptr;
  EXPECT_EQ(CreateMinimap().error, ERROR_BAD_FIELD);
}

TEST_F(MinimapTest, ShadingByHeightAndDepth) {
  // Ground values are 112 plus height / 128, with the height held between 0 and 0x2fff: 2016 gives
  // 112 + 15 = 127. Water values lose 1 for each started 32 of depth, down to 128: 2016 gives 192
  // - 63 = 129, and 2017 gives 128.
  const struct {
    int32_t value;
    uint32_t ground, water;
  } cases[] = {{-1, 112, 192}, {0, 112, 192}, {0x2fff, 207, 128}, {0x3000, 207, 128}, {1, 112, 191}, {2016, 127, 129},
               {2017, 127, 128}};
  for (const auto& c : cases) {
    EXPECT_EQ(GroundShadeIntensity(c.value), c.ground) << c.value;
    // The water column is compared for positive depths alone, since other cells are not drawn as
    // water.
    if (c.value > 0) {
      EXPECT_EQ(WaterShadeIntensity(c.value), c.water) << c.value;
    }
  }
  EXPECT_EQ(ShadeMinimapColour(0xFF408020, 128), 0xFF408020u);  // 128 keeps the colour
  EXPECT_EQ(ShadeMinimapColour(0xFF408020, 64), 0xFF204010u);
  // 0xC0 doubled is 0x180, which must stop at 0xFF and not spill into the next channel.
  EXPECT_EQ(ShadeMinimapColour(0xFFC0C0C0, 256), 0xFFFFFFFFu);  // brightening saturates
}

TEST_F(MinimapTest, PlanesTakeTerrainResourcesAndWater) {
  Cell(1, 0).GroundHeight = 0x1000;
  Cell(2, 0).WaterDepth = 64;
  Cell(3, 0).Flags |= CELL_RESOURCE_A;
  Cell(4, 0).Flags |= CELL_RESOURCE_A | CELL_RESOURCE_B;
  Cell(5, 0).Flags |= CELL_RESOURCE_B;
  RenderMinimapTerrain();
  RenderMinimapFields();
  EXPECT_EQ(Pixel(1, 1, 0), ShadeMinimapColour(0xFF408020, 112 + 0x20));
  const uint32_t water = ShadeMinimapColour(kWater, 190);
  EXPECT_EQ(Pixel(1, 2, 0), water);
  EXPECT_EQ(Pixel(2, 0, 0), ShadeMinimapColour(Entry(64), 112));
  // Water stays visible in the resource plane as an even mix of the resource colour and the water
  // colour.
  EXPECT_EQ(Pixel(2, 2, 0), Half(ShadeMinimapColour(Entry(64), 112)) + Half(water));
  EXPECT_EQ(Pixel(2, 3, 0), ShadeMinimapColour(Entry(65), 112));
  // With both flags set, resource A decides the colour.
  EXPECT_EQ(Pixel(2, 4, 0), ShadeMinimapColour(Entry(65), 112));
  EXPECT_EQ(Pixel(2, 5, 0), ShadeMinimapColour(Entry(66), 112));
  MinimapSources.ResourceView = true;
  RenderMinimapObjects();
  // With ResourceView on, the composed picture takes its background from frame 2 instead of frame
  // 1.
  EXPECT_EQ(Pixel(0, 3, 0), Pixel(2, 3, 0));
}

TEST_F(MinimapTest, FogBlackWhereUnknownHalfWhereOnlyExplored) {
  Cell(0, 1).Visibility[1] = 0;
  Cell(1, 1).Visibility[1] = VISIBILITY_EXPLORED;
  Cell(2, 1).Visibility[1] = VISIBILITY_RADAR;  // radar alone is not knowledge
  Cell(3, 1).Visibility[1] = VISIBILITY_REVEALED;
  Cell(4, 1).Visibility[2] = 0x08;                // another player's sight
  Cell(4, 1).Visibility[1] = 0;
  RenderMinimapObjects();
  EXPECT_EQ(Pixel(0, 0, 1), 0u);
  EXPECT_EQ(Pixel(0, 1, 1), Half(Pixel(1, 1, 1)));
  EXPECT_EQ(Pixel(0, 2, 1), 0u);
  EXPECT_EQ(Pixel(0, 3, 1), Pixel(1, 3, 1));
  EXPECT_EQ(Pixel(0, 4, 1), 0u);
}

TEST_F(MinimapTest, CraterShowsFromTheNext32ndFrameOn) {
  // Read before the first step, so the picture must already be composed when the minimap is
  // created.
  const uint32_t before = Pixel(0, 6, 6);
  const uint32_t after = ShadeMinimapColour(0xFF408020, 112 + 0x40);
  StepMinimap(64);
  Cell(6, 6).GroundHeight = 0x2000;  // the crater, made between frames
  for (uint32_t frame = 65; frame < 96; ++frame) {
    StepMinimap(frame);  // the picture is composed every 4th frame from the old plane
    ASSERT_EQ(Pixel(0, 6, 6), before) << frame;
  }
  // 96 is the next multiple of 32 after 64, when the terrain plane is drawn again. The height of
  // 0x2000 adds 0x40 to the shade.
  StepMinimap(96);
  EXPECT_EQ(Pixel(0, 6, 6), after);
}

TEST_F(MinimapTest, UnitDotsByOwnerSelectionAndOpacity) {
  UnitRecord* solid = Make(ARMY_FREE, 1, 0, 2, 2);
  UnitRecord* fading = Make(ARMY_FREE, 1, 0, 4, 4);
  UnitRecord* gone = Make(ARMY_FREE, 1, 0, 6, 6);
  UnitRecord* colourless = Make(ARMY_FREE, 2, 0, 8, 8);
  UnitRecord* selected = Make(ARMY_FREE, 1, 0, 8, 2);
  ASSERT_TRUE(solid && fading && gone && colourless && selected);
  // The top byte of the object's colour is its opacity: 0xFF draws a full dot, 0x80 mixes it
  // evenly with the ground and 0 leaves the ground as it is.
  Object(solid)->Colour = 0xFFFFFFFF;
  Object(fading)->Colour = 0x80FFFFFF;
  Object(gone)->Colour = 0x00FFFFFF;
  Object(colourless)->Colour = 0xFFFFFFFF;
  Object(selected)->Colour = 0xFFFFFFFF;
  // Static because the selection hook is a plain function pointer and its lambda cannot capture a
  // local.
  static UnitRecord* chosen = nullptr;
  chosen = selected;
  WorldViewOverlays.IsUnitSelected = [](void* unit) { return unit == chosen; };
  RenderMinimapObjects();
  // A dot takes palette entry 32 plus the owner's colour index. Index 0 draws no dot, and entry 32
  // itself marks a selected unit.
  const uint32_t player = Entry(32 + 2);
  EXPECT_EQ(Pixel(0, 2, 2), player);
  EXPECT_EQ(Pixel(0, 4, 4), Half(Pixel(1, 4, 4)) + Half(player));
  EXPECT_EQ(Pixel(0, 6, 6), Pixel(1, 6, 6));
  EXPECT_EQ(Pixel(0, 8, 8), Pixel(1, 8, 8));
  EXPECT_EQ(Pixel(0, 8, 2), Entry(32));
}

TEST_F(MinimapTest, ViewFollowsTheCameraUnlessFixedBySettings) {
  view.TargetX = UnitWorldTest::VertexX(3, 2);
  view.TargetY = UnitWorldTest::VertexY(2);
  view.Yaw = 0x1234;
  view.TargetDistance = 0x10000;
  widget_.Angle = 7;
  widget_.Scale = 9;
  SettingsBlock settings{};
  SettingsBlock* savedSettings = KernelVectors.Settings;
  const uint32_t savedRead = KernelVectors.SettingsBytesRead;
  // The global vectors point at a local block from here on, so they must be put back before the
  // test returns.
  KernelVectors.Settings = &settings;
  KernelVectors.SettingsBytesRead = SETTINGS_BLOCK_SIZE;
  const TerrainGridPoint target = WorldToTerrainGrid(view.TargetX, view.TargetY);
  const struct {
    uint32_t options;
    int32_t angle, scale;
  } cases[] = {{0, 0x1234, 0x600}, {MINIMAP_FIXED_SCALE, 0x1234, 9}, {MINIMAP_FIXED_ROTATION, 7, 0x600},
               {3, 7, 9}};
  for (const auto& c : cases) {
    // Set again for each case because the update overwrites them; 7 or 9 left afterwards means
    // that the setting kept the value fixed.
    widget_.Angle = 7;
    widget_.Scale = 9;
    SetSettingDword(c.options, SettingOffset{0x40});
    UpdateMinimapView();
    EXPECT_EQ(widget_.CentreX, target.column) << c.options;
    EXPECT_EQ(widget_.CentreY, target.row) << c.options;
    // Grid positions have 12 fraction bits, so column 3 is 3 << 12, with a little room for
    // rounding.
    EXPECT_NEAR(widget_.CentreX, 3 << 12, 4);
    EXPECT_EQ(widget_.Angle, c.angle) << c.options;
    EXPECT_EQ(widget_.Scale, c.scale) << c.options;
  }
  KernelVectors.Settings = savedSettings;
  KernelVectors.SettingsBytesRead = savedRead;
}

TEST(MinimapViewTest, PressMapsThroughScaleAndAngle) {
  MinimapViewRecord view{};
  view.Window.Left = 100;
  view.Window.Right = 200;
  view.Window.Top = 50;
  view.Window.Bottom = 150;
  view.CentreX = 0x5000;
  view.CentreY = 0x3000;
  view.Scale = 0x1000;
  view.Angle = 0;
  MinimapPoint p = MinimapPointAt(&view, 150, 100);  // the window centre is the view centre
  EXPECT_EQ(p.x, 0x5000);
  EXPECT_EQ(p.y, 0x3000);
  // Angle 0, scale 0x1000: A = -4196, B = 8392, C = -7279, D = 0.
  p = MinimapPointAt(&view, 149, 99);  // dx = dy = 1
  // The distances are centre minus press, and each product is subtracted: x = CentreX - A * dx - C
  // * dy, y = CentreY - B * dx - D * dy.
  EXPECT_EQ(p.x, 0x5000 + 4196 + 7279);
  EXPECT_EQ(p.y, 0x3000 - 8392);
}

}  // namespace
