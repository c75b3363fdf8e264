/*
 * Fills the overlay's text parameters on every tick and tells the session when this machine starts
 * or stops lagging. UpdateStatsOverlayTexts counts StatsCountdown down; at zero TakeSecond turns
 * the counters gathered in SceneState into per-frame figures, compares the frame rate with the lag
 * limit and clears the counters for the next second. Camera, ground point, free memory, play time
 * and the player status lines are rewritten at each call. ResetStatsOverlay restarts the countdown
 * and forgets a lag report already issued.
 */
#include "session/game_window.h"

#include "graphics/scene.h"
#include "platform/clock_locale.h"
#include "platform/kernel_vectors.h"
#include "platform/text_conversion.h"
#include "session/game_command.h"
#include "session/game_main.h"
#include "session/message_ticker.h"
#include "session/game_session.h"
#include "session/net/lockstep_turns.h"
#include "resources/string_tables.h"
#include "shared/world_object.h"
#include "world/player_records.h"

uint32_t StatsCountdown = STATS_TICKS_PER_SECOND;
uint32_t LagState = 0;

namespace {

enum : uint32_t {
  STAT_FRAMES = 0,
  STAT_TRIANGLES = 1,
  STAT_STATE_CHANGES = 2,
  STAT_TEXTURE_UPLOADS = 3,
  STAT_EYE = 4,      // 4, 5, 6
  STAT_ANGLES = 7,   // 7 near distance, 8 yaw, 9 pitch
  STAT_GROUND = 10,  // 10, 11
  STAT_FREE_MEMORY = 12,
  STAT_PLAY_TIME = 13,
};
constexpr uint32_t LAG_ON = 2, LAG_OFF = 0;
constexpr uint32_t NUMBER_DIGITS = 10;
constexpr uint32_t STATUS_LINE_TEXT = 0x21d2, STATUS_NAMES_TEXT = 0x21d3, STATUS_NO_NAMES_TEXT = 0x21d4;
constexpr uint32_t PLAYER_COLOUR_TEXT = 0x2173;
constexpr uint32_t LAG_MARK_COLOUR = TEXT_COLOUR_FIRST + 1;

void WriteNumber(uint32_t parameter, int32_t value) {
  KernelVectors.FormatNumber(FORMAT_SIGNED | FORMAT_TERMINATE, 0, NUMBER_DIGITS, 1, NumberValue{uint32_t(value)},
                             OverlayTextBuffers[parameter]);
}

void WriteDash(uint32_t parameter) {
  OverlayTextBuffers[parameter][0] = u'-';
  OverlayTextBuffers[parameter][1] = 0;
}

// A second without frames gives 0 instead of a division by zero. The quotient is cut: 1000
// triangles over 30 frames show as 33.
uint32_t PerFrame(uint32_t count, uint32_t frames) { return frames == 0 ? 0 : count / frames; }

// The command goes out on a change only, with LAG_REPORTED remembering the last one issued: 12
// frames set the flag once, further slow seconds stay quiet, and 13 frames withdraw it. A second
// with no frame at all counts as lag too.
void TakeSecond() {
  const uint32_t frames = SceneState.SceneFrameCount;
  WriteNumber(STAT_FRAMES, int32_t(frames));
  WriteNumber(STAT_TRIANGLES, int32_t(PerFrame(SceneState.SceneTriangleCount, frames)));
  WriteNumber(STAT_STATE_CHANGES, int32_t(PerFrame(SceneState.SceneStateChangeCount, frames)));
  WriteNumber(STAT_TEXTURE_UPLOADS, int32_t(PerFrame(SceneState.SceneTextureUploadCount, frames)));
  const bool reported = (LagState & LAG_REPORTED) != 0;
  if (frames <= LAG_FRAME_RATE && !reported) {
    IssueCommand(LAG_ON, 0, 0, CMD_SET_LAG_FLAG);
    LagState |= LAG_REPORTED;
  } else if (frames > LAG_FRAME_RATE && reported) {
    IssueCommand(LAG_OFF, 0, 0, CMD_SET_LAG_FLAG);
    LagState &= ~LAG_REPORTED;
  }
  // Cleared after the last read, so the next second starts its sums at zero.
  SceneState.SceneFrameCount = 0;
  SceneState.SceneTriangleCount = 0;
  SceneState.SceneStateChangeCount = 0;
  SceneState.SceneTextureUploadCount = 0;
}

// A bounded text writer: never past its capacity, always terminated.
struct TextSink {
  char16_t* text;
  uint32_t capacity;  // units, the terminator included
  uint32_t length = 0;
  // Appends at `length` and cuts what does not fit; one unit is kept for the terminator, so the
  // capacity must be at least 1. A null or empty text just terminates the buffer.
  void Put(const char16_t* from) {
    for (; from != nullptr && *from != 0 && length + 1 < capacity; ++from) text[length++] = *from;
    text[length] = 0;
  }
  void Put(char16_t c) {
    const char16_t one[2] = {c, 0};
    Put(one);
  }
};

// The names of the participants who play the player, with their marks.
void WritePlayerNames(uint32_t player, TextSink& names) {
  bool first = true;
  for (uint32_t i = 0; i < PARTICIPANT_COUNT; ++i) {
    const PlayerStateRecord* state = PlayerStates[i];
    if (state == nullptr || state->PlayerNumber != player) continue;
    if (!first) names.Put(u", ");
    first = false;
    char16_t name[PARTICIPANT_NAME_UNITS];
    CopyPlainPeerText(name, PARTICIPANT_NAME_UNITS, state->Name);
    names.Put(name);
    if ((state->StatusBits & PARTICIPANT_PAUSE_VOTE) != 0) names.Put(u"  P");
    // Speeds 2 to 9 are shown, as adding to u'0' yields a single digit: 3 becomes "  x3". Speed 1
    // gets no mark.
    if (state->ChosenSpeed > 1 && state->ChosenSpeed <= 9) {
      names.Put(u"  x");
      names.Put(char16_t(u'0' + state->ChosenSpeed));
    }
    if ((state->StatusBits & PARTICIPANT_LAGGING) != 0) {
      // The lag mark in the highlight colour, the colour before it restored.
      const char16_t mark[] = {u' ', u' ', TextControlUnit(TEXT_SAVE_COLOUR), TextControlUnit(LAG_MARK_COLOUR), u'W',
                               TextControlUnit(TEXT_RESTORE_COLOUR), 0};
      names.Put(mark);
    }
  }
}

// The status lines, rebuilt from empty at every call and bounded by the buffers.
void BuildPlayerStatusLines() {
  if (PlayerStatusTexts == nullptr || StatusNameBuffer == nullptr) return;
  TextSink lines{PlayerStatusTexts, PLAYER_STATUS_TEXT_BYTES / 2};
  // Terminates the buffer at once, so that with no player in a slot the text is empty and not the
  // previous call's.
  lines.Put(u"");
  const bool network = (NetRoleFlags & 3) != 0;
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) {
    if (PlayerSlotFlags[p] != 1 && PlayerSlotFlags[p] != 2) continue;
    const PlayerRecord& record = PlayerRecords[p];
    char16_t score[16];
    KernelVectors.FormatNumber(FORMAT_SIGNED | FORMAT_TERMINATE, 0, NUMBER_DIGITS, 1,
                               NumberValue{uint32_t(record.DevelopmentScore + record.CombatScore)}, score);
    TextSink names{StatusNameBuffer, STATUS_NAME_BUFFER_BYTES / 2};
    names.Put(u"");
    if (network) WritePlayerNames(p, names);
    // Zero-filled: when the names string cannot be had, the line below gets an empty parameter.
    char16_t namesLine[STATUS_NAME_BUFFER_BYTES / 2] = {};
    const Result<char16_t*> namesText = GetString(StringId(network ? STATUS_NAMES_TEXT : STATUS_NO_NAMES_TEXT));
    if (namesText.Ok() && namesText.value != nullptr) {
      SetTextParameter(0, StatusNameBuffer, namesText.value);
      IgnoreFailure(ExpandFormattedText(sizeof(namesLine), namesLine, namesText.value));
    }
    const Result<char16_t*> colourName = GetString(StringId(PLAYER_COLOUR_TEXT + record.ColourIndex));
    const Result<char16_t*> line = GetString(StringId(STATUS_LINE_TEXT));
    if (line.Failed() || line.value == nullptr) continue;
    SetTextParameter(0, colourName.Ok() ? colourName.value : EmptyText, line.value);
    SetTextParameter(1, namesLine, line.value);
    SetTextParameter(2, score, line.value);
    // The line is expanded straight behind the text written so far. The room is counted in units
    // but passed on in bytes, hence the doubling; the scan afterwards moves `length` to the new
    // terminator.
    const uint32_t room = lines.capacity - lines.length;
    IgnoreFailure(ExpandFormattedText(2 * room, lines.text + lines.length, line.value));
    while (lines.length + 1 < lines.capacity && lines.text[lines.length] != 0) ++lines.length;
    lines.text[lines.length] = 0;
  }
}

}  // namespace

