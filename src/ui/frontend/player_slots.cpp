/*
 * Deals out the selected level's player slots and runs the page on which players take, open and
 * set them. A row button sends its control's address; its handler finds the row and issues a menu
 * command, leaving the slot state untouched. That state lives in PlayerSlotFlags, PlayerSetupTable
 * and the pressed take box, from which RefreshSlotsPage works out what each row offers.
 * ShowPlayerSlotsPage has to open the page first: while Page is null the refresh and the setters
 * do nothing, and the views come back empty.
 */
#include "ui/frontend/player_slots.h"

#include <algorithm>

#include "graphics/graphics_vectors.h"
#include "gui/buttons.h"
#include "gui/caption_label.h"
#include "gui/panels.h"
#include "gui/text_box.h"
#include "gui/window_records.h"
#include "platform/state_output.h"
#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/settings.h"
#include "platform/text_conversion.h"
#include "resources/string_tables.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/net/lockstep_turns.h"
#include "ui/frontend/catalogue.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/menu_window.h"
#include "ui/frontend/page_commands.h"
#include "ui/frontend/page_templates.h"
#include "world/player_records.h"

namespace {

constexpr SettingOffset SETTING_COMPUTER_STRENGTH{0x44};

}  // namespace

// Both counts stay within 1 to SLOT_ROWS, and InPlay is never below Players. A level that stores 0
// and 0 yields {1, 1}, and one that stores 2 and 1 yields {2, 2}.
LevelSlotCounts ReadLevelSlotCounts(const uint8_t* level) {
  if (level == nullptr) return {1, 1};
  // A level that names no player slot still has one: the player's own.
  const uint32_t players = std::clamp<uint32_t>(ReadU32(level + LEV_HUMAN_SLOTS), 1, SLOT_ROWS);
  // The lower bound, players, has already been limited to SLOT_ROWS; std::clamp needs its low
  // bound not to exceed its high one.
  const uint32_t inPlay = std::clamp<uint32_t>(ReadU32(level + LEV_PLAYERS), players, SLOT_ROWS);
  return {players, inPlay};
}

// Caps a larger setting at the maximum, so the scaling in AssignLevelSlots gets no percentage
// above it.
uint32_t ComputerStrengthPercent() {
  return std::min(GetSettingDword(COMPUTER_STRENGTH_PERCENT_MAX, SETTING_COMPUTER_STRENGTH), COMPUTER_STRENGTH_PERCENT_MAX);
}

void AssignLevelSlots() {
  const LevelSlotCounts slots = ReadLevelSlotCounts(SelectedLevelImage);
  // The flags are indexed by player number, which starts at 1; entry 0 is left alone.
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) PlayerSlotFlags[p] = p <= slots.InPlay ? SLOT_IN_PLAY : SLOT_CLOSED;
  if (NetRoleFlags == 0) PlayerSetupTable[0].PlayerId = 0;  // single player: this machine is participant 0
  const uint32_t count = std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  for (uint32_t i = 0; i < MAX_PARTICIPANTS; ++i) {
    PlayerSetupRecord& record = PlayerSetupTable[i];
    // Players are dealt round the player slots, so several can share one: with two slots, records
    // 0, 1 and 2 get numbers 1, 2 and 1. Record 0 gets a number even when the count is 0.
    if (i < std::max(count, 1u)) record.PlayerNumber = i % slots.Players + 1;
    record.ReadyCount = 0;
    PlayerSetupTable[i].SlotsReadyMark = 0;
  }
  // The multiplication comes before the shift, so the percentage is scaled in fixed point and only
  // the fraction in the low 16 bits is lost.
  GameCountersRecord.ComputerStrength = ComputerStrengthPercent() * STRENGTH_PERCENT_SCALE >> 16;
}

// --- The player slots page.

