/*
 * Exercises the in-memory editing calls of CXmlDocument: adding elements, nodes and sub-documents,
 * setting data, content, attributes and path values, and removing nodes. Each test first places
 * the position with FindElement, EnterElement and the other moves, because the adds and sets shown
 * act relative to that position and leave it on the new or changed node. After edits,
 * ExpectIndexConsistent checks that the element index still matches the text, which later
 * navigation relies on. Expected texts are spelled out in full, so line breaks, escaping and tag
 * shapes are all pinned down.
 */
#include <gtest/gtest.h>

#include "notes/xml/xml_document.h"
#include "tests/notes/xml/xml_test_support.h"

namespace {

using pvl::test::ExpectIndexConsistent;

// Adding a child to the empty-element tag <a/> must split it into a start tag and an end tag:
// start length 3 is "<a>" and end length 4 is "</a>". By default each added element goes on its
// own line with CRLF breaks.
TEST(XmlEditing, AddElementOpensEmptyParents) {
  CXmlDocument doc("<a/>");
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.AddElement("b", "", CXmlDocument::kChildLevel));
  EXPECT_EQ(doc.GetDocumentText(), "<a>\r\n<b/>\r\n</a>");
  // The parent's index entry must name the new element as its first child, so child navigation
  // finds it without reparsing.
  const int32_t a = doc.GetElementIndex();
  EXPECT_EQ(doc.Entry(a).startTagLength, 3);
  EXPECT_EQ(doc.Entry(a).endTagLength, 4);
  EXPECT_EQ(doc.Entry(a).firstChild, doc.GetChildIndex());
  EXPECT_EQ(doc.GetChildName(), "b");
  ExpectIndexConsistent(doc);
  EXPECT_NE(doc.GetDocFlags() & CXmlDocument::kModified, 0);

  // With kNoLineBreak no CRLF is inserted anywhere, which gives the compact form.
  CXmlDocument tight("<a/>");
  ASSERT_TRUE(tight.FindElement());
  ASSERT_TRUE(tight.AddElement("b", "", CXmlDocument::kChildLevel | CXmlDocument::kNoLineBreak));
  EXPECT_EQ(tight.GetDocumentText(), "<a><b/></a>");
  ExpectIndexConsistent(tight);
}

// Each case pairs a value and flags with the expected text; an empty expected text means
// AddElement must refuse and leave the document untouched.
TEST(XmlEditing, ElementTextsByFlag) {
  struct Case {
    const char* value;
    int32_t flags;
    const char* text;  // empty: the add fails
  };
  // Plain values are escaped, so < becomes &lt;. With kWithCDATA a value holding ]]> is split
  // across two CDATA sections so that no section holds the terminator. kWithNoEnd takes only an
  // empty value and writes a start tag with no end tag. kWithReferences keeps existing entity
  // references and escapes only lone ampersands, so "&amp;&" becomes "&amp;&amp;".
  const Case cases[] = {
      {"1<2", 0, "<r><x>1&lt;2</x></r>"},
      {"1<2", CXmlDocument::kWithCDATA, "<r><x><![CDATA[1<2]]></x></r>"},
      {"a]]>b", CXmlDocument::kWithCDATA, "<r><x><![CDATA[a]]]]><![CDATA[>b]]></x></r>"},
      {"1", CXmlDocument::kWithNoEnd, ""},
      {"", CXmlDocument::kWithNoEnd, "<r><x></r>"},
      {"", CXmlDocument::kSpaceBeforeSlash, "<r><x /></r>"},
      {"&amp;&", CXmlDocument::kWithReferences, "<r><x>&amp;&amp;</x></r>"},
  };
  for (const Case& c : cases) {
    CXmlDocument doc("<r></r>");
    ASSERT_TRUE(doc.FindElement());
    const bool added = doc.AddElement("x", c.value, c.flags | CXmlDocument::kChildLevel | CXmlDocument::kNoLineBreak);
    EXPECT_EQ(added, *c.text != '\0') << c.value;
    if (!added) {
      EXPECT_EQ(doc.GetDocumentText(), "<r></r>");
      continue;
    }
    EXPECT_EQ(doc.GetDocumentText(), c.text);
    if (c.flags != CXmlDocument::kWithNoEnd) ExpectIndexConsistent(doc);
    // GetChildData returns the unescaped value, so the kWithReferences case reads back as two
    // ampersands while every other case reads back its input.
    EXPECT_EQ(doc.GetChildData(), std::string(c.value) == "&amp;&" ? "&&" : c.value);
  }
  // EncodeCDATA does the same split on its own: "]]" stays in the first section and ">" starts the
  // second.
  EXPECT_EQ(CXmlDocument::EncodeCDATA("a]]>b"), "<![CDATA[a]]]]><![CDATA[>b]]>");
}

