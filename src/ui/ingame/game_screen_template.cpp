// The game screen's template: every window of the tree with its class, its
// place among its siblings, its fixed edges and anchors, its state and the
// message it posts. Edges that depend on the panel art are written by
// BuildGameScreen; the template holds the rest.
#include <cstddef>
#include <cstring>
#include <map>
#include <utility>

#include "gui/screen_root.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/research_page.h"
#include "world/world_view.h"

namespace {

// Builds one complete window tree inside a zeroed record, with the links between windows stored as
// offsets so that the record can be copied as a block. Built drives the work: it opens a
// TemplateTree over the record, adds the root and the screen mode stack, then hands the tree to
// the builders for results, side panel, tools, dialogs and bars. Each window passes through
// TemplateTree::Add, which chains it behind the last one added to the same parent and page, so
// call order is sibling order and a stack must be added before its pages. An Edges value gives
// four offsets, each counted from an anchor that is a fraction of the parent's size. The counting
// functions at the end walk the finished links from the root.
struct Edges {
  int32_t Left, Top, Right, Bottom;
  uint32_t LeftAnchor = 0, TopAnchor = 0, RightAnchor = 0, BottomAnchor = 0;
};

// With zero offsets and the right and bottom anchors at full, the window covers its parent at
// whatever size that has.
constexpr Edges FILL = {0, 0, 0, 0, 0, 0, ANCHOR_FULL, ANCHOR_FULL};
// All anchors stay zero, so the four values count from the parent's top left corner, and r and b
// are edges, not sizes: Rect(16, 56, 272, 232) is 256 wide and 176 high.
constexpr Edges Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return {l, t, r, b}; }
// Offsets count from the parent's middle and need not be symmetric: (-236, -166, 212, 166) gives
// 448 x 332 with its centre 12 to the left of the parent's.
constexpr Edges Centred(int32_t l, int32_t t, int32_t r, int32_t b) {
  return {l, t, r, b, ANCHOR_HALF, ANCHOR_HALF, ANCHOR_HALF, ANCHOR_HALF};
}
// Edges from the right edge of the parent, from its top.
constexpr Edges FromRight(int32_t l, int32_t t, int32_t r, int32_t b) {
  return {l, t, r, b, ANCHOR_FULL, 0, ANCHOR_FULL, 0};
}
// Edges from the bottom-right corner.
constexpr Edges FromCorner(int32_t l, int32_t t, int32_t r, int32_t b) {
  return {l, t, r, b, ANCHOR_FULL, ANCHOR_FULL, ANCHOR_FULL, ANCHOR_FULL};
}

// Marks a window that goes into its parent's child list and not onto a page. It is also half of
// the key in last_, so it must never equal a real page number.
constexpr uint32_t NOT_A_PAGE = ~0u;

// The map view's overlay text box draws as its base class until its own
// class comes, but like that is never hit: presses go to the view below.
WindowRecord* NeverHit(WindowRecord*, int32_t, int32_t) { return nullptr; }
// Starts from a copy of the TextBox table and replaces HitTest alone, so the other entries behave
// as in the base class.
const WindowClassTable OverlayTextBoxClass = [] {
  WindowClassTable t = TextBox;
  t.HitTest = NeverHit;
  return t;
}();
constexpr uint32_t SLIDER_HORIZONTAL = 0;

// Appends windows to the tree of one template block: links become offsets
// from the block's start, pages of a stack hold the offset of their first window.
class TemplateTree {
 public:
  // The block must be the start of the whole record, because every link is measured from it, and
  // it must stay in place while windows are being added.
  explicit TemplateTree(void* block) : base_(static_cast<uint8_t*>(block)) {}

  // Fills the part that all windows share and links the window in. The first window added for a
  // parent becomes its FirstChild, or the entry of its page; each later one becomes the
  // NextSibling of the one before. Add writes State and all edges, so a caller that adjusts those
  // must do it after this call. Fields that belong to the particular class are left for the
  // caller.
  WindowRecord& Add(WindowRecord& w, WindowRecord* parent, const WindowClassTable* cls, Edges e,
                    uint32_t flags = 0, uint32_t state = 0, uint32_t page = NOT_A_PAGE) {
    w.Class = cls;
    // The size fields carry a marker here instead of a size, since no parent size is known while
    // the record is in template form.
    w.Width = w.Height = TEMPLATE_UNRELOCATED;
    w.NextSibling = w.FirstChild = TEMPLATE_NO_LINK;
    w.Parent = parent == nullptr ? TEMPLATE_NO_LINK : TemplateLink(Offset(parent));
    w.LeftOffset = e.Left;
    w.TopOffset = e.Top;
    w.RightOffset = e.Right;
    w.BottomOffset = e.Bottom;
    w.LeftAnchor = e.LeftAnchor;
    w.TopAnchor = e.TopAnchor;
    w.RightAnchor = e.RightAnchor;
    w.BottomAnchor = e.BottomAnchor;
    w.Flags = flags;
    w.State = state;
    // The root belongs to no list, so it leaves before the linking and is not included in count_;
    // Count adds it back.
    if (parent == nullptr) return w;
    // Looking up a new pair of parent and page inserts a null pointer, which is how the first
    // window of a list is recognised. The reference is reused below to record this window as the
    // new last one.
    WindowRecord*& last = last_[{parent, page}];
    if (last != nullptr)
      last->NextSibling = TemplateLink(Offset(&w));
    else if (page == NOT_A_PAGE)
      parent->FirstChild = TemplateLink(Offset(&w));
    else
      PageStackPages(parent)[page] = TemplateLink(Offset(&w));
    last = &w;
    ++count_;
    return w;
  }
  // Calling this again for the same page chains the windows as siblings, so one page can hold
  // many; the results picture and its two strips share a page this way.
  WindowRecord& Page(WindowRecord& stack, uint32_t page, WindowRecord& w, const WindowClassTable* cls, Edges e,
                     uint32_t flags = 0, uint32_t state = 0) {
    return Add(w, &stack, cls, e, flags, state, page);
  }
  // A page stack of n pages, every page none until one is added.
  WindowRecord& Stack(WindowRecord& w, WindowRecord* parent, uint32_t pages, Edges e, uint32_t page = NOT_A_PAGE) {
    // A stack keeps its page count in State, and CountTree relies on that. The page argument is
    // the page of the parent that the stack itself sits on, not one of its own. The loop then
    // overwrites the whole page table, so calling this after pages were added would drop them. The
    // record must have room for at least the given number of pages.
    Add(w, parent, &PageStack, e, 0, pages, page);
    for (uint32_t i = 0; i < pages; ++i) PageStackPages(&w)[i] = PAGE_NONE;
    return w;
  }
  // Meaningful only for addresses inside the block; an address in front of it would wrap round to
  // a huge value.
  size_t Offset(const void* p) const { return size_t(static_cast<const uint8_t*>(p) - base_); }
  uint32_t Count() const { return count_ + 1; }  // the root

 private:
  uint8_t* base_;
  // The last window of each list, by parent and page. Every page of a stack therefore has a chain
  // of its own, and builders may switch between parents without losing their place.
  std::map<std::pair<WindowRecord*, uint32_t>, WindowRecord*> last_;
  uint32_t count_ = 0;
};

