/*
 * Keeps a fixed table of point lights, fades them over time and computes vertex colours in 16-bit
 * fixed-point words. Data moves through three tables: LightSlots holds the lights as added,
 * PrepareFrameLights copies the used ones into view space, and CollectLightsForObject picks those
 * that reach one object. UpdateLights should run before that copy if a frame is to see current
 * radii, and the object's lights must be collected before its vertices are shaded. The shading
 * functions multiply and add widened colours, then clamp them back to bytes.
 */
#include "graphics/lights.h"

#include <cstring>

#include "graphics/scene.h"

// A slot is free when its Colour is 0. Callers hold pointers into this table, so entries are not
// moved.
LightSlot LightSlots[LIGHT_SLOT_COUNT];
LightSlot ViewLights[LIGHT_SLOT_COUNT];
uint32_t ViewLightCount = 0;
// Rebuilt for each object and read by the vertex shading functions, which therefore depend on the
// latest CollectLightsForObject call.
LightSlot ObjectLights[LIGHT_SLOT_COUNT];
uint32_t ObjectLightCount = 0;

namespace {

constexpr int32_t RAMP_ALPHA = 0x4000;
constexpr int32_t INTENSITY_FULL = 0x1000;

constexpr std::array<ColourWords, INTENSITY_RAMP_SIZE> MakeIntensityRamp() {
  std::array<ColourWords, INTENSITY_RAMP_SIZE> table{};
  for (uint32_t k = 0; k < INTENSITY_RAMP_SIZE; ++k) {
    // Rises by 16 per step, so entry 128 is 2048, half of full intensity, and entries from 256 on
    // stay at 4096.
    const int32_t v = k < 256 ? int32_t(16 * k) : INTENSITY_FULL;
    table[k] = {{v, v, v, INTENSITY_FULL}};
  }
  return table;
}

ColourWords Grey(int32_t v, int32_t alpha) { return {{v, v, v, alpha}}; }

// Keeps the low 16 bits and reads them as signed: 0xFFFF becomes -1 and 40000 becomes -25536.
int16_t AsWord(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

ColourWords AddUnsignedSaturated(const ColourWords& a, const ColourWords& b) {
  ColourWords r;
  for (int i = 0; i < 4; ++i) {
    const uint32_t sum = uint32_t(uint16_t(a.w[i])) + uint32_t(uint16_t(b.w[i]));
    r.w[i] = int32_t(sum > 0xFFFF ? 0xFFFF : sum);
  }
  return r;
}

// Stops at the signed limits, so 30000 + 10000 gives 32767 and not a negative word.
ColourWords AddSignedSaturated(const ColourWords& a, const ColourWords& b) {
  ColourWords r;
  for (int i = 0; i < 4; ++i) {
    const int32_t sum = int32_t(AsWord(a.w[i])) + AsWord(b.w[i]);
    r.w[i] = sum > 0x7FFF ? 0x7FFF : (sum < -0x8000 ? -0x8000 : sum);
  }
  return r;
}

// The final multiply by the vertex colour reads the accumulated words as
// unsigned, so an accumulator saturated at 0xFFFF under many lights stays
// bright instead of turning negative (black).
ColourWords MulHiUnsigned(const ColourWords& p, const ColourWords& q) {
  ColourWords r;
  for (int i = 0; i < 4; ++i) r.w[i] = int32_t((uint32_t(uint16_t(p.w[i])) * uint32_t(uint16_t(q.w[i]))) >> 16);
  return r;
}

// Subtracts as unsigned, so coordinates far apart wrap instead of causing signed overflow.
Vector3 Difference(const Vector3& a, const Vector3& b) {
  return {int32_t(uint32_t(a.x) - uint32_t(b.x)), int32_t(uint32_t(a.y) - uint32_t(b.y)),
          int32_t(uint32_t(a.z) - uint32_t(b.z))};
}

int64_t LengthSquared(const Vector3& d) {
  return int64_t(d.x) * d.x + int64_t(d.y) * d.y + int64_t(d.z) * d.z;
}

// Clearing Colour is what releases the slot. AddLight may then hand it out again, so pointers to
// it must be dropped.
void FreeSlot(LightSlot* light) {
  light->Colour = 0;
  light->Radius = 0;
  light->RadiusSquared = 0;
  light->FadeLength = 0;
  light->FadeProgress = 0;
}

uint64_t Square(int32_t r) { return uint64_t(int64_t(r) * int64_t(r)); }

ColourWords PointLightTerm(const Vector3* point, const LightSlot& light) {
  const int32_t k = PointLightRampIndex(point, light);
  if (k < 0) return {{0, 0, 0, 0}};
  return MulHiWords(WidenColour(light.Colour, 2), IntensityRampTable[uint32_t(k)]);
}

// Steps 2 to 5 of the sun shading once the ramp entry is known.
uint32_t FinishShade(const ColourWords& ramp, uint32_t baseColour, const Vector3* position, uint32_t sunColour,
                     uint32_t ambientColour, uint32_t objectColour) {
  // Full sun gives 16383 * 16383 >> 16 = 4095 here, 1023 after a white object colour and 255 after
  // a white base colour. Ambient is widened to the same range, with 4095 as its maximum.
  ColourWords a = MulHiWords(WidenColour(sunColour, 2), ramp);
  const ColourWords ambient = WidenColour(ambientColour, 4);
  for (int i = 0; i < 4; ++i) a.w[i] = AsWord(a.w[i] + ambient.w[i]);
  a = MulHiWords(a, WidenColour(objectColour, 2));
  // Point lights are added after the object colour was multiplied in, so that colour doesn't tint
  // them; the base colour still does.
  for (uint32_t i = 0; i < ObjectLightCount; ++i)
    if (ObjectLights[i].Radius != 0) a = AddUnsignedSaturated(a, PointLightTerm(position, ObjectLights[i]));
  return PackWords(MulHiUnsigned(a, WidenColour(baseColour, 2)));
}

}  // namespace

constexpr std::array<ColourWords, INTENSITY_RAMP_SIZE> IntensityRampTable = MakeIntensityRamp();

ColourWords WidenColour(uint32_t colour, int shift) {
  ColourWords r;
  // Multiplying by 257 spreads 0..255 exactly over 0..65535. A shift of 2 makes that 0..16383,
  // which stays positive as a signed word. Word i comes from byte i, so word 3 is the alpha.
  for (int i = 0; i < 4; ++i) r.w[i] = int32_t((257u * ((colour >> (8 * i)) & 0xFF)) >> shift);
  return r;
}

ColourWords MulHiWords(const ColourWords& p, const ColourWords& q) {
  ColourWords r;
  for (int i = 0; i < 4; ++i) r.w[i] = (int32_t(AsWord(p.w[i])) * AsWord(q.w[i])) >> 16;
  return r;
}

uint32_t PackWords(const ColourWords& words) {
  uint32_t colour = 0;
  for (int i = 0; i < 4; ++i) {
    // A word from 0x8000 up reads as negative and packs as 0, not as 255.
    const int32_t v = AsWord(words.w[i]);
    colour |= uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v)) << (8 * i);
  }
  return colour;
}

