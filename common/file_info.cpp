/*
 * Keeps a file's metadata from a directory entry and computes two checksums over its content in 16
 * KB blocks, in one call or resumed over several. The shared Compute takes the word sum or the CRC
 * state, each with its own offset, by reference, so the two checksums never disturb each other.
 * The CRC's running state is complemented into the final value only when a call reaches the file's
 * end.
 */
#include "common/file_info.h"

#include <fcntl.h>

#include <cstring>
#include <vector>

#include "common/crc32.h"
#include "platform/win/file.h"
#include "platform/win/path.h"

namespace {

constexpr size_t kBlockSize = 0x4000;

struct PathParts {
  std::string directory, name, extension;
};

// Splits at the last '/'. The directory keeps that slash, and a path without a slash has an empty
// directory.
PathParts SplitParts(const std::string& path) {
  PathParts p;
  size_t slash = path.rfind('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash != std::string::npos) p.directory = path.substr(0, slash + 1);
  p.name = pvl::win::PathStem(file);
  p.extension = pvl::win::PathExtension(file);
  return p;
}

// Reads until `size` bytes or the end of the file; false on a read error.
bool ReadBlock(pvl::win::File& file, char* data, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    auto n = file.Read(data + got, size - got);
    // An empty result means a read error; a read of 0 bytes means the end of the file.
    if (!n) return false;
    if (*n == 0) break;
    got += *n;
  }
  return true;
}

}  // namespace

CFileInfo::CFileInfo() {
  CTime now = CTime::GetCurrentTime();
  creation_time_ = last_access_time_ = last_write_time_ = now;
}

void CFileInfo::SetFromFindData(const WIN32_FIND_DATA& data, const std::string& prefix, int tag) {
  path_ = prefix + data.cFileName;
  attributes_ = data.dwFileAttributes;
  // The high and low halves of the entry's size are combined into 64 bits.
  size_ = (uint64_t{data.nFileSizeHigh} << 32) + data.nFileSizeLow;
  creation_time_ = CTime(data.ftCreationTime);
  last_access_time_ = CTime(data.ftLastAccessTime);
  last_write_time_ = CTime(data.ftLastWriteTime);
  sum_offset_ = 0;
  crc_offset_ = 0;
  tag_ = tag;
}

void CFileInfo::ReadFrom(const std::string& path, int tag) {
  pvl::win::FileFinder finder;
  WIN32_FIND_DATA data;
  if (!finder.First(path, data)) return;
  size_t slash = path.rfind('/');
  std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  SetFromFindData(data, prefix, tag);
}

std::string CFileInfo::GetDrive() const { return {}; }
std::string CFileInfo::GetDirectory() const { return SplitParts(path_).directory; }
std::string CFileInfo::GetName() const { return SplitParts(path_).name; }
std::string CFileInfo::GetExtension() const { return SplitParts(path_).extension; }

uint32_t CFileInfo::ComputeChecksum(uint64_t count, bool restart, std::atomic<int32_t>* cancel,
                                    std::atomic<int32_t>* progress) {
  return Compute(Kind::kWordSum, count, restart, cancel, progress);
}

uint32_t CFileInfo::ComputeCrc32(uint64_t count, bool restart, std::atomic<int32_t>* cancel,
                                 std::atomic<int32_t>* progress) {
  return Compute(Kind::kCrc32, count, restart, cancel, progress);
}

uint32_t CFileInfo::Compute(Kind kind, uint64_t count, bool restart, std::atomic<int32_t>* cancel,
                            std::atomic<int32_t>* progress) {
  const bool crc = kind == Kind::kCrc32;
  uint32_t& value = crc ? crc_state_ : word_sum_;
  uint64_t& offset = crc ? crc_offset_ : sum_offset_;

  // A count is rounded up to whole four-byte words, so 5 becomes 8; 0, or a count above the size,
  // means the whole file. The end may then pass the size by up to three bytes, and reading simply
  // stops at the end of the file.
  const uint64_t end = (count == 0 || count > size_) ? size_ : (count + 3) / 4 * 4;
  if (restart) {
    value = crc ? 0xFFFFFFFFu : 0;
    offset = 0;
  }
  // The CRC of an empty file is the standard one, 0, without reading it.
  if (crc && size_ == 0) {
    value = 0;
    return value;
  }
  // Already at or past the end: the value so far is returned, and a finished CRC is not
  // complemented a second time.
  if (offset >= end) return value;

  pvl::win::File file;
  // If the file cannot be opened or the seek fails, the value and offset stay as they were.
  if (!file.Open(path_, pvl::win::kFileModeRead) || !file.Seek(offset)) return value;
  ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);

  const Crc32Table& table = StandardCrc32Table();
  std::vector<char> buffer(kBlockSize);
  bool read_anything = false;
  while (offset < end) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kBlockSize, end - offset));
    size_t got = 0;
    if (!ReadBlock(file, buffer.data(), want, got) || got == 0) break;
    // Cancellation is checked after the read. The block just read is dropped and the offset stays
    // before it, so a later call reads it again.
    if (cancel && cancel->load() != 0) break;
    read_anything = true;
    const size_t words = got / 4;
    const size_t rest = got % 4;
    if (crc) {
      value = table.Update(value, buffer.data(), got);
    } else {
      // Little-endian 32-bit words are added with wrap-around. A last partial word gets zero high
      // bytes, so the bytes 01 02 add 0x0201.
      uint32_t sum = value;
      for (size_t i = 0; i < words; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(buffer.data() + 4 * i);
        sum += uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
      }
      if (rest) {
        const auto* b = reinterpret_cast<const unsigned char*>(buffer.data() + 4 * words);
        uint32_t tail = 0;
        for (size_t k = 0; k < rest; ++k) tail |= uint32_t{b[k]} << (8 * k);
        sum += tail;
      }
      value = sum;
    }
    if (progress) {
      // This thread is the counter's only writer; readers see whole steps.
      progress->fetch_add(static_cast<int32_t>(words * 4));
      if (rest) progress->fetch_add(static_cast<int32_t>(rest));
    }
    offset += got;
    if (got < want) break;  // end of the file
  }
  // The state is complemented only when this call read bytes and reached the size. Example: size
  // 10 and count 9 give end 12. The first call reads 10 bytes, stops short and complements the
  // state. A second call finds offset 10 below 12 and reads nothing; with read_anything false, it
  // leaves the final value alone.
  if (crc && read_anything && offset >= size_) value ^= 0xFFFFFFFFu;
  return value;
}
