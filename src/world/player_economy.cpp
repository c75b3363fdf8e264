/*
 * Runs the players' economy one step at a time: income from claimed resource fields, stock limits,
 * power sharing and periodic statistics, with separate entry points for scores, upkeep, attack
 * alerts and visibility. World, session and display are reached only through two tables of
 * function pointers, whose defaults do nothing. The results live in the shared player records,
 * which the start of a step clears and later stages fill. Harvest and power use one scratch buffer
 * in turn, so their order matters and neither may keep data in it. Plain integer arithmetic and a
 * fixed processing order make equal input give equal results.
 */
#include "world/player_economy.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "platform/clock_locale.h"
#include "platform/memory_manager.h"
#include "shared/session_values.h"

// Scratch memory with two uses: harvest claims first, power demands afterwards. HarvestResource
// and DistributePower each start it afresh, and the size assertions below cover both uses.
void* PowerDemandList = nullptr;

namespace {

WorldView* NoView() { return nullptr; }
FieldMap* NoField(WorldView*) { return nullptr; }
void NoUnits(WorldView*, ListedUnitVisitor, void*) {}
bool NoModule(ModuleRef, ModulePowerInfo&) { return false; }
void IgnoreUnpowered(ModuleRef, bool) {}
void IgnoreYield(ModuleRef, uint32_t) {}
bool NoAttackedModule(ModuleRef, AttackedModule&) { return false; }
int32_t NoPriority(uint32_t) { return 0; }
void NoAiTick(uint32_t, WorldView*) {}

void NoVideoMessage(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}
void NoTotals(const LocalPlayerTotals&) {}
const char16_t* NoLevelName() { return nullptr; }
bool NoParticipant(uint32_t) { return false; }
void NoCameraAngles(WorldView*, int32_t& yaw, int32_t& pitch) { yaw = pitch = 0; }

// Cell bits that end a flood: the four map borders and cells already counted.
constexpr uint32_t FLOOD_STOP_BITS = CELL_BORDER_LAST_ROW | CELL_BORDER_LAST_COLUMN | CELL_COUNTED |
                                     CELL_BORDER_FIRST_ROW | CELL_BORDER_FIRST_COLUMN;
static_assert(FLOOD_STOP_BITS == 0x88016000);
// A claim word holds the player in bits 13 to 23 and the factor in bits 24 to 31. The word
// 0x40006000 therefore names player 3 with factor 0x40. Lower bits tell which resource is claimed.
constexpr uint32_t CLAIM_PLAYER_SHIFT = 13;
constexpr uint32_t CLAIM_PLAYER_MASK = 0x7FF;
constexpr uint32_t CLAIM_FACTOR_SHIFT = 24;
constexpr uint32_t HARVEST_SCALE_SHIFT = 15;

// Power set aside for each army waiting to be placed; the larger amount applies when ArmyPowerFlag
// is set for it.
constexpr uint32_t PLACEMENT_POWER = 0x10;
constexpr uint32_t PLACEMENT_POWER_FLAGGED = 0x50;
constexpr uint32_t POWER_PAYMENT_SHIFT = 4;  // resource B pays 1/16 per unit drawn above the supply

// Counted in economy steps, since StartEconomyStep lowers the cooldowns by one per step.
constexpr int32_t MESSAGE_COOLDOWN = 150;
// It is counted down like the others, but needs more than two billion steps to reach 0.
constexpr int32_t MESSAGE_NEVER_AGAIN = 0x7FFFFFFF;
constexpr uint32_t FILM_POWER_CAPACITY = 400;
constexpr uint32_t FILM_POWER_SUPPLY = 401;
constexpr uint32_t FILM_POWER_TUTORIAL = 402;
constexpr uint32_t POWER_MESSAGE_PRIORITY = 3;
constexpr char16_t TUTORIAL_LEVEL_PREFIX[] = u"t00_tu";

constexpr uint32_t STATISTICS_STEP_MASK = 0x78;  // with steps divisible by 8: every 128th step
constexpr uint32_t STATISTICS_ROW_SHIFT = 7;

constexpr int32_t ATTACK_COOLDOWN = 150;
// Compared with what is left of the 150 steps: 50 or more left means that the last hit was at most
// 100 steps ago.
constexpr int32_t ATTACK_STILL_SAME = 50;
constexpr uint32_t ATTACK_NEW_DISTANCE = 0xC000;
constexpr uint32_t FILM_BUILDING_ATTACKED = 300, BUILDING_ATTACK_PRIORITY = 8;
constexpr uint32_t FILM_UNIT_ATTACKED = 301, UNIT_ATTACK_PRIORITY = 7;
constexpr uint32_t ATTACK_MESSAGE_KIND = 3;

constexpr int32_t SEEN_STRENGTH_PER_UNIT = 0x100;
constexpr uint32_t NORMAL_HARVEST_RATE = 0x100;
// Any of the upper five bits of a cell's visibility byte makes the cell count as explored.
constexpr uint32_t EXPLORED_VISIBILITY_BITS = 0xF8;
constexpr uint32_t FREE_TECHNOLOGIES = 5;
constexpr uint32_t ALL_DIGITS = 10;  // the width that never cuts a 32-bit number

struct HarvestClaim {
  uint32_t word;
  ModuleRef claimant;
};
static_assert(sizeof(HarvestClaim) == 8);
// One module's wish for power, with what AllocatePower needs to serve it without reading the
// module again.
struct PowerDemand {
  ModuleRef module;
  uint32_t player;
  uint32_t demand;
  int32_t priority;
};
static_assert(sizeof(PowerDemand) == 16);
static_assert(HARVEST_CLAIM_CAPACITY * sizeof(HarvestClaim) <= POWER_DEMAND_LIST_SIZE);
static_assert(POWER_DEMAND_CAPACITY * sizeof(PowerDemand) <= POWER_DEMAND_LIST_SIZE);

uint32_t Speed() { return uint32_t(GameSpeed); }

// The cells follow the field's header.
FieldCell* CellsOf(FieldMap* field) { return reinterpret_cast<FieldCell*>(field + 1); }
const FieldCell* CellsOf(const FieldMap* field) { return reinterpret_cast<const FieldCell*>(field + 1); }

// ---- Harvest -------------------------------------------------------------

// One run of the scan-line flood waiting for its rows above and below.
struct FloodFrame {
  // The run covers the columns left to right inclusive; next is the column to try when the frame
  // is resumed.
  int32_t row, left, right, next;
  uint32_t below;  // 0 while the row above is scanned
};

// The flood's stack lives in the arena and grows with the largest field seen:
// at most one frame per run, and a row holds at most (width + 1) / 2 runs.
FloodFrame* FloodStack = nullptr;
uint32_t FloodStackCapacity = 0;

bool ReserveFloodStack(uint32_t width, uint32_t height) {
  // A field of 128 by 128 needs 128 * 64 + 1 = 8193 frames. The sum is done in 64 bits because
  // width and height are 32-bit values.
  const uint64_t frames = uint64_t(height) * ((uint64_t(width) + 1) / 2) + 1;
  if (frames <= FloodStackCapacity) return true;
  if (frames * sizeof(FloodFrame) > 0x7FFFFFFF) return false;
  // The new block is taken before the old one is released, so a failure leaves the old stack and
  // its capacity valid. Nothing is copied, as the stack is empty between fills.
  const Result<void*> block = AllocateMemory(uint32_t(frames * sizeof(FloodFrame)));
  if (block.Failed()) return false;
  if (FloodStack != nullptr) (void)FreeMemory(FloodStack);
  FloodStack = static_cast<FloodFrame*>(block.value);
  FloodStackCapacity = uint32_t(frames);
  return true;
}

class ResourceFlood {
 public:
  ResourceFlood(FieldMap* field, uint32_t resource, HarvestClaim* claims)
      : cells_(CellsOf(field)), width_(int32_t(field->Width)), height_(int32_t(field->Height)),
        resource_(resource), claims_(claims) {}

