#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "engine/dxl_templates.h"
#include "engine/import_engine.h"
#include "engine/stopwatch.h"
#include "platform/win/base64.h"
#include "tests/support/temp_dir.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Logged(const CImportEngine& engine, const std::string& text) {
  std::vector<std::string> lines;
  engine.GetLogLines(lines);
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(DxlTemplates, CarriedByteForByte) {
  CImportEngine engine;
  const std::string document = engine.LoadHtmlResource(101);
  const std::string metadata = engine.LoadHtmlResource(102);
  const std::string picture = engine.LoadHtmlResource(104);
  EXPECT_EQ(document.size(), 252u);
  EXPECT_EQ(metadata.size(), 299u);
  EXPECT_EQ(picture.size(), 227u);
  EXPECT_EQ(engine.LoadHtmlResource(103), "");

  EXPECT_EQ(document.substr(0, 40), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
  EXPECT_NE(document.find("<databaseinfo replicaid='$(REPLICAID)'/>\r\n<document form='$(FORMNAME)'>\r\n"
                          "<noteinfo unid='$(UNID)'/>\r\n$(TEMPLATE_FIELD_DATA)\r\n</document> \r\n</database>\r\n"),
            std::string::npos);
  EXPECT_EQ(picture,
            "<item name='$(IMPORT_FIELDNAME)'><richtext>\r\n<pardef id='1'/>\r\n<par def='1'><picture "
            "height='$(IMPORT_HEIGHT)' width='$(IMPORT_WIDTH)'><$(IMPORT_TYPE)>\r\n$(IMPORT_BASE64_DATA)\r\n"
            "</$(IMPORT_TYPE)></picture></par></richtext></item>");
  EXPECT_EQ(metadata.substr(metadata.size() - 79),
            "<item name='$(METADATA_FIELDNAME)'><textlist>$(METADATA_DATA)</textlist></item>");
}

TEST(DxlTemplates, DocumentDxlFillsIdentityBeforeItems) {
  const std::string tmpl = CImportEngine().LoadHtmlResource(101);
  const std::string items = "<item name='Note'><text>$(UNID) & more</text></item>\r\n<item name='B'/>";

  std::string dxl = pvl::engine::BuildDocumentDxl(tmpl, items, "89EF45670123ABCD", "00AA", "");
  EXPECT_EQ(dxl.find('\r'), std::string::npos);
  EXPECT_NE(dxl.find("<document >"), std::string::npos);
  EXPECT_NE(dxl.find("replicaid='89EF45670123ABCD'"), std::string::npos);
  EXPECT_NE(dxl.find("<noteinfo unid='00AA'/>"), std::string::npos);
  // Item text that looks like a placeholder stays as the document holds it.
  EXPECT_NE(dxl.find("<text>$(UNID) & more</text></item>\n<item name='B'/>"), std::string::npos);

  dxl = pvl::engine::BuildDocumentDxl(tmpl, items, "R", "U", "Memo");
  EXPECT_NE(dxl.find("<document form='Memo'>"), std::string::npos);
  dxl = pvl::engine::BuildDocumentDxl(tmpl, items, "R", "U'/><x a='", "Q&A's");
  EXPECT_NE(dxl.find("<document form='Q&amp;A&apos;s'>"), std::string::npos);
  EXPECT_NE(dxl.find("<noteinfo unid='U&apos;/&gt;&lt;x a=&apos;'/>"), std::string::npos);
}

TEST(DxlBase64, LinesOf76AndPadding) {
  pvl::test::TempDir dir;
  struct Case {
    size_t size;
    std::string expected;  // empty: checked by decoding
  } cases[] = {{0, ""}, {57, ""}, {58, ""}, {1, "AA==\r\n"}, {2, "AAA=\r\n"}, {3, "AAAA\r\n"}, {100000, ""}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    std::string bytes(c.size, '\0');
    if (c.expected.empty())
      for (char& b : bytes) b = static_cast<char>(random());
    const std::string source = dir.write("in.bin", bytes);
    ASSERT_TRUE(EncodeFileBase64(dir.file("out.b64"), source));
    const std::string text = ReadAll(dir.file("out.b64"));
    if (!c.expected.empty() || c.size == 0) {
      EXPECT_EQ(text, c.expected) << c.size;
      continue;
    }
    // Every line but the last holds 76 characters; each ends with CR LF.
    size_t lines = 0;
    for (size_t at = 0; at < text.size(); ++lines) {
      const size_t end = text.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      const size_t length = end - at;
      at = end + 2;
      if (at < text.size()) EXPECT_EQ(length, 76u);
      else EXPECT_EQ(length, ((c.size % 57 ? c.size % 57 : 57) + 2) / 3 * 4);
    }
    EXPECT_EQ(lines, (c.size + 56) / 57);
    std::string decoded;
    ASSERT_TRUE(pvl::win::DecodeBase64(text, &decoded));
    EXPECT_EQ(decoded, bytes);
  }
  EXPECT_FALSE(EncodeFileBase64(dir.file("out.b64"), dir.file("missing.bin")));
  EXPECT_FALSE(EncodeFileBase64(dir.file("no/such/folder/out.b64"), dir.file("in.bin")));

  char block[80];
  const unsigned char man[] = {'M', 'a', 'n', 'M'};
  EncodeBase64Block(block, man, 4);
  EXPECT_STREQ(block, "TWFuTQ==");
}

TEST(DxlItemElements, SpanOfTheItemsAndTheirAbsence) {
  CImportEngine engine;
  std::string items;
  const std::string dxl =
      "<document><noteinfo/>\n<item name='A'><text>a</text></item>\n<item name='B'><text>b</text></item>\n"
      "<updatedby/></document>";
  EXPECT_EQ(engine.ExtractItemElements(dxl, items, 0), 0);
  EXPECT_EQ(items, "<item name='A'><text>a</text></item>\n<item name='B'><text>b</text></item>");

  EXPECT_EQ(engine.ExtractItemElements("<document><item name='A'>", items, 0), 0);
  EXPECT_EQ(items, "");
  EXPECT_TRUE(Logged(engine, "ERROR 3100: Error during extraction of item elements in DXL"));

  EXPECT_EQ(CImportEngine::FindLastBefore(9, "ab ab ab ab", "ab"), 6);
  EXPECT_EQ(CImportEngine::FindLastBefore(1, "ab ab", "ab"), 0);
  EXPECT_EQ(CImportEngine::FindLastBefore(5, "xx", "ab"), 0);

  std::string text = "<x/><pardef id='7'/><par>a</par><par/>";
  engine.RewriteParagraphDefinitions(text);
  EXPECT_EQ(text, "<x/><pardef id='7'/><par def='7'>a</par><par def='7'/>");
}

TEST(Stopwatch, StopsOnceAndReadsWhileRunning) {
  CStopwatch idle;
  EXPECT_EQ(idle.GetSeconds(), 0.0);
  idle.Stop();
  EXPECT_EQ(idle.GetSeconds(), 0.0);

  CStopwatch quick(true);
  quick.Stop();
  EXPECT_GE(quick.GetSeconds(), 0.0);  // never negative

  CStopwatch watch(true);
  volatile double sink = 0;
  for (int i = 0; i < 2000000; ++i) sink = sink + i;
  const double running = watch.GetSeconds();
  EXPECT_GT(running, 0.0);
  EXPECT_GE(watch.GetSeconds(), running);  // still running
  watch.Stop();
  const double stopped = watch.GetSeconds();
  for (int i = 0; i < 2000000; ++i) sink = sink + i;
  watch.Stop();
  EXPECT_EQ(watch.GetSeconds(), stopped);
  watch.Start();  // resumes: the earlier time is kept
  watch.Stop();
  EXPECT_GE(watch.GetSeconds() + 1e-3, stopped);  // less a second start-and-stop cost
  EXPECT_TRUE(CStopwatch::HasHighResolutionCounter());
  EXPECT_DOUBLE_EQ(CStopwatch::TickMicroseconds(), CStopwatch::TickSeconds() * 1e6);
}

}  // namespace
