/*
 * Runs the three list widgets inside a scroll view on a real display, with keys, clicks and ticks
 * as input and selections, posts, positions and pixels as results. The fixture builds the window
 * tree, opens it and only then fills the list, since filling sizes the list and the scroll view
 * adapts to it. Keyboard moves post their message after a delay counted in ticks, whereas clicks
 * post at once, so tests advance the ticks and drain old posts before counting new ones.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gui/lists.h"
#include "gui/scroll_view.h"
#include "platform/keyboard_input.h"
#include "widget_fixture.h"

namespace {

using test_support::WIDGET_MESSAGE;
using test_support::WidgetTest;

// A string list in a 200 x 100 scroll view with a vertical bar.
struct ListTest : WidgetTest {
  ScrollViewRecord view{};
  StringListRecord list{};
  void Make(const char16_t* const* rows, uint32_t count, uint32_t state = 0) {
    display.Open(32);
    Place(view.Window, &ScrollView, 100, 100, 300, 200, 0, SCROLL_ALLOW_V_RIGHT);
    view.ArrowStepX = view.ArrowStepY = 15;
    Place(list.Window, &StringList, 0, 0, 0, 0, WINDOW_FOCUSABLE, state);
    list.Message = WIDGET_MESSAGE;
    Attach(view.Window, list.Window);
    Attach(root.Window, view.Window);
    Open();
    SetStringListItems(&list.Window, rows, count);
  }
  // A point two pixels below the row's top edge, ready for a click. Scrolling moves Window.Top, so
  // the value must be worked out anew after the selection has moved.
  int32_t RowY(uint32_t row) const { return list.Window.Top + int32_t(row) * list.RowHeight + 2; }
  uint32_t Selected() { return GetStringListSelection(&list.Window).Row; }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      // Set again in each round so that every dispatch stands for one elapsed tick.
      GuiTickCount = 1;
      DispatchGuiTicks(0);
    }
  }
};

const char16_t* const NATO[] = {u"Alpha", u"Bravo", u"Charlie", u"Delta", u"Echo",  u"Foxtrot", u"Golf",
                                u"Hotel", u"India", u"Juliett", u"Kilo",  u"Lima",  u"Mike",    u"November"};

TEST_F(ListTest, SetItemsSizesTheListAndTheScrollViewFollows) {
  Make(NATO, 14);
  EXPECT_EQ(list.RowHeight, GetGlyphSizeForStyle(WindowStyle.ListTextStyle, u'A').Height + 1);
  // Each row is one pixel taller than its glyphs, and the list adds one more pixel at the end. The
  // width is that of the widest text, here "November", plus 6.
  EXPECT_EQ(list.Window.BottomOffset, 14 * list.RowHeight + 1);
  EXPECT_EQ(list.Window.RightOffset, MeasureText(WindowStyle.ListTextStyle, u"November").Width + 6);
  EXPECT_NE(view.Window.State & SCROLL_V_RIGHT, 0u);
  EXPECT_EQ(Selected(), 0u);
  // Two rows fit into the 100-pixel view, so the bar goes away again.
  SetStringListItems(&list.Window, NATO, 2);
  EXPECT_EQ(view.Window.State & SCROLL_V_RIGHT, 0u);
}

// Each Down restarts the wait of 8 ticks, so the pauses of 3 ticks never let a message out. After
// the last key 3 + 4 = 7 ticks give nothing, and the eighth brings a single post for all five
// moves.
TEST_F(ListTest, FiveDownsPostOnce8TicksAfterTheLastAndAClickPostsAtOnce) {
  Make(NATO, 14);
  ASSERT_EQ(FocusWindow, &list.Window);
  for (int i = 0; i < 5; ++i) {
    Key(KEY_DOWN);
    Ticks(3);
  }
  EXPECT_EQ(Selected(), 5u);
  EXPECT_TRUE(TakePosts().empty());
  Ticks(4);
  EXPECT_TRUE(TakePosts().empty());
  Ticks(1);
  EXPECT_EQ(TakePosts().size(), 1u);
  // The selection stays visible while moving down.
  for (int i = 0; i < 8; ++i) Key(KEY_DOWN);
  // RowY includes an offset of 2; taking it off gives the top of the last row, whose lower edge
  // must lie within the view's bottom at 200.
  EXPECT_LE(RowY(13) - 2 + list.RowHeight, 200);
  // Lets the delayed post of the key moves out and discards it, so the click is counted alone.
  Ticks(8);
  TakePosts();
  Click(110, RowY(10));
  EXPECT_EQ(Selected(), 10u);
  EXPECT_EQ(TakePosts().size(), 1u);
  Click(110, RowY(10));  // already selected: nothing
  EXPECT_TRUE(TakePosts().empty());
}

// A double click or Enter sets Confirmed, and selecting another row by a single click clears it.
TEST_F(ListTest, DoubleClickAndEnterConfirmTheSelection) {
  Make(NATO, 14);
  Click(110, RowY(2));
  TakePosts();
  Click(110, RowY(2), true);
  EXPECT_EQ(TakePosts().size(), 1u);
  EXPECT_TRUE(GetStringListSelection(&list.Window).Confirmed);
  Click(110, RowY(3));
  EXPECT_FALSE(GetStringListSelection(&list.Window).Confirmed);
  Key(KEY_ENTER);
  // Two posts: one from the click on row 3 and one from Enter, which doesn't wait for ticks.
  EXPECT_EQ(TakePosts().size(), 2u);
  EXPECT_TRUE(GetStringListSelection(&list.Window).Confirmed);
  // Beyond a row's text: no hit.
  Click(100 + list.Window.RightOffset - 2, RowY(0));  // "Alpha" is shorter than the list
  EXPECT_EQ(GetStringListSelection(&list.Window).Row, 3u);
  EXPECT_TRUE(GetStringListSelection(&list.Window).Confirmed);
}

TEST_F(ListTest, KeysMoveWithinTheEndsAndPageByVisibleRowsLessOne) {
  Make(NATO, 14);
  // A page is one row less than fits into the view, so one row stays in sight across a page move.
  const uint32_t page = uint32_t(GetScrollViewportSize(&view.Window).Height / list.RowHeight - 1);
  struct Case {
    uint32_t from, key, to;
    bool posts;
  } const cases[] = {
      {0, KEY_UP, 0, false},           {0, KEY_DOWN, 1, true},     {0, KEY_END, 13, true},
      {13, KEY_PAGE_DOWN, 13, false},  {13, KEY_HOME, 0, true},    {0, KEY_PAGE_DOWN, page, true},
      {1, KEY_PAGE_UP, 0, true},       {13, KEY_DOWN, 13, false},
  };
  for (const Case& c : cases) {
    // Puts the list on the starting row; the ticks and TakePosts then clear whatever that
    // selection may have left behind.
    SelectStringListRow(&list.Window, c.from);
    Ticks(8);
    TakePosts();
    // The key counts as used even at an end of the list, where the row stays and nothing is
    // posted.
    EXPECT_TRUE(StringList.KeyPress(&list.Window, c.key, 0));
    EXPECT_EQ(Selected(), c.to) << std::hex << c.key;
    Ticks(8);
    EXPECT_EQ(TakePosts().size(), c.posts ? 1u : 0u) << std::hex << c.key;
  }
  EXPECT_FALSE(StringList.KeyPress(&list.Window, 'x', 0));  // no type-to-select
}

// The comparison ignores case. 'b' passes "Archer" and stops at "Cobra", row 1; 'D' finds "drone",
// row 2; 'z' is beyond every row and takes the last one.
TEST_F(ListTest, TypeToSelectTakesTheFirstRowNotBelowTheCharacter) {
  static const char16_t* const rows[] = {u"Archer", u"Cobra", u"drone"};
  Make(rows, 3, LIST_TYPE_TO_SELECT);
  struct Case {
    // The order of the cases matters: 'a' leaves row 0 selected, so 'c' with Ctrl, which alone
    // would pick row 1, shows that it is ignored.
    char16_t typed;
    uint32_t modifiers, row;
  } const cases[] = {{u'b', 0, 1}, {u'D', 0, 2}, {u'z', 0, 2}, {u'a', 0, 0}, {u'c', KEY_LEFT_CTRL, 0}};
  for (const Case& c : cases) {
    StringList.KeyPress(&list.Window, c.typed, c.modifiers);
    EXPECT_EQ(Selected(), c.row) << char(c.typed);
  }
}

TEST_F(ListTest, AnEmptyListDrawsNothingAndIgnoresPresses) {
  Make(nullptr, 0);
  EXPECT_EQ(list.RowCount, 0u);
  display.Clear();
  const uint64_t before = display.Hash();
  StringList.Draw(&list.Window, display.All());
  EXPECT_EQ(display.Hash(), before);
  Click(110, 105);
  EXPECT_TRUE(TakePosts().empty());
  EXPECT_FALSE(StringList.KeyPress(&list.Window, KEY_DOWN, 0));
  StringListRecord never{};  // rows never set: row height 0
  Place(never.Window, &StringList, 0, 0, 10, 10);
  // Called straight through the class, as this record is in no window tree. With a row height of
  // 0, neither a press nor a draw may divide by it.
  StringList.ButtonDown(&never.Window, 5, 5, 0);
  StringList.Draw(&never.Window, display.All());
  EXPECT_EQ(display.Hash(), before);
}

// The two units 0x8003 and 0x9fff must add neither width nor pixels, so the text has to match
// "Peer" exactly in both.
TEST_F(ListTest, ControlUnitsOfPeerTextsAreNotDrawn) {
  static const char16_t peer[] = {u'P', 0x8003, u'e', 0x9fff, u'e', u'r', 0};
  static const char16_t* const rows[] = {peer};
  static const char16_t* const plain[] = {u"Peer"};
  Make(rows, 1);
  display.Clear();
  StringList.Draw(&list.Window, display.All());
  const uint64_t drawn = display.Hash();
  // Kept before the plain text replaces the rows and the list is measured again.
  const int32_t width = list.Window.RightOffset;
  SetStringListItems(&list.Window, plain, 1);
  EXPECT_EQ(list.Window.RightOffset, width);
  display.Clear();
  StringList.Draw(&list.Window, display.All());
  EXPECT_EQ(display.Hash(), drawn);
}

// Catalogue entries as a TextList shows them: a name, a 64-bit stamp, a value.
struct Entry {
  const char16_t* Name;
  // The stamp sort is given only the offset of StampHigh, so StampLow has to stay directly behind
  // it.
  uint32_t StampHigh, StampLow;
  uint32_t Value;
};

struct TextListTest : ListTest {
  TextListRecord<2> table{};
  Entry entries[5] = {{u"delta", 0, 5, 40}, {u"Alpha", 1, 0, 10}, {u"charlie", 0, 9, 30},
                      {u"Bravo", 0, 1, 20}, {u"echo", 2, 0, 50}};
  // The list works on this array itself: sorting swaps the pointers here while the entries stay
  // put. It must therefore live as long as the list.
  void* rows[5];
  void MakeTable() {
    display.Open(32);
    for (int i = 0; i < 5; ++i) rows[i] = &entries[i];
    Place(view.Window, &ScrollView, 100, 100, 300, 150, 0, SCROLL_ALLOW_V_RIGHT);
    Place(table.Head.Window, &TextList, 0, 0, 0, 0, WINDOW_FOCUSABLE);
    table.Head.Message = WIDGET_MESSAGE;
    table.Head.ColumnCount = 2;
    table.Column[0] = {100, offsetof(Entry, Name)};
    // A negative width still takes up 60 pixels, as the total of 6 + 100 + 60 in the sort test
    // shows.
    table.Column[1] = {-60, offsetof(Entry, Name)};
    Attach(view.Window, table.Head.Window);
    Attach(root.Window, view.Window);
    Open();
    SetTextListItems(&table.Head.Window, rows, 5);
  }
  // Reads the names through the row pointers, which makes the result of a sort visible.
  std::vector<const char16_t*> Order() {
    std::vector<const char16_t*> names;
    for (void* r : rows) names.push_back(static_cast<Entry*>(r)->Name);
    return names;
  }
};

TEST_F(TextListTest, SortsKeepTheSelectedRecordSelectedAndVisible) {
  MakeTable();
  EXPECT_EQ(table.Head.Window.RightOffset, 6 + 100 + 60);
  SelectTextListRow(&table.Head.Window, 4);  // "echo"
  TakePosts();
  SortTextListByText(&table.Head.Window, offsetof(Entry, Name));
  EXPECT_EQ(Order(), (std::vector<const char16_t*>{u"Alpha", u"Bravo", u"charlie", u"delta", u"echo"}));
  // Selected points to a slot in the row array, so it has to move to wherever the record went;
  // looking through it must still give "echo".
  EXPECT_EQ(*table.Head.Selected, &entries[4]);
  SortTextListByTextReversed(&table.Head.Window, offsetof(Entry, Name));
  EXPECT_EQ(Order(), (std::vector<const char16_t*>{u"echo", u"delta", u"charlie", u"Bravo", u"Alpha"}));
  // Ascending by Value, 10 to 50, which puts "echo" last.
  SortTextListByValue(&table.Head.Window, offsetof(Entry, Value));
  EXPECT_EQ(Order(), (std::vector<const char16_t*>{u"Alpha", u"Bravo", u"charlie", u"delta", u"echo"}));
  // The selected row lies beyond the 50-pixel viewport: scrolled into view.
  const int32_t row = int32_t(table.Head.Selected - table.Head.Rows);
  EXPECT_EQ(row, 4);
  EXPECT_GE(table.Head.Window.Top + row * table.Head.RowHeight, 100);
  EXPECT_LE(table.Head.Window.Top + (row + 1) * table.Head.RowHeight, 150);
  // Descending, with the high half deciding first: 2 and 1 lead, then the low halves 9, 5 and 1
  // order the three entries whose high half is 0.
  SortTextListByStamp(&table.Head.Window, offsetof(Entry, StampHigh));
  EXPECT_EQ(Order(), (std::vector<const char16_t*>{u"echo", u"Alpha", u"charlie", u"delta", u"Bravo"}));
  EXPECT_EQ(*table.Head.Selected, &entries[4]);
  // None of the four sorts posts, since the same record stays selected; RefreshTextList does post.
  EXPECT_TRUE(TakePosts().empty());
  RefreshTextList(&table.Head.Window);
  EXPECT_EQ(TakePosts().size(), 1u);
}

TEST_F(TextListTest, ListsLookAsApproved) {
  uint64_t hashes[2];
  int i = 0;
  AtBothDepths([&] {
    table = {};
    view = {};
    // The tree is built anew for each depth. If the root still held the view from the first round,
    // Attach would link the view to itself.
    root.Window.FirstChild = nullptr;
    for (int r = 0; r < 5; ++r) rows[r] = &entries[r];
    Place(view.Window, &ScrollView, 100, 100, 300, 180, 0, SCROLL_ALLOW_V_RIGHT | SCROLL_FRAME_INNER);
    Place(table.Head.Window, &TextList, 0, 0, 0, 0, WINDOW_FOCUSABLE);
    table.Head.ColumnCount = 2;
    table.Column[0] = {100, offsetof(Entry, Name)};
    table.Column[1] = {-60, offsetof(Entry, Name)};
    Attach(view.Window, table.Head.Window);
    Attach(root.Window, view.Window);
    Open();
    SetTextListItems(&table.Head.Window, rows, 5);
    SelectTextListRow(&table.Head.Window, 1);
    display.DrawScreens();
    display.Dump("text_list");
    hashes[i++] = display.Hash();
    // The screen must be closed before the next round opens it again. A failure here leaves only
    // the lambda.
    ASSERT_TRUE(CloseScreen(&root.Window).Ok());
  });
  // Hashes of the whole display, one per depth: a change to a single pixel breaks them. The dumped
  // picture shows what was drawn.
  EXPECT_EQ(hashes[0], 17214509571691937880u);
  EXPECT_EQ(hashes[1], 6625334023175396968u);
}

TEST_F(ListTest, ItemListShowsExpandedChildrenAndSelectsByKeys) {
  display.Open(32);
  // Passed on as an ItemBlock by a cast, so it has to keep the same start: the count, followed
  // directly by the entries.
  struct Block3 {
    uint32_t Count;
    ItemEntry Entries[3];
  };
  // The count is 2; the third slot is filler, and ITEM_LAST marks the end of the entries in use.
  static Block3 children{2, {{u"child one", 0, nullptr, 0}, {u"child two", 0, nullptr, ITEM_LAST}, {}}};
  // "third" shares the children block but isn't expanded, so its children take up no rows.
  static Block3 top{3,
                    {{u"first", 0, reinterpret_cast<ItemBlock*>(&children), ITEM_HAS_CHILDREN | ITEM_EXPANDED},
                     {u"second", 0, nullptr, 0},
                     {u"third", 0, reinterpret_cast<ItemBlock*>(&children), ITEM_HAS_CHILDREN | ITEM_LAST}}};
  ItemListRecord items{};
  Place(view.Window, &ScrollView, 100, 100, 300, 200, 0, SCROLL_ALLOW_V_RIGHT);
  Place(items.Window, &ItemList, 0, 0, 0, 0, WINDOW_FOCUSABLE);
  items.Message = WIDGET_MESSAGE;
  items.IndentWidth = 12;
  Attach(view.Window, items.Window);
  Attach(root.Window, view.Window);
  Open();
  SetItemListItems(&items.Window, reinterpret_cast<ItemBlock*>(&top));
  // "first", its two children, "second" and "third" make five rows.
  EXPECT_EQ(items.VisibleRows, 5u);
  EXPECT_EQ(GetItemListSelection(&items.Window), &top.Entries[0]);
  Key(KEY_DOWN);
  Key(KEY_DOWN);
  // Down walks the visible rows, so two steps from "first" lead into its children and stop at
  // "child two".
  EXPECT_EQ(GetItemListSelection(&items.Window), &children.Entries[1]);
  Ticks(8);
  EXPECT_EQ(TakePosts().size(), 1u);
  SelectItemListEntry(&items.Window, &top.Entries[2]);
  // The row above "third" is "second", at the same level.
  Key(KEY_UP);
  EXPECT_EQ(GetItemListSelection(&items.Window), &top.Entries[1]);
  // RowY belongs to the string list, so the point is worked out here. Row 4, counted from 0, is
  // "third".
  Click(110, items.Window.Top + 4 * items.RowHeight + 2);
  EXPECT_EQ(GetItemListSelection(&items.Window), &top.Entries[2]);
}

}  // namespace
