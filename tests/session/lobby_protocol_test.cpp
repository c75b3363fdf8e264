// The lobby and start-up protocol's handlers: who may join, which id a new
// player gets, what a client takes from its host and in which order, and the
// range checks on everything a peer sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/locks_random.h"
#include "session/game_session.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_turns.h"
#include "session/net_fixture.h"

namespace net_test {
namespace {

// The hooks get no context argument, so what they record lives at namespace scope and SetUp has to
// empty it for each test.
std::vector<GameCommand> MenuRuns;
void RecordMenu(const GameCommand& c) { MenuRuns.push_back(c); }
std::vector<uint32_t> MenuPosts;
void RecordPost(uint32_t id, uint32_t) { MenuPosts.push_back(id); }

// Tests call the handlers directly with packets built by hand, then read the answers through
// SentPlain and the menu effects through MenuRuns and MenuPosts. Neither a second machine nor a
// receive queue is needed, except where a test uses Arrive and NetReceivePoll.
class LobbyTest : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    ResetLockstepTurns();
    ResetLobbyProtocol();
    // The whole table is saved before two of its entries are replaced, so TearDown can put it back
    // in one assignment.
    saved_ = LobbyCalls;
    LobbyCalls.ExecuteMenuCommand = RecordMenu;
    LobbyCalls.PostMenuCommand = RecordPost;
    MenuRuns.clear();
    MenuPosts.clear();
    LocalPlayerIndex = 0;
  }
  void TearDown() override {
    // Undoes SetUp in reverse, the transport last because it was set up first. The protocol state
    // is global, so anything left here would reach the next test.
    LobbyCalls = saved_;
    ResetLobbyProtocol();
    ResetLockstepTurns();
    LocalPlayerIndex = 0;
    TransportTest::TearDown();
  }
  // This machine hosting alone at .9.
  void HostAlone() {
    // Writes the host's own entry at index 0 with id 0. Its KeepAlive of -1 marks an entry that
    // does not time out: a purge that removes a player at 1 leaves this one listed. Both counts
    // must be set, since the lobby and the start phase each use their own.
    SetParticipant(0, NetOwnSessionId.load(), Address(9));
    PlayerSetupTable[0].PlayerId = 0;
    PlayerSetupTable[0].KeepAlive.store(-1);
    PlayerSetupCount.store(1);
    LobbyPlayerCount.store(1);
    NetRoleFlags = NET_ROLE_HOST;
  }
  // Builds a packet as a handler gets it, already deciphered. Session id and sequence are written
  // over bytes 4 to 11 after the copy, so whatever the plain packet held there is lost. Tests that
  // depend on repeated or old packets must pass the sequence themselves.
  static NetReceivedPacket From(const NetAddress& from, const Bytes& plain, uint32_t sessionId, uint32_t sequence = 1) {
    NetReceivedPacket m{};
    std::memcpy(m.Packet, plain.data(), std::min<size_t>(plain.size(), NET_PACKET_BYTES));
    WriteU32(m.Packet + 4, sessionId);
    WriteU32(m.Packet + 8, sequence);
    std::memcpy(m.Sender, &from, sizeof from);
    return m;
  }
  // The name field starts at byte 24 and the flags word at 62, which leaves room for 19 units. The
  // loop does not check this: a longer name would run into the flags.
  static Bytes PlayerInfo(const std::u16string& name, uint16_t flags = 0) {
    Bytes p = Packet(NET_MSG_PLAYER_INFO, {{16, 0x40}});
    for (size_t i = 0; i < name.size(); ++i) WriteU16(p.data() + 24 + 2 * i, name[i]);
    WriteU16(p.data() + 62, flags);
    return p;
  }
  // Empties the list of sent datagrams as it reads them, so a second call returns just what was
  // sent since. A bare TakeSent() in the tests serves to discard answers that do not matter.
  static std::vector<Bytes> SentPlain() {
    std::vector<Bytes> out;
    for (const Datagram& d : TakeSent()) out.push_back(Open(d.bytes));
    return out;
  }

 private:
  LobbyUpcalls saved_{};
};

