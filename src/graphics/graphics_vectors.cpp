/*
 * Holds the start values of the GraphicsVectors table and of the shared display state, with the
 * software routines for surfaces, colour look-up and hit testing. The channel masks come first:
 * SetPixelChannelMasks turns them into widths and shifts, from which SetBrightnessContrast builds
 * ColourLut and its two shortcut flags, and ComputePixelFormatConstants builds the lane constants.
 * InitPixelFormat runs those last two steps after making sure the look-up exists, so the masks
 * have to be set before it. Drawing slots do nothing until InstallImageDrawing fills them.
 */
#include "graphics/graphics_vectors.h"

#include <bit>
#include <cstring>

#include "graphics/blitters.h"
#include "graphics/images.h"

namespace {

// Until the first mode set installs a routine set, the drawing, present and
// capture slots hold these: nothing may draw before a mode exists.
void NoPresent(PixelSurface*) {}
// Reports failure, since a caller would otherwise take an empty result for a captured image.
Result<GfxResource*> NoCapture(int32_t, int32_t, int32_t, int32_t) { return Status{true, 0, nullptr}; }
void NoDraw(PixelSurface*, const GfxResource*, uint32_t, int32_t, int32_t, ClipRect) {}
void NoDrawZoomed(PixelSurface*, const GfxResource*, uint32_t, int32_t, int32_t, int32_t, ClipRect) {}
void NoStretch(PixelSurface*, const GfxResource*, uint32_t, int32_t, int32_t, int32_t, int32_t) {}
void NoDrawWithPalette(PixelSurface*, const GfxResource*, uint32_t, uint32_t, int32_t, int32_t, ClipRect) {}
void NoDrawTinted(PixelSurface*, const GfxResource*, uint32_t, uint32_t, int32_t, int32_t, ClipRect) {}
void NoFill(PixelSurface*, uint32_t, int32_t, int32_t, int32_t, int32_t, ClipRect) {}

constexpr GraphicsVectorTable kDefaultGraphicsVectors = {
    .SetVideoMode = InitPixelFormat,
    .Suspend = SuspendDisplayDefault,
    .CreateSurface = CreateSurface,
    .FreeSurface = FreeSurface,
    .Present = NoPresent,
    .Capture = NoCapture,
    .SetBrightnessContrast = SetBrightnessContrast,
    .Lock = LockDisplayDefault,
    .Unlock = UnlockDisplayDefault,
    .GetImageSize = GetImageSize,
    .HitTestImage = HitTestImage,
    .DrawImage = NoDraw,
    .TileImage = TileImage,
    .DrawImageBlend = NoDraw,
    .TileImageBlend = TileImageBlend,
    .DrawImageZoomed = NoDrawZoomed,
    .StretchImage = NoStretch,
    .DrawImageWithPalette = NoDrawWithPalette,
    .DrawImageTinted = NoDrawTinted,
    .DrawImageAdd = NoDraw,
    .TileImageAdd = TileImageAdd,
    .DrawImageAddHalf = NoDraw,
    .TileImageAddHalf = TileImageAddHalf,
    .ExtractImage = ExtractImage,
    .FillRectBlend = NoFill,
    .CopySurfaceRect = CopySurfaceRect,
    .CopySurfaceRectAlt = CopySurfaceRectAlt,
    .LoadGfxFile = LoadGfxFile,
    .FreeGfxFile = FreeGfxFile,
    .PrepareGfxCopy = PrepareGfxCopy,
    .FreeGfxCopy = FreeGfxCopy,
    .PrepareGfx = PrepareGfxDefault,
    .UnprepareGfx = UnprepareGfxDefault,
    .LoadPalFile = LoadPalFile,
    .FreePalFile = FreePalFile,
    .PreparePalCopy = PreparePalCopy,
    .FreePalCopy = FreePalCopy,
    .PreparePal = PreparePalDefault,
    .UnpreparePal = UnpreparePalDefault,
};

// Clamps a level in 16.16 to 0 .. 0xff0000 as the look-up build does.
int32_t ClampLevel(int32_t v) {
  if (v < 0) return 0;
  // Levels from 0xff0001 to 0xffffff pass with their fraction. Their whole part is 255 either way,
  // so fields of up to 8 bits get the same entry.
  if (v >= 0x1000000) return 0xff0000;
  return v;
}

uint32_t ChannelEntry(int32_t level, uint32_t channel) {
  const uint32_t bits = PixelChannelBits[channel];
  // A width above 24 would make the shift count below negative.
  if (bits == 0 || bits > 24) return 0;  // no layout yet
  // Keeps the top bits of the 8-bit level and moves them into the field. Level 128 is 0x800000;
  // for a 5-bit field at shift 11 it becomes 16, then 0x8000.
  return (uint32_t(level) >> (24 - bits)) << PixelChannelShifts[channel];
}

uint16_t Lane(uint32_t value) { return uint16_t(value & 0xffff); }

// Tells whether the look-up is nothing but a cut to field width, by comparing all 256 entries of
// each channel with the shifted index. Any mismatch gives a layout with Plain false. ColourLut
// must exist.
PlainColourLayout16 PlainLayoutOfLut() {
  static constexpr uint32_t kChannelOfLane[3] = {CHANNEL_BLUE, CHANNEL_GREEN, CHANNEL_RED};
  PlainColourLayout16 layout{};
  const uint32_t* tables[3] = {ColourLut->Blue, ColourLut->Green, ColourLut->Red};
  uint32_t fields = 0;
  for (uint32_t lane = 0; lane < 3; ++lane) {
    const uint32_t bits = PixelChannelBits[kChannelOfLane[lane]], shift = PixelChannelShifts[kChannelOfLane[lane]];
    // Wider fields cannot come from dropping bits of an 8-bit level, and fields past bit 15 do not
    // fit a 16-bit pixel.
    if (bits == 0 || bits > 8 || shift + bits > 16) return {};
    const uint32_t field = ((1u << bits) - 1) << shift;
    // Overlapping fields could not be combined into one pixel and taken apart again.
    if ((fields & field) != 0) return {};
    fields |= field;
    for (uint32_t i = 0; i < 256; ++i)
      if (tables[lane][i] != (i >> (8 - bits)) << shift) return {};
    layout.Bits[lane] = bits;
    layout.Shift[lane] = shift;
  }
  layout.Plain = true;
  return layout;
}

}  // namespace

