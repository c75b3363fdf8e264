// The datagram transport: every packet stamped with the sender's session id, a
// sequence number and a check word, enciphered whole and sent on the one UDP
// socket; a 125 Hz poll on the timer thread deciphers and checks what arrives,
// answers block-transfer and ping traffic itself and queues the rest for the
// turn and lobby protocols.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel_vectors.h"
#include "platform/network_driver.h"
#include "platform/result.h"

constexpr uint32_t NET_UNIT_BYTES = 32;
constexpr uint32_t NET_MAX_UNITS = 8;
constexpr uint32_t NET_PACKET_BYTES = NET_UNIT_BYTES * NET_MAX_UNITS;
constexpr uint32_t NET_HEADER_BYTES = 16;
constexpr uint32_t NET_SENDER_SLOT_BYTES = 128;

// Type words: (length in units << 16) | type.
constexpr uint32_t NET_MSG_DATA_CHUNK = 0x80030;
constexpr uint32_t NET_MSG_CHUNK_REQUEST = 0x10031;
constexpr uint32_t NET_MSG_PING = 0x10032;
constexpr uint32_t NET_MSG_PONG = 0x10033;

constexpr uint32_t NET_CHUNK_OFFSET_AT = 0x10;
constexpr uint32_t NET_CHUNK_TOTAL_AT = 0x14;
constexpr uint32_t NET_CHUNK_DATA_AT = 0x18;
constexpr uint32_t NET_CHUNK_DATA_BYTES = 232;
constexpr uint32_t NET_TRANSFER_MAX_BYTES = 16u << 20;
constexpr uint32_t NET_TRANSFER_RETRY_POLLS = 4;

constexpr uint32_t NET_SESSION_ID_START = 0x12340000;
constexpr uint32_t NET_SESSION_ID_MARK = 0x1234;  // high half of every peer's id

// The header's fields in the packet's first 16 bytes.
struct NetPacketHeader {
  uint32_t TypeWord;
  uint32_t SessionId;
  uint32_t Sequence;
  uint32_t Check;
};
static_assert(sizeof(NetPacketHeader) == NET_HEADER_BYTES);
NetPacketHeader ReadNetPacketHeader(const uint8_t* packet);
inline uint32_t NetPacketUnits(uint32_t typeWord) { return typeWord >> 16; }
// XOR of the packet's dwords with the check field taken as 0.
uint32_t NetPacketCheck(const uint8_t* packet, uint32_t units);

extern SpinLockWord NetTransportLock;
extern std::atomic<uint32_t> NetOwnSessionId;
extern std::atomic<uint32_t> NetSendCounter;
extern std::atomic<uint32_t> NetPollCount;

struct NetReceivedPacket {
  uint8_t Packet[NET_PACKET_BYTES];  // deciphered; bytes past its length are 0
  uint8_t Sender[NET_SENDER_SLOT_BYTES];  // the sender's address in the first 16 bytes
  NetAddress SenderAddress() const;
};

// Stamps the caller's packet (it keeps its plain text), enciphers a copy into
// the send ring and sends length x 32 bytes. Main thread only. A packet whose
// length field is 0 or above 8 is not sent; a send failure is not reported.
void NetSendPacket(const NetAddress* address, uint8_t* packet);
// Copies out and dequeues the oldest queued packet; fails (no number) when none.
Status NetReadPacket(NetReceivedPacket* out);
// Whether an unread queued packet carries the session id; no when the lock is busy.
bool NetFindPacketFrom(uint32_t sessionId);
void NetDropPendingPackets();
bool NetHasPendingPackets();

struct NetTransferBlock {
  const uint8_t* data;
  uint32_t size;
};
// Receiving a block: Reset frees a received block and goes idle; BeginReceive
// arms a reception whose first request leaves at the next poll; Poll reports
// the complete block (the transport's until the next Reset or BeginReceive).
void NetTransferReset();
void NetTransferBeginReceive();
Result<NetTransferBlock> NetTransferPoll();
// Serving a block: the source stays untouched by the caller and served until
// it is set to null (after which the poll no longer reads it).
void NetTransferSetSource(const uint8_t* source, uint32_t size);

void NetNewSessionId();
void SetGuiIdleHook(void (*routine)(), SpinLockWord* lock);

// The receive poll (timer thread), the routine of the window system's 125 Hz
// poll (NetReceivePollRoutine). LoadNetTransportKey runs before it starts.
void NetReceivePoll();

// Tests: the transport's own state back to its start values (poll not running).
void ResetNetTransport();
