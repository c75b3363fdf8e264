/*
 * Keeps the participants' setup records and the chosen host's identity, with the operations the
 * network code shares on them. A sender is matched by the session id in its record's header
 * together with its address. Keep-alives change by atomic operations because the timer thread
 * raises them too.
 */
#include "session/net/net_peers.h"

#include <cstring>

#include "platform/bytes.h"

PlayerSetupRecord PlayerSetupTable[MAX_PARTICIPANTS] = {};
std::atomic<uint32_t> PlayerSetupCount{0};
std::atomic<uint32_t> LobbyPlayerCount{0};

NetAddress HostAddress = {};
std::atomic<uint32_t> HostSessionId{0};
std::atomic<int32_t> HostKeepAlive{0};

uint32_t SetupRecordSessionId(const PlayerSetupRecord& record) { return ReadU32(record.InfoHeader + 4); }

// The atomic members rule out plain struct assignment, so each field is copied by hand; a new
// field must be added here too.
void CopySetupRecord(PlayerSetupRecord& to, const PlayerSetupRecord& from) {
  if (&to == &from) return;
  std::memcpy(to.InfoHeader, from.InfoHeader, sizeof to.InfoHeader);
  to.KeepAlive.store(from.KeepAlive.load());
  to.PlayerId = from.PlayerId;
  std::memcpy(to.Name, from.Name, sizeof to.Name);
  to.Address = from.Address;
  to.Delivered = from.Delivered;
  to.ReadyCount = from.ReadyCount;
  to.PlayerNumber = from.PlayerNumber;
  to.Reserved92 = from.Reserved92;
  to.LobbyFlags[0] = from.LobbyFlags[0];
  to.LobbyFlags[1] = from.LobbyFlags[1];
  std::memcpy(to.LevelMask, from.LevelMask, sizeof to.LevelMask);
  to.SlotsReadyMark = from.SlotsReadyMark;
  to.PictureFlags = from.PictureFlags;
  to.NextPictureOffset = from.NextPictureOffset;
  to.TransferProgress.store(from.TransferProgress.load());
  to.PingPolls.store(from.PingPolls.load());
  std::memcpy(to.Picture, from.Picture, sizeof to.Picture);
}

bool SameNetAddress(const NetAddress& a, const NetAddress& b) {
  return a.family == b.family && std::memcmp(a.port, b.port, sizeof a.port) == 0 &&
         std::memcmp(a.address, b.address, sizeof a.address) == 0;
}

void CreditKeepAlive(std::atomic<int32_t>& keepAlive, int32_t credit) {
  int32_t now = keepAlive.load();
  for (;;) {
    // Subtracting the credit from the limit avoids overflow: with credit 0x40, 0xD0 is past 0xC0
    // and becomes 0x100. A failed exchange reloads now, so the cap is recomputed.
    const int32_t raised = now >= KEEP_ALIVE_LIMIT - credit ? KEEP_ALIVE_LIMIT : now + credit;
    if (keepAlive.compare_exchange_weak(now, raised)) return;
  }
}

void FormatPingText(uint32_t pingPolls, char16_t text[PING_TEXT_UNITS]) {
  // Widened before multiplying, as 0xFFFFFFFF polls give 17179869180 ms. Digits come lowest first:
  // 12 polls give 48, stored as 8 then 4.
  uint64_t ms = uint64_t(pingPolls) * 4;
  char16_t digits[24];
  uint32_t n = 0;
  do {
    digits[n++] = char16_t(u'0' + ms % 10);
    ms /= 10;
  } while (ms != 0);
  uint32_t out = 0;
  while (n > 0) text[out++] = digits[--n];  // at most 11 digits: fits with "ms"
  text[out++] = u'm';
  text[out++] = u's';
  text[out] = 0;
}
