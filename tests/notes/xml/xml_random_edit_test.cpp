// Random edits at random positions: after every edit the index must equal
// the index of a fresh parse of the text.
#include <gtest/gtest.h>

#include <random>

#include "notes/xml/xml_document.h"
#include "tests/notes/xml/xml_test_support.h"

namespace {

// Moves to a random element (or the top of a random level).
void MoveSomewhere(CXmlDocument& doc, std::mt19937& random) {
  // Starts at the top, then takes up to five steps, each finding the next element and sometimes
  // entering it.
  doc.ResetPosition();
  const int steps = static_cast<int>(random() % 6);
  for (int i = 0; i < steps; ++i) {
    if (!doc.FindElement()) break;
    if (random() % 2 == 0 && !doc.EnterElement()) break;
  }
  // One time in four the position moves on to a node of any kind or to a text node, so edits also
  // start from non-element nodes.
  if (random() % 4 == 0) doc.FindNextNode(static_cast<int32_t>(random() % 2 == 0 ? 0 : CXmlDocument::kNodeText));
}

TEST(XmlRandomEdits, IndexStaysEqualToAFreshParse) {
  // A fixed seed makes every run produce the same edits, so a failure can be replayed.
  std::mt19937 random(20261214);
  const char* names[] = {"a", "b", "item", "x"};
  // Well-formed pieces only: an unended element, once edited, may pair its
  // tags differently from a fresh parse.
  const char* markups[] = {"<s/>", "<s><t>1</t><t/></s>", "<p>q</p><p/>", "text", "<v x=\"1\">w</v>"};
  for (int round = 0; round < 40; ++round) {
    // Each round starts from this text, where the CRLF breaks put whitespace between the elements.
    CXmlDocument doc("<r>\r\n<a x='1'>t</a>\r\n<b><c/>y<!--k--></b>\r\n</r>");
    for (int edit = 0; edit < 60; ++edit) {
      MoveSomewhere(doc, random);
      // Each edit randomly drops the line break and randomly inserts before the current node
      // instead of after it.
      const int32_t flags = static_cast<int32_t>(random() % 2 ? CXmlDocument::kNoLineBreak : 0) |
                            static_cast<int32_t>(random() % 3 == 0 ? CXmlDocument::kInsertBefore : 0);
      const std::string name = names[random() % 4];
      // Ten edit kinds with equal chance cover element, attribute, data, node and sub-document
      // changes; return values are ignored because the index check follows every edit either way.
      switch (random() % 10) {
        case 0:
          doc.AddElement(name, random() % 2 ? "v<&" : "", flags);
          break;
        case 1:
          doc.AddElement(name, "", flags | CXmlDocument::kChildLevel);
          break;
        case 2:
          doc.RemoveElement();
          break;
        case 3:
          doc.SetData("d&" + std::to_string(edit));
          break;
        case 4:
          doc.SetAttribute("k" + std::to_string(random() % 3), "w\"" + std::to_string(edit));
          break;
        case 5:
          doc.RemoveAttribute("x");
          break;
        case 6:
          doc.AddSubDocument(markups[random() % 5], flags);
          break;
        case 7:
          doc.RemoveNode();
          break;
        case 8:
          // Only elements take new content, so other node kinds skip this edit.
          if (doc.GetNodeType() == CXmlDocument::kNodeElement) doc.SetElementContent(markups[random() % 5]);
          break;
        case 9:
          doc.AddNode(CXmlDocument::kNodeComment, "c", flags);
          break;
      }
      pvl::test::ExpectIndexConsistent(doc);
      // Stops at the first bad edit and prints the round, the edit and the text, before later
      // edits hide the cause.
      if (::testing::Test::HasFailure()) {
        FAIL() << "round " << round << " edit " << edit << ": " << doc.GetDocumentText();
      }
    }
  }
}

// Builds text from up to 29 random pieces, mostly ill-formed, and checks only that the links hold,
// not that the result equals a fresh parse.
TEST(XmlRandomEdits, MarkupSoupNeverBreaksTheIndex) {
  std::mt19937 random(5);
  const char* pieces[] = {"<a>", "</a>", "<b x='>'>", "</b>", "<c/>", "text", " ", "<!--", "-->", "<![CDATA[",
                          "]]>", "<?p", "?>", "<!DOCTYPE d [", "<!ENTITY e 'x'>", "]>", "<", ">", "&amp;", "&#x41;",
                          "\"", "'", "=", "/", "<1", "<!x", "\xC3\xA9", "\xE2"};
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    const int n = static_cast<int>(random() % 30);
    for (int k = 0; k < n; ++k) text += pieces[random() % std::size(pieces)];
    CXmlDocument doc(text);
    pvl::test::ExpectLinksConsistent(doc);
    doc.GetError();
    doc.GetFormattedDocument(2);
    int guard = 0;
    // The guard caps the walk at a thousand nodes, and entering elements at random reaches nested
    // levels.
    while (doc.FindNextNode() != 0 && guard++ < 1000) {
      doc.GetData();
      doc.GetNodeName();
      if (random() % 3 == 0) doc.EnterElement();
    }
    doc.ResetPosition();
    for (int j = 0; j < 5; ++j) {
      // Removing the first a match and appending the original text again edits ill-formed
      // documents, whose links must still hold after each step.
      if (doc.FindElement("//a")) doc.RemoveNode();
      doc.AddSubDocument(text);
      pvl::test::ExpectLinksConsistent(doc);
    }
    ASSERT_FALSE(::testing::Test::HasFailure()) << text;
  }
}

}  // namespace
