// Archives: "pck" files of named entries, each packed by one method. Up to 1024
// are open at once, each with its whole directory in memory; the main archive
// sits in the last slot, so an entry of any other archive hides one of the same
// name in it. Names are stored and looked up in lower case.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/file_services.h"
#include "platform/result.h"

constexpr uint32_t ARCHIVE_SLOT_COUNT = 1024;
constexpr uint32_t ARCHIVE_MAX_ENTRIES = 1024;
constexpr uint32_t ARCHIVE_ENTRY_HEADER_SIZE = 0x200;
constexpr uint32_t ARCHIVE_NAME_UNITS = 246;
constexpr uint32_t ARCHIVE_DIRECTORY_SIZE = ARCHIVE_MAX_ENTRIES * ARCHIVE_ENTRY_HEADER_SIZE;  // 512 KB
constexpr uint32_t ARCHIVE_PACK_CAPACITY = 0x7ffc00;  // the work buffer from +0x400
constexpr uint32_t ARCHIVE_PACK_OFFSET = 0x400;

// ArchiveEntryHeader fields.
enum : uint32_t {
  AE_NAME = 0x000,
  AE_HEADER_OFFSET = 0x1ec,  // 0 in the file; the entry's file offset in the directory
  AE_UNPACKED_SIZE = 0x1f0,
  AE_FIRST_DWORD = 0x1f4,
  AE_STORED_SIZE = 0x1f8,
  AE_METHOD = 0x1fc,
};

// A slot is free when its handle is null. The handle given to callers is the
// file handle itself; replacing or deleting an entry writes a new file and so
// changes it (the routines that do so update the caller's handle variable and
// MainArchive).
struct ArchiveSlot {
  FileHandle handle;
  uint8_t* directory;  // entry headers in file order, header offsets filled in
  uint32_t count;
  uint32_t mode;        // the open mode that succeeded (read-only installs open with 0)
  uint32_t end;         // file offset behind the last entry
  char16_t path[FILE_PATH_UNITS];
};
extern ArchiveSlot ArchiveTable[ARCHIVE_SLOT_COUNT];

struct ArchiveEntryRef {
  const uint8_t* entry;  // the 512-byte entry header in the directory
  FileHandle handle;
};

struct ArchiveListing {
  uint32_t count;
  uint32_t recordSize;
};

Result<FileHandle> CreateArchive(const char16_t* name);
Result<FileHandle> OpenArchive(const char16_t* name);
Result<FileHandle> OpenMainArchive(const char16_t* name);
Status CloseArchive(FileHandle handle);
Status ReadArchiveDirectory(FileHandle handle);
// The entry header of the name as stored (the lookup is exact); none when the
// archive has no such entry.
std::optional<const uint8_t*> FindEntryInArchive(const char16_t* name, FileHandle handle);
// The entry of the name in lower case in the first open archive that has it.
std::optional<ArchiveEntryRef> FindArchiveEntry(const char16_t* name);
// The destination holds the entry's unpacked size.
Status ReadArchiveEntry(void* destination, const uint8_t* entry, FileHandle handle);
Status AddArchiveEntry(uint32_t method, uint32_t size, const void* data, const char16_t* name, FileHandle& handle);
Status DeleteArchiveEntry(const char16_t* name, FileHandle& handle);
Result<ArchiveListing> ListArchiveEntries(uint32_t capacity, char16_t* output, const char16_t* pattern,
                                          FileHandle handle);
bool MatchWildcard(const char16_t* pattern, const char16_t* name);

// Entry header fields as read from a directory record.
uint32_t EntryField(const uint8_t* entry, uint32_t offset);
// Copies the entry's name (ARCHIVE_NAME_UNITS units at most, with its 0 unit).
void EntryName(const uint8_t* entry, char16_t* name);
