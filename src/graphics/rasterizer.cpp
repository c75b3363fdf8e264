/*
 * Draws a sorted list of screen triangles in software, into the display surface or a caller's
 * image. Each record is prepared in place and then handed to the filler its flags select; screen
 * lists are offered to the tiled path first and walked here when it declines. RasterState carries
 * what the steps share: the depth buffer with its epoch bias, the pixel format and the chained
 * mode routine. InitSoftwareRasterizer comes first, and ClearDepthBuffer must run between
 * installing a depth buffer and drawing, because installing sets the bias to 0 and fills nothing.
 */
#include "graphics/rasterizer.h"

#include <algorithm>

#include "graphics/rasterizer_spans.h"
#include "graphics/scene.h"
#include "platform/kernel_vectors.h"
#include "platform/settings.h"

RasterStateBlock RasterState = {};

namespace {

// Clears the 12 fraction bits of a 20.12 coordinate: 0x5C00 (5.75) becomes 0x5000.
constexpr uint32_t FRACTION_MASK = 0xFFFFF000u;

TriangleListRenderer RendererForDisplay() {
  return DisplaySurface != nullptr && DisplaySurface->BytesPerPixel == 2 ? DrawTriangleList16 : DrawTriangleList32;
}

Result<uint32_t*> AllocateDepthBuffer(uint32_t width, uint32_t height) {
  // Formed in 64 bits: 65536 x 65536 values need 0x400000000 bytes, which fails here instead of
  // wrapping to 0.
  const uint64_t bytes = uint64_t(width) * 4 * height;
  if (bytes > UINT32_MAX) return Failure(ERROR_OUT_OF_MEMORY);
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(bytes == 0 ? 4 : uint32_t(bytes));
  if (block.Failed()) return Status(block);
  return static_cast<uint32_t*>(block.value);
}

void InstallDepthBuffer(uint32_t* buffer, uint32_t width, uint32_t height) {
  if (RasterState.DepthBuffer != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(RasterState.DepthBuffer));
  RasterState.DepthBuffer = buffer;
  RasterState.DepthWidth = width;
  RasterState.DepthHeight = height;
  RasterState.DepthPitch = width * 4;
  // A bias of 0 makes the next ClearDepthBuffer take its filling branch.
  RasterState.DepthEpochBias = 0;
}

void SwapVertices(TriangleVertex& a, TriangleVertex& b) {
  const TriangleVertex t = a;
  a = b;
  b = t;
}

// Walks the sorted chain through one filler table; the clip never leaves the
// destination nor the depth buffer.
template <class Skip>
void WalkList(PrimitiveList* list, const TriangleFiller* table, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
              Skip skip) {
  for (TriangleRecord* r = FirstPrimitive(list); r != nullptr; r = NextPrimitive(list)) {
    // Preparation rewrites the flat flag, so it must precede the table lookup. A record that
    // cannot be drawn is still counted below; a skipped one is not.
    const bool drawable = PrepareTriangle(r);
    if (skip(*r)) continue;
    if (drawable && x1 < x2 && y1 < y2) table[DispatchIndex(r->Flags)](r, x1, y1, x2, y2);
    ++SceneState.SceneTriangleCount;
  }
}

void DrawScreenList(PrimitiveList* list, uint32_t group, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (list == nullptr || DisplaySurface == nullptr) return;
  // The smaller of surface and depth buffer bounds the clip, as the two can differ in size.
  const int64_t width = std::min<int64_t>(DisplaySurface->RowLength, RasterState.DepthWidth);
  const int64_t height = std::min<int64_t>(DisplaySurface->Height, RasterState.DepthHeight);
  x1 = int32_t(std::clamp<int64_t>(x1, 0, width));
  x2 = int32_t(std::clamp<int64_t>(x2, 0, width));
  y1 = int32_t(std::clamp<int64_t>(y1, 0, height));
  y2 = int32_t(std::clamp<int64_t>(y2, 0, height));
  // The walk below prepares every record, so a false return must leave them unprepared: a second
  // preparation would add the depth bias twice.
  if (x1 < x2 && y1 < y2 && DrawScreenListTiled(list, group, RasterClip{x1, y1, x2, y2})) return;
  WalkList(list, TriangleFillerTable[group], x1, y1, x2, y2, [](const TriangleRecord&) { return false; });
}

}  // namespace

