// Camera flights of the front end's room view: a list of camera keys with
// times, one cubic spline per camera value fitted when the flight starts and
// evaluated at every step. A flight started during another begins with the
// velocity the camera had, so the motion never jerks. Beside it the jump of
// the game's map view to a point clicked on the minimap.
//
// The splines are 32-bit float. They move only this machine's camera and never
// reach game state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/game_main.h"

struct MinimapViewRecord;
struct WorldView;

// A camera key, also as stored in the room file: the six channels come first.
struct CameraKey {
  int32_t EyeX, EyeY, EyeZ;
  int32_t NearDistance;
  int32_t Yaw;    // 16-bit angle; the flight start stores the unwrapped value
  int32_t Pitch;
  uint32_t Time;  // 1/256 s from the start of the flight; key 0 has time 0
  uint32_t Unused;
};
static_assert(sizeof(CameraKey) == 32 && offsetof(CameraKey, Yaw) == 0x10 && offsetof(CameraKey, Time) == 0x18);

constexpr uint32_t FLIGHT_MIN_KEYS = 2;
constexpr uint32_t FLIGHT_MAX_KEYS = 9;
constexpr uint32_t FLIGHT_MAX_UNKNOWNS = 32;  // 4 (keys - 1)
constexpr float FLIGHT_SCALE = 4096.0f;       // times and values are fitted divided by this

// One channel's linear system in the work areas of the game data: the
// matrix, the right-hand side that the solve turns into the coefficients
// (a, b, c, d of segment 0, then 1, ...).
struct FlightWorkArea {
  float (*Matrix)[FLIGHT_MAX_UNKNOWNS];
  float* Vector;
  uint32_t Unknowns;  // 0: the channel has no spline, its flight ends at the next step
};
static_assert(FLIGHT_MATRIX_BYTES == sizeof(float) * FLIGHT_MAX_UNKNOWNS * FLIGHT_MAX_UNKNOWNS &&
              FLIGHT_VECTOR_BYTES == sizeof(float) * FLIGHT_MAX_UNKNOWNS);
extern FlightWorkArea FlightWork[FLIGHT_CHANNELS];

// Each channel's velocity at the last flight step (value units per 1/256 s);
// zero between flights.
extern float FlightVelocities[FLIGHT_CHANNELS];
void ResetFlightVelocity();

// Unwraps the yaws of keys 1 to n-1 (so the camera turns the shorter way, also
// across the seam) and fits the six splines. The keys must stay in place while
// the flight runs. Fewer than 2 or more than 9 keys, or times that do not rise
// from 0, fit nothing: the first step puts the camera on the last key.
void StartCameraFlight(uint32_t count, CameraKey* keys);

// Sets the view's camera for the time; true while the flight goes on, false
// once it has reached (and set the camera exactly to) the last key.
bool StepCameraFlight(WorldView* view, uint32_t time, const CameraKey* keys, uint32_t count);

// The parts of the fit, for tests.
void BuildFlightSystem(uint32_t channel, const CameraKey* keys, uint32_t count, float startSlope,
                       FlightWorkArea& work);
void SolveFlightSpline(uint32_t unknowns, float* vector, float (*matrix)[FLIGHT_MAX_UNKNOWNS]);
// ((d t + c) t + b) t + a for segment's coefficients a, b, c, d.
float EvaluateFlightChannel(const float* coefficients, float t);

// Message 0x1000 of the minimap widget: the map view jumps to the lattice
// point of the widget's last press, keeping its direction and distance.
void JumpMapViewToMinimapPress(MinimapViewRecord* minimap, WorldView* view);
// Message 0x1000 of the game screen (argument: its minimap widget): its map
// view jumps to the minimap's last press.
void OnMapScrollEvent(uintptr_t minimapWidget);
