/*
 * Draws image frames, solid rectangles, tiles and surface copies into 16-bit and 32-bit pixel
 * memory in software. A public draw first checks the surface depth and resolves the frame to a
 * view, then clips it to a span, and a per-pixel operation or a row routine writes the result.
 * Zooming, stretching and filling clip in the same spirit but run their own loops. The routines
 * share the colour look-up and, at 16 bits, the current pixel format, so the image draws and fills
 * do nothing until the look-up exists. Tiling goes through the installed routine table and
 * therefore works at whichever depth is active.
 */
#include "graphics/blitters.h"

#include <algorithm>
#include <cstring>

#include "graphics/blitters_pixels.h"
#include "graphics/images.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace blit;

namespace {

// The destination rectangle of a frame after clipping, with the first source
// and destination pixels and their pitches.
struct Span {
  // Both pointers point into memory owned by the surface and by the frame; the span is valid only
  // as long as they are.
  uint8_t* Destination;
  const uint8_t* Source;
  // Width and Rows are at least 1 whenever ClipFrame has returned true, so the row loops need no
  // check for empty spans.
  int32_t Width;
  int32_t Rows;
  // Pitches are in bytes and cover a full surface or frame row, not just the clipped part, so
  // adding one moves straight down a column.
  size_t DestinationPitch;
  size_t SourcePitch;
};

// The depth test matters because the pixel loops step by a compile-time size: a 16-bit routine run
// on a 32-bit surface would write half-pixels.
bool SurfaceUsable(const PixelSurface* surface, uint32_t bytesPerPixel) {
  return surface != nullptr && surface->Pixels != nullptr && surface->BytesPerPixel == bytesPerPixel;
}

// Intersects the rectangle [left, right) x [top, bottom) with the surface and
// the clip rectangle; false when nothing is left.
bool ClipToSurface(const PixelSurface& surface, const ClipRect& clip, int64_t& left, int64_t& top, int64_t& right,
                   int64_t& bottom) {
  // The zero bound stays even though the clip has its own edge, because a clip rectangle may start
  // at a negative coordinate or reach past the surface.
  left = std::max({left, int64_t(0), int64_t(clip.Left)});
  top = std::max({top, int64_t(0), int64_t(clip.Top)});
  right = std::min({right, int64_t(surface.RowLength), int64_t(clip.Right)});
  bottom = std::min({bottom, int64_t(surface.Height), int64_t(clip.Bottom)});
  // Right and bottom are exclusive, so equal edges mean an empty rectangle. An inverted clip
  // rectangle also ends up here as false.
  return left < right && top < bottom;
}

// Places the stored part of the frame at x, y plus its stored offset, clips it, and turns what is
// left into start addresses. out is written only on success. For example, with x = -3, StoredX = 1
// and StoredWidth = 10 the origin is -2; clipped at 0, the span starts at source column 2 and is 8
// pixels wide.
bool ClipFrame(const PixelSurface& surface, const FrameView& view, int32_t x, int32_t y, const ClipRect& clip,
               Span& out) {
  // The sums are made in 64 bits, since a position near the int32 limits plus an offset or a width
  // would overflow before clipping could cut it down.
  const int64_t originX = int64_t(x) + view.Frame.StoredX;
  const int64_t originY = int64_t(y) + view.Frame.StoredY;
  int64_t left = originX, top = originY;
  int64_t right = originX + view.Frame.StoredWidth, bottom = originY + view.Frame.StoredHeight;
  if (!ClipToSurface(surface, clip, left, top, right, bottom)) return false;
  const size_t bpp = surface.BytesPerPixel;
  out.DestinationPitch = size_t(surface.RowLength) * bpp;
  // The frame's pixel size is taken from the view and not from the surface: a paletted frame has
  // one index byte per pixel whatever the depth of the destination.
  out.SourcePitch = size_t(view.Frame.StoredWidth) * view.BytesPerPixel;
  // The casts to size_t are valid only after clipping, which guarantees that top and left are not
  // negative and not before the origin.
  out.Destination = surface.Pixels + size_t(top) * out.DestinationPitch + size_t(left) * bpp;
  out.Source = view.Pixels + size_t(top - originY) * out.SourcePitch + size_t(left - originX) * view.BytesPerPixel;
  out.Width = int32_t(right - left);
  out.Rows = int32_t(bottom - top);
  return true;
}

// The palette flag is a template parameter so that an operation can choose between Argb and
// Display at compile time, with no test per pixel.
template <bool P>
struct Texel {
  static constexpr bool Paletted = P;
  // The source colour with its alpha in the top byte, before any conversion to the display.
  uint32_t Argb;
  uint32_t Display;  // the cached display colour; 0 for an ARGB frame
};

// Runs `op(destination pixel address, texel)` over every pixel of the span.
template <uint32_t Bpp, class Op>
void ForEachPixel(const Span& span, const FrameView& view, Op op) {
  // The palette test sits inside the row loop but outside the column loop, so it costs one branch
  // per row. The operation is instantiated once for each kind of texel and must compile for both.
  uint8_t* row = span.Destination;
  const uint8_t* source = span.Source;
  for (int32_t j = 0; j < span.Rows; ++j, row += span.DestinationPitch, source += span.SourcePitch) {
    uint8_t* d = row;
    if (view.Palette != nullptr) {
      for (int32_t i = 0; i < span.Width; ++i, d += Bpp) {
        // A palette entry holds the ARGB colour in its first four bytes and the display colour in
        // the next four. The index is a byte, so at most 256 entries are reached.
        const uint8_t* entry = view.Palette + source[i] * PALETTE_ENTRY_BYTES;
        op(d, Texel<true>{Load32(entry), Load32(entry + 4)});
      }
    } else {
      // A frame without a palette stores four bytes per pixel, hence the fixed factor of 4 at
      // either destination depth.
      for (int32_t i = 0; i < span.Width; ++i, d += Bpp) op(d, Texel<false>{Load32(source + i * 4), 0});
    }
  }
}

// The common front of every clipped draw: argument checks, frame look-up, clip.
template <uint32_t Bpp, class Op>
void DrawClipped(PixelSurface* surface, const FrameView& view, int32_t x, int32_t y, const ClipRect& clip, Op op) {
  // The caller must have checked surface and view already; the surface is dereferenced here
  // without a test.
  Span span;
  if (!ClipFrame(*surface, view, x, y, clip, span)) return;
  ForEachPixel<Bpp>(span, view, op);
}

// Gives the value to store for a fully opaque 32-bit pixel. Paletted texels have it cached, while
// ARGB texels need the look-up unless the table is the identity.
template <class T>
uint32_t OpaqueDisplay(const T& t) {
  if constexpr (T::Paletted) {
    return t.Display;
  } else {
    return ColourLutIsIdentity32 ? t.Argb : DisplayColourOf(t.Argb);
  }
}

// --- DrawImage: opaque pixels store the display colour, translucent ones blend.

bool LutIsPlainFor(const Format16& f) {
  // DrawImage16Frame takes its row shortcut only if the table is marked plain and all three lanes
  // have the bit count and shift of f. One differing lane sends the frame through the per-pixel
  // look-up.
  if (!ColourLutPlain16.Plain) return false;
  for (uint32_t l = 0; l < 3; ++l)
    if (ColourLutPlain16.Bits[l] != f.Lane[l].Bits || ColourLutPlain16.Shift[l] != f.Lane[l].Shift) return false;
  return true;
}

// Draws a frame at 16 bits, either by whole rows when the colour table is plain or pixel by pixel.
// The view may come from the normal look-up or from one with a chosen palette; both public
// routines end here.
void DrawImage16Frame(PixelSurface* surface, const FrameView& view, int32_t x, int32_t y, const ClipRect& clip) {
  Format16 f;
  if (!CurrentFormat16(f)) return;
  if (view.Palette == nullptr && LutIsPlainFor(f)) {
    Span span;
    if (!ClipFrame(*surface, view, x, y, clip, span)) return;
    uint8_t* row = span.Destination;
    const uint8_t* source = span.Source;
    for (int32_t j = 0; j < span.Rows; ++j, row += span.DestinationPitch, source += span.SourcePitch)
      DrawRowArgbPlain16(row, source, span.Width, f);
    return;
  }
  DrawClipped<2>(surface, view, x, y, clip, [&](uint8_t* d, auto t) {
    // The two kinds of texel keep their effective alpha in different words: Display for paletted
    // frames, Argb for direct ones. Alpha 0 leaves the destination as it was.
    const uint32_t a = (decltype(t)::Paletted ? t.Display : t.Argb) >> 24;
    if (a == 0) return;
    if (a == 255) {
      // The cast drops the upper half of the word, because at this depth the 16-bit pixel is in
      // the low half and the alpha just tested is in the top byte.
      Store16(d, uint16_t(decltype(t)::Paletted ? t.Display : DisplayColourOf(t.Argb)));
      return;
    }
    // Translucent pixels blend from the ARGB colour even when paletted, since Display holds an
    // already packed 16-bit value here.
    Store16(d, Blend16(f, Load16(d), t.Argb, a, 2));
  });
}

// The 32-bit counterpart clips once, before choosing between the row routine and the per-pixel
// path, so both work on the same span.
void DrawImage32Frame(PixelSurface* surface, const FrameView& view, int32_t x, int32_t y, const ClipRect& clip) {
  Span span;
  if (!ClipFrame(*surface, view, x, y, clip, span)) return;
  if (view.Palette == nullptr && ColourLutIsIdentity32) {
    // Runs of opaque ARGB pixels are stored as they are.
    uint8_t* row = span.Destination;
    const uint8_t* source = span.Source;
    for (int32_t j = 0; j < span.Rows; ++j, row += span.DestinationPitch, source += span.SourcePitch)
      DrawRowArgbIdentity32(row, source, span.Width);
    return;
  }
  ForEachPixel<4>(span, view, [&](uint8_t* d, auto t) {
    const uint32_t a = (decltype(t)::Paletted ? t.Display : t.Argb) >> 24;
    if (a == 0) return;
    if (a == 255) {
      Store32(d, OpaqueDisplay(t));
      return;
    }
    // Unlike the 16-bit version, a paletted texel can blend from Display, which is a full 32-bit
    // colour at this depth.
    Store32(d, Blend32(Load32(d), decltype(t)::Paletted ? t.Display : t.Argb, a, 2));
  });
}

// --- DrawImageBlend: every visible pixel blends, the source at half intensity.

void DrawImageBlend16Frame(PixelSurface* surface, const FrameView& view, int32_t x, int32_t y, const ClipRect& clip) {
  // The format is fetched once per draw and captured by reference in the operation, so it must
  // outlive the DrawClipped call; that call is synchronous.
  Format16 f;
  if (!CurrentFormat16(f)) return;
  DrawClipped<2>(surface, view, x, y, clip, [&](uint8_t* d, auto t) {
    const uint32_t a = (decltype(t)::Paletted ? t.Display : t.Argb) >> 24;
    // There is no shortcut for alpha 255: an opaque source must still mix with the destination.
    // The last argument is 3 where the plain draw passes 2, and that is what sets the two families
    // apart.
    if (a != 0) Store16(d, Blend16(f, Load16(d), t.Argb, a, 3));
  });
}

void DrawImageBlend32Frame(PixelSurface* surface, const FrameView& view, int32_t x, int32_t y, const ClipRect& clip) {
  DrawClipped<4>(surface, view, x, y, clip, [&](uint8_t* d, auto t) {
    const uint32_t source = decltype(t)::Paletted ? t.Display : t.Argb;
    const uint32_t a = source >> 24;
    if (a != 0) Store32(d, Blend32(Load32(d), source, a, 3));
  });
}

// --- DrawImageTinted: the source modulated by the tint, then blended.

// --- DrawImageAdd and DrawImageAddHalf.

template <bool Half>
void DrawImageAdd16Frame(PixelSurface* surface, const FrameView& view, int32_t x, int32_t y, const ClipRect& clip) {
  Format16 f;
  if (!CurrentFormat16(f)) return;
  DrawClipped<2>(surface, view, x, y, clip, [&](uint8_t* d, auto t) {
    // A source pixel whose colour bits are all zero adds nothing and is skipped without touching
    // the destination. The test masks off alpha, so an opaque black pixel is skipped as well.
    if ((t.Argb & 0xffffff) != 0) Store16(d, Add16(f, Load16(d), t.Argb, Half));
  });
}

// The full-strength add of an ARGB frame goes through a row routine. The half-strength form and
// paletted frames take the per-pixel path, which is why Half is part of the condition.
template <bool Half>
void DrawImageAdd32Frame(PixelSurface* surface, const FrameView& view, int32_t x, int32_t y, const ClipRect& clip) {
  if (!Half && view.Palette == nullptr) {
    Span span;
    if (!ClipFrame(*surface, view, x, y, clip, span)) return;
    uint8_t* row = span.Destination;
    const uint8_t* source = span.Source;
    for (int32_t j = 0; j < span.Rows; ++j, row += span.DestinationPitch, source += span.SourcePitch)
      AddRowArgb32(row, source, span.Width);
    return;
  }
  DrawClipped<4>(surface, view, x, y, clip, [&](uint8_t* d, auto t) {
    const uint32_t source = decltype(t)::Paletted ? t.Display : t.Argb;
    if ((source & 0xffffff) != 0) Store32(d, Half ? AddHalf32(Load32(d), source) : Add32(Load32(d), source));
  });
}

// The gate in front of the ordinary draws. The conditions short-circuit, so the frame is looked up
// only for a surface of the right depth, and view may be read only after a true result.
template <uint32_t Bpp>
bool Usable(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, FrameView& view) {
  // Nothing draws before the first mode set has built the colour look-up.
  return ColourLut != nullptr && SurfaceUsable(surface, Bpp) && LookupFrame(gfx, frame, view);
}

// --- Zoomed: each stored pixel fills a zoom x zoom block, clipped per pixel.

template <uint32_t Bpp>
void DrawImageZoomedAny(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t zoom, int32_t x,
                        int32_t y, ClipRect clip) {
  // Zoom values below 1 are refused first, since zoom is the divisor in the loops below.
  FrameView view;
  if (zoom < 1 || !Usable<Bpp>(surface, gfx, frame, view)) return;
  // At 32 bits the format stays zeroed and unread; at 16 bits a failed fetch ends the draw.
  Format16 f{};
  if (Bpp == 2 && !CurrentFormat16(f)) return;
  // The stored offset is scaled together with the pixels, so the frame keeps its shape around x,
  // y. At zoom 3 an offset of 2 moves the origin by 6.
  const int64_t originX = int64_t(x) + int64_t(view.Frame.StoredX) * zoom;
  const int64_t originY = int64_t(y) + int64_t(view.Frame.StoredY) * zoom;
  int64_t left = originX, top = originY;
  int64_t right = originX + int64_t(view.Frame.StoredWidth) * zoom;
  int64_t bottom = originY + int64_t(view.Frame.StoredHeight) * zoom;
  if (!ClipToSurface(*surface, clip, left, top, right, bottom)) return;
  const size_t pitch = size_t(surface->RowLength) * Bpp;
  for (int64_t py = top; py < bottom; ++py) {
    // Mapping an output coordinate back to a source pixel is a plain division because clipping
    // never moves it before the origin. With originX = -4 and zoom 3, output column 0 gives (0 +
    // 4) / 3 = 1, so the first visible block is the rest of source column 1.
    const size_t j = size_t((py - originY) / zoom);
    uint8_t* d = surface->Pixels + size_t(py) * pitch + size_t(left) * Bpp;
    for (int64_t px = left; px < right; ++px, d += Bpp) {
      const size_t i = size_t((px - originX) / zoom);
      const size_t index = j * view.Frame.StoredWidth + i;
      uint32_t argb, opaque;
      if (view.Palette != nullptr) {
        const uint8_t* entry = view.Palette + view.Pixels[index] * PALETTE_ENTRY_BYTES;
        argb = Load32(entry);
        opaque = Load32(entry + 4);
      } else {
        argb = Load32(view.Pixels + index * 4);
        // The look-up can be skipped only at 32 bits with an identity table; a 16-bit target needs
        // the packed colour in every case.
        opaque = ColourLutIsIdentity32 && Bpp == 4 ? argb : DisplayColourOf(argb);
      }
      const uint32_t a = (view.Palette != nullptr ? opaque : argb) >> 24;
      if (a == 0) continue;
      if constexpr (Bpp == 2) {
        Store16(d, a == 255 ? uint16_t(opaque) : Blend16(f, Load16(d), argb, a, 2));
      } else {
        Store32(d, a == 255 ? opaque : Blend32(Load32(d), argb, a, 2));
      }
    }
  }
}

// --- Stretch: bilinear resampling of a 32-bit frame, every pixel written.
//
// Per lane: top = (t00 w0x >> 16) + (t01 w1x >> 16), likewise bottom, and
// v = (top w0y >> 16) + (bottom w1y >> 16), t = (byte 257) >> 2; the byte is
// min(255, v >> 2). The horizontal sums of a source row are worked out once
// per run of columns and kept while the output rows stay on that row. A texel
// of weight 0 past the last row or column is replaced by the last one: it
// adds 0 either way and nothing outside the frame is read.

constexpr uint32_t BilinearW0(uint32_t f) { return ((256 - f) * 257) >> 2; }
// The two weights share 8 fraction bits. At fraction 0 they are 16448 and 0, at fraction 128 both
// are 8224. A byte of 255 becomes 16383, then 4111 after the row pass and 1031 after the column
// pass at fraction 0; 1031 >> 2 is 257, which is why the final minimum with 255 is needed.
constexpr uint32_t BilinearW1(uint32_t f) { return (f * 257) >> 2; }
// Wide outputs are done in vertical strips of this many columns, so the working buffers have a
// fixed size and can live on the stack.
constexpr int32_t STRETCH_RUN = 256;  // output columns per pass

// The horizontal plan for one strip, worked out once and reused for each source row that the strip
// needs.
struct StretchColumns {
  uint32_t left[STRETCH_RUN], right[STRETCH_RUN];  // texel columns
  // Columns before this count can take both texels from a single 8-byte load. Beyond it the right
  // texel repeats the last column, and such a load would run past the row.
  int32_t pairs;  // leading columns whose right texel follows the left one
  // Per column the left weight in four lanes, then the right one.
  alignas(16) uint16_t weight[STRETCH_RUN][8];
};

// The horizontal sums of one source row for n columns, four lanes a column.
void StretchRow(const uint8_t* row, const StretchColumns& c, int32_t n, uint16_t* out) {
  // The counter is shared by both loops: the vector loop advances it as far as it can and the
  // scalar loop finishes from there.
  int32_t k = 0;
#if defined(__SSE2__)
  // One 8-byte load gives a column's two texels; two columns a step.
  const auto column = [&](int32_t at) {
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + size_t(c.left[at]) * 4));
    // Interleaving a register with itself turns each byte b into b * 257, the same scaling as in
    // the scalar code. The low four lanes then hold the left texel and the high four the right
    // one.
    const __m128i t = _mm_srli_epi16(_mm_unpacklo_epi8(b, b), 2);
    return _mm_mulhi_epu16(t, _mm_load_si128(reinterpret_cast<const __m128i*>(c.weight[at])));
  };
  for (; k + 2 <= c.pairs; k += 2) {
    // The unpacks put the left products of both columns in one register and the right products in
    // the other, so one addition yields two finished columns.
    const __m128i a = column(k), b = column(k + 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k),
                     _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)));
  }
