// The level session: StartLevel builds the level's screen (until the game
// screen exists, one full-screen map view), loads the level into it and
// starts the pacing; RunGameSession runs frames until one of the three exits;
// EndLevel frees everything the start and the load made, whatever step failed.
#include "session/level_session.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/graphics_vectors.h"
#include "graphics/primitive_list.h"
#include "graphics/scene.h"
#include "graphics/shadows.h"
#include "platform/settings.h"
#include "graphics/rasterizer.h"
#include "gui/frame_loop.h"
#include "gui/window_records.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/mouse_input.h"
#include "resources/archives.h"
#include "resources/movie_player.h"
#include "resources/resource_files.h"
#include "resources/string_tables.h"
#include "session/campaign.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/net/lockstep_session.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "session/net/net_transport.h"
#include "session/save_game.h"
#include "session/state_hash.h"
#include "shared/session_values.h"
#include "world/army_types.h"
#include "world/diplomacy.h"
#include "world/effects.h"
#include "world/fog_visibility.h"
#include "world/module_instances.h"
#include "world/module_types.h"
#include "world/path_grid.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/research.h"
#include "world/shots.h"
#include "world/terrain_queries.h"
#include "world/type_files.h"
#include "world/units.h"
#include "world/world_objects.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"
#include "world/ai/ai_parameters.h"
#include "world/effects.h"
#include "world/fog_shades.h"
#include "world/module_kinds.h"
#include "world/terrain_graphics.h"
#include "world/type_layouts.h"
#include "world/world_sound.h"
#include "resources/archives.h"
#include "platform/file_services.h"
#include "platform/sound_driver.h"

// LevelPath and CurrentLevelPath differ in lifetime. CurrentLevelPath names what is being played
// and is set at each start; LevelPath is what the front end finds afterwards. RunGameSession
// empties it when a level ends or is aborted, and leaves it alone on a quit.
char16_t LevelPath[LEVEL_PATH_UNITS] = {};
char16_t CurrentLevelPath[LEVEL_PATH_UNITS] = {};
char16_t LevelTitle[LEVEL_TITLE_UNITS] = {};
// -1 as long as the level has no ending. Otherwise it is the number of the outcome, used as the
// bit number in the campaign entry's masks and as the index of its film list.
int32_t LevelEnding = -1;
uint32_t LevelResult = 0;
// The four digits are rewritten by SelectLevelLoadingFilm for each level; SelectEndMovie reads the
// name when a level outside a campaign was won.
char16_t WinMovieName[LEVEL_TITLE_UNITS] = u"flm\\ende0000.flm";
uint32_t CurrentLevelNumber = 0;
int32_t CurrentCampaignNumber = -1;
uint8_t* LevelHeaderCopy = nullptr;
uint32_t LevelHeaderSize = 0;
FieldMap* LevelField = nullptr;
// A field handed over in memory in place of the level's field file. LoadLevel takes it once and
// clears both variables; from then on the block belongs to LevelField and is freed by UnloadLevel.
void* SuppliedLevelField = nullptr;
uint32_t SuppliedLevelFieldSize = 0;
const uint8_t* CampaignImage = nullptr;
uint32_t CampaignImageSize = 0;
LoadingProgressRecord LoadingProgress{};
// The first five dwords of the blocks of players 1 to 7: eye position, distance and angles. Index
// 0 is player 1. WriteLevelFromGame writes them back into the level file.
uint32_t PlayerStartBlocks[7][5] = {};
LevelSampleSet AmbientSamples{}, MusicSamples{};

