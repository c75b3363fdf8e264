// flmtool: writes "flm" movies and shows their frames.
//
//   flmtool encode -o OUT.flm [-t TRACK]... FRAME.png...
//   flmtool intro -o OUT.flm [-s SECONDS]
//   flmtool frame IN.flm INDEX OUT.png
//   flmtool message -o OUT.flm -n NUMBER [-f FRAMES] [-t]
//
// A track is a WAV file (16-bit PCM, 22050 Hz) or raw 22050 Hz 16-bit stereo
// PCM; a movie holds up to fourteen. The intro is drawn in code with its own
// generated sound track.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "flmtool.h"
#include "platform/startup_services.h"
#include "resources/movie_codec.h"

namespace {

using flmtool::Picture;

// Returns the exit status of a failed run, so a caller can report and leave in one step with
// return Fail(...).
int Fail(const std::string& message) {
  std::fprintf(stderr, "flmtool: %s\n", message.c_str());
  return 1;
}

// Status 2 marks a wrong command line, apart from the 1 that Fail gives for work that went wrong.
int Usage() {
  std::fprintf(stderr,
               "usage: flmtool encode -o OUT.flm [-t TRACK]... FRAME.png...\n"
               "       flmtool intro -o OUT.flm [-s SECONDS]\n"
               "       flmtool loading -o OUT.flm -n LEVEL\n"
               "       flmtool frame IN.flm INDEX OUT.png\n");
  std::fprintf(stderr, "       flmtool message -o OUT.flm -n NUMBER [-f FRAMES] [-t]\n");
  return 2;
}

// Hands the pictures to the movie writer as "gfx" images, one at a time.
struct PictureSource {
  // Pictures are drawn only when the writer asks for them, with next running from 0 to count, so
  // the whole film is not held as pictures here.
  uint32_t count = 0;
  std::function<Picture(uint32_t)> draw;
  uint32_t next = 0;
  // Images handed out and not yet released. They belong to this struct, and Release finds them by
  // the address of their bytes.
  std::vector<std::vector<uint8_t>*> live;

  // Static, with the PictureSource passed as the untyped context, because the writer takes plain
  // function pointers. After the last picture it answers MOVIE_SOURCE_END, which is how the writer
  // learns that the film is complete.
  static Result<MovieFrameImage> Next(void* context) {
    auto* self = static_cast<PictureSource*>(context);
    if (self->next == self->count) return Failure(MOVIE_SOURCE_END);
    const Picture picture = self->draw(self->next++);
    // A 0x200 byte header, one 0x20 byte table entry, then four bytes per pixel: a picture of 100
    // x 100 takes 544 + 40000 = 40544 bytes. The zero fill covers the header fields not written
    // below.
    auto* image = new std::vector<uint8_t>(0x220 + picture.argb.size() * 4, 0);
    uint8_t* b = image->data();
    WriteU32(b + RH_TAG, TAG_GFX);
    WriteU32(b + RH_TOTAL_SIZE, uint32_t(image->size()));
    WriteU32(b + RH_COUNT, 1);
    WriteU32(b + RH_TABLE_OFFSET, 0x200);
    // The 0x220 here must stay equal to the offset at which the pixel loop below writes.
    const uint32_t entry[8] = {picture.width, picture.height, 0xffffffff, 0x220, 0, 0, picture.width, picture.height};
    for (int i = 0; i < 8; ++i) WriteU32(b + 0x200 + 4 * i, entry[i]);
    for (size_t p = 0; p < picture.argb.size(); ++p) WriteU32(b + 0x220 + 4 * p, picture.argb[p]);
    self->live.push_back(image);
    return MovieFrameImage{b, image->size()};
  }
  // The writer returns only the view it was given, so the owning vector is looked up by its data
  // pointer. An image that is not in the list is ignored.
  static void Release(void* context, MovieFrameImage image) {
    auto& live = static_cast<PictureSource*>(context)->live;
    for (auto it = live.begin(); it != live.end(); ++it)
      if ((*it)->data() == image.bytes) {
        delete *it;
        // The erase invalidates the loop's iterator, so the function returns at once.
        live.erase(it);
        return;
      }
  }
};

bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  // Written beside the target and renamed over it, so a failed run leaves the old movie.
  const std::string temporary = path + ".part";
  {
    // The inner block closes the stream before the rename, so the file moved into place has been
    // flushed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
      error = temporary + ": cannot write";
      return false;
    }
  }
  // With an error_code the rename reports its failure here instead of throwing.
  std::error_code failed;
  std::filesystem::rename(temporary, path, failed);
  if (failed) {
    error = path + ": " + failed.message();
    return false;
  }
  return true;
}

