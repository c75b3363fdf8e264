/*
 * Turns one player's visibility bytes into the fog shade stored in each map cell.
 * BuildFogFadeTable works out the next shade for every pair of visibility byte and current shade,
 * and until it has succeeded FadeTerrainFog does nothing. Repeated fades then move the cells step
 * by step, while SetTerrainFog writes a final shade at once without the table.
 * ClearCurrentVisibility and HideMapForPlayer change the visibility bytes, so the shades follow
 * only with the next fade or set.
 */
#include "world/fog_shades.h"

#include <cstring>

#include "platform/kernel_vectors.h"
#include "world/fog_visibility.h"
#include "world/terrain_queries.h"

namespace {

constexpr uint32_t FADE_TABLE_SIZE = 0x10000;
constexpr uint8_t SEEN_OR_REVEALED = 0x79;
constexpr uint8_t KEPT_BY_CLEAR = VISIBILITY_EXPLORED;
constexpr uint32_t PLAYERS = 8;

void* FadeBlock = nullptr;

template <typename Visit>
void ForEachCell(FieldMap* field, Visit visit) {
  FieldCell* cells = FieldCells(field);
  const size_t count = size_t(field->Width) * field->Height;
  for (size_t i = 0; i < count; ++i) visit(cells[i]);
}

}  // namespace

const uint8_t* FogFadeTable = nullptr;

uint32_t FogShadeTarget(uint8_t v) {
  if (v < VISIBILITY_EXPLORED) return (v & VISIBILITY_REVEALED) != 0 ? FOG_SHADE_SEEN : 0;
  // Radar is masked out first, so 0x82 keeps the explored shade like 0x80, while 0x81 falls
  // through to the seen shade.
  if ((v & ~uint32_t(VISIBILITY_RADAR)) == VISIBILITY_EXPLORED) return FOG_SHADE_EXPLORED;
  return FOG_SHADE_SEEN;
}

Status BuildFogFadeTable() {
  if (FogFadeTable != nullptr) return Success();
  // Twice the size, so that a 64 KB boundary lies inside: the row and column
  // then form the low 16 bits of an entry's address.
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(2 * FADE_TABLE_SIZE);
  if (block.Failed()) return block;
  FadeBlock = block.value;
  // Rounds up to the next 64 KB boundary: a block at 0x25000 gives a table at 0x30000.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block.value) + FADE_TABLE_SIZE - 1) & ~uintptr_t(FADE_TABLE_SIZE - 1);
  auto* table = reinterpret_cast<uint8_t*>(start);
  for (uint32_t v = 0; v < 256; ++v) {
    const int32_t target = int32_t(FogShadeTarget(uint8_t(v)));
    for (int32_t s = 0; s < 256; ++s) {
      int32_t next = target;
      // A shade within one step of the target lands on it exactly, so it cannot swing around it:
      // toward 255, 231 gives 252 and 252 gives 255.
      if (s - int32_t(FOG_FADE_STEP) > target) next = s - int32_t(FOG_FADE_STEP);
      else if (s + int32_t(FOG_FADE_STEP) < target) next = s + int32_t(FOG_FADE_STEP);
      table[v * 256 + uint32_t(s)] = uint8_t(next);
    }
  }
  FogFadeTable = table;
  return Success();
}

void FreeFogFadeTable() {
  // Free gets the address that Allocate returned; FogFadeTable may lie further in after the
  // rounding.
  if (FadeBlock != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(FadeBlock));
  FadeBlock = nullptr;
  FogFadeTable = nullptr;
}

void FadeTerrainFog(FieldMap* field, uint32_t player) {
  if (FogFadeTable == nullptr || player >= PLAYERS) return;
  const uint8_t* table = FogFadeTable;
  ForEachCell(field, [table, player](FieldCell& cell) {
    cell.FogShade = table[uint32_t(cell.Visibility[player]) * 256 + (cell.FogShade & 0xFF)];
  });
}

void SetTerrainFog(FieldMap* field, uint32_t player) {
  if (player >= PLAYERS) return;
  ForEachCell(field, [player](FieldCell& cell) {
    const uint8_t v = cell.Visibility[player];
    cell.FogShade = (v & SEEN_OR_REVEALED) != 0 ? FOG_SHADE_SEEN : (v & VISIBILITY_EXPLORED) != 0 ? FOG_SHADE_EXPLORED : 0;
  });
}

void ClearCurrentVisibility(FieldMap* field) {
  ForEachCell(field, [](FieldCell& cell) {
    // Only the explored bit survives, so the revealed bit goes too and a map reveal has to be set
    // again.
    for (uint8_t& v : cell.Visibility) v &= KEPT_BY_CLEAR;
  });
}

void HideMapForPlayer(FieldMap* field, uint32_t player) {
  if (player >= PLAYERS) return;
  ForEachCell(field, [player](FieldCell& cell) { cell.Visibility[player] &= uint8_t(~VISIBILITY_REVEALED); });
}
