/*
 * Runs a browser as a child process and speaks the DevTools protocol with it over two socket
 * pairs, which become the child's descriptors 3 and 4. Start must come first. Send writes
 * NUL-ended JSON commands with rising ids, and ReadMessage cuts the incoming byte stream into
 * messages through pending_. Call waits for one answer and queues the events that arrive meanwhile
 * in events_, which NextMessage hands out before reading more. End closes the command channel,
 * waits briefly, kills the process group and removes the profile, resetting the process,
 * descriptors, profile and buffers so that a second call, such as the destructor's, does nothing
 * more.
 */
#include "platform/snapshot/devtools_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/win/temp_folder.h"

// Passed to posix_spawn, so the browser inherits this process's environment.
extern char** environ;

namespace pvl::snapshot {
namespace {

// A descriptor moved above the ones the child gets (3 and 4), so that
// placing one of them cannot overwrite the other.
int MoveHigh(int fd) {
  // Descriptors above 4 cannot collide with the targets. For example, if the child's command end
  // were 4 and its answer end 3, placing the first on 3 would overwrite the second before it
  // reached 4. Copies go to 10 or above, marked close-on-exec; the result is -1 when fcntl fails.
  if (fd > 4) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

// A one-way channel. A socket pair rather than a pipe: writing to a browser
// that has gone away then fails with EPIPE (MSG_NOSIGNAL) instead of raising
// SIGPIPE, which would end the calling program.
bool MakePipe(int& readEnd, int& writeEnd) {
  int fds[2];
  // Close-on-exec keeps every end out of the browser except the two that the spawn actions copy
  // onto 3 and 4.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  readEnd = MoveHigh(fds[0]);
  writeEnd = MoveHigh(fds[1]);
  // After a failure either end may still be open; the caller closes it with CloseFd or End.
  return readEnd >= 0 && writeEnd >= 0;
}

// Resetting the descriptor to -1 makes a second close of the same variable harmless.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The result fits poll's int argument: a past deadline gives 0, so poll only checks what is ready,
// and the wait is capped at 1000000 milliseconds.
int RemainingMilliseconds(DevToolsPipe::Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - DevToolsPipe::Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 1000000 ? 1000000 : static_cast<int>(left.count());
}

}  // namespace

DevToolsPipe::~DevToolsPipe() { End(); }

// The profile folder is made first, so every later failure path can remove it through End.
bool DevToolsPipe::Start(const std::string& browser) {
  std::optional<std::string> temp = pvl::win::TempFolder();
  if (!temp) return false;
  std::string profile = *temp + "/pvl-browser-XXXXXX";
  if (::mkdtemp(profile.data()) == nullptr) return false;
  profile_ = profile;

  int childIn = -1, childOut = -1;
  // The first pair carries commands (childIn to the child, toBrowser_ here); the second carries
  // answers (childOut in the child, fromBrowser_ here).
  if (!MakePipe(childIn, toBrowser_) || !MakePipe(fromBrowser_, childOut)) {
    CloseFd(childIn);
    CloseFd(childOut);
    End();
    return false;
  }

  std::vector<std::string> args = {
      browser,
      "--headless",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile_,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      "--disable-default-apps",
      "--disable-breakpad",
      "--metrics-recording-only",
      "--password-store=basic",
      "--use-mock-keychain",
      "--mute-audio",
      "--hide-scrollbars",
      "--disable-gpu",
      "--disable-dev-shm-usage",
  };
  // The browser's sandbox refuses to run as root; an unprivileged user keeps it.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  std::vector<char*> argv;
  // argv points into the strings in args, so args must stay unchanged until posix_spawn returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The browser's standard streams go to /dev/null, so its output does not mix with this
  // program's.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, childIn, 3);
  posix_spawn_file_actions_adddup2(&actions, childOut, 4);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that its helper processes end with it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  // Group 0 makes the child's pid its own group id, which End later passes as -pid_ to kill.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // This side's copies of the child's ends are closed, so once the browser exits, reading
  // fromBrowser_ sees end of file instead of waiting until the deadline.
  CloseFd(childIn);
  CloseFd(childOut);
  if (rc != 0) {
    End();
    return false;
  }
  pid_ = pid;
  return true;
}

int64_t DevToolsPipe::Send(const std::string& method, const nlohmann::json& params,
                           const std::string& sessionId) {
  if (toBrowser_ < 0) return -1;
  // Ids start at 1 and are never reused by one object, because End does not reset them; an id is
  // used up even when the write fails.
  const int64_t id = nextId_++;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  std::string text = message.dump();
  // The NUL byte marks where the message ends.
  text.push_back('\0');
  size_t written = 0;
  while (written < text.size()) {
    // The loop resends the rest after a partial write. MSG_NOSIGNAL turns a closed peer into an
    // error return rather than a signal.
    const ssize_t n = ::send(toBrowser_, text.data() + written, text.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    written += static_cast<size_t>(n);
  }
  return id;
}

// Complete messages already buffered are returned before any read. Text that is not valid JSON is
// dropped, and the next message is tried. The result is false on timeout or a closed pipe. End of
// file also closes fromBrowser_, so later calls fail at once once the buffer is empty.
bool DevToolsPipe::ReadMessage(Clock::time_point deadline, nlohmann::json& message) {
  for (;;) {
    const size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      // With exceptions off, bad JSON yields a discarded value instead of throwing.
      message = nlohmann::json::parse(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end),
                                      nullptr, false);
      pending_.erase(0, end + 1);
      if (message.is_discarded()) continue;
      return true;
    }
    if (fromBrowser_ < 0) return false;
    pollfd p{fromBrowser_, POLLIN, 0};
    const int ready = ::poll(&p, 1, RemainingMilliseconds(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::read(fromBrowser_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      CloseFd(fromBrowser_);
      return false;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<nlohmann::json> DevToolsPipe::Call(const std::string& method, const nlohmann::json& params,
                                                 const std::string& sessionId, Clock::time_point deadline) {
  const int64_t id = Send(method, params, sessionId);
  if (id < 0) return std::nullopt;
  nlohmann::json message;
  while (ReadMessage(deadline, message)) {
    auto found = message.find("id");
    if (found == message.end()) {
      events_.push_back(std::move(message));
      continue;
    }
    // Answers with other ids are discarded. An answer to an earlier Send that arrives during a
    // Call is therefore lost to NextMessage.
    if (found->is_number_integer() && found->get<int64_t>() == id) return message;
  }
  return std::nullopt;
}

std::optional<nlohmann::json> DevToolsPipe::NextMessage(Clock::time_point deadline) {
  if (!events_.empty()) {
    nlohmann::json event = std::move(events_.front());
    events_.pop_front();
    return event;
  }
  nlohmann::json message;
  if (ReadMessage(deadline, message)) return message;
  return std::nullopt;
}

void DevToolsPipe::End() {
  if (pid_ > 0) {
    // Closing its command pipe tells the browser to quit; whatever is left
    // after a short grace is killed with its whole group.
    CloseFd(toBrowser_);
    int status = 0;
    bool reaped = false;
    // The browser gets two seconds to exit on its own, checked every 20 milliseconds.
    const auto grace = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < grace) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      // An error other than an interrupt, such as no such child, also stops the wait, so the loop
      // cannot spin until the grace period ends.
      if (r == pid_ || (r < 0 && errno != EINTR)) {
        reaped = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);
    if (!reaped)
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    pid_ = -1;
  }
  CloseFd(toBrowser_);
  CloseFd(fromBrowser_);
  if (!profile_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
    profile_.clear();
  }
  // Buffers are cleared so that a later Start does not read a previous browser's leftover
  // messages.
  pending_.clear();
  events_.clear();
}

}  // namespace pvl::snapshot
