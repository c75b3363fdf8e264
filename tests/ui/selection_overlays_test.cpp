// The map view's overlays on test01 in-process: the frame tables and their
// checks, the gauge and bar arithmetic, and which pictures the status frames,
// the rubber band and the hover frame draw (every picture goes through the
// overlay draw table, which the tests record).
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <vector>

#include "graphics/blitters.h"
#include "graphics/fonts.h"
#include "graphics/images.h"
#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/file_services.h"
#include "support/level_start.h"
#include "support/temp_folder.h"
#include "ui/ingame/game_widget_routines.h"
#include "ui/ingame/selection.h"
#include "ui/ingame/selection_overlays.h"
#include "world/factory.h"
#include "world/terrain_queries.h"
#include "world/module_instances.h"
#include "world/world_pick.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"
#include "graphics/scene.h"
#include "session/level_files.h"
#include "shared/session_values.h"

namespace {

// Checks the overlays at three levels: frame tables built in memory, the arithmetic of gauges and
// bars, and drawing on a started level. For the drawing tests the fixture installs draw functions
// that append picture set, frame number and position to one shared list, so a test clears the
// list, calls an overlay and compares what was asked for instead of pixels. The last test puts the
// real routines in their place and reads a surface. The overlays work on process globals such as
// the local player, the selection and the player records, so the level must be started before the
// graphics are loaded, and TearDown releases them in the opposite direction.
enum : UnitRef { kTankA = 1, kScoutB = 2, kFactory = 3, kEnemyE = 6 };

// Builds a table whose bytes are all zero except the frame numbers. An entry of 16 bytes follows a
// header of 4 and keeps its frame number at its byte 4, so the number of entry 0 lies at byte 8
// and that of entry 1 at byte 24.
std::vector<uint8_t> Table(uint32_t entries, uint32_t frame = 0) {
  std::vector<uint8_t> t(OVERLAY_TABLE_HEADER + OVERLAY_FRAME_BYTES * entries, 0);
  for (uint32_t i = 0; i < entries; ++i) WriteU32(&t[OVERLAY_TABLE_HEADER + OVERLAY_FRAME_BYTES * i + 4], frame);
  return t;
}

// Changes the frame number of one entry and leaves its other bytes alone. The entry must already
// be in the table, which is not grown.
void SetEntryFrame(std::vector<uint8_t>& t, uint32_t entry, uint32_t frame) {
  WriteU32(&t[OVERLAY_TABLE_HEADER + OVERLAY_FRAME_BYTES * entry + 4], frame);
}

TEST(OverlayFrameTable, SizeCountAndEveryPictureOfAnEntryInsideTheSet) {
  constexpr uint32_t kFrames = 100;
  // The smallest table that passes. With frame 0 in every entry even the gauge and the bars fit
  // into 100 pictures, so each variant below fails or passes by its one change.
  std::vector<uint8_t> ok = Table(OVERLAY_MIN_ENTRIES);
  std::vector<uint8_t> ragged = ok;
  ragged.push_back(0);
  std::vector<uint8_t> gaugeAtEnd = ok, gaugePast = ok, barAtEnd = ok, barPast = ok, plainPast = ok;
  // A gauge entry stands for its own picture and the 17 fills behind it. 100 - 1 - 17 = 82 puts
  // the last fill at picture 99, the end of the set; 83 on the next line would need picture 100.
  SetEntryFrame(gaugeAtEnd, OVERLAY_POWER_GAUGE, kFrames - 1 - GAUGE_LEVELS);
  SetEntryFrame(gaugePast, OVERLAY_POWER_GAUGE, kFrames - GAUGE_LEVELS);
  // A bar uses 10 pictures counted from its frame number: 90 reaches picture 99, while 91 would
  // reach 100. The second case uses a queue entry, so that the check is seen to cover more than
  // the health bar.
  SetEntryFrame(barAtEnd, OVERLAY_HEALTH_BAR, kFrames - BAR_PICTURES);
  SetEntryFrame(barPast, OVERLAY_QUEUE_LEFT, kFrames - BAR_PICTURES + 1);
  // A plain entry needs just its own picture, so the first bad number is the count itself.
  SetEntryFrame(plainPast, OVERLAY_GROUP_NUMBER, kFrames);
  std::vector<uint8_t> wrap = ok;
  SetEntryFrame(wrap, OVERLAY_PROGRESS_BAR, 0xFFFFFFFFu);  // + 9 must not wrap into the set
  const struct {
    const char* what;
    std::vector<uint8_t> table;
    bool good;
  } cases[] = {
      {"0x1A entries", ok, true},
      {"more entries", Table(40), true},
      {"header only", Table(0), false},
      {"0x19 entries", Table(OVERLAY_MIN_ENTRIES - 1), false},
      {"size not 4 + 16 n", ragged, false},
      {"short of the header", {1, 2}, false},
      {"gauge's 17 fills end at the last frame", gaugeAtEnd, true},
      {"gauge's last fill past the set", gaugePast, false},
      {"bar's 10 pictures end at the last frame", barAtEnd, true},
      {"queue bar past the set", barPast, false},
      {"plain entry past the set", plainPast, false},
      {"frame number near 2^32", wrap, false},
  };
  for (const auto& c : cases) {
    // The check gets the size in bytes and the number of pictures in the set, so it can refuse a
    // table before anything is drawn from it.
    const Status s = CheckOverlayFrameTable(c.table.data(), uint32_t(c.table.size()), kFrames);
    EXPECT_EQ(s.Ok(), c.good) << c.what;
    if (!c.good) {
      EXPECT_EQ(s.error, ERROR_GFX_INVALID) << c.what;
    }
  }
}

TEST(OverlayArithmetic, GaugeLevelsAndBarFillsClampAndTreatNoMaximumAsFull) {
  // The figures fit 1 + 16 * value / maximum rounded down: 50 of 100 gives 1 + 8 = 9, and 1 of 3
  // gives 1 + 5 = 6. An empty gauge thus still shows level 1, and a value above the maximum stays
  // at 17.
  const std::tuple<uint32_t, uint32_t, uint32_t> levels[] = {
      // maximum, value, level
      {0, 0, 17}, {0, 5, 17}, {100, 0, 1}, {100, 100, 17}, {100, 500, 17}, {100, 50, 9},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 17},  // the products need 64 bits
      {3, 1, 6},
  };
  for (const auto& [maximum, value, level] : levels)
    EXPECT_EQ(OverlayGaugeLevel(maximum, value), level) << maximum << " " << value;

