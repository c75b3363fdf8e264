/*
 * Draws the marks laid over the map picture: status frames around units, the drag frame, and
 * markers on the ground. Two sets of pictures, each with a table of offsets, are loaded and
 * checked against each other first, so the drawing code can index pictures without further tests.
 * A unit's frame starts from its screen bounds, measures the four corner pieces, and fits bars and
 * edges between them. The hover overlay reuses that path by swapping the active set for one call.
 * Drawing happens between Lock and Unlock of the graphics, and the routines reach the map view
 * through installed hooks.
 */
#include "ui/ingame/selection_overlays.h"

#include <algorithm>
#include <climits>

#include "graphics/fonts.h"
#include "graphics/images.h"
#include "platform/bytes.h"
#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "resources/resource_files.h"
#include "shared/session_values.h"
#include "session/level_session.h"
#include "ui/ingame/selection.h"
#include "world/army_supply.h"
#include "world/diplomacy.h"
#include "world/factory.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/terrain_queries.h"
#include "world/type_layouts.h"
#include "world/units.h"
#include "world/weapons.h"
#include "world/world_pick.h"
#include "world/world_view.h"

OverlayFrameSet SelectOverlays = {};
OverlayFrameSet InfoOverlays = {};

namespace {

constexpr const char16_t* SELECT_IMAGES = u"gfx\\panel\\select.gfx";
constexpr const char16_t* SELECT_TABLE = u"gfx\\panel\\select.dat";
constexpr const char16_t* INFO_IMAGES = u"gfx\\panel\\info.gfx";
constexpr const char16_t* INFO_TABLE = u"gfx\\panel\\info.dat";

// Small font, first colour, centred on the point given.
constexpr TextStyle OVERLAY_TEXT_STYLE = MakeTextStyle(1, 0, TEXT_STYLE_CENTRE);
// Ten digits are the most a 32-bit number needs, which leaves room for the terminator.
constexpr uint32_t NUMBER_UNITS = 12;
// Marks closer than this to the camera are not drawn.
constexpr int32_t MARK_NEAREST_DEPTH = 0x10;
// With the start at (1, 1), markers stand at rows and columns 1, 5, 9 and so on.
constexpr uint32_t CELL_MARKER_STEP = 4;
constexpr uint32_t MULTI_GUN_NO_TUBE = 0xFFFFFFFFu;

// The set the status frame draws with; the hover overlay swaps the info set in.
const OverlayFrameSet* ActiveSet = &SelectOverlays;

// Missing images or a failed query count as size 0, so the layout carries on and the piece simply
// takes no room.
ImageSize PictureSize(const OverlayFrameSet& set, uint32_t picture) {
  if (set.Images == nullptr) return {0, 0};
  const Result<ImageSize> size = GraphicsVectors.GetImageSize(set.Images, picture);
  return size.Ok() ? size.value : ImageSize{0, 0};
}

// The map view chooses plain or blended pictures for its frame; outside it
// (a unit slot of the panel) the plain ones draw.
DrawImageRoutine DrawRoutine() {
  return OverlayDrawVectors.DrawImage != nullptr ? OverlayDrawVectors.DrawImage : GraphicsVectors.DrawImage;
}
TileImageRoutine TileRoutine() {
  return OverlayDrawVectors.TileImage != nullptr ? OverlayDrawVectors.TileImage : GraphicsVectors.TileImage;
}

void DrawPicture(const OverlayFrameSet& set, ClipRect clip, uint32_t picture, int32_t x, int32_t y) {
  if (set.Images != nullptr) DrawRoutine()(DisplaySurface, set.Images, picture, x, y, clip);
}

// Tiles a picture over [from, to) along x (or y), the last tile cut at the end.
void TileAlongX(const OverlayFrameSet& set, ClipRect clip, uint32_t picture, int32_t from, int32_t to, int32_t y) {
  // Cutting the clip at both ends trims the last tile: a picture 8 wide tiled from 10 to 25 starts
  // at 10 and 18, and the second copy loses the column at 25. An empty or reversed span draws
  // nothing, so callers need not test for it.
  if (set.Images == nullptr || to <= from) return;
  const ClipRect cut{std::max(clip.Left, from), clip.Top, std::min(clip.Right, to), clip.Bottom};
  TileRoutine()(DisplaySurface, set.Images, picture, from, y, to, TileEndOneTile, cut);
}

void TileAlongY(const OverlayFrameSet& set, ClipRect clip, uint32_t picture, int32_t x, int32_t from, int32_t to) {
  if (set.Images == nullptr || to <= from) return;
  const ClipRect cut{clip.Left, std::max(clip.Top, from), clip.Right, std::min(clip.Bottom, to)};
  TileRoutine()(DisplaySurface, set.Images, picture, x, from, TileEndOneTile, to, cut);
}

// Offsets and sizes come from files: sums saturate instead of overflowing.
int32_t Sum(int64_t a, int64_t b, int64_t c = 0) {
  // Adds in 64 bits and then limits the result, so INT32_MAX plus 5 stays INT32_MAX rather than
  // turning negative.
  return int32_t(std::clamp<int64_t>(a + b + c, INT32_MIN, INT32_MAX));
}

// On each axis the pen moves past the piece by offset plus picture size, unless the entry's keep
// flag holds it. From x 100 with offset 2 and width 16 it goes to 118.
OverlayPen NextPen(const OverlayFrame& e, OverlayPen pen, ImageSize size) {
  return {(e.Flags & OVERLAY_KEEP_X) != 0 ? pen.X : Sum(pen.X, e.X, size.Width),
          (e.Flags & OVERLAY_KEEP_Y) != 0 ? pen.Y : Sum(pen.Y, e.Y, size.Height)};
}

// Rounds to the nearest unit by adding half the maximum: 1 of 3 over a length of 32 gives (32 + 1)
// / 3 = 11. The maximum must not be 0; OverlayBarFill sorts that case out before calling.
int32_t Scaled(uint32_t value, uint32_t maximum, int32_t length) {
  return int32_t((int64_t(value) * length + maximum / 2) / maximum);
}

// Takes a half-loaded set as well, and leaves it empty so that a second call frees nothing twice.
// The set owns its table, hence the cast that drops const for FreeBlock.
void ReleaseSet(OverlayFrameSet& set) {
  if (set.Images != nullptr) GraphicsVectors.FreeGfxFile(set.Images);
  void* table = const_cast<uint8_t*>(set.Table);
  if (table != nullptr) FreeBlock(table);
  set = {};
}

// Puts the file name into the first error text, cut to fit with its terminator, for the failure
// that LoadSet returns.
void NameFile(const char16_t* name) {
  uint32_t n = 0;
  for (; name[n] != 0 && n < ERROR_PARAMETER_UNITS - 1; ++n) ErrorParameterTexts[0][n] = name[n];
  ErrorParameterTexts[0][n] = 0;
}

uint32_t FrameCountOf(const GfxResource* images) { return ReadU32(GfxBytes(images) + GFX_FRAME_COUNT); }

// Images come first because the table is checked against their frame count. Each part is stored as
// soon as it is loaded, so on failure the set still owns it and LoadOverlayGraphics can release
// it.
Status LoadSet(OverlayFrameSet& set, const char16_t* imageName, const char16_t* tableName) {
  const Result<GfxResource*> images = GraphicsVectors.LoadGfxFile(imageName);
  if (images.Failed()) return images;
  set.Images = images.value;
  const Result<LoadedFile> table = LoadFileAllocSized(tableName);
  if (table.Failed()) return table;
  set.Table = static_cast<const uint8_t*>(table.value.data);
  if (CheckOverlayFrameTable(set.Table, table.value.size, FrameCountOf(set.Images)).Failed()) {
    NameFile(tableName);
    return Failure(ERROR_GFX_INVALID);
  }
  // The division leaves no remainder, as the check above refuses a table with a partial entry.
  set.Count = (table.value.size - OVERLAY_TABLE_HEADER) / OVERLAY_FRAME_BYTES;
  return Success();
}

struct Box {
  int32_t x, y, w, h;
};
// Works out where DrawOverlayPiece will put the piece, without drawing it. Both must apply the
// offsets in the same way, or the bars would not meet the corners.
Box PieceBox(const OverlayFrameSet& set, OverlayPen pen, uint32_t entry) {
  const OverlayFrame e = ReadOverlayFrame(set, entry);
  const ImageSize size = PictureSize(set, e.Frame);
  return {Sum(pen.X, e.X), Sum(pen.Y, e.Y), size.Width, size.Height};
}

const ModuleInstance* FirstChild(const ModuleInstance* root) {
  return root->ChildCount > 0 ? root->Slots[0].Module : nullptr;
}

// UINT32_MAX for a missing module or type fails both the equality and the range tests in
// UnitStatusTopBar, so past them the module is known to exist.
uint32_t KindOf(const ModuleInstance* m) { return m != nullptr && m->Type != nullptr ? m->Type->Kind() : UINT32_MAX; }

// Reload time minus the countdown, of the reload time.
StatusTopBar ReloadBar(const ModuleInstance* weapon, int32_t countdown) {
  // A reload time of 40 with a countdown of 10 gives 30 of 40. The clamp keeps the value within
  // the bar, and a weapon with no reload time gives 0 of 0, which OverlayBarFill shows as full.
  const int32_t reload = std::max(0, weapon->Type->Signed(MT_RELOAD));
  const int32_t left = std::clamp(countdown, 0, reload);
  return {TopBarKind::Reload, uint32_t(reload - left), uint32_t(reload), false, 0, 0};
}

// The longest countdown among the tubes drives the bar, so it is full only when the last tube is
// ready. Entries without a tube are skipped.
int32_t SlowestTube(const ModuleInstance* gun) {
  int32_t slowest = 0;
  for (uint32_t i = 0; i < GUN_MULTI_TUBES; ++i)
    if (gun->KindState[i] != MULTI_GUN_NO_TUBE) slowest = std::max(slowest, int32_t(gun->KindState[i]));
  return slowest;
}

StatusTopBar ProductionBar(const ModuleInstance* m) {
  return {TopBarKind::Production, m->KindState[PRODUCER_PROGRESS], m->KindState[PRODUCER_TIME], false, 0, 0};
}

ScreenBounds UnitScreenBounds(const WorldView* view, const UnitRecord* unit) {
  // Starts inside out, so a unit without an object comes back with the minimum above the maximum,
  // which the caller reads as nothing to draw.
  ScreenBounds bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  if (const WorldObject* object = UnitObject(view, unit); object != nullptr) ComputeObjectScreenBounds(object, bounds);
  return bounds;
}

ClipRect ViewClip(const WorldView* view) { return {view->Left, view->Top, view->Right, view->Bottom}; }

// Small or far units get a frame of at least this size around their centre,
// so that the bars between the corners keep room to show.
constexpr int32_t FRAME_MIN_WIDTH = 32, FRAME_MIN_HEIGHT = 20;

// Splits what is missing between both ends, the odd pixel going to the high one: 100 to 111 with
// minimum 32 lacks 21 and becomes 90 to 122.
void Widen(int32_t& low, int32_t& high, int32_t minimum) {
  const int64_t missing = int64_t(minimum) - (int64_t(high) - low);
  if (missing <= 0) return;
  low = Sum(low, -(missing / 2));
  high = Sum(high, missing - missing / 2);
}

void DrawUnitFrameInView(WorldView* view, const UnitRecord* unit) {
  ScreenBounds b = UnitScreenBounds(view, unit);
  // Must come before Widen, which would turn the inside-out bounds into an ordinary frame from -16
  // to 16 across.
  if (b.MinX > b.MaxX || b.MinY > b.MaxY) return;
  Widen(b.MinX, b.MaxX, FRAME_MIN_WIDTH);
  Widen(b.MinY, b.MaxY, FRAME_MIN_HEIGHT);
  DrawUnitStatusOverlay(ViewClip(view), b.MinY, b.MinX, b.MaxY, b.MaxX, unit);
}

bool Shown(const WorldView* view, const UnitRecord* unit) {
  const WorldObject* object = UnitObject(view, unit);
  if (object == nullptr) return false;
  // A unit shows when it is in sight now, or when it is remembered and that memory is not marked
  // as cleared.
  const uint32_t f = object->Flags;
  return (f & OBJECT_VISIBLE_NOW) != 0 || ((f & OBJECT_REMEMBERED) != 0 && (f & OBJECT_REMEMBERED_CLEAR) == 0);
}

void DrawSelectionOverlays(WorldView* view) {
  for (const UnitRef reference : CurrentSelection->Units) {
    const UnitRecord* unit = UnitAt(reference);
    if (unit != nullptr && unit->Object != 0 && Shown(view, unit)) DrawUnitFrameInView(view, unit);
  }
}

void DrawHoverOverlay(WorldView* view, void* hovered) {
  const auto* unit = static_cast<const UnitRecord*>(hovered);
  if (unit == nullptr || unit->Object == 0) return;
  // DrawUnitStatusOverlay takes its pictures from ActiveSet, so the swap must be undone before the
  // next selected unit is drawn. There is no return between the two assignments.
  ActiveSet = &InfoOverlays;
  DrawUnitFrameInView(view, unit);
  ActiveSet = &SelectOverlays;
}

// The rubber band: the same pictures whichever way it was dragged.
void DrawDragFrame(WorldView* view) {
  const int32_t left = std::min(view->DragPressX, view->DragCurrentX);
  const int32_t right = std::max(view->DragPressX, view->DragCurrentX);
  const int32_t top = std::min(view->DragPressY, view->DragCurrentY);
  const int32_t bottom = std::max(view->DragPressY, view->DragCurrentY);
  const OverlayFrameSet& s = SelectOverlays;
  // The images are tested before Lock, so this return never leaves the graphics locked.
  if (s.Images == nullptr || GraphicsVectors.Lock().Failed()) return;
  const ClipRect clip = ViewClip(view);
  // The corners sit outside the dragged rectangle. Those on the left or top are moved back by
  // their own size; those on the right or bottom start at the edge, so the bottom right size is
  // not needed.
  const ImageSize tl = PictureSize(s, PICTURE_DRAG_TOP_LEFT), tr = PictureSize(s, PICTURE_DRAG_TOP_RIGHT);
  const ImageSize bl = PictureSize(s, PICTURE_DRAG_BOTTOM_LEFT);
  const int32_t topEdge = PictureSize(s, PICTURE_DRAG_TOP).Height;
  const int32_t leftEdge = PictureSize(s, PICTURE_DRAG_LEFT).Width;
  DrawPicture(s, clip, PICTURE_DRAG_TOP_LEFT, left - tl.Width, top - tl.Height);
  DrawPicture(s, clip, PICTURE_DRAG_TOP_RIGHT, right, top - tr.Height);
  DrawPicture(s, clip, PICTURE_DRAG_BOTTOM_LEFT, left - bl.Width, bottom);
  DrawPicture(s, clip, PICTURE_DRAG_BOTTOM_RIGHT, right, bottom);
  TileAlongX(s, clip, PICTURE_DRAG_TOP, left, right, top - topEdge);
  TileAlongX(s, clip, PICTURE_DRAG_BOTTOM, left, right, bottom);
  TileAlongY(s, clip, PICTURE_DRAG_LEFT, left - leftEdge, top, bottom);
  TileAlongY(s, clip, PICTURE_DRAG_RIGHT, right, top, bottom);
  GraphicsVectors.Unlock();
}

// Takes its pictures from SelectOverlays whatever ActiveSet says, as the ground marks exist in
// that set.
void DrawCentred(ClipRect clip, uint32_t picture, int32_t x, int32_t y) {
  const ImageSize size = PictureSize(SelectOverlays, picture);
  DrawPicture(SelectOverlays, clip, picture, x - size.Width / 2, y - size.Height / 2);
}

// A world point on the ground, projected; false behind or too near the camera.
bool ProjectGroundPoint(const Vector3& point, ProjectedPoint& out) {
  // The depth is tested before projecting, so a point at or behind the camera never reaches the
  // projection.
  if (CameraDepthOf(point) < MARK_NEAREST_DEPTH) return false;
  out = ProjectWorldPoint(point);
  return out.ok;
}

void DrawEditorMarks(WorldView* view) {
  const auto* marks = static_cast<const EditorMark*>(view->MarkList);
  if (marks == nullptr || view->MarkCount == 0 || view->Field == nullptr) return;
  if (SelectOverlays.Images == nullptr || GraphicsVectors.Lock().Failed()) return;
  const ClipRect clip = ViewClip(view);
  // The view's count is limited to the capacity of the mark list, which bounds the reads below.
  const uint32_t count = std::min<uint32_t>(view->MarkCount, EDITOR_MARK_CAPACITY);
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t c = marks[i].X, r = marks[i].Y;  // lattice, 20.12
    // One lattice step is 4096. A column step moves x by 2305; a row step moves x by 1152, about
    // half a column, and y by -1999, so the rows are staggered. The products are formed in 64 bits
    // before the shift.
    const int32_t x = int32_t((c * 2305 + r * 1152) >> 12), y = int32_t((r * -1999) >> 12);
    const TerrainVertexPoint vertex = GetNearestTerrainVertex(view->Field, x, y);
    ProjectedPoint at{};
    // A mark whose vertex is not found or lies too near the camera is skipped, and the rest are
    // still drawn.
    if (vertex.ok && ProjectGroundPoint({x, y, vertex.height}, at)) DrawCentred(clip, PICTURE_EDITOR_MARK, at.x, at.y);
  }
  GraphicsVectors.Unlock();
}

