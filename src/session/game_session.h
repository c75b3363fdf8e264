// The level session's state: the game flags, the step counters and the
// per-participant interface records that every machine keeps alike.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/locks_random.h"
#include "world/player_records.h"

// GameFlags bits.
enum : uint32_t {
  GAME_PAUSED = 0x1,
  GAME_EDITOR = 0x4,
  GAME_MAP_REVEALED = 0x8,
  GAME_NOT_STARTED = 0x10,
  GAME_ITEM_HELD = 0x20,
  GAME_RALLY_PRESS = 0x80,
  GAME_INPUT_BLOCKED = 0x100,
  GAME_PAUSED_BEFORE_DIALOG = 0x400,
  GAME_LEVEL_OVER = 0x800,
  GAME_RESULTS_DONE = 0x1000,
  GAME_PLACEMENT_AREA = 0x2000,
  GAME_DIALOG_PAUSE = 0x4000,
  GAME_QUIT = 0x10000,
  GAME_ABORT = 0x20000,
  GAME_CHEAT_MODE = 0x40000,
  GAME_CHEAT_USED = 0x80000,
  GAME_FAST_PRODUCTION = 0x100000,
};
// The bits that concern one machine only: never hashed.
constexpr uint32_t GAME_LOCAL_FLAGS = GAME_MAP_REVEALED | GAME_ITEM_HELD | GAME_RALLY_PRESS | GAME_INPUT_BLOCKED |
                                      GAME_PAUSED_BEFORE_DIALOG | GAME_PLACEMENT_AREA | GAME_DIALOG_PAUSE |
                                      GAME_ABORT;

extern uint32_t GameFlags;
extern uint32_t TurnCounter;
extern uint32_t TurnSent;
extern int32_t TickLead;
extern std::atomic<uint32_t> TickPaceCountdown;  // counted down by the 80 Hz timer
extern std::atomic<uint32_t> EndFrameCount;
extern std::atomic<uint32_t> SaveWriteDepth;  // a saved game being written holds the play time
extern uint32_t SessionFrameCounter;
extern SpinLockWord GameLock;
// This machine's participant index, 0 in single player.
extern uint32_t LocalPlayerIndex;

constexpr uint32_t TICK_PACE_PERIOD = 4;  // 80 Hz timer counts per step
constexpr uint32_t GAME_PACE_HZ = 80;
constexpr int32_t TICK_LEAD_LIMIT = 3;
constexpr int32_t TICK_LEAD_PER_FRAME = 2;
constexpr uint32_t GAME_SPEED_MIN = 1;
constexpr uint32_t GAME_SPEED_MAX = 5;

constexpr uint32_t SELECTION_SLOTS = 32;
constexpr uint32_t EDITOR_MARK_CAPACITY = 4096;
constexpr uint32_t OUTGOING_MESSAGE_BYTES = 48;
constexpr uint32_t OUTGOING_MESSAGE_LAST_PART = 36;  // a fifth append overwrites the last 12
constexpr uint32_t PARTICIPANT_NAME_UNITS = 20;

// Status bits of a participant.
constexpr uint32_t PARTICIPANT_PAUSE_VOTE = 1;
constexpr uint32_t PARTICIPANT_LAGGING = 2;

struct SelectionSet {
  UnitRef Units[SELECTION_SLOTS];  // 0 = empty; the order has no meaning
};

struct EditorMark {
  int32_t X, Y;
};

struct PlayerStateRecord {
  SelectionSet Selection;
  EditorMark Marks[EDITOR_MARK_CAPACITY];
  uint32_t PlayerNumber;
  // The map editor's.
  uint32_t MarkCount;
  int32_t* HeightBuffer;
  int32_t* TextureBuffer;
  uint32_t EditorOwner;
  UnitRef PlacingUnit;
  // The interface state the commands change.
  ArmyTypeRef HeldItem;
  uint32_t MessageRecipients;  // bits 8-15 players, 16-23 participants, low byte the text length
  uint32_t FocusedModule;      // ModuleRef
  uint32_t FocusParked;        // the module's awaiting-payment flag, parked while focused
  uint32_t StatusBits;
  uint32_t ChosenSpeed;
  uint8_t OutgoingMessage[OUTGOING_MESSAGE_BYTES];
  char16_t Name[PARTICIPANT_NAME_UNITS];
};

constexpr uint32_t PARTICIPANT_COUNT = 8;
extern PlayerStateRecord PlayerStateStore[PARTICIPANT_COUNT];
// By participant index; null = no participant there.
extern PlayerStateRecord* PlayerStates[PARTICIPANT_COUNT];

// The participant's record, or null when the index has none.
inline PlayerStateRecord* ParticipantState(uint32_t participant) {
  return participant < PARTICIPANT_COUNT ? PlayerStates[participant] : nullptr;
}
// The participant's player, or PLAYER_COUNT when it has no record.
inline uint32_t ParticipantPlayer(uint32_t participant) {
  const PlayerStateRecord* state = ParticipantState(participant);
  return state != nullptr && state->PlayerNumber < PLAYER_COUNT ? state->PlayerNumber : PLAYER_COUNT;
}

// Every state record cleared and none in use.
void ClearPlayerStates();
// Binds the next free state record to participant `index` for `player`.
PlayerStateRecord* BindPlayerState(uint32_t index, uint32_t player, const char16_t* name);

// Focus of the building page, by module reference.
void ClearFocusedModule(uint32_t module);
bool IsFocusedByOtherParticipant(uint32_t module, uint32_t participant);

// The simulation step; run whenever a frame stage lets go of GameLock. It only
// tries the lock, so it never runs inside a stage, a render pass or itself.
void GameTick();
// 80 Hz on the timer thread while a level runs.
void OnGamePaceTimer();

// Fills the units' upcalls that the session answers, and target selection's
// relation test.
void InstallSessionRoutines();
