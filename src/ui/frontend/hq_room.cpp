/*
 * Runs the rooms that lie behind the menus: a room file is checked, its records and models are
 * registered, object trees are built from them, and hovers and clicks on those objects become
 * camera flights, room changes and front end actions. Data goes from the file image into
 * RoomSlotTable and NodeModels, then into world objects once a view opens, and EnterRoom decides
 * which of them show. A click is traced from the object to its root, to that root's record and to
 * the hotspot of the current room naming that record. FlightClock and FlightTargetRoom then carry
 * the flight, and StepFrontEndFlight enters the target room at its end. The file has to be loaded
 * before OpenRoomView, and the image must stay in memory meanwhile, because records, nodes and
 * hotspots are read from it in place.
 */
#include "ui/frontend/hq_room.h"

#include <cstring>

#include "graphics/fonts.h"
#include "graphics/graphics_vectors.h"
#include "graphics/lights.h"
#include "graphics/models.h"
#include "gui/buttons.h"
#include "gui/gui_messages.h"
#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/locks_random.h"
#include "platform/network_driver.h"
#include "platform/resource_header.h"
#include "platform/sound_driver.h"
#include "resources/resource_files.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/front_end_page.h"
#include "world/world_objects.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"

// A slot is in use while its Record is set. Root stays null until CreateRoomObjects has run, and
// also afterwards for a record without a root node, so users test both.
RoomSlot RoomSlotTable[ROOM_SLOT_COUNT];
// Points into the file image at the record of the room shown. It is null until EnterRoom succeeds
// and again after the view closes or the models are freed.
const uint8_t* CurrentRoom = nullptr;
WorldView* RoomView = nullptr;
CameraKey HoverFlightKeys[2];

