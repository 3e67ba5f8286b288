// The console program with the real engine library beside it, on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/engine_queries.h"
#include "tests/cli/pvlcli_runner.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::CliRun;
using pvl::test::PvlcliSandbox;

using pvl::test::kEngine;
using pvl::test::kSample;

class PvlcliEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(queries_.ok()) << dlerror();
    fs::copy_file(kSample, box_.work() + "/a.jpg");
    // The engine keeps its last error under the product key, which setup
    // creates for a user; this sandbox has its own registry store.
    ASSERT_TRUE(box_.CreateProductKey());
  }
  std::string W(const std::string& name) const { return box_.work() + "/" + name; }

  PvlcliSandbox box_{kEngine};
  EngineQueries queries_{kEngine};
};

TEST_F(PvlcliEngine, ProcessesRotatesAndConverts) {
  CliRun run = box_.Run({"a.jpg", "small.jpg", "RESIZE:400,400"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(queries_.Size(W("small.jpg")), std::make_pair(400, 300)) << run.output;

  EXPECT_EQ(box_.Run({"small.jpg", "left.jpg", "", "-rl"}).exit_code, 0);
  EXPECT_EQ(queries_.Size(W("left.jpg")), std::make_pair(300, 400));

  EXPECT_EQ(box_.Run({"small.jpg", "small.png", "", "-convert:6"}).exit_code, 0);
  EXPECT_EQ(queries_.Format(W("small.png")), 6);
  EXPECT_EQ(queries_.Size(W("small.png")), std::make_pair(400, 300));

  // '+' in the option text reaches the engine as a blank; the target folder
  // takes each file under its own name.
  fs::create_directories(W("out dir"));
  CliRun folder = box_.Run({"*.jpg", "-t:", "RESIZE:100,100", "-targetpath:" + W("out+dir")});
  EXPECT_EQ(folder.exit_code, 0) << folder.output;
  EXPECT_NE(folder.output.find("*** Processing file 3 of 3"), std::string::npos) << folder.output;
  EXPECT_EQ(queries_.Size(W("out dir/a.jpg")), std::make_pair(100, 75));
  EXPECT_EQ(queries_.Size(W("out dir/small.jpg")), std::make_pair(100, 75));
  EXPECT_EQ(queries_.Size(W("out dir/left.jpg")), std::make_pair(75, 100));
}

TEST_F(PvlcliEngine, CopiesMovesAndSetsOrientation) {
  EXPECT_EQ(box_.Run({"a.jpg", "b.jpg", "", "-copy"}).exit_code, 0);
  EXPECT_EQ(pvl::test::ReadFileBytes(W("a.jpg")), pvl::test::ReadFileBytes(W("b.jpg")));

  EXPECT_EQ(box_.Run({"b.jpg", "c.jpg", "", "-move"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(W("b.jpg")));
  EXPECT_EQ(pvl::test::ReadFileBytes(W("a.jpg")), pvl::test::ReadFileBytes(W("c.jpg")));

  EXPECT_EQ(box_.Run({"c.jpg", "-t:", "", "-eo:6"}).exit_code, 0);
  // Orientation 6 turns the 1600 x 1200 picture upright on the next EXIF turn.
  EXPECT_EQ(box_.Run({"c.jpg", "d.jpg", "", "-re"}).exit_code, 0);
  EXPECT_EQ(queries_.Size(W("d.jpg")), std::make_pair(1200, 1600));
}

TEST_F(PvlcliEngine, ReportsTheLastErrorAndShowsTheLog) {
  CliRun missing = box_.Run({"missing.jpg", "x.jpg", "DISABLEERRORDIALOG:1"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find("\nAn error has been returned from PVL. The error number is 3035 and the "
                                "message is\nERROR 3035: The specified input file 'missing.jpg' was not found! No "
                                "image has been imported."),
            std::string::npos)
      << missing.output;

  CliRun logged = box_.Run({"a.jpg", "l.jpg", "RESIZE:50,50", "-displaylog", "-loglevel:5"});
  EXPECT_EQ(logged.exit_code, 0);
  EXPECT_NE(logged.output.find("Process Import Option Commands - PASS 1: Start"), std::string::npos)
      << logged.output;
  EXPECT_FALSE(fs::exists(box_.log_file()));

  CliRun list = box_.Run({"a.jpg l.jpg", "-t:", "", "-filelist"});
  EXPECT_NE(list.output.find("*** Processing file 2 of 2 - l.jpg"), std::string::npos);
}

// A name can carry a terminal's control sequences; the engine's error
// line names the file on both streams, and neither may pass them on.
TEST_F(PvlcliEngine, TheEnginesErrorLinesEscapeControlCharacters) {
  const std::string name = "bad\x1b[1A\x1b[2K\x7f\xc2\x9bX.jpg";
  box_.dir().write("work/" + name, "no picture");
  const CliRun run = box_.Run({name, "out.jpg", "RESIZE:32,24"});
  EXPECT_EQ(run.exit_code, 1);
  const struct {
    const char* stream;
    const std::string& text;
  } streams[] = {{"output", run.output}, {"errors", run.errors}};
  for (const auto& s : streams) {
    SCOPED_TRACE(s.stream);
    EXPECT_NE(s.text.find("ERROR 3036: The input file 'bad\\x1B[1A\\x1B[2K\\x7F\\xC2\\x9BX.jpg'"),
              std::string::npos)
        << s.text;
    for (const std::string raw : {"\x1b", "\x7f", "\xc2\x9b"}) EXPECT_EQ(s.text.find(raw), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(W("out.jpg")));
}

// The log names files and shows variables' values: a line feed or a byte
// that is not UTF-8 in either is escaped within its line, so neither can
// forge a line of the log nor drive the terminal.
TEST_F(PvlcliEngine, TheShownLogEscapesWhatItsLinesHold) {
  const std::string name = "x\nFAKE LINE\r\x9b.jpg";
  fs::copy_file(W("a.jpg"), W(name));
  const CliRun run = box_.Run({name, "out.jpg", "RESIZE:32,24;ADDVARIABLE:V,va\nFAKE VALUE\x9b", "-displaylog",
                               "-loglevel:5"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("'x\\nFAKE LINE\\r\\x9B.jpg'"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("'va\\nFAKE VALUE\\x9B'"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("\nFAKE"), std::string::npos) << run.output;
  for (const char raw : {'\r', '\x9b'}) EXPECT_EQ(run.output.find(raw), std::string::npos) << run.output;
  EXPECT_EQ(queries_.Size(W("out.jpg")), std::make_pair(32, 24));
}

// Setup has not run for a user whose home folder is new: there is no
// product key to keep the last error under, and the reason still reaches
// the user.
TEST_F(PvlcliEngine, AFailureInAFreshHomeFolderSaysWhy) {
  const std::string home = box_.dir().file("home");
  fs::create_directories(home);
  const std::vector<std::string> fresh = {"HOME=" + home, "PICTAVEL_REGISTRY_DIR=", "XDG_CONFIG_HOME="};
  const struct {
    std::vector<std::string> args;
    int number;
    const char* reason;
  } cases[] = {
      {{"missing.jpg", "out.jpg", "-copy"}, 4110, "No such file or directory"},
      {{"missing.jpg", "out.jpg", "DISABLEERRORDIALOG:1"}, 3035, "'missing.jpg' was not found!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliRun run = box_.Run(c.args, fresh);
    EXPECT_EQ(run.exit_code, 1);
    const std::string says = "The error number is " + std::to_string(c.number) + " and the message is\n";
    const size_t at = run.output.find(says);
    ASSERT_NE(at, std::string::npos) << run.output;
    const size_t start = at + says.size();
    const std::string message = run.output.substr(start, run.output.find('\n', start) - start);
    EXPECT_NE(message.find(c.reason), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(W("out.jpg")));
  }
}

}  // namespace
