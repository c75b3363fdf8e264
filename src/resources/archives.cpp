/*
 * Keeps a table of open archives, each with a file handle and an in-memory copy of its entry
 * headers, and finds, reads, adds, replaces, deletes and lists entries through it. Opening fills a
 * slot and loads its directory; lookups then search memory, and reading an entry loads its stored
 * bytes and unpacks them by method. New names are appended in place, while replacing or deleting
 * writes a second file and swaps it in, which changes the handle. FileWorkBuffer is shared scratch
 * space, so its contents do not survive most calls here. Directory pointers go stale once their
 * archive is changed or closed.
 */
#include "resources/archives.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "platform/resource_header.h"
#include "resources/archive_packing.h"
#include "resources/resource_files.h"

// A null handle marks a free slot. FindArchiveEntry walks the table from index 0, so a slot's
// position is also its search priority.
ArchiveSlot ArchiveTable[ARCHIVE_SLOT_COUNT];

namespace {

// Bytes copied per step when an archive is rewritten beside itself.
constexpr uint32_t COPY_CHUNK_SIZE = 0x40000;

uint8_t* WorkBuffer() { return static_cast<uint8_t*>(FileWorkBuffer); }

// Null is refused first because free slots hold a null handle and would otherwise match.
ArchiveSlot* FindSlot(FileHandle handle) {
  if (handle == nullptr) return nullptr;
  for (ArchiveSlot& slot : ArchiveTable) {
    if (slot.handle == handle) return &slot;
  }
  return nullptr;
}

// Frees the directory but does not close the file, so callers close the handle before they lose it
// here.
void ClearSlot(ArchiveSlot& slot) {
  if (slot.directory) IgnoreFailure(KernelVectors.MemoryVectors.Free(slot.directory));
  slot = ArchiveSlot{};
}

// The name is addressed by byte offset, two bytes per unit, because directory entries are raw
// bytes rather than structs.
uint32_t NameUnit(const uint8_t* entry, uint32_t i) { return ReadU16(entry + AE_NAME + 2 * i); }

// Length of a name that ends within the stored width, else ARCHIVE_NAME_UNITS.
uint32_t NameLength(const char16_t* name) {
  // The bound is tested before the unit is read, so an unterminated name is not read past the
  // stored width.
  uint32_t n = 0;
  while (n < ARCHIVE_NAME_UNITS && name[n]) ++n;
  return n;
}

// Folds only A to Z; accented and other letters stay as they are, so names differing in the case
// of those remain different.
char16_t LowerCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c; }

// A lower-case copy of the name; false when it does not fit an entry.
bool LowerCaseName(const char16_t* name, char16_t (&out)[ARCHIVE_NAME_UNITS]) {
  const uint32_t length = NameLength(name);
  if (length == ARCHIVE_NAME_UNITS) return false;
  for (uint32_t i = 0; i < length; ++i) out[i] = LowerCase(name[i]);
  out[length] = 0;
  return true;
}

// Compares unit by unit with no case folding, so callers wanting a case-blind search pass a
// lower-case name. Returns the entry's index, or -1 when it is absent or the name is too long.
int32_t FindIndex(const ArchiveSlot& slot, const char16_t* name) {
  const uint32_t length = NameLength(name);
  if (length == ARCHIVE_NAME_UNITS) return -1;
  for (uint32_t e = 0; e < slot.count; ++e) {
    const uint8_t* entry = slot.directory + e * ARCHIVE_ENTRY_HEADER_SIZE;
    // The terminator is compared too, so a prefix does not match: for "ab" the length is 2, units
    // 0 to 2 must agree, and "abc" fails at unit 2.
    uint32_t i = 0;
    while (i <= length && NameUnit(entry, i) == name[i]) ++i;
    if (i > length) return int32_t(e);
  }
  return -1;
}

