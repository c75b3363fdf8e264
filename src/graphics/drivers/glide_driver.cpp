/*
 * Finds the Glide boards, opens a full-screen mode on one of them and closes it again, with the
 * library loaded at run time and called through the slots in Glide. Probing loads the library,
 * adds devices and modes to the shared lists, and unloads it. The mode set loads it afresh, opens
 * the window, fills the shared display state and drawing slots, sends the render state, then calls
 * the previous mode set routine and reloads the textures. Closing releases the textures before the
 * window and the library. The slots are usable only between load and unload, so each Glide call
 * has to fall in that span.
 */
#include "graphics/drivers/glide_driver.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "graphics/drivers/direct3d_scene.h"
#include "graphics/drivers/direct3d_textures.h"
#include "graphics/drivers/directdraw_driver.h"
#include "graphics/drivers/glide_2d.h"
#include "graphics/drivers/glide_frame.h"
#include "graphics/drivers/glide_textures.h"
#include "graphics/drivers/glide_triangles.h"
#include "graphics/drivers/presentation.h"
#include "graphics/graphics_vectors.h"
#include "graphics/scene.h"
#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/libraries.h"
#include "platform/program_entry.h"
#include "resources/string_tables.h"

// Null outside the span between LoadGlideLibrary and UnloadGlideLibrary, and cleared again when a
// load fails halfway.
GlideEntrySlots Glide = {};
// Raised by the mode set as soon as the library is loaded, and cleared with the unload; CloseGlide
// uses it to tell whether there is anything to close.
uint32_t GlideOpen = 0;
host::GrContext_t GlideContext = 0;
// Kept between 1 and GLIDE_MAX_TMUS by the mode set; the device entry holds the number as Glide
// reported it.
uint32_t GlideTmuCount = 0;
// The texture memory range of each unit, read anew at each mode set for the first GlideTmuCount
// units only.
uint32_t GlideTexMinAddress[GLIDE_MAX_TMUS] = {};
uint32_t GlideTexMaxAddress[GLIDE_MAX_TMUS] = {};
// These three record the state last sent to Glide. Code that changes the combine, the blend or the
// depth mask must change the record too, or the two drift apart.
uint32_t GlideCombineForm = GLIDE_COMBINE_TEXTURED;
uint32_t GlideBlendForm = GLIDE_BLEND_ALPHA;
bool GlideDepthWrite = true;
DriverTexture* GlideTextureSource = nullptr;
DriverTexture* GlideResidentFirst = nullptr;
DriverTexture* GlideResidentLast = nullptr;

// Rates in Hz, indexed by Glide's refresh code. They do not rise with the code: code 6 is 100 Hz
// and code 7 is 85 Hz, so rates must be compared, not codes.
const uint32_t GlideRefreshRates[GLIDE_REFRESH_CODES] = {60, 70, 72, 75, 80, 90, 100, 85, 120};

// A size missing here is neither listed by the probe nor accepted by the mode set.
const GlideResolutionCode GlideResolutions[6] = {
    {host::GR_RESOLUTION_640x480, 640, 480},     {host::GR_RESOLUTION_800x600, 800, 600},
    {host::GR_RESOLUTION_960x720, 960, 720},     {host::GR_RESOLUTION_1024x768, 1024, 768},
    {host::GR_RESOLUTION_1280x1024, 1280, 1024}, {host::GR_RESOLUTION_1600x1200, 1600, 1200},
};

