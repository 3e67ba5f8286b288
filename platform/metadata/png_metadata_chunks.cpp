#include "platform/metadata/png_metadata_chunks.h"

#include <algorithm>
#include <vector>

#include "platform/imaging/png_chunk_list.h"
#include "platform/imaging/png_texts.h"

namespace pvl::metadata {
namespace {

using pvl::imaging::PngChunkView;

bool IsText(const PngChunkView& chunk) { return pvl::imaging::IsPngTextChunk(chunk.type.data()); }

std::string_view KeywordOf(const PngChunkView& chunk) { return chunk.data.substr(0, chunk.data.find('\0')); }

// The texts exiv2 reads its blocks from and writes again, by the start of
// their keyword, as exiv2 tells them.
bool IsExiv2Block(const PngChunkView& chunk) {
  if (!IsText(chunk)) return false;
  const std::string_view keyword = KeywordOf(chunk);
  for (std::string_view block : {"Raw profile type exif", "Raw profile type APP1", "Raw profile type iptc",
                                 "Raw profile type xmp", "XML:com.adobe.xmp"})
    if (keyword.starts_with(block)) return true;
  return false;
}

bool IsDescription(const PngChunkView& chunk) { return IsText(chunk) && KeywordOf(chunk).starts_with("Description"); }

bool IsExifText(const PngChunkView& chunk) {
  const std::string_view keyword = KeywordOf(chunk);
  return IsExiv2Block(chunk) &&
         (keyword.starts_with("Raw profile type exif") || keyword.starts_with("Raw profile type APP1"));
}

// The eXIf chunk holding the EXIF in the byte order of the one it replaces;
// empty for no EXIF.
std::string ExifChunk(const PngChunkView& replaced, const Exiv2::ExifData& exif) {
  if (exif.empty()) return {};
  const Exiv2::ByteOrder order = replaced.data.starts_with("MM") ? Exiv2::bigEndian : Exiv2::littleEndian;
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, order, exif);
  if (blob.empty()) return {};
  return pvl::imaging::FramePngChunk(
      "eXIf", std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
}

}  // namespace

std::string WithPngChunksKept(std::string_view given, std::string written, bool commentCleared,
                              const Exiv2::ExifData& exif) {
  const auto kept = pvl::imaging::ListPngChunks(given);
  const auto wrote = pvl::imaging::ListPngChunks(written);
  if (!kept || !wrote) return written;
  const auto any = [&](bool (*kind)(const PngChunkView&)) { return std::any_of(kept->begin(), kept->end(), kind); };
  const bool givenHasBlocks = any(IsExiv2Block), givenHasDescription = any(IsDescription);
  // The EXIF goes where the file keeps it: in its eXIf chunk, unless it
  // also had it as a text.
  const bool exifChunkOnly = any([](const PngChunkView& c) { return c.Is("eXIf"); }) && !any(IsExifText);
  std::string blocks;
  for (const PngChunkView& chunk : *wrote)
    if ((IsExiv2Block(chunk) && !(exifChunkOnly && IsExifText(chunk))) ||
        (!givenHasDescription && !commentCleared && IsDescription(chunk)))
      blocks += chunk.whole;

  std::string out(pvl::imaging::kPngSignature);
  out.reserve(given.size() + blocks.size());
  bool placed = false, exifPlaced = false;
  for (const PngChunkView& chunk : *kept) {
    if (IsExiv2Block(chunk)) {
      if (!placed) out += blocks;
      placed = true;
      continue;
    }
    if (commentCleared && IsDescription(chunk)) continue;
    if (chunk.Is("eXIf")) {
      if (!exifPlaced) out += ExifChunk(chunk, exif);
      exifPlaced = true;
      continue;
    }
    out += chunk.whole;
    if (chunk.Is("IHDR") && !givenHasBlocks) {
      out += blocks;
      placed = true;
    }
  }
  return out;
}

}  // namespace pvl::metadata
