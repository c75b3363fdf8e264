#include "session/net/net_start.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/locks_random.h"
#include "platform/network_driver.h"
#include "platform/system_vectors.h"
#include "resources/resource_files.h"
#include "platform/settings.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_session.h"
#include "session/net/lockstep_turns.h"
#include "session/net/player_picture.h"
#include "world/player_records.h"

namespace {

// The menu commands this set-up runs in the start phase's menu turns.
constexpr uint32_t MENU_READY_CHECK = 0x160;
constexpr uint32_t MENU_PICTURES_READ = 0x17a0;  // a client has read the combined picture block
constexpr uint32_t MENU_ENTER_ROOM = 0xe50;      // with hotspot 1: every machine starts the level
constexpr uint32_t HOTSPOT_START = 1;
constexpr uint32_t LOBBY_TICK_HZ = 20;
constexpr uint32_t JOIN_RETRY_TICKS = 20;
constexpr uint32_t WAIT_MS = 10;

enum class Phase { JOINING, LOBBY, START, PLAY, FAILED };

struct SetUp {
  Phase phase = Phase::JOINING;
  bool host = false;
  uint32_t wantedPlayers = 2;
  uint32_t levelPlayers = 1;
  uint32_t picturesRead = 0;  // host: bits of the participants that reported
  bool reportedRead = false;
  bool receivingPictures = false;
  bool startPosted = false;
  bool hostLostTold = false;
};
SetUp State;
std::atomic<uint32_t> LobbyTicks{0};
// The front end's executor of menu commands; this set-up watches what it runs.
void (*FrontEndExecute)(const GameCommand&) = nullptr;

void CountLobbyTick() { LobbyTicks.fetch_add(1); }

void PostMenuCommand(uint32_t id, uint32_t a) { LobbyCalls.PostMenuCommand(id, a); }

// The front end's handlers run first (they arm the picture reception and mark
// the records); the set-up follows the commands the host alone may give.
void ExecuteMenu(const GameCommand& command) {
  FrontEndExecute(command);
  const uint32_t p = CommandParticipant(command);
  constexpr uint32_t HOST_ID = 0;
  switch (CommandId(command)) {
    case MENU_PICTURES_OFFERED:
      if (!State.host && p == HOST_ID) State.receivingPictures = true;
      break;
    case MENU_PICTURES_READ:
      if (p < MAX_PARTICIPANTS) State.picturesRead |= 1u << p;
      break;
    case MENU_ENTER_ROOM:
      if (p == HOST_ID && command.A == HOTSPOT_START && State.phase == Phase::START) State.phase = Phase::PLAY;
      break;
    default:
      break;  // the ready recheck: nothing waits here
  }
}

void EnterStartPhase() { State.phase = Phase::START; }
void HostLost() { State.phase = Phase::FAILED; }

// Until the pages' lists exist, their lines of a drop or a lost host go to
// the message output, as in the game; a record's arrival is not worth one.
void MessageLine(uint32_t textId, const char16_t* name) {
  if (textId == TEXT_PLAYER_RECORD_ARRIVED) return;
  if (textId == TEXT_HOST_LOST) State.hostLostTold = true;
  CommandCalls.AddMessageLogText(textId, name, nullptr);
}

// A quoted switch value of 0 to `limit` characters of codes 0x20 and above.
bool QuotedValue(const char* keyword, uint32_t limit, char16_t* out) {
  const uint32_t length = uint32_t(std::strlen(keyword));
  const char* entry = KernelVectors.FindCommandSwitch(length, keyword);
  if (entry == nullptr) return false;
  const char* value = entry + length;
  if (*value != '"') return false;
  const char* end = std::strchr(value + 1, '"');
  if (end == nullptr || end[1] != 0 || uint32_t(end - value - 1) > limit) return false;
  for (const char* c = value + 1; c < end; ++c)
    if (uint8_t(*c) < 0x20) return false;
  uint32_t n = 0;
  for (const char* c = value + 1; c < end; ++c) out[n++] = char16_t(uint8_t(*c));
  out[n] = 0;
  return true;
}

bool DigitValue(const char* keyword, uint32_t low, uint32_t high, uint32_t& out) {
  char16_t text[4] = {};
  if (!QuotedValue(keyword, 1, text) || text[0] < u'0' + low || text[0] > u'0' + high) return false;
  out = uint32_t(text[0] - u'0');
  return true;
}

constexpr SettingOffset SETTING_COMPUTER_STRENGTH{0x44};
constexpr uint32_t COMPUTER_STRENGTH_DEFAULT = 100;
constexpr uint32_t COMPUTER_STRENGTH_SCALE = 0x28f5c;  // percent to 16.16
constexpr uint32_t LEVEL_NAME_LIMIT = 32;

// "level\" + the bare name of "KARTE=" (letters, digits, '_' and '-') + ".lev".
bool LevelPathFromSwitch(char16_t* path) {
  char16_t name[LEVEL_NAME_LIMIT + 1] = {};
  if (!QuotedValue("KARTE=", LEVEL_NAME_LIMIT, name) || name[0] == 0) return false;
  uint32_t n = 0;
  for (const char16_t c : u"level\\")
    if (c != 0) path[n++] = c;
  for (uint32_t i = 0; name[i] != 0; ++i) {
    const char16_t c = name[i];
    const bool bare = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                      c == u'-';
    if (!bare) return false;
    path[n++] = c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
  }
  for (const char16_t c : u".lev") path[n++] = c;
  return true;
}

struct LevelFile {
  uint8_t* image = nullptr;
  uint32_t size = 0;
  char16_t path[LEVEL_PATH_UNITS] = {};
};

// The level every machine plays; null image when "KARTE=" names none.
LevelFile LoadSwitchLevel() {
  LevelFile level;
  if (!LevelPathFromSwitch(level.path)) return level;
  const Result<LoadedFile> file = LoadFileAllocSized(level.path);
  FatalErrorVector(file);
  level.image = static_cast<uint8_t*>(file.value.data);
  level.size = file.value.size;
  FatalErrorVector(CheckLevelFile(level.image, level.size, level.path));
  return level;
}

// Players 1 to n of the level in play, the computer players' strength from the settings.
void PlayLevel(LevelFile& level) {
  const uint32_t players = ReadU32(level.image + LEV_PLAYERS);
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) PlayerSlotFlags[p] = p <= players ? 1 : 0;
  GameCountersRecord.ComputerStrength =
      GetSettingDword(COMPUTER_STRENGTH_DEFAULT, SETTING_COMPUTER_STRENGTH) * COMPUTER_STRENGTH_SCALE >> 16;
  std::memcpy(LevelPath, level.path, sizeof level.path);
  FatalErrorVector(RunGameSession(level.image, level.size, 0, level.path));
}

