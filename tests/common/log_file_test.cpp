/*
 * Tests CLogFile, which collects lines and writes them on Close to a file, to debug output, or to
 * both. It drops lines above a maximum level and can prefix each line with a stamp, counter,
 * elapsed time and level, depending on the flag arguments to Open. The fixture points TMPDIR at a
 * private folder, so generated names and copies land there. Time stamps are masked so lines
 * compare exactly. Open, Close, Pause, Resume, Restart and Delete return small status codes that
 * depend on the log's state.
 */
#include "common/log_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "platform/win/debug_output.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::ReadFileBytes;
using pvl::test::TempDir;

// Matches the date-time part of a stamp, whose time fields are separated by dots, the same form
// used in generated file names.
const std::string kStamp = R"(\d{4}-\d\d-\d\dT\d\d\.\d\d\.\d\d)";

// Replaces every time stamp with milliseconds by "<T>" so lines compare exactly.
std::string MaskStamps(const std::string& text) {
  return std::regex_replace(text, std::regex(kStamp + R"(\.\d{3})"), "<T>");
}

// Points the temporary folder at a folder of the test's own.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    oldTmp_ = old ? old : "";
    ::setenv("TMPDIR", temp_.str().c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    }
  }
  TempDir temp_;
  std::string oldTmp_;
};

TEST_F(LogFileTest, EngineLinesAreStampIndentAndTextEndedByCrLf) {
  std::string path = temp_.file("engine.log");
  CLogFile log;
  // Lines above the maximum level 5 are dropped, so "dropped" at 6 never appears. Each level has
  // its own indent, and the negative level gets the same indent as level 1. LogLevel0 with a null
  // log writes nothing.
  ASSERT_EQ(log.Open(path, 0x01, 0x101, 5), 0);
  EXPECT_EQ(log.GetFileName(), path);
  log.WriteLine("start", 0);
  log.WriteLine("detail", 2);
  log.Printf(1, "ERROR %d: %s", 3035, "missing");
  log.WriteLine("dropped", 6);
  log.WriteLine("neg", -1);
  LogLevel5(&log, "five %s", "x");
  LogLevel0(nullptr, "no log");
  EXPECT_EQ(ReadFileBytes(path), "");  // buffered until Close
  ASSERT_EQ(log.Close(), 0);
  std::string bytes = ReadFileBytes(path);
  EXPECT_TRUE(std::regex_search(bytes, std::regex("^" + kStamp + R"(\.\d{3}  start\r\n)"))) << bytes;
  EXPECT_EQ(MaskStamps(bytes),
            "<T>  start\r\n"
            "<T>       detail\r\n"
            "<T>    ERROR 3035: missing\r\n"
            "<T>    neg\r\n"
            "<T>                five x\r\n");
}

TEST_F(LogFileTest, EveryPrefixInTableOrder) {
  std::string path = temp_.file("all.log");
  CLogFile log;
  // With 0x10F each line carries a counter right-aligned in six places, the stamp, the seconds
  // since Open in parentheses, and "L:" with the level. Dropped lines do not advance the counter.
  ASSERT_EQ(log.Open(path, 0x01, 0x10F, 5), 0);
  log.WriteLine("a", 1);
  log.WriteLine("skipped", 6);  // not counted
  log.WriteLine("b", 0);
  log.Close();
  std::string masked = MaskStamps(ReadFileBytes(path));
  EXPECT_TRUE(std::regex_match(masked, std::regex(R"(     1 <T> \(0\.\d{3}\) L:1    a\r\n)"
                                                  R"(     2 <T> \(0\.\d{3}\) L:0  b\r\n)")))
      << masked;

  CLogFile plain;
  // With the prefix argument 0, a line is just its text plus CRLF, whatever its level.
  ASSERT_EQ(plain.Open(path, 0x01, 0, 5), 0);  // an existing file is truncated
  plain.WriteLine("only text", 3);
  plain.Close();
  EXPECT_EQ(ReadFileBytes(path), "only text\r\n");
}

TEST_F(LogFileTest, FileNamesFromFlags) {
  pvl::win::SystemTime t;
  t.year = 2024;
  t.month = 3;
  t.day = 5;
  t.hour = 14;
  t.minute = 7;
  t.second = 9;
  // Month, day and time fields are zero-padded to two digits.
  EXPECT_EQ(GetTimeStampForFileName(t), "2024-03-05T14.07.09");

  std::string dir = temp_.str();
  struct Case {
    uint32_t flags;
    std::string name;
    std::string pattern;
  };
  // The flags decide how the name is used: a prefix gains the stamp and ".Log", a bare name is
  // placed in the temporary folder, and a full path is kept.
  const Case cases[] = {
      {0x06, "RUN-", dir + "/RUN-" + kStamp + R"(\.Log)"},
      {0x02, "plain.log", dir + "/plain\\.log"},
      {0x03, temp_.file("given.log"), dir + "/given\\.log"},
      {0x04, temp_.file("STAMP-"), dir + "/STAMP-" + kStamp + R"(\.Log)"},
  };
  for (const Case& c : cases) {
    CLogFile log;
    ASSERT_EQ(log.Open(c.name, c.flags, 0x101, 5), 0) << c.flags;
    EXPECT_TRUE(std::regex_match(log.GetFileName(), std::regex(c.pattern))) << log.GetFileName();
    log.WriteLine("x", 0);
    log.Close();
    EXPECT_FALSE(ReadFileBytes(log.GetFileName()).empty());
  }
}

