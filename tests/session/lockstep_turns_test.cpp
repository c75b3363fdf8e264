/*
 * Exercises the turn protocol one message at a time, below the gates that decide when a step may
 * run. Most tests hand already opened packets straight to the host or client handler, then read
 * the shared slots, setup table and sequence numbers and open whatever was sent in reply. On the
 * host side, commands fill the slots, a broadcast packs them into a turn and clears the delivered
 * marks, and late or silent clients are handled. On the client side, the sequence number decides
 * whether a turn is executed, answered again or ignored. The case tables run in order on state
 * carried from row to row, so their rows cannot be rearranged freely.
 */
#include <gtest/gtest.h>

#include <string>

#include "session/net/lockstep_turns.h"
#include "session/net_fixture.h"

namespace net_test {
namespace {

// The turn state is global, so it is reset both before and after each test.
class TurnsTest : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    ResetLockstepTurns();
  }
  void TearDown() override {
    ResetLockstepTurns();
    TransportTest::TearDown();
  }
  // Host 0 at .9, clients 1 and 2 at .2 and .3, as at level start.
  void StartAsHost() {
    BeHost();
    const char16_t* names[] = {u"Host", u"Anna", u"Boris"};
    for (uint32_t i = 0; i < 3; ++i) {
      PlayerSetupTable[i].PlayerId = i;
      std::u16string(names[i]).copy(PlayerSetupTable[i].Name, PLAYER_NAME_UNITS - 1);
      // With all rows marked as delivered, the first unforced broadcast succeeds before a client
      // has sent anything.
      PlayerSetupTable[i].Delivered = 1;
      PlayerSetupTable[i].KeepAlive.store(GAME_KEEP_ALIVE);
    }
    NetRoleFlags = NET_ROLE_HOST;
  }
  // Builds a packet as a handler gets it after opening, which skips sealing and the receive poll.
  // The session id at byte 4 and the sequence at byte 8 overwrite whatever the plain bytes held
  // there; bytes past the plain data stay zero.
  static NetReceivedPacket Received(const NetAddress& from, const Bytes& plain, uint32_t sessionId, uint32_t sequence) {
    NetReceivedPacket m{};
    std::memcpy(m.Packet, plain.data(), plain.size());
    WriteU32(m.Packet + 4, sessionId);
    WriteU32(m.Packet + 8, sequence);
    std::memcpy(m.Sender, &from, sizeof from);
    return m;
  }
  // The command word goes at byte 16 and its first argument at byte 20, the same places an entry
  // uses inside a turn packet.
  static Bytes Command(uint32_t word, uint32_t a = 0) {
    return Packet(NET_MSG_TURN_COMMAND, {{16, word}, {20, a}});
  }
};

