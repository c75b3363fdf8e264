// One level session: starting a level (its screen, its files, its players),
// running window-system frames until the level is quit, over or left, and
// tearing everything down again.
#pragma once

#include <cstdint>

#include "platform/locks_random.h"
#include "platform/result.h"
#include "platform/sound_driver.h"

struct FieldMap;
struct GfxResource;
struct WorldView;

constexpr uint32_t LEVEL_PATH_UNITS = 256;
constexpr uint32_t LEVEL_TITLE_UNITS = 32;
constexpr uint32_t LEVEL_TITLE_TEXT_BASE = 0x2230;
constexpr uint32_t LEVEL_WORK_BUFFER_BYTES = 4 * 1024 * 1024;
constexpr uint32_t LOADED_TYPE_FILE_CAPACITY = 512;
constexpr uint32_t ERROR_NO_SCREEN_LEFT = 0x3c;  // "a room ... is missing": the level screen was closed under it

// The level file the front end chose; emptied when a level is over or left.
extern char16_t LevelPath[LEVEL_PATH_UNITS];
extern char16_t CurrentLevelPath[LEVEL_PATH_UNITS];
extern char16_t LevelTitle[LEVEL_TITLE_UNITS];
extern int32_t LevelEnding;  // -1 none
extern uint32_t LevelResult;
// "flm\ende0000.flm" for a win (its digits from the level's name), "flm\ende0001.flm" otherwise.
extern char16_t WinMovieName[LEVEL_TITLE_UNITS];
extern uint32_t CurrentLevelNumber;
extern int32_t CurrentCampaignNumber;
// The header part of the running level, as a saved game stores it.
extern uint8_t* LevelHeaderCopy;
extern uint32_t LevelHeaderSize;
// The running level's field, loaded from the name the level gives.
extern FieldMap* LevelField;
// A field the front end already holds for the level it starts (a network
// host sent it, or it was loaded with the level): the next level start takes
// it in place of reading the field file, and frees it with the level.
extern void* SuppliedLevelField;
extern uint32_t SuppliedLevelFieldSize;

struct LoadingProgressRecord {
  uint32_t Stage, Step, Steps, FramesShown;
};
extern LoadingProgressRecord LoadingProgress;

// The level's four ambient and four music samples ("sound\levelNN.sam",
// "sound\musicNN.sam"; null where the level names none or the file is
// missing), each set with its voice and countdown for the game window's upkeep.
constexpr uint32_t LEVEL_SAMPLE_COUNT = 4;
struct LevelSampleSet {
  SampleHandle* Samples[LEVEL_SAMPLE_COUNT];
  SoundVoice Voice;
  uint32_t Countdown;
};
extern LevelSampleSet AmbientSamples, MusicSamples;

// The five first dwords of each player block (1 to 7), for the editor writer.
extern uint32_t PlayerStartBlocks[7][5];

// mode bit 0: the saved game at `path` (a failure to load it is reported and
// ends the session as left); else the level image of `size` bytes read from `path`.
Status RunGameSession(uint8_t* level, uint32_t size, uint32_t mode, const char16_t* path);
Result<WorldView*> StartLevel(uint8_t* level, uint32_t size, const char16_t* path);
void EndLevel();
// The saved game at `path`, always as a single-player session: its container
// stays open while it loads and is closed again, success or not.
Result<WorldView*> LoadSavedGame(const char16_t* path);
// The level of a saved game: its header image ("level.hex", `size` bytes) for
// the files, then the saved field, records and pools from the open container.
Status LoadLevelFromSave(uint8_t* level, uint32_t size, WorldView* view);
Status LoadLevel(uint8_t* level, uint32_t size, WorldView* view);
void UnloadLevel(WorldView* view);
// The editor's writer: the running level file with the view's units as its
// placements, the view's player as the local one, the view's light angles in
// light set A; written beside the file and renamed over it.
Status WriteLevelFromGame(WorldView* view);
// The editor's field writer: a copy of the field with every cell reset to
// what a stored field holds (level normal, variant 0, no renderer words, no
// visibility or claims, only the stored flag bits) and the terrain type mask
// rebuilt from the cells, written beside `path` and renamed over it.
Status WriteClearedField(const FieldMap* field, const char16_t* path);
// Checks the level's tag and version (0x39 with the path), takes the path as
// CurrentLevelPath, the win film's digits from the level's own name, and
// returns the loading film: the own name with the extension "flm" (changed in
// the image).
Result<const char16_t*> SelectLevelLoadingFilm(uint8_t* level, uint32_t size, const char16_t* path);
void LoadingProgressStep();
void ShowLoadingFrame(uint32_t frames);

// The running campaign's 'cgn' image (the front end's campaign record sets it);
// null when no campaign runs. A loaded save's "campagne.hex" is set here too:
// that block is the session's and is freed at the next load.
extern const uint8_t* CampaignImage;
extern uint32_t CampaignImageSize;
// The end film of the running level: in a campaign the number its entry gives
// for the outcome (the list for result 0 or for other results), else the win
// film for a result other than 0 and "flm\ende0001.flm" for 0. False when an
// outcome past the eight the entry lists picks none.
bool SelectEndMovie(char16_t name[LEVEL_TITLE_UNITS]);
// Campaign carry between levels.
void ApplyLevelResult();
void RestoreCampaignState();
void ResetCampaignState();

// The map view of the running level, null outside one.
WorldView* LevelMapView();

// The level's screen, which the player interface builds: opened at the start
// (before the level's files load, showing the loading picture), given the
// loaded level, switched to the game once every participant is ready, closed
// and freed at the end. The defaults are one bare map view filling the screen.
struct LevelScreenRoutineTable {
  Result<WorldView*> (*Open)();
  bool (*IsOpen)();
  Status (*LevelLoaded)(WorldView* view);
  void (*DrawLoading)();
  void (*SetLoadingPicture)(GfxResource* picture);  // the loading film's image, null when it closes
  void (*ShowGame)();
  void (*Close)();
  // The end film and the results, run with the end sequence's idle hook;
  // returns once the results are left.
  void (*PlayEndSequence)();
};
extern LevelScreenRoutineTable LevelScreenRoutines;

// What the player interface adds to the level's map view when a level starts
// (its pointer callbacks, the local selection and the overlays' pictures);
// nothing by default.
struct LevelViewHookTable {
  void (*PrepareMapView)(WorldView* view);
  // The overlays' pictures of the local participant, kept from level start
  // to level end.
  Status (*LoadOverlays)();
  void (*FreeOverlays)();
};
extern LevelViewHookTable LevelViewHooks;

// What the player interface does as a level plays: the video messages' queue
// cleared after loading, their timer and the level's start films once the
// loading loop ends (first film 0 for a loaded game), the timer stopped before
// the level is torn down, the due video ticks at the start of each frame tick,
// and the keys that no window of the level's screen used. Nothing by default.
struct LevelPlayHookTable {
  void (*LevelLoaded)();
  void (*LevelPlaying)(uint32_t firstFilm);
  void (*LevelStopping)();
  void (*FrameStarted)();
  void (*ScreenKey)(uint32_t key, uint32_t modifiers);
};
extern LevelPlayHookTable LevelPlayHooks;
