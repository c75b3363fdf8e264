/*
 * Builds the front end's window tree as a relocatable template and then drives the live copy:
 * option pages, chat line, credits and ticker box. BuildMenuWindowTemplate lays the records out
 * with offsets for links; once they are live, BindMenuWindow records the window that the later
 * calls work on, and it must run before pages, credits or ticker lines can appear. Clicks come
 * back through the table that FillMenuWindowHandlers fills. Actions that a network game must share
 * leave through RunMenuCommand, so their effect may come later than the click.
 */
#include "ui/frontend/menu_window.h"

#include <cstring>

#include "graphics/graphics_vectors.h"
#include "gui/window_records.h"
#include "platform/state_output.h"
#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "platform/mouse_input.h"
#include "platform/text_conversion.h"
#include "gui/frame_loop.h"
#include "session/game_main.h"
#include "session/message_ticker.h"
#include "session/net/lockstep_turns.h"
#include "ui/frontend/briefing.h"
#include "ui/frontend/menu_commands.h"
#include "ui/frontend/option_pages.h"

// Called by ShowMenuStackPage when the room's visibility changes, not on each page change. It may
// stay null; the change is then still recorded in RoomHidden, so a routine installed later is not
// told of it.
void (*MenuRoomShown)(bool shown) = nullptr;

namespace {

// Screen width in pixels up to which an open page hides the room: 640 hides it, 641 does not.
constexpr int32_t NARROW_SCREEN = 640;
// The page stack and the credits picture both span one eighth to seven eighths of the height, and
// the credits' black bands end on the same anchors, so no gap opens between them.
constexpr uint32_t ANCHOR_EIGHTH = ANCHOR_FULL / 8;
constexpr uint32_t HOTSPOT_BACK = 0;

// Frames of menue.gfx by page; pages 5 to 9 are built below.
constexpr uint32_t PAGE_FRAMES[MENU_PAGE_COUNT] = {0, 0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 8, 8};

// Group 0x20 texts and messages.
constexpr StringId TEXT_BACK = 0x211f, TEXT_DISPLAY = 0x2120, TEXT_CONTROLS = 0x2121, TEXT_SOUND = 0x2122;
constexpr StringId TEXT_OPTIONS_TITLE = 0x2123, TEXT_DISPLAY_TITLE = 0x2124, TEXT_CONTROLS_TITLE = 0x212e;
constexpr StringId TEXT_SOUND_TITLE = 0x213a, TEXT_INFORMATION_TITLE = 0x2145;
// The low byte of a message is its entry in the handler table, so two messages that end in the
// same byte cannot both have a handler.
constexpr uint32_t MSG_TICKER_BOX = 0x200e, MSG_CHAT_LINE = 0x204c, MSG_INFORMATION_BACK = 0x2033,
                   MSG_CREDITS = 0x2048;
constexpr uint32_t TOP_PAGE_ROOM = 0, TOP_PAGE_CREDITS = 1;
constexpr uint32_t BLACK = 0xff000000u;
constexpr uint32_t CURSOR_ARROW = 0, CURSOR_WAIT = 6;
constexpr int32_t TICKER_BOX_LEFT = 16, TICKER_BOX_HEIGHT = MESSAGE_LOG_HEIGHT;
constexpr uint32_t TICKER_BOX_LINES = 5;

// The bound menu window, or null. It is borrowed: nothing here frees the record itself, only the
// credits picture hanging from it.
MenuWindowRecord* Live = nullptr;
uint32_t ShownPage = MENU_PAGE_NONE;
// The room state last worked out by ShowMenuStackPage, kept so that MenuRoomShown is called on a
// change only.
bool RoomHidden = false;
// True while the credits hold one decrement of CursorShowCount, so that FreeCreditsPicture gives
// back exactly that one.
bool CreditsCursorHidden = false;

// --- template building

// Page 0 and the chat line's empty page take no clicks: the room below does.
WindowRecord* NoHit(WindowRecord*, int32_t, int32_t) { return nullptr; }
// A copy of the default class in which only the hit test differs, so the page does everything else
// as a plain window does.
constexpr WindowClassTable MakeEmptyPageClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.HitTest = NoHit;
  return t;
}
const WindowClassTable EmptyPage = MakeEmptyPageClass();

// Writes window records in template form, where a link is an offset from `base` and not an
// address. Each record passed in must lie in the block that starts at `base`.
struct Builder {
  uint8_t* base;
  size_t Offset(const void* record) const { return size_t(static_cast<const uint8_t*>(record) - base); }
  // Turns a template link back into an address while building. It must not be given
  // TEMPLATE_NO_LINK, which the callers test for first.
  WindowRecord* At(WindowRecord* link) const { return reinterpret_cast<WindowRecord*>(base + reinterpret_cast<uintptr_t>(link)); }

