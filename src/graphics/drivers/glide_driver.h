// The Glide driver: the library "GLIDE3X" loaded by name, the board probe that
// lists every board and its modes among the display devices, the mode set
// that opens the Glide window with its render state, and the close that
// unloads the library again. The frame operations, 2D drawing, textures and
// triangles are in the other glide_* files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/glide.h"
#include "platform/result.h"

struct DriverTexture;

constexpr uint32_t ERROR_GLIDE_WINDOW = 0x50;
constexpr uint32_t GLIDE_MAX_TMUS = 16;
constexpr uint32_t GLIDE_REFRESH_CODES = 9;
constexpr const char* GLIDE_LIBRARY_NAME = "GLIDE3X";

// Every entry point of the library, resolved in the order of GlideEntryTable.
struct GlideEntrySlots {
  decltype(&host::grAADrawTriangle) grAADrawTriangle;
  decltype(&host::grAlphaBlendFunction) grAlphaBlendFunction;
  decltype(&host::grAlphaCombine) grAlphaCombine;
  decltype(&host::grAlphaControlsITRGBLighting) grAlphaControlsITRGBLighting;
  decltype(&host::grAlphaTestFunction) grAlphaTestFunction;
  decltype(&host::grAlphaTestReferenceValue) grAlphaTestReferenceValue;
  decltype(&host::grBufferClear) grBufferClear;
  decltype(&host::grBufferSwap) grBufferSwap;
  decltype(&host::grChromakeyMode) grChromakeyMode;
  decltype(&host::grChromakeyValue) grChromakeyValue;
  decltype(&host::grClipWindow) grClipWindow;
  decltype(&host::grColorCombine) grColorCombine;
  decltype(&host::grColorMask) grColorMask;
  decltype(&host::grConstantColorValue) grConstantColorValue;
  decltype(&host::grCoordinateSpace) grCoordinateSpace;
  decltype(&host::grCullMode) grCullMode;
  decltype(&host::grDepthBiasLevel) grDepthBiasLevel;
  decltype(&host::grDepthBufferFunction) grDepthBufferFunction;
  decltype(&host::grDepthBufferMode) grDepthBufferMode;
  decltype(&host::grDepthMask) grDepthMask;
  decltype(&host::grDepthRange) grDepthRange;
  decltype(&host::grDisable) grDisable;
  decltype(&host::grDisableAllEffects) grDisableAllEffects;
  decltype(&host::grDitherMode) grDitherMode;
  decltype(&host::grDrawLine) grDrawLine;
  decltype(&host::grDrawPoint) grDrawPoint;
  decltype(&host::grDrawTriangle) grDrawTriangle;
  decltype(&host::grDrawVertexArray) grDrawVertexArray;
  decltype(&host::grDrawVertexArrayContiguous) grDrawVertexArrayContiguous;
  decltype(&host::grEnable) grEnable;
  decltype(&host::grErrorSetCallback) grErrorSetCallback;
  decltype(&host::grFinish) grFinish;
  decltype(&host::grFlush) grFlush;
  decltype(&host::grFogColorValue) grFogColorValue;
  decltype(&host::grFogMode) grFogMode;
  decltype(&host::grFogTable) grFogTable;
  decltype(&host::grGet) grGet;
  decltype(&host::grGetProcAddress) grGetProcAddress;
  decltype(&host::grGetString) grGetString;
  decltype(&host::grGlideGetState) grGlideGetState;
  decltype(&host::grGlideGetVertexLayout) grGlideGetVertexLayout;
  decltype(&host::grGlideInit) grGlideInit;
  decltype(&host::grGlideSetState) grGlideSetState;
  decltype(&host::grGlideSetVertexLayout) grGlideSetVertexLayout;
  decltype(&host::grGlideShutdown) grGlideShutdown;
  decltype(&host::grLfbConstantAlpha) grLfbConstantAlpha;
  decltype(&host::grLfbConstantDepth) grLfbConstantDepth;
  decltype(&host::grLfbLock) grLfbLock;
  decltype(&host::grLfbReadRegion) grLfbReadRegion;
  decltype(&host::grLfbUnlock) grLfbUnlock;
  decltype(&host::grLfbWriteRegion) grLfbWriteRegion;
  decltype(&host::grLoadGammaTable) grLoadGammaTable;
  decltype(&host::grQueryResolutions) grQueryResolutions;
  decltype(&host::grRenderBuffer) grRenderBuffer;
  decltype(&host::grReset) grReset;
  decltype(&host::grSelectContext) grSelectContext;
  decltype(&host::grSstOrigin) grSstOrigin;
  decltype(&host::grSstSelect) grSstSelect;
  decltype(&host::grSstWinClose) grSstWinClose;
  decltype(&host::grSstWinOpen) grSstWinOpen;
  decltype(&host::grTexCalcMemRequired) grTexCalcMemRequired;
  decltype(&host::grTexClampMode) grTexClampMode;
  decltype(&host::grTexCombine) grTexCombine;
  decltype(&host::grTexDetailControl) grTexDetailControl;
  decltype(&host::grTexDownloadMipMap) grTexDownloadMipMap;
  decltype(&host::grTexDownloadMipMapLevel) grTexDownloadMipMapLevel;
  decltype(&host::grTexDownloadMipMapLevelPartial) grTexDownloadMipMapLevelPartial;
  decltype(&host::grTexDownloadTable) grTexDownloadTable;
  decltype(&host::grTexDownloadTablePartial) grTexDownloadTablePartial;
  decltype(&host::grTexFilterMode) grTexFilterMode;
  decltype(&host::grTexLodBiasValue) grTexLodBiasValue;
  decltype(&host::grTexMaxAddress) grTexMaxAddress;
  decltype(&host::grTexMinAddress) grTexMinAddress;
  decltype(&host::grTexMipMapMode) grTexMipMapMode;
  decltype(&host::grTexMultibase) grTexMultibase;
  decltype(&host::grTexMultibaseAddress) grTexMultibaseAddress;
  decltype(&host::grTexNCCTable) grTexNCCTable;
  decltype(&host::grTexSource) grTexSource;
  decltype(&host::grTexTextureMemRequired) grTexTextureMemRequired;
  decltype(&host::grVertexLayout) grVertexLayout;
  decltype(&host::grViewport) grViewport;
  decltype(&host::gu3dfGetInfo) gu3dfGetInfo;
  decltype(&host::gu3dfLoad) gu3dfLoad;
  decltype(&host::guFogGenerateExp) guFogGenerateExp;
  decltype(&host::guFogGenerateExp2) guFogGenerateExp2;
  decltype(&host::guFogGenerateLinear) guFogGenerateLinear;
  decltype(&host::guFogTableIndexToW) guFogTableIndexToW;
  decltype(&host::guGammaCorrectionRGB) guGammaCorrectionRGB;
};
static_assert(sizeof(GlideEntrySlots) == host::GlideEntryCount * sizeof(void*));

