/*
 * Runs the menu between games as a loop: RunFrontEnd opens the room, its page and its sounds, then
 * runs a GUI frame per pass and carries out the number that menu code left in FrontEndAction.
 * Starting a level or loading a save closes the front end, runs the session and reopens it on the
 * room ChooseContinuation picks. FrontEndFrame, installed as the GUI's idle hook, does the lobby's
 * network work under FrontEndLock, paced by a timer that lowers FrontEndPaceCountdown.
 * OpenFrontEnd resets the action, so a follow-up action must be set after it returns, and it
 * succeeds only once FRONT_END_WAITING is cleared.
 */
#include "ui/frontend/front_end.h"

#include <algorithm>
#include <cstring>

#include "graphics/graphics_vectors.h"
#include "graphics/lights.h"
#include "graphics/models.h"
#include "graphics/scene.h"
#include "gui/frame_loop.h"
#include "gui/gui_messages.h"
#include "gui/window_records.h"
#include "platform/bytes.h"
#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/keyboard_input.h"
#include "platform/mouse_input.h"
#include "platform/network_driver.h"
#include "platform/settings.h"
#include "platform/sound_driver.h"
#include "platform/state_output.h"
#include "resources/resource_files.h"
#include "resources/string_tables.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/message_ticker.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "session/net/net_transport.h"
#include "ui/frontend/front_end_page.h"
#include "ui/frontend/hq_room.h"
#include "ui/frontend/level_transfer.h"
#include "world/world_objects.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"
#include "ui/frontend/briefing.h"
#include "ui/frontend/catalogue.h"
#include "ui/frontend/catalogue_page.h"
#include "ui/frontend/page_commands.h"
#include "ui/frontend/player_slots.h"
#include "ui/frontend/menu_commands.h"
#include "session/campaign.h"
#include "ui/frontend/menu_links.h"
#include "ui/frontend/menu_window.h"
#include "ui/frontend/network_pages.h"

namespace {

constexpr SettingOffset SETTING_SOUND{0x20}, SETTING_MUSIC_VOLUME{0x2c}, SETTING_TEXTURE_DETAIL{0x30};
constexpr uint32_t SOUND_DEFAULT = 3, SOUND_MUSIC = 0x2, MUSIC_VOLUME_DEFAULT = 0x8000;
constexpr uint32_t CURSOR_ARROW = 0, CURSOR_WAIT = 6;
constexpr uint32_t MENU_SOUND_LIMIT = 99;
constexpr uint32_t ROOM_POOL_BYTES = 64 * 1024;
constexpr uint32_t BLACK = 0xff000000;
constexpr uint32_t NET_CLIENT = 0x1, NET_HOST = 0x2;


// Held while the front end is open.
TextureSet* RoomTextures = nullptr;
PalResource* RoomPalette = nullptr;
void* RoomObjectPool = nullptr;
// LoadMenuSounds fills from index 1, so entry 0 stays null and MenuSound(0) gives null just as a
// number past the limit does.
SampleHandle* MenuSounds[MENU_SOUND_LIMIT + 1] = {};  // numbered from 1
SampleHandle* MusicSample = nullptr;
SoundVoice MusicVoice{};
bool MusicPlaying = false;
// Set once OpenFrontEnd has started the pace timer and raised CursorShowCount; CloseFrontEnd
// undoes both only when it is set, which keeps the cursor count balanced when nothing was opened.
bool TimersRunning = false;
// The room RunFrontEnd was called with. Reopening after an action number it has no page for goes
// back here, not to the room last visited.
uint32_t StartRoom = ROOM_START;

void ReleaseBlock(void* block) {
  if (block != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
}

// The fill needs the surface lock and is skipped without it; the present is made either way.
void ClearDisplayToBlack() {
  if (GraphicsVectors.Lock().Ok()) {
    const ClipRect all{0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight)};
    GraphicsVectors.FillRectBlend(DisplaySurface, BLACK, 0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight), all);
    GraphicsVectors.Unlock();
  }
  GraphicsVectors.Present(DisplaySurface);
}

// Leaves MusicSample null when music is switched off or the file cannot be loaded, so a later
// StartFrontEndMusic tries again. If only the playing fails, the sample stays held and StopMusic
// frees it.
void StartMusic() {
  if ((GetSettingDword(SOUND_DEFAULT, SETTING_SOUND) & SOUND_MUSIC) == 0) return;
  const Result<LoadedFile> file = LoadFileAllocSized(u"sound\\music00.sam");
  if (file.Failed()) return;
  const Result<SampleHandle*> sample =
      SoundVectors.LoadSample(static_cast<const uint8_t*>(file.value.data), file.value.size);
  // Released before the result is tested, so the file's block is given back whether or not the
  // driver took the sample.
  ReleaseBlock(file.value.data);
  if (sample.Failed()) return;
  MusicSample = sample.value;
  const uint32_t volume = GetSettingDword(MUSIC_VOLUME_DEFAULT, SETTING_MUSIC_VOLUME);
  const Result<SoundVoice> voice = SoundVectors.PlaySampleLooped(RightLevel{volume}, LeftLevel{volume}, MusicSample);
  if (voice.Ok()) {
    MusicVoice = voice.value;
    MusicPlaying = true;
  }
}

