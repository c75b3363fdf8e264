// The host and window system for an in-process level session: arena, kernel
// services, timers, the main window, input, a 32-bit memory back buffer and
// the window system. Once per process.
#pragma once

namespace test_support {

bool StartSessionHost(const char* runtimeFolder);

}  // namespace test_support
