/*
 * Tests CImportEngine's metadata commands and its EXIF, variable and IPTC field lines, using
 * TestEngine to reach state the engine keeps internally. A tagged JPEG is written first. Each
 * Process call then parses options, runs one processing pass into out.jpg and reads the saved
 * keywords, headline and EXIF text back through the metadata library. Every test parses its
 * options before running or reading any lines. The last test checks the shape of the EXIF and IPTC
 * tag tables.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/import_engine.h"
#include "engine/metadata_tag_table.h"
#include "platform/metadata/metadata_library.h"
#include "platform/win/code_page.h"
#include "tests/engine/engine_test_files.h"
#include "tests/support/temp_dir.h"

namespace {

// An engine whose metadata state a test can set up as a run would.
class TestEngine : public CImportEngine {
 public:
  TestEngine() { SetKitType(2); }
  // Tests pass their own EXIF handle in and set it back to nullptr before destroying it, so the
  // engine never keeps a freed handle.
  void UseExif(HPVLEXIF exif) { m_metadata.Exif() = exif; }
  void SetAutoOrientation() { m_autoOrientation = 1; }
  // Reads -1 when AUTOORIENTATION was not given, and the stored tag value, such as 6, after
  // SetAutoOrientation.
  int32_t ExifOrientation() const { return m_exifOrientation; }
};

// keywords keeps the stored order. exifText holds one "name|value" line per entry, joined with
// newlines.
struct FileMetadata {
  std::vector<std::string> keywords;
  std::string headline;
  std::string exifText;
};

FileMetadata ReadMetadata(const std::string& path) {
  FileMetadata m;
  HPVLSESSION session = cNewSession();
  HPVLEXIF exif = nullptr;
  HPVLIPTC iptc = nullptr;
  // Expects 1 on success. A file without an IPTC or EXIF block leaves that handle null, and that
  // part of the result stays empty.
  EXPECT_EQ(cGetImageFileMetadata(path.c_str(), 0, 0, &exif, &iptc), 1);
  if (iptc) {
    int16_t n = 0;
    cIPTC_GetKeyword_Count(iptc, &n);
    for (int16_t i = 0; i < n; ++i) {
      std::u16string k;
      cIPTC_GetKeyword(iptc, i, &k);
      // Empty keywords are skipped, so a stored empty value does not show in the result.
      if (!k.empty()) m.keywords.push_back(pvl::win::Utf16ToUtf8(k));
    }
    std::u16string h;
    cIPTC_GetHeadline(iptc, &h);
    m.headline = pvl::win::Utf16ToUtf8(h);
    cDestroyIPTC(iptc);
  }
  if (exif) {
    std::u16string text;
    cEXIF_GetAsString(exif, u"|", u"\n", &text);
    m.exifText = pvl::win::Utf16ToUtf8(text);
    cDestroyEXIF(exif);
  }
  cDestroySession(session);
  return m;
}

// A JPEG with the keywords a, b and the headline Old.
std::string WriteTaggedJpeg(const pvl::test::TempDir& dir, const std::string& name) {
  // Writes a 24 x 16 JPEG, then merges IPTC into it in place, using the same path as source and
  // target. Keywords go in at indexes 0 and 1.
  const std::string path = dir.file(name);
  pvl::test::WriteTestImage(path, CImageObject::kJpg, 24, 16);
  HPVLSESSION session = cNewSession();
  HPVLIPTC iptc = cNewIPTC();
  EXPECT_EQ(cIPTC_PutKeyword(iptc, 0, u"a"), 1);
  EXPECT_EQ(cIPTC_PutKeyword(iptc, 1, u"b"), 1);
  EXPECT_EQ(cIPTC_PutHeadline(iptc, u"Old"), 1);
  std::u16string message;
  // A null EXIF handle means only the IPTC block is merged.
  EXPECT_EQ(cMergeMetadata(path.c_str(), path.c_str(), nullptr, iptc, &message), 1);
  cDestroyIPTC(iptc);
  cDestroySession(session);
  return path;
}

struct ProcessRun {
  int result;
  std::vector<std::string> log;
  FileMetadata saved;
};

// One processing run of the source into out.jpg with the options.
ProcessRun Process(const pvl::test::TempDir& dir, const std::string& source, const std::string& options) {
  // A fresh TestEngine for every run, so no option or state carries over. PROCESSIMAGE is appended
  // last, and every run overwrites the same out.jpg.
  ProcessRun run;
  const std::string target = dir.file("out.jpg");
  TestEngine engine;
  EXPECT_EQ(engine.ParseImportOptions(0, "", "", options + ";PROCESSIMAGE:" + target, "", ""), 0);
  run.result = engine.RunImport(source, "", 0, "", "", "", "");
  engine.GetLogLines(run.log);
  run.saved = ReadMetadata(target);
  return run;
}

// Worked results for the tagged source with keywords a, b and headline Old. Inserting x then y
// puts y before x at the front. Appending a,c adds only c, yet replacing with a,,a keeps both a's.
// Headline insert and append join with ", ". Everything after the first comma of
// REPLACEIPTC:Headline is one value, "Hello, world". Commands are separated by ';', and " d " is
// saved as d.
TEST(MetadataCommands, ReplaceInsertAndAppendIptcTags) {
  pvl::test::TempDir dir;
  const std::string source = WriteTaggedJpeg(dir, "tagged.jpg");
  const struct {
    const char* options;
    std::vector<std::string> keywords;
    const char* headline;
  } cases[] = {
      {"INSERTIPTC:Keyword,x,y", {"y", "x", "a", "b"}, "Old"},
      {"APPENDIPTC:Keyword,a,c", {"a", "b", "c"}, "Old"},
      {"REPLACEIPTC:Keyword,a,,a", {"a", "a"}, "Old"},
      {"INSERTIPTC:Headline,New", {"a", "b"}, "New, Old"},
      {"APPENDIPTC:Headline,New", {"a", "b"}, "Old, New"},
      {"REPLACEIPTC:Headline,Hello, world", {"a", "b"}, "Hello, world"},
      {"REPLACEIPTC:Headline,A;APPENDIPTC:Keyword,b, d ,e", {"a", "b", "d", "e"}, "A"},
  };
  for (const auto& c : cases) {
    ProcessRun run = Process(dir, source, c.options);
    EXPECT_EQ(run.result, 0) << c.options;
    EXPECT_EQ(run.saved.keywords, c.keywords) << c.options;
    EXPECT_EQ(run.saved.headline, c.headline) << c.options;
  }
}

// Unlike the IPTC headline, the EXIF description stores only the text before the next comma, so
// its line reads Hello and then ends. Orientation 6 is stored as a number and read back as 6.
TEST(MetadataCommands, ReplaceExifSetsTypedValuesAndReportsUnknownTags) {
  pvl::test::TempDir dir;
  const std::string source = WriteTaggedJpeg(dir, "tagged.jpg");

  ProcessRun text = Process(dir, source, "REPLACEEXIF:ImageDescription,Hello, world;REPLACEEXIF:Orientation,6");
  EXPECT_EQ(text.result, 0);
  EXPECT_NE(text.saved.exifText.find("Description|Hello\n"), std::string::npos) << text.saved.exifText;
  EXPECT_EQ(pvl::test::ReadOrientation(dir.file("out.jpg")), 6);

  // Not settable: nothing changes and nothing is reported.
  ProcessRun quiet = Process(dir, source, "SETLOGLEVEL:5;REPLACEEXIF:MakerNoteSize,5");
  // A tag that cannot be set must not produce an ERROR line, even at the log level asked for here.
  for (const std::string& line : quiet.log) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

  // Tag names match in their case only; display names are no tag names.
  for (const char* option : {"REPLACEEXIF:imagedescription,x", "REPLACEEXIF:Description,x"}) {
    ProcessRun unknown = Process(dir, source, std::string("DISABLEERRORDIALOG:1;") + option);
    EXPECT_EQ(unknown.result, 0);
    // 12 is the length of "REPLACEEXIF:". For "REPLACEEXIF:Description,x" the comma is at 23, so
    // the tag is substr(12, 11), which is "Description".
    const std::string tag = std::string(option).substr(12, std::string(option).find(',') - 12);
    // An unknown tag is logged as error 3112 in the last log line, while the run's result stays 0.
    EXPECT_EQ(unknown.log.back(), "ERROR 3112: ReplaceEXIF: The specified EXIF-tag '" + tag + "' is not supported");
  }
  // IPTC names are matched exactly too: Keyword is known, Keywords is not.
  ProcessRun iptc = Process(dir, source, "DISABLEERRORDIALOG:1;INSERTIPTC:Keywords,x");
  EXPECT_EQ(iptc.log.back(), "ERROR 3112: InsertIPTC: The specified IPTC-tag 'Keywords' is not supported");

  // A command with a tag but no value ends the log with error 3033, naming 'REPLACEIPTC000' with
  // return code 1.
  ProcessRun tooShort = Process(dir, source, "DISABLEERRORDIALOG:1;REPLACEIPTC:Headline");
  EXPECT_EQ(tooShort.log.back(),
            "ERROR 3033: Process Import Option Commands: Error during processing of Import Option Command "
            "'REPLACEIPTC000'. Return code=1");
}

// The same command on a GIF target reports return code 2 instead, while the run itself still
// returns 0.
TEST(MetadataCommands, AGifImportCarriesNoMetadata) {
  pvl::test::TempDir dir;
  const std::string source = dir.file("p.gif");
  pvl::test::WriteTestImage(source, CImageObject::kGif, 16, 16);
  TestEngine engine;
  ASSERT_EQ(engine.ParseImportOptions(0, "", "", "DISABLEERRORDIALOG:1;REPLACEIPTC:Headline,x;PROCESSIMAGE:" +
                                                      dir.file("out.gif"),
                                      "", ""),
            0);
  EXPECT_EQ(engine.RunImport(source, "", 0, "", "", "", ""), 0);
  std::vector<std::string> log;
  engine.GetLogLines(log);
  EXPECT_EQ(log.back(),
            "ERROR 3033: Process Import Option Commands: Error during processing of Import Option Command "
            "'REPLACEIPTC000'. Return code=2");
}

// Seeds two dates, a make and orientation 6. For "2008:07:15 10:20:30" the derived entries include
// YYYYMMDD 20080715, SECOND 30 and TIMESTAMP 20080715102030. An empty field name gives 1, while
// "Field" gives 0.
TEST(ExtractExifToField, LinesWithDerivedDatesAndTheOrientation) {
  HPVLEXIF exif = cNewEXIF();
  ASSERT_EQ(cEXIF_PutDateTimeOriginal(exif, u"2008:07:15 10:20:30"), 1);
  ASSERT_EQ(cEXIF_PutDateTime(exif, u"2009:01:02 03:04:05"), 1);
  ASSERT_EQ(cEXIF_PutMake(exif, u"Camera"), 1);
  ASSERT_EQ(cEXIF_PutOrientation(exif, 6), 1);

  // With empty tag maps the names stay as the library reports them, and a
  // name beginning with "Date Time" gets the derived entries.
  TestEngine plain;
  plain.UseExif(exif);
  plain.SetAutoOrientation();
  EXPECT_EQ(plain.ExtractExifToField(""), 1);
  EXPECT_EQ(plain.ExtractExifToField("Field"), 0);
  const std::vector<std::string>& lines = plain.GetExifLines();
  std::set<std::string> set(lines.begin(), lines.end());
  for (const char* line :
       {"Date Time Original|2008:07:15 10:20:30", "Date Time Original YYYYMMDD|20080715",
        "Date Time Original SECOND|30", "Date Time Original TIMESTAMP|20080715102030",
        "Date Time Original MM,DD YYYY|07, 15 2008", "Date Time Original DD MM YYYY HH:MM|15 07 2008 10:20",
        "Date Time TIMESTAMP|20090102030405", "Make|Camera"})
    EXPECT_EQ(set.count(line), 1u) << line;
  // 32 lines: 15 for each of the two dates (the raw value plus its derived forms) and 2 more.
  EXPECT_EQ(lines.size(), 2u * 15 + 2);
  EXPECT_EQ(plain.ExifOrientation(), 6);

  // With the maps filled (any option given) display names become tag names
  // and "DateTime" gets no derived entries.
  TestEngine mapped;
  // Any parsed option fills the tag maps. The names become tag names, and only 4 lines remain,
  // with no derived dates.
  ASSERT_EQ(mapped.ParseImportOptions(0, "", "", "EXTRACTEXIFTOFIELD:Field;PROCESSIMAGE:/x.jpg", "", ""), 0);
  mapped.UseExif(exif);
  EXPECT_EQ(mapped.ExtractExifToField("Field"), 0);
  std::set<std::string> mappedSet(mapped.GetExifLines().begin(), mapped.GetExifLines().end());
  EXPECT_EQ(mappedSet.count("DateTime|2009:01:02 03:04:05"), 1u);
  EXPECT_EQ(mappedSet.count("DateTimeOriginal|2008:07:15 10:20:30"), 1u);
  EXPECT_EQ(mapped.GetExifLines().size(), 4u);
  EXPECT_EQ(mapped.ExifOrientation(), -1);  // AUTOORIENTATION not given

  std::vector<std::string> field;
  std::string optionValue;
  // Returns the field name from EXTRACTEXIFTOFIELD together with the same lines as GetExifLines.
  EXPECT_TRUE(mapped.GetExifFieldLines(field, optionValue));
  EXPECT_EQ(optionValue, "Field");
  EXPECT_EQ(field, mapped.GetExifLines());
  // The plain engine has lines but no option naming a field. It still returns true, with an empty
  // field and an empty name.
  EXPECT_TRUE(plain.GetExifFieldLines(field, optionValue));
  EXPECT_TRUE(field.empty());  // lines, but no option naming a field
  EXPECT_EQ(optionValue, "");

  // Handles are set back to nullptr before cDestroyEXIF frees the shared exif.
  mapped.UseExif(nullptr);
  plain.UseExif(nullptr);
  cDestroyEXIF(exif);
}

TEST(ExtractExifToField, DatesThatDoNotParseGetNoDerivedEntries) {
  // The cases are month 13, 30 February, a date without a time, and a non-numeric date. Each keeps
  // only its raw line.
  for (const char16_t* value : {u"2008:13:15 10:20:30", u"2008:02:30 10:20:30", u"2008:07:15", u"someday 10:20"}) {
    HPVLEXIF exif = cNewEXIF();
    ASSERT_EQ(cEXIF_PutDateTime(exif, value), 1);
    TestEngine engine;
    engine.UseExif(exif);
    EXPECT_EQ(engine.ExtractExifToField("x"), 0);
    EXPECT_EQ(engine.GetExifLines().size(), 1u) << pvl::win::Utf16ToUtf8(value);
    engine.UseExif(nullptr);
    cDestroyEXIF(exif);
  }
}

// Without variables the getter returns 0. AddVariable("Client,Smith") turns the comma into '|',
// giving "Client|Smith". Without EXTRACTIMAGEVARIABLESTOFIELD the getter returns 0 and empties the
// reused vector, which still held Client|Smith from before.
TEST(FieldLines, VariablesWithoutTheirMarks) {
  TestEngine engine;
  ASSERT_EQ(engine.ParseImportOptions(0, "", "", "EXTRACTIMAGEVARIABLESTOFIELD:Vars;PROCESSIMAGE:/x.jpg", "", ""), 0);
  std::vector<std::string> lines;
  std::string optionValue;
  EXPECT_EQ(engine.GetVariableFieldLines(lines, optionValue), 0);
  EXPECT_EQ(engine.AddVariable("Client,Smith"), 0);
  EXPECT_EQ(engine.GetVariableFieldLines(lines, optionValue), 1);
  EXPECT_EQ(optionValue, "Vars");
  EXPECT_EQ(lines, std::vector<std::string>{"Client|Smith"});

  TestEngine without;
  EXPECT_EQ(without.AddVariable("Client,Smith"), 0);
  EXPECT_EQ(without.GetVariableFieldLines(lines, optionValue), 0);
  EXPECT_TRUE(lines.empty());
  std::vector<std::string> iptc;
  EXPECT_FALSE(without.GetIptcFieldLines(iptc, optionValue));
}

// Each table ends at a row of type kTagTypeEnd, and names are unique within a table. An EXIF row
// is settable exactly when it has a put accessor. An IPTC row is either a text list with item
// accessors or a text with text accessors.
TEST(MetadataTagTables, RowsNamesAndAccessors) {
  size_t exifRows = 0, iptcRows = 0;
  std::set<std::string> names;
  for (const MetadataTagRow* row = GetExifTagTable(); row->type != kTagTypeEnd; ++row, ++exifRows) {
    EXPECT_TRUE(names.insert(row->tagName).second) << row->tagName;
    const bool settable = row->putExifText || row->putExifShort || row->putExifDouble || row->putExifLong;
    EXPECT_EQ(settable, row->type != kTagTypeNotSettable) << row->tagName;
  }
  names.clear();
  for (const MetadataTagRow* row = GetIptcTagTable(); row->type != kTagTypeEnd; ++row, ++iptcRows) {
    EXPECT_TRUE(names.insert(row->tagName).second) << row->tagName;
    if (row->type == kTagTypeTextList)
      EXPECT_TRUE(row->putIptcItem && row->getIptcItem && row->getIptcCount) << row->tagName;
    else
      EXPECT_TRUE(row->type == kTagTypeText && row->putIptcText && row->getIptcText) << row->tagName;
  }
  EXPECT_EQ(exifRows, 134u);
  EXPECT_EQ(iptcRows, 48u);
  EXPECT_NE(FindMetadataTag(GetExifTagTable(), "GPS Longitude"), nullptr);
  // Lookup is case-sensitive: lowercase "keyword" finds nothing in the IPTC table.
  EXPECT_EQ(FindMetadataTag(GetIptcTagTable(), "keyword"), nullptr);
  EXPECT_STREQ(FindMetadataTag(GetIptcTagTable(), "Caption_Abstract")->displayName, "Caption/Abstract");
}

}  // namespace