// The host's own record: listed first, never timed out in the lobby.
void CreateNetworkGame(const NetAddress& own) {
  KernelVectors.LockVectors.AcquireSpinLock(&NetTransportLock);
  PlayerSetupRecord& r = PlayerSetupTable[0];
  std::memset(r.InfoHeader, 0, sizeof r.InfoHeader);
  WriteU32(r.InfoHeader + 4, NetOwnSessionId.load());
  r.KeepAlive.store(-1);
  r.PlayerId = 0;
  std::memcpy(r.Name, LocalPlayerName, sizeof r.Name);
  r.Address = own;
  r.Delivered = 1;
  r.PictureFlags = LoadPlayerPicture(r.Picture, LocalPlayerName).Ok() ? PICTURE_HAS | PICTURE_COMPLETE : 0;
  LobbyPlayerCount.store(1);
  PlayerSetupCount.store(1);
  KernelVectors.LockVectors.ReleaseSpinLock(&NetTransportLock);
  LocalPlayerIndex = 0;
  NetRoleFlags |= NET_ROLE_HOST;
}

void StartNetworkGame() {
  const uint32_t count = LobbyPlayerCount.load();
  PlayerSetupCount.store(count);
  LobbyStartValue = count;
  ExpectedPlayerCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    PlayerSetupRecord& r = PlayerSetupTable[i];
    r.LobbyFlags[0] = r.LobbyFlags[1] = 0;
    r.PlayerNumber = r.PlayerId % State.levelPlayers + 1;
  }
  SeedRandom(NextLocalRandom());
  UseSharedRandom();
}

