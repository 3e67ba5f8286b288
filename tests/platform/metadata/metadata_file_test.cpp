/*
 * Checks that merging EXIF and IPTC handles into JPEG, TIFF, PNG and PSD files changes their
 * metadata but not their image data, and checks how files are read and refused. Sources are made
 * by exiftool or libtiff so that the input does not depend on the code under test. Results are
 * judged by exiftool's tag map, by comparing JPEG scan data or TIFF pixels, and by reading the
 * file back through Read. Tests also count the folder's entries and check file modes, to show that
 * a merge writes the target and nothing else, and nothing at all when it fails.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/metadata/metadata_library.h"
#include "platform/metadata/metadata_text.h"
#include "tests/platform/metadata/test_files.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::Exiftool;
using pvl::test::ReadFileBytes;

// Writes Make, a keyword and an XMP packet into a JPEG with exiftool, so the
// source metadata does not come from the code under test.
std::string JpegWithForeignMetadata(const pvl::test::TempDir& dir, const std::string& name) {
  const std::string path = dir.file(name);
  pvl::test::WriteJpeg(path, 32, 16);
  // The EXIF pixel size is set to match the 32×16 image, so IntoAnotherFile can show that a target
  // gets its own size instead. Orientation is written as the number 6.
  pvl::test::CommandOutput("exiftool -q -overwrite_original -Make=Cam -Model=M1 -IPTC:Keywords=sea -IPTC:Keywords=sun "
                        "-XMP:Title=T -Orientation#=6 -ExifImageWidth=32 -ExifImageHeight=16 '" + path + "'");
  return path;
}

struct Read {
  // The handles are declared before ok, so their null initialisers run before
  // cGetImageFileMetadata writes through their addresses. Reordering the fields would break this.
  explicit Read(const std::string& path) : ok(cGetImageFileMetadata(path.c_str(), 0, 0, &exif, &iptc)) {}
  ~Read() {
    cDestroyEXIF(exif);
    cDestroyIPTC(iptc);
  }
  HPVLEXIF exif = nullptr;
  HPVLIPTC iptc = nullptr;
  int32_t ok;
};

TEST(MetadataMerge, ChangesMetadataButNotTheCompressedImage) {
  pvl::test::TempDir dir;
  const std::string path = JpegWithForeignMetadata(dir, "a.jpg");
  const std::string scanBefore = pvl::test::JpegScanData(ReadFileBytes(path));
  ASSERT_FALSE(scanBefore.empty());
  {
    // The session is created and destroyed around the read, and the handles are then changed and
    // merged after it is gone.
    HPVLSESSION session = cNewSession();
    Read r(path);
    ASSERT_EQ(r.ok, 1);
    cDestroySession(session);
    ASSERT_EQ(cEXIF_PutOrientation(r.exif, 1), 1);
    // Index 2 follows the two keywords written by exiftool, so "sky" is appended as the third
    // entry.
    ASSERT_EQ(cIPTC_PutKeyword(r.iptc, 2, u"sky"), 1);
    ASSERT_EQ(cMergeMetadata(path.c_str(), path.c_str(), r.exif, r.iptc, nullptr), 1);
  }
  EXPECT_EQ(pvl::test::JpegScanData(ReadFileBytes(path)), scanBefore);
  auto tags = Exiftool(path);
  EXPECT_EQ(tags["IFD0:Make"], "Cam");
  EXPECT_EQ(tags["IFD0:Orientation"], "1");
  EXPECT_EQ(tags["IPTC:Keywords"], "sea;;sun;;sky");
  EXPECT_EQ(tags["XMP-dc:Title"], "T");  // what no handle covers stays
}

TEST(MetadataMerge, IntoAnotherFile) {
  pvl::test::TempDir dir;
  const std::string source = JpegWithForeignMetadata(dir, "src.jpg");
  const std::string target = dir.file("dst.jpg");
  pvl::test::WriteJpeg(target, 8, 8);
  const std::string scanBefore = pvl::test::JpegScanData(ReadFileBytes(target));
  Read r(source);
  ASSERT_EQ(r.ok, 1);
  std::u16string slot;
  // Source and target differ, and an error slot is passed even though success is expected.
  ASSERT_EQ(cMergeMetadata(source.c_str(), target.c_str(), r.exif, r.iptc, &slot), 1);
  EXPECT_EQ(pvl::test::JpegScanData(ReadFileBytes(target)), scanBefore);
  auto tags = Exiftool(target);
  EXPECT_EQ(tags["IFD0:Model"], "M1");
  // The pixel size is the target's own.
  EXPECT_EQ(tags["ExifIFD:ExifImageWidth"], "8");
  EXPECT_EQ(tags["ExifIFD:ExifImageHeight"], "8");
  EXPECT_EQ(tags["IPTC:Keywords"], "sea;;sun");
  // Nothing but the merged file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(MetadataMerge, RemoveThenMergeWritesOnlyWhatWasSetAfterwards) {
  pvl::test::TempDir dir;
  const std::string path = JpegWithForeignMetadata(dir, "a.jpg");
  HPVLSESSION session = cNewSession();
  {
    Read r(path);
    ASSERT_EQ(r.ok, 1);
    // The handles were read before this call, yet the next check expects EXIF text to be empty
    // afterwards. The merge then writes only Artist, and Make, Orientation, the keywords and the
    // XMP title all disappear.
    ASSERT_EQ(cRemoveMetadata(session), 1);
    std::u16string text;
    ASSERT_EQ(cEXIF_GetAsString(r.exif, u"|", u";", &text), 1);
    EXPECT_EQ(text, u"");
    ASSERT_EQ(cEXIF_PutArtist(r.exif, u"Me"), 1);
    ASSERT_EQ(cMergeMetadata(path.c_str(), path.c_str(), r.exif, r.iptc, nullptr), 1);
  }
  cDestroySession(session);
  auto tags = Exiftool(path);
  EXPECT_EQ(tags["IFD0:Artist"], "Me");
  EXPECT_EQ(tags.count("IFD0:Make"), 0u);
  EXPECT_EQ(tags.count("IFD0:Orientation"), 0u);
  EXPECT_EQ(tags.count("IPTC:Keywords"), 0u);
  EXPECT_EQ(tags.count("XMP-dc:Title"), 0u);
}

TEST(MetadataMerge, AFailedMergeLeavesTheTargetAlone) {
  pvl::test::TempDir dir;
  const std::string notImage = dir.write("x.jpg", "not an image at all");
  HPVLEXIF exif = cNewEXIF();
  cEXIF_PutMake(exif, u"Cam");
  std::u16string slot;
  // The failure must leave the bytes untouched and put a message in the slot.
  EXPECT_EQ(cMergeMetadata(notImage.c_str(), notImage.c_str(), exif, nullptr, &slot), 0);
  EXPECT_EQ(ReadFileBytes(notImage), "not an image at all");
  EXPECT_FALSE(slot.empty());
  const std::string missing = dir.file("missing.jpg");
  EXPECT_EQ(cMergeMetadata(missing.c_str(), missing.c_str(), exif, nullptr, nullptr), 0);
  // A merge into a missing path must not create it, and the folder must still hold only x.jpg.
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  cDestroyEXIF(exif);
}

// Merged into a copy, the target holds what a copy merged in place holds,
// and nothing but the target is written: the source stays, a new target
// takes the source's mode less the creation mask as a copy does, an existing
// one keeps its own. A merge that fails writes nothing.
TEST(MetadataMerge, IntoACopyWritesWhatACopyMergedInPlaceHolds) {
  pvl::test::TempDir dir;
  // umask can only be read by setting it, so the old mask is taken here and restored at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const std::string tiff = dir.file("src.tif");
  pvl::test::WriteTiff(tiff, 5, 3);
  pvl::test::CommandOutput("exiftool -q -overwrite_original -Make=Cam -IPTC:Keywords=sea '" + tiff + "'");
  for (const std::string& source : {JpegWithForeignMetadata(dir, "src.jpg"), tiff}) {
    SCOPED_TRACE(source);
    // A read-only source shows that only the target is written. A new copy is then expected to
    // take 0400 minus the mask.
    std::filesystem::permissions(source, std::filesystem::perms(0400));
    const std::string bytes = ReadFileBytes(source);
    Read r(source);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(cEXIF_PutOrientation(r.exif, 1), 1);
    const std::string inPlace = dir.write("in-place", bytes), copy = dir.file("copy"),
                      existing = dir.write("existing", "a file of the user's own");
    std::filesystem::permissions(existing, std::filesystem::perms(0600));
    // A merge in place on a byte copy of the source gives the reference that both copy targets
    // must equal.
    ASSERT_EQ(cMergeMetadata(inPlace.c_str(), inPlace.c_str(), r.exif, r.iptc, nullptr), 1);
    std::u16string slot;
    ASSERT_EQ(cMergeMetadataIntoCopy(source.c_str(), copy.c_str(), r.exif, r.iptc, &slot), 1);
    // An existing target is overwritten with the merged bytes but keeps its 0600 mode.
    ASSERT_EQ(cMergeMetadataIntoCopy(source.c_str(), existing.c_str(), r.exif, r.iptc, &slot), 1);
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(inPlace));
    EXPECT_EQ(ReadFileBytes(existing), ReadFileBytes(inPlace));
    EXPECT_EQ(ReadFileBytes(source), bytes);
    EXPECT_EQ(std::filesystem::status(copy).permissions(), std::filesystem::perms(0400 & ~mask));
    EXPECT_EQ(std::filesystem::status(existing).permissions(), std::filesystem::perms(0600));
    for (const char* name : {"in-place", "copy", "existing"}) std::filesystem::remove(dir.file(name));
  }
  const std::string notImage = dir.write("x.jpg", "not an image at all");
  const std::string existing = dir.write("existing.jpg", "a file of the user's own");
  HPVLEXIF exif = cNewEXIF();
  std::u16string slot;
  EXPECT_EQ(cMergeMetadataIntoCopy(notImage.c_str(), existing.c_str(), exif, nullptr, &slot), 0);
  EXPECT_FALSE(slot.empty());
  EXPECT_EQ(cMergeMetadataIntoCopy(dir.file("missing.jpg").c_str(), dir.file("new.jpg").c_str(), exif, nullptr,
                                   &slot), 0);
  // For a missing source the slot holds the path followed by the system's error text.
  EXPECT_EQ(slot, pvl::metadata::BytesToUtf16(dir.file("missing.jpg") + ": No such file or directory"));
  cDestroyEXIF(exif);
  EXPECT_EQ(ReadFileBytes(existing), "a file of the user's own");
  // Four entries remain: src.jpg, src.tif, x.jpg and existing.jpg. The loop removed its own files,
  // and new.jpg was never made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);  // nothing left behind
}

// TIFF, PNG and PSD carry EXIF and IPTC too; their images stay intact.
TEST(MetadataMerge, OtherFormats) {
  pvl::test::TempDir dir;
  const std::string tiff = dir.file("a.tif"), png = dir.file("a.png"), psd = dir.write("a.psd", pvl::test::PsdBytes(8, 4));
  pvl::test::WriteTiff(tiff, 16, 12);
  pvl::test::WritePng(png, 16, 12);
  const auto pixels = pvl::test::ReadTiffPixels(tiff);
  ASSERT_FALSE(pixels.empty());
  for (const std::string& path : {tiff, png, psd}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(cIsSupportedImageFile(path.c_str(), 0, 1), 1);
    HPVLEXIF exif = cNewEXIF();
    HPVLIPTC iptc = cNewIPTC();
    cEXIF_PutImageDescription(exif, u"Desc");
    cEXIF_PutArtist(exif, u"Me");
    cIPTC_PutKeyword(iptc, 0, u"k1");
    cIPTC_PutKeyword(iptc, 1, u"k2");
    ASSERT_EQ(cMergeMetadata(path.c_str(), path.c_str(), exif, iptc, nullptr), 1);
    cDestroyEXIF(exif);
    cDestroyIPTC(iptc);
    auto tags = Exiftool(path);
    std::string description, artist;
    // The group that holds these tags differs between formats, so the tags are matched by name
    // suffix only.
    for (auto& [k, v] : tags) {
      if (k.ends_with(":ImageDescription")) description = v;
      if (k.ends_with(":Artist")) artist = v;
    }
    EXPECT_EQ(description, "Desc");
    EXPECT_EQ(artist, "Me");
    EXPECT_EQ(tags["IPTC:Keywords"], "k1;;k2");
    Read r(path);
    ASSERT_EQ(r.ok, 1);
    std::u16string text;
    ASSERT_EQ(cIPTC_GetAsString(r.iptc, u"|", u";", &text), 1);
    EXPECT_EQ(text, u"Keyword|k1;Keyword|k2");
  }
  // The TIFF pixels are compared after all three merges.
  EXPECT_EQ(pvl::test::ReadTiffPixels(tiff), pixels);
}

// The storage tags of a TIFF describe that file only: a JPEG that gets the
// TIFF's metadata does not get them, another TIFF keeps its own.
TEST(MetadataMerge, TiffStructureStaysWithItsFile) {
  pvl::test::TempDir dir;
  const std::string source = dir.file("s.tif"), tiff = dir.file("t.tif"), jpeg = dir.file("t.jpg");
  pvl::test::WriteTiff(source, 16, 12);
  pvl::test::WriteTiff(tiff, 12, 16);
  pvl::test::WriteJpeg(jpeg, 12, 16);
  const auto pixels = pvl::test::ReadTiffPixels(tiff);
  Read r(source);
  ASSERT_EQ(r.ok, 1);
  ASSERT_EQ(cEXIF_PutArtist(r.exif, u"Me"), 1);
  ASSERT_EQ(cMergeMetadata(source.c_str(), tiff.c_str(), r.exif, r.iptc, nullptr), 1);
  ASSERT_EQ(cMergeMetadata(source.c_str(), jpeg.c_str(), r.exif, r.iptc, nullptr), 1);
  EXPECT_EQ(pvl::test::ReadTiffPixels(tiff), pixels);
  auto tags = Exiftool(tiff);
  // The target TIFF keeps its own width of 12, not the source's 16. The JPEG below gets Artist but
  // none of the TIFF storage tags.
  EXPECT_EQ(tags["IFD0:ImageWidth"], "12");
  EXPECT_EQ(tags["IFD0:Artist"], "Me");
  tags = Exiftool(jpeg);
  EXPECT_EQ(tags["IFD0:Artist"], "Me");
  EXPECT_EQ(tags.count("IFD0:ImageWidth"), 0u);
  EXPECT_EQ(tags.count("IFD0:Compression"), 0u);
  EXPECT_EQ(tags.count("IFD0:StripOffsets"), 0u);
}

// IIM bytes of one keyword dataset (2:25).
std::string KeywordDataset(const std::string& keyword) {
  // The keyword's length is written as two bytes, high byte first: "naa" gives 0 then 3, for eight
  // bytes in all.
  return std::string("\x1c\x02\x19", 3) + char(keyword.size() >> 8) + char(keyword.size()) + keyword;
}

// A TIFF whose IPTC tag says "naa" and whose Photoshop resources say "ps".
std::string TiffWithTwoIptcCopies(const pvl::test::TempDir& dir) {
  const std::string path = dir.file("two.tif");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  std::string naa = KeywordDataset("naa");
  // The IPTC tag's data is padded to a multiple of four. Here it is already eight bytes long, so
  // nothing is added.
  naa.resize((naa.size() + 3) / 4 * 4, '\0');
  // This libtiff keeps the IPTC tag as bytes (older ones took 32-bit words).
  TIFFSetField(t, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(naa.size()), naa.data());
  const std::string iim = KeywordDataset("ps");
  std::string irb = std::string("8BIM\x04\x04\0\0", 8);
  // Only the low byte of the four-byte length is filled: "ps" makes 7 bytes of data. 8 + 4 + 7 =
  // 19 is odd, so one pad byte brings the block to 20.
  irb += std::string{char(0), char(0), char(0), char(iim.size())} + iim;
  if (irb.size() % 2) irb.push_back('\0');
  TIFFSetField(t, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(irb.size()), irb.data());
  uint8_t row[4] = {1, 2, 3, 4};
  // Each of the four rows holds four one-byte grey samples.
  for (int y = 0; y < 4; ++y) TIFFWriteScanline(t, row, y, 0);
  TIFFClose(t);
  return path;
}

TEST(MetadataRead, FavouringPhotoshopTakesTheResourcesCopy) {
  pvl::test::TempDir dir;
  const std::string path = TiffWithTwoIptcCopies(dir);
  // With favour 0 the IPTC tag's copy is read, and with 1 the Photoshop resources' copy.
  for (int32_t favour : {0, 1}) {
    HPVLEXIF exif = nullptr;
    HPVLIPTC iptc = nullptr;
    ASSERT_EQ(cGetImageFileMetadata(path.c_str(), 0, favour, &exif, &iptc), 1);
    std::u16string keyword;
    ASSERT_EQ(cIPTC_GetKeyword(iptc, 0, &keyword), 1);
    EXPECT_EQ(keyword, favour ? u"ps" : u"naa");
    cDestroyEXIF(exif);
    cDestroyIPTC(iptc);
  }
  // A JPEG holds IPTC in one place only; the flag changes nothing there.
  const std::string jpeg = JpegWithForeignMetadata(dir, "a.jpg");
  // Reading with favour 0 here and favour 1 below must give the same IPTC text.
  Read plain(jpeg);
  HPVLEXIF exif = nullptr;
  HPVLIPTC iptc = nullptr;
  ASSERT_EQ(cGetImageFileMetadata(jpeg.c_str(), 0, 1, &exif, &iptc), 1);
  std::u16string a, b;
  cIPTC_GetAsString(plain.iptc, u"|", u";", &a);
  cIPTC_GetAsString(iptc, u"|", u";", &b);
  EXPECT_EQ(a, b);
  cDestroyEXIF(exif);
  cDestroyIPTC(iptc);
}

TEST(MetadataRead, RefusesWhatIsNotAnImage) {
  pvl::test::TempDir dir;
  const std::string text = dir.write("a.txt", "hello");
  // Non-null starting values show that a refused read resets both outputs to nullptr.
  HPVLEXIF exif = reinterpret_cast<HPVLEXIF>(1);
  HPVLIPTC iptc = reinterpret_cast<HPVLIPTC>(1);
  EXPECT_EQ(cGetImageFileMetadata(text.c_str(), 0, 0, &exif, &iptc), 0);
  EXPECT_EQ(exif, nullptr);
  EXPECT_EQ(iptc, nullptr);
  EXPECT_EQ(cGetImageFileMetadata(dir.file("missing.jpg").c_str(), 0, 0, &exif, &iptc), 0);
  EXPECT_EQ(cIsSupportedImageFile(text.c_str(), 0, 1), 0);
  // An empty path is refused like any other non-image.
  EXPECT_EQ(cIsSupportedImageFile("", 0, 1), 0);
  // A JPEG cut short has a sound header but no whole image.
  const std::string jpeg = dir.file("a.jpg");
  pvl::test::WriteJpeg(jpeg, 64, 64);
  EXPECT_EQ(cIsSupportedImageFile(jpeg.c_str(), 0, 1), 1);
  const std::string bytes = ReadFileBytes(jpeg);
  const std::string cut = dir.write("cut.jpg", bytes.substr(0, bytes.size() / 2));
  // Half of the 64×64 JPEG keeps the header but loses part of the scan, so the check must fail.
  EXPECT_EQ(cIsSupportedImageFile(cut.c_str(), 0, 1), 0);
  // A name that looks like an address is a file name, never fetched.
  EXPECT_EQ(cGetImageFileMetadata("http://127.0.0.1:9/x.jpg", 0, 0, &exif, &iptc), 0);
}

}  // namespace