namespace {

constexpr int32_t CAMERA_DISTANCE_MIN = 0x8000;
constexpr int32_t CAMERA_DISTANCE_MAX = 0x13000;
constexpr int32_t CAMERA_PITCH_MIN = -0x3c00;
constexpr int32_t CAMERA_PITCH_MAX = -0x1800;
constexpr int32_t CAMERA_ZOOM_SHIFT = 2;
constexpr uint32_t CREATE_PLACED = 6;  // counted and researched, as the level placed them
constexpr uint32_t GROUP_FILM = 0x20;
constexpr uint32_t PLAYER_IN_GAME = 1;
constexpr uint32_t CURSOR_WAIT = 6;
constexpr uint32_t CURSOR_ARROW = 0;
constexpr uint32_t LOADING_FRAMES_PER_STAGE = 8;
constexpr SettingOffset SETTING_SHADOWS_ON{0x1c};
constexpr uint32_t SHADOWS_ON_DEFAULT = 1;
constexpr SettingOffset SETTING_TEXTURE_DETAIL{0x30};
constexpr SettingOffset SETTING_VIEW_OPTIONS{0x5c};  // bit 0 yaw drags zoom, bit 1 they pitch, bit 2 swapped buttons

// Without the player interface's screen: a root and the map view filling it,
// laid out as a template so that opening relocates both.
struct LevelScreen {
  ScreenRootRecord root;
  WorldView view;
};
LevelScreen Screen;
bool BareScreenOpen = false;
bool LoadingFilmOpen = false;
uint32_t LoadingFilmFrames = 0;
WorldView* OpenView = nullptr;  // the open level's map view

// Holds the map view's object pool. It has to outlive the view and its units, so EndLevel frees it
// after both.
void* LevelWorkBuffer = nullptr;
void* LoadedTypeFiles[LOADED_TYPE_FILE_CAPACITY] = {};
uint32_t LoadedTypeFileCount = 0;
// Tells EndLevel whether the pace timer is running, as a start can fail before it gets that far.
bool PacingStarted = false;

// Clears the caller's pointer, so that a second release does nothing. It takes a void pointer by
// reference: for a pointer of another type the caller passes a copy and clears the original
// itself.
void ReleaseBlock(void*& block) {
  if (block != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
  block = nullptr;
}

void OnTick(WindowRecord*) {
  WorldView* view = OpenView;
  // Until the game screen's frame exists, the video messages' ticks run here.
  LevelPlayHooks.FrameStarted();
  ++SessionFrameCounter;
  RunNetMonitors();
  // The window tick's world upkeep: the water moves, the looping sounds are
  // silenced, set again by the objects' Animate and applied.
  StepWaterWaves();
  ResetLoopingSoundVolumes();
  RunWorldObjectOperation(view, OBJECT_OP_ANIMATE);
  UpdateLoopingSounds();
  // Scrolling at the screen's edge has the first say on the cursor shape. It answers 0 when it
  // does not scroll, and then what lies under the mouse decides.
  int32_t shape = ScrollViewAtScreenEdge(view);
  if (shape == 0) shape = WorldViewHover(ViewWindow(view), MouseX.load(), MouseY.load());
  IgnoreFailure(MouseVectors.SetMouseCursor(uint32_t(shape)));
}

Status OnClose(WindowRecord*) {
  BareScreenOpen = false;
  return Success();
}

void OnScreenKey(WindowRecord*, uint32_t key, uint32_t modifiers) { LevelPlayHooks.ScreenKey(key, modifiers); }

constexpr ScreenCallbacks CALLBACKS = {OnClose, OnTick, nullptr, OnScreenKey, nullptr};

// Built anew before each opening, because opening replaces the template links in the record
// itself. Links are offsets from the start of LevelScreen: the root's child is the offset of
// `view`, and the view's parent is offset 0, the root.
void LayOutScreen() {
  std::memset(static_cast<void*>(&Screen), 0, sizeof(Screen));
  WindowRecord& root = Screen.root.Window;
  root.Class = &WindowClass;
  root.NextSibling = TEMPLATE_NO_LINK;
  root.FirstChild = TemplateLink(offsetof(LevelScreen, view));
  root.Parent = TEMPLATE_NO_LINK;
  root.RightAnchor = root.BottomAnchor = ANCHOR_FULL;
  root.Width = TEMPLATE_UNRELOCATED;
  WindowRecord* view = ViewWindow(&Screen.view);
  view->Class = &WorldViewClass;
  view->NextSibling = TEMPLATE_NO_LINK;
  view->FirstChild = TEMPLATE_NO_LINK;
  view->Parent = TemplateLink(0);
  view->RightAnchor = view->BottomAnchor = ANCHOR_FULL;
  view->Flags = WINDOW_TAKES_FOCUS;
  view->Width = TEMPLATE_UNRELOCATED;
}

Result<WorldView*> OpenBareScreen() {
  LayOutScreen();
  OpenScreen(&Screen.root.Window, &CALLBACKS);
  BareScreenOpen = true;
  return &Screen.view;
}

void CloseBareScreen() {
  // OnClose clears the flag as well, so a screen that was closed from within the interface is not
  // closed a second time here.
  if (BareScreenOpen) IgnoreFailure(CloseScreen(&Screen.root.Window));
  BareScreenOpen = false;
}

bool ScreenOpen() { return LevelScreenRoutines.IsOpen(); }

WorldView* MapViewLink() { return OpenView; }
FieldMap* ViewFieldLink(WorldView* view) { return view != nullptr ? view->Field : nullptr; }

constexpr uint32_t Pow10(uint32_t n) { return n == 0 ? 1 : 10 * Pow10(n - 1); }

void CopyPath(char16_t* to, const char16_t* from) {
  uint32_t n = 0;
  for (; from != nullptr && from[n] != 0 && n + 1 < LEVEL_PATH_UNITS; ++n) to[n] = from[n];
  to[n] = 0;
}

// The title text: its first unit skipped, at most 31 of the rest examined, the
// characters a file name may not hold left out.
void TakeLevelTitle(uint32_t levelNumber) {
  LevelTitle[0] = 0;
  const Result<char16_t*> text = GetString(StringId(LEVEL_TITLE_TEXT_BASE + levelNumber));
  if (text.Failed() || text.value == nullptr || text.value[0] == 0) return;
  constexpr char16_t REFUSED[] = u"*<>\"/\\.?:|";
  uint32_t n = 0;
  for (uint32_t i = 1; i <= LEVEL_TITLE_UNITS - 1 && text.value[i] != 0; ++i) {
    const char16_t c = text.value[i];
    // The end of the range is moved back by one, so that the terminator of REFUSED is not one of
    // the characters searched for.
    if (std::find(std::begin(REFUSED), std::end(REFUSED) - 1, c) != std::end(REFUSED) - 1) continue;
    LevelTitle[n++] = c;
  }
  LevelTitle[n] = 0;
}

// Clears the participants' records before it binds new ones. A caller that needs something from
// the old records, such as StartLevel its local player, must read it beforehand.
void BindParticipants(uint32_t localPlayer) {
  ClearPlayerStates();
  const uint32_t count = std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  if (count == 0) {
    // No set-up pages yet: this machine alone, as player 1 (or the level's).
    IgnoreFailure(BindPlayerState(0, localPlayer, nullptr) != nullptr ? Success() : Failure(0));
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    PlayerSetupRecord& setup = PlayerSetupTable[i];
    setup.ReadyCount = 0;
    setup.Delivered = 1;
    setup.KeepAlive.store(GAME_KEEP_ALIVE);
    const uint32_t id = setup.PlayerId;
    // An id outside the table is passed over, and of two set-up entries with the same id the first
    // one keeps the record.
    if (id < PARTICIPANT_COUNT && PlayerStates[id] == nullptr) (void)BindPlayerState(id, setup.PlayerNumber, setup.Name);
  }
}

// A name from the level's header into a path buffer, with a new extension.
void NameFromLevel(const uint8_t* level, uint32_t field, const char16_t* extension, char16_t* out) {
  const uint8_t* at = level + ReadU32(level + field);
  // The units are read from the bytes one at a time up to the terminator, and a name that is too
  // long is cut. The offset is not tested here: the level must have passed CheckLevelFile.
  uint32_t n = 0;
  for (; n + 1 < FILE_PATH_UNITS && ReadU16(at + 2 * n) != 0; ++n) out[n] = char16_t(ReadU16(at + 2 * n));
  out[n] = 0;
  if (extension != nullptr) SetNameExtension(out, extension);
}

Result<LoadedFile> LoadWhole(char16_t* path) { return LoadFileAllocSized(path); }

// Loads and registers the files of one list. The names in the list may carry another extension, so
// it is replaced before loading. The first failure ends the list; files already loaded stay
// recorded for UnloadLevel.
Status LoadTypeList(const uint8_t* level, uint32_t listField, const char16_t* extension,
                    Status (*registerFile)(const TypeFileImage&, const char16_t*)) {
  const LevelNameList list = ReadNameList(level, listField);
  for (uint32_t i = 0; i < list.count; ++i) {
    char16_t name[FILE_PATH_UNITS];
    CopyListName(level, list, i, name);
    SetNameExtension(name, extension);
    // Tested before loading, so that no file is in memory without a slot to free it from.
    if (LoadedTypeFileCount >= LOADED_TYPE_FILE_CAPACITY) return Failure(ERROR_TOO_MANY_TYPE_FILES);
    const Result<LoadedFile> file = LoadWhole(name);
    if (file.Failed()) return file;
    // Recorded before it is registered: if registering fails, UnloadLevel still finds the block.
    LoadedTypeFiles[LoadedTypeFileCount++] = file.value.data;
    const Status registered = registerFile({static_cast<uint8_t*>(file.value.data), file.value.size}, name);
    if (registered.Failed()) return registered;
    LoadingProgressStep();
  }
  return Success();
}

// Four group bytes, with bit i standing for player i. 0x0E holds players 1, 2 and 3 and sets the
// pairs 1-2, 1-3 and 2-3; in a level for two players only 1-2 remains. Bit 0 has no effect, as the
// loops start at player 1.
void ApplyGroups(const uint8_t* level, uint32_t groupsField, uint32_t value) {
  const uint32_t players = std::min<uint32_t>(ReadU32(level + LEV_PLAYERS), PLAYER_COUNT - 1);
  for (uint32_t g = 0; g < 4; ++g) {
    const uint8_t group = level[groupsField + g];
    for (uint32_t i = 1; i <= players; ++i)
      for (uint32_t j = i + 1; j <= players; ++j)
        if ((group >> i & 1) != 0 && (group >> j & 1) != 0) SetRelation(GROUP_FILM, GROUP_FILM, value, value, i, j);
  }
}

void SetCameraFromBlock(WorldView* view, const uint8_t* level, uint32_t player) {
  // Player 0 has no block, and PlayerBlockOffset would reach before the first one. The camera then
  // stays as it is.
  if (player < 1 || player > LEVEL_PLAYER_BLOCKS) return;
  const uint32_t at = PlayerBlockOffset(player);
  // The lower half is the yaw, taken without a sign, the upper half the pitch with one. Position
  // and angles are both set before the view is aimed at the terrain, as the aim follows from them.
  const uint32_t angles = ReadU32(level + at + LPB_ANGLES);
  SetViewCameraPosition(view, ReadS32(level + at + LPB_EYE_X), ReadS32(level + at + LPB_EYE_Y),
                        ReadS32(level + at + LPB_EYE_Z));
  SetViewCameraAngles(view, ReadS32(level + at + LPB_DISTANCE), int32_t(angles & 0xffff), int32_t(int16_t(angles >> 16)),
                      CAMERA_ZOOM_SHIFT);
  RetargetViewOnTerrain(view);
  CommitViewZoom(view);
}

// In the order the types refer to each other: effects, shots, modules, armies.
struct TypeList {
  uint32_t field;
  const char16_t* extension;
  Status (*load)(const TypeFileImage& image, const char16_t* name);
};
constexpr TypeList TYPE_LISTS[] = {{LEV_EFF_LIST, u"eff", LoadEffectTypes},
                                   {LEV_SHT_LIST, u"sht", LoadShotTypes},
                                   {LEV_MDL_LIST, u"mdl", LoadModuleTypes},
                                   {LEV_ARM_LIST, u"arm", LoadArmyTypes}};

constexpr uint32_t LOAD_STAGE_5_STEPS = 6;
constexpr uint32_t LOAD_STAGE_SOUNDS = 6;
constexpr uint32_t SOUND_LISTING_RECORDS = 4096;  // the main archive's entries all take a record
constexpr uint32_t AMBIENT_NUMBERS = 0x360, MUSIC_NUMBERS = 0x350;

// Slot numbers of the sound bank: the name's trailing number, below 256.
void LoadSoundBankName(const char16_t* folder, const char16_t* listed) {
  char16_t path[FILE_PATH_UNITS];
  // A name with a backslash already has its folder, a bare one gets the pattern's folder in front.
  // With "sound\bank\" and "horn007.sam" the path is "sound\bank\horn007.sam" and the slot 7.
  uint32_t n = 0;
  bool hasFolder = false;
  for (uint32_t i = 0; listed[i] != 0; ++i) hasFolder |= listed[i] == u'\\';
  if (!hasFolder)
    for (; folder[n] != 0 && n + 1 < FILE_PATH_UNITS; ++n) path[n] = folder[n];
  for (uint32_t i = 0; listed[i] != 0 && n + 1 < FILE_PATH_UNITS; ++i) path[n++] = listed[i];
  path[n] = 0;
  const uint32_t slot = ParseTrailingNumber(path);
  // A number past the table is ignored, and the first sound with a number keeps the slot. A name
  // without digits counts as 0.
  if (slot >= LOOPING_SOUND_SLOTS || LoopingSoundTable[slot].Sample != nullptr) return;
  // A sound that cannot be made leaves its slot empty.
  const Result<LoopingSoundSlot*> made = CreateLoopingSound(path);
  if (made.Failed()) return;
  // CreateLoopingSound may pick a slot of its own. The contents are then moved to the numbered
  // slot and the other one is cleared, so that the sample has one owner and FreeLevelSounds does
  // not free it twice.
  if (made.value != &LoopingSoundTable[slot]) {
    LoopingSoundTable[slot] = *made.value;
    *made.value = {};
  }
}

// The bank's pattern ("sound\bank\*.sam"): its names from the main archive,
// or from the disk folder when the archive has none; one progress step each.
Status LoadSoundBank(const uint8_t* level) {
  char16_t pattern[FILE_PATH_UNITS];
  NameFromLevel(level, LEV_SOUND_PATTERN, u"sam", pattern);
  char16_t folder[FILE_PATH_UNITS];
  // `cut` ends just behind the last backslash. Without one it stays 0 and the folder is empty.
  uint32_t cut = 0;
  for (uint32_t i = 0; pattern[i] != 0; ++i)
    if (pattern[i] == u'\\') cut = i + 1;
  for (uint32_t i = 0; i < cut; ++i) folder[i] = pattern[i];
  folder[cut] = 0;
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(SOUND_LISTING_RECORDS * LISTING_RECORD_BYTES);
  if (block.Failed()) return block;
  auto* names = static_cast<char16_t*>(block.value);
  uint32_t count = 0;
  if (MainArchive != 0) {
    const Result<ArchiveListing> listed =
        ListArchiveEntries(SOUND_LISTING_RECORDS * LISTING_RECORD_BYTES, names, pattern, MainArchive);
    if (listed.Ok()) count = listed.value.count;
  }
  // The disk is listed when there is no main archive, when its listing failed and when it has no
  // matching entry. No sounds at all is no error: the count stays 0 and the bank is empty.
  if (count == 0)
    count = ListDirectory(LIST_FILES, 0, SOUND_LISTING_RECORDS * LISTING_RECORD_BYTES, names, pattern).count;
  // FramesShown is carried over, since the film has already run that far and the new stage must
  // not start it from frame 0.
  LoadingProgress = {LOAD_STAGE_SOUNDS, 0, count, LoadingProgress.FramesShown};
  for (uint32_t i = 0; i < count; ++i) {
    LoadSoundBankName(folder, names + i * LISTING_RECORD_UNITS);
    LoadingProgressStep();
  }
  void* listing = block.value;
  ReleaseBlock(listing);
  return Success();
}

// "sound\" + kind + two digits of n + ".sam"; a missing or bad file is no sample.
SampleHandle* LoadNumberedSample(const char16_t* kind, uint32_t number) {
  // Number 0 means that the level names no sample for this place. Of larger numbers the last two
  // digits count: 7 gives "07", 123 gives "23".
  if (number == 0) return nullptr;
  char16_t path[FILE_PATH_UNITS] = u"sound\\";
  uint32_t n = 6;
  for (uint32_t i = 0; kind[i] != 0; ++i) path[n++] = kind[i];
  path[n++] = char16_t(u'0' + number / 10 % 10);
  path[n++] = char16_t(u'0' + number % 10);
  // The loop goes over the whole array, terminator included, and so also ends the path.
  for (const char16_t c : u".sam") path[n++] = c;
  const Result<LoadedFile> file = LoadFileAllocSized(path);
  if (file.Failed()) return nullptr;
  const Result<SampleHandle*> sample =
      file.value.size <= UINT32_MAX
          ? SoundVectors.LoadSample(static_cast<const uint8_t*>(file.value.data), uint32_t(file.value.size))
          : Result<SampleHandle*>(Failure(ERROR_FILE_TOO_LARGE));
  // The file image is given back whether or not a sample came out of it.
  FreeBlock(file.value.data);
  return sample.Ok() ? sample.value : nullptr;
}

void LoadSampleSet(LevelSampleSet& set, const uint8_t* level, uint32_t numbers, const char16_t* kind) {
  set = {};
  for (uint32_t i = 0; i < LEVEL_SAMPLE_COUNT; ++i) set.Samples[i] = LoadNumberedSample(kind, ReadU32(level + numbers + 4 * i));
  set.Countdown = 1;
}

void FreeSampleSet(LevelSampleSet& set) {
  // The voice is stopped first, as it may still be playing one of the samples freed next.
  if (set.Voice != nullptr) SoundVectors.StopVoice(set.Voice);
  for (SampleHandle* sample : set.Samples)
    if (sample != nullptr) SoundVectors.FreeSample(sample);
  set = {};
}

Status LoadLevelSounds(const uint8_t* level) {
  // The table comes first, because the bank's sounds are entered in it.
  if (const Status table = AllocLoopingSoundTable(); table.Failed()) return table;
  if (const Status bank = LoadSoundBank(level); bank.Failed()) return bank;
  LoadSampleSet(AmbientSamples, level, AMBIENT_NUMBERS, u"level");
  LoadSampleSet(MusicSamples, level, MUSIC_NUMBERS, u"music");
  return Success();
}

void FreeLevelSounds() {
  // There is no table when the start failed before the sounds, and UnloadLevel calls this all the
  // same.
  if (LoopingSoundTable != nullptr)
    for (uint32_t i = 0; i < LOOPING_SOUND_SLOTS; ++i) FreeLoopingSound(&LoopingSoundTable[i]);
  FreeLoopingSoundTable();  // the view's table lives as long as its level
  FreeSampleSet(AmbientSamples);
  FreeSampleSet(MusicSamples);
}

uint32_t RootKindOf(const ArmyType& army) {
  const ModuleType* root = ModuleTypeById(army.Root().ModuleId(0));
  // MODULE_KIND_COUNT stands for "no root known" and matches none of the kinds compared with it.
  return root != nullptr ? root->Kind() : MODULE_KIND_COUNT;
}

// Players who start with builders alone get the supply, both extractors and
// the power plant to place: the last buildable army of each root kind (the
// two extractors told apart by the resource they take). Without a supply or
// a power plant nobody gets any; a missing extractor is left out.
void GiveStartingBuildings(WorldView* view) {
  constexpr uint32_t ARMY_BUILDABLE = 0x1;
  const ArmyType *supply = nullptr, *power = nullptr, *extractors[2] = {};
  // Later armies replace earlier ones of the same kind, so the last in table order is taken. The
  // extractor index is 0 or 1 by whether the root's first kind parameter is zero.
  for (const ArmyType& army : ArmyTypeTable) {
    if (army.Record == nullptr || (army.Flags() & ARMY_BUILDABLE) == 0) continue;
    const uint32_t kind = RootKindOf(army);
    if (kind == MODULE_KIND_ARMY_SUPPLY) supply = &army;
    if (kind == MODULE_KIND_POWER_PLANT) power = &army;
    if (kind == MODULE_KIND_EXTRACTOR) {
      const ModuleType* root = ModuleTypeById(army.Root().ModuleId(0));
      extractors[root->Word(MT_KIND_PARAMETER_1) != 0 ? 1 : 0] = &army;
    }
  }
  if (supply == nullptr || power == nullptr || UnitPool == nullptr) return;
  // Sorts the placed units by player into builders and the rest. A unit whose root module or type
  // is not found counts as the rest, and one such unit is enough to keep its player from getting
  // the buildings.
  bool builders[PLAYER_COUNT] = {}, others[PLAYER_COUNT] = {};
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    const UnitRecord& unit = UnitPool[i];
    if (unit.Object == 0 || IsTemporaryUnit(&unit) || unit.Player >= PLAYER_COUNT || UnitObject(view, &unit) == nullptr)
      continue;
    const ModuleInstance* root = ModuleAt(unit.RootModule);
    const uint32_t kind = root != nullptr && root->Type != nullptr ? root->Type->Kind() : MODULE_KIND_COUNT;
    (kind == MODULE_KIND_BUILDER ? builders : others)[unit.Player] = true;
  }
  const uint32_t players = GameCountersRecord.PlayerCount;
  for (uint32_t p = 1; p <= players && p < PLAYER_COUNT; ++p) {
    if (!builders[p] || others[p]) continue;
    PlayerRecord& record = PlayerRecords[p];
    // The list is started over and takes four entries at most, in the order supply, extractors,
    // power plant.
    record.PlacementCount = 0;
    for (const ArmyType* army : {supply, extractors[0], extractors[1], power})
      if (army != nullptr) record.PlacementList[record.PlacementCount++] = ArmyTypeReference(army);
  }
}

// In memory an object holds pointers, so the pool may need more than 4 MB.
constexpr uint32_t WORK_BUFFER_BYTES =
    std::max<uint32_t>(LEVEL_WORK_BUFFER_BYTES, GAME_OBJECT_POOL_CAPACITY * sizeof(WorldObject));

}  // namespace

