// The catalogue block: entries from the two catalogue files (bad names left
// out, the limit of the block kept), saved games from their headers (newest
// first by key; an unreadable one by its file name), and the check of a
// block from outside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bytes.h"
#include "support/start_folder.h"
#include "session/campaign.h"
#include "ui/frontend/catalogue.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the units of the name and no closing zero, and checks no length. Callers pass zero-filled
// buffers and names that fit their field, so the terminator comes from what the buffer already
// held.
void PutName(uint8_t* at, const std::u16string& name) {
  for (size_t i = 0; i < name.size(); ++i) WriteU16(at + 2 * i, name[i]);
}

// Builds a catalogue file image: zero-filled entries back to back, with level numbers counting
// from 1 in file order. An empty name gives an entry whose name starts with the zero unit.
Bytes LevelFile(const std::vector<std::u16string>& names) {
  Bytes file(names.size() * CATALOGUE_ENTRY_BYTES, 0);
  for (size_t i = 0; i < names.size(); ++i) {
    PutName(file.data() + i * CATALOGUE_ENTRY_BYTES, names[i]);
    WriteU32(file.data() + i * CATALOGUE_ENTRY_BYTES + LCE_LEVEL, uint32_t(i + 1));
  }
  return file;
}

// Reading stops at the first zero unit or at the end of the field, so a name that fills its field
// cannot run on into the values behind it.
std::u16string EntryName(const uint8_t* entry) {
  std::u16string name;
  for (uint32_t i = 0; i < CATALOGUE_ENTRY_NAME_UNITS && ReadU16(entry + 2 * i) != 0; ++i) name += char16_t(ReadU16(entry + 2 * i));
  return name;
}

TEST(GameCatalogue, LeavesOutNamesThatAreNotBareInTheirField) {
  Bytes block(GAME_CATALOGUE_BYTES, 0);
  ResetGameCatalogue(block.data());
  Bytes file = LevelFile({u"test01.", u"..\\evil", u"a/b", u"", u"ok_2-x", u"two..dots"});
  file.resize(file.size() + CATALOGUE_ENTRY_BYTES, 'x');  // a name running past its 64 bytes
  file.resize(file.size() + 100, 0);                      // a part entry at the end is not one
  AppendCatalogueEntries(block.data(), CATALOGUE_LEVELS, file.data(), uint32_t(file.size()));
  // The temporary image lives until the end of the full expression, so its data pointer stays
  // valid during the call. The size passed is exactly one entry.
  AppendCatalogueEntries(block.data(), CATALOGUE_CAMPAIGNS, LevelFile({u"feldzug1"}).data(), CATALOGUE_ENTRY_BYTES);
  // Of seven whole entries two remain. A single closing dot is accepted, but a name with two dots
  // in a row, a slash or a backslash is dropped, and so are the empty name and the one without a
  // zero.
  ASSERT_EQ(CatalogueCount(block.data(), CATALOGUE_LEVELS), 2u);
  EXPECT_EQ(EntryName(CatalogueEntry(block.data(), CATALOGUE_LEVELS, 0)), u"test01.");
  EXPECT_EQ(EntryName(CatalogueEntry(block.data(), CATALOGUE_LEVELS, 1)), u"ok_2-x");
  EXPECT_EQ(EntryName(CatalogueEntry(block.data(), CATALOGUE_CAMPAIGNS, 0)), u"feldzug1");
  // The lists follow each other with the reference room behind each entry.
  EXPECT_EQ(ReadU32(block.data() + GC_CAMPAIGN_LIST), GC_ENTRIES + 2 * CATALOGUE_SLOT_BYTES);
  // Two level slots and one campaign slot come first, so the save list starts three slots in. Its
  // offset is kept up to date although no save has been added.
  EXPECT_EQ(ReadU32(block.data() + GC_SAVE_LIST), GC_ENTRIES + 3 * CATALOGUE_SLOT_BYTES);
  EXPECT_TRUE(CheckGameCatalogue(block.data(), CatalogueUsedSize(block.data())));
}

