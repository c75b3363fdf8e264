// A network game set up from the switches through the set-up pages, two
// instances of the real binary on one shared virtual clock: the client's
// game folder lacks the level, so the host sends it the level and its field;
// both pass the catalogue, slots and briefing pages and play alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_game.h"
#include "support/temp_folder.h"
#include "support/udp_relay.h"

namespace {

namespace fs = std::filesystem;

// Under the sanitizers a shorter game.
#if defined(VOSTRAK_E2E_SHORT_FORMS) || defined(__SANITIZE_ADDRESS__)
constexpr int kSteps = 100;
#else
constexpr int kSteps = 400;
#endif
constexpr int kTimeoutMs = 300000;

using test_support::ReadText;

size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// A game folder of its own: the program (a hard link, so it finds its data
// beside it here), every other entry linked to the built folder's, the level
// folder's files linked one by one except the `dropped` level and field, and
// a player picture named after the player.
void MakeGameFolder(const fs::path& folder, const std::string& dropped, const std::string& player) {
  const fs::path game = VOSTRAK_GAME_DIR;
  for (const fs::directory_entry& entry : fs::directory_iterator(game)) {
    const std::string name = entry.path().filename().string();
    if (name == "level" || name == "vostrak" || name == "vostrak.dat" || name == "save") continue;
    fs::create_symlink(entry.path(), folder / name);
  }
  std::error_code linked;
  fs::create_hard_link(game / "vostrak", folder / "vostrak", linked);
  if (linked) fs::copy_file(game / "vostrak", folder / "vostrak");
  fs::copy_file(game / "vostrak.dat", folder / "vostrak.dat");
  fs::copy_file(game / "Hugo.pcx", folder / (player + ".pcx"));
  fs::create_directory(folder / "level");
  for (const fs::directory_entry& entry : fs::directory_iterator(game / "level")) {
    const std::string name = entry.path().filename().string();
    if (name != dropped + ".lev" && name != dropped + ".fld") fs::create_symlink(entry.path(), folder / "level" / name);
  }
  if (dropped.empty()) return;
  // The level list without the dropped level's entry.
  fs::remove(folder / "level" / "level.dat");
  const std::string cattool = (game.parent_path() / "cattool").string();
  const std::string text = (folder / "levels.txt").string();
  ASSERT_EQ(std::system((cattool + " --text levels " + (game / "level" / "level.dat").string() + " > " + text).c_str()), 0);
  std::string kept;
  std::ifstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(" " + dropped + ". ") == std::string::npos) kept += line + "\n";
  in.close();
  ASSERT_NE(kept.find("test02."), std::string::npos);
  std::ofstream(text) << kept;
  ASSERT_EQ(std::system((cattool + " levels " + text + " " + (folder / "level" / "level.dat").string()).c_str()), 0);
}

TEST(NetworkPagesEndToEnd, TheClientLackingTheLevelGetsItAndBothPlayAlike) {
  test_support::TempFolder folder;
  const fs::path hostFolder = folder.Join("host"), clientFolder = folder.Join("client");
  fs::create_directories(hostFolder);
  fs::create_directories(clientFolder);
  MakeGameFolder(hostFolder, "", "a");
  MakeGameFolder(clientFolder, "test01", "b");
  ASSERT_FALSE(fs::exists(clientFolder / "level" / "test01.lev"));
  const int port = test_support::FreeLoopbackPort(2);
  ASSERT_NE(port, 0);
  const std::string clock = "netpages-" + std::to_string(getpid());

  auto start = [&](bool host) {
    test_support::GameOptions options;
    const fs::path own = host ? hostFolder : clientFolder;
    options.binary = (own / "vostrak").string();
    options.workingFolder = own.string();
    options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "shared:" + clock;
    options.environment["VOSTRAK_HOST_FRAME_MS"] = "40";
    options.environment["VOSTRAK_UDP_PORT"] = std::to_string(port);
    options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(host ? "a.hash" : "b.hash");
    // The host plays one turn past the client, so the client has its last turn.
    options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(host ? kSteps + 4 : kSteps);
    if (host)
      options.arguments = {"-NOINTRO", "-IP=127.0.0.1", "-HOST", "-NAME=\"a\"", "-SPIELER=\"2\"", "-SPIEL=\"g\"",
                           "-NETZWERK=\"2\"", "-KARTE=\"test01\""};
    else
      options.arguments = {"-NOINTRO", "-IP=127.0.0.2", "-CLIENT=\"127.0.0.1\"", "-NAME=\"b\""};
    options.inputScript = test_support::NetworkStartKeys(host, 2);
    options.timeoutMs = kTimeoutMs;
    return test_support::StartGame(options);
  };
  test_support::RunningGame client = start(false);
  test_support::RunningGame host = start(true);
  const test_support::GameRun hostRun = test_support::WaitGame(host, kTimeoutMs);
  const test_support::GameRun clientRun = test_support::WaitGame(client, kTimeoutMs);
  fs::remove("/dev/shm/vostrak-clock-" + clock);

  EXPECT_EQ(hostRun.exitCode, 0) << hostRun.output;
  EXPECT_EQ(clientRun.exitCode, 0) << clientRun.output;
  const std::string hostHashes = ReadText(folder.Join("a.hash"));
  const std::string clientHashes = ReadText(folder.Join("b.hash"));
  EXPECT_EQ(Lines(clientHashes), size_t(kSteps));
  EXPECT_EQ(hostHashes.substr(0, clientHashes.size()), clientHashes);
  // The level and its field came by the transfer, into memory only.
  for (const char* name : {"test01.lev", "test01.fld"}) EXPECT_FALSE(fs::exists(clientFolder / "level" / name)) << name;
}

}  // namespace
