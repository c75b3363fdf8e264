/*
 * Provides UDP datagrams over WinSock 1.1 through the NetVectors table. The table starts with
 * defaults that report or imitate a missing network, and InitNetworkDriver replaces them only when
 * the library, all its entries and WSAStartup succeed. OpenDatagramSocket then records the socket,
 * the local address and the broadcast port; sending and receiving use that socket, and
 * ResolveNetAddress borrows the family and port. Open a socket before resolving addresses, or
 * those two fields are 0.
 */
#include "platform/network_driver.h"

#include <cstring>

#include "host/wsock.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/libraries.h"
#include "platform/startup_services.h"
#include "platform/text_conversion.h"

namespace {

// The WinSock 1.1 entries resolved at the start, in this order.
constexpr const char* kEntryNames[] = {
    "accept", "bind", "closesocket", "connect", "getpeername", "getsockname", "getsockopt", "htonl", "htons",
    "inet_addr", "inet_ntoa", "ioctlsocket", "listen", "ntohl", "ntohs", "recv", "recvfrom", "select", "send",
    "sendto", "setsockopt", "shutdown", "socket", "gethostbyaddr", "gethostbyname", "gethostname",
    "getprotobyname", "getprotobynumber", "getservbyname", "getservbyport", "WSAAsyncGetHostByAddr",
    "WSAAsyncGetHostByName", "WSAAsyncGetProtoByName", "WSAAsyncGetProtoByNumber", "WSAAsyncGetServByName",
    "WSAAsyncGetServByPort", "WSAAsyncSelect", "WSACancelAsyncRequest", "WSACancelBlockingCall", "WSACleanup",
    "WSAGetLastError", "WSAIsBlocking", "WSASetBlockingHook", "WSAStartup", "WSAUnhookBlockingHook",
};
constexpr uint32_t kEntryCount = sizeof kEntryNames / sizeof kEntryNames[0];
// The Entry values are positions in kEntryNames, so inserting, removing or reordering a name
// shifts them. This check catches only a changed count, not a changed order.
static_assert(kEntryCount == 45);

enum Entry : uint32_t {
  E_BIND = 1,
  E_CLOSESOCKET = 2,
  E_HTONS = 8,
  E_INET_ADDR = 9,
  E_INET_NTOA = 10,
  E_IOCTLSOCKET = 11,
  E_RECVFROM = 16,
  E_SENDTO = 19,
  E_SETSOCKOPT = 20,
  E_SOCKET = 22,
  E_GETHOSTBYNAME = 24,
  E_WSACLEANUP = 39,
  E_WSAGETLASTERROR = 40,
  E_WSASTARTUP = 43,
};

// Filled by InitNetworkDriver in the order of kEntryNames.
host::FARPROC winsock[kEntryCount];

// The caller supplies the function type and nothing checks it against the entry. Valid only after
// InitNetworkDriver has resolved the entries.
template <class F>
F Call(Entry e) {
  return reinterpret_cast<F>(winsock[e]);
}

constexpr uint16_t WINSOCK_VERSION_1_1 = 0x0101;
constexpr uint32_t IP_SWITCH_LENGTH = 3;  // "IP=" found by its first three characters
constexpr uint32_t MAX_HOST_TEXT = 254;

bool driverRunning = false;
// INVALID_SOCKET means closed. Atomic, so that a close takes the handle out in one step.
std::atomic<host::SOCKET> openSocket{host::INVALID_SOCKET};
// Written by OpenDatagramSocket, with the port in network byte order, and read by
// ResolveNetAddress.
NetAddress boundAddress{};
host::WSADATA startupRecord{};

const NetProviderRecord winsockProvider = {{0, 0, 0, 0}, u"WinSock32 1.1 - UDP"};

// Missing-network defaults.
Status SelectNetProviderStub(uint32_t) { return Failure(ERROR_NO_NETWORK); }
void ReleaseNetProviderStub() {}
// Opening fails with ERROR_NO_NETWORK, whereas sending below reports success and drops the data,
// so a caller without a network gets its error at the open and not at each send.
Status OpenNetSocketStub(uint16_t) { return Failure(ERROR_NO_NETWORK); }
void CloseNetSocketStub() {}
std::optional<uint32_t> ReceiveDatagramStub(NetAddress*, uint32_t, uint8_t*) { return std::nullopt; }
Status SendDatagramStub(const NetAddress*, uint32_t, const uint8_t*) { return Success(); }
Status ResolveNetAddressStub(NetAddress*, const char16_t*) { return Status{true, 0, nullptr}; }
void FormatNetAddressStub(char16_t* text, const NetAddress*) {
  if (text) text[0] = 0;
}

// A byte copy, so NetAddress must keep the field order and size of the WinSock address.
// ReceiveDatagram relies on the same layout in the other direction.
host::SOCKADDR_IN_WIN ToWin(const NetAddress& a) {
  host::SOCKADDR_IN_WIN out;
  std::memcpy(&out, &a, sizeof out);
  return out;
}

// Call it directly after the failing WinSock call, because a later call can replace the last
// error. The code goes into parameter text 0 and the hint into text 1, cut to
// ERROR_PARAMETER_UNITS - 1 characters plus the terminator.
Status WinsockFailure() {
  const int code = Call<int (*)()>(E_WSAGETLASTERROR)();
  KernelVectors.FormatNumber(0x40, 0, 10, 1, NumberValue{uint32_t(code)}, ErrorParameterTexts[0]);
  // A plain reason from the host where it knows one (a privileged port, say).
  const char* hint = host::WSALastErrorHint();
  uint32_t i = 0;
  // Going through uint8_t avoids sign extension: byte 0xE9 becomes 0x00E9 and not 0xFFE9.
  for (; hint[i] && i + 1 < ERROR_PARAMETER_UNITS; ++i) ErrorParameterTexts[1][i] = char16_t(uint8_t(hint[i]));
  ErrorParameterTexts[1][i] = 0;
  return Failure(ERROR_SOCKET);
}

// The local address from the switch IP="...", any address when absent or malformed.
void LocalAddressFromSwitch(uint8_t address[4]) {
  std::memset(address, 0, 4);
  const char* entry = KernelVectors.FindCommandSwitch(IP_SWITCH_LENGTH, "IP=");
  if (entry == nullptr) return;
  const char* value = entry + IP_SWITCH_LENGTH;
  if (*value != '"') return;
  const char* end = std::strchr(value + 1, '"');
  if (end == nullptr || end[1] != '\0' || end - value - 1 > int(MAX_HOST_TEXT)) return;
  char text[MAX_HOST_TEXT + 1];
  std::memcpy(text, value + 1, size_t(end - value - 1));
  text[end - value - 1] = '\0';
  const uint32_t dotted = Call<uint32_t (*)(const char*)>(E_INET_ADDR)(text);
  if (dotted != host::INADDR_NONE_WIN) {
    // inet_addr already returns network byte order, so the bytes are copied without conversion.
    std::memcpy(address, &dotted, 4);
    return;
  }
  // Only the first address of the host is used. The record belongs to WinSock, so the bytes are
  // copied out right away.
  if (const host::HOSTENT_WIN* found = Call<host::HOSTENT_WIN* (*)(const char*)>(E_GETHOSTBYNAME)(text);
      found && found->h_addr_list && found->h_addr_list[0])
    std::memcpy(address, found->h_addr_list[0], 4);
}

// Stores any index unchecked; OpenDatagramSocket does not look at it.
Status SelectNetProvider(uint32_t providerIndex) {
  NetVectors.selectedProvider = providerIndex;
  return Success();
}

void ReleaseNetProvider() {}

// Binds the socket, permits broadcasts and makes it non-blocking. The handle reaches openSocket
// only at the end, so sends and receives never use a half-configured socket.
Status OpenDatagramSocket(uint16_t port) {
  const host::SOCKET s =
      Call<host::SOCKET (*)(int, int, int)>(E_SOCKET)(host::AF_INET_WIN, host::SOCK_DGRAM_WIN, host::IPPROTO_UDP_WIN);
  if (s == host::INVALID_SOCKET) return WinsockFailure();

  NetAddress bound{};
  bound.family = host::AF_INET_WIN;
  const uint16_t networkPort = Call<uint16_t (*)(uint16_t)>(E_HTONS)(port);
  std::memcpy(bound.port, &networkPort, 2);
  LocalAddressFromSwitch(bound.address);
  // Set before the bind, so after a failed open these still hold the address and port that were
  // tried.
  boundAddress = bound;
  NetVectors.broadcastAddress.family = bound.family;
  std::memcpy(NetVectors.broadcastAddress.port, bound.port, 2);

  const host::SOCKADDR_IN_WIN name = ToWin(bound);
  const int32_t on = 1;
  uint32_t nonBlocking = 1;
  // The chain stops at the first call that fails, so the last error belongs to that call.
  if (Call<int (*)(host::SOCKET, const host::SOCKADDR_IN_WIN*, int)>(E_BIND)(s, &name, sizeof name) != 0 ||
      Call<int (*)(host::SOCKET, int, int, const char*, int)>(E_SETSOCKOPT)(
          s, host::SOL_SOCKET_WIN, host::SO_BROADCAST_WIN, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
      Call<int (*)(host::SOCKET, uint32_t, uint32_t*)>(E_IOCTLSOCKET)(s, host::FIONBIO_WIN, &nonBlocking) != 0) {
    // Must come before closesocket, which could overwrite the error code.
    const Status failure = WinsockFailure();
    Call<int (*)(host::SOCKET)>(E_CLOSESOCKET)(s);
    return failure;
  }
  std::memset(NetVectors.broadcastAddress.address, 0xff, 4);
  std::memset(NetVectors.broadcastAddress.zero, 0, 8);
  openSocket.store(s);
  return Success();
}

void CloseDatagramSocket() {
  if (openSocket.load() == host::INVALID_SOCKET) return;
  // The exchange hands the handle to one caller only, so two closes at the same time cannot close
  // it twice.
  const host::SOCKET s = openSocket.exchange(host::INVALID_SOCKET);
  if (s != host::INVALID_SOCKET) Call<int (*)(host::SOCKET)>(E_CLOSESOCKET)(s);
}

// Returns without waiting, as the socket is non-blocking. No datagram waiting and a receive error
// both give nullopt, while an empty datagram gives 0. A datagram larger than capacity also counts
// as an error in WinSock.
std::optional<uint32_t> ReceiveDatagram(NetAddress* sender, uint32_t capacity, uint8_t* buffer) {
  const host::SOCKET s = openSocket.load();
  if (s == host::INVALID_SOCKET || buffer == nullptr) return std::nullopt;
  host::SOCKADDR_IN_WIN from{};
  int fromLength = sizeof from;
  const int n = Call<int (*)(host::SOCKET, char*, int, int, host::SOCKADDR_IN_WIN*, int*)>(E_RECVFROM)(
      s, reinterpret_cast<char*>(buffer), int(capacity), 0, &from, &fromLength);
  if (n < 0) return std::nullopt;
  if (sender) std::memcpy(sender, &from, sizeof *sender);
  return uint32_t(n);
}

// With no open socket the data is dropped and success returned, as in the default routine. A null
// argument fails without updating the error parameter texts.
Status SendDatagram(const NetAddress* destination, uint32_t length, const uint8_t* buffer) {
  const host::SOCKET s = openSocket.load();
  if (s == host::INVALID_SOCKET) return Success();
  if (destination == nullptr || buffer == nullptr) return Failure(ERROR_SOCKET);
  const host::SOCKADDR_IN_WIN to = ToWin(*destination);
  const int n = Call<int (*)(host::SOCKET, const char*, int, int, const host::SOCKADDR_IN_WIN*, int)>(E_SENDTO)(
      s, reinterpret_cast<const char*>(buffer), int(length), 0, &to, sizeof to);
  if (n < 0) return WinsockFailure();
  return Success();
}

// Empty text means the broadcast address, otherwise a numeric address is tried before a host name
// lookup. The port is the one this side bound, so the other side is expected on the same port. The
// result is built in a local and stored last, so a failure leaves the caller's address unchanged.
Status ResolveNetAddress(NetAddress* address, const char16_t* hostText) {
  if (address == nullptr || hostText == nullptr) return Status{true, 0, nullptr};
  char text[MAX_HOST_TEXT + 1];
  if (WideToAnsi(sizeof text, text, hostText).Failed()) return Status{true, 0, nullptr};
  uint8_t ip[4];
  if (text[0] == '\0') {
    std::memcpy(ip, NetVectors.broadcastAddress.address, 4);
  } else if (const uint32_t dotted = Call<uint32_t (*)(const char*)>(E_INET_ADDR)(text);
             dotted != host::INADDR_NONE_WIN) {
    std::memcpy(ip, &dotted, 4);
  } else {
    const host::HOSTENT_WIN* found = Call<host::HOSTENT_WIN* (*)(const char*)>(E_GETHOSTBYNAME)(text);
    if (!found || !found->h_addr_list || !found->h_addr_list[0]) return Status{true, 0, nullptr};
    std::memcpy(ip, found->h_addr_list[0], 4);
  }
  NetAddress out{};
  out.family = boundAddress.family;
  std::memcpy(out.port, boundAddress.port, 2);
  std::memcpy(out.address, ip, 4);
  *address = out;
  return Success();
}

// There is no length parameter, so the buffer must be as large as the 512 passed to AnsiToWide. It
// is emptied first, so each early return after that leaves an empty string.
void FormatNetAddress(char16_t* text, const NetAddress* address) {
  if (text == nullptr) return;
  text[0] = 0;
  if (address == nullptr) return;
  const char* dotted = Call<char* (*)(const uint8_t*)>(E_INET_NTOA)(address->address);
  if (dotted == nullptr) return;
  constexpr uint32_t kTextBytes = 512;
  IgnoreFailure(AnsiToWide(kTextBytes, text, dotted));
}

}  // namespace

NetVectorTable NetVectors = {
    .providerList = nullptr,
    .providerCount = 0,
    .selectedProvider = 0,
    .SelectNetProvider = SelectNetProviderStub,
    .ReleaseNetProvider = ReleaseNetProviderStub,
    .OpenDatagramSocket = OpenNetSocketStub,
    .CloseDatagramSocket = CloseNetSocketStub,
    .ReceiveDatagram = ReceiveDatagramStub,
    .SendDatagram = SendDatagramStub,
    .ResolveNetAddress = ResolveNetAddressStub,
    .FormatNetAddress = FormatNetAddressStub,
    .broadcastAddress = {},
};

// Returns success even without a usable network, so start-up goes on with the default routines.
// The running flag prevents a second WSAStartup.
Status InitNetworkDriver() {
  if (driverRunning) return Success();
  const Result<host::HMODULE> library = LoadTrackedLibrary("WSOCK32");
  if (library.Failed()) return Success();  // no network: the defaults stay
  for (uint32_t i = 0; i < kEntryCount; ++i) {
    // One unresolved name rejects the whole library, even a name that has no Entry value. The
    // table is still untouched here, so the partly filled winsock array is never called through.
    if (ResolveProcAddress(&winsock[i], library.value, kEntryNames[i]).Failed()) {
      IgnoreFailure(FreeTrackedLibrary("WSOCK32"));
      return Success();
    }
  }
  if (Call<int (*)(uint16_t, host::WSADATA*)>(E_WSASTARTUP)(WINSOCK_VERSION_1_1, &startupRecord) != 0) {
    IgnoreFailure(FreeTrackedLibrary("WSOCK32"));
    return Success();
  }
  driverRunning = true;
  NetVectors.SelectNetProvider = SelectNetProvider;
  NetVectors.ReleaseNetProvider = ReleaseNetProvider;
  NetVectors.OpenDatagramSocket = OpenDatagramSocket;
  NetVectors.CloseDatagramSocket = CloseDatagramSocket;
  NetVectors.ReceiveDatagram = ReceiveDatagram;
  NetVectors.SendDatagram = SendDatagram;
  NetVectors.ResolveNetAddress = ResolveNetAddress;
  NetVectors.FormatNetAddress = FormatNetAddress;
  NetVectors.providerList = &winsockProvider;
  NetVectors.providerCount = 1;
  return Success();
}

// WSACleanup pairs with the one successful WSAStartup. Clearing the flag makes a second call do
// nothing and lets InitNetworkDriver start again.
void ShutdownNetworkDriver() {
  if (!driverRunning) return;
  Call<int (*)()>(E_WSACLEANUP)();
  driverRunning = false;
}
