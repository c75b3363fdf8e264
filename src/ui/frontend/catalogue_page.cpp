/*
 * Shows the saved games, levels and campaigns of the GameCatalogue block on one page with three
 * tabs and turns the user's choice into a page command. FillRows makes rows that point into the
 * block and the string tables, ShowList sorts them, and Details fills the description. Row numbers
 * are positions in the sorted list, so the matching entry is found through RowAt and the row's
 * Entry. A tab click runs the show command before the details command, which reads the rows. Page
 * and row memory last until CloseCataloguePage; the tab last shown outlives them.
 */
#include "ui/frontend/catalogue_page.h"

#include <cstddef>
#include <cstring>

#include "graphics/graphics_vectors.h"
#include "gui/buttons.h"
#include "gui/caption_label.h"
#include "gui/lists.h"
#include "gui/panels.h"
#include "gui/scroll_view.h"
#include "gui/text_box.h"
#include "platform/state_output.h"
#include "platform/bytes.h"
#include "platform/resource_header.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/text_conversion.h"
#include "resources/resource_files.h"
#include "resources/string_tables.h"
#include "session/level_session.h"
#include "session/net/lockstep_turns.h"
#include "session/campaign.h"
#include "ui/frontend/catalogue.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/hq_room.h"
#include "ui/frontend/menu_window.h"
#include "ui/frontend/page_commands.h"
#include "ui/frontend/page_templates.h"

