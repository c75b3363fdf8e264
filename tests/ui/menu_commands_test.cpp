// The menu commands: the queue's order and limit, the posting rule, who may
// give which command in a network game, and what each handler changes in the
// set-up records, the slots, the strength and the chat buffers.
#include "ui/frontend/menu_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gui/buttons.h"
#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "resources/string_tables.h"
#include "resources/text_compiler.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/message_ticker.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_turns.h"
#include "support/arena.h"
#include "support/start_folder.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/level_transfer.h"
#include "ui/frontend/menu_window.h"
#include "world/player_records.h"

namespace {

// Runs menu commands against the game's global state and reads that state back. A command gets in
// by one of three ways: Execute packs code and sender into a word and runs it as if it had just
// left the queue, the queue tests post and pop through PostMenuCommand and Drain, and some tests
// call a MenuCmd handler directly, with no sender at all. The fixture puts a zeroed level image
// and cleared set-up records under each test, and Network turns those records into a network game.
// Because the state is global, TearDown has to put it back before the next test.
constexpr uint32_t kLevelBytes = 0x800;

class MenuCommandTest : public test_support::ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    inGameFolder_.emplace(VOSTRAK_GAME_DIR);  // the host's 0x4f0 loads the level's field
    InitKernelServices();
    ResetMenuCommands();
    NetRoleFlags = 0;
    LocalPlayerIndex = 0;
    LobbyPageState = 0;
    FrontEndAction = ACTION_IDLE;
    FrontEndRoom = 0;
    FrontEndWaitFlags = 0;
    FrontEndAfterGame = 0;
    for (PlayerSetupRecord& r : PlayerSetupTable) ClearRecord(r);
    PlayerSetupCount.store(1);
    LobbyPlayerCount.store(1);
    std::memset(PlayerSlotFlags, 0, sizeof PlayerSlotFlags);
    GameCountersRecord.ComputerStrength = 0;
    // SelectedLevelImage takes this block over below, and FreeSelectedLevel in TearDown gives it
    // back, so no test may free it itself.
    const Result<void*> block = KernelVectors.MemoryVectors.Allocate(kLevelBytes);
    ASSERT_TRUE(block.Ok());
    std::memset(block.value, 0, kLevelBytes);
    SelectedLevelImage = static_cast<uint8_t*>(block.value);
    SelectedLevelSize = kLevelBytes;
    // The field that 0x4f0 loads on the host.
    constexpr uint32_t FIELD_NAME_AT = 0x700;
    const std::u16string field = u"level\\test01.fld";
    WriteU32(SelectedLevelImage + LEV_FIELD_NAME, FIELD_NAME_AT);
    // The name is 16 two-byte units, 0x700 to 0x71f. Its terminating zero is not written here but
    // comes from the memset of the whole block, so the name must stay clear of the block's end at
    // 0x800.
    for (size_t i = 0; i < field.size(); ++i) WriteU16(SelectedLevelImage + FIELD_NAME_AT + 2 * i, field[i]);
    // The ticker lines live inside the fixture. The pointer has to be changed before ResetTicker,
    // so that the reset works on these lines, and put back in TearDown, because the array dies
    // with the test object.
    savedTicker_ = TickerMessages;
    TickerMessages = ticker_;
    ResetTicker();
  }
  void TearDown() override {
    FreeSelectedLevel();
    StopServingBlock();
    TickerMessages = savedTicker_;
    FreeStringTable(0xff);
    for (PlayerSetupRecord& r : PlayerSetupTable) ClearRecord(r);
    PlayerSetupCount.store(1);
    NetRoleFlags = 0;
    ResetMenuCommands();
    inGameFolder_.reset();
    ArenaTest::TearDown();
  }
  std::optional<test_support::CurrentFolderChange> inGameFolder_;
  // TransferProgress goes through store because it is atomic. Zeroing the whole Name also lets a
  // test copy in a name without its terminator.
  static void ClearRecord(PlayerSetupRecord& r) {
    r.PlayerId = r.ReadyCount = r.PlayerNumber = r.SlotsReadyMark = r.PictureFlags = 0;
    r.LobbyFlags[0] = r.LobbyFlags[1] = 0;
    r.LevelMask[0] = r.LevelMask[1] = r.LevelMask[2] = 0;
    r.TransferProgress.store(0);
    std::memset(r.Name, 0, sizeof r.Name);
  }
  // A network game of `count` participants with ids 0.. in table order; this
  // machine is participant `local` (0: the host).
  static void Network(uint32_t count, uint32_t local = 0) {
    NetRoleFlags = local == 0 ? NET_ROLE_HOST : NET_ROLE_CLIENT;
    LocalPlayerIndex = local;
    PlayerSetupCount.store(count);
    LobbyPlayerCount.store(count);
    for (uint32_t i = 0; i < count; ++i) {
      PlayerSetupTable[i].PlayerId = i;
      // Player numbers count from 1 while slots count from 0, so participant 2 gets number 3 and
      // holds slot 2. PlayerSlotFlags is indexed by the number, the commands' slot argument by the
      // slot.
      PlayerSetupTable[i].PlayerNumber = i + 1;
    }
  }
  static void Execute(uint32_t code, uint32_t player, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    // The low byte of the first word is the sender and the bits above it are the code. The sender
    // may be one that is not in the table, which several tests use on purpose.
    ExecuteMenuCommand({code << 8 | player, a, b, c});
  }
  // The player blocks are addressed by player number, hence slot + 1. The read is signed because a
  // colour goes below zero once its option wraps.
  static int32_t Colour(uint32_t slot) { return ReadS32(SelectedLevelImage + PlayerBlockOffset(slot + 1) + LPB_COLOUR); }
  // Empties the queue until a pop delivers a zero first word, which is how the queue says it is
  // empty. The commands are only collected, not run, so a test can look at them and then execute
  // one itself.
  static std::vector<GameCommand> Drain() {
    std::vector<GameCommand> out;
    for (;;) {
      uint8_t bytes[GAME_COMMAND_BYTES];
      PopMenuCommand(bytes);
      const GameCommand c = ReadGameCommand(bytes);
      if (c.Word == 0) return out;
      out.push_back(c);
    }
  }
  // Text 0xff07 as "<name>: <message>".
  static void LoadChatText() {
    std::string source;
    // Seven placeholder entries take the indices 0 to 6, so the chat text that follows gets index
    // 7 and can be fetched as 0xff07.
    for (int i = 0; i < 7; ++i) source += "#<-#>\n";
    source += "#<#!X#@0000: #!X#@0001#>\n#.";
    const Result<CompiledStringTable> table =
        CompileTextSource(reinterpret_cast<const uint8_t*>(source.data()), uint32_t(source.size()));
    ASSERT_TRUE(table.Ok());
    ASSERT_TRUE(LoadStringTableBlock(0xff, table.value.block, table.value.size).Ok());
    ASSERT_TRUE(GetString(0xff07).Ok());
  }
  static std::u16string Ticker() {
    // Asks for the newest line only. An empty ticker gives an empty string, so a missing line
    // fails the comparison instead of reading an unset entry.
    const RecentTickerMessages recent = GetRecentTickerMessages(1);
    return recent.Count == 1 ? recent.Lines[0] : u"";
  }

  char16_t ticker_[TICKER_LINES][TICKER_LINE_UNITS] = {};
  char16_t (*savedTicker_)[TICKER_LINE_UNITS] = nullptr;
};

