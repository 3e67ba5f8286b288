#include "common/xml_escape.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlEscape, Table) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"'", "'"},
      {"<a href=\"x\">", "&lt;a href=&quot;x&quot;&gt;"},
      {std::string("\x01\x26quote\x01\x25", 9), "&#8220;quote'"},
      {"x~|~y", "x&y"},
      {"\x14\x20\xAC" "5", "&#8364;5"},
      {"\x01\x76 \x06\xE6", "&#8482; &#352;"},
      {"\xB4" "a\x9F", "'a&#402;"},  // lone Windows bytes
      {"", ""},
  };
  for (Case& c : cases) {
    XmlEscape(c.in);
    EXPECT_EQ(c.in, c.want);
  }
}

TEST(XmlEscape, Utf8TextSurvives) {
  // ô is C3 B4, ß is C3 9F, 暮 is E6 9A AE: their bytes match table entries
  // but belong to UTF-8 characters.
  std::string text = "h\xC3\xB4tel \xC3\x9F \x06\xE6\x9A\xAE & co";
  XmlEscape(text);
  EXPECT_EQ(text, "h\xC3\xB4tel \xC3\x9F \x06\xE6\x9A\xAE &amp; co");
}

}  // namespace
