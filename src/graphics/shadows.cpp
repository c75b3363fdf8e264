/*
 * Packs object silhouettes into tiles of a shared texture and queues triangles that lay them on
 * the terrain. CreateShadowTexture has to succeed first; a pass is then BeginShadowPass,
 * RenderObjectShadow for each object, and EndShadowPass, which updates the frames that were used.
 * RenderObjectShadow measures the object in light space, drops the fan points onto the ground,
 * fills the fan records, and only then draws the tile and advances. The steps share ShadowState:
 * its tile cursor lasts for the pass, while Reference and TileProjection are overwritten per
 * object.
 */
#include "graphics/shadows.h"

#include <cstring>

#include "graphics/images.h"
#include "graphics/lights.h"
#include "graphics/models.h"
#include "graphics/primitive_list.h"
#include "graphics/scene.h"
#include "graphics/terrain_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/settings.h"
#include "shared/world_object.h"

ShadowStateBlock ShadowState{};

namespace {

// Palette entry i is white with i in the top byte, from 0x00FFFFFF up to 0xFFFFFFFF, so a pixel's
// value acts as its alpha.
constexpr uint32_t SHADOW_PALETTE_ENTRY_BASE = 0x00FFFFFFu;
constexpr uint32_t SHADOW_FAN_FLAGS = TRI_TEXTURED | TRI_SLOT_ALPHA;
constexpr uint8_t SHADOW_INK = 0xFF;
constexpr int BLUR_RADIUS = 2;
// The weights sum to 32. BlurShadowTile first cuts ink from 255 to 7, so the largest sum is 7 * 32
// = 224 and fits a byte.
constexpr uint8_t BLUR_WEIGHTS[5][5] = {
    {0, 1, 1, 1, 0}, {1, 1, 3, 1, 1}, {1, 3, 4, 3, 1}, {1, 1, 3, 1, 1}, {0, 1, 1, 1, 0},
};

// The fan's triangles over the twelve points.
constexpr uint8_t FAN_TRIANGLES[SHADOW_FAN_RECORDS][3] = {
    {8, 10, 9}, {11, 10, 9}, {8, 10, 6}, {11, 10, 5}, {11, 7, 9}, {8, 4, 9}, {8, 0, 6},
    {2, 10, 6}, {2, 10, 5},  {11, 3, 5}, {11, 7, 3},  {1, 7, 9},  {1, 4, 9}, {8, 4, 0},
};

struct FanPoint {
  Vector3 p;
  int32_t t;    // v in the tile
  int32_t u;
  int32_t len;  // ray length that dropped the point
};

int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
Vector3 Plus(const Vector3& a, const Vector3& b) { return {Add32(a.x, b.x), Add32(a.y, b.y), Add32(a.z, b.z)}; }
Vector3 Minus(const Vector3& a, const Vector3& b) { return {Sub32(a.x, b.x), Sub32(a.y, b.y), Sub32(a.z, b.z)}; }
Vector3 Half(const Vector3& a) { return {a.x >> 1, a.y >> 1, a.z >> 1}; }

// Rounds down to a power of two: 100 between 32 and 128 has its top bit at 6 and gives 64. The
// first test also keeps zero away from __builtin_clz, which is undefined for it.
uint32_t PowerOfTwoIn(uint32_t value, uint32_t low, uint32_t high) {
  if (value <= low) return low;
  if (value >= high) return high;
  return 1u << (31 - __builtin_clz(value));
}

uint32_t FrameBytes() { return ShadowState.FrameSize * ShadowState.FrameSize; }

template <class Visit>
void ForEachAttachment(const WorldObject* object, Visit visit) {
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i)
    if (object->Attachments[i] != nullptr) visit(object->Attachments[i]);
}

// The object's world matrix with the reference point as origin.
Matrix34 RelativeWorld(const WorldObject* object) {
  Matrix34 m = object->Transform;
  m.t[0] = Sub32(m.t[0], ShadowState.Reference.x);
  m.t[1] = Sub32(m.t[1], ShadowState.Reference.y);
  m.t[2] = Sub32(m.t[2], ShadowState.Reference.z);
  return m;
}