WorldView* LevelMapView() { return MapViewLink(); }

// The entries have defaults that do nothing or report success, so the session calls them without
// testing for null. The same holds for the play hooks further down.
LevelViewHookTable LevelViewHooks = {
    .PrepareMapView = [](WorldView*) {},
    .LoadOverlays = [] { return Success(); },
    .FreeOverlays = [] {},
};
// The defaults open and close the bare screen. Whoever replaces Open must replace IsOpen and Close
// with it: ScreenOpen asks IsOpen, and both the wait for the start and RunGameSession stop when it
// says no.
LevelScreenRoutineTable LevelScreenRoutines = {
    .Open = OpenBareScreen,
    .IsOpen = [] { return BareScreenOpen; },
    .LevelLoaded = [](WorldView*) { return Success(); },
    .DrawLoading = [] {},
    .SetLoadingPicture = [](GfxResource*) {},
    .ShowGame = [] {},
    .Close = CloseBareScreen,
    .PlayEndSequence = [] {},
};
LevelPlayHookTable LevelPlayHooks = {
    .LevelLoaded = [] {},
    .LevelPlaying = [](uint32_t) {},
    .LevelStopping = [] {},
    .FrameStarted = [] {},
    .ScreenKey = [](uint32_t, uint32_t) {},
};

// Eight loading-film frames a stage, spread over the stage's steps; every
// eighth frame on the way is shown too. Then one step, so that network turns
// go on while loading.
void LoadingProgressStep() {
  LoadingProgressRecord& p = LoadingProgress;
  ++p.Step;
  // A stage without steps, such as an empty list of type files, counts as one step and does not
  // divide by zero.
  const uint32_t steps = std::max<uint32_t>(p.Steps, 1);
  // In stage 1 with 6 steps the third step aims at frame 8 + 8 * 3 / 6 + 1 = 13. Coming from frame
  // 5, the loop first shows frame 8 and then the line after it shows 13.
  const uint32_t target = LOADING_FRAMES_PER_STAGE * p.Stage + LOADING_FRAMES_PER_STAGE * p.Step / steps + 1;
  for (uint32_t m = (p.FramesShown / LOADING_FRAMES_PER_STAGE + 1) * LOADING_FRAMES_PER_STAGE; m < target;
       m += LOADING_FRAMES_PER_STAGE)
    ShowLoadingFrame(m);
  if (target > p.FramesShown) ShowLoadingFrame(target);
  GameTick();
}

// Decodes loading-film frames until `frames` have been decoded (stopping at
// the film's end), then redraws the screens.
void ShowLoadingFrame(uint32_t frames) {
  // FramesShown only rises here, even when no film is open, so the steps keep their count without
  // one.
  LoadingProgress.FramesShown = std::max(LoadingProgress.FramesShown, frames);
  while (LoadingFilmOpen && LoadingFilmFrames < frames) {
    if (GetNextMovieFrame().Failed()) {
      LoadingFilmFrames = frames;  // the end, or a damaged frame: the picture stays
      break;
    }
    ++LoadingFilmFrames;
  }
  // Without a view or an open screen nothing is drawn; the film still advances.
  if (OpenView != nullptr && ScreenOpen()) {
    DrawAllScreens();
    GraphicsVectors.Present(DisplaySurface);
  }
}

namespace {

// The level's technology file, checked and bound to research.
Status LoadLevelTechnology(const uint8_t* level) {
  char16_t name[FILE_PATH_UNITS];
  NameFromLevel(level, LEV_TECHNOLOGY_NAME, u"tec", name);
  const Result<LoadedFile> tec = LoadWhole(name);
  if (tec.Failed()) return tec;
  // The table is set before the check, so that UnloadLevel frees the file if the check fails.
  TechnologyTable = static_cast<const uint8_t*>(tec.value.data);
  if (CheckTechnologyFile(TechnologyTable, tec.value.size).Failed()) {
    CopyPath(ErrorParameterTexts[0], CurrentLevelPath);
    return Failure(ERROR_TECHNOLOGY_DAMAGED);
  }
  // Research gets the entries behind the file's first 0x200 bytes. They stay in the loaded image
  // and must be unbound when it is freed.
  BindTechnologyEntries(TechnologyTable + TEC_ENTRIES, TEC_ENTRY_COUNT);
  return Success();
}

// The type files the level lists, with the loading progress counting them.
Status LoadLevelTypes(const uint8_t* level) {
  // The files of all four lists are added up first, so that the progress runs through them as one
  // stage.
  uint32_t typeFiles = 0;
  for (const TypeList& list : TYPE_LISTS) typeFiles += ReadNameList(level, list.field).count;
  LoadingProgress = {0, 0, typeFiles, LoadingProgress.FramesShown};
  for (const TypeList& list : TYPE_LISTS) {
    const Status loaded = LoadTypeList(level, list.field, list.extension, list.load);
    if (loaded.Failed()) return loaded;
    // The module types name effects that name shots: resolved before them.
    if (list.field == LEV_SHT_LIST)
      if (const Status resolved = ResolveEffectReferences(); resolved.Failed()) return resolved;
  }
  return Success();
}

// Terrain, unit, shot and effect graphics, loading stages 1 to 4 after the
// field: a new level loads the terrain's tiles, a saved game reloads them
// over its field.
Status LoadLevelGraphics(const uint8_t* level, WorldView* view,
                         Status (*terrainLoad)(FieldMap*, const char16_t*, const char16_t*)) {
  char16_t name[FILE_PATH_UNITS];
  char16_t variant[FILE_PATH_UNITS];
  // The terrain set and its variant have a buffer each, since both names are needed in one call;
  // `name` is used again for the later graphics.
  NameFromLevel(level, LEV_TERRAIN_SET_NAME, nullptr, name);
  NameFromLevel(level, LEV_TERRAIN_VARIANT_NAME, nullptr, variant);
  if (const Status terrain = terrainLoad(LevelField, name, variant); terrain.Failed()) return terrain;
  // The terrain load brings all 26 variants or fails: the range is what is left to check.
  if (const Status shots = ValidateShotDamageTables(nullptr); shots.Failed()) return shots;

  LoadingProgress.Stage = 2;
  if (const Status pool = AllocModulePool(); pool.Failed()) return pool;
  NameFromLevel(level, LEV_UNIT_GRAPHICS_NAME, nullptr, name);
  if (const Status graphics = LoadUnitGraphics(name, view); graphics.Failed()) return graphics;

  LoadingProgress.Stage = 3;
  NameFromLevel(level, LEV_SHOT_GRAPHICS_NAME, nullptr, name);
  if (const Status shots = LoadShotGraphics(name); shots.Failed()) return shots;
  LoadingProgress.Stage = 4;
  LoadingProgress.Step = 0;
  NameFromLevel(level, LEV_EFFECT_GRAPHICS_NAME, nullptr, name);
  return LoadEffectGraphics(name);
}

// The field and the graphics are in place by now. What is left counts as six steps, taken by
// LoadingProgressStep.
void StartLevelStageFive() {
  LoadingProgress.Stage = 5;
  LoadingProgress.Step = 0;
  LoadingProgress.Steps = LOAD_STAGE_5_STEPS;
}

// The level's light sets, the view's ambient light, fog, field, camera and sun.
void SetUpLevelView(const uint8_t* level, WorldView* view) {
  // The field is set before the camera, as the camera is aimed at the field's terrain. The light
  // is the plain set A; the cycle changes it later if the level has a period.
  LevelLightA = ReadLightSetA(level);
  LevelLightB = ReadLightSetB(level);
  SetViewAmbientAndFog(view, LevelLightA.Colours);
  SetViewField(view, LevelField);
  SetCameraFromBlock(view, level, view->ViewPlayer);
  SetViewLight(view, int32_t(LevelLightA.SunAngles & 0xffff), int32_t(int16_t(LevelLightA.SunAngles >> 16)),
               int32_t(LevelLightA.SecondAngles & 0xffff), int32_t(int16_t(LevelLightA.SecondAngles >> 16)));
  LoadingProgressStep();
}

}  // namespace

