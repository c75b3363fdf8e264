/*
 * Fills and sizes the list bar's pop-ups and maps a pressed button back to its army type. A
 * refresh of an army list collects types into that list's entry table, derives a grid from their
 * number, stores the column count, sizes the frame, fills the buttons and lays the tab out. The
 * column count must be stored before the buttons are filled, because it decides which button
 * stands for which entry. Button lookups later read the same tables and counts, so these must
 * match what was last shown. The players page follows a similar path with rows in place of a grid.
 */
#include "ui/ingame/panel_lists.h"

#include <algorithm>

#include "graphics/graphics_vectors.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/message_ticker.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "shared/world_object.h"
#include "ui/ingame/selection.h"
#include "world/army_supply.h"
#include "world/army_types.h"
#include "world/diplomacy.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_types.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/research.h"
#include "world/units.h"
#include "world/world_objects.h"

const ArmyType* BuildListEntries[BUILD_LIST_BUTTONS] = {};
const ArmyType* SupplyListEntries[SUPPLY_LIST_BUTTONS] = {};
const ArmyType* PlacementListEntries[PLACEMENT_LIST_BUTTONS] = {};
// Zero before the first refresh and after a refresh that found no entries, so readers raise the
// value to 1 before using it as a column count.
uint32_t BuildListColumns = 0, SupplyListColumns = 0, PlacementListColumns = 0;
uint32_t PlayersPageRowPlayers[PLAYERS_PAGE_ROWS] = {};
// PlayersPage masks the relation to four bits before indexing, so the table must keep 16 entries
// even where a value has no frame of its own.
const uint32_t RelationIconFrames[16] = {0xA9, 0xA9, 0xA9, 0xA9, 0xAA, 0xAA, 0xAA, 0xA9,
                                         0xAB, 0xAB, 0xAB, 0,    0,    0,    0,    0};

