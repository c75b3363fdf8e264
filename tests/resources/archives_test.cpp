/*
 * Packs entries into archives in a temporary folder and checks both what the archive functions
 * return and which bytes end up on disk. The tests create an archive, add entries through the
 * fixture helpers and read them back, either by bare name through the table of open archives or
 * through one archive's handle. That table is shared state: the slot an archive sits in decides
 * which of two equal names is found. One test also replaces the shared write vector with a failing
 * one and puts it back before reading the entries again.
 */
#include "resources/archives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/file_services.h"
#include "platform/resource_header.h"
#include "resources/archive_packing.h"
#include "resources/field_map.h"
#include "resources/resource_files.h"
#include "support/archive_folder.h"
#include "support/arena.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Fails a write once the budget of bytes is spent, after writing what fits:
// a disk that fills up in the middle of a write.
uint64_t writeBudget = 0;
// Goes into FileVectors in place of the real write and calls WriteFileExact by its own name, so it
// does not call itself. With a budget of 600, a 512-byte write passes and leaves 88; a following
// 1000-byte write puts down 88 bytes and fails. The budget is then 0, so later non-empty writes
// fail too until the test refills it.
Status ShortWrite(uint32_t count, const void* buffer, FileHandle file) {
  if (count == 0 || count <= writeBudget) {
    writeBudget -= count;
    return WriteFileExact(count, buffer, file);
  }
  (void)WriteFileExact(uint32_t(writeBudget), buffer, file);
  writeBudget = 0;
  return Failure(ERROR_FILE_WRITE_INCOMPLETE);
}

// The system in a fresh temporary folder that is its current directory.
class ArchiveTest : public test_support::ArchiveFolderTest {
 protected:

  // The new archive is open and in the archive table at once: tests call Read by name right after
  // Create. A failure is recorded but does not stop the test, because the check is an EXPECT.
  FileHandle Create(const char16_t* name) {
    const Result<FileHandle> created = CreateArchive(name);
    EXPECT_TRUE(created.Ok()) << "error " << created.error;
    return created.value;
  }
  // ASSERT_TRUE returns from this helper only, so the calling test goes on after a failed add.
  static void Add(FileHandle& archive, const char16_t* name, const Bytes& data, uint32_t method) {
    const Status added = AddArchiveEntry(method, uint32_t(data.size()), data.data(), name, archive);
    ASSERT_TRUE(added.Ok()) << "error " << added.error;
  }
  // Takes no archive handle: the name is searched through the open archives, so the result depends
  // on which ones are open. A failed load gives an empty vector, the same as a loaded file of size
  // 0. The bytes are copied out before the block is freed.
  static Bytes Read(std::u16string name) {
    const Result<LoadedFile> loaded = LoadFileAllocSized(name.data());
    if (loaded.Failed()) return {};
    const auto* bytes = static_cast<const uint8_t*>(loaded.value.data);
    Bytes out(bytes, bytes + loaded.value.size);
    FreeBlock(loaded.value.data);
    return out;
  }
  // The capacity is in bytes while the buffer holds 2-byte characters. A record is 512 bytes, so
  // name i starts at character i * 256 and ends at its zero. The default has room for 64 records.
  static std::vector<std::u16string> List(FileHandle archive, const char16_t* pattern, uint32_t capacity = 64 * 512) {
    std::vector<char16_t> out(capacity / 2 + 1, u'?');
    const Result<ArchiveListing> listed = ListArchiveEntries(capacity, out.data(), pattern, archive);
    EXPECT_TRUE(listed.Ok());
    EXPECT_EQ(listed.value.recordSize, 512u);
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < listed.value.count; ++i) names.emplace_back(out.data() + i * 256);
    return names;
  }
  // Reads the file from disk even while the archive is open, so it shows what has really been
  // written.
  std::string FileBytes(const std::string& name) const { return test_support::TempFolder::Read(folder_.Join(name)); }

};

