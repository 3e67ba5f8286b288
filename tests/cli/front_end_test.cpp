// The console program run as a process against a stand-in engine that
// records every call it receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/pvlcli_runner.h"

namespace {

using pvl::test::CliRun;
using pvl::test::PvlcliSandbox;

const std::string kFakeEngine = PVL_BIN_DIR "/libcli_fake_qlpvl.so";
const std::string kBanner =
    "Quenlor - Pictavel - Command Line Interface\n\nCLI Version:\t1.0.0.0\nPVL Version:\t9.8.7.6\n";

std::string Progress(int p, int n, const std::string& file) {
  return "\n*** Processing file " + std::to_string(p) + " of " + std::to_string(n) + " - " + file + "\n";
}

TEST(Pvlcli, HelpAndMissingEngine) {
  PvlcliSandbox box(kFakeEngine);
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/?"}, {"-?"}, {"?"}}) {
    CliRun run = box.Run(args);
    EXPECT_EQ(run.exit_code, 21);
    EXPECT_EQ(run.output.rfind(kBanner + "\n\nUsage:\nPVL <Source file>", 0), 0u) << run.output;
    EXPECT_TRUE(run.output.ends_with("3 is normal.")) << run.output;
  }

  const std::string noEngine =
      "ERROR: Could not load the Pictavel DL" + std::string(19, '\t') + "r in the PVL User's Guide.\n";
  PvlcliSandbox missing("");
  CliRun run = missing.Run({"a.jpg"});
  EXPECT_EQ(run.exit_code, 22);
  EXPECT_EQ(run.output, noEngine);
  EXPECT_EQ(missing.Run({}).exit_code, 22);

  PvlcliSandbox incomplete(PVL_BIN_DIR "/libcli_fake_qlpvl_incomplete.so");
  EXPECT_EQ(incomplete.Run({"a.jpg"}).exit_code, 22);
}

