/*
 * Adapts a source being read, a string being edited, or a destination being written to libtiff's
 * client I/O callbacks, with the TiffStream itself as the handle. One of the Open calls picks the
 * mode before Open, and ReadProc, WriteProc and SeekProc then share position_ and size_. Reads
 * come from the edited string, from a buffer read whole, or from the source, which is moved only
 * when the last read did not end where this one starts. Open caps libtiff's single allocations and
 * silences its errors and warnings.
 */
#include "platform/imaging/tiff_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/imaging/kit_types.h"

namespace pvl::imaging {

namespace {
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }
// Files past this size are refused when written, as they were when the
// writer built them in memory.
constexpr uint64_t kMaxWrittenFile = uint64_t{1} << 32;
}  // namespace

bool TiffStream::OpenRead(Source& source, bool inMemory) {
  if (!source.Seek(0, 0)) return false;
  int64_t size = source.Size();
  // A source of unknown size (negative) is read whole into bytes_ even when inMemory is false.
  if (!inMemory && size >= 0) {
    source_ = &source;
    size_ = static_cast<uint64_t>(size);
    sourceAt_ = 0;
    return true;
  }
  bool ok = false;
  bytes_ = source.ReadRest(ok);
  inMemory_ = true;
  size_ = bytes_.size();
  return ok;
}

void TiffStream::OpenEdit(std::string& file) {
  edited_ = &file;
  size_ = file.size();
}

void TiffStream::OpenWrite(Dest& dest) {
  dest_ = &dest;
  // Writes go relative to where the destination stood when opened; a negative Tell counts as 0.
  base_ = dest.Tell();
  if (base_ < 0) base_ = 0;
}

TiffPtr TiffStream::Open(const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxBufferBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandler, nullptr);
  TIFF* tif = TIFFClientOpenExt("pvl", mode, this, ReadProc, WriteProc, SeekProc, CloseProc,
                                SizeProc, MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return TiffPtr(tif);
}

tmsize_t TiffStream::ReadProc(thandle_t h, void* buffer, tmsize_t size) {
  auto* s = static_cast<TiffStream*>(h);
  // Reading is refused while writing to a destination.
  if (size <= 0 || s->dest_ || s->position_ >= s->size_) return 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), s->size_ - s->position_));
  if (s->edited_) {
    std::memcpy(buffer, s->edited_->data() + s->position_, n);
  } else if (s->inMemory_) {
    std::memcpy(buffer, s->bytes_.data() + s->position_, n);
  } else {
    if (s->sourceAt_ != static_cast<int64_t>(s->position_)) {
      if (!s->source_->Seek(static_cast<int64_t>(s->position_), 0)) {
        // −1 matches no position, so the next read seeks again.
        s->sourceAt_ = -1;
        return 0;
      }
    }
    // Read may return less; the position moves on by what came back.
    n = s->source_->Read(buffer, n);
    s->sourceAt_ = static_cast<int64_t>(s->position_ + n);
  }
  s->position_ += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t TiffStream::WriteProc(thandle_t h, void* buffer, tmsize_t size) {
  auto* s = static_cast<TiffStream*>(h);
  if ((!s->dest_ && !s->edited_) || size < 0 || s->writeFailed_) return 0;
  uint64_t end = s->position_ + static_cast<uint64_t>(size);
  // A write that would end past 4 GiB is refused: at 10 bytes short of it, 20 bytes fail.
  if (end > kMaxWrittenFile) return 0;
  if (s->edited_) {
    // A write past the end leaves zeros in the gap.
    if (end > s->edited_->size()) s->edited_->resize(static_cast<size_t>(end), '\0');
    std::memcpy(s->edited_->data() + s->position_, buffer, static_cast<size_t>(size));
    s->position_ = end;
    s->size_ = s->edited_->size();
    return size;
  }
  if (!s->dest_->Seek(s->base_ + static_cast<int64_t>(s->position_), 0) ||
      !s->dest_->Write(buffer, static_cast<size_t>(size))) {
    // Once a write fails, every later write returns 0.
    s->writeFailed_ = true;
    return 0;
  }
  s->position_ = end;
  // size_ grows to the furthest write, so SEEK_END and SizeProc see written data.
  s->size_ = std::max(s->size_, end);
  return size;
}

toff_t TiffStream::SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<TiffStream*>(h);
  uint64_t base = whence == SEEK_CUR ? s->position_ : whence == SEEK_END ? s->size_ : 0;
  uint64_t target = base + offset;
  // Only in read mode is a seek past the end refused; writing or editing takes any target.
  if (!s->dest_ && !s->edited_ && target > s->size_) return static_cast<toff_t>(-1);
  s->position_ = target;
  return target;
}

int TiffStream::CloseProc(thandle_t) { return 0; }

toff_t TiffStream::SizeProc(thandle_t h) { return static_cast<TiffStream*>(h)->size_; }

int TiffStream::MapProc(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<TiffStream*>(h);
  // Only a buffer read whole is offered for mapping; other modes report no map.
  if (!s->inMemory_) return 0;
  *base = s->bytes_.data();
  *size = s->bytes_.size();
  return 1;
}

void TiffStream::UnmapProc(thandle_t, void*, toff_t) {}

}  // namespace pvl::imaging
