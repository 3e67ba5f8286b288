// The console program with the real engine library: where each argument of
// a command line lands (source, target, option text, switch), which
// command lines are refused, and that a refused run leaves every file as it
// was. Each run is an argument vector; no shell. Every file of the work
// folder - bytes, mode, link - is compared before and after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/engine_queries.h"
#include "tests/cli/file_snapshot.h"
#include "tests/cli/pvlcli_runner.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::Changed;
using pvl::test::CliRun;
using pvl::test::PvlcliSandbox;
using pvl::test::ReadFileBytes;
using pvl::test::Snapshot;

using pvl::test::kEngine;
using pvl::test::kSample;

// What a changed file must be afterwards, made from the file `from` was
// before the run.
enum class Became {
  kTurned,
  kPng,
  kResized,
  kBytesOf,    // the bytes `from` had: moved or copied here
  kProcessed,  // what the engine makes of `from` with `options`
  kGone,
};
struct Change {
  Became how;
  std::string from;
  std::string options = {};
};

class PvlcliNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(queries_.ok()) << dlerror();
    ASSERT_TRUE(box_.CreateProductKey());
    // Small photos of widths of their own, so a written file tells which
    // one it came from; all 48 high.
    fs::copy_file(kSample, W("big.jpg"));
    for (int width : kWidths) {
      const std::string name = "w" + std::to_string(width) + ".jpg";
      ASSERT_EQ(box_.Run({"big.jpg", name, "RESIZE:" + std::to_string(width) + ",48"}).exit_code, 0);
      fs::rename(W(name), box_.dir().file(name));
    }
    fs::remove(W("big.jpg"));
  }

  std::string W(const std::string& name) const { return box_.work() + "/" + name; }

  // Fills an empty work folder: each name a photo of its own width, or
  // "link->target" a symbolic link.
  void MakeFiles(const std::vector<std::string>& names) {
    fs::remove_all(box_.work());
    fs::create_directories(box_.work());
    size_t next = 0;
    for (const std::string& name : names) {
      const size_t arrow = name.find("->");
      if (arrow != std::string::npos) {
        fs::create_symlink(name.substr(arrow + 2), W(name.substr(0, arrow)));
        continue;
      }
      fs::create_directories(fs::path(W(name)).parent_path());
      fs::copy_file(box_.dir().file("w" + std::to_string(kWidths[next++ % std::size(kWidths)]) + ".jpg"), W(name));
    }
  }

  static constexpr int kWidths[] = {64, 60, 56, 52};
  PvlcliSandbox box_{kEngine};
  EngineQueries queries_{kEngine};
};

