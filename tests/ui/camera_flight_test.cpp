// Camera flights: the spline fit against known curves, the steps, the yaw
// seam, carried velocities and the flights that must end without converting
// a bad value; and the minimap jump of the map view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/minimap_view.h"
#include "ui/frontend/camera_flight.h"
#include "world/world_view.h"

namespace {

WorldView MakeView() {
  WorldView view{};
  view.PitchMinimum = -0x4000;
  view.PitchMaximum = 0x4000;
  view.ZoomShift = 2;
  return view;
}

CameraKey Key(int32_t x, int32_t yaw, uint32_t time) { return CameraKey{x, -x, 1000, 0x800, yaw, -0x1000, time, 0}; }

class CameraFlightTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFlightVelocity(); }
  void TearDown() override { ResetFlightVelocity(); }
  WorldView view_ = MakeView();
};

TEST(FlightSolveTest, SolvesAKnownSystemInOrder) {
  // A tridiagonal system whose pivots never vanish; x = (1, -2, 3, 0.5).
  static float m[FLIGHT_MAX_UNKNOWNS][FLIGHT_MAX_UNKNOWNS];
  const float a[4][4] = {{4, 1, 0, 0}, {1, 4, 1, 0}, {0, 1, 4, 1}, {0, 0, 1, 4}};
  const float x[4] = {1, -2, 3, 0.5f};
  float b[FLIGHT_MAX_UNKNOWNS] = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      m[i][j] = a[i][j];
      b[i] += a[i][j] * x[j];
    }
  SolveFlightSpline(4, b, m);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(b[i], x[i], 1e-5f) << i;
}

TEST(FlightSolveTest, AZeroPivotGivesNaNNotADivision) {
  static float m[FLIGHT_MAX_UNKNOWNS][FLIGHT_MAX_UNKNOWNS] = {};
  m[0][0] = 0.0f;
  m[1][1] = 1.0f;
  float b[FLIGHT_MAX_UNKNOWNS] = {1.0f, 1.0f};
  SolveFlightSpline(2, b, m);
  EXPECT_TRUE(std::isnan(b[0]) && std::isnan(b[1]));
}

TEST_F(CameraFlightTest, TwoKeysStartAndStopSmoothlyAndRestOnTheLast) {
  CameraKey keys[2] = {Key(0, 0x1000, 0), Key(40960, 0x1000, 512)};
  StartCameraFlight(2, keys);
  // Zero slope at both ends: v0 + (v1 - v0)(3s^2 - 2s^3).
  const struct {
    uint32_t time;
    int32_t x;
  } table[] = {{0, 0}, {128, 6400}, {256, 20480}, {384, 34560}};
  for (const auto& row : table) {
    ASSERT_TRUE(StepCameraFlight(&view_, row.time, keys, 2)) << row.time;
    EXPECT_NEAR(view_.EyeX, row.x, 2) << row.time;
    EXPECT_NEAR(view_.EyeY, -row.x, 2) << row.time;
    EXPECT_EQ(view_.EyeZ, 1000);
  }
  EXPECT_NEAR(FlightVelocities[0], 40960.0f * 6 * 0.75f * 0.25f / 512, 0.5f);  // p' at s = 3/4
  EXPECT_FALSE(StepCameraFlight(&view_, 512, keys, 2));
  EXPECT_EQ(view_.EyeX, 40960);
  EXPECT_EQ(view_.NearDistance, 0x800);
  EXPECT_EQ(view_.Pitch, -0x1000);
  for (const float v : FlightVelocities) EXPECT_EQ(v, 0.0f);
}

TEST_F(CameraFlightTest, KeysOnOneCubicAreFittedByThatCubic) {
  // P(t) = A (t^3 - 3 T^2 t) + B has slope 0 at the last key's time T: with
  // its start slope carried in, the spline through three of its points is P.
  const double T = 768.0, A = 4.0e-4, B = 300000.0;
  auto P = [&](double t) { return A * (t * t * t - 3 * T * T * t) + B; };
  CameraKey keys[3] = {Key(int32_t(std::lround(P(0))), 0, 0), Key(int32_t(std::lround(P(300))), 0, 300),
                       Key(int32_t(std::lround(P(768))), 0, 768)};
  FlightVelocities[0] = float(-3 * A * T * T);
  StartCameraFlight(3, keys);
  for (uint32_t time = 0; time < 768; time += 64) {
    ASSERT_TRUE(StepCameraFlight(&view_, time, keys, 3));
    EXPECT_NEAR(view_.EyeX, P(time), 8.0) << time;
  }
}

