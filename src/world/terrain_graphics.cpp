/*
 * Loads the terrain's textures, palettes and tables, prepares the field's cells, and then animates
 * water waves, lights vertices, blasts craters and levels water. A load gathers its resources in a
 * LoadedGraphics and publishes them to the globals only once it has succeeded; cell setup follows,
 * because the tile mask is read from the published table. Lighting runs through TerrainLight,
 * whose colour table and direction must be set before vertices are lit, and a crater relights its
 * own area from that same state.
 */
#include "world/terrain_graphics.h"

#include <cstring>

#include "graphics/graphics_vectors.h"
#include "graphics/scene.h"
#include "platform/file_services.h"
#include "platform/kernel_vectors.h"
#include "platform/locks_random.h"
#include "resources/resource_files.h"
#include "world/terrain_queries.h"

namespace {

constexpr uint32_t CELL_SETUP_KEEP = 0x77FF1FFF;  // clears the border bits and the marker
constexpr uint32_t FIXED_LOAD_STEPS = 10;
constexpr int32_t SQRT3_Q12 = 0x1BB6;
constexpr uint32_t WAVE_AMPLITUDE_BASE = 128;
constexpr uint32_t WAVE_SPEED_BASE = 512;
constexpr int32_t DOT_LIMIT = 256;

void NoSteps(uint32_t) {}
void NoStep() {}

// What one load has taken so far, freed as a whole when a later step fails.
struct LoadedGraphics {
  TextureSet* Variants[TERRAIN_TYPE_COUNT] = {};
  TextureSet* SetTexture = nullptr;
  PalResource* SetPalette = nullptr;
  PalResource* VariantPalette = nullptr;
  void* WaterTiles = nullptr;
  void* Ground = nullptr;
  uint32_t WaterTileBits = 0;
};

void FreeLoaded(LoadedGraphics& g) {
  for (TextureSet*& set : g.Variants)
    if (set != nullptr) SceneVectors.FreeTextureSetFile(set);
  if (g.SetTexture != nullptr) SceneVectors.FreeTextureSetFile(g.SetTexture);
  if (g.SetPalette != nullptr) GraphicsVectors.FreePalFile(g.SetPalette);
  if (g.VariantPalette != nullptr) GraphicsVectors.FreePalFile(g.VariantPalette);
  if (g.WaterTiles != nullptr) FreeBlock(g.WaterTiles);
  if (g.Ground != nullptr) FreeBlock(g.Ground);
  g = LoadedGraphics{};
}

// `base` plus an optional letter and the extension, in a path buffer; false
// when it would not fit.
bool MakeName(char16_t (&out)[FILE_PATH_UNITS], const char16_t* base, char16_t letter, uint32_t tag) {
  size_t n = 0;
  for (; base[n] != 0; ++n) {
    // Six units stay free for the letter, the dot, three extension characters and the terminator.
    if (n + 6 >= FILE_PATH_UNITS) return false;
    out[n] = base[n];
  }
  if (letter != 0) out[n++] = letter;
  out[n] = 0;
  SetExtensionTag(tag, out);
  return true;
}

Result<TextureSet*> LoadSet(const char16_t* base, char16_t letter) {
  char16_t name[FILE_PATH_UNITS];
  if (!MakeName(name, base, letter, TAG_GFX)) return Failure(ERROR_FILE_OPEN);
  return SceneVectors.LoadTextureSetFile(name);
}

Result<PalResource*> LoadPalette(const char16_t* base) {
  char16_t name[FILE_PATH_UNITS];
  if (!MakeName(name, base, 0, TAG_PAL)) return Failure(ERROR_FILE_OPEN);
  return GraphicsVectors.LoadPalFile(name);
}

Result<LoadedFile> LoadTable(const char16_t* base) {
  char16_t name[FILE_PATH_UNITS];
  if (!MakeName(name, base, 0, TAG_DAT)) return Failure(ERROR_FILE_OPEN);
  return LoadFileAllocSized(name);
}

uint32_t CountBits(uint32_t v) { return uint32_t(__builtin_popcount(v)); }

// Each resource is stored in g before its contents are checked, so after a failure the caller can
// free whatever was taken, a rejected table included.
Status LoadAll(const FieldMap* field, const char16_t* setName, const char16_t* variantName, LoadedGraphics& g) {
  const uint32_t typeMask = field->TerrainTypeMask & ((1u << TERRAIN_TYPE_COUNT) - 1);
  TerrainLoading.SetStageSteps(2 * CountBits(field->TerrainTypeMask) + FIXED_LOAD_STEPS);
  for (uint32_t t = 0; t < TERRAIN_TYPE_COUNT; ++t) {
    const char16_t letter = char16_t(u'a' + t);
    if ((typeMask & (1u << t)) != 0) {
      TerrainLoading.Step();
      const Result<TextureSet*> set = LoadSet(variantName, letter);
      if (set.Failed()) return set;
      g.Variants[t] = set.value;
      TerrainLoading.Step();
    } else {
      // Optional letters (the overlays among them) load when present.
      const Result<TextureSet*> set = LoadSet(variantName, letter);
      if (set.Ok()) g.Variants[t] = set.value;
    }
  }
  const Result<LoadedFile> tiles = LoadTable(setName);
  if (tiles.Failed()) return tiles;
  g.WaterTiles = tiles.value.data;
  const Status tilesValid = CheckWaterTileTable(static_cast<const uint8_t*>(tiles.value.data), tiles.value.size);
  if (tilesValid.Failed()) return tilesValid;
  // The check above guarantees 2^bits templates, so a tile index masked to these bits stays inside
  // the table.
  g.WaterTileBits = ReadU32(static_cast<const uint8_t*>(tiles.value.data)) & WATER_TILE_BITS_MASK;
  TerrainLoading.Step();
  const Result<TextureSet*> setTexture = LoadSet(setName, 0);
  if (setTexture.Failed()) return setTexture;
  g.SetTexture = setTexture.value;
  TerrainLoading.Step();
  const Result<PalResource*> setPalette = LoadPalette(setName);
  if (setPalette.Failed()) return setPalette;
  g.SetPalette = setPalette.value;
  TerrainLoading.Step();
  const Result<PalResource*> variantPalette = LoadPalette(variantName);
  if (variantPalette.Failed()) return variantPalette;
  g.VariantPalette = variantPalette.value;
  TerrainLoading.Step();
  const Result<LoadedFile> ground = LoadTable(variantName);
  if (ground.Failed()) return ground;
  g.Ground = ground.value.data;
  const Status groundValid = CheckGroundTable(ground.value.size);
  if (groundValid.Failed()) return groundValid;
  TerrainLoading.Step();
  return Success();
}

// Overwrites the globals without freeing them, so FreeTerrainGraphics has to come first when they
// hold something.
void Publish(LoadedGraphics& g) {
  for (uint32_t t = 0; t < TERRAIN_TYPE_COUNT; ++t) TerrainVariantTextures[t] = g.Variants[t];
  TerrainSetTexture = g.SetTexture;
  TerrainSetPalette = g.SetPalette;
  TerrainVariantPalette = g.VariantPalette;
  TerrainGraphics = {static_cast<const uint8_t*>(g.WaterTiles), g.WaterTileBits,
                     static_cast<const uint8_t*>(g.Ground)};
}

Status LoadAndPublish(FieldMap* field, const char16_t* setName, const char16_t* variantName) {
  const Status fieldValid = CheckTerrainField(field);
  if (fieldValid.Failed()) return fieldValid;
  // A bad field returns before this and leaves the old graphics in place; a failed load after it
  // leaves none.
  FreeTerrainGraphics();
  LoadedGraphics g;
  const Status loaded = LoadAll(field, setName, variantName, g);
  if (loaded.Failed()) {
    FreeLoaded(g);
    return loaded;
  }
  Publish(g);
  return Success();
}

// Six tile bits give 63. The bits come from the published table, so this is meaningful only after
// Publish.
uint32_t TileMask() { return (1u << TerrainGraphics.WaterTileBits) - 1; }

template <typename Visit>
void ForEachCell(FieldMap* field, Visit visit) {
  FieldCell* cells = FieldCells(field);
  const size_t count = size_t(field->Width) * field->Height;
  for (size_t i = 0; i < count; ++i) visit(cells[i], uint32_t(i % field->Width), uint32_t(i / field->Width));
}

template <typename Visit>
void ForEachInnerCell(FieldMap* field, Visit visit) {
  // Comparing r + 1 with the height keeps an empty field from wrapping to a huge unsigned bound.
  for (uint32_t r = 1; r + 1 < field->Height; ++r)
    for (uint32_t c = 1; c + 1 < field->Width; ++c) visit(FieldCellAt(field, c, r), c, r);
}

void RandomizeWave(int32_t& amplitude, int16_t& speed, uint16_t& phase) {
  // The first draw gives an amplitude of 128 to 159 and a speed of 512 to 639; the second gives
  // the sign from its top bit and the phase from its low 16 bits.
  const uint32_t r = NextLocalRandom();
  amplitude = int32_t((r & 31) + WAVE_AMPLITUDE_BASE);
  const int32_t s = int32_t(((r >> 16) & 127) + WAVE_SPEED_BASE);
  const int32_t r2 = int32_t(NextLocalRandom());
  speed = int16_t(r2 < 0 ? -s : s);
  phase = uint16_t(r2);
}

uint32_t ChannelRampValue(uint32_t ambient, uint32_t sun, uint32_t k, int shift) {
  const uint32_t a = (ambient >> shift) & 0xFF, s = (sun >> shift) & 0xFF;
  // The sun's share falls linearly from full at k = 0: ambient 64 and sun 128 give 192 there and
  // 128 half way along the ramp. The cap stops a bright sum from spilling into the next channel.
  const uint32_t v = a + s * (TERRAIN_LIGHT_RAMP - k) / TERRAIN_LIGHT_RAMP;
  return (v > 255 ? 255 : v) << shift;
}

// One levelling step from the cell at (c, r) into its six neighbours.
void SpreadFrom(FieldMap* field, uint32_t c, uint32_t r, bool wetOnly) {
  const FieldCell& source = FieldCellAt(field, c, r);
  if ((wetOnly && source.WaterDepth < 0) || (source.Flags & CELL_NO_OUTFLOW) != 0) return;
  const int64_t level = int64_t(source.GroundHeight) + source.WaterDepth;
  static constexpr int32_t NEIGHBOURS[6][2] = {{0, -1}, {1, -1}, {0, 1}, {-1, 1}, {-1, 0}, {1, 0}};
  for (const auto& d : NEIGHBOURS) {
    FieldCell& n = FieldCellAt(field, uint32_t(int32_t(c) + d[0]), uint32_t(int32_t(r) + d[1]));
    if ((n.Flags & CELL_NO_INFLOW) != 0) continue;
    // The neighbour moves an eighth of the way to the source's level while the source keeps its
    // own depth: with level 1000 and a neighbour at 200, the difference of -800 adds 100. The
    // shift rounds down, so a neighbour lower by 1 still rises by 1, but one higher by less than 8
    // does not sink.
    const int64_t difference = int64_t(n.GroundHeight) + n.WaterDepth - level;
    n.WaterDepth = int32_t(int64_t(n.WaterDepth) - (difference >> 3));
  }
}

// Works in place, so a raised cell feeds the next one and a change can cross the map in scan
// direction within one pass. Border cells are never sources, which keeps the neighbour lookups in
// bounds.
void SpreadForward(FieldMap* field, bool wetOnly) {
  for (uint32_t r = 1; r + 1 < field->Height; ++r)
    for (uint32_t c = 1; c + 1 < field->Width; ++c) SpreadFrom(field, c, r, wetOnly);
}

void SpreadBackward(FieldMap* field, bool wetOnly) {
  // The unsigned start values below would wrap on a field with no rows or columns to spare.
  if (field->Width < 3 || field->Height < 3) return;
  for (uint32_t r = field->Height - 2; r >= 1; --r)
    for (uint32_t c = field->Width - 2; c >= 1; --c) SpreadFrom(field, c, r, wetOnly);
}

}  // namespace

