// fldtool: writes a terrain field 'fld' from a text source.
//   fldtool <in.txt> <out.fld>
//
// The source, one command a line ('#' starts a comment), cells given as
// column and row of the lattice, rectangles inclusive:
//   size <width> <height>               width 8k + 3, height at least 2; first
//   ground <height>                     every cell's ground height
//   hill <column> <row> <radius> <height>   a smooth dome (radius in world units)
//   bowl <column> <row> <radius> <depth>    the same, sunk into the ground
//   water <level> <c0> <r0> <c1> <r1>   water surface at `level` over the cells
//   terrain <type> <c0> <r0> <c1> <r1>  terrain type 0..25
//   resource <a|b> <c0> <r0> <c1> <r1>  a field of the first or second resource
// The tool adds what a level start expects of a stored field: the world
// position of every vertex, the border bits, level normals, no tint, cells
// outside any water dry by 0x100, and the terrain type mask of the header.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/resource_header.h"
#include "resources/field_map.h"

namespace {

constexpr int32_t DRY_DEPTH = -0x100;
constexpr uint32_t LEVEL_NORMAL = uint32_t(0x4000) << 16;
constexpr uint32_t MAX_TERRAIN_TYPE = 25;
constexpr uint32_t MAX_SIDE = 4096;

struct Cell {
  int32_t ground = 0;
  int32_t depth = DRY_DEPTH;
  uint32_t flags = 0;
};

struct Field {
  uint32_t width = 0, height = 0;
  std::vector<Cell> cells;
  Cell& At(uint32_t c, uint32_t r) { return cells[size_t(r) * width + c]; }
};

int64_t WorldX(int64_t c, int64_t r) { return c * FIELD_COLUMN_STEP + r * FIELD_ROW_SHIFT; }
int64_t WorldY(int64_t r) { return -r * FIELD_ROW_STEP; }

bool Fail(int line, const std::string& what) {
  std::fprintf(stderr, "fldtool: line %d: %s\n", line, what.c_str());
  return false;
}

// The rectangle of cells, clipped to the field.
bool ReadRect(std::istringstream& in, const Field& f, uint32_t& c0, uint32_t& r0, uint32_t& c1, uint32_t& r1) {
  int64_t v[4];
  for (int64_t& x : v)
    if (!(in >> x)) return false;
  if (v[0] > v[2] || v[1] > v[3] || v[2] < 0 || v[3] < 0) return false;
  const auto clip = [](int64_t x, uint32_t side) { return uint32_t(x < 0 ? 0 : (x >= side ? side - 1 : x)); };
  c0 = clip(v[0], f.width), r0 = clip(v[1], f.height), c1 = clip(v[2], f.width), r1 = clip(v[3], f.height);
  return true;
}

void Dome(Field& f, int64_t column, int64_t row, double radius, double height) {
  const double cx = double(WorldX(column, row)), cy = double(WorldY(row));
  for (uint32_t r = 0; r < f.height; ++r)
    for (uint32_t c = 0; c < f.width; ++c) {
      const double dx = double(WorldX(c, r)) - cx, dy = double(WorldY(r)) - cy;
      const double q = 1.0 - (dx * dx + dy * dy) / (radius * radius);
      if (q > 0) f.At(c, r).ground += int32_t(std::lround(height * q * q));
    }
}

bool Parse(const std::string& text, Field& f) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    if (word == "size") {
      if (f.width != 0) return Fail(number, "size given twice");
      if (!(in >> f.width >> f.height) || f.width < 3 || (f.width & 7) != 3 || f.height < 2 || f.width > MAX_SIDE ||
          f.height > MAX_SIDE)
        return Fail(number, "size needs a width of 8k + 3 and a height of at least 2");
      f.cells.assign(size_t(f.width) * f.height, Cell{});
      continue;
    }
    if (f.width == 0) return Fail(number, "the first command must be size");
    uint32_t c0, r0, c1, r1;
    if (word == "ground") {
      int32_t h;
      if (!(in >> h)) return Fail(number, "ground needs a height");
      for (Cell& cell : f.cells) cell.ground = h;
    } else if (word == "hill" || word == "bowl") {
      int64_t column, row;
      double radius, amount;
      if (!(in >> column >> row >> radius >> amount) || radius <= 0) return Fail(number, word + " needs column, row, radius, height");
      Dome(f, column, row, radius, word == "hill" ? amount : -amount);
    } else if (word == "water") {
      int32_t level;
      if (!(in >> level) || !ReadRect(in, f, c0, r0, c1, r1)) return Fail(number, "water needs a level and a rectangle");
      for (uint32_t r = r0; r <= r1; ++r)
        for (uint32_t c = c0; c <= c1; ++c) f.At(c, r).depth = level - f.At(c, r).ground;
    } else if (word == "terrain") {
      uint32_t type;
      if (!(in >> type) || type > MAX_TERRAIN_TYPE || !ReadRect(in, f, c0, r0, c1, r1))
        return Fail(number, "terrain needs a type 0..25 and a rectangle");
      for (uint32_t r = r0; r <= r1; ++r)
        for (uint32_t c = c0; c <= c1; ++c) f.At(c, r).flags = (f.At(c, r).flags & ~CELL_TERRAIN_MASK) | type;
    } else if (word == "resource") {
      std::string which;
      if (!(in >> which) || (which != "a" && which != "b") || !ReadRect(in, f, c0, r0, c1, r1))
        return Fail(number, "resource needs a or b and a rectangle");
      for (uint32_t r = r0; r <= r1; ++r)
        for (uint32_t c = c0; c <= c1; ++c) f.At(c, r).flags |= which == "a" ? CELL_RESOURCE_A : CELL_RESOURCE_B;
    } else {
      return Fail(number, "unknown command '" + word + "'");
    }
    if (std::string rest; in >> rest) return Fail(number, "unexpected '" + rest + "'");
  }
  if (f.width == 0) return Fail(number, "no size");
  return true;
}

