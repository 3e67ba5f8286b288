#include "platform/metadata/turned_file_check.h"

#include "platform/imaging/gif_frames.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/png_chunk_list.h"
#include "platform/imaging/tiff_codec.h"
#include "platform/imaging/tiff_ifd.h"
#include "platform/metadata/metadata_library.h"

namespace pvl::metadata {
namespace {

constexpr uint32_t kExifIfd = 34665, kGpsIfd = 34853;

// Whether the directory at `offset` of a classic TIFF reads as libtiff
// reads an EXIF or GPS directory: its entries lie in the file, and there
// are some, but no more than libtiff takes for a directory. Their values
// are not read: entries may share one value thousands of times, and
// libtiff passes over one it cannot read.
bool SubDirectoryReads(std::string_view file, uint64_t offset) {
  constexpr uint32_t kMostEntries = 4096;
  const pvl::imaging::TiffIfdReader r{reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                      !file.empty() && file[0] == 'M'};
  if (!r.Has(offset, 2)) return false;
  const uint32_t count = r.U16(static_cast<size_t>(offset));
  return count != 0 && count <= kMostEntries && r.Has(offset + 2, uint64_t{count} * 12);
}

// Every page's directory is read as a reader reads it, the last one too,
// and with `subDirectories` the EXIF and GPS directories each page points
// to. The pages read.
uint32_t TiffPagesRead(std::string_view file, pvl::imaging::Source& source, bool subDirectories) {
  pvl::imaging::TiffPageWalk walk(source);
  if (!walk.Open()) return 0;
  uint32_t read = 0;
  do {
    for (const uint32_t tag : {kExifIfd, kGpsIfd}) {
      const uint64_t offset = subDirectories ? walk.SubDirectoryOffset(tag) : 0;
      if (offset != 0 && !SubDirectoryReads(file, offset)) return 0;
    }
    ++read;
  } while (walk.Next());
  return read;
}

pvl::imaging::SourcePtr SourceOf(std::string_view file) {
  return pvl::imaging::OpenBufferSource(reinterpret_cast<const uint8_t*>(file.data()), file.size());
}

// Whether every EXIF and GPS directory of the TIFF reads.
bool TiffSubDirectoriesRead(std::string_view file) {
  auto source = SourceOf(file);
  return source && TiffPagesRead(file, *source, true) != 0;
}

bool GifReadsWhole(pvl::imaging::Source& source, uint32_t frames) {
  const pvl::imaging::GifFrameCount count = pvl::imaging::CountGifFrames(source);
  return !count.damaged && count.frames == frames;
}

// A reader stops at a critical chunk whose check sum fails; an ancillary one
// it passes over, so those are left to it.
bool PngReadsWhole(std::string_view file) {
  const auto chunks = pvl::imaging::ListPngChunks(file);
  if (!chunks || chunks->empty() || !chunks->front().Is("IHDR")) return false;
  bool imageData = false;
  for (const auto& chunk : *chunks) {
    if (!chunk.Ancillary() && !chunk.CheckSumHolds()) return false;
    imageData = imageData || chunk.Is("IDAT");
  }
  return imageData;
}

}  // namespace

bool TurnedFileReadsWhole(std::string_view file, int32_t libraryFormat, uint32_t pictures,
                          std::string_view tiffSource) {
  if (libraryFormat == PVL_LIBFMT_PNG) return PngReadsWhole(file);
  if (libraryFormat != PVL_LIBFMT_TIFF && libraryFormat != PVL_LIBFMT_GIF) return true;
  auto source = SourceOf(file);
  if (!source) return false;
  if (libraryFormat == PVL_LIBFMT_GIF) return GifReadsWhole(*source, pictures);
  if (TiffPagesRead(file, *source, true) == pictures) return true;
  // The source is walked only for a file that fails, to learn whether the
  // damage was the source's own.
  if (tiffSource.empty() || TiffSubDirectoriesRead(tiffSource)) return false;
  auto again = SourceOf(file);
  return again && TiffPagesRead(file, *again, false) == pictures;
}

}  // namespace pvl::metadata