TEST_F(PvlcliNames, NamesLandInTheirPlacesAndRefusedRunsTouchNothing) {
  using C = Change;
  using B = Became;
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> args;
    int exit;
    std::string says;  // part of what the program prints (output or errors)
    std::map<std::string, Change> changed;  // every other file stays as it was
  };
  const std::vector<std::string> ab = {"a.jpg", "b.jpg"};
  const std::vector<std::string> abc = {"a.jpg", "b.jpg", "c.jpg"};
  const Case cases[] = {
      // A switch between names moves no name.
      {"convert", ab, {"a.jpg", "-convert:6", "a.png"}, 0, "", {{"a.png", C{B::kPng, "a.jpg"}}}},
      {"debug between", ab, {"a.jpg", "-debug", "a.png", "-convert:6"}, 0, "", {{"a.png", C{B::kPng, "a.jpg"}}}},
      {"turn to a new name", ab, {"a.jpg", "-rr", "new.jpg"}, 0, "", {{"new.jpg", C{B::kTurned, "a.jpg"}}}},
      {"switch first", {"a.jpg"}, {"-rr", "a.jpg", "b.jpg"}, 0, "", {{"b.jpg", C{B::kTurned, "a.jpg"}}}},
      {"debug before the options", ab, {"a.jpg", "new.jpg", "-debug", "RESIZE:32,24"}, 0, "",
       {{"new.jpg", C{B::kResized, "a.jpg"}}}},
      {"log before the target", ab, {"a.jpg", "-log", "new.jpg", "RESIZE:32,24"}, 0, "",
       {{"new.jpg", C{B::kResized, "a.jpg"}}}},
      {"move", ab, {"-move", "a.jpg", "new.jpg"}, 0, "",
       {{"a.jpg", C{B::kGone, ""}}, {"new.jpg", C{B::kBytesOf, "a.jpg"}}}},
      // The target switch fills the target's place; a second name that is
      // an option text is the option text, and never a file's name.
      {"target switch and folder", ab, {"*.jpg", "-t:", "RESIZE:32,24", "-targetpath:small"}, 0, "",
       {{"small/a.jpg", C{B::kResized, "a.jpg"}}, {"small/b.jpg", C{B::kResized, "b.jpg"}}}},
      {"in place", ab, {"a.jpg", "-rr"}, 0, "", {{"a.jpg", C{B::kTurned, "a.jpg"}}}},
      {"options alone after the source", ab, {"a.jpg", "-rr", "RESIZE:800,600"}, 0, "",
       {{"a.jpg", C{B::kTurned, "a.jpg"}}}},
      {"option text in the target's place", ab, {"a.jpg", "RESIZE:32,24", "new.jpg"}, 1,
       "the target 'RESIZE:32,24' reads as an option text", {}},
      {"a name in the option text's place", ab, {"a.jpg", "-t:new.jpg", "out.jpg"}, 1,
       "'out.jpg' stands in the option text's place but names no option", {}},
      {"a fourth name", ab, {"a.jpg", "new.jpg", "RESIZE:32,24", "more.jpg"}, 1, "'more.jpg' is not used", {}},
      // A switch pvlcli does not know is refused, wherever it stands.
      {"double dash", ab, {"a.jpg", "--rr"}, 1, "unknown switch '--rr'", {}},
      {"short", ab, {"a.jpg", "-r"}, 1, "unknown switch '-r'", {}},
      {"misspelt", ab, {"a.jpg", "-mvoe"}, 1, "unknown switch '-mvoe'", {}},
      {"help after a name", ab, {"a.jpg", "-?"}, 21, "Usage:", {}},
      {"-h", ab, {"a.jpg", "-h"}, 21, "Usage:", {}},
      {"--help", ab, {"--help"}, 21, "Usage:", {}},
      // After "--" every argument is a name.
      {"dash source", {"-x.jpg"}, {"-rr", "--", "-x.jpg"}, 0, "", {{"-x.jpg", C{B::kTurned, "-x.jpg"}}}},
      {"dash target", ab, {"a.jpg", "-rr", "--", "-new.jpg"}, 0, "", {{"-new.jpg", C{B::kTurned, "a.jpg"}}}},
      // Runs that would write two files onto one, or a file onto another
      // of the run.
      {"all onto one", abc, {"*.jpg", "out.jpg", "-move"}, 1, "would both be written to", {}},
      {"same names from subfolders", {"p/x.jpg", "q/x.jpg", "r/x.jpg"},
       {"*.jpg", "-recursive", "-targetpath:out", "-move"}, 1, "would both be written to", {}},
      {"a variable of the same value", ab, {"*.jpg", "-t:$(ORIGINAL_IMG_HEIGHT).jpg", "-copy"}, 1,
       "would both be written to", {}},
      {"the extension", ab, {"*.jpg", "-t:$(ORIGINAL_IMG_FILEEXT).bak", "-move"}, 1, "would both be written to",
       {}},
      {"onto another source, spelt otherwise", ab, {"a.jpg b.jpg", "-filelist", "-t:./b.jpg", "-copy"}, 1,
       "another file of this run", {}},
      {"onto another source through a link", {"a.jpg", "b.jpg", "lnk.jpg->b.jpg"},
       {"a.jpg b.jpg", "-filelist", "-t:lnk.jpg", "-rr"}, 1, "another file of this run", {}},
      {"names of their own", ab, {"*.jpg", "-t:$(ORIGINAL_IMG_FILENAMEONLY).png", "-convert:6"}, 0, "",
       {{"a.png", C{B::kPng, "a.jpg"}}, {"b.png", C{B::kPng, "b.jpg"}}}},
      // A file reached by two names of the run would be written twice:
      // refused, whichever command writes.
      {"one file named twice", ab, {"a.jpg ./a.jpg", "-filelist", "-t:a.png", "-convert:6"}, 1,
       "'a.jpg' and './a.jpg' are one file", {}},
      {"a link beside its file", {"a.jpg", "latest.jpg->a.jpg"}, {"*.jpg", "-rr"}, 1, "are one file", {}},
      {"one name twice in a list", ab, {"a.jpg a.jpg", "-filelist", "-rr"}, 1, "'a.jpg' and 'a.jpg' are one file",
       {}},
      {"a link in a list, moved", {"a.jpg", "l.jpg->a.jpg"}, {"a.jpg l.jpg", "-filelist", "-targetpath:out", "-move"},
       1, "are one file", {}},
      {"a link beside its file, copied", {"a.jpg", "latest.jpg->a.jpg"}, {"*.jpg", "-targetpath:out", "-copy"}, 1,
       "are one file", {}},
      {"a link beside its file, processed", {"a.jpg", "latest.jpg->a.jpg"}, {"*.jpg", "-t:", "RESIZE:32,24"}, 1,
       "are one file", {}},
      {"a link beside its file, orientation", {"a.jpg", "latest.jpg->a.jpg"}, {"*.jpg", "-eo:3"}, 1,
       "are one file", {}},
      {"a link into a subfolder", {"sub/a.jpg", "sub/l.jpg->../b.jpg", "b.jpg"}, {"*.jpg", "-recursive", "-rr"}, 1,
       "are one file", {}},
      // A name the command does not use is refused.
      {"two names for -eo", ab, {"a.jpg", "b.jpg", "-eo:3"}, 1, "'b.jpg' is not used", {}},
      {"a target for -eo", ab, {"a.jpg", "-eo:3", "-t:b.jpg"}, 1, "'b.jpg' is not used", {}},
      {"three names", abc, {"a.jpg", "b.jpg", "c.jpg", "-rr"}, 1, "quote the wildcard", {}},
      // A source that names an existing file is that file.
      {"wildcard characters", {"what?.jpg", "whatX.jpg"}, {"what?.jpg", "-rr"}, 0, "",
       {{"what?.jpg", C{B::kTurned, "what?.jpg"}}}},
      // A switch's value is what the switch takes, after ':' or in the next
      // argument, or the run is refused.
      {"a name as the format number", ab, {"a.jpg", "-convert", "b.png"}, 1,
       "the value 'b.png' of -convert is not a format number", {}},
      {"a word as the format number", ab, {"a.jpg", "b.png", "-convert:png"}, 1,
       "the value 'png' of -convert is not a format number", {}},
      {"a format number with more", ab, {"a.jpg", "b.png", "-convert:6abc"}, 1,
       "the value '6abc' of -convert is not a format number", {}},
      {"a name as the log level", ab, {"a.jpg", "-loglevel", "new.jpg", "-rr"}, 1,
       "the value 'new.jpg' of -loglevel is not a log level from 0 to 5", {}},
      {"a log level out of range", ab, {"a.jpg", "new.jpg", "-loglevel:6", "-rr"}, 1,
       "the value '6' of -loglevel is not a log level from 0 to 5", {}},
      {"an orientation out of range", ab, {"a.jpg", "-eo", "9"}, 1,
       "the value '9' of -eo is not an EXIF orientation from 1 to 8", {}},
      {"a name as the option text", ab, {"a.jpg", "-importoptions", "out.jpg"}, 1,
       "the value 'out.jpg' of -importoptions names no option", {}},
      {"an option text as the target", ab, {"a.jpg", "-t", "RESIZE:32,24"}, 1,
       "the value 'RESIZE:32,24' of -t reads as an option text, not a target", {}},
      {"an option text as the target folder", ab, {"a.jpg", "new.jpg", "-targetpath", "RESIZE:32,24"}, 1,
       "reads as an option text, not a target folder", {}},
      {"an option text as the template", ab, {"a.jpg", "new.jpg", "-uht:ROTATE:90"}, 1,
       "reads as an option text, not a template name", {}},
      {"numbers in the next argument", ab, {"a.jpg", "-loglevel", "3", "-convert", "6", "a.png"}, 0, "",
       {{"a.png", C{B::kPng, "a.jpg"}}}},
      // A negative number in the next argument is the number switch's
      // value, checked for its range; it is no switch of its own.
      {"no conversion in the next argument", ab, {"a.jpg", "-convert", "-1", "o.png"}, 0, "",
       {{"o.png", C{B::kPng, "a.jpg"}}}},
      {"log level -0 in the next argument", ab, {"a.jpg", "-loglevel", "-0", "-rr"}, 0, "",
       {{"a.jpg", C{B::kTurned, "a.jpg"}}}},
      {"a negative orientation in the next argument", ab, {"a.jpg", "-eo", "-3"}, 1,
       "the value '-3' of -eo is not an EXIF orientation from 1 to 8", {}},
      {"a negative log level in the next argument", ab, {"a.jpg", "-loglevel", "-1", "-rr"}, 1,
       "the value '-1' of -loglevel is not a log level from 0 to 5", {}},
      {"a negative number after a name switch", ab, {"a.jpg", "-t", "-1", "-rr"}, 1, "unknown switch '-1'", {}},
      {"a negative number with more", ab, {"a.jpg", "-convert", "-1x", "o.png"}, 1, "unknown switch '-1x'", {}},
      // Blanks after the number, as the value after ':' may have them.
      {"no conversion with blanks in the next argument", ab, {"a.jpg", "o.png", "-convert", "-1 "}, 0, "",
       {{"o.png", C{B::kPng, "a.jpg"}}}},
      {"a negative orientation with blanks in the next argument", ab, {"a.jpg", "-eo", "-03 "}, 1,
       "the value '-03 ' of -eo is not an EXIF orientation from 1 to 8", {}},
      {"a negative number with blanks after a name switch", ab, {"a.jpg", "-t", "-1 ", "-rr"}, 1,
       "unknown switch '-1 '", {}},
      {"a blank between the sign and the digits", ab, {"a.jpg", "-convert", "- 1", "o.png"}, 1,
       "unknown switch '- 1'", {}},
      {"the option text by its switch", ab, {"a.jpg", "new.jpg", "-importoptions", "RESIZE:32,24"}, 0, "",
       {{"new.jpg", C{B::kResized, "a.jpg"}}}},
      // Numbered commands are option texts, and run as their plain names do.
      {"a numbered flip", ab, {"a.jpg", "new.jpg", "FLIP000:H"}, 0, "",
       {{"new.jpg", C{B::kProcessed, "a.jpg", "FLIP:H"}}}},
      {"a numbered blur alone after the source", ab, {"a.jpg", "BLUR000:2", "-t:new.jpg"}, 0, "",
       {{"new.jpg", C{B::kProcessed, "a.jpg", "BLUR:2"}}}},
      {"a numbered command in the target's place", ab, {"a.jpg", "FLIP000:H", "new.jpg"}, 1,
       "the target 'FLIP000:H' reads as an option text", {}},
      // A name in the target's place that names an existing file is that
      // file, whatever it reads as.
      {"an existing numbered look-alike", {"a.jpg", "FLIP000:H.jpg"}, {"a.jpg", "FLIP000:H.jpg", "-rr"}, 0, "",
       {{"FLIP000:H.jpg", C{B::kTurned, "a.jpg"}}}},
      {"an existing look-alike", {"a.jpg", "FLIP:H.jpg"}, {"a.jpg", "FLIP:H.jpg", "-copy"}, 0, "",
       {{"FLIP:H.jpg", C{B::kBytesOf, "a.jpg"}}}},
      {"an existing look-alike before the options", {"a.jpg", "FLIP:H.jpg"}, {"a.jpg", "FLIP:H.jpg", "RESIZE:32,24"},
       0, "", {{"FLIP:H.jpg", C{B::kResized, "a.jpg"}}}},
      // A target without a folder is in the current folder, whatever folder
      // a wildcard source names.
      {"absolute wildcard", {"sub/c.jpg", "sub/out.jpg"}, {W("sub/c*.jpg"), "out.jpg", "-copy"}, 0, "",
       {{"out.jpg", C{B::kBytesOf, "sub/c.jpg"}}}},
      {"relative wildcard", {"sub/c.jpg", "sub/out.jpg"}, {"sub/c*.jpg", "out.jpg", "-copy"}, 0, "",
       {{"out.jpg", C{B::kBytesOf, "sub/c.jpg"}}}},
      // No file is written through a link that leads nowhere; a move
      // replaces the link itself.
      {"copy through a dangling link", {"a.jpg", "l.jpg->nowhere.jpg"}, {"a.jpg", "l.jpg", "-copy"}, 1,
       "dangling symbolic link", {}},
      {"turn through a dangling link", {"a.jpg", "l.jpg->nowhere.jpg"}, {"a.jpg", "l.jpg", "-rr"}, 1,
       "dangling symbolic link", {}},
      {"convert through a dangling link", {"a.jpg", "l.png->sub/nowhere.png"}, {"a.jpg", "l.png", "-convert:6"}, 1,
       "dangling symbolic link", {}},
      {"process through a dangling link", {"a.jpg", "l.jpg->nowhere.jpg"}, {"a.jpg", "l.jpg", "RESIZE:32,24"}, 1,
       "dangling symbolic link", {}},
      {"move onto a dangling link", {"a.jpg", "l.jpg->nowhere.jpg"}, {"a.jpg", "l.jpg", "-move"}, 0, "",
       {{"a.jpg", C{B::kGone, ""}}, {"l.jpg", C{B::kBytesOf, "a.jpg"}}}},
      // A link to a folder stands for the folder: nothing replaces either.
      {"move onto a folder", {"a.jpg", "d/keep.jpg"}, {"a.jpg", "d", "-move"}, 1, "Is a directory", {}},
      {"move onto a link to a folder", {"a.jpg", "d/keep.jpg", "ld->d"}, {"a.jpg", "ld", "-move"}, 1,
       "Is a directory", {}},
      {"copy onto a link to a folder", {"a.jpg", "d/keep.jpg", "ld->d"}, {"a.jpg", "ld", "-copy"}, 1,
       "Is a directory", {}},
      {"turn onto a link to a folder", {"a.jpg", "d/keep.jpg", "ld->d"}, {"a.jpg", "ld", "-rr"}, 1,
       "Is a directory", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeFiles(c.files);
    const auto before = Snapshot(box_.work());
    const CliRun run = box_.Run(c.args);
    EXPECT_EQ(run.exit_code, c.exit) << run.output << run.errors;
    EXPECT_NE((run.errors + run.output).find(c.says), std::string::npos) << run.errors << run.output;
    const auto after = Snapshot(box_.work());
    std::set<std::string> expected;
    for (const auto& [path, change] : c.changed) expected.insert(path);
    EXPECT_EQ(Changed(before, after), expected) << run.output << run.errors;
    for (const auto& [path, change] : c.changed) {
      SCOPED_TRACE(path);
      // The size of the file the change came from, as it was before.
      std::pair<int, int> from{-1, -1};
      if (!change.from.empty()) from = queries_.Size(box_.dir().write("before.jpg", before.at(change.from).bytes));
      switch (change.how) {
        case Became::kTurned:
          EXPECT_EQ(queries_.Size(W(path)), std::make_pair(from.second, from.first));
          break;
        case Became::kPng:
          EXPECT_EQ(queries_.Format(W(path)), 6);
          EXPECT_EQ(queries_.Size(W(path)), from);
          break;
        case Became::kResized:
          EXPECT_EQ(queries_.Size(W(path)), std::make_pair(32, 24));
          break;
        case Became::kBytesOf:
          EXPECT_EQ(ReadFileBytes(W(path)), before.at(change.from).bytes);
          break;
        case Became::kProcessed: {
          const std::string expected = box_.dir().file("expected.jpg");
          ASSERT_EQ(box_.Run({box_.dir().file("before.jpg"), expected, change.options}).exit_code, 0);
          EXPECT_EQ(ReadFileBytes(W(path)), ReadFileBytes(expected));
          break;
        }
        case Became::kGone:
          EXPECT_FALSE(fs::exists(fs::symlink_status(W(path))));
          break;
      }
    }
  }
}

