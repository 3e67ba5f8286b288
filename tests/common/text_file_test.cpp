/*
 * Tests CTextFileWriter and CTextFileReader. The writer adds a byte order mark for each mode,
 * turns NewLine into CRLF, buffers its output and flags lossy code page conversions. The reader
 * detects the encoding from the mark and splits lines at CRLF, CR or LF. Files are written into a
 * temporary directory and checked byte for byte.
 */
#include "common/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using pvl::test::ReadFileBytes;
using pvl::test::TempDir;

TEST(TextFileWriterTest, EachModeWritesItsMarkUnitsAndLineEnds) {
  struct Case {
    int32_t mode;
    std::string expected;
  };
  // "A€" then a line end, then U+1F600 (a surrogate pair in UTF-16).
  const Case cases[] = {
      {CTextFile::kUtf8, "\xEF\xBB\xBF" "A\xE2\x82\xAC\r\n\xF0\x9F\x98\x80"},
      {CTextFile::kUtf16LittleEndian, std::string("\xFF\xFE" "A\0\xAC\x20\r\0\n\0\x3D\xD8\x00\xDE", 14)},
      {CTextFile::kUtf16BigEndian, std::string("\xFE\xFF\0A\x20\xAC\0\r\0\n\xD8\x3D\xDE\x00", 14)},
      {CTextFile::kAnsi, "A\xE2\x82\xAC\r\n\xF0\x9F\x98\x80"},
  };
  // For the UTF-16 modes, 2 mark bytes plus six 2-byte code units give 14 bytes; UTF-8 is 3 mark
  // bytes followed by 1, 3, 2 and 4 bytes; ANSI carries no mark and, with a UTF-8 system code
  // page, the same bytes.
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.file("out.txt");
    {
      CTextFileWriter writer(path, c.mode);
      ASSERT_TRUE(writer.IsOpen());
      writer << u"A\u20AC";
      writer.NewLine();
      writer.WriteWide(u"\U0001F600");
      EXPECT_FALSE(writer.WasLossy());
    }
    // The writer's destructor at the end of the block has flushed and closed the file before it is
    // read.
    EXPECT_EQ(ReadFileBytes(path), c.expected) << "mode " << c.mode;
  }
}

TEST(TextFileWriterTest, DataReachesTheDiskWhenTheBufferFillsAndAtClose) {
  TempDir dir;
  std::string path = dir.file("big.txt");
  CTextFileWriter writer(path, CTextFile::kAnsi);
  writer.WriteAnsi(std::string(1000, 'a'));
  writer.NewLine();
  // 1002 bytes fit in the buffer, so nothing has reached the disk yet.
  EXPECT_EQ(ReadFileBytes(path), "");  // still buffered
  writer.WriteAnsi(std::string(100, 'b'));
  // The 100 extra bytes make 1102; one full buffer of 1024 is written and the other 78 wait for
  // Close.
  EXPECT_EQ(ReadFileBytes(path).size(), 1024u);
  writer.Close();
  EXPECT_EQ(ReadFileBytes(path), std::string(1000, 'a') + "\r\n" + std::string(100, 'b'));
  EXPECT_FALSE(writer.WriteFailed());
  EXPECT_FALSE(writer.IsOpen());
}

TEST(TextFileWriterTest, AnsiCodePageConversionsMarkLostCharacters) {
  TempDir dir;
  std::string path = dir.file("cp.txt");
  {
    CTextFileWriter writer(path, CTextFile::kAnsi);
    writer.SetCodePage(1252);
    writer.WriteWide(u"\u00E9\u20AC");  // both exist in 1252
    EXPECT_FALSE(writer.WasLossy());
    writer.SetDefaultChar('#');
    writer.WriteWide(u"x\u0416y");  // Cyrillic is not in 1252
    EXPECT_TRUE(writer.WasLossy());
    writer.ClearLossy();
    EXPECT_FALSE(writer.WasLossy());
    // With no default character set, the lost Cyrillic letter is written as a question mark.
    writer.SetDefaultChar(0);
    writer.WriteWide(u"\u0416");
  }
  // The e acute and the euro sign become single 1252 bytes, and the Cyrillic letter between x and
  // y becomes #.
  EXPECT_EQ(ReadFileBytes(path), "\xE9\x80x#y?");

  // The system code page is UTF-8: only a lone surrogate half is lost.
  CTextFileWriter utf8(dir.file("u.txt"), CTextFile::kAnsi);
  EXPECT_EQ(utf8.WideToAnsi(u"\u0416\U0001F600"), "\xD0\x96\xF0\x9F\x98\x80");
  EXPECT_FALSE(utf8.WasLossy());
  utf8.WideToAnsi(std::u16string(1, char16_t(0xD800)));
  EXPECT_TRUE(utf8.WasLossy());
}

