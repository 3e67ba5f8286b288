/*
 * Tests the Ghostscript wrapper in four parts. It looks up installed versions in an emulated
 * registry that PICTAVEL_REGISTRY_DIR points at a temporary folder. It builds the interpreter's
 * argument vector with CGhostscriptParams. It checks the CGsDisplayDevice callbacks that turn raw
 * page rasters into stored, optionally cropped pages. Where the API library loads, it runs
 * PostScript through CGhostscript. The fixture gives each test a fresh TempDir, so registry
 * entries made in one test never reach another. The two interpreter tests skip instead of failing
 * when the library handle is null.
 */
#include "common/ghostscript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/support/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

class GhostscriptRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any existing value is saved so TearDown can put it back; when the variable was unset, old_
    // stays empty and TearDown unsets it instead of setting an empty string.
    if (const char* old = std::getenv("PICTAVEL_REGISTRY_DIR")) old_ = old;
    ::setenv("PICTAVEL_REGISTRY_DIR", dir_.str().c_str(), 1);
  }
  void TearDown() override {
    old_ ? ::setenv("PICTAVEL_REGISTRY_DIR", old_->c_str(), 1) : ::unsetenv("PICTAVEL_REGISTRY_DIR");
  }
  // Creates Software\<product>\<version> under root. An empty dll leaves the key without a GS_DLL
  // value. The size passed counts the terminating NUL, as REG_SZ data does.
  static void AddVersion(HKEY root, const std::string& product, const std::string& version,
                         const std::string& dll) {
    HKEY key = nullptr;
    ASSERT_EQ(pvl::win::RegCreateKeyEx(root, "Software\\" + product + "\\" + version, 0,
                                       KEY_ALL_ACCESS, &key),
              0);
    if (!dll.empty()) pvl::win::RegSetValueEx(key, "GS_DLL", REG_SZ, dll.c_str(), dll.size() + 1);
    pvl::win::RegCloseKey(key);
  }
  pvl::test::TempDir dir_;
  std::optional<std::string> old_;
};

TEST_F(GhostscriptRegistry, NewestRegisteredVersionIsChosen) {
  AddVersion(HKEY_LOCAL_MACHINE, "AFPL Ghostscript", "7.04", "/opt/gs704/libgs.so");
  AddVersion(HKEY_LOCAL_MACHINE, "AFPL Ghostscript", "8.54", "/opt/gs854/libgs.so");
  AddVersion(HKEY_LOCAL_MACHINE, "GNU Ghostscript", "8.15", "/opt/gs815/libgs.so");
  std::vector<int> versions;
  // Versions come back as major times 100 plus minor, so "8.54" becomes 854. Their order is not
  // relied on, hence the sort.
  ASSERT_TRUE(CountGhostscriptVersions(versions));
  std::sort(versions.begin(), versions.end());
  EXPECT_EQ(versions, (std::vector<int>{704, 815, 854}));
  std::string path;
  // With 550 as the bound, 704, 815 and 854 all qualify, and the path registered for 854, the
  // highest, is returned.
  ASSERT_TRUE(FindGhostscriptDll(path, 550));
  EXPECT_EQ(path, "/opt/gs854/libgs.so");
  // A user's own value of the same version wins over the machine's.
  AddVersion(HKEY_CURRENT_USER, "AFPL Ghostscript", "8.54", "/home/me/libgs.so");
  ASSERT_TRUE(FindGhostscriptDll(path, 550));
  EXPECT_EQ(path, "/home/me/libgs.so");
}

TEST_F(GhostscriptRegistry, OldOrMissingInstallationsAreNotFound) {
  std::string path = "unchanged";
  // With no entries the lookup fails. After 5.03 is added it still fails, since 503 is below 550.
  // Neither failure writes to path.
  EXPECT_FALSE(FindGhostscriptDll(path, 550));
  AddVersion(HKEY_LOCAL_MACHINE, "Aladdin Ghostscript", "5.03", "/opt/gs503/libgs.so");
  EXPECT_FALSE(FindGhostscriptDll(path, 550));
  EXPECT_EQ(path, "unchanged");
  std::string value;
  // The stored text "/opt/gs503/libgs.so" needs 20 bytes with its NUL. A buffer of 8 returns -1, a
  // buffer of 256 returns 0 with the text, and a key that does not exist returns 1.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Aladdin Ghostscript\\5.03", "GS_DLL",
                               value, 8),
            -1);  // larger than the buffer
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Aladdin Ghostscript\\5.03", "GS_DLL",
                               value, 256),
            0);
  EXPECT_EQ(value, "/opt/gs503/libgs.so");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\None", "GS_DLL", value, 256), 1);
}