std::vector<uint8_t> Write(Field& f) {
  const uint32_t total = FIELD_HEADER_SIZE + f.width * f.height * FIELD_CELL_SIZE;
  std::vector<uint8_t> out(total, 0);
  WriteResourceHeader(out.data(), TAG_FLD, total, FIELD_VERSION);
  uint32_t typeMask = 0;
  for (uint32_t r = 0; r < f.height; ++r)
    for (uint32_t c = 0; c < f.width; ++c) {
      Cell& cell = f.At(c, r);
      uint32_t flags = cell.flags;
      if (c == 0) flags |= CELL_BORDER_FIRST_COLUMN;
      if (r == 0) flags |= CELL_BORDER_FIRST_ROW;
      if (c + 1 == f.width) flags |= CELL_BORDER_LAST_COLUMN;
      if (r + 1 == f.height) flags |= CELL_BORDER_LAST_ROW;
      if ((flags & CELL_TERRAIN_MASK) != CELL_NO_GROUND) typeMask |= 1u << (flags & 31);
      uint8_t* p = out.data() + FIELD_HEADER_SIZE + (size_t(r) * f.width + c) * FIELD_CELL_SIZE;
      WriteU32(p + 0x04, 0xFFFFFFFFu);  // no tint
      WriteU32(p + 0x08, LEVEL_NORMAL);
      WriteU32(p + FC_WORLD_X, uint32_t(WorldX(c, r)));
      WriteU32(p + FC_WORLD_Y, uint32_t(WorldY(r)));
      WriteU32(p + FC_GROUND_HEIGHT, uint32_t(cell.ground));
      WriteU32(p + FC_WATER_DEPTH, uint32_t(cell.depth));
      WriteU32(p + FC_FLAGS, flags);
      WriteU32(p + FC_FOG_SHADE, 0xFF);
      WriteU32(p + FC_WATER_NORMAL, LEVEL_NORMAL);
    }
  WriteU32(out.data() + FM_TERRAIN_TYPE_MASK, typeMask);
  WriteU32(out.data() + FM_WIDTH, f.width);
  WriteU32(out.data() + FM_HEIGHT, f.height);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fldtool <in.txt> <out.fld>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fldtool: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  Field field;
  if (!Parse(text.str(), field)) return 1;
  const std::vector<uint8_t> bytes = Write(field);
  const std::string temporary = std::string(argv[2]) + ".part";
  std::ofstream out(temporary, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "fldtool: cannot write %s\n", argv[2]);
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
