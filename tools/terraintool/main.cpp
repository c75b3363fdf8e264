// terraintool: draws the terrain graphics of a ground variant or a terrain
// set from a text source ('#' starts a comment).
//   terraintool <source.txt> <out dir>
//
// A variant source ("variant <name>", then "type" lines) gives
//   <name><letter>.gfx  one tileable texture per terrain type, and its
//                       overlay: the same texels with alpha falling from 255
//                       at u = 0 to 0 at the far side (the blend of borders),
//   <name>.pal          the average colour of each type by type index,
//   <name>.dat          the ground texture table: a 32-byte header, then per
//                       type 8 variants of 8 templates: the plain texture and
//                       five overlays whose u is 0 at the corners they cover.
// A set source ("set <name>", "tiles <n>", "water ...") gives
//   <name>.gfx          2^n water tiles and two shore tiles,
//   <name>.pal          entry 0 the water colour,
//   <name>.dat          the water tile table: header (n), 2^n templates.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../gfxtool/gfx_writer.h"
#include "platform/bytes.h"
#include "shared/terrain_tables.h"

namespace {

constexpr uint32_t SIDE = 64;  // texels; a power of two as the fillers need
constexpr int32_t ONE = 0x100000;      // one texture width in u and v
constexpr int32_t FAR = ONE - 0x1000;  // the last texel column, short of the wrap
constexpr uint32_t VARIANTS = 8, ENTRIES = 8, HEADER = 32;

struct Rgb {
  int r, g, b;
};

Rgb ParseColour(const std::string& hex) {
  const unsigned long v = std::stoul(hex, nullptr, 16);
  return {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
}

uint32_t Argb(const Rgb& c, int alpha) {
  const auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return clamp(alpha) << 24 | clamp(c.r) << 16 | clamp(c.g) << 8 | clamp(c.b);
}

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  return {int(a.r + (b.r - a.r) * t), int(a.g + (b.g - a.g) * t), int(a.b + (b.b - a.b) * t)};
}

// Tileable value noise: a lattice of `cells` per side, smoothly interpolated.
double Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}
double Noise(double x, double y, uint32_t cells, uint32_t seed) {
  const double fx = x * cells / SIDE, fy = y * cells / SIDE;
  const uint32_t x0 = uint32_t(fx) % cells, y0 = uint32_t(fy) % cells;
  const uint32_t x1 = (x0 + 1) % cells, y1 = (y0 + 1) % cells;
  double tx = fx - double(uint32_t(fx)), ty = fy - double(uint32_t(fy));
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  const double a = Hash(x0, y0, seed) + (Hash(x1, y0, seed) - Hash(x0, y0, seed)) * tx;
  const double b = Hash(x0, y1, seed) + (Hash(x1, y1, seed) - Hash(x0, y1, seed)) * tx;
  return a + (b - a) * ty;
}