TEST(TextFileWriterTest, UnopenableFileLosesWritesQuietly) {
  TempDir dir;
  CTextFileWriter writer(dir.file("missing/dir/x.txt"), CTextFile::kUtf8);
  EXPECT_FALSE(writer.IsOpen());
  // Writes to a writer that never opened are dropped without error.
  writer.WriteAnsi("lost");
  writer.Close();
}

std::vector<std::string> ReadLines(const std::string& path) {
  CTextFileReader reader(path);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  return lines;
}

TEST(TextFileReaderTest, LineEndsAreCrLfOrCrOrLf) {
  TempDir dir;
  using Lines = std::vector<std::string>;
  EXPECT_EQ(ReadLines(dir.write("a.txt", "a\r\nb\n\nc")), (Lines{"a", "b", "", "c"}));
  // LF followed by CR is two line ends with an empty line between them, and a final line end
  // yields a last empty line.
  EXPECT_EQ(ReadLines(dir.write("b.txt", "a\rb\n\rc\r\n")), (Lines{"a", "b", "", "c", ""}));
  // A zero byte is kept inside the line.
  EXPECT_EQ(ReadLines(dir.write("c.txt", std::string("x\0y", 3))), (Lines{std::string("x\0y", 3)}));
  std::string longLine(5000, 'q');
  EXPECT_EQ(ReadLines(dir.write("d.txt", longLine + "\n" + longLine)), (Lines{longLine, longLine}));
  // Without a byte order mark the file is ANSI from its first byte.
  CTextFileReader plain(dir.write("e.txt", "\xEF\xBBz"));
  EXPECT_EQ(plain.GetMode(), CTextFile::kAnsi);
  std::string line;
  ASSERT_TRUE(plain.ReadLine(line));
  EXPECT_EQ(line, "\xEF\xBBz");
}

TEST(TextFileReaderTest, EncodingsAreDetectedAndReadBack) {
  for (int32_t mode : {CTextFile::kUtf8, CTextFile::kUtf16LittleEndian, CTextFile::kUtf16BigEndian}) {
    TempDir dir;
    std::string path = dir.file("t.txt");
    {
      CTextFileWriter writer(path, mode);
      // The narrow text is taken as UTF-8 and written in each mode's encoding, so the wide read
      // returns the same characters.
      writer << "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80";
      writer.NewLine();
      writer << u"zwei";
    }
    CTextFileReader reader(path);
    EXPECT_EQ(reader.GetMode(), mode);
    std::u16string wide;
    ASSERT_TRUE(reader.ReadLine(wide));
    EXPECT_EQ(wide, u"Gr\u00FC\u00DFe \U0001F600");
    std::string rest;
    // ReadAll returns what is left after the first line.
    ASSERT_TRUE(reader.ReadAll(rest, "|"));
    EXPECT_EQ(rest, "zwei");
  }
}

TEST(TextFileReaderTest, MalformedUtf8GivesReplacementPerOffendingByte) {
  TempDir dir;
  // A lone continuation byte, a lead byte followed by ASCII, a cut sequence.
  CTextFileReader reader(dir.write("bad.txt", "\xEF\xBB\xBF" "\x80" "a\xC3" "b\xE2\x82"));
  std::u16string line;
  ASSERT_TRUE(reader.ReadLine(line));
  // One replacement each for the lone continuation byte and for the lead byte before b; the cut
  // two-byte tail at the end gives a single replacement.
  EXPECT_EQ(line, u"\uFFFDa\uFFFDb\uFFFD");
}

TEST(TextFileReaderTest, MissingFileReadsNothing) {
  TempDir dir;
  CTextFileReader reader(dir.file("none.txt"));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(reader.IsEof());
  std::string text;
  EXPECT_FALSE(reader.ReadLine(text));
  EXPECT_FALSE(reader.ReadAll(text));
}

TEST(TextFileReaderTest, ReadAllJoinsLinesWithTheSeparator) {
  TempDir dir;
  CTextFileReader reader(dir.write("all.txt", "one\r\ntwo\nthree"));
  std::string all;
  ASSERT_TRUE(reader.ReadAll(all, ", "));
  // The separator goes between lines only, whichever line end each line used.
  EXPECT_EQ(all, "one, two, three");
  CTextFileReader wide(dir.write("w.txt", "a\nb"));
  std::u16string text;
  ASSERT_TRUE(wide.ReadAll(text, u"\n"));
  EXPECT_EQ(text, u"a\nb");
}

}  // namespace