TEST_F(MenuCommandTest, TheQueueKeepsPostingOrderAndLosesTheSeventeenth) {
  // Posting stamps the command with this index, so each word popped below must carry 3 in its low
  // byte.
  LocalPlayerIndex = 3;
  // One command more than fits is posted, and A, B and C start at different values, so a swapped
  // word or a changed order would show. The single-player state does not matter here:
  // PostMenuCommand queues anyway, and RunMenuCommand is the one that decides between queue and
  // handler.
  for (uint32_t i = 0; i < MENU_QUEUE_CAPACITY + 1; ++i) PostMenuCommand(MENU_CMD_TAKE_SLOT, i, 10 + i, 20 + i);
  const std::vector<GameCommand> popped = Drain();
  ASSERT_EQ(popped.size(), MENU_QUEUE_CAPACITY);
  for (uint32_t i = 0; i < MENU_QUEUE_CAPACITY; ++i) {
    EXPECT_EQ(popped[i].Word, MENU_CMD_TAKE_SLOT << 8 | 3);
    EXPECT_EQ(popped[i].A, i);
    EXPECT_EQ(popped[i].B, 10 + i);
    EXPECT_EQ(popped[i].C, 20 + i);
  }
  // Empty: a zero first word, and room again for new commands.
  uint8_t bytes[GAME_COMMAND_BYTES];
  // The pattern makes sure that the zero checked below was written by the pop and was not in the
  // buffer before.
  std::memset(bytes, 0xaa, sizeof bytes);
  PopMenuCommand(bytes);
  EXPECT_EQ(ReadU32(bytes), 0u);
  PostMenuCommand(MENU_CMD_SLOTS_READY, 2, 0, 0);
  EXPECT_EQ(Drain().size(), 1u);
}

