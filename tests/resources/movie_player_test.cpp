/*
 * Exercises the movie player end to end against movies built in memory from random block codes.
 * BuildMovie lays out the file bytes, the tests write them to a fresh folder or into an archive,
 * and ReferenceFrames decodes the same bytes independently to say what the player's image must
 * show next. Sound goes to recording functions in a global record, and most tests end by comparing
 * free memory, live sync objects and the image pointer with the state before the open. Streamed
 * playback runs through a timer callback that reaches its state through a global pointer, so that
 * pointer must be set before the timer starts and the movie must stay open until the timer stops.
 */
#include "resources/movie_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "graphics/images.h"
#include "host/kernel.h"
#include "host/threads.h"
#include "platform/bytes.h"
#include "platform/file_services.h"
#include "platform/libraries.h"
#include "platform/resource_header.h"
#include "platform/samples.h"
#include "platform/sound_driver.h"
#include "platform/startup_services.h"
#include "platform/timers.h"
#include "resources/archive_packing.h"
#include "resources/archives.h"
#include "resources/movie_codec.h"
#include "support/start_folder.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<uint32_t>;

// Widens one char at a time without decoding, so it suits the plain ASCII names and paths used
// here but not multi-byte UTF-8.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ---- Test movies -------------------------------------------------------------

// Random block codes: every block of the first frame coded, later frames mixing
// coded blocks with skip runs, so frames differ in length and chunk boundaries
// fall anywhere inside them.
Bytes RandomFrame(std::mt19937& rng, uint32_t blocks, bool first) {
  Bytes out;
  // Appends the low bytes of a value, least significant first: put(0x1234, 2) adds 0x34 and then
  // 0x12.
  auto put = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
  };
  for (uint32_t b = 0; b < blocks;) {
    // The first frame never takes this branch, because a skipped block keeps the pixels of the
    // frame before and there is none yet. That also makes frame 0 independent of the image's
    // earlier content, which the rewind test relies on.
    if (!first && rng() % 8 == 0) {
      const uint32_t run = 1 + rng() % 8;
      // The run is cut at the end of the frame: with 128 blocks, b = 126 and a drawn run of 5, n
      // becomes 2. The run length minus one goes above bit 4 of the code byte, so runs of 1 to 8
      // fill exactly the top three bits.
      const uint32_t n = std::min(run, blocks - b);
      put(((n - 1) << 5) | RAMP_SKIP_BYTE, 1);
      b += n;
      continue;
    }
    const uint32_t step = rng() & 1;
    // The permitted range of the window depends on the step bit: 0 to 16 when it is set, 0 to 24
    // when it is clear. Either fits the low five bits of the first word, which are cleared from
    // the random value before the window is merged in.
    const uint32_t window = rng() % (step ? 17 : 25);
    const uint32_t ramp = rng() % (RAMP_COUNT - 1);
    put((rng() & ~31u) | window, 4);
    // The second word holds the step in bit 31, the ramp number from bit 21 up and 21 random bits
    // below. A coded block therefore takes 8 bytes against 1 for a whole skip run, which is what
    // makes the frame lengths vary.
    put((step << 31) | (ramp << 21) | (rng() & 0x1fffff), 4);
    ++b;
  }
  while (out.size() % MOVIE_FRAME_ALIGN) out.push_back(0);
  return out;
}

// Describes a movie completely: the seed fixes the random frames, so two builds from equal specs
// give identical bytes. Tests depend on this when they build a movie a second time to compare with
// the first. The defaults give 16 x 8 = 128 blocks per frame.
struct MovieSpec {
  uint32_t width = 64;
  uint32_t height = 32;
  uint32_t frames = 5;
  uint32_t rate = 16;
  std::vector<Bytes> tracks;
  // Set apart from the real number of tracks so that a header can claim a count the file does not
  // back up, such as 15 with three tracks present.
  int32_t trackCount = -1;  // stored count; -1: the number of tracks
  uint32_t seed = 1;
};

