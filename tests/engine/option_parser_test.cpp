#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/import_engine.h"
#include "tests/support/temp_dir.h"

namespace {

using Order = std::vector<std::string>;
using Values = std::map<std::string, std::string>;

// Parses as a processing run does, so no document is analysed.
void Parse(CImportEngine& engine, const std::string& options) {
  engine.ParseImportOptions(0, "", "", options, "", "");
}

TEST(ParseImportOptions, GrammarTable) {
  struct Case {
    const char* options;
    Order order;
    Values values;  // entries that must be stored (others may be too)
  } cases[] = {
      // names without regard to case; repeated names numbered in order
      {"resize:100,80;Flip:H;flip:V", {"RESIZE", "FLIP000", "FLIP001"},
       {{"RESIZE", "100,80"}, {"FLIP000", "H"}, {"FLIP001", "V"}}},
      // ROTATE entries are summed into one; above 360 loses 360 once
      {"ROTATE:90;ROTATE:270;ROTATE:45,FFFFFF", {"ROTATE"}, {{"ROTATE", "45,FFFFFF"}}},
      {"ROTATE:270;ROTATE:270", {"ROTATE"}, {{"ROTATE", "180"}}},
      {"ROTATE:300;ROTATE:300;ROTATE:300", {"ROTATE"}, {{"ROTATE", "180"}}},
      {"ROTATE:-90;ROTATE:-180", {"ROTATE"}, {{"ROTATE", "-270"}}},
      // below -360 gains 360 once; sums past the int range neither wrap nor overflow
      {"ROTATE:-300;ROTATE:-300;ROTATE:-300", {"ROTATE"}, {{"ROTATE", "-180"}}},
      {"ROTATE:-2147483648;ROTATE:-1", {"ROTATE"}, {{"ROTATE", "-2147482929"}}},
      {"ROTATE:2147483647;ROTATE:2147483647", {"ROTATE"}, {{"ROTATE", "4294966574"}}},
      {"ROTATE:90,000000;ROTATE:90", {"ROTATE"}, {{"ROTATE", "180,000000"}}},  // the colour is remembered
      {"ROTATE:90,000000,1,2;ROTATE:45,FF", {"ROTATE"}, {{"ROTATE", "135,FF"}}},
      // ROTATE stands once, where it first came
      {"FLIP:H;ROTATE:90;FLIP:V;ROTATE:90", {"FLIP000", "ROTATE", "FLIP001"}, {{"ROTATE", "180"}}},
      // RESIZEMETRIC disables RESIZE and SETDPI before and after it
      {"RESIZE:10,10;RESIZEMETRIC:50,50,300;RESIZE:20,20", {"XXX", "RESIZEMETRIC"},
       {{"RESIZE", "10,10"}, {"RESIZEMETRIC", "50,50,300"}}},
      {"SETDPI:300;RESIZEMETRIC:1,1,72;SETDPI:96", {"XXX", "RESIZEMETRIC"}, {{"SETDPI", "300"}}},
      // escapes, also those made by an earlier replacement
      {"OVERLAYTEXT:a&comma;b&semicolon;c", {"OVERLAYTEXT000"}, {{"OVERLAYTEXT000", "a,b;c"}}},
      // (a one-letter name such as X is inside REPLACEEXIF, so it counts as repeatable)
      {"X:&amp;lt;", {"X000"}, {{"X000", "<"}}},
      {"Z:Q&amp;A;K:1", {"Z", "K"}, {{"Z", "Q&A"}, {"K", "1"}}},
      {"Z:a&colon;b&quot;&apos;", {"Z"}, {{"Z", "a:b\"'"}}},
      // colons: pieces after the name are joined, empty ones lost, blanks around them trimmed
      {"PROCESSIMAGE:C:\\out\\a.jpg", {"PROCESSIMAGE"}, {{"PROCESSIMAGE", "C:\\out\\a.jpg"}}},
      {"PROCESSIMAGE:/out/a.jpg", {"PROCESSIMAGE"}, {{"PROCESSIMAGE", "/out/a.jpg"}}},
      {"FORCEIMPORTFILENAME:a::b", {"FORCEIMPORTFILENAME"}, {{"FORCEIMPORTFILENAME", "a:b"}}},
      {"Z: x : y ", {"Z"}, {{"Z", "x:y"}}},
      // entries without a value have no effect
      {"LEAVEDXLBACKUP;LEAVEDXLBACKUP:;:1", {}, {}},
      {"LEAVEDXLBACKUP:1", {"LEAVEDXLBACKUP"}, {{"LEAVEDXLBACKUP", "1"}}},
      // a name given twice stands twice; the map keeps the later value
      {"Z:1;Z:2", {"Z", "Z"}, {{"Z", "2"}}},
      // a part of a repeatable name is numbered too
      {"IMAGE:x;image:y", {"IMAGE000", "IMAGE001"}, {{"IMAGE001", "y"}}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    CImportEngine engine;
    Parse(engine, c.options);
    EXPECT_EQ(engine.GetOptionOrder(), c.order) << c.options;
    for (const auto& [name, value] : c.values) EXPECT_EQ(engine.GetOption(name), value) << c.options << " " << name;
  }
}

TEST(ParseImportOptions, RepeatCountersAndEmptyValues) {
  CImportEngine engine;
  Parse(engine, "FLIP:H;FLIP:V;BLUR:3;ROTATE:90");
  EXPECT_EQ(engine.GetRepeatCount("FLIP"), 2);
  EXPECT_EQ(engine.GetRepeatCount("BLUR"), 1);
  EXPECT_EQ(engine.GetRepeatCount("SHARPEN"), 0);
  EXPECT_EQ(engine.GetRepeatCount("ROTATE"), 0);  // folded, not numbered

  std::string value = "stale";
  EXPECT_EQ(engine.GetOption("FLIP001", value), 1);
  EXPECT_EQ(value, "V");
  EXPECT_EQ(engine.GetOption("NOTGIVEN", value), -1);
  EXPECT_EQ(value, "");
  engine.SetOptionValue("DERIVED", "");
  EXPECT_FALSE(engine.IsOptionGiven("DERIVED"));  // an empty value counts as absent
  engine.SetOptionValue("DERIVED", "x");
  EXPECT_TRUE(engine.IsOptionGiven("DERIVED"));
  EXPECT_EQ(engine.GetOptionOrder().size(), 4u);  // setting a value leaves the order alone
}

TEST(ParseImportOptions, SettingsAppliedAtOnce) {
  CImportEngine engine;
  EXPECT_EQ(engine.GetLogLevel(), 2);
  EXPECT_EQ(engine.GetDpi(), -1);
  EXPECT_EQ(engine.GetGhostscriptProgram(), "GSWIN32C.EXE");
  Parse(engine,
        " SETLOGLEVEL : 5 ;SETDPI:300;WORKINGPATH:/work/here;SETGHOSTSCRIPTPROCESSOR:gs;"
        "SETGHOSTSCRIPTPARAMETERS:-r150;USEHTMLTEMPLATE:Card;REPLACEWITHVARIABLE:[[PIC]];OUTPUTSIZE:400,0;"
        "AUTOORIENTATION:1;FAVORPHOTOSHOP:1");
  EXPECT_EQ(engine.GetLogLevel(), 5);
  EXPECT_EQ(engine.GetDpi(), 300);
  EXPECT_EQ(engine.GetWorkFolder(), "/work/here");
  EXPECT_EQ(engine.GetGhostscriptProgram(), "gs");
  EXPECT_EQ(engine.GetGhostscriptParameters(), "-r150");
  EXPECT_EQ(engine.GetHtmlTemplateName(), "Card");
  EXPECT_TRUE(engine.IsReplaceWithVariableGiven());
  EXPECT_TRUE(engine.IsOutputSizeGiven());
  EXPECT_TRUE(engine.IsAutoOrientation());
  EXPECT_TRUE(engine.IsFavorPhotoshop());
  EXPECT_TRUE(engine.IsMetadataNeeded());
  EXPECT_EQ(engine.GetRawOptions().substr(0, 15), " SETLOGLEVEL : ");
}

TEST(ParseImportOptions, MetadataNeededOnlyWithAValidEntry) {
  for (const char* options : {"", "LEAVEDXLBACKUP", "A:;B:", ";;"}) {
    CImportEngine engine;
    Parse(engine, options);
    EXPECT_FALSE(engine.IsMetadataNeeded()) << options;
  }
  CImportEngine engine;
  Parse(engine, "IMPERSONATEAS:x");
  EXPECT_TRUE(engine.IsMetadataNeeded());
}

TEST(ParseImportOptions, LogsEachEntryOnceLevelAllows) {
  CImportEngine engine;
  engine.SetBuildText("Build 1.0.0.7");
  // The start line comes before SETLOGLEVEL raises the level, so it is dropped.
  EXPECT_EQ(engine.ParseImportOptions(0, "", "", "SETLOGLEVEL:5;Flip:H;ROTATE:90;ROTATE:10,FF;PROCESSIMAGE:/x/y.jpg",
                                      "", ""),
            0);
  std::vector<std::string> lines;
  ASSERT_TRUE(engine.GetLogLines(lines));
  const std::vector<std::string> expected = {
      "Build 1.0.0.7",
      "Import Option 'SETLOGLEVEL' registered with parameters '5'",
      "Import Option 'FLIP' has been repeated 1 times. Current value 'H'",
      "Import Option 'ROTATE' will be optimized. The current value is 90",
      "Import Option 'ROTATE' will be optimized. The current value is 100,FF",
      "Import Option 'PROCESSIMAGE' registered with parameters '/x/y.jpg'",
      "Import option parsing: Finish",
      "ProcessImage is specified. No embedding (=Notes embedded image) of image will be performed.",
  };
  EXPECT_EQ(lines, expected);
}

TEST(ParseImportOptions, LogOnPasswordIsNeverLogged) {
  CImportEngine engine;
  Parse(engine, "SETLOGLEVEL:5;SETWEBGRABLOGONUSER:alice,s3cret,CORP;PROCESSIMAGE:/x.jpg");
  EXPECT_EQ(engine.GetOption("SETWEBGRABLOGONUSER"), "alice,s3cret,CORP");  // the component still gets it
  std::vector<std::string> lines;
  engine.GetLogLines(lines);
  for (const std::string& line : lines) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Import Option 'SETWEBGRABLOGONUSER' registered with parameters 'alice,********,CORP'"),
            lines.end());
}

TEST(ParseImportOptions, SecondParseStartsAgainButKeepsCounters) {
  CImportEngine engine;
  Parse(engine, "FLIP:H;ROTATE:90;ADDVARIABLE:Z,1");
  Parse(engine, "FLIP:V;ROTATE:90");
  EXPECT_EQ(engine.GetOptionOrder(), (Order{"FLIP001", "ROTATE"}));
  EXPECT_EQ(engine.GetOption("ROTATE"), "90");
  EXPECT_EQ(engine.GetOption("FLIP000"), "");
}

}  // namespace