TEST_F(MenuCommandTest, InSinglePlayerNothingIsQueuedAndTheHandlerRunsAtOnce) {
  FrontEndWaitFlags = FRONT_END_WAITING;
  RunMenuCommand(MENU_CMD_FRONT_END_READY);
  EXPECT_EQ(FrontEndWaitFlags & FRONT_END_WAITING, 0u);
  RunMenuCommand(MENU_CMD_SET_STRENGTH, 90);
  EXPECT_EQ(BriefingStrengthPercent, 90u);
  EXPECT_EQ(MenuCommandQueue.Count, 0u);

  // With a role set, the same call must go to the queue even on the host, so that all machines
  // carry the command out in the same turn.
  Network(2);
  RunMenuCommand(MENU_CMD_SET_STRENGTH, 80);
  EXPECT_EQ(BriefingStrengthPercent, 90u);  // waits for its menu turn
  EXPECT_EQ(MenuCommandQueue.Count, 1u);
}

// A participant other than the host can give none of the host's decisions,
// and a slot option only for its own slot: such a command changes nothing.
TEST_F(MenuCommandTest, ForgedCommandsFromAClientChangeNothing) {
  // Holds the watched state as one run of bytes, so two moments compare with a single ==. Whatever
  // take does not add is not watched, so a new command with another effect needs its field added
  // there.
  struct Snapshot {
    std::vector<uint8_t> bytes;
    bool operator==(const Snapshot&) const = default;
  };
  auto take = [] {
    Snapshot s;
    auto add = [&](const void* p, size_t n) {
      const auto* b = static_cast<const uint8_t*>(p);
      s.bytes.insert(s.bytes.end(), b, b + n);
    };
    add(PlayerSlotFlags, sizeof PlayerSlotFlags);
    add(&BriefingStrengthPercent, 4);
    add(&GameCountersRecord.ComputerStrength, 4);
    add(&FrontEndAction, 4);
    add(&FrontEndRoom, 4);
    // These two come from calls, one of them an atomic load, so they are copied into locals that
    // have an address to give to add.
    const uint32_t flight = FlightTargetRoom.load(), page = ShownMenuPage();
    add(&flight, 4);
    add(&page, 4);
    add(LevelPath, sizeof LevelPath);
    add(SelectedLevelImage, kLevelBytes);
    add(&MenuCommandQueue.Count, 4);
    for (const PlayerSetupRecord& r : PlayerSetupTable) {
      add(r.LobbyFlags, sizeof r.LobbyFlags);
      add(&r.PictureFlags, 4);
      add(&r.PlayerNumber, 4);
    }
    return s;
  };
  struct Case {
    uint32_t code, a;
  };
  // Besides the host's decisions, the table has a slot held by someone else, slot numbers outside
  // the range and codes that no handler has. All of them must be dropped without a trace.
  const Case cases[] = {
      {MENU_CMD_SKIP_FLIGHT, 0},           {MENU_CMD_ACTIVATE_HOTSPOT, 1},  {MENU_CMD_SET_STRENGTH, 50},
      {MENU_CMD_LEAVE_BRIEFING, 1},        {MENU_CMD_SEND_FIELD, 0},        {MENU_CMD_TOGGLE_SLOT, 3},
      {MENU_CMD_CHOOSE_LEVEL, 0},          {MENU_CMD_CHOOSE_CAMPAIGN, 0},   {MENU_CMD_RETURN_TO_MAIN_PAGE, 1},
      {MENU_CMD_SHOW_SAVES, 0},            {MENU_CMD_LEVEL_DETAILS, 0},     {MENU_CMD_CAMPAIGN_DETAILS, 0},
      {MENU_CMD_BEGIN_PICTURE_RECEPTION, 0}, {MENU_CMD_CYCLE_SLOT_OPTION, 0},  // slot 0 is the host's
      {MENU_CMD_TAKE_SLOT, 9},             {MENU_CMD_TOGGLE_SLOT, 7},       {MENU_CMD_CYCLE_SLOT_OPTION, 7},
      {0x1234, 0},                         {0, 0},
  };
  Network(3);
  FrontEndRoom = ROOM_START;
  // The forged command asks for 50, so the strength must start at some other value or a command
  // that got through would not be noticed.
  BriefingStrengthPercent = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " a=" << c.a);
    // The snapshot is taken anew for each case, so one failing case does not make the following
    // ones fail too.
    const Snapshot before = take();
    Execute(c.code, 2, c.a);
    EXPECT_TRUE(take() == before);
  }
  // The same from the host does change what can be seen here.
  const Snapshot before = take();
  Execute(MENU_CMD_SET_STRENGTH, 0, 50);
  Execute(MENU_CMD_TOGGLE_SLOT, 0, 4);
  Execute(MENU_CMD_CYCLE_SLOT_OPTION, 0, 0);
  EXPECT_FALSE(take() == before);
  EXPECT_EQ(BriefingStrengthPercent, 50u);
  // Slot 4 is player number 5, so the flag changes at index 5.
  EXPECT_EQ(PlayerSlotFlags[5], 1);
  EXPECT_EQ(Colour(0), 1);
  // And a client's option for its own slot (player number 3: slot 2) counts.
  Execute(MENU_CMD_CYCLE_SLOT_OPTION, 2, 2);
  EXPECT_EQ(Colour(2), 1);
}

