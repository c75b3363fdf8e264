#include "resources/movie_player.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/bytes.h"
#include "platform/libraries.h"
#include "platform/locks_random.h"
#include "platform/resource_header.h"
#include "platform/sound_driver.h"
#include "platform/system_vectors.h"
#include "resources/archive_packing.h"
#include "resources/archives.h"
#include "resources/movie_codec.h"
#include "resources/resource_files.h"

std::atomic<GfxResource*> MovieImage{nullptr};
std::atomic<uint32_t> MovieVolume{MOVIE_VOLUME_FULL};
std::atomic<uint32_t> MessageMovieVolume{MOVIE_VOLUME_FULL};
char16_t MovieDirectory[FILE_PATH_UNITS];
SpinLockWord MovieDirectoryLock{0};

namespace {

constexpr int32_t GFX_ARGB_FRAME = -1;
constexpr uint32_t GFX_VERSION = 0;
constexpr uint32_t SEEK_LIMIT = 0x7fffffffu;
constexpr char MOVIE_REGISTRY_KEY[] = "Software\\Orbwerk\\Vostrak";
constexpr char MOVIE_REGISTRY_VALUE[] = "CD";
constexpr char16_t MOVIE_FOLDER_NAME[] = u"Vostrak";
constexpr uint32_t REGISTRY_VALUE_BYTES = 256;

// The open movie's state, beside the image rather than in its header's
// kind-specific area: it holds host pointers, and the words the reader shares
// are atomics.
struct MoviePlayerState {
  uint8_t* streamBuffer;
  uint32_t streamCapacity;
  uint32_t width;
  uint32_t height;
  uint32_t frameCount;
  uint32_t framesDecoded;
  uint32_t nextOffset;     // of the next frame's data in the stream buffer
  SampleHandle* sample;    // null: no sound
  SoundVoice voice;
  bool soundStarted;
  FileHandle file;         // the movie's own handle, null once closed
  bool streamed;           // data was left after the first read
  std::atomic<uint32_t> dataEnd;    // end of the valid data in the stream buffer
  std::atomic<uint32_t> bytesLeft;  // frame data still to be read from the file
  uint32_t filePosition;            // of the next read
  uint32_t streaming;               // the open flags without bit 31
  std::atomic<uint32_t> soundLevel;
  std::atomic<uint32_t> readerRunning;
  std::atomic<uint32_t> request;
  host::SyncHandle semaphore;
};

MoviePlayerState player;
// Taken by OpenMovie, given back by CloseMovie: a second open while a movie
// (and perhaps its reader) lives would pull its buffers away from under it.
std::atomic<bool> playerClaimed{false};

void ResetPlayer() {
  player.streamBuffer = nullptr;
  player.streamCapacity = 0;
  player.width = player.height = player.frameCount = 0;
  player.framesDecoded = 0;
  player.nextOffset = FLM_FRAME_DATA;
  player.sample = nullptr;
  player.voice = nullptr;
  player.soundStarted = false;
  player.file = nullptr;
  player.streamed = false;
  player.dataEnd.store(0);
  player.bytesLeft.store(0);
  player.filePosition = 0;
  player.streaming = 0;
  player.soundLevel.store(0);
  player.readerRunning.store(0);
  player.request.store(MOVIE_REQUEST_NONE);
  player.semaphore = nullptr;
}

void Free(void* block) {
  if (block) IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
}

Status SeekTo(uint64_t position, FileHandle file) {
  if (position > SEEK_LIMIT) return Failure(ERROR_FILE_SEEK);
  return FileVectors.SeekFile(SEEK_FROM_START, int32_t(position), file);
}

// Where a movie's bytes lie: a file of the movie's own, from `base` on, with
// `length` bytes of movie there.
struct MovieSource {
  FileHandle file = nullptr;
  uint32_t base = 0;
  uint32_t length = 0;
};

Status OpenDiskMovie(const char16_t* path, MovieSource& source) {
  const Result<FileHandle> file = FileVectors.OpenFile(0, path);
  if (file.Failed()) return file;
  const Result<uint32_t> length = FileVectors.GetFileLength(file.value);
  if (length.Failed()) {
    FileVectors.CloseFile(file.value);
    return Failure(ERROR_FILE_READ);
  }
  source = {file.value, 0, length.value};
  return Success();
}

const ArchiveSlot* SlotOf(FileHandle handle) {
  for (const ArchiveSlot& slot : ArchiveTable)
    if (slot.handle == handle) return &slot;
  return nullptr;
}

// A movie entry is read in place, so it must be stored unpacked. The archive's
// own handle serves the main thread's loads; the movie reads through a handle
// of its own on the same file, so no handle is ever used by two threads.
Status OpenArchiveMovie(const ArchiveEntryRef& found, MovieSource& source) {
  if (EntryField(found.entry, AE_METHOD) != ARCHIVE_METHOD_STORED) return Failure(ERROR_MOVIE);
  const ArchiveSlot* slot = SlotOf(found.handle);
  if (slot == nullptr) return Failure(ERROR_FILE_OPEN);
  const Result<FileHandle> file = FileVectors.OpenFile(0, slot->path);
  if (file.Failed()) return file;
  const uint64_t base = uint64_t(EntryField(found.entry, AE_HEADER_OFFSET)) + ARCHIVE_ENTRY_HEADER_SIZE;
  if (base > SEEK_LIMIT) {
    FileVectors.CloseFile(file.value);
    return Failure(ERROR_MOVIE);
  }
  source = {file.value, uint32_t(base), EntryField(found.entry, AE_UNPACKED_SIZE)};
  return Success();
}

// Movie folder (unless skipped), archives, program folder, bare name.
Status OpenMovieSource(uint32_t flags, const char16_t* name, MovieSource& source) {
  char16_t path[FILE_PATH_UNITS];
  if (!(flags & MOVIE_SKIP_FOLDER)) {
    char16_t folder[FILE_PATH_UNITS];
    AcquireSpinLock(&MovieDirectoryLock);
    std::memcpy(folder, MovieDirectory, sizeof folder);
    ReleaseSpinLock(&MovieDirectoryLock);
    if (folder[0] && JoinPath(path, name, folder).Ok() && OpenDiskMovie(path, source).Ok()) return Success();
  }
  if (const std::optional<ArchiveEntryRef> found = FindArchiveEntry(name)) return OpenArchiveMovie(*found, source);
  if (JoinPath(path, name, ProgramDirectory).Ok() && OpenDiskMovie(path, source).Ok()) return Success();
  return OpenDiskMovie(name, source);
}

// The open's sound: one track chosen at random, made a sample.
Status LoadSoundTrack(const MovieHeaderFields& fields, const MovieSource& source) {
  const uint32_t count = MovieTrackCount(fields);
  if (count == 0) return Success();
  const uint32_t track = count == 1 ? 0 : (NextLocalRandom() & 0xffff) % count;
  const uint32_t size = fields.trackSizes[track];
  if (size == 0) return Success();
  const uint64_t offset = MovieTrackOffset(fields, track);
  if (offset + size > source.length) return Failure(ERROR_MOVIE);
  Status status = SeekTo(source.base + offset, source.file);
  if (status.Failed()) return status;
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(size);
  if (block.Failed()) return block;
  status = FileVectors.ReadFileExact(size, block.value, source.file);
  if (status.Ok()) {
    const Result<SampleHandle*> sample = SoundVectors.LoadSample(static_cast<uint8_t*>(block.value), size);
    if (sample.Ok()) player.sample = sample.value;
    status = sample;
  }
  Free(block.value);
  return status;
}

Result<GfxResource*> AllocateMovieImage(uint32_t width, uint32_t height) {
  const uint64_t total = uint64_t(width) * height * 4 + MOVIE_IMAGE_PIXELS;
  if (total > UINT32_MAX) return Failure(ERROR_MOVIE);
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(uint32_t(total));
  if (block.Failed()) return block;
  uint8_t* bytes = static_cast<uint8_t*>(block.value);
  WriteResourceHeader(bytes, TAG_GFX, uint32_t(total), GFX_VERSION);
  WriteU32(bytes + RH_COUNT, 1);
  WriteU32(bytes + RH_SECOND_COUNT, 0);
  WriteU32(bytes + RH_TABLE_OFFSET, MOVIE_IMAGE_FRAME_TABLE);
  const uint32_t frame[8] = {width, height, uint32_t(GFX_ARGB_FRAME), MOVIE_IMAGE_PIXELS, 0, 0, width, height};
  for (uint32_t i = 0; i < 8; ++i) WriteU32(bytes + MOVIE_IMAGE_FRAME_TABLE + 4 * i, frame[i]);
  std::memset(bytes + MOVIE_IMAGE_PIXELS, 0, uint32_t(total) - MOVIE_IMAGE_PIXELS);
  return reinterpret_cast<GfxResource*>(bytes);
}

uint32_t* MoviePixels(GfxResource* image) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(image) + MOVIE_IMAGE_PIXELS);
}

