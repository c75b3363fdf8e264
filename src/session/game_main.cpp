/*
 * Start-up runs here as a fixed chain: base subsystems, game data, intro movies, display mode, and
 * last the front end, which holds control until it ends. GameMain hands the Status of each stage
 * to FatalErrorVector before the next one starts, and within a stage the first hard failure is
 * returned and the rest is skipped. Results are left in globals such as ExtraArchives,
 * ButtonSamples and the start-up buffers. The intro loop shares IntroFrameCount with a timer
 * callback, which raises it while the loop lowers it. GameMainCalls must be filled before GameMain
 * runs, since its default entries succeed without doing anything.
 */
#include "session/game_main.h"

#include <cstring>

#include "graphics/drivers/directdraw_driver.h"
#include "graphics/graphics_vectors.h"
#include "graphics/models.h"
#include "graphics/mouse_cursor.h"
#include "graphics/primitive_list.h"
#include "graphics/rasterizer.h"
#include "graphics/scene.h"
#include "gui/frame_loop.h"
#include "gui/window_records.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/keyboard_input.h"
#include "platform/mouse_input.h"
#include "platform/network_driver.h"
#include "platform/settings.h"
#include "platform/sound_driver.h"
#include "platform/system_vectors.h"
#include "resources/archives.h"
#include "resources/movie_player.h"
#include "resources/resource_files.h"
#include "resources/string_tables.h"
#include "session/game_session.h"
#include "world/ai/ai_parameters.h"
#include "world/fog_shades.h"
#include "world/player_economy.h"
#include "world/world_sound.h"

namespace {

Status NoFrontEnd(uint32_t) { return Success(); }
Status NoGroups() { return Success(); }

constexpr SettingOffset SETTING_DEVICE{0x00}, SETTING_WIDTH{0x04}, SETTING_HEIGHT{0x08}, SETTING_DEPTH{0x0c},
    SETTING_SOUND{0x20}, SETTING_SOUND_VOLUME{0x24}, SETTING_MOVIE_VOLUME{0x28}, SETTING_LOD{0x34},
    SETTING_MESSAGE_VOLUME{0x4c};
constexpr uint32_t START_WIDTH = 640, START_HEIGHT = 480, START_DEPTH = 16;
constexpr uint32_t SOUND_DEFAULT = 3, SOUND_ON = 0x1, SOUND_SWAP_STEREO = 0x4;
constexpr uint32_t VOLUME_DEFAULT = 0x8000, LOD_DEFAULT = 0x10000;

constexpr StringId OVERLAY_TEXT_FIRST = 0x112, OVERLAY_TEXT_LAST = 0x117, KEYBOARD_PICTURE_TEXT = 0x2402;
constexpr char NOINTRO_SWITCH[] = "NOINTRO";  // with its NUL: the whole word
constexpr uint32_t INTRO_LAST = 9;
constexpr uint32_t INTRO_AFTER_ESCAPE = 8;  // the next movie is the last one
constexpr uint32_t INTRO_DIGIT_AT = 9;      // in "flm\intro0.flm"
constexpr uint32_t INTRO_FRAMES_PER_PASS = 3;
constexpr uint32_t INTRO_WAIT_MS = 5;
constexpr uint32_t MOUSE_FIRST_RELEASE = 4, MOUSE_LAST_RELEASE = 7;
constexpr uint32_t BLACK = 0xff000000;

struct StringTableFile {
  uint32_t slot;
  const char16_t* name;
};
constexpr StringTableFile STRING_TABLES[] = {
    {0xff, u"texte\\neterror.str"}, {0x18, u"texte\\help.str"},  {0x20, u"texte\\hilfe.str"},
    {0x21, u"texte\\menue.str"},    {0x30, u"texte\\techno.str"}, {0x22, u"texte\\level.str"},
    {0x23, u"texte\\inhalt.str"},   {0x24, u"texte\\tastatur.str"},
};
constexpr const char16_t* EXTRA_ARCHIVE_NAMES[EXTRA_ARCHIVE_COUNT] = {u"sound.pck", u"filme.pck", u"tutorial.pck"};

template <class T>
Status AllocateInto(T*& pointer, uint32_t bytes) {
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(bytes);
  if (block.Failed()) return block;
  std::memset(block.value, 0, bytes);
  pointer = static_cast<T*>(block.value);
  return Success();
}

// Goes from sound\button0.sam to sound\button6.sam by changing one digit of the name in place. The
// first failure ends the loop and leaves the samples loaded so far in the table.
Status LoadButtonSamples() {
  char16_t name[] = u"sound\\button0.sam";
  constexpr uint32_t DIGIT_AT = 12;
  for (uint32_t i = 0; i < BUTTON_SAMPLE_COUNT; ++i) {
    name[DIGIT_AT] = char16_t(u'0' + i);
    const Result<LoadedFile> file = LoadFileAllocSized(name);
    if (file.Failed()) return file;
    const Result<SampleHandle*> sample =
        SoundVectors.LoadSample(static_cast<const uint8_t*>(file.value.data), file.value.size);
    // Freed before the sample is checked, so the file's bytes are given back on the failing path
    // as well.
    IgnoreFailure(KernelVectors.MemoryVectors.Free(file.value.data));
    if (sample.Failed()) return sample;
    ButtonSamples[i] = sample.value;
  }
  return Success();
}

// Each of the six strings gets all fourteen buffers, buffer k as parameter k. A string that cannot
// be found is skipped and does not stop the start.
void BindOverlayTexts() {
  for (StringId id = OVERLAY_TEXT_FIRST; id <= OVERLAY_TEXT_LAST; ++id) {
    const Result<char16_t*> text = GetString(id);
    if (text.Failed()) continue;
    for (uint32_t k = 0; k < OVERLAY_TEXT_COUNT; ++k) SetTextParameter(k, OverlayTextBuffers[k], text.value);
  }
}

}  // namespace

