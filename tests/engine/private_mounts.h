// Runs a piece of a test in a child process that has its own mount
// namespace, so that it can put small file systems over folders (a full
// disk, a read-only one) without touching the machine. Where the system
// gives no private mount namespace, the piece is not run.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace pvl::test {

// As root, or as an unprivileged user through a user namespace.
inline bool EnterPrivateMounts() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Fills the folder's file system to the last byte with the file "filler".
inline bool Fill(const std::string& folder) {
  const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
  return fd >= 0;
}

// A tmpfs of the size ("256k") over the folder.
inline bool MountSmall(const std::string& folder, const std::string& size) {
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

// Runs `prepare` and then `body` in a child with private mounts; the text
// `body` returns, or nothing when the child could not set itself up.
inline std::optional<std::string> InPrivateMounts(const std::function<bool()>& prepare,
                                                  const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // A leading byte tells a report from a child that could not set up.
    std::string report = "-";
    if (EnterPrivateMounts() && prepare()) report = "+" + body();
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  if (report.empty() || report[0] != '+') return std::nullopt;
  return report.substr(1);
}

}  // namespace pvl::test
