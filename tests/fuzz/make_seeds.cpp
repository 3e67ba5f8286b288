// Writes a small starting corpus for each fuzz target into the folder named
// on the command line: pictures of every depth saved by our own writers,
// animated GIFs, PNGs with texts, a TIFF of turned pages, a Photo CD base
// image, and short XML, DXL and option texts.
#include <gif_lib.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/image_object.h"
#include "platform/imaging/gdi.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/png_codec.h"
#include "platform/imaging/tiff_codec.h"
#include "tests/support/png_chunks.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fixtures are kept in Base64 in this file.
std::string FromBase64(const std::string& text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t value = kDigits.find(c);
    if (value == std::string::npos) continue;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

void MakeImage(CImageObject& image, uint32_t bits) {
  image.Allocate(13, 7, bits);
  uint8_t* p = image.GetPixels();
  for (size_t i = 0; i < image.GetBufferSize(); ++i) p[i] = static_cast<uint8_t>(i * 37 + bits);
  for (uint32_t i = 0; i < image.GetPaletteSize(); ++i)
    image.GetPalette()[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 255};
}

// PNGs with texts of every kind and a colour profile, before and after the
// image data, one of them inflating past what a file's texts may: for the
// PNG reader and for the check that cuts costly chunks before the metadata
// library reads the file.
void WritePngChunkSeeds(const fs::path& root) {
  using pvl::test::PngChunk;
  using namespace std::string_literals;
  std::vector<uint8_t> rgb(5 * 4 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 23);
  IS40_ClearPNGOutputText();
  pvl::imaging::MemoryDest dest;
  if (IS40_WritePNG(dest, rgb.data(), 5, 4, 8, 15, 0, nullptr, kPngRGB, 0, {}, 0) != 0) return;
  const std::string png(dest.Bytes().begin(), dest.Bytes().end());
  const std::string small = pvl::test::ZlibOfZeros(300);
  const std::vector<std::string> texts = {
      PngChunk("tEXt", "Title\0Seed"s),
      PngChunk("zTXt", "Comment\0\0"s + small),
      PngChunk("iTXt", "Author\0\0\0en\0Autor\0Me"s),
      PngChunk("iTXt", "XML:com.adobe.xmp\0\1\0\0\0"s + small),
      PngChunk("iCCP", "icc\0\0"s + small),
  };
  const std::string zeros = PngChunk("zTXt", "Zeros\0\0"s + pvl::test::ZlibOfZeros(40u << 20));
  const std::pair<const char*, std::string> seeds[] = {
      {"seed-texts-before", pvl::test::PngWithChunks(png, texts)},
      {"seed-texts-after", pvl::test::PngWithChunksAtEnd(png, texts)},
      {"seed-past-budget", pvl::test::PngWithChunks(png, {zeros, texts[0], texts[1]})},
  };
  for (const auto& [name, bytes] : seeds)
    for (const char* target : {"png", "png_chunks"}) Write(root / target / name, bytes);
}

int AppendGif(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  return size;
}

// Three frames on a 9 x 6 screen with timing, looping and a comment: the
// second interlaced with its own colour table, the third reaching past the
// screen's right and bottom edges.
std::string AnimatedGif() {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendGif, &error);
  if (!gif) return out;
  EGifSetGifVersion(gif, true);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* global = GifMakeMapObject(4, colours);
  ColorMapObject* local = GifMakeMapObject(2, colours + 2);
  EGifPutScreenDesc(gif, 9, 6, 2, 0, global);
  EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
  EGifPutExtensionBlock(gif, 3, "\x01\x00\x00");
  EGifPutExtensionTrailer(gif);
  EGifPutExtension(gif, COMMENT_EXT_FUNC_CODE, 4, "seed");
  const struct { int left, top, width, height; bool interlaced; ColorMapObject* map; } frames[] = {
      {0, 0, 9, 6, false, nullptr}, {2, 1, 4, 5, true, local}, {6, 3, 5, 4, false, nullptr}};
  for (const auto& f : frames) {
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, "\x09\x0a\x00\x02");
    if (!f.map) {
      // giflib's writer would drop the table before without releasing it.
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, f.map);
    const int colourCount = f.map ? 2 : 4;
    std::vector<GifPixelType> row(static_cast<size_t>(f.width));
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) row[x] = static_cast<GifPixelType>((x * 3 + y + f.left) % colourCount);
      EGifPutLine(gif, row.data(), f.width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(global);
  GifFreeMapObject(local);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  struct { const char* target; int32_t code; uint32_t bits; } saves[] = {
      {"bmp", CImageObject::kBmp, 24},  {"bmp", CImageObject::kBmp8, 8},   {"bmp", CImageObject::kBmp1, 1},
      {"pcx", CImageObject::kPcx, 24},  {"pcx", CImageObject::kPcx8, 8},   {"tga", CImageObject::kTga, 24},
      {"tga", CImageObject::kTga8, 8},  {"tga", CImageObject::kTga32, 32}, {"psd", CImageObject::kPsd, 24},
      {"psd", CImageObject::kPsd8, 8},  {"wbmp", CImageObject::kWBmp, 1},  {"gif", CImageObject::kGif, 8},
      {"png", CImageObject::kPng, 24},  {"png", CImageObject::kPng8, 8},   {"png", CImageObject::kPng1, 1},
      {"png", CImageObject::kPng32, 32}, {"tiff", CImageObject::kTif, 24}, {"tiff", CImageObject::kTif8, 8},
      {"tiff", CImageObject::kTif1, 1}, {"tiff", CImageObject::kTif32, 32},
  };
  int n = 0;
  for (const auto& s : saves) {
    CImageObject image;
    MakeImage(image, s.bits);
    const fs::path file = root / s.target / ("seed" + std::to_string(n++));
    fs::create_directories(file.parent_path());
    if (image.Save(file.string(), s.code) != 0) std::fprintf(stderr, "make_seeds: %s not written\n", file.c_str());
  }
  WritePngChunkSeeds(root);
  // TIFF pages in each compression our writer makes, with unequal
  // resolutions (the ones a load stretches the page for).
  for (const uint32_t bits : {1u, 8u, 24u}) {
    CImageObject image;
    MakeImage(image, bits);
    const pvl::imaging::ImageRows rows = image.GetRows();
    for (const int32_t compression : {2, 3, 4, 5, 7, 8, 32773}) {
      if (IS40_TIFFCompressionUsed(compression, bits) != compression) continue;
      pvl::imaging::MemoryDest dest;
      if (IS40_WriteTIFF(dest, rows.pixels, rows.width, rows.height, bits, rows.stride, rows.palette, compression,
                         {204, 98, 2}) != 0)
        continue;
      Write(root / "tiff" / ("seed-" + std::to_string(bits) + "-" + std::to_string(compression)),
            std::string(dest.Bytes().begin(), dest.Bytes().end()));
    }
  }
  // A TIFF of three pages, two of them with orientations that turn them.
  {
    const fs::path file = root / "tiff" / "seed-pages";
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    for (const uint16_t orientation : {1, 6, 3}) {
      if (!tif) break;
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 3);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
      uint8_t row[12];
      for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t i = 0; i < 12; ++i) row[i] = static_cast<uint8_t>(i * 20 + y * 50 + orientation);
        TIFFWriteScanline(tif, row, y, 0);
      }
      TIFFWriteDirectory(tif);
    }
    if (tif) TIFFClose(tif);
  }
  // Pages stored a plane a sample, which the reader takes a band of rows at
  // a time: in strips, stored or compressed, and in tiles.
  {
    const struct {
      const char* name;
      uint16_t photometric, samples, bits, compression;
      uint32_t rowsPerStrip, tile;  // tile 0: strips
    } planes[] = {
        {"seed-planes-rgba16", PHOTOMETRIC_RGB, 4, 16, COMPRESSION_NONE, 3, 0},
        {"seed-planes-cmyk16", PHOTOMETRIC_SEPARATED, 4, 16, COMPRESSION_ADOBE_DEFLATE, 0, 0},
        {"seed-planes-grey8", PHOTOMETRIC_MINISBLACK, 2, 8, COMPRESSION_LZW, 0, 16},
    };
    constexpr uint32_t kWidth = 18, kHeight = 7;
    for (const auto& p : planes) {
      const fs::path file = root / "tiff" / p.name;
      TIFF* tif = TIFFOpen(file.c_str(), "w");
      if (!tif) continue;
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
      if (p.photometric != PHOTOMETRIC_SEPARATED) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
      }
      if (p.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tile);
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
        for (uint16_t s = 0; s < p.samples; ++s)
          for (uint32_t x = 0; x < kWidth; x += p.tile) {
            for (size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<uint8_t>(i * 7 + s * 60 + x);
            TIFFWriteTile(tif, tile.data(), x, 0, 0, s);
          }
      } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip ? p.rowsPerStrip : kHeight);
        std::vector<uint8_t> row(size_t{kWidth} * p.bits / 8);
        for (uint16_t s = 0; s < p.samples; ++s)
          for (uint32_t y = 0; y < kHeight; ++y) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 13 + y * 40 + s * 60);
            TIFFWriteScanline(tif, row.data(), y, s);
          }
      }
      TIFFClose(tif);
    }
  }
  // Animated GIFs for the frame turn: frames with every kind of record, and
  // two 100 x 100 frames, the second past the screen and after a second
  // file's header glued on.
  Write(root / "gif_frames" / "seed-animated", AnimatedGif());
  Write(root / "gif_frames" / "seed-glued",
        FromBase64("R0lGODlhZABkAIEAAP8AAAAAAAAAAAAAACH5BAEAAAEALAAAAABkAGQAAAihAAEIHEiwoMGDCBMqXMiwocOHECNKnEix"
                   "osWLGDNq3Mixo8ePIEOKHEmypMmTKFOqXMmypcuXMGPKnEmzps2bOHPq3Mmzp8+fQIMKHUq0qNGjSJMqXcq0qdOnUKNK"
                   "nUq1qtWrWLNq3cq1q9evYMOKHUu2rNmzaNOqXcu2rdu3cOPKnUu3rt27ePPq3cu3r9+/gAMLHky4sOHDiBMrXsxYcEAA"
                   "R0lGODlhZABkAIEAAP8AAAAAAAAAAAAAACH5BAEAAAEALDIAMgBkAGQAAAihAAEIHEiwoMGDCBMqXMiwocOHECNKnEix"
                   "osWLGDNq3Mixo8ePIEOKHEmypMmTKFOqXMmypcuXMGPKnEmzps2bOHPq3Mmzp8+fQIMKHUq0qNGjSJMqXcq0qdOnUKNK"
                   "nUq1qtWrWLNq3cq1q9evYMOKHUu2rNmzaNOqXcu2rdu3cOPKnUu3rt27ePPq3cu3r9+/gAMLHky4sOHDiBMrXsxYcEAA"
                   "Ow=="));
  // Photo CD: the 1/16 base image only, so that the seed stays small.
  std::string pcd(0x2000 + 192 * 128 * 3 / 2, '\x80');
  pcd.replace(2048, 7, "PCD_IPI");
  Write(root / "pcd" / "seed", pcd);
  Write(root / "xml" / "seed", "<?xml version='1.0'?><r a='1'><b>t&amp;x</b><![CDATA[c]]><!--n--><?p d?><c/></r>");
  Write(root / "dxl_import" / "seed",
        "<?xml version='1.0' encoding='utf-8'?><database xmlns='http://www.lotus.com/dxl'>"
        "<document form='F'><item name='S'><text>a</text></item><item name='N'><number>1</number></item>"
        "<item name='B'><richtext><par>p</par></richtext></item></document></database>");
  Write(root / "option" / "seed", "RESIZE:100,80;ROTATE:90;FLIP:H;OVERLAYTEXT:a&comma;b;SETDPI:300");
  // Commands that once built pictures past the size limits, drew huge text
  // glyph by glyph, or overflowed the sum of the angles.
  Write(root / "option" / "seed-reflection", "CANVASFORMATWITHCOLOR:1000,1;REFLECTION:FFFFFF,100,65535px");
  Write(root / "option" / "seed-text", "WRITETEXT:4,DejaVu Sans,65535," + std::string(2000, 'a'));
  Write(root / "option" / "seed-rotate", "ROTATE:-2147483648;ROTATE:-1");
  // An RLE8 BMP of 16384 x 16384 whose data ends at once.
  Write(root / "bmp" / "seed-empty-rle",
        FromBase64("Qk08AAAAAAAAADoAAAAoAAAAAEAAAABAAAABAAgAAQAAAAIAAAATCwAAEwsAAAEAAAAAAAAAAAAAAAAB"));
  // An AVIF-like file that the metadata library's own parser for it loops on.
  Write(root / "metadata" / "seed-loop",
        FromBase64("gAB/IGZ0eXBhdmlAAAAAMWF2aWZtaWYxbf9hZk2HMQAA//8AbWV0YQAAAAAAAAAoaGRocgAAAAAAAAAAcGljdAAAAEQAAAAA"
                   "AAAAAGxpQkE="));
  // JPEGs, baseline and progressive, whose frame headers claim 60000 x 60000
  // and 16000 x 16000 pixels over a few bytes of data.
  for (const bool progressive : {false, true}) {
    std::vector<uint8_t> pixels(64 * 48 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
    pvl::imaging::MemoryDest dest;
    IS40_WriteJPG(dest, pixels.data(), 64, 48, 24, 64 * 3, 90, {}, progressive);
    std::string jpeg(dest.Bytes().begin(), dest.Bytes().end());
    Write(root / "jpeg" / (progressive ? "seed-progressive" : "seed"), jpeg);
    const size_t sof = jpeg.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
    if (sof == std::string::npos) continue;
    for (const int side : {60000, 16000}) {
      for (size_t at : {sof + 5, sof + 7}) {
        jpeg[at] = static_cast<char>(side >> 8);
        jpeg[at + 1] = static_cast<char>(side);
      }
      Write(root / "jpeg" / ("seed-" + std::to_string(side) + (progressive ? "-progressive" : "")), jpeg);
    }
  }
  // The metadata library sees the JPEGs as well.
  for (const auto& entry : fs::directory_iterator(root / "jpeg"))
    fs::copy_file(entry.path(), root / "metadata" / entry.path().filename(), fs::copy_options::overwrite_existing);
  return 0;
}
