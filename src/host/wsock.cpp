/*
 * Carries IPv4 datagrams between callers that use WinSock types and error codes and the POSIX
 * socket calls. Addresses pass through ToPosix on the way out and FromPosix on the way in, where
 * the port mapping is applied. Failures go through Fail, which keeps code and hint per thread for
 * WSAGetLastError and WSALastErrorHint. WSAStartup must have run before socket(), the one call
 * that checks the shared startup count. With a relay configured, sendto and recvfrom wrap and
 * unwrap each datagram. WsockEntries at the end exposes the calls by name.
 */
#include "host/wsock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// The C library may define these as macros, which would rename ours.
#undef htons
#undef ntohs
#undef htonl
#undef ntohl

namespace host {
namespace {

constexpr uint16_t kGamePort = 929;

// Per thread, so a failure on one thread cannot replace the code another is about to read.
// Successful calls leave it unchanged: it has meaning only right after a failure.
thread_local int lastError = 0;
thread_local const char* lastHint = "";
// Counts WSAStartup calls not yet matched by WSACleanup. Shared by all threads, so it is touched
// only under startupLock.
int startups = 0;
std::mutex startupLock;

// Falls back to 929 unless the whole text is a number from 1 to 65535: "5000" gives 5000, while
// "5000x", "0" and "70000" give 929. The setting is read again on every call.
uint16_t MappedPort() {
  const char* text = std::getenv("VOSTRAK_UDP_PORT");
  if (!text || !*text) return kGamePort;
  char* end = nullptr;
  const long port = std::strtol(text, &end, 10);
  if (*end != '\0' || port <= 0 || port > 65535) return kGamePort;
  return uint16_t(port);
}

// The port bytes are in network order, high byte first: 3 and 161 give 3 * 256 + 161 = 929.
// Working on single bytes makes this independent of the host's byte order.
uint16_t PortOf(const SOCKADDR_IN_WIN& a) { return uint16_t((a.sin_port[0] << 8) | a.sin_port[1]); }
void SetPort(SOCKADDR_IN_WIN& a, uint16_t port) {
  a.sin_port[0] = uint8_t(port >> 8);
  a.sin_port[1] = uint8_t(port);
}

sockaddr_in ToPosix(const SOCKADDR_IN_WIN& a) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  uint16_t port = PortOf(a);
  // Only port 929 is replaced; any other passes unchanged. With a mapping to 5000, a bind or send
  // to 929 really uses 5000.
  if (port == kGamePort) port = MappedPort();
  out.sin_port = ::htons(port);
  std::memcpy(&out.sin_addr.s_addr, a.sin_addr, 4);
  return out;
}

SOCKADDR_IN_WIN FromPosix(const sockaddr_in& a) {
  SOCKADDR_IN_WIN out{};
  out.sin_family = AF_INET_WIN;
  uint16_t port = ::ntohs(a.sin_port);
  // The reverse of ToPosix: with a mapping to 5000, a sender on 5000 is reported as 929. The
  // second test merely skips a replacement that would change nothing.
  if (port == MappedPort() && port != kGamePort) port = kGamePort;
  SetPort(out, port);
  // Both sides hold the address in network order, so the four bytes are copied without swapping.
  std::memcpy(out.sin_addr, &a.sin_addr.s_addr, 4);
  return out;
}

// VOSTRAK_HOST_UDP_RELAY="a.b.c.d:port" (tests): every datagram goes to that
// relay, led by an 8-byte envelope {IPv4 address, port (network order), 0, 0}
// naming its destination; the relay delivers it with an envelope naming the
// source, which is then reported as the sender. Datagrams from anyone but the
// relay are discarded, so the relay alone decides what arrives.
constexpr size_t kEnvelopeBytes = 8;

struct Relay {
  bool on = false;
  sockaddr_in address{};
};

// Any malformed part returns with `on` still false, and datagrams then travel directly. `on` is
// set last, after address and port have both been accepted.
Relay ReadRelay() {
  Relay relay;
  const char* text = std::getenv("VOSTRAK_HOST_UDP_RELAY");
  if (!text || !*text) return relay;
  const char* colon = std::strrchr(text, ':');
  if (!colon || colon == text || colon - text > 15) return relay;
  char host[16] = {};
  std::memcpy(host, text, size_t(colon - text));
  char* end = nullptr;
  const long port = std::strtol(colon + 1, &end, 10);
  if (*end != '\0' || port <= 0 || port > 65535) return relay;
  if (::inet_pton(AF_INET, host, &relay.address.sin_addr) != 1) return relay;
  relay.address.sin_family = AF_INET;
  relay.address.sin_port = ::htons(uint16_t(port));
  relay.on = true;
  return relay;
}

const Relay& TheRelay() {
  // Read once, on first use; the initialisation of a local static is thread-safe. Later changes to
  // the environment have no effect, unlike with the port mapping.
  static const Relay relay = ReadRelay();
  return relay;
}

// Returns SOCKET_ERROR so callers can record and return in one statement. Only the hint's pointer
// is kept, so it must point to text that lives on, such as a literal. The hint is replaced on
// every failure, so an old one never accompanies a new code.
int Fail(int code, const char* hint = "") {
  lastError = code;
  lastHint = hint;
  return SOCKET_ERROR;
}

// Codes not listed here become WSAEINVAL. Take errno before any other call that could change it.
int FromErrno(int e) {
  switch (e) {
    case EAGAIN: return WSAEWOULDBLOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EINTR: return WSAEINTR;
    case EFAULT: return WSAEFAULT;
    default: return WSAEINVAL;
  }
}

bool Started() {
  std::lock_guard lock(startupLock);
  return startups > 0;
}

int Unsupported() { return Fail(WSAEOPNOTSUPP); }

}  // namespace

