/*
 * Runs the network screen of the front end: a session browser, the host set-up and the two
 * lobbies, as pages of one page stack. The live screen is a copy of a template built on first use.
 * Control messages reach the handlers through a table, and the lobby protocol calls in through
 * LobbyCalls. Both sides share the screen pointer, the shown page, LobbyPageState and
 * NetRoleFlags, so a handler that changes page usually sets the state and the role with it.
 * Upcalls may come while the screen is closed, so the routines that touch its controls test the
 * pointer or run after it was opened.
 */
#include "ui/frontend/network_pages.h"

#include <algorithm>
#include <cstring>

#include "graphics/graphics_vectors.h"
#include "gui/buttons.h"
#include "gui/caption_label.h"
#include "gui/edit_fields.h"
#include "gui/lists.h"
#include "gui/panels.h"
#include "gui/scroll_view.h"
#include "gui/value_bars.h"
#include "gui/window_records.h"
#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/locks_random.h"
#include "platform/network_driver.h"
#include "platform/settings.h"
#include "platform/state_output.h"
#include "resources/string_tables.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "session/net/player_picture.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/hq_room.h"
#include "ui/frontend/menu_commands.h"
#include "ui/frontend/menu_window.h"
#include "ui/frontend/page_commands.h"
#include "ui/frontend/page_templates.h"

