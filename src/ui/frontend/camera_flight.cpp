#include "ui/frontend/camera_flight.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "gui/gui_messages.h"
#include "gui/minimap_view.h"
#include "platform/fixed_math.h"
#include "ui/ingame/game_screen.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"

FlightWorkArea FlightWork[FLIGHT_CHANNELS];
float FlightVelocities[FLIGHT_CHANNELS];

namespace {

// The buffers InitGameData allocated; before it (tools, tests) areas of our own.
void BindWorkAreas() {
  alignas(16) static float matrices[FLIGHT_CHANNELS][FLIGHT_MAX_UNKNOWNS][FLIGHT_MAX_UNKNOWNS];
  alignas(16) static float vectors[FLIGHT_CHANNELS][FLIGHT_MAX_UNKNOWNS];
  for (uint32_t c = 0; c < FLIGHT_CHANNELS; ++c) {
    FlightWorkArea& work = FlightWork[c];
    work.Matrix = FlightKeyframeBuffers[c] != nullptr
                      ? static_cast<float (*)[FLIGHT_MAX_UNKNOWNS]>(FlightKeyframeBuffers[c])
                      : matrices[c];
    work.Vector = FlightCoefficientBuffers[c] != nullptr ? static_cast<float*>(FlightCoefficientBuffers[c]) : vectors[c];
  }
}

constexpr int32_t HALF_TURN = 0x8000;
constexpr int32_t FULL_TURN = 0x10000;
// Float limits of a value that converts to int32: below 2^31 and from -2^31.
constexpr float INT32_UPPER = 2147483648.0f;
constexpr float INT32_LOWER = -2147483648.0f;

int32_t Channel(const CameraKey& key, uint32_t channel) {
  switch (channel) {
    case 0: return key.EyeX;
    case 1: return key.EyeY;
    case 2: return key.EyeZ;
    case 3: return key.NearDistance;
    case 4: return key.Yaw;
    default: return key.Pitch;
  }
}

float Scaled(int64_t value) { return float(value) / FLIGHT_SCALE; }

// Key 0 at time 0, the others rising, 2 to 9 of them: otherwise the system
// would be singular or too large.
bool KeysFit(uint32_t count, const CameraKey* keys) {
  if (count < FLIGHT_MIN_KEYS || count > FLIGHT_MAX_KEYS || keys[0].Time != 0) return false;
  for (uint32_t k = 1; k < count; ++k)
    if (keys[k].Time <= keys[k - 1].Time) return false;
  return true;
}

void UnwrapYaws(uint32_t count, CameraKey* keys) {
  // Wrapping arithmetic: a long chain of turns never overflows.
  uint32_t y = uint32_t(keys[0].Yaw);
  int32_t r = int32_t(y & ANGLE_MASK);
  for (uint32_t k = 1; k < count; ++k) {
    int32_t d = int32_t(uint32_t(keys[k].Yaw) & ANGLE_MASK) - r;
    if (d > HALF_TURN) d -= FULL_TURN;
    if (d < -HALF_TURN) d += FULL_TURN;
    y += uint32_t(d);
    r = int32_t(uint32_t(r + d) & ANGLE_MASK);
    keys[k].Yaw = int32_t(y);
  }
}

// Rows of the value at t, the slope at t and the curvature at t, for the
// segment whose coefficients start at column `first`; `sign` -1 for the
// right-hand segment of a continuity row.
void PutValue(float* row, uint32_t first, float t) {
  row[first] = 1.0f;
  row[first + 1] = t;
  row[first + 2] = t * t;
  row[first + 3] = t * t * t;
}
void PutSlope(float* row, uint32_t first, float t, float sign) {
  row[first + 1] = sign * 1.0f;
  row[first + 2] = sign * 2.0f * t;
  row[first + 3] = sign * 3.0f * t * t;
}
void PutCurvature(float* row, uint32_t first, float t, float sign) {
  row[first + 2] = sign * 2.0f;
  row[first + 3] = sign * 6.0f * t;
}

// The camera exactly on the last key, velocities cleared: the end of a flight.
void LandOnLastKey(WorldView* view, const CameraKey& last) {
  SetViewCameraPosition(view, last.EyeX, last.EyeY, last.EyeZ);
  SetViewCameraAngles(view, last.NearDistance, int32_t(uint32_t(last.Yaw) & ANGLE_MASK), last.Pitch, view->ZoomShift);
  ResetFlightVelocity();
}

}  // namespace

