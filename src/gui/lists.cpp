/*
 * Draws three list widgets and turns mouse presses and keys into a selected row and a posted
 * message. StringList and TextList share one set of handlers, which reads both records through the
 * StringList layout, while ItemList has its own set and finds its rows by walking a tree. Setting
 * the items stores the caller's pointer, measures the rows, resizes the window and selects the
 * first row. A mouse press posts at once, but a selection moved by key is posted later, when the
 * tick handler has counted down a delay kept in the top byte of State.
 */
#include "gui/lists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <utility>

#include "gui/buttons.h"
#include "gui/scroll_view.h"
#include "platform/kernel_vectors.h"
#include "platform/keyboard_input.h"
#include "graphics/fonts.h"
#include "resources/string_tables.h"

// StringList and TextList share their leading fields.
static_assert(offsetof(StringListRecord, Rows) == offsetof(TextListHead, Rows));
static_assert(offsetof(StringListRecord, RowCount) == offsetof(TextListHead, RowCount));
static_assert(offsetof(StringListRecord, RowHeight) == offsetof(TextListHead, RowHeight));
static_assert(offsetof(StringListRecord, Message) == offsetof(TextListHead, Message));
static_assert(offsetof(StringListRecord, Selected) == offsetof(TextListHead, Selected));

namespace {

constexpr int32_t TEXT_INDENT = 3;
constexpr int32_t TEXT_DROP = 1;
// Twice TEXT_INDENT: 3 pixels before the text of a string row and 3 after it.
constexpr int32_t ROW_EXTRA_WIDTH = 6;
constexpr uint32_t PLAIN_ROW_UNITS = 256;
constexpr uint32_t SORT_TEXT_UNITS = 1024;
// Bounds the recursion of WalkItems. Entries nested deeper are not visited, so they are neither
// counted nor drawn.
constexpr uint32_t ITEM_MAX_DEPTH = 32;
// Cannot be below any RowCount, so passing it to SetSelectedIndex clears the selection.
constexpr uint32_t NO_ROW = 0xffffffffu;

bool IsStringList(const WindowRecord* window) { return window->Class == &StringList; }

// The fields both classes share, seen through the StringList layout.
StringListRecord* Common(WindowRecord* window) { return reinterpret_cast<StringListRecord*>(window); }
TextListHead* AsTextList(WindowRecord* window) { return reinterpret_cast<TextListHead*>(window); }
// The columns start directly behind the head, as TextListRecord lays them out; ColumnCount says
// how many may be read.
TextListColumn* Columns(WindowRecord* window) { return reinterpret_cast<TextListColumn*>(AsTextList(window) + 1); }

// ClickSample lies at a different offset in each record, because TextListHead has ColumnCount in
// front of it. It must not be read through Common.
SampleHandle* ClickSampleOf(WindowRecord* window) {
  return IsStringList(window) ? Common(window)->ClickSample : AsTextList(window)->ClickSample;
}

// Turns the pointer into Rows back into an index. A pointer outside the current rows, for instance
// after RowCount has shrunk, counts as no selection.
uint32_t SelectedIndex(WindowRecord* window) {
  StringListRecord* l = Common(window);
  if (l->Rows == nullptr || l->Selected == nullptr || l->RowCount == 0) return NO_ROW;
  const ptrdiff_t index = l->Selected - l->Rows;
  return index >= 0 && uint32_t(index) < l->RowCount ? uint32_t(index) : NO_ROW;
}

// Rows and RowCount must already be up to date; a row outside them clears the selection.
void SetSelectedIndex(WindowRecord* window, uint32_t row) {
  StringListRecord* l = Common(window);
  l->Selected = row < l->RowCount && l->Rows ? l->Rows + row : nullptr;
}

// A plain text of a row as drawn: units >= 0x8000 would be read as control
// codes of formatted text, so they are left out (peer names reach lists).
void PlainRowText(const char16_t* text, char16_t (&out)[PLAIN_ROW_UNITS]) {
  uint32_t n = 0;
  // Stops at 255 kept units so that the terminator still fits. A null text gives an empty string.
  for (uint32_t i = 0; text && text[i] && n + 1 < PLAIN_ROW_UNITS; ++i)
    if (text[i] < 0x8000) out[n++] = text[i];
  out[n] = 0;
}

// Measures the same filtered text that is drawn, so that the selection bar, the click area and the
// list width agree with the picture.
int32_t StringRowWidth(const char16_t* text) {
  char16_t plain[PLAIN_ROW_UNITS];
  PlainRowText(text, plain);
  return MeasureText(WindowStyle.ListTextStyle, plain).Width;
}

int32_t ListRowHeight() { return GetGlyphSizeForStyle(WindowStyle.ListTextStyle, u'A').Height + 1; }

// With the anchors and the left and top offsets at 0, RightOffset and BottomOffset are the width
// and height themselves. The scrolling code and RefreshTextList rely on this when they read
// RightOffset as the width.
void SetListSize(WindowRecord* window, int32_t width, int32_t height) {
  window->LeftOffset = window->TopOffset = 0;
  window->LeftAnchor = window->TopAnchor = window->RightAnchor = window->BottomAnchor = 0;
  window->RightOffset = width;
  window->BottomOffset = height;
  if (window->Parent) window->Parent->Class->Layout(window->Parent);
}

// Works in the list's own coordinates: with 14-pixel rows, row 3 asks for 42 to 56 over the full
// width.
void ScrollRowIntoView(WindowRecord* window, uint32_t row) {
  const int32_t h = Common(window)->RowHeight;
  ScrollIntoView(window->Parent, 0, int32_t(row) * h, window->RightOffset, int32_t(row + 1) * h);
}

void Post(WindowRecord* window) { QueueGuiMessage(Common(window)->Message, window); }

void Click(WindowRecord* window) {
  if (window->State & LIST_CLICK_SAMPLE) PlayClickSample(ClickSampleOf(window));
}

// Puts the delay into the top byte and keeps the lower 24 state bits. Calling it again restarts
// the countdown. The delay is capped at 255, since a larger one would lose its high bits in the
// shift: 300 is stored as 255.
void DeferPost(WindowRecord* window, uint32_t delay) {
  window->State = (window->State & ((1u << LIST_COUNTDOWN_SHIFT) - 1)) | LIST_POST_PENDING |
                  (std::min<uint32_t>(delay, 0xff) << LIST_COUNTDOWN_SHIFT);
}

// --- Drawing.

void DrawBar(WindowRecord* window, int32_t y, int32_t width, ClipRect clip) {
  const int32_t x0 = window->Left, x1 = window->Left + width;
  // Narrows the clip to the bar's left and right edges only; top and bottom stay those of the
  // caller.
  const ClipRect bar{std::max(clip.Left, x0), clip.Top, std::min(clip.Right, x1), clip.Bottom};
  if (window->Flags & WINDOW_HAS_FOCUS) {
    const int32_t leftWidth = WinGfxPieceSize(FRAME_SELECTION_LEFT).Width;
    const int32_t rightWidth = WinGfxPieceSize(FRAME_SELECTION_RIGHT).Width;
    // The middle is clipped where the right end piece begins, so the tiles do not show under that
    // piece.
    GraphicsVectors.TileImage(DisplaySurface, WinGfx, FRAME_SELECTION_MIDDLE, x0 + leftWidth, y, x1 - rightWidth,
                              TileEndOneTile, ClipRect{bar.Left, bar.Top, std::min(bar.Right, x1 - rightWidth), bar.Bottom});
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_SELECTION_LEFT, x0, y, bar);
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_SELECTION_RIGHT, x1 - rightWidth, y, bar);
  } else {
    GraphicsVectors.TileImage(DisplaySurface, WinGfx, FRAME_SELECTION_PLAIN, x0, y, x1, TileEndOneTile, bar);
  }
}

