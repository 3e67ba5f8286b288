/*
 * Tests number-to-text helpers: printf-style formatting into a std::string, float-to-text with
 * trailing zeros removed, and rounding to decimals or significant digits. It also covers thousands
 * grouping, byte sizes in units up to GB, the locale's separator, and a random integer between two
 * bounds.
 */
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(FormatString, FormatsValuesLongerThanAnyEstimate) {
  std::string out;
  // 5000 'a's plus "-42" make 5003 characters, so the result grows to fit the output. "%.300f" of
  // 1.0 is "1." followed by 300 zeros, 302 characters.
  FormatString(out, "%s-%d", std::string(5000, 'a').c_str(), 42);
  EXPECT_EQ(out.size(), 5003u);
  EXPECT_EQ(out.substr(4998), "aa-42");
  FormatString(out, "%.300f", 1.0);  // a precision beyond the 32 once allowed
  EXPECT_EQ(out.size(), 302u);
  // 2.25 is exact in binary, and printf rounds that tie to "2.2".
  FormatString(out, "%5.1f|%-4s|%%", 2.25, "x");
  EXPECT_EQ(out, "  2.2|x   |%");
}

TEST(DoubleToText, DecimalsAndTrailingZeros) {
  struct Case {
    float value;
    int decimals;
    const char* want;
  } cases[] = {
      {12.6f, 0, "13"}, {0.05f, 2, "0.05"}, {100.0f, 0, "100"}, {1.50f, 2, "1.5"},
      {-2.5f, 1, "-2.5"}, {0.0f, 3, "0"}, {1.0f, -1, "1"}, {1.5f, -1, "1.5"}, {1e20f, -1, "1e+20"},
      {120.0f, 2, "120"},
  };
  // The value is rounded to the decimals, then trailing zeros and a bare point are removed: 1.50
  // becomes "1.5" and 120.00 becomes "120". With -1 the shortest form is used, giving "1e+20".
  for (const Case& c : cases) EXPECT_EQ(DoubleToText(c.value, c.decimals), c.want) << c.value;
}

TEST(Rounding, DecimalsAndSignificantDigits) {
  // Halves round away from zero for both signs, and 2.345 gives 2.35 although it is not exact in
  // binary. 1e300 is returned unchanged.
  EXPECT_DOUBLE_EQ(RoundToDecimals(2.345, 2), 2.35);
  EXPECT_DOUBLE_EQ(RoundToDecimals(-2.345, 2), -2.35);
  EXPECT_FLOAT_EQ(RoundToDecimals(1.25f, 1), 1.3f);
  EXPECT_DOUBLE_EQ(RoundToDecimals(1e300, 2), 1e300);  // no overflow into garbage
  // Digits are counted from the first nonzero one: 1234.5 to 2 digits gives 1200, and -0.012345 to
  // 3 gives -0.0123. Zero digits, or a zero value, leave the value as it is.
  EXPECT_FLOAT_EQ(RoundToSignificantDigits(1234.5f, 2), 1200.0f);
  EXPECT_FLOAT_EQ(RoundToSignificantDigits(-0.012345f, 3), -0.0123f);
  EXPECT_FLOAT_EQ(RoundToSignificantDigits(5.5f, 0), 5.5f);
  EXPECT_FLOAT_EQ(RoundToSignificantDigits(0.0f, 2), 0.0f);
}

TEST(FormatFileSize, UnitsAndSeparators) {
  setenv("LC_ALL", "C", 1);  // no separator in this locale: "," is used
  // Sizes below 1024 stay in bytes with grouping. Exact multiples of a unit show no decimals, and
  // other sizes show two decimals, cut rather than rounded: 0xFFFFF is 1023.999 kB, shown as
  // "1,023.99". GB is the largest unit, so 1024 GB stays "1,024 GB".
  EXPECT_EQ(FormatThousands(".", 1234567), "1.234.567");
  EXPECT_EQ(FormatThousands(",", 123), "123");
  EXPECT_EQ(FormatThousands(",", 0), "0");
  struct Case {
    uint64_t size;
    const char* want;
  } cases[] = {
      {0, "0 B"}, {1023, "1,023 B"}, {1024, "1 kB"}, {1536, "1.50 kB"}, {0xFFFFF, "1,023.99 kB"},
      {1048576, "1 MB"}, {104857600, "100 MB"}, {0x40000000, "1 GB"},
      {5ull * 1024 * 1024 * 1024 + 1024ull * 1024 * 1024 / 4, "5.25 GB"},
      {1024ull * 1024 * 1024 * 1024, "1,024 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFileSize(c.size), c.want) << c.size;
  unsetenv("LC_ALL");
}

TEST(NumberText, GroupedNumbersAndByteSizes) {
  CNumberText comma(",");
  // CNumberText uses the separator it is given and the "KB" spelling. 0xFFFFFFFF bytes are 3.999
  // GB, cut to "3.99".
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
  // 1024000 bytes are exactly 1000 KB, grouped with the dot separator.
  EXPECT_EQ(dot.FormatByteSize(1024000), "1.000 KB");
  EXPECT_EQ(dot.FormatGroupedNumber(1234567), "1.234.567");
}

TEST(NumberText, ThousandsSeparatorOfTheLocale) {
  std::string separator = GetThousandsSeparator();
  EXPECT_FALSE(separator.empty());
  EXPECT_LE(separator.size(), 4u);
}

TEST(RandomInRange, StaysWithinBothBounds) {
  for (int i = 0; i < 200; ++i) {
    // The bounds may come in either order, so (7, 3) covers 3 through 7. Equal bounds give that
    // value. The full int range is covered even though its span does not fit in an int.
    int r = RandomInRange(7, 3);
    EXPECT_GE(r, 3);
    EXPECT_LE(r, 7);
  }
  EXPECT_EQ(RandomInRange(4, 4), 4);
  int wide = RandomInRange(INT32_MIN, INT32_MAX);  // the span exceeds int
  (void)wide;
}

}  // namespace