void ResetFlightVelocity() {
  for (float& v : FlightVelocities) v = 0.0f;
}

void BuildFlightSystem(uint32_t channel, const CameraKey* keys, uint32_t count, float startSlope,
                       FlightWorkArea& work) {
  std::memset(work.Matrix, 0, FLIGHT_MATRIX_BYTES);
  std::memset(work.Vector, 0, FLIGHT_VECTOR_BYTES);
  work.Unknowns = 0;
  if (count < FLIGHT_MIN_KEYS || count > FLIGHT_MAX_KEYS) return;
  const uint32_t segments = count - 1;
  work.Unknowns = 4 * segments;
  for (uint32_t i = 0; i < segments; ++i) {
    const float t0 = Scaled(keys[i].Time), t1 = Scaled(keys[i + 1].Time);
    PutValue(work.Matrix[4 * i], 4 * i, t0);
    work.Vector[4 * i] = Scaled(Channel(keys[i], channel));
    PutValue(work.Matrix[4 * i + 3], 4 * i, t1);
    work.Vector[4 * i + 3] = Scaled(Channel(keys[i + 1], channel));
    if (i + 1 < segments) {
      PutSlope(work.Matrix[4 * i + 2], 4 * i, t1, 1.0f);
      PutSlope(work.Matrix[4 * i + 2], 4 * (i + 1), t1, -1.0f);
      PutCurvature(work.Matrix[4 * (i + 1) + 1], 4 * (i + 1), t1, 1.0f);
      PutCurvature(work.Matrix[4 * (i + 1) + 1], 4 * i, t1, -1.0f);
    }
  }
  PutSlope(work.Matrix[1], 0, Scaled(keys[0].Time), 1.0f);
  work.Vector[1] = startSlope;
  const uint32_t last = segments - 1;
  PutSlope(work.Matrix[4 * last + 2], 4 * last, Scaled(keys[count - 1].Time), 1.0f);
  work.Vector[4 * last + 2] = 0.0f;  // the camera comes to rest on the last key
}

// LU decomposition in place without pivoting (Doolittle), the forward step
// beside it, then back substitution; every sum runs in index order. A zero
// pivot leaves NaN coefficients, which the step treats as the flight's end.
void SolveFlightSpline(uint32_t unknowns, float* vector, float (*matrix)[FLIGHT_MAX_UNKNOWNS]) {
  const uint32_t n = unknowns < FLIGHT_MAX_UNKNOWNS ? unknowns : FLIGHT_MAX_UNKNOWNS;
  float (*m)[FLIGHT_MAX_UNKNOWNS] = matrix;
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = i; j < n; ++j) {
      float sum = m[i][j];
      for (uint32_t k = 0; k < i; ++k) sum -= m[i][k] * m[k][j];
      m[i][j] = sum;
    }
    float y = vector[i];
    for (uint32_t k = 0; k < i; ++k) y -= m[i][k] * vector[k];
    vector[i] = y;
    const float pivot = m[i][i];
    if (pivot == 0.0f) {
      for (uint32_t k = 0; k < n; ++k) vector[k] = std::numeric_limits<float>::quiet_NaN();
      return;
    }
    for (uint32_t j = i + 1; j < n; ++j) {
      float sum = m[j][i];
      for (uint32_t k = 0; k < i; ++k) sum -= m[j][k] * m[k][i];
      m[j][i] = sum / pivot;
    }
  }
  for (uint32_t i = n; i-- > 0;) {
    float x = vector[i];
    for (uint32_t k = i + 1; k < n; ++k) x -= m[i][k] * vector[k];
    vector[i] = x / m[i][i];
  }
}

