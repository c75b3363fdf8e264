// The transport's 64-bit block cipher: 16 Feistel-like rounds over two 32-bit
// halves, block-chained, with 8 nibble substitution tables selected by the
// round key's nibbles. Every peer uses the same tables and the same key.
#pragma once

#include <cstdint>

constexpr uint32_t NET_KEY_BYTES = 64;
constexpr uint32_t NET_CIPHER_ROUNDS = 16;
constexpr uint32_t NET_CIPHER_BLOCK = 8;
constexpr uint32_t NET_SUBSTITUTION_TABLES = 8;
constexpr uint32_t NET_SUBSTITUTION_ENTRIES = 256;  // 16 rows (key nibble) x 16 nibbles

// The registry value that replaces the built-in key: 128 hex digits, beside the
// installer's "CD" value.
inline constexpr char NET_KEY_REGISTRY_KEY[] = "Software\\Orbwerk\\Vostrak";
inline constexpr char NET_KEY_REGISTRY_VALUE[] = "NetKey";
constexpr uint32_t NET_KEY_HEX_DIGITS = 2 * NET_KEY_BYTES;

// 16 round keys of 32 bits, little-endian in the 64 bytes.
struct NetKeyBlock {
  uint8_t bytes[NET_KEY_BYTES];
};
static_assert(sizeof(NetKeyBlock) == NET_KEY_BYTES);

extern const NetKeyBlock NetDefaultKey;
// The key in use. Written only before the receive poll is installed.
extern NetKeyBlock NetTransportKey;

// Whole 8-byte blocks only; a remainder below 8 bytes is neither read nor
// written. destination may equal source.
void EncipherBlocks(const NetKeyBlock& key, uint8_t* destination, uint32_t length, const uint8_t* source);
void DecipherBlocks(const NetKeyBlock& key, uint8_t* destination, uint32_t length, const uint8_t* source);

// 128 hex digits (either case) into a key; false, key untouched, otherwise.
bool ParseNetKeyText(const char* text, uint32_t length, NetKeyBlock* key);
// NetTransportKey := the registry's "NetKey" when it is well-formed, else the default.
void LoadNetTransportKey();
