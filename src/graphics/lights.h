// Coloured point lights that grow, shine and fade over game ticks, their copy
// into camera space once per frame, and the vertex shading that combines the
// sun, the ambient colour, the lights in reach, the object colour and a
// vertex's base colour, four 16-bit colour channels at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/fixed_math.h"

constexpr uint32_t LIGHT_SLOT_COUNT = 256;
constexpr uint32_t LIGHT_COLOUR_MASK = 0x00FFFFFF;

// Stored whole in a saved game.
struct LightSlot {
  Vector3 Position;
  uint32_t Colour;           // 0 = free
  uint64_t RadiusSquared;    // current
  int32_t FadeLength;        // > 0 growing, < 0 shrinking, 0 steady
  int32_t FadeProgress;
  int32_t Radius;            // full
  uint8_t Unused[28];
};
static_assert(sizeof(LightSlot) == 64);
static_assert(offsetof(LightSlot, Colour) == 0x0c && offsetof(LightSlot, RadiusSquared) == 0x10 &&
              offsetof(LightSlot, FadeLength) == 0x18 && offsetof(LightSlot, Radius) == 0x20);

extern LightSlot LightSlots[LIGHT_SLOT_COUNT];
extern LightSlot ViewLights[LIGHT_SLOT_COUNT];
extern uint32_t ViewLightCount;
extern LightSlot ObjectLights[LIGHT_SLOT_COUNT];
extern uint32_t ObjectLightCount;

// Four colour channels as 16-bit words, blue first.
struct ColourWords {
  int32_t w[4];  // blue, green, red, alpha; each holds a 16-bit word
};

// Table entries (blue, green, red, alpha multipliers).
constexpr int32_t SHADE_RAMP_MIN = -136, SHADE_RAMP_MAX = 136;
constexpr int32_t SPHERE_RAMP_MIN = -409, SPHERE_RAMP_MAX = 136;
constexpr uint32_t INTENSITY_RAMP_SIZE = 257;
ColourWords ShadeRampEntry(int32_t s);
ColourWords SphereShadeRampEntry(int32_t s);
extern const std::array<ColourWords, INTENSITY_RAMP_SIZE> IntensityRampTable;

LightSlot* AddLight(int32_t x, int32_t y, int32_t z, uint32_t colour, int32_t radius, int32_t fadeTicks);
void FadeOutLight(LightSlot* light, int32_t ticks);
void ClearLights();
void UpdateLights(int32_t elapsedTicks);
void PrepareFrameLights();
void CollectLightsForObject(uint32_t radius, const Vector3* centre);
// Ramp index of a point in a light's sphere: 128 at the centre, 0 at the
// edge, -1 outside (or for a light of no size).
int32_t PointLightRampIndex(const Vector3* point, const LightSlot& light);
void ApplyPointLightsToPoint(const Vector3* point, ColourWords* accumulator);

uint32_t ShadeVertex(uint32_t baseColour, const Vector3* position, uint32_t sunColour, uint32_t ambientColour,
                     const Vector3* sunDirection, uint32_t objectColour, const Vector3* normal);
uint32_t ShadeVertexSphere(uint32_t baseColour, const Vector3* position, uint32_t sunColour, uint32_t ambientColour,
                           const Vector3* sunDirection, uint32_t objectColour, const Vector3* modelPosition,
                           int32_t shadingRadius);
uint32_t ShadeVertexRoom(uint32_t baseColour, const Vector3* position, uint32_t ambientColour, uint32_t objectColour,
                         const Vector3* normal, const Matrix34* objectCamera);

// The word arithmetic, shared with the shadow colours.
ColourWords WidenColour(uint32_t colour, int shift);  // (257 b) >> shift per channel
ColourWords MulHiWords(const ColourWords& p, const ColourWords& q);
uint32_t PackWords(const ColourWords& words);