namespace {

constexpr uint32_t FACTORY_BUILD_MASK = 8;
constexpr uint32_t SUPPLY_PRODUCT_MASK = ARMY_IN_SUPPLY_LIST;
constexpr uint32_t LEVEL_NO_WAR_CHANGE = 0x1, LEVEL_NO_ALLIANCE_CHANGE = 0x2, LEVEL_NO_RELATION_CHANGE = 0x4;
constexpr uint32_t PLAYER_IN_GAME = 1;
constexpr uint32_t TEXT_PLAYER_NAME = 0x2190, TEXT_COLOUR_NAME = 0x2173, TEXT_RELATION = 0x21A3;
constexpr uint32_t ROW_SHOWN = 0, ROW_EMPTY = 1;
constexpr uint32_t ROW_NAME_UNITS = PLAYER_NAME_UNITS;

// The tabs of the list bar, in their template order.
enum : uint32_t { TAB_PLAYERS = 0, TAB_BUILD = 1, TAB_SUPPLY = 2, TAB_PLACEMENT = 3 };

// In each shape below FirstBlock equals 4 * GridRows, the same point at which LayoutIconGrid stops
// adding rows to four columns and starts adding columns. Change the two together, or the template
// positions and the computed grid drift apart.
struct ListShape {
  uint32_t Buttons;      // entries and buttons
  uint32_t GridRows;     // rows given to LayoutIconGrid
  uint32_t MaxColumns;
  uint32_t FirstBlock;   // buttons laid 4 wide, row by row, before the columns on the left
  int32_t Right[2], Bottom[2];  // the frame's corner from the bar's, below 800 pixels wide and from 800
};
constexpr ListShape SHAPES[PANEL_LIST_COUNT] = {
    {BUILD_LIST_BUTTONS, 6, 8, 24, {-31, -39}, {-71, -89}},
    {SUPPLY_LIST_BUTTONS, 7, 6, 28, {-31, -39}, {-42, -55}},
    {PLACEMENT_LIST_BUTTONS, 6, 4, 24, {-31, -39}, {-13, -18}},
};
constexpr int32_t PLAYERS_RIGHT[2] = {-31, -39}, PLAYERS_BOTTOM[2] = {-100, -126};
constexpr int32_t WIDE_SCREEN = 800;

struct Cell {
  uint32_t Column, Row;  // from 1, at the bottom right
};

// Where the template lays button k of a list.
Cell TemplateCell(const ListShape& shape, uint32_t k) {
  // With the build list's shape, button 23 gives column 4, row 6, the end of the block. Button 24
  // gives column 5, row 1, and button 30 starts column 6, because later columns are filled
  // upwards, six rows each.
  if (k < shape.FirstBlock) return {k % 4 + 1, k / 4 + 1};
  const uint32_t rest = k - shape.FirstBlock, rows = shape.GridRows;
  return {5 + rest / rows, rest % rows + 1};
}

// Indexed by list, column count and entry. The extra column slot lets the count be used directly
// from 1, and slot 0 stays unused. Each row is as long as the build list, so no other list may
// have more buttons than that.
struct ButtonOrders {
  uint8_t Order[PANEL_LIST_COUNT][PANEL_LIST_MAX_COLUMNS + 1][BUILD_LIST_BUTTONS];
};

// Builds, for each list and column count, a permutation of the button indices: first the buttons
// whose template cell matches the wanted grid cell, entry by entry, then the leftovers.
ButtonOrders MakeOrders() {
  ButtonOrders orders{};
  for (uint32_t l = 0; l < PANEL_LIST_COUNT; ++l) {
    const ListShape& shape = SHAPES[l];
    for (uint32_t c = 1; c <= shape.MaxColumns; ++c) {
      bool used[BUILD_LIST_BUTTONS] = {};
      uint32_t n = 0;
      // For the build list with 5 columns, entry 4 wants column 5, row 1, which is button 24, and
      // entry 5 wants column 1, row 2, which is button 4. Entries that would land above GridRows
      // are left to the second loop.
      for (uint32_t i = 0; i < shape.Buttons && i / c < shape.GridRows; ++i)
        for (uint32_t k = 0; k < shape.Buttons; ++k) {
          const Cell at = TemplateCell(shape, k);
          if (at.Column != i % c + 1 || at.Row != i / c + 1) continue;
          orders.Order[l][c][n++] = uint8_t(k);
          used[k] = true;
        }
      // The leftovers keep the order a full permutation, so FillButtons also reaches the buttons
      // outside the grid and can clear and disable them.
      for (uint32_t k = 0; k < shape.Buttons; ++k)
        if (!used[k]) orders.Order[l][c][n++] = uint8_t(k);
    }
  }
  return orders;
}

const ButtonOrders& Orders() {
  // Built on first use and kept, since the search over all lists, column counts and buttons
  // depends only on constants.
  static const ButtonOrders orders = MakeOrders();
  return orders;
}

uint32_t& ColumnsOf(uint32_t list) {
  // Any value other than build or supply falls through to the placement list, so the list number
  // has to be range-checked before this call.
  return list == LIST_BUILD ? BuildListColumns : list == LIST_SUPPLY ? SupplyListColumns : PlacementListColumns;
}
const ArmyType** EntriesOf(uint32_t list) {
  return list == LIST_BUILD ? BuildListEntries : list == LIST_SUPPLY ? SupplyListEntries : PlacementListEntries;
}

// Reinterprets a record as its window, which holds only for records that begin with their
// WindowRecord.
WindowRecord& W(auto& record) { return reinterpret_cast<WindowRecord&>(record); }

GameScreenRecord* ScreenOf(WindowRecord* window) {
  // A null window stands for the current game screen, which may itself be null, so callers test
  // the result. Any other window must belong to a game screen, because its root is cast without a
  // check.
  if (window == nullptr) return GameScreen;
  return reinterpret_cast<GameScreenRecord*>(GetRootWindow(window));
}

// Button k of a list as its game button, and as a command button where it is one.
GameAnimButtonRecord& ListButton(GameScreenRecord* s, uint32_t list, uint32_t k) {
  if (list == LIST_BUILD) return s->BuildList[k].Game;
  if (list == LIST_SUPPLY) return s->SupplyList[k].Game;
  // The last placement button is a separate command button record, while the others are plain game
  // buttons. That is why ListCommandButton returns null for all placement buttons but the last.
  return k + 1 < PLACEMENT_LIST_BUTTONS ? s->PlacementList[k] : s->PlacementLast.Game;
}
CommandButtonRecord* ListCommandButton(GameScreenRecord* s, uint32_t list, uint32_t k) {
  if (list == LIST_BUILD) return &s->BuildList[k];
  if (list == LIST_SUPPLY) return &s->SupplyList[k];
  return k + 1 == PLACEMENT_LIST_BUTTONS ? &s->PlacementLast : nullptr;
}

void SetDisabled(WindowRecord& w, bool disabled) {
  if (disabled)
    w.Flags |= WINDOW_DISABLED;
  else
    w.Flags &= ~WINDOW_DISABLED;
  InvalidateWindow(&w);
}

bool Relocated(const WindowRecord& w) { return w.Width != TEMPLATE_UNRELOCATED; }

void LayOutTab(ListButtonPage& tab) {
  // A tab whose width still holds the template marker has no real geometry yet, so its layout is
  // skipped.
  if (Relocated(tab.Tab.Window)) tab.Tab.Window.Class->Layout(&tab.Tab.Window);
}

// The pop-up frame: its bottom-right corner fixed against the list bar's, its
// size given. A tab lays its pop-up out against its own parent, the bar.
void SizeFrame(ListButtonPage& tab, int32_t right, int32_t bottom, int32_t width, int32_t height) {
  WindowRecord& f = tab.Frame.Window;
  f.LeftAnchor = f.TopAnchor = f.RightAnchor = f.BottomAnchor = ANCHOR_FULL;
  f.RightOffset = right;
  f.BottomOffset = bottom;
  // Left and top are derived from the corner set just above, so the frame grows to the left and
  // upwards. With a right offset of -39 and a width of 200, the left offset becomes -239.
  f.LeftOffset = f.RightOffset - width;
  f.TopOffset = f.BottomOffset - height;
}

// Answers whether the object is a lasting unit of the player whose root module has the given kind.
// As a side effect it adds the unit's build bits to the mask, before the kind is compared, so a
// factory contributes even when the answer is false.
bool IsOwnUnitOfKind(const WorldObject* object, uint32_t player, uint32_t kind, uint32_t* mask) {
  if (object->Class != WORLD_CLASS_UNIT) return false;
  const UnitRecord* unit = UnitOfObject(object);
  if (unit == nullptr || unit->Player != player || IsTemporaryUnit(unit)) return false;
  const ModuleInstance* root = ModuleAt(unit->RootModule);
  if (root == nullptr || root->Type == nullptr) return false;
  const uint32_t k = root->Type->Kind();
  if (mask != nullptr) {
    if (k == MODULE_KIND_FACTORY) *mask |= FACTORY_BUILD_MASK;
    if (k == MODULE_KIND_UNIT_SPAWNER) *mask |= root->Type->Word(MT_KIND_PARAMETER_2);
  }
  return k == kind;
}

struct ProducerScan {
  uint32_t Player;
  uint32_t Mask;
  bool HasSupply;
};

void ScanProducer(void* argument, WorldObject* object) {
  auto& scan = *static_cast<ProducerScan*>(argument);
  // Asking for the supply kind sets HasSupply, while the same call gathers the build mask from
  // factories and spawners. One walk over the world thus serves both lists.
  if (IsOwnUnitOfKind(object, scan.Player, MODULE_KIND_ARMY_SUPPLY, &scan.Mask)) scan.HasSupply = true;
}

// The session's open view is the screen's map view.
ProducerScan ScanProducers(GameScreenRecord* s, uint32_t player) {
  ProducerScan scan{player, 0, false};
  WorldView* view = EconomyLinks.MapView();
  ForEachWorldObject(view != nullptr ? view : &s->MapView, ScanProducer, &scan);
  return scan;
}

// The buttons of a list shown for its entries under the new grid.
void FillButtons(GameScreenRecord* s, uint32_t list, uint32_t count, bool costs) {
  const ListShape& shape = SHAPES[list];
  const uint32_t columns = std::max<uint32_t>(ColumnsOf(list), 1);
  const ArmyType** entries = EntriesOf(list);
  for (uint32_t i = 0; i < shape.Buttons; ++i) {
    // Walks entries rather than buttons: entry i goes to the button the current column count
    // assigns to it. Entries from count onwards have no type, so their buttons lose image and cost
    // and are disabled.
    const uint32_t k = ListButtonOrder(list, columns, i);
    AnimButtonRecord& b = ListButton(s, list, k).Button;
    CommandButtonRecord* command = ListCommandButton(s, list, k);
    const ArmyType* type = i < count ? entries[i] : nullptr;
    b.Images = type != nullptr ? static_cast<GfxResource*>(type->LargeIcon) : nullptr;
    // The end frame is exclusive, so both states show frame 0 of the type's icon.
    b.NormalFirstFrame = b.PressedFirstFrame = 0;
    b.NormalEndFrame = b.PressedEndFrame = 1;
    if (command != nullptr) command->Cost = type != nullptr && costs ? type->Word(AT_COST) : 0;
    SetDisabled(b.Window, type == nullptr);
  }
}

void SizeListFrame(GameScreenRecord* s, uint32_t list, uint32_t tab, IconGrid grid) {
  const PanelMetricsRecord& m = PanelMetrics;
  const ListShape& shape = SHAPES[list];
  const uint32_t wide = ScreenWidth >= uint32_t(WIDE_SCREEN) ? 1 : 0;
  // An empty list has a grid of 0 columns and 1 row, so its frame shrinks to the two added side
  // widths but keeps the height of one row.
  SizeFrame(s->ListTabs[tab], shape.Right[wide], shape.Bottom[wide],
            int32_t(grid.Columns) * m.W[34] + m.W[27] + m.W[28], int32_t(grid.Rows) * m.H[34] + m.H[26] + m.H[31]);
}

// The remainder keeps the result a valid index into the player tables.
uint32_t ViewPlayer(GameScreenRecord* s) { return s->MapView.ViewPlayer % PLAYER_COUNT; }

// The orderable types that the build list and the supply list share, in slot order.
uint32_t CollectOrderable(uint32_t player, uint32_t capacity, const ArmyType** entries, bool supply, uint32_t mask) {
  // Clears all of the capacity first, so entries past the returned count are null, as FillButtons
  // and the lookups expect. Types beyond the capacity are dropped in table order.
  uint32_t count = 0;
  std::fill(entries, entries + capacity, nullptr);
  for (const ArmyType& type : ArmyTypeTable) {
    if (count == capacity) break;
    if (type.Record == nullptr) continue;
    const uint32_t flags = type.Flags();
    if ((flags & ARMY_ORDERABLE) == 0 || type.LargeIcon == nullptr) continue;
    // For the build list a type needs both a build class flag and a bit shared with the producer
    // mask. A mask of 0 therefore yields an empty build list.
    if (supply ? (flags & ARMY_IN_SUPPLY_LIST) == 0
               : (flags & ARMY_BUILD_LIST_CLASSES) == 0 || (flags & mask) == 0)
      continue;
    if (!IsArmyFullyResearched(player, &type)) continue;
    const uint32_t productMask = supply ? SUPPLY_PRODUCT_MASK : mask;
    // A researched type that is not available to the player is still listed, unless
    // HasBuildableProduct reports true for it under the list's mask.
    if (!IsArmyAvailableToPlayer(player, &type) && HasBuildableProduct(player, productMask, &type)) continue;
    entries[count++] = &type;
  }
  return count;
}

IconGrid GridFor(uint32_t list, uint32_t count) {
  IconGrid grid = LayoutIconGrid(SHAPES[list].GridRows, count);
  // Limits the width to the columns the template has and recomputes the rows to hold the same
  // count. With the placement list's limit of 4, a count of 25 would turn a 5 by 5 grid into 4
  // columns and 7 rows.
  if (grid.Columns > SHAPES[list].MaxColumns) {
    grid.Columns = SHAPES[list].MaxColumns;
    grid.Rows = (count + grid.Columns - 1) / grid.Columns;
  }
  return grid;
}

void BuildList(GameScreenRecord* s) {
  const uint32_t player = ViewPlayer(s);
  uint32_t mask = GetSelectionBuildMask();
  // The selection's mask takes precedence. The world is scanned only when the selection
  // contributes no bits, and then all of the player's producers count.
  if (mask == 0) mask = ScanProducers(s, player).Mask;
  const uint32_t count = CollectOrderable(player, BUILD_LIST_BUTTONS, BuildListEntries, false, mask);
  const IconGrid grid = GridFor(LIST_BUILD, count);
  BuildListColumns = grid.Columns;
  SizeListFrame(s, LIST_BUILD, TAB_BUILD, grid);
  SetDisabled(s->ListTabs[TAB_BUILD].Tab.Window, count == 0);
  FillButtons(s, LIST_BUILD, count, true);
  LayOutTab(s->ListTabs[TAB_BUILD]);
}

void SupplyList(GameScreenRecord* s) {
  const uint32_t player = ViewPlayer(s);
  uint32_t count = 0;
  if (ScanProducers(s, player).HasSupply)
    count = CollectOrderable(player, SUPPLY_LIST_BUTTONS, SupplyListEntries, true, 0);
  else
    std::fill(std::begin(SupplyListEntries), std::end(SupplyListEntries), nullptr);
  const IconGrid grid = GridFor(LIST_SUPPLY, count);
  SupplyListColumns = grid.Columns;
  SizeListFrame(s, LIST_SUPPLY, TAB_SUPPLY, grid);
  SetDisabled(s->ListTabs[TAB_SUPPLY].Tab.Window, count == 0);
  // The placement tab is switched here and not in PlacementList, since it stays usable while
  // either supply types are offered or something waits to be placed. A change of PlacementCount
  // therefore needs this refresh too.
  const bool placing = PlayerRecords[player].PlacementCount != 0;
  SetDisabled(s->ListTabs[TAB_PLACEMENT].Tab.Window, count == 0 && !placing);
  FillButtons(s, LIST_SUPPLY, count, true);
  LayOutTab(s->ListTabs[TAB_SUPPLY]);
}

void PlacementList(GameScreenRecord* s) {
  const uint32_t player = ViewPlayer(s);
  std::fill(std::begin(PlacementListEntries), std::end(PlacementListEntries), nullptr);
  uint32_t count = 0;
  if ((GameFlags & GAME_INPUT_BLOCKED) == 0) {
    const PlayerRecord& record = PlayerRecords[player];
    const uint32_t listed = std::min(record.PlacementCount, ARMY_LIST_CAPACITY);
    for (uint32_t i = 0; i < listed && count < PLACEMENT_LIST_BUTTONS; ++i) {
      // References are one-based with 0 for an empty slot, so reference 1 means table slot 0.
      // Skipped references leave no gap, so an entry's index can differ from its place in the
      // player's record. Repeated types keep one entry each.
      const ArmyTypeRef ref = record.PlacementList[i];
      if (ref == 0 || ref > ARMY_TYPE_SLOTS) continue;
      const ArmyType& type = ArmyTypeTable[ref - 1];
      if (type.Record != nullptr && type.LargeIcon != nullptr) PlacementListEntries[count++] = &type;
    }
  }
  const IconGrid grid = GridFor(LIST_PLACEMENT, count);
  PlacementListColumns = grid.Columns;
  SizeListFrame(s, LIST_PLACEMENT, TAB_PLACEMENT, grid);
  SetDisabled(s->ListTabs[TAB_PLACEMENT].Frame.Window, count == 0);
  FillButtons(s, LIST_PLACEMENT, count, false);
  LayOutTab(s->ListTabs[TAB_PLACEMENT]);
}

// A peer's name as the third line of a row: a copy without units from 0x8000 up.
char16_t RowNames[PLAYERS_PAGE_ROWS][ROW_NAME_UNITS];

const char16_t* ParticipantNameOf(uint32_t player) {
  // Names from the setup table apply only in a network game. Elsewhere, or for a player without an
  // entry, the null result becomes an empty line in the row.
  if ((NetRoleFlags & (NET_ROLE_CLIENT | NET_ROLE_HOST)) == 0) return nullptr;
  const uint32_t count = std::min<uint32_t>(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  for (uint32_t i = 0; i < count; ++i)
    if (PlayerSetupTable[i].PlayerNumber == player) return PlayerSetupTable[i].Name;
  return nullptr;
}

// The level bits work in steps. With 0x1 alone, relations from RELATION_ALLIANCE up are locked;
// adding 0x2 also locks those from RELATION_PEACE up; with all three bits every relation is
// locked. Without 0x1 the other two have no effect here.
bool DiplomacyLocked(uint32_t levelFlags, uint32_t relation) {
  if ((levelFlags & LEVEL_NO_WAR_CHANGE) == 0) return false;
  if (relation >= RELATION_ALLIANCE) return true;
  if ((levelFlags & LEVEL_NO_ALLIANCE_CHANGE) == 0) return false;
  if (relation >= RELATION_PEACE) return true;
  return (levelFlags & LEVEL_NO_RELATION_CHANGE) != 0;
}

void PlayersPage(GameScreenRecord* s) {
  const uint32_t viewer = ViewPlayer(s);
  const uint32_t levelFlags = GameCountersRecord.LevelFlags;
  uint32_t players[PLAYERS_PAGE_ROWS] = {};
  uint32_t count = 0;
  if ((GameFlags & GAME_INPUT_BLOCKED) == 0) {
    const uint32_t last = std::min<uint32_t>(GameCountersRecord.PlayerCount, PLAYER_COUNT - 1);
    // Player 0 is left out, and the flags must equal PLAYER_IN_GAME exactly, so a slot with
    // further bits set gets no row.
    for (uint32_t p = 1; p <= last && count < PLAYERS_PAGE_ROWS; ++p)
      if (PlayerSlotFlags[p] == PLAYER_IN_GAME && p != viewer) players[count++] = p;
  }
  const PanelMetricsRecord& m = PanelMetrics;
  const uint32_t wide = ScreenWidth >= uint32_t(WIDE_SCREEN) ? 1 : 0;
  ListButtonPage& tab = s->ListTabs[TAB_PLAYERS];
  SizeFrame(tab, PLAYERS_RIGHT[wide], PLAYERS_BOTTOM[wide], m.W[32] + m.W[19] + m.W[20],
            int32_t(count) * m.H[32] + m.H[18] + m.H[23]);
  SetDisabled(tab.Tab.Window, count == 0 || (levelFlags & LEVEL_NO_RELATION_CHANGE) != 0);
  for (uint32_t r = 0; r < PLAYERS_PAGE_ROWS; ++r) {
    PlayersPageRow& row = s->PlayerRows[r];
    if (r >= count) {
      // Zero marks an unused row, which works because listed players start at 1.
      PlayersPageRowPlayers[r] = 0;
      SelectPage(&W(row.Stack), ROW_EMPTY);
      continue;
    }
    const uint32_t p = players[r];
    PlayersPageRowPlayers[r] = p;
    SelectPage(&W(row.Stack), ROW_SHOWN);
    // The relation is read from the other player towards the viewer. The mask keeps it inside the
    // 16-entry frame table.
    const uint32_t relation = GetRelation(p, viewer) & 0xF;
    row.Name.TextId = StringId(TEXT_PLAYER_NAME + p);
    row.State.TextId = StringId(TEXT_COLOUR_NAME + PlayerRecords[p].ColourIndex);
    row.Third.TextId = StringId(TEXT_RELATION + relation);
    const char16_t* name = ParticipantNameOf(p);
    CopyPlainPeerText(RowNames[r], ROW_NAME_UNITS, name != nullptr ? name : u"");
    // The row keeps a pointer and not the text, so the name must sit in the static RowNames
    // buffer, one per row, beyond this call.
    row.Fourth.Text = RowNames[r];
    AnimButtonRecord& button = row.Diplomacy.Button;
    button.NormalFirstFrame = button.PressedFirstFrame = RelationIconFrames[relation];
    button.NormalEndFrame = button.PressedEndFrame = RelationIconFrames[relation] + 1;
    SetDisabled(button.Window, DiplomacyLocked(levelFlags, relation));
  }
  LayOutTab(tab);
}

// The army type shown on a game button of the placement list.
uint32_t PlacementButtonArmy(const WindowRecord* button) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return 0;
  for (uint32_t k = 0; k < PLACEMENT_LIST_BUTTONS; ++k) {
    if (&ListButton(s, LIST_PLACEMENT, k).Button.Window != button) continue;
    // The button's position is turned back into an entry through the current column count, so the
    // answer is right only while the entry table and the count come from the same refresh.
    const int32_t entry = ListEntryOfButton(LIST_PLACEMENT, k);
    const ArmyType* type = entry >= 0 ? PlacementListEntries[entry] : nullptr;
    return type != nullptr ? type->Id : 0;
  }
  return 0;
}

uint32_t CommandButtonArmy(const WindowRecord* button, uint32_t* table) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return 0;
  // The supply list is the first table, the build list the second (the producers' kinds).
  constexpr uint32_t TABLE_OF[PANEL_LIST_COUNT] = {2, 1, 0};
  for (uint32_t l = 0; l < PANEL_LIST_COUNT; ++l)
    for (uint32_t k = 0; k < SHAPES[l].Buttons; ++k) {
      const CommandButtonRecord* command = ListCommandButton(s, l, k);
      if (command == nullptr || &command->Game.Button.Window != button) continue;
      const int32_t entry = ListEntryOfButton(l, k);
      const ArmyType* type = entry >= 0 ? EntriesOf(l)[entry] : nullptr;
      // The table number is written as soon as the button is recognised, even if it has no entry
      // and the result is 0. For an unknown button it is left untouched.
      if (table != nullptr) *table = TABLE_OF[l];
      return type != nullptr ? type->Id : 0;
    }
  return 0;
}

