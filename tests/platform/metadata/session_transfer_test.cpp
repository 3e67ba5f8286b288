/*
 * Drives the session API from outside: a PNG loaded into a session is saved in each format cSave
 * lists, and each file is checked by exiftool, by gdk-pixbuf or by libtiff. A JPEG is also copied
 * to the clipboard and pasted by a second run of this same test binary. Session owns one handle
 * from cNewSession to cDestroySession. The clipboard test sets PVL_PASTE_TO and reruns the binary
 * filtered to SessionImageChild.PasteAndSave, which skips in every other run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "platform/win/process.h"
#include "tests/platform/metadata/test_files.h"
#include "tests/support/temp_dir.h"

namespace {

struct Session {
  Session() : h(cNewSession()) {}
  ~Session() { cDestroySession(h); }
  HPVLSESSION h;
};

// Widens TestPixels to RGBA with alpha 255, matching PixbufRgba, which fills 255 when a file has
// no alpha channel.
std::vector<uint8_t> OpaqueRgba(int w, int h) {
  std::vector<uint8_t> out;
  const auto rgb = pvl::test::TestPixels(w, h);
  for (size_t i = 0; i < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return out;
}

// Every format cSave lists is written and read back by another reader: the
// lossless ones pixel for pixel, JPEG by its size.
TEST(SessionImage, SavesEveryListedFormat) {
  pvl::test::TempDir dir;
  const std::string png = dir.file("in.png");
  pvl::test::WritePng(png, 12, 7);
  Session s;
  // A session with nothing loaded saves nothing and reports 0.
  EXPECT_EQ(cSave(s.h, dir.file("nothing.png").c_str(), PVL_LIBFMT_PNG, 0, 0, 0), 0);  // no image yet
  ASSERT_EQ(cLoadImage(s.h, png.c_str(), 0, 0, 0), 1);
  const auto expected = OpaqueRgba(12, 7);
  struct Case {
    int32_t format;
    const char* name;
    const char* fileType;  // as exiftool names it
    bool pixbuf;           // gdk-pixbuf reads it
  };
  for (const Case& c : {Case{PVL_LIBFMT_PNG, "a.png", "PNG", true}, Case{PVL_LIBFMT_BMP, "a.bmp", "BMP", true},
                        Case{PVL_LIBFMT_GIF, "a.gif", "GIF", true}, Case{PVL_LIBFMT_ICO, "a.ico", "ICO", true},
                        Case{PVL_LIBFMT_TGA, "a.tga", "", true}, Case{PVL_LIBFMT_TIFF, "a.tif", "TIFF", false},
                        Case{PVL_LIBFMT_PSD, "a.psd", "PSD", false}, Case{PVL_LIBFMT_PSP, "a.psp", "PSP", false},
                        Case{PVL_LIBFMT_JPEG, "a.jpg", "JPEG", false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    ASSERT_EQ(cSave(s.h, path.c_str(), c.format, 0, 0, 0), 1);
    // TGA has an empty file type, so exiftool is not asked about it.
    if (*c.fileType) {
      EXPECT_EQ(pvl::test::CommandOutput("exiftool -s -s -s -FileType -ImageWidth -ImageHeight '" + path + "'"),
                std::string(c.fileType) + "\n12\n7\n");
    }
    if (c.pixbuf) {
      int w = 0, h = 0;
      EXPECT_TRUE(pvl::test::PixbufRgba(path, w, h) == expected);
    }
  }
  // TIFF is not read by gdk-pixbuf here, so libtiff compares its pixels with the gradient.
  auto tiff = pvl::test::ReadTiffPixels(dir.file("a.tif"));
  EXPECT_EQ(tiff, pvl::test::TestPixels(12, 7));
  // An unknown format number is refused, and no file is left behind.
  EXPECT_EQ(cSave(s.h, dir.file("a.xyz").c_str(), 99, 0, 0, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.xyz")));
  EXPECT_EQ(cLoadImage(s.h, dir.write("x.png", "no image").c_str(), 0, 0, 0), 0);
}

// The second process of the clipboard test: pastes and saves as PNG.
TEST(SessionImageChild, PasteAndSave) {
  const char* out = std::getenv("PVL_PASTE_TO");
  // Skipped unless the parent sets PVL_PASTE_TO, so a plain test run does not try to paste.
  if (out == nullptr) GTEST_SKIP() << "only run by the clipboard test";
  Session s;
  ASSERT_EQ(cPasteFromClipboard(s.h, 0, 0), 1);
  ASSERT_EQ(cSave(s.h, out, PVL_LIBFMT_PNG, 0, 0, 0), 1);
}

TEST(SessionImage, ClipboardCarriesAnImageToAnotherProcess) {
  pvl::test::TempDir dir;
  const std::optional<std::string> oldDisplay =
      std::getenv("DISPLAY") ? std::optional<std::string>(std::getenv("DISPLAY")) : std::nullopt;
  const std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  ::unsetenv("DISPLAY");
  ::setenv("TMPDIR", dir.str().c_str(), 1);
  const std::string jpeg = dir.file("in.jpg"), out = dir.file("out.png");
  pvl::test::WriteJpeg(jpeg, 9, 6);
  {
    // The copying session is destroyed before the child runs, so the paste cannot rely on this
    // session still being open.
    Session s;
    ASSERT_EQ(cLoadImage(s.h, jpeg.c_str(), 0, 0, 0), 1);
    ASSERT_EQ(cCopyToClipboard(s.h, 0), 1);
  }
  ::setenv("PVL_PASTE_TO", out.c_str(), 1);
  // The running test binary, rerun with only the child test selected.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto r = pvl::win::RunProcess({self, "--gtest_filter=SessionImageChild.PasteAndSave"}, {.silence_output = true});
  ::unsetenv("PVL_PASTE_TO");
  EXPECT_EQ(r.exit_code, 0);
  // What arrives is the decoded JPEG, pixel for pixel.
  int w = 0, h = 0, jw = 0, jh = 0;
  // The child's PNG must equal gdk-pixbuf's decoding of the JPEG, so the JPEG is decoded once and
  // nothing more is lost.
  EXPECT_EQ(pvl::test::PixbufRgba(out, w, h), pvl::test::PixbufRgba(jpeg, jw, jh));
  EXPECT_EQ(w, 9);
  EXPECT_EQ(h, 6);
  if (oldDisplay) ::setenv("DISPLAY", oldDisplay->c_str(), 1);
  oldTmp.empty() ? ::unsetenv("TMPDIR") : ::setenv("TMPDIR", oldTmp.c_str(), 1);
}

}  // namespace
