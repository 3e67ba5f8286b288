// The post-processing driver: parse, repair, processing log, indentation,
// saving to the output file and its failures, the strip list and SaveDXL.
#include <gtest/gtest.h>

#include <string>

#include "common/log_file.h"
#include "notes/dxl/dxl_shared_state.h"
#include "tests/notes/dxl/dxl_post_processing_support.h"
#include "tests/support/temp_dir.h"

namespace pvl::test {
namespace {

const char kNote[] =
    "<?xml version='1.0' encoding='utf-8'?>\n"
    "<database name='d'>\n"
    "<document form='Memo'>\n"
    "<item name='B'><text>b</text></item>\n"
    "<item name='A'><text>a</text></item>\n"
    "</document>\n"
    "</database>\n";

TEST(DxlPostProcessing, WithNoSettingTheDxlComesBackWithAnEmptyProcessingLogAtTheEnd) {
  PostProcessor p;
  p.Exported(kNote);
  EXPECT_EQ(p.PostProcessDXL(), 0);
  const std::string out = p.GetDXL();
  ASSERT_EQ(out.rfind(kNote, 0), 0u) << out;
  const std::string tail = out.substr(sizeof kNote - 1);
  EXPECT_NE(tail.find("<!--"), std::string::npos) << tail;
  EXPECT_NE(tail.find("processinglog"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("<task"), std::string::npos) << tail;
  EXPECT_EQ(p.DocumentText(), "");  // the working document is freed
}

TEST(DxlPostProcessing, DxlCutShortIsRepairedAndProcessed) {
  PostProcessor p;
  p.SetLastStatus(4711);
  p.Exported(
      "<?xml version='1.0'?>\n<database name='d'>\n<document form='Memo'>\n"
      "<item name='B'><text>b</text></item>\n<item name='A'><text>a</text></item>\n");
  p.sortDocumentItems = 1;
  EXPECT_EQ(p.PostProcessDXL(), 0);
  EXPECT_EQ(p.GetLastStatus(), 0);
  const std::string out = p.GetDXL();
  // The log goes where the last task left the position: after the document.
  EXPECT_TRUE(InOrder(out, {"<item name='A'>", "<item name='B'>", "</document>", "sortitems", "</database>"})) << out;
  EXPECT_TRUE(CXmlDocument(out).IsWellFormed()) << out;
}

TEST(DxlPostProcessing, AnOutputFileCutShortIsRepairedInTheFile) {
  TempDir dir;
  const std::string file = dir.write("cut.dxl", "<database><document><item name='A'/>");
  PostProcessor p;
  p.SetOutput(0, file);
  EXPECT_EQ(p.PostProcessDXL(), 0);
  const std::string bytes = ReadFileBytes(file);
  EXPECT_TRUE(InOrder(bytes, {"\xEF\xBB\xBF<database><document><item name='A'/>", "</document>", "</database>"}))
      << bytes;
  EXPECT_EQ(bytes.substr(3), p.GetDXL());

  p.SetOutput(0, dir.file("missing.dxl"));
  p.SetLastStatus(5);
  EXPECT_EQ(p.PostProcessDXL(), 5);
}

TEST(DxlPostProcessing, DxlThatCannotBeRepairedIsLeftAsExportedWithTheLastStatus) {
  PostProcessor p;
  p.SetLastStatus(77);
  const std::string broken = "<database><a></b></database>";
  p.Exported(broken);
  p.sortDesignElements = 1;
  EXPECT_EQ(p.PostProcessDXL(), 77);
  EXPECT_EQ(p.GetDXL(), broken);
}

// After a good export (status 0) DXL that cannot be parsed is a failure of
// its own, and it is logged.
TEST(DxlPostProcessing, UnparsableDxlAfterAGoodExportFailsAndIsLogged) {
  TempDir dir;
  const std::string logPath = dir.file("post.log");
  CLogFile log;
  ASSERT_EQ(log.Open(logPath, CLogFile::kOpenFile, 0, 5), 0);
  {
    PostProcessor p;
    pvl::dxl::Shared().logSink = &log;
    const std::string broken = "<database><a></b></database>";
    p.Exported(broken);
    EXPECT_EQ(p.PostProcessDXL(), DXLProcessor::kPostProcessUnparsable);
    EXPECT_EQ(p.GetDXL(), broken);
    p.SetOutput(0, dir.file("missing.dxl"));
    EXPECT_EQ(p.PostProcessDXL(), DXLProcessor::kPostProcessUnparsable);
    pvl::dxl::Shared().logSink = nullptr;
  }
  log.Close();
  EXPECT_NE(ReadFileBytes(logPath).find("PostProcessDXL couldn't parse the DXL"), std::string::npos);
}

TEST(DxlPostProcessing, IndentedOutputHasOneElementPerLineAndListsTheTask) {
  PostProcessor p;
  p.Exported("<database><document><item name='A'><text>a</text></item></document></database>");
  p.indentOutput = 1;
  EXPECT_EQ(p.PostProcessDXL(), 0);
  const std::string out = p.GetDXL();
  EXPECT_TRUE(InOrder(out, {"<database>", "\n   <document>", "\n      <item name='A'>", "\n   </document>",
                            "\n</database>"}))
      << out;
  EXPECT_NE(out.find("<task>indent</task>"), std::string::npos) << out;
}

TEST(DxlPostProcessing, SavesToTheOutputFileBeforeAndAfterAndReportsAFailedSave) {
  TempDir dir;
  const std::string file = dir.file("out.dxl");
  {
    PostProcessor p;
    p.Exported(kNote);
    p.SetOutput(1, file);
    p.saveDxlFile = 1;
    p.sortDocumentItems = 1;
    EXPECT_EQ(p.PostProcessDXL(), 0);
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(bytes, "\xEF\xBB\xBF" + p.GetDXL());
    EXPECT_NE(bytes.find("sortitems"), std::string::npos);
  }
  {
    // A file that cannot be written: the processed DXL stays in memory.
    PostProcessor p;
    p.Exported(kNote);
    p.SetOutput(1, dir.file("no/such/folder/out.dxl"));
    p.saveDxlFile = 1;
    p.sortDocumentItems = 1;
    EXPECT_EQ(p.PostProcessDXL(), DXLProcessor::kSaveProcessedError);
    EXPECT_TRUE(InOrder(p.GetDXL(), {"<item name='A'>", "<item name='B'>", "sortitems"})) << p.GetDXL();
  }
}

TEST(DxlPostProcessing, OutputToAFileIsReadAndRewritten) {
  TempDir dir;
  const std::string file = dir.write("out.dxl", std::string("\xEF\xBB\xBF") + kNote);
  PostProcessor p;
  p.SetOutput(0, file);
  p.sortDocumentItems = 1;
  EXPECT_EQ(p.PostProcessDXL(), 0);
  const std::string bytes = ReadFileBytes(file);
  EXPECT_TRUE(InOrder(bytes, {"\xEF\xBB\xBF", "<item name='A'>", "<item name='B'>", "sortitems"})) << bytes;
}

TEST(DxlPostProcessing, StripListTakesTrimmedNamesAndPaths) {
  PostProcessor p;
  p.SetStripElements("");
  EXPECT_EQ(p.stripElements, 0);
  EXPECT_TRUE(p.ToStrip().empty());
  p.SetStripElements("  //rundata , ,/database/document/item");
  EXPECT_EQ(p.stripElements, 1);
  EXPECT_EQ(p.ToStrip(), (std::vector<std::string>{"//rundata", "/database/document/item"}));

  p.Exported("<database><document><item name='A'/><rundata/><item name='B'/></document></database>");
  EXPECT_EQ(p.PostProcessDXL(), 0);
  const std::string out = p.GetDXL();
  EXPECT_EQ(out.find("<rundata"), std::string::npos) << out;
  EXPECT_EQ(out.find("<item"), std::string::npos) << out;
  EXPECT_TRUE(InOrder(out, {"<task element=\"rundata\">stripelement</task>",
                            "<task element=\"databasedocumentitem\">stripelement</task>"}))
      << out;
}

TEST(DxlPostProcessing, HyphensInTheProcessingLogKeepTheDxlWellFormed) {
  PostProcessor p;
  p.SetStripElements("a--b-");
  p.Exported(kNote);
  EXPECT_EQ(p.PostProcessDXL(), 0);
  EXPECT_TRUE(CXmlDocument(p.GetDXL()).IsWellFormed()) << p.GetDXL();
}

TEST(DxlPostProcessing, SaveDxlWritesOrCopiesTheExport) {
  TempDir dir;
  const std::string target = dir.file("copy.dxl");
  PostProcessor p;
  p.Exported("");
  EXPECT_FALSE(p.SaveDXL(target));
  p.Exported(kNote);
  ASSERT_TRUE(p.SaveDXL(target));
  EXPECT_EQ(ReadFileBytes(target), std::string("\xEF\xBB\xBF") + kNote);

  const std::string source = dir.write("export.dxl", "<database/>");
  p.SetOutput(0, source);
  ASSERT_TRUE(p.SaveDXL(target));
  EXPECT_EQ(ReadFileBytes(target), "<database/>");
  p.SetOutput(0, dir.file("missing.dxl"));
  EXPECT_FALSE(p.SaveDXL(target));
}

}  // namespace
}  // namespace pvl::test
