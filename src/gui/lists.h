// The list classes: StringList (a column of texts), TextList (owner records
// in columns of formatted text) and ItemList (a tree list). A list is the
// content of a ScrollView and sizes itself to its rows.
#pragma once

#include <cstdint>

#include "gui/gui_messages.h"
#include "gui/window_records.h"

struct SampleHandle;

constexpr uint32_t LIST_TYPE_TO_SELECT = 0x1;  // StringList only
constexpr uint32_t LIST_POST_PENDING = 0x2;     // with the countdown in the top byte
constexpr uint32_t LIST_CONFIRMED = 0x4;
constexpr uint32_t LIST_CLICK_SAMPLE = 0x8;
constexpr uint32_t LIST_COUNTDOWN_SHIFT = 24;

constexpr uint32_t FRAME_SELECTION_PLAIN = 0x82;
constexpr uint32_t FRAME_SELECTION_LEFT = 0x83;
constexpr uint32_t FRAME_SELECTION_MIDDLE = 0x84;
constexpr uint32_t FRAME_SELECTION_RIGHT = 0x85;

struct StringListRecord {
  WindowRecord Window;
  const char16_t* const* Rows;
  uint32_t RowCount;
  int32_t RowHeight;
  MessageId Message;
  const char16_t* const* Selected;  // into Rows; null with no rows
  SampleHandle* ClickSample;
};

struct TextListColumn {
  int32_t Width;       // negative: right-aligned
  uint32_t TextOffset;  // of the column's FormattedText reference within a row's record
};

struct TextListHead {
  WindowRecord Window;
  void** Rows;  // sorted in place by the sorts below
  uint32_t RowCount;
  int32_t RowHeight;
  MessageId Message;
  void** Selected;
  uint32_t ColumnCount;
  SampleHandle* ClickSample;
};
template <uint32_t Columns>
struct TextListRecord {
  TextListHead Head;
  TextListColumn Column[Columns];
};

// ItemList entries: 16 bytes in a block behind an entry count.
constexpr uint32_t ITEM_HAS_CHILDREN = 0x1;
constexpr uint32_t ITEM_EXPANDED = 0x2;
constexpr uint32_t ITEM_LAST = 0x80000000u;
struct ItemEntry {
  const char16_t* Text;
  uint32_t Word;
  struct ItemBlock* Children;
  uint32_t Flags;
};
struct ItemBlock {
  uint32_t Count;
  ItemEntry Entries[1];  // Count of them
};

struct ItemListRecord {
  WindowRecord Window;
  ItemBlock* Rows;
  int32_t RowHeight;
  MessageId Message;
  const ItemEntry* Selected;
  int32_t IndentWidth;
  int32_t ExtraWidth;
  uint32_t VisibleRows;  // rows of the expanded tree
};

extern const WindowClassTable StringList;
extern const WindowClassTable TextList;
extern const WindowClassTable ItemList;

void SetStringListItems(WindowRecord* list, const char16_t* const* texts, uint32_t count);
const char16_t* const* GetStringListItems(WindowRecord* list);
void SelectStringListRow(WindowRecord* list, uint32_t row);
// The selected row, and whether it was confirmed (double click or Enter).
struct ListSelection {
  uint32_t Row;
  bool Confirmed;
};
ListSelection GetStringListSelection(WindowRecord* list);

void SetTextListItems(WindowRecord* list, void** records, uint32_t count);
void** GetTextListItems(WindowRecord* list);
void SelectTextListRow(WindowRecord* list, uint32_t row);
ListSelection GetTextListSelection(WindowRecord* list);
void RefreshTextList(WindowRecord* list);
void SortTextListByText(WindowRecord* list, uint32_t offset);
void SortTextListByTextReversed(WindowRecord* list, uint32_t offset);
void SortTextListByStamp(WindowRecord* list, uint32_t offset);
void SortTextListByValue(WindowRecord* list, uint32_t offset);
// Negative when a sorts before b: both expanded, compared without regard to case.
int CompareItemTexts(const char16_t* a, const char16_t* b);

void SetItemListItems(WindowRecord* list, ItemBlock* rows);
ItemBlock* GetItemListItems(WindowRecord* list);
void SelectItemListEntry(WindowRecord* list, const ItemEntry* entry);
const ItemEntry* GetItemListSelection(WindowRecord* list);
