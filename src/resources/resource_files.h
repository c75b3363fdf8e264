// The one way the system loads a named file: an entry of that name in the open
// archives first, then the disk. Beside it the small file helpers many parts
// share: writing a whole file, extension tags, paths, directory listings and
// the file name of an error message. Names and paths are 16-bit texts ending in
// a 0 unit; path buffers hold FILE_PATH_UNITS units.
#pragma once

#include <cstdint>

#include "platform/file_services.h"
#include "platform/result.h"

// LoadFileInto's first argument: the maximum size and two flags.
constexpr uint32_t LOAD_MAXIMUM_MASK = 0x3fffffff;
constexpr uint32_t LOAD_PROGRAM_DIRECTORY_FIRST = 0x40000000;
constexpr uint32_t LOAD_DISK_ONLY = 0x80000000;
// The largest archive entry the work buffer can unpack, and the maximum from
// which a disk file larger than the maximum is refused instead of cut.
constexpr uint32_t LOAD_ENTRY_LIMIT = 0x800000;

extern char16_t ScratchPath[FILE_PATH_UNITS];

struct LoadedFile {
  void* data;
  uint32_t size;
};

struct DirectoryListing {
  char16_t** names;  // count pointers, then the names; one block, freed with FreeBlock
  uint32_t count;
};

// The open archives first (their names compare in lower case), then the disk.
Status LoadFileInto(uint32_t flagsAndMaximum, void* destination, const char16_t* name);
Result<void*> LoadFileAlloc(const char16_t* name);
Result<LoadedFile> LoadFileAllocSized(const char16_t* name);
Result<void*> LoadDiskFileAlloc(const char16_t* name);
Result<LoadedFile> LoadDiskFileAllocSized(const char16_t* name);
void FreeBlock(void* block);

// Writes beside the file and renames over it only when complete, so a failed
// write leaves the old file as it was and no partial file.
Status WriteWholeFile(uint32_t size, const void* data, const char16_t* name);

uint32_t GetExtensionTag(const char16_t* name);
// `name` is a path buffer of FILE_PATH_UNITS units; a result that would not
// fit leaves it unchanged.
char16_t* SetExtensionTag(uint32_t tag, char16_t* name);
// Both outputs are path buffers.
void SplitPath(char16_t* fileName, char16_t* directory, const char16_t* path);
// Fails with the open error (output emptied) when the joined path would not
// fit a path buffer.
Status JoinPath(char16_t* output, const char16_t* name, const char16_t* directory);

Result<DirectoryListing> LoadDirectoryListing(uint32_t mode, uint32_t passedOn, const char16_t* pattern);

void SetErrorParameterName(const char16_t* name);
