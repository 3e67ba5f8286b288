// Small value types shared by the imaging kit's operations and its callers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pvl::imaging {

// One palette entry as stored in files and images: blue, green, red and a
// fourth byte (used as the entry's alpha where a format carries one).
struct PaletteEntry {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t fourth = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};
static_assert(sizeof(PaletteEntry) == 4);

// A full palette; zero-filled when made.
using Palette = std::array<PaletteEntry, 256>;

struct Size {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Left, top, right, bottom in pixels from the top-left corner.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Resolution as stored in or read from a file. The unit's numbering is the
// one of the format the record is for (JFIF, pHYs, TIFF ResolutionUnit ...),
// as each operation says.
struct Density {
  double x = 0;
  double y = 0;
  int32_t unit = 0;
};

// Colours travel as 0x00BBGGRR numbers (red in the low byte).
constexpr uint8_t RedOf(uint32_t colour) { return static_cast<uint8_t>(colour); }
constexpr uint8_t GreenOf(uint32_t colour) { return static_cast<uint8_t>(colour >> 8); }
constexpr uint8_t BlueOf(uint32_t colour) { return static_cast<uint8_t>(colour >> 16); }
constexpr uint32_t MakeColour(uint8_t red, uint8_t green, uint8_t blue) {
  return uint32_t{red} | (uint32_t{green} << 8) | (uint32_t{blue} << 16);
}
constexpr uint32_t ColourOf(const PaletteEntry& e) { return MakeColour(e.red, e.green, e.blue); }

// Largest image any reader or allocation accepts: a header may claim any
// size, so it is checked against these before memory is taken.
constexpr uint32_t kMaxDimension = 1u << 17;             // pixels per side
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;       // 268 megapixels
constexpr uint64_t kMaxBufferBytes = uint64_t{1} << 30;  // 1 GiB per pixel buffer

// Row size of an unpadded image row; 0 for a depth the kit does not hold.
constexpr size_t RowBytes(uint32_t width, uint32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return (size_t{width} + 7) / 8;
    case 8: return width;
    case 24: return size_t{width} * 3;
    case 32: return size_t{width} * 4;
    default: return 0;
  }
}

// True when an image of this size and depth may be allocated.
constexpr bool SizeAllowed(uint64_t width, uint64_t height, uint32_t bitsPerPixel) {
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) return false;
  if (width * height > kMaxPixels) return false;
  uint64_t row = bitsPerPixel == 1 ? (width + 7) / 8 : width * ((bitsPerPixel + 7) / 8);
  return row * height <= kMaxBufferBytes;
}

}  // namespace pvl::imaging