  // The single test for whether a cell can join a field. It checks the bounds first, so callers
  // may probe one column or row outside. Border cells carry stop bits and are never counted.
  bool Starts(int32_t c, int32_t r) const {
    if (c < 0 || r < 0 || c >= width_ || r >= height_) return false;
    const uint32_t flags = At(c, r).Flags;
    return (flags & resource_) != 0 && (flags & FLOOD_STOP_BITS) == 0;
  }

  // Counts the field connected to (c, r) and collects its claims, in the order
  // of the recursive fill: each run, then nested fills of the row above from
  // its left end to one past its right end, then of the row below from one
  // before its left end to its right end.
  void Fill(int32_t c, int32_t r) {
    // One flood object serves a whole harvest pass, so both counts start again for each field
    // found.
    cells = 0;
    claims = 0;
    uint32_t depth = 0;
    Push(depth, c, r);
    while (depth > 0) {
      // The reference stays valid across Push, which writes the next slot but never moves the
      // stack.
      FloodFrame& frame = FloodStack[depth - 1];
      // For a run over columns 4 to 7 the row above is tried from 4 to 8, and the row below from 3
      // to 7. The order decides which claims come first, and so which are kept at the cap.
      const int32_t last = frame.below == 0 ? frame.right + 1 : frame.right;
      if (frame.next > last) {
        if (frame.below != 0) {
          --depth;
        } else {
          frame.below = 1;
          frame.next = frame.left - 1;
        }
        continue;
      }
      // Advanced before a nested run is pushed, so the frame goes on with the following column
      // when it is on top again.
      const int32_t x = frame.next++;
      const int32_t y = frame.below == 0 ? frame.row - 1 : frame.row + 1;
      if (Starts(x, y)) Push(depth, x, y);
    }
  }

