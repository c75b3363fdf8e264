// The terrain queries and the world view: the interpolated height against a
// plain read of the cell height at the same points, the quad walk of a ray
// against sampling the ray, and 2000 listed objects drawn by the view against
// RenderWorldObject called on them directly (goal: within 10%).
#include <benchmark/benchmark.h>

#include <vector>

#include "../tools/modelview/model_scene.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "world/terrain_queries.h"
#include "world/world_objects.h"
#include "world/world_view.h"

namespace {

constexpr uint32_t W = 131, H = 128;
constexpr int POINTS = 4096;

// The constructor fills heights and query points from one generator with a fixed seed, so every
// benchmark and every run sees the same terrain and points.
struct Terrain {
  std::vector<uint8_t> bytes = modelscene::MakeField(W, H, 0);
  std::vector<Vector3> points;
  FieldMap* field() { return reinterpret_cast<FieldMap*>(bytes.data()); }
  Terrain() {
    uint32_t seed = 7;
    for (uint32_t r = 0; r < H; ++r)
      for (uint32_t c = 0; c < W; ++c) {
        seed = seed * 1103515245u + 12345u;
        // The shift drops the low bits, which repeat quickly in this kind of generator. Heights
        // lie between 0 and 3999; the first cell gets 52332 % 4000 = 332.
        FieldCellAt(field(), c, r).GroundHeight = int32_t((seed >> 16) % 4000);
      }
    const Vector3 origin = modelscene::CellPosition(field(), 2, 2);
    for (int i = 0; i < POINTS; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Points spread up to 199999 units from cell (2, 2), towards larger x and smaller y. Their z
      // of 6000 is above the highest possible ground, so each ray starts in the air.
      points.push_back({origin.x + int32_t(seed % 200000), origin.y - int32_t((seed >> 8) % 200000), 6000});
    }
  }
};

Terrain& TheTerrain() {
  static Terrain t;
  return t;
}

// One pass covers all 4096 points, hence the factor in the item count; the reported rate is per
// query.
void BM_GroundHeightAt(benchmark::State& state) {
  Terrain& t = TheTerrain();
  for (auto _ : state)
    for (const Vector3& p : t.points) benchmark::DoNotOptimize(GetGroundHeightAt(t.field(), p.x, p.y));
  state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_GroundHeightAt);

// The floor of what a height query can cost: the nearest cell's stored height.
void BM_PlainCellHeightRead(benchmark::State& state) {
  Terrain& t = TheTerrain();
  for (auto _ : state)
    for (const Vector3& p : t.points) {
      const TerrainGridPoint g = WorldToTerrainGrid(p.x, p.y);
      // Grid values carry 12 fraction bits, so 0x2800 is two and a half cells and gives index 2.
      // The modulo keeps the index inside the field, also for a negative value, which the cast
      // turns into a large unsigned one.
      const uint32_t c = uint32_t(g.column >> 12) % W, r = uint32_t(g.row >> 12) % H;
      benchmark::DoNotOptimize(FieldCellAt(t.field(), c, r).GroundHeight);
    }
  state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_PlainCellHeightRead);

// Must not exceed POINTS, since ray i starts at point i.
constexpr int RAYS = 256;
constexpr int32_t RAY_LENGTH = 60000;

void BM_RayQuadWalk(benchmark::State& state) {
  Terrain& t = TheTerrain();
  for (auto _ : state)
    for (int i = 0; i < RAYS; ++i) {
      const Vector3& p = t.points[size_t(i)];
      // The azimuth differs from ray to ray while the elevation stays at -0x600. Here the azimuth
      // comes first; AnglesToVector in the sampling benchmark takes the elevation first.
      benchmark::DoNotOptimize(TraceRayToGround(t.field(), p.x, p.y, p.z, i * 0x111, -0x600, RAY_LENGTH));
    }
  state.SetItemsProcessed(state.iterations() * RAYS);
}
BENCHMARK(BM_RayQuadWalk);

// The same rays found by sampling every 64 units with the height query.
void BM_RaySampling(benchmark::State& state) {
  Terrain& t = TheTerrain();
  for (auto _ : state)
    for (int i = 0; i < RAYS; ++i) {
      const Vector3& p = t.points[size_t(i)];
      int32_t hit = RAY_NO_HIT;
      // A ray that hits nothing costs 938 height queries, from 0 to 59968. A hit is reported at
      // the first sample at or below the ground, so it can lie up to 63 units beyond the true
      // crossing.
      for (int32_t d = 0; d <= RAY_LENGTH; d += 64) {
        const Vector3 v = AnglesToVector(-0x600, i * 0x111, d);
        const TerrainHeight h = GetGroundHeightAt(t.field(), p.x + v.x, p.y + v.y);
        // A sample without a valid height is no hit, and the search goes on past it.
        if (h.ok && p.z + v.z <= h.height) {
          hit = d;
          break;
        }
      }
      benchmark::DoNotOptimize(hit);
    }
  state.SetItemsProcessed(state.iterations() * RAYS);
}
BENCHMARK(BM_RaySampling);

constexpr uint32_t OBJECTS = 2000;

const char* const CUBE = R"(
lod
part
box -60 60 -60 60 -60 60
)";