namespace {

// Bits of NetRoleFlags; with both clear this machine has no part in a network game, which is the
// case in which ShowNetworkPage opens the browser.
constexpr uint32_t NET_CLIENT = 0x1, NET_HOST = 0x2;

// Messages of group 0x20.
enum : uint32_t {
  // The low byte is the index into the group's handler table, so MSG_PLAYER_NAME (0x2032) lands in
  // entry 0x32. Two messages of the group must not share a low byte.
  MSG_NETWORK_BACK = 0x2000,
  MSG_HOST = 0x2001,
  MSG_JOIN = 0x2002,
  MSG_HOST_SETUP_BACK = 0x2003,
  MSG_CREATE = 0x2004,
  MSG_HOST_LOBBY_BACK = 0x2005,
  MSG_START = 0x2006,
  MSG_MAX_PLAYERS = 0x2007,
  MSG_GAME_NAME = 0x2008,
  MSG_SESSIONS = 0x2009,
  MSG_CLIENT_LOBBY_BACK = 0x200a,
  MSG_KICK = 0x200b,
  MSG_PLAYERS = 0x200c,
  MSG_HOST_ADDRESS = 0x200d,
  MSG_TRANSPORTS = 0x200f,
  MSG_PLAYER_NAME = 0x2032,
  MSG_TURN_INTERVAL = 0x204d,
};

// Texts of slot 0x21.
constexpr StringId TEXT_NETWORK_BACK = 0x2100, TEXT_HOST = 0x2101, TEXT_JOIN = 0x2102, TEXT_ADDRESS = 0x2103,
                   TEXT_OWN_ADDRESS = 0x2104, TEXT_TRANSPORTS = 0x2105, TEXT_PLAYER_NAME = 0x2106,
                   TEXT_NETWORK_TITLE = 0x2107, TEXT_SETUP_BACK = 0x2108, TEXT_CREATE = 0x2109,
                   TEXT_MAX_PLAYERS = 0x210a, TEXT_SETUP_LINE = 0x210b, TEXT_SETUP_TITLE = 0x210c,
                   TEXT_TURN_INTERVAL = 0x210d, TEXT_HOST_LOBBY_BACK = 0x2115, TEXT_START = 0x2116,
                   TEXT_LOBBY_STATUS = 0x2117, TEXT_KICK = 0x2118, TEXT_HOST_LOBBY_TITLE = 0x2119,
                   TEXT_CLIENT_LOBBY_BACK = 0x211d, TEXT_CLIENT_LOBBY_TITLE = 0x211e;

// The two names lie back to back in the settings: 0x60 plus the 40 bytes of NAME_SETTING_BYTES is
// 0x88. A longer player name block would run into the game name.
constexpr SettingOffset SETTING_MAX_PLAYERS{0x3c}, SETTING_PLAYER_NAME{0x60}, SETTING_GAME_NAME{0x88};
constexpr uint32_t NAME_SETTING_BYTES = 40;
// The player limits must stay single digits, since SetMaxPlayers makes one character of the number
// and TakeDigitSwitch reads one. The turn slider counts half of TurnInterval, so 1 to 7 stand for
// 2 to 14.
constexpr uint32_t PLAYERS_MIN = 2, PLAYERS_MAX = 8, TURN_SLIDER_MIN = 1, TURN_SLIDER_MAX = 7;
constexpr uint32_t SWITCH_NAME_LIMIT = 18;
// Both sizes count the terminating zero: a name field takes 20 characters, an address 64.
constexpr uint32_t ADDRESS_UNITS = 65, NAME_FIELD_UNITS = 21;
constexpr uint32_t TEXT_UNITS = 96;
// Stands in as the session id until the named host answers; HandleBrowserPacket compares only the
// upper half, 0x1234, and takes the real id from the answer.
constexpr uint32_t SESSION_ID_OF_NAMED_HOST = 0x12340000;
constexpr uint32_t TRANSPORT_ROWS = 8;
constexpr uint32_t HOTSPOT_HALL = 0, HOTSPOT_ONWARD = 1;
constexpr uint32_t ROOM_NETWORK = 2;
constexpr uint32_t LOBBY_COUNT_MARK = 40;  // a script's "wait 40 + n": the host lobby lists n players
// Where the session info and the lobby line keep their texts.
constexpr uint32_t SESSION_MAY_JOIN_AT = 20, SESSION_VERSION_AT = 24, SESSION_GAME_AT = 64, SESSION_COUNT_AT = 152;
// Sizes in 16-bit units. The texts follow each other without a gap: 24 + 2 * 20 is 64, where the
// game name starts, and 64 + 2 * 44 is 152, where the count starts.
constexpr uint32_t SESSION_VERSION_UNITS = 20, SESSION_GAME_UNITS = 44, SESSION_COUNT_UNITS = 4;
constexpr uint32_t LOBBY_LINE_NAME_AT = 56, LOBBY_LINE_PING_AT = 96;

// Indexes into the page stack, from 0. ShowPage keeps the number plus one in its state, so that 0
// can mean a closed screen.
enum : uint32_t { PAGE_NETWORK = 0, PAGE_HOST_SETUP = 1, PAGE_HOST_LOBBY = 2, PAGE_CLIENT_LOBBY = 3, PAGES = 4 };

// One line of the session list. Columns point into the same record's texts, so a row must not be
// copied or moved once it is filled. Columns also has to stay the first member, because AddList
// gives column offsets from the start of the row.
struct SessionRow {
  const char16_t* Columns[3];
  char16_t Version[SESSION_VERSION_UNITS];
  char16_t Game[SESSION_GAME_UNITS];
  char16_t Count[SESSION_COUNT_UNITS + 1];
};
// One line of a lobby's player list, under the same rules as a session row: Columns first, and
// pointing into this very record.
struct PlayerRow {
  const char16_t* Columns[2];
  char16_t Name[PLAYER_NAME_UNITS];
  char16_t Ping[PING_TEXT_UNITS];
};

// A list and the scroll view around it; AddList places the view on the page and makes the list its
// content.
struct ListBox {
  ScrollViewRecord View;
  TextListRecord<3> List;
};

struct NetworkPageRecord {
  WindowRecord Page;
  CaptionLabelRecord Title, TransportLabel, AddressLabel, NameLabel, OwnAddress;
  ScrollViewRecord TransportView;
  StringListRecord Transports;
  ListBox Sessions;
  TextEditRecord<ADDRESS_UNITS> Address;
  TextEditRecord<NAME_FIELD_UNITS> Name;
  PushButtonRecord Back, Host, Join;
};
struct HostSetupPageRecord {
  WindowRecord Page;
  CaptionLabelRecord Title, NameLine, PlayersLabel, PlayersNumber, TurnLabel, TurnText;
  TextEditRecord<NAME_FIELD_UNITS> GameName;
  SliderRecord Players, Turn;
  PushButtonRecord Back, Create;
};
// Serves both lobbies. BuildLobbyPage adds Kick and Start for the host alone, so in the client's
// lobby these two records stay zero and must not be used as windows.
struct LobbyPageRecord {
  WindowRecord Page;
  CaptionLabelRecord Title, Status;
  ListBox Players;
  PushButtonRecord Back, Kick, Start;
};

// The whole screen in one block, which lets it be copied, freed and cleared of queued messages by
// address and size. Root must stay the first member: OpenNetworkScreen casts the copied root
// window back to this type.
struct NetworkScreenRecord {
  ScreenRootRecord Root;
  FillPanelRecord Background;
  PageStackRecord<PAGES> Stack;
  NetworkPageRecord Network;
  HostSetupPageRecord Setup;
  LobbyPageRecord HostLobby, ClientLobby;
};

// The live copy of the template, null while the screen is closed. OpenNetworkScreen sets it and
// CloseNetworkPages frees it; pointers into it end there.
NetworkScreenRecord* Screen = nullptr;
GfxResource* ScreenImages = nullptr;
uint32_t Shown = 0;  // 1 to 4, 0 while closed
// This text and the next two are shown by reference: the captions hold the buffer's address, so a
// change is written here and the caption's window is then invalidated. They are static because the
// template keeps their addresses from one opening to the next.
char16_t OwnAddressText[TEXT_UNITS];
char16_t PlayersNumberText[4];
char16_t TurnText[TEXT_UNITS];
const char16_t* TransportRows[TRANSPORT_ROWS];
uint32_t TransportCount = 0;
SessionRow SessionRows[SESSION_LIST_CAPACITY];
void* SessionRefs[SESSION_LIST_CAPACITY];
PlayerRow PlayerRows[MAX_PARTICIPANTS];
void* PlayerRefs[MAX_PARTICIPANTS];
// How many players the last FillPlayerLists listed. StartNetworkGame takes it as the number of
// players in the game, so the start goes by what the host saw.
uint32_t PlayerRowCount = 0;
bool JoiningNamedHost = false;  // "CLIENT=": the host's answer gives its session id

bool Hosting() { return (NetRoleFlags & NET_HOST) != 0; }
bool Joined() { return (NetRoleFlags & NET_CLIENT) != 0; }

// Invalidates the window only when the flag really changes, so handlers may call it on each edit
// or refill without causing needless redraws.
void SetEnabled(WindowRecord& w, bool enabled) {
  const uint32_t flags = enabled ? w.Flags & ~WINDOW_DISABLED : w.Flags | WINDOW_DISABLED;
  if (flags != w.Flags) {
    w.Flags = flags;
    InvalidateWindow(&w);
  }
}
bool Enabled(const WindowRecord& w) { return (w.Flags & WINDOW_DISABLED) == 0; }

// Copies at most capacity - 1 units and fills the rest with zeros, so the result is terminated and
// keeps nothing of an older, longer text. A null source gives an empty text.
void CopyUnits(char16_t* to, uint32_t capacity, const char16_t* from) {
  uint32_t n = 0;
  for (; from != nullptr && from[n] != 0 && n + 1 < capacity; ++n) to[n] = from[n];
  std::fill(to + n, to + capacity, u'\0');
}

// A text of the tables with `parameter` as parameter 0, expanded into `out`.
void ExpandText(StringId id, const char16_t* parameter, char16_t* out, uint32_t units) {
  // Cleared first, so that a text missing from the tables leaves an empty string; PostNamedLine
  // relies on this to drop the line.
  out[0] = 0;
  const Result<char16_t*> text = GetString(id);
  if (text.Failed()) return;
  if (parameter != nullptr) SetTextParameter(0, parameter, text.value);
  if (ExpandFormattedText(units * sizeof(char16_t), out, text.value).Failed()) out[0] = 0;
}

// --- switches

char* SwitchEntry(const char* keyword) {
  // The entry it returns is the command line's own memory, which MarkUsed later writes to; callers
  // must handle null for an absent switch.
  return KernelVectors.FindCommandSwitch(uint32_t(std::strlen(keyword)), keyword);
}

// Turns the first letter to lower case in place, so "HOST" becomes "hOST" and a search that minds
// case no longer finds it. This keeps a switch from acting again when the network page is opened a
// second time.
void MarkUsed(char* entry) {
  if (entry[0] >= 'A' && entry[0] <= 'Z') entry[0] = char(entry[0] - 'A' + 'a');
}

// --- the own address and the transport

void RefreshOwnAddress() {
  char16_t ip[ADDRESS_UNITS] = {};
  // The address the socket is bound to: the "IP=" switch (any address without one).
  const char* entry = SwitchEntry("IP=");
  // Stays all zero without a usable switch, and is then formatted as it is. The entry is not
  // marked as used, because the address is worked out again on each refresh and in
  // BecomeLobbyHost. Index 3 is the opening quote right after the three characters "IP=", so the
  // value starts at 4.
  NetAddress own{};
  if (entry != nullptr && entry[3] == '"') {
    char16_t value[ADDRESS_UNITS] = {};
    for (uint32_t i = 0; entry[4 + i] != 0 && entry[4 + i] != '"' && i + 1 < ADDRESS_UNITS; ++i)
      value[i] = char16_t(uint8_t(entry[4 + i]));
    if (value[0] != 0) IgnoreFailure(NetVectors.ResolveNetAddress(&own, value));
  }
  NetVectors.FormatNetAddress(ip, &own);
  ExpandText(TEXT_OWN_ADDRESS, ip, OwnAddressText, TEXT_UNITS);
  if (Screen != nullptr) InvalidateWindow(&Screen->Network.OwnAddress.Window);
}

// Selects the provider first, then opens the game's port on it. If the socket fails the provider
// is still selected, which is why ShowBrowser releases it before it tries the next one.
Status OpenTransport(uint32_t index) {
  if (const Status selected = NetVectors.SelectNetProvider(index); selected.Failed()) return selected;
  return NetVectors.OpenDatagramSocket(NET_GAME_PORT);
}

// Undoes OpenTransport in reverse order: the socket goes before the provider it was opened on.
void CloseTransport() {
  NetVectors.CloseDatagramSocket();
  NetVectors.ReleaseNetProvider();
}

// Back to the hall's page 0 outside any network game.
void BackToHall() {
  RunMenuCommand(MENU_CMD_RETURN_TO_MAIN_PAGE, HOTSPOT_HALL);
  // StartNetworkGame may have switched to the shared generator; outside a network game the local
  // one is used again.
  UseLocalRandom();
}

// --- lists

void FillSessionList() {
  // Rebuilds the visible rows from the protocol's session entries. The list gets pointers to the
  // static rows, so a refill rewrites rows in place and then hands the list the new count.
  if (Screen == nullptr) return;
  const uint32_t count = std::min(SessionCount, SESSION_LIST_CAPACITY);
  for (uint32_t i = 0; i < count; ++i) {
    SessionRow& row = SessionRows[i];
    const uint8_t* info = SessionListEntries[i].Info;
    auto take = [&](char16_t* to, uint32_t units, uint32_t at) {
      // Info is a block of bytes, so the text is read as 16-bit units by byte offset. The last
      // unit is then overwritten with zero, which ends a text that fills its whole field.
      for (uint32_t u = 0; u < units; ++u) to[u] = char16_t(ReadU16(info + at + 2 * u));
      to[units - 1] = 0;
    };
    take(row.Version, SESSION_VERSION_UNITS, SESSION_VERSION_AT);
    take(row.Game, SESSION_GAME_UNITS, SESSION_GAME_AT);
    take(row.Count, SESSION_COUNT_UNITS + 1, SESSION_COUNT_AT);
    row.Count[SESSION_COUNT_UNITS] = 0;
    row.Columns[0] = row.Game;
    row.Columns[1] = row.Count;
    row.Columns[2] = row.Version;
    SessionRefs[i] = &row;
  }
  WindowRecord* list = &Screen->Network.Sessions.List.Head.Window;
  SetTextListItems(list, SessionRefs, count);
  // New items need the selection set again. SessionSelection outlives the refill and the page; a
  // negative value, or one past the present count, selects nothing.
  if (SessionSelection >= 0 && uint32_t(SessionSelection) < count) SelectTextListRow(list, uint32_t(SessionSelection));
}

void FillPlayerLists() {
  if (Screen == nullptr) return;
  // The host lists its own set-up table, a client the lobby lines it got from the host.
  // NetRoleFlags decides, so the role must be set before this call: CreateNetworkGame runs
  // BecomeLobbyHost first.
  const uint32_t count = std::min(Hosting() ? PlayerSetupCount.load() : LobbyPlayerCount.load(), MAX_PARTICIPANTS);
  for (uint32_t i = 0; i < count; ++i) {
    PlayerRow& row = PlayerRows[i];
    if (Hosting()) {
      CopyUnits(row.Name, PLAYER_NAME_UNITS, PlayerSetupTable[i].Name);
      FormatPingText(PlayerSetupTable[i].PingPolls.load(), row.Ping);
    } else {
      char16_t name[PLAYER_NAME_UNITS];
      TakePeerName(LobbyLineCopies[i] + LOBBY_LINE_NAME_AT, PLAYER_NAME_UNITS, name);
      CopyUnits(row.Name, PLAYER_NAME_UNITS, name);
      for (uint32_t u = 0; u < PING_TEXT_UNITS; ++u) {
        const char16_t c = char16_t(ReadU16(LobbyLineCopies[i] + LOBBY_LINE_PING_AT + 2 * u));
        // Units of 0x8000 and above are shown as blanks, and the text is closed with a zero after
        // the loop.
        row.Ping[u] = c < 0x8000 ? c : u' ';
      }
      row.Ping[PING_TEXT_UNITS - 1] = 0;
    }
    row.Columns[0] = row.Name;
    row.Columns[1] = row.Ping;
    PlayerRefs[i] = &row;
  }
  PlayerRowCount = count;
  // A test's script may wait until the host lobby lists so many players.
  if (Hosting()) OutputPageShown(LOBBY_COUNT_MARK + count);
  // Both lobbies get the same rows, whichever is showing, so the list is already right when the
  // page changes.
  for (LobbyPageRecord* page : {&Screen->HostLobby, &Screen->ClientLobby}) {
    WindowRecord* list = &page->Players.List.Head.Window;
    void** selected = page->Players.List.Head.Selected;
    // The selection is a pointer into the items, so it is turned into a row number before they are
    // replaced. With row 2 selected it is set again if at least three players remain; it follows
    // the row, not the player.
    const uint32_t row = selected != nullptr ? uint32_t(selected - GetTextListItems(list)) : 0;
    SetTextListItems(list, PlayerRefs, count);
    if (selected != nullptr && row < count) SelectTextListRow(list, row);
  }
  // A refill may have put another player on the selected row, so Kick is disabled until
  // OnLobbyPlayerSelected runs for a row above 0.
  SetEnabled(Screen->HostLobby.Kick.Window, false);
}

// Turns the list's pointer to the selected item into a row number. Gives -1 without a selection,
// without rows, or when the pointer lies outside the present rows, so callers need only test the
// sign.
int32_t SelectedRow(TextListHead& list) {
  if (list.Selected == nullptr || list.Rows == nullptr) return -1;
  const int64_t row = list.Selected - list.Rows;
  return row >= 0 && row < int64_t(list.RowCount) ? int32_t(row) : -1;
}

// --- pages

void ShowPage(uint32_t page) {
  // Changes what is seen and nothing else; LobbyPageState, which tells the protocol side what the
  // page means, is set by the callers.
  if (Screen == nullptr) return;
  Shown = page + 1;
  SelectPage(&Screen->Stack.Window, page);
  InvalidateWindow(&Screen->Root.Window);
  OutputPageShown(Shown);
}

// Shows a value on the slider and in its text but leaves TurnInterval alone, so it can be called
// with TurnInterval / 2 to bring the page into line. A value of 0, from an interval below 2, is
// raised to 1.
void SetTurnSlider(uint32_t value) {
  if (Screen == nullptr) return;
  value = std::clamp(value, TURN_SLIDER_MIN, TURN_SLIDER_MAX);
  Screen->Setup.Turn.Value = int32_t(value);
  // The seven texts follow the label's id directly: slider value 3 takes 0x2110, and value 7 takes
  // 0x2114, the last id before TEXT_HOST_LOBBY_BACK.
  ExpandText(TEXT_TURN_INTERVAL + value, nullptr, TurnText, TEXT_UNITS);
  InvalidateWindow(&Screen->Setup.Turn.Window);
  InvalidateWindow(&Screen->Setup.TurnText.Window);
}

// Setting, session limit and number text are changed before the screen is tested, so they agree
// even while it is closed. The clamped value goes back to the slider, which therefore can't show a
// limit that isn't in force.
void SetMaxPlayers(uint32_t value) {
  value = std::clamp(value, PLAYERS_MIN, PLAYERS_MAX);
  SetSettingDword(value, SETTING_MAX_PLAYERS);
  MaximumPlayers = value;
  // One character is enough because the clamp ends at 8.
  PlayersNumberText[0] = char16_t(u'0' + value);
  PlayersNumberText[1] = 0;
  if (Screen == nullptr) return;
  Screen->Setup.Players.Value = int32_t(value);
  InvalidateWindow(&Screen->Setup.Players.Window);
  InvalidateWindow(&Screen->Setup.PlayersNumber.Window);
}

// The window must be the first member of an edit field, since the reference is cast to the field's
// head. Caret, selection and scrolling go back to 0 because they could point past the end of a
// shorter text. The field's handler isn't called from here; callers that need its effects run it
// themselves.
void SetEditText(WindowRecord& field, const char16_t* text) {
  auto* head = reinterpret_cast<EditFieldHead*>(&field);
  CopyUnits(EditText(&field), head->Capacity, text);
  head->Caret = head->SelectionStart = head->SelectionEnd = 0;
  head->ScrollOffset = 0;
  UpdateEditFilledFlag(&field);
  InvalidateWindow(&field);
}

// Record 0 alone, as the host: the lobby this machine hosts.
void BecomeLobbyHost() {
  // The record and both player counts change together under the transport lock, so code that takes
  // the same lock never sees a half-written host record.
  KernelVectors.LockVectors.AcquireSpinLock(&NetTransportLock);
  PlayerSetupRecord& r = PlayerSetupTable[0];
  std::memset(r.InfoHeader, 0, sizeof r.InfoHeader);
  // Bytes 4 to 7 of the header hold the session id, the same place from which JoinSelectedSession
  // and HandleBrowserPacket read it.
  WriteU32(r.InfoHeader + 4, NetOwnSessionId.load());
  r.KeepAlive.store(-1);
  r.PlayerId = 0;
  std::memcpy(r.Name, LocalPlayerName, sizeof r.Name);
  r.Name[PLAYER_NAME_UNITS - 1] = 0;
  NetAddress own{};
  const char* entry = SwitchEntry("IP=");
  if (entry != nullptr && entry[3] == '"') {
    char16_t value[ADDRESS_UNITS] = {};
    for (uint32_t i = 0; entry[4 + i] != 0 && entry[4 + i] != '"' && i + 1 < ADDRESS_UNITS; ++i)
      value[i] = char16_t(uint8_t(entry[4 + i]));
    IgnoreFailure(NetVectors.ResolveNetAddress(&own, value));
  }
  r.Address = own;
  r.Delivered = 1;
  r.PingPolls.store(0);
  LobbyPlayerCount.store(1);
  PlayerSetupCount.store(1);
  KernelVectors.LockVectors.ReleaseSpinLock(&NetTransportLock);
  // Set last, after the record is complete: from here on Hosting() is true and the player lists
  // are read from the set-up table.
  NetRoleFlags |= NET_HOST;
}

// One participant, this machine, no role: the set-up table outside a game.
void BecomeAlone() {
  // The role bits are left to the callers: OnHostLobbyBack and ShowSessionListPage clear them all,
  // ShowNetworkPage clears just the client bit.
  KernelVectors.LockVectors.AcquireSpinLock(&NetTransportLock);
  PlayerSetupCount.store(1);
  PlayerSetupRecord& r = PlayerSetupTable[0];
  std::memset(r.Name, 0, sizeof r.Name);
  r.PlayerId = 0;
  r.LobbyFlags[0] = r.LobbyFlags[1] = 0;
  r.PictureFlags = 0;
  KernelVectors.LockVectors.ReleaseSpinLock(&NetTransportLock);
  LocalPlayerIndex = 0;
}

// Returns from the set-up page to the browser and asks for sessions again. Unlike
// ShowSessionListPage it keeps the role, the session id and the set-up table, since no lobby has
// been entered yet.
void ShowSessionsAgain() {
  ShowPage(PAGE_NETWORK);
  LobbyPageState = LOBBY_STATE_SESSIONS;
  if (Screen != nullptr) SetEnabled(Screen->Network.Join.Window, false);
  FillSessionList();
  SendJoinQuery();
}

// --- handlers

void OnNetworkBack(uintptr_t) {
  NetVectors.CloseDatagramSocket();
  LobbyPageState = LOBBY_STATE_NONE;
  NetVectors.ReleaseNetProvider();
  // Forgets a pending "CLIENT=" join, so a late answer from that host is no longer taken as the
  // start of a session.
  JoiningNamedHost = false;
  BackToHall();
}

// Runs on edits of the address field. For this field EDIT_FILLED means that the text resolves to
// an address, not just that there is text; once it does, the session query goes to that address.
void OnHostAddressEdit(uintptr_t argument) {
  auto* field = reinterpret_cast<WindowRecord*>(argument);
  if (field == nullptr) return;
  if (NetVectors.ResolveNetAddress(&JoinQueryAddress, EditText(field)).Failed()) {
    field->State &= ~EDIT_FILLED;
    return;
  }
  field->State |= EDIT_FILLED;
  SendJoinQuery();
  RefreshOwnAddress();
}

void OnTransportSelected(uintptr_t argument) {
  auto* list = reinterpret_cast<StringListRecord*>(argument);
  if (list == nullptr || list->Selected == nullptr || list->Rows == nullptr) return;
  const uint32_t row = uint32_t(list->Selected - list->Rows);
  if (row >= TransportCount) return;
  // Remembered before the transport is closed, because it is the one to return to if the new one
  // can't be opened.
  const uint32_t previous = NetVectors.selectedProvider;
  CloseTransport();
  if (const Status opened = OpenTransport(row); opened.Failed()) {
    IgnoreFailure(ReportErrorVector(opened));
    // The new transport failed and was reported, so the previous one is opened again and the
    // list's selection moved back to it. If that fails too there is nothing left to browse with,
    // and the player returns to the hall.
    if (OpenTransport(previous).Failed()) {
      NetVectors.ReleaseNetProvider();
      BackToHall();
      return;
    }
    if (previous < TransportCount) SelectStringListRow(&list->Window, previous);
  }
  // Reached with either the new or the previous transport open. The query address is reset to
  // broadcast, so an address typed for the old transport is no longer asked.
  JoinQueryAddress = NetVectors.broadcastAddress;
  RefreshOwnAddress();
  if (Screen != nullptr) SetEnabled(Screen->Network.Join.Window, false);
  FillSessionList();
  SendJoinQuery();
}

// The row must be in the present list and its host must still take players, which is a nonzero
// 32-bit word at byte 20 of the session info.
bool SessionAccepts(int32_t row) {
  return row >= 0 && uint32_t(row) < SessionCount && ReadU32(SessionListEntries[row].Info + SESSION_MAY_JOIN_AT) != 0;
}

// Sends the request to join and stays on the browser page; the lobby appears when the protocol
// calls ShowClientLobby.
void JoinSelectedSession(uintptr_t) {
  if (Screen == nullptr) return;
  const int32_t row = SelectedRow(Screen->Network.Sessions.List.Head);
  if (row < 0 || uint32_t(row) >= SessionCount) return;
  // Address and session id belong together, so they change under one lock. The last sequence
  // number is reset afterwards, because the new host counts its own.
  KernelVectors.LockVectors.AcquireSpinLock(&NetTransportLock);
  HostAddress = SessionListEntries[row].Host;
  HostSessionId.store(ReadU32(SessionListEntries[row].Info + 4));
  KernelVectors.LockVectors.ReleaseSpinLock(&NetTransportLock);
  LastHostSequence = NET_SEQUENCE_NONE;
  JoiningNamedHost = false;
  SendPlayerInfo();
}

void OnSessionSelected(uintptr_t) {
  if (Screen == nullptr) return;
  TextListHead& list = Screen->Network.Sessions.List.Head;
  const int32_t row = SelectedRow(list);
  // Kept outside the list so that FillSessionList can restore it after a refill; losing the
  // selection doesn't erase it.
  if (row >= 0) SessionSelection = row;
  // Joining needs both an open session and a player name. A confirmed row, such as a double click,
  // then joins at once without the Join button.
  const bool join = SessionAccepts(row) && LocalPlayerName[0] != 0;
  SetEnabled(Screen->Network.Join.Window, join);
  if (join && (list.Window.State & LIST_CONFIRMED) != 0) JoinSelectedSession(0);
}

void OnPlayerNameEdit(uintptr_t) {
  if (Screen == nullptr) return;
  const char16_t* name = Screen->Network.Name.Text;
  // An empty name closes both ways into a game but leaves the last good name in LocalPlayerName
  // and in the settings.
  if (name[0] == 0) {
    SetEnabled(Screen->Network.Host.Window, false);
    SetEnabled(Screen->Network.Join.Window, false);
    return;
  }
  SetEnabled(Screen->Network.Host.Window, true);
  CopyUnits(LocalPlayerName, PLAYER_NAME_UNITS, name);
  // Join depends on the name as well as on the session, so the selection is judged again with the
  // new name.
  OnSessionSelected(0);
  uint8_t setting[NAME_SETTING_BYTES] = {};
  // The setting is a fixed block of 40 bytes, or 20 units. The loop stops after 19 characters, and
  // the rest stays zero from the initialiser, so the stored name is terminated.
  for (uint32_t i = 0; i + 1 < NAME_SETTING_BYTES / 2 && LocalPlayerName[i] != 0; ++i)
    WriteU16(setting + 2 * i, LocalPlayerName[i]);
  SetSettingBlock(NAME_SETTING_BYTES, setting, SETTING_PLAYER_NAME);
}

void OnGameNameEdit(uintptr_t) {
  if (Screen == nullptr) return;
  const char16_t* name = Screen->Setup.GameName.Text;
  const bool filled = name[0] != 0;
  SetEnabled(Screen->Setup.Create.Window, filled);
  // As with the player name, an empty field disables the button but overwrites neither
  // HostGameName nor the setting.
  if (!filled) return;
  CopyUnits(HostGameName, PLAYER_NAME_UNITS, name);
  uint8_t setting[NAME_SETTING_BYTES] = {};
  for (uint32_t i = 0; i + 1 < NAME_SETTING_BYTES / 2 && HostGameName[i] != 0; ++i)
    WriteU16(setting + 2 * i, HostGameName[i]);
  SetSettingBlock(NAME_SETTING_BYTES, setting, SETTING_GAME_NAME);
}

void OnMaxPlayersSlider(uintptr_t) {
  if (Screen != nullptr) SetMaxPlayers(uint32_t(Screen->Setup.Players.Value));
}

void OnTurnIntervalSlider(uintptr_t) {
  if (Screen == nullptr) return;
  const uint32_t value = std::clamp(uint32_t(Screen->Setup.Turn.Value), TURN_SLIDER_MIN, TURN_SLIDER_MAX);
  // The slider works in steps of two: position 3 gives an interval of 6, and
  // SetTurnSlider(TurnInterval / 2) leads back to 3.
  TurnInterval = 2 * value;
  SetTurnSlider(value);
}

void CreateNetworkGame(uintptr_t) {
  if (Screen == nullptr) return;
  SetEnabled(Screen->HostLobby.Kick.Window, false);
  SetEnabled(Screen->HostLobby.Start.Window, true);
  ShowPage(PAGE_HOST_LOBBY);
  LobbyPageState = LOBBY_STATE_HOSTING;
  // Must come before FillPlayerLists, which would otherwise still list the lines of a client. It
  // also puts LocalPlayerName into record 0.
  BecomeLobbyHost();
  LocalPlayerIndex = 0;
  PlayerSetupRecord& host = PlayerSetupTable[0];
  // The picture is looked up by the player's name. Without one the flags are 0 and the lobby goes
  // on; a missing picture doesn't stop the game from being created.
  host.PictureFlags = LoadPlayerPicture(host.Picture, LocalPlayerName).Ok() ? PICTURE_HAS | PICTURE_COMPLETE : 0;
  FillPlayerLists();
}

// The host set-up page, filled by the three host switches; all three create the game.
void ApplyHostSwitches(uintptr_t) {
  if (Screen == nullptr) return;
  // Also the handler of the Host button: without switches it merely opens the set-up page with the
  // present values. Each switch that is taken is marked as used, so a later press finds none and
  // waits for the player.
  uint32_t digit = 0;
  uint32_t given = 0;
  if (TakeDigitSwitch("SPIELER=", PLAYERS_MIN, PLAYERS_MAX, digit)) {
    SetMaxPlayers(digit);
    ++given;
  }
  char16_t name[SWITCH_NAME_LIMIT + 1] = {};
  if (TakeQuotedSwitch("SPIEL=", SWITCH_NAME_LIMIT, name)) {
    SetEditText(Screen->Setup.GameName.Head.Window, name);
    ++given;
  }
  if (TakeDigitSwitch("NETZWERK=", TURN_SLIDER_MIN, TURN_SLIDER_MAX, digit)) {
    TurnInterval = 2 * digit;
    ++given;
  }
  ShowPage(PAGE_HOST_SETUP);
  LobbyPageState = LOBBY_STATE_NONE;
  // Both sliders are written again even if no switch was given, which brings their texts and the
  // global values into line with what the page shows.
  SetMaxPlayers(uint32_t(Screen->Setup.Players.Value));
  SetTurnSlider(TurnInterval / 2);
  UpdateEditFilledFlag(&Screen->Setup.GameName.Head.Window);
  // Setting the text doesn't run the field's handler, so it is called here to copy the name to
  // HostGameName and to enable Create.
  OnGameNameEdit(0);
  // Only the full set skips the page; with one or two switches the player finishes the set-up by
  // hand.
  if (given == 3) CreateNetworkGame(0);
}

void OnHostSetupBack(uintptr_t) { ShowSessionsAgain(); }

void OnHostLobbyBack(uintptr_t) {
  ShowPage(PAGE_HOST_SETUP);
  LobbyPageState = LOBBY_STATE_NONE;
  SetTurnSlider(TurnInterval / 2);
  // The role goes before BecomeAlone resets the table, so this machine no longer counts as a host
  // when the lists are next filled.
  NetRoleFlags = 0;
  BecomeAlone();
}

void OnLobbyPlayerSelected(uintptr_t) {
  if (Screen == nullptr) return;
  // Row 0 is the host itself and -1 is no selection; both leave Kick disabled.
  SetEnabled(Screen->HostLobby.Kick.Window, SelectedRow(Screen->HostLobby.Players.List.Head) > 0);
}

void KickLobbyPlayer(uintptr_t) {
  if (Screen == nullptr) return;
  const int32_t row = SelectedRow(Screen->HostLobby.Players.List.Head);
  if (row <= 0 || uint32_t(row) >= PlayerSetupCount.load()) return;  // never the host's own row
  // Removal goes through the time-out path: the keep-alive count is cut to 1 and
  // PurgeTimedOutPlayers does the rest, so a kicked player leaves the table the same way as a
  // silent one.
  PlayerSetupTable[row].KeepAlive.store(1);
  PurgeTimedOutPlayers();
}

void StartNetworkGame(uintptr_t) {
  if (Screen == nullptr || !Hosting() || LobbyPageState != LOBBY_STATE_HOSTING) return;
  // At least 1, since a start value of 0 means that no start is under way.
  const uint32_t rows = std::max(PlayerRowCount, 1u);
  PlayerSetupCount.store(rows);
  // This is what sets the start going: HostLobbyRound finds it nonzero, broadcasts it and then
  // enters the start phase. It also keeps RefreshStartButton from enabling the button again.
  LobbyStartValue = rows;
  ExpectedPlayerCount = 0;
  // The seed is drawn from the local generator before the switch; after it, game code draws from
  // the shared sequence.
  SeedRandom(NextLocalRandom());
  UseSharedRandom();
  for (PlayerSetupRecord& r : PlayerSetupTable) r.LobbyFlags[0] = r.LobbyFlags[1] = 0;
  SetEnabled(Screen->HostLobby.Start.Window, false);  // once: the start goes out with the next round
  RunMenuCommand(MENU_CMD_RETURN_TO_MAIN_PAGE, HOTSPOT_ONWARD);
}

void ShowSessionListPage(uintptr_t) {
  LobbyPageState = LOBBY_STATE_SESSIONS;
  ShowPage(PAGE_NETWORK);
  if (Screen != nullptr) SetEnabled(Screen->Network.Join.Window, false);
  FillSessionList();
  // A fresh start for the browser: no role, a new session id and no pending named host, and the
  // query goes out after these are set. A client leaving the lobby and a client whose host fell
  // silent both end up here.
  NetRoleFlags = 0;
  NetNewSessionId();
  JoiningNamedHost = false;
  SendJoinQuery();
  BecomeAlone();
}

// --- the protocol's upcalls

void RedrawLists() {
  if (Screen == nullptr) return;
  // Page numbers in this state start at 1, so this is the browser; the other pages get the player
  // lists, though only the lobbies show them.
  if (Shown == PAGE_NETWORK + 1) FillSessionList();
  else FillPlayerLists();
}

void ShowClientLobby() {
  JoiningNamedHost = false;
  if (Screen == nullptr) return;
  ShowPage(PAGE_CLIENT_LOBBY);
  LobbyPageState = LOBBY_STATE_JOINED;
  FillPlayerLists();
}

void HostSilentInLobby() { ShowSessionListPage(0); }

void RefreshStartButton() {
  // A start value that is already set means the game is on its way, and the button must stay
  // disabled so that it can't be started twice.
  if (Screen != nullptr && LobbyStartValue == 0 && LobbyPageState == LOBBY_STATE_HOSTING)
    SetEnabled(Screen->HostLobby.Start.Window, true);
}

// The start value reached this client: it leaves the lobby by the hotspot the host's start takes.
void BeginClientStartPhase() {
  CloseNetworkPages();
  ShowMenuStackPage(MENU_PAGE_NONE);
  LobbyPageState = LOBBY_STATE_CLIENT_START;
  // The hotspot is triggered only if no flight to another room is under way and the player still
  // stands in the network room.
  if (FlightTargetRoom.load() == 0 && FrontEndRoom == ROOM_NETWORK) TriggerRoomHotspot(HOTSPOT_ONWARD);
}

void HostLostInStartPhase() {
  // Undoes what waiting for the game set up: the wait flag, the open page screens and both
  // front-end actions are cleared before the player is sent to the hall, so nothing queued runs on
  // there.
  LobbyPageState = LOBBY_STATE_NONE;
  FrontEndWaitFlags &= ~FRONT_END_WAITING;
  ClosePageScreens();
  ShowMenuStackPage(MENU_PAGE_NONE);
  FrontEndAction = FrontEndPendingAction = ACTION_IDLE;
  TriggerRoomHotspot(HOTSPOT_HALL);
}

void PostNamedLine(uint32_t textId, const char16_t* name) {
  if (textId == TEXT_PLAYER_RECORD_ARRIVED) return;  // a record's arrival is not worth a line
  char16_t line[TICKER_LINE_UNITS];
  // An id without a text, or one that can't be expanded, leaves the line empty, and an empty line
  // isn't posted.
  ExpandText(textId, name, line, TICKER_LINE_UNITS);
  if (line[0] != 0) PostFrontEndMessage(line);
}

// --- the screen

void OnScreenKey(WindowRecord*, uint32_t key, uint32_t modifiers) { (void)FrontEndKeyDispatch(key, modifiers); }
const ScreenCallbacks SCREEN_CALLBACKS = {nullptr, FrontEndScreenTick, nullptr, OnScreenKey, nullptr};

void AddCaption(PageTemplateBuilder& b, CaptionLabelRecord& c, WindowRecord& page, int32_t left, int32_t top,
                int32_t right, StringId text, uint32_t state = CAPTION_CENTRE_Y) {
  b.Add(c.Window, page, &CaptionLabel, left, top, right, top + 20, 0, state);
  c.TextId = text;
}
// A caption that shows a buffer by address instead of a text id. The buffer must outlive the
// screen; the callers pass the static ones.
void AddReference(PageTemplateBuilder& b, CaptionLabelRecord& c, WindowRecord& page, int32_t left, int32_t top,
                  int32_t right, const char16_t* text) {
  b.Add(c.Window, page, &CaptionLabel, left, top, right, top + 20, 0, CAPTION_CENTRE_Y | CAPTION_TEXT_REFERENCE);
  c.Text = text;
}
// The buttons share one row from 128 to 152 and are 160 wide. The lefts in use, -280, -80 and 120,
// leave gaps of 40 between them.
void AddButton(PageTemplateBuilder& b, PushButtonRecord& button, WindowRecord& page, int32_t left, uint32_t message,
               StringId text, uint32_t state, bool disabled = false) {
  b.Add(button.Window, page, &PushButton, left, 128, left + 160, 152, WINDOW_FOCUSABLE | (disabled ? WINDOW_DISABLED : 0),
        state);
  button.Message = message;
  button.Label = text;
}
template <uint32_t Units>
void AddEdit(PageTemplateBuilder& b, TextEditRecord<Units>& edit, WindowRecord& page, int32_t left, int32_t top,
             int32_t right, uint32_t message) {
  b.Add(edit.Head.Window, page, &TextEdit, left, top, right, top + 22, WINDOW_FOCUSABLE, EDIT_FRAMED);
  edit.Head.Message = message;
  // Counts the terminating zero; SetEditText hands it to CopyUnits as the limit, so 21 units take
  // 20 characters.
  edit.Head.Capacity = Units;
}
void AddList(PageTemplateBuilder& b, ListBox& box, WindowRecord& page, int32_t left, int32_t top, int32_t right,
             int32_t bottom, uint32_t message, uint32_t columns, const int32_t* widths, uint32_t flags) {
  b.Add(box.View.Window, page, &ScrollView, left, top, right, bottom, 0,
        SCROLL_ALLOW_V_RIGHT | SCROLL_FRAME_INNER | SCROLL_BACKGROUND_PLAIN);
  // The content is 20 narrower than the view, which leaves room for the vertical scroll bar at the
  // right.
  b.Content(box.List.Head.Window, box.View.Window, &TextList, right - left - 20, 0, flags);
  box.List.Head.Message = message;
  box.List.Head.ColumnCount = columns;
  // A column is found by its byte offset in the row: column 2 lies two pointers from the start.
  // This fits SessionRow and PlayerRow because Columns is their first member.
  for (uint32_t c = 0; c < columns; ++c)
    box.List.Column[c] = {widths[c], uint32_t(c * sizeof(const char16_t*))};
}
void AddSlider(PageTemplateBuilder& b, SliderRecord& s, WindowRecord& page, int32_t top, uint32_t message,
               int32_t minimum, int32_t maximum) {
  b.Add(s.Window, page, &Slider, -100, top, 160, top + 16, WINDOW_FOCUSABLE, SLIDER_CLICK_SAMPLE);
  s.Minimum = minimum;
  s.Maximum = maximum;
  s.Value = minimum;
  s.Step = 1;
  s.Message = message;
}

void BuildLobbyPage(PageTemplateBuilder& b, NetworkScreenRecord& p, LobbyPageRecord& page, uint32_t index,
                    StringId title, uint32_t backMessage, StringId backText, bool host) {
  b.Page(page.Page, p.Stack.Window, p.Stack.Pages[index], &WindowClass);
  AddCaption(b, page.Title, page.Page, -280, -164, 280, title, CAPTION_CENTRE_X | CAPTION_CENTRE_Y);
  static constexpr int32_t widths[2] = {300, -120};
  AddList(b, page.Players, page.Page, -280, -120, 280, 80, host ? MSG_PLAYERS : NO_MESSAGE, 2, widths,
          0);  // no focus: Enter starts the game
  AddCaption(b, page.Status, page.Page, -280, 96, 280, TEXT_LOBBY_STATUS);
  AddButton(b, page.Back, page.Page, -280, backMessage, backText, BUTTON_CANCEL);
  // A client can neither kick nor start, so its page ends here with the list, the status line and
  // Back.
  if (!host) return;
  AddButton(b, page.Kick, page.Page, -80, MSG_KICK, TEXT_KICK, 0, true);
  AddButton(b, page.Start, page.Page, 120, MSG_START, TEXT_START, BUTTON_DEFAULT);
}

const NetworkScreenRecord& ScreenTemplate() {
  // The template is built on the first call and the same record is returned afterwards. Live
  // screens are copies, so what a player changes doesn't reach it.
  static const NetworkScreenRecord& t = []() -> const NetworkScreenRecord& {
    static NetworkScreenRecord p{};
    PageTemplateBuilder b(&p);
    b.Root(p.Root.Window, &WindowClass);
    b.Add(p.Background.Window, p.Root.Window, &FillPanel, 0, 0, 0, 0, 0, FILL_REPEAT_RIGHT | FILL_REPEAT_DOWN);
    b.FillScreen(p.Background.Window);
    b.Add(p.Stack.Window, p.Root.Window, &PageStack, -300, -180, 300, 180, 0, PAGES);

    NetworkPageRecord& n = p.Network;
    b.Page(n.Page, p.Stack.Window, p.Stack.Pages[PAGE_NETWORK], &WindowClass);
    AddCaption(b, n.Title, n.Page, -280, -164, 280, TEXT_NETWORK_TITLE, CAPTION_CENTRE_X | CAPTION_CENTRE_Y);
    AddCaption(b, n.TransportLabel, n.Page, -280, -132, -20, TEXT_TRANSPORTS);
    b.Add(n.TransportView.Window, n.Page, &ScrollView, -280, -110, -20, -40, 0,
          SCROLL_ALLOW_V_RIGHT | SCROLL_FRAME_INNER | SCROLL_BACKGROUND_PLAIN);
    b.Content(n.Transports.Window, n.TransportView.Window, &StringList, 240, 0, WINDOW_FOCUSABLE);
    n.Transports.Message = MSG_TRANSPORTS;
    AddCaption(b, n.NameLabel, n.Page, 20, -132, 280, TEXT_PLAYER_NAME);
    AddEdit(b, n.Name, n.Page, 20, -110, 280, MSG_PLAYER_NAME);
    AddCaption(b, n.AddressLabel, n.Page, 20, -82, 280, TEXT_ADDRESS);
    AddEdit(b, n.Address, n.Page, 20, -60, 280, MSG_HOST_ADDRESS);
    static constexpr int32_t sessionWidths[3] = {300, 60, -160};
    AddList(b, n.Sessions, n.Page, -280, -30, 280, 96, MSG_SESSIONS, 3, sessionWidths, WINDOW_FOCUSABLE);
    AddReference(b, n.OwnAddress, n.Page, -280, 102, 280, OwnAddressText);
    AddButton(b, n.Back, n.Page, -280, MSG_NETWORK_BACK, TEXT_NETWORK_BACK, BUTTON_CANCEL);
    // Host and Join start disabled: Host waits for a player name, Join for a name and an open
    // session.
    AddButton(b, n.Host, n.Page, -80, MSG_HOST, TEXT_HOST, 0, true);
    AddButton(b, n.Join, n.Page, 120, MSG_JOIN, TEXT_JOIN, BUTTON_DEFAULT, true);

    HostSetupPageRecord& s = p.Setup;
    b.Page(s.Page, p.Stack.Window, p.Stack.Pages[PAGE_HOST_SETUP], &WindowClass);
    AddCaption(b, s.Title, s.Page, -280, -164, 280, TEXT_SETUP_TITLE, CAPTION_CENTRE_X | CAPTION_CENTRE_Y);
    AddCaption(b, s.NameLine, s.Page, -280, -120, 280, TEXT_SETUP_LINE);
    AddEdit(b, s.GameName, s.Page, -280, -96, 280, MSG_GAME_NAME);
    AddCaption(b, s.PlayersLabel, s.Page, -280, -50, -110, TEXT_MAX_PLAYERS);
    AddSlider(b, s.Players, s.Page, -48, MSG_MAX_PLAYERS, PLAYERS_MIN, PLAYERS_MAX);
    AddReference(b, s.PlayersNumber, s.Page, 180, -50, 280, PlayersNumberText);
    AddCaption(b, s.TurnLabel, s.Page, -280, -10, -110, TEXT_TURN_INTERVAL);
    AddSlider(b, s.Turn, s.Page, -8, MSG_TURN_INTERVAL, TURN_SLIDER_MIN, TURN_SLIDER_MAX);
    AddReference(b, s.TurnText, s.Page, 180, -10, 280, TurnText);
    AddButton(b, s.Back, s.Page, -280, MSG_HOST_SETUP_BACK, TEXT_SETUP_BACK, BUTTON_CANCEL);
    AddButton(b, s.Create, s.Page, 120, MSG_CREATE, TEXT_CREATE, BUTTON_DEFAULT, true);

    BuildLobbyPage(b, p, p.HostLobby, PAGE_HOST_LOBBY, TEXT_HOST_LOBBY_TITLE, MSG_HOST_LOBBY_BACK,
                   TEXT_HOST_LOBBY_BACK, true);
    BuildLobbyPage(b, p, p.ClientLobby, PAGE_CLIENT_LOBBY, TEXT_CLIENT_LOBBY_TITLE, MSG_CLIENT_LOBBY_BACK,
                   TEXT_CLIENT_LOBBY_BACK, false);
    return p;
  }();
  return t;
}

bool OpenNetworkScreen() {
  // An open screen is kept as it is, fields and selections included.
  if (Screen != nullptr) return true;
  const Result<GfxResource*> images = GraphicsVectors.LoadGfxFile(u"gfx\\panel\\menue.gfx");
  // The screen opens without its background if the file can't be loaded.
  ScreenImages = images.Ok() ? images.value : nullptr;
  const NetworkScreenRecord& source = ScreenTemplate();
  const Result<WindowRecord*> copy = CopyScreenTemplate(&source, sizeof(source));
  if (copy.Failed()) return false;
  Screen = reinterpret_cast<NetworkScreenRecord*>(copy.value);
  // Images and click samples exist only at run time, so they are set in the copy and not in the
  // template.
  Screen->Background.Images = ScreenImages;
  for (PushButtonRecord* button : {&Screen->Network.Back, &Screen->Network.Host, &Screen->Network.Join,
                                   &Screen->Setup.Back, &Screen->Setup.Create, &Screen->HostLobby.Back,
                                   &Screen->HostLobby.Kick, &Screen->HostLobby.Start, &Screen->ClientLobby.Back})
    button->ClickSample = ButtonSamples[0];
  OpenScreen(&Screen->Root.Window, &SCREEN_CALLBACKS);
  // The list shows the first eight providers at most. Row numbers are provider indexes, which
  // OnTransportSelected relies on.
  TransportCount = std::min(NetVectors.providerCount, TRANSPORT_ROWS);
  for (uint32_t i = 0; i < TransportCount; ++i) TransportRows[i] = NetVectors.providerList[i].name;
  SetStringListItems(&Screen->Network.Transports.Window, TransportRows, TransportCount);
  // The set-up page starts from the settings.
  SetMaxPlayers(GetSettingDword(PLAYERS_MAX, SETTING_MAX_PLAYERS));
  const auto* stored = static_cast<const uint8_t*>(GetSettingBlock(NAME_SETTING_BYTES, nullptr, SETTING_GAME_NAME));
  char16_t name[NAME_FIELD_UNITS] = {};
  // Takes up to 20 units of the stored game name, to the first zero. Control characters and units
  // of 0x8000 and above become blanks; without a stored block the name stays empty.
  for (uint32_t i = 0; stored != nullptr && i + 1 < NAME_FIELD_UNITS && i < NAME_SETTING_BYTES / 2; ++i) {
    const char16_t c = char16_t(ReadU16(stored + 2 * i));
    if (c == 0) break;
    name[i] = c >= 0x20 && c < 0x8000 ? c : u' ';
  }
  SetEditText(Screen->Setup.GameName.Head.Window, name);
  SetTurnSlider(TurnInterval / 2);
  return true;
}

// Step 1: not yet in a network game.
void ShowBrowser() {
  // Packets left from an earlier game or transport are dropped before the new session id is made
  // and anything is listened to.
  NetDropPendingPackets();
  NetNewSessionId();
  // Starts with the provider chosen last, or with the first if that one isn't in the list.
  const uint32_t wanted = NetVectors.selectedProvider < TransportCount ? NetVectors.selectedProvider : 0;
  Status opened = TransportCount > 0 ? OpenTransport(wanted) : Failure(ERROR_NO_NETWORK);
  uint32_t working = wanted;
  if (opened.Failed()) {
    NetVectors.ReleaseNetProvider();
    // Tries the transports in list order until one opens, and releases each failed one before the
    // next. The row that worked is kept so the list can show it.
    for (uint32_t i = 0; i < TransportCount && opened.Failed(); ++i) {
      opened = OpenTransport(i);
      working = i;
      if (opened.Failed()) NetVectors.ReleaseNetProvider();
    }
  }
  if (opened.Failed()) {
    IgnoreFailure(ReportErrorVector(opened));
    CloseNetworkPages();
    BackToHall();
    return;
  }
  SelectStringListRow(&Screen->Network.Transports.Window, working);
  JoinQueryAddress = NetVectors.broadcastAddress;
  char16_t name[SWITCH_NAME_LIMIT + 1] = {};
  if (TakeQuotedSwitch("NAME=", SWITCH_NAME_LIMIT, name)) {
    SetEditText(Screen->Network.Name.Head.Window, name);
    // The name from the switch is used at once but not written to the settings, which happens when
    // the player edits the field.
    CopyUnits(LocalPlayerName, PLAYER_NAME_UNITS, name);
  }
  RefreshOwnAddress();
  ShowPage(PAGE_NETWORK);
  LobbyPageState = LOBBY_STATE_SESSIONS;
  SetEnabled(Screen->Network.Host.Window, Screen->Network.Name.Text[0] != 0);
  SetEnabled(Screen->Network.Join.Window, false);
  FillSessionList();
  SendJoinQuery();
  // The length here is 5, as sizeof counts the terminating zero; SwitchEntry passes the length
  // without it.
  if (char* host = KernelVectors.FindCommandSwitch(sizeof("HOST"), "HOST"); host != nullptr) {
    MarkUsed(host);
    // Hosting wins over "CLIENT=": that switch isn't looked at when both are given.
    ApplyHostSwitches(0);
    return;
  }
  char16_t address[ADDRESS_UNITS] = {};
  if (!TakeQuotedSwitch("CLIENT=", ADDRESS_UNITS - 1, address)) return;
  NetAddress resolved{};
  if (NetVectors.ResolveNetAddress(&resolved, address).Failed()) return;
  KernelVectors.LockVectors.AcquireSpinLock(&NetTransportLock);
  // The host is known by address alone, so the placeholder id is stored with it under the lock.
  // The player info goes out at once, without waiting for a session to be listed.
  HostAddress = resolved;
  HostSessionId.store(SESSION_ID_OF_NAMED_HOST);
  KernelVectors.LockVectors.ReleaseSpinLock(&NetTransportLock);
  JoinQueryAddress = resolved;
  LastHostSequence = NET_SEQUENCE_NONE;
  JoiningNamedHost = true;
  SendPlayerInfo();
  SetEditText(Screen->Network.Address.Head.Window, address);
}

}  // namespace

