// PSD: the merged (composite) image of a Photoshop file.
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

// Values of the header's mode field; ParseHeader ties kBitmap to depth 1, and Decode refuses every
// mode not listed here.
enum : uint16_t { kBitmap = 0, kGrey = 1, kIndexed = 2, kRGB = 3, kCMYK = 4, kMulti = 7, kDuotone = 8, kLab = 9 };

// The offsets are absolute file positions: colourDataOffset is just past the colour data's 4-byte
// length, and imageDataOffset is at the 2-byte compression field of the merged image.
struct PsdHeader {
  uint16_t channels = 0;
  uint32_t height = 0, width = 0;
  uint16_t depth = 0, mode = 0;
  size_t colourDataOffset = 0;
  uint32_t colourDataLength = 0;
  size_t imageDataOffset = 0;
};

// Parses the header and walks the sections up to the merged image data.
bool ParseHeader(ByteReader& r, PsdHeader& h, bool findImage) {
  uint8_t sig[4];
  // The header is 26 bytes: signature, version 1, 6 reserved bytes, channels, height, width,
  // depth, mode, all big-endian.
  if (!r.Bytes(sig, 4) || std::memcmp(sig, "8BPS", 4) != 0 || r.Be16() != 1) return false;
  r.Skip(6);
  h.channels = r.Be16();
  h.height = r.Be32();
  h.width = r.Be32();
  h.depth = r.Be16();
  h.mode = r.Be16();
  // r.ok() catches a header cut short, since fields past the end of the buffer are not real.
  if (!r.ok() || h.channels < 1 || h.channels > 56 || h.width == 0 || h.height == 0) return false;
  if (h.depth != 1 && h.depth != 8 && h.depth != 16) return false;
  if ((h.depth == 1) != (h.mode == kBitmap)) return false;
  // Without findImage only the 26 header bytes are needed, which is all IS40_GetPSDDims and
  // IS40_GetPSDPalette hand in.
  if (!findImage) return true;
  // Each section is a big-endian 32-bit length followed by that many bytes; Skip fails when the
  // length runs past the buffer.
  h.colourDataLength = r.Be32();
  h.colourDataOffset = r.position();
  if (!r.Skip(h.colourDataLength)) return false;
  uint32_t resources = r.Be32();
  if (!r.Skip(resources)) return false;
  uint32_t layers = r.Be32();
  if (!r.Skip(layers)) return false;
  h.imageDataOffset = r.position();
  return r.ok();
}

// bytes holds the file from offset `first` on.
void GetPalette(const std::vector<uint8_t>& bytes, size_t first, const PsdHeader& h, Palette& palette,
                uint32_t& size) {
  // Reset first so modes without a palette give size 0, which callers of indexed images treat as
  // failure.
  palette = Palette{};
  size = 0;
  switch (h.mode) {
    case kIndexed:
      // The 768 bytes must lie inside the buffer, which starts at file offset first; e.g.
      // IS40_GetPSDPalette passes first 0 and up to 798 bytes, and colour data at 30 ends exactly
      // at 798.
      if (h.colourDataLength >= 768 && h.colourDataOffset >= first && h.colourDataOffset + 768 <= first + bytes.size()) {
        const uint8_t* p = bytes.data() + (h.colourDataOffset - first);
        // The table is planar, three runs of 256 bytes; the third run fills the entry's first
        // field and the first run its third, with opaque alpha.
        for (int i = 0; i < 256; ++i) palette[i] = PaletteEntry{p[512 + i], p[256 + i], p[i], 255};
        size = 256;
      }
      break;
    case kBitmap:
      // Bitmap pixels are bits where 0 is white and 1 is black.
      palette[0] = PaletteEntry{255, 255, 255, 255};
      palette[1] = PaletteEntry{0, 0, 0, 255};
      size = 2;
      break;
    case kGrey:
    case kDuotone:
    case kMulti:
      // Duotone and multichannel images are read as grey from their first channel only.
      FillGreyRamp(palette.data(), 256);
      size = 256;
      break;
    default:
      break;
  }
}

