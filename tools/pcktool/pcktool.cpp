// pcktool: writes and reads "pck" archives with the system's own archive code.
//   pcktool create <archive> <folder>         every file below the folder
//   pcktool create <archive> @<list>          lines "entry-name=path"
//   pcktool list <archive>                    names, methods and sizes
//   pcktool extract <archive> <folder>        every entry as a file
//   pcktool settings <source> <output>        the 200-byte settings block
// Entry names are the relative paths with backslashes, in lower case. Movies
// are stored (they are read in place), samples too (their codec leaves nothing
// for method 0 to gain), fields packed as map cells, the rest with method 0.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/file_services.h"
#include "platform/memory_manager.h"
#include "platform/settings.h"
#include "platform/startup_services.h"
#include "resources/archive_packing.h"
#include "resources/archives.h"
#include "resources/resource_files.h"

namespace fs = std::filesystem;

namespace {

// Each byte becomes the UTF-16 unit of the same value, so bytes from 0x80 up land at U+0080 to
// U+00FF. The loop variable is unsigned because a negative char would widen to 0xFFxx instead.
// Narrow turns the result back.
std::u16string Wide(const std::string& text) {
  std::u16string wide;
  for (const unsigned char c : text) wide += char16_t(c);
  return wide;
}

// Restores exactly what Wide produced; a unit of 0x100 or more has no one-byte form here and
// becomes '?'.
std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (const char16_t c : text) narrow += c < 0x100 ? char(c) : '?';
  return narrow;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The extensions are compared in lower case only, so the name must already have gone through
// EntryNameOf. "maps\town.fld" gets the map cell method, "maps\town.txt" falls through to the last
// line.
uint32_t MethodFor(const std::string& entry) {
  const std::string extension = fs::path(entry).extension().string();
  if (extension == ".flm" || extension == ".sam") return ARCHIVE_METHOD_STORED;
  if (extension == ".fld") return ARCHIVE_METHOD_MAP_CELLS;
  return ARCHIVE_METHOD_HUFFMAN_RLE;
}

// generic_string gives forward slashes on every platform, which leaves one separator to replace:
// "Maps/Town.FLD" becomes "maps\town.fld". The lambda takes an unsigned char because tolower is
// undefined for negative values.
std::string EntryNameOf(const fs::path& relative) {
  std::string name = relative.generic_string();
  std::replace(name.begin(), name.end(), '/', '\\');
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return name;
}

// Returns 1, the exit code of a failed command, so that a caller can report and leave in one
// statement.
int Fail(const char* what, const Status& status) {
  std::fprintf(stderr, "pcktool: %s failed (error 0x%02x, %s)\n", what, status.error,
               Narrow(ErrorParameterTexts[0]).c_str());
  return 1;
}

// The archive's folder becomes the current one, so that the file services
// accept its bare name. Source files are read by the tool itself.
std::u16string EnterArchiveFolder(const std::string& archive) {
  // The path has to be made absolute before the current folder changes. For the same reason
  // callers resolve their own relative paths before they come here; afterwards these would be
  // looked up beside the archive.
  const fs::path path = fs::absolute(archive);
  fs::create_directories(path.parent_path());
  fs::current_path(path.parent_path());
  InitKernelServices();
  return Wide(path.filename().string());
}

// Collects and sorts the whole file list first, then enters the archive's folder and adds the
// files one by one. The result is the exit code of the process.
int Create(const std::string& archive, const std::string& source) {
  std::vector<std::pair<std::string, fs::path>> files;
  if (!source.empty() && source[0] == '@') {
    std::ifstream list(source.substr(1));
    for (std::string line; std::getline(list, line);) {
      // A list with CRLF line ends leaves the '\r' on the line, where it would become part of the
      // path.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The first '=' splits the line, so a path may contain the sign but an entry name may not:
      // "a=b=c" is entry "a" from path "b=c".
      const size_t equals = line.find('=');
      if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
      // List paths are relative to the folder the tool was started in, which is still the current
      // one at this point.
      files.emplace_back(EntryNameOf(line.substr(0, equals)), fs::absolute(line.substr(equals + 1)));
    }
  } else {
    const fs::path root = fs::absolute(source);
    // The folder is read before the archive is created, so an archive newly made inside that
    // folder does not list itself.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) files.emplace_back(EntryNameOf(fs::relative(entry.path(), root)), entry.path());
    }
  }
  // Directory iteration has no defined order; sorting by entry name, then by path, makes the entry
  // order repeatable.
  std::sort(files.begin(), files.end());
  const std::u16string name = EnterArchiveFolder(archive);
  Result<FileHandle> created = CreateArchive(name.c_str());
  if (created.Failed()) return Fail("create", created);
  FileHandle handle = created.value;
  for (const auto& [entry, path] : files) {
    // One file at a time is held in memory, and its buffer lasts until the entry has been added.
    const std::vector<uint8_t> data = ReadFile(path);
    const Status added =
        AddArchiveEntry(MethodFor(entry), uint32_t(data.size()), data.data(), Wide(entry).c_str(), handle);
    if (added.Failed()) return Fail(("adding " + entry).c_str(), added);
  }
  IgnoreFailure(CloseArchive(handle));
  return 0;
}

