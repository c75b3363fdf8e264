// Loads a saved game into the view of a test level in-process, as the
// session's load does around the level loader (without its screen): the old
// level torn down, the container opened, "level.hex" checked, the level
// loaded from the save and the path grids rebuilt. Header-only so that
// benchmarks need no test library.
#pragma once

#include <cstring>
#include <string>

#include "graphics/lights.h"
#include "resources/archives.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/save_game.h"
#include "shared/session_values.h"
#include "world/path_grid.h"
#include "world/units.h"
#include "world/world_objects.h"

namespace test_support {

inline void TearDownLevel(WorldView* view) {
  for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
    if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
  UnloadLevel(view);
  ClearLights();
}

inline Status LoadSaveIntoView(const std::u16string& path, WorldView* view) {
  TearDownLevel(view);
  std::memset(static_cast<void*>(view->ObjectPool), 0, view->PoolCapacity * sizeof(WorldObject));
  SetViewObjectPool(view, view->ObjectPool, view->PoolCapacity);
  view->Field = nullptr;
  GameFlags = 0;
  const Result<FileHandle> opened = OpenArchive(path.c_str());
  if (opened.Failed()) return opened;
  SavedGameArchive = opened.value;
  Result<SaveMember> level = ReadSaveMember(u"level.hex", false);
  Status outcome = level;
  if (outcome.Ok()) outcome = CheckSavedLevelHeader(level.value.data, level.value.size);
  if (outcome.Ok()) {
    const uint32_t player = ReadU32(level.value.data + LEV_LOCAL_PLAYER);
    ClearPlayerStates();
    (void)BindPlayerState(0, player, nullptr);
    view->ViewPlayer = LocalPlayer = player;
    outcome = LoadLevelFromSave(level.value.data, level.value.size, view);
  }
  if (outcome.Ok()) outcome = RebuildGridsAfterLoad(view);
  if (level.Ok()) FreeSaveMember(level.value);
  IgnoreFailure(CloseArchive(SavedGameArchive));
  SavedGameArchive = nullptr;
  return outcome;
}

}  // namespace test_support
