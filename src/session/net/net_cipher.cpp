/*
 * Enciphers and deciphers data in chained blocks of two 32-bit halves, using keyed nibble
 * substitution tables built at compile time. EncipherBlocks runs its rounds through RoundFunction;
 * DecipherBlocks undoes them in reverse order through InverseRoundFunction. LoadNetTransportKey
 * sets the shared NetTransportKey to the built-in default, then to a registry value if
 * ParseNetKeyText accepts it. Two machines can read each other's blocks only with the same key and
 * tables.
 */
#include "session/net/net_cipher.h"

#include <array>

#include "platform/bytes.h"
#include "platform/libraries.h"

namespace {

using Table = std::array<std::array<uint8_t, NET_SUBSTITUTION_ENTRIES>, NET_SUBSTITUTION_TABLES>;

// Each row a permutation of 0..15, shuffled by a fixed generator so that the
// set is the same in every build.
constexpr Table MakeForwardTables() {
  Table t{};
  // The state runs on through all rows, so each row gets its own shuffle. Changing the seed or the
  // loop order changes the tables, and with them every enciphered block.
  uint32_t state = 0x5ab1e7a5u;
  for (uint32_t j = 0; j < NET_SUBSTITUTION_TABLES; ++j) {
    for (uint32_t row = 0; row < 16; ++row) {
      uint8_t* r = &t[j][row * 16];
      for (uint32_t i = 0; i < 16; ++i) r[i] = uint8_t(i);
      // Each step swaps entry i with one at 0 to i; swapping keeps every value present exactly
      // once.
      for (uint32_t i = 15; i > 0; --i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const uint32_t pick = state % (i + 1);
        const uint8_t swap = r[i];
        r[i] = r[pick];
        r[pick] = swap;
      }
    }
  }
  return t;
}

constexpr Table MakeInverseTables(const Table& forward) {
  Table t{};
  // Where a forward row turns 3 into 9, the inverse row holds 3 at 9.
  for (uint32_t j = 0; j < NET_SUBSTITUTION_TABLES; ++j)
    for (uint32_t row = 0; row < 16; ++row)
      for (uint32_t i = 0; i < 16; ++i) t[j][row * 16 + forward[j][row * 16 + i]] = uint8_t(i);
  return t;
}

constexpr Table kForward = MakeForwardTables();
constexpr Table kInverse = MakeInverseTables(kForward);

constexpr bool RowsArePermutations(const Table& t) {
  for (uint32_t j = 0; j < NET_SUBSTITUTION_TABLES; ++j)
    for (uint32_t row = 0; row < 16; ++row) {
      uint32_t seen = 0;
      for (uint32_t i = 0; i < 16; ++i) seen |= 1u << t[j][row * 16 + i];
      if (seen != 0xffff) return false;
    }
  return true;
}
static_assert(RowsArePermutations(kForward) && RowsArePermutations(kInverse));

// Nibble j of L and of K select S_j's entry, which lands in nibble 7 - j.
uint32_t RoundFunction(uint32_t value, uint32_t roundKey) {
  uint32_t out = 0;
  for (uint32_t j = 0; j < 8; ++j) {
    const uint32_t k = (roundKey >> (4 * j)) & 15;
    const uint32_t v = (value >> (4 * j)) & 15;
    // For j = 0, key nibble 2 and value nibble 5 pick entry 37, and the result goes to bits 28 to
    // 31.
    out |= uint32_t(kForward[j][k * 16 + v]) << (4 * (7 - j));
  }
  return out;
}

uint32_t InverseRoundFunction(uint32_t mixed, uint32_t roundKey) {
  uint32_t out = 0;
  for (uint32_t j = 0; j < 8; ++j) {
    const uint32_t k = (roundKey >> (4 * j)) & 15;
    const uint32_t v = (mixed >> (4 * (7 - j))) & 15;
    out |= uint32_t(kInverse[j][k * 16 + v]) << (4 * j);
  }
  return out;
}

// Round 3 reads bytes 12 to 15, so the key must hold four bytes for every round.
uint32_t RoundKey(const NetKeyBlock& key, uint32_t round) { return ReadU32(key.bytes + 4 * round); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const NetKeyBlock NetDefaultKey = {{
    0x3c, 0x9e, 0x51, 0xd4, 0x07, 0x6b, 0xa2, 0xf8, 0x1d, 0x84, 0xc6, 0x2f, 0x93, 0x58, 0xe0, 0x7a,
    0xb5, 0x0c, 0x6e, 0x41, 0xfa, 0x27, 0x99, 0xd3, 0x62, 0xbe, 0x15, 0x8c, 0x4a, 0xf1, 0x36, 0xa7,
    0xe9, 0x50, 0x2b, 0xc4, 0x7f, 0x13, 0x88, 0x6d, 0xd6, 0x3a, 0xa1, 0x5e, 0x04, 0xcb, 0x97, 0x22,
    0x4f, 0xe6, 0x79, 0xb0, 0x18, 0x8d, 0xc2, 0x35, 0xab, 0x64, 0xf7, 0x0e, 0x59, 0x9a, 0x2c, 0xd1,
}};

NetKeyBlock NetTransportKey = NetDefaultKey;

// Chaining starts from zero in each call, so a message deciphers without the ones before it. A
// tail shorter than a block is neither read nor written.
void EncipherBlocks(const NetKeyBlock& key, uint8_t* destination, uint32_t length, const uint8_t* source) {
  uint32_t chainLeft = 0, chainRight = 0;
  for (uint32_t at = 0; at + NET_CIPHER_BLOCK <= length; at += NET_CIPHER_BLOCK) {
    uint32_t left = ReadU32(source + at) ^ chainLeft;
    uint32_t right = ReadU32(source + at + 4) ^ chainRight;
    for (uint32_t round = 0; round < NET_CIPHER_ROUNDS; ++round) {
      const uint32_t mixed = right ^ RoundFunction(left, RoundKey(key, round));
      left = right;
      right = mixed;
    }
    WriteU32(destination + at, left);
    WriteU32(destination + at + 4, right);
    chainLeft = left;
    chainRight = right;
  }
}

void DecipherBlocks(const NetKeyBlock& key, uint8_t* destination, uint32_t length, const uint8_t* source) {
  uint32_t chainLeft = 0, chainRight = 0;
  for (uint32_t at = 0; at + NET_CIPHER_BLOCK <= length; at += NET_CIPHER_BLOCK) {
    // Read before writing: deciphering in place overwrites the chaining block.
    const uint32_t cipherLeft = ReadU32(source + at);
    const uint32_t cipherRight = ReadU32(source + at + 4);
    uint32_t left = cipherLeft, right = cipherRight;
    for (uint32_t round = NET_CIPHER_ROUNDS; round-- > 0;) {
      // After a round, left is the old right, and right is the old right XORed with the round
      // function's result, so their XOR is that result. Getting the old left back from it takes
      // the inverse tables.
      const uint32_t previousLeft = InverseRoundFunction(left ^ right, RoundKey(key, round));
      right = left;
      left = previousLeft;
    }
    WriteU32(destination + at, left ^ chainLeft);
    WriteU32(destination + at + 4, right ^ chainRight);
    chainLeft = cipherLeft;
    chainRight = cipherRight;
  }
}

bool ParseNetKeyText(const char* text, uint32_t length, NetKeyBlock* key) {
  if (text == nullptr || key == nullptr || length != NET_KEY_HEX_DIGITS) return false;
  // Parsed aside, so a bad digit leaves the caller's key unchanged; LoadNetTransportKey relies on
  // that.
  NetKeyBlock parsed{};
  for (uint32_t i = 0; i < NET_KEY_BYTES; ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed.bytes[i] = uint8_t(high << 4 | low);
  }
  *key = parsed;
  return true;
}

void LoadNetTransportKey() {
  // Set first, so that every early return below leaves the default in force.
  NetTransportKey = NetDefaultKey;
  if (!StaticImports.RegOpenKeyExA || !StaticImports.RegQueryValueExA || !StaticImports.RegCloseKey) return;
  host::HKEY registryKey = 0;
  if (StaticImports.RegOpenKeyExA(host::HKEY_LOCAL_MACHINE, NET_KEY_REGISTRY_KEY, 0, host::KEY_READ,
                                  &registryKey) != host::ERROR_SUCCESS)
    return;
  // Room for the digits, a terminator and one more zero byte that the query is not offered; a
  // longer value makes the query fail and the default stays.
  char value[NET_KEY_HEX_DIGITS + 2] = {};
  uint32_t size = sizeof value - 1;
  uint32_t type = 0;
  const int32_t queried = StaticImports.RegQueryValueExA(registryKey, NET_KEY_REGISTRY_VALUE, nullptr, &type,
                                                         reinterpret_cast<uint8_t*>(value), &size);
  StaticImports.RegCloseKey(registryKey);
  if (queried != host::ERROR_SUCCESS || type != host::REG_SZ) return;
  // A registry string may lack its terminator, so the scan also stops at the returned size.
  uint32_t length = 0;
  while (length < size && value[length]) ++length;
  ParseNetKeyText(value, length, &NetTransportKey);
}
