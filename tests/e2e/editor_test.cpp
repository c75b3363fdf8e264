// The map editor in the real binary, headless in virtual time, in a copy of
// the game folder: test01 is opened, Alt+e enters the editor, a hill is
// raised and a pit dug, ground painted, water poured into the pit and levelled, units of two players and
// an object placed, a resource marked; F2 saves, Alt+e leaves and Alt+q ends.
// The saved field is read back and held against the brush's weights, and the
// saved level is played twice with the same mouse orders: the same hashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/fixed_math.h"
#include "resources/field_map.h"
#include "session/level_files.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

constexpr int kStartMs = 4000;
// The sanitizer builds run the short form: fewer steps of the saved level.
#if defined(VOSTRAK_E2E_SHORT_FORMS) || defined(__SANITIZE_ADDRESS__)
constexpr int kPlaySteps = 60;
#else
constexpr int kPlaySteps = 200;
#endif
constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kVkAlt = 0x12, kVkPageUp = 0x21, kVkRight = 0x27, kVkF2 = 0x71;

struct Point {
  int x = 0, y = 0;
};

// An input script from absolute pixels; the cursor starts in the middle.
class Script {
 public:
  explicit Script(int startMs) { Wait(startMs); }
  void Wait(int ms) { pending_ += ms; }
  void MoveTo(Point p) {
    Emit("move " + std::to_string(p.x - at_.x) + " " + std::to_string(p.y - at_.y));
    at_ = p;
    Wait(300);
  }
  void Down() {
    Emit("down 0");
    Wait(200);
  }
  void Up() {
    Emit("up 0");
    Wait(300);
  }
  void Click(Point p) {
    MoveTo(p);
    Down();
    Up();
  }
  void Drag(Point from, Point to, int steps) {
    MoveTo(from);
    Down();
    for (int i = 1; i <= steps; ++i) MoveTo({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    Up();
  }
  void Key(int vk) {
    Emit("key " + std::to_string(vk));
    Wait(100);
    Emit("keyup " + std::to_string(vk));
    Wait(300);
  }
  void Letter(char c) { Key(c - 'a' + 'A'); }
  void Alt(char c) {
    const int vk = c - 'a' + 'A';
    Emit("syskey " + std::to_string(kVkAlt));
    Emit("syskey " + std::to_string(vk));
    Wait(100);
    Emit("syskeyup " + std::to_string(vk));
    Emit("syskeyup " + std::to_string(kVkAlt));
    Wait(500);
  }
  const std::string& Text() const { return text_; }

 private:
  void Emit(const std::string& event) {
    text_ += std::to_string(pending_) + " " + event + "\n";
    pending_ = 0;
  }
  std::string text_;
  Point at_{kScreenWidth / 2, kScreenHeight / 2};
  int pending_ = 0;
};

// The strokes, in pixels of the map view beside the side panel.
constexpr Point kHillPress{150, 330};
constexpr int kHillDx = 120, kHillDy = -60;  // radius 120 x 64, amount 60 x 64
constexpr Point kPaintFrom{300, 400}, kPaintTo{420, 400};
constexpr Point kPitPress{300, 300};
constexpr int kPitDx = 100, kPitDy = 50;  // the water of the field stands just below the ground: a pit fills
constexpr Point kUnitOne{290, 170}, kUnitTwo{340, 170}, kObject{200, 200};
constexpr Point kResource{110, 250};

std::string EditScript() {
  Script s(kStartMs);
  s.Alt('e');
  s.Wait(1000);
  s.Letter('h');
  s.Drag(kHillPress, {kHillPress.x + kHillDx, kHillPress.y + kHillDy}, 12);
  s.Letter('p');
  s.Key(kVkRight);
  s.Drag(kPaintFrom, kPaintTo, 12);
  s.Letter('h');
  s.Drag(kPitPress, {kPitPress.x + kPitDx, kPitPress.y + kPitDy}, 10);
  s.Letter('w');
  s.Drag(kPitPress, {kPitPress.x, kPitPress.y - 3}, 3);
  s.Letter('c');
  s.Letter('e');
  s.Letter('n');
  s.Click(kUnitOne);
  s.Key(kVkPageUp);
  s.Click(kUnitTwo);
  s.Letter('b');
  s.Click(kObject);
  s.Letter('r');
  s.Drag(kResource, {kResource.x + 12, kResource.y + 4}, 3);
  s.Wait(1000);
  s.Key(kVkF2);
  s.Wait(1000);
  s.Alt('e');
  s.Wait(1000);
  for (int i = 0; i < 4; ++i) {
    s.Alt('q');
    s.Wait(2000);
  }
  return s.Text();
}

// Own units framed and sent across the field.
std::string PlayScript() {
  Script s(kStartMs);
  s.Drag({20, 40}, {460, 440}, 8);
  s.Click({330, 250});
  return s.Text();
}

using test_support::ReadText;

struct Played {
  test_support::GameRun run;
  std::string hashes, dump;
};

Played Play(const test_support::TempFolder& folder, const std::string& name, const std::string& script, int steps) {
  test_support::GameOptions options;
  options.binary = folder.Join("game/vostrak");
  options.workingFolder = folder.Join("game");
  options.arguments = {"-NOINTRO", "-KARTE=test01"};
  options.inputScript = script;
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  if (steps > 0) options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(steps);
  const std::string frames = folder.Join(name + "-frames");
  std::filesystem::create_directories(frames);
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "25";
  options.timeoutMs = 400000;
  Played out;
  test_support::RunningGame game = test_support::StartGame(options);
  out.run = test_support::WaitGame(game, options.timeoutMs);
  out.hashes = ReadText(folder.Join(name + ".hash"));
  out.dump = ReadText(folder.Join(name + ".dump"));
  if (const char* keep = std::getenv("VOSTRAK_E2E_KEEP_FRAMES"))
    std::filesystem::copy(frames, std::string(keep) + "/" + name,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  return out;
}

struct Cell {
  int32_t worldX, worldY, height, depth;
  uint32_t flags;
};
std::vector<Cell> ReadField(const std::string& bytes, uint32_t& width) {
  std::vector<Cell> cells;
  if (bytes.size() < FIELD_HEADER_SIZE) return cells;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  width = ReadU32(b + FM_WIDTH);
  const uint64_t count = uint64_t(width) * ReadU32(b + FM_HEIGHT);
  if (bytes.size() != FIELD_HEADER_SIZE + count * FIELD_CELL_SIZE) return cells;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* c = b + FIELD_HEADER_SIZE + i * FIELD_CELL_SIZE;
    cells.push_back({ReadS32(c + FC_WORLD_X), ReadS32(c + FC_WORLD_Y), ReadS32(c + FC_GROUND_HEIGHT),
                     ReadS32(c + FC_WATER_DEPTH), ReadU32(c + FC_FLAGS)});
  }
  return cells;
}

struct Placement {
  uint32_t army, owner;
  int32_t x, y;
};
std::vector<Placement> ReadPlacements(const std::string& bytes) {
  std::vector<Placement> out;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() < LEV_PLACEMENT_COUNT + 4) return out;
  const uint32_t header = ReadU32(b + LEV_PLACEMENTS), count = ReadU32(b + LEV_PLACEMENT_COUNT);
  for (uint32_t i = 0; i < count && header + (i + 1) * LEVEL_PLACEMENT_BYTES <= bytes.size(); ++i) {
    const uint8_t* p = b + header + i * LEVEL_PLACEMENT_BYTES;
    out.push_back({ReadU32(p + LPL_ARMY), ReadU32(p + LPL_OWNER), ReadS32(p + LPL_X), ReadS32(p + LPL_Y)});
  }
  return out;
}

// "unit <ref> army <hex> owner <n> at <x> <y> ...": army, owner and place.
std::vector<Placement> DumpedUnits(const std::string& dump) {
  std::vector<Placement> out;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word, ref, armyWord, ownerWord, atWord;
    Placement p{};
    words >> word;
    if (word != "unit") continue;
    words >> ref >> armyWord >> std::hex >> p.army >> std::dec >> ownerWord >> p.owner >> atWord >> p.x >> p.y;
    out.push_back(p);
  }
  return out;
}