void RefreshBuildOfScreen() { RefreshBuildList(nullptr); }
void RefreshSupplyOfScreen() { RefreshSupplyList(nullptr); }
void RefreshPlacementOfScreen() { RefreshPlacementList(nullptr); }
void LayoutPlayersOfScreen() { LayoutPlayersPage(nullptr); }
void RefreshBuildAndSupply() {
  RefreshSupplyList(nullptr);
  RefreshBuildList(nullptr);
}

}  // namespace

uint32_t CollectBuildListTypes(uint32_t player, uint32_t producerMask, const ArmyType** out, uint32_t capacity) {
  return CollectOrderable(player % PLAYER_COUNT, capacity, out, false, producerMask);
}
uint32_t CollectSupplyListTypes(uint32_t player, const ArmyType** out, uint32_t capacity) {
  return CollectOrderable(player % PLAYER_COUNT, capacity, out, true, 0);
}

IconGrid LayoutIconGrid(uint32_t rows, uint32_t count) {
  // With 6 rows, 3 entries give 3 by 1, 10 entries give 4 columns and 3 rows, and 25 entries give
  // 5 columns and 5 rows. Zero entries give 0 columns and 1 row, so users of the column count must
  // guard against zero.
  if (count <= 4) return {count, 1};
  if (rows == 0) rows = 1;
  if (count <= 4 * rows) return {4, (count + 3) / 4};
  const uint32_t columns = (count + rows - 1) / rows;
  return {columns, (count + columns - 1) / columns};
}

