// The one outcome type of the system: a fallible routine returns a Status (or a
// Result<T> that carries its value beside it). On failure the error is a number
// below 256 that selects a text of the error table, or a ready 16-bit text.
// Neither may be dropped unseen: a caller that means to go on whatever happened
// says so with IgnoreFailure. A plain "no" (an empty queue, a declined key) is
// a bool or an empty optional, not a failure.
#pragma once

#include <cstdint>
#include <type_traits>

struct [[nodiscard]] Status {
  bool failed = false;
  uint32_t error = 0;              // error number, meaningful when failed and text is null
  const char16_t* text = nullptr;  // ready text in place of a number

  constexpr bool Ok() const { return !failed; }
  constexpr bool Failed() const { return failed; }
};

constexpr Status Success() { return Status{}; }
constexpr Status Failure(uint32_t error) { return Status{true, error, nullptr}; }
constexpr Status FailureText(const char16_t* text) { return Status{true, 0, text}; }

// A value beside its status. Slices to Status when handed to the error vectors,
// so a caller writes one line: call, hand the result on.
template <class T>
struct [[nodiscard]] Result : Status {
  T value{};

  constexpr Result() = default;
  constexpr Result(T v) : Status{}, value(v) {}  // NOLINT: implicit success
  constexpr Result(const Status& s) : Status(s) {}  // NOLINT: implicit failure
  constexpr Result(const Status& s, T v) : Status(s), value(v) {}
};

// The outcome is not acted on here: the call was made for what it does when it
// works, and a failure leaves nothing to undo.
constexpr void IgnoreFailure(const Status&) {}

// Error numbers raised by more than one subsystem.
enum : uint32_t {
  ERROR_FILE_OPEN = 0x01,
  ERROR_FILE_TOO_LARGE = 0x05,
  ERROR_FILE_READ = 0x06,
  ERROR_FILE_WRITE_INCOMPLETE = 0x07,
  ERROR_FILE_WRITE = 0x08,
  ERROR_FILE_SEEK = 0x09,
  ERROR_DIRECTORY_ENTER = 0x0a,
  ERROR_DIRECTORY_REMOVE = 0x0b,
  ERROR_LIBRARY_FREE = 0x0f,
  ERROR_LIBRARY_ENTRY = 0x10,
  ERROR_LIBRARY_LOAD = 0x11,
  ERROR_OUT_OF_MEMORY = 0x12,
  ERROR_MEMORY_DAMAGED = 0x13,
  ERROR_TABLE_FULL = 0x14,
  ERROR_NO_MMX = 0x51,
};