TEST_F(LobbyTest, AJoinQueryMayJoinOnlyWithTheVersionAPeerIdAndRoom) {
  HostAlone();
  // With a limit of two, a listed count of 1 leaves room for one more and a count of 2 is full.
  // The cases set the count alone, without filling a second entry.
  MaximumPlayers = 2;
  struct Case {
    const char* what;
    uint32_t version, sessionId, listed, mayJoin;
  } const cases[] = {
      {"ours", 10477, CLIENT_ID, 1, 0xffffffffu},
      {"an older version", 10476, CLIENT_ID, 1, 0},
      {"not of this protocol", 10477, 0x56780001, 1, 0},
      {"full", 10477, CLIENT_ID, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LobbyPlayerCount.store(c.listed);
    HostHandleLobbyMessage(From(Address(2), Packet(NET_MSG_JOIN_QUERY, {{16, c.version}}), c.sessionId));
    const std::vector<Bytes> sent = SentPlain();
    // A refused query is answered too. The refusal is the 0 at byte 20 of the session info, not
    // silence.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ReadU32(sent[0].data()), NET_MSG_SESSION_INFO);
    EXPECT_EQ(ReadU32(sent[0].data() + 20), c.mayJoin);
  }
}

TEST_F(LobbyTest, NewPlayersGetTheLowestFreeIdAndAListedOneIsOnlyRefreshed) {
  HostAlone();
  TurnInterval = 6;
  HostHandleLobbyMessage(From(Address(2), PlayerInfo(u"Anna", 0xff), CLIENT_ID));
  HostHandleLobbyMessage(From(Address(3), PlayerInfo(u"Boris"), CLIENT_ID + 1));
  ASSERT_EQ(LobbyPlayerCount.load(), 3u);
  EXPECT_EQ(PlayerSetupTable[1].PlayerId, 1u);
  EXPECT_EQ(PlayerSetupTable[2].PlayerId, 2u);
  // The request carried 0xff as flags. The peer may say that it has a picture, but it cannot set
  // the other bits, which the host uses for its own progress.
  EXPECT_EQ(PlayerSetupTable[1].PictureFlags, 1u) << "bit 0 only";
  const std::vector<Bytes> accepted = SentPlain();
  ASSERT_EQ(accepted.size(), 2u);
  EXPECT_EQ(ReadU32(accepted[1].data()), NET_MSG_ACCEPTED);
  // An acceptance carries the new id at byte 16 and the host's turn interval at byte 20.
  EXPECT_EQ(ReadU32(accepted[1].data() + 16), 2u);
  EXPECT_EQ(ReadU32(accepted[1].data() + 20), 6u);

  // Anna again: refreshed, not listed twice.
  PlayerSetupTable[1].KeepAlive.store(3);
  HostHandleLobbyMessage(From(Address(2), PlayerInfo(u"Anna"), CLIENT_ID));
  EXPECT_EQ(LobbyPlayerCount.load(), 3u);
  EXPECT_EQ(PlayerSetupTable[1].KeepAlive.load(), LOBBY_KEEP_ALIVE);
  // Anna leaves; the next one takes her id.
  PlayerSetupTable[1].KeepAlive.store(1);
  PurgeTimedOutPlayers();
  ASSERT_EQ(LobbyPlayerCount.load(), 2u);
  HostHandleLobbyMessage(From(Address(4), PlayerInfo(u"Clara"), CLIENT_ID + 2));
  // Index and id part ways here. Removing Anna moves Boris from entry 2 to entry 1, but he keeps
  // id 2. Clara is appended at entry 2 and gets id 1, the lowest that neither the host (0) nor
  // Boris (2) holds.
  EXPECT_EQ(PlayerSetupTable[2].PlayerId, 1u);
  // A stranger of another protocol is not added.
  HostHandleLobbyMessage(From(Address(5), PlayerInfo(u"Mallory"), 0x56780001));
  EXPECT_EQ(LobbyPlayerCount.load(), 3u);
  // A status reload is capped.
  HostHandleLobbyMessage(From(Address(3), Packet(NET_MSG_STATUS, {{20, 0x7fffffff}}), CLIENT_ID + 1));
  // Entry 1 is Boris by now, so the status has to come from his address and session id.
  EXPECT_EQ(PlayerSetupTable[1].KeepAlive.load(), LOBBY_KEEP_ALIVE);
}

TEST_F(LobbyTest, PeerNamesLoseHighUnitsAndStayWithinTheirField) {
  HostAlone();
  // Five units, of which the second, 0x9000, is to be dropped. The filler below then starts at
  // unit 5 and runs to the end of the field, 14 units more, so 18 remain after the drop.
  Bytes info = PlayerInfo(u"A\x9000nna");
  // No terminator in the name field (bytes 24 to 61; the flags word follows).
  for (uint32_t at = 24 + 2 * 5; at < 62; at += 2) WriteU16(info.data() + at, u'x');
  HostHandleLobbyMessage(From(Address(2), info, CLIENT_ID));
  const std::u16string name(PlayerSetupTable[1].Name);
  EXPECT_EQ(name.substr(0, 4), u"Anna");
  EXPECT_LT(name.size(), size_t(PLAYER_NAME_UNITS));
}

TEST_F(LobbyTest, AClientTakesOnlyWhatItsHostSendsWithinRange) {
  BeClient();
  LastHostSequence = ~0u;
  struct Case {
    const char* what;
    uint32_t sessionId;
    Bytes plain;
    uint32_t role;  // after
  } const cases[] = {
      {"a stranger's acceptance", STRANGER_ID, Packet(NET_MSG_ACCEPTED, {{16, 1}, {20, 4}}), 0},
      {"id 0", HOST_ID, Packet(NET_MSG_ACCEPTED, {{16, 0}, {20, 4}}), 0},
      {"id 8", HOST_ID, Packet(NET_MSG_ACCEPTED, {{16, 8}, {20, 4}}), 0},
      {"interval 0", HOST_ID, Packet(NET_MSG_ACCEPTED, {{16, 1}, {20, 0}}), 0},
      {"interval 15", HOST_ID, Packet(NET_MSG_ACCEPTED, {{16, 1}, {20, 15}}), 0},
      {"the host's", HOST_ID, Packet(NET_MSG_ACCEPTED, {{16, 3}, {20, 14}}), NET_ROLE_CLIENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandleSessionListMessage(From(Address(1), c.plain, c.sessionId));
    EXPECT_EQ(NetRoleFlags, c.role);
  }
  EXPECT_EQ(LocalPlayerIndex, 3u);
  EXPECT_EQ(TurnInterval, 14u);

  struct Line {
    const char* what;
    uint32_t start, index, count, id;
    bool taken;
  } const lines[] = {
      {"index 8", 0, 8, 2, 1, false}, {"count 0", 0, 1, 0, 1, false}, {"count 9", 0, 1, 9, 1, false},
      {"start 9", 9, 1, 2, 1, false}, {"id 8", 0, 1, 2, 8, false},    {"in range", 0, 1, 2, 1, true},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.what);
    // Cleared before each line, so that the count afterwards shows whether this line was taken and
    // not an earlier one.
    LobbyPlayerCount.store(0);
    ClientHandleLobbyMessage(From(Address(1),
                                  Packet(NET_MSG_LOBBY_RECORD, {{16, l.start}, {32, l.index}, {36, l.count}, {40, l.id}}),
                                  HOST_ID));
    EXPECT_EQ(LobbyPlayerCount.load(), l.taken ? l.count : 0u);
  }
}

TEST_F(LobbyTest, TheStartPhaseTakesRecordsInOrderAndAsksAgainForAMissingOne) {
  BeClient();
  NetRoleFlags = NET_ROLE_CLIENT;
  LocalPlayerIndex = 1;
  // A start value other than 0 at byte 16 ends the lobby for the client. It now expects three
  // players, holds no record yet, and so sends its command and a request for record 0.
  ClientHandleLobbyMessage(From(Address(1), Packet(NET_MSG_LOBBY_RECORD, {{16, 3}, {32, 0}, {36, 3}}), HOST_ID));
  EXPECT_EQ(ExpectedPlayerCount, 3u);
  EXPECT_EQ(PlayerSetupCount.load(), 0u);
  std::vector<Bytes> sent = SentPlain();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(ReadU32(sent[0].data()), NET_MSG_MENU_COMMAND);
  EXPECT_EQ(ReadU32(sent[1].data()), NET_MSG_RECORD_REQUEST);
  EXPECT_EQ(ReadU32(sent[1].data() + 16), 0u);

  // The fields a client checks or takes: index at 16, id at 20, the host's shared random state at
  // 80 and the player number at 88. The valid record below has id 0 and player number 1.
  auto record = [](uint32_t index, uint32_t id, uint32_t player, uint32_t random) {
    Bytes r = Packet(NET_MSG_PLAYER_RECORD, {{16, index}, {20, id}, {80, random}, {88, player}});
    WriteU16(r.data() + 24, u'P');
    return r;
  };
  ClientHandleStartMessage(From(Address(1), record(0, 0, 1, 0x1234), HOST_ID));
  EXPECT_EQ(PlayerSetupCount.load(), 1u);
  EXPECT_EQ(SharedRandomState, 0x1234u) << "seeded with the host's shared state";
  ClientHandleStartMessage(From(Address(1), record(2, 2, 3, 0x1234), HOST_ID));
  EXPECT_EQ(PlayerSetupCount.load(), 1u) << "record 2 before record 1 is ignored";
  // Index 1 is the one awaited this time, so nothing but the range check on id 9, and then on
  // player number 8, keeps these two out.
  ClientHandleStartMessage(From(Address(1), record(1, 9, 2, 0x1234), HOST_ID));
  ClientHandleStartMessage(From(Address(1), record(1, 1, 8, 0x1234), HOST_ID));
  EXPECT_EQ(PlayerSetupCount.load(), 1u) << "an id or a player number out of range";
  TakeSent();
  // The next menu turn: its command goes back with a request for record 1.
  Bytes turn = Packet(1u << 16 | NET_MSG_MENU_TURN, {{16, 0xe50u << 8}, {20, 1}});
  // The result is true when a menu turn ran. Sequence 40 becomes the mark against which the repeat
  // and the older 39 are judged below.
  EXPECT_TRUE(ClientHandleStartMessage(From(Address(1), turn, HOST_ID, 40)));
  ASSERT_EQ(MenuRuns.size(), 1u);
  sent = SentPlain();
  ASSERT_EQ(sent.size(), 2u);
  // The request names the first record still lacking. One is held, so it asks for index 1.
  EXPECT_EQ(ReadU32(sent[1].data() + 16), 1u);
  // The same turn again runs nothing and resends the command; an older one is ignored.
  EXPECT_FALSE(ClientHandleStartMessage(From(Address(1), turn, HOST_ID, 40)));
  EXPECT_FALSE(ClientHandleStartMessage(From(Address(1), turn, HOST_ID, 39)));
  EXPECT_EQ(MenuRuns.size(), 1u);
  // Of the two calls only the repeat was answered, and with the command alone: the record request
  // is not sent a second time.
  EXPECT_EQ(SentPlain().size(), 1u);
}

TEST_F(LobbyTest, WhatTheSetUpSendsOnlyOnceComesAgainWhenLost) {
  HostAlone();
  HostHandleLobbyMessage(From(Address(2), PlayerInfo(u"Anna"), CLIENT_ID));
  ASSERT_EQ(ReadU32(SentPlain().at(0).data()), NET_MSG_ACCEPTED);
  // The acceptance was lost: the client asks again and is told again, once listed.
  HostHandleLobbyMessage(From(Address(2), PlayerInfo(u"Anna"), CLIENT_ID));
  std::vector<Bytes> sent = SentPlain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ReadU32(sent[0].data()), NET_MSG_ACCEPTED);
  EXPECT_EQ(LobbyPlayerCount.load(), 2u);
  // The start phase: an undelivered client gets the last menu turn and the
  // start value again; one still joining gets its acceptance.
  PlayerSetupTable[1].Delivered = 0;
  PlayerSetupTable[1].KeepAlive.store(GAME_KEEP_ALIVE);
  // No menu turn has run in this test, so the stored packet is given its type word by hand to make
  // it recognisable when it is sent again.
  WriteU32(MenuTurnPacket, 1u << 16 | NET_MSG_MENU_TURN);
  // False means no turn ran: Anna has not delivered her command. The call is not idle, though,
  // since it sends her what she may have missed.
  EXPECT_FALSE(HostStartPhaseTurn());
  sent = SentPlain();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(ReadU32(sent[0].data()), 1u << 16 | NET_MSG_MENU_TURN);
  EXPECT_EQ(ReadU32(sent[1].data()), NET_MSG_LOBBY_RECORD);
  EXPECT_EQ(ReadU32(sent[1].data() + 16), 2u) << "the start value: the table as it stands";
  HostHandleStartMessage(From(Address(2), PlayerInfo(u"Anna"), CLIENT_ID));
  sent = SentPlain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ReadU32(sent[0].data()), NET_MSG_ACCEPTED);
}

