// Described scenes for the software rasterizer: textures, a few shaded and
// textured triangles, a terrain-like mesh seen through the scene camera, a
// battle of small mixed triangles with shadow fans, and a full list. Shared by
// the viewer, the golden tests and the rasterizer benchmark (header-only).
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../gfxtool/gfx_writer.h"
#include "graphics/graphics_vectors.h"
#include "graphics/primitive_list.h"
#include "graphics/rasterizer.h"
#include "graphics/scene.h"
#include "platform/fixed_math.h"

namespace scenes {

// A deterministic generator (the scenes must be the same everywhere).
struct Random {
  uint32_t state;
  uint32_t Next() {
    // The product wraps at 32 bits, so the state runs through the same sequence on each platform.
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are dropped; results
    // lie below 2^24.
    return state >> 8;
  }
  // The upper bound is exclusive and must be above low: Range(2, 8) gives 2 to 7.
  int32_t Range(int32_t low, int32_t high) { return low + int32_t(Next() % uint32_t(high - low)); }
};

// Texture sets prepared through the scene slot; the gfx blocks stay owned here.
struct Textures {
  // Moving an inner vector keeps its heap buffer, so the addresses given to PrepareTextureSet
  // survive growth of the outer vector.
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<TextureSet*> sets;

  // Valid only after Build has succeeded; neither index is checked. Set 0 is the checker, set 1
  // the grass.
  TextureEntry* Entry(size_t set, uint32_t frame = 0) { return &sets[set]->Entries()[frame]; }

  bool Build() {
    gfxwriter::ImageSet checker;  // 64 x 64 ARGB checker with a soft alpha ramp
    std::vector<uint32_t> argb(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        // Squares are 8 texels wide: x = 8, y = 0 gives 1 ^ 0, a dark one.
        const bool dark = ((x >> 3) ^ (y >> 3)) & 1;
        // Runs from 64 at the top left to 64 + 126 * 3 / 2 = 253 at the bottom right, so it never
        // overflows its byte.
        const uint32_t alpha = 0x40 + ((x + y) * 3 / 2);
        // The ramp adds at most 126 to blue: 0x80 + 0x7E = 0xFE, so no carry reaches green.
        argb[y * 64 + x] = (alpha << 24) | ((dark ? 0x203060u : 0xE0C080u) + (x << 1));
      }
    checker.Frames.push_back(gfxwriter::Frame::Argb(64, 64, argb));
    gfxwriter::ImageSet grass;  // 32 x 16 paletted
    gfxwriter::Palette palette{};
    for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i)
      palette[i] = 0xFF000000u | ((i / 4) << 16) | ((0x60 + i / 2) << 8) | (i / 8);
    grass.Palettes.push_back(palette);
    std::vector<uint8_t> indices(32 * 16);
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 32; ++x) indices[y * 32 + x] = uint8_t((x * 7 + y * 13 + ((x * y) & 0x1f)) & 0xFF);
    grass.Frames.push_back(gfxwriter::Frame::Indexed(32, 16, 0, indices));
    // This order fixes the set numbers that the fill functions pass to Entry.
    for (const gfxwriter::ImageSet* set : {&checker, &grass}) {
      blocks.push_back(gfxwriter::WriteGfx(*set));
      // On failure the sets prepared so far stay in the list, and Free can still release them.
      const Result<TextureSet*> prepared =
          SceneVectors.PrepareTextureSet(reinterpret_cast<GfxResource*>(blocks.back().data()));
      if (prepared.Failed()) return false;
      sets.push_back(prepared.value);
    }
    return true;
  }

  void Free() {
    // Sets are released before their blocks are destroyed, because each was prepared from the
    // memory of its block.
    for (TextureSet* set : sets) SceneVectors.UnprepareTextureSet(set);
    sets.clear();
    blocks.clear();
  }
};

// Screen positions carry 12 fraction bits: Px(3) is 12288. The shift is done unsigned so that
// negative positions, which the fills produce near the borders, keep their two's complement bits.
inline int32_t Px(int32_t pixels) { return int32_t(uint32_t(pixels) << 12); }

