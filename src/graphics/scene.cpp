/*
 * Keeps the camera, projection, light and frustum in the global SceneState and fills the
 * SceneVectors slots with software routines. SetCamera stores the near distance and zoom that
 * SetViewport and BuildFrustumPlanes read, so both have to run again after it changes them.
 * SetViewport in turn leaves the scale and centre that ProjectPoint uses. Texture sets are single
 * blocks, made by PrepareTextureSetDefault and released by UnprepareTextureSetDefault. Nothing
 * here locks the shared state.
 */
#include "graphics/scene.h"

#include <cstring>

#include "graphics/images.h"
#include "graphics/model_render.h"
#include "graphics/primitive_list.h"
#include "graphics/rasterizer.h"
#include "platform/kernel_vectors.h"

namespace {

constexpr int32_t CAMERA_UP_AZIMUTH = 0xc000;
constexpr uint32_t VIEWPORT_CLEAR_COLOUR = 0xFF000000u;

SceneStateBlock InitialSceneState() {
  SceneStateBlock s{};
  s.LodDistance = DEFAULT_LOD_DISTANCE;
  return s;
}

// The two file slots stay null until something else fills them, so a caller has to test them
// first.
constexpr SceneVectorTable DEFAULT_SCENE_VECTORS = {
    .ClearViewport = ClearViewportSoftware,
    .DrawTriangleList = DrawTriangleListSoftware,
    .BeginScene = BeginSceneDefault,
    .EndScene = EndSceneDefault,
    .ReloadTextures = ReloadTexturesDefault,
    .LoadTextureSetFile = nullptr,  // loading a set from a file needs the resource file loader
    .FreeTextureSetFile = nullptr,
    .PrepareTextureSet = PrepareTextureSetDefault,
    .UnprepareTextureSet = UnprepareTextureSetDefault,
    .UpdateTextureFrame = UpdateTextureFrameDefault,
    .UpdateTextureFrameAlpha = UpdateTextureFrameDefault,
    .SortDrawList = SortDrawList,
    .RenderObjectToImage = RenderObjectToImage,
};

// Shared by all texture sets and not rewound by ResetSceneState.
uint32_t NextTextureOrdinal = 1;

// 2^n for the half widths of the view; shifts outside 0..30 give 0 or the
// largest power that fits.
int32_t PowerOfTwo(int32_t n) {
  if (n < 0) return 0;
  return n > 30 ? 1 << 30 : 1 << n;
}

// Adds as unsigned so that overflow wraps instead of being undefined; 0x7FFFFFFF + 1 gives the
// lowest int32_t.
int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

Vector3 Plus(const Vector3& a, const Vector3& b) { return {Add32(a.x, b.x), Add32(a.y, b.y), Add32(a.z, b.z)}; }

// log2 of a power of two the fillers can address; -1 otherwise.
int32_t TextureLog2(uint32_t size) {
  // Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, 96 & 95 is 64.
  // Zero is refused first because __builtin_ctz(0) is undefined.
  if (size == 0 || (size & (size - 1)) != 0) return -1;
  const int32_t log2 = __builtin_ctz(size);
  return uint32_t(log2) <= MAX_TEXTURE_LOG2 ? log2 : -1;
}

}  // namespace

SceneStateBlock SceneState = InitialSceneState();
SceneVectorTable SceneVectors = DEFAULT_SCENE_VECTORS;

void ResetSceneState() {
  SceneState = InitialSceneState();
  SceneVectors = DEFAULT_SCENE_VECTORS;
}

void SetSceneClipRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Whole pixels become 20.12, so 320 is stored as 1310720. The shift is done unsigned to keep
  // negative edges well defined.
  SceneState.ClipX1 = int32_t(uint32_t(x1) << 12);
  SceneState.ClipY1 = int32_t(uint32_t(y1) << 12);
  SceneState.ClipX2 = int32_t(uint32_t(x2) << 12);
  SceneState.ClipY2 = int32_t(uint32_t(y2) << 12);
}

void SetCamera(int32_t x, int32_t y, int32_t z, int32_t nearDistance, int32_t yaw, int32_t pitch, int32_t zoom) {
  SceneState.CameraX = x;
  SceneState.CameraY = y;
  SceneState.CameraZ = z;
  SceneState.NearDistance = nearDistance;
  SceneState.CameraYaw = yaw;
  SceneState.CameraPitch = pitch;
  SceneState.ZoomShift = zoom;
  Matrix34 rotation{};
  BuildRotationMatrix(&rotation, Add32(ANGLE_QUARTER, -yaw), pitch, CAMERA_UP_AZIMUTH);
  Matrix34 translation{};
  // An identity rotation with the negated camera position as its offset, which moves the camera to
  // the origin.
  for (int i = 0; i < 3; ++i) translation.R[i][i] = Q28_ONE;
  translation.t[0] = int32_t(0u - uint32_t(x));
  translation.t[1] = int32_t(0u - uint32_t(y));
  translation.t[2] = int32_t(0u - uint32_t(z));
  MultiplyMatrices(&SceneState.ViewMatrix, &translation, &rotation);
  // The half width of the view at the near distance is 4096 at zoom 0 and halves with each zoom
  // step; its angle follows from that width over the near distance.
  SceneState.HalfFieldOfView = Atan2Angle(PowerOfTwo(12 - zoom), nearDistance);
}