namespace {

// One instance exists for each slot. The cast takes its type from the slot itself, so an entry is
// stored with the signature the slot declares.
template <auto Member>
void Store(host::FARPROC entry) {
  Glide.*Member = reinterpret_cast<std::remove_reference_t<decltype(Glide.*Member)>>(entry);
}

constexpr uint32_t GLIDE_BOARD_MARK = 1;
constexpr uint32_t COLOUR_BUFFERS = 2;
constexpr uint32_t AUX_BUFFERS = 1;
constexpr uint32_t MODE_BITS = 16;

// Leaves the refresh rate open but asks for the same buffer counts as the window open, so the
// rates answered belong to a mode that can be opened with them.
host::GrResolution Query(uint32_t resolution) {
  return {resolution, host::GR_QUERY_ANY, COLOUR_BUFFERS, AUX_BUFFERS};
}

// On false, width and height are left unset, so the caller must not read them.
bool SizeOfCode(uint32_t code, uint32_t& width, uint32_t& height) {
  for (const GlideResolutionCode& r : GlideResolutions)
    if (r.Code == code) {
      width = r.Width;
      height = r.Height;
      return true;
    }
  return false;
}

// Loads the library and resolves every pair in order; a missing entry frees
// the library again.
Status LoadGlideLibrary() {
  Result<host::HMODULE> library = LoadTrackedLibrary(GLIDE_LIBRARY_NAME);
  if (library.Failed()) return library;
  for (const GlideEntryPair& pair : GlideEntryTable) {
    host::FARPROC entry = nullptr;
    if (Status s = ResolveProcAddress(&entry, library.value, pair.ExportName); s.Failed()) {
      // Freeing names the library in parameter 0; the error keeps the entry's names.
      char16_t names[2][ERROR_PARAMETER_UNITS];
      std::memcpy(names, ErrorParameterTexts, sizeof names);
      IgnoreFailure(FreeTrackedLibrary(GLIDE_LIBRARY_NAME));
      std::memcpy(ErrorParameterTexts, names, sizeof names);
      // The slots filled before the missing entry point into the library just freed.
      Glide = {};
      return s;
    }
    pair.Store(entry);
  }
  return Success();
}

void UnloadGlideLibrary() {
  IgnoreFailure(FreeTrackedLibrary(GLIDE_LIBRARY_NAME));
  Glide = {};  // nothing may call into an unloaded library
  GlideOpen = 0;
}

// Lists the modes one board answers; an allocation failure lists none.
void AddBoardModes(uint32_t deviceIndex) {
  const host::GrResolution any{host::GR_QUERY_ANY, host::GR_QUERY_ANY, COLOUR_BUFFERS, AUX_BUFFERS};
  // Glide is asked twice: with a null buffer for the size in bytes, then with the buffer for the
  // records.
  const int32_t size = Glide.grQueryResolutions(&any, nullptr);
  if (size <= 0) return;
  Result<void*> buffer = KernelVectors.MemoryVectors.Allocate(uint32_t(size));
  if (buffer.Failed()) return;
  auto* records = static_cast<host::GrResolution*>(buffer.value);
  Glide.grQueryResolutions(&any, records);
  // The size is in bytes, so 48 bytes of 16-byte records give three. The loop also ends when the
  // shared mode list is full.
  for (uint32_t i = 0; i < uint32_t(size) / sizeof(host::GrResolution) && DisplayModeCount < MAX_DISPLAY_MODES;
       ++i) {
    uint32_t width, height;
    // A resolution without an entry in the size table is passed over, as FindGlideResolution could
    // not turn its size back into a code.
    if (!SizeOfCode(records[i].resolution, width, height)) continue;
    DisplayModeList[DisplayModeCount++] = {width, height, MODE_BITS, deviceIndex};
  }
  IgnoreFailure(KernelVectors.MemoryVectors.Free(buffer.value));
}

// Fills the next free device entry. The caller must make sure there is room in the list. Glide is
// started and shut down around each board, and the names are converted before the shutdown.
void AddBoard(uint32_t board) {
  Glide.grGlideInit();
  // The queries that follow are answered for the selected board.
  Glide.grSstSelect(int32_t(board));
  const char* renderer = Glide.grGetString(host::GR_RENDERER);
  const char* hardware = Glide.grGetString(host::GR_HARDWARE);
  const uint32_t deviceIndex = DisplayDeviceCount;
  DisplayDeviceEntry& entry = DisplayDeviceList[deviceIndex];
  // Clearing first leaves the fields not set below, such as the texture unit count, at zero.
  std::memset(&entry, 0, sizeof entry);
  IgnoreFailure(AnsiToWide(sizeof entry.DisplayName, entry.DisplayName, hardware ? hardware : ""));
  IgnoreFailure(AnsiToWide(sizeof entry.Device3DName, entry.Device3DName, renderer ? renderer : ""));
  WriteU32(entry.Identity, GLIDE_BOARD_MARK);
  // The board number sits in bytes 4 to 7, after the mark; SetVideoModeGlide reads it back from
  // there to select the board.
  WriteU32(entry.Identity + 4, board);
  WriteU32(entry.Device3D, DEVICE_KIND_GLIDE);
  // The modes carry deviceIndex, the count before it is raised, so they refer to the entry being
  // filled.
  AddBoardModes(deviceIndex);
  Glide.grGlideShutdown();
  ++DisplayDeviceCount;
}

// Steps 5 and 6 of the mode set: the refresh code and the window.
Status OpenWindow(uint32_t code) {
  const host::GrResolution query = Query(code);
  const int32_t size = Glide.grQueryResolutions(&query, nullptr);
  // The signed comparison also catches a negative answer; less than one record means the board has
  // no such mode.
  if (size < int32_t(sizeof(host::GrResolution))) return Failure(ERROR_DIRECTDRAW_OPEN);
  Result<void*> buffer = KernelVectors.MemoryVectors.Allocate(uint32_t(size));
  if (buffer.Failed()) return buffer;
  auto* records = static_cast<host::GrResolution*>(buffer.value);
  const int32_t answered = Glide.grQueryResolutions(&query, records);
  // The smaller of the two sizes counts, so a second answer larger than the first does not lead
  // past the buffer.
  const uint32_t count = uint32_t(std::min(size, answered)) / sizeof(host::GrResolution);
  const uint32_t refresh = PickGlideRefresh(records, count);
  // Freed before the window is opened, so a failed open has no buffer left to give back.
  IgnoreFailure(KernelVectors.MemoryVectors.Free(buffer.value));
  // With the origin at the upper left, window rows count downwards like the rows of the 2D
  // routines.
  GlideContext = Glide.grSstWinOpen(MainWindow, code, refresh, host::GR_COLORFORMAT_ARGB, host::GR_ORIGIN_UPPER_LEFT,
                                    COLOUR_BUFFERS, AUX_BUFFERS);
  if (GlideContext == 0) return Failure(ERROR_GLIDE_WINDOW);
  return Success();
}

void InstallGlideRoutines() {
  GraphicsVectors.Present = PresentFrameGlide;
  GraphicsVectors.Capture = CaptureScreenGlide;
  InstallImageDrawing({
      .DrawImage = DrawImageGlide,
      .DrawImageBlend = DrawImageBlendGlide,
      .DrawImageZoomed = DrawImageZoomedGlide,
      .StretchImage = StretchImageGlide,
      .DrawImageWithPalette = DrawImageWithPaletteGlide,
      .DrawImageTinted = DrawImageTintedGlide,
      .DrawImageAdd = DrawImageAddGlide,
      .DrawImageAddHalf = DrawImageAddHalfGlide,
      .FillRectBlend = FillRectBlendGlide,
  });
}

// The scene slot passes the list first, DrawTrianglesGlide takes it last.
void DrawTriangleListGlide(PrimitiveList* list, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawTrianglesGlide(x1, y1, x2, y2, list);
}
void BeginSceneGlideSlot() { IgnoreFailure(BeginSceneGlide()); }  // the frame does not look at the result
Result<TextureSet*> PrepareTextureSetGlide(GfxResource* gfx) {
  // The default preparation comes first, and its result is what gets loaded for Glide; if it
  // fails, nothing is loaded and its error is handed on.
  const Result<TextureSet*> prepared = PrepareTextureSetDefault(gfx);
  if (prepared.Failed()) return prepared;
  return LoadTextureSetGlide(prepared.value);
}

// Multiplies the texel by the interpolated vertex colour, for colour and alpha alike: a texel of
// 128 under a vertex value of 128 gives about 64. A white opaque vertex shows the texture
// unchanged.
void SetTexturedCombine() {
  Glide.grColorCombine(host::GR_COMBINE_FUNCTION_SCALE_OTHER, host::GR_COMBINE_FACTOR_LOCAL,
                       host::GR_COMBINE_LOCAL_ITERATED, host::GR_COMBINE_OTHER_TEXTURE, host::FXFALSE);
  Glide.grAlphaCombine(host::GR_COMBINE_FUNCTION_SCALE_OTHER, host::GR_COMBINE_FACTOR_LOCAL,
                       host::GR_COMBINE_LOCAL_ITERATED, host::GR_COMBINE_OTHER_TEXTURE, host::FXFALSE);
  GlideCombineForm = GLIDE_COMBINE_TEXTURED;
}

// Sends the full starting state to a newly opened window. The window must be open and
// GlideTmuCount set, since the loop below runs over the units.
void SetRenderState() {
  Glide.guGammaCorrectionRGB(1.0f, 1.0f, 1.0f);
  Glide.grCoordinateSpace(host::GR_WINDOW_COORDS);
  // Glide finds each vertex field by its byte offset, so the layout follows GlideVertex through
  // offsetof; a new field needs its own call here.
  Glide.grVertexLayout(host::GR_PARAM_XY, int32_t(offsetof(GlideVertex, X)), host::GR_PARAM_ENABLE);
  Glide.grVertexLayout(host::GR_PARAM_Z, int32_t(offsetof(GlideVertex, Z)), host::GR_PARAM_ENABLE);
  Glide.grVertexLayout(host::GR_PARAM_Q, int32_t(offsetof(GlideVertex, Q)), host::GR_PARAM_ENABLE);
  Glide.grVertexLayout(host::GR_PARAM_ST0, int32_t(offsetof(GlideVertex, S)), host::GR_PARAM_ENABLE);
  Glide.grVertexLayout(host::GR_PARAM_PARGB, int32_t(offsetof(GlideVertex, Colour)), host::GR_PARAM_ENABLE);
  Glide.grCullMode(host::GR_CULL_DISABLE);
  Glide.grDepthBufferMode(host::GR_DEPTHBUFFER_ZBUFFER);
  // Larger depth values are nearer: the clear to 0 is the farthest.
  Glide.grDepthBufferFunction(host::GR_CMP_GEQUAL);
  Glide.grDepthMask(host::FXTRUE);
  GlideDepthWrite = true;
  for (uint32_t t = 0; t < GlideTmuCount; ++t) {
    const auto unit = host::GrChipID_t(t);
    Glide.grTexMipMapMode(unit, host::GR_MIPMAP_DISABLE, host::FXFALSE);
    Glide.grTexClampMode(unit, host::GR_TEXTURECLAMP_WRAP, host::GR_TEXTURECLAMP_WRAP);
    Glide.grTexFilterMode(unit, host::GR_TEXTUREFILTER_BILINEAR, host::GR_TEXTUREFILTER_BILINEAR);
    // Each unit passes on its own texel and ignores the output of the other units.
    Glide.grTexCombine(unit, host::GR_COMBINE_FUNCTION_LOCAL, host::GR_COMBINE_FACTOR_LOCAL,
                       host::GR_COMBINE_FUNCTION_LOCAL, host::GR_COMBINE_FACTOR_LOCAL, host::FXFALSE, host::FXFALSE);
    GlideTexMinAddress[t] = Glide.grTexMinAddress(unit);
    GlideTexMaxAddress[t] = Glide.grTexMaxAddress(unit);
  }
  SetTexturedCombine();
  // Colour is mixed by source alpha: at 255 the source replaces the destination, at 0 it leaves it
  // unchanged. The alpha channel takes the source's value.
  Glide.grAlphaBlendFunction(host::GR_BLEND_SRC_ALPHA, host::GR_BLEND_ONE_MINUS_SRC_ALPHA, host::GR_BLEND_ONE,
                             host::GR_BLEND_ZERO);
  GlideBlendForm = GLIDE_BLEND_ALPHA;
  // No texture is selected or resident in the new window yet. Only the list's ends are dropped
  // here; no texture is freed.
  GlideTextureSource = nullptr;
  GlideResidentFirst = nullptr;
  GlideResidentLast = nullptr;
}

// The close and the shutdown go through the slots, so they have to come before the unload, which
// clears them.
void CloseWindowAndLibrary() {
  Glide.grSstWinClose(GlideContext);
  Glide.grGlideShutdown();
  GlideContext = 0;
  UnloadGlideLibrary();
}

}  // namespace