namespace {

constexpr uint32_t GROUP = 0x20;
// Bits of NetRoleFlags. Both clear means no network role, which several functions test as
// NetRoleFlags == 0.
constexpr uint32_t NET_CLIENT = 0x1, NET_HOST = 0x2;
constexpr MessageId MESSAGE_BACK = MakeMessageId(GROUP, 0x34), MESSAGE_SAVES_TAB = MakeMessageId(GROUP, 0x35),
                    MESSAGE_LEVELS_TAB = MakeMessageId(GROUP, 0x36), MESSAGE_CAMPAIGNS_TAB = MakeMessageId(GROUP, 0x37),
                    MESSAGE_CHOOSE = MakeMessageId(GROUP, 0x38), MESSAGE_SAVE_LIST = MakeMessageId(GROUP, 0x39),
                    MESSAGE_LEVEL_LIST = MakeMessageId(GROUP, 0x3a), MESSAGE_CAMPAIGN_LIST = MakeMessageId(GROUP, 0x3b);
// The second message of each tab and the six direct command messages.
constexpr uint32_t SAVES_TAB_AGAIN = 0x52, LEVELS_TAB_AGAIN = 0x53, CAMPAIGNS_TAB_AGAIN = 0x54;
constexpr uint32_t DIRECT_COMMANDS = 0x55;  // 0x55 to 0x5a
// Texts of slot 0x21.
constexpr StringId TEXT_TITLE = 0x2154, TEXT_BACK = 0x2155, TEXT_CHOOSE = 0x2159, TEXT_DESCRIPTION_NONE = 0x215d,
                   TEXT_SAVE_OF_CAMPAIGN = 0x215e;
// The arrays of three from here on are indexed by CatalogueList, so their order must stay saves,
// levels, campaigns.
constexpr StringId TAB_TEXTS[3] = {0x2156, 0x2157, 0x2158};
constexpr StringId CAPTION_TEXTS[3] = {0x215a, 0x215b, 0x215c};
constexpr StringId HEADING_TEXTS[3] = {0x21dd, 0x21db, 0x21dc};
constexpr MessageId LIST_MESSAGES[3] = {MESSAGE_SAVE_LIST, MESSAGE_LEVEL_LIST, MESSAGE_CAMPAIGN_LIST};
constexpr MessageId TAB_MESSAGES[3] = {MESSAGE_SAVES_TAB, MESSAGE_LEVELS_TAB, MESSAGE_CAMPAIGNS_TAB};
constexpr uint32_t LIST_CODES[3] = {PAGE_CMD_SHOW_SAVES, PAGE_CMD_SHOW_LEVELS, PAGE_CMD_SHOW_CAMPAIGNS};
constexpr uint32_t DETAIL_CODES[3] = {PAGE_CMD_SAVE_DETAILS, PAGE_CMD_LEVEL_DETAILS, PAGE_CMD_CAMPAIGN_DETAILS};
constexpr uint32_t COLUMNS = 5;
constexpr char16_t COLOUR_ITEM_0 = TEXT_CONTROL | 0, COLOUR_ITEM_1 = TEXT_CONTROL | 1;

// What a list row shows: references to the column texts, and the sort keys.
struct CatalogueRow {
  // Pointers, not copies: they lead into the catalogue block or into parameter items there that
  // refer to string table texts. Rows must be filled again once the block is replaced.
  const char16_t* Columns[COLUMNS];
  // The sort is given the offset of Date alone, so Time has to stay directly behind it.
  uint32_t Date, Time;  // the saved games' sort key, date high
  uint32_t Value;       // the campaigns' sort key
  // Leads back from a sorted row to its entry. The saved games' file names are indexed by it too,
  // not by the row.
  uint32_t Entry;       // index in the catalogue's list
};
// The text list finds a column by its byte offset in the row. With 8-byte pointers column 2 lies
// at 16.
constexpr uint32_t ColumnOffset(uint32_t c) { return uint32_t(offsetof(CatalogueRow, Columns) + c * sizeof(void*)); }

struct ListPageRecord {
  WindowRecord Page;
  CaptionLabelRecord Caption;
  CaptionLabelRecord Heading;
  ScrollViewRecord View;
  TextListRecord<COLUMNS> List;
  TextBoxRecord Description;
};

// The whole page is copied as one block and the copy's WindowRecord pointer is cast back to this
// type, so Root must stay the first member.
struct CataloguePageRecord {
  ScreenRootRecord Root;
  FillPanelRecord Background;
  ImageBoxRecord Panel;  // the page's picture, centred
  CaptionLabelRecord Title;
  CheckBoxRecord Tabs[3];
  PageStackRecord<3> Lists;
  ListPageRecord Pages[3];
  PushButtonRecord Back, Choose;
};

struct ColumnSpec {
  int32_t width;
  uint32_t column;
};
// Column widths of the three lists.
constexpr ColumnSpec LIST_COLUMNS[3][COLUMNS] = {{{256, 0}, {201, 1}},
                                                 {{192, 0}, {92, 1}, {92, 2}, {48, 3}, {33, 4}},
                                                 {{377, 0}, {48, 1}, {32, 2}}};
// How many of the five specs in LIST_COLUMNS each list uses; the rest are zero and never read. The
// used widths add up to 457 in all three lists, such as 377 + 48 + 32 for the campaigns.
constexpr uint32_t COLUMN_COUNTS[3] = {2, 5, 3};

CataloguePageRecord* Page = nullptr;
GfxResource* PageImages = nullptr;
// Rows and RowRefs point into RowBlock and own nothing. Row i of a tab is filled from entry i,
// while the order shown is that of the references.
CatalogueRow* Rows[3] = {};
void** RowRefs[3] = {};
void* RowBlock = nullptr;
// Set on the first attempt to apply the level switch, whether or not a level matched, so later
// visits to the page don't repeat it.
bool LevelSwitchUsed = false;
// Kept when the page closes, so that the next visit can return to the same tab.
uint32_t ShownTab = CATALOGUE_LEVELS;
GuiMessageHandler* Handlers = nullptr;

bool IsClient() { return (NetRoleFlags & NET_CLIENT) != 0; }
bool IsHost() { return (NetRoleFlags & NET_HOST) != 0; }

void SetEnabled(WindowRecord& w, bool enabled) {
  if (enabled) w.Flags &= ~WINDOW_DISABLED;
  else w.Flags |= WINDOW_DISABLED;
  InvalidateWindow(&w);
}
bool Enabled(const WindowRecord& w) { return (w.Flags & WINDOW_DISABLED) == 0; }

// Makes the three check boxes act as one choice: the given tab is pressed, the others are
// released, and the stack shows the matching page. Without a page ShownTab keeps its value.
void CheckTab(uint32_t tab) {
  if (Page == nullptr) return;
  for (uint32_t i = 0; i < 3; ++i) {
    if (i == tab) Page->Tabs[i].Window.State |= BUTTON_PRESSED;
    else Page->Tabs[i].Window.State &= ~BUTTON_PRESSED;
    InvalidateWindow(&Page->Tabs[i].Window);
  }
  SelectPage(&Page->Lists.Window, tab);
  ShownTab = tab;
}

// The checked and enabled tab, if any.
bool CheckedTab(uint32_t& tab) {
  if (Page == nullptr) return false;
  // A pressed tab that is disabled does not count. On a network client all tabs are disabled once
  // the page is shown, so ChooseCatalogueEntry stops here.
  for (uint32_t i = 0; i < 3; ++i)
    if ((Page->Tabs[i].Window.State & BUTTON_PRESSED) && Enabled(Page->Tabs[i].Window)) {
      tab = i;
      return true;
    }
  return false;
}

// Gives the shared EmptyText on failure, so callers need no check. The result is the string's own
// buffer: colours and parameters written into it show wherever that text is drawn.
char16_t* Text(StringId id) {
  const Result<char16_t*> text = GetString(id);
  return text.Ok() ? text.value : EmptyText;
}

// The 12 bytes behind a number of an entry become a parameter item that
// refers to `text`, so the list draws and sorts by it.
const char16_t* ReferenceFromEntry(uint8_t* entry, uint32_t numberAt, const char16_t* text) {
  // The item starts behind the 4-byte number: for LCE_LEVEL the number is at 0x70 and the item
  // fills at most 0x74 to 0x7f. The number itself is left intact, so the same entry can be
  // prepared again each time its tab is shown.
  auto* item = reinterpret_cast<char16_t*>(entry + numberAt + PARAMETER_ITEM_AT);
  item[0] = TextControlUnit(TEXT_CONTINUATION);
  SetTextItemReference(item, text);
  SetTextItemNumber(item, 0);
  // The zero behind the item ends the text; without it the list would read on into the entry's
  // next field.
  item[TextItemUnits(item[0])] = 0;
  return item;
}

const char16_t* EntryText(uint8_t* entry, uint32_t at) { return reinterpret_cast<const char16_t*>(entry + at); }

WindowRecord* ListWindow(uint32_t tab) { return Page != nullptr ? &Page->Pages[tab].List.Head.Window : nullptr; }

// Switches the box back to text by id. The reference flag must be cleared, or the box would go on
// using the pointer set by ShowDescriptionText.
void ShowDescription(uint32_t tab, StringId id) {
  if (Page == nullptr) return;
  TextBoxRecord& box = Page->Pages[tab].Description;
  box.Window.State &= ~TEXT_BOX_TEXT_REFERENCE;
  box.TextId = id;
  InvalidateWindow(&box.Window);
}

void ShowDescriptionText(uint32_t tab, const char16_t* text) {
  if (Page == nullptr) return;
  TextBoxRecord& box = Page->Pages[tab].Description;
  box.Window.State |= TEXT_BOX_TEXT_REFERENCE;
  // The box keeps the pointer, so the text must live as long as it is shown.
  box.Text = text;
  InvalidateWindow(&box.Window);
}

// The rows of `tab` built for the catalogue's entries and given to its list.
uint32_t FillRows(uint32_t tab) {
  // Without a catalogue or row memory the count is 0, and the list is emptied below instead of
  // keeping old rows.
  const uint32_t count = GameCatalogue != nullptr && Rows[tab] != nullptr ? CatalogueCount(GameCatalogue, CatalogueList(tab)) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* entry = CatalogueEntry(GameCatalogue, CatalogueList(tab), i);
    CatalogueRow& row = Rows[tab][i];
    // Clearing matters for the sort keys: level rows never set Value, so it is 0 in all of them,
    // and the sort by Value in a network game finds nothing to reorder.
    row = CatalogueRow{};
    row.Entry = i;
    if (tab == CATALOGUE_SAVES) {
      row.Columns[0] = EntryText(entry, SCE_NAME);
      row.Columns[1] = EntryText(entry, SCE_STAMP_TEXT);
      row.Date = ReadU32(entry + SCE_DATE);
      row.Time = ReadU32(entry + SCE_TIME);
    } else if (tab == CATALOGUE_LEVELS) {
      // The number comes from a file, so CatalogueTextId bounds it: level 1 gives 0x2231, and a
      // number past the table gives the empty text.
      char16_t* title = Text(CatalogueTextId(LEVEL_TITLE_BASE, ReadU32(entry + LCE_LEVEL)));
      title[0] = COLOUR_ITEM_1;  // titles start with a colour item for it
      row.Columns[0] = ReferenceFromEntry(entry, LCE_LEVEL, title);
      row.Columns[1] = ReferenceFromEntry(entry, LCE_CLASS_P, Text(CatalogueTextId(LEVEL_CLASS_P_BASE, ReadU32(entry + LCE_CLASS_P))));
      (void)ReferenceFromEntry(entry, LCE_CLASS_Q, Text(CatalogueTextId(LEVEL_CLASS_Q_BASE, ReadU32(entry + LCE_CLASS_Q))));
      row.Columns[2] = ReferenceFromEntry(entry, LCE_CLASS_R, Text(CatalogueTextId(LEVEL_CLASS_R_BASE, ReadU32(entry + LCE_CLASS_R))));
      row.Columns[3] = EntryText(entry, LCE_SHORT_A);
      row.Columns[4] = EntryText(entry, LCE_SHORT_B);
    } else {
      row.Value = ReadU32(entry + CCE_CAMPAIGN);
      row.Columns[0] = ReferenceFromEntry(entry, CCE_CAMPAIGN, Text(CatalogueTextId(CAMPAIGN_TITLE_BASE, row.Value)));
      row.Columns[1] = EntryText(entry, CCE_SHORT_A);
      row.Columns[2] = EntryText(entry, CCE_SHORT_B);
    }
    // Rewritten on each fill, which puts the references back into catalogue order before ShowList
    // sorts them.
    RowRefs[tab][i] = &row;
  }
  if (Page != nullptr) SetTextListItems(ListWindow(tab), count > 0 ? RowRefs[tab] : nullptr, count);
  return count;
}