// The offset is in bytes into a record whose type is unknown here, so the pointer is copied out
// bytewise. It must lie within the record. A null text is replaced, which lets the callers use the
// result unchecked.
const char16_t* ColumnText(void* record, uint32_t offset) {
  const char16_t* text;
  std::memcpy(&text, static_cast<const uint8_t*>(record) + offset, sizeof text);
  return text ? text : EmptyText;
}

void DrawRow(WindowRecord* window, uint32_t row, ClipRect clip) {
  StringListRecord* l = Common(window);
  const int32_t y = window->Top + int32_t(row) * l->RowHeight;
  // The alignment bits are removed because each text below is placed by its own x; right-aligned
  // columns add theirs back.
  const uint32_t style = WindowStyle.ListTextStyle & ~(TEXT_STYLE_RIGHT | TEXT_STYLE_CENTRE);
  if (IsStringList(window)) {
    char16_t plain[PLAIN_ROW_UNITS];
    PlainRowText(l->Rows[row], plain);
    if (row == SelectedIndex(window)) DrawBar(window, y, MeasureText(style, plain).Width + ROW_EXTRA_WIDTH, clip);
    DrawTextAligned(DisplaySurface, clip, style, plain, {window->Left + TEXT_INDENT, y + TEXT_DROP});
    return;
  }
  TextListHead* t = AsTextList(window);
  // The bar spans the whole window here, whereas a string row's bar is only as wide as its text.
  if (row == SelectedIndex(window)) DrawBar(window, y, window->Right - window->Left, clip);
  int32_t x = window->Left + TEXT_INDENT;
  for (uint32_t c = 0; c < t->ColumnCount; ++c) {
    const TextListColumn& column = Columns(window)[c];
    // The sign of Width carries only the alignment. A column of -80 starting at x 103 draws its
    // text against 183, and the next column starts at 183.
    const int32_t width = column.Width < 0 ? -column.Width : column.Width;
    const char16_t* text = ColumnText(t->Rows[row], column.TextOffset);
    if (column.Width < 0) DrawTextAligned(DisplaySurface, clip, style | TEXT_STYLE_RIGHT, text, {x + width, y + TEXT_DROP});
    else DrawTextAligned(DisplaySurface, clip, style, text, {x, y + TEXT_DROP});
    x += width;
  }
}