bool PrepareTriangle(TriangleRecord* r) {
  TriangleVertex* v = r->Vertex;
  // Three compare-and-swap steps order the vertices top to bottom, as the fillers' edge walk
  // requires.
  if (v[1].ScreenY < v[0].ScreenY) SwapVertices(v[0], v[1]);
  if (v[2].ScreenY < v[1].ScreenY) SwapVertices(v[1], v[2]);
  if (v[1].ScreenY < v[0].ScreenY) SwapVertices(v[0], v[1]);
  for (int i = 0; i < 3; ++i) {
    v[i].ScreenX = int32_t(uint32_t(v[i].ScreenX) & FRACTION_MASK);
    v[i].ScreenY = int32_t(uint32_t(v[i].ScreenY) & FRACTION_MASK);
    v[i].CameraZ += RasterState.DepthEpochBias;
  }
  r->Flags &= ~TRI_FLAT;
  if (v[0].Colour == v[1].Colour && v[1].Colour == v[2].Colour) r->Flags |= TRI_FLAT;
  if ((r->Flags & TRI_TEXTURED) == 0) return true;
  const TextureEntry* t = r->Texture;
  if (t == nullptr || t->Log2Width > MAX_TEXTURE_LOG2 || t->Log2Height > MAX_TEXTURE_LOG2) return false;
  for (int i = 0; i < 3; ++i) {
    // U arrives with 256.0 as one texture width; for a 64-texel width the shift is 2 and 0x100000
    // becomes 0x40000, 64.0 texels.
    v[i].U >>= 8 - t->Log2Width;
    v[i].V >>= 8 - t->Log2Height;
  }
  return true;
}

void ClearDepthBuffer() {
  // Lowering the bias by one step puts every new depth below all those of the previous frame, so
  // old values lose without being erased. Biases 0xFF000000 down to 0x01000000 serve 255 frames
  // per real fill.
  const uint32_t bias = RasterState.DepthEpochBias;
  if (bias > DEPTH_EPOCH_STEP) {
    RasterState.DepthEpochBias = bias - DEPTH_EPOCH_STEP;
    return;
  }
  if (RasterState.DepthBuffer != nullptr)
    std::fill_n(RasterState.DepthBuffer, size_t(RasterState.DepthWidth) * RasterState.DepthHeight, DEPTH_CLEAR_VALUE);
  RasterState.DepthEpochBias = DEPTH_EPOCH_FIRST;
}

void UpdateRasterPixelFormat() {
  // Lane order blue, green, red from the globals' red, green, blue.
  const uint32_t channel[3] = {CHANNEL_BLUE, CHANNEL_GREEN, CHANNEL_RED};
  for (int k = 0; k < 3; ++k) {
    // The fillers shift by 8 - Bits and 12 - Bits, so the clamp to 1 to 8 keeps those counts
    // valid.
    const uint32_t bits = std::clamp<uint32_t>(PixelChannelBits[channel[k]], 1, 8);
    RasterState.Format16.Bits[k] = bits;
    RasterState.Format16.Shift[k] = std::min<uint32_t>(PixelChannelShifts[channel[k]], 16 - bits);
    RasterState.Format16.Mask[k] = PixelChannelMasks[channel[k]] & 0xFFFF;
  }
}

Status InitSoftwareRasterizer() {
  // Allocated before the hook is installed, so a failure leaves the state untouched.
  const Result<uint32_t*> buffer = AllocateDepthBuffer(ScreenWidth, ScreenHeight);
  if (buffer.Failed()) return buffer;
  // Run this once per shutdown: a second call would save the hook as its own predecessor, and a
  // mode change would then recurse without end.
  RasterState.PreviousSetVideoMode = GraphicsVectors.SetVideoMode;
  GraphicsVectors.SetVideoMode = OnDisplayModeSetRaster;
  RasterState.ListRenderer = RendererForDisplay();
  InstallDepthBuffer(buffer.value, ScreenWidth, ScreenHeight);
  UpdateRasterPixelFormat();
  SetRasterPath(BestRasterPath());
  SetRasterThreads(GetSettingDword(0, SETTING_RASTER_THREADS));
  return Success();
}