  uint32_t cells = 0;
  uint32_t claims = 0;

 private:
  FieldCell& At(int32_t c, int32_t r) const { return cells_[size_t(r) * size_t(width_) + size_t(c)]; }

  // Marks the whole run around c and stacks it. With c = 5 and free cells 3 to 7 the loops stop at
  // 2 and 8, and the frame holds 3 to 7. The column c itself is visited by the leftward loop.
  void Push(uint32_t& depth, int32_t c, int32_t r) {
    int32_t left = c;
    while (Starts(left, r)) Visit(At(left--, r));
    int32_t right = c + 1;
    while (Starts(right, r)) Visit(At(right++, r));
    FloodStack[depth++] = {r, left + 1, right - 1, left + 1, 0};
  }

  void Visit(FieldCell& cell) {
    // The mark makes Starts refuse the cell from now on. This ends the flood and keeps the number
    // of frames within what ReserveFloodStack allowed for.
    cell.Flags |= CELL_COUNTED;
    ++cells;
    // A claim for the other resource is left in place for that resource's own pass.
    if ((cell.ClaimWord & resource_) == 0) return;
    const HarvestClaim claim{cell.ClaimWord, cell.ClaimantModule};
    // A claim lasts for one harvest: it is cleared as it is collected, even when it is dropped
    // just below.
    cell.ClaimWord = 0;
    cell.ClaimantModule = 0;
    // A claim naming no player of the game is dropped with the others past the cap.
    if (((claim.word >> CLAIM_PLAYER_SHIFT) & CLAIM_PLAYER_MASK) >= PLAYER_COUNT) return;
    if (claims < HARVEST_CLAIM_CAPACITY) claims_[claims++] = claim;
  }

  FieldCell* cells_;
  int32_t width_, height_;
  uint32_t resource_;
  HarvestClaim* claims_;
};

// Pointers to members let PayClaims serve both resources with the same code.
struct ResourceFields {
  uint32_t PlayerRecord::*income;
  uint32_t PlayerRecord::*stock;
  uint32_t PlayerRecord::*total;
};

void PayClaims(const ResourceFlood& flood, const HarvestClaim* claims, const ResourceFields& resource) {
  // The claims share the field equally and the division rounds down: 90 cells and 4 claims give 2
  // * 22 = 44. At least one claim is needed, which HarvestResource checks.
  const uint32_t share = 2 * (flood.cells / flood.claims);
  for (uint32_t i = 0; i < flood.claims; ++i) {
    const HarvestClaim& claim = claims[i];
    PlayerRecord& player = PlayerRecords[(claim.word >> CLAIM_PLAYER_SHIFT) & CLAIM_PLAYER_MASK];
    // With share 44, factor 64 and harvest rate 0x100 the product is 720896, and shifted by 15 it
    // gives 22.
    const uint32_t amount = (share * (claim.word >> CLAIM_FACTOR_SHIFT) * player.HarvestRate) >> HARVEST_SCALE_SHIFT;
    const uint32_t paid = amount * Speed();
    // Income is noted without the game speed, while stock and total get the amount multiplied by
    // it. At speed 2 an amount of 22 adds 44 to the stock.
    player.*resource.income += amount;
    player.*resource.stock += paid;
    player.*resource.total += paid;
    ModulePowerInfo module;
    // The player is paid in any case; only the yield noted on the module depends on whether it can
    // still be read.
    if (claim.claimant != 0 && EconomyLinks.ReadModule(claim.claimant, module)) {
      EconomyLinks.SetModuleCurrentYield(claim.claimant, paid);
    }
  }
}

void HarvestResource(FieldMap* field, uint32_t resource, const ResourceFields& fields) {
  FieldCell* cells = CellsOf(field);
  const size_t count = size_t(field->Width) * field->Height;
  // The marks of the previous pass must go first, or cells counted then would be missing from this
  // one.
  for (size_t i = 0; i < count; ++i) cells[i].Flags &= ~CELL_COUNTED;
  auto* claims = static_cast<HarvestClaim*>(PowerDemandList);
  ResourceFlood flood(field, resource, claims);
  for (int32_t r = 0; r < int32_t(field->Height); ++r) {
    for (int32_t c = 0; c < int32_t(field->Width); ++c) {
      // Cells of fields already filled fail this test, so each connected field is paid out once
      // per pass.
      if (!flood.Starts(c, r)) continue;
      flood.Fill(c, r);
      if (flood.claims != 0) PayClaims(flood, claims, fields);
    }
  }
}

void Harvest(WorldView* view) {
  FieldMap* field = EconomyLinks.ViewField(view);
  // Without a field or memory for the stack this step brings no income; the later stages of the
  // step still run.
  if (field == nullptr || !ReserveFloodStack(field->Width, field->Height)) return;
  HarvestResource(field, CELL_RESOURCE_A,
                  {&PlayerRecord::IncomeA, &PlayerRecord::StockA, &PlayerRecord::TotalIncomeA});
  HarvestResource(field, CELL_RESOURCE_B,
                  {&PlayerRecord::IncomeB, &PlayerRecord::StockB, &PlayerRecord::TotalIncomeB});
}

// ---- Power ---------------------------------------------------------------

struct DemandCollector {
  PowerDemand* list;
  uint32_t count;

