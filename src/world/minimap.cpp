/*
 * Draws a small picture of the field into a block laid out as an image resource, and points the
 * widget that shows it at the camera's target. The terrain and resource renderers each fill a
 * background plane; RenderMinimapObjects copies one of them into frame 0, then lays fog and unit
 * dots over it. Inputs come from MinimapSources and the block hangs on MinimapImage, so the
 * renderers do nothing until both are set. CreateMinimap does the first full drawing, and
 * StepMinimap repeats the terrain, picture and view work from a frame counter.
 */
#include "world/minimap.h"

#include <cstring>

#include "graphics/images.h"
#include "graphics/lights.h"
#include "gui/minimap_view.h"
#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "platform/resource_header.h"
#include "platform/settings.h"
#include "resources/field_map.h"
#include "shared/world_object.h"
#include "world/fog_visibility.h"
#include "world/player_records.h"
#include "world/terrain_queries.h"
#include "world/units.h"
#include "world/world_view.h"

MinimapSourceTable MinimapSources = {};
// Owned here: CreateMinimap allocates it and FreeMinimap releases it. The widget only holds a
// second pointer to the same block.
GfxResource* MinimapImage = nullptr;

namespace {

constexpr SettingOffset SETTING_MINIMAP_OPTIONS{0x40};
constexpr uint8_t VISIBILITY_SEEN_BITS = 0x79;  // revealed or seen now
// Clears the lowest bit of each channel, which the right shift would otherwise push into the top
// of the channel below.
constexpr uint32_t HALF_MASK = 0xFEFEFEFE;
constexpr uint32_t TERRAIN_SHADE_TYPES = 26;
constexpr uint32_t GROUND_SHADE_STEPS = 207 - 112 + 1;
constexpr uint32_t WATER_SHADE_STEPS = 192 - 128 + 1;

struct Extent {
  uint32_t width = 0, height = 0;
};
Extent MinimapExtent() {
  if (MinimapImage == nullptr) return {};
  const uint8_t* frame = GfxBytes(MinimapImage) + MINIMAP_FRAME_TABLE;
  return {ReadU32(frame), ReadU32(frame + 4)};
}

const FieldMap* MinimapField() {
  const WorldView* view = MinimapSources.View;
  return view != nullptr ? view->Field : nullptr;
}

const FieldCell* Cells(const FieldMap* field) {
  return reinterpret_cast<const FieldCell*>(reinterpret_cast<const uint8_t*>(field) + FIELD_HEADER_SIZE);
}

uint32_t PaletteColour(uint32_t entry) { return PaletteArgb(MinimapSources.Palette, entry); }

uint32_t Half(uint32_t colour) { return (colour & HALF_MASK) >> 1; }
// Halving before adding keeps each channel at 0xFE or less, so no carry crosses channels. 0xFF
// with 0xFF gives 0x7F + 0x7F = 0xFE; alpha is treated the same way.
uint32_t Average(uint32_t a, uint32_t b) { return Half(a) + Half(b); }

// The gate of the three renderers. On true, pixels is frame 0 and MinimapSources.View is not null,
// since the field came through it; on false, pixels is left as it was.
bool Ready(const FieldMap*& field, uint32_t*& pixels, Extent& extent) {
  field = MinimapField();
  extent = MinimapExtent();
  if (field == nullptr || MinimapSources.Palette == nullptr || extent.width == 0) return false;
  // The field the picture was made for: a field swapped under it is not drawn.
  if (field->Width != extent.width || field->Height != extent.height) return false;
  pixels = MinimapFramePixels(0);
  return true;
}

}  // namespace

uint32_t ShadeMinimapColour(uint32_t argb, uint32_t intensity) {
  if (intensity >= INTENSITY_RAMP_SIZE) intensity = INTENSITY_RAMP_SIZE - 1;
  return PackWords(MulHiWords(WidenColour(argb, 3), IntensityRampTable[intensity]));
}

// One step per 128 units of height: 0x1000 gives 112 + 32 = 144, and 0x2FFF gives 112 + 95 = 207.
// The clamps keep the result inside the 96 columns of groundShades.
uint32_t GroundShadeIntensity(int32_t height) {
  if (height < 0) return 112;
  if (height >= 0x3000) return 207;
  return 112 + uint32_t(height >> 7);
}

// One step down per 32 units, reaching 128 at depth 2048. The shift rounds a negative value down,
// so depth 1 already gives 191. Callers pass only positive depths, which keeps the waterShades
// index in range.
uint32_t WaterShadeIntensity(int32_t depth) {
  const int32_t i = 192 + ((-depth) >> 5);
  return uint32_t(i < 128 ? 128 : i);
}

uint32_t* MinimapFramePixels(uint32_t frame) {
  if (MinimapImage == nullptr || frame >= MINIMAP_FRAMES) return nullptr;
  uint8_t* bytes = GfxBytes(MinimapImage);
  return reinterpret_cast<uint32_t*>(bytes + ReadU32(bytes + MINIMAP_FRAME_TABLE + 32 * frame + 12));
}

