// Metadata read from and merged into image files.
#include <optional>
#include <vector>

#include "platform/metadata/later_tiff_pages.h"
#include "platform/metadata/metadata_state.h"
#include "platform/metadata/metadata_text.h"
#include "platform/metadata/metadata_write.h"
#include "platform/metadata/png_metadata_chunks.h"
#include "platform/metadata/turn_pages.h"
#include "platform/metadata/turned_file_check.h"
#include "platform/win/file_ops.h"

namespace pvl::metadata {

// Tags that describe how a TIFF file stores its pixels. They belong to the
// file, not to the picture: carried into another file they would describe
// data it does not have.
void DropImageStructure(Exiv2::ExifData& exif) {
  static const char* const kStructure[] = {
      "NewSubfileType", "SubfileType",  "ImageWidth",     "ImageLength",     "BitsPerSample", "Compression",
      "PhotometricInterpretation",      "FillOrder",      "StripOffsets",    "SamplesPerPixel", "RowsPerStrip",
      "StripByteCounts", "PlanarConfiguration", "Predictor", "TileWidth",     "TileLength",    "TileOffsets",
      "TileByteCounts", "ExtraSamples", "SampleFormat",   "JPEGTables",      "ColorMap",      "SubIFDs",
      "T4Options",      "T6Options"};
  for (const char* tag : kStructure) {
    auto it = exif.findKey(Exiv2::ExifKey(std::string("Exif.Image.") + tag));
    if (it != exif.end()) exif.erase(it);
  }
}

// The EXIF pixel size describes the file's own image: a turned or resized
// copy gets its real size, not the size its metadata came with.
void SetPixelSize(Exiv2::Image& image, const std::set<std::string>& keysSet) {
  const long width = image.pixelWidth(), height = image.pixelHeight();
  if (width <= 0 || height <= 0) return;
  Exiv2::ExifData& exif = image.exifData();
  for (auto [key, value] : {std::pair{"Exif.Photo.PixelXDimension", width}, {"Exif.Photo.PixelYDimension", height}}) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || keysSet.count(key)) continue;
    if (it->typeId() == Exiv2::unsignedShort && value <= 65535) {
      it->setValue(std::to_string(value));
    } else {
      Exiv2::ULongValue v;
      v.value_.push_back(static_cast<uint32_t>(value));
      it->setValue(&v);
    }
  }
}

std::string ImageBytes(Exiv2::Image& image) {
  Exiv2::BasicIo& io = image.io();
  std::string bytes(static_cast<size_t>(io.size()), '\0');
  io.seek(0, Exiv2::BasicIo::beg);
  if (!bytes.empty() && io.read(reinterpret_cast<Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size())) !=
                            static_cast<long>(bytes.size()))
    throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
  return bytes;
}

namespace {

// A TIFF may carry IPTC twice: in its own IPTC tag, which exiv2 reads, and
// in the Photoshop resources. Favouring Photoshop takes the resources' copy
// when there is one.
std::optional<Exiv2::IptcData> PhotoshopIptc(Exiv2::Image& image) {
  if (image.mimeType() != "image/tiff") return std::nullopt;
  auto it = image.exifData().findKey(Exiv2::ExifKey("Exif.Image.ImageResources"));
  if (it == image.exifData().end() || it->size() == 0) return std::nullopt;
  std::vector<Exiv2::byte> resources(it->size());
  it->copy(resources.data(), Exiv2::invalidByteOrder);
  const Exiv2::byte* record = nullptr;
  uint32_t header = 0, size = 0;
  if (Exiv2::Photoshop::locateIptcIrb(resources.data(), static_cast<long>(resources.size()), &record, &header,
                                      &size) != 0 ||
      record == nullptr || record + header + size > resources.data() + resources.size())
    return std::nullopt;
  Exiv2::IptcData iptc;
  if (Exiv2::IptcParser::decode(iptc, record + header, size) != 0 || iptc.empty()) return std::nullopt;
  return iptc;
}

// A thumbnail shows its own file's picture: a target that has one keeps it
// (a turned file has a turned thumbnail) and takes the handle's only when it
// has none.
void KeepTargetThumbnail(const Exiv2::ExifData& target, Exiv2::ExifData& data) {
  bool hasThumbnail = false;
  for (const Exiv2::Exifdatum& d : target) hasThumbnail |= d.groupName() == "Thumbnail";
  if (!hasThumbnail) return;
  for (auto it = data.begin(); it != data.end();) it = it->groupName() == "Thumbnail" ? data.erase(it) : std::next(it);
  for (const Exiv2::Exifdatum& d : target)
    if (d.groupName() == "Thumbnail") data.add(d);
}

void SetMessage(std::u16string* message, const std::string& text) {
  if (message != nullptr) *message = BytesToUtf16(text);
}

// Keeps an XMP orientation, which some viewers prefer, in step with EXIF.
// True when the XMP data changed.
bool SyncXmpOrientation(Exiv2::Image& image, const Exiv2::ExifData& exif) {
  auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  Exiv2::XmpData& xmp = image.xmpData();
  auto x = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
  if (x == xmp.end()) return false;
  if (it == exif.end() || it->count() < 1) {
    xmp.erase(x);
  } else {
    if (x->toLong(0) == it->toLong(0)) return false;
    x->setValue(std::to_string(it->toLong(0)));
  }
  return true;
}

}  // namespace

