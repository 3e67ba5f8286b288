// The console program run as a process against a stand-in engine that
// records every call it receives.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/option_language.h"
#include "tests/cli/pvlcli_runner.h"

namespace {

using pvl::test::CliRun;
using pvl::test::PvlcliSandbox;

const std::string kFakeEngine = PVL_BIN_DIR "/libcli_fake_qlpvl.so";
// The header the program prints first. Its engine version line comes from the loaded library, not
// from the program.
const std::string kBanner =
    "Quenlor - Pictavel - Command Line Interface\n\nCLI Version:\t1.0.0.0\nPVL Version:\t9.8.7.6\n";

// The line printed before each file; p counts from 1 up to n.
std::string Progress(int p, int n, const std::string& file) {
  return "\n*** Processing file " + std::to_string(p) + " of " + std::to_string(n) + " - " + file + "\n";
}

TEST(Pvlcli, HelpAndMissingEngine) {
  PvlcliSandbox box(kFakeEngine);
  // An empty line and each help form give exit code 21. The output is the banner, then the usage
  // text, and it ends with the last line of that text.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/?"}, {"-?"}, {"?"}}) {
    CliRun run = box.Run(args);
    EXPECT_EQ(run.exit_code, 21);
    EXPECT_EQ(run.output.rfind(kBanner + "\n\nUsage:\nPVL <Source file>", 0), 0u) << run.output;
    EXPECT_TRUE(run.output.ends_with("3 is normal.")) << run.output;
  }

  const std::string noEngine =
      "ERROR: Could not load the Pictavel DL" + std::string(19, '\t') + "r in the PVL User's Guide.\n";
  // With no engine path nothing loads, and even an empty argument list gives 22. So the engine is
  // loaded before help is answered.
  PvlcliSandbox missing("");
  CliRun run = missing.Run({"a.jpg"});
  EXPECT_EQ(run.exit_code, 22);
  EXPECT_EQ(run.output, noEngine);
  EXPECT_EQ(missing.Run({}).exit_code, 22);

  // A library that loads but is incomplete is refused with the same code as a missing one.
  PvlcliSandbox incomplete(PVL_BIN_DIR "/libcli_fake_qlpvl_incomplete.so");
  EXPECT_EQ(incomplete.Run({"a.jpg"}).exit_code, 22);
}

