// overlaytool: the image set and frame table of the map view's overlays from
// a text source.
//   overlaytool SOURCE OUT.gfx OUT.dat
// Source lines (# starts a comment; numbers decimal or 0x hex):
//   frames N                          the set holds N pictures (unnamed ones are 1 x 1 clear)
//   rect N W H ARGB                   a filled rectangle
//   box N W H ARGB                    a rectangle outline, two pixels thick, clear inside
//   corner N W H ARGB tl|tr|bl|br     an L of two-pixel strokes opening toward the rectangle
//   edge N h|v THICK ARGB             pictures N to N+2: start cap, tile, end cap
//   bar N h|v THICK ARGB              pictures N to N+9: start cap, empty tile, end cap,
//                                     then seven fill tiles from red to green
//   gauge N SIZE ARGB                 pictures N to N+17: the body, then 17 fill levels
//   marker N cross|ring|dot|diamond|square SIZE ARGB
//   entry I FLAGS FRAME DX DY         entry I of the frame table
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../gfxtool/gfx_writer.h"

namespace {

struct Picture {
  uint32_t width = 1, height = 1;
  std::vector<uint32_t> argb = std::vector<uint32_t>(1, 0);
};

Picture Blank(uint32_t w, uint32_t h) {
  Picture p;
  p.width = w;
  p.height = h;
  p.argb.assign(size_t(w) * h, 0);
  return p;
}

void Put(Picture& p, int32_t x, int32_t y, uint32_t c) {
  if (x >= 0 && y >= 0 && uint32_t(x) < p.width && uint32_t(y) < p.height) p.argb[size_t(y) * p.width + x] = c;
}

void Fill(Picture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) Put(p, x, y, c);
}

Picture Rect(uint32_t w, uint32_t h, uint32_t c) {
  Picture p = Blank(w, h);
  Fill(p, 0, 0, int32_t(w), int32_t(h), c);
  return p;
}

Picture Outline(uint32_t w, uint32_t h, uint32_t c) {
  Picture p = Blank(w, h);
  const int32_t W = int32_t(w), H = int32_t(h);
  Fill(p, 0, 0, W, 2, c);
  Fill(p, 0, H - 2, W, H, c);
  Fill(p, 0, 0, 2, H, c);
  Fill(p, W - 2, 0, W, H, c);
  return p;
}

Picture Corner(uint32_t w, uint32_t h, uint32_t c, const std::string& where) {
  Picture p = Blank(w, h);
  const int32_t W = int32_t(w), H = int32_t(h);
  const bool top = where[0] == 't', left = where[1] == 'l';
  // The strokes lie on the far side from the rectangle the corner frames.
  Fill(p, 0, top ? 0 : H - 2, W, top ? 2 : H, c);
  Fill(p, left ? 0 : W - 2, 0, left ? 2 : W, H, c);
  return p;
}

constexpr uint32_t EMPTY_TILE = 0xA0202020;
constexpr uint32_t TILE_LENGTH = 8;
constexpr uint32_t FILL_STEPS[7] = {0xFFD02020, 0xFFD05020, 0xFFD09020, 0xFFD0C820,
                                    0xFFA0D020, 0xFF60D020, 0xFF20D040};

// Along the bar: caps two pixels long; tiles eight, so that a long edge takes
// few draws (the last tile is cut at the end).
Picture BarPiece(bool horizontal, uint32_t thick, uint32_t length, uint32_t c) {
  return horizontal ? Rect(length, thick, c) : Rect(thick, length, c);
}

Picture GaugeLevel(uint32_t size, uint32_t level, uint32_t c) {
  Picture p = Blank(size, size);
  const int32_t inside = int32_t(size) - 4;
  const int32_t lit = inside * int32_t(level) / 17;
  Fill(p, 2, 2 + inside - lit, 2 + inside, 2 + inside, c);
  return p;
}

Picture Marker(const std::string& shape, uint32_t size, uint32_t c) {
  Picture p = Blank(size, size);
  const int32_t s = int32_t(size), m = s / 2;
  for (int32_t y = 0; y < s; ++y)
    for (int32_t x = 0; x < s; ++x) {
      const int32_t dx = x - m, dy = y - m, d2 = dx * dx + dy * dy;
      bool on = false;
      if (shape == "cross") on = std::abs(dx) <= 0 || std::abs(dy) <= 0;
      else if (shape == "ring") on = d2 <= m * m && d2 >= (m - 2) * (m - 2);
      else if (shape == "dot") on = d2 <= m * m;
      else if (shape == "diamond") on = std::abs(dx) + std::abs(dy) <= m;
      else if (shape == "square") on = x < 2 || y < 2 || x >= s - 2 || y >= s - 2;
      if (on) Put(p, x, y, c);
    }
  return p;
}

