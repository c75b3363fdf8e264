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

Result<host::HMODULE> LoadTrackedLibrary(const char* libraryName);
// Stores the entry point into *slot.
Status ResolveProcAddress(host::FARPROC* slot, host::HMODULE module, const char* entryName);
Status FreeTrackedLibrary(const char* libraryName);