namespace {

constexpr uint32_t NET_CLIENT = 0x1;
// Looked up in place of a record number when nothing that belongs to a record lies under the
// pointer.
constexpr uint32_t NO_RECORD = 0xf0000000;
// FlightTargetRoom holds 0 for no flight, this value for a glide, or else the number of the room
// to enter. Read as signed it is -1, so the test for a positive target at the flight's end passes
// over it.
constexpr uint32_t HOVER_FLIGHT = 0xffffffffu;  // FlightTargetRoom of a glide
constexpr uint32_t HOVER_GLIDE_TIME = 0xc0;     // 0.75 s
constexpr uint32_t FLIGHT_CLOCK_END = 0x10000000;
constexpr int32_t ROOM_ZOOM_SHIFT = 2;
constexpr uint32_t CURSOR_ARROW = 0, CURSOR_HOTSPOT = 7;
constexpr StringId CAPTION_TEXT_BASE = 0x2000;
constexpr uint32_t CAPTION_ACTION_TAKEN = 1;
constexpr uint32_t CAPTION_FRAME = 0x72, CAPTION_INSIDE = 0x7b;
constexpr uint32_t MENU_CMD_ACTIVATE_HOTSPOT = 0x13e0, MENU_CMD_SKIP_FLIGHT = 0x13d0;
constexpr uint32_t LIGHT_KIND = 4, ATTACHMENT_KIND = 0;

// The models of the nodes, by node offset: the file keeps its offsets.
struct RoomNodeModel {
  uint32_t Offset;
  ModelResource* Model;
  bool Own;  // this node loaded it and frees it
};
// One entry per node, so several entries may point at the same model; the Own mark keeps that
// model from being freed more than once.
RoomNodeModel NodeModels[ROOM_NODE_LIMIT];
uint32_t NodeModelCount = 0;

uint8_t* Image = nullptr;  // the loaded file (OpenRoomFile) or the caller's
bool ImageOwned = false;
PalResource* RoomPalette = nullptr;
TextureSet* RoomTextures = nullptr;
RoomCaptionRecord* Caption = nullptr;

// StepFrontEndFlight reads these keys again at each pass, so they have to stay in place and
// unchanged for as long as the flight runs.
CameraKey FlightKeys[FLIGHT_MAX_KEYS];  // the running flight's keys
uint32_t FlightKeyCount = 0;
// The view of the last glide started. The hover handler compares against it so that a pointer
// resting on one hotspot does not start the glide afresh at each call.
int32_t LastHoverView[FLIGHT_CHANNELS];
bool HaveHoverView = false;
// NoteActionCarriedOut sets the first flag and StepFrontEndFlight moves it into the second. The
// hover handler reads the second, so it sees the mark for one whole pass, whatever the order of
// calls within a pass.
bool ActionInThisPass = false, ActionInLastPass = false;

Status Damaged() {
  SetErrorParameterName(ROOM_FILE_NAME);
  return Failure(ERROR_ROOM_FILE);
}
Status Missing() { return Failure(ERROR_ROOM_MISSING); }

bool NetworkGame() { return NetRoleFlags != 0; }
bool OnClient() { return (NetRoleFlags & NET_CLIENT) != 0; }

// --- The check of the whole file.

struct FileCheck {
  const uint8_t* image;
  uint32_t size;
  // Offsets of the nodes reached so far, over the trees of all records and not just the present
  // one.
  uint32_t nodes[ROOM_NODE_LIMIT];
  uint32_t nodeCount = 0;
};

// The sum is taken in 64 bits so that it cannot wrap: offset 0xfffffff0 plus 0x20 bytes would come
// out as 0x10 in 32 bits and pass.
bool Inside(const FileCheck& f, uint64_t offset, uint64_t bytes) { return offset + bytes <= f.size; }

// A model path as data may give it: units of names, dots and backslashes,
// relative, never climbing out.
bool SafeModelName(const uint8_t* name, uint32_t units) {
  if (units == 0 || ReadU16(name) == u'\\') return false;
  char16_t previous = 0;
  for (uint32_t i = 0; i < units; ++i) {
    const char16_t c = char16_t(ReadU16(name + 2 * i));
    // The colon and the forward slash are outside this set, so a name such as "c:\desk" fails at
    // its second unit.
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                       c == u'_' || c == u'-' || c == u'.' || c == u'\\';
    if (!plain || (c == u'.' && previous == u'.') || (c == u'\\' && previous == u'\\')) return false;
    previous = c;
  }
  return true;
}

// Walks a node and its children depth first. The offset is listed before the children are visited,
// so a loop in the tree comes back to a listed offset and fails, and ROOM_NODE_LIMIT bounds the
// depth. A node shared by two trees fails as well; NodeModel relies on that, since it finds a
// model by offset alone.
bool CheckNode(FileCheck& f, uint32_t offset) {
  if (offset < ROOM_RECORDS_AT || !Inside(f, offset, RN_MIN_BYTES)) return false;
  for (uint32_t i = 0; i < f.nodeCount; ++i)
    if (f.nodes[i] == offset) return false;  // reached twice
  if (f.nodeCount == ROOM_NODE_LIMIT) return false;
  f.nodes[f.nodeCount++] = offset;
  const uint8_t* node = f.image + offset;
  // The scan stops at the closing zero, at the unit limit or at the end of the file. The test
  // after it refuses the last two, so a name that passes has its zero within ROOM_NAME_UNITS.
  uint32_t units = 0;
  while (units < ROOM_NAME_UNITS && Inside(f, uint64_t(offset) + RN_NAME + 2 * units, 2) &&
         ReadU16(node + RN_NAME + 2 * units) != 0)
    ++units;
  if (units == ROOM_NAME_UNITS || !Inside(f, uint64_t(offset) + RN_NAME + 2 * units, 2)) return false;
  if (!SafeModelName(node + RN_NAME, units)) return false;
  const uint32_t children = ReadU32(node + RN_CHILD_COUNT);
  if (children > ROOM_NODE_CHILD_LIMIT) return false;
  for (uint32_t i = 0; i < children; ++i)
    if (!CheckNode(f, ReadU32(node + RN_CHILDREN + 4 * i))) return false;
  return true;
}

bool CheckHotspot(const uint8_t* hotspot) {
  const uint32_t keys = ReadU32(hotspot + HS_KEY_COUNT);
  if (keys > FLIGHT_MAX_KEYS) return false;
  // Key 0 is left out because a flight to a room replaces it with the camera as it stands. From
  // key 1 on the times must rise strictly from above 0: 0x40, 0x80 passes, while 0x40, 0x40 or a
  // key 1 at time 0 fails.
  uint32_t previous = 0;
  for (uint32_t k = 1; k < keys; ++k) {
    const uint32_t time = ReadU32(hotspot + HS_KEYS + CAMERA_KEY_BYTES * k + offsetof(CameraKey, Time));
    if (time <= previous) return false;
    previous = time;
  }
  return true;
}

// Records lie one behind the other, and each gives its own size. LoadRoomFile and the record views
// do no range checks of their own and depend on what is proved here.
bool CheckRecords(FileCheck& f) {
  const uint32_t count = ReadU32(f.image + RH_COUNT);
  if (count > ROOM_SLOT_COUNT) return false;
  uint64_t at = ROOM_RECORDS_AT;
  for (uint32_t r = 0; r < count; ++r) {
    // The fixed part must lie in the file before its size and counts may be read.
    if (!Inside(f, at, RR_HOTSPOTS)) return false;
    const uint8_t* record = f.image + at;
    const uint64_t size = ReadU32(record + RR_SIZE);
    const uint64_t hotspots = ReadU32(record + RR_HOTSPOT_COUNT);
    // Both operands are 64 bits wide, so a huge hotspot count cannot wrap the product. As the size
    // covers at least the fixed part, the walk moves forward with every record.
    if (size < RR_HOTSPOTS + ROOM_HOTSPOT_BYTES * hotspots || !Inside(f, at, size)) return false;
    if (ReadU32(record + RR_LIGHT_COUNT) > ROOM_LIGHT_LIMIT) return false;
    const uint32_t root = ReadU32(record + RR_ROOT);
    // Root 0 marks a record without objects: it has a camera and hotspots but no tree to check.
    if (root != 0 && !CheckNode(f, root)) return false;
    for (uint64_t h = 0; h < hotspots; ++h)
      if (!CheckHotspot(record + RR_HOTSPOTS + ROOM_HOTSPOT_BYTES * h)) return false;
    at += size;
  }
  return true;
}

// --- Models.

RoomNodeModel* NodeModel(uint32_t offset) {
  for (uint32_t i = 0; i < NodeModelCount; ++i)
    if (NodeModels[i].Offset == offset) return &NodeModels[i];
  return nullptr;
}

// Loads the model that a node names and enters it under the node's offset. The count rises only at
// the end, so a failure leaves no entry behind. The caller makes sure that a free entry exists.
Status LoadNodeModel(uint32_t offset) {
  const uint8_t* node = Image + offset;
  char16_t path[FILE_PATH_UNITS] = {};
  for (uint32_t i = 0; i < ROOM_NAME_UNITS; ++i) {
    path[i] = char16_t(ReadU16(node + RN_NAME + 2 * i));
    if (path[i] == 0) break;
  }
  SetExtensionTag(TAG_SPR, path);
  const Result<LoadedFile> file = LoadFileAllocSized(path);
  if (file.Failed()) return file;
  auto* loaded = static_cast<ModelResource*>(file.value.data);
  const auto release = [&] { IgnoreFailure(KernelVectors.MemoryVectors.Free(file.value.data)); };
  // The layout is checked before the model's Id is read or the model is registered.
  if (const Status valid = ValidateModelLayout(ModelBytes(loaded), file.value.size); valid.Failed()) {
    release();
    return valid;
  }
  RoomNodeModel& entry = NodeModels[NodeModelCount];
  entry = {offset, nullptr, false};
  // When the id is registered already, the fresh copy is dropped and the entry points at the known
  // model with Own false, so FreeRoomModels leaves that one alone.
  if (ModelResource* known = FindModelById(loaded->Id)) {
    release();  // shared by id: the copy already registered serves
    entry.Model = known;
  } else {
    if (const Status s = RegisterModelResource(loaded, file.value.size); s.Failed()) {
      release();
      return s;
    }
    entry.Model = loaded;
    entry.Own = true;
  }
  ++NodeModelCount;
  return Success();
}

// Loads the parent first, then its children. The recursion ends because CheckNode refused any
// offset reached twice. After a failure the models loaded so far stay entered; LoadRoomFile clears
// them.
Status LoadTreeModels(uint32_t offset) {
  if (NodeModelCount == ROOM_NODE_LIMIT) return Damaged();
  if (const Status s = LoadNodeModel(offset); s.Failed()) return s;
  const uint8_t* node = Image + offset;
  const uint32_t children = ReadU32(node + RN_CHILD_COUNT);
  for (uint32_t i = 0; i < children; ++i)
    if (const Status s = LoadTreeModels(ReadU32(node + RN_CHILDREN + 4 * i)); s.Failed()) return s;
  return Success();
}

// --- Objects and records.

RoomRecordView ViewOf(const RoomSlot& slot) { return {slot.Record, slot.RecordOffset}; }

template <typename Visit>
void ForEachUsedSlot(Visit visit) {
  for (RoomSlot& slot : RoomSlotTable)
    if (slot.Record != nullptr) visit(slot);
}

// Adds lights without removing earlier ones, so callers run ClearLights first; otherwise the
// lights of a record shown twice would double.
void ShowRecordWithLights(RoomSlot& slot) {
  if (slot.Root == nullptr) return;
  slot.Root->Flags &= ~uint32_t(OBJECT_HIDDEN);
  const RoomRecordView record = ViewOf(slot);
  for (uint32_t n = 0; n < record.LightCount(); ++n) AddRoomLight(n, record);
}

// A room shows its own record even when its visibility bits leave it out.
bool Shown(const RoomRecordView& record, const RoomRecordView& room) {
  return record.Bytes == room.Bytes || room.Shows(record.Number());
}

// Refused in a network game: options, information, credits and leaving; the
// network page without a transport.
bool ActionRefused(int32_t action) {
  if (!NetworkGame()) return false;
  if (action < 0 || action == int32_t(ACTION_OPTIONS_PAGE) || action == int32_t(ACTION_INFORMATION_PAGE) ||
      action == int32_t(ACTION_CREDITS))
    return true;
  return action == int32_t(ACTION_NETWORK_PAGE) && NetVectors.providerCount == 0;
}

// The sign chooses: a positive action is left in FrontEndAction, a negative one queues the closing
// of the view's window, and 0 does nothing.
void TakeAction(int32_t action) {
  if (action > 0) FrontEndAction = uint32_t(action);
  else if (action < 0 && RoomView != nullptr) QueueGuiMessage(MESSAGE_CLOSE_SCREEN, ViewWindow(RoomView));
}

// The channels come in the same order as a record's camera and a hotspot's hover view. The time is
// 0, as the key serves as the start of a flight.
CameraKey CurrentCameraKey(const WorldView* view) {
  return {view->EyeX, view->EyeY, view->EyeZ, view->NearDistance, view->Yaw, view->Pitch, 0, 0};
}

// The menu command run here or, in a network game, posted for every machine.
void RunOrPostMenuCommand(uint32_t id, uint32_t a) {
  // In a network game nothing runs here directly; the command is posted and the function returns.
  if (NetworkGame()) {
    LobbyCalls.PostMenuCommand(id, a);
    return;
  }
  if (id == MENU_CMD_ACTIVATE_HOTSPOT) MenuCmdActivateHotspot(a, 0, 0, LocalPlayerIndex);
  else if (id == MENU_CMD_SKIP_FLIGHT) MenuCmdSkipFlight(a, 0, 0, LocalPlayerIndex);
}

// RoomSlotTable knows only the root objects, so a hit on an attached part has to climb to the top
// of its tree before its record can be found. A null object gives a null record.
const uint8_t* RootRecordUnder(const WorldObject* object) {
  while (object != nullptr && object->Parent != nullptr) object = object->Parent;
  return RoomRecordOfObject(object);
}

// --- The caption.

void HideCaption() {
  if (Caption == nullptr) return;
  Caption->Text = EMPTY_STRING_ID;
  Caption->Window.State &= ~ROOM_CAPTION_SHOWN;
}

// Sizes the caption around its text and centres it in the bottom bar. It is called for each hover
// on a hotspot, so a caption already showing the same text returns before any measuring or layout.
void ShowCaption(uint32_t n) {
  if (Caption == nullptr) return;
  const StringId id = CAPTION_TEXT_BASE + n;
  if (Caption->Text == id && (Caption->Window.State & ROOM_CAPTION_SHOWN) != 0) return;
  const Result<char16_t*> text = GetString(id);
  const TextSize size = MeasureText(WindowStyle.NormalTextStyle, text.Ok() ? text.value : u"");
  const Result<::ImageSize> frame = GraphicsVectors.GetImageSize(WinGfx, CAPTION_FRAME);
  const int32_t fw = frame.Ok() ? frame.value.Width : 0, fh = frame.Ok() ? frame.value.Height : 0;
  // Odd sizes are rounded up so the text is not cut. A text 101 wide in a frame 8 wide gives 51 +
  // 8 + 3 = 62 to each side, a box of 124.
  const int32_t halfWidth = (size.Width + 1) / 2 + fw + 3, halfHeight = (size.Height + 1) / 2 + fh;
  WindowRecord& w = Caption->Window;
  w.LeftAnchor = w.RightAnchor = ANCHOR_HALF;
  w.TopAnchor = w.BottomAnchor = ANCHOR_FULL;
  w.LeftOffset = -halfWidth;
  w.RightOffset = halfWidth;
  // The vertical offsets count from the bar's bottom edge. With a bar 40 high and a half height of
  // 12 they are -32 and -8, which puts the middle at -20, half way up the bar.
  w.TopOffset = -ROOM_BOTTOM_BAR_HEIGHT / 2 - halfHeight;
  w.BottomOffset = -ROOM_BOTTOM_BAR_HEIGHT / 2 + halfHeight;
  Caption->Text = id;
  w.State |= ROOM_CAPTION_SHOWN;
  // The anchors and offsets have changed, so the parent has to lay out its windows again.
  if (WindowRecord* bar = w.Parent) bar->Class->Layout(bar);
}

void CaptionDraw(WindowRecord* window, ClipRect clip) {
  // The cast holds only while Window is the first member of RoomCaptionRecord.
  const auto* caption = reinterpret_cast<const RoomCaptionRecord*>(window);
  if ((window->State & ROOM_CAPTION_SHOWN) == 0 || WinGfx == nullptr) return;
  const Result<char16_t*> text = GetString(caption->Text);
  // Drawing happens only between Lock and Unlock, and a failed lock skips the whole caption. A
  // text that cannot be fetched still leaves the empty box drawn.
  if (GraphicsVectors.Lock().Ok()) {
    TileWinGfxRect(window, 0, 0, window->Right - window->Left, window->Bottom - window->Top, CAPTION_INSIDE, clip);
    DrawWinGfxFrameSet(window, CAPTION_FRAME, CAPTION_FRAME, clip);
    if (text.Ok()) {
      const TextSize size = MeasureText(WindowStyle.NormalTextStyle, text.value);
      const TextPoint at{window->Left + ((window->Width - size.Width) >> 1),
                         window->Top + ((window->Height - size.Height) >> 1)};
      DrawTextAligned(DisplaySurface, clip, WindowStyle.NormalTextStyle, text.value, at);
    }
    GraphicsVectors.Unlock();
  }
}

// Reports no hit at any point, so the caption does not take the pointer.
WindowRecord* CaptionHitTest(WindowRecord*, int32_t, int32_t) { return nullptr; }

constexpr WindowClassTable MakeCaptionClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = CaptionDraw;
  t.HitTest = CaptionHitTest;
  return t;
}