  // Colour step and width both round to the nearest: half of 41 pixels is 20.5 and gives 21, and a
  // third of 10 gives 3. On the colour scale of 6, half is step 3 and a third step 2. Just under
  // half of the largest maximum still gives step 3 and 500 of 1000 pixels. A negative inner width
  // gives width 0 but leaves the colour step as it is.
  const std::tuple<uint32_t, uint32_t, int32_t, uint32_t, int32_t> fills[] = {
      // maximum, value, inner width, colour step, filled width
      {0, 0, 40, 6, 40},  {100, 0, 40, 0, 0},   {100, 100, 40, 6, 40}, {100, 250, 40, 6, 40},
      {100, 50, 41, 3, 21}, {3, 1, 10, 2, 3},   {0xFFFFFFFFu, 0x7FFFFFFFu, 1000, 3, 500},
      {100, 50, -5, 3, 0},  // a rectangle narrower than the caps
  };
  for (const auto& [maximum, value, inner, step, width] : fills) {
    const BarFill f = OverlayBarFill(maximum, value, inner);
    EXPECT_EQ(f.step, step) << maximum << " " << value;
    EXPECT_EQ(f.width, width) << maximum << " " << value;
  }
}

// One recorded draw call. Surface and clip rectangle are left out, and the comparison covers set,
// frame and position, so whole lists can be compared, order included.
struct Drawn {
  const GfxResource* set;
  uint32_t frame;
  int32_t x, y;
  bool operator==(const Drawn&) const = default;
};
// Shared by all tests and only ever appended to by the recorders, so it has to be cleared before
// the call a test wants to look at.
std::vector<Drawn> Recorded;

void RecordDraw(PixelSurface*, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y, ClipRect) {
  Recorded.push_back({gfx, frame, x, y});
}
// The tiled size is dropped, so two lists that compare equal agree on where a tiled picture
// starts, not on how far it reaches.
void RecordTile(PixelSurface*, const GfxResource* gfx, uint32_t frame, int32_t x, int32_t y, int32_t, int32_t,
                ClipRect) {
  Recorded.push_back({gfx, frame, x, y});
}

