// Stand-in for run-time library loading: the game asks for libraries and entry
// points by name; this table of stand-in libraries answers.
//
// VOSTRAK_HOST_ABSENT=NAME,NAME!entry,... makes libraries (or single entry
// points of a library) absent, as on a machine that lacks them.
#pragma once

#include <cstdint>

namespace host {

struct StandInLibrary;
using HMODULE = const StandInLibrary*;
using FARPROC = void (*)();

struct StandInEntry {
  const char* name;
  FARPROC address;
};

struct StandInLibrary {
  const char* name;  // upper case, without ".DLL"
  const StandInEntry* entries;
  uint32_t entryCount;
  bool alwaysLoaded;  // the two core libraries are in every process
};

// The module when the library is already in the process (no loading).
HMODULE GetModuleHandleLibrary(const char* name);
HMODULE LoadLibraryA(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* entryName);
bool FreeLibrary(HMODULE module);

// For tests: how often a library is loaded now; re-read VOSTRAK_HOST_ABSENT.
uint32_t LibraryLoadCount(const char* name);
void ReloadAbsentLibraries();

}  // namespace host
