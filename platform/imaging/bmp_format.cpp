// BMP: Windows and OS/2 bitmaps, 1 to 32 bits, RLE4 and RLE8.
#include <algorithm>
#include <cstring>

#include "platform/imaging/byte_reader.h"
#include "platform/imaging/decoded_image.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/raster_formats.h"
#include "platform/imaging/whole_file_reader.h"

using namespace pvl::imaging;

namespace {

// Compression codes as stored in the info header; kAlphaBitfields adds a fourth mask word.
constexpr uint32_t kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitfields = 3, kAlphaBitfields = 6;

// Filled by ParseHeader. height is always positive, with topDown recording a negative stored
// height; paletteOffset is an absolute file offset; paletteEntrySize is 3 for OS/2 1.x style
// entries, else 4.
struct BmpHeader {
  uint32_t dataOffset = 0;
  uint32_t infoSize = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool topDown = false;
  uint32_t bitCount = 0;
  uint32_t compression = kRGB;
  uint32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
  uint32_t coloursUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool hasAlphaMask = false;
  size_t paletteOffset = 0;
  uint32_t paletteEntries = 0;
  uint32_t paletteEntrySize = 4;
};

// Parses the 14-byte file header and the info header from r, which must start at the file's first
// byte. A 12-byte info header is OS/2 1.x with 16-bit sizes; 16 to 124 bytes are copied into a
// zero-filled 40-byte buffer so short OS/2 2.x headers read 0 in the missing fields. It also works
// out where the palette starts and how many entries it has.
bool ParseHeader(ByteReader& r, BmpHeader& h) {
  if (r.U8() != 'B' || r.U8() != 'M') return false;
  // Skips the file size and the reserved words.
  r.Skip(8);
  h.dataOffset = r.Le32();
  h.infoSize = r.Le32();
  if (!r.ok()) return false;
  if (h.infoSize == 12) {
    h.width = r.Le16();
    h.height = r.Le16();
    r.Le16();
    h.bitCount = r.Le16();
    h.paletteEntrySize = 3;
  } else if (h.infoSize >= 16 && h.infoSize <= 124) {
    // Windows headers of 40 bytes and more, and OS/2 2.x headers of 16 to
    // 64 bytes whose fields past the header's end count as 0.
    uint8_t info[40] = {};
    // infoSize counts its own 4 bytes, already read, hence the -4.
    if (!r.Bytes(info, std::min<size_t>(h.infoSize, 40) - 4)) return false;
    ByteReader f(info, sizeof info);
    int32_t w = static_cast<int32_t>(f.Le32());
    int32_t hgt = static_cast<int32_t>(f.Le32());
    f.Le16();
    h.bitCount = f.Le16();
    h.compression = f.Le32();
    f.Le32();  // image size
    h.xPelsPerMeter = f.Le32();
    h.yPelsPerMeter = f.Le32();
    h.coloursUsed = f.Le32();
    // OS/2 2.x headers here are those of 16 to 39 bytes or exactly 64.
    bool os2 = h.infoSize < 40 || h.infoSize == 64;
    if (os2 && h.compression != kRGB && h.compression != kRLE8 && h.compression != kRLE4)
      return false;  // OS/2 Huffman and RLE24 are not read
    // INT32_MIN is refused because negating it would overflow.
    if (w <= 0 || hgt == 0 || hgt == INT32_MIN) return false;
    h.width = static_cast<uint32_t>(w);
    h.topDown = hgt < 0;
    h.height = static_cast<uint32_t>(hgt < 0 ? -hgt : hgt);
    if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
      // Masks follow a 40-byte header, or are part of a longer one.
      for (int i = 0; i < 3; ++i) h.masks[i] = r.Le32();
      // A fourth mask is read for ALPHABITFIELDS, or when the header is long enough to hold one
      // (56 bytes or more).
      if (h.compression == kAlphaBitfields || h.infoSize >= 56) {
        h.masks[3] = r.Le32();
        h.hasAlphaMask = h.masks[3] != 0;
      }
    } else if (h.infoSize >= 56) {
      // r stands just past the 40 bytes copied, so the three colour masks are skipped and only the
      // alpha mask is kept, and it counts only for 32-bit pixels.
      r.Skip(12);
      h.masks[3] = r.Le32();
      h.hasAlphaMask = h.masks[3] != 0 && h.bitCount == 32;
    }
  } else {
    return false;
  }
  if (!r.ok()) return false;
  switch (h.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  if (h.width == 0 || h.height == 0) return false;
  if ((h.compression == kRLE8 && h.bitCount != 8) || (h.compression == kRLE4 && h.bitCount != 4)) return false;
  if (h.compression != kRGB && h.compression != kRLE8 && h.compression != kRLE4 &&
      h.compression != kBitfields && h.compression != kAlphaBitfields)
    return false;
  // Run-length data is accepted only bottom-up.
  if (h.topDown && (h.compression == kRLE8 || h.compression == kRLE4)) return false;
  size_t afterInfo = 14 + size_t{h.infoSize};
  // Masks after a 40-byte header push the palette back by 12 or 16 bytes.
  if ((h.compression == kBitfields || h.compression == kAlphaBitfields) && h.infoSize == 40)
    afterInfo += h.compression == kAlphaBitfields ? 16 : 12;
  h.paletteOffset = afterInfo;
  if (h.bitCount <= 8) {
    // Example: 4 bits with coloursUsed 20 gives min(20, 16) = 16 entries; coloursUsed 0 means the
    // full 16.
    uint32_t maxEntries = 1u << h.bitCount;
    h.paletteEntries = h.coloursUsed == 0 ? maxEntries : std::min(h.coloursUsed, maxEntries);
    // Some OS/2 2.x writers keep the 3-byte palette entries of OS/2 1.x:
    // the room left before the pixels tells.
    bool os2 = h.infoSize > 12 && (h.infoSize < 40 || h.infoSize == 64);
    size_t room = h.dataOffset > h.paletteOffset ? h.dataOffset - h.paletteOffset : 0;
    // Example: 16 entries with 48 bytes of room fit at 3 bytes each but not at 4, so the 3-byte
    // layout is chosen.
    if (os2 && room < size_t{h.paletteEntries} * 4 && room >= size_t{h.paletteEntries} * 3) h.paletteEntrySize = 3;
  }
  return true;
}

// Entries are stored blue, green, red and come out opaque; entries past paletteEntries keep the
// cleared palette's value. Fails if the seek or a read runs past the data.
bool ReadPalette(ByteReader& r, const BmpHeader& h, Palette& palette) {
  palette = Palette{};
  if (h.paletteEntries == 0) return true;
  if (!r.Seek(h.paletteOffset)) return false;
  for (uint32_t i = 0; i < h.paletteEntries; ++i) {
    uint8_t b = r.U8(), g = r.U8(), red = r.U8();
    if (h.paletteEntrySize == 4) r.U8();
    palette[i] = PaletteEntry{b, g, red, 255};
  }
  return r.ok();
}

// Value of a bitfield scaled to 8 bits.
uint8_t Field(uint32_t value, uint32_t mask) {
  // Extracts the masked field and rescales it: fields of 8 bits or more keep their top 8 bits,
  // narrower ones are stretched with rounding. A 5-bit field of 31 gives (31 * 255 + 15) / 31 =
  // 255; of 16, (4080 + 15) / 31 = 132.
  if (mask == 0) return 0;
  int shift = __builtin_ctz(mask);
  uint32_t bits = static_cast<uint32_t>(__builtin_popcount(mask));
  uint32_t v = (value & mask) >> shift;
  if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
  uint32_t max = (1u << bits) - 1;
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

bool DecodeRle(ByteReader& r, const BmpHeader& h, DecodedImage& image) {
  // Pixels the stream never reaches, through deltas or an early end, stay index 0.
  std::memset(image.pixels.get(), 0, size_t{h.width} * h.height);
  uint32_t x = 0, y = 0;  // y counts rows from the bottom
  bool four = h.compression == kRLE4;
  auto put = [&](uint8_t index) {
    // Writes outside the image are dropped but x still advances, so an overlong run does no harm;
    // file row y lands in image row height - 1 - y.
    if (x < h.width && y < h.height) image.pixels.get()[size_t{h.height - 1 - y} * h.width + x] = index;
    ++x;
  };
  while (r.ok()) {
    if (!r.Has(2)) return false;
    uint8_t count = r.U8(), value = r.U8();
    if (count > 0) {
      for (uint32_t i = 0; i < count; ++i)
        put(four ? static_cast<uint8_t>((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      uint8_t dx = r.U8(), dy = r.U8();
      x += dx;
      y += dy;
    } else {  // absolute run of `value` pixels
      uint32_t n = value;
      uint32_t bytes = four ? (n + 1) / 2 : n;
      if (!r.Has(bytes)) return false;
      const uint8_t* p = r.here();
      for (uint32_t i = 0; i < n; ++i)
        put(four ? static_cast<uint8_t>((i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4)) : p[i]);
      // Absolute runs are padded to an even number of bytes.
      r.Skip(bytes + (bytes & 1));
    }
    // Passing the top row ends decoding as success.
    if (y > h.height) return true;
  }
  // Data that runs out before an end-of-bitmap code is an error.
  return false;
}

// Lays out `rows` file rows of `stride` bytes each, the first of them file
// row `first` (counted in file order).
void ConvertRows(const BmpHeader& h, const uint32_t* masks, DecodedImage::Kind kind, const uint8_t* in,
                 size_t stride, uint32_t first, uint32_t rows, uint8_t* pixels, bool& anyAlpha) {
  size_t outRow = size_t{h.width} * (kind == DecodedImage::kRGBA ? 4 : kind == DecodedImage::kRGB ? 3 : 1);
  for (uint32_t y = first; y < first + rows; ++y, in += stride) {
    // Bottom-up files store the last image row first.
    uint32_t dstY = h.topDown ? y : h.height - 1 - y;
    uint8_t* out = pixels + outRow * dstY;
    const uint8_t* p = in;
    switch (h.bitCount) {
      case 8:
        std::memcpy(out, p, h.width);
        break;
      case 1: case 4: {
        uint32_t mask = (1u << h.bitCount) - 1;
        for (uint32_t x = 0; x < h.width; ++x) {
          uint32_t bit = x * h.bitCount;
          // Pixels are packed most significant bits first: with 4 bits, x = 3 starts at bit 12, so
          // byte 1, shifted right by 8 - 4 - 4 = 0.
          out[x] = static_cast<uint8_t>((p[bit >> 3] >> (8 - h.bitCount - (bit & 7))) & mask);
        }
        break;
      }
      case 24:
        for (uint32_t x = 0; x < h.width; ++x, p += 3, out += 3) {
          out[0] = p[2]; out[1] = p[1]; out[2] = p[0];
        }
        break;
      case 16:
      case 32: {
        size_t step = h.bitCount / 8;
        for (uint32_t x = 0; x < h.width; ++x, p += step) {
          uint32_t v = step == 2 ? uint32_t{p[0]} | (uint32_t{p[1]} << 8)
                                 : uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
          out[0] = Field(v, masks[0]);
          out[1] = Field(v, masks[1]);
          out[2] = Field(v, masks[2]);
          if (kind == DecodedImage::kRGBA) {
            // With an alpha mask the alpha comes through it; without one, which here happens only
            // for 32-bit pixels, the fourth byte is the alpha.
            uint8_t a = h.hasAlphaMask ? Field(v, masks[3]) : p[step - 1];
            if (h.bitCount == 32 && !h.hasAlphaMask) a = p[3];
            out[3] = a;
            anyAlpha |= a != 0;
            out += 4;
          } else {
            out += 3;
          }
        }
        break;
      }
    }
  }
}

// Reads the file from the source as it decodes: the header, the palette,
// then the rows a block at a time into their place in the image. Only
// run-length data, which has no fixed place per row, is read whole.
bool Decode(Source& source, DecodedImage& image) {
  const uint64_t fileSize = static_cast<uint64_t>(source.Size());
  // Room for the file header, the largest info header and up to 16 bytes of masks after it.
  uint8_t head[14 + 124 + 16] = {};
  size_t headSize = source.Read(head, sizeof head);
  ByteReader r(head, headSize);
  BmpHeader h;
  if (!ParseHeader(r, h)) {
    SetLastError(kErrBadBMP);
    return false;
  }
  if (!SizeAllowed(h.width, h.height, 32)) {
    SetLastError(kErrOutOfMemory);
    return false;
  }
  if (h.bitCount <= 8) {
    std::vector<uint8_t> entries(size_t{h.paletteEntries} * h.paletteEntrySize);
    // The palette goes into a buffer of its own and is parsed from offset 0 of it, so
    // ReadPalette's seek lands at the buffer's start.
    bool read = h.paletteOffset <= fileSize && source.Seek(static_cast<int64_t>(h.paletteOffset), 0) &&
                source.ReadExact(entries.data(), entries.size());
    ByteReader pr(entries);
    BmpHeader atZero = h;
    atZero.paletteOffset = 0;
    if (!read || !ReadPalette(pr, atZero, image.palette)) {
      SetLastError(kErrBadBMP);
      return false;
    }
    image.paletteSize = h.paletteEntries;
  }
  if (h.dataOffset > fileSize || !source.Seek(h.dataOffset, 0)) {
    SetLastError(kErrBadBMP);
    return false;
  }
  // Cannot underflow: dataOffset was checked against fileSize above.
  const uint64_t remaining = fileSize - h.dataOffset;
  if (h.compression == kRLE8 || h.compression == kRLE4) {
    if (!image.Allocate(h.width, h.height, DecodedImage::kIndexed)) return false;
    std::vector<uint8_t> data(static_cast<size_t>(remaining));
    // The buffer is cut to what the source actually returned.
    data.resize(source.Read(data.data(), data.size()));
    ByteReader dr(data);
    if (!DecodeRle(dr, h, image)) {
      SetLastError(kErrBadBMP);
      return false;
    }
  } else {
    // File rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits take 9 bytes and are
    // stored as 12.
    size_t stride = ((size_t{h.width} * h.bitCount + 31) / 32) * 4;
    // Dividing keeps stride * height from overflowing.
    if (remaining / stride < h.height) {  // cut short
      SetLastError(kErrBadBMP);
      return false;
    }
    DecodedImage::Kind kind = h.bitCount <= 8 ? DecodedImage::kIndexed
                              : (h.bitCount == 32 || (h.bitCount == 16 && h.hasAlphaMask)) ? DecodedImage::kRGBA
                                                                                           : DecodedImage::kRGB;
    if (!image.Allocate(h.width, h.height, kind)) return false;
    uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    bool fields = h.compression == kBitfields || h.compression == kAlphaBitfields;
    // Default masks without BITFIELDS: 16-bit pixels are 5-5-5, and 32-bit pixels take blue, green
    // and red from the low three bytes.
    if (!fields) {
      if (h.bitCount == 16) { masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F; }
      if (h.bitCount == 32) { masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF; }
    }
    bool anyAlpha = false;
    // Blocks of rows small enough to stay in the cache.
    uint32_t blockRows = static_cast<uint32_t>(std::clamp<size_t>((size_t{1} << 18) / stride, 1, h.height));
    std::vector<uint8_t> block(stride * blockRows);
    for (uint32_t y = 0; y < h.height; y += blockRows) {
      uint32_t rows = std::min(blockRows, h.height - y);
      if (!source.ReadExact(block.data(), stride * rows)) {
        SetLastError(kErrBadBMP);
        return false;
      }
      // Rows are read in file order and ConvertRows places each by its file index y.
      ConvertRows(h, masks, kind, block.data(), stride, y, rows, image.pixels.get(), anyAlpha);
    }
    // A 32-bit file whose fourth bytes are all zero carries no alpha.
    if (kind == DecodedImage::kRGBA && !anyAlpha) {
      uint8_t* p = image.pixels.get();
      // Alpha is set to 255 throughout so the image comes out opaque.
      for (size_t i = 3, n = size_t{h.width} * h.height * 4; i < n; i += 4) p[i] = 255;
    }
  }
  if (h.bitCount <= 8) {
    // Indices beyond the palette read as its last entry.
    uint32_t size = std::max<uint32_t>(image.paletteSize, 1);
    uint8_t* p = image.pixels.get();
    for (size_t i = 0, n = size_t{h.width} * h.height; i < n; ++i)
      if (p[i] >= size) p[i] = static_cast<uint8_t>(size - 1);
  }
  return true;
}

// Codes one row as RLE8 without its end-of-line code: runs of three or more equal bytes, up to
// 255, as count and value pairs, other stretches as absolute runs.
void PutRleRun(std::vector<uint8_t>& out, const uint8_t* row, uint32_t width) {
  uint32_t x = 0;
  while (x < width) {
    uint32_t run = 1;
    while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
    // With fewer than 3 pixels left a short run is written as an encoded run too, since an
    // absolute run needs at least 3 bytes.
    if (run >= 3 || width - x < 3) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(row[x]);
      x += run;
      continue;
    }
    // Literal run up to the next repeat of three.
    uint32_t n = 0;
    while (x + n < width && n < 255) {
      // The literal stops where three equal bytes begin, so they can be coded as a run next.
      if (x + n + 2 < width && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2]) break;
      ++n;
    }
    // A count of 1 or 2 after a 0 byte would read as end of bitmap or delta, so fewer than 3
    // literal bytes go out as runs of 1.
    if (n < 3) {
      for (uint32_t i = 0; i < n; ++i) {
        out.push_back(1);
        out.push_back(row[x + i]);
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), row + x, row + x + n);
      // Padding to an even length, which DecodeRle skips on reading.
      if (n & 1) out.push_back(0);
    }
    x += n;
  }
}

}  // namespace

// Reads only the headers, from the start of the source, to report size, bit depth and
// pixels-per-metre density; no palette or pixels are read.
bool IS40_GetBMPDims(Source& source, uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel,
                     Density* density) {
  uint8_t head[160] = {};
  source.Seek(0, 0);
  size_t n = source.Read(head, sizeof head);
  ByteReader r(head, n);
  BmpHeader h;
  if (!ParseHeader(r, h)) {
    SetLastError(kErrBadBMP);
    return false;
  }
  width = h.width;
  height = h.height;
  bitsPerPixel = h.bitCount;
  if (density) *density = Density{double(h.xPelsPerMeter), double(h.yPelsPerMeter), 1};
  SetLastError(kErrOk);
  return true;
}

bool IS40_GetBMPPalette(Source& source, uint32_t& paletteSize, PaletteEntry* palette) {
  std::vector<uint8_t> bytes;
  if (!source.Seek(0, 0)) return false;
  // Enough for the headers, masks and a 256-entry palette of 4-byte entries, since ReadPalette
  // reads the palette from this buffer.
  bytes.resize(14 + 124 + 16 + 1024);
  bytes.resize(source.Read(bytes.data(), bytes.size()));
  ByteReader r(bytes);
  BmpHeader h;
  Palette local{};
  if (!ParseHeader(r, h) || !ReadPalette(r, h, local)) {
    SetLastError(kErrBadBMP);
    return false;
  }
  paletteSize = h.paletteEntries;
  // The whole of local is copied, not only paletteSize entries.
  if (palette) std::copy(local.begin(), local.end(), palette);
  SetLastError(kErrOk);
  return true;
}

GlobalBlock IS40_ReadBMP(Source& source, uint32_t& width, uint32_t& height,
                         uint32_t bitsPerPixel, PaletteEntry* palette) {
  return ReadSourceInPlace(source, width, height, bitsPerPixel, palette, Decode);
}

int32_t IS40_WriteBMP(Dest& dest, const uint8_t* pixels, uint32_t width, uint32_t height,
                      uint32_t bitsPerPixel, size_t rowBytes, uint32_t colours,
                      const PaletteEntry* palette, const Density& density, uint32_t flags) {
  // Takes 1, 8, 24 or 32 bits with rows of rowBytes bytes, top row first; 8 bits and fewer need a
  // palette.
  if (!pixels || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
      (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) ||
      (bitsPerPixel <= 8 && !palette) || rowBytes < RowBytes(width, bitsPerPixel)) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  // Entries written: colours clamped to 1 through 2^bits, so 300 colours at 8 bits gives 256; none
  // for true colour.
  uint32_t entries = bitsPerPixel <= 8 ? std::clamp<uint32_t>(colours, 1, 1u << bitsPerPixel) : 0;
  bool rle = bitsPerPixel == 8 && (flags & kBmpWriteRLE);
  size_t stride = ((size_t{width} * bitsPerPixel + 31) / 32) * 4;
  // The header holds the size of the data: run-length rows are coded once
  // to count them and again as they are written, so no more than one row is
  // held at a time.
  std::vector<uint8_t> coded;
  uint64_t dataSize = uint64_t{stride} * height;
  if (rle) {
    dataSize = 0;
    // Each coded row counts 2 more bytes for its end-of-line or end-of-bitmap code.
    for (uint32_t y = height; y-- > 0;) {
      coded.clear();
      PutRleRun(coded, pixels + rowBytes * y, width);
      dataSize += coded.size() + 2;
    }
  }
  // Always a 40-byte info header and palette entries of 4 bytes.
  uint32_t offset = 14 + 40 + entries * 4;
  // The file size field holds only 32 bits.
  if (uint64_t{offset} + dataSize > UINT32_MAX) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  std::vector<uint8_t> head;
  head.reserve(offset);
  head.push_back('B');
  head.push_back('M');
  PutLe32(head, static_cast<uint32_t>(offset + dataSize));
  PutLe32(head, 0);
  PutLe32(head, offset);
  PutLe32(head, 40);
  PutLe32(head, width);
  // A positive height: rows are written bottom-up.
  PutLe32(head, height);
  PutLe16(head, 1);
  PutLe16(head, bitsPerPixel);
  PutLe32(head, rle ? kRLE8 : kRGB);
  PutLe32(head, static_cast<uint32_t>(dataSize));
  PutLe32(head, density.x > 0 ? static_cast<uint32_t>(density.x) : 0);
  PutLe32(head, density.y > 0 ? static_cast<uint32_t>(density.y) : 0);
  PutLe32(head, entries);
  PutLe32(head, 0);
  for (uint32_t i = 0; i < entries; ++i) {
    head.push_back(palette[i].blue);
    head.push_back(palette[i].green);
    head.push_back(palette[i].red);
    head.push_back(0);
  }
  auto failed = [] {
    SetLastError(kErrFileWrite);
    return kErrFileWrite;
  };
  if (!dest.Write(head.data(), head.size())) return failed();
  if (rle) {
    for (uint32_t y = height; y-- > 0;) {
      coded.clear();
      PutRleRun(coded, pixels + rowBytes * y, width);
      coded.push_back(0);
      coded.push_back(y == 0 ? 1 : 0);  // end of line, end of bitmap after the last
      if (!dest.Write(coded.data(), coded.size())) return failed();
    }
    SetLastError(kErrOk);
    return kErrOk;
  }
  // Rows go out bottom-up in blocks of a few hundred kilobytes.
  uint32_t blockRows = static_cast<uint32_t>(std::clamp<size_t>((size_t{1} << 18) / stride, 1, height));
  // Zero-filled once; the padding bytes past each row's pixels are never written, so they stay 0.
  std::vector<uint8_t> block(stride * blockRows, 0);
  size_t filled = 0;
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* in = pixels + rowBytes * y;
    uint8_t* out = block.data() + stride * filled;
    // File pixels are blue, green, red; input pixels are red, green, blue first.
    if (bitsPerPixel == 24) {
      for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[2]; out[1] = in[1]; out[2] = in[0];
      }
    } else if (bitsPerPixel == 32) {
      for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
        out[0] = in[2]; out[1] = in[1]; out[2] = in[0]; out[3] = in[3];
      }
    } else {
      std::memcpy(out, in, RowBytes(width, bitsPerPixel));
    }
    // A block is written when full and after the last (top) row, which may leave it part-filled.
    if (++filled == blockRows || y == 0) {
      if (!dest.Write(block.data(), stride * filled)) return failed();
      filled = 0;
    }
  }
  SetLastError(kErrOk);
  return kErrOk;
}