// Without kChildLevel, AddElement inserts after the current element at the same level, and
// kInsertBefore inserts before it. After ResetCurrentLevel there is no current element, so an
// insert-before goes to the start of the level and a plain add goes to its end, as first and last
// show.
TEST(XmlEditing, InsertBeforeAfterAndAtNodes) {
  CXmlDocument doc("<r>\r\n<a/>\r\n<c/>\r\n</r>");
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement("a"));
  ASSERT_TRUE(doc.AddElement("b"));
  EXPECT_EQ(doc.GetDocumentText(), "<r>\r\n<a/>\r\n<b/>\r\n<c/>\r\n</r>");
  ExpectIndexConsistent(doc);
  // The current element is now b, the one just added, so z lands between a and b.
  ASSERT_TRUE(doc.AddElement("z", "", CXmlDocument::kInsertBefore));  // before b
  doc.ResetCurrentLevel();
  ASSERT_TRUE(doc.AddElement("first", "", CXmlDocument::kInsertBefore));
  doc.ResetCurrentLevel();
  ASSERT_TRUE(doc.AddElement("last"));
  EXPECT_EQ(doc.GetDocumentText(), "<r>\r\n<first/>\r\n<a/>\r\n<z/>\r\n<b/>\r\n<c/>\r\n<last/>\r\n</r>");
  ExpectIndexConsistent(doc);
  EXPECT_EQ(doc.GetElementPath(), "/r/last");

  // Adds also work relative to a non-element node: after finding the comment, e is placed right
  // after it, and the text nodes x and y stay where they were.
  CXmlDocument nodes("<r>x<!--c-->y</r>");
  ASSERT_TRUE(nodes.FindElement());
  ASSERT_TRUE(nodes.EnterElement());
  ASSERT_EQ(nodes.FindNextNode(CXmlDocument::kNodeComment), CXmlDocument::kNodeComment);
  ASSERT_TRUE(nodes.AddElement("e", "", CXmlDocument::kNoLineBreak));
  EXPECT_EQ(nodes.GetDocumentText(), "<r>x<!--c--><e/>y</r>");
  // The inserted comment becomes the current node, which is why SetData next rewrites its text
  // rather than e's.
  ASSERT_TRUE(nodes.AddNode(CXmlDocument::kNodeComment, "k", CXmlDocument::kInsertBefore | CXmlDocument::kNoLineBreak));
  EXPECT_EQ(nodes.GetDocumentText(), "<r>x<!--c--><!--k--><e/>y</r>");
  EXPECT_EQ(nodes.GetNodeType(), CXmlDocument::kNodeComment);
  ASSERT_TRUE(nodes.SetData("kk"));
  EXPECT_EQ(nodes.GetDocumentText(), "<r>x<!--c--><!--kk--><e/>y</r>");
  ExpectIndexConsistent(nodes);
  // After RemoveNode the position falls back to the node before it, the original comment, so
  // FindNextNode moves on to e.
  ASSERT_TRUE(nodes.RemoveNode());
  EXPECT_EQ(nodes.GetDocumentText(), "<r>x<!--c--><e/>y</r>");
  EXPECT_EQ(nodes.GetNodeType(), CXmlDocument::kNodeComment);
  EXPECT_EQ(nodes.FindNextNode(), CXmlDocument::kNodeElement);
  EXPECT_EQ(nodes.GetNodeName(), "e");
  ExpectIndexConsistent(nodes);
}