// Codes the frames, appends the tracks and writes the movie.
int WriteMovie(const std::string& output, uint32_t width, uint32_t height, uint32_t frames,
               std::function<Picture(uint32_t)> draw, const std::vector<flmtool::Mono>& tracks) {
  // Checked before any coding, and it also bounds the index into the header's table of track sizes
  // below.
  if (tracks.size() > MOVIE_MAX_TRACKS) return Fail("at most 14 sound tracks");
  // Room for the header and for each 4 x 4 block of each frame. The multiplication is widened to
  // size_t first, since a long film can pass 32 bits.
  const size_t capacity = RESOURCE_HEADER_SIZE + size_t(frames) * (width / 4) * (height / 4) * MOVIE_CODED_BLOCK_BYTES;
  std::vector<uint8_t> movie(capacity);
  PictureSource source;
  source.count = frames;
  source.draw = std::move(draw);
  // The writer pulls the pictures through Next and gives them back through Release while this call
  // runs, so source must live until it returns. Height comes before width in the arguments, and
  // the result is the number of bytes used.
  const Result<uint32_t> size =
      EncodeMovieFrame(height, width, movie.data(), movie.size(), {&source, &PictureSource::Next, &PictureSource::Release});
  if (size.Failed()) {
    // Tells the one cause that can be worked out here from the rest. 245760 pixels are 15360
    // blocks, which at 8 bytes each make 122880 bytes, or 0x1e000.
    if (uint64_t(width / 4) * (height / 4) * MOVIE_CODED_BLOCK_BYTES > MOVIE_MAX_FRAME_BYTES)
      return Fail("frames of " + std::to_string(width) + " x " + std::to_string(height) +
                  " exceed the player's 0x1e000 bytes per frame (at most 245760 pixels)");
    return Fail("cannot code the frames (error " + std::to_string(size.error) +
                "): every frame needs the movie's size, a multiple of 4");
  }
  // Cut to the coded length, so that the first track follows the last frame directly.
  movie.resize(size.value);
  WriteU32(movie.data() + FLM_TRACK_COUNT, uint32_t(tracks.size()));
  for (size_t t = 0; t < tracks.size(); ++t) {
    std::vector<uint8_t> sam;
    std::string error;
    if (!flmtool::EncodeSam(tracks[t], sam, error)) return Fail(error);
    // Both the track sizes and the total are stored in 32 bits, so the sum is tested before the
    // track is added.
    if (movie.size() + sam.size() > UINT32_MAX) return Fail("movie too large");
    // The pointer is fetched anew on each pass because the insert below may move the buffer.
    WriteU32(movie.data() + FLM_TRACK_SIZES + 4 * uint32_t(t), uint32_t(sam.size()));
    movie.insert(movie.end(), sam.begin(), sam.end());
  }
  // Written last, since the total includes the tracks.
  WriteU32(movie.data() + RH_TOTAL_SIZE, uint32_t(movie.size()));
  std::string error;
  // The file is first touched here, so a failure in any step above leaves an existing movie as it
  // was.
  if (!WriteFileWhole(output, movie, error)) return Fail(error);
  std::printf("%s: %u x %u, %u frames, %zu tracks, %zu bytes\n", output.c_str(), width, height, frames,
              tracks.size(), movie.size());
  return 0;
}

