/*
 * Moves enciphered packets of whole units over datagrams and transfers one large block from host
 * to client in chunks. Outgoing packets are stamped, checked and enciphered, then sent. The poll
 * on the timer thread deciphers and checks what arrives, handles chunks and pings itself, and
 * queues the rest in a ring that the main thread empties with NetReadPacket. The transfer keeps
 * one request outstanding: each accepted chunk triggers the request for the next, and a countdown
 * repeats a lost one. NetTransportLock guards the shared state; the poll only tries it and skips
 * its work when it is taken.
 */
#include "session/net/net_transport.h"

#include <optional>
#include <algorithm>
#include <cstring>

#include "gui/frame_loop.h"
#include "gui/net_transport_buffers.h"
#include "gui/value_bars.h"
#include "platform/bytes.h"
#include "platform/locks_random.h"
#include "session/net/net_cipher.h"
#include "session/net/net_peers.h"

SpinLockWord NetTransportLock{0};
std::atomic<uint32_t> NetOwnSessionId{NET_SESSION_ID_START};
std::atomic<uint32_t> NetSendCounter{0};
std::atomic<uint32_t> NetPollCount{0};

namespace {

// The rings are declared with their own constants, while the copies below mix both sets, so the
// sizes must agree.
static_assert(NET_PACKET_BYTES == NET_RECEIVE_PACKET_BYTES && NET_SENDER_SLOT_BYTES == NET_RECEIVE_SENDER_BYTES);
static_assert(NET_UNIT_BYTES * NET_SEND_ADDRESS_SLOTS == NET_SEND_RING_BYTES);
// A full chunk ends exactly at the packet's end, so copying NET_CHUNK_DATA_BYTES stays inside it.
static_assert(NET_CHUNK_DATA_AT + NET_CHUNK_DATA_BYTES == NET_PACKET_BYTES);

// Idle ignores chunks; armed waits for the chunk at offset 0, whose total is not yet known; sized
// means the block is allocated and is being filled or complete.
enum : uint32_t { RECEIVE_IDLE = 0, RECEIVE_ARMED = 1, RECEIVE_SIZED = 2 };

// Receiving side of the block transfer: written by the poll, read by the main
// thread's NetTransferPoll; armed and reset by the main thread under the lock.
std::atomic<uint32_t> receiveState{RECEIVE_IDLE};
std::atomic<uint8_t*> receiveBlock{nullptr};
std::atomic<uint32_t> receiveTotal{0};
// Bytes still to come once the state is sized; while armed it holds a placeholder of 1 that keeps
// the retry going.
std::atomic<uint32_t> receiveMissing{0};
// Polls left until the next request is repeated; 0 means no retry is running.
std::atomic<uint32_t> retryCountdown{0};
// Serving side: set by the main thread under the lock, read by the poll under it.
const uint8_t* sourceBlock = nullptr;
uint32_t sourceSize = 0;

// The poll's own outgoing packet and its enciphered copy: the main thread's
// send ring is never touched from the timer thread.
uint8_t pollPacket[NET_PACKET_BYTES];
uint8_t pollCipher[NET_PACKET_BYTES];

void Lock() { KernelVectors.LockVectors.AcquireSpinLock(&NetTransportLock); }
void Unlock() { KernelVectors.LockVectors.ReleaseSpinLock(&NetTransportLock); }

// Stamps and checks the packet in place, enciphers it into `cipher`.
void SealPacket(uint8_t* packet, uint32_t units, uint8_t* cipher) {
  WriteU32(packet + 4, NetOwnSessionId.load(std::memory_order_relaxed));
  WriteU32(packet + 8, NetSendCounter.load(std::memory_order_relaxed));
  // The check covers the session id and counter, so it is computed after both are stamped and
  // before the packet is enciphered.
  WriteU32(packet + 12, NetPacketCheck(packet, units));
  EncipherBlocks(NetTransportKey, cipher, units * NET_UNIT_BYTES, packet);
}

// From the poll: builds nothing itself; the caller filled pollPacket past the header.
void SendFromPoll(const NetAddress& to, uint32_t typeWord) {
  WriteU32(pollPacket, typeWord);
  const uint32_t units = NetPacketUnits(typeWord);
  SealPacket(pollPacket, units, pollCipher);
  (void)NetVectors.SendDatagram(&to, units * NET_UNIT_BYTES, pollCipher);
}

void SendChunkRequest(const NetAddress& to, uint32_t offset) {
  // The buffer is shared by the poll's packets, so this clears what the previous one left behind.
  std::memset(pollPacket, 0, NET_UNIT_BYTES);
  WriteU32(pollPacket + 16, offset);
  SendFromPoll(to, NET_MSG_CHUNK_REQUEST);
}

uint32_t NextExpectedOffset() {
  // While armed, total is 0 and missing is 1, and their difference would wrap; the first request
  // must ask for offset 0. Once sized, a total of 3000 with 1000 missing gives 2000.
  if (receiveState.load() != RECEIVE_SIZED) return 0;
  return receiveTotal.load() - receiveMissing.load();
}

// A datagram of length x 32 bytes whose check leaves the XOR of its dwords 0.
bool AcceptDatagram(uint8_t* slot, uint32_t received) {
  if (received < NET_UNIT_BYTES || received > NET_PACKET_BYTES || received % NET_UNIT_BYTES != 0) return false;
  DecipherBlocks(NetTransportKey, slot, received, slot);
  const uint32_t units = NetPacketUnits(ReadU32(slot));
  // The length the type word implies must equal the length received, or the check would run over
  // the wrong number of bytes.
  if (units * NET_UNIT_BYTES != received) return false;
  if (NetPacketCheck(slot, units) != ReadU32(slot + 12)) return false;
  // The slot is reused, so the tail is cleared to keep an earlier, longer packet's bytes from
  // readers of the whole slot.
  std::memset(slot + received, 0, NET_PACKET_BYTES - received);
  return true;
}

bool FromHost(uint32_t sessionId, const NetAddress& from) {
  return sessionId == HostSessionId.load() && SameNetAddress(from, HostAddress);
}

// The setup record with the sender's session id and address among the first
// `limit` in use, or null.
PlayerSetupRecord* FindParticipant(uint32_t sessionId, const NetAddress& from, uint32_t limit) {
  // Callers hold NetTransportLock and must not keep the returned pointer beyond it, because
  // records move up when one before them is dropped.
  const uint32_t count = std::min({PlayerSetupCount.load(), limit, MAX_PARTICIPANTS});
  for (uint32_t i = 0; i < count; ++i) {
    PlayerSetupRecord& record = PlayerSetupTable[i];
    if (SetupRecordSessionId(record) == sessionId && SameNetAddress(from, record.Address)) return &record;
  }
  return nullptr;
}

void TakeDataChunk(const uint8_t* packet, const NetAddress& from, uint32_t sessionId) {
  if (!FromHost(sessionId, from)) return;
  // Credited before the transfer checks, so even a repeated or unwanted chunk from the host counts
  // as a sign of life.
  CreditKeepAlive(HostKeepAlive, KEEP_ALIVE_CHUNK_CREDIT);
  const uint32_t state = receiveState.load();
  if (state == RECEIVE_IDLE) return;
  const uint32_t offset = ReadU32(packet + NET_CHUNK_OFFSET_AT);
  const uint32_t total = ReadU32(packet + NET_CHUNK_TOTAL_AT);
  if (total == 0 || total > NET_TRANSFER_MAX_BYTES) return;
  if (state == RECEIVE_ARMED) {
    // Only the first chunk may size the block; a later one would leave a gap at the start.
    if (offset != 0) return;
    const Result<void*> block = KernelVectors.MemoryVectors.Allocate(total);
    if (block.Failed()) return;  // stays armed: the countdown asks again
    receiveBlock.store(static_cast<uint8_t*>(block.value));
    receiveTotal.store(total);
    receiveMissing.store(total);
    // Stored after block, total and missing, because NetTransferPoll reads the state without the
    // lock and then relies on the other three.
    receiveState.store(RECEIVE_SIZED);
  } else if (receiveMissing.load() == 0 || total != receiveTotal.load() || offset != NextExpectedOffset()) {
    // A duplicate or out-of-order chunk is dropped without a new request, so repeats don't
    // multiply the traffic; the countdown covers a real loss.
    return;
  }
  // The subtraction cannot wrap: offset is either 0 with a nonzero total, or total minus a nonzero
  // missing count. The last chunk is cut to what remains.
  const uint32_t length = std::min(NET_CHUNK_DATA_BYTES, total - offset);
  std::memcpy(receiveBlock.load() + offset, packet + NET_CHUNK_DATA_AT, length);
  const uint32_t missing = receiveMissing.load() - length;
  // Published last: the main thread takes the block once it reads 0 here.
  receiveMissing.store(missing, std::memory_order_release);
  if (missing == 0) {
    retryCountdown.store(0);
    return;
  }
  retryCountdown.store(NET_TRANSFER_RETRY_POLLS);
  SendChunkRequest(from, offset + length);
}

void ServeChunkRequest(const uint8_t* packet, const NetAddress& from, uint32_t sessionId) {
  if (sourceBlock == nullptr) return;
  PlayerSetupRecord* participant = FindParticipant(sessionId, from, MAX_PARTICIPANTS);
  if (participant == nullptr) return;
  const uint32_t offset = ReadU32(packet + 16);
  // An offset equal to the size passes and is answered with an empty chunk; beyond it, the length
  // below would wrap.
  if (offset > sourceSize) return;
  CreditKeepAlive(participant->KeepAlive, KEEP_ALIVE_CHUNK_CREDIT);
  // Counts the chunk about to be sent as received. The 64-bit sum is capped instead of wrapping,
  // and PublishTransferCounters later limits it to the block's size.
  participant->TransferProgress.store(uint32_t(std::min<uint64_t>(uint64_t(offset) + NET_CHUNK_DATA_BYTES, ~0u)));
  const uint32_t length = std::min(NET_CHUNK_DATA_BYTES, sourceSize - offset);
  std::memset(pollPacket, 0, NET_PACKET_BYTES);
  WriteU32(pollPacket + NET_CHUNK_OFFSET_AT, offset);
  WriteU32(pollPacket + NET_CHUNK_TOTAL_AT, sourceSize);
  if (length) std::memcpy(pollPacket + NET_CHUNK_DATA_AT, sourceBlock + offset, length);
  SendFromPoll(from, NET_MSG_DATA_CHUNK);
}

void AnswerPing(const uint8_t* packet, const NetAddress& from, uint32_t sessionId) {
  if (!FromHost(sessionId, from) && FindParticipant(sessionId, from, MAX_PARTICIPANTS) == nullptr) return;
  std::memset(pollPacket, 0, NET_UNIT_BYTES);
  // The dword goes back unchanged, so the pinging side can measure the round trip with its own
  // poll count and no clocks need to agree.
  WriteU32(pollPacket + 16, ReadU32(packet + 16));
  SendFromPoll(from, NET_MSG_PONG);
}

void TakePong(const uint8_t* packet, const NetAddress& from, uint32_t sessionId) {
  PlayerSetupRecord* participant = FindParticipant(sessionId, from, LobbyPlayerCount.load());
  if (participant == nullptr) return;
  // Unsigned subtraction stays right when the counter wraps: an echoed 0xFFFFFFFE and a present
  // count of 3 give 5 polls.
  participant->PingPolls.store(NetPollCount.load() - ReadU32(packet + 16));
}

void RunRetryCountdown() {
  uint32_t countdown = retryCountdown.load();
  if (countdown == 0) return;
  // On expiry with bytes missing, the next expected offset is requested and the countdown
  // restarts. If the transfer is idle or complete, it stays at 0.
  if (--countdown == 0 && receiveState.load() != RECEIVE_IDLE && receiveMissing.load() != 0) {
    countdown = NET_TRANSFER_RETRY_POLLS;
    SendChunkRequest(HostAddress, NextExpectedOffset());
  }
  retryCountdown.store(countdown);
}

// What the transfer progress bars show, one consistent snapshot per poll.
void PublishTransferCounters() {
  TransferCounterSnapshot counters{};
  // Size and missing count stay 0 until the state is sized, which hides the placeholder used while
  // armed.
  counters.ReceiveBlockSize = receiveState.load() == RECEIVE_SIZED ? receiveTotal.load() : 0;
  counters.ReceiveBytesMissing = counters.ReceiveBlockSize != 0 ? receiveMissing.load() : 0;
  counters.ServeBlockSize = sourceBlock != nullptr ? sourceSize : 0;
  if (counters.ServeBlockSize != 0) {
    const uint32_t records = std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS);
    // Record 0 is left out, so 4 records give 3 peers, taken from records 1 to 3. An empty table
    // gives 0 instead of wrapping.
    counters.PeerCount = std::min(records > 0 ? records - 1 : 0, TRANSFER_MAX_PEERS);
    for (uint32_t i = 0; i < counters.PeerCount; ++i)
      counters.PeerReceived[i] = std::min(PlayerSetupTable[i + 1].TransferProgress.load(), sourceSize);
  }
  WriteTransferCounters(counters);
}

