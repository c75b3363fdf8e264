/*
 * Runs the research page of the selected building: its technology tabs, the details of the chosen
 * technology, and the start and stop buttons. Opening the page blocks the map view, checks the tab
 * of any research under way and calls Refresh, which rebuilds the tabs from the module's type and
 * then shows either a choice or the empty state. A tab press reaches the page as a queued message
 * that unchecks the other tabs and refreshes again. Start and stop close the page and send a
 * command, so research itself is not changed here. The texts live in static buffers because the
 * windows keep pointers to them.
 */
#include "ui/ingame/research_page.h"

#include "graphics/fonts.h"
#include "graphics/graphics_vectors.h"
#include "gui/buttons.h"
#include "platform/clock_locale.h"
#include "platform/kernel_vectors.h"
#include "resources/string_tables.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/in_game_dialogs.h"
#include "ui/ingame/later_stubs.h"
#include "ui/ingame/selection.h"
#include "ui/ingame/side_panel_commands.h"
#include "world/army_types.h"
#include "world/module_instances.h"
#include "world/module_types.h"
#include "world/research.h"
#include "world/unit_records.h"
#include "world/world_view.h"

// Technology shown in the details, 0 for none. ShowChoice compares it with the new one to decide
// on scrolling, and StartOrStop sends it.
uint32_t ResearchChoice = 0;

