/*
 * Builds and serves the front end's base screen: a room view with titles, lists of levels and
 * saved games, a bottom bar and a stack of menu pages on top. PageTemplate lays the whole record
 * out once, with window links stored as offsets; OpenMenuPage copies it, fills the lists from two
 * folders and opens it, and CloseMenuPage takes it down again. Page is null while nothing is open,
 * and most functions test it first. Clicks come back as messages through FrontEndEventTable, and
 * the handlers match them to a row and set FrontEndAction, which is how a choice leaves this code.
 */
#include "ui/frontend/front_end_page.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "graphics/fonts.h"
#include "graphics/graphics_vectors.h"
#include "gui/buttons.h"
#include "gui/caption_label.h"
#include "gui/gui_messages.h"
#include "gui/panels.h"
#include "gui/value_bars.h"
#include "gui/window_records.h"
#include "platform/bytes.h"
#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/file_services.h"
#include "platform/kernel_vectors.h"
#include "platform/settings.h"
#include "resources/resource_files.h"
#include "resources/string_tables.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/net/net_peers.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/hq_room.h"
#include "world/world_view.h"
#include "ui/frontend/briefing.h"
#include "ui/frontend/catalogue_page.h"
#include "ui/frontend/player_slots.h"
#include "ui/frontend/menu_commands.h"
#include "ui/frontend/menu_links.h"
#include "ui/frontend/menu_window.h"
#include "ui/frontend/network_pages.h"
#include "ui/ingame/game_screen.h"
#include "world/player_records.h"