namespace {

constexpr uint32_t GROUP = 0x20;
constexpr uint32_t NET_CLIENT = 0x1, NET_HOST = 0x2;
constexpr MessageId MESSAGE_BACK = MakeMessageId(GROUP, 0x40), MESSAGE_CONTINUE = MakeMessageId(GROUP, 0x41),
                    MESSAGE_READY = MakeMessageId(GROUP, 0x42), MESSAGE_OPTION = MakeMessageId(GROUP, 0x44),
                    MESSAGE_OPEN = MakeMessageId(GROUP, 0x45), MESSAGE_TAKE = MakeMessageId(GROUP, 0x46);
// Texts of slot 0x21.
constexpr StringId TEXT_TITLE = 0x2182, TEXT_BACK = 0x2183, TEXT_CONTINUE = 0x2184, TEXT_READY = 0x2185,
                   TEXT_TAKE = 0x2186, TEXT_HEADS = 0x2187, TEXT_LEVEL_LINE = 0x218c, TEXT_ROW_LABELS = 0x2191,
                   TEXT_SLOT_PLAYER = 0x2198, TEXT_SLOT_CLOSED = 0x2199, TEXT_SLOT_OPEN = 0x219a;
constexpr StringId SLOT_OPTION_BASE = 0x2173;  // + player number + colour value
constexpr StringId TEXT_TITLE_TIP = 0x2190;
// The colour, slot and take columns explain themselves; the row label and names columns need none.
constexpr StringId HEAD_TIPS[] = {0, 0x218d, 0x218e, 0x218f, 0};
constexpr uint32_t HEADS = 5;
constexpr uint32_t INACTIVE = LABEL_HIDDEN_DISABLED;  // shown only while enabled
constexpr int32_t SINGLE_PLAYER_SHIFT = 96;
constexpr int32_t ROW_TOP = -100, ROW_HEIGHT = 26;

constexpr char16_t COLOUR_ITEM_0 = TEXT_CONTROL | 0, COLOUR_ITEM_1 = TEXT_CONTROL | 1;
constexpr uint32_t NAME_SHOWN_UNITS = 19;

// Row s stands for player number s + 1. The pressed state of Take marks the local player's slot,
// and RefreshSlotsPage reads it to decide about Option.
struct SlotRowRecord {
  CaptionLabelRecord Label;
  PushButtonRecord Option;
  PushButtonRecord Open;
  CheckBoxRecord Take;
  CaptionLabelRecord Names;
};

// A caption with the tooltip word in front of it.
struct TippedCaptionRecord {
  TooltipWord Tooltip;
  CaptionLabelRecord Label;
};

// The whole page is one block, copied in one piece from the template. Root stays first because the
// copy comes back as a WindowRecord pointer and is cast to this type.
struct SlotsPageRecord {
  ScreenRootRecord Root;
  FillPanelRecord Background;
  ImageBoxRecord Panel;  // the page's picture, centred
  TippedCaptionRecord Title;
  TippedCaptionRecord Heads[HEADS];
  SlotRowRecord Rows[SLOT_ROWS];
  CaptionLabelRecord LevelLine;
  TextBoxRecord Description;
  CheckBoxRecord Ready;
  PushButtonRecord Back, Continue;
};

// Null while the page is closed; otherwise the template copy, which ClosePlayerSlotsPage frees.
SlotsPageRecord* Page = nullptr;
// Stays null if the picture file fails to load; the page opens all the same.
GfxResource* PageImages = nullptr;

bool IsClient() { return (NetRoleFlags & NET_CLIENT) != 0; }
bool IsHost() { return (NetRoleFlags & NET_HOST) != 0; }
bool Network() { return NetRoleFlags != 0; }

void Enable(WindowRecord& w, bool enabled) {
  if (enabled) w.Flags &= ~WINDOW_DISABLED;
  else w.Flags |= WINDOW_DISABLED;
  InvalidateWindow(&w);
}
bool Enabled(const WindowRecord& w) { return (w.Flags & WINDOW_DISABLED) == 0; }
// Changes the state bit without invalidating the window, so callers pair it with Enable, which
// does.
void SetInactive(WindowRecord& w, bool inactive) {
  if (inactive) w.State |= INACTIVE;
  else w.State &= ~INACTIVE;
}
// A caption that is shown but not enabled loses the hiding bit and so stays visible while
// disabled. One that is not shown gets both the bit and the disabled flag, since the bit hides it
// only while disabled.
void ShowCaption(CaptionLabelRecord& c, bool shown, bool enabled) {
  if (shown) c.Window.State &= ~CAPTION_HIDDEN_DISABLED;
  else c.Window.State |= CAPTION_HIDDEN_DISABLED;
  Enable(c.Window, shown && enabled);
}

char16_t* Text(StringId id) {
  const Result<char16_t*> text = GetString(id);
  return text.Ok() ? text.value : EmptyText;
}

uint32_t LevelNumber() { return SelectedLevelImage != nullptr ? ReadU32(SelectedLevelImage + LEV_LEVEL_NUMBER) : 0; }

// An index outside the table falls back to record 0, so callers get a valid record.
PlayerSetupRecord& LocalRecord() {
  return PlayerSetupTable[LocalPlayerIndex < MAX_PARTICIPANTS ? LocalPlayerIndex : 0];
}
// Turns the player number, counted from 1, into a row index: number 3 gives row 2. A number
// outside the rows, such as 0, gives row 0.
uint32_t LocalSlot() {
  const uint32_t number = LocalRecord().PlayerNumber;
  return number >= 1 && number <= SLOT_ROWS ? number - 1 : 0;
}
// Counts at least one record, because a single player has record 0 even when the setup count is 0.
uint32_t RecordsInUse() { return std::clamp(PlayerSetupCount.load(), 1u, MAX_PARTICIPANTS); }

bool SlotHeld(uint32_t slot) {
  for (uint32_t i = 0; i < RecordsInUse(); ++i)
    if (PlayerSetupTable[i].PlayerNumber == slot + 1) return true;
  return false;
}

uint32_t SlotColourValue(uint32_t slot) {
  return SelectedLevelImage != nullptr ? ReadU32(SelectedLevelImage + PlayerBlockOffset(slot + 1) + LPB_COLOUR) : 0;
}

// Compares the message argument with the addresses of the row's three buttons. Null means that the
// page is closed or that the argument belongs to no row, and then `slot` must not be used.
SlotRowRecord* RowOf(uintptr_t argument, uint32_t& slot) {
  if (Page == nullptr) return nullptr;
  for (slot = 0; slot < SLOT_ROWS; ++slot) {
    SlotRowRecord& row = Page->Rows[slot];
    for (const WindowRecord* w : {&row.Option.Window, &row.Open.Window, &row.Take.Window})
      if (reinterpret_cast<uintptr_t>(w) == argument) return &row;
  }
  return nullptr;
}

// Appends `name` (at most 19 characters) to the slot's names, cut where the
// slot's text would run past its end. Colour item 1 marks a player not yet
// ready, and colour item 0 follows the name.
void AppendSlotName(char16_t* text, const char16_t* name, bool ready) {
  uint32_t n = 0;
  while (n < SLOT_NAME_UNITS - 1 && text[n] != 0) ++n;
  // `lead` counts the comma, the space and the colour item in front of a name, `tail` the closing
  // colour item. A second name that is not ready takes 3 + 1 units besides its letters. If not
  // even one letter would fit, the text stays as it was, without a stray separator.
  const uint32_t room = SLOT_NAME_UNITS - 1, lead = (n > 0 ? 2 : 0) + 1, tail = ready ? 0 : 1;
  if (n + lead + tail >= room) return;
  if (n > 0) {
    text[n++] = u',';
    text[n++] = u' ';
  }
  text[n++] = ready ? COLOUR_ITEM_0 : COLOUR_ITEM_1;
  // Units from 0x8000 up are left out, but they still count towards the 19. Keeping `tail` free
  // ensures that the closing colour item and the final zero fit.
  for (uint32_t i = 0; i < NAME_SHOWN_UNITS && name[i] != 0 && n + tail < room; ++i)
    if (name[i] < 0x8000) text[n++] = name[i];
  if (!ready) text[n++] = COLOUR_ITEM_0;
  text[n] = 0;
}

void OnSlotsBack(uintptr_t) { RunPageCommand(PAGE_CMD_RETURN_TO_MAIN_PAGE, HOTSPOT_BACK); }
void OnSlotsContinue(uintptr_t) { RunPageCommand(PAGE_CMD_SEND_FIELD); }
void OnSlotsReadyToggle(uintptr_t) {
  // The argument is the BUTTON_PRESSED bit itself, not 0 or 1, so only zero and non-zero have a
  // meaning.
  if (Page != nullptr) RunPageCommand(PAGE_CMD_SLOTS_READY, Page->Ready.Window.State & BUTTON_PRESSED);
}
// The row handlers send the slot counted from 0, not the player number, and drop a message whose
// control is not on the open page.
void OnSlotOptionButton(uintptr_t a) {
  uint32_t slot = 0;
  if (RowOf(a, slot) != nullptr) RunPageCommand(PAGE_CMD_CYCLE_SLOT_OPTION, slot);
}
void OnSlotOpenButton(uintptr_t a) {
  uint32_t slot = 0;
  if (RowOf(a, slot) != nullptr) RunPageCommand(PAGE_CMD_TOGGLE_SLOT, slot);
}
void OnSlotTakeBox(uintptr_t a) {
  uint32_t slot = 0;
  if (RowOf(a, slot) != nullptr) RunPageCommand(PAGE_CMD_TAKE_SLOT, slot);
}

void OnPageKey(WindowRecord*, uint32_t key, uint32_t modifiers) { (void)FrontEndKeyDispatch(key, modifiers); }
const ScreenCallbacks PAGE_CALLBACKS = {nullptr, FrontEndScreenTick, nullptr, OnPageKey, nullptr};

// Built on first use and then kept for the whole run. Its links are offsets from the start of `p`,
// so the builder must be given that same block, and the size copied in OpenPage must cover all of
// it.
const SlotsPageRecord& PageTemplate() {
  static const SlotsPageRecord& t = []() -> const SlotsPageRecord& {
    static SlotsPageRecord p{};
    PageTemplateBuilder b(&p);
    b.Root(p.Root.Window, &WindowClass);
    // Add is needed here to link the panel under the root; FillScreen then replaces its anchors
    // and offsets, so the zeros passed do not matter.
    b.Add(p.Background.Window, p.Root.Window, &FillPanel, 0, 0, 0, 0, 0, FILL_REPEAT_RIGHT | FILL_REPEAT_DOWN);
    b.FillScreen(p.Background.Window);
    p.Background.FrameOrColour = MENU_TILE_FRAME;
    b.Add(p.Panel.Window, p.Root.Window, &ImageBox, 0, 0, 0, 0, 0, IMAGE_CENTRE_X | IMAGE_CENTRE_Y);
    b.FillScreen(p.Panel.Window);
    p.Panel.Frame = MENU_LIST_PAGE_FRAME;
    b.Add(p.Title.Label.Window, p.Root.Window, &CaptionLabel, -280, -164, 280, -140, WINDOW_HAS_TOOLTIP,
          CAPTION_CENTRE_X | CAPTION_CENTRE_Y);
    p.Title.Label.TextId = TEXT_TITLE;
    p.Title.Tooltip.Text = TEXT_TITLE_TIP;
    // Six edges bound five columns: head 1 runs from -180 to -60. The controls in the first four
    // columns end 4 short of the next edge, which leaves a gap.
    const int32_t columns[HEADS + 1] = {-280, -180, -60, 40, 110, 280};
    for (uint32_t i = 0; i < HEADS; ++i) {
      b.Add(p.Heads[i].Label.Window, p.Root.Window, &CaptionLabel, columns[i], -128, columns[i + 1], -108,
            HEAD_TIPS[i] != 0 ? WINDOW_HAS_TOOLTIP : 0, CAPTION_CENTRE_Y);
      p.Heads[i].Label.TextId = TEXT_HEADS + i;
      p.Heads[i].Tooltip.Text = HEAD_TIPS[i];
    }
    for (uint32_t i = 0; i < SLOT_ROWS; ++i) {
      SlotRowRecord& row = p.Rows[i];
      // Row 3 runs from -100 + 78 = -22 to 0, and row 4 starts at 4.
      const int32_t top = ROW_TOP + int32_t(i) * ROW_HEIGHT, bottom = top + ROW_HEIGHT - 4;
      b.Add(row.Label.Window, p.Root.Window, &CaptionLabel, columns[0], top, columns[1] - 4, bottom, 0,
            CAPTION_CENTRE_Y | CAPTION_HIDDEN_DISABLED);
      row.Label.TextId = TEXT_ROW_LABELS + i;
      b.Add(row.Option.Window, p.Root.Window, &PushButton, columns[1], top, columns[2] - 4, bottom,
            WINDOW_FOCUSABLE | WINDOW_DISABLED, LABEL_HIDDEN_DISABLED);
      row.Option.Message = MESSAGE_OPTION;
      row.Option.Label = SLOT_OPTION_BASE + 1;
      b.Add(row.Open.Window, p.Root.Window, &PushButton, columns[2], top, columns[3] - 4, bottom,
            WINDOW_FOCUSABLE | WINDOW_DISABLED, 0);
      row.Open.Message = MESSAGE_OPEN;
      row.Open.Label = TEXT_SLOT_CLOSED;
      // Unlike Ready, this box has no BUTTON_TOGGLE. Its pressed state is set by
      // ShowPlayerSlotsPage and ChooseSlotTakeBox, which keep the choice to one row.
      b.Add(row.Take.Window, p.Root.Window, &CheckBox, columns[3], top, columns[4] - 4, bottom,
            WINDOW_FOCUSABLE | WINDOW_DISABLED, BUTTON_ACTS_ON_PRESS | INACTIVE);
      row.Take.Message = MESSAGE_TAKE;
      row.Take.Label = TEXT_TAKE;
      b.Add(row.Names.Window, p.Root.Window, &CaptionLabel, columns[4], top, columns[5], bottom, 0,
            CAPTION_CENTRE_Y | CAPTION_HIDDEN_DISABLED);
      row.Names.TextId = EMPTY_STRING_ID;  // the copy refers to SlotNameTexts
    }
    b.Add(p.LevelLine.Window, p.Root.Window, &CaptionLabel, -280, 84, 280, 102, 0, CAPTION_CENTRE_Y);
    p.LevelLine.TextId = TEXT_LEVEL_LINE;
    b.Add(p.Description.Window, p.Root.Window, &TextBox, -280, 104, 280, 124, 0, 0);
    p.Description.WrapWidth = 560;
    b.Add(p.Ready.Window, p.Root.Window, &CheckBox, -60, 128, 60, 152, WINDOW_FOCUSABLE,
          BUTTON_ACTS_ON_PRESS | BUTTON_TOGGLE);
    p.Ready.Message = MESSAGE_READY;
    p.Ready.Label = TEXT_READY;
    b.Add(p.Back.Window, p.Root.Window, &PushButton, -280, 128, -120, 152, WINDOW_FOCUSABLE, BUTTON_CANCEL);
    p.Back.Message = MESSAGE_BACK;
    p.Back.Label = TEXT_BACK;
    b.Add(p.Continue.Window, p.Root.Window, &PushButton, 120, 128, 280, 152, WINDOW_FOCUSABLE, BUTTON_DEFAULT);
    p.Continue.Message = MESSAGE_CONTINUE;
    p.Continue.Label = TEXT_CONTINUE;
    return p;
  }();
  return t;
}

// Returns true at once if the page is already open. False means the template could not be copied;
// images loaded by then stay held until ClosePlayerSlotsPage.
bool OpenPage() {
  if (Page != nullptr) return true;
  const Result<GfxResource*> images = GraphicsVectors.LoadGfxFile(u"gfx\\panel\\menue.gfx");
  PageImages = images.Ok() ? images.value : nullptr;
  const SlotsPageRecord& source = PageTemplate();
  const Result<WindowRecord*> copy = CopyScreenTemplate(&source, sizeof(source));
  if (copy.Failed()) return false;
  Page = reinterpret_cast<SlotsPageRecord*>(copy.value);
  // Images go into the copy and not the template, because the template outlives them: they are
  // freed at each close.
  Page->Background.Images = Page->Panel.Images = PageImages;
  for (uint32_t i = 0; i < SLOT_ROWS; ++i) {
    SlotRowRecord& row = Page->Rows[i];
    row.Names.Window.State |= CAPTION_TEXT_REFERENCE;
    row.Names.Text = SlotNameTexts[i];
    row.Option.ClickSample = row.Open.ClickSample = row.Take.ClickSample = ButtonSamples[0];
  }
  Page->Ready.ClickSample = Page->Back.ClickSample = Page->Continue.ClickSample = ButtonSamples[0];
  OpenScreen(&Page->Root.Window, &PAGE_CALLBACKS);
  return true;
}

// Every control of the rows moved by `dx`, once laid out again.
void ShiftRows(int32_t dx) {
  // Only offsets change, and they add up, so this may run once per page copy. The labels and names
  // move with the buttons; the column heads stay where they are.
  for (SlotRowRecord& row : Page->Rows)
    for (WindowRecord* w : {&row.Label.Window, &row.Option.Window, &row.Open.Window, &row.Take.Window, &row.Names.Window}) {
      w->LeftOffset += dx;
      w->RightOffset += dx;
    }
}

}  // namespace

