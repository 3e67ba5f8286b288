// The readers and writers of BMP, PCX, TGA, PSD and TIFF give exactly the
// results they gave before they read and wrote row by row: checksums of the
// decoded pixels at every depth, of the palettes and error codes, and of the
// bytes each writer produces, on images of odd sizes and every bit depth the
// formats hold. The checksums were taken from the whole-file readers and
// writers; PVL_PRINT_CODEC_CHECKSUMS=1 prints the table afresh.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/raster_formats.h"
#include "platform/imaging/tiff_codec.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace pvl::imaging;
using Bytes = std::vector<uint8_t>;

// Each byte is xored into value, and the result is multiplied by a fixed odd constant with 64-bit
// wraparound, so the checksum depends on both the bytes and the order of Add calls. The
// one-argument Add hashes the 8 bytes of v as they lie in memory, so the recorded values assume
// the host's byte order.
struct Hash {
  uint64_t value = 1469598103934665603ull;
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 1099511628211ull;
  }
  void Add(uint64_t v) { Add(&v, sizeof v); }
};

// Deterministic noise with some runs, so coders see both literal and
// repeated data.
Bytes Noise(size_t size, uint32_t seed, uint32_t modulo = 256) {
  Bytes b(size);
  // A 32-bit linear congruential state is advanced once per byte with unsigned wraparound; the
  // seed is scrambled first, and seed 0 still starts from 1.
  uint32_t s = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    s = s * 1103515245u + 12345u;
    // The byte comes from bits 16 and up, reduced by modulo, so a modulo of 7 gives only the
    // values 0 to 6.
    uint32_t v = (s >> 16) % modulo;
    // When a second slice of the state is a multiple of 5, the previous byte is repeated, which
    // makes the runs; the i > 0 test keeps the first byte from reading before the buffer.
    if ((s >> 8) % 5 == 0 && i > 0) v = b[i - 1];
    b[i] = static_cast<uint8_t>(v);
  }
  return b;
}

// Appends the low 16 or 32 bits of v, lowest byte first; any higher bits are dropped.
void Le16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Same as Le16 and Le32, but with the highest byte first, as PSD headers need.
void Be16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void Be32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// ---- files the readers get --------------------------------------------------

struct BmpSpec {
  int32_t width, height;  // negative height: top-down
  // With colours at 0, the palette gets the full 1 << bits entries at 8 bits or fewer; a non-zero
  // count such as 2 or 100 sizes the palette instead and is written into 40-byte and longer
  // headers.
  uint32_t bits, compression = 0, infoSize = 40, colours = 0;
  std::vector<uint32_t> masks = {};  // after a 40-byte header, or inside a longer one
  Bytes data = {};                   // when empty: noise rows
};

Bytes MakeBmp(const BmpSpec& s, uint32_t seed) {
  // Rows are counted from the absolute height; only the 40-byte and longer headers store the sign.
  uint32_t h = uint32_t(s.height < 0 ? -s.height : s.height);
  uint32_t entries = s.bits <= 8 ? (s.colours ? s.colours : 1u << s.bits) : 0;
  // The 12-byte header uses 3-byte palette entries and 16-bit width and height fields; the other
  // headers use 4-byte entries and 32-bit fields.
  uint32_t entrySize = s.infoSize == 12 ? 3 : 4;
  Bytes info;
  if (s.infoSize == 12) {
    Le16(info, uint32_t(s.width));
    Le16(info, h);
    Le16(info, 1);
    Le16(info, s.bits);
  } else {
    Le32(info, uint32_t(s.width));
    Le32(info, uint32_t(s.height));
    Le16(info, 1);
    Le16(info, s.bits);
    Le32(info, s.compression);
    Le32(info, 0);
    Le32(info, 2835);
    Le32(info, 3780);
    Le32(info, s.colours);
    Le32(info, 0);
    // Masks follow the 36 bytes written so far, and the header is then zero-padded until it plus
    // the 4-byte size field reaches infoSize. For 108 with four masks, 36 + 16 = 52 bytes grow to
    // 104; for 40 with three masks, 48 bytes already pass 36, so the masks sit after the header.
    for (uint32_t m : s.masks) Le32(info, m);
    while (info.size() + 4 < s.infoSize) info.push_back(0);
  }
  Bytes palette = Noise(size_t{entries} * entrySize, seed + 1);
  Bytes data = s.data;
  if (data.empty()) {
    // Rows are padded to a multiple of 4 bytes: 37 pixels at 1 bit give (37 + 31) / 32 = 2 words,
    // or 8 bytes.
    size_t stride = ((size_t(s.width) * s.bits + 31) / 32) * 4;
    data = Noise(stride * h, seed + 2);
  }
  Bytes out{'B', 'M'};
  // Pixel data starts after the 14-byte file header, the info header and the palette; for a
  // 40-byte header without a palette, that is 14 + 36 + 4 = 54.
  uint32_t offset = 14 + uint32_t(info.size()) + 4 * (s.infoSize != 12) + uint32_t(palette.size());
  Le32(out, offset + uint32_t(data.size()));
  Le32(out, 0);
  Le32(out, offset);
  Le32(out, s.infoSize);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), palette.begin(), palette.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A run-length stream of every kind of record: runs, literal runs, deltas,
