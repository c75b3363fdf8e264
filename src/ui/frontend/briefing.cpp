/*
 * Builds the briefing screen from a fixed template, plays its film and turns its buttons and
 * slider into page commands. ShowBriefingPage opens a copy of the template, picks the texts for
 * the selected level and the local player, and enables widgets by network role and campaign state.
 * From then on the page's tick steps the film, while outside callers move the slider or offer the
 * start. The open copy, its images and the current film frame sit in file-wide pointers, so one
 * page can be open at a time, and closing must release them in order.
 */
#include "ui/frontend/briefing.h"

#include <algorithm>

#include "graphics/fonts.h"
#include "graphics/graphics_vectors.h"
#include "gui/buttons.h"
#include "gui/caption_label.h"
#include "gui/panels.h"
#include "gui/scroll_view.h"
#include "gui/text_box.h"
#include "gui/value_bars.h"
#include "platform/state_output.h"
#include "platform/bytes.h"
#include "platform/settings.h"
#include "platform/text_conversion.h"
#include "resources/movie_player.h"
#include "resources/string_tables.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "session/campaign.h"
#include "ui/frontend/catalogue.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/menu_window.h"
#include "ui/frontend/page_commands.h"
#include "ui/frontend/page_templates.h"
#include "ui/frontend/player_slots.h"
#include "world/player_records.h"

