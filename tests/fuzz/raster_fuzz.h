// Shared body of the fuzz targets of the raster readers: the input is read
// as a file at every depth a caller may ask for, and every byte of what
// comes back is touched, so that a short buffer shows under AddressSanitizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_types.h"

namespace pvl::fuzz {

inline void Touch(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bits) {
  if (!pixels) return;
  volatile uint8_t sink = 0;
  size_t size = pvl::imaging::RowBytes(width, bits) * height;
  for (size_t i = 0; i < size; ++i) sink = static_cast<uint8_t>(sink ^ pixels[i]);
}

// read(source, width, height, bits, palette) -> GlobalBlock. A picture of
// more than 16 megapixels (legal up to 268) is read at 8 bits only: every
// depth runs the same decoder, and four reads of a picture that large under
// the sanitizers would pass the fuzzer's time limit.
template <typename Read>
void ReadAtEveryDepth(const uint8_t* data, size_t size, Read&& read, bool large = false) {
  static constexpr uint32_t kEvery[] = {32u, 24u, 8u, 1u}, kOne[] = {8u};
  for (uint32_t bits : large ? std::span<const uint32_t>(kOne) : std::span<const uint32_t>(kEvery)) {
    auto source = pvl::imaging::OpenBufferSource(data, size);
    uint32_t width = 0, height = 0;
    pvl::imaging::Palette palette{};
    auto pixels = read(*source, width, height, bits, palette.data());
    Touch(pixels.get(), width, height, bits);
  }
}

// The whole run of a reader with a header, a palette and pixels at every
// depth. dims(source, width, height, bits) reads the header.
template <typename Dims>
void ReadHeaderPaletteAndPixels(const uint8_t* data, size_t size, Dims&& dims,
                                bool (*getPalette)(pvl::imaging::Source&, uint32_t&, pvl::imaging::PaletteEntry*),
                                pvl::imaging::GlobalBlock (*read)(pvl::imaging::Source&, uint32_t&, uint32_t&, uint32_t,
                                                                  pvl::imaging::PaletteEntry*)) {
  bool large = false;
  {
    auto source = pvl::imaging::OpenBufferSource(data, size);
    uint32_t width = 0, height = 0, bits = 0;
    dims(*source, width, height, bits);
    large = uint64_t{width} * height > (uint64_t{1} << 24);
    pvl::imaging::Palette palette{};
    uint32_t paletteSize = 0;
    getPalette(*source, paletteSize, palette.data());
  }
  ReadAtEveryDepth(data, size, read, large);
}

}  // namespace pvl::fuzz