bool Lists(const std::vector<Placement>& units, const Placement& u, int32_t tolerance) {
  return std::any_of(units.begin(), units.end(), [&](const Placement& p) {
    return p.army == u.army && p.owner == u.owner && std::abs(p.x - u.x) <= tolerance && std::abs(p.y - u.y) <= tolerance;
  });
}

// The raise brush's change of a cell at distance d from the centre.
int32_t BrushChange(int32_t amount, int64_t d, int32_t outer) {
  if (d >= outer) return 0;
  const int32_t angle = int32_t(d * 0x8000 / outer);
  const int32_t w = int32_t((int64_t(amount) * (int64_t(CosineTable[uint32_t(angle) + 0x8000]) + (1 << 28))) >> 29);
  return amount >= 0 ? std::min(w, amount) : std::max(w, amount);
}

// A raise stroke's change of cell i: inside its box of columns and rows and its radius.
int32_t StrokeChange(const std::vector<struct Cell>& cells, uint32_t width, size_t i, size_t centre, int32_t amount,
                     int32_t radius);

int32_t StrokeChange(const std::vector<Cell>& cells, uint32_t width, size_t i, size_t centre, int32_t amount,
                     int32_t radius) {
  const int32_t reach = (2 * radius) >> 12;
  const int32_t dc = int32_t(i % width) - int32_t(centre % width), dr = int32_t(i / width) - int32_t(centre / width);
  if (std::abs(dc) > reach || std::abs(dr) > reach) return 0;
  const int64_t dx = cells[i].worldX - cells[centre].worldX, dy = cells[i].worldY - cells[centre].worldY;
  return BrushChange(amount, int64_t(std::sqrt(double(dx * dx + dy * dy))), radius + 1);
}