namespace {

constexpr uint32_t TEXT_PAGE_CAPTION = 0x217c;
constexpr uint32_t TEXT_START = 0x217e, TEXT_START_NONE = 0x2180, TEXT_NO_CHOICE = 0x217f;
constexpr uint32_t TEXT_TAB_TOOLTIP = 0x2181;
constexpr uint32_t TEXT_MODULE_KIND_HELP = 0x18004f;
constexpr uint32_t DETAILS_MARGIN = 6;
constexpr uint32_t TEXT_UNITS = 256;
constexpr uint32_t NUMBER_UNITS = 24;
constexpr uint32_t WARNING_COLOUR = 5;

// Per tab: the technology it offers (its tooltip id is 0x300000 + 2t) and the tooltip text.
uint32_t TabTechnology[TECH_TABS] = {};
char16_t TabTooltips[TECH_TABS][TEXT_UNITS] = {};
char16_t DetailsText[TEXT_UNITS * 2] = {};
// Holds the number together with three control units and the colour digits that WriteCost puts
// around it when the stock is too small.
char16_t CostText[NUMBER_UNITS + 1 + TEXT_COLOUR_DIGITS + 2] = {};
char16_t PowerText[NUMBER_UNITS] = {}, TimeText[NUMBER_UNITS] = {}, TabCostText[NUMBER_UNITS] = {};

constexpr uint32_t TAB_CHECKED_BACKING = 0x80c0d0e0u, TAB_BACKING = 0x40000000u;

void ResearchTabDraw(WindowRecord* window, ClipRect clip) {
  if ((window->Flags & WINDOW_DISABLED) != 0) return;
  const bool checked = (window->State & BUTTON_PRESSED) != 0;
  // The surface is locked only for the backing fill and unlocked before WindowDraw. If the lock
  // fails, the tab is still drawn, without its backing.
  if (GraphicsVectors.Lock().Ok()) {
    GraphicsVectors.FillRectBlend(DisplaySurface, checked ? TAB_CHECKED_BACKING : TAB_BACKING, window->Left,
                                  window->Top, window->Right, window->Bottom, clip);
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

void ResearchTabDown(WindowRecord* window, int32_t, int32_t, int32_t) {
  if ((window->Flags & WINDOW_DISABLED) != 0) return;
  auto* tab = reinterpret_cast<CheckBoxRecord*>(window);
  if ((window->State & LABEL_CLICK_SAMPLE) != 0) PlayClickSample(tab->ClickSample);
  // A press sets the checked state and does not toggle it, so pressing the checked tab leaves it
  // checked. The queued message carries the window, which OnResearchTab uses to clear the other
  // tabs.
  window->State |= BUTTON_PRESSED;
  QueueGuiMessage(tab->Message, window);
  InvalidateWindow(window);
}

WindowClassTable MakeResearchTabClass() {
  // Starts from a copy of the check box class, so handlers not replaced below keep the check box
  // behaviour.
  WindowClassTable t = CheckBox;
  t.Draw = ResearchTabDraw;
  t.ButtonDown = ResearchTabDown;
  t.HitTest = WindowHitTest;
  return t;
}

WindowRecord& W(auto& record) { return reinterpret_cast<WindowRecord&>(record); }

void SetDisabled(WindowRecord& w, bool disabled) {
  if (disabled)
    w.Flags |= WINDOW_DISABLED;
  else
    w.Flags &= ~WINDOW_DISABLED;
  InvalidateWindow(&w);
}
bool Checked(const CheckBoxRecord& box) { return (box.Window.State & BUTTON_PRESSED) != 0; }
void SetChecked(CheckBoxRecord& box, bool checked) {
  if (checked)
    box.Window.State |= BUTTON_PRESSED;
  else
    box.Window.State &= ~BUTTON_PRESSED;
}

void WriteNumber(char16_t* text, uint32_t value) {
  KernelVectors.FormatNumber(FORMAT_TERMINATE, 0, NUMBER_UNITS - 4, 1, NumberValue{value}, text);
}

const uint8_t* TechnologyEntry(uint32_t technology) {
  // Technology 0 means none. It, an index past the table and a missing table all give null, which
  // EntryWord turns into 0, so callers can show a cost or time without checking.
  if (TechnologyTable == nullptr || technology == 0 || technology >= TEC_ENTRY_COUNT) return nullptr;
  return TechnologyTable + TEC_ENTRIES + technology * TECHNOLOGY_ENTRY_SIZE;
}
uint32_t EntryWord(uint32_t technology, uint32_t field) {
  const uint8_t* entry = TechnologyEntry(technology);
  return entry != nullptr ? ReadU32(entry + field) : 0;
}

ModuleInstance* FirstSelectedModule() {
  const UnitRecord* unit = FirstSelectedUnit();
  if (unit == nullptr || unit->Object == 0) return nullptr;
  ModuleInstance* module = ModuleAt(unit->RootModule);
  // A returned module has both its object and its type set, which lets callers read module->Type
  // after a single null check.
  return module != nullptr && module->Object != nullptr && module->Type != nullptr ? module : nullptr;
}

bool Researching(const ModuleInstance* module) {
  // Research waiting for payment counts as under way, so the start button is disabled for it as
  // well.
  return module != nullptr && (module->Flags & (MODULE_RESEARCHING | MODULE_RESEARCH_UNPAID)) != 0;
}

uint32_t ViewPlayer(GameScreenRecord* s) { return s->MapView.ViewPlayer % PLAYER_COUNT; }

// A text of the tables with its parameters bound, expanded into `out`; empty when it has none.
void Expand(char16_t* out, uint32_t units, uint32_t id, const char16_t* p0, const char16_t* p1 = nullptr,
            const char16_t* p2 = nullptr) {
  // The output is emptied first, so a missing text leaves an empty string and not the previous
  // content. Parameters must be bound to the text before it is expanded, and the size is passed in
  // bytes.
  out[0] = 0;
  const Result<char16_t*> text = GetString(StringId(id));
  if (text.Failed() || text.value == nullptr) return;
  const char16_t* params[3] = {p0, p1, p2};
  for (uint32_t i = 0; i < 3; ++i)
    if (params[i] != nullptr) SetTextParameter(i, params[i], text.value);
  IgnoreFailure(ExpandFormattedText(units * sizeof(char16_t), out, text.value));
}

// The cost, in the warning colour when the player's stock does not cover it.
void WriteCost(uint32_t cost, uint32_t stock) {
  uint32_t n = 0;
  // Compares the raw amounts, while the number shown is divided by 16. A cost of 1600 against a
  // stock of 1599 shows 100 in the warning colour; an equal stock counts as enough.
  if (cost > stock) {
    CostText[n++] = TextControlUnit(TEXT_SAVE_COLOUR);
    CostText[n++] = TextControlUnit(TEXT_SET_COLOUR);
    const uint32_t colour = TextColours[WARNING_COLOUR];
    for (uint32_t b = 0; b < 4; ++b) {
      // Writes the colour's bytes from the lowest up, each with its high digit first, so
      // 0x00ff8040 becomes 4080ff00.
      const uint32_t byte = (colour >> (8 * b)) & 0xff;
      CostText[n++] = u"0123456789abcdef"[byte >> 4];
      CostText[n++] = u"0123456789abcdef"[byte & 15];
    }
  }
  WriteNumber(CostText + n, cost / 16);
  if (cost > stock) {
    while (CostText[n] != 0) ++n;
    // Replaces the number's terminator with the restore code and ends the string again one unit
    // later, so text after the cost returns to its former colour.
    CostText[n++] = TextControlUnit(TEXT_RESTORE_COLOUR);
    CostText[n] = 0;
  }
}

void LayOutDetails(GameScreenRecord* s, bool toTop) {
  BuildingPageRecord& b = s->BuildingPage;
  ScrollViewRecord& view = b.DetailsView;
  // Before the template has been given real geometry there is nothing to lay out, so the scroll
  // offsets are left alone too.
  if (view.Window.Width == TEMPLATE_UNRELOCATED) return;
  if (toTop) view.OffsetX = view.OffsetY = 0;
  ScrollViewLayout(&view.Window);
}

void SizeDetails(GameScreenRecord* s, int32_t width, int32_t height) {
  WindowRecord& box = s->BuildingPage.Details.Window;
  box.LeftOffset = box.TopOffset = 0;
  box.RightOffset = width;
  box.BottomOffset = height;
}

void ShowChoice(GameScreenRecord* s, uint32_t technology) {
  BuildingPageRecord& b = s->BuildingPage;
  const uint32_t player = ViewPlayer(s);
  // Must be taken before ResearchChoice is overwritten. A refresh of the same technology then
  // keeps the scroll position, while a new one starts at the top.
  const bool changed = ResearchChoice != technology;
  ResearchChoice = technology;
  b.Start.Label = StringId(TEXT_START);
  WriteCost(EntryWord(technology, TECHNOLOGY_COST), PlayerRecords[player].StockA);
  WriteNumber(PowerText, EntryWord(technology, TECHNOLOGY_POWER) / 16);
  WriteNumber(TimeText, EntryWord(technology, TECHNOLOGY_TIME) / 32);
  // Each technology has two texts: the even offset is its name, used for the tooltip in Refresh,
  // and the odd one its details. Technology 5 uses offsets 10 and 11. The three number buffers
  // must be filled before this call.
  Expand(DetailsText, TEXT_UNITS * 2, TECHNOLOGY_TEXT_BASE + 2 * technology + 1, CostText, PowerText, TimeText);
  b.Details.Window.State |= TEXT_BOX_TEXT_REFERENCE;
  b.Details.Text = DetailsText;
  // The box takes the measured size of the wrapped text plus a margin, and this has to happen
  // before the scroll view is laid out around it.
  const TextSize size = MeasureTextBlock(TextBoxStyle(&b.Details.Window), DetailsText, b.Details.WrapWidth);
  SizeDetails(s, size.Width + int32_t(DETAILS_MARGIN), size.Height + int32_t(DETAILS_MARGIN));
  LayOutDetails(s, changed);
}

void ShowNoChoice(GameScreenRecord* s) {
  BuildingPageRecord& b = s->BuildingPage;
  ResearchChoice = 0;
  Expand(DetailsText, TEXT_UNITS * 2, TEXT_NO_CHOICE, nullptr);
  b.Details.Window.State |= TEXT_BOX_TEXT_REFERENCE;
  b.Details.Text = DetailsText;
  b.Start.Label = StringId(TEXT_START_NONE);
  SizeDetails(s, int32_t(DETAILS_MARGIN), int32_t(DETAILS_MARGIN));
  const PlayerStateRecord* state = ParticipantState(LocalPlayerIndex);
  // Without a choice, start is usable only if the local player's focused module has parked
  // research that is still unpaid. StartOrStop then sends technology 0. This overrides the state
  // Refresh set for the button.
  const bool parked = state != nullptr && state->FocusedModule != 0 && (state->FocusParked & MODULE_RESEARCH_UNPAID) != 0;
  SetDisabled(b.Start.Window, !parked);
  LayOutDetails(s, false);
}

void Refresh(GameScreenRecord* s) {
  BuildingPageRecord& b = s->BuildingPage;
  const uint32_t player = ViewPlayer(s);
  ModuleInstance* module = FirstSelectedModule();
  SetDisabled(b.Start.Window, Researching(module));
  const uint32_t kind = module != nullptr ? module->Type->Kind() : 0;
  if (const Result<char16_t*> caption = GetString(StringId(TEXT_PAGE_CAPTION)); caption.Ok() && caption.value)
    if (const Result<char16_t*> help = GetString(StringId(TEXT_MODULE_KIND_HELP + kind)); help.Ok() && help.value)
      SetTextParameter(0, help.value, caption.value);
  const UnitRecord* unit = FirstSelectedUnit();
  const Result<const ArmyType*> type = unit != nullptr ? FindArmyType(unit->ArmyId) : Result<const ArmyType*>{nullptr};
  b.Icon.Images = type.Ok() && type.value != nullptr ? static_cast<GfxResource*>(type.value->LargeIcon) : nullptr;
  b.Icon.Frame = 0;
  for (uint32_t k = 0; k < TECH_TABS; ++k) {
    // All tabs are cleared and disabled before any is filled, so a technology no longer offered
    // cannot linger from an earlier selection.
    TabTechnology[k] = 0;
    b.TabIcons[k].Images = nullptr;
    SetDisabled(b.Tabs[k].Box.Window, true);
  }
  // Places count from 1, so place 1 reads the first word and place 2 the word 4 bytes on. Walking
  // downwards means that if two places share a tab, the lower place stays. Counting to 1 also
  // keeps the unsigned counter from wrapping.
  for (uint32_t p = MODULE_RESEARCHABLE_SLOTS; module != nullptr && p >= 1; --p) {
    const uint32_t technology = module->Type->Word(MT_RESEARCHABLE + 4 * (p - 1));
    if (technology == 0 || !CanResearchTechnology(technology, player)) continue;
    const uint32_t k = ResearchTabOfPlace(p);
    ResearchTabRecord& tab = b.Tabs[k];
    TabTechnology[k] = technology;
    b.TabIcons[k].Images = GameScreenImages[TECH_IMAGE];
    b.TabIcons[k].Frame = technology;
    WriteNumber(TabCostText, EntryWord(technology, TECHNOLOGY_COST) / 16);
    char16_t name[TEXT_UNITS];
    Expand(name, TEXT_UNITS, TECHNOLOGY_TEXT_BASE + 2 * technology, nullptr);
    // TabCostText and the name are reused for the next tab, which works because they are expanded
    // into this tab's own tooltip buffer at once.
    Expand(TabTooltips[k], TEXT_UNITS, TEXT_TAB_TOOLTIP, name, TabCostText);
    tab.Tooltip.Text = reinterpret_cast<uintptr_t>(TabTooltips[k]);
    tab.Box.Window.Flags |= WINDOW_HAS_TOOLTIP | WINDOW_TOOLTIP_TEXT;
    SetDisabled(tab.Box.Window, false);
  }
  for (uint32_t k = 0; k < TECH_TABS; ++k) {
    const CheckBoxRecord& tab = b.Tabs[k].Box;
    // A checked tab counts only if it was enabled above. If its technology is no longer offered,
    // the page falls back to the empty state even though the tab stays checked.
    if (Checked(tab) && (tab.Window.Flags & WINDOW_DISABLED) == 0 && TabTechnology[k] != 0)
      return ShowChoice(s, TabTechnology[k]);
  }
  ShowNoChoice(s);
}

WindowRecord* MapViewWindow(GameScreenRecord* s) { return ViewWindow(&s->MapView); }

uint32_t DialogPage(GameScreenRecord* s) {
  const std::optional<uint32_t> page = GetPageIndex(&W(s->DialogStack));
  return page ? *page : DIALOG_PAGE_NONE;
}

void ClosePage(GameScreenRecord* s) {
  SetDisabled(*MapViewWindow(s), false);
  SelectPage(&W(s->DialogStack), DIALOG_PAGE_NONE);
}

void StartOrStop(bool start) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  ClosePage(s);
  const ModuleInstance* module = FirstSelectedModule();
  if (module == nullptr) return;
  // The command's value carries the request: all bits set for stop, 0 for a start with no tab
  // checked, otherwise the chosen technology. The page is closed beforehand, even when no module
  // is selected.
  uint32_t technology = uint32_t(-1);
  if (start) {
    technology = 0;
    for (uint32_t k = 0; k < TECH_TABS; ++k)
      if (Checked(s->BuildingPage.Tabs[k].Box)) technology = ResearchChoice;
  }
  IssueCommand(ModuleReference(module), technology, 0, CMD_START_RESEARCH);
}

void ShowResearchPage() {
  if (GameScreen == nullptr) return;
  SelectPage(&W(GameScreen->DialogStack), DIALOG_PAGE_BUILDING);
  // Unlike ToggleBuildingPage, this sends no CMD_FOCUS_MODULE; it only shows the page and brings
  // it up to date.
  SyncBuildingPage();
}

}  // namespace

void RefreshBuildingPage() {
  if (GameScreen != nullptr) Refresh(GameScreen);
}

void SyncBuildingPage() {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  WindowRecord* view = MapViewWindow(s);
  SetDisabled(*view, true);
  DropFocus(view);
  BuildingPageRecord& b = s->BuildingPage;
  // The checks must be settled before Refresh, which picks the technology to show from them.
  // Research under way is matched by its technology to find the tab to check.
  for (ResearchTabRecord& tab : b.Tabs) SetChecked(tab.Box, false);
  if (const ModuleInstance* module = FirstSelectedModule(); Researching(module))
    for (uint32_t p = 1; p <= MODULE_RESEARCHABLE_SLOTS; ++p)
      if (module->Type->Word(MT_RESEARCHABLE + 4 * (p - 1)) == module->ResearchTechnology) {
        SetChecked(b.Tabs[ResearchTabOfPlace(p)].Box, true);
        break;
      }
  // Clearing the choice makes ShowChoice see a change, so a freshly opened page starts scrolled to
  // the top.
  ResearchChoice = 0;
  Refresh(s);
}

void ToggleBuildingPage() {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  // Closing needs the map view enabled again. When the page opens for a module, SyncBuildingPage
  // disables it once more.
  SetDisabled(*MapViewWindow(s), false);
  const bool open = DialogPage(s) == DIALOG_PAGE_BUILDING;
  SelectPage(&W(s->DialogStack), open ? uint32_t(DIALOG_PAGE_NONE) : uint32_t(DIALOG_PAGE_BUILDING));
  if (open) return;
  if (const ModuleInstance* module = FirstSelectedModule()) {
    SyncBuildingPage();
    IssueCommand(ModuleReference(module), 0, 0, CMD_FOCUS_MODULE);
  }
}

bool IsBuildingPageButtonUsable() {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return false;
  const std::optional<uint32_t> page = GetPageIndex(&W(s->SelectionInfoStack));
  // The button counts as usable only while the panel shows the single-unit page, since its own
  // flags say nothing about whether that page is visible.
  return page && *page == INFO_PAGE_ONE_UNIT && (s->ResearchButton.Window.Flags & WINDOW_DISABLED) == 0;
}

void PlayBuildingPageClick() {
  if (GameScreen != nullptr) PlayClickSample(GameScreen->ResearchButton.ClickSample);
}

void OnResearchButton(uintptr_t) {
  if (!PanelCommandsBlocked()) ToggleBuildingPage();
}

void OnResearchTab(uintptr_t argument) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  auto* pressed = reinterpret_cast<CheckBoxRecord*>(argument);
  // Makes the tabs behave as a group of which one is checked. The test is repeated here because
  // the message is queued and the tab may have been disabled or unchecked since the press.
  if ((pressed->Window.Flags & WINDOW_DISABLED) == 0 && Checked(*pressed))
    for (ResearchTabRecord& tab : s->BuildingPage.Tabs) SetChecked(tab.Box, &tab.Box == pressed);
  Refresh(s);
}

void OnResearchStart(uintptr_t) { StartOrStop(true); }
void OnResearchStop(uintptr_t) { StartOrStop(false); }

const WindowClassTable ResearchTabClass = MakeResearchTabClass();

void ResetResearchPage() { ResearchChoice = 0; }

void InstallResearchPageRoutines() {
  CommandCalls.ShowResearchPage = ShowResearchPage;
}