// Accepts keyword, quote, text, quote and then the end of the entry; NAME="Ann" gives a length of
// 3. The limit leaves out the terminating zero, so the buffer needs limit + 1 units. A refused
// entry is not marked as used and leaves the buffer untouched.
bool TakeQuotedSwitch(const char* keyword, uint32_t limit, char16_t* out) {
  char* entry = SwitchEntry(keyword);
  if (entry == nullptr) return false;
  const char* value = entry + std::strlen(keyword);
  if (*value != '"') return false;
  const char* end = std::strchr(value + 1, '"');
  if (end == nullptr || end[1] != 0 || uint32_t(end - value - 1) > limit) return false;
  // The text is checked as a whole before the first unit is written, so a control character
  // refuses the switch instead of cutting it short.
  for (const char* c = value + 1; c < end; ++c)
    if (uint8_t(*c) < 0x20) return false;
  uint32_t n = 0;
  for (const char* c = value + 1; c < end; ++c) out[n++] = char16_t(uint8_t(*c));
  out[n] = 0;
  MarkUsed(entry);
  return true;
}

bool TakeDigitSwitch(const char* keyword, uint32_t low, uint32_t high, uint32_t& out) {
  char* entry = SwitchEntry(keyword);
  if (entry == nullptr) return false;
  const char* value = entry + std::strlen(keyword);
  if (value[0] != '"' || value[2] != '"' || value[3] != 0) return false;
  // A character below '0' wraps round to a very large number and fails the upper bound, so one
  // comparison with each end is enough. SPIELER="4" gives 4.
  const uint32_t digit = uint32_t(uint8_t(value[1])) - '0';
  if (digit < low || digit > high) return false;
  MarkUsed(entry);
  out = digit;
  return true;
}

