/*
 * Splits PNG bytes into chunk views and frames new chunks. ListPngChunks walks length-prefixed
 * chunks after the signature until IEND, each view pointing into the caller's bytes, so those
 * bytes must outlive the views; CheckSumHolds and FramePngChunk compute the same CRC over type
 * then data.
 */
#include "platform/imaging/png_chunk_list.h"

#include <zlib.h>

#include <algorithm>

namespace pvl::imaging {
namespace {

// zlib takes at most a uInt of bytes a call.
uLong Crc(uLong crc, std::string_view bytes) {
  while (!bytes.empty()) {
    // Feeding at most 2^30 bytes per call, the running CRC of a longer view matches one computed
    // in a single pass.
    const size_t step = std::min<size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(step));
    bytes.remove_prefix(step);
  }
  return crc;
}

std::string BigEndian32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

}  // namespace

uint32_t PngUint32(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool PngChunkView::CheckSumHolds() const {
  const uLong crc = Crc(Crc(crc32(0, nullptr, 0), type), data);
  // The last four bytes of whole are the stored CRC, compared as a big-endian number.
  return PngUint32(whole.substr(whole.size() - 4)) == static_cast<uint32_t>(crc);
}

std::optional<std::vector<PngChunkView>> ListPngChunks(std::string_view file) {
  if (!file.starts_with(kPngSignature)) return std::nullopt;
  std::vector<PngChunkView> chunks;
  // Every chunk needs at least 12 bytes for length, type and CRC; when fewer remain before an IEND
  // the list is nullopt.
  for (size_t at = kPngSignature.size(); file.size() - at >= 12;) {
    const uint32_t length = PngUint32(file.substr(at));
    // The format caps a length at 2^31 - 1.
    if (length > 0x7FFFFFFF || length > file.size() - at - 12) return std::nullopt;
    const PngChunkView chunk{file.substr(at + 4, 4), file.substr(at + 8, length), file.substr(at, size_t{length} + 12)};
    chunks.push_back(chunk);
    if (chunk.Is("IEND")) return chunks;
    at += chunk.whole.size();
  }
  return std::nullopt;
}

std::string FramePngChunk(std::string_view type, std::string_view data) {
  std::string chunk = BigEndian32(static_cast<uint32_t>(data.size()));
  chunk.append(type).append(data);
  chunk += BigEndian32(static_cast<uint32_t>(Crc(Crc(crc32(0, nullptr, 0), type), data)));
  return chunk;
}

}  // namespace pvl::imaging