void GrowBounds(const WorldObject* object, ShadowBounds& b) {
  ModelBlock* block = GetShadowBlock(object->Model);
  if (block != nullptr) {
    const Matrix34 world = RelativeWorld(object);
    Matrix34 light;
    MultiplyMatrices(&light, &world, &SceneState.LightMatrix);
    ModelPart* part = FirstPart(block);
    for (uint32_t p = 0; p < block->PartCount; ++p, part = NextPart(part)) {
      const ModelVertex* vertices = part->Vertices();
      for (uint32_t v = 0; v < part->VertexCount; ++v) {
        PointXY xy;
        TransformPointXY(&xy, &vertices[v].Position, &light);
        if (xy.x < b.minX) b.minX = xy.x;
        if (xy.x > b.maxX) b.maxX = xy.x;
        if (xy.y < b.minY) b.minY = xy.y;
        if (xy.y > b.maxY) b.maxY = xy.y;
      }
    }
  }
  ForEachAttachment(object, [&b](const WorldObject* k) { GrowBounds(k, b); });
}

// Tile scale of a light-space extent: T - margin pixels, in 20.12 after the
// pre-scaled transform.
int64_t TileScale(int32_t extent) {
  // A flat extent counts as 1 to avoid dividing by zero. Tile 32, margin 4 and extent 0x4000 give
  // (28 << 24) / 0x4000 = 28672.
  const int64_t e = extent > 0 ? extent : 1;
  const int64_t s = (int64_t(ShadowState.TileSize - ShadowState.Margin) << 24) / e;
  return s < INT32_MAX ? s : INT32_MAX;
}

// Interpolates x at height y in 64 bits: from (0, 0) to (0x4000, 0x2000), y = 0x1000 gives 0x2000.
// A y beyond the ends extrapolates; a level edge returns its start instead of dividing by zero.
int32_t EdgeX(const ModelVertex* from, const ModelVertex* to, int32_t y) {
  const int64_t dy = int64_t(to->ScreenY) - from->ScreenY;
  if (dy == 0) return from->ScreenX;
  return int32_t(from->ScreenX + (int64_t(to->ScreenX) - from->ScreenX) * (int64_t(y) - from->ScreenY) / dy);
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// Drops one fan point onto the ground along the sun; false drops the shadow.
bool DropPoint(FanPoint& point, const FieldMap* field, int32_t e, int32_t h, int32_t r) {
  // e and h are the sun ray's elevation and azimuth, r the object's radius. The traces take
  // azimuth first, AnglesToVector elevation first.
  const int32_t s = ShadowState.TileUv;
  const TerrainHeight g = TerrainQueries.GetSurfaceHeightAt(field, point.p.x, point.p.y);
  if (!g.ok) return false;
  const int32_t twoR = int32_t(2 * int64_t(r) < INT32_MAX ? 2 * r : INT32_MAX);
  if (g.height < point.p.z) {
    const int32_t len =
        TerrainQueries.TraceRayToGroundClamped(field, point.p.x, point.p.y, point.p.z, h, e, twoR);
    if (len != RAY_NO_HIT) {
      point.len = len;
      point.p = Plus(point.p, AnglesToVector(e, h, len));
      return true;
    }
    // The sun ray met no ground within twoR. A second ray starts from its far end at right angles
    // to it, down and back: with e at minus an eighth turn it also descends an eighth turn, in the
    // opposite azimuth. Its length is limited to the tile left below the point, so t = s / 2
    // allows r.
    if (s - point.t == 0) return false;
    const int32_t across = int32_t(int64_t(twoR) * (s - point.t) / s);
    point.len = twoR;
    point.p = Plus(point.p, AnglesToVector(e, h, twoR));
    const int32_t downElevation = Sub32(-ANGLE_QUARTER, e);
    const int32_t backAzimuth = Add32(h, ANGLE_HALF);
    const int32_t m = TerrainQueries.TraceRayToGround(field, point.p.x, point.p.y, point.p.z, backAzimuth,
                                                      downElevation, across);
    if (m == RAY_NO_HIT) return false;
    point.p = Plus(point.p, AnglesToVector(downElevation, backAzimuth, m));
    // Moving m along the second ray shifts v by m / 2r of the tile, which keeps the texture in
    // step with the point. Past the tile's end the shadow is dropped.
    point.t = int32_t(point.t + ((int64_t(m) * s / r) >> 1));
    return point.t <= s;
  }
  // The point lies at or under the surface. It is lifted by at most r, and v moves in proportion
  // to d * cos(e) to match. Length 0 gives it the strongest colour.
  const int64_t d = int64_t(g.height) - point.p.z < r ? int64_t(g.height) - point.p.z : r;
  point.len = 0;
  point.t = int32_t(point.t - int64_t(s) * ((d * CosOf(e)) >> 29) / r);
  if (point.t >= 0) {
    point.p.z = int32_t(point.p.z + d);
    return true;
  }
  // The lift would push v off the tile, so v is held at 0 and the point found anew: back twoR
  // against the sun ray, then traced down along it.
  point.t = 0;
  point.p = Minus(point.p, AnglesToVector(e, h, twoR));
  const int32_t hit = TerrainQueries.TraceRayToGroundClamped(field, point.p.x, point.p.y, point.p.z, h, e, twoR);
  if (hit == RAY_NO_HIT) return false;
  point.p = Plus(point.p, AnglesToVector(e, h, hit));
  return true;
}

}  // namespace