#endif
  // Handles an odd leftover column, the columns on the last texel, and the whole strip when SSE2
  // is not available. It shifts each product before adding, as the vector code does, so both give
  // the same sums.
  for (; k < n; ++k)
    for (uint32_t l = 0; l < 4; ++l) {
      const uint32_t a = (row[size_t(c.left[k]) * 4 + l] * 257u) >> 2, b = (row[size_t(c.right[k]) * 4 + l] * 257u) >> 2;
      out[4 * k + l] = uint16_t(((a * c.weight[k][0]) >> 16) + ((b * c.weight[k][4]) >> 16));
    }
}

// Two rows of horizontal sums blended to n 32-bit pixels.
void StretchBlend(const uint16_t* top, const uint16_t* bottom, uint32_t w0, uint32_t w1, int32_t n, void* target) {
  // The target is untyped because it is either the temporary pixel buffer or surface memory
  // directly.
  uint8_t* out = static_cast<uint8_t*>(target);
  int32_t k = 0;
#if defined(__SSE2__)
  // The casts to signed keep the value, since the weights never exceed 16448, and the
  // multiplications treat the lanes as unsigned.
  const __m128i a = _mm_set1_epi16(int16_t(w0)), b = _mm_set1_epi16(int16_t(w1));
  for (; k + 4 <= n; k += 4) {
    const auto v = [&](int32_t at) {
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 4 * at));
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 4 * at));
      return _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(t, a), _mm_mulhi_epu16(u, b)), 2);
    };
    // Packing with unsigned saturation does the clamp to 255 that the scalar loop writes as a
    // minimum.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_packus_epi16(v(k), v(k + 2)));
  }