// One text per row, which the names captions point at. RefreshSlotsPage rebuilds them in a network
// game and leaves them empty otherwise.
char16_t SlotNameTexts[SLOT_ROWS][SLOT_NAME_UNITS] = {};

// Each showing starts afresh: slots, player numbers and ready marks return to the level's
// defaults, and earlier choices are lost.
void ShowPlayerSlotsPage() {
  // This closes the slots page too, so OpenPage makes a new copy and ShiftRows starts from the
  // template's offsets.
  ClosePageScreens();
  if (!OpenPage()) return;
  OutputPageShown(MENU_PAGE_SLOTS);
  const LevelSlotCounts slots = ReadLevelSlotCounts(SelectedLevelImage);
  for (uint32_t s = 0; s < SLOT_ROWS; ++s) {
    SlotRowRecord& row = Page->Rows[s];
    const uint32_t number = s + 1;
    // With 2 player slots and 4 in play, rows 0 and 1 can be taken, rows 2 and 3 are labelled but
    // cannot be taken, and the rest are hidden.
    const bool player = number <= slots.Players, inPlay = number <= slots.InPlay;
    ShowCaption(row.Label, inPlay, player);
    ShowCaption(row.Names, inPlay, player);
    Enable(row.Open.Window, inPlay);
    SetInactive(row.Open.Window, !inPlay);
    row.Open.Label = inPlay ? TEXT_SLOT_OPEN : TEXT_SLOT_CLOSED;
    Enable(row.Option.Window, false);
    Enable(row.Take.Window, player);
    SetInactive(row.Take.Window, !player);
    row.Take.Window.State &= ~BUTTON_PRESSED;
    PlayerSlotFlags[number] = inPlay ? SLOT_IN_PLAY : SLOT_CLOSED;
    // Player 2 with colour value 3 passes 5. The sum is made in 64 bits so that a huge value in
    // the level cannot wrap round to a small one.
    row.Option.Label = CatalogueTextId(SLOT_OPTION_BASE, number + uint64_t(SlotColourValue(s)));
  }
  for (uint32_t i = 0; i < MAX_PARTICIPANTS; ++i) {
    if (i < RecordsInUse()) PlayerSetupTable[i].PlayerNumber = i % slots.Players + 1;
    PlayerSetupTable[i].ReadyCount = 0;
    PlayerSetupTable[i].SlotsReadyMark = 0;
  }
  for (uint32_t i = 0; i < RecordsInUse(); ++i) Page->Rows[PlayerSetupTable[i].PlayerNumber - 1].Open.Label = TEXT_SLOT_PLAYER;
  // The own box must be pressed before the refresh, which goes by it when it enables the option
  // button.
  SlotRowRecord& own = Page->Rows[LocalSlot()];
  own.Take.Window.State |= BUTTON_PRESSED;
  Enable(own.Take.Window, true);
  RefreshSlotsPage();
  // A single player has nobody to wait for, so continue is offered at once and ready is disabled.
  // In a network game continue starts disabled until EnableSlotsContinue turns it on, and only the
  // host can go back.
  if (!Network()) {
    ShiftRows(SINGLE_PLAYER_SHIFT);
    Enable(Page->Ready.Window, false);
    Enable(Page->Continue.Window, true);
    Enable(Page->Back.Window, true);
  } else {
    Page->Ready.Window.State &= ~BUTTON_PRESSED;
    Enable(Page->Ready.Window, true);
    Enable(Page->Continue.Window, false);
    Enable(Page->Back.Window, IsHost());
    SetInactive(Page->Continue.Window, IsClient());
  }
  // Needed after ShiftRows, since changed offsets take effect only when the screens are laid out
  // again.
  RelayoutAllScreens();
  char16_t* title = Text(CatalogueTextId(LEVEL_TITLE_BASE, LevelNumber()));
  title[0] = COLOUR_ITEM_0;
  SetTextParameter(0, title, Text(TEXT_LEVEL_LINE));
}

