// The datagram network driver: a provider list and eight operations on one UDP
// socket, with defaults that report the network as missing.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/result.h"

constexpr uint32_t NET_ADDRESS_SIZE = 16;
constexpr uint32_t NET_PROVIDER_RECORD_SIZE = 256;
constexpr uint32_t NET_PROVIDER_NAME_UNITS = 120;
constexpr uint16_t NET_GAME_PORT = 929;
constexpr uint32_t NET_RECEIVE_BUFFER_SIZE = 256;

constexpr uint32_t ERROR_SOCKET = 0x2a;
constexpr uint32_t ERROR_NO_NETWORK = 0x2b;

// The IPv4 socket address every datagram operation takes: family 2, port and
// address in network byte order, 8 zero bytes.
struct NetAddress {
  uint16_t family;
  uint8_t port[2];
  uint8_t address[4];
  uint8_t zero[8];
};
static_assert(sizeof(NetAddress) == NET_ADDRESS_SIZE);

struct NetProviderRecord {
  uint32_t words[4];
  char16_t name[NET_PROVIDER_NAME_UNITS];
};
static_assert(sizeof(NetProviderRecord) == NET_PROVIDER_RECORD_SIZE);

struct NetVectorTable {
  const NetProviderRecord* providerList;
  uint32_t providerCount;
  uint32_t selectedProvider;
  Status (*SelectNetProvider)(uint32_t providerIndex);
  void (*ReleaseNetProvider)();
  Status (*OpenDatagramSocket)(uint16_t port);
  void (*CloseDatagramSocket)();
  // The length of the datagram taken; none when nothing is waiting.
  std::optional<uint32_t> (*ReceiveDatagram)(NetAddress* sender, uint32_t capacity, uint8_t* buffer);
  Status (*SendDatagram)(const NetAddress* destination, uint32_t length, const uint8_t* buffer);
  Status (*ResolveNetAddress)(NetAddress* address, const char16_t* hostText);  // fails without a number
  void (*FormatNetAddress)(char16_t* text, const NetAddress* address);
  NetAddress broadcastAddress;
};

extern NetVectorTable NetVectors;

inline uint16_t NetAddressPort(const NetAddress& a) { return uint16_t((a.port[0] << 8) | a.port[1]); }
