// TGA: colour-mapped, true-colour and grey images, raw or run-length coded.
#include <algorithm>
#include <cstring>

#include "platform/imaging/byte_reader.h"
#include "platform/imaging/decoded_image.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/raster_formats.h"
#include "platform/imaging/source_reader.h"
#include "platform/imaging/whole_file_reader.h"

using namespace pvl::imaging;

namespace {

// The 18-byte file header in file order; the two 16-bit fields between mapBits and width are read
// and dropped by ParseHeader.
struct TgaHeader {
  uint8_t idLength = 0, mapType = 0, type = 0;
  uint16_t mapFirst = 0, mapLength = 0;
  uint8_t mapBits = 0;
  uint16_t width = 0, height = 0;
  uint8_t bits = 0, descriptor = 0;
};

// Reads the header little-endian and accepts types 1, 2 and 3 and their run-length forms 9, 10 and
// 11; the low three bits give the base type. For example, type 10 is true colour (base 2), coded.
bool ParseHeader(ByteReader& r, TgaHeader& h) {
  h.idLength = r.U8();
  h.mapType = r.U8();
  h.type = r.U8();
  h.mapFirst = r.Le16();
  h.mapLength = r.Le16();
  h.mapBits = r.U8();
  r.Le16();
  r.Le16();
  h.width = r.Le16();
  h.height = r.Le16();
  h.bits = r.U8();
  h.descriptor = r.U8();
  // A buffer shorter than 18 bytes leaves r not ok, so a truncated file fails here.
  if (!r.ok() || h.mapType > 1 || h.width == 0 || h.height == 0) return false;
  uint8_t base = h.type & 7;
  if ((h.type & ~8) < 1 || (h.type & ~8) > 3) return false;
  if (base == 1) {
    if (h.mapType != 1 || h.bits != 8 || h.mapLength == 0) return false;
  } else if (base == 2) {
    if (h.bits != 15 && h.bits != 16 && h.bits != 24 && h.bits != 32) return false;
  } else if (h.bits != 8 && h.bits != 16) {  // grey, or grey and alpha
    return false;
  }
  // Map entry sizes are checked whenever a map is present, even for types that do not use it.
  if (h.mapType == 1 && h.mapBits != 15 && h.mapBits != 16 && h.mapBits != 24 && h.mapBits != 32)
    return false;
  return true;
}

// Turns one file pixel into R, G, B, A. 15 and 16-bit values are 5-5-5 little-endian, scaled by
// 255/31, so 31 becomes 255 and 16 becomes 131. Their top bit is alpha only for 16 bits with
// useAlpha. Wider pixels are stored B, G, R (and A).
void ReadColour(const uint8_t* p, uint32_t bits, bool useAlpha, uint8_t* rgba) {
  if (bits == 15 || bits == 16) {
    uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    rgba[0] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
    rgba[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
    rgba[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
    rgba[3] = bits == 16 && useAlpha ? ((v & 0x8000) ? 255 : 0) : 255;
  } else {
    rgba[0] = p[2];
    rgba[1] = p[1];
    rgba[2] = p[0];
    rgba[3] = bits == 32 && useAlpha ? p[3] : 255;
  }
}

// Fills palette from the colour map that follows the header and identifier. Entries land at
// mapFirst onward, and those past 255 are dropped. For example, mapFirst 250 with 10 entries keeps
// 250 to 255 and gives size 256. Grey files without a map get a 256-step ramp.
bool ReadMap(ByteReader& r, const TgaHeader& h, Palette& palette, uint32_t& size) {
  palette = Palette{};
  size = 0;
  if (!r.Seek(18 + size_t{h.idLength})) return false;
  if (h.mapType == 0) {
    if ((h.type & 7) == 3) {
      FillGreyRamp(palette.data(), 256);
      size = 256;
    }
    return true;
  }
  uint32_t entryBytes = (h.mapBits + 7) / 8;
  // The whole map must be in the buffer before here() is read entry by entry.
  if (!r.Has(size_t{h.mapLength} * entryBytes)) return false;
  for (uint32_t i = 0; i < h.mapLength; ++i) {
    uint8_t rgba[4];
    ReadColour(r.here(), h.mapBits, false, rgba);
    r.Skip(entryBytes);
    uint32_t index = uint32_t{h.mapFirst} + i;
    if (index < 256) palette[index] = PaletteEntry{rgba[2], rgba[1], rgba[0], 255};
  }
  size = std::min<uint32_t>(256, uint32_t{h.mapFirst} + h.mapLength);
  return true;
}

// Reads the pixels from the source as it decodes them, each straight to
// its place in the image: no copy of the file and no intermediate image.
bool Decode(Source& source, DecodedImage& image) {
  // Records the error code and yields false for early returns.
  auto fail = [](int32_t code) {
    SetLastError(code);
    return false;
  };
  const uint64_t fileSize = static_cast<uint64_t>(source.Size());
  // The header, the identifier and the colour map: at most 18 + 255 +
  // 65535 x 4 bytes.
  std::vector<uint8_t> head(18);
  // Shrinks head to what was read, so a short file fails in ParseHeader.
  head.resize(source.Read(head.data(), head.size()));
  ByteReader hr(head);
  TgaHeader h;
  if (!ParseHeader(hr, h)) return fail(kErrBadTGA);
  if (!SizeAllowed(h.width, h.height, 32)) return fail(kErrOutOfMemory);
  size_t mapBytes = h.mapType == 1 ? size_t{h.mapLength} * ((h.mapBits + 7) / 8) : 0;
  // Capped at the file size, so a file that ends inside the map fails in ReadMap rather than in
  // the read below.
  size_t prefix = static_cast<size_t>(std::min<uint64_t>(fileSize, 18 + size_t{h.idLength} + mapBytes));
  if (prefix > head.size()) {
    head.resize(prefix);
    if (!source.ReadExact(head.data() + 18, prefix - 18)) return fail(kErrBadTGA);
  }
  ByteReader r(head);
  Palette palette;
  uint32_t paletteSize = 0;
  if (!ReadMap(r, h, palette, paletteSize)) return fail(kErrBadTGA);
  uint8_t base = h.type & 7;
  bool rle = (h.type & 8) != 0;
  uint32_t pixelBytes = (h.bits + 7) / 8;
  size_t count = size_t{h.width} * h.height;
  // The buffer holds at least one file row, since Take needs its count to fit. For example, a
  // 65535-wide 32-bit row is 262140 bytes.
  SourceReader in(source, r.position(), fileSize, std::max<size_t>(size_t{1} << 16, size_t{h.width} * pixelBytes));
  // A raw image must be there in full; a coded one needs a byte a packet.
  if (!rle && in.remaining() / pixelBytes < count) return fail(kErrBadTGA);
  // Each packet is at least one byte and covers at most 128 pixels. So 10000 pixels need at least
  // 79 bytes, because 78 x 128 is 9984.
  if (rle && in.remaining() * 128 < count) return fail(kErrBadTGA);
  if (!in.ok()) return fail(kErrBadTGA);
  // A non-zero count of attribute bits in the descriptor turns on alpha.
  bool alpha = (h.descriptor & 0x0F) != 0;
  bool greyAlpha = base == 3 && h.bits == 16;
  // Grey with alpha and true colour with alpha widen to RGBA; 15-bit and 24-bit pixels, and 16-bit
  // ones without alpha, become RGB.
  DecodedImage::Kind kind = base == 1 ? DecodedImage::kIndexed
                            : base == 3 ? (greyAlpha ? DecodedImage::kRGBA : DecodedImage::kGrey)
                            : (h.bits == 32 || (h.bits == 16 && alpha)) ? DecodedImage::kRGBA
                                                                         : DecodedImage::kRGB;
  if (!image.Allocate(h.width, h.height, kind)) return false;
  size_t outBytes = image.BytesPerPixel();
  // Descriptor bit 5 marks rows stored top first; bit 4 marks pixels stored right to left.
  bool topDown = (h.descriptor & 0x20) != 0, rightToLeft = (h.descriptor & 0x10) != 0;
  size_t row = size_t{h.width} * outBytes;
  // Where the file's pixels go: x and y count in file order.
  uint32_t x = 0, y = 0;
  uint8_t* out = nullptr;
  // A bottom-up file's first row goes to the image's last row. A right-to-left row starts at its
  // last pixel and step runs backward.
  auto startRow = [&] {
    out = image.pixels.get() + row * (topDown ? y : h.height - 1 - y);
    if (rightToLeft) out += row - outBytes;
  };
  startRow();
  const ptrdiff_t step = rightToLeft ? -static_cast<ptrdiff_t>(outBytes) : static_cast<ptrdiff_t>(outBytes);
  // Writes one pixel and moves on, wrapping to the next row at each row's end. After the last row,
  // out is no longer moved to a new row.
  auto store = [&](const uint8_t* p) {
    if (kind == DecodedImage::kIndexed) {
      uint32_t index = p[0];
      // Indices below mapFirst become mapFirst; with mapFirst 16, index 3 is stored as 16.
      out[0] = static_cast<uint8_t>(index >= h.mapFirst ? std::min<uint32_t>(index, 255) : h.mapFirst);
    } else if (kind == DecodedImage::kGrey) {
      out[0] = p[0];
    } else if (greyAlpha) {
      out[0] = out[1] = out[2] = p[0];
      out[3] = alpha ? p[1] : 255;
    } else {
      uint8_t rgba[4];
      ReadColour(p, h.bits, alpha, rgba);
      std::memcpy(out, rgba, outBytes);
    }
    out += step;
    if (++x == h.width) {
      x = 0;
      if (++y < h.height) startRow();
    }
  };
  size_t i = 0;
  while (i < count) {
    if (!rle) {
      // A row at a time (at most 65535 x 4 bytes).
      size_t n = h.width - x;
      const uint8_t* p = in.Take(n * pixelBytes);
      if (!p) return fail(kErrBadTGA);
      for (size_t k = 0; k < n; ++k, p += pixelBytes) store(p);
      i += n;
      continue;
    }
    uint8_t packet = in.U8();
    // A packet covers 1 to 128 pixels, cut to what the image still lacks. Runs may cross row ends,
    // because store wraps rows.
    size_t n = std::min<size_t>((packet & 0x7F) + 1u, count - i);
    // A run packet repeats one pixel n times; otherwise n pixels follow.
    if (packet & 0x80) {
      const uint8_t* p = in.Take(pixelBytes);
      if (!p) return fail(kErrBadTGA);
      for (size_t k = 0; k < n; ++k) store(p);
    } else {
      const uint8_t* p = in.Take(n * pixelBytes);
      if (!p) return fail(kErrBadTGA);
      for (size_t k = 0; k < n; ++k, p += pixelBytes) store(p);
    }
    i += n;
  }
  // Indices beyond the palette are clamped to its last entry: with 16 entries, 200 becomes 15. The
  // max keeps last from wrapping when the size is 0.
  if (kind == DecodedImage::kIndexed) {
    image.palette = palette;
    image.paletteSize = std::max<uint32_t>(paletteSize, 1);
    uint8_t last = static_cast<uint8_t>(image.paletteSize - 1);
    for (size_t k = 0; k < count; ++k)
      if (image.pixels.get()[k] > last) image.pixels.get()[k] = last;
  }
  return true;
}

}  // namespace

// Reads only the 18 header bytes from the start of the source.
bool IS40_GetTGADims(Source& source, uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel) {
  uint8_t head[18];
  TgaHeader h;
  if (!source.Seek(0, 0) || source.Read(head, 18) != 18) {
    SetLastError(kErrBadTGA);
    return false;
  }
  ByteReader r(head, 18);
  if (!ParseHeader(r, h)) {
    SetLastError(kErrBadTGA);
    return false;
  }
  width = h.width;
  height = h.height;
  bitsPerPixel = h.bits;
  SetLastError(kErrOk);
  return true;
}

bool IS40_GetTGAPalette(Source& source, uint32_t& paletteSize, PaletteEntry* palette) {
  // Room for the header, the longest identifier and 256 entries of 32 bits.
  std::vector<uint8_t> bytes(18 + 255 + 256 * 4);
  if (!source.Seek(0, 0)) return false;
  bytes.resize(source.Read(bytes.data(), bytes.size()));
  ByteReader r(bytes);
  TgaHeader h;
  Palette local;
  // Only colour-mapped and plain grey files have a palette of their own.
  auto mapped = [&h] { return (h.type & 7) == 1 || ((h.type & 7) == 3 && h.bits == 8); };
  if (!ParseHeader(r, h) || !mapped() || !ReadMap(r, h, local, paletteSize)) {
    SetLastError(kErrBadTGA);
    return false;
  }
  // All 256 entries are copied, so a non-null palette must hold 256.
  if (palette) std::copy(local.begin(), local.end(), palette);
  SetLastError(kErrOk);
  return true;
}

GlobalBlock IS40_ReadTGA(Source& source, uint32_t& width, uint32_t& height,
                         uint32_t bitsPerPixel, PaletteEntry* palette) {
  // Hands Decode to ReadSourceInPlace.
  return ReadSourceInPlace(source, width, height, bitsPerPixel, palette, Decode);
}

// Writes an uncompressed file, rows top first. 8-bit images become type 1 with a 256-entry 24-bit
// map; 24 and 32-bit images become type 2.
int32_t IS40_WriteTGA(Dest& dest, const uint8_t* pixels, uint32_t width, uint32_t height,
                      uint32_t bitsPerPixel, size_t rowBytes, const PaletteEntry* palette) {
  // The header holds 16-bit sizes, and rowBytes must cover one packed row.
  if (!pixels || width == 0 || height == 0 || width > 65535 || height > 65535 ||
      (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) ||
      (bitsPerPixel == 8 && !palette) || rowBytes < RowBytes(width, bitsPerPixel)) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  std::vector<uint8_t> out;
  bool mapped = bitsPerPixel == 8;
  out.push_back(0);
  out.push_back(mapped ? 1 : 0);
  out.push_back(mapped ? 1 : 2);
  PutLe16(out, 0);
  PutLe16(out, mapped ? 256 : 0);
  out.push_back(mapped ? 24 : 0);
  PutLe16(out, 0);
  PutLe16(out, 0);
  PutLe16(out, width);
  PutLe16(out, height);
  out.push_back(static_cast<uint8_t>(bitsPerPixel));
  // Bit 5 marks rows top first; 32-bit pixels declare 8 alpha bits.
  out.push_back(static_cast<uint8_t>(0x20 | (bitsPerPixel == 32 ? 8 : 0)));  // rows top-down
  if (mapped)
    for (int i = 0; i < 256; ++i) {
      out.push_back(palette[i].blue);
      out.push_back(palette[i].green);
      out.push_back(palette[i].red);
    }
  if (!dest.Write(out.data(), out.size())) {
    SetLastError(kErrFileWrite);
    return kErrFileWrite;
  }
  // Rows go out as they are laid out, in blocks of a few hundred kilobytes.
  size_t bytes = bitsPerPixel / 8;
  size_t rowOut = size_t{width} * bytes;
  // Rows per write, about 256 KiB and kept between 1 and height. A 1000-wide 24-bit image writes
  // 87 rows at a time, since 262144 / 3000 is 87.
  uint32_t blockRows = static_cast<uint32_t>(std::clamp<size_t>((size_t{1} << 18) / rowOut, 1, height));
  std::vector<uint8_t> block(rowOut * blockRows);
  uint32_t filled = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = pixels + rowBytes * y;
    uint8_t* o = block.data() + rowOut * filled;
    if (mapped) {
      std::memcpy(o, in, width);
    } else {
      // The file stores B, G, R, so bytes 0 and 2 of each input pixel are swapped, and alpha is
      // copied as is.
      for (uint32_t x = 0; x < width; ++x, in += bytes, o += bytes) {
        o[0] = in[2];
        o[1] = in[1];
        o[2] = in[0];
        if (bytes == 4) o[3] = in[3];
      }
    }
    // Writes when the block is full or the last row is in.
    if (++filled == blockRows || y + 1 == height) {
      if (!dest.Write(block.data(), rowOut * filled)) {
        SetLastError(kErrFileWrite);
        return kErrFileWrite;
      }
      filled = 0;
    }
  }
  SetLastError(kErrOk);
  return kErrOk;
}
