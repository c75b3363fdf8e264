/*
 * Keeps one block of settings in memory between a load and the saves that follow it.
 * LoadSettingsFile looks for the file under its plain name, then in the program directory, and
 * publishes the block only after a complete read. The getters and setters then work on that block
 * by byte offset, the setters counting changes, and SaveSettingsFile writes the block back only
 * when the count is not zero. While no block is loaded, getters return the caller's default and
 * setters and saves do nothing, so the load has to come first.
 */
#include "platform/settings.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/file_services.h"
#include "platform/kernel_vectors.h"
#include "platform/startup_services.h"

namespace {

void FreeSettings() {
  if (KernelVectors.Settings) IgnoreFailure(KernelVectors.MemoryVectors.Free(KernelVectors.Settings));
  KernelVectors.Settings = nullptr;
  KernelVectors.SettingsBytesRead = 0;
}

// Fits [offset, offset + length) inside `limit` without overflowing.
bool Fits(uint32_t offset, uint32_t length, uint32_t limit) { return offset <= limit && length <= limit - offset; }

// Stops at FILE_PATH_UNITS when no terminator turns up; both callers' size checks then refuse that
// length.
uint32_t Length(const char16_t* text) {
  uint32_t n = 0;
  while (n < FILE_PATH_UNITS && text[n]) ++n;
  return n;
}

// ProgramDirectory + "\\" + name; false when it does not fit.
bool InProgramDirectory(const char16_t* name, char16_t (&out)[FILE_PATH_UNITS]) {
  const uint32_t directory = Length(ProgramDirectory);
  const uint32_t length = Length(name);
  // Counts a separator and the terminator: a directory of 10 units and a name of 11 need 23. The
  // separator is counted even when the directory already ends in one.
  if (directory + 1 + length + 1 > FILE_PATH_UNITS) return false;
  std::memcpy(out, ProgramDirectory, directory * sizeof(char16_t));
  uint32_t at = directory;
  if (at == 0 || out[at - 1] != u'\\') out[at++] = u'\\';
  std::memcpy(out + at, name, length * sizeof(char16_t));
  out[at + length] = 0;
  return true;
}

// Written beside as "name~" and renamed over the file only when complete, so
// a failed save keeps the old settings.
bool WriteBeside(const uint8_t* bytes, uint32_t size, const char16_t* name) {
  char16_t beside[FILE_PATH_UNITS];
  const uint32_t length = Length(name);
  if (length + 2 > FILE_PATH_UNITS) return false;
  std::memcpy(beside, name, length * sizeof(char16_t));
  beside[length] = u'~';
  beside[length + 1] = 0;
  const Result<FileHandle> file = FileVectors.OpenFile(FILE_MODE_CREATE | FILE_MODE_NO_SHARING, beside);
  if (file.Failed()) return false;
  const bool written = FileVectors.WriteFileExact(size, bytes, file.value).Ok();
  // Closed before the rename, since Windows does not rename a file that is held open without
  // sharing.
  FileVectors.CloseFile(file.value);
  if (written && FileVectors.RenameFileByName(beside, name).Ok()) return true;
  IgnoreFailure(FileVectors.DeleteFileByName(beside));
  return false;
}

}  // namespace

void LoadSettingsFile() {
  FreeSettings();
  char16_t* const name = KernelVectors.SettingsFileName;
  if (name[0] == 0) std::memcpy(name, SETTINGS_FILE_NAME, sizeof SETTINGS_FILE_NAME);
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(SETTINGS_BLOCK_SIZE);
  if (block.Failed()) return;
  // A shorter file fills only the front of the block; the zeros behind it go out with the next
  // save, which writes all 200 bytes.
  std::memset(block.value, 0, SETTINGS_BLOCK_SIZE);

  Result<FileHandle> file = FileVectors.OpenFile(0, name);
  if (file.Failed()) {
    char16_t inProgram[FILE_PATH_UNITS];
    if (InProgramDirectory(name, inProgram)) file = FileVectors.OpenFile(0, inProgram);
    // The save goes back to where the file was found.
    if (file.Ok()) std::memcpy(name, inProgram, sizeof inProgram);
  }
  if (file.Failed()) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(block.value));
    return;
  }
  const Result<uint32_t> size = FileVectors.GetFileLength(file.value);
  // A longer file is cut to the block size, a shorter one is read whole.
  const uint32_t bytes = size.Ok() && size.value < SETTINGS_BLOCK_SIZE ? size.value : SETTINGS_BLOCK_SIZE;
  const bool read = size.Ok() && FileVectors.ReadFileExact(bytes, block.value, file.value).Ok();
  FileVectors.CloseFile(file.value);
  if (!read) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(block.value));
    return;
  }
  KernelVectors.Settings = static_cast<SettingsBlock*>(block.value);
  KernelVectors.SettingsBytesRead = bytes;
  KernelVectors.SettingsDirtyCount = 0;
  // The override sits at 0x38 (56), so the file must have at least 60 bytes; with 59 the current
  // override stays.
  if (bytes >= SETTING_LANGUAGE_OVERRIDE.bytes + 4)
    KernelVectors.LanguageOverride = ReadU32(KernelVectors.Settings->bytes + SETTING_LANGUAGE_OVERRIDE.bytes);
}

void SaveSettingsFile() {
  if (KernelVectors.Settings == nullptr) return;
  // Must precede the test of the count, because a changed override may be the only change there is
  // to save.
  SetSettingDword(KernelVectors.LanguageOverride, SETTING_LANGUAGE_OVERRIDE);
  if (KernelVectors.SettingsDirtyCount == 0) return;
  // A failed write is not reported; the old file stays as it was.
  (void)WriteBeside(KernelVectors.Settings->bytes, SETTINGS_BLOCK_SIZE, KernelVectors.SettingsFileName);
  KernelVectors.SettingsDirtyCount = 0;
}

uint32_t GetSettingDword(uint32_t defaultValue, SettingOffset offset) {
  if (KernelVectors.Settings == nullptr || !Fits(offset.bytes, 4, KernelVectors.SettingsBytesRead))
    return defaultValue;
  return ReadU32(KernelVectors.Settings->bytes + offset.bytes);
}

void SetSettingDword(uint32_t value, SettingOffset offset) {
  if (KernelVectors.Settings == nullptr || !Fits(offset.bytes, 4, SETTINGS_BLOCK_SIZE)) return;
  uint8_t* at = KernelVectors.Settings->bytes + offset.bytes;
  // Storing an equal value is not a change and causes no save.
  if (ReadU32(at) == value) return;
  WriteU32(at, value);
  ++KernelVectors.SettingsDirtyCount;
}

// The result points into the live block, so it holds only until the next load frees that block.
const void* GetSettingBlock(uint32_t length, const void* defaultPointer, SettingOffset offset) {
  if (KernelVectors.Settings == nullptr || !Fits(offset.bytes, length, KernelVectors.SettingsBytesRead))
    return defaultPointer;
  return KernelVectors.Settings->bytes + offset.bytes;
}

void SetSettingBlock(uint32_t length, const void* source, SettingOffset offset) {
  if (KernelVectors.Settings == nullptr || !Fits(offset.bytes, length, SETTINGS_BLOCK_SIZE)) return;
  // Only whole dwords are stored: a length of 10 copies 8 bytes, and one below 4 copies nothing
  // and counts no change.
  const uint32_t whole = length & ~3u;
  if (whole == 0) return;
  std::memmove(KernelVectors.Settings->bytes + offset.bytes, source, whole);
  ++KernelVectors.SettingsDirtyCount;
}
