/*
 * Gives each frame of a texture set a DriverTexture record with 16-bit texels and keeps a linked
 * chain of the records that hold board memory. Loading and reloading fill main memory only;
 * MakeGlideTextureResident later finds an address through FindPlace and downloads the texels
 * there. The chain starts at GlideResidentFirst and runs in order of unit and address, while
 * GlideResidentLast marks where the next search starts, normally the newest placement. Placing a
 * texture, or releasing the selected one, clears GlideTextureSource, which the drawing code
 * compares against to skip selecting a texture again.
 */
#include "graphics/drivers/glide_textures.h"

#include <algorithm>
#include <cstring>

#include "graphics/blitters_pixels.h"
#include "graphics/drivers/glide_driver.h"
#include "graphics/images.h"

// The first index is COLOUR_TABLE or ALPHA_TABLE, the second the detail shift. Both rows hold the
// same functions, because the texel format comes from the record and not from the converter.
const GlideTexelConverter GlideTexelConverters[2][3] = {
    {ConvertGlideTexels, ConvertGlideTexelsHalf, ConvertGlideTexelsQuarter},
    {ConvertGlideTexels, ConvertGlideTexelsHalf, ConvertGlideTexelsQuarter},
};

namespace {

// Negative, so the drawing code can test residency with GlideUnit < 0.
constexpr int32_t NOT_RESIDENT = -1;
constexpr uint32_t COLOUR_TABLE = 0;
constexpr uint32_t ALPHA_TABLE = 1;
// Every walk step visits another record of the chain; no chain is longer.
constexpr uint32_t MAX_WALK_STEPS = 2 * REGISTERED_TEXTURE_SLOTS + 4;

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

uint32_t Log2(uint32_t v) {
  uint32_t log = 0;
  while ((1u << log) < v) ++log;
  return log;
}

// The texel block's size from the record's level and aspect.
void TexelSize(const DriverTexture* r, uint32_t& width, uint32_t& height) {
  const int32_t lod = r->Glide.LargestLevel, aspect = r->Glide.AspectRatio;
  // The level gives the longer side and the aspect how far the other is halved: level 8 with
  // aspect 2 is 256 x 64, with aspect -2 it is 64 x 256.
  width = aspect >= 0 ? 1u << lod : 1u << (lod + aspect);
  height = aspect >= 0 ? 1u << (lod - aspect) : 1u << lod;
}

// A channel of four samples: each 8-bit value widened to 12 bits, summed, to 8 bits.
uint32_t Mean(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t shift) {
  // Multiplying by 257 repeats the byte, so 0xff becomes 0xffff and then 0xfff. Four of those sum
  // to 16380, and 16380 >> 6 is 255, so full white stays full white.
  const auto wide = [shift](uint32_t argb) { return (((argb >> shift) & 0xff) * 257) >> 4; };
  return (wide(a) + wide(b) + wide(c) + wide(d)) >> 6;
}

// Low bits are cut off, not rounded. In 4444, a 0x80, r 0xff, g 0x40, b 0 gives 0x8f40; in 565
// alpha is dropped and r 255, g 128, b 0 gives 0xfc00.
uint16_t Pack(uint32_t format, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  if (format == host::GR_TEXFMT_ARGB_4444) return uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
  return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// With a palette each stored pixel is a one-byte index; without one it is four bytes of ARGB. Rows
// are StoredWidth pixels apart.
uint32_t SourceArgb(const FrameView& view, uint32_t x, uint32_t y) {
  const size_t index = size_t(y) * view.Frame.StoredWidth + x;
  if (view.Palette != nullptr) return PaletteArgb(view.Palette, view.Pixels[index]);
  return blit::Load32(view.Pixels + index * 4);
}

// Converts the frame into the texels: texel (X, Y) from the four pixels at
// (step X, step Y) + {0, spacing} x {0, spacing}, or from one pixel at step 1.
void Convert(DriverTexture* r, uint32_t step, uint32_t spacing) {
  FrameView view;
  if (r->Glide.Texels == nullptr || !LookupFrame(r->Gfx, r->FrameIndex, view)) return;
  uint32_t width, height;
  TexelSize(r, width, height);
  // Only a frame stored whole at the size the texels were made for is read.
  if (view.Frame.StoredWidth != width * step || view.Frame.StoredHeight != height * step) return;
  auto* texels = static_cast<uint8_t*>(r->Glide.Texels);
  const uint32_t format = uint32_t(r->Glide.Format);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint16_t texel;
      if (step == 1) {
        const uint32_t p = SourceArgb(view, x, y);
        texel = Pack(format, p >> 24, (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
      } else {
        // At step 4 and spacing 2, texel (3, 1) reads pixels (12, 4), (14, 4), (12, 6) and (14,
        // 6): four samples stand for the sixteen pixels of the block.
        const uint32_t sx = x * step, sy = y * step;
        const uint32_t p0 = SourceArgb(view, sx, sy), p1 = SourceArgb(view, sx + spacing, sy);
        const uint32_t p2 = SourceArgb(view, sx, sy + spacing), p3 = SourceArgb(view, sx + spacing, sy + spacing);
        texel = Pack(format, Mean(p0, p1, p2, p3, 24), Mean(p0, p1, p2, p3, 16), Mean(p0, p1, p2, p3, 8),
                     Mean(p0, p1, p2, p3, 0));
      }
      blit::Store16(texels + (size_t(y) * width + x) * 2, texel);
    }
}

bool Resident(const DriverTexture* r) { return r->GlideUnit != NOT_RESIDENT; }

void MakeNotResident(DriverTexture* r) {
  r->GlideUnit = NOT_RESIDENT;
  r->GlideAddress = 0;
  r->NextGlideResident = nullptr;
}

void Download(DriverTexture* r) {
  host::GrTexInfo info = GlideTexInfo(r);
  Glide.grTexDownloadMipMap(r->GlideUnit, r->GlideAddress, host::GR_MIPMAPLEVELMASK_BOTH, &info);
}

// Links r forward only. The caller must point the predecessor, or GlideResidentFirst, at r itself.
// Making r the last placement moves the start of the next search to it.
void Place(DriverTexture* r, uint32_t unit, uint32_t address, DriverTexture* next) {
  r->GlideUnit = int32_t(unit);
  r->GlideAddress = address;
  r->NextGlideResident = next;
  GlideResidentLast = r;
}

// A texture bigger than a whole unit never goes in.
bool FitsUnit(const DriverTexture* r, uint32_t unit) {
  // The order of the two limits is tested first because the unsigned difference would wrap to a
  // huge size.
  return GlideTexMaxAddress[unit] >= GlideTexMinAddress[unit] &&
         GlideTextureBytes(r) <= GlideTexMaxAddress[unit] - GlideTexMinAddress[unit];
}

// The walk of the placement; false when it gives up.
bool FindPlace(DriverTexture* r) {
  const uint32_t size = GlideTextureBytes(r);
  // The newest placement need not be the end of the chain: after a replacement it sits in the
  // middle, and the walk goes on from there so that older textures give way first.
  DriverTexture* c = GlideResidentLast;
  if (c == nullptr) {
    if (!FitsUnit(r, 0)) return false;
    Place(r, 0, GlideTexMinAddress[0], nullptr);
    GlideResidentFirst = r;
    return true;
  }
  for (uint32_t steps = 0; steps < MAX_WALK_STEPS; ++steps) {
    if (c->NextGlideResident == nullptr) {
      const uint32_t unit = uint32_t(c->GlideUnit);
      // Signed 64-bit, so a negative room does not wrap. The test is strict: a texture that needs
      // exactly the remaining bytes is not appended.
      const int64_t room = int64_t(GlideTexMaxAddress[unit]) - (int64_t(c->GlideAddress) + GlideTextureBytes(c));
      if (int64_t(size) < room) {
        c->NextGlideResident = r;
        Place(r, unit, c->GlideAddress + GlideTextureBytes(c), nullptr);
        return true;
      }
      // c ends the whole chain, so no resident texture lies on a later unit and the next one can
      // be filled from its lowest address.
      if (unit + 1 < GlideTmuCount) {
        if (!FitsUnit(r, unit + 1)) return false;
        c->NextGlideResident = r;
        Place(r, unit + 1, GlideTexMinAddress[unit + 1], nullptr);
        return true;
      }
      // If the walk began at the first record it has now seen the whole chain, and starting over
      // would only repeat it.
      if (GlideResidentFirst == GlideResidentLast) return false;
      c = GlideResidentFirst;
      continue;
    }
    DriverTexture* n = c->NextGlideResident;
    // Only a successor on the same unit can be replaced; a record that opens another unit is
    // stepped over.
    if (n->GlideUnit == c->GlideUnit) {
      const DriverTexture* after = n->NextGlideResident;
      // The space is measured up to the next texture's address, not by n's own size. If 2048 bytes
      // replaced an 8192-byte texture, a later replacement of it can use all 8192 again.
      const uint32_t end = (after != nullptr && after->GlideUnit == n->GlideUnit)
                               ? after->GlideAddress
                               : GlideTexMaxAddress[uint32_t(n->GlideUnit)];
      if (end >= n->GlideAddress && size <= end - n->GlideAddress) {
        c->NextGlideResident = r;
        // Reads n's link, so it must run before MakeNotResident clears that link.
        Place(r, uint32_t(n->GlideUnit), n->GlideAddress, n->NextGlideResident);
        MakeNotResident(n);  // its texels stay
        return true;
      }
    }
    // Back at the starting record, after it too was tried as a place: nothing in the circle is
    // large enough.
    if (n == GlideResidentLast) return false;
    c = n;
  }
  return false;
}

void UpdateFrame(TextureSet* set, uint32_t frame, uint32_t table) {
  if (set == nullptr || frame >= set->FrameCount) return;
  DriverTexture* r = set->Entries()[frame].Driver;
  if (r == nullptr || r->Glide.Texels == nullptr) return;
  // Uses the shift stored in the record, not the current setting, because the texel block was
  // allocated for that size.
  GlideTexelConverters[table][std::min(r->DetailShift, MAX_DETAIL_SHIFT)](r);
  // A texture outside board memory needs no download now; its new texels go over when it is next
  // placed.
  if (Resident(r) && GlideOpen != 0) {
    Download(r);
    ++SceneState.SceneTextureUploadCount;
  }
}

}  // namespace

void ConvertGlideTexels(DriverTexture* record) { Convert(record, 1, 0); }
void ConvertGlideTexelsHalf(DriverTexture* record) { Convert(record, 2, 1); }
void ConvertGlideTexelsQuarter(DriverTexture* record) { Convert(record, 4, 2); }

// Both formats take two bytes per texel, which the allocation and GlideTextureBytes count on.
uint32_t GlideTexelFormat(TextureClass textureClass) {
  return (textureClass == PALETTED_ALPHA || textureClass == ARGB_ALPHA) ? host::GR_TEXFMT_ARGB_4444
                                                                          : host::GR_TEXFMT_RGB_565;
}

uint32_t GlideTextureBytes(const DriverTexture* record) {
  FrameView view;
  if (!LookupFrame(record->Gfx, record->FrameIndex, view)) return 0;
  const uint64_t bytes = uint64_t(view.Frame.StoredWidth) * view.Frame.StoredHeight * 2;
  // Each detail step halves both sides, so it divides the bytes by four: 256 x 128 at shift 1 is
  // 65536 >> 2 = 16384, the bytes of 128 x 64 texels.
  return uint32_t(bytes >> (2 * std::min(record->DetailShift, MAX_DETAIL_SHIFT)));
}

host::GrTexInfo GlideTexInfo(const DriverTexture* record) {
  return {record->Glide.SmallestLevel, record->Glide.LargestLevel, record->Glide.AspectRatio, record->Glide.Format,
          record->Glide.Texels};
}

// Clears the Glide fields without freeing anything, so texels from an earlier call must be
// released first. On each early return Texels stays null, which keeps the texture from ever being
// placed.
void CreateGlideTexture(DriverTexture* r) {
  const uint32_t shift = std::min(SceneState.TextureDetailShift, MAX_DETAIL_SHIFT);
  r->DetailShift = shift;
  r->Glide = {};
  MakeNotResident(r);
  const Result<ImageSize> size = GraphicsVectors.GetImageSize(r->Gfx, r->FrameIndex);
  FrameView view;
  if (size.Failed() || !LookupFrame(r->Gfx, r->FrameIndex, view)) return;
  // A side that the shift would reduce to nothing also ends here: 2 pixels at shift 2 leave 0
  // texels.
  const int32_t w = size.value.Width, h = size.value.Height;
  // Texels are made only of frames stored whole with power-of-two sides.
  if (!IsPowerOfTwo(w) || !IsPowerOfTwo(h) || int32_t(view.Frame.StoredWidth) != w ||
      int32_t(view.Frame.StoredHeight) != h || (w >> shift) == 0 || (h >> shift) == 0)
    return;
  int32_t aspect = 0;
  // Doubles the shorter side until both match, counting up for wide frames and down for tall ones:
  // 256 x 64 gives 2. It ends only because both sides are powers of two.
  for (int32_t aw = w, ah = h; aw != ah;) {
    if (aw > ah) {
      ++aspect;
      ah *= 2;
    } else {
      --aspect;
      aw *= 2;
    }
  }
  // The level is the log of the longer side after reduction: 256 at shift 1 gives 7. Smallest and
  // largest are equal, so there is a single mipmap level.
  const int32_t level = int32_t(Log2(uint32_t(std::max(w, h)))) - int32_t(shift);
  r->Glide.SmallestLevel = level;
  r->Glide.LargestLevel = level;
  r->Glide.AspectRatio = aspect;
  r->Glide.Format = int32_t(GlideTexelFormat(r->Class));
  const Result<void*> texels = KernelVectors.MemoryVectors.Allocate(uint32_t((w >> shift) * (h >> shift) * 2));
  if (texels.Failed()) return;  // never resident; drawn untextured
  r->Glide.Texels = texels.value;
  GlideTexelConverters[COLOUR_TABLE][shift](r);
}

void ReleaseGlideTexture(DriverTexture* r) {
  if (Resident(r)) {
    // The chain has links in one direction only, so the predecessor has to be searched for from
    // the front.
    DriverTexture* previous = nullptr;
    DriverTexture* t = GlideResidentFirst;
    for (uint32_t steps = 0; t != nullptr && t != r && steps < MAX_WALK_STEPS; ++steps) {
      previous = t;
      t = t->NextGlideResident;
    }
    if (t == r) {
      if (previous != nullptr) previous->NextGlideResident = r->NextGlideResident;
      else GlideResidentFirst = r->NextGlideResident;
      // Runs after the unlinking, so if r was the first record this takes its successor. When r
      // was the only one, both ends become null and FindPlace starts an empty chain.
      if (GlideResidentLast == r) GlideResidentLast = previous != nullptr ? previous : GlideResidentFirst;
    }
  }
  // The drawing code compares record addresses; a new record allocated at this address would
  // otherwise pass for the texture already selected.
  if (GlideTextureSource == r) GlideTextureSource = nullptr;
  MakeNotResident(r);
  if (r->Glide.Texels != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(r->Glide.Texels));
  // Null makes a second release harmless to the memory block.
  r->Glide.Texels = nullptr;
}

void MakeGlideTextureResident(DriverTexture* r) {
  if (Resident(r) || r->Glide.Texels == nullptr || GlideOpen == 0 || GlideTmuCount == 0) return;
  if (!FindPlace(r)) return;  // the triangle draws untextured; the next one tries again
  // The placement may have overwritten the selected texture's memory, so the next triangle must
  // select its texture afresh.
  GlideTextureSource = nullptr;
  Download(r);
}

TextureSet* LoadTextureSetGlide(TextureSet* set) {
  if (set == nullptr) return set;
  for (uint32_t i = 0; i < set->FrameCount; ++i) {
    TextureEntry& entry = set->Entries()[i];
    const TextureClass textureClass = ClassifyTextureFrame(set->Gfx, i);
    const Result<void*> block = KernelVectors.MemoryVectors.Allocate(sizeof(DriverTexture));
    // One failed record does not stop the others from loading.
    if (block.Failed()) continue;
    auto* r = static_cast<DriverTexture*>(block.value);
    std::memset(r, 0, sizeof *r);
    MakeNotResident(r);
    entry.Driver = r;
    r->Gfx = set->Gfx;
    r->FrameIndex = i;
    r->Class = textureClass;
    r->DetailShift = SceneState.TextureDetailShift;
    CreateGlideTexture(r);
    // Without a registry slot ReloadAllTexturesGlide would never reach the record, so it is undone
    // and the frame draws untextured.
    if (!RegisterDriverTexture(r)) {
      ReleaseGlideTexture(r);
      IgnoreFailure(KernelVectors.MemoryVectors.Free(r));
      entry.Driver = nullptr;
    }
  }
  return set;
}

GfxResource* FreeTextureSetGlide(TextureSet* set) {
  if (set == nullptr) return nullptr;
  for (uint32_t i = 0; i < set->FrameCount; ++i) {
    TextureEntry& entry = set->Entries()[i];
    DriverTexture* r = entry.Driver;
    if (r == nullptr) continue;
    // The slot is emptied before the record is freed, so a reload cannot follow a dangling
    // pointer.
    for (uint32_t k = 0; RegisteredTextures != nullptr && k < REGISTERED_TEXTURE_SLOTS; ++k)
      if (RegisteredTextures[k] == r) RegisteredTextures[k] = nullptr;
    ReleaseGlideTexture(r);
    IgnoreFailure(KernelVectors.MemoryVectors.Free(r));
    entry.Driver = nullptr;
  }
  return UnprepareTextureSetDefault(set);
}

void UpdateTextureFrameGlide(TextureSet* set, uint32_t frame) { UpdateFrame(set, frame, COLOUR_TABLE); }
void UpdateTextureFrameAlphaGlide(TextureSet* set, uint32_t frame) { UpdateFrame(set, frame, ALPHA_TABLE); }

void ReloadAllTexturesGlide() {
  for (uint32_t i = 0; RegisteredTextures != nullptr && i < REGISTERED_TEXTURE_SLOTS; ++i)
    if (DriverTexture* r = RegisteredTextures[i]) {
      // The records keep their addresses, so the Driver pointers in the sets stay valid.
      // CreateGlideTexture reads the current detail setting, and each texture returns to board
      // memory when next drawn.
      ReleaseGlideTexture(r);
      CreateGlideTexture(r);
    }
}
