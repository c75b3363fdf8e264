/*
 * Implements the Direct3D interfaces in software: it keeps render states, viewports and textures
 * as plain data and hands triangles to the reference rasterizer. IDirect3D2 makes devices and
 * viewports. A viewport must be added to a device before it can be made current or cleared, and
 * drawing works only between BeginScene and EndScene. Each DrawPrimitive call translates the
 * stored states, the target surface and the bound texture afresh into the rasterizer's own types.
 * Textures are bound by number through a process-wide handle table, which all devices share
 * without locking. Objects are reference counted and delete themselves at zero.
 */
#include "host/d3d.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "host/reference_rasterizer.h"

namespace host {

const GUID IID_IDirect3DTexture2 = {0x93281502, 0x8cf8, 0x11d0, {0x89, 0xab, 0x00, 0xa0, 0xc9, 0x05, 0x41, 0x29}};
// EnumDevices hands out this id and the next one, and CreateDevice accepts no others.
const GUID IID_IDirect3DHALDevice = {0x84e63de0, 0x46aa, 0x11cf, {0x81, 0x6f, 0x00, 0x00, 0xc0, 0x20, 0x15, 0x6e}};
const GUID IID_IDirect3DRGBDevice = {0xa4665c60, 0x2673, 0x11cf, {0xa3, 0x1a, 0x00, 0xaa, 0x00, 0xb9, 0x33, 0x56}};
const GUID DIRECT3D_DISPLAY_GUID = {0x56337f01, 0x0d3e, 0x4b1a, {0x9b, 0x2e, 0x31, 0x5c, 0x00, 0x0d, 0x3d, 0x01}};

// State behind a viewport. The device pointer is a plain back link, which the device clears on its
// own release if this viewport is its current one.
struct Direct3DViewportState {
  uint32_t references = 1;
  IDirect3DDevice2* device = nullptr;  // the device it was added to (not counted)
  D3DVIEWPORT2 viewport{};
  // Until SetViewport2 succeeds this stays false and TargetOf leaves the clip rectangle at the
  // rasterizer's defaults.
  bool set = false;
};

struct Direct3DTextureState {
  uint32_t references = 1;
  IDirectDrawSurface* surface = nullptr;  // counted
  // Zero until GetHandle first assigns a number; Release uses that to know whether the handle
  // table has an entry to erase.
  uint32_t handle = 0;
};

struct Direct3DDeviceState {
  uint32_t references = 1;
  IDirectDrawSurface* target = nullptr;  // counted
  // Counted: SetCurrentViewport takes a reference and the device's Release gives it back.
  IDirect3DViewport2* viewport = nullptr;
  // Raw values indexed by render state number. Index 0 is no valid state, and SetRenderState and
  // GetRenderState refuse it.
  uint32_t states[D3DRENDERSTATE_COUNT] = {};
  bool inScene = false;
  bool hardware = true;
};

namespace {

struct Globals {
  // Entries do not keep a texture alive; a texture removes its own entry when its last reference
  // goes.
  std::map<uint32_t, Direct3DTextureState*> handles;
  // Starts at 1 because handle 0 in the render state means that no texture is bound.
  uint32_t nextHandle = 1;
  bool ignoresCullNone = false;
  uint32_t drawn = 0;
  std::vector<DDPIXELFORMAT> textureFormats;  // empty: kTextureFormats
};

// Built on first use, so it is ready even if another file's static initializer calls in here.
Globals& G() {
  static Globals g;
  return g;
}

// Describes the full abilities of a device; fields not named here stay zero. EnumDevices passes it
// as the hardware or the emulation description, depending on the device.
D3DDEVICEDESC FullDescription() {
  D3DDEVICEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_TRICAPS | D3DDD_DEVICERENDERBITDEPTH |
              D3DDD_DEVICEZBUFFERBITDEPTH;
  d.dcmColorModel = D3DCOLOR_RGB;
  d.dwDevCaps = D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX;
  D3DPRIMCAPS& t = d.dpcTriCaps;
  t.dwSize = sizeof t;
  t.dwZCmpCaps = D3DPCMPCAPS_LESSEQUAL | D3DPCMPCAPS_GREATEREQUAL;
  t.dwSrcBlendCaps = D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCALPHA;
  t.dwDestBlendCaps = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_INVSRCALPHA;
  t.dwShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
  t.dwTextureBlendCaps = D3DPTBLENDCAPS_MODULATE | D3DPTBLENDCAPS_MODULATEALPHA;
  t.dwTextureAddressCaps = D3DPTADDRESSCAPS_WRAP;
  // Copies the triangle caps, so it has to come after the last change made through t.
  d.dpcLineCaps = t;
  d.dwDeviceRenderBitDepth = DDBD_16 | DDBD_32;
  d.dwDeviceZBufferBitDepth = DDBD_16;
  d.dwMaxTextureWidth = d.dwMaxTextureHeight = 256;
  return d;
}

// Takes alpha first, while the structure stores it last, after red, green and blue. A zero alpha
// mask also leaves out the alpha flag.
DDPIXELFORMAT TextureFormat(uint32_t bits, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0u), 0, bits, r, g, b, a};
}

