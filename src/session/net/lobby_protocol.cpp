/*
 * Carries a network game from the session list through the lobby to the end of its start phase,
 * for the host and for its clients. Client commands wait in MenuTurnSlots, are merged with the
 * host's own into MenuTurnPacket, and run through ExecuteMenuTurn on every machine that takes the
 * turn. PlayerSetupTable is the shared state: record 0 is the host, and the menu slots run
 * parallel to it. In the lobby, turns go out as commands arrive; in the start phase, the next turn
 * waits until each client has answered the last. Losses are repaired by sending the same message
 * again under its old sequence, and the front end is reached through LobbyCalls.
 */
#include "session/net/lobby_protocol.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "platform/error_vectors.h"
#include "platform/locks_random.h"
#include "resources/archive_packing.h"
#include "session/game_session.h"
#include "session/net/lockstep_session.h"
#include "session/net/lockstep_turns.h"
#include "session/net/player_picture.h"

SessionEntry SessionListEntries[SESSION_LIST_CAPACITY] = {};
uint32_t SessionCount = 0;
int32_t SessionSelection = -1;
uint8_t LobbyLineCopies[MAX_PARTICIPANTS][LOBBY_LINE_BYTES] = {};
// Slot i belongs to record i of PlayerSetupTable: 16 header bytes as received, then the command. A
// zero command id means nothing waits there.
uint8_t MenuTurnSlots[MAX_PARTICIPANTS][32] = {};
// Kept after sending, because HostStartPhaseTurn sends it again to clients that have not answered.
// A zero first word means there is no turn to repeat.
uint8_t MenuTurnPacket[NET_PACKET_BYTES] = {};
// The client's latest command, kept whole so it can be sent again unchanged. A zero first word
// means none has been sent yet.
uint8_t LastMenuCommandMessage[32] = {};
// On a client, how many records the finished table will have. It comes from the host's start value
// and falls with each dropped participant; records are requested while PlayerSetupCount is below
// it.
uint32_t ExpectedPlayerCount = 0;
uint32_t MaximumPlayers = MAX_PARTICIPANTS;
// Nonzero makes the next lobby broadcast tell clients to enter the start phase, with this value as
// the participant count.
uint32_t LobbyStartValue = 0;
NetAddress JoinQueryAddress = {};
char16_t LocalPlayerName[PLAYER_NAME_UNITS] = {};
char16_t HostGameName[PLAYER_NAME_UNITS] = {};
uint32_t LocalPictureFlags = 0;
uint8_t LocalPictureBytes[PLAYER_PICTURE_BYTES] = {};
uint32_t MenuTurnArrivedFlag = 0;

namespace {

void Nothing() {}
void NoLine(uint32_t, const char16_t*) {}
// A zeroed command has id 0, which the callers read as "no command waiting".
void NoMenuCommand(uint8_t* destination) { std::memset(destination, 0, GAME_COMMAND_BYTES); }
void NoMenuExecute(const GameCommand&) {}
void NoMenuPost(uint32_t, uint32_t) {}

// Byte offsets within the messages; the type word is at 0, the session id at 4 and the sequence at
// 8. The text fields of a session info touch each other: version 24 + 20 * 2 = 64, game 64 + 44 *
// 2 = 152. Resizing one moves the rest, on both sides of the wire.
constexpr uint32_t SESSION_AGE_AT = 16;
constexpr uint32_t SESSION_MAY_JOIN_AT = 20;
constexpr uint32_t SESSION_VERSION_AT = 24;
constexpr uint32_t SESSION_VERSION_UNITS = 20;
constexpr uint32_t SESSION_GAME_AT = 64;
constexpr uint32_t SESSION_GAME_UNITS = 44;
constexpr uint32_t SESSION_COUNT_AT = 152;
constexpr uint32_t SESSION_COUNT_UNITS = 4;
constexpr uint32_t INFO_NAME_AT = 24;
constexpr uint32_t INFO_FLAGS_AT = 62;
constexpr uint32_t LOBBY_START_AT = 16;
constexpr uint32_t LOBBY_INDEX_AT = 32;
constexpr uint32_t LOBBY_COUNT_AT = 36;
constexpr uint32_t LOBBY_ID_AT = 40;
constexpr uint32_t LOBBY_NAME_AT = 56;
constexpr uint32_t LOBBY_PING_AT = 96;
constexpr uint32_t RECORD_INDEX_AT = 16;
constexpr uint32_t RECORD_RANDOM_AT = 80;
constexpr uint32_t MENU_CMD_READY_CHECK = 0x160;
constexpr uint32_t PARTICIPANT_NONE = 0xff;
constexpr uint32_t PARTICIPANT_HOST = 0;
constexpr uint32_t MENU_CMD_ENTER_ROOM = 0xe50;  // with hotspot 1: every machine starts the level
constexpr uint32_t HOTSPOT_START_LEVEL = 1;
constexpr char16_t VERSION_TEXT[] = u"1.4.77";

uint32_t LobbyBroadcastCounter = 0;
// The ids dropped in this start phase: the host tells them again to a client
// that asks for a record past the table (it missed the notice); a client
// counts each drop once, duplicates and all.
uint32_t StartPhaseDroppedIds = 0;
uint32_t PictureRetryCountdown = 0;
// Owned here, while the transfer code serves from it. The transfer source must be cleared before
// this memory is freed.
uint8_t* CombinedBlock = nullptr;
constexpr uint32_t PICTURE_RETRY_TICKS = 4;
constexpr uint32_t PICTURE_OFFSET_AT = 20;
constexpr uint32_t PICTURE_DATA_AT = 24;
// Worst case: each record has its flag word and a complete picture.
constexpr uint32_t PICTURE_BLOCK_MAX = MAX_PARTICIPANTS * (4 + PLAYER_PICTURE_BYTES);

// The last chunk carries only what is left of the picture, so a copy of this length ends exactly
// at the picture's end.
uint32_t PictureChunkBytes(uint32_t offset) {
  return offset == PICTURE_LAST_OFFSET ? PLAYER_PICTURE_BYTES - PICTURE_LAST_OFFSET : PICTURE_CHUNK_BYTES;
}
bool PictureMissing(const PlayerSetupRecord& r) {
  return (r.PictureFlags & PICTURE_HAS) != 0 && (r.PictureFlags & PICTURE_COMPLETE) == 0;
}

// Clamped so that loops cannot index past the table. Loops that remove records call it again on
// each pass, since the count falls under them.
uint32_t RecordsInUse() { return std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS); }
// The low 16 bits are the type, the upper bits the number of 32-byte entries. Bounding that number
// keeps ExecuteMenuTurn within the packet.
bool IsMenuTurn(uint32_t typeWord) {
  const uint32_t units = NetPacketUnits(typeWord);
  return (typeWord & 0xffff) == NET_MSG_MENU_TURN && units >= 1 && units <= NET_MAX_UNITS;
}
// The session id and the address must both match, so neither another session at that address nor
// the same id from elsewhere passes.
bool FromHost(const NetReceivedPacket& m) {
  return ReadU32(m.Packet + 4) == HostSessionId.load() && SameNetAddress(m.SenderAddress(), HostAddress);
}
uint32_t Sequence(const NetReceivedPacket& m) { return ReadU32(m.Packet + 8); }