// Views a record as its window. This holds only for records that begin with their WindowRecord, as
// the page stacks must: their page table is read directly behind it.
WindowRecord& W(auto& record) { return reinterpret_cast<WindowRecord&>(record); }

// Each look gets a range of one frame, first to first + 1, so neither look runs through several
// pictures. This fills only the button's own fields; the window has to be linked by a separate Add
// or Page.
void Anim(AnimButtonRecord& b, MessageId message, uint32_t normal, uint32_t pressed) {
  b.Message = message;
  b.NormalFirstFrame = normal;
  b.NormalEndFrame = normal + 1;
  b.PressedFirstFrame = pressed;
  b.PressedEndFrame = pressed + 1;
}

void Push(TemplateTree& t, PushButtonRecord& b, WindowRecord* parent, Edges e, MessageId message, StringId label,
          uint32_t state = 0) {
  t.Add(b.Window, parent, &PushButton, e, WINDOW_FOCUSABLE, state);
  b.Message = message;
  b.Label = label;
}

// The default state makes a box that switches on and off by itself. Boxes that form a choice pass
// 0 instead, or BUTTON_PRESSED for the one that starts chosen, as with the three recipient modes
// of the message dialog.
void Check(TemplateTree& t, CheckBoxRecord& b, WindowRecord* parent, Edges e, MessageId message, StringId label,
           uint32_t state = BUTTON_TOGGLE, const WindowClassTable* cls = &CheckBox) {
  t.Add(b.Window, parent, cls, e, WINDOW_FOCUSABLE, state);
  b.Message = message;
  b.Label = label;
}

void Caption(TemplateTree& t, CaptionLabelRecord& c, WindowRecord* parent, Edges e, StringId text,
             uint32_t state = 0, const WindowClassTable* cls = &CaptionLabel, uint32_t page = NOT_A_PAGE) {
  t.Add(c.Window, parent, cls, e, 0, state, page);
  c.Buddy = nullptr;
  c.TextId = text;
}

// The added state bit tells the caption that it holds a pointer to characters and not a text id.
// That pointer is a real address and not an offset, so the buffer must outlive every copy of the
// template; the callers pass global buffers.
void CaptionText(TemplateTree& t, CaptionLabelRecord& c, WindowRecord* parent, Edges e, const char16_t* text,
                 uint32_t state = 0) {
  t.Add(c.Window, parent, &CaptionLabel, e, 0, state | CAPTION_TEXT_REFERENCE);
  c.Buddy = nullptr;
  c.Text = text;
}

void Text(TemplateTree& t, TextBoxRecord& b, WindowRecord* parent, Edges e, StringId text, uint32_t page = NOT_A_PAGE,
          const WindowClassTable* cls = &TextBox) {
  t.Add(b.Window, parent, cls, e, 0, 0, page);
  b.TextId = text;
}

// The value starts at the minimum, so the slider is within its range before a setting is written
// to it: the scroll speed slider, 8 to 128, starts at 8.
void SliderAt(TemplateTree& t, SliderRecord& s, WindowRecord* parent, Edges e, MessageId message, int32_t minimum,
              int32_t maximum, int32_t step) {
  t.Add(s.Window, parent, &Slider, e, WINDOW_FOCUSABLE, SLIDER_HORIZONTAL);
  s.Minimum = minimum;
  s.Maximum = maximum;
  s.Value = minimum;
  s.Step = step;
  s.Message = message;
}

// N comes from the record's own type, so the stored capacity cannot drift from the buffer behind
// it. It includes the terminator: a field of 49 units takes 48 characters.
template <uint32_t N>
void Edit(TemplateTree& t, TextEditRecord<N>& e, WindowRecord* parent, Edges edges, MessageId message,
          uint32_t page = NOT_A_PAGE) {
  t.Add(e.Head.Window, parent, &TextEdit, edges, WINDOW_FOCUSABLE, 0, page);
  e.Head.Message = message;
  e.Head.Capacity = N;
}

constexpr MessageId M(uint32_t id) { return MessageId(id); }
constexpr StringId S(uint32_t id) { return StringId(id); }

// Dialog backgrounds: 448 x 332 from (-236, -166), the message dialog 456 x 200.
constexpr Edges DIALOG = Centred(-236, -166, 212, 166);
constexpr Edges MESSAGE_DIALOG = Centred(-228, -100, 228, 100);

// Starts a dialog: the background is the window on the given page, and the title and the dialog's
// controls become its children, so their coordinates count from the background's corner.
void Background(TemplateTree& t, DialogBackground& d, WindowRecord& stack, uint32_t page, Edges e, uint32_t frame,
                StringId title) {
  t.Page(stack, page, d.Box.Window, &ImageBox, e);
  d.Box.Frame = frame;
  Caption(t, d.Title, &d.Box.Window, Rect(16, 8, -16, 28) , title, CAPTION_CENTRE_X);
  // Rect anchors all edges at the top left, so the right offset of -16 becomes an inset only once
  // this anchor moves. In a background 448 wide the title then runs from 16 to 432.
  d.Title.Window.RightAnchor = ANCHOR_FULL;
}

// Takes a size instead of the far edges: Row(16, 292, 76) gives left 16, top 292, right 92 and
// bottom 312.
constexpr Edges Row(int32_t x, int32_t y, int32_t w, int32_t h = 20) { return Rect(x, y, x + w, y + h); }

