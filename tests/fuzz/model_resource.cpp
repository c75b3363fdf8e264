// Fuzz target: an outside 'spr' block is checked and registered; a model
// that passes is drawn through the renderer, its shadow silhouette walked and
// its named points looked up, none of which may read or write out of bounds.
// Seed corpus: the sample models of the game folder (gfx/modelle/*.spr).
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/model_render.h"
#include "graphics/models.h"
#include "graphics/primitive_list.h"
#include "graphics/scene.h"
#include "graphics/shadows.h"
#include "platform/memory_manager.h"
#include "shared/world_object.h"

namespace {

PrimitiveList* Setup() {
  if (!InitMemoryManagerSized(0x2000000)) return nullptr;
  const Result<PrimitiveList*> list = CreatePrimitiveList(0x1000);
  if (list.Failed()) return nullptr;
  SetSceneClipRect(0, 0, 64, 64);
  SetCamera(-2000, 0, 300, 0x100, 0, -0x400, 5);
  SetViewport(0, 0, 64, 64);
  SetLightDirection({.elevation = -0x2000, .azimuth = 0x1000});
  BuildFrustumPlanes();
  return list.value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PrimitiveList* list = Setup();
  if (list == nullptr || size > 0x100000) return 0;
  std::vector<uint64_t> block((size + 7) / 8 + 1);
  std::memcpy(block.data(), data, size);
  auto* model = reinterpret_cast<ModelResource*>(block.data());
  ClearModelList();
  if (RegisterModelResource(model, uint32_t(size)).Failed()) return 0;
  FindModelById(model->Id);
  FindModelPoint(0, 2, model);
  WorldObject object{};
  object.Model = model;
  object.PartMask = 0xFFFFFFFF;
  object.Colour = 0xFFFFFFFF;
  object.UpElevation = 0x4000;
  object.Scale = 0x1000;
  UpdateObjectTransform(&object);
  ComputeObjectRadius(&object);
  ObjectBounds = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  AccumulateObjectBounds(&object);
  ResetPrimitiveList();
  SetCurrentDrawList(list);
  RenderWorldObject(&object);
  for (uint32_t lod = 0; lod < 3; ++lod) {
    object.RoomLod = lod;
    RenderWorldObjectAlt(&object);
  }
  ProjectShadowBounds(&object);
  HasShadowMesh(&object);
  ClearModelList();
  return 0;
}