void ListDraw(WindowRecord* window, ClipRect clip) {
  StringListRecord* l = Common(window);
  if (l->RowHeight > 0 && l->RowCount > 0 && l->Rows && GraphicsVectors.Lock().Ok()) {
    const int32_t h = l->RowHeight;
    // Only rows touching the clip are drawn. With 14-pixel rows and a clip from 30 to 50 below the
    // window's top, first is 30 / 14 = 2 and last is (50 + 14) / 14 = 4, so rows 2 and 3 are
    // drawn. The added row height keeps a partly covered bottom row in, and last itself is
    // excluded.
    const int32_t first = std::max<int32_t>((clip.Top - window->Top) / h, 0);
    const int32_t last = std::min<int32_t>((clip.Bottom - window->Top + h) / h, int32_t(l->RowCount));
    for (int32_t row = first; row < last; ++row) DrawRow(window, uint32_t(row), clip);
    GraphicsVectors.Unlock();
  }
  // Runs after the unlock, and also when the list is empty or the lock failed.
  WindowDraw(window, clip);
}

// --- Input.

void SelectAndShow(WindowRecord* window, uint32_t row) {
  // Changes the selection without posting; callers that want the owner told must post or defer a
  // post themselves.
  SetSelectedIndex(window, row);
  ScrollRowIntoView(window, row);
  InvalidateWindow(window);
}

void ListButtonDown(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  StringListRecord* l = Common(window);
  // The test on y must come before the division, which rounds toward zero: a press one pixel above
  // the list would otherwise count as row 0.
  if (l->RowHeight <= 0 || l->Rows == nullptr || y < window->Top) return;
  const uint32_t row = uint32_t((y - window->Top) / l->RowHeight);
  if (row >= l->RowCount) return;
  // A string row reacts only over its text and margin, the same width as its bar; a text list row
  // reacts over its full width.
  if (IsStringList(window) && x - window->Left >= StringRowWidth(l->Rows[row]) + ROW_EXTRA_WIDTH) return;
  // An alternate press confirms and posts even on the row already selected. A plain press on that
  // row clears the confirmed bit and then stops without posting.
  if (window->Flags & WINDOW_ALTERNATE_PRESS) {
    window->State |= LIST_CONFIRMED;
  } else {
    window->State &= ~LIST_CONFIRMED;
    if (row == SelectedIndex(window)) return;
  }
  SelectAndShow(window, row);
  Post(window);
  Click(window);
}

