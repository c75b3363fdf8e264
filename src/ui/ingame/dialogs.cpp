// Opening and closing the in-game dialogs with the pause they hold, the text
// line with the cheat phrase, the message dialog's sending and recipient
// lists, the quit page's modes and the help dialog.
#include "ui/ingame/dialogs.h"

#include <cstring>

#include "graphics/fonts.h"
#include "gui/frame_loop.h"
#include "platform/bytes.h"
#include "platform/text_conversion.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/level_session.h"
#include "session/message_ticker.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "shared/session_values.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/in_game_dialogs.h"
#include "ui/ingame/save_list.h"
#include "world/player_records.h"
#include "world/world_view.h"

// Starts with every entry null and is registered as the table of GAME_DIALOG_GROUP; the handlers
// defined below go into GameScreenEventTable instead.
GuiMessageHandler GameDialogEventTable[GAME_DIALOG_GROUP_ENTRIES] = {};

namespace {

// The cast is valid only for records that begin with their WindowRecord.
WindowRecord& W(auto& record) { return reinterpret_cast<WindowRecord&>(record); }
WindowRecord* Root(uintptr_t argument) {
  return argument == 0 ? nullptr : GetRootWindow(reinterpret_cast<WindowRecord*>(argument));
}
// The game screen a control belongs to; null for a stale or foreign control.
GameScreenRecord* ScreenOf(uintptr_t argument) {
  if (GameScreen == nullptr) return nullptr;
  // An argument of 0 stands for the game screen itself, so a handler can run without a control.
  // Any other argument must be a window whose root is the open screen's root.
  return argument == 0 || Root(argument) == &GameScreen->Root.Window ? GameScreen : nullptr;
}

bool InNetworkGame() { return (NetRoleFlags & (NET_ROLE_CLIENT | NET_ROLE_HOST)) != 0; }

constexpr uint32_t QUIT_LEAVE = 0, QUIT_GIVE_UP = 1, QUIT_END_ALL = 2;
// The values double as the index k of the modes array in OnRecipientMode, so both must keep the
// same order.
constexpr uint32_t RECIPIENT_BY_SLOT = 0, RECIPIENT_BY_NAME = 1, RECIPIENT_ALL = 2;
constexpr int32_t RECIPIENT_ROW = 24;
constexpr uint32_t RECIPIENT_BOXES = 7;
constexpr uint32_t TEXT_RECIPIENT_COLOUR = 0x2173;
constexpr uint32_t MESSAGE_BYTES = 48;
// The low eight bits stay clear because player bits start at bit 8 and participant bits at bit 16;
// see MessageRecipientMask.
constexpr uint32_t ALL_RECIPIENTS = 0xFFFFFF00u;
constexpr uint32_t HELP_TEXT_BASE = 0x230017;
constexpr int32_t HELP_TEXT_MARGIN = 6;

// The names the by-name list binds: copies without units a peer may use as control items.
char16_t RecipientNames[RECIPIENT_BOXES][PLAYER_NAME_UNITS] = {};
// The player (by slot) or participant (by name) each box of the list stands for.
uint32_t RecipientTargets[RECIPIENT_BOXES] = {};

void ShowDialogPage(GameScreenRecord* s, uint32_t page) {
  SelectPage(&W(s->DialogStack), page);
  RelayoutAllScreens();
}

void ResetScrollView(WindowRecord* view) {
  ScrollViewRecord* v = reinterpret_cast<ScrollViewRecord*>(view);
  v->OffsetX = v->OffsetY = 0;
  // Zeroed offsets do not move the content by themselves, so the view's class lays it out again at
  // once.
  view->Class->Layout(view);
}

void ClearEditField(WindowRecord* field, uint32_t units) {
  EditFieldHead* head = reinterpret_cast<EditFieldHead*>(field);
  std::memset(EditText(field), 0, units * sizeof(char16_t));
  // Caret and selection go back to 0 with the text, otherwise they would point past its new end.
  // The filled flag is recomputed afterwards because MessageDialogOk decides by it.
  head->Caret = head->SelectionStart = head->SelectionEnd = 0;
  head->ScrollOffset = 0;
  UpdateEditFilledFlag(field);
  InvalidateWindow(field);
}

bool SameText(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    // The difference is tested before the terminator, so a shorter text ends the loop in time:
    // "ab" against "abc" compares 0 with 'c' and returns false. Neither pointer may be null.
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

const char16_t* TextOr(StringId id, const char16_t* fallback) {
  const Result<char16_t*> text = GetString(id);
  // A failed lookup, a null pointer and an empty text all lead to the fallback.
  return text.Ok() && text.value != nullptr && text.value[0] != 0 ? text.value : fallback;
}

void CloseTextLine(GameScreenRecord* s) {
  SelectPage(&W(s->TextLineStack), 0);
  WindowRecord* view = ViewWindow(&s->MapView);
  // The map view takes the focus only when no other window has it and no dialog keeps the view
  // disabled.
  if (FocusWindow == nullptr && (view->Flags & WINDOW_DISABLED) == 0) SetFocusWindow(view);
}

// The mode whose radio box is checked: all when none is.
uint32_t CheckedRecipientMode(const GameScreenRecord* s) {
  if ((s->MessageDialog.BySlot.Window.State & BUTTON_PRESSED) != 0) return RECIPIENT_BY_SLOT;
  if ((s->MessageDialog.ByName.Window.State & BUTTON_PRESSED) != 0) return RECIPIENT_BY_NAME;
  return RECIPIENT_ALL;
}

// --- group 0x10 handlers of the dialogs

void OnOptionsButton(uintptr_t argument) {
  // ToggleDialogOf reads the button's checked state, so that state must already be the new one
  // when this handler runs.
  if (GameScreenRecord* s = ScreenOf(argument)) ToggleDialogOf(&s->OptionsButton);
}
void OnHelpButton(uintptr_t argument) {
  if (GameScreenRecord* s = ScreenOf(argument)) ToggleDialogOf(&s->HelpButton);
}
void OnHelpClose(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  // Unchecking first makes ToggleDialogOf take its closing branch; with the button still checked
  // it would load and show the help again.
  SetButtonChecked(&s->HelpButton.Window, false);
  ToggleDialogOf(&s->HelpButton);
}
void OnHelpTab(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  HelpDialogRecord& h = s->HelpDialog;
  WindowRecord* tabs[3] = {&h.Tabs[0].Window, &h.Tabs[1].Window, &h.Tabs[2].Window};
  // The index k ties three arrays together: tab k selects page k of the text stack and scrolls
  // view k to its top. An argument that matches no tab changes nothing.
  for (uint32_t k = 0; k < 3; ++k)
    if (tabs[k] == reinterpret_cast<WindowRecord*>(argument)) {
      SelectRadioButton(tabs[k], 3, tabs);
      SelectPage(&W(h.TextStack), k);
      RelayoutAllScreens();
      ResetScrollView(&h.Views[k].Window);
    }
}

void OnMessageClose(uintptr_t argument) {
  if (GameScreenRecord* s = ScreenOf(argument)) ShowDialogPage(s, DIALOG_PAGE_NONE);
}
void OnMessageSend(uintptr_t argument) {
  if (GameScreenRecord* s = ScreenOf(argument)) SendMessageText(&s->MessageDialog.Field.Head.Window);
}
void OnMessageSendAndClose(uintptr_t argument) {
  OnMessageSend(argument);
  OnMessageClose(argument);
}
void OnRecipientMode(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  MessageDialogRecord& m = s->MessageDialog;
  WindowRecord* modes[3] = {&m.BySlot.Window, &m.ByName.Window, &m.All.Window};
  for (uint32_t k = 0; k < 3; ++k)
    if (modes[k] == reinterpret_cast<WindowRecord*>(argument)) {
      SelectRadioButton(modes[k], 3, modes);
      FillRecipientList(s, k);
    }
}

void Quit(uintptr_t argument, uint32_t mode) {
  if (ScreenOf(argument) == nullptr) return;
  // Closing comes before the command, so in single player the dialog's own pause is already
  // released when the quit is issued.
  CloseOptionsDialog();
  IssueCommand(mode, 0, 0, CMD_PLAYER_QUIT);
}
void OnQuitLeave(uintptr_t argument) { Quit(argument, QUIT_LEAVE); }
void OnQuitGiveUp(uintptr_t argument) {
  if ((GameFlags & GAME_INPUT_BLOCKED) == 0) Quit(argument, QUIT_GIVE_UP);
}
void OnQuitEndAll(uintptr_t argument) {
  if (!InNetworkGame()) Quit(argument, QUIT_END_ALL);
}

}  // namespace

// --- opening and closing

void HoldPauseForDialog() {
  // A second call while a dialog pause is held must do nothing, or the dialog's own pause would be
  // recorded as one the player had set.
  if (InNetworkGame() || (GameFlags & GAME_DIALOG_PAUSE) != 0) return;
  // GAME_PAUSED is read before the next line sets it. A running game gets the two bits of that
  // line; an already paused one also gets GAME_PAUSED_BEFORE_DIALOG, which the release looks for.
  if ((GameFlags & GAME_PAUSED) != 0) GameFlags |= GAME_PAUSED_BEFORE_DIALOG;
  GameFlags |= GAME_DIALOG_PAUSE | GAME_PAUSED;
}

void ReleasePauseOfDialog() {
  // Only the pause a dialog took is given back: a pause of the player's own stays.
  if (InNetworkGame() || (GameFlags & GAME_DIALOG_PAUSE) == 0) return;
  if ((GameFlags & GAME_PAUSED_BEFORE_DIALOG) != 0)
    GameFlags &= ~(GAME_PAUSED_BEFORE_DIALOG | GAME_DIALOG_PAUSE);
  else
    GameFlags &= ~(GAME_DIALOG_PAUSE | GAME_PAUSED);
}

void ToggleDialogOf(AnimButtonRecord* button) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr || button == nullptr) return;
  const bool options = button == &s->OptionsButton;
  WindowRecord* view = ViewWindow(&s->MapView);
  if ((button->Window.State & BUTTON_PRESSED) != 0) {
    // Options and help share one dialog stack, so opening one unchecks the other's button and
    // replaces its page. The pause carries over, since HoldPauseForDialog returns early when it is
    // already held.
    SetButtonChecked(options ? &s->HelpButton.Window : &s->OptionsButton.Window, false);
    view->Flags |= WINDOW_DISABLED;
    // A disabled map view must not keep the focus; the closing branch hands it back if nothing
    // else has taken it.
    if (FocusWindow == view) SetFocusWindow(nullptr);
    if (options)
      LoadOptionsPage(s);
    else
      LoadHelpPage(s);
    ShowDialogPage(s, options ? DIALOG_PAGE_OPTIONS : DIALOG_PAGE_HELP);
    // The help opens at the top of whichever tab page is selected, or of page 0 if the stack
    // reports none.
    if (!options) ResetScrollView(&s->HelpDialog.Views[GetPageIndex(&W(s->HelpDialog.TextStack)).value_or(0)].Window);
    HoldPauseForDialog();
  } else {
    ShowDialogPage(s, DIALOG_PAGE_NONE);
    view->Flags &= ~WINDOW_DISABLED;
    if (FocusWindow == nullptr) SetFocusWindow(view);
    ReleasePauseOfDialog();
  }
}

