// Saved games in-process on test02: a loaded save goes on exactly as the game
// it was saved from, a failing write leaves the earlier save as it was, and a
// damaged member is refused with error 6 naming it while a good save loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "graphics/lights.h"
#include "platform/error_vectors.h"
#include "platform/resource_header.h"
#include "resources/archives.h"
#include "session/save_game.h"
#include "shared/session_values.h"
#include "session/state_hash.h"
#include "support/level_start.h"
#include "support/save_load.h"
#include "world/army_types.h"
#include "world/drives.h"
#include "world/module_instances.h"
#include "world/path_grid.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"

namespace {
// A fixed start for the shared random state, so that runs with the same orders can be compared by
// hash.
constexpr uint32_t kSeed = 0x2468ace1;

// Copies unit by unit without decoding, as Narrow does the other way, so both suit only ASCII text
// such as the paths and member names here.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(char(*text));
  return out;
}

// A missing file gives an empty string and no error, so a caller comparing contents should first
// check that there are some.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using test_support::LoadSaveIntoView;
using test_support::TearDownLevel;

// Starts test02 from fixed values and drives it with Run, which gives the scripted orders, steps,
// hashes and saves by the tick counter alone. Because that counter comes back with a loaded save,
// calling Run again after a load repeats just the orders that followed the save. Files named in
// files_ are removed in TearDown.
class SaveGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTerrainQueries();
    InstallDriveRoutines();
    InstallUnitOrderRoutines();
    InstallArmyTypeLinks();  // the records' save form names armies by id
    level_ = test_support::StartTestLevel("test02");
    ASSERT_TRUE(level_.ok);
    view_ = level_.view;
    ASSERT_TRUE(RebuildPathGrids(view_).Ok());
    UseSharedRandom();
    SharedRandomState = kSeed;
    // ScriptedOrders raises the speed, which is a global, so the start value is set for each test.
    GameSpeed = 1;
    // The process id keeps test processes running side by side in one folder from overwriting each
    // other's saves.
    tag_ = "t" + std::to_string(getpid()) + "_";
  }
  void TearDown() override {
    TearDownLevel(view_);
    // remove_all takes files and whole folders and accepts a path that does not exist, so side
    // files can be listed just in case.
    for (const std::string& file : files_) std::filesystem::remove_all(file);
  }

  // "save\<tag><name>.sve", removed after the test.
  std::u16string SavePath(const std::string& name) {
    char16_t path[FILE_PATH_UNITS] = {};
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a string.
    EXPECT_TRUE(SaveGamePath(Wide(tag_ + name).c_str(), path));
    // The game's path has a backslash, but the clean-up goes through std::filesystem and needs the
    // host's slash.
    files_.push_back("save/" + tag_ + name + ".sve");
    return path;
  }
  static std::string HostPath(const std::u16string& path) {
    std::string out = Narrow(path.c_str());
    for (char& c : out)
      if (c == '\\') c = '/';
    return out;
  }

  // Orders at fixed steps, so a run and its continuation get the same ones.
  static void ScriptedOrders(uint32_t step) {
    // The first orders fall before both saves of the continuation test (60 and 150). The second
    // fall between them, so they are given again after loading the early save but must come out of
    // the late one.
    if (step == 10 || step == 140) {
      uint32_t k = 0;
      for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
        UnitRecord& unit = UnitPool[i];
        if (unit.Object == 0 || unit.Player == 0) continue;
        // Counts only the units that get an order. The third one (k = 2) has spread 6000 at step
        // 10 and goes to x 106000, y -63000; at step 140 the spread is -3000, giving x 97000, y
        // -58500.
        const int32_t spread = int32_t(k++) * 3000 + (step == 140 ? -9000 : 0);
        OrderMoveTo(-60000 - spread / 2, 100000 + spread, &unit);
      }
    }
    // Raises the speed by one, from the 1 of SetUp to the 2 the continuation test expects.
    if (step == 30) ExecuteGameCommand({CMD_CHANGE_GAME_SPEED << 8 | 0, 1, 0, 0});
  }
  // Steps up to `last`, the hash after each; saves after the steps named.
  std::map<uint32_t, uint64_t> Run(uint32_t last, const std::map<uint32_t, std::u16string>& saves = {}) {
    std::map<uint32_t, uint64_t> hashes;
    // Goes on from the current tick, whether reached by stepping or by loading. If `last` is
    // already reached, nothing runs and the map is empty.
    while (GameTickCounter < last) {
      // Orders go by the tick before the step, hashes and saves by the tick after it: an order of
      // step 10 first shows in the hash of 11.
      ScriptedOrders(GameTickCounter);
      test_support::RunOneStep();
      hashes[GameTickCounter] = ComputeStateHash();
      // Saved right after hashing with no step between, so the hash under this tick describes the
      // state in the file.
      if (const auto save = saves.find(GameTickCounter); save != saves.end()) {
        EXPECT_TRUE(WriteSaveGame(view_, save->second.c_str()).Ok());
      }
    }
    return hashes;
  }

  test_support::StartedLevel level_;
  WorldView* view_ = nullptr;
  std::string tag_;
  std::vector<std::string> files_;
};