void StopMusic() {
  // The voice is stopped before its sample is freed, since a looped voice would otherwise go on
  // playing from freed data.
  if (MusicPlaying) SoundVectors.StopVoice(MusicVoice);
  MusicPlaying = false;
  if (MusicSample != nullptr) SoundVectors.FreeSample(MusicSample);
  MusicSample = nullptr;
}

bool NetworkGame() { return NetRoleFlags != 0; }

// "HOST" or "CLIENT=" start a network game from the network page; "KARTE="
// chooses a level from the catalogue.
void ApplyStartSwitches() {
  constexpr char HOST[] = "HOST";  // with its NUL: the whole word
  constexpr char CLIENT[] = "CLIENT=\"";
  constexpr char KARTE[] = "KARTE=\"";
  // The lengths decide how a switch matches: HOST is passed as 5 characters with its NUL, while
  // CLIENT=" is passed as 8 and KARTE=" as 7 without it, so that a value may follow the quote.
  // Host and client are tested first and win over a level switch on the same command line.
  if (KernelVectors.FindCommandSwitch(sizeof(HOST), HOST) != nullptr ||
      KernelVectors.FindCommandSwitch(sizeof(CLIENT) - 1, CLIENT) != nullptr) {
    MenuCmdActivateHotspot(3, 1, 0, 0);
    SkipCameraFlight();
  } else if (KernelVectors.FindCommandSwitch(sizeof(KARTE) - 1, KARTE) != nullptr) {
    MenuCmdActivateHotspot(0, 1, 0, 0);
    SkipCameraFlight();
  }
}

// One bit out of `flags` is enough for a record: with LOBBY_BRIEFING_LEVEL | LOBBY_BRIEFING_FIELD
// either one passes, and a single record with neither makes the answer false. A count of 0 gives
// true.
bool AllSetupRecordsHave(uint32_t flags) {
  const uint32_t count = std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  for (uint32_t i = 0; i < count; ++i)
    if ((PlayerSetupTable[i].LobbyFlags[0] & flags) == 0) return false;
  return true;
}

const uint8_t* CampaignEntryByLevel(int32_t level) {
  return CampaignImage != nullptr ? FindCampaignEntry(CampaignImage, CampaignImageSize, level) : nullptr;
}

// The level of LevelPath becomes the chosen level, with its field, for the
// briefing; a host serves both to its clients.
void LoadBriefingLevel() {
  // The previous choice is released before SelectedLevelImage is overwritten, as the pointer is
  // what the old image is reached by. A level that cannot be loaded or fails its check goes to
  // FatalErrorVector; only a missing field is tolerated.
  FreeSelectedLevel();
  const Result<LoadedFile> file = LoadFileAllocSized(LevelPath);
  FatalErrorVector(file);
  SelectedLevelImage = static_cast<uint8_t*>(file.value.data);
  SelectedLevelSize = file.value.size;
  FatalErrorVector(CheckLevelFile(SelectedLevelImage, SelectedLevelSize, LevelPath));
  IgnoreFailure(LoadChosenField());  // the session looks for it again
  // Comes after both loads, so that the level and field being served are the ones just chosen.
  if ((NetRoleFlags & NET_HOST) != 0) ServeTransferBlock(TRANSFER_KIND_CONTINUATION);
  AssignLevelSlots();
}

