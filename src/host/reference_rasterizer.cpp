/*
 * Fills triangles by testing candidate pixels against three edge functions, writing colours and an
 * optional 16-bit depth. The list and fan functions pass vertex triples to DrawReferenceTriangle,
 * which settles winding and bounds once and then takes each covered pixel through interpolation,
 * texturing, specular, alpha test, depth test, blending and the write. Colours travel between
 * functions as packed 32-bit ARGB and are split into Channels for arithmetic. Nothing is kept
 * between calls except the contents of the target's buffers, so the order of draws matters for
 * depth tests and blending.
 */
#include "host/reference_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {
namespace {

// Signed and wider than a byte, so sums above 255 and differences below 0 survive until Clamp255.
struct Channels {
  int32_t a, r, g, b;  // 0 to 255
};

Channels Split(uint32_t argb) {
  return {int32_t(argb >> 24), int32_t((argb >> 16) & 0xff), int32_t((argb >> 8) & 0xff), int32_t(argb & 0xff)};
}

// Does not mask: a channel outside 0 to 255 would spill into its neighbours, so callers clamp
// first.
uint32_t Join(const Channels& c) {
  return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

int32_t Clamp255(int32_t v) { return std::clamp(v, 0, 255); }

// a x b / 255, rounded.
int32_t Multiply255(int32_t a, int32_t b) { return (a * b + 127) / 255; }

// A 5-bit 16 becomes 128 | 4 = 132. One copy fills the byte only for fields of 4 bits or more,
// which covers the formats used here.
uint32_t Expand(uint32_t field, uint32_t bits) {
  // Replicates the high bits into the low ones: full field gives 255.
  const uint32_t v = field << (8 - bits);
  return v | (v >> bits);
}

// The incoming value is on the left and the stored or reference value on the right. Serves both
// the alpha test and the depth test.
bool Compare(RefCompare compare, uint32_t value, uint32_t reference) {
  switch (compare) {
    case RefCompare::Never: return false;
    case RefCompare::Less: return value < reference;
    case RefCompare::Equal: return value == reference;
    case RefCompare::LessEqual: return value <= reference;
    case RefCompare::Greater: return value > reference;
    case RefCompare::NotEqual: return value != reference;
    case RefCompare::GreaterEqual: return value >= reference;
    case RefCompare::Always: return true;
  }
  return false;
}

// Matters only to RefTextureBlend::Modulate, which takes its alpha from the texel or from the
// vertex colour accordingly.
bool TextureHasAlpha(const RefTexture& texture) {
  switch (texture.Format) {
    case RefTextureFormat::Rgb565: return false;
    case RefTextureFormat::Custom: return texture.HasAlpha;
    default: return true;
  }
}

// Guards the texel reads: a zero size would make AddressTexel divide by zero. Custom textures need
// Fetch and may leave Texels null.
bool TextureUsable(const RefTexture* texture) {
  if (texture == nullptr || texture->Width == 0 || texture->Height == 0) return false;
  if (texture->Format == RefTextureFormat::Custom) return texture->Fetch != nullptr;
  return texture->Texels != nullptr;
}

// Maps a possibly negative texel coordinate into 0 to size - 1; size must not be 0.
uint32_t AddressTexel(RefAddress mode, int64_t coordinate, uint32_t size) {
  if (mode == RefAddress::Clamp) return uint32_t(std::clamp<int64_t>(coordinate, 0, int64_t(size) - 1));
  // The remainder keeps the sign of the coordinate: with size 8, -1 gives -1, which the next line
  // turns into 7.
  const int64_t m = coordinate % int64_t(size);
  return uint32_t(m < 0 ? m + size : m);
}

// One factor per channel for a blend of source s over destination d.
Channels Factor(RefBlend blend, const Channels& s, const Channels& d) {
  switch (blend) {
    case RefBlend::Zero: return {0, 0, 0, 0};
    case RefBlend::One: return {255, 255, 255, 255};
    case RefBlend::SourceColour: return s;
    case RefBlend::InverseSourceColour: return {255 - s.a, 255 - s.r, 255 - s.g, 255 - s.b};
    case RefBlend::SourceAlpha: return {s.a, s.a, s.a, s.a};
    case RefBlend::InverseSourceAlpha: return {255 - s.a, 255 - s.a, 255 - s.a, 255 - s.a};
    case RefBlend::DestinationAlpha: return {d.a, d.a, d.a, d.a};
    case RefBlend::InverseDestinationAlpha: return {255 - d.a, 255 - d.a, 255 - d.a, 255 - d.a};
    case RefBlend::DestinationColour: return d;
    case RefBlend::InverseDestinationColour: return {255 - d.a, 255 - d.r, 255 - d.g, 255 - d.b};
    case RefBlend::SourceAlphaSaturate: {
      // Source alpha 200 over destination alpha 100 gives min(200, 155) = 155 for the colours,
      // while alpha itself keeps factor 255.
      const int32_t f = std::min(s.a, 255 - d.a);
      return {255, f, f, f};
    }
  }
  return {0, 0, 0, 0};
}

Channels Blend(const RefState& state, const Channels& s, const Channels& d) {
  const Channels fs = Factor(state.SourceBlend, s, d);
  const Channels fd = Factor(state.DestinationBlend, s, d);
  auto mix = [](int32_t sv, int32_t sf, int32_t dv, int32_t df) {
    // Both products are summed before the one rounding, so no error builds up from two. 200 x 128
    // + 100 x 127 gives 150; 200 and 100, both at factor 255, give 300 and are clamped to 255.
    return Clamp255((sv * sf + dv * df + 127) / 255);
  };
  return {mix(s.a, fs.a, d.a, fd.a), mix(s.r, fs.r, d.r, fd.r), mix(s.g, fs.g, d.g, fd.g), mix(s.b, fs.b, d.b, fd.b)};
}

Channels Combine(RefTextureBlend mode, bool textureAlpha, const Channels& t, const Channels& c) {
  switch (mode) {
    case RefTextureBlend::Decal: return t;
    case RefTextureBlend::Modulate:
      return {textureAlpha ? t.a : c.a, Multiply255(t.r, c.r), Multiply255(t.g, c.g), Multiply255(t.b, c.b)};
    case RefTextureBlend::ModulateAlpha:
      return {Multiply255(t.a, c.a), Multiply255(t.r, c.r), Multiply255(t.g, c.g), Multiply255(t.b, c.b)};
    case RefTextureBlend::Add:
      return {Multiply255(t.a, c.a), Clamp255(t.r + c.r), Clamp255(t.g + c.g), Clamp255(t.b + c.b)};
  }
  return t;
}

// x2 and y2 are exclusive; a rectangle with x2 <= x1 or y2 <= y1 is empty, and the loops over it
// do nothing.
struct Rect {
  int32_t x1, y1, x2, y2;
};

// A rectangle cut to the target's size.
Rect Cut(const RefTarget& target, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  // 64-bit bounds let the unsigned sizes be compared with negative coordinates. On a 640-wide
  // target, x from 700 to 800 becomes 640 to 640, which is empty.
  const int64_t w = target.Width, h = target.Height;
  return {int32_t(std::clamp<int64_t>(x1, 0, w)), int32_t(std::clamp<int64_t>(y1, 0, h)),
          int32_t(std::clamp<int64_t>(x2, 0, w)), int32_t(std::clamp<int64_t>(y2, 0, h))};
}

Rect ClipOf(const RefTarget& target) { return Cut(target, target.ClipX1, target.ClipY1, target.ClipX2, target.ClipY2); }

// No bounds check: x and y must lie inside the target. The offsets are widened to size_t before
// multiplying so that they do not wrap at 32 bits.
uint8_t* PixelAddress(const RefTarget& target, uint32_t x, uint32_t y) {
  const uint32_t bytes = target.Format == RefPixelFormat::Rgb565 ? 2 : 4;
  return static_cast<uint8_t*>(target.Pixels) + size_t(y) * target.PitchBytes + size_t(x) * bytes;
}

// The pitch counts bytes, so the row is found through a byte pointer; x is then added in 16-bit
// units.
uint16_t* DepthAddress(const RefTarget& target, uint32_t x, uint32_t y) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(target.Depth) + size_t(y) * target.DepthPitchBytes) + x;
}

