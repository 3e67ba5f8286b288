// libtiff handles that read from a kit source and write to a kit
// destination as libtiff asks, strip by strip and tile by tile, instead of
// holding the whole file in memory.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/kit_io.h"

namespace pvl::imaging {

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// What a libtiff handle reads from or writes to. It must outlive the handle.
class TiffStream {
 public:
  // Reading. A source that tells its size and can seek is read in place;
  // any other is read into memory first. With inMemory set the file is
  // always read into memory and offered to libtiff as a mapped file.
  bool OpenRead(Source& source, bool inMemory = false);
  // Writing: the file starts at the destination's current position.
  void OpenWrite(Dest& dest);
  // Reading and writing a file held in memory, for libtiff's "a" mode that
  // adds directories after the last one. The string must outlive the handle.
  void OpenEdit(std::string& file);

  // A libtiff handle on the stream ("r..." or "w..." mode), quiet on errors
  // and limited in what one allocation may take; null when libtiff refuses
  // the file.
  TiffPtr Open(const char* mode);

  bool WriteFailed() const { return writeFailed_; }
  // Leaves the destination after the file's last byte.
  bool SeekDestToEnd() { return dest_ && dest_->Seek(base_ + static_cast<int64_t>(size_), 0); }

 private:
  static tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size);
  static tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size);
  static toff_t SeekProc(thandle_t h, toff_t offset, int whence);
  static int CloseProc(thandle_t);
  static toff_t SizeProc(thandle_t h);
  static int MapProc(thandle_t h, void** base, toff_t* size);
  static void UnmapProc(thandle_t, void*, toff_t);

  Source* source_ = nullptr;
  Dest* dest_ = nullptr;
  ByteBuffer bytes_;  // the file, when read into memory
  std::string* edited_ = nullptr;
  bool inMemory_ = false;
  uint64_t size_ = 0;           // file size; for writing the end written so far
  uint64_t position_ = 0;       // relative to the start of the file
  int64_t sourceAt_ = -1;       // where the source stands, -1 unknown
  int64_t base_ = 0;            // destination offset of the file's first byte
  bool writeFailed_ = false;
};

}  // namespace pvl::imaging