// Expects rows in ascending order, since it takes the first one that does not start below the
// typed character. A null or empty text counts as character 0. The list must not be empty, or the
// final RowCount - 1 would wrap around; ListKeyPress checks that beforehand.
uint32_t TypedRow(WindowRecord* window, uint32_t character) {
  StringListRecord* l = Common(window);
  for (uint32_t row = 0; row < l->RowCount; ++row) {
    const char16_t* text = l->Rows[row];
    const uint32_t first = text ? text[0] : 0;
    if (KeyboardVectors.CompareCharsNoCase(first, character) >= 0) return row;
  }
  return l->RowCount - 1;  // every row starts with a lower character
}

// A page is one row less than fits, so one row stays in sight as context: a 100-pixel view of
// 14-pixel rows shows 7 whole rows and moves by 6. The result is at least 1, so paging still moves
// in a tiny view.
uint32_t PageRows(WindowRecord* window) {
  const int32_t h = Common(window)->RowHeight;
  const int32_t visible = h > 0 ? GetScrollViewportSize(window->Parent).Height / h : 0;
  return uint32_t(std::max(visible - 1, 1));
}

bool ListKeyPress(WindowRecord* window, uint32_t key, uint32_t modifiers) {
  StringListRecord* l = Common(window);
  // Handled before the check for rows, so Enter posts a confirmation from an empty list too, and
  // without the delay.
  if (key == KEY_ENTER) {
    window->State |= LIST_CONFIRMED;
    Post(window);
    return KEY_USED;
  }
  if (l->RowCount == 0 || l->Rows == nullptr) return KEY_DECLINED;
  const uint32_t current = SelectedIndex(window);
  // Without a selection, movement starts from row 0, so Down goes to row 1 and Up selects row 0.
  const uint32_t at = current == NO_ROW ? 0 : current, last = l->RowCount - 1;
  uint32_t row;
  switch (key) {
    case KEY_HOME: row = 0; break;
    case KEY_END: row = last; break;
    case KEY_PAGE_UP: row = at > PageRows(window) ? at - PageRows(window) : 0; break;
    case KEY_PAGE_DOWN: row = std::min(at + PageRows(window), last); break;
    case KEY_UP: row = at > 0 ? at - 1 : 0; break;
    case KEY_DOWN: row = std::min(at + 1, last); break;
    default:
      // Only codes below 0x10000 are taken as characters, and only by a StringList with
      // LIST_TYPE_TO_SELECT set. With Ctrl or Alt held the key is declined.
      if (key >= 0x10000 || !IsStringList(window) || (window->State & LIST_TYPE_TO_SELECT) == 0 ||
          (modifiers & (KEY_CTRL | KEY_ALT)))
        return KEY_DECLINED;
      row = TypedRow(window, key);
      break;
  }
  // The new row shows at once while its message waits. Each further move restarts the delay, so a
  // quick run of arrow keys posts once, for the row it ends on. A key that moves nothing, such as
  // Up on row 0, still counts as used.
  if (row != current) {
    Click(window);
    SelectAndShow(window, row);
    DeferPost(window, WindowStyle.ListPostDelay);
  }
  return KEY_USED;
}

// Counts a deferred post down by one tick; true when it falls due, with the
// pending and confirmed bits cleared.
bool DeferredPostDue(WindowRecord* window) {
  if ((window->State & LIST_POST_PENDING) == 0) return false;
  uint32_t countdown = window->State >> LIST_COUNTDOWN_SHIFT;
  // The guard keeps a stored delay of 0 from wrapping. A delay of 3 falls due on the third tick;
  // delays of 0 and 1 both fall due on the first.
  if (countdown > 0) --countdown;
  window->State = (window->State & ((1u << LIST_COUNTDOWN_SHIFT) - 1)) | (countdown << LIST_COUNTDOWN_SHIFT);
  if (countdown != 0) return false;
  // Clearing the confirmed bit before the post makes the owner read a plain selection, even if an
  // earlier Enter had left the bit set.
  window->State &= ~(LIST_POST_PENDING | LIST_CONFIRMED);
  return true;
}

void ListTick(WindowRecord* window) {
  if (DeferredPostDue(window)) Post(window);
}

