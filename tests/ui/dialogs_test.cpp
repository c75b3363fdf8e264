// The in-game dialogs on test01 with the real panel art and string tables:
// the pause they hold, the text line and the cheat phrase, the message
// dialog's recipients as a network game, the quit and option pages'
// enabling rules and settings, and the save list over damaged headers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/fonts.h"
#include "gui/frame_loop.h"
#include "platform/bytes.h"
#include "platform/file_services.h"
#include "platform/kernel_vectors.h"
#include "platform/settings.h"
#include "resources/string_tables.h"
#include "session/game_command.h"
#include "session/game_main.h"
#include "session/level_session.h"
#include "session/message_ticker.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "shared/session_values.h"
#include "support/level_start.h"
#include "support/temp_folder.h"
#include "ui/ingame/dialogs.h"
#include "ui/ingame/event_jump.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/game_window_frame.h"
#include "ui/ingame/in_game_dialogs.h"
#include "ui/ingame/save_list.h"
#include "ui/ingame/video_messages.h"
#include "world/world_view.h"

namespace {

// A queued command reduced to its id and three operands. The defaulted comparison lets whole lists
// of commands be checked with one EXPECT_EQ.
struct Posted {
  uint32_t id, a, b, c;
  bool operator==(const Posted&) const = default;
};

// The cast relies on each record starting with its WindowRecord. Arg passes the same address as
// the integer that the event handlers take as their argument.
WindowRecord* Win(auto& record) { return reinterpret_cast<WindowRecord*>(&record); }
uintptr_t Arg(auto& record) { return reinterpret_cast<uintptr_t>(&record); }

// Runs the real game screen on a loaded level without a message loop: tests set control state
// directly, call the handler from GameScreenEventTable or GameDialogEventTable, then look at
// pages, flags, settings and the command queue. Most of that state is global, so SetUp and
// TearDown both reset it.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    level = test_support::StartTestLevel("test01");
    ASSERT_TRUE(level.ok);
    for (const auto& [slot, name] : {std::pair{0x21u, u"texte\\menue.str"}, std::pair{0x22u, u"texte\\level.str"},
                                     std::pair{0x23u, u"texte\\inhalt.str"}, std::pair{0x24u, u"texte\\tastatur.str"}})
      ASSERT_TRUE(LoadStringTable(slot, name).Ok());
    // The screen is a heap copy of the template, so changes made by one test do not reach the
    // next. It is built before it is opened, and TearDown closes it before freeing the copy.
    const GameScreenRecord& source = GameScreenTemplate();
    const Result<WindowRecord*> copy = CopyScreenTemplate(&source, sizeof(source));
    ASSERT_TRUE(copy.Ok());
    GameScreen = reinterpret_cast<GameScreenRecord*>(copy.value);
    ASSERT_TRUE(BuildGameScreen(GameScreen, 640, 480).Ok());
    ScreenWidth = 640;
    ScreenHeight = 480;
    OpenScreen(&GameScreen->Root.Window, nullptr);
    s = GameScreen;
    // The help page picks its level text by the view player, so this value decides which text id
    // the help tests expect.
    s->MapView.ViewPlayer = 1;
    InstallDialogRoutines();
    ASSERT_TRUE(LoadFonts().Ok());  // the help boxes measure their texts
    LoadSettingsFile();  // each test from the sample settings; nothing is saved
    // The ticker writes into an array of the fixture. The global pointer is therefore cleared in
    // TearDown, before the fixture and its array go away.
    TickerMessages = ticker_;
    ResetTicker();
    RefreshMessageLogRoutine = [] {};
    NetRoleFlags = 0;
    GameFlags = 0;
    ClearCommandQueue();
  }
  void TearDown() override {
    NetRoleFlags = 0;
    GameFlags = 0;
    ClearCommandQueue();
    TickerMessages = nullptr;
    // LoadSettingsFile left its block in KernelVectors. Freeing it and clearing both pointer and
    // byte count keeps the changed settings from reaching the next test.
    if (KernelVectors.Settings != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(KernelVectors.Settings));
    KernelVectors.Settings = nullptr;
    KernelVectors.SettingsBytesRead = 0;
    // TearDown also runs when an ASSERT in SetUp ended it early, so the screen may not exist yet.
    // The null test on UnitPool below serves the same purpose.
    if (GameScreen != nullptr) {
      FreeSaveList();
      IgnoreFailure(CloseScreen(&GameScreen->Root.Window));
      FreeTemplateCopy(&GameScreen->Root.Window);
      GameScreen = nullptr;
    }
    FreeGameScreenImages();
    ResetWindowState();
    for (uint32_t slot : {0x21u, 0x22u, 0x23u, 0x24u}) FreeStringTable(slot);
    // Units are destroyed while the level and its view still exist, since DestroyUnit takes that
    // view; UnloadLevel has to come last.
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(level.view, &UnitPool[i]);
    UnloadLevel(level.view);
  }
  // When the stack gives no page index the result is 99, which matches no page a test expects, so
  // the test fails with a readable value.
  uint32_t DialogPage() { return GetPageIndex(Win(s->DialogStack)).value_or(99); }
  bool MapViewDisabled() { return (ViewWindow(&s->MapView)->Flags & WINDOW_DISABLED) != 0; }
  static bool Disabled(const auto& record) {
    return (reinterpret_cast<const WindowRecord&>(record).Flags & WINDOW_DISABLED) != 0;
  }
  static bool Checked(const auto& record) {
    return (reinterpret_cast<const WindowRecord&>(record).State & BUTTON_PRESSED) != 0;
  }
  // A press of a side-panel toggle: its checked state flips, then its message runs.
  void ClickToggle(AnimButtonRecord& button, uint32_t index) {
    // The state must flip before the handler runs: the handler finds the button as the press left
    // it, so the first call opens the dialog and the second closes it.
    button.Window.State ^= BUTTON_PRESSED;
    GameScreenEventTable[index](Arg(button));
  }
  // Puts the text straight into the field, past the edit's own key handling, so the filled flag
  // has to be updated by hand. The clearing first removes the rest of a longer old text; the new
  // one must leave room for its zero.
  void Type(const std::u16string& text) {
    WindowRecord* field = Win(s->TextLineEdit);
    std::memset(s->TextLineEdit.Text, 0, sizeof s->TextLineEdit.Text);
    std::memcpy(s->TextLineEdit.Text, text.data(), text.size() * 2);
    UpdateEditFilledFlag(field);
  }
  void EnterOnTextLine() { GameScreenEventTable[0x24](Arg(s->TextLineEdit)); }
  // Returns the queued commands in order and empties the queue, so each call sees only what was
  // posted since the last one.
  static std::vector<Posted> TakePosted() {
    std::vector<Posted> out;
    for (uint32_t i = 0; i < GameCommandQueue.End; ++i) {
      const GameCommand& c = GameCommandQueue.Commands[i];
      out.push_back({CommandId(c), c.A, c.B, c.C});
    }
    ClearCommandQueue();
    return out;
  }

  test_support::StartedLevel level;
  GameScreenRecord* s = nullptr;
  char16_t ticker_[TICKER_LINES][TICKER_LINE_UNITS] = {};
};