TEST(Pvlcli, TargetsFromPositionAndSwitches) {
  PvlcliSandbox box(kFakeEngine);
  const std::string cwd = box.work();
  struct Case {
    std::vector<std::string> args;
    std::string call;
  };
  const Case cases[] = {
      {{"a.jpg"}, "ProcessImage|a.jpg|a.jpg|"},
      {{"a.jpg", "out.jpg"}, "ProcessImage|a.jpg|" + cwd + "/out.jpg|"},
      {{"a.jpg", "/abs/out.jpg"}, "ProcessImage|a.jpg|/abs/out.jpg|"},
      {{"a.jpg", "out.jpg", "", "-t:/x/y+z.png"}, "ProcessImage|a.jpg|/x/y z.png|"},
      // Token 3 is the option text, whatever it holds.
      {{"a.jpg", "out.jpg", "-t:/x/y+z.png"}, "ProcessImage|a.jpg|/x/y z.png|-t:/x/y z.png"},
      {{"a.jpg", "-t:"}, "ProcessImage|a.jpg|a.jpg|"},
      {{"a.jpg", "-t:", "", "-targetpath:/dest+dir"}, "ProcessImage|a.jpg|/dest dir/a.jpg|"},
      {{"/p/a", "-t:", "", "-targetpath:/d/"}, "ProcessImage|/p/a|/d/a.|"},
      // A switch in position 2 is the target as well, and still a switch.
      {{"a.jpg", "-rl"}, "RotatePVLImage|a.jpg|" + cwd + "/-rl|1|0|0|1|"},
      // The value of -t in the next token stays the first plain token.
      {{"-t", "out.jpg", "a.jpg"}, "ProcessImage|out.jpg|out.jpg|a.jpg"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(box.calls_file());
    CliRun run = box.Run(c.args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(box.calls(), c.call + "\n") << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST(Pvlcli, CommandsInTheirOrder) {
  PvlcliSandbox box(kFakeEngine);
  struct Case {
    std::vector<std::string> switches;
    std::string call;
  };
  const Case cases[] = {
      {{"-rl", "-rr"}, "RotatePVLImage|a.jpg|a.jpg|1|0|0|1|"},
      {{"-rotateright"}, "RotatePVLImage|a.jpg|a.jpg|0|0|0|1|"},
      {{"-re"}, "RotatePVLImage|a.jpg|a.jpg|9|0|1|1|"},
      {{"-convert:6"}, "ConvertImage|a.jpg|a.jpg|6|"},
      {{"-convert:-1"}, "ProcessImage|a.jpg|a.jpg|"},
      {{"-eo"}, "SetPVLExifOrientation|a.jpg|1|"},
      {{"-exiforientation"}, "SetPVLExifOrientation|a.jpg|1|"},
      {{"-exiforientation:-1"}, "SetPVLExifOrientation|a.jpg|1|"},
      {{"-eo:6"}, "SetPVLExifOrientation|a.jpg|6|"},
      {{"-eo:-1"}, "ProcessImage|a.jpg|a.jpg|"},
      {{"-move"}, "MovePVLImage|a.jpg|a.jpg|"},
      {{"-copy", "-move"}, "MovePVLImage|a.jpg|a.jpg|"},
      {{"-copy"}, "CopyPVLImage|a.jpg|a.jpg|"},
      {{"-uht:My+Template"}, "ProcessImage|a.jpg|a.jpg|USEHTMLTEMPLATE:My Template"},
      {{"-rl", "-uht"}, "RotatePVLImage|a.jpg|a.jpg|1|0|0|1|"},
      {{"-loglevel:0"}, "ProcessImage|a.jpg|a.jpg|"},
      {{"-loglevel:3", "-slfn"}, "ProcessImage|a.jpg|a.jpg|SETLOGLEVEL:3;SKIPLEADINGNUMBERSINFILENAME:1"},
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
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a.jpg b.jpg c.jpg", "-t:", "", "-filelist", "-uht:Gallery"},
        {"a.jpg b.jpg c.jpg", "-t:", "SHARPEN:1", "-filelist", "-uht:Gallery", "-loglevel:2"}}) {
    std::filesystem::remove(box.calls_file());
    CliRun run = box.Run(args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const std::string options = args[2].empty() ? "USEHTMLTEMPLATE:Gallery"
                                                : "SHARPEN:1;SETLOGLEVEL:2;USEHTMLTEMPLATE:Gallery";
    EXPECT_EQ(box.calls(), "ProcessImage|a.jpg|a.jpg|" + options + "\n" +
                               "ProcessImage|b.jpg|b.jpg|" + options + "\n" +
                               "ProcessImage|c.jpg|c.jpg|" + options + "\n");
  }
}

TEST(Pvlcli, OptionText) {
  PvlcliSandbox box(kFakeEngine);
  const std::string a = box.work() + "/a.jpg";
  box.Run({"a.jpg", "-t:", "RESIZE:800,600;SETTEXT:a+b"});
  box.Run({"a.jpg", "-t:"});
  box.Run({"a.jpg", "/abs2.jpg", "-importoptions:RESIZE:1,1"});
  box.Run({"a.jpg", "/abs.jpg", "SHARPEN:1", "-importoptions:RESIZE:1,1"});
  box.Run({"a.jpg", "-importoptions:RESIZE:2,2"});
  EXPECT_EQ(box.calls(),
            "ProcessImage|a.jpg|a.jpg|RESIZE:800,600;SETTEXT:a b\n"
            "ProcessImage|a.jpg|a.jpg|\n"
            "ProcessImage|a.jpg|/abs2.jpg|-importoptions:RESIZE:1,1\n"
            "ProcessImage|a.jpg|/abs.jpg|SHARPEN:1\n"
            "ProcessImage|a.jpg|" + box.work() + "/-importoptions:RESIZE:2,2|RESIZE:2,2\n");
}

TEST(Pvlcli, SourcesFromListsAndWildcards) {
  PvlcliSandbox box(kFakeEngine);
  namespace fs = std::filesystem;
  fs::create_directories(box.work() + "/sub");
  for (const char* f : {"b.jpg", "A.JPG", "c.png", "sub/d.Jpg"}) box.dir().write(std::string("work/") + f, "x");

  CliRun list = box.Run({"x.jpg y.jpg", "-t:", "", "-filelist"});
  EXPECT_EQ(box.calls(), "ProcessImage|x.jpg|x.jpg|\nProcessImage|y.jpg|y.jpg|\n");
  EXPECT_NE(list.output.find(Progress(2, 2, "y.jpg")), std::string::npos);

  fs::remove(box.calls_file());
  CliRun single = box.Run({"x.jpg", "-filelist"});
  EXPECT_EQ(box.calls(), "");
  EXPECT_EQ(single.output, kBanner + "\n\n");

  fs::remove(box.calls_file());
  box.Run({"*.jpg", "-t:", ""});
  std::string flat = box.calls();
  EXPECT_NE(flat.find("ProcessImage|A.JPG|A.JPG|"), std::string::npos) << flat;
  EXPECT_NE(flat.find("ProcessImage|b.jpg|b.jpg|"), std::string::npos) << flat;
  EXPECT_EQ(flat.find("c.png"), std::string::npos);
  EXPECT_EQ(flat.find("d.Jpg"), std::string::npos);

  fs::remove(box.calls_file());
  box.Run({"*.jpg", "-t:", "", "-recursive"});
  std::string deep = box.calls();
  // Files of subfolders come before a folder's own files.
  EXPECT_EQ(deep.find("ProcessImage|sub/d.Jpg|sub/d.Jpg|"), 0u) << deep;

  fs::remove(box.calls_file());
  box.Run({box.work() + "/*.png", "out.png"});
  EXPECT_EQ(box.calls(), "ProcessImage|" + box.work() + "/c.png|out.png|\n");
}

// The sources the stand-in engine was called with, sorted.
std::vector<std::string> CalledSources(const PvlcliSandbox& box) {
  std::vector<std::string> sources;
  std::string calls = box.calls();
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
  for (const char* f : {"top.jpg", "sub/inner.jpg", "sub/inner.png", "sub/deep/deeper.JPG", "other/x.jpg"})
    box.dir().write(std::string("work/") + f, "x");
  const std::string abs = box.work();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> sources;
  };
  const Case cases[] = {
      {{"*.jpg"}, {"top.jpg"}},
      {{"*.jpg", "-recursive"}, {"other/x.jpg", "sub/deep/deeper.JPG", "sub/inner.jpg", "top.jpg"}},
      {{"sub/*.jpg"}, {"sub/inner.jpg"}},
      {{"sub/*.jpg", "-recursive"}, {"sub/deep/deeper.JPG", "sub/inner.jpg"}},
      {{"./sub/deep/*.jpg"}, {"./sub/deep/deeper.JPG"}},
      {{"sub/nothing/*.jpg", "-recursive"}, {}},
      {{abs + "/sub/*.jpg"}, {abs + "/sub/inner.jpg"}},
      {{abs + "/sub/*.jpg", "-recursive"}, {abs + "/sub/deep/deeper.JPG", abs + "/sub/inner.jpg"}},
      {{abs + "/*.jpg"}, {abs + "/top.jpg"}},
      {{abs + "/s?b/*.*"}, {}},
  };
  for (const auto& c : cases) {
    fs::remove(box.calls_file());
    std::vector<std::string> args = {c.args[0], "-t:", "", "-rl"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    CliRun run = box.Run(args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(CalledSources(box), c.sources) << c.args[0] << (c.args.size() > 1 ? " -recursive" : "");
  }
}

// Every switch the usage text shows is taken as a switch and does what the
// text says, written as shown.
TEST(Pvlcli, UsageShowsTheSwitchesAsTheyWork) {
  PvlcliSandbox box(kFakeEngine);
  const std::string help = box.Run({"-?"}).output;
  std::set<std::string> shown;
  for (size_t at = help.find('-'); at != std::string::npos; at = help.find('-', at + 1)) {
    if (at > 0 && help[at - 1] != '\n' && help[at - 1] != ' ') continue;
    size_t end = help.find_first_of(" :\n", at);
    if (end > at + 1 && std::isalpha(static_cast<unsigned char>(help[at + 1]))) shown.insert(help.substr(at, end - at));
  }
  // "-" followed by a blank ends a switch's name in the text; those are not
  // switches. A switch shown with ":<value>" is run with a value.
  const std::string log = box.tmp() + "/PVL_Log.txt";
  struct Check {
    std::vector<std::string> args;
    std::string call;
  };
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
  EXPECT_EQ(shown, known) << help;
  EXPECT_EQ(help.find(" /"), std::string::npos) << help;
  EXPECT_EQ(help.find("\n/"), std::string::npos) << help;

  for (const auto& [name, check] : checks) {
    std::filesystem::remove(box.calls_file());
    std::filesystem::remove(log);
    std::vector<std::string> args = {"a.jpg", "-t:", ""};
    args.insert(args.end(), check.args.begin(), check.args.end());
    CliRun run = box.Run(args, {"FAKE_QLPVL_WRITE_LOG=1"});
    EXPECT_EQ(run.exit_code, 0) << name;
    EXPECT_EQ(box.calls(), check.call + "\n") << name;
    const bool shows = name == "-displaylog" || name == "-leavelog";
    EXPECT_EQ(run.output.find("log line") != std::string::npos, shows) << name;
    EXPECT_EQ(std::filesystem::exists(log), name == "-log" || name == "-leavelog") << name;
  }
}

TEST(Pvlcli, ErrorsAndLogAreWrittenVerbatim) {
  PvlcliSandbox box(kFakeEngine);
  const std::string log = box.tmp() + "/PVL_Log.txt";
  CliRun failed = box.Run({"100%d.jpg", "-t:", ""}, {"FAKE_QLPVL_RESULT=3035"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.output, kBanner + Progress(1, 1, "100%d.jpg") +
                               "\nAn error has been returned from PVL. The error number is 4110 and the "
                               "message is\ndisk 100% full\n\n");

  CliRun shown = box.Run({"a.jpg", "-t:", "", "-displaylog"}, {"FAKE_QLPVL_WRITE_LOG=1"});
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

  CliRun paused = box.Run({"a.jpg", "-t:", "", "-pause"}, {}, "\n");
  EXPECT_EQ(paused.exit_code, 0);
  EXPECT_NE(paused.output.find("\n\nPress Enter"), std::string::npos);
}

}  // namespace
