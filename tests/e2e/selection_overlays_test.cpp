// The real binary headless on test01 in virtual time: a click on the own
// factory frames it in the select set's green, the cursor on a foreign scout
// frames that in the info set's blue, and a rubber band dragged down-right
// looks as one dragged up-left over the same rectangle. The unit pixels come
// from the level's own camera, computed in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "graphics/models.h"
#include "graphics/scene.h"
#include "platform/bytes.h"
#include "session/level_files.h"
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

// Turns pixels projected in-process into mouse input for one run of the game, then looks for
// overlay colours in the frames that run writes. The layout supplies both the points the script
// clicks and the places the pixel counters search, so the level's camera here has to match the one
// in the running game. The script adds up its own delays, and that total sets how many steps the
// game plays. The frames are then read in name order, because the two bands are told apart by the
// band-free frames between them.
constexpr int kStartMs = 4000;
constexpr int kHoldMs = 2000;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kMapViewWidth = kWidth - 160;  // the side panel of the 640 x 480 set on the right
enum : uint32_t { kFactory = 3, kForeignScout = 8 };

struct Point {
  int x = 0, y = 0;
};

// Screen pixels, not world positions. When ok is false the map may be empty, so check it before
// calling units.at, which throws on a missing key.
struct Layout {
  std::map<uint32_t, Point> units;
  Point empty;
  bool ok = false;
};

// The static initialiser starts the level once, and later calls reuse its result, a failed start
// included. The camera is aimed before any projection, since the pixels depend on it.
const Layout& LevelLayout() {
  static Layout layout = [] {
    Layout out;
    InstallTerrainQueries();
    InstallDriveRoutines();
    const test_support::StartedLevel level = test_support::StartTestLevel("test01");
    if (!level.ok) return out;
    WorldView* v = level.view;
    test_support::AimLevelCamera(v, level.image.data());
    for (const uint32_t ref : {kFactory, kForeignScout}) {
      const ProjectedPoint s = test_support::UnitBodyPixel(UnitAt(ref));
      out.units[ref] = {s.x, s.y};
    }
    // A world point for the bands, lifted to the surface height there so that its projection lands
    // on the drawn ground; height 0 stands in if the query fails.
    const int32_t ex = 66000, ey = -36000;
    const HeightResult z = GetSurfaceHeightForView(v, ex, ey);
    const ProjectedPoint e = ProjectWorldPoint({ex, ey, z.ok ? z.height : 0});
    out.empty = {e.x, e.y};
    out.ok = true;
    return out;
  }();
  return layout;
}