// Stands in for button down and drag, which do nothing in a room: the release is what activates a
// hotspot.
void NoPointer(WorldView*, WorldObject*, int32_t, int32_t, int32_t, int32_t) {}
bool RoomKey(WorldView*, uint32_t key, uint32_t modifiers) { return FrontEndKeyDispatch(key, modifiers); }

}  // namespace

const WindowClassTable RoomCaptionClass = MakeCaptionClass();

// --- Views of the checked file.

uint32_t RoomRecordView::Size() const { return ReadU32(Bytes + RR_SIZE); }
uint32_t RoomRecordView::Root() const { return ReadU32(Bytes + RR_ROOT); }
uint32_t RoomRecordView::Number() const { return ReadU32(Bytes + RR_NUMBER); }
// The bits fill four words of 32. Number 37 is bit 5 of word 1, since 37 >> 5 is 1 and 37 & 31 is
// 5. Numbers from 128 up count as not shown.
bool RoomRecordView::Shows(uint32_t number) const {
  return number < 128 && (ReadU32(Bytes + RR_VISIBLE + 4 * (number >> 5)) >> (number & 31) & 1) != 0;
}
// Indices 0 to 2 are the eye position, 3 the near distance, 4 the yaw and 5 the pitch.
int32_t RoomRecordView::Camera(uint32_t i) const { return ReadS32(Bytes + RR_CAMERA + 4 * i); }
uint32_t RoomRecordView::LightCount() const { return ReadU32(Bytes + RR_LIGHT_COUNT); }
uint32_t RoomRecordView::HotspotCount() const { return ReadU32(Bytes + RR_HOTSPOT_COUNT); }
uint32_t RoomRecordView::Tint() const { return ReadU32(Bytes + RR_TINT); }
uint32_t RoomRecordView::LightColour(uint32_t n) const { return ReadU32(Bytes + RR_LIGHTS + ROOM_LIGHT_BYTES * n); }
int32_t RoomRecordView::LightRadius(uint32_t n) const {
  return ReadS32(Bytes + RR_LIGHTS + ROOM_LIGHT_BYTES * n + 4);
}
// No range check here: n must be below HotspotCount(), which CheckRecords has held against the
// record's size.
const uint8_t* RoomRecordView::Hotspot(uint32_t n) const { return Bytes + RR_HOTSPOTS + ROOM_HOTSPOT_BYTES * n; }

