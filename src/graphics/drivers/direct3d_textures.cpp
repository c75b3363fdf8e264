/*
 * Keeps driver textures for image frames in two copies: a system-memory surface filled from the
 * frame's pixels, and a second surface loaded from it, which the device draws by handle.
 * LoadTextureSet3D makes, registers and uploads one record per frame; the scene code uploads a
 * record again when it finds handle 0. When video memory runs out, MakeTextureResident3D evicts
 * the record with the oldest use stamp, whose system copy stays for a later upload.
 * RegisteredTextures lists the records that can be evicted or rebuilt, so
 * AllocateRegisteredTextures must come before the first load. The texture formats must be set by
 * then too.
 */
#include "graphics/drivers/direct3d_textures.h"

#include <algorithm>
#include <cstring>

#include "graphics/drivers/direct3d_scene.h"
#include "graphics/drivers/directdraw_driver.h"
#include "graphics/images.h"
#include "platform/kernel_vectors.h"

// Null until allocated; inside the table a null entry is a free slot, and gaps may occur anywhere.
DriverTexture** RegisteredTextures = nullptr;
host::DDPIXELFORMAT ColourTextureFormat = {};
host::DDPIXELFORMAT AlphaTextureFormat = {};
uint32_t TextureUseCounter = 0;
// Best formats met so far by PickTextureFormat, kept apart from the two formats above, with which
// surfaces are created.
host::DDPIXELFORMAT PickedColourFormat = {}, PickedAlphaFormat = {};
bool ColourFormatPicked = false, AlphaFormatPicked = false;

// Indexed by detail shift: 0 takes every pixel, 1 blocks of 2 x 2, 2 blocks of 4 x 4. Callers
// limit the index with MAX_DETAIL_SHIFT.
const TextureConverter TextureConverterTable[3] = {ConvertTexture, ConvertTextureHalf, ConvertTextureQuarter};
const TextureConverter AlphaTextureConverterTable[3] = {ConvertAlphaTexture, ConvertAlphaTextureHalf,
                                                        ConvertAlphaTextureQuarter};

namespace {

// Clears the pointer as well, so releasing twice does nothing.
template <class T>
void ReleaseObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

uint32_t BitCount(uint32_t mask) { return uint32_t(__builtin_popcount(mask)); }
// The zero test is needed because the builtins are undefined for 0. For the mask 0xf800 the three
// helpers give 5 bits, low bit 11 and high bit 15.
uint32_t LowBit(uint32_t mask) { return mask ? uint32_t(__builtin_ctz(mask)) : 0; }
uint32_t HighBit(uint32_t mask) { return mask ? 31 - uint32_t(__builtin_clz(mask)) : 0; }

// ConversionTarget writes texels of two or four bytes, so other sizes are refused.
bool Usable(const host::DDPIXELFORMAT& f) {
  return (f.dwFlags & host::DDPF_RGB) != 0 && (f.dwRGBBitCount == 16 || f.dwRGBBitCount == 32);
}

const host::DDPIXELFORMAT& FormatOfClass(TextureClass c) {
  return (c == PALETTED_ALPHA || c == ARGB_ALPHA) ? AlphaTextureFormat : ColourTextureFormat;
}

// Cuts an 8-bit channel to the mask's width and moves it into place: 0xff in mask 0x07e0 becomes
// 63, then 63 << 5 = 0x07e0. An absent channel (mask 0) gives 0.
uint32_t Field(uint32_t channel, uint32_t mask) {
  const uint32_t w = BitCount(mask);
  if (w == 0) return 0;
  return ((channel >> (8 - std::min(w, 8u))) << LowBit(mask)) & mask;
}

uint32_t PackArgb(uint32_t argb, const host::DDPIXELFORMAT& f) {
  return Field((argb >> 16) & 0xff, f.dwRBitMask) | Field((argb >> 8) & 0xff, f.dwGBitMask) |
         Field(argb & 0xff, f.dwBBitMask) | Field(argb >> 24, f.dwRGBAlphaBitMask);
}

// White with an opacity of `bits` bits whose top bit meets the alpha mask's.
uint32_t PackOpacity(uint32_t value, uint32_t bits, const host::DDPIXELFORMAT& f) {
  const uint32_t colour = f.dwRBitMask | f.dwGBitMask | f.dwBBitMask;
  if (f.dwRGBAlphaBitMask == 0) return colour;
  // With alpha mask 0xf000 and 8 bits the shift is 15 - 7 = 8, so 0x80 lands at 0x8000 and the
  // texel is 0x8fff. Low bits that spill below the alpha field meet colour bits that are already
  // set.
  const int32_t shift = int32_t(HighBit(f.dwRGBAlphaBitMask)) - int32_t(bits - 1);
  const uint32_t placed = shift >= 0 ? value << shift : value >> -shift;
  return colour | (placed & (f.dwRGBAlphaBitMask | colour));
}

// A locked texture surface for one converter run; the back-buffer lock
// stays refused meanwhile.
struct ConversionTarget {
  host::IDirectDrawSurface3* surface = nullptr;
  host::DDSURFACEDESC desc{};
  FrameView frame{};
  bool ok = false;

