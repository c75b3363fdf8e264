// The software scene path: per-record preparation, the filler tables indexed
// by a record's flags, the list renderers and the depth buffer with its frame
// epoch, kept in step with display mode changes through a SetVideoMode hook.
#pragma once

#include <cstdint>

#include "graphics/graphics_vectors.h"
#include "graphics/primitive_list.h"
#include "platform/result.h"
#include "platform/settings.h"

using TriangleFiller = void (*)(TriangleRecord* record, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
using TriangleListRenderer = void (*)(PrimitiveList* list, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

enum : uint32_t { FILLERS_SCREEN16 = 0, FILLERS_SCREEN32 = 1, FILLERS_IMAGE = 2, FILLER_GROUPS = 3 };
constexpr uint32_t FILLER_TABLE_SIZE = 64;
extern const TriangleFiller TriangleFillerTable[FILLER_GROUPS][FILLER_TABLE_SIZE];

constexpr uint32_t DEPTH_EPOCH_STEP = 0x01000000;
constexpr uint32_t DEPTH_EPOCH_FIRST = 0xFF000000;
constexpr uint32_t DEPTH_CLEAR_VALUE = 0xFFFFFFFF;
// Frames that DrawTriangleListToImage never draws.
constexpr uint32_t IMAGE_SKIPPED_FRAME_A = 99;
constexpr uint32_t IMAGE_SKIPPED_FRAME_B = 113;

// A 16-bit display format per channel, in lane order blue, green, red.
struct Pixel16Format {
  uint32_t Mask[3];
  uint32_t Shift[3];
  uint32_t Bits[3];
};

struct RasterStateBlock {
  uint32_t DepthPitch;         // bytes per depth row
  uint32_t* DepthBuffer;
  uint32_t DepthWidth;         // values per row and rows: the clip never passes them
  uint32_t DepthHeight;
  uint32_t* ImageTarget;       // 32-bit pixels of the image fillers
  uint32_t DepthEpochBias;
  SetVideoModeRoutine PreviousSetVideoMode;
  TriangleListRenderer ListRenderer;
  Pixel16Format Format16;
  uint8_t* TileWork;           // the screen lists' tile bins, kept from frame to frame
  uint32_t TileWorkBytes;
};

extern RasterStateBlock RasterState;

// False when the record must not be drawn (a textured record without a
// texture the fillers can address).
bool PrepareTriangle(TriangleRecord* record);
void ClearDepthBuffer();
Status InitSoftwareRasterizer();
Status OnDisplayModeSetRaster(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t deviceIndex);
void DrawTriangleListSoftware(PrimitiveList* list, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawTriangleList16(PrimitiveList* list, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawTriangleList32(PrimitiveList* list, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawTriangleListToImage(PrimitiveList* list, uint32_t* pixels, uint32_t width, uint32_t height);

// Reads the channel globals into RasterState.Format16.
void UpdateRasterPixelFormat();
// Puts another depth buffer of width x height values in place (the image
// renderer's own) and returns the one it replaced.
struct DepthBufferBinding {
  uint32_t* Buffer;
  uint32_t Width;
  uint32_t Height;
  uint32_t EpochBias;
};
DepthBufferBinding SwapDepthBuffer(DepthBufferBinding binding);
// The instruction set of the span loops; every path draws the same bytes.
// InitSoftwareRasterizer takes the best one the processor has.
enum class RasterPath : uint32_t { Scalar, Sse2, Avx2 };
RasterPath BestRasterPath();
// False (and no change) when the processor lacks the path.
bool SetRasterPath(RasterPath path);
RasterPath GetRasterPath();

// The screen lists are filled in tiles of this size, shared by the threads of
// the settings dword at SETTING_RASTER_THREADS (0, the default: one per
// processor core; 1: the calling thread alone). Every count draws the same
// bytes.
constexpr int32_t RASTER_TILE_WIDTH = 128;
constexpr int32_t RASTER_TILE_HEIGHT = 64;
constexpr SettingOffset SETTING_RASTER_THREADS{0x50};
void SetRasterThreads(uint32_t count);
uint32_t GetRasterThreads();
// For tests: the worker threads offered a share of the last tiled list (small
// lists are filled by the caller alone).
uint32_t LastRasterHelpers();

// For tests: frees the depth buffer, takes the hook out, state back to start.
void ShutdownSoftwareRasterizer();

#define VOSTRAK_DECLARE_FILLER_ROW(G, R)                                                      \
  void DrawTri##G##R##Opaque(TriangleRecord*, int32_t, int32_t, int32_t, int32_t);            \
  void DrawTri##G##R##Alpha(TriangleRecord*, int32_t, int32_t, int32_t, int32_t);             \
  void DrawTri##G##R##Add(TriangleRecord*, int32_t, int32_t, int32_t, int32_t);               \
  void DrawTri##G##R##AlphaDepth(TriangleRecord*, int32_t, int32_t, int32_t, int32_t);        \
  void DrawTri##G##R##VertexAlpha(TriangleRecord*, int32_t, int32_t, int32_t, int32_t);
#define VOSTRAK_DECLARE_FILLER_GROUP(G)        \
  VOSTRAK_DECLARE_FILLER_ROW(G, Gouraud)       \
  VOSTRAK_DECLARE_FILLER_ROW(G, Flat)          \
  VOSTRAK_DECLARE_FILLER_ROW(G, TexGouraud)    \
  VOSTRAK_DECLARE_FILLER_ROW(G, TexFlat)
VOSTRAK_DECLARE_FILLER_GROUP(16)
VOSTRAK_DECLARE_FILLER_GROUP(32)
VOSTRAK_DECLARE_FILLER_GROUP(Img)
#undef VOSTRAK_DECLARE_FILLER_GROUP
#undef VOSTRAK_DECLARE_FILLER_ROW