// Turns a displayed row into its record. It gives null without a page, with an empty list and for
// a row past the end, so callers can pass row numbers from commands unchecked.
const CatalogueRow* RowAt(uint32_t tab, uint32_t row) {
  WindowRecord* list = ListWindow(tab);
  if (list == nullptr) return nullptr;
  const TextListHead* head = reinterpret_cast<const TextListHead*>(list);
  if (head->Rows == nullptr || row >= head->RowCount) return nullptr;
  return static_cast<const CatalogueRow*>(head->Rows[row]);
}

void ShowList(uint32_t tab) {
  CheckTab(tab);
  const uint32_t count = FillRows(tab);
  WindowRecord* list = ListWindow(tab);
  // The list is null exactly when Page is, so this return also covers the uses of Page below.
  if (list == nullptr) return;
  if (tab == CATALOGUE_SAVES) SortTextListByStamp(list, offsetof(CatalogueRow, Date));
  // In a network game the rows stay in the host's order, so that a row names the
  // same level on machines whose titles are in other languages.
  else if (tab == CATALOGUE_LEVELS && NetRoleFlags == 0) SortTextListByText(list, ColumnOffset(0));
  else SortTextListByValue(list, offsetof(CatalogueRow, Value));
  // Done after sorting, so row 0 is the first one on screen.
  if (count > 0) SelectTextListRow(list, 0);
  // A network client can look at the list but not pick from it: its list is disabled, and so is
  // Choose for levels and campaigns.
  const bool choosable = count > 0 && (tab == CATALOGUE_SAVES || !IsClient());
  SetEnabled(Page->Choose.Window, choosable);
  SetEnabled(*list, count > 0 && !IsClient());
}

