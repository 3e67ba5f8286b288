/*
 * Holds the one constant table of format rows and the look-ups over it: by code, by the kit's
 * content-guess type, by public number, by name extension, and by family and depth. A compile-time
 * check ties each row's position to its code, so the code look-up indexes without searching. The
 * other look-ups scan in code order and return the first match. Depth-variant rows carry no
 * extension and no kit type, so a guess by name or by content always lands on a family's first
 * row, and FindDepthVariant is how a caller moves from that row to the row of a given depth.
 */
#include "image/image_format_table.h"

#include <strings.h>

#include "image/image_format_codecs.h"
#include "image/image_object.h"
#include "platform/imaging/kit_guess.h"
#include "platform/imaging/png_codec.h"
#include "platform/imaging/raster_formats.h"
#include "platform/win/path.h"

namespace pvl::image {

namespace {

using F = CImageObject;
using R = ReadMethod;
using W = WriteMethod;
using D = ResolutionRule;
using namespace codecs;
namespace kit = pvl::imaging;

// One row per code, in code order. Rows of one family follow the first
// row's lead: the content guess, the file-facts and picture-size flags and
// the depth rules are read from the first row only; the header reader
// stands on every row whose resolution is read.
constexpr ImageFormat kImageFormats[] = {
    {.code = F::kJpg, .name = "Jpg", .family = F::kJpg, .bitsPerPixel = 24, .extensions = {".jpeg", ".jpg"},
     .kitFileType = kit::kFileJPG, .fileInfoByContent = true, .pictureSize = true, .header = JPEGHeader,
     .heldDepth = HeldDepthOfBits, .infoDepth = HeaderBits, .read = R::kColourJPEG,
     .write = W::kDirect, .writer = WriteJPEGColour, .readResolution = D::kJFIF, .writeResolution = D::kJFIF,
     .holdsMetadata = true, .publicNumber = 0},
    {.code = F::kBmp, .name = "Bmp", .family = F::kBmp, .bitsPerPixel = 24, .extensions = {".bmp"},
     .kitFileType = kit::kFileBMP, .fileInfoByContent = true, .pictureSize = true, .header = BMPHeader,
     .heldDepth = HeldDepthOfBits, .infoDepth = HeaderBits, .read = R::kDirect, .reader = IS40_ReadBMP,
     .write = W::kDirect, .writer = WriteBMP24, .readResolution = D::kBMP, .writeResolution = D::kBMP,
     .depthVariantsOnSave = true, .publicNumber = 2},
    {.code = F::kBmp8, .name = "Bmp8", .family = F::kBmp, .bitsPerPixel = 8, .header = BMPHeader,
     .read = R::kPaletted, .reader = IS40_ReadBMP, .paletteGetter = IS40_GetBMPPalette,
     .write = W::kQuantized, .writer = WriteBMP8, .readResolution = D::kBMP, .writeResolution = D::kBMP,
     .depthVariantsOnSave = true, .publicNumber = 3},
    {.code = F::kPcx, .name = "Pcx", .family = F::kPcx, .bitsPerPixel = 24, .extensions = {".pcx"},
     .kitFileType = kit::kFilePCX, .fileInfoByContent = true, .header = PCXHeader,
     .heldDepth = HeldDepthOfBits, .infoDepth = HeaderBits, .read = R::kDirect, .reader = IS40_ReadPCX,
     .write = W::kDirect, .writer = WritePCX24, .depthVariantsOnSave = true, .publicNumber = 4},
    {.code = F::kPcx8, .name = "Pcx8", .family = F::kPcx, .bitsPerPixel = 8, .header = PCXHeader,
     .read = R::kPaletted, .reader = IS40_ReadPCX, .paletteGetter = IS40_GetPCXPalette,
     .write = W::kQuantized, .writer = WritePCX8, .depthVariantsOnSave = true, .publicNumber = 5},
    {.code = F::kPng, .name = "Png", .family = F::kPng, .bitsPerPixel = 24, .extensions = {".png"},
     .kitFileType = kit::kFilePNG, .fileInfoByContent = true, .pictureSize = true, .header = PNGHeader,
     .heldDepth = PNGHeldDepth, .infoDepth = PNGInfoDepth, .read = R::kDirect, .reader = IS40_ReadPNG,
     .write = W::kDirect, .writer = WritePNGRGB, .readResolution = D::kPNG, .writeResolution = D::kPNG,
     .depthVariantsOnSave = true, .holdsMetadata = true, .publicNumber = 6},
    {.code = F::kPng8, .name = "Png8", .family = F::kPng, .bitsPerPixel = 8, .header = PNGHeader,
     .read = R::kPaletted, .reader = IS40_ReadPNG, .paletteGetter = IS40_GetPNGPalette,
     .write = W::kQuantized, .writer = WritePNG8, .readResolution = D::kPNG, .writeResolution = D::kPNG,
     .depthVariantsOnSave = true, .holdsMetadata = true, .publicNumber = 7},
    {.code = F::kTif, .name = "Tif", .family = F::kTif, .bitsPerPixel = 24, .extensions = {".tif", ".tiff"},
     .kitFileType = kit::kFileTIFF, .fileInfoByContent = true, .pictureSize = true, .header = TIFFHeader,
     .heldDepth = HeldDepthOfBits, .infoDepth = HeaderBits, .read = R::kTIFFPage,
     .write = W::kDirect, .writer = WriteTIFF24, .readResolution = D::kTIFF, .writeResolution = D::kTIFF,
     .pages = true, .aspectCorrection = true, .depthVariantsOnSave = true, .holdsMetadata = true, .publicNumber = 8},
    {.code = F::kTif8, .name = "Tif8", .family = F::kTif, .bitsPerPixel = 8, .header = TIFFHeader,
     .read = R::kTIFFPage, .write = W::kQuantized, .writer = WriteTIFF8, .readResolution = D::kTIFF,
     .writeResolution = D::kTIFF, .pages = true, .aspectCorrection = true, .depthVariantsOnSave = true,
     .holdsMetadata = true, .publicNumber = 9},
    {.code = F::kTga, .name = "Tga", .family = F::kTga, .bitsPerPixel = 24, .extensions = {".tga"},
     .kitFileType = kit::kFileTGA, .header = TGAHeader, .heldDepth = HeldDepthOfBits, .infoDepth = HeaderBits,
     .read = R::kDirect, .reader = IS40_ReadTGA, .write = W::kDirect, .writer = WriteTGA24,
     .depthVariantsOnSave = true, .publicNumber = 10},
    {.code = F::kTga8, .name = "Tga8", .family = F::kTga, .bitsPerPixel = 8, .header = TGAHeader,
     .read = R::kPaletted, .reader = IS40_ReadTGA, .paletteGetter = IS40_GetTGAPalette,
     .write = W::kQuantized, .writer = WriteTGA8, .depthVariantsOnSave = true, .publicNumber = 11},
    {.code = F::kWmf, .name = "Wmf", .family = F::kWmf, .bitsPerPixel = 24, .extensions = {".wmf"},
     .kitFileType = kit::kFileWMF, .fileInfoByContent = true, .pictureSize = true,
     .header = MetafileStandInHeader, .infoDepth = HeaderBits, .read = R::kMetafile, .write = W::kDirect,
     .writer = WriteWMF, .depthVariantsOnSave = true, .publicNumber = 12},
    {.code = F::kEmf, .name = "Emf", .family = F::kEmf, .bitsPerPixel = 24, .extensions = {".emf"},
     .kitFileType = kit::kFileEMF, .fileInfoByContent = true, .pictureSize = true,
     .header = MetafileStandInHeader, .infoDepth = HeaderBits, .read = R::kMetafile, .write = W::kDirect,
     .writer = WriteEMF, .depthVariantsOnSave = true, .publicNumber = 13},
    {.code = F::kPsd, .name = "Psd", .family = F::kPsd, .bitsPerPixel = 24, .extensions = {".psd"},
     .kitFileType = kit::kFilePSD, .fileInfoByContent = true, .header = PSDHeader, .heldDepth = PSDDepth,
     .infoDepth = PSDDepth, .read = R::kDirect, .reader = IS40_ReadPSD, .write = W::kDirect,
     .writer = WritePSD24, .depthVariantsOnSave = true, .holdsMetadata = true, .publicNumber = 14},
    {.code = F::kPsd8, .name = "Psd8", .family = F::kPsd, .bitsPerPixel = 8, .header = PSDHeader,
     .read = R::kPaletted, .reader = IS40_ReadPSD, .paletteGetter = IS40_GetPSDPalette,
     .write = W::kQuantized, .writer = WritePSD8, .depthVariantsOnSave = true, .holdsMetadata = true, .publicNumber = 15},
    {.code = F::kWBmp, .name = "WBmp", .family = F::kWBmp, .bitsPerPixel = 8, .extensions = {".wbmp", ".wbm"},
     .kitFileType = kit::kFileWBMP, .header = WBMPHeader, .infoDepth = OneBit, .read = R::kWBMP,
     .write = W::kTwoColour, .writer = WriteWBMP, .depthVariantsOnSave = true, .publicNumber = 16},
    {.code = F::kTif1, .name = "Tif1", .family = F::kTif, .bitsPerPixel = 1, .header = TIFFHeader,
     .read = R::kTIFFPage, .write = W::kOneBit, .writer = WriteTIFF1, .readResolution = D::kTIFF,
     .writeResolution = D::kTIFF, .pages = true, .depthVariantsOnSave = true, .holdsMetadata = true, .publicNumber = 17},
    {.code = F::kPng1, .name = "Png1", .family = F::kPng, .bitsPerPixel = 1, .header = PNGHeader,
     .read = R::kPaletted, .reader = IS40_ReadPNG, .paletteGetter = IS40_GetPNGPalette,
     .write = W::kOneBit, .writer = WritePNG1, .readResolution = D::kPNG, .writeResolution = D::kPNG,
     .depthVariantsOnSave = true, .holdsMetadata = true, .publicNumber = 18},
    {.code = F::kBmp1, .name = "Bmp1", .family = F::kBmp, .bitsPerPixel = 1, .header = BMPHeader,
     .read = R::kPaletted, .reader = IS40_ReadBMP, .paletteGetter = IS40_GetBMPPalette,
     .write = W::kOneBit, .writer = WriteBMP1, .depthVariantsOnSave = true, .publicNumber = 19},
    {.code = F::kGif, .name = "GIF", .family = F::kGif, .bitsPerPixel = 8, .extensions = {".gif"},
     .kitFileType = kit::kFileGIF, .fileInfoByContent = true, .pictureSize = true, .header = GIFHeader,
     .infoDepth = HeaderBits, .read = R::kGIF, .write = W::kGIF, .writer = WriteGIF,
     .depthVariantsOnSave = true, .publicNumber = 21},
    {.code = F::kEps, .name = "EPS", .family = F::kEps, .extensions = {".eps"}, .publicNumber = 22},
    {.code = F::kPs, .name = "PS", .family = F::kPs, .extensions = {".ps"}, .publicNumber = 23},
    {.code = F::kPdf, .name = "PDF", .family = F::kPdf, .extensions = {".pdf"}, .publicNumber = 24},
    {.code = F::kPng32, .name = "Png32", .family = F::kPng, .bitsPerPixel = 32, .header = PNGHeader,
     .read = R::kDirect, .reader = IS40_ReadPNG, .write = W::kDirect, .writer = WritePNGRGBA,
     .writeResolution = D::kPNG, .depthVariantsOnSave = true, .holdsMetadata = true, .publicNumber = 25},
    {.code = F::kTif32, .name = "Tif32", .family = F::kTif, .bitsPerPixel = 32, .header = TIFFHeader,
     .read = R::kTIFFPage, .write = W::kDirect, .writer = WriteTIFF32, .writeResolution = D::kTIFF,
     .pages = true, .depthVariantsOnSave = true, .holdsMetadata = true, .publicNumber = 26},
    {.code = F::kTga32, .name = "Tga32", .family = F::kTga, .bitsPerPixel = 32, .header = TGAHeader,
     .read = R::kDirect, .reader = IS40_ReadTGA, .write = W::kDirect, .writer = WriteTGA32,
     .depthVariantsOnSave = true, .publicNumber = 27},
    {.code = F::kPcd, .name = "PCD", .family = F::kPcd, .bitsPerPixel = 24, .kitFileType = kit::kFilePCD,
     .read = R::kPhotoCD, .publicNumber = 20},
    {.code = F::kJpg8, .name = "Jpg8", .family = F::kJpg, .bitsPerPixel = 8, .header = JPEGHeader,
     .read = R::kGreyJPEG, .write = W::kGrey, .writer = WriteJPEGGrey, .readResolution = D::kJFIF,
     .writeResolution = D::kJFIF, .holdsMetadata = true, .publicNumber = 1},
};

// The look-ups index the rows by code.
constexpr bool RowsInCodeOrder() {
  // Each row's code must equal its index. That is what lets FindImageFormat index the array
  // instead of searching it; a row placed out of order, or a gap, fails the build here.
  for (size_t i = 0; i < std::size(kImageFormats); ++i)
    if (kImageFormats[i].code != static_cast<int32_t>(i)) return false;
  // The count check catches a row missing from the end of the table. Codes run from 0 to kNone -
  // 1, so there must be exactly kNone rows, and kNone itself then falls just past the last index.
  return std::size(kImageFormats) == static_cast<size_t>(F::kNone);
}
// Because this is a static_assert, a table that breaks the order stops the build rather than
// misdirecting look-ups at run time.
static_assert(RowsInCodeOrder(), "one row per code 0 to kNone - 1, in order");

}  // namespace

// The span views the namespace-scope constant array, which has static storage, so the span stays
// valid for the whole run.
std::span<const ImageFormat> ImageFormats() { return kImageFormats; }

const ImageFormat* FindImageFormat(int32_t code) {
  // Negative codes and kNone, which equals the row count, give null. A caller can therefore pass
  // an unguessed kNone straight in and get null back without a range check of its own.
  if (code < 0 || code >= static_cast<int32_t>(std::size(kImageFormats))) return nullptr;
  return &kImageFormats[code];
}

// Scans in code order and returns the first row with that kit type. In the table only family first
// rows set a type (PCD is its own family), so the result is always a family's first row. Rows
// without a guess keep the default 0.
const ImageFormat* FindImageFormatByKitType(int32_t kitFileType) {
  // The unknown guess is refused up front instead of being compared with the rows.
  if (kitFileType == kit::kFileUnknown) return nullptr;
  for (const ImageFormat& row : kImageFormats)
    if (row.kitFileType == kitFileType) return &row;
  return nullptr;
}

// Public numbers do not follow code order: PCD holds 20 but sits after Tga32, and Jpg8 holds 1 as
// the last row. So this look-up searches the rows instead of indexing them.
const ImageFormat* FindImageFormatByPublicNumber(int32_t publicNumber) {
  // A negative number is refused first, because -1 is the default that marks a row with no public
  // number and must never match.
  if (publicNumber < 0) return nullptr;
  for (const ImageFormat& row : kImageFormats)
    if (row.publicNumber == publicNumber) return &row;
  return nullptr;
}

// Only the extension, dot included, is compared. The match ignores case and runs against each
// row's two slots, skipping empty slots, which are null. For example, "Photo.JPG" gives ".JPG",
// which matches ".jpg" on the Jpg row and returns kJpg. Depth-variant rows list no extensions, so
// a name always gives a family's first row.
int32_t FormatCodeFromExtension(const std::string& path) {
  const std::string dotted(pvl::win::PathExtension(path));
  // A name with no extension gives kNone without scanning the rows.
  if (dotted.empty()) return F::kNone;
  const char* ext = dotted.c_str();
  for (const ImageFormat& row : kImageFormats)
    for (const char* known : row.extensions)
      if (known != nullptr && strcasecmp(ext, known) == 0) return row.code;
  return F::kNone;
}

const ImageFormat* FindDepthVariant(int32_t family, uint32_t depth) {
  // Only 1, 8 and 32 have variant rows. Any other depth, including 24, gives null at once.
  if (depth != 1 && depth != 8 && depth != 32) return nullptr;
  const ImageFormat* eightBit = nullptr;
  // A row of exactly the asked depth is returned as soon as it is met. On the way, the family's
  // 8-bit row is remembered for the 1-bit fallback.
  for (const ImageFormat& row : kImageFormats) {
    if (row.family != family) continue;
    if (row.bitsPerPixel == depth) return &row;
    if (row.bitsPerPixel == 8) eightBit = &row;
  }
  // For example, family kPcx has no 1-bit row, so depth 1 returns Pcx8, while family kPng returns
  // Png1 directly. Asking for 8 bits of kGif or kWBmp returns that family's first row, since it is
  // the 8-bit one. A family with no row of the asked depth, such as kJpg at 32, gives null.
  return depth == 1 ? eightBit : nullptr;
}

}  // namespace pvl::image
