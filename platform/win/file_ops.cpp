#include "platform/win/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/win/file.h"
#include "platform/win/last_error.h"
#include "platform/win/path.h"
#include "platform/win/pending_file.h"

namespace pvl::win {
namespace {

int FailWith(const std::string& path, std::string& message) {
  uint32_t code = SetLastErrorFromErrno();
  message = FileErrorMessage(path, code);
  return 1;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// `mode` less the process's creation mask.
mode_t Umasked(mode_t mode) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

// Gives a moved file's new copy what `mv` keeps: the owner and group where
// the process may set them (at least the group where it belongs to it), all
// mode bits including the set-id ones (after the owner, whose change clears
// them) and the access and modification times (last: writes move them).
void KeepMovedAttributes(int fd, const struct stat& source) {
  if (::fchown(fd, source.st_uid, source.st_gid) != 0)
    (void)!::fchown(fd, static_cast<uid_t>(-1), source.st_gid);
  ::fchmod(fd, source.st_mode & 07777);
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  ::futimens(fd, times);
}

// Writes bytes to a new file in the folder of `to` that gets the name `to`
// only when complete.
int WriteViaSibling(const std::string& to, std::initializer_list<std::string_view> pieces, mode_t mode,
                    bool fail_if_exists, std::string& message) {
  PendingFile file;
  if (!file.Open(to, mode)) return FailWith(to, message);
  for (std::string_view bytes : pieces) {
    if (WriteAll(file.fd(), bytes)) continue;
    const int saved = errno;
    file.Discard();
    errno = saved;
    return FailWith(to, message);
  }
  if (!file.Commit(fail_if_exists)) return FailWith(to, message);
  return 0;
}

// Opens a file to copy from: a regular file only. A FIFO would block the
// open itself until a writer came, so nothing waits here; a device or a FIFO
// is refused, as it has no end to copy up to. -1 with errno on failure.
int OpenCopySource(const std::string& path, struct stat& st) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  int refused = 0;
  if (::fstat(fd, &st) != 0)
    refused = errno;
  else if (S_ISDIR(st.st_mode))
    refused = EISDIR;
  else if (!S_ISREG(st.st_mode))
    refused = static_cast<int>(kErrorNotRegularFile);
  if (refused != 0) {
    ::close(fd);
    errno = refused;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Copies everything from `in` (at its position) to `out`, in constant
// memory: inside the kernel where it can, else in blocks.
bool CopyDescriptor(int in, int out) {
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // Not between these files (older kernels, other file systems, special
    // files): the offsets stand where the kernel stopped, blocks go on.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
    return false;
  }
  constexpr size_t kBlock = size_t{1} << 18;
  auto block = std::make_unique<char[]>(kBlock);
  for (;;) {
    const ssize_t n = ::read(in, block.get(), kBlock);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAll(out, std::string_view(block.get(), static_cast<size_t>(n)))) return false;
  }
}

// Copies `from` to a new file that takes the name `to` when complete.
int CopyStreamed(const std::string& from, const std::string& to, bool fail_if_exists,
                 PendingFile::ReplaceMode replace, std::string& message) {
  struct stat st {};
  const int in = OpenCopySource(from, st);
  if (in < 0) return FailWith(from, message);
  // A copy to a new name takes the source's permissions less the creation
  // mask, as `cp` does; a moved file keeps them all (below).
  const bool moving = replace == PendingFile::ReplaceMode::kName;
  PendingFile file;
  if (!file.Open(to, moving ? st.st_mode & 0777 : Umasked(st.st_mode & 0777), replace)) {
    const int saved = errno;
    ::close(in);
    errno = saved;
    return FailWith(to, message);
  }
  const bool copied = CopyDescriptor(in, file.fd());
  const int saved = errno;
  ::close(in);
  if (!copied) {
    file.Discard();
    errno = saved;
    return FailWith(to, message);
  }
  if (moving) KeepMovedAttributes(file.fd(), st);
  if (!file.Commit(fail_if_exists)) return FailWith(to, message);
  return 0;
}

}  // namespace

int ReadFileBytes(const std::string& path, std::string& bytes, std::string& message) {
  bytes.clear();
  File file;
  if (!file.Open(path, kFileModeRead, &message)) return 1;
  if (auto len = file.Length()) bytes.reserve(static_cast<size_t>(*len));
  char buffer[65536];
  for (;;) {
    auto n = file.Read(buffer, sizeof buffer, &message);
    if (!n) return 1;
    if (*n == 0) break;
    bytes.append(buffer, *n);
  }
  return 0;
}

int WriteFileBytes(const std::string& path, std::string_view bytes, uint32_t flags,
                   std::string& message) {
  if (flags == 0) flags = kFileModeCreate | kFileModeWrite;
  File file;
  if (!file.Open(path, flags, &message)) return 1;
  if (!file.SeekToEnd()) return FailWith(path, message);
  if (!file.Write(bytes.data(), bytes.size(), &message)) return 1;
  return 0;
}

int ReplaceFileBytes(const std::string& path, std::string_view bytes, std::string& message) {
  return ReplaceFilePieces(path, {bytes}, message);
}

int ReplaceFileBytesAsCopyOf(const std::string& path, std::string_view bytes, const std::string& from,
                             std::string& message) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return FailWith(from, message);
  return WriteViaSibling(path, {bytes}, Umasked(st.st_mode & 0777), false, message);
}

int ReplaceFilePieces(const std::string& path, std::initializer_list<std::string_view> pieces,
                      std::string& message) {
  // An existing file keeps its mode (PendingFile); a new one gets the mode
  // the creation mask allows.
  return WriteViaSibling(path, pieces, Umasked(0666), false, message);
}

int CopyFile(const std::string& from, const std::string& to, bool fail_if_exists,
             std::string& message) {
  return CopyStreamed(from, to, fail_if_exists, PendingFile::ReplaceMode::kFile, message);
}

int CopyFileAsMoved(const std::string& from, const std::string& to, bool fail_if_exists, std::string& message) {
  return CopyStreamed(from, to, fail_if_exists, PendingFile::ReplaceMode::kName, message);
}

int MoveFile(const std::string& from, const std::string& to, bool replace_existing,
             std::string& message) {
  if (!replace_existing) {
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return FailWith(to, message);
    }
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EXDEV) return FailWith(from, message);
  if (CopyFileAsMoved(from, to, !replace_existing, message) != 0) return 1;
  return DeleteFile(from, message);
}

int DeleteFile(const std::string& path, std::string& message) {
  if (::unlink(path.c_str()) == 0) return 0;
  return FailWith(path, message);
}

void SyncFolderOf(const std::string& path) {
  const std::string folder(PathDirectory(path));
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace pvl::win