TEST_F(LobbyTest, AClientWhoseFirstStartCommandWasLostSendsItAgainWhenTheStartValueComesAgain) {
  BeClient();
  NetRoleFlags = NET_ROLE_CLIENT;
  LocalPlayerIndex = 1;
  const Bytes start = Packet(NET_MSG_LOBBY_RECORD, {{16, 2}, {32, 0}, {36, 2}});
  ClientHandleLobbyMessage(From(Address(1), start, HOST_ID));
  std::vector<Bytes> first = SentPlain();
  ASSERT_EQ(first.size(), 2u);
  // Both lost: the host, lacking the command, repeats the start value.
  HostKeepAlive.store(1);
  EXPECT_FALSE(ClientHandleStartMessage(From(Address(1), start, HOST_ID)));
  std::vector<Bytes> again = SentPlain();
  ASSERT_EQ(again.size(), 2u);
  // Whole packets are compared, so the sequence must match too. A fresh sequence would let the
  // host count the command as a second one.
  EXPECT_EQ(again[0], first[0]) << "the same command under the same sequence: counted once";
  EXPECT_EQ(ReadU32(again[1].data()), NET_MSG_RECORD_REQUEST);
  EXPECT_EQ(ReadU32(again[1].data() + 16), 0u);
  EXPECT_EQ(HostKeepAlive.load(), GAME_KEEP_ALIVE) << "the host still speaks to us";
  // A plain lobby line, or one from a stranger, asks for nothing.
  ClientHandleStartMessage(From(Address(1), Packet(NET_MSG_LOBBY_RECORD, {{32, 0}, {36, 2}}), HOST_ID));
  ClientHandleStartMessage(From(Address(5), start, STRANGER_ID));
  EXPECT_TRUE(SentPlain().empty());
}

