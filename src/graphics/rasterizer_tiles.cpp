// The screen lists drawn tile by tile: after the sort the records are binned
// into screen tiles in chain order, and each tile is filled on its own so
// that its colour and depth stay in the cache. A pixel lies in one tile and
// sees the records that cover it in chain order, so the picture is the one of
// a plain walk, however many threads share the tiles.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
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

// Below this much work (pixels of the records' clipped boxes) a list is left
// to the calling thread alone, and each further helper needs as much again:
// waking a sleeping thread costs more than filling a few small triangles.
constexpr uint64_t WORK_PER_HELPER = 16384;
// Rounds a thread polls for the next list, or for its helpers' end, before it
// sleeps: lists of one frame follow each other within microseconds.
constexpr uint32_t SPIN_ROUNDS = 256;

inline void CpuRelax() { __builtin_ia32_pause(); }

// Workers that share the tiles of one list with the calling thread. A list
// posts a number of places; a worker that wakes takes one if any is left,
// and the caller withdraws those still untaken once its own share is done,
// so it never waits for a thread that has not yet woken. Workers poll a
// while after each list, then sleep on their own wake word.
class TileWorkers {
 public:
  ~TileWorkers() { Stop(); }

  // Runs job(context, i) for every i below count on the caller and up to
  // `helpers` workers, and returns when all have finished.
  void Run(uint32_t helpers, uint32_t count, void (*job)(void*, uint32_t), void* context) {
    helpers = std::min(helpers, count > 0 ? count - 1 : 0);
    if (helpers == 0) {
      for (uint32_t i = 0; i < count; ++i) job(context, i);
      lastHelpers_ = 0;
      return;
    }
    if (helpers > workers_.size()) Start(helpers);
    job_ = job;
    context_ = context;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    running_.store(helpers, std::memory_order_relaxed);
    places_.store(helpers, std::memory_order_release);  // publishes the job
    for (uint32_t i = 0; i < helpers; ++i) {
      workers_[i]->posted.fetch_add(1, std::memory_order_release);
      workers_[i]->posted.notify_one();
    }
    Work();
    const uint32_t untaken = places_.exchange(0, std::memory_order_acq_rel);
    lastHelpers_ = helpers;
    if (running_.fetch_sub(untaken, std::memory_order_acq_rel) != untaken) WaitForHelpers();
  }

  void Stop() {
    stop_.store(true, std::memory_order_release);
    for (auto& w : workers_) {
      w->posted.fetch_add(1, std::memory_order_release);
      w->posted.notify_one();
    }
    for (auto& w : workers_) w->thread.join();
    workers_.clear();
    stop_.store(false, std::memory_order_relaxed);
  }

  uint32_t LastHelpers() const { return lastHelpers_; }

 private:
  struct alignas(64) Worker {
    std::atomic<uint32_t> posted{0};  // lists posted to this worker
    std::thread thread;
  };

  void Start(uint32_t helpers) {
    Stop();
    for (uint32_t i = 0; i < helpers; ++i) {
      workers_.push_back(std::make_unique<Worker>());
      Worker* w = workers_.back().get();
      w->thread = std::thread([this, w] { Loop(*w); });
    }
  }