  explicit ConversionTarget(DriverTexture* record) {
    // Raised before any early return, because the destructor lowers it in every case.
    ++TextureConversionDepth;
    surface = record->System3;
    if (!surface) return;
    if (surface->IsLost() != host::DD_OK && surface->Restore() != host::DD_OK) return;
    desc.dwSize = sizeof desc;
    if (surface->Lock(nullptr, &desc, host::DDLOCK_WAIT, nullptr) != host::DD_OK) {
      // Keeps the destructor from unlocking a surface whose lock failed.
      surface = nullptr;
      return;
    }
    // Converters go on only if the lock succeeded and the frame has pixels. If it has none, the
    // destructor still unlocks the surface.
    ok = LookupFrame(record->Gfx, record->FrameIndex, frame) && frame.Pixels != nullptr;
  }
  ~ConversionTarget() {
    if (surface) surface->Unlock(desc.lpSurface);
    --TextureConversionDepth;
  }
  uint32_t Bytes() const { return desc.ddpfPixelFormat.dwRGBBitCount <= 16 ? 2 : 4; }
  // Texels written past the surface are dropped.
  void Put(uint32_t x, uint32_t y, uint32_t texel) {
    if (x >= desc.dwWidth || y >= desc.dwHeight) return;
    // Rows are lPitch bytes apart, which may be more than the width times the texel size.
    uint8_t* p = static_cast<uint8_t*>(desc.lpSurface) + size_t(y) * uint32_t(desc.lPitch) + size_t(x) * Bytes();
    if (Bytes() == 2) {
      const uint16_t v = uint16_t(texel);
      std::memcpy(p, &v, 2);
    } else {
      std::memcpy(p, &texel, 4);
    }
  }
  // Repeats the written columns x rows over the whole square, so that the
  // device's wrap over the square repeats the frame as the software path does.
  void Tile(uint32_t columns, uint32_t rows) {
    // Zero would also be a division by zero in the remainders below.
    if (columns == 0 || rows == 0) return;
    uint8_t* base = static_cast<uint8_t*>(desc.lpSurface);
    const uint32_t pitch = uint32_t(desc.lPitch), bytes = Bytes();
    for (uint32_t y = 0; y < desc.dwHeight; ++y) {
      uint8_t* row = base + size_t(y) * pitch;
      const uint8_t* source = base + size_t(y % rows) * pitch;
      // Rows that hold converted texels are continued after the last column, later rows are filled
      // from the start. The source is always a converted texel: with 16 rows written, row 20
      // copies row 4.
      for (uint32_t x = (y < rows ? columns : 0); x < desc.dwWidth; ++x)
        std::memmove(row + size_t(x) * bytes, source + size_t(x % columns) * bytes, bytes);
    }
  }
  uint32_t Argb(uint32_t x, uint32_t y) const {
    const size_t index = size_t(y) * frame.Frame.StoredWidth + x;
    // Palette indices are looked up, and without a palette the pixel is 0. Any other pixel size is
    // read as 32-bit ARGB.
    if (frame.BytesPerPixel == 1) return frame.Palette ? PaletteArgb(frame.Palette, frame.Pixels[index]) : 0;
    uint32_t v;
    std::memcpy(&v, frame.Pixels + index * 4, 4);
    return v;
  }
  // Takes one byte per pixel as the opacity itself, without a palette.
  uint32_t Opacity(uint32_t x, uint32_t y) const { return frame.Pixels[size_t(y) * frame.Frame.StoredWidth + x]; }
};

// Block of side `block`: one texel per block with each channel sum / count.
void ConvertColour(DriverTexture* record, uint32_t block) {
  ConversionTarget t(record);
  if (!t.ok) return;
  const host::DDPIXELFORMAT& f = t.desc.ddpfPixelFormat;
  // Whole blocks only: a width of 10 with blocks of 4 gives 2 columns, and the last 2 pixels are
  // not used.
  const uint32_t columns = t.frame.Frame.StoredWidth / block, rows = t.frame.Frame.StoredHeight / block;
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < columns; ++x) {
      uint32_t sum[4] = {};
      for (uint32_t by = 0; by < block; ++by)
        for (uint32_t bx = 0; bx < block; ++bx) {
          const uint32_t argb = t.Argb(x * block + bx, y * block + by);
          for (int k = 0; k < 4; ++k) sum[k] += (argb >> (8 * k)) & 0xff;
        }
      uint32_t mean = 0;
      // The mean is rounded down: 255, 255, 255 and 254 add up to 1019, which gives 254.
      for (int k = 0; k < 4; ++k) mean |= (sum[k] / (block * block)) << (8 * k);
      t.Put(x, y, PackArgb(mean, f));
    }
  // Limited to the surface, because Put dropped the texels outside it and Tile may only repeat
  // what was written.
  t.Tile(std::min<uint32_t>(columns, t.desc.dwWidth), std::min<uint32_t>(rows, t.desc.dwHeight));
}