// A negative s means lit. Within the clamp limits, s = -1 gives 127 and s = -64 gives 8191; values
// from -128 down give 16383, and zero or above gives black.
ColourWords ShadeRampEntry(int32_t s) {
  s = s < SHADE_RAMP_MIN ? SHADE_RAMP_MIN : (s > SHADE_RAMP_MAX ? SHADE_RAMP_MAX : s);
  if (s >= 0) return Grey(0, RAMP_ALPHA);
  const int32_t v = -128 * s;
  return Grey((v < 16384 ? v : 16384) - 1, RAMP_ALPHA);
}

// Brightness falls from 127 at s = 63 to 0 above it, and rises to 16383 at -64. It stays there
// down to -145, dips to 0 at -273 and climbs back to 16383 at -401.
ColourWords SphereShadeRampEntry(int32_t s) {
  s = s < SPHERE_RAMP_MIN ? SPHERE_RAMP_MIN : (s > SPHERE_RAMP_MAX ? SPHERE_RAMP_MAX : s);
  int32_t v;
  if (s <= -401) v = 16383;
  else if (s <= -274) v = 128 * (-273 - s) - 1;
  else if (s == -273) v = 0;
  else if (s <= -145) v = 128 * (s + 273) - 1;
  else if (s <= -64) v = 16383;
  else if (s <= 63) v = 8191 - 128 * s;
  else v = 0;
  return Grey(v, RAMP_ALPHA);
}

