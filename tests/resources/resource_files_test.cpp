/*
 * Exercises loading, whole-file writing, path helpers and directory listings against real files
 * and, in two tests, an open archive. A test first puts files on disk through folder_ or an entry
 * into "a.pck", then calls the functions and compares contents, error codes and leftovers. The
 * open archive, the file vectors and the error texts are shared by the whole program, so order
 * matters: an archive must be open before a load can find its entry.
 */
#include "resources/resource_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error_vectors.h"
#include "platform/file_services.h"
#include "platform/resource_header.h"
#include "resources/archive_packing.h"
#include "resources/archives.h"
#include "support/archive_folder.h"
#include "support/arena.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Stands in for FileVectors.WriteFileExact: it writes no byte and reports an ordinary error, so
// the caller's cleanup can be observed.
Status FailingWrite(uint32_t, const void*, FileHandle) { return Failure(ERROR_FILE_WRITE); }

class ResourceFilesTest : public test_support::ArchiveFolderTest {
 protected:
  // An archive "a.pck" holding `name` with `bytes`, open.
  void ArchiveWith(const char16_t* name, const std::string& bytes) {
    FileHandle archive = CreateArchive(u"a.pck").value;
    // A fatal assertion returns from this helper only; the calling test goes on and must notice
    // the lack of an entry itself.
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(AddArchiveEntry(ARCHIVE_METHOD_HUFFMAN_RLE, uint32_t(bytes.size()), bytes.data(), name, archive).Ok());
  }

};

TEST_F(ResourceFilesTest, ArchiveEntriesComeBeforeDiskFilesUnlessDiskOnly) {
  folder_.Write("thing.txt", "from disk");
  ArchiveWith(u"thing.txt", "from the archive");
  // Neither source holds an end mark, so the zeroed buffer supplies the one EXPECT_STREQ needs.
  char buffer[64] = {};
  const char16_t name[] = u"THING.TXT";
  ASSERT_TRUE(LoadFileInto(sizeof buffer, buffer, name).Ok());
  EXPECT_STREQ(buffer, "from the archive");
  EXPECT_EQ(std::u16string(name), u"THING.TXT") << "the caller's name stays as it was";
  char disk[64] = {};
  ASSERT_TRUE(LoadFileInto(LOAD_DISK_ONLY | sizeof disk, disk, name).Ok());
  EXPECT_STREQ(disk, "from disk");

  const Result<LoadedFile> sized = LoadFileAllocSized(name);
  ASSERT_TRUE(sized.Ok());
  EXPECT_EQ(std::string(static_cast<const char*>(sized.value.data), sized.value.size), "from the archive");
  FreeBlock(sized.value.data);
  const Result<LoadedFile> fromDisk = LoadDiskFileAllocSized(name);
  ASSERT_TRUE(fromDisk.Ok());
  EXPECT_EQ(std::string(static_cast<const char*>(fromDisk.value.data), fromDisk.value.size), "from disk");
  FreeBlock(fromDisk.value.data);
}

TEST_F(ResourceFilesTest, MaximaCutDiskFilesButRefuseEntries) {
  folder_.Write("big.bin", "0123456789");
  ArchiveWith(u"entry.bin", "0123456789");
  char buffer[4];
  char16_t big[] = u"big.bin";
  // The 10-byte disk file is cut to the maximum of 4 and still succeeds. The same maximum makes
  // the 10-byte archive entry fail, with its name left in the first error parameter.
  ASSERT_TRUE(LoadFileInto(4, buffer, big).Ok());
  EXPECT_EQ(std::string(buffer, 4), "0123");
  char16_t entry[] = u"entry.bin";
  EXPECT_EQ(LoadFileInto(4, buffer, entry).error, ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"entry.bin");
  std::vector<char> room(16);
  // 16 bytes would hold the entry, so this refusal comes from the destination and not from the
  // size.
  EXPECT_EQ(LoadFileInto(16, FileWorkBuffer, entry).error, ERROR_FILE_TOO_LARGE) << "never into the work buffer";
  EXPECT_EQ(LoadFileInto(LOAD_ENTRY_LIMIT, room.data(), big).Ok(), true);
  char16_t missing[] = u"missing.bin";
  EXPECT_EQ(LoadFileInto(16, room.data(), missing).error, ERROR_FILE_OPEN);
  EXPECT_EQ(LoadFileAlloc(missing).error, ERROR_FILE_OPEN);
}

