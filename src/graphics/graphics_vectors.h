// GraphicsVectors: the one table through which every component sets the display
// mode, reaches the back buffer, draws 2D images and rectangles, and loads and
// prepares image ('gfx') and colour-table ('pal') resources. Beside it the
// display state shared by the drivers, the blitters and the triangle fillers.
#pragma once

#include <array>
#include <cstdint>

#include "platform/kernel_vectors.h"
#include "platform/result.h"

// A surface header. Pixels lie row after row, RowLength pixels apart; drawing
// also clips to RowLength as the surface width. Pixels is null while the
// surface is not addressable (the back buffer between Unlock and Lock).
struct PixelSurface {
  uint32_t RowLength;
  uint32_t Height;
  uint32_t BytesPerPixel;  // 2 or 4
  uint8_t* Pixels;
};

// Left, top, right, bottom of a 2D drawing operation; right and bottom exclusive.
struct ClipRect {
  int32_t Left;
  int32_t Top;
  int32_t Right;
  int32_t Bottom;
};

// Image sets and colour tables are single blocks whose layout in memory is
// their file layout (images.h reads them); the types only keep them apart.
struct GfxResource;
struct PalResource;

// Records of the display driver.
struct DisplayDeviceEntry;
struct DisplayModeEntry;

struct ImageSize {
  int32_t Width;
  int32_t Height;
};

// Channel order of the PixelChannel* globals.
enum : uint32_t { CHANNEL_RED = 0, CHANNEL_GREEN = 1, CHANNEL_BLUE = 2, CHANNEL_COUNT = 3 };

// Per-channel look-up from an 8-bit level, after brightness and contrast, to
// the channel's field already cut to width and moved into place.
struct ColourLookup {
  uint32_t Blue[256];
  uint32_t Green[256];
  uint32_t Red[256];
};
static_assert(sizeof(ColourLookup) == 0xc00);

// Four 16-bit lanes: blue, green, red, and lane 3 (always 0).
struct alignas(8) Lanes16 {
  uint16_t Lane[4];
};
enum : uint32_t { LANE_BLUE = 0, LANE_GREEN = 1, LANE_RED = 2, LANE_UNUSED = 3 };

// Unpacking and packing of any 16-bit field layout in four-lane arithmetic.
struct PixelFormatVectors {
  Lanes16 UnpackMask;       // the channel's mask
  Lanes16 LeftAlign;        // 1 << (16 - shift - bits)
  Lanes16 PrecisionMask;    // ((1 << bits) - 1) << (12 - bits)
  Lanes16 PackMultiplier;   // 1 << (bits + shift - 4)
};

// Blend weights per alpha: source (a * 257) >> 2, destination ((256 - a) * 257) >> 2.
struct AlphaWeightTable {
  Lanes16 Source[256];
  Lanes16 Destination[256];
};

constexpr uint16_t SourceWeight(uint32_t alpha) { return uint16_t((alpha * 257) >> 2); }
constexpr uint16_t DestinationWeight(uint32_t alpha) { return uint16_t(((256 - alpha) * 257) >> 2); }

constexpr AlphaWeightTable MakeAlphaWeightTable() {
  AlphaWeightTable table{};
  for (uint32_t a = 0; a < 256; ++a) {
    const uint16_t s = SourceWeight(a), d = DestinationWeight(a);
    table.Source[a] = Lanes16{{s, s, s, 0}};
    table.Destination[a] = Lanes16{{d, d, d, 0}};
  }
  return table;
}

// The tables never change, so they are built at compile time.
inline constexpr AlphaWeightTable AlphaWeightTables = MakeAlphaWeightTable();

// Drawing slot signatures.
using DrawImageRoutine = void (*)(PixelSurface* surface, const GfxResource* gfx, uint32_t frame,
                                  int32_t x, int32_t y, ClipRect clip);
using TileImageRoutine = void (*)(PixelSurface* surface, const GfxResource* gfx, uint32_t frame,
                                  int32_t x, int32_t y, int32_t endX, int32_t endY, ClipRect clip);
using DrawImageZoomedRoutine = void (*)(PixelSurface* surface, const GfxResource* gfx, uint32_t frame,
                                        int32_t zoom, int32_t x, int32_t y, ClipRect clip);
using StretchImageRoutine = void (*)(PixelSurface* surface, const GfxResource* gfx, uint32_t frame,
                                     int32_t x, int32_t y, int32_t width, int32_t height);
using DrawImageWithPaletteRoutine = void (*)(PixelSurface* surface, const GfxResource* gfx,
                                             uint32_t frame, uint32_t palette, int32_t x, int32_t y,
                                             ClipRect clip);
