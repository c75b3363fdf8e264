/*
 * Carries out the map editor's commands on the running level: marks, height and terrain strokes,
 * lights, water, units, saving, and entering or leaving the editor. InstallEditorCommands puts the
 * handlers into the command table; each then runs with three argument words and the number of the
 * participant who sent it, and all but the toggle pass through Edit, which ends the command early
 * unless the editor runs. Height and type edits share two buffers per participant, one word a
 * cell, which hold either a snapshot or the changes of the last stroke. The meaning depends on the
 * commands before: snapshot, edit, then turn into changes, after which undo can work. The brushes
 * and fills write changes themselves.
 */
#include "ui/editor/editor_commands.h"

#include <algorithm>
#include <cstring>

#include "graphics/models.h"
#include "platform/error_vectors.h"
#include "platform/file_services.h"
#include "platform/fixed_math.h"
#include "platform/kernel_vectors.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/net/lockstep_turns.h"
#include "shared/world_object.h"
#include "ui/ingame/selection.h"
#include "world/army_types.h"
#include "world/module_instances.h"
#include "world/module_types.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/terrain_graphics.h"
#include "world/terrain_queries.h"
#include "world/units.h"
#include "world/walker.h"
#include "world/world_objects.h"
#include "world/world_view.h"

// The defaults do nothing, so CmdToggleEditor can call both entries without a null check before
// other routines are put in.
EditorModeTable EditorModeRoutines = {
    .Enter = [](WorldView*) {},
    .Leave = [](WorldView*) {},
};