// SeekFile takes a signed offset, so anything above 0x7fffffff would turn negative and is refused.
// The size limits in AppendEntry and WriteRewritten are the same number for this reason.
Status Seek(uint32_t offset, FileHandle file) {
  if (offset > 0x7fffffffu) return Failure(ERROR_FILE_SEEK);
  return FileVectors.SeekFile(SEEK_FROM_START, int32_t(offset), file);
}

// Tries up to four opens: read and write in the program directory, then under the name as given,
// then both again with mode 0. A writable file under the given name therefore wins over a
// read-only one in the program directory. The path and mode that worked are kept because
// RewriteArchive reopens the file with them.
Result<FileHandle> OpenSlot(ArchiveSlot& slot, const char16_t* name) {
  // Read and write where allowed; a read-only install still reads.
  Result<FileHandle> file = Failure(ERROR_FILE_OPEN);
  for (const uint32_t mode : {uint32_t(FILE_MODE_READ_WRITE), uint32_t(0)}) {
    if (JoinPath(ScratchPath, name, ProgramDirectory).Ok()) {
      file = FileVectors.OpenFile(mode, ScratchPath);
      if (file.Ok()) {
        std::memcpy(slot.path, ScratchPath, sizeof slot.path);
        slot.mode = mode;
        return file;
      }
    }
    file = FileVectors.OpenFile(mode, name);
    if (file.Ok()) {
      IgnoreFailure(JoinPath(slot.path, name, u""));
      slot.mode = mode;
      return file;
    }
  }
  return file;
}

// Takes the first free slot from `first` in direction `step`. The index is signed so that a
// downward search can end at -1.
Result<FileHandle> OpenInSlot(int32_t first, int32_t step, const char16_t* name) {
  if (FileWorkBuffer == nullptr) return Failure(ERROR_TABLE_FULL);
  ArchiveSlot* slot = nullptr;
  for (int32_t i = first; i >= 0 && i < int32_t(ARCHIVE_SLOT_COUNT); i += step) {
    if (ArchiveTable[i].handle == nullptr) {
      slot = &ArchiveTable[i];
      break;
    }
  }
  if (slot == nullptr) return Failure(ERROR_TABLE_FULL);
  const Result<FileHandle> file = OpenSlot(*slot, name);
  if (file.Failed()) return file;
  const Result<void*> directory = KernelVectors.MemoryVectors.Allocate(ARCHIVE_DIRECTORY_SIZE);
  // The slot's handle is not yet set at this point, so closing the file is enough to leave the
  // slot free.
  if (directory.Failed()) {
    FileVectors.CloseFile(file.value);
    return Status(directory);
  }
  // The handle and directory must be in the slot before ReadArchiveDirectory runs, since it finds
  // the slot by handle and writes into the directory.
  slot->handle = file.value;
  slot->directory = static_cast<uint8_t*>(directory.value);
  slot->count = 0;
  const Status read = ReadArchiveDirectory(file.value);
  if (read.Failed()) {
    FileVectors.CloseFile(file.value);
    ClearSlot(*slot);
    return read;
  }
  return file.value;
}

// The entry header being added, at work buffer + 0x200.
void FillEntryHeader(uint8_t* header, const char16_t* name, uint32_t size, const void* data, uint32_t stored,
                     uint32_t method) {
  // Zeroing first supplies the name's terminator and a zero header offset; the real offset exists
  // only in memory. The name must be terminated and fit, which LowerCaseName has checked.
  std::memset(header, 0, ARCHIVE_ENTRY_HEADER_SIZE);
  for (uint32_t i = 0; name[i]; ++i) WriteU16(header + AE_NAME + 2 * i, name[i]);
  // Holds the first four unpacked bytes, whatever the method. Shorter data is filled up with
  // zeros: 2 bytes of data give those 2 bytes and two zeros.
  uint8_t first[4] = {};
  if (size) std::memcpy(first, data, size < 4 ? size : 4);
  WriteU32(header + AE_UNPACKED_SIZE, size);
  WriteU32(header + AE_FIRST_DWORD, ReadU32(first));
  WriteU32(header + AE_STORED_SIZE, stored);
  WriteU32(header + AE_METHOD, method);
}