TEST(EditorEndToEnd, ALevelIsEditedSavedAndPlayedBackAlikeTwice) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Three runs of the thread-checked binary pass CTest's limit; the editor
  // has no thread of its own, and the address-checked build runs it whole.
  GTEST_SKIP() << "long form only";
#endif
  test_support::TempFolder folder;
  std::filesystem::copy(VOSTRAK_GAME_DIR, folder.Join("game"), std::filesystem::copy_options::recursive);
  const std::string oldLevel = ReadText(folder.Join("game/level/test01.lev"));
  const std::string oldField = ReadText(folder.Join("game/level/test01.fld"));

  const Played edit = Play(folder, "edit", EditScript(), 0);
  ASSERT_FALSE(edit.run.timedOut) << edit.run.output;
  EXPECT_EQ(edit.run.exitCode, 0) << edit.run.output;

  // The level holds the new units with their owners where the editor left them.
  const std::string newLevel = ReadText(folder.Join("game/level/test01.lev"));
  ASSERT_NE(newLevel, oldLevel) << "F2 wrote no level";
  const std::vector<Placement> placed = ReadPlacements(newLevel), before = ReadPlacements(oldLevel);
  const std::vector<Placement> edited = DumpedUnits(edit.dump);
  std::vector<Placement> added;
  for (const Placement& p : placed)
    if (!Lists(before, p, 1500)) added.push_back(p);  // the level's own units moved a little before the editor
  ASSERT_EQ(added.size(), 3u) << edit.dump;
  std::map<uint32_t, uint32_t> owners;
  for (const Placement& p : added) {
    ++owners[p.owner];
    EXPECT_TRUE(Lists(edited, p, 64)) << "the saved unit stood there when the editor was left";
  }
  EXPECT_EQ(owners, (std::map<uint32_t, uint32_t>{{0, 1}, {1, 1}, {2, 1}}));
  EXPECT_TRUE(std::any_of(added.begin(), added.end(), [](const Placement& p) { return p.owner == 0 && p.army == 0x0F1; }));

  // The field: the hill by the brush's weights round the pressed vertex, the
  // painted type, water and the resource.
  uint32_t width = 0, oldWidth = 0;
  const std::vector<Cell> cells = ReadField(ReadText(folder.Join("game/level/test01.fld")), width);
  const std::vector<Cell> old = ReadField(oldField, oldWidth);
  ASSERT_EQ(cells.size(), old.size());
  ASSERT_FALSE(cells.empty());
  size_t hill = 0, pit = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    const int32_t change = cells[i].height - old[i].height;
    if (change > cells[hill].height - old[hill].height) hill = i;
    if (change < cells[pit].height - old[pit].height) pit = i;
  }
  const int32_t hillAmount = -kHillDy * 64, pitAmount = -kPitDy * 64;
  EXPECT_EQ(cells[hill].height - old[hill].height, hillAmount);
  EXPECT_EQ(cells[pit].height - old[pit].height, pitAmount);
  uint32_t raised = 0, painted = 0, wet = 0, resource = 0;
  std::map<uint32_t, uint32_t> paintTypes;
  for (size_t i = 0; i < cells.size(); ++i) {
    const int32_t expected = StrokeChange(cells, width, i, hill, hillAmount, kHillDx * 64) +
                             StrokeChange(cells, width, i, pit, pitAmount, kPitDx * 64);
    // The integer root may differ by one from the double's near a whole value.
    EXPECT_LE(std::abs(cells[i].height - old[i].height - expected), 2) << "cell " << i;
    raised += cells[i].height != old[i].height ? 1 : 0;
    if (cells[i].depth > 0) {
      EXPECT_LT(cells[i].height, 0) << "water stays in the pit: cell " << i;
    }
    const uint32_t type = cells[i].flags & CELL_TERRAIN_MASK;
    if (type != (old[i].flags & CELL_TERRAIN_MASK)) {
      ++painted;
      ++paintTypes[type];
    }
    wet += cells[i].depth > 0 ? 1 : 0;
    resource += (cells[i].flags & CELL_RESOURCE_A) != 0 && (old[i].flags & CELL_RESOURCE_A) == 0 ? 1 : 0;
  }
  EXPECT_GT(raised, 20u);
  EXPECT_GT(painted, 3u);
  EXPECT_EQ(paintTypes.size(), 1u);
  EXPECT_EQ(paintTypes.begin()->first, 1u) << "Right from grass: the next type with textures";
  EXPECT_GT(wet, 3u) << "the pit holds water";
  EXPECT_GE(resource, 1u);

  // The saved level played twice with the same orders: the same hashes, and
  // the new units and the object in it with their owners.
  const Played a = Play(folder, "play-a", PlayScript(), kPlaySteps);
  const Played b = Play(folder, "play-b", PlayScript(), kPlaySteps);
  EXPECT_EQ(a.run.exitCode, 0) << a.run.output;
  EXPECT_EQ(b.run.exitCode, 0) << b.run.output;
  const size_t lines = size_t(std::count(a.hashes.begin(), a.hashes.end(), '\n'));
  EXPECT_GE(lines, size_t(kPlaySteps));
  EXPECT_EQ(a.hashes, b.hashes);
  // The object stands where it was put; the units of the two players are there
  // with their owners (the second player's go about their own business).
  const std::vector<Placement> played = DumpedUnits(a.dump);
  for (const Placement& p : added) {
    const auto same = [&](const std::vector<Placement>& units) {
      return std::count_if(units.begin(), units.end(),
                           [&](const Placement& u) { return u.army == p.army && u.owner == p.owner; });
    };
    if (p.owner == 0) {
      EXPECT_TRUE(Lists(played, p, 64)) << "the object";
    }
    EXPECT_EQ(same(played), same(before) + 1) << std::hex << p.army << " of " << p.owner;
  }
}

}  // namespace
