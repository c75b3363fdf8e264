// The turn exchange as the step runs it: the client's gate at a boundary, the
// host's schedule, executing turns, the monitors and the end film's pump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/value_bars.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/net/lockstep_session.h"
#include "session/net/lockstep_turns.h"
#include "session/net_fixture.h"

namespace net_test {
namespace {

constexpr uint32_t kProbe = CMD_SELECT_UNIT;  // a command whose handler the test replaces

// One recorded run of the probe command: its first argument and the participant it acted for. The
// two middle handler arguments are not kept.
struct Executed {
  uint32_t a, participant;
};
// Filled in execution order by Probe, so the tests can check how often and for whom commands ran.
// It is a global because the free handler function has no fixture to write to.
std::vector<Executed> Runs;
std::vector<std::string> Lines;

void Probe(uint32_t a, uint32_t, uint32_t, uint32_t p) { Runs.push_back({a, p}); }
// Stands in for the message log and keeps each line as "id name". The name is narrowed unit by
// unit, which is exact for the ASCII names used here. A null name leaves the id and its trailing
// space.
void Line(uint32_t id, const char16_t* name, const char16_t*) {
  std::string text = std::to_string(id) + " ";
  for (uint32_t i = 0; name != nullptr && name[i] != 0; ++i) text += char(name[i]);
  Lines.push_back(text);
}

// Fixture with three bound players: Hugo as 0, Anna as 1, Boris as 2. The command handlers,
// upcalls, flags and counters are process-wide, so what a test replaces here has to be put back in
// TearDown.
class LockstepSessionTest : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    ResetLockstepTurns();
    // Both originals are saved before anything is replaced, otherwise TearDown would restore the
    // test's own hooks.
    saved_ = CommandCalls;
    savedProbe_ = FindCommandHandler(kProbe);
    ASSERT_TRUE(InstallCommandHandler(kProbe, Probe));
    CommandCalls.AddMessageLogText = Line;
    Runs.clear();
    Lines.clear();
    ClearPlayerStates();
    ClearCommandQueue();
    const char16_t* names[] = {u"Hugo", u"Anna", u"Boris"};
    for (uint32_t i = 0; i < 3; ++i) {
      ASSERT_NE(BindPlayerState(i, i + 1, names[i]), nullptr);
      PlayerSetupTable[i].PlayerId = i;
      // copy writes no terminator. The limit leaves the last unit of the field untouched, so the
      // name ends correctly as long as the field was zeroed before.
      std::u16string(names[i]).copy(PlayerSetupTable[i].Name, PLAYER_NAME_UNITS - 1);
    }
    GameFlags = 0;
    TurnCounter = 1;
    TurnSent = 0;
    // With an interval of 4 the boundaries used below are ticks 4 and 8, and the halves between
    // them are ticks 2 and 6.
    TurnInterval = 4;
    TickPaceCountdown.store(0);
  }
  void TearDown() override {
    ASSERT_TRUE(InstallCommandHandler(kProbe, savedProbe_));
    CommandCalls = saved_;
    ClearPlayerStates();
    ClearCommandQueue();
    ResetLockstepTurns();
    LocalPlayerIndex = 0;
    TransportTest::TearDown();
  }
  // Marks all three rows as delivered, so the host's first turn can go out without waiting for a
  // command from a client.
  void StartAsHost() {
    BeHost();
    for (uint32_t i = 0; i < 3; ++i) {
      PlayerSetupTable[i].Delivered = 1;
      PlayerSetupTable[i].KeepAlive.store(GAME_KEEP_ALIVE);
    }
    NetRoleFlags = NET_ROLE_HOST;
  }
  void StartAsClient() {
    BeClient();
    PlayerSetupCount.store(3);
    NetRoleFlags = NET_ROLE_CLIENT;
    LocalPlayerIndex = 1;
    HostKeepAlive.store(GAME_KEEP_ALIVE);
  }
  // A turn packet from the host with (participant, a) entries of the probe command.
  static Bytes Turn(std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
    const uint32_t n = uint32_t(entries.size());
    // Entries are 32 bytes apart and the packet header occupies the first 16 bytes of entry 0. Two
    // entries make 64 bytes, with command words at 16 and 48 and arguments at 20 and 52.
    Bytes p(n * 32, 0);
    WriteU32(p.data(), n << 16 | NET_MSG_TURN_PACKET);
    uint32_t e = 0;
    for (auto [participant, a] : entries) {
      // The low byte of a command word is the participant and the command id sits above it.
      WriteU32(p.data() + e * 32 + 16, kProbe << 8 | participant);
      WriteU32(p.data() + e * 32 + 20, a);
      ++e;
    }
    return p;
  }
  // Returns the whole first word of each datagram. For a turn packet that includes the entry count
  // in the upper half, so callers compare with the count or mask it off.
  static std::vector<uint32_t> SentTypes(const std::vector<Datagram>& sent) {
    std::vector<uint32_t> types;
    for (const Datagram& d : sent) types.push_back(ReadU32(Open(d.bytes).data()));
    return types;
  }

