// Writes 'spr' models from a small text description (see README.md); shared
// by the modeltool program, the tests and the benchmarks (header-only).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace modelwriter {

// Turns a line-based text into plain structs and lays those out as one byte buffer. Parser fills a
// Model as it reads, so a line can refer just to blocks, parts and vertices that earlier lines
// made. Write then appends to a zeroed header, in this order, the lod blocks, the shadow block if
// there is one, and the points. Header fields that hold offsets or the total size are filled in as
// the buffer grows. Since the buffer starts with the header, a position in it is also an offset
// from the model start.
constexpr uint32_t HEADER_SIZE = 0x200;
constexpr uint32_t TAG_SPR = 0x00727073;
constexpr uint32_t VERSION_SPR = 0x20007;
constexpr uint32_t FACE_FLAT = 0x8000;

// A normal is used just when hasNormal is set, and may have any length because WriteBlock scales
// it to one. Without it, the normal is averaged from the faces that use the vertex.
struct Vertex {
  double x, y, z;
  bool hasNormal = false;
  double nx = 0, ny = 0, nz = 0;
  uint32_t colour = 0xFFFFFFFF;
};
// The three indices count from 0 within the face's own Part. uv holds a pair for each corner in
// the order of v, in fixed point with 0x100000 as 1.0.
struct Face {
  uint32_t v[3];
  int32_t uv[6] = {0, 0, 0, 0, 0, 0};
  int32_t frame = -1;
  uint32_t flags = 0;
};
struct Part {
  uint32_t mask = 1;
  uint32_t flags = 0;
  std::vector<Vertex> vertices;
  std::vector<Face> faces;
};
struct Block {
  uint32_t flags = 0;
  std::vector<Part> parts;
};
// Write packs group and index into one word, with four bits for index, so index must stay below 16
// and group below 0x10000000. The parser enforces both limits.
struct Point {
  uint32_t group, index;
  double x, y, z;
};
// Radius and shading radius mark "not given" differently: radius has hasRadius, so an explicit 0
// is kept, while a shadingRadius of 0 makes Write use the measured radius.
struct Model {
  uint32_t id = 0;
  int32_t baseHeight = 0;
  int32_t shadingRadius = 0;
  uint32_t modelFlags = 0;
  int32_t trackHalfWidth = 0;
  bool hasRadius = false;
  int32_t radius = 0;
  std::vector<Block> lods;
  bool hasShadow = false;
  Block shadow;
  std::vector<Point> points;
};

// Stores the lowest byte first on any host, so 0x12345678 becomes 78 56 34 12. The four bytes must
// exist already, which is why callers resize the buffer before they store.
inline void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// Rounds to the nearest integer with halves going away from zero: 2.5 gives 3 and -2.5 gives -3.
inline int32_t Fixed(double v) { return int32_t(std::lround(v)); }