void CloseOptionsDialog() {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  SetButtonChecked(&s->OptionsButton.Window, false);
  ToggleDialogOf(&s->OptionsButton);
}

// --- the routines the keys call

void PressOptionsButton() {
  if (GameScreen == nullptr) return;
  // This only checks the button and plays its sound. The dialog itself opens when
  // InitOptionsDialog then calls ToggleDialogOf, which needs the checked state set here.
  SetButtonChecked(&GameScreen->OptionsButton.Window, true);
  PlayClickSample(GameScreen->OptionsButton.ClickSample);
}
void PressHelpButton() {
  if (GameScreen == nullptr) return;
  SetButtonChecked(&GameScreen->HelpButton.Window, true);
  PlayClickSample(GameScreen->HelpButton.ClickSample);
}
void InitOptionsDialog() {
  if (GameScreen != nullptr) ToggleDialogOf(&GameScreen->OptionsButton);
}
void ShowHelpDialog() {
  if (GameScreen != nullptr) ToggleDialogOf(&GameScreen->HelpButton);
}

void ShowOptionsPage(uint32_t page) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  if (page == DIALOG_PAGE_QUIT)
    ShowQuitPage(s);
  else
    ShowDialogPage(s, page);
}

void OpenTextLine() {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  WindowRecord* field = &s->TextLineEdit.Head.Window;
  ClearEditField(field, TEXT_LINE_UNITS);
  SelectPage(&W(s->TextLineStack), 1);
  RelayoutAllScreens();
  SetFocusWindow(field);
  // The text line is sent to the recipients ticked in the message dialog, even when that dialog is
  // not shown, so its list is brought up to date with the current players here.
  if (InNetworkGame()) FillRecipientList(s, CheckedRecipientMode(s));
}

