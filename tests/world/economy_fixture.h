// A small world for the player-record and economy tests: a field of cells, a
// list of unit objects, a module table and an army-type table, reached through
// the economy's link tables; the tables are restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "shared/session_values.h"
#include "support/arena.h"
#include "world/player_economy.h"

namespace economy_test {

// yieldWritten tells a yield that was set to 0 from one that was not set at all.
struct FakeModule {
  ModulePowerInfo info{};
  uint32_t yield = 0;
  bool yieldWritten = false;
};

struct FakeArmy {
  uint32_t id;
  uint32_t powerFlag;
  uint32_t cost;
};

// Holds the arguments of a queued video message except the seventh, which the fake link drops.
struct FakeMessage {
  uint32_t film, priority;
  int32_t x, y, yaw, pitch;
  uint32_t kind;
};

// The state behind the fake links: tests fill in units, modules and armies, and the links record
// here what the economy code asked for. powerCalls keeps the order of the switches, while the
// flags in modules show only the latest result.
struct FakeWorld {
  std::vector<uint8_t> fieldBytes;
  std::vector<ListedUnit> units;
  std::map<ModuleRef, FakeModule> modules;
  std::vector<FakeArmy> armies;  // ArmyTypeRef i + 1
  std::vector<std::pair<ModuleRef, bool>> powerCalls;
  std::vector<FakeMessage> messages;
  std::vector<uint32_t> aiTicks;
  std::vector<uint32_t> usedUnitSlots;
  // Kept apart from modules, so a reference can be known to one lookup and unknown to the other.
  std::map<ModuleRef, AttackedModule> attacked;
  uint32_t participantMask = 0;
  const char16_t* levelName = u"level01";
  LocalPlayerTotals totals{};
  bool totalsShown = false;
};

// The fake links capture nothing and reach the running test's world through this pointer, so they
// may be called only between SetUp and TearDown.
inline FakeWorld* World = nullptr;
inline int FakeViewTag = 0;
// Gives a view pointer that is not null but has no WorldView behind it. It may be passed around
// and compared, not read; the fake links ignore it.
inline WorldView* FakeView() { return reinterpret_cast<WorldView*>(&FakeViewTag); }

class EconomyTest : public test_support::ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    savedLinks_ = PlayerLinks;
    savedEconomy_ = EconomyLinks;
    savedCalls_ = EconomyCalls;
    World = &world;
    PlayerLinks = {
        .FindArmyType =
            [](uint32_t id) -> ArmyTypeRef {
              // References are index + 1, which leaves 0 for "not found". The getters below answer
              // 0 for that reference, and a reference past the table throws from at().
              for (size_t i = 0; i < World->armies.size(); ++i)
                if (World->armies[i].id == id) return ArmyTypeRef(i + 1);
              return 0;
            },
        .ArmyTypeId = [](ArmyTypeRef a) { return a == 0 ? 0u : World->armies.at(a - 1).id; },
        .ArmyPowerFlag = [](ArmyTypeRef a) { return a == 0 ? 0u : World->armies.at(a - 1).powerFlag; },
        .ArmyCost = [](ArmyTypeRef a) { return a == 0 ? 0u : World->armies.at(a - 1).cost; },
        .IsUnitSlotInUse =
            [](UnitRef u) {
              for (uint32_t used : World->usedUnitSlots)
                if (used == u) return true;
              return false;
            },
    };
    EconomyLinks = {
        .MapView = [] { return FakeView(); },
        .ViewField =
            [](WorldView*) {
              // Until a test calls MakeField there are no bytes, and the view reports a null
              // field.
              return World->fieldBytes.empty() ? nullptr : reinterpret_cast<FieldMap*>(World->fieldBytes.data());
            },
        .ForEachListedUnit =
            [](WorldView*, ListedUnitVisitor visit, void* context) {
              for (const ListedUnit& unit : World->units) visit(context, unit);
            },
        .ReadModule =
            [](ModuleRef m, ModulePowerInfo& out) {
              const auto it = World->modules.find(m);
              // An unknown module returns false and leaves out untouched.
              if (it == World->modules.end()) return false;
              out = it->second.info;
              return true;
            },
        .SetModuleUnpowered =
            [](ModuleRef m, bool unpowered) {
              // The call is logged even if the flag already had that value, so repeated switching
              // shows up. The flag is then really changed, so a later ReadModule sees it.
              World->powerCalls.push_back({m, unpowered});
              auto& flags = World->modules.at(m).info.Flags;
              flags = unpowered ? (flags | MODULE_UNPOWERED) : (flags & ~MODULE_UNPOWERED);
            },
        .SetModuleCurrentYield =
            [](ModuleRef m, uint32_t amount) {
              World->modules.at(m).yield = amount;
              World->modules.at(m).yieldWritten = true;
            },
        .ReadAttackedModule =
            [](ModuleRef m, AttackedModule& out) {
              const auto it = World->attacked.find(m);
              if (it == World->attacked.end()) return false;
              out = it->second;
              return true;
            },
        .KindPowerPriority = [](uint32_t kind) { return int32_t(kind); },
        .AiTick = [](uint32_t player, WorldView*) { World->aiTicks.push_back(player); },
        .ViewCameraAngles =
            [](WorldView*, int32_t& yaw, int32_t& pitch) {
              // Fixed, distinct angles, so that a test can recognise them in a queued message and
              // notice a swap.
              yaw = 0x1234;
              pitch = 0x0567;
            },
    };
    EconomyCalls = {
        .QueueVideoMessage =
            [](uint32_t film, uint32_t priority, int32_t x, int32_t y, int32_t yaw, int32_t pitch, uint32_t,
               uint32_t kind) { World->messages.push_back({film, priority, x, y, yaw, pitch, kind}); },
        .ShowLocalPlayerTotals =
            [](const LocalPlayerTotals& t) {
              World->totals = t;
              World->totalsShown = true;
            },
        .LevelName = [] { return World->levelName; },
        .IsPlayerControlledByParticipant = [](uint32_t p) { return ((World->participantMask >> p) & 1u) != 0; },
    };
    GameSpeed = 1;
    LocalPlayer = 1;
    // These calls come after the links, World and the arena are in place, as they may rely on
    // them.
    ASSERT_TRUE(AllocPowerDemandList().Ok());
    ASSERT_TRUE(ResetPlayerRecords().Ok());
    GameCountersRecord = {};
    GameTickCounter = 8;
  }

  void TearDown() override {
    // Freed before the base class takes the arena down.
    FreePowerDemandList();
    if (PlayerStatistics != nullptr) PlayerStatistics = nullptr;  // the arena goes with it
    PlayerLinks = savedLinks_;
    EconomyLinks = savedEconomy_;
    EconomyCalls = savedCalls_;
    GameSpeed = 1;
    LocalPlayer = 0;
    World = nullptr;
    ArenaTest::TearDown();
  }

  // A field of plain land; every border cell carries its border bit.
  void MakeField(uint32_t width, uint32_t height) {
    // Header and cells lie in one zeroed block. Assigning may move it, so pointers and references
    // from an earlier Field() or Cell() must not be kept across a second call.
    world.fieldBytes.assign(sizeof(FieldMap) + size_t(width) * height * sizeof(FieldCell), 0);
    Field()->Width = width;
    Field()->Height = height;
    for (uint32_t r = 0; r < height; ++r) {
      for (uint32_t c = 0; c < width; ++c) {
        uint32_t& flags = Cell(c, r).Flags;
        // The tests are independent, so a corner gets two bits, and in a field one cell wide each
        // cell is both first and last column.
        if (c == 0) flags |= CELL_BORDER_FIRST_COLUMN;
        if (r == 0) flags |= CELL_BORDER_FIRST_ROW;
        if (c + 1 == width) flags |= CELL_BORDER_LAST_COLUMN;
        if (r + 1 == height) flags |= CELL_BORDER_LAST_ROW;
      }
    }
  }
  // Draws cells from rows of text: 'a' resource A, 'b' resource B, '.' none;
  // row 0 of the text is row `top` of the field, starting at column `left`.
  void Paint(uint32_t left, uint32_t top, std::initializer_list<const char*> rows) {
    // Bits are only added: '.' leaves a cell as it was, and painting over an 'a' with 'b' leaves
    // both. Nothing checks that the text fits the field.
    uint32_t r = top;
    for (const char* row : rows) {
      for (uint32_t c = 0; row[c] != 0; ++c) {
        if (row[c] == 'a') Cell(left + c, r).Flags |= CELL_RESOURCE_A;
        if (row[c] == 'b') Cell(left + c, r).Flags |= CELL_RESOURCE_B;
      }
      ++r;
    }
  }
  // The player starts at bit 13 and the factor fills the top byte: player 1 with factor 0x40 gives
  // 0x40002000 plus the resource bits. A factor above 0xFF would lose its upper bits.
  static uint32_t ClaimWord(uint32_t resource, uint32_t player, uint32_t factor) {
    return resource | (player << 13) | (factor << 24);
  }
  void Claim(uint32_t c, uint32_t r, uint32_t word, ModuleRef claimant = 0) {
    Cell(c, r).ClaimWord = word;
    Cell(c, r).ClaimantModule = claimant;
  }
  FieldMap* Field() { return reinterpret_cast<FieldMap*>(world.fieldBytes.data()); }
  FieldCell& Cell(uint32_t c, uint32_t r) {
    // The cells follow the header directly, row by row: in a field 10 wide, column 3 of row 2 is
    // cell 23. The indices are not checked.
    return reinterpret_cast<FieldCell*>(Field() + 1)[size_t(r) * Field()->Width + c];
  }
  // References count up from 1 and stay unique as long as no module is erased. The kind also
  // serves as the power priority, since the fake KindPowerPriority returns it unchanged.
  ModuleRef AddModule(uint32_t demand, uint32_t kind = 0, uint32_t flags = 0, uint32_t typeFlags = 0) {
    const ModuleRef ref = ModuleRef(world.modules.size() + 1);
    world.modules[ref].info = {flags, typeFlags, kind, demand, {}};
    return ref;
  }
  // Units are visited in the order they are added here, which matters where the result depends on
  // list order.
  void AddUnit(uint32_t player, ModuleRef root, uint32_t armyId = 0) {
    world.units.push_back({UnitRef(world.units.size() + 1), player, root, armyId, 0, 0});
  }
  bool Unpowered(ModuleRef m) { return (world.modules.at(m).info.Flags & MODULE_UNPOWERED) != 0; }

  FakeWorld world;

 private:
  PlayerRecordLinks savedLinks_{};
  EconomyWorldLinks savedEconomy_{};
  EconomyUpcalls savedCalls_{};
};

}  // namespace economy_test
