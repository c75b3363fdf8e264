/*
 * Sends real UDP datagrams over loopback between the driver, called through the NetVectors table,
 * and plain sockets that act as the other side. The order of setup matters: imports are resolved
 * first, InitNetworkDriver then fills the table, and the command line is parsed before a socket is
 * opened, since the -ip switch picks the bound address. The table, the command line and the
 * environment are shared by the whole process, so tests put back what they change. The last test
 * runs the same calls with the socket library absent.
 */
#include "platform/network_driver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/kernel.h"
#include "host/libraries.h"
#include "platform/error_vectors.h"
#include "platform/program_entry.h"
#include "platform/startup_services.h"

namespace {

// The table as it is before any start (constant-initialised, so safe to copy here).
const NetVectorTable kDefaultNetVectors = NetVectors;

// Ports for the tests: high, and apart per process so parallel runs do not meet.
uint16_t TestPort(int n) { return uint16_t(20000 + (getpid() % 4000) * 4 + n); }

// Family 2 is AF_INET and the port is stored high byte first: 4711 = 0x1267 becomes 0x12, 0x67.
// The unused bytes are zeroed, which lets a test compare whole addresses with memcmp.
NetAddress Address(const char* dotted, uint16_t port) {
  NetAddress a{};
  a.family = 2;
  a.port[0] = uint8_t(port >> 8);
  a.port[1] = uint8_t(port);
  inet_pton(AF_INET, dotted, a.address);
  return a;
}

// A plain POSIX peer bound to a loopback address of its own.
struct Peer {
  int fd = -1;
  // Binding to a separate 127.x address lets a peer use the same port number as the driver without
  // a clash.
  explicit Peer(const char* dotted, uint16_t port) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, dotted, &a.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << dotted;
  }
  ~Peer() { close(fd); }
  void SendTo(const char* dotted, uint16_t port, const std::string& bytes) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, dotted, &a.sin_addr);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // Waits at most two seconds, so a lost datagram fails the test instead of hanging it. The text
  // for no datagram differs from the empty string that an empty datagram gives.
  std::string Receive(sockaddr_in* from = nullptr) const {
    char buffer[512];
    socklen_t length = sizeof(sockaddr_in);
    sockaddr_in sender{};
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
    if (from) *from = sender;
    return n < 0 ? std::string("<none>") : std::string(buffer, size_t(n));
  }
};

// Takes effect on the next OpenDatagramSocket, so call it before opening.
void UseSwitches(const char* line) {
  host::SetCommandLineText(line);
  ParseCommandLine();
}

// ReceiveDatagram returns at once when nothing is there, so this tries up to 200 times with 5 ms
// between, about a second. An empty result may also mean a dropped datagram, and the retry then
// moves on to the next one.
std::optional<uint32_t> ReceiveWithin(NetAddress* sender, uint32_t capacity, uint8_t* buffer) {
  std::optional<uint32_t> r;
  for (int i = 0; i < 200; ++i) {
    r = NetVectors.ReceiveDatagram(sender, capacity, buffer);
    if (r) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return r;
}

class NetworkDriverTest : public ::testing::Test {
 protected:
  // The absence setting is cleared and reloaded before imports are resolved, or the socket library
  // would still count as missing. The bare command line removes an -ip switch left by an earlier
  // test.
  void SetUp() override {
    unsetenv("VOSTRAK_HOST_ABSENT");
    host::ReloadAbsentLibraries();
    ASSERT_TRUE(ResolveStaticImports().Ok());
    ASSERT_TRUE(InitNetworkDriver().Ok());
    ASSERT_EQ(NetVectors.providerCount, 1u);
    UseSwitches("vostrak");
  }
  // Goes backwards through the setup: the socket needs the driver and the driver needs the
  // library. Closing also happens for tests that opened no socket or have already closed it.
  void TearDown() override {
    NetVectors.CloseDatagramSocket();
    ShutdownNetworkDriver();
    FreeAllLibraries();
  }
};

TEST_F(NetworkDriverTest, OneProviderNamedAsTheFrontEndShowsIt) {
  EXPECT_EQ(std::u16string(NetVectors.providerList[0].name), u"WinSock32 1.1 - UDP");
  EXPECT_TRUE(NetVectors.SelectNetProvider(0).Ok());
  EXPECT_EQ(NetVectors.selectedProvider, 0u);
}

TEST_F(NetworkDriverTest, TwoLoopbackAddressesExchangeDatagrams) {
  UseSwitches("vostrak -ip=\"127.0.0.1\"");
  const uint16_t port = TestPort(0);
  ASSERT_TRUE(NetVectors.OpenDatagramSocket(port).Ok());
  Peer peer("127.0.0.2", port);

  const NetAddress to = Address("127.0.0.2", port);
  const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_TRUE(NetVectors.SendDatagram(&to, sizeof hello, hello).Ok());
  sockaddr_in from{};
  EXPECT_EQ(peer.Receive(&from), "hello");
  char fromText[16];
  inet_ntop(AF_INET, &from.sin_addr, fromText, sizeof fromText);
  EXPECT_STREQ(fromText, "127.0.0.1");  // bound to the switch's address

  peer.SendTo("127.0.0.1", port, "reply");
  NetAddress sender{};
  uint8_t buffer[NET_RECEIVE_BUFFER_SIZE];
  const std::optional<uint32_t> got = ReceiveWithin(&sender, sizeof buffer, buffer);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), *got), "reply");
  EXPECT_EQ(sender.family, 2);
  // The peer is bound to the same port number, so its datagrams carry it as the sender's port.
  EXPECT_EQ(NetAddressPort(sender), port);
  char16_t senderText[32];
  NetVectors.FormatNetAddress(senderText, &sender);
  EXPECT_EQ(std::u16string(senderText), u"127.0.0.2");
  EXPECT_FALSE(NetVectors.ReceiveDatagram(&sender, sizeof buffer, buffer).has_value());  // nothing more
}