// The working copy, which drivers may change slot by slot; the constant table stays intact for
// ResetGraphicsVectors.
GraphicsVectorTable GraphicsVectors = kDefaultGraphicsVectors;

// Replaces the nine drawing slots together, so that routines for different pixel depths do not
// mix. Present, Capture, the tiling slots and the rest keep what they hold.
void InstallImageDrawing(const ImageDrawingRoutines& routines) {
  GraphicsVectors.DrawImage = routines.DrawImage;
  GraphicsVectors.DrawImageBlend = routines.DrawImageBlend;
  GraphicsVectors.DrawImageZoomed = routines.DrawImageZoomed;
  GraphicsVectors.StretchImage = routines.StretchImage;
  GraphicsVectors.DrawImageWithPalette = routines.DrawImageWithPalette;
  GraphicsVectors.DrawImageTinted = routines.DrawImageTinted;
  GraphicsVectors.DrawImageAdd = routines.DrawImageAdd;
  GraphicsVectors.DrawImageAddHalf = routines.DrawImageAddHalf;
  GraphicsVectors.FillRectBlend = routines.FillRectBlend;
}

PixelSurface* DisplaySurface = nullptr;
PixelSurface BackBufferSurface = {};
PixelSurface* CursorSaveSurfaces[CURSOR_SAVE_SURFACE_COUNT] = {};
ColourLookup* ColourLut = nullptr;
uint32_t DisplayPitchBytes = 0;
uint32_t ScreenWidth = 0;
uint32_t ScreenHeight = 0;
int32_t CurrentDisplayDevice = NO_DISPLAY_DEVICE;
int32_t DisplayContrast = DEFAULT_CONTRAST;
int32_t DisplayBrightness = DEFAULT_BRIGHTNESS;
DisplayModeEntry* DisplayModeList = nullptr;
uint32_t DisplayModeCount = 0;
DisplayDeviceEntry* DisplayDeviceList = nullptr;
uint32_t DisplayDeviceCount = 0;
uint32_t PixelChannelBits[CHANNEL_COUNT] = {};
uint32_t PixelChannelShifts[CHANNEL_COUNT] = {};
uint32_t PixelChannelMasks[CHANNEL_COUNT] = {};
PixelFormatVectors PixelFormatConstants = {};
bool ColourLutIsIdentity32 = false;
PlainColourLayout16 ColourLutPlain16{};
SpinLockWord DisplayLock{0};

Status InitPixelFormat(uint32_t, uint32_t, uint32_t, uint32_t) {
  // The look-up is allocated once and filled again on later mode sets, so pointers to it stay good
  // across them.
  if (ColourLut == nullptr) {
    Result<void*> block = KernelVectors.MemoryVectors.Allocate(sizeof(ColourLookup));
    if (block.Failed()) return block;
    ColourLut = static_cast<ColourLookup*>(block.value);
  }
  // Called through the table, so a replacement in that slot also runs here. It has to follow any
  // change of the channel globals, because the look-up entries are built from them.
  GraphicsVectors.SetBrightnessContrast(DisplayBrightness, DisplayContrast);
  ComputePixelFormatConstants();
  return Success();
}

