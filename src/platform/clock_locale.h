// Numbers, dates and times as 16-bit text in the user's locale; the country
// code of the user's language; the computer name; processor features.
#pragma once

#include <cstdint>

#include "platform/kernel_vectors.h"

constexpr uint32_t COMPUTER_NAME_UNITS = 32;  // 31 characters and a NUL
extern char16_t ComputerName[COMPUTER_NAME_UNITS];

// FormatNumber flags.
constexpr uint32_t FORMAT_SIGNED = 0x01;
constexpr uint32_t FORMAT_HEX = 0x02;
constexpr uint32_t FORMAT_ALL_DECIMALS = 0x04;  // fill the decimal part with zeros
constexpr uint32_t FORMAT_ZERO_PAD = 0x08;      // wins over FORMAT_BLANK_PAD
constexpr uint32_t FORMAT_BLANK_PAD = 0x10;
constexpr uint32_t FORMAT_PLUS = 0x20;  // with FORMAT_SIGNED
constexpr uint32_t FORMAT_TERMINATE = 0x40;
constexpr uint32_t FORMAT_THOUSANDS = 0x80;

// Writes at most 31 units plus the decimals and the NUL (sign, 16 padding
// units, 10 digits with 3 separators, the decimal separator). A zero divisor
// counts as 1. Returns the bytes written without the NUL.
uint32_t FormatNumber(uint32_t flags, uint32_t decimals, uint32_t width, uint32_t divisor, NumberValue value,
                      char16_t* destination);
uint32_t FormatDate(uint32_t year, uint32_t month, uint32_t day, char16_t* destination);
uint32_t FormatCurrentDate(char16_t* destination);
uint32_t GetPackedDate();  // (year << 16) | (month << 8) | day
// The hour may exceed 23 (elapsed play time); it keeps all its digits.
uint32_t FormatTime(uint32_t hour, uint32_t minute, char16_t* destination);
uint32_t FormatCurrentTime(char16_t* destination);
uint32_t GetPackedTime();  // (hour << 16) | (minute << 8) | second
uint32_t GetUserCountryCode();
void GetComputerNameText(char16_t* destination);  // 64 bytes
void DetectCpuFeatures();
// Negative when the second text sorts before the first, 0 when both are
// equal, positive when the second sorts after. ASCII letters compare without
// regard to case; a text sorts before every longer text that starts with it.
int CompareWideNoCase(const char16_t* first, const char16_t* second);
uint32_t CopyWideString(char16_t* destination, const char16_t* source);  // bytes without the NUL
void ZeroMemoryDwords(uint32_t size, void* address);                    // size / 4 dwords
