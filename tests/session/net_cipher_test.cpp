/*
 * Tests the block cipher that covers network packets, the parser for its key text and the loading
 * of the key from the registry. Data is worked on in 8-byte blocks that are chained, and packets
 * are 1 to 8 units of 32 bytes. Round trips show that the two directions match, and a fixed
 * expected text pins the actual result. The last test changes the process-wide transport key and
 * an environment variable, and restores the default key and removes the variable at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/libraries.h"
#include "session/net/net_cipher.h"
#include "support/temp_folder.h"

namespace {

// The step 37 is odd, so any 256 consecutive bytes are all different. Up to the largest packet no
// two plain blocks are equal, and a swapped block would show.
std::vector<uint8_t> Counting(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> v(length);
  for (uint32_t i = 0; i < length; ++i) v[i] = uint8_t(seed + i * 37);
  return v;
}

std::string Hex(const uint8_t* p, uint32_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint32_t i = 0; i < n; ++i) s += {digits[p[i] >> 4], digits[p[i] & 15]};
  return s;
}

TEST(NetCipher, EveryPacketLengthRoundTripsAndChainsItsBlocks) {
  for (uint32_t units = 1; units <= 8; ++units) {
    SCOPED_TRACE(units);
    const uint32_t length = units * 32;
    // The seed changes with the length, so each length is tested with different data.
    const std::vector<uint8_t> plain = Counting(length, uint8_t(units));
    std::vector<uint8_t> cipher(length), back(length);
    EncipherBlocks(NetDefaultKey, cipher.data(), length, plain.data());
    EXPECT_NE(cipher, plain);
    DecipherBlocks(NetDefaultKey, back.data(), length, cipher.data());
    EXPECT_EQ(back, plain);
    // In place, as the poll deciphers its slot.
    DecipherBlocks(NetDefaultKey, cipher.data(), length, cipher.data());
    EXPECT_EQ(cipher, plain);
  }
  // Chaining: two equal plain blocks give different cipher blocks, and a
  // change in the first block changes every later one.
  std::vector<uint8_t> same(32, 0x5a), a(32), b(32);
  EncipherBlocks(NetDefaultKey, a.data(), 32, same.data());
  EXPECT_NE(std::memcmp(a.data(), a.data() + 8, 8), 0);
  // A single bit changes in the first block only; the differences expected in blocks 1 to 3 can
  // come only from chaining.
  same[0] ^= 1;
  EncipherBlocks(NetDefaultKey, b.data(), 32, same.data());
  for (uint32_t block = 0; block < 4; ++block) EXPECT_NE(std::memcmp(a.data() + 8 * block, b.data() + 8 * block, 8), 0);
}

TEST(NetCipher, KnownAnswerPinsTablesKeyAndRoundOrder) {
  const std::vector<uint8_t> plain = Counting(32, 0);
  uint8_t cipher[32];
  EncipherBlocks(NetDefaultKey, cipher, 32, plain.data());
  // A round trip cannot notice a changed table or round order, because both directions would
  // change together. Peers must agree on the exact bytes, so the text itself is compared.
  EXPECT_EQ(Hex(cipher, 32), "2c26547afa58e9b52846d023d04dde5f14aa0ae7ef3292ab1e3f56c253b542bd");
  // A key that differs in one bit of the last round key gives another text.
  NetKeyBlock other = NetDefaultKey;
  other.bytes[63] ^= 0x80;
  uint8_t otherCipher[32];
  EncipherBlocks(other, otherCipher, 32, plain.data());
  EXPECT_NE(std::memcmp(cipher, otherCipher, 32), 0);
}

TEST(NetCipher, ARemainderBelowOneBlockIsLeftAlone) {
  // 13 bytes are one whole block of 8 and a remainder of 5, which neither direction may touch.
  const std::vector<uint8_t> plain = Counting(13, 7);
  std::vector<uint8_t> out(13, 0xee);
  EncipherBlocks(NetDefaultKey, out.data(), 13, plain.data());
  for (uint32_t i = 8; i < 13; ++i) EXPECT_EQ(out[i], 0xee);
  DecipherBlocks(NetDefaultKey, out.data(), 13, out.data());
  EXPECT_EQ(std::memcmp(out.data(), plain.data(), 8), 0);
  for (uint32_t i = 8; i < 13; ++i) EXPECT_EQ(out[i], 0xee);
}

// 96 digits and 32 more make 128, two for each of the 64 key bytes. Both letter cases occur, so
// the parser must take both.
const std::string kKeyText =
    "00112233445566778899aabbccddeeff0123456789ABCDEFfedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0"
    "deadbeefcafebabe0011223344556677";

TEST(NetCipher, KeyTextIsExactly128HexDigits) {
  struct Case {
    // The bad texts are one digit short, one digit long, and two of the right length with a
    // character that is no hex digit, at the end and in the middle, and finally empty.
    std::string text;
    bool ok;
  } const cases[] = {
      {kKeyText, true},
      {kKeyText.substr(0, 127), false},
      {kKeyText + "0", false},
      {kKeyText.substr(0, 127) + "g", false},
      {kKeyText.substr(0, 64) + " " + kKeyText.substr(65), false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts from a known key, so the check below can show that a refused text leaves the output
    // as it was, even when the bad digit comes last.
    NetKeyBlock key = NetDefaultKey;
    EXPECT_EQ(ParseNetKeyText(c.text.data(), uint32_t(c.text.size()), &key), c.ok);
    if (c.ok) {
      EXPECT_EQ(key.bytes[0], 0x00);
      EXPECT_EQ(key.bytes[1], 0x11);
      EXPECT_EQ(key.bytes[20], 0x89);
      EXPECT_EQ(key.bytes[23], 0xef);
      EXPECT_EQ(key.bytes[63], 0x77);
    } else {
      EXPECT_EQ(std::memcmp(&key, &NetDefaultKey, sizeof key), 0);
    }
  }
}

TEST(NetCipher, TheKeyComesFromTheRegistryValueElseTheDefault) {
  ASSERT_TRUE(ResolveStaticImports().Ok());
  test_support::TempFolder folder;
  const std::string file = folder.Join("registry.cfg");
  // Points the host registry at the file that each case rewrites, so no real setting of the
  // machine takes part.
  setenv("VOSTRAK_HOST_REGISTRY", file.c_str(), 1);
  struct Case {
    std::string line;
    bool fromSetting;
  } const cases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\Orbwerk\\Vostrak\\NetKey=" + kKeyText, true},
      {"HKEY_LOCAL_MACHINE\\Software\\Orbwerk\\Vostrak\\NetKey=" + kKeyText + "00", false},
      {"HKEY_LOCAL_MACHINE\\Software\\Orbwerk\\Vostrak\\NetKey=" + kKeyText.substr(2), false},
      {"HKEY_LOCAL_MACHINE\\Software\\Orbwerk\\Vostrak\\CD=/cdrom", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    folder.Write("registry.cfg", c.line + "\n");
    NetTransportKey.bytes[5] ^= 0xff;  // stale contents must not survive
    LoadNetTransportKey();
    NetKeyBlock expected = NetDefaultKey;
    // A value of the wrong length must give the whole default key, not a partly filled one. The
    // two bad values have 130 and 126 digits; the last line sets a different value altogether.
    if (c.fromSetting) {
      ASSERT_TRUE(ParseNetKeyText(kKeyText.data(), 128, &expected));
    }
    EXPECT_EQ(std::memcmp(&NetTransportKey, &expected, sizeof expected), 0);
  }
  unsetenv("VOSTRAK_HOST_REGISTRY");
  // The transport key is global, so the default is put back for whatever runs next in this
  // process.
  NetTransportKey = NetDefaultKey;
  FreeAllLibraries();
}

}  // namespace