TEST_F(SaveGameTest, EachLoadedSaveGoesOnWithTheHashesOfTheUnbrokenRun) {
  const std::u16string early = SavePath("early"), late = SavePath("late");
  const std::map<uint32_t, uint64_t> unbroken = Run(260, {{60, early}, {150, late}});
  const std::string dump = DescribeStateHash();
  EXPECT_EQ(GameSpeed, 2);
  for (const auto& [step, path] : {std::pair{60u, early}, {150u, late}}) {
    // Loads over the game left at step 260, so whatever the load fails to replace shows up in the
    // hash below.
    ASSERT_TRUE(LoadSaveIntoView(path, view_).Ok()) << step;
    EXPECT_EQ(GameTickCounter, step);
    EXPECT_EQ(ComputeStateHash(), unbroken.at(step)) << step;
    const std::map<uint32_t, uint64_t> continued = Run(260);
    // Covers steps 61 to 260 after the early save and 151 to 260 after the late one. ASSERT stops
    // at the first step that differs, which is where to start looking.
    for (const auto& [s, hash] : continued) ASSERT_EQ(hash, unbroken.at(s)) << "saved " << step << ", step " << s;
    EXPECT_EQ(DescribeStateHash(), dump);
  }
}

TEST_F(SaveGameTest, AFailingWriteLeavesTheEarlierSaveByteForByteAndNoSideFile) {
  const std::u16string path = SavePath("kept");
  files_.push_back("save/" + tag_ + "kept.tmp");
  Run(40, {{40, path}});
  const std::string before = ReadBytes(HostPath(path));
  // Makes sure there is a real save to compare with, and keeps the size minus 100 below from
  // wrapping round.
  ASSERT_GT(before.size(), 512u);
  // Moves the game on, so a save that did get through would differ from the one of step 40.
  Run(80);
  const uint64_t live = ComputeStateHash();
  // Static because the replacement below is a plain function and cannot capture a local.
  static uint64_t budget = 0;
  const auto original = FileVectors.WriteFileExact;
  // The budgets make the write fail at its very start, around the first few hundred bytes, in the
  // middle and towards the end.
  for (const uint64_t k : {uint64_t(0), uint64_t(100), uint64_t(512), uint64_t(700), uint64_t(70000), uint64_t(400000),
                           uint64_t(before.size()) - 100}) {
    budget = k;
    FileVectors.WriteFileExact = [](uint32_t count, const void* buffer, FileHandle file) -> Status {
      // A write that does not fit is refused whole. With a budget of 700, a write of 512 bytes
      // would leave 188, and a following one of 189 would fail.
      if (count > budget) return Failure(ERROR_FILE_WRITE);
      budget -= count;
      // Calls the function directly: going through FileVectors would come back here without end.
      return WriteFileExact(count, buffer, file);
    };
    const Status written = WriteSaveGame(view_, path.c_str());
    // Put back before the checks, since the vector is global and the reads and later saves should
    // not meet the failing one.
    FileVectors.WriteFileExact = original;
    EXPECT_TRUE(written.Failed()) << k;
    EXPECT_EQ(ReadBytes(HostPath(path)), before) << k;
    EXPECT_FALSE(std::filesystem::exists("save/" + tag_ + "kept.tmp")) << k;
    // A failed save must not disturb the running game either.
    EXPECT_EQ(ComputeStateHash(), live) << k;
    EXPECT_EQ(SaveWriteDepth.load(), 0u);
  }
  // A rename that fails leaves the old save too.
  const auto rename = FileVectors.RenameFileByName;
  // Here all the data can be written, and only putting the finished side file in place of the old
  // save fails.
  FileVectors.RenameFileByName = [](const char16_t*, const char16_t*) { return Failure(ERROR_FILE_OPEN); };
  EXPECT_TRUE(WriteSaveGame(view_, path.c_str()).Failed());
  FileVectors.RenameFileByName = rename;
  EXPECT_EQ(ReadBytes(HostPath(path)), before);
  EXPECT_FALSE(std::filesystem::exists("save/" + tag_ + "kept.tmp"));
}