// Places the dialogs on pages 1 to 8 of the dialog stack. Page 0 gets no window, so selecting it
// leaves no dialog open. The numbers are shared with code that selects pages; the research page
// must stay at DIALOG_PAGE_BUILDING, which is 2.
void BuildDialogs(TemplateTree& t, GameScreenRecord& s) {
  WindowRecord& stack = W(s.DialogStack);
  // The message dialog.
  MessageDialogRecord& m = s.MessageDialog;
  Background(t, m.Back, stack, 1, MESSAGE_DIALOG, 1, S(0x2166));
  WindowRecord* mb = &m.Back.Box.Window;
  Edit(t, m.Field, mb, Row(16, 36, 424), NO_MESSAGE);
  Push(t, m.Close, mb, Row(16, 168, 128), M(0x1002), S(0x2168), BUTTON_CANCEL);
  Push(t, m.SendAndClose, mb, Row(164, 168, 128), M(0x1005), S(0x2169), BUTTON_DEFAULT);
  Push(t, m.Send, mb, Row(312, 168, 128), M(0x1004), S(0x2167));
  Check(t, m.BySlot, mb, Row(16, 64, 136), M(0x1006), S(0x216b), 0);
  Check(t, m.ByName, mb, Row(16, 88, 136), M(0x1007), S(0x216c), 0);
  Check(t, m.All, mb, Row(16, 112, 136), M(0x1008), S(0x216a), BUTTON_PRESSED);
  // Page 1 stays empty, so switching to it takes the whole recipient list away.
  t.Stack(W(m.RecipientStack), mb, 2, Rect(168, 64, 440, 160));
  t.Page(W(m.RecipientStack), 0, m.RecipientView.Window, &ScrollView, FILL);
  // Seven rows of 24 make a content 168 high in a view of only 96, which is why it sits in a
  // scroll view. Its width of 256 leaves 16 of the view's 272 free.
  t.Add(m.RecipientContent.Window, &m.RecipientView.Window, &FillPanel, Rect(0, 0, 256, 7 * 24));
  m.RecipientContent.FrameOrColour = 0;
  for (uint32_t k = 0; k < 7; ++k)
    Check(t, m.Recipients[k].Box, &m.RecipientContent.Window, Row(0, int32_t(24 * k), 240), NO_MESSAGE,
          S(0x216d + k), BUTTON_TOGGLE, &TextParamCheckBox);

  // The research page of a building: edges from the tech image.
  BuildingPageRecord& b = s.BuildingPage;
  Background(t, b.Back, stack, 2, Centred(-256, -200, 256, 200), 0, S(0x217c));
  WindowRecord* bb = &b.Back.Box.Window;
  // Tab k covers the part from k/7 to (k + 1)/7 of the background's width. The product is formed
  // in 64 bits, since it could overflow 32 bits before the division. The right edge of one tab and
  // the left edge of the next come from the same expression, so they meet without gap or overlap.
  // Top and bottom both start at the background's lower edge, which leaves the height to be set
  // later.
  for (uint32_t k = 0; k < TECH_TABS; ++k) {
    CheckBoxRecord& tab = b.Tabs[k].Box;
    Check(t, tab, bb, {}, M(0x1014 + k), S(EMPTY_STRING_ID), 0, &ResearchTabClass);
    tab.Window.LeftAnchor = uint32_t(uint64_t(ANCHOR_FULL) * k / TECH_TABS);
    tab.Window.RightAnchor = uint32_t(uint64_t(ANCHOR_FULL) * (k + 1) / TECH_TABS);
    tab.Window.TopAnchor = tab.Window.BottomAnchor = ANCHOR_FULL;
    // The icon fills its tab, so it must not take hits, or it would catch the presses meant for
    // the tab.
    t.Add(b.TabIcons[k].Window, &tab.Window, &ImageBox, FILL, 0, IMAGE_CENTRE_X | IMAGE_CENTRE_Y | IMAGE_NEVER_HIT);
  }
  // Left and right are both 16: the width is still zero here and has to come from the picture.
  t.Add(b.Icon.Window, bb, &ImageBox, Rect(16, 36, 16, 100), 0, IMAGE_CENTRE_X | IMAGE_CENTRE_Y);
  t.Add(b.DetailsView.Window, bb, &ScrollView, Rect(0, 36, -16, 0));
  // Ties the far edges to the background, so the right offset of -16 is a margin. The left and
  // bottom offsets are still zero.
  b.DetailsView.Window.RightAnchor = b.DetailsView.Window.BottomAnchor = ANCHOR_FULL;
  Text(t, b.Details, &b.DetailsView.Window, Rect(0, 0, 6, 6), S(0x217f));
  Push(t, b.Start, bb, Row(16, -32, 128), M(0x1013), S(0x2180), BUTTON_DEFAULT);
  Push(t, b.Stop, bb, Row(160, -32, 128), M(0x1011), S(0x217d), BUTTON_CANCEL);
  // With both vertical anchors at the bottom, Row's -32 puts the buttons from 32 to 12 above the
  // lower edge, which is 368 to 388 on this page of height 400.
  b.Start.Window.TopAnchor = b.Start.Window.BottomAnchor = ANCHOR_FULL;
  b.Stop.Window.TopAnchor = b.Stop.Window.BottomAnchor = ANCHOR_FULL;

  // Options.
  OptionsDialogRecord& o = s.OptionsDialog;
  Background(t, o.Back, stack, 3, DIALOG, 2, S(0x2123));
  WindowRecord* ob = &o.Back.Box.Window;
  // Five buttons share the row with gaps of 8. The last is 80 wide instead of 76 so that it ends
  // at 432, the same margin of 16 as on the left.
  Push(t, o.Save, ob, Row(16, 292, 76), M(0x120e), S(0x214d));
  Push(t, o.Quit, ob, Row(100, 292, 76), M(0x1200), S(0x2148));
  Push(t, o.Display, ob, Row(184, 292, 76), M(0x1202), S(0x2121));
  Push(t, o.Sound, ob, Row(268, 292, 76), M(0x1203), S(0x2122));
  Push(t, o.Close, ob, Row(352, 292, 80), M(0x1201), S(0x211f), BUTTON_DEFAULT | BUTTON_CANCEL);
  Check(t, o.HidePanel, ob, Row(16, 36, 416), M(0x1216), S(0x21c8));
  Caption(t, o.ScrollCaption, ob, Row(16, 60, 416), S(0x21c9));
  Caption(t, o.ScrollLow, ob, Row(16, 82, 60), S(0x21ca));
  Caption(t, o.ScrollHigh, ob, Row(372, 82, 60), S(0x21cb), CAPTION_ALIGN_RIGHT);
  SliderAt(t, o.ScrollSpeed, ob, Row(80, 82, 288), M(0x1217), 8, 128, 1);
  t.Add(o.MinimapGroup.Window, ob, &GroupBox, Rect(16, 108, 432, 178));
  o.MinimapGroup.Title = S(0x215f);
  Check(t, o.MinimapScale, &o.MinimapGroup.Window, Row(8, 2, 400), M(0x1212), S(0x2160));
  Check(t, o.MinimapRotation, &o.MinimapGroup.Window, Row(8, 24, 400), M(0x1213), S(0x2161));
  t.Add(o.MouseGroup.Window, ob, &GroupBox, Rect(16, 184, 432, 284));
  o.MouseGroup.Title = S(0x2162);
  Check(t, o.YawZooms, &o.MouseGroup.Window, Row(8, 2, 400), M(0x1214), S(0x2163));
  Check(t, o.YawPitches, &o.MouseGroup.Window, Row(8, 24, 400), M(0x1215), S(0x2164));
  Check(t, o.SwappedButtons, &o.MouseGroup.Window, Row(8, 46, 400), M(0x121b), S(0x2165));

  // Quit.
  QuitDialogRecord& q = s.QuitDialog;
  Background(t, q.Back, stack, 4, DIALOG, 2, S(0x2144));
  WindowRecord* qb = &q.Back.Box.Window;
  // At x 96 and 256 wide, the buttons stand in the middle of the 448 wide background.
  Push(t, q.Leave, qb, Row(96, 60, 256, 24), M(0x101d), S(0x214a), BUTTON_DEFAULT);
  Push(t, q.GiveUp, qb, Row(96, 100, 256, 24), M(0x101e), S(0x214b));
  Push(t, q.EndAll, qb, Row(96, 140, 256, 24), M(0x1027), S(0x214c));
  Push(t, q.Back2, qb, Row(96, 292, 256, 24), M(0x1218), S(0x2149), BUTTON_CANCEL);

  // Save.
  SaveDialogRecord& v = s.SaveDialog;
  Background(t, v.Back, stack, 5, DIALOG, 2, S(0x214e));
  WindowRecord* vb = &v.Back.Box.Window;
  Caption(t, v.Column, vb, Row(16, 36, 256), S(0x2150));
  t.Add(v.ListView.Window, vb, &ScrollView, Rect(16, 56, 272, 232), 0, SCROLL_ALLOW_V_RIGHT);
  // The list is as wide as its view but has no height, because the template holds no entries. With
  // rows of 16, the view of 176 shows eleven at a time.
  t.Add(v.List.Head.Window, &v.ListView.Window, &TextList, Rect(0, 0, 256, 0), WINDOW_FOCUSABLE);
  v.List.Head.Message = M(0x120f);
  v.List.Head.RowHeight = 16;
  v.List.Head.ColumnCount = 1;
  Text(t, v.Description, vb, Rect(288, 56, 432, 232), S(0x215d));
  // The caption and the name field both go on page 1 and page 0 stays empty, so a single page
  // switch shows or hides the two together.
  t.Stack(W(v.NameStack), vb, 2, Rect(16, 240, 432, 284));
  Caption(t, v.NameCaption, &W(v.NameStack), Row(0, 0, 416), S(0x2152), 0, &CaptionLabel, 1);
  Edit(t, v.Name, &W(v.NameStack), Row(0, 20, 416), M(0x1211), 1);
  Push(t, v.Save, vb, Row(16, 292, 128), M(0x1210), S(0x214d), BUTTON_DEFAULT);
  Push(t, v.Delete, vb, Row(160, 292, 128), M(0x1219), S(0x2153));
  Push(t, v.Back2, vb, Row(304, 292, 128), M(0x1218), S(0x214f), BUTTON_CANCEL);

  // Display.
  DisplayDialogRecord& d = s.DisplayDialog;
  Background(t, d.Back, stack, 6, DIALOG, 2, S(0x212e));
  WindowRecord* db = &d.Back.Box.Window;
  Check(t, d.Shadows, db, Row(16, 40, 416), M(0x1204), S(0x212f));
  t.Add(d.SizeGroup.Window, db, &GroupBox, Rect(16, 64, 432, 148));
  d.SizeGroup.Title = S(0x2130);
  constexpr uint32_t SIZES[6][2] = {{32, 32}, {32, 64}, {32, 128}, {64, 64}, {64, 128}, {128, 128}};
  // Two rows of three: k = 4 lands in column 1, row 1, at x 144 and y 30, with the pair 64, 128.
  // All six boxes share one message and one label text, so their Numbers are what tells them
  // apart.
  for (uint32_t k = 0; k < 6; ++k) {
    Check(t, d.Sizes[k].Box, &d.SizeGroup.Window, Row(8 + 136 * int32_t(k % 3), 4 + 26 * int32_t(k / 3), 128),
          M(0x1205), S(0x2133), 0, &NumberCheckBox);
    d.Sizes[k].Numbers[0] = SIZES[k][0];
    d.Sizes[k].Numbers[1] = SIZES[k][1];
  }
  Caption(t, d.LodCaption, db, Row(16, 156, 416), S(0x2131));
  Caption(t, d.LodLow, db, Row(16, 180, 60), S(0x2134));
  Caption(t, d.LodHigh, db, Row(372, 180, 60), S(0x2135), CAPTION_ALIGN_RIGHT);
  // The range divides into 60 whole steps, (0x40000 - 0x4000) / 0x1000, so the maximum can be
  // reached exactly.
  SliderAt(t, d.Lod, db, Row(80, 180, 288), M(0x1206), 0x4000, 0x40000, 0x1000);
  t.Add(d.DetailGroup.Window, db, &GroupBox, Rect(16, 208, 432, 284));
  d.DetailGroup.Title = S(0x2132);
  for (uint32_t k = 0; k < 3; ++k)
    Check(t, d.Detail[k], &d.DetailGroup.Window, Row(8 + 136 * int32_t(k), 6, 128), M(0x1207), S(0x2136 + k), 0);
  Push(t, d.Back2, db, Row(160, 292, 128), M(0x1218), S(0x211f), BUTTON_DEFAULT | BUTTON_CANCEL);

  // Sound.
  SoundDialogRecord& n = s.SoundDialog;
  Background(t, n.Back, stack, 7, DIALOG, 2, S(0x213a));
  WindowRecord* nb = &n.Back.Box.Window;
  Check(t, n.Music, nb, Row(16, 40, 416), M(0x1209), S(0x213b));
  Check(t, n.Effects, nb, Row(16, 62, 416), M(0x1208), S(0x213c));
  Check(t, n.Swap, nb, Row(16, 84, 416), M(0x120a), S(0x213d));
  // The sliders are separate members whose message numbers are not consecutive, so these three
  // arrays pair slider, message and caption by index and must keep the same order.
  SliderRecord* sliders[4] = {&n.Effect, &n.Movie, &n.MusicVolume, &n.Video};
  constexpr uint32_t SLIDER_MESSAGES[4] = {0x120b, 0x120c, 0x120d, 0x121a};
  constexpr uint32_t SLIDER_CAPTIONS[4] = {0x213e, 0x213f, 0x2140, 0x2143};
  for (uint32_t k = 0; k < 4; ++k) {
    // Each group takes 44: a caption line and, 20 below it, the slider between its labels. The
    // last starts at 244 and ends at 284, just above the button at 292.
    const int32_t y = 112 + 44 * int32_t(k);
    Caption(t, n.SliderCaptions[k], nb, Row(16, y, 416), S(SLIDER_CAPTIONS[k]));
    Caption(t, n.LowLabels[k], nb, Row(16, y + 20, 60), S(0x2141));
    Caption(t, n.HighLabels[k], nb, Row(372, y + 20, 60), S(0x2142), CAPTION_ALIGN_RIGHT);
    SliderAt(t, *sliders[k], nb, Row(80, y + 20, 288), M(SLIDER_MESSAGES[k]), 0, 0x8000, 0x800);
  }
  Push(t, n.Back2, nb, Row(160, 292, 128), M(0x1218), S(0x211f), BUTTON_DEFAULT | BUTTON_CANCEL);

  // Help.
  HelpDialogRecord& h = s.HelpDialog;
  Background(t, h.Back, stack, 8, DIALOG, 3, S(0x21cc));
  WindowRecord* hb = &h.Back.Box.Window;
  Push(t, h.Close, hb, Row(160, 292, 128), M(0x1020), S(0x21cd), BUTTON_CANCEL);
  // Here each tab posts a message of its own, 0x1021 + k, and tab k belongs to page k of the text
  // stack. The first starts pressed.
  for (uint32_t k = 0; k < 3; ++k)
    Check(t, h.Tabs[k], hb, Row(16 + 140 * int32_t(k), 36, 132), M(0x1021 + k), S(0x21ce + k),
          k == 0 ? BUTTON_PRESSED : 0);
  t.Stack(W(h.TextStack), hb, 3, Rect(16, 62, 432, 284));
  for (uint32_t k = 0; k < 3; ++k)
    t.Page(W(h.TextStack), k, h.Views[k].Window, &ScrollView, FILL, 0, SCROLL_ALLOW_V_RIGHT);
  Text(t, h.LevelText, &h.Views[0].Window, Rect(0, 0, 400, 6), S(0x230017));
  Text(t, h.KeysLeft, &h.Views[1].Window, Rect(0, 0, 97, 6), S(0x2400));
  // Parented to KeysLeft, so its coordinates count from there; it begins at 97, the width of
  // KeysLeft, and the two texts stand side by side.
  Text(t, h.KeysRight, &h.KeysLeft.Window, Rect(97, 0, 400, 6), S(0x2401));
  Text(t, h.MoreText, &h.Views[2].Window, Rect(0, 0, 400, 6), S(0x2402));
}

