// aitool: writes the computer player's parameter file from its text source,
// or the text back from a file (-d).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "ai_writer.h"

namespace {

// Binary mode keeps CR LF pairs and block bytes as stored. An empty file still counts as read.
bool ReadAll(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteAll(const char* path, const void* data, size_t size) {
  const std::string temporary = std::string(path) + ".tmp";
  {
    // The inner scope closes the stream, writing out its buffer, before the rename takes the file.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(static_cast<const char*>(data), std::streamsize(size))) return false;
  }
  return std::rename(temporary.c_str(), path) == 0;
}

int Usage() {
  std::fprintf(stderr, "usage: aitool <in.txt> <ki.dat>\n       aitool -d <ki.dat> <out.txt>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[1] exists when it is compared. With only two arguments, `-d
  // x` compiles a source named "-d".
  const bool back = argc == 4 && std::string(argv[1]) == "-d";
  if (argc != 3 && !back) return Usage();
  const char* in = argv[back ? 2 : 1];
  const char* out = argv[back ? 3 : 2];
  std::string source, error;
  if (!ReadAll(in, source)) {
    std::fprintf(stderr, "aitool: cannot read %s\n", in);
    return 1;
  }
  if (back) {
    std::string text;
    if (!aiwriter::WriteText(std::vector<uint8_t>(source.begin(), source.end()), text, error)) {
      std::fprintf(stderr, "aitool: %s: %s\n", in, error.c_str());
      return 1;
    }
    if (WriteAll(out, text.data(), text.size())) return 0;
  } else {
    std::vector<uint8_t> block;
    if (!aiwriter::ParseText(source, block, error)) {
      std::fprintf(stderr, "aitool: %s: %s\n", in, error.c_str());
      return 1;
    }
    // Both directions return on success, so a failed write of either reaches the message below.
    if (WriteAll(out, block.data(), block.size())) return 0;
  }
  std::fprintf(stderr, "aitool: cannot write %s\n", out);
  return 1;
}
