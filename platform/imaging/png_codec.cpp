#include "platform/imaging/png_codec.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/imaging/decoded_image.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_state.h"
#include "platform/imaging/png_texts.h"

using namespace pvl::imaging;

namespace {

void ErrorFn(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void WarningFn(png_structp, png_const_charp) {}

// What the reader draws from: the source and, when its size is known, how
// many of its bytes are still to come (-1 otherwise), counted here so that
// no chunk costs a call to the source beyond its read.
struct ReadInput {
  Source* source = nullptr;
  int64_t left = -1;
  // A header read stops at the first image data chunk's header and reads
  // none of its data: the header alone decides, however short the file.
  bool headerOnly = false;
  bool headerSeen = false;
  // The check sum of the chunk last read, as the file gives it.
  uint8_t storedCrc[4] = {};
  // Where a full read gathers the file's texts.
  PngTextReader* texts = nullptr;
};

void ReadFn(png_structp png, png_bytep data, size_t length) {
  auto* input = static_cast<ReadInput*>(png_get_io_ptr(png));
  if (input->source->Read(data, length) != length) png_error(png, "truncated");
  const png_uint_32 where = png_get_io_state(png) & PNG_IO_MASK_LOC;
  if (length == 4 && where == PNG_IO_CHUNK_CRC) std::memcpy(input->storedCrc, data, 4);
  if (length == 8 && where == PNG_IO_CHUNK_HDR) {
    // libpng fails a file with a chunk it knows before the header; the ones
    // it is told to pass over, or to hand to us, it no longer checks.
    if (std::memcmp(data + 4, "IHDR", 4) == 0)
      input->headerSeen = true;
    else if (!input->headerSeen && png_handle_as_unknown(png, data + 4) == PNG_HANDLE_CHUNK_NEVER)
      png_error(png, "missing IHDR");
  }
  if (input->left < 0) return;
  input->left -= static_cast<int64_t>(length);
  // libpng sets a chunk's memory aside, and zeroes it, before it reads the
  // data: a damaged length of up to 2 GB would cost that much before the
  // short read fails the file. A chunk that cannot end inside the file
  // fails it here, at its header, with the same outcome.
  if (length == 8 && where == PNG_IO_CHUNK_HDR && int64_t{png_get_uint_32(data)} + 4 > input->left &&
      !(input->headerOnly && std::memcmp(data + 4, "IDAT", 4) == 0)) {
    png_error(png, "chunk longer than the file");
  }
}

struct WriteTarget {
  Dest* dest;
  bool failed;
};

void WriteFn(png_structp png, png_bytep data, size_t length) {
  auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
  if (!target->dest->Write(data, length)) {
    target->failed = true;
    png_error(png, "write failed");
  }
}
void FlushFn(png_structp) {}

// Header and palette of a file, as the readers present them.
struct PngInfo {
  uint32_t width = 0, height = 0, bitDepth = 0;
  int32_t colourType = 0;
  Density density;
  Palette palette{};
  uint32_t paletteSize = 0;
  bool paletteHasAlpha = false;
};

void FillPalette(png_structp png, png_infop info, PngInfo& out) {
  out.paletteSize = 0;
  out.paletteHasAlpha = false;
  out.palette = Palette{};
  png_bytep trans = nullptr;
  int transCount = 0;
  png_color_16p transColour = nullptr;
  bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) &&
                 png_get_tRNS(png, info, &trans, &transCount, &transColour);
  if (out.colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) && colours) {
      count = std::clamp(count, 0, 256);
      for (int i = 0; i < count; ++i)
        out.palette[i] = PaletteEntry{colours[i].blue, colours[i].green, colours[i].red, 255};
      out.paletteSize = static_cast<uint32_t>(count);
    }
    if (hasTrns && trans) {
      for (int i = 0; i < std::min(transCount, 256); ++i) out.palette[i].fourth = trans[i];
      out.paletteHasAlpha = true;
    }
  } else if (out.colourType == PNG_COLOR_TYPE_GRAY && out.bitDepth <= 8) {
    uint32_t count = 1u << out.bitDepth;
    FillGreyRamp(out.palette.data(), count);
    out.paletteSize = count;
    if (hasTrns && transColour && transColour->gray < count) {
      out.palette[transColour->gray].fourth = 0;
      out.paletteHasAlpha = true;
    }
  }
}

struct ReadContext {
  ReadInput input;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop endInfo = nullptr;
  ~ReadContext() { png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr); }
};