WaterWaveEntry WaterWaveTable[WATER_WAVE_COUNT] = {};
TerrainGraphicsTables TerrainGraphics = {};
TerrainLightState TerrainLight = {};
TerrainLoadingTable TerrainLoading = {.SetStageSteps = NoSteps, .Step = NoStep};

Status CheckTerrainField(const FieldMap* field) {
  if (field == nullptr || field->Tag != TAG_FLD || field->Version != FIELD_VERSION) return Failure(ERROR_BAD_FIELD);
  const FieldCell* cells = FieldCells(field);
  const size_t count = size_t(field->Width) * field->Height;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t type = cells[i].Flags & CELL_TERRAIN_MASK;
    if (type >= TERRAIN_TYPE_COUNT && type != CELL_NO_GROUND) return Failure(ERROR_BAD_FIELD);
  }
  return Success();
}

Status CheckWaterTileTable(const uint8_t* table, size_t size) {
  if (table == nullptr || size < TERRAIN_TABLE_HEADER) return Failure(ERROR_BAD_FIELD);
  const uint64_t tiles = uint64_t(1) << (ReadU32(table) & WATER_TILE_BITS_MASK);
  if (uint64_t(size) < TERRAIN_TABLE_HEADER + tiles * sizeof(TerrainTriangleTemplate)) return Failure(ERROR_BAD_FIELD);
  return Success();
}

