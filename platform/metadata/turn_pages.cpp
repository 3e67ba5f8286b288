/*
 * Turns files that hold several pictures: it counts a file's TIFF pages or GIF frames, hands a
 * whole GIF to the kit's frame turner, and turns a TIFF's later pages one by one. For a TIFF,
 * AppendTurnedTiffPages walks the source once; each page is decoded to RGBA with its resolution,
 * given its steps by StepsOfPage, turned by TurnBySteps and appended after the pages already in
 * the output. TiffPagesOutOfUpright and DropLaterPages serve the metadata side of such a turn.
 */
#include "platform/metadata/turn_pages.h"

#include <algorithm>
#include <utility>

#include "platform/imaging/gif_frames.h"
#include "platform/imaging/kit_guess.h"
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

// Each operation other than the three named cases becomes a horizontal flip.
pvl::imaging::GifFrameTurn GifTurnOf(int32_t operation) {
  switch (operation) {
    case PVL_TURN_CLOCKWISE: return pvl::imaging::GifFrameTurn::kClockwise;
    case PVL_TURN_COUNTERCLOCKWISE: return pvl::imaging::GifFrameTurn::kCounterClockwise;
    case PVL_FLIP_VERTICAL: return pvl::imaging::GifFrameTurn::kFlipVertical;
    default: return pvl::imaging::GifFrameTurn::kFlipHorizontal;
  }
}

// The page the walk stands on, decoded as the first page of a turn is
// (32-bit RGBA), with its resolution.
std::optional<RgbaImage> ReadTiffPage(pvl::imaging::TiffPageWalk& walk, pvl::imaging::Density& density) {
  uint32_t width = 0, height = 0, bits = 0;
  walk.Header(width, height, bits, &density);
  RgbaImage image;
  // Read fills the image's own width and height at 32 bits a pixel; a null block or a zero side
  // means the page did not decode.
  pvl::imaging::GlobalBlock pixels = walk.Read(image.width, image.height, 32, nullptr);
  if (!pixels || image.width == 0 || image.height == 0) return std::nullopt;
  // The size is worked in size_t: 40000 by 40000 by 4 is 6.4 billion bytes, past what 32 bits
  // hold.
  image.rgba = RgbaBytes(std::move(pixels), size_t{image.width} * image.height * 4);
  return image;
}

// Writes the page as the first page of a turned TIFF is written: RGB when
// it is opaque, else RGBA, LZW-compressed.
bool AppendPage(pvl::imaging::TiffPageAppender& file, RgbaImage image, const pvl::imaging::Density& density) {
  constexpr int32_t kLzw = 5;
  const uint32_t width = image.width, height = image.height;
  if (!image.Opaque())
    return file.Append(image.rgba.data(), width, height, 32, size_t{width} * 4, nullptr, kLzw, density) == 0;
  // Opaque pixels are packed to RGB within their own block, so a 100-pixel row takes 300 bytes
  // instead of 400.
  PackRgbInPlace(image.rgba);
  return file.Append(image.rgba.data(), width, height, 24, size_t{width} * 3, nullptr, kLzw, density) == 0;
}

bool Turns(uint16_t orientation) { return UprightStepsFor(orientation).first != -1; }

}  // namespace

uint32_t PictureCountOf(std::string_view file, int32_t libraryFormat) {
  auto source = SourceOf(file);
  if (!source) return 0;
  if (libraryFormat == PVL_LIBFMT_TIFF) {
    // A file libtiff cannot walk is read as far as it goes, as it always was.
    const int32_t pages = IS40_GetTIFFPageCount(*source);
    // A count below 2, whatever its cause, is taken as one page.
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

PVLUprightSteps StepsOfPage(int32_t operation, uint16_t orientation) {
  // Any other operation is a single step, with -1 marking no second one.
  return operation == PVL_UPRIGHT_EACH_PAGE ? UprightStepsFor(orientation) : PVLUprightSteps{operation, -1};
}

std::optional<RgbaImage> TurnBySteps(RgbaImage image, PVLUprightSteps steps, pvl::imaging::Density& density) {
  for (const int32_t step : {steps.first, steps.then}) {
    if (step == -1) continue;
    auto turned = TurnImage(std::move(image), step);
    if (!turned) return std::nullopt;
    image = std::move(*turned);
    // A quarter turn swaps the resolutions, so a page of 300 by 150 turned clockwise comes out 150
    // by 300.
    if (step == PVL_TURN_CLOCKWISE || step == PVL_TURN_COUNTERCLOCKWISE) std::swap(density.x, density.y);
  }
  return image;
}

bool AppendTurnedTiffPages(std::string& file, std::string_view source, uint32_t pages, int32_t operation) {
  auto bytes = SourceOf(source);
  if (!bytes) return false;
  pvl::imaging::TiffPageWalk walk(*bytes);
  if (!walk.Open()) return false;
  pvl::imaging::TiffPageAppender appender(file);
  // Counting starts at 1 because the first page is written elsewhere; with pages = 3 the walk
  // moves on twice and appends pages 2 and 3.
  for (uint32_t page = 1; page < pages; ++page) {
    if (!walk.Next()) return false;
    pvl::imaging::Density density;
    auto image = ReadTiffPage(walk, density);
    if (!image) return false;
    auto turned = TurnBySteps(std::move(*image), StepsOfPage(operation, walk.Orientation()), density);
    if (!turned || !AppendPage(appender, std::move(*turned), density)) return false;
  }
  return true;
}

bool TiffPagesOutOfUpright(pvl::imaging::Source& source) {
  if (IS40_GuessFileType(source) != pvl::imaging::kFileTIFF) return false;
  pvl::imaging::TiffPageWalk walk(source);
  if (!walk.Open()) return false;
  uint32_t pages = 0;
  bool outOfUpright = false;
  // The page the walk opens on is counted before Next is tried, so a one-page TIFF gives 1 and
  // returns false.
  do {
    ++pages;
    outOfUpright = outOfUpright || Turns(walk.Orientation());
  } while (walk.Next());
  return outOfUpright && pages > 1;
}

void DropLaterPages(Exiv2::ExifData& exif) {
  // exiv2 names the directories after the first one of a TIFF by these groups.
  for (auto it = exif.begin(); it != exif.end();) {
    // The iterator erase returns is kept, so that no entry is skipped while entries are removed.
    const std::string group = it->groupName();
    if (group == "Thumbnail" || group == "Image2" || group == "Image3")
      it = exif.erase(it);
    else
      ++it;
  }
}

}  // namespace pvl::metadata
