// The front end: what the player sees outside a level. Its life cycle
// (opening, passes, closing), the actions it carries out, the level sessions
// it starts and what follows them, its timers and lock, keys and the ways of
// leaving.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/locks_random.h"
#include "platform/result.h"

struct SampleHandle;
struct WindowRecord;

// FrontEndAction values.
enum : uint32_t {
  ACTION_IDLE = 0,
  ACTION_START_LEVEL = 1,
  ACTION_NETWORK_PAGE = 2,
  ACTION_OPTIONS_PAGE = 3,
  ACTION_INFORMATION_PAGE = 4,
  ACTION_CATALOGUE = 5,
  ACTION_LOAD_SAVE = 6,
  ACTION_PLAYER_SLOTS = 7,
  ACTION_BRIEFING = 8,
  ACTION_CREDITS = 9,
};

// Rooms the front end opens at.
constexpr uint32_t ROOM_START = 1;
constexpr uint32_t ROOM_BRIEFING = 10;
constexpr uint32_t ROOM_CATALOGUE = 12;

constexpr uint32_t FRONT_END_WAITING = 0x10;  // FrontEndWaitFlags: the opening waits for all machines
constexpr uint32_t FRONT_END_PACE_HZ = 80;
constexpr uint32_t FRONT_END_PACE_PERIOD = 4;
constexpr uint32_t FLIGHT_CLOCK_HZ = 256;

// Lobby flags of a set-up record (first word).
constexpr uint32_t LOBBY_LEVEL_PRESENT = 0x2;
constexpr uint32_t LOBBY_BRIEFING_LEVEL = 0x4;
constexpr uint32_t LOBBY_BRIEFING_FIELD = 0x8;

extern WindowRecord* MenuWindow;
extern uint32_t FrontEndAction;
extern uint32_t FrontEndPendingAction;
extern uint32_t LobbyPageState;
// LobbyPageState: no session, the session browser, hosting or joined a
// lobby, the host's and the client's start phase.
enum : uint32_t {
  LOBBY_STATE_NONE = 0,
  LOBBY_STATE_SESSIONS = 1,
  LOBBY_STATE_HOSTING = 2,
  LOBBY_STATE_JOINED = 3,
  LOBBY_STATE_HOST_START = 4,
  LOBBY_STATE_CLIENT_START = 5,
};
extern uint32_t FrontEndAfterGame;
extern std::atomic<uint32_t> FrontEndPaceCountdown;
extern uint32_t FrontEndTickCount;
extern uint32_t FrontEndWaitFlags;
extern SpinLockWord FrontEndLock;
extern std::atomic<uint32_t> FlightClock;
extern std::atomic<uint32_t> FlightTargetRoom;
extern uint8_t* SelectedLevelImage;
extern uint32_t SelectedLevelSize;
extern uint32_t FrontEndTransferKind;
// The room the front end is open at.
extern uint32_t FrontEndRoom;

Status RunFrontEnd(uint32_t room);
Result<WindowRecord*> OpenFrontEnd(uint32_t room);
void CloseFrontEnd();

// After a session (actions 1 and 6): advances a running campaign by the
// level's outcome unless the level was quit, and gives the room to open:
// the briefing when LevelPath names a level to play, else the catalogue.
uint32_t ChooseContinuation();

// The idle routine while the front end is open; only tries FrontEndLock.
void FrontEndFrame();
// The scene's counters (every 20th call) and the room camera, mouse and free
// memory into the overlay texts.
void UpdateStatisticsTexts();
void FrontEndTimerTick();
void FlightClockTick();
void FrontEndScreenTick(WindowRecord* root);
// True when the key was one of the front end's.
bool FrontEndKeyDispatch(uint32_t key, uint32_t modifiers);
void LeaveFrontEnd();
void PostFrontEndMessage(const char16_t* text);

// The menu sounds "sound\menue01.sam" upwards to the first missing number
// (a sample the sound driver refuses fails), numbered from 1; and their count.
Status LoadMenuSounds();
void FreeMenuSounds();
uint32_t MenuSoundCount();
// Menu sound n (1 to 99), null when there is none.
SampleHandle* MenuSound(uint32_t n);

// The menu music ("sound\music00.sam" looped at the music volume while the
// settings have music on), stopped and freed, and its level changed.
void StartFrontEndMusic();
void StopFrontEndMusic();
void SetFrontEndMusicLevel(uint32_t level);

// The running campaign's record freed; none is running afterwards.
void FreeCampaign();