// Builds a message of one unit whose content is at most two words, at 16 and 20; the unused one
// goes out as zero.
void SendShort(const NetAddress& to, uint32_t typeWord, uint32_t at16, uint32_t at20 = 0) {
  uint8_t packet[NET_UNIT_BYTES] = {};
  WriteU32(packet, typeWord);
  WriteU32(packet + 16, at16);
  WriteU32(packet + 20, at20);
  NetSendPacket(&to, packet);
}

// The whole field is cleared first, so a short text leaves no old bytes behind it. At most units -
// 1 characters are written, and a null text gives an empty field.
void WriteText(uint8_t* at, uint32_t units, const char16_t* text) {
  for (uint32_t i = 0; i < units; ++i) WriteU16(at + 2 * i, 0);
  for (uint32_t i = 0; text != nullptr && i + 1 < units && text[i] != 0; ++i) WriteU16(at + 2 * i, text[i]);
}

// A text field of a peer's message made safe in place: units >= 0x8000 out, terminated within the field.
void CleanTextField(uint8_t* at, uint32_t units) {
  char16_t text[64] = {};
  uint32_t n = 0;
  for (uint32_t i = 0; i < units && i < 64; ++i) {
    const uint16_t u = ReadU16(at + 2 * i);
    if (u == 0) break;
    // An unwanted unit is skipped, not taken as the end, so the text after it survives.
    if (u < 0x8000 && n + 1 < units) text[n++] = char16_t(u);
  }
  WriteText(at, units, text);
}

// Digits come out lowest first and are then taken in reverse: 120 is stored as 0, 2, 1 and
// appended as "120". One unit is left for the terminator, which the caller's zeroed buffer
// supplies; digits that do not fit are cut from the right.
void AppendNumber(char16_t* text, uint32_t& n, uint32_t value, uint32_t capacity) {
  char16_t digits[12];
  uint32_t d = 0;
  do digits[d++] = char16_t(u'0' + value % 10), value /= 10;
  while (value != 0);
  while (d > 0 && n + 1 < capacity) text[n++] = digits[--d];
}

// The body runs with the transport's spin lock held, so it must stay short and must not take that
// lock again. State goes through `context` because a plain function pointer cannot capture.
void WithTableLock(void (*body)(void*), void* context) {
  KernelVectors.LockVectors.AcquireSpinLock(&NetTransportLock);
  body(context);
  KernelVectors.LockVectors.ReleaseSpinLock(&NetTransportLock);
}

void SetCount(uint32_t count) {
  WithTableLock([](void* c) { PlayerSetupCount.store(*static_cast<uint32_t*>(c)); }, &count);
}

// The menu slots with a command build one menu turn, the host's in slot 0;
// each entry acts for the participant of its slot.
uint32_t BuildMenuTurn(bool clearIds) {
  const uint32_t count = RecordsInUse();
  // Clearing comes before the search for commands, so when none is found the first word stays zero
  // and no old turn can be repeated.
  std::memset(MenuTurnPacket, 0, sizeof MenuTurnPacket);
  uint32_t entries = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (CommandId(ReadGameCommand(MenuTurnSlots[i] + 16)) == 0) continue;
    std::memcpy(MenuTurnPacket + entries * 32, MenuTurnSlots[i], 32);
    // The participant byte is set from the host's own table, whatever the client wrote there, so a
    // client can act only for itself.
    MenuTurnPacket[entries * 32 + 16] = uint8_t(PlayerSetupTable[i].PlayerId);
    // The lobby clears the id so a command is relayed once. The start phase leaves it, because
    // there each client must refill its slot before the next turn is built. The sequence in the
    // slot's header stays in both cases.
    if (clearIds) WriteU32(MenuTurnSlots[i] + 16, 0);
    ++entries;
  }
  if (entries == 0) return 0;
  // The first entry was copied with its sender's header. What follows the type word is wiped, so
  // the client's session id and sequence do not pass for the host's.
  std::memset(MenuTurnPacket + 4, 0, NET_HEADER_BYTES - 4);
  // Three waiting commands give 3 << 16 | NET_MSG_MENU_TURN.
  WriteU32(MenuTurnPacket, entries << 16 | NET_MSG_MENU_TURN);
  return entries;
}

// Ids are not bound by the table's size: once someone left, a later id can
// stand above the count.
void ExecuteMenuTurn(const uint8_t* packet) {
  const uint32_t typeWord = ReadU32(packet);
  if (!IsMenuTurn(typeWord)) return;
  for (uint32_t e = 0; e < NetPacketUnits(typeWord); ++e) {
    const GameCommand command = ReadGameCommand(packet + e * 32 + 16);
    // An entry with id 0 is legal: an empty start phase turn consists of one and only moves the
    // sequence on.
    if (CommandId(command) == 0 || CommandParticipant(command) >= MAX_PARTICIPANTS) continue;
    LobbyCalls.ExecuteMenuCommand(command);
  }
}

// Starts at 1 because record 0 is this machine.
void SendToClients(uint8_t* packet) {
  for (uint32_t i = 1; i < RecordsInUse(); ++i) NetSendPacket(&PlayerSetupTable[i].Address, packet);
}

// The lobby relays at once: every waiting command in one menu turn, run here too.
void RelayMenuTurn() {
  LobbyCalls.PopMenuCommand(MenuTurnSlots[0] + 16);
  if (BuildMenuTurn(true) == 0) return;
  // Raised only when a turn goes out. Clients ignore a menu turn whose sequence they have already
  // taken, so a new turn needs a new number.
  NetSendCounter.fetch_add(1);
  SendToClients(MenuTurnPacket);
  ExecuteMenuTurn(MenuTurnPacket);
}

// Ids of players who left are used again: with 0, 1 and 3 taken the answer is 2. MAX_PARTICIPANTS
// means none is free.
uint32_t LowestFreeId() {
  for (uint32_t id = 0; id < MAX_PARTICIPANTS; ++id) {
    bool used = false;
    for (uint32_t i = 0; i < RecordsInUse(); ++i) used = used || PlayerSetupTable[i].PlayerId == id;
    if (!used) return id;
  }
  return MAX_PARTICIPANTS;
}

// A query is answered even if its sender may not join; the flag at SESSION_MAY_JOIN_AT carries the
// refusal and the session can still be listed.
void AnswerJoinQuery(const NetReceivedPacket& m) {
  uint8_t packet[SESSION_INFO_BYTES] = {};
  WriteU32(packet, NET_MSG_SESSION_INFO);
  WriteU32(packet + SESSION_AGE_AT, SESSION_AGE_START);
  // Joining needs the same protocol version, the expected mark in the upper half of the session
  // id, and a free place.
  const bool mayJoin = ReadU32(m.Packet + 16) == NET_PROTOCOL_VERSION &&
                       ReadU32(m.Packet + 4) >> 16 == NET_SESSION_ID_MARK && LobbyPlayerCount.load() < MaximumPlayers;
  WriteU32(packet + SESSION_MAY_JOIN_AT, mayJoin ? 0xffffffffu : 0);
  WriteText(packet + SESSION_VERSION_AT, SESSION_VERSION_UNITS, VERSION_TEXT);
  char16_t game[SESSION_GAME_UNITS] = {};
  uint32_t n = 0;
  // Gives "game - player", cut at 43 units so that the terminator still fits.
  for (const char16_t* part : {static_cast<const char16_t*>(HostGameName), u" - ", static_cast<const char16_t*>(LocalPlayerName)})
    for (uint32_t i = 0; part[i] != 0 && n + 1 < SESSION_GAME_UNITS; ++i) game[n++] = part[i];
  WriteText(packet + SESSION_GAME_AT, SESSION_GAME_UNITS, game);
  char16_t count[SESSION_COUNT_UNITS] = {};
  n = 0;
  // Four units hold three characters and the terminator, such as "3/8". Longer numbers are cut: 10
  // of 16 would read "10/".
  AppendNumber(count, n, LobbyPlayerCount.load(), SESSION_COUNT_UNITS);
  if (n + 1 < SESSION_COUNT_UNITS) count[n++] = u'/';
  AppendNumber(count, n, MaximumPlayers, SESSION_COUNT_UNITS);
  WriteText(packet + SESSION_COUNT_AT, SESSION_COUNT_UNITS, count);
  const NetAddress to = m.SenderAddress();
  NetSendPacket(&to, packet);
}