TEST_F(Dialogs, OpeningAndClosingHoldThePauseAndGiveBackWhatWasThere) {
  struct Case {
    const char* name;
    uint32_t flags, network;
    // Offline, opening sets the pause and the dialog's own mark. A pause that was there before is
    // remembered in GAME_PAUSED_BEFORE_DIALOG, so closing ends only the dialog's pause. In a
    // network game the flags stay untouched both ways, since a dialog must not stop the other
    // players.
    uint32_t open, closed;  // GameFlags after opening and after closing
  } cases[] = {
      {"running", 0, 0, GAME_PAUSED | GAME_DIALOG_PAUSE, 0},
      {"paused before", GAME_PAUSED, 0, GAME_PAUSED | GAME_DIALOG_PAUSE | GAME_PAUSED_BEFORE_DIALOG, GAME_PAUSED},
      {"network", 0, NET_ROLE_CLIENT, 0, 0},
      {"network paused", GAME_PAUSED, NET_ROLE_HOST, GAME_PAUSED, GAME_PAUSED},
  };
  for (const Case& c : cases) {
    // Help and options keep the same pause rules, so every case runs through both buttons. Each
    // round sets the flags again and depends on nothing from the round before.
    for (uint32_t help = 0; help < 2; ++help) {
      GameFlags = c.flags;
      NetRoleFlags = c.network;
      AnimButtonRecord& button = help ? s->HelpButton : s->OptionsButton;
      const uint32_t index = help ? 0x1f : 0x03;
      ClickToggle(button, index);
      EXPECT_EQ(GameFlags, c.open) << c.name << " help " << help;
      EXPECT_EQ(DialogPage(), help ? DIALOG_PAGE_HELP : DIALOG_PAGE_OPTIONS) << c.name;
      EXPECT_TRUE(MapViewDisabled()) << c.name;
      ClickToggle(button, index);
      EXPECT_EQ(GameFlags, c.closed) << c.name << " help " << help;
      EXPECT_EQ(DialogPage(), DIALOG_PAGE_NONE) << c.name;
      EXPECT_FALSE(MapViewDisabled()) << c.name;
    }
  }
}

TEST_F(Dialogs, HelpOverOptionsKeepsOnePauseAndTheHelpCloseButtonEndsIt) {
  ClickToggle(s->OptionsButton, 0x03);
  ClickToggle(s->HelpButton, 0x1f);
  // Opening help replaces the options page and releases its button. The dialog pause is taken over
  // and not stacked: GAME_PAUSED_BEFORE_DIALOG stays clear, so one close brings the flags back to
  // 0.
  EXPECT_FALSE(Checked(s->OptionsButton));
  EXPECT_EQ(DialogPage(), DIALOG_PAGE_HELP);
  EXPECT_EQ(GameFlags, GAME_PAUSED | GAME_DIALOG_PAUSE);
  // The close button sends its own message and does not flip the help button as a press on that
  // would. The handler must uncheck it, or the next press would be taken for a close.
  GameScreenEventTable[0x20](Arg(s->HelpDialog.Close));
  EXPECT_FALSE(Checked(s->HelpButton));
  EXPECT_EQ(DialogPage(), DIALOG_PAGE_NONE);
  EXPECT_EQ(GameFlags, 0u);
  // Closing a dialog that never paused leaves a pause of the player's own.
  GameFlags = GAME_PAUSED;
  GameScreenEventTable[0x20](Arg(s->HelpDialog.Close));
  EXPECT_EQ(GameFlags, GAME_PAUSED);
}

TEST_F(Dialogs, HelpShowsTheLevelTextOfTheViewPlayerAndAnEmptyPageForAMissingOne) {
  CurrentLevelNumber = 1;
  ClickToggle(s->HelpButton, 0x1f);
  EXPECT_EQ(s->HelpDialog.LevelText.TextId, LevelHelpTextId(1, 1));
  // The upper half of the id, 0x23, is the slot under which SetUp loaded texte\inhalt.str.
  EXPECT_EQ(LevelHelpTextId(1, 1), 0x230028u);
  // The box holds its text: taller than the empty box, and the keys' view its taller column.
  const int32_t textBottom = s->HelpDialog.LevelText.Window.BottomOffset;
  EXPECT_GT(textBottom, 30);  // the briefing wraps to more than one line
  EXPECT_GE(s->HelpDialog.KeysLeft.Window.BottomOffset, s->HelpDialog.KeysRight.Window.BottomOffset);
  ClickToggle(s->HelpButton, 0x1f);
  CurrentLevelNumber = 0xfff;  // no such text
  ClickToggle(s->HelpButton, 0x1f);
  // A level without a text falls back to the empty string, and the box is measured again: its
  // bottom moves up from where the briefing had put it.
  EXPECT_EQ(s->HelpDialog.LevelText.TextId, EMPTY_STRING_ID);
  EXPECT_LT(s->HelpDialog.LevelText.Window.BottomOffset, textBottom);
  // The tabs pick the page.
  GameScreenEventTable[0x22](Arg(s->HelpDialog.Tabs[1]));
  EXPECT_EQ(GetPageIndex(Win(s->HelpDialog.TextStack)).value_or(9), 1u);
  EXPECT_TRUE(Checked(s->HelpDialog.Tabs[1]));
  EXPECT_FALSE(Checked(s->HelpDialog.Tabs[0]));
  // CurrentLevelNumber is a global that SetUp does not set, so the test puts it back itself.
  CurrentLevelNumber = 0;
}

