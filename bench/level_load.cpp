// Loading the largest sample level (by the size of its field): the level file
// read and LoadLevel's whole work (field, types, graphics, units), and its
// ratio to a plain read of the level's own files, the floor of any load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/level_start.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Largest {
  std::string name;
  std::vector<std::string> files;  // the level's own files, as host paths
  uintmax_t fieldBytes = 0;
};

const Largest& FindLargest() {
  static const Largest largest = [] {
    Largest out;
    const fs::path folder = fs::path(VOSTRAK_GAME_DIR) / "level";
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".lev") continue;
      const fs::path field = fs::path(entry.path()).replace_extension(".fld");
      std::error_code missing;
      const uintmax_t bytes = fs::file_size(field, missing);
      if (missing || bytes <= out.fieldBytes) continue;
      out.fieldBytes = bytes;
      out.name = entry.path().stem().string();
      out.files.clear();
      for (const char* ext : {".lev", ".fld", ".tec"}) out.files.push_back(fs::path(entry.path()).replace_extension(ext).string());
    }
    return out;
  }();
  return largest;
}

// What the session's end does with the level's view: its units go, then the level.
void Unload(WorldView* view) {
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
    if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
  EndLevel();
}

// Each load and a plain read of the level's files alternate in one loop, so
// the ratio compares them under the same machine load.
void BM_LoadLargestLevel(benchmark::State& state) {
  const Largest& level = FindLargest();
  if (level.name.empty()) return state.SkipWithError("no sample level");
  // The first start also starts the services: it stays out of the timing.
  const test_support::StartedLevel first = test_support::StartTestLevel(level.name.c_str());
  if (!first.ok) return state.SkipWithError("the level did not load");
  Unload(first.view);
  Clock::duration loading{}, reading{};
  std::vector<char> buffer;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const test_support::StartedLevel started = test_support::StartTestLevel(level.name.c_str());
    loading += Clock::now() - start;
    if (!started.ok) return state.SkipWithError("the level did not load");
    Unload(started.view);
    const Clock::time_point read = Clock::now();
    for (const std::string& file : level.files) {
      std::ifstream in(file, std::ios::binary);
      buffer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      benchmark::DoNotOptimize(buffer.data());
    }
    reading += Clock::now() - read;
  }
  const double n = double(state.iterations());
  state.SetLabel(level.name);
  state.counters["field_bytes"] = double(level.fieldBytes);
  state.counters["load_ms"] = std::chrono::duration<double, std::milli>(loading).count() / n;
  state.counters["plain_read_ms"] = std::chrono::duration<double, std::milli>(reading).count() / n;
  state.counters["ratio_to_plain_read"] =
      std::chrono::duration<double>(loading).count() / std::max(std::chrono::duration<double>(reading).count(), 1e-9);
}
BENCHMARK(BM_LoadLargestLevel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