Bytes BuildMovie(const MovieSpec& spec) {
  // One generator runs through all the frames, so changing the size or the number of earlier
  // frames changes the later ones too.
  std::mt19937 rng(spec.seed);
  Bytes frames;
  const uint32_t blocks = (spec.width / 4) * (spec.height / 4);
  for (uint32_t f = 0; f < spec.frames; ++f) {
    const Bytes frame = RandomFrame(rng, blocks, f == 0);
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  // The file is the header, then the frames back to back, then the tracks back to back. The tracks
  // have no stored offsets: each one starts where the frame data and the sizes of the tracks
  // before it end, so a wrong size moves every later track.
  size_t total = RESOURCE_HEADER_SIZE + frames.size();
  for (const Bytes& track : spec.tracks) total += track.size();
  Bytes movie(total);
  std::copy(frames.begin(), frames.end(), movie.begin() + RESOURCE_HEADER_SIZE);
  size_t at = RESOURCE_HEADER_SIZE + frames.size();
  for (const Bytes& track : spec.tracks) {
    std::copy(track.begin(), track.end(), movie.begin() + ptrdiff_t(at));
    at += track.size();
  }
  uint8_t* h = movie.data();
  WriteResourceHeader(h, TAG_FLM, uint32_t(movie.size()), VERSION_FLM);
  WriteU32(h + FLM_WIDTH, spec.width);
  WriteU32(h + FLM_HEIGHT, spec.height);
  WriteU32(h + FLM_FRAME_COUNT, spec.frames);
  WriteU32(h + FLM_TRACK_COUNT, spec.trackCount >= 0 ? uint32_t(spec.trackCount) : uint32_t(spec.tracks.size()));
  WriteU32(h + FLM_FRAME_DATA_SIZE, uint32_t(frames.size()));
  // The sizes table has one 32-bit entry for each track really present, whatever count the header
  // claims.
  for (size_t t = 0; t < spec.tracks.size(); ++t) WriteU32(h + FLM_TRACK_SIZES + 4 * t, uint32_t(spec.tracks[t].size()));
  WriteU32(h + FLM_FRAME_RATE, spec.rate);
  return movie;
}

// A streamed movie: 640 x 384, about 8 MB of frames, so the buffer is
// compacted several times; 50 frames per second.
MovieSpec LargeSpec() {
  MovieSpec spec;
  spec.width = 640;
  spec.height = 384;
  spec.frames = 110;
  spec.rate = 50;
  spec.seed = 7;
  return spec;
}

// Decodes a movie's frames one after another, the way the player must.
class ReferenceFrames {
 public:
  explicit ReferenceFrames(const Bytes& movie) : movie_(movie) {
    width_ = ReadU32(movie.data() + FLM_WIDTH);
    height_ = ReadU32(movie.data() + FLM_HEIGHT);
    frames_ = ReadU32(movie.data() + FLM_FRAME_COUNT);
    end_ = FLM_FRAME_DATA + ReadU32(movie.data() + FLM_FRAME_DATA_SIZE);
    // Starts as an all-zero picture. It stands for no frame until the first successful TakeIfNext,
    // so comparing an image with Current() means nothing before then.
    current_.assign(size_t(width_) * height_, 0);
  }
  uint32_t Count() const { return frames_; }
  // Is the image the next frame? Then that frame becomes the current one.
  bool TakeIfNext(GfxResource* image);
  const Pixels& Current() const { return current_; }

 private:
  const Bytes& movie_;
  uint32_t width_, height_, frames_;
  size_t at_ = FLM_FRAME_DATA, end_;
  uint32_t decoded_ = 0;
  Pixels current_;
};

// Compares the raw pixels only, 4 bytes each, starting after the image's headers; the caller
// passes a picture of the same dimensions.
bool ImageShows(GfxResource* image, const Pixels& pixels) {
  return std::memcmp(GfxBytes(image) + MOVIE_IMAGE_PIXELS, pixels.data(), pixels.size() * 4) == 0;
}

bool ReferenceFrames::TakeIfNext(GfxResource* image) {
  if (decoded_ == frames_) return false;
  // Decodes into a copy and commits it only on a match. When the player hands out the previous
  // frame again, position and picture stay as they were, and the same frame is tried again on the
  // next call.
  Pixels next = current_;
  const Result<uint32_t> used =
      DecodeRampBlockFrame(height_, width_, next.data(), next.size(), movie_.data() + at_, end_ - at_);
  EXPECT_TRUE(used.Ok());
  if (!ImageShows(image, next)) return false;
  current_.swap(next);
  // Moves on by what the decoder reports as used, since frames have no stored length of their own.
  at_ += used.value;
  ++decoded_;
  return true;
}

// ---- A sound driver that records ----------------------------------------------

struct SoundRecord {
  std::vector<Bytes> loaded;
  std::vector<uint32_t> playLevels;  // right, left, right, left...
  uint32_t stops = 0;
  uint32_t frees = 0;
  SampleHandle sample{};
};
SoundRecord sound;
// An arbitrary marker value that is only compared in RecordStop, never dereferenced here.
const SoundVoice kVoice = reinterpret_cast<SoundVoice>(uintptr_t(0x5000));

Result<SampleHandle*> RecordLoad(const uint8_t* resource, uint32_t size) {
  // Copies the bytes at the time of the call, so the tests can still compare them after the player
  // has released its own buffer.
  sound.loaded.emplace_back(resource, resource + size);
  return &sound.sample;
}
// Counts only a release of the very sample RecordLoad handed out; a wrong pointer leaves the count
// at 0 and the test fails.
void RecordFree(SampleHandle* sample) { sound.frees += sample == &sound.sample; }
// Adds two entries for each start, so playLevels.size() of 2 means the track was started exactly
// once.
Result<SoundVoice> RecordPlay(RightLevel right, LeftLevel left, SampleHandle*) {
  sound.playLevels.push_back(right.value);
  sound.playLevels.push_back(left.value);
  return kVoice;
}
void RecordStop(SoundVoice voice) { sound.stops += voice == kVoice; }

struct TimedPlayback;

// ---- Fixture ----------------------------------------------------------------------

// The system in a fresh current folder, with the recording sound driver.
class MoviePlayerTest : public test_support::StartFolderTest {
 protected:
  void SetUp() override {
    StartFolderTest::SetUp();
    ASSERT_TRUE(ResolveStaticImports().Ok());
    InitTimerService();
    sound = SoundRecord{};
    // Begins with the silent driver and then replaces just the four calls being recorded, so the
    // remaining entries stay valid to call.
    SoundVectors = SilentSoundVectors;
    SoundVectors.LoadSample = RecordLoad;
    SoundVectors.FreeSample = RecordFree;
    SoundVectors.PlaySample = RecordPlay;
    SoundVectors.StopVoice = RecordStop;
    MovieVolume = MOVIE_VOLUME_FULL;
    SetMovieDirectory(u"");
    host::SetThreadCreationFails(false);
    // Taken last, so that whatever the setup itself allocates is not counted against the player.
    freeBefore_ = FreeTotal();
  }
  void TearDown() override {
    // The order matters: the timer callback calls into the player, so timers stop before the movie
    // is closed. The movie closes before the archives it may be read from, and before the
    // recording sound functions are taken away, since closing releases the sample through them.
    StopAllTimers();
    CloseMovie();
    EXPECT_EQ(MovieImage.load(), nullptr);
    for (ArchiveSlot& slot : ArchiveTable)
      if (slot.handle) IgnoreFailure(CloseArchive(slot.handle));
    SoundVectors = SilentSoundVectors;
    SetMovieDirectory(u"");
    host::SetThreadCreationFails(false);
    // Undoes the realtime class that one streaming test sets, so it cannot reach the tests after
    // it.
    host::SetPriorityClass(host::GetCurrentProcess(), host::NORMAL_PRIORITY_CLASS);
    FreeAllLibraries();
    StartFolderTest::TearDown();
  }

  static uint32_t FreeTotal() { return KernelVectors.MemoryVectors.FreeTotal().value; }
  std::string WriteMovie(const std::string& name, const Bytes& movie) { return folder_.Write(name, AsText(movie)); }
  // Whether some handle still holds the file: an open that shares nothing then fails.
  static bool Held(const std::u16string& name) {
    // Any failure to open counts as held, so the name must be that of an existing file. The probe
    // closes its own handle at once, otherwise the next probe would report this one.
    const Result<FileHandle> probe = OpenFile(FILE_MODE_NO_SHARING, name.c_str());
    if (probe.Ok()) CloseFile(probe.value);
    return probe.Failed();
  }
  // Everything the player took is given back.
  void ExpectAllFreed() {
    EXPECT_EQ(MovieImage.load(), nullptr);
    // An exact comparison, so anything else allocated since freeBefore_ was taken fails it. Tests
    // that leave an archive open must take freeBefore_ again after adding to it.
    EXPECT_EQ(FreeTotal(), freeBefore_);
    EXPECT_EQ(host::LiveSyncObjectCount(), 0u);
  }
  // Returns the archive still open, so that its entries can be found by name; TearDown closes what
  // is left in the archive table. The checks are EXPECT because gtest's ASSERT macros cannot be
  // used in a function that returns a value.
  FileHandle CreateArchiveWith(const char16_t* archive, const std::u16string& entry, const Bytes& data,
                               uint32_t method = ARCHIVE_METHOD_STORED) {
    Result<FileHandle> created = CreateArchive(archive);
    EXPECT_TRUE(created.Ok());
    FileHandle handle = created.value;
    EXPECT_TRUE(AddArchiveEntry(method, uint32_t(data.size()), data.data(), entry.c_str(), handle).Ok());
    return handle;
  }

  // Runs the open movie to its end on the timer thread at `rate`; `onMainThread`
  // runs meanwhile on this one.
  void PlayOnTimer(TimedPlayback& p, uint32_t rate, const std::function<void()>& onMainThread = {});

  uint32_t freeBefore_ = 0;
};

// Plays the open movie on the timer thread at its rate, as the video-message
// tick does, checking each frame against the reference decode there.
struct TimedPlayback {
  ReferenceFrames* reference = nullptr;
  // Atomic because the main thread polls it while the timer thread sets it. It is stored after the
  // other results.
  std::atomic<bool> done{false};
  uint32_t frames = 0;       // frames that matched the next reference frame
  uint32_t waits = 0;        // ticks that gave the previous frame again
  bool outOfOrder = false;
  uint32_t endError = 0;
  Status (*onTick)() = nullptr;  // extra work per tick
};
TimedPlayback* playback = nullptr;

void PlaybackTick() {
  TimedPlayback& p = *playback;
  // Ticks go on until the main thread notices the end and stops the timer, so later ones must
  // leave the recorded result alone.
  if (p.done.load()) return;
  const Result<GfxResource*> image = GetNextMovieFrame();
  if (image.Failed()) {
    p.endError = image.error;
    p.done.store(true);
    return;
  }
  // An image is first tried as the next frame and only then as a repeat of the current one. A
  // repeat is legal while streaming, because the data may not have arrived; anything else is a
  // skipped or damaged frame and ends playback with outOfOrder set and endError still 0.
  if (p.reference->TakeIfNext(image.value)) {
    ++p.frames;
    return;
  }
  // The frame count guards the comparison: before the first match the reference picture is all
  // zeros, and a blank image would pass as a repeat.
  if (p.frames > 0 && ImageShows(image.value, p.reference->Current())) {
    ++p.waits;  // not there yet
    return;
  }
  p.outOfOrder = true;
  p.done.store(true);
}

void MoviePlayerTest::PlayOnTimer(TimedPlayback& p, uint32_t rate, const std::function<void()>& onMainThread) {
  // Set before the timer starts, because the callback dereferences it without a check. The object
  // belongs to the caller and has to live until the timer is stopped.
  playback = &p;
  StartTimer(rate, PlaybackTick);
  // Gives up after 6000 passes of at least 10 ms, about a minute, so a stalled reader fails the
  // test instead of hanging it. The large movie needs about 110 / 50 = 2.2 seconds when nothing
  // lags.
  for (int i = 0; i < 6000 && !p.done.load(); ++i) {
    if (onMainThread) onMainThread();
    std::this_thread::sleep_for(10ms);
  }
  StopTimer(PlaybackTick);
  ASSERT_TRUE(p.done.load()) << "the movie did not end";
  playback = nullptr;
}

// ---- Whole movies -------------------------------------------------------------------

TEST_F(MoviePlayerTest, WholeMovieGivesItsFramesInOrderThenTheEndEachTime) {
  MovieSpec spec;
  const Bytes movie = BuildMovie(spec);
  WriteMovie("flm/small.flm", movie);
  ASSERT_EQ(GetMovieSize().width, 0u);

  const Result<MovieOpenResult> opened = OpenMovie(MOVIE_OPEN_WHOLE, u"flm\\small.flm");
  ASSERT_TRUE(opened.Ok()) << opened.error;
  EXPECT_EQ(opened.value.frameCount, spec.frames);
  EXPECT_EQ(opened.value.frameRate, spec.rate);
  EXPECT_EQ(GetMovieSize().width, spec.width);
  EXPECT_EQ(GetMovieSize().height, spec.height);
  EXPECT_FALSE(Held(u"flm\\small.flm")) << "a movie read whole closes its file at once";

  // The image is an ordinary one-frame ARGB 'gfx'.
  GfxResource* image = MovieImage.load();
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(ValidateGfxLayout(GfxBytes(image), ReadU32(GfxBytes(image) + RH_TOTAL_SIZE)).Ok());
  FrameView view;
  ASSERT_TRUE(LookupFrame(image, 0, view));
  EXPECT_EQ(view.Frame.Width, int32_t(spec.width));
  EXPECT_EQ(view.BytesPerPixel, 4u);
  EXPECT_EQ(view.Pixels, GfxBytes(image) + MOVIE_IMAGE_PIXELS);
  // For 64 x 32 pixels this is 8192 + 0x220 = 8736 bytes: the pixels plus all the headers in front
  // of them.
  EXPECT_EQ(ReadU32(GfxBytes(image) + RH_TOTAL_SIZE), spec.width * spec.height * 4 + 0x220);

  ReferenceFrames reference(movie);
  for (uint32_t f = 0; f < spec.frames; ++f) {
    const Result<GfxResource*> frame = GetNextMovieFrame();
    ASSERT_TRUE(frame.Ok()) << f;
    // The player decodes each frame into the same image, so the pointer obtained after the open
    // stays good until the close, while its pixels change with every frame.
    EXPECT_EQ(frame.value, image);
    EXPECT_TRUE(reference.TakeIfNext(frame.value)) << "frame " << f;
  }
  // Asking again after the end must keep giving the same error, neither wrapping round to frame 0
  // nor reading on.
  for (int i = 0; i < 3; ++i) {
    const Result<GfxResource*> over = GetNextMovieFrame();
    EXPECT_TRUE(over.Failed());
    EXPECT_EQ(over.error, ERROR_MOVIE);
  }

  // Rewound, the movie plays from frame 0 again.
  RewindMovie();
  ReferenceFrames again(movie);
  ASSERT_TRUE(GetNextMovieFrame().Ok());
  EXPECT_TRUE(again.TakeIfNext(image));

  CloseMovie();
  ExpectAllFreed();
  CloseMovie();  // without a movie: nothing
  const Result<GfxResource*> none = GetNextMovieFrame();
  EXPECT_TRUE(none.Failed());
  EXPECT_EQ(none.error, ERROR_MOVIE);
  EXPECT_EQ(GetMovieSize().width, 0u);
}

TEST_F(MoviePlayerTest, BadMoviesFailWithTheirErrorAndLeaveNothingBehind) {
  MovieSpec spec;
  const Bytes good = BuildMovie(spec);
  // Returns a copy of the good movie with one 32-bit header field replaced, so each case breaks a
  // single rule.
  auto with = [&good](uint32_t offset, uint32_t value) {
    Bytes b = good;
    WriteU32(b.data() + offset, value);
    return b;
  };
  MovieSpec tracked = spec;
  tracked.tracks = {Bytes(64, 7)};
  Bytes trackPastEnd = BuildMovie(tracked);
  // Claims 65536 bytes for a 64-byte track. The frames come to about 5 x 1024 bytes at most, so
  // the claimed end lies far beyond the file.
  WriteU32(trackPastEnd.data() + FLM_TRACK_SIZES, 0x10000);
  const struct {
    const char* name;
    Bytes movie;
    uint32_t error;
  } cases[] = {
      {"not a movie", with(RH_TAG, TAG_GFX), ERROR_MOVIE},
      {"other version", with(RH_VERSION, 0x20000), ERROR_MOVIE},
      {"width not a multiple of 4", with(FLM_WIDTH, 62), ERROR_MOVIE},
      {"frame data past the file", with(FLM_FRAME_DATA_SIZE, uint32_t(good.size())), ERROR_MOVIE},
      {"frame data size near 4 GB", with(FLM_FRAME_DATA_SIZE, 0xfffff000u), ERROR_MOVIE},
      {"track past the file", trackPastEnd, ERROR_MOVIE},
      {"header cut short", Bytes(good.begin(), good.begin() + 100), ERROR_FILE_READ},
  };
  for (const auto& c : cases) {
    WriteMovie("bad.flm", c.movie);
    const Result<MovieOpenResult> opened = OpenMovie(MOVIE_OPEN_WHOLE, u"bad.flm");
    EXPECT_TRUE(opened.Failed()) << c.name;
    EXPECT_EQ(opened.error, c.error) << c.name;
    EXPECT_FALSE(Held(u"bad.flm")) << c.name;
    ExpectAllFreed();
  }
  const Result<MovieOpenResult> missing = OpenMovie(MOVIE_OPEN_WHOLE, u"flm\\missing.flm");
  EXPECT_TRUE(missing.Failed());
  EXPECT_EQ(missing.error, ERROR_FILE_OPEN);

  // Frame data that ends before the frame count: the missing frame is an error, not a read past the data.
  Bytes shortData = good;
  // The header promises six frames over data for five. The open accepts this, the five real frames
  // decode, and only the request for the sixth fails.
  WriteU32(shortData.data() + FLM_FRAME_COUNT, spec.frames + 1);
  WriteMovie("short.flm", shortData);
  ASSERT_TRUE(OpenMovie(MOVIE_OPEN_WHOLE, u"short.flm").Ok());
  for (uint32_t f = 0; f < spec.frames; ++f) ASSERT_TRUE(GetNextMovieFrame().Ok());
  const Result<GfxResource*> damaged = GetNextMovieFrame();
  EXPECT_TRUE(damaged.Failed());
  EXPECT_EQ(damaged.error, ERROR_MOVIE);

  // A second open while a movie is open is refused; the open one plays on.
  WriteMovie("good.flm", good);
  // The movie still open is the short one: its failed frame did not close it. A width of 0 after
  // the refused open would mean that the refusal had closed the first movie.
  const Result<MovieOpenResult> second = OpenMovie(MOVIE_OPEN_WHOLE, u"good.flm");
  EXPECT_TRUE(second.Failed());
  EXPECT_EQ(second.error, ERROR_MOVIE);
  EXPECT_EQ(GetMovieSize().width, spec.width);
  CloseMovie();
  ExpectAllFreed();
}

// ---- Sound tracks ----------------------------------------------------------------------

TEST_F(MoviePlayerTest, OneTrackIsChosenLoadedAndStartedWithTheFirstFrame) {
  const std::vector<Bytes> three = {Bytes(40, 1), Bytes(72, 2), Bytes(24, 3)};
  const struct {
    const char* name;
    std::vector<Bytes> tracks;
    int32_t storedCount;
    bool sound;
  } cases[] = {
      {"no tracks", {}, -1, false},
      {"count 15 means none", three, 15, false},
      {"one track", {Bytes(48, 9)}, -1, true},
      {"a chosen track of size 0", {Bytes()}, -1, false},
  };
  for (const auto& c : cases) {
    // Reset for each case, so the counts below belong to one open and close only.
    sound = SoundRecord{};
    MovieSpec spec;
    spec.tracks = c.tracks;
    spec.trackCount = c.storedCount;
    WriteMovie("t.flm", BuildMovie(spec));
    ASSERT_TRUE(OpenMovie(MOVIE_OPEN_WHOLE, u"t.flm").Ok()) << c.name;
    EXPECT_EQ(sound.loaded.size(), c.sound ? 1u : 0u) << c.name;
    if (c.sound) {
      EXPECT_EQ(sound.loaded[0], c.tracks[0]) << c.name;
    }
    ASSERT_TRUE(GetNextMovieFrame().Ok());
    EXPECT_EQ(sound.playLevels.size(), c.sound ? 2u : 0u) << c.name;
    CloseMovie();
    EXPECT_EQ(sound.frees, c.sound ? 1u : 0u) << c.name;
  }

  // Three tracks: each opening picks one at random, read whole from its place.
  MovieSpec spec;
  spec.tracks = three;
  WriteMovie("three.flm", BuildMovie(spec));
  std::set<uint8_t> chosen;
  // With three equally likely tracks, the chance that 40 openings miss one of them is about 3 x
  // (2/3)^40, less than one in a million.
  for (int i = 0; i < 40; ++i) {
    sound = SoundRecord{};
    ASSERT_TRUE(OpenMovie(MOVIE_OPEN_WHOLE, u"three.flm").Ok());
    ASSERT_EQ(sound.loaded.size(), 1u);
    const Bytes& track = sound.loaded[0];
    ASSERT_FALSE(track.empty());
    // Each track is filled with its own number, so the first byte tells which one was picked: 72
    // bytes of 2 must equal three[1]. Comparing the whole vector also catches a wrong offset or
    // length.
    EXPECT_EQ(track, three[track[0] - 1]);
    chosen.insert(track[0]);
    CloseMovie();
  }
  EXPECT_EQ(chosen.size(), 3u);
  ExpectAllFreed();
}

TEST_F(MoviePlayerTest, TheTrackStartsOnceAtTheMovieLevelAndAgainAfterARewind) {
  MovieSpec spec;
  spec.tracks = {Bytes(32, 5)};
  WriteMovie("s.flm", BuildMovie(spec));
  MovieVolume = 0x4000;
  ASSERT_TRUE(OpenMovie(MOVIE_OPEN_WHOLE, u"s.flm").Ok());
  MovieVolume = 0x1000;  // taken at the open, not later
  for (uint32_t f = 0; f < spec.frames; ++f) ASSERT_TRUE(GetNextMovieFrame().Ok());
  // One right and left pair after five frames: the first frame starts the track and the others
  // leave it alone.
  EXPECT_EQ(sound.playLevels, (std::vector<uint32_t>{0x4000, 0x4000}));

  // Unlike the plain assignment to MovieVolume above, this call reaches the movie that is already
  // open, and the next start uses the new level.
  SetMovieVolume(0x2000);
  RewindMovie();
  EXPECT_EQ(sound.stops, 1u);
  ASSERT_TRUE(GetNextMovieFrame().Ok());
  ASSERT_TRUE(GetNextMovieFrame().Ok());
  EXPECT_EQ(sound.playLevels, (std::vector<uint32_t>{0x4000, 0x4000, 0x2000, 0x2000}));
  CloseMovie();
  EXPECT_EQ(sound.frees, 1u);
  ExpectAllFreed();
}

// ---- Where movies come from ---------------------------------------------------------------

TEST_F(MoviePlayerTest, MovieFolderFirstUnlessSkippedThenArchivesThenDisk) {
  // The width marks the source: 16 is the movie folder, 24 the archive, 32 the current folder. The
  // width the player reports then shows which copy was opened.
  auto sized = [](uint32_t width) {
    MovieSpec spec;
    spec.width = width;
    spec.height = 8;
    spec.frames = 1;
    return BuildMovie(spec);
  };
  const fs::path movieFolder = fs::path(folder_.Path()) / "cd" / "Vostrak";
  fs::create_directories(movieFolder / "flm");
  folder_.Write("cd/Vostrak/flm/a.flm", AsText(sized(16)));
  folder_.Write("cd/Vostrak/flm/d.flm", AsText(sized(16)));
  folder_.Write("flm/a.flm", AsText(sized(32)));
  folder_.Write("flm/c.flm", AsText(sized(32)));
  FileHandle archive = CreateArchiveWith(u"filme.pck", u"flm\\a.flm", sized(24));
  // The size and the data come from separate builds, which agree because the seed is fixed; the
  // temporaries live until the call has returned.
  ASSERT_TRUE(AddArchiveEntry(ARCHIVE_METHOD_STORED, uint32_t(sized(24).size()), sized(24).data(), u"flm\\b.flm",
                              archive)
                  .Ok());
  SetMovieDirectory(Wide(movieFolder.string()).c_str());

  const struct {
    uint32_t flags;
    const char16_t* name;
    uint32_t width;  // 0: not found
  } cases[] = {
      {MOVIE_OPEN_STREAMED, u"flm\\a.flm", 16}, {MOVIE_OPEN_WHOLE, u"flm\\a.flm", 24},
      {MOVIE_OPEN_STREAMED, u"FLM\\B.FLM", 24}, {MOVIE_OPEN_STREAMED, u"flm\\c.flm", 32},
      {MOVIE_OPEN_WHOLE, u"flm\\c.flm", 32},    {MOVIE_OPEN_WHOLE, u"flm\\d.flm", 0},
  };
  for (const auto& c : cases) {
    const Result<MovieOpenResult> opened = OpenMovie(c.flags, c.name);
    EXPECT_EQ(opened.Ok(), c.width != 0) << std::hex << c.flags;
    EXPECT_EQ(GetMovieSize().width, c.width) << std::hex << c.flags;
    if (opened.Ok()) {
      EXPECT_TRUE(GetNextMovieFrame().Ok());
    }
    CloseMovie();
  }
  // The archive stays open and usable.
  const std::optional<ArchiveEntryRef> entry = FindArchiveEntry(u"flm\\b.flm");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->handle, archive);
  Bytes back(EntryField(entry->entry, AE_UNPACKED_SIZE));
  EXPECT_TRUE(ReadArchiveEntry(back.data(), entry->entry, archive).Ok());
  EXPECT_EQ(back, sized(24));

  // An entry that is packed cannot be read in place.
  CreateArchiveWith(u"packed.pck", u"flm\\e.flm", sized(20), ARCHIVE_METHOD_HUFFMAN_RLE);
  freeBefore_ = FreeTotal();  // the archives keep their directories
  const Result<MovieOpenResult> packed = OpenMovie(MOVIE_OPEN_WHOLE, u"flm\\e.flm");
  EXPECT_TRUE(packed.Failed());
  EXPECT_EQ(packed.error, ERROR_MOVIE);
  ExpectAllFreed();
}