uint32_t ListButtonOrder(uint32_t list, uint32_t columns, uint32_t entry) {
  if (list >= PANEL_LIST_COUNT) return 0;
  const ListShape& shape = SHAPES[list];
  columns = std::clamp<uint32_t>(columns, 1, shape.MaxColumns);
  // An entry out of range yields 0, which is also a real button, so callers have to keep the entry
  // within the list's button count.
  return entry < shape.Buttons ? Orders().Order[list][columns][entry] : 0;
}

int32_t ListEntryOfButton(uint32_t list, uint32_t button) {
  if (list >= PANEL_LIST_COUNT) return -1;
  // Inverts ListButtonOrder by search. A button outside the grid still gets an entry number, one
  // whose table slot is null, so callers must check the type as well; -1 means the list or button
  // number is out of range.
  const uint32_t columns = std::max<uint32_t>(ColumnsOf(list), 1);
  for (uint32_t i = 0; i < SHAPES[list].Buttons; ++i)
    if (ListButtonOrder(list, columns, i) == button) return int32_t(i);
  return -1;
}

void RefreshBuildList(WindowRecord* window) {
  if (GameScreenRecord* s = ScreenOf(window)) BuildList(s);
}
void RefreshSupplyList(WindowRecord* window) {
  if (GameScreenRecord* s = ScreenOf(window)) SupplyList(s);
}
void RefreshPlacementList(WindowRecord* window) {
  if (GameScreenRecord* s = ScreenOf(window)) PlacementList(s);
}
void LayoutPlayersPage(WindowRecord* window) {
  if (GameScreenRecord* s = ScreenOf(window)) PlayersPage(s);
}