inline TriangleRecord* Emit(PrimitiveList* list, const int32_t xy[6], const uint32_t z[3], const uint32_t colour[3],
                            uint32_t flags, TextureEntry* texture = nullptr, const int32_t* uv = nullptr) {
  // A null result means no record could be reserved; nothing is written and the caller decides
  // whether to go on.
  TriangleRecord* r = ReservePrimitive(list);
  if (r == nullptr) return nullptr;
  // Fields not set below must read as zero, such as U and V when no uv is passed.
  std::memset(r, 0, sizeof(*r));
  for (int i = 0; i < 3; ++i) {
    TriangleVertex& v = r->Vertex[i];
    v.ScreenX = xy[2 * i];
    v.ScreenY = xy[2 * i + 1];
    v.CameraZ = z[i];
    v.Colour = colour[i];
    if (uv != nullptr) {
      v.U = uv[2 * i];
      v.V = uv[2 * i + 1];
    }
  }
  // Must come before the texture step, which adds its own bit to these flags.
  r->Flags = flags;
  r->Colour = 0xFFFFFFFF;
  if (texture != nullptr) {
    r->Texture = texture;
    r->Flags |= TRI_TEXTURED;
  }
  return r;
}

// A few large triangles covering every shading row and pixel rule.
inline void FillMixed(PrimitiveList* list, Textures& tex, int32_t width, int32_t height) {
  // Each draw from the generator shifts all later ones, so adding, removing or reordering a call
  // changes the rest of the picture.
  Random random{12345};
  const uint32_t slots[5] = {TRI_SLOT_OPAQUE, TRI_SLOT_ALPHA, TRI_SLOT_ADD, TRI_SLOT_ALPHA_DEPTH,
                             TRI_SLOT_VERTEX_ALPHA};
  for (int i = 0; i < 40; ++i) {
    const int32_t cx = random.Range(0, width), cy = random.Range(0, height);
    const int32_t size = random.Range(width / 10, width / 3);
    const int32_t xy[6] = {Px(cx) + random.Range(-4096, 4096), Px(cy - size),       Px(cx + size),
                           Px(cy + size / 2),                 Px(cx - size),        Px(cy + random.Range(0, size))};
    // The largest base plus the largest offset stays below 0x1000000, so depths fit in 24 bits.
    const uint32_t zBase = uint32_t(random.Range(0x1000, 0xF00000));
    const uint32_t z[3] = {zBase, zBase + uint32_t(random.Range(0, 0x8000)), zBase + uint32_t(random.Range(0, 0x8000))};
    // The periods 3 (flat), 2 (textured) and 5 (slot) share no factor, so the first 30 triangles
    // meet each combination once.
    const bool flat = (i % 3) == 1;
    uint32_t colour[3];
    for (uint32_t& c : colour) c = (uint32_t(random.Range(0x40, 0x100)) << 24) | (random.Next() & 0xFFFFFF);
    if (flat) colour[1] = colour[2] = colour[0];
    const bool textured = (i % 2) == 0;
    // With 0x100000 as one texture width, these reach two widths to the right and half a width
    // below zero, which exercises wrapping.
    const int32_t uv[6] = {0, 0, 0x100000 * 2, 0x40000, -0x80000, 0x100000 + 0x23456};
    // The overlay bit falls on i = 6, 13, 20, 27 and 34, which hit slots 1, 3, 0, 2 and 4: each
    // slot once.
    const uint32_t flags = slots[i % 5] | ((i % 7) == 6 ? uint32_t(TRI_OVERLAY) : 0u);
    Emit(list, xy, z, colour, flags, textured ? tex.Entry(size_t(i / 2) % 2) : nullptr, uv);
  }
}

