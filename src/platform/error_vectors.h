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
extern char16_t ErrorParameterTexts[4][ERROR_PARAMETER_UNITS];

inline void FatalErrorVector(const Status& outcome) {
  if (outcome.failed) ErrorVectors.FatalErrorVector(outcome);
}
inline Status ReportErrorVector(const Status& outcome) {
  if (!outcome.failed) return outcome;
  return ErrorVectors.ReportErrorVector(outcome);
}

// The two fixed English messages shown where no error texts can exist yet.
inline constexpr char HEAP_FAILURE_MESSAGE[] =
    "error: HEAP: cannot allocate heap memory! Please check your swap-file.";
inline constexpr char IO_FAILURE_MESSAGE[] = "error: IO: initialization failed!";

// Ends the program in order with one of the fixed messages (no error texts).
[[noreturn]] void FatalFixedMessageExit(const char* message);
