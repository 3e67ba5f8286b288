/*
 * Implements the kit's byte sources and destinations over files, caller memory and caller
 * callbacks, behind the Source and Dest interfaces that readers and writers use. The IS40 open
 * functions build a concrete source or dest, set the thread's last error and hand back ownership.
 * IS40_CloseDest finishes a dest and turns any failure into error 4. File destinations write
 * through a stdio stream on a duplicate descriptor of a pending file, which replaces the target
 * only when Close is told the data is complete. The stream tracks the position for files; memory
 * and callback sources keep their own counter.
 */
#include "platform/imaging/kit_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/imaging/kit_error.h"
#include "platform/win/last_error.h"
#include "platform/win/pending_file.h"

namespace pvl::imaging {

// Default for sources without a path. It is a static, so the returned reference stays valid.
const std::string& Source::Path() const {
  static const std::string empty;
  return empty;
}

ByteBuffer Source::ReadRest(bool& ok, size_t limit) {
  ByteBuffer bytes;
  ok = false;
  int64_t size = Size();
  int64_t position = Tell();
  // With a known size, everything left is fetched in one read and trimmed to what arrived; ok is
  // true even after a short read.
  if (size >= 0 && position >= 0 && size >= position) {
    uint64_t rest = static_cast<uint64_t>(size - position);
    // A rest larger than limit fails with ok false and nothing read.
    if (rest > limit) return bytes;
    bytes.resize(static_cast<size_t>(rest));
    size_t got = Read(bytes.data(), bytes.size());
    bytes.resize(got);
    ok = true;
    return bytes;
  }
  // Size unknown: read in chunks, each straight into the buffer.
  constexpr size_t kChunk = 65536;
  for (;;) {
    const size_t have = bytes.size();
    bytes.resize(have + kChunk);
    size_t got = Read(bytes.data() + have, kChunk);
    bytes.resize(have + got);
    if (got == 0) break;
    // The limit is checked after each chunk, so up to 64 KiB beyond limit may be read before
    // giving up.
    if (bytes.size() > limit) {
      bytes.clear();
      return bytes;
    }
  }
  ok = true;
  return bytes;
}

namespace {

class FileSource : public Source {
 public:
  FileSource(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {
    // Sets a 64 KiB stdio buffer; setvbuf must come before any other operation on the stream.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  }
  ~FileSource() override { std::fclose(file_); }
  size_t Read(void* buffer, size_t size) override {
    if (size == 0) return 0;
    return std::fread(buffer, 1, size, file_);
  }
  bool Seek(int64_t offset, int origin) override {
    // Any origin other than 1 or 2 is treated as the start.
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    return fseeko(file_, static_cast<off_t>(offset), whence) == 0;
  }
  int64_t Tell() override { return ftello(file_); }
  int64_t Size() override {
    struct stat st;
    if (fstat(fileno(file_), &st) != 0) return -1;
    return st.st_size;
  }
  const std::string& Path() const override { return path_; }

 private:
  std::FILE* file_;
  std::string path_;
};

class BufferSource : public Source {
 public:
  BufferSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Read(void* buffer, size_t size) override {
    // size_ - position_ cannot underflow, because Seek and Read keep position_ within 0..size_.
    size_t n = std::min(size, size_ - position_);
    if (n) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
  }
  bool Seek(int64_t offset, int origin) override {
    int64_t base = origin == 1 ? static_cast<int64_t>(position_)
                   : origin == 2 ? static_cast<int64_t>(size_) : 0;
    int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(size_)) return false;
    position_ = static_cast<size_t>(target);
    return true;
  }
  int64_t Tell() override { return static_cast<int64_t>(position_); }
  int64_t Size() override { return static_cast<int64_t>(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

class CallbackSource : public Source {
 public:
  CallbackSource(const MemorySourceCallbacks& callbacks, void* user)
      : callbacks_(callbacks), user_(user) {}
  size_t Read(void* buffer, size_t size) override {
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < size) {
      size_t got = callbacks_.read(user_, out + done, size - done);
      // A callback that returns more than was asked counts as a failure, so done never exceeds
      // size.
      if (got == 0 || got > size - done) break;
      done += got;
    }
    position_ += static_cast<int64_t>(done);
    return done;
  }
  bool Seek(int64_t offset, int origin) override {
    if (callbacks_.seek == nullptr) {
      // Forward skips work without a seek callback.
      int64_t target = origin == 1 ? position_ + offset : origin == 0 ? offset : -1;
      // Origin 2 maps to -1, and any target behind the current position is refused, since data
      // already read cannot be fetched again.
      if (target < position_) return false;
      uint8_t chunk[4096];
      // Discards data in 4 KiB steps; a short read means the data ended before the target.
      while (position_ < target) {
        size_t want = static_cast<size_t>(std::min<int64_t>(target - position_, sizeof chunk));
        if (Read(chunk, want) != want) return false;
      }
      return true;
    }
    int64_t at = callbacks_.seek(user_, offset, origin);
    if (at < 0) return false;
    position_ = at;
    return true;
  }
  int64_t Tell() override { return position_; }
  int64_t Size() override {
    // Without a seek callback the size is unknown. Otherwise it seeks to the end and back, and
    // reports -1 if either seek fails.
    if (callbacks_.seek == nullptr) return -1;
    int64_t here = position_;
    int64_t end = callbacks_.seek(user_, 0, 2);
    if (end < 0 || callbacks_.seek(user_, here, 0) < 0) return -1;
    return end;
  }

 private:
  MemorySourceCallbacks callbacks_;
  void* user_;
  int64_t position_ = 0;
};

class FileDest : public Dest {
 public:
  FileDest(std::FILE* file, std::unique_ptr<pvl::win::PendingFile> pending)
      : file_(file), pending_(std::move(pending)) {
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  }
  ~FileDest() override {
    if (file_) std::fclose(file_);
  }
  // A failed write, flush, close or commit keeps the system's reason as the
  // thread's last error, for the caller to name ("No space left on device").
  bool Write(const void* data, size_t size) override {
    // Once a write has failed, later writes are refused, so Close still sees the failure.
    if (failed_) return false;
    if (size && std::fwrite(data, 1, size, file_) != size) {
      failed_ = true;
      pvl::win::SetLastErrorFromErrno();
    }
    return !failed_;
  }
  bool Seek(int64_t offset, int origin) override {
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    return fseeko(file_, static_cast<off_t>(offset), whence) == 0;
  }
  int64_t Tell() override { return ftello(file_); }
  bool Failed() const override { return failed_; }

  // Flushes and closes; with complete set the written file takes the
  // target's place, otherwise it is dropped. False when anything of that
  // fails.
  bool Close(bool complete) {
    // Flush and close run even after a failed write, so the stream is released. Only the first
    // failure records the system's reason.
    bool ok = !failed_;
    if (std::fflush(file_) != 0 && ok) {
      ok = false;
      pvl::win::SetLastErrorFromErrno();
    }
    if (std::fclose(file_) != 0 && ok) {
      ok = false;
      pvl::win::SetLastErrorFromErrno();
    }
    file_ = nullptr;
    if (complete && ok) {
      ok = pending_->Commit(false);
      if (!ok) pvl::win::SetLastErrorFromErrno();
    } else {
      pending_->Discard();
    }
    // Closing as incomplete reports success even when the flush or close failed, because the work
    // file is discarded either way.
    return ok || !complete;
  }

 private:
  std::FILE* file_;
  std::unique_ptr<pvl::win::PendingFile> pending_;
  bool failed_ = false;
};

}  // namespace

SourcePtr OpenBufferSource(const uint8_t* data, size_t size) {
  return std::make_unique<BufferSource>(data, size);
}

bool MemoryDest::Write(const void* data, size_t size) {
  if (size == 0) return true;
  // A write after a Seek past the end grows the buffer, and resize zero-fills the gap.
  if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
  std::memcpy(bytes_.data() + position_, data, size);
  position_ += size;
  return true;
}

bool MemoryDest::Seek(int64_t offset, int origin) {
  int64_t base = origin == 1 ? static_cast<int64_t>(position_)
                 : origin == 2 ? static_cast<int64_t>(bytes_.size()) : 0;
  int64_t target = base + offset;
  // Seeking past the end is allowed; the bytes appear only once something is written there.
  if (target < 0) return false;
  position_ = static_cast<size_t>(target);
  return true;
}

}  // namespace pvl::imaging

using namespace pvl::imaging;

namespace {
// The process's file-creation mask, read without changing it (umask(2)
// would, and other threads may create files meanwhile).
mode_t CurrentUmask() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  // Falls back to 022 when the status file cannot be opened or has no Umask line.
  mode_t mask = 022;
  if (status == nullptr) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    unsigned value = 0;
    // The mask is listed in octal, for example "Umask:\t0022"; the space in the format matches the
    // tab.
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value);
      break;
    }
  }
  std::fclose(status);
  return mask;
}
}  // namespace

