/*
 * Tests the text helpers: trimming by mode or character set, splitting and joining, token
 * extraction, searching, hex and digit checks, tag stripping, counted replacement and ASCII case
 * mapping. Most tests run a table of cases, so each edge, such as empty input or a separator at
 * the end, gets its own row.
 */
#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Trim, ModesAndCutAtLineFeedOrTab) {
  struct Case {
    const char* text;
    char mode;
    const char* want;
  } cases[] = {
      {"xxabcxx", 'B', "abc"}, {"xxabcxx", 'b', "abc"}, {"xxabcxx", 'T', "xxabc"},
      {"xxabcxx", 'L', "abcxx"}, {"xxabcxx", 'N', "xxabcxx"}, {"xxab\tcxx", 'B', "ab"},
      {"xx\nabc", 'B', ""},       {"xxxx", 'B', ""},
  };
  // B and b both trim both ends, T the end, L the start and N nothing; the text is first cut at
  // the first tab or line feed, so xx followed by a line feed trims to empty.
  for (const Case& c : cases) {
    std::string out;
    TrimStringCopy(c.text, out, c.mode, 'x');
    EXPECT_EQ(out, c.want) << c.text << " " << c.mode;

    char buffer[32];
    std::strcpy(buffer, c.text);
    std::string into;
    TrimString(buffer, into, c.mode, 'x');
    EXPECT_EQ(into, c.want);

    std::strcpy(buffer, c.text);
    char out_buffer[32];
    // The result is the length of the trimmed text.
    EXPECT_EQ(TrimCharsToBuffer(buffer, out_buffer, sizeof out_buffer, c.mode, 'x'), std::strlen(c.want));
    EXPECT_STREQ(out_buffer, c.want);
  }
}

TEST(Trim, BufferIsBoundedAndMayBeTheInput) {
  char text[] = "  hello world  ";
  char small[6];
  // Five characters plus the zero fill the six-byte buffer exactly.
  EXPECT_EQ(TrimCharsToBuffer(text, small, sizeof small, 'B', ' '), 5u);
  EXPECT_STREQ(small, "hello");

  // In place, as the installer support library trims its own buffer; the
  // bytes after the new end keep what they held.
  char same[] = "  ab  \tzz";
  // The tab at index 6 ends the text, so ab and its zero land at the start while the zz at indexes
  // 7 and 8 stay.
  TrimCharsToBuffer(same, same, sizeof same, 'B', ' ');
  EXPECT_STREQ(same, "ab");
  EXPECT_EQ(std::string(same + 7, 2), "zz");

  char untouched[] = "abc";
  char none[1] = {'q'};
  EXPECT_EQ(TrimCharsToBuffer(untouched, none, 0, 'B', ' '), 0u);
  EXPECT_EQ(none[0], 'q');
}

TEST(Trim, RemoveTrailingChars) {
  std::string s = "path///";
  EXPECT_EQ(RemoveTrailingChars(s, '/'), 3);
  EXPECT_EQ(s, "path");
  s = "////";
  EXPECT_EQ(RemoveTrailingChars(s, '/'), 4);
  EXPECT_EQ(s, "");
}

// Each set takes only its own characters: a vertical tab or form feed is
// white space, but no blank; a line end is neither blank nor tab.
TEST(Trim, CharacterSetsAtEitherEnd) {
  struct Case {
    const char* text;
    std::string_view chars;
    const char* both;
    const char* end;
  } cases[] = {
      {" \t\v\fa b\r\n\v", pvl::kWhiteSpace, "a b", " \t\v\fa b"},
      {"\v a b \r\n\f", pvl::kBlanksAndLineEnds, "\v a b \r\n\f", "\v a b \r\n\f"},
      {"\r\n a\tb \t\n", pvl::kBlanksAndLineEnds, "a\tb", "\r\n a\tb"},
      {"\t a\r\n \t", pvl::kBlanksAndTabs, "a\r\n", "\t a\r\n"},
      {" \t \t", pvl::kBlanksAndTabs, "", ""},
      {"", pvl::kWhiteSpace, "", ""},
      {"\xC3\xA4 ", pvl::kWhiteSpace, "\xC3\xA4", "\xC3\xA4"},  // UTF-8 bytes are never white space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pvl::Trim(c.text, c.chars), c.both) << c.text;
    EXPECT_EQ(pvl::TrimEnd(c.text, c.chars), c.end) << c.text;
  }
  EXPECT_EQ(pvl::TrimChar("--a-b--", '-', true, true), "a-b");
  EXPECT_EQ(pvl::TrimChar("--a-b--", '-', true, false), "a-b--");
  EXPECT_EQ(pvl::TrimChar("--a-b--", '-', false, true), "--a-b");
  EXPECT_EQ(pvl::TrimChar("--a-b--", '-', false, false), "--a-b--");
  EXPECT_EQ(pvl::TrimChar("----", '-', true, true), "");
}

