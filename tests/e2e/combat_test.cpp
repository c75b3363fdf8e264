// The real binary headless on battle01 in virtual time, played with the
// mouse: a frame over the whole map view selects player 1's army, a Ctrl
// click tells it to fire at that point of the ground, a short click of the
// camera button clears the selection, while the armies fight
// (turrets turn and fire, shells and artillery rounds fly, hits explode and
// dent the ground, damaged units smoke). Two runs of the script write the
// same state hashes and draw the same last frame;
// VOSTRAK_E2E_KEEP_FRAMES=dir keeps every tenth frame of the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/ddraw.h"
#include "support/level_camera.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

constexpr int kStartMs = 4000;
constexpr int kStepsPerSecond = 20;
constexpr int kVkControl = 0x11;
constexpr uint32_t kArmyTank = 0x011, kTankHitPoints = 1600;

#ifdef VOSTRAK_E2E_SHORT_FORMS
constexpr int kSettleMs = 3000;
#else
constexpr int kSettleMs = 12000;  // the fight after the order
#endif

struct Point {
  int x = 0, y = 0;
};

class Script {
 public:
  Script() { pending_ = kStartMs; }
  void Wait(int ms) { pending_ += ms; }
  void MoveTo(Point p) {
    Emit("move " + std::to_string(p.x - at_.x) + " " + std::to_string(p.y - at_.y));
    at_ = p;
    Wait(300);
  }
  void Click(Point p, int button = 0) {
    MoveTo(p);
    Emit("down " + std::to_string(button));
    Wait(200);
    Emit("up " + std::to_string(button));
    Wait(300);
  }
  void CtrlClick(Point p) {
    MoveTo(p);
    Emit("key " + std::to_string(kVkControl));
    Wait(200);
    Click(p);
    Emit("keyup " + std::to_string(kVkControl));
    Wait(200);
  }
  // A drag of the first button, in steps so that the view sees it move.
  void Drag(Point from, Point to) {
    MoveTo(from);
    Emit("down 0");
    Wait(200);
    for (int i = 1; i <= 4; ++i) MoveTo({from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
    Emit("up 0");
    Wait(300);
  }
  int Steps() const { return (elapsed_ + pending_) * kStepsPerSecond / 1000; }
  const std::string& Text() const { return text_; }

 private:
  void Emit(const std::string& event) {
    text_ += std::to_string(pending_) + " " + event + "\n";
    elapsed_ += pending_;
    pending_ = 0;
  }
  std::string text_;
  Point at_{test_support::kLevelScreenWidth / 2, test_support::kLevelScreenHeight / 2};
  int pending_ = 0, elapsed_ = 0;
};

struct UnitLine {
  uint32_t army = 0, owner = 0, attack = 0, hits = 0;
  int32_t x = 0, y = 0, groundX = 0, groundY = 0;
};

std::vector<uint32_t> Selection(const std::string& dump) {
  std::vector<uint32_t> refs;
  const size_t at = dump.find("selection 0:");
  if (at == std::string::npos) return refs;
  std::istringstream words(dump.substr(at + 12, dump.find('\n', at) - at - 12));
  for (uint32_t ref = 0; words >> ref;) refs.push_back(ref);
  return refs;
}

std::map<uint32_t, UnitLine> Units(const std::string& dump) {
  std::map<uint32_t, UnitLine> units;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, skip;
    uint32_t ref = 0;
    UnitLine u;
    if (!(words >> word) || word != "unit") continue;
    words >> ref >> skip >> std::hex >> u.army >> std::dec >> skip >> u.owner >> skip >> u.x >> u.y >> skip >> std::hex >>
        u.attack >> std::dec >> skip >> u.groundX >> u.groundY >> skip >> skip >> skip >> u.hits;
    units[ref] = u;
  }
  return units;
}

using test_support::ReadText;

test_support::RunningGame Start(const test_support::TempFolder& folder, const std::string& name, const Script& script,
                                const char* every) {
  test_support::GameOptions options;
  options.arguments = {"-NOINTRO", "-KARTE=battle01"};
  options.inputScript = script.Text();
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = "50";
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(script.Steps());
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  const std::string frames = folder.Join(name + "-frames");
  std::filesystem::create_directories(frames);
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = every;
  return test_support::StartGame(options);
}

TEST(CombatEndToEnd, MouseOrdersOnBattle01FightAndTwoRunsWriteTheSameHashes) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Hundreds of costly frames: past CTest's limit under the thread checker.
  GTEST_SKIP() << "long form only";
#endif
  constexpr int kEdge = 12;
  const Point middle{test_support::kLevelMapViewWidth / 2, test_support::kLevelScreenHeight / 2};
  Script script;
  script.Drag({kEdge, kEdge}, {test_support::kLevelMapViewWidth - kEdge, test_support::kLevelScreenHeight - kEdge});
  script.CtrlClick(middle);
  script.Click(middle, 1);
  script.Wait(kSettleMs);

  test_support::TempFolder folder;
  const char* keep = std::getenv("VOSTRAK_E2E_KEEP_FRAMES");
  test_support::RunningGame first = Start(folder, "a", script, keep != nullptr ? "10" : "1000000");
  test_support::RunningGame second = Start(folder, "b", script, "1000000");
  const test_support::GameRun a = test_support::WaitGame(first, 540000);
  const test_support::GameRun b = test_support::WaitGame(second, 540000);
  ASSERT_EQ(a.exitCode, 0) << a.output;
  ASSERT_EQ(b.exitCode, 0) << b.output;
  if (keep != nullptr)
    std::filesystem::copy(folder.Join("a-frames"), std::string(keep) + "/combat",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);

  const std::string hashes = ReadText(folder.Join("a.hash"));
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), script.Steps());
  EXPECT_EQ(hashes, ReadText(folder.Join("b.hash")));
  const std::string dump = ReadText(folder.Join("a.dump"));
  EXPECT_EQ(dump, ReadText(folder.Join("b.dump")));

  const std::map<uint32_t, UnitLine> units = Units(dump);
  // The frame took player 1's army and the Ctrl click gave every armed unit
  // of it one point of the ground to fire at (the buildings have no gun);
  // the camera button's click cleared the selection.
  EXPECT_TRUE(Selection(dump).empty()) << dump;
  std::map<std::pair<int32_t, int32_t>, uint32_t> grounds;
  for (const auto& [ref, u] : units) {
    if (u.groundX == 0 && u.groundY == 0) continue;
    EXPECT_EQ(u.owner, 1u) << ref;
    ++grounds[{u.groundX, u.groundY}];
  }
  ASSERT_EQ(grounds.size(), 1u) << dump;
  EXPECT_GE(grounds.begin()->second, 5u) << dump;
  // The armies fought: tanks of both sides took hits.
  for (const uint32_t player : {1u, 2u}) {
    uint32_t hit = 0;
    for (const auto& [ref, u] : units) hit += u.owner == player && u.army == kArmyTank && u.hits < kTankHitPoints;
    EXPECT_GT(hit, 0u) << player << "\n" << dump;
  }
  host::PresentedFrame last, again;
  ASSERT_TRUE(host::ReadPng(folder.Join("a-frames/last.png"), last));
  ASSERT_TRUE(host::ReadPng(folder.Join("b-frames/last.png"), again));
  EXPECT_TRUE(last.rgb == again.rgb) << "the same game drew another last frame";
}

}  // namespace
