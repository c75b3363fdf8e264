// The menu commands' executor on arbitrary commands of a menu turn, as host
// or client of a fixed three-participant table with a chosen level image:
// nothing is written past the queue, the chat buffers, the level's player
// blocks or the set-up records, and the bounds hold.
// Input: byte 0 chooses the role (bit 0: client) and the lobby page state
// (bits 1-2); then records of 16 bytes, each a menu command as it arrives.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/memory_manager.h"
#include "session/game_command.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "session/net/lockstep_turns.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/menu_commands.h"

namespace {

constexpr uint32_t kLevelBytes = 0x800;
char16_t Ticker[TICKER_LINES][TICKER_LINE_UNITS];

void Check() {
  if (MenuCommandQueue.Count > MENU_QUEUE_CAPACITY || BriefingStrengthPercent > STRENGTH_PERCENT_MAX) std::abort();
  for (const MenuChatBuffer& b : MenuChatBuffers)
    if (b.WritePosition > MENU_CHAT_START + MENU_CHAT_TEXT_BYTES) std::abort();
  for (const PlayerSetupRecord& r : PlayerSetupTable)
    if (r.PlayerNumber > MENU_SLOTS || (r.SlotsReadyMark != 0 && r.SlotsReadyMark != 2)) std::abort();
  for (const auto& line : Ticker)
    if (line[TICKER_LINE_UNITS - 1] != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t* level = [] {
    if (!InitMemoryManagerSized(0x1000000)) std::abort();
    TickerMessages = Ticker;
    // The host's own 0x4f0 loads a field this folder lacks: the fatal check
    // would end the run there, so failures only return.
    ErrorVectors.FatalErrorVector = ErrorVectors.ReportErrorVector = [](const Status& s) { return s; };
    return static_cast<uint8_t*>(KernelVectors.MemoryVectors.Allocate(kLevelBytes).value);
  }();
  if (size < 1 || level == nullptr) return 0;
  std::memset(level, 0, kLevelBytes);
  SelectedLevelImage = level;
  SelectedLevelSize = kLevelBytes;
  ResetMenuCommands();
  const bool client = (data[0] & 1) != 0;
  NetRoleFlags = client ? NET_ROLE_CLIENT : NET_ROLE_HOST;
  LocalPlayerIndex = client ? 1 : 0;
  LobbyPageState = (data[0] >> 1) & 3;
  for (uint32_t i = 0; i < MAX_PARTICIPANTS; ++i) {
    PlayerSetupRecord& r = PlayerSetupTable[i];
    r.PlayerId = i;
    r.PlayerNumber = i % MENU_SLOTS + 1;
    r.ReadyCount = r.SlotsReadyMark = r.PictureFlags = 0;
    r.LobbyFlags[0] = r.LobbyFlags[1] = 0;
    std::memset(r.Name, 0, sizeof r.Name);
    r.Name[0] = u'P';
  }
  PlayerSetupCount.store(3);
  LobbyPlayerCount.store(2);
  FrontEndRoom = 0;
  for (size_t at = 1; at + GAME_COMMAND_BYTES <= size; at += GAME_COMMAND_BYTES) {
    GameCommand command = ReadGameCommand(data + at);
    // The host's turn builder writes a participant of the table into every entry.
    command.Word = (command.Word & ~0xffu) | (command.Word & 0xff) % 3;
    ExecuteMenuCommand(command);
    Check();
  }
  SelectedLevelImage = nullptr;
  SelectedLevelSize = 0;
  NetRoleFlags = 0;
  return 0;
}