// Copies bytes with memcpy, so the pixel address needs no particular alignment. A 5-6-5 target
// drops the alpha.
void WritePixel(const RefTarget& target, uint32_t x, uint32_t y, uint32_t argb) {
  uint8_t* p = PixelAddress(target, x, y);
  if (target.Format == RefPixelFormat::Rgb565) {
    const uint16_t v = PackReference565(argb);
    std::memcpy(p, &v, 2);
  } else {
    std::memcpy(p, &argb, 4);
  }
}

// Edge function of the directed edge a->b at point (x, y).
double Edge(double ax, double ay, double bx, double by, double x, double y) {
  // Twice the signed area of a, b and the point. For (0,0) to (10,0) and the point (3,4) it is 10
  // x 4 = 40: positive means inside for clockwise order with y down.
  return (bx - ax) * (y - ay) - (by - ay) * (x - ax);
}

}  // namespace

// Low bits are cut off, not rounded: red 7 becomes 0. Expand keeps the field in the high bits, so
// unpacking a pixel and packing it again returns the same value.
uint16_t PackReference565(uint32_t argb) {
  const Channels c = Split(argb);
  return uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
}

uint32_t UnpackReference565(uint16_t pixel) {
  return 0xff000000u | Expand((pixel >> 11) & 0x1f, 5) << 16 | Expand((pixel >> 5) & 0x3f, 6) << 8 |
         Expand(pixel & 0x1f, 5);
}

