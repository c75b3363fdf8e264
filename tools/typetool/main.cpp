// typetool: compiles the text source of a type file into the file.
//   typetool <in.txt> <out>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "type_writer.h"

// Reads the whole source, has ParseText turn it into a typewriter::Source, and passes that to
// Write for the finished image. The output is opened only after parsing succeeds, so a bad source
// leaves an existing output untouched. The exit status is 2 for wrong arguments and 1 for a failed
// read, parse or write.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: typetool <in.txt> <out>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "typetool: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  typewriter::Source source;
  std::string error;
  if (!typewriter::ParseText(text, source, error)) {
    std::fprintf(stderr, "typetool: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = typewriter::Write(source);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "typetool: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