  // A record with its class and flags, anchored by `anchors` (left, top,
  // right, bottom) and placed by the offsets, appended to `parent`'s children.
  void Add(WindowRecord& w, const WindowClassTable* cls, WindowRecord* parent, int32_t left, int32_t top,
           int32_t right, int32_t bottom, uint32_t flags = 0, uint32_t state = 0) {
    // The whole record is reset here, so anchors, extra flags and other window fields have to be
    // set after Add, never before it.
    w = WindowRecord{};
    w.Class = cls;
    w.Width = w.Height = TEMPLATE_UNRELOCATED;
    w.NextSibling = w.FirstChild = TEMPLATE_NO_LINK;
    w.Parent = parent != nullptr ? TemplateLink(Offset(parent)) : TEMPLATE_NO_LINK;
    w.LeftOffset = left;
    w.TopOffset = top;
    w.RightOffset = right;
    w.BottomOffset = bottom;
    w.Flags = flags;
    w.State = state;
    // Without a parent nothing is chained: the caller sets the Parent link and the siblings
    // itself, as the four top-level windows do.
    if (parent == nullptr) return;
    if (parent->FirstChild == TEMPLATE_NO_LINK) {
      parent->FirstChild = TemplateLink(Offset(&w));
      return;
    }
    // Walks to the last child, so that siblings stand in the order in which they were added.
    WindowRecord* last = At(parent->FirstChild);
    while (last->NextSibling != TEMPLATE_NO_LINK) last = At(last->NextSibling);
    last->NextSibling = TemplateLink(Offset(&w));
  }
  // Placed around the centre of the parent.
  void Centred(WindowRecord& w, const WindowClassTable* cls, WindowRecord* parent, int32_t left, int32_t top,
               int32_t right, int32_t bottom, uint32_t flags = 0, uint32_t state = 0) {
    // Add comes first because it resets the anchors. With all four at one half, offsets count from
    // the parent's centre: -280 to 280 is a strip 560 wide in the middle.
    Add(w, cls, parent, left, top, right, bottom, flags, state);
    w.LeftAnchor = w.TopAnchor = w.RightAnchor = w.BottomAnchor = ANCHOR_HALF;
  }
  // Zero offsets with the right and bottom anchors full make the page fill its stack. Images is
  // not set here; SetMenuPageImages does that once the window is live.
  void Page(ImageBoxRecord& page, WindowRecord* stack, uint32_t frame) {
    Add(page.Window, &ImageBox, stack, 0, 0, 0, 0, 0, IMAGE_CENTRE_X | IMAGE_CENTRE_Y);
    page.Window.RightAnchor = page.Window.BottomAnchor = ANCHOR_FULL;
    page.Frame = frame;
  }
  void Caption(CaptionLabelRecord& c, WindowRecord* page, int32_t left, int32_t top, int32_t right, int32_t bottom,
               StringId text, uint32_t state = 0) {
    Centred(c.Window, &CaptionLabel, page, left, top, right, bottom, 0, state);
    c.TextId = text;
  }
  void Title(CaptionLabelRecord& c, WindowRecord* page, StringId text) {
    Caption(c, page, -280, -164, 280, -140, text, CAPTION_CENTRE_X);
  }
  void Button(PushButtonRecord& b, WindowRecord* page, int32_t left, int32_t top, int32_t right, int32_t bottom,
              uint32_t message, StringId text, uint32_t state = 0) {
    Centred(b.Window, &PushButton, page, left, top, right, bottom, WINDOW_FOCUSABLE, state);
    b.Message = message;
    b.Label = text;
  }
  // A bottom-row button: column 0 at the left to 3 at the right.
  void RowButton(PushButtonRecord& b, WindowRecord* page, int32_t column, uint32_t message, StringId text,
                 uint32_t state = 0) {
    // Columns are 128 apart and buttons 112 wide, which leaves gaps of 16: column 0 runs from -280
    // to -168, column 3 from 104 to 216.
    const int32_t left = -280 + column * 128;
    Button(b, page, left, 128, left + 112, 152, message, text, state);
  }
  // A box is 20 high whatever its text. Settings that switch on and off are built with `toggle`;
  // boxes that offer alternatives, such as resolutions or shadow sizes, are built without it.
  void Box(CheckBoxRecord& b, const WindowClassTable* cls, WindowRecord* page, int32_t left, int32_t top,
           int32_t right, uint32_t message, StringId text, bool toggle) {
    Centred(b.Window, cls, page, left, top, right, top + 20, WINDOW_FOCUSABLE,
            BUTTON_ACTS_ON_PRESS | (toggle ? BUTTON_TOGGLE : 0) | LABEL_HIDDEN_DISABLED);
    b.Message = message;
    b.Label = text;
  }
  void Group(GroupBoxRecord& g, WindowRecord* page, int32_t left, int32_t top, int32_t right, int32_t bottom,
             StringId title) {
    Centred(g.Window, &GroupBox, page, left, top, right, bottom);
    g.Title = title;
  }
  void Slide(SliderRecord& s, WindowRecord* page, int32_t left, int32_t top, int32_t right, uint32_t message,
             int32_t minimum, int32_t maximum, int32_t step) {
    Centred(s.Window, &Slider, page, left, top, right, top + 16, WINDOW_FOCUSABLE, SLIDER_CLICK_SAMPLE);
    s.Minimum = minimum;
    s.Maximum = maximum;
    // Starting at the minimum keeps the template's value inside the slider's range.
    s.Value = minimum;
    s.Step = step;
    s.Message = message;
  }
};

