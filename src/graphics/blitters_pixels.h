// Per-pixel arithmetic of the 2D routines, exact to the fixed-point formulas
// every depth shares (14-bit channels, 14-bit weights, multiply-high).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/graphics_vectors.h"

namespace blit {

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// One field of a 16-bit pixel, in lane order blue, green, red.
struct Field16 {
  uint32_t Mask;
  uint32_t Align;  // 16 - shift - bits: moves the field's top bit to bit 15
  uint32_t Shift;
  uint32_t Bits;
};
struct Format16 {
  Field16 Lane[3];
};

// The 16-bit layout of the channel globals; false when they describe no
// 16-bit layout (no mode set yet), so nothing is drawn.
inline bool CurrentFormat16(Format16& f) {
  static constexpr uint32_t kChannel[3] = {CHANNEL_BLUE, CHANNEL_GREEN, CHANNEL_RED};
  for (uint32_t l = 0; l < 3; ++l) {
    const uint32_t c = kChannel[l];
    const uint32_t bits = PixelChannelBits[c], shift = PixelChannelShifts[c];
    if (bits == 0 || bits > 12 || shift + bits > 16) return false;
    f.Lane[l] = Field16{PixelChannelMasks[c], 16 - shift - bits, shift, bits};
  }
  return true;
}

inline uint32_t Byte(uint32_t v, uint32_t lane) { return (v >> (lane * 8)) & 0xff; }

// Source over destination with alpha a (1..254, or 255 for the half blend).
// sourceShift 2 gives the full source term, 3 the half-intensity one.
inline uint16_t Blend16(const Format16& f, uint32_t pixel, uint32_t argb, uint32_t a, uint32_t sourceShift) {
  const uint32_t ws = SourceWeight(a), wd = DestinationWeight(a);
  uint32_t out = 0;
  for (uint32_t l = 0; l < 3; ++l) {
    const Field16& field = f.Lane[l];
    const uint32_t s = (Byte(argb, l) * 257) >> sourceShift;
    const uint32_t d = (((pixel & field.Mask) << field.Align) & 0xffff) >> 2;
    uint32_t v = ((s * ws) >> 16) + ((d * wd) >> 16);
    if (v > 4095) v = 4095;
    out |= (v >> (12 - field.Bits)) << field.Shift;
  }
  return uint16_t(out);
}

inline uint32_t Blend32(uint32_t pixel, uint32_t colour, uint32_t a, uint32_t sourceShift) {
  const uint32_t ws = SourceWeight(a), wd = DestinationWeight(a);
  uint32_t out = 0;
  for (uint32_t l = 0; l < 3; ++l) {
    const uint32_t s = (Byte(colour, l) * 257) >> sourceShift;
    const uint32_t d = (Byte(pixel, l) * 257) >> 2;
    uint32_t v = (((s * ws) >> 16) + ((d * wd) >> 16)) >> 4;
    if (v > 255) v = 255;
    out |= v << (l * 8);
  }
  return out;  // the alpha byte of a blended pixel is 0
}

inline uint16_t Add16(const Format16& f, uint32_t pixel, uint32_t argb, bool half) {
  uint32_t out = 0;
  for (uint32_t l = 0; l < 3; ++l) {
    const Field16& field = f.Lane[l];
    const uint32_t aligned = ((pixel & field.Mask) << field.Align) & 0xffff;
    const uint32_t term = half ? (Byte(argb, l) * 257) >> 1 : Byte(argb, l) * 257;
    uint32_t v = aligned + term;
    if (v > 65535) v = 65535;
    out |= ((v >> 4) >> (12 - field.Bits)) << field.Shift;
  }
  return uint16_t(out);
}

inline uint32_t Add32(uint32_t pixel, uint32_t colour) {
  uint32_t out = 0;
  for (uint32_t l = 0; l < 4; ++l) {
    uint32_t v = Byte(pixel, l) + Byte(colour, l);
    if (v > 255) v = 255;
    out |= v << (l * 8);
  }
  return out;
}

inline uint32_t AddHalf32(uint32_t pixel, uint32_t colour) {
  uint32_t out = 0;
  for (uint32_t l = 0; l < 4; ++l) {
    uint32_t v = Byte(pixel, l) * 257 + ((Byte(colour, l) * 257) >> 1);
    if (v > 65535) v = 65535;
    out |= (v >> 8) << (l * 8);
  }
  return out;
}

// Three 8-bit channels cut to the field widths and packed.
inline uint16_t Pack16(const Format16& f, uint32_t blue, uint32_t green, uint32_t red) {
  const uint32_t bytes[3] = {blue, green, red};
  uint32_t out = 0;
  for (uint32_t l = 0; l < 3; ++l) out |= (bytes[l] >> (8 - f.Lane[l].Bits)) << f.Lane[l].Shift;
  return uint16_t(out);
}

// A colour modulated by a tint, channel by channel (alpha too).
inline uint32_t Modulate(uint32_t argb, uint32_t tint) {
  uint32_t out = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8)
    out |= ((((argb >> shift) & 0xff) * ((tint >> shift) & 0xff)) >> 8) << shift;
  return out;
}

// Row kernels (scalar or SSE2, identical results).
void FillRow16(uint8_t* row, uint16_t pixel, size_t count);
void FillRow32(uint8_t* row, uint32_t pixel, size_t count);
// Blends one display colour at alpha a (1..254) over a row of 32-bit pixels.
void BlendRowConstant32(uint8_t* row, uint32_t colour, uint32_t a, size_t count);
// DrawImage of an ARGB row when the colour look-up is the identity: opaque
// pixels copied, translucent ones blended, invisible ones skipped.
void DrawRowArgbIdentity32(uint8_t* row, const uint8_t* argb, int32_t count);
// DrawImage of an ARGB row onto 16-bit pixels when the colour look-up only
// drops low bits (ColourLutPlain16, the layout of `f`): opaque pixels packed
// by shifts, translucent ones blended, invisible ones skipped.
void DrawRowArgbPlain16(uint8_t* row, const uint8_t* argb, int32_t count, const Format16& f);
// DrawImageAdd of an ARGB row: every byte added with saturation, black skipped.
void AddRowArgb32(uint8_t* row, const uint8_t* argb, int32_t count);

}  // namespace blit