// Pairs each slot with its exported name in stdcall form: an underscore, the name, and the bytes
// of its arguments, so three 4-byte arguments of grBufferClear give "@12". One missing export
// fails the whole load, even for an entry that is not called. Nothing checks that slot and name
// belong together, so both must be changed as one.
const GlideEntryPair GlideEntryTable[host::GlideEntryCount] = {
    {Store<&GlideEntrySlots::grAADrawTriangle>, "_grAADrawTriangle@24"},
    {Store<&GlideEntrySlots::grAlphaBlendFunction>, "_grAlphaBlendFunction@16"},
    {Store<&GlideEntrySlots::grAlphaCombine>, "_grAlphaCombine@20"},
    {Store<&GlideEntrySlots::grAlphaControlsITRGBLighting>, "_grAlphaControlsITRGBLighting@4"},
    {Store<&GlideEntrySlots::grAlphaTestFunction>, "_grAlphaTestFunction@4"},
    {Store<&GlideEntrySlots::grAlphaTestReferenceValue>, "_grAlphaTestReferenceValue@4"},
    {Store<&GlideEntrySlots::grBufferClear>, "_grBufferClear@12"},
    {Store<&GlideEntrySlots::grBufferSwap>, "_grBufferSwap@4"},
    {Store<&GlideEntrySlots::grChromakeyMode>, "_grChromakeyMode@4"},
    {Store<&GlideEntrySlots::grChromakeyValue>, "_grChromakeyValue@4"},
    {Store<&GlideEntrySlots::grClipWindow>, "_grClipWindow@16"},
    {Store<&GlideEntrySlots::grColorCombine>, "_grColorCombine@20"},
    {Store<&GlideEntrySlots::grColorMask>, "_grColorMask@8"},
    {Store<&GlideEntrySlots::grConstantColorValue>, "_grConstantColorValue@4"},
    {Store<&GlideEntrySlots::grCoordinateSpace>, "_grCoordinateSpace@4"},
    {Store<&GlideEntrySlots::grCullMode>, "_grCullMode@4"},
    {Store<&GlideEntrySlots::grDepthBiasLevel>, "_grDepthBiasLevel@4"},
    {Store<&GlideEntrySlots::grDepthBufferFunction>, "_grDepthBufferFunction@4"},
    {Store<&GlideEntrySlots::grDepthBufferMode>, "_grDepthBufferMode@4"},
    {Store<&GlideEntrySlots::grDepthMask>, "_grDepthMask@4"},
    {Store<&GlideEntrySlots::grDepthRange>, "_grDepthRange@8"},
    {Store<&GlideEntrySlots::grDisable>, "_grDisable@4"},
    {Store<&GlideEntrySlots::grDisableAllEffects>, "_grDisableAllEffects@0"},
    {Store<&GlideEntrySlots::grDitherMode>, "_grDitherMode@4"},
    {Store<&GlideEntrySlots::grDrawLine>, "_grDrawLine@8"},
    {Store<&GlideEntrySlots::grDrawPoint>, "_grDrawPoint@4"},
    {Store<&GlideEntrySlots::grDrawTriangle>, "_grDrawTriangle@12"},
    {Store<&GlideEntrySlots::grDrawVertexArray>, "_grDrawVertexArray@12"},
    {Store<&GlideEntrySlots::grDrawVertexArrayContiguous>, "_grDrawVertexArrayContiguous@16"},
    {Store<&GlideEntrySlots::grEnable>, "_grEnable@4"},
    {Store<&GlideEntrySlots::grErrorSetCallback>, "_grErrorSetCallback@4"},
    {Store<&GlideEntrySlots::grFinish>, "_grFinish@0"},
    {Store<&GlideEntrySlots::grFlush>, "_grFlush@0"},
    {Store<&GlideEntrySlots::grFogColorValue>, "_grFogColorValue@4"},
    {Store<&GlideEntrySlots::grFogMode>, "_grFogMode@4"},
    {Store<&GlideEntrySlots::grFogTable>, "_grFogTable@4"},
    {Store<&GlideEntrySlots::grGet>, "_grGet@12"},
    {Store<&GlideEntrySlots::grGetProcAddress>, "_grGetProcAddress@4"},
    {Store<&GlideEntrySlots::grGetString>, "_grGetString@4"},
    {Store<&GlideEntrySlots::grGlideGetState>, "_grGlideGetState@4"},
    {Store<&GlideEntrySlots::grGlideGetVertexLayout>, "_grGlideGetVertexLayout@4"},
    {Store<&GlideEntrySlots::grGlideInit>, "_grGlideInit@0"},
    {Store<&GlideEntrySlots::grGlideSetState>, "_grGlideSetState@4"},
    {Store<&GlideEntrySlots::grGlideSetVertexLayout>, "_grGlideSetVertexLayout@4"},
    {Store<&GlideEntrySlots::grGlideShutdown>, "_grGlideShutdown@0"},
    {Store<&GlideEntrySlots::grLfbConstantAlpha>, "_grLfbConstantAlpha@4"},
    {Store<&GlideEntrySlots::grLfbConstantDepth>, "_grLfbConstantDepth@4"},
    {Store<&GlideEntrySlots::grLfbLock>, "_grLfbLock@24"},
    {Store<&GlideEntrySlots::grLfbReadRegion>, "_grLfbReadRegion@28"},
    {Store<&GlideEntrySlots::grLfbUnlock>, "_grLfbUnlock@8"},
    {Store<&GlideEntrySlots::grLfbWriteRegion>, "_grLfbWriteRegion@36"},
    {Store<&GlideEntrySlots::grLoadGammaTable>, "_grLoadGammaTable@16"},
    {Store<&GlideEntrySlots::grQueryResolutions>, "_grQueryResolutions@8"},
    {Store<&GlideEntrySlots::grRenderBuffer>, "_grRenderBuffer@4"},
    {Store<&GlideEntrySlots::grReset>, "_grReset@4"},
    {Store<&GlideEntrySlots::grSelectContext>, "_grSelectContext@4"},
    {Store<&GlideEntrySlots::grSstOrigin>, "_grSstOrigin@4"},
    {Store<&GlideEntrySlots::grSstSelect>, "_grSstSelect@4"},
    {Store<&GlideEntrySlots::grSstWinClose>, "_grSstWinClose@4"},
    {Store<&GlideEntrySlots::grSstWinOpen>, "_grSstWinOpen@28"},
    {Store<&GlideEntrySlots::grTexCalcMemRequired>, "_grTexCalcMemRequired@16"},
    {Store<&GlideEntrySlots::grTexClampMode>, "_grTexClampMode@12"},
    {Store<&GlideEntrySlots::grTexCombine>, "_grTexCombine@28"},
    {Store<&GlideEntrySlots::grTexDetailControl>, "_grTexDetailControl@16"},
    {Store<&GlideEntrySlots::grTexDownloadMipMap>, "_grTexDownloadMipMap@16"},
    {Store<&GlideEntrySlots::grTexDownloadMipMapLevel>, "_grTexDownloadMipMapLevel@32"},
    {Store<&GlideEntrySlots::grTexDownloadMipMapLevelPartial>, "_grTexDownloadMipMapLevelPartial@40"},
    {Store<&GlideEntrySlots::grTexDownloadTable>, "_grTexDownloadTable@8"},
    {Store<&GlideEntrySlots::grTexDownloadTablePartial>, "_grTexDownloadTablePartial@16"},
    {Store<&GlideEntrySlots::grTexFilterMode>, "_grTexFilterMode@12"},
    {Store<&GlideEntrySlots::grTexLodBiasValue>, "_grTexLodBiasValue@8"},
    {Store<&GlideEntrySlots::grTexMaxAddress>, "_grTexMaxAddress@4"},
    {Store<&GlideEntrySlots::grTexMinAddress>, "_grTexMinAddress@4"},
    {Store<&GlideEntrySlots::grTexMipMapMode>, "_grTexMipMapMode@12"},
    {Store<&GlideEntrySlots::grTexMultibase>, "_grTexMultibase@8"},
    {Store<&GlideEntrySlots::grTexMultibaseAddress>, "_grTexMultibaseAddress@20"},
    {Store<&GlideEntrySlots::grTexNCCTable>, "_grTexNCCTable@4"},
    {Store<&GlideEntrySlots::grTexSource>, "_grTexSource@16"},
    {Store<&GlideEntrySlots::grTexTextureMemRequired>, "_grTexTextureMemRequired@8"},
    {Store<&GlideEntrySlots::grVertexLayout>, "_grVertexLayout@12"},
    {Store<&GlideEntrySlots::grViewport>, "_grViewport@16"},
    {Store<&GlideEntrySlots::gu3dfGetInfo>, "_gu3dfGetInfo@8"},
    {Store<&GlideEntrySlots::gu3dfLoad>, "_gu3dfLoad@8"},
    {Store<&GlideEntrySlots::guFogGenerateExp>, "_guFogGenerateExp@8"},
    {Store<&GlideEntrySlots::guFogGenerateExp2>, "_guFogGenerateExp2@8"},
    {Store<&GlideEntrySlots::guFogGenerateLinear>, "_guFogGenerateLinear@12"},
    {Store<&GlideEntrySlots::guFogTableIndexToW>, "_guFogTableIndexToW@4"},
    {Store<&GlideEntrySlots::guGammaCorrectionRGB>, "_guGammaCorrectionRGB@12"},
};