TEST_F(MoviePlayerTest, MovieFolderComesFromTheRegistryValueWithVostrakAppended) {
  const std::string install = folder_.Path() + "/install";
  const std::string registry = folder_.Write(
      "registry.cfg", "HKEY_LOCAL_MACHINE\\Software\\Orbwerk\\Vostrak\\CD=" + install + "\n");
  MovieSpec spec;
  folder_.Write("install/Vostrak/flm/intro0.flm", AsText(BuildMovie(spec)));
  const std::u16string expected = Wide(install + "\\Vostrak");

  // This file is never written, so the lookup finds no value and the directory set by hand must
  // survive.
  setenv("VOSTRAK_HOST_REGISTRY", folder_.Join("none.cfg").c_str(), 1);
  SetMovieDirectory(u"kept");
  LoadMovieDirectory();
  EXPECT_EQ(std::u16string(MovieDirectory), u"kept") << "a missing value changes nothing";

  setenv("VOSTRAK_HOST_REGISTRY", registry.c_str(), 1);
  LoadMovieDirectory();
  EXPECT_EQ(std::u16string(MovieDirectory), expected);
  // The folder lies outside the game's own, and still opens.
  EXPECT_TRUE(OpenMovie(MOVIE_OPEN_STREAMED, u"flm\\intro0.flm").Ok());
  CloseMovie();

  setenv("VOSTRAK_HOST_REGISTRY", folder_.Join("none.cfg").c_str(), 1);
  // With no registry value to be found, the folder comes from this environment variable, and gets
  // the same suffix.
  setenv("VOSTRAK_MOVIE_FOLDER", (folder_.Path() + "/other").c_str(), 1);
  LoadMovieDirectory();
  EXPECT_EQ(std::u16string(MovieDirectory), Wide(folder_.Path() + "/other\\Vostrak"));
  // Environment variables belong to the whole process, so both are cleared for the tests that
  // follow.
  unsetenv("VOSTRAK_MOVIE_FOLDER");
  unsetenv("VOSTRAK_HOST_REGISTRY");
}

