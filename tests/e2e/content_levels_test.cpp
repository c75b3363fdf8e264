// The playable content: every level of the sample campaign and the single,
// computer-player and network maps starts by its bare name, loads and plays
// headless in virtual time with its computer players; the catalogue and the
// campaign record name only levels, films and numbers that exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

#ifdef VOSTRAK_E2E_SHORT_FORMS
constexpr int kSteps = 60;  // the short form: the first trigger passes and computer turns
#else
constexpr int kSteps = 160;
#endif

std::vector<uint8_t> ReadGameFile(const std::string& relative) {
  std::ifstream in(std::string(VOSTRAK_GAME_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                  uint32_t(b[at + 3]) << 24
                            : 0xFFFFFFFFu;
}

// A 16-bit name that ends within `units`.
std::string Name16(const std::vector<uint8_t>& b, size_t at, size_t units) {
  std::string out;
  for (size_t i = 0; i < units && at + 2 * i + 1 < b.size(); ++i) {
    const uint32_t u = uint32_t(b[at + 2 * i]) | uint32_t(b[at + 2 * i + 1]) << 8;
    if (u == 0) return out;
    out += char(u);
  }
  return "";
}

std::string Name8(const std::vector<uint8_t>& b, size_t at, size_t bytes) {
  std::string out;
  for (size_t i = 0; i < bytes && at + i < b.size() && b[at + i] != 0; ++i) out += char(b[at + i]);
  return out;
}

std::string Film(const char* stem, uint32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "flm/%s%04u.flm", stem, number);
  return name;
}

// The line of a player in the state dump ("player 2 state 1 ...").
std::string PlayerLine(const std::string& dump, int player) {
  const std::string key = "player " + std::to_string(player) + " ";
  const size_t at = dump.find("\n" + key);
  if (at == std::string::npos) return "";
  return dump.substr(at + 1, dump.find('\n', at + 1) - at - 1);
}

long StockA(const std::string& line) {
  std::istringstream in(line.substr(line.find(" stock ") + 7));
  long stock = -1;
  in >> stock;
  return stock;
}

// The texts of a string table's language section ("texte\\*.str"), by index.
std::vector<std::string> TableTexts(const std::vector<uint8_t>& table, uint32_t language) {
  constexpr size_t HEADER = 0x200, COUNT = 0x04, COUNTRY = 0x08, OFFSETS = 0x10;
  for (size_t section = HEADER; section + OFFSETS <= table.size();) {
    const uint32_t size = U32(table, section), count = U32(table, section + COUNT);
    if (size < OFFSETS || size > table.size() - section) break;
    if (U32(table, section + COUNTRY) == language) {
      std::vector<std::string> texts;
      for (uint32_t i = 0; i < count; ++i) {
        std::string text;
        for (size_t at = section + U32(table, section + OFFSETS + 4 * i); at + 1 < table.size(); at += 2) {
          const uint32_t unit = uint32_t(table[at]) | uint32_t(table[at + 1]) << 8;
          if (unit == 0) break;
          if (unit < 0x8000) text += char(unit);  // control items left out
        }
        texts.push_back(text);
      }
      return texts;
    }
    section += size;
  }
  return {};
}

struct ContentLevel {
  const char* name;
  int players;       // players 1 to n take part
  int fallen;        // a player out after the first trigger pass, 0 none
};

void PrintTo(const ContentLevel& level, std::ostream* out) { *out << level.name; }

class ContentLevelRun : public ::testing::TestWithParam<ContentLevel> {};

TEST_P(ContentLevelRun, StartsByItsNameAndPlaysWithItsComputerPlayers) {
  const ContentLevel& level = GetParam();
  test_support::TempFolder folder;
  test_support::GameOptions options;
  options.arguments = {"-nointro", std::string("-KARTE=") + level.name};
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join("hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(kSteps);
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join("dump");
  options.timeoutMs = 240000;
  const test_support::GameRun run = test_support::RunGame(options);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
  const std::string hashes = test_support::TempFolder::Read(folder.Join("hash"));
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), kSteps);
  const std::string dump = test_support::TempFolder::Read(folder.Join("dump"));
  for (int p = 1; p <= 7; ++p) {
    const std::string line = PlayerLine(dump, p);
    const char* expected = p > level.players ? " state 0 " : p == level.fallen ? " state 3 " : " state 1 ";
    EXPECT_NE(line.find(expected), std::string::npos) << level.name << ": " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Content, ContentLevelRun,
                         ::testing::Values(ContentLevel{"camp01", 2, 0}, ContentLevel{"camp02", 3, 0},
                                           ContentLevel{"camp03", 3, 0}, ContentLevel{"miss01", 2, 0},
                                           ContentLevel{"miss02", 2, 0}, ContentLevel{"ai04", 5, 1},
                                           ContentLevel{"net08", 7, 0}),
                         [](const ::testing::TestParamInfo<ContentLevel>& info) { return info.param.name; });

// The computer player pays for a building at its army supply within its first
// economy turns: its resource-A stock falls below what the level gave it.
TEST(ContentLevels, TheComputerPlayerBuysABuildingAtItsArmySupply) {
  test_support::TempFolder folder;
  test_support::GameOptions options;
  options.arguments = {"-nointro", "-KARTE=camp01"};
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = "150";
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join("dump");
  options.timeoutMs = 240000;
  const test_support::GameRun run = test_support::RunGame(options);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string dump = test_support::TempFolder::Read(folder.Join("dump"));
  const long human = StockA(PlayerLine(dump, 1)), computer = StockA(PlayerLine(dump, 2));
  EXPECT_EQ(human, 12000) << dump;  // nobody bought for the idle human player
  EXPECT_GE(computer, 0) << dump;
  EXPECT_LT(computer, human) << dump;
}

// Every level of the catalogue exists with its number's briefing film, and the
// campaign record chains its levels on a win and repeats them on a loss,
// each with its end films.
TEST(ContentLevels, TheCatalogueAndTheCampaignNameOnlyWhatExists) {
  const std::vector<uint8_t> levels = ReadGameFile("level/level.dat");
  ASSERT_FALSE(levels.empty());
  ASSERT_EQ(levels.size() % 256, 0u);
  for (size_t e = 0; e < levels.size(); e += 256) {
    std::string name = Name16(levels, e, 32);
    ASSERT_FALSE(name.empty()) << "entry " << e / 256;
    ASSERT_EQ(name.back(), '.') << name;
    name.pop_back();
    const std::vector<uint8_t> lev = ReadGameFile("level/" + name + ".lev");
    ASSERT_GT(lev.size(), 0x180u) << name;
    const uint32_t number = U32(levels, e + 0x70);
    EXPECT_EQ(U32(lev, 0x170), number) << name;
    EXPECT_TRUE(std::filesystem::exists(std::string(VOSTRAK_GAME_DIR) + "/" + Film("lev", number))) << name;
    // A player's colour index is its block's colour value plus its number;
    // player 7's value is the dword where each machine puts its own player.
    const uint32_t players = U32(lev, 0x314);
    for (uint32_t p = 1; p <= players && p <= 7; ++p) {
      const uint32_t value = U32(lev, 0x200 + 32 * (p - 1) + 28);
      for (uint32_t local = 1; local <= 7; ++local) {
        const uint32_t index = (p == 7 ? local : value) + p;
        const char digit = char(index < 10 ? '0' + index : 'A' + index - 10);
        EXPECT_TRUE(std::filesystem::exists(std::string(VOSTRAK_GAME_DIR) + "/gfx/einheit" + digit + ".gfx"))
            << name << " player " << p << " colour " << index;
        if (p != 7) break;
      }
    }
  }

  // The content's titles and briefings, English and German: no placeholder.
  const std::vector<uint8_t> contents = ReadGameFile("texte/inhalt.str");
  for (const uint32_t language : {44u, 49u}) {
    const std::vector<std::string> texts = TableTexts(contents, language);
    ASSERT_FALSE(texts.empty()) << language;
    for (uint32_t number = 400; number <= 406; ++number) {
      const uint32_t title = 0x2230 + number - 0x2300, briefing = 0x17 + 16 * number + 1;
      ASSERT_LT(briefing, texts.size()) << language;
      EXPECT_EQ(texts[title].find("contents"), std::string::npos) << number << ": " << texts[title];
      EXPECT_EQ(texts[briefing].find("contents"), std::string::npos) << number << ": " << texts[briefing];
      EXPECT_GT(texts[briefing].size(), 80u) << number;
    }
  }

  const std::vector<uint8_t> campaigns = ReadGameFile("level/campagne.dat");
  bool listed = false;
  for (size_t e = 0; e + 256 <= campaigns.size(); e += 256)
    if (Name16(campaigns, e, 32) == "feldzug2") listed = U32(campaigns, e + 0x50) == 1;
  EXPECT_TRUE(listed);

  const std::vector<uint8_t> record = ReadGameFile("level/feldzug2.cgn");
  ASSERT_GE(record.size(), 0x200u + 3 * 0x180u);
  EXPECT_EQ(Name8(record, 0, 4), "cgn");
  ASSERT_EQ(U32(record, 0xb4), 1u);
  ASSERT_EQ(U32(record, 0xb8), 3u);
  const char* files[3] = {"camp01", "camp02", "camp03"};
  for (uint32_t i = 0; i < 3; ++i) {
    const size_t entry = 0x200 + 0x180 * i;
    EXPECT_EQ(U32(record, entry + 0x100), i + 1);
    EXPECT_EQ(Name16(record, entry + 0x10c, 58), files[i]);
    const int32_t won = int32_t(U32(record, entry + 0x00)), lost = int32_t(U32(record, entry + 0x04));
    EXPECT_EQ(won, i < 2 ? int32_t(i + 2) : -1) << files[i];
    EXPECT_EQ(lost, int32_t(i + 1)) << files[i];
    const std::vector<uint8_t> lev = ReadGameFile(std::string("level/") + files[i] + ".lev");
    EXPECT_EQ(U32(lev, 0x190), 1u) << files[i];  // the campaign number
    for (const uint32_t list : {0x20u, 0x40u})
      for (uint32_t ending = 0; ending < 2; ++ending)
        EXPECT_TRUE(std::filesystem::exists(std::string(VOSTRAK_GAME_DIR) + "/" +
                                            Film("ende", U32(record, entry + list + 4 * ending))))
            << files[i] << " ending " << ending;
  }
}

}  // namespace