// Actions 1 and 6: the session, then what follows it. `ended` is set when the
// program is to end (the host's step count was reached); a failure when the
// front end cannot open again.
Status RunSessionAndContinue(uint32_t action, bool& ended) {
  if (action == ACTION_START_LEVEL) SaveSettingsFile();
  const uint32_t mode = action == ACTION_LOAD_SAVE ? 1 : 0;
  CursorShowCount.fetch_add(1);  // the level's screen shows the cursor as the menu did
  // The field that came with the level (from the host, or loaded beside it) is the session's.
  if (action == ACTION_START_LEVEL) {
    // Ownership of the field moves to the session. The front end's pointer is cleared so that the
    // block is not reachable from both sides and cannot be released twice.
    SuppliedLevelField = ChosenFieldImage;
    SuppliedLevelFieldSize = ChosenFieldSize;
    ChosenFieldImage = nullptr;
    ChosenFieldSize = 0;
  }
  FatalErrorVector(RunGameSession(SelectedLevelImage, SelectedLevelSize, mode, LevelPath));
  CursorShowCount.fetch_sub(1);
  SaveSettingsFile();
  FlushGuiInput();
  // The flags of the last game would satisfy AllSetupRecordsHave at once; clearing them makes the
  // next page wait until the participants have reported again.
  for (PlayerSetupRecord& record : PlayerSetupTable) record.LobbyFlags[0] = 0;
  FrontEndAfterGame = 0;
  if (StateStepsOutputReached()) {  // a test run that asked for so many steps ends here, in order
    ended = true;
    return Success();
  }
  const uint32_t room = ChooseContinuation();
  if (const Result<WindowRecord*> opened = OpenFrontEnd(room); opened.Failed()) return opened;
  if (room == ROOM_CATALOGUE) {
    FrontEndAction = ACTION_CATALOGUE;
    return Success();
  }
  FrontEndAfterGame = 1;
  FrontEndAction = ACTION_BRIEFING;
  // Marks the first record as having its level. In a local game with one participant this is the
  // flag that lets ACTION_BRIEFING pass AllSetupRecordsHave.
  PlayerSetupTable[0].LobbyFlags[0] |= LOBBY_BRIEFING_LEVEL;
  if ((NetRoleFlags & NET_CLIENT) != 0) {
    NetTransferBeginReceive();
    FrontEndTransferKind = TRANSFER_KIND_CONTINUATION;  // the host's block arrives by the transfer
    return Success();
  }
  LoadBriefingLevel();
  return Success();
}

// Actions that wait for the network leave FrontEndAction as it is until their condition holds, so
// RunFrontEnd calls again on its next pass and the wait never blocks the GUI. FrontEndAction goes
// back to idle before the page is shown, so an action set while the page is being built is not
// wiped out.
void CarryOutPageAction(uint32_t action) {
  switch (action) {
    case ACTION_OPTIONS_PAGE:
      FrontEndAction = ACTION_IDLE;
      ShowGameOptionsPage();
      break;
    case ACTION_INFORMATION_PAGE:
      FrontEndAction = ACTION_IDLE;
      ShowInformationPage();
      break;
    case ACTION_NETWORK_PAGE:
      FrontEndAction = ACTION_IDLE;
      ShowNetworkPage();
      break;
    case ACTION_CREDITS:
      FrontEndAction = ACTION_IDLE;
      ShowCreditsPage();
      break;
    case ACTION_CATALOGUE:
      if (StepCatalogueExchange()) {
        FrontEndAction = ACTION_IDLE;
        ShowCataloguePage();
      }
      break;
    case ACTION_PLAYER_SLOTS:
      // The order matters: the poll moves the transfer on and must run each pass, while the
      // participants' flags are looked at only once it reports that it is done.
      if (PollLevelTransfer() && AllSetupRecordsHave(LOBBY_LEVEL_PRESENT)) {
        FrontEndAction = ACTION_IDLE;
        if ((NetRoleFlags & NET_HOST) != 0) StopServingBlock();
        ShowPlayerSlotsPage();
      }
      break;
    case ACTION_BRIEFING:
      if (PollLevelTransfer() && AllSetupRecordsHave(LOBBY_BRIEFING_LEVEL | LOBBY_BRIEFING_FIELD)) {
        FrontEndAction = ACTION_IDLE;
        // The host keeps serving until the participants' flags have arrived; stopping sooner would
        // cut off a client still fetching the block.
        if ((NetRoleFlags & NET_HOST) != 0) StopServingBlock();
        ShowBriefingPage();
      }
      break;
    default:
      break;
  }
}

}  // namespace

void StartFrontEndMusic() {
  if (MusicSample == nullptr) StartMusic();
}
void StopFrontEndMusic() { StopMusic(); }
void SetFrontEndMusicLevel(uint32_t level) {
  if (MusicPlaying) SoundVectors.SetVoiceLevels(RightLevel{level}, LeftLevel{level}, MusicVoice);
}

WindowRecord* MenuWindow = nullptr;
uint32_t FrontEndAction = ACTION_IDLE;
uint32_t FrontEndPendingAction = ACTION_IDLE;
uint32_t LobbyPageState = 0;
// 1 while the front end stands open on a briefing after a session. LeaveFrontEnd then goes back to
// the start room first instead of closing the menu.
uint32_t FrontEndAfterGame = 0;
std::atomic<uint32_t> FrontEndPaceCountdown{0};
uint32_t FrontEndTickCount = 0;
uint32_t FrontEndWaitFlags = 0;
// Held for the length of one FrontEndFrame, and by OpenFrontEnd around its ready command.
// FrontEndFrame only tries for it, so a call that comes while it is held does nothing.
SpinLockWord FrontEndLock{0};
std::atomic<uint32_t> FlightClock{0};
std::atomic<uint32_t> FlightTargetRoom{0};
uint8_t* SelectedLevelImage = nullptr;
uint32_t SelectedLevelSize = 0;
uint32_t FrontEndTransferKind = 0;
uint32_t FrontEndRoom = 0;

