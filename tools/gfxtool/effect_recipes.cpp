// The effect graphics of the sample game: one sprite set of soft round puffs
// and one face-colour table. An effect's frame counter is added to its faces'
// frame, so each puff is an animation of 64 frames: fire from frame 0, smoke
// from 64, dust from 128, each frame a little wider and thinner.
#include <array>

#include "recipes.h"

namespace gfxtool {

namespace {

constexpr uint32_t kSide = 32;
constexpr uint32_t kFramesPerPuff = 64;
// Centre and rim colours of each frame.
constexpr std::array<std::array<uint32_t, 2>, 3> kPuffs = {{
    {0xFFFFF0A0, 0x00E04010},  // fire
    {0xC0A0A0A0, 0x00505050},  // smoke
    {0xC0C0A070, 0x00806040},  // dust
}};

uint32_t Mix(uint32_t from, uint32_t to, uint32_t t, uint32_t whole) {
  uint32_t out = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    const uint32_t a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
    out |= ((a * (whole - t) + b * t) / whole) << shift;
  }
  return out;
}

}  // namespace

// One palette per puff: index 0 clear, 1 to 15 from the rim to the centre.
gfxwriter::ImageSet EffectGraphics() {
  gfxwriter::ImageSet set;
  constexpr int32_t half = int32_t(kSide / 2);
  constexpr uint32_t kShades = 15;
  for (uint32_t p = 0; p < kPuffs.size(); ++p) {
    gfxwriter::Palette palette{};
    for (uint32_t i = 1; i <= kShades; ++i) palette[i] = Mix(kPuffs[p][1], kPuffs[p][0], i, kShades);
    set.Palettes.push_back(palette);
    for (uint32_t f = 0; f < kFramesPerPuff; ++f) {
      // The puff fills from 60 % to the whole square; its core thins out.
      const uint32_t r2 = uint32_t(half * half) * (60 + 40 * f / kFramesPerPuff) / 100;
      const uint32_t core = kShades - (kShades / 2) * f / kFramesPerPuff;
      std::vector<uint8_t> pixels(kSide * kSide);
      for (int32_t y = 0; y < int32_t(kSide); ++y) {
        for (int32_t x = 0; x < int32_t(kSide); ++x) {
          const int32_t dx = x - half, dy = y - half;
          const uint32_t d2 = uint32_t(dx * dx + dy * dy);
          pixels[size_t(y) * kSide + size_t(x)] = d2 >= r2 ? 0 : uint8_t(1 + (core - 1) * (r2 - d2) / r2);
        }
      }
      set.Frames.push_back(gfxwriter::Frame::Indexed(kSide, kSide, int32_t(p), pixels));
    }
  }
  return set;
}

std::vector<uint32_t> EffectFaceColours() {
  std::vector<uint32_t> entries(512, 0xFFFFFFFF);
  for (uint32_t i = 0; i < kPuffs.size(); ++i) entries[i] = kPuffs[i][0] | 0xFF000000;
  return entries;
}

}  // namespace gfxtool
