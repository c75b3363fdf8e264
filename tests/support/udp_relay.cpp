#include "support/udp_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "session/net/lobby_protocol.h"
#include "session/net/net_cipher.h"
#include "session/net/net_transport.h"

namespace test_support {
namespace {

constexpr size_t kEnvelope = 8;  // {IPv4 address, port, 0, 0}, network order

bool Same(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

uint32_t Dword(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void SetDword(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Deciphers a real datagram, lets `change` alter the plain packet, then
// stamps a fresh check word and enciphers it again: a packet that passes the
// transport's check but must still be refused.
template <class Change>
bool Restamp(std::vector<uint8_t>& bytes, Change change) {
  if (bytes.empty() || bytes.size() % NET_UNIT_BYTES != 0 || bytes.size() > NET_PACKET_BYTES) return false;
  uint8_t plain[NET_PACKET_BYTES] = {};
  DecipherBlocks(NetDefaultKey, plain, uint32_t(bytes.size()), bytes.data());
  change(plain);
  SetDword(plain + 12, 0);
  uint32_t check = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) check ^= Dword(plain + i);
  SetDword(plain + 12, check);
  EncipherBlocks(NetDefaultKey, bytes.data(), uint32_t(bytes.size()), plain);
  return true;
}

// The join handshake: anyone may join, so a valid-looking join from a new
// address or session is a new player, not a forgery to refuse.
bool IsJoinMessage(const std::vector<uint8_t>& bytes) {
  if (bytes.empty() || bytes.size() % NET_UNIT_BYTES != 0 || bytes.size() > NET_PACKET_BYTES) return false;
  uint8_t plain[NET_PACKET_BYTES] = {};
  DecipherBlocks(NetDefaultKey, plain, uint32_t(bytes.size()), bytes.data());
  const uint32_t type = Dword(plain);
  return type == NET_MSG_JOIN_QUERY || type == NET_MSG_SESSION_INFO || type == NET_MSG_PLAYER_INFO ||
         type == NET_MSG_ACCEPTED;
}

}  // namespace

int FreeLoopbackPort(int lastAddress) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &length);
    const int port = ntohs(a.sin_port);
    close(probe);
    bool free = true;
    for (int last = 1; last <= lastAddress && free; ++last) {
      const int s = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in b{};
      b.sin_family = AF_INET;
      b.sin_port = htons(uint16_t(port));
      b.sin_addr.s_addr = htonl(0x7f000000u | uint32_t(last));
      free = bind(s, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
      close(s);
    }
    if (free) return port;
  }
  return 0;
}

UdpRelay::UdpRelay(uint32_t seed) : random_(seed) {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return;
  address_.sin_family = AF_INET;
  address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address_;
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address_), &length) != 0) {
    ::close(socket_);
    socket_ = -1;
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

UdpRelay::~UdpRelay() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) ::close(socket_);
}

std::string UdpRelay::Address() const {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address_.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address_.sin_port));
}

void UdpRelay::SetFaults(const RelayFaults& faults) {
  std::lock_guard guard(lock_);
  faults_ = faults;
}

RelayCounts UdpRelay::Counts() {
  std::lock_guard guard(lock_);
  return counts_;
}

void UdpRelay::Run() {
  std::vector<uint8_t> buffer(65536);
  while (!stop_) {
    pollfd p{socket_, POLLIN, 0};
    // Held datagrams go out when traffic pauses: a hold never strands one.
    if (::poll(&p, 1, 2) <= 0) {
      ReleaseHeld(true);
      continue;
    }
    Datagram d;
    socklen_t length = sizeof d.source;
    const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&d.source), &length);
    if (n < ssize_t(kEnvelope)) continue;
    d.destination.sin_family = AF_INET;
    std::memcpy(&d.destination.sin_addr.s_addr, buffer.data(), 4);
    std::memcpy(&d.destination.sin_port, buffer.data() + 4, 2);
    d.bytes.assign(buffer.begin() + kEnvelope, buffer.begin() + n);
    Handle(std::move(d));
  }
}

