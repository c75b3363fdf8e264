// The host's blocks before a network game: each kind made from the sample
// files and placed back byte for byte; forged blocks (a bound broken, a part
// past the block, a damaged level, field or campaign, names that climb out)
// refused with error 6 and nothing kept; the level mask of equal entries.
#include "ui/frontend/level_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "resources/field_map.h"
#include "session/campaign.h"
#include "session/level_files.h"
#include "support/arena.h"
#include "ui/frontend/catalogue.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadGameFile(const std::string& name) {
  std::ifstream file(std::string(VOSTRAK_GAME_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

class LevelTransferTest : public test_support::ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    level_ = ReadGameFile("level/test01.lev");
    field_ = ReadGameFile("level/test01.fld");
    campaign_ = ReadGameFile("level/feldzug1.cgn");
    ASSERT_FALSE(level_.empty());
    ASSERT_FALSE(field_.empty());
    ASSERT_FALSE(campaign_.empty());
    catalogue_.assign(GAME_CATALOGUE_BYTES, 0);
    ResetGameCatalogue(catalogue_.data());
    const Bytes levels = ReadGameFile("level/level.dat");
    AppendCatalogueEntries(catalogue_.data(), CATALOGUE_LEVELS, levels.data(), uint32_t(levels.size()));
    catalogue_.resize(CatalogueUsedSize(catalogue_.data()));
  }

  std::vector<TransferPart> Parts(uint32_t kind) const {
    const TransferPart level{level_.data(), uint32_t(level_.size())}, field{field_.data(), uint32_t(field_.size())};
    switch (kind) {
      case TRANSFER_KIND_CATALOGUE: return {{catalogue_.data(), uint32_t(catalogue_.size())}};
      case TRANSFER_KIND_LEVEL: return {level};
      case TRANSFER_KIND_FIELD: return {field};
      case TRANSFER_KIND_CAMPAIGN: return {level, {campaign_.data(), uint32_t(campaign_.size())}, field};
      default: return {level, field};
    }
  }

  Bytes Block(uint32_t kind) const {
    const std::vector<TransferPart> parts = Parts(kind);
    const Result<TransferBlock> made = MakeTransferBlock(kind, parts.data(), uint32_t(parts.size()));
    EXPECT_TRUE(made.Ok());
    if (made.Failed()) return {};
    Bytes block(made.value.Data, made.value.Data + made.value.Size);
    IgnoreFailure(KernelVectors.MemoryVectors.Free(made.value.Data));
    return block;
  }

  Bytes level_, field_, campaign_, catalogue_;
};

bool Same(const uint8_t* placed, const Bytes& original) {
  return placed != nullptr && std::memcmp(placed, original.data(), original.size()) == 0;
}

// A field travels as its ground: the header and, of each cell, what the level
// start does not make again (position, height, water depth, flags, wave entry).
bool SameGround(const uint8_t* placed, const Bytes& original) {
  if (placed == nullptr || std::memcmp(placed, original.data(), FIELD_HEADER_SIZE) != 0) return false;
  for (size_t cell = FIELD_HEADER_SIZE; cell + FIELD_CELL_SIZE <= original.size(); cell += FIELD_CELL_SIZE)
    for (const uint32_t at : {FC_WORLD_X, FC_WORLD_Y, FC_GROUND_HEIGHT, FC_WATER_DEPTH, FC_FLAGS, FC_WAVE_ENTRY})
      if (ReadU32(placed + cell + at) != ReadU32(original.data() + cell + at)) return false;
  return true;
}

