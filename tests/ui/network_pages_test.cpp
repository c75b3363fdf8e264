// The network set-up pages over a fake network: the switch values and their
// bounds, the host switches that fill or create, the transports tried in
// list order, and the lobby's buttons.
#include <gtest/gtest.h>

#include <string>

#include "gui/gui_fixture.h"
#include "gui/net_transport_buffers.h"
#include "host/kernel.h"
#include "platform/error_vectors.h"
#include "platform/program_entry.h"
#include "platform/settings.h"
#include "resources/string_tables.h"
#include "session/game_session.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_cipher.h"
#include "session/net/net_transport.h"
#include "support/memory_display.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/menu_commands.h"
#include "ui/frontend/network_pages.h"
#include "ui/frontend/page_commands.h"

namespace {

// Drives the network set-up pages without a real network and checks what they show and what they
// change in the session. The fixture saves the tables of network, error and lobby calls, puts
// fakes in their place and restores them afterwards. A test opens the pages with ShowNetworkPage,
// often after setting a command line, then works them through TypeNetworkField,
// PressNetworkControl and SelectNetworkRow and reads the result from CurrentNetworkPages. The
// fakes share the selected provider, the mask of failing transports, the log of openings and the
// count of reports, all of which SetUp resets.
constexpr uint32_t kGroupEntries = 0x72;
GuiMessageHandler FrontEndTable[kGroupEntries] = {};
// The high byte is the message group 0x20 that SetUp registers, the low byte the entry in
// FrontEndTable. The highest here, 0x32, lies below kGroupEntries.
constexpr uint32_t MSG_HOST = 0x2001, MSG_CREATE = 0x2004, MSG_HOST_LOBBY_BACK = 0x2005, MSG_START = 0x2006,
                   MSG_KICK = 0x200b, MSG_PLAYERS = 0x200c, MSG_PLAYER_NAME = 0x2032;

// Transports that open or fail by a mask; each opening logged.
uint32_t FailingTransports = 0;
// One digit for each attempt, successful or not, so the string shows the order in which the
// transports were tried.
std::u16string Openings;
uint32_t Reports = 0;
const NetProviderRecord kProviders[3] = {{{}, u"first"}, {{}, u"second"}, {{}, u"third"}};

// Only notes the index. FakeOpen has no argument for the transport and reads it from there.
Status FakeSelect(uint32_t index) {
  NetVectors.selectedProvider = index;
  return Success();
}
void FakeRelease() {}
Status FakeOpen(uint16_t) {
  Openings += char16_t(u'0' + NetVectors.selectedProvider);
  // Bit n of the mask makes transport n fail: with 0b001 transport 0 fails and 1 opens. The
  // attempt is logged before the result is known.
  return (FailingTransports >> NetVectors.selectedProvider & 1) != 0 ? Failure(ERROR_SOCKET) : Success();
}
void FakeClose() {}
Status FakeSend(const NetAddress*, uint32_t, const uint8_t*) { return Success(); }
// Nothing ever arrives, so no peer changes the lobby and a test has to add a second player by
// hand.
std::optional<uint32_t> FakeReceive(NetAddress*, uint32_t, uint8_t*) { return std::nullopt; }
Status FakeResolve(NetAddress* address, const char16_t* text) {
  // An empty text begins with its zero terminator, which lies below the digit 0, so it fails like
  // a text that starts with a letter.
  if (text[0] < u'0' || text[0] > u'9') return Failure(ERROR_SOCKET);
  *address = NetAddress{2, {3, 0xa1}, {127, 0, 0, 1}, {}};
  return Success();
}
void FakeFormat(char16_t* text, const NetAddress*) {
  const std::u16string own = u"127.0.0.1";
  std::copy(own.begin(), own.end(), text);
  // With the zero this writes ten units, which the caller's buffer must hold.
  text[own.size()] = 0;
}
// Hands the status back unchanged, so the caller carries on with the same error while the test
// counts the report.
Status CountReport(const Status& s) {
  ++Reports;
  return s;
}

class NetworkPagesTest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    display.Open(32);
    ASSERT_TRUE(LoadStringTable(STRING_TABLE_MENU, u"texte\\menue.str").Ok());
    RegisterNetworkPageHandlers(FrontEndTable, kGroupEntries);
    ASSERT_TRUE(RegisterMessageGroup(0x20, FrontEndTable).Ok());
    // The three tables are copied before anything below overwrites them, so that TearDown can put
    // back what was there before the test.
    savedNet_ = NetVectors;
    savedErrors_ = ErrorVectors;
    savedCalls_ = LobbyCalls;
    InstallNetworkPageRoutines();
    NetVectors.providerList = kProviders;
    NetVectors.providerCount = 3;
    NetVectors.selectedProvider = 0;
    NetVectors.SelectNetProvider = FakeSelect;
    NetVectors.ReleaseNetProvider = FakeRelease;
    NetVectors.OpenDatagramSocket = FakeOpen;
    NetVectors.CloseDatagramSocket = FakeClose;
    NetVectors.SendDatagram = FakeSend;
    NetVectors.ReceiveDatagram = FakeReceive;
    NetVectors.ResolveNetAddress = FakeResolve;
    NetVectors.FormatNetAddress = FakeFormat;
    ErrorVectors.ReportErrorVector = CountReport;
    ASSERT_TRUE(AllocateNetTransportBuffers().Ok());
    NetTransportKey = NetDefaultKey;
    ResetNetTransport();
    ResetLobbyProtocol();
    ResetMenuCommands();
    FailingTransports = 0;
    Openings.clear();
    Reports = 0;
    NetRoleFlags = 0;
    LocalPlayerIndex = 0;
    PlayerSetupCount.store(1);
    LobbyPlayerCount.store(1);
    LobbyPageState = 0;
    // The turn slider is half of this value, so a page opened without the network switch shows 2.
    TurnInterval = 4;
  }
  void TearDown() override {
    // The pages close first, while the fakes and the transport buffers are still in place. The
    // tables go back only after the transport has been reset.
    ClosePageScreens();
    NetRoleFlags = 0;
    UseLocalRandom();
    ResetLobbyProtocol();
    ResetMenuCommands();
    ResetNetTransport();
    FreeNetTransportBuffers();
    NetVectors = savedNet_;
    ErrorVectors = savedErrors_;
    LobbyCalls = savedCalls_;
    FreeStringTable(STRING_TABLE_MENU);
    // A bare program name clears the switches, so none of them reaches a later test.
    host::SetCommandLineText("vostrak");
    ParseCommandLine();
    GuiTest::TearDown();
  }
  static void CommandLine(const std::string& line) {
    // The program name goes in front because the switches follow it on a command line.
    host::SetCommandLineText(("vostrak " + line).c_str());
    ParseCommandLine();
  }

  test_support::MemoryDisplay display;

 private:
  NetVectorTable savedNet_{};
  ErrorVectorTable savedErrors_{};
  LobbyUpcalls savedCalls_{};
};

