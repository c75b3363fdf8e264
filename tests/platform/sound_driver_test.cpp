/*
 * Drives the sound driver through the SoundVectors table, first with its silent defaults and then
 * with the entries InitSoundDriver installs. Samples are encoded tones or raw PCM built in memory;
 * they are loaded, played as voices, and checked by voice state, by live buffer counts, or by the
 * frames that SDL's disk driver wrote. SoundVectors, the loaded libraries and the environment are
 * shared by the whole process, so the fixture resets them around each case. A recording has to be
 * set up before the driver starts and read after it shuts down.
 */
#include "platform/sound_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/dsound.h"
#include "host/libraries.h"
#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/libraries.h"
#include "platform/resource_header.h"
#include "platform/samples.h"
#include "support/arena.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

constexpr RightLevel kRightFull{LEVEL_FULL};
constexpr LeftLevel kLeftFull{LEVEL_FULL};

bool Playing(SoundVoice voice) { return SoundVectors.IsVoicePlaying(voice); }

// Waits (at most a few seconds) until no voice of the list plays.
void WaitUntilSilent(std::initializer_list<SoundVoice> voices) {
  // 500 rounds of 10 ms give about five seconds.
  for (int i = 0; i < 500; ++i) {
    bool any = false;
    for (SoundVoice v : voices) any = any || Playing(v);
    if (!any) return;
    std::this_thread::sleep_for(10ms);
  }
  // FAIL returns from this helper alone; the calling test goes on with the failure recorded.
  FAIL() << "voices still playing";
}

// Builds a mono sine and encodes it into a buffer of the largest size the encoder may need, then
// cuts that to the size reported. The amplitude must fit 16 bits.
std::vector<uint8_t> EncodeTone(uint32_t frames, double hz, double amplitude) {
  std::vector<int16_t> mono(frames);
  for (uint32_t i = 0; i < frames; ++i)
    mono[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / SAMPLE_FRAMES_PER_SECOND)));
  std::vector<uint8_t> resource(SampleEncodedCapacity(frames));
  const Result<uint32_t> size = EncodeSample(resource.data(), uint32_t(resource.size()), mono.data(), frames);
  EXPECT_TRUE(size.Ok());
  resource.resize(size.value);
  return resource;
}

// Stereo 16-bit frames as CreatePcmSound takes them.
std::vector<uint8_t> Pcm(const std::vector<int16_t>& left, const std::vector<int16_t>& right) {
  // A frame is four bytes, left at 4 * i and right at 4 * i + 2. The right side must be at least
  // as long as the left.
  std::vector<uint8_t> bytes(left.size() * 4);
  for (size_t i = 0; i < left.size(); ++i) {
    WriteU16(&bytes[4 * i], uint16_t(left[i]));
    WriteU16(&bytes[4 * i + 2], uint16_t(right[i]));
  }
  return bytes;
}

// Gives each case the silent vectors and freshly resolved imports. Cases that want real voices
// call Start themselves, so that a recording or an absent library can be arranged before it.
class SoundDriverTest : public test_support::ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    // The variable is cleared and read again before the imports are resolved, so that libraries
    // one case hides are present for the next.
    unsetenv("VOSTRAK_HOST_ABSENT");
    host::ReloadAbsentLibraries();
    ASSERT_TRUE(ResolveStaticImports().Ok());
    SoundVectors = SilentSoundVectors;
  }
  void TearDown() override {
    // The driver goes down before its libraries are freed. Some cases have shut it down already,
    // so a second shutdown must be accepted.
    ShutdownSoundDriver();
    SoundVectors = SilentSoundVectors;
    FreeAllLibraries();
    unsetenv("VOSTRAK_HOST_ABSENT");
    host::ReloadAbsentLibraries();
    ArenaTest::TearDown();
  }
  void Start() { ASSERT_TRUE(InitSoundDriver().Ok()); }
  SampleHandle* Load(const std::vector<uint8_t>& resource) {
    const Result<SampleHandle*> sample = SoundVectors.LoadSample(resource.data(), uint32_t(resource.size()));
    EXPECT_TRUE(sample.Ok());
    return sample.value;
  }
  // The bytes are taken as 22050 Hz, 16 bits and two channels, the layout that Pcm builds.
  SampleHandle* LoadPcm(const std::vector<uint8_t>& bytes) {
    const Result<SampleHandle*> sample =
        SoundVectors.CreatePcmSound(uint32_t(bytes.size()), 22050, 16, 2, bytes.data());
    EXPECT_TRUE(sample.Ok());
    return sample.value;
  }
};

