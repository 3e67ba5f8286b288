// What a PNG holds beside its pixels survives a turn: by the command line's
// turns (right, left, by the EXIF orientation), in place and to another
// name, every ancillary chunk comes back as stored, the density with its
// axes exchanged on a quarter turn and the EXIF of eXIf set for the turned
// picture. A conversion to PNG keeps an international text one, with its
// language and translated keyword. Texts and profiles the metadata library
// would refuse to inflate do not stop a turn or an orientation change.
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/png_chunk_list.h"
#include "platform/imaging/png_codec.h"
#include "platform/metadata/metadata_library.h"
#include "tests/engine/engine_library.h"
#include "tests/support/png_chunks.h"
#include "tests/support/private_registry.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace pvl::imaging;
using pvl::test::Engine;
using pvl::test::PngChunk;
using pvl::test::Zlib;

constexpr uint32_t kWidth = 5, kHeight = 3;


// A 5 x 3 RGB picture, every pixel of its own colour, as our writer makes it.
std::string PlainPng() {
  IS40_ClearPNGOutputText();
  std::vector<uint8_t> rgb(kWidth * kHeight * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(11 + 23 * i);
  MemoryDest dest;
  EXPECT_EQ(IS40_WritePNG(dest, rgb.data(), kWidth, kHeight, 8, kWidth * 3, 0, nullptr, kPngRGB, 0, Density{}, 0), 0);
  return std::string(dest.Bytes().begin(), dest.Bytes().end());
}

std::string Exif(uint16_t orientation, uint32_t width, uint32_t height) {
  Exiv2::ExifData exif;
  exif["Exif.Image.Orientation"] = orientation;
  exif["Exif.Image.Artist"] = "Photographer";
  exif["Exif.Photo.PixelXDimension"] = width;
  exif["Exif.Photo.PixelYDimension"] = height;
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
  return std::string(blob.begin(), blob.end());
}

// The orientation and pixel size an eXIf chunk's EXIF gives.
std::string ExifFacts(std::string_view data) {
  Exiv2::ExifData exif;
  Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(data.data()),
                            static_cast<uint32_t>(data.size()));
  std::string facts;
  for (const char* key : {"Exif.Image.Orientation", "Exif.Image.Artist", "Exif.Photo.PixelXDimension",
                          "Exif.Photo.PixelYDimension"}) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    facts += (it == exif.end() ? std::string("-") : it->toString()) + ";";
  }
  return facts;
}

// An ICC profile as far as a reader checks it: a header naming a display
// profile of RGB over XYZ with the D50 white, and one tag, a description.
std::string AdobeRgbProfile() {
  std::string profile(560, '\0');
  profile.replace(0, 4, std::string("\0\0\x02\x30", 4));  // its length
  profile.replace(8, 4, std::string("\x02\x10\0\0", 4));  // version 2.1
  profile.replace(12, 12, "mntrRGB XYZ ");
  profile.replace(36, 4, "acsp");
  profile.replace(68, 12, std::string("\0\0\xF6\xD6\0\1\0\0\0\0\xD3\x2D", 12));
  profile.replace(128, 16, std::string("\0\0\0\1" "desc" "\0\0\0\x90" "\0\0\0\x28", 16));
  profile.replace(144, 28, std::string("desc\0\0\0\0\0\0\0\x11" "Adobe RGB (1998)", 28));
  return profile;
}

std::string Chunk(const std::string& type, const std::string& data) { return PngChunk(type, data); }

// The chunks of a photo: before the image data a colour profile, gamma,
// chromaticities, density, significant bits, background, EXIF with the
// orientation given, and texts of each kind (one with its language and
// translated keyword); after it a comment.
struct Fixture {
  std::vector<std::string> before, after;
};

// A tEXt chunk: keyword and text.
std::string PlainText(const std::string& key, const std::string& text) { return Chunk("tEXt", key + '\0' + text); }

