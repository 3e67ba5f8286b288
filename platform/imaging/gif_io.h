// giflib handles on the kit's sources and destinations.
#pragma once

#include <gif_lib.h>

#include <memory>

#include "platform/imaging/kit_io.h"

namespace pvl::imaging {

inline int GifReadFn(GifFileType* gif, GifByteType* buffer, int size) {
  auto* source = static_cast<Source*>(gif->UserData);
  return size <= 0 ? 0 : static_cast<int>(source->Read(buffer, static_cast<size_t>(size)));
}

// What a giflib writer writes to; failed once a write fell short.
struct GifWriteTarget {
  Dest* dest;
  bool failed;
};

inline int GifWriteFn(GifFileType* gif, const GifByteType* buffer, int size) {
  auto* target = static_cast<GifWriteTarget*>(gif->UserData);
  if (size <= 0) return 0;
  if (!target->dest->Write(buffer, static_cast<size_t>(size))) {
    target->failed = true;
    return 0;
  }
  return size;
}

struct GifReaderCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifReader = std::unique_ptr<GifFileType, GifReaderCloser>;

// A reader from the start of the source; null when it holds no GIF.
inline GifReader OpenGifReader(Source& source) {
  if (!source.Seek(0, 0)) return nullptr;
  int error = 0;
  return GifReader(DGifOpen(&source, GifReadFn, &error));
}

}  // namespace pvl::imaging
