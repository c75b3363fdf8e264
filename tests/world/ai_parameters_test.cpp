// The computer player's parameter file, its start-up tables, the per-level
// normalisers and the unit-mix profile scores.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../tools/aitool/ai_writer.h"
#include "platform/bytes.h"
#include "world/ai/ai_parameters.h"
#include "world/type_fixture.h"

namespace {

// A parse failure is reported by EXPECT, not ASSERT, so the helper still returns whatever block it
// has and the calling test runs on. Callers that read at fixed offsets therefore check the size
// first, or hand the block to code that does.
std::vector<uint8_t> Compile(const std::string& text) {
  std::vector<uint8_t> block;
  std::string error;
  EXPECT_TRUE(aiwriter::ParseText(text, block, error)) << error;
  return block;
}

TEST(AiToolTest, WritesNamedWordsAndReadsThemBack) {
  // The source mixes CRLF, a lone CR after a trailing comment, LF and an empty line, because each
  // of them has to end a line. If the lone CR did not, the special-143 setting would vanish into
  // the comment before it.
  const std::vector<uint8_t> block =
      Compile("# comment\r\nproducer-a-wish = 3000\r\ndefence-mission-weight=-7 # trailing\rspecial-143-category-4 = 0x10\n"
              "defence-mission-distance = 0xFFFFFFFF\n\n");
  ASSERT_EQ(block.size(), AI_PARAMETERS_SIZE);
  EXPECT_EQ(ReadS32(block.data() + AIP_PRODUCER_A_WISH), 3000);
  EXPECT_EQ(ReadS32(block.data() + AIP_DEFENCE_MISSION_WEIGHT), -7);
  // Category 4 lies 8 bytes into the weights, the third word of the group, so the category number
  // is not the word index.
  EXPECT_EQ(ReadS32(block.data() + AIP_SPECIAL_143_WEIGHTS + 8), 16);
  // Hexadecimal input may use all 32 bits: 0xFFFFFFFF is stored as it stands and reads back as -1.
  // Decimal input is held to the signed range, as the refusals in the next test show.
  EXPECT_EQ(ReadS32(block.data() + AIP_DEFENCE_MISSION_DISTANCE), -1);
  // A parameter the source does not mention is written as 0.
  EXPECT_EQ(ReadS32(block.data() + AIP_POWER_WISH_NUMERATOR), 0);

  // The block goes to text and back and must come out byte for byte the same, so the writer may
  // lose no word, sign or bit pattern. The text also has one fixed spelling, with spaces around
  // the equals sign, even where the source had none.
  std::string text, error;
  ASSERT_TRUE(aiwriter::WriteText(block, text, error)) << error;
  EXPECT_EQ(Compile(text), block);
  EXPECT_NE(text.find("defence-mission-weight = -7\n"), std::string::npos);
}

TEST(AiToolTest, RefusesBadSources) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"producer-c-wish = 1\n", "line 1: unknown parameter 'producer-c-wish'"},
      {"\nreach-step 5\n", "line 2: expected name = value"},
      {"reach-step = 5x\n", "line 1: bad value"},
      {"reach-step = 2147483648\n", "line 1: bad value"},
      {"reach-step = -2147483649\n", "line 1: bad value"},
      {"reach-step =\n", "line 1: bad value"},
      {"reach-step = 1\nreach-step = 2\n", "line 2: 'reach-step' given twice"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> block;
    std::string error;
    EXPECT_FALSE(aiwriter::ParseText(c.text, block, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // The writer refuses a block one byte too short to hold every named word.
  std::string text, error;
  EXPECT_FALSE(aiwriter::WriteText(std::vector<uint8_t>(AI_PARAMETERS_MINIMUM - 1), text, error));
}

// Every name is unique, names a word the layout holds, and the list is in offset order.
TEST(AiToolTest, NameTableIsOrderedAndInsideTheMinimumFile) {
  uint32_t last = 0;
  for (size_t i = 0; i < std::size(AI_PARAMETER_NAMES); ++i) {
    const AiParameterName& entry = AI_PARAMETER_NAMES[i];
    EXPECT_EQ(entry.offset % 4, 0u) << entry.name;
    // The end of the word is compared, not its start, so even the shortest file InitAi accepts
    // contains each named parameter in full.
    EXPECT_LE(entry.offset + 4, AI_PARAMETERS_MINIMUM) << entry.name;
    // The first entry has no predecessor and may lie at offset 0, which a strict comparison with
    // the initial 0 would reject. From then on the offsets must rise strictly, so no two names can
    // share a word.
    if (i > 0) {
      EXPECT_GT(entry.offset, last) << entry.name;
    }
    last = entry.offset;
  }
}

class InitAiTest : public test_support::StartFolderTest {
 protected:
  // The string is built from the iterator range, so zero bytes in the block are kept and the file
  // has exactly the vector's length.
  void WriteParameters(const std::vector<uint8_t>& bytes) {
    folder_.Write("engine/ki.dat", std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(InitAiTest, AllocatesTheListsAndLoadsTheParameters) {
  WriteParameters(Compile("reach-step = 36000\nspecial-143-category-4 = -5\n"));
  ASSERT_TRUE(InitAi().Ok());
  // The capacities are listed by work list index, so reordering the lists means reordering this
  // table as well.
  const uint32_t capacities[AI_WORK_LIST_COUNT] = {128, 64, 128, 512, 8, 32, 64, 64, 32, 1024, 256, 1024, 32};
  for (uint32_t i = 0; i < AI_WORK_LIST_COUNT; ++i) {
    EXPECT_EQ(AiWorkLists[i].capacity, capacities[i]) << i;
    EXPECT_NE(AiWorkLists[i].entries, nullptr) << i;
    EXPECT_EQ(AiWorkLists[i].count, 0u) << i;
  }
  // Entry sizes are kept in 32-bit words; list 6 has four words, 16 bytes, to an entry.
  EXPECT_EQ(AiWorkLists[6].entryWords * 4, 16u);
  EXPECT_EQ(AiWishList.count, 0u);
  EXPECT_NE(AiWishList.entries, nullptr);
  EXPECT_NE(AiAttackGroup.units, nullptr);
  EXPECT_EQ(AiParameter(AIP_REACH_STEP), 36000);
  EXPECT_EQ(AiParameter(AIP_SPECIAL_143_WEIGHTS + 8), -5);
}

TEST_F(InitAiTest, AShortFileFailsNamingIt) {
  std::vector<uint8_t> bytes = Compile("");
  // The loader asks for the minimum size, not the full AI_PARAMETERS_SIZE the compiler writes.
  // InitAi also runs three times in this test with no release in between, so it has to bear being
  // repeated.
  bytes.resize(AI_PARAMETERS_MINIMUM);
  WriteParameters(bytes);
  EXPECT_TRUE(InitAi().Ok());  // the least file that holds every word read

  bytes.resize(AI_PARAMETERS_MINIMUM - 1);
  WriteParameters(bytes);
  const Status shorter = InitAi();
  ASSERT_TRUE(shorter.Failed());
  EXPECT_EQ(shorter.error, ERROR_FILE_READ);
  // The error names the file by the loader's own backslash path, although the test wrote it with a
  // forward slash.
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"engine\\ki.dat");

  WriteParameters({1, 2, 3});
  EXPECT_EQ(InitAi().error, ERROR_FILE_READ);
}

TEST_F(InitAiTest, AMissingFileFails) {
  EXPECT_TRUE(InitAi().Failed());
}

// The shipped file and the two other profiles, as the build writes them.
TEST(AiSampleDataTest, TheGameFolderHoldsTheParameterFiles) {
  // A file that cannot be opened gives an empty vector instead of an error. The size assertions
  // below catch that, and they must stay ahead of the ReadS32 calls, which index the blocks
  // without a check.
  const auto read = [](const std::string& name) {
    std::ifstream in(std::string(VOSTRAK_GAME_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::vector<uint8_t> balanced = read("engine/ki.dat");
  const std::vector<uint8_t> economist = read("ai/economist.dat");
  const std::vector<uint8_t> raider = read("ai/raider.dat");
  ASSERT_EQ(balanced.size(), AI_PARAMETERS_SIZE);
  ASSERT_EQ(economist.size(), AI_PARAMETERS_SIZE);
  ASSERT_EQ(raider.size(), AI_PARAMETERS_SIZE);
  // The divisors the planners use are set in every profile.
  for (const auto* block : {&balanced, &economist, &raider}) {
    EXPECT_NE(ReadS32(block->data() + AIP_POWER_WISH_DENOMINATOR), 0);
    EXPECT_NE(ReadS32(block->data() + AIP_REACH_STEP), 0);
  }
  // The economist expands and attacks late, the raider scouts and assaults early.
  EXPECT_GT(ReadS32(economist.data() + AIP_PRODUCER_A_WISH), ReadS32(raider.data() + AIP_PRODUCER_A_WISH));
  // Just the order of the two profiles is tested, so their values can be tuned freely as long as
  // the economist stays below the raider here.
  EXPECT_LT(ReadS32(economist.data() + AIP_ASSAULT_WISH), ReadS32(raider.data() + AIP_ASSAULT_WISH));
  EXPECT_LT(ReadS32(economist.data() + AIP_SCOUT_WISH), ReadS32(raider.data() + AIP_SCOUT_WISH));
}

// ---- Normalisers and profile scores ---------------------------------------

class ProfileTest : public test_support::TypeFileTest {
 protected:
  // The load order matters: modules name shots and armies name modules, so each kind must be
  // registered before the next refers to it.
  void SetUp() override {
    TypeFileTest::SetUp();
    LoadBasics();
    // Damage is listed by armour class from 0, so class 1 takes 200 and class 7 takes 800, the two
    // figures the weapon test uses.
    ASSERT_TRUE(Load(TypeFileKind::Shot, "shot 2\n  model gfx\\modelle\\bullet\n  hit-effects all 1\n  damage 100 200 300 400 500 600 700 800\n").Ok());
    ASSERT_EQ(Load(TypeFileKind::Module,
                   // 200: a tank hull (class 1, moving, speed 40); 201: a tower base (class 3, fixed);
                   // 202: a gun; 203: an improved gun, researched by technology 9; 204: a big
                   // unbuildable hull; 205: a fast hull whose army is not buildable.
                   "module 200\n  shot 1\n  armour 1\n  hit-points 400\n  acceleration 5\n  speed 40\n"
                   "module 201\n  shot 1\n  armour 3\n  hit-points 1000\n"
                   "module 202\n  shot 2\n  reload 10\n  hit-points 50\n"
                   "module 203\n  shot 2\n  reload 5\n  hit-points 50\n  research-bit 9\n"
                   "module 204\n  shot 1\n  armour 1\n  hit-points 9000\n  acceleration 5\n  speed 400\n")
                  .error,
              0u);
    // Army 0x53 has no flags line, which keeps module 204 out of the normalisers. Army 0x52 offers
    // guns 202 and 203 for the same place, while 0x55 leaves its first place empty and offers 202
    // in the second.
    ASSERT_EQ(Load(TypeFileKind::Army,
                   "army 0x50\n  flags 1\n  missions 3 5 7\n  tree\n    place 200\n"
                   "army 0x51\n  flags 1\n  missions 3 5 7\n  tree\n    place 201\n"
                   "army 0x52\n  flags 1\n  tree\n    place 200\n      place 202 203\n"
                   "army 0x53\n  tree\n    place 204\n"
                   "army 0x55\n  flags 1\n  tree\n    place 201\n      empty\n      place 202\n")
                  .error,
              0u);
    // Registered although its module type is unknown.
    EXPECT_EQ(Load(TypeFileKind::Army, "army 0x54\n  flags 1\n  tree\n    place 999\n").error,
              ERROR_MODULE_TYPE_UNKNOWN);
  }
  // The result is taken without looking at its error, so pass ids that SetUp or the test itself
  // has registered.
  static const ArmyType* Army(uint32_t id) { return FindArmyType(id).value; }
};

TEST_F(ProfileTest, NormalisersComeFromBuildableTypesOnly) {
  ResetAiForLevel(nullptr, 0);
  EXPECT_EQ(ArmourClassMaxHitPoints[1], 400);  // 204's 9000 is not buildable
  EXPECT_EQ(ArmourClassMaxHitPoints[3], 1000);
  // The least maximum is 1, never 0, because the score divides by it; the class 7 term in the
  // weapon test is divided by exactly this 1.
  EXPECT_EQ(ArmourClassMaxHitPoints[0], 1);
  EXPECT_EQ(MaxMovingSpeed, 40);

  std::vector<uint8_t> entries(AI_TECHNOLOGY_COUNT * AI_TECHNOLOGY_ENTRY_SIZE);
  const auto category = [&](uint32_t t, int32_t c) {
    WriteU32(entries.data() + t * AI_TECHNOLOGY_ENTRY_SIZE + AI_TECHNOLOGY_CATEGORY, uint32_t(c));
  };
  // Category 2 fills mask row 0 and category 3 row 1, with one bit per technology in 32-bit words.
  // Technology 33 is word 1, bit 1, value 2; technology 255 is word 7, bit 31. Technologies 7 and
  // 8 have other categories, so word 0 of row 0 must be exactly 1.
  category(0, 2), category(33, 2), category(34, 3), category(255, 3), category(7, 1), category(8, -1);
  ResetAiForLevel(entries.data(), AI_TECHNOLOGY_COUNT);
  EXPECT_EQ(AiTechnologyCategoryMasks[0][0], 1u);
  EXPECT_EQ(AiTechnologyCategoryMasks[0][1], 2u);
  EXPECT_EQ(AiTechnologyCategoryMasks[1][1], 4u);
  EXPECT_EQ(AiTechnologyCategoryMasks[1][7], 0x80000000u);
  // A reset without a table must also clear the masks left by the previous level.
  ResetAiForLevel(nullptr, 0);
  EXPECT_EQ(AiTechnologyCategoryMasks[0][0], 0u);
}

TEST_F(ProfileTest, ScoresHitPointsSpeedRatingsAndBase) {
  ResetAiForLevel(nullptr, 0);
  // Tank hull without weapons: (p14 + p13 + 400 x p8 / 400 + 40 x p9 / 40) x 8 x 12 + ratings.
  const auto hull = [](const AiProfile& p) {
    // The hull has the largest hit points and speed of the normalisers, so both ratios are 1 and
    // the weights enter whole. The army's missions 3 5 7 do not follow the profile's order: p10
    // takes the 5, p11 the 7 and p12 the 3.
    return int64_t(p[14] + p[13] + p[8] + p[9]) * 96 + p[10] * 5 + p[11] * 7 + p[12] * 3;
  };
  EXPECT_EQ(ScoreArmyTypeForProfile(ScoutProfile, 1, Army(0x50)), hull(ScoutProfile));
  EXPECT_EQ(ScoreArmyTypeForProfile(DefenceProfile, 1, Army(0x50)), hull(DefenceProfile));
  EXPECT_EQ(ScoreArmyTypeForProfile(AssaultProfile, 1, Army(0x50)), hull(AssaultProfile));
  // The tower: no moving bonus, no speed.
  EXPECT_EQ(ScoreArmyTypeForProfile(AssaultProfile, 1, Army(0x51)),
            int64_t(-4096 + 384) * 96 + 256 * 5 + 512 * 7);
  // Nothing resolvable at the root: 0.
  EXPECT_EQ(ScoreArmyTypeForProfile(AssaultProfile, 1, Army(0x54)), 0);
  // The same army scores hull(AssaultProfile) for player 1, so this 0 comes from the player number
  // alone.
  EXPECT_EQ(ScoreArmyTypeForProfile(AssaultProfile, 8, Army(0x50)), 0);
}

TEST_F(ProfileTest, MovingTypesOutscoreFixedOnesByTheMovingBonus) {
  // Two types equal but for the acceleration: the normaliser makes speed 0 count nothing.
  ASSERT_EQ(Load(TypeFileKind::Module, "module 210\n  shot 1\n  armour 2\n  hit-points 10\n"
                                       "module 211\n  shot 1\n  armour 2\n  hit-points 10\n  acceleration 1\n")
                .error,
            0u);
  // Neither army has flags or missions. Types that are not buildable can thus still be scored, and
  // no rating enters the difference.
  ASSERT_EQ(Load(TypeFileKind::Army, "army 0x60\n  tree\n    place 210\narmy 0x61\n  tree\n    place 211\n").error,
            0u);
  ResetAiForLevel(nullptr, 0);
  for (const AiProfile* p : {&ScoutProfile, &AssaultProfile})
    EXPECT_EQ(ScoreArmyTypeForProfile(*p, 1, Army(0x61)) - ScoreArmyTypeForProfile(*p, 1, Army(0x60)),
              4096 * 12 * 8);
}

TEST_F(ProfileTest, WeaponTermsFollowTheSeenStrengthsAndTheResearchedGun) {
  ResetAiForLevel(nullptr, 0);
  // Nothing seen yet: no weapon terms at all.
  const int64_t base = ScoreArmyTypeForProfile(AssaultProfile, 2, Army(0x52));
  EXPECT_EQ(ScoreArmyTypeForProfile(AssaultProfile, 1, Army(0x52)), base);
  // LargestSeenStrength is the divisor of the weapon terms, so while it is 0 they have to be left
  // out altogether.
  PlayerRecords[1].SeenStrength[1] = 2;  // seen strengths without a largest count nothing
  EXPECT_EQ(ScoreArmyTypeForProfile(AssaultProfile, 1, Army(0x52)), base);
  PlayerRecords[1].LargestSeenStrength = 4;
  PlayerRecords[1].SeenStrength[1] = 2;
  PlayerRecords[1].SeenStrength[7] = 4;
  // The divisions truncate at each step, so their order is part of the expected value. With reload
  // 10, class 1 gives 7680, then 3840, then 9830, and class 7 gives 40960 x 1024 = 41943040.
  const auto weapon = [](int64_t reload) {
    // class 1: ((200 x 384 / reload) x 2 / 4) x 1024 / 400; class 7: ((800 x 512 / reload) x 4 / 4) x 1024 / 1.
    return ((200 * 384 / reload) * 2 / 4) * 1024 / 400 + ((800 * 512 / reload) * 4 / 4) * 1024 / 1;
  };
  EXPECT_EQ(ScoreArmyTypeForProfile(AssaultProfile, 1, Army(0x52)), base + 12 * weapon(10));
  // Technology 9 opens gun 203, which fires the same shot at reload 5. Both guns have 50 hit
  // points, so the base stays valid and just the weapon term changes.
  Research(1, 9);
  EXPECT_EQ(ScoreArmyTypeForProfile(AssaultProfile, 1, Army(0x52)), base + 12 * weapon(5));
  // An empty first place: the second place's gun counts.
  const int64_t towerBase = ScoreArmyTypeForProfile(AssaultProfile, 2, Army(0x55));
  // Player 1 still has technology 9 here, but this army offers gun 202 alone, so the reload stays
  // 10.
  EXPECT_EQ(ScoreArmyTypeForProfile(AssaultProfile, 1, Army(0x55)), towerBase + 12 * weapon(10));
}

}  // namespace