namespace {

// The lines of a log file written by the engine, each without its time
// stamp ("2024-03-05T14.07.09.123 "), with the CR LF checked and removed.
std::vector<std::string> LogFileTexts(const std::string& path) {
  std::string bytes = pvl::test::ReadFileBytes(path);
  std::vector<std::string> texts;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = bytes.substr(start, end - start);
    EXPECT_TRUE(std::regex_match(line.substr(0, 24), std::regex(R"(\d{4}-\d\d-\d\dT\d\d\.\d\d\.\d\d\.\d{3} )")))
        << line;
    texts.push_back(line.substr(24));
  }
  EXPECT_EQ(start, bytes.size()) << "bytes after the last line end";
  return texts;
}

TEST(ParseImportOptions, LogFileGetsTheLinesFromItsEntryOnAtLevelZeroIndent) {
  pvl::test::TempDir dir;
  const std::string path = dir.file("run.txt");
  {
    CImportEngine engine;
    Parse(engine, "SETLOGLEVEL:5;SETLOGFILENAME:" + path + ";FLIP:H;PROCESSIMAGE:/tmp/a.jpg");
    EXPECT_TRUE(engine.IsLogFileOpen());
    EXPECT_EQ(engine.GetLogFileName(), path);
  }  // the engine closes its log file
  const std::vector<std::string> expected = {
      // the lines before the entry stay in memory; every file line has the level-0 indent
      " Import Option 'SETLOGFILENAME' registered with parameters '" + path + "'",
      " Import Option 'FLIP' has been repeated 1 times. Current value 'H'",
      " Import Option 'PROCESSIMAGE' registered with parameters '/tmp/a.jpg'",
      " Import option parsing: Finish",
      " ProcessImage is specified. No embedding (=Notes embedded image) of image will be performed.",
  };
  EXPECT_EQ(LogFileTexts(path), expected);
}

TEST(ParseImportOptions, DefaultLogFileIsTimeStampedInTheTemporaryFolder) {
  pvl::test::TempDir dir;
  const char* old = std::getenv("TMPDIR");
  const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TMPDIR", dir.str().c_str(), 1);
  {
    CImportEngine engine;
    // A processing run: no document is analysed, so the log file is the only file made.
    Parse(engine, "SETLOGFILENAME:default;PROCESSIMAGE:" + dir.file("out.jpg"));
    EXPECT_EQ(engine.GetLogFileName(), "QLPVL-");
    EXPECT_TRUE(engine.IsLogFileOpen());
  }
  if (previous)
    ::setenv("TMPDIR", previous->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(QLPVL-\d{4}-\d\d-\d\dT\d\d\.\d\d\.\d\d\.Log)"))) << names[0];
}

}  // namespace