// A variable's text in a file name: "b$(x).jpg" and "b.jpg" named by the
// variable of their name are two files, and neither may be lost. The run
// either keeps them apart or is refused whole.
TEST_F(PvlcliNames, AVariableNeverWritesTwoFilesOntoOne) {
  MakeFiles({"b.jpg", "b$(x).jpg"});
  const auto before = Snapshot(box_.work());
  const CliRun run = box_.Run({"*.jpg", "-t:$(ORIGINAL_IMG_FILENAMEONLY).bak", "-move"});
  const auto after = Snapshot(box_.work());
  if (run.exit_code != 0) {
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.errors.find("would both be written to"), std::string::npos) << run.errors;
    EXPECT_EQ(after, before);
    return;
  }
  std::multiset<std::string> kept, moved;
  for (const auto& [path, state] : before) kept.insert(state.bytes);
  for (const auto& [path, state] : after) {
    EXPECT_TRUE(path.ends_with(".bak")) << path;
    moved.insert(state.bytes);
  }
  EXPECT_EQ(moved, kept);
}

// The program's own entries follow the caller's option text: one that
// ends inside an escape must not take them in, or the engine never sees
// the log file it is given.
TEST_F(PvlcliNames, OwnEntriesReachTheEngineAfterAnUnfinishedEscape) {
  MakeFiles({"a.jpg"});
  for (const std::string& options : {std::string("RESIZE:32,24;NOSUCHOPTION:x&amp"), std::string("RESIZE:32,24&lt")}) {
    SCOPED_TRACE(options);
    fs::remove(box_.log_file());
    const CliRun run = box_.Run({"a.jpg", "new.jpg", options, "-log", "-loglevel:5"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(fs::exists(box_.log_file()));
    EXPECT_GT(fs::exists(box_.log_file()) ? fs::file_size(box_.log_file()) : 0u, 0u);
  }
}

}  // namespace
