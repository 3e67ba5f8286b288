/*
 * Checks conversion between single-byte code pages, UTF-8 and UTF-16, in both directions. It also
 * covers which pages are supported, and how invalid or unmappable input is replaced by default or
 * refused in strict mode.
 */
#include "platform/win/code_page.h"

#include <gtest/gtest.h>

namespace pvl::win {
namespace {

TEST(CodePage, ConvertsTheRequiredPages) {
  const std::string euro_utf8 = "\xE2\x82\xAC";
  // The euro sign is byte 0x80 in page 1252.
  EXPECT_EQ(ConvertCodePage(euro_utf8, kCodePageUtf8, 1252), "\x80");
  // The expected euro bytes show that the ANSI page produces UTF-8 here.
  EXPECT_EQ(ConvertCodePage("\x80", 1252, kCodePageAnsi), euro_utf8);
  EXPECT_EQ(ConvertCodePage("\xA4", 28605, kCodePageUtf8), euro_utf8);     // ISO-8859-15
  EXPECT_EQ(ConvertCodePage("\xE9", 28591, kCodePageUtf8), "\xC3\xA9");    // ISO-8859-1
  EXPECT_EQ(ConvertCodePage("\x8A", 1250, kCodePageUtf8), "\xC5\xA0");     // S caron
  // Big-endian UTF-16 puts the zero high byte first.
  EXPECT_EQ(ConvertCodePage("A", kCodePageUtf8, kCodePageUtf16BE), std::string("\0A", 2));
  EXPECT_EQ(ConvertCodePage(std::string("A\0", 2), kCodePageUtf16LE, kCodePageUtf8), "A");
  for (uint32_t cp = 1250; cp <= 1258; ++cp) EXPECT_TRUE(IsCodePageSupported(cp)) << cp;
  for (uint32_t cp : {28591u, 28592u, 28595u, 28597u, 28599u, 28603u, 28605u, 1200u, 1201u, 65001u, 0u})
    EXPECT_TRUE(IsCodePageSupported(cp)) << cp;
  EXPECT_FALSE(IsCodePageSupported(4242));
  // An unsupported page makes the conversion come back empty, as the false check shows.
  EXPECT_FALSE(ConvertCodePage("x", 4242, kCodePageUtf8));
}

TEST(CodePage, BadInputIsReplacedOrRefused) {
  // By default the invalid byte 0xFF becomes '?'; strict mode turns the whole call into a failure.
  EXPECT_EQ(ConvertCodePage("a\xFF" "b", kCodePageUtf8, 1252), "a?b");
  EXPECT_FALSE(ConvertCodePage("a\xFF" "b", kCodePageUtf8, 1252, ConversionErrors::kStrict));
  // A character that 1252 lacks.
  EXPECT_EQ(ConvertCodePage("\xE4\xB8\xAD", kCodePageUtf8, 1252), "?");
  EXPECT_FALSE(ConvertCodePage("\xE4\xB8\xAD", kCodePageUtf8, 1252, ConversionErrors::kStrict));
}

TEST(CodePage, Utf16RoundTripIncludingSurrogatesAndMalformedInput) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A e-acute euro emoji
  std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, (std::u16string{u'A', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  EXPECT_EQ(MultiByteToWide(1252, "\x80"), std::u16string(1, 0x20AC));
  EXPECT_EQ(WideToMultiByte(1252, u"\u20AC"), "\x80");
  // The overlong form of '/' gives one replacement character for each of its two bytes.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));  // overlong '/'
  // A lone high surrogate becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");
  EXPECT_TRUE(IsValidUtf8(text));
  EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD"));
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));
}

}  // namespace
}  // namespace pvl::win