// Fills the results page with a picture from one eighth to seven eighths of the height and a strip
// above and below it. On a screen 600 high the picture gets 75 to 525. Picture and strips use the
// same anchor expressions, so they meet exactly, and dividing before multiplying keeps those
// within 32 bits.
void BuildResults(TemplateTree& t, GameScreenRecord& s) {
  WindowRecord& modes = W(s.ScreenModeStack);
  t.Page(modes, SCREEN_MODE_RESULTS, s.ResultsPage.Window, &ImageButton,
         {0, 0, 0, 0, 0, ANCHOR_FULL / 8, ANCHOR_FULL, ANCHOR_FULL / 8 * 7},
         0, IMAGE_BUTTON_STRETCH | IMAGE_BUTTON_LETTERBOX);
  s.ResultsPage.LeftMessage = s.ResultsPage.MiddleMessage = GameScreenMessage(0x09);
  s.ResultsPage.PictureWidth = 800;
  t.Page(modes, SCREEN_MODE_RESULTS, s.ResultsTopStrip.Window, &FillPanel, {0, 0, 0, 0, 0, 0, ANCHOR_FULL, ANCHOR_FULL / 8});
  t.Page(modes, SCREEN_MODE_RESULTS, s.ResultsBottomStrip.Window, &FillPanel,
         {0, 0, 0, 0, 0, ANCHOR_FULL / 8 * 7, ANCHOR_FULL, ANCHOR_FULL});
  s.ResultsTopStrip.FrameOrColour = s.ResultsBottomStrip.FrameOrColour = 0xff000000u;

  WindowRecord* picture = &s.ResultsPage.Window;
  // Page 0 stays empty, so the picture can stand alone until page 1 brings up the table, tabs and
  // buttons.
  t.Stack(W(s.ResultsContentStack), picture, 2, FILL);
  // 600 x 356: inside the picture's band at the smallest screen height.
  t.Page(W(s.ResultsContentStack), 1, s.ResultsContent.Window, &ImageBox, Centred(-300, -178, 300, 178));
  WindowRecord* content = &s.ResultsContent.Window;
  t.Stack(W(s.StatisticsStack), content, 3, Rect(16, 36, 584, 292));
  for (uint32_t k = 0; k < 3; ++k) t.Page(W(s.StatisticsStack), k, s.StatPanels[k].Window, &StatPanel, FILL);
  Push(t, s.ResultsDone, content, Row(456, 322, 128, 24), GameScreenMessage(0x1b), S(0x21ae), BUTTON_DEFAULT);
  Push(t, s.ResultsContinue, content, Row(312, 322, 128, 24), GameScreenMessage(0x25), S(0x21c5));
  // The three tabs post the same message, so its number alone does not say which was pressed. The
  // two view boxes below work the same way with another message.
  for (uint32_t k = 0; k < 3; ++k)
    Check(t, s.ResultsTabs[k], content, Row(16 + 136 * int32_t(k), 10, 128), GameScreenMessage(0x1c), S(0x21af + k),
          k == 0 ? BUTTON_PRESSED : 0);
  for (uint32_t k = 0; k < 2; ++k)
    Check(t, s.ResultsViews[k], content, Row(16 + 136 * int32_t(k), 298, 128), GameScreenMessage(0x26),
          S(0x21c6 + k), k == 0 ? BUTTON_PRESSED : 0);
  Text(t, s.ResultsText, content, Rect(16, 326, 300, 350), S(EMPTY_STRING_ID));
}