// The list disables itself when its own message is the one named; the default handling runs in
// either case.
void ListDisableCommand(WindowRecord* window, uint32_t messageId) {
  if (Common(window)->Message == messageId) window->Flags |= WINDOW_DISABLED;
  WindowDisableCommand(window, messageId);
}

void ListEnableCommand(WindowRecord* window, uint32_t messageId) {
  if (Common(window)->Message == messageId) window->Flags &= ~WINDOW_DISABLED;
  WindowEnableCommand(window, messageId);
}

// --- Sorting.

// Exchange sort: each position in turn is exchanged with every later row
// that belongs before it.
template <typename Before>
void ExchangeSort(WindowRecord* window, Before before) {
  TextListHead* t = AsTextList(window);
  if (t->Rows == nullptr) return;
  // Selected points at a slot of Rows, not at a record, and the swaps change what the slot holds.
  // The record itself is remembered here and looked up again after the sort, so the selection
  // follows it.
  void* selected = SelectedIndex(window) == NO_ROW ? nullptr : *t->Selected;
  for (uint32_t i = 0; i < t->RowCount; ++i)
    for (uint32_t j = i + 1; j < t->RowCount; ++j)
      if (before(t->Rows[j], t->Rows[i])) std::swap(t->Rows[i], t->Rows[j]);
  // Stays 0 when nothing was selected, so sorting such a list selects its first row.
  uint32_t row = 0;
  for (uint32_t i = 0; i < t->RowCount; ++i)
    if (t->Rows[i] == selected) row = i;
  if (t->RowCount == 0) return;
  SetSelectedIndex(window, row);
  ScrollRowIntoView(window, row);
  InvalidateWindow(window);
}

// Copies the bytes because the offset need not be aligned for a 32-bit read.
uint32_t ReadWord(const void* record, uint32_t offset) {
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(record) + offset, sizeof word);
  return word;
}

// --- ItemList.

ItemListRecord* AsItems(WindowRecord* window) { return reinterpret_cast<ItemListRecord*>(window); }

// Calls visit(entry, depth) for every shown row in order; stops when it returns false.
template <typename Visit>
bool WalkItems(const ItemBlock* block, uint32_t depth, Visit& visit) {
  // True means that the walk goes on, so a null or too deeply nested block is merely skipped and
  // its parent's next entry follows.
  if (block == nullptr || depth >= ITEM_MAX_DEPTH) return true;
  for (uint32_t i = 0; i < block->Count; ++i) {
    const ItemEntry& entry = block->Entries[i];
    // False from the visitor passes up through every level and ends the whole walk, not just this
    // block.
    if (!visit(entry, depth)) return false;
    // Children are visited right after their parent, and only when both bits are set; a collapsed
    // entry hides its whole subtree.
    if ((entry.Flags & (ITEM_HAS_CHILDREN | ITEM_EXPANDED)) == (ITEM_HAS_CHILDREN | ITEM_EXPANDED) &&
        !WalkItems(entry.Children, depth + 1, visit))
      return false;
    // The flag ends the block before Count is reached, but only after the flagged entry and its
    // children have been visited.
    if (entry.Flags & ITEM_LAST) break;
  }
  return true;
}

struct ItemRow {
  const ItemEntry* entry = nullptr;
  uint32_t depth = 0;
};

// Rows are not stored anywhere, so this counts through the tree from the top on each call. Past
// the last shown row the entry stays null.
ItemRow ItemAtRow(WindowRecord* window, uint32_t row) {
  ItemRow found;
  uint32_t n = 0;
  auto visit = [&](const ItemEntry& e, uint32_t depth) {
    if (n++ == row) {
      found = {&e, depth};
      return false;
    }
    return true;
  };
  WalkItems(AsItems(window)->Rows, 0, visit);
  return found;
}

// The inverse of ItemAtRow, comparing entries by address. An entry below a collapsed parent has no
// row and gives NO_ROW.
uint32_t RowOfItem(WindowRecord* window, const ItemEntry* entry) {
  uint32_t n = 0, found = NO_ROW;
  auto visit = [&](const ItemEntry& e, uint32_t) {
    if (&e == entry) {
      found = n;
      return false;
    }
    ++n;
    return true;
  };
  WalkItems(AsItems(window)->Rows, 0, visit);
  return found;
}

