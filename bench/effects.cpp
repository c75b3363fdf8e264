// One simulation step of 4000 effects, 1000 of them lit (the light table
// holds 256, so the rest ask for a light and get none), as a share of the
// 50 ms step: every effect object's update through the class table, as the
// step runs it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../tools/modelview/model_scene.h"
#include "graphics/lights.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/effects.h"
#include "world/type_files.h"
#include "world/unit_services.h"
#include "world/world_objects.h"

namespace {

constexpr uint32_t EFFECTS = 4000, LIT = 1000;
constexpr double STEP_SECONDS = 0.05;
constexpr int32_t LIFETIME = 1 << 30;  // frames: nothing ends while it is measured

// Fields not written stay 0. The type table keeps only a pointer to the record, so the returned
// vector must outlive its table entry.
std::vector<uint8_t> TypeRecord(uint32_t id, uint32_t behaviour, uint32_t lightColour) {
  std::vector<uint8_t> r(ET_RECORD_SIZE, 0);
  WriteU32(r.data() + ET_ID, id);
  WriteU32(r.data() + ET_BEHAVIOUR, behaviour);
  WriteU32(r.data() + ET_FRAMES, uint32_t(LIFETIME));
  WriteU32(r.data() + ET_FRAME_LENGTH, 40);
  WriteU32(r.data() + ET_FADE_IN, 8);
  WriteU32(r.data() + ET_FADE_OUT, 16);
  WriteU32(r.data() + ET_TINT, 0xFFFFFFFF);
  WriteU32(r.data() + ET_SCALE_START, 0x800);
  WriteU32(r.data() + ET_SCALE_END, 0x2000);
  WriteU32(r.data() + ET_SPEED, 10);
  WriteU32(r.data() + ET_LIGHT_COLOUR, lightColour);
  return r;
}

void StepOfEffects(benchmark::State& state) {
  if (!InitMemoryManagerSized(0x4000000)) {
    state.SkipWithError("no arena");
    return;
  }
  {
    modelscene::Models models;
    ModelResource* model = models.AddText("id 1\nlod\npart\nbox -50 -50 0 50 50 100\npoint 0 4 0 0 50\n");
    std::vector<uint8_t> lit = TypeRecord(1, EFFECT_PLAIN, 0x04FFC080), smoke = TypeRecord(2, EFFECT_FLYING, 0),
                         plain = TypeRecord(3, EFFECT_PLAIN, 0);
    EffectTypeTable[0] = EffectType{lit.data(), 1, {model, false}, nullptr, nullptr};
    EffectTypeTable[1] = EffectType{smoke.data(), 2, {model, false}, nullptr, nullptr};
    EffectTypeTable[2] = EffectType{plain.data(), 3, {model, false}, nullptr, nullptr};
    std::vector<EffectInstance> pool(EFFECT_POOL_CAPACITY);
    EffectPool = pool.data();
    std::vector<WorldObject> objects(EFFECTS + 16);
    WorldView view{};
    // The object pool, the routines and an empty light table are all in place before the first
    // effect is created.
    SetViewObjectPool(&view, objects.data(), uint32_t(objects.size()));
    InstallEffectRoutines();
    ClearLights();
    GameSpeed = 1;
    for (uint32_t i = 0; i < EFFECTS; ++i) {
      // The first 1000 get the lit type; the other 3000 alternate between the flying and the plain
      // one, 1500 each.
      const EffectType* type = &EffectTypeTable[i < LIT ? 0 : (i % 2 == 0 ? 1 : 2)];
      // Rows of 64, 1024 units apart: effect 130 stands in column 2 of row 2, at x 2048 and y
      // -2048.
      const int32_t x = int32_t(i % 64) * 0x400, y = -int32_t(i / 64) * 0x400;
      if (CreateEffect(0, nullptr, int32_t(i * 97), 0x3800, 0, 0, y, x, type, &view) == nullptr) {
        state.SkipWithError("pool full");
        break;
      }
    }
    // One iteration updates all 4000 effects. They are never created anew, so their age carries on
    // from one iteration to the next, which is why the lifetime has to be so long.
    for (auto _ : state) {
      RunWorldObjectOperation(&view, OBJECT_OP_UPDATE);
      benchmark::DoNotOptimize(EffectPool[0].Age);
    }
    state.counters["effects"] = double(EFFECTS);
    state.counters["percent_of_50ms_step"] = benchmark::Counter(
        double(state.iterations()) * STEP_SECONDS / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The pool and the type records are locals of this block, so the globals that point to them
    // are reset before it ends. The memory manager is shut down only after the block's objects are
    // gone.
    EffectPool = nullptr;
    std::memset(static_cast<void*>(EffectTypeTable), 0, sizeof(EffectTypeTable));
    ClearLights();
    ClearModelList();
  }
  ShutdownMemoryManager();
}
BENCHMARK(StepOfEffects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