// ---- Streaming --------------------------------------------------------------------------------

class StreamingTest : public MoviePlayerTest {
 protected:
  void SetUp() override {
    MoviePlayerTest::SetUp();
    movie_ = BuildMovie(LargeSpec());
    // More than two first reads long, so the opening read cannot hold the whole movie and the
    // reader thread has real work to do.
    ASSERT_GT(movie_.size(), 2u * MOVIE_FIRST_READ_MAX);
  }
  Bytes movie_;
};

TEST_F(StreamingTest, LargeMovieStreamsInOrderFromABoundedBuffer) {
  WriteMovie("flm/big.flm", movie_);
  const Result<MovieOpenResult> opened = OpenMovie(MOVIE_OPEN_STREAMED, u"flm\\big.flm");
  ASSERT_TRUE(opened.Ok()) << opened.error;
  EXPECT_EQ(opened.value.frameRate, LargeSpec().rate);
  EXPECT_TRUE(Held(u"flm\\big.flm")) << "the reader still reads from it";
  // The allowance is the stream buffer, the image's 640 x 384 x 4 = 983,040 bytes of pixels and
  // 4096 bytes for everything smaller.
  EXPECT_LE(freeBefore_ - FreeTotal(), MOVIE_STREAM_BUFFER_MAX + 640u * 384 * 4 + 0x1000);

  ReferenceFrames reference(movie_);
  TimedPlayback p;
  p.reference = &reference;
  PlayOnTimer(p, opened.value.frameRate);
  EXPECT_FALSE(p.outOfOrder) << "after " << p.frames << " frames";
  EXPECT_EQ(p.frames, LargeSpec().frames);
  // Reaching the end gives the movie error; a failed read would give ERROR_FILE_READ instead.
  EXPECT_EQ(p.endError, ERROR_MOVIE);
  EXPECT_FALSE(Held(u"flm\\big.flm")) << "the reader closes the file after the last chunk";
  CloseMovie();
  ExpectAllFreed();
}