  void Loop(Worker& w) {
    uint32_t seen = 0;
    for (;;) {
      for (uint32_t i = 0; i < SPIN_ROUNDS && w.posted.load(std::memory_order_acquire) == seen; ++i) CpuRelax();
      w.posted.wait(seen, std::memory_order_acquire);
      seen = w.posted.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_acquire)) return;
      if (!TakePlace()) continue;  // the caller finished without this worker
      Work();
      if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) running_.notify_one();
    }
  }

  bool TakePlace() {
    uint32_t left = places_.load(std::memory_order_relaxed);
    while (left > 0)
      if (places_.compare_exchange_weak(left, left - 1, std::memory_order_acquire, std::memory_order_relaxed))
        return true;
    return false;
  }

  void WaitForHelpers() {
    for (uint32_t i = 0; i < SPIN_ROUNDS; ++i) {
      if (running_.load(std::memory_order_acquire) == 0) return;
      CpuRelax();
    }
    for (uint32_t left; (left = running_.load(std::memory_order_acquire)) != 0;)
      running_.wait(left, std::memory_order_acquire);
  }

  void Work() {
    for (;;) {
      const uint32_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_) return;
      job_(context_, i);
    }
  }

  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<bool> stop_{false};
  // The posted list: written by the caller before places_ publishes it, read
  // by a worker only after it took a place.
  void (*job_)(void*, uint32_t) = nullptr;
  void* context_ = nullptr;
  uint32_t count_ = 0;
  std::atomic<uint32_t> next_{0};
  std::atomic<uint32_t> places_{0};   // places a waking worker may still take
  std::atomic<uint32_t> running_{0};  // places not yet finished or withdrawn
  uint32_t lastHelpers_ = 0;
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
  const uint32_t* tiles;  // the tiles with records, in screen order
  RasterClip clip;
  uint32_t columns;
};

void FillTile(void* context, uint32_t i) {
  const TileFrame& f = *static_cast<const TileFrame*>(context);
  const uint32_t t = f.tiles[i];
  const int32_t x1 = f.clip.x1 + int32_t(t % f.columns) * RASTER_TILE_WIDTH;
  const int32_t y1 = f.clip.y1 + int32_t(t / f.columns) * RASTER_TILE_HEIGHT;
  const RasterClip tile{x1, y1, std::min(x1 + RASTER_TILE_WIDTH, f.clip.x2), std::min(y1 + RASTER_TILE_HEIGHT, f.clip.y2)};
  for (uint32_t e = f.start[t]; e < f.start[t + 1]; ++e) {
    const TriangleRecord* r = &f.records[f.entries[e]];
    f.fillers[DispatchIndex(r->Flags)](r, f.clip, tile);
  }
}

// The tiles a prepared record can touch and the pixels of its clipped box;
// false when it draws nothing.
bool TileRange(const TriangleRecord& r, const RasterClip& clip, uint32_t columns, uint32_t rows, Visit& v,
               uint64_t& area) {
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
  area = uint64_t(right - left) * uint64_t(bottom - top);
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

uint32_t LastRasterHelpers() { return Workers.LastHelpers(); }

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
  uint64_t total = 0, work = 0;
  for (TriangleRecord* r = FirstPrimitive(list); r != nullptr; r = NextPrimitive(list)) {
    const bool drawable = PrepareTriangle(r);
    ++SceneState.SceneTriangleCount;
    Visit v;
    uint64_t area = 0;
    if (!drawable || !TileRange(*r, clip, columns, rows, v, area)) continue;
    work += area;
    v.record = uint32_t(r - list->Records);
    visits[visited++] = v;
    for (uint32_t row = v.row0; row < v.row1; ++row)
      for (uint32_t column = v.column0; column < v.column1; ++column) ++start[row * columns + column];
    total += uint64_t(v.row1 - v.row0) * (v.column1 - v.column0);
  }
  if (total > UINT32_MAX / 4 ||
      !ReserveTileWork(visitBytes + 2 * counterBytes + total * 4, visitBytes + counterBytes)) {
    // Prepared already: the records are drawn in one pass over the clip.
    const TileFrame whole{TileFillerTable[group], list->Records, nullptr, nullptr, nullptr, clip, 1};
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
  // The cursors are spent: they become the list of tiles that have work.
  uint32_t* busy = cursor;
  uint32_t busyCount = 0;
  for (uint32_t t = 0; t < tiles; ++t)
    if (start[t + 1] > start[t]) busy[busyCount++] = t;
  TileFrame frame{TileFillerTable[group], list->Records, start, entries, busy, clip, columns};
  const uint64_t helpers = std::min<uint64_t>(ThreadSetting - 1, work / WORK_PER_HELPER);
  Workers.Run(uint32_t(helpers), busyCount, FillTile, &frame);
  return true;
}