int32_t RoomHotspotView::HoverView(uint32_t i) const { return ReadS32(Bytes + HS_HOVER_VIEW + 4 * i); }
uint32_t RoomHotspotView::Caption() const { return ReadU32(Bytes + HS_CAPTION); }
uint32_t RoomHotspotView::Record() const { return ReadU32(Bytes + HS_RECORD); }
int32_t RoomHotspotView::Action() const { return ReadS32(Bytes + HS_ACTION); }
uint32_t RoomHotspotView::KeyCount() const { return ReadU32(Bytes + HS_KEY_COUNT); }
uint32_t RoomHotspotView::Target() const { return ReadU32(Bytes + HS_TARGET); }
uint32_t RoomHotspotView::Sound() const { return ReadU32(Bytes + HS_SOUND); }
CameraKey RoomHotspotView::Key(uint32_t k) const {
  const uint8_t* p = Bytes + HS_KEYS + CAMERA_KEY_BYTES * k;
  return {ReadS32(p), ReadS32(p + 4), ReadS32(p + 8), ReadS32(p + 12), ReadS32(p + 16), ReadS32(p + 20),
          ReadU32(p + 24), ReadU32(p + 28)};
}

// --- The file.

Status CheckRoomFile(const uint8_t* image, uint32_t size) {
  static FileCheck check;  // the node list is large for the stack
  // The static object keeps what the last call left, so these fields are set anew each time. Old
  // node offsets may stay, since only the first nodeCount are read. Two calls must not run at
  // once.
  check.image = image;
  check.size = size;
  check.nodeCount = 0;
  // The order matters: the size test comes before the first read, and the records are walked only
  // once tag and version fit.
  if (image == nullptr || size < ROOM_RECORDS_AT || ReadU32(image + RH_TAG) != TAG_ROM ||
      ReadU32(image + RH_VERSION) != ROOM_FILE_VERSION || !CheckRecords(check))
    return Damaged();
  return Success();
}