// Needs an exact match of both sides; 1280 by 960 is refused although its width is in the table.
// The code is written only on true.
bool FindGlideResolution(uint32_t width, uint32_t height, uint32_t& code) {
  for (const GlideResolutionCode& r : GlideResolutions)
    if (r.Width == width && r.Height == height) {
      code = r.Code;
      return true;
    }
  return false;
}

// Picks the code with the highest rate: for codes 7, 6 and 3, that is 85, 100 and 75 Hz, the
// result is 6. Among equal rates the last record wins. Without a usable record the answer is
// GR_QUERY_ANY, which leaves the choice to Glide.
uint32_t PickGlideRefresh(const host::GrResolution* records, uint32_t count) {
  uint32_t best = host::GR_QUERY_ANY, bestRate = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t code = records[i].refresh;
    // The code indexes the rate table, so one beyond its end is skipped.
    if (code >= GLIDE_REFRESH_CODES) continue;
    if (GlideRefreshRates[code] >= bestRate) {
      best = code;
      bestRate = GlideRefreshRates[code];
    }
  }
  return best;
}

bool CurrentDeviceIsGlide() {
  // An index outside the list, a negative one included, counts as no Glide device and keeps the
  // read below within the list.
  if (CurrentDisplayDevice < 0 || uint32_t(CurrentDisplayDevice) >= DisplayDeviceCount) return false;
  return ReadU32(DisplayDeviceList[CurrentDisplayDevice].Identity) == GLIDE_BOARD_MARK;
}