// Walks the sections after the header up to the merged image data,
// reading only their lengths from the source.
bool FindImage(Source& source, uint64_t fileSize, PsdHeader& h) {
  // Sections start right after the 26-byte header.
  uint64_t at = 26;
  auto length = [&](uint32_t& value) {
    uint8_t b[4];
    // Reads one big-endian length word and rejects any section that would run past the end of the
    // file; at + 4 <= fileSize keeps the subtraction below from wrapping.
    if (at + 4 > fileSize || !source.Seek(static_cast<int64_t>(at), 0) || !source.ReadExact(b, 4)) return false;
    value = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    at += 4;
    if (value > fileSize - at) return false;
    return true;
  };
  uint32_t resources = 0, layers = 0;
  if (!length(h.colourDataLength)) return false;
  h.colourDataOffset = static_cast<size_t>(at);
  at += h.colourDataLength;
  if (!length(resources)) return false;
  at += resources;
  if (!length(layers)) return false;
  at += layers;
  h.imageDataOffset = static_cast<size_t>(at);
  return true;
}

// Unpacks one PackBits row; false when it is damaged or short.
bool UnpackRow(const uint8_t* in, size_t inLeft, uint8_t* out, size_t rowBytes) {
  // PackBits: a control byte n of 0..127 copies the next n+1 bytes, -1..-127 repeats the next byte
  // 1-n times, -128 does nothing. Output past rowBytes is dropped while its input is still
  // consumed; leftover input is ignored. E.g. FE 41 gives three bytes 0x41.
  size_t outAt = 0;
  while (inLeft > 0 && outAt < rowBytes) {
    int8_t n = static_cast<int8_t>(*in++);
    --inLeft;
    if (n >= 0) {
      size_t len = size_t(n) + 1;
      if (len > inLeft) return false;
      size_t copy = std::min(len, rowBytes - outAt);
      std::memcpy(out + outAt, in, copy);
      in += len;
      inLeft -= len;
      outAt += copy;
    } else if (n != -128) {
      if (inLeft == 0) return false;
      size_t len = std::min<size_t>(size_t(1 - n), rowBytes - outAt);
      std::memset(out + outAt, *in, len);
      ++in;
      --inLeft;
      outAt += len;
    }
  }
  return outAt == rowBytes;
}

