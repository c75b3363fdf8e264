// The headquarters room: the file check, shared models, the object trees,
// entering a room, hotspot activation and flights, the hover glide, and what
// a network game refuses or posts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../tools/modeltool/model_writer.h"
#include "../../tools/roomtool/room_writer.h"
#include "graphics/lights.h"
#include "graphics/models.h"
#include "gui/gui_messages.h"
#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/network_driver.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_turns.h"
#include "support/start_folder.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/hq_room.h"
#include "world/world_objects.h"
#include "world/world_view.h"

namespace {

// The hall (record 1) holds a lamp at its attachment point 0; a second child
// finds no point 1 and stays unattached. Record 20 is a hotspot object seen
// from room 1; record 21's model has no attachment point, so its children
// get no objects; record 30 is not in room 1's set. Room 12 is a target.
constexpr char kRoom[] = R"(
node hall gfx\modelle\hall.spr 0 0x4000 0
child lamp
child lamp2
node lamp gfx\modelle\lamp.spr 0 0x4000 0
node lamp2 gfx\modelle\lampcopy.spr 0 0x4000 0
node box gfx\modelle\box.spr 0 0x4000 0
node bare gfx\modelle\box.spr 0 0x4000 0x100
child leaf
node leaf gfx\modelle\lamp.spr
node far gfx\modelle\lamp.spr

record 1
root hall
visible 20 21
camera 10 20 30 0x500 0x100 -0x200
light 0xff0000 1000
light 0x00ff00 1000
light 0x0000ff 1000
hotspot 20 2 5 12 1
hover 100 0 50 0x500 0x200 -0x100
key 0 0 0 0 0 0 0
key 500 500 500 0x500 0 0 100
key 0 0 0 0 0 0 200
hotspot 21 3 3 0 0
hover 200 0 50 0x500 0x300 -0x100
hotspot 20 4 2 12 0
hover 100 0 50 0x500 0x200 -0x100
key 0 0 0 0 0 0 0
key 0 0 0 0 0 0 64
record 20
root box
record 21
root bare
record 30
root far
record 12
visible 1
camera 1000 2000 300 0x600 0x2000 -0x400
hotspot 40 8 0 1 0
key 0 0 0 0 0 0 0
key 0 0 0 0 0 0 128
)";

constexpr char kHall[] = "id 1\nlod\npart\nbox 0 0 0 10 10 10\npoint 0 0 5 5 10\npoint 0 4 100 200 300\n"
                         "point 1 4 400 500 600\n";
constexpr char kLamp[] = "id 2\nlod\npart\nbox 0 0 0 1 1 1\n";
constexpr char kBox[] = "id 3\nlod\npart\nbox 0 0 0 2 2 2\n";

std::vector<uint8_t> RoomBytes(const std::string& text) {
  roomwriter::Room room;
  std::string error;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(roomwriter::Parse(text, room, error)) << error;
  EXPECT_TRUE(roomwriter::Write(room, bytes, error)) << error;
  return bytes;
}

uint32_t LightsInUse() {
  uint32_t n = 0;
  for (const LightSlot& slot : LightSlots) n += slot.Colour != 0;
  return n;
}

