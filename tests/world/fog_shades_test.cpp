/*
 * Checks the fog fade table and the per-player visibility bytes on a small generated field. The
 * fixture starts the memory manager before it builds the table and takes both down in the reverse
 * order. One test sends single cells through one fade step, the other sets shades outright and
 * checks which visibility bits survive clearing and hiding.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../../tools/modelview/model_scene.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "world/fog_shades.h"
#include "world/fog_visibility.h"
#include "world/terrain_queries.h"

namespace {

class FogShadesTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> bytes = modelscene::MakeField(11, 4, 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());
  FieldCell& Cell(uint32_t i) { return FieldCells(field)[i]; }
  void SetUp() override {
    ASSERT_TRUE(InitMemoryManagerSized(ARENA_SIZE));
    ASSERT_TRUE(BuildFogFadeTable().Ok());
  }
  void TearDown() override {
    FreeFogFadeTable();
    ShutdownMemoryManager();
  }
};

TEST_F(FogShadesTest, TargetsAndOneFadeStep) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(FogFadeTable) & 0xFFFF, 0u);
  struct Case {
    uint8_t visibility;
    uint32_t before, after;
  };
  const Case cases[] = {
      {0x02, 100, 79},   // radar alone stays black
      {0x00, 10, 0},     {0x01, 240, 255},  // revealed
      {0x82, 0, 21},     {0x80, 140, 135},  // explored: toward 135, not past it
      {0x80, 200, 179},  {0x88, 250, 255},  // seen now: 250 reaches 255 in one step
      {0x81, 0, 21},     {0xC0, 255, 255},
  };
  for (const Case& c : cases) {
    Cell(13).Visibility[3] = c.visibility;
    Cell(13).FogShade = c.before;
    FadeTerrainFog(field, 3);
    EXPECT_EQ(Cell(13).FogShade, c.after) << std::hex << int(c.visibility) << " " << std::dec << c.before;
  }
  uint32_t shade = 0;
  int steps = 0;
  // The table is indexed by visibility byte times 256 plus the present shade. Steps of 21 give 252
  // after twelve rounds, and the thirteenth stops at 255.
  for (; shade < 255; ++steps) shade = FogFadeTable[0x88 * 256 + shade];
  EXPECT_EQ(steps, 13);  // black to full light
}

TEST_F(FogShadesTest, SetClearAndHide) {
  Cell(1).Visibility[2] = 0x82;
  Cell(2).Visibility[2] = 0x02;
  Cell(3).Visibility[2] = 0x90;
  Cell(4).Visibility[2] = 0x01;
  SetTerrainFog(field, 2);
  EXPECT_EQ(Cell(1).FogShade, 135u);
  EXPECT_EQ(Cell(2).FogShade, 0u);
  EXPECT_EQ(Cell(3).FogShade, 255u);
  EXPECT_EQ(Cell(4).FogShade, 255u);
  // A byte of another player: the clear takes no player argument, and of 0xFB just the 0x80 bit
  // may remain.
  Cell(3).Visibility[7] = 0xFB;
  ClearCurrentVisibility(field);
  EXPECT_EQ(Cell(1).Visibility[2], 0x80);
  EXPECT_EQ(Cell(2).Visibility[2], 0x00);
  EXPECT_EQ(Cell(3).Visibility[7], 0x80);
  RevealMapForPlayer(field, 5);
  // Marked explored after the reveal, so hiding must drop the revealed state and still keep this
  // bit, while cell 7 falls back to 0.
  Cell(6).Visibility[5] |= 0x80;
  HideMapForPlayer(field, 5);
  EXPECT_EQ(Cell(6).Visibility[5], 0x80);
  EXPECT_EQ(Cell(7).Visibility[5], 0x00);
}

}  // namespace