// Fills the globals of the level from its image. Each block goes into its global as soon as it is
// made, so a failure at any point can simply return: EndLevel calls UnloadLevel, which frees what
// is there. `level` itself stays with the caller.
Status LoadLevel(uint8_t* level, uint32_t size, WorldView* view) {
  LoadedTypeFileCount = 0;
  const Status checked = CheckLevelFile(level, size, CurrentLevelPath);
  if (checked.Failed()) return checked;
  // Only the header part is copied; the placements are used once below and not kept.
  LevelHeaderSize = ReadU32(level + LEV_PLACEMENTS);
  const Result<void*> header = KernelVectors.MemoryVectors.Allocate(LevelHeaderSize);
  if (header.Failed()) return header;
  LevelHeaderCopy = static_cast<uint8_t*>(header.value);
  std::memcpy(LevelHeaderCopy, level, LevelHeaderSize);
  CurrentLevelNumber = ReadU32(level + LEV_LEVEL_NUMBER);
  CurrentCampaignNumber = ReadS32(level + LEV_CAMPAIGN_NUMBER);

  char16_t name[FILE_PATH_UNITS];
  if (const Status technology = LoadLevelTechnology(level); technology.Failed()) return technology;

  for (uint32_t p = 1; p <= LEVEL_PLAYER_BLOCKS; ++p) {
    // The stocks and the colour are read behind the five dwords of the camera. The colour index is
    // the stored value plus the player number, so a value of 0 gives player 3 colour 3.
    const uint32_t at = PlayerBlockOffset(p);
    for (uint32_t i = 0; i < 5; ++i) PlayerStartBlocks[p - 1][i] = ReadU32(level + at + 4 * i);
    PlayerRecords[p].StockA = ReadU32(level + at + LPB_STOCK_A);
    PlayerRecords[p].StockB = ReadU32(level + at + LPB_STOCK_B);
    PlayerRecords[p].ColourIndex = ReadU32(level + at + LPB_COLOUR) + p;
  }
  // Players 1 to n: a count past the seven player slots means all seven.
  GameCountersRecord.PlayerCount = std::min<uint32_t>(ReadU32(level + LEV_PLAYERS), PLAYER_COUNT - 1);

  if (const Status types = LoadLevelTypes(level); types.Failed()) return types;

  LoadingProgress.Stage = 1;
  LoadingProgress.Step = 0;
  NameFromLevel(level, LEV_FIELD_NAME, nullptr, name);
  // Both ways end in one LoadedFile, so that a supplied field passes the same check as one from a
  // file. The globals are cleared at once, which keeps a second level from using the block again.
  const LoadedFile supplied{SuppliedLevelField, SuppliedLevelFieldSize};
  SuppliedLevelField = nullptr;
  SuppliedLevelFieldSize = 0;
  const Result<LoadedFile> field = supplied.data != nullptr ? Result<LoadedFile>(supplied) : LoadWhole(name);
  if (field.Failed()) return field;
  // Taken over before the check: a field that is refused is still freed with the level.
  LevelField = static_cast<FieldMap*>(field.value.data);
  if (const Status fieldOk = CheckFieldMap(field.value.data, field.value.size); fieldOk.Failed()) return fieldOk;
  if (const Status graphics = LoadLevelGraphics(level, view, LoadTerrainGraphics); graphics.Failed())
    return graphics;
  StartLevelStageFive();
  SetUpLevelView(level, view);
  const uint32_t headerPart = LevelHeaderSize;
  // Placements start right behind the header part, 32 bytes apiece. The owner is below
  // PLAYER_COUNT by CheckLevelFile, which allows its use as an index. Units of players who do not
  // take part are left out.
  for (uint32_t i = 0; i < ReadU32(level + LEV_PLACEMENT_COUNT); ++i) {
    const uint8_t* p = level + headerPart + i * LEVEL_PLACEMENT_BYTES;
    const uint32_t owner = ReadU32(p + LPL_OWNER);
    // The scenery's owner 0 always takes part.
    if (owner != 0 && PlayerSlotFlags[owner] != PLAYER_IN_GAME) continue;
    const Result<UnitRecord*> unit = CreateUnit(CREATE_PLACED, ReadS32(p + LPL_ANGLE), ReadS32(p + LPL_Y),
                                                ReadS32(p + LPL_X), owner, ReadU32(p + LPL_ARMY), view);
    // A placement that fails ends the load, unlike a carried unit in RestoreCampaignState.
    if (unit.Failed()) return unit;
  }
  LoadingProgressStep();
  // Two passes over all objects: the refresh can then use the sight of every object, not just of
  // those before it in the pool. The terrain's fog follows from both.
  RunWorldObjectOperation(view, OBJECT_OP_MARK_SIGHT);
  RunWorldObjectOperation(view, OBJECT_OP_REFRESH_VISIBILITY);
  SetTerrainFog(LevelField, view->ViewPlayer);
  LoadingProgressStep();

  if (const Status sounds = LoadLevelSounds(level); sounds.Failed()) return sounds;
  // Needs the placed units, as it looks at what each player starts with.
  GiveStartingBuildings(view);

  GameCountersRecord.LevelFlags = ReadU32(level + LEV_FLAGS);
  // Alliances are applied last, so a pair found in both kinds of group gets the alliance call
  // after the peace call.
  ApplyGroups(level, LEV_PEACE_GROUPS, RELATION_PEACE);
  ApplyGroups(level, LEV_ALLIANCE_GROUPS, RELATION_ALLIANCE);
  return Success();
}

// Derives both films from the level's own name: the win film's number and the loading film. It
// changes the image: the extension of the own name is overwritten with "flm". The pointer returned
// leads into the image and is valid as long as that is.
Result<const char16_t*> SelectLevelLoadingFilm(uint8_t* level, uint32_t size, const char16_t* path) {
  if (const Status checked = CheckLevelFile(level, size, path); checked.Failed()) return checked;
  CopyPath(CurrentLevelPath, path);
  const uint32_t at = ReadU32(level + LEV_OWN_NAME);
  uint32_t length = 0;
  while (ReadU16(level + at + 2 * length) != 0) ++length;  // terminated: the check saw to it
  std::vector<char16_t> own(length + 1, 0);
  for (uint32_t i = 0; i < length; ++i) own[i] = char16_t(ReadU16(level + at + 2 * i));
  constexpr uint32_t DIGITS_AT = 8;  // "flm\ende" before the four digits
  const uint32_t film = WinFilmNumberOf(own.data());
  // Writes the digits from the right: film 3 gives "0003" at units 8 to 11.
  for (uint32_t i = 0; i < 4; ++i) WinMovieName[DIGITS_AT + 3 - i] = char16_t(u'0' + film / Pow10(i) % 10);
  // The length of the name does not change, so the image still passes CheckLevelFile when
  // LoadLevel runs it again.
  if (length >= 4 && own[length - 4] == u'.')
    for (uint32_t i = 0; i < 3; ++i) WriteU16(level + at + 2 * (length - 3 + i), u"flm"[i]);
  return reinterpret_cast<const char16_t*>(level + at);
}