Status ProbeGlideBoards() {
  if (Status loaded = LoadGlideLibrary(); loaded.Failed()) return loaded;
  // Starts at 0, so no board is added if Glide writes no answer.
  int32_t boards = 0;
  Glide.grGet(host::GR_NUM_BOARDS, sizeof boards, &boards);
  // Boards that no longer fit in the device list are left out.
  for (int32_t i = 0; i < boards && DisplayDeviceCount < MAX_DISPLAY_DEVICES; ++i) AddBoard(uint32_t(i));
  UnloadGlideLibrary();
  return Success();
}

// Opens the mode in stages, and each failure undoes the stages before it. A size or device that is
// not listed is refused before anything is loaded, so the display state is then unchanged.
Status SetVideoModeGlide(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t deviceIndex) {
  uint32_t code;
  if (!FindGlideResolution(width, height, code) || deviceIndex >= DisplayDeviceCount)
    return Failure(ERROR_DISPLAY_MODE_SET);
  if (Status loaded = LoadGlideLibrary(); loaded.Failed()) return loaded;
  GlideOpen = 1;
  DisplayDeviceEntry& entry = DisplayDeviceList[deviceIndex];
  Glide.grGlideInit();
  Glide.grSstSelect(int32_t(ReadU32(entry.Identity + 4)));
  if (Status opened = OpenWindow(code); opened.Failed()) {
    // No window exists at this point, so only the start of Glide and the load are undone;
    // CloseWindowAndLibrary would close a context that was not opened.
    Glide.grGlideShutdown();
    UnloadGlideLibrary();
    return opened;
  }
  int32_t units = 0;
  Glide.grGet(host::GR_NUM_TMU, sizeof units, &units);
  // The entry keeps the reported number and the driver a clamped one: a report of 0 is stored as 0
  // in the entry, while GlideTmuCount becomes 1.
  entry.TextureUnits = uint32_t(units);
  GlideTmuCount = uint32_t(std::clamp<int32_t>(units, 1, int32_t(GLIDE_MAX_TMUS)));

  ScreenWidth = width;
  ScreenHeight = height;
  SelectDisplayDevice(int32_t(deviceIndex));
  // The pixel pointer stays null until the buffer is locked, which is what BackBufferReady tests.
  BackBufferSurface = PixelSurface{width, height, 2, nullptr};
  DisplaySurface = &BackBufferSurface;
  // Five bits of red, six of green and five of blue, matching the 16-bit depth listed for Glide
  // modes.
  SetPixelChannelMasks(0xf800, 0x07e0, 0x001f);
  LastViewportRect = {0, 0, 0, 0};
  InstallGlideRoutines();
  // Comes after the unit count is known and before the textures are reloaded, since it reads the
  // memory ranges and empties the resident list.
  SetRenderState();
  // Glide modes have no DirectDraw surfaces (the DirectDraw driver released
  // them before); the timer's cursor redraw then finds no primary and draws nothing.

  if (Status previous = PreviousSetVideoMode(width, height, bitsPerPixel, deviceIndex); previous.Failed()) {
    // The window is open by now, so this path closes it as well as the library, then leaves no
    // device selected.
    CloseWindowAndLibrary();
    SelectDisplayDevice(NO_DISPLAY_DEVICE);
    return previous;
  }
  // Left to the end, when the window is open and the previous routine has succeeded, so no
  // textures are loaded for a mode that is given up.
  ReloadAllTexturesGlide();
  return Success();
}