#endif
  for (; k < n; ++k) {
    uint32_t p = 0;
    for (uint32_t l = 0; l < 4; ++l) {
      const uint32_t v = ((top[4 * k + l] * w0) >> 16) + ((bottom[4 * k + l] * w1) >> 16);
      p |= std::min(255u, v >> 2) << (8 * l);
    }
    Store32(out + 4 * k, p);
  }
}

// n 32-bit pixels to the 16-bit layout, as Pack16 gives them.
void StretchPack16(const Format16& f, const uint32_t* pixels, int32_t n, uint8_t* out) {
  int32_t k = 0;
#if defined(__SSE2__)
  // The shift count is 8 minus the lane width, which would turn negative for a wider lane; such
  // formats are left to the scalar loop.
  if (f.Lane[0].Bits <= 8 && f.Lane[1].Bits <= 8 && f.Lane[2].Bits <= 8) {
    const __m128i byte = _mm_set1_epi32(0xff);
    __m128i down[3], up[3];
    for (uint32_t l = 0; l < 3; ++l) {
      down[l] = _mm_cvtsi32_si128(int32_t(8 - f.Lane[l].Bits));
      up[l] = _mm_cvtsi32_si128(int32_t(f.Lane[l].Shift));
    }
    for (; k + 4 <= n; k += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + k));
      __m128i packed = _mm_setzero_si128();
      for (uint32_t l = 0; l < 3; ++l) {
        // Lane 0 takes the lowest byte of the pixel, lane 1 the next and lane 2 the third, in the
        // argument order of the Pack16 call below. The top byte is dropped.
        const __m128i channel = _mm_and_si128(l == 0 ? p : l == 1 ? _mm_srli_epi32(p, 8) : _mm_srli_epi32(p, 16), byte);
        packed = _mm_or_si128(packed, _mm_sll_epi32(_mm_srl_epi32(channel, down[l]), up[l]));
      }
      // For example, 0xFFFF becomes -1, which packs to 0xFFFF again; left unsigned, 65535 would be
      // clamped to 32767.
      const __m128i wide = _mm_srai_epi32(_mm_slli_epi32(packed, 16), 16);  // signed, so that packs keeps the bits
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * k), _mm_packs_epi32(wide, wide));
    }
  }