// Reads the merged image from the source a row of one channel at a time,
// each row put straight into the interleaved pixels.
bool Decode(Source& source, DecodedImage& image) {
  auto fail = [](int32_t code) {
    SetLastError(code);
    return false;
  };
  const uint64_t fileSize = static_cast<uint64_t>(source.Size());
  uint8_t head[26] = {};
  // Read may return fewer than 26 bytes; the reader is sized to what arrived, so ParseHeader fails
  // on a short file.
  ByteReader hr(head, source.Read(head, sizeof head));
  PsdHeader h;
  if (!ParseHeader(hr, h, false) || !FindImage(source, fileSize, h)) return fail(kErrUnexpected);
  if (!SizeAllowed(h.width, h.height, 32)) return fail(kErrOutOfMemory);
  // wanted counts the channels decoded; grey and indexed use only the first, and further channels
  // are never read.
  uint32_t wanted = 1;
  DecodedImage::Kind kind = DecodedImage::kGrey;
  switch (h.mode) {
    case kBitmap: case kIndexed: kind = DecodedImage::kIndexed; break;
    case kGrey: case kDuotone: case kMulti: kind = DecodedImage::kGrey; break;
    case kRGB: case kLab:
      if (h.channels < 3) return fail(kErrUnexpected);
      // A fourth RGB channel becomes alpha; Lab keeps three because its a and b channels are read
      // and discarded.
      wanted = h.channels >= 4 && h.mode == kRGB ? 4 : 3;
      kind = wanted == 4 ? DecodedImage::kRGBA : DecodedImage::kRGB;
      break;
    case kCMYK:
      if (h.channels < 4) return fail(kErrUnexpected);
      wanted = 4;
      kind = DecodedImage::kRGB;
      break;
    default:
      return fail(kErrUnexpected);
  }
  size_t sampleBytes = h.depth == 16 ? 2 : 1;
  size_t rowBytes = h.depth == 1 ? (size_t{h.width} + 7) / 8 : size_t{h.width} * sampleBytes;
  SourceReader in(source, h.imageDataOffset, fileSize);
  // A file cannot hold more rows than it has bytes for (PackBits expands
  // 128 times at most); refuse it before allocating.
  if (in.remaining() * 128 < size_t{wanted} * h.height * rowBytes) return fail(kErrUnexpected);
  // Compression 0 is raw rows, 1 is PackBits with a table of row byte counts first.
  uint8_t c2[2] = {};
  in.Bytes(c2, 2);
  uint16_t compression = static_cast<uint16_t>((c2[0] << 8) | c2[1]);
  // The count table covers every channel in the file, even those not decoded.
  size_t rows = size_t{h.channels} * h.height;
  std::vector<uint16_t> counts;
  if (compression == 0) {
    // Division rather than multiplication keeps the row total from overflowing.
    if (in.remaining() / rowBytes < size_t{wanted} * h.height) return fail(kErrUnexpected);
  } else if (compression == 1) {
    if (!in.Has(rows * 2)) return fail(kErrUnexpected);
    counts.resize(rows);
    for (auto& c : counts) {
      uint8_t b[2];
      in.Bytes(b, 2);
      c = static_cast<uint16_t>((b[0] << 8) | b[1]);
    }
  } else {
    return fail(kErrUnexpected);
  }
  if (!in.ok()) return fail(kErrUnexpected);
  if (!image.Allocate(h.width, h.height, kind)) return false;
  size_t outBytes = image.BytesPerPixel();
  std::vector<uint8_t> row(rowBytes);
  for (uint32_t c = 0; c < wanted; ++c)
    for (uint32_t y = 0; y < h.height; ++y) {
      if (compression == 0) {
        if (!in.Bytes(row.data(), rowBytes)) return fail(kErrUnexpected);
      } else {
        // Counts and rows are channel-major: every row of channel 0, then of channel 1, so row y
        // of channel c is entry c * height + y.
        uint16_t count = counts[size_t{c} * h.height + y];
        const uint8_t* packed = in.Take(count);
        if (!packed || !UnpackRow(packed, count, row.data(), rowBytes)) return fail(kErrUnexpected);
      }
      uint8_t* out = image.pixels.get() + size_t{y} * h.width * outBytes;
      for (uint32_t x = 0; x < h.width; ++x) {
        // High byte of 16-bit samples.
        uint8_t v = h.depth == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[size_t{x} * sampleBytes];
        // CMYK example: colours stored as 200 and black as 128 give 200 * 128 / 255 = 100 per
        // colour.
        if (h.mode == kCMYK) {
          // Stored inverted: 255 is no ink. Black comes last and scales
          // the three colours already in place.
          if (c < 3) out[x * 3 + c] = v;
          else
            for (int k = 0; k < 3; ++k) out[x * 3 + k] = static_cast<uint8_t>(uint32_t{out[x * 3 + k]} * v / 255);
        } else if (h.mode == kLab) {
          // Only lightness is kept, copied into all three bytes, so Lab reads as grey.
          if (c == 0) out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = v;
        } else if (c < outBytes) {
          // For grey and indexed images outBytes is 1, so only channel 0 is stored.
          out[x * outBytes + c] = v;
        }
      }
    }
  if (kind == DecodedImage::kIndexed) {
    std::vector<uint8_t> colours;
    // The palette is fetched after the pixels, seeking back; a failed read clears colours so
    // GetPalette's range check fails and the image is refused. Bitmap images get their two entries
    // regardless.
    if (h.colourDataLength >= 768 && h.colourDataOffset + 768 <= fileSize) {
      colours.resize(768);
      if (!source.Seek(static_cast<int64_t>(h.colourDataOffset), 0) || !source.ReadExact(colours.data(), 768))
        colours.clear();
    }
    // The buffer begins at the colour data, so passing its offset as first makes the colours start
    // at index 0.
    GetPalette(colours, h.colourDataOffset, h, image.palette, image.paletteSize);
    if (image.paletteSize == 0) return fail(kErrUnexpected);
  }
  return true;
}

// Runs of 2 to 128 equal bytes become a repeat; other bytes go out as literals of up to 128. E.g.
// AA AA AA 01 02 packs to FE AA 01 01 02.
void PackBits(const uint8_t* in, size_t size, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < size) {
    size_t run = 1;
    while (i + run < size && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    size_t n = 1;
    while (i + n < size && n < 128 && !(i + n + 1 < size && in[i + n] == in[i + n + 1])) ++n;
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), in + i, in + i + n);
    i += n;
  }
}

}  // namespace

bool IS40_GetPSDDims(Source& source, uint32_t& width, uint32_t& height, uint32_t& colourMode) {
  uint8_t head[26];
  PsdHeader h;
  // Exactly 26 bytes from the start are needed; no section is walked.
  if (!source.Seek(0, 0) || source.Read(head, 26) != 26) {
    SetLastError(kErrUnexpected);
    return false;
  }
  ByteReader r(head, 26);
  if (!ParseHeader(r, h, false)) {
    SetLastError(kErrUnexpected);
    return false;
  }
  width = h.width;
  height = h.height;
  colourMode = h.mode;
  SetLastError(kErrOk);
  return true;
}