TEST_F(MenuCommandTest, TheHostReleasesEveryMachineOnlyAfterAllOpenedTheirFrontEnds) {
  Network(3);
  FrontEndWaitFlags = FRONT_END_WAITING;
  Execute(MENU_CMD_FRONT_END_READY, 0);
  Execute(MENU_CMD_FRONT_END_READY, 1);
  EXPECT_EQ(MenuCommandQueue.Count, 0u);  // participant 2 has not opened yet
  Execute(MENU_CMD_FRONT_END_READY, 2);
  const std::vector<GameCommand> second = Drain();
  ASSERT_EQ(second.size(), 1u);
  // The low byte is zero, so the release is a command of participant 0, the host. It is the host's
  // second one, and it takes effect only when it is executed, not when it is posted.
  EXPECT_EQ(second[0].Word, MENU_CMD_FRONT_END_READY << 8);
  EXPECT_NE(FrontEndWaitFlags & FRONT_END_WAITING, 0u);
  ExecuteMenuCommand(second[0]);
  EXPECT_EQ(FrontEndWaitFlags & FRONT_END_WAITING, 0u);
  EXPECT_EQ(PlayerSetupTable[0].ReadyCount, 2u);

  // A client waits for the host's second command, not for its own.
  for (PlayerSetupRecord& r : PlayerSetupTable) r.ReadyCount = 0;
  Network(2, 1);
  FrontEndWaitFlags = FRONT_END_WAITING;
  Execute(MENU_CMD_FRONT_END_READY, 1);
  Execute(MENU_CMD_FRONT_END_READY, 1);
  // Now the client has two commands counted and the host one, and it still waits: only the host's
  // count matters to it. The next host command brings that to 2.
  Execute(MENU_CMD_FRONT_END_READY, 0);
  EXPECT_NE(FrontEndWaitFlags & FRONT_END_WAITING, 0u);
  Execute(MENU_CMD_FRONT_END_READY, 0);
  EXPECT_EQ(FrontEndWaitFlags & FRONT_END_WAITING, 0u);
  EXPECT_EQ(MenuCommandQueue.Count, 0u);
}