// The order matters: EnumTextureFormats offers the formats in this sequence, and a callback may
// stop at the first one it likes.
const DDPIXELFORMAT kTextureFormats[] = {
    TextureFormat(16, 0, 0x7c00, 0x03e0, 0x001f),                     // 5-5-5
    TextureFormat(16, 0, 0xf800, 0x07e0, 0x001f),                     // 5-6-5
    TextureFormat(16, 0x8000, 0x7c00, 0x03e0, 0x001f),                // 1-5-5-5
    TextureFormat(16, 0xf000, 0x0f00, 0x00f0, 0x000f),                // 4-4-4-4
    TextureFormat(32, 0xff000000, 0x00ff0000, 0x0000ff00, 0x000000ff),  // 8-8-8-8
};

// Compares the bit count and the four masks only; size and flag fields play no part.
bool SameFormat(const DDPIXELFORMAT& f, uint32_t bits, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return f.dwRGBBitCount == bits && f.dwRGBAlphaBitMask == a && f.dwRBitMask == r && f.dwGBitMask == g &&
         f.dwBBitMask == b;
}

// The rasterizer's view of a texture surface; false for formats it lacks.
bool TextureOf(IDirectDrawSurface* surface, RefTexture& texture) {
  SurfaceView view;
  if (!ViewSurface(surface, view)) return false;
  const DDPIXELFORMAT& f = view.Format;
  RefTextureFormat format;
  // Both 5-5-5 layouts share Argb1555 here and are told apart further down by their alpha mask.
  // For 32 bits only the depth is checked, not the masks.
  if (SameFormat(f, 16, 0, 0xf800, 0x07e0, 0x001f)) format = RefTextureFormat::Rgb565;
  else if (SameFormat(f, 16, 0x8000, 0x7c00, 0x03e0, 0x001f) || SameFormat(f, 16, 0, 0x7c00, 0x03e0, 0x001f))
    format = RefTextureFormat::Argb1555;
  else if (SameFormat(f, 16, 0xf000, 0x0f00, 0x00f0, 0x000f)) format = RefTextureFormat::Argb4444;
  else if (f.dwRGBBitCount == 32) format = RefTextureFormat::Argb8888;
  else return false;
  texture.Texels = view.Pixels;
  texture.Width = view.Width;
  texture.Height = view.Height;
  texture.PitchBytes = view.Pitch;
  texture.Format = format;
  // 32 bits without alpha: the unused byte is read as opaque.
  if (f.dwRGBAlphaBitMask == 0 && format == RefTextureFormat::Argb8888) {
    texture.Format = RefTextureFormat::Custom;
    // The rasterizer calls this back with FetchContext, so it must capture nothing. The texel is
    // read with memcpy, which needs no alignment, and its top byte is forced to 0xff.
    texture.Fetch = [](const void* context, uint32_t x, uint32_t y) {
      const RefTexture& t = *static_cast<const RefTexture*>(context);
      uint32_t v;
      std::memcpy(&v, static_cast<const uint8_t*>(t.Texels) + size_t(y) * t.PitchBytes + x * 4, 4);
      return 0xff000000u | v;
    };
    // Points at the caller's own object, so that RefTexture must stay in place, uncopied, for as
    // long as it is drawn from.
    texture.FetchContext = &texture;
    texture.HasAlpha = false;
  }
  // 5-5-5 without alpha: its top bit is read as opaque.
  if (f.dwRGBAlphaBitMask == 0 && format == RefTextureFormat::Argb1555) {
    texture.Format = RefTextureFormat::Custom;
    texture.Fetch = [](const void* context, uint32_t x, uint32_t y) {
      const RefTexture& t = *static_cast<const RefTexture*>(context);
      uint16_t v;
      std::memcpy(&v, static_cast<const uint8_t*>(t.Texels) + size_t(y) * t.PitchBytes + x * 2, 2);
      const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
      // Widens 5 bits to 8 by repeating the top bits below, so the ends of the range are exact: 31
      // becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
      return 0xff000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
    };
    texture.FetchContext = &texture;
    texture.HasAlpha = false;
  }
  return true;
}