namespace {

// Texts of slot 0x21.
constexpr StringId TEXT_TITLE = 0x2154, TEXT_SAVED_GAMES = 0x2156, TEXT_LEVELS = 0x2157, TEXT_ROOM = 0x21e0;
constexpr MessageId MESSAGE_LEVEL_ENTRY = MakeMessageId(FRONT_END_GROUP, 0x70);
constexpr MessageId MESSAGE_SAVE_ENTRY = MakeMessageId(FRONT_END_GROUP, 0x71);
constexpr MessageId MESSAGE_HOTSPOT_BUTTON = MakeMessageId(FRONT_END_GROUP, 0x6f);
// One more than the highest message number used here, 0x71, so that the low byte of each message
// id can index the handler table directly.
constexpr uint32_t FRONT_END_GROUP_ENTRIES = 0x72;
// The hall's hotspots the page offers beside its lists: options and information.
constexpr uint32_t HOTSPOT_BUTTONS = 2;
// Shares its index with HOTSPOT_BUTTON_TEXT and with the buttons in Page->Hotspots, so the three
// must stay in step.
constexpr uint32_t HOTSPOT_OF_BUTTON[HOTSPOT_BUTTONS] = {1, 2};
constexpr StringId HOTSPOT_BUTTON_TEXT[HOTSPOT_BUTTONS] = {0x2123, 0x2145};
constexpr int32_t HOTSPOT_BUTTON_TOP = 430, HOTSPOT_BUTTON_WIDTH = 160;
// Zero can't mean "no link", because offset 0 is the root window, the parent of most records.
constexpr size_t NO_LINK = ~size_t(0);
// Bounds the directory listing, not the rows: files past the 64th record are not looked at even
// when rows are still free.
constexpr uint32_t LISTING_RECORDS = 64;
constexpr uint32_t SAVE_HEADER_BYTES = 0x200;
constexpr uint32_t SAVE_NAME_AT = 0x100;
// The name's terminator must turn up within these units, or SaveHeaderLabel rejects the header.
constexpr uint32_t SAVE_NAME_SEARCH_UNITS = 36;
constexpr uint32_t TITLE_UNITS = 96;
constexpr int32_t ENTRY_WIDTH = 272, ENTRY_HEIGHT = 22, LIST_TOP = 96;
// The level column covers 40 to 312, which leaves 24 units before the save column at 336; that one
// ends at 608.
constexpr int32_t LEVEL_COLUMN = 40, SAVE_COLUMN = 336;
constexpr uint32_t BLACK = 0xff000000u;
constexpr int32_t TRANSFER_BAR_WIDTH = 144, TRANSFER_BAR_HEIGHT = 32, BAR_MARGIN = 4;
constexpr int32_t STATUS_CAPTION_WIDTH = 200;

// Button has to stay the first member: EntryDraw receives only the window and casts it back to
// this record to reach Label.
struct MenuEntryRecord {
  PushButtonRecord Button;
  char16_t Label[MENU_LABEL_UNITS];
  char16_t File[MENU_FILE_UNITS];
};

// Root has to stay first, since the opened copy is handled through its root window pointer and
// children name offset 0 as their parent. The order of the other members is free; the stacking
// order comes from the list in PageTemplate.
struct MenuPageRecord {
  ScreenRootRecord Root;
  WorldView RoomView;  // first: drawn under everything else
  FillPanelRecord TopBar;
  CaptionLabelRecord Title;
  CaptionLabelRecord Room;
  CaptionLabelRecord LevelHeading;
  CaptionLabelRecord SaveHeading;
  CaptionLabelRecord Ticker;
  MenuEntryRecord Levels[MENU_ENTRIES_PER_LIST];
  MenuEntryRecord Saves[MENU_ENTRIES_PER_LIST];
  // The bottom bar: the hotspot's caption frame, the status caption and the
  // transfer bar of a network game's blocks.
  FillPanelRecord BottomBar;
  RoomCaptionRecord Caption;
  CaptionLabelRecord Status;
  ProgressBarRecord Transfer;
  PushButtonRecord Hotspots[HOTSPOT_BUTTONS];
  MenuWindowRecord Menu;  // the menu pages over the lists, which stand in for the room
};

// The open page's copy of the template, owned here from OpenMenuPage to CloseMenuPage and null
// otherwise.
MenuPageRecord* Page = nullptr;
// Loaded and freed here, but also held by the bottom bar and the menu pages, so a new pointer must
// be handed on to them as PrepareMenuImagesAgain does.
GfxResource* MenuImages = nullptr;
// The captions point at these buffers instead of holding copies, so new text shows after a redraw
// without touching the caption records. The buffers must therefore outlive the page.
char16_t TitleText[TITLE_UNITS];
char16_t RoomText[TITLE_UNITS];
char16_t TickerText[TICKER_LINE_UNITS];
uint32_t LevelCount = 0, SaveCount = 0;
// Set once and not cleared, so closing and reopening the page does not apply the switch again.
bool KarteUsed = false;
// The status caption's text, kept from one opening to the next.
StringId StatusCaptionText = STATUS_LINE_FIRST_TEXT;

// The target must already be terminated. Text that does not fit is cut and the result stays
// terminated: with a capacity of 8, adding "ab" to "level\" gives "level\a".
void Append(char16_t* to, uint32_t capacity, const char16_t* text) {
  uint32_t n = 0;
  while (n + 1 < capacity && to[n] != 0) ++n;
  for (uint32_t i = 0; text[i] != 0 && n + 1 < capacity; ++i) to[n++] = text[i];
  to[n] = 0;
}

// A string-table text as plain units (control items dropped), cut to fit.
void CopyText(char16_t* to, uint32_t capacity, StringId id) {
  // Emptied before the lookup, so a missing text leaves an empty string. LevelLabel relies on this
  // to fall back to the file name.
  to[0] = 0;
  const Result<char16_t*> text = GetString(id);
  if (text.Failed()) return;
  uint32_t n = 0;
  for (const char16_t* c = text.value; *c != 0 && n + 1 < capacity; ++c)
    if (*c < 0x8000) to[n++] = *c;
  to[n] = 0;
}

// Plain ASCII letters, digits, underscore and hyphen only; path separators, colons, dots and
// spaces are all refused.
bool IsBareUnit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

// "name.ext" with a bare name and the given extension (compared without case).
bool IsBareFileName(const char16_t* name, const char16_t* extension) {
  uint32_t n = 0;
  while (name[n] != 0 && IsBareUnit(name[n])) ++n;
  // The 5 stands for the dot, three extension letters and the terminator, so an accepted name fits
  // MENU_FILE_UNITS uncut.
  if (n == 0 || n + 5 > MENU_FILE_UNITS || name[n] != u'.') return false;
  // The rest after the first dot must equal the extension as a whole: "a.LEV" passes for "lev",
  // while "a.b.lev" fails because "b.lev" is compared.
  return KernelVectors.CompareWideNoCase(name + n + 1, extension) == 0;
}

// The path buffer must hold LEVEL_PATH_UNITS. It is cleared first, so neither folder nor name may
// point into it.
void JoinFolder(char16_t* path, const char16_t* folder, const char16_t* name) {
  path[0] = 0;
  Append(path, LEVEL_PATH_UNITS, folder);
  Append(path, LEVEL_PATH_UNITS, name);
}

// Disabling also hides the row, because EntryDraw draws nothing for a disabled window.
void ClearEntry(MenuEntryRecord& entry) {
  entry.Label[0] = entry.File[0] = 0;
  entry.Button.Window.Flags |= WINDOW_DISABLED;
}

// Both strings are copied, so the caller may free or reuse its buffers straight away.
void SetEntry(MenuEntryRecord& entry, const char16_t* label, const char16_t* file) {
  entry.Label[0] = entry.File[0] = 0;
  Append(entry.Label, MENU_LABEL_UNITS, label);
  Append(entry.File, MENU_FILE_UNITS, file);
  entry.Button.Window.Flags &= ~WINDOW_DISABLED;
}

// The level's title text, or its file name when it has none.
bool LevelLabel(const char16_t* file, char16_t* label) {
  char16_t path[LEVEL_PATH_UNITS];
  JoinFolder(path, u"level\\", file);
  const Result<LoadedFile> loaded = LoadFileAllocSized(path);
  if (loaded.Failed()) return false;
  const auto* level = static_cast<const uint8_t*>(loaded.value.data);
  // The level number is read only after the check has passed, and the result is kept in a flag so
  // that the file block is freed on both outcomes.
  const bool good = CheckLevelFile(level, loaded.value.size, path).Ok();
  if (good) CopyText(label, MENU_LABEL_UNITS, LEVEL_TITLE_TEXT_BASE + ReadU32(level + LEV_LEVEL_NUMBER));
  IgnoreFailure(KernelVectors.MemoryVectors.Free(loaded.value.data));
  if (good && label[0] == 0) Append(label, MENU_LABEL_UNITS, file);
  return good;
}

// The name the player typed, from the saved game's header.
bool SaveLabel(const char16_t* file, char16_t* label) {
  char16_t path[LEVEL_PATH_UNITS];
  JoinFolder(path, u"save\\", file);
  const Result<FileHandle> opened = OpenFile(0, path);
  if (opened.Failed()) return false;
  uint8_t header[SAVE_HEADER_BYTES];
  // A file shorter than the header fails here and gets no row. The handle is closed before the
  // result is looked at, so no path leaves it open.
  const bool read = ReadFileExact(SAVE_HEADER_BYTES, header, opened.value).Ok();
  CloseFile(opened.value);
  if (!read || !SaveHeaderLabel(header, SAVE_HEADER_BYTES, label)) return false;
  if (label[0] == 0) Append(label, MENU_LABEL_UNITS, file);
  return true;
}

// Lists the matching files and gives a row to each one that has a bare name and a label. Returns
// the number of rows used, which is 0 when the listing block can't be allocated.
uint32_t FillList(MenuEntryRecord (&entries)[MENU_ENTRIES_PER_LIST], const char16_t* pattern,
                  const char16_t* extension, bool (*labelOf)(const char16_t*, char16_t*)) {
  // Rows are cleared before anything can fail, so entries from an earlier listing don't survive.
  for (MenuEntryRecord& entry : entries) ClearEntry(entry);
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(LISTING_RECORDS * LISTING_RECORD_BYTES);
  if (block.Failed()) return 0;
  auto* records = static_cast<char16_t*>(block.value);
  const ListingResult listing = ListDirectory(LIST_FILES, 0, LISTING_RECORDS * LISTING_RECORD_BYTES, records, pattern);
  uint32_t used = 0;
  for (uint32_t i = 0; i < listing.count && used < MENU_ENTRIES_PER_LIST; ++i) {
    const char16_t* name = records + i * LISTING_RECORD_UNITS;
    char16_t label[MENU_LABEL_UNITS] = {};
    // A rejected file takes no row, so the used rows stay together at the front: if the second of
    // three files is bad, the third lands in row 1.
    if (IsBareFileName(name, extension) && labelOf(name, label)) SetEntry(entries[used++], label, name);
  }
  IgnoreFailure(KernelVectors.MemoryVectors.Free(block.value));
  return used;
}

// Works without an open page, since it writes only the static buffers. The second line reads like
// "<room text> 12: level\abc.lev", with the part from the colon on left out while LevelPath is
// empty.
void FillTitles() {
  CopyText(TitleText, TITLE_UNITS, TEXT_TITLE);
  CopyText(RoomText, TITLE_UNITS, TEXT_ROOM);
  constexpr uint32_t ROOM_DIGITS = 10;
  char16_t number[ROOM_DIGITS + 2];
  KernelVectors.FormatNumber(FORMAT_TERMINATE, 0, ROOM_DIGITS, 1, NumberValue{FrontEndRoom}, number);
  Append(RoomText, TITLE_UNITS, u" ");
  Append(RoomText, TITLE_UNITS, number);
  if (LevelPath[0] != 0) {
    Append(RoomText, TITLE_UNITS, u": ");
    Append(RoomText, TITLE_UNITS, LevelPath);
  }
}

void FillMenu() {
  FillTitles();
  // The titles are refreshed even with no page open; the rows live in the page record and need
  // one.
  if (Page == nullptr) return;
  LevelCount = FillList(Page->Levels, u"level\\*.lev", u"lev", LevelLabel);
  SaveCount = FillList(Page->Saves, u"save\\*.sve", u"sve", SaveLabel);
  InvalidateWindow(&Page->Root.Window);
}

// "KARTE=" while unused: the good level of that bare name in "level\" is
// chosen at once.
void ApplyLevelSwitch() {
  constexpr char SWITCH[] = "KARTE=\"";
  if (KarteUsed || Page == nullptr || CurrentCataloguePage().LevelSwitchUsed) return;
  // The switch text includes the opening quote, so the value begins right behind it. The
  // terminator is left out of the length: 7 characters, not 8.
  const char* entry = KernelVectors.FindCommandSwitch(sizeof(SWITCH) - 1, SWITCH);
  if (entry == nullptr) return;
  // Marked as used before the value is checked, so a malformed name or a bad level is not tried
  // again on the next showing.
  KarteUsed = true;
  const char* value = entry + sizeof(SWITCH) - 1;
  char16_t name[MENU_FILE_UNITS] = {};
  uint32_t n = 0;
  for (; value[n] != '"'; ++n) {
    const unsigned char c = static_cast<unsigned char>(value[n]);
    // The test for control characters also stops at the terminating zero when the closing quote is
    // missing. The length test leaves room for ".lev" and its terminator.
    if (c < 0x20 || n + 5 >= MENU_FILE_UNITS || !IsBareUnit(char16_t(c))) return;
    name[n] = char16_t(c);
  }
  // For KARTE="abc" the loop stops at n = 3 and value[4] must be the terminator; an empty name or
  // trailing text makes the switch ignored.
  if (n == 0 || value[n + 1] != 0) return;  // the quote must end the switch
  Append(name, MENU_FILE_UNITS, u".lev");
  // A good level past the page's rows is chosen too: the rows only show the first ones.
  char16_t label[MENU_LABEL_UNITS] = {};
  // Loads the file once just to test it, so a bad level named by the switch is passed over
  // quietly. An error from the choice itself is reported.
  if (!LevelLabel(name, label)) return;
  if (const Status chosen = ChooseLevelFile(name); chosen.Failed()) IgnoreFailure(ReportErrorVector(chosen));
}

// --- The entry buttons: a push button whose label is its own text.

void EntryDraw(WindowRecord* window, ClipRect clip) {
  if (window->Flags & WINDOW_DISABLED) return;
  const MenuEntryRecord* entry = reinterpret_cast<const MenuEntryRecord*>(window);
  // When the lock fails only the button's face is skipped; WindowDraw below still runs.
  if (GraphicsVectors.Lock().Ok()) {
    const bool pressed = (window->State & BUTTON_PRESSED) != 0;
    const uint32_t base = FRAME_PUSH_NORMAL + (pressed ? FRAME_PUSH_PRESSED_OFFSET : 0);
    DrawWinGfxFrameSet(window, base, base, clip);
    const uint32_t style = pressed ? WindowStyle.PressedTextStyle : WindowStyle.NormalTextStyle;
    const TextSize size = MeasureText(style, entry->Label);
    // Centres the label by half the spare space: a text 100 wide in a row 272 wide starts 86 from
    // its left edge.
    const TextPoint at{window->Left + ((window->Width - size.Width) >> 1),
                       window->Top + ((window->Height - size.Height) >> 1)};
    DrawFocusLabel(window, entry->Label, style, at, clip);
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

// A push button in all but its drawing. The copy is made on the first call, so it does not depend
// on the order in which files initialise their globals.
const WindowClassTable& EntryClass() {
  static const WindowClassTable table = [] {
    WindowClassTable t = PushButton;
    t.Draw = EntryDraw;
    return t;
  }();
  return table;
}

// --- The root: the menu picture tiled over the screen, then the windows.

void MenuRootDraw(WindowRecord* window, ClipRect clip) {
  if (MenuImages != nullptr && GraphicsVectors.Lock().Ok()) {
    const Result<ImageSize> tile = GraphicsVectors.GetImageSize(MenuImages, MENU_TILE_FRAME);
    // The sizes must be above zero, or the loops below would never advance. Tiles start at the
    // window's top left corner and may run past its right and bottom edges.
    if (tile.Ok() && tile.value.Width > 0 && tile.value.Height > 0)
      for (int32_t y = window->Top; y < window->Bottom; y += tile.value.Height)
        for (int32_t x = window->Left; x < window->Right; x += tile.value.Width)
          GraphicsVectors.DrawImage(DisplaySurface, MenuImages, MENU_TILE_FRAME, x, y, clip);
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

const WindowClassTable& MenuRootClass() {
  static const WindowClassTable table = [] {
    WindowClassTable t = DEFAULT_WINDOW_CLASS;
    t.Draw = MenuRootDraw;
    return t;
  }();
  return table;
}

// The dispatcher's answer is dropped, so a key it does not know ends here.
void OnMenuKey(WindowRecord*, uint32_t key, uint32_t modifiers) { (void)FrontEndKeyDispatch(key, modifiers); }

const ScreenCallbacks MENU_CALLBACKS = {nullptr, FrontEndScreenTick, nullptr, OnMenuKey, nullptr};

// Resets the record and writes its links as offsets within the page, not as pointers, so the
// template can be copied to another address. Anchors stay at their cleared value until the caller
// sets them.
void TemplateRecord(WindowRecord& w, const WindowClassTable* cls, size_t parent, size_t next, int32_t left,
                    int32_t top, int32_t right, int32_t bottom, uint32_t flags = 0, uint32_t state = 0) {
  w = WindowRecord{};
  w.Class = cls;
  w.Width = w.Height = TEMPLATE_UNRELOCATED;
  w.Parent = parent == NO_LINK ? TEMPLATE_NO_LINK : TemplateLink(parent);
  w.NextSibling = next == NO_LINK ? TEMPLATE_NO_LINK : TemplateLink(next);
  w.FirstChild = TEMPLATE_NO_LINK;
  w.LeftOffset = left;
  w.TopOffset = top;
  w.RightOffset = right;
  w.BottomOffset = bottom;
  w.Flags = flags;
  w.State = state;
}

size_t OffsetIn(const MenuPageRecord& page, const void* field) {
  return size_t(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&page));
}

// Lays out the page once and hands out the same template afterwards. The stacking order is
// collected first because each window needs the offset of the sibling that follows it.
const MenuPageRecord& PageTemplate() {
  static const MenuPageRecord t = [] {
    static MenuPageRecord p{};
    const CaptionLabelRecord* captions[] = {&p.Title, &p.Room, &p.LevelHeading, &p.SaveHeading, &p.Ticker};
    std::vector<size_t> order;
    order.push_back(OffsetIn(p, &p.RoomView));
    order.push_back(OffsetIn(p, &p.TopBar));
    for (const CaptionLabelRecord* c : captions) order.push_back(OffsetIn(p, c));
    for (const MenuEntryRecord& e : p.Levels) order.push_back(OffsetIn(p, &e));
    for (const MenuEntryRecord& e : p.Saves) order.push_back(OffsetIn(p, &e));
    order.push_back(OffsetIn(p, &p.BottomBar));
    for (const PushButtonRecord& b : p.Hotspots) order.push_back(OffsetIn(p, &b));
    order.push_back(OffsetIn(p, &p.Menu.MenuStack));
    // Each record below calls next(i++) once, so the records must be set up in exactly the order
    // they were pushed. The room view takes next(0), the offset of the top bar; a swapped pair
    // would link the wrong siblings.
    auto next = [&](size_t i) { return i + 1 < order.size() ? order[i + 1] : NO_LINK; };
    TemplateRecord(p.Root.Window, &MenuRootClass(), NO_LINK, NO_LINK, 0, 0, 0, 0, WINDOW_ACTIVE | WINDOW_FOCUSABLE);
    p.Root.Window.RightAnchor = p.Root.Window.BottomAnchor = ANCHOR_FULL;
    p.Root.Window.FirstChild = TemplateLink(order[0]);
    size_t i = 0;
    // The negative bottom offset ends the view above the bottom bar.
    TemplateRecord(*ViewWindow(&p.RoomView), &WorldViewClass, 0, next(i++), 0, 0, 0, -ROOM_BOTTOM_BAR_HEIGHT);
    p.RoomView.RightAnchor = p.RoomView.BottomAnchor = ANCHOR_FULL;
    // A black band over the top eighth, under the titles.
    TemplateRecord(p.TopBar.Window, &FillPanel, 0, next(i++), 0, 0, 0, 0);
    p.TopBar.Window.RightAnchor = ANCHOR_FULL;
    p.TopBar.Window.BottomAnchor = ANCHOR_FULL / 8;
    p.TopBar.FrameOrColour = BLACK;
    // The calls below must follow the order of the captions array, as each one takes the next
    // place in the sibling chain. Every caption is 20 high, so the headings at 72 end at 92, just
    // above the lists at 96.
    auto caption = [&](CaptionLabelRecord& c, int32_t left, int32_t top, int32_t right, uint32_t state) {
      TemplateRecord(c.Window, &CaptionLabel, 0, next(i++), left, top, right, top + 20, 0, state);
    };
    caption(p.Title, LEVEL_COLUMN, 16, 600, CAPTION_TEXT_REFERENCE);
    p.Title.Text = TitleText;
    caption(p.Room, LEVEL_COLUMN, 40, 600, CAPTION_TEXT_REFERENCE);
    p.Room.Text = RoomText;
    caption(p.LevelHeading, LEVEL_COLUMN, LIST_TOP - 24, LEVEL_COLUMN + ENTRY_WIDTH, 0);
    p.LevelHeading.TextId = TEXT_LEVELS;
    caption(p.SaveHeading, SAVE_COLUMN, LIST_TOP - 24, SAVE_COLUMN + ENTRY_WIDTH, 0);
    p.SaveHeading.TextId = TEXT_SAVED_GAMES;
    caption(p.Ticker, LEVEL_COLUMN, LIST_TOP + int32_t(MENU_ENTRIES_PER_LIST) * MENU_ENTRY_SPACING + 16, 600,
            CAPTION_TEXT_REFERENCE);
    p.Ticker.Text = TickerText;
    auto entry = [&](MenuEntryRecord& e, int32_t column, uint32_t row, MessageId message) {
      const int32_t top = LIST_TOP + int32_t(row) * MENU_ENTRY_SPACING;
      // Rows start disabled and stay so until SetEntry puts a file in them.
      TemplateRecord(e.Button.Window, &EntryClass(), 0, next(i++), column, top, column + ENTRY_WIDTH,
                     top + ENTRY_HEIGHT, WINDOW_FOCUSABLE | WINDOW_DISABLED, 0);
      // All rows of a list send the same message; the handler tells them apart by the window
      // address that comes as the argument.
      e.Button.Message = message;
      // The button has no label of its own because EntryDraw draws the record's Label.
      e.Button.Label = EMPTY_STRING_ID;
    };
    for (uint32_t r = 0; r < MENU_ENTRIES_PER_LIST; ++r) entry(p.Levels[r], LEVEL_COLUMN, r, MESSAGE_LEVEL_ENTRY);
    for (uint32_t r = 0; r < MENU_ENTRIES_PER_LIST; ++r) entry(p.Saves[r], SAVE_COLUMN, r, MESSAGE_SAVE_ENTRY);
    const size_t bar = OffsetIn(p, &p.BottomBar);
    // The bar shows the menu picture the lists lie on.
    TemplateRecord(p.BottomBar.Window, &FillPanel, 0, next(i++), 0, -ROOM_BOTTOM_BAR_HEIGHT, 0, 0, 0,
                   FILL_REPEAT_RIGHT | FILL_REPEAT_DOWN);
    p.BottomBar.Window.TopAnchor = p.BottomBar.Window.RightAnchor = p.BottomBar.Window.BottomAnchor = ANCHOR_FULL;
    p.BottomBar.FrameOrColour = MENU_TILE_FRAME;
    // The bar's three children form a chain of their own, caption to status to transfer bar. They
    // are not in the root's order list and must not advance i.
    p.BottomBar.Window.FirstChild = TemplateLink(OffsetIn(p, &p.Caption));
    TemplateRecord(p.Caption.Window, &RoomCaptionClass, bar, OffsetIn(p, &p.Status), 0, 0, 0, 0);
    p.Caption.Text = EMPTY_STRING_ID;
    TemplateRecord(p.Status.Window, &CaptionLabel, bar, OffsetIn(p, &p.Transfer), BAR_MARGIN * 2, 0,
                   BAR_MARGIN * 2 + STATUS_CAPTION_WIDTH, 0, 0, CAPTION_CENTRE_Y);
    p.Status.Window.BottomAnchor = ANCHOR_FULL;
    p.Status.TextId = STATUS_LINE_FIRST_TEXT;
    // Anchored to the bar's bottom right corner: the offsets run from -148 to -4 across and from
    // -36 to -4 down, which gives 144 by 32.
    TemplateRecord(p.Transfer.Window, &TransferProgressBar, bar, NO_LINK, -BAR_MARGIN - TRANSFER_BAR_WIDTH,
                   -BAR_MARGIN - TRANSFER_BAR_HEIGHT, -BAR_MARGIN, -BAR_MARGIN, 0, PROGRESS_SHOW_PERCENT);
    p.Transfer.Window.LeftAnchor = p.Transfer.Window.TopAnchor = ANCHOR_FULL;
    p.Transfer.Window.RightAnchor = p.Transfer.Window.BottomAnchor = ANCHOR_FULL;
    for (uint32_t k = 0; k < HOTSPOT_BUTTONS; ++k) {
      // The two buttons start at 40 and at 216, 16 units apart.
      const int32_t left = LEVEL_COLUMN + int32_t(k) * (HOTSPOT_BUTTON_WIDTH + 16);
      TemplateRecord(p.Hotspots[k].Window, &PushButton, 0, next(i++), left, HOTSPOT_BUTTON_TOP,
                     left + HOTSPOT_BUTTON_WIDTH, HOTSPOT_BUTTON_TOP + ENTRY_HEIGHT, WINDOW_FOCUSABLE, 0);
      p.Hotspots[k].Message = MESSAGE_HOTSPOT_BUTTON;
      p.Hotspots[k].Label = HOTSPOT_BUTTON_TEXT[k];
    }
    // The menu window is the last sibling, so it lies over the room and the lists. The last
    // hotspot button already links to it.
    BuildMenuWindowTemplate(reinterpret_cast<uint8_t*>(&p), p.Menu, 0, NO_LINK);
    return p;
  }();
  return t;
}

// The entry a message names, checked against the open page.
const MenuEntryRecord* EntryOf(uintptr_t argument, const MenuEntryRecord (&list)[MENU_ENTRIES_PER_LIST]) {
  // The argument is only compared with row addresses, not followed, so a value that belongs to no
  // row gives null. So does a row that has been emptied since the click.
  for (const MenuEntryRecord& entry : list)
    if (reinterpret_cast<uintptr_t>(&entry.Button.Window) == argument && entry.File[0] != 0) return &entry;
  return nullptr;
}

void OnLevelEntry(uintptr_t argument) {
  if (Page == nullptr) return;
  if (const MenuEntryRecord* entry = EntryOf(argument, Page->Levels))
    if (const Status chosen = ChooseLevelFile(entry->File); chosen.Failed()) IgnoreFailure(ReportErrorVector(chosen));
}

// The button's index selects the hotspot: the second button, k = 1, activates hotspot 2.
void OnHotspotButton(uintptr_t argument) {
  if (Page == nullptr) return;
  for (uint32_t k = 0; k < HOTSPOT_BUTTONS; ++k)
    if (argument == reinterpret_cast<uintptr_t>(&Page->Hotspots[k].Window))
      RunMenuCommand(MENU_CMD_ACTIVATE_HOTSPOT, HOTSPOT_OF_BUTTON[k]);
}

void OnSaveEntry(uintptr_t argument) {
  if (Page == nullptr) return;
  if (const MenuEntryRecord* entry = EntryOf(argument, Page->Saves)) ChooseSaveFile(entry->File);
}

GuiMessageHandler FrontEndEventTable[FRONT_END_GROUP_ENTRIES] = {};

// The lists stand in for the room: a page that covers the room hides them.
void ShowRoomEntries(bool shown) {
  if (Page == nullptr) return;
  for (MenuEntryRecord* list : {Page->Levels, Page->Saves})
    for (uint32_t r = 0; r < MENU_ENTRIES_PER_LIST; ++r) {
      MenuEntryRecord& entry = list[r];
      if (shown && entry.File[0] != 0)
        entry.Button.Window.Flags &= ~WINDOW_DISABLED;
      else
        entry.Button.Window.Flags |= WINDOW_DISABLED;
    }
  for (PushButtonRecord& button : Page->Hotspots)
    button.Window.Flags = shown ? button.Window.Flags & ~WINDOW_DISABLED : button.Window.Flags | WINDOW_DISABLED;
  InvalidateWindow(&Page->Root.Window);
}

}  // namespace

// Collects the handlers of all front end pages into one table before registering it as a single
// group. Each helper is given the table's size along with it.
Status RegisterFrontEndGroups() {
  RegisterCataloguePageHandlers(FrontEndEventTable, FRONT_END_GROUP_ENTRIES);
  RegisterPlayerSlotsHandlers(FrontEndEventTable, FRONT_END_GROUP_ENTRIES);
  RegisterBriefingHandlers(FrontEndEventTable, FRONT_END_GROUP_ENTRIES);
  RegisterNetworkPageHandlers(FrontEndEventTable, FRONT_END_GROUP_ENTRIES);
  FrontEndEventTable[MESSAGE_LEVEL_ENTRY & 0xff] = OnLevelEntry;
  FrontEndEventTable[MESSAGE_SAVE_ENTRY & 0xff] = OnSaveEntry;
  FrontEndEventTable[MESSAGE_HOTSPOT_BUTTON & 0xff] = OnHotspotButton;
  FillMenuWindowHandlers(FrontEndEventTable, FRONT_END_GROUP_ENTRIES);
  return RegisterMessageGroup(FRONT_END_GROUP, FrontEndEventTable);
}

// The room argument is not used; the title takes the room from FrontEndRoom. Page is set before
// FillMenu, which would otherwise fill only the titles, and the lists are filled before the screen
// opens.
Result<WindowRecord*> OpenMenuPage(uint32_t) {
  const Result<GfxResource*> images = GraphicsVectors.LoadGfxFile(u"gfx\\panel\\menue.gfx");
  if (images.Failed()) return images;
  MenuImages = images.value;
  const MenuPageRecord& source = PageTemplate();
  const Result<WindowRecord*> copy = CopyScreenTemplate(&source, sizeof(source));
  if (copy.Failed()) return copy;
  Page = reinterpret_cast<MenuPageRecord*>(copy.value);
  // The template holds only the first status text, so the one kept from the last closing is put
  // into the copy.
  Page->Status.TextId = StatusCaptionText;
  Page->BottomBar.Images = MenuImages;
  for (MenuEntryRecord& entry : Page->Levels) entry.Button.ClickSample = ButtonSamples[0];
  for (MenuEntryRecord& entry : Page->Saves) entry.Button.ClickSample = ButtonSamples[0];
  for (PushButtonRecord& button : Page->Hotspots) button.ClickSample = ButtonSamples[0];
  FillMenu();
  OpenScreen(&Page->Root.Window, &MENU_CALLBACKS);
  // The hook is set before the menu pages are bound and shown, so it is in place for the first
  // page change.
  MenuRoomShown = ShowRoomEntries;
  BindMenuWindow(&Page->Menu, MenuImages);
  ShowMenuStackPage(MENU_PAGE_NONE);
  return &Page->Root.Window;
}

// Preparing may return a different block, so the global and both holders on the page get the new
// pointer. The root reads the global at each draw and needs no update. A failure goes to
// FatalErrorVector.
void PrepareMenuImagesAgain() {
  if (MenuImages == nullptr) return;
  GfxResource* block = static_cast<GfxResource*>(GraphicsVectors.UnprepareGfx(MenuImages));
  const Result<GfxResource*> prepared = GraphicsVectors.PrepareGfx(block);
  FatalErrorVector(prepared);
  MenuImages = prepared.value;
  if (Page != nullptr) {
    SetMenuPageImages(Page->Menu, MenuImages);
    Page->BottomBar.Images = MenuImages;
  }
}

void CloseMenuPage() {
  // The menu window is unbound first, while the page and the pictures it refers to still exist.
  BindMenuWindow(nullptr, nullptr);
  MenuRoomShown = nullptr;
  if (Page != nullptr) {
    // The status caption's text stays for the next opening and the next level's status line.
    StatusCaptionText = StatusLineTextId = Page->Status.TextId;
    // Queued messages can carry addresses inside this record, so they are dropped before the copy
    // is freed.
    DropGuiMessagesInto(Page, sizeof(*Page));
    IgnoreFailure(CloseScreen(&Page->Root.Window));
    FreeTemplateCopy(&Page->Root.Window);
  }
  Page = nullptr;
  LevelCount = SaveCount = 0;
  // Outside the test for Page, because the pictures can be loaded without a page when OpenMenuPage
  // fails at the copy.
  if (MenuImages != nullptr) GraphicsVectors.FreeGfxFile(MenuImages);
  MenuImages = nullptr;
}

// Reads both folders again, so files added or removed since the opening show up, and then tries
// the command line's level.
void ShowMenuPage() {
  FillMenu();
  ApplyLevelSwitch();
}

// The menu window's ticker box shows the messages; the page's own line stays empty.
void RefreshTicker() {
  TickerText[0] = 0;
  RefreshTickerBox();
}

// The catalogue, slots and briefing pages are screens of their own over the
// menu window; they count as its pages 10 to 12.
uint32_t CurrentMenuPage() {
  if (CataloguePageShown()) return MENU_PAGE_CATALOGUE;
  if (CurrentSlotsPage().Shown) return MENU_PAGE_SLOTS;
  if (CurrentBriefingPage().Shown) return MENU_PAGE_BRIEFING;
  if (const uint32_t network = ShownNetworkPage(); network != 0) return network;
  return ShownMenuPage();
}

// Updates the texts alone and redraws, without reading the folders again as FillMenu would.
void RefreshMenuTitles() {
  FillTitles();
  if (Page != nullptr) InvalidateWindow(&Page->Root.Window);
}

WorldView* MenuRoomView() { return Page != nullptr ? &Page->RoomView : nullptr; }

RoomCaptionRecord* MenuRoomCaption() { return Page != nullptr ? &Page->Caption : nullptr; }

// The pointers lead into the open page and last only until it is closed. Rows past the counts give
// empty strings, and with no page open the counts are zero.
MenuListing CurrentMenuListing() {
  MenuListing listing{};
  if (Page == nullptr) return listing;
  listing.levels = LevelCount;
  listing.saves = SaveCount;
  for (uint32_t i = 0; i < MENU_ENTRIES_PER_LIST; ++i) {
    listing.levelLabel[i] = Page->Levels[i].Label;
    listing.levelFile[i] = Page->Levels[i].File;
    listing.saveLabel[i] = Page->Saves[i].Label;
    listing.saveFile[i] = Page->Saves[i].File;
  }
  return listing;
}

// Loads and checks the level before touching any shared state, so a failure leaves the running
// campaign, the earlier selection and the pending action as they were.
Status ChooseLevelFile(const char16_t* fileName) {
  if (!IsBareFileName(fileName, u"lev")) return Failure(ERROR_FILE_OPEN);
  char16_t path[LEVEL_PATH_UNITS];
  JoinFolder(path, u"level\\", fileName);
  const Result<LoadedFile> file = LoadFileAllocSized(path);
  if (file.Failed()) return file;
  auto* level = static_cast<uint8_t*>(file.value.data);
  if (const Status checked = CheckLevelFile(level, file.value.size, path); checked.Failed()) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(level));
    return checked;
  }
  FreeCampaign();
  // The previous image is owned by the selection and is freed before the new one takes its place.
  // From here the loaded block belongs to SelectedLevelImage.
  if (SelectedLevelImage != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(SelectedLevelImage));
  SelectedLevelImage = level;
  SelectedLevelSize = file.value.size;
  // Copies the full LEVEL_PATH_UNITS, so LevelPath must be at least that large.
  std::memcpy(LevelPath, path, sizeof(path));
  AssignLevelSlots();
  // Set last, when image, size, path and slots already describe the new level.
  FrontEndAction = ACTION_START_LEVEL;
  return Success();
}

// Only the name is checked; the file is not opened here, so a missing or damaged save shows up
// when the action is carried out. A refused name changes nothing.
void ChooseSaveFile(const char16_t* fileName) {
  if (!IsBareFileName(fileName, u"sve")) return;
  FreeCampaign();
  JoinFolder(LevelPath, u"save\\", fileName);
  FrontEndAction = ACTION_LOAD_SAVE;
}

bool SaveHeaderLabel(const uint8_t* header, uint32_t size, char16_t label[MENU_LABEL_UNITS]) {
  label[0] = 0;
  // The whole search range must lie inside the buffer: 0x100 plus 72 bytes, so at least 0x148. The
  // 0x200 bytes SaveLabel reads satisfy this.
  if (size < SAVE_NAME_AT + 2 * SAVE_NAME_SEARCH_UNITS) return false;
  uint32_t n = 0;
  while (n < SAVE_NAME_SEARCH_UNITS && ReadU16(header + SAVE_NAME_AT + 2 * n) != 0) ++n;
  // No terminator within 36 units means the field is not accepted as a name, and the file gets no
  // row.
  if (n == SAVE_NAME_SEARCH_UNITS) return false;
  uint32_t k = 0;
  for (uint32_t i = 0; i < n && k + 1 < MENU_LABEL_UNITS; ++i) {
    const char16_t c = char16_t(ReadU16(header + SAVE_NAME_AT + 2 * i));
    if (c >= 0x20 && c < 0x8000) label[k++] = c;  // no control items from a file
  }
  // The label can end up empty although the header is good, when the name is empty or all its
  // units were dropped. The result is still true, and SaveLabel then puts the file name in.
  label[k] = 0;
  return true;
}

void ToggleLocalSlotOption() { RunMenuCommand(MENU_CMD_TOGGLE_SLOT_OPTIONS, LOBBY_EIGHTH_OPTION); }
