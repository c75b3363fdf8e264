// The map editor's level brush at its full radius with 4096 marked centres on
// the path01 field, beside one plain pass over all cells (the height
// snapshot). Reported in microseconds and as a ratio to the pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/memory_manager.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "shared/world_object.h"
#include "ui/editor/editor_commands.h"
#include "world/player_economy.h"
#include "world/terrain_queries.h"

namespace {

constexpr uint32_t RADIUS_STEPS = EDITOR_BRUSH_RADIUS_MAX / EDITOR_BRUSH_SCALE;

// The view points into bytes, and the economy's map callback returns that view, so all benchmarks
// share the single instance from Get, which lives until the program ends.
struct BrushBench {
  std::vector<uint8_t> bytes;
  WorldView view{};
  bool ready = false;

  static BrushBench& Get() {
    static BrushBench bench;
    return bench;
  }

  // The work is done once. ready is set only at the very end, so after a failure the next
  // benchmark tries again from the start.
  bool Open() {
    if (ready) return true;
    std::ifstream in(VOSTRAK_PATH01_FIELD, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    // The size is tested first, so that the checker gets at least a whole header. A missing file
    // leaves no bytes and fails here.
    if (bytes.size() < sizeof(FieldMap) || CheckFieldMap(bytes.data(), bytes.size()).Failed()) return false;
    if (!InitMemoryManagerSized(ARENA_SIZE)) return false;
    view.Field = reinterpret_cast<FieldMap*>(bytes.data());
    EconomyLinks.MapView = [] { return &Get().view; };
    ClearPlayerStates();
    PlayerStateRecord* state = BindPlayerState(0, 1, u"bench");
    if (state == nullptr) return false;
    // 4096 marks spread evenly over the field.
    const FieldMap* field = view.Field;
    for (uint32_t i = 0; i < EDITOR_MARK_CAPACITY; ++i) {
      // The first product wraps at 2^32 and is then shifted, which scatters the columns; the
      // remainders keep both values inside the field.
      const uint32_t c = (i * 2654435761u >> 8) % field->Width, r = (i * 40503u + 7) % field->Height;
      state->Marks[i] = {int32_t(c * EDITOR_VERTEX), int32_t(r * EDITOR_VERTEX + (i & 0xFFF))};
    }
    // Stroke passes the position of mark 0 as the command's coordinates, so this mark is moved to
    // the middle of the field.
    state->Marks[0] = {int32_t(field->Width / 2 * EDITOR_VERTEX), int32_t(field->Height / 2 * EDITOR_VERTEX)};
    state->MarkCount = EDITOR_MARK_CAPACITY;
    InstallEditorCommands();
    GameFlags = GAME_EDITOR | GAME_PAUSED;
    ready = true;
    return true;
  }
  // The id sits above the low byte, which stays 0: id 5 is sent as 0x500.
  void Command(uint32_t id, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) { ExecuteGameCommand({id << 8, a, b, c}); }
  void Stroke() {
    const PlayerStateRecord* state = PlayerStates[0];
    // The low half carries the radius and the high half a signed amount. -20 is made unsigned
    // before the shift and ends up as 0xFFEC0000, so the radius must stay below 65536.
    Command(CMD_EDITOR_LEVEL_BRUSH, RADIUS_STEPS | uint32_t(-20) << 16, uint32_t(state->Marks[0].X),
            uint32_t(state->Marks[0].Y));
  }
};

void LevelStrokeAt4096Marks(benchmark::State& run) {
  BrushBench& b = BrushBench::Get();
  if (!b.Open()) return run.SkipWithError("path01 field missing");
  for (auto _ : run) b.Stroke();
}
BENCHMARK(LevelStrokeAt4096Marks)->Unit(benchmark::kMillisecond);

void OnePassOverAllCells(benchmark::State& run) {
  BrushBench& b = BrushBench::Get();
  if (!b.Open()) return run.SkipWithError("path01 field missing");
  for (auto _ : run) b.Command(CMD_EDITOR_SNAPSHOT_HEIGHTS);
}
BENCHMARK(OnePassOverAllCells)->Unit(benchmark::kMicrosecond);

// One stroke beside one pass, as a ratio.
void StrokeAgainstPass(benchmark::State& run) {
  BrushBench& b = BrushBench::Get();
  if (!b.Open()) return run.SkipWithError("path01 field missing");
  double stroke = 0, pass = 0;
  for (auto _ : run) {
    // Both are timed in the same iteration, one right after the other, so a change in the
    // machine's speed affects them alike.
    const auto t0 = std::chrono::steady_clock::now();
    b.Stroke();
    const auto t1 = std::chrono::steady_clock::now();
    b.Command(CMD_EDITOR_SNAPSHOT_HEIGHTS);
    const auto t2 = std::chrono::steady_clock::now();
    stroke += std::chrono::duration<double, std::micro>(t1 - t0).count();
    pass += std::chrono::duration<double, std::micro>(t2 - t1).count();
  }
  run.counters["stroke_us"] = stroke / double(run.iterations());
  run.counters["pass_us"] = pass / double(run.iterations());
  // The ratio of the sums equals that of the means: 6000 against 500 gives 12.
  run.counters["ratio_to_pass"] = pass > 0 ? stroke / pass : 0;
}
BENCHMARK(StrokeAgainstPass)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