TEST_F(MenuCommandTest, StrengthIsClampedAndConvertedFromTheCommandsWordNotTheSlider) {
  struct Case {
    uint32_t percent, strength;
  };
  // The strength runs to 255 for 100 percent: 80 gives 80 * 255 / 100 = 204, and 150 counts as 100
  // and gives 255.
  for (const Case c : {Case{100, 255}, Case{150, 255}, Case{80, 204}, Case{0, 0}}) {
    SCOPED_TRACE(c.percent);
    MenuCmdSetStrength(c.percent, 0, 0, 0);
    MenuCmdLeaveBriefing(0, 0, 0, 0);
    EXPECT_EQ(GameCountersRecord.ComputerStrength, c.strength);
  }
}

TEST_F(MenuCommandTest, TheRecordOfTheCommandsPlayerGetsTheTransferMarks) {
  Network(3);
  Execute(MENU_CMD_LEVEL_IMAGE_RECEIVED, 2);
  Execute(MENU_CMD_LEVEL_RECEIVED, 1);
  Execute(MENU_CMD_FIELD_RECEIVED, 1);
  Execute(MENU_CMD_CATALOGUE_COMPARED, 2, 0x11, 0x22, 0x33);
  Execute(MENU_CMD_TOGGLE_SLOT_OPTIONS, 1, 0xff);
  Execute(MENU_CMD_FIELD_RECEIVED, 7);  // no such participant
  EXPECT_EQ(PlayerSetupTable[0].LobbyFlags[0], 0u);
  // Each command adds its own mark and leaves the earlier ones standing, so both are there at the
  // end.
  EXPECT_EQ(PlayerSetupTable[1].LobbyFlags[0], LOBBY_BRIEFING_LEVEL | LOBBY_BRIEFING_FIELD);
  EXPECT_EQ(PlayerSetupTable[2].LobbyFlags[0], LOBBY_LEVEL_PRESENT | LOBBY_CATALOGUE_COMPARED);
  EXPECT_EQ(PlayerSetupTable[2].LevelMask[0], 0x11u);
  EXPECT_EQ(PlayerSetupTable[2].LevelMask[1], 0x22u);
  EXPECT_EQ(PlayerSetupTable[2].LevelMask[2], 0x33u);
  EXPECT_EQ(PlayerSetupTable[1].LobbyFlags[1], LOBBY_EIGHTH_OPTION);  // only the bit that means something
  // The command flips the bit rather than setting it, so sending it a second time turns the option
  // off.
  Execute(MENU_CMD_TOGGLE_SLOT_OPTIONS, 1, 1);
  EXPECT_EQ(PlayerSetupTable[1].LobbyFlags[1], 0u);
}

TEST_F(MenuCommandTest, ASlotOptionCyclesThroughSevenTextsOrEightWithTheEighthOn) {
  for (const uint32_t options : {7u, 8u}) {
    SCOPED_TRACE(options);
    PlayerSetupTable[0].LobbyFlags[1] = options == 8 ? LOBBY_EIGHTH_OPTION : 0;
    // The option shown is the slot number plus the colour, so the colour is a distance from the
    // slot's own option. Slot 3 with colour 0 shows option 3.
    WriteU32(SelectedLevelImage + PlayerBlockOffset(4) + LPB_COLOUR, 0);  // slot 3 shows option 3
    std::vector<int32_t> colours;
    for (uint32_t i = 0; i < options; ++i) {
      MenuCmdCycleSlotOption(3, 0, 0, 0);
      colours.push_back(Colour(3));
    }
    EXPECT_EQ(Colour(3), 0);  // back where it started
    // The colour counts up and drops back by the count when the option wraps.
    EXPECT_EQ(colours.front(), 1);
    // With seven options slot 3 goes 4, 5, 6 and then 0, which is colours 1, 2, 3 and then 0 - 3 =
    // -3. An eighth option adds one more step before the wrap, so the highest colour is 4 while
    // the lowest stays -3.
    EXPECT_EQ(*std::max_element(colours.begin(), colours.end()), int32_t(options) - 4);
    EXPECT_EQ(*std::min_element(colours.begin(), colours.end()), -3);
  }
  MenuCmdCycleSlotOption(7, 0, 0, 0);  // no slot 7: nothing read past the player blocks
  // A damaged level's colour value far off the options starts the cycle again.
  WriteU32(SelectedLevelImage + PlayerBlockOffset(7) + LPB_COLOUR, 0x7fffffff);
  MenuCmdCycleSlotOption(6, 0, 0, 0);
  // Option 0 in slot 6 is colour 0 - 6 = -6.
  EXPECT_EQ(Colour(6), -6);
}

