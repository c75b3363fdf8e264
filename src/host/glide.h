// Stand-in for the Glide 3 library "GLIDE3X": the boards, their resolutions
// and texture units, the full-screen window with a double-buffered 5-6-5
// colour buffer and a depth buffer, linear frame-buffer locks with a stride,
// buffer clear and swap, texture memory per unit, and triangles drawn through
// the host's reference rasterizer. Swapped frames are shown by the same
// presenter as DirectDraw's primary surface.
//
// The library is installed only on a machine with a board: VOSTRAK_HOST_GLIDE=1
// (or the number of boards). Without it the library is absent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/libraries.h"
#include "host/window.h"

namespace host {

using FxU32 = uint32_t;
using FxI32 = int32_t;
using FxBool = int32_t;
using GrContext_t = uint32_t;
using GrChipID_t = int32_t;

constexpr FxBool FXTRUE = 1;
constexpr FxBool FXFALSE = 0;

// Values of the published enumerations that the stand-in answers to.
enum : uint32_t {
  GR_NUM_BOARDS = 0x0f,
  GR_NUM_TMU = 0x13,
  GR_HARDWARE = 0xa1,
  GR_RENDERER = 0xa2,
  GR_QUERY_ANY = 0xffffffffu,
  GR_LFB_READ_ONLY = 0,
  GR_LFB_WRITE_ONLY = 1,
  GR_LFB_NOIDLE = 0x10,
  GR_BUFFER_FRONTBUFFER = 0,
  GR_BUFFER_BACKBUFFER = 1,
  GR_LFBWRITEMODE_565 = 0,
  GR_ORIGIN_UPPER_LEFT = 0,
  GR_WINDOW_COORDS = 0,
  GR_PARAM_XY = 1,
  GR_PARAM_Z = 2,
  GR_PARAM_Q = 4,
  GR_PARAM_PARGB = 0x30,
  GR_PARAM_ST0 = 0x40,
  GR_PARAM_DISABLE = 0,
  GR_PARAM_ENABLE = 1,
  GR_CULL_DISABLE = 0,
  GR_DEPTHBUFFER_DISABLE = 0,
  GR_DEPTHBUFFER_ZBUFFER = 1,
  GR_CMP_GEQUAL = 6,
  GR_MIPMAP_DISABLE = 0,
  GR_TEXTURECLAMP_WRAP = 0,
  GR_TEXTUREFILTER_BILINEAR = 1,
  GR_COMBINE_FUNCTION_LOCAL = 1,
  GR_COMBINE_FUNCTION_SCALE_OTHER = 3,
  GR_COMBINE_FACTOR_ZERO = 0,
  GR_COMBINE_FACTOR_LOCAL = 1,
  GR_COMBINE_LOCAL_ITERATED = 0,
  GR_COMBINE_OTHER_TEXTURE = 1,
  GR_COMBINE_OTHER_CONSTANT = 2,
  GR_BLEND_ZERO = 0,
  GR_BLEND_SRC_ALPHA = 1,
  GR_BLEND_ONE = 4,
  GR_BLEND_ONE_MINUS_SRC_ALPHA = 5,
  GR_MIPMAPLEVELMASK_BOTH = 3,
  GR_TEXFMT_RGB_565 = 0xa,
  GR_TEXFMT_ARGB_4444 = 0xc,
  GR_COLORFORMAT_ARGB = 0,
};

// Resolution codes.
enum : uint32_t {
  GR_RESOLUTION_640x480 = 7,
  GR_RESOLUTION_800x600 = 8,
  GR_RESOLUTION_960x720 = 9,
  GR_RESOLUTION_1024x768 = 0xc,
  GR_RESOLUTION_1280x1024 = 0xd,
  GR_RESOLUTION_1600x1200 = 0xe,
};

struct GrResolution {
  FxU32 resolution;
  FxU32 refresh;
  FxU32 numColorBuffers;
  FxU32 numAuxBuffers;
};
static_assert(sizeof(GrResolution) == 16);

// In this process the pointer is a full pointer; `size` holds sizeof.
struct GrLfbInfo {
  FxU32 size;
  void* lfbPtr;
  FxU32 strideInBytes;
  FxU32 writeMode;
  FxU32 origin;
};

// One texture level: log2 sizes, the aspect (log2 of width / height) and the texels.
struct GrTexInfo {
  FxI32 smallLodLog2;
  FxI32 largeLodLog2;
  FxI32 aspectRatioLog2;
  FxI32 format;
  void* data;
};

// The 88 entry points. Those the driver never calls do nothing.
void grAADrawTriangle(const void* a, const void* b, const void* c, FxBool ab, FxBool bc, FxBool ca);
void grAlphaBlendFunction(FxU32 rgbSource, FxU32 rgbDestination, FxU32 alphaSource, FxU32 alphaDestination);
void grAlphaCombine(FxU32 function, FxU32 factor, FxU32 local, FxU32 other, FxBool invert);
void grAlphaControlsITRGBLighting(FxBool enable);
void grAlphaTestFunction(FxU32 function);
void grAlphaTestReferenceValue(FxU32 value);
void grBufferClear(FxU32 colour, FxU32 alpha, FxU32 depth);
void grBufferSwap(FxU32 swapInterval);
void grChromakeyMode(FxU32 mode);
void grChromakeyValue(FxU32 value);
void grClipWindow(FxU32 minX, FxU32 minY, FxU32 maxX, FxU32 maxY);
void grColorCombine(FxU32 function, FxU32 factor, FxU32 local, FxU32 other, FxBool invert);
void grColorMask(FxBool rgb, FxBool alpha);
void grConstantColorValue(FxU32 value);
void grCoordinateSpace(FxU32 mode);
void grCullMode(FxU32 mode);
void grDepthBiasLevel(FxI32 level);
void grDepthBufferFunction(FxU32 function);
void grDepthBufferMode(FxU32 mode);
void grDepthMask(FxBool mask);
void grDepthRange(float nearValue, float farValue);
void grDisable(FxU32 mode);
void grDisableAllEffects();
void grDitherMode(FxU32 mode);
void grDrawLine(const void* a, const void* b);
void grDrawPoint(const void* point);
void grDrawTriangle(const void* a, const void* b, const void* c);
void grDrawVertexArray(FxU32 mode, FxU32 count, void* pointers);
void grDrawVertexArrayContiguous(FxU32 mode, FxU32 count, void* vertices, FxU32 stride);
void grEnable(FxU32 mode);
void grErrorSetCallback(void (*callback)(const char* text, FxBool fatal));
void grFinish();
void grFlush();
void grFogColorValue(FxU32 colour);
void grFogMode(FxU32 mode);
void grFogTable(const uint8_t* table);
FxU32 grGet(FxU32 name, FxU32 length, FxI32* values);
FARPROC grGetProcAddress(char* name);
const char* grGetString(FxU32 name);
void grGlideGetState(void* state);
void grGlideGetVertexLayout(void* layout);
void grGlideInit();
void grGlideSetState(const void* state);
void grGlideSetVertexLayout(const void* layout);
void grGlideShutdown();
void grLfbConstantAlpha(uint8_t alpha);
void grLfbConstantDepth(FxU32 depth);
FxBool grLfbLock(FxU32 type, FxU32 buffer, FxU32 writeMode, FxU32 origin, FxBool pixelPipeline, GrLfbInfo* info);
FxBool grLfbReadRegion(FxU32 buffer, FxU32 x, FxU32 y, FxU32 width, FxU32 height, FxU32 stride, void* destination);
FxBool grLfbUnlock(FxU32 type, FxU32 buffer);
FxBool grLfbWriteRegion(FxU32 buffer, FxU32 x, FxU32 y, FxU32 format, FxU32 width, FxU32 height,
                        FxBool pixelPipeline, FxI32 stride, void* source);
void grLoadGammaTable(FxU32 entries, FxU32* red, FxU32* green, FxU32* blue);
FxI32 grQueryResolutions(const GrResolution* query, GrResolution* output);
void grRenderBuffer(FxU32 buffer);
FxBool grReset(FxU32 what);
FxBool grSelectContext(GrContext_t context);
void grSstOrigin(FxU32 origin);
void grSstSelect(FxI32 board);
FxBool grSstWinClose(GrContext_t context);
GrContext_t grSstWinOpen(HWND window, FxU32 resolution, FxU32 refresh, FxU32 colourFormat, FxU32 origin,
                         FxI32 colourBuffers, FxI32 auxBuffers);
FxU32 grTexCalcMemRequired(FxI32 smallLod, FxI32 largeLod, FxI32 aspect, FxI32 format);
void grTexClampMode(GrChipID_t tmu, FxU32 sClamp, FxU32 tClamp);
void grTexCombine(GrChipID_t tmu, FxU32 rgbFunction, FxU32 rgbFactor, FxU32 alphaFunction, FxU32 alphaFactor,
                  FxBool rgbInvert, FxBool alphaInvert);
void grTexDetailControl(GrChipID_t tmu, int32_t lodBias, uint8_t detailScale, float detailMax);
void grTexDownloadMipMap(GrChipID_t tmu, FxU32 startAddress, FxU32 evenOdd, GrTexInfo* info);
void grTexDownloadMipMapLevel(GrChipID_t tmu, FxU32 startAddress, FxI32 thisLod, FxI32 largeLod, FxI32 aspect,
                              FxI32 format, FxU32 evenOdd, void* data);
FxBool grTexDownloadMipMapLevelPartial(GrChipID_t tmu, FxU32 startAddress, FxI32 thisLod, FxI32 largeLod,
                                       FxI32 aspect, FxI32 format, FxU32 evenOdd, void* data, int32_t start,
                                       int32_t end);
void grTexDownloadTable(FxU32 type, void* data);
void grTexDownloadTablePartial(FxU32 type, void* data, int32_t start, int32_t end);
void grTexFilterMode(GrChipID_t tmu, FxU32 minFilter, FxU32 magFilter);
void grTexLodBiasValue(GrChipID_t tmu, float bias);
FxU32 grTexMaxAddress(GrChipID_t tmu);
FxU32 grTexMinAddress(GrChipID_t tmu);
void grTexMipMapMode(GrChipID_t tmu, FxU32 mode, FxBool lodBlend);
void grTexMultibase(GrChipID_t tmu, FxBool enable);
void grTexMultibaseAddress(GrChipID_t tmu, FxU32 range, FxU32 startAddress, FxU32 evenOdd, GrTexInfo* info);
void grTexNCCTable(FxU32 table);
void grTexSource(GrChipID_t tmu, FxU32 startAddress, FxU32 evenOdd, GrTexInfo* info);
FxU32 grTexTextureMemRequired(FxU32 evenOdd, GrTexInfo* info);
void grVertexLayout(FxU32 parameter, FxI32 offset, FxU32 mode);
void grViewport(FxI32 x, FxI32 y, FxI32 width, FxI32 height);
FxBool gu3dfGetInfo(const char* fileName, void* info);
FxBool gu3dfLoad(const char* fileName, void* data);
void guFogGenerateExp(uint8_t* table, float density);
void guFogGenerateExp2(uint8_t* table, float density);
void guFogGenerateLinear(uint8_t* table, float nearZ, float farZ);
float guFogTableIndexToW(int32_t index);
void guGammaCorrectionRGB(float red, float green, float blue);

// The library's export table: each name carries the standard decoration.
inline constexpr uint32_t GlideEntryCount = 88;
extern const StandInEntry GlideEntries[GlideEntryCount];
// Whether the library is installed (VOSTRAK_HOST_GLIDE), read at every call.
bool GlideInstalled();

// --- For tests ---

struct GlideBoardDescription {
  std::string hardware;
  std::string renderer;
  std::vector<GrResolution> resolutions;  // the answer records of the resolution query
  uint32_t textureUnits = 2;
  uint32_t textureMemoryBytes = 0x200000;  // per unit
  uint32_t strideBytes = 0;                // 0: the next power of two of the width in bytes
  bool readLockRefused = false;
  bool readLockOtherStride = false;
  bool writeLockRefused = false;
};
// Replaces the boards of the machine (the library then counts as installed);
// an empty list goes back to the boards VOSTRAK_HOST_GLIDE describes.
void SetGlideBoardsForTest(const std::vector<GlideBoardDescription>& boards);
GlideBoardDescription DefaultGlideBoard();

struct GlideTextureMemoryState {
  uint32_t downloads = 0;       // texture downloads since the window opened
  uint32_t refusedDownloads = 0;  // downloads outside the unit's memory
  uint64_t bytesInUse = 0;      // bytes of texture memory holding downloaded texels, all units
  std::vector<uint64_t> bytesInUsePerUnit;
};
GlideTextureMemoryState GlideTextureMemory();

struct GlideWindowState {
  bool open = false;
  bool initialised = false;
  uint32_t width = 0, height = 0;
  uint32_t refresh = 0;
  uint32_t opens = 0;   // windows opened in the process
  uint32_t swaps = 0;   // since the window opened
  uint32_t triangles = 0;
  bool writeLocked = false, readLocked = false;
};
GlideWindowState GlideWindow();
// The 5-6-5 pixels of a buffer, row after row without padding.
std::vector<uint16_t> GlideBufferPixels(uint32_t buffer);
uint16_t GlideDepthAt(uint32_t x, uint32_t y);

// The names of the entry points called since the last clear, in order.
void StartGlideCallLog();
std::vector<std::string> GlideCallLog();

}  // namespace host
