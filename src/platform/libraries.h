// Run-time library loading: libraries and entry points by name, each failure a
// numbered error with the names as error parameters.
#pragma once

#include <cstdint>

#include "host/libraries.h"
#include "host/registry.h"
#include "host/winmm.h"
#include "platform/result.h"

// The fixed entry points of the kernel services, resolved by
// ResolveStaticImports and called through.
struct StaticImportSlots {
  host::HMODULE (*LoadLibraryA)(const char* name);
  bool (*FreeLibrary)(host::HMODULE module);
  uint32_t (*timeSetEvent)(uint32_t periodMs, uint32_t resolution, host::TIMECALLBACK callback, uintptr_t user,
                           uint32_t flags);
  uint32_t (*timeKillEvent)(uint32_t timerId);
  uint32_t (*mciSendCommandA)(uint32_t device, uint32_t message, uintptr_t flags, uintptr_t parameters);
  int32_t (*RegOpenKeyExA)(host::HKEY key, const char* subKey, uint32_t options, uint32_t access,
                           host::HKEY* result);
  int32_t (*RegQueryValueExA)(host::HKEY key, const char* valueName, uint32_t* reserved, uint32_t* type,
                              uint8_t* data, uint32_t* dataSize);
  int32_t (*RegCloseKey)(host::HKEY key);
};

extern StaticImportSlots StaticImports;

// One pair of the static list: which entry of which library fills which slot.
// The list ends with a pair whose names are null.
struct StaticImportPair {
  const char* entryName;
  const char* libraryName;
  void (*store)(host::FARPROC entry);
};

extern const StaticImportPair StaticImportTable[];

constexpr uint32_t LIBRARY_TABLE_SIZE = 16;
constexpr uint32_t LIBRARY_NAME_UNITS = 128;  // 127 characters and a NUL

struct LibraryRecord {
  host::HMODULE module;  // null: freed, the record may be taken again
  char name[LIBRARY_NAME_UNITS];
};

struct LibraryTableState {
  LibraryRecord records[LIBRARY_TABLE_SIZE];
  uint32_t used;  // records taken so far, in load order
};

extern LibraryTableState LibraryTable;

// Errors 0x0f (no loader), 0x10 (entry missing), 0x11 (library missing).
Status ResolveStaticImports();
// Error 0x11 with the library name in parameter 0.
Result<host::HMODULE> LoadTrackedLibrary(const char* libraryName);
// Stores the entry point into *slot. Error 0x10 with the entry name in
// parameter 0 and the name of the module's library in parameter 1.
Status ResolveProcAddress(host::FARPROC* slot, host::HMODULE module, const char* entryName);
// Error 0x0f with the library name in parameter 0.
Status FreeTrackedLibrary(const char* libraryName);
void FreeAllLibraries();
