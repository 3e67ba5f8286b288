// Format codes: names, extensions and the guess from a file's content.
#include <strings.h>

#include "image/image_object.h"
#include "platform/imaging/gif_codec.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/kit_guess.h"
#include "platform/imaging/metafile.h"
#include "platform/imaging/png_codec.h"
#include "platform/imaging/raster_formats.h"
#include "platform/imaging/tiff_codec.h"
#include "platform/win/path.h"

using namespace pvl::imaging;

// Indexes the name table by code; any code outside it, negative ones included, gives an empty
// string. Code 5 gives "Png" and code 28 gives "".
const char* CImageObject::GetFormatName(int32_t code) {
  static const char* const kNames[] = {
      "Jpg", "Bmp", "Bmp8", "Pcx", "Pcx8", "Png", "Png8", "Tif", "Tif8", "Tga",
      "Tga8", "Wmf", "Emf", "Psd", "Psd8", "WBmp", "Tif1", "Png1", "Bmp1", "GIF",
      "EPS", "PS", "PDF", "Png32", "Tif32", "Tga32", "PCD", "Jpg8"};
  if (code < 0 || code >= static_cast<int32_t>(std::size(kNames))) return "";
  return kNames[code];
}

// Compares the dotted extension without regard to case, so "photo.JPEG" gives kJpg, and a path
// without an extension gives kNone. Only base codes come out, because no content is read.
int32_t CImageObject::FormatFromExtension(const std::string& path) {
  const std::string dotted(pvl::win::PathExtension(path));
  if (dotted.empty()) return kNone;
  const char* ext = dotted.c_str();
  static const struct { const char* ext; int32_t code; } kTable[] = {
      {".bmp", kBmp}, {".wbmp", kWBmp}, {".wbm", kWBmp}, {".tga", kTga}, {".jpeg", kJpg},
      {".jpg", kJpg}, {".tif", kTif},   {".tiff", kTif}, {".pcx", kPcx}, {".gif", kGif},
      {".png", kPng}, {".wmf", kWmf},   {".emf", kEmf},  {".psd", kPsd}, {".eps", kEps},
      {".ps", kPs},   {".pdf", kPdf}};
  for (const auto& entry : kTable)
    if (strcasecmp(ext, entry.ext) == 0) return entry.code;
  return kNone;
}

// A file that cannot be opened gives kNone without its extension being tried. An opened file whose
// content is not recognised falls back to the extension.
int32_t CImageObject::GuessFileType(const std::string& path) {
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return kNone;
  int32_t code = GuessSourceType(*source, &path);
  IS40_CloseSource(source);
  return code;
}

// Asks the kit only when the content is WMF or EMF; every other file gives an empty string.
std::string CImageObject::MissingMetafileLibrary(const std::string& path) {
  const int32_t kind = GuessFileType(path);
  return kind == kWmf || kind == kEmf ? IS40_MetafileLibraryProblem(path) : std::string();
}

// Works in two stages. First the kit's content guess picks a base code; an unrecognised kind falls
// back to the extension when a path is given, else gives kNone. Then the header picks the depth
// variant.
int32_t CImageObject::GuessSourceType(Source& source, const std::string* path) {
  int32_t code;
  switch (IS40_GuessFileType(source)) {
    case kFileBMP: code = kBmp; break;
    case kFileGIF: code = kGif; break;
    case kFileJPG: code = kJpg; break;
    case kFilePNG: code = kPng; break;
    case kFilePCX: code = kPcx; break;
    case kFileTIFF: code = kTif; break;
    case kFileWMF: code = kWmf; break;
    case kFileEMF: code = kEmf; break;
    case kFilePSD: code = kPsd; break;
    case kFileWBMP: code = kWBmp; break;
    case kFileTGA: code = kTga; break;
    case kFilePCD: code = kPcd; break;
    default: return path ? FormatFromExtension(*path) : kNone;
  }
  // Refine by the header; a header that cannot be read keeps the code.
  IS40_Seek(source, 0, 0);
  // The rewind above is needed because the content guess has already read from the source.
  uint32_t width = 0, height = 0, bits = 0;
  switch (code) {
    case kJpg:
      if (IS40_GetJPGDims(source, width, height, bits, nullptr) && bits <= 8) code = kJpg8;
      break;
    case kBmp:
      // One bit gives kBmp1 and two to eight bits give kBmp8; deeper files stay kBmp.
      if (IS40_GetBMPDims(source, width, height, bits, nullptr) && bits <= 8)
        code = bits == 1 ? kBmp1 : kBmp8;
      break;
    case kPcx:
      if (IS40_GetPCXDims(source, width, height, bits, nullptr) && bits <= 8) code = kPcx8;
      break;
    // The 1-bit test comes last and overrides the others: a 1-bit grey PNG first becomes kPng8,
    // then kPng1. A 16-bit grey PNG stays kPng.
    case kPng: {
      int32_t colourType = 0;
      if (IS40_GetPNGDims(source, width, height, bits, colourType, nullptr)) {
        if (colourType == kPngRGBA) code = kPng32;
        else if (bits <= 8 && (colourType == kPngPalette || colourType == kPngGrey)) code = kPng8;
        if (bits == 1) code = kPng1;
      }
      break;
    }
    case kTif:
      // Only the header of the first page decides.
      if (IS40_GetTIFFDims(source, 0, width, height, bits, nullptr)) {
        if (bits == 32) code = kTif32;
        else if (bits <= 8) code = bits == 1 ? kTif1 : kTif8;
      }
      break;
    case kTga:
      if (IS40_GetTGADims(source, width, height, bits)) {
        if (bits <= 8) code = kTga8;
        else if (bits == 32) code = kTga32;
      }
      break;
    case kPsd:
      // Depths 0, 1, 2 and 8 give kPsd8, the same set PSDDepth maps to 8.
      if (IS40_GetPSDDims(source, width, height, bits) &&
          (bits == 0 || bits == 1 || bits == 2 || bits == 8))
        code = kPsd8;
      break;
    default:
      break;
  }
  return code;
}

// Content that is not TIFF and files that cannot be opened give 0. The file is opened twice, once
// for the guess and once for the count.
int32_t CImageObject::GetTIFFPageCountOfFile(const std::string& path) {
  int32_t code = GuessFileType(path);
  if (code != kTif && code != kTif8 && code != kTif1 && code != kTif32) return 0;
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return 0;
  int32_t count = IS40_GetTIFFPageCount(*source);
  IS40_CloseSource(source);
  return count;
}