// pHYs of 300 dpi across and 150 down (pixels per metre), or exchanged.
std::string Density300By150(bool exchanged) {
  const std::string across("\0\0\x2E\x23", 4), down("\0\0\x17\x12", 4);
  return Chunk("pHYs", (exchanged ? down + across : across + down) + '\1');
}

// An iTXt chunk: keyword, compression flag and method, language tag,
// translated keyword, text (compressed when the flag says so).
std::string International(const std::string& key, bool compressed, const std::string& language,
                          const std::string& translated, const std::string& text) {
  return Chunk("iTXt", key + '\0' + static_cast<char>(compressed) + '\0' + language + '\0' + translated + '\0' + text);
}

Fixture ChunksOfAPhoto(uint16_t orientation) {
  Fixture f;
  f.before = {Chunk("iCCP", std::string("Adobe RGB (1998)\0\0", 18) + Zlib(AdobeRgbProfile())),
              Chunk("gAMA", std::string("\0\0\xB1\x8F", 4)),
              Chunk("cHRM", std::string("\0\0\x7A\x26\0\0\x80\x84\0\0\xFA\0\0\0\x80\xE8\0\0\x75\x30\0\0\xEA\x60"
                                        "\0\0\x3A\x98\0\0\x17\x6F", 32)),
              Chunk("sBIT", "\x05\x06\x05"),
              Density300By150(false),
              Chunk("bKGD", std::string("\0\x10\0\x20\0\x30", 6)),
              Chunk("eXIf", Exif(orientation, kWidth, kHeight)),
              PlainText("Title", "A walk"),
              Chunk("zTXt", std::string("Author\0\0", 8) + Zlib("J. Doe")),
              International("Copyright", false, "", "", "\xC2\xA9 2024 J. Doe"),
              International("Description", true, "de-DE", "Beschreibung", Zlib("Ein Bild, gr\xC3\xBC\xC3\x9F" "e"))};
  f.after = {PlainText("Comment", "written after the picture")};
  return f;
}

// A chunk as the comparison sees it: eXIf by what its EXIF says.
std::string Shown(const PngChunkView& chunk) {
  if (chunk.Is("eXIf")) return "eXIf " + ExifFacts(chunk.data);
  return std::string(chunk.whole);
}

// The ancillary chunks of the file but its time, before and after the
// image data.
struct Ancillary {
  std::vector<std::string> before, after;
  bool operator==(const Ancillary&) const = default;
};

void PrintTo(const Ancillary& a, std::ostream* os) {
  for (const auto* side : {&a.before, &a.after}) {
    *os << (side == &a.before ? "before:" : " after:");
    for (const std::string& chunk : *side) *os << " " << (chunk.size() > 8 ? chunk.substr(4, 4) : chunk.substr(0, 4));
  }
}

Ancillary AncillaryOf(const std::string& file) {
  Ancillary found;
  const auto chunks = ListPngChunks(file);
  if (!chunks) return {{"unlisted"}, {}};
  bool past = false;
  for (const PngChunkView& chunk : *chunks) {
    past = past || chunk.Is("IDAT");
    if (chunk.Ancillary() && !chunk.Is("tIME")) (past ? found.after : found.before).push_back(Shown(chunk));
  }
  return found;
}

// The warnings libpng gives reading the whole file: a chunk out of its
// place, one too many, or one that does not suit the picture.
std::vector<std::string> LibpngWarnings(const std::string& file) {
  std::vector<std::string> warnings;
  struct Input {
    const std::string* bytes;
    size_t at = 0;
  } input{&file};
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, &warnings, [](png_structp p, png_const_charp m) {
        static_cast<std::vector<std::string>*>(png_get_error_ptr(p))->push_back(std::string("error: ") + m);
        png_longjmp(p, 1);
      },
      [](png_structp p, png_const_charp m) {
        static_cast<std::vector<std::string>*>(png_get_error_ptr(p))->push_back(m);
      });
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &input, [](png_structp p, png_bytep data, size_t size) {
    auto* in = static_cast<Input*>(png_get_io_ptr(p));
    if (in->bytes->size() - in->at < size) png_error(p, "short");
    std::memcpy(data, in->bytes->data() + in->at, size);
    in->at += size;
  });
  if (!setjmp(png_jmpbuf(png))) {
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return warnings;
}

