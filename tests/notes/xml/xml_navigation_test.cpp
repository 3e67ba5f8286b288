/*
 * Exercises element navigation in CXmlDocument: path lookups with position and attribute
 * predicates, descendant searches, moving in and out of levels, stepping through every node kind,
 * and named saved positions. Each Find call starts from the position that earlier calls left
 * behind. That is why the tests call ResetCurrentLevel to restart a search at the current level
 * and ResetPosition to return to the top.
 */
#include <gtest/gtest.h>

#include "notes/xml/xml_document.h"

namespace {

TEST(XmlNavigation, PathsWithPredicates) {
  CXmlDocument doc("<r><a/><b/><a x='1'/></r>");
  ASSERT_TRUE(doc.FindElement("r"));
  ASSERT_TRUE(doc.EnterElement());
  // Predicates count only same-named siblings, starting at 1, so a[2] skips b and lands on the
  // third element, the one that carries x.
  ASSERT_TRUE(doc.FindElement("a[2]"));
  EXPECT_EQ(doc.GetAttribute("x"), "1");
  EXPECT_EQ(doc.GetElementPath(), "/r/a[2]");
  EXPECT_EQ(doc.GetParentPath(), "/r");
  doc.ResetCurrentLevel();
  // Quoted and unquoted attribute values both match, and * accepts any name when the predicate
  // only tests that the attribute is present.
  ASSERT_TRUE(doc.FindElement("a[@x='1']"));
  EXPECT_EQ(doc.GetElementPath(), "/r/a[2]");
  doc.ResetCurrentLevel();
  ASSERT_TRUE(doc.FindElement("a[@x=1]"));
  doc.ResetCurrentLevel();
  ASSERT_TRUE(doc.FindElement("*[@x]"));
  EXPECT_EQ(doc.GetElementPath(), "/r/a[2]");
  doc.ResetPosition();
  ASSERT_TRUE(doc.FindElement("/r/b"));
  // After the absolute path /r/b the level is 1, because the top element sits at level 0.
  EXPECT_EQ(doc.GetElementLevel(), 1);
}

TEST(XmlNavigation, SearchPathsVisitDescendantsInOrder) {
  CXmlDocument doc("<r><x><a i='1'/></x><a i='2'><a i='3'/></a></r>");
  // Each call continues from the last match in document order and descends into a matched element,
  // so the nested a with i=3 is found after its parent.
  std::string seen;
  while (doc.FindElement("//a")) seen += doc.GetAttribute("i");
  EXPECT_EQ(seen, "123");
}

TEST(XmlNavigation, FailedAndInvalidPathsLeaveThePositionUnchanged) {
  CXmlDocument doc("<r><a/><a><b/></a></r>");
  ASSERT_TRUE(doc.FindElement("r"));
  ASSERT_TRUE(doc.EnterElement());
  // Each of these fails, whether it names nothing present or is malformed, and the current element
  // stays unset at index 0 inside r.
  const char* failing[] = {"a/b", "/", "a[0]", "//a/b", "a/", "a[1]x", "a[@x", "a/@x/y", "c"};
  for (const char* path : failing) {
    EXPECT_FALSE(doc.FindElement(path)) << path;
    EXPECT_EQ(doc.GetElementIndex(), 0) << path;
  }
  // A child-name predicate picks the a that contains b.
  ASSERT_TRUE(doc.FindElement("a[b]"));
  EXPECT_EQ(doc.GetElementPath(), "/r/a[2]");
  EXPECT_TRUE(doc.FindChildElement("b"));
  EXPECT_EQ(doc.GetChildName(), "b");
}

TEST(XmlNavigation, EnterLeaveAndPrecedingElements) {
  CXmlDocument doc("<r><a/><b/><c/></r>");
  // Leaving fails at the top level, where there is nothing to leave.
  EXPECT_FALSE(doc.LeaveElement());
  // With no name and no current element, FindElement takes the first top-level element, r.
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.EnterElement());
  // With no current element, the backward search starts from the last sibling.
  ASSERT_TRUE(doc.FindPrecedingElement());
  EXPECT_EQ(doc.GetNodeName(), "c");
  ASSERT_TRUE(doc.FindPrecedingElement("a"));
  EXPECT_EQ(doc.GetNodeName(), "a");
  EXPECT_FALSE(doc.FindPrecedingElement());
  // Leaving makes r current again and keeps a as its chosen child.
  ASSERT_TRUE(doc.LeaveElement());
  EXPECT_EQ(doc.GetNodeName(), "r");
  EXPECT_EQ(doc.GetChildName(), "a");
  EXPECT_FALSE(doc.FindPrecedingChildElement());  // nothing before a
  EXPECT_FALSE(doc.FindPrecedingChildElement("zz"));
  doc.ResetPosition();
  ASSERT_TRUE(doc.FindElement());
  // With no child chosen yet, the backward child search starts from the last child.
  ASSERT_TRUE(doc.FindPrecedingChildElement());
  EXPECT_EQ(doc.GetChildName(), "c");
}