class Overlays : public ::testing::Test {
 protected:
  void SetUp() override {
    level = test_support::StartTestLevel("test01");
    ASSERT_TRUE(level.ok);
    view = level.view;
    // The view covers 640 x 480 from the origin, the same area as the clip rectangle that most of
    // the tests pass.
    view->Left = view->Top = 0;
    view->Right = 640;
    view->Bottom = 480;
    ASSERT_TRUE(LoadFonts().Ok());
    InstallSelectionRoutines();
    ASSERT_TRUE(LoadOverlayGraphics(&ParticipantState(0)->Selection).Ok());
    InstallSelectionOverlayRoutines();
    // Which units count as own depends on this: player 1 owns the scout and the factory used
    // below.
    LocalPlayer = 1;
    OverlayDrawVectors = {RecordDraw, RecordTile};
    Recorded.clear();
  }
  void TearDown() override {
    OverlayDrawVectors = {};
    FreeOverlayGraphics();
    // TearDown also runs when SetUp stopped at a failed assertion, so the unit pool may not exist.
    // The units are destroyed while the level is still loaded, because DestroyUnit needs its view.
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    UnloadLevel(view);
  }
  // The pictures one status frame draws around a fixed rectangle.
  std::vector<uint32_t> FramePictures(UnitRef unit) {
    Recorded.clear();
    // The four numbers are top, left, bottom and right, so the frame is 60 pixels wide and 40
    // high.
    DrawUnitStatusOverlay({0, 0, 640, 480}, 100, 100, 140, 160, UnitAt(unit));
    std::vector<uint32_t> frames;
    for (const Drawn& d : Recorded) frames.push_back(d.frame);
    return frames;
  }
  static bool Has(const std::vector<uint32_t>& frames, uint32_t picture) {
    return std::find(frames.begin(), frames.end(), picture) != frames.end();
  }
  // Translates an entry of the table into the picture it names in the select set; the recorded
  // frames are picture numbers, not entry numbers.
  uint32_t Picture(uint32_t entry) const { return ReadOverlayFrame(SelectOverlays, entry).Frame; }
  WorldObject* Object(UnitRef r) const { return UnitObject(view, UnitAt(r)); }
  // Player 1's camera of the level, as the level start sets it, so that the
  // units project onto the screen.
  void UseLevelCamera() {
    WorldView* v = view;
    v->DistanceMinimum = 0x8000;
    v->DistanceMaximum = 0x13000;
    v->PitchMinimum = -0x3c00;
    v->PitchMaximum = -0x1800;
    const uint8_t* image = level.image.data();
    const uint32_t block = PlayerBlockOffset(1);
    // One word packs two angles, the low half taken as unsigned and the high half as signed.
    // 0xD0004000 would give 0x4000 and -0x3000; without the int16_t cast the second would come out
    // positive and outside the negative pitch limits set above.
    const uint32_t angles = ReadU32(image + block + LPB_ANGLES);
    SetViewCameraPosition(v, ReadS32(image + block + LPB_EYE_X), ReadS32(image + block + LPB_EYE_Y),
                          ReadS32(image + block + LPB_EYE_Z));
    SetViewCameraAngles(v, ReadS32(image + block + LPB_DISTANCE), int32_t(angles & 0xffff),
                        int32_t(int16_t(angles >> 16)), 2);
    RetargetViewOnTerrain(v);
    CommitViewZoom(v);
    // Copies eye, distance, angles and zoom out of the view, so it has to come after the calls
    // that settle them.
    SetCamera(v->EyeX, v->EyeY, v->EyeZ, v->NearDistance, v->Yaw, v->Pitch, v->ZoomShift);
    SetViewport(0, 0, 640, 480);
  }

  // Keeps the level's file image as well as the view; UseLevelCamera reads the player's block from
  // it.
  test_support::StartedLevel level;
  WorldView* view = nullptr;
};

