// ErrorVectors: where every fallible outcome is handed. FatalErrorVector does
// nothing on success and otherwise shows the error and ends the program in order;
// ReportErrorVector shows errors the user can survive and returns the outcome.
#pragma once

#include <cstdint>

#include "platform/result.h"

using ErrorRoutine = Status (*)(const Status& outcome);

struct ErrorVectorTable {
  ErrorRoutine FatalErrorVector;
  ErrorRoutine ReportErrorVector;
  ErrorRoutine ThirdErrorVector;  // filled like the others; nothing calls it
};

extern ErrorVectorTable ErrorVectors;

constexpr uint32_t ERROR_PARAMETER_UNITS = 256;  // 255 characters and a NUL
constexpr uint32_t ERROR_PARAMETER_COUNT = 4;
extern char16_t ErrorParameterTexts[ERROR_PARAMETER_COUNT][ERROR_PARAMETER_UNITS];

inline void FatalErrorVector(const Status& outcome) {
  if (outcome.failed) IgnoreFailure(ErrorVectors.FatalErrorVector(outcome));
}
inline Status ReportErrorVector(const Status& outcome) {
  if (!outcome.failed) return outcome;
  return ErrorVectors.ReportErrorVector(outcome);
}

// The two fixed English messages shown where no error texts can exist yet.
inline constexpr char HEAP_FAILURE_MESSAGE[] =
    "error: HEAP: cannot allocate heap memory! Please check your swap-file.";
inline constexpr char IO_FAILURE_MESSAGE[] = "error: IO: initialization failed!";

constexpr uint32_t ERROR_MESSAGE_BYTES = 1024;  // the 8-bit message, NUL included

// The error texts belong to the string tables. Until that code installs these
// routines, InitFatalErrorExit loads nothing and the fatal exit shows the error
// number with its parameters ("error 0x11: WINMM").
struct ErrorTextHookTable {
  // Loads the error table into string-table slot 0.
  Status (*LoadErrorTexts)();
  // The text of the outcome (a number's text, or the ready text) with parameters
  // 0 to 3 bound to ErrorParameterTexts, expanded as 8-bit text of at most
  // capacity - 1 bytes and a NUL. False when the number has no text.
  bool (*FormatErrorText)(const Status& outcome, char* destination, uint32_t capacity);
};

extern ErrorTextHookTable ErrorTextHooks;

// Puts FatalErrorExit into all three vectors and loads the error texts; ends
// the program with IO_FAILURE_MESSAGE when they cannot be loaded.
void InitFatalErrorExit();
// Success: returns it. Failure: binds and converts the text, shuts the services
// down, destroys the main window, shows the message and ends the process.
Status FatalErrorExit(const Status& outcome);
// The 8-bit message the fatal exit shows for an outcome.
void FormatErrorMessage(const Status& outcome, char* destination, uint32_t capacity);

// The in-game error box, built with the window system: InitErrorBox puts
// ShowErrorBox into ReportErrorVector.
void InitErrorBox();
Status ShowErrorBox(const Status& outcome);

// Ends the program in order with one of the fixed messages (no error texts).
[[noreturn]] void FatalFixedMessageExit(const char* message);