struct Vec {
  double x, y, z;
};
inline Vec Sub(const Vertex& a, const Vertex& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector has no direction and becomes (0, 0, 1), so degenerate faces and vertices without
// faces still get a normal of length one instead of a division by zero.
inline Vec Unit(const Vec& v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0 ? Vec{v.x / l, v.y / l, v.z / l} : Vec{0, 0, 1};
}
// The corner order decides the direction: swapping corners 1 and 2 flips the normal. AddFace
// relies on this. The indices must be valid for the part.
inline Vec FaceNormal(const Part& part, const Face& f) {
  return Unit(Cross(Sub(part.vertices[f.v[1]], part.vertices[f.v[0]]),
                    Sub(part.vertices[f.v[2]], part.vertices[f.v[0]])));
}

// Appends a block; faces name their vertices by offset from the model start.
inline void WriteBlock(std::vector<uint8_t>& out, const Block& block) {
  // Positions are kept as indices and not as pointers, because each resize below may move the
  // buffer.
  const size_t start = out.size();
  out.resize(start + 0x20, 0);
  Put32(out, start + 4, uint32_t(block.parts.size()));
  Put32(out, start + 0xc, block.flags);
  for (const Part& part : block.parts) {
    const size_t p = out.size();
    // A part takes a 0x20 byte header and 64 bytes for each vertex and face. One box has 24
    // vertices and 12 faces, so 32 + 64 * 36 = 2336 bytes.
    const size_t size = 0x20 + 64 * (part.vertices.size() + part.faces.size());
    out.resize(p + size, 0);
    Put32(out, p, uint32_t(size));
    Put32(out, p + 4, part.mask);
    Put32(out, p + 8, uint32_t(part.vertices.size()));
    Put32(out, p + 12, uint32_t(part.faces.size()));
    Put32(out, p + 16, part.flags);
    // Adds up unit normals, so a small face counts as much as a large one at a shared vertex. This
    // needs all faces, so it runs before the vertices are written.
    std::vector<Vec> sums(part.vertices.size(), Vec{0, 0, 0});
    for (const Face& f : part.faces) {
      const Vec n = FaceNormal(part, f);
      for (uint32_t k : f.v) sums[k] = {sums[k].x + n.x, sums[k].y + n.y, sums[k].z + n.z};
    }
    const size_t vertices = p + 0x20;
    for (size_t i = 0; i < part.vertices.size(); ++i) {
      const Vertex& v = part.vertices[i];
      const Vec n = v.hasNormal ? Unit({v.nx, v.ny, v.nz}) : Unit(sums[i]);
      const size_t at = vertices + 64 * i;
      Put32(out, at, uint32_t(Fixed(v.x)));
      Put32(out, at + 4, uint32_t(Fixed(v.y)));
      Put32(out, at + 8, uint32_t(Fixed(v.z)));
      // Normals are fixed point with 4096 as 1.0, while positions are rounded to whole units.
      Put32(out, at + 0x10, uint32_t(Fixed(n.x * 4096)));
      Put32(out, at + 0x14, uint32_t(Fixed(n.y * 4096)));
      Put32(out, at + 0x18, uint32_t(Fixed(n.z * 4096)));
      Put32(out, at + 0x1c, v.colour);
    }
    const size_t faces = vertices + 64 * part.vertices.size();
    for (size_t i = 0; i < part.faces.size(); ++i) {
      const Face& f = part.faces[i];
      const size_t at = faces + 64 * i;
      for (int k = 0; k < 3; ++k) {
        // Turns a part-local index into an offset from the model start. With the vertices at
        // 0x240, index 2 becomes 0x240 + 128 = 0x2c0.
        Put32(out, at + 12 * k, uint32_t(vertices + 64 * f.v[k]));
        Put32(out, at + 12 * k + 4, uint32_t(f.uv[2 * k]));
        Put32(out, at + 12 * k + 8, uint32_t(f.uv[2 * k + 1]));
      }
      const Vec n = FaceNormal(part, f);
      Put32(out, at + 0x24, uint32_t(Fixed(n.x * 4096)));
      Put32(out, at + 0x28, uint32_t(Fixed(n.y * 4096)));
      Put32(out, at + 0x2c, uint32_t(Fixed(n.z * 4096)));
      Put32(out, at + 0x30, uint32_t(f.frame));
      Put32(out, at + 0x34, f.flags);
    }
  }
  // The block's size is known once its parts are appended, so its first word is filled in last.
  Put32(out, start, uint32_t(out.size() - start));
}

inline std::vector<uint8_t> Write(const Model& model) {
  std::vector<uint8_t> out(HEADER_SIZE, 0);
  Put32(out, 0x000, TAG_SPR);
  Put32(out, 0x008, 1);
  Put32(out, 0x00c, VERSION_SPR);
  Put32(out, 0x0b0, uint32_t(model.lods.size()));
  Put32(out, 0x0b8, model.id);
  // Pairs of minimum and maximum for x, y and z, starting inverted so that the first vertex
  // replaces both ends. Just the lods are measured; the shadow block does not widen the box or the
  // radius.
  double box[6] = {1e18, -1e18, 1e18, -1e18, 1e18, -1e18};
  double radius = 0;
  bool any = false;
  for (const Block& block : model.lods)
    for (const Part& part : block.parts)
      for (const Vertex& v : part.vertices) {
        any = true;
        const double c[3] = {v.x, v.y, v.z};
        for (int i = 0; i < 3; ++i) {
          box[2 * i] = std::min(box[2 * i], c[i]);
          box[2 * i + 1] = std::max(box[2 * i + 1], c[i]);
        }
        radius = std::max(radius, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
      }
  // Even entries are minimums and round down, odd ones are maximums and round up, so the
  // whole-number box still encloses the vertices: -2.3 to 2.3 becomes -3 to 3. Without vertices
  // the start values must not get out, so zeros are stored.
  for (int i = 0; i < 6; ++i) Put32(out, 0x0c0 + 4 * i, uint32_t(any ? Fixed(i % 2 ? std::ceil(box[i]) : std::floor(box[i])) : 0));
  Put32(out, 0x0d8, uint32_t(model.hasRadius ? model.radius : int32_t(std::ceil(radius))));
  Put32(out, 0x0dc, uint32_t(model.baseHeight));
  Put32(out, 0x0e0, uint32_t(model.shadingRadius != 0 ? model.shadingRadius : int32_t(std::ceil(radius))));
  Put32(out, 0x0f0, model.modelFlags);
  Put32(out, 0x0f4, uint32_t(model.trackHalfWidth));
  for (const Block& block : model.lods) WriteBlock(out, block);
  if (model.hasShadow) {
    // The offset is taken before the block is appended, so it names the block's first byte.
    // Without a shadow the field keeps its initial 0.
    Put32(out, 0x0ec, uint32_t(out.size()));
    WriteBlock(out, model.shadow);
  }
  Put32(out, 0x0e4, model.points.empty() ? 0 : uint32_t(out.size()));
  Put32(out, 0x0e8, uint32_t(model.points.size()));
  for (const Point& p : model.points) {
    const size_t at = out.size();
    out.resize(at + 16, 0);
    // The index fills the low four bits and the group the rest: group 2, index 3 gives 0x23.
    Put32(out, at, (p.group << 4) | (p.index & 15));
    Put32(out, at + 4, uint32_t(Fixed(p.x)));
    Put32(out, at + 8, uint32_t(Fixed(p.y)));
    Put32(out, at + 12, uint32_t(Fixed(p.z)));
  }
  Put32(out, 0x004, uint32_t(out.size()));
  return out;
}

// The text description. State carried between lines: the current block,
// part, vertex colour, palette index, texture frame and face flags.
class Parser {
 public:
  // Lines take effect as they are read, so a failure leaves the model with what came before it.
  // The first bad line ends the parse. Blank and comment lines count towards the reported number.
  bool Parse(const std::string& text, Model& model, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    model_ = &model;
    while (std::getline(lines, line)) {
      ++number;
      if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
      // Text with CR LF line ends leaves a CR on the line, which would otherwise stick to a word
      // that Unsigned must consume whole.
      for (char& c : line)
        if (c == '\r') c = ' ';
      std::istringstream words(line);
      std::string word;
      if (!(words >> word)) continue;
      if (!Line(word, words)) {
        error = "line " + std::to_string(number) + ": " + (message_.empty() ? "cannot read \"" + word + "\"" : message_);
        return false;
      }
    }
    return true;
  }

 private:
  Model* model_ = nullptr;
  // Points into the model's lods or at its shadow. Growing lods may move the blocks, but the "lod"
  // line that does so also replaces this pointer and clears part_, so neither is left stale.
  Block* block_ = nullptr;
  Part* part_ = nullptr;
  uint32_t colour_ = 0xFFFFFFFF;
  uint32_t palette_ = 0;
  int32_t frame_ = -1;
  uint32_t faceFlags_ = 0;
  // Set by Line when it has a more exact reason than "cannot read", and cleared at the start of
  // every line.
  std::string message_;

  static bool Number(std::istream& in, double& v) { return bool(in >> v); }
  static bool Unsigned(std::istream& in, uint32_t& v) {
    std::string s;
    if (!(in >> s)) return false;
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hexadecimal and octal, so 010 reads as 8. The whole word must be
    // a number. A word such as -1 wraps to a huge value and fails the range test, leaving v as it
    // was.
    const unsigned long long value = std::strtoull(s.c_str(), &end, 0);
    if (end == s.c_str() || *end != 0 || value > 0xFFFFFFFFull) return false;
    v = uint32_t(value);
    return true;
  }
  bool NeedPart() {
    if (part_ != nullptr) return true;
    message_ = "no part yet";
    return false;
  }
  // Keeps the low nine bits of the palette value, so 0x203 contributes 3, and merges them with the
  // flags of the last "flags" line.
  uint32_t FaceFlags(bool flat) const { return (palette_ & 0x1ff) | faceFlags_ | (flat ? FACE_FLAT : 0); }

  // A face turned so its normal points away from `centre`.
  void AddFace(uint32_t a, uint32_t b, uint32_t c, const Vec& centre, const int32_t uv[6], bool flat) {
    Face f{{a, b, c}};
    std::memcpy(f.uv, uv, sizeof(f.uv));
    const Vec n = FaceNormal(*part_, f);
    const Vertex& v = part_->vertices[a];
    // A negative dot product means the normal points towards the centre, so two corners trade
    // places, and their uv pairs go with them to keep the texture in place. This suits convex
    // shapes whose centre lies inside.
    if (n.x * (v.x - centre.x) + n.y * (v.y - centre.y) + n.z * (v.z - centre.z) < 0) {
      std::swap(f.v[1], f.v[2]);
      std::swap(f.uv[2], f.uv[4]);
      std::swap(f.uv[3], f.uv[5]);
    }
    f.frame = frame_;
    f.flags = FaceFlags(flat);
    part_->faces.push_back(f);
  }
  uint32_t AddVertex(double x, double y, double z) {
    Vertex v{x, y, z};
    v.colour = colour_;
    part_->vertices.push_back(v);
    return uint32_t(part_->vertices.size() - 1);
  }

  void Box(double x0, double y0, double z0, double x1, double y1, double z1) {
    const Vec centre{(x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2};
    // Bits 0, 1 and 2 of a corner number choose the upper x, y and z, so corner 5 is (x1, y0, z1).
    // The corners run around each side; their turning direction is free because AddFace corrects
    // it.
    static const int QUADS[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& q : QUADS) {
      uint32_t v[4];
      for (int k = 0; k < 4; ++k) {
        const int c = q[k];
        // Every side gets four vertices of its own, so averaged normals do not blend across the
        // edges.
        v[k] = AddVertex(c & 1 ? x1 : x0, c & 2 ? y1 : y0, c & 4 ? z1 : z0);
      }
      // 0xFF000 is 255/256 of the texture's full width of 0x100000. The two triangles share the
      // diagonal from v[0] to v[2], and their uvs agree there.
      const int32_t uvA[6] = {0, 0, 0xFF000, 0, 0xFF000, 0xFF000};
      const int32_t uvB[6] = {0, 0, 0xFF000, 0xFF000, 0, 0xFF000};
      AddFace(v[0], v[1], v[2], centre, uvA, true);
      AddFace(v[0], v[2], v[3], centre, uvB, true);
    }
  }

  // An n-sided prism (or cone, or frustum) around the z axis at (cx, cy).
  void Prism(double cx, double cy, double z0, double z1, double r0, double r1, uint32_t sides, bool flat) {
    const Vec centre{cx, cy, (z0 + z1) / 2};
    // The part may already hold vertices, so the new indices start from here. The ring alternates
    // bottom and top: side i has first + 2 * i below and the next index above.
    const uint32_t first = uint32_t(part_->vertices.size());
    for (uint32_t i = 0; i < sides; ++i) {
      const double a = 2 * M_PI * i / sides;
      AddVertex(cx + r0 * std::cos(a), cy + r0 * std::sin(a), z0);
      AddVertex(cx + r1 * std::cos(a), cy + r1 * std::sin(a), z1);
    }
    const uint32_t bottom = AddVertex(cx, cy, z0), top = AddVertex(cx, cy, z1);
    const int32_t uv[6] = {0, 0, 0xFF000, 0, 0, 0xFF000};
    for (uint32_t i = 0; i < sides; ++i) {
      // The remainder closes the ring: with 4 sides, side 3 joins vertices 6 and 0 of the lower
      // ring.
      const uint32_t a0 = first + 2 * i, a1 = a0 + 1, b0 = first + 2 * ((i + 1) % sides), b1 = b0 + 1;
      if (r0 > 0) AddFace(a0, b0, bottom, centre, uv, flat);
      if (r1 > 0) AddFace(a1, b1, top, centre, uv, flat);
      if (r0 > 0 || r1 > 0) {
        // Each wall triangle has its edge on one ring, so it is left out when that ring has shrunk
        // to a point. A cone with r1 = 0 keeps the first triangle and loses the second.
        if (r0 > 0) AddFace(a0, b0, b1, centre, uv, flat);
        if (r1 > 0) AddFace(a0, b1, a1, centre, uv, flat);
      }
    }
  }

  // A sphere of rings x sides quads, smooth.
  void Sphere(double cx, double cy, double cz, double r, uint32_t rings, uint32_t sides) {
    const Vec centre{cx, cy, cz};
    const uint32_t first = uint32_t(part_->vertices.size());
    // Makes rings + 1 rows from the bottom pole to the top one. In each pole row all the vertices
    // coincide, yet they are kept so that every row has the same length.
    for (uint32_t j = 0; j <= rings; ++j) {
      const double e = M_PI * j / rings - M_PI / 2;
      for (uint32_t i = 0; i < sides; ++i) {
        const double a = 2 * M_PI * i / sides;
        const uint32_t v = AddVertex(cx + r * std::cos(e) * std::cos(a), cy + r * std::cos(e) * std::sin(a),
                                     cz + r * std::sin(e));
        // The reference holds until the next AddVertex, which may move the vertices.
        Vertex& vx = part_->vertices[v];
        vx.hasNormal = true;
        vx.nx = std::cos(e) * std::cos(a), vx.ny = std::cos(e) * std::sin(a), vx.nz = std::sin(e);
      }
    }
    const int32_t uv[6] = {0, 0, 0xFF000, 0, 0, 0xFF000};
    for (uint32_t j = 0; j < rings; ++j)
      for (uint32_t i = 0; i < sides; ++i) {
        const uint32_t a = first + j * sides + i, b = first + j * sides + (i + 1) % sides;
        const uint32_t c = a + sides, d = b + sides;
        // At the bottom pole a and b coincide, and at the top pole c and d do, so the triangle
        // with no area is skipped in those rows. With 4 rings and 8 sides, 64 - 16 = 48 faces
        // remain.
        if (j > 0) AddFace(a, b, d, centre, uv, false);
        if (j + 1 < rings) AddFace(a, d, c, centre, uv, false);
      }
  }

  bool Line(const std::string& word, std::istringstream& in) {
    message_.clear();
    Model& m = *model_;
    if (word == "id") return Unsigned(in, m.id);
    if (word == "base") { double v; if (!Number(in, v)) return false; m.baseHeight = Fixed(v); return true; }
    if (word == "shading") { double v; if (!Number(in, v)) return false; m.shadingRadius = Fixed(v); return true; }
    if (word == "radius") { double v; if (!Number(in, v)) return false; m.radius = Fixed(v); m.hasRadius = true; return true; }
    if (word == "track") { double v; if (!Number(in, v)) return false; m.trackHalfWidth = Fixed(v); return true; }
    if (word == "nopick") { m.modelFlags |= 1; return true; }
    if (word == "collide-last") { m.modelFlags |= 2; return true; }
    if (word == "lod" || word == "shadow") {
      Block* block;
      if (word == "lod") {
        m.lods.emplace_back();
        block = &m.lods.back();
      } else {
        // A repeated "shadow" line goes on with the same block, while each "lod" line starts a new
        // one.
        m.hasShadow = true;
        block = &m.shadow;
      }
      std::string option;
      while (in >> option) {
        if (option == "face-camera") block->flags |= 1;
        else if (option == "face-camera-fully") block->flags |= 2;
        else return false;
      }
      block_ = block;
      part_ = nullptr;
      return true;
    }
    if (word == "part") {
      if (block_ == nullptr) { message_ = "no lod or shadow yet"; return false; }
      block_->parts.emplace_back();
      part_ = &block_->parts.back();
      std::string option;
      while (in >> option) {
        if (option == "soft") part_->flags |= 1;
        else if (option == "mask") { if (!Unsigned(in, part_->mask)) return false; }
        else return false;
      }
      return true;
    }
    if (word == "colour") return Unsigned(in, colour_);
    if (word == "palette") return Unsigned(in, palette_);
    if (word == "frame") { double v; if (!Number(in, v)) return false; frame_ = Fixed(v); return true; }
    if (word == "flags") return Unsigned(in, faceFlags_);
    if (word == "vertex") {
      double x, y, z;
      if (!NeedPart() || !Number(in, x) || !Number(in, y) || !Number(in, z)) return false;
      AddVertex(x, y, z);
      return true;
    }
    if (word == "face") {
      uint32_t a, b, c;
      if (!NeedPart() || !Unsigned(in, a) || !Unsigned(in, b) || !Unsigned(in, c)) return false;
      // Indices are checked against the vertices the part has so far, including those made by box,
      // prism and sphere lines, so vertices must come before the faces that use them.
      if (a >= part_->vertices.size() || b >= part_->vertices.size() || c >= part_->vertices.size()) {
        message_ = "no such vertex";
        return false;
      }
      Face f{{a, b, c}};
      // The uvs are optional: reading stops at the first missing or unreadable number and the
      // remaining values stay 0. A value of 0.5 is stored as 0x80000.
      for (int32_t& uv : f.uv) {
        double v;
        if (!Number(in, v)) break;
        uv = Fixed(v * 0x100000);
      }
      f.frame = frame_;
      f.flags = FaceFlags(false);
      part_->faces.push_back(f);
      return true;
    }
    if (word == "box") {
      double v[6];
      for (double& x : v)
        if (!Number(in, x)) return false;
      if (!NeedPart()) return false;
      Box(v[0], v[1], v[2], v[3], v[4], v[5]);
      return true;
    }
    if (word == "prism" || word == "smooth-prism") {
      double v[6];
      uint32_t sides;
      for (double& x : v)
        if (!Number(in, x)) return false;
      if (!Unsigned(in, sides) || sides < 3 || sides > 256 || !NeedPart()) return false;
      Prism(v[0], v[1], v[2], v[3], v[4], v[5], sides, word == "prism");
      return true;
    }
    if (word == "sphere") {
      double v[4];
      uint32_t rings, sides;
      for (double& x : v)
        if (!Number(in, x)) return false;
      if (!Unsigned(in, rings) || !Unsigned(in, sides) || rings < 2 || sides < 3 || rings > 64 || sides > 64 ||
          !NeedPart())
        return false;
      Sphere(v[0], v[1], v[2], v[3], rings, sides);
      return true;
    }
    if (word == "point") {
      Point p;
      if (!Unsigned(in, p.group) || !Unsigned(in, p.index) || !Number(in, p.x) || !Number(in, p.y) ||
          !Number(in, p.z) || p.index > 15 || p.group > 0x0FFFFFFF)
        return false;
      m.points.push_back(p);
      return true;
    }
    message_ = "unknown word \"" + word + "\"";
    return false;
  }
};

// Uses a new Parser for each text, because Parse does not reset the current block, part, colour or
// flags of an earlier run.
inline bool ParseText(const std::string& text, Model& model, std::string& error) {
  Parser parser;
  return parser.Parse(text, model, error);
}

}  // namespace modelwriter
