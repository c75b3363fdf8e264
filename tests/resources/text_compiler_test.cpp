/*
 * Compiles small text sources and checks the result in two ways: by reading the block's bytes
 * directly, or by registering it in slot 1 and fetching the strings with GetString. The language
 * override set before registering decides which section the strings come from. A block that is
 * compiled but not registered has to be freed by the test itself, while the teardown empties slot
 * 1. Broken sources and a nearly full memory must give an error, and the broken ones must leave
 * the free total unchanged.
 */
#include "resources/text_compiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "platform/resource_header.h"
#include "resources/string_tables.h"
#include "support/arena.h"
#include "support/temp_folder.h"

namespace {

class TextCompilerTest : public test_support::ArenaTest {
 protected:
  void TearDown() override {
    FreeStringTable(1);
    KernelVectors.LanguageOverride = 0;
    ArenaTest::TearDown();
  }

  // The length is passed on its own, so a source may hold zero bytes and needs no terminator.
  static Result<CompiledStringTable> Compile(const std::string& source) {
    return CompileTextSource(reinterpret_cast<const uint8_t*>(source.data()), uint32_t(source.size()));
  }
  static uint32_t FreeTotal() { return KernelVectors.MemoryVectors.FreeTotal().value; }

  // Compiles and registers the table in slot 1 for the given language.
  static void CompileIntoSlot(const std::string& source, uint32_t language) {
    // A failed assertion leaves only this helper; the test goes on and then reports the strings it
    // cannot fetch.
    const Result<CompiledStringTable> table = Compile(source);
    ASSERT_TRUE(table.Ok()) << source;
    KernelVectors.LanguageOverride = language;
    ASSERT_TRUE(LoadStringTableBlock(1, table.value.block, table.value.size).Ok());
  }
  // Slot 1 gives the ids from 0x100, so index 5 is id 0x105. A failed fetch is reported and yields
  // an empty string instead of reading through the pointer.
  static std::u16string Stored(uint32_t index) {
    const Result<char16_t*> text = GetString(0x100 + index);
    EXPECT_TRUE(text.Ok());
    return text.Ok() ? std::u16string(text.value) : std::u16string();
  }
};

constexpr char16_t BREAK = 0x8012;
constexpr char16_t SOFT_HYPHEN = 0x8011;

TEST_F(TextCompilerTest, EveryCommandAndEveryLineEnd) {
  const std::string source =
      "comment outside ## any text\r\n"
      "#044\r\n"
      "#<a##b#-c#>\r\n"                    // 0: "#" and a soft hyphen
      "#<one\r\ntwo\nthree\rfour#>\n"      // 1: CR LF, LF and CR each one break
      "#<joined #\r\n\r\nhere#>\r"         // 2: "#" + line end joins, swallowing blank lines
      "#<#AA#@A#B\xfe#@\xe9#>"            // 3: pages: 0xc1, plain 'A', 0x100 + 0xfe, 0xe9
      "#<#!A#@x#!X#@0012#>"               // 4: colour 1, parameter 12
      "#049#<deutsch#>"                    // German section
      "#.trailing bytes are not read \x01";
  CompileIntoSlot(source, 44);
  EXPECT_EQ(Stored(0), std::u16string(u"a#b") + SOFT_HYPHEN + u"c");
  EXPECT_EQ(Stored(1), std::u16string(u"one") + BREAK + u"two" + BREAK + u"three" + BREAK + u"four");
  EXPECT_EQ(Stored(2), u"joined here");
  // The literal is split because a hex escape takes in all hex digits after it, and the plain 'A'
  // is one.
  EXPECT_EQ(Stored(3), std::u16string(u"\x00c1" u"A\x01fe\x00e9"));
  const std::u16string parameter = Stored(4);
  // Seven units: 0x8001 for "#!A", the 'x', 0x8018 for "#!X" (the 24th letter, 0x18), then the
  // four digits 0012.
  ASSERT_EQ(parameter.size(), 7u);
  EXPECT_EQ(parameter[0], 0x8001);
  EXPECT_EQ(parameter[2], 0x8018);
  EXPECT_EQ(TextItemNumber(parameter.data() + 2), 12u) << "the loader reads the four digit units as the id";
  // The 44 section holds indices 0 to 4. The German text must not follow as index 5, since each
  // language counts from 0.
  EXPECT_TRUE(GetString(0x105).Failed());

  FreeStringTable(1);
  CompileIntoSlot(source, 49);
  EXPECT_EQ(Stored(0), u"deutsch");
}

TEST_F(TextCompilerTest, SectionsByFirstAppearanceOfTheirLanguage) {
  // 49 comes up twice, so "ccc" joins "a" in the first section although the English text stands
  // between them.
  const Result<CompiledStringTable> table = Compile("#049#<a#>#044#<bb#>#049#<ccc#>#.");
  ASSERT_TRUE(table.Ok());
  const uint8_t* block = table.value.block;
  EXPECT_EQ(ReadU32(block + RH_TAG), TAG_STR);
  EXPECT_EQ(ReadU32(block + RH_TOTAL_SIZE), table.value.size);
  EXPECT_EQ(ReadU32(block + RH_HEADER_MARK), 1u);
  EXPECT_EQ(ReadU32(block + RH_VERSION), 0u);
  ASSERT_EQ(ReadU32(block + RH_COUNT), 2u);

  const uint8_t* german = block + RESOURCE_HEADER_SIZE;
  // two offsets, "a" padded to 4 bytes, "ccc" padded to 8
  EXPECT_EQ(ReadU32(german + STR_SECTION_SIZE), 16u + 4 + 4 + 4 + 8);
  EXPECT_EQ(ReadU32(german + STR_SECTION_COUNT), 2u);
  EXPECT_EQ(ReadU32(german + STR_SECTION_COUNTRY), 49u);
  // The 16 byte section header and two 4 byte offsets put the first text at 0x18. "a" and its
  // terminator take 4 bytes, so the second starts at 0x1c.
  EXPECT_EQ(ReadU32(german + STR_SECTION_OFFSETS), 0x18u);
  EXPECT_EQ(ReadU32(german + STR_SECTION_OFFSETS + 4), 0x1cu);
  EXPECT_EQ(ReadU16(german + 0x1c + 4), 'c');
  const uint8_t* english = german + ReadU32(german + STR_SECTION_SIZE);
  EXPECT_EQ(ReadU32(english + STR_SECTION_COUNT), 1u);
  EXPECT_EQ(ReadU32(english + STR_SECTION_COUNTRY), 44u);
  // The last section ends exactly where the block does, with nothing left over.
  EXPECT_EQ(english + ReadU32(english + STR_SECTION_SIZE), block + table.value.size);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(table.value.block));
}

