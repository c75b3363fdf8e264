/*
 * Carries out file and directory work on the host's 8-bit calls for callers that use 16-bit names,
 * reached directly or through FileVectors. Routines that take a name first store it as an error
 * parameter, so that a failure can show it, and then convert it with ToHostPath, which also
 * decides whether the name is permitted; only the volume label query skips that test.
 * InitKernelServices finds the program and start directories, registers both as permitted folders,
 * allocates the work buffer and opens the main archive. Relative names work before that, absolute
 * ones only once their folder is registered.
 */
#include "platform/file_services.h"

#include <cstring>

#include "host/files.h"
#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/startup_services.h"

namespace {
// Kept as a constant so that InitKernelServices can put the same routines back into FileVectors,
// whatever the slots held by then.
constexpr FileVectorTable kFileServices = {
    .OpenFile = OpenFile,
    .CloseFile = CloseFile,
    .ReadFileExact = ReadFileExact,
    .WriteFileExact = WriteFileExact,
    .GetFileLength = GetFileLength,
    .TellFile = TellFile,
    .SeekFile = SeekFile,
    .DeleteFileByName = DeleteFileByName,
    .GetCurrentDir = GetCurrentDir,
    .SetCurrentDir = SetCurrentDir,
    .CreateDirectoryPath = CreateDirectoryPath,
    .ListDirectory = ListDirectory,
    .RenameFileByName = RenameFileByName,
    .CopyFileByName = CopyFileByName,
    .RemoveDirectoryByName = RemoveDirectoryByName,
};
}  // namespace

// Working from the start: the slots need nothing that InitKernelServices makes.
FileVectorTable FileVectors = kFileServices;
// Null until InitKernelServices has run; then it holds FILE_WORK_BUFFER_SIZE bytes from the memory
// manager.
void* FileWorkBuffer = nullptr;
// Stays null when no open routine is installed or the archive cannot be opened; start-up goes on
// in both cases.
FileHandle MainArchive = nullptr;
// Has no separator at its end, except when the program lies in the root.
char16_t ProgramDirectory[FILE_PATH_UNITS];
// Empty when the host could not name the current directory at start-up; RestoreStartDirectory then
// does nothing.
char16_t StartDirectory[FILE_PATH_UNITS];
// Has to be set before InitKernelServices, which calls it once if it is not null.
Result<FileHandle> (*OpenMainArchiveRoutine)(const char16_t* name) = nullptr;