class RoomTest : public test_support::StartFolderTest {
 protected:
  void SetUp() override {
    StartFolderTest::SetUp();
    ASSERT_TRUE(AllocateGuiMessageQueue().Ok());
    WriteModel("gfx/modelle/hall.spr", kHall);
    WriteModel("gfx/modelle/lamp.spr", kLamp);
    WriteModel("gfx/modelle/lampcopy.spr", kLamp);  // another file, the same id
    WriteModel("gfx/modelle/box.spr", kBox);
    view_.PitchMinimum = -0x4000;
    view_.PitchMaximum = 0x4000;
    pool_.assign(ROOM_OBJECT_POOL_CAPACITY, WorldObject{});
    NetRoleFlags = 0;
    FrontEndAction = FrontEndPendingAction = ACTION_IDLE;
    FlightTargetRoom.store(0);
    ResetFlightVelocity();
  }
  void TearDown() override {
    CloseRoomView();
    FreeRoomModels();
    ClearLights();
    ClearModelList();
    FreeGuiMessageQueue();
    NetRoleFlags = 0;
    FlightTargetRoom.store(0);
    StartFolderTest::TearDown();
  }
  void WriteModel(const std::string& path, const char* text) {
    modelwriter::Model model;
    std::string error;
    ASSERT_TRUE(modelwriter::ParseText(text, model, error)) << error;
    const std::vector<uint8_t> bytes = modelwriter::Write(model);
    folder_.Write(path, std::string(bytes.begin(), bytes.end()));
  }
  // Loads the image and opens the view at room 1.
  void Open(const std::string& text = kRoom) {
    image_ = RoomBytes(text);
    ASSERT_TRUE(LoadRoomFile(image_.data(), uint32_t(image_.size())).Ok());
    ASSERT_TRUE(OpenRoomView(&view_, pool_.data(), uint32_t(pool_.size()), nullptr, 1).Ok());
  }
  WorldObject* Root(uint32_t number) {
    const Result<WorldObject*> object = FindRoomObject(number);
    return object.Ok() ? object.value : nullptr;
  }
  // Steps the running flight until it ends (at most a few seconds of clock).
  void FlyToTheEnd() {
    for (uint32_t t = 0; t < 4096 && FlightTargetRoom.load() != 0; t += 16) {
      FlightClock.store(t);
      StepFrontEndFlight();
    }
  }

  std::vector<uint8_t> image_;
  std::vector<WorldObject> pool_;
  WorldView view_{};
};

TEST_F(RoomTest, DamagedFilesAreRefusedWholeWithTheFileNamed) {
  const std::vector<uint8_t> good = RoomBytes(kRoom);
  ASSERT_TRUE(CheckRoomFile(good.data(), uint32_t(good.size())).Ok());
  const uint32_t firstRecord = ROOM_RECORDS_AT;
  const uint32_t hotspot0 = firstRecord + RR_HOTSPOTS;
  const uint32_t hallNode = ReadU32(good.data() + firstRecord + RR_ROOT);
  const uint32_t secondRecord = firstRecord + ReadU32(good.data() + firstRecord + RR_SIZE);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"tag", [](auto& b) { b[0] = 'x'; }},
      {"version", [](auto& b) { WriteU32(b.data() + 0x0c, 0x10004); }},
      {"257 records", [](auto& b) { WriteU32(b.data() + 0xb0, 257); }},
      {"records past the end", [](auto& b) { WriteU32(b.data() + 0xb0, ReadU32(b.data() + 0xb0) + 1); }},
      {"size past the end", [&](auto& b) { WriteU32(b.data() + firstRecord, uint32_t(b.size())); }},
      {"size below its hotspots", [&](auto& b) { WriteU32(b.data() + firstRecord, 0x200 + 0x200 * 2); }},
      {"28 lights", [&](auto& b) { WriteU32(b.data() + firstRecord + RR_LIGHT_COUNT, 28); }},
      {"node outside", [&](auto& b) { WriteU32(b.data() + firstRecord + RR_ROOT, uint32_t(b.size()) - 4); }},
      {"node in the header", [&](auto& b) { WriteU32(b.data() + firstRecord + RR_ROOT, 0x10); }},
      {"seven children", [&](auto& b) { WriteU32(b.data() + hallNode + RN_CHILD_COUNT, 7); }},
      {"a node twice", [&](auto& b) { WriteU32(b.data() + secondRecord + RR_ROOT, hallNode); }},
      {"a child is its parent", [&](auto& b) { WriteU32(b.data() + hallNode + RN_CHILDREN, hallNode); }},
      {"name climbs out", [&](auto& b) { WriteU16(b.data() + hallNode + RN_NAME, '.'), WriteU16(b.data() + hallNode + RN_NAME + 2, '.'); }},
      {"name absolute", [&](auto& b) { WriteU16(b.data() + hallNode + RN_NAME, '\\'); }},
      {"name unterminated", [&](auto& b) {
         for (uint32_t u = hallNode + RN_NAME; u + 1 < hallNode + RN_NAME + 2 * ROOM_NAME_UNITS + 2 && u + 1 < b.size(); u += 2)
           WriteU16(b.data() + u, 'a');
       }},
      {"ten keys", [&](auto& b) { WriteU32(b.data() + hotspot0 + HS_KEY_COUNT, 10); }},
      {"key 1 at time 0", [&](auto& b) { WriteU32(b.data() + hotspot0 + HS_KEYS + 32 + 0x18, 0); }},
      {"falling times", [&](auto& b) { WriteU32(b.data() + hotspot0 + HS_KEYS + 64 + 0x18, 50); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    ErrorParameterTexts[0][0] = 0;
    const Status s = LoadRoomFile(bad.data(), uint32_t(bad.size()));
    EXPECT_TRUE(s.Failed() && s.error == ERROR_ROOM_FILE) << c.name;
    EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), std::u16string(ROOM_FILE_NAME)) << c.name;
    EXPECT_EQ(RoomModelCount(), 0u) << c.name;
    EXPECT_EQ(ModelList, 0u) << c.name;
    EXPECT_TRUE(FindRoomRecord(1).Failed()) << c.name;
  }
  // Even a short image is read only within its size.
  for (uint32_t size : {0u, 4u, 0x1ffu, secondRecord + 0x100, uint32_t(good.size()) - 4})
    EXPECT_TRUE(CheckRoomFile(good.data(), size).Failed()) << size;
}

