// The headquarters room behind the menu window: the room file with its
// records, model trees, lights and hotspots; the room objects in their own
// pool; entering rooms; hotspot activation, the flights between rooms, the
// hover glide and the caption of the hotspot under the cursor.
//
// The room file stays as loaded: offsets stay offsets, and the models its
// nodes load are kept in a side table. It is checked whole before anything is
// registered. What the room does is local display; only hotspot activations,
// which go through menu commands in a network game, change what happens next.
#pragma once

#include <cstdint>

#include "gui/window_records.h"
#include "platform/result.h"
#include "resources/string_tables.h"
#include "ui/frontend/camera_flight.h"

struct ModelResource;
struct PalResource;
struct TextureSet;
struct WorldObject;
struct WorldView;

constexpr uint32_t ERROR_ROOM_FILE = 0x3b;
constexpr uint32_t ERROR_ROOM_MISSING = 0x3c;
constexpr char16_t ROOM_FILE_NAME[] = u"engine\\zentrale.rom";

// The room file.
constexpr uint32_t ROOM_FILE_VERSION = 0x10005;
constexpr uint32_t ROOM_RECORDS_AT = 0x200;
constexpr uint32_t ROOM_SLOT_COUNT = 256;
constexpr uint32_t ROOM_NODE_LIMIT = 1024;      // nodes of all records together
constexpr uint32_t ROOM_NAME_UNITS = 64;        // a node's model name with its terminator
enum : uint32_t {
  RR_SIZE = 0x000,
  RR_ROOT = 0x004,
  RR_NUMBER = 0x008,
  RR_VISIBLE = 0x010,  // 128-bit set of record numbers
  RR_CAMERA = 0x020,   // eye x, y, z, near distance, yaw, pitch
  RR_LIGHT_COUNT = 0x038,
  RR_HOTSPOT_COUNT = 0x03c,
  RR_TINT = 0x040,
  RR_LIGHTS = 0x050,
  RR_HOTSPOTS = 0x200,
  ROOM_LIGHT_BYTES = 16,
  ROOM_LIGHT_LIMIT = (RR_HOTSPOTS - RR_LIGHTS) / ROOM_LIGHT_BYTES,  // 27
  ROOM_HOTSPOT_BYTES = 0x200,
  RN_ANGLES = 0x04,
  RN_CHILD_COUNT = 0x10,
  RN_CHILDREN = 0x14,
  RN_NAME = 0x34,
  RN_MIN_BYTES = RN_NAME + 2,
  ROOM_NODE_CHILD_LIMIT = 6,
  HS_HOVER_VIEW = 0x000,
  HS_CAPTION = 0x018,
  HS_RECORD = 0x01c,
  HS_ACTION = 0x020,
  HS_KEY_COUNT = 0x024,
  HS_TARGET = 0x028,
  HS_SOUND = 0x02c,
  HS_KEYS = 0x040,
  CAMERA_KEY_BYTES = 32,
};
static_assert(ROOM_LIGHT_LIMIT == 27 && HS_KEYS + FLIGHT_MAX_KEYS * CAMERA_KEY_BYTES <= ROOM_HOTSPOT_BYTES);

// A record of the checked file: its fields read in place.
struct RoomRecordView {
  const uint8_t* Bytes;
  uint32_t Offset;  // from the start of the file
  uint32_t Size() const;
  uint32_t Root() const;
  uint32_t Number() const;
  bool Shows(uint32_t number) const;  // in the visible set
  int32_t Camera(uint32_t i) const;
  uint32_t LightCount() const;
  uint32_t HotspotCount() const;
  uint32_t Tint() const;
  uint32_t LightColour(uint32_t n) const;
  int32_t LightRadius(uint32_t n) const;
  const uint8_t* Hotspot(uint32_t n) const;
};
struct RoomHotspotView {
  const uint8_t* Bytes;
  int32_t HoverView(uint32_t i) const;
  uint32_t Caption() const;
  uint32_t Record() const;
  int32_t Action() const;
  uint32_t KeyCount() const;
  uint32_t Target() const;
  uint32_t Sound() const;
  CameraKey Key(uint32_t k) const;
};