// A sound setting of 3 means on without the swap, 5 means on with it, and 4 silences the volumes
// yet still sets the swap mask. The level-of-detail distance is read whether sound is on or not.
void TakeVolumeSettings() {
  const uint32_t sound = GetSettingDword(SOUND_DEFAULT, SETTING_SOUND);
  const bool on = (sound & SOUND_ON) != 0;
  WorldSoundVolume = on ? GetSettingDword(VOLUME_DEFAULT, SETTING_SOUND_VOLUME) : 0;
  WindowStyle.ClickVolume = WorldSoundVolume;
  MovieVolume.store(on ? GetSettingDword(VOLUME_DEFAULT, SETTING_MOVIE_VOLUME) : 0);
  VideoMessageVolume = on ? GetSettingDword(VOLUME_DEFAULT, SETTING_MESSAGE_VOLUME) : 0;
  SwapStereoChannels = (sound & SOUND_SWAP_STEREO) != 0 ? 0xffffffffu : 0;
  SceneState.LodDistance = int32_t(GetSettingDword(LOD_DEFAULT, SETTING_LOD));
}

namespace {

Status LoadPcxModule() {
  const Result<LoadedFile> file = LoadFileAllocSized(u"engine\\pcx.fnc");
  if (file.Failed()) return file;
  const Result<CodeModule*> module = LoadCodeModule(file.value.data, file.value.size);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(file.value.data));
  if (module.Failed()) return module;
  PcxModule = module.value;
  const Result<CodeModuleEntry> encoder = GetCodeModuleFunction(3, PcxModule);
  if (encoder.Failed()) return encoder;
  // Both entries are looked up before either is stored, so a failed lookup leaves PcxEncoder and
  // PcxDecoder as they were, though PcxModule is already set.
  const Result<CodeModuleEntry> decoder = GetCodeModuleFunction(2, PcxModule);
  if (decoder.Failed()) return decoder;
  PcxEncoder = encoder.value;
  PcxDecoder = decoder.value;
  return Success();
}

