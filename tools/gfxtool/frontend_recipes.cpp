// The front end's graphics of the sample game: the menu picture tiled behind
// the menu page and the menu pages' backgrounds, the statistics panel of the game screen, and the room's
// texture set with its face colours.
#include "recipes.h"

namespace gfxtool {

namespace {

uint32_t Shade(uint32_t base, int32_t step) {
  uint32_t out = base & 0xFF000000;
  for (uint32_t shift = 0; shift < 24; shift += 8) {
    int32_t c = int32_t((base >> shift) & 0xFF) + step;
    c = c < 0 ? 0 : (c > 255 ? 255 : c);
    out |= uint32_t(c) << shift;
  }
  return out;
}

}  // namespace

// Frames 0 to 8: the menu pages' backgrounds, 592 x 336 bevelled panels
// with a title band, each page kind in its own tint; frame 9: a 64 x 64 tile
// of dark slate with a faint diagonal weave, behind the menu window's lists
// and the pages of their own.
gfxwriter::ImageSet MenuGraphics() {
  gfxwriter::ImageSet set;
  constexpr uint32_t kPageWidth = 592, kPageHeight = 336, kBand = 36;
  for (int32_t page = 0; page <= 8; ++page) {
    std::vector<uint32_t> panel(kPageWidth * kPageHeight);
    const uint32_t base = Shade(0xF0182028, (page + 1) * 3);
    for (uint32_t y = 0; y < kPageHeight; ++y)
      for (uint32_t x = 0; x < kPageWidth; ++x) {
        const bool light = x < 2 || y < 2, dark = x >= kPageWidth - 2 || y >= kPageHeight - 2;
        const bool band = y >= 4 && y < kBand;
        panel[y * kPageWidth + x] = light ? 0xFF8898A8 : dark ? 0xFF080A0C : Shade(base, band ? 14 : 0);
      }
    set.Frames.push_back(gfxwriter::Frame::Argb(kPageWidth, kPageHeight, panel));
  }
  constexpr uint32_t kSide = 64;
  std::vector<uint32_t> argb(kSide * kSide);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      const bool weave = ((x + y) % 16) < 2 || ((x + kSide - y) % 16) < 2;
      argb[y * kSide + x] = Shade(0xFF1C2630, weave ? 10 : int32_t((x * 7 + y * 3) % 5));
    }
  set.Frames.push_back(gfxwriter::Frame::Argb(kSide, kSide, argb));
  return set;
}

// A bevelled 160 x 120 panel.
gfxwriter::ImageSet StatPanelGraphics() {
  constexpr uint32_t kWidth = 160, kHeight = 120;
  std::vector<uint32_t> argb(kWidth * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const bool light = x < 2 || y < 2;
      const bool dark = x >= kWidth - 2 || y >= kHeight - 2;
      argb[y * kWidth + x] = light ? 0xFF8090A0 : dark ? 0xFF101418 : 0xFF304050;
    }
  gfxwriter::ImageSet set;
  set.Frames.push_back(gfxwriter::Frame::Argb(kWidth, kHeight, argb));
  return set;
}

// Four 32 x 32 indexed wall and floor textures in one palette of greys and blues.
gfxwriter::ImageSet RoomTextures() {
  constexpr uint32_t kSide = 32, kShades = 16;
  gfxwriter::ImageSet set;
  gfxwriter::Palette palette{};
  for (uint32_t i = 0; i < kShades; ++i) palette[i] = Shade(0xFF202830, int32_t(i * 8));
  for (uint32_t i = 0; i < kShades; ++i) palette[kShades + i] = Shade(0xFF183050, int32_t(i * 8));
  set.Palettes.push_back(palette);
  for (uint32_t t = 0; t < 4; ++t) {
    std::vector<uint8_t> pixels(kSide * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        const bool seam = (t % 2 == 0) ? (x % 16 == 0 || y % 8 == 0) : ((x + y) % 8 == 0);
        const uint32_t shade = seam ? 2 : 6 + (x * 5 + y * 3 + t) % 6;
        pixels[y * kSide + x] = uint8_t((t >= 2 ? kShades : 0) + shade);
      }
    set.Frames.push_back(gfxwriter::Frame::Indexed(kSide, kSide, 0, pixels));
  }
  return set;
}

std::vector<uint32_t> RoomFaceColours() {
  std::vector<uint32_t> entries(512, 0xFFFFFFFF);
  entries[0] = 0xFFB0B8C0;
  entries[1] = 0xFF6080A0;
  return entries;
}

}  // namespace gfxtool
