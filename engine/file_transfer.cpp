#include "engine/file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/win/file_ops.h"
#include "platform/win/last_error.h"
#include "platform/win/path.h"
#include "platform/win/replace_target.h"

namespace pvl::engine {

namespace {

uint32_t LastErrorOr(uint32_t fallback) {
  uint32_t code = pvl::win::GetLastError();
  return code != 0 ? code : fallback;
}

uint32_t ErrnoOr(uint32_t fallback) { return errno != 0 ? static_cast<uint32_t>(errno) : fallback; }

// Flushes a file and the folder entry naming it to disk; 0 or the error.
uint32_t SyncToDisk(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoOr(EIO);
  uint32_t result = ::fsync(fd) == 0 ? 0 : ErrnoOr(EIO);
  ::close(fd);
  pvl::win::SyncFolderOf(path);
  return result;
}

}  // namespace

std::string SourceUnreadableReason(const std::string& path) {
  // Without blocking on a FIFO or taking a terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return pvl::win::ErrorMessageText(static_cast<uint32_t>(errno));
  ::close(fd);
  return {};
}

bool IsSameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

uint32_t CopyFileReplacing(const std::string& from, const std::string& to) {
  if (IsSameFile(from, to)) {
    struct stat st;
    // An existing file cannot be copied onto itself; a missing one is missing.
    return ::stat(from.c_str(), &st) == 0 ? EEXIST : ENOENT;
  }
  std::string message;
  pvl::win::SetLastError(0);
  if (pvl::win::CopyFile(from, to, false, message) != 0) return LastErrorOr(EIO);
  return 0;
}

uint32_t MoveFileReplacing(const std::string& from, const std::string& to) {
  if (IsSameFile(from, to)) {
    // rename() between two names of one file does nothing and succeeds; a
    // move that moved nothing must not say it did.
    struct stat st;
    return ::stat(from.c_str(), &st) == 0 ? static_cast<uint32_t>(pvl::win::kErrorSameFile) : ENOENT;
  }
  // What rename() would replace without a question: a device, FIFO or
  // socket, or a file the caller may not write.
  if (!pvl::win::MayReplaceTarget(to, false)) return ErrnoOr(EIO);
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EXDEV) return ErrnoOr(EIO);
  std::string message;
  pvl::win::SetLastError(0);
  if (pvl::win::CopyFileAsMoved(from, to, false, message) != 0) return LastErrorOr(EIO);
  if (uint32_t synced = SyncToDisk(to); synced != 0) return synced;
  if (::unlink(from.c_str()) != 0) return ErrnoOr(EIO);
  return 0;
}

}  // namespace pvl::engine