void ConvertOpacity(DriverTexture* record, uint32_t block) {
  ConversionTarget t(record);
  if (!t.ok) return;
  const host::DDPIXELFORMAT& f = t.desc.ddpfPixelFormat;
  const uint32_t columns = t.frame.Frame.StoredWidth / block, rows = t.frame.Frame.StoredHeight / block;
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < columns; ++x) {
      const uint32_t bx = x * block, by = y * block;
      uint32_t value = t.Opacity(bx, by), bits = 8;
      if (block == 2) {
        // The sum of four bytes is at most 1020 and fits 10 bits. It is passed on undivided with
        // bits = 10, so PackOpacity takes its top bits and no precision is lost first.
        value += t.Opacity(bx + 1, by) + t.Opacity(bx, by + 1) + t.Opacity(bx + 1, by + 1);
        bits = 10;
      } else if (block == 4) {
        // Samples four of the block's sixteen pixels, two apart, so the sum has the same range as
        // for the half size.
        value += t.Opacity(bx + 2, by) + t.Opacity(bx, by + 2) + t.Opacity(bx + 2, by + 2);
        bits = 10;
      }
      t.Put(x, y, PackOpacity(value, bits, f));
    }
  t.Tile(std::min<uint32_t>(columns, t.desc.dwWidth), std::min<uint32_t>(rows, t.desc.dwHeight));
}

bool IsDirect3D() { return CurrentDeviceClass() == DEVICE_KIND_DIRECT3D; }

host::DDSURFACEDESC TextureDescription(DriverTexture* record, uint32_t memoryCaps, bool recordShift) {
  const TextureSize size = ComputeTextureSize(record->Gfx, record->FrameIndex, SceneState.TextureDetailShift);
  // The shift really used may be smaller than the scene's setting for small frames. It is recorded
  // when the system surface is made, because the converter is later chosen by it and has to match
  // the surface.
  if (recordShift) record->DetailShift = size.Shift;
  host::DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = host::DDSD_CAPS | host::DDSD_WIDTH | host::DDSD_HEIGHT | host::DDSD_PIXELFORMAT;
  desc.dwWidth = desc.dwHeight = size.Side;
  desc.ddsCaps.dwCaps = host::DDSCAPS_TEXTURE | memoryCaps;
  desc.ddpfPixelFormat = FormatOfClass(record->Class);
  return desc;
}

