/*
 * Moves pixels between the kit's row images, packed DIBs, and the 0x00RRGGBB bitmaps and surfaces.
 * Usable gates every row image, ColourAt turns a pixel of any depth into one 0x00RRGGBB value plus
 * an alpha, and Blend mixes that value onto a surface pixel. DIB writing sizes rows with DibStride
 * and stores them bottom-up; DIB reading reverses this. Each exported call records its outcome
 * with SetLastError, kErrOk on success.
 */
#include "platform/imaging/gdi.h"

#include <algorithm>
#include <cstring>

#include "platform/imaging/byte_reader.h"
#include "platform/imaging/kit_error.h"

namespace pvl::imaging {

DeviceContext DeviceContext::Create(uint32_t width, uint32_t height) {
  DeviceContext dc;
  // A size that SizeAllowed refuses leaves the context at 0 by 0 with no pixels, and drawing onto
  // it then clips every pixel away.
  if (SizeAllowed(width, height, 32)) {
    dc.width = width;
    dc.height = height;
    dc.pixels.assign(size_t{width} * height, 0);
  }
  return dc;
}

namespace {

bool Usable(const ImageRows& image) {
  if (!image.pixels || image.width == 0 || image.height == 0) return false;
  if (image.bits != 1 && image.bits != 8 && image.bits != 24 && image.bits != 32) return false;
  // Paletted depths need a palette, because ColourAt indexes it directly.
  if (image.bits <= 8 && !image.palette) return false;
  // The stride must cover a full row; for example, 10 pixels at 24 bits need at least 30 bytes.
  return image.stride >= RowBytes(image.width, image.bits);
}

// Colour and alpha of one pixel.
uint32_t ColourAt(const ImageRows& image, uint32_t x, uint32_t y, uint8_t& alpha) {
  const uint8_t* row = image.pixels + image.stride * y;
  alpha = 255;
  switch (image.bits) {
    case 1: {
      // Bits are read most significant first, so pixel 0 is bit 7 of byte 0.
      const PaletteEntry& e = image.palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
      return (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue;
    }
    case 8: {
      const PaletteEntry& e = image.palette[row[x]];
      return (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue;
    }
    case 24:
      return (uint32_t{row[x * 3]} << 16) | (uint32_t{row[x * 3 + 1]} << 8) | row[x * 3 + 2];
    default:
      // Only 32-bit pixels carry alpha; the other depths report 255, which makes Blend keep the
      // colour unchanged.
      alpha = row[x * 4 + 3];
      return (uint32_t{row[x * 4]} << 16) | (uint32_t{row[x * 4 + 1]} << 8) | row[x * 4 + 2];
  }
}

uint32_t Blend(uint32_t over, uint32_t under, uint8_t alpha) {
  if (alpha == 255) return over;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t a = (over >> shift) & 0xFF, b = (under >> shift) & 0xFF;
    // Each of the three channels is mixed with rounding. For example, over 255, under 0 and alpha
    // 128 give (32640 + 127) / 255 = 128. The top byte stays 0.
    out |= ((a * alpha + b * (255 - alpha) + 127) / 255) << shift;
  }
  return out;
}

// Rows are padded to whole 32-bit words; 3 pixels at 24 bits are 72 bits, rounded up to 96, which
// is 12 bytes.
size_t DibStride(uint32_t width, uint32_t bits) { return ((size_t{width} * bits + 31) / 32) * 4; }

}  // namespace

}  // namespace pvl::imaging

using namespace pvl::imaging;

size_t IS40_GetDIBSize(const ImageRows& image) {
  if (!Usable(image)) return 0;
  // For example, an 8-bit image 3 wide and 2 high needs 40 + 1024 + 4 * 2 = 1072 bytes.
  size_t palette = image.bits <= 8 ? (size_t{1} << image.bits) * 4 : 0;
  return 40 + palette + DibStride(image.width, image.bits) * image.height;
}

bool IS40_WriteDIB(const ImageRows& image, uint8_t* out, size_t size) {
  size_t need = IS40_GetDIBSize(image);
  if (need == 0 || !out || size < need) {
    SetLastError(need == 0 ? kErrBadParam : kErrBufferTooSmall);
    return false;
  }
  std::vector<uint8_t> head;
  // A 40-byte info header: its size, the width, a positive height (rows bottom-up), one plane, the
  // depth, no compression, the image size, two zero resolutions, the palette entry count, and zero
  // important colours.
  PutLe32(head, 40);
  PutLe32(head, image.width);
  PutLe32(head, image.height);
  PutLe16(head, 1);
  PutLe16(head, image.bits);
  PutLe32(head, 0);
  size_t stride = DibStride(image.width, image.bits);
  PutLe32(head, static_cast<uint32_t>(stride * image.height));
  PutLe32(head, 0);
  PutLe32(head, 0);
  uint32_t entries = image.bits <= 8 ? 1u << image.bits : 0;
  PutLe32(head, entries);
  PutLe32(head, 0);
  for (uint32_t i = 0; i < entries; ++i) {
    // Entries past the image's palette are written as zeros; each entry goes out as blue, green,
    // red and a zero byte.
    PaletteEntry e = i < image.paletteSize ? image.palette[i] : PaletteEntry{};
    head.insert(head.end(), {e.blue, e.green, e.red, 0});
  }
  std::memcpy(out, head.data(), head.size());
  uint8_t* rows = out + head.size();
  // Clearing the rows first leaves the padding at the end of each row zero.
  std::memset(rows, 0, stride * image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* in = image.pixels + image.stride * y;
    // The image's top row is stored last in the DIB.
    uint8_t* o = rows + stride * (image.height - 1 - y);
    if (image.bits == 24) {
      for (uint32_t x = 0; x < image.width; ++x) {
        o[x * 3] = in[x * 3 + 2]; o[x * 3 + 1] = in[x * 3 + 1]; o[x * 3 + 2] = in[x * 3];
      }
    } else if (image.bits == 32) {
      for (uint32_t x = 0; x < image.width; ++x) {
        o[x * 4] = in[x * 4 + 2]; o[x * 4 + 1] = in[x * 4 + 1]; o[x * 4 + 2] = in[x * 4]; o[x * 4 + 3] = in[x * 4 + 3];
      }
    } else {
      // 1-bit and 8-bit rows keep their bytes as they are; they are indices into the palette
      // written above.
      std::memcpy(o, in, RowBytes(image.width, image.bits));
    }
  }
  SetLastError(kErrOk);
  return true;
}

bool IS40_RGBToBitmap(const ImageRows& rgb, Bitmap& bitmap) {
  if (!Usable(rgb) || rgb.bits != 24) {
    SetLastError(kErrCreateCompatibleBitmap);
    return false;
  }
  bitmap.width = rgb.width;
  bitmap.height = rgb.height;
  bitmap.pixels.resize(size_t{rgb.width} * rgb.height);
  uint8_t alpha;
  for (uint32_t y = 0; y < rgb.height; ++y)
    for (uint32_t x = 0; x < rgb.width; ++x) bitmap.pixels[size_t{y} * rgb.width + x] = ColourAt(rgb, x, y, alpha);
  SetLastError(kErrOk);
  return true;
}

bool IS40_DIBToBitmap(const uint8_t* dib, size_t size, Bitmap& bitmap) {
  // A null dib gives the reader zero bytes to read, so its header fields cannot be read.
  ByteReader r(dib, dib ? size : 0);
  uint32_t headerSize = r.Le32();
  int32_t width = static_cast<int32_t>(r.Le32()), height = static_cast<int32_t>(r.Le32());
  r.Le16();
  uint32_t bits = r.Le16();
  uint32_t compression = r.Le32();
  // Skips the image size and the two resolutions.
  r.Skip(12);
  uint32_t used = r.Le32();
  auto fail = [] {
    SetLastError(kErrCreateDIBitmap);
    return false;
  };
  // Only positive heights, that is bottom-up DIBs, are accepted, and only uncompressed data at 1,
  // 8, 24 or 32 bits.
  if (!r.ok() || headerSize < 40 || width <= 0 || height <= 0 || compression != 0 ||
      (bits != 1 && bits != 8 && bits != 24 && bits != 32) ||
      !SizeAllowed(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 32))
    return fail();
  // A used count of zero means the full 2^bits table; a larger count is cut to that size, so 300
  // at 8 bits reads 256 entries.
  uint32_t entries = bits <= 8 ? (used ? std::min(used, 1u << bits) : 1u << bits) : 0;
  Palette palette{};
  // The palette starts right after the header, whatever size the header gives.
  if (!r.Seek(headerSize)) return fail();
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t b = r.U8(), g = r.U8(), red = r.U8();
    r.U8();
    palette[i] = PaletteEntry{b, g, red, 255};
  }
  size_t stride = DibStride(static_cast<uint32_t>(width), bits);
  // Dividing the remaining bytes by the stride checks that every row is present without computing
  // stride * height.
  if (!r.ok() || r.remaining() / stride < static_cast<size_t>(height)) return fail();
  const uint8_t* rows = r.here();
  bitmap.width = static_cast<uint32_t>(width);
  bitmap.height = static_cast<uint32_t>(height);
  bitmap.pixels.resize(size_t{bitmap.width} * bitmap.height);
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    // DIB row height-1-y holds bitmap row y.
    const uint8_t* in = rows + stride * (bitmap.height - 1 - y);
    uint32_t* out = bitmap.pixels.data() + size_t{y} * bitmap.width;
    for (uint32_t x = 0; x < bitmap.width; ++x) {
      switch (bits) {
        case 1: {
          const PaletteEntry& e = palette[(in[x >> 3] >> (7 - (x & 7))) & 1];
          out[x] = (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue;
          break;
        }
        case 8: {
          const PaletteEntry& e = palette[in[x]];
          out[x] = (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue;
          break;
        }
        default: {
          // 24-bit and 32-bit DIB pixels store blue first and red third; the fourth byte of a
          // 32-bit pixel is dropped.
          const uint8_t* p = in + x * (bits / 8);
          out[x] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        }
      }
    }
  }
  SetLastError(kErrOk);
  return true;
}

bool IS40_SurfaceToRGB(const uint32_t* pixels, uint32_t width, uint32_t height, const Rect& rect, uint8_t* rgb) {
  if (!pixels || !rgb || rect.right <= rect.left || rect.bottom <= rect.top) {
    SetLastError(kErrDeviceContext);
    return false;
  }
  uint32_t w = static_cast<uint32_t>(rect.right - rect.left), h = static_cast<uint32_t>(rect.bottom - rect.top);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // 64-bit positions let rect reach outside the source, negative corners included; pixels
      // outside come out as 0, black.
      int64_t sx = int64_t{rect.left} + x, sy = int64_t{rect.top} + y;
      uint32_t c = (sx >= 0 && sy >= 0 && sx < width && sy < height) ? pixels[size_t(sy) * width + size_t(sx)] : 0;
      // Output rows are packed w * 3 bytes apart, with red first.
      uint8_t* o = rgb + (size_t{y} * w + x) * 3;
      o[0] = static_cast<uint8_t>(c >> 16);
      o[1] = static_cast<uint8_t>(c >> 8);
      o[2] = static_cast<uint8_t>(c);
    }
  SetLastError(kErrOk);
  return true;
}