void HostTick() {
  if (State.phase == Phase::LOBBY) {
    if (LobbyPlayerCount.load() >= State.wantedPlayers && LobbyStartValue == 0) {
      StartNetworkGame();
      BroadcastLobbyState();  // carries the start value once
      for (uint32_t i = 0; i < PlayerSetupCount.load(); ++i) PlayerSetupTable[i].Delivered = 0;
      for (uint32_t i = 1; i < PlayerSetupCount.load(); ++i) PlayerSetupTable[i].KeepAlive.store(GAME_KEEP_ALIVE);
      State.phase = Phase::START;
      return;
    }
    BroadcastLobbyState();
    PurgeTimedOutPlayers();
    return;
  }
  HostStartPhaseMonitor();
  (void)HostStartPhaseTurn();  // not sent: tried again at the next tick
  uint32_t clients = 0;
  for (uint32_t i = 1; i < PlayerSetupCount.load(); ++i) clients |= 1u << PlayerSetupTable[i].PlayerId;
  if (!State.startPosted && clients != 0 && (State.picturesRead & clients) == clients) {
    PostMenuCommand(MENU_ENTER_ROOM, HOTSPOT_START);
    State.startPosted = true;
  }
}

void HostReadPackets() {
  NetReceivedPacket message;
  while (State.phase != Phase::PLAY && !NetReadPacket(&message).Failed()) {
    if (State.phase == Phase::LOBBY)
      HostHandleLobbyMessage(message);
    else
      HostHandleStartMessage(message);
  }
}

void ClientTick(uint32_t tick) {
  switch (State.phase) {
    case Phase::JOINING:
      if (tick % JOIN_RETRY_TICKS == 0) {
        SendJoinQuery();
        if (HostSessionId.load() != 0) SendPlayerInfo();
      }
      return;
    case Phase::LOBBY:
      SendClientStatus();
      CheckHostAliveInLobby();
      return;
    case Phase::START:
      ClientStartPhaseMonitor();
      // Ready once the whole table is here and the pictures are read.
      if (State.receivingPictures && !State.reportedRead && PlayerSetupCount.load() == ExpectedPlayerCount) {
        const Result<NetTransferBlock> block = NetTransferPoll();
        if (block.Failed()) return;
        State.reportedRead = true;
        // A damaged block leaves the pictures out; the game starts all the same.
        (void)TakeCombinedPictureBlock(block.value.data, block.value.size);
        NetTransferReset();
        PostMenuCommand(MENU_PICTURES_READ, 0);
      }
      return;
    default:
      return;
  }
}

void ClientReadPackets() {
  NetReceivedPacket message;
  if (State.phase == Phase::START) {
    while (State.phase == Phase::START && NetFindPacketFrom(HostSessionId.load()) && !NetReadPacket(&message).Failed())
      if (ClientHandleStartMessage(message)) break;
    (void)TestAndClearMenuTurnArrived();
    return;
  }
  while (!NetReadPacket(&message).Failed() && State.phase != Phase::START) {
    if (State.phase == Phase::JOINING) {
      // The host named on the command line: its session id comes with its answer.
      const uint32_t typeWord = ReadU32(message.Packet);
      if (typeWord == NET_MSG_SESSION_INFO && SameNetAddress(message.SenderAddress(), HostAddress) &&
          ReadU32(message.Packet + 20) != 0 && HostSessionId.load() == 0) {
        HostSessionId.store(ReadU32(message.Packet + 4));
        SendPlayerInfo();
      }
      HandleSessionListMessage(message);
      if ((NetRoleFlags & NET_ROLE_CLIENT) != 0) State.phase = Phase::LOBBY;
    } else {
      ClientHandleLobbyMessage(message);
    }
  }
}

}  // namespace

