// The console program with the real engine library on the files a Linux user
// names: exact target names, replaced files that keep their mode and links,
// turns of formats without metadata, undecodable sources and metafiles whose
// drawing library is missing. Every run is an argument vector; no shell.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/engine_queries.h"
#include "tests/cli/pvlcli_runner.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using pvl::test::CliRun;
using pvl::test::PvlcliSandbox;
using pvl::test::ReadFileBytes;

using pvl::test::kEngine;
using pvl::test::kSample;

class PvlcliFileTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(queries_.ok()) << dlerror();
    fs::copy_file(kSample, W("big.jpg"));
    ASSERT_TRUE(box_.CreateProductKey());
    // A small picture keeps the many runs below quick.
    ASSERT_EQ(box_.Run({"big.jpg", "src.jpg", "RESIZE:64,48"}).exit_code, 0);
    ASSERT_EQ(queries_.Size(W("src.jpg")), std::make_pair(64, 48));
  }
  std::string W(const std::string& name) const { return box_.work() + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(W(name), std::ios::binary) << bytes;
  }

  PvlcliSandbox box_{kEngine};
  EngineQueries queries_{kEngine};
};

TEST_F(PvlcliFileTargets, TargetNamesAreUsedExactlyAsGiven) {
  // Each name beside a decoy that carries the name the Windows rules made of
  // it: only the named file may change.
  const std::string longName = std::string(251, 'n') + ".jpg";  // 255 bytes
  const struct {
    std::string name;
    std::string decoy;  // empty: the rewritten name could not exist
  } names[] = {
      {"shot 12:30:00.jpg", "shot 12-30-00.jpg"},
      {"say \"hi\".jpg", "say 'hi'.jpg"},
      {"what?.jpg", "what-.jpg"},
      {"back\\slash.jpg", "back-slash.jpg"},
      {"pi|pe.jpg", "pi-pe.jpg"},
      {"tab\there.jpg", "tab-here.jpg"},
      {"line\nfeed.jpg", "line-feed.jpg"},
      {"<angle>.jpg", "(angle).jpg"},
      {longName, ""},
      {"smb-share:server=nas,share=photos/p.jpg", "smb-share-server=nas,share=photos/p.jpg"},
  };
  for (const auto& n : names) {
    const std::string named = W(n.name);
    fs::create_directories(fs::path(named).parent_path());
    if (!n.decoy.empty()) {
      fs::create_directories(fs::path(W(n.decoy)).parent_path());
      Write(n.decoy, "decoy");
    }
    const struct {
      const char* road;
      std::vector<std::string> args;
      std::pair<int, int> size;
    } roads[] = {
        {"turn", {"src.jpg", named, "", "-rr"}, {48, 64}},
        {"copy", {"src.jpg", named, "", "-copy"}, {64, 48}},
        {"process", {"src.jpg", named, "RESIZE:32,24"}, {32, 24}},
        {"convert", {"src.jpg", named, "", "-convert:0"}, {64, 48}},
    };
    for (const auto& r : roads) {
      Write(n.name, "old");
      CliRun run = box_.Run(r.args);
      EXPECT_EQ(run.exit_code, 0) << r.road << " " << n.name << "\n" << run.output;
      EXPECT_EQ(queries_.Size(named), r.size) << r.road << " " << n.name;
      if (!n.decoy.empty()) {
        EXPECT_EQ(ReadFileBytes(W(n.decoy)), "decoy") << r.road << " " << n.name;
      }
    }
  }
}

// The kinds of file a replacement meets, and what must hold afterwards.
enum class Kind { kPrivate, kSymlink, kHardLink };

