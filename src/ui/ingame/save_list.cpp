/*
 * Fills the save dialog with the saved games on disk and carries out its saving, overwriting and
 * deleting. FillSaveListPage lists the folder, turns each file's header into a row, sorts the rows
 * by date and appends a row for a new save; the handlers then act on whichever row is selected.
 * The list window works on row pointers into one block held by ListBlock, Rows and RowCount, so it
 * must be detached before that block is freed. The new-save row has to stay last and is the one
 * row whose IsFile is false, which is how the handlers tell a typed name from an existing file.
 */
#include "ui/ingame/save_list.h"

#include <cstddef>
#include <cstring>

#include "gui/frame_loop.h"
#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/file_services.h"
#include "platform/kernel_vectors.h"
#include "platform/mouse_input.h"
#include "session/level_session.h"
#include "session/save_game.h"
#include "ui/ingame/dialogs.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/in_game_dialogs.h"

namespace {

constexpr uint32_t LISTED_SAVES = 128;
constexpr uint32_t CURSOR_WAIT = 6, CURSOR_NORMAL = 0;
constexpr StringId TEXT_NEW_SAVE = 0x2151, TEXT_SAVE_EMPTY = 0x215d, TEXT_SAVE_CAMPAIGN_LEVEL = 0x215e;
constexpr uint32_t NAME_PAGE_NONE = 0, NAME_PAGE_FIELD = 1;
constexpr uint32_t LIST_COLUMN_WIDTH = 256;
constexpr char16_t SAVE_FOLDER[] = u"save\\";
// Refusing the dot keeps a typed name from bringing its own extension, and refusing the slashes
// and the colon keeps it from naming another folder or drive.
constexpr char16_t REFUSED_NAME_UNITS[] = u"*.\\?<>:\"|/";

// The list's table: row references, then the rows, in one arena block.
void* ListBlock = nullptr;
SaveListRow** Rows = nullptr;
uint32_t RowCount = 0;

WindowRecord& W(auto& record) { return reinterpret_cast<WindowRecord&>(record); }
WindowRecord* ListWindow(GameScreenRecord* s) { return &s->SaveDialog.List.Head.Window; }

uint32_t Length(const char16_t* text, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// Cuts the text to fit and always terminates it: with 4 units, "abcdef" becomes "abc". The
// capacity must be at least 1, since one unit is set aside for the terminator.
void CopyText(char16_t* to, uint32_t units, const char16_t* from) {
  const uint32_t n = Length(from, units - 1);
  std::memcpy(to, from, n * sizeof(char16_t));
  to[n] = 0;
}

// The listed file's name without ".sve".
void ShowFileStem(SaveListRow& row) {
  // Four units are cut without checking what they are, so "alpha.sve" shows as "alpha". The list
  // passes only names that IsListedSaveFile has accepted.
  const uint32_t n = Length(row.FileName, SAVE_FILE_NAME_UNITS);
  const uint32_t stem = n >= 4 ? n - 4 : n;
  const uint32_t kept = stem < SAVE_ROW_UNITS ? stem : SAVE_ROW_UNITS;
  std::memcpy(row.Shown, row.FileName, kept * sizeof(char16_t));
  row.Shown[kept] = 0;
}

// Fails for the new-save row, an empty name or a path that would not fit with its terminator:
// "a.sve" needs 5 units for the folder, 5 for the name and 1 more, 11 in all.
bool SavePathOf(const SaveListRow& row, char16_t* path) {
  const uint32_t folder = Length(SAVE_FOLDER, 16), n = Length(row.FileName, SAVE_FILE_NAME_UNITS);
  if (!row.IsFile || n == 0 || folder + n + 1 > FILE_PATH_UNITS) return false;
  std::memcpy(path, SAVE_FOLDER, folder * sizeof(char16_t));
  std::memcpy(path + folder, row.FileName, n * sizeof(char16_t));
  path[folder + n] = 0;
  return true;
}

void FreeBlock() {
  if (ListBlock != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(ListBlock));
  ListBlock = nullptr;
  Rows = nullptr;
  RowCount = 0;
}

// Reads the 256 header bytes of one saved game; fewer for a short file.
uint32_t ReadEntry(const char16_t* fileName, uint8_t* entry) {
  // A throwaway row, made so that the path is built and checked by the same routine that saving
  // and deleting use.
  SaveListRow probe{};
  probe.IsFile = true;
  CopyText(probe.FileName, SAVE_FILE_NAME_UNITS, fileName);
  char16_t path[FILE_PATH_UNITS] = {};
  if (!SavePathOf(probe, path)) return 0;
  const Result<FileHandle> opened = OpenFile(0, path);
  if (opened.Failed()) return 0;
  uint32_t got = 0;
  const Result<uint32_t> length = GetFileLength(opened.value);
  // The length must lie strictly beyond the header's offset, so the subtraction below can't wrap
  // and there is at least one byte to read. After any failure got stays 0, and the file is still
  // closed.
  if (length.Ok() && length.value > SAVE_ENTRY_FILE_OFFSET &&
      SeekFile(SEEK_FROM_START, int32_t(SAVE_ENTRY_FILE_OFFSET), opened.value).Ok()) {
    const uint32_t available = length.value - SAVE_ENTRY_FILE_OFFSET;
    const uint32_t wanted = available < SAVE_ENTRY_BYTES ? available : SAVE_ENTRY_BYTES;
    if (ReadFileExact(wanted, entry, opened.value).Ok()) got = wanted;
  }
  CloseFile(opened.value);
  return got;
}

// Sets last for the new-save row and also when there are no rows, in which case the result is
// null. A row number past the end is pulled back to the final row: with 4 rows, 9 becomes 3, which
// is the new save, so a stray selection never lands on an existing file.
SaveListRow* SelectedRow(GameScreenRecord* s, bool& last, bool& confirmed) {
  last = true;
  confirmed = false;
  if (Rows == nullptr || RowCount == 0) return nullptr;
  const ListSelection selection = GetTextListSelection(ListWindow(s));
  const uint32_t row = selection.Row < RowCount ? selection.Row : RowCount - 1;
  last = !Rows[row]->IsFile;
  confirmed = selection.Confirmed;
  return Rows[row];
}

void SetEnabled(WindowRecord& w, bool on) {
  if (on)
    w.Flags &= ~WINDOW_DISABLED;
  else
    w.Flags |= WINDOW_DISABLED;
  InvalidateWindow(&w);
}

// The typed name decides over the Save button only while the new-save row is selected; overwriting
// a listed file doesn't use it.
void CheckName(GameScreenRecord* s) {
  bool last = true, confirmed = false;
  (void)SelectedRow(s, last, confirmed);
  if (!last) return;
  SetEnabled(s->SaveDialog.Save.Window, IsSaveNameAcceptable(s->SaveDialog.Name.Text, SAVE_NAME_FIELD_UNITS));
}

void WriteRow(GameScreenRecord* s, const SaveListRow* row);

void ShowDescription(GameScreenRecord* s, const SaveListRow& row) {
  TextBoxRecord& box = s->SaveDialog.Description;
  box.Window.State &= ~TEXT_BOX_TEXT_REFERENCE;
  const Result<char16_t*> level = GetString(row.LevelText);
  const Result<char16_t*> campaign = GetString(row.CampaignText);
  // Three outcomes: nothing for a row without a readable level text, campaign and level combined
  // when both are known, and the level alone for a game outside a campaign or when the campaign's
  // text can't be fetched.
  if (row.LevelText == EMPTY_STRING_ID || level.Failed()) {
    box.TextId = EMPTY_STRING_ID;
  } else if (row.CampaignText != EMPTY_STRING_ID && campaign.Ok()) {
    if (const Result<char16_t*> text = GetString(TEXT_SAVE_CAMPAIGN_LEVEL); text.Ok()) {
      SetTextParameter(0, campaign.value, text.value);
      SetTextParameter(1, level.value, text.value);
    }
    box.TextId = TEXT_SAVE_CAMPAIGN_LEVEL;
  } else {
    box.TextId = row.LevelText;
  }
  InvalidateWindow(&box.Window);
}

void OnSelection(GameScreenRecord* s) {
  bool last = true, confirmed = false;
  const SaveListRow* row = SelectedRow(s, last, confirmed);
  SaveDialogRecord& v = s->SaveDialog;
  SelectPage(&W(v.NameStack), last ? NAME_PAGE_FIELD : NAME_PAGE_NONE);
  RelayoutAllScreens();
  // Confirming a listed file overwrites it straight away. WriteRow normally closes the dialog, so
  // the buttons are not touched after it. Confirming the new-save row merely shows the name field,
  // as a name may still be needed.
  if (row != nullptr && !last && confirmed) {
    WriteRow(s, row);
    return;
  }
  if (row != nullptr && !last) {
    ShowDescription(s, *row);
    SetEnabled(v.Delete.Window, true);
    SetEnabled(v.Save.Window, true);
  } else {
    v.Description.Window.State &= ~TEXT_BOX_TEXT_REFERENCE;
    v.Description.TextId = TEXT_SAVE_EMPTY;
    SetEnabled(v.Delete.Window, false);
    CheckName(s);
  }
}

// A null row, or one that is no file, means the typed name is used. If no path can be made the
// dialog stays open; once a write has been tried the dialog closes, and a failure is reported
// first.
void WriteRow(GameScreenRecord* s, const SaveListRow* row) {
  char16_t path[FILE_PATH_UNITS] = {};
  const bool named = row != nullptr && row->IsFile ? SavePathOf(*row, path) : SaveGamePath(s->SaveDialog.Name.Text, path);
  if (!named) return;
  IgnoreFailure(SetMouseCursor(CURSOR_WAIT));
  const Status written = WriteSaveGame(LevelMapView(), path);
  IgnoreFailure(SetMouseCursor(CURSOR_NORMAL));
  if (written.Failed()) IgnoreFailure(ReportErrorVector(written));
  CloseOptionsDialog();
}

// Messages sent without a window are taken to concern the current game screen. For others the
// window's root must be that screen's root, otherwise the result is null and the handler does
// nothing.
GameScreenRecord* ScreenOf(uintptr_t argument) {
  if (GameScreen == nullptr || argument == 0) return GameScreen;
  return GetRootWindow(reinterpret_cast<WindowRecord*>(argument)) == &GameScreen->Root.Window ? GameScreen : nullptr;
}

void OnOptionsSave(uintptr_t argument) {
  if (GameScreenRecord* s = ScreenOf(argument)) FillSaveListPage(s);
}
void OnSaveList(uintptr_t argument) {
  if (GameScreenRecord* s = ScreenOf(argument)) OnSelection(s);
}
void OnSaveName(uintptr_t argument) {
  if (GameScreenRecord* s = ScreenOf(argument)) CheckName(s);
}
void OnSave(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  bool last = true, confirmed = false;
  const SaveListRow* row = SelectedRow(s, last, confirmed);
  // Tests the name again instead of relying on the button's state, so that a message arriving by
  // another way can't save under a refused name.
  if (last && !IsSaveNameAcceptable(s->SaveDialog.Name.Text, SAVE_NAME_FIELD_UNITS)) return;
  WriteRow(s, last ? nullptr : row);
}
void OnDelete(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  bool last = true, confirmed = false;
  const SaveListRow* row = SelectedRow(s, last, confirmed);
  if (row == nullptr || last) return;
  char16_t path[FILE_PATH_UNITS] = {};
  if (!SavePathOf(*row, path)) return;
  IgnoreFailure(SetMouseCursor(CURSOR_WAIT));
  const Status deleted = FileVectors.DeleteFileByName(path);
  IgnoreFailure(SetMouseCursor(CURSOR_NORMAL));
  if (deleted.Failed()) {
    IgnoreFailure(ReportErrorVector(deleted));
    return;
  }
  // Rebuilds the list from the folder after a successful deletion. This frees the block that row
  // points into, so row must not be used afterwards.
  FillSaveListPage(s);
}

}  // namespace

bool IsListedSaveFile(const char16_t* fileName) {
  const uint32_t n = Length(fileName, SAVE_FILE_NAME_UNITS);
  // Five units are the least that leave one before ".sve", and a length equal to the limit means
  // no terminator was found. The extension is compared without regard to case, so "A.SVE" is
  // listed too.
  if (n < 5 || n >= SAVE_FILE_NAME_UNITS || fileName[n - 4] != u'.') return false;
  if (KernelVectors.CompareWideNoCase(fileName + n - 3, u"sve") != 0) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (fileName[i] == u'\\' || fileName[i] == u'/') return false;
  return ValidateFileName(0, fileName);
}

bool IsSaveNameAcceptable(const char16_t* name, uint32_t capacityUnits) {
  const uint32_t n = Length(name, capacityUnits);
  // Reaching the capacity means the field holds no terminator within its bounds, so the name is
  // refused rather than cut.
  if (n == 0 || n >= capacityUnits) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (name[i] < 0x20) return false;
    for (const char16_t* r = REFUSED_NAME_UNITS; *r != 0; ++r)
      if (name[i] == *r) return false;
  }
  return true;
}