 private:
  CommandUpcalls saved_{};
  GameCommandHandler savedProbe_ = nullptr;
};

TEST_F(LockstepSessionTest, AClientStepsAtABoundaryOnlyOnANewTurnAndRunsItOnce) {
  StartAsClient();
  TurnCounter = 4;  // a boundary
  EXPECT_FALSE(ClientTurnGate()) << "nothing from the host yet";
  PostCommand(77, 0, 0, kProbe);
  Arrive(Address(1), Seal(Turn({{0, 5}, {1, 6}, {6, 7}}), HOST_ID, 10));
  NetReceivePoll();
  // A countdown still running does not hold back a newly arrived turn at a boundary. The gate
  // opens at 3 and restarts the countdown at the full period.
  TickPaceCountdown.store(3);
  ASSERT_TRUE(ClientTurnGate());
  EXPECT_EQ(TickPaceCountdown.load(), TICK_PACE_PERIOD);
  ASSERT_EQ(Runs.size(), 2u) << "participant 6 has no record";
  EXPECT_EQ(Runs[0].a, 5u);
  EXPECT_EQ(Runs[1].participant, 1u);
  const std::vector<Datagram> sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  const Bytes command = Open(sent[0].bytes);
  EXPECT_EQ(ReadU32(command.data()), NET_MSG_TURN_COMMAND);
  EXPECT_EQ(ReadU32(command.data() + 20), 77u) << "the next queued command goes with the answer";

  // The same turn again: no step, the command goes again unchanged.
  Arrive(Address(1), Seal(Turn({{0, 5}}), HOST_ID, 10));
  // The repeated sequence 10 marks this as a turn already taken, even though its entries differ
  // from the first packet.
  NetReceivePoll();
  EXPECT_FALSE(ClientTurnGate());
  EXPECT_EQ(Runs.size(), 2u);
  EXPECT_EQ(SentTypes(TakeSent()), std::vector<uint32_t>{NET_MSG_TURN_COMMAND});

  // Off a boundary only the pacing counts.
  TurnCounter = 5;
  TickPaceCountdown.store(1);
  EXPECT_FALSE(ClientTurnGate());
  TickPaceCountdown.store(0);
  EXPECT_TRUE(ClientTurnGate());
}

