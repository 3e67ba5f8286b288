// PCX: run-length coded planes (1-bit, 16-colour, 256-colour, 24-bit).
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

struct PcxHeader {
  uint8_t version = 0;
  uint8_t bitsPerPlane = 0;
  uint32_t width = 0, height = 0;
  uint16_t hdpi = 0, vdpi = 0;
  uint8_t egaPalette[48] = {};
  uint8_t planes = 0;
  uint16_t bytesPerLine = 0;
};

// Reads the header fields in file order: marker 0x0A, version, encoding 1, bits per plane, window,
// densities, 16-colour palette, one skipped byte, planes and bytes per line; ok() is checked once
// after all of them.
bool ParseHeader(ByteReader& r, PcxHeader& h) {
  if (r.U8() != 0x0A) return false;
  h.version = r.U8();
  if (r.U8() != 1) return false;
  h.bitsPerPlane = r.U8();
  uint16_t xmin = r.Le16(), ymin = r.Le16(), xmax = r.Le16(), ymax = r.Le16();
  h.hdpi = r.Le16();
  h.vdpi = r.Le16();
  r.Bytes(h.egaPalette, 48);
  r.U8();
  h.planes = r.U8();
  h.bytesPerLine = r.Le16();
  if (!r.ok() || xmax < xmin || ymax < ymin) return false;
  // Window corners are inclusive, so xmin 0 and xmax 639 give width 640; the uint32_t keeps
  // 65535-0+1 from wrapping.
  h.width = uint32_t{xmax} - xmin + 1;
  h.height = uint32_t{ymax} - ymin + 1;
  // Only these bits-per-plane by planes pairs decode: 1x1, 1x4, 2x1, 4x1, 8x1, 8x3 and 8x4.
  bool supported = (h.bitsPerPlane == 1 && (h.planes == 1 || h.planes == 4)) ||
                   (h.bitsPerPlane == 2 && h.planes == 1) || (h.bitsPerPlane == 4 && h.planes == 1) ||
                   (h.bitsPerPlane == 8 && (h.planes == 1 || h.planes == 3 || h.planes == 4));
  if (!supported) return false;
  // Each plane line must hold width times bits, rounded up to bytes: 640 pixels at 1 bit need 80.
  return h.bytesPerLine >= (size_t{h.width} * h.bitsPerPlane + 7) / 8;
}

uint32_t BitsOf(const PcxHeader& h) { return uint32_t{h.bitsPerPlane} * h.planes; }

// The last 769 bytes of a file that has that many after its header, where
// 8-bit files keep their palette; empty otherwise.
std::vector<uint8_t> ReadTail(Source& source, const PcxHeader& h, uint64_t fileSize) {
  std::vector<uint8_t> tail;
  // Only 8-bit single-plane files are looked at, and only when at least the 128-byte header plus
  // 769 bytes exist; a failed seek or read leaves the tail empty.
  if (h.bitsPerPlane != 8 || h.planes != 1 || fileSize < 128 + 769) return tail;
  tail.resize(769);
  if (!source.Seek(static_cast<int64_t>(fileSize - 769), 0) || !source.ReadExact(tail.data(), 769)) tail.clear();
  return tail;
}

// True when the tail is a 256-colour palette.
bool TailIsPalette(const std::vector<uint8_t>& tail) { return tail.size() == 769 && tail[0] == 0x0C; }

// The palette: 256 colours at the end of 8-bit files, else the header's.
// Files of more than 8 bits per pixel have none.
bool GetPalette(const std::vector<uint8_t>& tail, const PcxHeader& h, Palette& palette, uint32_t& size) {
  if (BitsOf(h) > 8) return false;
  palette = Palette{};
  if (h.bitsPerPlane == 8 && h.planes == 1) {
    size = 256;
    // File triples are red, green, blue, while PaletteEntry is built blue first, so the bytes are
    // swapped.
    if (TailIsPalette(tail)) {
      const uint8_t* p = tail.data() + 1;
      for (int i = 0; i < 256; ++i) palette[i] = PaletteEntry{p[i * 3 + 2], p[i * 3 + 1], p[i * 3], 255};
    } else {
      // An 8-bit file without a 0x0C-marked tail gets a 256-entry grey ramp.
      FillGreyRamp(palette.data(), 256);
    }
    return true;
  }
  // One bit per pixel is black and white whatever the header palette holds.
  if (BitsOf(h) == 1) {
    palette[0] = PaletteEntry{0, 0, 0, 255};
    palette[1] = PaletteEntry{255, 255, 255, 255};
    size = 2;
    return true;
  }
  // 2-bit files get 4 entries and 4-bit files (4x1 or 1x4) get 16, from the 48-byte header
  // palette; the i<16 bound keeps inside it.
  size = 1u << BitsOf(h);
  for (uint32_t i = 0; i < size && i < 16; ++i)
    palette[i] = PaletteEntry{h.egaPalette[i * 3 + 2], h.egaPalette[i * 3 + 1], h.egaPalette[i * 3], 255};
  return true;
}