// Frees what an open or a close leaves: buffer, sample, semaphore, image.
void ReleasePlayer(GfxResource* image) {
  if (player.semaphore) SystemVectors.CloseHandle(player.semaphore);
  Free(player.streamBuffer);
  if (player.sample) SoundVectors.FreeSample(player.sample);
  if (player.file) FileVectors.CloseFile(player.file);
  Free(image);
  ResetPlayer();
  playerClaimed.store(false);
}

Status StartReader() {
  player.semaphore = SystemVectors.CreateSemaphoreA(nullptr, 0, 1, nullptr);
  if (player.semaphore == nullptr) return Failure(ERROR_MOVIE);
  player.readerRunning.store(1);
  const host::SyncHandle thread = SystemVectors.CreateThread(nullptr, 0, MovieReaderThread, nullptr, 0, nullptr);
  if (thread == nullptr) {
    // Frames would wait for data that never comes: the open fails instead.
    player.readerRunning.store(0);
    return Failure(ERROR_MOVIE);
  }
  SystemVectors.CloseHandle(thread);
  return Success();
}

// The open on a source that is open: the header checked, the frame data (or,
// streamed, its first part) read into the buffer, the sound track, the image
// and, streamed, the reader thread; the caller releases the player on failure.
Result<MovieOpenResult> LoadMovie(uint32_t flags, const MovieSource& source) {
  uint8_t header[RESOURCE_HEADER_SIZE];
  Status status = SeekTo(source.base, source.file);
  if (status.Ok()) status = FileVectors.ReadFileExact(RESOURCE_HEADER_SIZE, header, source.file);
  if (status.Failed()) return status;
  const Result<MovieHeaderFields> read = ReadMovieHeader(header, sizeof header);
  if (read.Failed()) return read;
  const MovieHeaderFields& fields = read.value;
  if (uint64_t(FLM_FRAME_DATA) + fields.frameDataSize > source.length) return Failure(ERROR_MOVIE);

  player.streaming = flags & MOVIE_STREAMING_MASK;
  uint64_t capacity = uint64_t(fields.frameDataSize) + FLM_FRAME_DATA;
  uint32_t firstRead = fields.frameDataSize;
  if (player.streaming) {
    if (capacity > MOVIE_STREAM_BUFFER_MAX) capacity = MOVIE_STREAM_BUFFER_MAX;
    if (firstRead > MOVIE_FIRST_READ_MAX) firstRead = MOVIE_FIRST_READ_MAX;
  }
  if (capacity > UINT32_MAX) return Failure(ERROR_OUT_OF_MEMORY);
  const Result<void*> buffer = KernelVectors.MemoryVectors.Allocate(uint32_t(capacity));
  if (buffer.Failed()) return buffer;
  player.streamBuffer = static_cast<uint8_t*>(buffer.value);
  player.streamCapacity = uint32_t(capacity);
  std::memcpy(player.streamBuffer, header, RESOURCE_HEADER_SIZE);
  status = FileVectors.ReadFileExact(firstRead, player.streamBuffer + FLM_FRAME_DATA, source.file);
  if (status.Failed()) return status;
  player.dataEnd.store(FLM_FRAME_DATA + firstRead);
  player.bytesLeft.store(fields.frameDataSize - firstRead);
  player.filePosition = source.base + FLM_FRAME_DATA + firstRead;
  player.streamed = fields.frameDataSize != firstRead;

  status = LoadSoundTrack(fields, source);
  if (status.Failed()) return status;

  const Result<GfxResource*> image = AllocateMovieImage(fields.width, fields.height);
  if (image.Failed()) return image;
  player.width = fields.width;
  player.height = fields.height;
  player.frameCount = fields.frameCount;
  player.soundLevel.store(MovieVolume.load());
  MovieImage.store(image.value);

  if (!player.streamed) {
    FileVectors.CloseFile(player.file);
    player.file = nullptr;
  } else {
    status = StartReader();
    if (status.Failed()) return status;
  }
  return MovieOpenResult{fields.frameCount, fields.frameRate};
}

