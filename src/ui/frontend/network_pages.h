// The network set-up pages: the session browser (transport, sessions, host
// address, player name), the host set-up (game name, player limit, turn
// interval) and the host's and the client's lobby; and the command-line
// switches that set a game up without input ("HOST", "CLIENT=", "NAME=",
// "SPIELER=", "SPIEL=", "NETZWERK="). The pages drive the lobby protocol;
// what every machine must see alike goes through the menu commands.
#pragma once

#include <cstdint>

#include "gui/gui_messages.h"
#include "session/net/net_transport.h"

// Front-end action 2: a transport opened (or the error box and back to the
// hall), then page 1, 3 or 1 again by how far this machine is in a game.
void ShowNetworkPage();
void CloseNetworkPages();
// The page shown (1 network, 2 host set-up, 3 host lobby, 4 client lobby), 0 for none.
uint32_t ShownNetworkPage();

// The upcalls of the lobby protocol (pages shown, lists redrawn, lines).
void InstallNetworkPageRoutines();
// Group 0x20 handlers of the pages, put into the front end's table.
void RegisterNetworkPageHandlers(GuiMessageHandler* table, uint32_t count);

// The session browser's packets: a host named by "CLIENT=" is joined by the
// session id its answer carries.
void HandleBrowserPacket(const NetReceivedPacket& packet);
// The lobby's start: once the start value went out, the start phase.
void HostLobbyRound();

// Switch values. The value of `keyword` (which ends in '='): quoted, codes
// 0x20 and above, the closing quote ending the switch, at most `limit`
// characters; a used switch has its first letter lowered so it acts once.
bool TakeQuotedSwitch(const char* keyword, uint32_t limit, char16_t* out);
// One quoted digit from `low` to `high`.
bool TakeDigitSwitch(const char* keyword, uint32_t low, uint32_t high, uint32_t& out);

// For tests: what the pages hold.
struct NetworkPagesView {
  uint32_t Page;
  bool HostEnabled, JoinEnabled, CreateEnabled, StartEnabled, KickEnabled;
  int32_t MaxPlayers, TurnSlider;
  const char16_t* PlayerName;
  const char16_t* GameName;
  const char16_t* AddressField;
  uint32_t PlayerRows, SessionRows;
};
NetworkPagesView CurrentNetworkPages();
// Tests: the handlers by message (the widget as argument where one is needed).
void PressNetworkControl(uint32_t message);
void SetNetworkSlider(uint32_t message, int32_t value);
void TypeNetworkField(uint32_t message, const char16_t* text);
void SelectNetworkRow(uint32_t message, uint32_t row, bool doubleClick);
