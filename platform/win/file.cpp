/*
 * Wraps a POSIX descriptor: Open maps the flag bits to open() flags, and every failure goes
 * through Fail, which stores errno as the thread's last error and, given a message pointer, the
 * text "<path>: <reason>". Open, Read and Write retry on EINTR; the other calls act on fd_ as it
 * stands, so Open must succeed first.
 */
#include "platform/win/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/win/last_error.h"

namespace pvl::win {

std::string FileErrorMessage(const std::string& path, uint32_t code) {
  return path + ": " + ErrorMessageText(code);
}

File::~File() { Close(); }

// The source's fd_ becomes -1, so its destructor closes nothing.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), flags_(other.flags_), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    flags_ = other.flags_;
    path_ = std::move(other.path_);
  }
  return *this;
}

bool File::Fail(std::string* message) {
  uint32_t code = SetLastErrorFromErrno();
  if (message) *message = FileErrorMessage(path_, code);
  return false;
}

bool File::Open(const std::string& path, uint32_t flags, std::string* message) {
  Close();
  path_ = path;
  flags_ = flags;
  int oflags = O_CLOEXEC;
  // The low two bits choose the access: 0x1001 (create + write) gives 1, so O_WRONLY | O_CREAT |
  // O_TRUNC; a value of 3 falls to read-only.
  switch (flags & 3) {
    case kFileModeWrite: oflags |= O_WRONLY; break;
    case kFileModeReadWrite: oflags |= O_RDWR; break;
    default: oflags |= O_RDONLY; break;
  }
  if (flags & kFileModeCreate) {
    oflags |= O_CREAT;
    if (!(flags & kFileModeNoTruncate)) oflags |= O_TRUNC;
  }
  do {
    fd_ = ::open(path.c_str(), oflags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return Fail(message);
  struct stat st;
  // Opening a directory read-only succeeds, so it is refused here; errno is set after Close so
  // that Fail reports EISDIR.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    Close();
    errno = EISDIR;
    return Fail(message);
  }
  return true;
}

void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<size_t> File::Read(void* data, size_t size, std::string* message) {
  for (;;) {
    ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    Fail(message);
    return std::nullopt;
  }
}

bool File::Write(const void* data, size_t size, std::string* message) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(message);
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool File::Seek(uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Fail(nullptr);
  return true;
}

bool File::SeekToEnd() {
  if (::lseek(fd_, 0, SEEK_END) < 0) return Fail(nullptr);
  return true;
}

std::optional<uint64_t> File::Length() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  return static_cast<uint64_t>(st.st_size);
}

bool File::Flush() {
  // EINVAL means the descriptor cannot be synced, such as a pipe or special file, and counts as
  // success.
  if (::fsync(fd_) != 0 && errno != EINVAL) return Fail(nullptr);
  return true;
}

}  // namespace pvl::win
