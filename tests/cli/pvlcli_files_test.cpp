// The console program with the real engine library acts on exactly the files
// named on its command line, and its exit status tells whether every file
// succeeded. Each argument vector reaches the program without a shell.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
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

// A 24-bit BMP of the size, one colour; small enough to write by hand.
std::string BmpBytes(uint32_t width, uint32_t height) {
  const uint32_t stride = (width * 3 + 3) & ~3u;
  const uint32_t pixels = stride * height;
  std::string b;
  auto u16 = [&b](uint32_t v) { b.push_back(char(v & 0xFF)), b.push_back(char((v >> 8) & 0xFF)); };
  auto u32 = [&u16](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  b += "BM";
  u32(54 + pixels), u32(0), u32(54);
  u32(40), u32(width), u32(height), u16(1), u16(24), u32(0), u32(pixels), u32(2835), u32(2835), u32(0), u32(0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) b += std::string{char(40 + x), char(90), char(200)};
    b.append(stride - width * 3, '\0');
  }
  return b;
}

class PvlcliFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(queries_.ok()) << dlerror();
    // The engine keeps its last error under the product key, which setup
    // creates for a user; this sandbox has its own registry store.
    ASSERT_TRUE(box_.CreateProductKey());
  }
  std::string W(const std::string& name) const { return box_.work() + "/" + name; }

  PvlcliSandbox box_{kEngine};
  EngineQueries queries_{kEngine};
};

// Names that a command line rebuilt from the arguments would cut, join or
// take as switches. Every file in the folder has a width of its own, so the
// written picture tells which one was read.
TEST_F(PvlcliFiles, ActsOnExactlyTheFileNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string read;     // the file the engine must read
    std::string written;  // the only file that may be new or changed
    enum { kConverted, kCopied, kMoved, kTurned } how;
  };
  const Case cases[] = {
      // A quote inside a name with a blank; the decoy "x y" must stay.
      {{"x y\".jpg", "-t:qs.png", "-convert:6"}, "x y\".jpg", "qs.png", Case::kConverted},
      // A leading quote; the switches after it must still count.
      {{"\"q.jpg", "-t:lq.png", "-convert:6", "-debug"}, "\"q.jpg", "lq.png", Case::kConverted},
      {{"100% a;b.bmp", "-t:out;1%d.png", "", "-convert:6"}, "100% a;b.bmp", "out;1%d.png", Case::kConverted},
      // '+' is a blank in the target only.
      {{"a+b.bmp", "-t:c+d.png", "", "-convert:6"}, "a+b.bmp", "c d.png", Case::kConverted},
      {{"ünï cödé ✓.bmp", "-t:ziel ü.png", "", "-convert:6"}, "ünï cödé ✓.bmp", "ziel ü.png", Case::kConverted},
      // A leading '-' after "./" is a name, not a switch.
      {{"./-rl.bmp", "-t:./-out.bmp", "", "-copy"}, "-rl.bmp", "-out.bmp", Case::kCopied},
      // The engine uses a target name exactly as given: a double quote stays.
      {{"it's \"quoted\".bmp", "-t:moved \"x\".bmp", "", "-move"}, "it's \"quoted\".bmp", "moved \"x\".bmp",
       Case::kMoved},
      // Turned losslessly: a JPEG (the sample, 1600 x 1200).
      {{"say \"hi\" ;x.jpg", "-t:left 1%s.jpg", "", "-rl"}, "say \"hi\" ;x.jpg", "left 1%s.jpg", Case::kTurned},
  };
  // Files that a wrong split of the names above would reach.
  const std::vector<std::string> decoys = {"x y", "x", "y\".jpg", "q.jpg", ".jpg", "a", "b.bmp", "100",
                                           "-rl.bmp.bak", "say", "hi"};
  uint32_t width = 20;
  std::map<std::string, uint32_t> widths;
  for (const auto& c : cases) widths[c.read] = width++;
  for (const auto& d : decoys) widths[d] = width++;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    fs::remove_all(box_.work());
    fs::create_directories(box_.work());
    for (const auto& [name, w] : widths) {
      if (c.how == Case::kTurned && name == c.read)
        fs::copy_file(kSample, W(name));
      else
        box_.dir().write("work/" + name, BmpBytes(w, 10));
    }
    const auto before = Snapshot(box_.work());

    CliRun run = box_.Run(c.args);
    EXPECT_EQ(run.exit_code, 0) << run.output;

    std::set<std::string> expected = {c.written};
    if (c.how == Case::kMoved) expected.insert(c.read);
    EXPECT_EQ(Changed(before, Snapshot(box_.work())), expected) << run.output;

    const int w = static_cast<int>(widths[c.read]);
    switch (c.how) {
      case Case::kConverted:
        EXPECT_EQ(queries_.Format(W(c.written)), 6);
        EXPECT_EQ(queries_.Size(W(c.written)), std::make_pair(w, 10));
        break;
      case Case::kCopied:
      case Case::kMoved:
        EXPECT_EQ(ReadFileBytes(W(c.written)), before.at(c.read).bytes);
        break;
      case Case::kTurned:
        EXPECT_EQ(queries_.Size(W(c.written)), std::make_pair(1200, 1600));
        break;
    }
  }
}