Status CreateMinimap() {
  FreeMinimap();
  const FieldMap* field = MinimapField();
  if (field == nullptr || MinimapSources.Palette == nullptr) return Failure(ERROR_BAD_FIELD);
  const uint64_t width = field->Width, height = field->Height;
  // Keeps the total within 32 bits before the sizes are narrowed; 12 is three frames of 4 bytes
  // per pixel.
  if (width == 0 || height == 0 || width * height > (0xFFFFFFFFull - MINIMAP_PIXELS) / 12)
    return Failure(ERROR_BAD_FIELD);
  const uint32_t frameBytes = uint32_t(width * height * 4);
  const uint32_t total = MINIMAP_PIXELS + MINIMAP_FRAMES * frameBytes;
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(total);
  if (block.Failed()) return block;
  auto* bytes = static_cast<uint8_t*>(block.value);
  std::memset(bytes, 0, MINIMAP_PIXELS);
  WriteResourceHeader(bytes, TAG_GFX, total, 0);
  WriteU32(bytes + GFX_FRAME_COUNT, MINIMAP_FRAMES);
  WriteU32(bytes + GFX_PALETTE_COUNT, 0);
  WriteU32(bytes + GFX_FRAME_TABLE_OFFSET, MINIMAP_FRAME_TABLE);
  for (uint32_t k = 0; k < MINIMAP_FRAMES; ++k) {
    const uint32_t entry[8] = {uint32_t(width), uint32_t(height), uint32_t(GFX_PALETTE_ARGB),
                               MINIMAP_PIXELS + k * frameBytes, 0, 0, uint32_t(width), uint32_t(height)};
    for (uint32_t i = 0; i < 8; ++i) WriteU32(bytes + MINIMAP_FRAME_TABLE + 32 * k + 4 * i, entry[i]);
  }
  MinimapImage = reinterpret_cast<GfxResource*>(bytes);
  if (MinimapSources.Widget != nullptr) MinimapSources.Widget->Image = MinimapImage;
  // Only the header was zeroed, so these calls give the pixels their first values. The objects
  // come last because they copy one of the two planes.
  RenderMinimapTerrain();
  RenderMinimapFields();
  RenderMinimapObjects();
  return Success();
}

void FreeMinimap() {
  // Unhooked before the block is freed, so the widget is not left pointing at released memory.
  if (MinimapSources.Widget != nullptr) MinimapSources.Widget->Image = nullptr;
  if (MinimapImage != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(MinimapImage));
  MinimapImage = nullptr;
}

void RenderMinimapTerrain() {
  const FieldMap* field = nullptr;
  uint32_t* pixels = nullptr;
  Extent extent;
  if (!Ready(field, pixels, extent)) return;
  // Ground shades take 96 steps and water shades 65: the shaded colours of
  // the terrain types in use are made once per redraw and looked up per cell.
  static uint32_t groundShades[TERRAIN_SHADE_TYPES][GROUND_SHADE_STEPS];
  static uint32_t waterShades[WATER_SHADE_STEPS];
  // Column step stands for intensity 112 + step, hence the subtraction at the lookup. Refilling on
  // each call picks up a changed palette.
  for (uint32_t type = 0; type < TERRAIN_SHADE_TYPES; ++type)
    for (uint32_t step = 0; step < GROUND_SHADE_STEPS; ++step)
      groundShades[type][step] = ShadeMinimapColour(PaletteColour(type), 112 + step);
  for (uint32_t step = 0; step < WATER_SHADE_STEPS; ++step)
    waterShades[step] = ShadeMinimapColour(MinimapSources.WaterColour, 128 + step);
  uint32_t* out = MinimapFramePixels(1);
  const FieldCell* cells = Cells(field);
  for (uint32_t i = 0, n = extent.width * extent.height; i < n; ++i) {
    const FieldCell& cell = cells[i];
    if (cell.WaterDepth > 0) {
      out[i] = waterShades[WaterShadeIntensity(cell.WaterDepth) - 128];
      continue;
    }
    const uint32_t type = cell.Flags & CELL_TERRAIN_MASK;
    const uint32_t intensity = GroundShadeIntensity(cell.GroundHeight);
    out[i] = type < TERRAIN_SHADE_TYPES ? groundShades[type][intensity - 112]
                                        : ShadeMinimapColour(PaletteColour(type), intensity);
  }
}