TEST_F(MenuCommandTest, SlotsAreToggledOnlyWhileNobodyHoldsThemAndTakenInOrder) {
  Network(2);
  // Both flags start on. Number 1 is held by the host and must stay on, number 3 is held by nobody
  // and goes off.
  PlayerSlotFlags[1] = PlayerSlotFlags[3] = 1;
  Execute(MENU_CMD_TOGGLE_SLOT, 0, 0);  // player number 1 is the host's
  Execute(MENU_CMD_TOGGLE_SLOT, 0, 2);
  EXPECT_EQ(PlayerSlotFlags[1], 1);
  EXPECT_EQ(PlayerSlotFlags[3], 0);
  Execute(MENU_CMD_TAKE_SLOT, 1, 4);
  Execute(MENU_CMD_TAKE_SLOT, 0, 4);
  Execute(MENU_CMD_TAKE_SLOT, 5, 2);  // not found: in a network game nobody's record
  EXPECT_EQ(PlayerSetupTable[1].PlayerNumber, 5u);
  EXPECT_EQ(PlayerSetupTable[0].PlayerNumber, 5u);
  // Both took slot 4, participant 1 first. The lower ReadyCount tells who came first, so the order
  // of the two commands above is what this checks.
  EXPECT_LT(PlayerSetupTable[1].ReadyCount, PlayerSetupTable[0].ReadyCount);

  // Outside a network game the one record takes it.
  NetRoleFlags = 0;
  PlayerSetupCount.store(1);
  MenuCmdTakeSlot(2, 0, 0, 0);
  EXPECT_EQ(PlayerSetupTable[0].PlayerNumber, 3u);
}

TEST_F(MenuCommandTest, ReadyMarksAreTwoOrZero) {
  Network(2);
  Execute(MENU_CMD_SLOTS_READY, 1, BUTTON_PRESSED);
  // The argument is not stored: any value but zero becomes 2.
  Execute(MENU_CMD_SLOTS_READY, 0, 0x12345);
  EXPECT_EQ(PlayerSetupTable[1].SlotsReadyMark, 2u);
  EXPECT_EQ(PlayerSetupTable[0].SlotsReadyMark, 2u);
  Execute(MENU_CMD_SLOTS_READY, 1, 0);
  EXPECT_EQ(PlayerSetupTable[1].SlotsReadyMark, 0u);
}

TEST_F(MenuCommandTest, TheHostsBriefingWaitsForEveryClientsReadyCommand) {
  Network(3);
  Execute(MENU_CMD_BRIEFING_READY, 2);
  EXPECT_EQ(PlayerSetupTable[2].ReadyCount, 1u);
  EXPECT_EQ(PlayerSetupTable[1].ReadyCount, 0u);
  // In single player nothing is marked.
  NetRoleFlags = 0;
  PlayerSetupTable[0].ReadyCount = 0;
  MenuCmdBriefingReady(0, 0, 0, 0);
  EXPECT_EQ(PlayerSetupTable[0].ReadyCount, 0u);
}

TEST_F(MenuCommandTest, SendingTheFieldSkipsThoseWithTheLevelOnTheirDisk) {
  Network(3);
  // Participant 2 already has the level, so it is marked as holding the field at once. Participant
  // 1 starts at progress 0 and gets no mark until its own FIELD_RECEIVED command arrives.
  PlayerSetupTable[2].LobbyFlags[0] = LOBBY_ON_DISK;
  Execute(MENU_CMD_SEND_FIELD, 0);
  EXPECT_NE(PlayerSetupTable[0].LobbyFlags[0] & LOBBY_BRIEFING_FIELD, 0u);
  EXPECT_EQ(PlayerSetupTable[1].LobbyFlags[0] & LOBBY_BRIEFING_FIELD, 0u);
  EXPECT_EQ(PlayerSetupTable[1].TransferProgress.load(), 0u);
  EXPECT_NE(PlayerSetupTable[2].LobbyFlags[0] & LOBBY_BRIEFING_FIELD, 0u);
  EXPECT_EQ(PlayerSetupTable[2].TransferProgress.load(), TRANSFER_NOTHING_TO_SEND);
}