// The sample levels with a help page have a written one, not the table's filler.
TEST_F(Dialogs, TheSampleLevelsHelpPagesAreWritten) {
  const struct {
    const char* level;
    uint32_t number, player;
  } cases[] = {{"test01", 1, 1}, {"test02", 2, 1}, {"lab01", 320, 1}};
  for (const auto& c : cases) {
    const Result<char16_t*> text = GetString(LevelHelpTextId(c.player, c.number));
    ASSERT_TRUE(text.Ok() && text.value != nullptr) << c.level;
    const std::u16string page(text.value);
    EXPECT_GT(page.size(), 40u) << c.level;
    // The filler entries of the table contain "contents ". Together with the length test this
    // tells a written page from one that merely exists.
    EXPECT_EQ(page.find(u"contents "), std::u16string::npos) << c.level;
  }
}

// The session's messages reach the ticker and so the log: a chat line with
// its sender, a peer's control units dropped, and the error output as before.
TEST_F(Dialogs, SessionMessagesReachTheTickerAsPlainText) {
  // This slot is not among those TearDown frees, so the test loads the table and frees it at its
  // end.
  constexpr uint32_t kNetTable = 0xff;
  ASSERT_TRUE(LoadStringTable(kNetTable, u"texte\\neterror.str").Ok());
  // A lambda stored in a plain function pointer cannot capture, so what it records must be static.
  // Clearing it first keeps entries of an earlier run in the same process out.
  static std::vector<uint32_t> printed;
  printed.clear();
  // The recorder goes in before the screen's routines, which put the ticker in front and still
  // pass each message on. If the second install chained the routine to itself, an id would be
  // printed or shown twice.
  CommandCalls.AddMessageLogText = [](uint32_t id, const char16_t*, const char16_t*) { printed.push_back(id); };
  InstallGameScreenRoutines();
  InstallGameScreenRoutines();  // installed twice, it still runs once
  const char16_t name[] = {u'A', 0x8003, u'n', u'n', u'a', 0};
  CommandCalls.AddMessageLogText(TEXT_CHAT_MESSAGE, name, u"Hallo");
  CommandCalls.AddMessageLogText(TEXT_PLAYER_LEFT, u"Boris", nullptr);
  const RecentTickerMessages recent = GetRecentTickerMessages(FRAME_BOX_LINES);
  ASSERT_EQ(recent.Count, 2u);
  // Recent lines are counted from the newest, so the chat line, sent first, is at index 1. The
  // unit 0x8003 inside the name is gone, leaving "Anna".
  EXPECT_EQ(std::u16string(recent.Lines[1]), u"Anna: Hallo");
  EXPECT_EQ(std::u16string(recent.Lines[0]), u"Boris has left the game.");
  EXPECT_EQ(printed, (std::vector<uint32_t>{TEXT_CHAT_MESSAGE, TEXT_PLAYER_LEFT}));
  FreeStringTable(kNetTable);
}

// The video window's left press jumps as Space does (at the event: back),
// its middle press returns as Backspace does, withdrawing an offered jump.
TEST_F(Dialogs, TheVideoWindowsPressesReachTheJump) {
  InstallGameScreenRoutines();
  const struct {
    MessageId posted;
    // The starting cursor shape stands for the state of the jump: at the event, or with a jump
    // offered. All three presses must end with no cursor shape.
    int32_t before;
  } cases[] = {{s->VideoWindow.LeftMessage, VIDEO_CURSOR_AT_EVENT},
               {s->VideoWindow.MiddleMessage, VIDEO_CURSOR_AT_EVENT},
               {s->VideoWindow.MiddleMessage, VIDEO_CURSOR_JUMP_OFFERED}};
  for (const auto& c : cases) {
    VideoWindow.CursorShape = c.before;
    // A message id holds its group above the low byte and the index into that group's table in the
    // low byte. Checking both shows that the window's message really leads to a handler.
    ASSERT_EQ(c.posted >> 8, GAME_SCREEN_GROUP);
    ASSERT_NE(GameScreenEventTable[c.posted & 0xff], nullptr) << std::hex << c.posted;
    GameScreenEventTable[c.posted & 0xff](Arg(s->VideoWindow));
    EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_NONE) << std::hex << c.posted;
  }
  EXPECT_EQ(s->VideoWindow.LeftMessage, GameScreenMessage(VIDEO_WINDOW_JUMP_MESSAGE & 0xff));
  EXPECT_EQ(s->VideoWindow.MiddleMessage, GameScreenMessage(VIDEO_WINDOW_RETURN_MESSAGE & 0xff));
}

