// The game's own entry: the start-up tables, buffers and fixed data, the intro
// movies, the display mode of the settings, then the front end until the
// player leaves.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/file_services.h"
#include "platform/result.h"

#include "platform/code_modules.h"
#include "session/net/net_peers.h"

struct GfxResource;
struct SampleHandle;

// The player interface, which sits above the session: filled by main.cpp.
struct GameMainCallTable {
  Status (*RunFrontEnd)(uint32_t room);
  // The message groups of the front end and the game's screens.
  Status (*RegisterInterfaceGroups)();
};
extern GameMainCallTable GameMainCalls;

constexpr uint32_t EXTRA_ARCHIVE_COUNT = 3;
constexpr uint32_t BUTTON_SAMPLE_COUNT = 7;
constexpr uint32_t OVERLAY_TEXT_COUNT = 14;
constexpr uint32_t OVERLAY_TEXT_UNITS = 16;  // 32 bytes
constexpr uint32_t SCREENSHOT_NAME_UNITS = 13;
constexpr uint32_t SCREENSHOT_DIGITS_AT = 6;
constexpr uint32_t FRONT_END_START_ROOM = 1;
constexpr uint32_t PRIMITIVE_CAPACITY = 0xa000;

extern FileHandle ExtraArchives[EXTRA_ARCHIVE_COUNT];
extern SampleHandle* ButtonSamples[BUTTON_SAMPLE_COUNT];
extern CodeModule* PcxModule;
extern CodeModuleEntry PcxEncoder;  // export 3: a captured image to PCX bytes
extern CodeModuleEntry PcxDecoder;  // export 2: PCX bytes to an image
extern GfxResource* StatPanelImage;
extern char16_t ScreenshotName[SCREENSHOT_NAME_UNITS];
extern char16_t OverlayTextBuffers[OVERLAY_TEXT_COUNT][OVERLAY_TEXT_UNITS];
extern uint32_t VideoMessageVolume;
// Intro frames due: raised on the timer thread, taken by the intro loop.
extern std::atomic<uint32_t> IntroFrameCount;

// The start-up buffers, allocated once in this order and never freed.
constexpr uint32_t TICKER_LINES = 8;
constexpr uint32_t TICKER_LINE_UNITS = 128;  // 256 bytes
constexpr uint32_t LOBBY_LINE_COUNT = 8;
constexpr uint32_t LOBBY_LINE_UNITS = 64;  // 128 bytes
constexpr uint32_t FRONT_END_WORK_BYTES = 2048;
constexpr uint32_t SESSION_LIST_ENTRIES = 32;
constexpr uint32_t SESSION_ENTRY_BYTES = 176;
constexpr uint32_t PLAYER_STATUS_TEXT_BYTES = 8192;
constexpr uint32_t STATUS_NAME_BUFFER_BYTES = 352;
constexpr uint32_t FLIGHT_CHANNELS = 6;
constexpr uint32_t FLIGHT_MATRIX_BYTES = 4096;
constexpr uint32_t FLIGHT_VECTOR_BYTES = 128;
constexpr uint32_t LOCAL_PICTURE_BYTES = 4864;
constexpr uint32_t MENU_PAGE_WORK_BYTES = 800;
constexpr uint32_t TEMPLATE_TEXT_COUNT = 7;
constexpr uint32_t TEMPLATE_TEXT_BYTES = 512;

extern char16_t (*TickerMessages)[TICKER_LINE_UNITS];
extern char16_t* LobbyLineTexts[LOBBY_LINE_COUNT];
extern uint8_t* FrontEndWorkBlock;
extern uint8_t** SessionListPointers;
extern uint8_t* SessionList;
extern char16_t* PlayerStatusTexts;
extern char16_t* StatusNameBuffer;
extern void* FlightKeyframeBuffers[FLIGHT_CHANNELS];
extern void* FlightCoefficientBuffers[FLIGHT_CHANNELS];
extern uint8_t* LocalPlayerPicture;
extern uint8_t* MenuPageWorkBlock;
extern char16_t* TemplateTextBuffers[TEMPLATE_TEXT_COUNT];
// The set-up records in order, as the network set-up page lists them.
extern PlayerSetupRecord* PlayerSetupList[MAX_PARTICIPANTS];

// The program entry's game main; returns when the front end ends.
void GameMain();
Status InitGameSubsystems();
Status InitGameData();
Status PlayIntroMovies();
void OnIntroFrameTimer();
// The mode of the settings (width 4, height 8, depth 0x0c, device 0) unless it
// is the start mode 640 x 480 x 16.
Status ApplyDisplaySettings();
// The volumes, stereo swap and level-of-detail distance of the settings; sound
// switched off (bit 0 of setting 0x20 clear) makes every volume 0.
void TakeVolumeSettings();
// The lowest free "screenNN.pcx" from the digits stored in ScreenshotName.
void FindFreeScreenshotName();
