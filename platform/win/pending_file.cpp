#include "platform/win/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>
#include <random>

#include "platform/win/last_error.h"
#include "platform/win/path.h"

namespace pvl::win {
namespace {

std::string FolderOf(const std::string& target) {
  std::string_view folder = PathDirectory(target);
  if (!folder.empty()) return std::string(folder);
  return target.starts_with('/') ? std::string("/") : std::string(".");
}

constexpr const char* kTemporaryTag = ".pvltmp-";
constexpr const char* kLinkTag = ".pvllink-";
constexpr size_t kRandomDigits = 16;

// The start of the hidden sibling names of the target with the tag: the
// target's own name shortened as far as a name of the longest length needs.
std::string SiblingPrefix(const std::string& target, const char* tag) {
  std::string name(PathFileName(target));
  const size_t room = NAME_MAX - 1 - std::strlen(tag) - kRandomDigits;
  if (name.size() > room) name.resize(room);
  return "." + name + tag;
}

// A hidden name beside the target that no other writer uses.
std::string SiblingName(const std::string& target, const char* tag) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char digits[kRandomDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
  return JoinPath(FolderOf(target), SiblingPrefix(target, tag) + digits);
}

void (*g_siblingNamedHook)(const std::string&) = nullptr;

bool IsRandomDigits(std::string_view text) {
  return text.size() == kRandomDigits && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The file a name reaches: symbolic links at the name followed (a link's
// relative text counts from the link's folder); the folders are not
// resolved, a rename works through them. False with errno (ELOOP) when the
// links go round.
bool FollowLinks(std::string& path) {
  for (int hop = 0; hop < 40; ++hop) {
    char text[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), text, sizeof text - 1);
    if (n < 0) return true;  // not a link (or nothing there): the name itself
    const std::string link(text, static_cast<size_t>(n));
    path = link.starts_with('/') ? link : JoinPath(FolderOf(path), link);
  }
  errno = ELOOP;
  return false;
}

}  // namespace

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Open(const std::string& target, mode_t mode, ReplaceMode replace) {
  Discard();
  if (target.empty() || target.back() == '/') {
    errno = EISDIR;
    return false;
  }
  target_ = target;
  struct stat existing;
  bool replacing = false;
  if (replace == ReplaceMode::kFile) {
    if (!FollowLinks(target_)) return false;
    replacing = ::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (replacing && existing.st_nlink > 1) {
      // A new file in its place would leave the other names with the old
      // content; writing it in place could leave it half-written.
      errno = static_cast<int>(kErrorHardLinkedTarget);
      return false;
    }
    if (replacing) mode = existing.st_mode & 07777;
  }
  fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd_ < 0) {
    // File systems without unnamed files (and old kernels) refuse O_TMPFILE
    // in various ways; a missing or unwritable folder fails below as well.
    named_ = SiblingName(target_, kTemporaryTag);
    fd_ = ::open(named_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
    if (fd_ < 0) {
      named_.clear();
      return false;
    }
  }
  if (replacing) {
    // The owner and group first: a change of owner clears the set-id bits,
    // which the mode then restores. A process that may not give the file
    // away keeps at least the group where it belongs to it.
    if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0)
      (void)!::fchown(fd_, static_cast<uid_t>(-1), existing.st_gid);
  }
  // The creation mask must not narrow what the caller asked for.
  ::fchmod(fd_, mode);
  // Held until the file is committed or dropped: a sibling name of it that
  // a killed writer left behind is known by its lock being free.
  (void)::flock(fd_, LOCK_EX | LOCK_NB);
  return true;
}

void SetSiblingNamedHook(void (*hook)(const std::string&)) { g_siblingNamedHook = hook; }

void RemoveDeadPendingFiles(const std::string& target) {
  std::string file = target;
  if (file.empty() || !FollowLinks(file)) return;
  const std::string folder = FolderOf(file);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> dead;
  for (const char* tag : {kTemporaryTag, kLinkTag}) {
    const std::string prefix = SiblingPrefix(file, tag);
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name.starts_with(prefix) && IsRandomDigits(name.substr(prefix.size())))
        dead.push_back(JoinPath(folder, std::string(name)));
    }
  }
  ::closedir(listing);
  for (const std::string& path : dead) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A writer that is alive holds the lock; the name must still be the
    // file that was locked when it goes.
    struct stat locked {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        locked.st_ino == named.st_ino && locked.st_dev == named.st_dev)
      ::unlink(path.c_str());
    ::close(fd);
  }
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
    if (!failIfExists && g_siblingNamedHook != nullptr) g_siblingNamedHook(target_);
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
      name = SiblingName(target_, kLinkTag);
      linked = LinkAs(name);
      if (!linked && errno != EEXIST) break;
    }
    if (linked && g_siblingNamedHook != nullptr) g_siblingNamedHook(target_);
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
