// Stand-in for Direct3D (the DirectX 5 interfaces the scene driver uses),
// part of the "DDRAW" library. A second DirectDraw driver, "Direct3D
// Display", shows the same screen as the primary one and offers IDirect3D2
// with two devices: a hardware one and a software-emulation one. Devices
// draw transformed and lit vertices into the back buffer and its 16-bit
// depth buffer with the reference rasterizer. Texture surfaces in video
// memory share a budget; past it CreateSurface answers
// DDERR_OUTOFVIDEOMEMORY.
#pragma once

#include <cstdint>

#include "host/ddraw.h"

namespace host {

extern const GUID IID_IDirect3DTexture2;
extern const GUID IID_IDirect3DHALDevice;
extern const GUID IID_IDirect3DRGBDevice;
extern const GUID DIRECT3D_DISPLAY_GUID;  // the DirectDraw driver with 3D devices

constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = int32_t(0x8876017cu);
constexpr HRESULT D3DERR_INVALIDSTATE = int32_t(0x887602beu);
constexpr HRESULT D3DERR_TEXTURE_LOAD_FAILED = int32_t(0x887602c2u);

constexpr uint32_t DDSCAPS_TEXTURE = 0x1000;
constexpr uint32_t DDSCAPS_ALLOCONLOAD = 0x4000000;

constexpr uint32_t DDBD_16 = 0x400;
constexpr uint32_t DDBD_32 = 0x100;

constexpr uint32_t D3DCOLOR_RGB = 2;

constexpr uint32_t D3DDD_COLORMODEL = 0x1;
constexpr uint32_t D3DDD_DEVCAPS = 0x2;
constexpr uint32_t D3DDD_TRICAPS = 0x40;
constexpr uint32_t D3DDD_DEVICERENDERBITDEPTH = 0x80;
constexpr uint32_t D3DDD_DEVICEZBUFFERBITDEPTH = 0x100;

constexpr uint32_t D3DDEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40;
constexpr uint32_t D3DDEVCAPS_TEXTUREVIDEOMEMORY = 0x200;
constexpr uint32_t D3DDEVCAPS_DRAWPRIMTLVERTEX = 0x400;

constexpr uint32_t D3DPRASTERCAPS_STIPPLE = 0x200;
constexpr uint32_t D3DPCMPCAPS_LESSEQUAL = 0x8;
constexpr uint32_t D3DPCMPCAPS_GREATEREQUAL = 0x40;
constexpr uint32_t D3DPBLENDCAPS_ZERO = 0x1;
constexpr uint32_t D3DPBLENDCAPS_ONE = 0x2;
constexpr uint32_t D3DPBLENDCAPS_SRCALPHA = 0x10;
constexpr uint32_t D3DPBLENDCAPS_INVSRCALPHA = 0x20;
constexpr uint32_t D3DPSHADECAPS_COLORGOURAUDRGB = 0x8;
constexpr uint32_t D3DPSHADECAPS_ALPHAGOURAUDBLEND = 0x4000;
constexpr uint32_t D3DPSHADECAPS_ALPHAGOURAUDSTIPPLED = 0x8000;
constexpr uint32_t D3DPTBLENDCAPS_MODULATE = 0x8;
constexpr uint32_t D3DPTBLENDCAPS_MODULATEALPHA = 0x20;
constexpr uint32_t D3DPTADDRESSCAPS_WRAP = 0x1;

// Render states and their values.
enum : uint32_t {
  D3DRENDERSTATE_TEXTUREHANDLE = 1,
  D3DRENDERSTATE_ANTIALIAS = 2,
  D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4,
  D3DRENDERSTATE_ZENABLE = 7,
  D3DRENDERSTATE_FILLMODE = 8,
  D3DRENDERSTATE_SHADEMODE = 9,
  D3DRENDERSTATE_MONOENABLE = 11,
  D3DRENDERSTATE_ZWRITEENABLE = 14,
  D3DRENDERSTATE_TEXTUREMAG = 17,
  D3DRENDERSTATE_TEXTUREMIN = 18,
  D3DRENDERSTATE_SRCBLEND = 19,
  D3DRENDERSTATE_DESTBLEND = 20,
  D3DRENDERSTATE_TEXTUREMAPBLEND = 21,
  D3DRENDERSTATE_CULLMODE = 22,
  D3DRENDERSTATE_ZFUNC = 23,
  D3DRENDERSTATE_BLENDENABLE = 27,
  D3DRENDERSTATE_SPECULARENABLE = 29,
  D3DRENDERSTATE_STIPPLEDALPHA = 33,
  D3DRENDERSTATE_COUNT = 34,
};
enum : uint32_t { D3DANTIALIAS_NONE = 0 };
enum : uint32_t { D3DFILTER_NEAREST = 1, D3DFILTER_LINEAR = 2 };
enum : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
enum : uint32_t { D3DFILL_SOLID = 3 };
enum : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum : uint32_t {
  D3DCMP_NEVER = 1, D3DCMP_LESS, D3DCMP_EQUAL, D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_NOTEQUAL,
  D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS,
};
enum : uint32_t {
  D3DBLEND_ZERO = 1, D3DBLEND_ONE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA,
  D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR,
  D3DBLEND_SRCALPHASAT,
};
enum : uint32_t { D3DTBLEND_DECAL = 1, D3DTBLEND_MODULATE = 2, D3DTBLEND_DECALALPHA = 3, D3DTBLEND_MODULATEALPHA = 4 };
enum : uint32_t { D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLEFAN = 6 };
enum : uint32_t { D3DVT_TLVERTEX = 3 };
constexpr uint32_t D3DDP_DONOTUPDATEEXTENTS = 0x4;
constexpr uint32_t D3DCLEAR_TARGET = 0x1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;

struct D3DPRIMCAPS {
  uint32_t dwSize;
  uint32_t dwMiscCaps;
  uint32_t dwRasterCaps;
  uint32_t dwZCmpCaps;
  uint32_t dwSrcBlendCaps;
  uint32_t dwDestBlendCaps;
  uint32_t dwAlphaCmpCaps;
  uint32_t dwShadeCaps;
  uint32_t dwTextureCaps;
  uint32_t dwTextureFilterCaps;
  uint32_t dwTextureBlendCaps;
  uint32_t dwTextureAddressCaps;
  uint32_t dwStippleWidth;
  uint32_t dwStippleHeight;
};
static_assert(sizeof(D3DPRIMCAPS) == 56);

struct D3DDEVICEDESC {
  uint32_t dwSize;
  uint32_t dwFlags;
  uint32_t dcmColorModel;
  uint32_t dwDevCaps;
  uint32_t dtcTransformCaps[2];
  uint32_t bClipping;
  uint32_t dlcLightingCaps[4];
  D3DPRIMCAPS dpcLineCaps;
  D3DPRIMCAPS dpcTriCaps;
  uint32_t dwDeviceRenderBitDepth;
  uint32_t dwDeviceZBufferBitDepth;
  uint32_t dwMaxBufferSize;
  uint32_t dwMaxVertexCount;
  uint32_t dwMinTextureWidth, dwMinTextureHeight;
  uint32_t dwMaxTextureWidth, dwMaxTextureHeight;
  uint32_t dwMinStippleWidth, dwMaxStippleWidth;
  uint32_t dwMinStippleHeight, dwMaxStippleHeight;
};
static_assert(sizeof(D3DDEVICEDESC) == 204);

struct D3DTLVERTEX {
  float sx, sy, sz, rhw;
  uint32_t color;
  uint32_t specular;
  float tu, tv;
};
static_assert(sizeof(D3DTLVERTEX) == 32);

struct D3DVIEWPORT2 {
  uint32_t dwSize;
  uint32_t dwX, dwY, dwWidth, dwHeight;
  float dvClipX, dvClipY, dvClipWidth, dvClipHeight;
  float dvMinZ, dvMaxZ;
};
static_assert(sizeof(D3DVIEWPORT2) == 0x2c);

struct D3DRECT {
  int32_t x1, y1, x2, y2;
};

using LPD3DENUMDEVICESCALLBACK = HRESULT (*)(GUID* guid, const char* description, const char* name,
                                             D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation, void* context);
using LPD3DENUMTEXTUREFORMATSCALLBACK = HRESULT (*)(DDSURFACEDESC* description, void* context);

struct Direct3DDeviceState;
struct Direct3DViewportState;
struct Direct3DTextureState;
class IDirect3DDevice2;

class IDirect3DViewport2 {
 public:
  uint32_t AddRef();
  uint32_t Release();
  HRESULT SetViewport2(const D3DVIEWPORT2* viewport);
  // Clears the rectangles of the depth buffer (D3DCLEAR_ZBUFFER) to the far
  // value and of the back buffer (D3DCLEAR_TARGET) to black.
  HRESULT Clear(uint32_t count, const D3DRECT* rects, uint32_t flags);