TEST_F(SaveGameTest, TheHeaderTheOptionalMembersAndTheFolderAsTheSaveDialogNeedsThem) {
  // A folder that does not exist yet is made.
  const std::string folder = "save" + tag_;
  files_.push_back(folder);
  // Built by hand because SaveGamePath only makes paths in "save". The space in the name must come
  // through to the title.
  const std::u16string path = Wide(folder + "\\" + "Mein Spiel.sve");
  Run(20);
  PlayerRecords[2].StockA = 777;
  ASSERT_TRUE(WriteSaveGame(view_, path.c_str()).Ok());
  const Result<FileHandle> opened = OpenArchive(path.c_str());
  ASSERT_TRUE(opened.Ok());
  std::vector<std::string> names;
  for (const char16_t* name : {u"army.hex", u"modul.hex", u"shot.hex", u"effect.hex", u"widget.hex", u"light.hex",
                               u"field.hex", u"level.hex", u"daten.hex", u"stat.hex", u"session.hex"})
    EXPECT_TRUE(FindEntryInArchive(name, opened.value).has_value()) << Narrow(name);
  // Outside a campaign and with nothing carried, those two members stay out.
  EXPECT_FALSE(FindEntryInArchive(u"campagne.hex", opened.value).has_value());
  EXPECT_FALSE(FindEntryInArchive(u"oldunit.hex", opened.value).has_value());
  uint8_t header[RESOURCE_HEADER_SIZE];
  // Opening the archive and looking up entries may have moved the file position, and the header is
  // at the very start.
  ASSERT_TRUE(Status(FileVectors.SeekFile(SEEK_FROM_START, 0, opened.value)).Ok());
  ASSERT_TRUE(FileVectors.ReadFileExact(RESOURCE_HEADER_SIZE, header, opened.value).Ok());
  // Closed before the same file is loaded and later replaced.
  IgnoreFailure(CloseArchive(opened.value));
  // Compares four bytes: the three letters and the terminating zero of the literal.
  EXPECT_EQ(ReadU32(header + RH_TAG), ReadU32(reinterpret_cast<const uint8_t*>("pck")));
  EXPECT_EQ(ReadS32(header + SAVE_HEADER_CAMPAIGN), -1);
  EXPECT_EQ(ReadU32(header + SAVE_HEADER_LEVEL), 2u);
  char16_t title[LEVEL_TITLE_UNITS];
  SavedGameTitle(header, title, LEVEL_TITLE_UNITS);
  EXPECT_EQ(Narrow(title), "Mein Spiel");
  EXPECT_NE(ReadU32(header + SAVE_HEADER_DATE), 0u);

  // Loading a save with nothing carried clears what was carried before.
  CarriedUnitCount = 3;
  CampaignCarryRecord[2][1] = 5;
  ASSERT_TRUE(LoadSaveIntoView(path, view_).Ok());
  EXPECT_EQ(CarriedUnitCount, 0u);
  EXPECT_EQ(CampaignCarryRecord[2][1], 0u);
  EXPECT_EQ(PlayerRecords[2].StockA, 777u);

  // A second save under the name replaces the first.
  Run(50);
  ASSERT_TRUE(WriteSaveGame(view_, path.c_str()).Ok());
  ASSERT_TRUE(LoadSaveIntoView(path, view_).Ok());
  // Tick 20 here would mean that the first save was still in place.
  EXPECT_EQ(GameTickCounter, 50u);
  EXPECT_FALSE(std::filesystem::exists(folder + "/Mein Spiel.tmp"));
}

