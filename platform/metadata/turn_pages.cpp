#include "platform/metadata/turn_pages.h"

#include <algorithm>
#include <utility>

#include "platform/imaging/gif_frames.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_types.h"
#include "platform/imaging/tiff_codec.h"
#include "platform/metadata/metadata_library.h"
#include "platform/metadata/session_image.h"

namespace pvl::metadata {
namespace {

pvl::imaging::SourcePtr SourceOf(std::string_view bytes) {
  return pvl::imaging::OpenBufferSource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

pvl::imaging::GifFrameTurn GifTurnOf(int32_t operation) {
  switch (operation) {
    case PVL_TURN_CLOCKWISE: return pvl::imaging::GifFrameTurn::kClockwise;
    case PVL_TURN_COUNTERCLOCKWISE: return pvl::imaging::GifFrameTurn::kCounterClockwise;
    case PVL_FLIP_VERTICAL: return pvl::imaging::GifFrameTurn::kFlipVertical;
    default: return pvl::imaging::GifFrameTurn::kFlipHorizontal;
  }
}

// One page of the TIFF, decoded as the first page of a turn is (32-bit
// RGBA), with its resolution.
std::optional<RgbaImage> ReadTiffPage(std::string_view file, uint32_t page, pvl::imaging::Density& density) {
  auto source = SourceOf(file);
  if (!source) return std::nullopt;
  uint32_t width = 0, height = 0, bits = 0;
  if (!IS40_GetTIFFDims(*source, static_cast<int32_t>(page), width, height, bits, &density)) density = {};
  RgbaImage image;
  pvl::imaging::GlobalBlock pixels = IS40_ReadTIFF(*source, image.width, image.height, 32, nullptr,
                                                   static_cast<int32_t>(page));
  if (!pixels || image.width == 0 || image.height == 0) return std::nullopt;
  image.rgba = RgbaBytes(std::move(pixels), size_t{image.width} * image.height * 4);
  return image;
}

// Writes the page as the first page of a turned TIFF is written: RGB when
// it is opaque, else RGBA, LZW-compressed.
bool AppendPage(std::string& file, RgbaImage image, const pvl::imaging::Density& density) {
  constexpr int32_t kLzw = 5;
  const uint32_t width = image.width, height = image.height;
  if (!image.Opaque())
    return IS40_AppendTIFFPage(file, image.rgba.data(), width, height, 32, size_t{width} * 4, nullptr, kLzw,
                               density) == 0;
  PackRgbInPlace(image.rgba);
  return IS40_AppendTIFFPage(file, image.rgba.data(), width, height, 24, size_t{width} * 3, nullptr, kLzw, density) == 0;
}

}  // namespace

uint32_t PictureCountOf(std::string_view file, int32_t libraryFormat) {
  auto source = SourceOf(file);
  if (!source) return 0;
  if (libraryFormat == PVL_LIBFMT_TIFF) {
    // A file libtiff cannot walk is read as far as it goes, as it always was.
    const int32_t pages = IS40_GetTIFFPageCount(*source);
    return pages > 1 ? static_cast<uint32_t>(pages) : 1;
  }
  if (libraryFormat == PVL_LIBFMT_GIF) {
    const pvl::imaging::GifFrameCount count = pvl::imaging::CountGifFrames(*source);
    // A damaged single frame is read as far as it goes, as it always was.
    return count.damaged && count.frames > 1 ? 0 : std::max<uint32_t>(count.frames, 1);
  }
  return 1;
}

std::optional<std::string> TurnGifFrames(std::string_view file, int32_t operation) {
  auto source = SourceOf(file);
  if (!source) return std::nullopt;
  pvl::imaging::MemoryDest dest;
  if (pvl::imaging::TurnGifFrames(*source, dest, GifTurnOf(operation)) != 0) return std::nullopt;
  return std::string(dest.Bytes().begin(), dest.Bytes().end());
}

bool AppendTurnedTiffPages(std::string& file, std::string_view source, uint32_t pages, int32_t operation) {
  for (uint32_t page = 1; page < pages; ++page) {
    pvl::imaging::Density density;
    auto image = ReadTiffPage(source, page, density);
    if (!image) return false;
    auto turned = TurnImage(std::move(*image), operation);
    if (!turned) return false;
    if (operation == PVL_TURN_CLOCKWISE || operation == PVL_TURN_COUNTERCLOCKWISE) std::swap(density.x, density.y);
    if (!AppendPage(file, std::move(*turned), density)) return false;
  }
  return true;
}

bool LosesTiffPages(std::string_view before, std::string_view after) {
  if (LibraryFormatOf(before) != PVL_LIBFMT_TIFF) return false;
  return PictureCountOf(after, PVL_LIBFMT_TIFF) < PictureCountOf(before, PVL_LIBFMT_TIFF);
}

void DropLaterPages(Exiv2::ExifData& exif) {
  // exiv2 names the directories after the first one of a TIFF by these groups.
  for (auto it = exif.begin(); it != exif.end();) {
    const std::string group = it->groupName();
    if (group == "Thumbnail" || group == "Image2" || group == "Image3")
      it = exif.erase(it);
    else
      ++it;
  }
}

}  // namespace pvl::metadata