void FreeReceivedBlock() {
  // The exchange leaves null behind, so a second call frees nothing. Callers hold the lock, which
  // keeps the poll from writing into the block meanwhile.
  if (uint8_t* block = receiveBlock.exchange(nullptr)) (void)KernelVectors.MemoryVectors.Free(block);
}

}  // namespace

NetPacketHeader ReadNetPacketHeader(const uint8_t* packet) {
  return {ReadU32(packet), ReadU32(packet + 4), ReadU32(packet + 8), ReadU32(packet + 12)};
}

// XORs every dword except the one at byte 12, where the result is kept. Dwords 1, 2 and 4 with the
// rest zero give 7; storing 7 brings the XOR of the whole packet to 0.
uint32_t NetPacketCheck(const uint8_t* packet, uint32_t units) {
  uint32_t check = 0;
  for (uint32_t at = 0; at < units * NET_UNIT_BYTES; at += 4)
    if (at != 12) check ^= ReadU32(packet + at);
  return check;
}

NetAddress NetReceivedPacket::SenderAddress() const {
  NetAddress address;
  std::memcpy(&address, Sender, sizeof address);
  return address;
}

// Overwrites bytes 4 to 15 of the caller's packet with the stamps and the check. The send ring has
// no lock, so this belongs to the main thread; the poll sends from its own buffers.
void NetSendPacket(const NetAddress* address, uint8_t* packet) {
  if (address == nullptr || packet == nullptr || NetSendRing.Bytes == nullptr) return;
  const uint32_t units = NetPacketUnits(ReadU32(packet));
  if (units == 0 || units > NET_MAX_UNITS) return;
  // A packet never wraps: one that would reach the end starts the ring again.
  uint32_t at = NetSendRing.Index;
  // A packet that would end exactly at the ring's end also restarts at 0, which keeps the stored
  // index below the slot count.
  if (at + units >= NET_SEND_ADDRESS_SLOTS) at = 0;
  uint8_t* cipher = NetSendRing.Bytes + at * NET_UNIT_BYTES;
  SealPacket(packet, units, cipher);
  std::memcpy(NetSendRing.Addresses + at * NET_ADDRESS_BYTES, address, NET_ADDRESS_BYTES);
  NetSendRing.Index = at + units;
  NetAddress to;
  std::memcpy(&to, NetSendRing.Addresses + at * NET_ADDRESS_BYTES, sizeof to);
  (void)NetVectors.SendDatagram(&to, units * NET_UNIT_BYTES, cipher);
}

