// Executable memory for code modules. The static pool that holds them lies in
// the program's data; its pages are written first and then switched to read
// and execute, so no page is ever writable and executable at once.
#pragma once

#include <cstddef>

namespace host {

// The size of one memory page (the unit MakeExecutable works in).
size_t CodePageSize();

// Makes the pages of [address, address + size) read-only and executable.
// `address` must be page aligned; false when the system refuses.
bool MakeExecutable(void* address, size_t size);

}  // namespace host