TEST_F(StreamingTest, ArchiveMovieStreamsWhileTheMainThreadReadsTheSameArchive) {
  const Bytes other(5000, 0x5a);
  FileHandle archive = CreateArchiveWith(u"filme.pck", u"flm\\big.flm", movie_);
  ASSERT_TRUE(AddArchiveEntry(ARCHIVE_METHOD_STORED, uint32_t(other.size()), other.data(), u"data\\other.bin",
                              archive)
                  .Ok());
  freeBefore_ = FreeTotal();  // the archive keeps its directory
  const Result<MovieOpenResult> opened = OpenMovie(MOVIE_OPEN_STREAMED, u"flm\\big.flm");
  ASSERT_TRUE(opened.Ok()) << opened.error;

  const std::optional<ArchiveEntryRef> entry = FindArchiveEntry(u"data\\other.bin");
  ASSERT_TRUE(entry.has_value());
  int reads = 0;
  bool allEqual = true;
  ReferenceFrames reference(movie_);
  TimedPlayback p;
  p.reference = &reference;
  // The lambda runs on the test's own thread between polls, while the reader takes movie data from
  // the same archive. If the two disturbed each other's reads, it would show as wrong bytes here
  // or as a frame out of order. The buffer is new each time, so old contents cannot pass for a
  // good read.
  PlayOnTimer(p, opened.value.frameRate, [&] {
    Bytes back(other.size());
    allEqual = allEqual && ReadArchiveEntry(back.data(), entry->entry, archive).Ok() && back == other;
    ++reads;
  });
  EXPECT_FALSE(p.outOfOrder) << "after " << p.frames << " frames";
  EXPECT_EQ(p.frames, LargeSpec().frames);
  EXPECT_GT(reads, 10);
  EXPECT_TRUE(allEqual);
  CloseMovie();
  const std::optional<ArchiveEntryRef> after = FindArchiveEntry(u"data\\other.bin");
  ASSERT_TRUE(after.has_value()) << "the archive stays open";
  EXPECT_EQ(after->handle, archive);
  Bytes back(other.size());
  EXPECT_TRUE(ReadArchiveEntry(back.data(), after->entry, archive).Ok());
  ExpectAllFreed();
}