// ends of line, and the end of the bitmap (or none).
Bytes MakeRle(uint32_t width, uint32_t rows, bool four, uint32_t seed, bool end = true) {
  // Record kinds are drawn from cycled noise; a row stops being coded once four or fewer pixels
  // remain, and its end-of-line record closes it, so the last pixels of each row are never coded.
  Bytes out;
  Bytes noise = Noise(4096, seed);
  size_t n = 0;
  auto next = [&] { return noise[n++ % noise.size()]; };
  for (uint32_t y = 0; y < rows; ++y) {
    uint32_t x = 0;
    while (x + 4 < width) {
      uint32_t kind = next() % 4;
      // A delta is used only when a later row exists and at least nine pixels remain, and it moves
      // 3 pixels right on the same row. A kind 0 that fails these tests falls through to a plain
      // run, not to a literal.
      if (kind == 0 && y + 1 < rows && x + 8 < width) {
        out.insert(out.end(), {0, 2, 3, 0});  // delta right
        x += 3;
      } else if (kind == 1) {
        // Literals hold 3 to 11 pixels, clipped to the row. In the 4-bit form two pixels share a
        // byte, and an odd byte count gets a pad byte so the records stay on even offsets.
        uint32_t len = std::min<uint32_t>(3 + next() % 9, width - x);
        out.push_back(0);
        out.push_back(uint8_t(len));
        uint32_t bytes = four ? (len + 1) / 2 : len;
        for (uint32_t i = 0; i < bytes; ++i) out.push_back(next());
        if (bytes & 1) out.push_back(0);
        x += len;
      } else {
        // A plain run repeats one value for 1 to 20 pixels.
        uint32_t len = std::min<uint32_t>(1 + next() % 20, width - x);
        out.push_back(uint8_t(len));
        out.push_back(next());
        x += len;
      }
    }
    out.insert(out.end(), {0, 0});
  }
  // With end false, the stream stops after the last end-of-line record and has no end-of-bitmap
  // record.
  if (end) out.insert(out.end(), {0, 1});
  return out;
}