TEST_F(CameraFlightTest, YawTurnsTheShortWayAcrossTheSeam) {
  CameraKey keys[2] = {Key(0, 0xfff0, 0), Key(0, 0x0010, 256)};
  StartCameraFlight(2, keys);
  EXPECT_EQ(keys[1].Yaw, 0x10010);  // unwrapped: +0x20
  ASSERT_TRUE(StepCameraFlight(&view_, 128, keys, 2));
  EXPECT_EQ(view_.Yaw, 0);
  ASSERT_TRUE(StepCameraFlight(&view_, 64, keys, 2));
  EXPECT_GT(view_.Yaw, 0xfff0);
  EXPECT_FALSE(StepCameraFlight(&view_, 256, keys, 2));
  EXPECT_EQ(view_.Yaw, 0x10);
}

TEST_F(CameraFlightTest, ANewFlightStartsWithTheVelocityOfTheLastStep) {
  CameraKey first[2] = {Key(0, 0, 0), Key(81920, 0, 512)};
  StartCameraFlight(2, first);
  ASSERT_TRUE(StepCameraFlight(&view_, 256, first, 2));
  const float carried = FlightVelocities[0];
  ASSERT_GT(carried, 100.0f);
  // The glide starts from where the camera is and moves on at that speed.
  CameraKey glide[2] = {Key(view_.EyeX, 0, 0), Key(view_.EyeX, 0, 0xc0)};
  StartCameraFlight(2, glide);
  ASSERT_TRUE(StepCameraFlight(&view_, 4, glide, 2));
  EXPECT_NEAR(view_.EyeX - glide[0].EyeX, carried * 4, carried * 0.5f);
  // Without a carried velocity the same glide would not move.
  ResetFlightVelocity();
  StartCameraFlight(2, glide);
  ASSERT_TRUE(StepCameraFlight(&view_, 4, glide, 2));
  EXPECT_EQ(view_.EyeX, glide[0].EyeX);
}

TEST_F(CameraFlightTest, AVeryLargeTimeEndsTheFlightOnItsLastKey) {
  CameraKey keys[3] = {Key(0, 0, 0), Key(5000, 0x4000, 100), Key(9000, 0x8000, 200)};
  StartCameraFlight(3, keys);
  ASSERT_TRUE(StepCameraFlight(&view_, 150, keys, 3));
  EXPECT_FALSE(StepCameraFlight(&view_, 0x10000000, keys, 3));
  EXPECT_EQ(view_.EyeX, 9000);
  EXPECT_EQ(view_.Yaw, 0x8000);
  for (const float v : FlightVelocities) EXPECT_EQ(v, 0.0f);
}

// Keys that fit no spline, and values that would not convert, end the flight
// at its first step on the last key; nothing undefined happens on the way.
TEST_F(CameraFlightTest, FlightsThatCannotBeFlownEndOnTheLastKey) {
  struct Case {
    const char* name;
    uint32_t count;
    uint32_t times[10];
    float velocity;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"equal times", 3, {0, 100, 100}, 0.0f},
      {"falling times", 3, {0, 200, 100}, 0.0f},
      {"first key late", 2, {50, 100}, 0.0f},
      {"one key", 1, {0}, 0.0f},
      {"ten keys", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0.0f},
      {"NaN velocity", 2, {0, 100}, nan},
      {"huge velocity", 2, {0, 100}, 3.0e38f},
  };
  for (const Case& c : cases) {
    CameraKey keys[10];
    for (uint32_t k = 0; k < c.count; ++k) keys[k] = Key(int32_t(1000 * k), 0x100, c.times[k]);
    FlightVelocities[0] = c.velocity;
    StartCameraFlight(c.count, keys);
    view_ = MakeView();
    EXPECT_FALSE(StepCameraFlight(&view_, 0, keys, c.count)) << c.name;
    EXPECT_EQ(view_.EyeX, keys[c.count - 1].EyeX) << c.name;
    EXPECT_EQ(FlightVelocities[0], 0.0f) << c.name;
  }
  EXPECT_FALSE(StepCameraFlight(&view_, 0, nullptr, 0));
}

TEST(MinimapJumpTest, TheTargetMovesToTheLatticePointAndTheEyeAlongWithIt) {
  struct Case {
    int32_t x, y;
    int32_t worldX, worldY;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {1 << 12, 0, 2305, 0},
      {0, 1 << 12, 1152, -1999},
      {100 << 12, 50 << 12, 288125, -99950},
  };
  for (const Case& c : cases) {
    WorldView view = MakeView();
    view.TargetX = 5000, view.TargetY = 7000;
    view.EyeX = 5000 + 300, view.EyeY = 7000 - 4000, view.EyeZ = 9000;
    MinimapViewRecord minimap{};
    minimap.PressX = c.x, minimap.PressY = c.y;
    JumpMapViewToMinimapPress(&minimap, &view);
    EXPECT_EQ(minimap.CentreX, c.x);
    EXPECT_EQ(minimap.CentreY, c.y);
    EXPECT_EQ(view.TargetX, c.worldX);
    EXPECT_EQ(view.TargetY, c.worldY);
    EXPECT_EQ(view.EyeX, c.worldX + 300);
    EXPECT_EQ(view.EyeY, c.worldY - 4000);
    EXPECT_EQ(view.EyeZ, 9000);
  }
}

}  // namespace