// "sound\menue01.sam" upwards to the first file that is missing; a sample the
// driver refuses fails the opening.
Status LoadMenuSounds() {
  char16_t name[] = u"sound\\menue01.sam";
  // Positions of the two digits in the name: for n = 7 they become 0 and 7, giving menue07.sam,
  // and for n = 12 they become 1 and 2. Two digits are why the limit is 99.
  constexpr uint32_t TENS = 11, UNITS = 12;
  for (uint32_t n = 1; n <= MENU_SOUND_LIMIT; ++n) {
    name[TENS] = char16_t(u'0' + n / 10);
    name[UNITS] = char16_t(u'0' + n % 10);
    const Result<LoadedFile> file = LoadFileAllocSized(name);
    if (file.Failed()) return Success();
    const Result<SampleHandle*> sample =
        SoundVectors.LoadSample(static_cast<const uint8_t*>(file.value.data), file.value.size);
    ReleaseBlock(file.value.data);
    if (sample.Failed()) return sample;
    MenuSounds[n] = sample.value;
  }
  return Success();
}

void FreeMenuSounds() {
  for (SampleHandle*& sample : MenuSounds) {
    if (sample != nullptr) SoundVectors.FreeSample(sample);
    sample = nullptr;
  }
}

SampleHandle* MenuSound(uint32_t n) { return n <= MENU_SOUND_LIMIT ? MenuSounds[n] : nullptr; }

uint32_t MenuSoundCount() {
  uint32_t count = 0;
  for (const SampleHandle* sample : MenuSounds) count += sample != nullptr;
  return count;
}

// Counts down to 0 and stays there; a plain decrement would wrap round to a huge wait. When
// another thread stores a new period in between, the exchange fails, reloads `countdown` and
// lowers the new value instead.
void FrontEndTimerTick() {
  uint32_t countdown = FrontEndPaceCountdown.load();
  while (countdown != 0 && !FrontEndPaceCountdown.compare_exchange_weak(countdown, countdown - 1)) {
  }
}

// Advances only while a target room is set, so time spent standing in a room is not counted
// towards the next flight.
void FlightClockTick() {
  if (FlightTargetRoom.load() != 0) FlightClock.fetch_add(1);
}

namespace {

constexpr uint32_t STATISTICS_PERIOD = 20;
constexpr uint32_t JOIN_QUERY_SKIP = 16;  // the paced round of every 16 that sends no query or status
enum : uint32_t { STAT_FRAMES = 0, STAT_TRIANGLES, STAT_STATE_CHANGES, STAT_UPLOADS, STAT_EYE_X };
uint32_t StatisticsCalls = 0;

// A number into an overlay buffer, cut to the buffer (the widest number is longer).
void PutOverlayNumber(uint32_t buffer, uint32_t flags, uint32_t decimals, uint32_t divisor, uint32_t value) {
  // The number is formatted into a roomier buffer first; the copy keeps at most OVERLAY_TEXT_UNITS
  // - 1 characters and always ends the text with 0.
  char16_t text[48] = {};
  (void)KernelVectors.FormatNumber(flags | FORMAT_TERMINATE, decimals, 10, divisor, NumberValue{value}, text);
  char16_t* out = OverlayTextBuffers[buffer];
  uint32_t n = 0;
  for (; n + 1 < OVERLAY_TEXT_UNITS && text[n] != 0; ++n) out[n] = text[n];
  out[n] = 0;
}

template <typename Handler>
void HandleQueuedPackets(Handler handler) {
  NetReceivedPacket packet;
  while (NetReadPacket(&packet).Ok()) handler(packet);
}

// One paced round 20 times a second, whatever the callers' rate.
bool PacedRound(uint32_t& oldTick) {
  // `oldTick` is written only when a round is due, so callers must not use it after a false
  // result. It receives the count from before the increment, which the lobby states use to choose
  // what to send.
  if (FrontEndPaceCountdown.load() != 0) return false;
  oldTick = FrontEndTickCount++;
  FrontEndPaceCountdown.store(FRONT_END_PACE_PERIOD);
  return true;
}

// The lobby and start-phase work of one call; false when the statistics wait.
bool RunLobbyState() {
  uint32_t oldTick = 0;
  switch (LobbyPageState) {
    case LOBBY_STATE_SESSIONS:
      if (!PacedRound(oldTick)) return true;
      // Rounds 1 to 15 send the join query; round 16, like 0 and 32, uses its turn for the player
      // info instead, and only when a host's session has been chosen.
      if (oldTick % JOIN_QUERY_SKIP != 0) SendJoinQuery();
      // A join whose player info or answer was lost asks again.
      else if (HostSessionId.load() != 0) SendPlayerInfo();
      HandleQueuedPackets(HandleBrowserPacket);
      return true;
    case LOBBY_STATE_HOSTING:
      if (!PacedRound(oldTick)) return true;
      HostLobbyRound();
      HandleQueuedPackets(HostHandleLobbyMessage);
      return true;
    case LOBBY_STATE_JOINED:
      if (!PacedRound(oldTick)) return true;
      if (oldTick % JOIN_QUERY_SKIP != 0) SendClientStatus();
      HandleQueuedPackets(ClientHandleLobbyMessage);
      return true;
    case LOBBY_STATE_HOST_START:
      if (!PacedRound(oldTick)) return true;
      HandleQueuedPackets(HostHandleStartMessage);
      // While the host's turn is not complete the countdown is cut to 1, so the next try comes
      // after a single timer tick instead of a full period.
      if (!HostStartPhaseTurn()) {
        FrontEndPaceCountdown.store(1);
        return false;
      }
      return true;
    case LOBBY_STATE_CLIENT_START: {
      // Driven by the host's packets, not paced.
      if (!NetFindPacketFrom(HostSessionId.load())) return false;
      ++FrontEndTickCount;
      NetReceivedPacket packet;
      // Reading stops at the first packet the handler reports as finishing its work; those behind
      // it are left for the next call.
      while (NetReadPacket(&packet).Ok())
        if (ClientHandleStartMessage(packet)) break;
      return TestAndClearMenuTurnArrived();
    }
    default:
      (void)PacedRound(oldTick);
      return true;
  }
}

}  // namespace

