/*
 * Carries out Windows-style file, folder and find-file calls through POSIX ones. Calls that take a
 * file or folder name first turn it into a Linux path with Resolve, which matches component by
 * component against what is on disk. Opened files are kept in openFiles, guarded by openMutex, so
 * that CreateFileA can enforce share modes and CloseHandle can recognise its own handles; reading,
 * writing and seeking work straight on the descriptor inside the handle. A search takes its whole
 * listing in FindFirstFileA, is walked by FindNextFileA and must be ended with FindClose.
 */
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace host {
namespace {

// --- Names ------------------------------------------------------------------

std::string Latin1ToUtf8(const std::string& latin1) {
  // Bytes from 0x80 up take two UTF-8 bytes: 0xe9 becomes 0xc3 (0xc0 | 3) and 0xa9 (0x80 | 0x29).
  std::string out;
  out.reserve(latin1.size());
  for (const unsigned char c : latin1) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xc0 | (c >> 6));
      out += char(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// False when the UTF-8 name holds a character beyond Latin-1 or is not UTF-8:
// such a name could not be named again through an 8-bit path.
bool Utf8ToLatin1(const char* utf8, std::string& out) {
  out.clear();
  // Only the lead bytes 0xc2 and 0xc3 encode 0x80 to 0xff, so any other one fails the conversion.
  // At the end of the string p[1] is the terminating zero, which is no continuation byte, so the
  // scan cannot run past it.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
    if (*p < 0x80) {
      out += char(*p++);
    } else if ((*p == 0xc2 || *p == 0xc3) && (p[1] & 0xc0) == 0x80) {
      out += char(((p[0] & 0x1f) << 6) | (p[1] & 0x3f));
      p += 2;
    } else {
      return false;
    }
  }
  return true;
}

// Case folding of Latin-1 letters, as the system's file names compare.
unsigned char Fold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return uint8_t(c + 0x20);
  // 0xd7 is the multiplication sign, not a letter, so it is left out of the range: 0xc9 folds to
  // 0xe9, but 0xd7 stays.
  if (c >= 0xc0 && c <= 0xde && c != 0xd7) return uint8_t(c + 0x20);
  return c;
}

bool SameFolded(const std::string& a, const std::string& b) {
  // Folding maps one byte to one byte, so names of different length can never be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(uint8_t(a[i])) != Fold(uint8_t(b[i]))) return false;
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Empty parts are dropped, so doubled, leading and trailing separators vanish: "a\\b/" gives "a"
// and "b". Whether the name was absolute is lost here, and Resolve has to note it beforehand.
std::vector<std::string> Components(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : name) {
    if (IsSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The entry of `folder` (a Linux path, "" for the current directory) that a
// Latin-1 component names: an exact match, else the first case-folded match.
std::string LookUp(const std::string& folder, const std::string& component) {
  const std::string exact = Latin1ToUtf8(component);
  const std::string exactPath = folder.empty() ? exact : folder + exact;
  struct stat info;
  // lstat does not follow links, so a dangling link still counts as an exact match. The exact name
  // is tried first, which also saves reading the folder in the common case.
  if (component == "." || component == ".." || lstat(exactPath.c_str(), &info) == 0) return exact;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  // A folder that cannot be read leaves the component as written, and the caller's own system call
  // then reports the failure.
  if (!dir) return exact;
  std::string best;
  std::string latin1;
  while (const dirent* entry = readdir(dir)) {
    if (!Utf8ToLatin1(entry->d_name, latin1) || !SameFolded(latin1, component)) continue;
    // Taking the smallest name in byte order makes the choice independent of the order readdir
    // returns. With "Save.dat" and "SAVE.DAT" on disk, "save.dat" finds "SAVE.DAT", as 'A' sorts
    // before 'a'.
    if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
  }
  closedir(dir);
  return best.empty() ? exact : best;
}

// The Linux path of an 8-bit Windows-form name. A missing component stays as
// written, so a new file or folder gets the name the caller gave.
std::string Resolve(const char* name) {
  // Each component is looked up inside the folder resolved so far, so path must end in '/' while
  // the loop runs. With data/maps on disk, "Data\MAPS" goes through "data/" and "data/maps/" to
  // "data/maps". A null or empty name gives an empty path.
  const std::string text = name ? name : "";
  std::string path = (!text.empty() && IsSeparator(text[0])) ? "/" : "";
  for (const std::string& part : Components(text)) {
    path += LookUp(path, part);
    path += '/';
  }
  // The size test keeps the root "/" from becoming an empty path, which would mean the current
  // directory.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder part of a pattern (with its separator) and its last component.
void SplitPattern(const std::string& pattern, std::string& folder, std::string& last) {
  // "save\*.dat" splits into "save\" and "*.dat". Without a separator the folder is empty; with
  // one at the end the last component is.
  size_t cut = pattern.size();
  while (cut > 0 && !IsSeparator(pattern[cut - 1])) --cut;
  folder = pattern.substr(0, cut);
  last = pattern.substr(cut);
}

// --- Handles and share modes -------------------------------------------------

struct OpenRecord {
  int fd;
  // Device and inode together identify the file itself, so two different names that reach the same
  // file are still compared with each other.
  dev_t device;
  ino_t inode;
  uint32_t access;
  uint32_t share;
};
// Held for every look at or change to openFiles.
std::mutex openMutex;
std::vector<OpenRecord> openFiles;

// Sharing has to agree in both directions: what the new open wants must be shared by the earlier
// one, and what the earlier one holds must be shared by the new one. If a reader shares only
// reading, a new open for writing conflicts at the second test.
bool Conflicts(const OpenRecord& a, uint32_t access, uint32_t share) {
  if ((access & GENERIC_READ) && !(a.share & FILE_SHARE_READ)) return true;
  if ((access & GENERIC_WRITE) && !(a.share & FILE_SHARE_WRITE)) return true;
  if ((a.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
  if ((a.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
  return false;
}

// Adding one keeps descriptor 0 from looking like a null handle. FdOf takes the one off again and
// turns null and the invalid handle into -1.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(intptr_t(fd) + 1); }
int FdOf(HANDLE file) {
  const intptr_t value = reinterpret_cast<intptr_t>(file);
  if (value <= 0) return -1;
  return int(value - 1);
}

}  // namespace

HANDLE CreateFileA(const char* name, uint32_t access, uint32_t shareMode, uint32_t disposition,
                   uint32_t flagsAndAttributes) {
  if (!name || !*name) return InvalidHandleValue();
  int flags = O_CLOEXEC;
  // Access with neither the read nor the write bit opens read-only.
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) flags |= O_RDWR;
  else if (access & GENERIC_WRITE) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  // O_TRUNC is left out even for CREATE_ALWAYS, because a refused open must not destroy the
  // contents another open is using.
  if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) flags |= O_CREAT;
  else if (disposition != OPEN_EXISTING) return InvalidHandleValue();
  if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;

  const std::string path = Resolve(name);
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) return InvalidHandleValue();
  struct stat info;
  // Linux lets a directory be opened for reading, so it has to be turned away here.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return InvalidHandleValue();
  }
  {
    // The lock covers the share check, the cutting off and the new record together; otherwise two
    // threads could both pass the check before either was recorded.
    std::lock_guard<std::mutex> guard(openMutex);
    for (const OpenRecord& other : openFiles) {
      if (other.device == info.st_dev && other.inode == info.st_ino && Conflicts(other, access, shareMode)) {
        close(fd);
        return InvalidHandleValue();
      }
    }
    // Cut off only once the share check allows the open.
    if (disposition == CREATE_ALWAYS && ftruncate(fd, 0) != 0) {
      close(fd);
      return InvalidHandleValue();
    }
    openFiles.push_back({fd, info.st_dev, info.st_ino, access, shareMode});
  }
  return HandleOf(fd);
}

bool CloseHandle(HANDLE file) {
  const int fd = FdOf(file);
  if (fd < 0) return false;
  std::lock_guard<std::mutex> guard(openMutex);
  // The descriptor must be on record, so a second close of the same handle fails rather than
  // closing a number that the system may have given out again.
  const auto it = std::find_if(openFiles.begin(), openFiles.end(), [fd](const OpenRecord& r) { return r.fd == fd; });
  if (it == openFiles.end()) return false;
  // The record goes before the descriptor is closed, since a closed number can come back from the
  // next open and would then be listed twice.
  openFiles.erase(it);
  return close(fd) == 0;
}

bool ReadFile(HANDLE file, void* buffer, uint32_t count, uint32_t* done) {
  const int fd = FdOf(file);
  uint32_t total = 0;
  if (done) *done = 0;
  if (fd < 0) return false;
  while (total < count) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + total, count - total);
    // A signal may interrupt the call before any byte moves; that is no error, so the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    // After an error *done stays zero, even if earlier rounds of the loop did read bytes.
    if (n < 0) return false;
    // The end of the file is a success with a short count, possibly zero.
    if (n == 0) break;
    total += uint32_t(n);
  }
  if (done) *done = total;
  return true;
}

bool WriteFile(HANDLE file, const void* buffer, uint32_t count, uint32_t* done) {
  const int fd = FdOf(file);
  uint32_t total = 0;
  if (done) *done = 0;
  if (fd < 0) return false;
  while (total < count) {
    const ssize_t n = write(fd, static_cast<const char*>(buffer) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    // Unlike a failed read, an error here ends the loop, and the bytes already written are still
    // reported.
    if (n <= 0) break;
    total += uint32_t(n);
  }
  if (done) *done = total;
  // Some bytes moved: the call succeeds short, as on a full disk.
  return total > 0 || count == 0;
}

bool SetEndOfFile(HANDLE file) {
  const int fd = FdOf(file);
  if (fd < 0) return false;
  // Seeking by zero from the current position only reports it, so the position is the same after
  // the cut.
  const off_t at = lseek(fd, 0, SEEK_CUR);
  return at >= 0 && ftruncate(fd, at) == 0;
}

uint32_t GetFileSize(HANDLE file, uint32_t* sizeHigh) {
  struct stat info;
  const int fd = FdOf(file);
  if (fd < 0 || fstat(fd, &info) != 0) return INVALID_FILE_SIZE;
  const uint64_t size = uint64_t(info.st_size);
  // A file of 5 GiB (0x140000000) gives 1 here and 0x40000000 as the result.
  if (sizeHigh) *sizeHigh = uint32_t(size >> 32);
  return uint32_t(size);
}

uint32_t SetFilePointer(HANDLE file, int32_t distance, int32_t* distanceHigh, uint32_t method) {
  const int fd = FdOf(file);
  // The upper limit matters because the choice of whence below takes whatever is neither begin nor
  // current as the end.
  if (fd < 0 || method > FILE_END) return INVALID_SET_FILE_POINTER;
  // Without a high word the distance is sign-extended, so -16 moves back 16 bytes. With one, the
  // low word counts as unsigned bits: high -1 and low 0xfffffff0 also make -16.
  const int64_t move =
      distanceHigh ? int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distance)) : int64_t(distance);
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  const off_t at = lseek(fd, off_t(move), whence);
  if (at < 0) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = int32_t(uint64_t(at) >> 32);
  return uint32_t(uint64_t(at));
}

bool DeleteFileA(const char* name) {
  const std::string path = Resolve(name);
  struct stat info;
  // lstat looks at the link itself, so a link to a directory can be deleted while a real directory
  // is refused.
  if (path.empty() || lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return unlink(path.c_str()) == 0;
}

bool MoveFileExA(const char* from, const char* to) {
  const std::string source = Resolve(from);
  const std::string target = Resolve(to);
  if (source.empty() || target.empty()) return false;
  return rename(source.c_str(), target.c_str()) == 0;
}

bool CopyFileA(const char* from, const char* to, bool failIfExists) {
  const std::string source = Resolve(from);
  const std::string target = Resolve(to);
  if (source.empty() || target.empty()) return false;
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat info;
  if (fstat(in, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(in);
    return false;
  }
  // O_EXCL makes the test for an existing target and its creation a single step, so no other
  // process can slip in between.
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), 0666);
  if (out < 0) {
    close(in);
    return false;
  }
  std::vector<char> chunk(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    // One write may take only part of the chunk, so the rest is offered again from where it
    // stopped.
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = write(out, chunk.data() + written, size_t(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      written += w;
    }
    if (!ok) break;
  }
  close(in);
  // Some file systems report a failed write only on close, so this result counts too.
  if (close(out) != 0) ok = false;
  return ok;
}

bool CreateDirectoryA(const char* name) {
  const std::string path = Resolve(name);
  return !path.empty() && mkdir(path.c_str(), 0777) == 0;
}

bool RemoveDirectoryA(const char* name) {
  const std::string path = Resolve(name);
  return !path.empty() && rmdir(path.c_str()) == 0;
}

bool SetCurrentDirectoryA(const char* name) {
  const std::string path = Resolve(name);
  return !path.empty() && chdir(path.c_str()) == 0;
}

uint32_t GetCurrentDirectoryA(uint32_t size, char* buffer) {
  std::vector<char> utf8(4096);
  if (!getcwd(utf8.data(), utf8.size())) return 0;
  std::string latin1;
  if (!Utf8ToLatin1(utf8.data(), latin1)) return 0;
  std::replace(latin1.begin(), latin1.end(), '/', '\\');
  if (latin1.size() > 1 && latin1.back() == '\\') latin1.pop_back();
  // A missing or small buffer gets the size needed, terminator included. "\home\me" has 8
  // characters: size 8 returns 9 and writes nothing, size 9 writes it and returns 8.
  if (latin1.size() + 1 > size || !buffer) return uint32_t(latin1.size() + 1);
  std::memcpy(buffer, latin1.c_str(), latin1.size() + 1);
  return uint32_t(latin1.size());
}

// --- Wildcards ---------------------------------------------------------------

namespace {

// The forms the system gives wildcards before matching: '?' may match nothing
// at a dot or the end; '*' before a dot stops at the name's last dot; a dot
// before a wildcard also matches the end of the name.
enum Token : int { LITERAL, STAR, DOS_STAR, DOS_QM, DOS_DOT };

struct PatternItem {
  Token token;
  // The folded character to compare, used by LITERAL only.
  unsigned char c;
};

std::vector<PatternItem> Compile(const std::string& pattern) {
  std::vector<PatternItem> items;
  // As a single STAR this also matches names without a dot, which the general translation would
  // not give.
  if (pattern == "*.*") return {{STAR, 0}};
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // The meaning of '*' and '.' depends on the character after them. "*.txt" becomes DOS_STAR and
    // the literals ".txt", while "*." becomes DOS_STAR and DOS_DOT.
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (c == '?') items.push_back({DOS_QM, 0});
    else if (c == '*') items.push_back({next == '.' ? DOS_STAR : STAR, 0});
    else if (c == '.' && (next == '?' || next == '*' || next == '\0')) items.push_back({DOS_DOT, 0});
    else items.push_back({LITERAL, Fold(uint8_t(c))});
  }
  return items;
}

bool Match(const std::vector<PatternItem>& items, const std::string& name) {
  const size_t p = items.size();
  const size_t n = name.size();
  const size_t lastDot = name.rfind('.');
  // can[i][j]: items from i on match the name from j on; filled from the end.
  std::vector<std::vector<uint8_t>> can(p + 1, std::vector<uint8_t>(n + 1, 0));
  can[p][n] = 1;
  // Each cell needs the row below and the next cell of its own row, so both loops run backwards.
  // The table bounds the work to pattern length times name length, however many stars there are.
  for (size_t i = p; i-- > 0;) {
    for (size_t j = n + 1; j-- > 0;) {
      const bool atEnd = j == n;
      bool ok = false;
      switch (items[i].token) {
        case STAR:
          ok = can[i + 1][j] || (!atEnd && can[i][j + 1]);
          break;
        case DOS_STAR:
          // The star cannot swallow the last dot. For "*." it eats all of "readme" and DOS_DOT
          // matches the end; in "a.txt" it stops at the dot, DOS_DOT takes that, and "txt" is left
          // over, so there is no match.
          ok = can[i + 1][j] || (!atEnd && j != lastDot && can[i][j + 1]);
          break;
        case DOS_QM:
          ok = (atEnd || name[j] == '.') ? can[i + 1][j] : can[i + 1][j + 1];
          break;
        case DOS_DOT:
          ok = atEnd ? can[i + 1][j] : (name[j] == '.' && can[i + 1][j + 1]);
          break;
        case LITERAL:
          ok = !atEnd && Fold(uint8_t(name[j])) == items[i].c && can[i + 1][j + 1];
          break;
      }
      can[i][j] = ok;
    }
  }
  return can[0][0] != 0;
}

}  // namespace

bool MatchesWildcard(const char* pattern, const char* name) {
  // A null pattern compiles to no items and so matches only an empty name.
  return Match(Compile(pattern ? pattern : ""), name ? name : "");
}

// --- Find-file ---------------------------------------------------------------

struct FindState {
  struct Found {
    std::string name;
    uint32_t attributes;
  };
  std::vector<Found> found;
  // Index of the entry to hand out next; FindFirstFileA already uses up entry 0.
  size_t next = 0;
};

namespace {

void Fill(const FindState::Found& found, WIN32_FIND_DATAA* data) {
  if (!data) return;
  data->dwFileAttributes = found.attributes;
  const size_t n = std::min(found.name.size(), size_t(MAX_PATH - 1));
  std::memcpy(data->cFileName, found.name.data(), n);
  data->cFileName[n] = '\0';
}

}  // namespace

FindHandle FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  std::string folderPart;
  std::string last;
  SplitPattern(pattern ? pattern : "", folderPart, last);
  if (last.empty()) return nullptr;
  std::string folder = folderPart.empty() ? "" : Resolve(folderPart.c_str());
  // Resolve strips the trailing separator, and entry names are appended directly below, so it has
  // to be put back.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return nullptr;
  const std::vector<PatternItem> items = Compile(last);
  auto* state = new FindState;
  std::string latin1;
  while (const dirent* entry = readdir(dir)) {
    // A name of MAX_PATH characters or more would not fit cFileName with its terminator, so it is
    // skipped, not cut.
    if (!Utf8ToLatin1(entry->d_name, latin1) || latin1.size() >= MAX_PATH || !Match(items, latin1)) continue;
    struct stat info;
    const std::string full = folder + entry->d_name;
    // stat follows links, so a link to a directory is listed as a directory. A dangling link falls
    // back to lstat and is listed as a normal file.
    const bool isDir = (stat(full.c_str(), &info) == 0 || lstat(full.c_str(), &info) == 0) && S_ISDIR(info.st_mode);
    state->found.push_back({latin1, isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL});
  }
  closedir(dir);
  // Byte order, so that a listing never depends on the order of the disk.
  std::sort(state->found.begin(), state->found.end(),
            [](const FindState::Found& a, const FindState::Found& b) { return a.name < b.name; });
  // No match gives null with the state already freed, so the caller has nothing to close.
  if (state->found.empty()) {
    delete state;
    return nullptr;
  }
  Fill(state->found[state->next++], data);
  return state;
}

bool FindNextFileA(FindHandle find, WIN32_FIND_DATAA* data) {
  if (!find || find->next >= find->found.size()) return false;
  Fill(find->found[find->next++], data);
  return true;
}

bool FindClose(FindHandle find) {
  if (!find) return false;
  // The handle points at this state, so it must not be used again after this call.
  delete find;
  return true;
}

bool GetVolumeInformationA(const char*, char*, uint32_t) { return false; }

bool GetComputerNameA(char* buffer, uint32_t* size) {
  if (!buffer || !size || *size == 0) return false;
  std::vector<char> utf8(256, '\0');
  // The last byte is kept out of the call and stays zero, so the name is terminated even if the
  // system cuts it.
  if (gethostname(utf8.data(), utf8.size() - 1) != 0) return false;
  std::string latin1;
  if (!Utf8ToLatin1(utf8.data(), latin1) || latin1.empty() || latin1.size() + 1 > *size) return false;
  std::memcpy(buffer, latin1.c_str(), latin1.size() + 1);
  *size = uint32_t(latin1.size());
  return true;
}

}  // namespace host
