// Damaged metadata blocks must give failed reads, never crashes or reads
// past the data. Run this under AddressSanitizer (PVL_SANITIZE) to make
// over-reads visible.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/metadata/metadata_library.h"
#include "tests/platform/metadata/test_files.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads the damaged file every way the library can, writes it back and
// turns it.
void Exercise(const std::string& path) {
  HPVLEXIF exif = nullptr;
  HPVLIPTC iptc = nullptr;
  HPVLSESSION session = cNewSession();
  if (cGetImageFileMetadata(path.c_str(), 0, 1, &exif, &iptc)) {
    cDestroyEXIF(exif);
    cDestroyIPTC(iptc);
  }
  if (cGetImageFileMetadata(path.c_str(), 0, 0, &exif, &iptc)) {
    std::u16string text;
    cEXIF_GetAsString(exif, u"|", u"|\u00A7|", &text);
    cIPTC_GetAsString(iptc, u"|", u"|\u00A7|", &text);
    int16_t value = 0;
    cEXIF_GetOrientation(exif, &value);
    cIPTC_GetKeyword_Count(iptc, &value);
    cEXIF_PutOrientation(exif, 1);
    cMergeMetadata(path.c_str(), path.c_str(), exif, iptc, nullptr);
    cRemoveMetadata(session);
    cMergeMetadata(path.c_str(), path.c_str(), exif, iptc, nullptr);
  }
  cIsSupportedImageFile(path.c_str(), 0, 1);
  cRotateImageFileEx(path.c_str(), (path + ".turned").c_str(), PVL_TURN_CLOCKWISE, 0, 0, 0, nullptr);
  cRotateImageFileEx(path.c_str(), (path + ".turned").c_str(), PVL_FLIP_HORIZONTAL, 0, 0, 0, nullptr);
  cLoadImage(session, path.c_str(), 0, 0, 0);
  cDestroyEXIF(exif);
  cDestroyIPTC(iptc);
  cDestroySession(session);
}

// Flips bytes inside the first `span` bytes (where the metadata sits) and cuts
// the file short at many places.
void Damage(const pvl::test::TempDir& dir, const std::string& name, const std::string& good, size_t span) {
  std::mt19937 random(12345);
  span = std::min(span, good.size());
  for (int round = 0; round < 300; ++round) {
    std::string bad = good;
    const int flips = 1 + round % 8;
    for (int i = 0; i < flips; ++i) {
      const size_t at = random() % span;
      bad[at] = static_cast<char>(round % 3 == 0 ? 0xFF : random());
    }
    if (round % 5 == 4) bad.resize(random() % span);
    const std::string path = dir.write(name, bad);
    Exercise(path);
  }
}

std::string Tagged(const std::string& path) {
  pvl::test::CommandOutput(
      "exiftool -q -overwrite_original -Make=Cam -Model=M1 -Artist=Me -ImageDescription=D -ISO=200 "
      "-ExposureTime=0.01 -GPSLatitude=47.5 -GPSLatitudeRef=N -GPSAltitude=400 -UserComment=hello "
      "-IPTC:Keywords=a -IPTC:Keywords=b -IPTC:Headline=H -XMP:Title=T '" + path + "'");
  return pvl::test::ReadFileBytes(path);
}

// One run per format, so that they can run side by side.
class MetadataCorrupt : public ::testing::TestWithParam<const char*> {};

TEST_P(MetadataCorrupt, DamagedBlocksFailCleanly) {
  pvl::test::TempDir dir;
  const std::string ext = GetParam();
  const std::string good = dir.file("good." + ext);
  if (ext == "jpg") pvl::test::WriteJpeg(good, 16, 16);
  if (ext == "tif") pvl::test::WriteTiff(good, 16, 16);
  if (ext == "png") pvl::test::WritePng(good, 16, 16);
  if (ext == "psd") dir.write("good.psd", pvl::test::PsdBytes(8, 8));
  const std::string bytes = Tagged(good);
  ASSERT_GT(bytes.size(), 200u);
  // TIFF keeps its metadata anywhere in the file; the others near the start.
  Damage(dir, "bad." + ext, bytes, ext == "tif" ? bytes.size() : 2048);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, MetadataCorrupt, ::testing::Values("jpg", "tif", "png", "psd"));

}  // namespace