TEST_F(LevelTransferTest, EveryKindPlacesWhatTheHostPacked) {
  for (uint32_t kind = TRANSFER_KIND_CATALOGUE; kind <= TRANSFER_KIND_CONTINUATION; ++kind) {
    SCOPED_TRACE(kind);
    const Bytes block = Block(kind);
    PlacedBlock placed{};
    ASSERT_TRUE(PlaceTransferBlock(kind, block.data(), uint32_t(block.size()), placed).Ok());
    const bool hasLevel = kind != TRANSFER_KIND_CATALOGUE && kind != TRANSFER_KIND_FIELD;
    const bool hasField = kind >= TRANSFER_KIND_FIELD;
    EXPECT_EQ(placed.Catalogue != nullptr, kind == TRANSFER_KIND_CATALOGUE);
    if (kind == TRANSFER_KIND_CATALOGUE) {
      EXPECT_TRUE(Same(placed.Catalogue, catalogue_));
    }
    EXPECT_EQ(placed.Level != nullptr, hasLevel);
    if (hasLevel) {
      EXPECT_EQ(placed.LevelSize, level_.size());
      EXPECT_TRUE(Same(placed.Level, level_));
    }
    EXPECT_EQ(placed.Field != nullptr, hasField);
    if (hasField) {
      EXPECT_EQ(placed.FieldSize, field_.size());
      EXPECT_TRUE(SameGround(placed.Field, field_));
    }
    EXPECT_EQ(placed.Campaign != nullptr, kind == TRANSFER_KIND_CAMPAIGN);
    if (kind == TRANSFER_KIND_CAMPAIGN) {
      EXPECT_TRUE(Same(placed.Campaign, campaign_));
    }
    FreePlacedBlock(placed);
  }
}