int WSAStartup(uint16_t version, WSADATA* data) {
  // The low byte is the major version, so 0x0101 is 1.1 and a major version of 0 is refused. This
  // code is returned directly and leaves the last error as it was.
  if ((version & 0xff) < 1) return WSAVERNOTSUPPORTED;
  if (data) {
    std::memset(data, 0, sizeof *data);
    data->wVersion = 0x0101;
    data->wHighVersion = 0x0101;
    std::snprintf(data->szDescription, sizeof data->szDescription, "POSIX sockets");
    // The largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP header.
    data->iMaxUdpDg = 65507;
  }
  std::lock_guard lock(startupLock);
  ++startups;
  return 0;
}

// Only lowers the count; open sockets stay open and must be closed with closesocket.
int WSACleanup() {
  std::lock_guard lock(startupLock);
  if (startups == 0) return Fail(WSANOTINITIALISED);
  --startups;
  return 0;
}

int WSAGetLastError() { return lastError; }
const char* WSALastErrorHint() { return lastHint; }

SOCKET socket(int family, int type, int protocol) {
  // SOCKET_ERROR is -1, which converts to INVALID_SOCKET with all bits set, so the handle itself
  // reports the failure.
  if (!Started()) return SOCKET(Fail(WSANOTINITIALISED));
  if (family != AF_INET_WIN || type != SOCK_DGRAM_WIN || (protocol != 0 && protocol != IPPROTO_UDP_WIN))
    return SOCKET(Fail(WSAEINVAL));
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return SOCKET(Fail(FromErrno(errno)));
  // The handle is the file descriptor itself, which is why the other calls just cast it back to
  // int.
  return SOCKET(fd);
}

