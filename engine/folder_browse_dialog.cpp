/*
 * Implements the folder dialog by running the zenity chooser as a child process and reading the
 * folder it prints. DoModal asks BrowseCallback for the start folder (the path buffer, or the
 * current folder when it is empty) and passes it to RunChooser. A non-empty answer is stored back
 * in the path buffer through SetPath. An empty answer, including the one given when there is no
 * display, counts as cancel.
 */
#include "engine/folder_browse_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/win/path.h"

extern char** environ;

namespace {

// A desktop session is recognised by either variable being set to non-empty text; without one the
// chooser could not show a window.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Runs the program (never through a shell) and collects its standard
// output; empty unless it ends with status 0.
std::string RunAndRead(const std::vector<std::string>& args) {
  int fds[2];
  // Both ends are close-on-exec, so the child keeps only the copy of the write end that dup2
  // places at descriptor 1.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string();
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The chooser gets /dev/null for input and error output, so it never reads the caller's input or
  // writes into its error stream.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fds[0]);
  // When the spawn failed there is no child to wait for.
  if (rc != 0) return std::string();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An abnormal or non-zero exit throws away any output, so the caller sees the same empty result
  // as for no chooser at all.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

void CFolderBrowseDialog::SetPath(const std::string& path) {
  m_path = path;
}

std::string CFolderBrowseDialog::BrowseCallback(const CFolderBrowseDialog& dialog, BrowseEvent event,
                                                const std::string& selection) {
  switch (event) {
    case BrowseEvent::kInitialised:
      return dialog.m_path.empty() ? pvl::win::CurrentDirectory() : dialog.m_path;
    case BrowseEvent::kSelectionChanged:
      // Without kFlagStatusText the chooser is given no status text.
      return (dialog.m_flags & kFlagStatusText) != 0 ? selection : std::string();
  }
  return std::string();
}

std::string CFolderBrowseDialog::RunChooser(const std::string& startFolder) {
  if (!HasDisplay()) return std::string();
  std::vector<std::string> args = {"zenity", "--file-selection", "--directory"};
  if (!m_title.empty()) args.push_back("--title=" + m_title);
  // A trailing "/" makes the chooser open inside the folder.
  if (!startFolder.empty()) args.push_back("--filename=" + startFolder + (startFolder.back() == '/' ? "" : "/"));
  return RunAndRead(args);
}

int CFolderBrowseDialog::DoModal() {
  const std::string start = BrowseCallback(*this, BrowseEvent::kInitialised, std::string());
  std::string chosen = RunChooser(start);
  // Cancelling leaves the path buffer as it was.
  if (chosen.empty()) return kCancel;
  SetPath(chosen);
  return kOk;
}