void UpdateStatisticsTexts() {
  // The first four texts change on each 20th call only. The counters are then set to 0, so each
  // figure is an average over its own stretch: 12500 triangles in 50 frames are passed as 12500
  // with divisor 50, that is 250 a frame. With no frames the divisor is 1, which avoids a division
  // by zero.
  if (++StatisticsCalls % STATISTICS_PERIOD == 0) {
    const uint32_t frames = SceneState.SceneFrameCount;
    const uint32_t divisor = frames == 0 ? 1 : frames;
    PutOverlayNumber(STAT_FRAMES, 0, 0, 1, frames);
    PutOverlayNumber(STAT_TRIANGLES, FORMAT_ALL_DECIMALS, 2, divisor, SceneState.SceneTriangleCount);
    PutOverlayNumber(STAT_STATE_CHANGES, FORMAT_ALL_DECIMALS, 2, divisor, SceneState.SceneStateChangeCount);
    PutOverlayNumber(STAT_UPLOADS, FORMAT_ALL_DECIMALS, 2, divisor, SceneState.SceneTextureUploadCount);
    SceneState.SceneFrameCount = SceneState.SceneTriangleCount = 0;
    SceneState.SceneStateChangeCount = SceneState.SceneTextureUploadCount = 0;
  }
  // `put` moves to the next buffer after each number: the camera's six values go to 4 to 9, the
  // mouse to 10 and 11, the free memory to 12. Without a room view the six are skipped, so the
  // later values keep their places.
  uint32_t buffer = STAT_EYE_X;
  const auto put = [&](int32_t value) { PutOverlayNumber(buffer++, FORMAT_SIGNED, 0, 1, uint32_t(value)); };
  if (RoomView != nullptr) {
    const Vector3 eye = GetViewCameraPosition(RoomView);
    const ViewCameraAngles angles = GetViewCameraAngles(RoomView);
    for (const int32_t value : {eye.x, eye.y, eye.z, angles.nearDistance, angles.yaw, angles.pitch}) put(value);
  } else {
    buffer += 6;
  }
  put(MouseX.load());
  put(MouseY.load());
  const Result<uint32_t> free = KernelVectors.MemoryVectors.FreeTotal();
  PutOverlayNumber(buffer, 0, 0, 1, free.Ok() ? free.value : 0);
}

void FrontEndFrame() {
  if (!KernelVectors.LockVectors.TryAcquireSpinLock(&FrontEndLock)) return;
  const bool goOn = RunLobbyState();
  const bool waiting = (FrontEndWaitFlags & FRONT_END_WAITING) != 0;
  const bool lobbyPages = LobbyPageState >= LOBBY_STATE_SESSIONS && LobbyPageState <= LOBBY_STATE_JOINED;
  // During the opening wait the statistics are held back, except in the three lobby states, where
  // they run on. A false from RunLobbyState skips them in any case.
  if (goOn && (lobbyPages || !waiting)) UpdateStatisticsTexts();
  KernelVectors.LockVectors.ReleaseSpinLock(&FrontEndLock);
}