TEST_F(LobbyTest, AClientInTheStartPhaseCountsEachDropOnceAndAGameTurnStartsTheLevel) {
  BeClient();
  NetRoleFlags = NET_ROLE_CLIENT;
  LocalPlayerIndex = 1;
  ClientHandleLobbyMessage(From(Address(1), Packet(NET_MSG_LOBBY_RECORD, {{16, 3}, {32, 0}, {36, 3}}), HOST_ID));
  ASSERT_EQ(ExpectedPlayerCount, 3u);
  // Participant 2 dropped before its record came: the table shrinks once,
  // however often the notice comes, and a record of it sent before the drop
  // is not taken.
  for (int copy = 0; copy < 2; ++copy)
    ClientHandleStartMessage(From(Address(1), Packet(NET_MSG_PARTICIPANT_DROPPED, {{16, 2}}), HOST_ID));
  // The first notice takes the count from 3 to 2, and the second must not take it to 1.
  EXPECT_EQ(ExpectedPlayerCount, 2u);
  ClientHandleStartMessage(From(Address(1), Packet(NET_MSG_PARTICIPANT_DROPPED, {{16, 1}}), HOST_ID));
  EXPECT_EQ(ExpectedPlayerCount, 2u) << "not itself";
  // Index 0 is the record awaited and player number 1 is in range. What keeps it out is id 2, the
  // participant just dropped.
  ClientHandleStartMessage(From(Address(1), Packet(NET_MSG_PLAYER_RECORD, {{16, 0}, {20, 2}, {88, 1}}), HOST_ID));
  EXPECT_EQ(PlayerSetupCount.load(), 0u);
  // A game turn from the host: the menu turn that started the level was lost.
  MenuRuns.clear();
  // The packet carries no menu command, so the client runs the level start itself: the same word,
  // 0xe50 << 8, and the same A of 1 that an ordinary menu turn brings in the record test above.
  EXPECT_TRUE(ClientHandleStartMessage(From(Address(1), Packet(1u << 16 | NET_MSG_TURN_PACKET), HOST_ID, 50)));
  ASSERT_EQ(MenuRuns.size(), 1u);
  EXPECT_EQ(MenuRuns[0].Word, 0xe50u << 8);
  EXPECT_EQ(MenuRuns[0].A, 1u);
  EXPECT_FALSE(ClientHandleStartMessage(From(Address(7), Packet(1u << 16 | NET_MSG_TURN_PACKET), STRANGER_ID, 51)));
}