// Fades the shadow with the ray's length. Up to 0x1000 the index is clamped to 255; at 0x3000 it
// is 0x2000 >> 6 = 128, an alpha word of 2056; from 0x5000 on it is 0. The ramp's colour words are
// zero, so the result is black, with its alpha scaled by half the object's alpha.
uint32_t ShadowFanColour(uint32_t objectColour, int32_t len) {
  const int32_t a = Clamp((SHADOW_RAY_FADE_LENGTH - len) >> 6, 0, 255);
  const ColourWords ramp{{0, 0, 0, AlphaRampAlpha(uint32_t(a))}};
  return PackWords(MulHiWords(ramp, WidenColour((objectColour >> 1) | 0x00FFFFFFu, 4)));
}

int32_t AlphaRampAlpha(uint32_t index) { return int32_t((257u * (index & 0xFF)) >> 4); }

// The tile is settled first because it is the frame's lower bound, so a frame holds a whole number
// of tiles: tile 48 and frame 20 become 32 and 32.
ShadowSizes ClampShadowSizes(uint32_t frameCount, uint32_t tileSize, uint32_t frameSize) {
  const uint32_t tile = PowerOfTwoIn(tileSize, SHADOW_TILE_MIN, SHADOW_TILE_MAX);
  const uint32_t frame = PowerOfTwoIn(frameSize, tile, SHADOW_FRAME_MAX);
  const uint32_t count = frameCount < 1 ? 1 : (frameCount > SHADOW_FRAME_COUNT_MAX ? SHADOW_FRAME_COUNT_MAX : frameCount);
  return {count, tile, frame};
}

// Builds header, palette, frame table and pixels in one block, the frames back to back. The old
// texture is freed first, so a failure leaves none at all. ShadowState is filled only after each
// step has succeeded; before that, a failing step releases the earlier allocations.
Status CreateShadowTexture(uint32_t frameCount, uint32_t tileSize, uint32_t frameSize) {
  FreeShadowTexture();
  const ShadowSizes sizes = ClampShadowSizes(frameCount, tileSize, frameSize);
  const uint32_t n = sizes.frameCount, t = sizes.tileSize, f = sizes.frameSize;
  // Twice the tile in each direction: the blur reads past the tile's edges, and the border stays
  // zero because only the inner window is written later.
  const Result<void*> work = KernelVectors.MemoryVectors.Allocate(4 * t * t);
  if (work.Failed()) return Status(work);
  std::memset(work.value, 0, 4 * t * t);
  const uint32_t total = n * (f * f + uint32_t(sizeof(GfxFrame))) + SHADOW_FRAME_TABLE;
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(total);
  if (block.Failed()) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(work.value));
    return Status(block);
  }
  auto* bytes = static_cast<uint8_t*>(block.value);
  std::memset(bytes, 0, total);
  WriteU32(bytes + RH_TAG, TAG_GFX);
  WriteU32(bytes + RH_TOTAL_SIZE, total);
  WriteU32(bytes + GFX_FRAME_COUNT, n);
  WriteU32(bytes + GFX_PALETTE_COUNT, 1);
  WriteU32(bytes + GFX_FRAME_TABLE_OFFSET, SHADOW_FRAME_TABLE);
  for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i)
    WriteU32(bytes + GFX_PALETTES + i * PALETTE_ENTRY_BYTES, SHADOW_PALETTE_ENTRY_BASE + i * 0x01000000u);
  const uint32_t pixels = SHADOW_FRAME_TABLE + uint32_t(sizeof(GfxFrame)) * n;
  for (uint32_t i = 0; i < n; ++i) {
    const GfxFrame frame{int32_t(f), int32_t(f), 0, pixels + i * f * f, 0, 0, f, f};
    WriteRecord(bytes + SHADOW_FRAME_TABLE + i * sizeof(GfxFrame), sizeof(GfxFrame), frame);
  }
  const Result<TextureSet*> set = SceneVectors.PrepareTextureSet(reinterpret_cast<GfxResource*>(bytes));
  if (set.Failed()) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(block.value));
    IgnoreFailure(KernelVectors.MemoryVectors.Free(work.value));
    return Status(set);
  }
  ShadowState = ShadowStateBlock{};
  ShadowState.Texture = reinterpret_cast<GfxResource*>(bytes);
  ShadowState.Set = set.value;
  ShadowState.Work = static_cast<uint8_t*>(work.value);
  ShadowState.WorkWindow = ShadowState.Work + (t / 2) * (2 * t) + t / 2;
  ShadowState.FrameCount = n;
  ShadowState.TileSize = t;
  ShadowState.FrameSize = f;
  ShadowState.TileUv = int32_t(uint32_t(0x100000u * t / f));
  ShadowState.HalfExtent = int32_t(((t >> 1) - 1) << 12);
  BeginShadowPass();
  return Success();
}