// Uses the first free slot and returns null when the colour is 0 or the table is full.
LightSlot* AddLight(int32_t x, int32_t y, int32_t z, uint32_t colour, int32_t radius, int32_t fadeTicks) {
  if (colour == 0) return nullptr;
  for (LightSlot& slot : LightSlots) {
    if (slot.Colour != 0) continue;
    std::memset(&slot, 0, sizeof(slot));
    slot.Radius = radius;
    slot.Colour = colour & LIGHT_COLOUR_MASK;
    slot.Position = {x, y, z};
    if (fadeTicks == 0) {
      slot.RadiusSquared = Square(radius);
    } else {
      // RadiusSquared stays 0 here, so a light that fades in gives no light until UpdateLights has
      // raised it.
      slot.FadeLength = fadeTicks;
    }
    return &slot;
  }
  return nullptr;
}

void FadeOutLight(LightSlot* light, int32_t ticks) {
  if (light == nullptr) return;
  // A negative FadeLength marks a light already fading out; asking again frees it at once.
  if (ticks <= 0 || light->FadeLength < 0) {
    FreeSlot(light);
    return;
  }
  if (light->FadeLength == 0) {
    light->FadeLength = light->FadeProgress = -ticks;
    return;
  }
  // Carries the fade-in's share over to the fade-out. At 30 of 120 ticks with 60 to go, progress
  // becomes -15 of -60, still a quarter.
  const int64_t progress = -int64_t(ticks) * light->FadeProgress / light->FadeLength;
  light->FadeProgress = int32_t(progress);
  light->FadeLength = -ticks;
  if (progress == 0) FreeSlot(light);
}

// Pointers returned by AddLight no longer own a slot afterwards. ViewLights keeps its copies until
// the next PrepareFrameLights.
void ClearLights() { std::memset(LightSlots, 0, sizeof(LightSlots)); }

void UpdateLights(int32_t elapsedTicks) {
  for (LightSlot& slot : LightSlots) {
    if (slot.Colour == 0 || slot.FadeLength == 0) continue;
    // In a fade-out both values are negative, so the quotient is positive: radius 1000 at -15 of
    // -60 gives 250. The radius uses the progress from before this call's ticks are added.
    const int64_t r = int64_t(slot.Radius) * slot.FadeProgress / slot.FadeLength;
    slot.RadiusSquared = uint64_t(r * r);
    slot.FadeProgress = int32_t(uint32_t(slot.FadeProgress) + uint32_t(elapsedTicks));
    if (slot.FadeLength < 0) {
      if (slot.FadeProgress >= 0) FreeSlot(&slot);
    } else if (slot.FadeProgress > slot.FadeLength) {
      slot.RadiusSquared = Square(slot.Radius);
      // A FadeLength of 0 marks a steady light, which later updates skip.
      slot.FadeLength = slot.FadeProgress = 0;
    }
  }
}

void PrepareFrameLights() {
  ViewLightCount = 0;
  for (const LightSlot& slot : LightSlots) {
    if (slot.Colour == 0) continue;
    LightSlot& view = ViewLights[ViewLightCount++];
    std::memset(&view, 0, sizeof(view));
    TransformPoint(&view.Position, &slot.Position, &SceneState.ViewMatrix);
    view.Colour = slot.Colour;
    // Radius stays at its full value during a fade; RadiusSquared carries the faded reach.
    view.Radius = slot.Radius;
    view.RadiusSquared = slot.RadiusSquared;
  }
}

// `centre` must be in view space like ViewLights. A light is kept when the two spheres overlap or
// touch: radii 30 and 70 at distance 100 still count. The full Radius is used, so a fading light
// may be kept although it reaches no vertex.
void CollectLightsForObject(uint32_t radius, const Vector3* centre) {
  ObjectLightCount = 0;
  for (uint32_t i = 0; i < ViewLightCount; ++i) {
    const LightSlot& light = ViewLights[i];
    const int64_t reach = int64_t(radius) + light.Radius;
    const int64_t d2 = LengthSquared(Difference(*centre, light.Position));
    // Both squares fit: the reach is below 2^33 and d2 below 2^63.
    if (__int128(reach) * reach - d2 >= 0) ObjectLights[ObjectLightCount++] = light;
  }
}