TEST_F(NetworkPagesTest, SwitchValuesKeepTheirBoundsAndActOnce) {
  struct Case {
    const char* line;
    const char* keyword;
    uint32_t limit;
    const char16_t* value;  // null: ignored
  } cases[] = {
      {"-NAME=\"abcdefghijklmnopqr\"", "NAME=", 18, u"abcdefghijklmnopqr"},
      {"-NAME=\"abcdefghijklmnopqrs\"", "NAME=", 18, nullptr},
      {"-NAME=\"\"", "NAME=", 18, u""},
      {"-NAME=\"Two Words\"", "NAME=", 18, u"Two Words"},
      {"-NAME=\"a\tb\"", "NAME=", 18, nullptr},
      {"-NAME=\"open", "NAME=", 18, nullptr},
      {"-NAME=\"ab\"c", "NAME=", 18, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CommandLine(c.line);
    char16_t out[32] = {};
    // The first name has exactly 18 characters and is taken, the one with 19 is refused as a whole
    // and not cut. An empty name between quotes still counts as given.
    ASSERT_EQ(TakeQuotedSwitch(c.keyword, c.limit, out), c.value != nullptr);
    if (c.value == nullptr) continue;
    EXPECT_EQ(std::u16string(out), c.value);
    EXPECT_FALSE(TakeQuotedSwitch(c.keyword, c.limit, out)) << "a second use";
  }
  struct Digit {
    const char* line;
    bool taken;
  } digits[] = {{"-SPIELER=\"1\"", false}, {"-SPIELER=\"2\"", true}, {"-SPIELER=\"8\"", true},
                {"-SPIELER=\"9\"", false}, {"-SPIELER=\"22\"", false}, {"-SPIELER=\"x\"", false}};
  // The value must be a single digit from 2 to 8. Both ends are accepted, 1 and 9 are not, and 22
  // is refused although its first digit would do.
  for (const Digit& d : digits) {
    SCOPED_TRACE(d.line);
    CommandLine(d.line);
    uint32_t value = 0;
    EXPECT_EQ(TakeDigitSwitch("SPIELER=", 2, 8, value), d.taken);
  }
}

TEST_F(NetworkPagesTest, AllThreeHostSwitchesCreateTheGameAnyTwoOnlyFillTheSetUpPage) {
  struct Case {
    const char* line;
    uint32_t page;
    int32_t players, turn;
  } cases[] = {
      {"-HOST -NAME=\"a\" -SPIELER=\"3\" -SPIEL=\"g\" -NETZWERK=\"5\"", 3, 3, 5},
      {"-HOST -NAME=\"a\" -SPIELER=\"3\" -SPIEL=\"g\"", 2, 3, 2},
      {"-HOST -NAME=\"a\" -SPIEL=\"g\" -NETZWERK=\"5\"", 2, 8, 5},  // the limit from the settings
      {"-HOST -NAME=\"a\" -SPIELER=\"3\" -NETZWERK=\"5\"", 2, 3, 5},
      {"-HOST -NAME=\"a\" -SPIELER=\"9\" -SPIEL=\"g\" -NETZWERK=\"5\"", 2, 8, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The first case creates a game, so pages, role and turn interval go back to their start
    // before each case.
    CloseNetworkPages();
    NetRoleFlags = 0;
    TurnInterval = 4;
    // This setting supplies the player limit when SPIELER is absent or refused: the last case
    // gives 9, which is out of range, so the page shows 8 and the game is not created.
    SetSettingDword(8, SettingOffset{0x3c});
    CommandLine(c.line);
    ShowNetworkPage();
    const NetworkPagesView view = CurrentNetworkPages();
    EXPECT_EQ(view.Page, c.page);
    EXPECT_EQ(view.MaxPlayers, c.players);
    EXPECT_EQ(view.TurnSlider, c.turn);
    // The interval is twice the slider: 5 gives 10, and 2 gives the 4 set above.
    EXPECT_EQ(TurnInterval, uint32_t(2 * c.turn));
    EXPECT_EQ(std::u16string(view.PlayerName), u"a");
    const bool created = c.page == 3;
    EXPECT_EQ(NetRoleFlags, created ? 2u : 0u);
    EXPECT_EQ(LobbyPageState, created ? 2u : 0u);
    if (created) {
      EXPECT_EQ(std::u16string(PlayerSetupTable[0].Name), u"a");
      // The host's own record carries -1 here, where a joined player's record gets
      // LOBBY_KEEP_ALIVE.
      EXPECT_EQ(PlayerSetupTable[0].KeepAlive.load(), -1);
      EXPECT_EQ(view.PlayerRows, 1u);
      EXPECT_TRUE(view.StartEnabled);
      EXPECT_FALSE(view.KickEnabled);
    }
    // Used once: the page shown again creates nothing more.
    char16_t out[8];
    EXPECT_FALSE(TakeQuotedSwitch("SPIEL=", 18, out));
  }
}

TEST_F(NetworkPagesTest, TransportsAreTriedInListOrderAndNoneLeavesTheErrorAndTheHall) {
  FailingTransports = 0b001;
  ShowNetworkPage();
  // Transport 0 is tried twice, once as the chosen one and once as the first of the list. Then 1
  // opens and the search ends, so 2 is not tried.
  EXPECT_EQ(Openings, u"001");  // the chosen one, then the list from the top
  EXPECT_EQ(NetVectors.selectedProvider, 1u);
  EXPECT_EQ(CurrentNetworkPages().Page, 1u);
  EXPECT_EQ(LobbyPageState, 1u);
  EXPECT_EQ(Reports, 0u);
  CloseNetworkPages();

  FailingTransports = 0b111;
  Openings.clear();
  // The first half left transport 1 selected, so the choice goes back to 0 to give the log a known
  // start.
  NetVectors.selectedProvider = 0;
  ShowNetworkPage();
  EXPECT_EQ(Openings, u"0012");
  // Four openings failed, but the user gets one report.
  EXPECT_EQ(Reports, 1u);
  EXPECT_EQ(CurrentNetworkPages().Page, 0u);
}

TEST_F(NetworkPagesTest, TheNameEnablesHostingAndTheLobbyButtonsKeepTheHostsRow) {
  ShowNetworkPage();
  EXPECT_FALSE(CurrentNetworkPages().HostEnabled) << "no name yet";
  TypeNetworkField(MSG_PLAYER_NAME, u"Hugo");
  EXPECT_TRUE(CurrentNetworkPages().HostEnabled);
  EXPECT_EQ(std::u16string(LocalPlayerName), u"Hugo");
  TypeNetworkField(MSG_PLAYER_NAME, u"");
  EXPECT_FALSE(CurrentNetworkPages().HostEnabled);
  TypeNetworkField(MSG_PLAYER_NAME, u"Hugo");

  PressNetworkControl(MSG_HOST);
  EXPECT_EQ(CurrentNetworkPages().Page, 2u);
  // Creating needs a game name just as hosting needs a player name, and emptying the field takes
  // the button away again.
  TypeNetworkField(0x2008, u"");
  EXPECT_FALSE(CurrentNetworkPages().CreateEnabled);
  TypeNetworkField(0x2008, u"Game");
  EXPECT_TRUE(CurrentNetworkPages().CreateEnabled);
  PressNetworkControl(MSG_CREATE);
  ASSERT_EQ(CurrentNetworkPages().Page, 3u);

  // A second player as the lobby adds one.
  PlayerSetupTable[1].PlayerId = 1;
  PlayerSetupTable[1].KeepAlive.store(LOBBY_KEEP_ALIVE);
  // Both counts go up before the redraw, because the list is drawn from them.
  PlayerSetupCount.store(2);
  LobbyPlayerCount.store(2);
  LobbyCalls.RedrawLists();
  EXPECT_EQ(CurrentNetworkPages().PlayerRows, 2u);
  SelectNetworkRow(MSG_PLAYERS, 0, false);
  EXPECT_FALSE(CurrentNetworkPages().KickEnabled) << "the host's own row";
  // The press is sent although the button is disabled, so the handler itself has to refuse to
  // remove the host.
  PressNetworkControl(MSG_KICK);
  EXPECT_EQ(PlayerSetupCount.load(), 2u);
  SelectNetworkRow(MSG_PLAYERS, 1, false);
  EXPECT_TRUE(CurrentNetworkPages().KickEnabled);
  PressNetworkControl(MSG_KICK);
  EXPECT_EQ(PlayerSetupCount.load(), 1u);

  PressNetworkControl(MSG_START);
  EXPECT_EQ(LobbyStartValue, 1u);
  // The host has a role by now, so the start waits in the queue as a command for all machines
  // instead of running at once.
  ASSERT_EQ(MenuCommandQueue.Count, 1u);
  EXPECT_EQ(CommandId(MenuCommandQueue.Entries[0]), MENU_CMD_RETURN_TO_MAIN_PAGE);
  EXPECT_EQ(MenuCommandQueue.Entries[0].A, 1u);
  EXPECT_FALSE(CurrentNetworkPages().StartEnabled) << "started once";

  PressNetworkControl(MSG_HOST_LOBBY_BACK);
  EXPECT_EQ(CurrentNetworkPages().Page, 2u);
  // Going back gives up the game: the role is cleared and the host's record is emptied, so hosting
  // again starts from nothing.
  EXPECT_EQ(NetRoleFlags, 0u);
  EXPECT_EQ(PlayerSetupTable[0].Name[0], 0);
}

}  // namespace