// Adding 0.5 before floor rounds halves up: 0.5 gives 32767.5 and is stored as 32768.
// DrawReferenceTriangle repeats this formula for interpolated depth, so the two must change
// together.
uint16_t ReferenceDepthValue(float z) {
  const double clamped = std::clamp(double(z), 0.0, 1.0);
  return uint16_t(std::floor(clamped * 65535.0 + 0.5));
}

uint32_t ReadReferencePixel(const RefTarget& target, uint32_t x, uint32_t y) {
  const uint8_t* p = PixelAddress(target, x, y);
  if (target.Format == RefPixelFormat::Rgb565) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return UnpackReference565(v);
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t ReadReferenceTexel(const RefTexture& texture, uint32_t x, uint32_t y) {
  // Must come first, since a Custom texture is read through its callback and need not have Texels.
  if (texture.Format == RefTextureFormat::Custom) return texture.Fetch(texture.FetchContext, x, y);
  const uint8_t* row = static_cast<const uint8_t*>(texture.Texels) + size_t(y) * texture.PitchBytes;
  if (texture.Format == RefTextureFormat::Argb8888) {
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return v;
  }
  uint16_t v;
  std::memcpy(&v, row + size_t(x) * 2, 2);
  switch (texture.Format) {
    case RefTextureFormat::Rgb565: return UnpackReference565(v);
    // The single alpha bit becomes 0 or 255.
    case RefTextureFormat::Argb1555:
      return ((v & 0x8000) ? 0xff000000u : 0u) | Expand((v >> 10) & 0x1f, 5) << 16 | Expand((v >> 5) & 0x1f, 5) << 8 |
             Expand(v & 0x1f, 5);
    case RefTextureFormat::Argb4444:
      return Expand(v >> 12, 4) << 24 | Expand((v >> 8) & 0xf, 4) << 16 | Expand((v >> 4) & 0xf, 4) << 8 |
             Expand(v & 0xf, 4);
    default: return 0;
  }
}

uint32_t SampleReferenceTexture(const RefTexture& texture, const RefState& state, float u, float v) {
  // Opaque white is the neutral factor when multiplied with a colour.
  if (!TextureUsable(&texture)) return 0xffffffffu;
  const double fu = double(u) * texture.Width;
  const double fv = double(v) * texture.Height;
  if (state.Filter == RefFilter::Nearest) {
    // floor, unlike a plain cast, sends -0.25 to -1, so Wrap picks the last texel and not the
    // first.
    const uint32_t x = AddressTexel(state.AddressU, int64_t(std::floor(fu)), texture.Width);
    const uint32_t y = AddressTexel(state.AddressV, int64_t(std::floor(fv)), texture.Height);
    return ReadReferenceTexel(texture, x, y);
  }
  // Texel centres lie at half coordinates. With width 8 and u = 0.5, fu is 4 and bu 3.5, so texels
  // 3 and 4 are mixed with weight 0.5 each.
  const double bu = fu - 0.5, bv = fv - 0.5;
  const double x0f = std::floor(bu), y0f = std::floor(bv);
  const double wx = bu - x0f, wy = bv - y0f;
  // Each neighbour is addressed on its own. At u = 0 and width 8 the pair is -1 and 0: Wrap mixes
  // texels 7 and 0, Clamp uses texel 0 twice.
  const uint32_t x0 = AddressTexel(state.AddressU, int64_t(x0f), texture.Width);
  const uint32_t x1 = AddressTexel(state.AddressU, int64_t(x0f) + 1, texture.Width);
  const uint32_t y0 = AddressTexel(state.AddressV, int64_t(y0f), texture.Height);
  const uint32_t y1 = AddressTexel(state.AddressV, int64_t(y0f) + 1, texture.Height);
  const Channels t00 = Split(ReadReferenceTexel(texture, x0, y0)), t10 = Split(ReadReferenceTexel(texture, x1, y0));
  const Channels t01 = Split(ReadReferenceTexel(texture, x0, y1)), t11 = Split(ReadReferenceTexel(texture, x1, y1));
  // Arguments run top left, top right, bottom left, bottom right; the result is rounded only once,
  // after both directions are mixed.
  auto bilinear = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
    const double top = a + (b - a) * wx, bottom = c + (d - c) * wx;
    return Clamp255(int32_t(std::floor(top + (bottom - top) * wy + 0.5)));
  };
  return Join({bilinear(t00.a, t10.a, t01.a, t11.a), bilinear(t00.r, t10.r, t01.r, t11.r),
               bilinear(t00.g, t10.g, t01.g, t11.g), bilinear(t00.b, t10.b, t01.b, t11.b)});
}