TEST_F(LobbyTest, TheHostRepeatsItsDropNoticesToAClientAskingPastTheTable) {
  HostAlone();
  // Both players come with the same session id, so it is the address that tells them apart.
  for (const uint32_t i : {2u, 3u}) HostHandleLobbyMessage(From(Address(i), PlayerInfo(u"P"), CLIENT_ID));
  TakeSent();
  PlayerSetupTable[1].KeepAlive.store(GAME_KEEP_ALIVE);
  // A KeepAlive of 0 makes the monitor drop entry 2, while entry 1 has time left and stays.
  PlayerSetupTable[2].KeepAlive.store(0);
  HostStartPhaseMonitor();
  ASSERT_EQ(PlayerSetupCount.load(), 2u);
  TakeSent();
  // With two entries left, index 2 lies just past the table. Such a request shows that the client
  // missed the drop, so the answer is the notice for id 2 instead of a record.
  HostHandleStartMessage(From(Address(2), Packet(NET_MSG_RECORD_REQUEST, {{16, 2}}), CLIENT_ID));
  const std::vector<Bytes> sent = SentPlain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ReadU32(sent[0].data()), NET_MSG_PARTICIPANT_DROPPED);
  EXPECT_EQ(ReadU32(sent[0].data() + 16), 2u);
  // Had id 1 left instead, the one left would hold id 2, above the count of
  // two: its commands still run.
  PlayerSetupTable[1].PlayerId = 2;
  PlayerSetupTable[1].Delivered = 0;
  MenuRuns.clear();
  HostHandleStartMessage(From(Address(2), Packet(NET_MSG_MENU_COMMAND, {{16, 0x17a0u << 8}}), CLIENT_ID, 9));
  EXPECT_TRUE(HostStartPhaseTurn());
  ASSERT_EQ(MenuRuns.size(), 1u);
  // The low byte of the word is the sender's id, taken from its table entry. A check of that id
  // against the count of two would have lost the command.
  EXPECT_EQ(MenuRuns[0].Word, 0x17a0u << 8 | 2);
}