void Details(uint32_t tab, uint32_t row) {
  // Set first, so that every early return below leaves the neutral text and not the description of
  // the row shown before.
  ShowDescription(tab, TEXT_DESCRIPTION_NONE);
  const CatalogueRow* shown = RowAt(tab, row);
  if (shown == nullptr || GameCatalogue == nullptr) return;
  // Needed for rows that did not come from a click in this list, such as row 0 after a tab change
  // or the row found by ApplyLevelSwitch.
  SelectTextListRow(ListWindow(tab), row);
  const uint8_t* entry = CatalogueEntry(GameCatalogue, CatalogueList(tab), shown->Entry);
  if (tab == CATALOGUE_LEVELS) {
    // Descriptions are 16 ids apart: level 1 gives 0x230010 + 16 = 0x230020. The product is made
    // in 64 bits because in 32 bits a number of 0x10000000 would wrap to 0 and show the
    // description of level 0.
    ShowDescription(tab, CatalogueTextId(LEVEL_DESCRIPTION_BASE, 16 * uint64_t(ReadU32(entry + LCE_LEVEL))));
  } else if (tab == CATALOGUE_CAMPAIGNS) {
    ShowDescription(tab, CatalogueTextId(CAMPAIGN_DESCRIPTION_BASE, ReadU32(entry + CCE_CAMPAIGN)));
  } else {
    const uint32_t levelId = ReadU32(entry + SCE_LEVEL);
    if (levelId == SAVE_NO_LEVEL) return;
    // The saved entry already holds a title text id, not a level number, so no base is added. Ids
    // of 0x10000 and above show the empty text.
    char16_t* level = Text(levelId < 0x10000 ? levelId : EMPTY_STRING_ID);
    level[0] = COLOUR_ITEM_0;
    const int32_t campaign = ReadS32(entry + SCE_CAMPAIGN);
    // A negative number means the save belongs to no campaign, and the level title alone is shown
    // by reference.
    if (campaign < 0) return ShowDescriptionText(tab, level);
    char16_t* text = Text(TEXT_SAVE_OF_CAMPAIGN);
    // Campaign title and level title become parameters 0 and 1 of the shared sentence. Both are
    // set before the sentence is shown by its id.
    SetTextParameter(0, Text(uint32_t(campaign) < 0x10000 ? uint32_t(campaign) : EMPTY_STRING_ID), text);
    SetTextParameter(1, level, text);
    ShowDescription(tab, TEXT_SAVE_OF_CAMPAIGN);
  }
}

// "KARTE=": the value up to its closing quote, which must end the switch,
// with its extension cut after the last dot (or a dot appended).
bool LevelSwitchName(char16_t* name) {
  constexpr char SWITCH[] = "KARTE=\"";
  // The 7 characters searched for include the opening quote, so the value starts right behind
  // them.
  const char* found = KernelVectors.FindCommandSwitch(sizeof(SWITCH) - 1, SWITCH);
  if (found == nullptr) return false;
  const char* value = found + sizeof(SWITCH) - 1;
  uint32_t n = 0;
  for (; value[n] != '"'; ++n) {
    // Taken as unsigned so that a byte such as 0xe4 becomes the unit 0x00e4; as a signed char it
    // would widen to 0xffe4.
    const unsigned char c = static_cast<unsigned char>(value[n]);
    // The terminating zero is below 0x20 too, so a value without its closing quote fails here
    // instead of running past the string. The limit leaves room for the extension work and the
    // final zero.
    if (c < 0x20 || n + 5 >= FILE_PATH_UNITS) return false;
    name[n] = char16_t(c);
  }
  if (value[n + 1] != 0) return false;
  name[n] = 0;
  (void)SetExtensionTag(0, name);
  return true;
}

void ApplyLevelSwitch() {
  // Set before anything can fail, so a missing switch or an unknown level is tried once and not on
  // each visit.
  LevelSwitchUsed = true;
  char16_t wanted[FILE_PATH_UNITS] = {};
  if (!LevelSwitchName(wanted)) return;
  const uint32_t rows = GameCatalogue != nullptr ? CatalogueCount(GameCatalogue, CATALOGUE_LEVELS) : 0;
  // The rows searched are those of the level list, which ShowCataloguePage has filled by now; it
  // forces the levels tab while the switch is unused.
  for (uint32_t row = 0; row < rows; ++row) {
    char16_t name[CATALOGUE_LIST_NAME_UNITS];
    if (!CatalogueLevelName(row, name)) return;
    // The match is exact in case and includes the final dot that LevelSwitchName leaves: a switch
    // value of "abc.dat" finds an entry named "abc." and no other.
    if (std::u16string_view(name) != std::u16string_view(wanted)) continue;
    for (CheckBoxRecord& tab : Page->Tabs) SetEnabled(tab.Window, true);
    SetEnabled(Page->Tabs[CATALOGUE_SAVES].Window, !IsHost());
    SetEnabled(Page->Back.Window, true);
    SetEnabled(Page->Choose.Window, true);
    FreeCampaign();
    RunPageCommand(PAGE_CMD_LEVEL_DETAILS, row);
    RunPageCommand(PAGE_CMD_CHOOSE_LEVEL, row);
    SkipCameraFlight();  // an unattended start goes to the slots at once
    return;
  }
}

// A campaign that would fail when chosen is refused here, before its
// command is posted: an error box, and the page stays.
bool CampaignPasses(uint32_t row) {
  char16_t name[CATALOGUE_LIST_NAME_UNITS];
  if (!CatalogueCampaignName(row, name)) return false;
  char16_t path[FILE_PATH_UNITS] = u"level\\";
  // The folder "level\" takes 6 units, so the name is written from index 6.
  uint32_t n = 6;
  for (uint32_t i = 0; name[i] != 0; ++i) path[n++] = name[i];
  path[n] = 0;
  (void)SetExtensionTag(TAG_CGN, path);
  const Result<LoadedFile> file = LoadFileAllocSized(path);
  // Errors are reported in this function, so the caller merely returns when it gets false.
  if (file.Failed()) {
    IgnoreFailure(ReportErrorVector(Status(file)));
    return false;
  }
  const auto* image = static_cast<const uint8_t*>(file.value.data);
  Status checked = CheckCampaignRecord(image, file.value.size, path);
  char16_t level[FILE_PATH_UNITS];
  if (checked.Ok()) {
    // Looked up after the record check has passed. A first level that has no entry, or whose entry
    // yields no path, counts as a damaged campaign.
    const uint8_t* first = FindCampaignEntry(image, file.value.size, ReadS32(image + CGN_FIRST_LEVEL));
    if (first == nullptr || !CampaignEntryLevelPath(first, level)) checked = Failure(ERROR_CAMPAIGN_DAMAGED);
  }
  // The image is freed on both outcomes, and not earlier because the entry found above points into
  // it.
  IgnoreFailure(KernelVectors.MemoryVectors.Free(file.value.data));
  if (checked.Failed()) IgnoreFailure(ReportErrorVector(checked));
  return checked.Ok();
}

