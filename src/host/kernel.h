// Stand-in for the kernel services the game calls: heap, command line, module
// handle, priorities (recorded only), message box, process exit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

using HANDLE = void*;
using HINSTANCE = void*;

// Priority classes and thread priorities the game uses; recorded, no effect.
constexpr uint32_t NORMAL_PRIORITY_CLASS = 0x20;
constexpr uint32_t REALTIME_PRIORITY_CLASS = 0x100;
constexpr int THREAD_PRIORITY_NORMAL = 0;

HINSTANCE GetModuleHandleA(const char* moduleName);  // null: the program itself
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
bool SetPriorityClass(HANDLE process, uint32_t priorityClass);
bool SetThreadPriority(HANDLE thread, int priority);
uint32_t RecordedPriorityClass();  // for tests

// The command line as one 8-bit line with the program path first. main() hands
// the process arguments over once; a switch value that arrives without quotes
// (the shell removed them) is quoted again the way the game's parser expects.
void SetProcessArguments(int argc, char** argv);
void SetCommandLineText(const char* line);  // tests: the raw line as given
const char* GetCommandLineA();
// Bytes from the system's random source (the machine's, not a seeded
// generator): false when it cannot give them.
bool SystemRandomBytes(void* buffer, size_t size);

HANDLE HeapCreate(uint32_t options, size_t initialSize, size_t maximumSize);
void* HeapAlloc(HANDLE heap, uint32_t flags, size_t size);
bool HeapFree(HANDLE heap, uint32_t flags, void* memory);
bool HeapDestroy(HANDLE heap);

constexpr uint32_t MB_OK = 0;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
struct HostWindow;
// Writes the text to stderr; also shows a system message box when a real
// display is in use.
int MessageBoxA(HostWindow* owner, const char* text, const char* caption, uint32_t type);

[[noreturn]] void ExitProcess(uint32_t exitCode);

// The program's own folder and the user's runtime folder (for the instance lock).
const char* ProgramPath();
const char* RuntimeFolder();

}  // namespace host
