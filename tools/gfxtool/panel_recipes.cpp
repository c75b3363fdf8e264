// The game screen's art: the side panel sets, the resource gauges, the
// research page's technology icons and the dialog backgrounds, drawn from the
// sizes of a small text source (data/panel/panel.txt).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "canvas.h"
#include "recipes.h"

namespace gfxtool {

namespace {

constexpr uint32_t kPanelFrames = 0xac;
constexpr uint32_t kMetal = 0xFF3A4450, kMetalLight = 0xFF8090A0, kMetalDark = 0xFF141A20;
constexpr uint32_t kSlot = 0xFF1C242C, kButton = 0xFF50606E, kPressed = 0xFFB08030, kLabel = 0xFFE0E8F0;

uint32_t Shade(uint32_t base, int32_t step) {
  uint32_t out = base & 0xFF000000;
  for (uint32_t shift = 0; shift < 24; shift += 8) {
    int32_t c = int32_t((base >> shift) & 0xFF) + step;
    c = c < 0 ? 0 : (c > 255 ? 255 : c);
    out |= uint32_t(c) << shift;
  }
  return out;
}

// Brushed metal with a bevel: the panel's surface.
Canvas Plate(int w, int h, uint32_t base = kMetal) {
  Canvas c(std::max(w, 1), std::max(h, 1));
  for (int y = 0; y < c.H; ++y)
    for (int x = 0; x < c.W; ++x) c.Set(x, y, Shade(base, int32_t((x * 13 + y * 7) % 9) - 4));
  if (w >= 2 && h >= 2) c.Bevel(0, 0, w, h, kMetalLight, kMetalDark);
  return c;
}

// A sunken slot inside a plate.
void Slot(Canvas& c, int x0, int y0, int x1, int y1) {
  c.Fill(x0, y0, x1, y1, kSlot);
  c.Bevel(x0, y0, x1, y1, kMetalDark, kMetalLight);
}

// A raised button face, or its pressed state, labelled with a hex number.
Canvas ButtonFace(int w, int h, bool pressed, uint32_t label) {
  Canvas c = Plate(w, h, pressed ? kPressed : kButton);
  if (pressed && w >= 2 && h >= 2) c.Bevel(0, 0, w, h, kMetalDark, kMetalLight);
  if (w >= 12 && h >= 7) DrawHex(c, w / 2 - 4, h / 2 - 2, label & 0xff, 2, kLabel);
  return c;
}

struct PanelSetSizes {
  int Height, W0, W1, W2, H2, H36, H3, H37, H4, H5, W6, H6, W7, H7, W34, H34, W32, H32, W33;
};

struct PanelSource {
  PanelSetSizes Sets[3];
  int TechWidth = 48, TechHeight = 40;
  bool Ok = false;
};

PanelSource ReadPanelSource(const std::string& path) {
  PanelSource source;
  std::ifstream in(path);
  std::string line;
  uint32_t sets = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "set") {
      int n = -1;
      PanelSetSizes s{};
      words >> n >> s.Height >> s.W0 >> s.W1 >> s.W2 >> s.H2 >> s.H36 >> s.H3 >> s.H37 >> s.H4 >> s.H5 >> s.W6 >>
          s.H6 >> s.W7 >> s.H7 >> s.W34 >> s.H34 >> s.W32 >> s.H32 >> s.W33;
      if (!words || n < 0 || n > 2) return source;
      source.Sets[n] = s;
      ++sets;
    } else if (kind == "tech") {
      words >> source.TechWidth >> source.TechHeight;
      if (!words) return source;
    }
  }
  source.Ok = sets == 3;
  return source;
}

constexpr uint32_t kEdge = 6;  // the pop-up frames' corner and edge thickness

// The minimap's colours: terrain types 0-25, selection 32, player colours
// 33-40, ground and resources 64-66.
gfxwriter::Palette MinimapPalette() {
  gfxwriter::Palette p{};
  for (uint32_t t = 0; t < 26; ++t) p[t] = Shade(0xFF406030, int32_t(t * 5) - 40);
  p[32] = 0xFFFFFFFF;
  constexpr uint32_t kPlayers[9] = {0xFF808080, 0xFF3060E0, 0xFFE03030, 0xFF30C040, 0xFFE0D030,
                                    0xFFC040C0, 0xFF30C0C0, 0xFFE08030, 0xFFF0F0F0};
  for (uint32_t c = 0; c < 9; ++c) p[32 + c] = kPlayers[c];
  p[32] = 0xFFFFFFFF;
  p[64] = 0xFF5A7040;
  p[65] = 0xFFD0B040;
  p[66] = 0xFF40A0D0;
  for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i)
    if (p[i] == 0) p[i] = 0xFF000000;
  return p;
}

}  // namespace

bool PanelSourceReadable(const std::string& path) { return ReadPanelSource(path).Ok; }

