// The common header check and field reads on arbitrary bytes, and the common
// loader's path from a file on disk to a checked header.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/file_services.h"
#include "platform/memory_manager.h"
#include "platform/resource_header.h"
#include "resources/resource_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process: later inputs reuse the arena and the private folder, which is also the
  // working directory, so the bare name fuzz.res resolves there. If a step fails, every input
  // returns at once.
  static const bool ready = [] {
    char folder[] = "/tmp/vostrak-fuzz-XXXXXX";
    if (!InitMemoryManagerSized(0x2000000) || mkdtemp(folder) == nullptr || chdir(folder) != 0) return false;
    InitKernelServices();
    return true;
  }();
  if (!ready) return 0;
  // Mode wb truncates, so a short input keeps no tail of a longer one before it; the size
  // comparison after loading depends on that.
  FILE* file = std::fopen("fuzz.res", "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  char16_t name[] = u"fuzz.res";
  const Result<LoadedFile> loaded = LoadFileAllocSized(name);
  if (loaded.Failed()) return 0;
  const auto* bytes = static_cast<const uint8_t*>(loaded.value.data);
  if (loaded.value.size != size) std::abort();
  if (HasResourceHeader(bytes, loaded.value.size)) {
    const ResourceHeaderView header{bytes};
    // The volatile sink keeps the compiler from dropping the field reads.
    volatile uint32_t sink = header.Tag() ^ header.TotalSize() ^ header.Version() ^ header.Count() ^
                             header.SecondCount() ^ header.TableOffset() ^ header.Further();
    (void)sink;
  }
  FreeBlock(loaded.value.data);
  return 0;
}