#endif
  for (; k < n; ++k)
    Store16(out + 2 * k, Pack16(f, pixels[k] & 0xff, (pixels[k] >> 8) & 0xff, (pixels[k] >> 16) & 0xff));
}

// Resamples a frame to width by height with its corner at x, y. Paletted frames are refused
// because their indices cannot be averaged. The frame's stored offset plays no part, and there is
// no clip rectangle besides the surface itself.
template <uint32_t Bpp>
void StretchImageAny(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                     int32_t width, int32_t height) {
  FrameView view;
  if (!Usable<Bpp>(surface, gfx, frame, view) || view.Palette != nullptr) return;
  const uint32_t W = view.Frame.StoredWidth, H = view.Frame.StoredHeight;
  // Sizes below 2 have no step; the callers never ask for them.
  if (W == 0 || H == 0 || width < 2 || height < 2) return;
  Format16 f{};
  if (Bpp == 2 && !CurrentFormat16(f)) return;
  // Steps are in 1/256 of a texel and rounded down, so the last output column never passes the
  // last texel. Going from 3 texels to 5 columns gives 2 * 256 / 4 = 128, and column 4 lands
  // exactly on texel 2. From 4 to 6 the step is 153 and the last column stops at 765, texel 2 with
  // fraction 253.
  const uint64_t stepX = (uint64_t(W - 1) * 256) / uint32_t(width - 1);
  const uint64_t stepY = (uint64_t(H - 1) * 256) / uint32_t(height - 1);
  const size_t pitch = size_t(surface->RowLength) * Bpp;
  // The output kept inside the surface.
  const int32_t i0 = int32_t(std::max<int64_t>(0, -int64_t(x)));
  // Only the output range is cut at the surface edges; the steps still come from the full size, so
  // a partly hidden image keeps its scale.
  const int32_t i1 = int32_t(std::min<int64_t>(width, int64_t(surface->RowLength) - x));
  const int32_t j0 = int32_t(std::max<int64_t>(0, -int64_t(y)));
  const int32_t j1 = int32_t(std::min<int64_t>(height, int64_t(surface->Height) - y));
  if (i0 >= i1 || j0 >= j1) return;
  const size_t sourcePitch = size_t(W) * 4;
  StretchColumns columns;
  alignas(16) uint16_t sums[2][STRETCH_RUN * 4];
  alignas(16) uint32_t pixels[STRETCH_RUN];
  for (int32_t first = i0; first < i1; first += STRETCH_RUN) {
    const int32_t n = std::min(STRETCH_RUN, i1 - first);
    for (int32_t k = 0; k < n; ++k) {
      // The position is multiplied out from the column number instead of accumulated, so a strip
      // starting at any column gets the same texels as one continuous pass.
      const uint64_t sx = uint64_t(first + k) * stepX;
      const uint32_t cx = uint32_t(sx >> 8), fx = uint32_t(sx & 0xff);
      columns.left[k] = cx;
      columns.right[k] = std::min(cx + 1, W - 1);
      for (uint32_t l = 0; l < 4; ++l) {
        columns.weight[k][l] = uint16_t(BilinearW0(fx));
        columns.weight[k][4 + l] = uint16_t(BilinearW1(fx));
      }
    }
    // The columns are in texel order: the pairs end at the first one on the
    // last texel column.
    columns.pairs = 0;
    while (columns.pairs < n && columns.right[columns.pairs] == columns.left[columns.pairs] + 1) ++columns.pairs;
    // The cache is reset for each strip because the sums depend on the strip's columns. SIZE_MAX
    // can never equal a real source row.
    size_t held[2] = {SIZE_MAX, SIZE_MAX};  // source rows whose sums are in sums[0], sums[1]
    for (int32_t j = j0; j < j1; ++j) {
      const uint64_t sy = uint64_t(j) * stepY;
      // On the last source row both indices are equal, and a single set of sums then serves as top
      // and bottom.
      const size_t cy = size_t(sy >> 8), cy1 = std::min<size_t>(cy + 1, H - 1);
      const uint32_t fy = uint32_t(sy & 0xff);
      const auto find = [&](size_t row) { return held[0] == row ? 0 : held[1] == row ? 1 : -1; };
      int top = find(cy);
      if (top < 0) {
        top = find(cy1) == 0 ? 1 : 0;  // keep the bottom row's sums when they are there
        StretchRow(view.Pixels + cy * sourcePitch, columns, n, sums[top]);
        held[top] = cy;
      }
      // When the output moves down by one source row, the former bottom is found as the new top
      // and only one row is computed. The new bottom goes in the other slot so that it cannot
      // overwrite the top.
      int bottom = find(cy1);
      if (bottom < 0) {
        bottom = top ^ 1;
        StretchRow(view.Pixels + cy1 * sourcePitch, columns, n, sums[bottom]);
        held[bottom] = cy1;
      }
      const uint16_t* rows[2] = {sums[top], sums[bottom]};
      uint8_t* d = surface->Pixels + size_t(y + j) * pitch + size_t(x + first) * Bpp;
      if constexpr (Bpp == 2) {
        // At 16 bits the blend goes through the 32-bit buffer first and is then packed; at 32 bits
        // it is written straight to the surface.
        StretchBlend(rows[0], rows[1], BilinearW0(fy), BilinearW1(fy), n, pixels);
        StretchPack16(f, pixels, n, d);
      } else {
        StretchBlend(rows[0], rows[1], BilinearW0(fy), BilinearW1(fy), n, d);
      }
    }
  }
}

