/*
 * Draws triangle lists through a Direct3D device. DrawTriangles3D picks a routine from
 * Direct3DStateTable by each record's flags; the routine sets the render states, fills
 * Direct3DVertices and selects the texture, and the fan is drawn straight afterwards.
 * Direct3DStateCache remembers what the device was last told, so that unchanged states are not
 * sent again, and it must therefore agree with the device. The texture code shares its
 * TextureHandle field and changes it when a texture is released or evicted. Drawing belongs
 * between BeginScene3D and EndScene3D.
 */
#include "graphics/drivers/direct3d_scene.h"

#include <cstring>

#include "graphics/drivers/direct3d_textures.h"
#include "graphics/drivers/directdraw_driver.h"
#include "graphics/rasterizer.h"
#include "graphics/scene.h"
#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "resources/string_tables.h"

namespace {
// The states assumed before anything is sent. A preset equal to them sends nothing, so a device
// must really start with these values.
constexpr Direct3DStateCacheBlock INITIAL_CACHE = {host::D3DFILTER_LINEAR, 1, host::D3DANTIALIAS_NONE, 1, 0,
                                                   host::D3DBLEND_ONE, host::D3DBLEND_ZERO, 0};
}

Direct3DStateCacheBlock Direct3DStateCache = INITIAL_CACHE;
// One buffer for all triangles: each record overwrites it, so it has to be drawn before the next
// one is converted. The fourth vertex counts only while FanVertexCount is 4.
host::D3DTLVERTEX Direct3DVertices[4] = {};
uint32_t FanVertexCount = 3;
// The empty rectangle equals no viewport that ClearViewport3D accepts, so the first valid one is
// sent.
ViewportRect LastViewportRect = {0, 0, 0, 0};

// Indexed by the PRESET_ values, with fields in the order source factor, destination factor, blend
// enable, depth write. PRESET_ALPHA and PRESET_ADDITIVE leave the depth buffer unwritten, so what
// is drawn behind them later still shows.
const Direct3DBlendPreset Direct3DBlendPresets[PRESET_COUNT] = {
    {host::D3DBLEND_ONE, host::D3DBLEND_ZERO, 0, 1},
    {host::D3DBLEND_SRCALPHA, host::D3DBLEND_INVSRCALPHA, 1, 1},
    {host::D3DBLEND_SRCALPHA, host::D3DBLEND_INVSRCALPHA, 1, 0},
    {host::D3DBLEND_SRCALPHA, host::D3DBLEND_INVSRCALPHA, 1, 1},
    {host::D3DBLEND_ONE, host::D3DBLEND_ONE, 1, 0},
};

namespace {

// Depths and texture coordinates carry 20 fraction bits, screen positions 12: a ScreenX of 6144 is
// pixel 1.5.
constexpr float DEPTH_SCALE = 1.0f / float(1 << 20);
constexpr float SCREEN_SCALE = 1.0f / 4096.0f;
constexpr float UNTEXTURED_RHW = float(1 << 20);
// A quarter of the untextured scale. Perspective texturing divides one interpolated value by
// another, so a factor common to all three vertices cancels out.
constexpr float TEXTURED_RHW = float(1 << 18);

host::IDirect3DDevice2* Device() { return DisplayObjects.Device; }

void SetState(uint32_t state, uint32_t value) {
  if (Device()) Device()->SetRenderState(state, value);
}

// Sends only the states that differ from the cache. With `blendFactors` false the factors stay as
// they are in both cache and device, so the next preset still compares against the true values.
void ApplyPreset(const Direct3DBlendPreset& preset, bool blendFactors) {
  if (preset.DepthWrite != Direct3DStateCache.DepthWrite) {
    Direct3DStateCache.DepthWrite = preset.DepthWrite;
    SetState(host::D3DRENDERSTATE_ZWRITEENABLE, preset.DepthWrite);
  }
  if (preset.BlendEnable != Direct3DStateCache.BlendEnable) {
    Direct3DStateCache.BlendEnable = preset.BlendEnable;
    SetState(host::D3DRENDERSTATE_BLENDENABLE, preset.BlendEnable);
    if (preset.BlendEnable) {
      const host::D3DDEVICEDESC* desc = CurrentDeviceDescription();
      // Checked only when blending goes from off to on: a device that cannot blend interpolated
      // alpha gets stippled alpha instead.
      if (desc && (desc->dpcTriCaps.dwShadeCaps & host::D3DPSHADECAPS_ALPHAGOURAUDBLEND) == 0)
        SetState(host::D3DRENDERSTATE_STIPPLEDALPHA, 1);
    }
  }
  if (!blendFactors) return;
  if (preset.SourceBlend != Direct3DStateCache.SourceBlend) {
    Direct3DStateCache.SourceBlend = preset.SourceBlend;
    SetState(host::D3DRENDERSTATE_SRCBLEND, preset.SourceBlend);
  }
  if (preset.DestinationBlend != Direct3DStateCache.DestinationBlend) {
    Direct3DStateCache.DestinationBlend = preset.DestinationBlend;
    SetState(host::D3DRENDERSTATE_DESTBLEND, preset.DestinationBlend);
  }
}

// Multiplies all four bytes, alpha included.
uint32_t Modulate(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) out |= ModulateChannel((a >> (8 * k)) & 0xff, (b >> (8 * k)) & 0xff) << (8 * k);
  return out;
}