TEST_F(Overlays, AForeignUnitShowsItsHealthAndPlainFrameAnOwnOneItsGroupAndPower) {
  const std::vector<uint32_t> foreign = FramePictures(kEnemyE);
  for (uint32_t entry : {OVERLAY_BOTTOM_RIGHT, OVERLAY_BOTTOM_LEFT, OVERLAY_TOP_RIGHT, OVERLAY_TOP_LEFT,
                         OVERLAY_TOP_EDGE, OVERLAY_RIGHT_EDGE, OVERLAY_LEFT_EDGE, OVERLAY_HEALTH_BAR})
    EXPECT_TRUE(Has(foreign, Picture(entry))) << "entry " << entry;
  // A whole unit: the health bar's fullest fill colour.
  EXPECT_TRUE(Has(foreign, Picture(OVERLAY_HEALTH_BAR) + BAR_FILL_FIRST + BAR_FILL_STEPS));
  // Group and power are for the owner's eyes. In place of the group number the foreign unit has
  // the plain bottom left corner checked above.
  EXPECT_FALSE(Has(foreign, Picture(OVERLAY_GROUP_NUMBER)));
  EXPECT_FALSE(Has(foreign, Picture(OVERLAY_POWER_GAUGE)));

  // The third group and a slot in its middle, so the scout is found only if the search goes
  // through all groups and past empty slots.
  PlayerRecords[1].ControlGroups[2][5] = kScoutB;
  const std::vector<uint32_t> grouped = FramePictures(kScoutB);
  EXPECT_TRUE(Has(grouped, Picture(OVERLAY_GROUP_NUMBER)));
  // The group number takes the place of the plain corner, so exactly one of the two is drawn; with
  // the scout out of the group the corner returns.
  EXPECT_FALSE(Has(grouped, Picture(OVERLAY_BOTTOM_LEFT)));
  EXPECT_TRUE(Has(grouped, Picture(OVERLAY_POWER_GAUGE)));  // the scout draws power
  PlayerRecords[1].ControlGroups[2][5] = 0;
  const std::vector<uint32_t> ungrouped = FramePictures(kScoutB);
  EXPECT_FALSE(Has(ungrouped, Picture(OVERLAY_GROUP_NUMBER)));
  EXPECT_TRUE(Has(ungrouped, Picture(OVERLAY_BOTTOM_LEFT)));
}

TEST_F(Overlays, TopBarsFollowTheRootAndItsWeaponAndAFactoryShowsItsQueue) {
  ModuleInstance* factory = ModuleAt(UnitAt(kFactory)->RootModule);
  // Sets up an idle factory with one army in its queue: the production field at 0 decides that
  // nothing is being built, whatever the slots hold.
  factory->KindState[FACTORY_SLOT_FIRST] = 0xF0;
  factory->KindState[FACTORY_FILLED] = 1;
  factory->KindState[FACTORY_PRODUCTION] = 0;
  StatusTopBar bar = UnitStatusTopBar(UnitAt(kFactory));
  EXPECT_EQ(bar.kind, TopBarKind::Edge);  // idle: the plain edge, the queue all the same
  EXPECT_TRUE(bar.queue);
  EXPECT_EQ(bar.queueFilled, 1u);
  const std::vector<uint32_t> idle = FramePictures(kFactory);
  EXPECT_TRUE(Has(idle, Picture(OVERLAY_QUEUE_RIGHT)));
  EXPECT_TRUE(Has(idle, Picture(OVERLAY_QUEUE_LEFT) + BAR_FILL_FIRST + BAR_FILL_STEPS));  // one lit segment
  // The queue stands where the plain right edge would be, so the edge must not be drawn as well.
  EXPECT_FALSE(Has(idle, Picture(OVERLAY_RIGHT_EDGE)));

  factory->KindState[FACTORY_PRODUCTION] = 1;
  factory->KindState[1] = 30;  // progress of
  factory->KindState[2] = 60;  // the build time
  bar = UnitStatusTopBar(UnitAt(kFactory));
  EXPECT_EQ(bar.kind, TopBarKind::Factory);
  EXPECT_EQ(bar.value, 30u);
  EXPECT_EQ(bar.maximum, 60u);
  EXPECT_TRUE(Has(FramePictures(kFactory), Picture(OVERLAY_PROGRESS_BAR)));

  // The tank's gun (reload 60) half way through its countdown.
  ModuleInstance* tank = ModuleAt(UnitAt(kTankA)->RootModule);
  tank->Slots[0].Module->MountState[2] = 45;
  bar = UnitStatusTopBar(UnitAt(kTankA));
  EXPECT_EQ(bar.kind, TopBarKind::Reload);
  // The bar shows the time already served, not the time left: 60 - 45 = 15.
  EXPECT_EQ(bar.value, 15u);
  EXPECT_EQ(bar.maximum, 60u);
  tank->Slots[0].Module->MountState[2] = 900;  // past the reload time: empty, not negative
  EXPECT_EQ(UnitStatusTopBar(UnitAt(kTankA)).value, 0u);

  // The gun's countdown is still at 900 here, so this also shows that research comes before
  // reloading when both could fill the bar.
  tank->Flags |= MODULE_RESEARCH_UNPAID;
  tank->ResearchProgress = 7;
  tank->ResearchDuration = 70;
  bar = UnitStatusTopBar(UnitAt(kTankA));
  EXPECT_EQ(bar.kind, TopBarKind::Research);
  EXPECT_EQ(bar.value, 7u);
  tank->Flags &= ~MODULE_RESEARCH_UNPAID;
}