// Runs for the Choose button and, through OnListSelection, for a confirmed list row. Each branch
// frees the current campaign before its command.
void ChooseCatalogueEntry(uintptr_t) {
  uint32_t tab = 0;
  if (!CheckedTab(tab)) return;
  WindowRecord* list = ListWindow(tab);
  const CatalogueRow* chosen = nullptr;
  const ListSelection selection = GetTextListSelection(list);
  chosen = RowAt(tab, selection.Row);
  if (chosen == nullptr) return;
  if (tab == CATALOGUE_SAVES) {
    if (CatalogueSaveFiles == nullptr) return;
    FreeCampaign();
    uint32_t n = 0;
    for (const char16_t c : std::u16string_view(u"save\\")) LevelPath[n++] = c;
    // Stops one unit early to keep room for the zero; a longer file name is cut.
    for (const char16_t* c = CatalogueSaveFiles[chosen->Entry]; *c != 0 && n + 1 < LEVEL_PATH_UNITS; ++c)
      LevelPath[n++] = *c;
    LevelPath[n] = 0;
    RunPageCommand(PAGE_CMD_RETURN_TO_MAIN_PAGE, HOTSPOT_LOAD);
  } else if (tab == CATALOGUE_LEVELS) {
    FreeCampaign();
    RunPageCommand(PAGE_CMD_CHOOSE_LEVEL, selection.Row);
  } else {
    // Tested before FreeCampaign, so a refused campaign leaves the current one in place.
    if (!CampaignPasses(selection.Row)) return;
    FreeCampaign();
    RunPageCommand(PAGE_CMD_CHOOSE_CAMPAIGN, selection.Row);
  }
}

void OnTab(uint32_t tab) {
  ShowDescription(tab, TEXT_DESCRIPTION_NONE);
  // The order counts: the show command fills and sorts the rows, and the details command then
  // reads row 0 of them.
  RunPageCommand(LIST_CODES[tab]);
  RunPageCommand(DETAIL_CODES[tab], 0);
}
void OnSavesTab(uintptr_t) { OnTab(CATALOGUE_SAVES); }
void OnLevelsTab(uintptr_t) { OnTab(CATALOGUE_LEVELS); }
void OnCampaignsTab(uintptr_t) { OnTab(CATALOGUE_CAMPAIGNS); }

void OnListSelection(uint32_t tab, uintptr_t argument) {
  WindowRecord* list = ListWindow(tab);
  // The argument is the address of the list that sent the message. One from another list, or from
  // a page that is no longer open, is ignored.
  if (list == nullptr || argument != reinterpret_cast<uintptr_t>(list)) return;
  const ListSelection selection = GetTextListSelection(list);
  if (selection.Confirmed) return ChooseCatalogueEntry(0);
  RunPageCommand(DETAIL_CODES[tab], selection.Row);
}
void OnSaveListSelection(uintptr_t a) { OnListSelection(CATALOGUE_SAVES, a); }
void OnLevelListSelection(uintptr_t a) { OnListSelection(CATALOGUE_LEVELS, a); }
void OnCampaignListSelection(uintptr_t a) { OnListSelection(CATALOGUE_CAMPAIGNS, a); }

void OnCatalogueBack(uintptr_t) {
  RunPageCommand(PAGE_CMD_RETURN_TO_MAIN_PAGE, NetRoleFlags != 0 ? HOTSPOT_NETWORK_BACK : HOTSPOT_BACK);
}

// Messages 0x2055 to 0x205a: the six commands with the argument as a.
void DirectShowSaves(uintptr_t a) { MenuCmdShowSaves(uint32_t(a), 0, 0, LocalPlayerIndex); }
void DirectShowLevels(uintptr_t a) { MenuCmdShowLevels(uint32_t(a), 0, 0, LocalPlayerIndex); }
void DirectShowCampaigns(uintptr_t a) { MenuCmdShowCampaigns(uint32_t(a), 0, 0, LocalPlayerIndex); }
void DirectSaveDetails(uintptr_t a) { MenuCmdSaveDetails(uint32_t(a), 0, 0, LocalPlayerIndex); }
void DirectLevelDetails(uintptr_t a) { MenuCmdLevelDetails(uint32_t(a), 0, 0, LocalPlayerIndex); }
void DirectCampaignDetails(uintptr_t a) { MenuCmdCampaignDetails(uint32_t(a), 0, 0, LocalPlayerIndex); }

void OnPageKey(WindowRecord*, uint32_t key, uint32_t modifiers) { (void)FrontEndKeyDispatch(key, modifiers); }
const ScreenCallbacks PAGE_CALLBACKS = {nullptr, FrontEndScreenTick, nullptr, OnPageKey, nullptr};

