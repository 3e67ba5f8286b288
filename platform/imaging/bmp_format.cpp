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

constexpr uint32_t kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitfields = 3, kAlphaBitfields = 6;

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

bool ParseHeader(ByteReader& r, BmpHeader& h) {
  if (r.U8() != 'B' || r.U8() != 'M') return false;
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
  } else if (h.infoSize >= 40 && h.infoSize <= 124) {
    int32_t w = static_cast<int32_t>(r.Le32());
    int32_t hgt = static_cast<int32_t>(r.Le32());
    r.Le16();
    h.bitCount = r.Le16();
    h.compression = r.Le32();
    r.Le32();  // image size
    h.xPelsPerMeter = r.Le32();
    h.yPelsPerMeter = r.Le32();
    h.coloursUsed = r.Le32();
    r.Le32();  // important colours
    if (w <= 0 || hgt == 0 || hgt == INT32_MIN) return false;
    h.width = static_cast<uint32_t>(w);
    h.topDown = hgt < 0;
    h.height = static_cast<uint32_t>(hgt < 0 ? -hgt : hgt);
    if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
      // Masks follow a 40-byte header, or are part of a longer one.
      for (int i = 0; i < 3; ++i) h.masks[i] = r.Le32();
      if (h.compression == kAlphaBitfields || h.infoSize >= 56) {
        h.masks[3] = r.Le32();
        h.hasAlphaMask = h.masks[3] != 0;
      }
    } else if (h.infoSize >= 56) {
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
  if (h.topDown && (h.compression == kRLE8 || h.compression == kRLE4)) return false;
  size_t afterInfo = 14 + size_t{h.infoSize};
  if ((h.compression == kBitfields || h.compression == kAlphaBitfields) && h.infoSize == 40)
    afterInfo += h.compression == kAlphaBitfields ? 16 : 12;
  h.paletteOffset = afterInfo;
  if (h.bitCount <= 8) {
    uint32_t maxEntries = 1u << h.bitCount;
    h.paletteEntries = h.coloursUsed == 0 ? maxEntries : std::min(h.coloursUsed, maxEntries);
  }
  return true;
}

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
  if (mask == 0) return 0;
  int shift = __builtin_ctz(mask);
  uint32_t bits = static_cast<uint32_t>(__builtin_popcount(mask));
  uint32_t v = (value & mask) >> shift;
  if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
  uint32_t max = (1u << bits) - 1;
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

bool DecodeRle(ByteReader& r, const BmpHeader& h, DecodedImage& image) {
  std::memset(image.pixels.get(), 0, size_t{h.width} * h.height);
  uint32_t x = 0, y = 0;  // y counts rows from the bottom
  bool four = h.compression == kRLE4;
  auto put = [&](uint8_t index) {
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
      r.Skip(bytes + (bytes & 1));
    }
    if (y > h.height) return true;
  }
  return false;
}