// An argument that is not an option with a value counts as a frame file, and the frames play in
// the order given. If -o is repeated, the last one holds.
int Encode(const std::vector<std::string>& args) {
  std::string output;
  std::vector<std::string> trackFiles, frameFiles;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (args[i] == "-t" && i + 1 < args.size()) {
      trackFiles.push_back(args[++i]);
    } else {
      frameFiles.push_back(args[i]);
    }
  }
  if (output.empty() || frameFiles.empty()) return Usage();
  // The tracks are read before any frame is coded, so an unusable one ends the run early.
  std::vector<flmtool::Mono> tracks(trackFiles.size());
  for (size_t t = 0; t < trackFiles.size(); ++t) {
    std::string error;
    if (!flmtool::ReadSoundTrack(trackFiles[t], tracks[t], error)) return Fail(error);
  }
  // The first picture sets the size of the movie. It is read a second time when the writer asks
  // for frame 0.
  Picture first;
  std::string error;
  if (!flmtool::ReadPng(frameFiles[0], first, error)) return Fail(error);
  // The draw callback can return only a picture, so a read error is carried out through this flag.
  // The lambda captures by reference, so its copy inside std::function still sets this variable.
  bool readFailed = false;
  auto draw = [&](uint32_t index) {
    Picture picture;
    std::string message;
    if (!flmtool::ReadPng(frameFiles[index], picture, message)) {
      std::fprintf(stderr, "flmtool: %s\n", message.c_str());
      readFailed = true;
    }
    return picture;  // a picture of the wrong size stops the writer
  };
  const int status = WriteMovie(output, first.width, first.height, uint32_t(frameFiles.size()), draw, tracks);
  // An unreadable frame makes the run fail whatever the writer returned.
  return readFailed ? 1 : status;
}

int Intro(const std::vector<std::string>& args) {
  std::string output;
  uint32_t seconds = 4;
  // Options come in pairs. A leftover argument is not seen by this loop, and the odd count is
  // caught by the test below it.
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "-o") output = args[i + 1];
    else if (args[i] == "-s") seconds = uint32_t(std::strtoul(args[i + 1].c_str(), nullptr, 10));
    else return Usage();
  }
  // Text that is not a number converts to 0 and is refused here together with an explicit 0.
  if (output.empty() || seconds == 0 || seconds > 60 || args.size() % 2 != 0) return Usage();
  const uint32_t frames = seconds * MOVIE_FRAME_RATE;
  // The sound is made from the same frame count and rate as the pictures, so both end together.
  const std::vector<flmtool::Mono> tracks = {flmtool::GenerateIntroSound(frames, MOVIE_FRAME_RATE)};
  return WriteMovie(output, flmtool::INTRO_WIDTH, flmtool::INTRO_HEIGHT, frames,
                    [frames](uint32_t index) { return flmtool::DrawIntroFrame(index, frames); }, tracks);
}

// A loading film: eight frames for each of the loading's six stages, silent.
int Loading(const std::vector<std::string>& args) {
  std::string output, name;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "-o") output = args[i + 1];
    else if (args[i] == "-n") name = args[i + 1];
    else return Usage();
  }
  if (output.empty() || name.empty() || args.size() % 2 != 0) return Usage();
  // The seed is a hash of the name with wrapping 32-bit arithmetic, so one name gives the same
  // film on each run. For "12" it is 49 * 31 + 50 = 1569. The cast to uint8_t keeps the result
  // independent of whether char is signed.
  uint32_t seed = 0;
  for (char c : name) seed = seed * 31 + uint8_t(c);
  constexpr uint32_t kFrames = 48;
  return WriteMovie(output, flmtool::INTRO_WIDTH, flmtool::INTRO_HEIGHT, kFrames,
                    [seed](uint32_t index) { return flmtool::DrawLoadingFrame(index, kFrames, seed); }, {});
}

