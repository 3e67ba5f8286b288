#include "platform/win/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/win/path.h"

namespace pvl::win {
namespace {

std::string FolderOf(const std::string& target) {
  std::string folder(PathDirectory(target));
  if (folder.empty()) folder = target.starts_with('/') ? "/" : ".";
  return folder;
}

// A hidden name beside the target that no other writer uses.
std::string SiblingName(const std::string& target, const char* tag) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "%s%016llx", tag, static_cast<unsigned long long>(random()));
  return JoinPath(FolderOf(target), "." + std::string(PathFileName(target)) + suffix);
}

}  // namespace

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Open(const std::string& target, mode_t mode) {
  Discard();
  if (target.empty() || target.back() == '/') {
    errno = EISDIR;
    return false;
  }
  target_ = target;
  fd_ = ::open(FolderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd_ < 0) {
    // File systems without unnamed files (and old kernels) refuse O_TMPFILE
    // in various ways; a missing or unwritable folder fails below as well.
    named_ = SiblingName(target, ".pvltmp-");
    fd_ = ::open(named_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
    if (fd_ < 0) {
      named_.clear();
      return false;
    }
  }
  // The creation mask must not narrow what the caller asked for.
  ::fchmod(fd_, mode);
  return true;
}

bool PendingFile::LinkAs(const std::string& name) const {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  // Without /proc, a privileged process can still link the descriptor.
  const int saved = errno;
  if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != EEXIST) errno = saved;
  return false;
}

bool PendingFile::Commit(bool failIfExists) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool ok = false;
  int saved = 0;
  if (!named_.empty()) {
    // link() refuses an existing target atomically; rename() replaces it in
    // one step, so the old content stays until the new one is complete.
    ok = failIfExists ? ::link(named_.c_str(), target_.c_str()) == 0
                      : ::rename(named_.c_str(), target_.c_str()) == 0;
    saved = errno;
    if (ok && !failIfExists) named_.clear();
  } else if (failIfExists) {
    ok = LinkAs(target_);
    saved = errno;
  } else {
    // A name is needed to rename over the target; it lives only between
    // these two calls.
    std::string name;
    bool linked = false;
    for (int attempt = 0; attempt < 16 && !linked; ++attempt) {
      name = SiblingName(target_, ".pvllink-");
      linked = LinkAs(name);
      if (!linked && errno != EEXIST) break;
    }
    ok = linked && ::rename(name.c_str(), target_.c_str()) == 0;
    saved = errno;
    if (linked && !ok) ::unlink(name.c_str());
  }
  Discard();
  errno = saved;
  return ok;
}

void PendingFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!named_.empty()) ::unlink(named_.c_str());
  named_.clear();
}

}  // namespace pvl::win