Status CheckGroundTable(size_t size) {
  return size < GROUND_TABLE_SIZE ? Status(Failure(ERROR_BAD_FIELD)) : Success();
}

Status LoadTerrainGraphics(FieldMap* field, const char16_t* setName, const char16_t* variantName) {
  const Status loaded = LoadAndPublish(field, setName, variantName);
  if (loaded.Failed()) return loaded;
  InitFieldCells(field);
  TerrainLoading.Step();
  RandomizeWaterWaves();
  TerrainLoading.Step();
  // Randomizing zeroed the offsets, so one step fills them in.
  StepWaterWaves();
  return Success();
}

Status ReloadTerrainGraphics(FieldMap* field, const char16_t* setName, const char16_t* variantName) {
  const Status loaded = LoadAndPublish(field, setName, variantName);
  if (loaded.Failed()) return loaded;
  const uint32_t mask = TileMask();
  // Variants, tints and claimants survive a reload, unlike a first load, which resets them through
  // InitFieldCells.
  ForEachCell(field, [mask](FieldCell& cell, uint32_t, uint32_t) {
    cell.WaterTile &= mask;  // a saved tile past this set's table
    cell.Flags &= ~uint32_t(CELL_WATER_ANIMATED);
  });
  RelinkFieldCellWaves(field);
  TerrainLoading.Step();
  RandomizeWaterWaves();
  TerrainLoading.Step();
  StepWaterWaves();
  return Success();
}

