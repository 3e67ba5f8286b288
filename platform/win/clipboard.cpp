#include "platform/win/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/win/last_error.h"
#include "platform/win/temp_folder.h"

extern char** environ;

namespace pvl::win {
namespace {

constexpr char kClipboardFileName[] = "pictavel-clipboard";
// How long a paste may wait for the clipboard's owner to answer.
constexpr auto kPasteTimeout = std::chrono::seconds(5);

const char* FormatName(ClipboardFormat format) { return format == ClipboardFormat::kPng ? "image/png" : "text"; }

// The X selection target of a format.
const char* XTarget(ClipboardFormat format) {
  return format == ClipboardFormat::kPng ? "image/png" : "UTF8_STRING";
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts xclip with the given arguments; one end of a pipe becomes its
// standard input (feed) or output (!feed), the other end is returned in
// `ours`. Its other streams go to /dev/null. -1 when it cannot be started.
pid_t StartXclip(const std::vector<std::string>& args, bool feed, Fd& ours) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  Fd readEnd(fds[0]), writeEnd(fds[1]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("xclip"));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed) {
    posix_spawn_file_actions_adddup2(&actions, readEnd.get(), 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // xclip lives on in the background to serve the selection; it must not
  // keep the caller's other files, pipes or sockets open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "xclip", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    SetLastError(static_cast<uint32_t>(rc));
    return -1;
  }
  ours.Reset(feed ? writeEnd.Release() : readEnd.Release());
  return pid;
}

// Writes to a pipe whose reader may have gone: SIGPIPE is held back for this
// thread and a pending one is consumed, so the process is never killed by it.
bool WriteToPipe(int fd, std::string_view bytes) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      SetLastErrorFromErrno();
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  const timespec zero{0, 0};
  while (::sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

enum class XResult { kDone, kFailed, kNotStarted };

XResult XclipCopy(ClipboardFormat format, std::string_view bytes) {
  Fd input;
  // xclip reads everything, then serves the selection from a background
  // copy of itself; the process we started ends right after.
  const pid_t pid = StartXclip({"-selection", "clipboard", "-t", XTarget(format), "-i"}, true, input);
  if (pid < 0) return XResult::kNotStarted;
  const bool written = WriteToPipe(input.get(), bytes);
  input.Close();
  const int code = WaitFor(pid);
  return written && code == 0 ? XResult::kDone : XResult::kFailed;
}

// What an xclip -o run writes.
XResult XclipOutput(const std::string& target, std::string& out) {
  Fd output;
  const pid_t pid = StartXclip({"-selection", "clipboard", "-t", target, "-o"}, false, output);
  if (pid < 0) return XResult::kNotStarted;
  const auto deadline = std::chrono::steady_clock::now() + kPasteTimeout;
  char buffer[65536];
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{output.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    const ssize_t n = ::read(output.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  if (timedOut) ::kill(pid, SIGKILL);
  const int code = WaitFor(pid);
  if (timedOut) SetLastError(ETIMEDOUT);
  return !timedOut && code == 0 ? XResult::kDone : XResult::kFailed;
}

// Pastes only a format the clipboard's owner offers: asked for another
// target, some owners hand out whatever they hold. An image is taken as PNG
// when offered, else in the first other file format offered.
XResult XclipPaste(ClipboardFormat format, std::string& out) {
  std::string listing;
  const XResult listed = XclipOutput("TARGETS", listing);
  if (listed != XResult::kDone) return listed;
  std::vector<std::string> offered;
  size_t pos = 0;
  while (pos < listing.size()) {
    size_t end = listing.find('\n', pos);
    if (end == std::string::npos) end = listing.size();
    offered.push_back(listing.substr(pos, end - pos));
    pos = end + 1;
  }
  std::vector<std::string> wanted = {XTarget(format)};
  if (format == ClipboardFormat::kPng) wanted.insert(wanted.end(), {"image/bmp", "image/jpeg", "image/tiff", "image/gif"});
  for (const std::string& target : wanted)
    if (std::find(offered.begin(), offered.end(), target) != offered.end()) return XclipOutput(target, out);
  SetLastError(ENODATA);
  return XResult::kFailed;
}

// The clipboard file: the format's name, a line feed, then the data. Written
// under a temporary name (mode 0600) and renamed, so a reader never sees half
// a clipboard.
bool FileCopy(ClipboardFormat format, std::string_view bytes) {
  const std::string path = ClipboardFilePath();
  if (path.empty()) return false;
  std::string temp = path + ".XXXXXX";
  const int raw = ::mkostemp(temp.data(), O_CLOEXEC);
  if (raw < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  Fd fd(raw);
  std::string content = FormatName(format);
  content += '\n';
  content.append(bytes);
  std::string_view rest = content;
  bool ok = true;
  while (ok && !rest.empty()) {
    const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    else rest.remove_prefix(static_cast<size_t>(n));
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    SetLastErrorFromErrno();
    ::unlink(temp.c_str());
  }
  return ok;
}

std::optional<std::string> FilePaste(ClipboardFormat format) {
  const std::string path = ClipboardFilePath();
  if (path.empty()) return std::nullopt;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  // Only a file of this user counts: someone else's file in a shared
  // folder is not our clipboard.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    SetLastError(EACCES);
    return std::nullopt;
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastErrorFromErrno();
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  const size_t eol = content.find('\n');
  if (eol == std::string::npos || content.compare(0, eol, FormatName(format)) != 0) {
    SetLastError(ENODATA);
    return std::nullopt;
  }
  return content.substr(eol + 1);
}

}  // namespace

bool ClipboardUsesDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

std::string ClipboardFilePath() {
  const std::optional<std::string> folder = TempFolder();
  if (!folder) return {};
  return *folder + (folder->ends_with('/') ? "" : "/") + kClipboardFileName;
}

bool SetClipboardData(ClipboardFormat format, std::string_view bytes) {
  if (ClipboardUsesDisplay()) {
    const XResult r = XclipCopy(format, bytes);
    if (r != XResult::kNotStarted) return r == XResult::kDone;
  }
  return FileCopy(format, bytes);
}

std::optional<std::string> GetClipboardData(ClipboardFormat format) {
  if (ClipboardUsesDisplay()) {
    std::string out;
    const XResult r = XclipPaste(format, out);
    if (r == XResult::kDone) return out;
    if (r == XResult::kFailed) return std::nullopt;
  }
  return FilePaste(format);
}

}  // namespace pvl::win