// Puts everything on page 0 of the side panel's stack; page 1 stays empty, so selecting it removes
// the panel as a whole. The upper, lower and button stacks inside follow one page numbering: 0 for
// the running game, 1 to 5 and 7 for the editor. Page 6 has no window in any of them, so the three
// can be switched with the same number.
void BuildSidePanel(TemplateTree& t, GameScreenRecord& s) {
  WindowRecord& side = W(s.SidePanelStack);
  for (uint32_t k = 0; k < 6; ++k) {
    // The zero offsets are placeholders: only the anchors count here, and the edges are filled in
    // from the size of the art. The frames take no hits, so they do not get in the way of the
    // controls on the same page.
    t.Page(side, 0, s.PanelFrames[k].Window, &ImageBox, FromRight(0, 0, 0, 0), 0, IMAGE_NEVER_HIT);
    s.PanelFrames[k].Frame = k;
  }
  t.Stack(W(s.PanelMenuStack), &side, 2, FromRight(0, 0, 0, 0), 0);
  WindowRecord& menu = W(s.PanelMenuStack);
  t.Page(menu, 0, s.OptionsButton.Window, &AnimButton, {}, 0,
         BUTTON_ACTS_ON_PRESS | BUTTON_TOGGLE | ANIM_ONLY_PRESSED | ANIM_CLICK_SAMPLE);
  // Both looks name the same frame because the button carries ANIM_ONLY_PRESSED, so there is no
  // separate picture for the released look.
  Anim(s.OptionsButton, GameScreenMessage(0x03), 0xb, 0xb);
  t.Page(menu, 0, s.HelpButton.Window, &AnimButton, {}, 0,
         BUTTON_ACTS_ON_PRESS | BUTTON_TOGGLE | ANIM_ONLY_PRESSED | ANIM_CLICK_SAMPLE);
  Anim(s.HelpButton, GameScreenMessage(0x1f), 8, 8);
  t.Page(menu, 0, s.ClockBox.Window, &ImageBox, {}, 0, IMAGE_ALIGN_RIGHT | IMAGE_CENTRE_Y);
  s.ClockBox.Frame = 9;
  CaptionText(t, s.ClockCaption, &s.ClockBox.Window, FILL, GameClockText, CAPTION_CENTRE_X | CAPTION_CENTRE_Y);

  t.Page(side, 0, s.MinimapWidget.Window, &MinimapView, FromRight(0, 0, 0, 0));
  s.MinimapWidget.MessageId = GameScreenMessage(0x00);

  t.Stack(W(s.PanelUpperStack), &side, 8, FromRight(0, 0, 0, 0), 0);
  WindowRecord& upper = W(s.PanelUpperStack);
  t.Page(upper, 0, s.VideoWindow.Window, &ImageButton, FILL);
  s.VideoWindow.LeftMessage = GameScreenMessage(0x0d);
  s.VideoWindow.MiddleMessage = GameScreenMessage(0x0e);
  s.VideoWindow.Frame = 0x25;
  // Maps the position in the array to the page number: the last box is on page 7, not 4. Pages 4
  // and 5 are made of fill panels in the next loop.
  constexpr uint32_t UPPER_BOX_PAGES[4] = {1, 2, 3, 7};
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t page = UPPER_BOX_PAGES[k];
    t.Page(upper, page, s.UpperEditorBoxes[k].Window, &ImageBox, FILL, 0, page == 2 ? 9 : 0);
    s.UpperEditorBoxes[k].Frame = page == 2 ? 0 : 0x25;
  }
  for (uint32_t k = 0; k < 2; ++k) {
    t.Page(upper, 4 + k, s.UpperEditorFills[k].Window, &FillPanel, FILL);
    s.UpperEditorFills[k].FrameOrColour = 0xff000000u;
    t.Add(s.UpperEditorFillBoxes[k].Window, &s.UpperEditorFills[k].Window, &ImageBox, FILL);
  }

  t.Stack(W(s.PanelLowerStack), &side, 8, FromRight(0, 0, 0, 0), 0);
  WindowRecord& lower = W(s.PanelLowerStack);
  t.Page(lower, 0, s.InfoBox.Window, &ImageBox, FILL);
  s.InfoBox.Frame = 0xa6;
  // The pages here are the INFO_PAGE values. INFO_PAGE_NONE gets no window, so the box appears
  // empty when nothing is selected.
  t.Stack(W(s.SelectionInfoStack), &s.InfoBox.Window, 4, FILL);
  WindowRecord& info = W(s.SelectionInfoStack);
  constexpr const WindowClassTable* UNIT_SLOT_CLASS = &ImageBox;  // its own Draw comes with its class
  t.Page(info, INFO_PAGE_ONE_UNIT, s.OneUnitSlot.Box.Window, UNIT_SLOT_CLASS, {});
  Text(t, s.OneUnitText, &info, {}, S(EMPTY_STRING_ID), INFO_PAGE_ONE_UNIT);
  // Starts disabled, so it has to be enabled before it can be used. The right edge keeps 2 from
  // the page's edge; the left and bottom offsets do not give it a size yet.
  t.Page(info, INFO_PAGE_ONE_UNIT, s.ResearchButton.Window, &AnimButton, FromRight(0, 2, -2, 2), WINDOW_DISABLED,
         ANIM_CLICK_SAMPLE);
  Anim(s.ResearchButton, GameScreenMessage(0x10), 0xa7, 0xa8);
  for (UnitSlotRecord& slot : s.OwnUnitSlots) t.Page(info, INFO_PAGE_OWN_UNITS, slot.Box.Window, UNIT_SLOT_CLASS, {});
  t.Page(info, INFO_PAGE_HELD_ITEM, s.HeldItemBox.Window, &ImageBox, {});
  Text(t, s.HeldItemText, &info, {}, S(EMPTY_STRING_ID), INFO_PAGE_HELD_ITEM);
  constexpr uint32_t LOWER_BOX_PAGES[4] = {1, 3, 5, 7};
  for (uint32_t k = 0; k < 4; ++k) {
    t.Page(lower, LOWER_BOX_PAGES[k], s.LowerEditorBoxes[k].Window, &ImageBox, FILL);
    s.LowerEditorBoxes[k].Frame = 0xa6;
  }
  t.Page(lower, 2, s.LowerEditorGridBox.Window, &ImageBox, FILL);
  s.LowerEditorGridBox.Frame = 0xa6;
  // Twelve cells in three columns and four rows: k = 7 is column 1, row 2, the middle third across
  // and the third quarter down. The columns need the 64-bit product because a third does not
  // divide evenly; the rows can divide first.
  for (uint32_t k = 0; k < EDITOR_GRID_CELLS; ++k) {
    const uint32_t c = k % 3, r = k / 3;
    Edges e{0, 0, 0, 0, uint32_t(uint64_t(ANCHOR_FULL) * c / 3), ANCHOR_FULL / 4 * r,
            uint32_t(uint64_t(ANCHOR_FULL) * (c + 1) / 3), ANCHOR_FULL / 4 * (r + 1)};
    t.Add(s.LowerEditorCells[k].Window, &s.LowerEditorGridBox.Window, &ImageBox, e);
    // Each button covers its cell, and all twelve post the same message, so the handler has to
    // find the cell from the button itself.
    Push(t, s.LowerEditorCellButtons[k], &s.LowerEditorCells[k].Window, FILL, MakeMessageId(0x11, 0x10),
         S(EMPTY_STRING_ID));
  }
  t.Page(lower, 4, s.LowerEditorTextBox.Window, &ImageBox, FILL);
  s.LowerEditorTextBox.Frame = 0xa6;
  Text(t, s.LowerEditorText, &s.LowerEditorTextBox.Window, {2, 2, -2, -2, 0, 0, ANCHOR_FULL, ANCHOR_FULL}, S(EMPTY_STRING_ID));

  t.Stack(W(s.PanelButtonStack), &side, 8, FromRight(0, 0, 0, 0), 0);
  WindowRecord& buttons = W(s.PanelButtonStack);
  for (uint32_t k = 0; k < CONTROL_GROUP_BUTTONS; ++k) {
    t.Page(buttons, 0, s.ControlGroupButtons[k].Button.Window, &PlainGameAnimButton, FromRight(0, 0, 0, 0), 0,
           ANIM_CLICK_SAMPLE);
    // The frames advance by 4 per group although only the first two of each four are set here:
    // group 0 uses 0x2e and 0x2f, group 7 uses 0x4a and 0x4b.
    Anim(s.ControlGroupButtons[k].Button, GameScreenMessage(0x0a), 0x2e + 4 * k, 0x2f + 4 * k);
  }
}