// Decodes the run-length lines as they are read from the source; the
// palette is read first from the file's end.
bool Decode(Source& source, DecodedImage& image) {
  const uint64_t fileSize = static_cast<uint64_t>(source.Size());
  uint8_t head[128] = {};
  ByteReader r(head, source.Read(head, sizeof head));
  PcxHeader h;
  if (!ParseHeader(r, h)) {
    SetLastError(kErrBadPCX);
    return false;
  }
  if (!SizeAllowed(h.width, h.height, 32)) {
    SetLastError(kErrOutOfMemory);
    return false;
  }
  // A decoded line is every plane back to back: 3 planes of 640 bytes make 1920.
  size_t lineBytes = size_t{h.planes} * h.bytesPerLine;
  // Every encoded byte yields at most 63 bytes: a file too short for the
  // image is refused before anything is allocated.
  if ((static_cast<size_t>(fileSize) - 128) * 63 < lineBytes * h.height) {
    SetLastError(kErrBadPCX);
    return false;
  }
  std::vector<uint8_t> line(lineBytes);
  bool rgb = h.bitsPerPlane == 8 && h.planes >= 3;
  DecodedImage::Kind kind = rgb ? (h.planes == 4 ? DecodedImage::kRGBA : DecodedImage::kRGB) : DecodedImage::kIndexed;
  if (!image.Allocate(h.width, h.height, kind)) return false;
  std::vector<uint8_t> tail = ReadTail(source, h, fileSize);
  // A palette tail is kept out of the coded range, so runs cannot consume its bytes.
  uint64_t end = TailIsPalette(tail) ? fileSize - 769 : fileSize;
  SourceReader in(source, 128, end);
  uint8_t runValue = 0;
  size_t runLeft = 0;
  for (uint32_t y = 0; y < h.height; ++y) {
    for (size_t i = 0; i < lineBytes; ++i) {
      // runValue and runLeft live outside the row loop, so a run may carry on into the next line.
      if (runLeft == 0) {
        if (!in.Has(1)) {
          SetLastError(kErrBadPCX);
          return false;
        }
        uint8_t b = in.U8();
        // A byte with both top bits set is a count in its low six bits followed by the value; any
        // other byte is one literal pixel byte.
        if ((b & 0xC0) == 0xC0) {
          runLeft = b & 0x3F;
          if (!in.Has(1)) {
            SetLastError(kErrBadPCX);
            return false;
          }
          runValue = in.U8();
          // A zero count writes nothing: --i cancels the loop's ++i so the same position takes the
          // next code (for i 0 it wraps and comes back to 0).
          if (runLeft == 0) {
            --i;
            continue;
          }
        } else {
          runLeft = 1;
          runValue = b;
        }
      }
      line[i] = runValue;
      --runLeft;
    }
    if (!in.ok()) {
      SetLastError(kErrBadPCX);
      return false;
    }
    size_t bpp = image.BytesPerPixel();
    uint8_t* out = image.pixels.get() + size_t{y} * h.width * bpp;
    // Plane p of pixel x becomes byte p of that pixel, interleaving the planes.
    if (rgb) {
      for (uint32_t x = 0; x < h.width; ++x)
        for (uint32_t p = 0; p < h.planes; ++p) out[x * bpp + p] = line[size_t{p} * h.bytesPerLine + x];
    } else {
      for (uint32_t x = 0; x < h.width; ++x) {
        uint32_t value = 0;
        for (uint32_t p = 0; p < h.planes; ++p) {
          const uint8_t* plane = line.data() + size_t{p} * h.bytesPerLine;
          // Pixels are packed high bits first: at 2 bits, pixel 5 starts at bit 10, byte 1,
          // shifted right by 8-2-2 = 4.
          uint32_t bit = x * h.bitsPerPlane;
          uint32_t v = (plane[bit >> 3] >> (8 - h.bitsPerPlane - (bit & 7))) & ((1u << h.bitsPerPlane) - 1);
          // Plane p supplies the index's bits from p*bitsPerPlane up: with four 1-bit planes,
          // planes 0..3 give index bits 0..3.
          value |= v << (p * h.bitsPerPlane);
        }
        out[x] = static_cast<uint8_t>(value);
      }
    }
  }
  // Its result is ignored: on this path BitsOf is at most 8, so GetPalette always succeeds.
  if (!rgb) GetPalette(tail, h, image.palette, image.paletteSize);
  return true;
}

// Runs of up to 63 equal bytes go out as 0xC0|count then the value; a single byte goes out bare
// unless its top two bits are set, where it needs a count of 1 so a reader does not take it for a
// count.
void EncodeLine(std::vector<uint8_t>& out, const uint8_t* line, size_t size) {
  size_t i = 0;
  while (i < size) {
    uint8_t v = line[i];
    size_t run = 1;
    while (i + run < size && run < 63 && line[i + run] == v) ++run;
    if (run > 1 || (v & 0xC0) == 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
    out.push_back(v);
    i += run;
  }
}

}  // namespace