const CataloguePageRecord& PageTemplate() {
  // Built on the first call and reused. The record is static because its windows are linked to
  // each other by address, and each opening works on a copy.
  static const CataloguePageRecord& t = [] () -> const CataloguePageRecord& {
    static CataloguePageRecord p{};
    PageTemplateBuilder b(&p);
    b.Root(p.Root.Window, &WindowClass);
    b.Add(p.Background.Window, p.Root.Window, &FillPanel, 0, 0, 0, 0, 0, FILL_REPEAT_RIGHT | FILL_REPEAT_DOWN);
    b.FillScreen(p.Background.Window);
    p.Background.FrameOrColour = MENU_TILE_FRAME;
    b.Add(p.Panel.Window, p.Root.Window, &ImageBox, 0, 0, 0, 0, 0, IMAGE_CENTRE_X | IMAGE_CENTRE_Y);
    b.FillScreen(p.Panel.Window);
    p.Panel.Frame = MENU_LIST_PAGE_FRAME;
    b.Add(p.Title.Window, p.Root.Window, &CaptionLabel, -280, -164, 280, -140, 0, CAPTION_CENTRE_X | CAPTION_CENTRE_Y);
    p.Title.TextId = TEXT_TITLE;
    for (uint32_t i = 0; i < 3; ++i) {
      // The tabs are 180 wide with gaps of 10: they start at -280, -90 and 100, and the last ends
      // at 280.
      const int32_t left = -280 + int32_t(i) * 190;
      b.Add(p.Tabs[i].Window, p.Root.Window, &CheckBox, left, -132, left + 180, -112, WINDOW_FOCUSABLE,
            BUTTON_ACTS_ON_PRESS);
      p.Tabs[i].Message = TAB_MESSAGES[i];
      p.Tabs[i].Label = TAB_TEXTS[i];
    }
    b.Add(p.Lists.Window, p.Root.Window, &PageStack, -288, -104, 288, 120, 0, 3);
    for (uint32_t i = 0; i < 3; ++i) {
      ListPageRecord& page = p.Pages[i];
      b.Page(page.Page, p.Lists.Window, p.Lists.Pages[i], &WindowClass);
      b.Add(page.Caption.Window, page.Page, &CaptionLabel, -288, -112, 288, -94, 0, CAPTION_CENTRE_Y);
      page.Caption.TextId = CAPTION_TEXTS[i];
      b.Add(page.Heading.Window, page.Page, &CaptionLabel, -284, -92, 288, -74, 0, CAPTION_CENTRE_Y);
      page.Heading.TextId = HEADING_TEXTS[i];
      b.Add(page.View.Window, page.Page, &ScrollView, -288, -72, 288, 40, 0,
            SCROLL_ALLOW_V_RIGHT | SCROLL_FRAME_INNER | SCROLL_BACKGROUND_PLAIN);
      b.Content(page.List.Head.Window, page.View.Window, &TextList, 560, 0, WINDOW_FOCUSABLE);
      page.List.Head.Message = LIST_MESSAGES[i];
      page.List.Head.ColumnCount = COLUMN_COUNTS[i];
      for (uint32_t c = 0; c < COLUMN_COUNTS[i]; ++c)
        page.List.Column[c] = {LIST_COLUMNS[i][c].width, ColumnOffset(LIST_COLUMNS[i][c].column)};
      b.Add(page.Description.Window, page.Page, &TextBox, -284, 46, 284, 112, 0, 0);
      // Equal to the box's width from -284 to 284; change both together.
      page.Description.WrapWidth = 568;
      page.Description.TextId = TEXT_DESCRIPTION_NONE;
    }
    b.Add(p.Back.Window, p.Root.Window, &PushButton, -280, 128, -120, 152, WINDOW_FOCUSABLE, BUTTON_CANCEL);
    p.Back.Message = MESSAGE_BACK;
    p.Back.Label = TEXT_BACK;
    b.Add(p.Choose.Window, p.Root.Window, &PushButton, 120, 128, 280, 152, WINDOW_FOCUSABLE, BUTTON_DEFAULT);
    p.Choose.Message = MESSAGE_CHOOSE;
    p.Choose.Label = TEXT_CHOOSE;
    return p;
  }();
  return t;
}

bool OpenPage() {
  if (Page != nullptr) return true;
  // Row memory left from an opening that failed later is used again.
  if (RowBlock == nullptr) {
    // Each tab has room for the whole limit, since one list may take up the entire block. With
    // 8-byte pointers a row is 56 bytes and its reference 8, so a tab needs 756 x 64 = 48384
    // bytes.
    const uint32_t rowBytes = CATALOGUE_ENTRY_LIMIT * uint32_t(sizeof(CatalogueRow) + sizeof(void*));
    const Result<void*> block = KernelVectors.MemoryVectors.Allocate(3 * rowBytes);
    if (block.Failed()) return false;
    RowBlock = block.value;
    std::memset(RowBlock, 0, 3 * rowBytes);
    for (uint32_t i = 0; i < 3; ++i) {
      auto* at = static_cast<uint8_t*>(RowBlock) + i * rowBytes;
      Rows[i] = reinterpret_cast<CatalogueRow*>(at);
      RowRefs[i] = reinterpret_cast<void**>(at + CATALOGUE_ENTRY_LIMIT * sizeof(CatalogueRow));
    }
  }
  const Result<GfxResource*> images = GraphicsVectors.LoadGfxFile(u"gfx\\panel\\menue.gfx");
  // A missing picture file is no reason to fail; the page then opens with null images.
  PageImages = images.Ok() ? images.value : nullptr;
  const CataloguePageRecord& source = PageTemplate();
  const Result<WindowRecord*> copy = CopyScreenTemplate(&source, sizeof(source));
  if (copy.Failed()) return false;
  Page = reinterpret_cast<CataloguePageRecord*>(copy.value);
  // Pictures and click samples go into the copy, so the shared template holds no pointer to an
  // image file that is freed on closing.
  Page->Background.Images = Page->Panel.Images = PageImages;
  for (CheckBoxRecord& tab : Page->Tabs) tab.ClickSample = ButtonSamples[0];
  Page->Back.ClickSample = Page->Choose.ClickSample = ButtonSamples[0];
  OpenScreen(&Page->Root.Window, &PAGE_CALLBACKS);
  return true;
}

}  // namespace