TEST(GhostscriptParams, ArgumentVectors) {
  CGhostscriptParams defaults;
  // BuildArgv returns a char* array over the stored arguments that ends in nullptr, so after eight
  // entries argv[8] is null. "notused" fills the program-name slot.
  char** argv = defaults.BuildArgv();
  EXPECT_EQ(defaults.GetArgumentCount(), 8);
  EXPECT_EQ(defaults.GetArguments(),
            (Args{"notused", "-dTextAlphaBits=4", "-dGraphicAlphaBits=4", "-r72", "-dNOPAUSE",
                  "-dBATCH", "-dSAFER", "-sDEVICE=png16m"}));
  EXPECT_STREQ(argv[7], "-sDEVICE=png16m");
  EXPECT_EQ(argv[8], nullptr);

  CGhostscriptParams jpeg;
  // Device 5 yields the jpeg device plus -dJPEGQ=100, and SetOutputFile adds -sOutputFile. The
  // empty AddArgument is dropped, so the seven common entries plus four make 11.
  jpeg.SetDevice(5);
  jpeg.SetOutputFile("out.jpg");
  jpeg.AddArgument("");
  jpeg.AddArgument("-dFirstPage=2");
  jpeg.BuildArgv();
  EXPECT_EQ(jpeg.GetArgumentCount(), 11);
  const Args& args = jpeg.GetArguments();
  EXPECT_EQ(Args(args.begin() + 7, args.end()),
            (Args{"-sDEVICE=jpeg", "-dJPEGQ=100", "-sOutputFile=out.jpg", "-dFirstPage=2"}));

  CGhostscriptParams tiff;
  tiff.SetDevice(13);
  // Switch 0x4 on device 13 appends -dMaxStripSize=8192. Even with that extra entry the total is
  // 7, one fewer than the defaults.
  tiff.SetSwitches(0x4);
  tiff.BuildArgv();
  EXPECT_EQ(tiff.GetArguments().back(), "-dMaxStripSize=8192");
  EXPECT_EQ(tiff.GetArgumentCount(), 7);

  CGsDisplayDevice device;
  CGhostscriptParams display;
  // Attaching a display device sets the device name to "display". It adds the device's format
  // value and a handle written in 16# radix notation, so the handle's digits vary from run to run.
  display.SetDisplayDevice(&device);
  display.BuildArgv();
  const Args& d = display.GetArguments();
  EXPECT_EQ(d[7], "-sDEVICE=display");
  EXPECT_EQ(d[8], "-dDisplayFormat=67588");
  EXPECT_EQ(d[9].rfind("-sDisplayHandle=16#", 0), 0u);

  // Index 40 is valid but 41 is past the table, and negative indices also give "unknown".
  EXPECT_EQ(GetGhostscriptDeviceName(40), "bitcmyk");
  EXPECT_EQ(GetGhostscriptDeviceName(41), "unknown");
  EXPECT_EQ(GetGhostscriptDeviceName(-1), "unknown");
}

