// KernelVectors: the block of service slots every subsystem calls. A slot filled
// at start-up holds a missing-service default until its start routine runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/result.h"

// A spin lock is a dword: 0 free, non-zero held. Shared with the timer thread.
using SpinLockWord = std::atomic<uint32_t>;

using TimerRoutine = void (*)();

// The number FormatNumber writes: a type of its own, so that it cannot change
// places with the flags, the widths and the divisor before it.
struct NumberValue {
  uint32_t bits;
};

struct LargestBlock {
  void* address = nullptr;
  uint32_t size = 0;
};

struct MemoryVectorTable {
  Result<void*> (*Allocate)(uint32_t size);
  Status (*Free)(void* address);
  Result<LargestBlock> (*AllocateLargest)();
  Status (*Shrink)(uint32_t newSize, void* address);
  Result<uint32_t> (*FreeTotal)();
  Result<void*> (*ReserveStatic)(uint32_t size);
};

struct TimerVectorTable {
  void (*StartTimer)(uint32_t rateHz, TimerRoutine routine);
  void (*StopTimer)(TimerRoutine routine);
  void (*PumpMessages)();
};

struct LockVectorTable {
  void (*AcquireSpinLock)(SpinLockWord* lock);
  bool (*TryAcquireSpinLock)(SpinLockWord* lock);  // false when held
  void (*ReleaseSpinLock)(SpinLockWord* lock);
  void (*ReleaseSpinLockAndCall)(void (*routine)(), SpinLockWord* lock);
};

// Text results are 16-bit; each returns the bytes written without the NUL.
struct ClockVectorTable {
  uint32_t (*FormatDate)(uint32_t year, uint32_t month, uint32_t day, char16_t* destination);
  uint32_t (*FormatCurrentDate)(char16_t* destination);
  uint32_t (*GetPackedDate)();
  uint32_t (*FormatTime)(uint32_t hour, uint32_t minute, char16_t* destination);
  uint32_t (*FormatCurrentTime)(char16_t* destination);
  uint32_t (*GetPackedTime)();
  uint32_t (*GetUserCountryCode)();
  void (*GetComputerNameText)(char16_t* destination);  // 64 bytes
  void (*DetectCpuFeatures)();
};

// A text with its length in characters, as FormatNumber uses its fixed texts.
struct CountedText {
  const char16_t* text;
  uint32_t length;
};

struct NumberFormatTextTable {
  CountedText decimalSeparator;
  CountedText thousandsSeparator;
  CountedText plusSign;
  CountedText minusSign;
  CountedText hexPrefix;
  CountedText hexSuffix;
  CountedText blankRun;
  CountedText zeroRun;
  CountedText digits;
};

struct SettingsBlock;

constexpr uint32_t COMMAND_SWITCH_LIST_SIZE = 256;
constexpr uint32_t SETTINGS_FILE_NAME_UNITS = 256;

struct KernelVectorTable {
  MemoryVectorTable MemoryVectors;
  TimerVectorTable TimerVectors;
  // The first entry of CommandSwitchList whose first `length` bytes equal
  // `name`, null when there is none.
  char* (*FindCommandSwitch)(uint32_t length, const char* name);
  uint32_t (*FormatNumber)(uint32_t flags, uint32_t decimals, uint32_t width, uint32_t divisor,
                           NumberValue value, char16_t* destination);
  NumberFormatTextTable NumberFormatTexts;
  LockVectorTable LockVectors;
  ClockVectorTable ClockVectors;
  int (*CompareWideNoCase)(const char16_t* first, const char16_t* second);
  uint32_t LanguageOverride;  // country code, 0 = follow the system
  uint32_t CpuFeatures;       // bit 0 = MMX
  // Settings-file state.
  SettingsBlock* Settings;
  uint32_t SettingsBytesRead;
  uint32_t SettingsDirtyCount;
  char16_t SettingsFileName[SETTINGS_FILE_NAME_UNITS];
};

extern KernelVectorTable KernelVectors;

constexpr uint32_t CPU_FEATURE_MMX = 1;