TEST_F(Dialogs, TheTextLineClosesOnAnEmptyLineAndTogglesCheatModeOnlyOnTheExactPhrase) {
  OpenTextLine();
  EXPECT_EQ(GetPageIndex(Win(s->TextLineStack)).value_or(9), 1u);
  EXPECT_EQ(FocusWindow, Win(s->TextLineEdit));
  // Enter on an empty line only closes the line: no flag, no ticker message and no command.
  EnterOnTextLine();
  EXPECT_EQ(GetPageIndex(Win(s->TextLineStack)).value_or(9), 0u);
  EXPECT_EQ(GameFlags, 0u);
  EXPECT_EQ(GetRecentTickerMessages(8).Count, 0u);
  EXPECT_TRUE(TakePosted().empty());

  const std::u16string phrase = u"Zu Hilfe, kluge Eule, sofort!!!";
  struct Step {
    std::u16string text;
    uint32_t flags;
    // The steps share one game state, so this is the running total of ticker lines and the order
    // matters. Wrong case, a missing last character or a trailing space change nothing. The first
    // exact phrase turns the mode on, the second turns it off, and GAME_CHEAT_USED stays set for
    // good.
    uint32_t lines;
  } steps[] = {
      {u"zu hilfe, kluge eule, sofort!!!", 0, 0},
      {u"Zu Hilfe, kluge Eule, sofort!!", 0, 0},
      {phrase, GAME_CHEAT_MODE | GAME_CHEAT_USED, 1},
      {phrase + u" ", GAME_CHEAT_MODE | GAME_CHEAT_USED, 1},
      {phrase, GAME_CHEAT_USED, 2},
  };
  for (const Step& step : steps) {
    OpenTextLine();
    Type(step.text);
    EnterOnTextLine();
    EXPECT_EQ(GameFlags, step.flags) << std::string(step.text.begin(), step.text.end());
    EXPECT_EQ(GetRecentTickerMessages(8).Count, step.lines);
    EXPECT_EQ(GetPageIndex(Win(s->TextLineStack)).value_or(9), 0u);
    EXPECT_EQ(std::u16string(s->TextLineEdit.Text), step.text);  // the field keeps its text
  }
  EXPECT_EQ(std::u16string(GetRecentTickerMessages(1).Lines[0]), u"Hmmm, na gut... ;-)");
  // Offline the phrase acts at once on this machine, so nothing may have gone through the command
  // queue.
  EXPECT_TRUE(TakePosted().empty());
}

TEST_F(Dialogs, ANetworkLineGoesOutAsCommandsToTheRecipientsAndTheFieldIsCleared) {
  NetRoleFlags = NET_ROLE_CLIENT;
  OpenTextLine();
  Type(u"Hallo");
  EnterOnTextLine();
  const std::vector<Posted> posted = TakePosted();
  // A message is always six commands here: the recipients, four pieces of text and the delivery.
  // Each piece carries eight characters at one byte each, four in A and four in B, so "Hallo" is
  // "Hall" in A and "o" in B, and the three remaining pieces are zero.
  ASSERT_EQ(posted.size(), 6u);
  EXPECT_EQ(posted[0], (Posted{CMD_SET_MESSAGE_RECIPIENTS, 0xFFFFFF00u, 0, 0}));
  EXPECT_EQ(posted[1], (Posted{CMD_APPEND_MESSAGE_TEXT, ReadU32(reinterpret_cast<const uint8_t*>("Hall")), 'o', 0}));
  for (uint32_t k = 2; k < 5; ++k) EXPECT_EQ(posted[k], (Posted{CMD_APPEND_MESSAGE_TEXT, 0, 0, 0}));
  EXPECT_EQ(posted[5], (Posted{CMD_DELIVER_MESSAGE, 0, 0, 0}));
  // The network path empties the field once the line is sent, while the offline path above leaves
  // the text in place.
  EXPECT_EQ(s->TextLineEdit.Text[0], 0);
  EXPECT_EQ(GameFlags, 0u);
}

TEST_F(Dialogs, BySlotEachBoxNamesItsOwnPlayerPastAClosedSlot) {
  NetRoleFlags = NET_ROLE_HOST;
  // Players 1, 3 and 5 take part; slot 2 is closed.
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) PlayerSlotFlags[p] = (p == 1 || p == 3 || p == 5) ? 1 : 0;
  ToggleMessageDialog();
  EXPECT_EQ(DialogPage(), DIALOG_PAGE_MESSAGE);
  MessageDialogRecord& m = s->MessageDialog;
  // Boxes are filled without gaps from the slots that take part: box 0 is player 1, box 1 is
  // player 3 and box 2 is player 5. Each box is 24 high, so the content is 72 high, and the four
  // boxes left over are disabled.
  GameScreenEventTable[0x06](Arg(m.BySlot));
  EXPECT_TRUE(Checked(m.BySlot));
  EXPECT_FALSE(Checked(m.All));
  EXPECT_EQ(m.RecipientContent.Window.BottomOffset, 3 * 24);
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(Disabled(m.Recipients[k].Box), k >= 3) << k;
  // The second and third boxes: players 3 and 5.
  SetButtonChecked(Win(m.Recipients[1].Box), true);
  SetButtonChecked(Win(m.Recipients[2].Box), true);
  SetButtonChecked(Win(m.Recipients[4].Box), true);  // disabled: not counted
  // A slot's bit is 8 plus the player number, not the box number. Boxes 1 and 2 therefore give
  // bits 11 and 13; box 4 is checked but disabled and adds nothing.
  EXPECT_EQ(MessageRecipientMask(s), (1u << (8 + 3)) | (1u << (8 + 5)));
  // Six bytes are the two letters and the closing zero, which ends the text whatever the field
  // held before.
  std::memcpy(m.Field.Text, u"hi", 6);
  GameScreenEventTable[0x05](Arg(m.SendAndClose));
  const std::vector<Posted> posted = TakePosted();
  ASSERT_EQ(posted.size(), 6u);
  EXPECT_EQ(posted[0], (Posted{CMD_SET_MESSAGE_RECIPIENTS, (1u << 11) | (1u << 13), 0, 0}));
  EXPECT_EQ(DialogPage(), DIALOG_PAGE_NONE);
  // Played on each machine: the text reaches the machines of players 3 and 5 only.
  static std::vector<uint32_t> reached;
  reached.clear();
  const auto saved = CommandCalls.AddMessageLogText;
  CommandCalls.AddMessageLogText = [](uint32_t, const char16_t*, const char16_t* text) {
    if (text != nullptr && std::u16string(text) == u"hi") reached.push_back(LocalPlayer);
  };
  // Replays the same commands as every machine would in lockstep, changing only LocalPlayer. Each
  // machine runs the whole sequence, and the delivery decides from the recipients whether the text
  // is shown there.
  for (uint32_t machine = 1; machine <= 5; ++machine) {
    LocalPlayer = machine;
    // The command word holds the id above its low eight bits, so the id taken out by TakePosted
    // has to be shifted back.
    for (const Posted& c : posted) ExecuteGameCommand({c.id << 8, c.a, c.b, c.c});
  }
  LocalPlayer = 1;
  CommandCalls.AddMessageLogText = saved;
  EXPECT_EQ(reached, (std::vector<uint32_t>{3, 5}));
  EXPECT_EQ(m.Field.Text[0], 0);

  // By name: a box per set-up record, the bit of its participant; the name
  // bound without units a peer could make control items of.
  PlayerSetupCount.store(2);
  // Twelve bytes are six units: "An", the control unit 0x8018, "na" and the zero. The box must
  // show "Anna".
  std::memcpy(PlayerSetupTable[1].Name, u"An\x8018na", 12);
  GameScreenEventTable[0x07](Arg(m.ByName));
  EXPECT_EQ(m.RecipientContent.Window.BottomOffset, 2 * 24);
  EXPECT_EQ(std::u16string(m.Recipients[1].Texts[0]), u"Anna");
  SetButtonChecked(Win(m.Recipients[0].Box), false);
  SetButtonChecked(Win(m.Recipients[1].Box), true);
  // Recipients chosen by name use the bits from 16 upwards, numbered by set-up record, so record 1
  // gives bit 17 and cannot be mistaken for a player slot.
  EXPECT_EQ(MessageRecipientMask(s), 1u << 17);
  // With nobody in slots 1 to 7 the list is empty.
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) PlayerSlotFlags[p] = 0;
  GameScreenEventTable[0x06](Arg(m.BySlot));
  EXPECT_EQ(m.RecipientContent.Window.BottomOffset, 0);
  EXPECT_EQ(MessageRecipientMask(s), 0u);
  GameScreenEventTable[0x08](Arg(m.All));
  EXPECT_EQ(GetPageIndex(Win(m.RecipientStack)).value_or(9), 1u);
  // Sending to all does not depend on who is listed: every bit from 8 up is set, even though the
  // slot list has just come out empty.
  EXPECT_EQ(MessageRecipientMask(s), 0xFFFFFF00u);
  PlayerSetupCount.store(0);
  std::memset(PlayerSetupTable[1].Name, 0, sizeof PlayerSetupTable[1].Name);
}