TEST_F(LobbyTest, TheHostRelaysLobbyCommandsAtOnceAndStartPhaseCommandsByTurn) {
  HostAlone();
  HostHandleLobbyMessage(From(Address(2), PlayerInfo(u"Anna"), CLIENT_ID));
  TakeSent();
  // The lobby: a client's command runs everywhere as soon as it arrives, for its slot.
  Bytes command = Packet(NET_MSG_MENU_COMMAND, {{16, 0x1234u << 8 | 5}, {20, 7}});
  HostHandleLobbyMessage(From(Address(2), command, CLIENT_ID, 3));
  ASSERT_EQ(MenuRuns.size(), 1u);
  EXPECT_EQ(MenuRuns[0].Word, 0x1234u << 8 | 1);
  EXPECT_EQ(SentPlain().size(), 1u);
  // The start phase: stored until every client delivered, then one menu turn.
  PlayerSetupTable[1].Delivered = 0;
  PlayerSetupTable[1].KeepAlive.store(GAME_KEEP_ALIVE);
  EXPECT_FALSE(HostStartPhaseTurn());
  // One damaged far ahead is not taken: the genuine one after it still counts.
  HostHandleStartMessage(From(Address(2), command, CLIENT_ID, 0x10000004));
  EXPECT_FALSE(HostStartPhaseTurn());
  HostHandleStartMessage(From(Address(2), command, CLIENT_ID, 4));
  // Still one run, the one from the lobby: the handler only stores the command, and
  // HostStartPhaseTurn runs it.
  EXPECT_EQ(MenuRuns.size(), 1u);
  EXPECT_TRUE(HostStartPhaseTurn());
  EXPECT_EQ(MenuRuns.size(), 2u);
  // A record request past the table is ignored; one within it is answered.
  TakeSent();
  // The table holds the host and Anna, so 1 is the last valid index. Nobody was dropped here, and
  // so no notice is sent either.
  HostHandleStartMessage(From(Address(2), Packet(NET_MSG_RECORD_REQUEST, {{16, 2}}), CLIENT_ID, 5));
  EXPECT_TRUE(SentPlain().empty());
  HostHandleStartMessage(From(Address(2), Packet(NET_MSG_RECORD_REQUEST, {{16, 1}}), CLIENT_ID, 5));
  const std::vector<Bytes> sent = SentPlain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ReadU32(sent[0].data()), NET_MSG_PLAYER_RECORD);
  EXPECT_EQ(ReadU32(sent[0].data() + 16), 1u);
}

