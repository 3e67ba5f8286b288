#include "platform/metadata/turned_file_check.h"

#include "platform/imaging/gif_frames.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/png_chunk_list.h"
#include "platform/imaging/tiff_codec.h"
#include "platform/metadata/metadata_library.h"

namespace pvl::metadata {
namespace {

// Every page's directory is read as a reader reads it, the last one too.
bool TiffReadsWhole(pvl::imaging::Source& source, uint32_t pages) {
  pvl::imaging::TiffPageWalk walk(source);
  if (!walk.Open()) return false;
  uint32_t read = 1;
  while (walk.Next()) ++read;
  return read == pages;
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

bool TurnedFileReadsWhole(std::string_view file, int32_t libraryFormat, uint32_t pictures) {
  if (libraryFormat == PVL_LIBFMT_PNG) return PngReadsWhole(file);
  if (libraryFormat != PVL_LIBFMT_TIFF && libraryFormat != PVL_LIBFMT_GIF) return true;
  auto source = pvl::imaging::OpenBufferSource(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  if (!source) return false;
  return libraryFormat == PVL_LIBFMT_TIFF ? TiffReadsWhole(*source, pictures) : GifReadsWhole(*source, pictures);
}

}  // namespace pvl::metadata
