// The participants of a network game and the chosen host, as far as the
// transport's receive poll checks senders against them. The lobby and turn
// protocols own these records; the poll on the timer thread reads their
// identities and raises their keep-alives.
//
// Threads: a record's identity (session id, address), PlayerSetupCount and
// HostAddress change only under NetTransportLock, which the poll holds while
// it runs; the fields the poll writes are atomic words.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/network_driver.h"

constexpr uint32_t MAX_PARTICIPANTS = 8;
constexpr uint32_t PLAYER_NAME_UNITS = 20;  // 19 characters and a terminator
constexpr uint32_t PLAYER_PICTURE_BYTES = 4864;
constexpr uint32_t PING_TEXT_UNITS = 16;
constexpr int32_t KEEP_ALIVE_LIMIT = 0x100;
constexpr int32_t KEEP_ALIVE_CHUNK_CREDIT = 0x40;

struct PlayerSetupRecord {
  uint8_t InfoHeader[16];  // header of the player-info message; bytes 4-7 the session id
  std::atomic<int32_t> KeepAlive;
  uint32_t PlayerId;
  char16_t Name[PLAYER_NAME_UNITS];
  NetAddress Address;
  uint32_t Delivered;
  uint32_t ReadyCount;
  uint32_t PlayerNumber;
  uint32_t Reserved92;
  // Not sent.
  uint32_t LobbyFlags[2];
  uint32_t LevelMask[3];   // bit i: the participant has level i of the host's catalogue
  uint32_t SlotsReadyMark; // 0, or 2 when ready on the player slots page
  uint32_t PictureFlags;
  uint32_t NextPictureOffset;
  std::atomic<uint32_t> TransferProgress;
  std::atomic<uint32_t> PingPolls;
  uint8_t Picture[PLAYER_PICTURE_BYTES];
};

extern PlayerSetupRecord PlayerSetupTable[MAX_PARTICIPANTS];
extern std::atomic<uint32_t> PlayerSetupCount;
extern std::atomic<uint32_t> LobbyPlayerCount;

// Client side: the host chosen in the session browser.
extern NetAddress HostAddress;
extern std::atomic<uint32_t> HostSessionId;
extern std::atomic<int32_t> HostKeepAlive;

uint32_t SetupRecordSessionId(const PlayerSetupRecord& record);
// Copies every field; the record moves up when one before it is dropped.
void CopySetupRecord(PlayerSetupRecord& to, const PlayerSetupRecord& from);
// The same sender: family, port and IPv4 address.
bool SameNetAddress(const NetAddress& a, const NetAddress& b);
// keep-alive := min(keep-alive + credit, KEEP_ALIVE_LIMIT), atomically.
void CreditKeepAlive(std::atomic<int32_t>& keepAlive, int32_t credit);
// The ping in milliseconds (one poll is 4 ms) followed by "ms", terminated.
void FormatPingText(uint32_t pingPolls, char16_t text[PING_TEXT_UNITS]);