// The limit is shared by all three lists: 800 valid names are offered, the levels take every
// place, and a save appended afterwards is dropped without disturbing the block.
TEST(GameCatalogue, ListsNoMoreThanTheBlockHolds) {
  Bytes block(GAME_CATALOGUE_BYTES, 0);
  ResetGameCatalogue(block.data());
  const Bytes file = LevelFile(std::vector<std::u16string>(800, u"lev."));
  AppendCatalogueEntries(block.data(), CATALOGUE_LEVELS, file.data(), uint32_t(file.size()));
  AppendSaveEntry(block.data(), nullptr, 0, u"one.sve");
  EXPECT_EQ(CatalogueCount(block.data(), CATALOGUE_LEVELS), CATALOGUE_ENTRY_LIMIT);
  EXPECT_EQ(CatalogueCount(block.data(), CATALOGUE_SAVES), 0u);
  EXPECT_LE(CatalogueUsedSize(block.data()), GAME_CATALOGUE_BYTES);
}

TEST(GameCatalogue, RefusesBlocksWhoseOffsetsOrCountsDoNotFit) {
  Bytes block(GAME_CATALOGUE_BYTES, 0);
  ResetGameCatalogue(block.data());
  AppendCatalogueEntries(block.data(), CATALOGUE_LEVELS, LevelFile({u"a", u"b"}).data(), 2 * CATALOGUE_ENTRY_BYTES);
  const uint32_t used = CatalogueUsedSize(block.data());
  EXPECT_TRUE(CheckGameCatalogue(block.data(), used));
  // The used size is exact: one byte less cuts into the last entry's slot, and the check must
  // refuse it.
  EXPECT_FALSE(CheckGameCatalogue(block.data(), used - 1));
  struct Case {
    // Each pair overwrites one header field. An offset of 0 lies in the header, and GC_ENTRIES for
    // the campaigns would overlap the two levels. The huge counts guard the size arithmetic:
    // 0x40000000 times a slot size divisible by four wraps to 0 in 32 bits and would seem to fit.
    uint32_t field, value;
  } cases[] = {{GC_LEVEL_LIST, 0}, {GC_CAMPAIGN_LIST, GC_ENTRIES}, {GC_SAVE_LIST, 0x7fffffff},
               {GC_SAVE_COUNT, 0xffffffff}, {GC_LEVEL_COUNT, 0x40000000}};
  for (const Case& c : cases) {
    // Every case starts from a fresh copy of the accepted block and passes the full block size, so
    // a refusal can come only from the one changed field.
    Bytes bad = block;
    WriteU32(bad.data() + c.field, c.value);
    EXPECT_FALSE(CheckGameCatalogue(bad.data(), GAME_CATALOGUE_BYTES)) << c.field;
  }
}

class CatalogueFolderTest : public test_support::StartFolderTest {
 protected:
  // The built catalogue is held in a global, so it is freed after each test, before the base class
  // takes down the start folder.
  void TearDown() override {
    FreeGameCatalogue();
    StartFolderTest::TearDown();
  }
  // Makes a save that is nothing but its 0x400-byte header: the tag, then the entry at
  // SAVE_ENTRY_AT. A campaign of -1, meaning none, is stored as 0xffffffff and read back signed.
  static std::string SaveFile(const std::u16string& name, uint32_t level, int32_t campaign, uint32_t date,
                              uint32_t time) {
    Bytes header(0x400, 0);
    WriteU32(header.data(), 0x657673);  // "sve"
    PutName(header.data() + SAVE_ENTRY_AT + SCE_NAME, name);
    WriteU32(header.data() + SAVE_ENTRY_AT + SCE_LEVEL, level);
    WriteU32(header.data() + SAVE_ENTRY_AT + SCE_CAMPAIGN, uint32_t(campaign));
    WriteU32(header.data() + SAVE_ENTRY_AT + SCE_DATE, date);
    WriteU32(header.data() + SAVE_ENTRY_AT + SCE_TIME, time);
    // Built from the iterator range, the string keeps the zero bytes that fill most of the header;
    // a C string constructor would stop at the first one.
    return std::string(header.begin(), header.end());
  }
};