void ShowNetworkPage() {
  ClosePageScreens();
  if (!OpenNetworkScreen()) return;
  // A machine that still has the host role goes straight back to its lobby, with the set-up table
  // reset to itself alone.
  if (Hosting()) {
    RefreshOwnAddress();
    SetEnabled(Screen->Network.Host.Window, true);
    SetEnabled(Screen->Network.Join.Window, false);
    SetEnabled(Screen->HostLobby.Kick.Window, false);
    ShowPage(PAGE_HOST_LOBBY);
    LobbyPageState = LOBBY_STATE_HOSTING;
    BecomeLobbyHost();
    FillPlayerLists();
    return;
  }
  // A former client gives up its role and lands in the browser; the transport isn't opened again
  // as ShowBrowser would do.
  if (Joined()) {
    RefreshOwnAddress();
    SetEditText(Screen->Network.Address.Head.Window, OwnAddressText);
    ShowPage(PAGE_NETWORK);
    LobbyPageState = LOBBY_STATE_SESSIONS;
    SetEnabled(Screen->Network.Host.Window, true);
    SetEnabled(Screen->Network.Join.Window, false);
    FillSessionList();
    NetRoleFlags &= ~NET_CLIENT;
    BecomeAlone();
    SendPlayerInfo();
    return;
  }
  ShowBrowser();
}