// Builds the input text with one event per line, each led by the milliseconds since the previous
// event.
class Script {
 public:
  Script() { pending_ = kStartMs; }
  void Wait(int ms) { pending_ += ms; }
  void MoveTo(Point p) {
    // Moves are relative, so at_ has to follow the cursor from the screen's centre. From 320,240 a
    // move to 240,40 is written as "move -80 -200".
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
  // A band held still for a while before its release.
  void Band(Point from, Point to) {
    MoveTo(from);
    Down();
    // Four equal parts that end exactly on the far corner: for a band 100 wide and 60 high the
    // offsets are 25,15, 50,30, 75,45 and 100,60.
    for (int i = 1; i <= 4; ++i) MoveTo({from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
    Wait(kHoldMs);
    Up();
  }
  // Counts the trailing wait too, which no event has carried into the text yet.
  int Ms() const { return elapsed_ + pending_; }
  const std::string& Text() const { return text_; }

 private:
  void Emit(const std::string& event) {
    text_ += std::to_string(pending_) + " " + event + "\n";
    // The delay is spent by the event just written; without the reset the next line would wait for
    // it again.
    elapsed_ += pending_;
    pending_ = 0;
  }
  std::string text_;
  Point at_{kWidth / 2, kHeight / 2};
  int pending_ = 0, elapsed_ = 0;
};

// The 16-bit display rounds the pictures' colours.
bool SelectGreen(uint32_t p) { return (p >> 8 & 0xff) > 200 && (p >> 16 & 0xff) < 100 && (p & 0xff) < 100; }
bool InfoBlue(uint32_t p) {
  const uint32_t r = p >> 16 & 0xff, g = p >> 8 & 0xff, b = p & 0xff;
  return b > 230 && g > 150 && g < 210 && r < 130;
}
// Near white, with room for rounding: 0xF8FCF8 passes. Red above 200 keeps it apart from the green
// and blue tests, which want red below 100 and 130.
bool BandColour(uint32_t p) { return (p >> 16 & 0xff) > 200 && (p >> 8 & 0xff) > 240 && (p & 0xff) > 200; }

// Searches a square of 2 * radius pixels a side, clipped to the frame, so a point near or beyond
// an edge gives a smaller count or zero.
template <typename Accept>
uint32_t CountAround(const host::PresentedFrame& f, Point at, int radius, Accept accept) {
  uint32_t n = 0;
  for (int y = std::max(0, at.y - radius); y < std::min(int(f.height), at.y + radius); ++y)
    for (int x = std::max(0, at.x - radius); x < std::min(int(f.width), at.x + radius); ++x)
      n += accept(f.rgb[size_t(y) * f.width + x]) ? 1 : 0;
  return n;
}

// Band-coloured pixels along the middle of a rectangle's outline (the corners,
// where the cursor stands, left out), as one string of marks.
std::string BandMarks(const host::PresentedFrame& f, Point a, Point b) {
  const int left = std::min(a.x, b.x), right = std::max(a.x, b.x), top = std::min(a.y, b.y),
            bottom = std::max(a.y, b.y);
  std::string marks;
  const auto mark = [&](int x, int y) {
    // A pixel outside the frame still adds a '.', so the length depends on the rectangle alone and
    // two strings compare place by place.
    marks += x >= 0 && y >= 0 && x < int(f.width) && y < int(f.height) && BandColour(f.rgb[size_t(y) * f.width + x])
                 ? '#'
                 : '.';
  };
  for (int x = left + 20; x < right - 20; ++x)
    for (int d = -4; d < 4; ++d) {
      mark(x, top + d);
      mark(x, bottom + d);
    }
  for (int y = top + 20; y < bottom - 20; ++y)
    for (int d = -4; d < 4; ++d) {
      mark(left + d, y);
      mark(right + d, y);
    }
  return marks;
}

TEST(SelectionOverlaysEndToEnd, FramesShowInTheirSetsAndABandLooksTheSameBothWays) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Hundreds of checked frames a run: past CTest's limit under the thread
  // checker; the plain and the address-checked builds play it.
  GTEST_SKIP() << "long form only";
#endif
  const Layout& layout = LevelLayout();
  ASSERT_TRUE(layout.ok);
  const Point factory = layout.units.at(kFactory), foreign = layout.units.at(kForeignScout);
  // A rectangle of 100 x 60 pixels around the empty ground. BandMarks then yields 60 * 16 + 20 *
  // 16 = 1280 marks.
  const Point bandA{layout.empty.x - 50, layout.empty.y - 30}, bandB{layout.empty.x + 50, layout.empty.y + 30};

  Script s;
  s.MoveTo(factory);
  s.Down();
  s.Up();
  s.Wait(kHoldMs);
  s.MoveTo({foreign.x, foreign.y});
  s.Wait(kHoldMs);
  s.Band(bandA, bandB);
  // Takes the cursor away between the bands, so that frames without a band separate the two.
  s.MoveTo({kMapViewWidth / 2, 40});
  s.Wait(kHoldMs);
  s.Band(bandB, bandA);
  s.MoveTo({kMapViewWidth / 2, 40});
  s.Wait(kHoldMs);

  test_support::TempFolder folder;
  test_support::GameOptions options;
  options.arguments = {"-NOINTRO", "-KARTE=test01"};
  options.inputScript = s.Text();
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = "100";
  // The script has no close event, so the step count bounds the run. Its 21700 ms plus 2000 spare,
  // at 20 steps a second, make 474 steps.
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string((s.Ms() + 2000) * 20 / 1000);
  const std::string frames = folder.Join("frames");
  std::filesystem::create_directories(frames);
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "20";
  options.timeoutMs = 540000;
  const test_support::GameRun run = test_support::RunGame(options);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Copied ahead of the picture checks, so the frames are kept even when one of those fails.
  if (const char* keep = std::getenv("VOSTRAK_E2E_KEEP_FRAMES"))
    std::filesystem::copy(frames, std::string(keep) + "/selection_overlays",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(frames))
    if (entry.path().filename().string().rfind("frame-", 0) == 0) names.push_back(entry.path().string());
  // Directory order is unspecified, while the grouping into runs below needs the frames in
  // sequence.
  std::sort(names.begin(), names.end());
  ASSERT_GT(names.size(), 20u);

  bool factoryFramed = false, foreignHovered = false;
  std::vector<std::vector<std::string>> bands(1);  // runs of frames that show the band
  for (const std::string& name : names) {
    host::PresentedFrame f;
    ASSERT_TRUE(host::ReadPng(name, f)) << name;
    // One matching frame anywhere in the run is enough, as each overlay shows only during part of
    // the script.
    factoryFramed = factoryFramed || CountAround(f, factory, 30, SelectGreen) >= 20;
    foreignHovered = foreignHovered || CountAround(f, foreign, 30, InfoBlue) >= 10;
    const std::string marks = BandMarks(f, bandA, bandB);
    // More than an eighth of the marks, here over 160 of 1280, so a few stray bright pixels do not
    // count as a band.
    const bool band = std::count(marks.begin(), marks.end(), '#') > int(marks.size() / 8);
    // The first frame without a band closes a filled run by opening an empty one; further such
    // frames add nothing.
    if (band) bands.back().push_back(marks);
    else if (!bands.back().empty()) bands.emplace_back();
  }
  EXPECT_TRUE(factoryFramed) << "no green frame around the selected factory";
  EXPECT_TRUE(foreignHovered) << "no blue info frame around the hovered foreign scout";
  // A band-free ending leaves an empty run at the back, which would spoil the count of two.
  bands.erase(std::remove_if(bands.begin(), bands.end(), [](const auto& r) { return r.empty(); }), bands.end());
  ASSERT_EQ(bands.size(), 2u) << "two held bands";
  const std::vector<std::string>& downRight = bands[0];
  const std::vector<std::string>& upLeft = bands[1];
  // The last frame of each run comes from the end of its hold, when the band has reached its full
  // size, rather than from the drag.
  EXPECT_EQ(downRight.back(), upLeft.back());
}

}  // namespace