  void Add(ModuleRef module, const ModulePowerInfo& info, uint32_t player) {
    // Modules that need no power are never listed, so their unpowered state is not touched.
    // Demands past the capacity are dropped in the same way.
    if (info.PowerDemand == 0 || count >= POWER_DEMAND_CAPACITY) return;
    list[count++] = {module, player, info.PowerDemand, EconomyLinks.KindPowerPriority(info.Kind)};
  }
};

void CollectUnitDemands(void* context, const ListedUnit& unit) {
  auto& collector = *static_cast<DemandCollector*>(context);
  ModulePowerInfo root;
  // A unit being recycled asks for nothing, and neither do its children.
  if (!EconomyLinks.ReadModule(unit.RootModule, root) || (root.Flags & MODULE_RECYCLING) != 0) return;
  collector.Add(unit.RootModule, root, unit.Player);
  // Only direct children are asked, and only for types that carry this flag.
  if ((root.TypeFlags & MODULE_TYPE_CHILDREN_POWERED) == 0) return;
  for (const ModuleRef child : root.Children) {
    ModulePowerInfo info;
    if (child != 0 && EconomyLinks.ReadModule(child, info)) collector.Add(child, info, unit.Player);
  }
}

// Highest priority first: each position takes, in turn, every later entry of
// strictly higher priority.
void SortDemands(PowerDemand* list, uint32_t count) {
  // The swaps can reorder equal priorities: a1, b1, c2 becomes c2, b1, a1. Since AllocatePower
  // serves the list from the front, a different sort could change which modules get power.
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = i + 1; j < count; ++j) {
      if (list[j].priority > list[i].priority) std::swap(list[i], list[j]);
    }
  }
}

// Three waiting armies, one of them flagged, need 0x10 + 0x10 + 0x50 = 0x70. The list capacity
// bounds the loop in case the stored count is larger.
uint32_t WaitingPlacementPower(const PlayerRecord& player) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < player.PlacementCount && i < ARMY_LIST_CAPACITY; ++i) {
    sum += PlayerLinks.ArmyPowerFlag(player.PlacementList[i]) != 0 ? PLACEMENT_POWER_FLAGGED : PLACEMENT_POWER;
  }
  return sum;
}

bool IsTutorialLevel() {
  const char16_t* name = EconomyCalls.LevelName();
  if (name == nullptr) return false;
  // A name shorter than the prefix differs at its terminating zero, so the loop does not read
  // beyond it.
  for (uint32_t i = 0; TUTORIAL_LEVEL_PREFIX[i] != 0; ++i) {
    if (name[i] != TUTORIAL_LEVEL_PREFIX[i]) return false;
  }
  return true;
}

void QueuePowerMessage(uint32_t film) {
  EconomyCalls.QueueVideoMessage(film, POWER_MESSAGE_PRIORITY, 0, 0, 0, 0, 0, 0);
}

