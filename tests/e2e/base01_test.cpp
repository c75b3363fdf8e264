// The real binary headless on base01 in virtual time, played with the mouse:
// the walker is sent to a point ahead and steps there, a tank is sent through
// the gate in the wall. The screen points come from the level's own camera
// computed in-process; the state dump tells where the units went, and two
// runs write the same state hashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "graphics/models.h"
#include "graphics/scene.h"
#include "support/level_camera.h"
#include "support/level_start.h"
#include "support/run_game.h"
#include "support/temp_folder.h"
#include "world/drives.h"
#include "world/module_instances.h"
#include "world/terrain_queries.h"
#include "world/walker.h"
#include "world/world_pick.h"
#include "world/world_view_camera.h"

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kMapViewWidth = kScreenWidth - 160;  // the side panel of the 640 x 480 set on the right
constexpr int kStartMs = 4000;
constexpr int kSettleMs = 20000;
constexpr int kStepsPerSecond = 20;
// base01's units by pool reference, as the level places them.
enum : uint32_t { kWalker = 1, kTank = 3, kGate = 9 };
constexpr int32_t kWallY = -59970;  // row 30

struct Point {
  int x = 0, y = 0;
};
struct WorldPoint {
  int32_t x, y;
};

int32_t VertexX(int c, int r) { return 2305 * c + 1152 * r; }
int32_t VertexY(int r) { return -1999 * r; }

struct Layout {
  bool ok = false;
  std::map<uint32_t, Point> unitPixels;
  WorldView* view = nullptr;
  Point Pixel(WorldPoint p) const {
    const HeightResult z = GetSurfaceHeightForView(view, p.x, p.y);
    const ProjectedPoint s = ProjectWorldPoint({p.x, p.y, z.ok ? z.height : 0});
    return {s.x, s.y};
  }
};

const Layout& LevelLayout() {
  static Layout layout = [] {
    Layout out;
    InstallTerrainQueries();
    InstallDriveRoutines();
    InstallWalkerRoutines();
    const test_support::StartedLevel level = test_support::StartTestLevel("base01");
    if (!level.ok) return out;
    WorldView* v = level.view;
    out.view = v;
    test_support::AimLevelCamera(v, level.image.data());
    for (const uint32_t ref : {kWalker, kTank}) {
      const UnitRecord* unit = UnitAt(ref);
      if (unit == nullptr || unit->Object == 0) return out;
      const ProjectedPoint s = test_support::UnitBodyPixel(unit);
      out.unitPixels[ref] = {s.x, s.y};
    }
    out.ok = true;
    return out;
  }();
  return layout;
}

class Script {
 public:
  Script() { Wait(kStartMs); }
  void Wait(int ms) { pending_ += ms; }
  void Click(Point p) {
    Emit("move " + std::to_string(p.x - at_.x) + " " + std::to_string(p.y - at_.y));
    at_ = p;
    Wait(300);
    Emit("down 0");
    Wait(200);
    Emit("up 0");
    Wait(300);
  }
  int Steps() const { return (elapsed_ + pending_ + kSettleMs) * kStepsPerSecond / 1000; }
  const std::string& Text() const { return text_; }

 private:
  void Emit(const std::string& event) {
    text_ += std::to_string(pending_) + " " + event + "\n";
    elapsed_ += pending_;
    pending_ = 0;
  }
  std::string text_;
  Point at_{kScreenWidth / 2, kScreenHeight / 2};
  int pending_ = 0, elapsed_ = 0;
};

using test_support::ReadText;

struct Outcome {
  test_support::GameRun run;
  std::map<uint32_t, WorldPoint> units;
  std::string hashes, dump;
};

Outcome Play(const test_support::TempFolder& folder, const std::string& name, const Script& script) {
  test_support::GameOptions options;
  options.arguments = {"-NOINTRO", "-KARTE=base01"};
  options.inputScript = script.Text();
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = "100";
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(script.Steps());
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  const std::string frames = folder.Join(name + "-frames");
  std::filesystem::create_directories(frames);
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "50";
  Outcome out;
  test_support::RunningGame game = test_support::StartGame(options);
  out.run = test_support::WaitGame(game, 540000);  // a loaded machine draws slowly
  out.hashes = ReadText(folder.Join(name + ".hash"));
  out.dump = ReadText(folder.Join(name + ".dump"));
  std::istringstream dump(out.dump);
  std::string line;
  while (std::getline(dump, line)) {
    std::istringstream words(line);
    std::string word, skip;
    uint32_t ref = 0;
    WorldPoint at{};
    if (!(words >> word) || word != "unit") continue;
    words >> ref >> skip >> skip >> skip >> skip >> skip >> at.x >> at.y;
    out.units[ref] = at;
  }
  if (const char* keep = std::getenv("VOSTRAK_E2E_KEEP_FRAMES"))
    std::filesystem::copy(frames, std::string(keep) + "/" + name,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  return out;
}

TEST(Base01EndToEnd, TheWalkerStepsToItsGoalAndATankPassesTheGateTheSameOnTwoRuns) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Hundreds of checked frames a run: past CTest's limit under the thread
  // checker; the plain and the address-checked builds play it.
  GTEST_SKIP() << "long form only";
#endif
  const Layout& layout = LevelLayout();
  ASSERT_TRUE(layout.ok);
  // The walker to a point north-east of it; the tank through the gate to the
  // far side of the wall.
  const WorldPoint walkerGoal{VertexX(23, 22), VertexY(22)};
  const WorldPoint tankGoal{VertexX(20, 33), VertexY(33)};
  Script script;
  script.Click(layout.unitPixels.at(kWalker));
  script.Click(layout.Pixel(walkerGoal));
  script.Click(layout.unitPixels.at(kTank));
  script.Click(layout.Pixel(tankGoal));
  for (const Point p : {layout.Pixel(walkerGoal), layout.Pixel(tankGoal)})
    ASSERT_TRUE(p.x > 8 && p.x < kMapViewWidth - 8 && p.y > 8 && p.y < kScreenHeight - 8) << p.x << " " << p.y;
  test_support::TempFolder folder;
  const Outcome first = Play(folder, "first", script);
  const Outcome second = Play(folder, "second", script);
  ASSERT_EQ(first.run.exitCode, 0) << first.run.output;
  ASSERT_EQ(second.run.exitCode, 0) << second.run.output;
  ASSERT_FALSE(first.hashes.empty());
  EXPECT_EQ(first.hashes, second.hashes);
  ASSERT_TRUE(first.units.count(kWalker) && first.units.count(kTank)) << first.dump.substr(0, 2000);
  // Within a path cell and a stride of the clicked point.
  const WorldPoint walker = first.units.at(kWalker);
  EXPECT_LE(std::abs(walker.x - walkerGoal.x), 1000) << walker.x;
  EXPECT_LE(std::abs(walker.y - walkerGoal.y), 1000) << walker.y;
  // The tank got through: beyond the wall, near its goal; the gate stands.
  const WorldPoint tank = first.units.at(kTank);
  EXPECT_LT(tank.y, kWallY - 2000) << tank.y;
  EXPECT_LE(std::abs(tank.x - tankGoal.x), 1500) << tank.x;
  EXPECT_TRUE(first.units.count(kGate));
}

}  // namespace