// The bytes of a new entry: method 1 straight from the caller's data, padded;
// the others from the packed data in the work buffer.
struct NewEntry {
  const uint8_t* header;
  const uint8_t* bytes;
  uint32_t size;  // bytes to write from `bytes`
  // Bytes the entry takes in the archive after its header. It exceeds `size` by at most 3, and
  // only for method 1; WriteNewEntry makes up the difference with zeros.
  uint32_t stored;
};

// Writes at the file's current position, so the caller seeks first. An empty entry skips the data
// write, as a zero-length write is what AppendEntry uses to end the file.
Status WriteNewEntry(const NewEntry& entry, FileHandle file) {
  Status status = FileVectors.WriteFileExact(ARCHIVE_ENTRY_HEADER_SIZE, entry.header, file);
  if (status.Ok() && entry.size) status = FileVectors.WriteFileExact(entry.size, entry.bytes, file);
  static const uint8_t zeros[4] = {};
  if (status.Ok() && entry.stored > entry.size)
    status = FileVectors.WriteFileExact(entry.stored - entry.size, zeros, file);
  return status;
}

// Reads the header, changes two fields and writes it back, so its other fields are kept. The
// second seek is needed because the read moved the position. The start of the work buffer is
// overwritten.
Status WriteHeaderCounts(uint32_t count, uint32_t total, FileHandle file) {
  uint8_t* header = WorkBuffer();
  Status status = Seek(0, file);
  if (status.Ok()) status = FileVectors.ReadFileExact(RESOURCE_HEADER_SIZE, header, file);
  if (status.Failed()) return status;
  WriteU32(header + RH_COUNT, count);
  WriteU32(header + RH_TOTAL_SIZE, total);
  status = Seek(0, file);
  if (status.Ok()) status = FileVectors.WriteFileExact(RESOURCE_HEADER_SIZE, header, file);
  return status;
}

// A new name: the entry goes behind the last one and the header is rewritten
// only when it is there whole, so a failure leaves the old archive complete.
Status AppendEntry(ArchiveSlot& slot, const NewEntry& entry) {
  // Summed in 64 bits so that a large stored size cannot wrap around and pass the limit check.
  const uint64_t newEnd = uint64_t(slot.end) + ARCHIVE_ENTRY_HEADER_SIZE + entry.stored;
  if (newEnd > 0x7fffffffu) return Failure(ERROR_TABLE_FULL);
  Status status = Seek(slot.end, slot.handle);
  if (status.Ok()) status = WriteNewEntry(entry, slot.handle);
  // The zero-length write ends the file behind the new entry, dropping any leftover bytes that
  // followed the old last entry.
  if (status.Ok()) status = FileVectors.WriteFileExact(0, nullptr, slot.handle);
  if (status.Ok()) status = WriteHeaderCounts(slot.count + 1, uint32_t(newEnd), slot.handle);
  // slot.end still holds the old end here, so a failed append is cut off again at that point.
  if (status.Failed() && Seek(slot.end, slot.handle).Ok())
    IgnoreFailure(FileVectors.WriteFileExact(0, nullptr, slot.handle));
  return status;
}

// Only the source is positioned; the target continues from where its last write ended. A size of
// 0x90000 goes in steps of 0x40000, 0x40000 and 0x10000.
Status CopyBytes(uint32_t from, uint32_t size, FileHandle source, FileHandle target, uint8_t* chunk) {
  Status status = Seek(from, source);
  while (status.Ok() && size > 0) {
    const uint32_t step = size < COPY_CHUNK_SIZE ? size : COPY_CHUNK_SIZE;
    status = FileVectors.ReadFileExact(step, chunk, source);
    if (status.Ok()) status = FileVectors.WriteFileExact(step, chunk, target);
    size -= step;
  }
  return status;
}