TEST_F(LobbyTest, PicturesArriveChunkByChunkAndTravelInOneCombinedBlock) {
  HostAlone();
  HostHandleLobbyMessage(From(Address(2), PlayerInfo(u"Anna", 1), CLIENT_ID));
  HostHandleLobbyMessage(From(Address(3), PlayerInfo(u"Boris", 0), CLIENT_ID + 1));
  TakeSent();
  std::vector<uint8_t> picture(PLAYER_PICTURE_BYTES);
  // The factor 7 shifts the pattern by 88 from one chunk to the same place in the next (232 * 7 =
  // 1624, which is 88 modulo 256), so chunks stored in the wrong place would fail the comparison.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7 + 1);
  auto chunk = [&](uint32_t offset) {
    Bytes c = Packet(NET_MSG_PICTURE_CHUNK, {{20, offset}});
    // A full chunk carries 232 bytes after the 24 bytes before it, 256 in all. The last one holds
    // only the remaining 224.
    const uint32_t n = offset == PICTURE_LAST_OFFSET ? 224 : 232;
    std::memcpy(c.data() + 24, picture.data() + offset, n);
    return c;
  };
  uint32_t sequence = 10;
  HostHandleStartMessage(From(Address(2), chunk(232), CLIENT_ID, sequence++));
  EXPECT_EQ(PlayerSetupTable[1].NextPictureOffset, 0u) << "out of order";
  // Offset 0 is the right one to begin with, so Boris is refused solely because his player info
  // came without the picture flag.
  HostHandleStartMessage(From(Address(3), chunk(0), CLIENT_ID + 1, sequence++));
  EXPECT_EQ(PlayerSetupTable[2].NextPictureOffset, 0u) << "Boris has no picture";
  // The host drives the transfer: each full chunk is answered with a request for the offset right
  // after it. The last chunk is left out of the loop because nothing remains to be asked for.
  for (uint32_t offset = 0; offset < PICTURE_LAST_OFFSET; offset += 232) {
    HostHandleStartMessage(From(Address(2), chunk(offset), CLIENT_ID, sequence++));
    const std::vector<Bytes> sent = SentPlain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ReadU32(sent[0].data()), NET_MSG_PICTURE_REQUEST);
    EXPECT_EQ(ReadU32(sent[0].data() + 20), offset + 232);
  }
  EXPECT_TRUE(MenuPosts.empty());
  HostHandleStartMessage(From(Address(2), chunk(PICTURE_LAST_OFFSET), CLIENT_ID, sequence++));
  EXPECT_EQ(PlayerSetupTable[1].PictureFlags, PICTURE_HAS | PICTURE_COMPLETE);
  EXPECT_EQ(std::memcmp(PlayerSetupTable[1].Picture, picture.data(), PLAYER_PICTURE_BYTES), 0);

  // The next menu turn offers the block.
  for (uint32_t i = 1; i < 3; ++i) PlayerSetupTable[i].Delivered = 1;
  ASSERT_TRUE(HostStartPhaseTurn());
  EXPECT_EQ(MenuPosts, std::vector<uint32_t>{MENU_PICTURES_OFFERED});
  EXPECT_NE(PlayerSetupTable[0].PictureFlags & PICTURE_BLOCK_READY, 0u);
  // The block as a client gets it: served through chunk requests.
  Bytes block;
  // Starts at 1 just to enter the loop; the first answer brings the true total.
  uint32_t total = 1;
  while (block.size() < total) {
    // These requests go in sealed and through the receive poll, not through a lobby handler. Each
    // asks from the number of bytes already held, so the pieces join without gaps.
    Arrive(Address(2), Seal(Packet(NET_MSG_CHUNK_REQUEST, {{16, uint32_t(block.size())}}), CLIENT_ID, sequence++));
    TakeSent();
    NetReceivePoll();
    const std::vector<Bytes> served = SentPlain();
    ASSERT_EQ(served.size(), 1u);
    total = ReadU32(served[0].data() + NET_CHUNK_TOTAL_AT);
    // Cuts the last piece to what is left of the total, which keeps padding out of the block.
    const size_t n = std::min<size_t>(232, total - block.size());
    block.insert(block.end(), served[0].begin() + NET_CHUNK_DATA_AT, served[0].begin() + NET_CHUNK_DATA_AT + n);
  }

  // Wiped first, so that the picture and flags found afterwards must have come from the block.
  std::memset(PlayerSetupTable[1].Picture, 0, PLAYER_PICTURE_BYTES);
  PlayerSetupTable[1].PictureFlags = 0;
  ASSERT_TRUE(TakeCombinedPictureBlock(block.data(), uint32_t(block.size())));
  EXPECT_EQ(PlayerSetupTable[1].PictureFlags, PICTURE_HAS | PICTURE_COMPLETE);
  EXPECT_EQ(std::memcmp(PlayerSetupTable[1].Picture, picture.data(), PLAYER_PICTURE_BYTES), 0);
  // Sizes that do not add up are refused whole.
  PlayerSetupCount.store(2);
  EXPECT_FALSE(TakeCombinedPictureBlock(block.data(), uint32_t(block.size()))) << "a record too many";
  PlayerSetupCount.store(3);
  EXPECT_FALSE(TakeCombinedPictureBlock(block.data(), uint32_t(block.size() / 2))) << "cut short";
  WriteU32(block.data(), 0x7fffffff);
  EXPECT_FALSE(TakeCombinedPictureBlock(block.data(), uint32_t(block.size())));
}

