#include "host/code_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace host {

size_t CodePageSize() {
  static const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
  return pageSize;
}

bool MakeExecutable(void* address, size_t size) {
  const size_t page = CodePageSize();
  if (address == nullptr || size == 0 || reinterpret_cast<uintptr_t>(address) % page != 0) return false;
  const size_t length = (size + page - 1) / page * page;
  if (mprotect(address, length, PROT_READ | PROT_EXEC) != 0) return false;
  // Stores to the code went through the data cache; x86 keeps the instruction
  // cache coherent, other targets need the explicit flush.
  __builtin___clear_cache(static_cast<char*>(address), static_cast<char*>(address) + length);
  return true;
}

}  // namespace host
