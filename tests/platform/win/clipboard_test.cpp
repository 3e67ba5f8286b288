/*
 * Tests the clipboard both ways it can be stored: with DISPLAY unset, through a file under TMPDIR;
 * under xvfb-run, through the desktop clipboard. A round trip crosses processes by running this
 * same binary again with a gtest filter that picks one ClipboardChild test. Each child test skips
 * itself unless its environment variable is set, so it does nothing in a normal run. ScopedEnv
 * sets those variables and TMPDIR, which the child inherits, and restores them afterwards.
 */
#include "platform/win/clipboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/win/process.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::win::ClipboardFormat;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null value unsets the variable. old_ stays empty when the variable was unset, and the
  // destructor then unsets it again. name_ keeps only the pointer, so the name must outlive the
  // object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Bytes with every value, line feeds and NULs included.
std::string SampleImage() {
  // After the PNG signature, i * 31 % 256 cycles through all 256 byte values because 31 is odd. It
  // starts with i = 0, which gives a NUL, and it includes the line feed 10.
  std::string bytes = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 31 % 256));
  return bytes;
}

// Runs this test program again with one test selected; the second process
// is what makes a round trip between processes.
int RunSelf(const std::string& filter) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Any state other than a normal exit gives -1, which never equals the 0 the callers expect.
  auto r = pvl::win::RunProcess({self, "--gtest_filter=" + filter}, {.silence_output = true});
  return r.state == pvl::win::ProcessResult::State::kExited ? r.exit_code : -1;
}

// The second process: pastes and writes what it got to $PVL_CLIPBOARD_OUT.
TEST(ClipboardChild, PasteToFile) {
  const char* out = std::getenv("PVL_CLIPBOARD_OUT");
  if (out == nullptr) GTEST_SKIP() << "only run by the clipboard round-trip tests";
  auto data = pvl::win::GetClipboardData(ClipboardFormat::kPng);
  ASSERT_TRUE(data.has_value());
  std::FILE* f = std::fopen(out, "wb");
  std::fwrite(data->data(), 1, data->size(), f);
  std::fclose(f);
}

// TMPDIR points at the temp folder so the clipboard file lands there. Unsetting DISPLAY forces the
// file store, which the assertion below confirms.
TEST(Clipboard, FileStoreRoundTripsBetweenProcesses) {
  pvl::test::TempDir dir;
  ScopedEnv display("DISPLAY", nullptr), tmp("TMPDIR", dir.str().c_str());
  ASSERT_FALSE(pvl::win::ClipboardUsesDisplay());
  const std::string image = SampleImage();
  ASSERT_TRUE(pvl::win::SetClipboardData(ClipboardFormat::kPng, image));
  // Only the owner may read or write the file, which is mode 0600.
  EXPECT_EQ(std::filesystem::status(pvl::win::ClipboardFilePath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const std::string out = dir.file("pasted.png");
  {
    // Set only inside this block, so the child inherits it and later code does not see it.
    ScopedEnv child("PVL_CLIPBOARD_OUT", out.c_str());
    EXPECT_EQ(RunSelf("ClipboardChild.PasteToFile"), 0);
  }
  EXPECT_EQ(pvl::test::ReadFileBytes(out), image);

  // A copy replaces the whole clipboard.
  ASSERT_TRUE(pvl::win::SetClipboardData(ClipboardFormat::kText, "h\u00E9llo"));
  // The text copy removed the PNG entry, so a PNG paste now finds nothing.
  EXPECT_FALSE(pvl::win::GetClipboardData(ClipboardFormat::kPng).has_value());
  EXPECT_EQ(pvl::win::GetClipboardData(ClipboardFormat::kText), "h\u00E9llo");
}

TEST(Clipboard, FileStoreIgnoresALinkInItsPlace) {
  pvl::test::TempDir dir;
  ScopedEnv display("DISPLAY", nullptr), tmp("TMPDIR", dir.str().c_str());
  const std::string planted = dir.write("planted", "text\nplanted");
  // Plants a symbolic link at the store's own path, pointing at a file with other content.
  std::filesystem::create_symlink(planted, pvl::win::ClipboardFilePath());
  EXPECT_FALSE(pvl::win::GetClipboardData(ClipboardFormat::kText).has_value());
  // A copy replaces the link, never writes through it.
  ASSERT_TRUE(pvl::win::SetClipboardData(ClipboardFormat::kText, "mine"));
  EXPECT_EQ(pvl::test::ReadFileBytes(planted), "text\nplanted");
  EXPECT_EQ(pvl::win::GetClipboardData(ClipboardFormat::kText), "mine");
}

// Runs inside xvfb-run: copies to the desktop clipboard, a second process
// pastes from it.
TEST(ClipboardChild, DisplayRoundTrip) {
  // Runs as a child of DisplayRoundTripsBetweenProcesses, inside xvfb-run.
  const char* out = std::getenv("PVL_CLIPBOARD_X_OUT");
  if (out == nullptr) GTEST_SKIP() << "only run by the display round-trip test";
  ASSERT_TRUE(pvl::win::ClipboardUsesDisplay());
  const std::string image = SampleImage();
  ASSERT_TRUE(pvl::win::SetClipboardData(ClipboardFormat::kPng, image));
  // With a display the data goes to the desktop clipboard, so no store file is written.
  EXPECT_FALSE(std::filesystem::exists(pvl::win::ClipboardFilePath()));
  // The grandchild pastes through the display, then writes what it got to out.
  ScopedEnv child("PVL_CLIPBOARD_OUT", out);
  EXPECT_EQ(RunSelf("ClipboardChild.PasteToFile"), 0);
  EXPECT_EQ(pvl::test::ReadFileBytes(out), image);
  EXPECT_FALSE(pvl::win::GetClipboardData(ClipboardFormat::kText).has_value());
  // Another program that offers only a bitmap: the paste takes that.
  const std::string bmp = std::string(out) + ".bmp";
  { std::FILE* f = std::fopen(bmp.c_str(), "wb"); std::fputs("BM bitmap bytes", f); std::fclose(f); }
  // xclip takes over the clipboard, offering only image/bmp. The PNG request then returns those
  // bitmap bytes unchanged.
  auto r = pvl::win::RunProcess({"xclip", "-selection", "clipboard", "-t", "image/bmp", "-i", bmp},
                                {.silence_output = true});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(pvl::win::GetClipboardData(ClipboardFormat::kPng), "BM bitmap bytes");
}

TEST(Clipboard, DisplayRoundTripsBetweenProcesses) {
  if (::access("/usr/bin/xvfb-run", X_OK) != 0 || ::access("/usr/bin/xclip", X_OK) != 0)
    GTEST_SKIP() << "xvfb-run or xclip is not installed";
  pvl::test::TempDir dir;
  const std::string out = dir.file("pasted.png");
  // Both variables pass through xvfb-run to the test binary it starts.
  ScopedEnv tmp("TMPDIR", dir.str().c_str()), child("PVL_CLIPBOARD_X_OUT", out.c_str());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // -a lets xvfb-run pick a free display number.
  auto r = pvl::win::RunProcess({"xvfb-run", "-a", self, "--gtest_filter=ClipboardChild.DisplayRoundTrip"},
                                {.silence_output = true});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(pvl::test::ReadFileBytes(out), SampleImage());
}

}  // namespace
