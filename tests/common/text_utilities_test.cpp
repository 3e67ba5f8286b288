#include "common/text_utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/win/resource.h"
#include "tests/support/temp_dir.h"

namespace {

using List = std::vector<std::string>;

TEST(StringLists, JoinKeepsSeparatorsOnlyAfterTheFirstNonEmptyElement) {
  EXPECT_EQ(JoinStringArray({"", "a", "", "b"}, ","), "a,,b");
  EXPECT_EQ(JoinStringArray({}, ","), "");
  EXPECT_EQ(JoinStringArray({"x"}, ", "), "x");
}

TEST(StringLists, SortIsStableAndIgnoresCase) {
  List list{"b", "A", "a", "B"};
  SortStringArray(list);
  EXPECT_EQ(list, (List{"A", "a", "b", "B"}));
  List one{"z"};
  SortStringArray(one);
  EXPECT_FALSE(SwapIfGreater(one, 0));  // no pair beyond the end
}

TEST(StringLists, SaveWritesCrLfLinesAndNothingForAnEmptyText) {
  pvl::test::TempDir dir;
  const std::string path = dir.str() + "/list.txt";
  ASSERT_TRUE(SaveStringArray({"one", "two"}, path));
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "one\r\ntwo");
  const std::string empty = dir.str() + "/empty.txt";
  EXPECT_FALSE(SaveStringArray({"", ""}, empty));
  EXPECT_FALSE(std::filesystem::exists(empty));
  EXPECT_FALSE(SaveStringArray({"x"}, dir.str() + "/missing/folder.txt"));
}

TEST(TextTransformations, TrimByModeOnlyKnowsUpperCaseModes) {
  const struct {
    char mode;
    const char* expected;
  } cases[] = {{'B', "a-b"}, {'L', "a-b--"}, {'T', "--a-b"}, {'b', "--a-b--"}, {'X', "--a-b--"}};
  for (const auto& c : cases) {
    std::string out;
    TrimByMode("--a-b--", out, c.mode, '-');
    EXPECT_EQ(out, c.expected) << c.mode;
  }
}

TEST(TextTransformations, CapitalizeAndProperCaseTreatBlankRunsDifferently) {
  std::string text = "  hELLO   wORLD";
  EXPECT_EQ(ProperCase(text), "Hello   World");
  CapitalizeWords(text);
  EXPECT_EQ(text, "Hello World");
  EXPECT_EQ(ProperCase("x y"), "X Y");
  EXPECT_EQ(ProperCase(""), "");
}

TEST(TextTransformations, ControlCharactersSplitAndCopy) {
  std::string text = "a\tb\r\nc\x1f";
  RemoveControlCharacters(text);
  EXPECT_EQ(text, "abc");

  std::string kv = "key=value=x";
  std::string before = "old", after = "old";
  EXPECT_TRUE(SplitAtSeparator(kv, "=", before, after, false));
  EXPECT_EQ(before, "key");
  EXPECT_EQ(after, "value=x");
  EXPECT_EQ(kv, "key=value=x");
  EXPECT_TRUE(SplitAtSeparator(kv, "=", before, after, true));
  EXPECT_EQ(kv, "keyvaluex");
  EXPECT_FALSE(SplitAtSeparator(kv, "=", before, after, true));
  EXPECT_EQ(before, "");
  EXPECT_EQ(after, "");

  char buffer[4] = {'x', 'x', 'x', 'x'};
  CopyToBuffer("ab", buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, 4), std::string("ab\0\0", 4));
  CopyToBuffer("abcdef", buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, 4), "abcd");  // no terminating zero
}

TEST(TextTransformations, WildcardMatch) {
  const std::string fortyAs(40, 'a');
  const struct {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"Photo01.JPG", "*.jpg", true},   {"Photo01.JPG", "photo??.jpg", true},
      {"Photo01.JPG", "photo?.jpg", false}, {"", "", true},
      {"a", "", false},                 {"", "*", true},
      {"", "?", false},                 {"abc", "a*c", true},
      {"abcbc", "a*bc", true},          {"abcbd", "a*bc", false},
      {"\xC3\xA9t\xC3\xA9", "?t?", true},  // one '?' per UTF-8 character
      {fortyAs.c_str(), "*a*a*a*a*a*a*a*a*a*a*a*b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match) << c.text << " / " << c.pattern;
  }
}

TEST(Escaping, XmlEscapeAndUnescape) {
  EXPECT_EQ(EscapeXmlText("a<b>'c\""), "a&lt;b&gt;&apos;c&quot;");
  EXPECT_EQ(EscapeXmlText("&lt;"), "&amp;lt;");
  EXPECT_EQ(EscapeXmlText("it\xC2\xB4s"), "it&apos;s");
  EXPECT_EQ(EscapeXmlText("it\xB4s"), "it&apos;s");             // 8-bit text
  EXPECT_EQ(EscapeXmlText("\xC4\xB4"), "\xC4\xB4");             // a UTF-8 letter stays whole
  EXPECT_EQ(UnescapeXmlText("&amp;lt; &lt;&gt;&apos;&quot;&x;"), "&lt; <>'\"&x;");
  EXPECT_EQ(UnescapeXmlText(""), "");
}

TEST(Escaping, FormEncode) {
  EXPECT_EQ(FormEncode("a b&c"), "a+b%26c");
  EXPECT_EQ(FormEncode("\xE9"), "%E9");
  EXPECT_EQ(FormEncode("\r\n\t"), "%0D%0A+");
  EXPECT_EQ(HexDigit(10), 'A');
  EXPECT_EQ(HexDigit(9), '9');
}