TEST_F(Dialogs, ANetworkGameCanNeitherSaveNorEndTheGameForAll) {
  struct Case {
    uint32_t network, flags;
    // Saving and ending the game for all depend only on the network role, giving up only on
    // GAME_INPUT_BLOCKED. The four rows cover all combinations of the two conditions.
    bool save, endAll, giveUp;
  } cases[] = {
      {0, 0, true, true, true},
      {NET_ROLE_CLIENT, 0, false, false, true},
      {NET_ROLE_HOST, GAME_INPUT_BLOCKED, false, false, false},
      {0, GAME_INPUT_BLOCKED, true, true, false},
  };
  for (const Case& c : cases) {
    NetRoleFlags = c.network;
    GameFlags = c.flags;
    PressOptionsButton();
    InitOptionsDialog();
    EXPECT_EQ(!Disabled(s->OptionsDialog.Save), c.save) << c.network;
    GameDialogEventTable[0x00](Arg(s->OptionsDialog.Quit));
    EXPECT_EQ(DialogPage(), DIALOG_PAGE_QUIT);
    EXPECT_EQ(!Disabled(s->QuitDialog.EndAll), c.endAll) << c.network;
    EXPECT_EQ(!Disabled(s->QuitDialog.GiveUp), c.giveUp) << c.network;
    CloseOptionsDialog();
    // The cases share one screen, so the dialog is closed and the queue emptied before the next
    // one starts.
    ClearCommandQueue();
  }
  // The modes as commands, the dialog closed first; mode 2 never in a network game.
  NetRoleFlags = NET_ROLE_CLIENT;
  GameFlags = 0;
  for (const auto& [index, mode] : {std::pair{0x1du, 0u}, std::pair{0x1eu, 1u}, std::pair{0x27u, 2u}}) {
    PressOptionsButton();
    InitOptionsDialog();
    ShowOptionsPage(DIALOG_PAGE_QUIT);
    // The table index alone picks the mode; the same control is passed for all three. In a network
    // game the third handler must leave the queue empty, while the other two post one command and
    // close the dialog.
    GameScreenEventTable[index](Arg(s->QuitDialog.Leave));
    const std::vector<Posted> posted = TakePosted();
    if (mode == 2) {
      EXPECT_TRUE(posted.empty());
    } else {
      EXPECT_EQ(posted, (std::vector<Posted>{{CMD_PLAYER_QUIT, mode, 0, 0}}));
      EXPECT_EQ(DialogPage(), DIALOG_PAGE_NONE);
    }
  }
}

TEST_F(Dialogs, TheNameCheckRefusesFileNameCharactersControlsAndOverlongNames) {
  struct Case {
    std::u16string name;
    bool ok;
  } cases[] = {
      {u"test1", true},         {u"", false},          {u"a.b", false},       {u"x*", false},   {u"back\\slash", false},
      {u"q?", false},           {u"<", false},         {u">", false},         {u"c:", false},   {u"\"", false},
      {u"pipe|", false},        {u"sl/ash", false},    {u"tab\t", false},     {u"\x1f", false}, {u"Spiel 2 ä", true},
      {std::u16string(32, u'n'), true}, {std::u16string(33, u'n'), false},
  };
  for (const Case& c : cases) {
    std::vector<char16_t> field(33, 0);
    // The field is 33 units with its terminator. A name of 32 leaves the last unit zero and
    // passes; one of 33 fills the field, has no zero left and is refused. The copy is cut at 33
    // units so that it stays inside the field.
    std::memcpy(field.data(), c.name.data(), std::min<size_t>(c.name.size(), 33) * 2);
    EXPECT_EQ(IsSaveNameAcceptable(field.data(), 33), c.ok) << std::string(c.name.begin(), c.name.end());
  }
  // On the page: the save button follows the check as the name changes.
  FillSaveListPage(s);
  EXPECT_EQ(DialogPage(), DIALOG_PAGE_SAVE);
  std::memcpy(s->SaveDialog.Name.Text, u"a.b", 8);
  GameDialogEventTable[0x11](Arg(s->SaveDialog.Name));
  EXPECT_TRUE(Disabled(s->SaveDialog.Save));
  // Eight bytes are four units here, so the zeros also overwrite the "b" left from "a.b" and the
  // field reads just "ab".
  std::memcpy(s->SaveDialog.Name.Text, u"ab\0", 8);
  GameDialogEventTable[0x11](Arg(s->SaveDialog.Name));
  EXPECT_FALSE(Disabled(s->SaveDialog.Save));
}