// StepMinimap does not redraw this plane, so a changed cell shows in it only after another call.
// Water is blended over the ground here, where the terrain plane lets it replace the ground.
void RenderMinimapFields() {
  const FieldMap* field = nullptr;
  uint32_t* pixels = nullptr;
  Extent extent;
  if (!Ready(field, pixels, extent)) return;
  uint32_t* out = MinimapFramePixels(2);
  const FieldCell* cells = Cells(field);
  const uint32_t colours[3] = {PaletteColour(MINIMAP_GROUND_ENTRY), PaletteColour(MINIMAP_RESOURCE_A_ENTRY),
                               PaletteColour(MINIMAP_RESOURCE_B_ENTRY)};
  for (uint32_t i = 0, n = extent.width * extent.height; i < n; ++i) {
    const FieldCell& cell = cells[i];
    const uint32_t kind = (cell.Flags & CELL_RESOURCE_A) != 0 ? 1 : (cell.Flags & CELL_RESOURCE_B) != 0 ? 2 : 0;
    uint32_t colour = ShadeMinimapColour(colours[kind], GroundShadeIntensity(cell.GroundHeight));
    if (cell.WaterDepth > 0)
      colour = Average(colour, ShadeMinimapColour(MinimapSources.WaterColour, WaterShadeIntensity(cell.WaterDepth)));
    out[i] = colour;
  }
}

void RenderMinimapObjects() {
  const FieldMap* field = nullptr;
  uint32_t* out = nullptr;
  Extent extent;
  if (!Ready(field, out, extent)) return;
  const uint32_t count = extent.width * extent.height;
  // Starting from a clean plane removes the dots and dimming of the last drawing.
  std::memcpy(out, MinimapFramePixels(MinimapSources.ResourceView ? 2 : 1), size_t(count) * 4);

  const WorldView* view = MinimapSources.View;
  const uint32_t player = view->ViewPlayer;
  // A view player of 8 or more has no visibility entry to read, and the picture then stays without
  // fog.
  if (player < 8) {
    const FieldCell* cells = Cells(field);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t seen = cells[i].Visibility[player];
      if ((seen & VISIBILITY_SEEN_BITS) != 0) continue;
      out[i] = (seen & VISIBILITY_KNOWN_BITS) != 0 ? Half(out[i]) : 0;
    }
  }

  for (const WorldObject* object = view->VisibleList; object != nullptr; object = object->Next) {
    if (object->Class != WORLD_CLASS_UNIT) continue;
    const uint32_t opacity = object->Colour >> 24;
    if (opacity == 0) continue;
    const UnitRecord* unit = UnitOfObject(object);
    if (unit == nullptr || IsTemporaryUnit(unit) || unit->Player >= PLAYER_COUNT) continue;
    const uint32_t colourIndex = PlayerRecords[unit->Player].ColourIndex;
    // Index 0 would land on entry 32, which is the selection colour.
    if (colourIndex == 0 || MINIMAP_PLAYER_ENTRY + colourIndex >= PALETTE_ENTRIES) continue;
    const TerrainGridPoint grid = WorldToTerrainGrid(object->Transform.t[0], object->Transform.t[1]);
    // Grid positions carry 12 fraction bits, and adding half a cell rounds to the nearest vertex:
    // 0x17FF gives 1, 0x1800 gives 2. A position just outside the edge can still round onto it;
    // -0x800 gives 0.
    const int32_t column = (grid.column + 0x800) >> 12, row = (grid.row + 0x800) >> 12;
    if (column < 0 || row < 0 || uint32_t(column) >= extent.width || uint32_t(row) >= extent.height) continue;
    const bool selected =
        WorldViewOverlays.IsUnitSelected != nullptr && WorldViewOverlays.IsUnitSelected(const_cast<UnitRecord*>(unit));
    const uint32_t colour = PaletteColour(selected ? MINIMAP_SELECTED_ENTRY : MINIMAP_PLAYER_ENTRY + colourIndex);
    uint32_t& pixel = out[uint32_t(row) * extent.width + uint32_t(column)];
    pixel = opacity < 0xFF ? Average(pixel, colour) : colour;
  }
}

void UpdateMinimapView() {
  MinimapViewRecord* widget = MinimapSources.Widget;
  const WorldView* view = MinimapSources.View;
  if (widget == nullptr || view == nullptr) return;
  const TerrainGridPoint grid = WorldToTerrainGrid(view->TargetX, view->TargetY);
  widget->CentreX = grid.column;
  widget->CentreY = grid.row;
  const uint32_t options = GetSettingDword(0, SETTING_MINIMAP_OPTIONS);
  if ((options & MINIMAP_FIXED_ROTATION) == 0) widget->Angle = view->Yaw;
  // The product is taken in 64 bits, and its upper half is the distance times 3/128: 0x10000 gives
  // 0x600.
  if ((options & MINIMAP_FIXED_SCALE) == 0)
    widget->Scale = int32_t((int64_t(view->TargetDistance) * 0x6000000) >> 32);
}

void StepMinimap(uint32_t frameCounter) {
  // Terrain goes before the picture, so on counter 32, when both are due, the copy takes the fresh
  // plane. On 36 only the picture is redrawn.
  if (frameCounter % MINIMAP_TERRAIN_PERIOD == 0) RenderMinimapTerrain();
  if (frameCounter % MINIMAP_PICTURE_PERIOD == 0) RenderMinimapObjects();
  UpdateMinimapView();
}