// Adds the resource bar, anchored at the top right, and the list bar, anchored at the bottom right
// corner. Both stacks lie on the map page and have the same pages: 0 for the game, 1 for the
// editor, and an empty 2 that hides the bar.
void BuildBars(TemplateTree& t, GameScreenRecord& s) {
  WindowRecord& page = W(s.MapViewStack);
  t.Stack(W(s.ResourceBarStack), &page, 3, FILL, 0);
  WindowRecord& bar = W(s.ResourceBarStack);
  t.Page(bar, 0, s.ResourceBar.Window, &ImageBox, FromRight(0, 0, 0, 0));
  s.ResourceBar.Frame = 6;
  for (uint32_t k = 0; k < 2; ++k) {
    // The tab and the sprite frame inside it get no edges here; they stay at zero size until the
    // layout is written.
    t.Add(s.ResourceTabs[k].Window, &s.ResourceBar.Window, &DragItem, {}, 0, DRAG_ONLY_PICKED_FRAME);
    s.ResourceTabs[k].Message = NO_MESSAGE;
    s.ResourceTabs[k].RestFrame = s.ResourceTabs[k].PickedFrame = 8 + k;
    t.Add(s.ResourceTabFrames[k].Window, &s.ResourceTabs[k].Window, &SpriteFrame, {});
    s.ResourceTabFrames[k].FirstFrame = 0x10;
    s.ResourceTabFrames[k].FillFrame = 0x10;
  }
  t.Add(s.MinimapPlaneButton.Window, &s.ResourceBar.Window, &AnimButton, {}, 0,
        BUTTON_ACTS_ON_PRESS | BUTTON_TOGGLE | ANIM_ONLY_PRESSED);
  Anim(s.MinimapPlaneButton, NO_MESSAGE, 0xa, 0xa);
  for (ValueGaugeRecord& gauge : s.Gauges) {
    t.Add(gauge.Window, &s.ResourceBar.Window, &ValueGauge, {});
    gauge.BaseScale = 16384;
  }
  // Must follow the loop, which gives every gauge the common scale and, through Add, a state of
  // zero; set earlier, both values would be lost.
  s.Gauges[2].BaseScale = 512;
  s.Gauges[2].Window.State = GAUGE_WARN_BOTH_ENDS | GAUGE_SECOND_VALUE;
  CaptionText(t, s.ResourceCaption, &s.ResourceBar.Window, {}, ResourceBarText, CAPTION_CENTRE_Y | CAPTION_ALIGN_RIGHT);
  t.Page(bar, 1, s.EditorBarTop.Window, &ImageBox, FromRight(0, 0, 0, 0));
  s.EditorBarTop.Frame = 0x26;
  for (uint32_t k = 0; k < 3; ++k) {
    // The three buttons all cover the whole bar, one over another, and do not set
    // ANIM_HIT_RECTANGLE, the flag that the list buttons use to be hit by their cell.
    t.Add(s.EditorBarTopButtons[k].Window, &s.EditorBarTop.Window, &AnimButton, FILL, 0,
          BUTTON_ACTS_ON_PRESS | ANIM_ONLY_PRESSED | (k == 0 ? BUTTON_PRESSED : 0));
    Anim(s.EditorBarTopButtons[k], MakeMessageId(0x11, k), 0x28 + k, 0x28 + k);
  }

  t.Stack(W(s.ListBarStack), &page, 3, FILL, 0);
  WindowRecord& lists = W(s.ListBarStack);
  t.Page(lists, 0, s.ListBar.Window, &ImageBox, FromCorner(0, 0, 0, 0));
  s.ListBar.Frame = 7;
  for (uint32_t k = 0; k < 4; ++k) {
    ListButtonPage& tab = s.ListTabs[k];
    t.Add(tab.Tab.Window, &s.ListBar.Window, &DragItem, {}, 0, DRAG_ONLY_PICKED_FRAME);
    tab.Tab.Message = NO_MESSAGE;
    tab.Tab.RestFrame = tab.Tab.PickedFrame = 0xc + k;
    t.Add(tab.Frame.Window, &tab.Tab.Window, &SpriteFrame, {});
    tab.Frame.FirstFrame = k == 0 ? 0x10 : 0x18;
    tab.Frame.FillFrame = k == 0 ? 0x10 : 0x18;
  }
  // The list contents are children of the tab's sprite frame, not of the bar, so they belong to
  // the tab and go with it.
  WindowRecord* players = &s.ListTabs[0].Frame.Window;
  for (PlayersPageRow& row : s.PlayerRows) {
    // One stack per row, with everything on page 0, so a row without a player can be blanked by
    // selecting the empty page 1.
    t.Stack(W(row.Stack), players, 2, {});
    WindowRecord& rs = W(row.Stack);
    Caption(t, row.Name, &rs, {}, S(0x2191), 0, &CaptionLabel, 0);
    Caption(t, row.State, &rs, {}, S(0x2174), CAPTION_ALIGN_RIGHT, &CaptionLabel, 0);
    Caption(t, row.Third, &rs, {}, S(0x21a3), 0, &CaptionLabel, 0);
    // Written out because CaptionText cannot place a caption on a page; Buddy is already null from
    // the cleared record. All the rows point at the one PlayersPageText buffer, so they cannot
    // show different texts.
    t.Page(rs, 0, row.Fourth.Window, &CaptionLabel, {}, 0, CAPTION_TEXT_REFERENCE);
    row.Fourth.Text = PlayersPageText;
    t.Page(rs, 0, row.Diplomacy.Button.Window, &GameAnimButton, {}, 0, ANIM_CLICK_SAMPLE);
    Anim(row.Diplomacy.Button, GameScreenMessage(0x12), 0x21, 0x21);
  }
  auto listButton = [&](GameAnimButtonRecord& b, WindowRecord* parent, MessageId message,
                        const WindowClassTable* cls) {
    // Hit by the cell: the icons they show are mostly see-through.
    t.Add(b.Button.Window, parent, cls, {}, 0, ANIM_CLICK_SAMPLE | ANIM_HIT_RECTANGLE);
    // All list buttons start with the same frame, 0x22, for both looks, so the template does not
    // tell their icons apart.
    Anim(b.Button, message, 0x22, 0x22);
  };
  for (CommandButtonRecord& b : s.BuildList)
    listButton(b.Game, &s.ListTabs[1].Frame.Window, GameScreenMessage(0x0b), &CommandButton);
  for (CommandButtonRecord& b : s.SupplyList)
    listButton(b.Game, &s.ListTabs[2].Frame.Window, GameScreenMessage(0x0c), &CommandButton);
  for (GameAnimButtonRecord& b : s.PlacementList)
    listButton(b, &s.ListTabs[3].Frame.Window, GameScreenMessage(0x01), &GameAnimButton);
  // The list of 23 plus this button makes the 24 of the placement page. It uses another class, so
  // it is a separate member, and adding it straight after the loop keeps it last among the
  // siblings.
  listButton(s.PlacementLast.Game, &s.ListTabs[3].Frame.Window, GameScreenMessage(0x01), &CommandButton);
  t.Page(lists, 1, s.EditorBarBottom.Window, &ImageBox, FromCorner(0, 0, 0, 0));
  s.EditorBarBottom.Frame = 0x27;
  for (uint32_t k = 0; k < 3; ++k) {
    t.Add(s.EditorBarBottomButtons[k].Window, &s.EditorBarBottom.Window, &AnimButton, FILL, 0,
          BUTTON_ACTS_ON_PRESS | ANIM_ONLY_PRESSED);
    Anim(s.EditorBarBottomButtons[k], MakeMessageId(0x11, 4 + k), 0x2b + k, 0x2b + k);
  }
}

