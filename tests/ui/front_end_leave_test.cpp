// The front end's keys and the ways of leaving: Alt+q and Alt+F4 with exactly
// Alt held; on the start page they close the menu (the program ends), after a
// game or with a campaign they go back to room 1, and a host drops its lobby.
#include <gtest/gtest.h>

#include <cstring>

#include "gui/gui_messages.h"
#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "platform/keyboard_input.h"
#include "session/game_session.h"
#include "session/level_session.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "support/arena.h"
#include "ui/frontend/front_end.h"

namespace {

constexpr uint32_t kKeyQ = 0x30071, kKeyF4 = 0x20004, kKeyF1 = 0x20001;

class LeaveTest : public test_support::ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    ASSERT_TRUE(AllocateGuiMessageQueue().Ok());
    CampaignImage = nullptr;
    CampaignImageSize = 0;
    FrontEndAfterGame = 0;
    FrontEndRoom = ROOM_CATALOGUE;
    FrontEndAction = ACTION_BRIEFING;
    NetRoleFlags = 0;
  }
  void TearDown() override {
    FreeCampaign();
    FreeGuiMessageQueue();
    NetRoleFlags = 0;
    ArenaTest::TearDown();
  }
  static bool CloseQueued() {
    return GuiMessageQueue->Count == 1 && GuiMessageQueue->Entries[0].Id == MESSAGE_CLOSE_SCREEN;
  }
};

TEST_F(LeaveTest, OnlyAltQAndAltF4WithAltAloneLeave) {
  struct Case {
    uint32_t key, modifiers;
    bool used;
  };
  const Case cases[] = {
      {kKeyQ, KEY_LEFT_ALT, true},          {kKeyQ, KEY_RIGHT_ALT, true},
      {kKeyF4, KEY_ALT, true},              {kKeyQ, 0, false},
      {kKeyQ, KEY_ALT | KEY_LEFT_SHIFT, false}, {kKeyQ, KEY_ALT | KEY_RIGHT_CTRL, false},
      {kKeyQ, KEY_LEFT_CTRL, false},        {kKeyF4, 0, false},
      {kKeyF1, KEY_CTRL, true},  // the slot option: used, changes nothing off the slots page
      {kKeyF1, KEY_ALT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.key << " " << c.modifiers);
    GuiMessageQueue->Count = 0;
    EXPECT_EQ(FrontEndKeyDispatch(c.key, c.modifiers), c.used);
    EXPECT_EQ(CloseQueued(), c.used && c.key != kKeyF1);
  }
}

TEST_F(LeaveTest, AfterAGameLeavingGoesBackToTheStartRoomInsteadOfEnding) {
  FrontEndAfterGame = 1;
  LeaveFrontEnd();
  EXPECT_EQ(GuiMessageQueue->Count, 0u);
  EXPECT_EQ(FrontEndRoom, ROOM_START);
  EXPECT_EQ(FrontEndAfterGame, 0u);
  EXPECT_EQ(FrontEndAction, uint32_t(ACTION_IDLE));
  LeaveFrontEnd();  // the second time from the start page ends the program
  EXPECT_TRUE(CloseQueued());
}

TEST_F(LeaveTest, WithACampaignLeavingDropsIt) {
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(0x400);
  ASSERT_TRUE(block.Ok());
  std::memset(block.value, 0, 0x400);
  CampaignImage = static_cast<const uint8_t*>(block.value);
  CampaignImageSize = 0x400;
  LeaveFrontEnd();
  EXPECT_EQ(CampaignImage, nullptr);
  EXPECT_EQ(FrontEndRoom, ROOM_START);
  EXPECT_EQ(GuiMessageQueue->Count, 0u);
}

TEST_F(LeaveTest, AHostThatLeavesKeepsOnlyItselfWithNoLobbyState) {
  NetRoleFlags = 2;
  PlayerSetupCount.store(3);
  LocalPlayerIndex = 0;
  PlayerSetupTable[0].PlayerId = 5;
  PlayerSetupTable[0].LobbyFlags[0] = PlayerSetupTable[0].LobbyFlags[1] = 7;
  PlayerSetupTable[0].Name[0] = u'H';
  LeaveFrontEnd();
  EXPECT_EQ(NetRoleFlags, 0u);
  EXPECT_EQ(PlayerSetupCount.load(), 1u);
  EXPECT_EQ(PlayerSetupTable[0].PlayerId, 0u);
  EXPECT_EQ(PlayerSetupTable[0].LobbyFlags[0] | PlayerSetupTable[0].LobbyFlags[1], 0u);
  EXPECT_EQ(PlayerSetupTable[0].Name[0], 0);
  EXPECT_EQ(FrontEndRoom, ROOM_START);
  EXPECT_EQ(GuiMessageQueue->Count, 0u);
}

}  // namespace