// The mark snaps to the nearest vertex, on the water surface or the ground as asked. Lock comes
// after the last test that can return, so those exits have nothing to unlock.
void DrawGroundMarker(WorldView* view, bool water) {
  if (view->Field == nullptr || SelectOverlays.Images == nullptr) return;
  const TerrainVertexPoint vertex = water ? GetNearestWaterSurfacePoint(view->Field, view->GroundX, view->GroundY)
                                          : GetNearestTerrainVertex(view->Field, view->GroundX, view->GroundY);
  ProjectedPoint at{};
  if (!vertex.ok || !ProjectGroundPoint({view->GroundX, view->GroundY, vertex.height}, at)) return;
  if (GraphicsVectors.Lock().Failed()) return;
  DrawCentred(ViewClip(view), PICTURE_GROUND_POINT, at.x, at.y);
  GraphicsVectors.Unlock();
}

// Every vertex in front of the near plane at its screen position from the
// terrain renderer (the water's where it has water), step apart from (1, 1).
template <typename Pick>
void ForEachDrawnVertex(WorldView* view, uint32_t step, Pick pick) {
  const FieldMap* field = view->Field;
  if (field == nullptr || SelectOverlays.Images == nullptr || GraphicsVectors.Lock().Failed()) return;
  const ClipRect clip = ViewClip(view);
  const FieldCell* cells = FieldCells(field);
  // A step of 1 covers the whole field from (0, 0); wider steps begin one vertex in.
  const uint32_t first = step > 1 ? 1 : 0;
  for (uint32_t row = first; row < field->Height; row += step)
    for (uint32_t column = first; column < field->Width; column += step) {
      const FieldCell& cell = cells[size_t(row) * field->Width + column];
      // Such a vertex is too near the camera for its stored screen position to be used.
      if ((cell.Flags & CELL_GROUND_NEAR) != 0) continue;
      // The pick gets the cell's flags and answers with a picture, 0 meaning none, so picture 0
      // cannot serve as a marker.
      const uint32_t picture = pick(cell.Flags);
      if (picture == 0) continue;
      const bool wet = cell.WaterDepth > 0;
      // Stored positions carry 12 fraction bits, which the shift drops: 0x64800, or 100.5, gives
      // pixel 100.
      DrawCentred(clip, picture, (wet ? cell.WaterScreenX : cell.GroundScreenX) >> 12,
                  (wet ? cell.WaterScreenY : cell.GroundScreenY) >> 12);
    }
  GraphicsVectors.Unlock();
}