// AddNode writes the text inside the markup of the given node type. Text is escaped, while CDATA
// refuses a text containing ]]> rather than splitting it. Element texts must parse as one name
// plus attributes separated by whitespace, with closed quoted values free of < and a name that
// does not start with a digit. The bare type value 3 is refused too, and every refusal leaves the
// document as it was.
TEST(XmlEditing, NodeTexts) {
  struct Case {
    int32_t type;
    const char* text;
    const char* result;  // empty: fails
  };
  const Case cases[] = {
      {CXmlDocument::kNodeText, "a<b", "<r>a&lt;b</r>"},
      {CXmlDocument::kNodeCDATA, "a<b", "<r><![CDATA[a<b]]></r>"},
      {CXmlDocument::kNodeCDATA, "a]]>b", ""},
      {CXmlDocument::kNodeProcessingInstruction, "p q", "<r><?p q?></r>"},
      {CXmlDocument::kNodeComment, "c", "<r><!--c--></r>"},
      {CXmlDocument::kNodeElement, "e x='1'", "<r><e x='1'/></r>"},
      {CXmlDocument::kNodeElement, "e x=\"1\"\ty = '2' ", "<r><e x=\"1\"\ty = '2' /></r>"},
      {CXmlDocument::kNodeElement, "ns:e-1.\xC3\xA9", "<r><ns:e-1.\xC3\xA9/></r>"},
      {CXmlDocument::kNodeLoneEndTag, "q", "<r></q></r>"},
      // Texts that would not make one well-formed tag are refused.
      {CXmlDocument::kNodeElement, "a]]>b", ""},
      {CXmlDocument::kNodeElement, "", ""},
      {CXmlDocument::kNodeElement, "1a", ""},
      {CXmlDocument::kNodeElement, "a/", ""},
      {CXmlDocument::kNodeElement, "a b", ""},
      {CXmlDocument::kNodeElement, "a x='1'y='2'", ""},
      {CXmlDocument::kNodeElement, "a x='<'", ""},
      {CXmlDocument::kNodeElement, "a x='1", ""},
      {CXmlDocument::kNodeLoneEndTag, "q x", ""},
      {CXmlDocument::kNodeLoneEndTag, "q>", ""},
      {3, "x", ""},
  };
  for (const Case& c : cases) {
    // A fresh document per case keeps one case's edit from changing what the next one sees.
    CXmlDocument doc("<r></r>");
    ASSERT_TRUE(doc.FindElement());
    const bool added = doc.AddNode(c.type, c.text, CXmlDocument::kChildLevel | CXmlDocument::kNoLineBreak);
    EXPECT_EQ(added, *c.result != '\0') << c.text;
    EXPECT_EQ(doc.GetDocumentText(), *c.result ? c.result : "<r></r>");
  }
}

// Names with blanks, markup characters, a leading hyphen or a trailing slash, and the empty name,
// are refused before anything is written, so the empty tag <r/> is not even opened. Namespace
// prefixes, underscores, hyphens, dots, digits after the first character and multi-byte UTF-8
// names are accepted.
TEST(XmlEditing, ElementNamesMustBeXmlNames) {
  for (const char* name : {"a b", "a>b", "-a", "", "a/", "a]]>b", "<a"}) {
    CXmlDocument doc("<r/>");
    ASSERT_TRUE(doc.FindElement());
    EXPECT_FALSE(doc.AddElement(name, "v", CXmlDocument::kChildLevel)) << name;
    EXPECT_EQ(doc.GetDocumentText(), "<r/>");
  }
  for (const char* name : {"ns:a", "_a-b.c1", "\xC3\xA9t\xC3\xA9"}) {
    CXmlDocument doc("<r/>");
    ASSERT_TRUE(doc.FindElement());
    EXPECT_TRUE(doc.AddElement(name, {}, CXmlDocument::kChildLevel | CXmlDocument::kNoLineBreak)) << name;
    EXPECT_EQ(doc.GetDocumentText(), std::string("<r><") + name + "/></r>");
  }
}

// The content-replacing flag belongs to the editor: passed to an insertion
// it changes nothing, and later edits keep working on a sound index.
TEST(XmlEditing, InternalReplaceFlagIsIgnoredByInsertions) {
  // The lambda builds a fresh document on each run, so the two runs differ only in the extra flag;
  // comparing the final texts covers all three insertion forms, and the index check inside covers
  // the SetData and AddElement that follow.
  const auto edit = [](int32_t extra) {
    CXmlDocument doc("<r><a>1</a><b/></r>");
    EXPECT_TRUE(doc.FindElement("/r/a"));
    EXPECT_TRUE(doc.AddElement("x", "2", extra));
    EXPECT_TRUE(doc.AddSubDocument("<y>3</y>", extra | CXmlDocument::kInsertBefore));
    EXPECT_TRUE(doc.AddNode(CXmlDocument::kNodeElement, "z", extra | CXmlDocument::kChildLevel));
    EXPECT_TRUE(doc.FindElement("/r/b"));
    EXPECT_TRUE(doc.SetData(doc.GetElementIndex(), "4"));
    EXPECT_TRUE(doc.AddElement("w"));
    ExpectIndexConsistent(doc);
    return doc.GetDocumentText();
  };
  EXPECT_EQ(edit(CXmlDocument::kReplaceContent), edit(0));
}

