// Saving and loading test02 after 200 steps, each beside a plain write and
// read of the same number of bytes (goal: the save game's own work stays a
// small share beside the file traffic it causes).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/kernel_vectors.h"
#include "resources/resource_files.h"
#include "session/save_game.h"
#include "support/level_start.h"
#include "support/save_load.h"
#include "world/path_grid.h"

namespace {

// Each byte becomes one char16_t without any decoding, which is right for ASCII text only. The
// names built from kName are ASCII: letters and digits.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
// The process id keeps two runs in the same directory from overwriting each other's files.
const std::string kName = "bench" + std::to_string(getpid());

struct Saved {
  test_support::StartedLevel level;
  std::u16string path;
  std::string hostPath;
  uint32_t bytes = 0;
  bool ok = false;
};

// The lambda runs once, on the first call, so the benchmarks share one level and one save file. A
// failing step returns early with ok still false, and each benchmark tests ok before it uses the
// rest.
Saved& Level() {
  static Saved saved = [] {
    Saved s;
    s.level = test_support::StartTestLevel("test02");
    if (!s.level.ok || RebuildPathGrids(s.level.view).Failed()) return s;
    for (int i = 0; i < 200; ++i) test_support::RunOneStep();
    char16_t path[FILE_PATH_UNITS] = {};
    if (!SaveGamePath(Wide(kName).c_str(), path)) return s;
    s.path = path;
    // The same file as path, spelled for std::filesystem. The two must agree: file_size throws
    // when it finds no file under hostPath.
    s.hostPath = "save/" + kName + ".sve";
    s.ok = WriteSaveGame(s.level.view, path).Ok();
    s.bytes = s.ok ? uint32_t(std::filesystem::file_size(s.hostPath)) : 0;
    return s;
  }();
  return saved;
}

void BM_WriteSaveGame(benchmark::State& state) {
  Saved& s = Level();
  if (!s.ok) return state.SkipWithError("test02 could not be saved");
  // Every pass writes to the same path, so the file is there for the load benchmarks afterwards.
  for (auto _ : state)
    if (WriteSaveGame(s.level.view, s.path.c_str()).Failed()) state.SkipWithError("save failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
}
BENCHMARK(BM_WriteSaveGame)->Unit(benchmark::kMillisecond);

// The save is read into memory before the timed loop, so the loop holds nothing but the write. The
// copy has its own name and leaves the save itself untouched.
void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
  Saved& s = Level();
  if (!s.ok) return state.SkipWithError("test02 could not be saved");
  const Result<LoadedFile> bytes = LoadFileAllocSized(s.path.c_str());
  if (bytes.Failed()) return state.SkipWithError("save unreadable");
  const std::u16string copy = Wide("save\\" + kName + ".raw");
  for (auto _ : state)
    if (WriteWholeFile(bytes.value.size, bytes.value.data, copy.c_str()).Failed()) state.SkipWithError("write failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(bytes.value.data));
  std::filesystem::remove("save/" + kName + ".raw");
}
BENCHMARK(BM_PlainWriteOfTheSameBytes)->Unit(benchmark::kMillisecond);

// Each pass loads into the view that the save was made from, so the level goes back to its saved
// state and no second level is needed.
void BM_LoadSaveGame(benchmark::State& state) {
  Saved& s = Level();
  if (!s.ok) return state.SkipWithError("test02 could not be saved");
  for (auto _ : state)
    if (test_support::LoadSaveIntoView(s.path, s.level.view).Failed()) state.SkipWithError("load failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
}
BENCHMARK(BM_LoadSaveGame)->Unit(benchmark::kMillisecond);

void BM_PlainReadOfTheSameBytes(benchmark::State& state) {
  Saved& s = Level();
  if (!s.ok) return state.SkipWithError("test02 could not be saved");
  for (auto _ : state) {
    const Result<LoadedFile> bytes = LoadFileAllocSized(s.path.c_str());
    if (bytes.Failed()) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes.value.data);
    // Freed inside the loop, so the time covers the buffer's allocation and release too; without
    // it each pass would keep another buffer the size of the save.
    IgnoreFailure(KernelVectors.MemoryVectors.Free(bytes.value.data));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
}
BENCHMARK(BM_PlainReadOfTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The save can go only after the last benchmark, since the load and plain read benchmarks open
  // it on every pass.
  if (Level().ok) std::filesystem::remove(Level().hostPath);
  return 0;
}