TEST(Pvlcli, TargetsFromPositionAndSwitches) {
  PvlcliSandbox box(kFakeEngine);
  // A relative target other than the source is made absolute against this folder: "out.jpg"
  // becomes cwd + "/out.jpg". A target taken from the source stays as given.
  const std::string cwd = box.work();
  struct Case {
    std::vector<std::string> args;
    std::string call;
  };
  // Each expected line is "Export|source|target|...|options", as the library records it. '+' in a
  // switch value becomes a blank ("y+z" gives "y z"). An empty "-t:" makes the source the target,
  // and -targetpath places the source's name in that folder.
  const Case cases[] = {
      {{"a.jpg"}, "ProcessImage|a.jpg|a.jpg|"},
      {{"a.jpg", "out.jpg"}, "ProcessImage|a.jpg|" + cwd + "/out.jpg|"},
      {{"a.jpg", "/abs/out.jpg"}, "ProcessImage|a.jpg|/abs/out.jpg|"},
      // The target switch fills the target's place: the next name is the
      // option text.
      {{"a.jpg", "-t:/x/y+z.png"}, "ProcessImage|a.jpg|/x/y z.png|"},
      {{"a.jpg", "-t:/x/y+z.png", "SHARPEN:1"}, "ProcessImage|a.jpg|/x/y z.png|SHARPEN:1"},
      {{"a.jpg", "-rl"}, "RotatePVLImage|a.jpg|a.jpg|1|0|0|1|"},
      {{"a.jpg", "-MOVE"}, "MovePVLImage|a.jpg|a.jpg|"},
      {{"a.jpg", "-rr", "SHARPEN:1"}, "RotatePVLImage|a.jpg|a.jpg|0|0|0|1|SHARPEN:1"},
      {{"a.jpg", "out.jpg", "-copy"}, "CopyPVLImage|a.jpg|" + cwd + "/out.jpg|"},
      // After "--" every argument is a name.
      {{"a.jpg", "--", "-x.jpg"}, "ProcessImage|a.jpg|" + cwd + "/-x.jpg|"},
      {{"a.jpg", "-t:"}, "ProcessImage|a.jpg|a.jpg|"},
      {{"a.jpg", "-t:", "", "-targetpath:/dest+dir"}, "ProcessImage|a.jpg|/dest dir/a.jpg|"},
      // A name moves into the target folder as it stands: no dot is added
      // to one without an extension, none taken from one that ends in a dot.
      {{"/p/a", "-t:", "", "-targetpath:/d/"}, "ProcessImage|/p/a|/d/a|"},
      {{"/p/b.", "-t:", "", "-targetpath:/d"}, "ProcessImage|/p/b.|/d/b.|"},
      {{"/p/.c.jpg", "-t:", "", "-targetpath:/d"}, "ProcessImage|/p/.c.jpg|/d/.c.jpg|"},
      // The value of -t in the next argument is no name.
      {{"-t", "out.jpg", "a.jpg"}, "ProcessImage|a.jpg|out.jpg|"},
  };
  for (const auto& c : cases) {
    // The library appends, so the file is removed to leave only this case's line.
    std::filesystem::remove(box.calls_file());
    CliRun run = box.Run(c.args);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(box.calls(), c.call + "\n") << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST(Pvlcli, CommandsInTheirOrder) {
  PvlcliSandbox box(kFakeEngine);
  struct Case {
    std::vector<std::string> switches;
    std::string call;
  };
  // When several command switches are given, one of them wins whatever their order on the line:
  // "-rl -rr" rotates left and "-copy -move" moves. "-convert:-1" falls through to a plain
  // ProcessImage, and "-eo" alone sets orientation 1. "-loglevel:0" adds no entry, and the
  // program's entries are joined with " ;".
  const Case cases[] = {
      {{"-rl", "-rr"}, "RotatePVLImage|a.jpg|a.jpg|1|0|0|1|"},
      {{"-rotateright"}, "RotatePVLImage|a.jpg|a.jpg|0|0|0|1|"},
      {{"-re"}, "RotatePVLImage|a.jpg|a.jpg|9|0|1|1|"},
      {{"-convert:6"}, "ConvertImage|a.jpg|a.jpg|6|"},
      {{"-convert:-1"}, "ProcessImage|a.jpg|a.jpg|"},
      {{"-eo"}, "SetPVLExifOrientation|a.jpg|1|"},
      {{"-exiforientation"}, "SetPVLExifOrientation|a.jpg|1|"},
      {{"-eo:6"}, "SetPVLExifOrientation|a.jpg|6|"},
      {{"-exiforientation", "-eo:8"}, "SetPVLExifOrientation|a.jpg|8|"},
      {{"-move"}, "MovePVLImage|a.jpg|a.jpg|"},
      {{"-copy", "-move"}, "MovePVLImage|a.jpg|a.jpg|"},
      {{"-copy"}, "CopyPVLImage|a.jpg|a.jpg|"},
      {{"-uht:My+Template"}, "ProcessImage|a.jpg|a.jpg|USEHTMLTEMPLATE:My Template"},
      {{"-rl", "-uht"}, "RotatePVLImage|a.jpg|a.jpg|1|0|0|1|"},
      {{"-loglevel:0"}, "ProcessImage|a.jpg|a.jpg|"},
      {{"-loglevel:3", "-slfn"}, "ProcessImage|a.jpg|a.jpg|SETLOGLEVEL:3 ;SKIPLEADINGNUMBERSINFILENAME:1"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(box.calls_file());
    // Source, target and an empty option text by position; switches after.
    std::vector<std::string> args = {"a.jpg", "-t:", ""};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    CliRun run = box.Run(args);
    EXPECT_EQ(run.exit_code, 0) << c.switches[0];
    EXPECT_EQ(box.calls(), c.call + "\n") << c.switches[0];
  }

  // The template switch with no name stops the run with code 23 before any call.
  CliRun noName = box.Run({"a.jpg", "-t:", "", "-usehtmltemplate"});
  EXPECT_EQ(noName.exit_code, 23);
  EXPECT_TRUE(noName.output.ends_with(
      "You have specified the UseHTMLTemplate switch, but not with a template!\n"
      "Use -usehtmltemplate:<template name>"));
}

// Every file of a run gets the same option text: the template entry is not
// added again for each file.
TEST(Pvlcli, TemplateOptionTextStaysTheSameForEveryFile) {
  PvlcliSandbox box(kFakeEngine);
  // Three listed files share one option text. The caller's text comes first, then SETLOGLEVEL,
  // then USEHTMLTEMPLATE, identical in every call.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a.jpg b.jpg c.jpg", "-t:", "", "-filelist", "-uht:Gallery"},
        {"a.jpg b.jpg c.jpg", "-t:", "SHARPEN:1", "-filelist", "-uht:Gallery", "-loglevel:2"}}) {
    std::filesystem::remove(box.calls_file());
    CliRun run = box.Run(args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const std::string options = args[2].empty() ? "USEHTMLTEMPLATE:Gallery"
                                                : "SHARPEN:1 ;SETLOGLEVEL:2 ;USEHTMLTEMPLATE:Gallery";
    EXPECT_EQ(box.calls(), "ProcessImage|a.jpg|a.jpg|" + options + "\n" +
                               "ProcessImage|b.jpg|b.jpg|" + options + "\n" +
                               "ProcessImage|c.jpg|c.jpg|" + options + "\n");
  }
}

TEST(Pvlcli, OptionText) {
  PvlcliSandbox box(kFakeEngine);
  const std::string a = box.work() + "/a.jpg";
  // All five runs append to one calls file, checked in order at the end. A positional option text
  // ("SHARPEN:1") wins over -importoptions, and -importoptions fills the option text only when no
  // positional one is given.
  box.Run({"a.jpg", "-t:", "RESIZE:800,600;SETTEXT:a+b"});
  box.Run({"a.jpg", "-t:"});
  box.Run({"a.jpg", "/abs2.jpg", "-importoptions:RESIZE:1,1"});
  box.Run({"a.jpg", "/abs.jpg", "SHARPEN:1", "-importoptions:RESIZE:1,1"});
  box.Run({"a.jpg", "-importoptions:RESIZE:2,2"});
  EXPECT_EQ(box.calls(),
            "ProcessImage|a.jpg|a.jpg|RESIZE:800,600;SETTEXT:a b\n"
            "ProcessImage|a.jpg|a.jpg|\n"
            "ProcessImage|a.jpg|/abs2.jpg|RESIZE:1,1\n"
            "ProcessImage|a.jpg|/abs.jpg|SHARPEN:1\n"
            "ProcessImage|a.jpg|a.jpg|RESIZE:2,2\n");
}

TEST(Pvlcli, SourcesFromListsAndWildcards) {
  PvlcliSandbox box(kFakeEngine);
  namespace fs = std::filesystem;
  // Wildcard matching is case-sensitive: "*.jpg" finds b.jpg but not A.JPG. With -recursive it
  // adds sub/e.jpg but not sub/d.Jpg.
  fs::create_directories(box.work() + "/sub");
  for (const char* f : {"b.jpg", "A.JPG", "c.png", "sub/d.Jpg", "sub/e.jpg"})
    box.dir().write(std::string("work/") + f, "x");

  // A file list is cut at every blank, tab or line end; one name is a list
  // of one.
  struct ListCase {
    std::string list;
    std::string calls;
  };
  // Empty pieces between separators are dropped, so leading and trailing line ends and blanks add
  // no file.
  const ListCase lists[] = {
      {"x.jpg y.jpg", "ProcessImage|x.jpg|x.jpg|\nProcessImage|y.jpg|y.jpg|\n"},
      {"x.jpg\ty.jpg", "ProcessImage|x.jpg|x.jpg|\nProcessImage|y.jpg|y.jpg|\n"},
      {"\nx.jpg\r\n  y.jpg\n", "ProcessImage|x.jpg|x.jpg|\nProcessImage|y.jpg|y.jpg|\n"},
      {"x.jpg", "ProcessImage|x.jpg|x.jpg|\n"},
  };
  for (const auto& c : lists) {
    fs::remove(box.calls_file());
    CliRun run = box.Run({c.list, "-t:", "", "-filelist"});
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(box.calls(), c.calls) << c.list;
  }
  CliRun list = box.Run({"x.jpg y.jpg", "-t:", "", "-filelist"});
  // The progress count is the number of names in the list: the second of two shows "2 of 2".
  EXPECT_NE(list.output.find(Progress(2, 2, "y.jpg")), std::string::npos);

  fs::remove(box.calls_file());
  box.Run({"*.jpg", "-t:", ""});
  EXPECT_EQ(box.calls(), "ProcessImage|b.jpg|b.jpg|\n");

  fs::remove(box.calls_file());
  box.Run({"*.jpg", "-t:", "", "-recursive"});
  // Files of subfolders come before a folder's own files.
  EXPECT_EQ(box.calls(), "ProcessImage|sub/e.jpg|sub/e.jpg|\nProcessImage|b.jpg|b.jpg|\n");

  // A target without a folder is in the current folder, also for a
  // wildcard that names its folder.
  fs::remove(box.calls_file());
  // The source keeps the absolute folder the wildcard named. The target lands in the current
  // folder, which here is the same one.
  box.Run({box.work() + "/*.png", "out.png"});
  EXPECT_EQ(box.calls(), "ProcessImage|" + box.work() + "/c.png|" + box.work() + "/out.png|\n");
}

// A source that names no file fails the run and says so; nothing is called.
TEST(Pvlcli, NothingMatchedIsAFailure) {
  PvlcliSandbox box(kFakeEngine);
  namespace fs = std::filesystem;
  fs::create_directories(box.work() + "/sub");
  box.dir().write("work/sub/a.jpg", "x");
  box.dir().write("work/b.jpg", "x");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"*.gif"}, "pvlcli: nothing matched '*.gif'\n"},
      {{"*.gif", "-recursive"}, "pvlcli: nothing matched '*.gif'\n"},
      {{"missing/*.jpg"}, "pvlcli: nothing matched 'missing/*.jpg'\n"},
      {{"missing/*.jpg", "-recursive"}, "pvlcli: nothing matched 'missing/*.jpg'\n"},
      {{"*/a.jpg"}, "pvlcli: nothing matched '*/a.jpg'\n"},
      {{"s?b/*"}, "pvlcli: nothing matched 's?b/*'\n"},
      {{" \t\n", "-filelist"}, "pvlcli: the file list ' \\t\\n' names no file\n"},
  };
  for (const auto& c : cases) {
    fs::remove(box.calls_file());
    // The pattern, an empty target and option text, "-rr", then the case's extra switches.
    std::vector<std::string> args = {c.args[0], "-t:", "", "-rr"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    CliRun run = box.Run(args);
    EXPECT_EQ(run.exit_code, 1) << c.args[0];
    EXPECT_EQ(run.errors, c.says);
    EXPECT_EQ(box.calls(), "") << c.args[0];
  }
}