// Measures the whole expanded tree and caches its row count in VisibleRows, which the mouse and
// key handlers use as their limit. Changing an entry's ITEM_EXPANDED bit alters the walk at once
// but does not by itself update this count or the window's size.
void ItemListResize(WindowRecord* window) {
  ItemListRecord* l = AsItems(window);
  l->RowHeight = GetGlyphSizeForStyle(WindowStyle.ListTextStyle, u'A').Height + 1;
  uint32_t rows = 0;
  int32_t widest = 0;
  auto visit = [&](const ItemEntry& e, uint32_t depth) {
    ++rows;
    // The indent counts toward the width: at depth 2 with an indent of 12, a text 50 wide needs
    // 74, before ExtraWidth is added.
    widest = std::max(widest, int32_t(depth) * l->IndentWidth + StringRowWidth(e.Text));
    return true;
  };
  WalkItems(l->Rows, 0, visit);
  l->VisibleRows = rows;
  SetListSize(window, widest + l->ExtraWidth, int32_t(rows) * l->RowHeight + 1);
}

void ItemListDraw(WindowRecord* window, ClipRect clip) {
  ItemListRecord* l = AsItems(window);
  if (l->RowHeight > 0 && l->VisibleRows > 0 && GraphicsVectors.Lock().Ok()) {
    uint32_t row = 0;
    auto visit = [&](const ItemEntry& e, uint32_t depth) {
      // The row number advances before the clip tests, so rows skipped above the clip still push
      // later ones down. The first row below the clip ends the walk.
      const int32_t y = window->Top + int32_t(row++) * l->RowHeight;
      if (y >= clip.Bottom) return false;
      if (y + l->RowHeight <= clip.Top) return true;
      char16_t plain[PLAIN_ROW_UNITS];
      PlainRowText(e.Text, plain);
      const int32_t x = window->Left + int32_t(depth) * l->IndentWidth;
      // Compared by address, so the bar stays with its entry when rows above it open or close.
      if (&e == l->Selected) {
        const int32_t width = MeasureText(WindowStyle.ListTextStyle, plain).Width + ROW_EXTRA_WIDTH;
        GraphicsVectors.TileImage(DisplaySurface, WinGfx,
                                  (window->Flags & WINDOW_HAS_FOCUS) ? FRAME_SELECTION_MIDDLE : FRAME_SELECTION_PLAIN,
                                  x, y, x + width, TileEndOneTile, clip);
      }
      DrawTextAligned(DisplaySurface, clip, WindowStyle.ListTextStyle & ~(TEXT_STYLE_RIGHT | TEXT_STYLE_CENTRE),
                      plain, {x + TEXT_INDENT, y + TEXT_DROP});
      return true;
    };
    WalkItems(l->Rows, 0, visit);
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

// A row past the end would clear the selection, so callers check the range first.
void SelectItemRow(WindowRecord* window, uint32_t row) {
  ItemListRecord* l = AsItems(window);
  l->Selected = ItemAtRow(window, row).entry;
  ScrollIntoView(window->Parent, 0, int32_t(row) * l->RowHeight, window->RightOffset,
                 int32_t(row + 1) * l->RowHeight);
  InvalidateWindow(window);
}

void ItemListButtonDown(WindowRecord* window, int32_t, int32_t y, int32_t) {
  ItemListRecord* l = AsItems(window);
  if (l->RowHeight <= 0 || y < window->Top) return;
  const uint32_t row = uint32_t((y - window->Top) / l->RowHeight);
  if (row >= l->VisibleRows) return;
  // As in the other lists, an alternate press confirms and posts even on the selected entry. There
  // is no width test here, so the whole row reacts.
  if (window->Flags & WINDOW_ALTERNATE_PRESS) window->State |= LIST_CONFIRMED;
  else if (ItemAtRow(window, row).entry == l->Selected) return;
  else window->State &= ~LIST_CONFIRMED;
  SelectItemRow(window, row);
  QueueGuiMessage(l->Message, window);
}

bool ItemListKeyPress(WindowRecord* window, uint32_t key, uint32_t) {
  ItemListRecord* l = AsItems(window);
  if (key == KEY_ENTER) {
    window->State |= LIST_CONFIRMED;
    QueueGuiMessage(l->Message, window);
    return KEY_USED;
  }
  if (l->VisibleRows == 0) return KEY_DECLINED;
  // A selected entry that is hidden by a collapsed parent has no row; movement then starts from
  // row 0.
  const uint32_t current = l->Selected ? RowOfItem(window, l->Selected) : NO_ROW;
  const uint32_t at = current == NO_ROW ? 0 : current, last = l->VisibleRows - 1;
  const int32_t h = l->RowHeight;
  const uint32_t page = uint32_t(std::max(h > 0 ? GetScrollViewportSize(window->Parent).Height / h - 1 : 1, 1));
  uint32_t row;
  switch (key) {
    case KEY_HOME: row = 0; break;
    case KEY_END: row = last; break;
    case KEY_PAGE_UP: row = at > page ? at - page : 0; break;
    case KEY_PAGE_DOWN: row = std::min(at + page, last); break;
    case KEY_UP: row = at > 0 ? at - 1 : 0; break;
    case KEY_DOWN: row = std::min(at + 1, last); break;
    default: return KEY_DECLINED;
  }
  if (row != current) {
    SelectItemRow(window, row);
    DeferPost(window, WindowStyle.ItemListPostDelay);
  }
  return KEY_USED;
}

void ItemListTick(WindowRecord* window) {
  if (DeferredPostDue(window)) QueueGuiMessage(AsItems(window)->Message, window);
}

constexpr WindowClassTable MakeListClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = ListDraw;
  t.ButtonDown = ListButtonDown;
  t.KeyPress = ListKeyPress;
  t.Tick = ListTick;
  t.DisableCommand = ListDisableCommand;
  t.EnableCommand = ListEnableCommand;
  return t;
}

// DisableCommand and EnableCommand keep their defaults, unlike in the other two lists.
constexpr WindowClassTable MakeItemListClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = ItemListDraw;
  t.ButtonDown = ItemListButtonDown;
  t.KeyPress = ItemListKeyPress;
  t.Tick = ItemListTick;
  return t;
}

}  // namespace