// The surface, its third interface and its texture interface; all or none.
bool MakeSurface(const host::DDSURFACEDESC& desc, host::IDirectDrawSurface*& surface,
                 host::IDirectDrawSurface3*& third, host::IDirect3DTexture2*& texture, host::HRESULT& failure) {
  // Cleared first, so that the failure path can release whichever of the three were obtained.
  surface = nullptr;
  third = nullptr;
  texture = nullptr;
  failure = host::DDERR_GENERIC;
  // A side of 0 marks a frame without a usable size. The failure stays DDERR_GENERIC, which does
  // not make MakeTextureResident3D evict anything.
  if (!DisplayObjects.DirectDraw2 || desc.dwWidth == 0) return false;
  failure = DisplayObjects.DirectDraw2->CreateSurface(&desc, &surface, nullptr);
  if (failure == host::DD_OK) {
    void* object = nullptr;
    failure = surface->QueryInterface(host::IID_IDirectDrawSurface3, &object);
    third = static_cast<host::IDirectDrawSurface3*>(object);
    if (failure == host::DD_OK) {
      object = nullptr;
      failure = surface->QueryInterface(host::IID_IDirect3DTexture2, &object);
      texture = static_cast<host::IDirect3DTexture2*>(object);
    }
  }
  if (failure == host::DD_OK) return true;
  ReleaseObject(texture);
  ReleaseObject(third);
  ReleaseObject(surface);
  return false;
}

// Drops only the device's copy; the system surface remains as the source for another upload.
void ReleaseVideo(DriverTexture* record) {
  ReleaseObject(record->VideoTexture);
  ReleaseObject(record->Video3);
  ReleaseObject(record->Video);
}

}  // namespace

void ClearPickedTextureFormats() {
  PickedColourFormat = {};
  PickedAlphaFormat = {};
  ColourFormatPicked = AlphaFormatPicked = false;
}

// Called once for each format the device offers; every path returns DDENUMRET_OK so that the
// enumeration goes on to the end.
host::HRESULT PickTextureFormat(host::DDSURFACEDESC* description, void*) {
  if (!description) return host::DDENUMRET_OK;
  const host::DDPIXELFORMAT& f = description->ddpfPixelFormat;
  if (!Usable(f)) return host::DDENUMRET_OK;
  const uint32_t colour = f.dwRBitMask | f.dwGBitMask | f.dwBBitMask;
  // Fewer bits per pixel win. At equal size a format wins if it has a colour bit the present one
  // lacks: 5-6-5 (0xffff) replaces 5-5-5 (0x7fff), but not the other way round.
  if (!ColourFormatPicked || f.dwRGBBitCount < PickedColourFormat.dwRGBBitCount ||
      (f.dwRGBBitCount == PickedColourFormat.dwRGBBitCount &&
       (colour & ~(PickedColourFormat.dwRBitMask | PickedColourFormat.dwGBitMask | PickedColourFormat.dwBBitMask)))) {
    PickedColourFormat = f;
    ColourFormatPicked = true;
  }
  if (f.dwFlags & host::DDPF_ALPHAPIXELS) {
    const uint32_t w = BitCount(f.dwRGBAlphaBitMask), chosen = BitCount(PickedAlphaFormat.dwRGBAlphaBitMask);
    // The first alpha format is taken as it is. One with a single alpha bit gives way to any with
    // more; between those with several bits the smaller pixel wins. From 1-5-5-5, 4-4-4-4 and
    // 8-8-8-8, in that order, the second stays.
    if (!AlphaFormatPicked || (chosen == 1 && w > 1) ||
        (chosen > 1 && w > 1 && f.dwRGBBitCount < PickedAlphaFormat.dwRGBBitCount)) {
      PickedAlphaFormat = f;
      AlphaFormatPicked = true;
    }
  }
  return host::DDENUMRET_OK;
}