bool RunNetworkStart() {
  const bool host = KernelVectors.FindCommandSwitch(5, "HOST") != nullptr;  // the whole word
  char16_t hostText[64] = {};
  const bool client = !host && QuotedValue("CLIENT=", 63, hostText);
  if (!host && !client) return false;
  State = SetUp{};
  State.host = host;
  LevelFile level = LoadSwitchLevel();
  if (level.image == nullptr) return false;
  State.levelPlayers = std::max<uint32_t>(ReadU32(level.image + LEV_PLAYERS), 1);
  (void)QuotedValue("NAME=", PLAYER_NAME_UNITS - 2, LocalPlayerName);
  if (host) {
    uint32_t digit = 0;
    if (DigitValue("SPIELER=", 2, 8, digit)) State.wantedPlayers = digit;
    MaximumPlayers = State.wantedPlayers;
    (void)QuotedValue("SPIEL=", PLAYER_NAME_UNITS - 2, HostGameName);
    if (DigitValue("NETZWERK=", 1, 7, digit)) TurnInterval = 2 * digit;
  }
  FrontEndExecute = LobbyCalls.ExecuteMenuCommand;
  LobbyCalls.ExecuteMenuCommand = ExecuteMenu;
  LobbyCalls.BeginStartPhase = EnterStartPhase;
  LobbyCalls.LeaveStartPhase = HostLost;
  LobbyCalls.ShowSessionListPage = HostLost;
  LobbyCalls.ListLine = MessageLine;
  LobbyCalls.PostFrontEndMessage = MessageLine;

  NetDropPendingPackets();
  NetNewSessionId();
  FatalErrorVector(NetVectors.SelectNetProvider(0));
  FatalErrorVector(NetVectors.OpenDatagramSocket(NET_GAME_PORT));
  char16_t ownText[64] = {};
  NetAddress own{};
  (void)QuotedValue("IP=", 63, ownText);
  IgnoreFailure(NetVectors.ResolveNetAddress(&own, ownText));
  if (host) {
    CreateNetworkGame(own);
    State.phase = Phase::LOBBY;
  } else {
    if (NetVectors.ResolveNetAddress(&HostAddress, hostText).Failed()) {
      IgnoreFailure(KernelVectors.MemoryVectors.Free(level.image));
      return true;
    }
    JoinQueryAddress = HostAddress;
    HostSessionId.store(0);
    LastHostSequence = NET_SEQUENCE_NONE;
  }

  KernelVectors.TimerVectors.StartTimer(LOBBY_TICK_HZ, CountLobbyTick);
  uint32_t seen = LobbyTicks.load();
  while (State.phase != Phase::PLAY && State.phase != Phase::FAILED) {
    SystemVectors.WaitForMessages(WAIT_MS);
    KernelVectors.TimerVectors.PumpMessages();
    if (host) HostReadPackets();
    else ClientReadPackets();
    for (const uint32_t now = LobbyTicks.load(); seen != now && State.phase != Phase::PLAY;) {
      ++seen;
      if (host) HostTick();
      else ClientTick(seen);
    }
  }
  KernelVectors.TimerVectors.StopTimer(CountLobbyTick);
  // A client that gives up says why: its host fell silent before the game.
  if (State.phase == Phase::FAILED && !State.hostLostTold) {
    char16_t hostName[PLAYER_NAME_UNITS] = {};
    std::memcpy(hostName, PlayerSetupTable[0].Name, sizeof hostName - sizeof hostName[0]);
    MessageLine(TEXT_HOST_LOST, hostName);
  }
  LobbyCalls.ExecuteMenuCommand = FrontEndExecute;
  ReleaseCombinedPictureBlock();
  NetTransferReset();
  if (State.phase == Phase::PLAY) PlayLevel(level);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(level.image));
  LeaveNetworkPlay();
  return true;
}