// Copies the kept entries in their old order and puts the added one last. With entries 0, 1 and 2
// and entry 1 replaced, the new file holds 0, 2 and the new entry, so indices shift. Count and
// total are worked out in a first pass because the header is written before the entries.
Status WriteRewritten(const ArchiveSlot& slot, int32_t dropped, const NewEntry* added, FileHandle target,
                      uint8_t* chunk) {
  uint32_t count = 0;
  uint64_t total = RESOURCE_HEADER_SIZE;
  for (uint32_t e = 0; e < slot.count; ++e) {
    if (int32_t(e) == dropped) continue;
    ++count;
    total += ARCHIVE_ENTRY_HEADER_SIZE + EntryField(slot.directory + e * ARCHIVE_ENTRY_HEADER_SIZE, AE_STORED_SIZE);
  }
  if (added) {
    ++count;
    total += ARCHIVE_ENTRY_HEADER_SIZE + added->stored;
  }
  if (total > 0x7fffffffu) return Failure(ERROR_TABLE_FULL);
  // The header sits on the stack and the copies go through `chunk`, because the work buffer still
  // holds the added entry's header and perhaps its packed data.
  uint8_t header[RESOURCE_HEADER_SIZE];
  Status status = Seek(0, slot.handle);
  if (status.Ok()) status = FileVectors.ReadFileExact(RESOURCE_HEADER_SIZE, header, slot.handle);
  if (status.Failed()) return status;
  WriteU32(header + RH_COUNT, count);
  WriteU32(header + RH_TOTAL_SIZE, uint32_t(total));
  status = FileVectors.WriteFileExact(RESOURCE_HEADER_SIZE, header, target);
  for (uint32_t e = 0; status.Ok() && e < slot.count; ++e) {
    if (int32_t(e) == dropped) continue;
    uint8_t entry[ARCHIVE_ENTRY_HEADER_SIZE];
    // Works on a copy so that the slot's directory keeps its offsets; they are still needed if the
    // rewrite fails. The offset is taken out before the field is zeroed for the file.
    std::memcpy(entry, slot.directory + e * ARCHIVE_ENTRY_HEADER_SIZE, sizeof entry);
    const uint32_t offset = EntryField(entry, AE_HEADER_OFFSET);
    WriteU32(entry + AE_HEADER_OFFSET, 0);
    status = FileVectors.WriteFileExact(sizeof entry, entry, target);
    if (status.Ok())
      status = CopyBytes(offset + ARCHIVE_ENTRY_HEADER_SIZE, EntryField(entry, AE_STORED_SIZE), slot.handle, target,
                         chunk);
  }
  if (status.Ok() && added) status = WriteNewEntry(*added, target);
  return status;
}