// Moves the unread data down once the next frame's offset has passed the
// first 0x1e0000 bytes of frames. Done before the refill check as well as
// after a frame: a read finishing right after a frame would otherwise leave a
// full buffer that is never compacted and never refilled.
void CompactStreamBuffer() {
  if (!player.streamed || player.request.load() != MOVIE_REQUEST_NONE || player.nextOffset < MOVIE_COMPACT_AT)
    return;
  const uint32_t end = player.dataEnd.load();
  if (end < player.nextOffset) return;
  uint8_t* buffer = player.streamBuffer;
  std::memmove(buffer + player.nextOffset - MOVIE_COMPACT_BY, buffer + player.nextOffset, end - player.nextOffset);
  player.nextOffset -= MOVIE_COMPACT_BY;
  player.dataEnd.store(end - MOVIE_COMPACT_BY);
}

void RequestChunkWhenLow() {
  if (player.request.load() != MOVIE_REQUEST_NONE || player.readerRunning.load() == 0 ||
      player.bytesLeft.load() == 0 || player.dataEnd.load() >= MOVIE_REFILL_BELOW)
    return;
  player.request.store(MOVIE_REQUEST_READ);
  SystemVectors.ReleaseSemaphore(player.semaphore, 1, nullptr);
}

void StartSoundWithFirstFrame() {
  if (player.framesDecoded != 0 || player.soundStarted || player.sample == nullptr) return;
  player.soundStarted = true;
  const uint32_t level = player.soundLevel.load();
  const Result<SoundVoice> voice = SoundVectors.PlaySample(RightLevel{level}, LeftLevel{level}, player.sample);
  player.voice = voice.Ok() ? voice.value : nullptr;
}