// A block of kind 4 (header: three sizes, three packed sizes) broken one way each.
TEST_F(LevelTransferTest, ForgedBlocksAreRefusedWithNothingKept) {
  const Bytes good = Block(TRANSFER_KIND_CAMPAIGN);
  const uint32_t levelPacked = ReadU32(good.data() + 12);
  struct Case {
    const char* what;
    void (*forge)(Bytes& block, uint32_t levelPacked);
  };
  const Case cases[] = {
      {"header cut short", [](Bytes& b, uint32_t) { b.resize(20); }},
      {"level over 8 MB", [](Bytes& b, uint32_t) { WriteU32(b.data(), TRANSFER_LEVEL_LIMIT + 1); }},
      {"campaign over 256 entries", [](Bytes& b, uint32_t) { WriteU32(b.data() + 4, 0x200 + 257 * 0x180); }},
      {"field over 32 MB", [](Bytes& b, uint32_t) { WriteU32(b.data() + 8, TRANSFER_FIELD_LIMIT + 1); }},
      {"packed field past the block", [](Bytes& b, uint32_t) { WriteU32(b.data() + 20, ReadU32(b.data() + 20) + 1); }},
      {"packed level size wrapping", [](Bytes& b, uint32_t) { WriteU32(b.data() + 12, 0xffffffffu); }},
      {"level longer than it unpacks", [](Bytes& b, uint32_t) { WriteU32(b.data(), ReadU32(b.data()) + 4096); }},
      {"level shorter than it says", [](Bytes& b, uint32_t) { WriteU32(b.data(), ReadU32(b.data()) - 4); }},
      {"level data garbled", [](Bytes& b, uint32_t packed) {
         for (uint32_t i = 24 + packed / 2; i < 24 + packed; ++i) b[i] ^= 0x5a;
       }},
      {"block cut in the field", [](Bytes& b, uint32_t) { b.erase(b.end() - 8, b.end()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes block = good;
    c.forge(block, levelPacked);
    PlacedBlock placed{};
    const Status status = PlaceTransferBlock(TRANSFER_KIND_CAMPAIGN, block.data(), uint32_t(block.size()), placed);
    ASSERT_TRUE(status.Failed());
    EXPECT_EQ(status.error, ERROR_TRANSFER_DAMAGED);
    EXPECT_EQ(placed.Level, nullptr);
    EXPECT_EQ(placed.Campaign, nullptr);
    EXPECT_EQ(placed.Field, nullptr);
  }
  // Unknown kinds and a missing block.
  PlacedBlock placed{};
  EXPECT_TRUE(PlaceTransferBlock(0, good.data(), uint32_t(good.size()), placed).Failed());
  EXPECT_TRUE(PlaceTransferBlock(9, good.data(), uint32_t(good.size()), placed).Failed());
  EXPECT_TRUE(PlaceTransferBlock(TRANSFER_KIND_LEVEL, nullptr, 100, placed).Failed());
}

// Parts that unpack whole but fail their own checks.
TEST_F(LevelTransferTest, DamagedPartsAndNamesThatClimbOutAreRefused) {
  const auto refused = [&](uint32_t kind) {
    const Bytes block = Block(kind);
    PlacedBlock placed{};
    const bool failed = PlaceTransferBlock(kind, block.data(), uint32_t(block.size()), placed).Failed();
    FreePlacedBlock(placed);
    return failed;
  };
  // The level's field named "..\x.fld".
  const uint32_t fieldName = ReadU32(level_.data() + LEV_FIELD_NAME);
  const Bytes goodLevel = level_;
  const char16_t climb[] = u"..\\x.fld";
  for (uint32_t i = 0; i < 8; ++i) WriteU16(level_.data() + fieldName + 2 * i, climb[i]);
  EXPECT_TRUE(refused(TRANSFER_KIND_LEVEL)) << "field name that climbs out";
  level_ = goodLevel;
  WriteU32(level_.data() + LEV_VERSION, 0x12345);
  EXPECT_TRUE(refused(TRANSFER_KIND_CONTINUATION)) << "level of another version";
  level_ = goodLevel;
  // A campaign whose entry names "..\test01".
  const char16_t climbing[] = u"..\\test01";
  for (uint32_t i = 0; i < 10; ++i) WriteU16(campaign_.data() + CGN_ENTRIES + CE_FILE_NAME + 2 * i, climbing[i]);
  EXPECT_TRUE(refused(TRANSFER_KIND_CAMPAIGN)) << "campaign name that climbs out";
  // A field whose resource header is not a field's.
  field_[0] ^= 0xff;
  EXPECT_TRUE(refused(TRANSFER_KIND_FIELD)) << "field with another tag";
  // A catalogue entry named "..\evil" and one whose count runs past the block.
  Bytes catalogue = catalogue_;
  const char16_t evil[] = u"..\\evil";
  for (uint32_t i = 0; i < 8; ++i) WriteU16(CatalogueEntry(catalogue_.data(), CATALOGUE_LEVELS, 0) + 2 * i, evil[i]);
  EXPECT_TRUE(refused(TRANSFER_KIND_CATALOGUE)) << "catalogue name that climbs out";
  catalogue_ = catalogue;
  WriteU32(catalogue_.data() + GC_LEVEL_COUNT, 5000);
  EXPECT_TRUE(refused(TRANSFER_KIND_CATALOGUE)) << "catalogue count past its block";
}

// Two catalogues of `levels` level entries numbered from 1; `changed` entries
// of the second differ from the first in one byte.
TEST_F(LevelTransferTest, TheMaskMarksTheFirstNinetySixLevelsListedByteForByte) {
  const auto make = [](uint32_t levels, uint32_t changed) {
    Bytes file(levels * CATALOGUE_ENTRY_BYTES, 0);
    for (uint32_t i = 0; i < levels; ++i) {
      uint8_t* entry = file.data() + i * CATALOGUE_ENTRY_BYTES;
      const std::u16string name = u"lev" + std::u16string(1, char16_t(u'a' + i % 26)) +
                                  std::u16string(1, char16_t(u'a' + i / 26)) + u".";
      for (size_t k = 0; k < name.size(); ++k) WriteU16(entry + 2 * k, name[k]);
      WriteU32(entry + LCE_LEVEL, i + 1);
      if (i == changed) entry[0xff] = 1;
    }
    Bytes block(GAME_CATALOGUE_BYTES, 0);
    ResetGameCatalogue(block.data());
    AppendCatalogueEntries(block.data(), CATALOGUE_LEVELS, file.data(), uint32_t(file.size()));
    return block;
  };
  const Bytes own = make(100, ~0u);
  const Bytes host = make(100, 40);
  const LevelMask mask = CompareCatalogues(own.data(), host.data());
  EXPECT_EQ(mask.Words[0], 0xffffffffu);
  EXPECT_EQ(mask.Words[1], ~(1u << 8));  // level 40 differs in its last byte
  EXPECT_EQ(mask.Words[2], 0xffffffffu);  // 64 to 95; 96 to 99 have no bits
  // Without a catalogue of its own a machine has none of the levels.
  const LevelMask none = CompareCatalogues(nullptr, host.data());
  EXPECT_EQ(none.Words[0] | none.Words[1] | none.Words[2], 0u);
  // An entry found anywhere in the own list counts, whatever its place.
  const Bytes fewer = make(3, ~0u);
  const LevelMask three = CompareCatalogues(host.data(), fewer.data());
  EXPECT_EQ(three.Words[0], 0x7u);
  EXPECT_FALSE(FindEqualCatalogueEntry(0, CatalogueEntry(own.data(), CATALOGUE_LEVELS, 0),
                                       CatalogueEntry(own.data(), CATALOGUE_LEVELS, 0)));
}

}  // namespace
