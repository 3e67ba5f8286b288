/*
 * Parses text into the element index and checks the index, the well-formedness flag and the list
 * of reported problems. Further tests cover case-insensitive tag matching, the links of unended
 * elements, very deep or long markup, error text, result entries, copying and index growth.
 * DumpIndex turns the index into one string, so a whole tree is compared at once.
 */
#include <gtest/gtest.h>

#include "notes/xml/xml_document.h"
#include "tests/notes/xml/xml_test_support.h"

namespace {

using pvl::test::DumpIndex;

// One parse: the input, whether it should be well formed, the expected index dump and the expected
// result entries in order.
struct ParseCase {
  const char* text;
  bool wellFormed;
  const char* index;    // DumpIndex of the result
  const char* results;  // the result list
};

// In <a><b></a>, b is indexed with only its 3-byte start tag and reported as unended, with offset2
// at 7 where </a> stood. An unquoted value swallows a following slash, so <a href=x/> is an
// unended start tag, while a space before the slash makes the element empty. In the doctype case
// the internal subset is skipped, including its > inside an entity value, its comment and its
// instruction. So r starts at 71 and spans 32 bytes, and markup inside its CDATA and comment is
// not indexed.
TEST(XmlParse, IndexesAndReportsIllFormedMarkup) {
  const ParseCase cases[] = {
      {"<a><b/>t<c x='1'>y</c></a>", true, "a@0+26(0){b@3+4(1) c@8+14(1)}", ""},
      {"<a><b></a>", false, "a@0+10(0){b@3+3(1)}",
       "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>"},
      {"<a><b>x<c/></b", false, "a@0+3(0) b@3+3(0) c@7+4(0)",
       "<unterminated_tag_syntax type=\"end_tag\" offset=\"11\"/>"
       "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"14\"/>"
       "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"14\"/><root_has_sibling/>"},
      {"<a/><b/>", false, "a@0+4(0) b@4+4(0)", "<root_has_sibling/>"},
      {"</x><a/>", false, "a@4+4(0)", "<lone_end_tag tagname=\"x\" offset=\"0\"/>"},
      {"<a x='>'>z</a>", true, "a@0+14(0)", ""},
      {"<r><a href=x/></r>", false, "r@0+18(0){a@3+11(1)}",
       "<unended_start_tag tagname=\"a\" offset=\"3\" offset2=\"15\"/>"},
      {"<r><a href=x /></r>", true, "r@0+19(0){a@3+12(1)}", ""},
      {"<r><a/ ><b/></r>", true, "r@0+16(0){a@3+5(1) b@8+4(1)}", ""},
      {"<r><1a></r>", false, "r@0+11(0)", "<first_tag_syntax offset=\"3\"/>"},
      {"<1a><r/>", false, "r@4+4(0)", "<first_tag_syntax offset=\"0\"/>"},
      {"<A></a>", false, "A@0+3(0)",
       "<lone_end_tag tagname=\"a\" offset=\"3\"/><unended_start_tag tagname=\"A\" offset=\"0\" offset2=\"7\"/>"},
      {"<r><a><b/><c/></r>", false, "r@0+18(0){a@3+3(1) b@6+4(1) c@10+4(1)}",
       "<unended_start_tag tagname=\"a\" offset=\"3\" offset2=\"15\"/>"},
      {"", false, "", ""},
      {"just text", false, "", "<no_root_element/>"},
      {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"a>b\"><!-- > --><?p > ?>]><r><![CDATA[<x>]]><!--<y>--></r>",
       true, "r@71+32(0)", ""},
      {"<r><!x></r>", false, "r@0+11(0)", "<exclamation_tag_syntax offset=\"3\"/>"},
      {"<r><!-x></r>", false, "r@0+12(0)", "<comment_tag_syntax offset=\"3\"/>"},
      {"<r><![X[]]></r>", false, "r@0+15(0)", "<cdata_section_syntax offset=\"3\"/>"},
      {"<r><!DOCTYPE x [<!Q>]></r>", false, "r@0+26(0)", "<doctype_tag_syntax offset=\"3\"/>"},
      {"<r><!-- open", false, "r@0+3(0)",
       "<unterminated_tag_syntax type=\"comment\" offset=\"3\"/>"
       "<unended_start_tag tagname=\"r\" offset=\"0\" offset2=\"12\"/>"},
      {"<r a=\"1", false, "", "<unterminated_tag_syntax type=\"start_tag\" offset=\"0\"/><no_root_element/>"},
  };
  // Each case is parsed fresh and reports its input text on failure.
  for (const ParseCase& c : cases) {
    CXmlDocument doc(c.text);
    EXPECT_EQ(doc.IsWellFormed(), c.wellFormed) << c.text;
    EXPECT_EQ(DumpIndex(doc), c.index) << c.text;
    EXPECT_EQ(doc.GetResults(), c.results) << c.text;
  }
}

TEST(XmlParse, IgnoreCaseFlagClosesMixedCaseTags) {
  CXmlDocument doc;
  // With kIgnoreCase set before the text is parsed, </a> closes <A>; without the flag the same
  // text leaves A unended, as the mixed-case parse case shows.
  doc.SetDocFlags(CXmlDocument::kIgnoreCase);
  EXPECT_TRUE(doc.SetDocumentText("<A><b/></a>"));
  EXPECT_EQ(DumpIndex(doc), "A@0+11(0){b@3+4(1)}");
}

TEST(XmlParse, UnendedChildrenMoveUpAndLaterAppendsFollowThem) {
  // The unended a leaves b and c as its siblings at level 1 under r.
  CXmlDocument doc("<r><a><b/><c/></r>");
  const int32_t r = doc.Entry(0).firstChild;
  // The prev link of a first child points to the last sibling, closing the ring, so this reaches
  // c.
  const int32_t last = doc.Entry(doc.Entry(r).firstChild).prev;
  EXPECT_EQ(doc.GetElementName(last), "c");
  // a carries kNoEndTag, its parent r is marked ill-formed, and the document entry at 0 is marked
  // as an ill document.
  EXPECT_EQ(doc.Entry(doc.Entry(r).firstChild).flags & CXmlElemEntry::kNoEndTag, CXmlElemEntry::kNoEndTag);
  EXPECT_NE(doc.Entry(r).flags & CXmlElemEntry::kIllFormed, 0u);
  EXPECT_NE(doc.Entry(0).flags & CXmlElemEntry::kIllDocument, 0u);
}

TEST(XmlParse, DeepNestingAndLongNamesDoNotOverflowTheIndex) {
  // Levels above 65535 and end tags longer than 1023 bytes must be kept
  // exactly.
  const int depth = 70000;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<e>";
  for (int i = 0; i < depth; ++i) text += "</e>";
  CXmlDocument doc(text);
  ASSERT_TRUE(doc.IsWellFormed());
  // Follows first children down to the deepest e, which sits at level depth-1 because the top
  // element is level 0.
  int32_t e = doc.Entry(0).firstChild;
  while (doc.Entry(e).firstChild != 0) e = doc.Entry(e).firstChild;
  EXPECT_EQ(doc.Entry(e).level, depth - 1);

  const std::string name(3000, 'n');
  const std::string longTag = "<r><" + name + ">x</" + name + "><z/></r>";
  CXmlDocument tags(longTag);
  ASSERT_TRUE(tags.IsWellFormed());
  const int32_t child = tags.Entry(tags.Entry(0).firstChild).firstChild;
  // The end tag is the name plus "</" and ">", so 3000 + 3 = 3003; the whole element is the
  // 3002-byte start tag, one byte of text and the end tag.
  EXPECT_EQ(tags.Entry(child).endTagLength, 3003);
  EXPECT_EQ(tags.Entry(child).length, 3002 + 1 + 3003);
  // The sibling z after the long element is still linked.
  EXPECT_EQ(tags.GetElementName(tags.Entry(child).next), "z");
}

TEST(XmlParse, ResultListStopsGrowingAfterAThousandCharacters) {
  // Each of the 200 lone end tags inside r adds a result entry, and the list stops growing once it
  // reaches about a thousand characters, hence the bounds.
  std::string text = "<r>";
  for (int i = 0; i < 200; ++i) text += "</x>";
  text += "</r>";
  CXmlDocument doc(text);
  EXPECT_FALSE(doc.IsWellFormed());
  EXPECT_GE(doc.GetResults().size(), 1000u);
  EXPECT_LT(doc.GetResults().size(), 1100u);
}

TEST(XmlParse, ErrorTextDescribesEachEntry) {
  CXmlDocument doc("<a><b></a><c/>");
  // GetError gives one readable phrase per result entry, joined with spaces in the order found.
  EXPECT_EQ(doc.GetError(),
            "start tag 'b' at offset 3 expecting end tag at offset 7 root element has sibling");
  CXmlDocument syntax("<r><1></r>");
  EXPECT_EQ(syntax.GetError(), "tag syntax error at offset 3 expecting tag name / ! or ?");
  CXmlDocument lone("<r></x></r>");
  EXPECT_EQ(lone.GetError(), "lone end tag 'x' at offset 3");
  CXmlDocument empty("");
  // An empty document has no entries and so no error text, although it is not well formed.
  EXPECT_EQ(empty.GetError(), "");
}

TEST(XmlParse, AddResultWritesAndUpdatesEntries) {
  std::string list;
  // The flags select which attributes an entry gets: the string fills encoding or msg, and the
  // number fills length or n.
  CXmlDocument::AddResult(list, "read", "UTF-8", CXmlDocument::kResultEncoding | CXmlDocument::kResultLength, 12);
  CXmlDocument::AddResult(list, "file_error", "No such \"file\"", CXmlDocument::kResultMessage | CXmlDocument::kResultNumber, 2);
  // Quotes inside the message are written as &quot;.
  EXPECT_EQ(list, "<read encoding=\"UTF-8\" length=\"12\"/><file_error msg=\"No such &quot;file&quot;\" n=\"2\"/>");
  // kResultUpdate rewrites length in the existing read entry instead of appending a new one, and
  // later entries stay in place.
  CXmlDocument::AddResult(list, "read", nullptr, CXmlDocument::kResultUpdate | CXmlDocument::kResultLength, 9);
  EXPECT_EQ(list, "<read encoding=\"UTF-8\" length=\"9\"/><file_error msg=\"No such &quot;file&quot;\" n=\"2\"/>");
}

TEST(XmlParse, AssignmentCopiesTextIndexAndPosition) {
  CXmlDocument a("<r><x/><y/></r>");
  ASSERT_TRUE(a.FindElement("r"));
  ASSERT_TRUE(a.FindChildElement("y"));
  CXmlDocument b;
  b = a;
  EXPECT_EQ(b.GetDocumentText(), a.GetDocumentText());
  EXPECT_EQ(DumpIndex(b), DumpIndex(a));
  // The copy also keeps the current position, with y as the chosen child of r.
  EXPECT_EQ(b.GetChildName(), "y");
}

// An index past one segment (65,536 entries) is copied whole, by the copy
// constructor and by assignment to an empty or to a small document.
TEST(XmlParse, CopiesOfDocumentsWithMoreThanOneIndexSegment) {
  // 70000 empty elements plus r and last give 70002 elements, more than one segment.
  std::string text = "<r>";
  for (int i = 0; i < 70000; ++i) text += "<e/>";
  text += "<last/></r>";
  const CXmlDocument big(text);
  ASSERT_EQ(big.CountElements(), 70002);
  CXmlDocument small("<s/>");
  small = big;
  const CXmlDocument copied(big);
  CXmlDocument empty;
  empty = copied;
  for (const CXmlDocument* doc : std::initializer_list<const CXmlDocument*>{&small, &copied, &empty}) {
    // Each copy is copied again, then searched, appended to and link-checked, so every segment
    // must have been carried over.
    CXmlDocument d(*doc);
    EXPECT_EQ(d.CountElements(), 70002);
    ASSERT_TRUE(d.FindElement("/r/last"));
    EXPECT_EQ(d.GetNodeName(), "last");
    ASSERT_TRUE(d.AddElement("after"));
    pvl::test::ExpectLinksConsistent(d);
  }
}

TEST(XmlParse, IndexGrowsFromEmptyOneSegmentAtATime) {
  CXmlElemArray index;
  // One Grow call from empty adds a single segment, however large the requested size.
  index.Grow(200000);
  EXPECT_EQ(index.GetSize(), CXmlElemArray::kSegmentSize);
  // Marks the first and last entries of the first segment so that later growth can be shown to
  // keep them.
  index.GetEntry(0).start = 1;
  index.GetEntry(CXmlElemArray::kSegmentSize - 1).start = 2;
  while (index.GetSize() < 200000) index.Grow(200000);
  EXPECT_EQ(index.GetSize(), 200000);
  // Repeated Grow calls reached exactly the requested size, and values written before growing are
  // still there.
  index.GetEntry(199999).start = 3;
  EXPECT_EQ(index.GetEntry(0).start, 1);
  EXPECT_EQ(index.GetEntry(CXmlElemArray::kSegmentSize - 1).start, 2);
}

}  // namespace