void ClosePlayerSlotsPage() {
  if (Page != nullptr) {
    // Queued messages can still hold addresses of this page's controls, so they are dropped before
    // the copy is freed. The images go last, after the records that point at them.
    DropGuiMessagesInto(Page, sizeof(*Page));
    IgnoreFailure(CloseScreen(&Page->Root.Window));
    FreeTemplateCopy(&Page->Root.Window);
  }
  Page = nullptr;
  // Done even without a page, because OpenPage can load the images and then fail to copy the
  // template.
  if (PageImages != nullptr) GraphicsVectors.FreeGfxFile(PageImages);
  PageImages = nullptr;
}

// Works everything out anew from the slot flags, the setup records and the pressed boxes, so it
// can be called after any change. Later steps override earlier ones, so their order matters.
void RefreshSlotsPage() {
  if (Page == nullptr) return;
  const LevelSlotCounts slots = ReadLevelSlotCounts(SelectedLevelImage);
  const uint32_t localSlot = LocalSlot();
  // In a network game the local player's own row is locked once that player is marked ready.
  const bool localLocked = Network() && PlayerSetupTable[LocalPlayerIndex < MAX_PARTICIPANTS ? LocalPlayerIndex : 0].SlotsReadyMark != 0;
  // Each level has 16 consecutive description numbers, one per player number: level 3 seen from
  // row 1 gives 48 + 2 = 50.
  Page->Description.TextId = CatalogueTextId(LEVEL_DESCRIPTION_BASE, 16 * uint64_t(LevelNumber()) + localSlot + 1);
  InvalidateWindow(&Page->Description.Window);
  for (uint32_t s = 0; s < SLOT_ROWS; ++s) {
    SlotRowRecord& row = Page->Rows[s];
    const bool locked = localLocked && s == localSlot;
    const bool closed = PlayerSlotFlags[s + 1] == SLOT_CLOSED;
    const bool player = s + 1 <= slots.Players;
    SetInactive(row.Option.Window, false);
    // The order of these tests decides who may set an option. The pressed row comes first, so even
    // a client can set its own. Next, closed rows and all of a client's other rows are ruled out.
    // The host may not touch other player slots, but it may set the rows beyond them, as a single
    // player may set both kinds.
    if (row.Take.Window.State & BUTTON_PRESSED) Enable(row.Option.Window, !locked);
    else if (closed) {
      Enable(row.Option.Window, false);
      SetInactive(row.Option.Window, true);
    } else if (IsClient()) Enable(row.Option.Window, false);
    else if (player) Enable(row.Option.Window, !IsHost() && !locked);
    else Enable(row.Option.Window, !locked);
    // Off for every row at first; the loop further down turns it on again where the slot may be
    // opened or closed.
    Enable(row.Open.Window, false);
    row.Open.Label = closed ? TEXT_SLOT_CLOSED : TEXT_SLOT_OPEN;
    const bool takeOff = closed || !player;
    SetInactive(row.Take.Window, takeOff);
    Enable(row.Take.Window, !takeOff && !locked);
  }
  for (uint32_t i = 0; i < RecordsInUse(); ++i) {
    const uint32_t number = PlayerSetupTable[i].PlayerNumber;
    if (number >= 1 && number <= SLOT_ROWS) Page->Rows[number - 1].Open.Label = TEXT_SLOT_PLAYER;
  }
  // A client cannot open or close slots. Elsewhere each slot the level has in play can be switched
  // while no player holds it, including one now closed, so that it can be opened again.
  if (!IsClient())
    for (uint32_t s = 0; s < slots.InPlay; ++s) {
      const bool locked = localLocked && s == localSlot;
      Enable(Page->Rows[s].Open.Window, !locked && !SlotHeld(s));
    }
  // AppendSlotName adds to what is there, so without this each refresh would repeat the names.
  for (char16_t* text : SlotNameTexts) text[0] = 0;
  if (Network()) {
    for (uint32_t i = 0; i < RecordsInUse(); ++i) {
      const uint32_t number = PlayerSetupTable[i].PlayerNumber;
      if (number >= 1 && number <= SLOT_ROWS)
        AppendSlotName(SlotNameTexts[number - 1], PlayerSetupTable[i].Name, PlayerSetupTable[i].SlotsReadyMark != 0);
    }
  } else {
    for (SlotRowRecord& row : Page->Rows) Enable(row.Names.Window, false);
  }
  // While ready is checked no slot can be taken. The Enabled test keeps boxes off that the row
  // loop has already disabled.
  const bool readyChecked = (Page->Ready.Window.State & BUTTON_PRESSED) != 0;
  for (SlotRowRecord& row : Page->Rows)
    if ((row.Take.Window.State & INACTIVE) == 0) Enable(row.Take.Window, !readyChecked && Enabled(row.Take.Window));
  // Only the first taker of a slot sets its option.
  const PlayerSetupRecord& local = LocalRecord();
  for (uint32_t i = 0; i < RecordsInUse(); ++i) {
    const PlayerSetupRecord& other = PlayerSetupTable[i];
    // ReadyCount gives the order of taking: if the local count is 2 and another player in the same
    // slot has 1, the local option button goes off. This comes last so that no earlier step turns
    // it on again.
    if (&other != &local && other.PlayerNumber == local.PlayerNumber && other.ReadyCount < local.ReadyCount)
      Enable(Page->Rows[localSlot].Option.Window, false);
  }
}