bool IS40_DrawImageOnDC(DeviceContext& dc, const ImageRows& image, int32_t x, int32_t y) {
  if (!Usable(image) || dc.pixels.size() != size_t{dc.width} * dc.height) {
    SetLastError(kErrDeviceContext);
    return false;
  }
  uint8_t alpha;
  for (uint32_t sy = 0; sy < image.height; ++sy) {
    // Rows and columns outside the surface are skipped one at a time. The positions are computed
    // in 64 bits so that y + sy and x + sx cannot overflow.
    int64_t dy = int64_t{y} + sy;
    if (dy < 0 || dy >= dc.height) continue;
    for (uint32_t sx = 0; sx < image.width; ++sx) {
      int64_t dx = int64_t{x} + sx;
      if (dx < 0 || dx >= dc.width) continue;
      uint32_t& target = dc.pixels[size_t(dy) * dc.width + size_t(dx)];
      uint32_t colour = ColourAt(image, sx, sy, alpha);
      target = Blend(colour, target, alpha);
    }
  }
  SetLastError(kErrOk);
  return true;
}

bool IS40_StretchImageOnDC(DeviceContext& dc, const ImageRows& image, const Rect& rect) {
  if (!Usable(image) || dc.pixels.size() != size_t{dc.width} * dc.height || rect.right <= rect.left ||
      rect.bottom <= rect.top) {
    SetLastError(kErrDeviceContext);
    return false;
  }
  uint64_t w = uint64_t(int64_t{rect.right} - rect.left), h = uint64_t(int64_t{rect.bottom} - rect.top);
  uint8_t alpha;
  // The loops cover only the part of rect that lies inside the surface.
  for (int64_t dy = std::max<int64_t>(rect.top, 0); dy < std::min<int64_t>(rect.bottom, dc.height); ++dy)
    for (int64_t dx = std::max<int64_t>(rect.left, 0); dx < std::min<int64_t>(rect.right, dc.width); ++dx) {
      // Each target pixel takes the nearest source pixel by proportion. For example, with rect 200
      // wide and the image 100 wide, dx - left = 199 maps to 199 * 100 / 200 = 99, the last
      // column.
      uint32_t sx = static_cast<uint32_t>(uint64_t(dx - rect.left) * image.width / w);
      uint32_t sy = static_cast<uint32_t>(uint64_t(dy - rect.top) * image.height / h);
      uint32_t& target = dc.pixels[size_t(dy) * dc.width + size_t(dx)];
      target = Blend(ColourAt(image, sx, sy, alpha), target, alpha);
    }
  SetLastError(kErrOk);
  return true;
}