// Carries AddPlayer's arguments through the single context pointer of WithTableLock.
struct NewRecord {
  const NetReceivedPacket* message;
  uint32_t index, id;
};

// The record goes to the end of the table while the id is the lowest free one, so the two can
// differ: after id 1 has left a table of 0, 1 and 2, the newcomer gets index 2 and id 1. A full
// table is left without an answer.
void AddPlayer(const NetReceivedPacket& m) {
  const uint32_t index = LobbyPlayerCount.load();
  if (index >= MaximumPlayers || index >= MAX_PARTICIPANTS) return;
  NewRecord add{&m, index, LowestFreeId()};
  if (add.id >= MAX_PARTICIPANTS) return;
  WithTableLock(
      [](void* c) {
        const NewRecord& a = *static_cast<NewRecord*>(c);
        PlayerSetupRecord& r = PlayerSetupTable[a.index];
        std::memcpy(r.InfoHeader, a.message->Packet, sizeof r.InfoHeader);
        r.KeepAlive.store(LOBBY_KEEP_ALIVE);  // whatever the message says
        r.PlayerId = a.id;
        TakePeerName(a.message->Packet + INFO_NAME_AT, PLAYER_NAME_UNITS - 1, r.Name);
        r.Address = a.message->SenderAddress();
        // HostStartPhaseTurn holds the next turn back while any client's Delivered is zero; a
        // newcomer starts out not holding it back.
        r.Delivered = 1;
        r.ReadyCount = r.PlayerNumber = r.Reserved92 = 0;
        r.LobbyFlags[0] = r.LobbyFlags[1] = r.SlotsReadyMark = 0;
        r.LevelMask[0] = r.LevelMask[1] = r.LevelMask[2] = 0;
        // Only bit 0 is taken from the client. Whether the picture is complete is for the host to
        // record once the chunks have arrived.
        r.PictureFlags = ReadU16(a.message->Packet + INFO_FLAGS_AT) & 1;
        r.NextPictureOffset = 0;
        r.TransferProgress.store(0);
        r.PingPolls.store(0);
        // The counts rise last, after the record is filled, so they do not cover a half-written
        // one.
        LobbyPlayerCount.store(a.index + 1);
        PlayerSetupCount.store(a.index + 1);
      },
      &add);
  // The client reads its id at 16 and the turn interval at 20 in HandleSessionListMessage.
  SendShort(PlayerSetupTable[index].Address, NET_MSG_ACCEPTED, add.id, TurnInterval);
  LobbyCalls.RedrawLists();
  LobbyCalls.RefreshStartButton();
}

// Removes record `index` with its menu slot (the turn slot moves with it).
void RemoveWithMenuSlot(uint32_t index) {
  // Taken before RemoveSetupRecord, as the slots must be moved by the old count.
  const uint32_t count = RecordsInUse();
  // Removing 1 of 4 moves slot 2 to 1 and 3 to 2, then clears slot 3. Without this a waiting
  // command would be run for the wrong participant.
  for (uint32_t i = index; i + 1 < count; ++i) std::memcpy(MenuTurnSlots[i], MenuTurnSlots[i + 1], 32);
  if (count > 0) std::memset(MenuTurnSlots[count - 1], 0, 32);
  RemoveSetupRecord(index);
}

// TakeRecordWire reads these same offsets, so the two must change together. The stored header is
// copied first and its type word then replaced.
void WriteRecordWire(uint8_t* out, uint32_t index) {
  const PlayerSetupRecord& r = PlayerSetupTable[index];
  std::memcpy(out, r.InfoHeader, 16);
  WriteU32(out, NET_MSG_PLAYER_RECORD);
  WriteU32(out + RECORD_INDEX_AT, index);
  WriteU32(out + 20, r.PlayerId);
  WriteText(out + 24, PLAYER_NAME_UNITS, r.Name);
  std::memcpy(out + 64, &r.Address, sizeof r.Address);
  // The client seeds its generator with this, so both machines go on from the same state.
  WriteU32(out + RECORD_RANDOM_AT, GetSharedRandomState());
  WriteU32(out + 84, r.ReadyCount);
  WriteU32(out + 88, r.PlayerNumber);
  WriteU32(out + 92, r.Reserved92);
}

struct RecordFromHost {
  const uint8_t* wire;
  uint32_t index;
};

// Sets the table's count to index + 1, so records have to be taken in order from 0; the caller
// refuses an index other than the current count.
void TakeRecordWire(const uint8_t* wire, uint32_t index) {
  RecordFromHost take{wire, index};
  WithTableLock(
      [](void* c) {
        const RecordFromHost& t = *static_cast<RecordFromHost*>(c);
        PlayerSetupRecord& r = PlayerSetupTable[t.index];
        std::memcpy(r.InfoHeader, t.wire, 16);
        r.KeepAlive.store(GAME_KEEP_ALIVE);
        r.PlayerId = ReadU32(t.wire + 20);
        TakePeerName(t.wire + 24, PLAYER_NAME_UNITS - 1, r.Name);
        std::memcpy(&r.Address, t.wire + 64, sizeof r.Address);
        r.Delivered = 1;
        r.ReadyCount = ReadU32(t.wire + 84);
        r.PlayerNumber = ReadU32(t.wire + 88);
        r.Reserved92 = ReadU32(t.wire + 92);
        r.LobbyFlags[0] = r.LobbyFlags[1] = r.SlotsReadyMark = 0;
        r.LevelMask[0] = r.LevelMask[1] = r.LevelMask[2] = 0;
        // Pictures are not part of a record. Their flags and bytes come later, through
        // TakeCombinedPictureBlock.
        r.PictureFlags = r.NextPictureOffset = 0;
        PlayerSetupCount.store(t.index + 1);
      },
      &take);
}

// The table of one: this machine as participant 0.
void BecomeAlone() {
  SetCount(1);
  PlayerSetupRecord& own = PlayerSetupTable[0];
  own.PlayerId = 0;
  std::memset(own.Name, 0, sizeof own.Name);
  own.LobbyFlags[0] = own.LobbyFlags[1] = 0;
  own.PictureFlags = 0;
  LocalPlayerIndex = 0;
}

}  // namespace