struct Entry {
  uint32_t flags, frame;
  int32_t dx, dy;
};

uint32_t Number(const std::string& word) { return uint32_t(std::stoul(word, nullptr, 0)); }
int32_t Signed(const std::string& word) { return int32_t(std::stol(word, nullptr, 0)); }

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

bool Compile(std::istream& in, std::map<uint32_t, Picture>& pictures, std::map<uint32_t, Entry>& entries,
             uint32_t& frames) {
  std::string line;
  uint32_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    try {
      const std::string& op = w[0];
      if (op == "frames" && w.size() == 2) {
        frames = Number(w[1]);
      } else if (op == "rect" && w.size() == 5) {
        pictures[Number(w[1])] = Rect(Number(w[2]), Number(w[3]), Number(w[4]));
      } else if (op == "box" && w.size() == 5) {
        pictures[Number(w[1])] = Outline(Number(w[2]), Number(w[3]), Number(w[4]));
      } else if (op == "corner" && w.size() == 6 && w[5].size() == 2) {
        pictures[Number(w[1])] = Corner(Number(w[2]), Number(w[3]), Number(w[4]), w[5]);
      } else if ((op == "edge" || op == "bar") && w.size() == 5) {
        const uint32_t n = Number(w[1]), thick = Number(w[3]), c = Number(w[4]);
        const bool h = w[2] == "h";
        pictures[n] = BarPiece(h, thick, 2, c);
        pictures[n + 1] = BarPiece(h, thick, TILE_LENGTH, op == "bar" ? EMPTY_TILE : c);
        pictures[n + 2] = BarPiece(h, thick, 2, c);
        if (op == "bar")
          for (uint32_t k = 0; k < 7; ++k) pictures[n + 3 + k] = BarPiece(h, thick, TILE_LENGTH, FILL_STEPS[k]);
      } else if (op == "gauge" && w.size() == 4) {
        const uint32_t n = Number(w[1]), size = Number(w[2]), c = Number(w[3]);
        Picture body = Outline(size, size, c);
        Fill(body, 2, 2, int32_t(size) - 2, int32_t(size) - 2, EMPTY_TILE);
        pictures[n] = body;
        for (uint32_t level = 1; level <= 17; ++level)
          pictures[n + level] = GaugeLevel(size, level, FILL_STEPS[(level - 1) * 7 / 17]);
      } else if (op == "marker" && w.size() == 5) {
        pictures[Number(w[1])] = Marker(w[2], Number(w[3]), Number(w[4]));
      } else if (op == "entry" && w.size() == 6) {
        entries[Number(w[1])] = {Number(w[2]), Number(w[3]), Signed(w[4]), Signed(w[5])};
      } else {
        std::fprintf(stderr, "overlaytool: line %u: cannot read \"%s\"\n", number, line.c_str());
        return false;
      }
    } catch (const std::exception&) {
      std::fprintf(stderr, "overlaytool: line %u: bad number in \"%s\"\n", number, line.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: overlaytool SOURCE OUT.gfx OUT.dat\n");
    return 2;
  }
  std::ifstream source(argv[1]);
  if (!source) {
    std::fprintf(stderr, "overlaytool: cannot open %s\n", argv[1]);
    return 1;
  }
  std::map<uint32_t, Picture> pictures;
  std::map<uint32_t, Entry> entries;
  uint32_t frames = 0;
  if (!Compile(source, pictures, entries, frames)) return 1;
  if (!pictures.empty()) frames = std::max(frames, pictures.rbegin()->first + 1);

  gfxwriter::ImageSet set;
  for (uint32_t i = 0; i < frames; ++i) {
    const auto found = pictures.find(i);
    const Picture p = found != pictures.end() ? found->second : Picture{};
    set.Frames.push_back(gfxwriter::Frame::Argb(p.width, p.height, p.argb));
  }
  const uint32_t count = entries.empty() ? 0 : entries.rbegin()->first + 1;
  std::vector<uint8_t> table(4 + 16 * size_t(count), 0);
  for (const auto& [index, e] : entries) {
    uint8_t* at = &table[4 + 16 * size_t(index)];
    WriteU32(at, e.flags);
    WriteU32(at + 4, e.frame);
    WriteU32(at + 8, uint32_t(e.dx));
    WriteU32(at + 12, uint32_t(e.dy));
  }
  if (!WriteFile(argv[2], gfxwriter::WriteGfx(set)) || !WriteFile(argv[3], table)) {
    std::fprintf(stderr, "overlaytool: cannot write %s or %s\n", argv[2], argv[3]);
    return 1;
  }
  return 0;
}
