/*
 * Turns encoded image bytes into an RGBA picture, rotates or flips it, and encodes it again in a
 * chosen library format. DecodeImage and LibraryFormatOf both read from a buffer source over the
 * caller's bytes. TurnImage works on the RgbaImage that DecodeImage gives. EncodeImage and
 * EncodeImageUsingUp first check that the pixel block matches width × height × 4. They then use
 * WantsRgb to decide whether the writer gets RGB rows or the RGBA block, and Encode collects the
 * writer's output in a StringDest. RgbaBytes keeps its pixels in a global block, which
 * PackRgbInPlace can reuse to hold RGB rows.
 */
#include "platform/metadata/session_image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/imaging/gif_codec.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/kit_guess.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/pixel_view.h"
#include "platform/imaging/png_codec.h"
#include "platform/imaging/quantize.h"
#include "platform/imaging/raster_formats.h"
#include "platform/imaging/read_image.h"
#include "platform/imaging/rotate.h"
#include "platform/imaging/tiff_codec.h"
#include "platform/metadata/icon_writers.h"
#include "platform/metadata/metadata_library.h"

namespace pvl::metadata {

using pvl::imaging::Density;
using pvl::imaging::PaletteEntry;

void RgbaBytes::resize(size_t size) {
  // Takes a new block of the given size rather than growing the old one, so earlier bytes are not
  // carried over; the assign overloads fill it afterwards.
  block_ = pvl::imaging::AllocGlobalBlock(size);
  // A null block counts as a failure only for a nonzero size; an empty buffer may have no block at
  // all.
  if (size != 0 && !block_) throw std::bad_alloc();
  size_ = size;
}

void RgbaBytes::assign(size_t size, uint8_t value) {
  resize(size);
  std::fill(begin(), end(), value);
}

void RgbaBytes::assign(const uint8_t* first, const uint8_t* last) {
  resize(static_cast<size_t>(last - first));
  std::copy(first, last, begin());
}

bool RgbaBytes::operator==(const std::vector<uint8_t>& other) const {
  return size_ == other.size() && std::equal(begin(), end(), other.begin());
}

bool RgbaImage::Opaque() const {
  // Alpha is every fourth byte starting at index 3; an image with no pixels counts as opaque.
  for (size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return false;
  return true;
}

std::optional<RgbaImage> DecodeImage(const std::string& bytes) {
  auto source = pvl::imaging::OpenBufferSource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!source) return std::nullopt;
  RgbaImage image;
  pvl::imaging::GlobalBlock pixels = IS40_ReadImage(*source, image.width, image.height, true);
  // A zero width or height is a failure even when pixels came back, so every image returned has at
  // least one pixel.
  if (!pixels || image.width == 0 || image.height == 0) return std::nullopt;
  // The size is computed in size_t so that width × height × 4 cannot wrap in 32 bits.
  image.rgba = RgbaBytes(std::move(pixels), static_cast<size_t>(image.width) * image.height * 4);
  return image;
}

int32_t LibraryFormatOf(std::string_view bytes) {
  auto source = pvl::imaging::OpenBufferSource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // 0 stands for bytes that cannot be opened as well as for any guessed type missing from the
  // switch.
  if (!source) return 0;
  switch (IS40_GuessFileType(*source)) {
    case pvl::imaging::kFileBMP: return PVL_LIBFMT_BMP;
    case pvl::imaging::kFileGIF: return PVL_LIBFMT_GIF;
    case pvl::imaging::kFileJPG: return PVL_LIBFMT_JPEG;
    case pvl::imaging::kFilePNG: return PVL_LIBFMT_PNG;
    case pvl::imaging::kFileTIFF: return PVL_LIBFMT_TIFF;
    case pvl::imaging::kFilePSD: return PVL_LIBFMT_PSD;
    case pvl::imaging::kFileTGA: return PVL_LIBFMT_TGA;
    default: return 0;
  }
}

// Packs RGBA into RGB within the same bytes: each write lands at or before
// what is still to be read.
void PackRgbInPlace(RgbaBytes& rgba) {
  uint8_t* bytes = rgba.data();
  const size_t pixels = rgba.size() / 4;
  // Pixel i reads bytes 4i..4i+2 and writes 3i..3i+2, which never lie past its reads; for example,
  // pixel 1 reads 4..6 and writes 3..5, so no unread byte is overwritten.
  for (size_t i = 0; i < pixels; ++i) {
    bytes[i * 3] = bytes[i * 4];
    bytes[i * 3 + 1] = bytes[i * 4 + 1];
    bytes[i * 3 + 2] = bytes[i * 4 + 2];
  }
  // Keeps the same block and shortens the size to three bytes per pixel.
  rgba.shrink(pixels * 3);
}

namespace {

std::vector<uint8_t> Rgb(const RgbaImage& image) {
  std::vector<uint8_t> rgb;
  rgb.reserve(image.rgba.size() / 4 * 3);
  // Copies the first three bytes of each four and drops alpha.
  for (size_t i = 0; i < image.rgba.size(); i += 4) rgb.insert(rgb.end(), &image.rgba[i], &image.rgba[i] + 3);
  return rgb;
}

// Collects a writer's bytes straight in the string the caller gets.
class StringDest final : public pvl::imaging::Dest {
 public:
  explicit StringDest(size_t expected) { bytes_.reserve(expected); }
  bool Write(const void* data, size_t size) override {
    if (size == 0) return true;
    // When the writer has not seeked back, new bytes are appended; after a Seek, they overwrite
    // existing bytes in place.
    if (position_ == bytes_.size()) {
      bytes_.append(static_cast<const char*>(data), size);  // the usual case: nothing zeroed first
    } else {
      // A write running past the end grows the string, and a gap left by seeking beyond the end is
      // zero-filled by resize.
      if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
      std::memcpy(bytes_.data() + position_, data, size);
    }
    position_ += size;
    return true;
  }
  bool Seek(int64_t offset, int origin) override {
    // Origin 1 is relative to the current position, 2 to the end, and anything else to the start;
    // a result below zero is refused and the position stays unchanged.
    const int64_t base = origin == 1 ? static_cast<int64_t>(position_)
                         : origin == 2 ? static_cast<int64_t>(bytes_.size()) : 0;
    if (base + offset < 0) return false;
    position_ = static_cast<size_t>(base + offset);
    return true;
  }
  int64_t Tell() override { return static_cast<int64_t>(position_); }
  // Appending to the string cannot fail here; an allocation failure would throw instead.
  bool Failed() const override { return false; }
  std::string& Bytes() { return bytes_; }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

// GIF: palette indices; fully transparent pixels share one transparent entry.
int32_t WriteGif(pvl::imaging::Dest& dest, const RgbaImage& image) {
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  std::vector<uint8_t> indices(pixels);
  PaletteEntry palette[256] = {};
  uint32_t used = 0;
  int32_t transparent = -1;
  if (image.Opaque()) {
    const auto rgb = Rgb(image);
    // Any failure of the quantizer is returned as 1, which Encode treats as an error.
    if (!IS40_QuantizeRGBTo8Bit(rgb.data(), image.width, image.height, indices.data(), palette, &used)) return 1;
  } else {
    // Quantize the visible pixels to 255 colours and give the others index 255.
    std::vector<uint8_t> rgb = Rgb(image);
    if (!IS40_QuantizeRGBTo8Bit(rgb.data(), image.width, image.height, indices.data(), palette, &used)) return 1;
    // When all 256 entries are used, none is free for transparency. The visible pixels are cut
    // down to 255 colours, and each pixel is mapped to its nearest entry by squared RGB distance.
    if (used >= 256) {
      std::vector<uint8_t> visible;
      for (size_t i = 0; i < pixels; ++i)
        if (image.rgba[i * 4 + 3] != 0) visible.insert(visible.end(), &rgb[i * 3], &rgb[i * 3] + 3);
      used = pvl::imaging::MedianCutPalette(visible.data(), visible.size() / 3, 3, 255, palette);
      for (size_t i = 0; i < pixels; ++i) {
        uint32_t best = 0, bestDistance = UINT32_MAX;
        for (uint32_t p = 0; p < used; ++p) {
          const int dr = rgb[i * 3] - palette[p].red, dg = rgb[i * 3 + 1] - palette[p].green,
                    db = rgb[i * 3 + 2] - palette[p].blue;
          const uint32_t d = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
          if (d < bestDistance) best = p, bestDistance = d;
        }
        indices[i] = static_cast<uint8_t>(best);
      }
    }
    // The first unused entry becomes the transparent one. For example, with 40 colours used it is
    // index 40, and after the median cut it is 255.
    transparent = static_cast<int32_t>(std::min<uint32_t>(used, 255));
    // A value-initialised entry, so the transparent slot holds zero colour.
    palette[transparent] = PaletteEntry{};
    for (size_t i = 0; i < pixels; ++i)
      if (image.rgba[i * 4 + 3] == 0) indices[i] = static_cast<uint8_t>(transparent);
  }
  return IS40_WriteGIF(dest, indices.data(), image.width, image.height, image.width, 0, transparent, 8, palette);
}

}  // namespace

namespace {

// Whether the writer of the format takes RGB rows from this image (else
// RGBA, or its own conversion).
bool WantsRgb(int32_t libraryFormat, bool opaque) {
  // JPEG, BMP and PSD always get RGB rows; PNG, TGA and TIFF get them only when opaque, and take
  // RGBA otherwise. Other formats, GIF included, take the RGBA image.
  switch (libraryFormat) {
    case PVL_LIBFMT_JPEG:
    case PVL_LIBFMT_BMP:
    case PVL_LIBFMT_PSD: return true;
    case PVL_LIBFMT_PNG:
    case PVL_LIBFMT_TGA:
    case PVL_LIBFMT_TIFF: return opaque;
    default: return false;
  }
}

// The writers' work: rgb holds the image's pixels as RGB rows where
// WantsRgb says so.
std::optional<std::string> Encode(const RgbaImage& image, const uint8_t* rgb, bool opaque, int32_t libraryFormat,
                                  const Density& tiffDensity = {}) {
  // ICO and PSP are encoded from the RGBA block by their own writers and do not use StringDest.
  if (libraryFormat == PVL_LIBFMT_ICO) return EncodeIco(image.rgba.data(), image.width, image.height);
  if (libraryFormat == PVL_LIBFMT_PSP) return EncodePsp(image.rgba.data(), image.width, image.height);

  // Uncompressed formats are about as large as their pixels.
  const bool raw = libraryFormat == PVL_LIBFMT_BMP || libraryFormat == PVL_LIBFMT_TGA || libraryFormat == PVL_LIBFMT_PSD;
  // Uncompressed formats reserve their three bytes per pixel plus 64 KiB up front; other formats
  // start at 64 KiB and grow as needed.
  StringDest dest(raw ? size_t{image.width} * image.height * 3 + 65536 : 65536);
  const Density none{};
  int32_t rc = 1;
  switch (libraryFormat) {
    case PVL_LIBFMT_JPEG:
      IS40_ClearJPGOutputMarkers();
      IS40_ClearJPGOutputText();
      rc = IS40_WriteJPG(dest, rgb, image.width, image.height, 24, size_t{image.width} * 3, 90, none, false);
      break;
    case PVL_LIBFMT_PNG:
      IS40_ClearPNGOutputText();
      rc = opaque ? IS40_WritePNG(dest, rgb, image.width, image.height, 8, size_t{image.width} * 3, 0,
                                  nullptr, kPngRGB, 0, none, 0)
                  : IS40_WritePNG(dest, image.rgba.data(), image.width, image.height, 8, size_t{image.width} * 4, 0,
                                  nullptr, kPngRGBA, 0, none, 0);
      break;
    case PVL_LIBFMT_BMP:
      rc = IS40_WriteBMP(dest, rgb, image.width, image.height, 24, size_t{image.width} * 3, 0, nullptr,
                         none, 0);
      break;
    case PVL_LIBFMT_TGA:
      rc = opaque ? IS40_WriteTGA(dest, rgb, image.width, image.height, 24, size_t{image.width} * 3, nullptr)
                  : IS40_WriteTGA(dest, image.rgba.data(), image.width, image.height, 32, size_t{image.width} * 4,
                                  nullptr);
      break;
    case PVL_LIBFMT_TIFF:
      // LZW: lossless and read everywhere.
      rc = opaque ? IS40_WriteTIFF(dest, rgb, image.width, image.height, 24, size_t{image.width} * 3, nullptr,
                                   5, tiffDensity)
                  : IS40_WriteTIFF(dest, image.rgba.data(), image.width, image.height, 32, size_t{image.width} * 4,
                                   nullptr, 5, tiffDensity);
      break;
    case PVL_LIBFMT_PSD:
      rc = IS40_WritePSD(dest, rgb, image.width, image.height, 24, size_t{image.width} * 3, nullptr);
      break;
    case PVL_LIBFMT_GIF:
      rc = WriteGif(dest, image);
      break;
    default:
      return std::nullopt;
  }
  // Any nonzero result from a writer drops the whole output, even if bytes were already written.
  if (rc != 0) return std::nullopt;
  return std::move(dest.Bytes());
}

bool Encodable(const RgbaImage& image) {
  // The writers read width × height pixels from the block, so a block of any other size is refused
  // before they run.
  return image.width != 0 && image.height != 0 && image.rgba.size() == size_t{image.width} * image.height * 4;
}

}  // namespace

std::optional<std::string> EncodeImage(const RgbaImage& image, int32_t libraryFormat) {
  if (!Encodable(image)) return std::nullopt;
  const bool opaque = image.Opaque();
  std::vector<uint8_t> rgb;
  if (WantsRgb(libraryFormat, opaque)) rgb = Rgb(image);
  return Encode(image, rgb.data(), opaque, libraryFormat);
}

std::optional<std::string> EncodeImageUsingUp(RgbaImage image, int32_t libraryFormat, const Density& tiffDensity) {
  if (!Encodable(image)) return std::nullopt;
  const bool opaque = image.Opaque();
  // Formats that take RGBA get the image untouched.
  if (!WantsRgb(libraryFormat, opaque)) return Encode(image, nullptr, opaque, libraryFormat, tiffDensity);
  // Packed, the block holds RGB rows; the RGBA view of it is gone.
  RgbaBytes rgb = std::move(image.rgba);
  PackRgbInPlace(rgb);
  image.rgba = RgbaBytes();
  return Encode(image, rgb.data(), opaque, libraryFormat, tiffDensity);
}

std::optional<RgbaImage> TurnImage(RgbaImage image, int32_t operation) {
  const uint32_t w = image.width, h = image.height;
  RgbaImage out;
  switch (operation) {
    case PVL_TURN_CLOCKWISE:
    case PVL_TURN_COUNTERCLOCKWISE: {
      // Width and height exchange places; the output block is the same size because the pixel
      // count is unchanged.
      out.width = h, out.height = w;
      out.rgba.resize(image.rgba.size());
      const auto src = pvl::imaging::WholeImage(image.rgba.data(), w, h, 32);
      const auto dst = pvl::imaging::WholeImage(out.rgba.data(), h, w, 32);
      // Clockwise maps to 90 and counterclockwise to 270; a nonzero result from the rotation gives
      // nullopt.
      if (pvl::imaging::RotateQuarterTurns(src, dst, operation == PVL_TURN_CLOCKWISE ? 90 : 270) != 0)
        return std::nullopt;
      return out;
    }
    case PVL_FLIP_VERTICAL: {
      out = std::move(image);
      const size_t row = size_t{w} * 4;
      // Swaps row y with row h−1−y for the top half only; with h = 5, rows 0↔4 and 1↔3 swap and
      // row 2 stays in place.
      for (uint32_t y = 0; y < h / 2; ++y)
        std::swap_ranges(out.rgba.begin() + y * row, out.rgba.begin() + (y + 1) * row,
                         out.rgba.begin() + (h - 1 - y) * row);
      return out;
    }
    case PVL_FLIP_HORIZONTAL: {
      out = std::move(image);
      for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = out.rgba.data() + size_t{y} * w * 4;
        // Swaps whole 4-byte pixels x and w−1−x in each row; the middle pixel of an odd width
        // stays where it is.
        for (uint32_t x = 0; x < w / 2; ++x) std::swap_ranges(row + x * 4, row + x * 4 + 4, row + (w - 1 - x) * 4);
      }
      return out;
    }
    default:
      // Any other operation code gives nullopt, and the moved-in image is dropped.
      return std::nullopt;
  }
}

}  // namespace pvl::metadata