// A failure returns at once, with the earlier blocks still held in their globals.
Status AllocateStartBuffers() {
  if (const Status s = AllocateInto(TickerMessages, TICKER_LINES * TICKER_LINE_UNITS * 2); s.Failed()) return s;
  char16_t* lobby = nullptr;
  if (const Status s = AllocateInto(lobby, LOBBY_LINE_COUNT * LOBBY_LINE_UNITS * 2); s.Failed()) return s;
  for (uint32_t i = 0; i < LOBBY_LINE_COUNT; ++i) LobbyLineTexts[i] = lobby + i * LOBBY_LINE_UNITS;
  if (const Status s = AllocateInto(FrontEndWorkBlock, FRONT_END_WORK_BYTES); s.Failed()) return s;
  if (const Status s = AllocateInto(SessionListPointers, SESSION_LIST_ENTRIES * 4); s.Failed()) return s;
  if (const Status s = AllocateInto(SessionList, SESSION_LIST_ENTRIES * SESSION_ENTRY_BYTES); s.Failed()) return s;
  if (const Status s = AllocateInto(PlayerStatusTexts, PLAYER_STATUS_TEXT_BYTES); s.Failed()) return s;
  if (const Status s = AllocateInto(StatusNameBuffer, STATUS_NAME_BUFFER_BYTES); s.Failed()) return s;
  for (void*& buffer : FlightKeyframeBuffers)
    if (const Status s = AllocateInto(buffer, FLIGHT_MATRIX_BYTES); s.Failed()) return s;
  for (void*& buffer : FlightCoefficientBuffers)
    if (const Status s = AllocateInto(buffer, FLIGHT_VECTOR_BYTES); s.Failed()) return s;
  // The player state records live in PlayerStateStore.
  if (const Status s = AllocateInto(LocalPlayerPicture, LOCAL_PICTURE_BYTES); s.Failed()) return s;
  if (const Status s = AllocPowerDemandList(); s.Failed()) return s;
  if (const Status s = AllocateInto(MenuPageWorkBlock, MENU_PAGE_WORK_BYTES); s.Failed()) return s;
  // The set-up records live in PlayerSetupTable: one player, this machine.
  PlayerSetupCount.store(1);
  LocalPlayerIndex = 0;
  PlayerSetupRecord& host = PlayerSetupTable[0];
  host.PlayerId = 0;
  std::memset(host.Name, 0, sizeof(host.Name));
  host.LobbyFlags[0] = 0;
  host.PictureFlags = 0;
  // The list covers the whole table and not just the one player counted above, so the entries past
  // the first are valid pointers too.
  for (uint32_t i = 0; i < MAX_PARTICIPANTS; ++i) PlayerSetupList[i] = &PlayerSetupTable[i];
  char16_t* texts = nullptr;
  if (const Status s = AllocateInto(texts, TEMPLATE_TEXT_COUNT * TEMPLATE_TEXT_BYTES); s.Failed()) return s;
  // The size is in bytes while the pointer counts 16-bit units, hence the halving: text 2 starts
  // at unit 512, which is byte 1024.
  for (uint32_t i = 0; i < TEMPLATE_TEXT_COUNT; ++i) TemplateTextBuffers[i] = texts + i * TEMPLATE_TEXT_BYTES / 2;
  return Success();
}

// When the surface cannot be locked, nothing is drawn or presented; DrawIntroFrame differs in that
// it presents anyway.
void ClearDisplay() {
  if (GraphicsVectors.Lock().Failed()) return;
  const ClipRect all{0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight)};
  GraphicsVectors.FillRectBlend(DisplaySurface, BLACK, 0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight), all);
  GraphicsVectors.Unlock();
  GraphicsVectors.Present(DisplaySurface);
}