void CloseNetworkPages() {
  if (Screen != nullptr) {
    // The order matters: queued messages that point into the block go first, then the screen is
    // closed, then its memory is freed. The images go last because the background refers to them.
    // With no screen open the call merely resets the state.
    DropGuiMessagesInto(Screen, sizeof(*Screen));
    IgnoreFailure(CloseScreen(&Screen->Root.Window));
    FreeTemplateCopy(&Screen->Root.Window);
  }
  Screen = nullptr;
  Shown = 0;
  if (ScreenImages != nullptr) GraphicsVectors.FreeGfxFile(ScreenImages);
  ScreenImages = nullptr;
}

uint32_t ShownNetworkPage() { return Screen != nullptr ? Shown : 0; }

void InstallNetworkPageRoutines() {
  LobbyCalls.RedrawLists = RedrawLists;
  LobbyCalls.ShowLobbyPage = ShowClientLobby;
  LobbyCalls.ShowSessionListPage = HostSilentInLobby;
  LobbyCalls.RefreshStartButton = RefreshStartButton;
  LobbyCalls.BeginStartPhase = BeginClientStartPhase;
  LobbyCalls.LeaveStartPhase = HostLostInStartPhase;
  // Both upcalls end in the same ticker line, so a player's coming or going looks the same
  // whichever of them reports it.
  LobbyCalls.ListLine = PostNamedLine;
  LobbyCalls.PostFrontEndMessage = PostNamedLine;
}

