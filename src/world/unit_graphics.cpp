// The per-player unit graphics (one sprite set and palette per player in the
// game) and the army icons rendered from temporary units.
#include <algorithm>
#include <cstring>

#include "graphics/graphics_vectors.h"
#include "graphics/images.h"
#include "graphics/model_render.h"
#include "graphics/models.h"
#include "graphics/scene.h"
#include "platform/memory_manager.h"
#include "resources/resource_files.h"
#include "shared/world_object.h"
#include "world/army_types.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/units.h"

namespace {

constexpr uint32_t COLOUR_INDEX_LIMIT = 36;  // '0'..'9', then 'A'..'Z'
constexpr int32_t ICON_POSITION = 0x6000000;  // far outside any map
constexpr int32_t ICON_ELEVATION = 0x3000;
constexpr int32_t ICON_YAW = 0x2000;
constexpr int32_t ICON_LOOK_BACK = 0x8000;  // the camera looks toward -x
constexpr uint32_t ICON_SUN = 0xFFC0C0C0;
constexpr uint32_t ICON_AMBIENT = 0xFF606060;
// Alpha 0 to 255 becomes a weight of 0 to 4095. Four opaque pixels weigh 16380 and 16368 / 255 is
// 64, so 16380 * 64 is just under 1 << 20 and the shift returns the channel to 0 to 255.
constexpr uint32_t WEIGHT_ONE = 4095;
constexpr uint32_t INVERSE_ALPHA_ONE = 16368;
constexpr uint32_t REDUCE_SHIFT = 20;
constexpr uint32_t SMALL_ICON_SHARE = 3;

char16_t ColourCharacter(uint32_t index) {
  return index < 10 ? char16_t(u'0' + index) : char16_t(u'A' + (index - 10));
}

// The set and the loaded image it was prepared from.
void FreeSpriteSet(TextureSet* set) {
  if (set == nullptr) return;
  if (GfxResource* image = SceneVectors.UnprepareTextureSet(set)) (void)FreeMemory(image);
}

void FreePlayerGraphics(PlayerSpriteSet& set) {
  FreeSpriteSet(set.SpriteSet);
  if (set.Palette != nullptr) GraphicsVectors.FreePalFile(set.Palette);
  set = PlayerSpriteSet{nullptr, nullptr};
}

// Player 0 takes colour index 0 whatever its record says; index 12 puts a 'C' after the base name.
// The table entry is written once both files are loaded, so a failure leaves it as it was and
// frees what this call loaded.
Status LoadPlayerGraphics(uint32_t player, const char16_t* baseName) {
  const uint32_t index = player == 0 ? 0 : PlayerRecords[player].ColourIndex;
  if (index >= COLOUR_INDEX_LIMIT) return Failure(ERROR_FILE_OPEN);  // no graphics file has such a name
  char16_t name[FILE_PATH_UNITS] = {};
  size_t n = 0;
  // The 6 units kept back hold the colour character, the dot, a three-letter extension and the
  // terminator; a longer base name is cut.
  for (; baseName[n] != 0 && n + 6 < FILE_PATH_UNITS; ++n) name[n] = baseName[n];
  name[n] = ColourCharacter(index);
  name[n + 1] = u'.';
  const Result<LoadedFile> gfx = LoadFileAllocSized(SetExtensionTag(TAG_GFX, name));
  if (gfx.Failed()) return gfx;
  auto* image = static_cast<GfxResource*>(gfx.value.data);
  const Status valid = ValidateGfxLayout(static_cast<uint8_t*>(gfx.value.data), gfx.value.size);
  if (valid.Failed()) {
    (void)FreeMemory(gfx.value.data);
    return valid;
  }
  ApplyPlayerPalette(player, image);
  UnitUpcalls.AdvanceLoadingProgress();
  const Result<TextureSet*> prepared = SceneVectors.PrepareTextureSet(image);
  if (prepared.Failed()) {
    (void)FreeMemory(gfx.value.data);
    return prepared;
  }
  UnitUpcalls.AdvanceLoadingProgress();
  const Result<PalResource*> palette = GraphicsVectors.LoadPalFile(SetExtensionTag(TAG_PAL, name));
  if (palette.Failed()) {
    // The set holds the image by now, so this frees both; freeing the image as well would release
    // it twice.
    FreeSpriteSet(prepared.value);
    return palette;
  }
  PlayerSpriteSets[player] = {prepared.value, palette.value};
  UnitUpcalls.AdvanceLoadingProgress();
  return Success();
}

void MakeIcons(WorldView* view) {
  uint32_t largeWidth = 0, largeHeight = 0, smallSide = 0;
  UnitUpcalls.IconSizes(largeWidth, largeHeight, smallSide);
  if (largeWidth == 0 || largeHeight == 0) return;
  // A third of the side, at least 1: 48 gives 16, while 2 would give an empty picture.
  const uint32_t small = std::max<uint32_t>(smallSide / SMALL_ICON_SHARE, 1);
  for (ArmyType& army : ArmyTypeTable) {
    if (army.Record == nullptr || (army.Flags() & ARMY_PRODUCT_CLASSES) == 0) continue;
    const Result<GfxResource*> large = RenderUnitIcon(largeHeight, largeWidth, view->ViewPlayer, army.Id, view);
    army.LargeIcon = large.Failed() ? nullptr : large.value;
    const Result<GfxResource*> smallIcon = RenderUnitIcon(small, small, view->ViewPlayer, army.Id, view);
    army.SmallIcon = smallIcon.Failed() ? nullptr : smallIcon.value;
  }
}

}  // namespace