Bytes MakePcx(uint32_t width, uint32_t height, uint8_t bits, uint8_t planes, uint32_t seed,
              bool palette256) {
  // Bytes per plane row are rounded up to even: 37 pixels at 1 bit need 5 bytes, stored as 6.
  uint16_t bytesPerLine = uint16_t(((width * bits + 7) / 8 + 1) & ~1u);
  Bytes out(128, 0);
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = bits;
  // The header stores the last column and the last row, which are width and height minus one.
  out[8] = uint8_t(width - 1);
  out[9] = uint8_t((width - 1) >> 8);
  out[10] = uint8_t(height - 1);
  out[11] = uint8_t((height - 1) >> 8);
  out[12] = 72;
  out[14] = 96;
  Bytes ega = Noise(48, seed);
  std::memcpy(out.data() + 16, ega.data(), 48);
  out[65] = planes;
  out[66] = uint8_t(bytesPerLine);
  out[67] = uint8_t(bytesPerLine >> 8);
  Bytes raw = Noise(size_t{bytesPerLine} * planes * height, seed + 1);
  for (size_t i = 0; i < raw.size();) {
    // Equal bytes are counted up to 63 per run, the most the six low bits of a count byte hold.
    size_t run = 1;
    while (i + run < raw.size() && run < 63 && raw[i + run] == raw[i]) ++run;
    // A count byte is written for any run longer than one, and also for a single byte with both
    // top bits set, since such a byte standing alone would be read as a count.
    if (run > 1 || (raw[i] & 0xC0) == 0xC0) out.push_back(uint8_t(0xC0 | run));
    out.push_back(raw[i]);
    i += run;
  }
  // The 256-colour palette follows the coded data, after a marker byte.
  if (palette256) {
    out.push_back(0x0C);
    Bytes p = Noise(768, seed + 2);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

Bytes MakeTga(uint32_t width, uint32_t height, uint8_t type, uint8_t bits, uint8_t descriptor,
              uint32_t seed, uint16_t mapFirst = 0, uint16_t mapLength = 0, uint8_t mapBits = 0) {
  // The header starts with an ID length of 5, a colour-map flag set only when mapLength is
  // non-zero, and the image type.
  Bytes out{5, uint8_t(mapLength ? 1 : 0), type};
  Le16(out, mapFirst);
  Le16(out, mapLength);
  out.push_back(mapBits);
  Le16(out, 0);
  Le16(out, 0);
  Le16(out, width);
  Le16(out, height);
  out.push_back(bits);
  out.push_back(descriptor);
  Bytes id = Noise(5, seed);
  out.insert(out.end(), id.begin(), id.end());
  // Map entries take whole bytes: 16 bits give 2, 24 give 3 and 32 give 4.
  Bytes map = Noise(size_t{mapLength} * ((mapBits + 7) / 8), seed + 1);
  out.insert(out.end(), map.begin(), map.end());
  uint32_t pixelBytes = (bits + 7) / 8;
  size_t count = size_t{width} * height;
  Bytes noise = Noise(count * pixelBytes + 64, seed + 2);
  // Types with bit 8 set, such as 9, 10 and 11, get run-length packets; the others get count *
  // pixelBytes raw bytes.
  if (!(type & 8)) {
    out.insert(out.end(), noise.begin(), noise.begin() + long(count * pixelBytes));
    return out;
  }
  size_t i = 0, at = 0;
  while (i < count) {
    // Each packet covers 1 to 128 pixels, clipped to what remains. Its first byte holds n - 1 in
    // the low seven bits and sets the top bit for a repeat, which stores one pixel, while a
    // literal stores all n.
    size_t n = std::min<size_t>(1 + noise[at % noise.size()] % 128, count - i);
    bool repeat = noise[(at + 1) % noise.size()] & 1;
    out.push_back(uint8_t((repeat ? 0x80 : 0) | (n - 1)));
    size_t literal = repeat ? 1 : n;
    for (size_t k = 0; k < literal * pixelBytes; ++k) out.push_back(noise[(at + 2 + k) % noise.size()]);
    // The position moves past the two noise bytes used for length and kind and past the pixel
    // bytes copied, so packets do not reuse the same noise.
    at += 2 + literal * pixelBytes;
    i += n;
  }
  return out;
}

Bytes MakePsd(uint32_t width, uint32_t height, uint16_t channels, uint16_t depth, uint16_t mode,
              uint16_t compression, uint32_t seed) {
  // Signature, version 1 and six zero reserved bytes, then channels, height, width, depth and
  // mode, all big-endian.
  Bytes out{'8', 'B', 'P', 'S'};
  Be16(out, 1);
  out.insert(out.end(), 6, 0);
  Be16(out, channels);
  Be32(out, height);
  Be32(out, width);
  Be16(out, depth);
  Be16(out, mode);
  // Mode 2 gets a 768-byte colour table; every other mode gets an empty one.
  if (mode == 2) {
    Be32(out, 768);
    Bytes p = Noise(768, seed);
    out.insert(out.end(), p.begin(), p.end());
  } else {
    Be32(out, 0);
  }
  Be32(out, 12);  // image resources
  out.insert(out.end(), {'8', 'B', 'I', 'M', 0, 1, 0, 0, 0, 0, 0, 0});
  Be32(out, 0);  // layers
  Be16(out, compression);
  // Depth 1 packs eight pixels per byte, rounded up; other depths take depth / 8 bytes per sample,
  // so 25 pixels at 16 bits need 50 bytes.
  size_t rowBytes = depth == 1 ? (width + 7) / 8 : size_t{width} * (depth / 8);
  // Each channel is stored as its own set of rows, so a 3-channel image has 3 * height rows.
  size_t rows = size_t{channels} * height;
  Bytes raw = Noise(rows * rowBytes, seed + 1);
  if (compression == 0) {
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
  }
  // Each row is packed alone: a run of 2 to 128 equal bytes becomes a header byte 1 - run plus the
  // value, so a run of 5 gives -4, the byte 0xFC. Any single byte becomes a one-byte literal with
  // header 0.
  std::vector<Bytes> packed(rows);
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* in = raw.data() + r * rowBytes;
    for (size_t i = 0; i < rowBytes;) {
      size_t run = 1;
      while (i + run < rowBytes && run < 128 && in[i + run] == in[i]) ++run;
      if (run >= 2) {
        packed[r].push_back(uint8_t(1 - int(run)));
        packed[r].push_back(in[i]);
      } else {
        packed[r].push_back(0);
        packed[r].push_back(in[i]);
      }
      i += run;
    }
  }
  // All the row byte counts come first as 16-bit big-endian values, followed by the packed rows in
  // the same order.
  for (auto& p : packed) Be16(out, uint32_t(p.size()));
  for (auto& p : packed) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A TIFF written by libtiff itself, for the layouts our writer does not make.
struct TiffSpec {
  uint32_t width, height;
  uint16_t bps, spp, photometric;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint32_t tile = 0;  // tile edge; 0 for strips
  uint32_t rowsPerStrip = 5;
  uint16_t extra = 0;  // EXTRASAMPLE_ value of one extra sample
  uint32_t pages = 1;
};

Bytes MakeTiff(const TiffSpec& s, uint32_t seed) {
  // libtiff writes a real file in a temporary directory, and the whole file is read back as bytes
  // after TIFFClose has finished it.
  pvl::test::TempDir dir;
  std::string path = dir.file("t.tif");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  for (uint32_t page = 0; page < s.pages; ++page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 150.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 75.0f);
    if (s.extra) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &s.extra);
    std::vector<uint16_t> map;
    if (s.photometric == PHOTOMETRIC_PALETTE) {
      // Palette entries are 3 << bps noise bytes scaled by 257, so 0 to 255 spans 0 to 65535. They
      // are passed as red, green and blue arrays of 1 << bps entries each.
      Bytes n = Noise(size_t{3} << s.bps, seed + page);
      for (uint8_t v : n) map.push_back(uint16_t(v * 257));
      size_t c = size_t{1} << s.bps;
      TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + c, map.data() + 2 * c);
    }
    // With JPEG-coded YCbCr, JPEGCOLORMODE_RGB makes libtiff accept RGB scanlines and convert them
    // itself.
    if (s.photometric == PHOTOMETRIC_YCBCR) {
      TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    // Separate planes write each sample as its own plane with one sample per pixel; contiguous
    // data writes one plane that holds all the samples.
    uint32_t planes = s.planar == PLANARCONFIG_SEPARATE ? s.spp : 1;
    uint32_t samples = s.planar == PLANARCONFIG_SEPARATE ? 1 : s.spp;
    if (s.tile) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, s.tile);
      TIFFSetField(t, TIFFTAG_TILELENGTH, s.tile);
      // Every tile gets a full TIFFTileSize buffer of fresh noise, including tiles that hang past
      // the edge: a width of 41 with 16-pixel tiles writes tiles at x 0, 16 and 32.
      Bytes tile(size_t(TIFFTileSize(t)));
      uint32_t k = 0;
      for (uint32_t p = 0; p < planes; ++p)
        for (uint32_t y = 0; y < s.height; y += s.tile)
          for (uint32_t x = 0; x < s.width; x += s.tile) {
            tile = Noise(tile.size(), seed + 10 + k++);
            TIFFWriteTile(t, tile.data(), x, y, 0, uint16_t(p));
          }
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.photometric == PHOTOMETRIC_YCBCR ? 16 : s.rowsPerStrip);
      // Bytes per scanline, with the bits rounded up: 37 one-bit pixels need 5 bytes.
      size_t row = (size_t{s.width} * samples * s.bps + 7) / 8;
      for (uint32_t p = 0; p < planes; ++p)
        for (uint32_t y = 0; y < s.height; ++y) {
          // The seed changes with plane, row and page, so planes and pages hold different data.
          Bytes line = Noise(row, seed + 1000 * p + y + 7 * page);
          TIFFWriteScanline(t, line.data(), y, uint16_t(p));
        }
    }
    // Each TIFFWriteDirectory ends one page, and the next pass sets its fields on a new directory,
    // giving s.pages pages.
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  std::string text = pvl::test::ReadFileBytes(path);
  return Bytes(text.begin(), text.end());
}