// Each message at most once per cooldown, also when the shortage comes and
// goes in between; the tutorial's message once for the level.
void WarnLowPower(PlayerRecord& player) {
  // Uses the totals that AllocatePower has just built, so it must run after the demands were
  // served.
  if (player.PowerUnmet == 0) return;
  const bool tutorial = IsTutorialLevel();
  int32_t* cooldown = nullptr;
  uint32_t film = 0;
  // Too little capacity is reported ahead of too little supply. While the capacity message is
  // cooling down, the supply message may take its place.
  if (player.PowerUsed + player.PowerUnmet > player.PowerCapacity && player.CapacityMessageCooldown == 0) {
    cooldown = &player.CapacityMessageCooldown;
    film = FILM_POWER_CAPACITY;
  } else if (player.SupplyMessageCooldown == 0) {
    cooldown = &player.SupplyMessageCooldown;
    film = FILM_POWER_SUPPLY;
  } else {
    return;
  }
  if (tutorial) {
    QueuePowerMessage(FILM_POWER_TUTORIAL);
    // Both cooldowns are blocked, so whichever shortage came first silences the other as well.
    player.CapacityMessageCooldown = MESSAGE_NEVER_AGAIN;
    player.SupplyMessageCooldown = MESSAGE_NEVER_AGAIN;
  } else {
    QueuePowerMessage(film);
    *cooldown = MESSAGE_COOLDOWN;
  }
}

void AllocatePower(uint32_t p, const PowerDemand* demands, uint32_t count) {
  PlayerRecord& player = PlayerRecords[p];
  const uint32_t waiting = WaitingPlacementPower(player);
  // Waiting placements are reserved ahead of all modules and count as used even if the supply
  // cannot cover them.
  player.PowerUsed += waiting;
  // One unit of stock B carries 16 units of power. With stock 100 and base supply 400 the supply
  // is 2000; a capacity of 1500 limits it, and 112 reserved for placements leaves 1388.
  const int32_t supply = int32_t(player.StockB * 16 + player.PowerBaseSupply);
  int32_t available = std::min(supply, int32_t(player.PowerCapacity));
  available = int32_t(uint32_t(available) - waiting);
  if (available < 0) available = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const PowerDemand& demand = demands[i];
    if (demand.player != p) continue;
    // A demand is met in full or not at all, and one that does not fit does not stop the later
    // ones. With 100 available, demands of 80, 50 and 20 leave only the 50 unmet.
    if (demand.demand <= uint32_t(available)) {
      available -= int32_t(demand.demand);
      player.PowerUsed += demand.demand;
      EconomyLinks.SetModuleUnpowered(demand.module, false);
    } else {
      EconomyLinks.SetModuleUnpowered(demand.module, true);
      player.PowerUnmet += demand.demand;
    }
  }
  if (p == LocalPlayer) WarnLowPower(player);
  // Only power above the base supply costs stock. Used 1000 with base 400 is 600 over, and 600 /
  // 16 rounds down to 37, or 74 at speed 2.
  int32_t over = int32_t(player.PowerUsed - player.PowerBaseSupply);
  if (over < 0) over = 0;
  const uint32_t charge = (uint32_t(over) >> POWER_PAYMENT_SHIFT) * Speed();
  // Compared before subtracting, as the unsigned stock would wrap below 0.
  player.StockB = charge > player.StockB ? 0 : player.StockB - charge;
}

void DistributePower(WorldView* view) {
  DemandCollector collector{static_cast<PowerDemand*>(PowerDemandList), 0};
  EconomyLinks.ForEachListedUnit(view, CollectUnitDemands, &collector);
  // The list is sorted once for all players, and AllocatePower then picks out the entries of its
  // own player.
  SortDemands(collector.list, collector.count);
  // Player 0 gets no allocation. The unsigned counter stops at 1, so it never wraps.
  for (uint32_t p = PLAYER_COUNT - 1; p >= 1; --p) AllocatePower(p, collector.list, collector.count);
}

// ---- Step start and statistics -------------------------------------------

void StartEconomyStep() {
  for (uint32_t p = 0; p < PLAYER_COUNT; ++p) {
    PlayerRecord& player = PlayerRecords[p];
    player.PowerUsed = 0;
    player.PowerUnmet = 0;
    player.IncomeA = 0;
    player.IncomeB = 0;
    // Old attacks fade by an eighth per step, rounded down: 800 becomes 700 and 1 becomes 0.
    for (uint32_t& entry : AttackMatrix[p]) entry = (entry * 7) >> 3;
    for (int32_t* cooldown : {&player.BuildingAttackCooldown, &player.UnitAttackCooldown,
                              &player.CapacityMessageCooldown, &player.SupplyMessageCooldown}) {
      if (*cooldown > 0) --*cooldown;
    }
    // This one counts upwards, unlike the cooldowns above.
    ++player.AlertCountdown;
  }
}