bool IS40_GetPCXDims(Source& source, uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel,
                     Density* density) {
  uint8_t head[128];
  if (!source.Seek(0, 0) || source.Read(head, 128) != 128) {
    SetLastError(kErrBadPCX);
    return false;
  }
  ByteReader r(head, 128);
  PcxHeader h;
  if (!ParseHeader(r, h)) {
    SetLastError(kErrBadPCX);
    return false;
  }
  width = h.width;
  height = h.height;
  bitsPerPixel = BitsOf(h);
  if (density) *density = Density{double(h.hdpi), double(h.vdpi), 2};
  SetLastError(kErrOk);
  return true;
}

bool IS40_GetPCXPalette(Source& source, uint32_t& paletteSize, PaletteEntry* palette) {
  PcxHeader h;
  int64_t fileSize = source.Seek(0, 0) ? source.Size() : -1;
  ByteBuffer bytes(128);
  if (fileSize < 0) {
    // A source that tells no size is read whole to find its end.
    if (!SlurpSource(source, bytes)) {
      SetLastError(kErrFileRead);
      return false;
    }
    fileSize = static_cast<int64_t>(bytes.size());
  } else {
    // Keeps only the bytes read, so a file shorter than the header gives a short buffer whose
    // reads fail the ok() check in ParseHeader.
    bytes.resize(source.Read(bytes.data(), bytes.size()));
  }
  ByteReader r(bytes);
  if (!ParseHeader(r, h)) {
    SetLastError(kErrBadPCX);
    return false;
  }
  std::vector<uint8_t> tail;
  // When the whole file is in memory the tail is read from a buffer over it, since the source has
  // already been read through.
  if (static_cast<int64_t>(bytes.size()) == fileSize) {
    auto buffered = OpenBufferSource(bytes.data(), bytes.size());
    tail = ReadTail(*buffered, h, static_cast<uint64_t>(fileSize));
  } else {
    tail = ReadTail(source, h, static_cast<uint64_t>(fileSize));
  }
  Palette local{};
  if (!GetPalette(tail, h, local, paletteSize)) {
    SetLastError(kErrBadPCX);
    return false;
  }
  // All 256 entries are copied, so the caller's array needs 256 even for a 2-entry result.
  if (palette) std::copy(local.begin(), local.end(), palette);
  SetLastError(kErrOk);
  return true;
}

GlobalBlock IS40_ReadPCX(Source& source, uint32_t& width, uint32_t& height,
                         uint32_t bitsPerPixel, PaletteEntry* palette) {
  return ReadSourceInPlace(source, width, height, bitsPerPixel, palette, Decode);
}

int32_t IS40_WritePCX(Dest& dest, const uint8_t* pixels, uint32_t width, uint32_t height,
                      uint32_t bitsPerPixel, size_t rowBytes, const PaletteEntry* palette,
                      const Density& density) {
  if (!pixels || width == 0 || height == 0 || width > 65535 || height > 65535 ||
      (bitsPerPixel != 8 && bitsPerPixel != 24) || (bitsPerPixel == 8 && !palette) ||
      rowBytes < RowBytes(width, bitsPerPixel)) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  uint8_t planes = bitsPerPixel == 24 ? 3 : 1;
  // Lines are rounded up to an even length: width 641 gives 642.
  uint16_t bytesPerLine = static_cast<uint16_t>((width + 1) & ~1u);
  std::vector<uint8_t> out(128, 0);
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = 8;
  auto put16 = [&out](size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(8, width - 1);
  put16(10, height - 1);
  put16(12, density.x > 0 && density.x < 65536 ? static_cast<uint32_t>(density.x) : 0);
  put16(14, density.y > 0 && density.y < 65536 ? static_cast<uint32_t>(density.y) : 0);
  out[65] = planes;
  put16(66, bytesPerLine);
  put16(68, 1);
  // Coded lines go out in blocks of a few hundred kilobytes as they are made.
  constexpr size_t kBlock = size_t{1} << 18;
  // Writes everything buffered, the header included on the first call, then empties out.
  auto flush = [&dest, &out] {
    bool ok = dest.Write(out.data(), out.size());
    out.clear();
    return ok;
  };
  // Zeroed once: the padding byte of an odd width stays 0 in every line, since only the first
  // width bytes of each plane are written.
  std::vector<uint8_t> line(size_t{planes} * bytesPerLine, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = pixels + rowBytes * y;
    if (planes == 3) {
      for (uint32_t x = 0; x < width; ++x)
        for (uint32_t p = 0; p < 3; ++p) line[size_t{p} * bytesPerLine + x] = in[x * 3 + p];
    } else {
      std::memcpy(line.data(), in, width);
    }
    // Each line is coded on its own, so runs never cross lines.
    EncodeLine(out, line.data(), line.size());
    if (out.size() >= kBlock && !flush()) {
      SetLastError(kErrFileWrite);
      return kErrFileWrite;
    }
  }
  // 8-bit output ends with 0x0C and 256 red, green, blue triples, the tail ReadTail and GetPalette
  // look for; palette must hold 256 entries.
  if (planes == 1) {
    out.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
      out.push_back(palette[i].red);
      out.push_back(palette[i].green);
      out.push_back(palette[i].blue);
    }
  }
  if (!flush()) {
    SetLastError(kErrFileWrite);
    return kErrFileWrite;
  }
  SetLastError(kErrOk);
  return kErrOk;
}