TEST_F(Overlays, SelectedUnitsShowWhileSeenOrRememberedAndTheHoverFrameUsesTheInfoSet) {
  AddUnitToSelection(UnitAt(kTankA), CurrentSelection);
  WorldObject* tank = Object(kTankA);
  UseLevelCamera();
  // Being seen now or being remembered is enough to draw, but the clear flag cancels the memory.
  // With none of the flags the unit stays selected and yet gets no frame.
  const struct {
    uint32_t flags;
    bool drawn;
  } cases[] = {
      {OBJECT_VISIBLE_NOW, true},
      {OBJECT_REMEMBERED, true},
      {OBJECT_REMEMBERED | OBJECT_REMEMBERED_CLEAR, false},
      {0, false},
  };
  const uint32_t kept = tank->Flags;
  for (const auto& c : cases) {
    // Replaces only the three flags under test and keeps the object's others, so the cases differ
    // in nothing else.
    tank->Flags = (kept & ~uint32_t(OBJECT_VISIBLE_NOW | OBJECT_REMEMBERED | OBJECT_REMEMBERED_CLEAR)) | c.flags;
    Recorded.clear();
    WorldViewOverlays.DrawSelectionOverlays(view);
    EXPECT_EQ(!Recorded.empty(), c.drawn) << "flags " << c.flags;
  }
  tank->Flags = kept;

  Recorded.clear();
  DrawUnitStatusOverlay({0, 0, 640, 480}, 100, 100, 140, 160, UnitAt(kEnemyE));
  // Kept as the pattern for the end of the test. The entries include the picture set, so a set
  // left swapped after the hover call would break the comparison.
  const std::vector<Drawn> withSelect = Recorded;
  ASSERT_FALSE(withSelect.empty());
  EXPECT_EQ(withSelect.front().set, SelectOverlays.Images);
  // The hover overlay swaps the info set in for its call, and back.
  Recorded.clear();
  WorldViewOverlays.DrawHoverOverlay(view, UnitAt(kEnemyE));
  for (const Drawn& d : Recorded) EXPECT_EQ(d.set, InfoOverlays.Images);
  Recorded.clear();
  DrawUnitStatusOverlay({0, 0, 640, 480}, 100, 100, 140, 160, UnitAt(kEnemyE));
  EXPECT_EQ(Recorded, withSelect);
}

TEST_F(Overlays, ARubberBandDrawsTheSameWhicheverWayItWasDragged) {
  // Drags from the press point to the current point and returns the pictures of that one call.
  const auto band = [&](int32_t pressX, int32_t pressY, int32_t x, int32_t y) {
    view->DragPressX = pressX;
    view->DragPressY = pressY;
    view->DragCurrentX = x;
    view->DragCurrentY = y;
    Recorded.clear();
    WorldViewOverlays.DrawDragFrame(view);
    return Recorded;
  };
  const std::vector<Drawn> downRight = band(100, 80, 300, 200);
  EXPECT_EQ(downRight.size(), 8u);
  EXPECT_EQ(band(300, 200, 100, 80), downRight);
  // Here only the vertical direction is reversed, so the two axes must be put in order separately.
  // All three drags come to the same rectangle, from 100, 80 to 300, 200.
  EXPECT_EQ(band(100, 200, 300, 80), downRight);
  // The top-left corner sits up and left of the band's corner by its size.
  const ImageSize corner = GraphicsVectors.GetImageSize(SelectOverlays.Images, PICTURE_DRAG_TOP_LEFT).value;
  EXPECT_TRUE(std::find(downRight.begin(), downRight.end(),
                        Drawn{SelectOverlays.Images, PICTURE_DRAG_TOP_LEFT, 100 - corner.Width, 80 - corner.Height}) !=
              downRight.end());
}