namespace {

constexpr uint32_t GROUP = 0x20;
constexpr uint32_t NET_CLIENT = 0x1, NET_HOST = 0x2;
constexpr MessageId MESSAGE_BACK = MakeMessageId(GROUP, 0x43), MESSAGE_START = MakeMessageId(GROUP, 0x47),
                    MESSAGE_STRENGTH = MakeMessageId(GROUP, 0x4a), MESSAGE_DROP = MakeMessageId(GROUP, 0x4f),
                    MESSAGE_NONE_BUTTON = MakeMessageId(GROUP, 0x50);
// Texts of slot 0x21.
constexpr StringId TEXT_TITLE = 0x219b, TEXT_BACK = 0x219c, TEXT_START = 0x219d, TEXT_STRENGTH = 0x219e,
                   TEXT_WEAK = 0x219f, TEXT_STRONG = 0x21a0, TEXT_DROP = 0x21a1, TEXT_NONE_BUTTON = 0x21a2;
constexpr SettingOffset SETTING_COMPUTER_STRENGTH{0x44};
constexpr uint32_t INACTIVE = LABEL_HIDDEN_DISABLED;
constexpr char16_t COLOUR_ITEM_0 = TEXT_CONTROL | 0;
constexpr int32_t TEXT_MARGIN = 6;
constexpr int32_t TEXT_WIDTH = 264;

// The film picture: the film's image, centred in the left half.
struct FilmPictureRecord {
  WindowRecord Window;
};

// The widgets lie in one block with the root first. OpenPage relies on this when it casts the root
// window it gets back to the whole record, and CloseBriefingPage when it drops messages for the
// block's full address range.
struct BriefingPageRecord {
  ScreenRootRecord Root;
  FillPanelRecord Background;
  ImageBoxRecord Panel;  // the page's picture, centred
  CaptionLabelRecord Title;
  FilmPictureRecord Film;
  ScrollViewRecord TextView;
  TextBoxRecord Text;
  GroupBoxRecord StrengthGroup;
  CaptionLabelRecord Weak, Strong;
  SliderRecord Strength;
  PushButtonRecord Back, Drop, NoneButton, Start;
};

// Null while the page is closed; otherwise the copy made by OpenPage and released by
// CloseBriefingPage.
BriefingPageRecord* Page = nullptr;
GfxResource* PageImages = nullptr;
// The frame FilmDraw shows, as handed out by GetNextMovieFrame. It is not freed here, just
// forgotten when the film closes.
GfxResource* FilmImage = nullptr;
// Kept apart from FilmImage because a film can be open without a frame and must still be closed.
bool FilmOpen = false;

bool IsClient() { return (NetRoleFlags & NET_CLIENT) != 0; }
bool IsHost() { return (NetRoleFlags & NET_HOST) != 0; }

// Changes the disabled flag alone and asks for a redraw; bits in State, such as INACTIVE, stay as
// they are.
void Enable(WindowRecord& w, bool enabled) {
  if (enabled) w.Flags &= ~WINDOW_DISABLED;
  else w.Flags |= WINDOW_DISABLED;
  InvalidateWindow(&w);
}
bool Enabled(const WindowRecord& w) { return (w.Flags & WINDOW_DISABLED) == 0; }

// A string that cannot be fetched gives EmptyText, so callers need no failure check of their own.
char16_t* Text(StringId id) {
  const Result<char16_t*> text = GetString(id);
  return text.Ok() ? text.value : EmptyText;
}

// Read from the loaded level image at each call; 0 when no level is selected.
uint32_t LevelNumber() { return SelectedLevelImage != nullptr ? ReadU32(SelectedLevelImage + LEV_LEVEL_NUMBER) : 0; }

void FilmDraw(WindowRecord* window, ClipRect clip) {
  // The image is tested first, so the lock is taken just when there is something to draw, and the
  // unlock below pairs with a lock that succeeded.
  if (FilmImage != nullptr && GraphicsVectors.Lock().Ok()) {
    const Result<ImageSize> size = GraphicsVectors.GetImageSize(FilmImage, 0);
    if (size.Ok()) {
      // A film larger than the window gets a negative offset and hangs over on both sides: 320
      // wide in a window of 284 gives -36 >> 1 = -18. The clip below cuts the overhang.
      const int32_t x = window->Left + ((window->Width - size.value.Width) >> 1);
      const int32_t y = window->Top + ((window->Height - size.value.Height) >> 1);
      const ClipRect inside{std::max(clip.Left, window->Left), std::max(clip.Top, window->Top),
                            std::min(clip.Right, window->Right), std::min(clip.Bottom, window->Bottom)};
      // Where the clip and the window do not overlap, the intersection is empty or reversed and
      // nothing is drawn.
      if (inside.Left < inside.Right && inside.Top < inside.Bottom)
        GraphicsVectors.DrawImage(DisplaySurface, FilmImage, 0, x, y, inside);
    }
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

// Built on the first call from the default class with its drawing replaced, so the film window
// otherwise behaves like a plain one.
const WindowClassTable& FilmClass() {
  static const WindowClassTable table = [] {
    WindowClassTable t = DEFAULT_WINDOW_CLASS;
    t.Draw = FilmDraw;
    return t;
  }();
  return table;
}

// A campaign running past its first level, or no open slot without a
// player: no computer player whose strength could be set.
bool StrengthFixed() {
  if (CampaignImage != nullptr && ReadU32(CampaignImage + CGN_CURRENT_LEVEL) != ReadU32(CampaignImage + CGN_FIRST_LEVEL))
    return true;
  // Held to at least 1, so that record 0 is looked at even when the count is 0.
  const uint32_t records = std::clamp(PlayerSetupCount.load(), 1u, MAX_PARTICIPANTS);
  // An in-play slot that no setup record claims leaves room for a computer player. With slots 1 to
  // 3 in play and records for players 1 and 2, slot 3 is unclaimed and the strength can be set.
  // Slot 0 is passed over.
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) {
    if (PlayerSlotFlags[p] != SLOT_IN_PLAY) continue;
    bool held = false;
    for (uint32_t i = 0; i < records; ++i) held = held || PlayerSetupTable[i].PlayerNumber == p;
    if (!held) return false;
  }
  return true;
}

void OpenFilm() {
  char16_t name[16];
  if (!BriefingFilmName(LevelNumber(), name)) return;
  if (OpenMovie(MOVIE_OPEN_WHOLE, name).Failed()) return;  // no film: the picture stays empty
  // Set before the first frame is fetched: if that fetch fails the movie is open all the same, so
  // the tick tries again and CloseBriefingFilm closes it.
  FilmOpen = true;
  const Result<GfxResource*> frame = GetNextMovieFrame();
  FilmImage = frame.Ok() ? frame.value : nullptr;
}

void OnBriefingBack(uintptr_t) { RunPageCommand(PAGE_CMD_LEAVE_BRIEFING, HOTSPOT_BACK); }
// A client cannot start the level itself; its button reports that it is ready. A host or a lone
// player leaves the briefing forwards.
void OnBriefingStart(uintptr_t) {
  if (IsClient()) RunPageCommand(PAGE_CMD_BRIEFING_READY);
  else RunPageCommand(PAGE_CMD_LEAVE_BRIEFING, HOTSPOT_ON);
}
// The clamped value goes to the command and into the settings, so both hold the same number.
// Without an open page there is no slider to read.
void OnStrengthSlider(uintptr_t) {
  if (Page == nullptr) return;
  const uint32_t value = uint32_t(std::clamp<int32_t>(Page->Strength.Value, 0, int32_t(COMPUTER_STRENGTH_PERCENT_MAX)));
  RunPageCommand(PAGE_CMD_SET_STRENGTH, value);
  SetSettingDword(value, SETTING_COMPUTER_STRENGTH);
}
void OnBriefingDropCampaign(uintptr_t) { RunPageCommand(PAGE_CMD_DROP_CAMPAIGN); }

void OnPageKey(WindowRecord*, uint32_t key, uint32_t modifiers) { (void)FrontEndKeyDispatch(key, modifiers); }
// The film moves on by one frame per page tick, so its speed follows the tick.
void OnPageTick(WindowRecord* root) {
  FrontEndScreenTick(root);
  StepBriefingFilm();
}
const ScreenCallbacks PAGE_CALLBACKS = {nullptr, OnPageTick, nullptr, OnPageKey, nullptr};

// Built once, on first use, and then just copied from, so changes made to an open page do not
// reach the next one.
const BriefingPageRecord& PageTemplate() {
  static const BriefingPageRecord& t = []() -> const BriefingPageRecord& {
    static BriefingPageRecord p{};
    PageTemplateBuilder b(&p);
    b.Root(p.Root.Window, &WindowClass);
    b.Add(p.Background.Window, p.Root.Window, &FillPanel, 0, 0, 0, 0, 0, FILL_REPEAT_RIGHT | FILL_REPEAT_DOWN);
    b.FillScreen(p.Background.Window);
    p.Background.FrameOrColour = MENU_TILE_FRAME;
    b.Add(p.Panel.Window, p.Root.Window, &ImageBox, 0, 0, 0, 0, 0, IMAGE_CENTRE_X | IMAGE_CENTRE_Y);
    b.FillScreen(p.Panel.Window);
    p.Panel.Frame = MENU_LIST_PAGE_FRAME;
    b.Add(p.Title.Window, p.Root.Window, &CaptionLabel, -280, -164, 280, -140, 0, CAPTION_CENTRE_X | CAPTION_CENTRE_Y);
    p.Title.TextId = TEXT_TITLE;
    b.Add(p.Film.Window, p.Root.Window, &FilmClass(), -288, -132, -4, 60);
    b.Add(p.TextView.Window, p.Root.Window, &ScrollView, 4, -132, 288, 60, 0,
          SCROLL_ALLOW_V_RIGHT | SCROLL_FRAME_INNER | SCROLL_BACKGROUND_PLAIN);
    // The height of 40 is provisional: ShowBriefingPage replaces it with that of the measured
    // text. The wrap width leaves a margin on both sides, 264 - 2 * 6 = 252.
    b.Content(p.Text.Window, p.TextView.Window, &TextBox, TEXT_WIDTH, 40, 0, 0);
    p.Text.WrapWidth = TEXT_WIDTH - 2 * TEXT_MARGIN;
    b.Add(p.StrengthGroup.Window, p.Root.Window, &GroupBox, -288, 66, 288, 122);
    p.StrengthGroup.Title = TEXT_STRENGTH;
    b.Add(p.Weak.Window, p.Root.Window, &CaptionLabel, -276, 88, -196, 110, 0, CAPTION_CENTRE_Y);
    p.Weak.TextId = TEXT_WEAK;
    b.Add(p.Strength.Window, p.Root.Window, &Slider, -190, 90, 190, 108, WINDOW_FOCUSABLE);
    p.Strength.Minimum = 0;
    p.Strength.Maximum = int32_t(COMPUTER_STRENGTH_PERCENT_MAX);
    p.Strength.Value = int32_t(COMPUTER_STRENGTH_PERCENT_MAX);
    p.Strength.Step = 1;
    p.Strength.Message = MESSAGE_STRENGTH;
    b.Add(p.Strong.Window, p.Root.Window, &CaptionLabel, 196, 88, 276, 110, 0, CAPTION_CENTRE_Y | CAPTION_ALIGN_RIGHT);
    p.Strong.TextId = TEXT_STRONG;
    // The left edges step by 140 and a button is 136 wide, which leaves gaps of 4: Back ends at
    // -144 and Drop begins at -140.
    const struct {
      PushButtonRecord* button;
      int32_t left;
      MessageId message;
      StringId text;
      uint32_t state;
    } buttons[] = {{&p.Back, -280, MESSAGE_BACK, TEXT_BACK, BUTTON_CANCEL},
                   {&p.Drop, -140, MESSAGE_DROP, TEXT_DROP, 0},
                   {&p.NoneButton, 0, MESSAGE_NONE_BUTTON, TEXT_NONE_BUTTON, 0},
                   {&p.Start, 140, MESSAGE_START, TEXT_START, BUTTON_DEFAULT}};
    for (const auto& button : buttons) {
      b.Add(button.button->Window, p.Root.Window, &PushButton, button.left, 128, button.left + 136, 152, WINDOW_FOCUSABLE,
            button.state);
      button.button->Message = button.message;
      button.button->Label = button.text;
    }
    return p;
  }();
  return t;
}

// Returns at once when the page is open. Images that fail to load leave PageImages null and the
// page opens regardless; a failed template copy returns false with Page still null.
bool OpenPage() {
  if (Page != nullptr) return true;
  const Result<GfxResource*> images = GraphicsVectors.LoadGfxFile(u"gfx\\panel\\menue.gfx");
  PageImages = images.Ok() ? images.value : nullptr;
  const BriefingPageRecord& source = PageTemplate();
  const Result<WindowRecord*> copy = CopyScreenTemplate(&source, sizeof(source));
  if (copy.Failed()) return false;
  Page = reinterpret_cast<BriefingPageRecord*>(copy.value);
  Page->Background.Images = Page->Panel.Images = PageImages;
  for (PushButtonRecord* b : {&Page->Back, &Page->Drop, &Page->NoneButton, &Page->Start}) b->ClickSample = ButtonSamples[0];
  OpenScreen(&Page->Root.Window, &PAGE_CALLBACKS);
  return true;
}

}  // namespace

// Digits are written from the last place backwards, and the leading places get zeros: level 42
// puts 2 at index 10, 4 at index 9 and 0 at 8 and 7, giving "flm\lev0042.flm". For a level above
// 9999 the buffer is left untouched.
bool BriefingFilmName(uint32_t level, char16_t name[16]) {
  constexpr char16_t PATTERN[] = u"flm\\lev0000.flm";
  constexpr uint32_t DIGITS_AT = 7, DIGITS = 4;
  if (level > 9999) return false;
  // The pattern is 15 characters and its terminator, which fills the 16 units exactly.
  for (uint32_t i = 0; i < 16; ++i) name[i] = PATTERN[i];
  for (uint32_t d = 0, v = level; d < DIGITS; ++d, v /= 10) name[DIGITS_AT + DIGITS - 1 - d] = char16_t(u'0' + v % 10);
  return true;
}

// The steps depend on each other: the page must be open before the slider is set, the text id
// known before the text is measured, and the new offsets in place before the relayout.
void ShowBriefingPage() {
  ClosePageScreens();
  if (!OpenPage()) return;
  OutputPageShown(MENU_PAGE_BRIEFING);
  // Alone, the strength the page starts from is set as a drag would set it (a host posts its slider below).
  if (!IsClient()) SetStrengthSlider(ComputerStrengthPercent());
  if (NetRoleFlags == 0) RunPageCommand(PAGE_CMD_SET_STRENGTH, ComputerStrengthPercent());
  const uint32_t level = LevelNumber();
  // A local index outside the table falls back to record 0.
  const uint32_t localNumber = PlayerSetupTable[LocalPlayerIndex < MAX_PARTICIPANTS ? LocalPlayerIndex : 0].PlayerNumber;
  // Each level has 16 text numbers, one of which is picked by the player number: level 3 and
  // player 2 give 16 * 3 + 2 = 50. The 64-bit product keeps a large level number from wrapping.
  Page->Text.TextId = CatalogueTextId(LEVEL_BRIEFING_BASE, 16 * uint64_t(level) + localNumber);
  char16_t* title = Text(CatalogueTextId(LEVEL_TITLE_BASE, level));
  title[0] = COLOUR_ITEM_0;
  SetTextParameter(0, title, Text(TEXT_TITLE));
  OpenFilm();
  // In a campaign or after a game, Drop takes the place of Back, so exactly one of the two is
  // enabled here. A client's Back is also marked INACTIVE in that case, on top of being disabled.
  const bool campaignOrAfter = CampaignImage != nullptr || FrontEndAfterGame != 0;
  if (IsClient() && campaignOrAfter) {
    Enable(Page->Back.Window, false);
    Page->Back.Window.State |= INACTIVE;
  } else {
    Enable(Page->Back.Window, !campaignOrAfter);
  }
  Enable(Page->Drop.Window, campaignOrAfter);
  Enable(Page->NoneButton.Window, false);
  // A host with other players starts with the button disabled, and EnableBriefingStart offers it
  // later. Clearing the ready counts keeps answers given on an earlier briefing from counting for
  // this one.
  Enable(Page->Start.Window, !(IsHost() && PlayerSetupCount.load() > 1));
  for (PlayerSetupRecord& record : PlayerSetupTable) record.ReadyCount = 0;
  // The text box as tall as its text, the view at the top.
  const TextSize size = MeasureTextBlock(TextBoxStyle(&Page->Text.Window), Text(Page->Text.TextId), Page->Text.WrapWidth);
  // Offsets include the margins: the width is 252 + 12 = 264, and a text 300 high makes the box
  // 312 high, which the view then scrolls.
  Page->Text.Window.RightOffset = Page->Text.WrapWidth + 2 * TEXT_MARGIN;
  Page->Text.Window.BottomOffset = size.Height + 2 * TEXT_MARGIN;
  Page->TextView.OffsetX = Page->TextView.OffsetY = 0;
  // The slider needs both conditions, the frame and its labels just the second. A client therefore
  // sees the strength group enabled when the strength can be set, but cannot move the slider.
  Enable(Page->Strength.Window, !IsClient());
  const bool strength = !StrengthFixed();
  for (WindowRecord* w : {&Page->StrengthGroup.Window, &Page->Weak.Window, &Page->Strong.Window}) Enable(*w, strength);
  if (!strength) Enable(Page->Strength.Window, false);
  RelayoutAllScreens();
  if (IsHost()) RunPageCommand(PAGE_CMD_SET_STRENGTH, uint32_t(Page->Strength.Value));
}

// May be called with no film open. Clearing FilmImage keeps FilmDraw from using a frame of a
// closed movie.
void CloseBriefingFilm() {
  if (FilmOpen) CloseMovie();
  FilmOpen = false;
  FilmImage = nullptr;
}

// The film goes first, then the waiting messages that point into the page, then the screen and its
// memory. Other orders could leave a message or a draw using freed memory.
void CloseBriefingPage() {
  CloseBriefingFilm();
  if (Page != nullptr) {
    DropGuiMessagesInto(Page, sizeof(*Page));
    IgnoreFailure(CloseScreen(&Page->Root.Window));
    FreeTemplateCopy(&Page->Root.Window);
  }
  Page = nullptr;
  // Outside the test of Page, because the images are loaded before the template copy and can exist
  // without a page. They go last, since the page's background and panel refer to them.
  if (PageImages != nullptr) GraphicsVectors.FreeGfxFile(PageImages);
  PageImages = nullptr;
}

// A failed fetch is taken as the film's end: it is rewound and tried once more. If that fails too,
// the previous frame stays on show until the next tick.
void StepBriefingFilm() {
  if (!FilmOpen) return;
  Result<GfxResource*> frame = GetNextMovieFrame();
  if (frame.Failed()) {
    RewindMovie();
    frame = GetNextMovieFrame();
  }
  if (frame.Ok()) FilmImage = frame.value;
  if (Page != nullptr) InvalidateWindow(&Page->Film.Window);
}

// Moves the shown value without running the command or storing the setting as OnStrengthSlider
// does. The limit is applied before the cast, so a huge percent cannot turn negative.
void SetStrengthSlider(uint32_t percent) {
  if (Page == nullptr) return;
  Page->Strength.Value = int32_t(std::min(percent, COMPUTER_STRENGTH_PERCENT_MAX));
  InvalidateWindow(&Page->Strength.Window);
}

// While the page is open the slider decides; otherwise the strength held outside the page is
// returned.
uint32_t BriefingStrength() {
  return Page != nullptr ? uint32_t(std::clamp<int32_t>(Page->Strength.Value, 0, int32_t(COMPUTER_STRENGTH_PERCENT_MAX)))
                         : ComputerStrengthPercent();
}

constexpr uint32_t MARK_BRIEFING_START = 51;

// Each call with true puts out the mark again, even if the button was enabled already.
void EnableBriefingStart(bool enabled) {
  if (Page == nullptr) return;
  Enable(Page->Start.Window, enabled);
  // A test's script may wait for the host's start to be offered.
  if (enabled) OutputPageShown(MARK_BRIEFING_START);
}

// The low byte of a message id is its place in the table. Places at or beyond count are skipped,
// so a shorter table is not overrun.
void RegisterBriefingHandlers(GuiMessageHandler* table, uint32_t count) {
  const struct {
    uint32_t index;
    GuiMessageHandler handler;
  } handlers[] = {{MESSAGE_BACK & 0xff, OnBriefingBack},
                  {MESSAGE_START & 0xff, OnBriefingStart},
                  {MESSAGE_STRENGTH & 0xff, OnStrengthSlider},
                  {MESSAGE_DROP & 0xff, OnBriefingDropCampaign}};
  for (const auto& h : handlers)
    if (h.index < count) table[h.index] = h.handler;
}

// With no page open, the view stays zeroed and Shown is false. StrengthEnabled reads the group and
// SliderEnabled the slider, which differ on a client.
BriefingPageView CurrentBriefingPage() {
  BriefingPageView view{};
  if (Page == nullptr) return view;
  view.Shown = true;
  view.BackEnabled = Enabled(Page->Back.Window);
  view.BackInactive = (Page->Back.Window.State & INACTIVE) != 0;
  view.DropEnabled = Enabled(Page->Drop.Window);
  view.StartEnabled = Enabled(Page->Start.Window);
  view.StrengthEnabled = Enabled(Page->StrengthGroup.Window);
  view.SliderEnabled = Enabled(Page->Strength.Window);
  view.Strength = BriefingStrength();
  view.TextId = Page->Text.TextId;
  view.FilmOpen = FilmOpen;
  return view;
}