TEST_F(StreamingTest, ClosingInTheMiddleStopsTheReaderAndFreesEverything) {
  WriteMovie("big.flm", movie_);
  // Differs from the normal class, so the check after the close can tell a class that was kept
  // from one reset to normal.
  host::SetPriorityClass(host::GetCurrentProcess(), host::REALTIME_PRIORITY_CLASS);
  ASSERT_TRUE(OpenMovie(MOVIE_OPEN_STREAMED, u"big.flm").Ok());
  // Far enough that the buffer has been compacted and the reader asked for chunks.
  for (int f = 0; f < 40;) {
    ASSERT_TRUE(GetNextMovieFrame().Ok());
    ++f;
  }
  CloseMovie();
  EXPECT_EQ(host::RecordedPriorityClass(), host::REALTIME_PRIORITY_CLASS);
  EXPECT_FALSE(Held(u"big.flm"));
  ExpectAllFreed();
  // And the next movie opens as usual.
  ASSERT_TRUE(OpenMovie(MOVIE_OPEN_STREAMED, u"big.flm").Ok());
  ASSERT_TRUE(GetNextMovieFrame().Ok());
  CloseMovie();
  ExpectAllFreed();
}

TEST_F(StreamingTest, WithoutAReaderThreadTheOpenFails) {
  WriteMovie("big.flm", movie_);
  // The failure comes late in the open, with the file already in use, so the checks below cover
  // giving back the file, the memory and the sync objects. The setting stays on for the whole open
  // further down, which proves that no thread is needed there.
  host::SetThreadCreationFails(true);
  const Result<MovieOpenResult> opened = OpenMovie(MOVIE_OPEN_STREAMED, u"big.flm");
  EXPECT_TRUE(opened.Failed());
  EXPECT_EQ(opened.error, ERROR_MOVIE);
  EXPECT_FALSE(Held(u"big.flm"));
  ExpectAllFreed();
  // Read whole, the same movie needs no reader.
  const Result<MovieOpenResult> whole = OpenMovie(MOVIE_OPEN_WHOLE, u"big.flm");
  ASSERT_TRUE(whole.Ok());
  EXPECT_FALSE(Held(u"big.flm"));
  CloseMovie();
  ExpectAllFreed();
}