TEST(GsDisplayDevice, DisplayFormatsAndCropping) {
  CGsDisplayDevice device;
  // Each SetPixelFormat call changes the format value reported to the interpreter; the expected
  // numbers are compared as given.
  EXPECT_EQ(device.GetDisplayFormat(), 67588u);
  device.SetPixelFormat(PixelFormat32bppARGB);
  EXPECT_EQ(device.GetDisplayFormat(), 67604u);
  device.SetPixelFormat(PixelFormat16bppGrayScale);
  EXPECT_EQ(device.GetDisplayFormat(), 73730u);
  device.SetPixelFormat(PixelFormat24bppRGB);
  device.SetFlags(CGsDisplayDevice::kCropWhiteBorder);

  // Each row has 4 padding bytes after width*3, so cropping must step by raster, not by width*3.
  // The buffer starts all white (0xFF).
  const int width = 100, height = 50, raster = width * 3 + 4;  // padded rows
  std::vector<unsigned char> image(static_cast<size_t>(raster) * height, 0xFF);
  // OnPage reads the buffer and geometry registered by Size, which is why Size is called first.
  device.Size(&device, nullptr, width, height, raster, 0, image.data());
  device.OnPage(&device, nullptr, 1, 0);
  EXPECT_TRUE(device.GetPages().empty());  // an all-white page yields nothing

  // Sets the middle byte of pixels 10 to 19 on row 5 to 0x20, making one 10-by-1 non-white strip.
  // Cropping keeps exactly that strip, so the page is 10 wide and 1 high, and byte 1 is the
  // changed value.
  for (int x = 10; x <= 19; ++x) image[5 * raster + x * 3 + 1] = 0x20;
  device.OnPage(&device, nullptr, 1, 0);
  auto pages = device.GetPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 10);
  EXPECT_EQ(pages[0].height, 1);
  EXPECT_EQ(pages[0].pixels[1], 0x20);

  // Without the crop flag the whole 100-by-50 page is kept. Pages accumulate over OnPage calls
  // until ClearPages empties the list.
  device.SetFlags(0);
  device.OnPage(&device, nullptr, 1, 0);
  pages = device.GetPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].width, 100);
  EXPECT_EQ(pages[1].height, 50);
  device.ClearPages();
  EXPECT_TRUE(device.GetPages().empty());
}

TEST(Ghostscript, RunsPostScriptAndCollectsItsOutput) {
  CGhostscriptParams params;
  params.SetDevice(37);  // bbox: renders nothing to a file
  params.AddArgument("-q");
  CGhostscript gs(params);
  // A null handle means the library could not be loaded; the object then refuses to run, and
  // RunString reports -1.
  if (gs.GetHandle() == nullptr) {
    EXPECT_FALSE(gs.CanRun());
    EXPECT_EQ(gs.RunString("1 pop", 0), -1);
    GTEST_SKIP() << "Ghostscript's API library is not installed";
  }
  ASSERT_TRUE(gs.CanRun());
  {
    CGhostscriptParams other;
    CGhostscript second(other);  // one interpreter per process
    EXPECT_FALSE(second.CanRun());
    EXPECT_EQ(second.RunString("1 pop", 0), -1);
    EXPECT_EQ(second.RunFile("/nonexistent.ps"), -1);
  }
  // Clears the captured interpreter output so that only this test's text is compared.
  pvl::ClearGhostscriptOutputText();
  EXPECT_EQ(gs.RunString("(hello) print flush", 0), 0);
  // The first 15 characters are "(abcdef) print ", so neither flush nor the two numbers is
  // executed.
  EXPECT_EQ(gs.RunString("(abcdef) print flush 99 99", 15), 0);  // cut after "print"
  // Begin, Continue and End feed one program in pieces, so "(x) print " and "flush" act as a
  // single text.
  EXPECT_EQ(gs.RunStringBegin(), 0);
  gs.RunStringContinue("(x) print ", 0);
  gs.RunStringContinue("flush", 0);
  EXPECT_EQ(gs.RunStringEnd(), 0);
  EXPECT_EQ(pvl::GhostscriptOutputText(), "helloabcdefx");
  // An unknown operator gives a negative code, and the interpreter's error message, which contains
  // "undefined", lands in the captured text.
  EXPECT_LT(gs.RunString("nosuchoperator", 0), 0);
  EXPECT_NE(pvl::GhostscriptOutputText().find("undefined"), std::string::npos);
}

TEST(Ghostscript, RendersPagesThroughTheDisplayDevice) {
  CGsDisplayDevice device;
  device.SetFlags(CGsDisplayDevice::kCropWhiteBorder);
  CGhostscriptParams params;
  params.SetDisplayDevice(&device);
  params.AddArgument("-q");
  // -g100x50 fixes the page at 100 by 50 pixels. At the default -r72, one PostScript unit is one
  // pixel, so the 20-by-8 rectangle crops to a 20-by-8 page.
  params.AddArgument("-g100x50");
  CGhostscript gs(params);
  if (gs.GetHandle() == nullptr) GTEST_SKIP() << "Ghostscript's API library is not installed";
  ASSERT_TRUE(gs.CanRun()) << gs.GetLastStatus();
  EXPECT_EQ(gs.RunString("0 0 1 setrgbcolor 10 10 20 8 rectfill showpage", 0), 0);
  EXPECT_EQ(gs.RunString("showpage", 0), 0);  // a blank page yields nothing
  const auto pages = device.GetPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 20);
  EXPECT_EQ(pages[0].height, 8);
}

}  // namespace
