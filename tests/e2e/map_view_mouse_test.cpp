// The real binary headless on test01 in virtual time, played with the mouse:
// the screen points of the units and of the ground goals come from the
// level's own camera through the view's projection, computed here in-process;
// the game's state dump at the level's end tells where the units went and
// what is selected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/models.h"
#include "graphics/scene.h"
#include "host/ddraw.h"
#include "support/level_camera.h"
#include "support/level_start.h"
#include "support/run_game.h"
#include "support/temp_folder.h"
#include "world/drives.h"
#include "world/module_instances.h"
#include "world/terrain_queries.h"
#include "world/world_pick.h"
#include "world/world_view_camera.h"

namespace {

constexpr int kSettleMs = 40000;  // the units' travel after the last input
constexpr int kStartMs = 4000;  // the front end has started the level and it runs
constexpr int kStepsPerSecond = 20;
constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kMapViewWidth = kScreenWidth - 160;  // the side panel of the 640 x 480 set on the right
constexpr int kCell = 600;  // a path grid cell, with a little to spare
constexpr int kVkShift = 0x10, kVkControl = 0x11;

struct Point {
  int x = 0, y = 0;
};
struct WorldPoint {
  int32_t x, y;
};

// test01's units by pool reference, as the level places them.
enum : uint32_t { kTankA = 1, kScoutB = 2, kFactory = 3, kScoutC = 4, kScoutD = 5, kForeignScout = 8, kScoutG = 13 };

// What the level's camera shows: the units' and chosen ground points' pixels.
struct Layout {
  std::map<uint32_t, WorldPoint> units;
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
    const test_support::StartedLevel level = test_support::StartTestLevel("test01");
    if (!level.ok) return out;
    WorldView* v = level.view;
    out.view = v;
    test_support::AimLevelCamera(v, level.image.data());
    for (uint32_t i = 1; i <= UNIT_POOL_CAPACITY; ++i) {
      const UnitRecord* unit = UnitAt(i);
      if (unit == nullptr || unit->Object == 0) continue;
      const int32_t* t = ModuleAt(unit->RootModule)->Object->Transform.t;
      out.units[i] = {t[0], t[1]};
      const ProjectedPoint s = test_support::UnitBodyPixel(unit);
      out.unitPixels[i] = {s.x, s.y};
    }
    return out;
  }();
  return layout;
}