// The 256 header bytes a saved game holds from offset 256.
std::vector<uint8_t> Entry(const std::u16string& name, uint32_t level, int32_t campaign, uint32_t date = 0,
                           uint32_t time = 0) {
  std::vector<uint8_t> e(SAVE_ENTRY_BYTES, 0);
  // A name of 56 units leaves no zero behind it in its field, which is how the unterminated case
  // below is made. Longer names are cut there and cannot run into the values that follow.
  for (size_t i = 0; i < name.size() && i < 56; ++i) WriteU16(e.data() + 2 * i, name[i]);
  WriteU32(e.data() + SAVE_ENTRY_LEVEL, level);
  WriteU32(e.data() + SAVE_ENTRY_CAMPAIGN, uint32_t(campaign));
  WriteU32(e.data() + SAVE_ENTRY_DATE, date);
  WriteU32(e.data() + SAVE_ENTRY_TIME, time);
  return e;
}

TEST(SaveListEntries, ADamagedHeaderShowsTheFileNameAndNoLevelOrCampaign) {
  struct Case {
    const char* what;
    std::vector<uint8_t> entry;
    uint32_t size;
    std::u16string shown;
    // Level texts start at 0x2230, so level 2 is 0x2232 and 0xcf gives 0x22ff, the last one.
    // Campaign texts start at 0x2220 and 15 gives 0x222f; 16 would already land on a level text.
    // One value out of range drops the whole entry, while a name made only of control units loses
    // the name but keeps its level.
    StringId level, campaign;
  } cases[] = {
      {"whole", Entry(u"My game", 2, -1), 256, u"My game", 0x2232, EMPTY_STRING_ID},
      {"campaign", Entry(u"Camp", 1, 15), 256, u"Camp", 0x2231, 0x222f},
      {"short file", Entry(u"My game", 2, -1), 255, u"file", EMPTY_STRING_ID, EMPTY_STRING_ID},
      {"unterminated", Entry(std::u16string(56, u'x'), 2, -1), 256, u"file", EMPTY_STRING_ID, EMPTY_STRING_ID},
      {"level past its table", Entry(u"My game", 0xd0, -1), 256, u"file", EMPTY_STRING_ID, EMPTY_STRING_ID},
      {"last level of the table", Entry(u"L", 0xcf, -1), 256, u"L", 0x22ff, EMPTY_STRING_ID},
      {"campaign 16", Entry(u"My game", 2, 16), 256, u"file", EMPTY_STRING_ID, EMPTY_STRING_ID},
      {"campaign -2", Entry(u"My game", 2, -2), 256, u"file", EMPTY_STRING_ID, EMPTY_STRING_ID},
      {"control items dropped", Entry(u"a\x8018\x0001" u"b", 2, -1), 256, u"ab", 0x2232, EMPTY_STRING_ID},
      {"only controls", Entry(u"\x8018", 2, -1), 256, u"file", 0x2232, EMPTY_STRING_ID},
  };
  for (const Case& c : cases) {
    SaveListRow row{};
    // The file name is passed separately from the header and is kept in the row in every case,
    // readable header or not, because deleting goes by it.
    ParseSaveListEntry(c.entry.data(), c.size, u"file.sve", row);
    EXPECT_EQ(std::u16string(row.Text), c.shown) << c.what;
    EXPECT_EQ(row.LevelText, c.level) << c.what;
    EXPECT_EQ(row.CampaignText, c.campaign) << c.what;
    EXPECT_EQ(std::u16string(row.FileName), u"file.sve") << c.what;
  }
}

TEST(SaveListEntries, OnlyBareSaveFileNamesAreListed) {
  EXPECT_TRUE(IsListedSaveFile(u"a.sve"));
  EXPECT_TRUE(IsListedSaveFile(u"Game One.SVE"));
  // An extension with nothing before it is not a name. The case of the extension does not matter,
  // but separators and characters barred from file names do.
  EXPECT_FALSE(IsListedSaveFile(u".sve"));
  EXPECT_FALSE(IsListedSaveFile(u"a.sav"));
  EXPECT_FALSE(IsListedSaveFile(u"..\\a.sve"));
  EXPECT_FALSE(IsListedSaveFile(u"x/a.sve"));
  EXPECT_FALSE(IsListedSaveFile(u"a|b.sve"));
}

class SaveListPage : public Dialogs {
 protected:
  void SetUp() override {
    // The base set-up runs before the folder changes, so the level and the string tables are
    // loaded with the original folder current. TearDown goes back to that folder first, for the
    // same reason and so that the temporary folder is no longer in use when it is removed.
    Dialogs::SetUp();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
    std::filesystem::create_directories("save");
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    Dialogs::TearDown();
  }
  // The default size is exactly 256 filler bytes plus the 256 of the entry. A smaller size cuts
  // the entry: 300 leaves 44 bytes of it, which makes the header unreadable.
  void WriteSave(const std::string& file, const std::vector<uint8_t>& entry, size_t size = 512) {
    std::string bytes(256, 'h');
    bytes.append(entry.begin(), entry.end());
    bytes.resize(size, 0);
    folder_.Write("save/" + file, bytes);
  }
  std::vector<std::u16string> Shown() {
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < SaveListRowCount(); ++i) out.push_back(SaveListRows()[i]->Text);
    return out;
  }
  test_support::TempFolder folder_;
  std::filesystem::path previous_;
};

