// modeltool: writes a 'spr' model from its text description.
//   modeltool <in.txt> <out.spr>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "model_writer.h"

// Reads a whole model description, parses it and writes the resulting bytes. The output file is
// opened only after ParseText has succeeded, so a bad description leaves an existing one as it
// was. Exit code 2 means wrong usage, 1 a failed read, parse or write.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: modeltool <in.txt> <out.spr>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "modeltool: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  modelwriter::Model model;
  std::string error;
  if (!modelwriter::ParseText(text.str(), model, error)) {
    std::fprintf(stderr, "modeltool: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = modelwriter::Write(model);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "modeltool: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
