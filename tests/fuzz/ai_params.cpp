// Fuzz target: an outside "engine\ki.dat" is checked and taken; every named
// word is read. The bytes after the first 0x200 then drive the numbers of a
// small army (hit points, speed, armour classes, reload, shot damage, ratings),
// a unit-mix profile and the player's seen strengths, and the normalisers and
// the profile score run over them. Before that, with the parameters in force,
// the situation analysis scans a small field whose cell flags, visibility
// and movement-grid bits come from the input too, and the player takes a turn
// of each phase with its economy from the input. Nothing may crash or overflow a signed
// value, whatever the values. Seed corpus: the sample parameter files.
#include <cstdint>
#include <cstring>
#include <vector>

#include "../../tools/typetool/type_writer.h"
#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "resources/resource_files.h"
#include "resources/field_map.h"
#include "shared/world_object.h"
#include "world/ai/ai_parameters.h"
#include "world/ai/ai_turn.h"
#include "world/army_types.h"
#include "world/module_types.h"
#include "world/path_grid.h"
#include "world/terrain_queries.h"
#include "world/player_records.h"

namespace {

std::vector<uint8_t> Compile(const char* text) {
  typewriter::Source source;
  std::string error;
  if (!typewriter::ParseText(text, source, error)) return {};
  return typewriter::Write(source);
}

// A root hull with a gun in its first place and another in its second.
struct SampleTypes {
  std::vector<uint8_t> shot = std::vector<uint8_t>(ST_RECORD_SIZE);
  std::vector<uint8_t> modules = Compile("module 200\n  shot 2\nmodule 202\n  shot 2\n");
  std::vector<uint8_t> armies = Compile("army 0x50\n  flags 1\n  tree\n    place 200\n      place 202\n      place 202\n");
  bool ready = false;