TEST_F(MenuCommandTest, ARowPastTheLevelListChoosesNothing) {
  // SetUp does not touch LevelPath, so it is emptied here to make any choice visible.
  LevelPath[0] = 0;
  MenuCmdChooseLevel(MENU_LEVEL_MASK_BITS + 5, 0, 0, 0);
  EXPECT_EQ(LevelPath[0], 0);
  EXPECT_EQ(PlayerSetupTable[0].LobbyFlags[0], 0u);
  MenuCmdChooseCampaign(3, 0, 0, 0);
  EXPECT_EQ(PlayerSetupTable[0].LobbyFlags[0], 0u);
}

TEST_F(MenuCommandTest, TheHostStopsServingPicturesWhenEveryoneReadThem) {
  Network(3);
  // The host's own mark is set by hand, because only the clients send the command.
  PlayerSetupTable[0].PictureFlags = PICTURE_BLOCK_READY;
  Execute(MENU_CMD_PICTURES_RECEIVED, 1);
  Execute(MENU_CMD_PICTURES_RECEIVED, 6);  // nobody's
  EXPECT_NE(PlayerSetupTable[1].PictureFlags & PICTURE_BLOCK_READY, 0u);
  EXPECT_EQ(PlayerSetupTable[2].PictureFlags & PICTURE_BLOCK_READY, 0u);
  Execute(MENU_CMD_PICTURES_RECEIVED, 2);
  EXPECT_NE(PlayerSetupTable[2].PictureFlags & PICTURE_BLOCK_READY, 0u);
}

// The chat line travels in twelve-byte pieces into the sender's buffer.
TEST_F(MenuCommandTest, ChatPiecesFillTheSendersBufferAndTheEndShowsTheLine) {
  LoadChatText();
  Network(2);
  // The literal is split because the a would otherwise be read as another digit of the hex escape.
  // The unit 0x8001 must not appear in the shown line, which says Anna.
  const std::u16string name = u"Ann\x8001" u"a";
  std::memcpy(PlayerSetupTable[1].Name, name.data(), 2 * name.size());
  // Cuts a text to twelve bytes and pads it with zeros, then hands it over as the three argument
  // words of one command.
  auto piece = [](const std::string& text) {
    uint8_t bytes[12] = {};
    std::memcpy(bytes, text.data(), std::min<size_t>(12, text.size()));
    return std::vector<uint32_t>{ReadU32(bytes), ReadU32(bytes + 4), ReadU32(bytes + 8)};
  };
  struct Case {
    std::vector<std::string> pieces;
    std::u16string shown;
  };
  const std::string twelve = "abcdefghijkl";
  std::u16string eight;
  for (int i = 0; i < 8; ++i) eight += u"abcdefghijkl";
  // In the second case the zero padding after mn ends the text, so the zz in the third piece must
  // not show. That piece is built with an explicit length because it begins with a zero byte.
  const Case cases[] = {
      {{"hallo", "", "", ""}, u"Anna: hallo"},                                  // a short line still sends four
      {{twelve, "mn", std::string("\0zz", 3), ""}, u"Anna: abcdefghijklmn"},  // the text ends at its first zero
      {std::vector<std::string>(9, twelve), u"Anna: " + eight},                 // the ninth piece is past 96 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces.size());
    Execute(MENU_CMD_CHAT_BEGIN, 1);
    for (const std::string& p : c.pieces) {
      const std::vector<uint32_t> w = piece(p);
      Execute(MENU_CMD_CHAT_PIECE, 1, w[0], w[1], w[2]);
    }
    // A piece that no longer fits must not move the position, so after nine pieces it is at most 8
    // * 12 = 96 bytes past the start.
    EXPECT_LE(MenuChatBuffers[1].WritePosition, MENU_CHAT_START + MENU_CHAT_TEXT_BYTES);
    Execute(MENU_CMD_CHAT_END, 1);
    EXPECT_EQ(Ticker(), c.shown);
  }
  EXPECT_EQ(MenuChatBuffers[0].WritePosition, MENU_CHAT_START);  // the host's buffer is untouched
}

}  // namespace
