// Helpers for the XML document tests: a readable dump of the element index
// and a check that an edited index equals the index of a fresh parse.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "notes/xml/xml_document.h"

namespace pvl::test {

// "name@start+length(level)" for each element in document order, children in
// braces: 'a@0+10(0){b@3+4(1)}'.
inline void DumpIndex(const CXmlDocument& doc, int32_t parent, std::string& out) {
  for (int32_t e = doc.Entry(parent).firstChild; e != 0; e = doc.Entry(e).next) {
    const CXmlElemEntry& x = doc.Entry(e);
    out += doc.GetElementName(e) + "@" + std::to_string(x.start) + "+" + std::to_string(x.length) + "(" +
           std::to_string(x.level) + ")";
    if (x.firstChild != 0) {
      out += "{";
      DumpIndex(doc, e, out);
      out += "}";
    }
    if (x.next != 0) out += " ";
  }
}

inline std::string DumpIndex(const CXmlDocument& doc) {
  std::string out;
  DumpIndex(doc, 0, out);
  return out;
}

// Links, levels and tag lengths of every element, compared with a parse of
// the same text from scratch.
// Parent links, first-child flags, the circular previous links and the
// offsets of every element lie inside the text.
inline void ExpectLinksConsistent(const CXmlDocument& doc) {
  EXPECT_EQ(doc.Entry(0).length, static_cast<int32_t>(doc.GetDocumentText().size()));
  std::vector<int32_t> stack{0};
  while (!stack.empty()) {
    const int32_t p = stack.back();
    stack.pop_back();
    const int32_t first = doc.Entry(p).firstChild;
    int32_t last = 0;
    for (int32_t e = first; e != 0; e = doc.Entry(e).next) {
      const CXmlElemEntry& x = doc.Entry(e);
      EXPECT_EQ(x.parent, p);
      EXPECT_EQ((x.flags & CXmlElemEntry::kFirstChild) != 0, e == first);
      if (e != first) {
        EXPECT_EQ(x.prev, last);
      }
      ASSERT_GE(x.start, 0);
      ASSERT_LE(x.start + x.length, static_cast<int32_t>(doc.GetDocumentText().size()));
      EXPECT_EQ(doc.GetDocumentText()[static_cast<size_t>(x.start)], '<');
      last = e;
      stack.push_back(e);
    }
    if (first != 0) {
      EXPECT_EQ(doc.Entry(first).prev, last);
    }
  }
}

inline void ExpectIndexConsistent(const CXmlDocument& doc) {
  CXmlDocument fresh(doc.GetDocumentText());
  EXPECT_EQ(DumpIndex(fresh), DumpIndex(doc)) << doc.GetDocumentText();
  ExpectLinksConsistent(doc);
}

}  // namespace pvl::test