// A triangle of zero area counts as not clockwise.
bool IsClockwise(const RefVertex& a, const RefVertex& b, const RefVertex& c) {
  const double area = (double(b.X) - a.X) * (double(c.Y) - a.Y) - (double(c.X) - a.X) * (double(b.Y) - a.Y);
  return area > 0;
}

// Coverage, depth and colour are evaluated afresh for every pixel from the edge functions, so no
// error accumulates along a row. A return of 0 can mean culled, degenerate, clipped away or
// rejected by the tests.
uint32_t DrawReferenceTriangle(const RefTarget& target, const RefState& state, const RefTexture* texture,
                               const RefVertex& a, const RefVertex& b, const RefVertex& c) {
  if (target.Pixels == nullptr) return 0;
  const double area = (double(b.X) - a.X) * (double(c.Y) - a.Y) - (double(c.X) - a.X) * (double(b.Y) - a.Y);
  // The area is the divisor of the weights below, so zero, NaN and infinity must leave here.
  if (!(area != 0) || !std::isfinite(area)) return 0;
  const bool clockwise = area > 0;
  if ((state.Cull == RefCull::Clockwise && clockwise) || (state.Cull == RefCull::CounterClockwise && !clockwise)) {
    return 0;
  }
  // Make the vertex order clockwise so that inside means all edges >= 0.
  const RefVertex* v[3] = {&a, clockwise ? &b : &c, clockwise ? &c : &b};
  // Swapping b and c flips the sign of the area, so the absolute value is the signed area of the
  // order in v.
  const double absArea = std::fabs(area);

  // Top-left rule: with clockwise order on a y-down screen, an edge whose y
  // falls (dy < 0) is a left edge, a horizontal edge running right is a top edge.
  bool owns[3];
  // Edge e lies opposite vertex e, which lets its edge value serve as that vertex's weight. Two
  // triangles sharing an edge run along it in opposite directions, so exactly one owns the samples
  // on it: no gap and no double write.
  for (int e = 0; e < 3; ++e) {
    const RefVertex& p = *v[(e + 1) % 3];
    const RefVertex& q = *v[(e + 2) % 3];
    const double dx = double(q.X) - p.X, dy = double(q.Y) - p.Y;
    owns[e] = dy < 0 || (dy == 0 && dx > 0);
  }

  const Rect clip = ClipOf(target);
  const double offset = state.SampleOffset;
  const double minX = std::min({double(v[0]->X), double(v[1]->X), double(v[2]->X)});
  const double maxX = std::max({double(v[0]->X), double(v[1]->X), double(v[2]->X)});
  const double minY = std::min({double(v[0]->Y), double(v[1]->Y), double(v[2]->Y)});
  const double maxY = std::max({double(v[0]->Y), double(v[1]->Y), double(v[2]->Y)});
  if (!std::isfinite(minX + maxX + minY + maxY)) return 0;
  // Pixel x is sampled at x + offset, so the bounds are shifted back by it. X from 2.3 to 5.2 with
  // offset 0.5 visits pixels 1 to 5; the box is a little generous and the edge tests decide.
  const int32_t px1 = int32_t(std::max<double>(clip.x1, std::floor(minX - offset)));
  const int32_t px2 = int32_t(std::min<double>(clip.x2, std::ceil(maxX - offset) + 1));
  const int32_t py1 = int32_t(std::max<double>(clip.y1, std::floor(minY - offset)));
  const int32_t py2 = int32_t(std::min<double>(clip.y2, std::ceil(maxY - offset) + 1));

  const bool textured = TextureUsable(texture);
  const bool textureAlpha = textured && TextureHasAlpha(*texture);
  const bool depth = target.Depth != nullptr;
  // The winding swap leaves a in place as v[0], so flat shading takes the caller's first vertex
  // for either winding.
  const Channels flatColour = Split(a.Colour);
  const Channels flatSpecular = Split(a.Specular);
  // Clamped per vertex before interpolation: a vertex with Z = 3 slopes the depth as if it were at
  // 1.
  const double z0 = std::clamp(double(v[0]->Z), 0.0, 1.0), z1 = std::clamp(double(v[1]->Z), 0.0, 1.0),
               z2 = std::clamp(double(v[2]->Z), 0.0, 1.0);

  uint32_t written = 0;
  for (int32_t y = py1; y < py2; ++y) {
    const double sy = y + offset;
    for (int32_t x = px1; x < px2; ++x) {
      const double sx = x + offset;
      double w[3];
      bool inside = true;
      // Stops at the first failing edge, so w is complete only when inside stays true.
      for (int e = 0; e < 3 && inside; ++e) {
        const RefVertex& p = *v[(e + 1) % 3];
        const RefVertex& q = *v[(e + 2) % 3];
        w[e] = Edge(p.X, p.Y, q.X, q.Y, sx, sy);
        inside = w[e] > 0 || (w[e] == 0 && owns[e]);
      }
      if (!inside) continue;
      // The weights add up to 1. For (0,0), (10,0), (0,10) and the sample (2,3) the edge values
      // are 50, 20 and 30 of 100, giving 0.5, 0.2 and 0.3.
      const double b0 = w[0] / absArea, b1 = w[1] / absArea, b2 = w[2] / absArea;
      auto linear = [&](double a0, double a1, double a2) { return a0 * b0 + a1 * b1 + a2 * b2; };

      // The second clamp catches weights whose rounding pushes the sum slightly past 0 or 1.
      const uint16_t z = uint16_t(std::floor(std::clamp(linear(z0, z1, z2), 0.0, 1.0) * 65535.0 + 0.5));
      uint16_t* stored = depth ? DepthAddress(target, uint32_t(x), uint32_t(y)) : nullptr;

      Channels colour = flatColour, specular = flatSpecular;
      if (state.Shade == RefShade::Gouraud) {
        const Channels c0 = Split(v[0]->Colour), c1 = Split(v[1]->Colour), c2 = Split(v[2]->Colour);
        const Channels s0 = Split(v[0]->Specular), s1 = Split(v[1]->Specular), s2 = Split(v[2]->Specular);
        auto channel = [&](int32_t k0, int32_t k1, int32_t k2) {
          return Clamp255(int32_t(std::floor(linear(k0, k1, k2) + 0.5)));
        };
        colour = {channel(c0.a, c1.a, c2.a), channel(c0.r, c1.r, c2.r), channel(c0.g, c1.g, c2.g),
                  channel(c0.b, c1.b, c2.b)};
        specular = {channel(s0.a, s1.a, s2.a), channel(s0.r, s1.r, s2.r), channel(s0.g, s1.g, s2.g),
                    channel(s0.b, s1.b, s2.b)};
      }

      Channels source = colour;
      if (textured) {
        double u, t;
        // Interpolates U x Rhw and Rhw linearly, then divides. Halfway between U 0, Rhw 1 and U 1,
        // Rhw 0.25 this gives 0.125 / 0.625 = 0.2, where plain interpolation gives 0.5.
        if (state.Perspective) {
          const double q0 = v[0]->Rhw, q1 = v[1]->Rhw, q2 = v[2]->Rhw;
          const double q = linear(q0, q1, q2);
          // A zero or non-finite divisor falls back to plain linear coordinates.
          if (q != 0 && std::isfinite(q)) {
            u = linear(v[0]->U * q0, v[1]->U * q1, v[2]->U * q2) / q;
            t = linear(v[0]->V * q0, v[1]->V * q1, v[2]->V * q2) / q;
          } else {
            u = linear(v[0]->U, v[1]->U, v[2]->U);
            t = linear(v[0]->V, v[1]->V, v[2]->V);
          }
        } else {
          u = linear(v[0]->U, v[1]->U, v[2]->U);
          t = linear(v[0]->V, v[1]->V, v[2]->V);
        }
        // The sampler converts coordinates to integers, which has no defined result for NaN or
        // infinity.
        if (!std::isfinite(u) || !std::isfinite(t)) u = t = 0;
        const Channels texel = Split(SampleReferenceTexture(*texture, state, float(u), float(t)));
        source = Combine(state.TextureBlend, textureAlpha, texel, colour);
      }
      // Added after texturing, so the texture does not darken the highlight. Alpha is left alone
      // for the tests and blending below.
      if (state.Specular) {
        source.r = Clamp255(source.r + specular.r);
        source.g = Clamp255(source.g + specular.g);
        source.b = Clamp255(source.b + specular.b);
      }

      // Both tests precede the depth write, so a rejected pixel changes neither buffer.
      if (state.AlphaTest && !Compare(state.AlphaCompare, uint32_t(source.a), state.AlphaReference)) continue;
      if (depth && state.DepthTest && !Compare(state.DepthCompare, z, *stored)) continue;
      // Depends on DepthWrite alone: with DepthTest off, depth is still stored.
      if (depth && state.DepthWrite) *stored = z;

      Channels out = source;
      // Reads the pixel as earlier draws left it; a 5-6-5 target supplies alpha 255.
      if (state.BlendEnable) out = Blend(state, source, Split(ReadReferencePixel(target, uint32_t(x), uint32_t(y))));
      WritePixel(target, uint32_t(x), uint32_t(y), Join(out));
      ++written;
    }
  }
  return written;
}