// One pair of GlideEntryTable: the decorated export name and the slot it fills.
struct GlideEntryPair {
  void (*Store)(host::FARPROC entry);
  const char* ExportName;
};
extern const GlideEntryPair GlideEntryTable[host::GlideEntryCount];
// The slots; all null while the library is not loaded.
extern GlideEntrySlots Glide;

// The vertex handed to grDrawTriangle.
struct GlideVertex {
  float X;
  float Y;
  float Z;
  float Q;
  uint32_t Unused;
  float S;
  float T;
  uint32_t Colour;  // ARGB
};
static_assert(sizeof(GlideVertex) == 32 && offsetof(GlideVertex, Z) == 0x08 && offsetof(GlideVertex, Q) == 0x0c &&
              offsetof(GlideVertex, S) == 0x14 && offsetof(GlideVertex, Colour) == 0x1c);

enum GlideCombineFormValue : uint32_t { GLIDE_COMBINE_TEXTURED = 0, GLIDE_COMBINE_UNTEXTURED = 1 };
enum GlideBlendFormValue : uint32_t { GLIDE_BLEND_ALPHA = 0, GLIDE_BLEND_ADDITIVE = 1, GLIDE_BLEND_OPAQUE = 2 };

// Driver state, one set for the process.
extern uint32_t GlideOpen;
extern host::GrContext_t GlideContext;
extern uint32_t GlideTmuCount;
extern uint32_t GlideTexMinAddress[GLIDE_MAX_TMUS];
extern uint32_t GlideTexMaxAddress[GLIDE_MAX_TMUS];
extern uint32_t GlideCombineForm;
extern uint32_t GlideBlendForm;
extern bool GlideDepthWrite;
extern DriverTexture* GlideTextureSource;
extern DriverTexture* GlideResidentFirst;
extern DriverTexture* GlideResidentLast;

extern const uint32_t GlideRefreshRates[GLIDE_REFRESH_CODES];

struct GlideResolutionCode {
  uint32_t Code;
  uint32_t Width;
  uint32_t Height;
};
extern const GlideResolutionCode GlideResolutions[6];
// The resolution code of a size; false for a size Glide has no code for.
bool FindGlideResolution(uint32_t width, uint32_t height, uint32_t& code);
// Among answer records, the refresh code with the highest rate (a later equal
// rate wins); GR_QUERY_ANY when no record has a known code.
uint32_t PickGlideRefresh(const host::GrResolution* records, uint32_t count);

Status ProbeGlideBoards();
Status SetVideoModeGlide(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t deviceIndex);
void CloseGlide();
// The scene slots of a Glide board.
void InstallGlideSceneVectors();
void ShutdownGlide();

// The current device is a Glide board.
bool CurrentDeviceIsGlide();
// For tests: Glide closed and the state back to its start.
void ResetGlideDriver();