Status NetReadPacket(NetReceivedPacket* out) {
  if (out == nullptr || NetReceiveRing.Packets == nullptr) return Status{true, 0, nullptr};
  Lock();
  const uint32_t read = NetReceiveRing.ReadIndex.load(std::memory_order_relaxed);
  // Equal indexes mean an empty ring. That gives the same failed status as a null argument, so
  // callers can loop until the read fails.
  if (read == NetReceiveRing.WriteIndex.load(std::memory_order_acquire)) {
    Unlock();
    return Status{true, 0, nullptr};
  }
  std::memcpy(out->Packet, NetReceiveRing.Packets + read * NET_RECEIVE_PACKET_BYTES, NET_PACKET_BYTES);
  std::memcpy(out->Sender, NetReceiveRing.Senders + read * NET_RECEIVE_SENDER_BYTES, NET_SENDER_SLOT_BYTES);
  // Advancing the index hands the slot back to the poll, so it must follow both copies.
  NetReceiveRing.ReadIndex.store((read + 1) % NET_RECEIVE_PACKETS, std::memory_order_release);
  Unlock();
  return Success();
}

// Searches the queue without consuming anything. A match may sit behind other senders' packets,
// and NetReadPacket still returns the oldest. False can also mean that the lock was busy.
bool NetFindPacketFrom(uint32_t sessionId) {
  if (NetReceiveRing.Packets == nullptr) return false;
  if (!KernelVectors.LockVectors.TryAcquireSpinLock(&NetTransportLock)) return false;
  bool found = false;
  const uint32_t write = NetReceiveRing.WriteIndex.load(std::memory_order_acquire);
  for (uint32_t i = NetReceiveRing.ReadIndex.load(std::memory_order_relaxed); i != write && !found;
       i = (i + 1) % NET_RECEIVE_PACKETS)
    found = ReadU32(NetReceiveRing.Packets + i * NET_RECEIVE_PACKET_BYTES + 4) == sessionId;
  Unlock();
  return found;
}

