// An open file with the open flags the system's callers pass (read/write,
// create, no-truncate, text/binary). Failures give false plus a message text
// "<path>: <reason>" and set the thread's last error. The file itself moves
// bytes unchanged; text-mode line ends are translated by text_mode.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pvl::win {

// Open flags (values as the system's callers know them).
inline constexpr uint32_t kFileModeRead = 0x0000;
inline constexpr uint32_t kFileModeWrite = 0x0001;
inline constexpr uint32_t kFileModeReadWrite = 0x0002;
inline constexpr uint32_t kFileShareExclusive = 0x0010;  // share flags have no
inline constexpr uint32_t kFileShareDenyWrite = 0x0020;  // effect here: Linux
inline constexpr uint32_t kFileShareDenyRead = 0x0030;   // has no share modes
inline constexpr uint32_t kFileShareDenyNone = 0x0040;
inline constexpr uint32_t kFileModeNoInherit = 0x0080;
inline constexpr uint32_t kFileModeCreate = 0x1000;
inline constexpr uint32_t kFileModeNoTruncate = 0x2000;
inline constexpr uint32_t kFileTypeText = 0x4000;
inline constexpr uint32_t kFileTypeBinary = 0x8000;

// "<path>: <message text of code>", the form every file failure reports.
std::string FileErrorMessage(const std::string& path, uint32_t code);

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // kFileModeCreate creates the file (mode 0666 less umask) and truncates it
  // unless kFileModeNoTruncate is given.
  bool Open(const std::string& path, uint32_t flags, std::string* message = nullptr);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Bytes read (0 at the end of the file), or empty on an error.
  std::optional<size_t> Read(void* data, size_t size, std::string* message = nullptr);
  // Writes every byte or fails.
  bool Write(const void* data, size_t size, std::string* message = nullptr);
  bool Write(const std::string& bytes, std::string* message = nullptr) {
    return Write(bytes.data(), bytes.size(), message);
  }
  bool Seek(uint64_t offset);
  bool SeekToEnd();
  std::optional<uint64_t> Length() const;
  bool Flush();  // fsync

  const std::string& path() const { return path_; }
  uint32_t flags() const { return flags_; }
  int fd() const { return fd_; }

 private:
  bool Fail(std::string* message);

  int fd_ = -1;
  uint32_t flags_ = 0;
  std::string path_;
};

}  // namespace pvl::win