// Separates three effects of a message: storing the command, marking the client as delivered and
// refreshing its keep-alive. Repeated and late commands from the right client refresh the
// keep-alive, although they are neither stored nor counted as delivered.
TEST_F(TurnsTest, TheHostStoresOnlyNewerCommandsFromKnownParticipants) {
  StartAsHost();
  PlayerSetupTable[1].Delivered = 0;
  struct Case {
    const char* what;
    NetAddress from;
    uint32_t sessionId, sequence;
    Bytes plain;
    // Carries over between rows: 11 stays until sequence 6 replaces it with 14. That row also
    // shows that the far-ahead 0x30000006 was not taken as the latest sequence.
    uint32_t storedA;  // the command argument in slot 1 afterwards
    uint32_t delivered;
    // Starts at 10 in each row. A value of 0x100 means the message refreshed it, and 10 means it
    // did not, as for strangers and the lobby message.
    int32_t keepAlive;
  } const cases[] = {
      {"stranger", Address(7), STRANGER_ID, 5, Command(0x70001, 11), 0, 0, 10},
      {"client's id from another port", Address(2, 930), CLIENT_ID, 5, Command(0x70001, 11), 0, 0, 10},
      {"client", Address(2), CLIENT_ID, 5, Command(0x70001, 11), 11, 1, 0x100},
      {"the same sequence again", Address(2), CLIENT_ID, 5, Command(0x70001, 12), 11, 0, 0x100},
      {"a late older copy", Address(2), CLIENT_ID, 4, Command(0x70001, 13), 11, 0, 0x100},
      // Damaged on the way yet passing the check: far ahead, it would make
      // every genuine command after it look late.
      {"a sequence far ahead", Address(2), CLIENT_ID, 0x30000006, Command(0x70001, 15), 11, 0, 0x100},
      {"the next", Address(2), CLIENT_ID, 6, Command(0x70001, 14), 14, 1, 0x100},
      {"wait acknowledged", Address(2), CLIENT_ID, 6, Packet(NET_MSG_TURN_WAIT_ACK), 14, 0, 0x100},
      {"a lobby message", Address(2), CLIENT_ID, 9, Packet(0x10011, {{16, 0x100}}), 14, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerSetupTable[1].Delivered = 0;
    // Delivered and KeepAlive are set back for each row so that its own effect shows. The slot and
    // the last accepted sequence are kept on purpose.
    PlayerSetupTable[1].KeepAlive.store(10);
    HostHandleTurnMessage(Received(c.from, c.plain, c.sessionId, c.sequence));
    EXPECT_EQ(ReadU32(TurnSlots[1] + 20), c.storedA);
    EXPECT_EQ(PlayerSetupTable[1].Delivered, c.delivered);
    EXPECT_EQ(PlayerSetupTable[1].KeepAlive.load(), c.keepAlive);
  }
  // Client 1's messages must not reach the slot of client 2.
  EXPECT_EQ(ReadU32(TurnSlots[2] + 20), 0u);
}

TEST_F(TurnsTest, AnIdleTurnCarriesTheHostSlotAloneAndCommandsActForTheirSlot) {
  StartAsHost();
  const uint32_t before = NetSendCounter.load();
  EXPECT_TRUE(HostBroadcastTurn(false, nullptr));
  std::vector<Datagram> sent = TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  for (const Datagram& d : sent) {
    const Bytes turn = Open(d.bytes);
    EXPECT_EQ(ReadU32(turn.data()), 0x10020u);
    // Both clients get the same sequence, so the counter moves once per turn and not once per
    // datagram.
    EXPECT_EQ(ReadU32(turn.data() + 8), before + 1);
    EXPECT_EQ(ReadU32(turn.data() + 16), 0u);
  }
  // Sending uses up the delivered marks, so the next unforced turn has to wait for both clients
  // again.
  EXPECT_EQ(PlayerSetupTable[1].Delivered, 0u);
  // Nobody delivered yet: unforced, nothing goes.
  EXPECT_FALSE(HostBroadcastTurn(false, nullptr));
  EXPECT_TRUE(TakeSent().empty());

  // Client 2 claims to act for the host (participant 0); client 1 sends nothing.
  HostHandleTurnMessage(Received(Address(2), Command(0), CLIENT_ID, 1));
  HostHandleTurnMessage(Received(Address(3), Command(0x12d000, 5), CLIENT_ID + 1, 1));
  EXPECT_TRUE(HostBroadcastTurn(false, [](uint8_t* destination) { WriteU32(destination, 0x3f000); }));
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  const Bytes turn = Open(sent[0].bytes);
  // Two entries, the host's and client 2's. Client 1 is skipped and the entries are packed, so
  // client 2's starts at byte 32.
  ASSERT_EQ(ReadU32(turn.data()), 0x20020u);
  EXPECT_EQ(ReadU32(turn.data() + 16), 0x3f000u);            // the host's, participant 0
  EXPECT_EQ(ReadU32(turn.data() + 32 + 16), 0x12d000u | 2);  // the slot's participant, not the claim
  EXPECT_EQ(ReadU32(turn.data() + 32 + 20), 5u);
  GameCommand commands[MAX_PARTICIPANTS];
  ASSERT_EQ(DecodeTurnEntries(turn.data(), commands), 2u);
  EXPECT_EQ(commands[1].Word, 0x12d002u);
}

// One client has answered and one has not when the turn is forced. The broadcast returns false
// because no new turn was made.
TEST_F(TurnsTest, AForcedTurnResendsTheLastToTheLateAndAsksTheRestToWait) {
  StartAsHost();
  ASSERT_TRUE(HostBroadcastTurn(false, nullptr));
  const Bytes last = Open(TakeSent()[0].bytes);
  HostHandleTurnMessage(Received(Address(2), Command(0), CLIENT_ID, 1));
  EXPECT_FALSE(HostBroadcastTurn(true, nullptr));
  const std::vector<Datagram> sent = TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(SameNetAddress(sent[0].address, Address(2)));
  EXPECT_EQ(ReadU32(Open(sent[0].bytes).data()), NET_MSG_TURN_WAIT);
  EXPECT_TRUE(SameNetAddress(sent[1].address, Address(3)));
  // The identical sequence lets a client that already ran the turn recognise it as a repeat and
  // answer without running it again.
  EXPECT_EQ(Open(sent[1].bytes), last);  // same turn, same sequence
}

TEST_F(TurnsTest, TurnEntriesWithoutACommandOrARecordAreLeftOut) {
  StartAsHost();
  // Four entries with their words at 16, 48, 80 and 112. The second is empty and the third names
  // participant 7, who has no record, so the first and fourth end up at places 0 and 1.
  Bytes turn = Packet(0x40020, {{16, 0x55000}, {48, 0}, {80, 0x55007}, {112, 0x55001}});
  GameCommand commands[MAX_PARTICIPANTS];
  ASSERT_EQ(DecodeTurnEntries(turn.data(), commands), 2u);
  EXPECT_EQ(commands[0].Word, 0x55000u);
  EXPECT_EQ(commands[1].Word, 0x55001u);
  // Headers that must decode to nothing: zero entries, nine entries, and a type of 0x21 instead of
  // 0x20.
  for (uint32_t typeWord : {0x00020u, 0x90020u, 0x10021u}) {
    WriteU32(turn.data(), typeWord);
    EXPECT_EQ(DecodeTurnEntries(turn.data(), commands), 0u) << typeWord;
  }
}

TEST_F(TurnsTest, AClientTakesEachTurnOnceAndResendsForARepeat) {
  BeClient();
  PlayerSetupTable[0].PlayerId = 0;
  PlayerSetupTable[1].PlayerId = 1;
  PlayerSetupTable[2].PlayerId = 2;
  std::u16string(u"Boris").copy(PlayerSetupTable[2].Name, 5);
  PlayerSetupCount.store(3);
  // Sets the starting point for the table: 11 is the next new turn and 10 is already old.
  LastHostSequence = 10;
  // The client keeps the command it sends here. Its opened bytes are saved to compare with the
  // later resend.
  ClientSendNextCommand([](uint8_t* destination) { WriteU32(destination, 0x70001); });
  const Bytes command = Open(TakeSent().at(0).bytes);
  EXPECT_EQ(ReadU32(command.data() + 16), 0x70001u);
  char16_t name[PLAYER_NAME_UNITS] = {};
  struct Case {
    const char* what;
    NetAddress from;
    uint32_t sessionId, sequence;
    Bytes plain;
    ClientTurnAction action;
    uint32_t sentType;  // 0: nothing sent
    // Moves from 10 to 11 with the one new turn and then stays. The wait and dropped messages also
    // carry 11 but do not change it, and the turn far ahead must not raise it, or genuine turns
    // would look late.
    uint32_t lastSequence;
  } const cases[] = {
      {"a stranger's turn", Address(7), STRANGER_ID, 11, Packet(0x10020), ClientTurnAction::IGNORED, 0, 10},
      {"the host's id from another port", Address(1, 930), HOST_ID, 11, Packet(0x10020), ClientTurnAction::IGNORED,
       0, 10},
      {"a new turn", Address(1), HOST_ID, 11, Packet(0x10020), ClientTurnAction::EXECUTE_TURN, 0, 11},
      {"the same turn again", Address(1), HOST_ID, 11, Packet(0x10020), ClientTurnAction::RESENT_COMMAND,
       NET_MSG_TURN_COMMAND, 11},
      {"a late copy of an older turn", Address(1), HOST_ID, 10, Packet(0x10020), ClientTurnAction::IGNORED, 0, 11},
      {"a turn far ahead", Address(1), HOST_ID, 0x20000012, Packet(0x10020), ClientTurnAction::IGNORED, 0, 11},
      {"wait", Address(1), HOST_ID, 11, Packet(NET_MSG_TURN_WAIT), ClientTurnAction::ACKNOWLEDGED_WAIT,
       NET_MSG_TURN_WAIT_ACK, 11},
      {"dropped id out of range", Address(1), HOST_ID, 11, Packet(0x10007, {{16, 9}}), ClientTurnAction::IGNORED, 0,
       11},
      {"dropped id without a record", Address(1), HOST_ID, 11, Packet(0x10007, {{16, 5}}), ClientTurnAction::IGNORED,
       0, 11},
      {"dropped participant 1", Address(1), HOST_ID, 11, Packet(0x10007, {{16, 1}}),
       ClientTurnAction::PARTICIPANT_DROPPED, 0, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostKeepAlive.store(3);
    EXPECT_EQ(ClientTakeTurnMessage(Received(c.from, c.plain, c.sessionId, c.sequence), name), c.action);
    EXPECT_EQ(LastHostSequence, c.lastSequence);
    const std::vector<Datagram> sent = TakeSent();
    ASSERT_EQ(sent.size(), c.sentType ? 1u : 0u);
    if (c.sentType) {
      const Bytes reply = Open(sent[0].bytes);
      EXPECT_EQ(ReadU32(reply.data()), c.sentType);
      if (c.sentType == NET_MSG_TURN_COMMAND) {
        // The whole packet has to match, including its sequence, so the host can tell the resend
        // from a new command.
        EXPECT_EQ(reply, command);
      }
    }
  }
  // Participant 2's record moved up into place 1.
  EXPECT_EQ(PlayerSetupCount.load(), 2u);
  EXPECT_EQ(PlayerSetupTable[1].PlayerId, 2u);
  EXPECT_EQ(std::u16string(PlayerSetupTable[1].Name), u"Boris");
}

// Covers the three keep-alive cases in one call: 2 counts down to 1 and stays, 1 runs out and is
// reported as timed out, and 0 is reported as having left. The two dropped rows are adjacent,
// which would expose a walk that skips the row after a removed one.
TEST_F(TurnsTest, SilentClientsAreDroppedAndTheOthersTold) {
  StartAsHost();
  SetParticipant(3, CLIENT_ID + 2, Address(4));
  PlayerSetupTable[3].PlayerId = 3;
  std::u16string(u"Clara").copy(PlayerSetupTable[3].Name, 5);
  PlayerSetupCount.store(4);
  PlayerSetupTable[1].KeepAlive.store(2);
  PlayerSetupTable[2].KeepAlive.store(0);  // left
  PlayerSetupTable[3].KeepAlive.store(1);  // times out now
  // A recognisable pattern in the slot of the client who stays, to show that removing the others
  // does not disturb it.
  std::memset(TurnSlots[1] + 16, 0xa1, 16);
  DroppedClient dropped[MAX_PARTICIPANTS];
  ASSERT_EQ(HostDropSilentClients(dropped), 2u);
  EXPECT_EQ(std::u16string(dropped[0].Name), u"Boris");
  EXPECT_FALSE(dropped[0].TimedOut);
  EXPECT_EQ(std::u16string(dropped[1].Name), u"Clara");
  EXPECT_TRUE(dropped[1].TimedOut);
  EXPECT_EQ(PlayerSetupCount.load(), 2u);
  EXPECT_EQ(PlayerSetupTable[1].KeepAlive.load(), 1);
  EXPECT_EQ(TurnSlots[1][16], 0xa1);
  const std::vector<Datagram> sent = TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    // Both notices go to Anna. Clara gets none about Boris, although she is dropped in the same
    // call.
    EXPECT_TRUE(SameNetAddress(sent[i].address, Address(2)));
    const Bytes told = Open(sent[i].bytes);
    EXPECT_EQ(ReadU32(told.data()), NET_MSG_PARTICIPANT_DROPPED);
    EXPECT_EQ(ReadU32(told.data() + 16), i == 0 ? 2u : 3u);
  }
  // A dropped client's datagrams no longer count as a participant's.
  Arrive(Address(4), Seal(Packet(NET_MSG_PING), CLIENT_ID + 2));
  NetReceivePoll();
  EXPECT_TRUE(TakeSent().empty());
}

}  // namespace
}  // namespace net_test
