// PNG files with chunks of a test's choosing: a chunk framed with its length
// and check sum, inserted after the header chunk of a PNG made elsewhere.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pvl::test {

inline std::string BigEndian32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// One chunk: length, type, data, CRC.
inline std::string PngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return BigEndian32(static_cast<uint32_t>(data.size())) + body + BigEndian32(static_cast<uint32_t>(crc));
}

// The text as one zlib stream, as compressed chunks hold it.
inline std::string Zlib(const std::string& text) {
  uLongf length = compressBound(static_cast<uLong>(text.size()));
  std::string out(length, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), 9);
  out.resize(length);
  return out;
}

// A zlib stream of `size` zero bytes: a few kilobytes that inflate to many
// megabytes.
inline std::string ZlibOfZeros(size_t size) { return Zlib(std::string(size, '\0')); }

// The PNG with the chunks inserted right after its header chunk (IHDR).
inline std::string PngWithChunks(const std::string& png, const std::vector<std::string>& chunks) {
  constexpr size_t kAfterHeader = 8 + 12 + 13;
  std::string out = png.substr(0, kAfterHeader);
  for (const std::string& chunk : chunks) out += chunk;
  return out + png.substr(kAfterHeader);
}

// The PNG with the chunks inserted right before its end chunk (IEND), past
// the image data.
inline std::string PngWithChunksAtEnd(const std::string& png, const std::vector<std::string>& chunks) {
  constexpr size_t kEndChunk = 12;
  std::string out = png.substr(0, png.size() - kEndChunk);
  for (const std::string& chunk : chunks) out += chunk;
  return out + png.substr(png.size() - kEndChunk);
}

// The types of the PNG's chunks, in their order.
inline std::vector<std::string> PngChunkTypes(const std::string& png) {
  std::vector<std::string> types;
  for (size_t at = 8; at + 12 <= png.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
    const uint32_t length = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    types.push_back(png.substr(at + 4, 4));
    at += 12 + uint64_t{length};
  }
  return types;
}

}  // namespace pvl::test
