// The datagram transport's rings, allocated with the window system so that the
// 125 Hz receive poll runs from start-up to shutdown. Until the network session
// installs its receive routine the poll does nothing.
//
// The receive ring is filled on the timer thread and read on the main thread:
// a slot is complete before the write index that covers it is published
// (release), and a reader sees it through an acquire load. The send ring is
// the main thread's alone; the poll answers from a buffer of its own.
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
  std::atomic<uint32_t> ReadIndex;
  std::atomic<uint32_t> WriteIndex;
};
struct NetSendRingRecord {
  uint8_t* Bytes;      // NET_SEND_RING_BYTES
  uint8_t* Addresses;  // NET_SEND_ADDRESS_SLOTS x NET_ADDRESS_BYTES
  uint32_t Index;      // in 32-byte units
};
extern NetReceiveRingRecord NetReceiveRing;
extern NetSendRingRecord NetSendRing;

// The session's receive routine, run by the poll on the timer thread.
extern std::atomic<void (*)()> NetReceivePollRoutine;
void NetPollReceive();

// Allocates the four buffers and zeroes the indexes; on failure frees what it got.
Status AllocateNetTransportBuffers();
void FreeNetTransportBuffers();
