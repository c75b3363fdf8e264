// The 2D overlays of the map view: the status frame around selected and
// hovered units, the rubber band, the editor's marks, the ground-point marker
// and the cell markers. The pictures come from two image sets, "select" and
// "info", each placed by a table of OverlayFrame entries. Display only: none
// of this writes game state.
#pragma once

#include <cstdint>

#include "graphics/graphics_vectors.h"
#include "platform/result.h"
#include "world/unit_records.h"

struct SelectionSet;
struct WorldView;

// One entry of a frame table file, stored little-endian after a 4-byte header.
struct OverlayFrame {
  uint32_t Flags;
  uint32_t Frame;  // picture number in the image set
  int32_t X;       // offset from the pen
  int32_t Y;
};
static_assert(sizeof(OverlayFrame) == 16);

constexpr uint32_t OVERLAY_TABLE_HEADER = 4;
constexpr uint32_t OVERLAY_FRAME_BYTES = 16;
constexpr uint32_t OVERLAY_MIN_ENTRIES = 0x1A;
// OverlayFrame flags: the pen keeps its x (its y) after this piece.
constexpr uint32_t OVERLAY_KEEP_X = 0x4;
constexpr uint32_t OVERLAY_KEEP_Y = 0x8;

// Entries of the status frame.
enum : uint32_t {
  OVERLAY_BOTTOM_RIGHT = 0x0,
  OVERLAY_BOTTOM_LEFT = 0x1,
  OVERLAY_TOP_RIGHT = 0x2,
  OVERLAY_TOP_LEFT = 0x3,
  OVERLAY_TOP_EDGE = 0x4,
  OVERLAY_RIGHT_EDGE = 0x5,
  OVERLAY_LEFT_EDGE = 0x6,
  OVERLAY_GROUP_NUMBER = 0xB,
  OVERLAY_QUEUE_RIGHT = 0xF,
  OVERLAY_QUEUE_LEFT = 0x10,
  OVERLAY_POWER_GAUGE = 0x12,
  OVERLAY_PROGRESS_BAR = 0x16,
  OVERLAY_HEALTH_BAR = 0x19,
};
// Pictures past an entry's own: a gauge has 17 fill levels behind it, a bar
// two caps, its empty tile and 7 fill colours, an edge its two caps.
constexpr uint32_t GAUGE_LEVELS = 17;
constexpr uint32_t BAR_PICTURES = 10;
constexpr uint32_t BAR_FILL_FIRST = 3;
constexpr uint32_t BAR_FILL_STEPS = 6;
// Pictures of the select set.
enum : uint32_t {
  PICTURE_DRAG_TOP_LEFT = 0xA4,
  PICTURE_DRAG_TOP = 0xA5,
  PICTURE_DRAG_TOP_RIGHT = 0xA6,
  PICTURE_DRAG_LEFT = 0xA7,
  PICTURE_DRAG_RIGHT = 0xA8,
  PICTURE_DRAG_BOTTOM_LEFT = 0xA9,
  PICTURE_DRAG_BOTTOM = 0xAA,
  PICTURE_DRAG_BOTTOM_RIGHT = 0xAB,
  PICTURE_GROUND_POINT = 0xAC,
  PICTURE_EDITOR_MARK = 0xAD,
  PICTURE_CELL = 0xAE,
  PICTURE_NO_INFLOW = 0xAF,
  PICTURE_NO_OUTFLOW = 0xB0,
  PICTURE_ZONE_A = 0xB1,
  PICTURE_ZONE_B = 0xB2,
};

// An image set with its frame table (the loaded file, checked).
struct OverlayFrameSet {
  GfxResource* Images;
  const uint8_t* Table;
  uint32_t Count;
};
extern OverlayFrameSet SelectOverlays;
extern OverlayFrameSet InfoOverlays;

// The pictures an entry reaches past its own frame.
uint32_t OverlayEntryExtent(uint32_t entry);
// A frame table against the frame count of its set: size 4 + 16 n, n at least
// 0x1A, every entry's pictures inside the set. ERROR_GFX_INVALID otherwise.
Status CheckOverlayFrameTable(const uint8_t* table, uint32_t size, uint32_t frameCount);
OverlayFrame ReadOverlayFrame(const OverlayFrameSet& set, uint32_t entry);

// Level start and end. A failed load keeps nothing; the selections are
// emptied and CurrentSelection points at `local`.
Status LoadOverlayGraphics(SelectionSet* local);
void FreeOverlayGraphics();

// The building blocks: each draws at pen + the entry's offsets and returns the
// next pen (pen + offsets + picture size, unless its flags keep x or y).
struct OverlayPen {
  int32_t X, Y;
};
OverlayPen DrawOverlayPiece(const OverlayFrameSet& set, ClipRect clip, OverlayPen pen, uint32_t entry);
OverlayPen DrawOverlayNumber(const OverlayFrameSet& set, ClipRect clip, OverlayPen pen, uint32_t number,
                             uint32_t entry);
OverlayPen DrawOverlayGauge(const OverlayFrameSet& set, ClipRect clip, OverlayPen pen, uint32_t maximum,
                            uint32_t value, uint32_t entry);
void DrawHorizontalBar(const OverlayFrameSet& set, ClipRect clip, int32_t y, int32_t xFrom, int32_t xTo,
                       uint32_t maximum, uint32_t value, uint32_t entry);
void DrawHorizontalEdge(const OverlayFrameSet& set, ClipRect clip, int32_t y, int32_t xFrom, int32_t xTo,
                        uint32_t entry);
void DrawVerticalEdge(const OverlayFrameSet& set, ClipRect clip, int32_t x, int32_t yFrom, int32_t yTo,
                      uint32_t entry);
void DrawSegmentedBar(const OverlayFrameSet& set, ClipRect clip, int32_t x, int32_t yFrom, int32_t yTo,
                      uint32_t segments, uint32_t filled, uint32_t entry);

// The fill level of a gauge (1 to 17): full for a maximum of 0.
uint32_t OverlayGaugeLevel(uint32_t maximum, uint32_t value);
// A bar's fill: its colour step (0 to 6) and filled width of `inner` pixels;
// a maximum of 0 is full, a value above the maximum counts as the maximum.
struct BarFill {
  uint32_t step;
  int32_t width;
};
BarFill OverlayBarFill(uint32_t maximum, uint32_t value, int32_t inner);

// What the top bar of an own unit's status frame shows.
enum class TopBarKind { Edge, Research, Production, Reload, Factory };
struct StatusTopBar {
  TopBarKind kind;
  uint32_t value, maximum;
  bool queue;  // the factory's segmented queue bars in place of the side edges
  uint32_t queueFilled, queueSlots;
};
StatusTopBar UnitStatusTopBar(const UnitRecord* unit);

// The status frame of one unit around the rectangle (inclusive corners), with
// the select set unless the info set is swapped in. Locks the display itself
// and draws nothing when the lock fails.
void DrawUnitStatusOverlay(ClipRect clip, int32_t top, int32_t left, int32_t bottom, int32_t right,
                           const UnitRecord* unit);

// The world view's overlay slots and the map view's overlay state bit.
void InstallSelectionOverlayRoutines();