float EvaluateFlightChannel(const float* c, float t) { return ((c[3] * t + c[2]) * t + c[1]) * t + c[0]; }

void StartCameraFlight(uint32_t count, CameraKey* keys) {
  if (count >= FLIGHT_MIN_KEYS) UnwrapYaws(count < FLIGHT_MAX_KEYS ? count : FLIGHT_MAX_KEYS, keys);
  const bool fits = KeysFit(count, keys);
  BindWorkAreas();
  for (uint32_t c = 0; c < FLIGHT_CHANNELS; ++c) {
    FlightWorkArea& work = FlightWork[c];
    if (!fits) {
      work.Unknowns = 0;
      continue;
    }
    BuildFlightSystem(c, keys, count, FlightVelocities[c], work);
    SolveFlightSpline(work.Unknowns, work.Vector, work.Matrix);
  }
}

bool StepCameraFlight(WorldView* view, uint32_t time, const CameraKey* keys, uint32_t count) {
  if (count == 0) {
    ResetFlightVelocity();
    return false;
  }
  const CameraKey& last = keys[count - 1];
  uint32_t next = 0;
  while (next < count && keys[next].Time <= time) ++next;
  if (next == count) {
    LandOnLastKey(view, last);
    return false;
  }
  const uint32_t segment = next > 0 ? next - 1 : 0;
  const float t = Scaled(time);
  int32_t values[FLIGHT_CHANNELS];
  float slopes[FLIGHT_CHANNELS];
  for (uint32_t c = 0; c < FLIGHT_CHANNELS; ++c) {
    const FlightWorkArea& work = FlightWork[c];
    if (4 * segment + 4 > work.Unknowns) {  // nothing fitted for this flight
      LandOnLastKey(view, last);
      return false;
    }
    const float* k = work.Vector + 4 * segment;
    const float value = FLIGHT_SCALE * EvaluateFlightChannel(k, t);
    // Converting a value that is not finite or lies outside int32 is undefined:
    // such a flight ends on its last key instead.
    if (!std::isfinite(value) || value < INT32_LOWER || value >= INT32_UPPER) {
      LandOnLastKey(view, last);
      return false;
    }
    values[c] = int32_t(std::nearbyint(value));
    slopes[c] = (3.0f * k[3] * t + 2.0f * k[2]) * t + k[1];
  }
  SetViewCameraPosition(view, values[0], values[1], values[2]);
  SetViewCameraAngles(view, values[3], int32_t(uint32_t(values[4]) & ANGLE_MASK), values[5], view->ZoomShift);
  for (uint32_t c = 0; c < FLIGHT_CHANNELS; ++c) FlightVelocities[c] = slopes[c];
  return true;
}

void JumpMapViewToMinimapPress(MinimapViewRecord* minimap, WorldView* view) {
  constexpr int64_t LATTICE_STEP = 2305, ROW_STEP = -1999;
  minimap->CentreX = minimap->PressX;
  minimap->CentreY = minimap->PressY;
  if (view == nullptr) return;
  const int64_t x = minimap->PressX, y = minimap->PressY;
  const int64_t worldX = ((2 * x + y) * LATTICE_STEP) >> 13;
  const int64_t worldY = (ROW_STEP * y) >> 12;
  const auto clamp = [](int64_t v) {
    return int32_t(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
  };
  const int64_t dx = worldX - view->TargetX, dy = worldY - view->TargetY;
  view->TargetX = clamp(worldX);
  view->TargetY = clamp(worldY);
  view->EyeX = clamp(view->EyeX + dx);
  view->EyeY = clamp(view->EyeY + dy);
  InvalidateView(view);
}

void OnMapScrollEvent(uintptr_t minimapWidget) {
  // Only the open game screen's own minimap moves its map view.
  if (GameScreen == nullptr || minimapWidget != reinterpret_cast<uintptr_t>(&GameScreen->MinimapWidget)) return;
  JumpMapViewToMinimapPress(&GameScreen->MinimapWidget, &GameScreen->MapView);
}
