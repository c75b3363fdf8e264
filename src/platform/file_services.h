// File services: every file and directory access of the system, on 16-bit
// backslash-separated names, with exact reads and writes and numbered errors.
// Also the program directory, the start directory, the shared work buffer of
// the archive code and the main archive's handle.
//
// Names the system gets from data stay inside the game's folders: a name with
// a ".." component, a drive, a ':' or a character outside 0x20..0xff, a name
// longer than 255 characters, and an absolute name that does not lie below one
// of the game's folders (the program directory, the start directory and those
// given to AllowGameFolder) are refused with error 0x01.
#pragma once

#include <cstdint>

#include "host/kernel.h"
#include "platform/result.h"

using FileHandle = host::HANDLE;  // the system's handle; null stands for none

constexpr uint32_t FILE_PATH_UNITS = 256;  // 512 bytes: 255 characters and a NUL
constexpr uint32_t LISTING_RECORD_BYTES = 512;
constexpr uint32_t LISTING_RECORD_UNITS = LISTING_RECORD_BYTES / 2;
constexpr uint32_t FILE_WORK_BUFFER_SIZE = 0x800000;
constexpr uint32_t COMPUTER_NAME_BUFFER_BYTES = 256;

// OpenFile mode bits. Mode 0 reads an existing file that others may share.
constexpr uint32_t FILE_MODE_CREATE = 0x01;          // replace or create; read and write; others may read
constexpr uint32_t FILE_MODE_NO_SHARING = 0x02;
constexpr uint32_t FILE_MODE_OPEN_OR_CREATE = 0x04;  // when FILE_MODE_CREATE is clear
constexpr uint32_t FILE_MODE_READ_WRITE = 0x08;

constexpr uint32_t SEEK_FROM_START = 0;
constexpr uint32_t SEEK_FROM_CURRENT = 1;
constexpr uint32_t SEEK_FROM_END = 2;

constexpr uint32_t CREATE_DIRECTORY_PARENTS = 0x01;

constexpr uint32_t LIST_FILES = 0;
constexpr uint32_t LIST_VOLUME_LABEL = 1;  // of the drive named by the pattern's first character
constexpr uint32_t LIST_DIRECTORIES = 2;   // without "." and ".."

struct ListingResult {
  uint32_t recordSize;
  uint32_t count;
};

struct FileVectorTable {
  Result<FileHandle> (*OpenFile)(uint32_t mode, const char16_t* path);                  // 0x01
  void (*CloseFile)(FileHandle file);
  Status (*ReadFileExact)(uint32_t count, void* buffer, FileHandle file);               // 0x06
  // Count 0 cuts the file off at the current position.
  Status (*WriteFileExact)(uint32_t count, const void* buffer, FileHandle file);        // 0x08, short 0x07
  Result<uint32_t> (*GetFileLength)(FileHandle file);                                   // 0
  Result<uint32_t> (*TellFile)(FileHandle file);                                        // 0
  Result<uint32_t> (*SeekFile)(uint32_t origin, int32_t position, FileHandle file);     // 0x09
  Status (*DeleteFileByName)(const char16_t* path);                                     // 0x01
  Status (*GetCurrentDir)(char16_t* destination);  // FILE_PATH_UNITS; 0, emptied
  Status (*SetCurrentDir)(const char16_t* path);                                        // 0x0a
  Status (*CreateDirectoryPath)(uint32_t flags, const char16_t* path);                  // 0x08
  // Records of LISTING_RECORD_BYTES, sorted with CompareWideNoCase; names that
  // do not fit the capacity are dropped. Never fails.
  ListingResult (*ListDirectory)(uint32_t mode, uint32_t unused, uint32_t capacity, char16_t* output,
                                 const char16_t* pattern);
  // Moving replaces an existing destination; parameter 1 holds the destination.
  Status (*RenameFileByName)(const char16_t* from, const char16_t* to);                 // 0x01
  Status (*CopyFileByName)(const char16_t* from, const char16_t* to);                   // 0x01
  Status (*RemoveDirectoryByName)(const char16_t* path);                                // 0x0b
};

extern FileVectorTable FileVectors;
extern void* FileWorkBuffer;
extern FileHandle MainArchive;
extern char16_t ProgramDirectory[FILE_PATH_UNITS];
extern char16_t StartDirectory[FILE_PATH_UNITS];

// Opens the main archive; installed by the archive code, null until then (the
// system then runs without a main archive).
extern Result<FileHandle> (*OpenMainArchiveRoutine)(const char16_t* name);
inline constexpr char16_t MAIN_ARCHIVE_NAME[] = u"vostrak.pck";

// One more folder outside the program and start directories whose absolute
// names the system may use (a folder named by the user's configuration).
// Error 0x14 when the list is full, 0x01 for a name that is not absolute.
Status AllowGameFolder(const char16_t* folder);

Result<FileHandle> OpenFile(uint32_t mode, const char16_t* path);
void CloseFile(FileHandle file);
Status ReadFileExact(uint32_t count, void* buffer, FileHandle file);
Status WriteFileExact(uint32_t count, const void* buffer, FileHandle file);
Result<uint32_t> GetFileLength(FileHandle file);
Result<uint32_t> TellFile(FileHandle file);
Result<uint32_t> SeekFile(uint32_t origin, int32_t position, FileHandle file);
Status DeleteFileByName(const char16_t* path);
Status GetCurrentDir(char16_t* destination);
Status SetCurrentDir(const char16_t* path);
Status CreateDirectoryPath(uint32_t flags, const char16_t* path);
ListingResult ListDirectory(uint32_t mode, uint32_t unused, uint32_t capacity, char16_t* output,
                            const char16_t* pattern);
Status RenameFileByName(const char16_t* from, const char16_t* to);
Status CopyFileByName(const char16_t* from, const char16_t* to);
Status RemoveDirectoryByName(const char16_t* path);

// Whether a text typed by the user is a file name the file service accepts:
// units 0x20 to 0xff without ':', '<', '>', '"' and '|', no ".." component, at
// most 255 units. Backslashes (folders below the current one) only with
// FILE_NAME_PATHS, '*' and '?' only with FILE_NAME_WILDCARDS.
constexpr uint32_t FILE_NAME_PATHS = 0x2;
constexpr uint32_t FILE_NAME_WILDCARDS = 0x4;
bool ValidateFileName(uint32_t mode, const char16_t* text);

// Start and stop (also declared with the other start routines).
void InitKernelServices();
void RestoreStartDirectory();
