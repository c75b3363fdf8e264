// levtool: writes a level ('lev') or technology ('tec') file from its text
// source, or prints a level as text.
//   levtool SOURCE.txt OUT.lev | OUT.tec
//   levtool --text IN.lev
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "level_writer.h"

namespace {

// Converts between text and level or technology files, with the arguments choosing the direction.
// The output file is opened only after the source has compiled and, for a level, CheckLevelFile
// has accepted the bytes, so a rejected source leaves an existing file untouched. Wrong usage ends
// with 2, the other failures with 1.
bool ReadAll(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--text") {
    std::string bytes;
    if (!ReadAll(argv[2], bytes)) {
      std::fprintf(stderr, "levtool: cannot read %s\n", argv[2]);
      return 1;
    }
    const std::vector<uint8_t> level(bytes.begin(), bytes.end());
    // Has to come before DescribeLevel, which follows the positions stored in the file without
    // checking most of them.
    const Status checked = CheckLevelFile(level.data(), uint32_t(level.size()), u"");
    if (checked.Failed()) {
      std::fprintf(stderr, "levtool: %s is not a sound level file\n", argv[2]);
      return 1;
    }
    std::fputs(levwriter::DescribeLevel(level).c_str(), stdout);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: levtool SOURCE.txt OUT.lev|OUT.tec\n       levtool --text IN.lev\n");
    return 2;
  }
  std::string text;
  if (!ReadAll(argv[1], text)) {
    std::fprintf(stderr, "levtool: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string out = argv[2];
  // The comparison is exact, so "a.TEC" is compiled as a level, as is any other ending.
  const bool technology = out.size() > 4 && out.compare(out.size() - 4, 4, ".tec") == 0;
  const levwriter::Output written = technology ? levwriter::CompileTechnology(text) : levwriter::CompileLevel(text);
  if (!written.error.empty()) {
    std::fprintf(stderr, "levtool: %s: %s\n", argv[1], written.error.c_str());
    return 1;
  }
  if (!technology) {
    const Status checked = CheckLevelFile(written.bytes.data(), uint32_t(written.bytes.size()), u"");
    if (checked.Failed()) {
      std::fprintf(stderr, "levtool: %s: the level does not pass the loader's checks\n", argv[1]);
      return 1;
    }
  }
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(written.bytes.data()), std::streamsize(written.bytes.size()));
  // A failed open shows up here too, because it leaves the stream in a failed state.
  return file ? 0 : 1;
}