// SetAttribute writes values in double quotes with <, >, " and ' escaped, replaces an existing
// value in place even when it was unquoted or had no value, and appends a new attribute after the
// others while keeping the blank before a closing slash. RemoveAttribute also drops the blanks
// before the attribute and returns false when it is absent.
TEST(XmlEditing, AttributesSetAndRemoved) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;  // null: remove
    const char* result;
  };
  const Case cases[] = {
      {"<a x='1' />", "y", "2", "<a x='1' y=\"2\" />"},
      {"<a y='1'>t</a>", "y", "2", "<a y=\"2\">t</a>"},
      {"<a y=1>t</a>", "y", "<\"'>", "<a y=\"&lt;&quot;&apos;&gt;\">t</a>"},
      {"<a checked>t</a>", "checked", "yes", "<a checked=\"yes\">t</a>"},
      {"<a  x=\"1\" y=\"2\">t</a>", "x", nullptr, "<a y=\"2\">t</a>"},
      {"<a x=\"1\" y>t</a>", "y", nullptr, "<a x=\"1\">t</a>"},
      {"<a>t</a>", "y", nullptr, "<a>t</a>"},
  };
  for (const Case& c : cases) {
    // A following sibling z makes any wrong shift of the later text show up in the expected
    // output.
    CXmlDocument doc(std::string("<r>") + c.text + "<z/></r>");
    ASSERT_TRUE(doc.FindElement());
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement());
    if (c.value != nullptr) {
      EXPECT_TRUE(doc.SetAttribute(c.name, c.value));
      // GetAttribute returns the unescaped value, so the escaped case still reads back its raw
      // characters.
      EXPECT_EQ(doc.GetAttribute(c.name), c.value);
    } else {
      EXPECT_EQ(doc.RemoveAttribute(c.name), std::string(c.text) != "<a>t</a>");
    }
    EXPECT_EQ(doc.GetDocumentText(), std::string("<r>") + c.result + "<z/></r>");
    ExpectIndexConsistent(doc);
  }
  // Pseudo-attributes of a processing instruction are set the same way; the new one goes before
  // the closing ?>.
  CXmlDocument pi("<?xml version=\"1.0\"?><r/>");
  ASSERT_EQ(pi.FindNextNode(), CXmlDocument::kNodeProcessingInstruction);
  ASSERT_TRUE(pi.SetAttribute("encoding", "UTF-8"));
  EXPECT_EQ(pi.GetDocumentText(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>");
  ExpectIndexConsistent(pi);
}

// Positions saved by name follow the edits: c survives the removals, while x, which lay inside the
// removed b, can no longer be restored.
TEST(XmlEditing, RemovingElementsKeepsIndexAndSavedPositions) {
  CXmlDocument doc("<r>\r\n<a/>\r\n<b><x/></b>\r\n<c/>\r\n</r>");
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement("c"));
  ASSERT_TRUE(doc.SavePosition("c"));
  ASSERT_TRUE(doc.FindPrecedingElement("b"));
  ASSERT_TRUE(doc.FindChildElement("x"));
  ASSERT_TRUE(doc.SavePosition("x"));
  doc.ResetCurrentLevel();
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.RemoveElement());
  // After RemoveElement the element index reads 0, and the next FindElement returns b, the element
  // that followed a.
  EXPECT_EQ(doc.GetElementIndex(), 0);
  ASSERT_TRUE(doc.FindElement());
  EXPECT_EQ(doc.GetNodeName(), "b");
  ASSERT_TRUE(doc.RemoveElement());
  EXPECT_EQ(doc.GetDocumentText(), "<r>\r\n<c/>\r\n</r>");
  ExpectIndexConsistent(doc);
  EXPECT_FALSE(doc.RestorePosition("x"));
  ASSERT_TRUE(doc.RestorePosition("c"));
  EXPECT_EQ(doc.GetNodeName(), "c");
  // The two elements counted are r and c.
  EXPECT_EQ(doc.CountElements(), 2);
  // Freed entries are used again.
  ASSERT_TRUE(doc.AddElement("d"));
  // d was added after c and became current, so e follows d; the children are now c, d, e.
  ASSERT_TRUE(doc.AddElement("e"));
  EXPECT_EQ(doc.CountElements(), 4);
  ExpectIndexConsistent(doc);
  doc.ResetPosition();
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.FindChildElement("d"));
  // Removing a child moves the child position to the sibling before it, here c.
  ASSERT_TRUE(doc.RemoveChildElement());
  EXPECT_EQ(doc.GetChildName(), "c");
  ExpectIndexConsistent(doc);
}