// Works from safe defaults towards detail: the row first gets the file's stem as its name and no
// texts, so each early return leaves something that can be listed, opened and deleted. Text points
// into the row's own Shown, so a row must not be copied or moved after this.
void ParseSaveListEntry(const uint8_t* entry, uint32_t size, const char16_t* fileName, SaveListRow& row) {
  row = {};
  row.Text = row.Shown;
  row.IsFile = true;
  row.LevelText = row.CampaignText = EMPTY_STRING_ID;
  CopyText(row.FileName, SAVE_FILE_NAME_UNITS, fileName);
  ShowFileStem(row);
  if (entry == nullptr || size < SAVE_ENTRY_BYTES) return;
  // Taken before the name and numbers are checked, so a row whose header is rejected further down
  // still sorts by the date it holds.
  row.Date = ReadU32(entry + SAVE_ENTRY_DATE);
  row.Time = ReadU32(entry + SAVE_ENTRY_TIME);
  uint32_t length = 0;
  while (length < SAVE_ROW_UNITS && ReadU16(entry + 2 * length) != 0) ++length;
  if (length == SAVE_ROW_UNITS) return;  // unterminated
  const uint32_t level = ReadU32(entry + SAVE_ENTRY_LEVEL);
  // Read as signed so that 0xffffffff becomes -1, the value for no campaign.
  const int32_t campaign = int32_t(ReadU32(entry + SAVE_ENTRY_CAMPAIGN));
  // Texts outside the level table or campaign numbers outside 0-15 (and not
  // "none") mean the header is not one this game wrote.
  if (level > 0xff - (TEXT_SAVE_LEVEL_BASE & 0xff)) return;
  if (campaign != -1 && (campaign < 0 || campaign >= int32_t(SAVE_CAMPAIGN_COUNT))) return;
  // The name as text to draw: no units the text walk would read as control items.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const char16_t unit = char16_t(ReadU16(entry + 2 * i));
    // Only units from 0x20 to 0x7fff are kept, and the rest close up: "A", 0x8001, "B" shows as
    // "AB". If nothing remains, the stem is put back below.
    if (unit >= 0x20 && unit < 0x8000) row.Shown[kept++] = unit;
  }
  row.Shown[kept] = 0;
  if (kept == 0) ShowFileStem(row);
  row.LevelText = TEXT_SAVE_LEVEL_BASE + level;
  if (campaign >= 0) row.CampaignText = TEXT_SAVE_CAMPAIGN_BASE + uint32_t(campaign);
}

