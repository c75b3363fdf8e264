// The command queue, the handlers of the session and the checks that make a
// forged command do nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "session/state_hash.h"
#include "session_fixture.h"
#include "world/diplomacy.h"

namespace {

using test_support::kArmyBuilding;
using test_support::kArmyCheap;

// Adds nothing to the session fixture but the suite's name. In these tests participant 0 acts for
// player 1 and participant 1 for player 2.
class GameCommands : public test_support::SessionTest {};

// The queue holds 16 commands. The post with A = 16 finds it full and is dropped, and the older
// ones keep their places. The participant in each entry comes from LocalPlayerIndex, as the poster
// passes none.
TEST_F(GameCommands, TheSeventeenthPostIsLostAndTheRestPopInOrder) {
  LocalPlayerIndex = 3;
  for (uint32_t i = 0; i < 17; ++i) PostCommand(i, 0, 0, CMD_SET_LAG_FLAG);
  uint8_t entry[GAME_COMMAND_BYTES];
  for (uint32_t i = 0; i < 16; ++i) {
    PopCommand(entry);
    const GameCommand c = ReadGameCommand(entry);
    EXPECT_EQ(CommandId(c), CMD_SET_LAG_FLAG);
    EXPECT_EQ(CommandParticipant(c), 3u);
    EXPECT_EQ(c.A, i);
  }
  // Filled with ones first, so that the zero word must come from the pop on the empty queue and
  // not from old contents.
  std::memset(entry, 0xff, sizeof(entry));
  PopCommand(entry);
  EXPECT_EQ(ReadGameCommand(entry).Word, 0u);  // empty: the entry executes nothing
}

// The arguments are the id and the A value, and both must match. The first query fails although
// the command is queued, because no network role is set; the same entry is found as soon as one
// is.
TEST_F(GameCommands, IsCommandQueuedAnswersOnlyInNetworkGames) {
  PostCommand(0, 77, 0, CMD_SELECT_UNIT);
  EXPECT_FALSE(IsCommandQueued(CMD_SELECT_UNIT, 77));
  NetRoleFlags = NET_ROLE_CLIENT;
  EXPECT_TRUE(IsCommandQueued(CMD_SELECT_UNIT, 77));
  EXPECT_FALSE(IsCommandQueued(CMD_SELECT_UNIT, 78));
  EXPECT_FALSE(IsCommandQueued(CMD_FOCUS_MODULE, 77));
  ClearCommandQueue();
  EXPECT_FALSE(IsCommandQueued(CMD_SELECT_UNIT, 77));
}

// From the starting speed 1, the first issue gives 2 at once and leaves the queue empty. As host,
// the second only queues: the speed stays 2 until the command is taken out and executed.
TEST_F(GameCommands, IssueExecutesAtOnceInSinglePlayerAndQueuesInNetworkGames) {
  IssueCommand(1, 0, 0, CMD_CHANGE_GAME_SPEED);
  EXPECT_EQ(PlayerStates[0]->ChosenSpeed, 2u);
  EXPECT_EQ(GameCommandQueue.End, 0u);
  NetRoleFlags = NET_ROLE_HOST;
  IssueCommand(1, 0, 0, CMD_CHANGE_GAME_SPEED);
  EXPECT_EQ(GameCommandQueue.End, 1u);
  EXPECT_EQ(PlayerStates[0]->ChosenSpeed, 2u);
}

// The command toggles the sender's vote. After participant 1 withdraws, the vote of participant 0
// still stands, but one vote of two does not hold the pause.
TEST_F(GameCommands, EveryVoteFromEveryParticipantPausesAndOneWithdrawalResumes) {
  Run(0, CMD_TOGGLE_PAUSE_VOTE);
  EXPECT_EQ(GameFlags & GAME_PAUSED, 0u);
  Run(1, CMD_TOGGLE_PAUSE_VOTE);
  EXPECT_NE(GameFlags & GAME_PAUSED, 0u);
  Run(1, CMD_TOGGLE_PAUSE_VOTE);
  EXPECT_EQ(GameFlags & GAME_PAUSED, 0u);
}

TEST_F(GameCommands, GameSpeedIsTheLeastChosenAndOutOfRangeDeltasAreIgnored) {
  ASSERT_NE(BindPlayerState(2, 3, u"Cleo"), nullptr);
  Run(0, CMD_CHANGE_GAME_SPEED, 2);             // 3
  Run(1, CMD_CHANGE_GAME_SPEED, 4);             // 5
  Run(2, CMD_CHANGE_GAME_SPEED, 1);             // 2
  EXPECT_EQ(GameSpeed, 2);
  Run(1, CMD_CHANGE_GAME_SPEED, 1);             // 6: ignored
  EXPECT_EQ(PlayerStates[1]->ChosenSpeed, 5u);
  // Ignored, not clamped: a clamp to the lowest speed would give 1 here and pull the game speed
  // down with it.
  Run(2, CMD_CHANGE_GAME_SPEED, uint32_t(-2));  // 0: ignored
  EXPECT_EQ(GameSpeed, 2);
}

// The peer asks for everything with all bits set, yet just GAME_LEVEL_OVER goes and nothing new
// appears. The host then asks for three flags in B, of which GAME_RESULTS_DONE alone gets through.
TEST_F(GameCommands, FlagChangesClearOnlyLevelOverAndSetOnlyResultsDoneFromTheHost) {
  GameFlags = GAME_LEVEL_OVER | GAME_PAUSED;
  Run(1, CMD_CHANGE_GAME_FLAGS, 0xffffffff, 0xffffffff, 0xffffffff);
  EXPECT_EQ(GameFlags, GAME_PAUSED);
  Run(0, CMD_CHANGE_GAME_FLAGS, 0, GAME_RESULTS_DONE | GAME_CHEAT_MODE | GAME_EDITOR, GAME_PAUSED);
  EXPECT_EQ(GameFlags, GAME_PAUSED | GAME_RESULTS_DONE);
}

// The first ready clears both flags. GAME_NOT_STARTED is what lets it do so: once that is gone, a
// ready leaves GAME_PAUSED alone.
TEST_F(GameCommands, ReadyStartsASinglePlayerLevelOnce) {
  GameFlags = GAME_PAUSED | GAME_NOT_STARTED;
  Run(0, CMD_PLAYER_READY);
  EXPECT_EQ(GameFlags, 0u);
  GameFlags = GAME_PAUSED;  // a later ready does not resume a paused game
  Run(0, CMD_PLAYER_READY);
  EXPECT_EQ(GameFlags, GAME_PAUSED);
}

TEST_F(GameCommands, ReadiesAndQuitsFindTheirRecordByIdOnceAnEarlierParticipantLeft) {
  // Participant 1 left before the level: participant 2 stands in record 1.
  ASSERT_NE(BindPlayerState(2, 3, u"Cleo"), nullptr);
  // Record 0 belongs to participant 0 and record 1 to participant 2. Using the participant number
  // as the index would reach record 2, past the two in use.
  PlayerSetupTable[0].PlayerId = 0;
  PlayerSetupTable[1].PlayerId = 2;
  PlayerSetupTable[0].ReadyCount = PlayerSetupTable[1].ReadyCount = 0;
  // Any value but zero will do, so that the quit below has something to bring down to 0.
  PlayerSetupTable[1].KeepAlive.store(0x100);
  PlayerSetupCount.store(2);
  NetRoleFlags = NET_ROLE_HOST;
  GameFlags = GAME_PAUSED | GAME_NOT_STARTED;
  Run(2, CMD_PLAYER_READY);
  Run(0, CMD_PLAYER_READY);
  EXPECT_EQ(PlayerSetupTable[1].ReadyCount, 1u);
  Run(0, CMD_PLAYER_READY);  // the host's second ready, once every client is ready
  EXPECT_EQ(GameFlags & GAME_NOT_STARTED, 0u);
  Run(2, CMD_PLAYER_QUIT, 0);
  EXPECT_EQ(PlayerSetupTable[1].KeepAlive.load(), 0);
  // The setup table is global and filled by this test itself, so it is emptied again for the tests
  // that follow.
  for (uint32_t i = 0; i < 2; ++i) PlayerSetupTable[i].PlayerId = PlayerSetupTable[i].ReadyCount = 0;
  PlayerSetupCount.store(0);
}

// A quit with QUIT_GAME_ENDS sets GAME_QUIT here without a network role, but does nothing when
// participant 1 sends it in a network game. With mode 0 it depends on who leaves: GAME_ABORT is
// set for participant 0, this machine's own, and not for participant 1.
TEST_F(GameCommands, QuitModes) {
  Run(0, CMD_PLAYER_QUIT, QUIT_GAME_ENDS);
  EXPECT_NE(GameFlags & GAME_QUIT, 0u);
  GameFlags = 0;
  NetRoleFlags = NET_ROLE_HOST;  // a peer cannot end a network game for everybody
  Run(1, CMD_PLAYER_QUIT, QUIT_GAME_ENDS);
  EXPECT_EQ(GameFlags, 0u);
  NetRoleFlags = 0;
  Run(1, CMD_PLAYER_QUIT, 0);  // another participant leaves: not this machine
  EXPECT_EQ(GameFlags & GAME_ABORT, 0u);
  Run(0, CMD_PLAYER_QUIT, 0);
  EXPECT_NE(GameFlags & GAME_ABORT, 0u);
}

TEST_F(GameCommands, SellingAPlacementItemCreditsSevenEighthsOfItsCost) {
  PlayerRecord& record = PlayerRecords[1];
  // The list holds slot numbers while the commands carry army ids, so the handler has to translate
  // before it searches.
  record.PlacementList[0] = 1;  // kArmyCheap's slot
  record.PlacementCount = 1;
  Run(0, CMD_SELL_PLACEMENT_ITEM, 1, kArmyCheap);
  // Seven eighths round down: a cost of 100 gives 700 / 8 = 87.5, credited as 87.
  EXPECT_EQ(record.StockA, 87u);
  EXPECT_EQ(record.PlacementCount, 0u);
  Run(0, CMD_SELL_PLACEMENT_ITEM, 1, kArmyCheap);  // no longer listed
  EXPECT_EQ(record.StockA, 87u);
}

// An order that does not fit is cut, not refused: 60 and 10 become 60 and 4. Cancelling 59 cheap
// ones then closes the gap, leaving one cheap entry ahead of the four buildings.
TEST_F(GameCommands, ProductionStopsAtSixtyFourAndCancelRemovesInOrder) {
  Run(0, CMD_QUEUE_PRODUCTION, 1, kArmyCheap, 60);
  Run(0, CMD_QUEUE_PRODUCTION, 1, kArmyBuilding, 10);
  const PlayerRecord& record = PlayerRecords[1];
  EXPECT_EQ(record.ProductionCount, 64u);
  EXPECT_EQ(record.ProductionList[63], 2u);
  Run(0, CMD_CANCEL_PRODUCTION, 1, kArmyCheap, 59);
  EXPECT_EQ(record.ProductionCount, 5u);
  const ArmyTypeRef left[5] = {1, 2, 2, 2, 2};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(record.ProductionList[i], left[i]) << i;
  Run(0, CMD_QUEUE_PRODUCTION, 1, 0x999, 3);  // unknown army: nothing
  EXPECT_EQ(record.ProductionCount, 5u);
}

// The list goes from {2, 1} to {1} with 2 in the hand. Returning appends, so it ends as {1, 2} and
// the item does not get its old place back.
TEST_F(GameCommands, TakingAndReturningAnItemMovesItThroughTheHand) {
  PlayerRecord& record = PlayerRecords[1];
  record.PlacementList[0] = 2;
  record.PlacementList[1] = 1;
  record.PlacementCount = 2;
  Run(0, CMD_TAKE_PLACEMENT_ITEM, 1, kArmyBuilding);
  EXPECT_EQ(PlayerStates[0]->HeldItem, 2u);
  EXPECT_EQ(record.PlacementCount, 1u);
  EXPECT_EQ(record.PlacementList[0], 1u);
  EXPECT_NE(GameFlags & GAME_ITEM_HELD, 0u);
  Run(0, CMD_PLACE_HELD_ITEM, 100, 200, 0);  // no place found: it stays held
  EXPECT_EQ(PlayerStates[0]->HeldItem, 2u);
  Run(0, CMD_RETURN_HELD_ITEM, 1);
  EXPECT_EQ(PlayerStates[0]->HeldItem, 0u);
  EXPECT_EQ(record.PlacementCount, 2u);
  EXPECT_EQ(record.PlacementList[1], 2u);
  EXPECT_EQ(GameFlags & GAME_ITEM_HELD, 0u);
}

// The low byte of MessageRecipients is the text length and the bits above it name the recipients.
// Each append writes 12 bytes at that length, which stops growing at 36. The fourth therefore
// lands at 36 to 47 without being counted, and the fifth overwrites it, leaving 1, 2, 3 and 5 in
// the four groups.
TEST_F(GameCommands, FiveAppendsKeepTheFirstThirtySixBytesAndTheLastTwelve) {
  Run(0, CMD_SET_MESSAGE_RECIPIENTS, 0x0400 | 0x33);  // a length byte is not taken from the poster
  EXPECT_EQ(PlayerStates[0]->MessageRecipients, 0x0400u);
  for (uint32_t k = 1; k <= 5; ++k) Run(0, CMD_APPEND_MESSAGE_TEXT, 0x01010101 * k, 0x01010101 * k, 0x01010101 * k);
  const uint8_t* text = PlayerStates[0]->OutgoingMessage;
  for (uint32_t i = 0; i < 48; ++i) EXPECT_EQ(text[i], i < 36 ? i / 12 + 1 : 5) << i;
  EXPECT_EQ(PlayerStates[0]->MessageRecipients & 0xff, 36u);
}

TEST_F(GameCommands, DeliveryWidensAtMostFortyEightCharactersForAddressedMachines) {
  std::vector<std::u16string> shown;
  // A static needs no capture, so the lambda below can still serve as a plain callback and reach
  // this test's vector.
  static std::vector<std::u16string>* sink;
  sink = &shown;
  CommandCalls.AddMessageLogText = [](uint32_t id, const char16_t* name, const char16_t* text) {
    EXPECT_EQ(id, TEXT_CHAT_MESSAGE);
    sink->push_back(std::u16string(name) + u":" + text);
  };
  std::memset(PlayerStates[1]->OutgoingMessage, 'x', OUTGOING_MESSAGE_BYTES);  // no terminator
  // Bit 8 + n addresses player n. The length byte is 0 here and the full 48 characters still
  // arrive, so delivery does not go by it.
  PlayerStates[1]->MessageRecipients = 1u << (8 + 1);                          // player 1, this machine's
  Run(1, CMD_DELIVER_MESSAGE);
  EXPECT_TRUE(shown.empty());  // single player: no chat
  NetRoleFlags = NET_ROLE_HOST;
  Run(1, CMD_DELIVER_MESSAGE);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], u"Boris:" + std::u16string(48, u'x'));
  PlayerStates[1]->MessageRecipients = 1u << (8 + 3);
  Run(1, CMD_DELIVER_MESSAGE);
  EXPECT_EQ(shown.size(), 1u);
  // The sink points at a vector that dies with this test, so the callback must not stay installed.
  CommandCalls.AddMessageLogText = [](uint32_t, const char16_t*, const char16_t*) {};
}