class PngChunksKept : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Engine().RotatePVLImage, nullptr); }
  pvl::test::PrivateRegistry registry_;
  pvl::test::TempDir dir_;
};

// Right and left turn the picture and exchange the density's axes; by the
// EXIF orientation the file's eXIf turns it too (6) or, when it says
// upright, the file comes back with every chunk as it was. The same in
// place, to another name, and with the source's deletion.
TEST_F(PngChunksKept, EveryAncillaryChunkOutlivesTheTurn) {
  const struct {
    int mode;
    uint16_t orientation;
    bool quarter;
  } modes[] = {{PVL_TURN_CLOCKWISE, 1, true}, {PVL_TURN_COUNTERCLOCKWISE, 1, true}, {9, 1, false}, {9, 6, true}};
  const struct {
    const char* name;
    bool inPlace;
    const char* options;
  } ways[] = {{"in place", true, ""}, {"to another name", false, ""}, {"deleted", false, "DELETESOURCEFILE:1"}};
  int n = 0;
  for (const auto& m : modes) {
    const Fixture f = ChunksOfAPhoto(m.orientation);
    const std::string bytes = pvl::test::PngWithChunksAtEnd(pvl::test::PngWithChunks(PlainPng(), f.before), f.after);
    const Ancillary source = AncillaryOf(bytes);
    ASSERT_EQ(source.before.size(), f.before.size());
    ASSERT_EQ(LibpngWarnings(bytes), std::vector<std::string>{});
    for (const auto& way : ways) {
      SCOPED_TRACE("mode " + std::to_string(m.mode) + ", orientation " + std::to_string(m.orientation) + ", " +
                   way.name);
      const std::string tag = std::to_string(n++);
      const std::string path = dir_.write("s" + tag + ".png", bytes);
      const std::string target = way.inPlace ? path : dir_.file("t" + tag + ".png");
      ASSERT_EQ(Engine().RotatePVLImage(path.c_str(), target.c_str(), m.mode, 0, m.mode == 9, 1, way.options), 0);
      const std::string turned = pvl::test::ReadFileBytes(target);
      Ancillary expected = source;
      if (m.quarter) {
        for (std::string& chunk : expected.before) {
          if (chunk == Density300By150(false)) chunk = Density300By150(true);
          if (chunk.starts_with("eXIf ")) chunk = "eXIf 1;Photographer;3;5;";
        }
      }
      EXPECT_EQ(AncillaryOf(turned), expected);
      EXPECT_EQ(LibpngWarnings(turned), std::vector<std::string>{});
      SourcePtr read = OpenBufferSource(reinterpret_cast<const uint8_t*>(turned.data()), turned.size());
      uint32_t width = 0, height = 0;
      ASSERT_NE(IS40_ReadPNG(*read, width, height, 24, nullptr), nullptr);
      EXPECT_EQ(width, m.quarter ? kHeight : kWidth);
    }
  }
}

// An RGB display profile as in AdobeRgbProfile, with a second tag of
// `padding` zero bytes (a multiple of 4) after its description.
std::string PaddedRgbProfile(uint32_t padding) {
  const std::string adobe = AdobeRgbProfile();
  const uint32_t descAt = 128 + 4 + 2 * 12, padAt = descAt + 40, length = padAt + padding;
  std::string profile = pvl::test::BigEndian32(length) + adobe.substr(4, 124);
  profile += pvl::test::BigEndian32(2);
  profile += "desc" + pvl::test::BigEndian32(descAt) + pvl::test::BigEndian32(40);
  profile += "zpad" + pvl::test::BigEndian32(padAt) + pvl::test::BigEndian32(padding);
  profile += adobe.substr(144, 40);
  profile += "data" + std::string(padding - 4, '\0');
  return profile;
}