void DrawCellMarkers(WorldView* view) {
  ForEachDrawnVertex(view, CELL_MARKER_STEP, [](uint32_t) { return uint32_t(PICTURE_CELL); });
}

void DrawCellKindMarkers(WorldView* view) {
  ForEachDrawnVertex(view, 1, [](uint32_t flags) {
    // A cell with both flags shows the inflow mark, since that test comes first.
    if ((flags & CELL_NO_INFLOW) != 0) return uint32_t(PICTURE_NO_INFLOW);
    if ((flags & CELL_NO_OUTFLOW) != 0) return uint32_t(PICTURE_NO_OUTFLOW);
    return 0u;
  });
}

// Selector 0 marks the fields of resource A, 1 those of resource B.
void DrawZoneMarkers(WorldView* view, uint32_t selector) {
  // Any selector other than 0 counts as resource B.
  const uint32_t bit = selector == 0 ? CELL_RESOURCE_A : CELL_RESOURCE_B;
  const uint32_t picture = selector == 0 ? PICTURE_ZONE_A : PICTURE_ZONE_B;
  ForEachDrawnVertex(view, 1, [=](uint32_t flags) { return (flags & bit) != 0 ? picture : 0u; });
}

// The hook found at installation, kept so that it still runs.
void (*EarlierPrepareMapView)(WorldView* view) = nullptr;

