/*
 * Checks the level arithmetic of world sounds and the life of looping slots without a sound
 * driver. The fixture replaces the driver entries in SoundVectors with recorders, so a test acts
 * through the world sound functions and then reads from Calls what they asked of the driver, and
 * in what order. The memory manager must be up before the slot table is allocated, and goes down
 * only after the table is freed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "world/world_sound.h"

namespace {

// SoundVectors that record what the world sound asks of the driver.
struct Call {
  char what;  // p play, l play looped, s stop, v levels, f free
  uint32_t left, right;
};
std::vector<Call> Calls;
uint8_t VoiceBytes[4];
// The voice and the sample are mere addresses: the recorders hand them out or ignore them and
// never read the bytes behind them.
SoundVoice TheVoice = reinterpret_cast<SoundVoice>(&VoiceBytes[0]);
uint8_t SampleBytes[sizeof(SampleHandle)];
SampleHandle* TheSample = reinterpret_cast<SampleHandle*>(SampleBytes);

// The driver takes right before left while Call stores left first, so the recorders turn the order
// round.
Result<SoundVoice> RecordPlay(RightLevel r, LeftLevel l, SampleHandle*) {
  Calls.push_back({'p', l.value, r.value});
  return TheVoice;
}
Result<SoundVoice> RecordLoop(RightLevel r, LeftLevel l, SampleHandle*) {
  Calls.push_back({'l', l.value, r.value});
  return TheVoice;
}
void RecordStop(SoundVoice) { Calls.push_back({'s', 0, 0}); }
void RecordLevels(RightLevel r, LeftLevel l, SoundVoice) { Calls.push_back({'v', l.value, r.value}); }
void RecordFree(SampleHandle*) { Calls.push_back({'f', 0, 0}); }
// Creation leaves no entry in Calls, so the counts below hold only what follows it.
Result<SampleHandle*> MakePcm(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*) { return TheSample; }

class WorldSoundTest : public ::testing::Test {
 protected:
  // Copied when the fixture is constructed, before SetUp changes an entry, so TearDown has the
  // real table even if an ASSERT ends SetUp early.
  SoundVectorTable saved = SoundVectors;
  void SetUp() override {
    ASSERT_TRUE(InitMemoryManagerSized(ARENA_SIZE));
    ASSERT_TRUE(AllocLoopingSoundTable().Ok());
    SoundVectors.PlaySample = RecordPlay;
    SoundVectors.PlaySampleLooped = RecordLoop;
    SoundVectors.StopVoice = RecordStop;
    SoundVectors.SetVoiceLevels = RecordLevels;
    SoundVectors.FreePcmSound = RecordFree;
    SoundVectors.CreatePcmSound = MakePcm;
    Calls.clear();
    WorldSoundVolume = WORLD_SOUND_FULL;
    SwapStereoChannels = 0;
    // Heading 0x4000 is a quarter turn: +y lies ahead and x runs from side to side.
    SetSoundListener(0, 0, 0, 0x4000, 0);
  }
  void TearDown() override {
    SoundVectors = saved;
    FreeLoopingSoundTable();
    ShutdownMemoryManager();
  }
};

TEST_F(WorldSoundTest, DistanceAttenuatesAndDirectionPans) {
  const WorldSoundLevels ahead = WorldSoundLevelsAt({0, 1000, 0}, 0x8000, 2000);  // half the range ahead
  ASSERT_TRUE(ahead.audible);
  // About 23170 of 32768; the 60 leaves room for rounding.
  EXPECT_NEAR(double(ahead.left), 0x8000 * 0.7071, 60);
  EXPECT_EQ(ahead.left, ahead.right);
  EXPECT_FALSE(WorldSoundLevelsAt({0, 2000, 0}, 0x8000, 2000).audible);  // exactly at the range
  const WorldSoundLevels side = WorldSoundLevelsAt({-500, 0, 0}, 0x8000, 2000);
  const WorldSoundLevels other = WorldSoundLevelsAt({500, 0, 0}, 0x8000, 2000);
  ASSERT_TRUE(side.audible && other.audible);
  // One side on one channel only, the other on the other.
  EXPECT_TRUE((side.left > 0x4000 && side.right < 0x100) || (side.right > 0x4000 && side.left < 0x100));
  EXPECT_EQ(side.left, other.right);
  EXPECT_EQ(side.right, other.left);
  SwapStereoChannels = 1;
  const WorldSoundLevels swapped = WorldSoundLevelsAt({-500, 0, 0}, 0x8000, 2000);
  EXPECT_EQ(swapped.left, side.right);
  WorldSoundVolume = 0;
  EXPECT_FALSE(WorldSoundLevelsAt({0, 10, 0}, 0x8000, 2000).audible);
}

TEST_F(WorldSoundTest, AnUntouchedLoopGoesSilentAfterItsTickAndComesBack) {
  const Result<LoopingSoundSlot*> slot = CreateLoopingSoundFromMemory(4, 22050, 16, 1, nullptr);
  ASSERT_TRUE(slot.Ok());
  // The order matters: the reset drops last tick's request, the sound must be asked for again, and
  // the update turns the difference into driver calls. The four ticks below give start, levels,
  // stop, start.
  const auto tick = [&](bool audible) {
    ResetLoopingSoundVolumes();
    if (audible) SetLoopingSoundAt(2000, 0x8000, {0, 100, 0}, slot.value, nullptr);
    UpdateLoopingSounds();
  };
  tick(true);
  tick(true);
  tick(false);
  tick(true);
  ASSERT_EQ(Calls.size(), 4u);
  EXPECT_EQ(Calls[0].what, 'l');
  EXPECT_EQ(Calls[1].what, 'v');
  EXPECT_EQ(Calls[2].what, 's');
  EXPECT_EQ(Calls[3].what, 'l');
  PlaySoundAt(2000, 0x8000, {0, 100, 0}, slot.value);
  PlaySoundAt(2000, 0x8000, {0, 5000, 0}, slot.value);  // out of range
  EXPECT_EQ(Calls.size(), 5u);
  // The loop is still sounding here, so only the last call is checked; a stop may come before the
  // free.
  FreeLoopingSoundFromMemory(slot.value);
  EXPECT_EQ(Calls.back().what, 'f');
}

TEST_F(WorldSoundTest, AFullTableRefusesAndFreesTheNewSample) {
  for (uint32_t i = 0; i < LOOPING_SOUND_SLOTS; ++i)
    ASSERT_TRUE(CreateLoopingSoundFromMemory(4, 22050, 16, 1, nullptr).Ok()) << i;
  Calls.clear();
  const Result<LoopingSoundSlot*> more = CreateLoopingSoundFromMemory(4, 22050, 16, 1, nullptr);
  // The sample exists before the table is found to be full, so the refusal has to free it or it
  // would leak.
  EXPECT_TRUE(more.Failed());
  EXPECT_EQ(more.error, ERROR_TABLE_FULL);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].what, 'f');
}

}  // namespace