void SetViewport(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The midpoint is half the sum, so the shift is 11 instead of 12: 0 and 640 give 640 * 2048 =
  // 1310720, which is 320.0. An odd sum keeps its half pixel.
  SceneState.ScreenCentreX = int32_t(uint32_t(int64_t(x1) + x2) << 11);
  SceneState.ScreenCentreY = int32_t(uint32_t(int64_t(y1) + y2) << 11);
  const int64_t product = int64_t(int64_t(x2) - x1) * SceneState.NearDistance;
  const int32_t zoom = SceneState.ZoomShift;
  uint32_t p;
  // P is width * near distance * 2^(zoom - 1). Width 640, near distance 4096 and zoom 0 give
  // 2621440 >> 1 = 1310720. The cases keep every shift count in range: a left shift of 32 or more
  // yields 0, a right shift stops at 63, and only the low 32 bits are kept.
  if (zoom > 1)
    p = zoom - 1 < 32 ? uint32_t(uint64_t(product)) << (zoom - 1) : 0;
  else if (zoom == 1)
    p = uint32_t(uint64_t(product));
  else
    p = uint32_t(uint64_t(product >> (1 - zoom < 63 ? 1 - zoom : 63)));
  SceneState.ProjectionFactor = int32_t(p);
  SceneState.ProjectionScale = int64_t(int32_t(p)) * 4096;
}

// For a positive scale, any z above this limit keeps ProjectionScale / z below 2^32.
int32_t ProjectionLimit() { return int32_t(SceneState.ProjectionScale >> 32); }

ScreenPoint ProjectPoint(const Vector3* v) {
  // The result for a rejected point is also a valid screen position, so a caller that must tell
  // them apart compares z with ProjectionLimit() itself.
  if (v->z <= ProjectionLimit()) return {0, 0};
  // The quotient can pass 32 bits for points just beyond the limit.
  const int64_t q = SceneState.ProjectionScale / v->z;
  const auto axis = [q](int32_t c, int32_t centre) {
    // With P = 1310720 and z = 4096, q is 1310720; c = 4096 then gives 1310720, or 320 pixels from
    // the centre, the edge of a viewport 640 wide. The centre is added with wraparound.
    return int32_t(uint32_t(int64_t((static_cast<__int128>(c) * q) >> 12)) + uint32_t(centre));
  };
  return {axis(v->x, SceneState.ScreenCentreX), axis(v->y, SceneState.ScreenCentreY)};
}

void SetLightDirection(AngleDirection sun) {
  const int32_t elevation = sun.elevation, azimuth = sun.azimuth;
  SceneState.LightElevation = elevation;
  SceneState.LightAzimuth = azimuth;
  SceneState.LightVector = AnglesToUnitVector(elevation, azimuth);
  // Cleared so that nothing of the previous light direction can remain in the matrix.
  SceneState.LightMatrix = Matrix34{};
  BuildRotationMatrix(&SceneState.LightMatrix, Add32(ANGLE_QUARTER, -azimuth), elevation, CAMERA_UP_AZIMUTH);
}

void SetSceneColours(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, uint32_t c5, uint32_t c6,
                     uint32_t c7) {
  const uint32_t colours[SCENE_COLOUR_COUNT] = {c0, c1, c2, c3, c4, c5, c6, c7};
  std::memcpy(SceneState.SceneColours, colours, sizeof(colours));
}

// Each plane holds the camera and one edge of the view rectangle at the near distance; its normal
// is the cross product of that edge's direction and a vector to the edge. The camera position is
// not used, so the planes suit points taken relative to the camera. The same half width w serves
// both axes.
void BuildFrustumPlanes() {
  const int32_t w = PowerOfTwo(12 - SceneState.ZoomShift);
  const int32_t yaw = SceneState.CameraYaw, pitch = SceneState.CameraPitch;
  const Vector3 f = AnglesToVector(pitch, yaw, SceneState.NearDistance);
  const Vector3 l = AnglesToVector(0, Add32(yaw, ANGLE_QUARTER), w);
  const Vector3 r = AnglesToVector(0, Add32(yaw, -ANGLE_QUARTER), w);
  const Vector3 u = AnglesToVector(Add32(pitch, ANGLE_QUARTER), yaw, w);
  const Vector3 d = AnglesToVector(Add32(pitch, -ANGLE_QUARTER), yaw, w);
  Vector3* planes = SceneState.FrustumPlanes;
  const Vector3 fl = Plus(f, l), fr = Plus(f, r), fu = Plus(f, u), fd = Plus(f, d);
  // The operand order decides which way a normal points; swapping the two turns the plane around.
  CrossProduct12(&planes[FRUSTUM_LEFT], &fl, &u);     // U x (F + L)
  CrossProduct12(&planes[FRUSTUM_RIGHT], &u, &fr);    // (F + R) x U
  CrossProduct12(&planes[FRUSTUM_TOP], &fu, &r);      // R x (F + U)
  CrossProduct12(&planes[FRUSTUM_BOTTOM], &r, &fd);   // (F + D) x R
  // The raw lengths vary with near distance and zoom; at unit length a dot product with the normal
  // is a distance.
  for (uint32_t i = 0; i < 4; ++i) NormalizeVector(&planes[i], &planes[i]);
}

