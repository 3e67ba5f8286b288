// The post-processing tasks on the working document.
#include <gtest/gtest.h>

#include <string>

#include "common/crc32.h"
#include "tests/notes/dxl/dxl_post_processing_support.h"
#include "tests/support/temp_dir.h"

namespace pvl::test {
namespace {

std::string Base64(const std::string& bytes) { return CXmlDocument::EncodeBase64(bytes.data(), bytes.size()); }

TEST(DxlPostProcessingTasks, DesignElementsSortByTagAndNameWithUnnamedOnesLast) {
  PostProcessor p;
  ASSERT_TRUE(p.Parse(
      "<?xml version='1.0'?>\n<!-- head -->\n<database title='T' x='1'>\n<databaseinfo/>\n<form n='u'/>\n"
      "<form name='B'/>\n<form name='A'/>\n<agent name='Z'/>\n</database>\n"));
  p.SortDXLElements();
  const std::string out = p.DocumentText();
  EXPECT_TRUE(InOrder(out, {"<?xml version='1.0'?>", "<!-- head -->", "<database title=", "x=", "<databaseinfo/>",
                            "<agent name='Z'/>", "<form name='A'/>", "<form name='B'/>", "<form n='u'/>",
                            "</database>"}))
      << out;
  EXPECT_NE(p.LogText().find("<task>sort</task>"), std::string::npos);
}

TEST(DxlPostProcessingTasks, ItemsSortAfterTheOtherChildrenWithCaseInsensitiveDuplicateKeys) {
  PostProcessor p;
  ASSERT_TRUE(p.Parse(
      "<database><databaseinfo/><document form='M'><noteinfo unid='1'/><item name='b'/><updatedby/>"
      "<item name='A'/><item name='a'/></document><view name='v'/></database>"));
  p.SortDXLDocumentItems();
  const std::string out = p.DocumentText();
  EXPECT_TRUE(InOrder(out, {"<databaseinfo/>", "<document form=\"M\">", "<noteinfo unid='1'/>", "<updatedby/>",
                            "<item name='A'/>", "<item name='a'/>", "<item name='b'/>", "</document>",
                            "<view name='v'/>"}))
      << out;

  // The document as the first child keeps its place too.
  ASSERT_TRUE(p.Parse("<database><document><item name='b'/><item name='a'/></document><view/></database>"));
  p.SortDXLDocumentItems();
  EXPECT_TRUE(InOrder(p.DocumentText(), {"<document>", "'a'", "'b'", "</document>", "<view/>"})) << p.DocumentText();

  const std::string noDocument = "<database><view name='v'/></database>";
  ASSERT_TRUE(p.Parse(noDocument));
  p.SortDXLDocumentItems();
  EXPECT_EQ(p.DocumentText(), noDocument);
}

TEST(DxlPostProcessingTasks, RunDataIsStrippedAndItsPathsDumped) {
  TempDir dir;
  PostProcessor p;
  p.SetLogPath(dir.file("paths.txt"));
  ASSERT_TRUE(p.Parse(
      "<database><document><noteinfo noteid='8F' unid='U' sequence='3'><created/><modified/></noteinfo>"
      "<item name='$POID'><text>x</text></item><item name='$poid'/><item name='Keep'/></document>"
      "<rundata a='1'><x/></rundata></database>"));
  p.StripRunData();
  const std::string out = p.DocumentText();
  EXPECT_EQ(out.find("$POID"), std::string::npos) << out;
  EXPECT_NE(out.find("$poid"), std::string::npos) << out;
  EXPECT_NE(out.find("<item name='Keep'/>"), std::string::npos) << out;
  EXPECT_EQ(out.find("rundata"), std::string::npos) << out;
  EXPECT_EQ(out.find("noteid"), std::string::npos) << out;
  EXPECT_EQ(out.find("sequence"), std::string::npos) << out;
  EXPECT_EQ(out.find("<created"), std::string::npos) << out;
  EXPECT_NE(out.find("unid='U'"), std::string::npos) << out;
  const std::string dump = ReadFileBytes(dir.file("paths.txt"));
  EXPECT_TRUE(InOrder(dump, {"\xEF\xBB\xBF", "/database/document/item", "\n", "created", "\n", "modified", "\n",
                             "/database/rundata"}))
      << dump;
  EXPECT_NE(p.LogText().find("striprundata"), std::string::npos);
}

TEST(DxlPostProcessingTasks, StripElementTakesTopLevelNamesOrPathsAtAnyDepth) {
  PostProcessor p;
  ASSERT_TRUE(p.Parse("<database><a/><b><a/></b><a/></database>"));
  p.StripElement("database");  // a plain name matches the top level only
  EXPECT_EQ(p.DocumentText(), "");
  ASSERT_TRUE(p.Parse("<database><a/><b><a/><c><a/></c></b><a/></database>"));
  p.StripElement("//a");
  EXPECT_EQ(p.DocumentText().find("<a/>"), std::string::npos) << p.DocumentText();
  EXPECT_NE(p.DocumentText().find("<c>"), std::string::npos) << p.DocumentText();
  EXPECT_NE(p.LogText().find("<task element=\"a\">stripelement</task>"), std::string::npos) << p.LogText();
}

TEST(DxlPostProcessingTasks, FileDataOfTextResourcesIsDecoded) {
  const std::string text = Base64("caf\xE9 <ok>");  // Latin-1 bytes
  PostProcessor p;
  ASSERT_TRUE(p.Parse("<database>"
                      "<fileresource name='read.me.TXT'><filedata>" + text + "</filedata></fileresource>"
                      "<fileresource name='pic.png'><filedata>" + text + "</filedata></fileresource>"
                      "<fileresource name='data.bin' charset='utf-8'><filedata>" + text + "</filedata></fileresource>"
                      "<stylesheetresource name='s'><filedata>" + text + "</filedata></stylesheetresource>"
                      "</database>"));
  p.DecodeFiledata(false);
  const std::string out = p.DocumentText();
  const std::string decoded = "<base64decodeddata><![CDATA[caf\xC3\xA9 <ok>]]></base64decodeddata>";
  EXPECT_TRUE(InOrder(out, {"read.me.TXT", decoded, "pic.png", "<filedata>", "data.bin", decoded, "<stylesheetresource",
                            decoded}))
      << out;
  size_t count = 0;
  for (size_t at = out.find("<filedata>"); at != std::string::npos; at = out.find("<filedata>", at + 1)) ++count;
  EXPECT_EQ(count, 1u) << out;
  EXPECT_TRUE(CXmlDocument(out).IsWellFormed());

  ASSERT_TRUE(p.Parse("<database><stylesheetresource><filedata>" + text + "</filedata></stylesheetresource></database>"));
  p.DecodeFiledata(true);
  EXPECT_TRUE(InOrder(p.DocumentText(), {"<filedata>", "</filedata>", decoded})) << p.DocumentText();
}

TEST(DxlPostProcessingTasks, RawItemDataIsDecodedAfterTheFileHeaderUpToTheFirstZero) {
  const std::string bytes = std::string(42, '\x01') + "hello\n" + std::string(1, '\0') + "tail";
  PostProcessor p;
  ASSERT_TRUE(p.Parse("<database><note class='document'><item name='$FileData'><rawitemdata type='1'>" +
                      Base64(bytes) + "</rawitemdata></item></note><note><item name='$FileData'>"
                      "<rawitemdata>!!!</rawitemdata></item></note></database>"));
  p.DecodeRawItemData(false);
  const std::string out = p.DocumentText();
  EXPECT_TRUE(InOrder(out, {"<item name='$FileData'>", "<base64decodeddata><![CDATA[hello\n]]></base64decodeddata>", "</item>",
                            "<rawitemdata>!!!</rawitemdata>"}))
      << out;
  EXPECT_EQ(out.find("type='1'"), std::string::npos) << out;
}

TEST(DxlPostProcessingTasks, RawItemDataThatIsNotUtf8IsReadAsWindows1252AndCanBeKept) {
  const std::string bytes = std::string(42, '\0') + "\xE9t\xE9 \x80";
  PostProcessor p;
  ASSERT_TRUE(p.Parse("<database><note><item name='$FileData'><rawitemdata>" + Base64(bytes) +
                      "</rawitemdata></item></note></database>"));
  p.DecodeRawItemData(true);
  const std::string out = p.DocumentText();
  EXPECT_TRUE(InOrder(out, {"<rawitemdata>", "</rawitemdata>",
                            "<![CDATA[\xC3\xA9t\xC3\xA9 \xE2\x82\xAC]]>", "</item>"}))
      << out;
  EXPECT_TRUE(CXmlDocument(out).IsWellFormed());
}

TEST(DxlPostProcessingTasks, CodeChecksumsAreSetPerDesignElementAndOverall) {
  PostProcessor p;
  p.codeReportAsComment = 1;
  ASSERT_TRUE(p.Parse("<database><form name='F--1'><code>x  \r\n y</code></form><databaseinfo/>"
                      "<view name='V'/></database>"));
  p.CalcCRC32OnCode();
  const std::string out = p.DocumentText();
  CXmlDocument doc(out);
  ASSERT_TRUE(doc.IsWellFormed()) << out;
  // The form was re-written with its trailing blanks removed and kept its place.
  EXPECT_TRUE(InOrder(out, {"<form name='F--1'", "CRC32=", "x\r\n y", "</form>", "<databaseinfo/>", "<view"})) << out;
  doc.ResetPosition();
  ASSERT_TRUE(doc.FindElement("/database/form"));
  const std::string formCrc = doc.GetAttribute("CRC32");
  ASSERT_TRUE(doc.FindElement("/database/view"));
  const std::string viewCrc = doc.GetAttribute("CRC32");
  EXPECT_EQ(formCrc.size(), 8u);
  EXPECT_EQ(formCrc.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_TRUE(doc.FindElement("/database"));
  CCrc32 crc;
  const std::string joined = formCrc + "," + viewCrc;
  EXPECT_EQ(doc.GetAttribute("CRC32"), crc.ComputeHexUpper(joined.data(), joined.size()));
  EXPECT_TRUE(InOrder(out, {"</database>", "<!--", "designelements", "type=\"form\"", "type=\"view\"", "-->"})) << out;
}

TEST(DxlPostProcessingTasks, ItemChecksumsGoToAReportCommentOnlyWhenThereAreItems) {
  PostProcessor p;
  const std::string noItems = "<database><document/></database>";
  ASSERT_TRUE(p.Parse(noItems));
  p.CalcCRC32OnItems();
  EXPECT_EQ(p.DocumentText(), noItems);
  EXPECT_EQ(p.LogText().find("crc32items"), std::string::npos);

  ASSERT_TRUE(p.Parse("<database><document><item name='a&amp;b'><text>1</text></item></document></database>"));
  p.CalcCRC32OnItems();
  CCrc32 crc;
  const std::string expected = crc.ComputeHexUpper("<item name='a&amp;b'><text>1</text></item>", 42);
  EXPECT_TRUE(InOrder(p.DocumentText(), {"</database>", "<!--", "<documentitems>", "name=\"a&amp;b\"", expected}))
      << p.DocumentText();
  EXPECT_NE(p.LogText().find("crc32items"), std::string::npos);
}

TEST(DxlPostProcessingTasks, ItemNamesFileListsEachNameOnce) {
  TempDir dir;
  PostProcessor p;
  p.itemNamesFile = dir.file("names.txt");
  ASSERT_TRUE(p.Parse("<database><document><item name='a'/><item name='b'/><item name=''/><item name='a'/>"
                      "<item name='caf\xC3\xA9'/></document></database>"));
  p.SaveItemsToTextFile();
  EXPECT_EQ(ReadFileBytes(p.itemNamesFile), "a\r\nb\r\ncaf\xE9");
}

TEST(DxlPostProcessingTasks, TextFileNamesAreKnownByTheirLastExtension) {
  PostProcessor p;
  const struct {
    const char* name;
    bool text;
  } cases[] = {{"a.TXT", true}, {"x.tar.js", true}, {"README", false}, {"a.png", false},
               {"a.txt.png", false}, {"...", false}, {".Properties", true}};
  for (const auto& c : cases) EXPECT_EQ(p.IsTextFileName(c.name), c.text) << c.name;
}

}  // namespace
}  // namespace pvl::test