TextureClass ClassifyTextureFrame(const GfxResource* gfx, uint32_t frame) {
  FrameView view;
  if (!LookupFrame(gfx, frame, view)) return ARGB_OPAQUE;
  if (view.BytesPerPixel == 1) {
    if (!view.Palette) return PALETTED_OPAQUE;
    // Alpha is the top byte, so a value below 0xff000000 is not fully opaque. One such palette
    // entry is enough, even if no pixel uses it.
    for (uint32_t i = 0; i < 256; ++i)
      if (PaletteArgb(view.Palette, i) < 0xff000000u) return PALETTED_ALPHA;
    return PALETTED_OPAQUE;
  }
  if (!view.Pixels) return ARGB_OPAQUE;
  const size_t count = size_t(view.Frame.StoredWidth) * view.Frame.StoredHeight;
  for (size_t i = 0; i < count; ++i) {
    uint32_t v;
    std::memcpy(&v, view.Pixels + i * 4, 4);
    if (v < 0xff000000u) return ARGB_ALPHA;
  }
  return ARGB_OPAQUE;
}

TextureSize ComputeTextureSize(const GfxResource* gfx, uint32_t frame, uint32_t detailShift) {
  FrameView view;
  // A missing or empty frame gives side 0, for which MakeSurface creates nothing.
  if (!LookupFrame(gfx, frame, view) || view.Frame.Width <= 0 || view.Frame.Height <= 0) return {0, 0};
  // The surface is square, so the larger side decides: 200 x 100 at shift 1 gives a side of 100.
  const uint32_t larger = uint32_t(std::max(view.Frame.Width, view.Frame.Height));
  uint32_t shift = std::min(detailShift, MAX_DETAIL_SHIFT);
  // Each step back is taken from the full size, not by doubling the reduced
  // side: doubling would lose the bits the shift dropped, so a 3 x 3 frame at
  // shift 2 would get no surface and an 18 x 18 one a side of 16.
  while ((larger >> shift) < MIN_TEXTURE_SIDE && shift > 0) --shift;
  return {larger >> shift, shift};
}

Status AllocateRegisteredTextures() {
  // A second call succeeds and keeps the table with its records.
  if (RegisteredTextures) return Success();
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(REGISTERED_TEXTURE_SLOTS * sizeof(DriverTexture*));
  if (block.Failed()) return block;
  RegisteredTextures = static_cast<DriverTexture**>(block.value);
  std::fill(RegisteredTextures, RegisteredTextures + REGISTERED_TEXTURE_SLOTS, nullptr);
  return Success();
}

// Takes the first free slot. False means no table or no room, and the record then stays the
// caller's to free.
bool RegisterDriverTexture(DriverTexture* record) {
  if (!RegisteredTextures) return false;
  for (uint32_t i = 0; i < REGISTERED_TEXTURE_SLOTS; ++i)
    if (!RegisteredTextures[i]) {
      RegisteredTextures[i] = record;
      return true;
    }
  return false;
}

void CreateDirect3DTexture(DriverTexture* record) {
  if (!IsDirect3D()) return;
  const host::DDSURFACEDESC desc = TextureDescription(record, host::DDSCAPS_SYSTEMMEMORY, true);
  host::HRESULT failure;
  // The result is not needed: on failure System3 is null and the converter returns without
  // writing.
  MakeSurface(desc, record->System, record->System3, record->SystemTexture, failure);
  // Overwritten without a release, so a record that has surfaces must go through
  // ReleaseDirect3DTexture first. Handle 0 makes the scene code upload it at its next use.
  record->Video = nullptr;
  record->Video3 = nullptr;
  record->VideoTexture = nullptr;
  record->Handle = 0;
  // Fills the system surface through the colour table for every class; the opacity table serves
  // only UpdateTextureFrameAlpha3D.
  TextureConverterTable[std::min(record->DetailShift, MAX_DETAIL_SHIFT)](record);
}

void ReleaseDirect3DTexture(DriverTexture* record) {
  ReleaseVideo(record);
  ReleaseObject(record->SystemTexture);
  ReleaseObject(record->System3);
  ReleaseObject(record->System);
  // The device may still have this handle selected. The cache value is replaced by one that equals
  // neither 0 nor a remembered handle, so the next triangle sends its texture again.
  if (record->Handle != 0 && record->Handle == Direct3DStateCache.TextureHandle)
    Direct3DStateCache.TextureHandle = DIRECT3D_NO_TEXTURE_HANDLE;
  record->Handle = 0;
}