// Needs no level: the path is made from text alone and the title from a header filled in by hand.
TEST(SaveGameNames, TheSavePathAndTheTitleFromTheHeader) {
  char16_t path[FILE_PATH_UNITS];
  ASSERT_TRUE(SaveGamePath(u"Spiel 1", path));
  EXPECT_EQ(Narrow(path), "save\\Spiel 1.sve");
  for (const char16_t* refused : {u"", u"a.b", u"..", u"a\\b", u"a/b", u"c:x", u"a*", u"0123456789012345678901234567890123"})
    EXPECT_FALSE(SaveGamePath(refused, path)) << Narrow(refused);

  struct Case {
    std::u16string stored;
    bool terminated;
    std::string title;
  };
  // The title buffer holds 31 units and the terminator, so 35 units are cut to 31. Forty units
  // leave no terminator within the stored name, and the title comes back empty.
  const Case cases[] = {{u"kurz", true, "kurz"},
                        {std::u16string(31, u'x'), true, std::string(31, 'x')},
                        {std::u16string(35, u'y'), true, std::string(31, 'y')},
                        {std::u16string(40, u'z'), false, ""}};
  for (const Case& c : cases) {
    // The zeros end a short name: "kurz" takes 8 bytes, and the unit behind it is already 0.
    uint8_t header[RESOURCE_HEADER_SIZE] = {};
    for (size_t i = 0; i < c.stored.size(); ++i) WriteU16(header + SAVE_HEADER_NAME + 2 * i, c.stored[i]);
    char16_t title[LEVEL_TITLE_UNITS];
    SavedGameTitle(header, title, LEVEL_TITLE_UNITS);
    EXPECT_EQ(Narrow(title), c.title) << c.stored.size();
  }
}

// A copy of a good save with one member changed (or left out).
using Mutation = std::function<void(std::vector<uint8_t>& member)>;
// One way to spoil a save: the member it touches, a text for the failure message and the change to
// the unpacked bytes.
struct Damage {
  const char16_t* member;
  const char* what;
  Mutation change;  // null: the member is left out
};

// Unpacks all members of a good save, changes one and packs them into a new archive. The archive
// around the damaged member stays well formed, so the refusal has to come from the checks on the
// member's contents.
Status WriteVariant(const std::u16string& from, const std::u16string& to, const Damage& damage) {
  const Result<FileHandle> source = OpenArchive(from.c_str());
  if (source.Failed()) return source;
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> members;
  // Other archives can be open as well, so the source's directory is found by its handle.
  for (const ArchiveSlot& slot : ArchiveTable) {
    if (slot.handle != source.value) continue;
    for (uint32_t e = 0; e < slot.count; ++e) {
      const uint8_t* entry = slot.directory + e * ARCHIVE_ENTRY_HEADER_SIZE;
      char16_t name[ARCHIVE_NAME_UNITS];
      EntryName(entry, name);
      std::vector<uint8_t> bytes(EntryField(entry, AE_UNPACKED_SIZE) + 4);
      if (ReadArchiveEntry(bytes.data(), entry, source.value).Failed()) return Failure(ERROR_FILE_READ);
      // Drops the four spare bytes of the read buffer. The member must have its exact size, since
      // some damages are just one byte more or less.
      bytes.resize(EntryField(entry, AE_UNPACKED_SIZE));
      members.emplace_back(name, std::move(bytes));
    }
  }
  // The names and bytes are copies by now, so the archive and its directory are no longer needed.
  IgnoreFailure(CloseArchive(source.value));
  const Result<FileHandle> made = CreateArchive(to.c_str());
  if (made.Failed()) return made;
  FileHandle handle = made.value;
  Status outcome = Success();
  for (auto& [name, bytes] : members) {
    if (name == damage.member) {
      if (!damage.change) continue;
      damage.change(bytes);
    }
    // After a failed add the rest is skipped but the archive is still closed below, and the first
    // failure is returned.
    if (outcome.Ok()) outcome = AddArchiveEntry(0, uint32_t(bytes.size()), bytes.data(), name.c_str(), handle);
  }
  IgnoreFailure(CloseArchive(handle));
  return outcome;
}