void UdpRelay::Handle(Datagram d) {
  bool known = false;
  for (const sockaddr_in& e : endpoints_) known = known || Same(e, d.source);
  if (!known) endpoints_.push_back(d.source);
  CountOrders(d.bytes);
  std::uniform_int_distribution<uint32_t> percent0(0, 99);
  RelayFaults faults;
  {
    std::lock_guard guard(lock_);
    faults = faults_;
  }
  if (percent0(random_) < faults.rewriteCommandPercent && RewriteCommand(d.bytes)) {
    std::lock_guard guard(lock_);
    ++counts_.rewritten;
  }
  std::uniform_int_distribution<uint32_t> percent(0, 99);
  if (percent(random_) < faults.dropPercent) {
    std::lock_guard guard(lock_);
    ++counts_.dropped;
  } else if (percent(random_) < faults.delayPercent) {
    d.heldBehind = 1 + random_() % std::max<uint32_t>(faults.maxHeldBehind, 1);
    std::lock_guard guard(lock_);
    ++counts_.delayed;
    held_.push_back(d);
  } else {
    Deliver(d);
    if (percent(random_) < faults.duplicatePercent) {
      Deliver(d);
      std::lock_guard guard(lock_);
      ++counts_.duplicated;
    }
  }
  if (percent(random_) < faults.forgePercent) Forge(d);
  ReleaseHeld(false);
}

void UdpRelay::CountOrders(const std::vector<uint8_t>& bytes) {
  constexpr uint32_t kTurnPacket = 0x20, kReady = 0x550;
  if (bytes.empty() || bytes.size() % NET_UNIT_BYTES != 0 || bytes.size() > NET_PACKET_BYTES) return;
  uint8_t plain[NET_PACKET_BYTES] = {};
  DecipherBlocks(NetDefaultKey, plain, uint32_t(bytes.size()), bytes.data());
  const uint32_t type = Dword(plain);
  const uint32_t entries = type >> 16;
  if ((type & 0xffff) != kTurnPacket || entries == 0 || entries * NET_UNIT_BYTES != bytes.size()) return;
  std::lock_guard guard(lock_);
  for (uint32_t e = 0; e < entries; ++e) {
    const uint32_t word = Dword(plain + e * NET_UNIT_BYTES + 16);
    if ((word >> 8) != 0 && (word >> 8) != kReady && (word & 0xff) < 8) ++counts_.orders[word & 0xff];
  }
}

bool UdpRelay::RewriteCommand(std::vector<uint8_t>& bytes) {
  // The command ids of the table, but not the one that ends the game.
  static const uint32_t ids[] = {0x310,  0x340,  0x370,  0x3f0,  0x470,  0x550,  0x660,  0x7e0,
                                 0x8f0,  0x9a0,  0xbe0,  0xfe0,  0x1030, 0x12d0, 0x13a0, 0x14f0,
                                 0x1570, 0x1620, 0x16b0, 0x1700, 0x1770, 0x17a0, 0x1810, 0x18c0};
  // Arguments near the edges of every table: small indices, counts, ids past the end.
  auto argument = [this]() -> uint32_t {
    static const uint32_t edges[] = {0, 1, 7, 8, 9, 0xff, 0x100, 0xffff, 0x7fffffff, 0x80000000u, 0xffffffffu};
    return random_() % 2 ? edges[random_() % std::size(edges)] : random_() % 64;
  };
  bool command = false;
  const bool ok = Restamp(bytes, [&](uint8_t* plain) {
    if (Dword(plain) != 0x10021) return;
    command = true;
    SetDword(plain + 16, ids[random_() % std::size(ids)] << 8 | (random_() % 10));
    SetDword(plain + 20, argument());
    SetDword(plain + 24, argument());
    SetDword(plain + 28, argument());
  });
  return ok && command;
}

