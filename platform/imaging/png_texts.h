// The texts of a PNG file (tEXt, zTXt, iTXt), read from their chunks here
// rather than by libpng: libpng inflates each compressed text up to its
// per-chunk limit, twice (once to learn the size), and holds every text
// beside the copy a read hands on. A few kilobytes of zeros inflate to
// tens of megabytes, and a file may hold many of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/kit_state.h"

namespace pvl::imaging {

// What the texts of one file may inflate to, together; the metadata path
// gives a file's compressed chunks the same.
inline constexpr uint64_t kMaxPngTextBytes = uint64_t{32} << 20;

// libpng keeps no more than this many texts of a file; later ones are
// passed over.
inline constexpr uint32_t kMaxPngTextChunks = 998;

// The texts of one file, gathered chunk by chunk in file order. Each text
// weighs what it inflates to (an uncompressed one, its length); a text
// that would take the file's texts past kMaxPngTextBytes is left out. Once
// a compressed one is, so is every compressed text after it, uninflated:
// each would cost as much again to find that it does not fit either. A
// text keeps what precedes its first zero byte, as libpng's texts do; a
// chunk libpng would refuse is passed over.
class PngTextReader {
 public:
  // type: the chunk's four type letters, one of tEXt, zTXt, iTXt.
  void Take(const char* type, const uint8_t* data, size_t size);
  std::vector<PngText> Release() { return std::move(texts_); }

 private:
  std::vector<PngText> texts_;
  uint64_t left_ = kMaxPngTextBytes;
  bool inflatesNoMore_ = false;
  uint32_t chunks_ = 0;
};

// What a zlib stream of a chunk inflated to: produced is limit + 1 at most,
// the work stopping once the stream is known to pass limit (limit + 1 also
// when zlib cannot start); ended, whether the stream ended whole.
struct PngInflation {
  uint64_t produced = 0;
  bool ended = false;
};

// Inflates a chunk's zlib stream within limit; text, when given, gets what
// the stream holds before its first zero byte.
PngInflation InflatePngStream(const uint8_t* data, size_t size, uint64_t limit, std::string* text = nullptr);

// Whether a chunk of this type holds a text.
bool IsPngTextChunk(const char* type);

}  // namespace pvl::imaging