struct LadderCase {
  uint32_t command;
  uint32_t from;          // x's relation towards y before
  bool recent;            // x's last change within 600 steps
  // The relations afterwards: x's towards y, then y's towards x.
  uint32_t towardsY, towardsX;
};

class RelationLadder : public test_support::SessionTest, public ::testing::WithParamInterface<LadderCase> {};

TEST_P(RelationLadder, OneStepAlongTheLadder) {
  const LadderCase& c = GetParam();
  // Below 4 the two sides can differ, so y starts at 1; from 4 on both hold the same value. A row
  // where nothing happens therefore ends with x's old value and, below 4, a 1 for y.
  SetRelation(0, 0, c.from, c.from < 4 ? 1 : c.from, 1, 2);  // x = 1, y = 2
  GameTickCounter = c.recent ? 500 : 1000;
  // Set after SetRelation, so that this stamp is the one that counts. The age is 499 steps in a
  // recent case and 999 otherwise, on either side of the 600 limit.
  PlayerRecords[1].LastRelationChange[2] = 1;
  Run(0, c.command, 1, 2);
  EXPECT_EQ(GetRelation(2, 1), c.towardsY);
  EXPECT_EQ(GetRelation(1, 2), c.towardsX);
  // The flag follows y's relation towards x: clear at 3, an offer still open, and set from 4
  // upwards.
  EXPECT_EQ(TestPlayerFlag(2, 1), c.towardsX >= RELATION_PEACE);
}