// Writes the running game back over its level file: the old header with a few fields changed, and
// placements made from the units now in the pool. `outcome` carries the first failure past the
// later steps to the end, where both blocks are freed.
Status WriteLevelFromGame(WorldView* view) {
  constexpr uint32_t LEVEL_FILE_LIMIT = 8 * 1024 * 1024;
  const Result<LoadedFile> file = LoadFileAllocSized(CurrentLevelPath);
  if (file.Failed()) return file;
  void* block = file.value.data;
  auto* old = static_cast<uint8_t*>(block);
  Status outcome = file.value.size > LEVEL_FILE_LIMIT ? Failure(ERROR_LEVEL_DAMAGED)
                                                       : CheckLevelFile(old, file.value.size, CurrentLevelPath);
  // The first pass counts the units because the count sets the file's size. The second must pick
  // units by the same test, and is stopped at `units` so that it cannot write past the block.
  uint32_t units = 0;
  if (UnitPool != nullptr)
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0 && !IsTemporaryUnit(&UnitPool[i]) && UnitObject(view, &UnitPool[i]) != nullptr)
        ++units;
  const uint32_t headerPart = outcome.Failed() ? 0 : ReadU32(old + LEV_PLACEMENTS);
  // A header of 2048 bytes and 10 units make 2048 + 320 = 2368 bytes.
  const uint32_t total = headerPart + units * LEVEL_PLACEMENT_BYTES;
  Result<void*> made = Failure(0);
  if (!outcome.Failed()) {
    made = KernelVectors.MemoryVectors.Allocate(total);
    outcome = made;
  }
  if (!outcome.Failed()) {
    auto* level = static_cast<uint8_t*>(made.value);
    std::memcpy(level, old, headerPart);
    // Five of the eight dwords of a placement are written below; the rest keep this zero.
    std::memset(level + headerPart, 0, total - headerPart);
    WriteU32(level + LEV_TOTAL_SIZE, total);
    WriteU32(level + LEV_PLACEMENT_COUNT, units);
    WriteU32(level + LEV_LOCAL_PLAYER, view->ViewPlayer);
    uint32_t n = 0;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY && n < units; ++i) {
      const UnitRecord& unit = UnitPool[i];
      const WorldObject* object = unit.Object != 0 && !IsTemporaryUnit(&unit) ? UnitObject(view, &unit) : nullptr;
      if (object == nullptr) continue;
      uint8_t* p = level + headerPart + n++ * LEVEL_PLACEMENT_BYTES;
      WriteU32(p + LPL_ARMY, unit.ArmyId);
      WriteU32(p + LPL_OWNER, unit.Player);
      WriteU32(p + LPL_X, uint32_t(object->Transform.t[0]));
      WriteU32(p + LPL_Y, uint32_t(object->Transform.t[1]));
      WriteU32(p + LPL_ANGLE, uint32_t(object->Yaw));
    }
    // Read, changed and written back, so that the colours and the period stay those of the file.
    LevelLightSet a = ReadLightSetA(level);
    // The shift keeps the low 16 bits of the pitch, which Pitch reads back with their sign:
    // -0x2000 is stored as 0xE000 in the upper half.
    a.SunAngles = (uint32_t(view->TerrainLightYaw) & 0xffff) | uint32_t(view->TerrainLightPitch) << 16;
    a.SecondAngles = (uint32_t(view->SunAzimuth) & 0xffff) | uint32_t(view->SunElevation) << 16;
    WriteLightSetA(level, a);
    for (uint32_t player = 1; player <= LEVEL_PLAYER_BLOCKS; ++player)
      for (uint32_t i = 0; i < 5; ++i)
        WriteU32(level + PlayerBlockOffset(player) + 4 * i, PlayerStartBlocks[player - 1][i]);
    outcome = WriteWholeFile(total, level, CurrentLevelPath);
    ReleaseBlock(made.value);
  }
  ReleaseBlock(block);
  return outcome;
}

// Stores the field without what the game has changed in it. The work is done on a copy, so the
// field being played on is not touched.
Status WriteClearedField(const FieldMap* field, const char16_t* path) {
  constexpr uint32_t LEVEL_NORMAL = 0x40000000;
  constexpr uint32_t CLEARED_FLAGS = 0xE80078FF;  // terrain, resources, borders, the water barriers
  constexpr uint32_t LETTERS = 26;
  if (field == nullptr) return Failure(ERROR_BAD_FIELD);
  // In 64 bits, because width times height times the cell size can pass 32 bits; such a field is
  // refused.
  const uint64_t bytes = sizeof(FieldMap) + uint64_t(field->Width) * field->Height * sizeof(FieldCell);
  if (bytes > UINT32_MAX) return Failure(ERROR_BAD_FIELD);
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(uint32_t(bytes));
  if (block.Failed()) return block;
  std::memcpy(block.value, field, size_t(bytes));
  auto* copy = static_cast<FieldMap*>(block.value);
  // Gathered again from the cells below: a terrain type of 3 sets bit 3, and types from 26 up set
  // none.
  copy->TerrainTypeMask = 0;
  copy->ChangeFlags = 0;
  FieldCell* cells = FieldCells(copy);
  for (size_t i = 0; i < size_t(copy->Width) * copy->Height; ++i) {
    FieldCell& c = cells[i];
    // The cell is cleared as a whole and then gets back the listed values, so a word not named
    // here goes out as zero.
    const FieldCell kept = c;
    c = FieldCell{};
    c.TintColour = 0xFFFFFFFF;
    c.GroundNormal = LEVEL_NORMAL;
    c.WorldX = kept.WorldX;
    c.WorldY = kept.WorldY;
    c.GroundHeight = kept.GroundHeight;
    c.WaterDepth = kept.WaterDepth;
    c.Flags = kept.Flags & CLEARED_FLAGS;
    c.WaveEntry = kept.WaveEntry;
    c.WaterNormal = kept.WaterNormal;
    // No unit stands on a stored field: module claims go with the cells' per-game words.
    const uint32_t type = c.Flags & CELL_TERRAIN_MASK;
    if (type < LETTERS) copy->TerrainTypeMask |= 1u << type;
  }
  const Status written = WriteWholeFile(uint32_t(bytes), copy, path);
  void* freed = block.value;
  ReleaseBlock(freed);
  return written;
}

// Also runs after a load that broke off anywhere, with some of these parts not yet made. The
// globals are cleared along with their blocks, so a second call frees nothing twice.
void UnloadLevel(WorldView*) {
  LevelViewHooks.FreeOverlays();
  FreeEffectGraphics();
  FreePathGrids();
  FreeModulePool();
  FreeUnitGraphics();
  FreeTerrainGraphics();
  FreeLevelSounds();
  ClearArmyTypeTable();
  FreeShotGraphics();
  FreeEffectTypes();
  for (uint32_t i = 0; i < LoadedTypeFileCount; ++i) ReleaseBlock(LoadedTypeFiles[i]);
  LoadedTypeFileCount = 0;
  // ReleaseBlock clears the local copy, not the global, hence the assignment after it. The
  // technology table and the field are handled the same way.
  void* header = LevelHeaderCopy;
  ReleaseBlock(header);
  LevelHeaderCopy = nullptr;
  void* tec = const_cast<uint8_t*>(TechnologyTable);
  ReleaseBlock(tec);
  TechnologyTable = nullptr;
  // The entries bound for research lay in the image just freed.
  BindTechnologyEntries(nullptr, 0);
  void* field = LevelField;
  ReleaseBlock(field);
  LevelField = nullptr;
  LevelLightA = LevelLightB = {};
}

// The loading film, opened beside the level's files, its first frame in the
// loading picture.
Status OpenLoadingFilm(const char16_t* name) {
  // The flag is set only once the film is open, so CloseLoadingFilm does not close a film that
  // failed to open.
  const Result<MovieOpenResult> opened = OpenMovie(MOVIE_OPEN_WHOLE, name);
  if (opened.Failed()) return opened;
  LoadingFilmOpen = true;
  LoadingFilmFrames = 0;
  LevelScreenRoutines.SetLoadingPicture(MovieImage.load());
  LoadingProgress = {};
  // Frame 0 decodes nothing and just draws the screen; frame 1 then decodes the first picture.
  ShowLoadingFrame(0);
  ShowLoadingFrame(1);
  return Success();
}

void CloseLoadingFilm() {
  // Called both when the level begins to play and from EndLevel, and the second call does nothing.
  // The picture is taken off the screen before the film that owns it is closed.
  if (!LoadingFilmOpen) return;
  LevelScreenRoutines.SetLoadingPicture(nullptr);
  CloseMovie();
  LoadingFilmOpen = false;
}

// The end of a level start and of a load alike, entered holding the game
// lock: the computer players reset, the light cycle set, and the step run
// until every participant is ready.
WorldView* WaitForLevelStart(WorldView* view, uint32_t firstFilm) {
  ResetAiForLevel(TechnologyTable != nullptr ? TechnologyTable + TEC_ENTRIES : nullptr,
                  TechnologyTable != nullptr ? TEC_ENTRY_COUNT : 0);
  AdvanceLevelLightCycle();
  // GameTick only tries the lock, so with the lock still held no step would run and the loop below
  // would not end.
  KernelVectors.LockVectors.ReleaseSpinLock(&GameLock);
  IssueCommand(0, 0, 0, CMD_PLAYER_READY);
  // Drops the keys and clicks made while loading, which would otherwise reach the level.
  FlushGuiInput();
  IgnoreFailure(MouseVectors.SetMouseCursor(CURSOR_WAIT));
  // The loop ends when the flag is cleared or the screen is closed. It draws and steps by itself,
  // because the frames of RunGameSession have not begun yet.
  while ((GameFlags & GAME_NOT_STARTED) != 0 && ScreenOpen()) {
    LevelScreenRoutines.DrawLoading();
    DispatchGuiTicks(0);
    DrawAllScreens();
    GraphicsVectors.Present(DisplaySurface);
    GameTick();
  }
  LevelScreenRoutines.ShowGame();
  CloseLoadingFilm();
  IgnoreFailure(MouseVectors.SetMouseCursor(CURSOR_ARROW));
  LevelPlayHooks.LevelPlaying(firstFilm);
  return view;
}

// The level's screen and its map view, as a new level and a loaded game both
// play them: the view's pool in the work buffer, its limits, its player, and
// the player interface's map-view callbacks.
Result<WorldView*> OpenLevelScreen(uint32_t player, EditorMark* marks) {
  const Result<WorldView*> opened = LevelScreenRoutines.Open();
  if (opened.Failed()) return opened;
  // From here on EndLevel finds a view and takes its full path: destroy the units, unload, close
  // the screen.
  WorldView* view = OpenView = opened.value;
  // The pool lies in the work buffer, which both callers have allocated and zeroed by now.
  SetViewObjectPool(view, static_cast<WorldObject*>(LevelWorkBuffer), GAME_OBJECT_POOL_CAPACITY);
  view->State |= VIEW_STANDARD_MODE | VIEW_PLAY_LIMITS | VIEW_TERRAIN_PASS | VIEW_SOUND_LISTENER;
  // The view shares the game lock and calls GameTick when it lets go of it, so steps get their
  // turn between the stages of a frame.
  view->Lock = &GameLock;
  view->ReleaseRoutine = GameTick;
  view->DistanceMinimum = CAMERA_DISTANCE_MIN;
  view->DistanceMaximum = CAMERA_DISTANCE_MAX;
  view->PitchMinimum = CAMERA_PITCH_MIN;
  view->PitchMaximum = CAMERA_PITCH_MAX;
  view->MarkList = marks;
  view->MarkCount = 0;
  view->ViewPlayer = player;
  LocalPlayer = player;
  // The economy reaches the map view and its field through these links; AdvanceLevelLightCycle and
  // the campaign functions below ask MapView too. It has to be set before any of them runs.
  EconomyLinks.MapView = MapViewLink;
  EconomyLinks.ViewField = ViewFieldLink;
  LevelViewHooks.PrepareMapView(view);
  return view;
}