void ToggleMessageDialog() {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  const bool shown = GetPageIndex(&W(s->DialogStack)).value_or(0) == DIALOG_PAGE_MESSAGE;
  ShowDialogPage(s, shown ? DIALOG_PAGE_NONE : DIALOG_PAGE_MESSAGE);
  if (!shown) {
    // The list is refilled at each opening, because slots and participants may have changed since
    // the last one.
    FillRecipientList(s, CheckedRecipientMode(s));
    SetFocusWindow(&s->MessageDialog.Field.Head.Window);
  }
}

// --- text line, sending and recipients

void MessageDialogOk(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  WindowRecord* field = &s->TextLineEdit.Head.Window;
  // The flag is refreshed from the text before it is tested, so an emptied line counts as empty.
  UpdateEditFilledFlag(field);
  if ((field->State & EDIT_FILLED) == 0) {
    CloseTextLine(s);
    return;
  }
  if (InNetworkGame()) {
    SendMessageText(field);
  } else if (SameText(EditText(field), TextOr(TEXT_CHEAT_PHRASE, DEFAULT_CHEAT_PHRASE))) {
    // The mode is toggled but the used mark is only ever set here: entering the phrase twice turns
    // the mode off again and leaves GAME_CHEAT_USED on.
    GameFlags ^= GAME_CHEAT_MODE;
    GameFlags |= GAME_CHEAT_USED;
    AddMessageLine(TextOr(TEXT_CHEAT_REPLY, DEFAULT_CHEAT_REPLY));
  }
  CloseTextLine(s);
}