void FreeTerrainGraphics() {
  // Gathers the globals in the record a load uses. FreeLoaded leaves that record null, and
  // publishing it back clears the globals, so a second call frees nothing.
  LoadedGraphics g;
  for (uint32_t t = 0; t < TERRAIN_TYPE_COUNT; ++t) g.Variants[t] = TerrainVariantTextures[t];
  g.SetTexture = TerrainSetTexture;
  g.SetPalette = TerrainSetPalette;
  g.VariantPalette = TerrainVariantPalette;
  g.WaterTiles = const_cast<uint8_t*>(TerrainGraphics.WaterTiles);
  g.Ground = const_cast<uint8_t*>(TerrainGraphics.Ground);
  FreeLoaded(g);
  Publish(g);
}

uint32_t WaveEntryIndex(int32_t worldX, int32_t worldY) {
  // The low four bits of each coordinate pick one of 256 entries, so the pattern repeats every 16
  // units: x = 35 and y = 18 give 3 x 16 + 2 = 50. The unsigned conversion makes -1 count as 15.
  return (uint32_t(worldX) & 15) * 16 + (uint32_t(worldY) & 15);
}

void InitFieldCells(FieldMap* field) {
  field->ChangeFlags |= FIELD_CHANGED;
  const uint32_t mask = TileMask();
  const uint32_t lastColumn = field->Width - 1, lastRow = field->Height - 1;
  ForEachCell(field, [=](FieldCell& cell, uint32_t c, uint32_t r) {
    // Old border bits must go before the tests below set them afresh; a corner cell ends up with
    // two.
    cell.Flags &= CELL_SETUP_KEEP;
    cell.WaterTile = NextLocalRandom() & mask;
    cell.Flags = (cell.Flags & ~uint32_t(CELL_VARIANT_MASK)) | (NextLocalRandom() & CELL_VARIANT_MASK);
    cell.WaveEntry = WaveEntryIndex(cell.WorldX, cell.WorldY);
    cell.TintColour = 0xFFFFFFFF;
    cell.ClaimantModule = 0;
    if (r == 0) cell.Flags |= CELL_BORDER_FIRST_ROW;
    if (c == 0) cell.Flags |= CELL_BORDER_FIRST_COLUMN;
    if (c == lastColumn) cell.Flags |= CELL_BORDER_LAST_COLUMN;
    if (r == lastRow) cell.Flags |= CELL_BORDER_LAST_ROW;
  });
}