// On a failure this returns with whatever was built so far still in place. The caller must run
// EndLevel, as RunGameSession does. `level` has to stay valid and writable throughout, since the
// film name is changed and read in it.
Result<WorldView*> StartLevel(uint8_t* level, uint32_t size, const char16_t* path) {
  GameFlags = GAME_PAUSED | GAME_NOT_STARTED;
  TurnCounter = 1;
  TurnSent = 0;
  GameTickCounter = 1;
  SessionFrameCounter = 0;
  TickLead = 0;
  LevelEnding = -1;
  LevelResult = 0;
  SceneState.TextureDetailShift = GetSettingDword(0, SETTING_TEXTURE_DETAIL);
  ClearCommandQueue();
  CopyPath(CurrentLevelPath, path);
  // Checked before the timer, the random generator and the idle hook are switched over, and before
  // the title's level number is read from the image.
  if (const Status checked = CheckLevelFile(level, size, path); checked.Failed()) return checked;

  ClearTurnRecords();
  // Read before BindParticipants clears the records it comes from. Without set-up entries this
  // machine is player 1.
  const uint32_t localPlayer = PlayerSetupCount.load() != 0 ? ParticipantPlayer(LocalPlayerIndex) : 1;
  BindParticipants(localPlayer);
  HostKeepAlive.store(GAME_KEEP_ALIVE);
  // The countdown and the lock are set before the timer starts, because its callback runs on
  // another thread and may come at once.
  TickPaceCountdown.store(TICK_PACE_PERIOD);
  GameLock.store(0);
  KernelVectors.TimerVectors.StartTimer(GAME_PACE_HZ, OnGamePaceTimer);
  PacingStarted = true;
  UseSharedRandom();  // the simulation draws from the generator every machine shares
  SetGuiIdleHook(GameTick, &GameLock);

  TakeLevelTitle(ReadU32(level + LEV_LEVEL_NUMBER));
  const Result<const char16_t*> film = SelectLevelLoadingFilm(level, size, path);
  if (film.Failed()) return film;

  const Result<void*> work = KernelVectors.MemoryVectors.Allocate(WORK_BUFFER_BYTES);
  if (work.Failed()) return work;
  LevelWorkBuffer = work.value;
  // Zeroed, so that the view's pool starts without objects.
  std::memset(LevelWorkBuffer, 0, WORK_BUFFER_BYTES);
  if (const Status overlays = LevelViewHooks.LoadOverlays(); overlays.Failed()) return overlays;

  const PlayerStateRecord* local = ParticipantState(LocalPlayerIndex);
  const Result<WorldView*> screen = OpenLevelScreen(ParticipantPlayer(LocalPlayerIndex),
                                                    local != nullptr ? const_cast<EditorMark*>(local->Marks) : nullptr);
  if (screen.Failed()) return screen;
  WorldView* view = screen.value;
  WriteU32(level + LEV_LOCAL_PLAYER, view->ViewPlayer);
  if (const Status shown = OpenLoadingFilm(film.value); shown.Failed()) return shown;

  // Opening the film counted a frame; the level's own progress starts from zero.
  LoadingProgress = {};
  // Must come before LoadLevel, which puts the stocks and colours of the level into these records.
  if (const Status reset = ResetPlayerRecords(); reset.Failed()) return reset;
  if (const Status loaded = LoadLevel(level, size, view); loaded.Failed()) return loaded;
  if (const Status shown = LevelScreenRoutines.LevelLoaded(view); shown.Failed()) return shown;
  LevelPlayHooks.LevelLoaded();  // the films of the level's own relations are not shown

  // Held while the carried units and the path grids are made, so that no step can see them half
  // built. The two failures below release it themselves; otherwise WaitForLevelStart does.
  KernelVectors.LockVectors.AcquireSpinLock(&GameLock);
  GameSpeed = 1;
  if (const Status shadows = CreateShadowTextureFromSettings(); shadows.Failed()) {
    KernelVectors.LockVectors.ReleaseSpinLock(&GameLock);
    return shadows;
  }
  if (GetSettingDword(SHADOWS_ON_DEFAULT, SETTING_SHADOWS_ON) != 0) view->State |= VIEW_SHADOW_PASS;
  const uint32_t options = GetSettingDword(0, SETTING_VIEW_OPTIONS);
  if ((options & 1) != 0) view->State |= VIEW_YAW_DRAG_ZOOMS;
  if ((options & 2) != 0) view->State |= VIEW_YAW_DRAG_PITCHES;
  if ((options & 4) != 0) view->State |= VIEW_SWAPPED_BUTTONS;
  // A level outside a campaign starts with nothing carried over. Inside one, the carried units are
  // placed before the grids are built, so that the occupancy counts them.
  if (CampaignImage != nullptr)
    RestoreCampaignState();
  else
    ResetCampaignState();
  if (const Status grids = AllocPathGrids(LevelField); grids.Failed()) {
    KernelVectors.LockVectors.ReleaseSpinLock(&GameLock);
    return grids;
  }
  // First the passability of the terrain itself, then the objects standing on it now.
  BuildStaticPassability(view);
  RebuildDynamicOccupancy(view->VisibleList);
  return WaitForLevelStart(view, ReadU32(level + LEV_FIRST_VIDEO));
}

// Undoes StartLevel, LoadSavedGame and the load, complete or not. The order runs from what is
// active to what it works on: film, timer, units, level data, screen, and the work buffer at the
// end.
void EndLevel() {
  CloseLoadingFilm();
  LevelPlayHooks.LevelStopping();  // also after a failed start
  // Stopped early, so that the timer thread does not count steps for a level being taken apart.
  if (PacingStarted) KernelVectors.TimerVectors.StopTimer(OnGamePaceTimer);
  PacingStarted = false;
  WriteStateDumpIfWanted();
  FreeShadowTexture();
  if (OpenView != nullptr) {
    WorldView* view = OpenView;
    // Units are destroyed while their view, types and graphics still exist, so before UnloadLevel.
    // The pool is null if the load did not get that far.
    if (UnitPool != nullptr)
      for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
        if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    UnloadLevel(view);
    LevelScreenRoutines.Close();
    OpenView = nullptr;
  } else {
    // No view was opened, but the screen routine is still called, and level data may be there.
    LevelScreenRoutines.Close();
    UnloadLevel(nullptr);
  }
  // After the view is gone, as its objects lie in this buffer.
  ReleaseBlock(LevelWorkBuffer);
  SetGuiIdleHook(nullptr, nullptr);
  // Outside a level, random numbers no longer come from the generator the machines share.
  UseLocalRandom();
  ClearCommandQueue();
  FlushGuiInput();
}

// Bit 0 of `mode` chooses a saved game at `path` over the level image. Every way out runs EndLevel
// first; LevelPath tells the caller what comes next.
Status RunGameSession(uint8_t* level, uint32_t size, uint32_t mode, const char16_t* path) {
  const bool fromSave = (mode & 1) != 0;
  const Result<WorldView*> started = fromSave ? LoadSavedGame(path) : StartLevel(level, size, path);
  if (started.Failed()) {
    EndLevel();
    if (!fromSave) return started;
    // A saved game that cannot be loaded is reported, not fatal: nothing was
    // changed on disk, and the front end goes on with its catalogue.
    IgnoreFailure(ReportErrorVector(started));
    LevelPath[0] = 0;
    return Success();
  }
  for (;;) {
    // Each frame takes 2 off the lead and stops at 0: 3 becomes 1, then 0.
    TickLead = std::max(0, TickLead - TICK_LEAD_PER_FRAME);
    InvalidateAllScreens();
    RunGuiFrame();
    // The flags are tested in a fixed order: with several set, a quit wins over the level's end
    // and that over an abort.
    if ((GameFlags & GAME_QUIT) != 0) {
      LevelPlayHooks.LevelStopping();
      LevelEnding = 0;
      // A quit applies no level result: carried units and technologies stay.
      SetGuiIdleHook(nullptr, nullptr);
      EndLevel();
      return Success();  // LevelPath stays: the front end reopens the same level
    }
    if ((GameFlags & GAME_LEVEL_OVER) != 0) {
      LevelPlayHooks.LevelStopping();  // a film still playing would keep the end movie out
      // During the end sequence the idle hook runs the network pump in place of GameTick, so the
      // simulation stands still and the units stay as they were at the end.
      SetGuiIdleHook(EndSequenceNetPump, &GameLock);
      LevelScreenRoutines.PlayEndSequence();
      // Has to run before EndLevel, as it reads the units and technologies of the level just
      // played.
      ApplyLevelResult();
      SetGuiIdleHook(nullptr, nullptr);
      EndLevel();
      LevelPath[0] = 0;
      return Success();
    }
    if ((GameFlags & GAME_ABORT) != 0) {
      LevelPlayHooks.LevelStopping();
      SetGuiIdleHook(nullptr, nullptr);
      EndLevel();
      LevelPath[0] = 0;
      return Success();
    }
    // Closing the last screen without any of the three flags is an error, as nothing would be left
    // to play on.
    if (!ScreenOpen()) {
      EndLevel();
      return Failure(ERROR_NO_SCREEN_LEFT);
    }
  }
}

void ResetCampaignState() {
  std::memset(CampaignCarryRecord, 0, sizeof(CampaignCarryRecord));
  CarriedUnitCount = 0;
}

namespace {

// The 'cgn' fields the carry reads (the rest in session/campaign.h).
constexpr uint32_t CGN_ENTRY_BYTES = CAMPAIGN_ENTRY_BYTES;
enum : uint32_t {
  CE_CENTRE_X = CE_CIRCLE_X,
  CE_CENTRE_Y = CE_CIRCLE_Y,
  CE_RADIUS = CE_CIRCLE_RADIUS,
  CE_LEVEL = CE_LEVEL_ID,
};
constexpr uint32_t OUTCOME_MASK_BITS = 32;

// The campaign's entry of the running level, null when none (or the image is short).
const uint8_t* CampaignEntryOfLevel() {
  if (CampaignImage == nullptr || CampaignImageSize < CGN_ENTRIES) return nullptr;
  const uint32_t count = ReadU32(CampaignImage + CGN_ENTRY_COUNT);
  // Stops at the stated count or at the last entry that lies wholly inside the image, whichever
  // comes first. The sum is taken in 64 bits so that a large count cannot wrap it.
  for (uint32_t i = 0; i < count && CGN_ENTRIES + uint64_t(i + 1) * CGN_ENTRY_BYTES <= CampaignImageSize; ++i) {
    const uint8_t* entry = CampaignImage + CGN_ENTRIES + i * CGN_ENTRY_BYTES;
    if (ReadU32(entry + CE_LEVEL) == CurrentLevelNumber) return entry;
  }
  return nullptr;
}

// The entry's fields are arrays with one dword per player, starting with player 0.
int32_t EntryWord(const uint8_t* entry, uint32_t field, uint32_t player) { return ReadS32(entry + field + 4 * player); }

// An outcome's bit of a mask; outcomes past the mask's 32 bits have none.
bool OutcomeBit(uint32_t mask, int32_t ending) {
  return ending >= 0 && uint32_t(ending) < OUTCOME_MASK_BITS && (mask >> ending & 1) != 0;
}

}  // namespace