namespace {

constexpr uint32_t MOVEMENT_WALKER = 3;
// Both limits are negative, so a light turned by the editor keeps a downward pitch and stops
// 0x1000 short of level.
constexpr int32_t LIGHT_PITCH_LOWEST = -0x4000;
constexpr int32_t LIGHT_PITCH_HIGHEST = -0x1000;
constexpr int32_t WATER_DEPTH_PER_STEP = 64;
// This flag also serves as a terrain type value: ValidType accepts it beside the ordinary range,
// so undo can bring back a cell that had no ground.
constexpr uint32_t CELL_NO_GROUND_TYPE = CELL_NO_GROUND;

bool InNetworkGame() { return (NetRoleFlags & (NET_ROLE_CLIENT | NET_ROLE_HOST)) != 0; }
// The edits work directly on this machine's level, so a client or host role switches them off even
// while GAME_EDITOR is set.
bool EditorRuns() { return (GameFlags & GAME_EDITOR) != 0 && !InNetworkGame(); }

WorldView* MapView() { return EconomyLinks.MapView(); }
FieldMap* Field() {
  WorldView* view = MapView();
  return view != nullptr ? view->Field : nullptr;
}
size_t CellCount(const FieldMap* field) { return size_t(field->Width) * field->Height; }

// The editing participant's record with its field, or nulls.
struct Editing {
  // Test the whole record with its bool before use; Edit can return one pointer null and the other
  // not.
  PlayerStateRecord* state;
  FieldMap* field;
  explicit operator bool() const { return state != nullptr && field != nullptr; }
};
// Looks everything up anew for each command, so no handler keeps a field or record pointer from
// one command to the next.
Editing Edit(uint32_t p) {
  if (!EditorRuns()) return {nullptr, nullptr};
  return {ParticipantState(p), Field()};
}
// The same with the participant's buffers.
Editing EditWithBuffers(uint32_t p) {
  // A failed allocation ends the command here, before anything on the map has changed.
  const Editing e = Edit(p);
  if (!e || !EnsureEditorBuffers(e.state, e.field)) return {nullptr, nullptr};
  return e;
}

// A vertex in 20.12 lattice coordinates; false off the field.
struct Vertex {
  uint32_t column, row;
};
bool VertexAt(const FieldMap* field, uint32_t x, uint32_t y, Vertex& v) {
  // The signed shift rounds down and drops the fraction: 0x1800 gives column 1, while 0xFFFFF000
  // is -1 and is refused instead of becoming a huge column.
  const int32_t c = int32_t(x) >> 12, r = int32_t(y) >> 12;
  if (c < 0 || r < 0 || uint32_t(c) >= field->Width || uint32_t(r) >= field->Height) return false;
  v = {uint32_t(c), uint32_t(r)};
  return true;
}
// Row by row, the same order as the cells and both buffers, so one index serves all three.
size_t IndexOf(const FieldMap* field, Vertex v) { return size_t(v.row) * field->Width + v.column; }

bool Blocked(const FieldCell& cell) { return (cell.Flags & CELL_BLOCKED_MASK) != 0; }

// Heights and depths of a stored field may be any words: sums wrap as the
// machine words do, never overflow.
void AddTo(int32_t& value, int64_t change) { value = int32_t(uint32_t(value) + uint32_t(change)); }
// Subtracting as unsigned keeps INT32_MIN defined: it stays INT32_MIN.
int32_t Negated(int32_t value) { return int32_t(0u - uint32_t(value)); }

// The normal comes first, so that the light can follow the new slope.
void RenewCell(FieldMap* field, uint32_t c, uint32_t r) {
  ComputeTerrainNormal(field, c, r);
  LightTerrainVertex(FieldCellAt(field, c, r));
}

struct Step {
  int32_t dc, dr;
  bool side;  // the left and right neighbours
};
// The rows of the lattice are skewed: a cell touches its own column and the next one in the row
// above, and the previous column and its own in the row below. FloodFill relies on the same
// layout.
constexpr Step NEIGHBOURS[6] = {{-1, 0, true}, {1, 0, true}, {0, -1, false}, {1, -1, false}, {-1, 1, false}, {0, 1, false}};

// How the neighbours of a changed cell are renewed.
enum class Sides { WhenUnchanged, Always };

// A cell whose heights changed: it and its unblocked neighbours get new
// normals and light. A left or right neighbour with its own pending change is
// renewed in its own turn.
void RenewAround(FieldMap* field, const int32_t* buffer, uint32_t c, uint32_t r, Sides sides) {
  // A blocked cell ends the renewal for its neighbours too, not just for itself.
  if (Blocked(FieldCellAt(field, c, r))) return;
  RenewCell(field, c, r);
  for (const Step& n : NEIGHBOURS) {
    // Signed 64-bit sums let column 0 minus 1 come out as -1 for the test below, where an unsigned
    // sum would wrap.
    const int64_t nc = int64_t(c) + n.dc, nr = int64_t(r) + n.dr;
    if (nc < 0 || nr < 0 || nc >= field->Width || nr >= field->Height) continue;
    const Vertex v{uint32_t(nc), uint32_t(nr)};
    if (Blocked(FieldCellAt(field, v.column, v.row))) continue;
    // This skip is right only when the buffer holds changes and the caller goes through every
    // nonzero entry. CmdSmooth keeps heights in the buffer, where nonzero says nothing, and so
    // passes Sides::Always.
    if (n.side && sides == Sides::WhenUnchanged && buffer[IndexOf(field, v)] != 0) continue;
    RenewCell(field, v.column, v.row);
  }
}

void MarkFieldChanged(FieldMap* field) { field->ChangeFlags |= FIELD_CHANGED; }

// Every cell with a pending entry d goes back by it, then the changed cells
// are renewed; the entries stay.
void UndoPendingStroke(FieldMap* field, const int32_t* buffer) {
  FieldCell* cells = FieldCells(field);
  const size_t n = CellCount(field);
  bool any = false;
  for (size_t i = 0; i < n; ++i)
    if (buffer[i] != 0) {
      // Ground and water move by opposite amounts, so the water surface stays level. With ground
      // 500, depth 200 and entry 50, the result is ground 450 and depth 250; the surface is 700
      // before and after.
      AddTo(cells[i].GroundHeight, -int64_t(buffer[i]));
      AddTo(cells[i].WaterDepth, buffer[i]);
      any = true;
    }
  if (!any) return;
  // A second pass, because a normal depends on the neighbours' heights: all of them must be back
  // before the first one is computed.
  for (uint32_t r = 0; r < field->Height; ++r)
    for (uint32_t c = 0; c < field->Width; ++c)
      if (buffer[size_t(r) * field->Width + c] != 0) RenewAround(field, buffer, c, r, Sides::WhenUnchanged);
  MarkFieldChanged(field);
}

// Undo or redo: every entry d becomes -d.
void FlipHeightBuffer(FieldMap* field, int32_t* buffer) {
  // Undo and redo are one operation. Ground 150 with entry 50 becomes ground 100 with entry -50;
  // the next call takes back -50 and gives 150 and 50 again.
  UndoPendingStroke(field, buffer);
  for (size_t i = 0; i < CellCount(field); ++i) buffer[i] = Negated(buffer[i]);
}

// The stroke's change (buffer entries) onto the ground, renewed.
void ApplyHeightChanges(FieldMap* field, const int32_t* buffer) {
  // The entries must not be on the ground yet. The brushes make sure of this by taking back the
  // previous stroke before they fill the buffer anew.
  FieldCell* cells = FieldCells(field);
  bool any = false;
  for (size_t i = 0; i < CellCount(field); ++i)
    if (buffer[i] != 0) {
      AddTo(cells[i].GroundHeight, buffer[i]);
      AddTo(cells[i].WaterDepth, -int64_t(buffer[i]));
      any = true;
    }
  if (!any) return;
  for (uint32_t r = 0; r < field->Height; ++r)
    for (uint32_t c = 0; c < field->Width; ++c)
      if (buffer[size_t(r) * field->Width + c] != 0) RenewAround(field, buffer, c, r, Sides::WhenUnchanged);
  MarkFieldChanged(field);
}

// The centres of a stroke: the marked vertices when the given one is marked,
// else the given one alone.
template <class Visit>
void ForEachCentre(const PlayerStateRecord* state, const FieldMap* field, uint32_t x, uint32_t y, Visit visit) {
  // A stroke begun on a marked vertex works on the whole marked group; begun elsewhere, it leaves
  // the marks out.
  if (IsVertexMarked(state, int32_t(x), int32_t(y))) {
    const uint32_t count = std::min(state->MarkCount, EDITOR_MARK_CAPACITY);
    for (uint32_t i = 0; i < count; ++i) {
      Vertex v;
      // Marks that lie off the field are passed over, and the rest still get their visit.
      if (VertexAt(field, uint32_t(state->Marks[i].X), uint32_t(state->Marks[i].Y), v)) visit(v);
    }
    return;
  }
  Vertex v;
  if (VertexAt(field, x, y, v)) visit(v);
}

// (value x (1 + cos(pi d / R))) / 2 in Q28 with the product in 64 bits.
int64_t Weighted(int64_t value, uint32_t distance, int32_t outer) {
  // The distance becomes an angle from 0 at the centre to a half turn at `outer`, which must not
  // be 0; ShapeOf gives at least 1.
  const int32_t angle = int32_t(int64_t(distance) * ANGLE_HALF / outer);
  // The shift takes off 28 fraction bits and halves once more. A value of 400 counts in full at
  // the centre, as 200 at half the distance, and fades to 0 at the edge.
  return (value * (int64_t(CosOf(angle)) + Q28_ONE)) >> 29;
}

// `outer` is one more than the radius, so a brush of radius 0 still reaches its centre vertex at
// distance 0.
struct BrushShape {
  int32_t radius, outer, amount;
};
BrushShape ShapeOf(uint32_t a) {
  // Both halves of the word are signed. For 0xFFFE0003 the low half is 3 and the high half -2: the
  // radius is 3 and the amount +2, each times EDITOR_BRUSH_SCALE.
  const int32_t low = int16_t(a & 0xFFFF), high = int16_t(a >> 16);
  const int32_t radius = std::min(std::abs(low) * EDITOR_BRUSH_SCALE, EDITOR_BRUSH_RADIUS_MAX);
  return {radius, radius + 1, -high * EDITOR_BRUSH_SCALE};
}

// Every cell within `reach` lattice units (20.12) of the centre in column and
// row, clamped to the field, and nearer than `outer` in world units.
template <class Visit>
void ForEachCellNear(const FieldMap* field, Vertex centre, int32_t reach, int32_t outer, Visit visit) {
  // The box of columns and rows only narrows the search; the world distance below decides. A reach
  // of 0x4000 looks 4 cells each way.
  const int32_t k = reach >> 12;
  const FieldCell& middle = FieldCellAt(field, centre.column, centre.row);
  const int64_t c0 = std::max<int64_t>(0, int64_t(centre.column) - k);
  const int64_t c1 = std::min<int64_t>(int64_t(field->Width) - 1, int64_t(centre.column) + k);
  const int64_t r0 = std::max<int64_t>(0, int64_t(centre.row) - k);
  const int64_t r1 = std::min<int64_t>(int64_t(field->Height) - 1, int64_t(centre.row) + k);
  for (int64_t r = r0; r <= r1; ++r)
    for (int64_t c = c0; c <= c1; ++c) {
      const FieldCell& cell = FieldCellAt(field, uint32_t(c), uint32_t(r));
      const int64_t dx = int64_t(cell.WorldX) - middle.WorldX, dy = int64_t(cell.WorldY) - middle.WorldY;
      // Dropping far cells before squaring saves the root and keeps dx * dx + dy * dy within 64
      // bits, whatever the stored positions are.
      if (std::abs(dx) >= outer || std::abs(dy) >= outer) continue;
      const uint32_t d = SquareRoot64(uint64_t(dx * dx + dy * dy));
      if (int64_t(d) < outer) visit(size_t(r) * field->Width + size_t(c), d);
    }
}

// --- marks

int32_t FindMark(const PlayerStateRecord* state, int32_t x, int32_t y) {
  // The stored count is cut to the capacity before it is used as a loop bound, so it cannot lead
  // past the array.
  const uint32_t count = std::min(state->MarkCount, EDITOR_MARK_CAPACITY);
  for (uint32_t i = 0; i < count; ++i)
    if (state->Marks[i].X == x && state->Marks[i].Y == y) return int32_t(i);
  return -1;
}

// The local participant's map view draws the same count.
void KeepViewCount(const PlayerStateRecord* state, uint32_t p) {
  // Each participant has its own marks, but the view belongs to this machine, so another
  // participant's count must not reach it.
  if (p != LocalPlayerIndex) return;
  if (WorldView* view = MapView()) view->MarkCount = state->MarkCount;
}

void AddMark(PlayerStateRecord* state, const FieldMap* field, uint32_t x, uint32_t y) {
  Vertex v;
  // A vertex off the field, a full list and a mark already present are all ignored silently, so
  // marking a row over existing marks adds just the new ones.
  if (!VertexAt(field, x, y, v) || state->MarkCount >= EDITOR_MARK_CAPACITY) return;
  if (FindMark(state, int32_t(x), int32_t(y)) >= 0) return;
  state->Marks[state->MarkCount++] = {int32_t(x), int32_t(y)};
}

void RemoveMark(PlayerStateRecord* state, uint32_t x, uint32_t y) {
  const int32_t at = FindMark(state, int32_t(x), int32_t(y));
  if (at < 0) return;
  const uint32_t count = std::min(state->MarkCount, EDITOR_MARK_CAPACITY);
  // The later marks close the gap and keep their order, which is the order in which ForEachCentre
  // visits them.
  std::copy(state->Marks + at + 1, state->Marks + count, state->Marks + at);
  state->MarkCount = count - 1;
}

void CmdMark(uint32_t x, uint32_t y, uint32_t, uint32_t p) {
  const Editing e = Edit(p);
  if (!e) return;
  AddMark(e.state, e.field, x, y);
  KeepViewCount(e.state, p);
}

void CmdUnmark(uint32_t x, uint32_t y, uint32_t, uint32_t p) {
  const Editing e = Edit(p);
  if (!e) return;
  RemoveMark(e.state, x, y);
  KeepViewCount(e.state, p);
}

// A row from the first x to the last, both clamped to the field's columns.
template <class Visit>
void ForEachInRow(const FieldMap* field, uint32_t first, uint32_t y, uint32_t last, Visit visit) {
  const int64_t right = int64_t(field->Width - 1) << 12;
  // On a field 10 columns wide the last x is 0x9000: a row from -0x1000 to 0x20000 covers columns
  // 0 to 9. If the first x lies right of the last after clamping, nothing is visited. The row y is
  // not checked here; AddMark does that.
  const int64_t from = std::clamp<int64_t>(int32_t(first), 0, right);
  const int64_t to = std::clamp<int64_t>(int32_t(last), 0, right);
  for (int64_t x = from; x <= to; x += EDITOR_VERTEX) visit(uint32_t(x), y);
}

void CmdMarkRow(uint32_t first, uint32_t y, uint32_t last, uint32_t p) {
  const Editing e = Edit(p);
  if (!e) return;
  ForEachInRow(e.field, first, y, last, [&](uint32_t x, uint32_t row) { AddMark(e.state, e.field, x, row); });
  KeepViewCount(e.state, p);
}

void CmdUnmarkRow(uint32_t first, uint32_t y, uint32_t last, uint32_t p) {
  const Editing e = Edit(p);
  if (!e) return;
  ForEachInRow(e.field, first, y, last, [&](uint32_t x, uint32_t row) { RemoveMark(e.state, x, row); });
  KeepViewCount(e.state, p);
}

void CmdClearMarks(uint32_t, uint32_t, uint32_t, uint32_t p) {
  const Editing e = Edit(p);
  if (!e) return;
  e.state->MarkCount = 0;
  KeepViewCount(e.state, p);
}

// --- heights

void CmdForgetHeights(uint32_t, uint32_t, uint32_t, uint32_t p) {
  // With no entries left, the next brush has nothing to take back, so the last stroke stays on the
  // ground for good and can no longer be undone.
  if (const Editing e = EditWithBuffers(p)) std::fill_n(e.state->HeightBuffer, CellCount(e.field), 0);
}

// Starts a smoothing stroke: the heights before it go into the buffer, CmdSmooth may then run
// several times, and CmdHeightChanges ends it. CmdUndoHeights in between would take these heights
// for changes.
void CmdSnapshotHeights(uint32_t, uint32_t, uint32_t, uint32_t p) {
  const Editing e = EditWithBuffers(p);
  if (!e) return;
  const FieldCell* cells = FieldCells(e.field);
  for (size_t i = 0; i < CellCount(e.field); ++i) e.state->HeightBuffer[i] = cells[i].GroundHeight;
}

void CmdHeightChanges(uint32_t, uint32_t, uint32_t, uint32_t p) {
  const Editing e = EditWithBuffers(p);
  if (!e) return;
  const FieldCell* cells = FieldCells(e.field);
  // After minus before: a snapshot of 100 and ground now at 130 leave 30, which CmdUndoHeights
  // takes back.
  for (size_t i = 0; i < CellCount(e.field); ++i)
    e.state->HeightBuffer[i] = int32_t(uint32_t(cells[i].GroundHeight) - uint32_t(e.state->HeightBuffer[i]));
}

void CmdUndoHeights(uint32_t, uint32_t, uint32_t, uint32_t p) {
  if (const Editing e = EditWithBuffers(p)) FlipHeightBuffer(e.field, e.state->HeightBuffer);
}

void CmdLevelBrush(uint32_t a, uint32_t x, uint32_t y, uint32_t p) {
  const Editing e = EditWithBuffers(p);
  Vertex at;
  if (!e || !VertexAt(e.field, x, y, at)) return;
  int32_t* buffer = e.state->HeightBuffer;
  // Repeated brush commands replace each other: each one first removes the last result and starts
  // from the ground as it was before the stroke.
  UndoPendingStroke(e.field, buffer);
  FieldCell* cells = FieldCells(e.field);
  // For the length of this command the buffer is a working copy of absolute heights, while the
  // cells keep the old ones for the difference taken at the end.
  for (size_t i = 0; i < CellCount(e.field); ++i) buffer[i] = cells[i].GroundHeight;
  const BrushShape brush = ShapeOf(a);
  // Read once before any cell moves, so all centres of the stroke aim at the same height.
  const int64_t target = int64_t(cells[IndexOf(e.field, at)].GroundHeight) + brush.amount;
  ForEachCentre(e.state, e.field, x, y, [&](Vertex centre) {
    ForEachCellNear(e.field, centre, 4 * brush.radius, brush.outer, [&](size_t i, uint32_t d) {
      // Works from the buffer, so overlapping centres build on each other. With target 1000 and a
      // cell at 600, half the distance gives 800, and a second centre equally far away gives 900.
      const int64_t step = Weighted(target - buffer[i], d, brush.outer);
      const int64_t moved = int64_t(buffer[i]) + step;
      // Only toward the target, never past it.
      const int64_t kept = step > 0 ? std::min(moved, target) : std::max(moved, target);
      // Entries already at the target, or with a step that came out as 0, are left as they are.
      if ((target > buffer[i] && step > 0) || (target < buffer[i] && step < 0))
        buffer[i] = int32_t(std::clamp<int64_t>(kept, INT32_MIN, INT32_MAX));
    });
  });
  // Turns the working heights back into changes, the form that ApplyHeightChanges and the next
  // undo expect.
  for (size_t i = 0; i < CellCount(e.field); ++i) AddTo(buffer[i], -int64_t(cells[i].GroundHeight));
  ApplyHeightChanges(e.field, buffer);
}

void CmdRaiseBrush(uint32_t a, uint32_t x, uint32_t y, uint32_t p) {
  const Editing e = EditWithBuffers(p);
  Vertex at;
  if (!e || !VertexAt(e.field, x, y, at)) return;
  int32_t* buffer = e.state->HeightBuffer;
  UndoPendingStroke(e.field, buffer);
  // Cleared only after the undo above, which still needs the old entries.
  std::fill_n(buffer, CellCount(e.field), 0);
  const BrushShape brush = ShapeOf(a);
  ForEachCentre(e.state, e.field, x, y, [&](Vertex centre) {
    ForEachCellNear(e.field, centre, 2 * brush.radius, brush.outer, [&](size_t i, uint32_t d) {
      // Shares of several centres add up but stop at the full amount. With amount 128, two centres
      // at half the distance give 64 + 64 = 128, and a third adds nothing. A negative amount is a
      // lower limit in the same way.
      const int64_t raised = int64_t(buffer[i]) + Weighted(brush.amount, d, brush.outer);
      buffer[i] = int32_t(brush.amount >= 0 ? std::min<int64_t>(raised, brush.amount)
                                            : std::max<int64_t>(raised, brush.amount));
    });
  });
  ApplyHeightChanges(e.field, buffer);
}

bool Smoothable(const FieldMap* field, Vertex v) {
  // Leaves out two columns and rows at the low edges and one at the high edges, so all six
  // neighbours exist. A width of 10 allows columns 2 to 8. Adding 2 on the left avoids an unsigned
  // width - 2 that would wrap on a tiny field.
  return v.column >= 2 && v.row >= 2 && v.column + 2 <= field->Width && v.row + 2 <= field->Height;
}

void CmdSmooth(uint32_t x, uint32_t y, uint32_t, uint32_t p) {
  const Editing e = EditWithBuffers(p);
  if (!e) return;
  // Changes the cells in place, so a later centre already averages the smoothed heights of earlier
  // ones, and the order of the marks affects the result.
  ForEachCentre(e.state, e.field, x, y, [&](Vertex v) {
    if (!Smoothable(e.field, v)) return;
    int64_t sum = 0;
    for (const Step& n : NEIGHBOURS)
      sum += FieldCellAt(e.field, uint32_t(int32_t(v.column) + n.dc), uint32_t(int32_t(v.row) + n.dr)).GroundHeight;
    FieldCell& cell = FieldCellAt(e.field, v.column, v.row);
    // The mean of the six neighbours without the cell's own height, cut toward zero.
    const int32_t mean = int32_t(sum / 6);
    // Must come before the new height is stored, since it needs the old one to keep the water
    // surface where it was.
    AddTo(cell.WaterDepth, int64_t(cell.GroundHeight) - mean);
    cell.GroundHeight = mean;
  });
  // The buffer holds the heights from before the stroke here.
  const FieldCell* cells = FieldCells(e.field);
  bool any = false;
  for (uint32_t r = 0; r < e.field->Height; ++r)
    for (uint32_t c = 0; c < e.field->Width; ++c) {
      const size_t i = size_t(r) * e.field->Width + c;
      // Finds every cell that differs from the snapshot, so cells smoothed by earlier commands of
      // the same stroke are renewed again too.
      if (cells[i].GroundHeight == e.state->HeightBuffer[i]) continue;
      RenewAround(e.field, e.state->HeightBuffer, c, r, Sides::Always);
      any = true;
    }
  if (any) MarkFieldChanged(e.field);
}

// --- terrain types

uint32_t TypeOf(const FieldCell& cell) { return cell.Flags & CELL_TERRAIN_MASK; }
// The type must lie within CELL_TERRAIN_MASK; other bits would leak into the remaining flags of
// the cell.
void SetType(FieldCell& cell, uint32_t type) { cell.Flags = (cell.Flags & ~CELL_TERRAIN_MASK) | type; }
// Takes a signed 64-bit value so that a sum below zero is refused and not mistaken for a large
// type.
bool ValidType(int64_t type) {
  return (type >= 0 && type <= EDITOR_LAST_TERRAIN_TYPE) || type == CELL_NO_GROUND_TYPE;
}

void CmdSnapshotTypes(uint32_t, uint32_t, uint32_t, uint32_t p) {
  const Editing e = EditWithBuffers(p);
  if (!e) return;
  const FieldCell* cells = FieldCells(e.field);
  for (size_t i = 0; i < CellCount(e.field); ++i) e.state->TextureBuffer[i] = int32_t(TypeOf(cells[i]));
}

void CmdTypeChanges(uint32_t, uint32_t, uint32_t, uint32_t p) {
  const Editing e = EditWithBuffers(p);
  if (!e) return;
  const FieldCell* cells = FieldCells(e.field);
  // Before minus now, the opposite sense to the heights, because CmdUndoTypes adds the entry. Type
  // 3 painted over with 7 leaves -4; undo gives 7 - 4 = 3 and stores 4, and redo gives 7 again.
  for (size_t i = 0; i < CellCount(e.field); ++i) AddTo(e.state->TextureBuffer[i], -int64_t(TypeOf(cells[i])));
}

// Undo or redo: every type + its entry, the entry negated. An entry that
// would give no terrain type (a buffer that holds a snapshot, not changes)
// leaves its cell alone.
void CmdUndoTypes(uint32_t, uint32_t, uint32_t, uint32_t p) {
  const Editing e = EditWithBuffers(p);
  if (!e) return;
  FieldCell* cells = FieldCells(e.field);
  int32_t* buffer = e.state->TextureBuffer;
  bool any = false;
  for (size_t i = 0; i < CellCount(e.field); ++i) {
    if (buffer[i] == 0) continue;
    const int64_t type = int64_t(TypeOf(cells[i])) + buffer[i];
    if (!ValidType(type)) continue;
    SetType(cells[i], uint32_t(type));
    buffer[i] = Negated(buffer[i]);
    any = true;
  }
  if (any) MarkFieldChanged(e.field);
}

// Writes no undo entries of its own; the snapshot before the stroke and CmdTypeChanges after it
// supply them. Heights stay the same, so no normals or light are renewed.
void CmdPaint(uint32_t x, uint32_t y, uint32_t type, uint32_t p) {
  const Editing e = Edit(p);
  if (!e || type > EDITOR_LAST_TERRAIN_TYPE) return;
  bool any = false;
  ForEachCentre(e.state, e.field, x, y, [&](Vertex v) {
    SetType(FieldCellAt(e.field, v.column, v.row), type);
    any = true;
  });
  if (any) MarkFieldChanged(e.field);
}

// The scan-line flood on an explicit stack, visiting in the order of the
// recursive form: a run of qualifying cells in its row, then the row above
// from the run's first column to one past its last, then the row below from
// one before its first column to its last. A changed cell no longer
// qualifies, so at most one run per cell is ever on the stack.
struct FillRun {
  int32_t row, left, right;
  int32_t next;  // index of the next visit: the row above first, then the row below
};

// Qualifies must be false for a cell that already has the new type. Otherwise filled cells would
// be entered again and again and the loop would not end; both callers return early when the start
// cell has that type.
template <class Qualifies>
void FloodFill(FieldMap* field, int32_t* buffer, Vertex start, uint32_t type, Qualifies qualifies) {
  const size_t cells = CellCount(field);
  // The stack has room for one run per cell of the field. If it cannot be had, the map stays as it
  // was.
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(uint32_t(cells * sizeof(FillRun)));
  if (block.Failed()) return;
  auto* stack = static_cast<FillRun*>(block.value);
  size_t depth = 0;
  const int32_t width = int32_t(field->Width), height = int32_t(field->Height);
  auto ok = [&](int32_t c, int32_t r) {
    return c >= 0 && r >= 0 && c < width && r < height && qualifies(FieldCellAt(field, uint32_t(c), uint32_t(r)));
  };
  auto visit = [&](int32_t c, int32_t r) {
    if (!ok(c, r) || depth >= cells) return;
    int32_t left = c, right = c;
    while (ok(left - 1, r)) --left;
    while (ok(right + 1, r)) ++right;
    // The whole run is converted before it is pushed, so no later visit can enter these cells a
    // second time.
    for (int32_t k = left; k <= right; ++k) {
      FieldCell& cell = FieldCellAt(field, uint32_t(k), uint32_t(r));
      // Old type minus new, the sense CmdUndoTypes expects. The callers zero the buffer first, and
      // each cell changes once, so the entry is exactly its change.
      buffer[size_t(r) * field->Width + size_t(k)] += int32_t(TypeOf(cell)) - int32_t(type);
      SetType(cell, type);
    }
    stack[depth++] = {r, left, right, 0};
  };
  visit(int32_t(start.column), int32_t(start.row));
  while (depth > 0) {
    // The reference survives the push inside visit, because the stack is one fixed block that is
    // never moved.
    FillRun& run = stack[depth - 1];
    // One column more than the run is long, because of the skewed rows. A run from 3 to 5 tries 3
    // to 6 above and 2 to 5 below, four each, so `next` goes from 0 to 8.
    const int32_t above = run.right + 2 - run.left;  // columns left .. right + 1
    const int32_t below = run.right + 2 - run.left;  // columns left - 1 .. right
    if (run.next >= above + below) {
      --depth;
      continue;
    }
    const int32_t k = run.next++;
    const int32_t r = run.row;
    // The first `above` values of k belong to the upper row, the rest to the lower; runs found on
    // the way are finished before this one continues.
    if (k < above) visit(run.left + k, r - 1);
    else visit(run.left - 1 + (k - above), r + 1);
  }
  void* freed = block.value;
  IgnoreFailure(KernelVectors.MemoryVectors.Free(freed));
  MarkFieldChanged(field);
}

void CmdFillRegion(uint32_t x, uint32_t y, uint32_t type, uint32_t p) {
  const Editing e = EditWithBuffers(p);
  if (!e || type > EDITOR_LAST_TERRAIN_TYPE) return;
  // Cleared before the vertex is checked, so a fill off the field, or one that finds nothing to
  // do, also discards the previous type undo.
  std::fill_n(e.state->TextureBuffer, CellCount(e.field), 0);
  Vertex v;
  if (!VertexAt(e.field, x, y, v)) return;
  const uint32_t old = TypeOf(FieldCellAt(e.field, v.column, v.row));
  if (old == type) return;
  FloodFill(e.field, e.state->TextureBuffer, v, type, [old](const FieldCell& cell) { return TypeOf(cell) == old; });
}

void CmdFillToBorder(uint32_t x, uint32_t y, uint32_t type, uint32_t p) {
  const Editing e = EditWithBuffers(p);
  if (!e || type > EDITOR_LAST_TERRAIN_TYPE) return;
  std::fill_n(e.state->TextureBuffer, CellCount(e.field), 0);
  Vertex v;
  if (!VertexAt(e.field, x, y, v)) return;
  if (TypeOf(FieldCellAt(e.field, v.column, v.row)) == type) return;
  // Cells of the new type are the border: everything else reachable from the start is filled,
  // whatever mix of types it has.
  FloodFill(e.field, e.state->TextureBuffer, v, type, [type](const FieldCell& cell) { return TypeOf(cell) != type; });
}

// --- lights

void TurnLight(bool second, uint32_t turn, uint32_t tilt, uint32_t p) {
  WorldView* view = MapView();
  if (!Edit(p) || view == nullptr) return;
  // The references are only read; the new angles reach the view through SetViewLight, which takes
  // both lights, so the other one is passed with its current values.
  int32_t& yaw = second ? view->SunAzimuth : view->TerrainLightYaw;
  int32_t& pitch = second ? view->SunElevation : view->TerrainLightPitch;
  const int32_t newYaw = int32_t((uint32_t(yaw) + turn) & ANGLE_MASK);
  // The yaw wraps around but the pitch stops: -0x1200 tilted by 0x400 would be -0xE00 and is held
  // at -0x1000.
  const int32_t newPitch = int32_t(std::clamp<int64_t>(int64_t(pitch) + int32_t(tilt), LIGHT_PITCH_LOWEST, LIGHT_PITCH_HIGHEST));
  if (second)
    SetViewLight(view, view->TerrainLightYaw, view->TerrainLightPitch, newYaw, newPitch);
  else
    SetViewLight(view, newYaw, newPitch, view->SunAzimuth, view->SunElevation);
}
void CmdTurnFirstLight(uint32_t a, uint32_t b, uint32_t, uint32_t p) { TurnLight(false, a, b, p); }
void CmdTurnSecondLight(uint32_t a, uint32_t b, uint32_t, uint32_t p) { TurnLight(true, a, b, p); }

// --- water and cell flags

void CmdWaterDepth(uint32_t a, uint32_t x, uint32_t y, uint32_t p) {
  const Editing e = EditWithBuffers(p);
  Vertex v;
  if (!e || !VertexAt(e.field, x, y, v)) return;
  FieldCell& cell = FieldCellAt(e.field, v.column, v.row);
  // The signed high half counts against the depth: -2 adds 128, and 1 takes away 64. The ground
  // height stays.
  AddTo(cell.WaterDepth, -int64_t(WATER_DEPTH_PER_STEP) * int16_t(a >> 16));
  RenewCell(e.field, v.column, v.row);
  for (const Step& n : NEIGHBOURS) {
    const int64_t nc = int64_t(v.column) + n.dc, nr = int64_t(v.row) + n.dr;
    if (nc < 0 || nr < 0 || nc >= e.field->Width || nr >= e.field->Height) continue;
    if (!Blocked(FieldCellAt(e.field, uint32_t(nc), uint32_t(nr)))) RenewCell(e.field, uint32_t(nc), uint32_t(nr));
  }
  MarkFieldChanged(e.field);
}

void SetCellFlag(uint32_t x, uint32_t y, uint32_t value, uint32_t flag, uint32_t p) {
  const Editing e = Edit(p);
  Vertex v;
  // Accepts only 0 or the flag itself, so the command's word cannot set other bits of the cell.
  if (!e || (value != 0 && value != flag) || !VertexAt(e.field, x, y, v)) return;
  FieldCell& cell = FieldCellAt(e.field, v.column, v.row);
  cell.Flags = (cell.Flags & ~flag) | value;
  MarkFieldChanged(e.field);
}
void CmdNoInflow(uint32_t x, uint32_t y, uint32_t c, uint32_t p) { SetCellFlag(x, y, c, CELL_NO_INFLOW, p); }
void CmdNoOutflow(uint32_t x, uint32_t y, uint32_t c, uint32_t p) { SetCellFlag(x, y, c, CELL_NO_OUTFLOW, p); }

void CmdResource(uint32_t x, uint32_t y, uint32_t c, uint32_t p) {
  const Editing e = Edit(p);
  // Without the erase bit the word is the resource number, 0 or 1; it picks CELL_RESOURCE_A or the
  // bit just above it.
  const uint32_t n = c & ~EDITOR_RESOURCE_ERASE;
  Vertex v;
  if (!e || n > 1 || !VertexAt(e.field, x, y, v)) return;
  FieldCell& cell = FieldCellAt(e.field, v.column, v.row);
  const uint32_t bit = CELL_RESOURCE_A << n;
  cell.Flags &= ~bit;
  if ((c & EDITOR_RESOURCE_ERASE) == 0) cell.Flags |= bit;
  MarkFieldChanged(e.field);
}

void CmdLevelWater(uint32_t a, uint32_t count, uint32_t, uint32_t p) {
  const Editing e = Edit(p);
  if (!e) return;
  const bool all = (a & 1) != 0;
  // The count comes with the command, so it is capped to bound the work of a single command.
  for (uint32_t i = 0; i < std::min(count, EDITOR_WATER_PASSES_MAX); ++i) {
    if (all) {
      SpreadWaterForwardAll(e.field);
      SpreadWaterBackwardAll(e.field);
    } else {
      SpreadWaterForward(e.field);
      SpreadWaterBackward(e.field);
    }
  }
  MarkFieldChanged(e.field);
}

// --- units

UnitRecord* LivingUnit(uint32_t reference) {
  UnitRecord* unit = UnitAt(reference);
  // References are looked up again at each use; one whose unit has gone, has no object or is
  // temporary comes back as null, and the callers skip it.
  return unit != nullptr && unit->Object != 0 && !IsTemporaryUnit(unit) ? unit : nullptr;
}

bool OnField(const FieldMap* field, int32_t x, int32_t y) {
  uint32_t c, r;
  return FindNearestVertexIndex(field, x, y, c, r);
}

void CmdSetOwner(uint32_t player, uint32_t, uint32_t, uint32_t p) {
  const Editing e = Edit(p);
  // PlayerCount itself is allowed, so owners run from 0 up to and including it.
  if (e && player <= GameCountersRecord.PlayerCount) e.state->EditorOwner = player;
}

void CmdCreateUnit(uint32_t armyId, uint32_t x, uint32_t y, uint32_t p) {
  const Editing e = Edit(p);
  WorldView* view = MapView();
  if (!e || view == nullptr) return;
  // Cleared first, so a failed creation leaves no unit placed and a following move cannot shift
  // the previous one.
  e.state->PlacingUnit = 0;
  if (!OnField(e.field, int32_t(x), int32_t(y)) || e.state->EditorOwner > GameCountersRecord.PlayerCount) return;
  // CreateUnit takes y before x, the reverse of the command's order.
  const Result<UnitRecord*> made =
      CreateUnit(CREATE_UNIT_START_RESEARCH, 0, int32_t(y), int32_t(x), e.state->EditorOwner, armyId, view);
  if (made.Failed()) return;
  e.state->PlacingUnit = UnitReference(made.value);
  if (WorldObject* object = UnitObject(view, made.value)) UnitObjectRefreshVisibility(view, object);
}

void CmdPickUnit(uint32_t unit, uint32_t, uint32_t, uint32_t p) {
  if (const Editing e = Edit(p); e && LivingUnit(unit) != nullptr) e.state->PlacingUnit = unit;
}

void CmdDropUnit(uint32_t, uint32_t, uint32_t, uint32_t p) {
  if (const Editing e = Edit(p)) e.state->PlacingUnit = 0;
}

// The placed unit's selection when it belongs to it, else the placed unit.
template <class Visit>
void ForEachMovedUnit(PlayerStateRecord* state, Visit visit) {
  UnitRecord* placed = LivingUnit(state->PlacingUnit);
  if (placed == nullptr) return;
  if (!IsUnitInSelection(placed, &state->Selection)) {
    visit(placed);
    return;
  }
  // Works on a copy, so the loop does not depend on what the visit does to the selection.
  UnitRef units[SELECTION_SLOTS];
  std::copy(state->Selection.Units, state->Selection.Units + SELECTION_SLOTS, units);
  for (const UnitRef reference : units)
    if (UnitRecord* unit = LivingUnit(reference)) visit(unit);
}

void MoveUnit(WorldView* view, const FieldMap* field, UnitRecord* unit, int32_t dx, int32_t dy) {
  WorldObject* o = UnitObject(view, unit);
  ModuleInstance* root = ModuleAt(unit->RootModule);
  if (o == nullptr || root == nullptr || root->Type == nullptr) return;
  const int32_t x = int32_t(uint32_t(o->Transform.t[0]) + uint32_t(dx));
  const int32_t y = int32_t(uint32_t(o->Transform.t[1]) + uint32_t(dy));
  // Checked for each unit before anything is written: at the field's edge one unit of a selection
  // can stay behind while the others move.
  if (!OnField(field, x, y)) return;
  o->Transform.t[0] = x;
  o->Transform.t[1] = y;
  // The order positions move along, so the unit does not set off for its old place once the game
  // runs again.
  unit->Destination = unit->Anchor = unit->Waypoint = {x, y};
  const ModuleType* type = root->Type;
  const uint32_t movement = type->Word(MT_MOVEMENT_CLASS);
  // The stored foot position belongs to the old place; the marker value tells the walker that it
  // has no pose.
  if (movement == MOVEMENT_WALKER) root->KindState[WALKER_FOOT_X] = uint32_t(WALKER_NO_POSE);
  // The movement class comes from type data and is checked before it indexes the table. Placement
  // precedes the transform update so that its changes to the object are included.
  if (movement < MOVEMENT_CLASS_COUNT) PlacementTable[movement](view, o, {x, y, type->Signed(MT_GROUND_HEIGHT)});
  UpdateObjectTransform(o);
  UpdateObjectBandMasks(o, type->Signed(MT_FOOTPRINT_RADIUS));
  UpdateUnitMapCell(view, unit);
}

void CmdMoveUnit(uint32_t dx, uint32_t dy, uint32_t, uint32_t p) {
  const Editing e = Edit(p);
  WorldView* view = MapView();
  if (!e || view == nullptr) return;
  ForEachMovedUnit(e.state, [&](UnitRecord* unit) { MoveUnit(view, e.field, unit, int32_t(dx), int32_t(dy)); });
}

void CmdTurnUnit(uint32_t step, uint32_t, uint32_t, uint32_t p) {
  const Editing e = Edit(p);
  WorldView* view = MapView();
  if (!e || view == nullptr) return;
  ForEachMovedUnit(e.state, [&](UnitRecord* unit) {
    if (WorldObject* o = UnitObject(view, unit)) {
      // Each unit turns on its own spot; a selection is not swung around a common centre.
      o->Yaw = int32_t((uint32_t(o->Yaw) + step) & ANGLE_MASK);
      UpdateObjectTransform(o);
    }
  });
}

// A destroyed unit is no participant's placed unit any more. A unit the
// editor deletes leaves no wreck behind: the level is being made, not played.
void DestroyEditedUnit(WorldView* view, UnitRecord* unit) {
  // Taken before DestroyUnit, while the record still describes the unit. All participants are
  // searched, since another one may be placing it.
  const UnitRef reference = UnitReference(unit);
  for (PlayerStateRecord* state : PlayerStates)
    if (state != nullptr && state->PlacingUnit == reference) state->PlacingUnit = 0;
  if (ModuleInstance* root = ModuleAt(unit->RootModule)) root->Flags |= MODULE_GONE;
  DestroyUnit(view, unit);
}

void CmdDestroyUnit(uint32_t reference, uint32_t, uint32_t, uint32_t p) {
  const Editing e = Edit(p);
  WorldView* view = MapView();
  UnitRecord* unit = LivingUnit(reference);
  if (!e || view == nullptr || unit == nullptr) return;
  if (!IsUnitInSelection(unit, &e.state->Selection)) {
    DestroyEditedUnit(view, unit);
    return;
  }
  UnitRef units[SELECTION_SLOTS];
  // Destroying units can change the selection, so the references are copied first and each is
  // checked again before its turn.
  std::copy(e.state->Selection.Units, e.state->Selection.Units + SELECTION_SLOTS, units);
  for (const UnitRef r : units)
    if (UnitRecord* selected = LivingUnit(r)) DestroyEditedUnit(view, selected);
}

// --- saving

// The field name of the running level, as its header gives it.
bool LevelFieldPath(char16_t* out) {
  if (LevelHeaderCopy == nullptr || LevelHeaderSize < LEV_FIELD_NAME + 4) return false;
  const uint32_t at = ReadU32(LevelHeaderCopy + LEV_FIELD_NAME);
  uint32_t n = 0;
  // Both bytes of a unit must lie inside the header, and one place is kept for the closing zero.
  // With 100 header bytes and a name at 98, one unit is read and the loop stops; a name without an
  // end is cut.
  for (; at < LevelHeaderSize && at + 2 * n + 1 < LevelHeaderSize && n + 1 < FILE_PATH_UNITS; ++n) {
    const char16_t unit = char16_t(ReadU16(LevelHeaderCopy + at + 2 * n));
    if (unit == 0) break;
    out[n] = unit;
  }
  out[n] = 0;
  return n != 0;
}

// The field first, then the level; each failure is reported and the other
// file is still written.
void CmdSave(uint32_t, uint32_t, uint32_t, uint32_t p) {
  const Editing e = Edit(p);
  WorldView* view = MapView();
  if (!e || view == nullptr) return;
  char16_t fieldPath[FILE_PATH_UNITS];
  // An absent or empty name counts as a failure of the field alone.
  const Status field = LevelFieldPath(fieldPath) ? WriteClearedField(e.field, fieldPath) : Failure(ERROR_BAD_FIELD);
  if (field.Failed()) IgnoreFailure(ReportErrorVector(field));
  const Status level = WriteLevelFromGame(view);
  if (level.Failed()) IgnoreFailure(ReportErrorVector(level));
}

// --- entering and leaving

void CmdToggleEditor(uint32_t a, uint32_t, uint32_t, uint32_t p) {
  WorldView* view = MapView();
  // Does its own checks, because Edit would refuse while the editor is still off.
  if (InNetworkGame() || ParticipantState(p) == nullptr || view == nullptr || view->Field == nullptr) return;
  if ((a & EDITOR_LEAVE) == 0) {
    // The command states the wanted direction, so a repeated enter or leave changes nothing and
    // calls no routine twice.
    if ((GameFlags & GAME_EDITOR) != 0) return;
    GameFlags |= GAME_EDITOR | GAME_PAUSED;
    view->State |= VIEW_PICK_ALL;
    // The flags change whoever sent the command, but the mode routines run only for this machine's
    // own participant.
    if (p == LocalPlayerIndex) EditorModeRoutines.Enter(view);
    return;
  }
  if ((GameFlags & GAME_EDITOR) == 0) return;
  // Leaving also lifts the pause, even if the game was already paused on entry.
  GameFlags &= ~(GAME_EDITOR | GAME_PAUSED);
  if (p == LocalPlayerIndex) EditorModeRoutines.Leave(view);
}

struct Handler {
  uint32_t id;
  GameCommandHandler handler;
};
constexpr Handler HANDLERS[] = {
    {CMD_TOGGLE_EDITOR_MODE, CmdToggleEditor},
    {CMD_EDITOR_MARK_ROW, CmdMarkRow},
    {CMD_EDITOR_UNMARK_ROW, CmdUnmarkRow},
    {CMD_EDITOR_MARK, CmdMark},
    {CMD_EDITOR_UNMARK, CmdUnmark},
    {CMD_EDITOR_CLEAR_MARKS, CmdClearMarks},
    {CMD_EDITOR_FORGET_HEIGHTS, CmdForgetHeights},
    {CMD_EDITOR_LEVEL_BRUSH, CmdLevelBrush},
    {CMD_EDITOR_RAISE_BRUSH, CmdRaiseBrush},
    {CMD_EDITOR_UNDO_HEIGHTS, CmdUndoHeights},
    {CMD_EDITOR_SNAPSHOT_TYPES, CmdSnapshotTypes},
    {CMD_EDITOR_PAINT, CmdPaint},
    {CMD_EDITOR_TYPE_CHANGES, CmdTypeChanges},
    {CMD_EDITOR_UNDO_TYPES, CmdUndoTypes},
    {CMD_EDITOR_FILL_REGION, CmdFillRegion},
    {CMD_EDITOR_FILL_TO_BORDER, CmdFillToBorder},
    {CMD_EDITOR_SNAPSHOT_HEIGHTS, CmdSnapshotHeights},
    {CMD_EDITOR_SMOOTH, CmdSmooth},
    {CMD_EDITOR_HEIGHT_CHANGES, CmdHeightChanges},
    {CMD_EDITOR_TURN_FIRST_LIGHT, CmdTurnFirstLight},
    {CMD_EDITOR_TURN_SECOND_LIGHT, CmdTurnSecondLight},
    {CMD_EDITOR_DESTROY_UNIT, CmdDestroyUnit},
    {CMD_EDITOR_CREATE_UNIT, CmdCreateUnit},
    {CMD_EDITOR_SET_OWNER, CmdSetOwner},
    {CMD_EDITOR_PICK_UNIT, CmdPickUnit},
    {CMD_EDITOR_MOVE_UNIT, CmdMoveUnit},
    {CMD_EDITOR_TURN_UNIT, CmdTurnUnit},
    {CMD_EDITOR_DROP_UNIT, CmdDropUnit},
    {CMD_EDITOR_SAVE, CmdSave},
    {CMD_EDITOR_LEVEL_WATER, CmdLevelWater},
    {CMD_EDITOR_WATER_DEPTH, CmdWaterDepth},
    {CMD_EDITOR_NO_INFLOW, CmdNoInflow},
    {CMD_EDITOR_NO_OUTFLOW, CmdNoOutflow},
    {CMD_EDITOR_RESOURCE, CmdResource},
};
// A command added to the table must be counted here too, or the build stops.
static_assert(std::size(HANDLERS) == 34, "0x18c0 and the 33 commands of the family");

void ReleaseBuffer(int32_t*& buffer) {
  if (buffer == nullptr) return;
  void* block = buffer;
  IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
  // Cleared so that a second release does nothing and EnsureEditorBuffers allocates again.
  buffer = nullptr;
}

}  // namespace