void RelinkFieldCellWaves(FieldMap* field) {
  field->ChangeFlags |= FIELD_CHANGED;
  ForEachCell(field, [](FieldCell& cell, uint32_t, uint32_t) { cell.WaveEntry = WaveEntryIndex(cell.WorldX, cell.WorldY); });
}

void RandomizeWaterWaves() {
  for (WaterWaveEntry& w : WaterWaveTable) {
    RandomizeWave(w.Amplitude1, w.Speed1, w.Phase1);
    RandomizeWave(w.Amplitude2, w.Speed2, w.Phase2);
    w.OffsetX = w.OffsetY = w.OffsetZ = 0;
  }
}

void StepWaterWaves() {
  for (WaterWaveEntry& w : WaterWaveTable) {
    // The offsets are taken from the phases before they advance. The first wave moves the point
    // round a circle in x and y, the second moves it up and down.
    const PointXY first = PolarToXY(w.Phase1, w.Amplitude1);
    w.OffsetX = first.x;
    w.OffsetY = first.y;
    w.OffsetZ = PolarToXY(w.Phase2, w.Amplitude2).x;
    // Both phases advance as one 32-bit word: a carry out of the first enters the second.
    const uint32_t phases = uint32_t(w.Phase1) | uint32_t(w.Phase2) << 16;
    // Each speed passes through uint16_t so that a negative Speed1 does not fill the upper half
    // with ones. Phase1 0xFF00 plus 0x0200 leaves 0x0100 and adds 1 to Phase2.
    const uint32_t speeds = uint32_t(uint16_t(w.Speed1)) | uint32_t(uint16_t(w.Speed2)) << 16;
    const uint32_t next = phases + speeds;
    w.Phase1 = uint16_t(next);
    w.Phase2 = uint16_t(next >> 16);
  }
}

void LightTerrainVertex(FieldCell& cell) {
  const Vector3 n = AnglesToUnitVector(int16_t(cell.GroundNormal >> 16), int32_t(cell.GroundNormal & 0xFFFF));
  const Vector3& l = TerrainLight.Direction;
  const auto high = [](int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 32); };
  int32_t dot = (high(n.x, l.x) + high(n.y, l.y) + high(n.z, l.z)) >> 16;
  if (dot < -DOT_LIMIT) dot = -DOT_LIMIT;
  if (dot > DOT_LIMIT) dot = DOT_LIMIT;
  // A normal facing against the light direction has the lowest dot, so it lands at index 0 and
  // gets the full sun. The clamp keeps the index within 0 to 512.
  cell.LitColour = TerrainLight.Colours[dot + DOT_LIMIT];
  cell.AmbientColour = TerrainLight.UnlitColour;
}

void SetTerrainLightDirection(FieldMap* field, int32_t yaw, int32_t pitch) {
  // Cells are lit from the colour table as it stands, so after BuildTerrainLightTable this has to
  // run again before the new colours show. The border ring is not relit.
  TerrainLight.Direction = AnglesToUnitVector(pitch, yaw);
  ForEachInnerCell(field, [](FieldCell& cell, uint32_t, uint32_t) { LightTerrainVertex(cell); });
  field->ChangeFlags |= FIELD_CHANGED;
}

void BuildTerrainLightTable(uint32_t sun, uint32_t ambient, uint32_t unlit) {
  for (uint32_t k = 0; k < TERRAIN_LIGHT_RAMP; ++k)
    TerrainLight.Colours[k] = (ambient & 0xFF000000u) | ChannelRampValue(ambient, sun, k, 16) |
                              ChannelRampValue(ambient, sun, k, 8) | ChannelRampValue(ambient, sun, k, 0);
  for (uint32_t k = TERRAIN_LIGHT_RAMP; k < std::size(TerrainLight.Colours); ++k) TerrainLight.Colours[k] = ambient;
  TerrainLight.UnlitColour = unlit;
}

