/*
 * Runs the end of a level as one blocking call: PlayEndSequence plays the film, then the results,
 * each in its own loop that draws GUI frames until a bit of GameFlags changes. The film loop runs
 * while GAME_LEVEL_OVER is set, the results loop until GAME_RESULTS_DONE is set. Button and key
 * handlers run while those loops draw, and they end them through game commands or, for leaving
 * locally, by setting the flag directly. For the duration the screen root's callbacks are swapped
 * for a reduced set that keeps the network monitors running.
 */
#include "ui/ingame/results_screen.h"

#include <algorithm>

#include "graphics/graphics_vectors.h"
#include "gui/frame_loop.h"
#include "platform/clock_locale.h"
#include "platform/kernel_vectors.h"
#include "platform/keyboard_input.h"
#include "platform/mouse_input.h"
#include "resources/movie_player.h"
#include "resources/string_tables.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/level_session.h"
#include "session/net/lockstep_session.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "session/screenshots.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/key_bindings.h"
#include "world/player_economy.h"
#include "world/player_records.h"

namespace {

constexpr uint32_t CURSOR_ARROW = 0;
constexpr uint32_t BLACK = 0xff000000u;
constexpr uint32_t RESULTS_SHOWN = 1;
constexpr uint32_t TEXT_RESULTS_CAPTION = 0x21c0;
constexpr uint32_t TEXT_LEVEL_TITLE = 0x2230;
constexpr uint32_t STAT_VIEW_CHART = 1;
constexpr uint32_t TICKS_PER_MINUTE = GAME_PACE_HZ * 60;
constexpr uint32_t TIME_UNITS = 24;

// The rows of the three statistics pages (row kinds of the StatPanel) and
// their charts.
constexpr uint32_t PAGE_ROWS_0[] = {2, 7, 6, 5, 8, 9};
constexpr uint32_t PAGE_ROWS_1[] = {2, 3, 10, 11, 12, 13};
constexpr uint32_t PAGE_ROWS_2[] = {2, 4, 14, 15, 16, 17};
struct StatPage {
  const uint32_t* Rows;
  uint32_t Count;
  StatChartRoutine Chart;
};
// Indexed by tab number: entry k fills StatPanels[k], and OnResultsTab selects page k of the
// statistics stack, so the order here must match the order of the tabs.
const StatPage STAT_PAGES[3] = {
    {PAGE_ROWS_0, std::size(PAGE_ROWS_0), DrawStatChartA},
    {PAGE_ROWS_1, std::size(PAGE_ROWS_1), DrawStatChartB},
    {PAGE_ROWS_2, std::size(PAGE_ROWS_2), DrawStatChartC},
};

char16_t PlayTimeText[TIME_UNITS] = {};

WindowRecord& W(auto& record) { return reinterpret_cast<WindowRecord&>(record); }

bool InNetworkGame() { return (NetRoleFlags & (NET_ROLE_CLIENT | NET_ROLE_HOST)) != 0; }
bool IsClient() { return (NetRoleFlags & NET_ROLE_CLIENT) != 0; }
bool IsHost() { return (NetRoleFlags & NET_ROLE_HOST) != 0; }

void SetDisabled(WindowRecord& w, bool disabled) {
  if (disabled)
    w.Flags |= WINDOW_DISABLED;
  else
    w.Flags &= ~WINDOW_DISABLED;
  InvalidateWindow(&w);
}

// Leaves the pressed box checked and clears the others, returning its index. When the address
// belongs to no box in the array, all of them end up cleared and the result is -1, which callers
// must test before using it as a page number.
template <uint32_t N>
int32_t CheckOnly(CheckBoxRecord (&boxes)[N], uintptr_t pressed) {
  int32_t index = -1;
  for (uint32_t k = 0; k < N; ++k) {
    const bool it = reinterpret_cast<uintptr_t>(&boxes[k]) == pressed;
    if (it) index = int32_t(k);
    if (it)
      boxes[k].Window.State |= BUTTON_PRESSED;
    else
      boxes[k].Window.State &= ~BUTTON_PRESSED;
  }
  return index;
}

// Continue, from the results button or Alt+q: a client reports itself done,
// the host (or the single player) ends the results for everyone.
void Continue() {
  if (IsClient())
    IssueCommand(0, 0, 0, CMD_PLAYER_DONE);
  else
    IssueCommand(0, GAME_RESULTS_DONE, 0, CMD_CHANGE_GAME_FLAGS);
}

void EndSequenceFrame(WindowRecord*) { RunNetMonitors(); }

// The shortcut obeys the same limits as the button: it does nothing while ResultsDone is disabled,
// as on a host still waiting for others, nor while GAME_LEVEL_OVER says the film is running.
void EndSequenceKeyDispatch(WindowRecord*, uint32_t key, uint32_t modifiers) {
  const bool alt = (modifiers & KEY_ALT) != 0, ctrl = (modifiers & KEY_CTRL) != 0;
  if (key == LetterKey('q') && alt && !ctrl) {
    GameScreenRecord* s = GameScreen;
    if (s == nullptr || (s->ResultsDone.Window.Flags & WINDOW_DISABLED) != 0) return;
    if ((GameFlags & GAME_LEVEL_OVER) != 0) return;
    Continue();
  } else if (key == LetterKey('p') && ctrl && !alt) {
    TakeScreenshot();
  }
}

const ScreenCallbacks EndSequenceCallbacks = {
    .OnClose = nullptr,
    .OnTick = EndSequenceFrame,
    .OnClickOutside = nullptr,
    .OnKey = EndSequenceKeyDispatch,
    .OnHoverOutside = nullptr,
};

void Frame() {
  InvalidateAllScreens();
  RunGuiFrame();
}

bool StillOpen() { return LevelScreenRoutines.IsOpen() && GameScreen != nullptr; }

void ClearDisplay() {
  for (int i = 0; i < 2; ++i) {
    if (DisplaySurface == nullptr || GraphicsVectors.Lock().Failed()) return;
    const int32_t w = int32_t(ScreenWidth), h = int32_t(ScreenHeight);
    GraphicsVectors.FillRectBlend(DisplaySurface, BLACK, 0, 0, w, h, {0, 0, w, h});
    GraphicsVectors.Unlock();
    GraphicsVectors.Present(DisplaySurface);
  }
}

// The end film, frame by frame as the pump counts them, until it ends or a
// press ends it. False when there is none to play: the results are skipped too.
bool PlayEndFilm(GameScreenRecord* s, const char16_t* name) {
  ClearDisplay();
  const Result<MovieOpenResult> opened = OpenMovie(MOVIE_OPEN_STREAMED, name);
  if (opened.Failed()) return false;
  // Zeroed before the timer starts, so the loop below decodes no frames left over from an earlier
  // film. A film that reports a rate of 0 is played at one frame a second.
  EndFrameCount.store(0);
  KernelVectors.TimerVectors.StartTimer(std::max<uint32_t>(opened.value.frameRate, 1), EndSequenceNetPump);
  SelectPage(&W(s->ScreenModeStack), SCREEN_MODE_RESULTS);
  RelayoutAllScreens();
  // The empty content stack over the picture would take the press that ends the film.
  SetDisabled(W(s->ResultsContentStack), true);
  s->ResultsPage.Images = MovieImage.load();
  s->ResultsPage.Frame = 0;
  // The first picture is decoded ahead of the loop so that there is one to draw at once. A failure
  // can be ignored here because the next failed decode ends the film.
  IgnoreFailure(GetNextMovieFrame());
  while ((GameFlags & GAME_LEVEL_OVER) != 0 && StillOpen()) {
    // Catches up after a slow draw: with three frames due, three are decoded and the last one is
    // drawn. Each is taken off with a subtraction, not by storing zero, so that ticks counted
    // during decoding are not lost.
    for (uint32_t due = EndFrameCount.load(); due > 0; due = EndFrameCount.load()) {
      EndFrameCount.fetch_sub(1);
      // A failed decode is how the end of the film is noticed; clearing the flag here is local and
      // sends no command.
      if (GetNextMovieFrame().Failed()) GameFlags &= ~GAME_LEVEL_OVER;
    }
    s->ResultsPage.Images = MovieImage.load();
    Frame();
  }
  return true;
}

void WritePlayTime() {
  // Started minutes count as whole ones: 125 minutes and one tick give 126, so hours is 2 and rest
  // is 6, and the text ends in ":06".
  const uint32_t minutes = PlayTime80Hz / TICKS_PER_MINUTE + (PlayTime80Hz % TICKS_PER_MINUTE != 0 ? 1 : 0);
  const uint32_t hours = minutes / 60, rest = minutes % 60;
  KernelVectors.FormatNumber(FORMAT_TERMINATE, 0, TIME_UNITS - 8, 1, NumberValue{hours}, PlayTimeText);
  // Finds the end of the hours. The scan stops at 20 at the latest, which leaves places 20 to 23
  // for the colon, two digits and the terminator in the 24 units.
  uint32_t n = 0;
  while (PlayTimeText[n] != 0 && n < TIME_UNITS - 4) ++n;
  PlayTimeText[n++] = u':';
  PlayTimeText[n++] = char16_t(u'0' + rest / 10);
  PlayTimeText[n++] = char16_t(u'0' + rest % 10);
  PlayTimeText[n] = 0;
}

void SetUpStatPanels(GameScreenRecord* s) {
  for (uint32_t k = 0; k < 3; ++k) {
    StatPanelRecord& panel = s->StatPanels[k];
    panel.Items = STAT_PAGES[k].Rows;
    panel.ItemCount = STAT_PAGES[k].Count;
    panel.Chart = STAT_PAGES[k].Chart;
  }
}

// Step 6: the results, until the continue flag is set.
void ShowResults(GameScreenRecord* s) {
  SelectPage(&W(s->ScreenModeStack), SCREEN_MODE_RESULTS);
  SetDisabled(W(s->ResultsContentStack), false);
  SelectPage(&W(s->ResultsContentStack), RESULTS_SHOWN);
  uint32_t present = 0;
  WorldView* view = &s->MapView;
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p)
    if (PlayerSlotFlags[p] != 0) {
      ComputePlayerScore(p, view);
      ++present;
    }
  if (present == 0) return;
  SetUpStatPanels(s);
  WritePlayTime();
  if (const Result<char16_t*> caption = GetString(StringId(TEXT_RESULTS_CAPTION)); caption.Ok() && caption.value) {
    // Level titles lie in a row by level number, so level 5 uses text 0x2235. A title that can't
    // be fetched becomes an empty text and the caption is still shown.
    const Result<char16_t*> title = GetString(StringId(TEXT_LEVEL_TITLE + CurrentLevelNumber));
    SetTextParameter(0, title.Ok() && title.value != nullptr ? title.value : EmptyText, caption.value);
    SetTextParameter(1, PlayTimeText, caption.value);
  }
  s->ResultsText.TextId = StringId(TEXT_RESULTS_CAPTION);
  SetDisabled(s->ResultsDone.Window, false);
  // Leaving alone makes sense only in a network game; for a single player ResultsDone already ends
  // the results.
  if (!InNetworkGame()) SetDisabled(s->ResultsContinue.Window, true);
  const uint32_t setups = std::min<uint32_t>(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  // A host with other participants starts with its button off; it is switched back on through
  // EnableContinue. The ready counts are cleared below so that none carries over into this wait.
  if (IsHost() && setups > 1) SetDisabled(s->ResultsDone.Window, true);
  for (uint32_t i = 0; i < setups; ++i) PlayerSetupTable[i].ReadyCount = 0;
  RelayoutAllScreens();
  const GameCommandHandler done = FindCommandHandler(CMD_PLAYER_DONE);
  while ((GameFlags & GAME_RESULTS_DONE) == 0 && StillOpen()) {
    Frame();
    // The host calls the done handler directly on each frame, without issuing a command, in
    // addition to any calls made for the players' own commands.
    if (IsHost() && done != nullptr) done(0, 0, 0, uint32_t(-1));
  }
}

// Installed as the general command-enabling hook, so it has to ignore other commands, and it may
// be called when there is no game screen.
void EnableContinue(uint32_t command, bool enabled) {
  if (command != CONTINUE_COMMAND || GameScreen == nullptr) return;
  SetDisabled(GameScreen->ResultsDone.Window, !enabled);
}

}  // namespace