// ---- running the readers ----------------------------------------------------

using Reader = std::function<GlobalBlock(Source&, uint32_t&, uint32_t&, uint32_t, PaletteEntry*)>;

// A source that has no seek callback and tells no size, as a caller's
// stream may be.
struct Stream {
  // The bytes are borrowed and must outlive every read through the source.
  const Bytes* bytes;
  size_t at = 0;
};
SourcePtr OpenStream(Stream& stream) {
  MemorySourceCallbacks callbacks;
  // Only the read callback is set. It copies at most what remains and returns 0 at the end; at
  // never passes the size, so the subtraction cannot wrap.
  callbacks.read = [](void* user, void* buffer, size_t size) -> size_t {
    auto* s = static_cast<Stream*>(user);
    size_t n = std::min(size, s->bytes->size() - s->at);
    std::memcpy(buffer, s->bytes->data() + s->at, n);
    s->at += n;
    return n;
  };
  // The stream is passed as the user pointer, so it must stay alive as long as the returned
  // source.
  return IS40_OpenMemorySource(callbacks, &stream);
}

// Checksum of what a reader gives at the four depths.
uint64_t ReadAll(const Bytes& file, const Reader& read, bool stream = false) {
  // Each depth opens a fresh source, since reading consumes it. w and h start at 7, so a reader
  // that never sets them still hashes the same way, and the last error code and the size are
  // hashed even when no pixels come back.
  Hash hash;
  for (uint32_t bits : {32u, 24u, 8u, 1u}) {
    Stream s{&file};
    SourcePtr source = stream ? OpenStream(s) : OpenBufferSource(file.data(), file.size());
    uint32_t w = 7, h = 7;
    Palette palette{};
    GlobalBlock pixels = read(*source, w, h, bits, palette.data());
    hash.Add(uint64_t(uint32_t(IS40_GetLastError())));
    hash.Add(uint64_t{w} << 32 | h);
    if (!pixels) continue;
    // Rows are taken as packed: at 1 bit each row rounds up to whole bytes, so width 37 and height
    // 23 hash 5 * 23 bytes; other depths hash w * h * bits / 8 bytes.
    hash.Add(pixels.get(), bits == 1 ? (size_t{w} + 7) / 8 * h : size_t{w} * h * bits / 8);
    // The palette is part of the checksum only at 8 bits or fewer.
    if (bits <= 8) hash.Add(palette.data(), sizeof palette);
  }
  return hash.value;
}