TEST_F(LockstepSessionTest, TheHostSendsAsSoonAsAllDeliveredAndExecutesAtTheBoundary) {
  StartAsHost();
  PostCommand(9, 0, 0, kProbe);
  TurnCounter = 2;
  ASSERT_TRUE(HostTurnGate());
  EXPECT_EQ(TurnSent, 1u);
  // One packet for each of the two clients. The count is 1 because neither client has sent a
  // command, which leaves the host's entry alone.
  EXPECT_EQ(SentTypes(TakeSent()), (std::vector<uint32_t>{1u << 16 | NET_MSG_TURN_PACKET, 1u << 16 | NET_MSG_TURN_PACKET}));
  EXPECT_TRUE(Runs.empty()) << "runs at the boundary, not when sent";
  TurnCounter = 3;
  ASSERT_TRUE(HostTurnGate());
  EXPECT_TRUE(TakeSent().empty()) << "sent once per turn";
  TurnCounter = 4;
  ASSERT_TRUE(HostTurnGate());
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].a, 9u);
  // Running the turn clears the mark, which lets the host send the next one.
  EXPECT_EQ(TurnSent, 0u);

  // The next boundary: nobody delivered, so the turn is forced and the step waits.
  TurnCounter = 8;
  // Sending at tick 2 cleared the delivered marks and no client has answered since. The packets
  // counted below are therefore repeats of the last turn, not a new one.
  EXPECT_FALSE(HostTurnGate());
  EXPECT_EQ(Runs.size(), 1u) << "nothing runs twice";
  EXPECT_EQ(SentTypes(TakeSent()), (std::vector<uint32_t>{1u << 16 | NET_MSG_TURN_PACKET, 1u << 16 | NET_MSG_TURN_PACKET}));
}

TEST_F(LockstepSessionTest, TheHostDropsASilentClientWithItsLineAndRechecksTheStart) {
  StartAsHost();
  GameFlags = GAME_PAUSED | GAME_NOT_STARTED;
  PlayerSetupTable[0].ReadyCount = 2;
  PlayerSetupTable[1].ReadyCount = 1;
  PlayerSetupTable[2].ReadyCount = 0;  // Boris never started
  // One count left, so the drop is due at once, but the monitor holds it back while TurnSent is
  // set.
  PlayerSetupTable[2].KeepAlive.store(1);
  TurnSent = 1;  // a turn on its way is executed with Boris still known
  HostNetMonitor();
  EXPECT_EQ(PlayerSetupCount.load(), 3u);
  TurnSent = 0;
  HostNetMonitor();
  EXPECT_EQ(PlayerSetupCount.load(), 2u);
  EXPECT_EQ(Lines, std::vector<std::string>{std::to_string(TEXT_PARTICIPANT_DROPPED) + " Boris"});
  EXPECT_EQ(GameFlags & GAME_NOT_STARTED, 0u) << "the start no longer waits for the dropped one";
  const std::vector<Datagram> sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  // Anna is the one client left to tell, and byte 16 of the message holds the dropped
  // participant's id.
  EXPECT_EQ(ReadU32(Open(sent[0].bytes).data() + 16), 2u);

  // A running game paused by vote stays paused here when Anna goes too.
  GameFlags = GAME_PAUSED;
  PlayerSetupTable[1].KeepAlive.store(0);
  HostNetMonitor();
  EXPECT_EQ(PlayerSetupCount.load(), 1u);
  EXPECT_EQ(GameFlags, GAME_PAUSED);
}

TEST_F(LockstepSessionTest, AClientThatLosesItsHostPlaysOnAloneAsParticipantZero) {
  StartAsClient();
  GameFlags = GAME_PAUSED | GAME_NOT_STARTED;
  // From 2 the first monitor call leaves the client role in place and the second one gives the
  // host up.
  HostKeepAlive.store(2);
  ClientNetMonitor();
  EXPECT_EQ(NetRoleFlags, NET_ROLE_CLIENT);
  PlayerStateRecord* own = PlayerStates[1];
  ClientNetMonitor();
  EXPECT_EQ(NetRoleFlags, 0u);
  EXPECT_EQ(Lines, std::vector<std::string>{std::to_string(TEXT_HOST_LOST) + " Hugo"});
  EXPECT_EQ(GameFlags & GAME_NOT_STARTED, 0u) << "the level not yet started everywhere starts here";
  EXPECT_EQ(PlayerSetupCount.load(), 1u);
  EXPECT_EQ(LocalPlayerIndex, 0u);
  // The same record moves from place 1 to place 0, so the player's state carries over instead of
  // being created anew.
  EXPECT_EQ(PlayerStates[0], own);
  EXPECT_EQ(PlayerSetupTable[0].Name[0], 0);
}