TEST_F(ArchiveTest, EntriesOfEveryMethodSurviveClosingAndOpeningAgain) {
  // A field of 3 by 2 cells, all zero but for its size and the ground height of the first cell.
  // Whatever else is non-zero after reading was made by the map cell method.
  Bytes field(FIELD_HEADER_SIZE + 3 * 2 * FIELD_CELL_SIZE, 0);
  WriteU32(field.data() + FM_WIDTH, 3);
  WriteU32(field.data() + FM_HEIGHT, 2);
  WriteU32(field.data() + 0x200 + FC_GROUND_HEIGHT, 1234);
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\r\n";

  FileHandle archive = Create(u"data.pck");
  Add(archive, u"texte\\Notes.txt", FromText(text), ARCHIVE_METHOD_HUFFMAN_RLE);
  Add(archive, u"five.bin", Bytes{1, 2, 3, 4, 5}, ARCHIVE_METHOD_STORED);
  Add(archive, u"map.fld", field, ARCHIVE_METHOD_MAP_CELLS);
  Add(archive, u"empty", Bytes{}, ARCHIVE_METHOD_HUFFMAN_RLE);
  ASSERT_TRUE(CloseArchive(archive).Ok());
  EXPECT_TRUE(CloseArchive(archive).Failed()) << "closing twice";

  const std::string file = FileBytes("data.pck");
  ASSERT_GE(file.size(), 512u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  EXPECT_EQ(ReadU32(bytes + RH_TAG), TAG_PCK);
  EXPECT_EQ(ReadU32(bytes + RH_VERSION), VERSION_PCK);
  EXPECT_EQ(ReadU32(bytes + RH_COUNT), 4u);
  EXPECT_EQ(ReadU32(bytes + RH_TOTAL_SIZE), file.size());

  archive = OpenArchive(u"data.pck").value;
  ASSERT_NE(archive, nullptr);
  // Names are stored in lower case; a lookup in capitals finds them.
  EXPECT_EQ(Read(u"TEXTE\\NOTES.TXT"), FromText(text));
  EXPECT_EQ(Read(u"five.bin"), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(Read(u"empty"), Bytes{});
  const Bytes map = Read(u"map.fld");
  ASSERT_EQ(map.size(), field.size());
  EXPECT_EQ(ReadS32(map.data() + 0x200 + FC_GROUND_HEIGHT), 1234);
  // Cell 4 of 128 bytes is column 1 of row 1 in a field 3 wide. These bytes were 0 when added, so
  // the 3457 is computed while the entry is packed or unpacked.
  EXPECT_EQ(ReadS32(map.data() + 0x200 + 128 * 4 + FC_WORLD_X), 2305 + 1152);

  // A stored entry of 5 bytes takes 8; the next header follows them.
  const std::optional<const uint8_t*> five = FindEntryInArchive(u"five.bin", archive);
  const std::optional<const uint8_t*> map2 = FindEntryInArchive(u"map.fld", archive);
  ASSERT_TRUE(five.has_value() && map2.has_value());
  EXPECT_EQ(EntryField(*five, AE_STORED_SIZE), 8u);
  // The first data bytes 1, 2, 3, 4 read as one little-endian number.
  EXPECT_EQ(EntryField(*five, AE_FIRST_DWORD), 0x04030201u);
  EXPECT_EQ(EntryField(*map2, AE_HEADER_OFFSET), EntryField(*five, AE_HEADER_OFFSET) + 512 + 8);
  EXPECT_EQ(EntryField(*map2, AE_METHOD), ARCHIVE_METHOD_MAP_CELLS);
  EXPECT_FALSE(FindEntryInArchive(u"Five.bin", archive).has_value()) << "the per-archive lookup is exact";
}

TEST_F(ArchiveTest, ReplacingAndDeletingRewriteTheFileInOrder) {
  FileHandle archive = Create(u"a.pck");
  Add(archive, u"one", Bytes(1000, 1), ARCHIVE_METHOD_STORED);
  Add(archive, u"two", Bytes(100, 2), ARCHIVE_METHOD_STORED);
  Add(archive, u"three", Bytes(10, 3), ARCHIVE_METHOD_STORED);
  const size_t before = FileBytes("a.pck").size();

  // The replaced entry moves to the end, so the file order becomes two, three, one, though the
  // listing is sorted by name. Stored data is padded to 4 bytes; 1000 and 4 are already multiples
  // of 4, so the size changes by exactly their difference.
  Add(archive, u"one", Bytes(4, 9), ARCHIVE_METHOD_STORED);
  EXPECT_EQ(List(archive, u"*"), (std::vector<std::u16string>{u"one", u"three", u"two"}));
  EXPECT_EQ(FileBytes("a.pck").size(), before - 1000 + 4) << "the old bytes are gone";
  EXPECT_EQ(Read(u"one"), Bytes(4, 9));
  EXPECT_FALSE(fs::exists(folder_.Join("a.pck~")));

  // Deleting the middle entry keeps the order of the others; deleting the
  // last cuts the file at its header.
  ASSERT_TRUE(DeleteArchiveEntry(u"three", archive).Ok());
  EXPECT_EQ(Read(u"two"), Bytes(100, 2));
  EXPECT_EQ(Read(u"one"), Bytes(4, 9));
  // Taken before the deletion, since the entry can't be looked up afterwards.
  const uint32_t lastHeader = EntryField(*FindEntryInArchive(u"one", archive), AE_HEADER_OFFSET);
  ASSERT_TRUE(DeleteArchiveEntry(u"one", archive).Ok());
  EXPECT_EQ(FileBytes("a.pck").size(), lastHeader);
  // Deleting a name that isn't there counts as success and leaves the list as it was.
  EXPECT_TRUE(DeleteArchiveEntry(u"missing", archive).Ok());
  EXPECT_EQ(List(archive, u"*"), std::vector<std::u16string>{u"two"});
  const std::string file = FileBytes("a.pck");
  EXPECT_EQ(ReadU32(reinterpret_cast<const uint8_t*>(file.data()) + RH_TOTAL_SIZE), file.size());
}

TEST_F(ArchiveTest, AFullDiskLeavesTheOldArchiveReadableAndComplete) {
  FileHandle archive = Create(u"a.pck");
  // The fixed seed gives the same bytes in each run, and random bytes hardly compress, so the
  // entry stays much larger than the budgets below.
  const Bytes random = [] {
    std::mt19937 r(7);
    Bytes b(20000);
    for (auto& x : b) x = uint8_t(r());
    return b;
  }();
  Add(archive, u"keep", random, ARCHIVE_METHOD_HUFFMAN_RLE);
  Add(archive, u"old", FromText("old content"), ARCHIVE_METHOD_STORED);
  const std::string original = FileBytes("a.pck");

  // Only EXPECT checks run until the vector is restored, so a failing check can't leave ShortWrite
  // in place.
  FileVectors.WriteFileExact = ShortWrite;
  // An entry is a 512-byte header followed by its data. 0 and 100 end before one header is
  // complete; 600 and 1000 cover a header but not the data of the entries written here. The budget
  // is set again before each call because the call before has used it up.
  for (const uint64_t budget : {0, 100, 600, 1000}) {
    SCOPED_TRACE(budget);
    writeBudget = budget;
    EXPECT_TRUE(AddArchiveEntry(ARCHIVE_METHOD_STORED, uint32_t(random.size()), random.data(), u"new", archive)
                    .Failed());
    writeBudget = budget;
    const Bytes replacement(5000, 0x42);
    EXPECT_TRUE(AddArchiveEntry(ARCHIVE_METHOD_STORED, 5000, replacement.data(), u"old", archive).Failed());
    writeBudget = budget;
    EXPECT_TRUE(DeleteArchiveEntry(u"keep", archive).Failed());
    EXPECT_EQ(FileBytes("a.pck"), original);
    EXPECT_FALSE(fs::exists(folder_.Join("a.pck~")));
  }
  FileVectors.WriteFileExact = WriteFileExact;
  EXPECT_EQ(Read(u"keep"), random);
  EXPECT_EQ(Read(u"old"), FromText("old content"));
  ASSERT_TRUE(CloseArchive(archive).Ok());
  archive = OpenArchive(u"a.pck").value;
  EXPECT_EQ(List(archive, u"*"), (std::vector<std::u16string>{u"keep", u"old"}));
}

// Both archives are closed first, so that the two opens alone decide the slots. The main archive
// goes into the last slot and the other into slot 0; lookup starts at slot 0 and falls through to
// the main archive for a name found only there.
TEST_F(ArchiveTest, OtherArchivesHideTheMainArchiveAndTheLowerSlotWins) {
  FileHandle main = Create(u"vostrak.pck");
  Add(main, u"same.txt", FromText("main"), ARCHIVE_METHOD_STORED);
  Add(main, u"only-main.txt", FromText("m"), ARCHIVE_METHOD_STORED);
  ASSERT_TRUE(CloseArchive(main).Ok());
  FileHandle sound = Create(u"sound.pck");
  Add(sound, u"same.txt", FromText("sound"), ARCHIVE_METHOD_STORED);
  ASSERT_TRUE(CloseArchive(sound).Ok());

  ASSERT_TRUE(OpenMainArchive(u"vostrak.pck").Ok());
  EXPECT_NE(ArchiveTable[ARCHIVE_SLOT_COUNT - 1].handle, nullptr);
  EXPECT_EQ(Read(u"same.txt"), FromText("main"));
  ASSERT_TRUE(OpenArchive(u"sound.pck").Ok());
  EXPECT_NE(ArchiveTable[0].handle, nullptr);
  EXPECT_EQ(Read(u"same.txt"), FromText("sound"));
  EXPECT_EQ(Read(u"only-main.txt"), FromText("m"));
}

TEST_F(ArchiveTest, ListingMatchesPatternsSortsAndStopsAtTheCapacity) {
  FileHandle archive = Create(u"a.pck");
  for (const char16_t* name : {u"b.hex", u"a.hex", u"noext", u"c.d.hex", u"army.hex"})
    Add(archive, name, FromText("x"), ARCHIVE_METHOD_STORED);
  // A star does not run over a dot. For c.d.hex it takes the c, and then .hex is compared with
  // .d.hex and fails. For the same reason a lone star lists only the name without a dot.
  EXPECT_EQ(List(archive, u"*.hex"), (std::vector<std::u16string>{u"a.hex", u"army.hex", u"b.hex"}));
  EXPECT_EQ(List(archive, u"*.*"), (std::vector<std::u16string>{u"a.hex", u"army.hex", u"b.hex"}));
  EXPECT_EQ(List(archive, u"*"), std::vector<std::u16string>{u"noext"});
  // Every entry takes room, matching or not: two records' room covers b and a.
  EXPECT_EQ(List(archive, u"*.hex", 2 * 512 + 100), (std::vector<std::u16string>{u"b.hex", u"a.hex"}));
  std::vector<char16_t> out(256);
  EXPECT_EQ(ListArchiveEntries(512, out.data(), u"*", nullptr).error, ERROR_TABLE_FULL);

  const struct {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  } cases[] = {
      {u"*.*", u"a.b", true},    {u"*.*", u"ab", false},      {u"*.*", u"a.b.c", false},
      {u"*.hex", u"army.hex", true}, {u"?.hex", u"a.hex", true}, {u"a?", u"a", false},
      {u"abc", u"abc", true},    {u"abc", u"abcd", false},    {u"*", u"", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(MatchWildcard(cases[i].pattern, cases[i].name), cases[i].match) << "case " << i;
}

TEST_F(ArchiveTest, DamagedArchivesAreRefusedWithoutReadingPastTheirEnd) {
  FileHandle archive = Create(u"a.pck");
  Add(archive, u"one", Bytes(100, 1), ARCHIVE_METHOD_STORED);
  ASSERT_TRUE(CloseArchive(archive).Ok());
  const std::string good = FileBytes("a.pck");
  // Overwrites one 4-byte field in a copy of the good file, so each case differs from a valid
  // archive in that field alone. The first entry header starts at 512, right after the archive
  // header.
  auto damaged = [&](uint32_t offset, uint32_t value) {
    std::string bytes = good;
    WriteU32(reinterpret_cast<uint8_t*>(bytes.data()) + offset, value);
    folder_.Write("bad.pck", bytes);
    return OpenArchive(u"bad.pck");
  };
  EXPECT_EQ(damaged(RH_COUNT, 1025).error, ERROR_TABLE_FULL);
  // The file holds one entry, so the second header would lie past its end.
  EXPECT_EQ(damaged(RH_COUNT, 2).error, ERROR_FILE_READ);
  EXPECT_EQ(damaged(512 + AE_STORED_SIZE, 101).error, ERROR_FILE_READ);
  // Adding the 512 bytes of the entry header gives 0x100000000, which is 0 in 32 bits. A bounds
  // check done in 32 bits would let this size pass.
  EXPECT_EQ(damaged(512 + AE_STORED_SIZE, 0xfffffe00).error, ERROR_FILE_READ);
  folder_.Write("short.pck", good.substr(0, 300));
  EXPECT_TRUE(OpenArchive(u"short.pck").Failed());
  for (const ArchiveSlot& slot : ArchiveTable) EXPECT_EQ(slot.handle, nullptr) << "a refused archive keeps no slot";

  // An entry whose method is unknown is listed but never unpacked.
  Result<FileHandle> odd = damaged(512 + AE_METHOD, 7);
  ASSERT_TRUE(odd.Ok());
  Bytes out(100);
  EXPECT_EQ(ReadArchiveEntry(out.data(), *FindEntryInArchive(u"one", odd.value), odd.value).error,
            ERROR_TABLE_FULL);
}

}  // namespace