void PrepareMapViewOverlays(WorldView* view) {
  // The earlier hook goes first, so whatever it writes to State cannot undo the bit set
  // afterwards.
  if (EarlierPrepareMapView != nullptr) EarlierPrepareMapView(view);
  view->State |= VIEW_SELECTION_OVERLAYS;
}

Status LoadLocalOverlays() {
  PlayerStateRecord* local = ParticipantState(LocalPlayerIndex);
  return LoadOverlayGraphics(local != nullptr ? &local->Selection : nullptr);
}

}  // namespace

// How far beyond its first picture an entry's drawing may reach; an edge uses the first, the next
// and the one after, hence 2. The table check relies on it, so a drawing routine that reaches
// further needs a larger value here.
uint32_t OverlayEntryExtent(uint32_t entry) {
  switch (entry) {
    case OVERLAY_POWER_GAUGE:
      return GAUGE_LEVELS;
    case OVERLAY_PROGRESS_BAR:
    case OVERLAY_HEALTH_BAR:
    case OVERLAY_QUEUE_RIGHT:
    case OVERLAY_QUEUE_LEFT:
      return BAR_PICTURES - 1;
    case OVERLAY_TOP_EDGE:
    case OVERLAY_RIGHT_EDGE:
    case OVERLAY_LEFT_EDGE:
      return 2;
    default:
      return 0;
  }
}