TEST_F(StreamingTest, AFailedStreamingReadEndsTheMovie) {
  WriteMovie("big.flm", movie_);
  ASSERT_TRUE(OpenMovie(MOVIE_OPEN_STREAMED, u"big.flm").Ok());
  // The disk loses the rest of the file after the first read.
  fs::resize_file(folder_.Join("big.flm"), FLM_FRAME_DATA + MOVIE_FIRST_READ_MAX + 100);
  ReferenceFrames reference(movie_);
  uint32_t frames = 0;
  Result<GfxResource*> frame;
  // Called directly without a timer, sleeping 1 ms whenever the frame is a repeat, so the reader
  // has time to run. The bound keeps a reader that never reports its failure from looping forever.
  for (int i = 0; i < 20000; ++i) {
    frame = GetNextMovieFrame();
    if (frame.Failed()) break;
    if (reference.TakeIfNext(frame.value)) {
      ++frames;
    } else {
      ASSERT_TRUE(ImageShows(frame.value, reference.Current())) << "after " << frames << " frames";
      std::this_thread::sleep_for(1ms);
    }
  }
  ASSERT_TRUE(frame.Failed());
  // The read error has to travel from the reader thread to the caller, distinct from the
  // ERROR_MOVIE of a normal end.
  EXPECT_EQ(frame.error, ERROR_FILE_READ);
  EXPECT_GT(frames, 10u);
  EXPECT_LT(frames, LargeSpec().frames);
  EXPECT_TRUE(GetNextMovieFrame().Failed());
  // Checked before the close: the reader lets go of the file as soon as its read fails.
  EXPECT_FALSE(Held(u"big.flm"));
  CloseMovie();
  ExpectAllFreed();
}