// Overwrites the image's first palette with three bytes per colour, red first: 0x10, 0x20, 0x30
// becomes 0xFF102030. Without custom colours or a palette the image stays as it is.
void ApplyPlayerPalette(uint32_t player, GfxResource* image) {
  if (image == nullptr || player >= PLAYER_COUNT) return;
  const uint8_t* colours = UnitUpcalls.CustomPlayerColours(player);
  uint8_t* bytes = GfxBytes(image);
  if (colours == nullptr || ReadU32(bytes + GFX_PALETTE_COUNT) == 0) return;
  uint8_t* palette = bytes + GFX_PALETTES;
  for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i) {
    const uint8_t* c = colours + 3 * i;
    const uint32_t rgb = (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
    // Pure black is the see-through colour.
    WriteU32(palette + PALETTE_ENTRY_BYTES * i, rgb == 0 ? 0 : 0xFF000000 | rgb);
  }
}

// The pool and the player graphics come before the icons, because each icon is a picture of a unit
// created for it. On failure, what was already loaded stays in the tables, where FreeUnitGraphics
// finds it.
Status LoadUnitGraphics(const char16_t* baseName, WorldView* view) {
  const Status pool = AllocUnitPool();
  if (pool.Failed()) return pool;
  for (uint32_t p = 0; p < PLAYER_COUNT; ++p) {
    if (p != 0 && PlayerSlotFlags[p] == 0) continue;
    const Status loaded = LoadPlayerGraphics(p, baseName);
    if (loaded.Failed()) return loaded;
  }
  if (view != nullptr) MakeIcons(view);
  return Success();
}

void FreeUnitGraphics() {
  if (UnitPool != nullptr) (void)FreeMemory(UnitPool);
  UnitPool = nullptr;
  for (PlayerSpriteSet& set : PlayerSpriteSets) FreePlayerGraphics(set);
  // The army types hold the icon pointers, so the icons go before the table is cleared.
  for (ArmyType& army : ArmyTypeTable) {
    if (army.SmallIcon != nullptr) (void)FreeMemory(army.SmallIcon);
    if (army.LargeIcon != nullptr) (void)FreeMemory(army.LargeIcon);
    army.SmallIcon = army.LargeIcon = nullptr;
  }
  ClearArmyTypeTable();
}

// Averages each 2 x 2 block with the colours weighted by alpha, so that clear pixels do not darken
// the edges. `out` may be `in`: a block is copied before its result is written, and later blocks
// lie beyond that place. An odd last row or column is dropped.
void ReduceIconImage(const uint32_t* in, uint32_t inWidth, uint32_t inHeight, uint32_t* out) {
  const uint32_t width = inWidth / 2, height = inHeight / 2;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t* row0 = in + size_t(2 * y) * inWidth + 2 * x;
      const uint32_t* row1 = row0 + inWidth;
      const uint32_t quad[4] = {row0[0], row0[1], row1[0], row1[1]};
      uint32_t alphaSum = 0, channels[3] = {0, 0, 0};
      for (const uint32_t pixel : quad) {
        const uint32_t alpha = pixel >> 24;
        const uint32_t weight = (alpha * WEIGHT_ONE + 127) / 255;
        alphaSum += alpha;
        for (uint32_t c = 0; c < 3; ++c) channels[c] += ((pixel >> (16 - 8 * c)) & 0xFF) * weight;
      }
      const uint32_t alpha = alphaSum / 4;
      uint32_t result = alpha << 24;
      if (alpha != 0) {
        const uint64_t inverse = INVERSE_ALPHA_ONE / alpha;
        for (uint32_t c = 0; c < 3; ++c) {
          // One pixel of alpha 255 and channel 255 beside three clear ones gives alpha 63 and
          // inverse 259, and the result 258, hence the cap. At alpha 1 the product can pass 32
          // bits.
          const uint64_t value = (uint64_t(channels[c]) * inverse + (1u << (REDUCE_SHIFT - 1))) >> REDUCE_SHIFT;
          result |= uint32_t(std::min<uint64_t>(value, 0xFF)) << (16 - 8 * c);
        }
      }
      out[size_t(y) * width + x] = result;
    }
  }
}

