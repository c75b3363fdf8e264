// Replays recorded primitive lists of three scenes through the software
// fillers at 640x480 and 1024x768, 16 and 32 bit, on every span path the
// processor has, on one thread and on one per core, beside a memset of the
// same pixels (the memory limit). Goal: terrain + battle under 16 ms per
// frame at 1024x768x32 on one thread. Where OSMesa is found, Mesa's llvmpipe
// draws the same snapped triangles with the same textures, depth test and
// blending, on one thread and on its default threads, each in a process of
// its own (llvmpipe reads LP_NUM_THREADS once per process); the table at the
// end gives the ratios. All times are wall time; a frame includes its clears
// (and for ours the sort), not the set-up nor the first frames.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../tools/sceneview/scenes.h"
#include "mesa_replay.h"
#include "platform/memory_manager.h"

namespace {

enum Scene { TERRAIN, BATTLE, FULL, TERRAIN_AND_BATTLE };

// A filled and sorted list kept as recorded, restored before each replay
// (drawing rewrites the records in place).
struct Recording {
  std::vector<TriangleRecord> records;
  uint32_t count = 0;
};

struct Bench {
  scenes::MemoryDisplay display;
  PrimitiveList* list = nullptr;
  scenes::Textures textures;
  bool ready = false;

  bool Open(uint32_t width, uint32_t height, uint32_t bits) {
    if (!ready) {
      if (!InitMemoryManagerSized(ARENA_SIZE)) return false;
      const Result<PrimitiveList*> created = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
      if (created.Failed() || !textures.Build()) return false;
      list = created.value;
      ready = true;
    }
    return display.Open(width, height, bits);
  }

  Recording Record(Scene scene, int32_t width, int32_t height) {
    ResetPrimitiveList();
    if (scene == TERRAIN) scenes::FillTerrain(list, textures, width, height);
    if (scene == BATTLE) scenes::FillBattle(list, textures, width, height, 20000);
    if (scene == FULL) scenes::FillFull(list, textures, width, height);
    SortDrawList(list, 0);
    Recording r;
    r.count = list->Count;
    r.records.assign(list->Records, list->Records + list->Count);
    return r;
  }

