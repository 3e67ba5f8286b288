/*
 * Checks the process helpers: shell commands whose exit status comes back as a number, a flag bit
 * for programs that never started, started-or-not results, thread naming, resource texts and
 * binding symbols from a shared library. Side effects are checked through files created in a
 * temporary directory.
 */
#include "common/process_helpers.h"

#include <pthread.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

TEST(ProcessHelpers, ShellCommandReturnsTheExitCode) {
  // The text form takes one argument string and the list form takes each argument as its own
  // element; both return the child's exit status unchanged.
  EXPECT_EQ(RunShellCommand("/bin/sh", "-c \"exit 7\""), 7u);
  EXPECT_EQ(RunShellCommand("sh", std::vector<std::string>{"-c", "exit 0"}), 0u);
  // Ended by a signal: 128 + the signal, as shells report it.
  EXPECT_EQ(RunShellCommand("sh", std::vector<std::string>{"-c", "kill -9 $$"}), 137u);
}

TEST(ProcessHelpers, ProgramThatCannotStartHasItsOwnStatus) {
  // A missing program sets kCommandNotStarted and keeps the errno, here ENOENT, in the other bits;
  // an exit status of 255 leaves the bit clear.
  const uint32_t rc = RunShellCommand("/nonexistent/program", "a b");
  EXPECT_TRUE(CommandWasNotStarted(rc));
  EXPECT_EQ(rc & ~kCommandNotStarted, static_cast<uint32_t>(ENOENT));
  EXPECT_FALSE(CommandWasNotStarted(RunShellCommand("sh", std::vector<std::string>{"-c", "exit 255"})));
  EXPECT_TRUE(CommandWasNotStarted(RunShellCommand("sh", std::string(5000, 'x'))));
}

TEST(ProcessHelpers, ArgumentsNeverReachAShell) {
  pvl::test::TempDir dir;
  const std::string odd = dir.file("x; touch pwned.pdf");
  // The list form passes the odd name as one argument, so the text after the semicolon never runs
  // as a command.
  EXPECT_EQ(RunShellCommand("touch", std::vector<std::string>{odd}), 0u);
  EXPECT_TRUE(std::filesystem::exists(odd));
  // The text form quotes by the Windows rules only.
  EXPECT_EQ(RunShellCommand("touch", "\"" + dir.file("a $(b) `c`") + "\""), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir.file("a $(b) `c`")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("pwned.pdf")));
  EXPECT_FALSE(std::filesystem::exists("pwned.pdf"));
}

TEST(ProcessHelpers, RunProgramStartsOrSaysWhyNot) {
  // Only whether the program started is returned: 0 when it starts, even with exit status 3, and 1
  // otherwise.
  EXPECT_EQ(RunProgramAndWait(true, "/bin/sh", "-c \"exit 3\""), 0);
  EXPECT_EQ(RunProgramAndWait(true, "/nonexistent/x", ""), 1);
  EXPECT_EQ(RunProgramAndWait(true, "/bin/true", std::string(300, 'a')), 1);
  pvl::test::TempDir dir;
  EXPECT_EQ(RunProgramAndWait(true, "touch", "\"" + dir.file("made by wait") + "\""), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.file("made by wait")));
  EXPECT_TRUE(RunProgram("/bin/true"));
  EXPECT_FALSE(RunProgram("/nonexistent/x y"));
  EXPECT_FALSE(RunProgram(""));
}

TEST(ProcessHelpers, ThreadGetsItsName) {
  std::string seen;
  std::thread worker([&] {
    // The 22-character name is applied to the calling thread and comes back cut to its first 15
    // characters.
    RaiseThreadNameException(0xFFFFFFFFu, "pictavel-worker-thread");
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  });
  worker.join();
  EXPECT_EQ(seen, "pictavel-worker");
}

TEST(ProcessHelpers, ResourceTextsByTypeAndId) {
  // The html resource keeps its CRLF line ends, and string id 5 reads the same through both
  // loaders.
  EXPECT_EQ(LoadResourceText(77, "html", nullptr), "<html>\r\n<body>Hi</body>\r\n</html>\r\n");
  EXPECT_EQ(LoadResourceText(78, "HTML", nullptr), "");
  EXPECT_EQ(LoadResourceText(5, "String", nullptr), "Copied %d files");
  EXPECT_EQ(LoadStringFromModule(nullptr, 5), "Copied %d files");
  EXPECT_EQ(LoadStringFromModule(nullptr, 6), "");
}

TEST(ProcessHelpers, BindingStopsAtTheFirstMissingName) {
  void* module = nullptr;
  void* cosine = nullptr;
  void* missing = nullptr;
  // Binding stops at the first missing name and returns false, but the handle and the pointers
  // found before it stay set; an unloadable library leaves the handle null.
  EXPECT_FALSE(BindDllFunctions(module, "libm.so.6", {{&cosine, "cos"}, {&missing, "no_such_function"}}));
  EXPECT_NE(module, nullptr);  // stays loaded
  EXPECT_NE(cosine, nullptr);
  EXPECT_TRUE(BindDllFunctions(module, "libm.so.6", {{&cosine, "cos"}}));
  void* none = nullptr;
  EXPECT_FALSE(BindDllFunctions(none, "libnot-there.so", {}));
  EXPECT_EQ(none, nullptr);
}

}  // namespace