Status OnDisplayModeSetRaster(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t deviceIndex) {
  // The earlier routine runs first because the renderer choice below reads the display surface.
  if (RasterState.PreviousSetVideoMode != nullptr) {
    const Status previous = RasterState.PreviousSetVideoMode(width, height, bitsPerPixel, deviceIndex);
    if (previous.Failed()) return previous;
  }
  RasterState.ListRenderer = RendererForDisplay();
  const Result<uint32_t*> buffer = AllocateDepthBuffer(width, height);
  // On failure the old depth buffer stays bound with its own size, which DrawScreenList clamps to.
  if (buffer.Failed()) return buffer;
  InstallDepthBuffer(buffer.value, width, height);
  ComputePixelFormatConstants();
  UpdateRasterPixelFormat();
  return Success();
}

void ShutdownSoftwareRasterizer() {
  if (GraphicsVectors.SetVideoMode == OnDisplayModeSetRaster) GraphicsVectors.SetVideoMode = RasterState.PreviousSetVideoMode;
  // Threads stop before the buffers they may be using are freed.
  StopRasterThreads();
  if (RasterState.DepthBuffer != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(RasterState.DepthBuffer));
  if (RasterState.TileWork != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(RasterState.TileWork));
  RasterState = RasterStateBlock{};
}

// The bias travels with its buffer, since stored depths mean nothing without it. Nothing is freed
// here, but a mode change frees whichever buffer is bound, so swap the old one back first.
DepthBufferBinding SwapDepthBuffer(DepthBufferBinding binding) {
  const DepthBufferBinding old{RasterState.DepthBuffer, RasterState.DepthWidth, RasterState.DepthHeight,
                               RasterState.DepthEpochBias};
  RasterState.DepthBuffer = binding.Buffer;
  RasterState.DepthWidth = binding.Width;
  RasterState.DepthHeight = binding.Height;
  RasterState.DepthPitch = binding.Width * 4;
  RasterState.DepthEpochBias = binding.EpochBias;
  return old;
}

void DrawTriangleListSoftware(PrimitiveList* list, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (GraphicsVectors.Lock().Failed()) return;
  if (RasterState.ListRenderer != nullptr) RasterState.ListRenderer(list, x1, y1, x2, y2);
  GraphicsVectors.Unlock();
}

void DrawTriangleList16(PrimitiveList* list, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawScreenList(list, FILLERS_SCREEN16, x1, y1, x2, y2);
}

void DrawTriangleList32(PrimitiveList* list, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawScreenList(list, FILLERS_SCREEN32, x1, y1, x2, y2);
}

void DrawTriangleListToImage(PrimitiveList* list, uint32_t* pixels, uint32_t width, uint32_t height) {
  if (list == nullptr || pixels == nullptr || width > INT32_MAX || height > INT32_MAX) return;
  // The image fillers address depth rows of the image's width.
  if (uint64_t(width) * height > uint64_t(RasterState.DepthWidth) * RasterState.DepthHeight) return;
  RasterState.ImageTarget = pixels;
  // The whole image is the clip, because the image fillers take x2 as the row length of both
  // pixels and depth.
  WalkList(list, TriangleFillerTable[FILLERS_IMAGE], 0, 0, int32_t(width), int32_t(height),
           [](const TriangleRecord& r) {
             return (r.Flags & TRI_TEXTURED) != 0 && r.Texture != nullptr &&
                    (r.Texture->FrameIndex == IMAGE_SKIPPED_FRAME_A || r.Texture->FrameIndex == IMAGE_SKIPPED_FRAME_B);
           });
}