void BuildGameOptions(Builder& b, GameOptionsPageRecord& p, WindowRecord* stack) {
  WindowRecord* page = &p.Page.Window;
  b.Page(p.Page, stack, PAGE_FRAMES[MENU_PAGE_GAME_OPTIONS]);
  b.Title(p.Title, page, TEXT_OPTIONS_TITLE);
  b.RowButton(p.Display, page, 0, 0x2011, TEXT_DISPLAY);
  b.RowButton(p.Controls, page, 1, 0x2012, TEXT_CONTROLS);
  b.RowButton(p.Sound, page, 2, 0x2013, TEXT_SOUND);
  b.RowButton(p.Back, page, 3, 0x2010, TEXT_BACK, BUTTON_DEFAULT | BUTTON_CANCEL);
  b.Box(p.TickerBox, &CheckBox, page, -260, -120, 0, 0x2049, 0x21c8, true);
  b.Slide(p.ScrollSpeed, page, -260, -74, 0, 0x204b, 8, 128, 1);
  // The caption 0x21c9 between its end labels 0x21ca and 0x21cb, as the game's
  // options dialog shows the same slider.
  static const uint32_t scrollTexts[3] = {0x21ca, 0x21c9, 0x21cb};
  for (uint32_t k = 0; k < 3; ++k) {
    // Three labels 84 wide with gaps of 4: -260 to -176, -172 to -88 and -84 to 0, so the last one
    // ends at the slider's right edge.
    const int32_t left = -260 + int32_t(k) * 88;
    b.Caption(p.ScrollLabels[k], page, left, -54, left + 84, -34, scrollTexts[k], k == 1 ? CAPTION_CENTRE_X : 0);
  }
  b.Group(p.PanelGroup, page, 20, -128, 270, -44, 0x215f);
  b.Box(p.PanelBoxes[0], &CheckBox, page, 32, -106, 260, 0x203c, 0x2160, true);
  b.Box(p.PanelBoxes[1], &CheckBox, page, 32, -80, 260, 0x203d, 0x2161, true);
  b.Group(p.ViewGroup, page, 20, -32, 270, 80, 0x2162);
  b.Box(p.ViewBoxes[0], &CheckBox, page, 32, -10, 260, 0x203e, 0x2163, true);
  b.Box(p.ViewBoxes[1], &CheckBox, page, 32, 16, 260, 0x203f, 0x2164, true);
  b.Box(p.ViewBoxes[2], &CheckBox, page, 32, 42, 260, 0x2051, 0x2165, true);
}

void BuildDisplay(Builder& b, DisplayPageRecord& p, WindowRecord* stack) {
  WindowRecord* page = &p.Page.Window;
  b.Page(p.Page, stack, PAGE_FRAMES[MENU_PAGE_DISPLAY]);
  b.Title(p.Title, page, TEXT_DISPLAY_TITLE);
  b.RowButton(p.Apply, page, 2, 0x2031, 0x2128);
  // Set after RowButton, which passes on only WINDOW_FOCUSABLE as flags; the button therefore
  // starts out disabled.
  p.Apply.Window.Flags |= WINDOW_DISABLED;
  b.RowButton(p.Back, page, 3, 0x2010, 0x2129, BUTTON_DEFAULT | BUTTON_CANCEL);
  b.Group(p.DeviceGroup, page, -280, -132, -40, 8, 0x2125);
  // Each box posts its own message, counted up from a base. The bases are 0x201e for depths,
  // 0x2022 for resolutions and 0x202c for devices, with Apply at 0x2031, so more than 4, 10 or 5
  // boxes would run into the next range.
  for (uint32_t k = 0; k < DISPLAY_DEVICE_BOXES; ++k)
    b.Box(p.Devices[k].Box, &TextParamCheckBox, page, -270, -112 + 22 * int32_t(k), -50, 0x202c + k, 0x212a, false);
  b.Group(p.ResolutionGroup, page, -24, -132, 136, 116, 0x2126);
  for (uint32_t k = 0; k < DISPLAY_RESOLUTION_BOXES; ++k)
    b.Box(p.Resolutions[k].Box, &NumberCheckBox, page, -14, -112 + 22 * int32_t(k), 126, 0x2022 + k, 0x212b, false);
  b.Group(p.DepthGroup, page, 152, -132, 280, -20, 0x2127);
  for (uint32_t k = 0; k < DISPLAY_DEPTH_BOXES; ++k)
    b.Box(p.Depths[k].Box, &NumberCheckBox, page, 162, -112 + 22 * int32_t(k), 270, 0x201e + k, 0x212c, false);
}

