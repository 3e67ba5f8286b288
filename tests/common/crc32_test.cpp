/*
 * Checks CCrc32 and Crc32Table against well-known CRC-32 check values and against BitwiseCrc32, a
 * plain bit-at-a-time reference. The tests require that updates in pieces chain to the same value
 * as one update, and that the text forms differ only in the case of the hex digits.
 */
#include "common/crc32.h"

#include <gtest/gtest.h>

#include <string>


namespace {

// The CRC bit by bit, as the polynomial defines it.
uint32_t BitwiseCrc32(const char* bytes, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint8_t>(bytes[i]);
    // Reflected form: shift right and xor the polynomial whenever the bit shifted out was 1; the
    // all-ones start and final inversion are those of standard CRC-32.
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, KnownValuesAndTextForms) {
  CCrc32 crc;
  EXPECT_EQ(crc.FromString("abc"), "352441C2");
  // FromString gives upper case; GetHex renders the same stored value in lower case.
  EXPECT_EQ(crc.GetHex(), "352441c2");
  EXPECT_EQ(crc.FromString(""), "00000000");
  EXPECT_EQ(crc.ComputeHex(std::string("The quick brown fox jumps over the lazy dog")), "414fa339");
  EXPECT_EQ(crc.ComputeHexUpper("123456789", 9), "CBF43926");
}

TEST(Crc32, PiecesGiveTheSameValueAsOneRunAndBitByBit) {
  const std::string text = "The quick brown fox jumps over the lazy dog";  // 43 bytes
  CCrc32 whole;
  whole.Update(text.data(), text.size());
  CCrc32 pieces;
  const uint8_t* next = pieces.Update(text.data(), 13);
  EXPECT_EQ(next, reinterpret_cast<const uint8_t*>(text.data()) + 13);
  pieces.Update(next, 30);
  EXPECT_EQ(whole.GetValue(), pieces.GetValue());

  // Every length and alignment around the eight-byte steps, against the bitwise form.
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>((i * 131 + 7) & 0xFF);
  // Starts 0 through 8 cover every offset within an eight-byte word, lengths step by 7 to hit
  // every remainder, and splitting each run at its half checks chaining as well.
  for (size_t start = 0; start < 9; ++start) {
    for (size_t length = 0; start + length <= bytes.size(); length += 7) {
      CCrc32 crc;
      crc.Update(bytes.data() + start, length / 2);
      crc.Update(bytes.data() + start + length / 2, length - length / 2);
      ASSERT_EQ(crc.GetValue(), BitwiseCrc32(bytes.data() + start, length)) << start << " " << length;
    }
  }
}

TEST(Crc32, StandardValues) {
  Crc32Table table;
  EXPECT_EQ(table.StringCrc32("abc"), 0x352441C2u);
  EXPECT_EQ(table.StringCrc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(table.StringCrc32(""), 0u);
  EXPECT_EQ(table.entry(1), 0x77073096u);
  // The two-byte view keeps its NUL, so the shared standard table and a fresh one must agree over
  // it.
  EXPECT_EQ(StandardCrc32Table().StringCrc32(std::string_view("\xFF\x00", 2)),
            table.StringCrc32(std::string_view("\xFF\x00", 2)));
}

}  // namespace
