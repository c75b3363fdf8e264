// roomtool <in.txt> <out.rom>: the room file from its description.
// roomtool --text <in.rom> <out.txt>: a room file back as a description.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "room_writer.h"

namespace {

// Converts room files in both directions, with the format itself left to roomwriter. Each run
// reads the whole input into one string, converts it in memory and only then opens the output, so
// a description that Parse or Write rejects leaves an existing output file untouched. Both helpers
// work in binary mode, since the same string carries either text or room bytes.
bool ReadAll(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteAll(const char* path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  const bool toText = argc == 4 && std::string(argv[1]) == "--text";
  if (argc != 3 && !toText) {
    std::fprintf(stderr, "usage: roomtool <in.txt> <out.rom>\n       roomtool --text <in.rom> <out.txt>\n");
    return 2;
  }
  // Counting from the end finds both paths with or without the leading option.
  const char* input = argv[argc - 2];
  const char* output = argv[argc - 1];
  std::string text;
  if (!ReadAll(input, text)) {
    std::fprintf(stderr, "roomtool: cannot read %s\n", input);
    return 1;
  }
  if (toText) {
    const std::string description = roomwriter::ToText(std::vector<uint8_t>(text.begin(), text.end()));
    return WriteAll(output, description.data(), description.size()) ? 0 : 1;
  }
  roomwriter::Room room;
  std::string error;
  std::vector<uint8_t> bytes;
  // Write runs only on a room that Parse accepted; whichever fails has set the message.
  if (!roomwriter::Parse(text, room, error) || !roomwriter::Write(room, bytes, error)) {
    std::fprintf(stderr, "roomtool: %s: %s\n", input, error.c_str());
    return 1;
  }
  if (!WriteAll(output, bytes.data(), bytes.size())) {
    std::fprintf(stderr, "roomtool: cannot write %s\n", output);
    return 1;
  }
  return 0;
}