void RegisterNetworkPageHandlers(GuiMessageHandler* table, uint32_t count) {
  const struct {
    uint32_t message;
    GuiMessageHandler handler;
  } handlers[] = {{MSG_NETWORK_BACK, OnNetworkBack},       {MSG_HOST, ApplyHostSwitches},
                  {MSG_JOIN, JoinSelectedSession},         {MSG_HOST_SETUP_BACK, OnHostSetupBack},
                  {MSG_CREATE, CreateNetworkGame},         {MSG_HOST_LOBBY_BACK, OnHostLobbyBack},
                  {MSG_START, StartNetworkGame},           {MSG_MAX_PLAYERS, OnMaxPlayersSlider},
                  {MSG_GAME_NAME, OnGameNameEdit},         {MSG_SESSIONS, OnSessionSelected},
                  {MSG_CLIENT_LOBBY_BACK, ShowSessionListPage}, {MSG_KICK, KickLobbyPlayer},
                  {MSG_PLAYERS, OnLobbyPlayerSelected},    {MSG_HOST_ADDRESS, OnHostAddressEdit},
                  {MSG_TRANSPORTS, OnTransportSelected},   {MSG_PLAYER_NAME, OnPlayerNameEdit},
                  {MSG_TURN_INTERVAL, OnTurnIntervalSlider}};
  for (const auto& h : handlers)
    if ((h.message & 0xff) < count) table[h.message & 0xff] = h.handler;
}

