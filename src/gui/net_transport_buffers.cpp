/*
 * Owns the storage behind the datagram rings: four heap blocks reached through two global records,
 * plus the hook that lets a receive routine be plugged into the poll. Allocation either fills all
 * four pointers and zeroes the indexes or releases what it took, and freeing nulls the pointers,
 * so the pair can be run again in turn.
 */
#include "gui/net_transport_buffers.h"

#include "platform/kernel_vectors.h"

NetReceiveRingRecord NetReceiveRing = {};
NetSendRingRecord NetSendRing = {};
std::atomic<void (*)()> NetReceivePollRoutine{nullptr};

namespace {

Result<uint8_t*> AllocateBuffer(uint32_t size) {
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(size);
  if (block.Failed()) return Status(block);
  return static_cast<uint8_t*>(block.value);
}

// Takes the pointer by reference to null it, which makes a second free harmless.
void FreeBuffer(uint8_t*& buffer) {
  if (buffer) IgnoreFailure(KernelVectors.MemoryVectors.Free(buffer));
  buffer = nullptr;
}

}  // namespace

void NetPollReceive() {
  // One load serves both the test and the call, so a routine cleared in between cannot lead to a
  // null call.
  if (void (*routine)() = NetReceivePollRoutine.load(std::memory_order_acquire)) routine();
}

// Expects the pointers to be null on entry, since it overwrites them.
Status AllocateNetTransportBuffers() {
  struct Need {
    uint8_t** buffer;
    uint32_t size;
  } const needs[] = {
      {&NetReceiveRing.Packets, NET_RECEIVE_PACKETS * NET_RECEIVE_PACKET_BYTES},
      {&NetReceiveRing.Senders, NET_RECEIVE_PACKETS * NET_RECEIVE_SENDER_BYTES},
      {&NetSendRing.Bytes, NET_SEND_RING_BYTES},
      {&NetSendRing.Addresses, NET_SEND_ADDRESS_SLOTS * NET_ADDRESS_BYTES},
  };
  for (const Need& need : needs) {
    const Result<uint8_t*> buffer = AllocateBuffer(need.size);
    if (buffer.Failed()) {
      FreeNetTransportBuffers();
      return Status(buffer);
    }
    *need.buffer = buffer.value;
  }
  NetReceiveRing.ReadIndex = NetReceiveRing.WriteIndex = 0;
  NetSendRing.ReadIndex = NetSendRing.WriteIndex = 0;
  return Success();
}

void FreeNetTransportBuffers() {
  FreeBuffer(NetReceiveRing.Packets);
  FreeBuffer(NetReceiveRing.Senders);
  FreeBuffer(NetSendRing.Bytes);
  FreeBuffer(NetSendRing.Addresses);
}
