// The datagram transport's rings, allocated with the window system so that the
// 125 Hz receive poll runs from start-up to shutdown. Until the network session
// installs its receive routine the poll does nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/result.h"

constexpr uint32_t NET_RECEIVE_PACKETS = 256;
constexpr uint32_t NET_RECEIVE_PACKET_BYTES = 256;
constexpr uint32_t NET_RECEIVE_SENDER_BYTES = 128;
constexpr uint32_t NET_SEND_RING_BYTES = 0x2000;
constexpr uint32_t NET_SEND_ADDRESS_SLOTS = 256;
constexpr uint32_t NET_ADDRESS_BYTES = 16;
constexpr uint32_t NET_POLL_RATE_HZ = 125;

struct NetReceiveRingRecord {
  uint8_t* Packets;  // NET_RECEIVE_PACKETS x NET_RECEIVE_PACKET_BYTES
  uint8_t* Senders;  // NET_RECEIVE_PACKETS x NET_RECEIVE_SENDER_BYTES
  uint32_t ReadIndex;
  uint32_t WriteIndex;
};
struct NetSendRingRecord {
  uint8_t* Bytes;      // NET_SEND_RING_BYTES
  uint8_t* Addresses;  // NET_SEND_ADDRESS_SLOTS x NET_ADDRESS_BYTES
  uint32_t ReadIndex;
  uint32_t WriteIndex;
};
extern NetReceiveRingRecord NetReceiveRing;
extern NetSendRingRecord NetSendRing;

// The session's receive routine, run by the poll on the timer thread.
extern std::atomic<void (*)()> NetReceivePollRoutine;
void NetPollReceive();

// Allocates the four buffers and zeroes the indexes; on failure frees what it got.
Status AllocateNetTransportBuffers();
void FreeNetTransportBuffers();