// These stand in the scene's function table for the clear and the triangle drawing, so their
// parameters must match the table's entries.
void NoClear(int32_t, int32_t, int32_t, int32_t) {}
void NoRaster(PrimitiveList*, int32_t, int32_t, int32_t, int32_t) {}

// 2000 cubes in front of the camera; the fillers are left out of both sides,
// so the comparison is the view's own cost over the emitters.
struct Crowd {
  modelscene::Models models;
  // Holds exactly as many objects as the constructor allocates; a longer loop there would need a
  // larger pool.
  std::vector<WorldObject> pool = std::vector<WorldObject>(OBJECTS);
  WorldView view{};
  bool ok = false;
  // Each early return leaves ok false, which makes both benchmarks skip.
  Crowd() {
    if (!InitMemoryManagerSized(ARENA_SIZE) || CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY).Failed()) return;
    SceneVectors.ClearViewport = NoClear;
    SceneVectors.DrawTriangleList = NoRaster;
    ModelResource* cube = models.AddText(CUBE);
    if (cube == nullptr) return;
    // The same 640 x 480 as the rectangles in both benchmarks; change them together, or the two
    // sides would draw different areas.
    view.Right = 640, view.Bottom = 480;
    view.Class = &WorldViewClass;
    view.NearDistance = 0x400;
    view.ZoomShift = 4;
    view.SceneColours[4] = 0xFFFFFFFF;
    SetViewObjectPool(&view, pool.data(), OBJECTS);
    for (uint32_t i = 0; i < OBJECTS; ++i) {
      WorldObject* o = AllocWorldObject(&view).value;
      o->Model = cube;
      o->PartMask = 0xFFFFFFFF;
      o->Colour = 0xFFFFFFFF;
      o->UpElevation = ANGLE_QUARTER;
      o->Scale = 0x1000;
      // Forty rows of fifty cubes: x runs from 4000 to 15700 and y from -5000 to 4800. Cube 123 is
      // in row 2, column 23, at x 4600 and y -400.
      o->Transform.t[0] = 4000 + int32_t(i / 50) * 300;
      o->Transform.t[1] = (int32_t(i % 50) - 25) * 200;
      // The transform is updated once position, scale and direction are set, and the object is
      // linked last, when it is complete.
      UpdateObjectTransform(o);
      ComputeObjectRadius(o);
      LinkWorldObject(o);
    }
    ok = true;
  }
};

// Built in place and never moved, so the pointers that the view and its objects hold to each other
// stay valid.
Crowd& TheCrowd() {
  static Crowd c;
  return c;
}

void BM_ViewDrawsListedObjects(benchmark::State& state) {
  Crowd& c = TheCrowd();
  if (!c.ok) return state.SkipWithError("no crowd");
  for (auto _ : state) DrawWorldView(ViewWindow(&c.view), ClipRect{0, 0, 640, 480});
  state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_ViewDrawsListedObjects);

// Sets up clip, camera, light and colours by hand inside the timed loop, so that this per-frame
// work is counted here as well and the difference is what the view adds.
void BM_RenderWorldObjectDirectly(benchmark::State& state) {
  Crowd& c = TheCrowd();
  if (!c.ok) return state.SkipWithError("no crowd");
  WorldView& v = c.view;
  for (auto _ : state) {
    SetSceneClipRect(0, 0, 640, 480);
    SetCamera(v.EyeX, v.EyeY, v.EyeZ, v.NearDistance, v.Yaw, v.Pitch, v.ZoomShift);
    SetViewport(0, 0, 640, 480);
    SetLightDirection({v.SunElevation, v.SunAzimuth});
    const uint32_t* k = v.SceneColours;
    SetSceneColours(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7]);
    BuildFrustumPlanes();
    PrimitiveList* list = ResetPrimitiveList();
    SetCurrentDrawList(list);
    // Walks the view's own list, so both benchmarks draw the same objects. The sort after it is
    // timed too, but no triangle is filled.
    for (WorldObject* o = v.VisibleList; o != nullptr; o = o->Next) RenderWorldObject(o);
    SortDrawList(list, 0);
    benchmark::DoNotOptimize(GetPrimitiveCount(list));
  }
  state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_RenderWorldObjectDirectly);

}  // namespace

BENCHMARK_MAIN();