gfxwriter::ImageSet PanelGraphics(const std::string& source, uint32_t set) {
  const PanelSource src = ReadPanelSource(source);
  gfxwriter::ImageSet out;
  if (!src.Ok || set > 2) return out;
  const PanelSetSizes& s = src.Sets[set];
  std::vector<Canvas> frames(kPanelFrames, Canvas(1, 1, 0xFF000000));
  const int y4 = s.H2 + s.H36 + s.H3 + s.H37 + s.H4;
  const int lower = s.Height - y4 - s.H5;

  frames[0] = Plate(s.W0, s.Height);
  frames[1] = Plate(s.W1, s.Height);
  frames[2] = Plate(s.W2, s.H2);
  // The menu band: the two buttons' faces at the left, the clock's slot at the right.
  frames[3] = Plate(s.W2, s.H3);
  frames[4] = Plate(s.W2, s.H4);
  frames[5] = Plate(s.W2, s.H5);
  // The resource bar: a caption slot and three gauge slots.
  frames[6] = Plate(s.W6, s.H6);
  frames[7] = Plate(s.W7, s.H7);
  const int small = 18, tall = std::max(8, s.H3 - 6);
  frames[8] = ButtonFace(small, tall, true, 0x08);
  frames[9] = Plate(std::max(40, s.W2 / 3), tall, kSlot);
  frames[0xa] = ButtonFace(14, 10, true, 0x0a);
  frames[0xb] = ButtonFace(small, tall, true, 0x0b);
  const int tabWidth = 26, tabHeight = std::max(8, s.H7 - 6);
  for (uint32_t k = 0; k < 4; ++k) frames[0xc + k] = ButtonFace(tabWidth, tabHeight, true, 0xc + k);
  // Two pop-up frame sets: corners, then edges, kEdge thick.
  for (uint32_t base : {0x10u, 0x18u}) {
    const uint32_t tone = base == 0x10 ? 0xFF506070 : 0xFF605040;
    frames[base + 0] = Plate(kEdge, kEdge, tone);
    frames[base + 1] = Plate(kEdge, kEdge, tone);
    frames[base + 2] = Plate(16, kEdge, tone);
    frames[base + 3] = Plate(kEdge, 16, tone);
    frames[base + 4] = Plate(kEdge, 16, tone);
    frames[base + 5] = Plate(kEdge, kEdge, tone);
    frames[base + 6] = Plate(kEdge, kEdge, tone);
    frames[base + 7] = Plate(16, kEdge, tone);
  }
  frames[0x20] = Plate(s.W32, s.H32, kSlot);
  frames[0x21] = ButtonFace(s.W33, s.H32, false, 0x21);
  frames[0x22] = ButtonFace(s.W34, s.H34, false, 0x22);
  frames[0x23] = Plate(16, 16, 0xFF202830);
  frames[0x24] = Canvas(s.W2, s.H36, 0xFF000000);
  frames[0x25] = Plate(s.W2, s.H37, kSlot);
  frames[0x26] = Plate(s.W6, s.H6, 0xFF404838);
  frames[0x27] = Plate(s.W7, s.H7, 0xFF404838);
  for (uint32_t k = 0; k < 6; ++k) frames[0x28 + k] = ButtonFace(tabWidth, tabHeight, true, 0x28 + k);
  // The control-group buttons and the editor tools, normal and pressed.
  for (uint32_t k = 0; k < 8; ++k) {
    frames[0x2e + 4 * k] = ButtonFace(28, 20, false, k + 1);
    frames[0x2f + 4 * k] = ButtonFace(28, 20, true, k + 1);
  }
  for (uint32_t f = 0x7e; f <= 0xa1; ++f) frames[f] = ButtonFace(28, 20, (f & 1) != 0, f);
  frames[0xa6] = Plate(s.W2, std::max(1, lower), 0xFF2A323A);
  frames[0xa7] = ButtonFace(20, 16, false, 0xa7);
  frames[0xa8] = ButtonFace(20, 16, true, 0xa8);
  for (uint32_t f = 0xa9; f <= 0xab; ++f) frames[f] = ButtonFace(20, 16, false, f);

  // The bands hold their widgets' wells.
  Slot(frames[3], s.W0 + 2, 2, s.W0 + 4 + 2 * small + 4, s.H3 - 2);
  constexpr int kColumns[4] = {5, 36, 66, 97};
  for (uint32_t k = 0; k < 8; ++k) {
    const int x = kColumns[k % 4] - s.W0, y = (k < 4 ? 17 : 40);
    Slot(frames[4], x - 1, y - 1, x + 29, y + 21);
  }
  Slot(frames[6], 2, 3, s.W6 - 2, s.H6 - 3);
  Slot(frames[7], 2, 2, s.W7 - 2, s.H7 - 2);

  out.Palettes.push_back(MinimapPalette());
  for (uint32_t f = 0; f < kPanelFrames; ++f) {
    if (f == 0x24) {
      std::vector<uint8_t> pixels(size_t(s.W2) * s.H36, 64);
      out.Frames.push_back(gfxwriter::Frame::Indexed(uint32_t(s.W2), uint32_t(s.H36), 0, pixels));
      continue;
    }
    out.Frames.push_back(frames[f].ToFrame());
  }
  return out;
}

