// What follows a level session: the room the front end opens, the level it
// offers next, and what becomes of a running campaign, by the way the level
// ended and by what the campaign's entries say.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "session/game_session.h"
#include "session/level_session.h"
#include "support/arena.h"
#include "ui/frontend/front_end.h"

namespace {

constexpr uint32_t kEntries = 0x200, kEntryBytes = 0x180, kCurrent = 0xc4, kCount = 0xb8;

// A campaign of levels 10 -> 11 -> 12 -> (13, which has no entry). Level 10's
// outcome e leads to level 11 for even e and to -1 for odd e; level 11's
// every outcome leads to 12; level 12's outcome 0 leads to 13.
struct CampaignImageBuilder {
  std::u16string names[3] = {u"erste", u"zweite", u"dritte"};
  uint8_t* Build() {
    const uint32_t size = kEntries + 3 * kEntryBytes;
    const Result<void*> block = KernelVectors.MemoryVectors.Allocate(size);
    EXPECT_TRUE(block.Ok());
    auto* image = static_cast<uint8_t*>(block.value);
    std::memset(image, 0, size);
    WriteU32(image + kCount, 3);
    for (uint32_t i = 0; i < 3; ++i) {
      uint8_t* entry = image + kEntries + i * kEntryBytes;
      WriteU32(entry + 0x100, 10 + i);
      for (uint32_t e = 0; e < 8; ++e) {
        int32_t next = -1;
        if (i == 0) next = e % 2 == 0 ? 11 : -1;
        if (i == 1) next = 12;
        if (i == 2 && e == 0) next = 13;
        WriteU32(entry + 4 * e, uint32_t(next));
      }
      for (size_t k = 0; k < names[i].size(); ++k) WriteU16(entry + 0x10c + 2 * k, names[i][k]);
    }
    CampaignImage = image;
    CampaignImageSize = size;
    return image;
  }
};

class ContinuationTest : public test_support::ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    CampaignImage = nullptr;
    CampaignImageSize = 0;
    FrontEndAfterGame = 1;
    SetPath(u"level\\erste.lev");
  }
  void TearDown() override {
    FreeCampaign();
    ArenaTest::TearDown();
  }
  static void SetPath(const std::u16string& path) {
    std::memset(LevelPath, 0, sizeof(LevelPath));
    std::memcpy(LevelPath, path.data(), 2 * path.size());
  }
  static std::u16string Path() { return std::u16string(LevelPath); }
  // The level ended over (path emptied by the session), with `ending`.
  static void EndedOver(int32_t ending) {
    GameFlags = GAME_LEVEL_OVER;
    LevelEnding = ending;
    LevelPath[0] = 0;
  }
  static int32_t Current() { return ReadS32(CampaignImage + kCurrent); }
};

TEST_F(ContinuationTest, WithoutACampaignAQuitReopensTheBriefingAndAnEndedLevelTheCatalogue) {
  GameFlags = GAME_QUIT;
  LevelEnding = 0;
  EXPECT_EQ(ChooseContinuation(), ROOM_BRIEFING);
  EXPECT_EQ(Path(), u"level\\erste.lev");
  EndedOver(3);
  EXPECT_EQ(ChooseContinuation(), ROOM_CATALOGUE);
  // Left (the session empties the path, no outcome).
  GameFlags = GAME_ABORT;
  LevelEnding = -1;
  EXPECT_EQ(ChooseContinuation(), ROOM_CATALOGUE);
}

// A quit in a campaign does not move it on: the same level's briefing.
TEST_F(ContinuationTest, AQuitInACampaignKeepsItsLevel) {
  CampaignImageBuilder().Build();
  WriteU32(const_cast<uint8_t*>(CampaignImage) + kCurrent, 10);
  GameFlags = GAME_QUIT;
  LevelEnding = 0;  // a quit counts as outcome 0, which would lead on to level 11
  EXPECT_EQ(ChooseContinuation(), ROOM_BRIEFING);
  EXPECT_EQ(Path(), u"level\\erste.lev");
  EXPECT_EQ(Current(), 10);
  EXPECT_NE(CampaignImage, nullptr);
}

TEST_F(ContinuationTest, EachOutcomeFollowsItsEntryAndOnlyTheEightListedOnesLeadOn) {
  struct Case {
    int32_t ending;
    uint32_t room;
    std::u16string path;
    int32_t current;
  };
  const Case cases[] = {
      {0, ROOM_BRIEFING, u"level\\zweite.lev", 11}, {1, ROOM_CATALOGUE, u"", 10},
      {2, ROOM_BRIEFING, u"level\\zweite.lev", 11}, {3, ROOM_CATALOGUE, u"", 10},
      {4, ROOM_BRIEFING, u"level\\zweite.lev", 11}, {5, ROOM_CATALOGUE, u"", 10},
      {6, ROOM_BRIEFING, u"level\\zweite.lev", 11}, {7, ROOM_CATALOGUE, u"", 10},
      {8, ROOM_CATALOGUE, u"", 10},  // past the listed outcomes: no next level
      {-1, ROOM_CATALOGUE, u"", 10}, // no outcome
      {-5, ROOM_CATALOGUE, u"", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    FreeCampaign();
    CampaignImageBuilder().Build();
    WriteU32(const_cast<uint8_t*>(CampaignImage) + kCurrent, 10);
    EndedOver(c.ending);
    EXPECT_EQ(ChooseContinuation(), c.room);
    EXPECT_EQ(Path(), c.path);
    ASSERT_NE(CampaignImage, nullptr) << "a campaign without a next level stays loaded";
    EXPECT_EQ(Current(), c.current);
  }
}

TEST_F(ContinuationTest, ANextLevelWithoutAnEntryEndsTheCampaign) {
  CampaignImageBuilder().Build();
  WriteU32(const_cast<uint8_t*>(CampaignImage) + kCurrent, 12);
  EndedOver(0);  // level 12's outcome 0 leads to 13, which has no entry
  EXPECT_EQ(ChooseContinuation(), ROOM_CATALOGUE);
  EXPECT_EQ(CampaignImage, nullptr);
  EXPECT_EQ(FrontEndAfterGame, 0u);
}

TEST_F(ContinuationTest, ACurrentLevelWithoutAnEntryLeavesTheCampaignAsItIs) {
  CampaignImageBuilder().Build();
  WriteU32(const_cast<uint8_t*>(CampaignImage) + kCurrent, 99);
  EndedOver(0);
  EXPECT_EQ(ChooseContinuation(), ROOM_CATALOGUE);
  ASSERT_NE(CampaignImage, nullptr);
  EXPECT_EQ(Current(), 99);
}

// A next level whose entry names no bare file cannot be opened: the campaign
// ends as if the entry were missing, and no path outside "level\" is formed.
TEST_F(ContinuationTest, ANextLevelFileNameThatIsNotBareEndsTheCampaign) {
  CampaignImageBuilder builder;
  builder.names[1] = u"..\\..\\etc";
  builder.Build();
  WriteU32(const_cast<uint8_t*>(CampaignImage) + kCurrent, 10);
  EndedOver(0);
  EXPECT_EQ(ChooseContinuation(), ROOM_CATALOGUE);
  EXPECT_EQ(Path(), u"");
  EXPECT_EQ(CampaignImage, nullptr);
}

}  // namespace