TEST_F(RoomTest, AModelOfOneIdIsKeptOnceAndFreedOnce) {
  Open();
  EXPECT_EQ(RoomModelCount(), 3u);  // hall, lamp (also lampcopy's id), box
  ASSERT_NE(FindModelById(2), nullptr);
  FreeRoomModels();
  EXPECT_EQ(FindModelById(1), nullptr);
  EXPECT_EQ(FindModelById(2), nullptr);
  EXPECT_EQ(ModelList, 0u);
  FreeRoomModels();  // nothing left to free twice
  EXPECT_EQ(RoomModelCount(), 0u);
}

TEST_F(RoomTest, AMissingModelEndsLoadingAndNothingStays) {
  std::string text = kRoom;
  text.replace(text.find("box.spr 0 0x4000 0\n"), 7, "nix.spr");
  image_ = RoomBytes(text);
  EXPECT_TRUE(LoadRoomFile(image_.data(), uint32_t(image_.size())).Failed());
  EXPECT_EQ(RoomModelCount(), 0u);
  EXPECT_EQ(ModelList, 0u);
}

TEST_F(RoomTest, ChildrenAttachUpToTheFirstIndexWithoutAPoint) {
  Open();
  WorldObject* hall = Root(1);
  ASSERT_NE(hall, nullptr);
  ASSERT_EQ(hall->AttachmentCount, 1u);  // lamp at point 0; lamp2 finds no point 1
  EXPECT_EQ(hall->Attachments[0]->Parent, hall);
  EXPECT_EQ(hall->Attachments[0]->AttachmentOffset.x, 5);
  EXPECT_EQ(hall->Attachments[0]->AttachmentOffset.z, 10);
  WorldObject* bare = Root(21);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->AttachmentCount, 0u);  // its model has no point 0 of kind 0
  EXPECT_EQ(bare->Yaw, 0x100);
  // Objects: hall, lamp, box, bare, far.
  uint32_t used = 0;
  for (const WorldObject& o : pool_) used += (o.Flags & OBJECT_IN_USE) != 0;
  EXPECT_EQ(used, 5u);
}