// Each entry starts as a function that does nothing, so the protocol can call them without testing
// for null. The front end puts its own functions here.
LobbyUpcalls LobbyCalls = {
    .RedrawLists = Nothing,
    .ShowLobbyPage = Nothing,
    .ShowSessionListPage = Nothing,
    .RefreshStartButton = Nothing,
    .BeginStartPhase = Nothing,
    .LeaveStartPhase = Nothing,
    .ListLine = NoLine,
    .PostFrontEndMessage = NoLine,
    .PopMenuCommand = NoMenuCommand,
    .ExecuteMenuCommand = NoMenuExecute,
    .PostMenuCommand = NoMenuPost,
};

// `units` is the length of the sender's field, which need not be terminated. Units from 0x8000 up
// are left out (A, 0x9000, B gives "AB"), and the rest of `name` is filled with zeros, so the
// result is terminated.
void TakePeerName(const uint8_t* bytes, uint32_t units, char16_t name[PLAYER_NAME_UNITS]) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < units && n + 1 < PLAYER_NAME_UNITS; ++i) {
    const uint16_t u = ReadU16(bytes + 2 * i);
    if (u == 0) break;
    if (u < 0x8000) name[n++] = char16_t(u);
  }
  std::fill(name + n, name + PLAYER_NAME_UNITS, u'\0');
}

// --- session browser

void SendJoinQuery() { SendShort(JoinQueryAddress, NET_MSG_JOIN_QUERY, NET_PROTOCOL_VERSION); }

// A session info is taken from any sender and lists its session. An acceptance counts only from
// the host this machine has chosen, and turns it into a client.
void HandleSessionListMessage(const NetReceivedPacket& m) {
  const uint32_t typeWord = ReadU32(m.Packet);
  if (typeWord == NET_MSG_SESSION_INFO) {
    const uint32_t sessionId = ReadU32(m.Packet + 4);
    const NetAddress from = m.SenderAddress();
    uint32_t at = 0;
    // A repeated answer from the same session and address refreshes its row instead of adding
    // another.
    while (at < SessionCount &&
           !(ReadU32(SessionListEntries[at].Info + 4) == sessionId && SameNetAddress(SessionListEntries[at].Host, from)))
      ++at;
    if (at == SessionCount) {
      // When the list is full, new sessions are ignored but listed ones are still refreshed.
      if (SessionCount >= SESSION_LIST_CAPACITY) return;
      ++SessionCount;
    }
    SessionEntry& entry = SessionListEntries[at];
    std::memcpy(entry.Info, m.Packet, SESSION_INFO_BYTES);
    // The age is set here rather than taken from the message, so a sender cannot choose how long
    // it stays listed.
    WriteU32(entry.Info + SESSION_AGE_AT, SESSION_AGE_START);
    CleanTextField(entry.Info + SESSION_VERSION_AT, SESSION_VERSION_UNITS);
    CleanTextField(entry.Info + SESSION_GAME_AT, SESSION_GAME_UNITS);
    CleanTextField(entry.Info + SESSION_COUNT_AT, SESSION_COUNT_UNITS);
    entry.Host = from;
    LobbyCalls.RedrawLists();
    return;
  }
  if (typeWord != NET_MSG_ACCEPTED || !FromHost(m)) return;
  const uint32_t id = ReadU32(m.Packet + 16);
  const uint32_t interval = ReadU32(m.Packet + 20);
  // Id 0 is the host's, so an accepted client's id starts at 1. The interval is checked before it
  // becomes this machine's turn interval.
  if (id < 1 || id >= MAX_PARTICIPANTS || interval < TURN_INTERVAL_MIN || interval > TURN_INTERVAL_MAX) return;
  LocalPlayerIndex = id;
  TurnInterval = interval;
  HostKeepAlive.store(LOBBY_KEEP_ALIVE);
  NetRoleFlags = NET_ROLE_CLIENT;
  // Lines left from an earlier lobby must not show on the page opened next.
  std::memset(LobbyLineCopies, 0, sizeof LobbyLineCopies);
  LobbyCalls.ShowLobbyPage();
}

// Each call takes one from every session's age; a new answer sets it back to SESSION_AGE_START. A
// session that stops answering therefore drops out after that many calls.
void AgeSessionList() {
  for (uint32_t i = 0; i < SessionCount;) {
    const uint32_t age = ReadU32(SessionListEntries[i].Info + SESSION_AGE_AT);
    if (age > 1) {
      WriteU32(SessionListEntries[i].Info + SESSION_AGE_AT, age - 1);
      ++i;
      continue;
    }
    // The next entry moves into place i, so i is not advanced.
    std::copy(SessionListEntries + i + 1, SessionListEntries + SessionCount, SessionListEntries + i);
    --SessionCount;
    // If the selected session goes, the first one is selected, or -1 with none left. A selection
    // further down follows its entry: 3 becomes 2 when entry 1 is removed.
    if (SessionSelection == int32_t(i)) SessionSelection = SessionCount > 0 ? 0 : -1;
    else if (SessionSelection > int32_t(i)) --SessionSelection;
  }
  LobbyCalls.RedrawLists();
}

// Loads the picture afresh for the current name. The bytes stay in LocalPictureBytes, from which
// the host's chunk requests are answered later; if loading fails, the host is told there is no
// picture.
void SendPlayerInfo() {
  uint8_t packet[PLAYER_INFO_BYTES] = {};
  WriteU32(packet, NET_MSG_PLAYER_INFO);
  WriteU32(packet + 16, LOBBY_KEEP_ALIVE);
  // One unit shorter than the name in a record: 19 units from 24 end at 62, where the flags begin.
  WriteText(packet + INFO_NAME_AT, PLAYER_NAME_UNITS - 1, LocalPlayerName);
  LocalPictureFlags = LoadPlayerPicture(LocalPictureBytes, LocalPlayerName).Ok() ? PICTURE_HAS : 0;
  WriteU16(packet + INFO_FLAGS_AT, uint16_t(LocalPictureFlags & 1));
  NetSendPacket(&HostAddress, packet);
}

void CheckHostAliveInLobby() {
  const int32_t keepAlive = HostKeepAlive.load();
  // fetch_sub returns the old value, so the 1 is taken off again to test the new one. A count of 2
  // becomes 1 and goes on; 1 becomes 0 and the host is given up. Testing the load first keeps the
  // count from falling below zero.
  if (keepAlive > 0 && HostKeepAlive.fetch_sub(1) - 1 > 0) return;
  LobbyCalls.ShowSessionListPage();
}

// --- lobby