// A terrain-like mesh through the camera and projection, textured opaque, with
// transition layers and translucent water overlays.
inline void FillTerrain(PrimitiveList* list, Textures& tex, int32_t width, int32_t height) {
  // Camera and viewport are shared state, so they must be set before the vertex loop transforms
  // and projects.
  SetCamera(0, 0, 0x6000, 0x1000, 0x0000, -0x1800, 1);
  SetViewport(0, 0, width, height);
  constexpr int32_t COLUMNS = 48, ROWS = 40, STEP = 0x600;
  // A grid of 48 by 40 cells needs 49 by 41 corners; the three arrays share one row-by-row index.
  std::vector<ScreenPoint> screen((COLUMNS + 1) * (ROWS + 1));
  std::vector<Vector3> camera((COLUMNS + 1) * (ROWS + 1));
  std::vector<bool> visible((COLUMNS + 1) * (ROWS + 1));
  for (int32_t r = 0; r <= ROWS; ++r)
    for (int32_t c = 0; c <= COLUMNS; ++c) {
      const int32_t wx = 0x1000 + r * STEP, wy = (c - COLUMNS / 2) * STEP;
      // The second wave depends on both row and column, so the ridges do not line up with the
      // grid.
      const int32_t wz = (SinOf(c * 0x900) >> 19) + (CosOf(r * 0x700 + c * 0x300) >> 19);
      const Vector3 world{wx, wy, wz};
      Vector3 v;
      TransformPoint(&v, &world, &SceneState.ViewMatrix);
      const size_t i = size_t(r) * (COLUMNS + 1) + size_t(c);
      camera[i] = v;
      // Points are projected even when too near, but their screen values go unused because the
      // triangle loop tests this flag first.
      visible[i] = v.z > ProjectionLimit() + 0x100;
      screen[i] = ProjectPoint(&v);
    }
  const auto vertex = [&](int32_t r, int32_t c) { return size_t(r) * (COLUMNS + 1) + size_t(c); };
  for (int32_t r = 0; r < ROWS; ++r)
    for (int32_t c = 0; c < COLUMNS; ++c) {
      // Both triangles share the diagonal from (r, c + 1) to (r + 1, c), so the cell is covered
      // without a gap.
      const size_t quad[2][3] = {{vertex(r, c), vertex(r, c + 1), vertex(r + 1, c)},
                                 {vertex(r + 1, c), vertex(r, c + 1), vertex(r + 1, c + 1)}};
      for (int t = 0; t < 2; ++t) {
        const size_t* q = quad[t];
        // Nothing is clipped here: one corner too near the camera drops the whole triangle.
        if (!visible[q[0]] || !visible[q[1]] || !visible[q[2]]) continue;
        int32_t xy[6];
        uint32_t z[3], colour[3];
        int32_t uv[6];
        for (int k = 0; k < 3; ++k) {
          xy[2 * k] = screen[q[k]].x;
          xy[2 * k + 1] = screen[q[k]].y;
          z[k] = uint32_t(camera[q[k]].z) & 0xFFFFFF;
          // Grey runs from 0xA0 to 0xDF and starts over as camera x grows, which gives bands
          // across the mesh.
          const uint32_t shade = 0xA0 + uint32_t((camera[q[k]].x >> 8) & 0x3F);
          colour[k] = 0xFF000000u | (shade << 16) | (shade << 8) | shade;
          // Undoes the index made by vertex(): 103 is row 2, column 5.
          const size_t column = q[k] % (COLUMNS + 1), row = q[k] / (COLUMNS + 1);
          // A quarter texture per cell, so the texture repeats every four cells.
          uv[2 * k] = int32_t(column * 0x40000);
          uv[2 * k + 1] = int32_t(row * 0x40000);
        }
        TriangleRecord* ground = Emit(list, xy, z, colour, TRI_SLOT_OPAQUE, tex.Entry(1), uv);
        // A full list ends the whole fill, including the screen overlays after the mesh.
        if (ground == nullptr) return;
        if (((r * 5 + c * 3) % 11) == 0) {  // a transition layer drawn over the ground
          TriangleRecord* layer = Emit(list, xy, z, colour, TRI_OVERLAY | (1u << TRI_LAYER_SHIFT), tex.Entry(0), uv);
          if (layer == nullptr) return;
        }
        // With 40 rows and 48 columns this selects rows 21 to 39 and columns 17 to 31.
        if (r > ROWS / 2 && c > COLUMNS / 3 && c < 2 * COLUMNS / 3) {  // water
          uint32_t water[3];
          // Alpha differs per corner, 0x60, 0x80 and 0xA0, so the blend varies inside each
          // triangle.
          for (int k = 0; k < 3; ++k) water[k] = (uint32_t(0x60 + 0x20 * k) << 24) | 0x2050C0;
          // Slightly nearer than the ground, whose screen positions it shares.
          uint32_t wz[3] = {z[0] - 0x40, z[1] - 0x40, z[2] - 0x40};
          if (Emit(list, xy, wz, water, TRI_SLOT_VERTEX_ALPHA, tex.Entry(0), uv) == nullptr) return;
        }
      }
    }
  // Translucent overlays across the screen (selection marks, effects).
  Random random{777};
  for (int i = 0; i < 24; ++i) {
    const int32_t cx = random.Range(0, width), cy = random.Range(0, height), s = random.Range(20, 120);
    const int32_t xy[6] = {Px(cx), Px(cy - s), Px(cx + s), Px(cy + s), Px(cx - s), Px(cy + s / 2)};
    const uint32_t z[3] = {0x800, 0x900, 0xA00};
    const uint32_t colour[3] = {0x80FF4020, 0x8020FF40, 0x804020FF};
    Emit(list, xy, z, colour, i % 2 ? TRI_SLOT_ADD : TRI_SLOT_ALPHA);
  }
}

