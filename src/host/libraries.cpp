/*
 * Imitates dynamic loading with a fixed table: a module handle is the address of a row in
 * libraries, and loadCounts holds the load count at the same index. Lookups by name pass through
 * Canonical and the absence list, lookups by handle compare addresses. Loading and freeing only
 * change the count, and GetProcAddress refuses a row whose count is zero unless it is marked as
 * always loaded. Counts and absences are plain statics without a lock.
 */
#include "host/libraries.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/ddraw.h"
#include "host/dinput.h"
#include "host/dsound.h"
#include "host/glide.h"
#include "host/registry.h"
#include "host/winmm.h"
#include "host/wsock.h"

namespace host {
namespace {

// Erases the function's type so that different signatures fit one table; a caller must cast the
// address back to the exact signature before calling it.
template <class F>
FARPROC Entry(F f) {
  return reinterpret_cast<FARPROC>(f);
}

const StandInEntry kernelEntries[] = {
    {"LoadLibraryA", Entry(&LoadLibraryA)},
    {"FreeLibrary", Entry(&FreeLibrary)},
    {"GetProcAddress", Entry(&GetProcAddress)},
};
const StandInEntry winmmEntries[] = {
    {"timeSetEvent", Entry(&timeSetEvent)},
    {"timeKillEvent", Entry(&timeKillEvent)},
    {"mciSendCommandA", Entry(&mciSendCommandA)},
};
const StandInEntry advapiEntries[] = {
    {"RegOpenKeyExA", Entry(&RegOpenKeyExA)},
    {"RegQueryValueExA", Entry(&RegQueryValueExA)},
    {"RegCloseKey", Entry(&RegCloseKey)},
};

const StandInEntry dsoundEntries[] = {
    {"DirectSoundCreate", Entry(&DirectSoundCreate)},
    {"DirectSoundEnumerateA", Entry(&DirectSoundEnumerateA)},
    {"DirectSoundCaptureCreate", Entry(&DirectSoundCaptureCreate)},
    {"DirectSoundCaptureEnumerateA", Entry(&DirectSoundCaptureEnumerateA)},
};

const StandInEntry ddrawEntries[] = {
    {"DirectDrawCreate", Entry(&DirectDrawCreate)},
    {"DirectDrawEnumerateA", Entry(&DirectDrawEnumerateA)},
};
const StandInEntry dinputEntries[] = {
    {"DirectInputCreateA", Entry(&DirectInputCreateA)},
};

// Takes the array by reference, so passing a mere pointer fails to compile instead of giving a
// wrong count.
template <size_t N>
constexpr uint32_t Count(const StandInEntry (&)[N]) {
  return uint32_t(N);
}

// Every stand-in library the game may load by name. Stand-ins added later get a
// line here.
const StandInLibrary libraries[] = {
    {"KERNEL32", kernelEntries, Count(kernelEntries), true},
    {"USER32", nullptr, 0, true},
    {"WINMM", winmmEntries, Count(winmmEntries), false},
    {"ADVAPI32", advapiEntries, Count(advapiEntries), false},
    {"DSOUND", dsoundEntries, Count(dsoundEntries), false},
    {"WSOCK32", WsockEntries, WsockEntryCount, false},
    {"DDRAW", ddrawEntries, Count(ddrawEntries), false},
    {"DINPUT", dinputEntries, Count(dinputEntries), false},
    {"GLIDE3X", GlideEntries, GlideEntryCount, false},
};
constexpr size_t kLibraryCount = sizeof libraries / sizeof libraries[0];
uint32_t loadCounts[kLibraryCount];

// Makes names comparable: "dsound.dll" and "DSOUND" both give "DSOUND". Only ASCII letters are
// raised, whatever the C locale. A folder in front of the name is kept, so such a name matches no
// row; null becomes an empty name.
std::string Canonical(const char* name) {
  std::string s = name ? name : "";
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (s.size() > 4 && s.compare(s.size() - 4, 4, ".DLL") == 0) s.resize(s.size() - 4);
  return s;
}

struct Absence {
  std::string library;
  std::string entry;  // empty: the whole library
};
std::vector<Absence> absences;
// A separate flag is needed because an empty list is a valid result and must not cause another
// read.
bool absencesRead = false;

void ReadAbsences() {
  absences.clear();
  absencesRead = true;
  const char* list = std::getenv("VOSTRAK_HOST_ABSENT");
  if (!list) return;
  std::string all = list;
  size_t start = 0;
  // In "DSOUND,WINMM!timeSetEvent" the comma at 6 ends the first item and the next starts at 7.
  // The last item ends at the text's size, 25, so start becomes 26 and the loop stops. Empty items
  // are skipped.
  while (start <= all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    std::string item = all.substr(start, end - start);
    if (!item.empty()) {
      // The entry part keeps its case because it is compared exactly, unlike the library part.
      // "NAME!" with nothing after the mark makes the whole library absent.
      const size_t bang = item.find('!');
      if (bang == std::string::npos) absences.push_back({Canonical(item.c_str()), {}});
      else absences.push_back({Canonical(item.substr(0, bang).c_str()), item.substr(bang + 1)});
    }
    start = end + 1;
  }
}

// A null entry asks about the library itself, so an item naming a single entry point does not
// match and the library still loads.
bool IsAbsent(const std::string& library, const char* entry) {
  if (!absencesRead) ReadAbsences();
  for (const Absence& a : absences)
    if (a.library == library && (a.entry.empty() || (entry && a.entry == entry))) return true;
  return false;
}

// Gives -1 both for an unknown name and for a library that is to appear missing, so callers treat
// the two alike.
int IndexOf(const char* name) {
  const std::string wanted = Canonical(name);
  for (size_t i = 0; i < kLibraryCount; ++i)
    if (wanted == libraries[i].name) {
      if (libraries[i].entries == GlideEntries && !GlideInstalled()) return -1;  // no board, no driver
      return IsAbsent(wanted, nullptr) ? -1 : int(i);
    }
  return -1;
}

// The handle is only compared, not dereferenced, so a null or foreign pointer simply gives -1.
int IndexOf(HMODULE module) {
  for (size_t i = 0; i < kLibraryCount; ++i)
    if (module == &libraries[i]) return int(i);
  return -1;
}

}  // namespace

HMODULE GetModuleHandleLibrary(const char* name) {
  const int i = IndexOf(name);
  // The absence test has already run here, so a library made absent after loading is hidden even
  // while its count is above zero.
  if (i < 0) return nullptr;
  return (libraries[i].alwaysLoaded || loadCounts[i] > 0) ? &libraries[i] : nullptr;
}

HMODULE LoadLibraryA(const char* name) {
  const int i = IndexOf(name);
  if (i < 0) return nullptr;
  ++loadCounts[i];
  return &libraries[i];
}

FARPROC GetProcAddress(HMODULE module, const char* entryName) {
  const int i = IndexOf(module);
  if (i < 0 || !entryName) return nullptr;
  const StandInLibrary& library = libraries[i];
  // A handle stays a valid address after the last FreeLibrary, so the count decides whether it may
  // still be used.
  if (!library.alwaysLoaded && loadCounts[i] == 0) return nullptr;
  if (IsAbsent(library.name, entryName)) return nullptr;
  for (uint32_t e = 0; e < library.entryCount; ++e)
    if (std::strcmp(library.entries[e].name, entryName) == 0) return library.entries[e].address;
  return nullptr;
}

bool FreeLibrary(HMODULE module) {
  const int i = IndexOf(module);
  // The zero test keeps the unsigned count from wrapping. It also makes freeing an always-loaded
  // library fail unless LoadLibraryA was called for it.
  if (i < 0 || loadCounts[i] == 0) return false;
  --loadCounts[i];
  return true;
}

// Searches the table directly instead of through IndexOf, so the count of a library now marked
// absent can still be read.
uint32_t LibraryLoadCount(const char* name) {
  const std::string wanted = Canonical(name);
  for (size_t i = 0; i < kLibraryCount; ++i)
    if (wanted == libraries[i].name) return loadCounts[i];
  return 0;
}

// Only the absence list changes; load counts and handles already given out stay as they are.
void ReloadAbsentLibraries() { ReadAbsences(); }

}  // namespace host