// Runs between harvest and power, so the power supply is worked out from the limited stock. The
// total incomes keep what was cut off here.
void LimitStocks() {
  for (PlayerRecord& player : PlayerRecords) {
    if (player.StockA > player.CapacityA) player.StockA = player.CapacityA;
    if (player.StockB > player.CapacityB) player.StockB = player.CapacityB;
  }
}

void RecordStatistics(WorldView* view) {
  const uint32_t tick = GameTickCounter;
  const uint32_t row = tick >> STATISTICS_ROW_SHIFT;
  // For ticks divisible by 8 the mask lets only multiples of 128 pass: tick 256 fills row 2 and
  // tick 264 nothing. Recording ends when the table is full.
  if ((tick & STATISTICS_STEP_MASK) != 0 || row >= STATISTICS_ROWS || PlayerStatistics == nullptr) return;
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) {
    // The score fields must be brought up to date before they are copied below.
    ComputePlayerScore(p, view);
    const PlayerRecord& player = PlayerRecords[p];
    // Negative values are recorded as 0. Player 0 has no column, so player p is found at p - 1.
    PlayerStatistics[row].Players[p - 1] = {std::max(player.EconomyScore, 0), std::max(player.ArmyValue, 0)};
  }
}

// ---- Score and upkeep ----------------------------------------------------

struct ArmyValueSum {
  uint32_t player;
  uint32_t sum;
};

void AddArmyValue(void* context, const ListedUnit& unit) {
  auto& total = *static_cast<ArmyValueSum*>(context);
  if (unit.Player != total.player) return;
  // A unit whose army type is not found adds nothing to the sum.
  const ArmyTypeRef army = PlayerLinks.FindArmyType(unit.ArmyId);
  if (army != 0) total.sum += PlayerLinks.ArmyCost(army);
}

uint32_t ExploredPercent(const FieldMap* field, uint32_t player) {
  if (field == nullptr) return 0;
  const uint32_t count = field->Width * field->Height;
  if (count == 0) return 0;
  const FieldCell* cells = CellsOf(field);
  uint32_t explored = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if ((cells[i].Visibility[player] & EXPLORED_VISIBILITY_BITS) != 0) ++explored;
  }
  // Multiplied before dividing to keep the percentage: 3000 of 16384 cells give 18.
  return 100 * explored / count;
}

void NoteSeenStrength(void* context, const ListedUnit& unit) {
  (void)context;
  if (unit.Player == 0 || unit.ThreatCategory >= THREAT_CATEGORY_COUNT) return;
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) {
    // The mask holds two bits per player, and the upper one, bit 2p + 1, is tested. For player 3
    // that is bit 7. A player's own units do not count.
    if (p == unit.Player || ((unit.VisibilityMask >> (2 * p + 1)) & 1u) == 0) continue;
    int32_t& entry = PlayerRecords[p].SeenStrength[unit.ThreatCategory];
    entry = int32_t(uint32_t(entry) + SEEN_STRENGTH_PER_UNIT);
  }
}

}  // namespace

EconomyWorldLinks EconomyLinks = {
    .MapView = NoView,
    .ViewField = NoField,
    .ForEachListedUnit = NoUnits,
    .ReadModule = NoModule,
    .SetModuleUnpowered = IgnoreUnpowered,
    .SetModuleCurrentYield = IgnoreYield,
    .ReadAttackedModule = NoAttackedModule,
    .KindPowerPriority = NoPriority,
    .AiTick = NoAiTick,
    .ViewCameraAngles = NoCameraAngles,
};

EconomyUpcalls EconomyCalls = {
    .QueueVideoMessage = NoVideoMessage,
    .ShowLocalPlayerTotals = NoTotals,
    .LevelName = NoLevelName,
    .IsPlayerControlledByParticipant = NoParticipant,
};

Status AllocPowerDemandList() {
  // A second call keeps the existing buffer, so repeated set-up does not leak.
  if (PowerDemandList != nullptr) return Success();
  const Result<void*> block = AllocateMemory(POWER_DEMAND_LIST_SIZE);
  if (block.Failed()) return block;
  PowerDemandList = block.value;
  return Success();
}

void FreePowerDemandList() {
  if (PowerDemandList != nullptr) (void)FreeMemory(PowerDemandList);
  PowerDemandList = nullptr;
  if (FloodStack != nullptr) (void)FreeMemory(FloodStack);
  FloodStack = nullptr;
  // Must be reset with the pointer, or ReserveFloodStack would take the missing stack for one that
  // is large enough.
  FloodStackCapacity = 0;
}