Status CreateShadowTextureFromSettings() {
  return CreateShadowTexture(GetSettingDword(DEFAULT_SHADOW_FRAME_COUNT, SETTING_SHADOW_FRAME_COUNT),
                             GetSettingDword(DEFAULT_SHADOW_TILE_SIZE, SETTING_SHADOW_TILE_SIZE),
                             GetSettingDword(DEFAULT_SHADOW_FRAME_SIZE, SETTING_SHADOW_FRAME_SIZE));
}

// The set goes before the texture block it was prepared from. The final reset makes a second call
// do nothing.
void FreeShadowTexture() {
  if (ShadowState.Set != nullptr) SceneVectors.UnprepareTextureSet(ShadowState.Set);
  if (ShadowState.Texture != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(ShadowState.Texture));
  if (ShadowState.Work != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(ShadowState.Work));
  ShadowState = ShadowStateBlock{};
}

uint8_t* ShadowPixels() {
  return GfxBytes(ShadowState.Texture) + SHADOW_FRAME_TABLE + sizeof(GfxFrame) * ShadowState.FrameCount;
}

uint8_t* ShadowTileCentre() { return ShadowPixels() + ShadowState.CentreOffset; }

void BeginShadowPass() {
  if (ShadowState.Texture == nullptr) return;
  ShadowState.Margin = 4 * SceneState.TextureDetailShift;
  if (ShadowState.Margin >= ShadowState.TileSize) ShadowState.Margin = ShadowState.TileSize - 1;
  ShadowState.Column = ShadowState.Row = ShadowState.Frame = 0;
  ShadowState.UOffset = ShadowState.VOffset = 0;
  // Row T / 2, column T / 2 of the first tile: for frame 64 and tile 32, 65 * 32 / 2 = 1040 = 16 *
  // 64 + 16.
  ShadowState.CentreOffset = ((ShadowState.FrameSize + 1) * ShadowState.TileSize) / 2;
  ShadowState.Full = false;
  std::memset(ShadowPixels(), 0, size_t(FrameBytes()) * ShadowState.FrameCount);
}

// Steps through columns, rows, then frames. With frame 64 and tile 32 the centre offset runs 1040,
// 1072, 3088, 3120, 5136; the last is 1040 in the second frame, since frames lie back to back and
// the row step alone carries it over. Once the last frame is used up, Full refuses more shadows
// until the next pass.
void AdvanceShadowTile() {
  ShadowStateBlock& s = ShadowState;
  const uint32_t t = s.TileSize, f = s.FrameSize;
  s.Column += t;
  s.CentreOffset += t;
  s.UOffset += s.TileUv;
  if (s.Column < f) return;
  s.Column = 0;
  s.UOffset = 0;
  s.CentreOffset += t * f - f;
  s.Row += t;
  s.VOffset += s.TileUv;
  if (s.Row < f) return;
  s.Row = 0;
  s.VOffset = 0;
  if (++s.Frame >= s.FrameCount) s.Full = true;
}

