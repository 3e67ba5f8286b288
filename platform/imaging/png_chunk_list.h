// The chunks of a PNG file as views into its bytes, and new chunks framed
// with their length and check sum: what works that move whole chunks from
// one file into another need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pvl::imaging {

inline constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1A\n", 8};

struct PngChunkView {
  std::string_view type;   // the four type letters
  std::string_view data;   // what the length counts
  std::string_view whole;  // length, type, data and check sum, as stored

  bool Is(std::string_view name) const { return type == name; }
  // An ancillary chunk has a small first letter; a reader may pass it over.
  bool Ancillary() const { return (static_cast<unsigned char>(type[0]) & 0x20) != 0; }
  // The format's mark of a chunk that an editor which changed the image
  // data may still copy without knowing it.
  bool SafeToCopy() const { return (static_cast<unsigned char>(type[3]) & 0x20) != 0; }
  // Whether the stored check sum is that of type and data.
  bool CheckSumHolds() const;
};

// The chunks from the header to the end chunk, both included; nullopt when
// the bytes are no PNG or the list does not reach an end chunk whole.
// Bytes after the end chunk are no part of it.
std::optional<std::vector<PngChunkView>> ListPngChunks(std::string_view file);

// A chunk of the type holding the data, framed for a file.
std::string FramePngChunk(std::string_view type, std::string_view data);

// The big-endian 32-bit number at the start of the bytes (four at least).
uint32_t PngUint32(std::string_view bytes);

}  // namespace pvl::imaging
