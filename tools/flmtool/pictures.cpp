// PNG input and output, and the drawn intro frames.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "flmtool.h"

namespace flmtool {

// Reads in two steps: the first call yields the size, from which the buffer is allocated, and the
// second decodes into it. On failure error holds the path and libpng's message.
bool ReadPng(const std::string& path, Picture& picture, std::string& error) {
  png_image image;
  // libpng's simplified interface expects a cleared structure with only the version set before the
  // first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_BGRA;  // little-endian ARGB dwords
  picture.width = image.width;
  picture.height = image.height;
  picture.argb.assign(size_t(image.width) * image.height, 0);
  // A row stride of 0 means rows packed without gaps, which matches the layout of argb.
  if (!png_image_finish_read(&image, nullptr, picture.argb.data(), 0, nullptr)) {
    error = path + ": " + image.message;
    // Releases what the first step allocated, as the image is given up here.
    png_image_free(&image);
    return false;
  }
  // The alpha is overwritten and not blended, so a transparent pixel shows its stored colour.
  for (uint32_t& c : picture.argb) c |= 0xff000000u;  // movies are opaque
  return true;
}

bool WritePng(const std::string& path, const Picture& picture, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_BGRA;
  // The zero after the path asks for no conversion to 8 bits, as the pixels already have 8 bits
  // per channel. The next zero is the packed row stride, as in ReadPng.
  if (!png_image_write_to_file(&image, path.c_str(), 0, picture.argb.data(), 0, nullptr)) {
    error = path + ": " + image.message;
    return false;
  }
  return true;
}

namespace {

// 5 x 7 glyphs of the letters of the name.
struct Glyph {
  char letter;
  const char* rows[7];
};
constexpr Glyph GLYPHS[] = {
    {'V', {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {'t', {".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
};
constexpr const char* NAME = "Vostrak";
constexpr int CELL = 12;                 // pixels per glyph cell
constexpr int GLYPH_ADVANCE = 6 * CELL;  // five cells and a gap

// Letters are matched with their case. A null result makes InName leave a gap in place of the
// letter.
const Glyph* FindGlyph(char c) {
  for (const Glyph& g : GLYPHS)
    if (g.letter == c) return &g;
  return nullptr;
}

// Works backwards from a pixel to the glyph cell that covers it. A pixel 90 to the right of left
// is in letter 90 / 72 = 1, at column 18 / 12 = 1.
bool InName(int x, int y, int left, int top) {
  // The left edge must be tested before the division, which rounds towards zero and would count
  // pixels just left of the name as letter 0.
  if (x < left || y < top || y >= top + 7 * CELL) return false;
  const int letter = (x - left) / GLYPH_ADVANCE;
  if (letter >= int(std::strlen(NAME))) return false;
  const int column = ((x - left) % GLYPH_ADVANCE) / CELL;
  // The sixth column is the gap between letters and has no entry in the glyph rows.
  if (column >= 5) return false;
  const Glyph* glyph = FindGlyph(NAME[letter]);
  return glyph != nullptr && glyph->rows[(y - top) / CELL][column] == '#';
}

// Eases from 0 at edge0 to 1 at edge1 and holds those values outside. The slope is zero at both
// ends, so movements start and stop softly: a quarter of the way gives 0.15625. The edges must
// differ, as their distance is the divisor.
double Smooth(double edge0, double edge1, double v) {
  const double t = std::clamp((v - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Clamping each channel keeps a value below 0 or above 255 from spilling into its neighbour's
// bits.
uint32_t Pack(double r, double g, double b) {
  auto channel = [](double v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
  return 0xff000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

}  // namespace

Picture DrawIntroFrame(uint32_t frame, uint32_t frameCount) {
  Picture picture{INTRO_WIDTH, INTRO_HEIGHT, std::vector<uint32_t>(size_t(INTRO_WIDTH) * INTRO_HEIGHT)};
  // Runs from 0 on the first frame to exactly 1 on the last, where the fade out has reached black.
  // A film of one frame would otherwise divide by zero.
  const double t = frameCount > 1 ? double(frame) / double(frameCount - 1) : 1.0;
  const double fadeIn = Smooth(0.0, 0.35, t);
  const double fadeOut = 1.0 - Smooth(0.88, 1.0, t);
  // At -0.2 the band's centre lies off the picture, since the position it is compared with is
  // never below 0.
  const double sweep = -0.2 + 1.4 * Smooth(0.40, 0.75, t);  // position of the light band, 0..1 across
  // The gap after the last letter is not counted, so the name is truly centred.
  const int nameWidth = int(std::strlen(NAME)) * GLYPH_ADVANCE - CELL;
  const int left = (int(INTRO_WIDTH) - nameWidth) / 2;
  const int top = (int(INTRO_HEIGHT) - 7 * CELL) / 2;
  for (uint32_t y = 0; y < INTRO_HEIGHT; ++y) {
    const double v = double(y) / INTRO_HEIGHT;
    // A night sky that warms towards a horizon glow below the name.
    const double glow = std::exp(-std::pow((v - 0.72) * 5.0, 2)) * (0.3 + 0.7 * fadeIn);
    for (uint32_t x = 0; x < INTRO_WIDTH; ++x) {
      const double u = double(x) / INTRO_WIDTH;
      double r = 8 + 90 * glow, g = 10 + 40 * glow, b = 30 + 30 * (1 - v) + 10 * glow;
      if (InName(int(x), int(y), left, top)) {
        const double shade = double(int(y) - top) / (7 * CELL);  // gold at the top, copper below
        // Adding 0.3 * v slants the band: its centre moves left further down the picture. The
        // light falls to about 37 percent at a ninth of the width from the centre.
        const double band = std::exp(-std::pow((u + 0.3 * v - sweep) * 9.0, 2));
        const double lit = fadeIn;
        // Mixes the sky with the letter's colour, so the name emerges from the background as
        // fadeIn rises from 0 to 1.
        r = r * (1 - lit) + lit * (250 - 60 * shade + 5 * band);
        g = g * (1 - lit) + lit * (205 - 110 * shade + 50 * band);
        b = b * (1 - lit) + lit * (90 - 60 * shade + 160 * band);
      }
      picture.argb[size_t(y) * INTRO_WIDTH + x] = Pack(r * fadeOut, g * fadeOut, b * fadeOut);
    }
  }
  return picture;
}

}  // namespace flmtool
