/*
 * Answers who knows a spot on the map by finding its nearest vertex and testing visibility bytes.
 * The area question merges the bytes met on six rays from that vertex and then reduces them to two
 * bits per player, whereas the view question reads a single cell. RevealMapForPlayer sets a bit
 * that both questions accept.
 */
#include "world/fog_visibility.h"

#include "world/player_records.h"
#include "shared/world_object.h"
#include "world/terrain_queries.h"

namespace {

constexpr uint32_t AREA_STEP_ROUNDING = 0x7FF;
constexpr uint32_t AREA_MAX_STEPS = 255;

// The six lattice directions, in the order the walks take them.
constexpr int32_t AREA_DIRECTIONS[6][2] = {{1, 0}, {-1, 0}, {1, -1}, {0, -1}, {-1, 1}, {0, 1}};

bool IsBorderCell(const FieldCell& cell) { return (cell.Flags & CELL_BLOCKED_MASK) != 0; }

void OrBytes(uint8_t (&into)[PLAYER_COUNT], const FieldCell& cell) {
  for (uint32_t p = 0; p < PLAYER_COUNT; ++p) into[p] |= cell.Visibility[p];
}

}  // namespace

uint32_t GetPlayersSeeingArea(const FieldMap* field, uint32_t range, int32_t x, int32_t y) {
  uint32_t column = 0, row = 0;
  if (!FindNearestVertexIndex(field, x, y, column, row)) return 0;
  const FieldCell& centre = FieldCellAt(field, column, row);
  if (IsBorderCell(centre)) return 0;
  const uint32_t n = (range + AREA_STEP_ROUNDING) / uint32_t(FIELD_COLUMN_STEP);
  // Even range 0 takes one step, so the direct neighbours count; the cap bounds the walk for huge
  // ranges.
  const uint32_t steps = n == 0 ? 1 : (n > AREA_MAX_STEPS ? AREA_MAX_STEPS : n);
  uint8_t bytes[PLAYER_COUNT] = {};
  OrBytes(bytes, centre);
  for (const auto& direction : AREA_DIRECTIONS) {
    // Signed and wider than the indices, so a step left of column 0 gives -1 and ends the ray.
    int64_t c = column, r = row;
    for (uint32_t s = 0; s < steps; ++s) {
      c += direction[0];
      r += direction[1];
      if (c < 0 || r < 0 || c >= int64_t(field->Width) || r >= int64_t(field->Height)) break;
      const FieldCell& cell = FieldCellAt(field, uint32_t(c), uint32_t(r));
      OrBytes(bytes, cell);
      // Tested after the merge, so the border cell's own bytes still count.
      if (IsBorderCell(cell)) break;
    }
  }
  uint32_t pairs = 0;
  for (uint32_t p = 0; p < PLAYER_COUNT; ++p) {
    const uint8_t known = bytes[p] & VISIBILITY_KNOWN_BITS;
    // For player 2, merged bits of 0x80 set 0x10, but a single cell with 0x81 turns that into
    // 0x20; a player gets at most one bit of the pair.
    if (known == VISIBILITY_EXPLORED) pairs |= 1u << (2 * p);
    else if (known != 0) pairs |= 2u << (2 * p);
  }
  return pairs;
}

void RevealMapForPlayer(FieldMap* field, uint32_t player) {
  if (field == nullptr || player >= PLAYER_COUNT) return;
  FieldCell* cells = FieldCells(field);
  const size_t count = size_t(field->Width) * field->Height;
  for (size_t i = 0; i < count; ++i) cells[i].Visibility[player] |= VISIBILITY_REVEALED;
}

bool IsPointVisibleInView(const WorldView* view, int32_t x, int32_t y) {
  uint32_t column = 0, row = 0;
  if (view == nullptr || view->ViewPlayer >= PLAYER_COUNT || !FindNearestVertexIndex(view->Field, x, y, column, row))
    return false;
  // The seen-now bits are not tested, so a cell that has only those gives false.
  return (FieldCellAt(view->Field, column, row).Visibility[view->ViewPlayer] &
          (VISIBILITY_REVEALED | VISIBILITY_RADAR)) != 0;
}
