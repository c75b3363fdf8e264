// A host and a client of the set-up protocol in one process, from the first
// join query to the complete participant table and the first menu turns. The
// protocol keeps its records in globals, one set per machine: each side's own
// set is swapped in around its turn and out after. What one side sends reaches
// the other's handlers deciphered, as the receive queue hands it, unless the
// case loses it; every case must end with both tables alike and the same menu
// commands run on both machines in the same order.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/locks_random.h"
#include "session/game_session.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_turns.h"
#include "session/net_fixture.h"

namespace net_test {
namespace {

constexpr uint32_t kHostMenuCommand = 0x170, kClientMenuCommand = 0x180;

// What each machine keeps for itself among the records both sides use.
struct Side {
  PlayerSetupRecord table[MAX_PARTICIPANTS] = {};
  uint32_t setupCount = 0, lobbyCount = 0, sendCounter = 0, ownSession = 0, localIndex = 0;
  uint32_t turnInterval = TURN_INTERVAL_DEFAULT, roles = 0, sharedRandom = 0;
  RandomRoutine random = nullptr;
  char16_t name[PLAYER_NAME_UNITS] = {};
  NetAddress address{};
  std::deque<NetReceivedPacket> inbox;
  std::deque<GameCommand> menuQueue;  // what its pages post
  std::vector<GameCommand> menuRuns;  // what its menu turns ran
};

Side* Active = nullptr;

void PopMenu(uint8_t* destination) {
  GameCommand next{0, 0, 0, 0};
  if (Active != nullptr && !Active->menuQueue.empty()) {
    next = Active->menuQueue.front();
    Active->menuQueue.pop_front();
  }
  WriteGameCommand(destination, next);
}
void RunMenu(const GameCommand& command) {
  if (Active != nullptr) Active->menuRuns.push_back(command);
}
void IgnorePost(uint32_t, uint32_t) {}

void Enter(Side& s) {
  for (uint32_t i = 0; i < MAX_PARTICIPANTS; ++i) CopySetupRecord(PlayerSetupTable[i], s.table[i]);
  PlayerSetupCount.store(s.setupCount);
  LobbyPlayerCount.store(s.lobbyCount);
  NetSendCounter.store(s.sendCounter);
  NetOwnSessionId.store(s.ownSession);
  LocalPlayerIndex = s.localIndex;
  TurnInterval = s.turnInterval;
  NetRoleFlags = s.roles;
  SharedRandomState = s.sharedRandom;
  if (s.random != nullptr) RandomVector = s.random;
  std::memcpy(LocalPlayerName, s.name, sizeof s.name);
  Active = &s;
}

void Leave(Side& s) {
  for (uint32_t i = 0; i < MAX_PARTICIPANTS; ++i) CopySetupRecord(s.table[i], PlayerSetupTable[i]);
  s.setupCount = PlayerSetupCount.load();
  s.lobbyCount = LobbyPlayerCount.load();
  s.sendCounter = NetSendCounter.load();
  s.ownSession = NetOwnSessionId.load();
  s.localIndex = LocalPlayerIndex;
  s.turnInterval = TurnInterval;
  s.roles = NetRoleFlags;
  s.sharedRandom = SharedRandomState;
  s.random = RandomVector;
  std::memcpy(s.name, LocalPlayerName, sizeof s.name);
  Active = nullptr;
}

// Which of a side's sent messages the network loses: the n-th (from 1) of a type word.
struct Loss {
  uint32_t typeWord = 0;
  uint32_t nth = 0;
  uint32_t seen = 0;
  bool Loses(uint32_t type) { return type == typeWord && ++seen == nth; }
};

class LobbyHandshake : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    ResetLockstepTurns();
    ResetLobbyProtocol();
    host_ = std::make_unique<Side>();
    client_ = std::make_unique<Side>();
    hostStarted_ = false;
    saved_ = LobbyCalls;
    savedRandom_ = RandomVector;
    savedShared_ = SharedRandomState;
    LobbyCalls.PopMenuCommand = PopMenu;
    LobbyCalls.ExecuteMenuCommand = RunMenu;
    LobbyCalls.PostMenuCommand = IgnorePost;

