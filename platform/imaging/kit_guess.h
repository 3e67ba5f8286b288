// The kit's content guess: which file format a source holds.
#pragma once

#include <cstdint>

#include "platform/imaging/kit_io.h"

namespace pvl::imaging {
// Kit file-type codes.
enum KitFileType : int32_t {
  kFileUnknown = 0,
  kFileBMP = 1,
  kFileGIF = 2,
  kFileJPG = 3,
  kFilePNG = 4,
  kFilePCX = 5,
  kFileTIFF = 6,
  kFileWMF = 7,
  kFileEMF = 8,
  kFilePSD = 10,
  kFileWBMP = 13,
  kFileTGA = 14,
  kFilePCD = 16,
};
}  // namespace pvl::imaging

// Looks at the content from the start of the source (the position is left
// undefined; rewind before reading). Formats with a signature are
// recognised by it; WBMP and TGA, which have none, only when their header is
// consistent with the file's size.
int32_t IS40_GuessFileType(pvl::imaging::Source& source);
