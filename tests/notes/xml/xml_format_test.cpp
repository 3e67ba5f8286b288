/*
 * Tests CXmlDocument's text-level helpers: pretty printing with GetFormattedDocument, Base64
 * encoding and decoding, UTF-8 and UTF-16 conversion, and finding an encoding declared in XML or
 * HTML markup. Every helper except formatting is called as a static function; formatting must
 * leave the document's position where it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "notes/xml/xml_document.h"

namespace {

TEST(XmlFormat, OneElementPerLineWithIndent) {
  CXmlDocument doc("<?xml version=\"1.0\"?><a x = \"1\"  y='2' z><b/><c>t</c><!--k--><d><e\n/></d><f></f></a>");
  // The argument gives indentation: 3 means three spaces per level and 0x10 | 1 one tab per level.
  // Attribute spacing is cut to one blank, quote styles are kept, a line break inside a tag is
  // dropped, and elements holding only text or nothing stay on one line.
  EXPECT_EQ(doc.GetFormattedDocument(3),
            "<?xml version=\"1.0\"?>\r\n"
            "<a x=\"1\" y='2' z>\r\n"
            "   <b/>\r\n"
            "   <c>t</c>\r\n"
            "   <!--k-->\r\n"
            "   <d>\r\n"
            "      <e/>\r\n"
            "   </d>\r\n"
            "   <f></f>\r\n"
            "</a>\r\n");
  EXPECT_EQ(doc.GetFormattedDocument(0x10 | 1), 
            "<?xml version=\"1.0\"?>\r\n<a x=\"1\" y='2' z>\r\n\t<b/>\r\n\t<c>t</c>\r\n\t<!--k-->\r\n\t<d>\r\n\t\t<e/>\r\n"
            "\t</d>\r\n\t<f></f>\r\n</a>\r\n");
  EXPECT_EQ(doc.GetElementIndex(), 0);
}

TEST(XmlFormat, DocumentsItDoesNotHandleComeBackUnchanged) {
  // Text outside the root, trailing text, no element at all, a lone end tag first or top-level
  // CDATA make the formatter return the text as given.
  const char* texts[] = {"text<a/>", "<a/>tail", "<!-- only -->", "</x><a/>", "<a/><![CDATA[x]]>"};
  for (const char* text : texts) {
    CXmlDocument doc(text);
    EXPECT_EQ(doc.GetFormattedDocument(3), text);
  }
  // An element holding both text and children is kept on one line, while its parent is still laid
  // out and indented.
  CXmlDocument mixed("<a>\n  <b>x<i>y</i></b>\n</a>");
  EXPECT_EQ(mixed.GetFormattedDocument(2), "<a>\r\n  <b>x<i>y</i></b>\r\n</a>\r\n");
}

TEST(XmlFormat, Base64Layout) {
  // Output starts with CRLF; 3 input bytes end without a break, 4 and 2 end with one, and 48 bytes
  // fill one 64-character line followed by CRLF.
  EXPECT_EQ(CXmlDocument::EncodeBase64("abc", 3), "\r\nYWJj");
  EXPECT_EQ(CXmlDocument::EncodeBase64("abcd", 4), "\r\nYWJjZA==\r\n");
  EXPECT_EQ(CXmlDocument::EncodeBase64("ab", 2), "\r\nYWI=\r\n");
  const std::string bytes48(48, 'x');
  const std::string encoded = CXmlDocument::EncodeBase64(bytes48.data(), bytes48.size());
  EXPECT_EQ(encoded.size(), 2u + 64u + 2u);
  EXPECT_EQ(encoded.substr(66), "\r\n");
}

TEST(XmlFormat, Base64RoundTripsAndSkipsNonAlphabet) {
  std::mt19937 random(7);
  // Each length is encoded, DecodeBase64 with a null buffer gives an upper bound, and decoding
  // into that many bytes must return exactly the input.
  for (size_t length : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 1000u}) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string text = CXmlDocument::EncodeBase64(bytes.data(), bytes.size());
    const int32_t bound = CXmlDocument::DecodeBase64(text, nullptr, 0);
    std::vector<uint8_t> out(static_cast<size_t>(bound));
    const int32_t n = CXmlDocument::DecodeBase64(text, out.data(), bound);
    ASSERT_EQ(n, static_cast<int32_t>(length));
    EXPECT_EQ(std::string(out.begin(), out.begin() + n), bytes);
  }
  uint8_t out[16];
  // Blanks, tabs and stray characters are not data.
  const int32_t n = CXmlDocument::DecodeBase64(" YW\tJj\r\n Z*A= =", out, sizeof out);
  EXPECT_EQ(std::string(out, out + n), "abcd");
  // Padding belongs to its group: a second padded group still decodes whole.
  const int32_t joined = CXmlDocument::DecodeBase64("YQ==YWJj", out, sizeof out);
  EXPECT_EQ(std::string(out, out + joined), "aabc");
  // Eight characters decode to 6 bytes, which do not fit in 5, so the call returns 0 rather than a
  // partial result.
  EXPECT_EQ(CXmlDocument::DecodeBase64("YWJjZGVm", out, 5), 0);
}

TEST(XmlFormat, Utf8Decoding) {
  struct Case {
    const char* bytes;
    int32_t codePoint;
  };
  // A valid sequence of one to four bytes yields its code point; a stray continuation byte, a cut
  // sequence, a second byte that is no continuation, or a five-byte lead yields -1.
  const Case cases[] = {
      {"A", 'A'}, {"\xC3\xA9", 0xE9}, {"\xE2\x82\xAC", 0x20AC}, {"\xF0\x9F\x98\x80", 0x1F600},
      {"\x80", -1}, {"\xBF\x80", -1}, {"\xC3", -1}, {"\xC3\x41", -1}, {"\xF8\x88\x80\x80", -1},
  };
  for (const Case& c : cases) {
    const char* p = c.bytes;
    EXPECT_EQ(CXmlDocument::DecodeUtf8Char(p, c.bytes + std::strlen(c.bytes)), c.codePoint) << c.bytes;
  }
  int32_t nonAscii = 0;
  bool cut = true;
  // DetectUtf8 counts multi-byte characters in nonAscii and sets cut only when the text ends
  // inside a sequence; other invalid bytes make it false with cut left false.
  EXPECT_TRUE(CXmlDocument::DetectUtf8("a\xC3\xA9", 3, &nonAscii, &cut));
  EXPECT_EQ(nonAscii, 1);
  EXPECT_FALSE(cut);
  EXPECT_FALSE(CXmlDocument::DetectUtf8("\xC3", 1, nullptr, &cut));
  EXPECT_TRUE(cut);
  EXPECT_FALSE(CXmlDocument::DetectUtf8("\xE9t\xE9", 3, nullptr, &cut));
  EXPECT_FALSE(cut);
}

TEST(XmlFormat, Utf16Conversions) {
  const char16_t wide[] = {u'a', 0x20AC, 0xD83D, 0xDE00, 0};
  char buffer[16];
  // With a null buffer the result is the byte count without terminator: 1 + 3 + 4 = 8 for the
  // letter, the three-byte character and the surrogate pair.
  const int32_t needed = CXmlDocument::Utf16ToUtf8(nullptr, wide, 0);
  EXPECT_EQ(needed, 8);
  EXPECT_EQ(CXmlDocument::Utf16ToUtf8(buffer, wide, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "a\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A buffer of 5 holds the first 4 bytes and the terminator; the four-byte character is left out
  // whole rather than cut.
  EXPECT_EQ(CXmlDocument::Utf16ToUtf8(buffer, wide, 5), 4);  // the emoji does not fit
  char16_t units[8];
  EXPECT_EQ(CXmlDocument::Utf8ToUtf16(nullptr, buffer, 4), 2);
  // The four-byte character comes back as a surrogate pair, so the first four units equal the
  // input units.
  EXPECT_EQ(CXmlDocument::Utf8ToUtf16(units, "a\xE2\x82\xAC\xF0\x9F\x98\x80", 8), 8);
  EXPECT_EQ(std::u16string(units, 4), std::u16string(wide, 4));
  char16_t small[3];
  // The output holds at most 3 units including the terminator, and the input is read as UTF-8.
  CXmlDocument::AnsiToWide(small, "x\xE2\x82\xAC", 3);
  EXPECT_EQ(small[0], u'x');
  EXPECT_EQ(small[1], 0x20AC);
  EXPECT_EQ(small[2], 0);
  EXPECT_EQ(CXmlDocument::IntToText(-12), "-12");
}

TEST(XmlFormat, DeclaredEncodings) {
  struct Case {
    const char* text;
    const char* encoding;
  };
  // An XML declaration counts only at the very start, with its name matched in any case. In HTML,
  // a content-type meta inside head gives its charset, with blanks allowed around =; none is found
  // after </head> or in the body case.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", "ISO-8859-1"},
      {"<?XML version='1.0' encoding='utf-16'?>", "utf-16"},
      {"<?xml version=\"1.0\"?><r/>", ""},
      {" <?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", ""},
      {"<HTML><HEAD><META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html; charset=windows-1252\">", "windows-1252"},
      {"<html><head><meta name=x><meta http-equiv='Content-Type' content='text/html;charset = koi8-r'></head>", "koi8-r"},
      {"<html><head></head><meta http-equiv='Content-Type' content='text/html; charset=x'>", ""},
      {"<body><meta http-equiv='Content-Type' content='charset=x'>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CXmlDocument::FindDeclaredEncoding(c.text), c.encoding) << c.text;
}

}  // namespace