Result<WindowRecord*> OpenFrontEnd(uint32_t room) {
  // Has to be set before the texture set is loaded below. Halving joins the settings in pairs: 0
  // and 1 give shift 0, 2 and 3 give shift 1.
  SceneState.TextureDetailShift = GetSettingDword(0, SETTING_TEXTURE_DETAIL) / 2;
  if (NetworkGame())
    for (PlayerSetupRecord& record : PlayerSetupTable) {
      record.ReadyCount = 0;
      record.Delivered = 1;
    }
  ClearDisplayToBlack();
  IgnoreFailure(MouseVectors.SetMouseCursor(CURSOR_WAIT));
  CursorShowCount.fetch_add(1);
  FrontEndRoom = room;
  FlightTargetRoom.store(0);
  FrontEndAction = ACTION_IDLE;
  // Raised before the idle hook is installed, so the first frames already count as waiting; the
  // loop at the end of this function runs until it is cleared.
  FrontEndWaitFlags = FRONT_END_WAITING;
  FrontEndPaceCountdown.store(FRONT_END_PACE_PERIOD);
  FrontEndLock.store(0);
  KernelVectors.TimerVectors.StartTimer(FRONT_END_PACE_HZ, FrontEndTimerTick);
  TimersRunning = true;
  SetGuiIdleHook(FrontEndFrame, &FrontEndLock);

  const Result<TextureSet*> textures = SceneVectors.LoadTextureSetFile(u"gfx\\texturen\\zentrale.gfx");
  if (textures.Failed()) return textures;
  RoomTextures = textures.value;
  const Result<PalResource*> palette = GraphicsVectors.LoadPalFile(u"gfx\\texturen\\zentrale.pal");
  if (palette.Failed()) return palette;
  RoomPalette = palette.value;
  if (const Status s = LoadMenuSounds(); s.Failed()) return s;
  if (const Status s = OpenRoomFile(); s.Failed()) return s;
  const Result<void*> pool = KernelVectors.MemoryVectors.Allocate(ROOM_POOL_BYTES);
  if (pool.Failed()) return pool;
  RoomObjectPool = pool.value;
  // Zeroed because the block is handed to OpenRoomView as an array of WorldObject, and fresh
  // memory is not known to be empty.
  std::memset(RoomObjectPool, 0, ROOM_POOL_BYTES);
  const Result<WindowRecord*> menu = OpenMenuPage(room);
  if (menu.Failed()) return menu;
  MenuWindow = menu.value;
  StartMusic();
  RefreshTicker();
  SetRoomLooks(RoomPalette, RoomTextures);
  if (const Status s = OpenRoomView(MenuRoomView(), static_cast<WorldObject*>(RoomObjectPool),
                                    ROOM_OBJECT_POOL_CAPACITY, MenuRoomCaption(), room);
      s.Failed())
    return s;

  FlushGuiInput();
  // Keeps FrontEndFrame out while the flight state and the ready command are set up, so no lobby
  // round runs on a half-finished opening.
  KernelVectors.LockVectors.AcquireSpinLock(&FrontEndLock);
  ResetFlightVelocity();
  KernelVectors.TimerVectors.StartTimer(FLIGHT_CLOCK_HZ, FlightClockTick);
  RunMenuCommand(MENU_CMD_FRONT_END_READY);  // in a network game the lobby's handshake ends the wait
  KernelVectors.LockVectors.ReleaseSpinLock(&FrontEndLock);
  // RunFrontEnd's loop is not running yet at this point, so drawing, GUI ticks and the lobby's
  // work are driven from here; without them the handshake could not make progress.
  while ((FrontEndWaitFlags & FRONT_END_WAITING) != 0) {
    InvalidateWindow(MenuWindow);
    DispatchGuiTicks(0);
    DrawAllScreens();
    FrontEndFrame();
  }
  IgnoreFailure(MouseVectors.SetMouseCursor(CURSOR_ARROW));
  FlushGuiInput();
  return MenuWindow;
}

// Also used after an opening that stopped half way: the pointers held here are tested before
// release and then cleared, so calling it twice frees none of them again. The idle hook goes
// first, because FrontEndFrame reads the room view that is closed further down.
void CloseFrontEnd() {
  SetGuiIdleHook(nullptr, nullptr);
  if (TimersRunning) {
    KernelVectors.TimerVectors.StopTimer(FrontEndTimerTick);
    KernelVectors.TimerVectors.StopTimer(FlightClockTick);
    CursorShowCount.fetch_sub(1);
  }
  TimersRunning = false;
  CloseRoomView();
  ClosePageScreens();
  if (MenuWindow != nullptr) CloseMenuPage();
  MenuWindow = nullptr;
  FreeRoomFile();
  ReleaseBlock(RoomObjectPool);
  RoomObjectPool = nullptr;
  ClearLights();
  if (RoomTextures != nullptr) SceneVectors.FreeTextureSetFile(RoomTextures);
  RoomTextures = nullptr;
  if (RoomPalette != nullptr) GraphicsVectors.FreePalFile(RoomPalette);
  RoomPalette = nullptr;
  FreeMenuSounds();
  StopMusic();
  ClearModelList();
  FlushGuiInput();
}

