// The image formats: one row per internal format code, holding everything
// the image object and the exported functions know about that code, in the
// way a codec registry lists its codecs. Guessing, loading, saving, the file
// facts, the picture size and the public numbers all read these rows.
//
// Adding a format:
//   1. Give it the next code in CImageObject::Format (before kNone) and, if
//      the exported functions are to name it, the next public number.
//   2. Write its codec under platform/imaging (header reader, pixel reader,
//      palette getter, writer). A format the kit should recognise by its
//      content gets a kit file-type code and its signature in kit_guess,
//      and a line in the kit's own RGB reader look-up (read_image.cpp),
//      which is keyed by that code because the platform floor cannot see
//      this table.
//   3. Where its header or writer call takes other arguments than the
//      existing ones, add a small adapter in image_format_codecs.cpp.
//   4. Add one row to kImageFormats in image_format_table.cpp: a file
//      format and each depth it is held in are rows of one family, and the
//      family's first row carries the content guess and the depth rules.
// The engine's variables, the image-resource extension and the exported
// functions then know it without further change.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/imaging/gdi.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_memory.h"
#include "platform/imaging/kit_types.h"

class CImageObject;

namespace pvl::image {

// What a header reader learns without reading pixels.
struct FileHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 0;        // bits per pixel (PNG: per channel; PSD: the colour mode)
  int32_t colourType = 0;   // PNG only
};

// Reads the header; false when it cannot be read. density: the file's
// resolution when asked (formats that record one).
using HeaderReader = bool (*)(pvl::imaging::Source& source, FileHeader& header,
                              pvl::imaging::Density* density);
// A depth taken from a header: the depth variant a file is held in, or the
// bits per pixel reported as a file fact.
using HeaderDepth = uint32_t (*)(const FileHeader& header);
// The kit's pixel reader and palette getter of a raster format.
using PixelReader = pvl::imaging::GlobalBlock (*)(pvl::imaging::Source&, uint32_t& width,
                                                  uint32_t& height, uint32_t bitsPerPixel,
                                                  pvl::imaging::PaletteEntry* palette);
using PaletteGetter = bool (*)(pvl::imaging::Source&, uint32_t& paletteSize,
                               pvl::imaging::PaletteEntry* palette);

// The pixels a writer stores, and the image's settings it stores them with.
struct PixelsToWrite {
  pvl::imaging::ImageRows rows;
  pvl::imaging::Density density{0, 0, 1};
  int32_t jpegQuality = 75;
  bool progressiveJPEG = false;
  bool bmpRLE = false;
  int32_t tiffCompression = 1;  // already suited to the depth written
  int32_t transparentIndex = -1;  // GIF
  // The image the pixels are, for a writer that asks it more (an 8-bit PNG
  // looks for a transparent entry only when it packs its pixels).
  const CImageObject* image = nullptr;
};
// Writes the pixels; the kit's error code.
using PixelWriter = int32_t (*)(pvl::imaging::Dest& dest, const PixelsToWrite& out);

// How a code's pixels are read (the reader of the row does the decoding).
enum class ReadMethod {
  kNone,         // no reader: the engine turns these files into JPEG first
  kDirect,       // the reader at the row's depth, no palette
  kPaletted,     // the reader at the row's depth, then the palette getter
  kColourJPEG,   // full size, reduced while decoded, or DCT-scaled
  kGreyJPEG,     // 8-bit grey with a grey ramp
  kTIFFPage,     // one page at the row's depth
  kWBMP,         // 8-bit indices, palette of 2
  kGIF,          // 8 bits, palette of the file's depth, transparent index
  kPhotoCD,      // the base image at 768 x 512
  kMetafile,     // drawn at its natural size by Load, not from a source
};

// How the source of a writer is made from the image.
enum class WriteMethod {
  kNone,         // nothing is written
  kDirect,       // the image at the row's depth (a copy when it has another)
  kQuantized,    // an 8-bit copy quantized with RGBA transparency
  kTwoColour,    // a two-colour copy at the one-bit threshold
  kGrey,         // an 8-bit grey copy
  kOneBit,       // a 1-bit copy at the one-bit threshold
  kGIF,          // an 8-bit source with the transparent index moved off 0
};

// Where a file's resolution is read from, or how it is written.
enum class ResolutionRule {
  kNone,         // read: 300 x 300, unit 1; written: 0 x 0, unit 1
  kJFIF,         // JFIF density and unit
  kBMP,          // pixels per metre
  kPNG,          // pHYs: per metre, or the aspect ratio without a unit
  kTIFF,         // XResolution, YResolution and ResolutionUnit
};

struct ImageFormat {
  int32_t code = -1;            // CImageObject::Format
  const char* name = "";        // the engine's name and image-resource extension
  int32_t family = -1;          // the code of the file format's first row
  uint32_t bitsPerPixel = 0;    // depth after Load and of the writer's source; 0 none
  std::array<const char*, 2> extensions{};  // names that give this code, dot included
  int32_t kitFileType = 0;      // the kit's content guess that gives this code; 0 none
  bool fileInfoByContent = false;  // the file-facts service takes that guess (else the name)
  bool pictureSize = false;     // LoadPictureFile measures files of this family
  HeaderReader header = nullptr;   // the family's header reader; null: none
  HeaderDepth heldDepth = nullptr; // header -> depth variant chosen by the guess; null: none
  HeaderDepth infoDepth = nullptr; // header -> bits per pixel of the file facts; null: none
  ReadMethod read = ReadMethod::kNone;
  PixelReader reader = nullptr;
  PaletteGetter paletteGetter = nullptr;
  WriteMethod write = WriteMethod::kNone;
  PixelWriter writer = nullptr;
  ResolutionRule readResolution = ResolutionRule::kNone;
  ResolutionRule writeResolution = ResolutionRule::kNone;
  bool pages = false;           // the file holds pages (read and counted by page)
  bool aspectCorrection = false;   // unequal resolutions are corrected on loading
  bool depthVariantsOnSave = false;  // the save format follows the image's depth
  bool holdsMetadata = false;   // the file format holds EXIF and IPTC
  int32_t publicNumber = -1;    // format number of the exported functions; -1 none
};

// Every row, in code order.
std::span<const ImageFormat> ImageFormats();
// The row of a code; null outside the codes (also for none).
const ImageFormat* FindImageFormat(int32_t code);
// The family row the kit's content guess names; null when none does.
const ImageFormat* FindImageFormatByKitType(int32_t kitFileType);
// The row of a public number; null outside the numbers.
const ImageFormat* FindImageFormatByPublicNumber(int32_t publicNumber);
// The code of a name's extension (the text from its last "."), compared
// without regard to case; none when no row has it.
int32_t FormatCodeFromExtension(const std::string& path);
// The row of the family that holds an image of `depth` (1, 8 or 32) bits:
// the 1-bit row falls back on the 8-bit one; null when the family has none.
const ImageFormat* FindDepthVariant(int32_t family, uint32_t depth);

}  // namespace pvl::image