// The reader's part of a requested read: one chunk behind the data end.
bool ReadChunk() {
  const uint32_t end = player.dataEnd.load();
  if (end >= MOVIE_REFILL_BELOW) return true;
  const uint32_t left = player.bytesLeft.load();
  const uint32_t step = left < MOVIE_CHUNK_BYTES ? left : MOVIE_CHUNK_BYTES;
  if (uint64_t(end) + step > player.streamCapacity) return false;
  if (SeekTo(player.filePosition, player.file).Failed() ||
      FileVectors.ReadFileExact(step, player.streamBuffer + end, player.file).Failed())
    return false;
  player.filePosition += step;
  // The data end first: whoever sees fewer bytes left also sees the data.
  player.dataEnd.store(end + step);
  player.bytesLeft.store(left - step);
  if (left == step) {
    FileVectors.CloseFile(player.file);
    player.file = nullptr;
  }
  return true;
}

}  // namespace

Result<MovieOpenResult> OpenMovie(uint32_t flags, const char16_t* name) {
  if (name == nullptr || name[0] == 0) return Failure(ERROR_FILE_OPEN);
  bool expected = false;
  if (!playerClaimed.compare_exchange_strong(expected, true)) return Failure(ERROR_MOVIE);
  ResetPlayer();
  MovieSource source;
  const Status opened = OpenMovieSource(flags, name, source);
  if (opened.Failed()) {
    playerClaimed.store(false);
    return opened;
  }
  player.file = source.file;
  const Result<MovieOpenResult> result = LoadMovie(flags, source);
  if (result.Failed()) {
    GfxResource* image = MovieImage.exchange(nullptr);
    ReleasePlayer(image);
  }
  return result;
}

Result<GfxResource*> GetNextMovieFrame() {
  GfxResource* image = MovieImage.load();
  if (image == nullptr) return Failure(ERROR_MOVIE);
  if (player.request.load() == MOVIE_REQUEST_READ_FAILED) {
    if (player.file) FileVectors.CloseFile(player.file);
    player.file = nullptr;
    player.bytesLeft.store(0);
    return Failure(ERROR_FILE_READ);
  }
  CompactStreamBuffer();
  RequestChunkWhenLow();
  StartSoundWithFirstFrame();
  if (player.framesDecoded >= player.frameCount) return Failure(ERROR_MOVIE);
  const uint32_t left = player.bytesLeft.load();
  const uint32_t end = player.dataEnd.load();
  if (left > 0 && end - player.nextOffset < MOVIE_CHUNK_BYTES) return image;  // not there yet
  const Result<uint32_t> used =
      DecodeRampBlockFrame(player.height, player.width, MoviePixels(image), size_t(player.width) * player.height,
                           player.streamBuffer + player.nextOffset, end - player.nextOffset);
  if (used.Failed()) return used;
  ++player.framesDecoded;
  player.nextOffset += used.value;
  CompactStreamBuffer();
  return image;
}