TEST_F(CatalogueFolderTest, BuildsFromBothFilesAndEverySaveWhateverTheCaseOfItsExtension) {
  const Bytes levels = LevelFile({u"test01.", u"test02."});
  folder_.Write("level/level.dat", std::string(levels.begin(), levels.end()));
  folder_.Write("save/Alpha.SVE", SaveFile(u"Alpha", 2, 0, 0x100, 5));
  folder_.Write("save/beta.sve", SaveFile(u"Beta game", 1, -1, 0x101, 1));
  // These seven bytes begin with the right tag but end long before the entry, so the save counts
  // as unreadable and is still listed. The text file next to it is not, which leaves three saves.
  folder_.Write("save/short.sve", "svekurz");
  folder_.Write("save/notes.txt", "x");
  ASSERT_TRUE(BuildGameCatalogue().Ok());
  EXPECT_EQ(CatalogueCount(GameCatalogue, CATALOGUE_LEVELS), 2u);
  EXPECT_EQ(CatalogueCount(GameCatalogue, CATALOGUE_CAMPAIGNS), 0u);  // no campagne.dat: none
  ASSERT_EQ(CatalogueCount(GameCatalogue, CATALOGUE_SAVES), 3u);
  const uint8_t* alpha = CatalogueEntry(GameCatalogue, CATALOGUE_SAVES, 0);
  EXPECT_EQ(EntryName(alpha), u"Alpha");
  // The catalogue holds title ids and not the raw numbers of the header: level 2 becomes
  // LEVEL_TITLE_BASE + 2. A campaign of -1 is passed through without the base, as beta shows
  // below.
  EXPECT_EQ(ReadU32(alpha + SCE_LEVEL), LEVEL_TITLE_BASE + 2);
  EXPECT_EQ(ReadU32(alpha + SCE_CAMPAIGN), CAMPAIGN_TITLE_BASE + 0);
  const uint8_t* beta = CatalogueEntry(GameCatalogue, CATALOGUE_SAVES, 1);
  EXPECT_EQ(ReadS32(beta + SCE_CAMPAIGN), -1);
  // The short save shows its file name and no level; every save keeps the
  // name of the file it came from.
  const uint8_t* shortSave = CatalogueEntry(GameCatalogue, CATALOGUE_SAVES, 2);
  EXPECT_EQ(EntryName(shortSave), u"short");
  EXPECT_EQ(ReadU32(shortSave + SCE_LEVEL), SAVE_NO_LEVEL);
  EXPECT_EQ(std::u16string(CatalogueSaveFiles[0]), u"Alpha.SVE");
  EXPECT_EQ(std::u16string(CatalogueSaveFiles[1]), u"beta.sve");
}

// --- The campaign record.