// Records what the mixer plays through SDL's disk driver while it lives.
class DiskRecording {
 public:
  // SDL picks its driver from the environment when audio is opened, so this object must exist
  // before Start is called.
  DiskRecording() : path_(folder_.Join("played.raw")) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
  }
  // The variable is set to the dummy driver, not to whatever it held before.
  ~DiskRecording() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  // The frames written, once the driver is shut down (the device closed).
  void Read(std::vector<int16_t>& left, std::vector<int16_t>& right) const {
    const std::string bytes = test_support::TempFolder::Read(path_);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // A trailing piece shorter than a frame is left out.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      left.push_back(int16_t(ReadU16(p + i)));
      right.push_back(int16_t(ReadU16(p + i + 2)));
    }
  }

 private:
  // Declared before path_, because members are initialised in this order and path_ is made from
  // the folder.
  test_support::TempFolder folder_;
  std::string path_;
};

TEST(SoundLevels, VolumeAndPanFollowTheDecibelTable) {
  // Values are in hundredths of a decibel, and halving the index costs about 1000: 128 gives 0, 64
  // gives -1000, 32 gives -2000 and 1, seven halvings down, gives -7000. Index 0 has no such value
  // and takes DirectSound's minimum, -10000.
  EXPECT_EQ(DecibelTable[0], -10000);
  EXPECT_EQ(DecibelTable[1], -7000);
  EXPECT_EQ(DecibelTable[11], -3540);
  EXPECT_EQ(DecibelTable[32], -2000);
  EXPECT_EQ(DecibelTable[64], -1000);
  EXPECT_EQ(DecibelTable[103], -314);
  EXPECT_EQ(DecibelTable[115], -154);
  EXPECT_EQ(DecibelTable[127], -11);
  EXPECT_EQ(DecibelTable[128], 0);
  const struct {
    uint32_t left, right;
    int32_t volume, pan;
  } cases[] = {
      {0x8000, 0x8000, 0, 0},         {0x4000, 0x2000, -1000, -1000}, {0, 0x8000, 0, 10000},
      {0x8000, 0, 0, -10000},         {0x80, 0xff, -10000, 0},        {0, 0, -10000, 0},
      {0xffffffff, 0x8000, 0, 0},     // above full counts as full instead of reading past the table
      {0x4000, 0x90000, 0, 1000},
  };
  // A level's index is the level divided by 256. Left 0x4000 is index 64 (-1000) and right 0x2000
  // is index 32 (-2000): the volume is the louder of the two, -1000, and the pan is right minus
  // left, -1000. Levels under 0x100, such as 0x80 and 0xff, both fall to index 0.
  for (const auto& c : cases) {
    const VoiceVolumePan v = VolumePanForLevels(RightLevel{c.right}, LeftLevel{c.left});
    EXPECT_EQ(v.volume, c.volume) << std::hex << c.left << " " << c.right;
    EXPECT_EQ(v.pan, c.pan) << std::hex << c.left << " " << c.right;
  }
}

TEST_F(SoundDriverTest, WithoutDirectSoundTheSilentDefaultsServe) {
  const struct {
    const char* absent;
    uint32_t error;
  } cases[] = {{"DSOUND", ERROR_LIBRARY_LOAD}, {"DSOUND!DirectSoundCaptureEnumerateA", ERROR_LIBRARY_ENTRY}};
  // A missing library and a missing entry point in a present library must fail with different
  // numbers. Both failures leave the silent vectors in place, which the calls below go through.
  for (const auto& c : cases) {
    setenv("VOSTRAK_HOST_ABSENT", c.absent, 1);
    host::ReloadAbsentLibraries();
    const Status start = InitSoundDriver();
    EXPECT_TRUE(start.Failed()) << c.absent;
    EXPECT_EQ(start.error, c.error) << c.absent;
  }
  const Result<SampleHandle*> sample = SoundVectors.LoadSample(nullptr, 0);
  EXPECT_TRUE(sample.Ok());
  EXPECT_EQ(sample.value, SilentSampleHandle());
  EXPECT_TRUE(SoundVectors.CreatePcmSound(0, 0, 0, 0, nullptr).Ok());
  // The silent voice is handed out as a success, yet it never counts as playing, so callers need
  // no special case for a machine without sound.
  const Result<SoundVoice> voice = SoundVectors.PlaySample(kRightFull, kLeftFull, sample.value);
  EXPECT_TRUE(voice.Ok());
  EXPECT_TRUE(SoundVectors.PlaySampleLooped(kRightFull, kLeftFull, sample.value).Ok());
  EXPECT_FALSE(SoundVectors.IsVoicePlaying(voice.value));
  SoundVectors.SetVoiceLevels(kRightFull, kLeftFull, voice.value);
  SoundVectors.StopVoice(voice.value);
  SoundVectors.StopAllVoices();
  SoundVectors.FreeSample(sample.value);
  SoundVectors.FreePcmSound(sample.value);
  const VoiceQuery query = SoundVectors.QueryVoice(voice.value);
  EXPECT_EQ(query.first, 0u);
  EXPECT_EQ(query.second, 0u);
}