bool SelectEndMovie(char16_t name[LEVEL_TITLE_UNITS]) {
  constexpr char16_t LOST[] = u"flm\\ende0001.flm";
  constexpr uint32_t DIGITS_AT = 8;
  constexpr uint32_t FILMS_IF_RESULT = 0x20;
  constexpr uint32_t FILMS_IF_NO_RESULT = 0x40;
  constexpr int32_t FILMS_LISTED = 8;
  const uint8_t* entry = CampaignEntryOfLevel();
  // Without a campaign entry the result picks between the level's win film and the fixed lost
  // film.
  if (entry == nullptr) {
    const char16_t* chosen = LevelResult != 0 ? WinMovieName : LOST;
    uint32_t length = 0;  // up to its end: the lost film's name is shorter than the field
    while (length < LEVEL_TITLE_UNITS - 1 && chosen[length] != 0) ++length;
    std::copy(chosen, chosen + length, name);
    name[length] = 0;
    return true;
  }
  // An ending outside the eight listed films has none; `name` is then left as it was.
  if (LevelEnding < 0 || LevelEnding >= FILMS_LISTED) return false;
  const uint32_t list = LevelResult != 0 ? FILMS_IF_RESULT : FILMS_IF_NO_RESULT;
  // The remainder keeps the number to the four digits there is room for. Number 42 turns the
  // copied name into "flm\ende0042.flm".
  const uint32_t number = ReadU32(entry + list + 4 * uint32_t(LevelEnding)) % 10000;
  std::copy(LOST, LOST + std::size(LOST), name);
  for (uint32_t i = 0; i < 4; ++i) name[DIGITS_AT + 3 - i] = char16_t(u'0' + number / Pow10(i) % 10);
  return true;
}

// Decides what the next campaign level inherits. Outside a campaign everything is cleared. A bit
// in the keep mask leaves the earlier carry as it is, a bit in the carry mask collects it anew,
// and with neither bit the carry is emptied.
void ApplyLevelResult() {
  const uint8_t* entry = EconomyLinks.MapView() != nullptr ? CampaignEntryOfLevel() : nullptr;
  if (entry == nullptr) return ResetCampaignState();
  if (OutcomeBit(ReadU32(entry + CE_KEEP_MASK), LevelEnding)) return;
  const bool carry = OutcomeBit(ReadU32(entry + CE_CARRY_MASK), LevelEnding);
  for (uint32_t p = 0; p < PLAYER_COUNT; ++p) {
    // Any of the five words makes a circle for the technologies. The units further down need a
    // radius above 0, so a player can carry technologies without units.
    const bool circle = EntryWord(entry, CE_CENTRE_X, p) != 0 || EntryWord(entry, CE_CENTRE_Y, p) != 0 ||
                        EntryWord(entry, CE_TARGET_X, p) != 0 || EntryWord(entry, CE_TARGET_Y, p) != 0 ||
                        EntryWord(entry, CE_RADIUS, p) != 0;
    for (uint32_t w = 0; w < TECHNOLOGY_WORDS; ++w)
      CampaignCarryRecord[p][w] = carry && circle ? PlayerRecords[p].TechnologyBits[w] : 0;
  }
  CarriedUnitCount = 0;
  WorldView* view = EconomyLinks.MapView();
  if (!carry || view == nullptr || UnitPool == nullptr) return;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY && CarriedUnitCount < CARRIED_UNIT_CAPACITY; ++i) {
    const UnitRecord& unit = UnitPool[i];
    const WorldObject* object = unit.Object != 0 && !IsTemporaryUnit(&unit) ? UnitObject(view, &unit) : nullptr;
    if (object == nullptr || unit.Player >= PLAYER_COUNT) continue;
    const uint32_t p = unit.Player;
    // In 64 bits like the distances, since the squares of map coordinates do not fit 32. Comparing
    // squares needs no root, and a unit exactly on the edge is carried.
    const int64_t radius = EntryWord(entry, CE_RADIUS, p);
    if (radius <= 0) continue;
    // A unit whose root holds another unit (a carrier's load) stays behind.
    const ModuleInstance* root = ModuleAt(unit.RootModule);
    if (root != nullptr && root->Contact != nullptr && root->Contact->Unit != nullptr && root->Contact->Unit != &unit)
      continue;
    const int64_t dx = int64_t(object->Transform.t[0]) - EntryWord(entry, CE_CENTRE_X, p);
    const int64_t dy = int64_t(object->Transform.t[1]) - EntryWord(entry, CE_CENTRE_Y, p);
    if (dx * dx + dy * dy > radius * radius) continue;
    CarriedUnitEntry& carried = CarriedUnitStore[CarriedUnitCount++];
    carried = {};
    carried.ArmyId = unit.ArmyId;
    carried.Player = p;
    // The place within the circle is kept and moved to the target: a unit at x 5000 with centre
    // 4000 and target 10000 arrives at 11000.
    carried.OffsetX = object->Transform.t[0] + EntryWord(entry, CE_TARGET_X, p) - EntryWord(entry, CE_CENTRE_X, p);
    carried.OffsetY = object->Transform.t[1] + EntryWord(entry, CE_TARGET_Y, p) - EntryWord(entry, CE_CENTRE_Y, p);
    carried.Angle = object->Yaw;
  }
}

// Needs the new level loaded: the carried technologies are added to those a player already has,
// and the units are created in the open map view. Without a view only the technologies are
// restored.
void RestoreCampaignState() {
  for (uint32_t p = 0; p < PLAYER_COUNT; ++p)
    for (uint32_t w = 0; w < TECHNOLOGY_WORDS; ++w) PlayerRecords[p].TechnologyBits[w] |= CampaignCarryRecord[p][w];
  WorldView* view = EconomyLinks.MapView();
  if (view == nullptr) return;
  for (uint32_t i = 0; i < std::min(CarriedUnitCount, CARRIED_UNIT_CAPACITY); ++i) {
    const CarriedUnitEntry& carried = CarriedUnitStore[i];
    if (carried.Player >= PLAYER_COUNT) continue;
    // A unit that no longer fits the new level is left out, as a failed placement.
    IgnoreFailure(
        CreateUnit(CREATE_PLACED, carried.Angle, carried.OffsetY, carried.OffsetX, carried.Player, carried.ArmyId, view));
  }
  // LoadLevel has run these passes already, but without the units just added.
  RunWorldObjectOperation(view, OBJECT_OP_MARK_SIGHT);
  RunWorldObjectOperation(view, OBJECT_OP_REFRESH_VISIBILITY);
}

namespace {

uint8_t* SavedCampaignBlock = nullptr;  // the campaign record a loaded save brought

// "level\" + the bare file name of the level's own name, with the extension "lev".
void LevelPathOfSave(const uint8_t* level, char16_t* path) {
  // The own name may hold any folder and, after SelectLevelLoadingFilm, the extension "flm":
  // "x\karte.flm" becomes "level\karte.lev". The copy grows by the prefix, so it is built in a
  // string before it is cut to the path buffer.
  char16_t own[FILE_PATH_UNITS];
  NameFromLevel(level, LEV_OWN_NAME, nullptr, own);
  uint32_t start = 0;
  for (uint32_t i = 0; own[i] != 0; ++i)
    if (own[i] == u'\\' || own[i] == u'/') start = i + 1;
  std::u16string full = u"level\\";
  full += own + start;
  std::vector<char16_t> name(full.begin(), full.end());
  name.push_back(0);
  SetNameExtension(name.data(), u"lev");
  CopyPath(path, name.data());
}

// The destructor frees all seven members, so LoadSavedPools can return from anywhere. The pools
// must therefore take copies of what they need.
struct SaveMembers {
  SaveMember objects, units, modules, effects, shots, lights, session;
  ~SaveMembers() {
    for (SaveMember* m : {&objects, &units, &modules, &effects, &shots, &lights, &session}) FreeSaveMember(*m);
  }
};

// The pools have fixed sizes, so a member of any other size is refused and its name put in the
// error text.
Status ExactSize(const SaveMember& member, uint32_t size, const char16_t* name) {
  if (member.size == size) return Success();
  SetErrorParameterName(name);
  return Failure(ERROR_FILE_READ);
}

// The pools from their members: all read and checked before the first goes live.
Status LoadSavedPools(WorldView* view) {
  // First every member is read and checked, then the objects are restored, then the pools, lights
  // and session. The checks take the other members along, as objects refer to entries in them.
  SaveMembers m;
  struct Wanted {
    SaveMember* member;
    const char16_t* name;
    uint32_t size;
  };
  const Wanted wanted[] = {{&m.objects, u"widget.hex", view->PoolCapacity * WORLD_OBJECT_SAVE_RECORD},
                           {&m.units, u"army.hex", UNIT_SAVE_SIZE},
                           {&m.modules, u"modul.hex", MODULE_SAVE_SIZE},
                           {&m.effects, u"effect.hex", EFFECT_SAVE_SIZE},
                           {&m.shots, u"shot.hex", SHOT_SAVE_SIZE},
                           {&m.lights, u"light.hex", LIGHT_SAVE_SIZE}};
  for (const Wanted& w : wanted) {
    Result<SaveMember> read = ReadSaveMember(w.name, false);
    if (read.Failed()) return read;
    *w.member = read.value;
    if (Status s = ExactSize(*w.member, w.size, w.name); s.Failed()) return s;
  }
  Result<SaveMember> session = ReadSaveMember(u"session.hex", true);
  if (session.Failed()) return session;
  m.session = session.value;
  // The session member may be absent. SessionDefaultsForSave then sets the values at the end in
  // its place.
  if (m.session.data != nullptr)
    if (Status s = CheckSessionMember(m.session.data, m.session.size); s.Failed()) return s;
  // A level without a shot or effect pool takes none of their objects.
  const SavedPoolMembers pools{m.units.data, m.modules.data, ShotPool != nullptr ? m.shots.data : nullptr,
                               EffectPool != nullptr ? m.effects.data : nullptr};
  if (Status s = CheckWorldObjectMember(view, m.objects.data, m.objects.size, pools); s.Failed()) return s;
  if (Status s = CheckLightMember(m.lights.data, m.lights.size); s.Failed()) return s;

  WorldObjectsFromSaveForm(view, m.objects.data, pools);
  // Adds the member's name to a failure, as the restoring calls know nothing of file names.
  const auto named = [](Status s, const char16_t* name) {
    if (s.Failed()) SetErrorParameterName(name);
    return s;
  };
  if (Status s = named(ModulePoolFromSaveForm(view, m.modules.data, m.modules.size), u"modul.hex"); s.Failed()) return s;
  if (Status s = named(UnitPoolFromSaveForm(view, m.units.data, m.units.size), u"army.hex"); s.Failed()) return s;
  if (ShotPool != nullptr)
    if (Status s = named(ShotPoolFromSaveForm(view, m.shots.data, m.shots.size), u"shot.hex"); s.Failed()) return s;
  if (EffectPool != nullptr)
    if (Status s = named(EffectPoolFromSaveForm(view, m.effects.data, m.effects.size), u"effect.hex"); s.Failed())
      return s;
  LightsFromSaveForm(m.lights.data);
  DropFreeControlGroupReferences();
  if (m.session.data != nullptr)
    SessionFromSaveForm(m.session.data);
  else
    SessionDefaultsForSave();
  return Success();
}

}  // namespace