// Answers from the state the last refresh left, where closed slots and those beyond the player
// slots are inactive. A slot past the last row counts as inactive too.
bool SlotTakeBoxInactive(uint32_t slot) {
  // Without the page (a machine that shows another one) the command still runs as on the others.
  return slot >= SLOT_ROWS || (Page != nullptr && (Page->Rows[slot].Take.Window.State & INACTIVE) != 0);
}

// Makes the take boxes act as one choice: pressing one releases the others. The option buttons
// follow only at the next RefreshSlotsPage.
void ChooseSlotTakeBox(uint32_t slot) {
  if (Page == nullptr || slot >= SLOT_ROWS) return;
  for (uint32_t s = 0; s < SLOT_ROWS; ++s) {
    if (s == slot) Page->Rows[s].Take.Window.State |= BUTTON_PRESSED;
    else Page->Rows[s].Take.Window.State &= ~BUTTON_PRESSED;
    InvalidateWindow(&Page->Rows[s].Take.Window);
  }
}

// The text lasts until the page is shown anew, since RefreshSlotsPage leaves option labels alone.
void SetSlotOptionText(uint32_t slot, uint32_t textId) {
  if (Page == nullptr || slot >= SLOT_ROWS) return;
  Page->Rows[slot].Option.Label = textId;
  InvalidateWindow(&Page->Rows[slot].Option.Window);
}

