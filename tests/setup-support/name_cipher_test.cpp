/*
 * Checks CNameCipher::Transform. Direction 0 trims the text, encrypts it zero-padded with AES-128
 * in ECB mode and returns uppercase hexadecimal. Direction 1 turns such hexadecimal back into the
 * trimmed text. Both rewrite the string in place. The expected cipher texts were computed outside
 * this code, so they fix the key handling. The static helpers for hexadecimal coding are checked
 * too.
 */
#include "setup-support/name_cipher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kKey = "Installer key 1";

// Transform returns the new length, which must equal the size of the rewritten string.
std::string Crypt(int direction, std::string text, const char* key = kKey) {
  CNameCipher cipher;
  size_t length = cipher.Transform(direction, text, key);
  EXPECT_EQ(length, text.size());
  return text;
}

// Values computed independently (openssl enc -aes-128-ecb -nopad) from the
// zero-padded text and the key's first 15 bytes plus a zero byte.
TEST(NameCipher, EncryptsTheZeroPaddedTextWithAes128Ecb) {
  EXPECT_EQ(Crypt(0, "abc"), "EB0609F53D34658BF82056CE7F57878A");
  EXPECT_EQ(Crypt(0, "Pictavel"), "F85363A661945E3ED16E4ECB27FEC972");
  // Trimming moves "abc" forward; the blank left behind its new end is
  // encrypted with it.
  EXPECT_EQ(Crypt(0, "  abc  "), "5E772541D856389EA5881532E74F6222");
  // Decryption drops the zero padding, so only "abc" comes back.
  EXPECT_EQ(Crypt(1, "5E772541D856389EA5881532E74F6222"), "abc");
}

TEST(NameCipher, OutputLengthFollowsWholeBlocksUpTo256Bytes) {
  struct {
    size_t length;
    size_t hex;
  } cases[] = {{0, 32}, {5, 32}, {15, 32}, {16, 64}, {255, 512}, {256, 512}, {300, 512}};
  for (const auto& c : cases) {
    std::string hex = Crypt(0, std::string(c.length, 'x'));
    EXPECT_EQ(hex.size(), c.hex) << c.length;
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
}

TEST(NameCipher, RoundTripsTheTrimmedText) {
  const std::string cases[] = {"a",
                               "C:/Program Files/Notes",
                               std::string(16, 'q'),
                               "  padded both ends  ",
                               "cut at a tab\tnot this",
                               "ünïcödé bytes",
                               std::string(255, 'y'),
                               std::string(256, 'z')};
  for (const std::string& text : cases) {
    // Expected text: cut at the first tab, then blanks trimmed at both ends.
    std::string expected = text.substr(0, text.find('\t'));
    expected.erase(0, expected.find_first_not_of(' '));
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(Crypt(1, Crypt(0, text)), expected) << text;
  }
  // Longer texts keep their first 256 bytes.
  EXPECT_EQ(Crypt(1, Crypt(0, std::string(300, 'w'))), std::string(256, 'w'));
  // Blanks around the hexadecimal text do not matter.
  EXPECT_EQ(Crypt(1, "  " + Crypt(0, "abc") + " "), "abc");
}

TEST(NameCipher, OnlyTheFirst15KeyCharactersCount) {
  // The keys agree in their first 15 characters here, but only in 14 on the next line.
  EXPECT_EQ(Crypt(0, "secret", "123456789012345AAAAA"), Crypt(0, "secret", "123456789012345BBBBB"));
  EXPECT_NE(Crypt(0, "secret", "12345678901234AAAAAA"), Crypt(0, "secret", "12345678901234BBBBBB"));
  EXPECT_NE(Crypt(0, "secret", "key one"), Crypt(0, "secret", "key two"));
  // A missing key is the empty key.
  EXPECT_EQ(Crypt(0, "secret", nullptr), Crypt(0, "secret", ""));
  // Decrypting with another key must not give the text back.
  EXPECT_NE(Crypt(1, Crypt(0, "secret", "key one"), "key two"), "secret");
}

TEST(NameCipher, LowerCaseHexadecimalDecodesToOtherBytes) {
  std::string hex = Crypt(0, "abc");
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_NE(lower, hex);
  // HexToByte reads only uppercase digits, so lowercase pairs decode to other bytes.
  EXPECT_NE(Crypt(1, lower), "abc");
}

TEST(NameCipher, HexadecimalCoding) {
  EXPECT_EQ(CNameCipher::ByteToHex(0x00), "00");
  EXPECT_EQ(CNameCipher::ByteToHex(0xAF), "AF");
  EXPECT_EQ(CNameCipher::BufferToHex(reinterpret_cast<const uint8_t*>("\x01\x7f\xff"), 3), "017FFF");
  struct {
    const char* pair;
    uint8_t value;
  } pairs[] = {{"7F", 0x7F}, {"3a", 0x03}, {"ab", 0x00}, {"A", 0x0A}, {"", 0x00}, {"G1", 0x00}, {"1G", 0x01}};
  for (const auto& p : pairs) EXPECT_EQ(CNameCipher::HexToByte(p.pair), p.value) << p.pair;
  uint8_t out[3] = {9, 9, 9};
  CNameCipher::HexToBuffer("0A10FF", out, 3);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0x10);
  EXPECT_EQ(out[2], 0xFF);
}

}  // namespace
