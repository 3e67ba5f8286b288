// Writers for the two formats the metadata library saves that the imaging
// kit has no writer for: Windows icons (ICO) and Paint Shop Pro images (PSP).
// Both take 32-bit RGBA pixels, rows top-down and unpadded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pvl::metadata {

// One 32-bit image in an icon directory. Icons hold at most 256 x 256
// pixels; larger images give nullopt.
std::optional<std::string> EncodeIco(const uint8_t* rgba, uint32_t width, uint32_t height);

// A Paint Shop Pro file of format version 3.0: general image attributes and
// one normal 24-bit raster layer whose red, green and blue channels are
// deflate-compressed; a transparency mask channel is added when any pixel is
// not opaque.
std::optional<std::string> EncodePsp(const uint8_t* rgba, uint32_t width, uint32_t height);

}  // namespace pvl::metadata