void DrawIntroFrame(const GfxResource* frame) {
  const MovieSize size = GetMovieSize();
  // Centres the movie: 640 x 480 on an 800 x 600 screen starts at (80, 60). The casts come before
  // the subtraction so that a movie wider than the screen gives a negative origin, cut by the clip
  // rectangle, and not a huge unsigned number.
  const int32_t x = (int32_t(ScreenWidth) - int32_t(size.width)) / 2;
  const int32_t y = (int32_t(ScreenHeight) - int32_t(size.height)) / 2;
  if (GraphicsVectors.Lock().Ok()) {
    const ClipRect all{0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight)};
    GraphicsVectors.DrawImage(DisplaySurface, frame, 0, x, y, all);
    GraphicsVectors.Unlock();
  }
  GraphicsVectors.Present(DisplaySurface);
}

enum class IntroInput { NONE, SKIP, ESCAPE };

// Takes at most one key event per call and looks at the mouse when there is none. Mouse events of
// a type outside 4 to 7 are used up without effect.
IntroInput TakeIntroInput() {
  if (const std::optional<KeyEvent> key = KeyboardVectors.GetKeyEvent())
    return key->Code == KEY_ESCAPE ? IntroInput::ESCAPE : IntroInput::SKIP;
  if (const std::optional<MouseEventTaken> event = MouseVectors.GetMouseEvent())
    if (event->Type >= MOUSE_FIRST_RELEASE && event->Type <= MOUSE_LAST_RELEASE) return IntroInput::SKIP;
  return IntroInput::NONE;
}

// Plays the open movie until its end or a skip; sets `next` for Esc.
Status PlayOpenMovie(uint32_t& n) {
  for (;;) {
    KernelVectors.TimerVectors.PumpMessages();
    const IntroInput input = TakeIntroInput();
    // The argument is the caller's loop counter. Escape in movie 2 sets it to 8, the caller's
    // increment makes it 9, and movies 3 to 8 are passed over.
    if (input == IntroInput::ESCAPE) n = INTRO_AFTER_ESCAPE;
    if (input != IntroInput::NONE) return Success();
    // With no frame due, the loop waits briefly for messages and then polls input again instead of
    // spinning.
    if (IntroFrameCount.load() == 0) {
      SystemVectors.WaitForMessages(INTRO_WAIT_MS);
      continue;
    }
    GfxResource* shown = nullptr;
    // Catches up after a delay by decoding up to three due frames and drawing just the last. With
    // five due, this pass decodes three and the next one two, and input is polled in between, so a
    // skip still works on a slow machine.
    for (uint32_t k = 0; k < INTRO_FRAMES_PER_PASS && IntroFrameCount.load() != 0; ++k) {
      // The count was seen above zero and nothing but this loop lowers it while the movie plays,
      // so the subtraction cannot wrap even if the timer raises it at the same moment.
      IntroFrameCount.fetch_sub(1);
      const Result<GfxResource*> frame = GetNextMovieFrame();
      if (frame.Failed()) return Success();  // the end of the movie (or a damaged frame) ends it
      shown = frame.value;
    }
    if (shown != nullptr) DrawIntroFrame(shown);
  }
}

}  // namespace

// With these defaults the front end returns at once, and GameMain goes straight on to closing the
// network.
GameMainCallTable GameMainCalls = {.RunFrontEnd = NoFrontEnd, .RegisterInterfaceGroups = NoGroups};

FileHandle ExtraArchives[EXTRA_ARCHIVE_COUNT] = {};
SampleHandle* ButtonSamples[BUTTON_SAMPLE_COUNT] = {};
CodeModule* PcxModule = nullptr;
CodeModuleEntry PcxEncoder = nullptr;
CodeModuleEntry PcxDecoder = nullptr;
GfxResource* StatPanelImage = nullptr;
// Twelve characters and the NUL fill the array exactly; the digits at 6 and 7 are changed in
// place.
char16_t ScreenshotName[SCREENSHOT_NAME_UNITS] = u"screen00.pcx";
char16_t OverlayTextBuffers[OVERLAY_TEXT_COUNT][OVERLAY_TEXT_UNITS] = {};
uint32_t VideoMessageVolume = 0;
std::atomic<uint32_t> IntroFrameCount{0};