void ShowCataloguePage() {
  ClosePageScreens();
  // An existing block is kept as it is; one is built only when there is none.
  if (GameCatalogue == nullptr) FatalErrorVector(BuildGameCatalogue());
  if (!OpenPage()) return;
  OutputPageShown(MENU_PAGE_CATALOGUE);
  // The tab: the checked one; the levels in a network game and while "KARTE=" is unused.
  uint32_t tab = ShownTab;
  if (NetRoleFlags != 0 || !LevelSwitchUsed) tab = CATALOGUE_LEVELS;
  CheckTab(tab);
  // Called directly and not as page commands, so the rows exist before ApplyLevelSwitch searches
  // them.
  switch (tab) {
    case CATALOGUE_SAVES: MenuCmdShowSaves(0, 0, 0, LocalPlayerIndex); MenuCmdSaveDetails(0, 0, 0, LocalPlayerIndex); break;
    case CATALOGUE_LEVELS: MenuCmdShowLevels(0, 0, 0, LocalPlayerIndex); MenuCmdLevelDetails(0, 0, 0, LocalPlayerIndex); break;
    default: MenuCmdShowCampaigns(0, 0, 0, LocalPlayerIndex); MenuCmdCampaignDetails(0, 0, 0, LocalPlayerIndex); break;
  }
  if (IsClient()) {
    for (CheckBoxRecord& t : Page->Tabs) SetEnabled(t.Window, false);
    SetEnabled(Page->Back.Window, false);
    SetEnabled(Page->Choose.Window, false);
  }
  if (!LevelSwitchUsed) ApplyLevelSwitch();
  if (Page == nullptr || FrontEndAction != ACTION_IDLE) return;  // the switch chose a level
  // Choose is left alone here: ShowList set it by the number of rows, and a client's was disabled
  // above.
  SetEnabled(Page->Back.Window, !IsClient());
  SetEnabled(Page->Tabs[CATALOGUE_LEVELS].Window, !IsClient());
  SetEnabled(Page->Tabs[CATALOGUE_CAMPAIGNS].Window, !IsClient());
  SetEnabled(Page->Tabs[CATALOGUE_SAVES].Window, NetRoleFlags == 0);
}

void CloseCataloguePage() {
  if (Page != nullptr) {
    // Queued messages may carry addresses inside the page, so they are dropped before its memory
    // goes. Closing the screen comes next, and freeing the copy last.
    DropGuiMessagesInto(Page, sizeof(*Page));
    IgnoreFailure(CloseScreen(&Page->Root.Window));
    FreeTemplateCopy(&Page->Root.Window);
  }
  Page = nullptr;
  // Images and rows are freed after the page, whose windows point to them.
  if (PageImages != nullptr) GraphicsVectors.FreeGfxFile(PageImages);
  PageImages = nullptr;
  if (RowBlock != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(RowBlock));
  RowBlock = nullptr;
  for (uint32_t i = 0; i < 3; ++i) {
    Rows[i] = nullptr;
    RowRefs[i] = nullptr;
  }
}

bool CataloguePageShown() { return Page != nullptr; }

// Recolours level titles in a network game by whether the other participants have the level. It
// writes into the shared title texts, which the rows refer to, so the rows need no refill.
void ColourCatalogueTitles() {
  // Alone, the titles keep the colour the tab gave them.
  if (Page == nullptr || NetRoleFlags == 0 || ShownTab != CATALOGUE_LEVELS || GameCatalogue == nullptr) return;
  constexpr char16_t COLOUR_ALL_HAVE = TEXT_CONTROL | 0, COLOUR_SOME_LACK = TEXT_CONTROL | 1;
  // LevelMask is read in words of 32 bits, so 96 levels take three words; level 40 is bit 8 of
  // word 1. Titles of later levels are left unchanged.
  constexpr uint32_t MASKED_LEVELS = 96;
  const uint32_t records = std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  const uint32_t levels = std::min(CatalogueCount(GameCatalogue, CATALOGUE_LEVELS), MASKED_LEVELS);
  for (uint32_t i = 0; i < levels; ++i) {
    bool allHave = true;
    // Record 0 is not asked. With no further records the loop is empty and the level counts as
    // held by all.
    for (uint32_t r = 1; r < records; ++r)
      allHave = allHave && (PlayerSetupTable[r].LevelMask[i / 32] >> (i % 32) & 1) != 0;
    const uint8_t* entry = CatalogueEntry(GameCatalogue, CATALOGUE_LEVELS, i);
    const Result<char16_t*> title = GetString(CatalogueTextId(LEVEL_TITLE_BASE, ReadU32(entry + LCE_LEVEL)));
    // The title's first unit is the place of its colour.
    if (title.Ok() && title.value[0] != 0) title.value[0] = allHave ? COLOUR_ALL_HAVE : COLOUR_SOME_LACK;
  }
}

// The show commands ignore all their arguments; the details commands take the displayed row from
// the first.
void MenuCmdShowSaves(uint32_t, uint32_t, uint32_t, uint32_t) { ShowList(CATALOGUE_SAVES); }
void MenuCmdShowLevels(uint32_t, uint32_t, uint32_t, uint32_t) { ShowList(CATALOGUE_LEVELS); }
void MenuCmdShowCampaigns(uint32_t, uint32_t, uint32_t, uint32_t) { ShowList(CATALOGUE_CAMPAIGNS); }
void MenuCmdSaveDetails(uint32_t a, uint32_t, uint32_t, uint32_t) { Details(CATALOGUE_SAVES, a); }
void MenuCmdLevelDetails(uint32_t a, uint32_t, uint32_t, uint32_t) { Details(CATALOGUE_LEVELS, a); }
void MenuCmdCampaignDetails(uint32_t a, uint32_t, uint32_t, uint32_t) { Details(CATALOGUE_CAMPAIGNS, a); }