// Frame counts the finished frames. The one in progress is added only if a tile of it was used, so
// untouched frames cost no update.
void EndShadowPass() {
  if (ShadowState.Set == nullptr) return;
  for (uint32_t f = 0; f < ShadowState.Frame && f < ShadowState.FrameCount; ++f)
    SceneVectors.UpdateTextureFrameAlpha(ShadowState.Set, f);
  if (!ShadowState.Full && (ShadowState.Column != 0 || ShadowState.Row != 0))
    SceneVectors.UpdateTextureFrameAlpha(ShadowState.Set, ShadowState.Frame);
}

// Scanline fill around the tile's centre, in coordinates with 12 fraction bits. The swaps sort the
// corners by y, making a to c the long edge while b splits the other side.
void FillShadowTriangle(const ModelVertex* a, const ModelVertex* b, const ModelVertex* c) {
  if (a->ScreenY > b->ScreenY) std::swap(a, b);
  if (b->ScreenY > c->ScreenY) std::swap(b, c);
  if (a->ScreenY > b->ScreenY) std::swap(a, b);
  const int32_t half = ShadowState.HalfExtent;
  if (c->ScreenY < -half || a->ScreenY > half) return;
  const int32_t top = Clamp(a->ScreenY, -half, half) >> 12;
  const int32_t bottom = Clamp(c->ScreenY, -half, half) >> 12;
  uint8_t* centre = ShadowTileCentre();
  const int32_t pitch = int32_t(ShadowState.FrameSize);
  // Bottom row and right column are exclusive. For a tile of 32 the clamps limit writes to -15..14
  // within the tile's -16..15, leaving a one-pixel rim.
  for (int32_t row = top; row < bottom; ++row) {
    const int32_t y = row << 12;
    const int32_t longX = EdgeX(a, c, y);
    const int32_t shortX = y < b->ScreenY ? EdgeX(a, b, y) : EdgeX(b, c, y);
    const int32_t left = Clamp(longX < shortX ? longX : shortX, -half, half) >> 12;
    const int32_t right = Clamp(longX < shortX ? shortX : longX, -half, half) >> 12;
    if (right > left) std::memset(centre + row * pitch + left, SHADOW_INK, size_t(right - left));
  }
}

// Applies the 5 by 5 kernel with its taps T / 16 pixels apart, 2 for a tile of 32, so softness
// stays in proportion to the tile. It reads a copy in the work buffer because the result
// overwrites the tile. Taps reach at most T / 8 outside the window, within its zero border of T /
// 2.
void BlurShadowTile() {
  const int32_t t = int32_t(ShadowState.TileSize), pitch = int32_t(ShadowState.FrameSize), work = 2 * t;
  uint8_t* tile = ShadowTileCentre() - (t / 2) * pitch - t / 2;
  uint8_t* window = ShadowState.WorkWindow;
  for (int32_t y = 0; y < t; ++y)
    for (int32_t x = 0; x < t; ++x) window[y * work + x] = uint8_t(tile[y * pitch + x] >> 5);
  const int32_t step = t / 16;
  for (int32_t y = 0; y < t; ++y)
    for (int32_t x = 0; x < t; ++x) {
      uint32_t sum = 0;
      for (int dy = -BLUR_RADIUS; dy <= BLUR_RADIUS; ++dy)
        for (int dx = -BLUR_RADIUS; dx <= BLUR_RADIUS; ++dx)
          sum += BLUR_WEIGHTS[dy + BLUR_RADIUS][dx + BLUR_RADIUS] *
                 uint32_t(window[(y + dy * step) * work + x + dx * step]);
      tile[y * pitch + x] = uint8_t(sum);
    }
}

bool HasShadowMesh(const WorldObject* object) {
  if (object->Model != nullptr && object->Model->ShadowBlock != 0) return true;
  for (uint32_t i = AttachmentSlots(object); i-- > 0;)
    if (object->Attachments[i] != nullptr && HasShadowMesh(object->Attachments[i])) return true;
  return false;
}

// Also sets ShadowState.Reference to the object's origin, from which GrowBounds measures. The
// bounds start inside out, so if no vertex is found the minimum stays above the maximum and ok is
// false.
ShadowBounds ProjectShadowBounds(const WorldObject* object) {
  ShadowState.Reference = {object->Transform.t[0], object->Transform.t[1], object->Transform.t[2]};
  ShadowBounds b{false, 0x7FFFFFFF, int32_t(0x80000001u), 0x7FFFFFFF, int32_t(0x80000001u)};
  GrowBounds(object, b);
  b.ok = b.minX <= b.maxX && b.minY <= b.maxY;
  return b;
}