void HostHandleLobbyMessage(const NetReceivedPacket& m) {
  const uint32_t typeWord = ReadU32(m.Packet);
  // Comes before the sender is looked up, since a machine that is only browsing has no record.
  if (typeWord == NET_MSG_JOIN_QUERY) return AnswerJoinQuery(m);
  const int32_t index = FindSetupRecordBySender(m);
  // Index 0 is the host itself and a negative one is an unknown sender; neither counts as a listed
  // client.
  const bool listed = index > 0 && uint32_t(index) < LobbyPlayerCount.load();
  switch (typeWord) {
    case NET_MSG_PLAYER_INFO:
      if (ReadU32(m.Packet + 4) >> 16 != NET_SESSION_ID_MARK) return;
      if (listed) {
        // Refreshed, not added again; it asks again only while its acceptance
        // has not reached it.
        PlayerSetupTable[index].KeepAlive.store(LOBBY_KEEP_ALIVE);
        SendShort(PlayerSetupTable[index].Address, NET_MSG_ACCEPTED, PlayerSetupTable[index].PlayerId, TurnInterval);
        return;
      }
      if (index == 0) return;
      return AddPlayer(m);
    case NET_MSG_STATUS:
      if (!listed) return;
      // The client proposes its own keep-alive. Masking the top bit keeps it from being negative,
      // and the cap stops it from staying listed longer than others after it falls silent.
      PlayerSetupTable[index].KeepAlive.store(std::min<int32_t>(int32_t(ReadU32(m.Packet + 20) & 0x7fffffff), LOBBY_KEEP_ALIVE));
      LobbyCalls.RefreshStartButton();
      return;
    case NET_MSG_MENU_COMMAND:
      if (!listed) return;
      PlayerSetupTable[index].Delivered = 1;
      // The header is stored too, because the start phase compares the sequence in the slot with
      // that of the next command.
      std::memcpy(MenuTurnSlots[index], m.Packet, 32);
      RelayMenuTurn();
      return;
    default:
      return;
  }
}

namespace {

// Fills in only the fields named here, so the caller has to pass a zeroed line.
void WriteLobbyLine(uint8_t* line, uint32_t index, uint32_t count, uint32_t start) {
  const PlayerSetupRecord& r = PlayerSetupTable[index];
  WriteU32(line, NET_MSG_LOBBY_RECORD);
  WriteU32(line + LOBBY_START_AT, start);
  WriteU32(line + LOBBY_INDEX_AT, index);
  WriteU32(line + LOBBY_COUNT_AT, count);
  WriteU32(line + LOBBY_ID_AT, r.PlayerId);
  WriteText(line + LOBBY_NAME_AT, PLAYER_NAME_UNITS, r.Name);
  char16_t ping[PING_TEXT_UNITS];
  FormatPingText(r.PingPolls.load(), ping);
  WriteText(line + LOBBY_PING_AT, PING_TEXT_UNITS, ping);
}

}  // namespace

void BroadcastLobbyState() {
  const uint32_t count = RecordsInUse();
  if (count == 0) return;
  // One line is sent per call, in rotation: with three records the calls send 0, 1, 2, 0 and so
  // on. A lost line is made good on the next round.
  const uint32_t index = LobbyBroadcastCounter++ % count;
  uint8_t line[LOBBY_LINE_BYTES] = {};
  WriteLobbyLine(line, index, count, LobbyStartValue);
  uint8_t pingPacket[NET_UNIT_BYTES] = {};
  WriteU32(pingPacket, NET_MSG_PING);
  WriteU32(pingPacket + 16, NetPollCount.load());
  for (uint32_t i = 1; i < count; ++i) {
    NetSendPacket(&PlayerSetupTable[i].Address, line);
    NetSendPacket(&PlayerSetupTable[i].Address, pingPacket);
  }
  LobbyStartValue = 0;  // carried once
  RelayMenuTurn();
}

// The host's record 0 is not counted down. After a removal i stays, because the next record has
// moved into its place.
void PurgeTimedOutPlayers() {
  bool removed = false;
  for (uint32_t i = 1; i < RecordsInUse();) {
    std::atomic<int32_t>& keepAlive = PlayerSetupTable[i].KeepAlive;
    if (keepAlive.load() > 0 && keepAlive.fetch_sub(1) - 1 > 0) {
      ++i;
      continue;
    }
    RemoveWithMenuSlot(i);
    // AddPlayer uses LobbyPlayerCount as the next free index, so it must follow the table down.
    LobbyPlayerCount.store(RecordsInUse());
    removed = true;
  }
  if (removed) LobbyCalls.RedrawLists();
}

void ClientHandleLobbyMessage(const NetReceivedPacket& m) {
  if (!FromHost(m)) return;
  const uint32_t typeWord = ReadU32(m.Packet);
  if (typeWord == NET_MSG_LOBBY_RECORD) {
    const uint32_t start = ReadU32(m.Packet + LOBBY_START_AT);
    const uint32_t index = ReadU32(m.Packet + LOBBY_INDEX_AT);
    const uint32_t count = ReadU32(m.Packet + LOBBY_COUNT_AT);
    const uint32_t id = ReadU32(m.Packet + LOBBY_ID_AT);
    // The index selects the line copy and the record, so it is checked before either is written. A
    // start value of 0 is normal and means the lobby goes on.
    if (index >= MAX_PARTICIPANTS || count < 1 || count > MAX_PARTICIPANTS || start > MAX_PARTICIPANTS ||
        id >= MAX_PARTICIPANTS)
      return;
    HostKeepAlive.store(LOBBY_KEEP_ALIVE);
    LobbyPlayerCount.store(count);
    std::memcpy(LobbyLineCopies[index], m.Packet, LOBBY_LINE_BYTES);
    CleanTextField(LobbyLineCopies[index] + LOBBY_NAME_AT, PLAYER_NAME_UNITS);
    CleanTextField(LobbyLineCopies[index] + LOBBY_PING_AT, PING_TEXT_UNITS);
    PlayerSetupTable[index].PlayerId = id;
    TakePeerName(m.Packet + LOBBY_NAME_AT, PLAYER_NAME_UNITS, PlayerSetupTable[index].Name);
    LobbyCalls.RedrawLists();
    if (start == 0) return;
    // The table is emptied so the host's full records can be taken from 0 up. This and the
    // expected count must be set before SendMenuCommandToHost, which uses both to ask for the
    // first record.
    SetCount(0);
    ExpectedPlayerCount = start;
    for (PlayerSetupRecord& r : PlayerSetupTable) r.LobbyFlags[0] = r.LobbyFlags[1] = 0;
    StartPhaseDroppedIds = 0;
    LobbyCalls.BeginStartPhase();
    SendMenuCommandToHost();
    return;
  }
  if (!IsMenuTurn(typeWord)) return;
  // A late copy of a menu turn taken already must not run twice.
  if (Sequence(m) == LastHostSequence || !IsNextSequence(Sequence(m), LastHostSequence)) return;
  LastHostSequence = Sequence(m);
  ExecuteMenuTurn(m.Packet);
  uint8_t next[GAME_COMMAND_BYTES];
  LobbyCalls.PopMenuCommand(next);
  // In the lobby an empty command is not sent. The start phase differs: there the host waits for
  // an answer to each turn, so SendMenuCommandToHost sends one even when it is empty.
  if (CommandId(ReadGameCommand(next)) == 0) return;
  std::memset(LastMenuCommandMessage, 0, sizeof LastMenuCommandMessage);
  WriteU32(LastMenuCommandMessage, NET_MSG_MENU_COMMAND);
  std::memcpy(LastMenuCommandMessage + 16, next, GAME_COMMAND_BYTES);
  NetSendCounter.fetch_add(1);
  NetSendPacket(&HostAddress, LastMenuCommandMessage);
}

void SendClientStatus() { SendShort(HostAddress, NET_MSG_STATUS, 0, LOBBY_KEEP_ALIVE); }

// --- start phase