SourcePtr IS40_OpenFileSource(const std::string& path) {
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    SetLastError(kErrFileOpen);
    return nullptr;
  }
  struct stat st;
  // A directory is refused with the same error as a path that cannot be opened.
  if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(file);
    SetLastError(kErrFileOpen);
    return nullptr;
  }
  SetLastError(kErrOk);
  return std::make_unique<FileSource>(file, path);
}

SourcePtr IS40_OpenMemorySource(const MemorySourceCallbacks& callbacks, void* user) {
  if (callbacks.read == nullptr) {
    SetLastError(kErrBadParam);
    return nullptr;
  }
  SetLastError(kErrOk);
  return std::make_unique<CallbackSource>(callbacks, user);
}

bool IS40_Seek(Source& source, int64_t offset, int origin) {
  bool ok = source.Seek(offset, origin);
  SetLastError(ok ? kErrOk : kErrFileRead);
  return ok;
}

void IS40_CloseSource(SourcePtr& source) { source.reset(); }

DestPtr IS40_OpenFileDest(const std::string& path) {
  // A trailing slash names a directory, not a file to write.
  if (path.empty() || path.back() == '/') {
    SetLastError(kErrFileOpen);
    return nullptr;
  }
  // The picture is written in the target's folder under no name and takes
  // the target's place only when complete: an existing target stays whole
  // until then, and a killed save leaves nothing behind.
  auto pending = std::make_unique<pvl::win::PendingFile>();
  // 0666 masked by the umask gives the mode a newly created file would get; for example, umask 022
  // gives 0644.
  if (!pending->Open(path, 0666 & ~CurrentUmask())) {
    pvl::win::SetLastErrorFromErrno();
    SetLastError(kErrFileOpen);
    return nullptr;
  }
  // The stream gets its own descriptor of the same open file; the pending
  // file keeps the one it links by.
  const int stream = ::fcntl(pending->fd(), F_DUPFD_CLOEXEC, 0);
  std::FILE* file = stream < 0 ? nullptr : ::fdopen(stream, "wb");
  if (file == nullptr) {
    // fdopen failed, so the duplicate descriptor is closed here; the pending file still holds its
    // own.
    if (stream >= 0) ::close(stream);
    SetLastError(kErrFileOpen);
    return nullptr;
  }
  SetLastError(kErrOk);
  return std::make_unique<FileDest>(file, std::move(pending));
}

int32_t IS40_CloseDest(DestPtr& dest, bool complete) {
  // An absent dest counts as success.
  if (!dest) return kErrOk;
  bool ok = true;
  // Only file dests have a commit step; other dests just report whether a write failed.
  if (auto* file = dynamic_cast<FileDest*>(dest.get())) ok = file->Close(complete);
  else ok = !dest->Failed();
  // The dest is freed whatever the outcome, so the caller's pointer is null afterwards.
  dest.reset();
  if (!ok) {
    SetLastError(kErrFileWrite);
    return kErrFileWrite;
  }
  return kErrOk;
}