TEST_F(PvlcliFileTargets, ReplacedFilesKeepTheirModeAndLinks) {
  const struct {
    const char* road;
    std::vector<std::string> args;  // "T" stands for the target's name
    std::pair<int, int> size;
  } roads[] = {
      {"process in place", {"T", "T", "RESIZE:32,24"}, {32, 24}},
      {"convert in place", {"T", "T", "", "-convert:0"}, {64, 48}},
      {"turn in place", {"T", "T", "", "-rr"}, {48, 64}},
      {"turn upright in place", {"T", "T", "", "-re"}, {64, 48}},
      {"set the orientation", {"T", "-eo:6"}, {64, 48}},
      {"copy onto", {"src.jpg", "T", "", "-copy"}, {64, 48}},
  };
  for (const auto& r : roads) {
    for (Kind kind : {Kind::kPrivate, Kind::kSymlink, Kind::kHardLink}) {
      SCOPED_TRACE(std::string(r.road) + " kind " + std::to_string(static_cast<int>(kind)));
      fs::remove_all(W("t"));
      fs::create_directories(W("t"));
      // The file the target reaches: a private picture (for the copy one
      // that differs from the copy's source).
      const std::string real = W("t/real.jpg");
      fs::copy_file(r.args[0] == "T" ? W("src.jpg") : W("big.jpg"), real);
      ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
      std::string target = real;
      if (kind == Kind::kSymlink) {
        target = W("t/link.jpg");
        fs::create_symlink("real.jpg", target);
      } else if (kind == Kind::kHardLink) {
        target = W("t/other.jpg");
        fs::create_hard_link(real, target);
      }
      const std::string before = ReadFileBytes(real);
      std::vector<std::string> args = r.args;
      for (std::string& a : args)
        if (a == "T") a = target;

      CliRun run = box_.Run(args);
      if (kind == Kind::kHardLink) {
        // Refused, with the reason: both names keep the one file and its
        // old bytes.
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_NE(run.output.find("other hard links"), std::string::npos) << run.output;
        EXPECT_EQ(ReadFileBytes(real), before);
        EXPECT_TRUE(fs::equivalent(real, target));
        EXPECT_EQ(fs::hard_link_count(real), 2u);
      } else {
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_EQ(queries_.Size(real), r.size);
        if (kind == Kind::kSymlink) {
          EXPECT_TRUE(fs::is_symlink(target));
          EXPECT_EQ(fs::read_symlink(target), "real.jpg");
        }
      }
      struct stat st;
      ASSERT_EQ(::stat(real.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      // No work file is left beside the target.
      size_t entries = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(W("t"))) ++entries;
      EXPECT_EQ(entries, kind == Kind::kPrivate ? 1u : 2u);
    }
  }
}

TEST_F(PvlcliFileTargets, TurnsOfFormatsWithoutMetadataAndUndecodableSourcesReportTheTruth) {
  ASSERT_EQ(box_.Run({"src.jpg", "p.gif", "", "-convert:21"}).exit_code, 0);
  ASSERT_EQ(box_.Run({"src.jpg", "p.bmp", "", "-convert:2"}).exit_code, 0);
  ASSERT_EQ(box_.Run({"src.jpg", "p.png", "", "-convert:6"}).exit_code, 0);
  ASSERT_EQ(box_.Run({"src.jpg", "p.tif", "", "-convert:8"}).exit_code, 0);
  // Cut short inside their pixel data, with the headers intact.
  for (const char* name : {"p.png", "p.tif"}) {
    const std::string whole = ReadFileBytes(W(name));
    Write(std::string("cut-") + name, whole.substr(0, std::string(name) == "p.png" ? whole.size() / 2 : 400));
  }

  const struct {
    std::vector<std::string> args;
    int exit;
    std::pair<int, int> size;  // of the target; {-1, -1}: no target
  } cases[] = {
      {{"p.gif", "r.gif", "", "-rr"}, 0, {48, 64}},
      {{"p.bmp", "l.bmp", "", "-rl"}, 0, {48, 64}},
      {{"p.gif", "e.gif", "", "-re"}, 0, {64, 48}},
      {{"cut-p.png", "x.jpg", "", "-re"}, 1, {-1, -1}},
      {{"cut-p.tif", "y.jpg", "", "-re"}, 1, {-1, -1}},
      {{"cut-p.png", "z.png", "", "-rr"}, 1, {-1, -1}},
  };
  for (const auto& c : cases) {
    CliRun run = box_.Run(c.args);
    EXPECT_EQ(run.exit_code, c.exit) << c.args[0] << " " << c.args[3] << "\n" << run.output;
    EXPECT_EQ(queries_.Size(W(c.args[1])), c.size) << c.args[0] << " " << c.args[3];
    if (c.size.first < 0) {
      EXPECT_FALSE(fs::exists(W(c.args[1]))) << c.args[1];
    }
  }
  // A turn of a GIF or BMP is the picture turned: after four turns its
  // pixels, written out as a 24-bit BMP, are what they were.
  auto pixels = [&](const std::string& name) {
    const std::string out = name + ".pixels.bmp";
    EXPECT_EQ(box_.Run({name, out, "", "-convert:2"}).exit_code, 0);
    const std::string bmp = ReadFileBytes(W(out));
    const size_t offset = bmp.size() < 14 ? bmp.size() : static_cast<uint8_t>(bmp[10]) | static_cast<uint8_t>(bmp[11]) << 8;
    return bmp.substr(std::min(offset, bmp.size()));
  };
  for (const char* name : {"p.gif", "p.bmp"}) {
    const std::string before = pixels(name);
    ASSERT_EQ(before.size(), 64u * 48 * 3) << name;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(box_.Run({name, name, "", "-rr"}).exit_code, 0) << name;
    EXPECT_EQ(pixels(name), before) << name;
  }
}

// Runs pvlcli with an environment of the test's own (the sandbox's runner
// fixes the library path).
int RunWithLibraryPath(const PvlcliSandbox& box, const std::string& libraryPath,
                       const std::vector<std::string>& args, std::string& output) {
  const std::string outFile = box.dir().file("out.txt");
  std::vector<std::string> argv = {box.bin() + "/pvlcli"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = {"TMPDIR=" + box.tmp(), "PICTAVEL_REGISTRY_DIR=" + box.registry(),
                                  "LD_LIBRARY_PATH=" + libraryPath, "PATH=/usr/bin:/bin"};
  // A sanitizer build's settings (its leak suppressions) reach the program.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  for (auto& e : env) cenv.push_back(e.data());
  cargv.push_back(nullptr);
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, box.work().c_str());
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  output = ReadFileBytes(outFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PvlcliFileTargets, AMissingMetafileLibraryIsNamedAndStopsOnlyItsOwnKind) {
  ASSERT_EQ(box_.Run({"src.jpg", "p.wmf", "", "-convert:12"}).exit_code, 0);
  ASSERT_EQ(box_.Run({"src.jpg", "p.emf", "", "-convert:13"}).exit_code, 0);
  // An empty file under a library's name hides the real one from the loader.
  const struct {
    const char* hidden;
    const char* package;
    const char* broken;  // the metafile that cannot be drawn
    const char* drawn;   // the one that still can
  } cases[] = {
      {"libwmf-0.2.so.7", "libwmf-0.2-7", "p.wmf", "p.emf"},
      {"librsvg-2.so.2", "librsvg2-2", "p.emf", "p.wmf"},
      {"libemf2svg.so.1", "libemf2svg1", "p.emf", "p.wmf"},
  };
  for (const auto& c : cases) {
    const std::string folder = box_.dir().file(std::string("hide-") + c.hidden);
    fs::create_directories(folder);
    std::ofstream(folder + "/" + c.hidden).flush();
    std::string output;
    EXPECT_EQ(RunWithLibraryPath(box_, folder, {c.broken, "b.png", "", "-convert:6"}, output), 1) << output;
    EXPECT_NE(output.find(c.hidden), std::string::npos) << output;
    EXPECT_NE(output.find(std::string("install the package ") + c.package), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(W("b.png")));
    EXPECT_EQ(RunWithLibraryPath(box_, folder, {c.drawn, "d.png", "", "-convert:6"}, output), 0) << output;
    EXPECT_EQ(queries_.Size(W("d.png")), std::make_pair(64, 48)) << c.hidden;
    fs::remove(W("d.png"));
  }
}

}  // namespace
