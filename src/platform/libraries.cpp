/*
 * Loads libraries by name at run time, looks up entry points in them and remembers what it loaded
 * so that it can be freed. ResolveStaticImports has to run first, because the other loads and
 * frees go through the LoadLibraryA and FreeLibrary slots it fills. Loaded modules are kept in
 * LibraryTable, where a null module marks a record for reuse. The names concerned are put into
 * ErrorParameterTexts before a numbered failure is returned.
 */
#include "platform/libraries.h"

#include <cstring>
#include <type_traits>

#include "platform/error_vectors.h"
#include "platform/startup_services.h"

StaticImportSlots StaticImports;
LibraryTableState LibraryTable;

namespace {

// One instance per slot: every instance has the same signature and so fits the store column of
// StaticImportTable, while the cast inside goes to that slot's exact type.
template <auto Slot>
void Store(host::FARPROC entry) {
  using SlotType = std::remove_reference_t<decltype(StaticImports.*Slot)>;
  StaticImports.*Slot = reinterpret_cast<SlotType>(entry);
}

// Names go into the error parameters as 16-bit text of at most 127 characters.
void SetNameParameter(uint32_t index, const char* name) {
  uint32_t n = 0;
  // The step through uint8_t stops sign extension: byte 0xe9 becomes 0x00e9, not 0xffe9. A null
  // name leaves an empty text.
  for (; name && name[n] && n < LIBRARY_NAME_UNITS - 1; ++n)
    ErrorParameterTexts[index][n] = char16_t(uint8_t(name[n]));
  ErrorParameterTexts[index][n] = 0;
}

// Record copies without a length check, so a caller's name must pass here before its library is
// loaded.
bool NameFits(const char* name) { return name && std::strlen(name) < LIBRARY_NAME_UNITS; }

// The record a load will take: a freed one first, so that a driver that loads
// and frees its library at every mode set never fills the table; else the
// next one not yet taken. Null when all 16 hold loaded libraries.
LibraryRecord* FreeRecord() {
  for (uint32_t i = 0; i < LibraryTable.used; ++i)
    if (LibraryTable.records[i].module == nullptr) return &LibraryTable.records[i];
  if (LibraryTable.used == LIBRARY_TABLE_SIZE) return nullptr;
  return &LibraryTable.records[LibraryTable.used];
}

// Fills the record once its library is loaded.
void Record(LibraryRecord* record, host::HMODULE module, const char* name) {
  // Only a record just behind the used ones extends the table; a reused one leaves the count
  // alone.
  if (record == &LibraryTable.records[LibraryTable.used]) ++LibraryTable.used;
  record->module = module;
  std::memset(record->name, 0, sizeof record->name);
  std::memcpy(record->name, name, std::strlen(name));
}

const char* LibraryNameOf(host::HMODULE module) {
  for (uint32_t i = 0; i < LibraryTable.used; ++i)
    if (module != nullptr && LibraryTable.records[i].module == module) return LibraryTable.records[i].name;
  return "";
}

}  // namespace

// LoadLibraryA must stay the first pair, since later pairs may need that slot to load WINMM or
// ADVAPI32. The null pair ends the loop in ResolveStaticImports.
const StaticImportPair StaticImportTable[] = {
    {"LoadLibraryA", "KERNEL32", Store<&StaticImportSlots::LoadLibraryA>},
    {"FreeLibrary", "KERNEL32", Store<&StaticImportSlots::FreeLibrary>},
    {"timeSetEvent", "WINMM", Store<&StaticImportSlots::timeSetEvent>},
    {"timeKillEvent", "WINMM", Store<&StaticImportSlots::timeKillEvent>},
    {"mciSendCommandA", "WINMM", Store<&StaticImportSlots::mciSendCommandA>},
    {"RegOpenKeyExA", "ADVAPI32", Store<&StaticImportSlots::RegOpenKeyExA>},
    {"RegQueryValueExA", "ADVAPI32", Store<&StaticImportSlots::RegQueryValueExA>},
    {"RegCloseKey", "ADVAPI32", Store<&StaticImportSlots::RegCloseKey>},
    {nullptr, nullptr, nullptr},
};

Status ResolveStaticImports() {
  for (const StaticImportPair* pair = StaticImportTable; pair->entryName; ++pair) {
    // A module already in the process is used without a record, so FreeAllLibraries leaves it
    // alone.
    host::HMODULE module = host::GetModuleHandleLibrary(pair->libraryName);
    if (module == nullptr) {
      SetNameParameter(0, pair->libraryName);
      // Nothing can load a library before the loader itself is resolved.
      if (pair == StaticImportTable || StaticImports.LoadLibraryA == nullptr) return Failure(ERROR_LIBRARY_FREE);
      LibraryRecord* record = FreeRecord();
      module = record ? StaticImports.LoadLibraryA(pair->libraryName) : nullptr;
      if (module == nullptr) return Failure(ERROR_LIBRARY_LOAD);
      Record(record, module, pair->libraryName);
    }
    const host::FARPROC entry = host::GetProcAddress(module, pair->entryName);
    if (entry == nullptr) {
      SetNameParameter(0, pair->entryName);
      SetNameParameter(1, pair->libraryName);
      return Failure(ERROR_LIBRARY_ENTRY);
    }
    pair->store(entry);
  }
  return Success();
}

Result<host::HMODULE> LoadTrackedLibrary(const char* libraryName) {
  SetNameParameter(0, libraryName);
  if (StaticImports.LoadLibraryA == nullptr || !NameFits(libraryName)) return Failure(ERROR_LIBRARY_LOAD);
  // The record is found before loading, so a full table fails without leaving a loaded library
  // that nothing tracks.
  LibraryRecord* record = FreeRecord();
  if (record == nullptr) return Failure(ERROR_LIBRARY_LOAD);
  const host::HMODULE module = StaticImports.LoadLibraryA(libraryName);
  if (module == nullptr) return Failure(ERROR_LIBRARY_LOAD);
  Record(record, module, libraryName);
  return module;
}

Status ResolveProcAddress(host::FARPROC* slot, host::HMODULE module, const char* entryName) {
  SetNameParameter(0, entryName);
  const host::FARPROC entry = module ? host::GetProcAddress(module, entryName) : nullptr;
  if (entry == nullptr) {
    SetNameParameter(1, LibraryNameOf(module));
    return Failure(ERROR_LIBRARY_ENTRY);
  }
  // A null slot only tests that the entry exists; on failure *slot keeps its old value.
  if (slot) *slot = entry;
  return Success();
}

Status FreeTrackedLibrary(const char* libraryName) {
  SetNameParameter(0, libraryName);
  for (uint32_t i = 0; libraryName && i < LibraryTable.used; ++i) {
    LibraryRecord& record = LibraryTable.records[i];
    if (record.module == nullptr || std::strcmp(record.name, libraryName) != 0) continue;
    // The record keeps its module when the unload is refused, so a later call can try again.
    if (StaticImports.FreeLibrary == nullptr || !StaticImports.FreeLibrary(record.module))
      return Failure(ERROR_LIBRARY_FREE);
    record.module = nullptr;
    return Success();
  }
  return Failure(ERROR_LIBRARY_FREE);
}

void FreeAllLibraries() {
  for (uint32_t i = 0; i < LibraryTable.used; ++i) {
    LibraryRecord& record = LibraryTable.records[i];
    if (record.module == nullptr) continue;
    const host::HMODULE module = record.module;
    // Cleared before the call, so a refused unload is not tried again.
    record.module = nullptr;
    if (StaticImports.FreeLibrary) StaticImports.FreeLibrary(module);
  }
}