using DrawImageTintedRoutine = void (*)(PixelSurface* surface, const GfxResource* gfx, uint32_t frame,
                                        uint32_t tintArgb, int32_t x, int32_t y, ClipRect clip);
using FillRectRoutine = void (*)(PixelSurface* surface, uint32_t argb, int32_t x0, int32_t y0,
                                 int32_t x1, int32_t y1, ClipRect clip);
// CopySurfaceRect copies from the large surface into the small one; the Alt
// form copies the small one back into the large one.
using CopySurfaceRectRoutine = void (*)(PixelSurface* large, PixelSurface* small, int32_t x, int32_t y,
                                        int32_t width, int32_t height);
using CopySurfaceRectAltRoutine = void (*)(PixelSurface* large, PixelSurface* small, int32_t x,
                                           int32_t y, int32_t width, int32_t height);

using SetVideoModeRoutine = Status (*)(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                       uint32_t deviceIndex);

constexpr int32_t TileEndOneTile = int32_t(0x80000000u);

struct GraphicsVectorTable {
  SetVideoModeRoutine SetVideoMode;                                                     // 0
  void (*Suspend)();                                                                    // 1
  Result<PixelSurface*> (*CreateSurface)(uint32_t width, uint32_t height, uint32_t bytesPerPixel);  // 2
  void (*FreeSurface)(PixelSurface* surface);                                           // 3
  void (*Present)(PixelSurface* surface);                                               // 4
  Result<GfxResource*> (*Capture)(int32_t x, int32_t y, int32_t width, int32_t height); // 5
  void (*SetBrightnessContrast)(int32_t brightness, int32_t contrast);                  // 6
  Status (*Lock)();                                                                     // 7
  void (*Unlock)();                                                                     // 8
  Result<ImageSize> (*GetImageSize)(const GfxResource* gfx, uint32_t frame);            // 9
  bool (*HitTestImage)(const GfxResource* gfx, uint32_t frame, int32_t imageX, int32_t imageY,
                       int32_t pointX, int32_t pointY);                                 // 10
  DrawImageRoutine DrawImage;                                                           // 11
  TileImageRoutine TileImage;                                                           // 12
  DrawImageRoutine DrawImageBlend;                                                      // 13
  TileImageRoutine TileImageBlend;                                                      // 14
  DrawImageZoomedRoutine DrawImageZoomed;                                               // 15
  StretchImageRoutine StretchImage;                                                     // 16
  DrawImageWithPaletteRoutine DrawImageWithPalette;                                     // 17
  DrawImageTintedRoutine DrawImageTinted;                                               // 18
  DrawImageRoutine DrawImageAdd;                                                        // 19
  TileImageRoutine TileImageAdd;                                                        // 20
  DrawImageRoutine DrawImageAddHalf;                                                    // 21
  TileImageRoutine TileImageAddHalf;                                                    // 22
  Result<GfxResource*> (*ExtractImage)(const GfxResource* gfx, uint32_t frame);         // 23
  FillRectRoutine FillRectBlend;                                                        // 24
  CopySurfaceRectRoutine CopySurfaceRect;                                               // 25
  CopySurfaceRectAltRoutine CopySurfaceRectAlt;                                         // 26
  Result<GfxResource*> (*LoadGfxFile)(const char16_t* name);                            // 27
  void (*FreeGfxFile)(GfxResource* gfx);                                                // 28
  Result<GfxResource*> (*PrepareGfxCopy)(const GfxResource* gfx);                       // 29
  void (*FreeGfxCopy)(GfxResource* gfx);                                                // 30
  Result<GfxResource*> (*PrepareGfx)(GfxResource* gfx);                                 // 31
  void* (*UnprepareGfx)(GfxResource* gfx);                                              // 32
  Result<PalResource*> (*LoadPalFile)(const char16_t* name);                            // 33
  void (*FreePalFile)(PalResource* pal);                                                // 34
  Result<PalResource*> (*PreparePalCopy)(const PalResource* pal);                       // 35
  void (*FreePalCopy)(PalResource* pal);                                                // 36
  Result<PalResource*> (*PreparePal)(PalResource* pal);                                 // 37
  void* (*UnpreparePal)(PalResource* pal);                                              // 38
};
static_assert(sizeof(GraphicsVectorTable) == 39 * sizeof(void*));

extern GraphicsVectorTable GraphicsVectors;