// Expects a record without a video surface, since the pointers are overwritten on success. On
// failure the record is unchanged and its handle stays 0.
void MakeTextureResident3D(DriverTexture* record) {
  if (CurrentDeviceClass() == DEVICE_KIND_SOFTWARE || !record->SystemTexture || !DisplayObjects.Device) return;
  const uint32_t memory = CurrentHardwareColourModel() != 0 ? host::DDSCAPS_VIDEOMEMORY : host::DDSCAPS_SYSTEMMEMORY;
  // With ALLOCONLOAD memory is given only when the texture is loaded, so running out can show in
  // Load as well as in the creation. Both failures reach the test at the end of the loop.
  const host::DDSURFACEDESC desc = TextureDescription(record, host::DDSCAPS_ALLOCONLOAD | memory, false);
  for (;;) {
    host::IDirectDrawSurface* surface;
    host::IDirectDrawSurface3* third;
    host::IDirect3DTexture2* texture;
    host::HRESULT failure;
    if (MakeSurface(desc, surface, third, texture, failure)) {
      failure = texture->Load(record->SystemTexture);
      if (failure == host::DD_OK) {
        uint32_t handle = 0;
        if (texture->GetHandle(DisplayObjects.Device, &handle) != host::DD_OK) {
          ReleaseObject(texture);
          ReleaseObject(third);
          ReleaseObject(surface);
          return;
        }
        // The record takes the three interfaces only after every step has succeeded; until then
        // each exit releases them here.
        record->Video = surface;
        record->Video3 = third;
        record->VideoTexture = texture;
        record->Handle = handle;
        return;
      }
      ReleaseObject(texture);
      ReleaseObject(third);
      ReleaseObject(surface);
    }
    // Each further pass follows one eviction, which leaves one resident texture fewer, so the loop
    // ends. Other failures are not retried.
    if (failure != host::DDERR_OUTOFVIDEOMEMORY || !EvictOldestTexture(record)) return;
  }
}

bool EvictOldestTexture(const DriverTexture* keep) {
  if (!RegisteredTextures) return false;
  DriverTexture* oldest = nullptr;
  for (uint32_t i = 0; i < REGISTERED_TEXTURE_SLOTS; ++i) {
    DriverTexture* r = RegisteredTextures[i];
    // Records without a handle hold no video surface to free, and `keep` is the one room is being
    // made for.
    if (!r || r == keep || r->Handle == 0) continue;
    // Records never drawn still have stamp 0 and go early. Among equal stamps the later slot is
    // chosen.
    if (!oldest || r->UseStamp <= oldest->UseStamp) oldest = r;
  }
  if (!oldest) return false;
  const uint32_t handle = oldest->Handle;
  ReleaseVideo(oldest);
  oldest->Handle = 0;
  if (handle == Direct3DStateCache.TextureHandle) {
    // Here the texture is deselected in the device as well, so 0 is the true state and cache and
    // device agree.
    Direct3DStateCache.TextureHandle = 0;
    if (DisplayObjects.Device) DisplayObjects.Device->SetRenderState(host::D3DRENDERSTATE_TEXTUREHANDLE, 0);
  }
  return true;
}

// Records stay registered, so CreateAllDirect3DTextures can build their surfaces again from the
// frames.
void ReleaseAllDirect3DTextures() {
  if (!RegisteredTextures) return;
  for (uint32_t i = 0; i < REGISTERED_TEXTURE_SLOTS; ++i)
    if (RegisteredTextures[i]) ReleaseDirect3DTexture(RegisteredTextures[i]);
}

void CreateAllDirect3DTextures() {
  if (!RegisteredTextures) return;
  for (uint32_t i = 0; i < REGISTERED_TEXTURE_SLOTS; ++i)
    if (RegisteredTextures[i]) CreateDirect3DTexture(RegisteredTextures[i]);
}

void ConvertTexture(DriverTexture* record) { ConvertColour(record, 1); }
void ConvertTextureHalf(DriverTexture* record) { ConvertColour(record, 2); }
void ConvertTextureQuarter(DriverTexture* record) { ConvertColour(record, 4); }
void ConvertAlphaTexture(DriverTexture* record) { ConvertOpacity(record, 1); }
void ConvertAlphaTextureHalf(DriverTexture* record) { ConvertOpacity(record, 2); }
void ConvertAlphaTextureQuarter(DriverTexture* record) { ConvertOpacity(record, 4); }