// The image stays the caller's and must outlive its use here; OpenRoomFile alone marks it as
// owned. The old models go first, and Image is set before any record is registered, because
// registering reads through it.
Status LoadRoomFile(uint8_t* image, uint32_t size) {
  FreeRoomModels();
  if (const Status s = CheckRoomFile(image, size); s.Failed()) return s;
  Image = image;
  const uint32_t count = ReadU32(image + RH_COUNT);
  uint32_t at = ROOM_RECORDS_AT;
  for (uint32_t r = 0; r < count; ++r) {
    if (const Status s = RegisterRoomRecord(at); s.Failed()) {
      FreeRoomModels();
      return s;
    }
    at += ReadU32(image + at + RR_SIZE);
  }
  return Success();
}

Status OpenRoomFile() {
  FreeRoomFile();
  const Result<LoadedFile> file = LoadFileAllocSized(ROOM_FILE_NAME);
  if (file.Failed()) return file;
  if (const Status s = LoadRoomFile(static_cast<uint8_t*>(file.value.data), file.value.size); s.Failed()) {
    // LoadRoomFile has already dropped the slots and models on its failure, so nothing registered
    // points into this memory when it is freed.
    IgnoreFailure(KernelVectors.MemoryVectors.Free(file.value.data));
    Image = nullptr;
    return s;
  }
  ImageOwned = true;
  return Success();
}

void FreeRoomFile() {
  // Slots and CurrentRoom point into the image, so they are cleared before its memory goes.
  FreeRoomModels();
  if (ImageOwned && Image != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(Image));
  Image = nullptr;
  ImageOwned = false;
}

// Fills the first free slot and then loads the models of the record's tree. If that fails the slot
// stays filled, and the caller clears the table with FreeRoomModels.
Status RegisterRoomRecord(uint32_t recordOffset) {
  RoomSlot* slot = nullptr;
  for (RoomSlot& s : RoomSlotTable)
    if (s.Record == nullptr) {
      slot = &s;
      break;
    }
  if (slot == nullptr) return Damaged();
  *slot = {Image + recordOffset, recordOffset, nullptr};
  const uint32_t root = ViewOf(*slot).Root();
  return root == 0 ? Success() : LoadTreeModels(root);
}

// World objects keep plain pointers to these models, so they must be out of use before this runs.
// An owned model is unregistered before its memory is freed.
void FreeRoomModels() {
  for (uint32_t i = 0; i < NodeModelCount; ++i)
    if (NodeModels[i].Own) {
      UnregisterModelResource(NodeModels[i].Model);
      IgnoreFailure(KernelVectors.MemoryVectors.Free(NodeModels[i].Model));
    }
  NodeModelCount = 0;
  for (RoomSlot& slot : RoomSlotTable) slot = {};
  CurrentRoom = nullptr;
}

uint32_t RoomModelCount() {
  uint32_t count = 0;
  for (uint32_t i = 0; i < NodeModelCount; ++i) {
    bool seen = false;
    // A model counts at its first entry only: nodes with models A, B, A add 1, 1 and 0, giving 2.
    for (uint32_t j = 0; j < i && !seen; ++j) seen = NodeModels[j].Model == NodeModels[i].Model;
    count += !seen;
  }
  return count;
}

// --- Objects.

void SetRoomLooks(PalResource* palette, TextureSet* textures) {
  // Object trees copy these pointers when they are built, so they have to be set before
  // CreateRoomObjects; a later change does not reach existing objects.
  RoomPalette = palette;
  RoomTextures = textures;
}