  Direct3DViewportState* state_ = nullptr;  // the stand-in's own

 private:
  friend class IDirect3D2;
  IDirect3DViewport2() = default;
  ~IDirect3DViewport2() = default;
};

class IDirect3DTexture2 {
 public:
  uint32_t AddRef();
  uint32_t Release();
  // Copies the source texture's texels into this one (same size and format).
  HRESULT Load(IDirect3DTexture2* source);
  HRESULT GetHandle(IDirect3DDevice2* device, uint32_t* handle);

 private:
  friend struct Direct3DAccess;
  IDirect3DTexture2() = default;
  ~IDirect3DTexture2() = default;
  Direct3DTextureState* state_ = nullptr;
};

class IDirect3DDevice2 {
 public:
  uint32_t AddRef();
  uint32_t Release();
  HRESULT AddViewport(IDirect3DViewport2* viewport);
  HRESULT SetCurrentViewport(IDirect3DViewport2* viewport);
  HRESULT EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK callback, void* context);
  HRESULT SetRenderState(uint32_t state, uint32_t value);
  HRESULT GetRenderState(uint32_t state, uint32_t* value);
  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT DrawPrimitive(uint32_t primitiveType, uint32_t vertexType, const void* vertices, uint32_t count,
                        uint32_t flags);

