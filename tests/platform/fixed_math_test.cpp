/*
 * Checks fixed-point maths in which a full turn is 0x10000 angle units and Q28 values hold 1.0 as
 * 1 << 28. Cosine table entries, vectors and rotation matrices are compared with exact integers
 * where the rounding is part of the result, and within a tolerance where a table, an arctangent or
 * a round trip loses low bits. Later tests lean on what earlier ones establish: angles become
 * matrices, which are then read back as angles, inverted and multiplied. Each test builds its own
 * inputs, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/fixed_math.h"

namespace {

TEST(FixedMathTest, SquareRootOfKnownValues) {
  // The root is rounded down, so 2 and 3 both give 1. The last two rows sit around an exact
  // square: 0x80000000 squared is 1ull << 62, and one less must drop to 0x7FFFFFFF. That root
  // needs all 32 unsigned bits.
  const struct {
    uint64_t value;
    uint32_t root;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {1ull << 32, 65536}, {25, 5}, {(1ull << 62) - 1, 0x7FFFFFFF},
               {1ull << 62, 0x80000000u}};
  for (const auto& c : cases) EXPECT_EQ(SquareRoot64(c.value), c.root) << c.value;
}

TEST(FixedMathTest, CosineTableHoldsCosinesOverOneAndAHalfTurns) {
  // Index k holds the cosine of angle k - 0x8000, so a signed angle needs that offset before the
  // lookup. For example, 0xA000 - 0x8000 is 0x2000, or 45 degrees.
  EXPECT_EQ(CosineTable[0x8000], 1 << 28);   // cos 0
  EXPECT_EQ(CosineTable[0], -(1 << 28));     // cos -180 degrees
  EXPECT_EQ(CosineTable[0x10000], -(1 << 28));
  EXPECT_EQ(CosineTable[0xA000], 189812531);  // cos 45 degrees
  EXPECT_EQ(CosineTable[0x4000], 0);
  // Index 0x17FFF is angle 0xFFFF, which is equivalent to -1, and cosine gives -1 and 1 the same
  // value.
  EXPECT_EQ(CosineTable[0x17FFF], CosineTable[0x8001]);  // one turn later
  // The odd stride reaches odd and even indices instead of just the round angles checked above.
  for (uint32_t k = 0; k < COSINE_TABLE_SIZE; k += 97) {
    const double exact = std::cos(2 * M_PI * (double(k) - 0x8000) / 65536.0) * double(1 << 28);
    EXPECT_LE(std::fabs(CosineTable[k] - exact), 1.0) << k;
  }
  const CosSinPair quarter = CosSin(0x4000);
  EXPECT_EQ(quarter.cos, 0);
  EXPECT_EQ(quarter.sin, 1 << 28);
  EXPECT_EQ(SinOf(-0x4000), -(1 << 28));  // masked to 0xC000
}

TEST(FixedMathTest, Atan2AngleOfTheAxesAndDiagonals) {
  // y comes before x. The zero vector gives 0, and the negative x axis gives +0x8000, not -0x8000.
  const struct {
    int32_t y, x, angle;
  } cases[] = {{0, 0, 0},       {0, 1, 0},       {1, 0, 0x4000}, {0, -1, 0x8000}, {-1, -1, -0x6000},
               {-1, 0, -0x4000}, {1, 1, 0x2000}, {1000, -1000, 0x6000}, {-1000, 1000, -0x2000}};
  for (const auto& c : cases) EXPECT_EQ(Atan2Angle(c.y, c.x), c.angle) << c.y << "," << c.x;
  // Within about 10 units everywhere.
  for (int32_t a = -0x7F00; a < 0x7F00; a += 0x311) {
    // The samples stop short of half a turn, where the expected angle would change sign.
    const double r = a * 2 * M_PI / 65536.0;
    // At radius 1e8 one angle unit moves the point by about 9587, so rounding the coordinates adds
    // almost nothing to the error, and the values still fit in int32_t.
    const int32_t y = int32_t(std::lround(std::sin(r) * 1e8)), x = int32_t(std::lround(std::cos(r) * 1e8));
    EXPECT_NEAR(Atan2Angle(y, x), a, 12) << a;
  }
}

TEST(FixedMathTest, VectorAnglesAndLengths) {
  // A vertical vector has no direction in the xy plane, so its azimuth falls back to the 0 of a
  // zero arctangent.
  VectorAngles up = VectorToAngles(0, 0, 5);
  EXPECT_EQ(up.elevation, 0x4000);
  EXPECT_EQ(up.azimuth, 0);
  VectorAngles back = VectorToAngles(-3, 0, 0);
  EXPECT_EQ(back.elevation, 0);
  EXPECT_EQ(back.azimuth, 0x8000);
  const Vector3 v{0, -7, 0};
  EXPECT_EQ(VectorToAnglesAt(&v).azimuth, 0xC000);  // masked to 0..0xFFFF
  const VectorAnglesLength l = VectorToAnglesAndLength(3, 4, 12);
  EXPECT_EQ(l.length, 13u);
  EXPECT_EQ(VectorLength2(3, 4), 5u);
  // The sum of squares needs 64 unsigned bits; three Newton steps stop 6 above the root.
  EXPECT_EQ(VectorLength3(INT32_MIN, INT32_MIN, INT32_MIN), 3719550792u);
  // A point on -x gets angle 0xC000 here, while PolarToXY below reaches -x with 0x8000. An angle
  // from one cannot be passed unchanged to the other.
  const PolarCoordinates p = XYToPolar(-5, 0);
  EXPECT_EQ(p.length, 5u);
  EXPECT_EQ(p.angle, 0xC000);
  const PointXY xy = PolarToXY(0x8000, 100);
  EXPECT_EQ(xy.x, -100);
  EXPECT_EQ(xy.y, 0);
}

TEST(FixedMathTest, UnitVectorsFromAnglesRoundDown) {
  const Vector3 x = AnglesToUnitVector(0, 0);
  EXPECT_EQ(x.x, 1 << 28);
  EXPECT_EQ(x.y, 0);
  EXPECT_EQ(x.z, 0);
  // At elevation 0x4000 the horizontal part is zero, so the azimuth has no effect.
  const Vector3 z = AnglesToUnitVector(0x4000, 0x1234);
  EXPECT_EQ(z.z, 1 << 28);
  EXPECT_EQ(z.x, 0);
  Vector3 v;
  AnglesToVectorOut(&v, 0, 0x4000, 1000);
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 1000);
  // 45 degrees of 1: 0.7071... times 1 rounds towards minus infinity.
  const Vector3 d = AnglesToVector(0, 0xA000, 1);  // 225 degrees
  // The exact value is about -0.707. Truncation would give 0, so -1 proves the rounding direction.
  EXPECT_EQ(d.x, -1);
  EXPECT_EQ(d.y, -1);
}

TEST(FixedMathTest, RotationMatrixFromAngles) {
  Matrix34 m{};
  m.t[0] = 77;  // the translation is not touched
  // Up elevation 0x4000 keeps local z vertical, so the third angle drops out and a plain yaw of 45
  // degrees about z remains.
  BuildRotationMatrix(&m, 0x2000, 0x4000, 0x1357);
  const int32_t c = CosOf(0x2000), s = SinOf(0x2000);
  EXPECT_EQ(m.R[0][0], c);
  EXPECT_EQ(m.R[1][1], c);
  EXPECT_EQ(m.R[1][0], s);
  EXPECT_EQ(m.R[0][1], -s);
  EXPECT_EQ(m.R[2][2], 1 << 28);
  EXPECT_EQ(m.R[0][2], 0);
  EXPECT_EQ(m.R[2][0], 0);
  EXPECT_EQ(m.t[0], 77);
  const RotationAngles a = MatrixToAngles(&m);
  EXPECT_NEAR(a.upElevation, 0x4000, 1);
  EXPECT_NEAR(a.yaw, 0x2000, 10);
  BuildRotationMatrix(&m, 0xC000, 0x4000, 0);
  EXPECT_NEAR(MatrixToAngles(&m).yaw, 0xC000 - 0x10000, 10);  // signed
  // All zero: local z to world +x, local x to world -z.
  BuildRotationMatrix(&m, 0, 0, 0);
  // Column j of R is the image of local axis j, so R[0][2] is the world x part of local z.
  EXPECT_EQ(m.R[0][2], 1 << 28);
  EXPECT_EQ(m.R[2][0], -(1 << 28));
  // A tilted matrix survives the round trip through its angles.
  Matrix34 tilted{}, rebuilt{};
  BuildRotationMatrix(&tilted, 0x1800, 0x2200, 0x5400);
  const RotationAngles t = MatrixToAngles(&tilted);
  BuildRotationMatrix(&rebuilt, t.yaw, t.upElevation, t.upAzimuth);
  // In Q28, 1 << 17 is about 0.0005, roughly the effect of an angle error of five units.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(rebuilt.R[i][j], tilted.R[i][j], 1 << 17) << i << j;
}

TEST(FixedMathTest, TransformsProductsAndInverse) {
  Matrix34 m{};
  BuildRotationMatrix(&m, 0x4000, 0x4000, 0);  // 90 degrees about z
  m.t[0] = 10, m.t[1] = 20, m.t[2] = 30;
  const Vector3 p{100, 0, 5};
  Vector3 out;
  // The rotation takes (100, 0, 5) to (0, 100, 5), and adding the translation gives (10, 120, 35).
  TransformPoint(&out, &p, &m);
  EXPECT_EQ(out.x, 10);
  EXPECT_EQ(out.y, 120);
  EXPECT_EQ(out.z, 35);
  RotateVector(&out, &p, &m);
  EXPECT_EQ(out.y, 100);
  // The transpose of a rotation is its inverse, so the point turns the other way, to y = -100. The
  // matrix comes before the vector in this call.
  RotateVectorTransposed(&out, &m, &p);
  EXPECT_EQ(out.y, -100);
  PointXY xy{-1, -1};
  TransformPointXY(&xy, &p, &m);
  EXPECT_EQ(xy.x, 10);
  EXPECT_EQ(xy.y, 120);

  Matrix34 inverse{}, product{};
  // The inverse rotates by the transpose and moves by the negated, rotated translation, here (-20,
  // 10, -30). This holds only for a matrix without scale.
  InvertRigidTransform(&inverse, &m);
  MultiplyMatrices(&product, &m, &inverse);  // the inverse after m
  Vector3 back;
  TransformPoint(&out, &p, &m);
  TransformPoint(&back, &out, &inverse);
  EXPECT_NEAR(back.x, p.x, 1);
  EXPECT_NEAR(back.y, p.y, 1);
  EXPECT_NEAR(back.z, p.z, 1);
  EXPECT_NEAR(product.R[0][0], 1 << 28, 2);
  EXPECT_NEAR(product.t[1], 0, 1);

  // Negative products shift towards minus infinity.
  Matrix34 half{};
  // 1 << 27 is one half in Q28: -1.5 becomes -2, 1.5 becomes 1 and 0.5 becomes 0.
  half.R[0][0] = half.R[1][1] = half.R[2][2] = 1 << 27;
  const Vector3 odd{-3, 3, 1};
  RotateVector(&out, &odd, &half);
  EXPECT_EQ(out.x, -2);
  EXPECT_EQ(out.y, 1);
  EXPECT_EQ(out.z, 0);
  // The scaled forms: translation sums by 12, pixel rounding down.
  Matrix34 scaled{};
  scaled.R[0][0] = scaled.R[1][1] = 1 << 12;
  scaled.t[0] = 0x1800;
  const Vector3 q{0x2345, -1, 0};
  // 0x2345 + 0x1800 is 0x3B45, and clearing the low 12 bits leaves 0x3000. The same step takes -1
  // down to -0x1000.
  TransformPointXYScaled(&xy, &q, &scaled);
  EXPECT_EQ(xy.x, 0x3000);
  EXPECT_EQ(xy.y, -0x1000);
  MultiplyMatricesScaled(&product, &m, &scaled);
  EXPECT_EQ(product.t[0], 0x1800 + 10);  // (4096 x 10) >> 12 plus the outer translation
}

TEST(FixedMathTest, DotCrossAndNormalize) {
  const Vector3 a{1 << 12, 0, 0}, b{0, 1 << 12, 0};
  Vector3 c;
  CrossProduct12(&c, &a, &b);  // b x a
  EXPECT_EQ(c.z, -(1 << 12));
  EXPECT_EQ(DotProduct12(&a, &a), 1 << 12);
  const Vector3 big{1 << 28, 1 << 28, 0};
  EXPECT_EQ(DotProduct28(&big, &big), 1 << 29);
  Vector3 n{3, 4, 0};
  // Output and input are the same vector, so the length must be known before a component is
  // overwritten.
  NormalizeVector(&n, &n);
  EXPECT_EQ(n.x, 161061273);  // 0.6 in Q28, rounded down
  EXPECT_EQ(n.y, 214748364);
  EXPECT_EQ(n.z, 0);
  const Vector3 one{1, 0, 0}, zero{0, 0, 0};
  // Length 1 gives zero just as length 0 does, so a caller cannot count on a unit result for such
  // short input.
  NormalizeVector(&n, &one);
  EXPECT_EQ(n.x, 0);
  NormalizeVector(&n, &zero);
  EXPECT_EQ(n.x, 0);
  // Extremes stay defined (wrapping, as the 64-bit machine arithmetic does).
  const Vector3 extreme{INT32_MIN, INT32_MIN, INT32_MIN};
  // The sum is 0xC000000000000000. Shifted by 28 it is 0xC00000000, whose low 32 bits are 0.
  EXPECT_EQ(DotProduct28(&extreme, &extreme), int32_t(uint32_t((3 * (uint64_t(1) << 62)) >> 28)));
}

TEST(FixedMathTest, TriangleWeights) {
  const PointXY a{0, 0}, b{256, 0}, c{0, 256};
  TriangleWeights w = TriangleWeightsAt(&a, &b, &c, &a);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.weightA, 0x1000);
  EXPECT_EQ(w.weightB, 0);
  w = TriangleWeightsAt(&a, &b, &c, &c);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.weightA, 0);
  EXPECT_EQ(w.weightB, 0);
  const PointXY middle{64, 64};
  // Weights are fractions of 0x1000, and the third corner takes what A and B leave. At (64, 64), B
  // and C have a quarter each and A has half.
  w = TriangleWeightsAt(&a, &b, &c, &middle);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.weightA, 0x800);
  EXPECT_EQ(w.weightB, 0x400);
  const PointXY outside{300, 10}, beyond{200, 200};
  EXPECT_FALSE(TriangleWeightsAt(&a, &b, &c, &outside).ok);
  EXPECT_FALSE(TriangleWeightsAt(&a, &b, &c, &beyond).ok);  // inside the box, outside the triangle
  const PointXY line1{0, 0}, line2{100, 100}, line3{200, 200};
  // Three points on one line enclose no area to divide by, so even a point on that line is
  // refused.
  EXPECT_FALSE(TriangleWeightsAt(&line1, &line2, &line3, &line2).ok);  // degenerate
}

}  // namespace