TEST_F(Overlays, ADamagedTableFailsTheLoadNamingTheFileAndKeepsNothing) {
  // Gives up the graphics SetUp has loaded, so that the null pointers checked below are the result
  // of the failed load.
  FreeOverlayGraphics();
  test_support::TempFolder folder;
  const std::filesystem::path game = std::filesystem::current_path();
  std::filesystem::create_directories(folder.Join("gfx/panel"));
  for (const char* name : {"select.gfx", "info.gfx", "info.dat"})
    std::filesystem::copy_file(game / "gfx/panel" / name, folder.Join(std::string("gfx/panel/") + name));
  // One entry too few, which is enough for the table check to refuse it; the other three files are
  // good copies.
  const std::vector<uint8_t> short_ = Table(OVERLAY_MIN_ENTRIES - 1);
  (void)folder.Write("gfx/panel/select.dat", std::string(short_.begin(), short_.end()));
  // Disk files are looked for beside the program first: here only in the copy.
  char16_t kept[FILE_PATH_UNITS];
  std::copy(std::begin(ProgramDirectory), std::end(ProgramDirectory), kept);
  ProgramDirectory[0] = 0;
  std::filesystem::current_path(folder.Path());
  const Status loaded = LoadOverlayGraphics(&ParticipantState(0)->Selection);
  // The working directory and the program directory are put back before the first assertion, since
  // a failed ASSERT_TRUE returns at once and would leave the following tests in the temporary
  // folder.
  std::filesystem::current_path(game);
  std::copy(std::begin(kept), std::end(kept), ProgramDirectory);
  ASSERT_TRUE(loaded.Failed());
  EXPECT_EQ(loaded.error, ERROR_GFX_INVALID);
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"gfx\\panel\\select.dat");
  // The picture file itself was in order, but its images are not kept when the table beside it is
  // refused, and neither is the info set.
  EXPECT_EQ(SelectOverlays.Images, nullptr);
  EXPECT_EQ(SelectOverlays.Table, nullptr);
  EXPECT_EQ(InfoOverlays.Images, nullptr);
  // Nothing to draw with: the overlays draw nothing.
  Recorded.clear();
  DrawUnitStatusOverlay({0, 0, 640, 480}, 100, 100, 140, 160, UnitAt(kEnemyE));
  EXPECT_TRUE(Recorded.empty());
}

TEST_F(Overlays, ABuildButtonShowsTheBestProgressOfTheOwnProducersOfItsTable) {
  ModuleInstance* factory = ModuleAt(UnitAt(kFactory)->RootModule);
  factory->KindState[0] = 0xF0;  // the army in the making
  factory->KindState[1] = 15;    // progress
  factory->KindState[2] = 60;    // build time
  factory->KindState[FACTORY_PRODUCTION] = 1;
  ProductionShown shown = BestProductionProgress(0xF0, 2);
  EXPECT_TRUE(shown.found);
  // 15 of 60 is 25 percent.
  EXPECT_EQ(shown.percent, 25u);
  EXPECT_FALSE(BestProductionProgress(0xF0, 1).found);  // the first table is the army supplies'
  // The table is right but the factory is making another army, so number and table must both
  // match.
  EXPECT_FALSE(BestProductionProgress(0xF2, 2).found);
  factory->KindState[2] = 0;  // no build time: done
  EXPECT_EQ(BestProductionProgress(0xF0, 2).percent, 100u);
  factory->Flags |= MODULE_UNPOWERED;
  // The lack of power is reported beside the progress; it does not make the producer disappear.
  EXPECT_TRUE(BestProductionProgress(0xF0, 2).unpowered);
  factory->Flags &= ~MODULE_UNPOWERED;
  LocalPlayer = 2;  // another player's factory counts for nothing
  EXPECT_FALSE(BestProductionProgress(0xF0, 2).found);
  LocalPlayer = 1;
  // The slot still names 0xF0, but an idle factory does not count as a producer.
  factory->KindState[FACTORY_PRODUCTION] = 0;
  EXPECT_FALSE(BestProductionProgress(0xF0, 2).found);
}