TEST(XmlNavigation, NodesInsideAnElement) {
  CXmlDocument doc("<a>x<!--c-->y<b/><?p q?></a>");
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.EnterElement());
  // Text, comments, elements and instructions inside a are returned in turn with their kind, and
  // zero marks the end of the level.
  EXPECT_EQ(doc.FindNextNode(), CXmlDocument::kNodeText);
  EXPECT_EQ(doc.GetData(), "x");
  EXPECT_EQ(doc.FindNextNode(), CXmlDocument::kNodeComment);
  EXPECT_EQ(doc.GetData(), "c");
  EXPECT_EQ(doc.GetNodeName(), "#comment");
  EXPECT_EQ(doc.FindNextNode(), CXmlDocument::kNodeText);
  EXPECT_EQ(doc.FindNextNode(), CXmlDocument::kNodeElement);
  EXPECT_EQ(doc.GetNodeName(), "b");
  EXPECT_EQ(doc.FindNextNode(), CXmlDocument::kNodeProcessingInstruction);
  EXPECT_EQ(doc.GetNodeName(), "p");
  EXPECT_EQ(doc.FindNextNode(), 0);
  doc.ResetCurrentLevel();
  // A kind filter skips all other nodes, so only the one comment is found.
  EXPECT_EQ(doc.FindNextNode(CXmlDocument::kNodeComment), CXmlDocument::kNodeComment);
  EXPECT_EQ(doc.FindNextNode(CXmlDocument::kNodeComment), 0);
  doc.ResetCurrentLevel();
  EXPECT_EQ(doc.FindNextNode(CXmlDocument::kNodeProcessingInstruction), CXmlDocument::kNodeProcessingInstruction);
  // While the instruction is current, the element index stays on b, the last element passed.
  EXPECT_EQ(doc.GetElementIndex(), doc.Entry(doc.Entry(0).firstChild).firstChild);  // b is before it
}

TEST(XmlNavigation, TopLevelNodesAndLoneEndTags) {
  CXmlDocument doc("<?xml version=\"1.0\"?>\n<!DOCTYPE r><r></x></r>");
  // The nodes before the root include the declaration, the line break as a whitespace node, and
  // the doctype, which is named after its root name.
  EXPECT_EQ(doc.FindNextNode(), CXmlDocument::kNodeProcessingInstruction);
  EXPECT_EQ(doc.GetNodeName(), "xml");
  EXPECT_EQ(doc.FindNextNode(), CXmlDocument::kNodeWhitespace);
  EXPECT_EQ(doc.FindNextNode(), CXmlDocument::kNodeDocType);
  EXPECT_EQ(doc.GetNodeName(), "r");
  EXPECT_EQ(doc.FindNextNode(), CXmlDocument::kNodeElement);
  ASSERT_TRUE(doc.EnterElement());
  // An end tag with no matching start is kept as its own node and is named by its tag.
  EXPECT_EQ(doc.FindNextNode(), CXmlDocument::kNodeLoneEndTag);
  EXPECT_EQ(doc.GetNodeName(), "x");
  EXPECT_EQ(doc.FindNextNode(), 0);
}

TEST(XmlNavigation, SavedPositionsSurviveManyNamesAndMaps) {
  CXmlDocument doc("<r><a/><b><c/></b></r>");
  ASSERT_TRUE(doc.FindElement("r"));
  ASSERT_TRUE(doc.FindChildElement("b"));
  ASSERT_TRUE(doc.SavePosition("child"));
  doc.ResetPosition();
  // The second argument selects a map, so a name is stored separately for each map.
  ASSERT_TRUE(doc.SavePosition("top", 2));
  // Names that share a bucket (7 buckets: equal byte sums) grow it.
  const char* names[] = {"ab", "ba", "ca", "ac", "bb", "da", "ad", "cb", "bc"};
  ASSERT_TRUE(doc.FindElement("r"));
  for (const char* n : names) ASSERT_TRUE(doc.SavePosition(n));
  doc.ResetPosition();
  for (const char* n : names) {
    ASSERT_TRUE(doc.RestorePosition(n)) << n;
    EXPECT_EQ(doc.GetNodeName(), "r");
  }
  ASSERT_TRUE(doc.RestorePosition("child"));
  EXPECT_EQ(doc.GetNodeName(), "r");
  EXPECT_EQ(doc.GetChildName(), "b");
  ASSERT_TRUE(doc.RestorePosition("top", 2));
  EXPECT_EQ(doc.GetElementIndex(), 0);
  EXPECT_FALSE(doc.RestorePosition("missing"));
  // top was saved in map 2 only, so map 1 does not find it.
  EXPECT_FALSE(doc.RestorePosition("top", 1));
  EXPECT_FALSE(doc.SetPositionMapSize(11, 1));  // made with map 2
  EXPECT_TRUE(doc.SetPositionMapSize(11, 3));
  // After new text is set, a name saved against the old text no longer restores.
  doc.SetDocumentText("<r/>");
  EXPECT_FALSE(doc.RestorePosition("child"));
}

TEST(XmlNavigation, CountsFlagsAndPathValues) {
  CXmlDocument doc("<r><n><m>v</m></n><k x='&lt;1'/></r>");
  // Four elements: r, n, m and k.
  EXPECT_EQ(doc.CountElements(), 4);
  EXPECT_EQ(doc.GetPathValue("/r/n/m"), "v");
  // GetPathValue moves the current position to the element it read.
  EXPECT_EQ(doc.GetElementPath(), "/r/n/m");
  // An attribute step returns the value with its entities decoded.
  EXPECT_EQ(doc.GetPathValue("/r/k/@x"), "<1");
  EXPECT_EQ(doc.GetPathValue("/r/q"), "");
  doc.SetElementFlags(0x3000000 | CXmlElemEntry::kIllFormed);
  // The kIllFormed bit is not stored, so only the other bits given come back.
  EXPECT_EQ(doc.GetElementFlags(), 0x3000000u);
}

}  // namespace