// Small mixed triangles (models of a battle) and shadow fans.
inline void FillBattle(PrimitiveList* list, Textures& tex, int32_t width, int32_t height, int32_t count) {
  Random random{4242};
  const uint32_t slots[5] = {TRI_SLOT_OPAQUE, TRI_SLOT_OPAQUE, TRI_SLOT_ALPHA, TRI_SLOT_ADD, TRI_SLOT_VERTEX_ALPHA};
  for (int i = 0; i < count; ++i) {
    const int32_t cx = random.Range(0, width), cy = random.Range(0, height), s = random.Range(2, 8);
    const int32_t xy[6] = {Px(cx) + random.Range(0, 4096), Px(cy - s), Px(cx + s), Px(cy + random.Range(-s, s)),
                           Px(cx - random.Range(0, s)),    Px(cy + s)};
    const uint32_t zb = uint32_t(random.Range(0x2000, 0x200000));
    const uint32_t z[3] = {zb, zb + 0x100, zb + 0x80};
    uint32_t colour[3];
    for (uint32_t& c : colour) c = 0xFF000000u | (random.Next() & 0xFFFFFF);
    if (i % 4 == 0) colour[1] = colour[2] = colour[0];
    // Opaque stands twice in the table, so about two triangles in five are opaque.
    const uint32_t slot = slots[random.Next() % 5];
    // Only the first corner becomes half transparent; the others keep 0xFF.
    if (slot == TRI_SLOT_VERTEX_ALPHA) colour[0] = (colour[0] & 0xFFFFFF) | 0x80000000u;
    const int32_t uv[6] = {0, 0, 0x80000, 0, 0, 0x80000};
    // The result is ignored: on a full list the loop runs on without adding anything.
    Emit(list, xy, z, colour, slot, (i % 3) != 0 ? tex.Entry(size_t(i % 2)) : nullptr, uv);
  }
  for (int fan = 0; fan < 64; ++fan) {
    // One call reserves SHADOW_FAN_RECORDS neighbouring records, which is why first can be indexed
    // below.
    TriangleRecord* first = ReserveShadowFan(list);
    if (first == nullptr) return;
    const int32_t cx = random.Range(40, width - 40), cy = random.Range(40, height - 40);
    for (uint32_t k = 0; k < SHADOW_FAN_RECORDS; ++k) {
      TriangleRecord& r = first[k];
      std::memset(&r, 0, sizeof(r));
      // Multiplying before dividing keeps rounding from adding up, and each a1 equals the next
      // record's a0, so neighbouring slices meet.
      const int32_t a0 = int32_t(k * 0x10000 / SHADOW_FAN_RECORDS), a1 = int32_t((k + 1) * 0x10000 / SHADOW_FAN_RECORDS);
      const int32_t radius = 24;
      // Dividing first keeps the product small, and division rounds towards zero, so opposite
      // sides of the rim match.
      const int32_t xs[3] = {Px(cx), Px(cx) + CosOf(a0) / (1 << 16) * radius, Px(cx) + CosOf(a1) / (1 << 16) * radius};
      const int32_t ys[3] = {Px(cy), Px(cy) + SinOf(a0) / (1 << 16) * radius, Px(cy) + SinOf(a1) / (1 << 16) * radius};
      for (int v = 0; v < 3; ++v) {
        r.Vertex[v].ScreenX = xs[v];
        r.Vertex[v].ScreenY = ys[v];
        r.Vertex[v].CameraZ = 0x1000;
        // Black at half alpha in the centre fades to nothing at the rim.
        r.Vertex[v].Colour = v == 0 ? 0x80000000u : 0x00000000u;
        r.Vertex[v].U = v == 0 ? 0x80000 : 0;
        r.Vertex[v].V = v == 0 ? 0x80000 : 0;
      }
      r.Flags = TRI_TEXTURED | TRI_SLOT_ALPHA;
      r.Texture = tex.Entry(0);
    }
  }
}

// The list filled to its last usable entry with small triangles.
inline void FillFull(PrimitiveList* list, Textures& tex, int32_t width, int32_t height) {
  // Asks for as many triangles as the list has entries; Emit turns down whatever does not fit.
  FillBattle(list, tex, width, height, int32_t(list->Capacity));
}

