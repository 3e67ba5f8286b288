#include "platform/win/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pvl::win {
namespace {

// What reaches the terminal is text: controls and bytes that are not UTF-8
// are written as escapes, and well-formed UTF-8 passes as it is.
TEST(TerminalText, EscapesControlsAndBytesThatAreNotUtf8) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"a\nb\r\tc\x1b[2J\x7f", "a\\nb\\r\\tc\\x1B[2J\\x7F"},
      {"\xc2\x9b" "31m", "\\xC2\\x9B31m"},                           // U+009B, a C1 control
      {"\x9b" "31m", "\\x9B31m"},                                     // a lone continuation byte
      {"caf\xe9.jpg", "caf\\xE9.jpg"},                                // Latin-1
      {"\xc0\x80|\xed\xa0\x80|\xf5\x80\x80\x80", "\\xC0\\x80|\\xED\\xA0\\x80|\\xF5\\x80\\x80\\x80"},
      {"cut \xe2\x9c", "cut \\xE2\\x9C"},                             // a sequence cut short
      {"\xe2\x9c" "a", "\\xE2\\x9Ca"},
      {"\xc3\xbc \xe2\x9c\x93 \xf0\x9f\x93\xb7 \xef\xbf\xbd \xc2\xa0", "\xc3\xbc \xe2\x9c\x93 \xf0\x9f\x93\xb7 \xef\xbf\xbd \xc2\xa0"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControlCharacters(c.text), c.shown) << c.shown;
  EXPECT_EQ(EscapeControlCharactersOfLine("x\x9b\r\n"), "x\\x9B\r\n");
}

}  // namespace
}  // namespace pvl::win