// Replacing or deleting: the archive without the dropped entry (and with the
// added one at its end) is written beside it as "name~" and renamed over it
// only when complete; then the slot takes the new file's handle.
Status RewriteArchive(ArchiveSlot& slot, int32_t dropped, const NewEntry* added, FileHandle& handle) {
  char16_t beside[FILE_PATH_UNITS];
  uint32_t length = 0;
  while (length < FILE_PATH_UNITS && slot.path[length]) ++length;
  // Room is needed for the tilde and the terminator.
  if (length + 2 > FILE_PATH_UNITS) return Failure(ERROR_FILE_OPEN);
  std::memcpy(beside, slot.path, length * sizeof(char16_t));
  beside[length] = u'~';
  beside[length + 1] = 0;
  const Result<void*> chunk = KernelVectors.MemoryVectors.Allocate(COPY_CHUNK_SIZE);
  if (chunk.Failed()) return Status(chunk);
  const Result<FileHandle> target = FileVectors.OpenFile(FILE_MODE_CREATE | FILE_MODE_NO_SHARING, beside);
  Status status = target;
  if (status.Ok()) {
    status = WriteRewritten(slot, dropped, added, target.value, static_cast<uint8_t*>(chunk.value));
    // The new file is closed before it is renamed, and a failed write or rename removes it again,
    // leaving the old archive in place.
    FileVectors.CloseFile(target.value);
    if (status.Ok()) status = FileVectors.RenameFileByName(beside, slot.path);
    if (status.Failed()) IgnoreFailure(FileVectors.DeleteFileByName(beside));
  }
  IgnoreFailure(KernelVectors.MemoryVectors.Free(chunk.value));
  if (status.Failed()) return status;
  // The old handle still reads the old file with the old directory, so a failed
  // reopen leaves the slot consistent.
  const Result<FileHandle> reopened = FileVectors.OpenFile(slot.mode, slot.path);
  if (reopened.Failed()) return Status(reopened);
  FileVectors.CloseFile(slot.handle);
  // Each holder of the old handle is moved to the new one: MainArchive, the slot and the caller's
  // variable. This comes before the directory is read, so the caller has the current handle even
  // if that read fails.
  if (MainArchive == slot.handle) MainArchive = reopened.value;
  slot.handle = reopened.value;
  handle = reopened.value;
  return ReadArchiveDirectory(slot.handle);
}

// Lets the kernel services open the main archive at start-up.
[[maybe_unused]] const bool mainArchiveInstalled = (OpenMainArchiveRoutine = OpenMainArchive, true);

}  // namespace

uint32_t EntryField(const uint8_t* entry, uint32_t offset) { return ReadU32(entry + offset); }

// `name` must have room for ARCHIVE_NAME_UNITS units. The loop stops one unit early so that the
// terminator fits.
void EntryName(const uint8_t* entry, char16_t* name) {
  uint32_t i = 0;
  for (; i + 1 < ARCHIVE_NAME_UNITS && NameUnit(entry, i); ++i) name[i] = char16_t(NameUnit(entry, i));
  name[i] = 0;
}

// An empty archive is just a resource header whose total size is the header's own size. It is then
// opened like an existing one, so the caller receives a handle with a slot behind it.
Result<FileHandle> CreateArchive(const char16_t* name) {
  if (FileWorkBuffer == nullptr) return Failure(ERROR_TABLE_FULL);
  WriteResourceHeader(WorkBuffer(), TAG_PCK, RESOURCE_HEADER_SIZE, VERSION_PCK);
  const Status written = WriteWholeFile(RESOURCE_HEADER_SIZE, WorkBuffer(), name);
  if (written.Failed()) return written;
  return OpenArchive(name);
}

Result<FileHandle> OpenArchive(const char16_t* name) { return OpenInSlot(0, 1, name); }

// Searches from the last slot downward, while OpenArchive fills from the first upward.
// FindArchiveEntry therefore normally meets other archives first, and their entries hide those of
// the same name in the main archive.
Result<FileHandle> OpenMainArchive(const char16_t* name) {
  return OpenInSlot(int32_t(ARCHIVE_SLOT_COUNT) - 1, -1, name);
}

// Frees the directory, so entry pointers obtained from this archive must not be used afterwards.
Status CloseArchive(FileHandle handle) {
  ArchiveSlot* slot = FindSlot(handle);
  if (slot == nullptr) return Failure(ERROR_TABLE_FULL);
  FileVectors.CloseFile(slot->handle);
  if (MainArchive == handle) MainArchive = nullptr;
  ClearSlot(*slot);
  return Success();
}