MovieSize GetMovieSize() {
  if (MovieImage.load() == nullptr) return {0, 0};
  return {player.width, player.height};
}

void SetMovieVolume(uint32_t level) { player.soundLevel.store(level); }

void RewindMovie() {
  if (MovieImage.load() == nullptr) return;
  player.framesDecoded = 0;
  player.nextOffset = FLM_FRAME_DATA;
  if (player.voice) SoundVectors.StopVoice(player.voice);
  player.voice = nullptr;
  player.soundStarted = false;
}

void CloseMovie() {
  GfxResource* image = MovieImage.load();
  if (image == nullptr) return;
  player.request.store(MOVIE_REQUEST_STOP);
  if (player.semaphore) {
    // The wait runs at normal priority: the program otherwise runs in the
    // realtime class. The release only wakes the reader early.
    SystemVectors.SetPriorityClass(SystemVectors.GetCurrentProcess(), host::NORMAL_PRIORITY_CLASS);
    SystemVectors.ReleaseSemaphore(player.semaphore, 1, nullptr);
    while (player.readerRunning.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SystemVectors.SetPriorityClass(SystemVectors.GetCurrentProcess(), host::REALTIME_PRIORITY_CLASS);
  }
  MovieImage.store(nullptr);
  ReleasePlayer(image);  // the file is still open only when data was left to read
}

uint32_t MovieReaderThread(void*) {
  host::SyncHandle semaphore = player.semaphore;
  for (;;) {
    SystemVectors.MsgWaitForMultipleObjects(1, &semaphore, false, MOVIE_READER_WAIT_MS, host::QS_NONE);
    const uint32_t request = player.request.load();
    if (MovieImage.load() == nullptr || request == MOVIE_REQUEST_STOP || player.readerRunning.load() == 0 ||
        player.bytesLeft.load() == 0)
      break;
    if (request != MOVIE_REQUEST_READ) continue;
    if (!ReadChunk()) {
      uint32_t expected = MOVIE_REQUEST_READ;
      player.request.compare_exchange_strong(expected, MOVIE_REQUEST_READ_FAILED);
      break;
    }
    uint32_t expected = MOVIE_REQUEST_READ;
    if (!player.request.compare_exchange_strong(expected, MOVIE_REQUEST_NONE)) break;  // a stop came in between
    if (player.bytesLeft.load() == 0) break;
  }
  player.readerRunning.store(0);
  return 0;
}

void SetMovieDirectory(const char16_t* folder) {
  AcquireSpinLock(&MovieDirectoryLock);
  uint32_t n = 0;
  for (; folder && folder[n] && n + 1 < FILE_PATH_UNITS; ++n) MovieDirectory[n] = folder[n];
  MovieDirectory[n] = 0;
  ReleaseSpinLock(&MovieDirectoryLock);
  // An absolute folder outside the game's own needs the file services' leave;
  // a relative one needs none, so the refusal is no failure.
  if (n) IgnoreFailure(AllowGameFolder(MovieDirectory));
}

void LoadMovieDirectory() {
  if (!StaticImports.RegOpenKeyExA || !StaticImports.RegQueryValueExA || !StaticImports.RegCloseKey) return;
  host::HKEY key = 0;
  if (StaticImports.RegOpenKeyExA(host::HKEY_LOCAL_MACHINE, MOVIE_REGISTRY_KEY, 0, host::KEY_READ, &key) !=
      host::ERROR_SUCCESS)
    return;
  uint8_t value[REGISTRY_VALUE_BYTES] = {};
  uint32_t size = sizeof value;
  uint32_t type = 0;
  const int32_t queried = StaticImports.RegQueryValueExA(key, MOVIE_REGISTRY_VALUE, nullptr, &type, value, &size);
  StaticImports.RegCloseKey(key);
  if (queried != host::ERROR_SUCCESS || type != host::REG_SZ) return;
  char16_t folder[FILE_PATH_UNITS] = {};
  for (uint32_t i = 0; i < size && i + 1 < FILE_PATH_UNITS && value[i]; ++i) folder[i] = char16_t(value[i]);
  char16_t joined[FILE_PATH_UNITS];
  if (JoinPath(joined, MOVIE_FOLDER_NAME, folder).Ok()) SetMovieDirectory(joined);
}