TEST_F(PvlcliFiles, ExitStatusTellsWhetherEveryFileSucceeded) {
  box_.dir().write("work/a.bmp", BmpBytes(12, 8));
  box_.dir().write("work/b.bmp", BmpBytes(14, 8));
  box_.dir().write("work/text.bmp", "hello\n");
  struct Case {
    std::string files;
    int exit_code;
    std::vector<std::string> written;
  };
  // The targets keep their names in the target folder; the pictures become
  // PNG files.
  const Case cases[] = {
      {"a.bmp b.bmp", 0, {"a.bmp", "b.bmp"}},
      {"a.bmp nothere.bmp b.bmp", 1, {"a.bmp", "b.bmp"}},
      {"a.bmp text.bmp", 1, {"a.bmp"}},
      {"nothere.bmp text.bmp", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    fs::remove_all(W("out"));
    fs::create_directories(W("out"));
    CliRun run = box_.Run({c.files, "-t:", "", "-filelist", "-targetpath:out", "-convert:6"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(W("out"))) {
      written.push_back(entry.path().filename());
      EXPECT_EQ(queries_.Format(entry.path()), 6) << entry.path();
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, c.written) << run.output;
  }
}

// The natural in-place forms: a switch after the photo is a switch, never
// a target.
TEST_F(PvlcliFiles, SwitchAfterThePhotoActsInPlace) {
  fs::copy_file(kSample, W("photo.jpg"));
  auto before = Snapshot(box_.work());
  CliRun turned = box_.Run({"photo.jpg", "-rr"});
  EXPECT_EQ(turned.exit_code, 0) << turned.output << turned.errors;
  EXPECT_EQ(Changed(before, Snapshot(box_.work())), std::set<std::string>{"photo.jpg"});
  EXPECT_EQ(queries_.Size(W("photo.jpg")), std::make_pair(1200, 1600));

  // A move onto itself moves nothing, and says so.
  before = Snapshot(box_.work());
  CliRun moved = box_.Run({"photo.jpg", "-move"});
  EXPECT_EQ(moved.exit_code, 1) << moved.output << moved.errors;
  EXPECT_NE(moved.output.find("the same file"), std::string::npos) << moved.output;
  EXPECT_EQ(Snapshot(box_.work()), before);
}

// Three files named one by one, as an unquoted wildcard gives them: the run
// is refused and every file keeps its bytes.
TEST_F(PvlcliFiles, ThreeNamesAreRefusedWithoutLosingAFile) {
  for (uint32_t i = 0; i < 3; ++i) {
    box_.dir().write("work/" + std::string(1, char('a' + i)) + ".bmp", BmpBytes(10 + i, 8));
  }
  const auto before = Snapshot(box_.work());
  for (const char* command : {"-move", "-copy", "-rr"}) {
    CliRun run = box_.Run({"a.bmp", "b.bmp", "c.bmp", command});
    EXPECT_EQ(run.exit_code, 1) << command;
    EXPECT_NE(run.errors.find("quote the wildcard"), std::string::npos) << run.errors;
    EXPECT_EQ(Snapshot(box_.work()), before) << command;
  }
  // Quoted, the wildcard reaches the program whole: each file is moved onto
  // itself, which is refused for each, and none is written over another.
  CliRun quoted = box_.Run({"*.bmp", "-move"});
  EXPECT_EQ(quoted.exit_code, 1) << quoted.output;
  EXPECT_EQ(Snapshot(box_.work()), before);
}

// A failure the system caused is reported with the system's reason, on
// every road that writes a file; a failure of the call's own (a source that
// is no picture) keeps its own reason, whatever the target's folder.
TEST_F(PvlcliFiles, WriteFailuresNameTheSystemsReason) {
  fs::create_directories(W("ro"));
  fs::create_directories(W("full"));
  fs::copy_file(kSample, W("ro/photo.jpg"));
  box_.dir().write("work/ro/junk.jpg", "no picture");
  const std::string ro = W("ro"), full = W("full");
  const std::string sample = kSample;
  auto private_mounts = [] {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  };
  auto read_only = [&] {
    return private_mounts() && mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  };
  // Room for the photo and a little more, not for a second copy.
  auto nearly_full = [&] {
    std::error_code ec;
    const std::string filler(20 * 1024, 'x');
    return private_mounts() && mount("none", full.c_str(), "tmpfs", 0, "size=64k") == 0 &&
           fs::copy_file(sample, full + "/photo.jpg", ec) &&
           std::ofstream(full + "/filler", std::ios::binary).write(filler.data(), filler.size()).good();
  };
  const struct {
    std::vector<std::string> args;
    std::function<bool()> setup;
    std::string reason;  // the end of the printed message
  } cases[] = {
      {{"ro/photo.jpg", "-rr"}, read_only, ": Read-only file system"},
      {{"ro/photo.jpg", "ro/photo.jpg", "", "-convert:0"}, read_only, ": Read-only file system"},
      {{"ro/photo.jpg", "ro/small.jpg", "RESIZE:80,60"}, read_only, ": Read-only file system"},
      {{"ro/photo.jpg", "ro/copy.jpg", "-copy"}, read_only, "Read-only file system"},
      {{"ro/junk.jpg", "-rr"}, read_only, "Is it a valid image file?"},
      {{"ro/junk.jpg", "ro/small.jpg", "RESIZE:80,60"}, read_only, "could not be read as an image (bad JPG file). No image has been imported."},
      {{"full/photo.jpg", "-rr"}, nearly_full, ": No space left on device"},
      {{"full/photo.jpg", "full/photo.jpg", "", "-convert:0"}, nearly_full, ": No space left on device"},
      {{"full/photo.jpg", "full/copy.jpg", "-copy"}, nearly_full, "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    pvl::test::CliRunOptions options;
    options.in_child = c.setup;
    CliRun run = box_.Run(c.args, options);
    if (run.exit_code == 126) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(run.exit_code, 1);
    const size_t message = run.output.find("message is\n");
    ASSERT_NE(message, std::string::npos) << run.output;
    const size_t end = run.output.find('\n', message + 11);
    const std::string printed = run.output.substr(message + 11, end - message - 11);
    EXPECT_TRUE(printed.size() >= c.reason.size() &&
                printed.compare(printed.size() - c.reason.size(), c.reason.size(), c.reason) == 0)
        << printed;
  }
  EXPECT_EQ(ReadFileBytes(W("ro/photo.jpg")), ReadFileBytes(kSample));
}

// The image descriptors of a GIF, found by walking its blocks; -1 when the
// walk goes astray.
int GifFrameCount(const std::string& b) {
  auto tableSize = [&](size_t flags) -> size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
  auto skipBlocks = [&](size_t at) {
    while (at < b.size() && b[at] != 0) at += static_cast<uint8_t>(b[at]) + 1;
    return at + 1;
  };
  if (b.size() < 13) return -1;
  size_t at = 13 + tableSize(static_cast<uint8_t>(b[10]));
  int frames = 0;
  while (at < b.size() && b[at] != 0x3B) {
    if (b[at] == 0x21) {
      at = skipBlocks(at + 2);
    } else if (b[at] == 0x2C && at + 10 < b.size()) {
      ++frames;
      at = skipBlocks(at + 10 + tableSize(static_cast<uint8_t>(b[at + 9])) + 1);
    } else {
      return -1;
    }
  }
  return at < b.size() ? frames : -1;
}

// An animated GIF turned with the source's deletion: every frame is turned
// and the source goes; cut short in its last frame, nothing is written and
// the source stays as it was.
TEST_F(PvlcliFiles, TurnOfAnAnimatedGifKeepsEveryFrameOrTheSource) {
  const std::string gif(
    "\x47\x49\x46\x38\x39\x61\x04\x00\x03\x00\xf0\x00\x00\xff\x00\x00\x00\x00\x00\x21"
    "\xf9\x04\x00\x00\x00\x00\x00\x21\xff\x0b\x4e\x45\x54\x53\x43\x41\x50\x45\x32\x2e"
    "\x30\x03\x01\x00\x00\x00\x2c\x00\x00\x00\x00\x04\x00\x03\x00\x00\x02\x03\x84\x8f"
    "\x56\x00\x21\xf9\x04\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x04\x00\x03\x00\x80"
    "\x00\x00\xff\x00\x00\x00\x02\x03\x84\x8f\x56\x00\x3b",
      93);
  box_.dir().write("work/anim.gif", gif);
  CliRun turned = box_.Run({"anim.gif", "t.gif", "DELETESOURCEFILE:1", "-rr"});
  EXPECT_EQ(turned.exit_code, 0) << turned.output;
  EXPECT_EQ(GifFrameCount(ReadFileBytes(W("t.gif"))), 2);
  EXPECT_EQ(queries_.Size(W("t.gif")), std::make_pair(3, 4));
  EXPECT_FALSE(fs::exists(W("anim.gif")));

  const std::string cut = gif.substr(0, gif.size() - 4);
  box_.dir().write("work/cut.gif", cut);
  CliRun failed = box_.Run({"cut.gif", "u.gif", "DELETESOURCEFILE:1", "-rl"});
  EXPECT_EQ(failed.exit_code, 1) << failed.output;
  EXPECT_NE(failed.output.find("4100"), std::string::npos) << failed.output;
  EXPECT_EQ(ReadFileBytes(W("cut.gif")), cut);
  EXPECT_FALSE(fs::exists(W("u.gif")));
}

}  // namespace
