/*
 * Covers document file input and output: encoding names and code pages, conversion between
 * encodings, where a block of bytes may be split, and reading and writing with or without a
 * byte-order mark. Reading takes the encoding from a mark, a declaration or the bytes themselves,
 * converts to UTF-8 text and records each step in a result list. Writing converts back, and an
 * existing file keeps its old content until Close. Files are written into a TempDir.
 */
#include <gtest/gtest.h>

#include "notes/xml/xml_document.h"
#include "notes/xml/xml_text_file.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::ReadFileBytes;
using pvl::test::TempDir;

TEST(XmlTextFile, EncodingNames) {
  struct Case {
    const char* name;
    int32_t codePage;
  };
  // Case does not matter for the UTF-8 spellings, but the UTF-32 names map to different code pages
  // by case. A trailing space is ignored, an empty name gives 0, and an unknown or overlong name
  // gives -1.
  const Case cases[] = {{"utf-8", 65001}, {"UTF-8", 65001}, {"Utf8", 65001}, {"UTF-32", 65005}, {"utf-32", 12000},
                        {"", 0}, {"no-such-encoding", -1}, {"cp1256 ", 1256}, {"Windows-1252", 1252},
                        {"ISO_8859-15", 28605}, {"x-mac-croatian", 10082}, {"Shift_JIS", 932}, {"UTF-16BE", 1201},
                        {"UTF-32BE", 65005}, {"utf-32be", 12001}};
  for (const Case& c : cases) EXPECT_EQ(GetCodePageOfEncoding(c.name), c.codePage) << c.name;
  EXPECT_EQ(GetCodePageOfEncoding(std::string(100, 'a')), -1);
  // Conversion is needed only for a known encoding other than UTF-8; an unknown name needs none.
  EXPECT_TRUE(IsConversionNeeded("windows-1252", ""));
  EXPECT_FALSE(IsConversionNeeded("UTF-8", ""));
  EXPECT_FALSE(IsConversionNeeded("bogus", ""));
  EXPECT_TRUE(CodePageTakesNoDefaultChar(65001));
  EXPECT_FALSE(CodePageTakesNoDefaultChar(1252));
}