TEST_F(NetworkDriverTest, ADatagramLargerThanTheBufferIsDroppedNotCut) {
  UseSwitches("vostrak -ip=\"127.0.0.1\"");
  const uint16_t port = TestPort(1);
  ASSERT_TRUE(NetVectors.OpenDatagramSocket(port).Ok());
  Peer peer("127.0.0.3", port);
  peer.SendTo("127.0.0.1", port, std::string(300, 'x'));
  peer.SendTo("127.0.0.1", port, "small");
  uint8_t buffer[NET_RECEIVE_BUFFER_SIZE];
  NetAddress sender{};
  // Gives both datagrams time to arrive, so the empty result below comes from the drop and not
  // from an empty queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // One call uses up the large datagram and reports nothing; it does not go on to the small one,
  // which the next call delivers.
  EXPECT_FALSE(NetVectors.ReceiveDatagram(&sender, sizeof buffer, buffer).has_value());
  const std::optional<uint32_t> next = ReceiveWithin(&sender, sizeof buffer, buffer);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), *next), "small");
}

// The value must stand in quotes with nothing after the closing one. Otherwise the switch is
// ignored and the socket is bound to every local address, 0.0.0.0.
TEST_F(NetworkDriverTest, TheIpSwitchCountsOnlyWhenQuotedExactly) {
  struct Case {
    const char* line;
    const char* bound;
  };
  const Case cases[] = {
      {"vostrak -ip=\"127.0.0.5\"", "127.0.0.5"},
      {"vostrak -ip=127.0.0.5", "0.0.0.0"},  // the host's quoting is bypassed here: the raw line
      {"vostrak -ip=\"127.0.0.5\"x", "0.0.0.0"},
      {"vostrak -ip=\"localhost\"", "127.0.0.1"},
      {"vostrak", "0.0.0.0"},
  };
  const uint16_t port = TestPort(2);
  for (const Case& c : cases) {
    UseSwitches(c.line);
    ASSERT_TRUE(NetVectors.OpenDatagramSocket(port).Ok()) << c.line;
    // The bound address shows in what a datagram to ourselves reports as sender.
    Peer probe("127.0.0.9", TestPort(3));
    probe.SendTo(std::string(c.bound) == "0.0.0.0" ? "127.0.0.1" : c.bound, port, "?");
    NetAddress sender{};
    uint8_t buffer[16];
    // Takes the probe's datagram off the queue, so the next receive reports the driver's own
    // address as sender.
    ASSERT_TRUE(ReceiveWithin(&sender, sizeof buffer, buffer).has_value()) << c.line;
    const NetAddress self = Address(std::string(c.bound) == "0.0.0.0" ? "127.0.0.1" : c.bound, port);
    const uint8_t ping[] = {'!'};
    ASSERT_TRUE(NetVectors.SendDatagram(&self, 1, ping).Ok());
    ASSERT_TRUE(ReceiveWithin(&sender, sizeof buffer, buffer).has_value()) << c.line;
    char16_t text[32];
    NetVectors.FormatNetAddress(text, &sender);
    const std::u16string expected = std::string(c.bound) == "0.0.0.0" ? u"127.0.0.1" : [&] {
      std::u16string s;
      for (const char* p = c.bound; *p; ++p) s += char16_t(*p);
      return s;
    }();
    EXPECT_EQ(std::u16string(text), expected) << c.line;
    // Every case opens the same port, so it must be free again before the next one.
    NetVectors.CloseDatagramSocket();
  }
}