TEST_F(SoundDriverTest, EightVoicesPerSampleAndTheNinthIsNotHeard) {
  Start();
  SampleHandle* sample = Load(EncodeTone(2048, 500, 8000));
  std::vector<SoundVoice> voices;
  for (int i = 0; i < 8; ++i) {
    // Looped voices do not end by themselves, so the eight places stay taken until the test stops
    // one.
    const Result<SoundVoice> v = SoundVectors.PlaySampleLooped(kRightFull, kLeftFull, sample);
    ASSERT_TRUE(v.Ok()) << i;
    voices.push_back(v.value);
    EXPECT_EQ(sample->voices[i], v.value);
  }
  EXPECT_EQ(std::set<SoundVoice>(voices.begin(), voices.end()).size(), 8u);
  const Result<SoundVoice> ninth = SoundVectors.PlaySample(kRightFull, kLeftFull, sample);
  EXPECT_TRUE(ninth.Failed());
  // The refusal carries error number 0 and a null voice, so a caller can tell it from a real
  // fault.
  EXPECT_EQ(ninth.error, 0u);
  EXPECT_EQ(ninth.value, nullptr);

  SoundVectors.StopVoice(voices[3]);
  EXPECT_FALSE(SoundVectors.IsVoicePlaying(voices[3]));
  const Result<SoundVoice> again = SoundVectors.PlaySample(kRightFull, kLeftFull, sample);
  ASSERT_TRUE(again.Ok());
  // Voice 3 is the one place free, so the new play must reuse that very voice.
  EXPECT_EQ(again.value, voices[3]);

  SoundVectors.StopAllVoices();
  for (SoundVoice v : voices) EXPECT_FALSE(Playing(v));

  // Counted just before the sample is freed, so the drop of eight is the sample's own voices and
  // nothing else.
  const uint32_t buffers = host::LiveSoundBufferCount();
  SoundVectors.FreeSample(sample);
  EXPECT_EQ(host::LiveSoundBufferCount(), buffers - 8);
  for (uint32_t i = 0; i < SAMPLE_TABLE_ENTRIES; ++i) EXPECT_EQ(SampleTable[i], nullptr);
}

TEST_F(SoundDriverTest, NoHandleAndNoVoiceAreHarmless) {
  Start();
  // On the started driver a null handle makes a play fail, whereas freeing, stopping or setting
  // levels with null just returns.
  EXPECT_TRUE(SoundVectors.PlaySample(kRightFull, kLeftFull, nullptr).Failed());
  EXPECT_TRUE(SoundVectors.PlaySampleLooped(kRightFull, kLeftFull, nullptr).Failed());
  EXPECT_FALSE(SoundVectors.IsVoicePlaying(nullptr));
  SoundVectors.FreeSample(nullptr);
  SoundVectors.StopVoice(nullptr);
  SoundVectors.SetVoiceLevels(kRightFull, kLeftFull, nullptr);
}