MetadataBlocks ReadMetadataBlocks(Exiv2::Image& image, bool favourPhotoshop) {
  MetadataBlocks blocks;
  if (!image.exifData().empty()) {
    blocks.exif = std::make_shared<PVLExifData>();
    blocks.exif->data = image.exifData();
  }
  std::optional<Exiv2::IptcData> photoshop;
  if (favourPhotoshop) photoshop = PhotoshopIptc(image);
  if (photoshop || !image.iptcData().empty()) {
    blocks.iptc = std::make_shared<PVLIptcData>();
    blocks.iptc->data = photoshop ? *photoshop : image.iptcData();
    TextsToUtf8(blocks.iptc->data);
  }
  return blocks;
}

std::string WrittenImageBytes(Exiv2::Image& image, const std::string& given, bool commentCleared) {
  std::string written = ImageBytes(image);
  if (image.mimeType() != "image/png") return written;
  return WithPngChunksKept(given, std::move(written), commentCleared, image.exifData());
}

namespace {

bool ReplacesAll(const PVLExifData* exif, const PVLIptcData* iptc) {
  return (exif && exif->replaceAll) || (iptc && iptc->replaceAll);
}

// Merges the blocks (either may be null) into the opened image and writes
// its metadata. Throws.
void MergeMetadataInto(Exiv2::Image& image, const PVLExifData* exif, const PVLIptcData* iptc) {
  const bool replaceAll = ReplacesAll(exif, iptc);
  bool xmpChanged = false;
  if (replaceAll) {
    image.clearExifData();
    image.clearIptcData();
    image.clearXmpData();
    image.clearXmpPacket();
    image.clearComment();
    xmpChanged = true;
  }
  if (exif) {
    Exiv2::ExifData data = exif->data;
    // A TIFF target keeps its own structure tags whatever the handle says.
    if (image.mimeType() != "image/tiff") DropImageStructure(data);
    if (!replaceAll) KeepTargetThumbnail(image.exifData(), data);
    image.setExifData(data);
    SetPixelSize(image, exif->keysSet);
    xmpChanged |= SyncXmpOrientation(image, exif->data);
  }
  if (iptc) image.setIptcData(IptcForWriting(iptc->data));
  // XMP we did not change goes back byte for byte, also when exiv2 could
  // not parse it.
  image.writeXmpFromPacket(!xmpChanged);
  image.writeMetadata();
}

}  // namespace

std::string MergedImageBytes(const std::string& bytes, const PVLExifData* exif, const PVLIptcData* iptc) {
  Exiv2::Image::AutoPtr image = OpenImageBytes(bytes);
  MergeMetadataInto(*image, exif, iptc);
  std::string written = WrittenImageBytes(*image, bytes, ReplacesAll(exif, iptc));
  if (image->mimeType() == "image/tiff" && !KeepLaterPageDirectories(written, bytes))
    throw Exiv2::Error(Exiv2::kerImageWriteFailed);
  return written;
}