// An input script built from absolute pixels; the cursor starts in the
// screen's middle and never pushes against an edge (that would scroll the
// camera).
class Script {
 public:
  Script() { Wait(kStartMs); }
  static constexpr Point kStartPoint{kScreenWidth / 2, kScreenHeight / 2};
  void Wait(int ms) { pending_ += ms; }
  void MoveTo(Point p) {
    Emit("move " + std::to_string(p.x - at_.x) + " " + std::to_string(p.y - at_.y));
    at_ = p;
    Wait(300);  // a few frames: the view picks anew under the cursor
  }
  void Down(int button) {
    Emit("down " + std::to_string(button));
    Wait(200);
  }
  void Up(int button) {
    Emit("up " + std::to_string(button));
    Wait(300);
  }
  void Click(Point p, int button = 0) {
    MoveTo(p);
    Down(button);
    Up(button);
  }
  void Key(int vk, bool down) {
    Emit(std::string(down ? "key " : "keyup ") + std::to_string(vk));
    Wait(200);
  }
  // A drag of the first button, in steps so that the view sees it move.
  void Drag(Point from, Point to, int steps) {
    MoveTo(from);
    Down(0);
    for (int i = 1; i <= steps; ++i)
      MoveTo({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    Up(0);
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
  Point at_ = kStartPoint;
  int pending_ = 0;
  int elapsed_ = 0;
};

struct UnitState {
  int32_t x = 0, y = 0;
  uint32_t attack = 0;
  int32_t groundX = 0, groundY = 0;
};
struct Outcome {
  test_support::GameRun run;
  std::map<uint32_t, UnitState> units;
  std::vector<uint32_t> selection;
  std::string hashes;
  host::PresentedFrame last;
};

using test_support::ReadText;

struct GameInstance {
  test_support::RunningGame game;
  std::string name;
};

GameInstance Start(const test_support::TempFolder& folder, const std::string& name, const Script& script) {
  test_support::GameOptions options;
  options.arguments = {"-NOINTRO", "-KARTE=test01"};
  options.inputScript = script.Text();
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = "100";  // few frames to draw
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(script.Steps());
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  const std::string frames = folder.Join(name + "-frames");
  std::filesystem::create_directories(frames);
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "20";
  return {test_support::StartGame(options), name};
}

Outcome Finish(GameInstance& run, const test_support::TempFolder& folder) {
  Outcome out;
  out.run = test_support::WaitGame(run.game, 540000);  // a loaded machine draws slowly
  out.hashes = ReadText(folder.Join(run.name + ".hash"));
  std::istringstream dump(ReadText(folder.Join(run.name + ".dump")));
  std::string line;
  while (std::getline(dump, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "unit") {
      uint32_t ref = 0;
      std::string army, owner, at, attack, ground;
      UnitState s;
      words >> ref >> army >> army >> owner >> owner >> at >> s.x >> s.y >> attack >> std::hex >> s.attack >> std::dec >>
          ground >> s.groundX >> s.groundY;
      out.units[ref] = s;
    } else if (word == "selection") {
      std::string participant;
      words >> participant;
      uint32_t ref = 0;
      while (words >> ref) out.selection.push_back(ref);
      std::sort(out.selection.begin(), out.selection.end());  // slots have no order
    }
  }
  (void)host::ReadPng(folder.Join(run.name + "-frames/last.png"), out.last);
  if (const char* keep = std::getenv("VOSTRAK_E2E_KEEP_FRAMES"))
    std::filesystem::copy(folder.Join(run.name + "-frames"), std::string(keep) + "/" + run.name,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  return out;
}

Point Offset(Point p, int dx, int dy) { return {p.x + dx, p.y + dy}; }

void ExpectNear(const UnitState& unit, WorldPoint goal, int tolerance, const char* what) {
  EXPECT_LE(std::abs(unit.x - goal.x), tolerance) << what << ": x " << unit.x << " for " << goal.x;
  EXPECT_LE(std::abs(unit.y - goal.y), tolerance) << what << ": y " << unit.y << " for " << goal.y;
}

// Pixels around the cursor's point that a test of their colour accepts (the
// 16-bit display rounds the cursor pictures' colours).
template <typename Accept>
uint32_t CursorPixels(const host::PresentedFrame& frame, Point at, Accept accept) {
  uint32_t n = 0;
  for (int y = at.y - 16; y < at.y + 16; ++y)
    for (int x = at.x - 16; x < at.x + 16; ++x)
      if (x >= 0 && y >= 0 && uint32_t(x) < frame.width && uint32_t(y) < frame.height) {
        const uint32_t p = frame.rgb[size_t(y) * frame.width + x];
        if (accept(p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff)) ++n;
      }
  return n;
}
bool MoveGreen(uint32_t r, uint32_t g, uint32_t b) { return g > 160 && r < 100 && b < 120; }
[[maybe_unused]] bool OtherGold(uint32_t r, uint32_t g, uint32_t b) { return r > 180 && g > 130 && g < 190 && b < 100; }

TEST(MapViewMouseEndToEnd, ClicksFramesAndModifiersSelectAndOrderTheUnits) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Thousands of checked frames: past CTest's limit under the thread checker;
  // the plain and the address-checked builds play it.
  GTEST_SKIP() << "long form only";
#endif
  const Layout& layout = LevelLayout();
  ASSERT_NE(layout.view, nullptr);
  const auto& px = layout.unitPixels;
  const auto& w = layout.units;
  for (const auto& [ref, p] : px) {
    EXPECT_TRUE(p.x > 8 && p.x < kMapViewWidth - 8 && p.y > 8 && p.y < kScreenHeight - 8) << "unit " << ref << " at " << p.x << " " << p.y;
  }

  // A frame over player 1's three scouts on the left, then a ground click:
  // each arrives at the point minus its formation offset.
  const WorldPoint goal{53166, -35500};
  const Point rest = layout.Pixel({58000, -44000});  // free ground to hover at the end
  Script frame;
  {
    int left = kScreenWidth, right = 0, top = kScreenHeight, bottom = 0;
    for (const uint32_t ref : {kScoutB, kScoutC, kScoutG}) {
      left = std::min(left, px.at(ref).x);
      right = std::max(right, px.at(ref).x);
      top = std::min(top, px.at(ref).y);
      bottom = std::max(bottom, px.at(ref).y);
    }
    ASSERT_LT(right + 12, px.at(kTankA).x) << "the tank would be framed too";
    frame.Drag({left - 12, top - 12}, {right + 12, bottom + 12}, 4);
    frame.Click(layout.Pixel(goal));
    frame.MoveTo(rest);
  }

  // One scout and the far tank: spread beyond 0x5000, so both go to the point.
  const WorldPoint meet{62000, -37000};
  Script spread;
  spread.Click(px.at(kScoutC));
  spread.Key(kVkShift, true);
  spread.Click(px.at(kScoutD));
  spread.Key(kVkShift, false);
  spread.Click(layout.Pixel(meet));

  // A release 23 pixels from its press is a click: the tank moves there; 24
  // pixels frame empty ground: the selection goes and the scout stays.
  const WorldPoint near{59000, -38000};
  const Point nearPixel = layout.Pixel(near);
  Script threshold;
  threshold.Click(px.at(kTankA));
  threshold.Drag(Offset(nearPixel, -23, 0), nearPixel, 1);
  threshold.Click(px.at(kScoutB));
  const Point empty = layout.Pixel({66000, -36000});
  threshold.Drag(empty, Offset(empty, 24, 0), 2);

  // Shift toggles own units and takes a foreign one alone.
  const WorldPoint scoutGoal{57000, -37000};
  Script modifiers;
  modifiers.Click(px.at(kTankA));
  modifiers.Key(kVkShift, true);
  modifiers.Click(px.at(kScoutB));
  modifiers.Click(px.at(kTankA));
  modifiers.Key(kVkShift, false);
  modifiers.Click(layout.Pixel(scoutGoal));
  modifiers.Key(kVkShift, true);
  modifiers.Click(px.at(kForeignScout));
  modifiers.Key(kVkShift, false);

  // Ctrl on the ground attacks it; a short camera-button click clears.
  const WorldPoint target{60500, -36500};
  Script ctrl;
  ctrl.Click(px.at(kTankA));
  ctrl.Key(kVkControl, true);
  ctrl.Click(layout.Pixel(target));
  ctrl.Key(kVkControl, false);
  ctrl.Click(rest, 1);

  test_support::TempFolder folder;
  std::vector<GameInstance> runs;
  runs.push_back(Start(folder, "frame", frame));
  runs.push_back(Start(folder, "again", frame));
#ifndef VOSTRAK_E2E_SHORT_FORMS  // the short form: the frame and its repetition
  runs.push_back(Start(folder, "spread", spread));
  runs.push_back(Start(folder, "threshold", threshold));
  runs.push_back(Start(folder, "modifiers", modifiers));
  runs.push_back(Start(folder, "ctrl", ctrl));
#endif
  std::map<std::string, Outcome> out;
  for (GameInstance& run : runs) {
    out[run.name] = Finish(run, folder);
    ASSERT_EQ(out[run.name].run.exitCode, 0) << run.name << "\n" << out[run.name].run.output;
  }

  {
    const Outcome& o = out["frame"];
    EXPECT_EQ(o.selection, (std::vector<uint32_t>{kScoutB, kScoutC, kScoutG}));
    const int64_t cx = (int64_t(w.at(kScoutB).x) + w.at(kScoutC).x + w.at(kScoutG).x) / 3;
    const int64_t cy = (int64_t(w.at(kScoutB).y) + w.at(kScoutC).y + w.at(kScoutG).y) / 3;
    for (const uint32_t ref : {kScoutB, kScoutC, kScoutG}) {
      const WorldPoint arrival{int32_t(goal.x - (cx - w.at(ref).x)), int32_t(goal.y - (cy - w.at(ref).y))};
      ExpectNear(o.units.at(ref), arrival, kCell, "framed unit");
    }
    ExpectNear(o.units.at(kFactory), w.at(kFactory), 0, "factory");
    EXPECT_EQ(o.hashes, out["again"].hashes) << "the same script played differently";
    EXPECT_GT(CursorPixels(o.last, rest, MoveGreen), 10u) << "no move cursor over free ground";
  }
#ifndef VOSTRAK_E2E_SHORT_FORMS
  {
    const Outcome& o = out["spread"];
    EXPECT_EQ(o.selection, (std::vector<uint32_t>{kScoutC, kScoutD}));
    // Both go for the point itself; the later one stops beside the first.
    ExpectNear(o.units.at(kScoutC), meet, 0x1000, "spread scout");
    ExpectNear(o.units.at(kScoutD), meet, 0x1000, "spread scout D");
  }
  {
    const Outcome& o = out["threshold"];
    EXPECT_TRUE(o.selection.empty());
    ExpectNear(o.units.at(kTankA), near, kCell, "23 pixels: moved");
    ExpectNear(o.units.at(kScoutB), w.at(kScoutB), 0, "24 pixels: not moved");
  }
  {
    const Outcome& o = out["modifiers"];
    EXPECT_EQ(o.selection, (std::vector<uint32_t>{kForeignScout}));
    EXPECT_GT(std::abs(o.units.at(kTankA).y - scoutGoal.y), 4000) << "the tank toggled out was ordered";
    // The scout keeps the offset it got beside the tank: removals leave offsets.
    const int32_t offsetX = int32_t((int64_t(w.at(kTankA).x) + w.at(kScoutB).x) / 2 - w.at(kScoutB).x);
    const int32_t offsetY = int32_t((int64_t(w.at(kTankA).y) + w.at(kScoutB).y) / 2 - w.at(kScoutB).y);
    ExpectNear(o.units.at(kScoutB), {scoutGoal.x - offsetX, scoutGoal.y - offsetY}, kCell, "toggled in");
    EXPECT_GT(CursorPixels(o.last, px.at(kForeignScout), OtherGold), 10u) << "no other-unit cursor";
  }
  {
    const Outcome& o = out["ctrl"];
    EXPECT_TRUE(o.selection.empty());
    EXPECT_NEAR(o.units.at(kTankA).groundX, target.x, kCell);
    EXPECT_NEAR(o.units.at(kTankA).groundY, target.y, kCell);
    // It fires where it stands (a step or two of its drive settling aside).
    ExpectNear(o.units.at(kTankA), w.at(kTankA), 2 * kCell, "ground attack: no move");
  }
#endif

}

}  // namespace