void TickPlayerEconomy() {
  // Without the buffer the whole step is skipped, the cooldowns included.
  if (PowerDemandList == nullptr) return;
  WorldView* view = EconomyLinks.MapView();
  // The step totals have to be cleared first, because harvest and power only add to them.
  StartEconomyStep();
  Harvest(view);
  LimitStocks();
  DistributePower(view);
  RecordStatistics(view);
}

// Refreshes the player's score fields from the records and the view. It can be called at any time,
// but EconomyScore uses the current step's income, which is 0 between the start of a step and its
// harvest.
void ComputePlayerScore(uint32_t p, WorldView* view) {
  if (p >= PLAYER_COUNT) return;
  PlayerRecord& player = PlayerRecords[p];
  player.ExploredPercent = ExploredPercent(EconomyLinks.ViewField(view), p);
  uint32_t owned = 0;
  for (const uint32_t word : player.TechnologyBits) owned += uint32_t(std::popcount(word));
  // The first five technologies earn nothing, and the test keeps the unsigned subtraction from
  // wrapping.
  player.TechnologyScore = owned > FREE_TECHNOLOGIES ? owned - FREE_TECHNOLOGIES : 0;
  player.TotalIncomeAShifted = int32_t(player.TotalIncomeA) >> 4;
  player.TotalIncomeBShifted = int32_t(player.TotalIncomeB) >> 4;
  // The second resource weighs half as much as the first. The shifts drop the lowest four bits of
  // both totals.
  const uint32_t incomes = 16 * uint32_t(player.TotalIncomeAShifted) + 8 * uint32_t(player.TotalIncomeBShifted);
  // A total of 81920 for A and none for B gives 81920 >> 12 = 20. With technology score 3 and 18
  // percent explored the sum is 20 + 30 + 18 = 68.
  player.DevelopmentScore =
      int32_t(uint32_t(int32_t(incomes) >> 12) + 10 * player.TechnologyScore + player.ExploredPercent);
  // Losses can make the score negative: one lost unit alone gives -10, which the unsigned sum
  // yields once converted.
  player.CombatScore = int32_t(20 * player.UnitsProduced - 10 * player.UnitsLost + 20 * player.UnitsDestroyed +
                               40 * player.BuildingsPlaced - 20 * player.BuildingsLost +
                               40 * player.BuildingsDestroyed);
  ArmyValueSum army{p, 0};
  EconomyLinks.ForEachListedUnit(view, AddArmyValue, &army);
  player.ArmyValue = int32_t(army.sum);
  // A product, so the score stays 0 until the player has explored something and owns more than the
  // free technologies.
  player.EconomyScore =
      int32_t((((player.IncomeB >> 1) + player.IncomeA) * player.ExploredPercent * player.TechnologyScore) >> 3);
}

void PublishLocalPlayerTotals() {
  if (LocalPlayer >= PLAYER_COUNT) return;
  const PlayerRecord& player = PlayerRecords[LocalPlayer];
  LocalPlayerTotals totals{};
  // The display shows sixteenths of the internal amounts.
  totals.StockA = int32_t(player.StockA) >> 4;
  totals.CapacityA = int32_t(player.CapacityA) >> 4;
  FormatNumber(FORMAT_TERMINATE, 0, ALL_DIGITS, 1, NumberValue{uint32_t(totals.StockA)}, totals.StockAText);
  totals.StockB = int32_t(player.StockB) >> 4;
  totals.CapacityB = int32_t(player.CapacityB) >> 4;
  totals.PowerDemand = int32_t(player.PowerUsed + player.PowerUnmet) >> 4;
  totals.PowerCapacity = int32_t(player.PowerCapacity) >> 4;
  // Income B is not shifted, as one unit of it pays for 16 units of power, which are one unit on
  // the display.
  totals.Supply = (player.PowerBaseSupply >> 4) + player.IncomeB;
  EconomyCalls.ShowLocalPlayerTotals(totals);
}

