/*
 * Translates between public format numbers and internal format codes by looking each up in the
 * image format table, and says whether an internal code holds metadata. A value missing from the
 * table gives the none code, -1 or false.
 */
#include "engine/format_table.h"

#include "image/image_format_table.h"
#include "image/image_object.h"

int32_t InternalFormatFromPublic(int32_t publicFormat) {
  const pvl::image::ImageFormat* format = pvl::image::FindImageFormatByPublicNumber(publicFormat);
  return format ? format->code : CImageObject::kNone;
}

int32_t PublicFormatFromInternal(int32_t internalFormat) {
  const pvl::image::ImageFormat* format = pvl::image::FindImageFormat(internalFormat);
  return format ? format->publicNumber : -1;
}

bool FormatHoldsMetadata(int32_t internalFormat) {
  const pvl::image::ImageFormat* format = pvl::image::FindImageFormat(internalFormat);
  return format && format->holdsMetadata;
}