// Builds the object for a node and, by recursion, those attached to it. It starts as a root with
// no parent and a zero offset; the call for the parent then fills in both. Models must have been
// loaded for the node's offset, or the call fails.
Result<WorldObject*> CreateRoomObjectTree(uint32_t tint, uint32_t nodeOffset, WorldView* view) {
  const RoomNodeModel* entry = NodeModel(nodeOffset);
  if (entry == nullptr) return Damaged();
  const Result<WorldObject*> taken = AllocWorldObject(view);
  if (taken.Failed()) return taken;
  WorldObject* object = taken.value;
  const uint8_t* node = Image + nodeOffset;
  object->AttachmentOffset = {0, 0, 0};
  object->UpAzimuth = object->LocalUpAzimuth = ReadS32(node + RN_ANGLES);
  object->UpElevation = object->LocalUpElevation = ReadS32(node + RN_ANGLES + 4);
  object->Yaw = object->LocalYaw = ReadS32(node + RN_ANGLES + 8);
  object->Flags |= OBJECT_TRANSFORM_CHANGED;
  object->Palette = RoomPalette;
  object->Textures = RoomTextures;
  object->Model = entry->Model;
  object->Radius = uint32_t(entry->Model->Radius);
  object->RoomLod = 0;
  object->PartMask = 0xFFFFFFFF;
  object->Colour = tint;
  object->Parent = nullptr;
  const uint32_t children = ReadU32(node + RN_CHILD_COUNT);
  object->AttachmentCount = children;
  // The first child index without an attachment point ends the attachment.
  for (uint32_t i = 0; i < object->AttachmentCount; ++i) {
    const ModelPointResult point = FindModelPoint(i, ATTACHMENT_KIND, entry->Model);
    if (!point.found) {
      // With four children but points for indices 0 and 1 only, the count becomes 2. Children 2
      // and 3 get no objects, though their models are loaded.
      object->AttachmentCount = i;
      break;
    }
    const Result<WorldObject*> child = CreateRoomObjectTree(tint, ReadU32(node + RN_CHILDREN + 4 * i), view);
    if (child.Failed()) {
      // The count is cut to the children already attached, so it does not cover pointers that were
      // not set.
      object->AttachmentCount = i;
      return child;
    }
    object->Attachments[i] = child.value;
    child.value->Parent = object;
    child.value->AttachmentOffset = point.point;
  }
  return object;
}

Status CreateRoomObjects(WorldView* view) {
  for (RoomSlot& slot : RoomSlotTable) {
    if (slot.Record == nullptr) continue;
    const RoomRecordView record = ViewOf(slot);
    if (record.Root() == 0) continue;
    const Result<WorldObject*> root = CreateRoomObjectTree(record.Tint(), record.Root(), view);
    if (root.Failed()) return root;
    slot.Root = root.value;
    // Only the root is linked; its children hang from its Attachments.
    LinkWorldObject(root.value);
    UpdateObjectTransform(root.value);
  }
  return Success();
}

// The order counts: the caption is set before it is hidden, the pool is handed over before objects
// are taken from it, and EnterRoom comes last because it sets flags on the finished roots.
Status OpenRoomView(WorldView* view, WorldObject* pool, uint32_t capacity, RoomCaptionRecord* caption,
                    uint32_t room) {
  RoomView = view;
  Caption = caption;
  HideCaption();
  HaveHoverView = false;
  ActionInThisPass = ActionInLastPass = false;
  FlightKeyCount = 0;
  view->State |= VIEW_ROOM;
  view->OnKey = RoomKey;
  view->OnHover = view->OnHoverPressed = OnRoomViewHover;
  view->OnButtonDown = view->OnDrag = NoPointer;
  view->OnButtonUp = OnRoomViewButtonUp;
  view->OnClick = OnRoomViewMiddleClick;
  view->PassCallback = nullptr;
  view->Lock = &FrontEndLock;
  view->ReleaseRoutine = FrontEndFrame;
  const uint32_t colours[8] = {0, 0, 0xffffffff, 0, 0, 0, 0, 0};
  SetViewAmbientAndFog(view, colours);
  SetViewObjectPool(view, pool, capacity);
  if (const Status s = CreateRoomObjects(view); s.Failed()) return s;
  return EnterRoom(room, view);
}

// The slots and models stay loaded until the file is freed. With RoomView null, the next
// StepFrontEndFlight drops a flight still running, and with CurrentRoom null clicks are ignored.
void CloseRoomView() {
  RoomView = nullptr;
  Caption = nullptr;
  CurrentRoom = nullptr;
  FlightKeyCount = 0;
}

// --- Rooms.

Result<RoomRecordView> FindRoomRecord(uint32_t number) {
  // If two records carry the same number, the first slot wins.
  for (const RoomSlot& slot : RoomSlotTable)
    if (slot.Record != nullptr && ViewOf(slot).Number() == number) return ViewOf(slot);
  return Missing();
}

// Success may still carry a null object, for a record without a tree or before the objects are
// built, so callers test the value too.
Result<WorldObject*> FindRoomObject(uint32_t number) {
  for (const RoomSlot& slot : RoomSlotTable)
    if (slot.Record != nullptr && ViewOf(slot).Number() == number) return slot.Root;
  return Missing();
}

const uint8_t* RoomRecordOfObject(const WorldObject* object) {
  // Without this test a null object would match the first slot whose Root is null.
  if (object == nullptr) return nullptr;
  for (const RoomSlot& slot : RoomSlotTable)
    if (slot.Record != nullptr && slot.Root == object) return slot.Record;
  return nullptr;
}

WorldObject* RoomObjectOfRecord(const uint8_t* record) {
  for (const RoomSlot& slot : RoomSlotTable)
    if (slot.Record != nullptr && slot.Record == record) return slot.Root;
  return nullptr;
}

// Gives the position among the room's hotspots, which is what the activate command takes, or -1
// when the room is null or no hotspot names the record.
int32_t HotspotIndexByRecord(uint32_t recordNumber, const uint8_t* room) {
  if (room == nullptr) return -1;
  const RoomRecordView view{room, 0};
  for (uint32_t h = 0; h < view.HotspotCount(); ++h)
    if (RoomHotspotView{view.Hotspot(h)}.Record() == recordNumber) return int32_t(h);
  return -1;
}

const uint8_t* FindHotspotByRecord(uint32_t recordNumber, const uint8_t* room) {
  const int32_t index = HotspotIndexByRecord(recordNumber, room);
  return index < 0 ? nullptr : RoomRecordView{room, 0}.Hotspot(uint32_t(index));
}

