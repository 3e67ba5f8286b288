/*
 * Reads values out of parsed documents: attributes in quoted, unquoted and bare forms, entity
 * decoding and encoding, whitespace handling, element and node data, text ranges, sub-documents
 * and declaration attributes. Each value comes from the current position, so each test first finds
 * the element or node it reads.
 */
#include <gtest/gtest.h>

#include "notes/xml/xml_document.h"

namespace {

TEST(XmlReading, AttributesQuotedUnquotedAndBare) {
  CXmlDocument doc("<a x=\"1\" y='2' z=3 w>t</a>");
  ASSERT_TRUE(doc.FindElement());
  EXPECT_EQ(doc.GetAttribute("y"), "2");
  // An unquoted value runs to the next space, a bare name returns itself as its value, and a
  // missing attribute gives an empty string.
  EXPECT_EQ(doc.GetAttribute("z"), "3");
  EXPECT_EQ(doc.GetAttribute("w"), "w");
  EXPECT_EQ(doc.GetAttribute("q"), "");
  EXPECT_EQ(doc.GetAttributeName(0), "x");
  EXPECT_EQ(doc.GetAttributeName(3), "w");
  // Indexes count from 0 in order of appearance, and past the last attribute the name is empty.
  EXPECT_EQ(doc.GetAttributeName(4), "");
  std::string name, value;
  ASSERT_TRUE(doc.GetAttributeAt(1, &name, &value));
  EXPECT_EQ(name + "=" + value, "y=2");
  int32_t start = 0, length = 0, valueStart = 0, valueLength = 0;
  ASSERT_TRUE(doc.GetAttributeRange("y", start, length, &valueStart, &valueLength));
  // The full range spans the name, the equals sign and the quotes, while the value range leaves
  // the quotes out.
  EXPECT_EQ(doc.GetDocumentText().substr(start, length), "y='2'");
  EXPECT_EQ(doc.GetDocumentText().substr(valueStart, valueLength), "2");
  ASSERT_TRUE(doc.GetAttributeRange("z", start, length));
  EXPECT_EQ(doc.GetDocumentText().substr(start, length), "z=3");
  // A null output pointer still reports whether the attribute exists.
  EXPECT_FALSE(doc.QueryAttribute(doc.GetElementIndex(), "none", nullptr));
  EXPECT_TRUE(doc.QueryAttribute(doc.GetElementIndex(), "x", nullptr));
}

TEST(XmlReading, EntityDecodingTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Unknown names and references without ';' stay as written, and so do numeric references to
  // zero, to surrogates, past the Unicode range, or with no digits. All-capital names are
  // accepted: &AUML; gives the same bytes as &Auml;, and &DARR; the same as &dArr;.
  const Case cases[] = {
      {"&lt;&#65;&#x42;&bogus;&amp", "<AB&bogus;&amp"},
      {"&auml;&Auml;&AMP;&AUML;", "\xC3\xA4\xC3\x84&\xC3\x84"},
      {"&#8364;&euro;&apos;&quot;", "\xE2\x82\xAC\xE2\x82\xAC'\""},
      {"&#0;&#xD800;&#x110000;&#;&#x;", "&#0;&#xD800;&#x110000;&#;&#x;"},
      {"&thetasym;&abcdefghij;", "\xCF\x91&abcdefghij;"},
      {"&dArr;&darr;&DARR;", "\xE2\x87\x93\xE2\x86\x93\xE2\x87\x93"},
      {"&#128512;", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(CXmlDocument::DecodeEntities(c.in), c.out) << c.in;
  CXmlDocument doc("<a x='&lt;&#65;&#x42;&bogus;&amp'/>");
  ASSERT_TRUE(doc.FindElement());
  // Attribute values go through the same decoding.
  EXPECT_EQ(doc.GetAttribute("x"), "<AB&bogus;&amp");
}

TEST(XmlReading, WhitespaceTrimmingAndCollapsing) {
  const std::string text = "  a \t b  ";
  // Collapsing trims both ends and turns each whitespace run into one space, trimming leaves inner
  // runs alone, and a length of 4 limits the input to its first four bytes.
  EXPECT_EQ(CXmlDocument::DecodeEntities(text, -1, CXmlDocument::kCollapseWhitespace), "a b");
  EXPECT_EQ(CXmlDocument::DecodeEntities(text, -1, CXmlDocument::kTrimWhitespace), "a \t b");
  EXPECT_EQ(CXmlDocument::DecodeEntities(text, 4, 0), "  a ");
  CXmlDocument doc;
  // The document flag applies the same collapsing to GetData.
  doc.SetDocFlags(CXmlDocument::kCollapseWhitespace);
  doc.SetDocumentText("<r>  a \t b  </r>");
  ASSERT_TRUE(doc.FindElement());
  EXPECT_EQ(doc.GetData(), "a b");
}

TEST(XmlReading, EncodingEntities) {
  // Attribute mode escapes double quotes, while the default leaves quotes alone but escapes >.
  EXPECT_EQ(CXmlDocument::EncodeEntities("a<b & \"c\"", CXmlDocument::kAttributeMode), "a&lt;b &amp; &quot;c&quot;");
  EXPECT_EQ(CXmlDocument::EncodeEntities("a<b & 'c'>"), "a&lt;b &amp; 'c'&gt;");
  // kWithReferences keeps existing references and escapes any ampersand that starts none,
  // including the one in &x.
  EXPECT_EQ(CXmlDocument::EncodeEntities("&amp; &#65; & &x", CXmlDocument::kWithReferences | CXmlDocument::kAttributeMode),
            "&amp; &#65; &amp; &amp;x");
}

TEST(XmlReading, DataOfElementsAndNodes) {
  CXmlDocument doc("<r><a>x<b/>y</a><c>x<!--c-->y<![CDATA[<z>]]><?p?></c><d/><e>&lt;&#x41;</e></r>");
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement("a"));
  // An element with element children reports no data.
  EXPECT_EQ(doc.GetData(), "");
  ASSERT_TRUE(doc.FindElement("c"));
  // Text and CDATA content are joined, while comments and instructions are dropped.
  EXPECT_EQ(doc.GetData(), "xy<z>");
  // GetElementContent returns the raw markup between the tags, undecoded.
  EXPECT_EQ(doc.GetElementContent(doc.GetElementIndex()), "x<!--c-->y<![CDATA[<z>]]><?p?>");
  ASSERT_TRUE(doc.FindElement("d"));
  EXPECT_EQ(doc.GetData(), "");
  ASSERT_TRUE(doc.FindElement("e"));
  EXPECT_EQ(doc.GetData(), "<A");
  int32_t start, length, inner, innerLength;
  // The outer range spans the tags, and the inner one spans only the undecoded content.
  ASSERT_TRUE(doc.GetNodeRange(start, length, &inner, &innerLength));
  EXPECT_EQ(doc.GetDocumentText().substr(start, length), "<e>&lt;&#x41;</e>");
  EXPECT_EQ(doc.GetDocumentText().substr(inner, innerLength), "&lt;&#x41;");
  doc.ResetPosition();
  // With no current node there is no range.
  EXPECT_FALSE(doc.GetNodeRange(start, length));
}

TEST(XmlReading, NodeTextsWithoutDelimiters) {
  CXmlDocument doc("<r><![CDATA[a<b]]><?pi data?></q></r>");
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.EnterElement());
  // Both the data and the inner range leave out the delimiters: the CDATA markers, <? ?> and </ >.
  const char* expected[] = {"a<b", "pi data", "q"};
  const char* inner[] = {"a<b", "pi data", "q"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(doc.FindNextNode(), 0);
    EXPECT_EQ(doc.GetData(), expected[i]);
    int32_t s, l, is, il;
    ASSERT_TRUE(doc.GetNodeRange(s, l, &is, &il));
    EXPECT_EQ(doc.GetDocumentText().substr(is, il), inner[i]);
  }
}

TEST(XmlReading, SubDocumentTakesWhitespaceOnlyUpToATag) {
  CXmlDocument doc("<a><b/>  <c/></a>");
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.FindChildElement("b"));
  // Whitespace after b is included only when a tag follows it; before text it is left out.
  EXPECT_EQ(doc.GetSubDocument(doc.GetChildIndex()), "<b/>  ");
  CXmlDocument text("<a><b/>  text</a>");
  ASSERT_TRUE(text.FindElement());
  ASSERT_TRUE(text.FindChildElement("b"));
  EXPECT_EQ(text.GetSubDocument(text.GetChildIndex()), "<b/>");
}

TEST(XmlReading, ProcessingInstructionAttributes) {
  CXmlDocument doc("<?xml version=\"1.0\" encoding='UTF-8'?><r/>");
  ASSERT_EQ(doc.FindNextNode(), CXmlDocument::kNodeProcessingInstruction);
  // Pseudo-attributes of the declaration are read like element attributes.
  EXPECT_EQ(doc.GetAttribute("encoding"), "UTF-8");
  EXPECT_EQ(doc.GetAttributeName(0), "version");
}

}  // namespace
