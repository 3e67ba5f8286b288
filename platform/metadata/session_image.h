// Images as the metadata library holds them between a load (or a paste) and
// a save (or a copy): decoded 32-bit RGBA pixels, encoded again on demand
// with the imaging kit's writers (and our own for icons and PSP files).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/kit_memory.h"
#include "platform/imaging/kit_types.h"

namespace pvl::metadata {

// The pixel bytes of an image: the block a reader handed out, adopted as it
// is rather than copied, with the few vector operations the library needs.
class RgbaBytes {
 public:
  RgbaBytes() = default;
  RgbaBytes(pvl::imaging::GlobalBlock block, size_t size) : block_(std::move(block)), size_(block_ ? size : 0) {}
  RgbaBytes(const RgbaBytes& other) { assign(other.begin(), other.end()); }
  RgbaBytes& operator=(const RgbaBytes& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  RgbaBytes(RgbaBytes&&) noexcept = default;
  RgbaBytes& operator=(RgbaBytes&&) noexcept = default;

  uint8_t* data() { return block_.get(); }
  const uint8_t* data() const { return block_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t i) { return block_.get()[i]; }
  const uint8_t& operator[](size_t i) const { return block_.get()[i]; }

  // A new block of size bytes, each set to value (uninitialised for resize).
  void resize(size_t size);
  void assign(size_t size, uint8_t value);
  void assign(const uint8_t* first, const uint8_t* last);
  // Gives up the bytes past size (the block keeps its size).
  void shrink(size_t size) { size_ = std::min(size, size_); }

  bool operator==(const std::vector<uint8_t>& other) const;

 private:
  pvl::imaging::GlobalBlock block_;
  size_t size_ = 0;
};

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  RgbaBytes rgba;  // rows top-down, unpadded

  bool Opaque() const;
};

// Decodes the bytes of any image file the kit reads; nullopt when it cannot.
std::optional<RgbaImage> DecodeImage(const std::string& bytes);

// Encodes in a library format (PVL_LIBFMT_...); nullopt for an unknown
// format or when the writer fails.
std::optional<std::string> EncodeImage(const RgbaImage& image, int32_t libraryFormat);
// The same, using up the image: its own block serves as the writer's input
// where the writer wants other pixels than RGBA, so that the picture is not
// held twice. A TIFF is written with the resolution given.
std::optional<std::string> EncodeImageUsingUp(RgbaImage image, int32_t libraryFormat,
                                              const pvl::imaging::Density& tiffDensity = {});

// Packs the RGBA bytes into RGB rows within the same block.
void PackRgbInPlace(RgbaBytes& rgba);

// Turns (PVL_TURN_...) or flips (PVL_FLIP_...) the pixels; nullopt for an
// unknown operation. The image is given up: a flip works in place, a turn
// releases it as soon as its turned copy is made.
std::optional<RgbaImage> TurnImage(RgbaImage image, int32_t operation);

// The library format of the file's content for the formats it writes, or 0.
int32_t LibraryFormatOf(std::string_view bytes);

}  // namespace pvl::metadata