// --- Fill.

template <uint32_t Bpp>
void FillRectBlendAny(PixelSurface* surface, uint32_t argb, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      ClipRect clip) {
  // The rectangle excludes x1 and y1, so equal or reversed corners fill nothing.
  if (!SurfaceUsable(surface, Bpp)) return;
  int64_t left = x0, top = y0, right = x1, bottom = y1;
  if (!ClipToSurface(*surface, clip, left, top, right, bottom)) return;
  const uint32_t a = argb >> 24;
  // The look-up table is tested before the colour is converted, for the same reason as in Usable.
  if (a == 0 || ColourLut == nullptr) return;
  Format16 f{};
  if (Bpp == 2 && !CurrentFormat16(f)) return;
  const uint32_t display = DisplayColourOf(argb);
  const size_t pitch = size_t(surface->RowLength) * Bpp;
  const size_t width = size_t(right - left);
  for (int64_t py = top; py < bottom; ++py) {
    uint8_t* d = surface->Pixels + size_t(py) * pitch + size_t(left) * Bpp;
    if constexpr (Bpp == 2) {
      if (a == 255) {
        FillRow16(d, uint16_t(display), width);
      } else {
        // The 16-bit blend starts from the ARGB colour, since display holds a packed value here;
        // the 32-bit blend below uses the display colour.
        for (size_t i = 0; i < width; ++i, d += 2) Store16(d, Blend16(f, Load16(d), argb, a, 2));
      }
    } else {
      if (a == 255) {
        FillRow32(d, display, width);
      } else {
        BlendRowConstant32(d, display, a, width);
      }
    }
  }
}