// AddSubDocument parses the given markup and inserts it after the current element, dropping an XML
// declaration and the line breaks around it. Markup with two top-level elements is still inserted,
// but the call returns false with empty results, and the position stays on the first of them.
TEST(XmlEditing, SubDocuments) {
  CXmlDocument doc("<r><a/></r>");
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement());
  EXPECT_TRUE(doc.AddSubDocument("<?xml version='1.0'?>\n<s><t x='1'/>y</s>\n", CXmlDocument::kNoLineBreak));
  EXPECT_EQ(doc.GetDocumentText(), "<r><a/><s><t x='1'/>y</s></r>");
  EXPECT_EQ(doc.GetNodeName(), "s");
  ExpectIndexConsistent(doc);
  EXPECT_FALSE(doc.AddSubDocument("<b/><c/>", CXmlDocument::kNoLineBreak));
  EXPECT_EQ(doc.GetDocumentText(), "<r><a/><s><t x='1'/>y</s><b/><c/></r>");
  EXPECT_EQ(doc.GetResults(), "");
  ExpectIndexConsistent(doc);
  // The position is on b, so <u> lands between b and c; being unended, it is inserted as given and
  // reported in GetResults.
  EXPECT_FALSE(doc.AddSubDocument("<u>", 0));
  EXPECT_EQ(doc.GetDocumentText(), "<r><a/><s><t x='1'/>y</s><b/><u><c/></r>");
  EXPECT_NE(doc.GetResults().find("unended_start_tag"), std::string::npos);
  // Names in the results come from the markup, not from the document.
  CXmlDocument small("<r/>");
  ASSERT_TRUE(small.FindElement());
  EXPECT_FALSE(small.AddSubDocument("<!-- a comment that is long --><x><yy></x>", 0));
  // Offset 34 is where <yy> starts in the given markup, after the 31-character comment and the
  // 3-character <x>.
  EXPECT_EQ(small.GetResults(), "<unended_start_tag tagname=\"yy\" offset=\"34\" offset2=\"39\"/>");
  doc.ResetPosition();
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.FindChildElement("a"));
  // AddChildSubDocument inserts after the current child, here a, and makes the new element the
  // current child.
  EXPECT_TRUE(doc.AddChildSubDocument("<k>1</k>", CXmlDocument::kNoLineBreak));
  EXPECT_EQ(doc.GetChildName(), "k");
  EXPECT_EQ(doc.GetDocumentText(), "<r><a/><k>1</k><s><t x='1'/>y</s><b/><u><c/></r>");
  doc.ResetPosition();
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement("s"));
  ASSERT_TRUE(doc.FindChildElement("t"));
  // With t as current child, v goes right after t and before the text y, while the main position
  // stays on s at level 1.
  EXPECT_TRUE(doc.AddChildSubDocument("<v><w/></v>", CXmlDocument::kNoLineBreak));
  EXPECT_EQ(doc.GetDocumentText(), "<r><a/><k>1</k><s><t x='1'/><v><w/></v>y</s><b/><u><c/></r>");
  EXPECT_EQ(doc.GetElementLevel(), 1);
}