TEST_F(Overlays, StatisticsRowsReadTheirPlayerRecordFigures) {
  PlayerRecord& r = PlayerRecords[2];
  r.DevelopmentScore = 40;
  r.CombatScore = -7;
  r.ExploredPercent = 12;
  r.TotalIncomeBShifted = 300;
  r.BuildingsDestroyed = 9;
  // Pairs of row kind and expected value. Kind 5 is the sum of the two scores, 40 - 7 = 33, and
  // kind 11 gives the stored income as it is, 300. Kind 2 yields 0.
  const std::tuple<uint32_t, int32_t> rows[] = {{3, 40}, {4, -7}, {5, 33}, {8, 12}, {11, 300}, {17, 9}, {2, 0}};
  for (const auto& [kind, value] : rows) EXPECT_EQ(StatPanelPlayerValue(2, kind), value) << kind;
  // There is no player 9, so the answer is 0 for a kind that has a figure for player 2.
  EXPECT_EQ(StatPanelPlayerValue(9, 3), 0);
}

TEST_F(Overlays, CellMarkersTakeEveryFourthVertexInFrontAndMarksSkipWhatIsOffTheField) {
  FieldMap* field = view->Field;
  ASSERT_NE(field, nullptr);
  FieldCell* cells = FieldCells(field);
  const uint32_t count = field->Width * field->Height;
  std::vector<uint32_t> kept(count);
  for (uint32_t i = 0; i < count; ++i) {
    kept[i] = cells[i].Flags;
    cells[i].Flags |= CELL_GROUND_NEAR;  // all behind the near plane but these
  }
  // Brings one cell back into sight with the given flags and sets its place on the screen. Screen
  // positions have 12 fractional bits, so column 5 lands at x = 50 and row 9 at y = 90.
  const auto open = [&](uint32_t column, uint32_t row, uint32_t flags) {
    FieldCell& c = cells[row * field->Width + column];
    c.Flags = (c.Flags & ~uint32_t(CELL_GROUND_NEAR)) | flags;
    c.WaterDepth = -1;
    c.GroundScreenX = int32_t(column * 10) << 12;
    c.GroundScreenY = int32_t(row * 10) << 12;
  };
  open(1, 1, 0);
  open(5, 1, CELL_RESOURCE_B);
  open(2, 2, CELL_RESOURCE_A | CELL_NO_OUTFLOW);  // not on the grid of every fourth vertex
  open(5, 9, CELL_NO_INFLOW);
  // Returns what was drawn since the last call and empties the list, so each marker routine is
  // judged on its own pictures.
  const auto pictures = [] {
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> out;
    for (const Drawn& d : Recorded) out.emplace_back(d.frame, d.x, d.y);
    Recorded.clear();
    return out;
  };
  const ImageSize cell = GraphicsVectors.GetImageSize(SelectOverlays.Images, PICTURE_CELL).value;
  Recorded.clear();
  WorldViewOverlays.DrawCellMarkers(view);
  using P = std::tuple<uint32_t, int32_t, int32_t>;
  const int32_t cx = cell.Width / 2, cy = cell.Height / 2;
  // The grid takes columns and rows 1, 5, 9 and so on, so the cell at 2, 2 is missing although it
  // is in sight. Each picture is centred by taking off half its size.
  EXPECT_EQ(pictures(), (std::vector<P>{{PICTURE_CELL, 10 - cx, 10 - cy}, {PICTURE_CELL, 50 - cx, 10 - cy},
                                         {PICTURE_CELL, 50 - cx, 90 - cy}}));
  WorldViewOverlays.DrawCellKindMarkers(view);
  std::vector<P> kinds = pictures();
  // The kind markers are not bound to the grid: the cell at 2, 2 comes first, then the one at 5,
  // 9.
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_EQ(std::get<0>(kinds[0]), uint32_t(PICTURE_NO_OUTFLOW));
  EXPECT_EQ(std::get<0>(kinds[1]), uint32_t(PICTURE_NO_INFLOW));
  // Zone 1 finds the cell with CELL_RESOURCE_B at 5, 1, and zone 0 further down finds the one with
  // CELL_RESOURCE_A at 2, 2.
  WorldViewOverlays.DrawZoneMarkers(view, 1);
  std::vector<P> zones = pictures();
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(std::get<0>(zones[0]), uint32_t(PICTURE_ZONE_B));
  WorldViewOverlays.DrawZoneMarkers(view, 0);
  zones = pictures();
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(std::get<0>(zones[0]), uint32_t(PICTURE_ZONE_A));
  for (uint32_t i = 0; i < count; ++i) cells[i].Flags = kept[i];

  // Editor marks, lattice points in 20.12: one on the field in sight, one off it.
  UseLevelCamera();
  // 20u << 12 is the lattice position 20.0. The values are cast to int32_t before the minus is
  // applied, because negating the unsigned number would not give a negative one.
  const EditorMark marks[] = {{int32_t(20u << 12), int32_t(12u << 12)}, {-int32_t(500u << 12), int32_t(3u << 12)}};
  view->MarkList = const_cast<EditorMark*>(marks);
  // The list is already in place, so drawing nothing shows that the count alone decides.
  view->MarkCount = 0;
  WorldViewOverlays.DrawEditorMarks(view);
  EXPECT_TRUE(pictures().empty());
  view->MarkCount = 2;
  WorldViewOverlays.DrawEditorMarks(view);
  const std::vector<P> drawn = pictures();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(std::get<0>(drawn[0]), uint32_t(PICTURE_EDITOR_MARK));
  // The marks are a local array, so the view must not keep the pointer beyond the test.
  view->MarkList = nullptr;
  view->MarkCount = 0;
}