// Rebuilds the slot's directory by walking from header to header, each stored size giving the next
// position. It overwrites the directory in place, so earlier entry pointers may then describe
// other entries.
Status ReadArchiveDirectory(FileHandle handle) {
  ArchiveSlot* slot = FindSlot(handle);
  if (slot == nullptr || FileWorkBuffer == nullptr) return Failure(ERROR_TABLE_FULL);
  // Reset first, so a read that fails midway leaves an empty directory rather than a half-filled
  // one. The real count is set only after the last entry passes.
  slot->count = 0;
  slot->end = RESOURCE_HEADER_SIZE;
  // Every header and entry is checked against the file's size before it is
  // believed, so a damaged archive is refused instead of read past its end.
  const Result<uint32_t> length = FileVectors.GetFileLength(handle);
  if (length.Failed()) return Status(length);
  Status status = Seek(0, handle);
  if (status.Ok()) status = FileVectors.ReadFileExact(RESOURCE_HEADER_SIZE, WorkBuffer(), handle);
  if (status.Failed()) return status;
  const uint32_t count = ReadU32(WorkBuffer() + RH_COUNT);
  if (count > ARCHIVE_MAX_ENTRIES) return Failure(ERROR_TABLE_FULL);
  // 64 bits wide, since a damaged stored size near 0xffffffff would wrap a 32-bit sum and pass the
  // length check. Each entry is checked before the next is read, so the sum stays small enough to
  // cast.
  uint64_t offset = RESOURCE_HEADER_SIZE;
  for (uint32_t e = 0; e < count; ++e) {
    uint8_t* entry = slot->directory + e * ARCHIVE_ENTRY_HEADER_SIZE;
    if (offset + ARCHIVE_ENTRY_HEADER_SIZE > length.value) return Failure(ERROR_FILE_READ);
    status = Seek(uint32_t(offset), handle);
    if (status.Ok()) status = FileVectors.ReadFileExact(ARCHIVE_ENTRY_HEADER_SIZE, entry, handle);
    if (status.Failed()) return status;
    // Remembers where the entry's header lies in the file; ReadArchiveEntry and WriteRewritten
    // find the data from it.
    WriteU32(entry + AE_HEADER_OFFSET, uint32_t(offset));
    offset += ARCHIVE_ENTRY_HEADER_SIZE + uint64_t(EntryField(entry, AE_STORED_SIZE));
    bool named = false;
    for (uint32_t i = 0; i < ARCHIVE_NAME_UNITS && !named; ++i) named = NameUnit(entry, i) == 0;
    if (offset > length.value || !named) return Failure(ERROR_FILE_READ);
  }
  slot->count = count;
  // The end comes from the entries themselves, not from the header's total or the file's length,
  // and is where the next append starts.
  slot->end = uint32_t(offset);
  return Success();
}

// Searches one archive with the name exactly as given. AddArchiveEntry stores names in lower case,
// so a capital A to Z in `name` will not find them.
std::optional<const uint8_t*> FindEntryInArchive(const char16_t* name, FileHandle handle) {
  const ArchiveSlot* slot = FindSlot(handle);
  if (slot == nullptr) return std::nullopt;
  const int32_t index = FindIndex(*slot, name);
  if (index < 0) return std::nullopt;
  return static_cast<const uint8_t*>(slot->directory + index * ARCHIVE_ENTRY_HEADER_SIZE);
}

// Searches all open archives without regard to ASCII case, and the lowest slot with a match wins.
// The handle is returned as well because the entry's offset only means something in its own file.
std::optional<ArchiveEntryRef> FindArchiveEntry(const char16_t* name) {
  char16_t lower[ARCHIVE_NAME_UNITS];
  if (!LowerCaseName(name, lower)) return std::nullopt;
  for (const ArchiveSlot& slot : ArchiveTable) {
    if (slot.directory == nullptr || slot.count == 0) continue;
    const int32_t index = FindIndex(slot, lower);
    if (index >= 0) return ArchiveEntryRef{slot.directory + index * ARCHIVE_ENTRY_HEADER_SIZE, slot.handle};
  }
  return std::nullopt;
}

