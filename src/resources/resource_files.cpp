/*
 * Loads whole files into memory, from an archive or from disk, and holds the path, tag and
 * directory-listing helpers that go with it. The allocating loaders ask the archives first and
 * turn to the disk only when no entry has the name; the disk-only variants skip that step. Blocks
 * handed out belong to the caller, who returns them through FreeBlock. Failures come back as a
 * status, and some paths also leave the file name or a length in ErrorParameterTexts for the
 * message. ScratchPath and those texts are shared state without a lock here.
 */
#include "resources/resource_files.h"

#include <cstring>

#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "resources/archives.h"

// Overwritten by each OpenNearProgram call, so its content holds only until the next such open.
char16_t ScratchPath[FILE_PATH_UNITS];

namespace {

// A result equal to limit means that no terminator was found within it; JoinPath and
// WriteWholeFile rely on this to refuse overlong text.
uint32_t Length(const char16_t* text, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

// ProgramDirectory + name, then the bare name.
Result<FileHandle> OpenNearProgram(uint32_t mode, const char16_t* name) {
  // A joined path that is too long counts like a file that is not there: both fall through to the
  // bare name, and the caller sees only the error of that last attempt.
  if (JoinPath(ScratchPath, name, ProgramDirectory).Ok()) {
    const Result<FileHandle> file = FileVectors.OpenFile(mode, ScratchPath);
    if (file.Ok()) return file;
  }
  return FileVectors.OpenFile(mode, name);
}

Result<void*> Allocate(uint32_t size) { return KernelVectors.MemoryVectors.Allocate(size); }

Result<LoadedFile> LoadFromArchive(const ArchiveEntryRef& found, const char16_t* name) {
  // The limit applies to the stored size, while the block below is sized by the unpacked one.
  if (EntryField(found.entry, AE_STORED_SIZE) > LOAD_ENTRY_LIMIT) {
    SetErrorParameterName(name);
    return Failure(ERROR_FILE_TOO_LARGE);
  }
  const uint32_t size = EntryField(found.entry, AE_UNPACKED_SIZE);
  const Result<void*> block = Allocate(size);
  if (block.Failed()) return Failure(ERROR_OUT_OF_MEMORY);
  const Status read = ReadArchiveEntry(block.value, found.entry, found.handle);
  if (read.Failed()) {
    FreeBlock(block.value);
    return read;
  }
  return LoadedFile{block.value, size};
}

// If no block can be had, the error is ERROR_FILE_TOO_LARGE rather than out of memory, with the
// file's length put as text in the second error parameter.
Result<LoadedFile> LoadFromDisk(const char16_t* name) {
  const Result<FileHandle> file = OpenNearProgram(0, name);
  if (file.Failed()) return Status(file);
  const Result<uint32_t> length = FileVectors.GetFileLength(file.value);
  if (length.Failed()) {
    FileVectors.CloseFile(file.value);
    return Status(length);
  }
  const Result<void*> block = Allocate(length.value);
  if (block.Failed()) {
    FileVectors.CloseFile(file.value);
    KernelVectors.FormatNumber(0x40, 0, 10, 1, NumberValue{length.value}, ErrorParameterTexts[1]);
    return Failure(ERROR_FILE_TOO_LARGE);
  }
  const Status read = FileVectors.ReadFileExact(length.value, block.value, file.value);
  // Closed before the read's status is looked at, so success and failure both give the handle
  // back.
  FileVectors.CloseFile(file.value);
  if (read.Failed()) {
    FreeBlock(block.value);
    return read;
  }
  return LoadedFile{block.value, length.value};
}

Result<LoadedFile> LoadAnywhere(const char16_t* name) {
  // A found entry settles the matter: if it fails to load, its error is returned and the disk is
  // not tried.
  if (const std::optional<ArchiveEntryRef> found = FindArchiveEntry(name)) return LoadFromArchive(*found, name);
  return LoadFromDisk(name);
}

// Start of the extension (after its dot) of the last component, or -1.
int32_t ExtensionStart(const char16_t* name, uint32_t& length) {
  int32_t dot = -1;
  length = 0;
  for (; length < FILE_PATH_UNITS && name[length]; ++length) {
    // A backslash forgets earlier dots, so a dot in a folder name is not taken for an extension:
    // "dir.x\file" gives -1.
    if (name[length] == u'\\') dot = -1;
    if (name[length] == u'.') dot = int32_t(length);
  }
  return dot < 0 ? -1 : dot + 1;
}

}  // namespace

// The first argument packs flags and the destination's capacity in bytes. An oversized archive
// entry is refused, but an oversized disk file may be cut instead, as shown below.
Status LoadFileInto(uint32_t flagsAndMaximum, void* destination, const char16_t* name) {
  const uint32_t maximum = flagsAndMaximum & LOAD_MAXIMUM_MASK;
  if (!(flagsAndMaximum & LOAD_DISK_ONLY)) {
    if (const std::optional<ArchiveEntryRef> found = FindArchiveEntry(name)) {
      if (EntryField(found->entry, AE_UNPACKED_SIZE) > maximum ||
          EntryField(found->entry, AE_STORED_SIZE) > LOAD_ENTRY_LIMIT || destination == FileWorkBuffer) {
        SetErrorParameterName(name);
        return Failure(ERROR_FILE_TOO_LARGE);
      }
      return ReadArchiveEntry(destination, found->entry, found->handle);
    }
  }
  const Result<FileHandle> file = (flagsAndMaximum & LOAD_PROGRAM_DIRECTORY_FIRST)
                                      ? OpenNearProgram(0, name)
                                      : FileVectors.OpenFile(0, name);
  if (file.Failed()) return Status(file);
  Result<uint32_t> length = FileVectors.GetFileLength(file.value);
  Status status = length;
  if (status.Ok() && length.value > maximum) {
    // With a maximum under LOAD_ENTRY_LIMIT, a longer file is read up to the maximum and reported
    // as success; the caller is not told of the cut. From that limit on, it is an error.
    if (maximum < LOAD_ENTRY_LIMIT) {
      length.value = maximum;
    } else {
      SetErrorParameterName(name);
      status = Failure(ERROR_FILE_TOO_LARGE);
    }
  }
  if (status.Ok()) status = FileVectors.ReadFileExact(length.value, destination, file.value);
  FileVectors.CloseFile(file.value);
  return status;
}

Result<void*> LoadFileAlloc(const char16_t* name) {
  const Result<LoadedFile> loaded = LoadAnywhere(name);
  if (loaded.Failed()) return Status(loaded);
  return loaded.value.data;
}

Result<LoadedFile> LoadFileAllocSized(const char16_t* name) { return LoadAnywhere(name); }

Result<void*> LoadDiskFileAlloc(const char16_t* name) {
  const Result<LoadedFile> loaded = LoadFromDisk(name);
  if (loaded.Failed()) return Status(loaded);
  return loaded.value.data;
}

Result<LoadedFile> LoadDiskFileAllocSized(const char16_t* name) { return LoadFromDisk(name); }

void FreeBlock(void* block) {
  if (block) IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
}

Status WriteWholeFile(uint32_t size, const void* data, const char16_t* name) {
  // The new content goes to "name~" and replaces the file only when complete.
  char16_t beside[FILE_PATH_UNITS];
  const uint32_t length = Length(name, FILE_PATH_UNITS);
  // Two units are needed beyond the name: the tilde and the terminator.
  if (length + 2 > FILE_PATH_UNITS) {
    SetErrorParameterName(name);
    return Failure(ERROR_FILE_OPEN);
  }
  std::memcpy(beside, name, length * sizeof(char16_t));
  beside[length] = u'~';
  beside[length + 1] = 0;
  const Result<FileHandle> file = FileVectors.OpenFile(FILE_MODE_CREATE | FILE_MODE_NO_SHARING, beside);
  if (file.Failed()) return Status(file);
  const Status written = FileVectors.WriteFileExact(size, data, file.value);
  // The file was opened without sharing, so the handle is given up before the delete or rename by
  // name.
  FileVectors.CloseFile(file.value);
  if (written.Failed()) {
    IgnoreFailure(FileVectors.DeleteFileByName(beside));
    SetErrorParameterName(name);
    return written;
  }
  const Status renamed = FileVectors.RenameFileByName(beside, name);
  if (renamed.Failed()) {
    IgnoreFailure(FileVectors.DeleteFileByName(beside));
    SetErrorParameterName(name);
  }
  return renamed;
}

// Packs up to four extension characters, the first in the lowest byte: "a.flm" gives 0x6d6c66.
// Case is kept, and 0 means no extension or an empty one.
uint32_t GetExtensionTag(const char16_t* name) {
  uint32_t length;
  const int32_t start = ExtensionStart(name, length);
  if (start < 0) return 0;
  uint32_t tag = 0;
  for (uint32_t i = 0; i < 4 && uint32_t(start) + i < length; ++i) tag |= uint32_t(uint8_t(name[start + i])) << (8 * i);
  return tag;
}

char16_t* SetExtensionTag(uint32_t tag, char16_t* name) {
  uint32_t length;
  int32_t start = ExtensionStart(name, length);
  if (start < 0) {
    // Five units are added: dot, three characters and terminator. Without room the name is
    // returned unchanged.
    if (length + 5 > FILE_PATH_UNITS) return name;
    name[length] = u'.';
    start = int32_t(length) + 1;
  } else if (uint32_t(start) + 4 > FILE_PATH_UNITS) {
    return name;
  }
  // Only the tag's low three bytes are written; a fourth character is dropped.
  for (uint32_t i = 0; i < 3; ++i) name[start + i] = char16_t((tag >> (8 * i)) & 0xff);
  name[start + 3] = 0;
  return name;
}

// The separating backslash goes to neither part: "a\b\c.flm" has its cut at 3 and gives "c.flm"
// and "a\b". Paths are cut to FILE_PATH_UNITS - 1 characters, and the outputs must not overlap the
// path.
void SplitPath(char16_t* fileName, char16_t* directory, const char16_t* path) {
  const uint32_t length = Length(path, FILE_PATH_UNITS - 1);
  uint32_t cut = length;  // position of the last backslash, or length when none
  for (uint32_t i = 0; i < length; ++i) {
    if (path[i] == u'\\') cut = i;
  }
  if (cut == length) {
    std::memcpy(fileName, path, length * sizeof(char16_t));
    fileName[length] = 0;
    directory[0] = 0;
    return;
  }
  std::memcpy(fileName, path + cut + 1, (length - cut - 1) * sizeof(char16_t));
  fileName[length - cut - 1] = 0;
  std::memcpy(directory, path, cut * sizeof(char16_t));
  directory[cut] = 0;
}

// "data" and "a.flm" need 4 + 1 + 5 + 1 = 11 units. An empty directory adds no separator, and a
// failure leaves output empty.
Status JoinPath(char16_t* output, const char16_t* name, const char16_t* directory) {
  const uint32_t directoryLength = Length(directory, FILE_PATH_UNITS);
  const uint32_t nameLength = Length(name, FILE_PATH_UNITS);
  const bool separator = directoryLength != 0 && directory[directoryLength - 1] != u'\\';
  if (directoryLength == FILE_PATH_UNITS || nameLength == FILE_PATH_UNITS ||
      directoryLength + (separator ? 1 : 0) + nameLength + 1 > FILE_PATH_UNITS) {
    output[0] = 0;
    return Failure(ERROR_FILE_OPEN);
  }
  // memmove allows output to be the directory buffer itself.
  std::memmove(output, directory, directoryLength * sizeof(char16_t));
  uint32_t at = directoryLength;
  if (separator) output[at++] = u'\\';
  std::memmove(output + at, name, nameLength * sizeof(char16_t));
  output[at + nameLength] = 0;
  return Success();
}

// Returns one block, pointer table first and names packed behind it, so freeing the table frees
// the names too. An empty listing succeeds with a null table.
Result<DirectoryListing> LoadDirectoryListing(uint32_t mode, uint32_t passedOn, const char16_t* pattern) {
  const Result<LargestBlock> first = KernelVectors.MemoryVectors.AllocateLargest();
  if (first.Failed()) return Status(first);
  auto* records = static_cast<char16_t*>(first.value.address);
  const ListingResult listed = FileVectors.ListDirectory(mode, passedOn, first.value.size, records, pattern);
  if (listed.count == 0) {
    FreeBlock(records);
    return DirectoryListing{nullptr, 0};
  }
  const uint32_t recordUnits = listed.recordSize / 2;
  // Gives the unused rest back before the next AllocateLargest needs it. The old address stays in
  // use, so shrinking must not move the block.
  IgnoreFailure(KernelVectors.MemoryVectors.Shrink(listed.count * listed.recordSize, records));
  const Result<LargestBlock> second = KernelVectors.MemoryVectors.AllocateLargest();
  if (second.Failed()) {
    FreeBlock(records);
    return Status(second);
  }
  auto* block = static_cast<uint8_t*>(second.value.address);
  const uint64_t pointerBytes = uint64_t(listed.count) * sizeof(char16_t*);
  // Names start right behind the table: with 8-byte pointers and three names, the first lies at
  // 24, and if it is "a.sav" (12 bytes) the second lies at 36.
  uint64_t used = pointerBytes;
  auto** names = reinterpret_cast<char16_t**>(block);
  bool full = pointerBytes > second.value.size;
  for (uint32_t i = 0; i < listed.count && !full; ++i) {
    const char16_t* record = records + uint64_t(i) * recordUnits;
    const uint32_t units = Length(record, recordUnits - 1) + 1;
    if (used + units * sizeof(char16_t) > second.value.size) {
      full = true;
      break;
    }
    auto* name = reinterpret_cast<char16_t*>(block + used);
    std::memcpy(name, record, (units - 1) * sizeof(char16_t));
    name[units - 1] = 0;
    names[i] = name;
    used += units * sizeof(char16_t);
  }
  FreeBlock(records);
  if (full) {
    FreeBlock(block);
    return Failure(ERROR_OUT_OF_MEMORY);
  }
  IgnoreFailure(KernelVectors.MemoryVectors.Shrink(uint32_t(used), block));
  return DirectoryListing{names, listed.count};
}

void SetErrorParameterName(const char16_t* name) {
  uint32_t n = 0;
  // Longer names are cut to leave room for the terminator.
  for (; n < ERROR_PARAMETER_UNITS - 1 && name[n]; ++n) ErrorParameterTexts[0][n] = name[n];
  ErrorParameterTexts[0][n] = 0;
}