// Camera z is expected to be positive; a zero depth draws as the nearest one.
float Rhw(uint32_t z, float scale) { return scale / float(z == 0 ? 1 : z); }

// Fills the first three entries of Direct3DVertices from the record. The shifted U and V are
// written back into the record, so converting the same record again would shift them again.
void ConvertVertices(TriangleRecord* record, bool textured) {
  int32_t uShift = 0, vShift = 0;
  const TextureEntry* entry = record->Texture;
  if (textured && entry) {
    // The driver texture is a square with the frame's larger side, so the shorter axis is scaled
    // down. A 64 x 16 frame has m = 6 and vShift = 2: a V of 1 << 20, one frame height, becomes
    // 0.25, which is 16 of the 64 rows.
    const uint32_t m = entry->Log2Width > entry->Log2Height ? entry->Log2Width : entry->Log2Height;
    uShift = int32_t(m - entry->Log2Width);
    vShift = int32_t(m - entry->Log2Height);
  }
  for (int k = 0; k < 3; ++k) {
    TriangleVertex& v = record->Vertex[k];
    host::D3DTLVERTEX& out = Direct3DVertices[k];
    out.sx = float(v.ScreenX) * SCREEN_SCALE;
    out.sy = float(v.ScreenY) * SCREEN_SCALE;
    out.sz = float(v.CameraZ) * DEPTH_SCALE;
    out.rhw = Rhw(v.CameraZ, textured ? TEXTURED_RHW : UNTEXTURED_RHW);
    out.specular = 0;
    if (textured) {
      out.color = v.Colour;
      v.U >>= uShift;
      v.V >>= vShift;
      out.tu = float(v.U) * DEPTH_SCALE;
      out.tv = float(v.V) * DEPTH_SCALE;
    } else {
      out.color = Modulate(v.Colour, record->Colour);
      out.tu = out.tv = 0.0f;
    }
  }
}

// Handle 0 means no texture. A texture that cannot be made resident keeps handle 0, and its
// triangle is drawn without one.
void SelectTexture(TriangleRecord* record, bool textured) {
  uint32_t wanted = 0;
  if (textured && record->Texture && record->Texture->Driver) {
    DriverTexture* texture = record->Texture->Driver;
    // The stamp orders textures by last use for EvictOldestTexture.
    texture->UseStamp = TextureUseCounter++;
    if (texture->Handle == 0) {
      MakeTextureResident3D(texture);
      ++SceneState.SceneTextureUploadCount;
    }
    wanted = texture->Handle;
  }
  // Compared only after the upload, because an eviction during it may have changed the cached
  // handle. The cache takes the new handle only if the device accepted it; a refused one is tried
  // again with the next triangle.
  if (wanted != Direct3DStateCache.TextureHandle) {
    if (Device() && Device()->SetRenderState(host::D3DRENDERSTATE_TEXTUREHANDLE, wanted) == host::DD_OK)
      Direct3DStateCache.TextureHandle = wanted;
    ++SceneState.SceneStateChangeCount;
  }
}

void Prepare(TriangleRecord* record, uint32_t preset, bool textured, bool blendFactors = true) {
  ApplyPreset(Direct3DBlendPresets[preset], blendFactors);
  ConvertVertices(record, textured);
  // Must follow the conversion. The second triangle of the fan is then 0, 2, 1: the first one
  // again with opposite winding.
  if (FanVertexCount == 4) Direct3DVertices[3] = Direct3DVertices[1];
  SelectTexture(record, textured);
}

// Sets a state and reports failure, a missing device included. It leaves Direct3DStateCache alone;
// callers update their field after success. `step` goes into the error parameter text and tells
// the calls apart.
Status SetCached(uint32_t state, uint32_t value, const char* step) {
  if (!Device() || Device()->SetRenderState(state, value) != host::DD_OK) {
    IgnoreFailure(AnsiToWide(sizeof ErrorParameterTexts[0], ErrorParameterTexts[0], step));
    return Failure(ERROR_DIRECT3D_STATE);
  }
  return Success();
}

}  // namespace