TEST(XmlTextFile, ConverterBetweenEncodings) {
  const std::string text = "caf\xC3\xA9 \xE2\x82\xAC";
  // An empty encoding stands for the document's own UTF-8 text.
  CXmlTextEncoding toLatin("", text.data(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(toLatin.ConvertToBytes("windows-1252"), "caf\xE9 \x80");
  // Every character fits windows-1252, so nothing is lost.
  EXPECT_FALSE(toLatin.loss);
  // ISO-8859-1 cannot hold the last character, so it becomes '?' and loss is set.
  EXPECT_EQ(toLatin.ConvertToBytes("ISO-8859-1"), "caf\xE9 ?");
  EXPECT_TRUE(toLatin.loss);
  // A null buffer returns the length needed: six units, one per character, since none needs a
  // surrogate pair.
  EXPECT_EQ(toLatin.Convert(nullptr, "UTF-16"), 6);
  char16_t units[8];
  toLatin.resultLength = 8;
  // resultLength gives the buffer's capacity before writing, and the sixth unit holds the last
  // character.
  EXPECT_EQ(toLatin.Convert(units, "UTF-16"), 6);
  EXPECT_EQ(units[5], 0x20AC);
  EXPECT_EQ(toLatin.Convert(nullptr, "UTF-32"), 6);
  const int32_t cps[] = {0x41, 0x1F600};
  // The input is given as UTF-32 code points, and the one beyond 16 bits becomes a four-byte UTF-8
  // sequence.
  CXmlTextEncoding fromCodePoints("UTF-32", cps, 2);
  EXPECT_EQ(fromCodePoints.ConvertToBytes("UTF-8"), "A\xF0\x9F\x98\x80");
}

TEST(XmlTextFile, SplitPoints) {
  struct Case {
    const char* encoding;
    std::string block;
    int32_t holdBack;
  };
  // holdBack is how much of an unfinished trailing character must wait for the next block. A
  // three-byte UTF-8 character cut after one or two bytes holds back 1 or 2, and a complete one
  // holds back nothing. A lone Shift_JIS lead byte is held back, while a single-byte encoding
  // never holds anything back.
  const Case cases[] = {
      {"UTF-8", "ab\xE2", 1}, {"UTF-8", "ab\xE2\x82", 2}, {"UTF-8", "ab\xE2\x82\xAC", 0}, {"UTF-8", "a\xC3\xA9", 0},
      {"UTF-8", "abc", 0}, {"Shift_JIS", "a\x82", 1}, {"Shift_JIS", "a\x82\xA0", 0}, {"windows-1252", "a\xE9", 0},
  };
  for (const Case& c : cases) {
    CXmlTextEncoding e(c.encoding, c.block.data(), static_cast<int32_t>(c.block.size()));
    // Set to -1 first so that an unwritten result shows up.
    int32_t hold = -1;
    EXPECT_TRUE(e.FindSplitPoint(hold)) << c.block;
    EXPECT_EQ(hold, c.holdBack) << c.encoding << " " << c.block.size();
  }
  const char16_t high[] = {u'a', 0xD83D};
  const char16_t pair[] = {0xD83D, 0xDE00};
  int32_t hold = 0;
  CXmlTextEncoding split("UTF-16LE", high, 2);
  // A trailing high surrogate is held back so that the pair stays together.
  split.FindSplitPoint(hold);
  EXPECT_EQ(hold, 2);
  CXmlTextEncoding whole("UTF-16LE", pair, 2);
  whole.FindSplitPoint(hold);
  EXPECT_EQ(hold, 0);  // a complete pair is never split
}

// A file's name, its raw bytes, the text expected after reading and the result list expected.
struct FileCase {
  const char* name;
  std::string bytes;
  const char* text;
  const char* results;
};

TEST(XmlTextFile, ReadingFindsEncodingAndBom) {
  // The length in read counts source units after any mark: the big-endian file holds 5 whole
  // 16-bit units, which convert to 6 bytes of UTF-8. With no mark or declaration the text is taken
  // as UTF-8, and non-ASCII bytes that form valid UTF-8 add utf8_detection. In the ISO-8859-1 case
  // one byte becomes two, so 51 grows to 52. Null bytes are removed and counted.
  const FileCase cases[] = {
      {"utf8-bom", "\xEF\xBB\xBF<r>\xC3\xA9</r>", "<r>\xC3\xA9</r>",
       "<bom/><read encoding=\"UTF-8\" length=\"9\"/>"},
      {"utf16be", std::string("\xFE\xFF\0<\0r\0/\0>\0\xE9", 13), "<r/>\xC3\xA9",
       "<bom/><read encoding=\"UTF-16BE\" length=\"5\"/><endian_swap/><converted_to encoding=\"\" length=\"6\"/>"},
      {"utf16le", std::string("\xFF\xFE<\0r\0/\0>\0", 10), "<r/>",
       "<bom/><read encoding=\"UTF-16LE\" length=\"4\"/><converted_to encoding=\"\" length=\"4\"/>"},
      {"plain-xml", "<r/>", "<r/>", "<read encoding=\"UTF-8\" length=\"4\"/>"},
      {"detected", "caf\xC3\xA9", "caf\xC3\xA9",
       "<read encoding=\"UTF-8\" length=\"5\"/><utf8_detection/>"},
      {"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xC3\xA9</r>",
       "<read encoding=\"ISO-8859-1\" length=\"51\"/><converted_to encoding=\"\" length=\"52\"/>"},
      {"bom-only", "\xEF\xBB\xBF", "", "<bom/><read encoding=\"UTF-8\" length=\"0\"/>"},
      {"nulls", std::string("<r>a\0b\0</r>", 11), "<r>ab</r>",
       "<read encoding=\"UTF-8\" length=\"11\"/><nulls_removed count=\"2\"/>"},
  };
  TempDir dir;
  // A byte file that declares a 16-bit encoding is read as bytes.
  std::string declared;
  EXPECT_TRUE(CXmlDocument::ReadDocumentFile(
      dir.write("declared16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\xC3\xA9</r>"), &declared, nullptr,
      nullptr, nullptr));
  EXPECT_EQ(declared, "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\xC3\xA9</r>");
  for (const FileCase& c : cases) {
    const std::string path = dir.write(c.name, c.bytes);
    // Starts non-empty, so the check shows that reading replaces the text rather than appending to
    // it.
    std::string text = "stale";
    std::string results;
    int32_t flags = 0;
    EXPECT_TRUE(CXmlDocument::ReadDocumentFile(path, &text, &results, &flags, nullptr)) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(results, c.results) << c.name;
  }
}

TEST(XmlTextFile, BlocksHoldBackPartialUtf8Characters) {
  TempDir dir;
  const std::string path = dir.write("split", "ab\xE2\x82\xAC" "cd");
  CXmlTextFile file(CXmlTextFile::kRead);
  ASSERT_TRUE(file.Open(path));
  // The encoding is set by hand, and m_opLength limits the read, here to three bytes.
  file.m_encoding = "UTF-8";
  std::string first;
  file.m_opLength = 3;
  ASSERT_TRUE(file.ReadText(first));
  // The third byte starts a three-byte character, so it is held back and only two bytes are
  // reported as read.
  EXPECT_EQ(first, "ab");
  EXPECT_EQ(file.m_results, "<read encoding=\"UTF-8\" length=\"2\"/>");
  std::string second;
  file.m_opLength = 10;
  ASSERT_TRUE(file.ReadText(second));
  // The held-back bytes come first in the next read.
  EXPECT_EQ(second, "\xE2\x82\xAC" "cd");
  EXPECT_TRUE(file.Close());
  // A second Close on a closed file fails.
  EXPECT_FALSE(file.Close());
}

TEST(XmlTextFile, MissingFileReportsTheSystemMessage) {
  TempDir dir;
  std::string results;
  std::string text;
  EXPECT_FALSE(CXmlDocument::ReadDocumentFile(dir.file("missing.xml"), &text, &results, nullptr, nullptr));
  // The system's message and error number go into the result list.
  EXPECT_EQ(results, "<file_error msg=\"No such file or directory\" n=\"2\"/>");
  CXmlDocument doc;
  EXPECT_FALSE(doc.Load(dir.file("missing.xml")));
  // Load puts the same message at the start of the error text.
  EXPECT_EQ(doc.GetError().substr(0, 25), "No such file or directory");
  // Saving into a folder that does not exist fails.
  EXPECT_FALSE(doc.Save(dir.file("no/such/folder/x.xml")));
}

TEST(XmlTextFile, DocumentsRoundTripInEveryEncoding) {
  struct Case {
    const char* name;
    int32_t flags;
    const char* declaration;
    std::string prefix;  // the file's first bytes
  };
  const Case cases[] = {
      {"utf8", 0, "", "<r"},
      {"utf8-bom", CXmlDocument::kUtf8PreambleFile, "", "\xEF\xBB\xBF<r"},
      {"utf16le", CXmlDocument::kUtf16LEFile, "", std::string("\xFF\xFE<\0", 4)},
      {"utf16be", CXmlDocument::kUtf16BEFile, "", std::string("\xFE\xFF\0<", 4)},
      {"cp1252", 0, "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n", "<?xml"},
      {"cp1250", 0, "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n", "<?xml"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // windows-1250 holds different accented letters, so that case gets its own body.
    const bool centralEurope = std::string(c.name) == "cp1250";
    const std::string body = centralEurope ? "<r a=\"\xC5\xA1\">\xC4\x8D \xE2\x82\xAC</r>"
                                           : "<r a=\"\xC3\xA9\">\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80</r>";
    // The windows-1252 text leaves out the four-byte character, which that code page cannot hold.
    const std::string text = c.declaration + (std::string(c.name) == "cp1252" ? "<r a=\"\xC3\xA9\">\xC3\xBC \xE2\x82\xAC</r>" : body);
    CXmlDocument doc;
    doc.SetDocFlags(c.flags);
    ASSERT_TRUE(doc.SetDocumentText(text)) << c.name;
    const std::string path = dir.file(c.name);
    // The flags pick a mark or 16-bit output, and a declaration picks a single-byte encoding.
    ASSERT_TRUE(doc.Save(path)) << c.name << " " << doc.GetResults();
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.substr(0, c.prefix.size()), c.prefix) << c.name;
    CXmlDocument loaded;
    ASSERT_TRUE(loaded.Load(path)) << c.name << " " << loaded.GetError();
    // Loading gives back the original UTF-8 text, declaration included.
    EXPECT_EQ(loaded.GetDocumentText(), text) << c.name;
    // The file-format flags read back match the ones used to save.
    EXPECT_EQ(loaded.GetDocFlags() & (CXmlDocument::kUtf16LEFile | CXmlDocument::kUtf16BEFile |
                                      CXmlDocument::kUtf8PreambleFile), c.flags) << c.name;
    // Saved again with the flags it was loaded with, the file is unchanged.
    ASSERT_TRUE(loaded.Save(path + ".again"));
    EXPECT_EQ(ReadFileBytes(path + ".again"), bytes) << c.name;
  }
  // The windows-1252 file holds single bytes.
  EXPECT_NE(ReadFileBytes(dir.file("cp1252")).find("<r a=\"\xE9\">\xFC \x80</r>"), std::string::npos);
}

TEST(XmlTextFile, WritingReplacesOnlyOnSuccessAndAppendsWithoutBom) {
  TempDir dir;
  const std::string path = dir.write("keep.xml", "<old/>");
  CXmlTextFile file(CXmlTextFile::kWrite);
  ASSERT_TRUE(file.Open(path));
  ASSERT_TRUE(file.WriteText("<new/>"));
  EXPECT_EQ(ReadFileBytes(path), "<old/>");  // nothing replaced before Close
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFileBytes(path), "<new/>");

  const std::string appended = dir.write("append.txt", "abc");
  // Appending in UTF-16LE starts writing at the file's end, offset 3, writes no mark, and turns
  // "d" into two bytes.
  CXmlTextFile more(CXmlTextFile::kWrite | CXmlTextFile::kAppend | CXmlTextFile::kUtf16LE);
  ASSERT_TRUE(more.Open(appended));
  EXPECT_EQ(more.m_fileOffset, 3);
  ASSERT_TRUE(more.WriteText("d"));
  ASSERT_TRUE(more.Close());
  EXPECT_EQ(ReadFileBytes(appended), std::string("abcd\0", 5));

  const std::string fresh = dir.file("fresh.txt");
  CXmlTextFile bom(CXmlTextFile::kWrite | CXmlTextFile::kUtf16LE);
  ASSERT_TRUE(bom.Open(fresh));
  // A new UTF-16LE file gets a mark, reported in m_results even when nothing else is written.
  EXPECT_EQ(bom.m_results, "<bom/>");
  ASSERT_TRUE(bom.Close());
  EXPECT_EQ(ReadFileBytes(fresh), "\xFF\xFE");
}

TEST(XmlTextFile, CallersEncodingAppliesToByteFilesOnly) {
  TempDir dir;
  const std::string plain = dir.write("plain.txt", "caf\xE9");
  std::string text;
  std::string encoding = "windows-1252";
  // With no mark, the caller's encoding decides how the bytes are read, so the single byte becomes
  // two in UTF-8.
  ASSERT_TRUE(CXmlDocument::ReadDocumentFile(plain, &text, nullptr, nullptr, &encoding));
  EXPECT_EQ(text, "caf\xC3\xA9");
  // A file with a byte-order mark keeps its own encoding and reports it.
  const std::string marked = dir.write("marked.txt", std::string("\xFF\xFEx\0", 4));
  encoding = "windows-1252";
  ASSERT_TRUE(CXmlDocument::ReadDocumentFile(marked, &text, nullptr, nullptr, &encoding));
  EXPECT_EQ(text, "x");
  EXPECT_EQ(encoding, "UTF-16LE");
  // A 16-bit name cannot describe a byte file: the file's encoding is kept.
  encoding = "UTF-16";
  ASSERT_TRUE(CXmlDocument::ReadDocumentFile(dir.write("bytes.xml", "<r/>"), &text, nullptr, nullptr, &encoding));
  EXPECT_EQ(text, "<r/>");
  // The encoding found in the file is reported back through the same argument.
  EXPECT_EQ(encoding, "UTF-8");
}

TEST(XmlTextFile, ResultListStopsAtAThousandCharacters) {
  std::string list;
  // Adds 200 entries with no attributes, and the list stops growing soon after a thousand
  // characters.
  for (int i = 0; i < 200; ++i) CXmlDocument::AddResult(list, "endian_swap", nullptr, 0, -1);
  EXPECT_GE(list.size(), 1000u);
  EXPECT_LT(list.size(), 1020u);
}

}  // namespace