void BuildControls(Builder& b, ControlsPageRecord& p, WindowRecord* stack) {
  constexpr uint32_t SIZES[SHADOW_SIZE_BOXES][2] = {{32, 32}, {32, 64}, {32, 128}, {64, 64}, {64, 128}, {128, 128}};
  WindowRecord* page = &p.Page.Window;
  b.Page(p.Page, stack, PAGE_FRAMES[MENU_PAGE_CONTROLS]);
  b.Title(p.Title, page, TEXT_CONTROLS_TITLE);
  b.RowButton(p.Back, page, 3, 0x2010, TEXT_BACK, BUTTON_DEFAULT | BUTTON_CANCEL);
  b.Box(p.Shadows, &CheckBox, page, -260, -120, 0, 0x2014, 0x212f, true);
  b.Group(p.SizeGroup, page, -270, -92, -20, 96, 0x2130);
  // All the size boxes post 0x2015, so the message alone does not tell which was picked; the pair
  // in Numbers tells them apart. Rows are 26 apart, and the sixth ends at 78, inside the group's
  // bottom edge of 96.
  for (uint32_t k = 0; k < SHADOW_SIZE_BOXES; ++k) {
    b.Box(p.Sizes[k].Box, &NumberCheckBox, page, -260, -72 + 26 * int32_t(k), -30, 0x2015, 0x2133, false);
    p.Sizes[k].Numbers[0] = SIZES[k][0];
    p.Sizes[k].Numbers[1] = SIZES[k][1];
  }
  b.Caption(p.LodCaption, page, 20, -124, 270, -104, 0x2131);
  b.Slide(p.Lod, page, 20, -100, 270, 0x2016, 0x4000, 0x40000, 0x1000);
  b.Caption(p.LodLabels[0], page, 20, -80, 140, -60, 0x2134);
  b.Caption(p.LodLabels[1], page, 150, -80, 270, -60, 0x2135, CAPTION_ALIGN_RIGHT);
  b.Group(p.DetailGroup, page, 20, -40, 270, 60, 0x2132);
  // These boxes also share one message, while their texts count up from 0x2136. Sound's title is
  // 0x213a, so a fifth box would show that text.
  for (uint32_t k = 0; k < TEXTURE_DETAIL_BOXES; ++k)
    b.Box(p.Detail[k], &CheckBox, page, 32, -18 + 24 * int32_t(k), 260, 0x2017, 0x2136 + k, false);
}

void BuildSound(Builder& b, SoundPageRecord& p, WindowRecord* stack) {
  WindowRecord* page = &p.Page.Window;
  b.Page(p.Page, stack, PAGE_FRAMES[MENU_PAGE_SOUND]);
  b.Title(p.Title, page, TEXT_SOUND_TITLE);
  b.RowButton(p.Back, page, 3, 0x2010, TEXT_BACK, BUTTON_DEFAULT | BUTTON_CANCEL);
  b.Box(p.Sounds, &CheckBox, page, -260, -120, 0, 0x2018, 0x213c, true);
  b.Box(p.Music, &CheckBox, page, -260, -94, 0, 0x2019, 0x213b, true);
  b.Box(p.Swapped, &CheckBox, page, -260, -68, 0, 0x201a, 0x213d, true);
  // The four volume sliders share this range, which the step divides into 16 parts.
  constexpr int32_t VOLUME_MAX = 0x8000, VOLUME_STEP = 0x800;
  b.Caption(p.EffectsCaption, page, 20, -128, 270, -108, 0x213e);
  b.Slide(p.Effects, page, 20, -106, 270, 0x201b, 0, VOLUME_MAX, VOLUME_STEP);
  b.Caption(p.EffectsLabels[0], page, 20, -88, 140, -70, 0x2141);
  b.Caption(p.EffectsLabels[1], page, 150, -88, 270, -70, 0x2142, CAPTION_ALIGN_RIGHT);
  b.Caption(p.MovieCaption, page, 20, -62, 270, -42, 0x213f);
  b.Slide(p.Movie, page, 20, -40, 270, 0x201c, 0, VOLUME_MAX, VOLUME_STEP);
  b.Caption(p.MusicCaption, page, 20, -18, 270, 2, 0x2140);
  b.Slide(p.MusicVolume, page, 20, 4, 270, 0x201d, 0, VOLUME_MAX, VOLUME_STEP);
  b.Caption(p.VideoCaption, page, 20, 26, 270, 46, 0x2143);
  b.Slide(p.Video, page, 20, 48, 270, 0x204e, 0, VOLUME_MAX, VOLUME_STEP);
}

void BuildInformation(Builder& b, InformationPageRecord& p, WindowRecord* stack) {
  WindowRecord* page = &p.Page.Window;
  b.Page(p.Page, stack, PAGE_FRAMES[MENU_PAGE_INFORMATION]);
  b.Title(p.Title, page, TEXT_INFORMATION_TITLE);
  // This button has no message of its own in the template.
  b.RowButton(p.Other, page, 0, NO_MESSAGE, 0x2146);
  // Unlike the option pages, which post 0x2010, this page has its own back message, because
  // leaving it is a menu command that all machines of a network game run.
  b.RowButton(p.Back, page, 3, MSG_INFORMATION_BACK, 0x2147, BUTTON_DEFAULT | BUTTON_CANCEL);
}

