// The reference rasterizer behind the Direct3D and Glide stand-ins: one
// screen-space triangle at a time into a 16-bit 5-6-5 or 32-bit target with
// a 16-bit depth buffer. Written for clarity and exact, repeatable results,
// not for speed: every pixel is sampled from edge functions in double
// precision and every colour operation is integer arithmetic on 8-bit
// channels.
//
// Pixel rule: a pixel (x, y) is covered when its sample point
// (x + SampleOffset, y + SampleOffset) lies inside the triangle; samples on
// an edge belong to it when the edge is a top or a left edge.
#pragma once

#include <cstdint>

namespace host {

enum class RefPixelFormat : uint32_t {
  Rgb565,    // 16 bits: red 15-11, green 10-5, blue 4-0
  Argb8888,  // 32 bits: bytes B, G, R, A in memory
};

struct RefTarget {
  void* Pixels = nullptr;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t PitchBytes = 0;
  RefPixelFormat Format = RefPixelFormat::Rgb565;
  uint16_t* Depth = nullptr;  // null: no depth buffer (depth test and write off)
  uint32_t DepthPitchBytes = 0;
  // Drawing stays inside this rectangle (x2, y2 exclusive), cut to the target.
  int32_t ClipX1 = 0, ClipY1 = 0, ClipX2 = 0x7fffffff, ClipY2 = 0x7fffffff;
};

enum class RefTextureFormat : uint32_t {
  Rgb565,    // no alpha
  Argb1555,
  Argb4444,
  Argb8888,
  Custom,  // texels from Fetch
};

struct RefTexture {
  const void* Texels = nullptr;
  uint32_t Width = 0;   // texels; 0 makes the texture absent
  uint32_t Height = 0;
  uint32_t PitchBytes = 0;
  RefTextureFormat Format = RefTextureFormat::Rgb565;
  // Custom: ARGB of texel (x, y), both inside the texture.
  uint32_t (*Fetch)(const void* context, uint32_t x, uint32_t y) = nullptr;
  const void* FetchContext = nullptr;
  bool HasAlpha = false;  // Custom only: whether Fetch's alpha is meaningful
};

struct RefVertex {
  float X, Y;        // pixels
  float Z;           // depth 0.0 (near) to 1.0 (far); clamped to that range
  float Rhw;         // 1 / w, for perspective-correct texture coordinates
  uint32_t Colour;   // ARGB
  uint32_t Specular; // ARGB; its colour is added when specular is on
  float U, V;        // 0.0 to 1.0 across the texture
};

enum class RefCompare : uint32_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

enum class RefBlend : uint32_t {
  Zero,
  One,
  SourceColour,
  InverseSourceColour,
  SourceAlpha,
  InverseSourceAlpha,
  DestinationAlpha,         // 5-6-5 targets have alpha 255
  InverseDestinationAlpha,
  DestinationColour,
  InverseDestinationColour,
  SourceAlphaSaturate,
};

enum class RefFilter : uint32_t { Nearest, Bilinear };
enum class RefAddress : uint32_t { Wrap, Clamp };
enum class RefCull : uint32_t { None, Clockwise, CounterClockwise };  // which winding is removed
enum class RefShade : uint32_t { Flat, Gouraud };                     // flat: the first vertex's colours

// How a texel t and the interpolated colour c make the source colour.
enum class RefTextureBlend : uint32_t {
  Decal,          // t, alpha t
  Modulate,       // t x c; alpha t when the texture has alpha, else c
  ModulateAlpha,  // t x c, alpha included
  Add,            // t + c saturated; alpha t x c
};

struct RefState {
  RefShade Shade = RefShade::Gouraud;
  bool Perspective = true;  // texture coordinates interpolated through rhw; colours are always linear
  RefFilter Filter = RefFilter::Nearest;
  RefAddress AddressU = RefAddress::Wrap;
  RefAddress AddressV = RefAddress::Wrap;
  RefTextureBlend TextureBlend = RefTextureBlend::ModulateAlpha;
  bool DepthTest = true;
  RefCompare DepthCompare = RefCompare::LessEqual;  // new value against the stored one
  bool DepthWrite = true;
  bool BlendEnable = false;
  RefBlend SourceBlend = RefBlend::One;
  RefBlend DestinationBlend = RefBlend::Zero;
  bool AlphaTest = false;
  RefCompare AlphaCompare = RefCompare::Always;  // source alpha against AlphaReference
  uint8_t AlphaReference = 0;
  bool Specular = false;
  RefCull Cull = RefCull::None;
  float SampleOffset = 0.0f;  // 0.0: pixel centres on whole coordinates; 0.5: in the middle
};

// Winding as seen on the screen (y down): clockwise when the signed area
// (x1 - x0)(y2 - y0) - (x2 - x0)(y1 - y0) is positive.
bool IsClockwise(const RefVertex& a, const RefVertex& b, const RefVertex& c);

// Draws one triangle; `texture` null (or of zero size) draws untextured.
// Returns the number of pixels written.
uint32_t DrawReferenceTriangle(const RefTarget& target, const RefState& state, const RefTexture* texture,
                               const RefVertex& a, const RefVertex& b, const RefVertex& c);
// Triangle lists and fans of `count` vertices; the pixels written.
uint32_t DrawReferenceTriangleList(const RefTarget& target, const RefState& state, const RefTexture* texture,
                                   const RefVertex* vertices, uint32_t count);
uint32_t DrawReferenceTriangleFan(const RefTarget& target, const RefState& state, const RefTexture* texture,
                                  const RefVertex* vertices, uint32_t count);

// The ARGB texel colour at (u, v) with the state's filter and addressing.
uint32_t SampleReferenceTexture(const RefTexture& texture, const RefState& state, float u, float v);
// ARGB of texel (x, y), both inside the texture.
uint32_t ReadReferenceTexel(const RefTexture& texture, uint32_t x, uint32_t y);

// Fills a rectangle (cut to the target) of the depth buffer, or of the pixels
// with an ARGB colour.
void ClearReferenceDepth(const RefTarget& target, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t value);
void ClearReferencePixels(const RefTarget& target, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t argb);

// The stored depth of a vertex depth: 0.0 to 1.0 onto 0 to 0xFFFF, rounded.
uint16_t ReferenceDepthValue(float z);
// ARGB of the pixel at (x, y) (alpha 255 for 5-6-5), and the packing used.
uint32_t ReadReferencePixel(const RefTarget& target, uint32_t x, uint32_t y);
uint16_t PackReference565(uint32_t argb);
uint32_t UnpackReference565(uint16_t pixel);

}  // namespace host