char16_t (*TickerMessages)[TICKER_LINE_UNITS] = nullptr;
char16_t* LobbyLineTexts[LOBBY_LINE_COUNT] = {};
uint8_t* FrontEndWorkBlock = nullptr;
uint8_t** SessionListPointers = nullptr;
uint8_t* SessionList = nullptr;
char16_t* PlayerStatusTexts = nullptr;
char16_t* StatusNameBuffer = nullptr;
void* FlightKeyframeBuffers[FLIGHT_CHANNELS] = {};
void* FlightCoefficientBuffers[FLIGHT_CHANNELS] = {};
uint8_t* LocalPlayerPicture = nullptr;
uint8_t* MenuPageWorkBlock = nullptr;
char16_t* TemplateTextBuffers[TEMPLATE_TEXT_COUNT] = {};
PlayerSetupRecord* PlayerSetupList[MAX_PARTICIPANTS] = {};

// Does nothing but count, so that decoding and drawing stay with the loop in PlayOpenMovie.
void OnIntroFrameTimer() { IntroFrameCount.fetch_add(1); }

Status InitGameSubsystems() {
  if (const Status s = AllocLoopingSoundTable(); s.Failed()) return s;
  if (const Status s = BuildFogFadeTable(); s.Failed()) return s;
  if (const Status s = BuildFadeStepTable(); s.Failed()) return s;
  if (const Status s = InitSoftwareRasterizer(); s.Failed()) return s;
  const Result<PrimitiveList*> list = CreatePrimitiveList(PRIMITIVE_CAPACITY);
  if (list.Failed()) return list;
  return Success();
}

// Tries each name by opening it and keeps the first that fails to open, whatever the reason.
// Numbers below the stored digits are not tried.
void FindFreeScreenshotName() {
  constexpr uint32_t TENS = SCREENSHOT_DIGITS_AT, UNITS = SCREENSHOT_DIGITS_AT + 1;
  for (;;) {
    const Result<FileHandle> file = OpenFile(0, ScreenshotName);
    if (file.Failed()) return;
    CloseFile(file.value);
    if (ScreenshotName[UNITS] != u'9') {
      ++ScreenshotName[UNITS];
      continue;
    }
    // Carry into the tens: after screen09.pcx the next name tried is screen10.pcx.
    ScreenshotName[UNITS] = u'0';
    if (ScreenshotName[TENS] == u'9') {
      ScreenshotName[TENS] = u'0';  // all hundred taken: start again at 00
      return;
    }
    ++ScreenshotName[TENS];
  }
}

// The start goes on without an extra archive, an overlay text or the keyboard picture text. A
// button sample, a string table, the PCX module or the panel image that fails to load ends it with
// that failure.
Status InitGameData() {
  LoadMovieDirectory();
  for (uint32_t i = 0; i < EXTRA_ARCHIVE_COUNT; ++i) {
    const Result<FileHandle> archive = OpenArchive(EXTRA_ARCHIVE_NAMES[i]);
    ExtraArchives[i] = archive.Failed() ? nullptr : archive.value;  // a missing archive is no error
  }
  if (const Status s = LoadButtonSamples(); s.Failed()) return s;
  FindFreeScreenshotName();
  BindOverlayTexts();
  if (const Status s = GameMainCalls.RegisterInterfaceGroups(); s.Failed()) return s;
  for (const StringTableFile& table : STRING_TABLES)
    if (const Status s = LoadStringTable(table.slot, table.name); s.Failed()) return s;
  if (const Result<char16_t*> keys = GetString(KEYBOARD_PICTURE_TEXT); keys.Ok())
    SetTextImageSet(CursorImageSet, keys.value);
  TakeVolumeSettings();
  if (const Status s = InitAi(); s.Failed()) return s;
  if (const Status s = LoadPcxModule(); s.Failed()) return s;
  const Result<GfxResource*> stat = GraphicsVectors.LoadGfxFile(u"gfx\\panel\\stat.gfx");
  if (stat.Failed()) return stat;
  StatPanelImage = stat.value;
  return AllocateStartBuffers();
}

