// Writes sample player pictures for the network start: picturetool <dir>
// <name>... lays <dir>/<name>.pcx, each 64 x 64 with a 256-colour palette
// (8-bit run-length encoded PCX), a face in colours taken from the name.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Makes one small picture per name on the command line and writes it as a PCX file. Picture paints
// palette indices into a pixel buffer, then builds header, encoded rows and palette in one byte
// vector, which main writes out unchanged. The shapes are the same for each name; only palette
// entries 1 to 16, the background stripes, depend on it, so the same name gives the same file.
constexpr int kSide = 64;

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

std::vector<uint8_t> Picture(const std::string& name) {
  uint32_t seed = 2166136261u;
  for (char c : name) seed = (seed ^ uint8_t(c)) * 16777619u;
  std::vector<uint8_t> pixels(kSide * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - 32, dy = y - 30;
      uint8_t index = uint8_t(1 + (y / 4) % 16);  // background stripes
      if (dx * dx + dy * dy < 22 * 22) index = 20;  // face
      // The eyes, around (23, 24) and (41, 24). Later tests overwrite earlier ones, so the
      // features must follow the face.
      if ((dx + 9) * (dx + 9) + (dy + 6) * (dy + 6) < 9 || (dx - 9) * (dx - 9) + (dy + 6) * (dy + 6) < 9) index = 21;
      if (dy > 8 && dy < 12 && dx > -10 && dx < 10) index = 22;  // mouth
      pixels[size_t(y * kSide + x)] = index;
    }
  }
  std::vector<uint8_t> out(128, 0);
  out[0] = 10;  // ZSoft
  out[1] = 5;   // version with a 256-colour palette
  out[2] = 1;   // run-length encoded
  out[3] = 8;   // bits per pixel and plane
  // PCX stores the last column and row, not the size: 63 for 64 pixels.
  Put16(out, 8, kSide - 1);
  Put16(out, 10, kSide - 1);
  Put16(out, 12, 72);
  Put16(out, 14, 72);
  out[65] = 1;  // planes
  Put16(out, 66, kSide);
  Put16(out, 68, 1);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide;) {
      const uint8_t value = pixels[size_t(y * kSide + x)];
      int run = 1;
      while (x + run < kSide && run < 63 && pixels[size_t(y * kSide + x + run)] == value) ++run;
      // The two top bits mark a count byte, which leaves six bits for the count, hence the limit
      // of 63. The first row, 64 pixels of index 1, becomes ff 01 01.
      if (run > 1 || value >= 0xc0) out.push_back(uint8_t(0xc0 | run));
      out.push_back(value);
      x += run;
    }
  }
  out.push_back(0x0c);
  for (int i = 0; i < 256; ++i) {
    uint8_t r = uint8_t(i * 3), g = uint8_t(i * 5), b = uint8_t(i * 7);
    if (i >= 1 && i <= 16) {
      // At most 127 + 96 = 223, so no stripe colour wraps.
      r = uint8_t((seed >> 16) & 0xff) / 2 + uint8_t(i * 6);
      g = uint8_t((seed >> 8) & 0xff) / 2 + uint8_t(i * 4);
      b = uint8_t(seed & 0xff) / 2 + uint8_t(i * 2);
    } else if (i == 20) {
      r = 0xf0, g = 0xc8, b = 0x90;
    } else if (i == 21 || i == 22) {
      r = g = b = 0x20;
    }
    out.insert(out.end(), {r, g, b});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: picturetool <dir> <name>...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string path = std::string(argv[1]) + "/" + argv[i] + ".pcx";
    const std::vector<uint8_t> bytes = Picture(argv[i]);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file) std::fclose(file);
    if (!ok) {
      std::fprintf(stderr, "picturetool: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