// Returns whether a part matched, in the object or its attachments. Reference and TileProjection
// must already be set for this object. The projected positions go into the model's own vertices,
// so they last only until the next object with the same model is drawn.
bool DrawShadowParts(WorldObject* object, bool soft) {
  bool drawn = false;
  ModelBlock* block = GetShadowBlock(object->Model);
  if (block != nullptr) {
    const Matrix34 world = RelativeWorld(object);
    Matrix34 tile;
    MultiplyMatricesScaled(&tile, &world, &ShadowState.TileProjection);
    ModelPart* part = FirstPart(block);
    for (uint32_t p = 0; p < block->PartCount; ++p, part = NextPart(part)) {
      if (((part->Flags & PART_SOFT) != 0) != soft) continue;
      drawn = true;
      ModelVertex* vertices = part->Vertices();
      for (uint32_t v = 0; v < part->VertexCount; ++v) {
        PointXY xy;
        TransformPointXYScaled(&xy, &vertices[v].Position, &tile);
        vertices[v].ScreenX = xy.x;
        vertices[v].ScreenY = xy.y;
      }
      const ModelFace* faces = part->Faces();
      for (uint32_t i = 0; i < part->FaceCount; ++i)
        FillShadowTriangle(FaceVertex(object->Model, &faces[i], 0), FaceVertex(object->Model, &faces[i], 1),
                           FaceVertex(object->Model, &faces[i], 2));
    }
  }
  // The call stands left of the || so that it still runs when drawn is already true.
  ForEachAttachment(object, [&drawn, soft](WorldObject* k) { drawn = DrawShadowParts(k, soft) || drawn; });
  return drawn;
}

