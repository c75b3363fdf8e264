// Textures of a Glide board: every frame of a texture set converted once into
// 16-bit texels in main memory, and placed in the texture memory of the
// board's units only when a triangle first needs it, taking the places of
// older textures like a ring when the memory is full.
#pragma once

#include <cstdint>

#include "graphics/drivers/direct3d_textures.h"
#include "graphics/scene.h"
#include "host/glide.h"

// Converters by detail shift: 0 whole, 1 half, 2 quarter size.
using GlideTexelConverter = void (*)(DriverTexture* record);
extern const GlideTexelConverter GlideTexelConverters[2][3];

void ConvertGlideTexels(DriverTexture* record);
void ConvertGlideTexelsHalf(DriverTexture* record);
void ConvertGlideTexelsQuarter(DriverTexture* record);

// The texel format of a frame class.
uint32_t GlideTexelFormat(TextureClass textureClass);
// Bytes of texture memory the texture takes (from its frame's stored size).
uint32_t GlideTextureBytes(const DriverTexture* record);
// The record's texture information in the library's layout.
host::GrTexInfo GlideTexInfo(const DriverTexture* record);

void CreateGlideTexture(DriverTexture* record);
void ReleaseGlideTexture(DriverTexture* record);
void MakeGlideTextureResident(DriverTexture* record);

TextureSet* LoadTextureSetGlide(TextureSet* set);
GfxResource* FreeTextureSetGlide(TextureSet* set);
void UpdateTextureFrameGlide(TextureSet* set, uint32_t frame);
void UpdateTextureFrameAlphaGlide(TextureSet* set, uint32_t frame);
void ReloadAllTexturesGlide();