// The bytes with an EXIF of the orientation written into them by exiv2,
// as its "Raw profile type exif" text.
std::string WithExifProfile(const std::string& png, uint16_t orientation) {
  Exiv2::Image::AutoPtr image =
      Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(png.data()), static_cast<long>(png.size()));
  image->readMetadata();
  image->exifData()["Exif.Image.Orientation"] = orientation;
  image->exifData()["Exif.Image.Artist"] = "Photographer";
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf bytes = io.read(static_cast<long>(io.size()));
  return std::string(reinterpret_cast<const char*>(bytes.pData_), static_cast<size_t>(bytes.size_));
}

bool IsExifProfile(const PngChunkView& chunk) { return chunk.data.starts_with("Raw profile type exif"); }

// The ancillary chunks as AncillaryOf lists them, an EXIF profile text by
// its name only: exiv2 writes it anew.
Ancillary AncillaryButExifOf(const std::string& file) {
  Ancillary found = AncillaryOf(file);
  for (std::string& chunk : found.before)
    if (chunk.find("Raw profile type exif") != std::string::npos) chunk = "EXIF profile";
  return found;
}

// The orientation exiv2 reads from the file's EXIF profile text, shown
// only that text: -1 for none.
long Exiv2OrientationOf(const std::string& file) {
  const auto chunks = ListPngChunks(file);
  if (!chunks) return -1;
  std::string kept(kPngSignature);
  for (const PngChunkView& chunk : *chunks)
    if (!chunk.Ancillary() || IsExifProfile(chunk)) kept += chunk.whole;
  Exiv2::Image::AutoPtr image =
      Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(kept.data()), static_cast<long>(kept.size()));
  image->readMetadata();
  auto it = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  return it == image->exifData().end() ? -1 : it->toLong();
}

// Whether every chunk of the file holds its check sum.
bool CheckSumsHold(const std::string& file) {
  const auto chunks = ListPngChunks(file);
  return chunks && std::all_of(chunks->begin(), chunks->end(), [](const PngChunkView& c) { return c.CheckSumHolds(); });
}