// The sources the stand-in engine was called with, sorted.
std::vector<std::string> CalledSources(const PvlcliSandbox& box) {
  // For each recorded line the field between the first and second '|' is the source.
  // "RotatePVLImage|sub/e.jpg|..." gives "sub/e.jpg". Sorting makes the scan order irrelevant.
  std::vector<std::string> sources;
  std::string calls = box.calls();
  // Only lines ending in '\n' are read; the library ends every record with one.
  for (size_t start = 0, end; (end = calls.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = calls.substr(start, end - start);
    size_t first = line.find('|');
    sources.push_back(line.substr(first + 1, line.find('|', first + 1) - first - 1));
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

TEST(Pvlcli, WildcardsScanTheFolderTheyName) {
  PvlcliSandbox box(kFakeEngine);
  namespace fs = std::filesystem;
  fs::create_directories(box.work() + "/sub/deep");
  fs::create_directories(box.work() + "/other");
  for (const char* f : {"top.jpg", ".hidden.jpg", "sub/inner.jpg", "sub/inner.png", "sub/noext", "sub/.hidden",
                        "sub/deep/deeper.JPG", "other/x.jpg"})
    box.dir().write(std::string("work/") + f, "x");
  const std::string abs = box.work();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> sources;
  };
  const Case cases[] = {
      {{"*.jpg"}, {"top.jpg"}},
      {{"*.jpg", "-recursive"}, {"other/x.jpg", "sub/inner.jpg", "top.jpg"}},
      {{"*.JPG", "-recursive"}, {"sub/deep/deeper.JPG"}},
      {{"sub/*.jpg"}, {"sub/inner.jpg"}},
      {{"sub/*"}, {"sub/inner.jpg", "sub/inner.png", "sub/noext"}},
      {{"sub/*.jpg", "-recursive"}, {"sub/inner.jpg"}},
      {{"./sub/deep/*.JPG"}, {"./sub/deep/deeper.JPG"}},
      {{abs + "/sub/*.jpg"}, {abs + "/sub/inner.jpg"}},
      {{abs + "/sub/*.?PG", "-recursive"}, {abs + "/sub/deep/deeper.JPG"}},
      {{abs + "/*.jpg"}, {abs + "/top.jpg"}},
  };
  for (const auto& c : cases) {
    fs::remove(box.calls_file());
    std::vector<std::string> args = {c.args[0], "-t:", "", "-rl"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    CliRun run = box.Run(args);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(CalledSources(box), c.sources) << c.args[0] << (c.args.size() > 1 ? " -recursive" : "");
  }
}

// Every switch the usage text shows is taken as a switch and does what the
// text says, written as shown.
TEST(Pvlcli, UsageShowsTheSwitchesAsTheyWork) {
  PvlcliSandbox box(kFakeEngine);
  const std::string help = box.Run({"-?"}).output;
  std::set<std::string> shown;
  // A '-' counts as a shown switch when it starts a line or follows a blank and is followed by a
  // letter. The name runs to the next blank, ':' or line end, so "-loglevel:<n>" yields
  // "-loglevel".
  for (size_t at = help.find('-'); at != std::string::npos; at = help.find('-', at + 1)) {
    if (at > 0 && help[at - 1] != '\n' && help[at - 1] != ' ') continue;
    size_t end = help.find_first_of(" :\n", at);
    if (end > at + 1 && std::isalpha(static_cast<unsigned char>(help[at + 1]))) shown.insert(help.substr(at, end - at));
  }
  // "-" followed by a blank ends a switch's name in the text; those are not
  // switches. A switch shown with ":<value>" is run with a value.
  const std::string log = box.log_file();
  struct Check {
    std::vector<std::string> args;
    std::string call;
  };
  // Each shown name maps to arguments that exercise it and the call it must produce. -leavelog is
  // checked together with -displaylog.
  const std::map<std::string, Check> checks = {
      {"-rotateleft", {{"-rotateleft"}, "RotatePVLImage|a.jpg|a.jpg|1|0|0|1|"}},
      {"-rl", {{"-rl"}, "RotatePVLImage|a.jpg|a.jpg|1|0|0|1|"}},
      {"-rotateright", {{"-rotateright"}, "RotatePVLImage|a.jpg|a.jpg|0|0|0|1|"}},
      {"-rr", {{"-rr"}, "RotatePVLImage|a.jpg|a.jpg|0|0|0|1|"}},
      {"-rotateexif", {{"-rotateexif"}, "RotatePVLImage|a.jpg|a.jpg|9|0|1|1|"}},
      {"-re", {{"-re"}, "RotatePVLImage|a.jpg|a.jpg|9|0|1|1|"}},
      {"-usehtmltemplate", {{"-usehtmltemplate:My+Page"}, "ProcessImage|a.jpg|a.jpg|USEHTMLTEMPLATE:My Page"}},
      {"-uht", {{"-uht:My+Page"}, "ProcessImage|a.jpg|a.jpg|USEHTMLTEMPLATE:My Page"}},
      {"-displaylog", {{"-displaylog"}, "ProcessImage|a.jpg|a.jpg|SETLOGFILENAME:" + log}},
      {"-log", {{"-log"}, "ProcessImage|a.jpg|a.jpg|SETLOGFILENAME:" + log}},
      {"-leavelog", {{"-displaylog", "-leavelog"}, "ProcessImage|a.jpg|a.jpg|SETLOGFILENAME:" + log}},
      {"-loglevel", {{"-loglevel:4"}, "ProcessImage|a.jpg|a.jpg|SETLOGLEVEL:4"}},
  };
  std::set<std::string> known;
  for (const auto& [name, check] : checks) known.insert(name);
  // The shown set must equal the checked set, so a switch added to the usage text without a check
  // here fails. No switch may be shown in its '/' form.
  EXPECT_EQ(shown, known) << help;
  EXPECT_EQ(help.find(" /"), std::string::npos) << help;
  EXPECT_EQ(help.find("\n/"), std::string::npos) << help;

  for (const auto& [name, check] : checks) {
    std::filesystem::remove(box.calls_file());
    std::filesystem::remove(log);
    std::vector<std::string> args = {"a.jpg", "-t:", ""};
    args.insert(args.end(), check.args.begin(), check.args.end());
    // This variable makes the library write one line to the file named by the SETLOGFILENAME
    // entry.
    CliRun run = box.Run(args, {"FAKE_QLPVL_WRITE_LOG=1"});
    EXPECT_EQ(run.exit_code, 0) << name;
    EXPECT_EQ(box.calls(), check.call + "\n") << name;
    // The log's text reaches the terminal only with -displaylog or -leavelog. The file is left
    // behind with -log or -leavelog, and -displaylog alone removes it after showing it.
    const bool shows = name == "-displaylog" || name == "-leavelog";
    EXPECT_EQ(run.output.find("log line") != std::string::npos, shows) << name;
    EXPECT_EQ(std::filesystem::exists(log), name == "-log" || name == "-leavelog") << name;
  }
}

TEST(Pvlcli, ErrorsAndLogAreWrittenVerbatim) {
  PvlcliSandbox box(kFakeEngine);
  const std::string log = box.log_file();
  // Any nonzero engine result gives exit code 1. The error number and message come from the
  // library's last-error export, not from the result. The '%' in the name and in the message
  // prints as written.
  CliRun failed = box.Run({"100%d.jpg", "-t:", ""}, {"FAKE_QLPVL_RESULT=3035"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.output, kBanner + Progress(1, 1, "100%d.jpg") +
                               "\nAn error has been returned from PVL. The error number is 4110 and the "
                               "message is\ndisk 100% full\n\n");

  CliRun shown = box.Run({"a.jpg", "-t:", "", "-displaylog"}, {"FAKE_QLPVL_WRITE_LOG=1"});
  // The library writes the line ending in "\r\n"; the program shows it ending in "\n".
  EXPECT_NE(shown.output.find("log line with 100% literal text\n"), std::string::npos) << shown.output;
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_NE(box.calls().find("SETLOGFILENAME:" + log), std::string::npos);

  box.Run({"a.jpg", "-t:", "", "-displaylog", "-leavelog"}, {"FAKE_QLPVL_WRITE_LOG=1"});
  EXPECT_TRUE(std::filesystem::exists(log));
  std::filesystem::remove(log);

  CliRun quiet = box.Run({"a.jpg", "-t:", "", "-log"}, {"FAKE_QLPVL_WRITE_LOG=1"});
  EXPECT_EQ(quiet.output.find("log line"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(log));
}

TEST(Pvlcli, DebugLinesAndPause) {
  PvlcliSandbox missing("");
  CliRun early = missing.Run({"a.jpg", "-debug"});
  // With -debug the command line is printed first, even when the engine then fails to load.
  EXPECT_EQ(early.output.rfind("Command line: " + missing.bin() + "/pvlcli a.jpg -debug\n", 0), 0u)
      << early.output;

  PvlcliSandbox box(kFakeEngine);
  CliRun run = box.Run({"a.jpg", "-t:", "", "-debug"});
  for (const char* line : {"strParamSourceFiles: a.jpg\n", "Source file: No filelist\n",
                           "Source file: Specific file = a.jpg\n", "Target File Name = \n",
                           "No target file explicitly set, strTargetFullFile = a.jpg\n",
                           "COMMAND: Plain ProcessImage with IO = \n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line;
  }

  // Every debug line, in the order the lines come in; a convert switch
  // that asks for no conversion is found before the command that runs.
  box.dir().write("work/a.jpg", "x");
  // The temp path the program reports in its debug lines.
  const std::string tmp = box.tmp();
  // Each run lists debug lines that must appear in this order. "-convert -1" takes -1 from the
  // next token, so Convert is printed before the plain ProcessImage that runs. With "-rl" the
  // rotation is chosen and no Convert line appears.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } runs[] = {
      {{"*.jpg", "-t:", "RESIZE:1,1", "-targetpath:out", "-displaylog", "-loglevel:3", "-slfn", "-convert:-1",
        "-move", "-debug"},
       {"strFilenameThis: " + box.bin() + "/pvlcli", "strEnvironmentTempPath: " + tmp, "strParamSourceFiles: *.jpg",
        "Source file: No filelist", "Source file: Wildcard specification", "Target File Name = ",
        "Target Path = out/", "Import Options = RESIZE:1,1;", "strParamLogFile = " + box.log_file(),
        "iLogLevel = 3", "Skip Leading Filenumbers in source file names set.",
        "No target file explicitly set, strTargetFullFile = a.jpg",
        "Target directory set, strTargetFullFile = out/a.jpg", "COMMAND: Convert", "COMMAND: Move image"}},
      {{"a.jpg b.jpg", "-filelist", "-debug", "-uht:My+Page"},
       {"Source file: Array of space-separated files = a.jpg b.jpg", "COMMAND: UseHTMLTemplate",
        "HTML Template = My Page"}},
      {{"a.jpg", "-eo:6", "-debug"}, {"Source file: Specific file = a.jpg", "COMMAND: Set EXIF Orientation 6"}},
      {{"a.jpg", "-convert:6", "-debug"}, {"COMMAND: Convert"}},
      {{"a.jpg", "-convert", "-1", "-debug"}, {"COMMAND: Convert", "COMMAND: Plain ProcessImage with IO = "}},
      {{"a.jpg", "-rl", "-convert:-1", "-debug"}, {"COMMAND: Rotate Left"}},
      {{"a.jpg", "-rr", "-debug"}, {"COMMAND: Rotate Right"}},
      {{"a.jpg", "-re", "-debug"}, {"COMMAND: Rotate EXIF"}},
      {{"a.jpg", "-copy", "-debug"}, {"COMMAND: Copy image"}},
  };
  for (const auto& r : runs) {
    CliRun listed = box.Run(r.args);
    SCOPED_TRACE(listed.output);
    EXPECT_EQ(listed.exit_code, 0) << listed.errors;
    size_t at = 0;
    for (const std::string& line : r.lines) {
      // The search starts where the previous line matched, so the lines must come in order. The
      // surrounding "\n" makes each one match a whole line.
      at = listed.output.find("\n" + line + "\n", at);
      ASSERT_NE(at, std::string::npos) << line;
    }
    // The convert line only where the convert switch is found in its turn.
    EXPECT_EQ(listed.output.find("COMMAND: Convert") != std::string::npos,
              std::find(r.lines.begin(), r.lines.end(), "COMMAND: Convert") != r.lines.end());
  }

  // The last argument is fed to standard input and answers the pause prompt.
  CliRun paused = box.Run({"a.jpg", "-t:", "", "-pause"}, {}, "\n");
  EXPECT_EQ(paused.exit_code, 0);
  EXPECT_NE(paused.output.find("\n\nPress Enter"), std::string::npos);
}

// Names that an unquoted wildcard became reach the program one by one; it
// refuses them before it calls the engine at all.
TEST(Pvlcli, RefusesTheNamesOfAWildcardTheShellExpanded) {
  PvlcliSandbox box(kFakeEngine);
  for (const char* f : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) box.dir().write(std::string("work/") + f, "x");
  // In each case at least three arguments name existing files, or names surround an option text.
  // The program refuses with exit 1 and a hint to quote the wildcard, and no engine call is made.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "-move"},
        {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "-rr"},
        {"-copy", "a.jpg", "b.jpg", "c.jpg"},
        {"a.jpg", "b.jpg", "RESIZE:1,1", "d.jpg"}}) {
    CliRun run = box.Run(args);
    EXPECT_EQ(run.exit_code, 1) << args[3];
    EXPECT_NE(run.errors.find("quote the wildcard ('*.jpg')"), std::string::npos) << run.errors;
    EXPECT_EQ(box.calls(), "") << args[3];
  }
  // Two names are a source and a target, and a third that is no file is the
  // option text.
  EXPECT_EQ(box.Run({"a.jpg", "/x/b.jpg", "RESIZE:1,1", "-copy"}).exit_code, 0);
  EXPECT_EQ(box.calls(), "CopyPVLImage|a.jpg|/x/b.jpg|RESIZE:1,1\n");
}

TEST(Pvlcli, ExifOrientationIsOneToEight) {
  PvlcliSandbox box(kFakeEngine);
  // Out of range, not a number, trailing text, too large or two numbers: each spelling of the
  // switch exits 1 with no call. The message repeats the value and the switch as they were
  // written.
  for (const char* value : {"0", "9", "100", "abc", "65536", "-1", "6abc", "1.5", "4294967302", "6 6"}) {
    std::filesystem::remove(box.calls_file());
    for (const std::string& sw : {std::string("-eo"), std::string("-exiforientation")}) {
      CliRun run = box.Run({"a.jpg", sw + ":" + value});
      EXPECT_EQ(run.exit_code, 1) << sw << value;
      EXPECT_EQ(run.errors, "pvlcli: the value '" + std::string(value) + "' of " + sw +
                                " is not an EXIF orientation from 1 to 8. Nothing was done.\n");
    }
    EXPECT_EQ(box.calls(), "") << value;
  }
  for (int value = 1; value <= 8; ++value) {
    std::filesystem::remove(box.calls_file());
    EXPECT_EQ(box.Run({"a.jpg", "-eo:" + std::to_string(value)}).exit_code, 0);
    EXPECT_EQ(box.calls(), "SetPVLExifOrientation|a.jpg|" + std::to_string(value) + "|\n");
  }
  // Read as the other number switches read their values: blanks, a sign
  // and leading zeros are part of a number.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"a.jpg", "-eo:06"},
                                               {"a.jpg", "-eo:+6"},
                                               {"a.jpg", "-eo: 6"},
                                               {"a.jpg", "-exiforientation:006 "},
                                               {"a.jpg", "-eo", "6"}}) {
    std::filesystem::remove(box.calls_file());
    EXPECT_EQ(box.Run(args).exit_code, 0) << args[1];
    EXPECT_EQ(box.calls(), "SetPVLExifOrientation|a.jpg|6|\n") << args[1];
  }
}

// A pipe or a device named like a picture is reported, not opened; the
// other files of the run go on.
TEST(Pvlcli, OnlyRegularFilesAreProcessed) {
  PvlcliSandbox box(kFakeEngine);
  box.dir().write("work/a.jpg", "x");
  // A pipe and a link to a device both match "*.jpg". Each is reported on stderr and skipped,
  // which makes the run exit 1, while the other matches are still processed.
  ASSERT_EQ(mkfifo((box.work() + "/p.jpg").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (box.work() + "/z.jpg").c_str()), 0);
  // A link to a regular file the wildcard does not also find.
  box.dir().write("work/sub/b.jpg", "x");
  // The link is processed under its own name; without -recursive the file it leads to, sub/b.jpg,
  // is not matched itself.
  ASSERT_EQ(symlink("sub/b.jpg", (box.work() + "/link.jpg").c_str()), 0);
  CliRun run = box.Run({"*.jpg", "-t:", "", "-rr"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(CalledSources(box), (std::vector<std::string>{"a.jpg", "link.jpg"}));
  EXPECT_NE(run.errors.find("pvlcli: 'p.jpg' is not a regular file; it was not processed\n"), std::string::npos);
  EXPECT_NE(run.errors.find("pvlcli: 'z.jpg' is not a regular file; it was not processed\n"), std::string::npos);
}

// Every argument counts, however many there are: a switch at the end of a
// long line still chooses the command.
TEST(Pvlcli, ArgumentsPastTheHundredthCount) {
  PvlcliSandbox box(kFakeEngine);
  std::vector<std::string> args = {"a.jpg", "-t:", ""};
  // 120 repeats of -slfn still add one SKIPLEADINGNUMBERSINFILENAME entry, and the -rr after them
  // chooses the rotation.
  args.insert(args.end(), 120, "-slfn");
  args.push_back("-rr");
  CliRun run = box.Run(args);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(box.calls(), "RotatePVLImage|a.jpg|a.jpg|0|0|0|1|SKIPLEADINGNUMBERSINFILENAME:1\n");
}

// Without a current folder a relative target has no place: the run is
// refused, and nothing is written to the root.
TEST(Pvlcli, RemovedCurrentFolder) {
  PvlcliSandbox box(kFakeEngine);
  const std::string gone = box.dir().file("gone");
  pvl::test::CliRunOptions options;
  options.cwd = gone;
  // The child removes the folder it was started in, so the program runs with a current folder that
  // no longer exists.
  options.in_child = [&] { return rmdir(gone.c_str()) == 0; };
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/abs/photo.jpg", "out.jpg", "-copy"},
                                               {"/abs/photo.jpg", "sub/out.jpg", "", "-rr"}}) {
    // Created again for each run, since the previous run removed it.
    std::filesystem::create_directories(gone);
    CliRun run = box.Run(args, options);
    EXPECT_EQ(run.exit_code, 1) << args[1];
    EXPECT_NE(run.errors.find("pvlcli: the current folder cannot be read (No such file or directory), so the "
                              "target '" + args[1] + "' has no place"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(box.calls(), "");
  }
  // An absolute target needs no current folder.
  std::filesystem::create_directories(gone);
  EXPECT_EQ(box.Run({"/abs/photo.jpg", "/abs/out.jpg", "-copy"}, options).exit_code, 0);
  EXPECT_EQ(box.calls(), "CopyPVLImage|/abs/photo.jpg|/abs/out.jpg|\n");
}

// The log's fixed name lies in a folder of the user's own, so a link that
// someone placed under that name in a shared TMPDIR leads nowhere.
TEST(Pvlcli, LogFileLivesInAPrivateFolder) {
  PvlcliSandbox box(kFakeEngine);
  const std::string victim = box.dir().write("victim.txt", "keep me");
  // A link placed under the log's fixed name in TMPDIR. The program writes its log inside a folder
  // of mode 0700 of its own instead, so the victim keeps its text and the link stays.
  ASSERT_EQ(symlink(victim.c_str(), (box.tmp() + "/PVL_Log.txt").c_str()), 0);
  CliRun run = box.Run({"a.jpg", "-t:", "", "-displaylog"}, {"FAKE_QLPVL_WRITE_LOG=1"});
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_NE(run.output.find("log line"), std::string::npos);
  EXPECT_EQ(pvl::test::ReadFileBytes(victim), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(box.tmp() + "/PVL_Log.txt"));
  struct stat st;
  ASSERT_EQ(lstat(std::filesystem::path(box.log_file()).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link in place of the private folder is refused, not followed.
  std::filesystem::remove_all(std::filesystem::path(box.log_file()).parent_path());
  const std::string elsewhere = box.dir().file("elsewhere");
  std::filesystem::create_directories(elsewhere);
  // The private folder is replaced by a link to another folder. The run then exits 1 before any
  // engine call and writes nothing there.
  ASSERT_EQ(symlink(elsewhere.c_str(), std::filesystem::path(box.log_file()).parent_path().c_str()), 0);
  std::filesystem::remove(box.calls_file());
  CliRun refused = box.Run({"a.jpg", "-t:", "", "-log"}, {"FAKE_QLPVL_WRITE_LOG=1"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.errors.find("no folder of this user's own for the log"), std::string::npos) << refused.errors;
  EXPECT_EQ(box.calls(), "");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// Without /proc, an installed program (bin/ beside lib/) finds its engine
// from its first argument, as a path or through $PATH.
TEST(Pvlcli, FindsTheInstalledEngineWithoutProc) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's run-time library needs /proc to start";
#endif
  PvlcliSandbox box("");
  namespace fs = std::filesystem;
  const std::string prefix = box.dir().file("inst");
  fs::create_directories(prefix + "/bin");
  fs::create_directories(prefix + "/lib");
  fs::copy_file(PVL_BIN_DIR "/pvlcli", prefix + "/bin/pvlcli");
  fs::copy_file(kFakeEngine, prefix + "/lib/libqlpvl.so");
  pvl::test::CliRunOptions options;
  // The first PATH entry does not exist, so the search must pass over it to reach the install's
  // bin.
  options.env = {"PATH=/nowhere:" + prefix + "/bin:/usr/bin:/bin"};
  // The child gets its own mount namespace with private propagation, so detaching /proc affects
  // only this run.
  options.in_child = [] {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           umount2("/proc", MNT_DETACH) == 0;
  };
  // A bare name is found through PATH and a full path is used as given. Either way the engine is
  // found as ../lib/libqlpvl.so beside bin.
  for (const std::string& argv0 : {std::string("pvlcli"), prefix + "/bin/pvlcli"}) {
    fs::remove(box.calls_file());
    options.argv0 = argv0;
    CliRun run = box.RunProgram(prefix + "/bin/pvlcli", {"a.jpg", "-t:", "", "-rr"}, options);
    // Exit code 126 is taken as the namespace setup failing in this environment, so the test is
    // skipped.
    if (run.exit_code == 126) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(run.exit_code, 0) << argv0 << run.output;
    EXPECT_EQ(box.calls(), "RotatePVLImage|a.jpg|a.jpg|0|0|0|1|\n") << argv0;
  }
}

// A name holding a line feed or an escape sequence is printed with its
// control characters escaped: it can neither forge a progress line nor
// drive the terminal. Other characters pass as they are.
TEST(Pvlcli, NamesOnTheTerminalHaveTheirControlCharactersEscaped) {
  PvlcliSandbox box(kFakeEngine);
  // The line feed inside the name is shown as "\n" in both the progress line and the debug line,
  // so no second progress line can appear.
  const std::string forged = "a\n*** Processing file 9 of 9 - fake.jpg";
  box.dir().write("work/" + forged, "x");
  CliRun run = box.Run({forged, "-t:", "", "-debug"});
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_NE(run.output.find(Progress(1, 1, "a\\n*** Processing file 9 of 9 - fake.jpg")), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("strParamSourceFiles: a\\n*** Processing"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("\n*** Processing file 9"), std::string::npos) << run.output;

  // An escape byte shows as "\x1B" in upper-case hex, and the two bytes of a UTF-8 control
  // character are escaped one by one. BEL and DEL become hex, CR and tab become "\r" and "\t", and
  // printable UTF-8 text passes unchanged.
  const struct {
    std::string name;
    std::string shown;
  } names[] = {
      {"x\x1b[2Jy.jpg", "x\\x1B[2Jy.jpg"},
      {"c1\xc2\x9b" "31m.jpg", "c1\\xC2\\x9B31m.jpg"},
      {"bell\a\r\t\x7f.jpg", "bell\\x07\\r\\t\\x7F.jpg"},
      {"ünï ✓.jpg", "ünï ✓.jpg"},
  };
  for (const auto& n : names) {
    // The unknown switch's message is compared only up to " (", where its name ends.
    CliRun refused = box.Run({n.name, "-t:", "", "-rr", "--bad" + n.name});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.errors.substr(0, refused.errors.find(" (")),
              "pvlcli: unknown switch '--bad" + n.shown + "'")
        << n.shown;
    // The name plus '*' matches nothing, and the pattern in the message is escaped the same way.
    CliRun missing = box.Run({n.name + "*", "-t:", "", "-rr"});
    EXPECT_EQ(missing.errors, "pvlcli: nothing matched '" + n.shown + "*'\n") << n.shown;
  }
}

// The entries the program adds to the caller's option text stand on their
// own, also after a text that ends inside an escape; their values cannot
// add entries.
TEST(Pvlcli, OwnOptionEntriesStandOnTheirOwn) {
  PvlcliSandbox box(kFakeEngine);
  // Each text ends inside an escape or holds an escaped escape. An entry the program appends must
  // still split off as an entry of its own.
  for (const std::string& text : {std::string("RESIZE:1,1;WRITETEXT:x&amp"), std::string("RESIZE:1,1&lt"),
                                  std::string("RESIZE:1,1;WRITETEXT:&amp;quot")}) {
    SCOPED_TRACE(text);
    std::filesystem::remove(box.calls_file());
    CliRun run = box.Run({"a.jpg", "-t:", text, "-loglevel:3", "-slfn", "-displaylog", "-uht:My+Page;X:1"});
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    const std::string calls = box.calls();
    const std::string prefix = "ProcessImage|a.jpg|a.jpg|";
    ASSERT_EQ(calls.rfind(prefix, 0), 0u) << calls;
    // The trailing '\n' is cut off before the text is split into entries. The last four must be
    // the program's own, in the order log file, log level, leading numbers, template.
    const std::vector<std::string> entries =
        pvl::SplitOptionEntries(calls.substr(prefix.size(), calls.size() - prefix.size() - 1));
    ASSERT_GE(entries.size(), 4u) << calls;
    const std::vector<std::string> own(entries.end() - 4, entries.end());
    // The template's ';' and ':' become "&semicolon;" and "&colon;", so "My+Page;X:1" stays one
    // entry instead of adding an "X" entry.
    EXPECT_EQ(own, (std::vector<std::string>{"SETLOGFILENAME:" + box.log_file(), "SETLOGLEVEL:3",
                                             "SKIPLEADINGNUMBERSINFILENAME:1",
                                             "USEHTMLTEMPLATE:My Page&semicolon;X&colon;1"}))
        << calls;
  }
}

}  // namespace