// Direct3D counts from 1 and RefCompare from 0, so D3DCMP_LESSEQUAL (4) becomes 3. The cast relies
// on both enums keeping the same order. Values out of range, such as an unset 0, fall back to
// LessEqual.
RefCompare CompareOf(uint32_t v) {
  return v >= D3DCMP_NEVER && v <= D3DCMP_ALWAYS ? RefCompare(v - D3DCMP_NEVER) : RefCompare::LessEqual;
}

// Same shift by one as CompareOf: D3DBLEND_SRCALPHA (5) becomes 4. Again the order of RefBlend
// must match, and anything outside 1 to 11 counts as One.
RefBlend BlendOf(uint32_t v) {
  return v >= D3DBLEND_ZERO && v <= D3DBLEND_SRCALPHASAT ? RefBlend(v - D3DBLEND_ZERO) : RefBlend::One;
}

// Translates the raw state array into the rasterizer's settings. Unknown values are not errors:
// each falls to a default, for example Gouraud shading, nearest filtering or no culling.
RefState StateOf(const uint32_t* s) {
  RefState r;
  r.Shade = s[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT ? RefShade::Flat : RefShade::Gouraud;
  r.Perspective = s[D3DRENDERSTATE_TEXTUREPERSPECTIVE] != 0;
  // Only the magnification filter is consulted; the minification state is stored but has no effect
  // on drawing.
  r.Filter = s[D3DRENDERSTATE_TEXTUREMAG] == D3DFILTER_LINEAR ? RefFilter::Bilinear : RefFilter::Nearest;
  switch (s[D3DRENDERSTATE_TEXTUREMAPBLEND]) {
    case D3DTBLEND_DECAL:
    case D3DTBLEND_DECALALPHA: r.TextureBlend = RefTextureBlend::Decal; break;
    case D3DTBLEND_MODULATE: r.TextureBlend = RefTextureBlend::Modulate; break;
    // Takes D3DTBLEND_MODULATEALPHA as well as any unknown value.
    default: r.TextureBlend = RefTextureBlend::ModulateAlpha; break;
  }
  r.DepthTest = s[D3DRENDERSTATE_ZENABLE] != 0;
  r.DepthCompare = CompareOf(s[D3DRENDERSTATE_ZFUNC]);
  r.DepthWrite = s[D3DRENDERSTATE_ZWRITEENABLE] != 0;
  r.BlendEnable = s[D3DRENDERSTATE_BLENDENABLE] != 0;
  r.SourceBlend = BlendOf(s[D3DRENDERSTATE_SRCBLEND]);
  r.DestinationBlend = BlendOf(s[D3DRENDERSTATE_DESTBLEND]);
  r.Specular = s[D3DRENDERSTATE_SPECULARENABLE] != 0;
  r.Cull = s[D3DRENDERSTATE_CULLMODE] == D3DCULL_CW    ? RefCull::Clockwise
           : s[D3DRENDERSTATE_CULLMODE] == D3DCULL_CCW ? RefCull::CounterClockwise
                                                       : RefCull::None;
  r.SampleOffset = 0.0f;  // pixel centres on whole coordinates
  return r;
}

// The back buffer and its depth buffer as a rasterizer target, clipped to the viewport.
bool TargetOf(const Direct3DDeviceState& device, RefTarget& target) {
  SurfaceView view, depth;
  // A lost surface has no usable pixels, so callers turn this false into DDERR_SURFACELOST.
  if (!ViewSurface(device.target, view) || view.Lost) return false;
  target.Pixels = view.Pixels;
  target.Width = view.Width;
  target.Height = view.Height;
  target.PitchBytes = view.Pitch;
  target.Format = view.BytesPerPixel == 2 ? RefPixelFormat::Rgb565 : RefPixelFormat::Argb8888;
  // Without an attached depth buffer the depth fields keep the defaults of RefTarget.
  if (view.Depth && ViewSurface(view.Depth, depth)) {
    target.Depth = reinterpret_cast<uint16_t*>(depth.Pixels);
    target.DepthPitchBytes = depth.Pitch;
  }
  if (device.viewport && device.viewport->state_->set) {
    const D3DVIEWPORT2& v = device.viewport->state_->viewport;
    target.ClipX1 = int32_t(v.dwX);
    target.ClipY1 = int32_t(v.dwY);
    // The far edges are origin plus size: x 10 and width 300 give 10 and 310.
    target.ClipX2 = int32_t(v.dwX + v.dwWidth);
    target.ClipY2 = int32_t(v.dwY + v.dwHeight);
  }
  return true;
}

RefVertex VertexOf(const D3DTLVERTEX& v) { return {v.sx, v.sy, v.sz, v.rhw, v.color, v.specular, v.tu, v.tv}; }

}  // namespace

