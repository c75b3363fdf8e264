// Numbers, dates and times as 16-bit text in the user's locale; the country
// code of the user's language; the computer name; processor features.
#pragma once

#include <cstdint>

#include "platform/kernel_vectors.h"

constexpr uint32_t COMPUTER_NAME_UNITS = 32;  // 31 characters and a NUL
extern char16_t ComputerName[COMPUTER_NAME_UNITS];

uint32_t FormatNumber(uint32_t flags, uint32_t decimals, uint32_t width, uint32_t divisor, uint32_t value,
                      char16_t* destination);
uint32_t FormatDate(uint32_t year, uint32_t month, uint32_t day, char16_t* destination);
uint32_t FormatCurrentDate(char16_t* destination);
uint32_t GetPackedDate();
uint32_t FormatTime(uint32_t hour, uint32_t minute, char16_t* destination);
uint32_t FormatCurrentTime(char16_t* destination);
uint32_t GetPackedTime();
uint32_t GetUserCountryCode();
void GetComputerNameText(char16_t* destination);
void DetectCpuFeatures();
int CompareWideNoCase(const char16_t* first, const char16_t* second);
uint32_t CopyWideString(char16_t* destination, const char16_t* source);
void ZeroMemoryDwords(uint32_t size, void* address);
