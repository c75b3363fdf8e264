// The screen lists drawn tile by tile: after the sort the records are binned
// into screen tiles in chain order, and each tile is filled on its own so
// that its colour and depth stay in the cache. A pixel lies in one tile and
// sees the records that cover it in chain order, so the picture is the one of
// a plain walk, however many threads share the tiles.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/rasterizer.h"
#include "graphics/rasterizer_spans.h"
#include "graphics/scene.h"
#include "platform/kernel_vectors.h"

namespace {

constexpr uint32_t MAX_RASTER_THREADS = 64;
// Vertices within this many 20.12 units of the origin keep every edge step
// inside 32 bits and off the bounding box by less than the margin.
constexpr int32_t TAME_COORDINATE = 1 << 24;
constexpr int32_t BOX_MARGIN = 4;  // pixels

// Workers that share the tiles of one frame with the calling thread; they
// sleep between frames.
class TileWorkers {
 public:
  ~TileWorkers() { Stop(); }

  // Runs job(context, i) for every i below count on `threads` threads (the
  // caller included) and returns when all have finished.
  void Run(uint32_t threads, uint32_t count, void (*job)(void*, uint32_t), void* context) {
    const uint32_t helpers = std::min(threads, count) > 1 ? std::min(threads, count) - 1 : 0;
    if (helpers == 0) {
      for (uint32_t i = 0; i < count; ++i) job(context, i);
      return;
    }
    if (helpers > workers_.size()) Start(helpers);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = job;
      context_ = context;
      count_ = count;
      next_.store(0, std::memory_order_relaxed);
      wanted_ = helpers;
      running_ = helpers;
      ++generation_;
    }
    wake_.notify_all();
    Work();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    stop_ = false;
  }

 private:
  void Start(uint32_t helpers) {
    Stop();
    // A worker counts frames from the generation of its start, not from when
    // it first runs: the frame about to be posted is its first.
    for (uint32_t i = 0; i < helpers; ++i) workers_.emplace_back([this, i, g = generation_] { Loop(i, g); });
  }

  void Loop(uint32_t index, uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (index >= wanted_) continue;  // a frame asking for fewer threads
      lock.unlock();
      Work();
      lock.lock();
      if (--running_ == 0) done_.notify_one();
    }
  }

  void Work() {
    for (;;) {
      const uint32_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_) return;
      job_(context_, i);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  uint64_t generation_ = 0;
  bool stop_ = false;
  void (*job_)(void*, uint32_t) = nullptr;
  void* context_ = nullptr;
  uint32_t count_ = 0, wanted_ = 0, running_ = 0;
  std::atomic<uint32_t> next_{0};
};

TileWorkers Workers;
uint32_t ThreadSetting = 1;

// The records one tile range covers, in chain order.
struct Visit {
  uint32_t record;
  uint16_t column0, column1, row0, row1;  // tiles [column0, column1) x [row0, row1)
};

// The frame's work block: visits, then tile counters, then the bins.
bool ReserveTileWork(uint64_t bytes, uint64_t keep) {
  if (bytes <= RasterState.TileWorkBytes) return true;
  if (bytes > UINT32_MAX / 2) return false;
  const uint32_t size = uint32_t(std::max<uint64_t>(bytes + bytes / 2, 1u << 16));
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(size);
  if (block.Failed()) return false;
  if (RasterState.TileWork != nullptr) {
    std::memcpy(block.value, RasterState.TileWork, size_t(keep));
    IgnoreFailure(KernelVectors.MemoryVectors.Free(RasterState.TileWork));
  }
  RasterState.TileWork = static_cast<uint8_t*>(block.value);
  RasterState.TileWorkBytes = size;
  return true;
}

struct TileFrame {
  const TileFiller* fillers;
  const TriangleRecord* records;
  const uint32_t* start;  // bin of tile t: entries [start[t], start[t + 1])
  const uint32_t* entries;
  RasterClip clip;
  uint32_t columns;
};

void FillTile(void* context, uint32_t t) {
  const TileFrame& f = *static_cast<const TileFrame*>(context);
  const int32_t x1 = f.clip.x1 + int32_t(t % f.columns) * RASTER_TILE_WIDTH;
  const int32_t y1 = f.clip.y1 + int32_t(t / f.columns) * RASTER_TILE_HEIGHT;
  const RasterClip tile{x1, y1, std::min(x1 + RASTER_TILE_WIDTH, f.clip.x2), std::min(y1 + RASTER_TILE_HEIGHT, f.clip.y2)};
  for (uint32_t e = f.start[t]; e < f.start[t + 1]; ++e) {
    const TriangleRecord* r = &f.records[f.entries[e]];
    f.fillers[DispatchIndex(r->Flags)](r, f.clip, tile);
  }
}