struct Named {
  std::string name;
  uint64_t value;
};

// Every file, whole and cut short at a few places.
void AddReads(std::vector<Named>& out, const std::string& name, const Bytes& file, const Reader& read) {
  // Prefixes of 10 and 60 bytes, half the file and all but its last byte are read as well. A cut
  // that is not shorter than the file is skipped, so a 40-byte file gives cuts 10, 20 and 39.
  out.push_back({name, ReadAll(file, read)});
  for (size_t cut : {size_t{10}, size_t{60}, file.size() / 2, file.size() - 1}) {
    if (cut >= file.size()) continue;
    Bytes part(file.begin(), file.begin() + long(cut));
    out.push_back({name + "/cut" + std::to_string(cut), ReadAll(part, read)});
  }
}

Reader Tiff(int32_t page = 0) {
  // Binds the page index so that the TIFF reader fits the common Reader signature.
  return [page](Source& s, uint32_t& w, uint32_t& h, uint32_t bits, PaletteEntry* p) {
    return IS40_ReadTIFF(s, w, h, bits, p, page);
  };
}

std::vector<Named> ReaderChecksums() {
  std::vector<Named> out;
  // BMP: every depth and coding, both header kinds, both row orders.
  const BmpSpec bmps[] = {
      {37, 23, 1},
      {37, 23, 1, 0, 40, 2},
      {31, 17, 4, 0, 40, 10},
      {33, 19, 8},
      {33, 19, 8, 0, 40, 100},
      {29, -13, 8},
      {35, 21, 24},
      {35, -21, 24},
      {27, 11, 16},
      {27, 11, 16, 3, 40, 0, {0xF800, 0x07E0, 0x001F}},
      {27, 11, 16, 6, 40, 0, {0x0F00, 0x00F0, 0x000F, 0xF000}},
      {25, 15, 32},
      {25, 15, 32, 3, 40, 0, {0xFF0000, 0xFF00, 0xFF}},
      {25, 15, 32, 3, 108, 0, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}},
      {23, 9, 8, 0, 12},
      {23, 9, 24, 0, 12},
      {23, 9, 32, 0, 124},
      {41, 15, 8, 1, 40, 0, {}, MakeRle(41, 15, false, 3)},
      {41, 15, 8, 1, 40, 0, {}, MakeRle(41, 15, false, 4, false)},
      {43, 13, 4, 2, 40, 0, {}, MakeRle(43, 13, true, 5)},
      {43, 13, 4, 2, 40, 12, {}, MakeRle(43, 13, true, 6)},
      {701, 131, 24},
      {701, -131, 32},
      {2001, 67, 8},
  };
  // One seed runs through all the formats in order and also numbers the names, so inserting a case
  // shifts every later seed and name and changes all their checksums.
  uint32_t seed = 0;
  for (const BmpSpec& s : bmps) {
    Bytes file = MakeBmp(s, ++seed);
    AddReads(out, "bmp" + std::to_string(seed), file, IS40_ReadBMP);
    // The same file also goes through a source that has only a read callback.
    out.push_back({"bmp" + std::to_string(seed) + "/stream", ReadAll(file, IS40_ReadBMP, true)});
  }
  // A 9 x 7, 32-bit file starts with all-zero data; from offset 54, the first byte of each 4-byte
  // pixel gets i, a multiple of 4, while each pixel's fourth byte stays 0.
  Bytes allZeroAlpha = MakeBmp({9, 7, 32, 0, 40, 0, {}, Bytes(9 * 7 * 4, 0)}, 50);
  for (size_t i = 0; i < allZeroAlpha.size() - 54; i += 4) allZeroAlpha[54 + i] = uint8_t(i);
  out.push_back({"bmp-zero-alpha", ReadAll(allZeroAlpha, IS40_ReadBMP)});
  Bytes offsetPast = MakeBmp({9, 7, 24}, 51);
  // Byte 10 is the low byte of the data offset, so 54 becomes 255, which lies past the end of this
  // 250-byte file (54 + 7 rows of 28 bytes).
  offsetPast[10] = 0xFF;
  out.push_back({"bmp-offset-past-end", ReadAll(offsetPast, IS40_ReadBMP)});

  // PCX: one plane of 1, 2, 4 and 8 bits, four 1-bit planes, RGB and RGBA.
  struct { uint32_t w, h; uint8_t bits, planes; bool pal; } pcxs[] = {
      {37, 23, 1, 1, false}, {35, 21, 2, 1, false}, {33, 19, 4, 1, false}, {31, 17, 1, 4, false},
      {29, 15, 8, 1, true},  {29, 15, 8, 1, false}, {27, 13, 8, 3, false}, {25, 11, 8, 4, false},
  };
  for (auto& p : pcxs) {
    Bytes file = MakePcx(p.w, p.h, p.bits, p.planes, ++seed, p.pal);
    AddReads(out, "pcx" + std::to_string(seed), file, IS40_ReadPCX);
    out.push_back({"pcx" + std::to_string(seed) + "/stream", ReadAll(file, IS40_ReadPCX, true)});
  }

  // TGA: mapped, true colour of 15 to 32 bits, grey; raw and coded; every
  // origin.
  struct { uint32_t w, h; uint8_t type, bits, descriptor; uint16_t first, length; uint8_t mapBits; } tgas[] = {
      {37, 23, 1, 8, 0x20, 0, 256, 24},  {37, 23, 9, 8, 0x00, 10, 200, 16}, {35, 21, 2, 24, 0x00, 0, 0, 0},
      {35, 21, 10, 24, 0x20, 0, 0, 0},   {33, 19, 2, 32, 0x28, 0, 0, 0},    {33, 19, 10, 32, 0x18, 0, 0, 0},
      {31, 17, 2, 16, 0x21, 0, 0, 0},    {31, 17, 2, 15, 0x10, 0, 0, 0},    {29, 15, 3, 8, 0x20, 0, 0, 0},
      {29, 15, 11, 8, 0x30, 0, 0, 0},    {27, 13, 1, 8, 0x00, 5, 20, 32},
  };
  for (auto& t : tgas) {
    Bytes file = MakeTga(t.w, t.h, t.type, t.bits, t.descriptor, ++seed, t.first, t.length, t.mapBits);
    AddReads(out, "tga" + std::to_string(seed), file, IS40_ReadTGA);
    out.push_back({"tga" + std::to_string(seed) + "/stream", ReadAll(file, IS40_ReadTGA, true)});
  }

  // PSD: bitmap, grey, indexed, RGB(A), CMYK, Lab; 8 and 16 bits; raw and
  // PackBits.
  struct { uint32_t w, h; uint16_t channels, depth, mode, compression; } psds[] = {
      {37, 23, 1, 1, 0, 1},  {35, 21, 1, 8, 1, 0}, {35, 21, 1, 8, 1, 1}, {33, 19, 1, 8, 2, 1},
      {31, 17, 3, 8, 3, 0},  {31, 17, 3, 8, 3, 1}, {29, 15, 4, 8, 3, 1}, {27, 13, 4, 8, 4, 1},
      {25, 11, 3, 16, 3, 0}, {23, 9, 3, 8, 9, 1},  {21, 7, 2, 8, 8, 1},
  };
  for (auto& p : psds) {
    Bytes file = MakePsd(p.w, p.h, p.channels, p.depth, p.mode, p.compression, ++seed);
    AddReads(out, "psd" + std::to_string(seed), file, IS40_ReadPSD);
    out.push_back({"psd" + std::to_string(seed) + "/stream", ReadAll(file, IS40_ReadPSD, true)});
  }

  // TIFF: the layouts that load, in strips and tiles.
  const TiffSpec tiffs[] = {
      {37, 23, 1, 1, PHOTOMETRIC_MINISWHITE},
      {37, 23, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS},
      {35, 21, 2, 1, PHOTOMETRIC_MINISBLACK},
      {35, 21, 4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW},
      {33, 19, 4, 1, PHOTOMETRIC_PALETTE},
      {33, 19, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_ADOBE_DEFLATE},
      {31, 17, 8, 1, PHOTOMETRIC_MINISBLACK},
      {31, 17, 16, 1, PHOTOMETRIC_MINISBLACK},
      {29, 15, 8, 3, PHOTOMETRIC_RGB},
      {29, 15, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 0, 1},
      {29, 15, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE},
      {27, 13, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 0, 4, EXTRASAMPLE_UNASSALPHA},
      {27, 13, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 0, 4, EXTRASAMPLE_ASSOCALPHA},
      {25, 11, 16, 3, PHOTOMETRIC_RGB},
      {23, 9, 8, 4, PHOTOMETRIC_SEPARATED},
      {41, 37, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 16},
      {41, 37, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_CONTIG, 16, 0, EXTRASAMPLE_UNASSALPHA},
      {41, 37, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 16},
      {41, 37, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG, 32},
      {48, 32, 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG},
      {19, 7, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 0, 3, 0, 3},
  };
  for (const TiffSpec& s : tiffs) {
    Bytes file = MakeTiff(s, ++seed);
    std::string name = "tif" + std::to_string(seed);
    AddReads(out, name, file, Tiff());
    out.push_back({name + "/stream", ReadAll(file, Tiff(), true)});
    // Only the three-page spec is also read with page argument 2.
    if (s.pages > 1) out.push_back({name + "/page2", ReadAll(file, Tiff(2))});
  }
  return out;
}