// The record behind a page number. The default case indexes OtherPages with the page itself, so
// `page` must be below MENU_PAGE_COUNT.
WindowRecord* StackPage(MenuWindowRecord& m, uint32_t page) {
  switch (page) {
    case MENU_PAGE_NONE: return &m.EmptyPage;
    case MENU_PAGE_GAME_OPTIONS: return &m.GameOptions.Page.Window;
    case MENU_PAGE_DISPLAY: return &m.Display.Page.Window;
    case MENU_PAGE_CONTROLS: return &m.Controls.Page.Window;
    case MENU_PAGE_SOUND: return &m.Sound.Page.Window;
    case MENU_PAGE_INFORMATION: return &m.Information.Page.Window;
    default: return &m.OtherPages[page].Window;
  }
}

// --- the credits

// The picture's image and both masks freed and forgotten; the cursor back
// when the credits hid it.
void FreeCreditsPicture(MenuWindowRecord& m) {
  MaskBlendPictureRecord& p = m.Credits.Picture;
  // Each pointer is tested, so a picture that was only partly loaded can be freed too, and a
  // second call finds nothing left to free.
  if (p.Images != nullptr) GraphicsVectors.FreeGfxFile(p.Images);
  for (uint8_t* block : {p.Mask, p.Blended})
    if (block != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
  // Clearing Images is also what makes CreditsShown answer false.
  p.Images = nullptr;
  p.Mask = p.Blended = nullptr;
  p.CurrentFrame = p.NextFrame = p.StepCounter = 0;
  if (CreditsCursorHidden) CursorShowCount.fetch_add(1);
  CreditsCursorHidden = false;
}

// --- handlers

void OnInformationBack(uintptr_t) { RunMenuCommand(MENU_CMD_RETURN_TO_MAIN_PAGE, HOTSPOT_BACK); }

// The message's argument is the address of the edit record, which SendChatLine casts back.
void OnChatLine(uintptr_t line) { SendChatLine(line); }

// A click drops the oldest message, two while the box is full.
void OnTickerBox(uintptr_t) {
  // The count is that of the last refresh, read before anything is dropped, so the choice goes by
  // what the player saw when clicking.
  const uint32_t shown = Live != nullptr ? Live->TickerBox.LineCount : 0;
  DropOldestTickerMessage();
  if (shown == TICKER_BOX_LINES) DropOldestTickerMessage();
  RefreshTickerBox();
}

}  // namespace

