// A field block from outside: the first 28 bytes choose a point, a ray and a
// cell, the rest is the block. Blocks that pass the check are queried there.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "world/terrain_queries.h"

// The input is split into seven 32-bit parameters and a block, and CheckFieldMap stands between
// the copy and every query. Results are dropped, so a run checks no values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t PARAMETERS = 28;
  if (size < PARAMETERS) return 0;
  const int32_t x = ReadS32(data), y = ReadS32(data + 4), z = ReadS32(data + 8);
  const int32_t yaw = ReadS32(data + 12), pitch = ReadS32(data + 16), length = ReadS32(data + 20);
  const uint32_t cell = ReadU32(data + 24);
  // Eight-byte elements align the block for the FieldMap cast. The extra element keeps the vector
  // non-empty: a 28-byte input leaves a block of 0 bytes but still gets one element.
  std::vector<uint64_t> aligned((size - PARAMETERS + 7) / 8 + 1);
  std::memcpy(aligned.data(), data + PARAMETERS, size - PARAMETERS);
  // Takes the block's true byte count, without the zero padding added above.
  if (CheckFieldMap(aligned.data(), size - PARAMETERS).Failed()) return 0;
  FieldMap* field = reinterpret_cast<FieldMap*>(aligned.data());
  (void)GetNearestTerrainVertex(field, x, y);
  (void)GetNearestWaterSurfacePoint(field, x, y);
  (void)GetNearestWaterDepth(field, x, y);
  (void)GetGroundHeightAt(field, x, y);
  (void)GetWaterDepthAt(field, x, y);
  (void)GetSurfaceHeightAt(field, x, y);
  (void)GetGroundHeightAndNormalAt(field, x, y);
  (void)IsPointKnownToPlayer(field, cell & 7, x, y);
  for (uint32_t k = 0; k < HEIGHT_QUERY_CLASSES; ++k) (void)HeightQueryTable[k](field, x, y);
  uint32_t type = 0;
  (void)TraceRayToGround(field, x, y, z, yaw, pitch, length, &type);
  (void)TraceRayToWater(field, x, y, z, yaw, pitch, length, &type);
  (void)TraceRayToGroundClamped(field, x, y, z, yaw, pitch, length, &type);
  // The remainders keep the cell inside the field: 0x00050013 on a 16 by 16 field gives 3 and 5.
  // Both dimensions must be nonzero by this point.
  ComputeTerrainNormal(field, cell % field->Width, (cell >> 16) % field->Height);
  return 0;
}