    host_->address = Address(1);
    host_->ownSession = HOST_ID;
    host_->roles = NET_ROLE_HOST;
    host_->turnInterval = 6;
    std::memcpy(host_->name, u"Hugo", sizeof u"Hugo");
    PlayerSetupRecord& own = host_->table[0];
    WriteU32(own.InfoHeader + 4, HOST_ID);
    own.KeepAlive.store(-1);
    own.Address = host_->address;
    own.Delivered = 1;
    std::memcpy(own.Name, u"Hugo", sizeof u"Hugo");
    host_->setupCount = host_->lobbyCount = 1;
    client_->address = Address(2);
    client_->ownSession = CLIENT_ID;
    std::memcpy(client_->name, u"Anna", sizeof u"Anna");
  }
  void TearDown() override {
    Active = nullptr;
    LobbyCalls = saved_;
    RandomVector = savedRandom_;
    SharedRandomState = savedShared_;
    LocalPlayerIndex = 0;
    NetRoleFlags = 0;
    ResetLobbyProtocol();
    ResetLockstepTurns();
    TransportTest::TearDown();
  }

  // What the side in the globals sent goes to the other's inbox, as the other
  // would read it, unless lost; the transport's own pings stay in the transport.
  void Deliver(Side& from, Side& to, Loss& loss) {
    for (const Datagram& d : TakeSent()) {
      const Bytes plain = Open(d.bytes);
      const uint32_t type = ReadU32(plain.data());
      if (type == NET_MSG_PING || loss.Loses(type)) continue;
      NetReceivedPacket m{};
      std::memcpy(m.Packet, plain.data(), std::min<size_t>(plain.size(), NET_PACKET_BYTES));
      std::memcpy(m.Sender, &from.address, sizeof from.address);
      to.inbox.push_back(m);
    }
  }

  // One lobby tick of each machine, the host first, as the set-up drives them.
  void Round(uint32_t round, Loss& hostLoss, Loss& clientLoss) {
    Enter(*host_);
    while (!host_->inbox.empty()) {
      const NetReceivedPacket m = host_->inbox.front();
      host_->inbox.pop_front();
      if (hostStarted_) HostHandleStartMessage(m);
      else HostHandleLobbyMessage(m);
    }
    if (!hostStarted_ && LobbyPlayerCount.load() == 2) {
      PlayerSetupCount.store(2);
      LobbyStartValue = 2;
      SeedRandom(0x5eed);
      UseSharedRandom();
      BroadcastLobbyState();
      for (uint32_t i = 0; i < 2; ++i) PlayerSetupTable[i].Delivered = 0;
      PlayerSetupTable[1].KeepAlive.store(GAME_KEEP_ALIVE);
      host_->menuQueue.push_back({kHostMenuCommand << 8, 1, 0, 0});
      hostStarted_ = true;
    } else if (!hostStarted_) {
      BroadcastLobbyState();
      PurgeTimedOutPlayers();
    } else {
      HostStartPhaseMonitor();
      (void)HostStartPhaseTurn();
    }
    Deliver(*host_, *client_, hostLoss);
    Leave(*host_);

    Enter(*client_);
    while (!client_->inbox.empty()) {
      const NetReceivedPacket m = client_->inbox.front();
      client_->inbox.pop_front();
      if ((NetRoleFlags & NET_ROLE_CLIENT) == 0) {
        HandleSessionListMessage(m);
        // The browser page: the user chooses the host that answered.
        if (HostSessionId.load() == 0 && SessionCount == 1) {
          KernelVectors.LockVectors.AcquireSpinLock(&NetTransportLock);
          HostAddress = SessionListEntries[0].Host;
          HostSessionId.store(ReadU32(SessionListEntries[0].Info + 4));
          KernelVectors.LockVectors.ReleaseSpinLock(&NetTransportLock);
          SendPlayerInfo();
        }
      } else if (ExpectedPlayerCount == 0) {
        ClientHandleLobbyMessage(m);
        if (ExpectedPlayerCount != 0) client_->menuQueue.push_back({kClientMenuCommand << 8 | 1, 2, 0, 0});
      } else if (ClientHandleStartMessage(m)) {
        break;  // a menu turn ran: the rest waits for the next tick
      }
    }
    if ((NetRoleFlags & NET_ROLE_CLIENT) == 0) {
      if (round % 5 == 0) {
        SendJoinQuery();
        if (HostSessionId.load() != 0) SendPlayerInfo();
      }
    } else if (ExpectedPlayerCount == 0) {
      SendClientStatus();
      CheckHostAliveInLobby();
    } else {
      ClientStartPhaseMonitor();
    }
    Deliver(*client_, *host_, clientLoss);
    Leave(*client_);
  }