// The counterpart of LoadLevel for a saved game. Technology, types and graphics are loaded as for
// a new level, but the field, player records and pools come from the save. No placement is created
// and no group of relations applied here.
Status LoadLevelFromSave(uint8_t* level, uint32_t size, WorldView* view) {
  LoadedTypeFileCount = 0;
  if (const Status checked = CheckLevelFile(level, size, CurrentLevelPath); checked.Failed()) return checked;
  // The whole image is kept, not just its header part as in LoadLevel.
  LevelHeaderSize = size;
  const Result<void*> header = KernelVectors.MemoryVectors.Allocate(LevelHeaderSize);
  if (header.Failed()) return header;
  LevelHeaderCopy = static_cast<uint8_t*>(header.value);
  std::memcpy(LevelHeaderCopy, level, LevelHeaderSize);
  CurrentLevelNumber = ReadU32(level + LEV_LEVEL_NUMBER);
  CurrentCampaignNumber = ReadS32(level + LEV_CAMPAIGN_NUMBER);
  for (uint32_t p = 1; p <= LEVEL_PLAYER_BLOCKS; ++p)
    for (uint32_t i = 0; i < 5; ++i) PlayerStartBlocks[p - 1][i] = ReadU32(level + PlayerBlockOffset(p) + 4 * i);

  if (const Status technology = LoadLevelTechnology(level); technology.Failed()) return technology;

  if (const Status types = LoadLevelTypes(level); types.Failed()) return types;

  LoadingProgress.Stage = 1;
  LoadingProgress.Step = 0;
  const Result<SaveMember> field = ReadSaveMember(u"field.hex", false);
  if (field.Failed()) return field;
  // LevelField takes over the member's block, which is why it is not given to FreeSaveMember;
  // UnloadLevel frees it, also when the check fails.
  LevelField = reinterpret_cast<FieldMap*>(field.value.data);
  if (CheckFieldMap(field.value.data, field.value.size).Failed()) {
    SetErrorParameterName(u"field.hex");
    return Failure(ERROR_FILE_READ);
  }
  if (const Status graphics = LoadLevelGraphics(level, view, ReloadTerrainGraphics); graphics.Failed())
    return graphics;
  StartLevelStageFive();
  if (const Status records = LoadPlayerRecords(); records.Failed()) return records;
  SetUpLevelView(level, view);
  // After the view has its field and the graphics are loaded, as the restored objects belong to
  // both.
  if (const Status pools = LoadSavedPools(view); pools.Failed()) return pools;
  LoadingProgressStep();
  SetTerrainFog(LevelField, view->ViewPlayer);
  return LoadLevelSounds(level);
}

namespace {

// Everything that needs the open archive. The level image is handed to `level` as soon as it is
// read, so the caller frees it after a failure too.
Result<WorldView*> LoadSavedGameOpen(SaveMember& level) {
  uint8_t header[RESOURCE_HEADER_SIZE];
  // The archive has been opened and its directory perhaps read, so the position is set back before
  // the header that holds the title is read.
  Status read = Status(FileVectors.SeekFile(SEEK_FROM_START, 0, SavedGameArchive));
  if (read.Ok()) read = FileVectors.ReadFileExact(RESOURCE_HEADER_SIZE, header, SavedGameArchive);
  if (read.Failed()) return read;
  SavedGameTitle(header, LevelTitle, LEVEL_TITLE_UNITS);
  const Result<SaveMember> image = ReadSaveMember(u"level.hex", false);
  if (image.Failed()) return image;
  level = image.value;
  if (const Status checked = CheckSavedLevelHeader(level.data, level.size); checked.Failed()) return checked;
  Result<SaveMember> campaign = ReadSaveMember(u"campagne.hex", true);
  if (campaign.Failed()) return campaign;
  if (campaign.value.data != nullptr)
    if (const Status checked = CheckCampaignRecord(campaign.value.data, campaign.value.size, u"campagne.hex");
        checked.Failed()) {
      // Not yet owned by SavedCampaignBlock, so it has to be freed on this way out.
      IgnoreFailure(KernelVectors.MemoryVectors.Free(campaign.value.data));
      return checked;
    }
  // The earlier campaign is let go only when the new one has passed its check. A save without a
  // campaign leaves all three values empty, and the level then ends like a single one.
  if (SavedCampaignBlock != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(SavedCampaignBlock));
  SavedCampaignBlock = campaign.value.data;
  CampaignImage = campaign.value.data;
  CampaignImageSize = campaign.value.size;
  LevelPathOfSave(level.data, LevelPath);

  // Always single player, this machine as participant 0 with the saved player.
  ResetLockstepTurns();
  LocalPlayerIndex = 0;
  ClearPlayerStates();
  uint32_t localPlayer = ReadU32(level.data + LEV_LOCAL_PLAYER);
  // A player number outside 1 to 7 falls back to 1, as it chooses the record and the camera.
  if (localPlayer < 1 || localPlayer >= PLAYER_COUNT) localPlayer = 1;
  if (BindPlayerState(0, localPlayer, nullptr) == nullptr) return Failure(ERROR_TABLE_FULL);
  HostKeepAlive.store(GAME_KEEP_ALIVE);
  TickPaceCountdown.store(TICK_PACE_PERIOD);
  GameLock.store(0);
  KernelVectors.TimerVectors.StartTimer(GAME_PACE_HZ, OnGamePaceTimer);
  PacingStarted = true;
  UseSharedRandom();
  SetGuiIdleHook(GameTick, &GameLock);
  // Also replaces the save's path in CurrentLevelPath with the level's, so that later failures and
  // WriteLevelFromGame refer to the level.
  const Result<const char16_t*> film = SelectLevelLoadingFilm(level.data, level.size, LevelPath);
  if (film.Failed()) return film;

  const Result<void*> work = KernelVectors.MemoryVectors.Allocate(WORK_BUFFER_BYTES);
  if (work.Failed()) return work;
  LevelWorkBuffer = work.value;
  std::memset(LevelWorkBuffer, 0, WORK_BUFFER_BYTES);
  if (const Status overlays = LevelViewHooks.LoadOverlays(); overlays.Failed()) return overlays;
  const Result<WorldView*> screen = OpenLevelScreen(localPlayer, PlayerStates[0]->Marks);
  if (screen.Failed()) return screen;
  WorldView* view = screen.value;
  if (const Status shown = OpenLoadingFilm(film.value); shown.Failed()) return shown;

  LoadingProgress = {};
  if (const Status loaded = LoadLevelFromSave(level.data, level.size, view); loaded.Failed()) return loaded;
  if (const Status shown = LevelScreenRoutines.LevelLoaded(view); shown.Failed()) return shown;
  LevelPlayHooks.LevelLoaded();

  // The same span under the lock as in StartLevel. The carried units are not restored here: they
  // were placed when the level first started and came back with the saved units.
  KernelVectors.LockVectors.AcquireSpinLock(&GameLock);
  if (const Status shadows = CreateShadowTextureFromSettings(); shadows.Failed()) {
    KernelVectors.LockVectors.ReleaseSpinLock(&GameLock);
    return shadows;
  }
  if (GetSettingDword(SHADOWS_ON_DEFAULT, SETTING_SHADOWS_ON) != 0) view->State |= VIEW_SHADOW_PASS;
  const uint32_t options = GetSettingDword(0, SETTING_VIEW_OPTIONS);
  if ((options & 1) != 0) view->State |= VIEW_YAW_DRAG_ZOOMS;
  if ((options & 2) != 0) view->State |= VIEW_YAW_DRAG_PITCHES;
  if ((options & 4) != 0) view->State |= VIEW_SWAPPED_BUTTONS;
  if (const Status grids = RebuildGridsAfterLoad(view); grids.Failed()) {
    KernelVectors.LockVectors.ReleaseSpinLock(&GameLock);
    return grids;
  }
  return WaitForLevelStart(view, 0);  // a loaded game shows no start films
}

}  // namespace

// Puts the session's counters back as StartLevel does and also drops any network role. As with
// StartLevel, a failure leaves parts in place for EndLevel.
Result<WorldView*> LoadSavedGame(const char16_t* path) {
  GameFlags = GAME_PAUSED | GAME_NOT_STARTED;
  TurnCounter = 1;
  TurnSent = 0;
  GameTickCounter = 1;
  SessionFrameCounter = 0;
  TickLead = 0;
  LevelEnding = -1;
  LevelResult = 0;
  NetRoleFlags = 0;
  SceneState.TextureDetailShift = GetSettingDword(0, SETTING_TEXTURE_DETAIL);
  ClearCommandQueue();
  CopyPath(CurrentLevelPath, path);
  const Result<FileHandle> opened = OpenArchive(path);
  if (opened.Failed()) return opened;
  // Global because ReadSaveMember takes no archive; it is set for the length of the load and
  // cleared again below.
  SavedGameArchive = opened.value;
  SaveMember level;
  const Result<WorldView*> loaded = LoadSavedGameOpen(level);
  // Freed on success as well: the header was copied, and the film name inside the image is no
  // longer used once the film has been opened.
  FreeSaveMember(level);
  IgnoreFailure(CloseArchive(SavedGameArchive));
  SavedGameArchive = nullptr;
  return loaded;
}
