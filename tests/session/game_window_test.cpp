#include "session/game_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/scene.h"
#include "session/game_command.h"
#include "session/game_main.h"
#include "session/net/lockstep_turns.h"
#include "shared/world_object.h"
#include "support/arena.h"
#include "world/player_records.h"

namespace {

class StatsOverlayTest : public test_support::ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    ResetStatsOverlay();
    ClearCommandQueue();
    savedRoles_ = NetRoleFlags;
    NetRoleFlags = NET_ROLE_CLIENT;  // commands queue, so they can be counted
    GameTickCounter = 0;
  }
  void TearDown() override {
    NetRoleFlags = savedRoles_;
    ClearCommandQueue();
    ResetStatsOverlay();
    ArenaTest::TearDown();
  }
  // One second of 20 ticks with the given number of frames drawn in it.
  void Second(uint32_t frames) {
    SceneState.SceneFrameCount = frames;
    for (uint32_t i = 0; i < STATS_TICKS_PER_SECOND; ++i) UpdateStatsOverlayTexts(&view_);
  }
  static std::vector<uint32_t> LagCommands() {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < GameCommandQueue.End; ++i)
      if ((GameCommandQueue.Commands[i].Word >> 8) == CMD_SET_LAG_FLAG) values.push_back(GameCommandQueue.Commands[i].A);
    return values;
  }
  static std::u16string Parameter(uint32_t k) { return OverlayTextBuffers[k]; }

  WorldView view_{};
  uint32_t savedRoles_ = 0;
};

TEST_F(StatsOverlayTest, SlowFramesPostTheLagOnceAndWithdrawItOnce) {
  Second(30);
  EXPECT_TRUE(LagCommands().empty());
  Second(12);
  Second(12);
  Second(5);
  EXPECT_EQ(LagCommands(), std::vector<uint32_t>{2});
  EXPECT_EQ(Parameter(0), u"5");
  Second(13);
  Second(40);
  EXPECT_EQ(LagCommands(), (std::vector<uint32_t>{2, 0}));
  EXPECT_EQ(SceneState.SceneFrameCount, 0u);  // the counters restart each second
}

TEST_F(StatsOverlayTest, CameraGroundAndPlayTime) {
  view_.EyeX = -1234;
  view_.Yaw = 0x4000;
  view_.GroundDepth = VIEW_NO_DEPTH;
  view_.GroundX = 77;
  const struct {
    uint32_t ticks;
    const char16_t* time;
  } cases[] = {{0, u"00:00"}, {1, u"00:01"}, {1200, u"00:01"}, {1201, u"00:02"}, {72000, u"01:00"}};
  for (const auto& c : cases) {
    GameTickCounter = c.ticks;
    UpdateStatsOverlayTexts(&view_);
    EXPECT_EQ(Parameter(13), c.time) << c.ticks;
  }
  EXPECT_EQ(Parameter(4), u"-1234");
  EXPECT_EQ(Parameter(8), u"16384");
  EXPECT_EQ(Parameter(10), u"-");
  EXPECT_EQ(Parameter(11), u"-");
  view_.GroundDepth = 100;
  view_.GroundY = -5;
  UpdateStatsOverlayTexts(&view_);
  EXPECT_EQ(Parameter(10), u"77");
  EXPECT_EQ(Parameter(11), u"-5");
}

}  // namespace
