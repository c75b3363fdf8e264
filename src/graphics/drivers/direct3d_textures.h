// Textures of the 3D devices: one DriverTexture per frame of every texture
// set, all of them in RegisteredTextures so that a mode set or a detail
// change can make them again; for a Direct3D device a square system-memory
// copy in the device's formats, loaded into video memory on first use with
// least-recently-used eviction.
#pragma once

#include <cstdint>

#include "graphics/scene.h"
#include "host/d3d.h"
#include "platform/result.h"

constexpr uint32_t REGISTERED_TEXTURE_SLOTS = 4096;
constexpr uint32_t MIN_TEXTURE_SIDE = 16;
constexpr uint32_t MAX_DETAIL_SHIFT = 2;

enum TextureClass : uint32_t { PALETTED_OPAQUE = 0, PALETTED_ALPHA = 1, ARGB_OPAQUE = 2, ARGB_ALPHA = 3 };

struct GlideTextureInfo {
  int32_t SmallestLevel, LargestLevel, AspectRatio, Format;
  void* Texels;
};

struct DriverTexture {
  host::IDirectDrawSurface* Video;
  host::IDirectDrawSurface3* Video3;
  host::IDirect3DTexture2* VideoTexture;
  host::IDirectDrawSurface* System;
  host::IDirectDrawSurface3* System3;
  host::IDirect3DTexture2* SystemTexture;
  uint32_t Handle;       // 0: not resident
  uint32_t UseStamp;
  GfxResource* Gfx;
  uint32_t FrameIndex;
  TextureClass Class;
  uint32_t DetailShift;  // the converter in effect
  GlideTextureInfo Glide;
  int32_t GlideUnit;     // -1: none
  uint32_t GlideAddress;
  DriverTexture* NextGlideResident;
};

extern DriverTexture** RegisteredTextures;
extern host::DDPIXELFORMAT ColourTextureFormat;
extern host::DDPIXELFORMAT AlphaTextureFormat;
extern uint32_t TextureUseCounter;

using TextureConverter = void (*)(DriverTexture* record);
extern const TextureConverter TextureConverterTable[3];
extern const TextureConverter AlphaTextureConverterTable[3];

// The formats being chosen during a mode set's enumeration.
extern host::DDPIXELFORMAT PickedColourFormat, PickedAlphaFormat;
extern bool ColourFormatPicked, AlphaFormatPicked;
void ClearPickedTextureFormats();
host::HRESULT PickTextureFormat(host::DDSURFACEDESC* description, void* context);

TextureClass ClassifyTextureFrame(const GfxResource* gfx, uint32_t frame);
// Side of the square surface and the shift that gives it; side 0 when the
// frame has no size.
struct TextureSize {
  uint32_t Side;
  uint32_t Shift;
};
TextureSize ComputeTextureSize(const GfxResource* gfx, uint32_t frame, uint32_t detailShift);

Status AllocateRegisteredTextures();
bool RegisterDriverTexture(DriverTexture* record);
void CreateDirect3DTexture(DriverTexture* record);
void ReleaseDirect3DTexture(DriverTexture* record);
void MakeTextureResident3D(DriverTexture* record);
bool EvictOldestTexture(const DriverTexture* keep);
void ReleaseAllDirect3DTextures();
void CreateAllDirect3DTextures();

void ConvertTexture(DriverTexture* record);
void ConvertTextureHalf(DriverTexture* record);
void ConvertTextureQuarter(DriverTexture* record);
void ConvertAlphaTexture(DriverTexture* record);
void ConvertAlphaTextureHalf(DriverTexture* record);
void ConvertAlphaTextureQuarter(DriverTexture* record);

void ReloadAllTextures();
Result<TextureSet*> LoadTextureSet3D(GfxResource* gfx);
GfxResource* FreeTextureSet3D(TextureSet* set);
void UpdateTextureFrame3D(TextureSet* set, uint32_t frame);
void UpdateTextureFrameAlpha3D(TextureSet* set, uint32_t frame);

// For tests: every record forgotten (the arena goes with the test).
void ResetDirect3DTextures();
