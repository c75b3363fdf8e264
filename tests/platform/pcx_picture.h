// A PCX writer and run expander for tests, written apart from the module's
// codec so that the two check each other.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace test_support {

struct PcxPictureRecipe {
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t planes = 1;        // 1: 8-bit with a palette, 3: 24-bit
  uint32_t bytesPerLine = 0;  // 0: the width rounded up to even
  bool runsCrossLines = false;
  // Sample of plane p at (x, y); 8-bit pictures give the palette index.
  std::function<uint8_t(uint32_t x, uint32_t y, uint32_t plane)> sample;
  // Palette colour i as 0xRRGGBB.
  std::function<uint32_t(uint32_t i)> colour = [](uint32_t i) { return i * 0x010203u & 0xffffffu; };
};

inline std::vector<uint8_t> WritePcxPicture(const PcxPictureRecipe& recipe) {
  const uint32_t bytesPerLine = recipe.bytesPerLine ? recipe.bytesPerLine : recipe.width + (recipe.width & 1);
  std::vector<uint8_t> file(128, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    file[at] = uint8_t(v);
    file[at + 1] = uint8_t(v >> 8);
  };
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 8;
  put16(8, recipe.width - 1);
  put16(10, recipe.height - 1);
  file[65] = uint8_t(recipe.planes);
  put16(66, bytesPerLine);
  put16(68, 1);

  std::vector<uint8_t> stream;
  for (uint32_t y = 0; y < recipe.height; ++y)
    for (uint32_t p = 0; p < recipe.planes; ++p)
      for (uint32_t x = 0; x < bytesPerLine; ++x) stream.push_back(x < recipe.width ? recipe.sample(x, y, p) : 0);
  const size_t lineBytes = recipe.runsCrossLines ? stream.size() : bytesPerLine;
  for (size_t line = 0; line < stream.size(); line += lineBytes) {
    for (size_t i = line; i < line + lineBytes;) {
      size_t run = 1;
      while (i + run < line + lineBytes && run < 63 && stream[i + run] == stream[i]) ++run;
      if (run > 1 || stream[i] >= 0xc0) file.push_back(uint8_t(0xc0 | run));
      file.push_back(stream[i]);
      i += run;
    }
  }
  if (recipe.planes == 1) {
    file.push_back(12);
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t c = recipe.colour(i);
      file.push_back(uint8_t(c >> 16));
      file.push_back(uint8_t(c >> 8));
      file.push_back(uint8_t(c));
    }
  }
  return file;
}

// The decoded bytes of a PCX file's run-length data in file order (line by
// line, plane by plane, padding included), at most `count` of them.
inline std::vector<uint8_t> ExpandPcxRuns(const std::vector<uint8_t>& file, size_t dataEnd, size_t count) {
  std::vector<uint8_t> out;
  for (size_t i = 128; i < dataEnd && out.size() < count;) {
    size_t run = 1;
    uint8_t value = file[i++];
    if (value >= 0xc0) {
      run = value & 0x3f;
      if (i >= dataEnd) break;
      value = file[i++];
    }
    out.insert(out.end(), run, value);
  }
  if (out.size() > count) out.resize(count);
  return out;
}

}  // namespace test_support
