// The shot graphics of the sample game: one sprite set for every shot model
// and its face-colour table. Two glows of 16 frames each (a shell's yellow,
// a beam's red), pulsing, so that a textured shot face can animate.
#include <array>

#include "recipes.h"

namespace gfxtool {

namespace {

constexpr uint32_t kShotSide = 16;
constexpr uint32_t kShotFrames = 16;
constexpr std::array<uint32_t, 2> kGlows = {0xFFFFE080, 0xFFFF4040};

}  // namespace

gfxwriter::ImageSet ShotGraphics() {
  gfxwriter::ImageSet set;
  constexpr int32_t half = int32_t(kShotSide / 2);
  constexpr uint32_t kShades = 15;
  for (uint32_t g = 0; g < kGlows.size(); ++g) {
    gfxwriter::Palette palette{};
    for (uint32_t i = 1; i <= kShades; ++i) {
      const uint32_t alpha = 0x10 * i;
      palette[i] = (std::min<uint32_t>(alpha, 0xFF) << 24) | (kGlows[g] & 0x00FFFFFF);
    }
    set.Palettes.push_back(palette);
    for (uint32_t f = 0; f < kShotFrames; ++f) {
      // The glow swells and shrinks once over the frames.
      const uint32_t swing = f < kShotFrames / 2 ? f : kShotFrames - f;
      const uint32_t r2 = uint32_t(half * half) * (50 + 50 * swing / (kShotFrames / 2)) / 100;
      std::vector<uint8_t> pixels(kShotSide * kShotSide);
      for (int32_t y = 0; y < int32_t(kShotSide); ++y) {
        for (int32_t x = 0; x < int32_t(kShotSide); ++x) {
          const int32_t dx = x - half, dy = y - half;
          const uint32_t d2 = uint32_t(dx * dx + dy * dy);
          pixels[size_t(y) * kShotSide + size_t(x)] = d2 >= r2 ? 0 : uint8_t(1 + (kShades - 1) * (r2 - d2) / r2);
        }
      }
      set.Frames.push_back(gfxwriter::Frame::Indexed(kShotSide, kShotSide, int32_t(g), pixels));
    }
  }
  return set;
}

std::vector<uint32_t> ShotFaceColours() {
  std::vector<uint32_t> entries(512, 0xFFFFFFFF);
  for (uint32_t i = 0; i < kGlows.size(); ++i) entries[i] = kGlows[i];
  return entries;
}

}  // namespace gfxtool