void HostHandleStartMessage(const NetReceivedPacket& m) {
  const int32_t index = FindSetupRecordBySender(m);
  // Unknown senders are ignored, so nobody can join once the start phase runs.
  if (index <= 0) return;
  PlayerSetupRecord& r = PlayerSetupTable[index];
  switch (ReadU32(m.Packet)) {
    case NET_MSG_MENU_COMMAND: {
      r.KeepAlive.store(GAME_KEEP_ALIVE);
      // A repeated command still proves that the client is alive, but it neither replaces the slot
      // nor counts as an answer to the current turn.
      if (!IsNextSlotSequence(MenuTurnSlots[index], Sequence(m))) return;
      std::memcpy(MenuTurnSlots[index], m.Packet, 32);
      r.Delivered = 1;
      return;
    }
    case NET_MSG_MENU_WAIT_ACK:
      // Keeps a client that is waiting for others from timing out, without counting as its answer.
      r.KeepAlive.store(GAME_KEEP_ALIVE);
      return;
    case NET_MSG_PICTURE_CHUNK: {
      const uint32_t offset = ReadU32(m.Packet + PICTURE_OFFSET_AT);
      // Chunks are taken strictly in order, and each one taken asks for the next. A repeated chunk
      // has an offset below NextPictureOffset and is dropped.
      if (!PictureMissing(r) || offset != r.NextPictureOffset || offset > PICTURE_LAST_OFFSET) return;
      std::memcpy(r.Picture + offset, m.Packet + PICTURE_DATA_AT, PictureChunkBytes(offset));
      if (offset == PICTURE_LAST_OFFSET) {
        r.PictureFlags |= PICTURE_COMPLETE;
        // No request follows the last chunk; UploadPictures finds the next missing picture at a
        // later turn.
        return;
      }
      r.NextPictureOffset = offset + PICTURE_CHUNK_BYTES;
      SendShort(r.Address, NET_MSG_PICTURE_REQUEST, 0, r.NextPictureOffset);
      PictureRetryCountdown = PICTURE_RETRY_TICKS;
      return;
    }
    case NET_MSG_PLAYER_INFO:
      // Still joining: its acceptance was lost (the start value follows by turn).
      SendShort(r.Address, NET_MSG_ACCEPTED, r.PlayerId, TurnInterval);
      return;
    case NET_MSG_RECORD_REQUEST: {
      const uint32_t wanted = ReadU32(m.Packet + 16);
      if (wanted >= RecordsInUse()) {
        for (uint32_t id = 0; id < MAX_PARTICIPANTS; ++id)
          if ((StartPhaseDroppedIds >> id & 1) != 0) SendShort(r.Address, NET_MSG_PARTICIPANT_DROPPED, id);
        return;
      }
      uint8_t packet[SETUP_WIRE_BYTES] = {};
      WriteRecordWire(packet, wanted);
      NetSendPacket(&r.Address, packet);
      return;
    }
    default:
      return;
  }
}

namespace {

// Every record's flags and each complete picture, packed; served to the clients.
void OfferCombinedBlock() {
  // Holds the block before packing. It is static, so two calls must not overlap.
  static uint8_t plain[PICTURE_BLOCK_MAX];
  uint32_t size = 0;
  // Record 0's ready bit travels in the block: it tells the clients the exchange is done.
  const uint32_t hostFlags = PlayerSetupTable[0].PictureFlags;
  PlayerSetupTable[0].PictureFlags |= PICTURE_BLOCK_READY;
  for (uint32_t i = 0; i < RecordsInUse(); ++i) {
    const PlayerSetupRecord& r = PlayerSetupTable[i];
    const uint32_t flags = r.PictureFlags & (PICTURE_HAS | PICTURE_COMPLETE | PICTURE_BLOCK_READY);
    WriteU32(plain + size, flags);
    size += 4;
    // A record without a complete picture takes four bytes: three records with one picture give 12
    // + PLAYER_PICTURE_BYTES.
    if ((flags & PICTURE_COMPLETE) == 0) continue;
    std::memcpy(plain + size, r.Picture, PLAYER_PICTURE_BYTES);
    size += PLAYER_PICTURE_BYTES;
  }
  const uint32_t capacity = 4 + HUFFMAN_MIN_STORED_SIZE + 2 * PICTURE_BLOCK_MAX;
  // The bit goes back until the block is really on offer. Left set, it would make UploadPictures
  // return at once, and a failed allocation would not be tried again.
  PlayerSetupTable[0].PictureFlags = hostFlags;
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(capacity);
  if (block.Failed()) return;  // tried again at the next turn
  auto* out = static_cast<uint8_t*>(block.value);
  const Result<uint32_t> packed = CompressHuffmanRle(capacity - 4, out + 4, size, plain);
  if (packed.Failed()) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(out));
    return;
  }
  // The receiver needs the unpacked size ahead of the packed data.
  WriteU32(out, size);
  // Must come before the new pointer is stored, because it frees whatever CombinedBlock holds.
  ReleaseCombinedPictureBlock();
  CombinedBlock = out;
  NetTransferSetSource(CombinedBlock, 4 + packed.value);
  PlayerSetupTable[0].PictureFlags |= PICTURE_BLOCK_READY;
  LobbyCalls.PostMenuCommand(MENU_PICTURES_OFFERED, 0);
}

// Called once per new turn. It fetches one picture at a time, lowest index first, offers the
// combined block when none is missing, and does nothing once that has succeeded.
void UploadPictures() {
  if ((PlayerSetupTable[0].PictureFlags & PICTURE_BLOCK_READY) != 0) return;
  PlayerSetupRecord* missing = nullptr;
  for (uint32_t i = 1; i < RecordsInUse() && missing == nullptr; ++i)
    if (PictureMissing(PlayerSetupTable[i])) missing = &PlayerSetupTable[i];
  if (missing == nullptr) return OfferCombinedBlock();
  // A stalled upload asks again every few turns.
  if (PictureRetryCountdown > 0 && --PictureRetryCountdown > 0) return;
  SendShort(missing->Address, NET_MSG_PICTURE_REQUEST, 0, missing->NextPictureOffset);
  PictureRetryCountdown = PICTURE_RETRY_TICKS;
}

}  // namespace

// Returns true when a new turn was sent and run. While any client has yet to answer the last one
// it returns false, repeats what that client may have missed, and leaves the sequence alone.
bool HostStartPhaseTurn() {
  const uint32_t count = RecordsInUse();
  bool allDelivered = true;
  for (uint32_t i = 1; i < count; ++i) allDelivered = allDelivered && PlayerSetupTable[i].Delivered != 0;
  if (!allDelivered) {
    // The start value goes out once with the lobby lines: a client that lost
    // it is still in the lobby and gets it again (one in the start phase
    // ignores lobby lines).
    uint8_t start[LOBBY_LINE_BYTES] = {};
    WriteLobbyLine(start, 0, count, count);
    for (uint32_t i = 1; i < count; ++i) {
      if (PlayerSetupTable[i].Delivered) {
        // Clients that have answered hear that the host is still there, and their acknowledgement
        // keeps them in the table.
        SendShort(PlayerSetupTable[i].Address, NET_MSG_MENU_WAIT, 0);
        continue;
      }
      if (ReadU32(MenuTurnPacket) != 0)
        NetSendPacket(&PlayerSetupTable[i].Address, MenuTurnPacket);  // same sequence: nothing raised it
      NetSendPacket(&PlayerSetupTable[i].Address, start);
    }
    return false;
  }
  // Cleared before the new turn goes out, so that only answers arriving after this point count for
  // it.
  for (uint32_t i = 0; i < count; ++i) PlayerSetupTable[i].Delivered = 0;
  NetSendCounter.fetch_add(1);
  std::memset(MenuTurnSlots[0], 0, 32);
  LobbyCalls.PopMenuCommand(MenuTurnSlots[0] + 16);
  // Clients answer turns, so one must go out even without commands. Slot 0, whose command id is
  // zero, then serves as a single empty entry.
  if (BuildMenuTurn(false) == 0) {
    std::memcpy(MenuTurnPacket, MenuTurnSlots[0], 32);
    MenuTurnPacket[16] = uint8_t(PlayerSetupTable[0].PlayerId);
    std::memset(MenuTurnPacket + 4, 0, NET_HEADER_BYTES - 4);
    WriteU32(MenuTurnPacket, 1u << 16 | NET_MSG_MENU_TURN);
  }
  SendToClients(MenuTurnPacket);
  ExecuteMenuTurn(MenuTurnPacket);
  UploadPictures();
  return true;
}