Status CheckOverlayFrameTable(const uint8_t* table, uint32_t size, uint32_t frameCount) {
  // The size is compared with the header before the subtraction, which would otherwise wrap for a
  // short file.
  if (table == nullptr || size < OVERLAY_TABLE_HEADER || (size - OVERLAY_TABLE_HEADER) % OVERLAY_FRAME_BYTES != 0)
    return Failure(ERROR_GFX_INVALID);
  const uint32_t count = (size - OVERLAY_TABLE_HEADER) / OVERLAY_FRAME_BYTES;
  // Drawing code names entries by fixed number, so the table must have at least that many.
  if (count < OVERLAY_MIN_ENTRIES) return Failure(ERROR_GFX_INVALID);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t frame = ReadU32(table + OVERLAY_TABLE_HEADER + i * OVERLAY_FRAME_BYTES + 4);
    // The entry's last picture must exist as well: with 40 frames an edge may start at 37 (37 + 2
    // = 39) but not at 38. The sum is 64 bits wide so that a huge frame number cannot wrap to a
    // small one.
    if (uint64_t(frame) + OverlayEntryExtent(i) >= frameCount) return Failure(ERROR_GFX_INVALID);
  }
  return Success();
}

OverlayFrame ReadOverlayFrame(const OverlayFrameSet& set, uint32_t entry) {
  // An entry beyond the table reads as all zeros: no flags, no offset, first picture.
  if (set.Table == nullptr || entry >= set.Count) return {};
  const uint8_t* e = set.Table + OVERLAY_TABLE_HEADER + entry * OVERLAY_FRAME_BYTES;
  return {ReadU32(e), ReadU32(e + 4), int32_t(ReadU32(e + 8)), int32_t(ReadU32(e + 12))};
}

// Both sets load or neither stays. Freeing first lets a level load over an earlier one, and a
// failure in the second set releases the first as well.
Status LoadOverlayGraphics(SelectionSet* local) {
  FreeOverlayGraphics();
  Status loaded = LoadSet(SelectOverlays, SELECT_IMAGES, SELECT_TABLE);
  if (loaded.Ok()) loaded = LoadSet(InfoOverlays, INFO_IMAGES, INFO_TABLE);
  if (loaded.Failed()) {
    FreeOverlayGraphics();
    return loaded;
  }
  ResetSelections();
  // After ResetSelections, because that call sets CurrentSelection itself and would overwrite the
  // choice made here.
  if (local != nullptr) CurrentSelection = local;
  return Success();
}

void FreeOverlayGraphics() {
  ReleaseSet(SelectOverlays);
  ReleaseSet(InfoOverlays);
  // ActiveSet must point at a set even when both are empty; the drawing then stops at its missing
  // images.
  ActiveSet = &SelectOverlays;
}

// Returns the pen moved past the piece, so a row of pieces can be drawn by feeding each result
// into the next call.
OverlayPen DrawOverlayPiece(const OverlayFrameSet& set, ClipRect clip, OverlayPen pen, uint32_t entry) {
  const OverlayFrame e = ReadOverlayFrame(set, entry);
  DrawPicture(set, clip, e.Frame, Sum(pen.X, e.X), Sum(pen.Y, e.Y));
  return NextPen(e, pen, PictureSize(set, e.Frame));
}