  SampleTypes() {
    WriteU32(shot.data() + ST_ID, 2);
    ShotTypeTable[0] = ShotType{};
    ShotTypeTable[0].Record = shot.data();
    ShotTypeTable[0].Id = 2;
    ready = !modules.empty() && !armies.empty() &&
            LoadModuleTypes({modules.data(), uint32_t(modules.size())}, u"fuzz.mdl").Ok() &&
            LoadArmyTypes({armies.data(), uint32_t(armies.size())}, u"fuzz.arm").Ok();
  }
  uint8_t* Module(uint32_t id) { return ModuleTypeById(id)->Record; }
};

// Words of the input after the parameter block, zero past its end.
struct Words {
  const uint8_t* data;
  size_t size;
  size_t at = AI_PARAMETERS_SIZE;
  uint32_t Next() {
    uint8_t bytes[4] = {};
    for (uint32_t i = 0; i < 4; ++i, ++at)
      if (at < size) bytes[i] = data[at];
    return ReadU32(bytes);
  }
};

// A 19 x 16 field and the analysis' lists.
constexpr uint32_t FIELD_COLUMNS = 19, FIELD_ROWS = 16;
struct ScanWorld {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(sizeof(FieldMap) + FIELD_COLUMNS * FIELD_ROWS * sizeof(FieldCell));
  std::vector<std::vector<uint32_t>> lists;
  WorldView view{};
  ScanWorld() {
    const uint32_t shapes[AI_WORK_LIST_COUNT][2] = {{128, 2}, {64, 2}, {128, 2}, {512, 2}, {8, 2},  {32, 4},  {64, 4},
                                                    {64, 4},  {32, 4}, {1024, 1}, {256, 1}, {1024, 1}, {32, 4}};
    for (uint32_t i = 0; i < AI_WORK_LIST_COUNT; ++i) {
      lists.emplace_back(shapes[i][0] * shapes[i][1]);
      AiWorkLists[i] = {lists.back().data(), shapes[i][0], shapes[i][1], 0};
    }
    AiWishList = {wishes.data(), 0};
    AiAttackGroup = {group.data(), 0};
  }
  std::vector<uint32_t> wishes = std::vector<uint32_t>(AI_WISH_CAPACITY * AI_WISH_WORDS);
  std::vector<uint32_t> group = std::vector<uint32_t>(AI_ATTACK_GROUP_CAPACITY);
  FieldMap* Field() { return reinterpret_cast<FieldMap*>(bytes.data()); }
};

void Scan(ScanWorld& world, Words& words) {
  FieldMap* field = world.Field();
  field->Width = FIELD_COLUMNS;
  field->Height = FIELD_ROWS;
  world.view.Field = field;
  if (AllocPathGrids(field).Failed()) return;
  for (uint32_t r = 0; r < FIELD_ROWS; ++r)
    for (uint32_t c = 0; c < FIELD_COLUMNS; ++c) {
      const uint32_t w = words.Next();
      FieldCell& cell = FieldCellAt(field, c, r);
      cell.Flags = w & (CELL_RESOURCE_A | CELL_RESOURCE_B);
      cell.Visibility[1] = uint8_t(w >> 24);
      // Grid bits for the vertex's own cell and a few around it.
      for (int32_t d = 0; d < 4; ++d) {
        const int32_t gr = int32_t(4 * r + 1) + d, gc = int32_t(4 * c + 2) - d;
        if (IsGridCellInside(gr, gc)) PathGrid[GridIndex(gr, gc)].Flags |= (w >> (6 * d)) & 0xF000FF00u;
      }
    }
  AnalyseAiSituation(1, &world.view);
  // Whole turns of both phases, with the player's economy from the input.
  PlayerRecord& record = PlayerRecords[1];
  for (uint32_t* field : {&record.StockA, &record.CapacityA, &record.StockB, &record.CapacityB, &record.IncomeB,
                          &record.PowerBaseSupply, &record.PowerCapacity, &record.PowerUsed, &record.PowerUnmet,
                          &record.ExploredPercent})
    *field = words.Next();
  record.BuildingAttackCooldown = int32_t(words.Next());
  for (const uint32_t tick : {0x08u, 0x48u}) {
    GameTickCounter = tick;  // player 1: the unit phase, then the economy phase
    AiTick(1, &world.view);
  }
  FreePathGrids();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool arena = InitMemoryManagerSized(0x1000000);
  static SampleTypes types;
  if (!arena || !types.ready) return 0;

  const uint32_t fileSize = uint32_t(size < AI_PARAMETERS_SIZE ? size : AI_PARAMETERS_SIZE);
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(fileSize == 0 ? 1 : fileSize);
  if (block.Failed()) return 0;
  std::memcpy(block.value, data, fileSize);
  Words words{data, size};
  AiParameters = nullptr;
  if (TakeAiParameters(LoadedFile{block.value, fileSize}).Ok()) {
    int64_t sum = 0;
    for (const AiParameterName& entry : AI_PARAMETER_NAMES) sum += AiParameter(entry.offset);
    (void)sum;
  }

  uint8_t* hull = types.Module(200);
  uint8_t* gun = types.Module(202);
  for (const uint32_t offset : {MT_ARMOUR_CLASS, MT_MAX_HIT_POINTS, MT_ACCELERATION, MT_SPEED})
    WriteU32(hull + offset, words.Next());
  WriteU32(gun + MT_RELOAD, words.Next());
  for (uint32_t i = 0; i < SHOT_ARMOUR_CLASSES; ++i) WriteU32(types.shot.data() + ST_DAMAGE + 4 * i, words.Next());
  uint8_t* army = ArmyTypeTable[0].Record;
  for (uint32_t i = 0; i < ARMY_MISSION_WEIGHT_COUNT; ++i) WriteU32(army + AT_MISSION_WEIGHTS + 4 * i, words.Next());
  AiProfile profile;
  for (int32_t& weight : profile) weight = int32_t(words.Next());
  PlayerRecord& player = PlayerRecords[1];
  player.LargestSeenStrength = int32_t(words.Next());
  for (int32_t& seen : player.SeenStrength) seen = int32_t(words.Next());

  ResetAiForLevel(nullptr, 0);
  (void)ScoreArmyTypeForProfile(profile, 1, &ArmyTypeTable[0]);
  for (const AiProfile* fixed : {&ScoutProfile, &DefenceProfile, &AssaultProfile})
    (void)ScoreArmyTypeForProfile(*fixed, 1, &ArmyTypeTable[0]);
  if (AiParameters != nullptr) {
    static ScanWorld world;
    Scan(world, words);
    FreeBlock(const_cast<uint8_t*>(AiParameters));
    AiParameters = nullptr;
  }
  return 0;
}
