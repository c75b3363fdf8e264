// The front end's idle routine: one paced round per reload of the 80 Hz
// countdown, however often it is called; on the session browser and in a
// joined lobby the join query or status goes out on 15 of every 16 rounds;
// a held lock leaves the round for later.
#include <gtest/gtest.h>

#include <string>

#include "graphics/scene.h"
#include "platform/bytes.h"
#include "platform/mouse_input.h"
#include "session/game_main.h"
#include "session/net/lobby_protocol.h"
#include "session/net_fixture.h"
#include "ui/frontend/front_end.h"

namespace {

class FrontEndFrameTest : public net_test::TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    FrontEndLock.store(0);
    FrontEndTickCount = 0;
    FrontEndWaitFlags = 0;
    JoinQueryAddress = net_test::Address(1);
    BeClient();
  }
  void TearDown() override {
    LobbyPageState = LOBBY_STATE_NONE;
    TransportTest::TearDown();
  }
  // `rounds` paced rounds, each called a few times; the datagrams of `type` sent.
  uint32_t Rounds(uint32_t state, uint32_t rounds, uint32_t type) {
    LobbyPageState = state;
    for (uint32_t r = 0; r < rounds; ++r) {
      FrontEndPaceCountdown.store(0);
      for (int call = 0; call < 3; ++call) FrontEndFrame();  // only the first call of a round is paced
    }
    uint32_t count = 0;
    for (const net_test::Datagram& d : net_test::TakeSent())
      if (ReadU32(net_test::Open(d.bytes).data()) == type) ++count;
    return count;
  }
};

TEST_F(FrontEndFrameTest, TheQueryAndTheStatusSkipOneRoundInSixteen) {
  EXPECT_EQ(Rounds(LOBBY_STATE_SESSIONS, 32, NET_MSG_JOIN_QUERY), 30u);
  EXPECT_EQ(FrontEndTickCount, 32u);
  EXPECT_EQ(FrontEndPaceCountdown.load(), FRONT_END_PACE_PERIOD);
  EXPECT_EQ(Rounds(LOBBY_STATE_JOINED, 16, NET_MSG_STATUS), 15u);
  EXPECT_EQ(Rounds(LOBBY_STATE_NONE, 16, NET_MSG_STATUS), 0u);
  EXPECT_EQ(FrontEndTickCount, 64u);  // state 0 is paced too
}

TEST_F(FrontEndFrameTest, AHeldLockLeavesTheRoundWaiting) {
  LobbyPageState = LOBBY_STATE_SESSIONS;
  FrontEndPaceCountdown.store(0);
  FrontEndLock.store(1);
  FrontEndFrame();
  EXPECT_EQ(FrontEndTickCount, 0u);
  EXPECT_TRUE(net_test::TakeSent().empty());
  FrontEndLock.store(0);
  FrontEndFrame();
  EXPECT_EQ(FrontEndTickCount, 1u);
}

// Every 20th call the scene's counters per frame with two decimals, then
// cleared; every call the mouse, each text cut to its buffer.
TEST_F(FrontEndFrameTest, TheStatisticsTextsFitTheirBuffers) {
  SceneState.SceneFrameCount = 100;
  SceneState.SceneTriangleCount = 12345;
  SceneState.SceneTextureUploadCount = 0xffffffffu;
  MouseX.store(INT32_MIN);
  for (int call = 0; call < 40; ++call) {
    UpdateStatisticsTexts();
    if (call == 19) {
      EXPECT_EQ(std::u16string(OverlayTextBuffers[0]), u"100");
      EXPECT_EQ(std::u16string(OverlayTextBuffers[1]), u"123,45");
      EXPECT_EQ(SceneState.SceneFrameCount, 0u);
      SceneState.SceneTriangleCount = 7;  // no frames: divided by 1
    }
  }
  EXPECT_EQ(std::u16string(OverlayTextBuffers[1]), u"7,00");
  for (const auto& text : OverlayTextBuffers) EXPECT_EQ(text[OVERLAY_TEXT_UNITS - 1], 0);
  EXPECT_EQ(std::u16string(OverlayTextBuffers[10]), u"-2147483648");
  MouseX.store(0);
}

}  // namespace