  // The recorded records back in the list, unsorted: the sort belongs to the
  // frame.
  void Restore(const Recording& r) {
    ResetPrimitiveList();
    for (uint32_t i = 0; i < r.count; ++i) ReservePrimitive(list);
    std::memcpy(list->Records, r.records.data(), r.count * sizeof(TriangleRecord));
  }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

std::vector<Recording> RecordPasses(Bench& bench, Scene scene, uint32_t width, uint32_t height) {
  std::vector<Recording> passes;
  if (scene == TERRAIN_AND_BATTLE) {
    passes.push_back(bench.Record(TERRAIN, int32_t(width), int32_t(height)));
    passes.push_back(bench.Record(BATTLE, int32_t(width), int32_t(height)));
  } else {
    passes.push_back(bench.Record(scene, int32_t(width), int32_t(height)));
  }
  return passes;
}

void BM_Replay(benchmark::State& state) {
  const Scene scene = Scene(state.range(0));
  const uint32_t width = uint32_t(state.range(1)), height = uint32_t(state.range(2)), bits = uint32_t(state.range(3));
  Bench& bench = TheBench();
  if (!bench.Open(width, height, bits)) {
    state.SkipWithError("no display");
    return;
  }
  if (!SetRasterPath(RasterPath(state.range(4)))) {
    state.SkipWithError("path not available on this processor");
    return;
  }
  SetRasterThreads(uint32_t(state.range(5)));
  const std::vector<Recording> passes = RecordPasses(bench, scene, width, height);
  uint64_t triangles = 0;
  // A frame: colour clear, depth clear (the frame epoch), then per pass the
  // sort and the fill; only restoring the recorded records is left out.
  for (auto _ : state) {
    std::memset(bench.display.pixels.data(), 0, bench.display.pixels.size());
    ClearDepthBuffer();
    for (const Recording& pass : passes) {
      state.PauseTiming();
      bench.Restore(pass);
      state.ResumeTiming();
      SortDrawList(bench.list, 0);
      RasterState.ListRenderer(bench.list, 0, 0, int32_t(width), int32_t(height));
      triangles += pass.count;
    }
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = GetRasterThreads();
  state.counters["triangles/frame"] = double(triangles) / double(state.iterations());
}

void BM_Memset(benchmark::State& state) {
  const size_t bytes = size_t(state.range(1)) * size_t(state.range(2)) * size_t(state.range(3) / 8);
  std::vector<uint8_t> pixels(bytes);
  uint8_t value = 0;
  for (auto _ : state) {
    std::memset(pixels.data(), value++, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

#if VOSTRAK_BENCH_OSMESA
// range(4): the thread setting of the process, 1 = one thread
// (LP_NUM_THREADS=0; 1 would add a second), 0 = llvmpipe's default.
void BM_Mesa(benchmark::State& state) {
  const Scene scene = Scene(state.range(0));
  const uint32_t width = uint32_t(state.range(1)), height = uint32_t(state.range(2)), bits = uint32_t(state.range(3));
  Bench& bench = TheBench();
  if (!bench.Open(width, height, 32)) {
    state.SkipWithError("no display");
    return;
  }
  mesa_replay::MesaRenderer mesa;
  if (!mesa.Open(width, height, bits)) {
    state.SkipWithError("no OSMesa context");
    mesa.Close();
    return;
  }
  for (const Recording& pass : RecordPasses(bench, scene, width, height)) {
    bench.Restore(pass);
    SortDrawList(bench.list, 0);
    mesa.Load(bench.list);
  }
  for (int warm = 0; warm < 3; ++warm) mesa.Frame();  // shaders compiled, buffers touched
  for (auto _ : state) mesa.Frame();
  mesa.Close();
}
#endif

// Keeps the wall time of every run by name.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration)
        milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> milliseconds;
};

std::string Name(const char* routine, int64_t scene, int64_t w, int64_t h, int64_t bits, const std::string& rest) {
  return std::string(routine) + "/scene:" + std::to_string(scene) + "/w:" + std::to_string(w) + "/h:" +
         std::to_string(h) + "/bits:" + std::to_string(bits) + rest + "/real_time";
}

const std::vector<std::pair<int64_t, int64_t>> SIZES = {{640, 480}, {1024, 768}};

#if VOSTRAK_BENCH_OSMESA
// Runs the Mesa frames of one thread setting in a child process and reads
// back its times, name and milliseconds a line.
void RunMesaProcess(int64_t single, std::map<std::string, double>& out) {
  int channel[2];
  if (pipe(channel) != 0) return;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    close(channel[0]);
    if (single != 0) setenv("LP_NUM_THREADS", "0", 1);
    else unsetenv("LP_NUM_THREADS");
    for (int64_t scene : {TERRAIN, BATTLE, FULL, TERRAIN_AND_BATTLE})
      for (auto [w, h] : SIZES)
        for (int64_t bits : {16, 32})
          benchmark::RegisterBenchmark("BM_Mesa", BM_Mesa)
              ->ArgNames({"scene", "w", "h", "bits", "single"})
              ->Args({scene, w, h, bits, single})
              ->UseRealTime()
              ->Unit(benchmark::kMillisecond);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    FILE* f = fdopen(channel[1], "w");
    for (const auto& [name, ms] : reporter.milliseconds) std::fprintf(f, "%s %.6f\n", name.c_str(), ms);
    std::fclose(f);
    std::fflush(stdout);
    _exit(0);
  }
  close(channel[1]);
  FILE* f = fdopen(channel[0], "r");
  char name[256];
  double ms;
  while (std::fscanf(f, "%255s %lf", name, &ms) == 2) out[name] = ms;
  std::fclose(f);
  waitpid(child, nullptr, 0);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::map<std::string, double> mesa;
#if VOSTRAK_BENCH_OSMESA
  // Before this process starts any thread of its own.
  RunMesaProcess(1, mesa);
  RunMesaProcess(0, mesa);
#endif
  for (int64_t scene : {TERRAIN, BATTLE, FULL, TERRAIN_AND_BATTLE})
    for (auto [w, h] : SIZES)
      for (int64_t bits : {16, 32})
        for (int64_t path : {int64_t(RasterPath::Scalar), int64_t(RasterPath::Sse2), int64_t(RasterPath::Avx2)})
          for (int64_t threads : {1, 0})
            benchmark::RegisterBenchmark("BM_Replay", BM_Replay)
                ->ArgNames({"scene", "w", "h", "bits", "path", "threads"})
                ->Args({scene, w, h, bits, path, threads})
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
  for (auto [w, h] : SIZES)
    for (int64_t bits : {16, 32})
      benchmark::RegisterBenchmark("BM_Memset", BM_Memset)->ArgNames({"_", "w", "h", "bits"})->Args({0, w, h, bits});
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // Ours on the best path against llvmpipe: one thread each, then all of ours
  // against llvmpipe's default.
  const int64_t best = int64_t(BestRasterPath());
  const char* names[] = {"terrain", "battle", "full", "terrain+battle"};
  std::printf("\n%-15s %9s %4s %9s %9s %6s %9s %9s %6s\n", "scene", "size", "bits", "ours 1", "llvm 1", "ratio",
              "ours N", "llvm N", "ratio");
  for (int64_t scene : {TERRAIN, BATTLE, FULL, TERRAIN_AND_BATTLE})
    for (auto [w, h] : SIZES)
      for (int64_t bits : {16, 32}) {
        const std::string path = "/path:" + std::to_string(best);
        const double o1 = reporter.milliseconds[Name("BM_Replay", scene, w, h, bits, path + "/threads:1")];
        const double on = reporter.milliseconds[Name("BM_Replay", scene, w, h, bits, path + "/threads:0")];
        const double m1 = mesa[Name("BM_Mesa", scene, w, h, bits, "/single:1")];
        const double mn = mesa[Name("BM_Mesa", scene, w, h, bits, "/single:0")];
        if (o1 == 0 && on == 0) continue;
        std::printf("%-15s %4lldx%-4lld %4lld %9.2f %9.2f %6.2f %9.2f %9.2f %6.2f\n", names[scene], (long long)w,
                    (long long)h, (long long)bits, o1, m1, m1 > 0 ? o1 / m1 : 0.0, on, mn, mn > 0 ? on / mn : 0.0);
      }
  SetRasterThreads(0);
  std::printf("(wall ms per frame; ratio: ours / llvmpipe, below 1 is faster; N: %u threads for ours)\n",
              GetRasterThreads());
  benchmark::Shutdown();
  return 0;
}