// The friend that IDirect3DTexture2 names, giving free functions and Load a way to its private
// state.
struct Direct3DAccess {
  static Direct3DTextureState* Of(IDirect3DTexture2* t) { return t ? t->state_ : nullptr; }
  static IDirect3DTexture2* MakeTexture(IDirectDrawSurface* surface) {
    auto* t = new IDirect3DTexture2;
    t->state_ = new Direct3DTextureState;
    // The texture holds its surface until its own last Release, so the caller may drop the surface
    // earlier.
    surface->AddRef();
    t->state_->surface = surface;
    return t;
  }
};

IDirect3D2* NewDirect3D() { return new IDirect3D2; }
IDirect3DTexture2* NewDirect3DTexture(IDirectDrawSurface* surface) { return Direct3DAccess::MakeTexture(surface); }

void SetDirect3DIgnoresCullNone(bool ignores) { G().ignoresCullNone = ignores; }
void SetDirect3DTextureFormats(const DDPIXELFORMAT* formats, uint32_t count) {
  // A null pointer counts as an empty list, which brings back kTextureFormats.
  G().textureFormats.assign(formats, formats + (formats ? count : 0));
}
uint32_t DrawnDirect3DTriangles() { return G().drawn; }

// --- IDirect3D2 ---

uint32_t IDirect3D2::AddRef() { return ++references_; }

uint32_t IDirect3D2::Release() {
  if (--references_ != 0) return references_;
  delete this;
  // Returns a literal, since the counter went away with the object.
  return 0;
}

HRESULT IDirect3D2::EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  D3DDEVICEDESC full = FullDescription(), none{};
  none.dwSize = sizeof none;
  // Local copies, because the callback receives non-const pointers and could write through them.
  GUID hal = IID_IDirect3DHALDevice, rgb = IID_IDirect3DRGBDevice;
  if (callback(&hal, "Direct3D HAL", "Direct3D Hardware", &full, &none, context) == DDENUMRET_CANCEL) return DD_OK;
  // Fresh descriptions for the second device, so changes the callback made to the first pair do
  // not carry over.
  D3DDEVICEDESC full2 = FullDescription(), none2{};
  none2.dwSize = sizeof none2;
  callback(&rgb, "RGB Emulation", "Direct3D Software", &none2, &full2, context);
  return DD_OK;
}

