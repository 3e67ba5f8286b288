// Writes a small starting corpus for each fuzz target into the folder named
// on the command line: pictures of every depth saved by our own writers,
// a Photo CD base image, and short XML, DXL and option texts.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/image_object.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void MakeImage(CImageObject& image, uint32_t bits) {
  image.Allocate(13, 7, bits);
  uint8_t* p = image.GetPixels();
  for (size_t i = 0; i < image.GetBufferSize(); ++i) p[i] = static_cast<uint8_t>(i * 37 + bits);
  for (uint32_t i = 0; i < image.GetPaletteSize(); ++i)
    image.GetPalette()[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 255};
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
  };
  int n = 0;
  for (const auto& s : saves) {
    CImageObject image;
    MakeImage(image, s.bits);
    const fs::path file = root / s.target / ("seed" + std::to_string(n++));
    fs::create_directories(file.parent_path());
    if (image.Save(file.string(), s.code) != 0) std::fprintf(stderr, "make_seeds: %s not written\n", file.c_str());
  }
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
  return 0;
}
