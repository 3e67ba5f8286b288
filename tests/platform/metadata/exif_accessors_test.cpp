/*
 * Tests the EXIF accessors over the library's tag tables. CountRows and SettableRows expand the
 * PVL_EXIF_TAGS and PVL_IPTC_TAGS X-macro tables into counts and into one typed setter per
 * settable row. The tests write values through those setters, merge them into a JPEG and read them
 * back through cGetImageFileMetadata, exiftool or the library's text form. Handles owns a session
 * plus one EXIF and one IPTC handle for a test and destroys them on scope exit. ExifText flattens
 * an EXIF handle to UTF-8, with "|" between name and value and "|§|" between entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "platform/metadata/metadata_text.h"
#include "tests/platform/metadata/test_files.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::metadata::Utf16ToUtf8;

// Rows per table: all EXIF rows, EXIF rows whose type is not NONE, all IPTC rows and IPTC rows of
// LIST type.
struct TableCounts {
  int exif = 0, iptc = 0, exifSettable = 0, iptcLists = 0;
};

TableCounts CountRows() {
  TableCounts c;
// Each expansion adds one row to its table's count. The type token is pasted onto PVL_TAGTYPE_ to
// reach its constant; the other macro arguments are ignored.
#define PVL_COUNT_EXIF(ident, name, display, number, type, key, component) \
  ++c.exif;                                                                 \
  c.exifSettable += PVL_TAGTYPE_##type != PVL_TAGTYPE_NONE;
#define PVL_COUNT_IPTC(ident, name, display, number, type) \
  ++c.iptc;                                                 \
  c.iptcLists += PVL_TAGTYPE_##type == PVL_TAGTYPE_LIST;
  PVL_EXIF_TAGS(PVL_COUNT_EXIF)
  PVL_IPTC_TAGS(PVL_COUNT_IPTC)
  return c;
}

TEST(MetadataTagTables, HoldEveryRowOnce) {
  const TableCounts c = CountRows();
  // Fixed totals: a row added, dropped or repeated in a table changes one of these numbers.
  EXPECT_EQ(c.exif, 134);
  EXPECT_EQ(c.iptc, 48);
  // This equals the number of rows SettableRows keeps, since it drops exactly the NONE rows.
  EXPECT_EQ(c.exifSettable, 91);
  EXPECT_EQ(c.iptcLists, 12);
}

// One EXIF row as a caller's table would hold it: the setter by type.
struct ExifSetter {
  const char* name;
  const char* display;
  int32_t type;
  // SettableRows fills only the one setter that matches the row's type; the other three stay null.
  PVL_EXIF_PutText text = nullptr;
  PVL_EXIF_PutShort shortValue = nullptr;
  PVL_EXIF_PutDouble doubleValue = nullptr;
  PVL_EXIF_PutLong longValue = nullptr;
};

// Each row is pushed with its name, display name and type. The type-specific macro then either
// sets the matching cEXIF_Put<ident> setter on that row or pops it again for NONE, so only
// settable rows remain, in table order.
std::vector<ExifSetter> SettableRows() {
  std::vector<ExifSetter> rows;
#define PVL_ROW_TEXT(ident) rows.back().text = cEXIF_Put##ident;
#define PVL_ROW_SHORT(ident) rows.back().shortValue = cEXIF_Put##ident;
#define PVL_ROW_DOUBLE(ident) rows.back().doubleValue = cEXIF_Put##ident;
#define PVL_ROW_LONG(ident) rows.back().longValue = cEXIF_Put##ident;
#define PVL_ROW_NONE(ident) rows.pop_back();
// The push must come before PVL_ROW_<type>, which works on rows.back().
#define PVL_ROW(ident, name, display, number, type, key, component) \
  rows.push_back({name, display, PVL_TAGTYPE_##type});              \
  PVL_ROW_##type(ident)
  PVL_EXIF_TAGS(PVL_ROW)
  return rows;
}

// A test stores the EXIF and IPTC handles it uses in exif and iptc. The destructor destroys them
// first and the session last.
class Handles {
 public:
  Handles() : session_(cNewSession()) {}
  ~Handles() {
    cDestroyEXIF(exif);
    cDestroyIPTC(iptc);
    cDestroySession(session_);
  }
  HPVLSESSION session() const { return session_; }
  HPVLEXIF exif = nullptr;
  HPVLIPTC iptc = nullptr;

 private:
  HPVLSESSION session_;
};

// A failed read returns "<failed>", so it can never compare equal to a read that succeeds with
// empty text.
std::string ExifText(HPVLEXIF exif) {
  std::u16string text;
  if (!cEXIF_GetAsString(exif, u"|", u"|\u00A7|", &text)) return "<failed>";
  return Utf16ToUtf8(text);
}

// Every settable row takes a value of its type, the value survives a merge
// into a JPEG and reads back under the row's display name.
TEST(ExifAccessors, EverySettableRowWritesAndReadsBack) {
  pvl::test::TempDir dir;
  const std::string path = dir.file("all.jpg");
  pvl::test::WriteJpeg(path, 16, 16);
  Handles h;
  h.exif = cNewEXIF();
  for (const ExifSetter& row : SettableRows()) {
    int32_t ok = 0;
    // GPSVersion rows are stored as bytes, so they need dotted numbers; every other text row takes
    // "17".
    if (row.text) ok = row.text(h.exif, std::string(row.name).starts_with("GPSVersion") ? u"2.2.0.0" : u"17");
    if (row.shortValue) ok = row.shortValue(h.exif, 1);
    if (row.doubleValue) ok = row.doubleValue(h.exif, 2.5);
    if (row.longValue) ok = row.longValue(h.exif, 3);
    // ok holds the result of the one setter the row has; it stays 0 only if the row has none.
    EXPECT_EQ(ok, 1) << row.name;
  }
  // The source and target paths are the same, so the EXIF is merged into the JPEG in place, with
  // no IPTC.
  ASSERT_EQ(cMergeMetadata(path.c_str(), path.c_str(), h.exif, nullptr, nullptr), 1);

  Handles back;
  ASSERT_EQ(cGetImageFileMetadata(path.c_str(), 0, 0, &back.exif, &back.iptc), 1);
  // Entries are wrapped in "|§|" on both ends. Searching for "|§|<display>|" then matches a whole
  // display name at the start of an entry, the first and last included.
  const std::string text = "|\u00A7|" + ExifText(back.exif) + "|\u00A7|";
  for (const ExifSetter& row : SettableRows()) {
    // Both rows of tag 37382 write the one subject distance; it reads back
    // under the first row's name.
    if (std::string(row.name) == "SubjectDistanceMax") continue;
    EXPECT_NE(text.find(std::string("|\u00A7|") + row.display + "|"), std::string::npos) << row.display;
  }
}

// Each value type as an independent reader sees it.
TEST(ExifAccessors, ValuesOfEachTypeReadByExiftool) {
  pvl::test::TempDir dir;
  const std::string path = dir.file("types.jpg");
  pvl::test::WriteJpeg(path, 16, 16);
  Handles h;
  h.exif = cNewEXIF();
  ASSERT_TRUE(cEXIF_PutImageDescription(h.exif, u"Hello, w\u00F6rld"));
  ASSERT_TRUE(cEXIF_PutEXIF_Version(h.exif, u"0230"));
  ASSERT_TRUE(cEXIF_PutGPSVersion(h.exif, u"2.2.0.0"));
  ASSERT_TRUE(cEXIF_PutGPSLatitudeRef(h.exif, u"N"));
  ASSERT_TRUE(cEXIF_PutDateTimeOriginal(h.exif, u"2008:07:15 10:20:30"));
  ASSERT_TRUE(cEXIF_PutOrientation(h.exif, 6));
  // 40000 wraps to -25536 in int16_t; exiftool reading 40000 shows the short is stored as unsigned
  // 16-bit.
  ASSERT_TRUE(cEXIF_PutISOSpeed(h.exif, static_cast<int16_t>(40000)));  // above 32767
  ASSERT_TRUE(cEXIF_PutFileSource(h.exif, 3));
  ASSERT_TRUE(cEXIF_PutGPSAltitudeRef(h.exif, 1));
  ASSERT_TRUE(cEXIF_PutExposureTime(h.exif, 1.0 / 60));
  ASSERT_TRUE(cEXIF_PutExposureBiasValue(h.exif, -0.7));
  ASSERT_TRUE(cEXIF_PutXResolution(h.exif, 300));
  ASSERT_TRUE(cEXIF_PutGPSAltitude(h.exif, 123.5));
  // 70000 needs more than 16 bits, so the long setter must keep all 32.
  ASSERT_TRUE(cEXIF_PutPixelXDimension(h.exif, 70000));
  ASSERT_TRUE(cEXIF_PutColorSpace(h.exif, 65535));
  // X and Y locations are separate setters but share one tag, which exiftool shows as the pair "10
  // 20".
  ASSERT_TRUE(cEXIF_PutSubjectXLocation(h.exif, 10));
  ASSERT_TRUE(cEXIF_PutSubjectYLocation(h.exif, 20));
  ASSERT_EQ(cMergeMetadata(path.c_str(), path.c_str(), h.exif, nullptr, nullptr), 1);

  auto tags = pvl::test::Exiftool(path);
  EXPECT_EQ(tags["IFD0:ImageDescription"], "Hello, w\u00F6rld");
  EXPECT_EQ(tags["ExifIFD:ExifVersion"], "0230");
  // The dotted text is stored as four bytes, which exiftool lists space-separated.
  EXPECT_EQ(tags["GPS:GPSVersionID"], "2 2 0 0");
  EXPECT_EQ(tags["GPS:GPSLatitudeRef"], "N");
  EXPECT_EQ(tags["ExifIFD:DateTimeOriginal"], "2008:07:15 10:20:30");
  EXPECT_EQ(tags["IFD0:Orientation"], "6");
  EXPECT_EQ(tags["ExifIFD:ISO"], "40000");
  EXPECT_EQ(tags["ExifIFD:FileSource"], "3");
  EXPECT_EQ(tags["GPS:GPSAltitudeRef"], "1");
  EXPECT_EQ(tags["ExifIFD:ExposureTime"], "0.01666666667");
  EXPECT_EQ(tags["ExifIFD:ExposureCompensation"], "-0.7");
  EXPECT_EQ(tags["IFD0:XResolution"], "300");
  EXPECT_EQ(tags["GPS:GPSAltitude"], "123.5");
  EXPECT_EQ(tags["ExifIFD:ExifImageWidth"], "70000");
  EXPECT_EQ(tags["ExifIFD:ColorSpace"], "65535");
  EXPECT_EQ(tags["ExifIFD:SubjectLocation"], "10 20");

  // And by exiv2, through the library's own text form.
  Handles back;
  ASSERT_EQ(cGetImageFileMetadata(path.c_str(), 0, 0, &back.exif, &back.iptc), 1);
  const std::string text = ExifText(back.exif);
  EXPECT_NE(text.find("Description|Hello, w\u00F6rld"), std::string::npos) << text;
  EXPECT_NE(text.find("Date Time Original|2008:07:15 10:20:30"), std::string::npos) << text;
  // Read back, the shared tag splits again into two adjacent entries, X first.
  EXPECT_NE(text.find("Subject X Location|10|\u00A7|Subject Y Location|20"), std::string::npos) << text;
  int16_t orientation = 0;
  EXPECT_EQ(cEXIF_GetOrientation(back.exif, &orientation), 1);
  EXPECT_EQ(orientation, 6);
}

// A file tagged by another program reads under the table's display names,
// with comments as text and without the directory links.
TEST(ExifAccessors, ForeignFileAsText) {
  pvl::test::TempDir dir;
  const std::string path = dir.file("f.jpg");
  pvl::test::WriteJpeg(path, 16, 16);
  // WhitePoint gets two values, which the library lists as separate X and Y rows.
  pvl::test::CommandOutput("exiftool -q -overwrite_original -Make=Cam -UserComment=hello -GPSLatitude=47.5 "
                        "-GPSLatitudeRef=N -DateTimeOriginal='2008:07:15 10:20:30' -WhitePoint='0.3127 0.329' '" +
                        path + "'");
  Handles h;
  ASSERT_EQ(cGetImageFileMetadata(path.c_str(), 0, 0, &h.exif, &h.iptc), 1);
  // The separator is a newline, and the text is wrapped in newlines. Each expected
  // "\nname|value\n" then matches a whole entry, even the first or last.
  const std::string text = "\n" + [&] {
    std::u16string t;
    cEXIF_GetAsString(h.exif, u"|", u"\n", &t);
    return Utf16ToUtf8(t);
  }() + "\n";
  for (const char* line : {"\nMake|Cam\n", "\nUser Comment|hello\n", "\nGPS Latitude Ref|N\n",
                           "\nDate Time Original|2008:07:15 10:20:30\n", "\nWhitePoint X|0.3127\n",
                           "\nWhitePoint Y|0.329\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
  // Links to sub-directories are not listed as entries.
  EXPECT_EQ(text.find("Pointer"), std::string::npos) << text;
}

TEST(ExifAccessors, OrientationTextCarriesItsNumber) {
  Handles h;
  h.exif = cNewEXIF();
  int16_t orientation = 0;
  EXPECT_EQ(cEXIF_GetOrientation(h.exif, &orientation), 0);  // no tag yet
  ASSERT_EQ(cEXIF_PutOrientation(h.exif, 8), 1);
  // The value names the orientation and carries its number in brackets, e.g. "(8)".
  const std::string text = ExifText(h.exif);
  ASSERT_TRUE(text.starts_with("Orientation|")) << text;
  // Callers take the number between the last brackets.
  const size_t open = text.rfind('('), close = text.rfind(')');
  ASSERT_TRUE(open != std::string::npos && close > open) << text;
  EXPECT_EQ(text.substr(open + 1, close - open - 1), "8");
}

TEST(ExifAccessors, ValuesTheTagCannotHoldFail) {
  Handles h;
  h.exif = cNewEXIF();
  EXPECT_EQ(cEXIF_PutExposureTime(h.exif, -1.0), 0);               // unsigned fraction
  EXPECT_EQ(cEXIF_PutExposureTime(h.exif, 0.0 / 0.0), 0);          // not a number
  EXPECT_EQ(cEXIF_PutGPSAltitudeRef(h.exif, 256), 0);              // one byte
  EXPECT_EQ(cEXIF_PutPixelXDimension(h.exif, -5), 0);              // unsigned 32-bit
  EXPECT_EQ(cEXIF_PutGPSVersion(h.exif, u"two"), 0);               // bytes
  // A null value or a null handle is refused with 0 rather than stored.
  EXPECT_EQ(cEXIF_PutImageDescription(h.exif, nullptr), 0);
  EXPECT_EQ(cEXIF_PutImageDescription(nullptr, u"x"), 0);
  EXPECT_EQ(ExifText(h.exif), "");                                 // nothing was stored
}

TEST(ExifAccessors, HandlesOutliveTheirSessionAndDieOnce) {
  pvl::test::TempDir dir;
  const std::string path = dir.file("a.jpg");
  pvl::test::WriteJpeg(path, 8, 8);
  // Made outside any Handles, so no session exists when it is written and merged.
  HPVLEXIF exif = cNewEXIF();
  ASSERT_TRUE(cEXIF_PutMake(exif, u"Cam"));
  ASSERT_EQ(cMergeMetadata(path.c_str(), path.c_str(), exif, nullptr, nullptr), 1);
  cDestroyEXIF(exif);

  HPVLSESSION session = cNewSession();
  ASSERT_NE(session, nullptr);
  HPVLEXIF read = nullptr;
  HPVLIPTC iptc = nullptr;
  ASSERT_EQ(cGetImageFileMetadata(path.c_str(), 0, 0, &read, &iptc), 1);
  EXPECT_EQ(iptc, nullptr);  // the file has no IPTC block
  // Destroying the session returns 1, yet the EXIF handle read beside it stays usable below.
  EXPECT_EQ(cDestroySession(session), 1);
  EXPECT_EQ(ExifText(read), "Make|Cam");
  EXPECT_EQ(cDestroyEXIF(read), 1);
  // A second destroy returns 0, and so does a setter on the destroyed handle; a second session
  // destroy likewise returns 0.
  EXPECT_EQ(cDestroyEXIF(read), 0);
  EXPECT_EQ(cEXIF_PutMake(read, u"x"), 0);
  EXPECT_EQ(cDestroySession(session), 0);
}

}  // namespace