void AddRoomLight(uint32_t n, const RoomRecordView& record) {
  if (n >= record.LightCount()) return;
  const RoomSlot* slot = nullptr;
  for (const RoomSlot& s : RoomSlotTable)
    if (s.Record == record.Bytes) slot = &s;
  if (slot == nullptr || slot->Root == nullptr) return;
  // Light n of the record sits at light point n of the root's model. Without such a point no light
  // is added.
  const ModelPointResult point = FindModelPoint(n, LIGHT_KIND, slot->Root->Model);
  if (!point.found) return;
  AddLight(point.point.x, point.point.y, point.point.z, record.LightColour(n), record.LightRadius(n), 0);
}

Status EnterRoom(uint32_t number, WorldView* view) {
  ClearLights();
  const Result<RoomRecordView> found = FindRoomRecord(number);
  if (found.Failed()) return found;
  const RoomRecordView room = found.value;
  CurrentRoom = room.Bytes;
  // Set before the titles are refreshed, as those are made for the room the front end is at.
  FrontEndRoom = number;
  RefreshMenuTitles();
  for (uint32_t h = 0; h < room.HotspotCount(); ++h) {
    const Result<WorldObject*> object = FindRoomObject(RoomHotspotView{room.Hotspot(h)}.Record());
    // Only roots of records named by one of the room's hotspots can be picked. PrepareRoomFlight
    // takes the flag away again when a flight leaves.
    if (object.Ok() && object.value != nullptr) object.value->Flags |= OBJECT_PICKABLE;
  }
  ForEachUsedSlot([&](RoomSlot& slot) {
    if (slot.Root == nullptr) return;
    // Each root is hidden first and then shown if it belongs to the room, so nothing of the
    // previous room stays visible.
    slot.Root->Flags |= OBJECT_HIDDEN;
    if (Shown(ViewOf(slot), room)) ShowRecordWithLights(slot);
  });
  if (view != nullptr) {
    SetViewCameraPosition(view, room.Camera(0), room.Camera(1), room.Camera(2));
    SetViewCameraAngles(view, room.Camera(3), room.Camera(4), room.Camera(5), ROOM_ZOOM_SHIFT);
  }
  // The action of the hotspot that began the flight was held back by PrepareRoomFlight and takes
  // effect on arrival.
  const int32_t pending = int32_t(FrontEndPendingAction);
  if (pending > 0) FrontEndAction = uint32_t(pending);
  else if (pending < 0 && view != nullptr) QueueGuiMessage(MESSAGE_CLOSE_SCREEN, ViewWindow(view));
  return Success();
}

// --- Hotspots and flights.

void MenuCmdActivateHotspot(uint32_t a, uint32_t b, uint32_t, uint32_t) {
  if (CurrentRoom == nullptr) return;
  const RoomRecordView room{CurrentRoom, 0};
  // The index may have been posted by another machine, so it is checked against the room current
  // here.
  if (a >= room.HotspotCount()) return;
  const RoomHotspotView hotspot{room.Hotspot(a)};
  const int32_t action = hotspot.Action();
  if (ActionRefused(action)) return;
  const uint32_t sound = hotspot.Sound();
  // A nonzero b activates the hotspot without its sound.
  if (sound != 0 && b == 0) {
    if (SampleHandle* sample = MenuSound(sound))
      IgnoreFailure(PlaySampleOnce(RightLevel{WindowStyle.ClickVolume}, LeftLevel{WindowStyle.ClickVolume}, sample));
  }
  const uint32_t target = hotspot.Target();
  // Without a target room the action is taken at once; with one it waits until the flight arrives.
  if (target == 0) {
    TakeAction(action);
    return;
  }
  const uint32_t keys = hotspot.KeyCount();
  // The first and last keys are overwritten below, so a flight with too few keys is not started.
  // The upper limit was held by CheckHotspot, which keeps keys - 1 inside FlightKeys.
  if (keys < FLIGHT_MIN_KEYS || RoomView == nullptr) return;
  const Result<RoomRecordView> destination = FindRoomRecord(target);
  if (destination.Failed()) return;
  StartHotspotFlight(target, room.Hotspot(a));
  // Key 0 from the camera as it is, the last key on the target room's camera.
  FlightKeys[0] = CurrentCameraKey(RoomView);
  // Only the six camera channels are replaced and the key keeps its time from the file. The flight
  // thus ends on the very camera that EnterRoom sets, without a jump.
  CameraKey& last = FlightKeys[keys - 1];
  last.EyeX = destination.value.Camera(0);
  last.EyeY = destination.value.Camera(1);
  last.EyeZ = destination.value.Camera(2);
  last.NearDistance = destination.value.Camera(3);
  last.Yaw = destination.value.Camera(4);
  last.Pitch = destination.value.Camera(5);
  StartCameraFlight(FlightKeyCount, FlightKeys);
  PrepareRoomFlight(action, target);
}

// The hotspot's keys are copied: the file's bytes stay as loaded and need no alignment.
void StartHotspotFlight(uint32_t targetRoom, const uint8_t* hotspot) {
  const RoomHotspotView view{hotspot};
  FlightKeyCount = view.KeyCount() < FLIGHT_MAX_KEYS ? view.KeyCount() : FLIGHT_MAX_KEYS;
  for (uint32_t k = 0; k < FlightKeyCount; ++k) FlightKeys[k] = view.Key(k);
  // The clock is reset before the target is stored, because a nonzero target is what makes
  // StepFrontEndFlight run the flight.
  FlightClock.store(0);
  FlightTargetRoom.store(targetRoom);
}