  bool Done() const {
    auto ran = [](const Side& s, uint32_t id) {
      for (const GameCommand& c : s.menuRuns)
        if (CommandId(c) == id) return true;
      return false;
    };
    return client_->setupCount == 2 && ran(*host_, kClientMenuCommand) && ran(*client_, kClientMenuCommand) &&
           ran(*host_, kHostMenuCommand) && ran(*client_, kHostMenuCommand);
  }

  std::unique_ptr<Side> host_, client_;
  bool hostStarted_ = false;

 private:
  LobbyUpcalls saved_{};
  RandomRoutine savedRandom_ = nullptr;
  uint32_t savedShared_ = 0;
};

TEST_F(LobbyHandshake, HostAndClientAgreeOnTheTableAndTheMenuTurnsWhateverOneMessageIsLost) {
  struct Case {
    const char* what;
    bool fromHost;
    uint32_t typeWord, nth;
  };
  const Case cases[] = {
      {"nothing lost", true, 0, 0},
      {"the first join query", false, NET_MSG_JOIN_QUERY, 1},
      {"the session info", true, NET_MSG_SESSION_INFO, 1},
      {"the player info", false, NET_MSG_PLAYER_INFO, 1},
      {"the acceptance", true, NET_MSG_ACCEPTED, 1},
      {"the lobby line with the start value", true, NET_MSG_LOBBY_RECORD, 1},
      {"the first start command", false, NET_MSG_MENU_COMMAND, 1},
      {"the first record request", false, NET_MSG_RECORD_REQUEST, 1},
      {"the host's record", true, NET_MSG_PLAYER_RECORD, 1},
      {"the client's record", true, NET_MSG_PLAYER_RECORD, 2},
      {"the first menu turn", true, 1u << 16 | NET_MSG_MENU_TURN, 1},
      {"the client's second command", false, NET_MSG_MENU_COMMAND, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Loss hostLoss, clientLoss;
    (c.fromHost ? hostLoss : clientLoss) = {c.typeWord, c.nth, 0};
    uint32_t round = 0;
    for (; round < 400 && !Done(); ++round) Round(round, hostLoss, clientLoss);
    ASSERT_TRUE(Done()) << "not agreed after " << round << " ticks";
    EXPECT_TRUE(c.nth == 0 || (c.fromHost ? hostLoss : clientLoss).seen >= c.nth) << "the loss never happened";
    EXPECT_EQ(client_->roles, NET_ROLE_CLIENT);
    EXPECT_EQ(client_->localIndex, 1u);
    EXPECT_EQ(client_->turnInterval, 6u);
    for (uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(client_->table[i].PlayerId, host_->table[i].PlayerId);
      EXPECT_EQ(std::u16string(client_->table[i].Name), std::u16string(host_->table[i].Name));
    }
    EXPECT_EQ(client_->sharedRandom, host_->sharedRandom) << "the client plays on the host's shared random state";
    ASSERT_EQ(client_->menuRuns.size(), host_->menuRuns.size());
    for (size_t i = 0; i < host_->menuRuns.size(); ++i) {
      EXPECT_EQ(client_->menuRuns[i].Word, host_->menuRuns[i].Word) << "menu command " << i;
      EXPECT_EQ(client_->menuRuns[i].A, host_->menuRuns[i].A) << "menu command " << i;
    }
  }
}

}  // namespace
}  // namespace net_test