void DentTerrainVertex(FieldCell& cell, CraterCentre centre, int32_t depth, int32_t radius, int32_t terrainType) {
  const int64_t dx = int64_t(cell.WorldX) - centre.x, dy = int64_t(cell.WorldY) - centre.y;
  const uint64_t d2 = uint64_t(dx * dx) + uint64_t(dy * dy);
  const uint64_t r2 = uint64_t(int64_t(radius) * radius);
  // A radius below 64 makes this 0 and leaves no dent.
  const uint64_t unit = r2 >> 12;
  if (d2 >= r2 || unit == 0) return;
  const int64_t q = int64_t(d2 / unit);
  // q is the squared distance in 4096ths of the squared radius, which makes the bowl a parabola:
  // depth 1000 and radius 6400 lower the centre by 1000 and a vertex 3200 away (q = 1024) by 750,
  // fading to nothing at the rim.
  const int32_t delta = int32_t((int64_t(depth) * (q - 4096)) >> 12);
  cell.GroundHeight = int32_t(uint32_t(cell.GroundHeight) + uint32_t(delta));
  // At depth 0 or more the surface keeps its height and the water deepens. A dry cell keeps its
  // negative depth, so digging alone does not bring up water.
  if (cell.WaterDepth >= 0) cell.WaterDepth = int32_t(uint32_t(cell.WaterDepth) - uint32_t(delta));
  if (terrainType >= 0) cell.Flags = (cell.Flags & ~uint32_t(CELL_TERRAIN_MASK)) | (uint32_t(terrainType) & CELL_TERRAIN_MASK);
}

bool BlastTerrainCrater(FieldMap* field, CraterCentre centre, int32_t depth, int32_t radius, int32_t terrainType) {
  if (radius <= 0 || field->Width < 3 || field->Height < 3) return false;
  // A type that would index past the ground table keeps the cells' types.
  if (terrainType >= int32_t(TERRAIN_TYPE_COUNT)) terrainType = -1;
  // Columns and rows run on skewed axes, so the box is made wider than it is high before two
  // opposite corners are converted: radius 4096 gives a half width of 7094.
  const int64_t half = (int64_t(radius) * SQRT3_Q12) >> 12;
  const auto clampToInt = [](int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
  const TerrainGridPoint a = WorldToTerrainGrid(clampToInt(centre.x - half), clampToInt(int64_t(centre.y) + radius));
  const TerrainGridPoint b = WorldToTerrainGrid(clampToInt(centre.x + half), clampToInt(int64_t(centre.y) - radius));
  // These bounds leave out the border ring. A box wholly past the far side gets limit + 1 here,
  // and one wholly before the near side gets an upper bound below 1; either way the range is empty
  // and nothing is touched.
  const auto low = [](int32_t p, int32_t q, int32_t limit) {
    const int32_t v = (p < q ? p : q) >> 12;
    return v < 1 ? 1 : v > limit ? limit + 1 : v;
  };
  const auto high = [](int32_t p, int32_t q, int32_t limit) {
    const int32_t v = ((p > q ? p : q) >> 12) + 1;
    return v > limit ? limit : v;
  };
  const int32_t lastColumn = int32_t(field->Width) - 2, lastRow = int32_t(field->Height) - 2;
  const int32_t c0 = low(a.column, b.column, lastColumn), c1 = high(a.column, b.column, lastColumn);
  const int32_t r0 = low(a.row, b.row, lastRow), r1 = high(a.row, b.row, lastRow);
  if (c0 > c1 || r0 > r1) return false;
  field->ChangeFlags |= FIELD_CHANGED;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) DentTerrainVertex(FieldCellAt(field, c, r), centre, depth, radius, terrainType);
  // Normals depend on neighbouring heights and lighting on normals, so each pass covers the whole
  // box before the next one starts.
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) ComputeTerrainNormal(field, c, r);
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) LightTerrainVertex(FieldCellAt(field, c, r));
  return true;
}

void SpreadWaterForward(FieldMap* field) { SpreadForward(field, true); }
void SpreadWaterBackward(FieldMap* field) { SpreadBackward(field, true); }
// The two All variants also let cells with negative depth act as sources, so the lower level of a
// dry cell pulls on its neighbours as well.
void SpreadWaterForwardAll(FieldMap* field) { SpreadForward(field, false); }
void SpreadWaterBackwardAll(FieldMap* field) { SpreadBackward(field, false); }