HRESULT IDirect3D2::CreateDevice(const GUID& device, IDirectDrawSurface* surface, IDirect3DDevice2** result) {
  if (!result) return DDERR_INVALIDPARAMS;
  *result = nullptr;
  SurfaceView view;
  if (!(device == IID_IDirect3DHALDevice) && !(device == IID_IDirect3DRGBDevice)) return DDERR_INVALIDPARAMS;
  // Only a surface created with the 3D capability can be a render target.
  if (!ViewSurface(surface, view) || (view.Caps & DDSCAPS_3DDEVICE) == 0) return DDERR_INVALIDCAPS;
  auto* d = new IDirect3DDevice2;
  d->state_ = new Direct3DDeviceState;
  d->state_->hardware = device == IID_IDirect3DHALDevice;
  surface->AddRef();
  d->state_->target = surface;
  // Starting values for a new device. States not listed stay 0, so blending and specular are off
  // and no texture is bound.
  uint32_t* s = d->state_->states;
  s[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
  s[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
  s[D3DRENDERSTATE_ZENABLE] = 1;
  s[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
  s[D3DRENDERSTATE_ZWRITEENABLE] = 1;
  s[D3DRENDERSTATE_FILLMODE] = D3DFILL_SOLID;
  s[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
  s[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
  s[D3DRENDERSTATE_TEXTUREMAPBLEND] = D3DTBLEND_MODULATE;
  s[D3DRENDERSTATE_TEXTUREMAG] = s[D3DRENDERSTATE_TEXTUREMIN] = D3DFILTER_NEAREST;
  s[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = 1;
  *result = d;
  return DD_OK;
}

HRESULT IDirect3D2::CreateViewport(IDirect3DViewport2** viewport, void*) {
  // The new viewport belongs to no device yet; Clear answers D3DERR_INVALIDSTATE until AddViewport
  // links it.
  if (!viewport) return DDERR_INVALIDPARAMS;
  *viewport = new IDirect3DViewport2;
  (*viewport)->state_ = new Direct3DViewportState;
  return DD_OK;
}

// --- IDirect3DViewport2 ---

uint32_t IDirect3DViewport2::AddRef() { return ++state_->references; }

uint32_t IDirect3DViewport2::Release() {
  if (--state_->references != 0) return state_->references;
  delete state_;
  delete this;
  return 0;
}

HRESULT IDirect3DViewport2::SetViewport2(const D3DVIEWPORT2* viewport) {
  // An empty area or a wrong structure size is refused, and the previous viewport stays in force.
  if (!viewport || viewport->dwSize != sizeof(D3DVIEWPORT2) || viewport->dwWidth == 0 || viewport->dwHeight == 0)
    return DDERR_INVALIDPARAMS;
  state_->viewport = *viewport;
  state_->set = true;
  return DD_OK;
}

HRESULT IDirect3DViewport2::Clear(uint32_t count, const D3DRECT* rects, uint32_t flags) {
  // A count of 0 is valid and clears nothing. No scene needs to be open.
  if (!state_->device || (count && !rects)) return D3DERR_INVALIDSTATE;
  RefTarget target;
  if (!TargetOf(*state_->device->state_, target)) return DDERR_SURFACELOST;
  for (uint32_t i = 0; i < count; ++i) {
    const D3DRECT& r = rects[i];
    // 0xffff is the largest 16-bit depth, so under the default less-or-equal test whatever is
    // drawn next passes.
    if (flags & D3DCLEAR_ZBUFFER) ClearReferenceDepth(target, r.x1, r.y1, r.x2, r.y2, 0xffff);
    if (flags & D3DCLEAR_TARGET) ClearReferencePixels(target, r.x1, r.y1, r.x2, r.y2, 0xff000000);
  }
  return DD_OK;
}

// --- IDirect3DTexture2 ---

uint32_t IDirect3DTexture2::AddRef() { return ++state_->references; }

uint32_t IDirect3DTexture2::Release() {
  if (--state_->references != 0) return state_->references;
  // The entry must go before the state is deleted. A device may still have the number in its
  // render state; DrawPrimitive then finds no entry and draws untextured.
  if (state_->handle) G().handles.erase(state_->handle);
  state_->surface->Release();
  delete state_;
  delete this;
  return 0;
}

HRESULT IDirect3DTexture2::Load(IDirect3DTexture2* source) {
  Direct3DTextureState* src = Direct3DAccess::Of(source);
  SurfaceView to, from;
  if (!src || !ViewSurface(state_->surface, to) || !ViewSurface(src->surface, from)) return DDERR_INVALIDPARAMS;
  if (to.Width != from.Width || to.Height != from.Height || to.BytesPerPixel != from.BytesPerPixel)
    return D3DERR_TEXTURE_LOAD_FAILED;
  if (to.Lost || from.Lost) return DDERR_SURFACELOST;
  // Goes row by row because the two pitches may differ; only the visible bytes are copied, 128 per
  // row for 64 texels of 2 bytes.
  for (uint32_t y = 0; y < to.Height; ++y)
    std::memcpy(to.Pixels + size_t(y) * to.Pitch, from.Pixels + size_t(y) * from.Pitch,
                size_t(to.Width) * to.BytesPerPixel);
  return DD_OK;
}

HRESULT IDirect3DTexture2::GetHandle(IDirect3DDevice2* device, uint32_t* handle) {
  if (!device || !handle) return DDERR_INVALIDPARAMS;
  // The number is assigned once and repeated on later calls. It is not tied to the device, which
  // is only checked for null.
  if (state_->handle == 0) {
    state_->handle = G().nextHandle++;
    // After the counter wraps, 0 is skipped because it stands for no texture.
    if (G().nextHandle == 0) G().nextHandle = 1;
    G().handles[state_->handle] = state_;
  }
  *handle = state_->handle;
  return DD_OK;
}

// --- IDirect3DDevice2 ---

uint32_t IDirect3DDevice2::AddRef() { return ++state_->references; }

uint32_t IDirect3DDevice2::Release() {
  if (--state_->references != 0) return state_->references;
  // Unlink before releasing: the Release below may free the viewport, and one that the client
  // still holds must not point to a deleted device.
  if (state_->viewport && state_->viewport->state_->device == this) state_->viewport->state_->device = nullptr;
  if (state_->viewport) state_->viewport->Release();
  state_->target->Release();
  delete state_;
  delete this;
  return 0;
}

HRESULT IDirect3DDevice2::AddViewport(IDirect3DViewport2* viewport) {
  // A viewport can belong to one device at a time, and adding it takes no reference.
  if (!viewport || viewport->state_->device) return DDERR_INVALIDPARAMS;
  viewport->state_->device = this;
  return DD_OK;
}

HRESULT IDirect3DDevice2::SetCurrentViewport(IDirect3DViewport2* viewport) {
  if (!viewport || viewport->state_->device != this) return DDERR_INVALIDPARAMS;
  // Takes the new reference before dropping the old one, so setting the current viewport again
  // cannot delete it.
  viewport->AddRef();
  if (state_->viewport) state_->viewport->Release();
  state_->viewport = viewport;
  return DD_OK;
}

HRESULT IDirect3DDevice2::EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK callback, void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  const std::vector<DDPIXELFORMAT>& chosen = G().textureFormats;
  // A copy, so a callback that changes the chosen formats does not disturb the loop.
  const std::vector<DDPIXELFORMAT> offered =
      chosen.empty() ? std::vector<DDPIXELFORMAT>(std::begin(kTextureFormats), std::end(kTextureFormats)) : chosen;
  for (const DDPIXELFORMAT& format : offered) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_PIXELFORMAT | DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    desc.ddpfPixelFormat = format;
    if (callback(&desc, context) == DDENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT IDirect3DDevice2::SetRenderState(uint32_t state, uint32_t value) {
  if (state == 0 || state >= D3DRENDERSTATE_COUNT) return DDERR_INVALIDPARAMS;
  // A handle must be in the table when it is set; 0 unbinds the texture.
  if (state == D3DRENDERSTATE_TEXTUREHANDLE && value != 0 && G().handles.count(value) == 0)
    return DDERR_INVALIDPARAMS;
  // Reports success but keeps the old mode, so only GetRenderState reveals that the value was not
  // taken.
  if (state == D3DRENDERSTATE_CULLMODE && G().ignoresCullNone && value == D3DCULL_NONE) return DD_OK;
  state_->states[state] = value;
  return DD_OK;
}

HRESULT IDirect3DDevice2::GetRenderState(uint32_t state, uint32_t* value) {
  if (state == 0 || state >= D3DRENDERSTATE_COUNT || !value) return DDERR_INVALIDPARAMS;
  *value = state_->states[state];
  return DD_OK;
}

HRESULT IDirect3DDevice2::BeginScene() {
  if (state_->inScene) return D3DERR_INVALIDSTATE;
  SurfaceView view;
  // On a lost target the scene stays closed, so BeginScene can be tried again.
  if (!ViewSurface(state_->target, view) || view.Lost) return DDERR_SURFACELOST;
  state_->inScene = true;
  return DD_OK;
}

HRESULT IDirect3DDevice2::EndScene() {
  if (!state_->inScene) return D3DERR_INVALIDSTATE;
  state_->inScene = false;
  return DD_OK;
}

HRESULT IDirect3DDevice2::DrawPrimitive(uint32_t primitiveType, uint32_t vertexType, const void* vertices,
                                        uint32_t count, uint32_t) {
  if (!state_->inScene) return D3DERR_INVALIDSTATE;
  if (vertexType != D3DVT_TLVERTEX || !vertices ||
      (primitiveType != D3DPT_TRIANGLELIST && primitiveType != D3DPT_TRIANGLEFAN))
    return DDERR_INVALIDPARAMS;
  RefTarget target;
  // Looked up again for each call, as the surface can be lost after BeginScene.
  if (!TargetOf(*state_, target)) return DDERR_SURFACELOST;
  const RefState state = StateOf(state_->states);
  RefTexture texture;
  const RefTexture* bound = nullptr;
  if (const uint32_t handle = state_->states[D3DRENDERSTATE_TEXTUREHANDLE]; handle != 0) {
    auto found = G().handles.find(handle);
    // If the handle is gone or the format unsupported, the triangles are still drawn, without a
    // texture.
    if (found != G().handles.end() && TextureOf(found->second->surface, texture)) bound = &texture;
  }
  const auto* v = static_cast<const D3DTLVERTEX*>(vertices);
  auto draw = [&](const D3DTLVERTEX& a, const D3DTLVERTEX& b, const D3DTLVERTEX& c) {
    // Counts triangles as submitted, including those the rasterizer may cull or clip away.
    ++G().drawn;
    DrawReferenceTriangle(target, state, bound, VertexOf(a), VertexOf(b), VertexOf(c));
  };
  if (primitiveType == D3DPT_TRIANGLELIST) {
    // Leftover vertices are ignored: 7 vertices give triangles 0-1-2 and 3-4-5. Fewer than 3 draw
    // nothing and still succeed.
    for (uint32_t i = 0; i + 2 < count; i += 3) draw(v[i], v[i + 1], v[i + 2]);
  } else {
    // Every triangle shares vertex 0: 5 vertices give 0-1-2, 0-2-3 and 0-3-4.
    for (uint32_t i = 1; i + 1 < count; ++i) draw(v[0], v[i], v[i + 1]);
  }
  return DD_OK;
}

}  // namespace host
