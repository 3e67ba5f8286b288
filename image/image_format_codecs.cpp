/*
 * Adapters between one file format and the imaging kit, in three kinds that share signatures.
 * Header readers fill a FileHeader with width, height, bits and, for PNG, the colour type. Depth
 * functions turn such a header into the depth the loaded image will hold. Writers pass a
 * PixelsToWrite's rows, palette and options to the kit's encoder. A format entry holds such
 * functions (MeasureByHeader calls format.header), so a caller picks one by format and calls it
 * without knowing the format. Header readers return whether the header was read; writers return
 * the kit's result code.
 */
#include "image/image_format_codecs.h"

#include <array>
#include <memory>
#include <new>

#include "image/image_object.h"
#include "platform/imaging/gif_codec.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/metafile.h"
#include "platform/imaging/png_codec.h"
#include "platform/imaging/raster_formats.h"
#include "platform/imaging/tiff_codec.h"

using namespace pvl::imaging;

namespace pvl::image::codecs {

namespace {

// Gamma the PNG writers store for colour images.
constexpr double kPngFileGamma = 0.345;

}  // namespace

// ---- header readers ---------------------------------------------------------

bool JPEGHeader(Source& source, FileHeader& h, Density* density) {
  // Reads from the source's current position; MeasureByHeader and GuessSourceType rewind to 0
  // first. `density` may be null and is handed on to the kit.
  return IS40_GetJPGDims(source, h.width, h.height, h.bits, density);
}

bool BMPHeader(Source& source, FileHeader& h, Density* density) {
  return IS40_GetBMPDims(source, h.width, h.height, h.bits, density);
}

bool PCXHeader(Source& source, FileHeader& h, Density* density) {
  return IS40_GetPCXDims(source, h.width, h.height, h.bits, density);
}

// Also fills colourType, which PNGHeldDepth and PNGInfoDepth read.
bool PNGHeader(Source& source, FileHeader& h, Density* density) {
  return IS40_GetPNGDims(source, h.width, h.height, h.bits, h.colourType, density);
}

bool TIFFHeader(Source& source, FileHeader& h, Density* density) {
  // Page 0 only; later TIFF pages are not looked at.
  return IS40_GetTIFFDims(source, 0, h.width, h.height, h.bits, density);
}

// The TGA, PSD, WBMP and GIF readers never touch `density`.
bool TGAHeader(Source& source, FileHeader& h, Density* /*density*/) {
  return IS40_GetTGADims(source, h.width, h.height, h.bits);
}

bool PSDHeader(Source& source, FileHeader& h, Density* /*density*/) {
  return IS40_GetPSDDims(source, h.width, h.height, h.bits);
}

// h.bits is not written here; OneBit gives a depth without reading it.
bool WBMPHeader(Source& source, FileHeader& h, Density* /*density*/) {
  return IS40_GetWBMPDims(source, h.width, h.height);
}

bool GIFHeader(Source& source, FileHeader& h, Density* /*density*/) {
  // The GIF reader needs a colour table to fill; it goes into this local one and is dropped.
  std::array<PaletteEntry, 256> palette;
  return IS40_GetGIFDims(source, h.width, h.height, h.bits, palette.data());
}

// Reads nothing and never fails: every source yields 100 by 100 at 24 bits. MeasureFile loads
// metafiles instead of measuring them by a header.
bool MetafileStandInHeader(Source& /*source*/, FileHeader& h, Density* /*density*/) {
  h.width = h.height = 100;
  h.bits = 24;
  return true;
}

// ---- depths from a header ---------------------------------------------------

uint32_t HeaderBits(const FileHeader& h) { return h.bits; }

// 1 stays 1, anything up to 8 (0 included) becomes 8, and deeper values pass through: 4 gives 8,
// 24 gives 24.
uint32_t HeldDepthOfBits(const FileHeader& h) { return h.bits == 1 ? 1 : h.bits <= 8 ? 8 : h.bits; }

// Makes the same choice GuessSourceType makes for PNG codes. 1 bit is checked first, RGBA gives
// 32, palette or grey up to 8 bits gives 8, and all else gives 24, so a 16-bit grey file gives 24.
uint32_t PNGHeldDepth(const FileHeader& h) {
  if (h.bits == 1) return 1;
  if (h.colourType == kPngRGBA) return 32;
  if (h.bits <= 8 && (h.colourType == kPngPalette || h.colourType == kPngGrey)) return 8;
  return 24;
}

// Differs from PNGHeldDepth for grey: an 8-bit grey file gives 8 there but 24 here, because here
// only palette files up to 8 bits count as 8.
uint32_t PNGInfoDepth(const FileHeader& h) {
  if (h.bits == 1) return 1;
  if (h.colourType == kPngPalette && h.bits <= 8) return 8;
  if (h.colourType == kPngRGBA) return 32;
  return 24;
}

uint32_t PSDDepth(const FileHeader& h) {
  return (h.bits == 0 || h.bits == 1 || h.bits == 2 || h.bits == 8) ? 8 : 24;
}

uint32_t OneBit(const FileHeader& /*header*/) { return 1; }

// ---- writers ----------------------------------------------------------------

int32_t WriteJPEGColour(Dest& dest, const PixelsToWrite& o) {
  // The colour and grey JPEG writers differ only in the depth passed, 24 or 8; quality, density
  // and progressive mode come from the options.
  return IS40_WriteJPG(dest, o.rows.pixels, o.rows.width, o.rows.height, 24, o.rows.stride, o.jpegQuality, o.density,
                       o.progressiveJPEG);
}

int32_t WriteJPEGGrey(Dest& dest, const PixelsToWrite& o) {
  return IS40_WriteJPG(dest, o.rows.pixels, o.rows.width, o.rows.height, 8, o.rows.stride, o.jpegQuality, o.density,
                       o.progressiveJPEG);
}

int32_t WriteBMP24(Dest& dest, const PixelsToWrite& o) {
  return IS40_WriteBMP(dest, o.rows.pixels, o.rows.width, o.rows.height, 24, o.rows.stride, 16777216, nullptr, o.density, 0);
}

int32_t WriteBMP8(Dest& dest, const PixelsToWrite& o) {
  // The palette count comes from the rows, and RLE is asked for only when the bmpRLE option is
  // set.
  return IS40_WriteBMP(dest, o.rows.pixels, o.rows.width, o.rows.height, 8, o.rows.stride, o.rows.paletteSize, o.rows.palette,
                       o.density, o.bmpRLE ? kBmpWriteRLE : 0);
}

int32_t WriteBMP1(Dest& dest, const PixelsToWrite& o) {
  // A 1-bit BMP states no resolution.
  return IS40_WriteBMP(dest, o.rows.pixels, o.rows.width, o.rows.height, 1, o.rows.stride, 2, o.rows.palette, Density{0, 0, 1}, 0);
}

int32_t WritePCX24(Dest& dest, const PixelsToWrite& o) {
  return IS40_WritePCX(dest, o.rows.pixels, o.rows.width, o.rows.height, 24, o.rows.stride, nullptr, o.density);
}

int32_t WritePCX8(Dest& dest, const PixelsToWrite& o) {
  return IS40_WritePCX(dest, o.rows.pixels, o.rows.width, o.rows.height, 8, o.rows.stride, o.rows.palette, o.density);
}

int32_t WritePNGRGB(Dest& dest, const PixelsToWrite& o) {
  // Eight bits per channel and no palette. kPngFileGamma is stored with colour output, while
  // WritePNG1 passes 0.
  return IS40_WritePNG(dest, o.rows.pixels, o.rows.width, o.rows.height, 8, o.rows.stride, 0, nullptr, kPngRGB, kPngFileGamma,
                       o.density, 0);
}

int32_t WritePNGRGBA(Dest& dest, const PixelsToWrite& o) {
  return IS40_WritePNG(dest, o.rows.pixels, o.rows.width, o.rows.height, 8, o.rows.stride, 0, nullptr, kPngRGBA, kPngFileGamma,
                       o.density, 0);
}

int32_t WritePNG8(Dest& dest, const PixelsToWrite& o) {
  // Palettes of 3 to 16 entries are written at 4 bits a pixel.
  if (o.rows.paletteSize > 16 || o.rows.paletteSize < 3)
    return IS40_WritePNG(dest, o.rows.pixels, o.rows.width, o.rows.height, 8, o.rows.stride, o.rows.paletteSize, o.rows.palette,
                         kPngPalette, kPngFileGamma, o.density, 0);
  // Two pixels share a byte, so a row needs half the width rounded up: width 5 gives 3 bytes.
  // Packed rows have no padding, so packedRow is also the stride passed below.
  size_t packedRow = (size_t{o.rows.width} + 1) / 2;
  // The nothrow allocation keeps a failure as an error code rather than an exception.
  std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[packedRow * o.rows.height]);
  if (!packed) return kErrOutOfMemory;
  IS40_Pack8BitBuffer(o.rows.pixels, o.rows.width, o.rows.height, o.rows.stride, packed.get());
  // Only this 4-bit path asks for transparency, when the image has a transparent index or a
  // candidate for one; the 8-bit path above passes 0.
  bool transparent = o.image->GetTransparentIndex() != -1 || o.image->FindTransparentCandidate() != -1;
  return IS40_WritePNG(dest, packed.get(), o.rows.width, o.rows.height, 4, packedRow, o.rows.paletteSize, o.rows.palette,
                       kPngPalette, kPngFileGamma, o.density, transparent ? kPngWriteTransparency : 0);
}

