/*
 * Checks the parsing of a command line text into CommandSwitchList, one global block of
 * NUL-terminated entries that an empty entry ends. Parse sets a line, runs ParseCommandLine and
 * lets Entries copy the block into strings. The search tests call FindCommandSwitch on that same
 * block, so each of them parses its own line first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/kernel.h"
#include "platform/program_entry.h"

namespace {

// Each step skips an entry and its NUL, so "SOUND" moves at from 0 to 6. The size check comes
// first, which keeps a full block from being read past its end.
std::vector<std::string> Entries() {
  std::vector<std::string> entries;
  uint32_t at = 0;
  while (at < COMMAND_SWITCH_LIST_SIZE && CommandSwitchList[at] != '\0') {
    entries.emplace_back(CommandSwitchList + at);
    at += uint32_t(entries.back().size()) + 1;
  }
  return entries;
}

std::vector<std::string> Parse(const std::string& line) {
  host::SetCommandLineText(line.c_str());
  ParseCommandLine();
  return Entries();
}

struct ParseCase {
  const char* line;
  std::vector<std::string> entries;
};

TEST(CommandLine, SwitchesAreParsedAsTheQuotingRulesSay) {
  const ParseCase cases[] = {
      {"vostrak.exe", {}},
      {"\"C:\\Program Files\\vostrak.exe\" /sound", {"SOUND"}},
      {"vostrak /sound -nointro", {"SOUND", "NOINTRO"}},
      {"vostrak -ip=\"MyHost.Example\"", {"IP=\"MyHost.Example\""}},
      {"vostrak /name=\"Big Boss\"x", {"NAME=\"Big Boss\"X"}},
      {"vostrak level1 \"a quoted word\" /host", {"HOST"}},
      {"vostrak \"quoted /notaswitch\" -glide", {"GLIDE"}},
      {"vostrak    /a    /b   ", {"A", "B"}},
      {"vostrak /spieler=\"4\" /Karte=\"Level\\Wüste\"", {"SPIELER=\"4\"", "KARTE=\"Level\\Wüste\""}},
      {"vostrak /", {}},  // an empty switch word ends the list where it stands
  };
  for (const ParseCase& c : cases) EXPECT_EQ(Parse(c.line), c.entries) << c.line;
}

TEST(CommandLine, OverflowCutsSwitchesOffInsideTheList) {
  std::string line = "vostrak";
  // With their NULs the forty entries would need 10 * 8 + 30 * 9 = 350 bytes, which is meant to be
  // more than the list holds.
  for (int i = 0; i < 40; ++i) line += " /switch" + std::to_string(i);
  const std::vector<std::string> entries = Parse(line);
  ASSERT_FALSE(entries.empty());
  ASSERT_LT(entries.size(), 40u);
  size_t used = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i], "SWITCH" + std::to_string(i));  // whole entries only
    used += entries[i].size() + 1;
  }
  // Strictly less, because one byte must remain for the empty entry that ends the list.
  EXPECT_LT(used, COMMAND_SWITCH_LIST_SIZE);
  EXPECT_EQ(CommandSwitchList[COMMAND_SWITCH_LIST_SIZE - 1], '\0');

  // A lone switch that cannot fit is dropped whole, not stored in part.
  const std::string huge = "vostrak /" + std::string(1000, 'x');
  EXPECT_TRUE(Parse(huge).empty());
}

TEST(CommandLine, FindMatchesExactlyWithTheNulOrByPrefix) {
  Parse("vostrak /soundx -ip=\"10.0.0.1\" /sound");
  // The 6 counts the NUL of "SOUND", so the earlier entry SOUNDX differs at its sixth byte and is
  // passed over.
  const char* sound = FindCommandSwitch(6, "SOUND");
  ASSERT_NE(sound, nullptr);
  EXPECT_STREQ(sound, "SOUND");
  EXPECT_EQ(sound, CommandSwitchList + std::strlen("SOUNDX") + 1 + std::strlen("IP=\"10.0.0.1\"") + 1);

  // Without the NUL in the count, 3 bytes match any entry that begins with IP=, and the value
  // starts at ip + 3.
  const char* ip = FindCommandSwitch(3, "IP=");
  ASSERT_NE(ip, nullptr);
  EXPECT_STREQ(ip + 3, "\"10.0.0.1\"");

  Parse("vostrak /soundx");
  EXPECT_EQ(FindCommandSwitch(6, "SOUND"), nullptr);
}

TEST(CommandLine, AConsumedEntryIsNotFoundAgain) {
  Parse("vostrak /host /host");
  char* first = FindCommandSwitch(5, "HOST");
  ASSERT_NE(first, nullptr);
  // The comparison heeds case, so a lower-case first letter hides the entry while its length, and
  // thus the way to the next one, stays the same.
  first[0] = 'h';
  char* second = FindCommandSwitch(5, "HOST");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  second[0] = 'h';
  EXPECT_EQ(FindCommandSwitch(5, "HOST"), nullptr);
}

TEST(CommandLine, HostQuotesSwitchValuesTheShellUnquoted) {
  char arg0[] = "/opt/vostrak/vostrak";
  char arg1[] = "-ip=127.0.0.2";
  char arg2[] = "-NAME=Two Words";
  char arg3[] = "-karte=\"as written\"";
  char arg4[] = "positional word";
  char* argv[] = {arg0, arg1, arg2, arg3, arg4};
  host::SetProcessArguments(5, argv);
  ParseCommandLine();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"IP=\"127.0.0.2\"", "NAME=\"Two Words\"", "KARTE=\"as written\""}));
}

}  // namespace