TEST_F(SoundDriverTest, WrongResourcesAndFormatsFailWithTheirNumbers) {
  Start();
  const uint32_t buffers = host::LiveSoundBufferCount();
  std::vector<uint8_t> resource = EncodeTone(1024, 700, 9000);
  std::vector<uint8_t> version = resource;
  WriteU32(version.data() + RH_VERSION, 0x20000);
  std::vector<uint8_t> cut(resource.begin(), resource.end() - 8);  // the last block is damaged

  // The cut resource comes last on purpose: the error text checked after the loop is that of the
  // last failure. The version case is then loaded again to see its own text.
  for (const auto* bad : {&version, &cut}) {
    const Result<SampleHandle*> r = SoundVectors.LoadSample(bad->data(), uint32_t(bad->size()));
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.error, ERROR_SAMPLE);
  }
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"101") << "damaged while decoding";
  const Result<SampleHandle*> wrongVersion = SoundVectors.LoadSample(version.data(), uint32_t(version.size()));
  EXPECT_EQ(wrongVersion.error, ERROR_SAMPLE);
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"100");

  const uint8_t pcm[16] = {};
  // 24 bits per sample is the one wrong argument here; the rate and the channels are those LoadPcm
  // uses.
  const Result<SampleHandle*> badFormat = SoundVectors.CreatePcmSound(sizeof pcm, 22050, 24, 2, pcm);
  EXPECT_TRUE(badFormat.Failed());
  EXPECT_EQ(badFormat.error, ERROR_DIRECTSOUND_STEP);
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"100");
  EXPECT_EQ(host::LiveSoundBufferCount(), buffers) << "no half-made buffer is left";
}

TEST_F(SoundDriverTest, MixerPlaysEachSampleOnItsSide) {
  DiskRecording recording;
  Start();
  const uint32_t frames = 22050 / 4;
  const std::vector<uint8_t> tone = EncodeTone(frames, 440, 12000);
  // A block decodes to 1024 bytes, which is 256 stereo frames of four bytes.
  std::vector<uint8_t> decoded(SampleBlockCount(tone.data(), uint32_t(tone.size())).value * 1024);
  ASSERT_TRUE(DecodeSample(decoded.data(), uint32_t(decoded.size()), tone.data(), uint32_t(tone.size())).Ok());
  SampleHandle* left = Load(tone);
  // Both sides hold -9000, so silence on the left can come only from the level of 0. A constant
  // also makes scaling or mixing with the other voice show at once.
  SampleHandle* right = LoadPcm(Pcm(std::vector<int16_t>(frames, -9000), std::vector<int16_t>(frames, -9000)));

  const Result<SoundVoice> a = SoundVectors.PlaySample(RightLevel{0}, kLeftFull, left);
  const Result<SoundVoice> b = SoundVectors.PlaySample(kRightFull, LeftLevel{0}, right);
  ASSERT_TRUE(a.Ok() && b.Ok());
  WaitUntilSilent({a.value, b.value});
  // Both voices must have ended before this, or their tails would be missing. The shutdown closes
  // the device, so the recording is complete when it is read.
  ShutdownSoundDriver();

  std::vector<int16_t> l, r;
  recording.Read(l, r);
  ASSERT_GE(l.size(), size_t(frames));
  size_t rightFrames = 0;
  for (const int16_t v : r) {
    ASSERT_TRUE(v == 0 || v == -9000) << v;
    rightFrames += v == -9000;
  }
  // 22050 / 4 is 5512 frames, and exactly that many must arrive: fewer means dropped frames, more
  // means repeated ones.
  EXPECT_EQ(rightFrames, frames);
  // The left side is the decoded tone, sample for sample.
  size_t d0 = 0;
  while (ReadU16(&decoded[4 * d0]) == 0) ++d0;
  // The recording opens with silence of unknown length, and the decoded tone may itself begin with
  // zeros. Both are skipped to their first non-zero sample, and the comparison starts there.
  size_t r0 = 0;
  while (r0 < l.size() && l[r0] == 0) ++r0;
  // The rest of the tone has to fit in the recording, so the loop below stays inside it.
  ASSERT_LE(r0 + (frames - d0), l.size());
  for (size_t j = 0; d0 + j < frames; ++j)
    ASSERT_EQ(l[r0 + j], int16_t(ReadU16(&decoded[4 * (d0 + j)]))) << j;
}