// In the first row x's 1 becomes 2, offered, and y's 1 becomes 3, offer received. The fourth row
// starts from that 3 and accepts, which takes both sides to 4.
INSTANTIATE_TEST_SUITE_P(
    Steps, RelationLadder,
    ::testing::Values(LadderCase{CMD_ADVANCE_RELATION, 1, false, 2, 3},  // offer peace
                      LadderCase{CMD_ADVANCE_RELATION, 2, true, 2, 1},   // offered lately: nothing
                      LadderCase{CMD_ADVANCE_RELATION, 2, false, 2, 3},  // offered again after 600 steps
                      LadderCase{CMD_ADVANCE_RELATION, 3, false, 4, 4},  // accept: peace
                      LadderCase{CMD_ADVANCE_RELATION, 6, false, 8, 8},  // alliance
                      LadderCase{CMD_ADVANCE_RELATION, 7, false, 7, 7},  // no step
                      LadderCase{CMD_REVERT_RELATION, 0, false, 0, 1},   // war stays
                      LadderCase{CMD_REVERT_RELATION, 4, false, 0, 0},   // peace to war
                      LadderCase{CMD_REVERT_RELATION, 8, false, 4, 4},   // alliance to peace
                      LadderCase{CMD_REVERT_RELATION, 5, false, 4, 4}));

