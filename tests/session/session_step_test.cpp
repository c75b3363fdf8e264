// The simulation step's pacing and the counters it moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "session/game_session.h"
#include "session/level_session.h"
#include "session_fixture.h"
#include "world/player_economy.h"

namespace {

// Drives GameTick by hand and checks which counters move: TurnCounter for a turn taken,
// GameTickCounter for a simulation step, TickLead for the lead over the display. PacedTick zeroes
// the countdown first, so that pause, lead, lock and mode flags decide the outcome. Other tests
// cover the pace timer, module focus, the computer players' turns and the loading progress.
class SessionStep : public test_support::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    TurnCounter = 1;
    TickLead = 0;
    GameTickCounter = 1;
  }
  // One pacing period passed, then the step.
  static void PacedTick() {
    TickPaceCountdown.store(0);
    GameTick();
  }
};

TEST_F(SessionStep, APausedGameCountsTurnsButNotSteps) {
  GameFlags = GAME_PAUSED;
  for (int i = 0; i < 5; ++i) {
    PacedTick();
    // Without this reset the lead would reach three and the fourth tick would be refused, leaving
    // TurnCounter at 4 instead of 6.
    TickLead = 0;
  }
  EXPECT_EQ(TurnCounter, 6u);
  EXPECT_EQ(GameTickCounter, 1u);
  GameFlags = 0;
  PacedTick();
  EXPECT_EQ(TurnCounter, 7u);
  EXPECT_EQ(GameTickCounter, 2u);
}

TEST_F(SessionStep, NoStepBeforeThePacingOrWithThreeStepsAheadOrUnderTheLock) {
  TickPaceCountdown.store(2);
  GameTick();
  EXPECT_EQ(TurnCounter, 1u);
  EXPECT_EQ(TickPaceCountdown.load(), 2u);
  EXPECT_EQ(TickLead, 1);  // every call counts towards the lead, paced or not
  // The refused call already raised the lead to 1; left there, the third paced tick below would be
  // turned away.
  TickLead = 0;
  for (int i = 0; i < 3; ++i) PacedTick();
  EXPECT_EQ(TurnCounter, 4u);
  EXPECT_EQ(TickLead, 3);
  PacedTick();  // three ahead of the display: refused
  EXPECT_EQ(TurnCounter, 4u);
  // Clears the lead so that the lock alone can refuse the next tick.
  TickLead = 0;
  GameLock.store(1);  // a frame stage holds it
  PacedTick();
  EXPECT_EQ(TurnCounter, 4u);
  GameLock.store(0);
  PacedTick();
  EXPECT_EQ(TurnCounter, 5u);
  EXPECT_EQ(GameTickCounter, 5u);
  EXPECT_EQ(TickPaceCountdown.load(), TICK_PACE_PERIOD);
}

TEST_F(SessionStep, WhileLoadingTheLeadIsNotCounted) {
  GameFlags = GAME_PAUSED | GAME_NOT_STARTED;
  // Past the limit of three that holds a running game back, yet the turn still counts from 1 to 2.
  TickLead = 5;
  PacedTick();
  EXPECT_EQ(TurnCounter, 2u);
  EXPECT_EQ(TickLead, 5);
  EXPECT_EQ(GameTickCounter, 1u);
}

TEST_F(SessionStep, TheEditorModeCountsStepsWithoutTheSimulation) {
  GameFlags = GAME_EDITOR | GAME_PAUSED;
  PacedTick();
  EXPECT_EQ(GameTickCounter, 2u);
}

TEST_F(SessionStep, APaceTimerCountsDownToZeroAndThePlayTimeStandsWhileSaving) {
  TickPaceCountdown.store(2);
  PlayTime80Hz = 0;
  // The third call finds the countdown at 0 and must leave it there, not wrap the unsigned value.
  for (int i = 0; i < 3; ++i) OnGamePaceTimer();
  EXPECT_EQ(TickPaceCountdown.load(), 0u);
  EXPECT_EQ(PlayTime80Hz, 3u);
  SaveWriteDepth.store(1);
  OnGamePaceTimer();
  EXPECT_EQ(PlayTime80Hz, 3u);
  SaveWriteDepth.store(0);
}

TEST_F(SessionStep, FocusIsClearedForEveryParticipant) {
  PlayerStates[0]->FocusedModule = 7;
  PlayerStates[1]->FocusedModule = 7;
  EXPECT_TRUE(IsFocusedByOtherParticipant(7, 0));
  EXPECT_FALSE(IsFocusedByOtherParticipant(8, 0));
  ClearFocusedModule(7);
  EXPECT_EQ(PlayerStates[0]->FocusedModule, 0u);
  EXPECT_FALSE(IsFocusedByOtherParticipant(7, 0));
}

// Players 1 and 2 belong to participants; 3 and 5 are in the game without one.
TEST_F(SessionStep, TheComputerPlaysOnlyThePlayersNoParticipantPlays) {
  InstallSessionRoutines();
  const EconomyWorldLinks saved = EconomyLinks;
  // Static so that the captureless lambda below can reach it; cleared because it outlives one run
  // of the test.
  static std::vector<uint32_t> ticked;
  ticked.clear();
  EconomyLinks.MapView = [] { return static_cast<WorldView*>(nullptr); };
  EconomyLinks.AiTick = [](uint32_t player, WorldView*) { ticked.push_back(player); };
  EconomyLinks.ForEachListedUnit = [](WorldView*, ListedUnitVisitor, void*) {};
  uint8_t savedSlots[PLAYER_COUNT];
  std::copy(std::begin(PlayerSlotFlags), std::end(PlayerSlotFlags), savedSlots);
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) PlayerSlotFlags[p] = (p <= 3 || p == 5) ? 1 : 0;
  UpdatePlayerUpkeep();
  // EXPECT rather than ASSERT: a mismatch must still reach the lines that restore the shared slots
  // and links.
  EXPECT_EQ(ticked, (std::vector<uint32_t>{3, 5}));
  std::copy(std::begin(savedSlots), std::end(savedSlots), PlayerSlotFlags);
  EconomyLinks = saved;
}

}  // namespace

namespace {

TEST(LoadingProgress, EachStageShowsEightFramesSpreadOverItsSteps) {
  LoadingProgress = {1, 0, 4, 0};
  LoadingProgressStep();
  EXPECT_EQ(LoadingProgress.FramesShown, 11u);  // 8 x 1 + 8 x 1 / 4 + 1
  LoadingProgressStep();
  LoadingProgressStep();
  LoadingProgressStep();
  // After step four of four: 8 x 1 + 8 x 4 / 4 + 1 = 17.
  EXPECT_EQ(LoadingProgress.FramesShown, 17u);
  LoadingProgress = {0, 0, 0, 0};  // a stage without a count: one step fills it
  LoadingProgressStep();
  EXPECT_EQ(LoadingProgress.FramesShown, 9u);
}

}  // namespace