int List(const std::string& archive) {
  const std::u16string name = EnterArchiveFolder(archive);
  const Result<FileHandle> opened = OpenArchive(name.c_str());
  if (opened.Failed()) return Fail("open", opened);
  // Opening yields only a handle, while the directory belongs to a slot of the archive table. The
  // slot is found by comparing handles.
  for (const ArchiveSlot& slot : ArchiveTable) {
    if (slot.handle != opened.value) continue;
    std::printf("%-6s %10s %10s  %s\n", "method", "size", "stored", "name");
    for (uint32_t e = 0; e < slot.count; ++e) {
      // The directory is an array of headers of one fixed size, so entry e starts e sizes after
      // its beginning.
      const uint8_t* entry = slot.directory + e * ARCHIVE_ENTRY_HEADER_SIZE;
      char16_t entryName[ARCHIVE_NAME_UNITS];
      EntryName(entry, entryName);
      std::printf("%-6u %10u %10u  %s\n", EntryField(entry, AE_METHOD), EntryField(entry, AE_UNPACKED_SIZE),
                  EntryField(entry, AE_STORED_SIZE), Narrow(entryName).c_str());
    }
  }
  IgnoreFailure(CloseArchive(opened.value));
  return 0;
}

int Extract(const std::string& archive, const std::string& folder) {
  // Resolved before EnterArchiveFolder changes the current folder, or the output would land
  // relative to the archive.
  const fs::path target = fs::absolute(folder);
  const std::u16string name = EnterArchiveFolder(archive);
  const Result<FileHandle> opened = OpenArchive(name.c_str());
  if (opened.Failed()) return Fail("open", opened);
  for (const ArchiveSlot& slot : ArchiveTable) {
    if (slot.handle != opened.value) continue;
    for (uint32_t e = 0; e < slot.count; ++e) {
      const uint8_t* entry = slot.directory + e * ARCHIVE_ENTRY_HEADER_SIZE;
      char16_t entryName[ARCHIVE_NAME_UNITS];
      EntryName(entry, entryName);
      std::string relative = Narrow(entryName);
      // With forward slashes the name splits into folders on every platform, so the parent folders
      // can be created below.
      std::replace(relative.begin(), relative.end(), '\\', '/');
      const fs::path out = (target / relative).lexically_normal();
      // Any ".." in the name skips the entry, even inside a longer word such as "a..b". An
      // absolute name is skipped because joining it with '/' would discard the target folder. The
      // remaining entries are still extracted.
      if (relative.find("..") != std::string::npos || fs::path(relative).is_absolute()) {
        std::fprintf(stderr, "pcktool: skipping %s: it leaves the folder\n", relative.c_str());
        continue;
      }
      // The read call is given no buffer length, so the buffer takes its size from the same entry
      // header that is passed along.
      std::vector<uint8_t> data(EntryField(entry, AE_UNPACKED_SIZE));
      const Status read = ReadArchiveEntry(data.data(), entry, slot.handle);
      if (read.Failed()) return Fail(("reading " + relative).c_str(), read);
      // Opening an output stream does not create missing folders.
      fs::create_directories(out.parent_path());
      // The stream is a temporary: it is flushed and closed at the end of this statement, before
      // the next entry is read.
      std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
  }
  IgnoreFailure(CloseArchive(opened.value));
  return 0;
}

// Lines "offset value" (dwords) or "offset text characters" (16-bit text);
// '#' starts a comment.
int Settings(const std::string& source, const std::string& output) {
  // The block starts out zero, so every offset the source does not mention is written as zero.
  uint8_t block[SETTINGS_BLOCK_SIZE] = {};
  std::ifstream in(source);
  if (!in) return std::fprintf(stderr, "pcktool: cannot read %s\n", source.c_str()), 1;
  for (std::string line; std::getline(in, line);) {
    // Without a '#', find returns npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string offsetWord, value;
    // Blank lines, comment lines and lines with a single word are passed over.
    if (!(words >> offsetWord >> value)) continue;
    // Base 0 accepts decimal and 0x hex, and also reads a leading 0 as octal: "010" is offset 8.
    const uint32_t offset = uint32_t(std::stoul(offsetWord, nullptr, 0));
    if (value == "text") {
      std::string text;
      // Takes the rest of the line, so the text may contain spaces; only the blanks in front of it
      // are dropped.
      std::getline(words >> std::ws, text);
      // Text that does not fit is cut at a whole character. In a block of 200 bytes, "abc" at
      // offset 196 stores 'a' and 'b', because 'c' would end at 202. No terminator is written; the
      // zeroed block supplies it where room is left.
      for (size_t i = 0; i < text.size() && offset + 2 * i + 2 <= SETTINGS_BLOCK_SIZE; ++i)
        WriteU16(block + offset + 2 * i, uint8_t(text[i]));
    } else if (offset + 4 <= SETTINGS_BLOCK_SIZE) {
      // A dword counts only if all four bytes fit, so 196 is the last usable offset in 200 bytes;
      // one that starts after it is ignored.
      WriteU32(block + offset, uint32_t(std::stoul(value, nullptr, 0)));
    }
  }
  std::ofstream(output, std::ios::binary).write(reinterpret_cast<const char*>(block), sizeof block);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  // Handled ahead of the memory manager because this command works on a local block and standard
  // streams alone.
  if (argc == 4 && command == "settings") return Settings(argv[2], argv[3]);
  if (!InitMemoryManagerSized(0x2000000)) return std::fprintf(stderr, "pcktool: no memory\n"), 1;
  if (argc == 4 && command == "create") return Create(argv[2], argv[3]);
  if (argc == 3 && command == "list") return List(argv[2]);
  if (argc == 4 && command == "extract") return Extract(argv[2], argv[3]);
  // Reached for an unknown command or a wrong number of arguments. Exit code 2 tells this apart
  // from 1, a command that failed.
  std::fprintf(stderr,
               "usage: pcktool create <archive> <folder>|@<list>\n"
               "       pcktool list <archive>\n"
               "       pcktool extract <archive> <folder>\n"
               "       pcktool settings <source> <output>\n");
  return 2;
}