SaveListRow* const* SaveListRows() { return Rows; }
uint32_t SaveListRowCount() { return RowCount; }

// The list window lets go of its rows before they are freed; the other way round it would hold
// dangling pointers for a moment.
void FreeSaveList() {
  if (GameScreen != nullptr) SetTextListItems(ListWindow(GameScreen), nullptr, 0);
  FreeBlock();
}

void FillSaveListPage(GameScreenRecord* s) {
  SaveDialogRecord& v = s->SaveDialog;
  WindowRecord* list = ListWindow(s);
  // Without memory for the listing the page still opens, with the new-save row alone.
  const Result<void*> listing = KernelVectors.MemoryVectors.Allocate(LISTED_SAVES * LISTING_RECORD_BYTES);
  uint32_t listed = 0;
  auto* names = listing.Ok() ? static_cast<char16_t*>(listing.value) : nullptr;
  if (names != nullptr)
    listed = ListDirectory(LIST_FILES, 0, LISTED_SAVES * LISTING_RECORD_BYTES, names, u"save\\*.sve").count;

  SetTextListItems(list, nullptr, 0);
  FreeBlock();
  // One more than the files found, for the new-save row. With 3 files the block holds 4 pointers
  // followed by 4 rows; files that are rejected just leave places unused at the end of each part.
  const uint32_t capacity = listed + 1;
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(capacity * (sizeof(void*) + sizeof(SaveListRow)));
  if (block.Failed()) {
    if (listing.Ok()) IgnoreFailure(KernelVectors.MemoryVectors.Free(listing.value));
    return;  // the list without rows, the page as it was
  }
  ListBlock = block.value;
  Rows = static_cast<SaveListRow**>(ListBlock);
  auto* rows = reinterpret_cast<SaveListRow*>(static_cast<uint8_t*>(ListBlock) + capacity * sizeof(void*));
  for (uint32_t i = 0; i < listed; ++i) {
    const char16_t* name = names + i * LISTING_RECORD_UNITS;
    // A skipped name doesn't advance RowCount, so the pointer table has no gaps.
    if (!IsListedSaveFile(name)) continue;
    uint8_t entry[SAVE_ENTRY_BYTES] = {};
    const uint32_t got = ReadEntry(name, entry);
    SaveListRow& row = rows[RowCount];
    ParseSaveListEntry(entry, got, name, row);
    Rows[RowCount] = &row;
    ++RowCount;
  }
  if (listing.Ok()) IgnoreFailure(KernelVectors.MemoryVectors.Free(listing.value));

  v.List.Column[0].Width = LIST_COLUMN_WIDTH;
  v.List.Column[0].TextOffset = offsetof(SaveListRow, Text);
  SetTextListItems(list, reinterpret_cast<void**>(Rows), RowCount);
  // Sorted while the table holds files alone. The new-save row is added afterwards and so keeps
  // the last place whatever its empty date would have given it, and the list is then set again
  // with the larger count.
  SortTextListByStamp(list, offsetof(SaveListRow, Date));
  SaveListRow& fresh = rows[RowCount];
  fresh = {};
  fresh.Text = fresh.Shown;
  fresh.LevelText = fresh.CampaignText = EMPTY_STRING_ID;
  if (const Result<char16_t*> text = GetString(TEXT_NEW_SAVE); text.Ok())
    IgnoreFailure(ExpandFormattedText(sizeof fresh.Shown, fresh.Shown, text.value));
  Rows[RowCount] = &fresh;
  ++RowCount;
  SetTextListItems(list, reinterpret_cast<void**>(Rows), RowCount);
  SelectTextListRow(list, RowCount - 1);
  // Clears a confirmation left from earlier use, which SelectedRow could otherwise report for the
  // fresh list and so cause an unwanted overwrite.
  list->State &= ~LIST_CONFIRMED;

  SelectPage(&W(s->DialogStack), DIALOG_PAGE_SAVE);
  SelectPage(&W(v.NameStack), NAME_PAGE_FIELD);
  RelayoutAllScreens();
  // Both buttons start off. CheckName at the end turns Save on again if the name still in the
  // field is acceptable, while Delete waits until a file is selected.
  SetEnabled(v.Save.Window, false);
  SetEnabled(v.Delete.Window, false);
  v.Description.Window.State &= ~TEXT_BOX_TEXT_REFERENCE;
  v.Description.TextId = TEXT_SAVE_EMPTY;
  WindowRecord* name = &v.Name.Head.Window;
  v.Name.Head.Caret = Length(v.Name.Text, SAVE_NAME_FIELD_UNITS);
  SetFocusWindow(name);
  CheckName(s);
}

void FillSaveGameList() {
  if (GameScreen != nullptr) FillSaveListPage(GameScreen);
}

void InstallSaveListHandlers() {
  GuiMessageHandler* g = GameDialogEventTable;
  g[0x0e] = OnOptionsSave;
  g[0x0f] = OnSaveList;
  g[0x10] = OnSave;
  g[0x11] = OnSaveName;
  g[0x19] = OnDelete;
}