TEST_F(RoomTest, EnteringARoomShowsItsSetLightsItAndSetsTheCamera) {
  Open();
  EXPECT_EQ(view_.EyeX, 10);
  EXPECT_EQ(view_.EyeZ, 30);
  EXPECT_EQ(view_.Yaw, 0x100);
  EXPECT_EQ(view_.Pitch, -0x200);
  EXPECT_EQ(view_.ZoomShift, 2);
  EXPECT_EQ(Root(1)->Flags & OBJECT_HIDDEN, 0u);
  EXPECT_EQ(Root(20)->Flags & OBJECT_HIDDEN, 0u);
  EXPECT_NE(Root(30)->Flags & OBJECT_HIDDEN, 0u);
  EXPECT_NE(Root(20)->Flags & OBJECT_PICKABLE, 0u);
  EXPECT_NE(Root(21)->Flags & OBJECT_PICKABLE, 0u);
  EXPECT_EQ(Root(1)->Flags & OBJECT_PICKABLE, 0u);
  // Three lights listed; the hall's model has light points 0 and 1 only.
  EXPECT_EQ(LightsInUse(), 2u);
  EXPECT_EQ(LightSlots[0].Position.x + LightSlots[1].Position.x, 500);
  // A room the file lacks.
  const Status missing = EnterRoom(99, &view_);
  EXPECT_TRUE(missing.Failed() && missing.error == ERROR_ROOM_MISSING);
  // A pending action is taken when a room is entered, and kept.
  FrontEndPendingAction = ACTION_OPTIONS_PAGE;
  ASSERT_TRUE(EnterRoom(12, &view_).Ok());
  EXPECT_EQ(FrontEndAction, ACTION_OPTIONS_PAGE);
  EXPECT_EQ(FrontEndPendingAction, ACTION_OPTIONS_PAGE);
  EXPECT_EQ(Root(30)->Flags & OBJECT_HIDDEN, OBJECT_HIDDEN);
  EXPECT_EQ(Root(1)->Flags & OBJECT_HIDDEN, 0u);  // in room 12's set
}

TEST_F(RoomTest, AHotspotFliesToItsRoomAndThenTakesItsAction) {
  Open();
  MenuCmdActivateHotspot(0, 1, 0, 0);
  EXPECT_EQ(FlightTargetRoom.load(), 12u);
  EXPECT_EQ(FrontEndAction, ACTION_IDLE);
  EXPECT_EQ(Root(20)->Flags & OBJECT_PICKABLE, 0u);  // no picking while flying
  EXPECT_EQ(Root(30)->Flags & OBJECT_HIDDEN, OBJECT_HIDDEN);
  FlightClock.store(100);  // the middle key, as stored
  StepFrontEndFlight();
  EXPECT_EQ(view_.EyeX, 500);
  FlyToTheEnd();
  EXPECT_EQ(FlightTargetRoom.load(), 0u);
  EXPECT_EQ(view_.EyeX, 1000);  // the last key is room 12's camera
  EXPECT_EQ(view_.Yaw, 0x2000);
  EXPECT_EQ(FrontEndAction, ACTION_CATALOGUE);
  // Room 12's hotspot leads back, with no action.
  FrontEndAction = FrontEndPendingAction = ACTION_IDLE;
  MenuCmdActivateHotspot(0, 1, 0, 0);
  FlyToTheEnd();
  EXPECT_EQ(view_.EyeX, 10);
  EXPECT_EQ(FrontEndAction, ACTION_IDLE);
  EXPECT_NE(Root(20)->Flags & OBJECT_PICKABLE, 0u);
}

TEST_F(RoomTest, SkippingEndsTheFlightAtItsNextStep) {
  Open();
  MenuCmdActivateHotspot(0, 1, 0, 0);
  FlightClock.store(20);
  StepFrontEndFlight();
  SkipCameraFlight();
  EXPECT_EQ(FlightClock.load(), 0x10000000u);
  StepFrontEndFlight();
  EXPECT_EQ(FlightTargetRoom.load(), 0u);
  EXPECT_EQ(view_.EyeX, 1000);
  EXPECT_EQ(FrontEndAction, ACTION_CATALOGUE);
  FlightClock.store(5);
  SkipCameraFlight();  // no flight: the clock stays
  EXPECT_EQ(FlightClock.load(), 5u);
}

TEST_F(RoomTest, RefusedActivationsDoNothing) {
  Open();
  struct Case {
    const char* name;
    uint32_t roles, providers, hotspot;
  };
  const Case cases[] = {
      {"index past the list", 0, 1, 3},
      {"options in a network game", 2, 1, 1},
      {"network page without a transport", 2, 0, 2},
  };
  const uint32_t providers = NetVectors.providerCount;
  for (const Case& c : cases) {
    NetRoleFlags = c.roles;
    NetVectors.providerCount = c.providers;
    MenuCmdActivateHotspot(c.hotspot, 1, 0, 0);
    EXPECT_EQ(FrontEndAction, ACTION_IDLE) << c.name;
    EXPECT_EQ(FlightTargetRoom.load(), 0u) << c.name;
  }
  NetRoleFlags = 0;
  NetVectors.providerCount = providers;
  // Without a target room the action is taken at once.
  MenuCmdActivateHotspot(1, 1, 0, 0);
  EXPECT_EQ(FrontEndAction, ACTION_OPTIONS_PAGE);
  EXPECT_EQ(FlightTargetRoom.load(), 0u);
}

