// Measuring a file: the size, depth and resolution Load would give it,
// without decoding its pixels where the format's header tells them.
#include "image/image_format_table.h"
#include "image/image_object.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_types.h"

using namespace pvl::imaging;
using pvl::image::FileHeader;
using pvl::image::FindImageFormat;
using pvl::image::ImageFormat;
using pvl::image::ReadMethod;

bool CImageObject::MeasureFile(const std::string& path, Dimension& dimension) {
  CImageObject image;  // starts the imaging kit for the call
  const int32_t code = path.empty() ? kNone : GuessFileType(path);
  const ImageFormat* format = FindImageFormat(code);
  // Metafiles have a size only once drawn; a Photo CD base image is small
  // and of a fixed size: both are loaded.
  if (format && format->header && format->read != ReadMethod::kMetafile)
    return MeasureByHeader(path, *format, dimension);
  image.Load(path, code, 0, false);
  if (!image.IsValid()) return false;
  dimension = Dimension{image.m_width, image.m_height, image.m_bitsPerPixel, image.m_fileXResolution,
                        image.m_fileYResolution};
  return true;
}

bool CImageObject::MeasureByHeader(const std::string& path, const ImageFormat& format, Dimension& dimension) {
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return false;
  FileHeader header;
  if (!format.header(*source, header, nullptr)) return false;
  // A picture larger than the readers take on does not load. A JPEG has
  // always been measured by its header alone, whatever its decoder made of
  // the rest.
  if (format.family != kJpg && !SizeAllowed(header.width, header.height, 32)) return false;
  CImageObject facts;
  IS40_Seek(*source, 0, 0);
  facts.ReadDensity(*source, format.code);
  uint32_t height = header.height;
  if (format.aspectCorrection)
    height = AspectCorrectedHeight(header.width, header.height, format.bitsPerPixel, facts.m_fileXResolution,
                                   facts.m_fileYResolution);
  dimension = Dimension{header.width, height, format.bitsPerPixel, facts.m_fileXResolution, facts.m_fileYResolution};
  return true;
}
