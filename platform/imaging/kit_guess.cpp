/*
 * Guesses an image file's format from its opening bytes, the file size and two probes further into
 * the file. IS40_GuessFileType reads up to 64 header bytes and tries the formats with fixed
 * signatures first. It then probes offset 2048 for a Photo CD tag and reads 64 more bytes to check
 * for a PCX header. WBMP and TGA come last: their headers have no signature, so they are accepted
 * only when their fields fit the file size. The small parsers in the anonymous namespace read
 * little-endian fields from the header buffer, and their callers check the length first.
 */
#include "platform/imaging/kit_guess.h"

#include <cstring>

#include "platform/imaging/kit_error.h"

using namespace pvl::imaging;

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// PCX needs its full 128-byte header: a first byte of 0x0A, encoding 1, a known version and bit
// depth, and a window whose right and bottom edges are not below its left and top.
bool LooksLikePCX(const uint8_t* h, size_t n) {
  if (n < 128 || h[0] != 0x0A || h[2] != 1) return false;
  if (h[1] != 0 && h[1] != 2 && h[1] != 3 && h[1] != 4 && h[1] != 5) return false;
  uint8_t bits = h[3];
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return false;
  return Le16(h + 8) >= Le16(h + 4) && Le16(h + 10) >= Le16(h + 6);
}

bool LooksLikeWMF(const uint8_t* h, size_t n) {
  if (n >= 4 && Le32(h) == 0x9AC6CDD7u) return true;  // placeable header
  // Plain metafile header: type 1 (memory) or 2 (disk), header size 9 words,
  // version 0x0100 or 0x0300.
  if (n < 18) return false;
  uint16_t type = Le16(h), words = Le16(h + 2), version = Le16(h + 4);
  return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

bool LooksLikeEMF(const uint8_t* h, size_t n) {
  return n >= 44 && Le32(h) == 1 && std::memcmp(h + 40, " EMF", 4) == 0;
}

// WBMP type 0: two zero bytes, then width and height as multi-byte integers,
// then exactly height rows of (width + 7) / 8 bytes.
bool LooksLikeWBMP(const uint8_t* h, size_t n, int64_t fileSize) {
  // Each field is base-128, with the high bit meaning more bytes follow. A field longer than four
  // bytes, or a zero width or height, rejects the file.
  if (n < 4 || h[0] != 0 || h[1] != 0) return false;
  size_t at = 2;
  uint64_t values[2] = {0, 0};
  for (uint64_t& value : values) {
    int bytes = 0;
    for (;;) {
      if (at >= n || ++bytes > 4) return false;
      uint8_t b = h[at++];
      value = (value << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    if (value == 0) return false;
  }
  // Example: header bytes 00 00 0A 05 give width 10 and height 5 with at = 4, so the file must be
  // exactly 4 + 2 * 5 = 14 bytes.
  return fileSize >= 0 &&
         static_cast<uint64_t>(fileSize) == at + (values[0] + 7) / 8 * values[1];
}

bool LooksLikeTGA(const uint8_t* h, size_t n, int64_t fileSize) {
  if (n < 18) return false;
  uint8_t idLength = h[0], mapType = h[1], type = h[2];
  if (mapType > 1) return false;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  bool mapped = type == 1 || type == 9;
  if (mapped != (mapType == 1)) return false;
  uint16_t mapLength = Le16(h + 5);
  uint8_t mapBits = h[7];
  if (mapType == 1 && (mapLength == 0 || (mapBits != 15 && mapBits != 16 && mapBits != 24 &&
                                          mapBits != 32)))
    return false;
  uint16_t width = Le16(h + 12), height = Le16(h + 14);
  uint8_t bits = h[16];
  if (width == 0 || height == 0) return false;
  if (mapped || type == 3) {
    if (bits != 8) return false;
  } else if (bits != 15 && bits != 16 && bits != 24 && bits != 32) {
    return false;
  }
  if (h[17] & 0xC0) return false;  // interleaving is not used
  // The header covers the 18 fixed bytes, the image ID and the colour map. For example, ID length
  // 0 and 256 map entries of 24 bits give 18 + 768 = 786.
  uint64_t header = 18ull + idLength + (mapType ? uint64_t{mapLength} * ((mapBits + 7) / 8) : 0);
  if (fileSize < 0 || static_cast<uint64_t>(fileSize) <= header) return false;
  // Uncompressed types (1 to 3) must hold at least width * height pixels after the header. RLE
  // types (9 to 11) only need some data beyond the header, because their packed length cannot be
  // known from it.
  if (type <= 3) {
    uint64_t data = uint64_t{width} * height * ((bits + 7) / 8);
    return static_cast<uint64_t>(fileSize) >= header + data;
  }
  return true;
}

}  // namespace

int32_t IS40_GuessFileType(Source& source) {
  SetLastError(kErrOk);
  uint8_t h[64] = {};
  // A source that cannot rewind gives unknown with last error 3. Every other outcome, unknown
  // included, leaves the last error at 0.
  if (!source.Seek(0, 0)) {
    SetLastError(kErrFileRead);
    return kFileUnknown;
  }
  size_t n = source.Read(h, 64);
  int64_t fileSize = source.Size();
  if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return kFileJPG;
  if (n >= 8 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0) return kFilePNG;
  if (n >= 6 && (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0))
    return kFileGIF;
  if (n >= 4 && (std::memcmp(h, "II*\0", 4) == 0 || std::memcmp(h, "MM\0*", 4) == 0))
    return kFileTIFF;
  // BMP also needs one of the listed info header sizes at offset 14; the two bytes "BM" alone are
  // not enough.
  if (n >= 26 && h[0] == 'B' && h[1] == 'M') {
    uint32_t infoSize = Le32(h + 14);
    if (infoSize == 12 || infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 ||
        infoSize == 108 || infoSize == 124)
      return kFileBMP;
  }
  if (n >= 6 && std::memcmp(h, "8BPS", 4) == 0 && Le16(h + 4) == 0x0100) return kFilePSD;
  if (LooksLikeEMF(h, n)) return kFileEMF;
  if (LooksLikeWMF(h, n)) return kFileWMF;
  // Photo CD image packs carry "PCD_IPI" at 2048.
  if (fileSize > 2048 + 7 && source.Seek(2048, 0)) {
    uint8_t tag[8] = {};
    if (source.Read(tag, 7) == 7 && std::memcmp(tag, "PCD_IPI", 7) == 0) return kFilePCD;
  }
  // The PCX check needs 128 bytes but only 64 were read. The next 64 are fetched after a seek,
  // which is attempted only when the first read was full.
  if (n == 64) {
    uint8_t pcx[128];
    std::memcpy(pcx, h, 64);
    if (source.Seek(64, 0) && source.Read(pcx + 64, 64) == 64 && LooksLikePCX(pcx, 128))
      return kFilePCX;
  }
  if (LooksLikeWBMP(h, n, fileSize)) return kFileWBMP;
  if (LooksLikeTGA(h, n, fileSize)) return kFileTGA;
  return kFileUnknown;
}