// ---- running the writers ----------------------------------------------------

std::vector<Named> WriterChecksums() {
  std::vector<Named> out;
  // One 1024-byte noise palette is shared by every writer call.
  Palette palette{};
  Bytes p = Noise(1024, 99);
  std::memcpy(palette.data(), p.data(), 1024);
  struct Size { uint32_t w, h; } sizes[] = {{1, 1}, {2, 3}, {37, 23}, {255, 3}, {300, 2}, {701, 131}};
  for (const Size& s : sizes) {
    for (uint32_t bits : {1u, 8u, 24u, 32u}) {
      // Rows are 5 bytes wider than RowBytes gives, so the writers must step by the stride and not
      // by the packed width.
      size_t row = RowBytes(s.w, bits) + 5;  // rows wider than the image
      // 8-bit pixels use only the values 0 to 6; the other depths use the full byte range.
      Bytes pixels = Noise(row * s.h, s.w * 31 + bits, bits == 8 ? 7 : 256);
      std::string base = std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(bits);
      // Each writer gets a fresh MemoryDest, and its return code and every byte it produced go
      // into one checksum, named by writer and size.
      auto write = [&](const std::string& name, const std::function<int32_t(Dest&)>& fn) {
        MemoryDest dest;
        Hash hash;
        int32_t result = fn(dest);
        hash.Add(uint64_t(uint32_t(result)));
        hash.Add(dest.Bytes().data(), dest.Bytes().size());
        out.push_back({name + "/" + base, hash.value});
      };
      Density density{2834.6, 3779.9, 1};
      write("bmp", [&](Dest& d) {
        return IS40_WriteBMP(d, pixels.data(), s.w, s.h, bits, row, bits == 1 ? 2 : 200, palette.data(), density, 0);
      });
      if (bits == 8)
        write("bmp-rle", [&](Dest& d) {
          return IS40_WriteBMP(d, pixels.data(), s.w, s.h, bits, row, 256, palette.data(), density, kBmpWriteRLE);
        });
      write("pcx", [&](Dest& d) { return IS40_WritePCX(d, pixels.data(), s.w, s.h, bits, row, palette.data(), Density{72, 96, 2}); });
      write("tga", [&](Dest& d) { return IS40_WriteTGA(d, pixels.data(), s.w, s.h, bits, row, palette.data()); });
      write("psd", [&](Dest& d) { return IS40_WritePSD(d, pixels.data(), s.w, s.h, bits, row, palette.data()); });
      for (int32_t compression : {1, 4, 5, 7, 8, 32773})
        write("tif" + std::to_string(compression), [&](Dest& d) {
          d.Write("lead", 4);  // the file starts where the destination stands
          return IS40_WriteTIFF(d, pixels.data(), s.w, s.h, bits, row, palette.data(), compression,
                                Density{300, 150, 2}, int32_t(s.w % 2));
        });
    }
  }
  return out;
}

