/*
 * Tests of the import engine's $(...) variables: how file names, image numbers, EXIF and IPTC
 * lines and user values become text. TestEngine opens the engine's protected metadata lines and
 * IPTC handle, so each test can inject what a run would have read and then query the variable map.
 * Most tests follow one order: parse options, fill the map through ReplaceImageVariables or
 * SetOriginalImageStamps, add user values through a const_cast of GetVariables(), then substitute
 * with ReplaceVariables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "engine/import_engine.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives the tests the metadata lines a run would have read.
class TestEngine : public CImportEngine {
 public:
  using CImportEngine::m_exifLines;
  using CImportEngine::m_iptcLines;
  // Gives tests the engine's IPTC handle, so they can put in a record built with cNewIPTC before
  // extracting lines from it.
  HPVLIPTC& Iptc() { return m_metadata.Iptc(); }

  // Looks the key up in the map that the Replace and Set methods fill; "<unset>" tells a missing
  // key apart from one stored as empty text.
  std::string Variable(const std::string& key) const {
    const std::string* value = GetVariables().Find(key);
    return value ? *value : "<unset>";
  }
};

// Every option string gets a PROCESSIMAGE target added to its end, so each test passes only the
// options it is about.
void Parse(CImportEngine& engine, const std::string& options) {
  engine.ParseImportOptions(0, "", "", options + ";PROCESSIMAGE:/tmp/out.jpg", "", "");
}

TEST(SplitFileNumber, LeadingNumbersOfTitles) {
  struct Case {
    const char* title;
    const char* number;
    const char* rest;
  } cases[] = {
      {"07-Beach-Sunset", "07", "Beach-Sunset"},
      {"12. Party", "12", "Party"},
      {"2010.05.01 Party", "2010", "05-01 Party"},  // the rest is joined with a dash
      {"0-Start", "", "0-Start"},
      {"Holiday", "", "Holiday"},
      {" 5 - x", "5", "x"},
      {"-3-x", "3", "x"},  // empty pieces are dropped before the number is looked for
      {"abc-def", "", "abc-def"},
      {"  lead", "", "lead"},  // blanks at the start go in any case
  };
  for (const Case& c : cases) {
    // The number starts as "stale" so each case proves that SplitFileNumber overwrites it,
    // including with empty text when the title has no leading number.
    std::string title = c.title, number = "stale";
    SplitFileNumber(title, number);
    EXPECT_EQ(number, c.number) << c.title;
    EXPECT_EQ(title, c.rest) << c.title;
  }
}

TEST(ReplaceImageVariables, NameAndImageFamilyOfOnePrefix) {
  TestEngine engine;
  Parse(engine, "");
  std::string text =
      "$(ORIGINAL_IMG_FILENAME)|$(ORIGINAL_IMG_FILENAMEONLY)|$(ORIGINAL_IMG_FILENUMBERONLY)|$(ORIGINAL_IMG_FILEEXT)|"
      "$(ORIGINAL_IMG_PATH)|$(ORIGINAL_IMG_DRIVE)|$(ORIGINAL_IMG_FULLPATH)|$(ORIGINAL_IMG_WIDTH)x"
      "$(ORIGINAL_IMG_HEIGHT)x$(ORIGINAL_IMG_BITDEPTH)|$(ORIGINAL_IMG_FORMATCODE)=$(ORIGINAL_IMG_FORMAT)|"
      "$(ORIGINAL_IMG_DPI_X),$(ORIGINAL_IMG_DPI_Y),$(ORIGINAL_IMG_DPI_UNITCODE)=$(ORIGINAL_IMG_DPI_UNIT)|"
      "$(IMPORT_IMG_WIDTH)";
  // Only variables of the given prefix are touched: $(IMPORT_IMG_WIDTH) stays as written. Format
  // 19 gives GIF and unit 2 gives Inch; the path loses its leading slash, and the drive is empty
  // on this platform.
  engine.ReplaceImageVariables("ORIGINAL_", text, "/Photos/2010/07-Beach.jpg", 640, 480, 24, 19, 72, 96, 2);
  EXPECT_EQ(text,
            "07-Beach.jpg|07-Beach|$(ORIGINAL_IMG_FILENUMBERONLY)|jpg|Photos/2010||/Photos/2010/07-Beach.jpg|"
            "640x480x24|19=GIF|72,96,2=Inch|$(IMPORT_IMG_WIDTH)");
  EXPECT_EQ(engine.Variable("$(ORIGINAL_IMG_WIDTH)"), "640");
  // Without SKIPLEADINGNUMBERSINFILENAME the number variable is neither replaced in the text nor
  // stored in the map.
  EXPECT_EQ(engine.Variable("$(ORIGINAL_IMG_FILENUMBERONLY)"), "<unset>");

  TestEngine skipping;
  // With the option, "07-Beach" splits into the name "Beach" and the number "07", while FILENAME
  // keeps the full "07-Beach.jpg".
  Parse(skipping, "SKIPLEADINGNUMBERSINFILENAME:1");
  std::string names = "$(IMPORT_IMG_FILENAMEONLY)/$(IMPORT_IMG_FILENUMBERONLY)/$(IMPORT_IMG_FILENAME)";
  skipping.ReplaceImageVariables("IMPORT_", names, "/Photos/2010/07-Beach.jpg", 1, 1, 24, 0, 0, 0, 0);
  EXPECT_EQ(names, "Beach/07/07-Beach.jpg");
}

TEST(ReplaceImageVariables, ResolutionUnitNamesAndFormatNames) {
  struct Case {
    int32_t unit;
    int32_t format;
    const char* text;
  } cases[] = {{2, 0, "Inch Jpg"}, {3, 27, "cm Jpg8"}, {0, 28, "None "}, {1, 5, "None Png"}, {7, -1, "None "}};
  for (const Case& c : cases) {
    TestEngine engine;
    std::string text = "$(IMPORT_IMG_DPI_UNIT) $(IMPORT_IMG_FORMAT)";
    // Units 2 and 3 have names and every other unit reads "None"; formats 0, 27 and 5 have names,
    // while 28 and -1 give empty text.
    engine.ReplaceImageVariables("IMPORT_", text, "/a/b.png", 1, 1, 24, c.format, 1, 1, c.unit);
    EXPECT_EQ(text, c.text) << c.unit;
  }
}

TEST(ReplaceVariables, DriverSubstitutesMetadataAndUserVariablesThenRemovesTheRest) {
  struct Case {
    const char* text;
    int onlyWithVariables;
    const char* result;
  } cases[] = {
      {"a$(X)b$(Y", 0, "ab$(Y"},                     // an unclosed variable stops the removal
      {"$(UNKNOWN)$(UNKNOWN)z", 0, "z"},
      {"[$(EXIF_Make)] [$(EXIF_Model)]", 0, "[Canon] []"},  // a line without a value gives empty text
      {"$(EXIF_Lens)", 0, ""},                       // no such line: removed
      {"$(IPTC_TAG_Keyword)", 0, "sea, sun"},
      {"$(Client)-$(Client)", 0, "Smith-Smith"},
      {"no variables", 1, "no variables"},
      {"a)$(b", 0, "a)$(b"},
  };
  for (const Case& c : cases) {
    TestEngine engine;
    Parse(engine, "");
    // EXIF lines are "name|value"; "Model" has no value, and "Software" has a third piece.
    engine.m_exifLines = {"Make|Canon", "Model", "Software|x|y"};
    engine.m_iptcLines = {"Keyword|sea, sun"};
    std::string text = "$(Client)";
    // ReplaceImageVariables is called here to fill the map; user values are set afterwards, so
    // $(Client) is known only to the ReplaceVariables call that follows.
    engine.ReplaceImageVariables("IMPORT_", text, "/a/b.jpg", 1, 1, 24, 0, 1, 1, 1);  // fills the map
    const_cast<CImportEngine::VariableMap&>(engine.GetVariables()).Set("$(Client)", "Smith");
    text = c.text;
    // With onlyWithVariables set to 1, text without variables comes back unchanged.
    engine.ReplaceVariables(text, 0, c.onlyWithVariables, "");
    EXPECT_EQ(text, c.result) << c.text;
  }
}

TEST(ReplaceVariables, TextAVariablePutInIsNeverReadAgain) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"$(EXIF_Model)", "$(Client)"},            // not expanded a second time
      {"$(Open)_(small)", "x$(y_(small)"},       // its "$(" is not joined to the caller's ")"
      {"p$(q$(EXIF_Make)", "p$(qa)b"},           // nor the caller's "$(" to its ")"
      {"$(EXIF_Make)$(UNKNOWN)-$(Client)", "a)b-Smith"},
  };
  for (const Case& c : cases) {
    TestEngine engine;
    // Both EXIF values and $(Open) contain variable syntax, so each case can show that inserted
    // text is never scanned again or joined with the text around it.
    engine.m_exifLines = {"Model|$(Client)", "Make|a)b"};
    auto& variables = const_cast<CImportEngine::VariableMap&>(engine.GetVariables());
    variables.Set("$(Client)", "Smith");
    variables.Set("$(Open)", "x$(y");
    std::string text = c.text;
    engine.ReplaceVariables(text, 0, 0, "");
    EXPECT_EQ(text, c.result) << c.text;
  }
}

TEST(ReplaceVariables, ValuesAreWrittenSafelyForWhereTheyGo) {
  using Context = CImportEngine::VariableContext;
  struct Case {
    Context context;
    const char* text;
    const char* result;
  } cases[] = {
      {Context::kText, "$(EXIF_Model)|$(Client)", "../<b>'x'&y|A&B/c"},
      {Context::kXml, "<a v='$(EXIF_Model)'>$(Client)</a>",
       "<a v='../&lt;b&gt;&apos;x&apos;&amp;y'>A&amp;B/c</a>"},
      {Context::kHtml, "$(Client)\"$(EXIF_Model)", "A&amp;B/c\"../&lt;b&gt;&#39;x&#39;&amp;y"},
      // a variable's text is one valid name and cannot steer the path; the
      // source's own folder keeps its text
      {Context::kFileName, "/out/$(EXIF_Model)/$(Client).jpg", "/out/..-(b)'x'&y/A&B-c.jpg"},
      {Context::kFileName, "/out/$(IPTC_TAG_City)/a.jpg", "/out/_/a.jpg"},
      {Context::kFileName, "/$(SRC_IMG_PATH)/$(SRC_IMG_FILENAME)", "/in:1/a:b/x-y.jpg"},
  };
  for (const Case& c : cases) {
    TestEngine engine;
    // The hostile values hold "..", slashes, quotes, angle brackets and ampersands, so each
    // context shows its own escaping; a file name turns "/" into "-" and "<>" into "()".
    engine.m_exifLines = {"Model|../<b>'x'&y"};
    engine.m_iptcLines = {"City|.."};
    auto& variables = const_cast<CImportEngine::VariableMap&>(engine.GetVariables());
    variables.Set("$(Client)", "A&B/c");
    // SRC_IMG_PATH is the source's own folder, so in file-name context its slash and colons stay
    // as they are, while the colon in SRC_IMG_FILENAME becomes "-".
    variables.Set("$(SRC_IMG_PATH)", "in:1/a:b");
    variables.Set("$(SRC_IMG_FILENAME)", "x:y.jpg");
    std::string text = c.text;
    engine.ReplaceVariables(text, 0, 0, "", c.context);
    EXPECT_EQ(text, c.result) << c.text;
  }
  // The map keeps values as they are; only the text gets the escaped form.
  TestEngine engine;
  std::string dxl = "$(IMPORT_IMG_FILENAME)";
  // The escaping context is passed to ReplaceImageVariables too: the text gets "&amp;", while the
  // map keeps the raw "a&b.jpg".
  engine.ReplaceImageVariables("IMPORT_", dxl, "/p/a&b.jpg", 1, 1, 24, 0, 1, 1, 1, Context::kXml);
  EXPECT_EQ(dxl, "a&amp;b.jpg");
  EXPECT_EQ(engine.Variable("$(IMPORT_IMG_FILENAME)"), "a&b.jpg");
}

TEST(ReplaceVariables, ExifValueIsTheSecondPieceOnly) {
  TestEngine engine;
  engine.m_exifLines = {"Software|x|y"};
  std::string text = "$(EXIF_Software)";
  engine.ReplaceExifVariables(text);
  EXPECT_EQ(text, "x");
}

TEST(ExtractIptcToField, RepeatedValuesOfOneTagMakeOneLine) {
  TestEngine engine;
  // A field name of only commas holds no piece, so the call returns 1 before any IPTC record
  // exists.
  EXPECT_EQ(engine.ExtractIptcToField(",,"), 1);  // no piece in the value
  engine.Iptc() = cNewIPTC();
  ASSERT_NE(engine.Iptc(), nullptr);
  cIPTC_PutKeyword(engine.Iptc(), 0, u"sea");
  cIPTC_PutKeyword(engine.Iptc(), 1, u"sun");
  cIPTC_PutCity(engine.Iptc(), u"Z\u00FCrich");
  // The stale line must be gone after extraction: ExtractIptcToField replaces the lines and does
  // not append to them.
  engine.m_iptcLines = {"stale|line"};
  EXPECT_EQ(engine.ExtractIptcToField("Meta"), 0);
  std::vector<std::string> lines = engine.GetIptcLines();
  // The lines are sorted before comparing, so the order in which tags come out is not tested; two
  // keywords join into one line with ", ", and the UTF-16 city comes out as UTF-8.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"City|Z\xC3\xBCrich", "Keyword|sea, sun"}));
  std::string text = "$(IPTC_TAG_Keyword)";
  engine.ReplaceIptcVariables(text);
  EXPECT_EQ(text, "sea, sun");
}

TEST(SetOriginalImageStamps, StoresOriginalVariablesAndFileStamps) {
  pvl::test::TempDir dir;
  const std::string file = dir.write("12-Sunset.jpg", std::string(1234, 'x'));
  TestEngine engine;
  Parse(engine, "SKIPLEADINGNUMBERSINFILENAME:1");
  // The file is 1234 bytes, so FILESIZE must read exactly "1234"; the timestamps depend on the
  // clock, so only their format is checked.
  EXPECT_EQ(engine.SetOriginalImageStamps(file, 0), 0);
  EXPECT_EQ(engine.Variable("$(ORIGINAL_IMG_FILENAMEONLY)"), "Sunset");
  EXPECT_EQ(engine.Variable("$(ORIGINAL_IMG_FILENUMBERONLY)"), "12");
  EXPECT_EQ(engine.Variable("$(ORIGINAL_IMG_FULLPATH)"), file);
  EXPECT_EQ(engine.Variable("$(ORIGINAL_IMG_FILESIZE)"), "1234");
  const std::regex stamp(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)");
  EXPECT_TRUE(std::regex_match(engine.Variable("$(ORIGINAL_IMG_CREATION_TIMESTAMP)"), stamp));
  EXPECT_TRUE(std::regex_match(engine.Variable("$(ORIGINAL_IMG_LASTWRITE_TIMESTAMP)"), stamp));
  EXPECT_TRUE(std::regex_match(engine.Variable("$(ORIGINAL_IMG_SORT_TIMESTAMP)"), std::regex(R"(\d{14})")));

  TestEngine missing;
  missing.SetOriginalImageStamps(dir.file("gone.jpg"), 0);
  EXPECT_EQ(missing.Variable("$(ORIGINAL_IMG_FILESIZE)"), "0");  // a fresh record: size 0, the current time

  TestEngine metadataOnly;
  // With the second argument set to 1, no variable is stored at all.
  metadataOnly.SetOriginalImageStamps(file, 1);
  EXPECT_TRUE(metadataOnly.GetVariables().empty());
}

}  // namespace