// `parent` and `next` are offsets from `base`, and a `next` of ~0 ends the sibling chain. Four
// siblings result, in the order page stack, chat line, credits stack and ticker box.
void BuildMenuWindowTemplate(uint8_t* base, MenuWindowRecord& m, size_t parent, size_t next) {
  Builder b{base};
  WindowRecord& stack = m.MenuStack.Window;
  // The last argument goes into State, which for a page stack is its number of pages; the two
  // smaller stacks pass 2.
  b.Add(stack, &PageStack, nullptr, 0, 0, 0, 0, 0, MENU_PAGE_COUNT);
  stack.Parent = TemplateLink(parent);
  // On a screen 480 high the stack runs from 60 to 420.
  stack.TopAnchor = ANCHOR_EIGHTH;
  stack.RightAnchor = ANCHOR_FULL;
  stack.BottomAnchor = 7 * ANCHOR_EIGHTH;
  b.Add(m.EmptyPage, &EmptyPage, &stack, 0, 0, 0, 0);
  m.EmptyPage.RightAnchor = m.EmptyPage.BottomAnchor = ANCHOR_FULL;
  stack.FirstChild = TEMPLATE_NO_LINK;  // pages are reached through the page list only
  for (uint32_t page = 0; page < MENU_PAGE_COUNT; ++page) {
    // Page 0 and the option and information pages have records of their own; the rest are plain
    // pictures from OtherPages.
    const bool own = page == MENU_PAGE_NONE || (page >= MENU_PAGE_GAME_OPTIONS && page <= MENU_PAGE_INFORMATION);
    if (!own) b.Page(m.OtherPages[page], &stack, PAGE_FRAMES[page]);
    // Add has just linked the page as the stack's first child. Without this reset the next page
    // would be chained to it as a sibling.
    stack.FirstChild = TEMPLATE_NO_LINK;
  }
  BuildGameOptions(b, m.GameOptions, &stack);
  stack.FirstChild = TEMPLATE_NO_LINK;
  BuildDisplay(b, m.Display, &stack);
  stack.FirstChild = TEMPLATE_NO_LINK;
  BuildControls(b, m.Controls, &stack);
  stack.FirstChild = TEMPLATE_NO_LINK;
  BuildSound(b, m.Sound, &stack);
  stack.FirstChild = TEMPLATE_NO_LINK;
  BuildInformation(b, m.Information, &stack);
  stack.FirstChild = TEMPLATE_NO_LINK;
  for (uint32_t page = 0; page < MENU_PAGE_COUNT; ++page) {
    // The list is indexed by page number, so SelectPage can be given a MENU_PAGE value directly.
    m.MenuStack.Pages[page] = TemplateLink(b.Offset(StackPage(m, page)));
    StackPage(m, page)->NextSibling = TEMPLATE_NO_LINK;
  }

  // The chat line over the bottom 24 pixels, shown only in a network game.
  WindowRecord& chat = m.ChatStack.Window;
  b.Add(chat, &PageStack, nullptr, 0, -24, 0, 0, 0, 2);
  chat.Parent = TemplateLink(parent);
  chat.TopAnchor = chat.RightAnchor = chat.BottomAnchor = ANCHOR_FULL;
  b.Add(m.NoChat, &EmptyPage, &chat, 0, 0, 0, 0);
  chat.FirstChild = TEMPLATE_NO_LINK;
  b.Add(m.ChatLine.Head.Window, &TextEdit, &chat, 0, 0, 0, 0, WINDOW_FOCUSABLE, EDIT_POST_ON_ENTER | EDIT_FRAMED);
  chat.FirstChild = TEMPLATE_NO_LINK;
  m.NoChat.RightAnchor = m.NoChat.BottomAnchor = ANCHOR_FULL;
  m.ChatLine.Head.Window.RightAnchor = m.ChatLine.Head.Window.BottomAnchor = ANCHOR_FULL;
  m.ChatLine.Head.Message = MSG_CHAT_LINE;
  // SendChatLine casts the record back with the same CHAT_LINE_UNITS, so the capacity and the
  // record's text size have to stay in step.
  m.ChatLine.Head.Capacity = CHAT_LINE_UNITS;
  m.ChatStack.Pages[0] = TemplateLink(b.Offset(&m.NoChat));
  m.ChatStack.Pages[1] = TemplateLink(b.Offset(&m.ChatLine));
  m.NoChat.NextSibling = m.ChatLine.Head.Window.NextSibling = TEMPLATE_NO_LINK;
  // Over everything but the ticker box: the credits, page 0 letting the room through.
  WindowRecord& top = m.TopStack.Window;
  b.Add(top, &PageStack, nullptr, 0, 0, 0, 0, 0, 2);
  top.Parent = TemplateLink(parent);
  top.RightAnchor = top.BottomAnchor = ANCHOR_FULL;
  b.Add(m.NoCredits, &EmptyPage, &top, 0, 0, 0, 0);
  m.NoCredits.RightAnchor = m.NoCredits.BottomAnchor = ANCHOR_FULL;
  top.FirstChild = TEMPLATE_NO_LINK;
  CreditsPageRecord& credits = m.Credits;
  b.Add(credits.Page, &WindowClass, &top, 0, 0, 0, 0);  // takes the clicks on the bands too
  credits.Page.RightAnchor = credits.Page.BottomAnchor = ANCHOR_FULL;
  top.FirstChild = TEMPLATE_NO_LINK;
  b.Add(credits.Picture.Window, &MaskBlendPicture, &credits.Page, 0, 0, 0, 0, WINDOW_FOCUSABLE);
  credits.Picture.Window.TopAnchor = ANCHOR_EIGHTH;
  credits.Picture.Window.RightAnchor = ANCHOR_FULL;
  credits.Picture.Window.BottomAnchor = 7 * ANCHOR_EIGHTH;
  credits.Picture.Message = MSG_CREDITS;
  // The bands cover the eighths above and below the picture, so the room does not show through
  // there.
  for (FillPanelRecord* band : {&credits.Top, &credits.Bottom}) {
    b.Add(band->Window, &FillPanel, &credits.Page, 0, 0, 0, 0);
    band->Window.RightAnchor = ANCHOR_FULL;
    band->FrameOrColour = BLACK;
  }
  credits.Top.Window.BottomAnchor = ANCHOR_EIGHTH;
  credits.Bottom.Window.TopAnchor = 7 * ANCHOR_EIGHTH;
  credits.Bottom.Window.BottomAnchor = ANCHOR_FULL;
  m.TopStack.Pages[TOP_PAGE_ROOM] = TemplateLink(b.Offset(&m.NoCredits));
  m.TopStack.Pages[TOP_PAGE_CREDITS] = TemplateLink(b.Offset(&credits.Page));
  m.NoCredits.NextSibling = credits.Page.NextSibling = TEMPLATE_NO_LINK;
  // The ticker box, 416 x 58 from x 16, centred on a sixteenth of the height.
  FrameBoxRecord& ticker = m.TickerBox;
  // The bottom offset is the height less the half used above, so an odd height loses no line: 58
  // gives -29 to 29, 59 would give -29 to 30. On a screen 480 high the centre is at 30 and the box
  // covers 1 to 59.
  b.Add(ticker.Window, &FrameBox, nullptr, TICKER_BOX_LEFT, -TICKER_BOX_HEIGHT / 2,
        TICKER_BOX_LEFT + MESSAGE_LOG_WIDTH, TICKER_BOX_HEIGHT - TICKER_BOX_HEIGHT / 2);
  ticker.Window.Parent = TemplateLink(parent);
  ticker.Window.TopAnchor = ticker.Window.BottomAnchor = ANCHOR_FULL / 16;
  ticker.Message = MSG_TICKER_BOX;
  ticker.LineCount = 0;
  // A later sibling lies over an earlier one, so this order puts the credits over pages and chat
  // and the ticker box on top.
  stack.NextSibling = TemplateLink(b.Offset(&chat));
  chat.NextSibling = TemplateLink(b.Offset(&top));
  top.NextSibling = TemplateLink(b.Offset(&ticker));
  ticker.Window.NextSibling = next == ~size_t(0) ? TEMPLATE_NO_LINK : TemplateLink(next);
}

