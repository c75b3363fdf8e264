/*
 * Does fixed-point geometry in integers only: sines and cosines in Q28, angles of 0x10000 units
 * per turn, vectors, and rotation matrices with a translation. The cosine table is built at
 * compile time, while the way back from vectors to angles goes through a polynomial arctangent and
 * a Newton square root; the polar, vector and matrix routines are built on these. Products are
 * formed in 64 bits, shifted down and cut to their low 32 bits, so results that are too large
 * wrap. There is no mutable state and hence no required order of calls.
 */
#include "platform/fixed_math.h"

#include <array>

namespace {

// 64-bit arithmetic that wraps as the machine's would instead of overflowing.
inline int64_t Product(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
inline int64_t Sum(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t Difference(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t Sum3(int64_t a, int64_t b, int64_t c) { return Sum(Sum(a, b), c); }
inline int32_t Low32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
inline int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// Angles wrap: the negation of -2^31 is itself.
inline int32_t Neg32(int32_t a) { return int32_t(0u - uint32_t(a)); }
// The shift rounds toward minus infinity, not toward zero: Shift(-3, 1) is -2. Only the low 32
// bits of the result survive.
inline int32_t Shift(int64_t v, int n) { return Low32(v >> n); }

// cos(pi * k / 0x8000) in Q62 for k in 0..0x4000, by its Taylor series in
// integers only, so the table does not depend on a floating-point library.
constexpr uint64_t PI_Q62 = 0xc90fdaa22168c234ull;

// The product needs 128 bits before the shift. The result must stay below 4.0, which is 2^64 in
// Q62; the largest square taken here, (pi/2)^2, is about 2.47.
constexpr uint64_t MulQ62(uint64_t a, uint64_t b) {
  return uint64_t((static_cast<unsigned __int128>(a) * b) >> 62);
}

constexpr uint64_t QuarterCosineQ62(uint32_t k) {
  const uint64_t x = uint64_t((static_cast<unsigned __int128>(PI_Q62) * k) >> 15);
  const uint64_t x2 = MulQ62(x, x);
  uint64_t term = uint64_t(1) << 62;
  // Added and subtracted terms are summed apart because a running unsigned total would drop below
  // zero: at k = 0x4000 the first two terms are 1 - 1.234.
  unsigned __int128 positive = term, negative = 0;
  for (uint64_t n = 1; n <= 14; ++n) {
    // Each term follows from the one before by x^2 / ((2n-1)(2n)), which avoids separate powers
    // and factorials. Even for the largest x the terms have shrunk to zero in Q62 before n reaches
    // 14.
    term = MulQ62(term, x2) / ((2 * n - 1) * (2 * n));
    if (n & 1)
      negative += term;
    else
      positive += term;
  }
  return uint64_t(positive - negative);
}

constexpr int32_t QuarterCosine(uint32_t k) {  // Q28, rounded to nearest
  // Going from Q62 to Q28 drops 34 bits; adding 2^33, half of the last kept unit, first makes this
  // round to nearest.
  return int32_t((QuarterCosineQ62(k) + (uint64_t(1) << 33)) >> 34);
}

// Computes only a quarter wave and mirrors it into the other three quarters, so the symmetries
// hold exactly. Entry 0xA000 is the angle 0x2000 and takes quarter[0x2000]; entry 0x2000 is the
// angle 0xA000 and takes the negative of that same value.
constexpr std::array<int32_t, COSINE_TABLE_SIZE> MakeCosineTable() {
  std::array<int32_t, 0x4001> quarter{};
  for (uint32_t k = 0; k <= 0x4000; ++k) quarter[k] = QuarterCosine(k);
  std::array<int32_t, COSINE_TABLE_SIZE> table{};
  for (uint32_t i = 0; i < COSINE_TABLE_SIZE; ++i) {
    const uint32_t a = (i + 0x8000) & ANGLE_MASK;  // entry i is the angle i - 0x8000
    int32_t c;
    if (a <= 0x4000)
      c = quarter[a];
    else if (a <= 0x8000)
      c = -quarter[0x8000 - a];
    else if (a <= 0xC000)
      c = -quarter[a - 0x8000];
    else
      c = quarter[0x10000 - a];
    table[i] = c;
  }
  return table;
}

int32_t HalfSum(int32_t a, int32_t b) { return Shift(int64_t(a) + b, 1); }

}  // namespace

// A constant of the program, the same on every machine.
constexpr std::array<int32_t, COSINE_TABLE_SIZE> CosineTable = MakeCosineTable();
// Angle 0 sits in the middle of the table at 0x8000. The last entry, 0x10000, repeats entry 0, so
// both -0x8000 and +0x8000 can be looked up.
static_assert(CosineTable[0x8000] == Q28_ONE && CosineTable[0] == -Q28_ONE);
static_assert(CosineTable[0x4000] == 0 && CosineTable[0xC000] == 0 && CosineTable[0x10000] == -Q28_ONE);
static_assert(CosineTable[0xA000] == 189812531);  // cos 45 degrees, rounded to nearest

// Newton's method with a fixed three steps, so the result is close but not always the exact floor:
// 8 starts at 4 and goes 3, 2, 3.
uint32_t SquareRoot64(uint64_t value) {
  if (value == 0) return 0;
  const int highest = 63 - __builtin_clzll(value);
  // The power of two nearest above or at the root's scale lies within a factor of sqrt(2) of the
  // root, which is why three steps bring the error down to about 1.5 parts in a million, apart
  // from integer truncation. Since g never falls below 1, the division is defined.
  uint64_t g = uint64_t(1) << ((highest + 1) >> 1);
  for (int step = 0; step < 3; ++step) g = (g + value / g) >> 1;  // g + v / g fits 64 bits
  return uint32_t(g);
}

CosSinPair CosSin(int32_t angle) { return {CosOf(angle), SinOf(angle)}; }

PointXY PolarToXY(int32_t angle, int32_t length) {
  return {Shift(int64_t(CosOf(angle)) * length, 28), Shift(int64_t(SinOf(angle)) * length, 28)};
}

// The arguments come y first. The mask turns the signed result of Atan2Angle into a non-negative
// angle, so -0x4000 becomes 0xC000.
PolarCoordinates XYToPolar(int32_t y, int32_t x) {
  return {VectorLength2(x, y), int32_t(uint32_t(Atan2Angle(y, x)) & ANGLE_MASK)};
}

// Uses cos(az) cos(el) = (cos(az+el) + cos(az-el)) / 2 and the matching identity for sin(az)
// cos(el), so table lookups replace multiplications.
Vector3 AnglesToUnitVector(int32_t elevation, int32_t azimuth) {
  const int32_t plus = Add32(azimuth, elevation), minus = Add32(azimuth, Neg32(elevation));
  return {HalfSum(CosOf(plus), CosOf(minus)), HalfSum(SinOf(plus), SinOf(minus)), SinOf(elevation)};
}

void AnglesToUnitVectorOut(Vector3* out, int32_t elevation, int32_t azimuth) {
  *out = AnglesToUnitVector(elevation, azimuth);
}

Vector3 AnglesToVector(int32_t elevation, int32_t azimuth, int32_t length) {
  const int32_t plus = Add32(azimuth, elevation), minus = Add32(azimuth, Neg32(elevation));
  // The sums are left unhalved, so the shifts for x and y are 29 instead of 28 and rounding
  // happens only once.
  const int64_t cosSum = int64_t(CosOf(plus)) + CosOf(minus);  // fits 30 bits signed
  const int64_t sinSum = int64_t(SinOf(plus)) + SinOf(minus);
  return {Shift(cosSum * length, 29), Shift(sinSum * length, 29), Shift(int64_t(SinOf(elevation)) * length, 28)};
}

void AnglesToVectorOut(Vector3* out, int32_t elevation, int32_t azimuth, int32_t length) {
  *out = AnglesToVector(elevation, azimuth, length);
}

// Picks the nearest multiple of 45 degrees as base and rotates the vector by it, leaving a ratio n
// / d between -1/2 and 1/2, where a short polynomial is enough. In each sector d is positive
// unless both inputs are zero. The result is signed, from -0x8000 to 0x8000.
int32_t Atan2Angle(int32_t y32, int32_t x32) {
  const int64_t x = x32, y = y32;
  int64_t base, n, d;
  if (2 * y <= x) {
    if (-y <= 2 * x) {
      if (2 * y >= -x) {
        base = 0, n = y, d = x;
      } else {
        base = -0x2000, n = x + y, d = x - y;
      }
    } else if (y >= 2 * x) {
      base = -0x6000, n = x - y, d = -(x + y);
    } else {
      base = -0x4000, n = x, d = -y;
    }
  } else if (-y <= 2 * x) {
    if (y >= 2 * x) {
      base = 0x4000, n = -x, d = y;
    } else {
      base = 0x2000, n = y - x, d = x + y;
    }
  } else if (2 * y >= -x) {
    base = 0x6000, n = -(x + y), d = y - x;
  } else {
    // The sign of y chooses the end of the range; y = 0 with negative x gives +0x8000.
    base = y < 0 ? -0x8000 : 0x8000, n = -y, d = -x;
  }
  // Only the zero vector gets here with d = 0; its angle is defined as 0.
  if (d == 0) return 0;
  // tan(delta) / 2 in units of 2^-32; 128 bits so that callers outside the
  // documented range still get a defined (if meaningless) angle.
  const int64_t t = int64_t((static_cast<__int128>(n) << 32) / (2 * d));
  // Evaluates an odd fifth-degree polynomial in t by nested steps. For y = 1, x = 2: t = 2^30, u =
  // 2^28, p = -23642, q = 19383 and r = 4845, about 10 units above the exact angle of 4836, at the
  // edge of a sector.
  const int64_t u = Product(t, t) >> 32;
  const int64_t p = (Product(0x104c2, u) >> 32) - 0x6ca6;
  const int64_t q = (Product(u, p) >> 32) + 0x517d;
  const int64_t r = Product(t, q) >> 32;
  return Low32(Sum(base, r));
}

VectorAngles VectorToAngles(int32_t x, int32_t y, int32_t z) {
  // The horizontal length serves as a non-negative x, which keeps the elevation within a quarter
  // turn either way. A vector straight up gives elevation 0x4000 and azimuth 0.
  const int32_t horizontal = int32_t(VectorLength2(x, y));
  return {Atan2Angle(z, horizontal), int32_t(uint32_t(Atan2Angle(y, x)) & ANGLE_MASK)};
}

VectorAngles VectorToAnglesAt(const Vector3* v) { return VectorToAngles(v->x, v->y, v->z); }

VectorAnglesLength VectorToAnglesAndLength(int32_t x, int32_t y, int32_t z) {
  const VectorAngles angles = VectorToAngles(x, y, z);
  return {VectorLength3(x, y, z), angles.elevation, angles.azimuth};
}

VectorAnglesLength VectorToAnglesAndLengthAt(const Vector3* v) {
  return VectorToAnglesAndLength(v->x, v->y, v->z);
}

namespace {
// A square is at most 2^62, so even three of them add up without overflow in unsigned 64 bits.
uint64_t Square(int32_t v) { return uint64_t(int64_t(v) * v); }
}  // namespace

uint32_t VectorLength3(int32_t x, int32_t y, int32_t z) { return SquareRoot64(Square(x) + Square(y) + Square(z)); }
uint32_t VectorLength3At(const Vector3* v) { return VectorLength3(v->x, v->y, v->z); }
uint32_t VectorLength2(int32_t x, int32_t y) { return SquareRoot64(Square(x) + Square(y)); }

// The third column is the unit vector of elevation b and azimuth c, as AnglesToUnitVector gives
// it. With b at a quarter turn upward the matrix is a plain turn by a about z, whatever c is. Only
// R is written; the caller must set t itself.
void BuildRotationMatrix(Matrix34* m, int32_t a, int32_t b, int32_t c) {
  const int32_t d = Add32(a, Neg32(c)), e = Add32(d, Neg32(c));
  const int64_t sB = SinOf(b);
  m->R[0][2] = HalfSum(CosOf(Add32(b, c)), CosOf(Add32(c, Neg32(b))));
  m->R[1][2] = HalfSum(SinOf(Add32(b, c)), SinOf(Add32(c, Neg32(b))));
  m->R[2][2] = int32_t(sB);
  m->R[2][1] = HalfSum(SinOf(Add32(b, d)), SinOf(Add32(d, Neg32(b))));
  m->R[2][0] = -HalfSum(CosOf(Add32(b, d)), CosOf(Add32(d, Neg32(b))));
  // With d = a - c, these four are the products -sin d sin c, cos d cos c, sin d cos c and -cos d
  // sin c, again taken from sums of table values.
  const int32_t k1 = HalfSum(CosOf(a), -CosOf(e));
  const int32_t k2 = HalfSum(CosOf(a), CosOf(e));
  const int32_t k3 = HalfSum(SinOf(a), SinOf(e));
  const int32_t k4 = HalfSum(SinOf(e), -SinOf(a));
  m->R[0][0] = Add32(k1, Shift(k2 * sB, 28));
  m->R[1][1] = Add32(k2, Shift(k1 * sB, 28));
  m->R[1][0] = Add32(k3, -Shift(k4 * sB, 28));
  m->R[0][1] = Add32(k4, -Shift(k3 * sB, 28));
}

// Reverses BuildRotationMatrix: the third column yields elevation and azimuth, and the remaining
// entries yield the yaw.
RotationAngles MatrixToAngles(const Matrix34* m) {
  const VectorAngles up = VectorToAngles(m->R[0][2], m->R[1][2], m->R[2][2]);
  int32_t yaw;
  if (up.elevation >= 0) {
    // These sums equal (1 + sin b) times sin a and cos a. The factor is at least 1 for an upward
    // third column but vanishes when it points straight down, hence the other branch.
    yaw = Atan2Angle(Add32(m->R[1][0], -m->R[0][1]), Add32(m->R[0][0], m->R[1][1]));
  } else {
    // Here the common factor is 1 - sin b and the angle found is a - 2c, so twice the azimuth is
    // added back.
    const int32_t angle = Atan2Angle(Add32(m->R[1][0], m->R[0][1]), Add32(m->R[1][1], -m->R[0][0]));
    yaw = int32_t(uint32_t(Add32(angle, 2 * up.azimuth)) & ANGLE_MASK);
  }
  return {yaw, up.elevation, up.azimuth};
}

namespace {

int64_t RowDot(const int32_t* row, const Vector3* p) {
  return Sum3(int64_t(row[0]) * p->x, int64_t(row[1]) * p->y, int64_t(row[2]) * p->z);
}

// Multiplies by the transposed matrix, which for a pure rotation is its inverse;
// RotateVectorTransposed thereby undoes RotateVector up to rounding.
int64_t ColumnDot(const Matrix34* m, int column, const Vector3* p) {
  return Sum3(int64_t(m->R[0][column]) * p->x, int64_t(m->R[1][column]) * p->y,
              int64_t(m->R[2][column]) * p->z);
}

}  // namespace

void TransformPoint(Vector3* out, const Vector3* in, const Matrix34* m) {
  // The copy lets out and in be the same vector; otherwise the new x would enter the y and z rows.
  const Vector3 p = *in;
  out->x = Add32(Shift(RowDot(m->R[0], &p), 28), m->t[0]);
  out->y = Add32(Shift(RowDot(m->R[1], &p), 28), m->t[1]);
  out->z = Add32(Shift(RowDot(m->R[2], &p), 28), m->t[2]);
}

void RotateVector(Vector3* out, const Vector3* in, const Matrix34* m) {
  const Vector3 p = *in;
  out->x = Shift(RowDot(m->R[0], &p), 28);
  out->y = Shift(RowDot(m->R[1], &p), 28);
  out->z = Shift(RowDot(m->R[2], &p), 28);
}

void RotateVectorTransposed(Vector3* out, const Matrix34* m, const Vector3* in) {
  const Vector3 p = *in;
  out->x = Shift(ColumnDot(m, 0, &p), 28);
  out->y = Shift(ColumnDot(m, 1, &p), 28);
  out->z = Shift(ColumnDot(m, 2, &p), 28);
}

void TransformPointXY(PointXY* out, const Vector3* in, const Matrix34* m) {
  const Vector3 p = *in;
  out->x = Add32(Shift(RowDot(m->R[0], &p), 28), m->t[0]);
  out->y = Add32(Shift(RowDot(m->R[1], &p), 28), m->t[1]);
}

void TransformPointXYScaled(PointXY* out, const Vector3* in, const Matrix34* m) {
  const Vector3 p = *in;
  // Shifting by 12 instead of 28 keeps 16 fraction bits, so t must already carry them. With a unit
  // matrix, x = 5 and t = 0x8000 give 0x58000, or 5.5. The mask then rounds down to sixteenths.
  out->x = int32_t(uint32_t(Add32(Shift(RowDot(m->R[0], &p), 12), m->t[0])) & 0xFFFFF000u);
  out->y = int32_t(uint32_t(Add32(Shift(RowDot(m->R[1], &p), 12), m->t[1])) & 0xFFFFF000u);
}

namespace {

// The result applies n first and then m. It is built in a local so that out may be either input.
void MultiplyWithTranslationShift(Matrix34* out, const Matrix34* n, const Matrix34* m, int translationShift) {
  Matrix34 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const Vector3 column{n->R[0][j], n->R[1][j], n->R[2][j]};
      r.R[i][j] = Shift(RowDot(m->R[i], &column), 28);
    }
    const Vector3 translation{n->t[0], n->t[1], n->t[2]};
    // A shift of 12 takes n's translation from whole units to 16 fraction bits, matching an m
    // whose t has them; the product then suits TransformPointXYScaled.
    r.t[i] = Add32(Shift(RowDot(m->R[i], &translation), translationShift), m->t[i]);
  }
  *out = r;
}

int32_t Cofactor(int32_t a, int32_t b, int32_t c, int32_t d) {  // (a b - c d) >> 28
  return Shift(Difference(int64_t(a) * b, int64_t(c) * d), 28);
}

int32_t Cofactor12(int32_t a, int32_t b, int32_t c, int32_t d) {  // (a b - c d) >> 12
  return Shift(Difference(int64_t(a) * b, int64_t(c) * d), 12);
}

}  // namespace

void MultiplyMatrices(Matrix34* out, const Matrix34* inner, const Matrix34* outer) {
  MultiplyWithTranslationShift(out, inner, outer, 28);
}

void MultiplyMatricesScaled(Matrix34* out, const Matrix34* inner, const Matrix34* outer) {
  MultiplyWithTranslationShift(out, inner, outer, 12);
}

// Takes the transposed cofactors without dividing by the determinant, so R must be a rotation with
// determinant 1: entries scaled by 2 would come out scaled by 4.
void InvertRigidTransform(Matrix34* out, const Matrix34* in) {
  const auto& R = in->R;
  Matrix34 r;
  r.R[0][0] = Cofactor(R[1][1], R[2][2], R[1][2], R[2][1]);
  r.R[1][0] = Cofactor(R[1][2], R[2][0], R[1][0], R[2][2]);
  r.R[2][0] = Cofactor(R[1][0], R[2][1], R[1][1], R[2][0]);
  r.R[0][1] = Cofactor(R[0][2], R[2][1], R[0][1], R[2][2]);
  r.R[1][1] = Cofactor(R[0][0], R[2][2], R[0][2], R[2][0]);
  r.R[2][1] = Cofactor(R[0][1], R[2][0], R[0][0], R[2][1]);
  r.R[0][2] = Cofactor(R[0][1], R[1][2], R[0][2], R[1][1]);
  r.R[1][2] = Cofactor(R[0][2], R[1][0], R[0][0], R[1][2]);
  r.R[2][2] = Cofactor(R[0][0], R[1][1], R[0][1], R[1][0]);
  const Vector3 t{in->t[0], in->t[1], in->t[2]};
  // Uses the rows just inverted, so R has to be complete first: the new translation is minus the
  // inverse rotation of the old one.
  for (int i = 0; i < 3; ++i) r.t[i] = Shift(Difference(0, RowDot(r.R[i], &t)), 28);
  *out = r;
}

int32_t DotProduct28(const Vector3* a, const Vector3* b) {
  return Shift(Sum3(int64_t(a->x) * b->x, int64_t(a->y) * b->y, int64_t(a->z) * b->z), 28);
}

int32_t DotProduct12(const Vector3* a, const Vector3* b) {
  return Shift(Sum3(int64_t(a->x) * b->x, int64_t(a->y) * b->y, int64_t(a->z) * b->z), 12);
}

// Yields b x a, not a x b: a = (4096, 0, 0) and b = (0, 4096, 0) give (0, 0, -4096). Swapping the
// arguments flips the sign.
void CrossProduct12(Vector3* out, const Vector3* a, const Vector3* b) {
  const Vector3 p = *a, q = *b;
  out->x = Cofactor12(q.y, p.z, q.z, p.y);
  out->y = Cofactor12(q.z, p.x, q.x, p.z);
  out->z = Cofactor12(q.x, p.y, q.y, p.x);
}

void NormalizeVector(Vector3* out, const Vector3* in) {
  const Vector3 p = *in;
  const uint32_t length = VectorLength3(p.x, p.y, p.z);
  // Guards the division below; a length of 1 also gives the zero vector.
  if (length <= 1) {
    *out = Vector3{0, 0, 0};
    return;
  }
  // The reciprocal is Q32, and the shift by 4 brings the products to Q28. For (3, 0, 4) the length
  // is 5, the reciprocal 858993459 and x becomes 161061273, or 0.6.
  const int64_t reciprocal = int64_t((uint64_t(1) << 32) / length);
  out->x = Shift(p.x * reciprocal, 4);
  out->y = Shift(p.y * reciprocal, 4);
  out->z = Shift(p.z * reciprocal, 4);
}

// Finds the weights of a and b at p as ratios of signed areas, which works for either winding
// because the signs cancel. For a = (0, 0), b = (1024, 0), c = (0, 1024), p = (256, 256): d = -16,
// wA = 0x8000, wB = 0x4000, returned as 0x800 and 0x400, where 0x1000 is one.
TriangleWeights TriangleWeightsAt(const PointXY* a, const PointXY* b, const PointXY* c, const PointXY* p) {
  constexpr TriangleWeights FAIL{false, 0, 0};
  const auto outside = [](int32_t v, int32_t v0, int32_t v1, int32_t v2) {
    return (v > v0 && v > v1 && v > v2) || (v < v0 && v < v1 && v < v2);
  };
  // A cheap bounding-box rejection; points exactly on the box edge go on to the full test.
  if (outside(p->y, a->y, b->y, c->y) || outside(p->x, a->x, b->x, c->x)) return FAIL;
  // y0 (x1 - x2) + y1 (x2 - x0) + y2 (x0 - x1), in 64 bits.
  const auto area = [](const PointXY* p0, const PointXY* p1, const PointXY* p2) {
    return Sum3(Product(p2->y, int64_t(p0->x) - p1->x), Product(p1->y, int64_t(p2->x) - p0->x),
                Product(p0->y, int64_t(p1->x) - p2->x));
  };
  // Dividing by the area shifted down by 16 makes the quotients Q16 without widening the
  // numerators.
  const int64_t d = area(a, b, c) >> 16;
  if (d == 0) return FAIL;
  const auto weight = [d](int64_t numerator, int64_t& w) {
    // This one quotient does not fit 64 bits, and dividing would be undefined.
    if (numerator == INT64_MIN && d == -1) return false;
    w = numerator / d;
    return w >= INT32_MIN && w <= INT32_MAX;
  };
  int64_t wA, wB;
  if (!weight(area(p, b, c), wA) || wA < 0 || wA > 0x10000) return FAIL;
  // Bounding the sum by one keeps the third weight, that of c, from going negative.
  if (!weight(area(a, p, c), wB) || wB < 0 || wA + wB > 0x10000) return FAIL;
  return {true, int32_t(wA >> 4), int32_t(wB >> 4)};
}