// --- Tiling.

void TileWith(DrawImageRoutine draw, PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x,
              int32_t y, int32_t endX, int32_t endY, ClipRect clip) {
  // The surface is tested here because its size is read below; its pixels and depth are left for
  // the draw routine to check.
  if (surface == nullptr) return;
  const Result<ImageSize> size = GraphicsVectors.GetImageSize(gfx, frame);
  // A zero width or height would make the loops endless and the divisions below fail.
  if (size.Failed() || size.value.Width <= 0 || size.value.Height <= 0) return;
  const int64_t w = size.value.Width, h = size.value.Height;
  int64_t tileX = x, tileY = y;
  // The one-tile end is taken from the starting position before any tiles are skipped. Otherwise a
  // single tile lying fully off the left edge would be moved into view.
  int64_t lastX = endX == TileEndOneTile ? tileX + w : endX;
  int64_t lastY = endY == TileEndOneTile ? tileY + h : endY;
  // Whole tiles left of (or above) both 0 and the clip edge are skipped, by
  // division so a far-off start cannot make this loop long.
  const int64_t limitX = std::max<int64_t>(0, clip.Left), limitY = std::max<int64_t>(0, clip.Top);
  // With w = 64, a start of -200 and a limit of 0, the first tile ends at -136; 136 / 64 + 1 = 3
  // tiles are skipped and drawing begins at -8, so the pattern stays in phase.
  if (tileX + w <= limitX) tileX += ((limitX - (tileX + w)) / w + 1) * w;
  if (tileY + h <= limitY) tileY += ((limitY - (tileY + h)) / h + 1) * h;
  lastX = std::min({lastX, int64_t(clip.Right), int64_t(surface->RowLength)});
  lastY = std::min({lastY, int64_t(clip.Bottom), int64_t(surface->Height)});
  if (tileX >= lastX || tileY >= lastY) return;
  // The end of the area becomes the clip edge, so the last column and row of tiles are cut rather
  // than spilling over.
  const ClipRect tileClip{clip.Left, clip.Top, int32_t(lastX), int32_t(lastY)};
  for (int64_t ty = tileY; ty < lastY; ty += h)
    for (int64_t tx = tileX; tx < lastX; tx += w) draw(surface, gfx, frame, int32_t(tx), int32_t(ty), tileClip);
}

