// Writing metadata and files inside the metadata library.
#pragma once

#include <exiv2/exiv2.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/metadata/metadata_state.h"

namespace pvl::metadata {

// The IPTC block as it goes into a file: entries with an empty text are left
// out, and a block with non-ASCII text says that it is UTF-8.
Exiv2::IptcData IptcForWriting(const Exiv2::IptcData& data);

// Texts of a block read from a file, made UTF-8 like everything the
// accessors store: a block that does not declare UTF-8 holds Latin-1 where
// its bytes are not valid UTF-8.
void TextsToUtf8(Exiv2::IptcData& data);

// Removes the tags that describe how a TIFF file stores its pixels: they
// belong to that file, and carried into another one they would describe data
// it does not have.
void DropImageStructure(Exiv2::ExifData& exif);

// Sets the EXIF pixel size, where the block has one, to the size of the
// image's own pixels; keys in keysSet (set by the caller) are left alone.
void SetPixelSize(Exiv2::Image& image, const std::set<std::string>& keysSet);

// The bytes of an exiv2 image after writeMetadata (its MemIo).
std::string ImageBytes(Exiv2::Image& image);

// The same for an image opened on `given`: a PNG keeps every chunk of
// `given` but the metadata exiv2 wrote (png_metadata_chunks.h); with
// commentCleared its description texts go with the comment.
std::string WrittenImageBytes(Exiv2::Image& image, const std::string& given, bool commentCleared);

// Opens encoded image bytes for exiv2 and reads their metadata. Throws.
Exiv2::Image::AutoPtr OpenImageBytes(const std::string& bytes);

// The EXIF and IPTC blocks of an opened image, as cGetImageFileMetadata
// hands them out (either may be missing). With favourPhotoshop a TIFF's IPTC
// comes from its Photoshop resources when they hold any.
struct MetadataBlocks {
  std::shared_ptr<PVLExifData> exif;
  std::shared_ptr<PVLIptcData> iptc;
};
MetadataBlocks ReadMetadataBlocks(Exiv2::Image& image, bool favourPhotoshop);

// The image file's bytes with the blocks (either may be null) merged in, as
// cMergeMetadata merges them into a file; every page of a TIFF keeps its
// EXIF and GPS directories. Throws.
std::string MergedImageBytes(const std::string& bytes, const PVLExifData* exif, const PVLIptcData* iptc);

}  // namespace pvl::metadata