// Readies the scene for the way between two rooms: nothing can be picked, and what either room
// shows is visible and lit. If one room shows records 1 and 2 and the other 2 and 3, all three
// appear, and record 2 adds its lights once.
void PrepareRoomFlight(int32_t action, uint32_t targetRoom) {
  // The sign survives the cast: -1 is kept as 0xffffffff, and EnterRoom casts it back.
  FrontEndPendingAction = uint32_t(action);
  ForEachUsedSlot([](RoomSlot& slot) {
    if (slot.Root != nullptr) slot.Root->Flags &= ~uint32_t(OBJECT_PICKABLE);
  });
  ClearLights();
  const Result<RoomRecordView> target = FindRoomRecord(targetRoom);
  ForEachUsedSlot([&](RoomSlot& slot) {
    if (slot.Root == nullptr) return;
    slot.Root->Flags |= OBJECT_HIDDEN;
    const RoomRecordView record = ViewOf(slot);
    const bool here = CurrentRoom != nullptr && Shown(record, RoomRecordView{CurrentRoom, 0});
    const bool there = target.Ok() && Shown(record, target.value);
    if (here || there) ShowRecordWithLights(slot);
  });
}

void MenuCmdSkipFlight(uint32_t, uint32_t, uint32_t, uint32_t) { SkipCameraFlight(); }

void TriggerRoomHotspot(uint32_t hotspot) { MenuCmdActivateHotspot(hotspot, 0, 0, LocalPlayerIndex); }

// Moves the clock far ahead instead of ending the flight here, so that StepFrontEndFlight finishes
// it in the usual way and enters the room. Without a flight it does nothing.
void SkipCameraFlight() {
  if (FlightTargetRoom.load() != 0) FlightClock.store(FLIGHT_CLOCK_END);
}

// Advances the running flight by one pass, holding FrontEndLock, the same lock the view is given.
void StepFrontEndFlight() {
  ActionInLastPass = ActionInThisPass;
  ActionInThisPass = false;
  KernelVectors.LockVectors.AcquireSpinLock(&FrontEndLock);
  const uint32_t target = FlightTargetRoom.load();
  if (target != 0 && RoomView != nullptr) {
    const CameraKey* keys = target == HOVER_FLIGHT ? HoverFlightKeys : FlightKeys;
    const uint32_t count = target == HOVER_FLIGHT ? 2 : FlightKeyCount;
    if (!StepCameraFlight(RoomView, FlightClock.load(), keys, count)) {
      // The target is cleared before the room is entered, so the finished flight is not stepped
      // again. A glide ends here without a change of room.
      FlightTargetRoom.store(0);
      if (int32_t(target) > 0) FatalErrorVector(EnterRoom(target, RoomView));
    }
  } else if (target != 0) {
    FlightTargetRoom.store(0);
  }
  KernelVectors.LockVectors.ReleaseSpinLock(&FrontEndLock);
}

void NoteActionCarriedOut() { ActionInThisPass = true; }

// Finds the hotspot under the pointer, glides the camera to its hover view and returns the cursor
// shape. Hotspots answer only on the start page and not on a network client, and one whose action
// is refused counts as none.
int32_t OnRoomViewHover(WorldView* view, WorldObject* object, int32_t, int32_t, int32_t, int32_t) {
  const uint8_t* hotspot = nullptr;
  if (!OnClient() && CurrentMenuPage() == MENU_PAGE_START && CurrentRoom != nullptr) {
    const uint8_t* record = RootRecordUnder(object);
    const uint32_t number = record != nullptr ? RoomRecordView{record, 0}.Number() : NO_RECORD;
    hotspot = FindHotspotByRecord(number, CurrentRoom);
    if (hotspot != nullptr && ActionRefused(RoomHotspotView{hotspot}.Action())) hotspot = nullptr;
  }
  if (hotspot != nullptr && view != nullptr) {
    const RoomHotspotView spot{hotspot};
    int32_t hover[FLIGHT_CHANNELS];
    bool differs = !HaveHoverView;
    for (uint32_t i = 0; i < FLIGHT_CHANNELS; ++i) {
      hover[i] = spot.HoverView(i);
      differs = differs || hover[i] != LastHoverView[i];
    }
    if (differs) {
      std::memcpy(LastHoverView, hover, sizeof(hover));
      HaveHoverView = true;
      // The glide starts from the camera as it is, so moving to another hotspot half way through
      // goes on from there without a jump.
      HoverFlightKeys[0] = CurrentCameraKey(view);
      HoverFlightKeys[1] = {hover[0], hover[1], hover[2], hover[3], hover[4], hover[5], HOVER_GLIDE_TIME, 0};
      FlightClock.store(0);
      FlightTargetRoom.store(HOVER_FLIGHT);
      StartCameraFlight(2, HoverFlightKeys);
    }
  }
  uint32_t caption = 0;
  int32_t shape = int32_t(CURSOR_ARROW);
  if (hotspot != nullptr) {
    caption = RoomHotspotView{hotspot}.Caption();
    shape = int32_t(CURSOR_HOTSPOT);
  } else if (ActionInLastPass) {
    caption = CAPTION_ACTION_TAKEN;
  } else {
    HideCaption();
    return shape;
  }
  ShowCaption(caption);
  return shape;
}

void OnRoomViewButtonUp(WorldView*, WorldObject* object, int32_t, int32_t, int32_t, int32_t) {
  // Clients do not choose in the menu, so their clicks end here.
  if (OnClient() || CurrentRoom == nullptr) return;
  const uint8_t* record = RootRecordUnder(object);
  if (record == nullptr) return;
  const int32_t index = HotspotIndexByRecord(RoomRecordView{record, 0}.Number(), CurrentRoom);
  if (index >= 0) RunOrPostMenuCommand(MENU_CMD_ACTIVATE_HOTSPOT, uint32_t(index));
}

// Cuts a running flight short; in a network game the command is posted, and clients cannot give
// it.
void OnRoomViewMiddleClick(WorldView*) {
  if (!OnClient()) RunOrPostMenuCommand(MENU_CMD_SKIP_FLIGHT, 0);
}