// SetData replaces text with escaped text but refuses an element with child elements, as b has.
// SetElementContent replaces the whole content with markup; ill-formed markup is still written,
// but the call returns false and sets kIllFormed on the element, which a later well-formed
// replacement clears.
TEST(XmlEditing, DataAndContent) {
  CXmlDocument doc("<r><a>old</a><b><c/></b><e/></r>");
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement("a"));
  ASSERT_TRUE(doc.SetData("n<1"));
  ASSERT_TRUE(doc.FindElement("b"));
  EXPECT_FALSE(doc.SetData("x"));
  ASSERT_TRUE(doc.FindElement("e"));
  // SetDataNumber writes the number's decimal text into the empty <e/>, turning it into a start
  // tag and an end tag.
  ASSERT_TRUE(doc.SetDataNumber(doc.GetElementIndex(), -5));
  EXPECT_EQ(doc.GetDocumentText(), "<r><a>n&lt;1</a><b><c/></b><e>-5</e></r>");
  ExpectIndexConsistent(doc);
  ASSERT_TRUE(doc.FindPrecedingElement("b"));
  EXPECT_TRUE(doc.SetElementContent("<x/>t<y><z/></y>"));
  EXPECT_EQ(doc.GetDocumentText(), "<r><a>n&lt;1</a><b><x/>t<y><z/></y></b><e>-5</e></r>");
  ExpectIndexConsistent(doc);
  EXPECT_FALSE(doc.SetElementContent("<p>"));
  EXPECT_EQ(doc.GetDocumentText(), "<r><a>n&lt;1</a><b><p></b><e>-5</e></r>");
  EXPECT_NE(doc.GetElementFlags() & CXmlElemEntry::kIllFormed, 0u);
  ExpectIndexConsistent(doc);
  // An empty content leaves b without children, so SetData accepts it again.
  EXPECT_TRUE(doc.SetElementContent(""));
  ASSERT_TRUE(doc.SetData("ok"));
  EXPECT_EQ(doc.GetElementFlags() & CXmlElemEntry::kIllFormed, 0u);
  EXPECT_EQ(doc.GetDocumentText(), "<r><a>n&lt;1</a><b>ok</b><e>-5</e></r>");
  ExpectIndexConsistent(doc);
}

// SetPathValue creates each missing element on the path, with the default line breaks, and sets
// its data, or an attribute when the last step is @name. It refuses an indexed step that does not
// exist, a path ending in a slash, and the relative path missing after ResetPosition.
TEST(XmlEditing, PathValuesCreateMissingElements) {
  CXmlDocument doc("<r/>");
  ASSERT_TRUE(doc.SetPathValue("/r/n/m", "v"));
  EXPECT_EQ(doc.GetDocumentText(), "<r>\r\n<n>\r\n<m>v</m>\r\n</n>\r\n</r>");
  ExpectIndexConsistent(doc);
  ASSERT_TRUE(doc.SetPathValue("/r/n/m", "w"));
  ASSERT_TRUE(doc.SetPathValue("/r/n/@k", "1"));
  ASSERT_TRUE(doc.SetPathValue("/r/q/@k", "2"));
  EXPECT_EQ(doc.GetPathValue("/r/n/m"), "w");
  EXPECT_EQ(doc.GetPathValue("/r/n/@k"), "1");
  EXPECT_EQ(doc.GetPathValue("/r/q/@k"), "2");
  EXPECT_FALSE(doc.SetPathValue("/r/x[2]/y", "1"));
  EXPECT_FALSE(doc.SetPathValue("/r/", "1"));
  doc.ResetPosition();
  EXPECT_FALSE(doc.SetPathValue("missing", "1"));
  ExpectIndexConsistent(doc);
}

// A lone end tag makes its parent ill-formed. Removing it leaves the texts a and b side by side;
// the position falls back to the text node before it, whose data is "a", and once the element is
// left r no longer carries kIllFormed.
TEST(XmlEditing, LoneEndTagRemovalHealsParent) {
  CXmlDocument doc("<r>a</x>b</r>");
  ASSERT_TRUE(doc.FindElement());
  EXPECT_NE(doc.GetElementFlags() & CXmlElemEntry::kIllFormed, 0u);
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_EQ(doc.FindNextNode(CXmlDocument::kNodeLoneEndTag), CXmlDocument::kNodeLoneEndTag);
  ASSERT_TRUE(doc.RemoveNode());
  EXPECT_EQ(doc.GetDocumentText(), "<r>ab</r>");
  EXPECT_EQ(doc.GetNodeType(), CXmlDocument::kNodeText);
  EXPECT_EQ(doc.GetData(), "a");
  ASSERT_TRUE(doc.LeaveElement());
  EXPECT_EQ(doc.GetElementFlags() & CXmlElemEntry::kIllFormed, 0u);
}

TEST(XmlEditing, ManyAppendsStayLinear) {
  CXmlDocument doc("<r/>");
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.EnterElement());
  // Twenty thousand adds at the end of one level, each after the one before.
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(doc.AddElementNumber("n", i, CXmlDocument::kNoLineBreak));
  // The count includes r itself: 20000 children plus one.
  EXPECT_EQ(doc.CountElements(), 20001);
  ExpectIndexConsistent(doc);
}

}  // namespace
