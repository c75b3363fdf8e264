// The exports of "engine\pcx.fnc" and the few memory routines the compiler
// may call on its own in code without a C library. Built only into the module.
#include <cstddef>

#include "pcx_codec.h"

namespace {

// The import block the loader filled, found through the module's own header.
const CodeModuleImports& KernelOf(const void* module) {
  const auto* base = static_cast<const uint8_t*>(module);
  const uint8_t* field = base + FNC_IMPORT_BLOCK;
  const uint32_t offset = uint32_t(field[0]) | (uint32_t(field[1]) << 8) | (uint32_t(field[2]) << 16) |
                          (uint32_t(field[3]) << 24);
  return *reinterpret_cast<const CodeModuleImports*>(base + offset);
}

constexpr uint32_t ERROR_NO_SUCH_EXPORT = 0x63;

}  // namespace

extern "C" {

// Exports 0 and 1 are not used by the system; they refuse every call.
uint32_t pcx_export_unused() { return ERROR_NO_SUCH_EXPORT; }

uint32_t pcx_export_decode(const void* module, uint32_t byteCount, const uint8_t* bytes, void** image) {
  return pcxcodec::DecodePcx(KernelOf(module), byteCount, bytes, image);
}

uint32_t pcx_export_encode(const void* module, const void* image, void** pcx, uint32_t* pcxSize) {
  return pcxcodec::EncodePcx(KernelOf(module), static_cast<const uint8_t*>(image), pcx, pcxSize);
}

void* memset(void* destination, int value, size_t count) {
  auto* d = static_cast<unsigned char*>(destination);
  while (count-- != 0) *d++ = static_cast<unsigned char>(value);
  return destination;
}

void* memcpy(void* destination, const void* source, size_t count) {
  auto* d = static_cast<unsigned char*>(destination);
  const auto* s = static_cast<const unsigned char*>(source);
  while (count-- != 0) *d++ = *s++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
  auto* d = static_cast<unsigned char*>(destination);
  const auto* s = static_cast<const unsigned char*>(source);
  if (d < s) {
    while (count-- != 0) *d++ = *s++;
  } else {
    while (count-- != 0) d[count] = s[count];
  }
  return destination;
}

int memcmp(const void* first, const void* second, size_t count) {
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  for (; count != 0; --count, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

}  // extern "C"