TEST(SplitJoin, Pieces) {
  auto split = [](const std::string& text, const std::string& sep, bool keep, bool trim) {
    // The list starts with pre, so the test shows that SplitString appends after existing elements
    // instead of clearing them.
    std::vector<std::string> out{"pre"};
    SplitString(text, sep, out, keep, trim);
    out.erase(out.begin());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(split("a,,b", ",", true, false), (V{"a", "", "b"}));
  EXPECT_EQ(split("a,,b", ",", false, false), (V{"a", "b"}));
  // A trailing separator adds no empty last element, even when empty elements are kept.
  EXPECT_EQ(split("a,b,", ",", true, false), (V{"a", "b"}));
  EXPECT_EQ(split(" a ; b ;  ", ";", false, true), (V{"a", "b"}));
  EXPECT_EQ(split("a;  ;b", ";", false, true), (V{"a", "", "b"}));  // blanks trim to an empty element
  EXPECT_EQ(split("a,b", "", false, false), (V{"a", "b"}));
  EXPECT_EQ(split("a::b::c", "::", false, false), (V{"a", "b", "c"}));

  V xyz{"x", "y", "z"};
  // The third argument is the start index: 3 or more gives an empty text, a negative value starts
  // at 0, and an empty separator joins with commas.
  EXPECT_EQ(JoinStrings(";", xyz, 1), "y;z");
  EXPECT_EQ(JoinStrings("", xyz, 0), "x,y,z");
  EXPECT_EQ(JoinStrings(";", xyz, 3), "");
  EXPECT_EQ(JoinStrings(";", xyz, -2), "x;y;z");
  EXPECT_EQ(JoinStrings(";", V{"", "b"}, 0), ";b");
}

TEST(Tokens, NextTokenFindAndBetween) {
  std::string text = ",,a,b";
  // Leading separators are skipped; the token is returned and the text keeps what follows the
  // separator after it.
  EXPECT_EQ(GetNextToken(text, ",", false), "a");
  EXPECT_EQ(text, "b");
  EXPECT_EQ(GetNextToken(text, ",", false), "b");
  EXPECT_EQ(text, "");
  text = ",a";
  // With the flag true, a leading separator gives an empty token, and an empty separator again
  // stands for a comma.
  EXPECT_EQ(GetNextToken(text, "", true), "");
  EXPECT_EQ(text, "a");
  text = "--x--y";
  EXPECT_EQ(GetNextToken(text, "--", false), "x");
  EXPECT_EQ(text, "y");

  std::vector<std::string> names{"Alpha", "beta"};
  // Matching ignores case; the third argument limits the search to that many elements, so 1 checks
  // only Alpha, while -1 and 10 check all.
  EXPECT_TRUE(FindInStringArray(names, "BETA", -1));
  EXPECT_FALSE(FindInStringArray(names, "beta", 1));
  EXPECT_TRUE(FindInStringArray(names, "alpha", 10));

  EXPECT_EQ(ReverseFindString("abcabc", "bc", -1), 4);
  // A start of 3 skips the match at 4 and finds the one at 1, and 99 is treated like the end.
  EXPECT_EQ(ReverseFindString("abcabc", "bc", 3), 1);
  EXPECT_EQ(ReverseFindString("abcabc", "bc", 99), 4);
  EXPECT_EQ(ReverseFindString("abc", "x", -1), -1);
  EXPECT_EQ(ReverseFindString("", "x", -1), -1);

  EXPECT_EQ(GetTextBetween("a[bc]d", "[", "]"), "bc");
  // The closing text must come after the opening one.
  EXPECT_EQ(GetTextBetween("a]b[c", "[", "]"), "");
  EXPECT_EQ(GetTextBetween("<t>x</t>", "<t>", "</t>"), "x");
}

TEST(Digits, HexDigitsAndNumbers) {
  // Reading stops at the first non-hex character, so 1aG gives 0x1a, which is 26; eight Fs wrap to
  // -1 in 32 bits.
  EXPECT_EQ(HexTextToInt("1aG"), 26);
  EXPECT_EQ(HexTextToInt("FF"), 255);
  EXPECT_EQ(HexTextToInt(""), 0);
  EXPECT_EQ(HexTextToInt("FFFFFFFF"), -1);
  EXPECT_TRUE(IsDigits(""));
  EXPECT_TRUE(IsDigits("0123"));
  EXPECT_FALSE(IsDigits("12a"));
  // Parentheses, dots and commas are accepted, but a minus sign is not.
  EXPECT_TRUE(IsNumberText("(1.234,5)"));
  EXPECT_FALSE(IsNumberText("-5"));
}

TEST(StripHtmlTags, RemovesTagsAndKeepsUnclosedRest) {
  std::string s = "a<b>x</b>";
  EXPECT_EQ(StripHtmlTags(s), 2);
  EXPECT_EQ(s, "ax");
  s = "1 < 2 and <i>x";
  // A tag runs from a < to the next >, even across another <, and the result counts the removed
  // stretches; a < with no > after it stays.
  EXPECT_EQ(StripHtmlTags(s), 1);  // "< 2 and <i>" is one stretch
  EXPECT_EQ(s, "1 x");
  s = "keep <this";
  EXPECT_EQ(StripHtmlTags(s), 0);
  EXPECT_EQ(s, "keep <this");
}

TEST(ReplaceAll, LeftToRightWithoutRescanningAndCounted) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* want;
    int count;
  } cases[] = {
      {"a.b.c", ".", "", "abc", 2},           {"x____y", "__", "", "xy", 2},
      {"aaa", "a", "aa", "aaaaaa", 3},        {"$(A)$(A)", "$(A)", "$(A)x", "$(A)x$(A)x", 2},
      {"none", "z", "y", "none", 0},          {"keep", "", "y", "keep", 0},
  };
  // Matches are replaced left to right without rescanning the inserted text, so aaa becomes six
  // a's with count 3, and four underscores hold two __ matches; an empty search text changes
  // nothing.
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(pvl::ReplaceAll(text, c.from, c.to), c.count) << c.text;
    EXPECT_EQ(text, c.want) << c.text;
  }
  EXPECT_EQ(pvl::ToUpperAscii("abz-AZ \xC3\xA4"), "ABZ-AZ \xC3\xA4");  // UTF-8 bytes stay
}

// Only the 26 ASCII letters change; the bytes beside them ('@', '[', '`',
// '{') and UTF-8 bytes stay.
TEST(AsciiCase, LettersOnly) {
  EXPECT_EQ(pvl::ToLowerAscii("@AZ[`az{ \xC3\x84\xC3\xA4"), "@az[`az{ \xC3\x84\xC3\xA4");
  EXPECT_EQ(pvl::ToUpperAscii("@AZ[`az{ \xC3\x84\xC3\xA4"), "@AZ[`AZ{ \xC3\x84\xC3\xA4");
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    // Each of the 256 byte values is checked: only letters move, by 32, and every other byte
    // stays.
    EXPECT_EQ(pvl::ToLowerAscii(ch), upper ? static_cast<char>(c + 32) : ch) << c;
    EXPECT_EQ(pvl::ToUpperAscii(ch), lower ? static_cast<char>(c - 32) : ch) << c;
  }
}

}  // namespace