// StringList and TextList hold equal tables but must stay separate objects: IsStringList tells the
// two record layouts apart by the table's address.
const WindowClassTable StringList = MakeListClass();
const WindowClassTable TextList = MakeListClass();
const WindowClassTable ItemList = MakeItemListClass();

// Only the pointer is stored, so the array and its texts must outlive their use by the list. A
// null array counts as empty. The first row becomes selected without a message being posted.
void SetStringListItems(WindowRecord* list, const char16_t* const* texts, uint32_t count) {
  StringListRecord* l = Common(list);
  l->Rows = texts;
  l->RowCount = texts ? count : 0;
  l->RowHeight = ListRowHeight();
  SetSelectedIndex(list, 0);
  int32_t widest = 0;
  for (uint32_t i = 0; i < l->RowCount; ++i) widest = std::max(widest, StringRowWidth(texts[i]));
  SetListSize(list, widest + ROW_EXTRA_WIDTH, int32_t(l->RowCount) * l->RowHeight + 1);
  InvalidateWindow(list);
}

const char16_t* const* GetStringListItems(WindowRecord* list) { return Common(list)->Rows; }

void SelectStringListRow(WindowRecord* list, uint32_t row) {
  if (row >= Common(list)->RowCount) return;
  SelectAndShow(list, row);
}

// Having no selection is also reported as row 0, so owners of a list that may be empty must check
// its row count themselves.
ListSelection GetStringListSelection(WindowRecord* list) {
  const uint32_t index = SelectedIndex(list);
  return {index == NO_ROW ? 0 : index, (list->State & LIST_CONFIRMED) != 0};
}

void SetTextListItems(WindowRecord* list, void** records, uint32_t count) {
  TextListHead* t = AsTextList(list);
  t->Rows = records;
  t->RowCount = records ? count : 0;
  t->RowHeight = ListRowHeight();
  SetSelectedIndex(list, 0);
  int32_t width = ROW_EXTRA_WIDTH;
  // Widths are summed without their signs: columns of 120 and -60 give 120 + 60 + 6 = 186. The
  // columns must therefore be set up before the items.
  for (uint32_t c = 0; c < t->ColumnCount; ++c) width += std::abs(Columns(list)[c].Width);
  SetListSize(list, width, int32_t(t->RowCount) * t->RowHeight + 1);
  InvalidateWindow(list);
}