// Takes a displayed row, not an entry index, and gives the name as stored in the file. False means
// no such row, and the buffer is then untouched.
bool CatalogueLevelName(uint32_t row, char16_t name[CATALOGUE_LIST_NAME_UNITS]) {
  const CatalogueRow* shown = RowAt(CATALOGUE_LEVELS, row);
  if (shown == nullptr || GameCatalogue == nullptr) return false;
  const uint8_t* entry = CatalogueEntry(GameCatalogue, CATALOGUE_LEVELS, shown->Entry);
  uint32_t n = 0;
  // Two bounds apply: one unit of the buffer stays free for the zero, and reading stops after the
  // 32 units of the name field even when no zero is found there.
  for (; n + 1 < CATALOGUE_LIST_NAME_UNITS && n < CATALOGUE_ENTRY_NAME_UNITS && ReadU16(entry + 2 * n) != 0; ++n)
    name[n] = char16_t(ReadU16(entry + 2 * n));
  name[n] = 0;
  return true;
}

// Works like CatalogueLevelName, on the campaign list.
bool CatalogueCampaignName(uint32_t row, char16_t name[CATALOGUE_LIST_NAME_UNITS]) {
  const CatalogueRow* shown = RowAt(CATALOGUE_CAMPAIGNS, row);
  if (shown == nullptr || GameCatalogue == nullptr) return false;
  const uint8_t* entry = CatalogueEntry(GameCatalogue, CATALOGUE_CAMPAIGNS, shown->Entry);
  uint32_t n = 0;
  for (; n + 1 < CATALOGUE_LIST_NAME_UNITS && n < CATALOGUE_ENTRY_NAME_UNITS && ReadU16(entry + 2 * n) != 0; ++n)
    name[n] = char16_t(ReadU16(entry + 2 * n));
  name[n] = 0;
  return true;
}

// Without a matching row the number is returned unchanged, which fits a network game, where the
// levels stay in catalogue order.
uint32_t CatalogueLevelIndex(uint32_t row) {
  const CatalogueRow* shown = RowAt(CATALOGUE_LEVELS, row);
  return shown != nullptr ? shown->Entry : row;
}

void RegisterCataloguePageHandlers(GuiMessageHandler* table, uint32_t count) {
  const struct {
    uint32_t index;
    GuiMessageHandler handler;
  } handlers[] = {{MESSAGE_BACK & 0xff, OnCatalogueBack},
                  {MESSAGE_SAVES_TAB & 0xff, OnSavesTab},
                  {SAVES_TAB_AGAIN, OnSavesTab},
                  {MESSAGE_LEVELS_TAB & 0xff, OnLevelsTab},
                  {LEVELS_TAB_AGAIN, OnLevelsTab},
                  {MESSAGE_CAMPAIGNS_TAB & 0xff, OnCampaignsTab},
                  {CAMPAIGNS_TAB_AGAIN, OnCampaignsTab},
                  {MESSAGE_CHOOSE & 0xff, ChooseCatalogueEntry},
                  {MESSAGE_SAVE_LIST & 0xff, OnSaveListSelection},
                  {MESSAGE_LEVEL_LIST & 0xff, OnLevelListSelection},
                  {MESSAGE_CAMPAIGN_LIST & 0xff, OnCampaignListSelection},
                  {DIRECT_COMMANDS + 0, DirectShowSaves},
                  {DIRECT_COMMANDS + 1, DirectShowLevels},
                  {DIRECT_COMMANDS + 2, DirectShowCampaigns},
                  {DIRECT_COMMANDS + 3, DirectSaveDetails},
                  {DIRECT_COMMANDS + 4, DirectLevelDetails},
                  {DIRECT_COMMANDS + 5, DirectCampaignDetails}};
  // The table is indexed by the low byte of the message id. Handlers that would fall past its end
  // are left out.
  for (const auto& h : handlers)
    if (h.index < count) table[h.index] = h.handler;
  Handlers = table;
}

CataloguePageView CurrentCataloguePage() {
  CataloguePageView view{};
  view.LevelSwitchUsed = LevelSwitchUsed;
  // With the page closed, everything but the switch flag keeps its zero value.
  if (Page == nullptr) return view;
  view.Tab = ShownTab;
  const TextListHead* head = reinterpret_cast<const TextListHead*>(ListWindow(ShownTab));
  view.Rows = head->RowCount;
  view.SelectedRow = GetTextListSelection(ListWindow(ShownTab)).Row;
  const TextBoxRecord& box = Page->Pages[ShownTab].Description;
  // 0 stands for a description shown by pointer, as Details does for a save without a campaign;
  // TextId is then left over from earlier.
  view.DescriptionId = (box.Window.State & TEXT_BOX_TEXT_REFERENCE) ? 0 : box.TextId;
  view.ChooseEnabled = Enabled(Page->Choose.Window);
  return view;
}

// The row belongs to the tab now shown. The pointer is not a copy and leads into the catalogue
// block.
const char16_t* CatalogueRowTitle(uint32_t row) {
  const CatalogueRow* shown = RowAt(ShownTab, row);
  return shown != nullptr ? shown->Columns[0] : nullptr;
}

// Also makes the next ShowCataloguePage open on the levels tab, since that is forced while the
// switch is unused.
void ResetLevelSwitch() { LevelSwitchUsed = false; }
