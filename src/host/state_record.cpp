/*
 * Reads test switches from environment variables and writes state hashes and dumps to the files
 * they name. The hash file and step limit are read once, on first use, and shared through Hashes;
 * the other switches are looked up at each call.
 */
#include "host/state_record.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>


namespace host {
namespace {

struct HashFile {
  std::once_flag opened;
  std::FILE* file = nullptr;
  uint64_t limit = 0;  // 0 = no limit
  uint64_t written = 0;
};
HashFile Hashes;

void Open() {
  // Runs once even when several threads arrive together. A limit that is not a number parses as 0,
  // meaning no limit.
  std::call_once(Hashes.opened, [] {
    if (const char* path = std::getenv("VOSTRAK_HOST_STATE_HASH"); path != nullptr && *path != 0)
      Hashes.file = std::fopen(path, "w");
    if (const char* steps = std::getenv("VOSTRAK_HOST_STATE_STEPS"); steps != nullptr)
      Hashes.limit = std::strtoull(steps, nullptr, 10);
  });
}

}  // namespace

bool StateHashWanted() {
  Open();
  return Hashes.file != nullptr || Hashes.limit != 0;
}

// Counts steps even without a hash file, so the limit works alone. With a limit of 3, the third
// call returns true; later calls write nothing and still return true.
bool RecordStateHash(uint32_t step, uint64_t hash) {
  Open();
  if (Hashes.limit != 0 && Hashes.written >= Hashes.limit) return true;
  if (Hashes.file != nullptr) {
    std::fprintf(Hashes.file, "%" PRIu32 " %016" PRIx64 "\n", step, hash);
    // Flushed per line, so the hashes so far are in the file if the program stops abruptly.
    std::fflush(Hashes.file);
  }
  ++Hashes.written;
  return Hashes.limit != 0 && Hashes.written >= Hashes.limit;
}

bool StateStepsReached() {
  Open();
  return Hashes.limit != 0 && Hashes.written >= Hashes.limit;
}

bool SampleViewWanted() {
  const char* value = std::getenv("VOSTRAK_HOST_SAMPLE_VIEW");
  return value != nullptr && value[0] == '1';
}

bool StateDumpWanted() {
  const char* path = std::getenv("VOSTRAK_HOST_STATE_DUMP");
  return path != nullptr && *path != 0;
}

bool SaveStepWanted(uint32_t step) {
  const char* steps = std::getenv("VOSTRAK_HOST_SAVE_STEPS");
  for (const char* at = steps; at != nullptr && *at != 0;) {
    char* end = nullptr;
    const unsigned long long wanted = std::strtoull(at, &end, 10);
    // No digits were read, so the list ends here: "10,x,20" matches only 10. Without this the loop
    // would not advance.
    if (end == at) break;
    if (wanted == step) return true;
    at = *end == ',' ? end + 1 : end;
  }
  return false;
}

void WriteStateDump(std::string_view text) {
  const char* path = std::getenv("VOSTRAK_HOST_STATE_DUMP");
  if (path == nullptr || *path == 0) return;
  // Replaces an earlier dump; a file that cannot be opened is skipped silently.
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace host