struct RoomSlot {
  const uint8_t* Record;  // null: free
  uint32_t RecordOffset;
  WorldObject* Root;      // null when the record has no models
};
extern RoomSlot RoomSlotTable[ROOM_SLOT_COUNT];
extern const uint8_t* CurrentRoom;
extern WorldView* RoomView;
extern CameraKey HoverFlightKeys[2];

// The caption frame of the menu's bottom bar: the text it shows, drawn in
// WinGfx frame set 0x72. Laid out by the hover, which centres it.
struct RoomCaptionRecord {
  WindowRecord Window;
  StringId Text;  // EMPTY_STRING_ID: nothing shown
};
extern const WindowClassTable RoomCaptionClass;
constexpr uint32_t ROOM_CAPTION_SHOWN = 0x1;  // state bit
constexpr int32_t ROOM_BOTTOM_BAR_HEIGHT = 40;

// Checks the whole image: ERROR_ROOM_FILE with the file name as error
// parameter 0 when anything is out of place.
Status CheckRoomFile(const uint8_t* image, uint32_t size);
// Checks, then registers every record and loads its models; on a failure
// nothing stays registered. The image must outlive the room.
Status LoadRoomFile(uint8_t* image, uint32_t size);
// Loads "engine\zentrale.rom" and LoadRoomFile; FreeRoomFile frees both.
Status OpenRoomFile();
void FreeRoomFile();
Status RegisterRoomRecord(uint32_t recordOffset);
// Frees each model a node loaded itself, once; empties the slot table.
void FreeRoomModels();
uint32_t RoomModelCount();  // distinct models the room holds, for tests

// The room objects of every slot in the view's pool, given the room's
// palette and textures.
void SetRoomLooks(PalResource* palette, TextureSet* textures);
Status CreateRoomObjects(WorldView* view);
Result<WorldObject*> CreateRoomObjectTree(uint32_t tint, uint32_t nodeOffset, WorldView* view);
// The view's callbacks, lock, colours and pool, the objects, then EnterRoom.
Status OpenRoomView(WorldView* view, WorldObject* pool, uint32_t capacity, RoomCaptionRecord* caption, uint32_t room);
void CloseRoomView();

Status EnterRoom(uint32_t number, WorldView* view);
void AddRoomLight(uint32_t n, const RoomRecordView& record);
Result<RoomRecordView> FindRoomRecord(uint32_t number);
Result<WorldObject*> FindRoomObject(uint32_t number);
const uint8_t* RoomRecordOfObject(const WorldObject* object);
WorldObject* RoomObjectOfRecord(const uint8_t* record);
const uint8_t* FindHotspotByRecord(uint32_t recordNumber, const uint8_t* room);
int32_t HotspotIndexByRecord(uint32_t recordNumber, const uint8_t* room);

// Menu commands 0x13e0 (a = hotspot index, b = silent) and 0x13d0.
void MenuCmdActivateHotspot(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdSkipFlight(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void TriggerRoomHotspot(uint32_t hotspot);
void PrepareRoomFlight(int32_t action, uint32_t targetRoom);
void StartHotspotFlight(uint32_t targetRoom, const uint8_t* hotspot);
void SkipCameraFlight();
// Once per pass of the front end's loop.
void StepFrontEndFlight();
// The action of this pass, for the caption of the next.
void NoteActionCarriedOut();

// The room view's callbacks.
int32_t OnRoomViewHover(WorldView* view, WorldObject* object, int32_t depth, int32_t groundX, int32_t groundY,
                        int32_t groundDepth);
void OnRoomViewButtonUp(WorldView* view, WorldObject* object, int32_t depth, int32_t groundX, int32_t groundY,
                        int32_t groundDepth);
void OnRoomViewMiddleClick(WorldView* view);