namespace {

// Why `after`, a merge's result for the file `before`, may not replace it:
// a TIFF that lost pages, or one that does not read whole, every page with
// its EXIF and GPS directories, where `before` did. Null where it may.
const char* WhyMergeBreaksFile(const std::string& before, const std::string& after) {
  if (LibraryFormatOf(before) != PVL_LIBFMT_TIFF) return nullptr;
  const uint32_t pages = PictureCountOf(before, PVL_LIBFMT_TIFF);
  // The metadata writer keeps no more than four pages.
  if (PictureCountOf(after, PVL_LIBFMT_TIFF) < pages)
    return "the metadata cannot be written into this TIFF without losing pages";
  if (!TurnedFileReadsWhole(after, PVL_LIBFMT_TIFF, pages, before))
    return "the metadata cannot be written into this TIFF without breaking a page";
  return nullptr;
}

}  // namespace

}  // namespace pvl::metadata

using namespace pvl::metadata;

int32_t cGetImageFileMetadata(const char* path, int32_t, int32_t favourPhotoshop, HPVLEXIF* exifOut,
                              HPVLIPTC* iptcOut) {
  if (exifOut) *exifOut = nullptr;
  if (iptcOut) *iptcOut = nullptr;
  try {
    if (path == nullptr || *path == '\0') return 0;
    if (IsImageWithoutMetadata(path)) return 1;
    Exiv2::Image::AutoPtr image = OpenImageFile(path);
    MetadataBlocks blocks = ReadMetadataBlocks(*image, favourPhotoshop != 0);
    auto session = CurrentSession();
    if (exifOut && blocks.exif) {
      if (session) session->exifRead.push_back(blocks.exif);
      *exifOut = RegisterExif(blocks.exif);
    }
    if (iptcOut && blocks.iptc) {
      if (session) session->iptcRead.push_back(blocks.iptc);
      *iptcOut = RegisterIptc(blocks.iptc);
    }
    return 1;
  } catch (...) {
    if (exifOut && *exifOut) cDestroyEXIF(*exifOut), *exifOut = nullptr;
    if (iptcOut && *iptcOut) cDestroyIPTC(*iptcOut), *iptcOut = nullptr;
    return 0;
  }
}

namespace {

// Merges the handles' metadata into the image of `from` and writes it to
// `target`, as a changed copy of `from` where asCopy; 1 when written.
int32_t MergeAndWrite(const char* from, const char* target, HPVLEXIF exifHandle, HPVLIPTC iptcHandle, bool asCopy,
                      std::u16string* message) {
  auto exif = ResolveExif(exifHandle);
  auto iptc = ResolveIptc(iptcHandle);
  if ((exifHandle && !exif) || (iptcHandle && !iptc)) {
    SetMessage(message, "invalid metadata handle");
    return 0;
  }
  std::string bytes, error;
  if (pvl::win::ReadFileBytes(from, bytes, error) != 0) {
    SetMessage(message, error);
    return 0;
  }
  const std::string merged = MergedImageBytes(bytes, exif.get(), iptc.get());
  if (const char* why = WhyMergeBreaksFile(bytes, merged)) {
    SetMessage(message, why);
    return 0;
  }
  const int written = asCopy ? pvl::win::ReplaceFileBytesAsCopyOf(target, merged, from, error)
                             : pvl::win::ReplaceFileBytes(target, merged, error);
  if (written != 0) {
    SetMessage(message, error);
    return 0;
  }
  return 1;
}

}  // namespace

int32_t cMergeMetadata(const char* source, const char* target, HPVLEXIF exifHandle, HPVLIPTC iptcHandle,
                       std::u16string* message) {
  try {
    if (source == nullptr || target == nullptr || *target == '\0') return 0;
    return MergeAndWrite(target, target, exifHandle, iptcHandle, false, message);
  } catch (const std::exception& e) {
    SetMessage(message, e.what());
    return 0;
  } catch (...) {
    return 0;
  }
}

int32_t cMergeMetadataIntoCopy(const char* source, const char* target, HPVLEXIF exifHandle, HPVLIPTC iptcHandle,
                               std::u16string* message) {
  try {
    if (source == nullptr || target == nullptr || *source == '\0' || *target == '\0') return 0;
    return MergeAndWrite(source, target, exifHandle, iptcHandle, true, message);
  } catch (const std::exception& e) {
    SetMessage(message, e.what());
    return 0;
  } catch (...) {
    return 0;
  }
}
