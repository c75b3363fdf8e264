// The 60 triangle fillers: one scan conversion, one fixed-point format, and a
// template per destination, shading row and pixel rule so that the per-pixel
// path tests nothing but depth (and, for the depth-writing blends, alpha).
#include <cstring>

#include "graphics/images.h"
#include "graphics/rasterizer.h"
#include "graphics/scene.h"

namespace {

enum class Group { Screen16, Screen32, Image };
enum class Rule { Opaque, Alpha, Add, AlphaDepth, Replace, ReplaceDepth };
enum : int { ROW_GOURAUD = 0, ROW_FLAT = 1, ROW_TEX_GOURAUD = 2, ROW_TEX_FLAT = 3 };

constexpr uint32_t ALPHA_DEPTH_WRITE = 0x800;  // source alpha 128 in units of 1/16

inline int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Low32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
inline int32_t Low32(__int128 v) { return int32_t(uint32_t(static_cast<unsigned __int128>(v))); }
inline uint16_t Low16(int64_t v) { return uint16_t(uint64_t(v)); }
inline int32_t Signed16(uint32_t v) { return int16_t(uint16_t(v)); }
inline uint32_t Sat8(int32_t v) { return v < 0 ? 0u : v > 255 ? 255u : uint32_t(v); }

// Values interpolated over the triangle: depth, texel coordinates (20.12) and
// four colour lanes B, G, R, A in 8.6 fixed point, all wrapping as they step.
struct Attributes {
  uint32_t z, u, v;
  uint16_t c[4];
};

inline void Step(Attributes& a, const Attributes& s) {
  a.z += s.z;
  a.u += s.u;
  a.v += s.v;
  for (int k = 0; k < 4; ++k) a.c[k] = uint16_t(a.c[k] + s.c[k]);
}

inline void StepTimes(Attributes& a, const Attributes& s, uint32_t n) {
  a.z += s.z * n;
  a.u += s.u * n;
  a.v += s.v * n;
  for (int k = 0; k < 4; ++k) a.c[k] = uint16_t(a.c[k] + uint32_t(s.c[k]) * n);
}

inline Attributes Negated(const Attributes& s) {
  Attributes n;
  n.z = 0u - s.z;
  n.u = 0u - s.u;
  n.v = 0u - s.v;
  for (int k = 0; k < 4; ++k) n.c[k] = uint16_t(0u - s.c[k]);
  return n;
}

struct Texture {
  const uint8_t* pixels = nullptr;
  const uint8_t* palette = nullptr;  // null for 32-bit ARGB texels
  uint32_t maskU = 0, maskV = 0, log2Width = 0;
};

struct Target {
  uint8_t* pixels;
  uint32_t pitchBytes;
  uint32_t* depth;
  uint32_t depthPitch;  // values
};

inline uint32_t FetchTexel(const Texture& t, uint32_t u, uint32_t v) {
  const uint32_t index = ((u & t.maskU) >> 12) + (((v & t.maskV) >> 12) << t.log2Width);
  uint32_t argb;
  if (t.palette != nullptr)
    std::memcpy(&argb, t.palette + uint32_t(t.pixels[index]) * PALETTE_ENTRY_BYTES, 4);
  else
    std::memcpy(&argb, t.pixels + index * 4, 4);
  return argb;
}

template <Group G>
constexpr uint32_t BytesPerPixel() {
  return G == Group::Screen16 ? 2 : 4;
}

template <Group G, int ROW, Rule RULE>
inline void DrawPixel(uint8_t* pixel, uint32_t* depth, const Attributes& a, const Texture& tex,
                      const Pixel16Format& format) {
  if (a.z > *depth) return;
  int32_t s[4];  // source in units of 1/16
  if constexpr (ROW == ROW_GOURAUD || ROW == ROW_FLAT) {
    for (int k = 0; k < 4; ++k) s[k] = Signed16(a.c[k]) >> 2;
  } else {
    const uint32_t texel = FetchTexel(tex, a.u, a.v);
    for (int k = 0; k < 4; ++k) {
      const int32_t t = int32_t((((texel >> (8 * k)) & 0xFF) * 257) >> 2);
      s[k] = (Signed16(a.c[k]) * t) >> 16;
    }
  }
  uint32_t out[4];
  if constexpr (RULE == Rule::Opaque || RULE == Rule::Replace || RULE == Rule::ReplaceDepth) {
    for (int k = 0; k < 4; ++k) out[k] = Sat8(s[k] >> 4);
  } else {
    int32_t d[4];  // destination in units of 1/16
    if constexpr (G == Group::Screen16) {
      uint16_t p;
      std::memcpy(&p, pixel, 2);
      for (int k = 0; k < 3; ++k)
        d[k] = int32_t(((p & format.Mask[k]) >> format.Shift[k]) << (12 - format.Bits[k]));
      d[3] = 0;
    } else {
      uint32_t p;
      std::memcpy(&p, pixel, 4);
      for (int k = 0; k < 4; ++k) d[k] = int32_t((((p >> (8 * k)) & 0xFF) * 257) >> 4);
    }
    if constexpr (RULE == Rule::Add) {
      for (int k = 0; k < 4; ++k) out[k] = Sat8(Signed16(uint32_t(s[k] + d[k])) >> 4);
    } else {
      uint32_t alpha = uint16_t(s[3]) >> 4;
      if (alpha > 255) alpha = 255;
      const int32_t ws = AlphaWeightTables.Source[alpha].Lane[0];
      const int32_t wd = AlphaWeightTables.Destination[alpha].Lane[0];
      for (int k = 0; k < 3; ++k) {
        const int32_t p = (Signed16(uint32_t(4 * s[k])) * ws) >> 16;
        const int32_t q = (Signed16(uint32_t(4 * d[k])) * wd) >> 16;
        out[k] = Sat8(Signed16(uint32_t(p + q)) >> 4);
      }
      out[3] = 0;  // both weights of the alpha lane are 0
    }
  }
  if constexpr (RULE == Rule::Opaque) {
    *depth = a.z;
  } else if constexpr (RULE == Rule::AlphaDepth || RULE == Rule::ReplaceDepth) {
    if (uint16_t(s[3]) >= ALPHA_DEPTH_WRITE) *depth = a.z;
  }
  if constexpr (G == Group::Screen16) {
    const uint32_t packed = ((out[2] >> (8 - format.Bits[2])) << format.Shift[2]) |
                            ((out[1] >> (8 - format.Bits[1])) << format.Shift[1]) |
                            ((out[0] >> (8 - format.Bits[0])) << format.Shift[0]);
    const uint16_t p = uint16_t(packed);
    std::memcpy(pixel, &p, 2);
  } else {
    const uint32_t p = out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24);
    std::memcpy(pixel, &p, 4);
  }
}