// Gives roughly 128 * (1 - distance² / radius²), or -1 for no light. For radius 1024 the divisor
// is 256, so the centre gives 32768 / 256 = 128. A squared radius below 4096 makes the divisor 0
// and counts as no light.
int32_t PointLightRampIndex(const Vector3* point, const LightSlot& light) {
  const int64_t d = int64_t(light.RadiusSquared) - LengthSquared(Difference(*point, light.Position));
  const uint64_t divisor = light.RadiusSquared >> 12;
  if (d < 0 || divisor == 0) return -1;
  const uint64_t k = (uint64_t(d) >> 5) / divisor;
  return int32_t(k < INTENSITY_RAMP_SIZE ? k : INTENSITY_RAMP_SIZE - 1);
}

void ApplyPointLightsToPoint(const Vector3* point, ColourWords* accumulator) {
  // Goes through all view lights, so it needs PrepareFrameLights but no collected object.
  for (uint32_t i = 0; i < ViewLightCount; ++i)
    if (ViewLights[i].Radius != 0) *accumulator = AddUnsignedSaturated(*accumulator, PointLightTerm(point, ViewLights[i]));
}

uint32_t ShadeVertex(uint32_t baseColour, const Vector3* position, uint32_t sunColour, uint32_t ambientColour,
                     const Vector3* sunDirection, uint32_t objectColour, const Vector3* normal) {
  const int32_t s = DotProduct12(sunDirection, normal) >> 21;
  return FinishShade(ShadeRampEntry(s), baseColour, position, sunColour, ambientColour, objectColour);
}

uint32_t ShadeVertexSphere(uint32_t baseColour, const Vector3* position, uint32_t sunColour, uint32_t ambientColour,
                           const Vector3* sunDirection, uint32_t objectColour, const Vector3* modelPosition,
                           int32_t shadingRadius) {
  const int32_t radius = shadingRadius != 0 ? shadingRadius : 1;  // a model without one: no zero divisor
  const int64_t dot = DotProduct12(sunDirection, modelPosition);
  // The model position stands in for the normal, and dividing by the radius brings it to scale. A
  // dot product of -1024000 with radius 20 gives -51200, and the shift makes that -100.
  const int32_t s = int32_t((dot / radius) >> 9);
  return FinishShade(SphereShadeRampEntry(s), baseColour, position, sunColour, ambientColour, objectColour);
}

uint32_t ShadeVertexRoom(uint32_t baseColour, const Vector3* position, uint32_t ambientColour, uint32_t objectColour,
                         const Vector3* normal, const Matrix34* objectCamera) {
  Vector3 nc;
  // The light positions are in view space, so the normal is rotated to match before the dot
  // product.
  RotateVector(&nc, normal, objectCamera);
  ColourWords a = MulHiWords(WidenColour(ambientColour | 0xFF000000u, 3), WidenColour(objectColour, 3));
  for (uint32_t i = 0; i < ObjectLightCount; ++i) {
    const LightSlot& light = ObjectLights[i];
    if (light.Radius == 0) continue;
    const Vector3 d = Difference(light.Position, *position);
    const int64_t d2 = LengthSquared(d);
    const int64_t r2 = int64_t(light.RadiusSquared);
    if (d2 >= r2) continue;
    const int64_t divisor = (8 * d2 + r2) >> 20;
    if (divisor == 0) continue;
    // Works out near 288 * r2 / (8 * d2 + r2): 288 at the light and about 32 at the edge of its
    // reach. The shifts are split between both sides to keep the numbers small.
    const int64_t g = 9 * (r2 >> 15) / divisor;
    Vector3 unit;
    NormalizeVector(&unit, &d);
    int64_t c = DotProduct12(&unit, &nc);
    // A surface turned away from the light gets nothing from it, and the ramp index can't go
    // negative.
    if (c < 0) c = 0;
    int64_t k = (g * c) >> 28;
    k = k < int64_t(INTENSITY_RAMP_SIZE) ? k : INTENSITY_RAMP_SIZE - 1;
    a = AddSignedSaturated(a, MulHiWords(WidenColour(light.Colour, 2), IntensityRampTable[uint32_t(k)]));
  }
  return PackWords(MulHiWords(a, WidenColour(baseColour, 2)));
}