uint32_t MessageRecipientMask(const GameScreenRecord* s) {
  const MessageDialogRecord& m = s->MessageDialog;
  const uint32_t mode = CheckedRecipientMode(s);
  if (mode == RECIPIENT_ALL) return ALL_RECIPIENTS;
  uint32_t mask = 0;
  for (uint32_t k = 0; k < RECIPIENT_BOXES; ++k) {
    const WindowRecord& box = m.Recipients[k].Box.Window;
    // A disabled box may still carry an old check mark, so it is skipped before its state can
    // count. With no box ticked the mask stays 0.
    if ((box.Flags & WINDOW_DISABLED) != 0 || (box.State & BUTTON_PRESSED) == 0) continue;
    // Each box names its player or participant itself, so a closed slot
    // before it shifts nothing.
    const uint32_t who = RecipientTargets[k];
    // Slot 2 gives 1 << 10 = 0x400, while participant 2 gives 1 << 18 = 0x40000, so the receiver
    // can tell the two modes apart by the bit range.
    mask |= mode == RECIPIENT_BY_SLOT ? 1u << (8 + who) : 1u << (16 + who);
  }
  return mask;
}

void SendMessageText(WindowRecord* field) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  char bytes[MESSAGE_BYTES + 1] = {};
  // The array starts zeroed and has one byte more than is sent, leaving room for a terminator. A
  // failed conversion does not stop the sending.
  IgnoreFailure(WideToAnsi(sizeof bytes, bytes, EditText(field)));
  uint8_t buffer[MESSAGE_BYTES] = {};
  std::memcpy(buffer, bytes, MESSAGE_BYTES);
  // The order of commands matters: recipients first, then the text in four parts, then the
  // delivery.
  IssueCommand(MessageRecipientMask(s), 0, 0, CMD_SET_MESSAGE_RECIPIENTS);
  for (uint32_t part = 0; part < 4; ++part) {
    // Three 32-bit values carry 12 bytes per command, so part 2 holds bytes 24 to 35 and four
    // parts make up the 48. Shorter texts go out padded with zeros.
    const uint8_t* p = buffer + 12 * part;
    IssueCommand(ReadU32(p), ReadU32(p + 4), ReadU32(p + 8), CMD_APPEND_MESSAGE_TEXT);
  }
  IssueCommand(0, 0, 0, CMD_DELIVER_MESSAGE);
  // The field may be the text line or the dialog's own edit field, so the length to clear comes
  // from the field itself.
  const uint32_t units = reinterpret_cast<EditFieldHead*>(field)->Capacity;
  ClearEditField(field, units);
}