// The editor tool buttons: message, normal frame, pressed frame by page.
struct ToolButton {
  // A Message of 0 marks an unused place in the table.
  uint32_t Message, Normal, Pressed;
};
// Turns a table row into its page in the button stack; the sixth row belongs to page 7, since page
// 6 is left out.
constexpr uint32_t TOOL_PAGE_NUMBERS[EDITOR_TOOL_PAGES] = {1, 2, 3, 4, 5, 7};
// Rows with fewer than five buttons are filled up with zeros by the language. The message numbers
// do not follow the position everywhere: on page 4 the second button posts 0x1113 and the third
// 0x1112, so they cannot be computed from k.
constexpr ToolButton TOOL_BUTTONS[EDITOR_TOOL_PAGES][EDITOR_TOOLS_PER_PAGE] = {
    {{0x1108, 0x7e, 0x7f}, {0x1109, 0x82, 0x83}, {0x110a, 0x86, 0x87}, {0x110b, 0x8a, 0x8b}},
    {{0x110c, 0x8e, 0x8f}, {0x110d, 0x92, 0x93}, {0x110e, 0x96, 0x97}, {0x110f, 0x8a, 0x8b}},
    {{0x1117, 0x9a, 0x9b}, {0x1118, 0x9e, 0x9f}, {0x1119, 0xa0, 0xa1}, {0x111a, 0x80, 0x81}, {0x111b, 0x84, 0x85}},
    {{0x1111, 0x90, 0x91}, {0x1113, 0x94, 0x95}, {0x1112, 0x98, 0x99}},
    {{0x1114, 0x9c, 0x9d}, {0x1116, 0x94, 0x95}, {0x1115, 0x98, 0x99}},
    {{0x111c, 0x88, 0x89}, {0x111d, 0x8c, 0x8d}},
};

