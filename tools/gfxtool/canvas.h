// A small ARGB canvas for the drawing recipes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx_writer.h"

namespace gfxtool {

// Pixels are stored row by row from the top. Rectangles are half open: x1 and y1 are the first
// column and row outside.
struct Canvas {
  int W, H;
  std::vector<uint32_t> Pixels;

  Canvas(int w, int h, uint32_t fill = 0) : W(w), H(h), Pixels(size_t(w) * h, fill) {}
  // Points off the canvas are dropped, so the shapes built on Set may reach over the edges.
  void Set(int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < W && y < H) Pixels[size_t(y) * W + x] = c;
  }
  // Unlike Set this does not test the position, so x and y must lie on the canvas.
  uint32_t Get(int x, int y) const { return Pixels[size_t(y) * W + x]; }
  void Fill(int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c);
  }
  void Outline(int x0, int y0, int x1, int y1, uint32_t c) {
    Fill(x0, y0, x1, y0 + 1, c);
    Fill(x0, y1 - 1, x1, y1, c);
    Fill(x0, y0, x0 + 1, y1, c);
    Fill(x1 - 1, y0, x1, y1, c);
  }
  // Light top and left, dark bottom and right (swapped for a sunken bevel).
  void Bevel(int x0, int y0, int x1, int y1, uint32_t light, uint32_t dark) {
    Fill(x0, y0, x1, y0 + 1, light);
    Fill(x0, y0, x0 + 1, y1, light);
    // The dark edges come last and so own the two corners they share with the light ones.
    Fill(x0, y1 - 1, x1, y1, dark);
    Fill(x1 - 1, y0, x1, y1, dark);
  }
  // Takes one step per pixel of the longer axis and includes both ends: from (0,0) to (4,2) the
  // rows are 0, 0, 1, 1, 2. With equal ends n is 0, and the test avoids dividing by it.
  void Line(int x0, int y0, int x1, int y1, uint32_t c) {
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i) Set(x0 + (n ? (x1 - x0) * i / n : 0), y0 + (n ? (y1 - y0) * i / n : 0), c);
  }
  // The rectangle must lie wholly on this canvas, as it is read through Get.
  Canvas Cut(int x, int y, int w, int h) const {
    Canvas out(w, h);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) out.Set(i, j, Get(x + i, y + j));
    return out;
  }
  gfxwriter::Frame ToFrame() const { return gfxwriter::Frame::Argb(uint32_t(W), uint32_t(H), Pixels); }
};

// Hexadecimal digits in 3 x 5 pixels, to label placeholder frames.
inline void DrawHex(Canvas& c, int x, int y, uint32_t value, int digits, uint32_t colour) {
  static const uint16_t kGlyphs[16] = {0x7b6f, 0x2c97, 0x73e7, 0x73cf, 0x5bc9, 0x79cf, 0x79ef, 0x7249,
                                       0x7bef, 0x7bcf, 0x7bed, 0x6bae, 0x7927, 0x6b6e, 0x79e7, 0x79e4};
  for (int d = 0; d < digits; ++d) {
    // Takes the highest digit first: for 0x1a with two digits the shifts are 4 and 0, giving 1 and
    // then a. Digits above the requested count are left out.
    const uint16_t g = kGlyphs[(value >> (4 * (digits - 1 - d))) & 0xf];
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (g & (1 << (14 - row * 3 - col))) c.Set(x + d * 4 + col, y + row, colour);
  }
}

}  // namespace gfxtool
