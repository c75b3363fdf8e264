/*
 * Types scripted keys and drags the mouse on text, number and file name fields and on dialog
 * frames, then checks text, caret, selection, geometry, posts and pixels. A script string is
 * turned into keys with modifiers, which go to the focused field; keys the field declines reach
 * the callback of the screen and are counted there. The filled bit is checked for each kind of
 * field and means something different in each: text present, number in range or file name valid.
 * Tests that run at both colour depths close their screen at the end of each pass, because the
 * same records are opened again.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/buttons.h"
#include "gui/dialog_frame.h"
#include "gui/edit_fields.h"
#include "platform/file_services.h"
#include "platform/keyboard_input.h"
#include "widget_fixture.h"

namespace {

using test_support::WIDGET_MESSAGE;
using test_support::WidgetTest;

// Keys of a script: characters stand for themselves; the tokens in braces are
// control keys, with ^ Ctrl, + Shift, ! Alt, % AltGr (Ctrl and Alt) in front.
struct ScriptKey {
  uint32_t key, modifiers;
};
// Modifier signs add up until a key follows and then apply to that key alone. The script
// ^+{Left}there gives Left with Ctrl and Shift, then five plain letters.
std::vector<ScriptKey> Keys(const std::u16string& script) {
  // KeyQ and KeyC are the key-downs of those letters; a plain q or c in a script is the typed
  // character, which arrives as a key of its own.
  static const std::pair<const char16_t*, uint32_t> names[] = {
      {u"Left", KEY_LEFT},   {u"Right", KEY_RIGHT},   {u"Home", KEY_HOME}, {u"End", KEY_END},
      {u"Back", KEY_BACKSPACE}, {u"Del", KEY_DELETE}, {u"Ins", KEY_INSERT}, {u"Enter", KEY_ENTER},
      {u"Esc", KEY_ESCAPE},  {u"KeyQ", 0x30071},      {u"KeyC", 0x30063},
  };
  std::vector<ScriptKey> keys;
  uint32_t modifiers = 0;
  for (size_t i = 0; i < script.size(); ++i) {
    const char16_t c = script[i];
    if (c == u'^') { modifiers |= KEY_LEFT_CTRL; continue; }
    if (c == u'+') { modifiers |= KEY_LEFT_SHIFT; continue; }
    if (c == u'!') { modifiers |= KEY_LEFT_ALT; continue; }
    // AltGr arrives as left Ctrl together with right Alt, so a field has to tell it from plain
    // Ctrl and from plain Alt.
    if (c == u'%') { modifiers |= KEY_LEFT_CTRL | KEY_RIGHT_ALT; continue; }
    uint32_t key = c;
    if (c == u'{') {
      // An opening brace needs its closing one, and the name must be in the table above, or the
      // key stays the brace itself.
      const size_t end = script.find(u'}', i);
      const std::u16string name = script.substr(i + 1, end - i - 1);
      for (const auto& n : names)
        if (name == n.first) key = n.second;
      // Stops on the closing brace; the loop's own step then moves past it.
      i = end;
    }
    keys.push_back({key, modifiers});
    modifiers = 0;
  }
  return keys;
}

struct EditTest : WidgetTest {
  // Room for 32 characters and the terminating zero.
  TextEditRecord<33> edit{};
  // Static because the callback is a plain function without access to the fixture. It is shared
  // between tests, so Make empties it.
  static inline std::vector<uint32_t> screenKeys;
  static void OnKey(WindowRecord*, uint32_t key, uint32_t) { screenKeys.push_back(key); }

  // Puts the text into the field and opens the screen with the key callback. The text may have at
  // most 32 characters.
  void Make(const std::u16string& text, uint32_t state = 0, const WindowClassTable* cls = &TextEdit) {
    screenKeys.clear();
    Place(edit.Head.Window, cls, 50, 50, 350, 70, 0, state);
    edit.Head.Message = WIDGET_MESSAGE;
    // Must agree with the size the record was declared with.
    edit.Head.Capacity = 33;
    std::copy(text.begin(), text.end(), edit.Text);
    edit.Text[text.size()] = 0;
    // The links are set directly, so another Make on the same root replaces the child and does not
    // add a second one.
    root.Window.FirstChild = &edit.Head.Window;
    edit.Head.Window.Parent = &root.Window;
    static const ScreenCallbacks callbacks = {.OnClose = nullptr, .OnTick = nullptr, .OnClickOutside = nullptr, .OnKey = OnKey, .OnHoverOutside = nullptr};
    edit.Head.Window.Class->Relocate(&edit.Head.Window, nullptr);
    OpenScreen(&root.Window, &callbacks);
  }
  void Type(const std::u16string& script) {
    for (const ScriptKey& k : Keys(script)) {
      Key(k.key, k.modifiers);
      DispatchMessages();  // the queue holds only a few posts
    }
  }
  std::u16string Text() const { return edit.Text; }
};

TEST_F(EditTest, KeyPressStepsAgainstScriptedKeys) {
  // Exactly as many characters as the field holds.
  const std::u16string thirtyTwo = u"abcdefghijklmnopqrstuvwxyz012345";
  // In each row posts counts the messages of the field and screenKeys the keys it declined. Caret
  // moves post as well: {Home}{Right}X gives 3. A character that no longer fits still posts, so 33
  // keys typed into an empty field give 33 posts but only 32 characters. With EDIT_POST_ON_ENTER
  // the same kind of typing posts once, at Enter.
  struct Case {
    const char* name;
    std::u16string initial;
    uint32_t state;
    std::u16string keys;
    std::u16string text;
    uint32_t caret;
    size_t posts;
    size_t screenKeys;
  } const cases[] = {
      {"the whole text starts selected and typing replaces it", u"old", 0, u"new", u"new", 3, 3, 0},
      {"32 characters fit, the 33rd is ignored", u"", 0, thirtyTwo + u"X", thirtyTwo, 32, 33, 0},
      {"inserting into a full text loses its last character", thirtyTwo, 0, u"{Home}X",
       u"X" + thirtyTwo.substr(0, 31), 1, 2, 0},
      {"overwrite inside a full text", thirtyTwo, EDIT_OVERWRITE, u"{Home}{Right}X",
       u"aXcdefghijklmnopqrstuvwxyz012345", 2, 3, 0},
      {"Ctrl+C is declined and reaches the screen", u"abc", 0, u"{End}^{KeyC}^c", u"abc", 3, 1, 2},
      {"AltGr+Q types @; its key-down, with Alt, is declined", u"", 0, u"%{KeyQ}%@", u"@", 1, 1, 1},
      {"Alt with another character is declined", u"", 0, u"!a!1", u"", 0, 0, 2},
      {"euro sign with AltGr", u"", 0, u"%\u0080", u"\u0080", 1, 1, 0},
      {"Esc with 0x800 empties and posts once", u"abc", EDIT_ESC_CLEARS, u"{Esc}", u"", 0, 1, 0},
      {"Esc without 0x800 is declined", u"abc", 0, u"{Esc}", u"abc", 0, 0, 1},
      {"0x200 posts only on Enter", u"", EDIT_POST_ON_ENTER, u"ab{Back}c{Enter}", u"ac", 2, 1, 0},
      {"Enter without 0x200 is declined", u"", 0, u"{Enter}", u"", 0, 0, 1},
      {"backspace and delete", u"abcd", 0, u"{End}{Left}{Back}{Home}{Del}", u"bd", 0, 5, 0},
      {"Shift+Left selects, typing replaces", u"hello world", 0, u"{End}+{Left}+{Left}XY", u"hello worXY", 11, 5, 0},
      {"Ctrl+Shift+Left selects a word", u"hello world", 0, u"{End}^+{Left}there", u"hello there", 11, 7, 0},
      {"Ctrl+Right goes to the next word", u"one two three", 0, u"{Home}^{Right}^{Right}_", u"one two _three", 9, 4,
       0},
      {"Shift+Home selects to the start", u"abc", 0, u"{End}+{Home}{Del}", u"", 0, 3, 0},
      {"Insert toggles overwrite", u"abc", 0, u"{Home}{Ins}X", u"Xbc", 1, 2, 0},
      {"control characters are not typed", u"", 0, u"\u0007", u"", 0, 0, 1},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Make(c.initial, c.state);
    Type(c.keys);
    EXPECT_EQ(Text(), c.text) << c.name;
    EXPECT_EQ(edit.Head.Caret, c.caret) << c.name;
    EXPECT_EQ(TakePosts().size(), c.posts) << c.name;
    EXPECT_EQ(screenKeys.size(), c.screenKeys) << c.name;
    // For a text field the bit says that there is text, whether typed or there from the start.
    EXPECT_EQ((edit.Head.Window.State & EDIT_FILLED) != 0, !c.text.empty()) << c.name;
  }
}

TEST_F(EditTest, ReadOnlyAndDisabledFieldsDeclineEveryKey) {
  Make(u"abc", EDIT_READ_ONLY);
  Type(u"x{Back}");
  EXPECT_EQ(Text(), u"abc");
  // Drops the read-only bit, so that the refusal below can only come from the disabled flag.
  edit.Head.Window.State = 0;
  edit.Head.Window.Flags |= WINDOW_DISABLED;
  EXPECT_FALSE(TextEdit.KeyPress(&edit.Head.Window, 'x', 0));
}

TEST_F(EditTest, MouseSelectionAndTheBlinkingCaret) {
  AtBothDepths([&] {
    Make(u"some text here", EDIT_FRAMED | EDIT_BACKGROUND);
    const int32_t charWidth = GetGlyphSizeForStyle(WindowStyle.EditTextStyle, u'e').Width;
    const int32_t inset = WinGfxPieceSize(FRAME_EDIT_FRAME_SET).Width;
    // The left edge of a character: the field's left side at 50, the width of the frame piece and
    // the widths of the characters before it.
    auto xOf = [&](uint32_t index) {
      int32_t x = 50 + inset;
      for (uint32_t i = 0; i < index; ++i) x += GetGlyphSizeForStyle(WindowStyle.EditTextStyle, edit.Text[i]).Width;
      return x;
    };
    // Falls inside the character at index 5, and the caret goes in front of it.
    Press(xOf(5) + charWidth / 2, 60);
    EXPECT_EQ(edit.Head.Caret, 5u);
    Move(xOf(9) + 1, 60);
    // The press point at 5 stays one end of the selection. At index 9 it was the start; at index 2
    // it becomes the end, so the range is 2 to 5 with the caret at 2.
    Move(xOf(2) + 1, 60);  // crossing the press point swaps the ends
    Release(xOf(2) + 1, 60);
    EXPECT_EQ(edit.Head.SelectionStart, 2u);
    EXPECT_EQ(edit.Head.SelectionEnd, 5u);
    EXPECT_EQ(edit.Head.Caret, 2u);
    ASSERT_EQ(FocusWindow, &edit.Head.Window);
    // The caret turns every 8 ticks.
    int flips = 0;
    uint32_t shown = edit.Head.Window.State & EDIT_CARET_SHOWN;
    for (int i = 0; i < 24; ++i) {
      TextEdit.Tick(&edit.Head.Window);
      // The remembered state turns along with the caret, so each change is counted once: 24 ticks
      // at 8 per turn give 3.
      if ((edit.Head.Window.State & EDIT_CARET_SHOWN) != shown) ++flips, shown ^= EDIT_CARET_SHOWN;
    }
    EXPECT_EQ(flips, 3);
    // Forces the visible phase, since the caret colour is read from the picture below.
    edit.Head.Window.State |= EDIT_CARET_SHOWN;
    display.DrawScreens();
    display.Dump("edit");
    // The caret piece sits at the caret's x.
    const uint32_t caretColour = display.Pixel(xOf(2), 60);
    EXPECT_NE(caretColour, display.Pixel(xOf(2) - 1, 60));
    // The second depth opens the same root again, so it must be closed here.
    ASSERT_TRUE(CloseScreen(&root.Window).Ok());
  });
}

TEST_F(EditTest, LongTextScrollsToKeepTheCaretVisible) {
  display.Open(32);
  Make(u"", EDIT_FRAMED);
  // Moves the right edge from 350 to 110. The field is then 60 pixels wide, too narrow for the 25
  // characters typed, and the screen is opened again with the new edge.
  edit.Head.Window.RightOffset = 110;
  OpenScreen(&root.Window, nullptr);
  Type(u"the quick brown fox jumps");
  EXPECT_GT(edit.Head.ScrollOffset, 0);
  Type(u"{Home}");
  EXPECT_EQ(edit.Head.ScrollOffset, 0);
}

// Typing more digits than an int32_t can hold must not wrap round to a number that looks valid.
// Signed fields stop at INT32_MIN or INT32_MAX; the unsigned decimal field gives -1. All three lie
// outside the range of their row.
TEST_F(EditTest, NumberEditParsesWithoutOverflowAndTracksItsRange) {
  struct Case {
    uint32_t state;
    int32_t number, min, max;
    std::u16string initialText;
    std::u16string keys;
    int32_t after;
    bool inRange;
  } const cases[] = {
      {0, 42, 0, 100, u"42", u"", 42, true},
      {NUMBER_SIGNED, -7, -10, 10, u"-7", u"", -7, true},
      {NUMBER_HEX, 0xbeef, 0, 0xffff, u"BEEF", u"", 0xbeef, true},
      {0, 0, 0, 100, u"0", u"{End}99999999999999", -1, false},
      {NUMBER_SIGNED, 0, -100, 100, u"0", u"-99999999999999", INT32_MIN, false},
      {NUMBER_SIGNED, 0, -100, 100, u"0", u"99999999999999", INT32_MAX, false},
      {NUMBER_HEX, 0, 0, 0xff, u"0", u"fF", 0xff, true},
      {0, 5, 0, 100, u"5", u"x-a", 5, true},  // not accepted: no post, no change
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    NumberEditRecord n{};
    Place(n.Head.Window, &NumberEdit, 10, 10, 200, 30, 0, c.state);

    n.Head.Number = c.number;
    n.Minimum = c.min;
    n.Maximum = c.max;
    Attach(root.Window, n.Head.Window);
    // Writes the number into the text, which is why the number and its limits are set before this
    // call.
    NumberEdit.Relocate(&n.Head.Window, nullptr);
    Open();
    EXPECT_EQ(std::u16string(n.Text), c.initialText);
    for (const ScriptKey& k : Keys(c.keys)) Key(k.key, k.modifiers);
    EXPECT_EQ(n.Head.Number, c.after) << int(c.number);
    // For a number field the bit means that the value lies between minimum and maximum, both
    // included, as the 0xff row shows.
    EXPECT_EQ((n.Head.Window.State & EDIT_FILLED) != 0, c.inRange) << int(c.number);
  }
}

// A backslash is valid only with FILE_NAME_PATHS and a star only with FILE_NAME_WILDCARDS; a colon
// and the name .. are refused in the plain field.
TEST_F(EditTest, FileNameEditTellsValidNames) {
  struct Case {
    uint32_t state;
    std::u16string keys;
    bool valid;
  } const cases[] = {
      {0, u"save1", true},   {0, u"a:b", false},         {0, u"..", false},
      {0, u"x\\y", false},   {FILE_NAME_PATHS, u"x\\y", true}, {0, u"a*", false},
      {FILE_NAME_WILDCARDS, u"a*", true},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    Make(u"", c.state, &FileNameEdit);
    Type(c.keys);
    EXPECT_EQ((edit.Head.Window.State & EDIT_FILLED) != 0, c.valid) << std::string(c.keys.begin(), c.keys.end());
  }
}

struct DialogTest : WidgetTest {
  struct Screen {
    DialogFrameRecord frame;
    WindowRecord child;
  } s{};
  // The child is placed relative to the frame, so at 10 inside a frame at 100 its left edge is
  // 110. A title bar pushes it further down by the height of the bar.
  void Make(uint32_t state) {
    Place(s.frame.Root.Window, &DialogFrame, 100, 100, 400, 300, 0, state);
    Place(s.child, &WindowClass, 10, 10, 50, 50);
    Attach(s.frame.Root.Window, s.child);
    DialogFrame.Relocate(&s.frame.Root.Window, nullptr);
    OpenScreen(&s.frame.Root.Window, nullptr);
  }
};

TEST_F(DialogTest, DraggingTheTitleBarMovesTheFrameWithItsChildren) {
  display.Open(32);
  Make(DIALOG_TITLE_BAR | DIALOG_MOVABLE | DIALOG_FRAME);
  const int32_t titleHeight = WinGfxPieceSize(FRAME_TITLE_MIDDLE).Height;
  EXPECT_EQ(s.child.Top, 110 + titleHeight);
  // Only 5 pixels below the top edge, so inside the title bar. The pointer then travels 60 to the
  // right and 40 down, and frame and child must shift by just that: the left edges go from 100 to
  // 160 and from 110 to 170.
  Press(200, 105);
  Move(260, 145);
  Release(260, 145);
  EXPECT_EQ(s.frame.Root.Window.Left, 160);
  EXPECT_EQ(s.frame.Root.Window.Top, 140);
  EXPECT_EQ(s.frame.Root.Window.Right, 460);
  EXPECT_EQ(s.child.Left, 170);
  EXPECT_EQ(s.child.Top, 150 + titleHeight);
  // Lays everything out again, so the move has to be kept in what the layout starts from and not
  // only in the current rectangle.
  RelayoutAllScreens();  // a mode change keeps the place
  EXPECT_EQ(s.frame.Root.Window.Left, 160);
  // A press below the title bar does not move it.
  Press(200, 200);
  Move(100, 100);
  Release(100, 100);
  EXPECT_EQ(s.frame.Root.Window.Left, 160);
}

TEST_F(DialogTest, ResizingStopsAt64InEitherDirection) {
  display.Open(32);
  Make(DIALOG_RESIZABLE | DIALOG_FRAME);
  Press(399, 299);  // bottom-right corner zone
  // Would leave a frame about 20 by 10 pixels. Both sides stop at the minimum of 64, and the left
  // edge stays at 100 because the corner at the bottom right is the one that moves.
  Move(120, 110);
  Release(120, 110);
  EXPECT_EQ(s.frame.Root.Window.Right - s.frame.Root.Window.Left, DIALOG_MINIMUM_SIZE);
  EXPECT_EQ(s.frame.Root.Window.Bottom - s.frame.Root.Window.Top, DIALOG_MINIMUM_SIZE);
  EXPECT_EQ(s.frame.Root.Window.Left, 100);
  // The frame now covers 100 to 164 both ways, so y 130 is clear of the corners. The left border
  // follows only the horizontal part of the drag: the left edge goes to 20 and the top stays at
  // 100.
  Press(100, 130);  // left border
  Move(20, 10);
  Release(20, 10);
  EXPECT_EQ(s.frame.Root.Window.Left, 20);
  EXPECT_EQ(s.frame.Root.Window.Top, 100);
  // The hover value tells the zones apart: 5 on the left border, 2 in the top left corner and 0
  // inside the frame.
  EXPECT_EQ(DialogFrame.Hover(&s.frame.Root.Window, 21, 130), 5);
  EXPECT_EQ(DialogFrame.Hover(&s.frame.Root.Window, 21, 101), 2);
  EXPECT_EQ(DialogFrame.Hover(&s.frame.Root.Window, 60, 130), 0);
}

TEST_F(DialogTest, OnlyADoubleClickOrARightPressClosesAndMaximiseToggles) {
  display.Open(32);
  Make(DIALOG_TITLE_BAR | DIALOG_CLOSE_BOX | DIALOG_MAXIMISE_BOX);
  const ImageSize close = WinGfxPieceSize(FRAME_CLOSE_BOX);
  // The middle of the close box, which sits at the left end of the title bar; its picture gives
  // the size.
  const int32_t cx = 100 + close.Width / 2, cy = 100 + close.Height / 2;
  Click(cx, cy);
  EXPECT_TRUE(TakePosts().empty());
  EXPECT_EQ(TopScreen, &s.frame.Root.Window);
  // A press on the box that is dragged away must not count as the first half of a double click or
  // close anything.
  Press(cx, cy);
  Move(300, 250);  // dragged off the box: nothing
  Release(300, 250);
  Click(cx, cy, true);
  DispatchMessages();
  EXPECT_EQ(TopScreen, nullptr);  // message 0 closed the screen

  // The screen was closed by the double click, so it is built and opened afresh.
  Make(DIALOG_TITLE_BAR | DIALOG_CLOSE_BOX | DIALOG_MAXIMISE_BOX);
  // The maximise box lies at the right end of the title bar, so its middle is measured back from
  // the right edge at 400.
  const int32_t mx = 400 - WinGfxPieceSize(FRAME_MAXIMISE_BOX).Width / 2;
  Click(mx, cy);
  EXPECT_EQ(s.frame.Root.Window.Left, 0);
  EXPECT_EQ(s.frame.Root.Window.Right, 640);
  EXPECT_NE(s.frame.Root.Window.State & DIALOG_MAXIMISED, 0u);
  // Alt+Z undoes the maximising and brings back the edges from before, 100 and 400.
  Key(u'z', KEY_LEFT_ALT);
  EXPECT_EQ(s.frame.Root.Window.Left, 100);
  EXPECT_EQ(s.frame.Root.Window.Right, 400);
  Key(KEY_KIND_LETTER_DIGIT + 'c', KEY_LEFT_ALT);  // the key-down alone does nothing
  DispatchMessages();
  EXPECT_EQ(TopScreen, &s.frame.Root.Window);
  Key(u'c', KEY_LEFT_ALT);
  DispatchMessages();
  EXPECT_EQ(TopScreen, nullptr);
}

// Compares the drawn dialog with stored hashes, so a change to graphics, fonts, layout or drawing
// order that alters a pixel fails here. The dumped picture is there to look at before a new hash
// is accepted.
TEST_F(DialogTest, DialogWithEditFieldsLooksAsApproved) {
  struct Screen {
    DialogFrameRecord frame;
    TextEditRecord<40> name;
    NumberEditRecord number;
  } t{};
  // One hash for each depth, filled in the order in which the passes run.
  uint64_t hashes[2];
  int i = 0;
  AtBothDepths([&] {
    // The first pass leaves links, sizes and edit state behind; both passes must start from the
    // same empty records.
    t = {};
    Place(t.frame.Root.Window, &DialogFrame, 120, 90, 520, 300, 0,
          DIALOG_BACKGROUND | DIALOG_FRAME | DIALOG_TITLE_BAR | DIALOG_CLOSE_BOX | DIALOG_MAXIMISE_BOX);
    t.frame.Title = 0x108;  // "Display settings"
    Place(t.name.Head.Window, &TextEdit, 20, 30, 300, 50, WINDOW_FOCUS_FIRST, EDIT_FRAMED | EDIT_BACKGROUND);
    t.name.Head.Capacity = 40;
    std::u16string text = u"Player one";
    std::copy(text.begin(), text.end(), t.name.Text);
    Place(t.number.Head.Window, &NumberEdit, 20, 70, 120, 90, 0, EDIT_FRAMED | EDIT_BACKGROUND);
    t.number.Head.Number = 1234;
    t.number.Maximum = 100;  // out of range: drawn in the second edit style

    Attach(t.frame.Root.Window, t.name.Head.Window);
    Attach(t.frame.Root.Window, t.number.Head.Window);
    // Relocating the number field also writes its text, so this has to come after the number and
    // before drawing.
    t.name.Head.Window.Class->Relocate(&t.name.Head.Window, nullptr);
    t.number.Head.Window.Class->Relocate(&t.number.Head.Window, nullptr);
    DialogFrame.Relocate(&t.frame.Root.Window, nullptr);
    OpenScreen(&t.frame.Root.Window, nullptr);
    // Caret and selection are set directly, so the picture does not depend on the blink phase or
    // on what opening the screen selects.
    t.name.Head.Window.State |= EDIT_CARET_SHOWN;
    t.name.Head.Caret = 6;
    t.name.Head.SelectionStart = 7;
    display.DrawScreens();
    display.Dump("dialog");
    hashes[i++] = display.Hash();
    ASSERT_TRUE(CloseScreen(&t.frame.Root.Window).Ok());
  });
  EXPECT_EQ(hashes[0], 4284804426060653331u);
  EXPECT_EQ(hashes[1], 978180751417683401u);
}

}  // namespace