// Compressed texts and a profile that the metadata library refuses to
// inflate, or inflates only at a cost, and plain texts whose layout it
// refuses: the file turns, in place and to another name, keeps each of
// them as stored and in its place, and reads whole; by the EXIF
// orientation the small EXIF beside them is read and set upright.
TEST_F(PngChunksKept, TextsTheMetadataLibraryRefusesOutliveTheTurn) {
  const std::string comment = Zlib(std::string(2u << 20, '\0'));
  const std::string zeros300k = Zlib(std::string(300u << 10, 'x'));
  const std::string empty = Chunk("tEXt", ""), unended = Chunk("tEXt", "Title"),
                    longUnended = Chunk("tEXt", std::string(300, 'k'));
  const struct Case {
    const char* name;
    std::vector<std::string> chunks;
    uint16_t orientation;  // of an EXIF profile text; 0 for none
    std::vector<std::string> after = {};  // past the image data
  } cases[] = {
      {"three texts of 2 MiB",
       {Chunk("zTXt", std::string("Comment\0\0", 9) + comment), Chunk("zTXt", std::string("Comment\0\0", 9) + comment),
        Chunk("zTXt", std::string("Comment\0\0", 9) + comment)},
       0},
      {"an international text of 300 KiB", {International("Comment", true, "en", "Comment", zeros300k)}, 0},
      {"a description of 300 KiB", {Chunk("zTXt", std::string("Description\0\0", 13) + zeros300k)}, 0},
      {"a description beside a small one",
       {Chunk("zTXt", std::string("Description\0\0", 13) + zeros300k), PlainText("Description", "small")},
       0},
      {"a profile of 300 KiB",
       {Chunk("iCCP", std::string("Padded RGB\0\0", 12) + Zlib(PaddedRgbProfile(300u << 10)))},
       0},
      {"a small EXIF beside a big text", {Chunk("zTXt", std::string("Comment\0\0", 9) + comment)}, 6},
      {"empty plain texts", {empty}, 0, {empty}},
      {"a small EXIF beside empty plain texts", {empty}, 6, {empty}},
      {"plain texts without a zero", {unended}, 0, {longUnended}},
      {"a small EXIF beside plain texts without a zero", {longUnended}, 6, {unended}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string png = PlainPng();
    if (c.orientation != 0) png = WithExifProfile(png, c.orientation);
    const std::string bytes = pvl::test::PngWithChunksAtEnd(pvl::test::PngWithChunks(png, c.chunks), c.after);
    const Ancillary source = AncillaryButExifOf(bytes);
    ASSERT_EQ(LibpngWarnings(bytes), std::vector<std::string>{}) << c.name;
    const int mode = c.orientation != 0 ? 9 : PVL_TURN_CLOCKWISE;
    for (const bool inPlace : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (inPlace ? ", in place" : ", to another name"));
      const std::string tag = std::to_string(n++);
      const std::string path = dir_.write("s" + tag + ".png", bytes);
      const std::string target = inPlace ? path : dir_.file("t" + tag + ".png");
      const int result = Engine().RotatePVLImage(path.c_str(), target.c_str(), mode, 0, mode == 9, 1, "");
      EXPECT_EQ(result, 0);
      if (result != 0) continue;
      const std::string turned = pvl::test::ReadFileBytes(target);
      EXPECT_EQ(AncillaryButExifOf(turned), source);
      EXPECT_EQ(LibpngWarnings(turned), std::vector<std::string>{});
      EXPECT_TRUE(CheckSumsHold(turned));
      if (c.orientation != 0) {
        EXPECT_EQ(Exiv2OrientationOf(turned), 1);
      }
      SourcePtr read = OpenBufferSource(reinterpret_cast<const uint8_t*>(turned.data()), turned.size());
      uint32_t width = 0, height = 0;
      ASSERT_NE(IS40_ReadPNG(*read, width, height, 24, nullptr), nullptr);
      EXPECT_EQ(width, kHeight);
    }
  }
}