// Counts every client's keep-alive down by one per call. Lost clients are removed first, then
// announced, then followed by a single ready check.
void HostStartPhaseMonitor() {
  uint32_t droppedIds[MAX_PARTICIPANTS];
  uint32_t dropped = 0;
  for (uint32_t i = 1; i < RecordsInUse();) {
    PlayerSetupRecord& r = PlayerSetupTable[i];
    const bool gone = r.KeepAlive.load() <= 0;
    if (!gone && r.KeepAlive.fetch_sub(1) - 1 > 0) {
      ++i;
      continue;
    }
    // The id and the name are copied before the removal, after which `r` refers to the record that
    // moved up.
    droppedIds[dropped++] = r.PlayerId;
    StartPhaseDroppedIds |= 1u << r.PlayerId;
    char16_t name[PLAYER_NAME_UNITS];
    std::memcpy(name, r.Name, sizeof name);
    name[PLAYER_NAME_UNITS - 1] = 0;
    RemoveWithMenuSlot(i);
    LobbyCalls.PostFrontEndMessage(TEXT_PARTICIPANT_DROPPED, name);
  }
  // Sent only after all removals, so each notice goes just to the clients that remain.
  for (uint32_t d = 0; d < dropped; ++d)
    for (uint32_t i = 1; i < RecordsInUse(); ++i)
      SendShort(PlayerSetupTable[i].Address, NET_MSG_PARTICIPANT_DROPPED, droppedIds[d]);
  if (dropped != 0) LobbyCalls.ExecuteMenuCommand({MENU_CMD_READY_CHECK << 8 | PARTICIPANT_NONE, 0, 0, 0});
}

// True means the client moved on: it ran a new menu turn or started the level. Repeats, waiting
// notices, records and picture requests return false.
bool ClientHandleStartMessage(const NetReceivedPacket& m) {
  if (!FromHost(m)) return false;
  const uint32_t typeWord = ReadU32(m.Packet);
  // The host sends game turns only once the level runs: the menu turn that
  // started it was lost. The host sends this turn again until answered.
  if ((typeWord & 0xffff) == NET_MSG_TURN_PACKET && NetPacketUnits(typeWord) >= 1 &&
      NetPacketUnits(typeWord) <= NET_MAX_UNITS) {
    HostKeepAlive.store(GAME_KEEP_ALIVE);
    LobbyCalls.ExecuteMenuCommand({MENU_CMD_ENTER_ROOM << 8 | PARTICIPANT_HOST, HOTSPOT_START_LEVEL, 0, 0});
    return true;
  }
  if (IsMenuTurn(typeWord)) {
    HostKeepAlive.store(GAME_KEEP_ALIVE);
    // The same turn again means the answer was lost. It is sent again without raising the counter,
    // so the host counts it once if both copies arrive.
    if (Sequence(m) == LastHostSequence) {
      if (ReadU32(LastMenuCommandMessage) != 0) NetSendPacket(&HostAddress, LastMenuCommandMessage);
      return false;
    }
    if (!IsNextSequence(Sequence(m), LastHostSequence)) return false;
    LastHostSequence = Sequence(m);
    ExecuteMenuTurn(m.Packet);
    // The answer follows the execution, so a command queued by this turn can travel with it.
    SendMenuCommandToHost();
    MenuTurnArrivedFlag = 1;
    return true;
  }
  switch (typeWord) {
    case NET_MSG_MENU_WAIT:
      HostKeepAlive.store(GAME_KEEP_ALIVE);
      SendShort(HostAddress, NET_MSG_MENU_WAIT_ACK, 0);
      return false;
    case NET_MSG_LOBBY_RECORD:
      // The host repeats the start value until our first command reaches it:
      // that command (or the record request beside it) was lost, and nothing
      // else would send it again. The same sequence: a copy it has counts once.
      if (ReadU32(m.Packet + LOBBY_START_AT) == 0 || ReadU32(LastMenuCommandMessage) == 0) return false;
      HostKeepAlive.store(GAME_KEEP_ALIVE);
      NetSendPacket(&HostAddress, LastMenuCommandMessage);
      if (PlayerSetupCount.load() < ExpectedPlayerCount)
        SendShort(HostAddress, NET_MSG_RECORD_REQUEST, PlayerSetupCount.load());
      return false;
    case NET_MSG_PARTICIPANT_DROPPED: {
      const uint32_t id = ReadU32(m.Packet + 16);
      // The host's id, this machine's own id and an id already counted are refused. A notice
      // counted twice would lower the expected count too far, and the table would pass for
      // complete while a record was missing.
      if (id >= MAX_PARTICIPANTS || id == PlayerSetupTable[0].PlayerId || id == LocalPlayerIndex ||
          (StartPhaseDroppedIds >> id & 1) != 0)
        return false;
      // The table being sent shrinks by one, whether its record came already or not.
      StartPhaseDroppedIds |= 1u << id;
      if (ExpectedPlayerCount > 1) --ExpectedPlayerCount;
      const int32_t index = FindSetupRecordById(id);
      // The record had not arrived yet, so lowering the expected count was all there was to do.
      if (index < 0) return false;
      char16_t name[PLAYER_NAME_UNITS];
      std::memcpy(name, PlayerSetupTable[index].Name, sizeof name);
      name[PLAYER_NAME_UNITS - 1] = 0;
      RemoveSetupRecord(uint32_t(index));
      LobbyCalls.ListLine(TEXT_PARTICIPANT_DROPPED, name);
      return false;
    }
    case NET_MSG_PICTURE_REQUEST: {
      const uint32_t offset = ReadU32(m.Packet + PICTURE_OFFSET_AT);
      // Requests wait until the table is complete. An offset on a chunk boundary, no higher than
      // the last one, keeps the copy within the picture.
      if (PlayerSetupCount.load() != ExpectedPlayerCount || offset % PICTURE_CHUNK_BYTES != 0 ||
          offset > PICTURE_LAST_OFFSET)
        return false;
      uint8_t chunk[NET_PACKET_BYTES] = {};
      WriteU32(chunk, NET_MSG_PICTURE_CHUNK);
      WriteU32(chunk + PICTURE_OFFSET_AT, offset);
      std::memcpy(chunk + PICTURE_DATA_AT, LocalPictureBytes + offset, PictureChunkBytes(offset));
      NetSendPacket(&HostAddress, chunk);
      return false;
    }
    case NET_MSG_PLAYER_RECORD: {
      const uint32_t index = ReadU32(m.Packet + RECORD_INDEX_AT);
      // Only the next record in line is taken: with two in the table, just index 2. Repeats and
      // gaps are dropped, and the next request asks by count again.
      if (index >= ExpectedPlayerCount || index != PlayerSetupCount.load() || index >= MAX_PARTICIPANTS) return false;
      if (ReadU32(m.Packet + 20) >= MAX_PARTICIPANTS || ReadU32(m.Packet + 88) >= PLAYER_COUNT) return false;
      if ((StartPhaseDroppedIds >> ReadU32(m.Packet + 20) & 1) != 0) return false;  // sent before its drop
      SeedRandom(ReadU32(m.Packet + RECORD_RANDOM_AT));
      UseSharedRandom();
      TakeRecordWire(m.Packet, index);
      LobbyCalls.ListLine(TEXT_PLAYER_RECORD_ARRIVED, PlayerSetupTable[index].Name);
      return false;
    }
    default:
      return false;
  }
}