void BuildEditorTools(TemplateTree& t, GameScreenRecord& s) {
  WindowRecord& buttons = W(s.PanelButtonStack);
  for (uint32_t p = 0; p < EDITOR_TOOL_PAGES; ++p)
    for (uint32_t k = 0; k < EDITOR_TOOLS_PER_PAGE; ++k) {
      const ToolButton& tool = TOOL_BUTTONS[p][k];
      // The record of an unused place stays zeroed and unlinked. It is not a window of the tree,
      // so code that runs over EditorTools has to leave it out too.
      if (tool.Message == 0) continue;
      AnimButtonRecord& b = s.EditorTools[p][k];
      // The first tool of each page starts pressed, so every editor page opens with one tool
      // chosen.
      t.Page(buttons, TOOL_PAGE_NUMBERS[p], b.Window, &AnimButton, FromRight(0, 0, 0, 0), 0,
             ANIM_CLICK_SAMPLE | (k == 0 ? BUTTON_PRESSED : 0));
      Anim(b, MessageId(tool.Message), tool.Normal, tool.Pressed);
    }
}

struct BuiltTemplate {
  GameScreenRecord Record;
  uint32_t Windows;
};

// The tree is built on the first call and kept for the rest of the program; later calls return the
// same object. The initialisation of a local static runs once even if several threads arrive
// together.
const BuiltTemplate& Built() {
  static const BuiltTemplate built = [] {
    BuiltTemplate b{};
    GameScreenRecord& s = b.Record;
    // Sets everything to plain zero, whatever the members' own initialisers wrote. The builders
    // count on it for each field they leave out, such as the unused editor tools.
    std::memset(static_cast<void*>(&s), 0, sizeof(s));
    TemplateTree t(&s);
    t.Add(s.Root.Window, nullptr, &ScreenRoot, FILL, WINDOW_ACTIVE | WINDOW_FOCUSABLE);
    t.Stack(W(s.ScreenModeStack), &s.Root.Window, 3, FILL);
    WindowRecord& modes = W(s.ScreenModeStack);

    t.Page(modes, SCREEN_MODE_LOADING, s.LoadingPage.Window, &ImageButton, FILL, 0, IMAGE_BUTTON_STRETCH);
    s.LoadingPage.LeftMessage = s.LoadingPage.MiddleMessage = NO_MESSAGE;
    t.Add(s.LoadingBox.Window, &s.LoadingPage.Window, &FrameBox, Centred(-192, -32, 192, 32));
    s.LoadingBox.Message = NO_MESSAGE;

    BuildResults(t, s);

    // Both stacks have to exist before the builders below put windows on their pages, because
    // adding a stack clears its page table. They are siblings on the game page, so they appear and
    // vanish together with it.
    t.Stack(W(s.SidePanelStack), &modes, 2, FILL, SCREEN_MODE_GAME);
    t.Stack(W(s.MapViewStack), &modes, 1, FILL, SCREEN_MODE_GAME);
    BuildSidePanel(t, s);
    BuildEditorTools(t, s);

    WindowRecord& mapPage = W(s.MapViewStack);
    t.Page(mapPage, 0, *ViewWindow(&s.MapView), &WorldViewClass, FILL, WINDOW_TAKES_FOCUS);
    WindowRecord* view = ViewWindow(&s.MapView);
    const WindowClassTable* OVERLAY_CAPTION_CLASS = &OverlayCaption;
    Caption(t, s.StatusLine, view, {0, -16, 0, 0, 0, ANCHOR_FULL, ANCHOR_FULL, ANCHOR_FULL}, S(STATUS_LINE_FIRST_TEXT), 0,
            OVERLAY_CAPTION_CLASS);
    // Top left the pause notice, shown only while the game is paused; top
    // right the game speed's text, none at the first speed.
    Caption(t, s.LeftCaption, view, {0, 0, -96, 16, 0, 0, ANCHOR_FULL, 0}, S(0x21d1), OVERLAY_SHOWN_PAUSED,
            OVERLAY_CAPTION_CLASS);
    // Starts 96 from the left, while the left caption ends 96 before the right edge. The two may
    // overlap in the middle, but each leaves the other's corner free.
    Caption(t, s.RightCaption, view, {96, 0, 0, 16, 0, 0, ANCHOR_FULL, 0}, S(0x21d5),
            CAPTION_ALIGN_RIGHT | OVERLAY_SPEED_TEXT, OVERLAY_CAPTION_CLASS);
    // Covers the whole view, so without the class that is never hit it would take every press
    // meant for the map.
    Text(t, s.InfoTextBox, view, FILL, S(EMPTY_STRING_ID), NOT_A_PAGE, &OverlayTextBoxClass);
    t.Stack(W(s.DialogStack), &mapPage, 9, FILL, 0);
    BuildDialogs(t, s);
    t.Page(mapPage, 0, s.MessageLogBox.Window, &FrameBox, Rect(16, 0, 432, 58));
    s.MessageLogBox.Message = GameScreenMessage(0x0f);
    BuildBars(t, s);
    t.Stack(W(s.TextLineStack), &mapPage, 2, FILL, 0);
    // The line takes the lowest 24 of the map page and sits on page 1; page 0 stays empty, so the
    // field is gone until its page is selected.
    Edit(t, s.TextLineEdit, &W(s.TextLineStack), {0, -24, 0, 0, 0, ANCHOR_FULL, ANCHOR_FULL, ANCHOR_FULL},
         GameScreenMessage(0x24), 1);
    s.TextLineEdit.Head.Window.State |= EDIT_POST_ON_ENTER;  // the line goes out on Enter, not on each key
    // Read after the last Add, so it covers every window in the tree.
    b.Windows = t.Count();
    // The record may be copied on its way out. That does no harm, because its links are offsets
    // and the text pointers lead to globals outside the record.
    return b;
  }();
  return built;
}

// Declared ahead because this and CountTree call each other.
void CountWindows(const WindowRecord* first, const uint8_t* base, uint32_t& count);

// Turns an offset into an address within the record that starts at base. It fits the template form
// only: once links are real addresses, adding the base again would point outside the record.
const WindowRecord* Linked(const WindowRecord* link, const uint8_t* base) {
  if (link == TEMPLATE_NO_LINK) return nullptr;
  return reinterpret_cast<const WindowRecord*>(base + reinterpret_cast<uintptr_t>(link));
}

// Counts a window and everything below it. A page stack is recognised by the address of its class
// table and keeps its children in the page table, with the number of pages in State; all pages
// count, not just the selected one.
void CountTree(const WindowRecord* w, const uint8_t* base, uint32_t& count) {
  ++count;
  if (w->Class == &PageStack) {
    // The page table starts directly behind the window record, so nothing may be placed between
    // the two.
    const WindowRecord* const* pages = reinterpret_cast<const WindowRecord* const*>(w + 1);
    for (uint32_t i = 0; i < w->State; ++i) CountWindows(Linked(pages[i], base), base, count);
  } else {
    CountWindows(Linked(w->FirstChild, base), base, count);
  }
}

// Follows one sibling chain; a null start, as for a window without children, adds nothing. The
// recursion goes as deep as the windows are nested, however long the chains are.
void CountWindows(const WindowRecord* first, const uint8_t* base, uint32_t& count) {
  for (const WindowRecord* w = first; w != nullptr; w = Linked(w->NextSibling, base)) CountTree(w, base, count);
}

}  // namespace

const GameScreenRecord& GameScreenTemplate() { return Built().Record; }

// Works on any record still in template form, a copy included, since the base is taken from the
// argument and not from the built template.
uint32_t CountTemplateWindows(const GameScreenRecord& screen) {
  uint32_t count = 0;
  CountTree(&screen.Root.Window, reinterpret_cast<const uint8_t*>(&screen), count);
  return count;
}