// Commands a participant may not give: each leaves the shared state as it was.
struct ForgedCase {
  const char* what;
  // The sender and the id are packed into the command word; a, b and c follow as its three values.
  uint32_t participant, id, a, b, c;
};

class ForgedCommands : public test_support::SessionTest, public ::testing::WithParamInterface<ForgedCase> {};

TEST_P(ForgedCommands, DoNothing) {
  const ForgedCase& f = GetParam();
  // Both players get an item, so a take or sale aimed at the other's list would find something to
  // remove. With empty lists those cases would pass without the ownership check.
  PlayerRecords[2].PlacementList[0] = 1;
  PlayerRecords[2].PlacementCount = 1;
  PlayerRecords[1].PlacementList[0] = 1;
  PlayerRecords[1].PlacementCount = 1;
  const uint64_t before = ComputeStateHash();
  // Executed directly, so the sender is the one in the table and not the local participant that
  // posting would fill in. The id goes above the low byte, which leaves 0xff as the highest
  // participant.
  ExecuteGameCommand({f.id << 8 | f.participant, f.a, f.b, f.c});
  EXPECT_EQ(ComputeStateHash(), before) << f.what;
}

// The rows cover senders without a record, unknown ids, commands on another player's behalf, and
// targets out of range. The tests are named by index because test names allow no spaces or
// apostrophes; a failure prints the description instead.
INSTANTIATE_TEST_SUITE_P(
    Table, ForgedCommands,
    ::testing::Values(ForgedCase{"participant without record", 5, CMD_CHANGE_GAME_SPEED, 1, 0, 0},
                      ForgedCase{"participant index past the table", 0xff, CMD_TOGGLE_PAUSE_VOTE, 0, 0, 0},
                      ForgedCase{"unknown id", 0, 0x123, 1, 2, 3},
                      ForgedCase{"id 0", 0, 0, 1, 2, 3},
                      ForgedCase{"production for another player", 1, CMD_QUEUE_PRODUCTION, 1, kArmyCheap, 3},
                      ForgedCase{"cancel for another player", 1, CMD_CANCEL_PRODUCTION, 1, kArmyCheap, 3},
                      ForgedCase{"take from another player", 1, CMD_TAKE_PLACEMENT_ITEM, 1, kArmyCheap, 0},
                      ForgedCase{"return to another player", 1, CMD_RETURN_HELD_ITEM, 1, 0, 0},
                      ForgedCase{"sell another player's item", 1, CMD_SELL_PLACEMENT_ITEM, 1, kArmyCheap, 0},
                      ForgedCase{"relation for another player", 1, CMD_ADVANCE_RELATION, 1, 2, 0},
                      ForgedCase{"relation towards player 0", 0, CMD_ADVANCE_RELATION, 1, 0, 0},
                      ForgedCase{"relation towards player 8", 0, CMD_REVERT_RELATION, 1, 8, 0},
                      ForgedCase{"relation towards itself", 0, CMD_ADVANCE_RELATION, 1, 1, 0},
                      ForgedCase{"production for player 0", 0, CMD_QUEUE_PRODUCTION, 0, kArmyCheap, 1},
                      ForgedCase{"focus without a module pool", 0, CMD_FOCUS_MODULE, 5, 0, 0},
                      ForgedCase{"select a building outside the pools", 0, CMD_SELECT_BUILDING, 0x7fffffff, 1, 0},
                      ForgedCase{"research outside the pool", 0, CMD_START_RESEARCH, 9000, 3, 0},
                      ForgedCase{"flags the peer may not set", 1, CMD_CHANGE_GAME_FLAGS, 0, 0xffffffff, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(GameCommands, TheSameCommandsGiveTheSameHashOnTwoSessions) {
  const GameCommand script[] = {
      {CMD_QUEUE_PRODUCTION << 8 | 0, 1, kArmyCheap, 4}, {CMD_ADVANCE_RELATION << 8 | 1, 2, 1, 0},
      {CMD_ADVANCE_RELATION << 8 | 0, 1, 2, 0},          {CMD_CHANGE_GAME_SPEED << 8 | 1, 2, 0, 0},
      {CMD_TOGGLE_PAUSE_VOTE << 8 | 0, 0, 0, 0},         {CMD_APPEND_MESSAGE_TEXT << 8 | 1, 0x41424344, 0, 0},
      {CMD_QUEUE_PRODUCTION << 8 | 1, 1, kArmyCheap, 4},  // forged: dropped on both
  };
  uint64_t hashes[2];
  for (uint64_t& hash : hashes) {
    // Both runs must start from the same state, or the hashes would differ for reasons outside the
    // script.
    ResetSession();
    for (const GameCommand& c : script) ExecuteGameCommand(c);
    hash = ComputeStateHash();
  }
  EXPECT_EQ(hashes[0], hashes[1]);
  EXPECT_EQ(GetRelation(2, 1), 4u);  // 2 offered, 1 accepted
  // Four and not eight: the last command orders for player 1 but comes from participant 1. Player
  // 2 gets nothing from it either.
  EXPECT_EQ(PlayerRecords[1].ProductionCount, 4u);
  EXPECT_EQ(PlayerRecords[2].ProductionCount, 0u);
}

}  // namespace