TEST_F(Overlays, TheGroupCornerShowsTheGroupNumberItself) {
  // Real drawing into a 32-bit surface of the level's size.
  std::vector<uint32_t> pixels(320 * 200);
  // The surface borrows the vector's memory, 4 bytes for each pixel.
  PixelSurface surface{320, 200, 4, reinterpret_cast<uint8_t*>(pixels.data())};
  PixelSurface* kept = DisplaySurface;
  DisplaySurface = &surface;
  SetPixelChannelMasks(0xff0000, 0xff00, 0xff);
  ASSERT_TRUE(InitPixelFormat(0, 0, 0, 0).Ok());
  InstallDrawingRoutines32();
  // Replaces the recorders with the real routines. The entries are copied as they stand at this
  // moment, so the 32-bit routines have to be installed first.
  OverlayDrawVectors = {GraphicsVectors.DrawImage, GraphicsVectors.TileImage};
  const auto corner = [&](uint32_t group) {
    std::fill(pixels.begin(), pixels.end(), 0u);
    // Groups are stored from 0 and shown from 1: group 3 is index 2. The slot is emptied right
    // after drawing, so the scout is never in two groups at once.
    PlayerRecords[1].ControlGroups[group - 1][0] = kScoutB;
    DrawUnitStatusOverlay({0, 0, 320, 200}, 50, 100, 120, 200, UnitAt(kScoutB));
    PlayerRecords[1].ControlGroups[group - 1][0] = 0;
    // The number frame's box below the left end of the bottom edge.
    const OverlayFrame e = ReadOverlayFrame(SelectOverlays, OVERLAY_GROUP_NUMBER);
    const ImageSize size = GraphicsVectors.GetImageSize(SelectOverlays.Images, e.Frame).value;
    std::vector<uint32_t> box;
    // 120 is the bottom and 100 the left side of the frame drawn above; the entry's own offsets
    // lead from that corner to the number's picture.
    for (int32_t y = 120 + e.Y; y < 120 + e.Y + size.Height; ++y)
      for (int32_t x = 100 + e.X; x < 100 + e.X + size.Width; ++x) box.push_back(pixels[size_t(y) * 320 + size_t(x)]);
    return box;
  };
  const std::vector<uint32_t> three = corner(3), five = corner(5), threeAgain = corner(3);
  // Different numbers must give different pixels, while drawing 3 a second time must repeat the
  // first result, so the difference comes from the number and not from what an earlier drawing
  // left behind.
  EXPECT_NE(three, five);
  EXPECT_EQ(three, threeAgain);
  // The surface and its pixels end with this function, so the global pointer has to go back first.
  DisplaySurface = kept;
}

}  // namespace
