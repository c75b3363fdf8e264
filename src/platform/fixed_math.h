// Integer fixed-point 3D math shared by the scene, the models, the shadows and
// the game world. Every product is formed exactly in 64 bits and shifted
// arithmetically (towards minus infinity), so the results are the same bit for
// bit on every machine of a network game.
#pragma once

#include <array>
#include <cstdint>

// Angles: 0x10000 steps per turn. Q28: 1 << 28 = 1.0.
constexpr int32_t ANGLE_QUARTER = 0x4000;
constexpr int32_t ANGLE_HALF = 0x8000;
constexpr uint32_t ANGLE_MASK = 0xFFFF;
constexpr int32_t Q28_ONE = 1 << 28;
constexpr int32_t Q12_ONE = 1 << 12;

// Cosines in Q28 over one and a half turns: entry k is the cosine of the
// angle k - 0x8000, so signed angles from -0x8000 to 0xFFFF index it directly.
constexpr uint32_t COSINE_TABLE_SIZE = 0x18000;
extern const std::array<int32_t, COSINE_TABLE_SIZE> CosineTable;

struct Vector3 {
  int32_t x, y, z;
};

// A direction by its two angles: a record of its own, so that the elevation
// (pitch) and the azimuth (heading, yaw) cannot change places in a call.
struct AngleDirection {
  int32_t elevation;
  int32_t azimuth;
};

// A rigid transform: rotation R (Q28, row by row), then translation t. Maps a
// local point p to R p + t; column 2 is the image of the local z (up) axis.
struct Matrix34 {
  int32_t R[3][3];
  int32_t t[3];
};
static_assert(sizeof(Matrix34) == 48);

struct CosSinPair {
  int32_t cos, sin;
};
struct PointXY {
  int32_t x, y;
};
struct PolarCoordinates {
  uint32_t length;
  int32_t angle;  // 0 to 0xFFFF
};
struct VectorAngles {
  int32_t elevation;  // signed, -0x4000 to 0x4000
  int32_t azimuth;    // 0 to 0xFFFF
};
struct VectorAnglesLength {
  uint32_t length;
  int32_t elevation;
  int32_t azimuth;
};
struct RotationAngles {
  int32_t yaw;            // A
  int32_t upElevation;    // B
  int32_t upAzimuth;      // C
};
struct TriangleWeights {
  bool ok;
  int32_t weightA;  // Q12
  int32_t weightB;  // Q12; the weight of C is 0x1000 minus both
};

// Cosine and sine entries of an angle taken modulo 0x10000.
inline int32_t CosOf(int32_t angle) { return CosineTable[(uint32_t(angle) & ANGLE_MASK) + 0x8000]; }
inline int32_t SinOf(int32_t angle) { return CosineTable[(uint32_t(angle) & ANGLE_MASK) + 0x4000]; }

uint32_t SquareRoot64(uint64_t value);
CosSinPair CosSin(int32_t angle);
PointXY PolarToXY(int32_t angle, int32_t length);
PolarCoordinates XYToPolar(int32_t y, int32_t x);
Vector3 AnglesToUnitVector(int32_t elevation, int32_t azimuth);
void AnglesToUnitVectorOut(Vector3* out, int32_t elevation, int32_t azimuth);
Vector3 AnglesToVector(int32_t elevation, int32_t azimuth, int32_t length);
void AnglesToVectorOut(Vector3* out, int32_t elevation, int32_t azimuth, int32_t length);
int32_t Atan2Angle(int32_t y, int32_t x);
VectorAngles VectorToAngles(int32_t x, int32_t y, int32_t z);
VectorAngles VectorToAnglesAt(const Vector3* v);
VectorAnglesLength VectorToAnglesAndLength(int32_t x, int32_t y, int32_t z);
VectorAnglesLength VectorToAnglesAndLengthAt(const Vector3* v);
uint32_t VectorLength3(int32_t x, int32_t y, int32_t z);
uint32_t VectorLength3At(const Vector3* v);
uint32_t VectorLength2(int32_t x, int32_t y);
void BuildRotationMatrix(Matrix34* out, int32_t yaw, int32_t upElevation, int32_t upAzimuth);
RotationAngles MatrixToAngles(const Matrix34* m);
void TransformPoint(Vector3* out, const Vector3* in, const Matrix34* m);
void RotateVector(Vector3* out, const Vector3* in, const Matrix34* m);
void RotateVectorTransposed(Vector3* out, const Matrix34* m, const Vector3* in);
void TransformPointXY(PointXY* out, const Vector3* in, const Matrix34* m);
void TransformPointXYScaled(PointXY* out, const Vector3* in, const Matrix34* m);
void MultiplyMatrices(Matrix34* out, const Matrix34* inner, const Matrix34* outer);
void MultiplyMatricesScaled(Matrix34* out, const Matrix34* inner, const Matrix34* outer);
void InvertRigidTransform(Matrix34* out, const Matrix34* in);
int32_t DotProduct28(const Vector3* a, const Vector3* b);
int32_t DotProduct12(const Vector3* a, const Vector3* b);
void CrossProduct12(Vector3* out, const Vector3* a, const Vector3* b);
void NormalizeVector(Vector3* out, const Vector3* in);
TriangleWeights TriangleWeightsAt(const PointXY* a, const PointXY* b, const PointXY* c, const PointXY* p);
