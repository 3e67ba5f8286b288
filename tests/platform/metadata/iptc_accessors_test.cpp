/*
 * Checks the IPTC handle accessors: indexed puts and gets on repeatable lists such as keywords and
 * by-lines, length and format checks on single texts, and round trips through JPEG files that
 * exiftool and the library's own reader then inspect. The Iptc guard owns a fresh handle for each
 * test. Keywords flattens a handle's keyword list so that whole lists can be compared at once.
 * Files are merged in place by passing the same path as source and target.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "platform/metadata/metadata_text.h"
#include "tests/platform/metadata/test_files.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::metadata::Utf16ToUtf8;

// Pairs cNewIPTC with cDestroyIPTC so each test's handle is released when the test returns, even
// after a failed ASSERT.
struct Iptc {
  Iptc() : h(cNewIPTC()) {}
  ~Iptc() { cDestroyIPTC(h); }
  HPVLIPTC h;
};

// Failures become placeholder strings inside the list instead of ending the test, so a broken
// count or entry shows up in the vector comparison's message.
std::vector<std::string> Keywords(HPVLIPTC iptc) {
  std::vector<std::string> out;
  int16_t n = -1;
  if (!cIPTC_GetKeyword_Count(iptc, &n)) return {"<no count>"};
  for (int16_t i = 0; i < n; ++i) {
    std::u16string k;
    out.push_back(cIPTC_GetKeyword(iptc, i, &k) ? Utf16ToUtf8(k) : "<failed>");
  }
  return out;
}

TEST(IptcAccessors, RepeatableEntriesByIndex) {
  Iptc iptc;
  int16_t n = -1;
  ASSERT_EQ(cIPTC_GetKeyword_Count(iptc.h, &n), 1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(cIPTC_PutKeyword(iptc.h, 0, u"a"), 1);
  EXPECT_EQ(cIPTC_PutKeyword(iptc.h, 1, u"b"), 1);
  EXPECT_EQ(cIPTC_PutKeyword(iptc.h, 0, u"A"), 1);  // replaces in place
  // Index 3 with only entries 0 and 1 present grows the list to four, so entry 2 exists but is
  // empty.
  EXPECT_EQ(cIPTC_PutKeyword(iptc.h, 3, u"d"), 1);  // leaves an empty entry 2
  EXPECT_EQ(Keywords(iptc.h), (std::vector<std::string>{"A", "b", "", "d"}));
  std::u16string text;
  // With four entries, index 4 is one past the end and is refused, like the negative index below.
  EXPECT_EQ(cIPTC_GetKeyword(iptc.h, 4, &text), 0);
  EXPECT_EQ(cIPTC_GetKeyword(iptc.h, -1, &text), 0);
  EXPECT_EQ(cIPTC_PutKeyword(iptc.h, -1, u"x"), 0);
  // Other lists are kept apart.
  EXPECT_EQ(cIPTC_PutByLine(iptc.h, 0, u"Me"), 1);
  ASSERT_EQ(cIPTC_GetByLine_Count(iptc.h, &n), 1);
  EXPECT_EQ(n, 1);
  // Name and value are joined by the first separator and entries by the second. The empty entry 2
  // is left out, keywords come in index order, and the by-line follows them.
  ASSERT_EQ(cIPTC_GetAsString(iptc.h, u"|", u"|\u00A7|", &text), 1);
  EXPECT_EQ(Utf16ToUtf8(text), "Keyword|A|\u00A7|Keyword|b|\u00A7|Keyword|d|\u00A7|By-Line|Me");
}

TEST(IptcAccessors, SingleTextsAndTheirLimits) {
  Iptc iptc;
  std::u16string text;
  EXPECT_EQ(cIPTC_GetHeadline(iptc.h, &text), 0);
  EXPECT_EQ(cIPTC_PutHeadline(iptc.h, u"Old"), 1);
  EXPECT_EQ(cIPTC_PutHeadline(iptc.h, u"New, Old"), 1);
  ASSERT_EQ(cIPTC_GetHeadline(iptc.h, &text), 1);
  EXPECT_EQ(Utf16ToUtf8(text), "New, Old");
  // 65 ASCII characters make 65 bytes and are refused, while 64 fit.
  EXPECT_EQ(cIPTC_PutKeyword(iptc.h, 0, std::u16string(65, u'k').c_str()), 0);  // keywords hold 64 bytes
  EXPECT_EQ(cIPTC_PutKeyword(iptc.h, 0, std::u16string(64, u'k').c_str()), 1);
  EXPECT_EQ(cIPTC_PutDateCreated(iptc.h, u"no date"), 0);
  EXPECT_EQ(cIPTC_PutDateCreated(iptc.h, u"2008-07-15"), 1);
  // A null text and a null handle are each refused with 0.
  EXPECT_EQ(cIPTC_PutCity(iptc.h, nullptr), 0);
  EXPECT_EQ(cIPTC_PutCity(nullptr, u"x"), 0);
}

// What a file gets: lists in order, empty entries left out, UTF-8 declared.
TEST(IptcAccessors, WrittenListsReadByExiftool) {
  pvl::test::TempDir dir;
  const std::string path = dir.file("iptc.jpg");
  pvl::test::WriteJpeg(path, 16, 16);
  Iptc iptc;
  const std::vector<std::u16string> keywords = {u"y", u"x", u"", u"a", u"b", u""};
  // Empty entries at indexes 2 and 5 are stored. Exiftool's "y;;x;;a;;b" then shows they are
  // dropped on writing while the rest keep their order.
  for (size_t i = 0; i < keywords.size(); ++i) ASSERT_EQ(cIPTC_PutKeyword(iptc.h, int16_t(i), keywords[i].c_str()), 1);
  ASSERT_EQ(cIPTC_PutHeadline(iptc.h, u"Hello, world"), 1);
  ASSERT_EQ(cIPTC_PutCity(iptc.h, u"Z\u00FCrich"), 1);
  ASSERT_EQ(cIPTC_PutCaption_Abstract(iptc.h, u""), 1);  // empty: not written
  // Only the IPTC handle is passed; the EXIF argument is null.
  ASSERT_EQ(cMergeMetadata(path.c_str(), path.c_str(), nullptr, iptc.h, nullptr), 1);

  auto tags = pvl::test::Exiftool(path);
  EXPECT_EQ(tags["IPTC:Keywords"], "y;;x;;a;;b");
  EXPECT_EQ(tags["IPTC:Headline"], "Hello, world");
  EXPECT_EQ(tags["IPTC:City"], "Z\u00FCrich");
  EXPECT_EQ(tags.count("IPTC:Caption-Abstract"), 0u);

  HPVLEXIF exif = nullptr;
  HPVLIPTC back = nullptr;
  ASSERT_EQ(cGetImageFileMetadata(path.c_str(), 0, 0, &exif, &back), 1);
  EXPECT_EQ(Keywords(back), (std::vector<std::string>{"y", "x", "a", "b"}));
  std::u16string city;
  ASSERT_EQ(cIPTC_GetCity(back, &city), 1);
  EXPECT_EQ(city, u"Z\u00FCrich");
  cDestroyEXIF(exif);
  cDestroyIPTC(back);
}

// A block in Latin-1 (no character set declared) joins new UTF-8 text
// without either being garbled.
TEST(IptcAccessors, Latin1BlocksBecomeUtf8) {
  pvl::test::TempDir dir;
  const std::string path = dir.file("latin1.jpg");
  pvl::test::WriteJpeg(path, 8, 8);
  // Exiftool writes City as Latin-1 bytes, and the check on the next line reads it back with the
  // same setting to prove the file really holds Latin-1.
  pvl::test::CommandOutput("exiftool -q -overwrite_original -charset iptc=Latin -IPTC:City=Z\u00FCrich '" + path + "'");
  ASSERT_EQ(pvl::test::CommandOutput("exiftool -s -s -s -charset iptc=Latin -IPTC:City '" + path + "'"), "Z\u00FCrich\n");
  HPVLEXIF exif = nullptr;
  HPVLIPTC iptc = nullptr;
  ASSERT_EQ(cGetImageFileMetadata(path.c_str(), 0, 0, &exif, &iptc), 1);
  std::u16string city;
  ASSERT_EQ(cIPTC_GetCity(iptc, &city), 1);
  EXPECT_EQ(city, u"Z\u00FCrich");
  ASSERT_EQ(cIPTC_PutKeyword(iptc, 0, u"\u00E9t\u00E9"), 1);
  // The merge writes the converted City together with the new keyword, and exiftool's default
  // reading then expects both as UTF-8.
  ASSERT_EQ(cMergeMetadata(path.c_str(), path.c_str(), exif, iptc, nullptr), 1);
  auto tags = pvl::test::Exiftool(path);
  EXPECT_EQ(tags["IPTC:City"], "Z\u00FCrich");
  EXPECT_EQ(tags["IPTC:Keywords"], "\u00E9t\u00E9");
  cDestroyEXIF(exif);
  cDestroyIPTC(iptc);
}

}  // namespace