// The cursor saves are emptied even when no Glide mode is open, which is why this stands before
// the test.
void CloseGlide() {
  MarkCursorSavesEmpty();
  if (GlideOpen == 0) return;
  // Texels are made again by the next Glide mode set; freed now, they cannot
  // outlive their set when it is freed on another device.
  for (uint32_t i = 0; RegisteredTextures != nullptr && i < REGISTERED_TEXTURE_SLOTS; ++i)
    if (DriverTexture* texture = RegisteredTextures[i]) {
      // Both the Direct3D and the Glide side of each registered texture are released, while the
      // library is still loaded and its slots are filled.
      ReleaseDirect3DTexture(texture);
      ReleaseGlideTexture(texture);
    }
  CloseWindowAndLibrary();
}

// A second call is harmless to Glide: GlideOpen is 0 by then, and only the cursor saves are
// emptied again.
void ShutdownGlide() { CloseGlide(); }

void ResetGlideDriver() {
  // An open window must be closed before the slots are cleared, as closing goes through them.
  // Unlike CloseGlide, this releases no textures and only forgets the list of resident ones.
  if (GlideOpen) CloseWindowAndLibrary();
  Glide = {};
  GlideOpen = 0;
  GlideContext = 0;
  GlideTmuCount = 0;
  std::memset(GlideTexMinAddress, 0, sizeof GlideTexMinAddress);
  std::memset(GlideTexMaxAddress, 0, sizeof GlideTexMaxAddress);
  GlideCombineForm = GLIDE_COMBINE_TEXTURED;
  GlideBlendForm = GLIDE_BLEND_ALPHA;
  GlideDepthWrite = true;
  GlideTextureSource = GlideResidentFirst = GlideResidentLast = nullptr;
  ResetGlideFrameBuffer();
}

// Replaces the whole table at once. The slots that name SceneVectors on the right keep their
// present routine, because the new value is built in full before it is assigned. A slot added to
// the table must be named here too, or this assignment resets it to its default.
void InstallGlideSceneVectors() {
  SceneVectors = {
      .ClearViewport = ClearViewportGlide,
      .DrawTriangleList = DrawTriangleListGlide,
      .BeginScene = BeginSceneGlideSlot,
      .EndScene = EndSceneGlide,
      .ReloadTextures = ReloadAllTexturesGlide,
      .LoadTextureSetFile = SceneVectors.LoadTextureSetFile,
      .FreeTextureSetFile = SceneVectors.FreeTextureSetFile,
      .PrepareTextureSet = PrepareTextureSetGlide,
      .UnprepareTextureSet = FreeTextureSetGlide,
      .UpdateTextureFrame = UpdateTextureFrameGlide,
      .UpdateTextureFrameAlpha = UpdateTextureFrameAlphaGlide,
      .SortDrawList = SceneVectors.SortDrawList,
      .RenderObjectToImage = SceneVectors.RenderObjectToImage,
  };
}