void FillRecipientList(GameScreenRecord* s, uint32_t mode) {
  MessageDialogRecord& m = s->MessageDialog;
  if (mode == RECIPIENT_ALL) {
    // Boxes and targets keep their old contents here; MessageRecipientMask returns before reading
    // them in this mode.
    SelectPage(&W(m.RecipientStack), 1);
    return;
  }
  uint32_t n = 0;
  if (mode == RECIPIENT_BY_SLOT) {
    // Slot 0 is left out, and n counts filled boxes apart from p: with slots 1 and 3 in use, boxes
    // 0 and 1 get the targets 1 and 3.
    for (uint32_t p = 1; p < PLAYER_COUNT && n < RECIPIENT_BOXES; ++p) {
      if (PlayerSlotFlags[p] == 0) continue;
      TextParamCheckBoxRecord& box = m.Recipients[n];
      box.Texts[0] = TextOr(TEXT_RECIPIENT_COLOUR + PlayerRecords[p].ColourIndex, EmptyText);
      RecipientTargets[n] = p;
      ++n;
    }
  } else {
    const uint32_t count = PlayerSetupCount.load();
    for (uint32_t i = 0; i < RECIPIENT_BOXES && i < count && i < MAX_PARTICIPANTS; ++i) {
      CopyPlainPeerText(RecipientNames[i], PLAYER_NAME_UNITS, PlayerSetupTable[i].Name);
      // The box stores a pointer, so the name has to live in the static array and not in a local
      // buffer.
      m.Recipients[n].Texts[0] = RecipientNames[i];
      RecipientTargets[n] = i;
      ++n;
    }
  }
  for (uint32_t k = 0; k < RECIPIENT_BOXES; ++k) {
    WindowRecord& box = m.Recipients[k].Box.Window;
    if (k < n) {
      box.Flags &= ~WINDOW_DISABLED;
    } else {
      // Boxes beyond n are disabled and lose their text and target, so nothing of a longer earlier
      // list remains.
      box.Flags |= WINDOW_DISABLED;
      m.Recipients[k].Texts[0] = nullptr;
      RecipientTargets[k] = 0;
    }
  }
  // The content grows by 24 per recipient, so three of them make it 72 high; the layout below
  // needs this height.
  m.RecipientContent.Window.BottomOffset = RECIPIENT_ROW * int32_t(n);
  SelectPage(&W(m.RecipientStack), 0);
  RelayoutAllScreens();
  ResetScrollView(&m.RecipientView.Window);
}

// --- help

StringId LevelHelpTextId(uint32_t player, uint32_t levelNumber) { return HELP_TEXT_BASE + player + 16 * levelNumber; }

void LoadHelpPage(GameScreenRecord* s) {
  HelpDialogRecord& h = s->HelpDialog;
  // Sixteen ids are set aside per level: player 1 in level 2 gives 0x230017 + 1 + 32 = 0x230038. A
  // level without such a text shows the empty string.
  const StringId id = LevelHelpTextId(s->MapView.ViewPlayer, CurrentLevelNumber);
  h.LevelText.TextId = GetString(id).Ok() ? id : EMPTY_STRING_ID;
  RelayoutAllScreens();
  for (TextBoxRecord* box : {&h.LevelText, &h.KeysLeft, &h.KeysRight, &h.MoreText}) {
    WindowRecord& w = box->Window;
    const Result<char16_t*> text = GetString(box->TextId);
    // The wrap width comes from the offsets, so the height measured for it fits the box as laid
    // out.
    const int32_t wrap = w.RightOffset - w.LeftOffset;
    const TextSize size = MeasureTextBlock(TextBoxStyle(&w), text.Ok() ? text.value : EmptyText, wrap);
    w.BottomOffset = w.TopOffset + size.Height + HELP_TEXT_MARGIN;
  }
  // The key list's two columns: the view holds the taller one.
  WindowRecord& left = h.KeysLeft.Window;
  left.BottomOffset = std::max(left.BottomOffset, h.KeysRight.Window.BottomOffset);
  RelayoutAllScreens();
  for (ScrollViewRecord& view : h.Views) ResetScrollView(&view.Window);
}

// --- the tables

Status RegisterGameDialogGroup() { return RegisterMessageGroup(GAME_DIALOG_GROUP, GameDialogEventTable); }

void InstallDialogRoutines() {
  // The index is the low part of the message number: message 0x1003 reaches entry 0x03. Handlers
  // shared by several entries find out which control was pressed by comparing addresses.
  GuiMessageHandler* g = GameScreenEventTable;
  g[0x02] = OnMessageClose;
  g[0x03] = OnOptionsButton;
  g[0x04] = OnMessageSend;
  g[0x05] = OnMessageSendAndClose;
  g[0x06] = g[0x07] = g[0x08] = OnRecipientMode;
  g[0x1d] = OnQuitLeave;
  g[0x1e] = OnQuitGiveUp;
  g[0x1f] = OnHelpButton;
  g[0x20] = OnHelpClose;
  g[0x21] = g[0x22] = g[0x23] = OnHelpTab;
  g[0x24] = MessageDialogOk;
  g[0x27] = OnQuitEndAll;
  InstallOptionPageHandlers();
  InstallSaveListHandlers();
}