TEST_F(RoomTest, HoverGlidesOnceAndAgainForAnotherHotspot) {
  Open();
  EXPECT_EQ(OnRoomViewHover(&view_, nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(FlightTargetRoom.load(), 0u);
  WorldObject* child = Root(1)->Attachments[0];  // not a hotspot's object
  EXPECT_EQ(OnRoomViewHover(&view_, child, 0, 0, 0, 0), 0);
  EXPECT_EQ(OnRoomViewHover(&view_, Root(20), 0, 0, 0, 0), 7);
  EXPECT_EQ(FlightTargetRoom.load(), 0xffffffffu);
  EXPECT_EQ(HoverFlightKeys[0].EyeX, 10);   // from the camera as it is
  EXPECT_EQ(HoverFlightKeys[1].EyeX, 100);  // to the hover view in 0.75 s
  EXPECT_EQ(HoverFlightKeys[1].Time, 0xc0u);
  FlightClock.store(96);
  StepFrontEndFlight();
  const int32_t halfway = view_.EyeX;
  EXPECT_GT(halfway, 10);
  EXPECT_LT(halfway, 100);
  EXPECT_EQ(OnRoomViewHover(&view_, Root(20), 0, 0, 0, 0), 7);
  EXPECT_EQ(FlightClock.load(), 96u);  // the same hover view: no second glide
  EXPECT_EQ(OnRoomViewHover(&view_, Root(21), 0, 0, 0, 0), 7);
  EXPECT_EQ(FlightClock.load(), 0u);
  EXPECT_EQ(HoverFlightKeys[0].EyeX, halfway);
  EXPECT_NE(FlightVelocities[0], 0.0f);  // carried into the new glide
  FlyToTheEnd();
  EXPECT_EQ(view_.EyeX, 200);
  EXPECT_EQ(FlightTargetRoom.load(), 0u);
  // A client has no hotspots.
  NetRoleFlags = 1;
  EXPECT_EQ(OnRoomViewHover(&view_, Root(20), 0, 0, 0, 0), 0);
}

uint32_t PostedId = 0, PostedA = 0, Posts = 0;
void CapturePost(uint32_t id, uint32_t a) {
  PostedId = id, PostedA = a, ++Posts;
}

TEST_F(RoomTest, ClicksRunOrPostTheirMenuCommandsAndAClientsDoNothing) {
  Open();
  // Single player: the release activates at once.
  OnRoomViewButtonUp(&view_, Root(21), 0, 0, 0, 0);
  EXPECT_EQ(FrontEndAction, ACTION_OPTIONS_PAGE);
  FrontEndAction = ACTION_IDLE;
  const auto saved = LobbyCalls.PostMenuCommand;
  LobbyCalls.PostMenuCommand = CapturePost;
  Posts = 0;
  NetRoleFlags = 2;  // the host posts for every machine
  OnRoomViewButtonUp(&view_, Root(20), 0, 0, 0, 0);
  EXPECT_EQ(Posts, 1u);
  EXPECT_EQ(PostedId, 0x13e0u);
  EXPECT_EQ(PostedA, 0u);
  OnRoomViewMiddleClick(&view_);
  EXPECT_EQ(PostedId, 0x13d0u);
  EXPECT_EQ(FrontEndAction, ACTION_IDLE);
  NetRoleFlags = 1;  // a client only follows
  OnRoomViewButtonUp(&view_, Root(20), 0, 0, 0, 0);
  OnRoomViewMiddleClick(&view_);
  EXPECT_EQ(Posts, 2u);
  LobbyCalls.PostMenuCommand = saved;
}

}  // namespace