// Finds a record for a damage to work on, in use and of the class asked for; withChild also wants
// a child count and a first child link that are not zero.
uint32_t FirstUsedObject(const std::vector<uint8_t>& m, uint32_t cls, bool withChild = false) {
  for (uint32_t r = 0; r + 1 < m.size() / WORLD_OBJECT_SAVE_RECORD; ++r) {
    const uint8_t* o = m.data() + r * WORLD_OBJECT_SAVE_RECORD;
    if ((ReadU32(o + WS_FLAGS) & OBJECT_IN_USE) != 0 && ReadU32(o + WS_CLASS) == cls &&
        (!withChild || (ReadU32(o + WS_CHILD_COUNT) != 0 && ReadU32(o + WS_CHILDREN) != 0)))
      return r;
  }
  // Record 0 is also the answer when nothing matches.
  return 0;
}
// Takes an index from 0, while the links stored in the records count from 1 with 0 for none. So a
// link is used as link - 1, and record r is stored as r + 1.
uint8_t* Object(std::vector<uint8_t>& m, uint32_t r) { return m.data() + r * WORLD_OBJECT_SAVE_RECORD; }

TEST_F(SaveGameTest, ADamagedMemberIsErrorSixNamingItAndAGoodSaveStillLoads) {
  const std::u16string good = SavePath("good"), bad = SavePath("bad");
  Run(30, {{30, good}});
  // A light to check, as an effect would leave one.
  ASSERT_NE(AddLight(100000, -60000, 2000, 0xffe0c0, 0x4000, 20), nullptr);
  // Replaces the save of step 30, so that the good save holds the light too.
  ASSERT_TRUE(WriteSaveGame(view_, good.c_str()).Ok());
  const uint64_t saved = ComputeStateHash();
  const auto object = [](uint32_t cls, bool child, std::function<void(std::vector<uint8_t>&, uint32_t)> f) {
    // Captures by value because the mutation outlives this call. The record is looked up when the
    // change is applied, in the bytes of that copy.
    return [cls, child, f](std::vector<uint8_t>& m) { f(m, FirstUsedObject(m, cls, child)); };
  };
  // The offsets count from the start of the member, so they hit its first light. The progress 21
  // below is one past the 20 given to AddLight.
  const auto light = [](uint32_t offset, uint32_t value) {
    return [offset, value](std::vector<uint8_t>& m) { WriteU32(m.data() + offset, value); };
  };
  const Damage damages[] = {
      {u"widget.hex", "one byte short", [](std::vector<uint8_t>& m) { m.pop_back(); }},
      {u"widget.hex", "left out", nullptr},
      {u"widget.hex", "class 3", object(0, false, [](auto& m, uint32_t r) { WriteU32(Object(m, r) + WS_CLASS, 3); })},
      {u"widget.hex", "a child naming another parent",
       object(0, true, [](auto& m, uint32_t r) {
         const uint32_t child = ReadU32(Object(m, r) + WS_CHILDREN);
         // The child gets its own number as parent, where r + 1 would be right.
         WriteU32(Object(m, child - 1) + WS_PARENT, child);
       })},
      {u"widget.hex", "a parent cycle",
       object(0, true, [](auto& m, uint32_t r) {
         // Makes two records each other's parent and child. With r = 4 and child = 6, record 4
         // names parent 6, and record 5 names 5 as its one child. The links agree in both
         // directions, so only following them up shows the loop.
         const uint32_t child = ReadU32(Object(m, r) + WS_CHILDREN);
         WriteU32(Object(m, r) + WS_PARENT, child);
         WriteU32(Object(m, child - 1) + WS_CHILD_COUNT, 1);
         WriteU32(Object(m, child - 1) + WS_CHILDREN, r + 1);
       })},
      {u"widget.hex", "fourteen children",
       object(0, false, [](auto& m, uint32_t r) { WriteU32(Object(m, r) + WS_CHILD_COUNT, 14); })},
      {u"widget.hex", "an owner past the module pool",
       object(0, false, [](auto& m, uint32_t r) { WriteU32(Object(m, r) + WS_OWNER, MODULE_POOL_CAPACITY + 1); })},
      {u"widget.hex", "a shot object without a shot",
       object(0, false, [](auto& m, uint32_t r) { WriteU32(Object(m, r) + WS_CLASS, 1); })},
      {u"widget.hex", "a model not registered",
       object(0, false, [](auto& m, uint32_t r) { WriteU32(Object(m, r) + WS_MODEL, 0x7fff1234); })},
      {u"widget.hex", "player 8", object(0, false, [](auto& m, uint32_t r) { WriteU32(Object(m, r) + WS_SPRITES, 8); })},
      {u"widget.hex", "a light slot past the table",
       object(0, false, [](auto& m, uint32_t r) { WriteU32(Object(m, r) + WS_LIGHT, LIGHT_SLOT_COUNT + 1); })},
      {u"widget.hex", "a list looping back",
       [](std::vector<uint8_t>& m) {
         // The last four bytes of the member, behind the records, hold the number of the first
         // object in the list. Making that object its own successor gives the shortest loop.
         const uint32_t head = ReadU32(m.data() + m.size() - 4);
         WriteU32(Object(m, head - 1) + WS_NEXT, head);
       }},
      {u"widget.hex", "a free record with data", [](std::vector<uint8_t>& m) { m[m.size() - 300] = 1; }},
      {u"light.hex", "one byte long", [](std::vector<uint8_t>& m) { m.push_back(0); }},
      {u"light.hex", "colour past 24 bits", light(0x0c, 0x1000000)},
      {u"light.hex", "radius past 2^24", light(0x20, 0x1000001)},
      {u"light.hex", "progress past its fade", light(0x1c, 21)},
      {u"light.hex", "progress of the wrong sign", light(0x1c, uint32_t(-1))},
      {u"field.hex", "a field cut short", [](std::vector<uint8_t>& m) { m.erase(m.end() - 128, m.end()); }},
      {u"field.hex", "left out", nullptr},
      {u"level.hex", "a name climbing out",
       [](std::vector<uint8_t>& m) {
         // The header stores where the name begins, as a byte offset into the member. Its first
         // three units become "..\", a step out of the folder.
         const uint32_t at = ReadU32(m.data() + LEV_OWN_NAME);
         for (uint32_t i = 0; i < 3; ++i) WriteU16(m.data() + at + 2 * i, u"..\\"[i]);
       }},
      {u"level.hex", "a header part not its size", [](std::vector<uint8_t>& m) { m.resize(m.size() + 4); }},
      {u"army.hex", "short", [](std::vector<uint8_t>& m) { m.resize(1000); }},
      {u"army.hex", "a unit on another unit's object",
       [](std::vector<uint8_t>& m) {
         // Finds the first two units in use and gives the first one the object of the second, so
         // two units claim one object. The search has no end check and relies on the save holding
         // at least two units.
         uint32_t first = 0;
         while (ReadU32(m.data() + first * UNIT_RECORD_SIZE + offsetof(UnitRecord, Object)) == 0) ++first;
         uint32_t second = first + 1;
         while (ReadU32(m.data() + second * UNIT_RECORD_SIZE + offsetof(UnitRecord, Object)) == 0) ++second;
         const uint32_t other = ReadU32(m.data() + second * UNIT_RECORD_SIZE + offsetof(UnitRecord, Object));
         WriteU32(m.data() + first * UNIT_RECORD_SIZE + offsetof(UnitRecord, Object), other);
       }},
      {u"modul.hex", "left out", nullptr},
      {u"daten.hex", "short", [](std::vector<uint8_t>& m) { m.resize(16); }},
      {u"session.hex", "speed 9", [](std::vector<uint8_t>& m) { WriteU32(m.data() + SS_SPEED, 9); }},
      {u"session.hex", "an unknown version", [](std::vector<uint8_t>& m) { WriteU32(m.data() + SS_VERSION, 2); }},
  };
  for (const Damage& damage : damages) {
    // Each variant is made afresh from the good save under the same name, so damages do not add
    // up.
    ASSERT_TRUE(WriteVariant(good, bad, damage).Ok()) << damage.what;
    // Cleared so that a name left by the case before cannot pass for this one.
    ErrorParameterTexts[0][0] = 0;
    const Status loaded = LoadSaveIntoView(bad, view_);
    ASSERT_TRUE(loaded.Failed()) << Narrow(damage.member) << ": " << damage.what;
    EXPECT_EQ(loaded.error, ERROR_FILE_READ) << damage.what;
    if (std::u16string(damage.member) != u"daten.hex") {  // the records' own loader names its file
      EXPECT_EQ(Narrow(ErrorParameterTexts[0]), Narrow(damage.member)) << damage.what;
    }
  }
  // Loaded after all the refusals, into the same view: they must leave nothing behind that stops a
  // good save or changes its hash.
  ASSERT_TRUE(LoadSaveIntoView(good, view_).Ok());
  EXPECT_EQ(ComputeStateHash(), saved);
}

}  // namespace
