/*
 * Emulates a Glide 3 board in memory. All state lives in the single Machine that M() returns: the
 * driver calls grGlideInit and grSstSelect, then opens a window with grSstWinOpen, which allocates
 * the colour, depth and texture memory. State calls only record settings; grDrawTriangle gathers
 * them, the vertex layout and the downloaded texels and passes the triangle to the reference
 * rasterizer, which gets the back buffer as its target. grBufferSwap makes that buffer the front
 * one and presents it. CloseWindow releases the window's memory on close, shutdown and a change of
 * test boards.
 */
#include "host/glide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "host/ddraw.h"
#include "host/reference_rasterizer.h"

namespace host {
namespace {

// Upper limit on the board count taken from the environment; boards set by a test are not limited
// by it.
constexpr uint32_t kMaxBoards = 4;
constexpr uint32_t kRefreshAny = GR_QUERY_ANY;
constexpr float kDepthScale = 65535.0f;  // the depth buffer holds 16 bits

struct Resolution {
  uint32_t code, width, height;
};
constexpr Resolution kResolutions[] = {
    {GR_RESOLUTION_640x480, 640, 480},   {GR_RESOLUTION_800x600, 800, 600},
    {GR_RESOLUTION_960x720, 960, 720},   {GR_RESOLUTION_1024x768, 1024, 768},
    {GR_RESOLUTION_1280x1024, 1280, 1024}, {GR_RESOLUTION_1600x1200, 1600, 1200},
};

// Null for a code without a known size; grSstWinOpen then refuses the window even if the board
// lists that resolution.
const Resolution* FindResolution(uint32_t code) {
  for (const Resolution& r : kResolutions)
    if (r.code == code) return &r;
  return nullptr;
}

// Where the driver's vertex layout puts each parameter; -1: not declared.
struct VertexLayout {
  int32_t xy = -1, z = -1, q = -1, st0 = -1, pargb = -1;
};

// One unit's texture memory. The texels in memory are what drawing reads; regions is bookkeeping
// for GlideTextureMemory and never decides whether a texture can be drawn.
struct TextureUnit {
  std::vector<uint8_t> memory;
  std::map<uint32_t, uint32_t> regions;  // start -> bytes of each downloaded texture
};

// Everything the calls share. The window part is rebuilt by each open, while much of the render
// state, the test boards and the call log outlive a window.
struct Machine {
  std::vector<GlideBoardDescription> testBoards;  // empty: VOSTRAK_HOST_GLIDE decides
  bool initialised = false;
  int32_t selected = -1;
  // The open window.
  bool open = false;
  GrContext_t context = 0;
  // Raised at every open, so the context of an earlier window no longer matches and cannot close
  // the current one.
  GrContext_t nextContext = 0x3df00000;
  GlideBoardDescription board;
  // strideBytes is the row length of front and back and may exceed width * 2; depth rows have no
  // padding.
  uint32_t width = 0, height = 0, refresh = 0, strideBytes = 0;
  std::vector<uint16_t> front, back;
  std::vector<uint16_t> depth;  // width x height
  // One flag for each kind of lock, shared by both buffers.
  bool writeLocked = false, readLocked = false;
  uint32_t opens = 0, swaps = 0, triangles = 0;
  // Render state.
  VertexLayout layout;
  bool depthBuffer = false;
  uint32_t depthFunction = GR_CMP_GEQUAL;
  bool depthMask = true;
  bool texturedCombine = false;
  uint32_t blendSource = GR_BLEND_ONE, blendDestination = GR_BLEND_ZERO;
  int32_t clipX1 = 0, clipY1 = 0, clipX2 = 0, clipY2 = 0;
  // Texture unit named by the last grTexSource; -1 means none since the window opened.
  int32_t sourceUnit = -1;
  uint32_t sourceAddress = 0;
  GrTexInfo sourceInfo{};
  std::vector<TextureUnit> units;
  uint32_t downloads = 0, refusedDownloads = 0;
  // Test call log.
  bool logging = false;
  std::vector<std::string> log;
  // grGetString returns pointers into these two arrays, so a returned text lasts until the same
  // name is asked for again.
  char hardwareText[64] = {};
  char rendererText[64] = {};
};

Machine& M() {
  // A local static is built on first use, so it is ready even for calls made during start-up from
  // other static objects.
  static Machine machine;
  return machine;
}

void Log(const char* name) {
  Machine& m = M();
  if (m.logging) m.log.emplace_back(name);
}

uint32_t EnvironmentBoardCount() {
  const char* value = std::getenv("VOSTRAK_HOST_GLIDE");
  if (value == nullptr || *value == '\0') return 0;
  const long n = std::strtol(value, nullptr, 10);
  // Text without a number parses as 0 and negative counts mean none, so either leaves no board;
  // "9" is cut to 4.
  return n <= 0 ? 0 : uint32_t(std::min<long>(n, kMaxBoards));
}

std::vector<GlideBoardDescription> Boards() {
  Machine& m = M();
  // Boards set by a test replace the environment's choice entirely; the two are never combined.
  if (!m.testBoards.empty()) return m.testBoards;
  return std::vector<GlideBoardDescription>(EnvironmentBoardCount(), DefaultGlideBoard());
}

bool BoardSelected(GlideBoardDescription& board) {
  const std::vector<GlideBoardDescription> boards = Boards();
  Machine& m = M();
  // The selection is checked here against the current list, since grSstSelect stores any number it
  // is given.
  if (m.selected < 0 || uint32_t(m.selected) >= boards.size()) return false;
  board = boards[size_t(m.selected)];
  return true;
}

uint32_t StrideFor(const GlideBoardDescription& board, uint32_t width) {
  // A board's own stride is used if a row of 16-bit pixels fits in it. Otherwise the next power of
  // two is taken: 640 pixels need 1280 bytes and get 2048, 1024 pixels need exactly 2048.
  if (board.strideBytes >= width * 2) return board.strideBytes;
  uint32_t stride = 1;
  while (stride < width * 2) stride <<= 1;
  return stride;
}

// VOSTRAK_HOST_GLIDE_LOG=1 reports the window's life on stderr.
bool Logging() {
  const char* value = std::getenv("VOSTRAK_HOST_GLIDE_LOG");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void CloseWindow() {
  Machine& m = M();
  // The message has to come before open is cleared, as it is printed only for a window that was
  // really open.
  if (m.open && Logging()) std::fprintf(stderr, "GLIDE3X: window closed after %u swaps\n", m.swaps);
  m.open = false;
  m.context = 0;
  // Clearing the buffers makes pointers handed out by grLfbLock invalid. The counts of swaps,
  // triangles and downloads stay readable until the next open.
  m.front.clear();
  m.back.clear();
  m.depth.clear();
  m.units.clear();  // texture memory holds nothing once the window is gone
  m.writeLocked = m.readLocked = false;
  m.sourceUnit = -1;
  m.width = m.height = 0;
}

std::vector<uint16_t>* Buffer(uint32_t buffer) {
  Machine& m = M();
  // Null for a closed window or an unknown buffer name, which lets callers check both with one
  // test.
  if (!m.open) return nullptr;
  if (buffer == GR_BUFFER_BACKBUFFER) return &m.back;
  if (buffer == GR_BUFFER_FRONTBUFFER) return &m.front;
  return nullptr;
}

// Texel size of a level from its log2 size and aspect.
bool TextureSize(const GrTexInfo& info, uint32_t& width, uint32_t& height, uint32_t& bytes) {
  const int32_t lod = info.largeLodLog2, aspect = info.aspectRatioLog2;
  // The last condition keeps the shorter side at one texel or more; a negative shift would be
  // undefined. Sides reach at most 2048 texels, so the byte count below fits in 32 bits.
  if (lod < 0 || lod > 11 || aspect < -3 || aspect > 3 || lod - std::abs(aspect) < 0) return false;
  // A positive aspect makes the texture wide, a negative one tall. Log2 size 8 with aspect 2 gives
  // 256 x 64, with aspect -2 it gives 64 x 256; at two bytes a texel both take 32768 bytes.
  width = aspect >= 0 ? 1u << lod : 1u << (lod + aspect);
  height = aspect >= 0 ? 1u << (lod - aspect) : 1u << lod;
  const uint32_t texelBytes = (info.format >= 8) ? 2 : 1;
  bytes = width * height * texelBytes;
  return true;
}

// The downloaded texture overwrites every earlier one it overlaps.
void OccupyRegion(TextureUnit& unit, uint32_t start, uint32_t bytes) {
  const uint32_t end = start + bytes;
  for (auto it = unit.regions.begin(); it != unit.regions.end();) {
    const uint32_t s = it->first, e = it->first + it->second;
    // Ranges exclude their end, so neighbours that only touch both stay: a texture at 0 with 100
    // bytes survives one placed at 100. An earlier texture that is overlapped even in part is
    // dropped whole.
    if (s < end && start < e) it = unit.regions.erase(it);
    else ++it;
  }
  unit.regions[start] = bytes;
}

RefBlend BlendOf(uint32_t factor) {
  switch (factor) {
    case GR_BLEND_ZERO: return RefBlend::Zero;
    case GR_BLEND_SRC_ALPHA: return RefBlend::SourceAlpha;
    case GR_BLEND_ONE: return RefBlend::One;
    case GR_BLEND_ONE_MINUS_SRC_ALPHA: return RefBlend::InverseSourceAlpha;
    // Factors not listed here count as One for source and destination alike.
    default: return RefBlend::One;
  }
}

float ReadFloat(const void* vertex, int32_t offset) {
  // A parameter that was not declared reads as zero. The copy through memcpy avoids any demand on
  // the alignment of the driver's vertex.
  float f = 0;
  if (offset >= 0) std::memcpy(&f, static_cast<const uint8_t*>(vertex) + offset, 4);
  return f;
}

uint32_t ReadWord(const void* vertex, int32_t offset) {
  // Without a declared colour every channel is at its maximum.
  uint32_t w = 0xffffffffu;
  if (offset >= 0) std::memcpy(&w, static_cast<const uint8_t*>(vertex) + offset, 4);
  return w;
}

}  // namespace

bool GlideInstalled() { return !Boards().empty(); }

GlideBoardDescription DefaultGlideBoard() {
  GlideBoardDescription board;
  board.hardware = "Vostrak Reference Board";
  board.renderer = "Glide 3 reference renderer";
  // Two colour buffers and one auxiliary buffer are the only combination grSstWinOpen accepts, so
  // each of these modes can be opened.
  for (const uint32_t code : {GR_RESOLUTION_640x480, GR_RESOLUTION_800x600, GR_RESOLUTION_1024x768})
    board.resolutions.push_back({code, 0, 2, 1});
  return board;
}

void SetGlideBoardsForTest(const std::vector<GlideBoardDescription>& boards) {
  Machine& m = M();
  // The open window goes first, because it was made from the old list. The library must then be
  // initialised and a board selected again, as after a fresh start.
  CloseWindow();
  m.initialised = false;
  m.selected = -1;
  m.testBoards = boards;
}

GlideTextureMemoryState GlideTextureMemory() {
  const Machine& m = M();
  GlideTextureMemoryState state;
  state.downloads = m.downloads;
  state.refusedDownloads = m.refusedDownloads;
  // The units disappear with the window, so the bytes in use drop to zero on close while the two
  // counters remain.
  for (const TextureUnit& unit : m.units) {
    uint64_t bytes = 0;
    for (const auto& [start, size] : unit.regions) bytes += size;
    state.bytesInUsePerUnit.push_back(bytes);
    state.bytesInUse += bytes;
  }
  return state;
}

GlideWindowState GlideWindow() {
  const Machine& m = M();
  GlideWindowState s;
  s.open = m.open;
  s.initialised = m.initialised;
  s.width = m.width;
  s.height = m.height;
  s.refresh = m.refresh;
  s.opens = m.opens;
  s.swaps = m.swaps;
  s.triangles = m.triangles;
  s.writeLocked = m.writeLocked;
  s.readLocked = m.readLocked;
  return s;
}

std::vector<uint16_t> GlideBufferPixels(uint32_t buffer) {
  const Machine& m = M();
  const std::vector<uint16_t>* b = Buffer(buffer);
  std::vector<uint16_t> out;
  if (b == nullptr) return out;
  // The stride is in bytes but the buffer is indexed in pixels. With a stride of 2048 a row is
  // 1024 pixels long, and for a width of 640 the last 384 are padding that the copy leaves out.
  const uint32_t rowLength = m.strideBytes / 2;
  out.reserve(size_t(m.width) * m.height);
  for (uint32_t y = 0; y < m.height; ++y)
    out.insert(out.end(), b->begin() + ptrdiff_t(y) * rowLength, b->begin() + ptrdiff_t(y) * rowLength + m.width);
  return out;
}

uint16_t GlideDepthAt(uint32_t x, uint32_t y) {
  const Machine& m = M();
  if (!m.open || x >= m.width || y >= m.height) return 0;
  // Depth rows are exactly width long, so the colour stride must not be used here.
  return m.depth[size_t(y) * m.width + x];
}

void StartGlideCallLog() {
  // Starting again empties the log, so a test sees only the calls made from this point on.
  M().logging = true;
  M().log.clear();
}

std::vector<std::string> GlideCallLog() { return M().log; }

// --- the library ---

void grGlideInit() {
  Log("grGlideInit");
  M().initialised = true;
}

void grGlideShutdown() {
  Log("grGlideShutdown");
  // Shutdown also takes down a window the driver left open and forgets the board, so grGlideInit
  // and grSstSelect are both needed before the next open.
  CloseWindow();
  M().initialised = false;
  M().selected = -1;
}

FxU32 grGet(FxU32 name, FxU32 length, FxI32* values) {
  Log("grGet");
  // The result is the number of bytes written, 0 for failure, and each answer is a single 4-byte
  // value.
  if (values == nullptr || length < 4) return 0;
  if (name == GR_NUM_BOARDS) {
    values[0] = FxI32(Boards().size());
    return 4;
  }
  if (name == GR_NUM_TMU) {
    GlideBoardDescription board;
    // The number of boards can be asked before one is selected; the number of texture units
    // belongs to the selected board.
    if (!BoardSelected(board)) return 0;
    values[0] = FxI32(board.textureUnits);
    return 4;
  }
  return 0;
}

const char* grGetString(FxU32 name) {
  Log("grGetString");
  Machine& m = M();
  GlideBoardDescription board;
  if (!BoardSelected(board)) return nullptr;
  char* out = name == GR_HARDWARE ? m.hardwareText : name == GR_RENDERER ? m.rendererText : nullptr;
  if (out == nullptr) return nullptr;
  const std::string& text = name == GR_HARDWARE ? board.hardware : board.renderer;
  // Both text arrays have the same size, so the limit holds for either; longer names are cut to 63
  // characters.
  std::snprintf(out, sizeof m.hardwareText, "%s", text.c_str());
  return out;
}

void grSstSelect(FxI32 board) {
  Log("grSstSelect");
  // Any number is stored as it is; one that names no board makes later calls fail in
  // BoardSelected.
  M().selected = board;
}

FxI32 grQueryResolutions(const GrResolution* query, GrResolution* output) {
  Log("grQueryResolutions");
  GlideBoardDescription board;
  // The result is a byte count. A caller can pass a null output to learn the size needed, then
  // call again with room for that many bytes.
  if (query == nullptr || !M().initialised || !BoardSelected(board)) return 0;
  const auto matches = [](FxU32 wanted, FxU32 value) { return wanted == GR_QUERY_ANY || wanted == value; };
  FxI32 bytes = 0;
  for (const GrResolution& r : board.resolutions) {
    // All four fields must agree, and GR_QUERY_ANY in the query agrees with every value.
    if (!matches(query->resolution, r.resolution) || !matches(query->refresh, r.refresh) ||
        !matches(query->numColorBuffers, r.numColorBuffers) || !matches(query->numAuxBuffers, r.numAuxBuffers))
      continue;
    // The bytes counted so far, divided by the entry size, give the next free place, so matches
    // are stored without gaps.
    if (output != nullptr) output[bytes / FxI32(sizeof(GrResolution))] = r;
    bytes += FxI32(sizeof(GrResolution));
  }
  return bytes;
}

GrContext_t grSstWinOpen(HWND, FxU32 resolution, FxU32 refresh, FxU32 colourFormat, FxU32 origin,
                         FxI32 colourBuffers, FxI32 auxBuffers) {
  Log("grSstWinOpen");
  Machine& m = M();
  GlideBoardDescription board;
  // Only one window can be open at a time, and initialising and selecting a board must come first.
  // Every refusal returns 0 before anything in the machine is changed.
  if (!m.initialised || m.open || !BoardSelected(board)) return 0;
  if (colourFormat != GR_COLORFORMAT_ARGB || origin != GR_ORIGIN_UPPER_LEFT || colourBuffers != 2 || auxBuffers != 1)
    return 0;
  const Resolution* size = FindResolution(resolution);
  // The board must list this resolution with the wanted refresh; any listed refresh will do if the
  // caller leaves it open.
  const bool offered = std::any_of(board.resolutions.begin(), board.resolutions.end(), [&](const GrResolution& r) {
    return r.resolution == resolution && (refresh == kRefreshAny || r.refresh == refresh);
  });
  if (size == nullptr || !offered) return 0;
  // The window keeps its own copy of the board, which the lock calls consult for its refusals and
  // stride.
  m.board = board;
  m.width = size->width;
  m.height = size->height;
  m.refresh = refresh;
  m.strideBytes = StrideFor(board, m.width);
  // Colour buffers are sized by the stride, padding included, and the depth buffer by the bare
  // width. Indexing one with the row length of the other would read the wrong pixel.
  m.front.assign(size_t(m.strideBytes / 2) * m.height, 0);
  m.back.assign(size_t(m.strideBytes / 2) * m.height, 0);
  // Zero depth lets any first triangle pass under the greater-or-equal test, which is the default
  // here.
  m.depth.assign(size_t(m.width) * m.height, 0);
  m.units.assign(board.textureUnits, TextureUnit{});
  for (TextureUnit& unit : m.units) unit.memory.assign(board.textureMemoryBytes, 0);
  m.clipX1 = m.clipY1 = 0;
  m.clipX2 = int32_t(m.width);
  m.clipY2 = int32_t(m.height);
  // The layout is forgotten at every open, so the driver must declare it after this call. Depth
  // mode, depth mask, blending and colour combine keep their last settings.
  m.layout = VertexLayout{};
  m.sourceUnit = -1;
  m.downloads = m.refusedDownloads = 0;
  m.swaps = m.triangles = 0;
  m.open = true;
  ++m.opens;
  // Raising the number first means a context is never the starting value, and it differs from 0,
  // which stands for failure.
  m.context = ++m.nextContext;
  if (Logging()) std::fprintf(stderr, "GLIDE3X: window %ux%u opened\n", m.width, m.height);
  return m.context;
}

FxBool grSstWinClose(GrContext_t context) {
  Log("grSstWinClose");
  Machine& m = M();
  // A context from an earlier window is refused and leaves the current window open.
  if (!m.open || context != m.context) return FXFALSE;
  CloseWindow();
  return FXTRUE;
}

FxBool grLfbLock(FxU32 type, FxU32 buffer, FxU32 writeMode, FxU32 origin, FxBool, GrLfbInfo* info) {
  Log("grLfbLock");
  Machine& m = M();
  std::vector<uint16_t>* b = Buffer(buffer);
  // The caller must fill in info->size beforehand; a structure of another size is refused and left
  // untouched.
  if (b == nullptr || info == nullptr || info->size != sizeof(GrLfbInfo) || writeMode != GR_LFBWRITEMODE_565 ||
      origin != GR_ORIGIN_UPPER_LEFT)
    return FXFALSE;
  // Only the lowest bit tells writing from reading; other bits of type are ignored.
  const bool write = (type & 1) == GR_LFB_WRITE_ONLY;
  // One read lock and one write lock can be held together, but not two of a kind, even on
  // different buffers.
  bool& held = write ? m.writeLocked : m.readLocked;
  if (held) return FXFALSE;
  if (write && m.board.writeLockRefused) return FXFALSE;
  if (!write && m.board.readLockRefused) return FXFALSE;
  held = true;
  // The pointer leads to the live pixels, so writes take effect at once. It follows the storage:
  // after a swap, a pointer taken for the back buffer shows the front one.
  info->lfbPtr = b->data();
  // A board can be set to report twice the stride for read locks; the pixels stay laid out at
  // strideBytes.
  info->strideInBytes = (!write && m.board.readLockOtherStride) ? m.strideBytes * 2 : m.strideBytes;
  info->writeMode = GR_LFBWRITEMODE_565;
  info->origin = GR_ORIGIN_UPPER_LEFT;
  return FXTRUE;
}

FxBool grLfbUnlock(FxU32 type, FxU32 buffer) {
  Log("grLfbUnlock");
  Machine& m = M();
  if (Buffer(buffer) == nullptr) return FXFALSE;
  // The same bit as in grLfbLock picks the flag, so a read unlock cannot release a write lock.
  bool& held = (type & 1) == GR_LFB_WRITE_ONLY ? m.writeLocked : m.readLocked;
  if (!held) return FXFALSE;
  held = false;
  return FXTRUE;
}

FxBool grLfbReadRegion(FxU32 buffer, FxU32 x, FxU32 y, FxU32 width, FxU32 height, FxU32 stride,
                       void* destination) {
  Log("grLfbReadRegion");
  Machine& m = M();
  const std::vector<uint16_t>* b = Buffer(buffer);
  // The sums are made in 64 bits: x = 0xffffffff with width 2 would wrap round to 1 in 32 bits and
  // pass the test.
  if (b == nullptr || destination == nullptr || uint64_t(x) + width > m.width || uint64_t(y) + height > m.height ||
      stride < width * 2)
    return FXFALSE;
  // Destination rows start stride bytes apart, counted from the caller's pointer, while source
  // rows use the buffer's own length. Bytes between the destination rows are left as they were.
  auto* out = static_cast<uint8_t*>(destination);
  const uint32_t rowLength = m.strideBytes / 2;
  for (uint32_t row = 0; row < height; ++row)
    std::memcpy(out + size_t(row) * stride, b->data() + size_t(y + row) * rowLength + x, size_t(width) * 2);
  return FXTRUE;
}

void grFinish() { Log("grFinish"); }

void grBufferSwap(FxU32) {
  Log("grBufferSwap");
  Machine& m = M();
  if (!m.open) return;
  // Only the storage changes places, no pixel is copied. The back buffer then holds the previous
  // front image until the driver clears or overdraws it.
  m.front.swap(m.back);
  ++m.swaps;
  // This has to follow the exchange, so that the frame just finished is the one shown.
  PresentForeignFrame(m.width, m.height, m.strideBytes, m.front.data());
}

void grBufferClear(FxU32 colour, FxU32, FxU32 depth) {
  Log("grBufferClear");
  Machine& m = M();
  if (!m.open) return;
  const uint16_t pixel = PackReference565(0xff000000u | colour);
  // Larger depths are held at 0xffff; plain truncation would turn 0x10000 into 0.
  const uint16_t depthValue = uint16_t(std::min<FxU32>(depth, 0xffff));
  const uint32_t rowLength = m.strideBytes / 2;
  // The clear stays inside the clip rectangle and the window, and touches only the back buffer. If
  // the rectangle is empty or reversed, nothing is cleared.
  for (int32_t y = std::max(m.clipY1, 0); y < std::min<int32_t>(m.clipY2, int32_t(m.height)); ++y)
    for (int32_t x = std::max(m.clipX1, 0); x < std::min<int32_t>(m.clipX2, int32_t(m.width)); ++x) {
      m.back[size_t(y) * rowLength + size_t(x)] = pixel;
      // A clear respects the depth mask as drawing does, so depth survives while the mask is off;
      // colour is written either way.
      if (m.depthMask) m.depth[size_t(y) * m.width + size_t(x)] = depthValue;
    }
}

void grClipWindow(FxU32 minX, FxU32 minY, FxU32 maxX, FxU32 maxY) {
  Log("grClipWindow");
  Machine& m = M();
  // The limit keeps large unsigned values from turning negative as int32_t: 0xffffffff becomes
  // 32767, which clearing then cuts to the window size.
  m.clipX1 = int32_t(std::min<FxU32>(minX, 0x7fff));
  m.clipY1 = int32_t(std::min<FxU32>(minY, 0x7fff));
  m.clipX2 = int32_t(std::min<FxU32>(maxX, 0x7fff));
  m.clipY2 = int32_t(std::min<FxU32>(maxY, 0x7fff));
}

// This call and the next two only leave a trace in the call log; drawing takes vertex positions as
// given, whatever was set here.
void grViewport(FxI32, FxI32, FxI32, FxI32) { Log("grViewport"); }
void grCoordinateSpace(FxU32) { Log("grCoordinateSpace"); }
void grCullMode(FxU32) { Log("grCullMode"); }

void grVertexLayout(FxU32 parameter, FxI32 offset, FxU32 mode) {
  Log("grVertexLayout");
  VertexLayout& l = M().layout;
  // Any mode but enable stores -1, which the drawing code reads as not declared. Offsets are bytes
  // from the start of a vertex.
  const int32_t at = mode == GR_PARAM_ENABLE ? offset : -1;
  switch (parameter) {
    case GR_PARAM_XY: l.xy = at; break;
    case GR_PARAM_Z: l.z = at; break;
    case GR_PARAM_Q: l.q = at; break;
    case GR_PARAM_ST0: l.st0 = at; break;
    case GR_PARAM_PARGB: l.pargb = at; break;
    default: break;
  }
}

void grDepthBufferMode(FxU32 mode) {
  Log("grDepthBufferMode");
  // Every other mode turns the depth buffer off, and triangles then neither test nor change depth.
  M().depthBuffer = mode == GR_DEPTHBUFFER_ZBUFFER;
}

void grDepthBufferFunction(FxU32 function) {
  Log("grDepthBufferFunction");
  // Stored unchanged; grDrawTriangle honours only GR_CMP_GEQUAL and treats any other function as
  // always passing.
  M().depthFunction = function;
}

void grDepthMask(FxBool mask) {
  Log("grDepthMask");
  M().depthMask = mask != FXFALSE;
}

void grColorCombine(FxU32 function, FxU32, FxU32, FxU32 other, FxBool) {
  Log("grColorCombine");
  // Textures are used only for this one pair of function and source; any other setting draws with
  // the vertex colour alone.
  M().texturedCombine = function == GR_COMBINE_FUNCTION_SCALE_OTHER && other == GR_COMBINE_OTHER_TEXTURE;
}

void grAlphaCombine(FxU32, FxU32, FxU32, FxU32, FxBool) { Log("grAlphaCombine"); }

void grAlphaBlendFunction(FxU32 rgbSource, FxU32 rgbDestination, FxU32, FxU32) {
  Log("grAlphaBlendFunction");
  // Only the colour factors are kept; the two for alpha have no effect on drawing.
  M().blendSource = rgbSource;
  M().blendDestination = rgbDestination;
}

// The texture mode calls from here on are logged and otherwise ignored, as grDrawTriangle uses a
// fixed filter and texture blend.
void grTexMipMapMode(GrChipID_t, FxU32, FxBool) { Log("grTexMipMapMode"); }
void grTexClampMode(GrChipID_t, FxU32, FxU32) { Log("grTexClampMode"); }
void grTexFilterMode(GrChipID_t, FxU32, FxU32) { Log("grTexFilterMode"); }
void grTexCombine(GrChipID_t, FxU32, FxU32, FxU32, FxU32, FxBool, FxBool) { Log("grTexCombine"); }
void guGammaCorrectionRGB(float, float, float) { Log("guGammaCorrectionRGB"); }

FxU32 grTexMinAddress(GrChipID_t tmu) {
  Log("grTexMinAddress");
  (void)tmu;
  return 0;
}

FxU32 grTexMaxAddress(GrChipID_t tmu) {
  Log("grTexMaxAddress");
  const Machine& m = M();
  if (!m.open || tmu < 0 || uint32_t(tmu) >= m.units.size()) return 0;
  // The size of the unit's memory, one past its last byte; with no open window or an unknown unit
  // it is 0, so the unit appears to have no room.
  return uint32_t(m.units[size_t(tmu)].memory.size());
}

void grTexDownloadMipMap(GrChipID_t tmu, FxU32 startAddress, FxU32, GrTexInfo* info) {
  Log("grTexDownloadMipMap");
  Machine& m = M();
  uint32_t width, height, bytes;
  // A refused download returns nothing to the driver and shows only in refusedDownloads.
  // TextureSize stands last because it fills in the sizes used below.
  if (!m.open || info == nullptr || info->data == nullptr || tmu < 0 || uint32_t(tmu) >= m.units.size() ||
      !TextureSize(*info, width, height, bytes)) {
    ++m.refusedDownloads;
    return;
  }
  TextureUnit& unit = m.units[size_t(tmu)];
  // Added in 64 bits so that a high start address cannot wrap. A texture may end exactly at the
  // end of memory, but not cross it.
  if (uint64_t(startAddress) + bytes > unit.memory.size()) {
    ++m.refusedDownloads;
    return;
  }
  // Only the level named by largeLodLog2 is copied; smaller levels that follow it in the data are
  // not.
  std::memcpy(unit.memory.data() + startAddress, info->data, bytes);
  OccupyRegion(unit, startAddress, bytes);
  ++m.downloads;
}

void grTexSource(GrChipID_t tmu, FxU32 startAddress, FxU32, GrTexInfo* info) {
  Log("grTexSource");
  Machine& m = M();
  if (info == nullptr) return;
  // Nothing is checked here, and the texels are not fetched. grDrawTriangle checks the source for
  // each triangle, so the download may come after this call, and later downloads to the same
  // address show up at once.
  m.sourceUnit = tmu;
  m.sourceAddress = startAddress;
  m.sourceInfo = *info;
}

void grDrawTriangle(const void* a, const void* b, const void* c) {
  Log("grDrawTriangle");
  Machine& m = M();
  // Without declared positions nothing can be placed, so the triangle is dropped and not counted.
  if (!m.open || a == nullptr || b == nullptr || c == nullptr || m.layout.xy < 0) return;
  // Counted before clipping and the depth test, so triangles that leave no pixel count as well.
  ++m.triangles;
  RefTarget target;
  target.Pixels = m.back.data();
  target.Width = m.width;
  target.Height = m.height;
  target.PitchBytes = m.strideBytes;
  target.Format = RefPixelFormat::Rgb565;
  // With the depth buffer off the target gets no depth memory at all, in line with DepthTest
  // below.
  target.Depth = m.depthBuffer ? m.depth.data() : nullptr;
  target.DepthPitchBytes = m.width * 2;
  target.ClipX1 = m.clipX1;
  target.ClipY1 = m.clipY1;
  target.ClipX2 = m.clipX2;
  target.ClipY2 = m.clipY2;

  RefState state;
  // The settings from here to the texture blend are fixed, whatever the driver asked for; the
  // depth and blend fields after them follow the recorded state.
  state.Shade = RefShade::Gouraud;
  state.Perspective = true;
  state.Filter = RefFilter::Bilinear;
  state.TextureBlend = RefTextureBlend::ModulateAlpha;
  state.DepthTest = m.depthBuffer;
  state.DepthCompare = m.depthFunction == GR_CMP_GEQUAL ? RefCompare::GreaterEqual : RefCompare::Always;
  state.DepthWrite = m.depthMask;
  state.SourceBlend = BlendOf(m.blendSource);
  state.DestinationBlend = BlendOf(m.blendDestination);
  // Source times one plus destination times zero is a plain overwrite, so blending is switched off
  // for that pair.
  state.BlendEnable = !(m.blendSource == GR_BLEND_ONE && m.blendDestination == GR_BLEND_ZERO);
  state.SampleOffset = 0.5f;

  // The texture the last grTexSource named, when its texels lie in the unit.
  RefTexture texture;
  uint32_t texWidth = 0, texHeight = 0, bytes = 0;
  // Every condition must hold before the texel pointer is formed. If one fails, the triangle is
  // still drawn, only without its texture. The unit number is tested before it is used as an
  // index.
  const bool textured = m.texturedCombine && m.sourceUnit >= 0 && uint32_t(m.sourceUnit) < m.units.size() &&
                        TextureSize(m.sourceInfo, texWidth, texHeight, bytes) &&
                        uint64_t(m.sourceAddress) + bytes <= m.units[size_t(m.sourceUnit)].memory.size() &&
                        (m.sourceInfo.format == GR_TEXFMT_RGB_565 || m.sourceInfo.format == GR_TEXFMT_ARGB_4444);
  if (textured) {
    texture.Texels = m.units[size_t(m.sourceUnit)].memory.data() + m.sourceAddress;
    texture.Width = texWidth;
    texture.Height = texHeight;
    // Both accepted formats have two bytes a texel, and rows follow each other without padding.
    texture.PitchBytes = texWidth * 2;
    texture.Format = m.sourceInfo.format == GR_TEXFMT_RGB_565 ? RefTextureFormat::Rgb565 : RefTextureFormat::Argb4444;
  }
  // s and t run to 256 along the longer side, already multiplied by q.
  const float longer = float(std::max(texWidth, texHeight));
  RefVertex v[3];
  const void* in[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    const float q = ReadFloat(in[k], m.layout.q);
    v[k].X = ReadFloat(in[k], m.layout.xy);
    v[k].Y = ReadFloat(in[k], m.layout.xy + 4);
    // Brings the 16-bit depth range down to 0 to 1: 65535 becomes 1.0, and a layout without z
    // gives 0.
    v[k].Z = ReadFloat(in[k], m.layout.z) / kDepthScale;
    v[k].Rhw = q;
    v[k].Colour = ReadWord(in[k], m.layout.pargb);
    v[k].Specular = 0;
    v[k].U = v[k].V = 0;
    // A q of zero would divide by zero below, so such a vertex keeps the coordinates 0, 0.
    if (textured && q != 0.0f && m.layout.st0 >= 0) {
      // Dividing by q undoes the multiplication, and the rest scales to 0..1 along each side. For
      // a 256 x 64 texture with q = 1, s = 128 gives 128 * 256 / (256 * 256) = 0.5, and t = 32
      // gives 32 * 256 / (256 * 64) = 0.5.
      v[k].U = ReadFloat(in[k], m.layout.st0) / q * longer / (256.0f * float(texWidth));
      v[k].V = ReadFloat(in[k], m.layout.st0 + 4) / q * longer / (256.0f * float(texHeight));
    }
  }
  // A null texture tells the rasterizer to use the vertex colours only.
  DrawReferenceTriangle(target, state, textured ? &texture : nullptr, v[0], v[1], v[2]);
}

// Entry points the driver never calls.
void grAADrawTriangle(const void*, const void*, const void*, FxBool, FxBool, FxBool) {}
// These functions exist so that GlideEntries has an address for every export. They change no state
// and, unlike the calls above, do not appear in the call log.
void grAlphaControlsITRGBLighting(FxBool) {}
void grAlphaTestFunction(FxU32) {}
void grAlphaTestReferenceValue(FxU32) {}
void grChromakeyMode(FxU32) {}
void grChromakeyValue(FxU32) {}
void grColorMask(FxBool, FxBool) {}
void grConstantColorValue(FxU32) {}
void grDepthBiasLevel(FxI32) {}
void grDepthRange(float, float) {}
void grDisable(FxU32) {}
void grDisableAllEffects() {}
void grDitherMode(FxU32) {}
void grDrawLine(const void*, const void*) {}
void grDrawPoint(const void*) {}
void grDrawVertexArray(FxU32, FxU32, void*) {}
void grDrawVertexArrayContiguous(FxU32, FxU32, void*, FxU32) {}
void grEnable(FxU32) {}
void grErrorSetCallback(void (*)(const char*, FxBool)) {}
void grFlush() {}
void grFogColorValue(FxU32) {}
void grFogMode(FxU32) {}
void grFogTable(const uint8_t*) {}
// Lookup by name finds nothing, so a caller that asks for an extension is told there is none.
FARPROC grGetProcAddress(char*) { return nullptr; }
void grGlideGetState(void*) {}
void grGlideGetVertexLayout(void*) {}
void grGlideSetState(const void*) {}
void grGlideSetVertexLayout(const void*) {}
void grLfbConstantAlpha(uint8_t) {}
void grLfbConstantDepth(FxU32) {}
FxBool grLfbWriteRegion(FxU32, FxU32, FxU32, FxU32, FxU32, FxU32, FxBool, FxI32, void*) { return FXFALSE; }
void grLoadGammaTable(FxU32, FxU32*, FxU32*, FxU32*) {}
void grRenderBuffer(FxU32) {}
FxBool grReset(FxU32) { return FXFALSE; }
// Reports success for any context without looking at it, as there is only one window to select.
FxBool grSelectContext(GrContext_t) { return FXTRUE; }
void grSstOrigin(FxU32) {}
// Always 0, whatever the size and format; the real size of a level comes from TextureSize, which
// the download uses.
FxU32 grTexCalcMemRequired(FxI32, FxI32, FxI32, FxI32) { return 0; }
void grTexDetailControl(GrChipID_t, int32_t, uint8_t, float) {}
void grTexDownloadMipMapLevel(GrChipID_t, FxU32, FxI32, FxI32, FxI32, FxI32, FxU32, void*) {}
FxBool grTexDownloadMipMapLevelPartial(GrChipID_t, FxU32, FxI32, FxI32, FxI32, FxI32, FxU32, void*, int32_t,
                                       int32_t) {
  return FXFALSE;
}
void grTexDownloadTable(FxU32, void*) {}
void grTexDownloadTablePartial(FxU32, void*, int32_t, int32_t) {}
void grTexLodBiasValue(GrChipID_t, float) {}
void grTexMultibase(GrChipID_t, FxBool) {}
void grTexMultibaseAddress(GrChipID_t, FxU32, FxU32, FxU32, GrTexInfo*) {}
void grTexNCCTable(FxU32) {}
FxU32 grTexTextureMemRequired(FxU32, GrTexInfo*) { return 0; }
FxBool gu3dfGetInfo(const char*, void*) { return FXFALSE; }
FxBool gu3dfLoad(const char*, void*) { return FXFALSE; }
void guFogGenerateExp(uint8_t*, float) {}
void guFogGenerateExp2(uint8_t*, float) {}
void guFogGenerateLinear(uint8_t*, float, float) {}
float guFogTableIndexToW(int32_t) { return 0.0f; }

namespace {
template <class F>
FARPROC Entry(F f) {
  // The exports have many different signatures but the table holds one pointer type. Whoever takes
  // an entry must cast it back to its exact type before calling. With 4-byte arguments,
  // grDrawTriangle's three pointers make the "@12" in its name.
  return reinterpret_cast<FARPROC>(f);
}
}  // namespace

// Each export is named with its decoration: underscore, name, "@" and the
// byte count of its arguments.
const StandInEntry GlideEntries[GlideEntryCount] = {
    {"_grAADrawTriangle@24", Entry(&grAADrawTriangle)},
    {"_grAlphaBlendFunction@16", Entry(&grAlphaBlendFunction)},
    {"_grAlphaCombine@20", Entry(&grAlphaCombine)},
    {"_grAlphaControlsITRGBLighting@4", Entry(&grAlphaControlsITRGBLighting)},
    {"_grAlphaTestFunction@4", Entry(&grAlphaTestFunction)},
    {"_grAlphaTestReferenceValue@4", Entry(&grAlphaTestReferenceValue)},
    {"_grBufferClear@12", Entry(&grBufferClear)},
    {"_grBufferSwap@4", Entry(&grBufferSwap)},
    {"_grChromakeyMode@4", Entry(&grChromakeyMode)},
    {"_grChromakeyValue@4", Entry(&grChromakeyValue)},
    {"_grClipWindow@16", Entry(&grClipWindow)},
    {"_grColorCombine@20", Entry(&grColorCombine)},
    {"_grColorMask@8", Entry(&grColorMask)},
    {"_grConstantColorValue@4", Entry(&grConstantColorValue)},
    {"_grCoordinateSpace@4", Entry(&grCoordinateSpace)},
    {"_grCullMode@4", Entry(&grCullMode)},
    {"_grDepthBiasLevel@4", Entry(&grDepthBiasLevel)},
    {"_grDepthBufferFunction@4", Entry(&grDepthBufferFunction)},
    {"_grDepthBufferMode@4", Entry(&grDepthBufferMode)},
    {"_grDepthMask@4", Entry(&grDepthMask)},
    {"_grDepthRange@8", Entry(&grDepthRange)},
    {"_grDisable@4", Entry(&grDisable)},
    {"_grDisableAllEffects@0", Entry(&grDisableAllEffects)},
    {"_grDitherMode@4", Entry(&grDitherMode)},
    {"_grDrawLine@8", Entry(&grDrawLine)},
    {"_grDrawPoint@4", Entry(&grDrawPoint)},
    {"_grDrawTriangle@12", Entry(&grDrawTriangle)},
    {"_grDrawVertexArray@12", Entry(&grDrawVertexArray)},
    {"_grDrawVertexArrayContiguous@16", Entry(&grDrawVertexArrayContiguous)},
    {"_grEnable@4", Entry(&grEnable)},
    {"_grErrorSetCallback@4", Entry(&grErrorSetCallback)},
    {"_grFinish@0", Entry(&grFinish)},
    {"_grFlush@0", Entry(&grFlush)},
    {"_grFogColorValue@4", Entry(&grFogColorValue)},
    {"_grFogMode@4", Entry(&grFogMode)},
    {"_grFogTable@4", Entry(&grFogTable)},
    {"_grGet@12", Entry(&grGet)},
    {"_grGetProcAddress@4", Entry(&grGetProcAddress)},
    {"_grGetString@4", Entry(&grGetString)},
    {"_grGlideGetState@4", Entry(&grGlideGetState)},
    {"_grGlideGetVertexLayout@4", Entry(&grGlideGetVertexLayout)},
    {"_grGlideInit@0", Entry(&grGlideInit)},
    {"_grGlideSetState@4", Entry(&grGlideSetState)},
    {"_grGlideSetVertexLayout@4", Entry(&grGlideSetVertexLayout)},
    {"_grGlideShutdown@0", Entry(&grGlideShutdown)},
    {"_grLfbConstantAlpha@4", Entry(&grLfbConstantAlpha)},
    {"_grLfbConstantDepth@4", Entry(&grLfbConstantDepth)},
    {"_grLfbLock@24", Entry(&grLfbLock)},
    {"_grLfbReadRegion@28", Entry(&grLfbReadRegion)},
    {"_grLfbUnlock@8", Entry(&grLfbUnlock)},
    {"_grLfbWriteRegion@36", Entry(&grLfbWriteRegion)},
    {"_grLoadGammaTable@16", Entry(&grLoadGammaTable)},
    {"_grQueryResolutions@8", Entry(&grQueryResolutions)},
    {"_grRenderBuffer@4", Entry(&grRenderBuffer)},
    {"_grReset@4", Entry(&grReset)},
    {"_grSelectContext@4", Entry(&grSelectContext)},
    {"_grSstOrigin@4", Entry(&grSstOrigin)},
    {"_grSstSelect@4", Entry(&grSstSelect)},
    {"_grSstWinClose@4", Entry(&grSstWinClose)},
    {"_grSstWinOpen@28", Entry(&grSstWinOpen)},
    {"_grTexCalcMemRequired@16", Entry(&grTexCalcMemRequired)},
    {"_grTexClampMode@12", Entry(&grTexClampMode)},
    {"_grTexCombine@28", Entry(&grTexCombine)},
    {"_grTexDetailControl@16", Entry(&grTexDetailControl)},
    {"_grTexDownloadMipMap@16", Entry(&grTexDownloadMipMap)},
    {"_grTexDownloadMipMapLevel@32", Entry(&grTexDownloadMipMapLevel)},
    {"_grTexDownloadMipMapLevelPartial@40", Entry(&grTexDownloadMipMapLevelPartial)},
    {"_grTexDownloadTable@8", Entry(&grTexDownloadTable)},
    {"_grTexDownloadTablePartial@16", Entry(&grTexDownloadTablePartial)},
    {"_grTexFilterMode@12", Entry(&grTexFilterMode)},
    {"_grTexLodBiasValue@8", Entry(&grTexLodBiasValue)},
    {"_grTexMaxAddress@4", Entry(&grTexMaxAddress)},
    {"_grTexMinAddress@4", Entry(&grTexMinAddress)},
    {"_grTexMipMapMode@12", Entry(&grTexMipMapMode)},
    {"_grTexMultibase@8", Entry(&grTexMultibase)},
    {"_grTexMultibaseAddress@20", Entry(&grTexMultibaseAddress)},
    {"_grTexNCCTable@4", Entry(&grTexNCCTable)},
    {"_grTexSource@16", Entry(&grTexSource)},
    {"_grTexTextureMemRequired@8", Entry(&grTexTextureMemRequired)},
    {"_grVertexLayout@12", Entry(&grVertexLayout)},
    {"_grViewport@16", Entry(&grViewport)},
    {"_gu3dfGetInfo@8", Entry(&gu3dfGetInfo)},
    {"_gu3dfLoad@8", Entry(&gu3dfLoad)},
    {"_guFogGenerateExp@8", Entry(&guFogGenerateExp)},
    {"_guFogGenerateExp2@8", Entry(&guFogGenerateExp2)},
    {"_guFogGenerateLinear@12", Entry(&guFogGenerateLinear)},
    {"_guFogTableIndexToW@4", Entry(&guFogTableIndexToW)},
    {"_guGammaCorrectionRGB@12", Entry(&guGammaCorrectionRGB)},
};

}  // namespace host