void ResetStatsOverlay() {
  StatsCountdown = STATS_TICKS_PER_SECOND;
  LagState = 0;
}

void UpdateStatsOverlayTexts(const WorldView* view) {
  // Starting from 20, the twentieth call takes the second. The countdown must not be 0 on entry,
  // as it would wrap.
  if (--StatsCountdown == 0) {
    StatsCountdown = STATS_TICKS_PER_SECOND;
    TakeSecond();
  }
  if (view != nullptr) {
    WriteNumber(STAT_EYE + 0, view->EyeX);
    WriteNumber(STAT_EYE + 1, view->EyeY);
    WriteNumber(STAT_EYE + 2, view->EyeZ);
    WriteNumber(STAT_ANGLES + 0, view->NearDistance);
    WriteNumber(STAT_ANGLES + 1, view->Yaw);
    WriteNumber(STAT_ANGLES + 2, view->Pitch);
    if (view->GroundDepth == VIEW_NO_DEPTH) {
      WriteDash(STAT_GROUND);
      WriteDash(STAT_GROUND + 1);
    } else {
      WriteNumber(STAT_GROUND, view->GroundX);
      WriteNumber(STAT_GROUND + 1, view->GroundY);
    }
  }
  const Result<uint32_t> free = KernelVectors.MemoryVectors.FreeTotal();
  WriteNumber(STAT_FREE_MEMORY, int32_t(free.Ok() ? free.value : 0));
  // Whole minutes begun, from the shared step counter (20 steps a second).
  const uint32_t minutes = uint32_t((uint64_t(GameTickCounter) + STEPS_PER_MINUTE - 1) / STEPS_PER_MINUTE);
  // Rounded up: counter 1 gives minute 1, 1200 still 1, 1201 gives 2. At 73200 steps the 61
  // minutes are passed as 1 and 1.
  KernelVectors.ClockVectors.FormatTime(minutes / 60, minutes % 60, OverlayTextBuffers[STAT_PLAY_TIME]);
  BuildPlayerStatusLines();
}
