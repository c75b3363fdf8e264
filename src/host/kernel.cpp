/*
 * Answers process-level Windows calls with POSIX and C library services. Handles are fixed
 * addresses or constants with no object behind them, so callers can only pass them back or test
 * them for null. The command line, program path and runtime folder live in static strings;
 * SetProcessArguments fills the first two, and the getters fill in what is still empty on first
 * use. The getters return pointers into those strings, which hold until the string is next
 * assigned.
 */
#include "host/kernel.h"

#include <SDL.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/window.h"

namespace host {
namespace {

std::atomic<uint32_t> priorityClass{NORMAL_PRIORITY_CLASS};
std::string commandLine;
std::string programPath;
std::string runtimeFolder;
int programInstance;  // its address is the instance handle

bool NeedsQuotes(const std::string& word) { return word.find(' ') != std::string::npos; }

// Rebuilds one argument as it would stand on a Windows command line.
std::string QuoteArgument(const std::string& word) {
  if (word.find('"') != std::string::npos) return word;  // quoted by the user: as written
  const bool isSwitch = !word.empty() && (word[0] == '/' || word[0] == '-');
  const size_t equals = word.find('=');
  // Only the value part is quoted, with or without a space in it: -name=My File becomes -name="My
  // File". A switch with nothing after '=' falls through to the plain space test.
  if (isSwitch && equals != std::string::npos && equals + 1 < word.size())
    return word.substr(0, equals + 1) + '"' + word.substr(equals + 1) + '"';
  if (NeedsQuotes(word)) return '"' + word + '"';
  return word;
}

}  // namespace

HINSTANCE GetModuleHandleA(const char*) { return &programInstance; }

bool SystemRandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    // getrandom may deliver fewer bytes than asked, hence the loop. On failure the buffer may
    // already be partly filled; size 0 succeeds at once.
    const ssize_t n = getrandom(out, size, 0);
    if (n <= 0) return false;
    out += n;
    size -= size_t(n);
  }
  return true;
}
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(intptr_t(-1)); }
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(intptr_t(-2)); }

bool SetPriorityClass(HANDLE, uint32_t cls) {
  priorityClass = cls;
  return true;
}
bool SetThreadPriority(HANDLE, int) { return true; }
uint32_t RecordedPriorityClass() { return priorityClass; }

void SetProcessArguments(int argc, char** argv) {
  char buffer[4096];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  programPath = n > 0 ? std::string(buffer, size_t(n)) : std::string(argc > 0 ? argv[0] : "vostrak");
  // The path does not go through QuoteArgument: its leading '/' would pass for a switch, and an
  // '=' in a folder name would then put the quotes in the middle.
  std::string line = NeedsQuotes(programPath) ? '"' + programPath + '"' : programPath;
  for (int i = 1; i < argc; ++i) line += ' ' + QuoteArgument(argv[i]);
  commandLine = line;
}

void SetCommandLineText(const char* line) { commandLine = line ? line : ""; }

const char* GetCommandLineA() {
  // An empty line counts as not set, even after SetCommandLineText, and is replaced by the program
  // path.
  if (commandLine.empty()) commandLine = programPath.empty() ? "vostrak" : programPath;
  return commandLine.c_str();
}

const char* ProgramPath() {
  if (programPath.empty()) {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    programPath = n > 0 ? std::string(buffer, size_t(n)) : "vostrak";
  }
  return programPath.c_str();
}

// The choice is made once, so later changes to the environment have no effect. An empty variable
// counts as unset; user id 1000 then gets /tmp/vostrak-1000. The folder is not created here.
const char* RuntimeFolder() {
  if (runtimeFolder.empty()) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
      runtimeFolder = xdg;
    } else {
      runtimeFolder = "/tmp/vostrak-" + std::to_string(getuid());
    }
  }
  return runtimeFolder.c_str();
}

// The private heap is the C library's: one heap handle stands for all.
HANDLE HeapCreate(uint32_t, size_t, size_t) { return &programInstance; }
void* HeapAlloc(HANDLE heap, uint32_t, size_t size) { return heap ? std::malloc(size) : nullptr; }
bool HeapFree(HANDLE heap, uint32_t, void* memory) {
  if (!heap) return false;
  std::free(memory);
  return true;
}
// No list of blocks is kept per heap, so destroying one frees nothing; each block needs its own
// HeapFree.
bool HeapDestroy(HANDLE heap) { return heap != nullptr; }

// The text goes to stderr before the box opens, so it is readable while the box waits. The result
// is 1 (IDOK) whatever the type or the user's action.
int MessageBoxA(HostWindow*, const char* text, const char* caption, uint32_t) {
  std::fprintf(stderr, "%s%s%s\n", caption ? caption : "", caption ? ": " : "", text ? text : "");
  std::fflush(stderr);
  if (HasRealDisplay())
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption ? caption : "vostrak", text ? text : "", nullptr);
  return 1;
}

void ExitProcess(uint32_t exitCode) {
  // _exit skips static destructors, atexit handlers and stdio flushing, so open streams must be
  // flushed here or buffered output is lost.
  std::fflush(nullptr);
  ReleaseWindowResources();
  _exit(int(exitCode));
}

}  // namespace host
