// The movie player: one "flm" movie at a time, shown as a one-frame 32-bit
// "gfx" image (MovieImage) that the caller draws where it likes. The caller
// runs a timer at the movie's frame rate and asks for the next frame on each
// tick; the sound track starts with the first frame. Small movies are read
// whole; streamed movies read their first 0x3a2000 bytes of frames at once and
// a reader thread appends 0x1e000-byte chunks while they play, so any length
// plays from a buffer of at most 0x3c0000 bytes.
//
// Threads: the player is used from one thread at a time (the main thread, or
// the timer thread for the in-game video messages); the reader thread only
// reads chunks. The request word hands the stream buffer over: the reader
// touches the buffer's tail, the data end, the bytes left and the file
// position only while a read is requested, and the player compacts the buffer
// only while none is.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/file_services.h"
#include "platform/kernel_vectors.h"
#include "platform/result.h"

struct GfxResource;  // the 'gfx' image block of the graphics code; built here by layout

// OpenMovie flags.
constexpr uint32_t MOVIE_SKIP_FOLDER = 0x80000000u;  // archives and the program folder only
constexpr uint32_t MOVIE_STREAMING_MASK = 0x7fffffffu;  // any bit: streaming allowed
constexpr uint32_t MOVIE_OPEN_STREAMED = 1;  // intro and end sequence: movie folder first, streamed
constexpr uint32_t MOVIE_OPEN_WHOLE = MOVIE_SKIP_FOLDER;  // briefing, loading and message films

// Stream buffer limits.
constexpr uint32_t MOVIE_STREAM_BUFFER_MAX = 0x3c0000;
constexpr uint32_t MOVIE_FIRST_READ_MAX = 0x3a2000;
constexpr uint32_t MOVIE_CHUNK_BYTES = 0x1e000;
constexpr uint32_t MOVIE_REFILL_BELOW = 0x3a2200;  // request a chunk while the buffer holds less
constexpr uint32_t MOVIE_COMPACT_AT = 0x1e0200;    // next frame's offset that moves the data down
constexpr uint32_t MOVIE_COMPACT_BY = 0x1e0000;
constexpr uint32_t MOVIE_READER_WAIT_MS = 256;

// Layout of MovieImage: header, one frame entry, ARGB pixels.
constexpr uint32_t MOVIE_IMAGE_FRAME_TABLE = 0x200;
constexpr uint32_t MOVIE_IMAGE_PIXELS = 0x220;

constexpr uint32_t MOVIE_VOLUME_FULL = 0x8000;

// The request word from the player to the reader.
enum MovieReaderRequest : uint32_t {
  MOVIE_REQUEST_NONE = 0,
  MOVIE_REQUEST_READ = 1,
  MOVIE_REQUEST_READ_FAILED = 2,  // set by the reader
  MOVIE_REQUEST_STOP = 3,
};

struct MovieOpenResult {
  uint32_t frameCount;
  uint32_t frameRate;  // frames per second
};

struct MovieSize {
  uint32_t width;
  uint32_t height;
};

// The open movie's image, null without one. Read by the reader thread.
extern std::atomic<GfxResource*> MovieImage;
// Sound level (0 to 0x8000) each movie gets when it is opened.
extern std::atomic<uint32_t> MovieVolume;
// The level the video-message code gives its movies with SetMovieVolume.
extern std::atomic<uint32_t> MessageMovieVolume;
// The folder searched first for movies, empty when none. Written at start-up
// through SetMovieDirectory (or LoadMovieDirectory); read under MovieDirectoryLock.
extern char16_t MovieDirectory[FILE_PATH_UNITS];
extern SpinLockWord MovieDirectoryLock;

// Opens a movie and makes it the current one (a movie still open stays open:
// close it first). Error 0x30 for a file that is not an "flm" of version
// 0x20001, whose sizes do not fit the file, or whose reader thread cannot
// start; file, memory and sample errors are passed on.
Result<MovieOpenResult> OpenMovie(uint32_t flags, const char16_t* name);
// The image with the next frame decoded, or unchanged while a streamed frame
// has not arrived yet. Fails with 0x30 without a movie, after the last frame
// (each time) and for a damaged frame; with 0x06 when the reader's read failed.
Result<GfxResource*> GetNextMovieFrame();
MovieSize GetMovieSize();  // 0 x 0 without a movie
void SetMovieVolume(uint32_t level);  // the track's level when it (next) starts
// Back to frame 0 with the sound stopped; meant for movies held whole.
void RewindMovie();
// Stops the reader and frees everything; nothing happens without a movie.
void CloseMovie();

// The reader thread's routine (the parameter is unused).
uint32_t MovieReaderThread(void* parameter);

// Sets MovieDirectory (cut to fit) and lets the file services open names in it.
void SetMovieDirectory(const char16_t* folder);
// The movie folder of the installation: the registry value "CD" under
// HKEY_LOCAL_MACHINE "Software\Orbwerk\Vostrak" joined with "Vostrak". Any
// failure leaves MovieDirectory as it was; nothing is reported.
void LoadMovieDirectory();