uint32_t ModulateChannel(uint32_t a, uint32_t b) {
  // Widens both bytes to 12 bits and keeps the top of the product, so 255 by 255 gives (4095 *
  // 4095) >> 16 = 255 and 128 by 255 stays 128.
  const uint32_t c = (((a * 257) >> 4) * ((b * 257) >> 4)) >> 16;
  return c > 255 ? 255 : c;
}

// Blending is off here, so the blend factors have no effect and are not sent.
void Direct3DUntexturedOpaque(TriangleRecord* r) { Prepare(r, PRESET_OPAQUE, false, false); }
void Direct3DUntexturedAlpha(TriangleRecord* r) { Prepare(r, PRESET_ALPHA, false); }
void Direct3DUntexturedVertexAlpha(TriangleRecord* r) { Prepare(r, PRESET_VERTEX_ALPHA, false); }
void Direct3DUntexturedAdd(TriangleRecord* r) { Prepare(r, PRESET_ADDITIVE, false); }
void Direct3DTexturedOpaque(TriangleRecord* r) { Prepare(r, PRESET_OPAQUE, true); }
void Direct3DTexturedAlphaDepth(TriangleRecord* r) { Prepare(r, PRESET_ALPHA_DEPTH, true); }
void Direct3DTexturedAlpha(TriangleRecord* r) { Prepare(r, PRESET_ALPHA, true); }
void Direct3DTexturedVertexAlpha(TriangleRecord* r) { Prepare(r, PRESET_VERTEX_ALPHA, true); }
void Direct3DTexturedAdd(TriangleRecord* r) { Prepare(r, PRESET_ADDITIVE, true); }

// Eight slots per row; 3, 5 and 7 are null, and DrawTriangles3D skips records that land there.
#define D3D_ROW(S0, S1, S2, S4, S6) S0, S1, S2, nullptr, S4, nullptr, S6, nullptr
#define D3D_UNTEXTURED                                                                                  \
  D3D_ROW(Direct3DUntexturedOpaque, Direct3DUntexturedAlpha, Direct3DUntexturedAdd, Direct3DUntexturedOpaque, \
          Direct3DUntexturedVertexAlpha)
#define D3D_TEXTURED                                                                                          \
  D3D_ROW(Direct3DTexturedOpaque, Direct3DTexturedAlpha, Direct3DTexturedAdd, Direct3DTexturedAlphaDepth, \
          Direct3DTexturedVertexAlpha)
// In the overlay rows every filled slot blends, slot 0 included, and none writes depth.
#define D3D_UNTEXTURED_OVERLAY                                                                              \
  D3D_ROW(Direct3DUntexturedAlpha, Direct3DUntexturedAlpha, Direct3DUntexturedAdd, Direct3DUntexturedAlpha, \
          Direct3DUntexturedAlpha)
#define D3D_TEXTURED_OVERLAY                                                                            \
  D3D_ROW(Direct3DTexturedAlpha, Direct3DTexturedAlpha, Direct3DTexturedAdd, Direct3DTexturedAlpha, \
          Direct3DTexturedAlpha)
// Row times 8 plus slot, in the order DispatchIndex computes. Rows come in equal pairs, and adding
// 32 selects the overlay form. Index 20 is row 2, slot 4: Direct3DTexturedAlphaDepth.
const Direct3DStateRoutine Direct3DStateTable[64] = {D3D_UNTEXTURED,         D3D_UNTEXTURED,
                                                     D3D_TEXTURED,           D3D_TEXTURED,
                                                     D3D_UNTEXTURED_OVERLAY, D3D_UNTEXTURED_OVERLAY,
                                                     D3D_TEXTURED_OVERLAY,   D3D_TEXTURED_OVERLAY};
#undef D3D_ROW
#undef D3D_UNTEXTURED
#undef D3D_TEXTURED
#undef D3D_UNTEXTURED_OVERLAY
#undef D3D_TEXTURED_OVERLAY