const std::map<std::string, uint64_t>& Expected() {
  // The included file holds lines in the form that the printing branch of Compare writes; the
  // table is built once, on first use.
  static const std::map<std::string, uint64_t> table = {
#include "tests/platform/imaging/codec_outputs_expected.inc"
  };
  return table;
}

void Compare(const std::vector<Named>& got) {
  // Any value of the variable, even 0, switches to printing: the checksums are written out as
  // table lines and nothing is compared.
  if (std::getenv("PVL_PRINT_CODEC_CHECKSUMS")) {
    for (const Named& n : got) std::printf("{\"%s\", 0x%016llxull},\n", n.name.c_str(), (unsigned long long)n.value);
    return;
  }
  size_t compared = 0;
  // A produced name that is missing from the table fails, while table entries that are no longer
  // produced go unreported.
  for (const Named& n : got) {
    auto it = Expected().find(n.name);
    if (it == Expected().end()) {
      ADD_FAILURE() << n.name << " has no recorded checksum";
      continue;
    }
    ++compared;
    EXPECT_EQ(n.value, it->second) << n.name;
  }
  // Fails a run that compared nothing at all.
  EXPECT_GT(compared, 0u);
}

TEST(CodecOutputs, ReadersGiveTheRecordedPixels) { Compare(ReaderChecksums()); }

TEST(CodecOutputs, WritersGiveTheRecordedBytes) { Compare(WriterChecksums()); }

}  // namespace