  Direct3DDeviceState* state_ = nullptr;  // the stand-in's own

 private:
  friend class IDirect3D2;
  IDirect3DDevice2() = default;
  ~IDirect3DDevice2() = default;
};

class IDirect3D2 {
 public:
  uint32_t AddRef();
  uint32_t Release();
  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context);
  // `surface`: the back buffer of a flip chain made for 3D, with a depth buffer attached.
  HRESULT CreateDevice(const GUID& device, IDirectDrawSurface* surface, IDirect3DDevice2** result);
  HRESULT CreateViewport(IDirect3DViewport2** viewport, void* outer);

 private:
  friend IDirect3D2* NewDirect3D();
  IDirect3D2() = default;
  ~IDirect3D2() = default;
  uint32_t references_ = 1;
};

// Made by IDirectDraw::QueryInterface and IDirectDrawSurface::QueryInterface.
IDirect3D2* NewDirect3D();
IDirect3DTexture2* NewDirect3DTexture(IDirectDrawSurface* surface);

// For tests: the video memory that texture surfaces may take (default 4 MB),
// what they take now, a device that does not keep D3DCULL_NONE, and the
// texture formats offered.
void SetTextureVideoMemory(uint32_t bytes);
uint32_t TextureVideoMemoryUsed();
void SetDirect3DIgnoresCullNone(bool ignores);
// The texture formats the devices offer, in this order; none: the usual five.
void SetDirect3DTextureFormats(const DDPIXELFORMAT* formats, uint32_t count);
uint32_t DrawnDirect3DTriangles();  // triangles handed to the rasterizer since start

}  // namespace host