// Moves the campaign on and returns the room to open next. A negative next level leaves the
// campaign and LevelPath alone, so the briefing of the level just played follows.
uint32_t ChooseContinuation() {
  const bool quit = (GameFlags & GAME_QUIT) != 0 && LevelPath[0] != 0;
  // A quit reopens the briefing of the same level: the campaign does not move on.
  if (!quit && CampaignImage != nullptr) {
    auto* campaign = const_cast<uint8_t*>(CampaignImage);
    const uint8_t* entry = CampaignEntryByLevel(ReadS32(campaign + CGN_CURRENT_LEVEL));
    if (entry != nullptr) {
      // Outcomes past the eight an entry lists give no next level.
      const int32_t next = CampaignNextLevel(entry, LevelEnding);
      if (next >= 0) {
        // The new level is written into the campaign image itself, so the next call starts from
        // it: with current level 3 and an outcome leading to 4, the image holds 4 and LevelPath
        // receives the path of entry 4.
        WriteU32(campaign + CGN_CURRENT_LEVEL, uint32_t(next));
        const uint8_t* following = CampaignEntryByLevel(next);
        char16_t path[LEVEL_PATH_UNITS] = {};
        if (following != nullptr && CampaignEntryLevelPath(following, path)) {
          // Copies the whole buffer, so LevelPath must hold at least LEVEL_PATH_UNITS characters.
          // It is filled only once the path was found; a failure leaves the old path in place.
          std::memcpy(LevelPath, path, sizeof(path));
          return ROOM_BRIEFING;
        }
        FreeCampaign();
        FrontEndAfterGame = 0;
      }
    }
  }
  return LevelPath[0] != 0 ? ROOM_BRIEFING : ROOM_CATALOGUE;
}

Status RunFrontEnd(uint32_t room) {
  LobbyPageState = 0;
  StartRoom = room;
  if (const Result<WindowRecord*> opened = OpenFrontEnd(room); opened.Failed()) return opened;
  ApplyStartSwitches();
  for (;;) {
    if (TopScreen != nullptr) StepFrontEndFlight();
    InvalidateAllScreens();
    RunGuiFrame();
    // A copy, because the handlers below change FrontEndAction while the choice is still being
    // made on it.
    const uint32_t action = FrontEndAction;
    if (action == ACTION_IDLE) {
      // Closing the last screen ends the front end only while no action is pending; an action left
      // by the same frame is carried out first.
      if (TopScreen == nullptr) {
        CloseFrontEnd();
        return Success();
      }
      continue;
    }
    FlushGuiInput();
    NoteActionCarriedOut();
    if (action == ACTION_START_LEVEL || action == ACTION_LOAD_SAVE) {
      CloseFrontEnd();
      bool ended = false;
      if (const Status s = RunSessionAndContinue(action, ended); s.Failed()) return s;
      if (ended) return Success();
    } else if (action > ACTION_CREDITS) {
      CloseFrontEnd();
      if (const Result<WindowRecord*> opened = OpenFrontEnd(StartRoom); opened.Failed()) return opened;
      FrontEndAction = ACTION_IDLE;
    } else {
      CarryOutPageAction(action);
    }
  }
}

void FrontEndScreenTick(WindowRecord* root) {
  RefreshTicker();
  switch (LobbyPageState) {
    case LOBBY_STATE_SESSIONS: AgeSessionList(); break;
    case LOBBY_STATE_HOSTING: PurgeTimedOutPlayers(); break;
    case LOBBY_STATE_JOINED: CheckHostAliveInLobby(); break;
    case LOBBY_STATE_HOST_START: HostStartPhaseMonitor(); break;
    case LOBBY_STATE_CLIENT_START: ClientStartPhaseMonitor(); break;
    default: break;
  }
  StepCreditsPicture();
  ColourCatalogueTitles();
  // The hover gives the cursor, even over a resting mouse; the room's glide
  // and caption follow it too.
  const int32_t x = MouseX.load(), y = MouseY.load();
  if (RoomView != nullptr) (void)WorldViewHover(ViewWindow(RoomView), x, y);
  // Searches from the root for the window under the mouse, which may be none. No window, or a
  // shape of 0 or below, gives the arrow.
  WindowRecord* under = root->Class->HitTest(root, x, y);
  const int32_t shape = under != nullptr ? under->Class->Hover(under, x, y) : 0;
  IgnoreFailure(MouseVectors.SetMouseCursor(uint32_t(shape > 0 ? shape : 0)));
}