void NetDropPendingPackets() {
  Lock();
  NetReceiveRing.ReadIndex.store(NetReceiveRing.WriteIndex.load(std::memory_order_acquire),
                                 std::memory_order_release);
  Unlock();
}

// Taken without the lock, so the answer is a snapshot that the poll may outdate at once.
bool NetHasPendingPackets() {
  return NetReceiveRing.ReadIndex.load(std::memory_order_acquire) !=
         NetReceiveRing.WriteIndex.load(std::memory_order_acquire);
}

// Frees the received block, so a pointer obtained from NetTransferPoll must no longer be used
// after this call.
void NetTransferReset() {
  Lock();
  receiveState.store(RECEIVE_IDLE);
  FreeReceivedBlock();
  receiveTotal.store(0);
  receiveMissing.store(0);
  retryCountdown.store(0);
  Unlock();
}

void NetTransferBeginReceive() {
  Lock();
  FreeReceivedBlock();
  receiveTotal.store(0);
  // A nonzero placeholder: with 0 the countdown would expire without sending a request.
  receiveMissing.store(1);
  // The next poll that gets the lock counts this down to 0 and sends the first request, for offset
  // 0.
  retryCountdown.store(1);
  receiveState.store(RECEIVE_ARMED);
  Unlock();
}

// Fails until the last byte is in. The block remains the transport's: it is valid until
// NetTransferReset or NetTransferBeginReceive frees it, and the caller must not free it.
Result<NetTransferBlock> NetTransferPoll() {
  if (receiveState.load(std::memory_order_acquire) != RECEIVE_SIZED) return Status{true, 0, nullptr};
  const NetTransferBlock block{receiveBlock.load(), receiveTotal.load()};
  // The acquire pairs with the release store in TakeDataChunk, so reading 0 here makes all the
  // copied bytes visible.
  if (receiveMissing.load(std::memory_order_acquire) != 0) return Status{true, 0, nullptr};
  return block;
}

