#include "setup-support/notes_client.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/win/ini_profile.h"
#include "platform/win/search_path.h"

namespace pvl::setup {
namespace {

std::string ReadCommandName(const std::string& processDir) {
  std::ifstream in(processDir + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool IsProcessId(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int SendSignal(int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
#else
  (void)pidfd;
  (void)signal;
  errno = ENOSYS;
  return -1;
#endif
}

// Runs in the forked watcher, which may come from a process with other
// threads: only async-signal-safe calls until _exit.
[[noreturn]] void WatchAndKill(int pidfd, std::chrono::milliseconds grace) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);  // the caller's handlers never run here
  // Keep none of the caller's files (pipes, locks) open for the grace time.
  if (pidfd > 0) ::syscall(SYS_close_range, 0u, static_cast<unsigned>(pidfd - 1), 0u);
  ::syscall(SYS_close_range, static_cast<unsigned>(pidfd + 1), ~0u, 0u);
  pollfd ended{pidfd, POLLIN, 0};
  int ready = ::poll(&ended, 1, static_cast<int>(grace.count()));
  if (ready == 0) SendSignal(pidfd, SIGKILL);
  _exit(0);
}

}  // namespace

bool IsNotesClientCommand(std::string_view command) {
  return command == "notes" || command == "notes2" || command == "nlnotes";
}

std::vector<pid_t> FindNotesClientProcesses(const std::string& procRoot, uid_t owner) {
  std::vector<pid_t> found;
  DIR* dir = ::opendir(procRoot.c_str());
  if (!dir) return found;
  while (dirent* entry = ::readdir(dir)) {
    if (!IsProcessId(entry->d_name)) continue;
    std::string processDir = procRoot + "/" + entry->d_name;
    struct stat st;
    // A process of another user is on another desktop: never ours to close.
    if (::stat(processDir.c_str(), &st) != 0 || st.st_uid != owner) continue;
    if (!IsNotesClientCommand(ReadCommandName(processDir))) continue;
    found.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
  }
  ::closedir(dir);
  return found;
}

NotesClientWindow FindNotesClientWindowIn(const std::string& procRoot, uid_t owner,
                                          const std::string& notesIni) {
  NotesClientWindow window;
  window.processes = FindNotesClientProcesses(procRoot, owner);
  if (window.processes.empty()) return window;
  window.code = 1;
  if (!notesIni.empty()) {
    std::string sdi = pvl::win::ReadProfileValue(notesIni, "Notes", "SDI_WINDOW").value_or("");
    if (!sdi.empty() && sdi[0] == '1') window.code = 2;
  }
  return window;
}

bool CloseNotesClient(pid_t pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return false;
  int pidfd = OpenPidfd(pid);
  if (pidfd < 0) {
    // No way to hold the process: asking it to close is all that is safe.
    return errno != ESRCH && ::kill(pid, SIGTERM) == 0;
  }
  bool sent = SendSignal(pidfd, SIGTERM) == 0;
  if (sent) {
    // Fork twice so that the watcher is adopted by init and never waits as
    // the caller's zombie; the middle process is reaped right away.
    pid_t middle = ::fork();
    if (middle == 0) {
      if (::fork() == 0) WatchAndKill(pidfd, grace);
      _exit(0);
    }
    if (middle > 0) {
      while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  ::close(pidfd);
  return sent;
}

}  // namespace pvl::setup

NotesClientWindow FindNotesClientWindow() {
  return pvl::setup::FindNotesClientWindowIn("/proc", ::geteuid(), pvl::win::FindNotesIni());
}