int Frame(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage();
  std::ifstream in(args[0], std::ios::binary);
  if (!in) return Fail(args[0] + ": cannot open");
  const std::vector<uint8_t> movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Result<MovieHeaderFields> header = ReadMovieHeader(movie.data(), movie.size());
  if (header.Failed()) return Fail(args[0] + ": not a movie");
  const uint32_t index = uint32_t(std::strtoul(args[1].c_str(), nullptr, 10));
  if (index >= header.value.frameCount) return Fail("the movie has " + std::to_string(header.value.frameCount) + " frames");
  // Decoding starts from an opaque black picture.
  Picture picture{header.value.width, header.value.height,
                  std::vector<uint32_t>(size_t(header.value.width) * header.value.height, 0xff000000u)};
  // Frame data ends where the header says or where the file ends, whichever comes first. This
  // keeps sound tracks behind the frames from being decoded as pictures.
  const size_t end = std::min<size_t>(movie.size(), size_t(FLM_FRAME_DATA) + header.value.frameDataSize);
  size_t at = FLM_FRAME_DATA;
  // A frame's start is known only from the lengths of those before it, so all frames up to the
  // wanted one are decoded in turn into the same picture.
  for (uint32_t f = 0; f <= index; ++f) {
    // Clamping the position to the end keeps the pointer inside the buffer and the remaining
    // length from wrapping below zero. Past the end the decoder gets zero bytes.
    const Result<uint32_t> used = DecodeRampBlockFrame(picture.height, picture.width, picture.argb.data(),
                                                       picture.argb.size(), movie.data() + std::min(at, end),
                                                       end - std::min(at, end));
    if (used.Failed()) return Fail("frame " + std::to_string(f) + " is damaged");
    at += used.value;
  }
  std::string error;
  if (!flmtool::WritePng(args[2], picture, error)) return Fail(error);
  return 0;
}

// A video message: played one frame a tick of the 10 Hz message clock; -t
// gives it a beeping sound track.
int Message(const std::vector<std::string>& args) {
  constexpr uint32_t MESSAGE_TICKS_PER_SECOND = 10;
  std::string output;
  // 1000 lies outside the accepted range, so leaving out -n ends in the usage text.
  uint32_t number = 1000, frames = 20;
  bool sound = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-t") sound = true;
    else if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
    else if (args[i] == "-n" && i + 1 < args.size()) number = uint32_t(std::strtoul(args[++i].c_str(), nullptr, 10));
    else if (args[i] == "-f" && i + 1 < args.size()) frames = uint32_t(std::strtoul(args[++i].c_str(), nullptr, 10));
    else return Usage();
  }
  // Numbers have at most the three digits that the picture shows, and 600 frames are one minute at
  // ten a second.
  if (output.empty() || number > 999 || frames == 0 || frames > 600) return Usage();
  std::vector<flmtool::Mono> tracks;
  if (sound) tracks.push_back(flmtool::GenerateMessageSound(frames, MESSAGE_TICKS_PER_SECOND));
  return WriteMovie(output, flmtool::MESSAGE_WIDTH, flmtool::MESSAGE_HEIGHT, frames,
                    [number, frames](uint32_t index) { return flmtool::DrawMessageFrame(number, index, frames); },
                    tracks);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // The arguments begin after the command, so each command counts its own from 0.
  const std::vector<std::string> args(argv + 2, argv + argc);
  InitMemoryManager();  // the movie writer and the sample transform take their blocks from the arena
  if (command == "encode") return Encode(args);
  if (command == "intro") return Intro(args);
  if (command == "loading") return Loading(args);
  if (command == "frame") return Frame(args);
  if (command == "message") return Message(args);
  return Usage();
}
