// A UDP relay for network runs of the real binary: every instance started with
// VOSTRAK_HOST_UDP_RELAY=<Address()> sends through it (each datagram in an
// envelope naming its destination) and hears only what it delivers. A seeded
// generator decides which datagrams it drops, duplicates or holds back behind
// later ones, and which forged datagrams it adds: damaged, of wrong sizes,
// restamped with a stranger's session, or claiming another sender.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A UDP port free on 127.0.0.1 to 127.0.0.<lastAddress> at this moment (0 if none was found).
int FreeLoopbackPort(int lastAddress);

struct RelayFaults {
  uint32_t dropPercent = 0;
  uint32_t duplicatePercent = 0;
  uint32_t delayPercent = 0;    // held back behind 1 to maxHeldBehind later datagrams
  uint32_t maxHeldBehind = 8;
  uint32_t forgePercent = 0;    // after a delivered datagram, a forged one to the same destination
  // A client's command message rewritten in place (session, sender and
  // sequence kept) to a command of the table with random participant and
  // arguments: what a modified client could send.
  uint32_t rewriteCommandPercent = 0;
};

struct RelayCounts {
  uint64_t delivered = 0, dropped = 0, duplicated = 0, delayed = 0, forged = 0, rewritten = 0;
  // Turn entries carrying an order (a command other than the start-up ready),
  // by the participant byte of the entry, copies and resends counted.
  uint64_t orders[8] = {};
};

class UdpRelay {
 public:
  explicit UdpRelay(uint32_t seed);
  ~UdpRelay();
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  bool Ok() const { return socket_ >= 0; }
  // "a.b.c.d:port" for VOSTRAK_HOST_UDP_RELAY.
  std::string Address() const;
  void SetFaults(const RelayFaults& faults);
  RelayCounts Counts();

 private:
  struct Datagram {
    sockaddr_in source{}, destination{};
    std::vector<uint8_t> bytes;
    uint32_t heldBehind = 0;
  };
  void Run();
  void Handle(Datagram d);
  void Deliver(const Datagram& d);
  void Forge(const Datagram& real);
  void FlipCheckedBit(std::vector<uint8_t>& bytes);
  void ReleaseHeld(bool all);
  bool RewriteCommand(std::vector<uint8_t>& bytes);
  void CountOrders(const std::vector<uint8_t>& bytes);

  int socket_ = -1;
  sockaddr_in address_{};
  std::atomic<bool> stop_{false};
  std::mutex lock_;  // faults_, counts_
  RelayFaults faults_;
  RelayCounts counts_;
  std::mt19937 random_;
  std::deque<Datagram> held_;
  std::vector<sockaddr_in> endpoints_;  // every source seen
  std::thread thread_;
};

}  // namespace test_support