// `entry` must come from the directory of the archive behind `handle`, since its offset field is
// filled in there. `destination` needs room for the entry's full unpacked size. On failure the
// entry's name is set as the error parameter.
Status ReadArchiveEntry(void* destination, const uint8_t* entry, FileHandle handle) {
  const uint32_t stored = EntryField(entry, AE_STORED_SIZE);
  const uint32_t method = EntryField(entry, AE_METHOD);
  Status status = Success();
  // The method is checked before it indexes the unpacker table, and the stored size before that
  // many bytes are read into the work buffer.
  if (FileWorkBuffer == nullptr || method >= ARCHIVE_METHOD_COUNT || stored > FILE_WORK_BUFFER_SIZE) {
    status = Failure(ERROR_TABLE_FULL);
  } else {
    status = Seek(EntryField(entry, AE_HEADER_OFFSET) + ARCHIVE_ENTRY_HEADER_SIZE, handle);
    if (status.Ok()) status = FileVectors.ReadFileExact(stored, FileWorkBuffer, handle);
    if (status.Ok())
      status = ArchiveUnpackers[method](EntryField(entry, AE_UNPACKED_SIZE), static_cast<uint8_t*>(destination),
                                        stored, WorkBuffer());
  }
  if (status.Failed()) {
    char16_t name[ARCHIVE_NAME_UNITS];
    EntryName(entry, name);
    SetErrorParameterName(name);
  }
  return status;
}

// Adds the entry or replaces one of the same name. A replacement changes `handle`, so callers must
// go on with the updated value. Data of size 0 is accepted.
Status AddArchiveEntry(uint32_t method, uint32_t size, const void* data, const char16_t* name, FileHandle& handle) {
  ArchiveSlot* slot = FindSlot(handle);
  char16_t lower[ARCHIVE_NAME_UNITS];
  if (slot == nullptr || FileWorkBuffer == nullptr || method >= ARCHIVE_METHOD_COUNT || !LowerCaseName(name, lower))
    return Failure(ERROR_TABLE_FULL);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The work buffer holds the packed data; the caller's data must lie elsewhere.
  if (size != 0 && bytes < WorkBuffer() + FILE_WORK_BUFFER_SIZE && bytes + size > WorkBuffer())
    return Failure(ERROR_TABLE_FULL);
  const int32_t existing = FindIndex(*slot, lower);
  // Replacing does not raise the count, so it still works in a full archive.
  if (existing < 0 && slot->count >= ARCHIVE_MAX_ENTRIES) return Failure(ERROR_TABLE_FULL);

  // Pack first: a replaced entry stays until its replacement is ready.
  NewEntry entry{WorkBuffer() + ARCHIVE_ENTRY_HEADER_SIZE, bytes, size, 0};
  if (method == ARCHIVE_METHOD_STORED) {
    // Above this size, rounding up would wrap: 0xfffffffd + 3 becomes 0.
    if (size > 0xfffffffcu) return Failure(ERROR_TABLE_FULL);
    // Rounds up to a multiple of four: 5 becomes 8, so three zero bytes follow the data.
    entry.stored = (size + 3) & ~3u;
  } else {
    const Result<uint32_t> packed =
        ArchivePackers[method](ARCHIVE_PACK_CAPACITY, WorkBuffer() + ARCHIVE_PACK_OFFSET, size, bytes);
    if (packed.Failed()) return Status(packed);
    entry.bytes = WorkBuffer() + ARCHIVE_PACK_OFFSET;
    entry.size = entry.stored = packed.value;
  }
  // Filled in after packing because the stored size is known only then.
  FillEntryHeader(WorkBuffer() + ARCHIVE_ENTRY_HEADER_SIZE, lower, size, data, entry.stored, method);
  if (existing >= 0) return RewriteArchive(*slot, existing, &entry, handle);
  const Status appended = AppendEntry(*slot, entry);
  // Reread even after a failed append, so that the slot's count, end and directory match the file.
  // The append's own failure is reported first.
  const Status reread = ReadArchiveDirectory(slot->handle);
  return appended.Failed() ? appended : reread;
}

