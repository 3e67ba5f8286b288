// Sources and destinations of the imaging kit: where readers take bytes
// from and writers put them.
//
// A file destination never writes over its target directly: it writes to a
// new file beside it and renames that over the target only when the caller
// closes it as complete, so a failed write leaves an existing file intact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/byte_buffer.h"

namespace pvl::imaging {

// Caller-served reads for IS40_OpenMemorySource.
struct MemorySourceCallbacks {
  // Reads up to size bytes into buffer; returns how many were read (0 at the
  // end or on failure).
  size_t (*read)(void* user, void* buffer, size_t size) = nullptr;
  // Moves to offset from origin (0 start, 1 current, 2 end); returns the new
  // position, or -1 when that is not possible.
  int64_t (*seek)(void* user, int64_t offset, int origin) = nullptr;
};

class Source {
 public:
  virtual ~Source() = default;
  // Reads up to size bytes; fewer only at the end of the data or on failure.
  virtual size_t Read(void* buffer, size_t size) = 0;
  // origin: 0 start, 1 current, 2 end. False when the position is impossible.
  virtual bool Seek(int64_t offset, int origin) = 0;
  virtual int64_t Tell() = 0;
  // Total size in bytes, or -1 when unknown.
  virtual int64_t Size() = 0;
  // The path the source was opened on; empty for memory sources.
  virtual const std::string& Path() const;

  // Reads exactly size bytes; false on a short read.
  bool ReadExact(void* buffer, size_t size) { return Read(buffer, size) == size; }
  // Reads everything from the current position to the end, at most limit
  // bytes (more is a failure: the result is then empty and ok false).
  ByteBuffer ReadRest(bool& ok, size_t limit = size_t{1} << 31);
};
using SourcePtr = std::unique_ptr<Source>;

class Dest {
 public:
  virtual ~Dest() = default;
  // Writes all of the bytes; false when that fails (the dest is then failed).
  virtual bool Write(const void* data, size_t size) = 0;
  virtual bool Seek(int64_t offset, int origin) = 0;
  virtual int64_t Tell() = 0;
  virtual bool Failed() const = 0;
};
using DestPtr = std::unique_ptr<Dest>;

// Reads from a byte range the caller keeps alive.
SourcePtr OpenBufferSource(const uint8_t* data, size_t size);

// Collects everything written in memory.
class MemoryDest : public Dest {
 public:
  bool Write(const void* data, size_t size) override;
  bool Seek(int64_t offset, int origin) override;
  int64_t Tell() override { return static_cast<int64_t>(position_); }
  bool Failed() const override { return false; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace pvl::imaging

// Opens a file for reading; null (last error 2) when it cannot be opened.
pvl::imaging::SourcePtr IS40_OpenFileSource(const std::string& path);
// A source whose reads are served by the caller's callbacks; null (last
// error 5) without a read callback.
pvl::imaging::SourcePtr IS40_OpenMemorySource(const pvl::imaging::MemorySourceCallbacks& callbacks,
                                              void* user);
// Rewinds or moves a source; sets the last error (3 when impossible).
bool IS40_Seek(pvl::imaging::Source& source, int64_t offset, int origin);
void IS40_CloseSource(pvl::imaging::SourcePtr& source);

// Creates a destination for path (the target itself appears only when the
// destination is closed as complete); null (last error 2) on failure.
pvl::imaging::DestPtr IS40_OpenFileDest(const std::string& path);
// Closes a destination. With complete set, a file destination's data is
// flushed and moved over the target; otherwise its work file is removed.
// Returns 0, or 4 when a write, flush or the rename failed (also the last
// error then).
int32_t IS40_CloseDest(pvl::imaging::DestPtr& dest, bool complete);
