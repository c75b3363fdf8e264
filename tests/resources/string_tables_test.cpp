/*
 * Follows string tables from source to readable text. A test compiles a small source, loads the
 * bytes into a slot, fetches texts by id, changes their control items in place and reads the
 * result through expansion or 8-bit conversion. Slots, the language override and the error
 * parameter texts are global, so the fixture empties the slots and resets the language after each
 * test. Free totals compared around loads show that no block is lost.
 */
#include "resources/string_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/resource_header.h"
#include "platform/startup_services.h"
#include "resources/text_compiler.h"
#include "support/arena.h"
#include "support/start_folder.h"
#include "support/temp_folder.h"

namespace {

// Copies raw units up to the first zero, so it suits plain texts only: the operands of a control
// item may contain zero units.
std::u16string Units(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

class StringTableTest : public test_support::ArenaTest {
 protected:
  void TearDown() override {
    // Must come before the base TearDown, while the allocator that holds the slots' blocks is
    // still usable.
    for (uint32_t slot = 0; slot < STRING_TABLE_SLOT_COUNT; ++slot) FreeStringTable(slot);
    KernelVectors.LanguageOverride = 0;
    ArenaTest::TearDown();
  }

  // Compiles a source (the "#." is added) into bytes of a table.
  static std::vector<uint8_t> Compile(const std::string& source) {
    const std::string full = source + "#.";
    const Result<CompiledStringTable> table =
        CompileTextSource(reinterpret_cast<const uint8_t*>(full.data()), uint32_t(full.size()));
    EXPECT_TRUE(table.Ok()) << source;
    if (table.Failed()) return {};
    std::vector<uint8_t> bytes(table.value.block, table.value.block + table.value.size);
    IgnoreFailure(KernelVectors.MemoryVectors.Free(table.value.block));
    return bytes;
  }

  // Hands a fresh copy to the loader, which owns the block from then on, even when it rejects the
  // table: the damage test finds the free total unchanged after each failure.
  static Status LoadBytes(uint32_t slot, const std::vector<uint8_t>& bytes) {
    Result<void*> block = KernelVectors.MemoryVectors.Allocate(uint32_t(bytes.size()));
    EXPECT_TRUE(block.Ok());
    std::memcpy(block.value, bytes.data(), bytes.size());
    return LoadStringTableBlock(slot, static_cast<uint8_t*>(block.value), uint32_t(bytes.size()));
  }

  static uint32_t FreeTotal() { return KernelVectors.MemoryVectors.FreeTotal().value; }

  // Capacity and result are byte counts, and the result leaves out the end mark, hence the plain
  // division by 2. WideToAnsi counts its end mark, hence the minus 1 in Ansi.
  static std::u16string Expand(const char16_t* text) {
    char16_t out[512];
    const Result<uint32_t> r = ExpandFormattedText(sizeof out, out, text);
    EXPECT_TRUE(r.Ok());
    return std::u16string(out, r.value / 2);
  }
  static std::string Ansi(const char16_t* text) {
    char out[512];
    const Result<uint32_t> r = WideToAnsi(sizeof out, out, text);
    EXPECT_TRUE(r.Ok());
    return std::string(out, r.value - 1);
  }
  static char16_t* Text(StringId id) {
    const Result<char16_t*> r = GetString(id);
    EXPECT_TRUE(r.Ok()) << std::hex << id;
    return r.value;
  }
};

TEST_F(StringTableTest, StringIdsNameSlotAndIndexOfBothForms) {
  std::string source;
  for (int i = 0; i < 0x106; ++i) source += "#<t" + std::to_string(i) + "#>\r\n";
  ASSERT_TRUE(LoadBytes(1, Compile(source)).Ok());

  // The short form has the slot in bits 8 to 15 and an 8-bit index: 0x0105 is slot 1, text 5. The
  // long form has the slot from bit 16 up and a 16-bit index: 0x010105 is slot 1, text 0x105, or
  // 261.
  EXPECT_EQ(Units(Text(0x0105)), u"t5");
  EXPECT_EQ(Units(Text(0x010105)), u"t261");
  EXPECT_EQ(Units(Text(0x010000)), u"t0");
  EXPECT_EQ(Units(Text(EMPTY_STRING_ID)), u"");

  // In turn: slot 2 is empty, index 0x106 is one past the last text, and the last two ids name
  // slots 0x100 and 0x1ff.
  for (StringId missing : {0x0200u, 0x010106u, 0x01000005u, 0x1ff0000u | 0x10000u}) {
    const Result<char16_t*> r = GetString(missing);
    EXPECT_TRUE(r.Failed()) << std::hex << missing;
    EXPECT_EQ(r.error, ERROR_STRING_TABLE) << std::hex << missing;
  }
}

TEST_F(StringTableTest, SectionOfTheUserLanguageElse44ElseTheFirst) {
  // #033# opens the section for language 33. Language 7 has no section in either table, so the
  // first falls back to 44 and the second, without a 44, to its first section.
  const std::vector<uint8_t> withEnglish = Compile("#033#<fr#>#049#<de#>#044#<en#>");
  const std::vector<uint8_t> withoutEnglish = Compile("#033#<fr#>#049#<de#>");
  struct Case {
    const std::vector<uint8_t>* table;
    uint32_t language;
    const char16_t* expected;
  } cases[] = {
      {&withEnglish, 49, u"de"}, {&withEnglish, 33, u"fr"},    {&withEnglish, 7, u"en"},
      {&withoutEnglish, 7, u"fr"}, {&withoutEnglish, 49, u"de"},
  };
  for (const Case& c : cases) {
    KernelVectors.LanguageOverride = c.language;
    ASSERT_TRUE(LoadBytes(1, *c.table).Ok());
    EXPECT_EQ(Units(Text(0x100)), c.expected) << c.language;
  }
}

TEST_F(StringTableTest, ParametersBindByIdNestAndContinue) {
  // 0: "File " param 1 " of " param 0 "."; 1: "x" continuation 7 "never shown"
  ASSERT_TRUE(LoadBytes(1, Compile("#<File #!X#@0001 of #!X#@0000.#>"
                                   "#<x#!Y#@0007never shown#>"
                                   "#<[#!X#@0003]#>"))
                  .Ok());
  char16_t* text = Text(0x100);
  EXPECT_EQ(Expand(text), u"File - of -.");

  char16_t name[] = u"a.dat";
  char16_t* inner = Text(0x102);
  // inner is bound before its own parameter 3 is filled, yet the expansion shows a.dat, because
  // texts are referred to and not copied. Bound buffers must therefore outlive each read.
  SetTextParameter(1, inner, text);
  SetTextParameter(3, name, inner);
  SetTextParameter(0, u"two", text);
  EXPECT_EQ(Expand(text), u"File [a.dat] of two.");
  name[0] = u'b';  // the text keeps referring to the buffer
  EXPECT_EQ(Ansi(text), "File [b.dat] of two.");

  char16_t* continued = Text(0x101);
  EXPECT_EQ(Expand(continued), u"x") << "an unbound continuation ends the text";
  // Binds whatever the parameter number, here 7. A continuation does not come back, so the rest of
  // the text stays hidden.
  SetAllTextParameters(u"yz", continued);
  EXPECT_EQ(Expand(continued), u"xyz");
}

TEST_F(StringTableTest, ATextBoundIntoItselfEndsAtTheDepthLimit) {
  ASSERT_TRUE(LoadBytes(1, Compile("#<a#!X#@0000b#>#<c#!Y#@0000#>")).Ok());
  char16_t* text = Text(0x100);
  SetTextParameter(0, text, text);
  const std::u16string expanded = Expand(text);
  // Each level writes its 'a', descends, and writes 'b' on the way back; at the limit the
  // parameter adds nothing. A depth of 2 would give "aaabbb".
  EXPECT_EQ(expanded, std::u16string(TEXT_PARAMETER_DEPTH + 1, u'a') + std::u16string(TEXT_PARAMETER_DEPTH + 1, u'b'));
  char16_t* chain = Text(0x101);
  SetTextParameter(0, chain, chain);
  // A continuation never returns, yet it counts against the same limit; otherwise this walk would
  // be endless.
  EXPECT_EQ(Expand(chain), std::u16string(TEXT_PARAMETER_DEPTH + 1, u'c'));
}

TEST_F(StringTableTest, ATextWithManyParametersBoundIntoItselfEndsSoon) {
  // Ten self-references on each nesting level would be 10^8 items to walk; with
  // characters that have no 8-bit form, nothing fills the output to stop it.
  std::string source = "#<";
  for (int i = 0; i < 10; ++i) source += "#!X#@0000\xe9";
  ASSERT_TRUE(LoadBytes(1, Compile(source + "#>")).Ok());
  char16_t* text = Text(0x100);
  // The reader steps over operands, so only real characters are patched. This must precede the
  // binding below, after which the reader would descend into the nested text as well.
  FormattedTextReader characters(text);
  while (const char16_t* item = characters.Next())
    if (*item == 0xe9) *const_cast<char16_t*>(item) = 0x2022;
  SetAllTextParameters(text, text);
  char narrow[64];
  const Result<uint32_t> converted = WideToAnsi(sizeof narrow, narrow, text);
  ASSERT_TRUE(converted.Ok());
  EXPECT_EQ(converted.value, 1u);  // only the end mark
  FormattedTextReader reader(text);
  uint32_t items = 0;
  while (reader.Next()) ++items;
  EXPECT_GT(items, 1000u);
  EXPECT_LT(items, TEXT_WALK_ITEM_LIMIT);
}

TEST_F(StringTableTest, ConversionsToAndFrom8Bit) {
  // colour 1, line break, non-breaking space, soft hyphen, a unit above 0xff
  ASSERT_TRUE(LoadBytes(1, Compile("#<#!A#@one\r\ntwo#!P#@three#-#Bx#@\xe9#>")).Ok());
  char16_t* text = Text(0x100);
  // In 8 bits the colour, the soft hyphen and the unit 0x178 vanish, the break becomes CR LF and
  // the non-breaking space a plain one. Expansion keeps them all.
  EXPECT_EQ(Ansi(text), "one\r\ntwo three\xe9");
  EXPECT_EQ(Expand(text), std::u16string(u"\x8001one\x8012two\x8010three\x8011\x0178\x00e9"));

  char16_t wide[8];
  const Result<uint32_t> r = AnsiToWide(sizeof wide, wide, "a\xe9\xff");
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, 8u);
  EXPECT_EQ(std::u16string(wide), u"a\u00e9\u00ff");
}

TEST_F(StringTableTest, TooSmallDestinationsFailWithTheOutputEndedInside) {
  const char16_t text[] = u"abcd";
  char16_t wide[8];
  char narrow[8];
  // One unit goes to the end mark: capacity 8 leaves "abc", capacity 2 an empty text, and capacity
  // 0 has no room even for the mark.
  for (uint32_t capacity : {0u, 2u, 8u}) {  // 8 bytes: the four units but no end mark
    std::memset(wide, 0x55, sizeof wide);
    const Result<uint32_t> r = ExpandFormattedText(capacity, wide, text);
    EXPECT_EQ(r.error, ERROR_TABLE_FULL) << capacity;
    EXPECT_TRUE(r.Failed());
    if (capacity >= 2) {
      EXPECT_EQ(std::u16string(wide), std::u16string(u"abcd").substr(0, capacity / 2 - 1));
    }
    EXPECT_EQ(wide[capacity / 2], 0x5555) << "nothing written past the capacity";
  }
  EXPECT_TRUE(ExpandFormattedText(10, wide, text).Ok());

  std::memset(narrow, 0x55, sizeof narrow);
  Result<uint32_t> r = WideToAnsi(4, narrow, text);
  EXPECT_EQ(r.error, ERROR_TABLE_FULL);
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(narrow[4], 0x55);
  EXPECT_EQ(WideToAnsi(5, narrow, text).value, 5u);

  r = AnsiToWide(8, wide, "abcd");
  EXPECT_EQ(r.error, ERROR_TABLE_FULL);
  EXPECT_EQ(std::u16string(wide), u"abc");
}

TEST_F(StringTableTest, StateItemsAndImages) {
  // state item 0 (code 20), state item 1 (code 22), an image of frame 12
  ASSERT_TRUE(LoadBytes(1, Compile("#<a#!T#@00b#!V#@00c#!Z#@0012d#>")).Ok());
  char16_t* text = Text(0x100);
  // State items are counted from 0 in text order, and the state lies in the code itself: 22 is 2
  // above 20.
  EXPECT_EQ(GetTextStateItem(1, text), 2u);
  ASSERT_TRUE(SetTextStateItem(0, 3, text));
  EXPECT_EQ(GetTextStateItem(0, text), 3u);
  ASSERT_TRUE(SetTextStateItem(1, 0x8 | 1, text));
  EXPECT_EQ(GetTextStateItem(1, text), 1u) << "bit 3 cannot turn the item into another code";
  EXPECT_FALSE(GetTextStateItem(2, text).has_value());
  EXPECT_FALSE(SetTextStateItem(2, 0, text));
  EXPECT_FALSE(SetTextStateItemValue(2, 0, text));

  ASSERT_TRUE(SetTextStateItemValue(1, 0x12345678, text));
  // The zero low half puts a zero unit among the operands; a walk that took it for the end mark
  // would stop after "a".
  SetAllTextStateValues(0xcafe0000, text);
  const int marker = 0;
  SetTextImages(7, &marker, text);
  // The walk over all of these still lands on every character.
  EXPECT_EQ(Ansi(text), "abcd");
  const std::u16string expanded = Expand(text);
  ASSERT_EQ(expanded.size(), 4u + 2 * 3 + 5);
  // Skips 'a', a state item of 3 units, 'b', another 3 units and 'c', so the image starts at index
  // 9; its 5 units and 'd' bring the total to 15.
  const char16_t* image = expanded.data() + 1 + 3 + 1 + 3 + 1;
  EXPECT_EQ(TextCodeOf(image[0]), uint32_t(TEXT_IMAGE));
  EXPECT_EQ(TextItemReference(image), &marker);
  EXPECT_EQ(TextItemNumber(image), 7u);
  EXPECT_EQ(expanded[2], 0x0000);
  EXPECT_EQ(expanded[3], 0xcafe);
}

TEST_F(StringTableTest, ColourItemDigits) {
  // only the low 4 bits of a digit unit count: '?' is 0x3f
  const char16_t item[] = {TextControlUnit(TEXT_SET_COLOUR), '2', '0', '9', '0', '2', '0', '?', '?', 0};
  // Digits pair up from the lowest byte: 20, 90, 20, then '?' twice for ff at the top.
  EXPECT_EQ(TextItemColour(item), 0xff209020u);
}

// Offsets inside the one-section table compiled from "#<ab#>#<c#!X#@0001#>":
// the section at 0x200, two offsets, "ab" at 0x18, the parameter text at 0x20.
constexpr uint32_t SECTION = 0x200;
constexpr uint32_t OFFSETS = SECTION + STR_SECTION_OFFSETS;

TEST_F(StringTableTest, DamagedTablesFailWithTheirNumberAndLeaveNothing) {
  const std::vector<uint8_t> good = Compile("#<ab#>#<c#!X#@0001#>");
  // The damages below write to fixed offsets, so a changed layout must stop the test here.
  ASSERT_EQ(ReadU32(good.data() + SECTION + STR_SECTION_SIZE), 0x30u);
  ASSERT_EQ(ReadU32(good.data() + OFFSETS + 4), 0x20u);
  struct Write {
    uint32_t offset, value;
  };
  // Text offsets count from the section's start. 0x1a points into "ab", which runs from 0x18 to
  // 0x1e. For the missing end mark, one text starts at 0x14 and four letters fill the section up
  // to its new end, 0x1c. With size 0x24 the parameter's control unit at 0x22 is the last unit
  // inside, so its operands lie outside.
  struct Damage {
    const char* what;
    std::vector<Write> writes;
    uint32_t newSize = 0;  // 0 keeps the size
  } damages[] = {
      {"tag", {{RH_TAG, TAG_GFX}}},
      {"no sections", {{RH_COUNT, 0}}},
      {"more sections than the file holds", {{RH_COUNT, 2}}},
      {"section past the end", {{SECTION + STR_SECTION_SIZE, 0x1000}}},
      {"section smaller than its header", {{SECTION + STR_SECTION_SIZE, 8}}},
      {"text count past the section", {{SECTION + STR_SECTION_COUNT, 0x100}}},
      {"text offset into the offset list", {{OFFSETS, 0x10}}},
      {"text offset past the section", {{OFFSETS + 4, 0x1000}}},
      {"odd text offset", {{OFFSETS + 4, 0x1d}}},
      {"texts overlap", {{OFFSETS + 4, 0x1a}}},
      {"texts out of order", {{OFFSETS, 0x20}, {OFFSETS + 4, 0x18}}},
      {"no end mark inside the section",
       {{SECTION + STR_SECTION_COUNT, 1}, {SECTION + STR_SECTION_SIZE, 0x1c}, {OFFSETS, 0x14},
        {SECTION + 0x14, 0x00620061}, {SECTION + 0x18, 0x00640063}}},
      {"parameter operands past the section", {{SECTION + STR_SECTION_SIZE, 0x24}}, 0x224},
      {"short file", {}, 0x100},
  };
  const uint32_t before = FreeTotal();
  for (const Damage& d : damages) {
    std::vector<uint8_t> bytes = good;
    for (const Write& w : d.writes) WriteU32(bytes.data() + w.offset, w.value);
    if (d.newSize) bytes.resize(d.newSize);
    const Status status = LoadBytes(3, bytes);
    EXPECT_TRUE(status.Failed()) << d.what;
    EXPECT_EQ(status.error, ERROR_STRING_TABLE) << d.what;
    EXPECT_EQ(StringTableSlots[3].block, nullptr) << d.what;
    EXPECT_EQ(FreeTotal(), before) << d.what;
  }
  ASSERT_TRUE(LoadBytes(3, good).Ok());
  EXPECT_EQ(Expand(Text(0x301)), u"c-");
}

TEST_F(StringTableTest, AReloadedTableFreesTheOldOneAndAFailedReloadKeepsIt) {
  const std::vector<uint8_t> first = Compile("#<one#>");
  const std::vector<uint8_t> second = Compile("#<two#>");
  const uint32_t before = FreeTotal();
  ASSERT_TRUE(LoadBytes(2, first).Ok());
  ASSERT_TRUE(LoadBytes(2, second).Ok());
  EXPECT_EQ(Units(Text(0x200)), u"two");

  std::vector<uint8_t> damaged = first;
  WriteU32(damaged.data() + RH_TAG, TAG_GFX);
  // The new table has to be checked before the old one is released; the other order would leave
  // the slot without a text.
  EXPECT_EQ(LoadBytes(2, damaged).error, ERROR_STRING_TABLE);
  EXPECT_EQ(Units(Text(0x200)), u"two");
  FreeStringTable(2);
  EXPECT_EQ(FreeTotal(), before) << "the first table was freed by the reload";
  EXPECT_TRUE(GetString(0x200).Failed());

  EXPECT_EQ(IsStringTable(first.data(), uint32_t(first.size())).value, 1u);
  EXPECT_EQ(IsStringTable(damaged.data(), uint32_t(damaged.size())).error, ERROR_STRING_TABLE);
  EXPECT_TRUE(IsStringTable(first.data(), 16).Failed());
}

TEST_F(StringTableTest, ErrorMessagesBindTheFourParameterTexts) {
  std::string source;
  // Five empty texts move the message to index 5, the number that Failure(5) carries.
  for (int i = 0; i < 5; ++i) source += "#<#>";
  source += "#<File #!X#@0000 too large (#!X#@0001 bytes).\r\nEnd.#>";
  ASSERT_TRUE(LoadBytes(0, Compile(source)).Ok());
  std::memcpy(ErrorParameterTexts[0], u"level\\a.lev", sizeof u"level\\a.lev");
  std::memcpy(ErrorParameterTexts[1], u"12", sizeof u"12");

  char message[1024];
  ASSERT_TRUE(FormatErrorText(Failure(5), message, sizeof message));
  EXPECT_STREQ(message, "File level\\a.lev too large (12 bytes).\r\nEnd.");
  // The literal is split because E is a hex digit and would join the escape before it.
  EXPECT_EQ(Expand(Text(5)), u"File - too large (- bytes).\x8012" u"End.") << "the table keeps its template";

  EXPECT_FALSE(FormatErrorText(Failure(0x40), message, sizeof message));
  EXPECT_FALSE(FormatErrorText(Failure(0x4000), message, sizeof message));
  // A control unit needs its four operand units before the next character; item number 1 then
  // picks the second error text, "12".
  char16_t ready[] = {'x', TextControlUnit(TEXT_PARAMETER), 0, 0, 0, 0, 'y', 0};
  SetTextItemNumber(ready + 1, 1);
  ASSERT_TRUE(FormatErrorText(FailureText(ready), message, sizeof message));
  EXPECT_STREQ(message, "x12y");
  // Unlike in WideToAnsi, a cut message still counts as success: 5 characters and the end mark
  // fill the 6 bytes.
  ASSERT_TRUE(FormatErrorText(Failure(5), message, 6));
  EXPECT_STREQ(message, "File ");
}

TEST_F(StringTableTest, TheNamedLoadReadsTheFileFromTheGameFolder) {
  test_support::TempFolder folder;
  const std::vector<uint8_t> table = Compile("#<zero#>#<one#>");
  folder.Write("texte/error.str", std::string(table.begin(), table.end()));
  // The relative path resolves against the current folder, so the change has to come before the
  // loads.
  const test_support::CurrentFolderChange inFolder(folder.Path());
  InitKernelServices();

  EXPECT_TRUE(LoadErrorTexts().Ok());
  EXPECT_EQ(Units(Text(1)), u"one");
  const Status missing = LoadStringTable(2, u"texte\\missing.str");
  EXPECT_TRUE(missing.Failed());
  EXPECT_EQ(missing.error, ERROR_FILE_OPEN);
}

}  // namespace
