// The 2D drawing routines of a Glide mode: the 16-bit routines for the locked
// Glide back buffer, writing through the write mapping and reading every
// blended destination pixel through the read mapping. Other surfaces go to
// the 16-bit software routines.
#pragma once

#include <cstdint>

#include "graphics/graphics_vectors.h"

void DrawImageGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                    ClipRect clip);
void DrawImageBlendGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                         ClipRect clip);
void DrawImageZoomedGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t zoom, int32_t x,
                          int32_t y, ClipRect clip);
void StretchImageGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                       int32_t width, int32_t height);
void DrawImageWithPaletteGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, uint32_t palette,
                               int32_t x, int32_t y, ClipRect clip);
void DrawImageTintedGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, uint32_t tintArgb,
                          int32_t x, int32_t y, ClipRect clip);
void DrawImageAddGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                       ClipRect clip);
void DrawImageAddHalfGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                           ClipRect clip);
void FillRectBlendGlide(PixelSurface* surface, uint32_t argb, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        ClipRect clip);
