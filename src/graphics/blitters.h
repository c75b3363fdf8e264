// The software 2D drawing routines: a 16-bit and a 32-bit member of each
// drawing family, the tile operations and the surface rectangle copies. None
// fails: invalid arguments draw nothing.
#pragma once

#include <cstdint>

#include "graphics/graphics_vectors.h"

// The frame's stored offset is added to x, y, and the result is cut to both the clip rectangle and
// the surface. Right and bottom clip edges are exclusive.
void DrawImage16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y, ClipRect clip);
void DrawImage32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y, ClipRect clip);
// Even fully opaque source pixels mix with the destination here; only alpha 0 is skipped.
void DrawImageBlend16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                      ClipRect clip);
void DrawImageBlend32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                      ClipRect clip);
void DrawImageAdd16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                    ClipRect clip);
void DrawImageAdd32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                    ClipRect clip);
// Pixels with no colour bits leave the destination alone, whatever their alpha.
void DrawImageAddHalf16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                        ClipRect clip);
void DrawImageAddHalf32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                        ClipRect clip);
// A zoom below 1 draws nothing. The frame's stored offset is multiplied by the zoom too.
void DrawImageZoomed16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t zoom, int32_t x,
                       int32_t y, ClipRect clip);
void DrawImageZoomed32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t zoom, int32_t x,
                       int32_t y, ClipRect clip);
// Accepts only frames without a palette and sizes of at least 2 by 2. There is no clip argument,
// so output is limited by the surface alone, and alpha does not make pixels transparent: the whole
// target area is overwritten.
void StretchImage16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                    int32_t width, int32_t height);
void StretchImage32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                    int32_t width, int32_t height);
// Draws like DrawImage, with the frame resolved through the given palette number.
void DrawImageWithPalette16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, uint32_t palette,
                            int32_t x, int32_t y, ClipRect clip);
void DrawImageWithPalette32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, uint32_t palette,
                            int32_t x, int32_t y, ClipRect clip);
// The tint modulates the source before its alpha decides visibility.
void DrawImageTinted16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, uint32_t tintArgb,
                       int32_t x, int32_t y, ClipRect clip);
void DrawImageTinted32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, uint32_t tintArgb,
                       int32_t x, int32_t y, ClipRect clip);
// Covers x0 up to but not including x1, and likewise in y. Alpha 0 fills nothing and 255
// overwrites.
void FillRectBlend16(PixelSurface* surface, uint32_t argb, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     ClipRect clip);
void FillRectBlend32(PixelSurface* surface, uint32_t argb, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     ClipRect clip);

// Tile operations (all depths): repeat slot 11, 13, 19 or 21 over an area.
void TileImage(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y, int32_t endX,
               int32_t endY, ClipRect clip);
// The end coordinates are exclusive and absolute, not sizes; TileEndOneTile stands for a single
// tile in that direction. Partial tiles at the end are cut.
void TileImageBlend(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                    int32_t endX, int32_t endY, ClipRect clip);
void TileImageAdd(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                  int32_t endX, int32_t endY, ClipRect clip);
void TileImageAddHalf(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                      int32_t endX, int32_t endY, ClipRect clip);

// Copies from large at x, y to the top left of small. Both must have the same depth, and small
// must be at least width by height.
void CopySurfaceRect(PixelSurface* large, PixelSurface* small, int32_t x, int32_t y, int32_t width, int32_t height);
// The opposite direction: small is written into large at x, y, under the same conditions.
void CopySurfaceRectAlt(PixelSurface* large, PixelSurface* small, int32_t x, int32_t y, int32_t width,
                        int32_t height);

// The mode set installs the routine set of the new depth into the drawing slots.
void InstallDrawingRoutines16();
// Call the one that matches the surface depth; the tile operations pick up the new set by
// themselves.
void InstallDrawingRoutines32();