// The callbacks are replaced only once a film has been selected, so the early returns leave the
// screen root as it was. The results follow only if the film could be opened and the level screen
// is still there afterwards.
void PlayEndSequence() {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  IgnoreFailure(MouseVectors.SetMouseCursor(CURSOR_ARROW));
  char16_t film[LEVEL_TITLE_UNITS] = {};
  if (!SelectEndMovie(film)) return;
  ScreenRootRecord* root = AsScreenRoot(&s->Root.Window);
  const ScreenCallbacks* own = root->Callbacks;
  root->Callbacks = &EndSequenceCallbacks;
  if (PlayEndFilm(s, film) && StillOpen()) ShowResults(s);
  // The timer is left running through the results and stopped here, so the network pump keeps
  // going while players read the statistics.
  KernelVectors.TimerVectors.StopTimer(EndSequenceNetPump);
  // Cleared before the movie is closed so that the page keeps no pointer to the movie's picture.
  s->ResultsPage.Images = nullptr;
  CloseMovie();
  if (GameScreen == s) root->Callbacks = own;
}

// Passes GAME_LEVEL_OVER in the first argument, where Continue passes GAME_RESULTS_DONE in the
// second: this flag has to go off to end its loop, the other has to go on.
void OnEndMoviePress(uintptr_t) { IssueCommand(GAME_LEVEL_OVER, 0, 0, CMD_CHANGE_GAME_FLAGS); }

void OnResultsDone(uintptr_t) { Continue(); }

// Leaves this machine's results page alone, without a command.
void OnResultsContinue(uintptr_t) { GameFlags |= GAME_RESULTS_DONE; }

void OnResultsTab(uintptr_t argument) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  const int32_t k = CheckOnly(s->ResultsTabs, argument);
  if (k >= 0) SelectPage(&W(s->StatisticsStack), uint32_t(k));
}

void OnResultsView(uintptr_t argument) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  const int32_t k = CheckOnly(s->ResultsViews, argument);
  if (k < 0) return;
  // All three panels change together, so the chosen view stays the same when the player switches
  // tabs. The background follows as well: the first view uses the base frame, the second the one
  // after it.
  for (StatPanelRecord& panel : s->StatPanels)
    panel.Window.State = (panel.Window.State & ~STAT_PANEL_CHART) | (uint32_t(k) == STAT_VIEW_CHART ? STAT_PANEL_CHART : 0);
  s->ResultsContent.Frame = RESULTS_BACKGROUND_FRAME + uint32_t(k);
}

void InstallResultsScreenRoutines() {
  LevelScreenRoutines.PlayEndSequence = PlayEndSequence;
  CommandCalls.EnableCommand = EnableContinue;
}