void SuspendDisplayDefault() {}
Status LockDisplayDefault() { return Success(); }
void UnlockDisplayDefault() {}

Result<PixelSurface*> CreateSurface(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
  // Computed in 64 bits because 32 would wrap: 65536 by 65536 pixels of 4 bytes would come out as
  // 0 and pass for a tiny request.
  const uint64_t pixelBytes = uint64_t(width) * height * bytesPerPixel;
  // Past 32 bits no arena block can hold it: the largest request the memory
  // manager walks its blocks for fails the same way, and fills in its error's
  // parameter (the largest free block) rather than leaving a stale text there.
  constexpr uint64_t kLargestRequest = 0xffffffe0u;
  const uint64_t request = sizeof(PixelSurface) + pixelBytes;
  Result<void*> block =
      KernelVectors.MemoryVectors.Allocate(uint32_t(request > kLargestRequest ? kLargestRequest : request));
  if (block.Failed()) return Status(block);
  auto* surface = static_cast<PixelSurface*>(block.value);
  // The pixels follow the header in the same block, so freeing the header frees both and the
  // pixels must not be freed on their own.
  uint8_t* pixels = static_cast<uint8_t*>(block.value) + sizeof(PixelSurface);
  std::memset(pixels, 0, size_t(pixelBytes));
  *surface = PixelSurface{width, height, bytesPerPixel, pixels};
  return surface;
}

void FreeSurface(PixelSurface* surface) {
  // Null is accepted, and a failure to free is dropped because the function has no way to report
  // it.
  if (surface != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(surface));
}

void SetBrightnessContrast(int32_t brightness, int32_t contrast) {
  // Before the look-up exists only the two settings are stored; InitPixelFormat passes them in
  // again once it has allocated it.
  if (ColourLut != nullptr) {
    for (int32_t i = 0; i < 256; ++i) {
      // Levels are 16.16; contrast pivots on level 64. The sum wraps as the
      // 32-bit original does.
      const int32_t v = ClampLevel(
          int32_t(uint32_t(i - 64) * uint32_t(contrast) + 0x400000u + uint32_t(brightness)));
      // One adjusted level serves all three channels. At contrast 0x20000 and brightness 0, index
      // 100 gives 36 * 2 + 64 = 136, while index 64 stays 64 at any contrast.
      ColourLut->Blue[i] = ChannelEntry(v, CHANNEL_BLUE);
      ColourLut->Green[i] = ChannelEntry(v, CHANNEL_GREEN);
      ColourLut->Red[i] = ChannelEntry(v, CHANNEL_RED);
    }
    // Holds only if blue, green and red are 8-bit fields at shifts 0, 8 and 16 and the settings
    // leave each level unchanged.
    bool identity = true;
    for (uint32_t i = 0; i < 256 && identity; ++i)
      identity = ColourLut->Blue[i] == i && ColourLut->Green[i] == i << 8 && ColourLut->Red[i] == i << 16;
    ColourLutIsIdentity32 = identity;
    // Both flags describe the entries just written, so they are derived again on each rebuild; a
    // stale one would let blitters skip the look-up wrongly.
    ColourLutPlain16 = PlainLayoutOfLut();
  }
  DisplayBrightness = brightness;
  DisplayContrast = contrast;
}

// Changes only the channel globals. ColourLut, its flags and PixelFormatConstants keep describing
// the former layout until SetBrightnessContrast and ComputePixelFormatConstants run.
void SetPixelChannelMasks(uint32_t redMask, uint32_t greenMask, uint32_t blueMask) {
  const uint32_t masks[CHANNEL_COUNT] = {redMask, greenMask, blueMask};
  for (uint32_t c = 0; c < CHANNEL_COUNT; ++c) {
    const uint32_t mask = masks[c];
    PixelChannelMasks[c] = mask;
    // A zero mask has no lowest or highest bit, and the bit counts below would give a shift of 32.
    if (mask == 0) {
      PixelChannelShifts[c] = 0;
      PixelChannelBits[c] = 0;
      continue;
    }
    const uint32_t shift = uint32_t(std::countr_zero(mask));
    const uint32_t highest = 31 - uint32_t(std::countl_zero(mask));
    PixelChannelShifts[c] = shift;
    // For a 5-6-5 green mask of 0x07e0 the lowest bit is 5 and the highest 10, so the width is 6.
    PixelChannelBits[c] = highest + 1 - shift;
  }
}

