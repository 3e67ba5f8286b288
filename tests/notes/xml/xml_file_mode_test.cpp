/*
 * Checks CXmlDocument's file modes against a memory document. In reading mode the document holds
 * only part of the file at a time, so navigation moves forward through the stream and edits fail,
 * yet walks and path lookups must give what the memory document gives. In writing mode the
 * document is flushed to the file as it grows, and the finished file must equal a document built
 * in memory by the same calls. Ill-formed input and missing files are reported through
 * IsWellFormed and GetResults.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notes/xml/xml_document.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::ReadFileBytes;
using pvl::test::TempDir;

// A document several times larger than the first window of 16 KB, with
// elements whose text crosses the chunk boundaries.
std::string LargeDocument() {
  // Each doc has an id, a comment and three items; data lengths run from 50 to 349 bytes, so text
  // falls across chunk boundaries at varying points.
  std::string text = "<?xml version=\"1.0\"?>\r\n<db>\r\n";
  for (int i = 0; i < 600; ++i) {
    text += "<doc id=\"" + std::to_string(i) + "\"><!-- note " + std::to_string(i) + " -->";
    text += "<item name=\"a\"><text>alpha &amp; " + std::to_string(i) + "</text></item>";
    text += "<item name=\"b\"><data>" + std::string(static_cast<size_t>(50 + i % 300), 'x') + "</data></item>";
    text += "<item name=\"c\"/></doc>\r\n";
  }
  text += "</db>\r\n";
  return text;
}

// Visits every element depth first: "path=data" for elements without
// children, the path alone for the others.
std::vector<std::string> Walk(CXmlDocument& doc) {
  // Depth-first loop: find the next element at this level, record it and try to enter it; when a
  // level has no more elements, leave it, and stop once leaving fails at the top.
  std::vector<std::string> seen;
  for (;;) {
    if (doc.FindElement()) {
      std::string entry = doc.GetElementPath() + " " + doc.GetAttribute("name") + doc.GetAttribute("id");
      if (doc.GetElementName(doc.GetElementIndex()) == "text" || doc.GetElementName(doc.GetElementIndex()) == "data") {
        entry += "=" + doc.GetData();
      }
      seen.push_back(entry);
      if (!doc.EnterElement()) continue;
      continue;
    }
    if (!doc.LeaveElement()) break;
  }
  return seen;
}

TEST(XmlFileMode, ReadingAFileLargerThanItsWindowWalksLikeMemory) {
  TempDir dir;
  const std::string text = LargeDocument();
  const std::string path = dir.write("large.xml", text);
  CXmlDocument memory(text);
  ASSERT_TRUE(memory.IsWellFormed());
  const std::vector<std::string> expected = Walk(memory);
  // One db plus, for each of 600 docs, the doc, three items, one text and one data: 1 + 600 × 6
  // entries.
  ASSERT_EQ(expected.size(), 1u + 600u * 6u);

  CXmlDocument stream;
  ASSERT_TRUE(stream.OpenFile(path, CXmlDocument::kReadFile));
  EXPECT_EQ(stream.GetFileLength(), static_cast<int32_t>(text.size()));
  // Only part of the file is held at once, so the text is shorter than the file.
  EXPECT_LT(stream.GetDocumentText().size(), text.size());
  EXPECT_EQ(Walk(stream), expected);
  EXPECT_TRUE(stream.IsWellFormed());
  // The walk has read the whole file, so the offset has reached the length.
  EXPECT_EQ(stream.GetFileOffset(), stream.GetFileLength());
  // Reading mode refuses edits and keeps no element count; after CloseFile the object works as a
  // memory document again, and a second CloseFile has nothing to close.
  EXPECT_FALSE(stream.SetDocumentText("<x/>"));
  EXPECT_FALSE(stream.AddElement("x"));
  EXPECT_EQ(stream.CountElements(), 0);
  EXPECT_TRUE(stream.CloseFile());
  EXPECT_FALSE(stream.CloseFile());
  EXPECT_TRUE(stream.SetDocumentText("<x/>"));
}

TEST(XmlFileMode, PathsNodesAndSubDocumentsInTheStream) {
  TempDir dir;
  const std::string text = LargeDocument();
  const std::string path = dir.write("large.xml", text);
  CXmlDocument doc;
  ASSERT_TRUE(doc.OpenFile(path, CXmlDocument::kReadFile));
  ASSERT_TRUE(doc.FindElement("db"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement("doc[@id='300']"));
  // The doc with id 300 is the 301st doc, as the path's one-based index shows.
  EXPECT_EQ(doc.GetElementPath(), "/db/doc[301]");
  ASSERT_TRUE(doc.EnterElement());
  EXPECT_EQ(doc.FindNextNode(CXmlDocument::kNodeComment), CXmlDocument::kNodeComment);
  EXPECT_EQ(doc.GetData(), " note 300 ");
  ASSERT_TRUE(doc.FindElement("item[2]"));
  EXPECT_EQ(doc.GetAttribute("name"), "b");
  const std::string sub = doc.GetSubDocument();
  EXPECT_EQ(sub, "<item name=\"b\"><data>" + std::string(50 + 300 % 300, 'x') + "</data></item>");
  // item a came before item b, so the forward-only search runs to the end of the level and fails.
  EXPECT_FALSE(doc.FindElement("item[@name='a']"));  // passed already; the level ends
  ASSERT_TRUE(doc.LeaveElement());
  // A relative path from the db level reaches the next doc, id 301, and the position moves to the
  // element found.
  EXPECT_EQ(doc.GetPathValue("doc/item/text"), "alpha & 301");
  EXPECT_EQ(doc.GetElementPath(), "/db/doc[302]/item/text");
  EXPECT_FALSE(doc.FindElement("doc[x]"));  // child predicates cannot be answered here
  // // searches descendants from here on; the next data belongs to doc 301, so its length is 50 +
  // 301 % 300 = 51.
  ASSERT_TRUE(doc.FindElement("//data"));
  EXPECT_EQ(doc.GetData().size(), 50u + 301u % 300u);
  EXPECT_TRUE(doc.CloseFile());
}

TEST(XmlFileMode, IllFormedStreamsAreReportedNotStopped) {
  TempDir dir;
  // In the stream the mismatch is seen only once reading passes </b>, so the document reads as
  // well-formed until the search for c runs into it.
  const std::string path = dir.write("bad.xml", "<r><a></b><c/></r>");
  CXmlDocument doc;
  ASSERT_TRUE(doc.OpenFile(path, CXmlDocument::kReadFile));
  ASSERT_TRUE(doc.FindElement("r"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement("a"));
  EXPECT_TRUE(doc.IsWellFormed());
  EXPECT_FALSE(doc.FindElement("c"));  // c is inside the unended a
  EXPECT_FALSE(doc.IsWellFormed());
  doc.CloseFile();
  // A missing file fails to open and reports file_error.
  EXPECT_FALSE(doc.OpenFile(dir.file("missing.xml"), CXmlDocument::kReadFile));
  EXPECT_NE(doc.GetResults().find("file_error"), std::string::npos);
}

// Builds the same document in memory and in a file written in writing mode.
void Build(CXmlDocument& doc, int notes) {
  // Each doc gets an id holding a < that must be escaped, a text with a multi-byte character, an
  // empty element and a data of 40 to 139 bytes.
  doc.AddNode(CXmlDocument::kNodeProcessingInstruction, "xml version=\"1.0\"");
  doc.AddElement("db");
  doc.EnterElement();
  for (int i = 0; i < notes; ++i) {
    doc.AddElement("doc");
    doc.SetAttribute("id", std::to_string(i) + "<");
    doc.EnterElement();
    doc.AddElement("text", "value " + std::to_string(i) + " \xC3\xA9");
    doc.AddElement("empty");
    doc.AddElement("data", std::string(static_cast<size_t>(40 + i % 100), 'y'));
    doc.LeaveElement();
  }
  doc.LeaveElement();
}

TEST(XmlFileMode, WritingProducesTheDocumentBuiltInMemory) {
  CXmlDocument memory;
  Build(memory, 500);
  ASSERT_TRUE(memory.IsWellFormed()) << memory.GetError();
  TempDir dir;
  // Mode 0 writes UTF-8 bytes equal to the memory text; the kUtf16LEFile file has other bytes, so
  // it is compared only after Load converts it back.
  for (int32_t encoding : {0, int32_t{CXmlDocument::kUtf16LEFile}}) {
    const std::string path = dir.file("written" + std::to_string(encoding) + ".xml");
    CXmlDocument writer;
    ASSERT_TRUE(writer.OpenFile(path, CXmlDocument::kWriteFile | encoding));
    Build(writer, 500);
    // Building ends by leaving the top level, so no element is current.
    EXPECT_EQ(writer.GetElementPath(), "");
    // The memory text stays small because writing mode flushes completed parts to the file.
    EXPECT_LT(writer.GetDocumentText().size(), 20000u);  // flushed as it grew
    EXPECT_TRUE(writer.CloseFile()) << writer.GetResults();
    CXmlDocument loaded;
    ASSERT_TRUE(loaded.Load(path)) << loaded.GetError();
    EXPECT_EQ(loaded.GetDocumentText(), memory.GetDocumentText());
    if (encoding == 0) {
      EXPECT_EQ(ReadFileBytes(path), memory.GetDocumentText());
    }
    EXPECT_EQ(memory.GetDocumentText().substr(0, 5), "<?xml");
  }
}

// In writing mode, path indexes count the siblings already added, FlushFile writes nothing visible
// before close, and CloseFile produces the whole document.
TEST(XmlFileMode, WritingFlushesAndKeepsPaths) {
  TempDir dir;
  const std::string path = dir.file("flush.xml");
  CXmlDocument writer;
  ASSERT_TRUE(writer.OpenFile(path, CXmlDocument::kWriteFile));
  ASSERT_TRUE(writer.AddElement("r"));
  ASSERT_TRUE(writer.EnterElement());
  ASSERT_TRUE(writer.AddElement("a"));
  ASSERT_TRUE(writer.AddElement("a"));
  EXPECT_EQ(writer.GetElementPath(), "/r/a[2]");
  // The a elements are already written, so no child can be added under the second one.
  EXPECT_FALSE(writer.AddElement("x", "", CXmlDocument::kChildLevel));
  ASSERT_TRUE(writer.FlushFile());
  EXPECT_EQ(ReadFileBytes(path), "");  // the replacement appears when the file is closed
  ASSERT_TRUE(writer.AddElement("b", "1"));
  EXPECT_FALSE(writer.SetData("2"));  // only an empty element takes data
  ASSERT_TRUE(writer.LeaveElement());
  // Only r was entered, so the second leave fails.
  EXPECT_FALSE(writer.LeaveElement());
  ASSERT_TRUE(writer.CloseFile());
  // The file has CRLF breaks between elements and a final one after </r>.
  EXPECT_EQ(ReadFileBytes(path), "<r>\r\n<a/>\r\n<a/>\r\n<b>1</b>\r\n</r>\r\n");
}

}  // namespace