int32_t WritePNG1(Dest& dest, const PixelsToWrite& o) {
  return IS40_WritePNG(dest, o.rows.pixels, o.rows.width, o.rows.height, 1, o.rows.stride, 2, o.rows.palette, kPngPalette, 0,
                       o.density, 0);
}

int32_t WriteTIFF24(Dest& dest, const PixelsToWrite& o) {
  // The TIFF writers take their compression from the options; only the 8-bit and 1-bit writers
  // pass a palette.
  return IS40_WriteTIFF(dest, o.rows.pixels, o.rows.width, o.rows.height, 24, o.rows.stride, nullptr, o.tiffCompression,
                        o.density);
}

int32_t WriteTIFF32(Dest& dest, const PixelsToWrite& o) {
  return IS40_WriteTIFF(dest, o.rows.pixels, o.rows.width, o.rows.height, 32, o.rows.stride, nullptr, o.tiffCompression,
                        o.density);
}

int32_t WriteTIFF8(Dest& dest, const PixelsToWrite& o) {
  return IS40_WriteTIFF(dest, o.rows.pixels, o.rows.width, o.rows.height, 8, o.rows.stride, o.rows.palette, o.tiffCompression,
                        o.density);
}

int32_t WriteTIFF1(Dest& dest, const PixelsToWrite& o) {
  // Black-is-zero when the first entry is black, else white-is-zero.
  const PaletteEntry& first = o.rows.palette[0];
  // palette[0] is read, so the rows of a 1-bit image must carry a palette.
  int32_t photometric = (first.red == 0 && first.green == 0 && first.blue == 0) ? 1 : 0;
  return IS40_WriteTIFF(dest, o.rows.pixels, o.rows.width, o.rows.height, 1, o.rows.stride, o.rows.palette, o.tiffCompression,
                        o.density, photometric);
}