// Keeps the pointer without copying, so the source must outlive its use, until another call
// replaces it. The lock keeps the poll from pairing a new pointer with an old size.
void NetTransferSetSource(const uint8_t* source, uint32_t size) {
  Lock();
  sourceBlock = source;
  sourceSize = source ? size : 0;
  Unlock();
}

// The local generator starts alike on every machine: machines started the same
// way from the command line would all draw one id, and a participant's packets
// could pass as another's. The system's own random bits keep them apart.
void NetNewSessionId() { NetOwnSessionId.fetch_xor((NextLocalRandom() ^ NextSystemRandom()) & 0xffff); }

void SetGuiIdleHook(void (*routine)(), SpinLockWord* lock) {
  GuiIdleHook = routine;
  GuiLock = lock;
}

void NetReceivePoll() {
  // Counted before the lock is tried, so ping times keep running through polls that are skipped.
  NetPollCount.fetch_add(1);
  if (!KernelVectors.LockVectors.TryAcquireSpinLock(&NetTransportLock)) return;
  if (NetReceiveRing.Packets == nullptr) {
    Unlock();
    return;
  }
  for (;;) {
    const uint32_t write = NetReceiveRing.WriteIndex.load(std::memory_order_relaxed);
    uint8_t* slot = NetReceiveRing.Packets + write * NET_RECEIVE_PACKET_BYTES;
    uint8_t* sender = NetReceiveRing.Senders + write * NET_RECEIVE_SENDER_BYTES;
    NetAddress from{};
    // Received straight into the free write slot; readers can't see it until the write index
    // moves, so a rejected datagram needs no undoing.
    const std::optional<uint32_t> received = NetVectors.ReceiveDatagram(&from, NET_PACKET_BYTES, slot);
    if (!received) break;
    if (!AcceptDatagram(slot, *received)) continue;  // the slot is reused
    const uint32_t typeWord = ReadU32(slot);
    const uint32_t sessionId = ReadU32(slot + 4);
    switch (typeWord) {
      case NET_MSG_DATA_CHUNK:
        TakeDataChunk(slot, from, sessionId);
        continue;
      case NET_MSG_CHUNK_REQUEST:
        ServeChunkRequest(slot, from, sessionId);
        continue;
      case NET_MSG_PING:
        AnswerPing(slot, from, sessionId);
        continue;
      case NET_MSG_PONG:
        TakePong(slot, from, sessionId);
        continue;
      default:
        break;
    }
    const uint32_t next = (write + 1) % NET_RECEIVE_PACKETS;
    // One slot stays empty, since equal indexes mean an empty ring: with the read index at 0, the
    // ring is full once the last slot is the write slot.
    if (next == NetReceiveRing.ReadIndex.load(std::memory_order_acquire)) continue;  // full: dropped
    std::memset(sender, 0, NET_RECEIVE_SENDER_BYTES);
    std::memcpy(sender, &from, sizeof from);
    // The release store comes after packet and sender are complete, so a reader that sees the new
    // index sees both.
    NetReceiveRing.WriteIndex.store(next, std::memory_order_release);
  }
  // Runs after the datagrams are drained, so a chunk that has just arrived restarts the countdown
  // before it can expire and cause a needless request.
  RunRetryCountdown();
  PublishTransferCounters();
  Unlock();
}

// Stops both sides of the transfer and restores the starting id and counters. Packets already
// queued in the receive ring stay; NetDropPendingPackets discards those.
void ResetNetTransport() {
  NetTransferReset();
  NetTransferSetSource(nullptr, 0);
  NetOwnSessionId.store(NET_SESSION_ID_START);
  NetSendCounter.store(0);
  NetPollCount.store(0);
  std::memset(pollPacket, 0, sizeof pollPacket);
}