void** GetTextListItems(WindowRecord* list) { return AsTextList(list)->Rows; }

void SelectTextListRow(WindowRecord* list, uint32_t row) {
  if (row >= AsTextList(list)->RowCount) return;
  SelectAndShow(list, row);
}

// Works for both classes because it reads only the shared leading fields and the window's state.
ListSelection GetTextListSelection(WindowRecord* list) { return GetStringListSelection(list); }

void RefreshTextList(WindowRecord* list) {
  TextListHead* t = AsTextList(list);
  // Keeps the row index rather than the record. If RowCount has shrunk below the old selection,
  // this gives NO_ROW and the first row is selected instead.
  const uint32_t row = SelectedIndex(list);
  SetListSize(list, list->RightOffset, int32_t(t->RowCount) * t->RowHeight + 1);
  if (t->RowCount > 0) SelectAndShow(list, row == NO_ROW ? 0 : row);
  // Posts even when the row is unchanged or the list is empty, so the owner rereads the selection
  // after each refresh.
  Post(list);
}

int CompareItemTexts(const char16_t* a, const char16_t* b) {
  char16_t first[SORT_TEXT_UNITS], second[SORT_TEXT_UNITS];
  // The size is passed in bytes, not units. A text that fails to expand is compared as an empty
  // one.
  if (ExpandFormattedText(sizeof first, first, a ? a : EmptyText).Failed()) first[0] = 0;
  if (ExpandFormattedText(sizeof second, second, b ? b : EmptyText).Failed()) second[0] = 0;
  // CompareWideNoCase is positive when its second text sorts after the first.
  return -KernelVectors.CompareWideNoCase(first, second);
}

// The offset locates the text pointer within each record. Both texts are expanded again for every
// comparison, and 100 rows take 100 * 99 / 2 = 4950 comparisons, so long lists sort slowly.
void SortTextListByText(WindowRecord* list, uint32_t offset) {
  ExchangeSort(list, [&](void* a, void* b) { return CompareItemTexts(ColumnText(a, offset), ColumnText(b, offset)) < 0; });
}

void SortTextListByTextReversed(WindowRecord* list, uint32_t offset) {
  ExchangeSort(list, [&](void* a, void* b) { return CompareItemTexts(ColumnText(a, offset), ColumnText(b, offset)) > 0; });
}

void SortTextListByStamp(WindowRecord* list, uint32_t offset) {
  // Joins two words into one 64-bit key, the word at the lower offset being the high half. Larger
  // keys come first: the words 1, 0 go before 0, 0xffffffff.
  auto key = [&](void* r) { return (uint64_t(ReadWord(r, offset)) << 32) | ReadWord(r, offset + 4); };
  ExchangeSort(list, [&](void* a, void* b) { return key(a) > key(b); });
}

void SortTextListByValue(WindowRecord* list, uint32_t offset) {
  // Ascending and unsigned, so 0xffffffff sorts last.
  ExchangeSort(list, [&](void* a, void* b) { return ReadWord(a, offset) < ReadWord(b, offset); });
}

void SetItemListItems(WindowRecord* list, ItemBlock* rows) {
  ItemListRecord* l = AsItems(list);
  l->Rows = rows;
  // Reads IndentWidth and ExtraWidth, which must be set before the items are.
  ItemListResize(list);
  // An empty or null tree leaves the selection null.
  l->Selected = ItemAtRow(list, 0).entry;
  InvalidateWindow(list);
}

ItemBlock* GetItemListItems(WindowRecord* list) { return AsItems(list)->Rows; }

void SelectItemListEntry(WindowRecord* list, const ItemEntry* entry) {
  // An entry that is not shown leaves the selection as it was; its parents are not expanded to
  // reveal it.
  const uint32_t row = RowOfItem(list, entry);
  if (row != NO_ROW) SelectItemRow(list, row);
}

const ItemEntry* GetItemListSelection(WindowRecord* list) { return AsItems(list)->Selected; }
