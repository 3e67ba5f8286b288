#include "notes/dxl/crc32.h"

#include <gtest/gtest.h>

#include <string>

#include "notes/dxl/number_text.h"

namespace {

// The CRC bit by bit, as the polynomial defines it.
uint32_t BitwiseCrc32(const char* bytes, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint8_t>(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, KnownValuesAndTextForms) {
  CCrc32 crc;
  EXPECT_EQ(crc.FromString("abc"), "352441C2");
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
  for (size_t start = 0; start < 9; ++start) {
    for (size_t length = 0; start + length <= bytes.size(); length += 7) {
      CCrc32 crc;
      crc.Update(bytes.data() + start, length / 2);
      crc.Update(bytes.data() + start + length / 2, length - length / 2);
      ASSERT_EQ(crc.GetValue(), BitwiseCrc32(bytes.data() + start, length)) << start << " " << length;
    }
  }
}

TEST(NumberText, GroupedNumbersAndByteSizes) {
  CNumberText comma(",");
  EXPECT_EQ(comma.FormatGroupedNumber(1234567), "1,234,567");
  EXPECT_EQ(comma.FormatGroupedNumber(999), "999");
  EXPECT_EQ(comma.FormatGroupedNumber(1000), "1,000");
  EXPECT_EQ(comma.FormatGroupedNumber(0), "0");
  struct Case {
    uint32_t bytes;
    const char* text;
  } cases[] = {
      {512, "512 B"},          {1023, "1,023 B"},          {1024, "1 KB"},
      {1536, "1.50 KB"},       {1048575, "1,023.99 KB"},   {1048576, "1 MB"},
      {104857600, "100 MB"},   {157286400, "150 MB"},      {0x40000000, "1 GB"},
      {0xFFFFFFFF, "3.99 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(comma.FormatByteSize(c.bytes), c.text) << c.bytes;

  CNumberText dot(".");
  EXPECT_EQ(dot.FormatByteSize(1024000), "1.000 KB");
  EXPECT_EQ(dot.FormatGroupedNumber(1234567), "1.234.567");
}

TEST(NumberText, ThousandsSeparatorOfTheLocale) {
  std::string separator = GetThousandsSeparator();
  EXPECT_FALSE(separator.empty());
  EXPECT_LE(separator.size(), 4u);
}

}  // namespace