TEST_F(SoundDriverTest, AStoppedVoiceStartsAgainFromTheBeginning) {
  DiskRecording recording;
  Start();
  // A ramp 1, 2, 3, ...: a restart shows as a step back to 1.
  const uint32_t frames = 30000;
  // 30000 values stay under the 16-bit limit of 32767, and at 22050 Hz they last about 1.4
  // seconds, longer than both waits together, so the voice does not reach its end during the test.
  std::vector<int16_t> ramp(frames);
  for (uint32_t i = 0; i < frames; ++i) ramp[i] = int16_t(i + 1);
  SampleHandle* sample = LoadPcm(Pcm(ramp, ramp));
  const Result<SoundVoice> first = SoundVectors.PlaySample(kRightFull, kLeftFull, sample);
  ASSERT_TRUE(first.Ok());
  std::this_thread::sleep_for(250ms);
  SoundVectors.StopVoice(first.value);
  const Result<SoundVoice> second = SoundVectors.PlaySample(kRightFull, kLeftFull, sample);
  ASSERT_TRUE(second.Ok());
  EXPECT_EQ(second.value, first.value) << "the stopped voice is taken again";
  std::this_thread::sleep_for(250ms);
  ShutdownSoundDriver();

  std::vector<int16_t> l, r;
  recording.Read(l, r);
  // The ramp holds no zero, so dropping zeros removes the silence around the plays and loses
  // nothing that was played.
  std::vector<int16_t> played;
  for (const int16_t v : l)
    if (v != 0) played.push_back(v);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), 1);
  uint32_t restarts = 0;
  for (size_t i = 1; i < played.size(); ++i) {
    // Neighbours must differ by one. The single break allowed is the second play, which has to
    // start at 1 and not where the first was stopped.
    if (played[i] == played[i - 1] + 1) continue;
    EXPECT_EQ(played[i], 1) << "a voice played on from " << played[i - 1];
    ++restarts;
  }
  EXPECT_EQ(restarts, 1u);
}

TEST_F(SoundDriverTest, OperationsDuringAndAfterShutdownAreHarmless) {
  Start();
  SampleHandle* sample = Load(EncodeTone(1024, 300, 5000));
  const Result<SoundVoice> voice = SoundVectors.PlaySampleLooped(kRightFull, kLeftFull, sample);
  ASSERT_TRUE(voice.Ok());
  const std::vector<uint8_t> tone = EncodeTone(256, 300, 5000);

  // The timer thread keeps calling in while the main thread shuts down.
  std::atomic<bool> stop{false};
  std::thread timer([&] {
    while (!stop.load()) {
      const Result<SoundVoice> v = SoundVectors.PlaySample(kRightFull, kLeftFull, sample);
      // The play may have failed, and then a null voice is passed on; SetVoiceLevels has to take
      // it.
      SoundVectors.SetVoiceLevels(RightLevel{0x4000}, kLeftFull, v.value);
      SoundVectors.IsVoicePlaying(voice.value);
      SoundVectors.StopAllVoices();
    }
  });
  std::this_thread::sleep_for(20ms);
  ShutdownSoundDriver();
  std::this_thread::sleep_for(20ms);
  stop.store(true);
  // Joined before the checks, as the thread uses sample and voice by reference and would disturb
  // the counts.
  timer.join();

  EXPECT_FALSE(SoundVectors.IsVoicePlaying(voice.value));
  SoundVectors.StopVoice(voice.value);
  SoundVectors.SetVoiceLevels(kRightFull, kLeftFull, voice.value);
  SoundVectors.FreeSample(sample);
  // After the shutdown the table is back to its silent entries, so loading a good tone yields the
  // shared silent handle.
  EXPECT_EQ(SoundVectors.LoadSample(tone.data(), uint32_t(tone.size())).value, SilentSampleHandle());
  EXPECT_EQ(host::LiveSoundBufferCount(), 0u);
}

// Every sound of the sample data set loads and plays.
TEST_F(SoundDriverTest, TheGameFolderSoundsLoad) {
  Start();
  const std::string recipes = test_support::TempFolder::Read(VOSTRAK_SOURCE_DIR "/data/sounds/sounds.txt");
  std::vector<std::string> names;
  for (size_t line = 0; line < recipes.size();) {
    // The last line may lack a newline; find then gives npos and the end of the text is used
    // instead.
    const size_t end = std::min(recipes.find('\n', line), recipes.size());
    // Comments and blank lines are passed over, and the name is the text up to the first space.
    if (recipes[line] != '#' && end > line) names.push_back(recipes.substr(line, recipes.find(' ', line) - line));
    line = end + 1;
  }
  EXPECT_GE(names.size(), 11u);
  for (const std::string& name : names) {
    const std::string bytes = test_support::TempFolder::Read(VOSTRAK_GAME_DIR "/sound/" + name + ".sam");
    ASSERT_FALSE(bytes.empty()) << name;
    const Result<SampleHandle*> sample =
        SoundVectors.LoadSample(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    ASSERT_TRUE(sample.Ok()) << name;
    EXPECT_TRUE(SoundVectors.PlaySample(kRightFull, kLeftFull, sample.value).Ok()) << name;
    // Freed straight after the play, so a sample must also be releasable while its voice may still
    // be sounding.
    SoundVectors.FreeSample(sample.value);
  }
}

}  // namespace