uint32_t DrawReferenceTriangleList(const RefTarget& target, const RefState& state, const RefTexture* texture,
                                   const RefVertex* vertices, uint32_t count) {
  uint32_t written = 0;
  // Leftover vertices are ignored: a count of 7 draws two triangles.
  for (uint32_t i = 0; i + 2 < count; i += 3) {
    written += DrawReferenceTriangle(target, state, texture, vertices[i], vertices[i + 1], vertices[i + 2]);
  }
  return written;
}

uint32_t DrawReferenceTriangleFan(const RefTarget& target, const RefState& state, const RefTexture* texture,
                                  const RefVertex* vertices, uint32_t count) {
  uint32_t written = 0;
  // Five vertices give (0,1,2), (0,2,3) and (0,3,4). Vertex 0 comes first in each, so it colours
  // the whole fan under flat shading. Pixels covered twice are counted twice.
  for (uint32_t i = 1; i + 1 < count; ++i) {
    written += DrawReferenceTriangle(target, state, texture, vertices[0], vertices[i], vertices[i + 1]);
  }
  return written;
}

void ClearReferenceDepth(const RefTarget& target, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t value) {
  if (target.Depth == nullptr) return;
  // Cut to the target's size only; the clip rectangle that limits drawing is not applied here.
  const Rect r = Cut(target, x1, y1, x2, y2);
  for (int32_t y = r.y1; y < r.y2; ++y) {
    for (int32_t x = r.x1; x < r.x2; ++x) *DepthAddress(target, uint32_t(x), uint32_t(y)) = value;
  }
}

void ClearReferencePixels(const RefTarget& target, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t argb) {
  if (target.Pixels == nullptr) return;
  const Rect r = Cut(target, x1, y1, x2, y2);
  for (int32_t y = r.y1; y < r.y2; ++y) {
    for (int32_t x = r.x1; x < r.x2; ++x) WritePixel(target, uint32_t(x), uint32_t(y), argb);
  }
}

}  // namespace host