struct Clip {
  int32_t x1, y1, x2, y2;
};

template <Group G, int ROW, Rule RULE>
struct Filler {
  static constexpr bool GOURAUD = ROW == ROW_GOURAUD || ROW == ROW_TEX_GOURAUD;
  static constexpr bool TEXTURED = ROW == ROW_TEX_GOURAUD || ROW == ROW_TEX_FLAT;

  Target target;
  Clip clip;
  Texture texture;
  Pixel16Format format;
  Attributes edge, lineStep, pixelStep;
  int32_t longX, longStep;
  int64_t line;

  void Span(int32_t shortX) {
    const int32_t xl = longX >> 12, xs = shortX >> 12;
    int32_t first, count, direction, p;
    if (xs > xl) {
      const int32_t start = xl > clip.x1 ? xl : clip.x1;
      const int32_t end = xs < clip.x2 ? xs : clip.x2;
      if (end <= start) return;
      p = int32_t((uint32_t(start + 1) << 12) - uint32_t(longX));
      first = start, count = end - start, direction = 1;
    } else if (xs < xl) {
      const int32_t start = xl < clip.x2 ? xl : clip.x2;
      const int32_t end = xs > clip.x1 ? xs : clip.x1;
      if (start <= end) return;
      p = int32_t((uint32_t(start) << 12) - uint32_t(longX));
      first = start - 1, count = start - end, direction = -1;
    } else {
      return;
    }
    Attributes a = edge;
    a.z += uint32_t(Low32((int64_t(p) * int32_t(pixelStep.z)) >> 12));
    if constexpr (TEXTURED) {
      a.u += uint32_t(Low32((int64_t(p) * int32_t(pixelStep.u)) >> 12));
      a.v += uint32_t(Low32((int64_t(p) * int32_t(pixelStep.v)) >> 12));
    }
    if constexpr (GOURAUD) {
      const int32_t w = Signed16(uint32_t(p >> 8));
      for (int k = 0; k < 4; ++k) a.c[k] = uint16_t(a.c[k] + Low16((w * Signed16(pixelStep.c[k])) >> 4));
    }
    const Attributes step = direction > 0 ? pixelStep : Negated(pixelStep);
    constexpr uint32_t BPP = BytesPerPixel<G>();
    uint8_t* row = target.pixels + size_t(line) * target.pitchBytes;
    uint32_t* depthRow = target.depth + size_t(line) * target.depthPitch;
    // Locals, so that the byte-wise pixel stores cannot make the compiler
    // reload them from the filler after every pixel.
    const Texture tex = texture;
    const Pixel16Format fmt = format;
    uint8_t* pixel = row + size_t(first) * BPP;
    uint32_t* depth = depthRow + first;
    const ptrdiff_t pixelStride = direction * ptrdiff_t(BPP);
    for (int32_t n = 0; n < count; ++n, pixel += pixelStride, depth += direction) {
      DrawPixel<G, ROW, RULE>(pixel, depth, a, tex, fmt);
      Step(a, step);
    }
  }