// Binding another window, or null, first frees the old window's credits picture, so the old record
// must still exist at this point. Binding the same window again keeps its picture.
void BindMenuWindow(MenuWindowRecord* menu, GfxResource* images) {
  if (Live != nullptr && Live != menu) FreeCreditsPicture(*Live);
  Live = menu;
  // These are only reset: no page is selected and MenuRoomShown is not called.
  ShownPage = MENU_PAGE_NONE;
  RoomHidden = false;
  if (menu == nullptr) return;
  SetMenuPageImages(*menu, images);
  BindOptionPageSamples(*menu);
  // The chat line is chosen at binding, so NetRoleFlags must already be set by then.
  SelectPage(&menu->ChatStack.Window, (NetRoleFlags != 0) ? 1 : 0);
}

MenuWindowRecord* LiveMenuWindow() { return Live; }

// Gives one shared image resource to the pages without taking ownership. Page 0 is skipped because
// it is a bare window with no Images field; the cast needs Window to stand first in the page
// records.
void SetMenuPageImages(MenuWindowRecord& menu, GfxResource* images) {
  for (uint32_t page = 0; page < MENU_PAGE_COUNT; ++page)
    if (page != MENU_PAGE_NONE) reinterpret_cast<ImageBoxRecord*>(StackPage(menu, page))->Images = images;
  InvalidateWindow(&menu.MenuStack.Window);
}

void FillMenuWindowHandlers(GuiMessageHandler* table, uint32_t entries) {
  // Message 0x204c lands in entry 0x4c. An entry beyond the table's end is skipped, so a short
  // table loses handlers without notice.
  auto set = [&](uint32_t message, GuiMessageHandler handler) {
    if ((message & 0xff) < entries) table[message & 0xff] = handler;
  };
  set(MSG_INFORMATION_BACK, OnInformationBack);
  set(MSG_CHAT_LINE, OnChatLine);
  set(MSG_TICKER_BOX, OnTickerBox);
  set(MSG_CREDITS, CloseCreditsPage);
  // Runs last, so an option page handler would replace one set above in the same entry.
  FillOptionPageHandlers(table, entries);
}

// An unknown page number closes the page instead of failing. The number is recorded even when no
// window is bound, but the next BindMenuWindow resets it.
void ShowMenuStackPage(uint32_t page) {
  if (page >= MENU_PAGE_COUNT) page = MENU_PAGE_NONE;
  ShownPage = page;
  OutputPageShown(page);
  if (Live != nullptr) SelectPage(&Live->MenuStack.Window, page);
  // A narrow screen has no room around the page: the page covers the room.
  const bool hide = page != MENU_PAGE_NONE && int32_t(ScreenWidth) <= NARROW_SCREEN;
  // Going from one page to another on a narrow screen changes nothing here, so the routine is not
  // called again.
  if (hide != RoomHidden && MenuRoomShown != nullptr) MenuRoomShown(!hide);
  RoomHidden = hide;
}

uint32_t ShownMenuPage() { return ShownPage; }
bool MenuRoomHidden() { return RoomHidden; }

void ShowInformationPage() { ShowMenuStackPage(MENU_PAGE_INFORMATION); }

// Sends one line as a begin command, four pieces of 12 bytes and an end command. That is 6 of the
// queue's 16 entries in a network game, so two unsent lines fit but a third would lose its last
// two commands.
void SendChatLine(uintptr_t window) {
  auto* line = reinterpret_cast<TextEditRecord<CHAT_LINE_UNITS>*>(window);
  // An empty line sends nothing, not even the begin command.
  if (line == nullptr || line->Text[0] == 0) return;
  // The extra byte holds the terminator of a full line and is not sent. The zero fill matters
  // because all 48 bytes go out, however short the text is.
  char text[MENU_CHAT_LINE_BYTES + 1] = {};
  // A line that does not fit is cut at the buffer's end.
  (void)WideToAnsi(sizeof text, text, line->Text);
  RunMenuCommand(MENU_CMD_CHAT_BEGIN);
  for (uint32_t at = 0; at < MENU_CHAT_LINE_BYTES; at += MENU_CHAT_PIECE_BYTES) {
    // Twelve bytes travel as the command's three arguments, four in each.
    const auto* piece = reinterpret_cast<const uint8_t*>(text + at);
    RunMenuCommand(MENU_CMD_CHAT_PIECE, ReadU32(piece), ReadU32(piece + 4), ReadU32(piece + 8));
  }
  RunMenuCommand(MENU_CMD_CHAT_END);
  std::memset(line->Text, 0, sizeof line->Text);
  // Caret and selection go back with the text, or they would point past the end of the emptied
  // line.
  line->Head.Caret = line->Head.SelectionStart = line->Head.SelectionEnd = 0;
  line->Head.ScrollOffset = 0;
  InvalidateWindow(&line->Head.Window);
}

