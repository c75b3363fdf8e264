// Stand-in for the processor's feature query (the CPUID instruction).
//
// VOSTRAK_HOST_CPU_FEATURES=<number> (decimal or 0x hex) replaces the standard
// feature bits of function 1, as a processor reporting them would; 0 stands
// for a machine without MMX.
#pragma once

#include <cstdint>

namespace host {

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

constexpr uint32_t CPUID_STANDARD_FEATURES = 1;
constexpr uint32_t CPUID_EDX_MMX = 1u << 23;

CpuidRegisters Cpuid(uint32_t function);

// For tests: standard feature bits in place of the processor's (and of the
// environment); Clear asks the processor again.
void SetStandardFeatureOverride(uint32_t edx);
void ClearStandardFeatureOverride();

}  // namespace host
