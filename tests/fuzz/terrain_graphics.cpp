// The terrain tables and a field from outside: the first 24 bytes give the
// sizes of the water tile table and of the ground table and a camera; then
// come the two tables and the field block. What passes the checks is set up
// and drawn once.
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/primitive_list.h"
#include "graphics/scene.h"
#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "shared/world_object.h"
#include "world/terrain_graphics.h"
#include "world/terrain_queries.h"
#include "world/terrain_render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t PARAMETERS = 24;
  static bool started = false;
  if (!started) {
    started = InitMemoryManagerSized(ARENA_SIZE) && CreatePrimitiveList(0x2000).Ok();
    if (!started) return 0;
  }
  if (size < PARAMETERS) return 0;
  // The masks cap the tables at 65535 and 131071 bytes. The distance is masked after its signed
  // read, so it is never negative: -1 becomes 1048575.
  const uint32_t waterSize = ReadU32(data) & 0xFFFF, groundSize = ReadU32(data + 4) & 0x1FFFF;
  const int32_t yaw = ReadS32(data + 8), pitch = ReadS32(data + 12), distance = ReadS32(data + 16) & 0xFFFFF;
  const uint32_t state = ReadU32(data + 20);
  size_t at = PARAMETERS;
  // at never exceeds size here, so the subtraction cannot wrap; a table must be wholly present
  // before it is copied.
  if (size - at < waterSize) return 0;
  // Words of 64 bits align the bytes for the casts below, and the extra word keeps data() non-null
  // for an empty table: 20 bytes take 3 words, 0 bytes take 1.
  std::vector<uint64_t> water(waterSize / 8 + 1), ground(groundSize / 8 + 1);
  std::memcpy(water.data(), data + at, waterSize);
  at += waterSize;
  if (size - at < groundSize) return 0;
  std::memcpy(ground.data(), data + at, groundSize);
  at += groundSize;
  std::vector<uint64_t> block((size - at) / 8 + 1);
  std::memcpy(block.data(), data + at, size - at);
  const auto* waterBytes = reinterpret_cast<const uint8_t*>(water.data());
  if (CheckWaterTileTable(waterBytes, waterSize).Failed() || CheckGroundTable(groundSize).Failed()) return 0;
  // Takes the true byte count, not the padded one, and must pass before the block is read as a
  // FieldMap.
  if (CheckFieldMap(block.data(), size - at).Failed()) return 0;
  FieldMap* field = reinterpret_cast<FieldMap*>(block.data());
  if (CheckTerrainField(field).Failed()) return 0;

  TerrainGraphics = {waterBytes, ReadU32(waterBytes) & WATER_TILE_BITS_MASK,
                     reinterpret_cast<const uint8_t*>(ground.data())};
  InitFieldCells(field);
  ComputeAllTerrainNormals(field);
  BuildTerrainLightTable(0xFFC0C0C0, 0xFF404040, 0x80808080);
  SetTerrainLightDirection(field, yaw, -0x2000);
  StepWaterWaves();

  WorldView view{};
  // Only these two state bits can come from the input; the rest stay clear.
  view.State = state & (VIEW_WATER_DISPLAY | VIEW_TERRAIN_VALID);
  view.DrawList = ResetPrimitiveList();
  view.GroundDepth = VIEW_NO_DEPTH;
  const FieldCell& middle = FieldCellAt(field, field->Width / 2, field->Height / 2);
  // Subtracted from the middle cell's position below, so the camera stands back from that cell by
  // the input's distance.
  const Vector3 eye = AnglesToVector(pitch, yaw, distance);
  SetSceneClipRect(0, 0, 320, 240);
  SetCamera(middle.WorldX - eye.x, middle.WorldY - eye.y, middle.GroundHeight - eye.z, 0x400, yaw, pitch, 6);
  SetViewport(0, 0, 320, 240);
  BuildFrustumPlanes();
  RenderTerrain(field, &view);
  RenderTerrain(field, &view);  // the cached path
  // Drops the pointers into water and ground, which are freed on return and would otherwise dangle
  // until the next input.
  TerrainGraphics = {};
  return 0;
}
