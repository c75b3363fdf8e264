// Stand-in for the kernel's file, directory and find-file calls, and the
// computer name. Names are 8-bit Windows-form paths: backslash or slash
// separated, each byte a Latin-1 character; on Linux they become UTF-8 paths
// with '/' and every component is looked up without regard to case (an exact
// match wins, otherwise the first case-folded match in byte order).
#pragma once

#include <cstdint>

#include "host/kernel.h"

namespace host {

// A file handle is never null and never INVALID_HANDLE_VALUE.
inline HANDLE InvalidHandleValue() { return reinterpret_cast<HANDLE>(intptr_t(-1)); }

constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_VOLUME_LABEL = 0x08;  // never reported: Linux has no labels
constexpr uint32_t FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;
constexpr uint32_t INVALID_FILE_SIZE = 0xffffffffu;
constexpr uint32_t INVALID_SET_FILE_POINTER = 0xffffffffu;
constexpr uint32_t MAX_PATH = 260;

// Share modes are honoured between the opens of this process, as the system
// would between any two opens of the same file.
HANDLE CreateFileA(const char* name, uint32_t access, uint32_t shareMode, uint32_t disposition,
                   uint32_t flagsAndAttributes);
bool CloseHandle(HANDLE file);
// Moves up to count bytes; *done tells how many moved. Short only at the end of
// the file (read) or when the disk refuses (write).
bool ReadFile(HANDLE file, void* buffer, uint32_t count, uint32_t* done);
bool WriteFile(HANDLE file, const void* buffer, uint32_t count, uint32_t* done);
bool SetEndOfFile(HANDLE file);  // cuts the file off at the current position
uint32_t GetFileSize(HANDLE file, uint32_t* sizeHigh);
uint32_t SetFilePointer(HANDLE file, int32_t distance, int32_t* distanceHigh, uint32_t method);

bool DeleteFileA(const char* name);
// Replaces an existing destination, as MoveFileEx with replace-existing.
bool MoveFileExA(const char* from, const char* to);
bool CopyFileA(const char* from, const char* to, bool failIfExists);
bool CreateDirectoryA(const char* name);  // an existing entry of that name is a failure
bool RemoveDirectoryA(const char* name);
bool SetCurrentDirectoryA(const char* name);
// Writes the current directory in Windows form ("\home\me\game") and returns its
// length; 0 when it fails or when a name in it has characters beyond Latin-1.
// A result not below size means the buffer was too small (nothing written).
uint32_t GetCurrentDirectoryA(uint32_t size, char* buffer);

struct WIN32_FIND_DATAA {
  uint32_t dwFileAttributes;
  char cFileName[MAX_PATH];
};
using FindHandle = struct FindState*;
// Entries of the pattern's folder whose names match its last component by the
// Windows wildcard rules ('*', '?', "*.*" for every name, "*." for names
// without a dot), case-insensitively, "." and ".." included. Names with
// characters beyond Latin-1 are not listed. Null when nothing matches.
FindHandle FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
bool FindNextFileA(FindHandle find, WIN32_FIND_DATAA* data);
bool FindClose(FindHandle find);

// The wildcard rules alone (for tests of the rules).
bool MatchesWildcard(const char* pattern, const char* name);

// The volume label of a drive root ("C:\"): Linux has no drives, so it fails.
bool GetVolumeInformationA(const char* root, char* label, uint32_t labelSize);

// The host name, Latin-1 only; *size is the buffer size in, the length out.
bool GetComputerNameA(char* buffer, uint32_t* size);

}  // namespace host
