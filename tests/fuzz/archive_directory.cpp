// The archive reader on an arbitrary file: open it, list it, and unpack every
// entry into a buffer of exactly its unpacked size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/file_services.h"
#include "platform/memory_manager.h"
#include "resources/archives.h"

// Each input is written to fuzz.pck in a temporary folder, so the reader works through real file
// calls, and an input that OpenArchive refuses ends there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs on the first input only; later inputs overwrite the same file in the folder entered here.
  static const bool ready = [] {
    char folder[] = "/tmp/vostrak-fuzz-XXXXXX";
    if (!InitMemoryManagerSized(0x2000000) || mkdtemp(folder) == nullptr || chdir(folder) != 0) return false;
    InitKernelServices();
    return FileWorkBuffer != nullptr;
  }();
  if (!ready) return 0;
  FILE* file = std::fopen("fuzz.pck", "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  const Result<FileHandle> archive = OpenArchive(u"fuzz.pck");
  if (archive.Failed()) return 0;
  // 16384 two-byte units, the same 32768 bytes as the 64 * 512 passed to the listing.
  std::vector<char16_t> names(64 * 256);
  (void)ListArchiveEntries(64 * 512, names.data(), u"*.*", archive.value);
  for (const ArchiveSlot& slot : ArchiveTable) {
    if (slot.handle != archive.value) continue;
    for (uint32_t e = 0; e < slot.count; ++e) {
      const uint8_t* entry = slot.directory + e * ARCHIVE_ENTRY_HEADER_SIZE;
      const uint32_t unpacked = EntryField(entry, AE_UNPACKED_SIZE);
      // The size comes from the input, so entries claiming more than 4194304 bytes are skipped
      // before the buffer is allocated.
      if (unpacked > (1u << 22)) continue;
      std::vector<uint8_t> out(unpacked);
      (void)ReadArchiveEntry(out.data(), entry, slot.handle);
    }
  }
  IgnoreFailure(CloseArchive(archive.value));
  return 0;
}