OverlayPen DrawOverlayNumber(const OverlayFrameSet& set, ClipRect clip, OverlayPen pen, uint32_t number,
                             uint32_t entry) {
  const OverlayFrame e = ReadOverlayFrame(set, entry);
  const ImageSize size = PictureSize(set, e.Frame);
  const int32_t x = Sum(pen.X, e.X), y = Sum(pen.Y, e.Y);
  DrawPicture(set, clip, e.Frame, x, y);
  char16_t text[NUMBER_UNITS];
  KernelVectors.FormatNumber(FORMAT_TERMINATE, 0, NUMBER_UNITS - 2, 1, NumberValue{number}, text);
  const TextSize extent = MeasureText(OVERLAY_TEXT_STYLE, text);
  // The text is centred on the picture: half the width across, and down by half the difference in
  // height, so a text 8 high on a picture 20 high starts 6 below its top. If the text is taller,
  // it starts above the picture.
  DrawTextAligned(DisplaySurface, clip, OVERLAY_TEXT_STYLE, text,
                  {Sum(x, size.Width / 2), Sum(y, (int64_t(size.Height) - extent.Height) / 2)});
  // Moves by the picture's size, not the text's, so more digits do not shift the pieces after it.
  return NextPen(e, pen, size);
}

// Gives a level from 1 to 17, rounded to the nearest sixteenth: 0 of 100 gives 1, 50 of 100 gives
// 17 / 2 + 1 = 9, and 100 of 100 gives 33 / 2 + 1 = 17. A maximum of 0 shows the top level.
uint32_t OverlayGaugeLevel(uint32_t maximum, uint32_t value) {
  if (maximum == 0) return GAUGE_LEVELS;
  const uint64_t v = std::min(value, maximum);
  return uint32_t(((v * 32 + maximum) / maximum) / 2 + 1);
}

OverlayPen DrawOverlayGauge(const OverlayFrameSet& set, ClipRect clip, OverlayPen pen, uint32_t maximum,
                            uint32_t value, uint32_t entry) {
  const OverlayFrame e = ReadOverlayFrame(set, entry);
  const int32_t x = Sum(pen.X, e.X), y = Sum(pen.Y, e.Y);
  DrawPicture(set, clip, e.Frame, x, y);
  // The level picture goes over the base picture at the same place; levels start at 1, so the base
  // is never picked as one.
  DrawPicture(set, clip, e.Frame + OverlayGaugeLevel(maximum, value), x, y);
  return NextPen(e, pen, PictureSize(set, e.Frame));
}

// Gives the picture step and the filled width, both rounded. Value 50 of 200 over 80 pixels fills
// (4000 + 100) / 200 = 20 pixels and picks the step a quarter of the way up. Values above the
// maximum count as full, and so does a maximum of 0.
BarFill OverlayBarFill(uint32_t maximum, uint32_t value, int32_t inner) {
  inner = std::max(inner, 0);
  if (maximum == 0) return {BAR_FILL_STEPS, inner};
  const uint32_t v = std::min(value, maximum);
  return {uint32_t(Scaled(v, maximum, int32_t(BAR_FILL_STEPS))), Scaled(v, maximum, inner)};
}

// Lays out left cap, filled part, empty part and right cap. From 10 to 100 with caps 4 wide the
// inside runs from 14 to 96; a value of 1 of 2 fills 41 pixels, so the empty part starts at 55.
void DrawHorizontalBar(const OverlayFrameSet& set, ClipRect clip, int32_t y, int32_t xFrom, int32_t xTo,
                       uint32_t maximum, uint32_t value, uint32_t entry) {
  const OverlayFrame e = ReadOverlayFrame(set, entry);
  const int32_t top = Sum(y, e.Y), left = Sum(xFrom, e.X), right = Sum(xTo, e.X);
  const int32_t innerLeft = Sum(left, PictureSize(set, e.Frame).Width);
  // When the span is too short for both caps the inside shrinks to nothing and the right cap
  // follows directly after the left one.
  const int32_t innerRight = std::max(innerLeft, Sum(right, -int64_t(PictureSize(set, e.Frame + 2).Width)));
  const BarFill fill = OverlayBarFill(maximum, value, Sum(innerRight, -int64_t(innerLeft)));
  DrawPicture(set, clip, e.Frame, left, top);
  const int32_t fillEnd = Sum(innerLeft, fill.width);
  // The fill picture changes with the step, so the bar shows its level by its picture as well as
  // by its length.
  TileAlongX(set, clip, e.Frame + BAR_FILL_FIRST + fill.step, innerLeft, fillEnd, top);
  TileAlongX(set, clip, e.Frame + 1, fillEnd, innerRight, top);
  DrawPicture(set, clip, e.Frame + 2, innerRight, top);
}

// The same layout as the bar without a fill: first picture, the next one tiled, and the one after
// as the end cap.
void DrawHorizontalEdge(const OverlayFrameSet& set, ClipRect clip, int32_t y, int32_t xFrom, int32_t xTo,
                        uint32_t entry) {
  const OverlayFrame e = ReadOverlayFrame(set, entry);
  const int32_t top = Sum(y, e.Y), left = Sum(xFrom, e.X), right = Sum(xTo, e.X);
  const int32_t innerLeft = Sum(left, PictureSize(set, e.Frame).Width);
  const int32_t innerRight = std::max(innerLeft, Sum(right, -int64_t(PictureSize(set, e.Frame + 2).Width)));
  DrawPicture(set, clip, e.Frame, left, top);
  TileAlongX(set, clip, e.Frame + 1, innerLeft, innerRight, top);
  DrawPicture(set, clip, e.Frame + 2, innerRight, top);
}