TEST_F(NetworkDriverTest, ResolveCarriesTheOwnPortAndEmptyMeansBroadcast) {
  const uint16_t port = TestPort(2);
  ASSERT_TRUE(NetVectors.OpenDatagramSocket(port).Ok());
  NetAddress a{};
  // The empty name gives the broadcast address, with the port the socket was opened on, since the
  // text has no place for one.
  ASSERT_TRUE(NetVectors.ResolveNetAddress(&a, u"").Ok());
  const NetAddress broadcast = Address("255.255.255.255", port);
  EXPECT_EQ(std::memcmp(&a, &broadcast, sizeof a), 0);
  ASSERT_TRUE(NetVectors.ResolveNetAddress(&a, u"10.0.0.5").Ok());
  const NetAddress ten = Address("10.0.0.5", port);
  EXPECT_EQ(std::memcmp(&a, &ten, sizeof a), 0);
  // The .invalid domain is reserved and does not resolve, so this fails with or without a network.
  EXPECT_TRUE(NetVectors.ResolveNetAddress(&a, u"no-such-host.invalid").Failed());
  char16_t text[32];
  const NetAddress any = Address("10.0.0.5", 4711);
  NetVectors.FormatNetAddress(text, &any);
  EXPECT_EQ(std::u16string(text), u"10.0.0.5");
}

TEST_F(NetworkDriverTest, ThePrivilegedGamePortMapsThroughTheHostSetting) {
  const uint16_t mapped = TestPort(3);
  // Set before the socket is opened, so that opening NET_GAME_PORT binds the mapped port, which
  // needs no special rights.
  setenv("VOSTRAK_UDP_PORT", std::to_string(mapped).c_str(), 1);
  UseSwitches("vostrak -ip=\"127.0.0.1\"");
  ASSERT_TRUE(NetVectors.OpenDatagramSocket(NET_GAME_PORT).Ok());
  Peer peer("127.0.0.4", mapped);
  peer.SendTo("127.0.0.1", mapped, "on 929");
  NetAddress sender{};
  uint8_t buffer[32];
  ASSERT_TRUE(ReceiveWithin(&sender, sizeof buffer, buffer).has_value());
  EXPECT_EQ(NetAddressPort(sender), NET_GAME_PORT);  // the game sees its own port
  // The mapping works on sending too: the datagram is addressed to the game port but reaches the
  // peer on the mapped one. Its two bytes are the start of the text just received.
  const NetAddress back = Address("127.0.0.4", NET_GAME_PORT);
  ASSERT_TRUE(NetVectors.SendDatagram(&back, 2, buffer).Ok());
  EXPECT_EQ(peer.Receive(), "on");
  unsetenv("VOSTRAK_UDP_PORT");
}

// Does not use the fixture, whose setup demands one provider. The table is put back to its
// defaults first, because entries filled in by an earlier start would hide the stubs.
TEST(NetworkDriverMissing, WithoutTheLibraryTheStubsReportNoNetwork) {
  setenv("VOSTRAK_HOST_ABSENT", "WSOCK32", 1);
  host::ReloadAbsentLibraries();
  ASSERT_TRUE(ResolveStaticImports().Ok());
  const NetVectorTable saved = NetVectors;
  ShutdownNetworkDriver();
  NetVectors = kDefaultNetVectors;
  EXPECT_TRUE(InitNetworkDriver().Ok());
  EXPECT_EQ(NetVectors.providerCount, 0u);
  {
    EXPECT_EQ(NetVectors.SelectNetProvider(0).error, ERROR_NO_NETWORK);
    EXPECT_EQ(NetVectors.OpenDatagramSocket(NET_GAME_PORT).error, ERROR_NO_NETWORK);
    uint8_t buffer[8];
    NetAddress a{};
    EXPECT_FALSE(NetVectors.ReceiveDatagram(&a, sizeof buffer, buffer).has_value());
    // Sending reports success although nothing goes out, while selecting, opening and resolving
    // fail.
    EXPECT_TRUE(NetVectors.SendDatagram(&a, sizeof buffer, buffer).Ok());
    EXPECT_TRUE(NetVectors.ResolveNetAddress(&a, u"127.0.0.1").Failed());
    // Starts with a letter so that the check proves the stub writes the terminator itself.
    char16_t text[4] = {u'x'};
    NetVectors.FormatNetAddress(text, &a);
    EXPECT_EQ(text[0], 0);
  }
  // Later tests in this process share the table, so the saved one and the environment are
  // restored.
  NetVectors = saved;
  unsetenv("VOSTRAK_HOST_ABSENT");
  host::ReloadAbsentLibraries();
  FreeAllLibraries();
}

}  // namespace
