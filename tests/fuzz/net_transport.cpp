// The transport's receive poll on arbitrary datagrams from the host, a known
// participant and strangers, with a block transfer armed and a source served.
// Input: records of {flags, length, bytes}; flags bit 0 seals the bytes as a
// peer would (so the handlers behind the check are reached), bits 1-2 choose
// the sender, bit 3 adds 256 to the length, bit 4 polls, bit 5 reads a packet.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "gui/net_transport_buffers.h"
#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "platform/network_driver.h"
#include "session/net/net_cipher.h"
#include "session/net/net_peers.h"
#include "session/net/net_transport.h"

namespace {

constexpr uint32_t kHostId = 0x12340011, kClientId = 0x12340022, kStrangerId = 0x12345555;

struct Arrival {
  NetAddress from;
  std::vector<uint8_t> bytes;
};
// Datagrams waiting for the transport: the input loop appends at the back, Receive takes from the
// front, so arrival order is kept.
std::deque<Arrival> incoming;

NetAddress Address(uint8_t last, uint16_t port) {
  NetAddress a{};
  a.family = 2;
  // The port is stored high byte first: 929 (0x3a1) becomes 3, 0xa1.
  a.port[0] = uint8_t(port >> 8);
  a.port[1] = uint8_t(port);
  a.address[0] = 127;
  a.address[3] = last;
  return a;
}

// An oversized datagram is already popped when its size is tested, so it is lost, and the caller
// gets the same empty result as for an empty queue.
std::optional<uint32_t> Receive(NetAddress* sender, uint32_t capacity, uint8_t* buffer) {
  if (incoming.empty()) return std::nullopt;
  Arrival a = std::move(incoming.front());
  incoming.pop_front();
  if (a.bytes.size() > capacity) return std::nullopt;
  if (!a.bytes.empty()) std::memcpy(buffer, a.bytes.data(), a.bytes.size());
  *sender = a.from;
  return uint32_t(a.bytes.size());
}

Status Send(const NetAddress*, uint32_t length, const uint8_t*) {
  if (length == 0 || length > NET_PACKET_BYTES || length % NET_UNIT_BYTES) std::abort();
  return Success();
}

uint8_t source[2000];

// Drains the packets the transport has accepted. Each must still carry a unit count in range and a
// check word at offset 12 that matches its contents.
void CheckQueue() {
  NetReceivedPacket got;
  while (NetReadPacket(&got).Ok()) {
    const uint32_t units = NetPacketUnits(ReadU32(got.Packet));
    if (units == 0 || units > NET_MAX_UNITS || NetPacketCheck(got.Packet, units) != ReadU32(got.Packet + 12))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (!InitMemoryManagerSized(0x3000000)) return false;
    NetVectors.ReceiveDatagram = Receive;
    NetVectors.SendDatagram = Send;
    for (uint32_t i = 0; i < sizeof source; ++i) source[i] = uint8_t(i);
    return AllocateNetTransportBuffers().Ok();
  }();
  if (!ready) return 0;
  // The transport and this queue outlive a single input, so both are emptied before the fixed
  // table is set up again.
  ResetNetTransport();
  incoming.clear();
  HostAddress = Address(1, 929);
  HostSessionId.store(kHostId);
  HostKeepAlive.store(0);
  // Entry 0 carries this side's own session id; entry 1 is the known participant that sender
  // choice 1 imitates.
  WriteU32(PlayerSetupTable[0].InfoHeader + 4, NetOwnSessionId.load());
  PlayerSetupTable[0].Address = Address(9, 929);
  WriteU32(PlayerSetupTable[1].InfoHeader + 4, kClientId);
  PlayerSetupTable[1].Address = Address(2, 929);
  PlayerSetupCount.store(2);
  LobbyPlayerCount.store(2);
  NetTransferSetSource(source, sizeof source);
  NetTransferBeginReceive();

  // Both arrays are indexed by the sender bits. Choice 3 pairs the participant's id and address
  // with port 930, so it differs from choice 1 in the port alone.
  const NetAddress senders[4] = {Address(1, 929), Address(2, 929), Address(7, 929), Address(2, 930)};
  const uint32_t ids[4] = {kHostId, kClientId, kStrangerId, kClientId};
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t flags = data[at];
    // With bit 3 set, a length byte of 4 asks for 260 bytes; the input's remainder then caps it.
    const size_t length = size_t(data[at + 1]) + ((flags & 8) ? 256 : 0);
    at += 2;
    const size_t taken = std::min(length, size - at);
    std::vector<uint8_t> bytes(data + at, data + at + taken);
    at += taken;
    const uint32_t who = (flags >> 1) & 3;
    if ((flags & 1) && bytes.size() >= NET_HEADER_BYTES && bytes.size() % NET_UNIT_BYTES == 0 &&
        bytes.size() <= NET_PACKET_BYTES) {
      // The order matters: the id goes in before the check is computed, and enciphering comes last
      // because it covers both. The type word stays as the input gave it, so its unit count may
      // disagree with the real size.
      WriteU32(bytes.data() + 4, ids[who]);
      const uint32_t units = uint32_t(bytes.size() / NET_UNIT_BYTES);
      WriteU32(bytes.data() + 12, NetPacketCheck(bytes.data(), units));
      EncipherBlocks(NetTransportKey, bytes.data(), uint32_t(bytes.size()), bytes.data());
    }
    incoming.push_back({senders[who], std::move(bytes)});
    // Without this bit datagrams pile up, so a later poll can meet several at once.
    if (flags & 16) NetReceivePoll();
    if (flags & 32) {
      NetReceivedPacket got;
      (void)NetReadPacket(&got);
    }
  }
  NetReceivePoll();
  CheckQueue();
  if (const Result<NetTransferBlock> block = NetTransferPoll(); block.Ok()) {
    // Touches the block's last byte so a wrong size shows up; volatile keeps the read, and an
    // empty block is skipped.
    volatile uint8_t sink = block.value.size ? block.value.data[block.value.size - 1] : 0;
    (void)sink;
  }
  NetTransferReset();
  NetTransferSetSource(nullptr, 0);
  return 0;
}
