// Images as the metadata library holds them between a load (or a paste) and
// a save (or a copy): decoded 32-bit RGBA pixels, encoded again on demand
// with the imaging kit's writers (and our own for icons and PSP files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pvl::metadata {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // rows top-down, unpadded

  bool Opaque() const;
};

// Decodes the bytes of any image file the kit reads; nullopt when it cannot.
std::optional<RgbaImage> DecodeImage(const std::string& bytes);

// Encodes in a library format (PVL_LIBFMT_...); nullopt for an unknown
// format or when the writer fails.
std::optional<std::string> EncodeImage(const RgbaImage& image, int32_t libraryFormat);

// Turns (PVL_TURN_...) or flips (PVL_FLIP_...) the pixels; nullopt for an
// unknown operation.
std::optional<RgbaImage> TurnImage(const RgbaImage& image, int32_t operation);

// The library format of the file's content for the formats it writes, or 0.
int32_t LibraryFormatOf(std::string_view bytes);

}  // namespace pvl::metadata
