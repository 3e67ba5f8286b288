/*
 * Tests RunProcess, which starts a program from an argument vector and waits for its exit code or
 * returns it still running, and the splitting and quoting of Windows-style command lines.
 */
#include "platform/win/process.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace pvl::win {
namespace {

TEST(RunProcess, ExitCodeNotStartedAndNoWait) {
  ProcessResult r = RunProcess({"sh", "-c", "exit 7"});
  EXPECT_EQ(r.state, ProcessResult::State::kExited);
  EXPECT_EQ(r.exit_code, 7);

  r = RunProcess({"/nonexistent/pvl-program"});
  EXPECT_EQ(r.state, ProcessResult::State::kNotStarted);
  // A program that can't start gives kNotStarted with the errno value, here ENOENT; an empty
  // argument list starts nothing.
  EXPECT_EQ(r.error, static_cast<uint32_t>(ENOENT));
  EXPECT_FALSE(RunProcess({}).started());

  test::TempDir dir;
  std::string marker = dir.file("done");
  // With wait off the call returns at once with the child's pid; the marker file shows when it has
  // run.
  r = RunProcess({"touch", marker}, {.wait = false});
  EXPECT_EQ(r.state, ProcessResult::State::kRunning);
  EXPECT_GT(r.pid, 0);
  // Up to a minute, only against a hang: a busy machine may start it late.
  for (int i = 0; i < 6000 && !std::filesystem::exists(marker); ++i) usleep(10000);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(RunProcess, ArgumentsReachTheProgramUnchanged) {
  test::TempDir dir;
  std::string out = dir.file("out");
  // No shell sees the argument: quotes and $ stay as they are.
  ProcessResult r = RunProcess({"sh", "-c", "printf %s \"$1\" > \"$2\"", "sh", "a \"b\" $HOME;x", out});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(test::ReadFileBytes(out), "a \"b\" $HOME;x");
}

// Backslashes are literal unless a quote follows: 2n of them before a quote give n and the quote
// toggles quoting, 2n+1 give n and a literal quote, and a doubled quote inside quotes gives one
// quote.
TEST(SplitCommandLine, WindowsRules) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  \"C:\\Program Files\\x.exe\"  -o \"out file\"", {"C:\\Program Files\\x.exe", "-o", "out file"}},
      {"p a\\\\b c\\d", {"p", "a\\\\b", "c\\d"}},
      {"p \"a\\\"b\"", {"p", "a\"b"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},
      {"p \"\" x", {"p", "", "x"}},
      {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p\ta\t", {"p", "a"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.args) << c.text;
}

TEST(SplitCommandLine, QuotingRoundTrips) {
  for (std::string a : {"plain", "with space", "", "q\"uote", "trail\\", "both \\\" x\\\\"}) {
    // The quoted text must split back into exactly one argument equal to the input, including an
    // empty one and one ending in a backslash.
    auto args = SplitCommandLine("prog " + QuoteCommandLineArgument(a));
    ASSERT_EQ(args.size(), 2u) << a;
    EXPECT_EQ(args[1], a);
  }
}

}  // namespace
}  // namespace pvl::win