void UpdatePlayerUpkeep() {
  WorldView* view = EconomyLinks.MapView();
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) {
    PlayerRecord& player = PlayerRecords[p];
    // Set afresh on each call, so a slot that a participant takes over goes back to the normal
    // rate.
    player.HarvestRate = NORMAL_HARVEST_RATE;
    if (PlayerSlotFlags[p] == 1 && !EconomyCalls.IsPlayerControlledByParticipant(p)) {
      // Runs before the strengths below are renewed, so it works with the values of the previous
      // call.
      EconomyLinks.AiTick(p, view);
      player.HarvestRate = GameCountersRecord.ComputerStrength;
    }
  }
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) {
    // In 32-bit words as the records hold them: a saved value near the limit wraps.
    for (int32_t& entry : PlayerRecords[p].SeenStrength) {
      // Keeps about three quarters of the old value: 256 becomes 193. Large values settle at 5 and
      // 0 climbs to 2, so the memory never fades out completely.
      entry = int32_t(uint32_t(int32_t(3 * uint32_t(entry) + 1) >> 2) + 1);
    }
    PlayerRecords[p].LargestSeenStrength = 0;
  }
  // After the fading, so that what is visible now counts in full.
  EconomyLinks.ForEachListedUnit(view, NoteSeenStrength, nullptr);
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) {
    PlayerRecord& player = PlayerRecords[p];
    // Starts from the first entry and not from 0, so the result is right even if all entries are
    // negative.
    int32_t largest = player.SeenStrength[0];
    for (const int32_t entry : player.SeenStrength) largest = std::max(largest, entry);
    player.LargestSeenStrength = largest;
  }
}

// Records the latest hit on a player's building or unit, and announces it to the local player if
// it looks like a new attack.
void NoteAttackLocation(ModuleRef module, WorldView* view) {
  AttackedModule hit;
  if (!EconomyLinks.ReadAttackedModule(module, hit) || hit.Player >= PLAYER_COUNT) return;
  PlayerRecord& player = PlayerRecords[hit.Player];
  const bool building = !hit.Movable;
  // References to the building or the unit set of fields, so one piece of code keeps both apart
  // and writes straight into the record.
  int32_t& x = building ? player.BuildingAttackX : player.UnitAttackX;
  int32_t& y = building ? player.BuildingAttackY : player.UnitAttackY;
  int32_t& cooldown = building ? player.BuildingAttackCooldown : player.UnitAttackCooldown;
  // The sum of both axis distances, taken in 64 bits because the difference of two 32-bit
  // coordinates may not fit 32.
  const uint64_t distance = uint64_t(std::abs(int64_t(x) - hit.X)) + uint64_t(std::abs(int64_t(y) - hit.Y));
  // Read before the restart below. Since every hit restarts the cooldown, steady fire stays
  // silent. With 30 steps left only a hit more than 0xC000 away is announced, and with 0 left any
  // hit is.
  const int32_t old = cooldown;
  cooldown = ATTACK_COOLDOWN;
  x = hit.X;
  y = hit.Y;
  // Within the cooldown it is still the same attack; a new one is announced.
  if (old >= ATTACK_STILL_SAME || (distance <= ATTACK_NEW_DISTANCE && old != 0)) return;
  // Place and cooldown are kept for all players, but only the local one gets a message.
  if (hit.Player != LocalPlayer) return;
  int32_t yaw = 0, pitch = 0;
  EconomyLinks.ViewCameraAngles(view, yaw, pitch);
  EconomyCalls.QueueVideoMessage(building ? FILM_BUILDING_ATTACKED : FILM_UNIT_ATTACKED,
                                 building ? BUILDING_ATTACK_PRIORITY : UNIT_ATTACK_PRIORITY, hit.X, hit.Y, yaw,
                                 pitch, 0, ATTACK_MESSAGE_KIND);
}

uint32_t CombinePlayerVisibility(uint32_t flags, uint32_t seenMask, uint32_t visibleMask) {
  constexpr uint32_t HIGH_BITS = 0xAAAAAAAA, LOW_BITS = 0x55555555;
  // Each player has a pair of bits. Shifting the high bits down by one lets a set high bit carry
  // its low bit through, even without the seen mask.
  const uint32_t high = visibleMask & HIGH_BITS;
  uint32_t combined = visibleMask & (seenMask | high | (high >> 1));
  // With visible 01 and seen 01 the result is 01, and it becomes 11 when bit 0x10 is clear. With
  // visible 01 and seen 00 nothing remains.
  if ((flags & 0x10) == 0) combined |= (combined & LOW_BITS) << 1;
  return combined;
}

uint32_t ClassifyPlayerVisibility(uint32_t flags, uint32_t seenMask, uint32_t visibleMask, uint32_t player) {
  if (player >= PLAYER_COUNT) return VISIBILITY_NONE;
  const uint32_t combined = CombinePlayerVisibility(flags, seenMask, visibleMask);
  // Tested on the visible mask, because the high bit in the combined mask may only have been
  // copied from the low one. Visible 01 with seen 01 is therefore classed as seen, not as visible.
  if ((visibleMask >> (2 * player + 1)) & 1u) return VISIBILITY_VISIBLE;
  if ((combined >> (2 * player)) & 1u) return VISIBILITY_SEEN;
  return VISIBILITY_NONE;
}