void ReloadAllTextures() {
  if (!RegisteredTextures) return;
  for (uint32_t i = 0; i < REGISTERED_TEXTURE_SLOTS; ++i)
    if (DriverTexture* r = RegisteredTextures[i]) {
      // Release must come first, because creation overwrites the surface pointers. The new
      // surfaces follow the present detail setting; the upload waits until a triangle uses the
      // texture.
      ReleaseDirect3DTexture(r);
      CreateDirect3DTexture(r);
    }
}

Result<TextureSet*> LoadTextureSet3D(GfxResource* gfx) {
  const Result<TextureSet*> prepared = PrepareTextureSetDefault(gfx);
  if (prepared.Failed()) return prepared;
  TextureSet* set = prepared.value;
  for (uint32_t i = 0; i < set->FrameCount; ++i) {
    TextureEntry& entry = set->Entries()[i];
    const TextureClass textureClass = ClassifyTextureFrame(set->Gfx, i);
    const Result<void*> block = KernelVectors.MemoryVectors.Allocate(sizeof(DriverTexture));
    // A frame without memory for its record is passed over, and the set still loads.
    if (block.Failed()) continue;
    auto* record = static_cast<DriverTexture*>(block.value);
    // Gives null interfaces, handle 0 and use stamp 0, which the release and eviction code rely
    // on.
    std::memset(record, 0, sizeof *record);
    record->GlideUnit = -1;
    entry.Driver = record;
    record->Gfx = set->Gfx;
    record->FrameIndex = i;
    record->Class = textureClass;
    record->DetailShift = SceneState.TextureDetailShift;
    CreateDirect3DTexture(record);
    if (RegisterDriverTexture(record)) {
      MakeTextureResident3D(record);
    } else {
      // Without a slot the record could be neither evicted nor rebuilt, so it is undone and the
      // frame is left without a driver texture.
      ReleaseDirect3DTexture(record);
      IgnoreFailure(KernelVectors.MemoryVectors.Free(record));
      entry.Driver = nullptr;
    }
  }
  return set;
}

GfxResource* FreeTextureSet3D(TextureSet* set) {
  if (!set) return nullptr;
  for (uint32_t i = 0; i < set->FrameCount; ++i) {
    TextureEntry& entry = set->Entries()[i];
    DriverTexture* record = entry.Driver;
    if (!record) continue;
    if (RegisteredTextures)
      for (uint32_t k = 0; k < REGISTERED_TEXTURE_SLOTS; ++k)
        if (RegisteredTextures[k] == record) RegisteredTextures[k] = nullptr;
    ReleaseDirect3DTexture(record);
    IgnoreFailure(KernelVectors.MemoryVectors.Free(record));
    entry.Driver = nullptr;
  }
  // Comes last, because the loop above still reads the set's entries.
  return UnprepareTextureSetDefault(set);
}

namespace {
void UpdateFrame(TextureSet* set, uint32_t frame, const TextureConverter* table) {
  if (!set || frame >= set->FrameCount) return;
  DriverTexture* record = set->Entries()[frame].Driver;
  if (!record) return;
  // Uses the shift the surfaces were made with, not the scene's present setting, so the converted
  // size fits them.
  table[std::min(record->DetailShift, MAX_DETAIL_SHIFT)](record);
  // A resident texture is reloaded in place and keeps its handle. One that is not resident gets
  // the new pixels with its next upload, from the system surface just converted.
  if (record->VideoTexture && record->SystemTexture) {
    record->VideoTexture->Load(record->SystemTexture);
    ++SceneState.SceneTextureUploadCount;
  }
}
}  // namespace

void UpdateTextureFrame3D(TextureSet* set, uint32_t frame) {
  UpdateFrame(set, frame, TextureConverterTable);
}
void UpdateTextureFrameAlpha3D(TextureSet* set, uint32_t frame) {
  UpdateFrame(set, frame, AlphaTextureConverterTable);
}

void ResetDirect3DTextures() {
  // Only the globals go back to their start: no texture is released and the table's memory is not
  // freed here.
  RegisteredTextures = nullptr;
  ColourTextureFormat = AlphaTextureFormat = {};
  TextureUseCounter = 0;
  ClearPickedTextureFormats();
}
