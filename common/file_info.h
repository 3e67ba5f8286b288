// CFileInfo: the record of one file (path, attributes, size, three times)
// with the running state of two resumable checksums, a word sum and the
// standard CRC-32. Another thread may set the cancel flag and read the
// progress counter of a checksum while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/win/find_file.h"
#include "platform/win/mfc_time.h"

class CFileInfo {
 public:
  CFileInfo();

  // path = prefix + the entry's name (the prefix is used as given, so it
  // ends with '/' or is empty); attributes, size and times from the entry;
  // both checksum offsets restart. The checksum values stay as they are.
  void SetFromFindData(const WIN32_FIND_DATA& data, const std::string& prefix, int tag);

  // Fills the record from the first entry the path (which may hold
  // wildcards) matches; leaves it unchanged when nothing matches.
  void ReadFrom(const std::string& path, int tag);

  const std::string& GetFilePath() const { return path_; }
  uint64_t GetSize64() const { return size_; }
  uint32_t GetSize() const { return static_cast<uint32_t>(size_); }
  const CTime& GetCreationTime() const { return creation_time_; }
  const CTime& GetLastWriteTime() const { return last_write_time_; }

  // The parts of the path: no drive here, so GetDrive is empty; the
  // directory with its leading and trailing '/', the name without its
  // extension, the extension with its dot.
  std::string GetDrive() const;
  std::string GetDirectory() const;
  std::string GetName() const;
  std::string GetExtension() const;

  // Each call continues where the previous one stopped, up to `count` bytes
  // of the file (0: all of it), and returns the value so far; `restart`
  // starts afresh. The CRC is the final standard value once the whole file
  // has been read. `cancel` and `progress` may be null.
  uint32_t ComputeChecksum(uint64_t count, bool restart, std::atomic<int32_t>* cancel,
                           std::atomic<int32_t>* progress);
  uint32_t ComputeCrc32(uint64_t count, bool restart, std::atomic<int32_t>* cancel,
                        std::atomic<int32_t>* progress);

 private:
  enum class Kind { kWordSum, kCrc32 };
  uint32_t Compute(Kind kind, uint64_t count, bool restart, std::atomic<int32_t>* cancel,
                   std::atomic<int32_t>* progress);

  int tag_ = 0;
  std::string path_;
  uint32_t attributes_ = INVALID_FILE_ATTRIBUTES;
  uint64_t size_ = 0;
  CTime creation_time_;
  CTime last_access_time_;
  CTime last_write_time_;
  uint32_t word_sum_ = 0;
  uint32_t crc_state_ = 0xFFFFFFFFu;
  // 64-bit, so that files of 4 GB and more are summed to their end.
  uint64_t crc_offset_ = 0;
  uint64_t sum_offset_ = 0;
};