Status PlayIntroMovies() {
  // The screen is cleared before the switch is looked up, so it turns black even when NOINTRO
  // skips the movies.
  ClearDisplay();
  ClearDisplay();
  if (KernelVectors.FindCommandSwitch(sizeof(NOINTRO_SWITCH), NOINTRO_SWITCH) != nullptr) return Success();
  char16_t name[] = u"flm\\intro0.flm";
  for (uint32_t n = 0; n <= INTRO_LAST; ++n) {
    name[INTRO_DIGIT_AT] = char16_t(u'0' + n);
    const Result<MovieOpenResult> opened = OpenMovie(MOVIE_OPEN_STREAMED, name);
    if (opened.Failed()) return Success();  // the intro ends at the first missing movie
    // The first frame is decoded before the timer runs and is not drawn. A failure here is
    // returned as an error, whereas a failed frame in PlayOpenMovie just ends that movie.
    const Result<GfxResource*> first = GetNextMovieFrame();
    if (first.Failed()) {
      CloseMovie();
      return first;
    }
    // Reset before the timer starts; ticks left from the previous movie would rush the first
    // frames of this one, and leftover input could skip it.
    IntroFrameCount.store(0);
    FlushGuiInput();
    KernelVectors.TimerVectors.StartTimer(opened.value.frameRate, OnIntroFrameTimer);
    const Status played = PlayOpenMovie(n);
    // Each way out of PlayOpenMovie leads here, so the timer is stopped before the movie it drives
    // is closed, after a skip as well as at the end.
    KernelVectors.TimerVectors.StopTimer(OnIntroFrameTimer);
    CloseMovie();
    if (played.Failed()) return played;
  }
  return Success();
}

Status ApplyDisplaySettings() {
  LoadSettingsFile();
  const uint32_t width = GetSettingDword(START_WIDTH, SETTING_WIDTH);
  const uint32_t height = GetSettingDword(START_HEIGHT, SETTING_HEIGHT);
  const uint32_t depth = GetSettingDword(START_DEPTH, SETTING_DEPTH);
  if (width == START_WIDTH && height == START_HEIGHT && depth == START_DEPTH) return Success();
  uint32_t device = GetSettingDword(0, SETTING_DEVICE);
  // Device numbers run from 0, so a stored 2 with two devices present is out of range and falls
  // back to 0.
  if (device >= CountDisplayDevices()) device = 0;
  if (const Status s = GraphicsVectors.SetVideoMode(width, height, depth, device); s.Failed()) return s;
  // The device as it stands after the mode change is written back, so a number replaced above does
  // not stay in the settings.
  SetSettingDword(uint32_t(CurrentDisplayDevice), SETTING_DEVICE);
  return Success();
}

void GameMain() {
  IgnoreFailure(MouseVectors.SetMouseCursor(0));
  FatalErrorVector(InitGameSubsystems());
  FatalErrorVector(InitGameData());
  FatalErrorVector(PlayIntroMovies());
  FatalErrorVector(ApplyDisplaySettings());
  FatalErrorVector(GameMainCalls.RunFrontEnd(FRONT_END_START_ROOM));
  // Reached once the front end has returned; the socket is closed before the provider is released.
  NetVectors.CloseDatagramSocket();
  NetVectors.ReleaseNetProvider();
}
