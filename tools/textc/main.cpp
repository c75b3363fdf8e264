// textc: compiles a text source into a 'str' string table file.
//   textc SOURCE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel_vectors.h"
#include "platform/memory_manager.h"
#include "resources/text_compiler.h"

namespace {

// main reads the whole source into memory, sets up the memory manager with a fixed arena,
// compiles, and writes the resulting block to disk. LineOfOffset is needed only when compiling
// fails, to turn the byte offset reported into a line and column. The exit status is 2 for wrong
// arguments and 1 for a failure at a later step.
constexpr uint32_t TOOL_ARENA_SIZE = 0x1000000;  // 16 MB: sources are small

// The line and column of a byte offset, for the message.
void LineOfOffset(const std::vector<uint8_t>& bytes, uint32_t offset, uint32_t& line, uint32_t& column) {
  line = 1;
  column = 1;
  for (uint32_t i = 0; i < offset && i < bytes.size(); ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
      ++line;
      column = 1;
    } else if (bytes[i] != '\r') {
      ++column;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: textc SOURCE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "textc: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!InitMemoryManagerSized(TOOL_ARENA_SIZE)) {
    std::fprintf(stderr, "textc: no memory\n");
    return 1;
  }
  uint32_t errorOffset = 0;
  const Result<CompiledStringTable> table =
      CompileTextSource(source.data(), uint32_t(source.size()), &errorOffset);
  if (table.Failed()) {
    uint32_t line = 0, column = 0;
    LineOfOffset(source, errorOffset, line, column);
    std::fprintf(stderr, "%s:%u:%u: error 0x%02x: cannot compile the text source here\n", argv[1], line, column,
                 table.error);
    return 1;
  }
  const std::string outputPath = argv[2];
  // The data goes to a ".part" file first, so an existing output is not replaced until the write
  // has succeeded.
  std::ofstream out(outputPath + ".part", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(table.value.block), table.value.size);
  // Closing flushes, so a late write error shows in the stream state tested below.
  out.close();
  IgnoreFailure(KernelVectors.MemoryVectors.Free(table.value.block));
  if (!out || std::rename((outputPath + ".part").c_str(), outputPath.c_str()) != 0) {
    std::fprintf(stderr, "textc: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
