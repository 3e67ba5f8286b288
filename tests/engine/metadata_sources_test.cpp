// The metadata commands of a processing run reach the target whatever the
// source's format, and no small source makes a metadata step take minutes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/image_object.h"
#include "tests/engine/engine_library.h"
#include "tests/engine/engine_test_files.h"
#include "tests/support/command_output.h"
#include "tests/support/exiftool_tags.h"
#include "tests/support/limited_child_run.h"
#include "tests/support/png_chunks.h"
#include "tests/support/private_registry.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::Engine;

// The EXIF, IPTC and JFIF values exiftool reads.
std::map<std::string, std::string> ReadTags(const std::string& path) {
  // Keys come as group:name pairs, such as "IFD0:Artist", "IPTC:Headline" and "JFIF:XResolution".
  return pvl::test::Exiftool(path, "-EXIF:all -IPTC:all -JFIF:all");
}

class MetadataSources : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Engine().ProcessImage, nullptr) << ::dlerror(); }
  pvl::test::PrivateRegistry registry_;
  pvl::test::TempDir dir_;
};

// Six sources are each processed into a JPEG with an artist, a headline and 300 DPI: EPS,
// PostScript, a PDF made from it by Ghostscript, PCX, WBMP and GIF. All three must appear in the
// target, and the DPI must appear in both EXIF and JFIF.
TEST_F(MetadataSources, CommandsReachAJpegTargetFromSourcesWhoseMetadataIsNotRead) {
  const std::string ps = dir_.write(
      "page.ps", "%!PS\n<< /PageSize [80 40] >> setpagedevice\n1 0 0 setrgbcolor 0 0 80 40 rectfill showpage\n");
  const std::string pdf = dir_.file("page.pdf");
  pvl::test::CommandOutput("gs -dSAFER -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps + "'");
  const std::string pcx = dir_.file("p.pcx"), gif = dir_.file("p.gif");
  pvl::test::WriteTestImage(pcx, CImageObject::kPcx, 16, 8);
  pvl::test::WriteTestImage(gif, CImageObject::kGif, 16, 8);
  // 16 x 8 one-bit pixels, in rows of two bytes.
  const std::string wbmp = dir_.write("p.wbmp", std::string("\0\0\x10\x08", 4) + std::string(16, '\x5A'));
  const std::string sources[] = {
      dir_.write("figure.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 60 40\n"
                               "0 0 1 setrgbcolor 0 0 60 40 rectfill\n"),
      ps, pdf, pcx, wbmp, gif,
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    // The PDF exists only if the gs command ran.
    ASSERT_TRUE(fs::exists(source));
    const std::string target = dir_.file("out.jpg");
    // Removed so that an out.jpg left by the previous source cannot pass the checks.
    fs::remove(target);
    ASSERT_EQ(Engine().ProcessImage(source.c_str(), target.c_str(),
                                    "REPLACEEXIF:Artist,Me;REPLACEIPTC:Headline,Hi;SETDPI:300"),
              0);
    auto tags = ReadTags(target);
    EXPECT_EQ(tags["IFD0:Artist"], "Me");
    EXPECT_EQ(tags["IPTC:Headline"], "Hi");
    EXPECT_EQ(tags["IFD0:XResolution"], "300");
    EXPECT_EQ(tags["IFD0:YResolution"], "300");
    // The picture's own resolution says the same.
    EXPECT_EQ(tags["JFIF:XResolution"], "300");
    EXPECT_EQ(tags["JFIF:ResolutionUnit"], "1");
  }
}

// PNGs with many colour profiles that each inflate to 16 MiB (a few
// hundred kilobytes and a few megabytes as files): every export that reads
// their metadata ends in time with a correct result.
TEST_F(MetadataSources, ManyColourProfilesCostEveryMetadataStepLittle) {
  const std::string plain = dir_.file("plain.png");
  pvl::test::WriteTestImage(plain, CImageObject::kPng, 12, 8);
  // An iCCP chunk holds a profile name, a NUL, a compression method byte of 0, and then a zlib
  // stream, here of 16u << 20 = 16,777,216 zero bytes.
  const std::string profile =
      pvl::test::PngChunk("iCCP", std::string("icc\0\0", 5) + pvl::test::ZlibOfZeros(16u << 20));
  // With 200 copies, the profiles come to 3200 MiB once inflated.
  for (int count : {20, 200}) {
    const std::string source = dir_.write(
        "profiles.png", pvl::test::PngWithChunks(pvl::test::ReadFileBytes(plain),
                                                 std::vector<std::string>(static_cast<size_t>(count), profile)));
    const std::string target = dir_.file("out.jpg"), turned = dir_.file("turned.png");
    const struct Step {
      const char* name;
      std::function<int()> call;
      std::function<void()> check;
    } steps[] = {
        {"process", [&] { return Engine().ProcessImage(source.c_str(), target.c_str(), "REPLACEEXIF:Artist,Me"); },
         [&] { EXPECT_EQ(ReadTags(target)["IFD0:Artist"], "Me"); }},
        {"turn", [&] { return Engine().RotatePVLImage(source.c_str(), turned.c_str(), 0, 0, 0, 0, ""); },
         [&] {
           CImageObject image;
           ASSERT_EQ(image.Load(turned), 0);
           // The turn must swap the sides: 12 x 8 becomes 8 x 12.
           EXPECT_EQ(image.GetWidth(), 8u);
           EXPECT_EQ(image.GetHeight(), 12u);
         }},
        {"orientation", [&] { return Engine().SetPVLExifOrientation(source.c_str(), 6, ""); },
         [&] { EXPECT_EQ(pvl::test::ReadOrientation(source), 6); }},
    };
    // The orientation step rewrites the source itself, so it runs last, after the two steps that
    // read it.
    for (const Step& step : steps) {
      SCOPED_TRACE(std::to_string(count) + " profiles, " + step.name);
      // Each step runs in a child with memory and processor limits. A child killed by a signal
      // shows as not exited, with the signal number negated in result.
      const pvl::test::ChildRun run =
          pvl::test::RunLimited(step.call, pvl::test::kOneGigabyte, pvl::test::kCpuSecondsLimit);
      ASSERT_TRUE(run.exited) << "killed by signal " << -run.result;
      EXPECT_EQ(run.result, 0);
      EXPECT_LT(run.cpuSeconds, pvl::test::kCpuSecondsAllowed);
      // The check runs in the parent and reads the file the child wrote.
      step.check();
    }
  }
}

}  // namespace