// --- Surface copies.

void CopyRect(PixelSurface* large, PixelSurface* small, int32_t x, int32_t y, int32_t width, int32_t height,
              bool intoLarge) {
  // Copies a block between position x, y of the large surface and the top left corner of the small
  // one, in the direction given by intoLarge.
  if (large == nullptr || small == nullptr || large->Pixels == nullptr || small->Pixels == nullptr) return;
  if (large->BytesPerPixel != small->BytesPerPixel) return;
  // The small surface must hold the full requested block even if part of it will be clipped away;
  // otherwise nothing is copied.
  if (int64_t(small->RowLength) < width || int64_t(small->Height) < height) return;
  int64_t lx = x, ly = y, w = width, h = height, sx = 0, sy = 0;
  // A negative position shifts the start inside the small surface as well, so pixels keep their
  // place. With x = -5 and width 20, columns 5 to 19 of the small surface pair with columns 0 to
  // 14 of the large one.
  if (lx < 0) {
    sx = -lx;
    w += lx;
    lx = 0;
  }
  if (ly < 0) {
    sy = -ly;
    h += ly;
    ly = 0;
  }
  w = std::min(w, int64_t(large->RowLength) - lx);
  h = std::min(h, int64_t(large->Height) - ly);
  if (w <= 0 || h <= 0) return;
  const size_t bpp = large->BytesPerPixel;
  const size_t largePitch = size_t(large->RowLength) * bpp, smallPitch = size_t(small->RowLength) * bpp;
  for (int64_t r = 0; r < h; ++r) {
    uint8_t* l = large->Pixels + size_t(ly + r) * largePitch + size_t(lx) * bpp;
    uint8_t* s = small->Pixels + size_t(sy + r) * smallPitch + size_t(sx) * bpp;
    if (intoLarge) {
      // memmove tolerates source and destination ranges that overlap within a row.
      std::memmove(l, s, size_t(w) * bpp);
    } else {
      std::memmove(s, l, size_t(w) * bpp);
    }
  }
}

}  // namespace

// Public members. Each checks the surface depth and the frame, then draws.

void DrawImage16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y, ClipRect clip) {
  FrameView view;
  if (Usable<2>(surface, gfx, frame, view)) DrawImage16Frame(surface, view, x, y, clip);
}

void DrawImage32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y, ClipRect clip) {
  FrameView view;
  if (Usable<4>(surface, gfx, frame, view)) DrawImage32Frame(surface, view, x, y, clip);
}

void DrawImageWithPalette16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, uint32_t palette,
                            int32_t x, int32_t y, ClipRect clip) {
  FrameView view;
  // Same gate as Usable, but the frame is resolved with the caller's palette number; the drawing
  // code after it does not know the difference.
  if (ColourLut != nullptr && SurfaceUsable(surface, 2) && LookupFrameWithPalette(gfx, frame, palette, view))
    DrawImage16Frame(surface, view, x, y, clip);
}

void DrawImageWithPalette32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, uint32_t palette,
                            int32_t x, int32_t y, ClipRect clip) {
  FrameView view;
  if (ColourLut != nullptr && SurfaceUsable(surface, 4) && LookupFrameWithPalette(gfx, frame, palette, view))
    DrawImage32Frame(surface, view, x, y, clip);
}

void DrawImageBlend16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                      ClipRect clip) {
  FrameView view;
  if (Usable<2>(surface, gfx, frame, view)) DrawImageBlend16Frame(surface, view, x, y, clip);
}

void DrawImageBlend32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                      ClipRect clip) {
  FrameView view;
  if (Usable<4>(surface, gfx, frame, view)) DrawImageBlend32Frame(surface, view, x, y, clip);
}

void DrawImageTinted16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, uint32_t tintArgb, int32_t x,
                       int32_t y, ClipRect clip) {
  FrameView view;
  Format16 f;
  if (!Usable<2>(surface, gfx, frame, view) || !CurrentFormat16(f)) return;
  // The tint is applied to the ARGB colour even for paletted frames, because the cached display
  // colour belongs to the untinted entry. Alpha is tested after modulation, so a tint can make
  // visible pixels vanish.
  DrawClipped<2>(surface, view, x, y, clip, [&](uint8_t* d, auto t) {
    const uint32_t c = Modulate(t.Argb, tintArgb);
    if ((c >> 24) != 0) Store16(d, Blend16(f, Load16(d), c, c >> 24, 2));
  });
}