void RefreshTickerBox() {
  if (Live == nullptr) return;
  const RecentTickerMessages recent = GetRecentTickerMessages(TICKER_BOX_LINES);
  FrameBoxRecord& box = Live->TickerBox;
  box.LineCount = recent.Count;
  for (uint32_t i = 0; i < FRAME_BOX_LINES; ++i) box.Lines[i] = i < recent.Count ? recent.Lines[recent.Count - 1 - i] : nullptr;
  InvalidateWindow(&box.Window);
}

void ShowCreditsPage() {
  if (Live == nullptr) return;
  IgnoreFailure(MouseVectors.SetMouseCursor(CURSOR_WAIT));
  // Frees a picture that is still up, so opening the credits twice neither leaks it nor hides the
  // cursor twice.
  FreeCreditsPicture(*Live);
  MaskBlendPictureRecord& p = Live->Credits.Picture;
  const Result<GfxResource*> images = GraphicsVectors.LoadGfxFile(u"gfx\\panel\\credits.gfx");
  // Stays 0 when the file or its size cannot be used, which stops the loop below from allocating.
  uint64_t pixels = 0;
  if (images.Ok()) {
    // Stored before the size is checked, so that FreeCreditsPicture can release the file on the
    // failure path.
    p.Images = images.value;
    const Result<ImageSize> size = GraphicsVectors.GetImageSize(p.Images, 0);
    if (size.Ok() && size.value.Width > 0 && size.value.Height > 0)
      pixels = uint64_t(size.value.Width) * uint64_t(size.value.Height);
  }
  // A missing or unusable picture leaves the room shown; nothing is reported.
  for (uint8_t** block : {&p.Mask, &p.Blended}) {
    // Both blocks take one byte per pixel: 640 x 360 needs 230400 each. The upper limit keeps the
    // cast to 32 bits from cutting the size.
    if (pixels == 0 || pixels > UINT32_MAX) break;
    const Result<void*> made = KernelVectors.MemoryVectors.Allocate(uint32_t(pixels));
    if (made.Failed()) break;
    *block = static_cast<uint8_t*>(made.value);
  }
  // One test covers each failure above, since a missing file, a bad size or a failed allocation
  // leaves at least one block null.
  if (p.Mask == nullptr || p.Blended == nullptr) {
    FreeCreditsPicture(*Live);
    IgnoreFailure(MouseVectors.SetMouseCursor(CURSOR_ARROW));
    return;
  }
  FlushGuiInput();
  // The mask is cleared before the page is selected, so the transition does not start from
  // whatever the new block held.
  ClearTransitionMask(&p);
  SelectPage(&Live->TopStack.Window, TOP_PAGE_CREDITS);
  // The picture needs the focus to take keys; its message leads to CloseCreditsPage.
  SetFocusWindow(&p.Window);
  // Paired with the flag on the next line: FreeCreditsPicture raises the count again only if the
  // flag is set.
  CursorShowCount.fetch_sub(1);
  CreditsCursorHidden = true;
  InvalidateWindow(&Live->TopStack.Window);
}

void CloseCreditsPage(uintptr_t) {
  // A repeated message does nothing once the credits are closed, so the return command is issued
  // once.
  if (Live == nullptr || Live->Credits.Picture.Images == nullptr) return;
  CloseBriefingFilm();
  // The room's page is selected before the picture is freed, so the stack no longer shows a record
  // whose blocks are gone.
  SelectPage(&Live->TopStack.Window, TOP_PAGE_ROOM);
  FreeCreditsPicture(*Live);
  IgnoreFailure(MouseVectors.SetMouseCursor(CURSOR_ARROW));
  InvalidateWindow(&Live->TopStack.Window);
  RunMenuCommand(MENU_CMD_RETURN_TO_MAIN_PAGE, HOTSPOT_BACK);
}

// Images serves as the flag. ShowCreditsPage frees it whenever opening fails, so it stays set only
// while the page is up.
bool CreditsShown() { return Live != nullptr && Live->Credits.Picture.Images != nullptr; }

// Advances the transition by one step for each call, so the caller sets its pace; with no credits
// up it does nothing.
void StepCreditsPicture() {
  if (!CreditsShown()) return;
  StepTransition(&Live->Credits.Picture);
  InvalidateWindow(&Live->Credits.Picture.Window);
}
