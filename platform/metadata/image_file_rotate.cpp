// Turning and flipping image files. JPEG files are transformed on their
// compressed data, so no quality is lost; other formats are decoded, turned
// and written again in their own format. Either way the file keeps its
// metadata, with the orientation tag set to normal (the pixels now hold the
// turned picture) and the EXIF pixel size set to the turned image's.
#include <vector>

#include "platform/imaging/jpeg_transform.h"
#include "platform/metadata/metadata_state.h"
#include "platform/metadata/metadata_text.h"
#include "platform/metadata/metadata_write.h"
#include "platform/metadata/session_image.h"
#include "platform/win/file_ops.h"

namespace pvl::metadata {
namespace {

int32_t JpegTransformOf(int32_t operation) {
  switch (operation) {
    case PVL_TURN_CLOCKWISE: return pvl::imaging::kJpegRotate90;
    case PVL_TURN_COUNTERCLOCKWISE: return pvl::imaging::kJpegRotate270;
    case PVL_FLIP_VERTICAL: return pvl::imaging::kJpegFlipVertical;
    default: return pvl::imaging::kJpegFlipHorizontal;
  }
}

// An EXIF thumbnail shows the picture the way the file does; turned with it,
// losslessly like the picture.
void TurnThumbnail(Exiv2::ExifData& exif, int32_t operation) {
  Exiv2::ExifThumb thumb(exif);
  if (std::string(thumb.mimeType()) != "image/jpeg") return;
  Exiv2::DataBuf data = thumb.copy();
  if (data.size_ <= 0) return;
  std::vector<uint8_t> turned;
  if (pvl::imaging::TransformJpegBytes(data.pData_, static_cast<size_t>(data.size_), JpegTransformOf(operation),
                                       turned) != 0 ||
      turned.empty())
    return;
  thumb.setJpegThumbnail(turned.data(), static_cast<long>(turned.size()));
}

void AdjustForTurn(Exiv2::Image& image, int32_t operation) {
  Exiv2::ExifData& exif = image.exifData();
  TurnThumbnail(exif, operation);
  auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (orientation != exif.end()) orientation->setValue("1");
  Exiv2::XmpData& xmp = image.xmpData();
  auto xmpOrientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
  if (xmpOrientation != xmp.end()) xmpOrientation->setValue("1");
  SetPixelSize(image, {});
}

// The turned file's metadata: the source's, adjusted for the turn. JPEG
// transforms carry the markers themselves; other files get the source's
// blocks copied in. Returns the final bytes, or the turned bytes unchanged
// (with a note) when the metadata cannot be carried.
std::string CarryMetadata(const std::string& sourceBytes, std::string turned, bool jpeg, int32_t operation,
                          std::u16string* message) {
  try {
    Exiv2::Image::AutoPtr target = OpenImageBytes(turned);
    if (!jpeg) {
      Exiv2::Image::AutoPtr source = OpenImageBytes(sourceBytes);
      Exiv2::ExifData exif = source->exifData();
      // A TIFF writer made its own storage tags; other files take none.
      if (target->mimeType() != "image/tiff") DropImageStructure(exif);
      target->setExifData(exif);
      target->setIptcData(source->iptcData());
      target->setXmpData(source->xmpData());
      if (!source->comment().empty()) target->setComment(source->comment());
    }
    AdjustForTurn(*target, operation);
    target->writeMetadata();
    return ImageBytes(*target);
  } catch (...) {
    if (message) *message = u"the turned image was written without its metadata";
    return turned;
  }
}

}  // namespace
}  // namespace pvl::metadata

using namespace pvl::metadata;

int32_t cRotateImageFileEx(const char* source, const char* target, int32_t operation, int32_t, int32_t, int32_t,
                           std::u16string* message) {
  try {
    if (source == nullptr || target == nullptr || *source == '\0' || *target == '\0') return 0;
    if (operation < PVL_TURN_CLOCKWISE || operation > PVL_FLIP_HORIZONTAL) return 0;
    std::string bytes, error;
    if (pvl::win::ReadFileBytes(source, bytes, error) != 0) {
      if (message) *message = BytesToUtf16(error);
      return 0;
    }
    const int32_t format = LibraryFormatOf(bytes);
    std::string turned;
    if (format == PVL_LIBFMT_JPEG) {
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      const int32_t transform = JpegTransformOf(operation);
      // A flip or turn moves the partial blocks at the right and bottom
      // edges; where they exist no lossless form does, and they are trimmed.
      const bool perfect = pvl::imaging::JpegTransformIsPerfect(data, bytes.size(), transform);
      std::vector<uint8_t> out;
      if (pvl::imaging::TransformJpegBytes(data, bytes.size(), transform, out) != 0 || out.empty()) return 0;
      turned.assign(out.begin(), out.end());
      if (!perfect && message) *message = u"partial blocks at the image edge were trimmed";
    } else {
      if (format == 0) return 0;
      auto image = DecodeImage(bytes);
      if (!image) return 0;
      auto turnedImage = TurnImage(*image, operation);
      if (!turnedImage) return 0;
      auto encoded = EncodeImage(*turnedImage, format);
      if (!encoded) return 0;
      turned = std::move(*encoded);
    }
    const bool carries = format == PVL_LIBFMT_JPEG || format == PVL_LIBFMT_TIFF || format == PVL_LIBFMT_PNG ||
                         format == PVL_LIBFMT_PSD;
    if (carries)
      turned = CarryMetadata(bytes, std::move(turned), format == PVL_LIBFMT_JPEG, operation, message);
    if (pvl::win::ReplaceFileBytes(target, turned, error) != 0) {
      if (message) *message = BytesToUtf16(error);
      return 0;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}
