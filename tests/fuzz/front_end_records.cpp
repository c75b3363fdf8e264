// What the front end reads from outside: a campaign record as the continuation
// after a level walks it (byte 0: the level's outcome, byte 1: quit or not),
// and a saved game's header as the menu page labels it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kernel_vectors.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "session/game_session.h"
#include "session/level_session.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/front_end_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InitMemoryManagerSized(0x1000000);
  if (!ready || size < 2 || size > 1 << 20) return 0;
  char16_t label[MENU_LABEL_UNITS];
  (void)SaveHeaderLabel(data + 2, uint32_t(size - 2), label);

  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(uint32_t(size - 2) + 1);
  if (block.Failed()) return 0;
  std::memcpy(block.value, data + 2, size - 2);
  CampaignImage = static_cast<const uint8_t*>(block.value);
  CampaignImageSize = uint32_t(size - 2);
  LevelEnding = int8_t(data[0]);
  GameFlags = (data[1] & 1) != 0 ? GAME_QUIT : GAME_LEVEL_OVER;
  std::memset(LevelPath, 0, sizeof(LevelPath));
  if ((data[1] & 2) != 0) std::memcpy(LevelPath, u"level\\a.lev", sizeof(u"level\\a.lev"));
  const uint32_t room = ChooseContinuation();
  if (room != ROOM_BRIEFING && room != ROOM_CATALOGUE) __builtin_trap();
  if (room == ROOM_BRIEFING && LevelPath[0] == 0) __builtin_trap();
  FreeCampaign();
  return 0;
}