void RefreshAllPanelLists() {
  RefreshPlacementList(nullptr);
  RefreshSupplyList(nullptr);
  RefreshBuildList(nullptr);
  LayoutPlayersPage(nullptr);
}

// The icons made at level start: the list cell's size, and the own-units
// grid's side for the small ones.
static void PanelIconSizes(uint32_t& largeWidth, uint32_t& largeHeight, uint32_t& smallSide) {
  // Negative metrics are raised to 0 first, since the conversion to unsigned would turn them into
  // huge sizes.
  largeWidth = uint32_t(std::max(PanelMetrics.W[34], 0));
  largeHeight = uint32_t(std::max(PanelMetrics.H[34], 0));
  smallSide = uint32_t(std::max(PanelMetrics.W[2], 0));
}

void InstallPanelListRoutines() {
  UnitUpcalls.IconSizes = PanelIconSizes;
  CommandCalls.RefreshBuildList = RefreshBuildOfScreen;
  CommandCalls.RefreshPlacementList = RefreshPlacementOfScreen;
  UnitUpcalls.RefreshBuildList = RefreshBuildOfScreen;
  UnitUpcalls.RefreshSupplyList = RefreshSupplyOfScreen;
  DiplomacyCalls.LayoutPlayersPage = LayoutPlayersOfScreen;
  // Placement comes before supply here too, and the players page is left out because it has its
  // own hook just above.
  DiplomacyCalls.RefreshPanelLists = [] {
    RefreshPlacementList(nullptr);
    RefreshBuildAndSupply();
  };
  ResearchCalls.RefreshLocalLists = RefreshBuildAndSupply;
  GameWidgetCalls.BuildButtonArmy = PlacementButtonArmy;
  GameWidgetCalls.CommandButtonArmy = CommandButtonArmy;
}