  // Runs `lines` lines of one half; false once past the clip's bottom.
  bool Half(int32_t shortX, int32_t shortStep, int64_t lines) {
    if (line < clip.y1 && lines > 0) {
      const int64_t skip = clip.y1 - line < lines ? clip.y1 - line : lines;
      longX = int32_t(uint32_t(longX) + uint32_t(longStep) * uint32_t(skip));
      shortX = int32_t(uint32_t(shortX) + uint32_t(shortStep) * uint32_t(skip));
      StepTimes(edge, lineStep, uint32_t(skip));
      line += skip;
      lines -= skip;
    }
    for (; lines > 0; --lines) {
      if (line >= clip.y2) return false;
      Span(shortX);
      longX = Add32(longX, longStep);
      Step(edge, lineStep);
      shortX = Add32(shortX, shortStep);
      ++line;
    }
    return true;
  }

  void Run(const TriangleRecord& r) {
    const TriangleVertex &v0 = r.Vertex[0], &v1 = r.Vertex[1], &v2 = r.Vertex[2];
    const int64_t x0 = v0.ScreenX, x1 = v1.ScreenX, x2 = v2.ScreenX;
    const int64_t y0 = v0.ScreenY, y1 = v1.ScreenY, y2 = v2.ScreenY;
    const int64_t height = y2 - y0;
    if (height <= 0) return;
    const int64_t invH = 0x1000000 / height;
    const int64_t dy1 = y1 - y0, dy2 = y2 - y0;
    // D >> 12 and N >> 12 are kept wider than 32 bits so that large
    // triangles keep their gradients; inside 32 bits the results are the same.
    const __int128 area = static_cast<__int128>(x2 - x0) * dy1 - static_cast<__int128>(x1 - x0) * dy2;
    const int64_t areaShifted = int64_t(area >> 12);
    if (areaShifted == 0) return;
    const int64_t invD = (int64_t(1) << 36) / areaShifted;
    const auto perLine = [invH](int64_t diff, int shift) { return (diff * invH) >> shift; };
    const auto perPixel = [=](int64_t diff1, int64_t diff2, int shift) {
      const __int128 n = static_cast<__int128>(diff2) * dy1 - static_cast<__int128>(diff1) * dy2;
      return ((n >> 12) * invD) >> shift;
    };
    const auto signedDiff = [](uint32_t a, uint32_t b) { return int64_t(int32_t(a - b)); };

    longX = v0.ScreenX;
    longStep = Low32(perLine(x2 - x0, 12));
    edge = Attributes{};
    lineStep = Attributes{};
    pixelStep = Attributes{};
    edge.z = v0.CameraZ;
    lineStep.z = uint32_t(Low32(perLine(signedDiff(v2.CameraZ, v0.CameraZ), 12)));
    pixelStep.z = uint32_t(Low32(perPixel(signedDiff(v1.CameraZ, v0.CameraZ), signedDiff(v2.CameraZ, v0.CameraZ), 24)));
    if constexpr (TEXTURED) {
      edge.u = uint32_t(v0.U);
      edge.v = uint32_t(v0.V);
      lineStep.u = uint32_t(Low32(perLine(int64_t(v2.U) - v0.U, 12)));
      lineStep.v = uint32_t(Low32(perLine(int64_t(v2.V) - v0.V, 12)));
      pixelStep.u = uint32_t(Low32(perPixel(int64_t(v1.U) - v0.U, int64_t(v2.U) - v0.U, 24)));
      pixelStep.v = uint32_t(Low32(perPixel(int64_t(v1.V) - v0.V, int64_t(v2.V) - v0.V, 24)));
    }
    for (int k = 0; k < 4; ++k) {
      const int64_t c0 = (v0.Colour >> (8 * k)) & 0xFF;
      if constexpr (GOURAUD) {
        const int64_t c1 = (v1.Colour >> (8 * k)) & 0xFF, c2 = (v2.Colour >> (8 * k)) & 0xFF;
        edge.c[k] = uint16_t(c0 * 64);
        lineStep.c[k] = Low16(perLine(c2 - c0, 6));
        pixelStep.c[k] = Low16(int64_t(perPixel((c1 - c0) * 4096, (c2 - c0) * 4096, 30)));
      } else {
        edge.c[k] = uint16_t((c0 * 257) >> 2);
      }
    }
    line = y0 >> 12;
    if (dy1 > 0) {
      const int32_t step = Low32(((x1 - x0) * (0x1000000 / dy1)) >> 12);
      if (!Half(v0.ScreenX, step, dy1 >> 12)) return;
    }
    const int64_t lower = y2 - y1;
    if (lower <= 0) return;
    const int32_t step = Low32(((x2 - x1) * (0x1000000 / lower)) >> 12);
    Half(v1.ScreenX, step, lower >> 12);
  }
};