// Three gauges of 22 frames each: body ends and middle, six fill colour sets
// of three pieces, and the mark.
gfxwriter::ImageSet DiagramGraphics(const std::string& source, uint32_t set) {
  const PanelSource src = ReadPanelSource(source);
  gfxwriter::ImageSet out;
  if (!src.Ok || set > 2) return out;
  const int h = 7;
  constexpr uint32_t kBodies[3] = {0xFF304860, 0xFF403828, 0xFF284030};
  constexpr uint32_t kFills[6] = {0xFF30C040, 0xFF80C030, 0xFFC0C030, 0xFFD09030, 0xFFD06030, 0xFFD03030};
  for (uint32_t g = 0; g < 3; ++g) {
    out.Frames.push_back(Plate(3, h, kBodies[g]).ToFrame());
    out.Frames.push_back(Canvas(1, h, kSlot).ToFrame());
    out.Frames.push_back(Plate(3, h, kBodies[g]).ToFrame());
    for (uint32_t c = 0; c < 6; ++c) {
      Canvas cap(1, h - 2, Shade(kFills[c], -30));
      Canvas middle(1, h - 2, kFills[c]);
      middle.Set(0, 0, Shade(kFills[c], 40));
      out.Frames.push_back(cap.ToFrame());
      out.Frames.push_back(middle.ToFrame());
      out.Frames.push_back(cap.ToFrame());
    }
    out.Frames.push_back(Canvas(1, h, 0xFFF0F0F0).ToFrame());
  }
  // The fill frames stand one pixel below the body's top.
  for (gfxwriter::Frame& f : out.Frames)
    if (f.Height == h - 2) {
      f.Height = h;
      f.StoredY = 1;
    }
  return out;
}

// Frame 0 the tab's size; one icon per technology number after it.
gfxwriter::ImageSet TechGraphics(const std::string& source) {
  const PanelSource src = ReadPanelSource(source);
  gfxwriter::ImageSet out;
  if (!src.Ok) return out;
  gfxwriter::Palette p{};
  for (uint32_t i = 0; i < 16; ++i) p[i] = Shade(0xFF283848, int32_t(i * 10));
  p[16] = kLabel;
  for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i)
    if (p[i] == 0) p[i] = 0xFF000000;
  out.Palettes.push_back(p);
  const uint32_t w = uint32_t(src.TechWidth), h = uint32_t(src.TechHeight);
  for (uint32_t t = 0; t < 64; ++t) {
    Canvas c(int(w), int(h), 0);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) c.Set(int(x), int(y), 4 + (x + y + t) % 6);
    c.Bevel(0, 0, int(w), int(h), 14, 1);
    DrawHex(c, int(w) / 2 - 4, int(h) / 2 - 2, t, 2, 16);
    std::vector<uint8_t> pixels(c.Pixels.begin(), c.Pixels.end());
    out.Frames.push_back(gfxwriter::Frame::Indexed(w, h, 0, pixels));
  }
  return out;
}

// The dialog backgrounds: the research page (by the tech tab size), the
// message dialog, the options pages and the help dialog; then the results page's two.
gfxwriter::ImageSet WindowImageGraphics(const std::string& source) {
  const PanelSource src = ReadPanelSource(source);
  gfxwriter::ImageSet out;
  if (!src.Ok) return out;
  gfxwriter::Palette p{};
  for (uint32_t i = 0; i < 32; ++i) p[i] = Shade(0xE0202830, int32_t(i * 4));
  p[40] = kMetalLight;
  p[41] = kMetalDark;
  for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i)
    if (p[i] == 0) p[i] = 0xFF000000;
  out.Palettes.push_back(p);
  // Frames 4 and 5: the results page's backgrounds of its table and its chart view.
  const uint32_t sizes[6][2] = {{uint32_t(7 * src.TechWidth + 64), uint32_t(src.TechHeight + 264)},
                                {456, 200}, {448, 332}, {448, 332}, {600, 356}, {600, 356}};
  for (const auto& size : sizes) {
    Canvas c{int(size[0]), int(size[1]), 0};
    const uint32_t tone = &size == &sizes[5] ? 10 : 6;
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) c.Set(x, y, tone + uint32_t((x / 4 + y / 4) % 3));
    c.Bevel(0, 0, c.W, c.H, 40, 41);
    c.Bevel(1, 1, c.W - 1, c.H - 1, 40, 41);
    std::vector<uint8_t> pixels(c.Pixels.begin(), c.Pixels.end());
    out.Frames.push_back(gfxwriter::Frame::Indexed(size[0], size[1], 0, pixels));
  }
  return out;
}

}  // namespace gfxtool
