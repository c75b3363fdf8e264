// Stand-in for the WinSock 1.1 library "WSOCK32": the datagram calls the game
// makes, over POSIX sockets. Entry points the game resolves but never calls
// answer with an error.
//
// Ports below 1024 need privileges on Linux. VOSTRAK_UDP_PORT=P maps the game's
// port 929 to P in both directions (bind, send, and the sender of a receive), so
// every machine of a game that sets the same P talks as if on 929.
#pragma once

#include <cstdint>

#include "host/libraries.h"

namespace host {

using SOCKET = uintptr_t;
constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
constexpr int SOCKET_ERROR = -1;

constexpr int AF_INET_WIN = 2;
constexpr int SOCK_DGRAM_WIN = 2;
constexpr int IPPROTO_UDP_WIN = 17;
constexpr int SOL_SOCKET_WIN = 0xffff;
constexpr int SO_BROADCAST_WIN = 0x0020;
constexpr uint32_t FIONBIO_WIN = 0x8004667e;
constexpr uint32_t INADDR_NONE_WIN = 0xffffffffu;

// Error codes as WinSock reports them.
enum : int {
  WSAEINTR = 10004,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEWOULDBLOCK = 10035,
  WSAENOTSOCK = 10038,
  WSAEMSGSIZE = 10040,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETUNREACH = 10051,
  WSAENOBUFS = 10055,
  WSAEOPNOTSUPP = 10045,
  WSASYSNOTREADY = 10091,
  WSAVERNOTSUPPORTED = 10092,
  WSANOTINITIALISED = 10093,
};

// The 16-byte IPv4 socket address: family, port and address in network order, 8 zeros.
struct SOCKADDR_IN_WIN {
  uint16_t sin_family;
  uint8_t sin_port[2];
  uint8_t sin_addr[4];
  uint8_t sin_zero[8];
};
static_assert(sizeof(SOCKADDR_IN_WIN) == 16);

struct WSADATA {
  uint16_t wVersion;
  uint16_t wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
  uint16_t iMaxSockets;
  uint16_t iMaxUdpDg;
  char* lpVendorInfo;
};

struct HOSTENT_WIN {
  char* h_name;
  char** h_aliases;
  int16_t h_addrtype;
  int16_t h_length;
  char** h_addr_list;
};

int WSAStartup(uint16_t version, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
SOCKET socket(int family, int type, int protocol);
int bind(SOCKET s, const SOCKADDR_IN_WIN* name, int nameLength);
int setsockopt(SOCKET s, int level, int option, const char* value, int valueLength);
int ioctlsocket(SOCKET s, uint32_t command, uint32_t* argument);
int closesocket(SOCKET s);
int recvfrom(SOCKET s, char* buffer, int length, int flags, SOCKADDR_IN_WIN* from, int* fromLength);
int sendto(SOCKET s, const char* buffer, int length, int flags, const SOCKADDR_IN_WIN* to, int toLength);
uint16_t htons(uint16_t value);
uint32_t inet_addr(const char* text);  // network order; INADDR_NONE_WIN when not dotted IPv4
char* inet_ntoa(const uint8_t address[4]);
HOSTENT_WIN* gethostbyname(const char* name);

// Host-side: a plain-language reason for the last error, for the error's parameters.
const char* WSALastErrorHint();

// The library's entry table for the stand-in library list.
inline constexpr uint32_t WsockEntryCount = 45;
extern const StandInEntry WsockEntries[WsockEntryCount];

}  // namespace host