// Walks the pump through two turns with an interval of 4: sent at 2 and run at 4, then sent at 6
// and run at 8. The runs column is cumulative, while turnsSent counts one step and is doubled for
// the two clients.
TEST_F(LockstepSessionTest, TheEndFilmPumpSendsByHalfTheIntervalAndNeverRunsATurnTwice) {
  StartAsHost();
  PostCommand(3, 0, 0, kProbe);
  PostCommand(4, 0, 0, kProbe);
  struct Step {
    uint32_t counter;
    bool delivered;  // the clients' commands have arrived
    uint32_t turnsSent, runs, counterAfter, paceAfter;
  } const steps[] = {
      {1, true, 0, 0, 2, TICK_PACE_PERIOD},   // before the half: nothing goes
      {2, true, 1, 0, 3, TICK_PACE_PERIOD},   // the half: sent
      {3, false, 0, 0, 4, TICK_PACE_PERIOD},
      {4, false, 0, 1, 5, TICK_PACE_PERIOD},  // the boundary runs the sent turn
      {6, false, 0, 1, 6, 1},                 // the next half: nobody delivered, again soon
      {6, true, 1, 1, 7, TICK_PACE_PERIOD},
      {8, false, 0, 2, 9, TICK_PACE_PERIOD},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.counter);
    TurnCounter = s.counter;
    for (uint32_t i = 1; i < 3; ++i) PlayerSetupTable[i].Delivered = s.delivered ? 1 : 0;
    // The countdown is zeroed before each call so that pacing never holds the pump back, and
    // paceAfter shows what the call itself set.
    TickPaceCountdown.store(0);
    EndSequenceNetPump();
    uint32_t turns = 0;
    // The mask removes the entry count from the type word. Packets in steps without delivery are
    // not counted, so a repeat of an earlier turn cannot pass for a new one.
    for (uint32_t type : SentTypes(TakeSent())) turns += (type & 0xffff) == NET_MSG_TURN_PACKET && s.delivered;
    EXPECT_EQ(turns, s.turnsSent * 2);
    EXPECT_EQ(Runs.size(), s.runs);
    EXPECT_EQ(TurnCounter, s.counterAfter);
    EXPECT_EQ(TickPaceCountdown.load(), s.paceAfter);
  }
}

TEST_F(LockstepSessionTest, TheTransferCountersFollowTheServedBlock) {
  StartAsHost();
  static uint8_t block[1000] = {};
  NetTransferSetSource(block, sizeof block);
  Arrive(Address(2), Seal(Packet(NET_MSG_CHUNK_REQUEST, {{16, 464}}), CLIENT_ID));
  NetReceivePoll();
  TransferCounterSnapshot counters = ReadTransferCounters();
  EXPECT_EQ(counters.ServeBlockSize, 1000u);
  EXPECT_EQ(counters.PeerCount, 2u);
  // Index 0 is the first client, since the host has no entry here. A request at 464 reads as 696,
  // which is 232 further; the same distance past 928 would be 1160, so the second request shows
  // the cap at 1000.
  EXPECT_EQ(counters.PeerReceived[0], 696u);
  EXPECT_EQ(counters.PeerReceived[1], 0u);
  Arrive(Address(2), Seal(Packet(NET_MSG_CHUNK_REQUEST, {{16, 928}}), CLIENT_ID, 2));
  NetReceivePoll();
  EXPECT_EQ(ReadTransferCounters().PeerReceived[0], 1000u) << "never past the block";
  NetTransferSetSource(nullptr, 0);
  // The counters are read after another poll, and with the source withdrawn both the block size
  // and the peer count are back at zero.
  NetReceivePoll();
  counters = ReadTransferCounters();
  EXPECT_EQ(counters.ServeBlockSize, 0u);
  EXPECT_EQ(counters.PeerCount, 0u);
}

}  // namespace
}  // namespace net_test