TEST_F(SaveListPage, RowsAreNewestFirstWithTheNewGameLastAndSelected) {
  WriteSave("old.sve", Entry(u"Old", 1, -1, 0x20260101, 5));
  WriteSave("new.sve", Entry(u"New", 2, 0, 0x20261227, 1));
  WriteSave("mid.sve", Entry(u"Mid", 1, -1, 0x20260101, 9));
  WriteSave("short.sve", Entry(u"Short", 1, -1), 300);
  folder_.Write("save/other.txt", "x");
  FillSaveListPage(s);
  // The date decides first and the time breaks ties: Mid and Old share 0x20260101, and 9 goes
  // before 5. The cut save shows its file name in lower case, not the "Short" of its header, and
  // sorts behind the dated ones.
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"New", u"Mid", u"Old", u"short", u"<new saved game>"}));
  EXPECT_EQ(GetTextListSelection(Win(s->SaveDialog.List)).Row, 4u);
  // Page 1 of the name stack holds the field for a new name, page 0 leaves it out. The new-game
  // row has no file behind it, so delete is disabled there.
  EXPECT_EQ(GetPageIndex(Win(s->SaveDialog.NameStack)).value_or(9), 1u);
  EXPECT_TRUE(Disabled(s->SaveDialog.Delete));
  EXPECT_EQ(FocusWindow, Win(s->SaveDialog.Name));

  // An existing row: its level (and campaign) described, delete and save usable, no name field.
  SelectTextListRow(Win(s->SaveDialog.List), 0);
  GameDialogEventTable[0x0f](Arg(s->SaveDialog.List));
  EXPECT_EQ(s->SaveDialog.Description.TextId, 0x215eu);
  EXPECT_FALSE(Disabled(s->SaveDialog.Delete));
  EXPECT_FALSE(Disabled(s->SaveDialog.Save));
  EXPECT_EQ(GetPageIndex(Win(s->SaveDialog.NameStack)).value_or(9), 0u);
  SelectTextListRow(Win(s->SaveDialog.List), 1);
  GameDialogEventTable[0x0f](Arg(s->SaveDialog.List));
  // Mid has campaign -1, so its description is the plain level text, 0x2230 + 1. New belongs to
  // campaign 0 and gets a different text above; the unreadable save gets the empty one.
  EXPECT_EQ(s->SaveDialog.Description.TextId, 0x2231u);
  SelectTextListRow(Win(s->SaveDialog.List), 3);
  GameDialogEventTable[0x0f](Arg(s->SaveDialog.List));
  EXPECT_EQ(s->SaveDialog.Description.TextId, EMPTY_STRING_ID);
}

TEST_F(SaveListPage, DeleteRemovesTheListedFileNotTheOneItsHeaderNames) {
  WriteSave("victim.sve", Entry(u"victim", 1, -1, 1, 0));
  WriteSave("crafted.sve", Entry(u"victim", 1, -1, 2, 0));
  FillSaveListPage(s);
  ASSERT_EQ(SaveListRowCount(), 3u);
  // Both headers carry the name "victim", so the rows look alike; only the file name tells them
  // apart. The crafted save has the later date, 2 against 1, and is therefore row 0.
  EXPECT_EQ(std::u16string(SaveListRows()[0]->FileName), u"crafted.sve");
  SelectTextListRow(Win(s->SaveDialog.List), 0);
  GameDialogEventTable[0x0f](Arg(s->SaveDialog.List));
  GameDialogEventTable[0x19](Arg(s->SaveDialog.Delete));
  EXPECT_FALSE(std::filesystem::exists("save/crafted.sve"));
  EXPECT_TRUE(std::filesystem::exists("save/victim.sve"));
  // The list is rebuilt after the deletion, which moves the new-game row up to index 1, the one
  // selected next.
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"victim", u"<new saved game>"}));
  // The new-game row deletes nothing.
  SelectTextListRow(Win(s->SaveDialog.List), 1);
  GameDialogEventTable[0x19](Arg(s->SaveDialog.Delete));
  EXPECT_TRUE(std::filesystem::exists("save/victim.sve"));
}

TEST_F(SaveListPage, NoSaveFolderGivesOnlyTheNewGameRow) {
  // With no folder to search the page still has to fill: the missing folder counts as no saves and
  // is no error.
  std::filesystem::remove_all("save");
  FillSaveListPage(s);
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"<new saved game>"}));
}

TEST_F(Dialogs, OptionControlsWriteTheirSettingsAndSlidersClampWhatTheyShow) {
  SetSettingDword(500, SETTING_SCROLL_SPEED);
  SetSettingDword(0x2, SETTING_MOUSE_OPTIONS);
  SetSettingDword(0x5, SETTING_MINIMAP_PANEL);
  PressOptionsButton();
  InitOptionsDialog();
  OptionsDialogRecord& o = s->OptionsDialog;
  // The stored 500 is above what the slider can show, so it stands at 128. Opening the page must
  // not write that value back.
  EXPECT_EQ(o.ScrollSpeed.Value, 128);
  EXPECT_EQ(GetSettingDword(0, SETTING_SCROLL_SPEED), 500u);  // kept until the slider moves
  EXPECT_TRUE(Checked(o.MinimapScale));
  EXPECT_FALSE(Checked(o.MinimapRotation));
  EXPECT_TRUE(Checked(o.HidePanel));
  EXPECT_TRUE(Checked(o.YawPitches));
  // The two yaw options exclude each other: while YawPitches is checked YawZooms is disabled, and
  // unchecking it further down makes it available again.
  EXPECT_TRUE(Disabled(o.YawZooms));
  EXPECT_FALSE(Checked(o.SwappedButtons));
  o.ScrollSpeed.Value = 40;
  GameDialogEventTable[0x17](Arg(o.ScrollSpeed));
  EXPECT_EQ(GetSettingDword(0, SETTING_SCROLL_SPEED), 40u);
  // The swapped buttons: setting bit 2 and the view's bit.
  SetButtonChecked(Win(o.SwappedButtons), true);
  GameDialogEventTable[0x1b](Arg(o.SwappedButtons));
  // Only the box's own bit changes: 0x2 was set before, and 0x4 joins it to make 0x6.
  EXPECT_EQ(GetSettingDword(0, SETTING_MOUSE_OPTIONS), 0x6u);
  EXPECT_NE(s->MapView.State & VIEW_SWAPPED_BUTTONS, 0u);
  SetButtonChecked(Win(o.YawPitches), false);
  GameDialogEventTable[0x15](Arg(o.YawPitches));
  EXPECT_FALSE(Disabled(o.YawZooms));
  EXPECT_EQ(s->MapView.State & VIEW_YAW_DRAG_PITCHES, 0u);
  // The settings changed here are put back by hand before the dialog closes, as the other settings
  // tests do at their end.
  SetSettingDword(0, SETTING_MOUSE_OPTIONS);
  SetSettingDword(0, SETTING_MINIMAP_PANEL);
  SetSettingDword(SCROLL_SPEED_DEFAULT, SETTING_SCROLL_SPEED);
  CloseOptionsDialog();
}