void SetCurrentDrawList(PrimitiveList* list) { SceneState.CurrentDrawList = list; }

void ClearViewportSoftware(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // A failed lock skips only the colour fill and its matching Unlock; the depth buffer is cleared
  // in either case.
  if (GraphicsVectors.Lock().Ok()) {
    if (DisplaySurface != nullptr && GraphicsVectors.FillRectBlend != nullptr)
      GraphicsVectors.FillRectBlend(DisplaySurface, VIEWPORT_CLEAR_COLOUR, x1, y1, x2, y2, ClipRect{x1, y1, x2, y2});
    GraphicsVectors.Unlock();
  }
  ClearDepthBuffer();
}

// Empty routines keep these slots non-null, so they can be called without a test.
void BeginSceneDefault() {}
void EndSceneDefault() {}
void ReloadTexturesDefault() {}
void UpdateTextureFrameDefault(TextureSet*, uint32_t) {}

// Returns one block with the header followed by an entry per frame, to be released through
// UnprepareTextureSetDefault. The entries point into the bytes of gfx, which must therefore
// outlive the set.
Result<TextureSet*> PrepareTextureSetDefault(GfxResource* gfx) {
  const Result<GfxResource*> prepared = GraphicsVectors.PrepareGfx(gfx);
  if (prepared.Failed()) return Status(prepared);
  const uint8_t* bytes = GfxBytes(gfx);
  const uint32_t frameCount = ReadU32(bytes + GFX_FRAME_COUNT);
  // Computed in 64 bits so that a huge frame count fails the check below instead of wrapping to a
  // small allocation. Ten frames take 16 + 10 * 48 = 496 bytes.
  const uint64_t size = sizeof(TextureSet) + uint64_t(frameCount) * sizeof(TextureEntry);
  if (size > UINT32_MAX) return Failure(ERROR_GFX_INVALID);
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(uint32_t(size));
  if (block.Failed()) return Status(block);
  auto* set = static_cast<TextureSet*>(block.value);
  set->Gfx = gfx;
  set->FrameCount = frameCount;
  set->Unused = 0;
  const uint32_t frameTable = ReadU32(bytes + GFX_FRAME_TABLE_OFFSET);
  for (uint32_t i = 0; i < frameCount; ++i) {
    FrameView view;
    const bool found = LookupFrame(gfx, i, view);
    // Larger textures than the fillers can address are refused here rather
    // than drawn wrongly.
    const int32_t log2Width = found ? TextureLog2(view.Frame.StoredWidth) : -1;
    const int32_t log2Height = found ? TextureLog2(view.Frame.StoredHeight) : -1;
    // One unusable frame refuses the whole set, so the block is freed before returning; found
    // tells a missing frame from a bad size.
    if (log2Width < 0 || log2Height < 0) {
      IgnoreFailure(KernelVectors.MemoryVectors.Free(set));
      return Failure(found ? ERROR_TEXTURE_SIZE : ERROR_GFX_INVALID);
    }
    TextureEntry& entry = set->Entries()[i];
    // The allocated block is not assumed to be zero; this also leaves Driver null, as software
    // rendering expects.
    std::memset(&entry, 0, sizeof(entry));
    entry.FrameIndex = i;
    entry.Log2Width = uint32_t(log2Width);
    entry.Gfx = gfx;
    entry.Log2Height = uint32_t(log2Height);
    entry.Frame = reinterpret_cast<const GfxFrame*>(bytes + frameTable + i * sizeof(GfxFrame));
    entry.SortOrdinal = NextTextureOrdinal;
    // After TEXTURE_ORDINAL_LIMIT - 1 the count returns to 1, so 0 is never handed out.
    NextTextureOrdinal = NextTextureOrdinal + 1 < TEXTURE_ORDINAL_LIMIT ? NextTextureOrdinal + 1 : 1;
  }
  return set;
}

GfxResource* UnprepareTextureSetDefault(TextureSet* set) {
  if (set == nullptr) return nullptr;
  // Read before the block that holds it is freed. The resource itself is not released here but
  // handed back to the caller.
  GfxResource* gfx = set->Gfx;
  IgnoreFailure(KernelVectors.MemoryVectors.Free(set));
  return gfx;
}
