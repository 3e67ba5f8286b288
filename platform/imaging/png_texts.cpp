#include "platform/imaging/png_texts.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace pvl::imaging {
namespace {

// The format caps a keyword at 79 bytes.
constexpr size_t kMaxKeyword = 79;

// The bytes before the first zero byte, or all of them. An empty chunk
// comes from libpng without data (a null pointer), which memchr may not take
// even for no bytes.
size_t UpToZero(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  return zero ? static_cast<size_t>(zero - data) : size;
}

std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), UpToZero(data, size));
}

}  // namespace

PngInflation InflatePngStream(const uint8_t* data, size_t size, uint64_t limit, std::string* text) {
  PngInflation outcome;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    outcome.produced = limit + 1;
    return outcome;
  }
  stream.next_in = const_cast<Bytef*>(data);
  bool textEnded = text == nullptr;
  unsigned char scratch[64 * 1024];
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (stream.avail_in == 0 && size != 0) {
      stream.avail_in = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
      size -= stream.avail_in;
    }
    stream.next_out = scratch;
    stream.avail_out = static_cast<uInt>(std::min<uint64_t>(sizeof scratch, limit - outcome.produced + 1));
    const uInt offered = stream.avail_out;
    rc = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = offered - stream.avail_out;
    outcome.produced += produced;
    if (!textEnded) {
      const size_t kept = UpToZero(scratch, produced);
      text->append(reinterpret_cast<const char*>(scratch), kept);
      textEnded = kept < produced;
    }
    // A stream that breaks off ends with Z_BUF_ERROR: no progress is left.
    if (outcome.produced > limit) break;
  }
  inflateEnd(&stream);
  outcome.ended = rc == Z_STREAM_END;
  return outcome;
}

bool IsPngTextChunk(const char* type) {
  return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0;
}

void PngTextReader::Take(const char* type, const uint8_t* data, size_t size) {
  if (++chunks_ > kMaxPngTextChunks) return;
  const size_t keyword = UpToZero(data, size);
  std::string key(reinterpret_cast<const char*>(data), keyword);
  // Where the text starts, whether it is compressed; a chunk that holds no
  // text returns early.
  size_t at = 0;
  bool compressed = false;
  const bool international = std::memcmp(type, "iTXt", 4) == 0;
  std::string language, translatedKey;
  if (std::memcmp(type, "tEXt", 4) == 0) {
    at = std::min(keyword + 1, size);
  } else {
    if (keyword < 1 || keyword > kMaxKeyword) return;
    if (std::memcmp(type, "zTXt", 4) == 0) {
      // The compression method, then at least one byte of the stream.
      if (keyword + 3 > size || data[keyword + 1] != 0) return;
      at = keyword + 2;
      compressed = true;
    } else {
      // Compression flag and method, language tag, translated keyword.
      if (keyword + 5 > size) return;
      const uint8_t flag = data[keyword + 1], method = data[keyword + 2];
      if (flag > 1 || (flag == 1 && method != 0)) return;
      compressed = flag == 1;
      at = keyword + 3;
      for (std::string* field : {&language, &translatedKey}) {
        if (at < size) *field = Text(data + at, size - at);
        at = (at < size ? at + field->size() : at) + 1;
      }
      if (compressed ? at >= size : at > size) return;
    }
  }
  const uint8_t* text = data + at;
  const size_t length = size - at;
  if (compressed && inflatesNoMore_) return;
  // An international text's language tag and translated keyword are kept
  // with it, and weigh with it.
  const uint64_t named = language.size() + translatedKey.size();
  if (named > left_) return;
  const uint64_t room = left_ - named;
  std::optional<std::string> kept;
  uint64_t weight = length;
  if (compressed) {
    std::string inflated;
    const PngInflation outcome = InflatePngStream(text, length, room, &inflated);
    weight = outcome.produced;
    if (outcome.ended && weight <= room) kept = std::move(inflated);
  } else if (weight <= room) {
    kept = Text(text, length);
  }
  if (weight > room) {
    inflatesNoMore_ = inflatesNoMore_ || compressed;
    return;
  }
  left_ = room - weight;
  if (kept)
    texts_.push_back(PngText{std::move(key), std::move(*kept), international, compressed, std::move(language),
                             std::move(translatedKey)});
}

}  // namespace pvl::imaging