bool IS40_GetPSDPalette(Source& source, uint32_t& paletteSize, PaletteEntry* palette) {
  // Header, colour data length and a 768-byte table: 798 bytes. A shorter file leaves fewer, and
  // an indexed image then reports size 0 yet returns true.
  std::vector<uint8_t> bytes(26 + 4 + 768);
  if (!source.Seek(0, 0)) return false;
  bytes.resize(source.Read(bytes.data(), bytes.size()));
  ByteReader r(bytes);
  PsdHeader h;
  if (!ParseHeader(r, h, false)) {
    SetLastError(kErrUnexpected);
    return false;
  }
  // Read from the buffer, so the colour data offset comes out as 30.
  h.colourDataLength = r.Be32();
  h.colourDataOffset = r.position();
  Palette local;
  GetPalette(bytes, 0, h, local, paletteSize);
  // Copies every entry of local, not only paletteSize of them.
  if (palette) std::copy(local.begin(), local.end(), palette);
  SetLastError(kErrOk);
  return true;
}

GlobalBlock IS40_ReadPSD(Source& source, uint32_t& width, uint32_t& height,
                         uint32_t bitsPerPixel, PaletteEntry* palette) {
  return ReadSourceInPlace(source, width, height, bitsPerPixel, palette, Decode);
}

int32_t IS40_WritePSD(Dest& dest, const uint8_t* pixels, uint32_t width, uint32_t height,
                      uint32_t bitsPerPixel, size_t rowBytes, const PaletteEntry* palette) {
  // Only 8-bit indexed with a palette, or 24-bit interleaved RGB, up to 30000 pixels a side.
  if (!pixels || width == 0 || height == 0 || width > 30000 || height > 30000 ||
      (bitsPerPixel != 8 && bitsPerPixel != 24) || (bitsPerPixel == 8 && !palette) ||
      rowBytes < RowBytes(width, bitsPerPixel)) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  uint32_t channels = bitsPerPixel == 24 ? 3 : 1;
  std::vector<uint8_t> out{'8', 'B', 'P', 'S'};
  PutBe16(out, 1);
  out.insert(out.end(), 6, 0);
  PutBe16(out, channels);
  PutBe32(out, height);
  PutBe32(out, width);
  PutBe16(out, 8);
  PutBe16(out, channels == 3 ? kRGB : kIndexed);
  if (channels == 1) {
    // The colour table is planar red, green, blue, so palette must hold 256 entries.
    PutBe32(out, 768);
    for (int i = 0; i < 256; ++i) out.push_back(palette[i].red);
    for (int i = 0; i < 256; ++i) out.push_back(palette[i].green);
    for (int i = 0; i < 256; ++i) out.push_back(palette[i].blue);
  } else {
    PutBe32(out, 0);
  }
  PutBe32(out, 0);  // image resources
  PutBe32(out, 0);  // layers
  PutBe16(out, 1);  // PackBits
  // The row byte counts come before the rows: every row is packed once to
  // count it and again as it is written, so no more than a block of packed
  // rows is held at a time.
  std::vector<uint8_t> data, row(width);
  // Gathers channel c of row y from the interleaved pixels and appends its PackBits form to data.
  auto pack = [&](uint32_t c, uint32_t y) {
    const uint8_t* in = pixels + rowBytes * y;
    for (uint32_t x = 0; x < width; ++x) row[x] = in[size_t{x} * channels + c];
    PackBits(row.data(), width, data);
  };
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t y = 0; y < height; ++y) {
      data.clear();
      pack(c, y);
      // Counts are 16-bit; a row packs to at most width + ceil(width / 128) bytes, 30235 for width
      // 30000, so they fit.
      PutBe16(out, static_cast<uint32_t>(data.size()));
    }
  auto failed = [] {
    SetLastError(kErrFileWrite);
    return kErrFileWrite;
  };
  if (!dest.Write(out.data(), out.size())) return failed();
  // Packed rows are written in blocks of at least 256 KiB.
  constexpr size_t kBlock = size_t{1} << 18;
  // The counting pass leaves the last row in data, which must not be written.
  data.clear();
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t y = 0; y < height; ++y) {
      pack(c, y);
      if (data.size() >= kBlock) {
        if (!dest.Write(data.data(), data.size())) return failed();
        data.clear();
      }
    }
  // Writes the remainder, which may be empty.
  if (!dest.Write(data.data(), data.size())) return failed();
  SetLastError(kErrOk);
  return kErrOk;
}