void DrawVerticalEdge(const OverlayFrameSet& set, ClipRect clip, int32_t x, int32_t yFrom, int32_t yTo,
                      uint32_t entry) {
  const OverlayFrame e = ReadOverlayFrame(set, entry);
  const int32_t left = Sum(x, e.X), top = Sum(yFrom, e.Y), bottom = Sum(yTo, e.Y);
  // Heights take the place of widths here, with the same rule that a span too short leaves no
  // inside.
  const int32_t innerTop = Sum(top, PictureSize(set, e.Frame).Height);
  const int32_t innerBottom = std::max(innerTop, Sum(bottom, -int64_t(PictureSize(set, e.Frame + 2).Height)));
  DrawPicture(set, clip, e.Frame, left, top);
  TileAlongY(set, clip, e.Frame + 1, left, innerTop, innerBottom);
  DrawPicture(set, clip, e.Frame + 2, left, innerBottom);
}

// `segments` cells from the bottom up, the lowest `filled` lit; one empty
// pixel row between cells keeps them apart.
void DrawSegmentedBar(const OverlayFrameSet& set, ClipRect clip, int32_t x, int32_t yFrom, int32_t yTo,
                      uint32_t segments, uint32_t filled, uint32_t entry) {
  const OverlayFrame e = ReadOverlayFrame(set, entry);
  const int32_t left = Sum(x, e.X), top = Sum(yFrom, e.Y), bottom = Sum(yTo, e.Y);
  const int32_t innerTop = Sum(top, PictureSize(set, e.Frame).Height);
  const int32_t innerBottom = std::max(innerTop, Sum(bottom, -int64_t(PictureSize(set, e.Frame + 2).Height)));
  DrawPicture(set, clip, e.Frame, left, top);
  TileAlongY(set, clip, e.Frame + 1, left, innerTop, innerBottom);
  DrawPicture(set, clip, e.Frame + 2, left, innerBottom);
  const int64_t inner = int64_t(innerBottom) - innerTop;
  // Limits the cells to the factory's slot limit and the lit ones to the cells. With no cells
  // nothing is lit, so the division by segments below is never reached with 0.
  segments = std::min(segments, FACTORY_SLOT_LIMIT);
  filled = std::min(filled, segments);
  for (uint32_t i = 0; i < filled; ++i) {
    // Cell ends are computed from the whole height, so rounding does not add up. With the bottom
    // at 100, a height of 60 and 3 cells, the first runs from 81 to 100 and the second from 61 to
    // 80, each without its end row, which leaves row 80 dark.
    const int32_t low = Sum(innerBottom, -(inner * i / segments));
    const int32_t high = Sum(innerBottom, -(inner * (i + 1) / segments), 1);
    TileAlongY(set, clip, e.Frame + BAR_FILL_FIRST + BAR_FILL_STEPS, left, high, low);
  }
}

// Told apart by the root module and its first child: the army categories
// are the sight categories 0 to 3, so a rule by category would never reach
// the factories.
StatusTopBar UnitStatusTopBar(const UnitRecord* unit) {
  const StatusTopBar edge{TopBarKind::Edge, 0, 0, false, 0, 0};
  const ModuleInstance* root = ModuleAt(unit->RootModule);
  if (root == nullptr || root->Type == nullptr) return edge;
  // Research goes before the kind, so any root that is researching, or waiting for payment, shows
  // it instead of production.
  if ((root->Flags & (MODULE_RESEARCHING | MODULE_RESEARCH_UNPAID)) != 0)
    return {TopBarKind::Research, root->ResearchProgress, root->ResearchDuration, false, 0, 0};
  const uint32_t kind = KindOf(root);
  if (kind == MODULE_KIND_UNIT_SPAWNER || kind == MODULE_KIND_ARMY_SUPPLY)
    return root->KindState[PRODUCER_STATE] == PRODUCER_BUSY ? ProductionBar(root) : edge;
  if (kind == MODULE_KIND_FACTORY) {
    const FactoryQueueInfo queue = GetFactoryQueueInfo(root);
    // An idle factory keeps the plain top edge but still shows its queue on both sides, since the
    // queue fields are filled in either case.
    StatusTopBar bar = root->KindState[FACTORY_PRODUCTION] != PRODUCER_IDLE ? ProductionBar(root) : edge;
    if (bar.kind == TopBarKind::Production) bar.kind = TopBarKind::Factory;
    bar.queue = true;
    bar.queueFilled = queue.filled;
    bar.queueSlots = queue.slots;
    return bar;
  }
  const ModuleInstance* child = FirstChild(root);
  const uint32_t childKind = KindOf(child);
  // Relies on the kinds from MODULE_KIND_MOUNT_A to MODULE_KIND_GUN_B having consecutive numbers
  // and keeping their countdown in the same mount word; the multi gun has one per tube and is
  // handled apart.
  if (childKind >= MODULE_KIND_MOUNT_A && childKind <= MODULE_KIND_GUN_B)
    return ReloadBar(child, int32_t(child->MountState[MOUNT_RELOAD]));
  if (childKind == MODULE_KIND_GUN_MULTI) return ReloadBar(child, SlowestTube(child));
  return edge;
}

