/*
 * Checks that the image format table holds together. Each row's family must resolve to a head row
 * that is its own family. Content-guess kit types must be unique and sit only on head rows.
 * Extensions must be unique, start with a dot and map back to the family. Public numbers must fill
 * 0..kNone-1 exactly, and looking one up must return the row itself. Reader, writer, palette and
 * header pointers must agree with the row's declared read and write methods. A second test checks
 * which per-depth row FindDepthVariant picks for a family, if any.
 */
#include "image/image_format_table.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "image/image_object.h"

namespace {

using pvl::image::ImageFormat;
using pvl::image::ImageFormats;
using pvl::image::ReadMethod;
using pvl::image::WriteMethod;

// What a new row must get right for the look-ups to find it and for its
// reader and writer to be callable.
TEST(ImageFormatTable, EveryRowIsComplete) {
  // These sets collect values seen in earlier rows, so an insert whose .second is false marks a
  // duplicate across rows.
  std::set<int32_t> kitTypes, publicNumbers;
  std::set<std::string> extensions;
  for (const ImageFormat& row : ImageFormats()) {
    SCOPED_TRACE(row.name);
    // ASSERT ends the test at the first row whose family has no head, because head is dereferenced
    // on the next line.
    const ImageFormat* head = pvl::image::FindImageFormat(row.family);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->family, head->code) << "a family's first row is its own family";
    if (row.kitFileType != 0) {
      EXPECT_EQ(row.family, row.code) << "the content guess names a family's first row";
      EXPECT_TRUE(kitTypes.insert(row.kitFileType).second);
    }
    for (const char* ext : row.extensions) {
      if (ext == nullptr) continue;
      EXPECT_EQ(ext[0], '.');
      EXPECT_TRUE(extensions.insert(ext).second) << ext;
      // Prefixing "a" turns ".png" into a file name like "a.png". The lookup must give the family
      // code, not the variant row's own code.
      EXPECT_EQ(CImageObject::FormatFromExtension(std::string("a") + ext), row.family) << ext;
    }
    EXPECT_TRUE(publicNumbers.insert(row.publicNumber).second);
    // Comparing against &row rather than an equal copy proves the lookup returns the table entry,
    // and that no earlier row shares the number.
    EXPECT_EQ(pvl::image::FindImageFormatByPublicNumber(row.publicNumber), &row);
    if (row.read == ReadMethod::kDirect || row.read == ReadMethod::kPaletted) EXPECT_NE(row.reader, nullptr);
    if (row.read == ReadMethod::kPaletted) EXPECT_NE(row.paletteGetter, nullptr);
    // A writer pointer is present exactly when the row declares a write method other than kNone.
    EXPECT_EQ(row.write == WriteMethod::kNone, row.writer == nullptr);
    if (row.write == WriteMethod::kDirect) EXPECT_TRUE(row.bitsPerPixel == 24 || row.bitsPerPixel == 32);
    // Rows that take resolution or depth from the file need a header parser to read them.
    if (row.readResolution != pvl::image::ResolutionRule::kNone || row.heldDepth || row.infoDepth)
      EXPECT_NE(row.header, nullptr);
  }
  // Together with uniqueness, a count of kNone, a minimum of 0 and a maximum of kNone-1 leave no
  // gaps. With kNone of 30, for example, exactly 30 rows numbered 0 to 29 pass.
  EXPECT_EQ(publicNumbers.size(), static_cast<size_t>(CImageObject::kNone));
  EXPECT_EQ(*publicNumbers.begin(), 0);
  EXPECT_EQ(*publicNumbers.rbegin(), CImageObject::kNone - 1);
}

// The cases cover several outcomes. BMP at 32 bits has no variant. PCX and TGA at 1 bit fall to
// their 8-bit rows. PNG at 24 and WMF at 8 find nothing.
TEST(ImageFormatTable, DepthVariantsOfAFamily) {
  struct Case {
    int32_t family;
    uint32_t depth;
    int32_t variant;  // -1: none
  } cases[] = {
      {CImageObject::kBmp, 1, CImageObject::kBmp1},   {CImageObject::kBmp, 8, CImageObject::kBmp8},
      {CImageObject::kBmp, 32, -1},                   {CImageObject::kPcx, 1, CImageObject::kPcx8},
      {CImageObject::kTif, 32, CImageObject::kTif32}, {CImageObject::kTga, 1, CImageObject::kTga8},
      {CImageObject::kPng, 24, -1},                   {CImageObject::kJpg, 8, CImageObject::kJpg8},
      {CImageObject::kWmf, 8, -1},
  };
  for (const Case& c : cases) {
    const ImageFormat* found = pvl::image::FindDepthVariant(c.family, c.depth);
    // A null result is mapped to -1 so that the no-variant cases compare like codes.
    EXPECT_EQ(found ? found->code : -1, c.variant) << c.family << " at " << c.depth;
  }
}

}  // namespace