double Pattern(const std::string& kind, uint32_t x, uint32_t y, uint32_t seed) {
  const double coarse = Noise(x, y, 4, seed), medium = Noise(x, y, 8, seed + 1), fine = Noise(x, y, 32, seed + 2);
  if (kind == "grass") return 0.25 * coarse + 0.25 * medium + 0.5 * (fine > 0.55 ? 1.0 : fine);
  if (kind == "sand") {
    const double ripple = 0.5 + 0.5 * __builtin_sin((double(y) + 4 * medium) * 6.2831853 * 4 / SIDE);
    return 0.35 * ripple + 0.35 * coarse + 0.3 * fine;
  }
  if (kind == "earth") return 0.5 * medium + 0.3 * fine + 0.2 * (coarse > 0.6 ? 1.0 : 0.0);
  // rock: slabs with dark cracks where the medium noise crosses its middle
  const double crack = __builtin_fabs(medium - 0.5) < 0.04 ? 1.0 : 0.0;
  return 0.45 * coarse + 0.3 * fine + 0.25 * (1.0 - crack) - 0.3 * crack;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

bool WriteImage(const std::string& path, const std::vector<std::vector<uint32_t>>& frames) {
  gfxwriter::ImageSet set;
  for (const auto& f : frames) set.Frames.push_back(gfxwriter::Frame::Argb(SIDE, SIDE, f));
  return WriteFile(path, gfxwriter::WriteGfx(set));
}

void PutTemplate(std::vector<uint8_t>& out, size_t offset, const TerrainTriangleTemplate& t) {
  const int32_t fields[6] = {t.U0, t.V0, t.U1, t.V1, t.U2, t.V2};
  for (int i = 0; i < 6; ++i) WriteU32(&out[offset + 4 * i], uint32_t(fields[i]));
  WriteU32(&out[offset + 24], t.TextureIndex);
  WriteU32(&out[offset + 28], t.ColourIndex);
}

struct TypeLine {
  char letter, overlay;
  Rgb base, second;
  std::string pattern;
};

// Plain texture: corners 0, 1, 2 at (1, 0), (0, 1), (0, 0) of the texture,
// moved by a variant's own offset so that neighbouring cells do not repeat.
TerrainTriangleTemplate Plain(uint32_t v, uint32_t texture, uint32_t colour) {
  const int32_t du = int32_t(v & 3) * (ONE / 4), dv = int32_t(v >> 2) * (ONE / 2);
  return {du + ONE, dv, du, dv + ONE, du, dv, texture, colour};
}

// Overlay opaque at the corners in `opaque` (bit i = corner i).
TerrainTriangleTemplate Overlay(uint32_t opaque, uint32_t v, uint32_t texture, uint32_t colour) {
  const int32_t dv = int32_t(v) * (ONE / 8);
  const auto u = [opaque](int corner) { return (opaque >> corner & 1) != 0 ? 0 : FAR; };
  return {u(0), dv, u(1), dv + ONE / 2, u(2), dv + ONE / 4, texture, colour};
}

int WriteVariant(const std::string& name, const std::vector<TypeLine>& types, const std::string& dir) {
  std::vector<uint32_t> palette(TERRAIN_TYPE_COUNT, 0xFF000000u);
  std::vector<uint8_t> table(HEADER + TERRAIN_TYPE_COUNT * VARIANTS * ENTRIES * 32, 0);
  WriteU32(&table[0], TERRAIN_TYPE_COUNT);
  std::vector<uint32_t> overlayOf(TERRAIN_TYPE_COUNT, TERRAIN_TYPE_COUNT);  // none: untextured
  for (const TypeLine& t : types) {
    const uint32_t type = uint32_t(t.letter - 'a'), overlay = uint32_t(t.overlay - 'a');
    if (type >= TERRAIN_TYPE_COUNT || overlay >= TERRAIN_TYPE_COUNT) {
      std::fprintf(stderr, "terraintool: letter out of a..z\n");
      return 1;
    }
    overlayOf[type] = overlay;
    std::vector<uint32_t> plain(SIDE * SIDE), blend(SIDE * SIDE);
    double r = 0, g = 0, b = 0;
    for (uint32_t y = 0; y < SIDE; ++y)
      for (uint32_t x = 0; x < SIDE; ++x) {
        double p = Pattern(t.pattern, x, y, type * 7 + 3);
        p = p < 0 ? 0 : p > 1 ? 1 : p;
        const Rgb c = Mix(t.second, t.base, p);
        r += c.r, g += c.g, b += c.b;
        plain[y * SIDE + x] = Argb(c, 255);
        blend[y * SIDE + x] = Argb(c, int(255 - (255 * x) / (SIDE - 1)));
      }
    const double n = SIDE * SIDE;
    palette[type] = Argb({int(r / n), int(g / n), int(b / n)}, 255);
    if (!WriteImage(dir + "/" + name + t.letter + ".gfx", {plain}) ||
        !WriteImage(dir + "/" + name + t.overlay + ".gfx", {blend}))
      return 1;
  }
  for (uint32_t type = 0; type < TERRAIN_TYPE_COUNT; ++type)
    for (uint32_t v = 0; v < VARIANTS; ++v) {
      const size_t block = HEADER + (type * VARIANTS + v) * ENTRIES * 32;
      const uint32_t ov = overlayOf[type];
      PutTemplate(table, block + 0 * 32, Plain(v, type, type));
      PutTemplate(table, block + 1 * 32, Overlay(0b001, v, ov, type));
      PutTemplate(table, block + 2 * 32, Overlay(0b010, v, ov, type));
      PutTemplate(table, block + 3 * 32, Overlay(0b011, v, ov, type));
      PutTemplate(table, block + 4 * 32, Overlay(0b010, v, ov, type));
      PutTemplate(table, block + 5 * 32, Overlay(0b001, v, ov, type));
    }
  return WriteFile(dir + "/" + name + ".pal", gfxwriter::WritePal(palette)) &&
                 WriteFile(dir + "/" + name + ".dat", table)
             ? 0
             : 1;
}

int WriteSet(const std::string& name, uint32_t bits, const Rgb& deep, const Rgb& light, int alpha,
             const std::string& dir) {
  const uint32_t tiles = 1u << bits;
  std::vector<std::vector<uint32_t>> frames;
  for (uint32_t f = 0; f < tiles + 2; ++f) {
    const bool shore = f >= tiles;
    std::vector<uint32_t> texels(SIDE * SIDE);
    for (uint32_t y = 0; y < SIDE; ++y)
      for (uint32_t x = 0; x < SIDE; ++x) {
        const double p = 0.6 * Noise(x, y, 8, 40 + f) + 0.4 * Noise(x, y, 16, 50 + f);
        const double crest = Noise(x, y, 16, 60 + f) > 0.78 ? 1.0 : 0.0;  // small bright caps
        const Rgb c = Mix(deep, shore ? Rgb{230, 236, 240} : light, shore ? 0.5 * p + 0.4 : p * 0.7 + 0.3 * crest);
        texels[y * SIDE + x] = Argb(c, shore ? alpha / 2 : alpha);
      }
    frames.push_back(texels);
  }
  std::vector<uint8_t> table(HEADER + tiles * 32, 0);
  WriteU32(&table[0], bits);
  for (uint32_t t = 0; t < tiles; ++t) {
    const int32_t du = int32_t(t) * (ONE / 4);
    PutTemplate(table, HEADER + t * 32, {du + ONE, 0, du, ONE, du, 0, t, 0});
  }
  return WriteImage(dir + "/" + name + ".gfx", frames) &&
                 WriteFile(dir + "/" + name + ".pal", gfxwriter::WritePal({Argb(deep, 255), Argb(light, 255)})) &&
                 WriteFile(dir + "/" + name + ".dat", table)
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: terraintool <source.txt> <out dir>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "terraintool: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string line, kind, name;
  std::vector<TypeLine> types;
  uint32_t bits = 0;
  Rgb deep{0, 0, 0}, light{0, 0, 0};
  int alpha = 255;
  while (std::getline(in, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "variant" || word == "set") {
      kind = word;
      words >> name;
    } else if (word == "type") {
      std::string letter, overlay, base, second, pattern;
      words >> letter >> overlay >> base >> second >> pattern;
      if (letter.size() != 1 || overlay.size() != 1 || pattern.empty()) {
        std::fprintf(stderr, "terraintool: bad type line: %s\n", line.c_str());
        return 1;
      }
      types.push_back({letter[0], overlay[0], ParseColour(base), ParseColour(second), pattern});
    } else if (word == "tiles") {
      words >> bits;
      if (bits > 8) bits = 8;
    } else if (word == "water") {
      std::string d, l;
      words >> d >> l >> alpha;
      deep = ParseColour(d);
      light = ParseColour(l);
    } else {
      std::fprintf(stderr, "terraintool: unknown line: %s\n", line.c_str());
      return 1;
    }
  }
  if (kind == "variant") return WriteVariant(name, types, argv[2]);
  if (kind == "set") return WriteSet(name, bits, deep, light, alpha, argv[2]);
  std::fprintf(stderr, "terraintool: no variant or set named\n");
  return 1;
}