void HandleBrowserPacket(const NetReceivedPacket& packet) {
  // The host named on the command line: its session id comes with its answers
  // (its session info, or its acceptance of the player info sent at once).
  const uint32_t typeWord = ReadU32(packet.Packet);
  const uint32_t sessionId = ReadU32(packet.Packet + 4);
  // The answer must come from the named host's address and carry the same upper half of the
  // session id, 0x1234; the lower half may be anything and is taken over.
  if (JoiningNamedHost && (typeWord == NET_MSG_SESSION_INFO || typeWord == NET_MSG_ACCEPTED) &&
      sessionId >> 16 == SESSION_ID_OF_NAMED_HOST >> 16 && SameNetAddress(packet.SenderAddress(), HostAddress)) {
    HostSessionId.store(sessionId);
    JoiningNamedHost = false;
    // Session info tells the real id, so the player info is sent again under it. An acceptance
    // already answers the first one and needs no reply.
    if (typeWord == NET_MSG_SESSION_INFO) SendPlayerInfo();
  }
  // The packet goes on to the normal handling in either case. The id is stored before this, so an
  // acceptance is judged against the right session.
  HandleSessionListMessage(packet);
}

void HostLobbyRound() {
  // Read before the broadcast, so the decision rests on the value as it stood when the round
  // began.
  const bool starting = LobbyStartValue != 0;
  BroadcastLobbyState();
  if (!starting) return;
  // The start value is out: every client answers the start phase's first turn.
  LobbyPageState = LOBBY_STATE_HOST_START;
  // Clears the host's own mark too, while the loop after it starts at 1: the host needs no
  // keep-alive for itself.
  for (uint32_t i = 0; i < PlayerSetupCount.load() && i < MAX_PARTICIPANTS; ++i) PlayerSetupTable[i].Delivered = 0;
  for (uint32_t i = 1; i < PlayerSetupCount.load() && i < MAX_PARTICIPANTS; ++i)
    PlayerSetupTable[i].KeepAlive.store(GAME_KEEP_ALIVE);
  CloseNetworkPages();
}