void DrawUnitStatusOverlay(ClipRect clip, int32_t top, int32_t left, int32_t bottom, int32_t right,
                           const UnitRecord* unit) {
  const OverlayFrameSet& s = *ActiveSet;
  if (unit == nullptr || s.Images == nullptr || GraphicsVectors.Lock().Failed()) return;
  // Power, control group and top bar are worked out for the local player's units alone; others get
  // plain corners and a plain top edge, though their health still shows.
  const bool own = unit->Player == LocalPlayer;
  const UnitDemand power = own ? UnitPowerDemand(unit) : UnitDemand{0, 0};
  const uint32_t group = own ? FindUnitControlGroup(UnitReference(unit)) : 0;
  const StatusTopBar bar = own ? UnitStatusTopBar(unit) : StatusTopBar{TopBarKind::Edge, 0, 0, false, 0, 0};

  const OverlayPen topLeft{left, top}, topRight{right, top}, bottomLeft{left, bottom}, bottomRight{right, bottom};
  // The gauge replaces the plain corner when the unit needs power, and the group number does so
  // when it is in a group. The same entry must be used for measuring and for drawing.
  const uint32_t bottomRightEntry = power.total > 0 ? OVERLAY_POWER_GAUGE : OVERLAY_BOTTOM_RIGHT;
  const uint32_t bottomLeftEntry = group != 0 ? OVERLAY_GROUP_NUMBER : OVERLAY_BOTTOM_LEFT;
  // All four corners are measured before anything is drawn, because each bar runs from the end of
  // one corner to the start of the next.
  const Box tl = PieceBox(s, topLeft, OVERLAY_TOP_LEFT), tr = PieceBox(s, topRight, OVERLAY_TOP_RIGHT);
  const Box bl = PieceBox(s, bottomLeft, bottomLeftEntry), br = PieceBox(s, bottomRight, bottomRightEntry);

  if (power.total > 0) (void)DrawOverlayGauge(s, clip, bottomRight, power.total, power.powered, bottomRightEntry);
  else (void)DrawOverlayPiece(s, clip, bottomRight, bottomRightEntry);
  if (group != 0) (void)DrawOverlayNumber(s, clip, bottomLeft, group, bottomLeftEntry);
  else (void)DrawOverlayPiece(s, clip, bottomLeft, bottomLeftEntry);
  (void)DrawOverlayPiece(s, clip, topRight, OVERLAY_TOP_RIGHT);
  (void)DrawOverlayPiece(s, clip, topLeft, OVERLAY_TOP_LEFT);

  if (bar.kind == TopBarKind::Edge) DrawHorizontalEdge(s, clip, top, Sum(tl.x, tl.w), tr.x, OVERLAY_TOP_EDGE);
  else DrawHorizontalBar(s, clip, top, Sum(tl.x, tl.w), tr.x, bar.maximum, bar.value, OVERLAY_PROGRESS_BAR);
  // The health bar fills the gap between the bottom corners, with whole as the maximum and ratio
  // as the value.
  const UnitHealth health = UnitHealthRatio(unit);
  DrawHorizontalBar(s, clip, bottom, Sum(bl.x, bl.w), br.x, health.whole, health.ratio, OVERLAY_HEALTH_BAR);
  // A factory has its queue on both sides in place of the plain edges; both bars show the same
  // count.
  if (bar.queue) {
    DrawSegmentedBar(s, clip, right, Sum(tr.y, tr.h), br.y, bar.queueSlots, bar.queueFilled, OVERLAY_QUEUE_RIGHT);
    DrawSegmentedBar(s, clip, left, Sum(tl.y, tl.h), bl.y, bar.queueSlots, bar.queueFilled, OVERLAY_QUEUE_LEFT);
  } else {
    DrawVerticalEdge(s, clip, right, Sum(tr.y, tr.h), br.y, OVERLAY_RIGHT_EDGE);
    DrawVerticalEdge(s, clip, left, Sum(tl.y, tl.h), bl.y, OVERLAY_LEFT_EDGE);
  }
  GraphicsVectors.Unlock();
}

void InstallSelectionOverlayRoutines() {
  WorldViewOverlays.DrawSelectionOverlays = DrawSelectionOverlays;
  WorldViewOverlays.DrawHoverOverlay = DrawHoverOverlay;
  WorldViewOverlays.DrawDragFrame = DrawDragFrame;
  WorldViewOverlays.DrawEditorMarks = DrawEditorMarks;
  WorldViewOverlays.DrawGroundMarker = DrawGroundMarker;
  WorldViewOverlays.DrawCellMarkers = DrawCellMarkers;
  WorldViewOverlays.DrawCellKindMarkers = DrawCellKindMarkers;
  WorldViewOverlays.DrawZoneMarkers = DrawZoneMarkers;
  // Without this test a second installation would store our own hook as the earlier one, and
  // PrepareMapViewOverlays would call itself without end.
  if (LevelViewHooks.PrepareMapView != PrepareMapViewOverlays) {
    EarlierPrepareMapView = LevelViewHooks.PrepareMapView;
    LevelViewHooks.PrepareMapView = PrepareMapViewOverlays;
  }
  LevelViewHooks.LoadOverlays = LoadLocalOverlays;
  LevelViewHooks.FreeOverlays = FreeOverlayGraphics;
}