// The client's answer to a turn, sent even when no command waits, because the host holds the next
// turn until it comes. The message is kept for repeating.
void SendMenuCommandToHost() {
  NetSendCounter.fetch_add(1);
  std::memset(LastMenuCommandMessage, 0, sizeof LastMenuCommandMessage);
  WriteU32(LastMenuCommandMessage, NET_MSG_MENU_COMMAND);
  LobbyCalls.PopMenuCommand(LastMenuCommandMessage + 16);
  NetSendPacket(&HostAddress, LastMenuCommandMessage);
  // One record is requested with each answer, so the table fills by about one record per turn. The
  // count is also the index of the record wanted next.
  if (PlayerSetupCount.load() < ExpectedPlayerCount) SendShort(HostAddress, NET_MSG_RECORD_REQUEST, PlayerSetupCount.load());
}

// Counts the host down once per call. When it is lost, the client leaves network play and goes on
// alone in a table of one.
void ClientStartPhaseMonitor() {
  const int32_t keepAlive = HostKeepAlive.load();
  if (keepAlive > 0 && HostKeepAlive.fetch_sub(1) - 1 > 0) return;
  NetTransferReset();
  LeaveNetworkPlay();
  LobbyCalls.LeaveStartPhase();
  // Copied now, because BecomeAlone clears the name in record 0.
  char16_t hostName[PLAYER_NAME_UNITS];
  std::memcpy(hostName, PlayerSetupTable[0].Name, sizeof hostName);
  hostName[PLAYER_NAME_UNITS - 1] = 0;
  LobbyCalls.ListLine(TEXT_HOST_LOST, hostName);
  bool waiting = false;
  // Has to look at the whole table before BecomeAlone cuts it to one record. The check runs if
  // anyone had a ReadyCount of 0, since the others can no longer report.
  for (uint32_t i = 0; i < RecordsInUse(); ++i) waiting = waiting || PlayerSetupTable[i].ReadyCount == 0;
  if (waiting) LobbyCalls.ExecuteMenuCommand({MENU_CMD_READY_CHECK << 8 | (LocalPlayerIndex & 0xff), 0, 0, 0});
  BecomeAlone();
}

// Takes all of the block or nothing. It holds no ids, only one entry per record in table order, so
// this machine's table must match the host's at the time of packing.
bool TakeCombinedPictureBlock(const uint8_t* block, uint32_t size) {
  static uint8_t plain[PICTURE_BLOCK_MAX];
  if (block == nullptr || size < 4) return false;
  const uint32_t unpacked = ReadU32(block);
  // The size comes from the block itself and must fit the static buffer before anything is
  // unpacked.
  if (unpacked > PICTURE_BLOCK_MAX) return false;
  if (DecompressHuffmanRle(unpacked, plain, size - 4, block + 4).Failed()) return false;
  // Walk it once to check every size before anything is taken.
  const uint32_t records = RecordsInUse();
  uint32_t at = 0;
  for (uint32_t i = 0; i < records; ++i) {
    if (at + 4 > unpacked) return false;
    const uint32_t flags = ReadU32(plain + at);
    at += 4 + ((flags & PICTURE_COMPLETE) != 0 ? PLAYER_PICTURE_BYTES : 0);
    if (at > unpacked) return false;
  }
  // Any remainder means the tables differ: three records without pictures take 12 bytes, and a
  // client holding two would stop at 8.
  if (at != unpacked) return false;
  at = 0;
  for (uint32_t i = 0; i < records; ++i) {
    PlayerSetupRecord& r = PlayerSetupTable[i];
    const uint32_t flags = ReadU32(plain + at) & (PICTURE_HAS | PICTURE_COMPLETE | PICTURE_BLOCK_READY);
    at += 4;
    // Flags are added, not replaced. The ready bit in record 0 reaches the client this way and
    // marks the exchange as done.
    r.PictureFlags |= flags;
    if ((flags & PICTURE_COMPLETE) == 0) continue;
    std::memcpy(r.Picture, plain + at, PLAYER_PICTURE_BYTES);
    at += PLAYER_PICTURE_BYTES;
  }
  return true;
}

// The source is withdrawn before the memory is freed, so no transfer reads from freed memory.
// Calling it with no block is allowed.
void ReleaseCombinedPictureBlock() {
  NetTransferSetSource(nullptr, 0);
  if (CombinedBlock != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(CombinedBlock));
  CombinedBlock = nullptr;
}

// Reports an arrival once; several turns since the last call count as one.
bool TestAndClearMenuTurnArrived() {
  const bool arrived = MenuTurnArrivedFlag != 0;
  MenuTurnArrivedFlag = 0;
  return arrived;
}

// Puts this protocol's own state back to its starting values and frees the picture block. The
// player table, LastHostSequence and HostKeepAlive are left as they are.
void ResetLobbyProtocol() {
  std::memset(SessionListEntries, 0, sizeof SessionListEntries);
  SessionCount = 0;
  SessionSelection = -1;
  std::memset(LobbyLineCopies, 0, sizeof LobbyLineCopies);
  std::memset(MenuTurnSlots, 0, sizeof MenuTurnSlots);
  std::memset(MenuTurnPacket, 0, sizeof MenuTurnPacket);
  std::memset(LastMenuCommandMessage, 0, sizeof LastMenuCommandMessage);
  ExpectedPlayerCount = 0;
  MaximumPlayers = MAX_PARTICIPANTS;
  LobbyStartValue = 0;
  JoinQueryAddress = {};
  std::fill(LocalPlayerName, LocalPlayerName + PLAYER_NAME_UNITS, u'\0');
  std::fill(HostGameName, HostGameName + PLAYER_NAME_UNITS, u'\0');
  LocalPictureFlags = 0;
  MenuTurnArrivedFlag = 0;
  LobbyBroadcastCounter = 0;
  StartPhaseDroppedIds = 0;
  PictureRetryCountdown = 0;
  std::memset(LocalPictureBytes, 0, sizeof LocalPictureBytes);
  ReleaseCombinedPictureBlock();
}