TEST(NumbersAndTimes, HexAndBinaryTexts) {
  EXPECT_EQ(HexTextToLong("0x1F"), 31);
  EXPECT_EQ(HexTextToLong("  1f"), 31);
  EXPECT_EQ(HexTextToLong("-0X10"), -16);
  EXPECT_EQ(HexTextToLong("zz"), 0);
  EXPECT_EQ(HexTextToLong("FFFFFFFFF"), INT32_MAX);
  EXPECT_EQ(HexTextToLong("-FFFFFFFFF"), INT32_MIN);
  EXPECT_EQ(BinaryText(5, 8), "00000101");
  EXPECT_EQ(BinaryText(5, 2), "01");
  EXPECT_EQ(BinaryText(-1, -1), std::string(32, '1'));
  EXPECT_EQ(BinaryText(0, -1), "0");
  EXPECT_EQ(BinaryText(5, 0), "");
  EXPECT_EQ(BinaryText(1, 70), std::string(66, '0') + "1");
  EXPECT_EQ(FormatInt(-3), "-3");
  EXPECT_EQ(FormatLong(2147483647), "2147483647");
}

TEST(NumbersAndTimes, NumberTexts) {
  EXPECT_EQ(CheckNumberText(" -1,234.5e2 ", NUMPRS_STD), kNumberTextOk);
  EXPECT_EQ(CheckNumberText("12abc", NUMPRS_STD), kNumberTextMismatch);
  EXPECT_EQ(CheckNumberText("", NUMPRS_STD), kNumberTextMismatch);
  EXPECT_EQ(CheckNumberText("1.5", NUMPRS_LEADING_WHITE), kNumberTextMismatch);  // no decimals allowed
  EXPECT_DOUBLE_EQ(ParseDoubleText(" -1,234.5e2 "), -123450.0);
  EXPECT_DOUBLE_EQ(ParseDoubleText("(2.5)"), -2.5);
  EXPECT_DOUBLE_EQ(ParseDoubleText("&H1F"), 31.0);
  EXPECT_DOUBLE_EQ(ParseDoubleText("abc"), 0.0);
}

TEST(NumbersAndTimes, DateTimeTexts) {
  CTime time(12345);
  EXPECT_TRUE(ParseDateTimeText("2024-03-15 14:25:01", time));
  EXPECT_EQ(time, CTime(2024, 3, 15, 14, 25, 1));
  EXPECT_TRUE(ParseDateTimeText("03/15/2024 2:25 PM", time));
  EXPECT_EQ(time, CTime(2024, 3, 15, 14, 25, 0));
  EXPECT_TRUE(ParseDateTimeText("15.03.2024", time));
  EXPECT_EQ(time, CTime(2024, 3, 15, 0, 0, 0));
  const CTime before = time;
  for (const char* bad : {"", "yesterday", "2024-02-30", "2024-03-15 25:00", "2024-03-15 x"}) {
    EXPECT_FALSE(ParseDateTimeText(bad, time)) << bad;
    EXPECT_EQ(time, before);
  }
}

TEST(Other, FontFromText) {
  CFont font;
  EXPECT_TRUE(CreateFontFromText("Arial;12pt", font));
  EXPECT_TRUE(font.IsCreated());
  EXPECT_EQ(font.GetPointSizeTenths(), 120);
  EXPECT_EQ(font.GetFaceName(), "Arial");
  CFont none;
  EXPECT_FALSE(CreateFontFromText("Arial", none));
  EXPECT_FALSE(none.IsCreated());
  EXPECT_TRUE(CreateFontFromText(";12", none));  // true even though nothing was created
  EXPECT_FALSE(none.IsCreated());
}

TEST(Other, StringPartOfAResource) {
  static const unsigned char kTwo[] = "Save file|Saves the file";
  pvl::win::RegisterResource(pvl::win::kResourceTypeString, 9101, kTwo, sizeof kTwo - 1);
  EXPECT_EQ(LoadStringPart(9101, 1, "|"), "Save file");
  EXPECT_EQ(LoadStringPart(9101, 2, "|"), "Saves the file");
  EXPECT_EQ(LoadStringPart(9101, 7, "|"), "Saves the file");
  EXPECT_EQ(LoadStringPart(5, 1, "|"), "");  // a string without the separator
  EXPECT_EQ(LoadStringPart(9999, 1, "|"), "");
}

TEST(Other, VariantArrayAsStringList) {
  pvl::win::UniqueBstr one(SysAllocString(u"one"));
  pvl::win::UniqueBstr two(SysAllocString(u"zw\u00f6"));
  SAFEARRAY array;
  array.elements.resize(4);
  array.elements[0].vt = VT_BSTR;
  array.elements[0].bstrVal = one.get();
  array.elements[2].vt = VT_BSTR;
  array.elements[2].bstrVal = two.get();
  array.elements[3].vt = VT_I4;
  VARIANT variant;
  variant.vt = VT_ARRAY | VT_VARIANT;
  variant.parray = &array;

  List list{"old"};
  EXPECT_FALSE(SafeArrayToStringArray(list, variant));  // the number ends the call
  EXPECT_EQ(list, (List{"one", "zw\xC3\xB6"}));
  array.elements.pop_back();
  EXPECT_TRUE(SafeArrayToStringArray(list, variant));
  EXPECT_EQ(list, (List{"one", "zw\xC3\xB6"}));

  VARIANT text;
  text.vt = VT_BSTR;
  List untouched{"keep"};
  EXPECT_FALSE(SafeArrayToStringArray(untouched, text));
  EXPECT_EQ(untouched, List{"keep"});
}

}  // namespace