namespace {

struct FrontEndKeyBinding {
  uint32_t Key;
  uint32_t Modifiers;  // KEY_SHIFT, KEY_CTRL, KEY_ALT: each present exactly when named
  void (*Routine)();
};

void ToggleEighthSlotOption() {
  if (CurrentMenuPage() == MENU_PAGE_PLAYER_SLOTS) ToggleLocalSlotOption();
}

constexpr uint32_t KEY_Q = 0x30071, KEY_F4 = 0x20004, KEY_F1 = 0x20001;
constexpr FrontEndKeyBinding FrontEndKeyTable[] = {
    {KEY_Q, KEY_ALT, LeaveFrontEnd},
    {KEY_F4, KEY_ALT, LeaveFrontEnd},
    {KEY_F1, KEY_CTRL, ToggleEighthSlotOption},
};

// Held and wanted must agree on each of the three keys, present or absent: Ctrl+Alt+Q does not
// match the Alt+Q entry, while other bits in `held` make no difference.
bool ModifiersMatch(uint32_t held, uint32_t wanted) {
  for (const uint32_t mask : {KEY_SHIFT, KEY_CTRL, KEY_ALT})
    if (((held & mask) != 0) != ((wanted & mask) != 0)) return false;
  return true;
}

void PostNamedMessage(StringId id, const char16_t* name) {
  const Result<char16_t*> text = GetString(id);
  if (text.Failed()) return;
  // The name has to be set as parameter 0 before the text is expanded. If the string is missing or
  // the expansion fails, nothing is posted.
  SetTextParameter(0, name, text.value);
  char16_t expanded[TICKER_LINE_UNITS];
  if (ExpandFormattedText(sizeof expanded, expanded, text.value).Ok()) PostFrontEndMessage(expanded);
}

// Back to the start room with no network session and no campaign.
void ReturnToStartRoom() {
  // The campaign's release is left to the caller: LeaveFrontEnd runs FreeCampaign before this in
  // the local case.
  ClosePageScreens();
  LobbyPageState = 0;
  FrontEndAfterGame = 0;
  NetVectors.CloseDatagramSocket();
  NetVectors.ReleaseNetProvider();
  FrontEndAction = ACTION_IDLE;
  FrontEndPendingAction = ACTION_IDLE;
  FrontEndRoom = ROOM_START;
  if (RoomView != nullptr) IgnoreFailure(EnterRoom(ROOM_START, RoomView));
}

}  // namespace

bool FrontEndKeyDispatch(uint32_t key, uint32_t modifiers) {
  for (const FrontEndKeyBinding& binding : FrontEndKeyTable)
    if (binding.Key == key && ModifiersMatch(modifiers, binding.Modifiers)) {
      binding.Routine();
      return true;
    }
  return false;
}

// Steps back one stage at a time, testing client, then host, then campaign or finished game, then
// the plain menu. The third case clears what it tested, so a second call closes the screen, and
// RunFrontEnd ends once no screen is left.
void LeaveFrontEnd() {
  constexpr StringId TEXT_CLIENT_LEFT = 0xff02, TEXT_HOST_LEFT = 0xff04;
  if ((NetRoleFlags & NET_CLIENT) != 0) {
    NetRoleFlags = 0;
    ReturnToStartRoom();
    PostNamedMessage(TEXT_CLIENT_LEFT, PlayerSetupTable[0].Name);
    return;
  }
  if ((NetRoleFlags & NET_HOST) != 0) {
    NetRoleFlags = 0;
    ReturnToStartRoom();
    // The message is posted before the record is emptied below, since it needs the name. An index
    // out of range falls back to record 0.
    PostNamedMessage(TEXT_HOST_LEFT, PlayerSetupTable[LocalPlayerIndex < MAX_PARTICIPANTS ? LocalPlayerIndex : 0].Name);
    // Leaves the table as for a lone local player: one participant at index 0, with no name, id,
    // lobby flags or picture flags from the network game.
    PlayerSetupCount.store(1);
    LocalPlayerIndex = 0;
    PlayerSetupRecord& host = PlayerSetupTable[0];
    std::memset(host.Name, 0, sizeof(host.Name));
    host.PlayerId = 0;
    host.LobbyFlags[0] = host.LobbyFlags[1] = 0;
    host.PictureFlags = 0;
    return;
  }
  if (CampaignImage != nullptr || FrontEndAfterGame != 0) {
    FreeCampaign();
    ReturnToStartRoom();
    return;
  }
  ClosePageScreens();
  QueueGuiMessage(MESSAGE_CLOSE_SCREEN, MenuWindow);
}

void PostFrontEndMessage(const char16_t* text) {
  AddTickerMessage(text);
  RefreshTicker();
}

void FreeCampaign() {
  // The campaign image is an allocated block owned through this pointer; clearing pointer and size
  // afterwards makes a second call harmless, as ReleaseBlock skips null.
  ReleaseBlock(const_cast<uint8_t*>(CampaignImage));
  CampaignImage = nullptr;
  CampaignImageSize = 0;
}
