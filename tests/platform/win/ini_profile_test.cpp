/*
 * Tests a profile (INI) reader and writer against real temporary files. Reads match section and
 * key names without case, trim unquoted values, strip one pair of matching quotes and use the
 * first matching section and key. Writes edit the file in place, keeping comments, blank lines,
 * stored spellings and the file's own line ending. Name lists come back as NUL-separated strings,
 * so the helper keeps the counted bytes rather than a C string. Other tests cover refused writes
 * that would inject lines, bare names resolved into a folder taken from the environment, writes
 * through a symbolic link and several forked writers at once.
 */
#include "platform/win/ini_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using namespace pvl::win;
using pvl::test::ReadFileBytes;
using pvl::test::TempDir;

// Fills the buffer with 'x' so stray bytes can't pass for output, then keeps exactly the count the
// call returns; embedded NULs of list answers survive because substr goes by length, not by the
// first NUL.
std::string Get(const char* section, const char* key, const char* def, const std::string& file,
                uint32_t size = 256) {
  std::string buf(size, 'x');
  uint32_t n = GetPrivateProfileString(section, key, def, buf.data(), size, file.c_str());
  return buf.substr(0, n);
}

TEST(IniProfileTest, ReadRulesCaseTrimQuotesCommentsAndFirstMatch) {
  TempDir dir;
  std::string file = dir.write("t.ini",
                               "top=before any section\r\n"
                               "[Notes]\r\n"
                               "  KitType = 2  \r\n"
                               "Quoted=\"  spaced  \"\r\n"
                               "Single='x'\r\n"
                               "Half=\"open\r\n"
                               ";Comment=not a key\r\n"
                               "Bare\r\n"
                               "Empty=\r\n"
                               "kittype=second\r\n"
                               "[ notes ]\r\n"
                               "Other=1\r\n"
                               "[Unicode]\n"
                               "Äpfel=grün\n");
  // Section and key match without case and the value loses its surrounding spaces; the later
  // kittype=second line is never reached because the first match wins.
  EXPECT_EQ(Get("NOTES", "kittype", "d", file), "2");
  // Double quotes are removed as a pair, and the spaces inside them are kept.
  EXPECT_EQ(Get("notes", "Quoted", "d", file), "  spaced  ");
  EXPECT_EQ(Get("Notes", "Single", "d", file), "x");
  // An unmatched opening quote stays part of the value.
  EXPECT_EQ(Get("Notes", "Half", "d", file), "\"open");
  // A line starting with ';' is a comment, so its text is no key and the default comes back.
  EXPECT_EQ(Get("Notes", ";Comment", "d", file), "d");
  // An empty value counts as found: the result is empty, not the default.
  EXPECT_EQ(Get("Notes", "Empty", "d", file), "");
  EXPECT_EQ(Get("Notes", "Other", "d", file), "d");  // only the first [Notes] counts
  // Case folding reaches non-ASCII letters in UTF-8, and this section uses LF line ends.
  EXPECT_EQ(Get("UNICODE", "äPFEL", "d", file), "grün");
  // The default is trimmed of trailing spaces just as stored values are.
  EXPECT_EQ(Get("Notes", "Missing", "default   ", file), "default");
  // A null default reads as an empty string.
  EXPECT_EQ(Get("Notes", "Missing", nullptr, file), "");
  // A file that doesn't exist is not an error; the default is returned.
  EXPECT_EQ(Get("Nowhere", "KitType", "d", dir.file("none.ini")), "d");

  // Names as lists; a small buffer cuts the list and answers size - 2.
  EXPECT_EQ(Get(nullptr, nullptr, nullptr, file), std::string("Notes\0notes\0Unicode\0", 20));
  // Keys are listed in file order, both spellings of kittype included, since each line is listed;
  // the comment is left out while Bare, a line without '=', is kept.
  EXPECT_EQ(Get("notes", nullptr, nullptr, file),
            std::string("KitType\0Quoted\0Single\0Half\0Bare\0Empty\0kittype\0", 46));
  // With size 8 the list is cut and the call returns 8 - 2 = 6, so the helper keeps "Notes" and
  // its NUL.
  EXPECT_EQ(Get(nullptr, nullptr, nullptr, file, 8), std::string("Notes\0n", 6));
  // A single value is cut to size - 1 and ended by a NUL.
  char buf[4];
  // The value "  spaced  " is cut to 3 bytes, "  s", and the call returns 3, not the full length.
  EXPECT_EQ(GetPrivateProfileString("Notes", "Quoted", "", buf, sizeof buf, file.c_str()), 3u);
  // The fourth byte is the NUL the call writes after the cut value.
  EXPECT_EQ(std::string(buf, 4), std::string("  s\0", 4));

  char lines[128];
  // Section lines come back raw with their quotes, but the indented KitType line loses the spaces
  // around its name and value; the comment is dropped, and the second "[ notes ]" section adds
  // nothing.
  uint32_t n = GetPrivateProfileSection("NOTES", lines, sizeof lines, file.c_str());
  std::string expected;
  for (const char* line : {"KitType=2", "Quoted=\"  spaced  \"", "Single='x'", "Half=\"open", "Bare",
                           "Empty=", "kittype=second"}) {
    expected += line;
    expected += '\0';
  }
  // The list ends with an extra NUL after the last line's own NUL; n doesn't count that final one,
  // hence n + 1 bytes are compared.
  EXPECT_EQ(std::string(lines, n + 1), expected + '\0');
}

