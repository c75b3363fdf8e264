// The unit graphics of the sample game: per colour index one sprite set (a
// paletted stripe texture in the player's colour) and one face-colour table.
#include <algorithm>
#include <array>

#include "recipes.h"

namespace gfxtool {

namespace {

constexpr uint32_t kSide = 64;
constexpr std::array<uint32_t, kUnitColourCount> kPlayerColours = {
    0xFF909090, 0xFF2060E0, 0xFFE03020, 0xFF30B040, 0xFFE0C020, 0xFF9040C0, 0xFF20C0C0, 0xFFE08020, 0xFFE8E8E8,
};

uint32_t Scale(uint32_t argb, uint32_t numerator) {
  uint32_t out = argb & 0xFF000000;
  for (int shift = 0; shift < 24; shift += 8) out |= ((((argb >> shift) & 0xFF) * numerator) / 16) << shift;
  return out;
}

}  // namespace

gfxwriter::ImageSet UnitGraphics(uint32_t colourIndex) {
  const uint32_t colour = kPlayerColours[std::min(colourIndex, kUnitColourCount - 1)];
  gfxwriter::Palette palette{};
  for (uint32_t i = 0; i < 16; ++i) palette[i] = Scale(colour, 4 + i * 3 / 4);
  palette[16] = 0xFF202020;  // the stripes' dark edge
  std::vector<uint8_t> pixels(kSide * kSide);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) pixels[y * kSide + x] = ((x + y) & 15) == 0 ? 16 : uint8_t(15 - (y >> 2));
  gfxwriter::ImageSet set;
  set.Palettes.push_back(palette);
  set.Frames.push_back(gfxwriter::Frame::Indexed(kSide, kSide, 0, pixels));
  return set;
}

std::vector<uint32_t> UnitFaceColours(uint32_t colourIndex) {
  const uint32_t colour = kPlayerColours[std::min(colourIndex, kUnitColourCount - 1)];
  std::vector<uint32_t> entries(512, 0xFF808080);
  for (uint32_t i = 0; i < 16; ++i) entries[i] = Scale(colour, 4 + i * 3 / 4);
  return entries;
}

}  // namespace gfxtool