void DrawImageTinted32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, uint32_t tintArgb, int32_t x,
                       int32_t y, ClipRect clip) {
  FrameView view;
  if (!Usable<4>(surface, gfx, frame, view)) return;
  DrawClipped<4>(surface, view, x, y, clip, [&](uint8_t* d, auto t) {
    const uint32_t c = Modulate(t.Argb, tintArgb);
    if ((c >> 24) != 0) Store32(d, Blend32(Load32(d), c, c >> 24, 2));
  });
}

void DrawImageAdd16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                    ClipRect clip) {
  FrameView view;
  if (Usable<2>(surface, gfx, frame, view)) DrawImageAdd16Frame<false>(surface, view, x, y, clip);
}

void DrawImageAdd32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                    ClipRect clip) {
  FrameView view;
  if (Usable<4>(surface, gfx, frame, view)) DrawImageAdd32Frame<false>(surface, view, x, y, clip);
}

void DrawImageAddHalf16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                        ClipRect clip) {
  FrameView view;
  if (Usable<2>(surface, gfx, frame, view)) DrawImageAdd16Frame<true>(surface, view, x, y, clip);
}

void DrawImageAddHalf32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                        ClipRect clip) {
  FrameView view;
  if (Usable<4>(surface, gfx, frame, view)) DrawImageAdd32Frame<true>(surface, view, x, y, clip);
}

void DrawImageZoomed16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t zoom, int32_t x,
                       int32_t y, ClipRect clip) {
  DrawImageZoomedAny<2>(surface, gfx, frame, zoom, x, y, clip);
}

void DrawImageZoomed32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t zoom, int32_t x,
                       int32_t y, ClipRect clip) {
  DrawImageZoomedAny<4>(surface, gfx, frame, zoom, x, y, clip);
}

void StretchImage16(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                    int32_t width, int32_t height) {
  StretchImageAny<2>(surface, gfx, frame, x, y, width, height);
}

void StretchImage32(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                    int32_t width, int32_t height) {
  StretchImageAny<4>(surface, gfx, frame, x, y, width, height);
}

void FillRectBlend16(PixelSurface* surface, uint32_t argb, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     ClipRect clip) {
  FillRectBlendAny<2>(surface, argb, x0, y0, x1, y1, clip);
}

void FillRectBlend32(PixelSurface* surface, uint32_t argb, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     ClipRect clip) {
  FillRectBlendAny<4>(surface, argb, x0, y0, x1, y1, clip);
}

void TileImage(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y, int32_t endX,
               int32_t endY, ClipRect clip) {
  // The routine is read from the table at each call, so tiling follows a change of depth without
  // being reinstalled.
  TileWith(GraphicsVectors.DrawImage, surface, gfx, frame, x, y, endX, endY, clip);
}

void TileImageBlend(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                    int32_t endX, int32_t endY, ClipRect clip) {
  TileWith(GraphicsVectors.DrawImageBlend, surface, gfx, frame, x, y, endX, endY, clip);
}

void TileImageAdd(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y, int32_t endX,
                  int32_t endY, ClipRect clip) {
  TileWith(GraphicsVectors.DrawImageAdd, surface, gfx, frame, x, y, endX, endY, clip);
}

void TileImageAddHalf(PixelSurface* surface, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y,
                      int32_t endX, int32_t endY, ClipRect clip) {
  TileWith(GraphicsVectors.DrawImageAddHalf, surface, gfx, frame, x, y, endX, endY, clip);
}

void CopySurfaceRect(PixelSurface* large, PixelSurface* small, int32_t x, int32_t y, int32_t width, int32_t height) {
  CopyRect(large, small, x, y, width, height, false);
}

void CopySurfaceRectAlt(PixelSurface* large, PixelSurface* small, int32_t x, int32_t y, int32_t width,
                        int32_t height) {
  CopyRect(large, small, x, y, width, height, true);
}

// The routines have to be installed as a set that matches the surface depth: each of them rejects
// a surface of another depth and would silently draw nothing.
void InstallDrawingRoutines16() {
  InstallImageDrawing({
      .DrawImage = DrawImage16,
      .DrawImageBlend = DrawImageBlend16,
      .DrawImageZoomed = DrawImageZoomed16,
      .StretchImage = StretchImage16,
      .DrawImageWithPalette = DrawImageWithPalette16,
      .DrawImageTinted = DrawImageTinted16,
      .DrawImageAdd = DrawImageAdd16,
      .DrawImageAddHalf = DrawImageAddHalf16,
      .FillRectBlend = FillRectBlend16,
  });
}

void InstallDrawingRoutines32() {
  InstallImageDrawing({
      .DrawImage = DrawImage32,
      .DrawImageBlend = DrawImageBlend32,
      .DrawImageZoomed = DrawImageZoomed32,
      .StretchImage = StretchImage32,
      .DrawImageWithPalette = DrawImageWithPalette32,
      .DrawImageTinted = DrawImageTinted32,
      .DrawImageAdd = DrawImageAdd32,
      .DrawImageAddHalf = DrawImageAddHalf32,
      .FillRectBlend = FillRectBlend32,
  });
}