bool Decode(const std::vector<uint8_t>& bytes, DecodedImage& image) {
  ByteReader r(bytes);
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
    if (!ReadPalette(r, h, image.palette)) {
      SetLastError(kErrBadBMP);
      return false;
    }
    image.paletteSize = h.paletteEntries;
  }
  if (!r.Seek(h.dataOffset)) {
    SetLastError(kErrBadBMP);
    return false;
  }
  if (h.compression == kRLE8 || h.compression == kRLE4) {
    if (!image.Allocate(h.width, h.height, DecodedImage::kIndexed)) return false;
    if (!DecodeRle(r, h, image)) {
      SetLastError(kErrBadBMP);
      return false;
    }
  } else {
    size_t stride = ((size_t{h.width} * h.bitCount + 31) / 32) * 4;
    if (r.remaining() / stride < h.height) {  // cut short
      SetLastError(kErrBadBMP);
      return false;
    }
    DecodedImage::Kind kind = h.bitCount <= 8 ? DecodedImage::kIndexed
                              : (h.bitCount == 32 || (h.bitCount == 16 && h.hasAlphaMask)) ? DecodedImage::kRGBA
                                                                                           : DecodedImage::kRGB;
    if (!image.Allocate(h.width, h.height, kind)) return false;
    uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    bool fields = h.compression == kBitfields || h.compression == kAlphaBitfields;
    if (!fields) {
      if (h.bitCount == 16) { masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F; }
      if (h.bitCount == 32) { masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF; }
    }
    bool anyAlpha = false;
    size_t outRow = size_t{h.width} * image.BytesPerPixel();
    for (uint32_t y = 0; y < h.height; ++y) {
      const uint8_t* in = r.here() + stride * y;
      uint32_t dstY = h.topDown ? y : h.height - 1 - y;
      uint8_t* out = image.pixels.get() + outRow * dstY;
      switch (h.bitCount) {
        case 1: case 4: case 8: {
          uint32_t mask = (1u << h.bitCount) - 1;
          for (uint32_t x = 0; x < h.width; ++x) {
            uint32_t bit = x * h.bitCount;
            out[x] = static_cast<uint8_t>((in[bit >> 3] >> (8 - h.bitCount - (bit & 7))) & mask);
          }
          break;
        }
        case 24:
          for (uint32_t x = 0; x < h.width; ++x, in += 3, out += 3) {
            out[0] = in[2]; out[1] = in[1]; out[2] = in[0];
          }
          break;
        case 16:
        case 32: {
          size_t step = h.bitCount / 8;
          for (uint32_t x = 0; x < h.width; ++x, in += step) {
            uint32_t v = step == 2 ? uint32_t{in[0]} | (uint32_t{in[1]} << 8)
                                   : uint32_t{in[0]} | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16) | (uint32_t{in[3]} << 24);
            out[0] = Field(v, masks[0]);
            out[1] = Field(v, masks[1]);
            out[2] = Field(v, masks[2]);
            if (kind == DecodedImage::kRGBA) {
              uint8_t a = h.hasAlphaMask ? Field(v, masks[3]) : in[step - 1];
              if (h.bitCount == 32 && !h.hasAlphaMask) a = in[3];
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
    // A 32-bit file whose fourth bytes are all zero carries no alpha.
    if (kind == DecodedImage::kRGBA && !anyAlpha) {
      uint8_t* p = image.pixels.get();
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

void PutRleRun(std::vector<uint8_t>& out, const uint8_t* row, uint32_t width) {
  uint32_t x = 0;
  while (x < width) {
    uint32_t run = 1;
    while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
    if (run >= 3 || width - x < 3) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(row[x]);
      x += run;
      continue;
    }
    // Literal run up to the next repeat of three.
    uint32_t n = 0;
    while (x + n < width && n < 255) {
      if (x + n + 2 < width && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2]) break;
      ++n;
    }
    if (n < 3) {
      for (uint32_t i = 0; i < n; ++i) {
        out.push_back(1);
        out.push_back(row[x + i]);
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), row + x, row + x + n);
      if (n & 1) out.push_back(0);
    }
    x += n;
  }
}

}  // namespace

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
  if (palette) std::copy(local.begin(), local.end(), palette);
  SetLastError(kErrOk);
  return true;
}

GlobalBlock IS40_ReadBMP(Source& source, uint32_t& width, uint32_t& height,
                         uint32_t bitsPerPixel, PaletteEntry* palette) {
  return ReadWholeSource(source, width, height, bitsPerPixel, palette, Decode);
}

int32_t IS40_WriteBMP(Dest& dest, const uint8_t* pixels, uint32_t width, uint32_t height,
                      uint32_t bitsPerPixel, size_t rowBytes, uint32_t colours,
                      const PaletteEntry* palette, const Density& density, uint32_t flags) {
  if (!pixels || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
      (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) ||
      (bitsPerPixel <= 8 && !palette) || rowBytes < RowBytes(width, bitsPerPixel)) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  uint32_t entries = bitsPerPixel <= 8 ? std::clamp<uint32_t>(colours, 1, 1u << bitsPerPixel) : 0;
  bool rle = bitsPerPixel == 8 && (flags & kBmpWriteRLE);
  size_t stride = ((size_t{width} * bitsPerPixel + 31) / 32) * 4;
  std::vector<uint8_t> data;
  if (rle) {
    for (uint32_t y = height; y-- > 0;) {
      PutRleRun(data, pixels + rowBytes * y, width);
      data.push_back(0);
      data.push_back(y == 0 ? 1 : 0);  // end of line, end of bitmap after the last
    }
  } else {
    data.assign(stride * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* in = pixels + rowBytes * y;
      uint8_t* out = data.data() + stride * (height - 1 - y);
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
    }
  }
  uint32_t offset = 14 + 40 + entries * 4;
  if (uint64_t{offset} + data.size() > UINT32_MAX) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  std::vector<uint8_t> head;
  head.reserve(offset);
  head.push_back('B');
  head.push_back('M');
  PutLe32(head, static_cast<uint32_t>(offset + data.size()));
  PutLe32(head, 0);
  PutLe32(head, offset);
  PutLe32(head, 40);
  PutLe32(head, width);
  PutLe32(head, height);
  PutLe16(head, 1);
  PutLe16(head, bitsPerPixel);
  PutLe32(head, rle ? kRLE8 : kRGB);
  PutLe32(head, static_cast<uint32_t>(data.size()));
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
  if (!dest.Write(head.data(), head.size()) || !dest.Write(data.data(), data.size())) {
    SetLastError(kErrFileWrite);
    return kErrFileWrite;
  }
  SetLastError(kErrOk);
  return kErrOk;
}