TEST_F(ResourceFilesTest, AFailedWholeFileWriteKeepsTheOldFile) {
  ASSERT_TRUE(WriteWholeFile(5, "first", u"out.dat").Ok());
  ASSERT_TRUE(WriteWholeFile(6, "second", u"out.dat").Ok());
  EXPECT_EQ(test_support::TempFolder::Read(folder_.Join("out.dat")), "second");
  // Swapped only now, since the two writes above must succeed for an old file to exist.
  FileVectors.WriteFileExact = FailingWrite;
  EXPECT_EQ(WriteWholeFile(5, "third", u"out.dat").error, ERROR_FILE_WRITE);
  EXPECT_TRUE(WriteWholeFile(5, "third", u"new.dat").Failed());
  EXPECT_EQ(test_support::TempFolder::Read(folder_.Join("out.dat")), "second");
  EXPECT_FALSE(fs::exists(folder_.Join("out.dat~")));
  EXPECT_FALSE(fs::exists(folder_.Join("new.dat")));
}

TEST_F(ResourceFilesTest, ExtensionTagsAndPaths) {
  // The tag packs the letters low byte first: 'p' 0x70, 'c' 0x63, 'x' 0x78. A dot before the last
  // backslash belongs to a folder and gives no tag.
  EXPECT_EQ(GetExtensionTag(u"shot.pcx"), 0x00786370u);
  EXPECT_EQ(GetExtensionTag(u"my.dir\\name"), 0u);
  EXPECT_EQ(GetExtensionTag(u"name"), 0u);
  const struct {
    const char16_t* before;
    const char16_t* after;
  } tags[] = {
      {u"level", u"level.pcx"},
      {u"maps.old\\level.lev", u"maps.old\\level.pcx"},
      {u"maps.old\\level", u"maps.old\\level.pcx"},
      {u"a.longer", u"a.pcx"},
  };
  for (const auto& t : tags) {
    char16_t name[FILE_PATH_UNITS] = {};
    // copy adds no end mark; the zeroed array and the spare unit provide it.
    std::u16string(t.before).copy(name, FILE_PATH_UNITS - 1);
    EXPECT_EQ(std::u16string(SetExtensionTag(MakeTag('p', 'c', 'x'), name)), t.after);
  }

  char16_t out[FILE_PATH_UNITS];
  ASSERT_TRUE(JoinPath(out, u"name", u"").Ok());
  EXPECT_EQ(std::u16string(out), u"name");
  ASSERT_TRUE(JoinPath(out, u"name", u"dir\\").Ok());
  EXPECT_EQ(std::u16string(out), u"dir\\name");
  ASSERT_TRUE(JoinPath(out, u"name", u"dir").Ok());
  EXPECT_EQ(std::u16string(out), u"dir\\name");
  const std::u16string longName(200, u'x');
  // Two parts of 200 units do not fit, and the output is emptied instead of holding a cut path.
  EXPECT_EQ(JoinPath(out, longName.c_str(), longName.c_str()).error, ERROR_FILE_OPEN);
  EXPECT_EQ(out[0], 0);

  char16_t file[FILE_PATH_UNITS], directory[FILE_PATH_UNITS];
  SplitPath(file, directory, u"plain.txt");
  EXPECT_EQ(std::u16string(file), u"plain.txt");
  EXPECT_EQ(std::u16string(directory), u"");
  SplitPath(file, directory, u"a\\b\\c.txt");
  EXPECT_EQ(std::u16string(file), u"c.txt");
  EXPECT_EQ(std::u16string(directory), u"a\\b");
}

TEST_F(ResourceFilesTest, DirectoryListingIsOneBlockOfSortedNames) {
  for (const char* name : {"b.lev", "A.lev", "c.lev", "other.txt"}) folder_.Write(name, "x");
  const Result<DirectoryListing> listing = LoadDirectoryListing(LIST_FILES, 0, u"*.lev");
  ASSERT_TRUE(listing.Ok());
  ASSERT_EQ(listing.value.count, 3u);
  EXPECT_EQ(std::u16string(listing.value.names[0]), u"A.lev");
  EXPECT_EQ(std::u16string(listing.value.names[1]), u"b.lev");
  EXPECT_EQ(std::u16string(listing.value.names[2]), u"c.lev");
  // names is the start of the single block, so one call frees pointers and texts together.
  FreeBlock(listing.value.names);
  const Result<DirectoryListing> none = LoadDirectoryListing(LIST_FILES, 0, u"*.none");
  ASSERT_TRUE(none.Ok());
  EXPECT_EQ(none.value.names, nullptr);
  EXPECT_EQ(none.value.count, 0u);
  // Everything went back to the arena.
  EXPECT_EQ(GetFreeMemoryTotal().value, ARENA_SIZE - FILE_WORK_BUFFER_SIZE - BLOCK_HEADER_SIZE);
}

}  // namespace
