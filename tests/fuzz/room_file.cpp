// Fuzz target: an outside room file is checked and, when it passes, loaded
// with its models, its objects created, and every room entered, every
// hotspot of it hovered and activated and its flight flown to the end; none
// of which may read or write out of bounds or convert an unfit value.
// Seed corpus: the sample room file and small rooms written by roomtool.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../tools/modeltool/model_writer.h"
#include "graphics/lights.h"
#include "graphics/models.h"
#include "gui/gui_messages.h"
#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/hq_room.h"
#include "world/world_objects.h"
#include "world/world_view.h"

namespace {

char Folder[] = "/tmp/vostrak-fuzz-room-XXXXXX";

void RemoveFolder() {
  const std::string command = std::string("rm -rf ") + Folder;
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "room_file: %s stays\n", Folder);
}

// Models under the names the seeds use, with attachment and light points, in
// a folder of their own that goes when the run ends.
bool WriteModels() {
  if (mkdtemp(Folder) == nullptr || chdir(Folder) != 0) return false;
  std::atexit(RemoveFolder);
  std::fprintf(stderr, "room_file: models and crash files in %s\n", Folder);
  if (std::system("mkdir -p gfx/modelle") != 0) return false;
  const char* names[] = {"roomhall", "roomlamp", "roomtable", "roomglobe", "roomterminal", "roomcabinet", "roomdoor",
                         "a", "b"};
  uint32_t id = 1;
  for (const char* name : names) {
    const std::string text = "id " + std::to_string(id++) + "\nlod\npart\nbox 0 0 0 100 100 100\n" +
                             "point 0 0 0 0 100\npoint 1 0 50 0 100\npoint 0 4 10 10 10\npoint 2 4 20 20 20\n";
    modelwriter::Model model;
    std::string error;
    if (!modelwriter::ParseText(text, model, error)) return false;
    const std::vector<uint8_t> bytes = modelwriter::Write(model);
    const std::string path = std::string("gfx/modelle/") + name + ".spr";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!written) return false;
  }
  return true;
}

bool Setup() {
  if (!InitMemoryManagerSized(0x2000000) || !WriteModels()) return false;
  InitKernelServices();
  return AllocateGuiMessageQueue().Ok();
}

void FlyToTheEnd() {
  for (uint32_t t = 0; t < 0x100000 && FlightTargetRoom.load() != 0; t = t * 2 + 7) {
    FlightClock.store(t);
    StepFrontEndFlight();
  }
  FlightClock.store(0x10000000);
  StepFrontEndFlight();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  static std::vector<WorldObject> pool(ROOM_OBJECT_POOL_CAPACITY);
  if (!ready || size > (1 << 20)) return 0;
  std::vector<uint8_t> image(data, data + size);
  if (LoadRoomFile(image.data(), uint32_t(image.size())).Ok()) {
    for (WorldObject& o : pool) o = WorldObject{};
    WorldView view{};
    view.PitchMinimum = -0x4000;
    view.PitchMaximum = 0x4000;
    FrontEndAction = FrontEndPendingAction = 0;
    FlightTargetRoom.store(0);
    ResetFlightVelocity();
    uint32_t start = 1;
    for (const RoomSlot& slot : RoomSlotTable)
      if (slot.Record != nullptr) {
        start = ReadU32(slot.Record + RR_NUMBER);
        break;
      }
    if (OpenRoomView(&view, pool.data(), uint32_t(pool.size()), nullptr, start).Ok()) {
      std::vector<uint32_t> rooms;
      for (const RoomSlot& slot : RoomSlotTable)
        if (slot.Record != nullptr) rooms.push_back(ReadU32(slot.Record + RR_NUMBER));
      for (const uint32_t room : rooms) {
        if (EnterRoom(room, &view).Failed() || CurrentRoom == nullptr) continue;
        const uint32_t hotspots = ReadU32(CurrentRoom + RR_HOTSPOT_COUNT);
        for (uint32_t h = 0; h < hotspots && h < 8; ++h) {
          for (const RoomSlot& slot : RoomSlotTable)
            if (slot.Root != nullptr) (void)OnRoomViewHover(&view, slot.Root, 0, 0, 0, 0);
          FlyToTheEnd();
          if (EnterRoom(room, &view).Failed()) break;
          MenuCmdActivateHotspot(h, 1, 0, 0);
          FlyToTheEnd();
          if (EnterRoom(room, &view).Failed()) break;
        }
      }
    }
    CloseRoomView();
  }
  FreeRoomModels();
  ClearLights();
  GuiMessageQueue->Count = 0;
  return 0;
}