Bytes Campaign(const std::vector<std::pair<int32_t, std::u16string>>& entries, int32_t first) {
  // The image is a header followed by one fixed-size entry per pair. Zero filling ends each file
  // name, since PutName writes no terminator.
  Bytes image(CGN_ENTRIES + entries.size() * CAMPAIGN_ENTRY_BYTES, 0);
  WriteU32(image.data(), 0x6e6763);  // "cgn"
  WriteU32(image.data() + CGN_FIRST_LEVEL, uint32_t(first));
  WriteU32(image.data() + CGN_ENTRY_COUNT, uint32_t(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = image.data() + CGN_ENTRIES + i * CAMPAIGN_ENTRY_BYTES;
    WriteU32(e + CE_LEVEL_ID, uint32_t(entries[i].first));
    PutName(e + CE_FILE_NAME, entries[i].second);
    // Every outcome starts at -1, no next level; a zero left here would read as level number 0.
    // Tests set the outcomes they need afterwards.
    for (uint32_t o = 0; o < CAMPAIGN_OUTCOMES; ++o) WriteU32(e + CE_NEXT_LEVEL + 4 * o, uint32_t(-1));
  }
  return image;
}

class CampaignTest : public test_support::StartFolderTest {};

TEST_F(CampaignTest, ChecksTagCountSizeNamesAndTheFirstLevel) {
  const Bytes good = Campaign({{1, u"test01"}, {2, u"test02"}}, 1);
  EXPECT_TRUE(CheckCampaignRecord(good.data(), uint32_t(good.size()), u"c").Ok());
  struct Case {
    const char* what;
    Bytes image;
    // The size is kept apart from the image, so a case can claim fewer bytes than the vector
    // holds. The two truncated cases use the good image and change only this number.
    uint32_t size;
  };
  // Each copy gets a single fault, and the good record was accepted just above, so a failure below
  // points at that fault alone.
  Bytes badTag = good, noEntries = good, tooMany = good, noFirst = good, climbing = good, unended = good;
  WriteU32(badTag.data(), 0x766c65);
  WriteU32(noEntries.data() + CGN_ENTRY_COUNT, 0);
  WriteU32(tooMany.data() + CGN_ENTRY_COUNT, 3);
  WriteU32(noFirst.data() + CGN_FIRST_LEVEL, 7);
  // PutName overwrites only four units of "test02", so the field reads "..\x02"; the leading dots
  // and the backslash are what matters.
  PutName(climbing.data() + CGN_ENTRIES + CAMPAIGN_ENTRY_BYTES + CE_FILE_NAME, u"..\\x");
  for (uint32_t i = 0; i < CE_FILE_NAME_UNITS; ++i) WriteU16(unended.data() + CGN_ENTRIES + CE_FILE_NAME + 2 * i, u'a');
  const Case cases[] = {{"tag", badTag, uint32_t(good.size())},
                        {"no entries", noEntries, uint32_t(good.size())},
                        {"count past the size", tooMany, uint32_t(good.size())},
                        {"short", good, uint32_t(good.size() - 1)},
                        {"header only", good, CGN_ENTRIES - 1},
                        {"first level missing", noFirst, uint32_t(good.size())},
                        {"climbing name", climbing, uint32_t(good.size())},
                        {"name without end", unended, uint32_t(good.size())}};
  for (const Case& c : cases) {
    const Status s = CheckCampaignRecord(c.image.data(), c.size, u"level\\x.cgn");
    EXPECT_TRUE(s.Failed()) << c.what;
    EXPECT_EQ(s.error, ERROR_CAMPAIGN_DAMAGED) << c.what;
  }
}

TEST_F(CampaignTest, LooksUpEntriesNextLevelsAndPaths) {
  Bytes image = Campaign({{1, u"test01"}, {5, u"test02."}}, 1);
  uint8_t* first = image.data() + CGN_ENTRIES;
  // Outcome 3 of level 1 leads to level 5. The ids 1 and 5 are not consecutive, so the lookups
  // below must compare ids and cannot take the id as an index.
  WriteU32(first + CE_NEXT_LEVEL + 4 * 3, 5);
  const uint32_t size = uint32_t(image.size());
  EXPECT_EQ(FindCampaignEntry(image.data(), size, 1), first);
  EXPECT_EQ(FindCampaignEntry(image.data(), size, 5), first + CAMPAIGN_ENTRY_BYTES);
  EXPECT_EQ(FindCampaignEntry(image.data(), size, 2), nullptr);
  EXPECT_EQ(FindCampaignEntry(image.data(), size - 1, 5), nullptr);  // never past the image
  EXPECT_EQ(CampaignNextLevel(first, 3), 5);
  EXPECT_EQ(CampaignNextLevel(first, 0), -1);
  EXPECT_EQ(CampaignNextLevel(first, 8), -1);
  // A negative outcome must not index ahead of the table; it gives the same -1 as an outcome
  // without a next level.
  EXPECT_EQ(CampaignNextLevel(first, -1), -1);
  char16_t path[FILE_PATH_UNITS];
  ASSERT_TRUE(CampaignEntryLevelPath(first, path));
  EXPECT_EQ(std::u16string(path), u"level\\test01.lev");
  // The stored name may end in a dot or not: "test01" gets ".lev" and "test02." only "lev", so
  // both paths end up with exactly one dot.
  ASSERT_TRUE(CampaignEntryLevelPath(first + CAMPAIGN_ENTRY_BYTES, path));
  EXPECT_EQ(std::u16string(path), u"level\\test02.lev");
}

}  // namespace