// The tiles a prepared record can touch; false when it draws nothing.
bool TileRange(const TriangleRecord& r, const RasterClip& clip, uint32_t columns, uint32_t rows, Visit& v) {
  const TriangleVertex* p = r.Vertex;  // sorted by y and snapped
  int64_t top = p[0].ScreenY >> 12, bottom = p[2].ScreenY >> 12;
  top = std::max<int64_t>(top, clip.y1);
  bottom = std::min<int64_t>(bottom, clip.y2);
  if (top >= bottom) return false;
  int64_t left = clip.x1, right = clip.x2;
  bool tame = true;
  for (int i = 0; i < 3; ++i)
    tame = tame && p[i].ScreenX > -TAME_COORDINATE && p[i].ScreenX < TAME_COORDINATE &&
           p[i].ScreenY > -TAME_COORDINATE && p[i].ScreenY < TAME_COORDINATE;
  if (tame) {
    const int32_t lo = std::min({p[0].ScreenX, p[1].ScreenX, p[2].ScreenX}) >> 12;
    const int32_t hi = std::max({p[0].ScreenX, p[1].ScreenX, p[2].ScreenX}) >> 12;
    left = std::max<int64_t>(left, lo - BOX_MARGIN);
    right = std::min<int64_t>(right, hi + BOX_MARGIN + 1);
    if (left >= right) return false;
  }
  v.column0 = uint16_t((left - clip.x1) / RASTER_TILE_WIDTH);
  v.column1 = uint16_t(std::min<int64_t>(columns, (right - clip.x1 + RASTER_TILE_WIDTH - 1) / RASTER_TILE_WIDTH));
  v.row0 = uint16_t((top - clip.y1) / RASTER_TILE_HEIGHT);
  v.row1 = uint16_t(std::min<int64_t>(rows, (bottom - clip.y1 + RASTER_TILE_HEIGHT - 1) / RASTER_TILE_HEIGHT));
  return true;
}

}  // namespace

void SetRasterThreads(uint32_t count) {
  if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
  ThreadSetting = std::min(count, MAX_RASTER_THREADS);
}

uint32_t GetRasterThreads() { return ThreadSetting; }

void StopRasterThreads() { Workers.Stop(); }

bool DrawScreenListTiled(PrimitiveList* list, uint32_t group, const RasterClip& clip) {
  const uint32_t columns = uint32_t(clip.x2 - clip.x1 + RASTER_TILE_WIDTH - 1) / RASTER_TILE_WIDTH;
  const uint32_t rows = uint32_t(clip.y2 - clip.y1 + RASTER_TILE_HEIGHT - 1) / RASTER_TILE_HEIGHT;
  const uint32_t tiles = columns * rows;
  if (columns > UINT16_MAX || rows > UINT16_MAX || uint64_t(columns) * rows > UINT32_MAX / 8) return false;
  const uint64_t visitBytes = uint64_t(list->Count) * sizeof(Visit);
  const uint64_t counterBytes = (uint64_t(tiles) + 1) * 4;
  if (!ReserveTileWork(visitBytes + 2 * counterBytes, 0)) return false;
  GetRasterPath();  // chosen here, before any thread reads the span table

  Visit* visits = reinterpret_cast<Visit*>(RasterState.TileWork);
  uint32_t* start = reinterpret_cast<uint32_t*>(RasterState.TileWork + visitBytes);
  std::fill_n(start, tiles + 1, 0u);
  uint32_t visited = 0;
  uint64_t total = 0;
  for (TriangleRecord* r = FirstPrimitive(list); r != nullptr; r = NextPrimitive(list)) {
    const bool drawable = PrepareTriangle(r);
    ++SceneState.SceneTriangleCount;
    Visit v;
    if (!drawable || !TileRange(*r, clip, columns, rows, v)) continue;
    v.record = uint32_t(r - list->Records);
    visits[visited++] = v;
    for (uint32_t row = v.row0; row < v.row1; ++row)
      for (uint32_t column = v.column0; column < v.column1; ++column) ++start[row * columns + column];
    total += uint64_t(v.row1 - v.row0) * (v.column1 - v.column0);
  }
  if (total > UINT32_MAX / 4 ||
      !ReserveTileWork(visitBytes + 2 * counterBytes + total * 4, visitBytes + counterBytes)) {
    // Prepared already: the records are drawn in one pass over the clip.
    const TileFrame whole{TileFillerTable[group], list->Records, nullptr, nullptr, clip, 1};
    for (uint32_t i = 0; i < visited; ++i) {
      const TriangleRecord* r = &whole.records[visits[i].record];
      whole.fillers[DispatchIndex(r->Flags)](r, clip, clip);
    }
    return true;
  }
  visits = reinterpret_cast<Visit*>(RasterState.TileWork);
  start = reinterpret_cast<uint32_t*>(RasterState.TileWork + visitBytes);
  uint32_t* cursor = start + tiles + 1;
  uint32_t* entries = cursor + tiles + 1;
  uint32_t position = 0;
  for (uint32_t t = 0; t <= tiles; ++t) {
    const uint32_t n = start[t];
    start[t] = cursor[t] = position;
    position += n;
  }
  for (uint32_t i = 0; i < visited; ++i) {
    const Visit& v = visits[i];
    for (uint32_t row = v.row0; row < v.row1; ++row)
      for (uint32_t column = v.column0; column < v.column1; ++column) entries[cursor[row * columns + column]++] = v.record;
  }
  TileFrame frame{TileFillerTable[group], list->Records, start, entries, clip, columns};
  Workers.Run(ThreadSetting, tiles, FillTile, &frame);
  return true;
}
