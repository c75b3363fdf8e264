// Placeholder services until error reporting, libraries and files land.
#include "platform/error_vectors.h"
#include "platform/libraries.h"
#include "platform/startup_services.h"

StaticImportSlots StaticImports;

void InitKernelServices() {}
void RestoreStartDirectory() {}
void InitFatalErrorExit() {}

// The slots are filled by direct assignment, with no lookup that could fail, so the result is
// success on each call. Until this has run, the slots hold no callable address.
Status ResolveStaticImports() {
  StaticImports.LoadLibraryA = host::LoadLibraryA;
  StaticImports.FreeLibrary = host::FreeLibrary;
  StaticImports.timeSetEvent = host::timeSetEvent;
  StaticImports.timeKillEvent = host::timeKillEvent;
  StaticImports.mciSendCommandA = host::mciSendCommandA;
  StaticImports.RegOpenKeyExA = host::RegOpenKeyExA;
  StaticImports.RegQueryValueExA = host::RegQueryValueExA;
  StaticImports.RegCloseKey = host::RegCloseKey;
  return Success();
}
void FreeAllLibraries() {}
Result<host::HMODULE> LoadTrackedLibrary(const char*) { return Failure(ERROR_LIBRARY_LOAD); }
// On failure the output slot is left unwritten, so a caller must test the Status before it uses
// the address.
Status ResolveProcAddress(host::FARPROC*, host::HMODULE, const char*) { return Failure(ERROR_LIBRARY_ENTRY); }
Status FreeTrackedLibrary(const char*) { return Failure(ERROR_LIBRARY_FREE); }
