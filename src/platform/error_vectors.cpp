#include "platform/error_vectors.h"

#include <cstdio>
#include <cstring>

#include "host/kernel.h"
#include "platform/program_entry.h"
#include "platform/startup_services.h"

char16_t ErrorParameterTexts[ERROR_PARAMETER_COUNT][ERROR_PARAMETER_UNITS];
ErrorTextHookTable ErrorTextHooks = {.LoadErrorTexts = nullptr, .FormatErrorText = nullptr};

// From the program's start the fatal exit is in place, so an early failure
// still ends in order.
ErrorVectorTable ErrorVectors = {
    .FatalErrorVector = FatalErrorExit,
    .ReportErrorVector = FatalErrorExit,
    .ThirdErrorVector = FatalErrorExit,
};

namespace {

bool fatalExitRunning = false;

// Appends a 16-bit text as 8-bit: units outside 0x20..0xff are dropped.
uint32_t Append8(char* destination, uint32_t at, uint32_t capacity, const char16_t* text) {
  for (; text && *text && at + 1 < capacity; ++text)
    if (*text >= 0x20 && *text <= 0xff) destination[at++] = char(*text);
  destination[at] = '\0';
  return at;
}

uint32_t Append8(char* destination, uint32_t at, uint32_t capacity, const char* text) {
  for (; *text && at + 1 < capacity; ++text) destination[at++] = *text;
  destination[at] = '\0';
  return at;
}

// The fixed English form: the number and the parameters that hold a text.
void FormatFixedMessage(const Status& outcome, char* destination, uint32_t capacity) {
  if (outcome.text) {
    Append8(destination, 0, capacity, outcome.text);
    return;
  }
  char number[32];
  std::snprintf(number, sizeof number, "error 0x%02x", outcome.error);
  uint32_t at = Append8(destination, 0, capacity, number);
  const char* separator = ": ";
  for (const char16_t* parameter : ErrorParameterTexts) {
    if (parameter[0] == 0) continue;
    at = Append8(destination, at, capacity, separator);
    at = Append8(destination, at, capacity, parameter);
    separator = ", ";
  }
}

[[noreturn]] void ShowAndExit(const char* message) {
  // A failure inside the shutdown ends at once with its own message.
  if (!fatalExitRunning) {
    fatalExitRunning = true;
    ShutdownServices();
    if (MainWindow) host::DestroyWindow(MainWindow);
    MainWindow = nullptr;
  }
  host::MessageBoxA(nullptr, message, nullptr, host::MB_OK | host::MB_ICONEXCLAMATION);
  host::ExitProcess(EXIT_FATAL);
}

}  // namespace

void FormatErrorMessage(const Status& outcome, char* destination, uint32_t capacity) {
  if (capacity == 0) return;
  destination[0] = '\0';
  if (ErrorTextHooks.FormatErrorText && ErrorTextHooks.FormatErrorText(outcome, destination, capacity)) {
    destination[capacity - 1] = '\0';
    return;
  }
  FormatFixedMessage(outcome, destination, capacity);
}

Status FatalErrorExit(const Status& outcome) {
  if (!outcome.failed) return outcome;
  // The text is bound before the shutdown changes anything it names.
  char message[ERROR_MESSAGE_BYTES];
  FormatErrorMessage(outcome, message, sizeof message);
  ShowAndExit(message);
}

void InitFatalErrorExit() {
  ErrorVectors = {
      .FatalErrorVector = FatalErrorExit,
      .ReportErrorVector = FatalErrorExit,
      .ThirdErrorVector = FatalErrorExit,
  };
  if (ErrorTextHooks.LoadErrorTexts && ErrorTextHooks.LoadErrorTexts().Failed())
    FatalFixedMessageExit(IO_FAILURE_MESSAGE);
}

void FatalFixedMessageExit(const char* message) { ShowAndExit(message); }
