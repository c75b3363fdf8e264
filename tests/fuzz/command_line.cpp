// Fuzzes the command-line switch parser: any line from the operating system
// builds a switch list that stays inside its block and keeps its end byte.
// Seeds: tests/fuzz/corpus/command_line (lines of the README's switches).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/kernel.h"
#include "platform/kernel_vectors.h"
#include "platform/program_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  const std::string line(reinterpret_cast<const char*>(data), size);  // stops at a NUL, as the system's line does
  host::SetCommandLineText(line.c_str());
  ParseCommandLine();
  if (CommandSwitchList[COMMAND_SWITCH_LIST_SIZE - 1] != '\0') std::abort();
  for (const char* name : {"SOUND", "IP=", "NAME=\"", "HOST"}) {
    char* entry = KernelVectors.FindCommandSwitch(uint32_t(std::strlen(name) + 1), name);
    if (entry) *entry = char(*entry | 0x20);  // consumed, as the callers mark it
  }
  return 0;
}
