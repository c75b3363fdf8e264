// The game window tick's own rules: the ambient and music voices by the sound
// setting, the level countdown's caption text, the camera's bounds and the
// held camera keys' limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel_vectors.h"
#include "platform/keyboard_input.h"
#include "platform/locks_random.h"
#include "platform/settings.h"
#include "platform/sound_driver.h"
#include "resources/field_map.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "shared/world_object.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/game_window_frame.h"
#include "world/level_triggers.h"
#include "world/world_objects.h"
#include "world/world_view.h"

namespace {

// Counts the calls that reach CountPlay; SetUp and PlaysOver both set it back to zero.
uint32_t PlayCount = 0;
Result<SoundVoice> CountPlay(RightLevel, LeftLevel, SampleHandle*) {
  ++PlayCount;
  return Failure(0);  // no voice: the countdown starts again after it
}
bool NeverPlaying(SoundVoice) { return false; }

// Runs the tick functions against replaced global tables: SetUp saves the sound vectors and the
// settings pointer and size before overwriting them, and TearDown puts them back.
class GameWindowFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SoundVectors;
    savedSettings_ = KernelVectors.Settings;
    savedRead_ = KernelVectors.SettingsBytesRead;
    std::memset(&settings_, 0, sizeof settings_);
    KernelVectors.Settings = &settings_;
    KernelVectors.SettingsBytesRead = SETTINGS_BLOCK_SIZE;
    SoundVectors.PlaySample = CountPlay;
    SoundVectors.IsVoicePlaying = NeverPlaying;
    PlayCount = 0;
    for (LevelSampleSet* set : {&AmbientSamples, &MusicSamples}) {
      *set = {};
      // The loop variable is a reference to the pointer, so the assignment fills the set itself.
      // With a handle in every slot, only the setting and the wait decide whether a sample is
      // played.
      for (SampleHandle*& sample : set->Samples) sample = SilentSampleHandle();
    }
    ResetGameWindowFrame();
    std::memset(KeyDownTable, 0, sizeof KeyDownTable);
    // The level's music numbers 20 to 23: the calm range, which scores above 0
    // in a view without units.
    header_.assign(LEV_MUSIC + 16, 0);
    // Each number takes four bytes, low byte first; the upper three stay zero from the assign
    // above.
    for (uint32_t k = 0; k < 4; ++k) header_[LEV_MUSIC + 4 * k] = uint8_t(20 + k);
    std::memset(static_cast<void*>(&view_), 0, sizeof view_);
    pool_.assign(16, WorldObject{});
    // The view is given the pool's address, so pool_ must not be resized after this call.
    SetViewObjectPool(&view_, pool_.data(), uint32_t(pool_.size()));
    LevelHeaderCopy = header_.data();
    LevelHeaderSize = uint32_t(header_.size());
  }
  void TearDown() override {
    SoundVectors = saved_;
    KernelVectors.Settings = savedSettings_;
    KernelVectors.SettingsBytesRead = savedRead_;
    AmbientSamples = MusicSamples = {};
    // The header pointer refers to a vector owned by the fixture or by a test, so it must not
    // outlive them.
    LevelHeaderCopy = nullptr;
    LevelHeaderSize = 0;
    std::memset(KeyDownTable, 0, sizeof KeyDownTable);
  }
  // Returns the plays of this run alone. The waits and the current track are not reset here, so
  // successive calls in one test continue from each other.
  uint32_t PlaysOver(uint32_t frames, uint32_t soundBits) {
    SetSettingDword(soundBits, SettingOffset{0x20});
    PlayCount = 0;
    for (uint32_t f = 1; f <= frames; ++f) UpdateAmbientAndMusic(&view_);
    return PlayCount;
  }

  std::vector<uint8_t> header_;
  WorldView view_;
  std::vector<WorldObject> pool_;
  SoundVectorTable saved_;
  SettingsBlock settings_;
  SettingsBlock* savedSettings_ = nullptr;
  uint32_t savedRead_ = 0;
};

TEST_F(GameWindowFrameTest, SoundOffStartsNoAmbientOrMusic) {
  EXPECT_EQ(PlaysOver(400, 0), 0u);
  EXPECT_EQ(CurrentMusicTrack, -1);
  // 1 to 64 frames of wait, then a sample: several of each over 400 frames.
  EXPECT_GE(PlaysOver(400, SOUND_EFFECTS_ON), 6u);
  EXPECT_EQ(CurrentMusicTrack, -1);
  EXPECT_GE(PlaysOver(400, SOUND_MUSIC_ON), 6u);
  // The track is set although CountPlay fails each time, so it doesn't depend on getting a voice.
  EXPECT_GE(CurrentMusicTrack, 0);
}

TEST_F(GameWindowFrameTest, MissingSamplesAreNeverPlayed) {
  AmbientSamples = MusicSamples = {};
  // Both sound bits are on, so the zero count comes from the emptied sets and not from the
  // setting.
  EXPECT_EQ(PlaysOver(400, SOUND_EFFECTS_ON | SOUND_MUSIC_ON), 0u);
  EXPECT_EQ(CurrentMusicTrack, -1);
}

