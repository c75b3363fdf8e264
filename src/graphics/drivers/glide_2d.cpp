/*
 * Draws image frames and blended rectangles into the back buffer, clipped to both the caller's
 * rectangle and the surface. A frame view is looked up first, then BackBufferReady supplies the
 * pixel format, and a loop over the clipped area picks skip, store or blend for each pixel. The
 * back buffer is recognised by its address, and drawing on it does nothing while its pixel pointer
 * is null, so it has to be locked first. Clipping uses 64-bit coordinates and half-open ranges.
 */
#include "graphics/drivers/glide_2d.h"

#include <algorithm>

#include "graphics/blitters.h"
#include "graphics/blitters_pixels.h"
#include "graphics/drivers/glide_frame.h"
#include "graphics/images.h"

using namespace blit;

namespace {

// A source pixel: its ARGB and, for a paletted frame, the cached display colour.
struct Source {
  uint32_t Argb;
  uint32_t Display;
  bool Paletted;
  // For a paletted pixel the alpha comes from the top byte of the display dword, not from Argb, so
  // both palette dwords matter.
  uint32_t Alpha() const { return (Paletted ? Display : Argb) >> 24; }
  // A paletted pixel takes the low 16 bits of its cached colour, which saves the conversion a
  // direct ARGB pixel needs.
  uint16_t Opaque() const { return uint16_t(Paletted ? Display : DisplayColourOf(Argb)); }
};

// The back buffer while it is locked; the format it is always taken in.
bool BackBufferReady(Format16& f) {
  // The format is asked for last, so f may be used only after a true result.
  return BackBufferSurface.Pixels != nullptr && ColourLut != nullptr && CurrentFormat16(f);
}

// Narrows the rectangle in place and returns false when nothing is left. Columns -5 to 27 with a
// clip of 0 to 20 become 0 to 20, which is 20 columns as the right edge is excluded. The 64-bit
// values keep a position near the int32_t limit from wrapping when a width is added.
bool ClipRectangle(const ClipRect& clip, int64_t& left, int64_t& top, int64_t& right, int64_t& bottom) {
  left = std::max({left, int64_t(0), int64_t(clip.Left)});
  top = std::max({top, int64_t(0), int64_t(clip.Top)});
  right = std::min({right, int64_t(BackBufferSurface.RowLength), int64_t(clip.Right)});
  bottom = std::min({bottom, int64_t(BackBufferSurface.Height), int64_t(clip.Bottom)});
  return left < right && top < bottom;
}

// RowLength counts pixels, hence the factor 2: with 640 per row, pixel (3, 2) is at byte 2 * 640 *
// 2 + 6 = 2566. Coordinates must already be clipped, as a negative one would turn into a huge
// size_t.
uint8_t* PixelAt(int64_t x, int64_t y) {
  return BackBufferSurface.Pixels + size_t(y) * BackBufferSurface.RowLength * 2 + size_t(x) * 2;
}

// Runs op(write address, read address, source) over the frame placed at x, y.
template <class Op>
void ForEachPixel(const FrameView& view, int32_t x, int32_t y, const ClipRect& clip, Op op) {
  // The origin stays unclipped so that source positions count from the frame's own corner: with
  // originX -5 and left clipped to 0, the first pixel drawn is source column 5.
  const int64_t originX = int64_t(x) + view.Frame.StoredX, originY = int64_t(y) + view.Frame.StoredY;
  int64_t left = originX, top = originY;
  int64_t right = originX + view.Frame.StoredWidth, bottom = originY + view.Frame.StoredHeight;
  if (!ClipRectangle(clip, left, top, right, bottom)) return;
  // Source rows follow each other without padding.
  const size_t sourcePitch = size_t(view.Frame.StoredWidth) * view.BytesPerPixel;
  for (int64_t py = top; py < bottom; ++py) {
    const uint8_t* source = view.Pixels + size_t(py - originY) * sourcePitch;
    uint8_t* d = PixelAt(left, py);
    for (int64_t px = left; px < right; ++px, d += 2) {
      const size_t i = size_t(px - originX);
      // With a palette each source byte is an index. The entry's first dword is the ARGB used for
      // blending, the second the cached display colour used for a plain store.
      if (view.Palette != nullptr) {
        const uint8_t* entry = view.Palette + source[i] * PALETTE_ENTRY_BYTES;
        op(d, GlideReadAddress(d), Source{Load32(entry), Load32(entry + 4), true});
      } else {
        op(d, GlideReadAddress(d), Source{Load32(source + i * 4), 0, false});
      }
    }
  }
}

// DrawImage's rule: invisible skipped, opaque stored, translucent blended.
void DrawFrame(const FrameView& view, int32_t x, int32_t y, const ClipRect& clip) {
  Format16 f;
  if (!BackBufferReady(f)) return;
  ForEachPixel(view, x, y, clip, [&](uint8_t* d, const uint8_t* r, const Source& s) {
    const uint32_t a = s.Alpha();
    if (a == 0) return;
    // Alpha 255 stores without loading the destination pixel, which spares a read from the frame
    // buffer.
    Store16(d, a == 255 ? s.Opaque() : Blend16(f, Load16(r), s.Argb, a, 2));
  });
}

bool Frame(const GfxResource* gfx, uint32_t frame, FrameView& view) {
  return ColourLut != nullptr && LookupFrame(gfx, frame, view);
}


// Adds the source colour to the destination; Half is handed on to Add16. Only the colour bits
// decide about skipping, so alpha plays no part: 0xff000000 is skipped, since adding black changes
// nothing, while 0x00102030 is added.
template <bool Half>
void DrawAdd(const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y, const ClipRect& clip) {
  FrameView view;
  Format16 f;
  if (!Frame(gfx, frame, view) || !BackBufferReady(f)) return;
  ForEachPixel(view, x, y, clip, [&](uint8_t* d, const uint8_t* r, const Source& s) {
    if ((s.Argb & 0xffffff) != 0) Store16(d, Add16(f, Load16(r), s.Argb, Half));
  });
}

}  // namespace

void DrawImageGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                    ClipRect clip) {
  if (surface != &BackBufferSurface) return DrawImage16(surface, gfx, frame, x, y, clip);
  FrameView view;
  if (Frame(gfx, frame, view)) DrawFrame(view, x, y, clip);
}

void DrawImageWithPaletteGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, uint32_t palette,
                               int32_t x, int32_t y, ClipRect clip) {
  if (surface != &BackBufferSurface) return DrawImageWithPalette16(surface, gfx, frame, palette, x, y, clip);
  FrameView view;
  if (ColourLut != nullptr && LookupFrameWithPalette(gfx, frame, palette, view)) DrawFrame(view, x, y, clip);
}

void DrawImageBlendGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                         ClipRect clip) {
  if (surface != &BackBufferSurface) return DrawImageBlend16(surface, gfx, frame, x, y, clip);
  FrameView view;
  Format16 f;
  if (!Frame(gfx, frame, view) || !BackBufferReady(f)) return;
  ForEachPixel(view, x, y, clip, [&](uint8_t* d, const uint8_t* r, const Source& s) {
    // Alpha 255 goes through the blend as well; a plain store would show the pixel at full
    // intensity.
    const uint32_t a = s.Alpha();
    if (a != 0) Store16(d, Blend16(f, Load16(r), s.Argb, a, 3));  // the source at half intensity
  });
}

void DrawImageTintedGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, uint32_t tintArgb,
                          int32_t x, int32_t y, ClipRect clip) {
  if (surface != &BackBufferSurface) return DrawImageTinted16(surface, gfx, frame, tintArgb, x, y, clip);
  FrameView view;
  Format16 f;
  if (!Frame(gfx, frame, view) || !BackBufferReady(f)) return;
  ForEachPixel(view, x, y, clip, [&](uint8_t* d, const uint8_t* r, const Source& s) {
    // The tint is applied before the alpha test, so a tint with zero alpha can hide an opaque
    // pixel. The cached palette colour is not used here, as it knows nothing of the tint.
    const uint32_t c = Modulate(s.Argb, tintArgb);
    if ((c >> 24) != 0) Store16(d, Blend16(f, Load16(r), c, c >> 24, 2));
  });
}

void DrawImageAddGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                       ClipRect clip) {
  if (surface != &BackBufferSurface) return DrawImageAdd16(surface, gfx, frame, x, y, clip);
  DrawAdd<false>(gfx, frame, x, y, clip);
}

void DrawImageAddHalfGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                           ClipRect clip) {
  if (surface != &BackBufferSurface) return DrawImageAddHalf16(surface, gfx, frame, x, y, clip);
  DrawAdd<true>(gfx, frame, x, y, clip);
}

void DrawImageZoomedGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t zoom, int32_t x,
                          int32_t y, ClipRect clip) {
  if (surface != &BackBufferSurface) return DrawImageZoomed16(surface, gfx, frame, zoom, x, y, clip);
  FrameView view;
  Format16 f;
  // A zoom below 1 is refused because the loops divide by it.
  if (zoom < 1 || !Frame(gfx, frame, view) || !BackBufferReady(f)) return;
  // The stored offset grows with the zoom. With x 10, StoredX 2 and zoom 3 the origin is 16; a
  // frame 4 wide then covers columns 16 to 27, and column 21 reads source column (21 - 16) / 3 =
  // 1.
  const int64_t originX = int64_t(x) + int64_t(view.Frame.StoredX) * zoom;
  const int64_t originY = int64_t(y) + int64_t(view.Frame.StoredY) * zoom;
  int64_t left = originX, top = originY;
  int64_t right = originX + int64_t(view.Frame.StoredWidth) * zoom;
  int64_t bottom = originY + int64_t(view.Frame.StoredHeight) * zoom;
  if (!ClipRectangle(clip, left, top, right, bottom)) return;
  for (int64_t py = top; py < bottom; ++py) {
    const size_t j = size_t((py - originY) / zoom);
    uint8_t* d = PixelAt(left, py);
    for (int64_t px = left; px < right; ++px, d += 2) {
      const size_t index = j * view.Frame.StoredWidth + size_t((px - originX) / zoom);
      Source s{0, 0, view.Palette != nullptr};
      if (s.Paletted) {
        const uint8_t* entry = view.Palette + view.Pixels[index] * PALETTE_ENTRY_BYTES;
        s.Argb = Load32(entry);
        s.Display = Load32(entry + 4);
      } else {
        s.Argb = Load32(view.Pixels + index * 4);
      }
      const uint32_t a = s.Alpha();
      if (a == 0) continue;
      Store16(d, a == 255 ? s.Opaque() : Blend16(f, Load16(GlideReadAddress(d)), s.Argb, a, 2));
    }
  }
}

// Writes every pixel and reads none, so the 16-bit routine serves as it is.
void StretchImageGlide(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                       int32_t width, int32_t height) {
  StretchImage16(surface, gfx, frame, x, y, width, height);
}

// The corner x1, y1 is excluded, so 10 to 12 fills columns 10 and 11; swapped corners give an
// empty rectangle and draw nothing.
void FillRectBlendGlide(PixelSurface* surface, uint32_t argb, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        ClipRect clip) {
  if (surface != &BackBufferSurface) return FillRectBlend16(surface, argb, x0, y0, x1, y1, clip);
  Format16 f;
  const uint32_t a = argb >> 24;
  if (a == 0 || !BackBufferReady(f)) return;
  int64_t left = x0, top = y0, right = x1, bottom = y1;
  if (!ClipRectangle(clip, left, top, right, bottom)) return;
  const uint16_t display = uint16_t(DisplayColourOf(argb));
  for (int64_t py = top; py < bottom; ++py) {
    uint8_t* d = PixelAt(left, py);
    // A fully opaque colour needs no destination pixels, so whole rows are filled at once.
    if (a == 255) {
      FillRow16(d, display, size_t(right - left));
      continue;
    }
    for (int64_t px = left; px < right; ++px, d += 2) Store16(d, Blend16(f, Load16(GlideReadAddress(d)), argb, a, 2));
  }
}