void ComputePixelFormatConstants() {
  // Lanes are blue, green, red; the channel globals are red, green, blue.
  static constexpr uint32_t kChannelOfLane[3] = {CHANNEL_BLUE, CHANNEL_GREEN, CHANNEL_RED};
  PixelFormatVectors v = {};
  for (uint32_t lane = 0; lane < 3; ++lane) {
    const uint32_t c = kChannelOfLane[lane];
    const int32_t bits = int32_t(PixelChannelBits[c]);
    const int32_t shift = int32_t(PixelChannelShifts[c]);
    // Cut to 16 bits, so mask bits above bit 15 are lost here. Lane 3 is not visited and stays 0.
    v.UnpackMask.Lane[lane] = Lane(PixelChannelMasks[c]);
    // Meaningful only for 16-bit layouts; other layouts leave 0 in lanes whose
    // exponent would leave 0..15.
    const int32_t left = 16 - shift - bits;
    // The factor that moves the field's top bit to bit 15. In 5-6-5, green has shift 5 and width
    // 6, so the factor is 1 << 5 = 32.
    v.LeftAlign.Lane[lane] = (left >= 0 && left < 16) ? Lane(1u << left) : 0;
    // Marks the top bits of a 12-bit value that survive in the field: 6 bits give 0xfc0.
    v.PrecisionMask.Lane[lane] = (bits > 0 && bits <= 12) ? Lane(((1u << bits) - 1) << (12 - bits)) : 0;
    // A 12-bit value times this factor lies 8 bits above the field's place. For 5-6-5 red the
    // exponent is 12, which takes bit 11 to bit 23, against the field's top bit 15.
    const int32_t pack = bits + shift - 4;
    v.PackMultiplier.Lane[lane] = (pack >= 0 && pack < 16) ? Lane(1u << pack) : 0;
  }
  PixelFormatConstants = v;
}

Result<ImageSize> GetImageSize(const GfxResource* gfx, uint32_t frame) {
  FrameView view;
  if (!LookupFrame(gfx, frame, view)) return Status{true, 0, nullptr};
  // The full size of the frame, which can be larger than the stored rectangle that HitTestImage
  // reads.
  return ImageSize{view.Frame.Width, view.Frame.Height};
}

bool HitTestImage(const GfxResource* gfx, uint32_t frame, int32_t imageX, int32_t imageY, int32_t pointX,
                  int32_t pointY) {
  // Taken in 64 bits so that far-apart coordinates cannot overflow.
  int64_t dx = int64_t(pointX) - imageX;
  int64_t dy = int64_t(pointY) - imageY;
  if (dx < 0 || dy < 0) return false;
  FrameView view;
  if (!LookupFrame(gfx, frame, view)) return false;
  // From here on the position is relative to the stored rectangle, the only part with pixels. A
  // point of the frame outside it counts as a miss and must not reach the index below.
  dx -= view.Frame.StoredX;
  dy -= view.Frame.StoredY;
  if (dx < 0 || dy < 0) return false;
  if (dx >= view.Frame.StoredWidth || dy >= view.Frame.StoredHeight) return false;
  const uint64_t index = uint64_t(dy) * view.Frame.StoredWidth + uint64_t(dx);
  // With a palette each pixel is one index byte; without one it is a 4-byte ARGB value, hence the
  // index times 4.
  const uint32_t argb = view.Palette != nullptr ? PaletteArgb(view.Palette, view.Pixels[index])
                                                : ReadU32(view.Pixels + index * 4);
  // True when the alpha byte is at least 1, so even a nearly transparent pixel counts as hit.
  return argb >= 0x1000000u;
}

void ResetGraphicsVectors() {
  GraphicsVectors = kDefaultGraphicsVectors;
  DisplaySurface = nullptr;
  BackBufferSurface = {};
  for (PixelSurface*& s : CursorSaveSurfaces) s = nullptr;
  DisplayPitchBytes = 0;
  ScreenWidth = ScreenHeight = 0;
  CurrentDisplayDevice = NO_DISPLAY_DEVICE;
  DisplayContrast = DEFAULT_CONTRAST;
  DisplayBrightness = DEFAULT_BRIGHTNESS;
  DisplayModeList = nullptr;
  DisplayModeCount = 0;
  DisplayDeviceList = nullptr;
  DisplayDeviceCount = 0;
  // Clears the masks, shifts and widths together, so a look-up built before new masks are set
  // would hold only zeros.
  SetPixelChannelMasks(0, 0, 0);
  PixelFormatConstants = {};
  DisplayLock.store(0);
  // InitPixelFormat allocates again only when this is null; a pointer kept from the old arena
  // would be written through. The two flags below go with it.
  ColourLut = nullptr;
  ColourLutIsIdentity32 = false;
  ColourLutPlain16 = {};
}
