#include "platform/win/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/win/last_error.h"
#include "platform/win/path.h"
#include "platform/win/replace_target.h"

namespace pvl::win {
namespace {

std::string FolderOf(const std::string& target) {
  std::string_view folder = PathDirectory(target);
  if (!folder.empty()) return std::string(folder);
  return target.starts_with('/') ? std::string("/") : std::string(".");
}

// The two kinds of hidden sibling: a stand-in for an unnamed file, and the
// name an unnamed file holds between its link and its rename.
constexpr const char* kStandInTag = ".pvltmp-";
constexpr const char* kLinkTag = ".pvllink-";
constexpr size_t kHexDigits = 16;

// The start of a hidden sibling's name, up to its random digits. The
// target's own name is shortened as far as a name of the longest length
// needs.
std::string SiblingPrefix(const std::string& target, const char* tag) {
  std::string name(PathFileName(target));
  const size_t room = NAME_MAX - 1 - std::char_traits<char>::length(tag) - kHexDigits;
  if (name.size() > room) name.resize(room);
  return "." + name + tag;
}

// A hidden name beside the target that no other writer uses.
std::string SiblingName(const std::string& target, const char* tag) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char digits[kHexDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
  return JoinPath(FolderOf(target), SiblingPrefix(target, tag) + digits);
}

bool IsSiblingOf(std::string_view entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + kHexDigits || !entry.starts_with(prefix)) return false;
  for (char c : entry.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void (*g_siblingNamedHook)(const std::string&) = nullptr;

// Removes the hidden siblings of `target` that a killed writer left: each
// writer holds a lock on its file for as long as it lives, so a sibling
// whose lock can be taken has no writer any more. Only plain files with one
// name and of the caller's own (any, for the superuser, whose writes take
// the replaced file's owner) are removed.
void RemoveAbandonedSiblings(const std::string& target) {
  const std::string prefixes[] = {SiblingPrefix(target, kStandInTag), SiblingPrefix(target, kLinkTag)};
  DIR* folder = ::opendir(FolderOf(target).c_str());
  if (folder == nullptr) return;
  const int at = ::dirfd(folder);
  const uid_t self = ::geteuid();
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (!IsSiblingOf(name, prefixes[0]) && !IsSiblingOf(name, prefixes[1])) continue;
    int fd = ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fd = ::openat(at, entry->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
        (opened.st_uid == self || self == 0) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino)
      ::unlinkat(at, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(folder);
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
  // Asked of the name as given: once its links are followed, a link that
  // leads nowhere looks like a new file.
  if (!MayReplaceTarget(target, replace == ReplaceMode::kFile)) return false;
  target_ = target;
  if (replace == ReplaceMode::kFile && !FollowLinks(target_)) return false;
  struct stat existing;
  bool replacing = false;
  if (replace == ReplaceMode::kFile) {
    replacing = ::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (replacing && existing.st_nlink > 1) {
      // A new file in its place would leave the other names with the old
      // content; writing it in place could leave it half-written.
      errno = static_cast<int>(kErrorHardLinkedTarget);
      return false;
    }
    if (replacing) mode = existing.st_mode & 07777;
  }
  RemoveAbandonedSiblings(target_);
  fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd_ < 0) {
    // File systems without unnamed files (and old kernels) refuse O_TMPFILE
    // in various ways; a missing or unwritable folder fails below as well.
    named_ = SiblingName(target_, kStandInTag);
    fd_ = ::open(named_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
    if (fd_ < 0) {
      named_.clear();
      return false;
    }
  }
  // Held until the file is closed: a later writer that finds a hidden
  // sibling it can lock knows that its writer was killed.
  (void)::flock(fd_, LOCK_EX | LOCK_NB);
  if (replacing) {
    // The owner and group first: a change of owner clears the set-id bits,
    // which the mode then restores. A process that may not give the file
    // away keeps at least the group where it belongs to it.
    if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0)
      (void)!::fchown(fd_, static_cast<uid_t>(-1), existing.st_gid);
  }
  // The creation mask must not narrow what the caller asked for.
  ::fchmod(fd_, mode);
  return true;
}

void SetSiblingNamedHook(void (*hook)(const std::string&)) { g_siblingNamedHook = hook; }

void RemoveDeadPendingFiles(const std::string& target) {
  std::string file = target;
  if (file.empty() || !FollowLinks(file)) return;
  RemoveAbandonedSiblings(file);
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
