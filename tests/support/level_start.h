// Starts a test level in-process, without a display: the game folder as the
// current folder, the arena and the file services, a map view with its object
// pool, the level loaded into it and started. For tests and benchmarks of the
// simulation step; header-only so that benchmarks need no test library.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel_vectors.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "resources/archives.h"
#include "resources/resource_files.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "world/player_economy.h"
#include "world/units.h"
#include "world/world_objects.h"
#include "world/world_view.h"

namespace test_support {

constexpr uint32_t kLevelArenaBytes = 0x6000000;

struct StartedLevel {
  std::vector<uint8_t> image;
  WorldView* view = nullptr;
  bool ok = false;
};

inline WorldView*& TestLevelView() {
  static WorldView* view = nullptr;
  return view;
}

// `name` is a level of the game folder ("test02"); players 1..n in play (or
// only the first `inPlay` of them), participant 0 as player 1. The arena and
// the services start once per process.
inline StartedLevel StartTestLevelWithPlayers(const char* name, uint32_t inPlay) {
  StartedLevel out;
  std::filesystem::current_path(VOSTRAK_GAME_DIR);
  static bool started = false;
  // Fixtures of other tests of the process may have shut the arena down;
  // then everything begins anew.
  if (started) {
    const Result<void*> probe = KernelVectors.MemoryVectors.Allocate(32);
    if (probe.Ok()) IgnoreFailure(KernelVectors.MemoryVectors.Free(probe.value));
    started = probe.Ok();
  }
  if (!started) {
    PowerDemandList = nullptr;  // it lay in the arena that is gone
    if (!InitMemoryManagerSized(kLevelArenaBytes)) return out;
    InitKernelServices();
    // The levels read loose files; an open main archive would keep its
    // directory in an arena that later fixtures make anew.
    if (MainArchive) {
      IgnoreFailure(CloseArchive(MainArchive));
      MainArchive = 0;
    }
    InstallUnitRoutines();
    InstallSessionRoutines();
    if (AllocPowerDemandList().Failed()) return out;
    started = true;
  }
  std::u16string path = u"level\\";
  for (const char* c = name; *c != 0; ++c) path.push_back(char16_t(*c));
  path += u".lev";
  std::vector<char16_t> buffer(path.begin(), path.end());
  buffer.push_back(0);
  const Result<LoadedFile> file = LoadFileAllocSized(buffer.data());
  if (file.Failed()) return out;
  out.image.assign(static_cast<uint8_t*>(file.value.data), static_cast<uint8_t*>(file.value.data) + file.value.size);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(file.value.data));

  static WorldView view;
  static std::vector<WorldObject> pool(GAME_OBJECT_POOL_CAPACITY);
  std::memset(static_cast<void*>(&view), 0, sizeof(view));
  std::memset(static_cast<void*>(pool.data()), 0, pool.size() * sizeof(WorldObject));
  SetViewObjectPool(&view, pool.data(), GAME_OBJECT_POOL_CAPACITY);
  view.ViewPlayer = 1;
  TestLevelView() = &view;
  EconomyLinks.MapView = [] { return TestLevelView(); };
  EconomyLinks.ViewField = [](WorldView* v) { return v->Field; };

  const uint32_t players = std::min(ReadU32(out.image.data() + LEV_PLAYERS), inPlay);
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) PlayerSlotFlags[p] = p <= players ? 1 : 0;
  ClearPlayerStates();
  (void)BindPlayerState(0, 1, u"test");
  LocalPlayerIndex = 0;
  std::memcpy(CurrentLevelPath, buffer.data(), buffer.size() * sizeof(char16_t));
  if (ResetPlayerRecords().Failed()) return out;
  if (LoadLevel(out.image.data(), uint32_t(out.image.size()), &view).Failed()) return out;
  GameTickCounter = 1;
  TurnCounter = 1;
  GameFlags = 0;
  out.view = &view;
  out.ok = true;
  return out;
}

inline StartedLevel StartTestLevel(const char* name) { return StartTestLevelWithPlayers(name, PLAYER_COUNT); }

// One paced step, as the 80 Hz timer and a frame would let it run.
inline void RunOneStep() {
  TickLead = 0;
  TickPaceCountdown.store(0);
  GameTick();
}

}  // namespace test_support
