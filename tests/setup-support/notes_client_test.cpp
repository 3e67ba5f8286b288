#include "setup-support/notes_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using pvl::test::TempDir;

// A /proc-like tree: one folder per process with its command name.
void AddProcess(const TempDir& proc, const std::string& pid, const std::string& command) {
  std::filesystem::create_directories(proc.path() / pid);
  proc.write(pid + "/comm", command + "\n");
}

TEST(NotesClient, FindsTheClientsCommandNamesOnly) {
  TempDir proc;
  AddProcess(proc, "101", "notes");
  AddProcess(proc, "102", "notes2");
  AddProcess(proc, "103", "nlnotes");
  AddProcess(proc, "104", "Notes");
  AddProcess(proc, "105", "notesd");
  AddProcess(proc, "106", "bash");
  AddProcess(proc, "self", "notes");  // not a process id
  std::vector<pid_t> found = pvl::setup::FindNotesClientProcesses(proc.str(), ::geteuid());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<pid_t>{101, 102, 103}));
  // Another user's client is none of ours.
  EXPECT_TRUE(pvl::setup::FindNotesClientProcesses(proc.str(), ::geteuid() + 1).empty());
  EXPECT_TRUE(pvl::setup::FindNotesClientProcesses(proc.file("missing"), ::geteuid()).empty());
}

TEST(NotesClient, SingleWindowModeComesFromNotesIni) {
  TempDir proc, ini;
  std::string sdi = ini.write("notes.ini", "[Notes]\r\nSDI_WINDOW=1\r\n");
  std::string mdi = ini.write("mdi.ini", "[Notes]\r\nSDI_WINDOW=0\r\n");
  std::string none = ini.write("none.ini", "[Notes]\r\nDirectory=/data\r\n");

  EXPECT_EQ(pvl::setup::FindNotesClientWindowIn(proc.str(), ::geteuid(), sdi).code, 0);  // no client
  AddProcess(proc, "4242", "notes2");
  struct {
    std::string ini;
    int32_t code;
  } cases[] = {{sdi, 2}, {mdi, 1}, {none, 1}, {"", 1}, {ini.file("absent.ini"), 1}};
  for (const auto& c : cases) {
    NotesClientWindow window = pvl::setup::FindNotesClientWindowIn(proc.str(), ::geteuid(), c.ini);
    EXPECT_EQ(window.code, c.code) << c.ini;
    EXPECT_EQ(window.processes, std::vector<pid_t>{4242});
  }
}

// Starts `sleep 600`, optionally ignoring SIGTERM. The child is born ignoring
// it (the setting is inherited at fork and survives exec), so a SIGTERM sent
// at once cannot reach it before it ignores the signal.
pid_t StartSleeper(bool ignoreTerm) {
  using Handler = void (*)(int);
  const Handler previous = ignoreTerm ? ::signal(SIGTERM, SIG_IGN) : SIG_ERR;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (ignoreTerm) ::signal(SIGTERM, previous);
  return pid;
}

// Waits (up to two minutes, only against a hang: well before the sleeper
// would end by itself) for the child to end; returns its status.
int WaitForEnd(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 2400; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(NotesClient, CloseAsksFirstAndKillsAfterTheGraceTime) {
  pid_t polite = StartSleeper(false);
  ASSERT_GT(polite, 0);
  EXPECT_TRUE(pvl::setup::CloseNotesClient(polite, 200ms));
  int status = WaitForEnd(polite);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);

  pid_t stubborn = StartSleeper(true);
  ASSERT_GT(stubborn, 0);
  EXPECT_TRUE(pvl::setup::CloseNotesClient(stubborn, 200ms));
  status = WaitForEnd(stubborn);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(NotesClient, CloseReturnsWithoutWaitingForTheClient) {
  pid_t stubborn = StartSleeper(true);
  ASSERT_GT(stubborn, 0);
  EXPECT_TRUE(pvl::setup::CloseNotesClient(stubborn, 60s));
  int status = 0;
  EXPECT_EQ(::waitpid(stubborn, &status, WNOHANG), 0);  // still running: nobody waited for it
  ::kill(stubborn, SIGKILL);                           // the watcher sees it end and leaves
  ::waitpid(stubborn, &status, 0);

  EXPECT_FALSE(pvl::setup::CloseNotesClient(0));
  EXPECT_FALSE(pvl::setup::CloseNotesClient(-1));
}

}  // namespace
