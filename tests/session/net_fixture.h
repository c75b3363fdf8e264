// A network of one: the driver's datagram calls replaced by a queue the test
// fills and a log of what the transport sent, with helpers that build sealed
// datagrams as a peer would.
#pragma once

#include <optional>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "gui/net_transport_buffers.h"
#include "platform/bytes.h"
#include "platform/network_driver.h"
#include "session/net/net_cipher.h"
#include "session/net/net_peers.h"
#include "session/net/net_transport.h"
#include "support/arena.h"

namespace net_test {

using Bytes = std::vector<uint8_t>;

struct Datagram {
  NetAddress address;
  Bytes bytes;
};

struct FakeNetwork {
  std::mutex lock;
  std::deque<Datagram> incoming;
  std::vector<Datagram> sent;
  // Sent datagrams come back as received from `loopbackSender`.
  bool loopback = false;
  NetAddress loopbackSender{};
};
inline FakeNetwork Network;

inline std::optional<uint32_t> FakeReceive(NetAddress* sender, uint32_t capacity, uint8_t* buffer) {
  std::lock_guard guard(Network.lock);
  if (Network.incoming.empty()) return std::nullopt;
  Datagram d = std::move(Network.incoming.front());
  Network.incoming.pop_front();
  if (d.bytes.size() > capacity) return std::nullopt;  // the driver drops it whole
  if (!d.bytes.empty()) std::memcpy(buffer, d.bytes.data(), d.bytes.size());
  *sender = d.address;
  return uint32_t(d.bytes.size());
}

inline Status FakeSend(const NetAddress* to, uint32_t length, const uint8_t* buffer) {
  std::lock_guard guard(Network.lock);
  Datagram d{*to, Bytes(buffer, buffer + length)};
  if (Network.loopback) Network.incoming.push_back({Network.loopbackSender, d.bytes});
  Network.sent.push_back(std::move(d));
  return Success();
}

inline NetAddress Address(uint8_t last, uint16_t port = 929) {
  NetAddress a{};
  a.family = 2;
  a.port[0] = uint8_t(port >> 8);
  a.port[1] = uint8_t(port);
  a.address[0] = 127;
  a.address[3] = last;
  return a;
}

// A plain packet of the type word's length with dwords after the header.
inline Bytes Packet(uint32_t typeWord, std::initializer_list<std::pair<uint32_t, uint32_t>> fields = {}) {
  Bytes p(size_t(NetPacketUnits(typeWord)) * NET_UNIT_BYTES, 0);
  if (p.size() >= 4) WriteU32(p.data(), typeWord);
  for (auto [offset, value] : fields) WriteU32(p.data() + offset, value);
  return p;
}

// Stamps and enciphers as a peer with the given session id would.
inline Bytes Seal(Bytes plain, uint32_t sessionId, uint32_t sequence = 1) {
  if (plain.size() < NET_HEADER_BYTES) return plain;
  WriteU32(plain.data() + 4, sessionId);
  WriteU32(plain.data() + 8, sequence);
  WriteU32(plain.data() + 12, NetPacketCheck(plain.data(), uint32_t(plain.size() / NET_UNIT_BYTES)));
  Bytes cipher(plain.size());
  EncipherBlocks(NetTransportKey, cipher.data(), uint32_t(plain.size()), plain.data());
  return cipher;
}

inline Bytes Open(const Bytes& cipher) {
  Bytes plain(cipher.size());
  DecipherBlocks(NetTransportKey, plain.data(), uint32_t(cipher.size()), cipher.data());
  return plain;
}

inline void Arrive(const NetAddress& from, Bytes bytes) {
  std::lock_guard guard(Network.lock);
  Network.incoming.push_back({from, std::move(bytes)});
}

inline std::vector<Datagram> TakeSent() {
  std::lock_guard guard(Network.lock);
  std::vector<Datagram> out;
  out.swap(Network.sent);
  return out;
}

constexpr uint32_t HOST_ID = 0x12340011;
constexpr uint32_t CLIENT_ID = 0x12340022;
constexpr uint32_t STRANGER_ID = 0x12340033;

inline void SetParticipant(uint32_t index, uint32_t sessionId, const NetAddress& address) {
  WriteU32(PlayerSetupTable[index].InfoHeader + 4, sessionId);
  PlayerSetupTable[index].Address = address;
  PlayerSetupTable[index].KeepAlive.store(0);
  PlayerSetupTable[index].TransferProgress.store(0);
  PlayerSetupTable[index].PingPolls.store(0);
}

class TransportTest : public test_support::ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    saved_ = NetVectors;
    NetVectors.ReceiveDatagram = FakeReceive;
    NetVectors.SendDatagram = FakeSend;
    {
      std::lock_guard guard(Network.lock);
      Network.incoming.clear();
      Network.sent.clear();
      Network.loopback = false;
    }
    ASSERT_TRUE(AllocateNetTransportBuffers().Ok());
    NetTransportKey = NetDefaultKey;
    ResetNetTransport();
    // Whole records: flags and pictures another test left must not carry over.
    static const PlayerSetupRecord blank{};
    for (uint32_t i = 0; i < MAX_PARTICIPANTS; ++i) {
      CopySetupRecord(PlayerSetupTable[i], blank);
      SetParticipant(i, 0, NetAddress{});
    }
    PlayerSetupCount.store(0);
    LobbyPlayerCount.store(0);
    HostAddress = NetAddress{};
    HostSessionId.store(0);
    HostKeepAlive.store(0);
  }
  void TearDown() override {
    ResetNetTransport();
    FreeNetTransportBuffers();
    NetVectors = saved_;
    ArenaTest::TearDown();
  }

  // This machine as a client of HOST_ID at 127.0.0.1.
  void BeClient() {
    HostAddress = Address(1);
    HostSessionId.store(HOST_ID);
  }
  // This machine as the host of clients CLIENT_ID at 127.0.0.2 and one more at .3.
  void BeHost() {
    SetParticipant(0, NetOwnSessionId.load(), Address(9));
    SetParticipant(1, CLIENT_ID, Address(2));
    SetParticipant(2, CLIENT_ID + 1, Address(3));
    PlayerSetupCount.store(3);
    LobbyPlayerCount.store(3);
  }

  static uint32_t Queued() {
    return (NetReceiveRing.WriteIndex.load() - NetReceiveRing.ReadIndex.load()) % NET_RECEIVE_PACKETS;
  }

 private:
  NetVectorTable saved_{};
};

}  // namespace net_test