TEST_F(LogFileTest, OpenResultsAndStates) {
  CLogFile log;
  // Open rejects flags 0 and 0x10 with 6 and 5 and stays closed. Close on a closed log gives 2,
  // and a folder that does not exist makes Open return 1.
  EXPECT_EQ(log.Open("x", 0, 0x101, 5), 6);
  EXPECT_EQ(log.Open("x", 0x10, 0x101, 5), 5);
  EXPECT_EQ(log.GetState(), CLogFile::kClosed);
  EXPECT_EQ(log.Close(), 2);
  EXPECT_EQ(log.Open(temp_.file("no/such/dir/x.log"), 0x01, 0x101, 5), 1);
  EXPECT_EQ(log.GetState(), CLogFile::kClosed);

  std::string path = temp_.file("states.log");
  ASSERT_EQ(log.Open(path, 0x01, 0, 5), 0);
  // Opening a log that is already open gives 4, and resuming a running log gives 3. Pause gives 0
  // and then 2. Lines written while paused are dropped, and a maximum of -1 drops every line.
  EXPECT_EQ(log.Open(path, 0x01, 0, 5), 4);
  EXPECT_EQ(log.Resume(), 3);
  log.WriteLine("one", 0);
  EXPECT_EQ(log.Pause(), 0);
  EXPECT_EQ(log.Pause(), 2);
  EXPECT_EQ(log.Open(path, 0x01, 0, 5), 4);
  log.WriteLine("while paused", 0);
  EXPECT_EQ(log.Resume(), 0);
  log.WriteLine("two", 0);
  log.SetMaxLevel(-1);
  log.WriteLine("negative maximum drops all", 0);
  EXPECT_EQ(log.GetMaxLevel(), -1);
  EXPECT_EQ(log.Close(), 0);
  EXPECT_EQ(log.Close(), 2);
  EXPECT_EQ(ReadFileBytes(path), "one\r\ntwo\r\n");
  log.WriteLine("after close", 0);
  // After Close, writes are ignored and the file stays as it was.
  EXPECT_EQ(ReadFileBytes(path), "one\r\ntwo\r\n");
}

TEST_F(LogFileTest, DebugOutputGetsWholeLinesWithLineFeed) {
  pvl::win::DebugOutputCapture capture;
  CLogFile debugOnly;
  // For a log that writes only to the debugger, Close returns 2 and leaves the log open; only
  // Delete ends it. Debugger text ends in LF, not CRLF, and keeps its level indent.
  ASSERT_EQ(debugOnly.Open(0x40, 0x100, 5), 0);
  debugOnly.WriteLine("to debugger", 1);
  EXPECT_EQ(debugOnly.Close(), 2);
  EXPECT_EQ(debugOnly.GetState(), CLogFile::kOpen);
  EXPECT_EQ(debugOnly.Delete(), 0);
  EXPECT_EQ(debugOnly.GetState(), CLogFile::kClosed);

  std::string path = temp_.file("both.log");
  CLogFile both;
  ASSERT_EQ(both.Open(path, 0x41, 0, 5), 0);
  both.WriteLine("both", 0);
  both.Close();
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"   to debugger\n", "both\n"}));
  EXPECT_EQ(ReadFileBytes(path), "both\r\n");
}

TEST_F(LogFileTest, RestartDeleteAndCopy) {
  std::string path = temp_.file("run.log");
  CLogFile log;
  ASSERT_EQ(log.Open(path, 0x01, 0, 5), 0);
  log.WriteLine("first", 0);
  log.Close();
  // Reopening the file truncates "first". Restart empties the file again but keeps the log open
  // with its maximum level 3, so only "new" survives.
  ASSERT_EQ(log.Open(path, 0x01, 0, 3), 0);
  log.WriteLine("old", 0);
  EXPECT_EQ(log.Restart(), 0);
  EXPECT_EQ(log.GetState(), CLogFile::kOpen);
  EXPECT_EQ(log.GetMaxLevel(), 3);
  log.WriteLine("new", 0);
  log.Close();
  EXPECT_EQ(ReadFileBytes(path), "new\r\n");

  char name[260];
  // An empty target copies to CopyOfLogfile.Log in the temporary folder and reports that name. An
  // 8-byte buffer cannot hold the name, so the call gives 1 and an empty string. After Delete the
  // file is gone and copying fails.
  EXPECT_EQ(log.CopyTo("", name, sizeof name), 0);
  EXPECT_EQ(std::string(name), temp_.file("CopyOfLogfile.Log"));
  EXPECT_EQ(ReadFileBytes(name), "new\r\n");
  EXPECT_EQ(log.CopyTo(temp_.file("copy.log"), name, sizeof name), 0);
  EXPECT_EQ(ReadFileBytes(temp_.file("copy.log")), "new\r\n");
  char tiny[8];
  EXPECT_EQ(log.CopyTo("", tiny, sizeof tiny), 1);
  EXPECT_EQ(tiny[0], '\0');

  EXPECT_EQ(log.Delete(), 0);
  EXPECT_FALSE(pvl::test::ReadFileBytes(path).size());
  EXPECT_EQ(log.CopyTo(temp_.file("copy2.log"), name, sizeof name), 1);
}

TEST_F(LogFileTest, PrintfKeepsLongTexts) {
  std::string path = temp_.file("long.log");
  CLogFile log;
  ASSERT_EQ(log.Open(path, 0x01, 0, 5), 0);
  std::string longText(3000, 'z');
  // Printf does not cut its text to a fixed buffer: all 3000 characters plus "|7" come through.
  log.Printf(0, "%s|%d", longText.c_str(), 7);
  log.Close();
  EXPECT_EQ(ReadFileBytes(path), longText + "|7\r\n");
}

}  // namespace
