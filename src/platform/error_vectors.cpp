#include "platform/error_vectors.h"

#include <cstdio>

#include "host/kernel.h"
#include "platform/program_entry.h"

char16_t ErrorParameterTexts[4][ERROR_PARAMETER_UNITS];

namespace {

// Until the error texts exist, an error shows as its number.
Status FatalErrorExitRoutine(const Status& outcome) {
  if (!outcome.failed) return outcome;
  char text[1024];
  if (outcome.text) {
    size_t n = 0;
    for (const char16_t* p = outcome.text; *p && n + 1 < sizeof text; ++p)
      if (*p <= 0xff) text[n++] = char(*p);
    text[n] = '\0';
  } else {
    std::snprintf(text, sizeof text, "error 0x%02x", outcome.error);
  }
  ShutdownServices();
  if (MainWindow) host::DestroyWindow(MainWindow);
  MainWindow = nullptr;
  host::MessageBoxA(nullptr, text, nullptr, host::MB_OK | host::MB_ICONEXCLAMATION);
  host::ExitProcess(EXIT_FATAL);
}

}  // namespace

ErrorVectorTable ErrorVectors = {FatalErrorExitRoutine, FatalErrorExitRoutine, FatalErrorExitRoutine};

void FatalFixedMessageExit(const char* message) {
  ShutdownServices();
  if (MainWindow) host::DestroyWindow(MainWindow);
  MainWindow = nullptr;
  host::MessageBoxA(nullptr, message, nullptr, host::MB_OK | host::MB_ICONEXCLAMATION);
  host::ExitProcess(EXIT_FATAL);
}