bool EnsureEditorBuffers(PlayerStateRecord* state, const FieldMap* field) {
  // Existing buffers are taken as they are, without comparing their size to the field. They must
  // be freed before a field of another size is edited, or the cell loops would run past them.
  if (state->HeightBuffer != nullptr && state->TextureBuffer != nullptr) return true;
  const uint64_t bytes = uint64_t(CellCount(field)) * sizeof(int32_t);
  if (bytes == 0 || bytes > UINT32_MAX) return false;
  for (int32_t** buffer : {&state->HeightBuffer, &state->TextureBuffer}) {
    // If only the second allocation fails, the first buffer is kept, and the next call asks just
    // for the one still null.
    if (*buffer != nullptr) continue;
    const Result<void*> block = KernelVectors.MemoryVectors.Allocate(uint32_t(bytes));
    if (block.Failed()) return false;
    // Zero means no pending change, so the first brush or undo on new buffers takes nothing back.
    std::memset(block.value, 0, size_t(bytes));
    *buffer = static_cast<int32_t*>(block.value);
  }
  return true;
}

void FreeEditorBuffers() {
  // Goes through the stored records themselves, so buffers of participants who no longer play are
  // released as well.
  for (PlayerStateRecord& state : PlayerStateStore) {
    ReleaseBuffer(state.HeightBuffer);
    ReleaseBuffer(state.TextureBuffer);
  }
}

bool IsVertexMarked(const PlayerStateRecord* state, int32_t x, int32_t y) { return FindMark(state, x, y) >= 0; }

void InstallEditorCommands() {
  for (const Handler& h : HANDLERS) (void)InstallCommandHandler(h.id, h.handler);
}