NetworkPagesView CurrentNetworkPages() {
  // A snapshot, all zero while the screen is closed. The three text pointers lead into the live
  // screen and end with CloseNetworkPages.
  NetworkPagesView view{};
  view.Page = ShownNetworkPage();
  if (Screen == nullptr) return view;
  view.HostEnabled = Enabled(Screen->Network.Host.Window);
  view.JoinEnabled = Enabled(Screen->Network.Join.Window);
  view.CreateEnabled = Enabled(Screen->Setup.Create.Window);
  view.StartEnabled = Enabled(Screen->HostLobby.Start.Window);
  view.KickEnabled = Enabled(Screen->HostLobby.Kick.Window);
  view.MaxPlayers = Screen->Setup.Players.Value;
  view.TurnSlider = Screen->Setup.Turn.Value;
  view.PlayerName = Screen->Network.Name.Text;
  view.GameName = Screen->Setup.GameName.Text;
  view.AddressField = Screen->Network.Address.Text;
  view.PlayerRows = PlayerRowCount;
  view.SessionRows = Screen->Network.Sessions.List.Head.RowCount;
  return view;
}

// Runs the button's handler directly and doesn't look at its disabled flag; a caller that cares
// reads CurrentNetworkPages first. An unknown message does nothing.
void PressNetworkControl(uint32_t message) {
  const struct {
    uint32_t message;
    GuiMessageHandler handler;
  } presses[] = {{MSG_NETWORK_BACK, OnNetworkBack}, {MSG_HOST, ApplyHostSwitches},
                 {MSG_JOIN, JoinSelectedSession}, {MSG_HOST_SETUP_BACK, OnHostSetupBack},
                 {MSG_CREATE, CreateNetworkGame}, {MSG_HOST_LOBBY_BACK, OnHostLobbyBack},
                 {MSG_START, StartNetworkGame}, {MSG_CLIENT_LOBBY_BACK, ShowSessionListPage},
                 {MSG_KICK, KickLobbyPlayer}};
  for (const auto& press : presses)
    if (press.message == message) press.handler(0);
}

void SetNetworkSlider(uint32_t message, int32_t value) {
  if (Screen == nullptr) return;
  if (message == MSG_MAX_PLAYERS) {
    // Written to the slider first because the handler reads it from there. The handler clamps it,
    // so 20 players end as 8.
    Screen->Setup.Players.Value = value;
    OnMaxPlayersSlider(0);
  } else if (message == MSG_TURN_INTERVAL) {
    Screen->Setup.Turn.Value = value;
    OnTurnIntervalSlider(0);
  }
}

void TypeNetworkField(uint32_t message, const char16_t* text) {
  if (Screen == nullptr) return;
  WindowRecord* field = message == MSG_PLAYER_NAME    ? &Screen->Network.Name.Head.Window
                        : message == MSG_GAME_NAME    ? &Screen->Setup.GameName.Head.Window
                        : message == MSG_HOST_ADDRESS ? &Screen->Network.Address.Head.Window
                                                      : nullptr;
  if (field == nullptr) return;
  // Puts the text in the field and then runs the handler that typing would reach, so buttons,
  // globals and settings follow. The address handler needs the field itself as its argument.
  SetEditText(*field, text);
  if (message == MSG_PLAYER_NAME) OnPlayerNameEdit(0);
  if (message == MSG_GAME_NAME) OnGameNameEdit(0);
  if (message == MSG_HOST_ADDRESS) OnHostAddressEdit(reinterpret_cast<uintptr_t>(field));
}

void SelectNetworkRow(uint32_t message, uint32_t row, bool doubleClick) {
  if (Screen == nullptr) return;
  if (message == MSG_SESSIONS) {
    WindowRecord* list = &Screen->Network.Sessions.List.Head.Window;
    SelectTextListRow(list, row);
    // The flag is cleared for a single click, so one left from an earlier double click doesn't
    // make OnSessionSelected join at once.
    list->State = doubleClick ? list->State | LIST_CONFIRMED : list->State & ~LIST_CONFIRMED;
    OnSessionSelected(0);
  } else if (message == MSG_PLAYERS) {
    SelectTextListRow(&Screen->HostLobby.Players.List.Head.Window, row);
    OnLobbyPlayerSelected(0);
  }
}