// Goes to the same output as the page numbers, so it must differ from all of them.
constexpr uint32_t MARK_SLOTS_CONTINUE = 50;

// Each call with true reports the mark again, even if the button was already enabled.
// ShowPlayerSlotsPage enables the button directly and so reports no mark.
void EnableSlotsContinue(bool enabled) {
  if (Page == nullptr) return;
  Enable(Page->Continue.Window, enabled);
  // A test's script may wait for the host's continue to be offered.
  if (enabled) OutputPageShown(MARK_SLOTS_CONTINUE);
}

// The table is indexed by the low byte of the message id. Handlers whose index is not below
// `count` are left out, and other entries keep their values.
void RegisterPlayerSlotsHandlers(GuiMessageHandler* table, uint32_t count) {
  const struct {
    uint32_t index;
    GuiMessageHandler handler;
  } handlers[] = {{MESSAGE_BACK & 0xff, OnSlotsBack},         {MESSAGE_CONTINUE & 0xff, OnSlotsContinue},
                  {MESSAGE_READY & 0xff, OnSlotsReadyToggle}, {MESSAGE_OPTION & 0xff, OnSlotOptionButton},
                  {MESSAGE_OPEN & 0xff, OnSlotOpenButton},    {MESSAGE_TAKE & 0xff, OnSlotTakeBox}};
  for (const auto& h : handlers)
    if (h.index < count) table[h.index] = h.handler;
}