TEST_F(GameWindowFrameTest, TheFirstRunningCountdownIsShownAsMinutesAndSeconds) {
  std::vector<uint8_t> header(LEVEL_TRIGGERS_AT + TRIGGER_SLOTS * TRIGGER_BYTES, 0);
  // Writes one trigger record: the condition code sits above bit 0 of the first byte, the
  // remaining steps in bytes 8 to 11, low byte first.
  auto trigger = [&](uint32_t slot, uint32_t code, int32_t steps) {
    uint8_t* t = &header[LEVEL_TRIGGERS_AT + slot * TRIGGER_BYTES];
    t[0] = uint8_t(code << 1);
    for (int b = 0; b < 4; ++b) t[8 + b] = uint8_t(uint32_t(steps) >> (8 * b));
  };
  LevelHeaderCopy = header.data();
  LevelHeaderSize = uint32_t(header.size());
  char16_t text[CLOCK_TEXT_UNITS];
  EXPECT_FALSE(FormatLevelCountdown(text, CLOCK_TEXT_UNITS));
  trigger(2, TRIGGER_COUNTDOWN, 0);      // run out: not shown
  trigger(3, TRIGGER_EXPLORED, 999);     // another condition
  // At 20 steps a second, 1519 steps are 75 whole seconds, shown as 01:15; the 19 left over are
  // dropped. Slot 6 has less time left but comes later, so it isn't chosen.
  trigger(5, TRIGGER_COUNTDOWN, 20 * 75 + 19);
  trigger(6, TRIGGER_COUNTDOWN, 20 * 5);
  ASSERT_TRUE(FormatLevelCountdown(text, CLOCK_TEXT_UNITS));
  EXPECT_EQ(std::u16string(text), u"01:15");
  trigger(5, TRIGGER_COUNTDOWN, 20 * 60 * 120);  // past 99 minutes: held at 99
  ASSERT_TRUE(FormatLevelCountdown(text, CLOCK_TEXT_UNITS));
  EXPECT_EQ(std::u16string(text), u"99:00");
  // The bytes are still there; the size alone must stop the search.
  LevelHeaderSize = LEVEL_TRIGGERS_AT;  // a short header holds none
  EXPECT_FALSE(FormatLevelCountdown(text, CLOCK_TEXT_UNITS));
}

TEST_F(GameWindowFrameTest, TheCameraTargetStaysWithinEightStepsOfTheField) {
  std::vector<uint8_t> block(sizeof(FieldMap), 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(block.data());
  field->Width = 64;
  field->Height = 64;
  WorldView view{};
  view.Field = field;
  // Row 10, column 20: inside.
  view.TargetY = -1999 * 10;
  // A column is 2305 wide, and each row shifts X by a further 1152, so column 20 of row 10 lies at
  // 46100 + 11520 = 57620.
  view.TargetX = 2305 * 20 + 1152 * 10;
  EXPECT_FALSE(KeepCameraNearField(&view));
  // Column 100 of a 64-wide field: moved back to 72 (64 + 8), the eye with it.
  view.TargetX = 2305 * 100 + 1152 * 10;
  view.EyeX = view.TargetX + 500;
  EXPECT_TRUE(KeepCameraNearField(&view));
  EXPECT_EQ(view.TargetX, 2305 * 72 + 1152 * 10);
  EXPECT_EQ(view.EyeX, view.TargetX + 500);
  // The corrected target lies exactly on the limit, which counts as inside, so a second call
  // changes nothing.
  EXPECT_FALSE(KeepCameraNearField(&view));
}

TEST_F(GameWindowFrameTest, HomeAndEndZoomWithinTheViewsLimits) {
  WorldView view{};
  view.DistanceMinimum = 0x8000;
  view.DistanceMaximum = 0x9000;
  view.PitchMinimum = -0x3c00;
  view.PitchMaximum = -0x1800;
  view.Pitch = -0x2000;
  view.TargetDistance = view.CurrentDistance = 0x8800;
  KeyDownTable[KEY_END & 0xff] = 1;
  ApplyHeldCameraKeys(&view);
  EXPECT_EQ(view.TargetDistance, 0x9000);
  ApplyHeldCameraKeys(&view);
  EXPECT_EQ(view.TargetDistance, 0x9000);
  KeyDownTable[KEY_END & 0xff] = 0;
  KeyDownTable[KEY_HOME & 0xff] = 1;
  // Four calls must cover the whole range from 0x9000 down to 0x8000 and then hold there.
  for (int i = 0; i < 4; ++i) ApplyHeldCameraKeys(&view);
  EXPECT_EQ(view.TargetDistance, 0x8000);
  KeyDownTable[KEY_HOME & 0xff] = 0;
  KeyDownTable[KEY_PAGE_UP & 0xff] = 1;
  for (int i = 0; i < 20; ++i) ApplyHeldCameraKeys(&view);
  EXPECT_EQ(view.Pitch, -0x3c00);
  KeyDownTable[KEY_PAGE_UP & 0xff] = 0;
  KeyDownTable[KEY_INSERT & 0xff] = 1;
  view.Yaw = 0x200;
  ApplyHeldCameraKeys(&view);
  // One call turns by 0x400: 0x200 - 0x400 wraps in 16 bits to 0xfe00.
  EXPECT_EQ(view.Yaw, 0xfe00);  // turns through 0
}

}  // namespace