namespace {

// One byte for each 16-bit unit, so a name that fits one form fits the other.
constexpr uint32_t HOST_PATH_BYTES = FILE_PATH_UNITS;  // 255 characters and a NUL
// InitKernelServices takes up to two of these, for the program and start directories.
constexpr uint32_t GAME_FOLDER_COUNT = 8;

// Absolute names are allowed below these folders only. Written at start-up,
// read by every call (also from the timer thread, which only reads).
char16_t gameFolders[GAME_FOLDER_COUNT][FILE_PATH_UNITS];
uint32_t gameFolderCount = 0;

// Each call converts into its own buffer, so a movie opened on the timer
// thread never shares one with the main thread.
using HostPath = char[HOST_PATH_BYTES];

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A null text counts as empty, which lets callers refuse both with one test.
uint32_t Length(const char16_t* text) {
  uint32_t n = 0;
  while (text && text[n]) ++n;
  return n;
}

// A null path gives an empty parameter. A long one is cut to 255 characters for display, although
// ToHostPath refuses such a name outright.
void SetPathParameter(uint32_t index, const char16_t* path) {
  uint32_t n = 0;
  for (; path && path[n] && n < ERROR_PARAMETER_UNITS - 1; ++n) ErrorParameterTexts[index][n] = path[n];
  ErrorParameterTexts[index][n] = 0;
}

// The component of `path` that starts at `at` (after separators): its start and
// length; false at the end.
bool NextComponent(const char16_t* path, uint32_t& at, uint32_t& start, uint32_t& length) {
  while (path[at] && IsSeparator(path[at])) ++at;
  if (!path[at]) return false;
  start = at;
  while (path[at] && !IsSeparator(path[at])) ++at;
  // `at` now rests on the separator or the NUL behind the component, where the next call goes on.
  // Runs of separators count as one, so "a//b" has two components.
  length = at - start;
  return true;
}

// Does the absolute `path` lie in (or at) the absolute `folder`, compared
// component by component and exactly?
bool LiesBelow(const char16_t* path, const char16_t* folder) {
  uint32_t pathAt = 0, folderAt = 0;
  uint32_t pathStart, pathLength, folderStart, folderLength;
  // Only the folder's components have to match: "\games\save" lies below "\games", but "\games2"
  // does not, as 6 characters differ from 5. The root has no components and so holds every path.
  while (NextComponent(folder, folderAt, folderStart, folderLength)) {
    if (!NextComponent(path, pathAt, pathStart, pathLength) || pathLength != folderLength ||
        std::memcmp(path + pathStart, folder + folderStart, pathLength * sizeof(char16_t)) != 0)
      return false;
  }
  return true;
}

bool IsAllowedAbsolute(const char16_t* path) {
  for (uint32_t i = 0; i < gameFolderCount; ++i)
    if (gameFolders[i][0] && LiesBelow(path, gameFolders[i])) return true;
  return false;
}

// The 8-bit host form of a system name, or false when the name is refused.
bool ToHostPath(const char16_t* path, HostPath& out, bool wildcards) {
  const uint32_t length = Length(path);
  // Null, empty and overlong names end here; 255 characters are the most that fit. After a refusal
  // `out` may be half written without a NUL and must not be used.
  if (length == 0 || length >= HOST_PATH_BYTES) return false;
  for (uint32_t i = 0; i < length; ++i) {
    const char16_t c = path[i];
    // Refusing the colon rules out drive letters, and the range keeps each unit within one byte.
    if (c < 0x20 || c > 0xff || c == u':') return false;
    // Only ListDirectory permits wildcards, since its name is a search pattern.
    if (!wildcards && (c == u'*' || c == u'?')) return false;
    out[i] = char(c);
  }
  out[length] = '\0';
  // Tested by component, so "a..b" is a valid name while "a/../b" is refused.
  uint32_t at = 0, start, componentLength;
  while (NextComponent(path, at, start, componentLength))
    if (componentLength == 2 && path[start] == u'.' && path[start + 1] == u'.') return false;
  // Relative names need no folder test. For absolute ones the test above must come first:
  // LiesBelow looks at leading components only and would accept "\games\..\other" as lying below
  // "\games".
  return !IsSeparator(path[0]) || IsAllowedAbsolute(path);
}

void FromHost(const char* text, char16_t* destination, uint32_t units) {
  uint32_t n = 0;
  // `units` includes the NUL, so longer text is cut. The cast through uint8_t keeps bytes from
  // 0x80 up from being sign-extended.
  for (; text[n] && n + 1 < units; ++n) destination[n] = char16_t(uint8_t(text[n]));
  destination[n] = 0;
}

// Creates the directory; with the flag, on failure its parent the same way and
// then the directory once more.
bool CreateDirectoryLevels(uint32_t flags, const char* path) {
  if (host::CreateDirectoryA(path)) return true;
  if (!(flags & CREATE_DIRECTORY_PARENTS)) return false;
  HostPath parent;
  // Fits because the path began as a HostPath and each deeper call passes a shorter one, which
  // also ends the recursion.
  std::strcpy(parent, path);
  // Three steps find the parent: "a/b/c/" loses its trailing separator, then the name c, then the
  // separator before it, and leaves "a/b".
  size_t end = std::strlen(parent);
  while (end > 0 && (parent[end - 1] == '\\' || parent[end - 1] == '/')) --end;  // trailing separators
  while (end > 0 && parent[end - 1] != '\\' && parent[end - 1] != '/') --end;
  while (end > 0 && (parent[end - 1] == '\\' || parent[end - 1] == '/')) --end;
  if (end == 0) return false;  // no parent: the failure is final
  parent[end] = '\0';
  // The result is ignored because this fails as well when the parent already exists; the second
  // attempt at the directory itself decides.
  CreateDirectoryLevels(flags, parent);
  return host::CreateDirectoryA(path);
}

// Does record a sort before record b? CompareWideNoCase(first, second) is
// negative when the second sorts before the first.
bool SortsBefore(const char16_t* a, const char16_t* b) { return KernelVectors.CompareWideNoCase(b, a) < 0; }

// Stable exchange sort: equal names keep their order.
void SortRecords(char16_t* records, uint32_t count) {
  char16_t scratch[LISTING_RECORD_UNITS];
  // Each pass carries the record that sorts last to the end of the range, so the next pass can
  // stop one record earlier.
  for (uint32_t end = count; end > 1; --end) {
    bool swapped = false;
    for (uint32_t i = 0; i + 1 < end; ++i) {
      char16_t* first = records + i * LISTING_RECORD_UNITS;
      char16_t* second = first + LISTING_RECORD_UNITS;
      // Swaps only when the second sorts strictly before the first; swapping equal names would
      // break the stable order.
      if (!SortsBefore(second, first)) continue;
      std::memcpy(scratch, first, LISTING_RECORD_BYTES);
      std::memcpy(first, second, LISTING_RECORD_BYTES);
      std::memcpy(second, scratch, LISTING_RECORD_BYTES);
      swapped = true;
    }
    // A pass without a swap means the records are in order.
    if (!swapped) break;
  }
}

bool AppendRecord(const char* name, uint32_t& capacity, char16_t* output, uint32_t& count) {
  // Capacity counts the bytes still free and falls as count rises. A record that does not fit
  // whole is left out.
  if (capacity < LISTING_RECORD_BYTES) return false;
  char16_t* record = output + count * LISTING_RECORD_UNITS;
  // Clears the whole record, so no old buffer contents remain behind a short name.
  std::memset(record, 0, LISTING_RECORD_BYTES);
  FromHost(name, record, LISTING_RECORD_UNITS);
  capacity -= LISTING_RECORD_BYTES;
  ++count;
  return true;
}

bool Takes(uint32_t mode, const host::WIN32_FIND_DATAA& found) {
  const bool isDirectory = (found.dwFileAttributes & host::FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (mode == LIST_FILES) return !isDirectory && !(found.dwFileAttributes & host::FILE_ATTRIBUTE_VOLUME_LABEL);
  // Any mode but LIST_FILES is treated as directories, so ListDirectory has to refuse unknown
  // modes first. The entries for the directory itself and its parent are left out.
  return isDirectory && std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0;
}

ListingResult ListVolumeLabel(uint32_t capacity, char16_t* output, const char16_t* pattern) {
  ListingResult result{LISTING_RECORD_BYTES, 0};
  if (!pattern || pattern[0] < u'A' || pattern[0] > u'z') return result;
  // Only the first letter of the pattern counts: "C:\*" asks for the volume at "C:\".
  const char root[] = {char(pattern[0]), ':', '\\', '\0'};
  char label[FILE_PATH_UNITS];
  // The count stays 0 when the host gives no label or the buffer cannot hold one record.
  if (host::GetVolumeInformationA(root, label, sizeof label)) AppendRecord(label, capacity, output, result.count);
  return result;
}

bool Add(char16_t (&folder)[FILE_PATH_UNITS], const char16_t* path) {
  const uint32_t length = Length(path);
  // Only absolute folders are taken, because IsAllowedAbsolute compares them with absolute paths.
  // A refusal leaves the slot as it was.
  if (length == 0 || length >= FILE_PATH_UNITS || !IsSeparator(path[0])) return false;
  std::memcpy(folder, path, (length + 1) * sizeof(char16_t));
  return true;
}

// The program path of the command line: up to the closing quote when it starts
// with one, else up to the first blank. Its folder, in the system's form.
void FindProgramDirectory() {
  ProgramDirectory[0] = 0;
  const char* line = host::GetCommandLineA();
  if (!line) line = "";
  const char* start = line;
  const char* end;
  // A quoted path may contain blanks, so there the closing quote ends it and not the first blank.
  if (*start == '"') {
    ++start;
    end = start;
    while (*end && *end != '"') ++end;
  } else {
    end = start;
    while (*end && *end != ' ') ++end;
  }
  // Backs up to just behind the last separator: "/games/run" stops after "/games/". Reaching the
  // start means that the path names no folder.
  const char* cut = end;
  while (cut > start && cut[-1] != '\\' && cut[-1] != '/') --cut;
  if (cut == start) {
    // Named without a folder: it was found in the current directory.
    IgnoreFailure(GetCurrentDir(ProgramDirectory));
    return;
  }
  --cut;  // the last separator
  uint32_t n = 0;
  // Forward slashes become backslashes, so "/games/run" gives "\games". A longer folder is cut to
  // leave room for the NUL.
  for (const char* p = start; p < cut && n + 1 < FILE_PATH_UNITS; ++p)
    ProgramDirectory[n++] = *p == '/' ? u'\\' : char16_t(uint8_t(*p));
  if (n == 0) ProgramDirectory[n++] = u'\\';  // the program lies in the root
  ProgramDirectory[n] = 0;
}

void ReadComputerName() {
  char name[COMPUTER_NAME_BUFFER_BYTES];
  uint32_t size = sizeof name;
  if (!host::GetComputerNameA(name, &size)) return;
  // Clears the default name completely, since GetComputerNameText hands out the whole array and
  // not just the text.
  std::memset(ComputerName, 0, sizeof ComputerName);
  FromHost(name, ComputerName, COMPUTER_NAME_UNITS);
}

}  // namespace

Status AllowGameFolder(const char16_t* folder) {
  if (gameFolderCount == GAME_FOLDER_COUNT) return Failure(ERROR_TABLE_FULL);
  if (!Add(gameFolders[gameFolderCount], folder)) return Failure(ERROR_FILE_OPEN);
  // Counted only after Add has accepted the folder, so a refused one leaves no entry for the path
  // test to read.
  ++gameFolderCount;
  return Success();
}

Result<FileHandle> OpenFile(uint32_t mode, const char16_t* path) {
  SetPathParameter(0, path);
  HostPath name;
  if (!ToHostPath(path, name, false)) return Failure(ERROR_FILE_OPEN);
  uint32_t access = host::GENERIC_READ;
  uint32_t share = host::FILE_SHARE_READ | host::FILE_SHARE_WRITE;
  uint32_t disposition = host::OPEN_EXISTING;
  // Creating empties an existing file and always grants writing, so the two flags in the other
  // branch have no effect with it. Others may still read the file meanwhile.
  if (mode & FILE_MODE_CREATE) {
    access |= host::GENERIC_WRITE;
    share = host::FILE_SHARE_READ;
    disposition = host::CREATE_ALWAYS;
  } else {
    // Creates a missing file but does not by itself allow writing; that takes FILE_MODE_READ_WRITE
    // as well.
    if (mode & FILE_MODE_OPEN_OR_CREATE) disposition = host::OPEN_ALWAYS;
    if (mode & FILE_MODE_READ_WRITE) access |= host::GENERIC_WRITE;
  }
  // Comes last so that it overrides the sharing chosen in either branch.
  if (mode & FILE_MODE_NO_SHARING) share = 0;
  const FileHandle file = host::CreateFileA(name, access, share, disposition,
                                            host::FILE_ATTRIBUTE_NORMAL | host::FILE_FLAG_WRITE_THROUGH);
  if (file == host::InvalidHandleValue() || file == nullptr) return Failure(ERROR_FILE_OPEN);
  return file;
}

void CloseFile(FileHandle file) { host::CloseHandle(file); }

Status ReadFileExact(uint32_t count, void* buffer, FileHandle file) {
  uint32_t done = 0;
  // A short read, such as one across the end of the file, is a failure even though the buffer may
  // already hold part of the data.
  if (!host::ReadFile(file, buffer, count, &done) || done != count) return Failure(ERROR_FILE_READ);
  return Success();
}

Status WriteFileExact(uint32_t count, const void* buffer, FileHandle file) {
  // A count of 0 does not write: it sets the end of the file at the current position, which can
  // cut the file or extend it.
  if (count == 0) return host::SetEndOfFile(file) ? Success() : Failure(ERROR_FILE_WRITE);
  uint32_t done = 0;
  if (!host::WriteFile(file, buffer, count, &done)) return Failure(ERROR_FILE_WRITE);
  // The host reported success but took fewer bytes than asked; this has its own error number,
  // apart from an outright write failure.
  if (done != count) return Failure(ERROR_FILE_WRITE_INCOMPLETE);
  return Success();
}

Result<uint32_t> GetFileLength(FileHandle file) {
  uint32_t high = 0;
  const uint32_t size = host::GetFileSize(file, &high);
  // Lengths that need more than 32 bits are refused rather than cut. The failure carries no error
  // number.
  if (size == host::INVALID_FILE_SIZE || high != 0) return Failure(0);
  return size;
}

Result<uint32_t> TellFile(FileHandle file) {
  int32_t high = 0;
  // Moving by 0 from the current position changes nothing and returns where the file stands.
  const uint32_t at = host::SetFilePointer(file, 0, &high, host::FILE_CURRENT);
  if (at == host::INVALID_SET_FILE_POINTER || high != 0) return Failure(0);
  return at;
}

Result<uint32_t> SeekFile(uint32_t origin, int32_t position, FileHandle file) {
  if (origin > SEEK_FROM_END) return Failure(ERROR_FILE_SEEK);
  // Extends the sign into the high half: -10 must reach the host as 0xffffffff and 0xfffffff6, or
  // it would mean a move of almost 4 GB forward.
  int32_t high = position < 0 ? -1 : 0;
  const uint32_t at = host::SetFilePointer(file, position, &high, origin);
  if (at == host::INVALID_SET_FILE_POINTER || high != 0) return Failure(ERROR_FILE_SEEK);
  return at;
}

Status DeleteFileByName(const char16_t* path) {
  SetPathParameter(0, path);
  HostPath name;
  if (!ToHostPath(path, name, false) || !host::DeleteFileA(name)) return Failure(ERROR_FILE_OPEN);
  return Success();
}

Status GetCurrentDir(char16_t* destination) {
  char folder[FILE_PATH_UNITS];
  const uint32_t length = host::GetCurrentDirectoryA(sizeof folder, folder);
  // When the buffer is too small the host returns the size it needs, so a length of 256 or more
  // means that no folder was stored.
  if (length == 0 || length >= sizeof folder) {
    destination[0] = 0;
    return Failure(0);
  }
  FromHost(folder, destination, FILE_PATH_UNITS);
  return Success();
}

Status SetCurrentDir(const char16_t* path) {
  SetPathParameter(0, path);
  HostPath name;
  if (!ToHostPath(path, name, false)) return Failure(ERROR_FILE_OPEN);
  // A name that was refused gives ERROR_FILE_OPEN, a directory the host cannot enter its own
  // number.
  if (!host::SetCurrentDirectoryA(name)) return Failure(ERROR_DIRECTORY_ENTER);
  return Success();
}

Status CreateDirectoryPath(uint32_t flags, const char16_t* path) {
  SetPathParameter(0, path);
  HostPath name;
  if (!ToHostPath(path, name, false)) return Failure(ERROR_FILE_OPEN);
  if (!CreateDirectoryLevels(flags, name)) return Failure(ERROR_FILE_WRITE);
  return Success();
}

ListingResult ListDirectory(uint32_t mode, uint32_t, uint32_t capacity, char16_t* output, const char16_t* pattern) {
  SetPathParameter(0, pattern);
  if (mode == LIST_VOLUME_LABEL) return ListVolumeLabel(capacity, output, pattern);
  ListingResult result{LISTING_RECORD_BYTES, 0};
  HostPath name;
  // An unknown mode or a refused pattern gives an empty listing and not an error, so the caller
  // sees the same result as when nothing matches.
  if ((mode != LIST_FILES && mode != LIST_DIRECTORIES) || !ToHostPath(pattern, name, true)) return result;
  host::WIN32_FIND_DATAA found;
  host::FindHandle find = host::FindFirstFileA(name, &found);
  if (!find) return result;
  do {
    // Entries that no longer fit are dropped while the search runs on, so a full buffer holds the
    // first ones the host delivered, not the first by name.
    if (Takes(mode, found)) AppendRecord(found.cFileName, capacity, output, result.count);
  } while (host::FindNextFileA(find, &found));
  host::FindClose(find);
  // Sorting needs the complete list, as the host promises no order by name.
  SortRecords(output, result.count);
  return result;
}

Status RenameFileByName(const char16_t* from, const char16_t* to) {
  SetPathParameter(0, from);
  SetPathParameter(1, to);
  HostPath source, target;
  // Both names are converted before the host is called, so a refused target leaves the source
  // untouched.
  if (!ToHostPath(from, source, false) || !ToHostPath(to, target, false) || !host::MoveFileExA(source, target))
    return Failure(ERROR_FILE_OPEN);
  return Success();
}

Status CopyFileByName(const char16_t* from, const char16_t* to) {
  SetPathParameter(0, from);
  SetPathParameter(1, to);
  HostPath source, target;
  // The last argument lets the copy replace an existing target.
  if (!ToHostPath(from, source, false) || !ToHostPath(to, target, false) || !host::CopyFileA(source, target, false))
    return Failure(ERROR_FILE_OPEN);
  return Success();
}

Status RemoveDirectoryByName(const char16_t* path) {
  SetPathParameter(0, path);
  HostPath name;
  if (!ToHostPath(path, name, false)) return Failure(ERROR_FILE_OPEN);
  // The host removes only empty directories; one with contents ends here.
  if (!host::RemoveDirectoryA(name)) return Failure(ERROR_DIRECTORY_REMOVE);
  return Success();
}

void InitKernelServices() {
  // May ask for the current directory, so it runs before anything here could change it.
  FindProgramDirectory();
  FileVectors = kFileServices;
  ReadComputerName();
  const Result<void*> buffer = KernelVectors.MemoryVectors.Allocate(FILE_WORK_BUFFER_SIZE);
  // Does not return, so the buffer is valid from here on.
  if (buffer.Failed()) FatalFixedMessageExit(IO_FAILURE_MESSAGE);
  FileWorkBuffer = buffer.value;
  IgnoreFailure(GetCurrentDir(StartDirectory));
  // Starts the list afresh, so a second call does not fill it with duplicates.
  gameFolderCount = 0;
  // A directory that is empty or not absolute is refused and simply not registered; names relative
  // to the current directory still work.
  IgnoreFailure(AllowGameFolder(ProgramDirectory));
  IgnoreFailure(AllowGameFolder(StartDirectory));
  MainArchive = nullptr;
  // Runs after both folders are registered, so the routine can open the archive by an absolute
  // name below them.
  if (OpenMainArchiveRoutine) {
    const Result<FileHandle> archive = OpenMainArchiveRoutine(MAIN_ARCHIVE_NAME);
    if (archive.Ok()) MainArchive = archive.value;
  }
}

void RestoreStartDirectory() {
  // Straight to the host: the shutdown leaves the error parameters alone.
  HostPath name;
  // Passes the same name test as other calls, so an absolute start directory is entered only while
  // a registered folder covers it.
  if (StartDirectory[0] && ToHostPath(StartDirectory, name, false)) host::SetCurrentDirectoryA(name);
}
