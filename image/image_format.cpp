// Format codes: names, extensions and the guess from a file's content.
#include "image/image_format_table.h"
#include "image/image_object.h"
#include "platform/imaging/kit_guess.h"
#include "platform/imaging/metafile.h"
#include "platform/imaging/tiff_codec.h"

using namespace pvl::imaging;
using namespace pvl::image;

const char* CImageObject::GetFormatName(int32_t code) {
  const ImageFormat* format = FindImageFormat(code);
  return format ? format->name : "";
}

int32_t CImageObject::FormatFromExtension(const std::string& path) { return FormatCodeFromExtension(path); }

int32_t CImageObject::GuessFileType(const std::string& path) {
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return kNone;
  int32_t code = GuessSourceType(*source, &path);
  IS40_CloseSource(source);
  return code;
}

std::string CImageObject::MissingMetafileLibrary(const std::string& path) {
  const ImageFormat* format = FindImageFormat(GuessFileType(path));
  return format && format->read == ReadMethod::kMetafile ? IS40_MetafileLibraryProblem(path) : std::string();
}

int32_t CImageObject::GuessSourceType(Source& source, const std::string* path) {
  const ImageFormat* format = FindImageFormatByKitType(IS40_GuessFileType(source));
  if (!format) return path ? FormatFromExtension(*path) : kNone;
  // Refine by the header to the depth variant; a header that cannot be read
  // keeps the code.
  IS40_Seek(source, 0, 0);
  FileHeader header;
  if (format->heldDepth && format->header(source, header, nullptr)) {
    const ImageFormat* variant = FindDepthVariant(format->family, format->heldDepth(header));
    if (variant) return variant->code;
  }
  return format->code;
}

int32_t CImageObject::GetTIFFPageCountOfFile(const std::string& path) {
  const ImageFormat* format = FindImageFormat(GuessFileType(path));
  if (!format || !format->pages) return 0;
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return 0;
  int32_t count = IS40_GetTIFFPageCount(*source);
  IS40_CloseSource(source);
  return count;
}