// The texture of a record, checked against its frame: false when it cannot
// be drawn.
bool ResolveTexture(const TriangleRecord& r, Texture& t) {
  const TextureEntry* entry = r.Texture;
  if (entry == nullptr || entry->Log2Width > MAX_TEXTURE_LOG2 || entry->Log2Height > MAX_TEXTURE_LOG2) return false;
  FrameView view;
  if (!LookupFrame(entry->Gfx, entry->FrameIndex, view)) return false;
  if (view.Frame.StoredWidth != (1u << entry->Log2Width) || view.Frame.StoredHeight != (1u << entry->Log2Height))
    return false;
  t.pixels = view.Pixels;
  t.palette = view.BytesPerPixel == 1 ? view.Palette : nullptr;
  if (view.BytesPerPixel == 1 && view.Palette == nullptr) return false;
  t.maskU = ((1u << entry->Log2Width) - 1) << 12;
  t.maskV = ((1u << entry->Log2Height) - 1) << 12;
  t.log2Width = entry->Log2Width;
  return true;
}

template <Group G>
bool MakeTarget(Target& t, int32_t x2) {
  if constexpr (G == Group::Image) {
    t = Target{reinterpret_cast<uint8_t*>(RasterState.ImageTarget), uint32_t(x2) * 4, RasterState.DepthBuffer,
               uint32_t(x2)};
  } else {
    if (DisplaySurface == nullptr) return false;
    t = Target{DisplaySurface->Pixels, DisplayPitchBytes, RasterState.DepthBuffer, RasterState.DepthPitch / 4};
  }
  return t.pixels != nullptr && t.depth != nullptr;
}

template <Group G, int ROW, Rule RULE>
void FillTriangle(TriangleRecord* record, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Filler<G, ROW, RULE> f;
  if (!MakeTarget<G>(f.target, x2)) return;
  if constexpr (Filler<G, ROW, RULE>::TEXTURED) {
    if (!ResolveTexture(*record, f.texture)) return;
  }
  f.clip = Clip{x1, y1, x2, y2};
  f.format = RasterState.Format16;
  f.Run(*record);
}

void DrawNothing(TriangleRecord*, int32_t, int32_t, int32_t, int32_t) {}

}  // namespace

#define VOSTRAK_DEFINE_FILLER(G, GROUP, R, ROW, NAME, RULE)                                     \
  void DrawTri##G##R##NAME(TriangleRecord* r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) { \
    FillTriangle<Group::GROUP, ROW, Rule::RULE>(r, x1, y1, x2, y2);                             \
  }