int32_t WriteTGA24(Dest& dest, const PixelsToWrite& o) {
  // The TGA and PSD writers pass no density.
  return IS40_WriteTGA(dest, o.rows.pixels, o.rows.width, o.rows.height, 24, o.rows.stride, nullptr);
}

int32_t WriteTGA32(Dest& dest, const PixelsToWrite& o) {
  return IS40_WriteTGA(dest, o.rows.pixels, o.rows.width, o.rows.height, 32, o.rows.stride, nullptr);
}

int32_t WriteTGA8(Dest& dest, const PixelsToWrite& o) {
  return IS40_WriteTGA(dest, o.rows.pixels, o.rows.width, o.rows.height, 8, o.rows.stride, o.rows.palette);
}

int32_t WritePSD24(Dest& dest, const PixelsToWrite& o) {
  return IS40_WritePSD(dest, o.rows.pixels, o.rows.width, o.rows.height, 24, o.rows.stride, nullptr);
}

int32_t WritePSD8(Dest& dest, const PixelsToWrite& o) {
  return IS40_WritePSD(dest, o.rows.pixels, o.rows.width, o.rows.height, 8, o.rows.stride, o.rows.palette);
}

int32_t WriteWMF(Dest& dest, const PixelsToWrite& o) {
  // The WMF and EMF writers differ only in the last argument, which is 0 here and 1 in WriteEMF.
  return IS40_WriteRGBToMetafile(dest, o.rows.pixels, o.rows.width, o.rows.height, o.rows.stride, 0);
}

int32_t WriteEMF(Dest& dest, const PixelsToWrite& o) {
  return IS40_WriteRGBToMetafile(dest, o.rows.pixels, o.rows.width, o.rows.height, o.rows.stride, 1);
}

int32_t WriteWBMP(Dest& dest, const PixelsToWrite& o) {
  return IS40_WriteWBMP(dest, o.rows.pixels, o.rows.width, o.rows.height, o.rows.stride);
}

int32_t WriteGIF(Dest& dest, const PixelsToWrite& o) {
  // The colour table has the fewest bits that index the palette.
  uint32_t bits = 1;
  // For example, paletteSize 5 gives highest 4, and the loop stops at 3 bits because 4 >> 3 is 0.
  // Sizes 0 to 2 keep 1 bit, and 256 entries reach the cap of 8.
  uint32_t highest = o.rows.paletteSize > 0 ? o.rows.paletteSize - 1 : 0;
  while (bits < 8 && (highest >> bits) != 0) ++bits;
  return IS40_WriteGIF(dest, o.rows.pixels, o.rows.width, o.rows.height, o.rows.stride, 0, o.transparentIndex, bits, o.rows.palette);
}

}  // namespace pvl::image::codecs