void UdpRelay::ReleaseHeld(bool all) {
  for (auto it = held_.begin(); it != held_.end();) {
    if (all || --it->heldBehind == 0) {
      Deliver(*it);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
}

void UdpRelay::Deliver(const Datagram& d) {
  std::vector<uint8_t> wrapped(kEnvelope + d.bytes.size(), 0);
  std::memcpy(wrapped.data(), &d.source.sin_addr.s_addr, 4);
  std::memcpy(wrapped.data() + 4, &d.source.sin_port, 2);
  if (!d.bytes.empty()) std::memcpy(wrapped.data() + kEnvelope, d.bytes.data(), d.bytes.size());
  ::sendto(socket_, wrapped.data(), wrapped.size(), 0, reinterpret_cast<const sockaddr*>(&d.destination),
           sizeof d.destination);
  std::lock_guard guard(lock_);
  ++counts_.delivered;
}

// The check is the XOR of the dwords and the cipher mixes little: some single
// flips leave a datagram that passes, which no receiver can tell from a real
// one. Only flips the check catches are forgeries here.
void UdpRelay::FlipCheckedBit(std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  const bool sized = bytes.size() % NET_UNIT_BYTES == 0 && bytes.size() <= NET_PACKET_BYTES;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const size_t at = random_() % bytes.size();
    const uint8_t bit = uint8_t(1u << (random_() % 8));
    bytes[at] ^= bit;
    if (!sized) return;
    uint8_t plain[NET_PACKET_BYTES] = {};
    DecipherBlocks(NetDefaultKey, plain, uint32_t(bytes.size()), bytes.data());
    uint32_t check = 0;
    for (size_t i = 0; i < bytes.size(); i += 4)
      if (i != 12) check ^= Dword(plain + i);
    if (check != Dword(plain + 12)) return;
    bytes[at] ^= bit;  // passes: try another
  }
}

void UdpRelay::Forge(const Datagram& real) {
  Datagram f = real;
  uint32_t kind = random_() % 9;
  // Kinds 4-6 and 8 keep the datagram valid under another name.
  if (kind >= 4 && kind != 7 && IsJoinMessage(real.bytes)) kind = random_() % 4;
  switch (kind) {
    case 0:  // one bit changed where the check sees it
      FlipCheckedBit(f.bytes);
      break;
    case 1: {  // random bytes of any length the transport might meet
      static const size_t lengths[] = {0, 9, 31, 32, 64, 96, 256, 288, 300};
      f.bytes.resize(lengths[random_() % std::size(lengths)]);
      for (uint8_t& b : f.bytes) b = uint8_t(random_());
      break;
    }
    case 2:  // cut short
      f.bytes.resize(f.bytes.empty() ? 0 : random_() % f.bytes.size());
      break;
    case 3:  // one unit too long
      f.bytes.resize(f.bytes.size() + NET_UNIT_BYTES, 0);
      break;
    case 4:  // a stranger's session from the real sender's address
      Restamp(f.bytes, [&](uint8_t* plain) { SetDword(plain + 4, Dword(plain + 4) ^ (1u + random_() % 0xffff)); });
      break;
    case 5:  // the real packet from a stranger's address
      f.source.sin_addr.s_addr = htonl(0x7f000000u | (60u + random_() % 100));
      break;
    case 6:  // the real packet from another port of the sender
      f.source.sin_port = htons(uint16_t(ntohs(f.source.sin_port) + 1));
      break;
    case 7:  // a length field of 0 or 9 units, checked as valid
      Restamp(f.bytes, [&](uint8_t* plain) {
        SetDword(plain, (Dword(plain) & 0xffff) | ((random_() % 2 ? 9u : 0u) << 16));
      });
      break;
    case 8:  // another participant's address on this sender's packet
      if (endpoints_.size() > 1) {
        const sockaddr_in& other = endpoints_[random_() % endpoints_.size()];
        if (Same(other, f.source)) return;
        f.source = other;
      }
      break;
  }
  Deliver(f);
  std::lock_guard guard(lock_);
  ++counts_.forged;
}

}  // namespace test_support