namespace {
struct IconLens {
  int32_t nearDistance, zoom;
};
// Half the field of view is about 7 degrees: the box seen from four times its
// size fills the picture.
constexpr int32_t ICON_NEAR_DISTANCE = 0x400, ICON_ZOOM = 5;
}  // namespace

// Poses a temporary unit, renders it at twice the asked size and halves the picture in place to
// smooth it. The caller owns the returned image. Height comes before width.
Result<GfxResource*> RenderUnitIcon(uint32_t height, uint32_t width, uint32_t player, uint32_t armyId,
                                    WorldView* view) {
  const Result<UnitRecord*> created =
      CreateUnit(CREATE_UNIT_TEMPORARY, 0, ICON_POSITION, ICON_POSITION, player, armyId, view);
  if (created.Failed()) return Status(created);
  UnitRecord* unit = created.value;
  WorldObject* o = UnitObject(view, unit);
  if (o == nullptr) {
    DestroyUnit(view, unit);
    return Failure(ERROR_TABLE_FULL);
  }
  FreeSpawnerHeldDisplay(unit);
  o->UpAzimuth = 0;
  o->UpElevation = ICON_ELEVATION;
  o->Yaw = ICON_YAW;
  o->Flags |= OBJECT_DRAWN | OBJECT_VISIBLE_NOW;
  SetObjectColourDeep(0xFFFFFFFF, o);
  UpdateObjectTransform(o);
  // The bounds are shared and grow by accumulation, so they start inside out and the first point
  // sets both ends. The transform must be current before this.
  ObjectBounds = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  AccumulateObjectBounds(o);
  const ObjectBoundsBox box = ObjectBounds;
  // The camera looks along x, so y and z span the picture and the larger of them sets the
  // distance.
  const int64_t extent = std::max(int64_t(box.MaxY) - box.MinY, int64_t(box.MaxZ) - box.MinZ);
  // The icon's own narrow lens: the level's icons are made before its camera
  // is set (a near distance of 0 has no field of view), and the play camera's
  // wide one would leave the unit a speck in the middle of the picture.
  const IconLens lens{ICON_NEAR_DISTANCE, ICON_ZOOM};
  // With MaxX 0x6001000 and an extent of 0x2000 the camera stands at x 0x6009000, centred on the
  // box in y and z.
  const IconCamera camera{int32_t(std::min<int64_t>(int64_t(box.MaxX) + 4 * extent, INT32_MAX)),
                          int32_t((int64_t(box.MinY) + box.MaxY) / 2),
                          int32_t((int64_t(box.MinZ) + box.MaxZ) / 2),
                          lens.nearDistance,
                          ICON_LOOK_BACK,
                          0,
                          lens.zoom};
  const IconLight light{view->SunAzimuth, view->SunElevation};
  const IconColours colours{ICON_SUN, ICON_AMBIENT};
  WorldObject* const objects[1] = {o};
  const Result<GfxResource*> rendered =
      SceneVectors.RenderObjectToImage(objects, 1, 2 * width, 2 * height, &camera, &light, &colours);
  // Destroyed before the result is looked at, so a failed render leaves no unit behind.
  DestroyUnit(view, unit);
  if (rendered.Failed()) return rendered;
  GfxResource* image = rendered.value;
  FrameView frame;
  // An image in another pixel format is handed back at its doubled size, since the reduction reads
  // 32-bit pixels.
  if (!LookupFrame(image, 0, frame) || frame.BytesPerPixel != 4) return image;
  uint8_t* bytes = GfxBytes(image);
  auto* pixels = reinterpret_cast<uint32_t*>(bytes + frame.Frame.PixelDataOffset);
  ReduceIconImage(pixels, frame.Frame.StoredWidth, frame.Frame.StoredHeight, pixels);
  GfxFrame halved = frame.Frame;
  halved.Width /= 2;
  halved.Height /= 2;
  halved.StoredWidth /= 2;
  halved.StoredHeight /= 2;
  const uint32_t table = ReadU32(bytes + GFX_FRAME_TABLE_OFFSET);
  (void)WriteRecord(bytes + table, sizeof(GfxFrame), halved);
  // The image now ends after the halved pixels. The header gets the new size before the block
  // shrinks, so that the two agree.
  const uint32_t total = frame.Frame.PixelDataOffset + halved.StoredWidth * halved.StoredHeight * 4;
  WriteU32(bytes + RH_TOTAL_SIZE, total);
  (void)ShrinkMemory(total, image);
  return image;
}