// The nine slots that draw images and blended fills into a surface. Each pixel
// depth and each device that draws on its own has one such set; it goes into
// GraphicsVectors whole (the slots lie apart in the table's order).
struct ImageDrawingRoutines {
  DrawImageRoutine DrawImage;
  DrawImageRoutine DrawImageBlend;
  DrawImageZoomedRoutine DrawImageZoomed;
  StretchImageRoutine StretchImage;
  DrawImageWithPaletteRoutine DrawImageWithPalette;
  DrawImageTintedRoutine DrawImageTinted;
  DrawImageRoutine DrawImageAdd;
  DrawImageRoutine DrawImageAddHalf;
  FillRectRoutine FillRectBlend;
};
void InstallImageDrawing(const ImageDrawingRoutines& routines);

// Display state.
constexpr uint32_t MAX_DISPLAY_DEVICES = 16;
constexpr uint32_t MAX_DISPLAY_MODES = 256;
constexpr uint32_t CURSOR_SAVE_SURFACE_COUNT = 3;
constexpr int32_t NO_DISPLAY_DEVICE = -1;
constexpr int32_t DEFAULT_CONTRAST = 0x10000;  // 1.0 in 16.16
constexpr int32_t DEFAULT_BRIGHTNESS = 0;

extern PixelSurface* DisplaySurface;     // drawing target; the back buffer after a mode set
extern PixelSurface BackBufferSurface;   // written by the display driver
extern PixelSurface* CursorSaveSurfaces[CURSOR_SAVE_SURFACE_COUNT];
extern ColourLookup* ColourLut;          // allocated by the first mode set, never freed
extern uint32_t DisplayPitchBytes;
extern uint32_t ScreenWidth;
extern uint32_t ScreenHeight;
extern int32_t CurrentDisplayDevice;     // NO_DISPLAY_DEVICE when none
extern int32_t DisplayContrast;          // 16.16
extern int32_t DisplayBrightness;        // 1/65536 of an 8-bit level
extern DisplayModeEntry* DisplayModeList;
extern uint32_t DisplayModeCount;
extern DisplayDeviceEntry* DisplayDeviceList;
extern uint32_t DisplayDeviceCount;
extern uint32_t PixelChannelBits[CHANNEL_COUNT];    // red, green, blue
extern uint32_t PixelChannelShifts[CHANNEL_COUNT];
extern uint32_t PixelChannelMasks[CHANNEL_COUNT];
extern PixelFormatVectors PixelFormatConstants;
// Derived by SetBrightnessContrast: the look-up maps every colour to itself (a
// 32-bit layout at neutral brightness and contrast), so opaque ARGB pixels
// can be stored as they are.
extern bool ColourLutIsIdentity32;
// Also derived by SetBrightnessContrast: the look-up only drops each
// channel's low bits into the 16-bit layout the channel globals held then
// (fields of at most 8 bits), so opaque pixels can be packed by shifts.
struct PlainColourLayout16 {
  bool Plain;
  uint32_t Bits[3], Shift[3];  // blue, green, red
};
extern PlainColourLayout16 ColourLutPlain16;
// Exchange 1 in to take, decrement to release; -1 while a mode set runs and
// for good after shutdown. Shared with the timer thread's cursor redraw.
extern SpinLockWord DisplayLock;

// Software defaults of the slots that do not draw.
Status InitPixelFormat(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t deviceIndex);
void SuspendDisplayDefault();
Result<PixelSurface*> CreateSurface(uint32_t width, uint32_t height, uint32_t bytesPerPixel);
void FreeSurface(PixelSurface* surface);
void SetBrightnessContrast(int32_t brightness, int32_t contrast);
Status LockDisplayDefault();
void UnlockDisplayDefault();
Result<ImageSize> GetImageSize(const GfxResource* gfx, uint32_t frame);
bool HitTestImage(const GfxResource* gfx, uint32_t frame, int32_t imageX, int32_t imageY, int32_t pointX,
                  int32_t pointY);

// Writes the channel globals from three field masks as a mode set does:
// shift = lowest set bit, bits = highest set bit + 1 - shift.
void SetPixelChannelMasks(uint32_t redMask, uint32_t greenMask, uint32_t blueMask);
// Recomputes PixelFormatConstants from the channel globals.
void ComputePixelFormatConstants();
// The display colour of an ARGB colour: its alpha byte on top, the packed
// display pixel below (ColourLut must exist).
inline uint32_t DisplayColourOf(uint32_t argb) {
  return (argb & 0xff000000u) + ColourLut->Blue[argb & 0xff] + ColourLut->Green[(argb >> 8) & 0xff] +
         ColourLut->Red[(argb >> 16) & 0xff];
}

// For tests: the table and the state back to their start values. ColourLut is
// forgotten, not freed: a test rebuilds the arena it lived in.
void ResetGraphicsVectors();