bool CreateReader(ReadContext& ctx, Source& source) {
  ctx.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
  if (!ctx.png) return false;
  ctx.info = png_create_info_struct(ctx.png);
  ctx.endInfo = png_create_info_struct(ctx.png);
  if (!ctx.info || !ctx.endInfo) return false;
  const int64_t size = source.Size(), at = source.Tell();
  ctx.input = ReadInput{&source, size >= 0 && at >= 0 && at <= size ? size - at : -1};
  png_set_read_fn(ctx.png, &ctx.input, ReadFn);
  png_set_user_limits(ctx.png, kMaxDimension, kMaxDimension);
  png_set_chunk_malloc_max(ctx.png, 64u << 20);
  return true;
}

// Reads the header (and palette) only. Every chunk but those it reports
// from is passed over unread: texts and colour profiles would be inflated.
bool ReadHeader(ReadContext& ctx, Source& source, PngInfo& out) {
  if (!CreateReader(ctx, source)) return false;
  ctx.input.headerOnly = true;
  if (setjmp(png_jmpbuf(ctx.png))) return false;
  // A negative count passes over every chunk libpng knows but IHDR, PLTE,
  // tRNS, IDAT and IEND; pHYs is then handled as usual again.
  png_set_keep_unknown_chunks(ctx.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static const png_byte kDensity[] = "pHYs";
  png_set_keep_unknown_chunks(ctx.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kDensity, 1);
  png_read_info(ctx.png, ctx.info);
  out.width = png_get_image_width(ctx.png, ctx.info);
  out.height = png_get_image_height(ctx.png, ctx.info);
  out.bitDepth = png_get_bit_depth(ctx.png, ctx.info);
  out.colourType = png_get_color_type(ctx.png, ctx.info);
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  if (png_get_pHYs(ctx.png, ctx.info, &rx, &ry, &unit)) out.density = Density{double(rx), double(ry), unit};
  FillPalette(ctx.png, ctx.info, out);
  return true;
}

// Hands the text chunks, which libpng is told to treat as unknown, to the
// read's text reader, as libpng would take them: not with a damaged check
// sum (nor before the header: ReadFn fails those). Other unknown chunks are passed over, and a
// critical one fails the file, as without this handler.
int TakeUnknownChunk(png_structp png, png_unknown_chunkp chunk) {
  const char* type = reinterpret_cast<const char*>(chunk->name);
  if (!IsPngTextChunk(type)) return (type[0] & 0x20) ? 1 : -1;
  const auto* input = static_cast<ReadInput*>(png_get_user_chunk_ptr(png));
  uLong crc = crc32(0, chunk->name, 4);
  if (chunk->size) crc = crc32(crc, chunk->data, static_cast<uInt>(chunk->size));
  if (png_get_uint_32(input->storedCrc) != crc) return 1;
  // No exception may cross libpng's frames.
  try {
    input->texts->Take(type, chunk->data, chunk->size);
  } catch (...) {  // memory for a text
    SetLastError(kErrOutOfMemory);
    return -1;
  }
  return 1;
}

bool Decode(ReadContext& ctx, Source& source, DecodedImage& image, std::vector<png_bytep>& rows,
            PngTextReader& texts) {
  if (!CreateReader(ctx, source)) {
    SetLastError(kErrOutOfMemory);
    return false;
  }
  if (setjmp(png_jmpbuf(ctx.png))) {
    if (IS40_GetLastError() == kErrOk) SetLastError(kErrBadPNG);
    return false;
  }
  png_structp png = ctx.png;
  ctx.input.texts = &texts;
  static const png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
  png_set_read_user_chunk_fn(png, &ctx.input, TakeUnknownChunk);
  png_read_info(png, ctx.info);
  PngInfo header;
  header.width = png_get_image_width(png, ctx.info);
  header.height = png_get_image_height(png, ctx.info);
  header.bitDepth = png_get_bit_depth(png, ctx.info);
  header.colourType = png_get_color_type(png, ctx.info);
  FillPalette(png, ctx.info, header);
  bool hasTrns = png_get_valid(png, ctx.info, PNG_INFO_tRNS);
  DecodedImage::Kind kind;
  switch (header.colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      kind = DecodedImage::kIndexed;
      png_set_packing(png);
      break;
    case PNG_COLOR_TYPE_GRAY:
      if (header.bitDepth <= 8) {
        kind = DecodedImage::kIndexed;
        png_set_packing(png);
      } else {
        kind = DecodedImage::kGrey;
        png_set_strip_16(png);
      }
      break;
    case PNG_COLOR_TYPE_RGB:
      png_set_strip_16(png);
      if (hasTrns) {
        png_set_tRNS_to_alpha(png);
        kind = DecodedImage::kRGBA;
      } else {
        kind = DecodedImage::kRGB;
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_strip_16(png);
      png_set_gray_to_rgb(png);
      kind = DecodedImage::kRGBA;
      break;
    default:
      png_set_strip_16(png);
      kind = DecodedImage::kRGBA;
      break;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, ctx.info);
  if (!image.Allocate(header.width, header.height, kind)) return false;
  size_t row = size_t{header.width} * image.BytesPerPixel();
  if (png_get_rowbytes(png, ctx.info) != row) {
    SetLastError(kErrBadPNG);
    return false;
  }
  if (kind == DecodedImage::kIndexed) {
    image.palette = header.palette;
    image.paletteSize = header.paletteSize;
    image.paletteHasAlpha = header.paletteHasAlpha;
    if (header.colourType == PNG_COLOR_TYPE_PALETTE && header.paletteSize == 0) {
      SetLastError(kErrBadPNG);
      return false;
    }
  }
  rows.resize(header.height);
  for (uint32_t y = 0; y < header.height; ++y) rows[y] = image.pixels.get() + row * y;
  png_read_image(png, rows.data());
  // Indices beyond the palette would read past it later; clamp them.
  if (kind == DecodedImage::kIndexed && image.paletteSize < 256) {
    uint8_t last = static_cast<uint8_t>(image.paletteSize ? image.paletteSize - 1 : 0);
    uint8_t* p = image.pixels.get();
    size_t count = size_t{header.width} * header.height;
    for (size_t i = 0; i < count; ++i)
      if (p[i] >= image.paletteSize) p[i] = last;
  }
  png_read_end(png, ctx.endInfo);
  return true;
}

// An international text is written as one where a plain text would lose
// something: its UTF-8 bytes, which a plain text would show as Latin-1, its
// language tag or its translated keyword. One of plain ASCII alone is the
// plain text it always became.
bool StaysInternational(const PngText& text) {
  const auto ascii = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  return text.international && (!ascii(text.text) || !text.language.empty() || !text.translatedKey.empty());
}

struct WriteContext {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteContext() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

}  // namespace

bool IS40_GetPNGDims(Source& source, uint32_t& width, uint32_t& height, uint32_t& bitDepth,
                     int32_t& colourType, Density* density) {
  ReadContext ctx;
  PngInfo info;
  if (!ReadHeader(ctx, source, info)) {
    SetLastError(kErrBadPNG);
    return false;
  }
  width = info.width;
  height = info.height;
  bitDepth = info.bitDepth;
  colourType = info.colourType;
  if (density) *density = info.density;
  SetLastError(kErrOk);
  return true;
}

bool IS40_GetPNGPalette(Source& source, uint32_t& paletteSize, PaletteEntry* palette) {
  ReadContext ctx;
  PngInfo info;
  if (!ReadHeader(ctx, source, info)) {
    SetLastError(kErrBadPNG);
    return false;
  }
  if (info.bitDepth == 1 && info.paletteSize < 2) {
    // A one-bit image read at 1 bit always has two entries.
    if (info.paletteSize == 0) info.palette[0] = PaletteEntry{0, 0, 0, 255};
    info.palette[1] = PaletteEntry{255, 255, 255, 255};
    info.paletteSize = 2;
  }
  if (!info.paletteHasAlpha)
    for (auto& e : info.palette) e.fourth = 255;
  if (palette) std::copy(info.palette.begin(), info.palette.end(), palette);
  paletteSize = info.paletteSize;
  SetLastError(kErrOk);
  return true;
}

GlobalBlock IS40_ReadPNG(Source& source, uint32_t& width, uint32_t& height,
                         uint32_t bitsPerPixel, PaletteEntry* palette) {
  width = height = 0;
  SetLastError(kErrOk);
  DecodedImage image;
  std::vector<png_bytep> rows;
  PngTextReader texts;
  {
    ReadContext ctx;
    if (!Decode(ctx, source, image, rows, texts)) {
      if (IS40_GetLastError() == kErrOk) SetLastError(kErrBadPNG);
      return nullptr;
    }
  }
  State().pngInputText = texts.Release();
  return AdaptDecodedImage(image, width, height, bitsPerPixel, palette);
}

void IS40_Pack8BitBuffer(const uint8_t* in, uint32_t width, uint32_t height, size_t inRowBytes,
                         uint8_t* out) {
  size_t outRow = (size_t{width} + 1) / 2;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = in + inRowBytes * y;
    uint8_t* dst = out + outRow * y;
    for (uint32_t x = 0; x + 1 < width; x += 2) *dst++ = static_cast<uint8_t>((src[x] << 4) | (src[x + 1] & 0x0F));
    if (width & 1) *dst = static_cast<uint8_t>(src[width - 1] << 4);
  }
}

namespace {
bool Encode(WriteContext& ctx, WriteTarget& target, const uint8_t* pixels, uint32_t width,
            uint32_t height, uint32_t bitDepth, size_t rowBytes, uint32_t paletteSize,
            const PaletteEntry* palette, int32_t colourType, double gamma,
            const Density& density, uint32_t flags, std::vector<png_color>& plte,
            std::vector<png_byte>& trns, std::vector<png_text>& texts) {
  ctx.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
  if (!ctx.png) return false;
  ctx.info = png_create_info_struct(ctx.png);
  if (!ctx.info) return false;
  if (setjmp(png_jmpbuf(ctx.png))) return false;
  png_structp png = ctx.png;
  png_set_write_fn(png, &target, WriteFn, FlushFn);
  // zlib's level 3 with the up and Paeth filters: on photographs about as
  // small as libpng's defaults make them, at several times their speed.
  png_set_compression_level(png, 3);
  if (colourType != PNG_COLOR_TYPE_PALETTE && bitDepth == 8)
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP | PNG_FILTER_PAETH);
  png_set_IHDR(png, ctx.info, width, height, static_cast<int>(bitDepth), colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    plte.resize(paletteSize);
    for (uint32_t i = 0; i < paletteSize; ++i) plte[i] = png_color{palette[i].red, palette[i].green, palette[i].blue};
    png_set_PLTE(png, ctx.info, plte.data(), static_cast<int>(paletteSize));
    if (flags & kPngWriteTransparency) {
      trns.resize(paletteSize);
      for (uint32_t i = 0; i < paletteSize; ++i) trns[i] = palette[i].fourth;
      while (!trns.empty() && trns.back() == 255) trns.pop_back();
      if (!trns.empty()) png_set_tRNS(png, ctx.info, trns.data(), static_cast<int>(trns.size()), nullptr);
    }
  }
  if (gamma > 0) png_set_gAMA(png, ctx.info, gamma);
  if (density.x > 0 && density.y > 0)
    png_set_pHYs(png, ctx.info, static_cast<png_uint_32>(density.x), static_cast<png_uint_32>(density.y),
                 density.unit == 1 ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
  png_time now;
  png_convert_from_time_t(&now, std::time(nullptr));
  png_set_tIME(png, ctx.info, &now);
  if (!texts.empty()) png_set_text(png, ctx.info, texts.data(), static_cast<int>(texts.size()));
  png_write_info(png, ctx.info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + rowBytes * y);
  png_write_end(png, ctx.info);
  return true;
}
}  // namespace

int32_t IS40_WritePNG(Dest& dest, const uint8_t* pixels, uint32_t width, uint32_t height,
                      uint32_t bitDepth, size_t rowBytes, uint32_t paletteSize,
                      const PaletteEntry* palette, int32_t colourType, double gamma,
                      const Density& density, uint32_t flags) {
  size_t channels = colourType == kPngRGB ? 3 : colourType == kPngRGBA ? 4 : 1;
  bool depthOk = (colourType == kPngRGB || colourType == kPngRGBA) ? bitDepth == 8
                 : (bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8);
  bool paletteOk = colourType != kPngPalette || (palette && paletteSize >= 1 && paletteSize <= 256);
  if (!pixels || width == 0 || height == 0 || !depthOk || !paletteOk ||
      (colourType != kPngGrey && colourType != kPngRGB && colourType != kPngPalette && colourType != kPngRGBA) ||
      rowBytes < (size_t{width} * channels * bitDepth + 7) / 8) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  WriteTarget target{&dest, false};
  std::vector<png_color> plte;
  std::vector<png_byte> trns;
  std::vector<png_text> texts;
  const auto& output = State().pngOutputText;
  for (const PngText& t : output) {
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>(t.key.c_str());
    text.text = const_cast<char*>(t.text.c_str());
    text.text_length = t.text.size();
    if (StaysInternational(t)) {
      text.compression = t.compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
      text.lang = const_cast<char*>(t.language.c_str());
      text.lang_key = const_cast<char*>(t.translatedKey.c_str());
      text.itxt_length = t.text.size();
      text.text_length = 0;
    }
    if (!t.key.empty() && t.key.size() <= 79) texts.push_back(text);
  }
  bool ok;
  {
    WriteContext ctx;
    ok = Encode(ctx, target, pixels, width, height, bitDepth, rowBytes, paletteSize, palette,
                colourType, gamma, density, flags, plte, trns, texts);
  }
  int32_t result = ok ? kErrOk : target.failed ? kErrFileWrite : kErrPNGInternal;
  SetLastError(result);
  return result;
}

void IS40_ClearPNGOutputText() { State().pngOutputText.clear(); }
void IS40_AddPNGOutputText(const std::string& key, const std::string& text) {
  State().pngOutputText.push_back(PngText{key, text, false, false, {}, {}});
}
void IS40_MovePNGInputMetadataToOutputMetadata() {
  State().pngOutputText = std::move(State().pngInputText);
  State().pngInputText.clear();
}
