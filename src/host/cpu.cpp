#include "host/cpu.h"

#include <atomic>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace host {
namespace {

std::atomic<bool> overrideActive{false};
std::atomic<uint32_t> overrideEdx{0};

CpuidRegisters ProcessorCpuid(uint32_t function) {
  CpuidRegisters r;
#if defined(__x86_64__) || defined(__i386__)
  // Sub-leaf 0: leaf 7 (extended features such as AVX2) reads it.
  if (!__get_cpuid_count(function, 0, &r.eax, &r.ebx, &r.ecx, &r.edx)) r = CpuidRegisters{};
#else
  // Elsewhere the routines that want MMX run as portable code, so report it.
  if (function == CPUID_STANDARD_FEATURES) r.edx = CPUID_EDX_MMX;
#endif
  return r;
}

bool EnvironmentFeatures(uint32_t* edx) {
  const char* text = std::getenv("VOSTRAK_HOST_CPU_FEATURES");
  if (!text || !*text) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (*end != 0) return false;  // not a number: ignore the switch
  *edx = uint32_t(value);
  return true;
}

}  // namespace

CpuidRegisters Cpuid(uint32_t function) {
  CpuidRegisters r = ProcessorCpuid(function);
  if (function != CPUID_STANDARD_FEATURES) return r;
  if (overrideActive.load()) r.edx = overrideEdx.load();
  else EnvironmentFeatures(&r.edx);
  return r;
}

void SetStandardFeatureOverride(uint32_t edx) {
  overrideEdx.store(edx);
  overrideActive.store(true);
}

void ClearStandardFeatureOverride() { overrideActive.store(false); }

}  // namespace host