TEST_F(TextCompilerTest, FaultsFailWith0x14AndFreeEverything) {
  struct Case {
    const char* what;
    std::string source;
  } cases[] = {
      {"tab inside a text", "#<a\tb#>#."},
      {"tab outside a text", "\t#<a#>#."},
      {"zero byte", std::string("#<a", 3) + std::string(1, '\0') + "#>#."},
      {"byte 127", "#<a\x7f#>#."},
      {"byte 255", "#<a\xff#>#."},
      {"unknown command", "#<a#,#>#."},
      {"text opened twice", "#<a#<b#>#."},
      {"closed while none is open", "#<a#>#>#."},
      {"two digits of a language", "#04#<a#>#."},
      {"no text at the end", "#044#."},
      {"a text still open at the end", "#<a#."},
      {"no end command", "#<a#>"},
      {"hash at the very end", "#<a#>#"},
  };
  // Taken before the loop and compared after each case, so a leak shows at the source that caused
  // it.
  const uint32_t before = FreeTotal();
  for (const Case& c : cases) {
    const Result<CompiledStringTable> table = Compile(c.source);
    EXPECT_TRUE(table.Failed()) << c.what;
    EXPECT_EQ(table.error, ERROR_TABLE_FULL) << c.what;
    EXPECT_EQ(FreeTotal(), before) << c.what;
  }
  uint32_t offset = 0;
  const std::string bad = "#<ok#>\r\n#<a\tb#>#.";
  EXPECT_TRUE(CompileTextSource(reinterpret_cast<const uint8_t*>(bad.data()), uint32_t(bad.size()), &offset).Failed());
  // The offset counts from the start of the whole source, past the good text and its line end:
  // here 11.
  EXPECT_EQ(offset, bad.find('\t'));
}