// A display in memory standing in for the back buffer: what a mode set and a
// Lock leave behind, then the rasterizer started over it.
struct MemoryDisplay {
  std::vector<uint8_t> pixels;
  // Points into pixels, and Open publishes its address in DisplaySurface, so this object must
  // neither move nor die while the rasterizer uses it.
  PixelSurface surface{};

  bool Open(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    // Stops a rasterizer started by an earlier Open before its pixel memory is replaced.
    ShutdownSoftwareRasterizer();
    if (bitsPerPixel == 16)
      SetPixelChannelMasks(0xf800, 0x7e0, 0x1f);
    else
      SetPixelChannelMasks(0xff0000, 0xff00, 0xff);
    if (InitPixelFormat(width, height, bitsPerPixel, 0).Failed()) return false;
    const uint32_t bytes = bitsPerPixel == 16 ? 2 : 4;
    pixels.assign(size_t(width) * height * bytes, 0);
    surface = PixelSurface{width, height, bytes, pixels.data()};
    DisplaySurface = &surface;
    // Rows have no padding, and Rgb relies on that by walking the pixels as one run.
    DisplayPitchBytes = width * bytes;
    ScreenWidth = width;
    ScreenHeight = height;
    return InitSoftwareRasterizer().Ok();
  }

  // One frame: clear colour, advance the depth epoch, fill, sort, draw.
  template <class Fill>
  uint32_t Frame(PrimitiveList* list, Fill fill) {
    std::fill(pixels.begin(), pixels.end(), 0);
    ClearDepthBuffer();
    ResetPrimitiveList();
    SetCurrentDrawList(list);
    fill(list);
    SortDrawList(list, 0);
    // Counted after the fill, so triangles a full list refused are left out.
    const uint32_t count = GetPrimitiveCount(list);
    SceneVectors.DrawTriangleList(list, 0, 0, int32_t(surface.RowLength), int32_t(surface.Height));
    return count;
  }

  // Pixels as 8-bit R, G, B.
  std::vector<uint8_t> Rgb() const {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(surface.RowLength) * surface.Height * 3);
    for (size_t i = 0; i < size_t(surface.RowLength) * surface.Height; ++i) {
      if (surface.BytesPerPixel == 2) {
        // The low byte comes first in memory.
        const uint32_t p = pixels[2 * i] | (pixels[2 * i + 1] << 8);
        // Scaling by 255 / 31 maps 31 to exactly 255 and 16 to 131; green uses 63 because it has
        // six bits.
        rgb.push_back(uint8_t(((p >> 11) & 31) * 255 / 31));
        rgb.push_back(uint8_t(((p >> 5) & 63) * 255 / 63));
        rgb.push_back(uint8_t((p & 31) * 255 / 31));
      } else {
        // Memory holds blue, green, red and a spare byte, so the bytes are read backwards.
        rgb.push_back(pixels[4 * i + 2]);
        rgb.push_back(pixels[4 * i + 1]);
        rgb.push_back(pixels[4 * i]);
      }
    }
    return rgb;
  }
};

inline uint64_t HashBytes(const void* data, size_t size) {  // FNV-1a 64
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t h = 0xcbf29ce484222325ull;
  // The product wraps at 64 bits by design; empty input returns the starting value.
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// The back buffer as 8-bit R, G, B, row after row (5-6-5 widened); empty when
// it cannot be locked.
inline std::vector<uint8_t> BackBufferRgb() {
  std::vector<uint8_t> rgb;
  // The caller recognises failure by the empty result, and a failed lock is not unlocked.
  if (GraphicsVectors.Lock().Failed()) return rgb;
  const PixelSurface& s = BackBufferSurface;
  rgb.reserve(size_t(ScreenWidth) * ScreenHeight * 3);
  for (uint32_t y = 0; y < ScreenHeight; ++y)
    for (uint32_t x = 0; x < ScreenWidth; ++x) {
      // Rows are stepped by the pitch, which may be larger than width times pixel size.
      const uint8_t* p = s.Pixels + size_t(y) * DisplayPitchBytes + size_t(x) * s.BytesPerPixel;
      if (s.BytesPerPixel == 2) {
        const uint32_t v = p[0] | (p[1] << 8);
        rgb.push_back(uint8_t(((v >> 11) & 31) * 255 / 31));
        rgb.push_back(uint8_t(((v >> 5) & 63) * 255 / 63));
        rgb.push_back(uint8_t((v & 31) * 255 / 31));
      } else {
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
      }
    }
  // No return may be added between Lock and here, or the back buffer would stay locked.
  GraphicsVectors.Unlock();
  return rgb;
}

}  // namespace scenes