// ---- The sample intro through the mixer ------------------------------------------------------

TEST_F(MoviePlayerTest, SampleIntroPlaysAtItsRateWithItsTrackInTheMixer) {
  const std::string gameFolder = VOSTRAK_GAME_DIR;
  if (!fs::exists(gameFolder + "/filme.pck")) GTEST_SKIP() << "build the `movies` target first";
  // SDL's disk driver records what the mixer plays.
  test_support::TempFolder recording;
  const std::string played = recording.Join("played.raw");
  // SDL reads these variables when audio is opened, so they are set before the driver starts. The
  // dummy driver is chosen again before the result is checked, so even a failed start leaves it in
  // place for later tests.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  const Status started = InitSoundDriver();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(started.Ok()) << started.error;

  ASSERT_TRUE(AllowGameFolder(Wide(gameFolder).c_str()).Ok());
  const Result<FileHandle> archive = OpenArchive(Wide(gameFolder + "/filme.pck").c_str());
  ASSERT_TRUE(archive.Ok()) << archive.error;
  const std::optional<ArchiveEntryRef> entry = FindArchiveEntry(u"flm\\intro0.flm");
  ASSERT_TRUE(entry.has_value());
  // The whole movie is read into memory only to feed the reference decode; the player streams it
  // from the archive on its own.
  Bytes movie(EntryField(entry->entry, AE_UNPACKED_SIZE));
  ASSERT_TRUE(ReadArchiveEntry(movie.data(), entry->entry, archive.value).Ok());

  const Result<MovieOpenResult> opened = OpenMovie(MOVIE_OPEN_STREAMED, u"flm\\intro0.flm");
  ASSERT_TRUE(opened.Ok()) << opened.error;
  EXPECT_EQ(opened.value.frameRate, MOVIE_FRAME_RATE);
  EXPECT_GT(opened.value.frameCount, 0u);
  ReferenceFrames reference(movie);
  TimedPlayback p;
  p.reference = &reference;
  PlayOnTimer(p, opened.value.frameRate);
  EXPECT_FALSE(p.outOfOrder) << "after " << p.frames << " frames";
  EXPECT_EQ(p.frames, opened.value.frameCount);
  CloseMovie();
  ShutdownSoundDriver();

  // Read only after the driver has shut down, when nothing more is being added to the recording.
  const std::string bytes = test_support::TempFolder::Read(played);
  uint32_t loud = 0;
  // Steps through 16-bit values and ignores an odd last byte: 5 bytes give offsets 0 and 2. Every
  // channel's value counts separately, so with two channels the threshold amounts to half a second
  // of sound above level 1000.
  for (size_t i = 0; i + 2 <= bytes.size(); i += 2)
    loud += std::abs(int16_t(ReadU16(reinterpret_cast<const uint8_t*>(bytes.data()) + i))) > 1000;
  EXPECT_GT(loud, SAMPLE_FRAMES_PER_SECOND) << "the track reached the mixer (" << bytes.size() << " bytes recorded)";
}

}  // namespace