TEST_F(TextCompilerTest, AFullWorkBlockFails) {
  // Leave a small largest block so the work block cannot hold the text.
  std::vector<void*> held;
  // Each round takes the largest block and gives back its last 0x1000 bytes, so 0x9000 becomes
  // 0x8000 held and 0x1000 free. The loop ends once no free block is larger than that.
  for (;;) {
    const Result<LargestBlock> largest = KernelVectors.MemoryVectors.AllocateLargest();
    ASSERT_TRUE(largest.Ok());
    if (largest.value.size <= 0x1000) {
      IgnoreFailure(KernelVectors.MemoryVectors.Free(largest.value.address));
      break;
    }
    IgnoreFailure(KernelVectors.MemoryVectors.Shrink(largest.value.size - 0x1000, largest.value.address));
    held.push_back(largest.value.address);
  }
  // 0x1000 characters need 0x2000 bytes as 16-bit units, twice the largest block left.
  const std::string source = "#<" + std::string(0x1000, 'x') + "#>#.";
  EXPECT_EQ(Compile(source).error, ERROR_TABLE_FULL);
  for (void* block : held) IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
  // The same source compiles once the memory is back, so the failure came from the lack of space
  // and not from the text.
  const Result<CompiledStringTable> table = Compile(source);
  ASSERT_TRUE(table.Ok());
  IgnoreFailure(KernelVectors.MemoryVectors.Free(table.value.block));
}

}  // namespace

namespace {

std::string ReadSource(const std::string& name) {
  return test_support::TempFolder::Read(std::string(VOSTRAK_SOURCE_DIR) + "/data/texte/" + name);
}

// The error numbers the system raises; each needs its own text in both languages.
constexpr uint32_t RAISED_ERRORS[] = {
    0x01, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x17, 0x18, 0x19, 0x1a,
    0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x20, 0x21, 0x25, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2f, 0x30, 0x33, 0x35, 0x36,
    0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x4b, 0x4c, 0x4d, 0x4e, 0x4f, 0x50, 0x51, 0x62, 0x63};

TEST_F(TextCompilerTest, TheGameTextSourcesCompile) {
  for (const char* name : {"error.txt", "winclass.txt", "help.txt", "hilfe.txt", "menue.txt", "level.txt",
                           "inhalt.txt", "tastatur.txt", "techno.txt", "neterror.txt"}) {
    const Result<CompiledStringTable> table = Compile(ReadSource(name));
    EXPECT_TRUE(table.Ok()) << name;
    if (table.Ok()) IgnoreFailure(KernelVectors.MemoryVectors.Free(table.value.block));
  }
  for (uint32_t language : {44u, 49u}) {
    CompileIntoSlot(ReadSource("winclass.txt"), language);
    EXPECT_EQ(Stored(0), u"OK") << "the error box's button";
    EXPECT_TRUE(GetString(0x117).Ok());
    FreeStringTable(1);

    CompileIntoSlot(ReadSource("error.txt"), language);
    // Text 2 serves as the general message. It is not in RAISED_ERRORS, so no entry is compared
    // with itself, and an error that merely repeats it fails.
    const std::u16string unexpected = Stored(0x02);
    for (uint32_t error : RAISED_ERRORS) {
      const std::u16string text = Stored(error);
      EXPECT_FALSE(text.empty()) << std::hex << error;
      EXPECT_NE(text, unexpected) << std::hex << error;
    }
    FreeStringTable(1);
  }
}

}  // namespace