// A name that is absent, or too long to be stored, counts as already deleted and succeeds. Like a
// replacement, an actual deletion changes `handle`.
Status DeleteArchiveEntry(const char16_t* name, FileHandle& handle) {
  ArchiveSlot* slot = FindSlot(handle);
  if (slot == nullptr || FileWorkBuffer == nullptr) return Failure(ERROR_TABLE_FULL);
  char16_t lower[ARCHIVE_NAME_UNITS];
  if (!LowerCaseName(name, lower)) return Success();
  const int32_t index = FindIndex(*slot, lower);
  if (index < 0) return Success();
  return RewriteArchive(*slot, index, nullptr, handle);
}

// `capacity` is in bytes. Matching names are packed together at the front of `output` as
// fixed-size records, then sorted by code unit.
Result<ArchiveListing> ListArchiveEntries(uint32_t capacity, char16_t* output, const char16_t* pattern,
                                          FileHandle handle) {
  const ArchiveSlot* slot = FindSlot(handle);
  if (slot == nullptr) return Failure(ERROR_TABLE_FULL);
  constexpr uint32_t RECORD_UNITS = LISTING_RECORD_UNITS;
  uint32_t count = 0;
  for (uint32_t e = 0; e < slot->count; ++e) {
    // Every entry takes a record's room, matching or not.
    if (capacity < LISTING_RECORD_BYTES) return ArchiveListing{count, LISTING_RECORD_BYTES};
    capacity -= LISTING_RECORD_BYTES;
    char16_t name[ARCHIVE_NAME_UNITS];
    EntryName(slot->directory + e * ARCHIVE_ENTRY_HEADER_SIZE, name);
    if (!MatchWildcard(pattern, name)) continue;
    char16_t* record = output + count * RECORD_UNITS;
    // The zero fill lets the sort compare whole records: "ab" comes before "abc" because 0 is less
    // than "c".
    std::memset(record, 0, LISTING_RECORD_BYTES);
    for (uint32_t i = 0; name[i]; ++i) record[i] = name[i];
    ++count;
  }
  // After each outer pass, record `a` holds the smallest of those from `a` onward. Equal records
  // end with `i` at RECORD_UNITS and are left alone, without reading past them.
  for (uint32_t a = 0; a < count; ++a) {
    for (uint32_t b = a + 1; b < count; ++b) {
      char16_t* first = output + a * RECORD_UNITS;
      char16_t* later = output + b * RECORD_UNITS;
      uint32_t i = 0;
      while (i < RECORD_UNITS && first[i] == later[i]) ++i;
      if (i < RECORD_UNITS && later[i] < first[i]) {
        char16_t swap[RECORD_UNITS];
        std::memcpy(swap, first, sizeof swap);
        std::memcpy(first, later, sizeof swap);
        std::memcpy(later, swap, sizeof swap);
      }
    }
  }
  return ArchiveListing{count, LISTING_RECORD_BYTES};
}

// Case-sensitive, and the pattern must cover the whole name. A star takes everything up to the
// next dot or the end and never gives any back: "*.txt" matches "map.txt", but not "a.b.txt",
// where the star takes "a" and "t" then meets "b". "*" alone matches only names without a dot. A
// question mark takes exactly one unit, which may be a dot.
bool MatchWildcard(const char16_t* pattern, const char16_t* name) {
  uint32_t p = 0, n = 0;
  for (;;) {
    const char16_t unit = pattern[p];
    if (unit == u'*') {
      while (name[n] && name[n] != u'.') ++n;
      ++p;
    } else if (unit == u'?') {
      if (name[n] == 0) return false;  // nothing left to take
      ++n;
      ++p;
    } else {
      if (unit != name[n]) return false;
      // Both strings end together here, which is the only way to match.
      if (unit == 0) return true;
      ++p;
      ++n;
    }
  }
}