// Slots 4 and 6 are one routine; in the image group slots 1 and 2 are one too.
#define VOSTRAK_DEFINE_SCREEN_ROW(G, GROUP, R, ROW)                     \
  VOSTRAK_DEFINE_FILLER(G, GROUP, R, ROW, Opaque, Opaque)               \
  VOSTRAK_DEFINE_FILLER(G, GROUP, R, ROW, Alpha, Alpha)                 \
  VOSTRAK_DEFINE_FILLER(G, GROUP, R, ROW, Add, Add)                     \
  VOSTRAK_DEFINE_FILLER(G, GROUP, R, ROW, AlphaDepth, AlphaDepth)       \
  VOSTRAK_DEFINE_FILLER(G, GROUP, R, ROW, VertexAlpha, AlphaDepth)
#define VOSTRAK_DEFINE_IMAGE_ROW(R, ROW)                                  \
  VOSTRAK_DEFINE_FILLER(Img, Image, R, ROW, Opaque, Opaque)               \
  VOSTRAK_DEFINE_FILLER(Img, Image, R, ROW, Alpha, Replace)               \
  VOSTRAK_DEFINE_FILLER(Img, Image, R, ROW, Add, Replace)                 \
  VOSTRAK_DEFINE_FILLER(Img, Image, R, ROW, AlphaDepth, ReplaceDepth)     \
  VOSTRAK_DEFINE_FILLER(Img, Image, R, ROW, VertexAlpha, ReplaceDepth)
#define VOSTRAK_DEFINE_SCREEN_GROUP(G, GROUP)                \
  VOSTRAK_DEFINE_SCREEN_ROW(G, GROUP, Gouraud, ROW_GOURAUD)  \
  VOSTRAK_DEFINE_SCREEN_ROW(G, GROUP, Flat, ROW_FLAT)        \
  VOSTRAK_DEFINE_SCREEN_ROW(G, GROUP, TexGouraud, ROW_TEX_GOURAUD) \
  VOSTRAK_DEFINE_SCREEN_ROW(G, GROUP, TexFlat, ROW_TEX_FLAT)

VOSTRAK_DEFINE_SCREEN_GROUP(16, Screen16)
VOSTRAK_DEFINE_SCREEN_GROUP(32, Screen32)
VOSTRAK_DEFINE_IMAGE_ROW(Gouraud, ROW_GOURAUD)
VOSTRAK_DEFINE_IMAGE_ROW(Flat, ROW_FLAT)
VOSTRAK_DEFINE_IMAGE_ROW(TexGouraud, ROW_TEX_GOURAUD)
VOSTRAK_DEFINE_IMAGE_ROW(TexFlat, ROW_TEX_FLAT)

// Row r (0 to 3) then its overlay twin r + 4, whose slots all blend (Add
// stays Add); slots 3, 5 and 7 are empty.
#define VOSTRAK_TABLE_ROW(G, R) \
  DrawTri##G##R##Opaque, DrawTri##G##R##Alpha, DrawTri##G##R##Add, DrawNothing, DrawTri##G##R##AlphaDepth, DrawNothing, \
      DrawTri##G##R##VertexAlpha, DrawNothing
#define VOSTRAK_OVERLAY_ROW(G, R) \
  DrawTri##G##R##Alpha, DrawTri##G##R##Alpha, DrawTri##G##R##Add, DrawNothing, DrawTri##G##R##Alpha, DrawNothing, \
      DrawTri##G##R##Alpha, DrawNothing
#define VOSTRAK_TABLE(G)                                                                              \
  {VOSTRAK_TABLE_ROW(G, Gouraud),    VOSTRAK_TABLE_ROW(G, Flat),    VOSTRAK_TABLE_ROW(G, TexGouraud),   \
   VOSTRAK_TABLE_ROW(G, TexFlat),    VOSTRAK_OVERLAY_ROW(G, Gouraud), VOSTRAK_OVERLAY_ROW(G, Flat),      \
   VOSTRAK_OVERLAY_ROW(G, TexGouraud), VOSTRAK_OVERLAY_ROW(G, TexFlat)}

const TriangleFiller TriangleFillerTable[FILLER_GROUPS][FILLER_TABLE_SIZE] = {
    VOSTRAK_TABLE(16),
    VOSTRAK_TABLE(32),
    VOSTRAK_TABLE(Img),
};
