/*
 * Drives the datagram transport through the fake network: tests put sealed datagrams in the
 * incoming queue, call NetReceivePoll and look at the receive ring and at what was sent. The poll
 * is the centre: it drops damaged packets, answers pings and chunk requests itself, advances a
 * block transfer and queues the rest for NetReadPacket. A type word holds the packet's length in
 * 32-byte units in its upper half and the type in its lower half. Nothing arrives or is repeated
 * without a poll, so the number of polls is the tests' clock. The last test runs the poll on its
 * own thread against readers on another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "session/net_fixture.h"

namespace net_test {
namespace {

constexpr uint32_t LOBBY_MESSAGE = 0x10006;  // any type the transport only queues

TEST_F(TransportTest, AQueuedPacketReadsBackDecipheredWithItsSender) {
  // Length 3 means 96 bytes, so the dword at offset 80 lies in the last unit and shows that the
  // whole packet was deciphered.
  Bytes plain = Packet(0x30005, {{16, 7}, {80, 0xabcdef}});
  Arrive(Address(2), Seal(plain, CLIENT_ID, 9));
  NetReceivePoll();
  ASSERT_TRUE(NetHasPendingPackets());
  EXPECT_TRUE(NetFindPacketFrom(CLIENT_ID));
  EXPECT_FALSE(NetFindPacketFrom(STRANGER_ID));
  NetReceivedPacket got;
  ASSERT_TRUE(NetReadPacket(&got).Ok());
  const NetPacketHeader h = ReadNetPacketHeader(got.Packet);
  EXPECT_EQ(h.TypeWord, 0x30005u);
  EXPECT_EQ(h.SessionId, CLIENT_ID);
  EXPECT_EQ(h.Sequence, 9u);
  EXPECT_EQ(ReadU32(got.Packet + 80), 0xabcdefu);
  // Byte 96 is the first one after three units of 32.
  EXPECT_EQ(got.Packet[96], 0);  // past its length: zero, not an older packet
  EXPECT_TRUE(SameNetAddress(got.SenderAddress(), Address(2)));
  EXPECT_FALSE(NetHasPendingPackets());
  // The ring is empty again, so a second read must fail and not hand out the same packet twice.
  EXPECT_TRUE(NetReadPacket(&got).Failed());
}

TEST_F(TransportTest, DamagedOrMalformedDatagramsAreDropped) {
  // Two units, 64 bytes, with a correct check. The cases below damage copies of it, and the
  // original goes in last to show that the receiver still works.
  const Bytes good = Seal(Packet(0x20002, {{16, 0x40}}), CLIENT_ID);
  auto flipped = [&](size_t byte, uint8_t bit) {
    Bytes b = good;
    b[byte] ^= bit;
    return b;
  };
  // Growing adds zero bytes after an intact packet, so the longer cases show that the datagram's
  // size must agree with the length field.
  auto resized = [&](size_t n) {
    Bytes b = good;
    b.resize(n, 0);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
  } const cases[] = {
      {"one bit in the type word", flipped(0, 0x01)},
      {"one bit in the check", flipped(12, 0x80)},
      {"one bit in the last block", flipped(63, 0x10)},
      {"one bit in the middle", flipped(37, 0x04)},
      {"empty", {}},
      {"9 bytes", resized(9)},
      {"one unit short", resized(32)},
      {"one unit long", resized(96)},
      {"not whole units", resized(65)},
      {"longer than any packet", resized(288)},
      {"length field 0", [] {
         // Sealed over its real size, so the check is correct and only the length field of 0 can
         // be the reason for dropping it.
         Bytes p(32, 0);
         WriteU32(p.data(), 0x00006);
         return Seal(p, CLIENT_ID);
       }()},
      {"length field 9", [] {
         // The largest packet has 8 units, 256 bytes. The field claims 9, which is more than any
         // packet may have.
         Bytes p(256, 0);
         WriteU32(p.data(), 0x90006);
         return Seal(p, CLIENT_ID);
       }()},
      {"length field above the datagram", [] {
         // The field claims 2 units, but the datagram brings only one. Believing it would mean
         // reading past the received bytes.
         Bytes p(32, 0);
         WriteU32(p.data(), 0x20006);
         return Seal(p, CLIENT_ID);
       }()},
      {"random bytes", [] {
         Bytes b(64);
         // A fixed pattern in place of real random bytes, so the case is the same in every run.
         for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 91 + 17);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arrive(Address(2), c.bytes);
    NetReceivePoll();
    EXPECT_EQ(Queued(), 0u);
  }
  // Dropping reuses the slot: the next good one still arrives whole.
  Arrive(Address(2), good);
  NetReceivePoll();
  EXPECT_EQ(Queued(), 1u);
}

TEST_F(TransportTest, SentPacketsNeverWrapTheSendRing) {
  struct Case {
    uint32_t index, units, placedAt;
  } const cases[] = {{250, 8, 0}, {248, 8, 0}, {247, 8, 247}, {255, 1, 0}, {254, 1, 254}, {0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    NetSendRing.Index = c.index;
    Bytes packet = Packet((c.units << 16) | 0x20, {{16, 0x1234}});
    NetSendPacket(&HostAddress, packet.data());
    // The index moves past the packet and is not wrapped here; the next send decides whether to
    // start at 0.
    EXPECT_EQ(NetSendRing.Index, c.placedAt + c.units);
    const std::vector<Datagram> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].bytes.size(), c.units * 32);
    // What goes out is the enciphered copy in the ring, so the caller's buffer is never enciphered
    // in place.
    EXPECT_EQ(std::memcmp(sent[0].bytes.data(), NetSendRing.Bytes + c.placedAt * 32, c.units * 32), 0);
    // The caller keeps its plain text, stamped.
    EXPECT_EQ(Open(sent[0].bytes), packet);
    EXPECT_EQ(ReadU32(packet.data() + 4), NetOwnSessionId.load());
    EXPECT_EQ(NetPacketCheck(packet.data(), c.units), ReadU32(packet.data() + 12));
  }
  // A packet with a length field of 0 or 9 is not sent.
  for (uint32_t typeWord : {0x00020u, 0x90020u}) {
    Bytes bad(256, 0);
    WriteU32(bad.data(), typeWord);
    NetSendPacket(&HostAddress, bad.data());
    EXPECT_TRUE(TakeSent().empty());
  }
}

TEST_F(TransportTest, PingsAreAnsweredOnlyForTheHostAndKnownParticipants) {
  // Both roles at once, so one table covers the participant list and the host entry.
  BeHost();
  BeClient();  // also knows a host at 127.0.0.1
  struct Case {
    const char* what;
    NetAddress from;
    uint32_t sessionId;
    bool answered;
  } const cases[] = {
      {"participant", Address(2), CLIENT_ID, true},
      {"host", Address(1), HOST_ID, true},
      {"participant's id from another port", Address(2, 930), CLIENT_ID, false},
      {"participant's id from another machine", Address(7), CLIENT_ID, false},
      {"stranger", Address(7), STRANGER_ID, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arrive(c.from, Seal(Packet(NET_MSG_PING, {{16, 0x77}}), c.sessionId));
    NetReceivePoll();
    const std::vector<Datagram> sent = TakeSent();
    // Pings are handled inside the poll and never reach the queue, whether they are answered or
    // not.
    EXPECT_EQ(Queued(), 0u);
    ASSERT_EQ(sent.size(), c.answered ? 1u : 0u);
    if (!c.answered) continue;
    EXPECT_TRUE(SameNetAddress(sent[0].address, c.from));
    const Bytes pong = Open(sent[0].bytes);
    EXPECT_EQ(ReadU32(pong.data()), NET_MSG_PONG);
    // The dword at offset 16 comes back unchanged; the sender put its poll count there and needs
    // it to work out the delay.
    EXPECT_EQ(ReadU32(pong.data() + 16), 0x77u);
    EXPECT_EQ(NetPacketCheck(pong.data(), 1), ReadU32(pong.data() + 12));
  }
  // A type word with the ping's type but another length is no ping: queued.
  Arrive(Address(2), Seal(Packet(0x20032), CLIENT_ID));
  NetReceivePoll();
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(Queued(), 1u);
}

TEST_F(TransportTest, APongThreePollsLaterGivesTwelveMilliseconds) {
  BeHost();
  // Two listed players are the records 0 and 1, so the pong from record 2 must change nothing.
  LobbyPlayerCount.store(2);  // the participant at .3 is not listed
  // The ping carries the poll count at sending time. The pong is read in the third poll after it,
  // so the difference is 3, and at 4 ms a poll the text says 12ms.
  const uint32_t pingValue = NetPollCount.load();
  NetReceivePoll();
  NetReceivePoll();
  Arrive(Address(2), Seal(Packet(NET_MSG_PONG, {{16, pingValue}}), CLIENT_ID));
  Arrive(Address(3), Seal(Packet(NET_MSG_PONG, {{16, pingValue}}), CLIENT_ID + 1));
  NetReceivePoll();
  EXPECT_EQ(PlayerSetupTable[1].PingPolls.load(), 3u);
  EXPECT_EQ(PlayerSetupTable[2].PingPolls.load(), 0u);
  char16_t text[PING_TEXT_UNITS];
  FormatPingText(PlayerSetupTable[1].PingPolls.load(), text);
  EXPECT_EQ(std::u16string(text), u"12ms");
  // 0xffffffff * 4 = 17179869180 does not fit in 32 bits, so the product must be formed in a wider
  // type.
  FormatPingText(0xffffffffu, text);
  EXPECT_EQ(std::u16string(text), u"17179869180ms");
  EXPECT_EQ(Queued(), 0u);
}

TEST_F(TransportTest, ChunkRequestsAreServedWithinTheSource) {
  Bytes source(500);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 1);
  BeHost();
  struct Case {
    const char* what;
    bool withSource;
    NetAddress from;
    uint32_t sessionId;
    uint32_t offset;
    int dataBytes;  // -1: no answer
  } const cases[] = {
      {"first chunk", true, Address(2), CLIENT_ID, 0, 232},
      {"last, short chunk", true, Address(2), CLIENT_ID, 464, 36},
      {"offset at the size: no data", true, Address(2), CLIENT_ID, 500, 0},
      {"offset past the size", true, Address(2), CLIENT_ID, 501, -1},
      {"from a stranger", true, Address(7), STRANGER_ID, 0, -1},
      {"no source set", false, Address(2), CLIENT_ID, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetTransferSetSource(c.withSource ? source.data() : nullptr, uint32_t(source.size()));
    // Starts so high that 0xf0 + 0x40 = 0x130 would pass the limit, which shows the cap; in the
    // unanswered cases the value must stay as it is.
    PlayerSetupTable[1].KeepAlive.store(0xf0);
    PlayerSetupTable[1].TransferProgress.store(0);
    Arrive(c.from, Seal(Packet(NET_MSG_CHUNK_REQUEST, {{16, c.offset}}), c.sessionId));
    NetReceivePoll();
    const std::vector<Datagram> sent = TakeSent();
    EXPECT_EQ(Queued(), 0u);
    if (c.dataBytes < 0) {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(PlayerSetupTable[1].KeepAlive.load(), 0xf0);
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    const Bytes chunk = Open(sent[0].bytes);
    ASSERT_EQ(chunk.size(), 256u);
    EXPECT_EQ(ReadU32(chunk.data()), NET_MSG_DATA_CHUNK);
    EXPECT_EQ(ReadU32(chunk.data() + 16), c.offset);
    EXPECT_EQ(ReadU32(chunk.data() + 20), 500u);
    EXPECT_TRUE(std::equal(chunk.begin() + 24, chunk.begin() + 24 + c.dataBytes, source.begin() + c.offset));
    // The unused end of a short chunk must be zero, so no bytes from beyond the source or from an
    // older packet go out.
    EXPECT_TRUE(std::all_of(chunk.begin() + 24 + c.dataBytes, chunk.end(), [](uint8_t b) { return b == 0; }));
    // Progress grows by a full chunk even for a short one: the last chunk gives 464 + 232 = 696
    // for a source of 500, so progress may exceed the size.
    EXPECT_EQ(PlayerSetupTable[1].TransferProgress.load(), c.offset + 232);
    EXPECT_EQ(PlayerSetupTable[1].KeepAlive.load(), KEEP_ALIVE_LIMIT);  // 0xf0 + 0x40, capped
  }
}

TEST_F(TransportTest, AnIdleArmedReceptionAsksAtTheNextPollThenEveryFourth) {
  BeClient();
  NetTransferBeginReceive();
  std::vector<uint32_t> askedAt;
  for (uint32_t poll = 1; poll <= 13; ++poll) {
    NetReceivePoll();
    // Taking the log after every poll ties each request to the poll that sent it.
    for (const Datagram& d : TakeSent()) {
      const Bytes request = Open(d.bytes);
      EXPECT_EQ(ReadU32(request.data()), NET_MSG_CHUNK_REQUEST);
      // No chunk has arrived, so each repeat asks for offset 0 again.
      EXPECT_EQ(ReadU32(request.data() + 16), 0u);
      EXPECT_TRUE(SameNetAddress(d.address, HostAddress));
      askedAt.push_back(poll);
    }
  }
  EXPECT_EQ(askedAt, (std::vector<uint32_t>{1, 5, 9, 13}));
  // A reception without its complete block reports failure, so callers cannot tell waiting from
  // idle by this result alone.
  EXPECT_TRUE(NetTransferPoll().Failed());
  // Idle again: nothing more is asked.
  NetTransferReset();
  for (int i = 0; i < 8; ++i) NetReceivePoll();
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(TransportTest, OnlyTheNextChunkFromTheHostWithTheFirstTotalIsTaken) {
  BeClient();
  NetTransferBeginReceive();
  auto chunk = [](uint32_t offset, uint32_t total, uint8_t fill) {
    Bytes p = Packet(NET_MSG_DATA_CHUNK, {{16, offset}, {20, total}});
    // The whole data part gets one byte value, so the finished block shows which packet each part
    // came from. The fill 0xee marks chunks that must not be stored once the first one is in.
    std::fill(p.begin() + 24, p.end(), fill);
    return p;
  };
  struct Case {
    const char* what;
    NetAddress from;
    uint32_t sessionId;
    Bytes plain;
    // The total is 300, so the first chunk of 232 leaves 68, and the second needs only 68 of its
    // 232 data bytes. NetTransferPoll must succeed exactly when this is 0.
    uint32_t missingAfter;  // 0xffffffff: not yet sized
  } const cases[] = {
      {"from a stranger", Address(7), STRANGER_ID, chunk(0, 300, 1), ~0u},
      {"host's id from another port", Address(1, 930), HOST_ID, chunk(0, 300, 1), ~0u},
      {"total above 16 MB", Address(1), HOST_ID, chunk(0, NET_TRANSFER_MAX_BYTES + 1, 1), ~0u},
      {"total 0", Address(1), HOST_ID, chunk(0, 0, 1), ~0u},
      {"first chunk not at 0", Address(1), HOST_ID, chunk(232, 300, 1), ~0u},
      {"first chunk", Address(1), HOST_ID, chunk(0, 300, 0xa1), 68},
      {"the same again", Address(1), HOST_ID, chunk(0, 300, 0xee), 68},
      {"another total", Address(1), HOST_ID, chunk(232, 301, 0xee), 68},
      {"ahead", Address(1), HOST_ID, chunk(464, 300, 0xee), 68},
      {"the rest", Address(1), HOST_ID, chunk(232, 300, 0xb2), 0},
      {"after completion", Address(1), HOST_ID, chunk(232, 300, 0xee), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears requests left from the case before, so the count below covers only this chunk's own
    // request.
    TakeSent();
    Arrive(c.from, Seal(c.plain, c.sessionId));
    NetReceivePoll();
    EXPECT_EQ(Queued(), 0u);
    const Result<NetTransferBlock> block = NetTransferPoll();
    // The cases build on each other: a wrongly accepted chunk would shift or overwrite the block
    // for the rows after it, so their order matters.
    EXPECT_EQ(block.Ok(), c.missingAfter == 0);
    if (std::string(c.what) == "first chunk") {
      const std::vector<Datagram> sent = TakeSent();
      ASSERT_EQ(sent.size(), 1u);  // the request for the next offset, at once
      EXPECT_EQ(ReadU32(Open(sent[0].bytes).data() + 16), 232u);
    }
  }
  const Result<NetTransferBlock> block = NetTransferPoll();
  ASSERT_TRUE(block.Ok());
  ASSERT_EQ(block.value.size, 300u);
  // Any 0xee here would mean that a repeated, foreign or late chunk had been written over good
  // data.
  for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(block.value.data[i], i < 232 ? 0xa1 : 0xb2) << i;
  // Chunks raised the host's keep-alive, capped.
  EXPECT_EQ(HostKeepAlive.load(), KEEP_ALIVE_LIMIT);
  NetTransferReset();
  EXPECT_TRUE(NetTransferPoll().Failed());
}

TEST_F(TransportTest, ABlockCrossesBothWaysThroughTheTransport) {
  // One machine that is its own host: every datagram it sends comes back.
  const NetAddress self = Address(5);
  {
    std::lock_guard guard(Network.lock);
    Network.loopback = true;
    Network.loopbackSender = self;
  }
  NetNewSessionId();
  // The host's address and id and participant 0 are all this machine, so the same transport
  // accepts its own requests as the host and its own chunks as the client.
  HostAddress = self;
  HostSessionId.store(NetOwnSessionId.load());
  SetParticipant(0, NetOwnSessionId.load(), self);
  PlayerSetupCount.store(1);
  Bytes source(5000);
  // Mixing in the high byte keeps the pattern from repeating every 256 bytes, so a chunk stored at
  // the wrong offset would show.
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i ^ (i >> 8));
  NetTransferSetSource(source.data(), uint32_t(source.size()));
  NetTransferBeginReceive();
  int polls = 0;
  // The bound of 100 polls makes a stalled transfer fail the checks below and not hang.
  while (NetTransferPoll().Failed() && polls < 100) {
    NetReceivePoll();
    ++polls;
  }
  const Result<NetTransferBlock> block = NetTransferPoll();
  ASSERT_TRUE(block.Ok());
  ASSERT_EQ(block.value.size, source.size());
  EXPECT_TRUE(std::equal(source.begin(), source.end(), block.value.data));
  // Sent datagrams are back in the incoming queue at once, so one poll can go through many rounds
  // of request and chunk. Waiting for the repeat every fourth poll would take far more than 3.
  EXPECT_LE(polls, 3);  // each chunk's request goes out at once
  // 5000 bytes need 22 chunks. The last one starts at 21 * 232 = 4872 and carries 128 bytes, but
  // progress counts it in full: 5104.
  EXPECT_EQ(PlayerSetupTable[0].TransferProgress.load(), 21u * 232 + 232);
  EXPECT_FALSE(NetHasPendingPackets());
  // The source is a local vector, so the transport must let go of the pointer before the test
  // returns.
  NetTransferSetSource(nullptr, 0);
}

TEST_F(TransportTest, AFullQueueDropsTheNewestAndDropPendingEmptiesIt) {
  for (uint32_t i = 0; i < NET_RECEIVE_PACKETS; ++i)
    Arrive(Address(2), Seal(Packet(LOBBY_MESSAGE, {{16, i}}), CLIENT_ID + i));
  NetReceivePoll();
  // One place always stays free: equal read and write indexes mean an empty ring, so a completely
  // filled one would look empty.
  EXPECT_EQ(Queued(), 255u);
  // Each packet has its own session id, which shows that the last arrival was dropped and not an
  // older one.
  EXPECT_TRUE(NetFindPacketFrom(CLIENT_ID + 254));
  EXPECT_FALSE(NetFindPacketFrom(CLIENT_ID + 255));
  NetReceivedPacket got;
  ASSERT_TRUE(NetReadPacket(&got).Ok());
  EXPECT_EQ(ReadU32(got.Packet + 16), 0u);
  // One freed place: the ring takes one more, across its end.
  Arrive(Address(2), Seal(Packet(LOBBY_MESSAGE, {{16, 999}}), CLIENT_ID));
  // Only one place was freed, so of these two arrivals the first is queued and the second dropped.
  Arrive(Address(2), Seal(Packet(LOBBY_MESSAGE, {{16, 1000}}), CLIENT_ID));
  NetReceivePoll();
  EXPECT_EQ(Queued(), 255u);
  NetDropPendingPackets();
  EXPECT_FALSE(NetHasPendingPackets());
  EXPECT_TRUE(NetReadPacket(&got).Failed());
}

TEST_F(TransportTest, ABusyLockSkipsThePollAndFindAnswersNone) {
  Arrive(Address(2), Seal(Packet(LOBBY_MESSAGE), CLIENT_ID));
  // Setting the lock by hand stands for another thread that is inside the transport.
  NetTransportLock.store(1);
  NetReceivePoll();
  // The poll count is the clock for ping times and must go on even when the poll has to skip its
  // work.
  EXPECT_EQ(NetPollCount.load(), 1u);  // counted, nothing read
  EXPECT_EQ(Queued(), 0u);
  NetTransportLock.store(0);
  // The datagram was left in the driver during the skipped poll, so this one finds it.
  NetReceivePoll();
  NetTransportLock.store(1);
  // The packet is in the queue, yet a busy lock gives false. A false answer therefore does not
  // prove that nothing is there, and the same question after the release gives true.
  EXPECT_FALSE(NetFindPacketFrom(CLIENT_ID));
  NetTransportLock.store(0);
  EXPECT_TRUE(NetFindPacketFrom(CLIENT_ID));
}

TEST_F(TransportTest, NewSessionIdsKeepTheProtocolMark) {
  // Several ids are made, so that a mark kept only by chance would hardly pass.
  for (int i = 0; i < 16; ++i) {
    NetNewSessionId();
    EXPECT_EQ(NetOwnSessionId.load() >> 16, NET_SESSION_ID_MARK);
  }
}

// The poll on a timer-like thread against the main thread's readers and the
// transfer's completion test (run under ThreadSanitizer in CI).
TEST_F(TransportTest, ThePollOnItsThreadAndTheMainThreadReaders) {
  BeClient();
  constexpr uint32_t kPackets = 2000;
  constexpr uint32_t kBlock = 3000;
  NetTransferBeginReceive();
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop.load()) {
      NetReceivePoll();
      std::this_thread::yield();
    }
  });
  std::thread peer([&] {
    // The host: serves every request the poll sends it, and sends queued packets.
    uint32_t next = 0;
    while (!stop.load()) {
      // As a client with no packets of its own to send, the transport sends only chunk requests
      // here, so the offset is read without looking at the type.
      for (const Datagram& d : TakeSent()) {
        const Bytes request = Open(d.bytes);
        const uint32_t offset = ReadU32(request.data() + 16);
        Bytes c = Packet(NET_MSG_DATA_CHUNK, {{16, offset}, {20, kBlock}});
        // Each data byte is its position in the block modulo 256, which the reader below can check
        // without a copy. The bound on kBlock leaves the end of the last chunk zero.
        for (uint32_t i = 24; i < 256 && offset + i - 24 < kBlock; ++i) c[i] = uint8_t(offset + i - 24);
        Arrive(HostAddress, Seal(c, HOST_ID));
      }
      size_t waiting;
      {
        // The inner scope releases the mutex before Arrive locks it again; std::mutex is not
        // recursive, and locking it twice on one thread would not work.
        std::lock_guard guard(Network.lock);
        waiting = Network.incoming.size();
      }
      // Never more in flight than the ring holds: a full ring drops by design.
      if (next < kPackets && Queued() + waiting < 200)
        Arrive(Address(1), Seal(Packet(LOBBY_MESSAGE, {{16, next++}}), HOST_ID));
      std::this_thread::yield();
    }
  });
  uint32_t expected = 0;
  // Results are kept in flags and checked after the joins. A fatal assertion in the loop would
  // return with both threads still joinable, and the std::thread destructor would then end the
  // process.
  bool inOrder = true, blockDone = false, blockRight = false;
  // A lost packet or a stalled transfer runs into this deadline and fails the checks, where an
  // open loop would never end.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (inOrder && (expected < kPackets || !blockDone) && std::chrono::steady_clock::now() < until) {
    NetReceivedPacket got;
    if (NetHasPendingPackets() && NetReadPacket(&got).Ok()) {
      // Packets carry consecutive numbers, so one comparison finds loss, repetition and reordering
      // alike.
      inOrder = ReadU32(got.Packet + 16) == expected;
      ++expected;
    }
    if (!blockDone) {
      if (const Result<NetTransferBlock> block = NetTransferPoll(); block.Ok()) {
        blockRight = block.value.size == kBlock;
        for (uint32_t i = 0; blockRight && i < kBlock; ++i) blockRight = block.value.data[i] == uint8_t(i);
        blockDone = true;
      }
    }
    (void)NetFindPacketFrom(HOST_ID);
  }
  // Both threads use locals of this function by reference, so they are stopped and joined before
  // the results are judged and the locals go away.
  stop.store(true);
  poller.join();
  peer.join();
  // The counter has already moved past the last packet read, so expected - 1 names the one that
  // was out of order.
  EXPECT_TRUE(inOrder) << "packet " << expected - 1;
  EXPECT_EQ(expected, kPackets);
  EXPECT_TRUE(blockDone && blockRight);
}

}  // namespace
}  // namespace net_test