int bind(SOCKET s, const SOCKADDR_IN_WIN* name, int nameLength) {
  if (!name || nameLength < int(sizeof *name)) return Fail(WSAEFAULT);
  const sockaddr_in address = ToPosix(*name);
  if (::bind(int(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int e = errno;
    // The port tested is the one after mapping, so the hint appears only when the port really
    // requested from the system is below 1024.
    if ((e == EACCES || e == EPERM) && ::ntohs(address.sin_port) < 1024)
      return Fail(WSAEACCES, "ports below 1024 need privileges here: set VOSTRAK_UDP_PORT on every machine");
    return Fail(FromErrno(e));
  }
  return 0;
}

int setsockopt(SOCKET s, int level, int option, const char* value, int valueLength) {
  if (level != SOL_SOCKET_WIN || option != SO_BROADCAST_WIN || !value || valueLength < 4) return Fail(WSAEINVAL);
  int on = 0;
  // Copied rather than read through a cast, since `value` need not be aligned for an int. Any
  // nonzero value then becomes 1.
  std::memcpy(&on, value, 4);
  on = on != 0;
  if (::setsockopt(int(s), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return Fail(FromErrno(errno));
  return 0;
}

int ioctlsocket(SOCKET s, uint32_t command, uint32_t* argument) {
  if (command != FIONBIO_WIN || !argument) return Fail(WSAEINVAL);
  const int flags = fcntl(int(s), F_GETFL);
  if (flags < 0) return Fail(FromErrno(errno));
  // Changes only O_NONBLOCK and keeps the descriptor's other status flags, which F_SETFL would
  // otherwise overwrite.
  const int wanted = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(int(s), F_SETFL, wanted) != 0) return Fail(FromErrno(errno));
  return 0;
}

int closesocket(SOCKET s) {
  // Every failure to close is reported as WSAENOTSOCK, whatever errno says.
  if (s == INVALID_SOCKET || ::close(int(s)) != 0) return Fail(WSAENOTSOCK);
  return 0;
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, SOCKADDR_IN_WIN* from, int* fromLength) {
  if (!buffer || length < 0 || flags != 0) return Fail(WSAEINVAL);
  sockaddr_in sender{};
  socklen_t senderLength = sizeof sender;
  const Relay& relay = TheRelay();
  if (relay.on) {
    // Room for the envelope on top of the caller's length, so a payload of exactly `length` bytes
    // still fits.
    std::vector<char> wrapped(size_t(length) + kEnvelopeBytes);
    // Skips foreign datagrams until one from the relay arrives or the queue is empty. MSG_DONTWAIT
    // makes an empty queue return at once with WSAEWOULDBLOCK, even on a blocking socket.
    for (;;) {
      // The call overwrites this with the size it stored, so it is reset on each pass.
      senderLength = sizeof sender;
      const ssize_t n = ::recvfrom(int(s), wrapped.data(), wrapped.size(), MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&sender), &senderLength);
      if (n < 0) return Fail(FromErrno(errno));
      if (sender.sin_addr.s_addr != relay.address.sin_addr.s_addr || sender.sin_port != relay.address.sin_port ||
          size_t(n) < kEnvelopeBytes)
        continue;  // not through the relay: never seen
      // MSG_TRUNC makes n the real size. For length 100 the buffer holds 108 bytes: a datagram of
      // 108 yields 100 payload bytes, one of 109 is refused. This must precede the copy, which
      // relies on the payload fitting `buffer`.
      if (size_t(n) > wrapped.size()) return Fail(WSAEMSGSIZE);
      sockaddr_in source{};
      source.sin_family = AF_INET;
      std::memcpy(&source.sin_addr.s_addr, wrapped.data(), 4);
      std::memcpy(&source.sin_port, wrapped.data() + 4, 2);
      const int payload = int(size_t(n) - kEnvelopeBytes);
      std::memcpy(buffer, wrapped.data() + kEnvelopeBytes, size_t(payload));
      // The sender is optional: without room for a whole address the data is still delivered and
      // `from` is left untouched.
      if (from && fromLength && *fromLength >= int(sizeof *from)) {
        *from = FromPosix(source);
        *fromLength = sizeof *from;
      }
      return payload;
    }
  }
  // MSG_TRUNC gives the datagram's real length: one larger than the buffer is
  // discarded whole and reported, never handed over cut.
  const ssize_t n = ::recvfrom(int(s), buffer, size_t(length), MSG_TRUNC | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&sender), &senderLength);
  if (n < 0) return Fail(FromErrno(errno));
  if (n > length) return Fail(WSAEMSGSIZE);
  if (from && fromLength && *fromLength >= int(sizeof *from)) {
    *from = FromPosix(sender);
    *fromLength = sizeof *from;
  }
  return int(n);
}

int sendto(SOCKET s, const char* buffer, int length, int flags, const SOCKADDR_IN_WIN* to, int toLength) {
  if (!buffer || length < 0 || flags != 0 || !to || toLength < int(sizeof *to)) return Fail(WSAEINVAL);
  const sockaddr_in address = ToPosix(*to);
  const Relay& relay = TheRelay();
  if (relay.on) {
    // The zero fill leaves envelope bytes 6 and 7 at 0. The address written is the mapped one,
    // already in network order.
    std::vector<char> wrapped(size_t(length) + kEnvelopeBytes, 0);
    std::memcpy(wrapped.data(), &address.sin_addr.s_addr, 4);
    std::memcpy(wrapped.data() + 4, &address.sin_port, 2);
    std::memcpy(wrapped.data() + kEnvelopeBytes, buffer, size_t(length));
    const ssize_t n = ::sendto(int(s), wrapped.data(), wrapped.size(), 0,
                               reinterpret_cast<const sockaddr*>(&relay.address), sizeof relay.address);
    if (n < 0) return Fail(FromErrno(errno));
    // The count sent includes the envelope, so the caller gets its own payload length instead.
    return length;
  }
  const ssize_t n =
      ::sendto(int(s), buffer, size_t(length), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (n < 0) return Fail(FromErrno(errno));
  return int(n);
}

// The leading :: selects the C library's function; without it this would call itself.
uint16_t htons(uint16_t value) { return ::htons(value); }

uint32_t inet_addr(const char* text) {
  if (!text) return INADDR_NONE_WIN;
  in_addr address{};
  if (::inet_pton(AF_INET, text, &address) != 1) return INADDR_NONE_WIN;
  return address.s_addr;
}

char* inet_ntoa(const uint8_t address[4]) {
  // One buffer per thread: the next call on the same thread overwrites the text, so copy it to
  // keep it. 16 bytes hold the longest address and its terminator.
  thread_local char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
  return text;
}

HOSTENT_WIN* gethostbyname(const char* name) {
  if (!name) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return nullptr;
  // The result points into these per-thread objects, so the caller frees nothing and the next call
  // on the same thread replaces it.
  thread_local char addressBytes[4];
  thread_local char* addressList[2];
  thread_local char* noAliases[1];
  thread_local HOSTENT_WIN entry;
  // Takes only the first address found, and must copy it before the list is freed. The cast holds
  // because the hints ask for AF_INET alone.
  std::memcpy(addressBytes, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr, 4);
  ::freeaddrinfo(found);
  addressList[0] = addressBytes;
  addressList[1] = nullptr;
  noAliases[0] = nullptr;
  // The name is left null and the alias list is empty; only the address fields carry a result.
  entry = HOSTENT_WIN{nullptr, noAliases, AF_INET_WIN, 4, addressList};
  return &entry;
}

namespace {
// Erases the signature so that differently typed functions fit one table; a caller must convert
// back to the type that belongs to the name.
template <class F>
FARPROC Entry(F f) {
  return reinterpret_cast<FARPROC>(f);
}
}  // namespace

// Inside this namespace the plain names mean the functions above, not the POSIX ones. Keep
// WsockEntryCount in step when adding or removing a row: too many rows do not compile, while too
// few leave zeroed entries at the end.
const StandInEntry WsockEntries[WsockEntryCount] = {
    {"accept", Entry(Unsupported)},
    {"bind", Entry(bind)},
    {"closesocket", Entry(closesocket)},
    {"connect", Entry(Unsupported)},
    {"getpeername", Entry(Unsupported)},
    {"getsockname", Entry(Unsupported)},
    {"getsockopt", Entry(Unsupported)},
    {"htonl", Entry(Unsupported)},
    {"htons", Entry(htons)},
    {"inet_addr", Entry(inet_addr)},
    {"inet_ntoa", Entry(inet_ntoa)},
    {"ioctlsocket", Entry(ioctlsocket)},
    {"listen", Entry(Unsupported)},
    {"ntohl", Entry(Unsupported)},
    {"ntohs", Entry(Unsupported)},
    {"recv", Entry(Unsupported)},
    {"recvfrom", Entry(recvfrom)},
    {"select", Entry(Unsupported)},
    {"send", Entry(Unsupported)},
    {"sendto", Entry(sendto)},
    {"setsockopt", Entry(setsockopt)},
    {"shutdown", Entry(Unsupported)},
    {"socket", Entry(socket)},
    {"gethostbyaddr", Entry(Unsupported)},
    {"gethostbyname", Entry(gethostbyname)},
    {"gethostname", Entry(Unsupported)},
    {"getprotobyname", Entry(Unsupported)},
    {"getprotobynumber", Entry(Unsupported)},
    {"getservbyname", Entry(Unsupported)},
    {"getservbyport", Entry(Unsupported)},
    {"WSAAsyncGetHostByAddr", Entry(Unsupported)},
    {"WSAAsyncGetHostByName", Entry(Unsupported)},
    {"WSAAsyncGetProtoByName", Entry(Unsupported)},
    {"WSAAsyncGetProtoByNumber", Entry(Unsupported)},
    {"WSAAsyncGetServByName", Entry(Unsupported)},
    {"WSAAsyncGetServByPort", Entry(Unsupported)},
    {"WSAAsyncSelect", Entry(Unsupported)},
    {"WSACancelAsyncRequest", Entry(Unsupported)},
    {"WSACancelBlockingCall", Entry(Unsupported)},
    {"WSACleanup", Entry(WSACleanup)},
    {"WSAGetLastError", Entry(WSAGetLastError)},
    {"WSAIsBlocking", Entry(Unsupported)},
    {"WSASetBlockingHook", Entry(Unsupported)},
    {"WSAStartup", Entry(WSAStartup)},
    {"WSAUnhookBlockingHook", Entry(Unsupported)},
};

}  // namespace host