SlotRowView CurrentSlotRow(uint32_t slot) {
  SlotRowView view{};
  if (Page == nullptr || slot >= SLOT_ROWS) return view;
  const SlotRowRecord& row = Page->Rows[slot];
  // The bit hides a caption only while it is disabled, so either a clear bit or an enabled window
  // means it is shown.
  view.LabelShown = (row.Label.Window.State & CAPTION_HIDDEN_DISABLED) == 0 || Enabled(row.Label.Window);
  view.LabelEnabled = Enabled(row.Label.Window);
  view.OptionEnabled = Enabled(row.Option.Window);
  view.OptionInactive = (row.Option.Window.State & INACTIVE) != 0;
  view.OptionText = row.Option.Label;
  view.OpenEnabled = Enabled(row.Open.Window);
  view.OpenInactive = (row.Open.Window.State & INACTIVE) != 0;
  view.OpenText = row.Open.Label;
  view.TakeEnabled = Enabled(row.Take.Window);
  view.TakeInactive = (row.Take.Window.State & INACTIVE) != 0;
  view.TakeChecked = (row.Take.Window.State & BUTTON_PRESSED) != 0;
  view.NamesShown = (row.Names.Window.State & CAPTION_HIDDEN_DISABLED) == 0 || Enabled(row.Names.Window);
  // Shows whether ShiftRows has run: -280 as built, -184 after the single player shift.
  view.Left = row.Label.Window.LeftOffset;
  return view;
}

// With the page closed the view keeps its defaults, so the other fields mean something only when
// Shown is true.
SlotsPageView CurrentSlotsPage() {
  SlotsPageView view{};
  if (Page == nullptr) return view;
  view.Shown = true;
  view.ReadyEnabled = Enabled(Page->Ready.Window);
  view.ContinueEnabled = Enabled(Page->Continue.Window);
  view.BackEnabled = Enabled(Page->Back.Window);
  view.DescriptionId = Page->Description.TextId;
  return view;
}
