// WBMP type 0: one bit a pixel, 1 is white.
#include <algorithm>
#include <cstring>

#include "platform/imaging/byte_reader.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/raster_formats.h"

using namespace pvl::imaging;

namespace {

// Reads a WBMP multi-byte integer of seven bits a byte, most significant first, with the top bit
// set while more bytes follow. Bytes 0x81 0x00 give (1 << 7) | 0 = 128. Running out of data, or
// more than five bytes, fails.
bool ReadMultiByte(ByteReader& r, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 5; ++i) {
    uint8_t b = r.U8();
    // If any of the top seven bits is already set, the next shift would lose it, so the number
    // would not fit in 32 bits.
    if (!r.ok() || (value >> 25) != 0) return false;
    value = (value << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;
}

bool ParseHeader(ByteReader& r, uint32_t& width, uint32_t& height) {
  if (r.U8() != 0) return false;  // type 0
  uint8_t fixed = r.U8();
  if (!r.ok()) return false;
  // Extension headers follow when the top bit of the fixed header is set.
  if (fixed & 0x80) {
    uint8_t b;
    do {
      b = r.U8();
    } while (r.ok() && (b & 0x80));
  }
  // Zero width or height is refused, so the readers never see an empty image.
  return ReadMultiByte(r, width) && ReadMultiByte(r, height) && width > 0 && height > 0;
}

// Collects the 7-bit groups least significant first, then emits them in reverse with the
// continuation bit on all but the last. 300 gives groups 44 and 2, written 0x82 0x2C. Zero gives a
// single 0x00 byte.
void PutMultiByte(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value);
  while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
}

}  // namespace

bool IS40_GetWBMPDims(Source& source, uint32_t& width, uint32_t& height) {
  // Only the first 32 bytes are parsed. A header whose extension bytes push the sizes past them
  // fails here.
  uint8_t head[32];
  if (!source.Seek(0, 0)) return false;
  size_t n = source.Read(head, sizeof head);
  ByteReader r(head, n);
  if (!ParseHeader(r, width, height)) {
    SetLastError(kErrBadParam);
    return false;
  }
  SetLastError(kErrOk);
  return true;
}

GlobalBlock IS40_ReadWBMP(Source& source, uint32_t& width, uint32_t& height,
                          PaletteEntry* palette) {
  width = height = 0;
  ByteBuffer bytes;
  if (!SlurpSource(source, bytes)) {
    SetLastError(kErrFileRead);
    return nullptr;
  }
  ByteReader r(bytes);
  uint32_t w = 0, h = 0;
  if (!ParseHeader(r, w, h)) {
    SetLastError(kErrFileRead);
    return nullptr;
  }
  size_t row = (size_t{w} + 7) / 8;
  if (!SizeAllowed(w, h, 8)) {
    SetLastError(kErrOutOfMemory);
    return nullptr;
  }
  // Dividing the remaining bytes by the row size checks that h packed rows follow, without
  // multiplying row by h.
  if (r.remaining() / row < h) {
    SetLastError(kErrFileRead);
    return nullptr;
  }
  GlobalBlock pixels = AllocGlobalBlock(size_t{w} * h);
  if (!pixels) {
    SetLastError(kErrOutOfMemory);
    return nullptr;
  }
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = r.here() + row * y;
    uint8_t* out = pixels.get() + size_t{w} * y;
    // Pixel x sits in byte x / 8, the first pixel in the high bit: x = 9 reads bit 6 of byte 1.
    // Each output byte is a palette index, 0 or 1.
    for (uint32_t x = 0; x < w; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
  }
  if (palette) {
    std::fill(palette, palette + 256, PaletteEntry{});
    palette[0] = PaletteEntry{0, 0, 0, 255};
    palette[1] = PaletteEntry{255, 255, 255, 255};
  }
  width = w;
  height = h;
  SetLastError(kErrOk);
  return pixels;
}

int32_t IS40_WriteWBMP(Dest& dest, const uint8_t* pixels, uint32_t width, uint32_t height,
                       size_t rowBytes) {
  if (!pixels || width == 0 || height == 0 || rowBytes < width) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  // The two zero bytes are type 0 and a fixed header with no extensions. Any nonzero input byte
  // becomes a set (white) bit.
  std::vector<uint8_t> out{0, 0};
  PutMultiByte(out, width);
  PutMultiByte(out, height);
  size_t row = (size_t{width} + 7) / 8;
  size_t start = out.size();
  out.resize(start + row * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = pixels + rowBytes * y;
    uint8_t* o = out.data() + start + row * y;
    for (uint32_t x = 0; x < width; ++x)
      if (in[x]) o[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  if (!dest.Write(out.data(), out.size())) {
    SetLastError(kErrFileWrite);
    return kErrFileWrite;
  }
  SetLastError(kErrOk);
  return kErrOk;
}