void ClearViewport3D(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Runs first and in every case, even when there is no viewport or the rectangle is empty.
  ClearViewportSoftware(x1, y1, x2, y2);
  host::IDirect3DViewport2* viewport = DisplayObjects.Viewport;
  if (!viewport || x2 <= x1 || y2 <= y1) return;
  const ViewportRect wanted{x1, y1, x2, y2};
  // Four 32-bit integers leave no padding, so comparing bytes compares the values. The rectangle
  // is remembered only if the device took it, so a failed call is repeated next time.
  if (std::memcmp(&wanted, &LastViewportRect, sizeof wanted) != 0) {
    host::D3DVIEWPORT2 v{};
    v.dwSize = sizeof v;
    v.dwX = uint32_t(x1);
    v.dwY = uint32_t(y1);
    v.dwWidth = uint32_t(x2 - x1);
    v.dwHeight = uint32_t(y2 - y1);
    v.dvClipX = float(x1);
    v.dvClipY = float(y1);
    v.dvClipWidth = float(x2 - x1);
    v.dvClipHeight = float(y2 - y1);
    v.dvMinZ = 0.0f;
    v.dvMaxZ = 1.0f;
    if (viewport->SetViewport2(&v) == host::DD_OK) LastViewportRect = wanted;
  }
  const host::D3DRECT rect{x1, y1, x2, y2};
  // Clears depth only; no colour is touched through the device.
  viewport->Clear(1, &rect, host::D3DCLEAR_ZBUFFER);
}

void DrawTriangles3D(PrimitiveList* list, int32_t, int32_t, int32_t, int32_t) {
  host::IDirect3DDevice2* device = Device();
  if (!device || !list) return;
  for (TriangleRecord* record = FirstPrimitive(list); record; record = NextPrimitive(list)) {
    const Direct3DStateRoutine routine = Direct3DStateTable[DispatchIndex(record->Flags)];
    if (!routine) continue;
    routine(record);
    // Submitted at once, while Direct3DVertices still holds this record.
    device->DrawPrimitive(host::D3DPT_TRIANGLEFAN, host::D3DVT_TLVERTEX, Direct3DVertices, FanVertexCount,
                          host::D3DDP_DONOTUPDATEEXTENTS);
    ++SceneState.SceneTriangleCount;
  }
}

bool BeginScene3D() {
  host::IDirectDrawSurface3* back = DisplayObjects.Back3;
  if (!back || !Device()) return false;
  // A lost back buffer must be restored before the scene begins; if that fails the scene is not
  // begun.
  if (back->IsLost() != host::DD_OK && back->Restore() != host::DD_OK) return false;
  return Device()->BeginScene() == host::DD_OK;
}

void BeginScene3DSlot() { BeginScene3D(); }

void EndScene3D() {
  if (Device()) Device()->EndScene();
}

void InstallDirect3DSceneVectors() {
  // The right side is built completely before the assignment, so the slots that read SceneVectors
  // keep their present routines. A slot left out of this list would fall back to its default.
  SceneVectors = {
      .ClearViewport = ClearViewport3D,
      .DrawTriangleList = DrawTriangles3D,
      .BeginScene = BeginScene3DSlot,
      .EndScene = EndScene3D,
      .ReloadTextures = ReloadAllTextures,
      .LoadTextureSetFile = SceneVectors.LoadTextureSetFile,
      .FreeTextureSetFile = SceneVectors.FreeTextureSetFile,
      .PrepareTextureSet = LoadTextureSet3D,
      .UnprepareTextureSet = FreeTextureSet3D,
      .UpdateTextureFrame = UpdateTextureFrame3D,
      .UpdateTextureFrameAlpha = UpdateTextureFrameAlpha3D,
      .SortDrawList = SceneVectors.SortDrawList,
      .RenderObjectToImage = SceneVectors.RenderObjectToImage,
  };
}

Status SetAntialias3D(uint32_t value) {
  if (Status s = SetCached(host::D3DRENDERSTATE_ANTIALIAS, value, "100"); s.Failed()) return s;
  Direct3DStateCache.Antialias = value;
  return Success();
}

Status SetTextureFilter3D(uint32_t value) {
  if (Status s = SetCached(host::D3DRENDERSTATE_TEXTUREMAG, value, "110"); s.Failed()) return s;
  if (Status s = SetCached(host::D3DRENDERSTATE_TEXTUREMIN, value, "111"); s.Failed()) return s;
  // Recorded only when the device has accepted the value for both magnification and minification.
  Direct3DStateCache.Filter = value;
  return Success();
}

Status SetTexturePerspective3D(uint32_t value) {
  if (Status s = SetCached(host::D3DRENDERSTATE_TEXTUREPERSPECTIVE, value, "120"); s.Failed()) return s;
  Direct3DStateCache.Perspective = value;
  return Success();
}

void ResetDirect3DScene() {
  // Only the remembered values change; nothing is sent to the device.
  Direct3DStateCache = INITIAL_CACHE;
  FanVertexCount = 3;
  LastViewportRect = {0, 0, 0, 0};
}
