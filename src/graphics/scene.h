// The 3D scene state every renderer shares: the replaceable scene routines,
// texture sets, camera and view matrix, the projection to 20.12 screen
// coordinates, clip rectangle, sun direction, frustum and scene colours.
#pragma once

#include <cstdint>

#include "graphics/graphics_vectors.h"
#include "platform/fixed_math.h"
#include "platform/result.h"

struct PrimitiveList;
struct GfxFrame;
struct DriverTexture;
struct WorldObject;
struct IconCamera;
struct IconLight;
struct IconColours;

constexpr uint32_t ERROR_TEXTURE_SIZE = 0x2f;
constexpr uint32_t SCENE_COLOUR_COUNT = 8;
constexpr int32_t DEFAULT_LOD_DISTANCE = 0x10000;
// The fillers address texels with 8 bits of texture coordinate per axis.
constexpr uint32_t MAX_TEXTURE_LOG2 = 8;
// Sort ordinals stay below the opaque key's layer bits.
constexpr uint32_t TEXTURE_ORDINAL_LIMIT = 0x10000000;

// One frame of a texture set. In memory the record holds full pointers; the
// sort ordinal stands in for the entry's address in the opaque sort key.
struct TextureEntry {
  DriverTexture* Driver;   // the driver's texture record, null under software rendering
  uint32_t Log2Width;
  uint32_t Log2Height;
  GfxResource* Gfx;
  const GfxFrame* Frame;
  uint32_t FrameIndex;
  uint32_t SortOrdinal;    // 1 to TEXTURE_ORDINAL_LIMIT - 1, fixed for the entry's life
  uint8_t DriverSpare[8];
};

struct TextureSet {
  GfxResource* Gfx;
  uint32_t FrameCount;
  uint32_t Unused;

  TextureEntry* Entries() { return reinterpret_cast<TextureEntry*>(this + 1); }
  const TextureEntry* Entries() const { return reinterpret_cast<const TextureEntry*>(this + 1); }
};
static_assert(sizeof(TextureSet) % alignof(TextureEntry) == 0);

// SceneColours slots.
enum : uint32_t {
  SCENE_COLOUR_SUN = 4,
  SCENE_COLOUR_AMBIENT = 5,
  SCENE_COLOUR_SPHERE_SUN = 6,
  SCENE_COLOUR_SPHERE_AMBIENT = 7,
};

// FrustumPlanes order.
enum : uint32_t { FRUSTUM_LEFT = 0, FRUSTUM_RIGHT = 1, FRUSTUM_TOP = 2, FRUSTUM_BOTTOM = 3 };

struct SceneStateBlock {
  uint32_t TextureDetailShift;
  uint32_t SceneFrameCount;
  uint32_t SceneTriangleCount;
  uint32_t SceneStateChangeCount;
  uint32_t SceneTextureUploadCount;
  int32_t CameraX, CameraY, CameraZ;
  int32_t NearDistance;
  int32_t CameraYaw, CameraPitch;
  int32_t ZoomShift;
  int32_t HalfFieldOfView;     // the half angle of the view
  int32_t ProjectionFactor;    // P
  int64_t ProjectionScale;     // P << 12
  int32_t ScreenCentreX, ScreenCentreY;  // 20.12
  PrimitiveList* CurrentDrawList;
  int32_t ClipX1, ClipY1, ClipX2, ClipY2;  // 20.12
  Matrix34 ViewMatrix;
  int32_t LightAzimuth, LightElevation;
  Vector3 LightVector;
  Matrix34 LightMatrix;
  Vector3 FrustumPlanes[4];
  uint32_t SceneColours[SCENE_COLOUR_COUNT];
  int32_t LodDistance;
};

extern SceneStateBlock SceneState;

struct SceneVectorTable {
  void (*ClearViewport)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);                    // 0
  void (*DrawTriangleList)(PrimitiveList* list, int32_t x1, int32_t y1, int32_t x2, int32_t y2);  // 1
  void (*BeginScene)();                                                                     // 2
  void (*EndScene)();                                                                       // 3
  void (*ReloadTextures)();                                                                 // 4
  Result<TextureSet*> (*LoadTextureSetFile)(const char16_t* name);                          // 5
  void (*FreeTextureSetFile)(TextureSet* set);                                              // 6
  Result<TextureSet*> (*PrepareTextureSet)(GfxResource* gfx);                               // 7
  GfxResource* (*UnprepareTextureSet)(TextureSet* set);                                     // 8
  void (*UpdateTextureFrame)(TextureSet* set, uint32_t frame);                              // 9
  void (*UpdateTextureFrameAlpha)(TextureSet* set, uint32_t frame);                         // 10
  void (*SortDrawList)(PrimitiveList* list, uint32_t dimFlag);                              // 11
  Result<GfxResource*> (*RenderObjectToImage)(WorldObject* const* objects, uint32_t count, uint32_t width,
                                              uint32_t height, const IconCamera* camera, const IconLight* light,
                                              const IconColours* colours);                  // 12
};
static_assert(sizeof(SceneVectorTable) == 13 * sizeof(void*));

extern SceneVectorTable SceneVectors;

struct ScreenPoint {
  int32_t x, y;  // 20.12
};

void SetSceneClipRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void SetCamera(int32_t x, int32_t y, int32_t z, int32_t nearDistance, int32_t yaw, int32_t pitch, int32_t zoom);
void SetViewport(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
ScreenPoint ProjectPoint(const Vector3* v);
int32_t ProjectionLimit();
void SetLightDirection(AngleDirection sun);
void SetSceneColours(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, uint32_t c5, uint32_t c6,
                     uint32_t c7);
void BuildFrustumPlanes();
void SetCurrentDrawList(PrimitiveList* list);

// Software defaults of the slots.
void ClearViewportSoftware(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void BeginSceneDefault();
void EndSceneDefault();
void ReloadTexturesDefault();
Result<TextureSet*> PrepareTextureSetDefault(GfxResource* gfx);
GfxResource* UnprepareTextureSetDefault(TextureSet* set);
void UpdateTextureFrameDefault(TextureSet* set, uint32_t frame);

// For tests: the scene state and the slots back to their start values.
void ResetSceneState();