TEST(IniProfileTest, WritesCreateReplaceAndDeleteKeepingTheRest) {
  TempDir dir;
  std::string file = dir.file("w.ini");
  // A missing file is created, and sections and keys are appended in call order with CRLF ends.
  ASSERT_TRUE(WritePrivateProfileString("Notes", "Directory", "/data", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Notes", "KitType", "1", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Other", "A", "x", file.c_str()));
  EXPECT_EQ(ReadFileBytes(file), "[Notes]\r\nDirectory=/data\r\nKitType=1\r\n[Other]\r\nA=x\r\n");

  // A comment and a blank line stay; an existing key keeps its spelling; a
  // new key goes after the section's last line, before its blank lines.
  std::string edited = "; settings\r\n[Notes]\r\nDirectory=/data\r\n\r\n[Other]\r\nA=x\r\n";
  dir.write("w.ini", edited);
  // The key matches without case and keeps its stored spelling "Directory"; the value is written
  // with its spaces as given.
  ASSERT_TRUE(WritePrivateProfileString("NOTES", "directory", " /new ", file.c_str()));
  // The new key goes right after Directory and before the blank line that separates the sections.
  ASSERT_TRUE(WritePrivateProfileString("notes", "Added", "y", file.c_str()));
  EXPECT_EQ(ReadFileBytes(file),
            "; settings\r\n[Notes]\r\nDirectory= /new \r\nAdded=y\r\n\r\n[Other]\r\nA=x\r\n");
  // Reading trims the spaces again, so " /new " comes back as "/new".
  EXPECT_EQ(Get("Notes", "Directory", "", file), "/new");

  // A null value deletes the key; deleting a key that isn't there still succeeds.
  ASSERT_TRUE(WritePrivateProfileString("Notes", "Added", nullptr, file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Notes", "Missing", nullptr, file.c_str()));
  // A null key and value remove the whole section, found without case, with its header and lines.
  ASSERT_TRUE(WritePrivateProfileString("other", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(ReadFileBytes(file), "; settings\r\n[Notes]\r\nDirectory= /new \r\n\r\n");

  // Section replaced as a whole.
  ASSERT_TRUE(WritePrivateProfileSection("Notes", "a=1\0b=2\0", file.c_str()));
  EXPECT_EQ(ReadFileBytes(file), "; settings\r\n[Notes]\r\na=1\r\nb=2\r\n\r\n");
  // A section that doesn't exist yet is added.
  ASSERT_TRUE(WritePrivateProfileSection("New", "c=3\0", file.c_str()));
  EXPECT_EQ(Get("new", "C", "", file), "3");

  // A file with LF line ends keeps them.
  std::string lf = dir.write("lf.ini", "[S]\nk=v\n");
  // The line end follows the file: in an LF file the new key gets LF, not CRLF.
  ASSERT_TRUE(WritePrivateProfileString("S", "k2", "v2", lf.c_str()));
  EXPECT_EQ(ReadFileBytes(lf), "[S]\nk=v\nk2=v2\n");
}

TEST(IniProfileTest, RefusesWhatWouldBreakTheLineStructure) {
  TempDir dir;
  std::string file = dir.write("s.ini", "[S]\r\nk=v\r\n");
  // A value with line breaks would start an [Evil] section of its own, so it is refused.
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v\r\n[Evil]\r\nx=1", file.c_str()));
  // A '=' in a key, a ']' in a section name or a key starting with '[' would be read back as other
  // lines, so each is refused.
  EXPECT_FALSE(WritePrivateProfileString("S", "a=b", "v", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("S]x", "k", "v", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("S", "[k", "v", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileSection("S", "[Evil]\0", file.c_str()));
  // Writing a key needs a section name; null is refused.
  EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", file.c_str()));
  // After every refused call the file is byte for byte unchanged.
  EXPECT_EQ(ReadFileBytes(file), "[S]\r\nk=v\r\n");
  // A missing folder is not created for a path that names one.
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", dir.file("no/such.ini").c_str()));
}

TEST(IniProfileTest, BareNamesLiveInTheProfileFolderAndLinksStay) {
  TempDir dir;
  std::string folder = dir.file("windows");
  ::setenv("PICTAVEL_WINDOWS_DIR", folder.c_str(), 1);
  // A bare name resolves into the folder named by PICTAVEL_WINDOWS_DIR; a name with a folder part,
  // even "./", is left as given.
  EXPECT_EQ(ResolveProfilePath("app.ini"), folder + "/app.ini");
  EXPECT_EQ(ResolveProfilePath("./app.ini"), "./app.ini");
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", "app.ini"));
  EXPECT_EQ(ReadFileBytes(folder + "/app.ini"), "[S]\r\nk=v\r\n");
  ::unsetenv("PICTAVEL_WINDOWS_DIR");

  std::string real = dir.write("real.ini", "[S]\r\n");
  std::string link = dir.file("link.ini");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // The write reaches the file the link names, and the link itself stays a link instead of
  // becoming a regular file.
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", link.c_str()));
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes(real), "[S]\r\nk=v\r\n");
}

// Writers in several processes take turns: no key gets lost.
TEST(IniProfileTest, ConcurrentWriterProcessesLoseNothing) {
  TempDir dir;
  std::string file = dir.file("shared.ini");
  // Four writers each add 25 distinct keys, so 100 must remain if no write overwrites another's.
  constexpr int kWriters = 4, kKeys = 25;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so the parent's atexit handlers and buffered output copied
    // by fork don't run twice.
    if (pid == 0) {
      bool ok = true;
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "W" + std::to_string(w) + "K" + std::to_string(k);
        // The write comes first so it always runs; && ok only remembers an earlier failure.
        ok = WritePrivateProfileString("Shared", key.c_str(), "v", file.c_str()) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Each child must exit normally with 0, meaning every one of its writes reported success.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // A lost read-modify-write by any writer would leave fewer than 100 key names in Shared.
  EXPECT_EQ(ReadProfileKeyNames(file, "Shared").size(), static_cast<size_t>(kWriters * kKeys));
}

}  // namespace