// The orientation is written beside three texts of 2 MiB, and beside plain
// texts whose layout the library refuses, which stay as stored and in
// their place; a conversion of the file writes its metadata too.
TEST_F(PngChunksKept, OrientationIsSetBesideTextsTheMetadataLibraryRefuses) {
  const std::string comment = Chunk("zTXt", std::string("Comment\0\0", 9) + Zlib(std::string(2u << 20, '\0')));
  const std::string empty = Chunk("tEXt", ""), unended = Chunk("tEXt", "Title");
  const struct Case {
    const char* name;
    std::vector<std::string> before, after;  // the image data
  } cases[] = {
      {"three texts of 2 MiB", {comment, comment, comment}, {}},
      {"empty plain texts", {empty}, {empty}},
      {"plain texts without a zero", {unended}, {unended}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(n++);
    const std::string bytes = pvl::test::PngWithChunksAtEnd(pvl::test::PngWithChunks(PlainPng(), c.before), c.after);
    const std::string path = dir_.write("texts" + tag + ".png", bytes);
    ASSERT_EQ(Engine().SetPVLExifOrientation(path.c_str(), 6, ""), 0);
    const std::string written = pvl::test::ReadFileBytes(path);
    Ancillary expected = AncillaryOf(bytes);
    expected.before.insert(expected.before.begin(), "EXIF profile");
    EXPECT_EQ(AncillaryButExifOf(written), expected);
    EXPECT_EQ(Exiv2OrientationOf(written), 6);
    EXPECT_EQ(LibpngWarnings(written), std::vector<std::string>{});
    EXPECT_TRUE(CheckSumsHold(written));

    const std::string converted = dir_.file("converted" + tag + ".png");
    ASSERT_EQ(Engine().ConvertImage(path.c_str(), converted.c_str(), 6, ""), 0);
    const std::string convertedBytes = pvl::test::ReadFileBytes(converted);
    EXPECT_EQ(Exiv2OrientationOf(convertedBytes), 6);
    EXPECT_EQ(LibpngWarnings(convertedBytes), std::vector<std::string>{});
  }
}

// A text chunk as a reader sees it: type, keyword, then for an
// international text its compression flag, language and translated
// keyword, and the text, inflated where it is compressed.
std::string TextOf(const PngChunkView& chunk) {
  const std::string data(chunk.data);
  const size_t keyEnd = data.find('\0');
  std::string shown = std::string(chunk.type) + "|" + data.substr(0, keyEnd) + "|";
  size_t at = keyEnd + 1;
  bool compressed = chunk.Is("zTXt");
  if (chunk.Is("zTXt")) ++at;
  if (chunk.Is("iTXt")) {
    compressed = data[at] == 1;
    const size_t languageEnd = data.find('\0', at + 2), translatedEnd = data.find('\0', languageEnd + 1);
    shown += (compressed ? "compressed|" : "plain|") + data.substr(at + 2, languageEnd - at - 2) + "|" +
             data.substr(languageEnd + 1, translatedEnd - languageEnd - 1) + "|";
    at = translatedEnd + 1;
  }
  std::string text = data.substr(at);
  if (compressed) {
    std::string inflated(4096, '\0');
    uLongf length = inflated.size();
    uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length, reinterpret_cast<const Bytef*>(text.data()),
               static_cast<uLong>(text.size()));
    text = inflated.substr(0, length);
  }
  return shown + text;
}

std::vector<std::string> TextsOf(const std::string& file) {
  std::vector<std::string> texts;
  if (const auto chunks = ListPngChunks(file))
    for (const PngChunkView& chunk : *chunks)
      if (chunk.Is("tEXt") || chunk.Is("zTXt") || chunk.Is("iTXt")) texts.push_back(TextOf(chunk));
  return texts;
}

// Converted to each PNG format number (RGB, palette, RGBA), a text that is
// not plain ASCII, or names its language or a translated keyword, stays
// international, compressed as it was; plain ASCII without those, and the
// Latin-1 texts, become the plain texts they always became.
TEST_F(PngChunksKept, ConversionKeepsInternationalTexts) {
  const std::string greetings = "Gr\xC3\xBC\xC3\x9F" "e";
  const std::vector<std::string> chunks = {
      International("Title", false, "de-DE", "Titel", greetings),
      International("Comment", true, "", "", Zlib(greetings)),
      International("Author", false, "", "", "J. Doe"),
      PlainText("Copyright", "Gr\xFC\xDF" "e"),
      Chunk("zTXt", std::string("Source\0\0", 8) + Zlib("Stra\xDF" "e")),
  };
  const std::vector<std::string> expected = {
      "iTXt|Title|plain|de-DE|Titel|" + greetings,
      "iTXt|Comment|compressed|||" + greetings,
      "tEXt|Author|J. Doe",
      "tEXt|Copyright|Gr\xFC\xDF" "e",
      "tEXt|Source|Stra\xDF" "e",
  };
  const std::string source = dir_.write("texts.png", pvl::test::PngWithChunks(PlainPng(), chunks));
  for (const int format : {6, 7, 25}) {
    SCOPED_TRACE(format);
    const std::string target = dir_.file("converted" + std::to_string(format) + ".png");
    ASSERT_EQ(Engine().ConvertImage(source.c_str(), target.c_str(), format, ""), 0);
    const std::string converted = pvl::test::ReadFileBytes(target);
    EXPECT_EQ(TextsOf(converted), expected);
    EXPECT_EQ(LibpngWarnings(converted), std::vector<std::string>{});
  }
}

}  // namespace