TEST_F(Dialogs, TheDisplayPageSelectsItsBoxesFromTheSettings) {
  struct Case {
    uint32_t size, count, detail;
    // The boxes stand for fixed pairs of shadow size and count, from 32/8 in box 0 to 128/32 in
    // box 5. A pair that matches none still selects one box: 16/8 takes box 5 and 64/8 takes box
    // 3. Detail runs the other way, box 2 minus the value, so 0 is box 2, and 5 is held at box 0.
    uint32_t sizeBox, detailBox;
  } cases[] = {
      {32, 8, 0, 0, 2},  {32, 16, 1, 1, 1}, {32, 32, 2, 2, 0}, {64, 16, 5, 3, 0},
      {64, 32, 0, 4, 2}, {128, 32, 0, 5, 2}, {16, 8, 0, 5, 2},  {64, 8, 0, 3, 2},
  };
  for (const Case& c : cases) {
    SetSettingDword(c.size, SETTING_SHADOW_SIZE);
    SetSettingDword(c.count, SETTING_SHADOW_COUNT);
    SetSettingDword(c.detail, SETTING_DETAIL);
    LoadDisplayPage(s);
    for (uint32_t k = 0; k < 6; ++k)
      EXPECT_EQ(Checked(s->DisplayDialog.Sizes[k].Box), k == c.sizeBox) << c.size << "/" << c.count << " box " << k;
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(Checked(s->DisplayDialog.Detail[k]), k == c.detailBox) << c.detail;
  }
  // Shadows off disables the size boxes; the detail boxes are off limits in a network game.
  SetSettingDword(0, SETTING_SHADOWS);
  NetRoleFlags = NET_ROLE_CLIENT;
  LoadDisplayPage(s);
  EXPECT_TRUE(Disabled(s->DisplayDialog.Sizes[0].Box));
  EXPECT_TRUE(Disabled(s->DisplayDialog.Detail[0]));
  SetButtonChecked(Win(s->DisplayDialog.Shadows), true);
  // Ticking the box has to reach three places at once: the stored setting, the size boxes and the
  // view's shadow flag.
  GameDialogEventTable[0x04](Arg(s->DisplayDialog.Shadows));
  EXPECT_EQ(GetSettingDword(0, SETTING_SHADOWS), 1u);
  EXPECT_FALSE(Disabled(s->DisplayDialog.Sizes[0].Box));
  EXPECT_NE(s->MapView.State & VIEW_SHADOW_PASS, 0u);
  SetSettingDword(SHADOW_SIZE_DEFAULT, SETTING_SHADOW_SIZE);
  SetSettingDword(SHADOW_COUNT_DEFAULT, SETTING_SHADOW_COUNT);
  SetSettingDword(0, SETTING_DETAIL);
}

TEST_F(Dialogs, UntickingMusicStopsItsVoiceAndAsksForATrackAgain) {
  SetSettingDword(SOUND_BITS_DEFAULT, SETTING_SOUND_BITS);
  LoadSoundPage(s);
  SoundDialogRecord& n = s->SoundDialog;
  EXPECT_TRUE(Checked(n.Music));
  EXPECT_TRUE(Checked(n.Effects));
  // A countdown of 40 makes the change visible: unticking the music cuts it to 1, so the wait for
  // the next track is all but over.
  MusicSamples.Countdown = 40;
  SetButtonChecked(Win(n.Music), false);
  GameDialogEventTable[0x09](Arg(n.Music));
  EXPECT_EQ(GetSettingDword(0, SETTING_SOUND_BITS), SOUND_BIT_EFFECTS);
  EXPECT_EQ(MusicSamples.Countdown, 1u);
  EXPECT_TRUE(Disabled(n.MusicVolume));
  // The swap box belongs to the effects, so it stays usable while only the music is off, and is
  // disabled once the effects go too.
  EXPECT_FALSE(Disabled(n.Swap));
  // Effects off too: the effect sliders and the swap box go, every volume is 0.
  SetButtonChecked(Win(n.Effects), false);
  GameDialogEventTable[0x08](Arg(n.Effects));
  EXPECT_TRUE(Disabled(n.Effect));
  EXPECT_TRUE(Disabled(n.Swap));
  EXPECT_EQ(VideoMessageVolume, 0u);
  SetButtonChecked(Win(n.Effects), true);
  GameDialogEventTable[0x08](Arg(n.Effects));
  // With the effects back on, moving the slider writes the setting and also the volume in use; the
  // click sound takes 0x4000 without the page being loaded again.
  n.Effect.Value = 0x4000;
  GameDialogEventTable[0x0b](Arg(n.Effect));
  EXPECT_EQ(GetSettingDword(0, SETTING_EFFECTS_LEVEL), 0x4000u);
  EXPECT_EQ(WindowStyle.ClickVolume, 0x4000u);
  SetSettingDword(SOUND_BITS_DEFAULT, SETTING_SOUND_BITS);
  SetSettingDword(LEVEL_DEFAULT, SETTING_EFFECTS_LEVEL);
  // Resetting the stored values alone would leave the volumes in use at what the test made of
  // them, so they are taken from the settings once more.
  TakeVolumeSettings();
}

}  // namespace