TEST_F(LobbyTest, AClientSendsItsPictureOnlyOnceItHasTheTableAndOnlyAtChunkOffsets) {
  BeClient();
  ExpectedPlayerCount = 2;
  PlayerSetupCount.store(1);
  for (size_t i = 0; i < PLAYER_PICTURE_BYTES; ++i) LocalPictureBytes[i] = uint8_t(i);
  auto request = [](uint32_t offset) { return From(Address(1), Packet(NET_MSG_PICTURE_REQUEST, {{20, offset}}), HOST_ID); };
  ClientHandleStartMessage(request(0));
  EXPECT_TRUE(SentPlain().empty()) << "the table is not complete";
  PlayerSetupCount.store(2);
  // Offset 1 is no multiple of 232. 0x1220 + 232 = 4872 is one, but lies beyond the picture, which
  // ends at 4640 + 224 = 4864, and 0x1300 is exactly that end.
  for (const uint32_t offset : {1u, 0x1220u + 232u, 0x1300u}) ClientHandleStartMessage(request(offset));
  EXPECT_TRUE(SentPlain().empty());
  // 0x1220 is 4640, or 20 * 232: the start of the last chunk.
  ClientHandleStartMessage(request(0x1220));
  const std::vector<Bytes> sent = SentPlain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ReadU32(sent[0].data() + 20), 0x1220u);
  EXPECT_EQ(sent[0][24], uint8_t(0x1220));
  // The last byte of the picture: 0x20 + 223 gives 0xff. The byte after it must stay 0, as a full
  // 232 bytes would read past the picture.
  EXPECT_EQ(sent[0][24 + 223], uint8_t(0x1220 + 223));
  EXPECT_EQ(sent[0][24 + 224], 0) << "224 bytes in the last chunk";
}

}  // namespace
}  // namespace net_test