// The checks that can fail come before the tile is touched, so an early return leaves it blank and
// the cursor in place for the next object.
void RenderObjectShadow(WorldObject* object, WorldView* view) {
  ShadowStateBlock& s = ShadowState;
  if (s.Texture == nullptr || s.Full || view == nullptr || view->Field == nullptr || !HasShadowMesh(object)) return;
  const int32_t r = int32_t(object->Radius);
  if (r <= 0) return;
  const Vector3 position{object->Transform.t[0], object->Transform.t[1], object->Transform.t[2]};
  const Vector3 eye{SceneState.CameraX, SceneState.CameraY, SceneState.CameraZ};
  const Vector3 d = Minus(position, eye);
  // A shadow can reach into view from an object outside it, so the limit is 2.25 radii: r = 0x1000
  // allows 0x2400 beyond a plane.
  for (const Vector3& plane : SceneState.FrustumPlanes)
    if (int64_t(DotProduct28(&plane, &d)) > (int64_t(9) * r) >> 2) return;
  Vector3 c;
  TransformPoint(&c, &position, &SceneState.ViewMatrix);
  const int64_t modelRadius = object->Model != nullptr ? object->Model->Radius : 0;
  if (int64_t(c.z) - SceneState.NearDistance <= modelRadius) return;

  const ShadowBounds b = ProjectShadowBounds(object);
  if (!b.ok) return;
  const int32_t h = view->SunAzimuth, e = view->SunElevation;
  const int32_t side = int32_t(uint32_t(h + ANGLE_QUARTER) & ANGLE_MASK);
  const int32_t cx = int32_t((int64_t(b.minX) + b.maxX) >> 1), cy = int32_t((int64_t(b.minY) + b.maxY) >> 1);
  // Moves the reference from the object's origin to the middle of its light-space box. The fan is
  // laid out around it and DrawShadowParts subtracts it through RelativeWorld, so both share one
  // centre.
  s.Reference = Minus(s.Reference, AnglesToVector(0, side, cx));
  s.Reference = Minus(s.Reference, AnglesToVector(Add32(e, ANGLE_QUARTER), h, cy));
  const int32_t extentX = int32_t((int64_t(b.maxX) - b.minX) >> 1), extentY = int32_t((int64_t(b.maxY) - b.minY) >> 1);
  const Vector3 hx = AnglesToVector(0, side, extentX);
  const Vector3 uy = AnglesToVector(Add32(e, ANGLE_QUARTER), h, extentY);
  const Vector3 q = s.Reference;
  // The far edge stops 0x1000 short of S to stay off the next tile. S = 0x80000 gives 0, 0x20000,
  // 0x40000, 0x60000 and 0x7F000.
  const int32_t S = s.TileUv, last = S - 0x1000, halfS = S >> 1, quarterS = S >> 2, threeQ = halfS + quarterS;
  const Vector3 hh = Half(hx), uh = Half(uy);
  // Points 0 to 3 are the corners, 4 to 7 the edge middles, 8 to 11 the inner quarter points;
  // FAN_TRIANGLES depends on this order.
  FanPoint points[SHADOW_FAN_POINTS] = {
      {Plus(Plus(q, hx), uy), 0, 0, 0},          {Minus(Plus(q, hx), uy), last, 0, 0},
      {Plus(Minus(q, hx), uy), 0, last, 0},      {Minus(Minus(q, hx), uy), last, last, 0},
      {Plus(q, hx), halfS, 0, 0},                {Minus(q, hx), halfS, last, 0},
      {Plus(q, uy), 0, halfS, 0},                {Minus(q, uy), last, halfS, 0},
      {Plus(Plus(q, hh), uh), quarterS, quarterS, 0}, {Minus(Plus(q, hh), uh), threeQ, quarterS, 0},
      {Plus(Minus(q, hh), uh), quarterS, threeQ, 0},  {Minus(Minus(q, hh), uh), threeQ, threeQ, 0},
  };

  const Matrix34& light = SceneState.LightMatrix;
  // Width and height are scaled separately to fill the tile whatever the proportions; the fan,
  // spanned by the same extents, undoes the stretch.
  const int64_t sx = TileScale(int32_t((int64_t(b.maxX) - b.minX))), sy = TileScale(int32_t(int64_t(b.maxY) - b.minY));
  s.TileProjection = Matrix34{};
  for (int j = 0; j < 3; ++j) {
    s.TileProjection.R[0][j] = int32_t((light.R[0][j] * sx) >> 28);
    s.TileProjection.R[1][j] = int32_t((light.R[1][j] * sy) >> 28);
  }

  for (FanPoint& point : points)
    if (!DropPoint(point, view->Field, e, h, r)) return;

  PrimitiveList* list = view->DrawList;
  TriangleRecord* fan = ReserveShadowFan(list);
  if (fan == nullptr) return;
  TriangleVertex vertices[SHADOW_FAN_POINTS];
  for (uint32_t i = 0; i < SHADOW_FAN_POINTS; ++i) {
    Vector3 camera;
    TransformPoint(&camera, &points[i].p, &SceneState.ViewMatrix);
    // The fan is not clipped, so one point nearer than the near distance gives the reserved
    // records back and drops the shadow.
    if (camera.z < SceneState.NearDistance) {
      ReleaseShadowFan(list);
      return;
    }
    const ScreenPoint screen = ProjectPoint(&camera);
    TriangleVertex& v = vertices[i];
    v.ScreenX = screen.x;
    v.ScreenY = screen.y;
    v.CameraX = camera.x;
    v.CameraY = camera.y;
    // Only the depth is pulled nearer, so the fan can win over the ground it lies on without
    // shifting on screen.
    v.CameraZ = uint32_t(camera.z - SHADOW_FAN_DEPTH_BIAS);
    v.U = s.UOffset + points[i].u;
    v.V = s.VOffset + points[i].t;
    v.Colour = ShadowFanColour(object->Colour, points[i].len);
  }
  TextureEntry* entry = &s.Set->Entries()[s.Frame];
  for (uint32_t k = 0; k < SHADOW_FAN_RECORDS; ++k) {
    TriangleRecord& record = fan[k];
    std::memset(&record, 0, sizeof(record));
    for (int corner = 0; corner < 3; ++corner) record.Vertex[corner] = vertices[FAN_TRIANGLES[k][corner]];
    record.Colour = 0;
    record.Texture = entry;
    record.Flags = SHADOW_FAN_FLAGS;
  }
  // Soft parts go first because the blur rewrites the whole tile; hard parts drawn before it would
  // lose their sharp edges.
  if (DrawShadowParts(object, true)) BlurShadowTile();
  DrawShadowParts(object, false);
  AdvanceShadowTile();
}
