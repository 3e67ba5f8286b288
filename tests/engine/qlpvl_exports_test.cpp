// The engine library as its callers see it: loaded with dlopen from the
// build's bin folder, every export resolved by name and called like a C
// caller calls it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "image/image_object.h"
#include "platform/win/registry_store.h"
#include "platform/win/version_record.h"
#include "tests/engine/engine_library.h"
#include "tests/engine/engine_test_files.h"
#include "tests/support/limited_child_run.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kLibraryPath = std::string(PVL_BIN_DIR) + "/libqlpvl.so";

constexpr const char* kExportNames[] = {
    "ProcessImage",      "ConvertImage",       "RotatePVLImage",     "SetPVLExifOrientation", "CopyPVLImage",
    "MovePVLImage",      "GetLastPVLError",    "GetPVLVersion",      "GetPVLMajorVersion",    "GetPVLMinorVersion",
    "GetPVLBuildNumber", "GetTIFFFrameCount",  "GetImageDimension",  "GuessImageFormat",      "GuessImageFormatStrict",
    "GetImageFromClipboard", "CopyImageToClipboard", "BrowseForDirectory", "ImportImage",
    "AttachImage",       "ImportImageAsResource",
};

// The library with its exports, bound by name as the console program binds them.
struct Qlpvl {
  void* handle = nullptr;
  int (*ProcessImage)(const char*, const char*, const char*) = nullptr;
  int (*ConvertImage)(const char*, const char*, int, const char*) = nullptr;
  int (*RotatePVLImage)(const char*, const char*, int, int, int, int, const char*) = nullptr;
  int (*SetPVLExifOrientation)(const char*, int, const char*) = nullptr;
  int (*CopyPVLImage)(const char*, const char*, const char*) = nullptr;
  int (*MovePVLImage)(const char*, const char*, const char*) = nullptr;
  int (*GetLastPVLError)(char*, int) = nullptr;
  int (*GetPVLVersion)(char*, int) = nullptr;
  int (*GetPVLMajorVersion)() = nullptr;
  int (*GetPVLMinorVersion)() = nullptr;
  int (*GetPVLBuildNumber)() = nullptr;
  int (*GetTIFFFrameCount)(const char*) = nullptr;
  int (*GetImageDimension)(const char*, int*, int*, int*, int*, int*) = nullptr;
  int (*GuessImageFormat)(const char*) = nullptr;
  int (*GuessImageFormatStrict)(const char*) = nullptr;
  int (*GetImageFromClipboard)(const char*, int, int, int) = nullptr;
  int (*CopyImageToClipboard)(const char*, int) = nullptr;
  int (*BrowseForDirectory)(const char*, const char*, char*, int) = nullptr;

  Qlpvl() {
    handle = ::dlopen(kLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    Bind(ProcessImage, "ProcessImage");
    Bind(ConvertImage, "ConvertImage");
    Bind(RotatePVLImage, "RotatePVLImage");
    Bind(SetPVLExifOrientation, "SetPVLExifOrientation");
    Bind(CopyPVLImage, "CopyPVLImage");
    Bind(MovePVLImage, "MovePVLImage");
    Bind(GetLastPVLError, "GetLastPVLError");
    Bind(GetPVLVersion, "GetPVLVersion");
    Bind(GetPVLMajorVersion, "GetPVLMajorVersion");
    Bind(GetPVLMinorVersion, "GetPVLMinorVersion");
    Bind(GetPVLBuildNumber, "GetPVLBuildNumber");
    Bind(GetTIFFFrameCount, "GetTIFFFrameCount");
    Bind(GetImageDimension, "GetImageDimension");
    Bind(GuessImageFormat, "GuessImageFormat");
    Bind(GuessImageFormatStrict, "GuessImageFormatStrict");
    Bind(GetImageFromClipboard, "GetImageFromClipboard");
    Bind(CopyImageToClipboard, "CopyImageToClipboard");
    Bind(BrowseForDirectory, "BrowseForDirectory");
  }
  ~Qlpvl() {
    if (handle) ::dlclose(handle);
  }
  template <typename Fn>
  void Bind(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(::dlsym(handle, name));
  }
};

Qlpvl& Library() {
  static Qlpvl library;
  return library;
}

using pvl::test::PrivateRegistry;

struct LastError {
  int number;
  std::string text;
};

LastError ReadLastError() {
  char buffer[512];
  int number = Library().GetLastPVLError(buffer, sizeof buffer);
  return {number, buffer};
}

struct ImageFacts {
  int result = 0, width = 0, height = 0, bits = 0, xres = 0, yres = 0;
};

ImageFacts Dimension(const std::string& path) {
  ImageFacts f;
  f.result = Library().GetImageDimension(path.c_str(), &f.width, &f.height, &f.bits, &f.xres, &f.yres);
  return f;
}

class QlpvlExports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Library().handle, nullptr) << ::dlerror();
    // No desktop: clipboard and dialogs take their display-less forms.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }
  pvl::test::TempDir dir_;
  PrivateRegistry registry_;
};

TEST_F(QlpvlExports, ExportsExactlyItsFunctionsAndResolvesEachByName) {
  for (const char* name : kExportNames) EXPECT_NE(::dlsym(Library().handle, name), nullptr) << name;

  std::set<std::string> exported;
  const std::string listing = pvl::test::CommandOutput("nm -D --defined-only '" + kLibraryPath + "'");
  size_t start = 0;
  for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = listing.substr(start, end - start);
    exported.insert(line.substr(line.rfind(' ') + 1));
  }
  EXPECT_EQ(exported, std::set<std::string>(std::begin(kExportNames), std::end(kExportNames)));
}

TEST_F(QlpvlExports, VersionComesFromTheLibrarysVersionRecord) {
  auto record = pvl::win::ReadVersionRecord(kLibraryPath);
  ASSERT_TRUE(record.has_value());
  const auto& v = record->file_version;
  const std::string expected = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) +
                               "." + std::to_string(v[3]);
  EXPECT_EQ(Library().GetPVLMajorVersion(), v[0]);
  EXPECT_EQ(Library().GetPVLMinorVersion(), v[1]);
  EXPECT_EQ(Library().GetPVLBuildNumber(), v[3]);

  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Library().GetPVLVersion(buffer, sizeof buffer), static_cast<int>(expected.size()));
  EXPECT_EQ(std::string(buffer), expected);

  // A short buffer still ends with a NUL inside it; none is touched at size 0.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Library().GetPVLVersion(buffer, 3), static_cast<int>(expected.size()));
  EXPECT_EQ(std::string(buffer), expected.substr(0, 2));
  EXPECT_EQ(buffer[3], 'x');
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Library().GetPVLVersion(buffer, 0), static_cast<int>(expected.size()));
  EXPECT_EQ(buffer[0], 'x');
}

TEST_F(QlpvlExports, LastErrorIsClearedEndsInsideTheBufferAndKeepsItsNumber) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Library().GetLastPVLError(buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), "");

  const std::string missing = dir_.file("missing.jpg");
  EXPECT_EQ(Library().CopyPVLImage(missing.c_str(), dir_.file("copy.jpg").c_str(), ""), 1);
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Library().GetLastPVLError(buffer, sizeof buffer), 4110);
  EXPECT_EQ(std::string(buffer), std::string("No such file or directory").substr(0, 7));
  EXPECT_EQ(Library().GetLastPVLError(nullptr, 0), 4110);
}

TEST_F(QlpvlExports, ConvertImageWritesEveryPublicFormat) {
  const std::string source = dir_.file("source.png");
  pvl::test::WriteTestImage(source, CImageObject::kPng, 48, 32);
  struct Case {
    int number;
    const char* name;
    int result;  // EPS, PostScript, PDF and Photo CD have no writer
  } cases[] = {
      {0, "c0.jpg", 0}, {1, "c1.jpg", 0}, {2, "c2.bmp", 0}, {3, "c3.bmp", 0}, {4, "c4.pcx", 0},
      {5, "c5.pcx", 0}, {6, "c6.png", 0}, {7, "c7.png", 0}, {8, "c8.tif", 0}, {9, "c9.tif", 0},
      {10, "c10.tga", 0}, {11, "c11.tga", 0}, {12, "c12.wmf", 0}, {13, "c13.emf", 0}, {14, "c14.psd", 0},
      {15, "c15.psd", 0}, {16, "c16.wbmp", 0}, {17, "c17.tif", 0}, {18, "c18.png", 0}, {19, "c19.bmp", 0},
      {20, "c20.pcd", 2}, {21, "c21.gif", 0}, {22, "c22.eps", 2}, {23, "c23.ps", 2}, {24, "c24.pdf", 2},
      {25, "c25.png", 0}, {26, "c26.tif", 0}, {27, "c27.tga", 0},
  };
  for (const Case& c : cases) {
    const std::string target = dir_.file(c.name);
    const int rc = Library().ConvertImage(source.c_str(), target.c_str(), c.number, "");
    if (c.result == 2) {
      EXPECT_EQ(rc, 2) << c.name;
      continue;
    }
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_NE(Library().GuessImageFormat(target.c_str()), -1) << c.name;
  }
  // Number 1 is an 8-bit grey JPEG.
  EXPECT_EQ(Dimension(dir_.file("c1.jpg")).bits, 8);
  EXPECT_EQ(Dimension(dir_.file("c0.jpg")).bits, 24);
  // -1 and 99 go by the target's extension; a number outside the table and
  // a source that does not load give 1.
  EXPECT_EQ(Library().ConvertImage(source.c_str(), dir_.file("by-ext.bmp").c_str(), -1, ""), 0);
  EXPECT_EQ(Library().GuessImageFormat(dir_.file("by-ext.bmp").c_str()), 2);
  EXPECT_EQ(Library().ConvertImage(source.c_str(), dir_.file("by-ext.tif").c_str(), 99, ""), 0);
  EXPECT_EQ(Library().GuessImageFormat(dir_.file("by-ext.tif").c_str()), 8);
  // Each failure is this call's last error, not an older one.
  const std::string bad = dir_.write("bad.png", "not an image");
  const std::string blocked = dir_.write("plain-file", "x") + "/z.jpg";  // its folder is a file
  const struct {
    std::string source, target;
    int number, result;
    std::string text;
  } failures[] = {
      {source, dir_.file("x.unknown"), -1, 1, "The format -1 of the target '" + dir_.file("x.unknown") + "' is not known."},
      {source, dir_.file("x.jpg"), 28, 1, "The format 28 of the target '" + dir_.file("x.jpg") + "' is not known."},
      {bad, dir_.file("y.jpg"), 0, 1, "The file '" + bad + "' could not be read as an image."},
      {source, blocked, 0, 2, "The target '" + blocked + "' could not be written: Not a directory"},
  };
  for (const auto& f : failures) {
    Library().ProcessImage(dir_.file("none.png").c_str(), dir_.file("x.png").c_str(), "DISABLEERRORDIALOG:1");
    ASSERT_EQ(ReadLastError().number, 3035);
    EXPECT_EQ(Library().ConvertImage(f.source.c_str(), f.target.c_str(), f.number, ""), f.result) << f.target;
    EXPECT_EQ(ReadLastError().number, 4140) << f.target;
    EXPECT_EQ(ReadLastError().text, "An error occurred during conversion. " + f.text);
  }
  // A bare target name lands beside the source.
  EXPECT_EQ(Library().ConvertImage(source.c_str(), "bare.png", 6, ""), 0);
  EXPECT_TRUE(fs::exists(dir_.file("bare.png")));
}

TEST_F(QlpvlExports, ProcessImageSavesTheTargetAndNoOtherFile) {
  const std::string source = dir_.file("a.jpg");
  pvl::test::WriteTestImage(source, CImageObject::kJpg, 64, 48);
  const std::string sourceBytes = pvl::test::ReadFileBytes(source);
  // Beside the source is a file named like the intermediate import file.
  const std::string bystander = dir_.write("b.jpg", "keep me");

  // Into another format: the source a.jpg is not replaced on the way.
  EXPECT_EQ(Library().ProcessImage(source.c_str(), dir_.file("a.png").c_str(), "RESIZE:32,32;FLIP:H"), 0);
  EXPECT_EQ(Library().GuessImageFormat(dir_.file("a.png").c_str()), 6);
  ImageFacts png = Dimension(dir_.file("a.png"));
  EXPECT_EQ(png.width, 32);
  EXPECT_EQ(png.height, 24);
  EXPECT_EQ(pvl::test::ReadFileBytes(source), sourceBytes);

  // Bare target names go beside the source; b.png's run leaves b.jpg alone.
  EXPECT_EQ(Library().ProcessImage(source.c_str(), "b.png", ""), 0);
  EXPECT_EQ(pvl::test::ReadFileBytes(bystander), "keep me");
  EXPECT_EQ(Library().GuessImageFormat(dir_.file("b.png").c_str()), 6);

  // In the import format the import file is the target; an extension that
  // names no format gets the import format.
  EXPECT_EQ(Library().ProcessImage(source.c_str(), dir_.file("c.jpeg").c_str(), "ROTATE:90"), 0);
  ImageFacts jpeg = Dimension(dir_.file("c.jpeg"));
  EXPECT_EQ(jpeg.width, 48);
  EXPECT_EQ(jpeg.height, 64);
  EXPECT_EQ(Library().ProcessImage(source.c_str(), dir_.file("d.out").c_str(), ""), 0);
  EXPECT_EQ(Library().GuessImageFormat(dir_.file("d.out").c_str()), 0);

  // The source itself as the target.
  const std::string self = dir_.file("self.png");
  pvl::test::WriteTestImage(self, CImageObject::kPng, 20, 10);
  EXPECT_EQ(Library().ProcessImage(self.c_str(), self.c_str(), "RESIZE:10,0"), 0);
  EXPECT_EQ(Dimension(self).width, 10);

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"a.jpg", "a.png", "b.jpg", "b.png", "c.jpeg", "d.out", "self.png"}));
}

TEST_F(QlpvlExports, ProcessImageKeepsOptionsOutOfTheTargetAndReportsFailures) {
  const std::string source = dir_.file("p.png");
  pvl::test::WriteTestImage(source, CImageObject::kPng, 30, 20);
  // A ";" in the target name is part of the name, not a new entry.
  const std::string target = dir_.file("out;ROTATE=90.png");
  EXPECT_EQ(Library().ProcessImage(source.c_str(), target.c_str(), "SETLOGLEVEL:5"), 0);
  ImageFacts facts = Dimension(target);
  EXPECT_EQ(facts.width, 30);
  EXPECT_EQ(facts.height, 20);

  // A missing source is reported and returned.
  EXPECT_EQ(Library().ProcessImage(dir_.file("none.png").c_str(), dir_.file("x.png").c_str(),
                                   "DISABLEERRORDIALOG:1"),
            3035);
  EXPECT_EQ(ReadLastError().number, 3035);
  // A target that cannot be written: the final save's failure is the result.
  const std::string blocker = dir_.write("file", "x");
  EXPECT_EQ(Library().ProcessImage(source.c_str(), (blocker + "/x.png").c_str(), "DISABLEERRORDIALOG:1"), 1001);
  EXPECT_EQ(ReadLastError().number, 3032);
}

TEST_F(QlpvlExports, ProcessImageIgnoresDocumentOnlyOptionsButKeepsValuesThatNameThem) {
  const std::string source = dir_.file("v.png");
  pvl::test::WriteTestImage(source, CImageObject::kPng, 30, 20);
  const std::string log = dir_.file("run.log");
  const std::string options = "SETLOGFILENAME:" + log +
                              ";SETLOGLEVEL:5;ADDVARIABLE:NOTE,ProcessTimeField&semicolon;ExtractEXIFToField"
                              ";ProcessTimeField:Duration;EXTRACTEXIFTOFIELD:Exif";
  EXPECT_EQ(Library().ProcessImage(source.c_str(), dir_.file("v.jpg").c_str(), options.c_str()), 0);
  const std::string lines = pvl::test::ReadFileBytes(log);
  // The value reaches the command as written; the entry in the exact case is
  // not recognised, in another case it is.
  EXPECT_NE(lines.find("Current value 'NOTE,ProcessTimeField;ExtractEXIFToField'"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Import Option 'XXXX' registered with parameters 'Duration'"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("'PROCESSTIMEFIELD'"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Import Option 'EXTRACTEXIFTOFIELD' registered with parameters 'Exif'"), std::string::npos)
      << lines;
}

TEST_F(QlpvlExports, ProcessImageWithoutATargetNeverReachesANotesDocument) {
  // A web address and no target: nowhere to save, and no document to record.
  const std::string work = dir_.file("work");
  fs::create_directory(work);
  EXPECT_EQ(Library().ProcessImage("http://127.0.0.1:9/pic.jpg", "", ("DISABLEERRORDIALOG:1;WORKINGPATH:" + work).c_str()),
            1001);
  EXPECT_EQ(ReadLastError().number, 3032);
  EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(QlpvlExports, RotateTurnsLosslesslyAndByTheExifOrientation) {
  const std::string source = dir_.file("r.jpg");
  pvl::test::WriteTestImage(source, CImageObject::kJpg, 32, 16);
  pvl::test::SetOrientation(source, 6);

  // Mode 0: a quarter turn into the target, which carries orientation 1.
  EXPECT_EQ(Library().RotatePVLImage(source.c_str(), "turned.jpg", 0, 0, 0, 0, ""), 0);
  const std::string turned = dir_.file("turned.jpg");
  EXPECT_EQ(Dimension(turned).width, 16);
  EXPECT_EQ(Dimension(turned).height, 32);
  EXPECT_EQ(pvl::test::ReadOrientation(turned), 1);
  EXPECT_EQ(ReadLastError().number, 999);
  EXPECT_EQ(ReadLastError().text, "OK");

  // Mode 9 by orientation 3: flipped both ways, size kept, upright.
  pvl::test::SetOrientation(source, 3);
  EXPECT_EQ(Library().RotatePVLImage(source.c_str(), "upright.jpg", 9, 0, 0, 0, ""), 0);
  EXPECT_EQ(Dimension(dir_.file("upright.jpg")).width, 32);
  EXPECT_EQ(pvl::test::ReadOrientation(dir_.file("upright.jpg")), 1);
  // Mode 9 by orientation 8: a counter-clockwise turn.
  pvl::test::SetOrientation(source, 8);
  EXPECT_EQ(Library().RotatePVLImage(source.c_str(), "eight.jpg", 9, 0, 0, 0, ""), 0);
  EXPECT_EQ(Dimension(dir_.file("eight.jpg")).width, 16);

  // Without an orientation: 4101, and the metadata step from the source
  // into itself still succeeds.
  const std::string plain = dir_.file("plain.png");
  pvl::test::WriteTestImage(plain, CImageObject::kPng, 10, 10);
  EXPECT_EQ(Library().RotatePVLImage(plain.c_str(), plain.c_str(), 9, 0, 0, 0, ""), 0);
  EXPECT_EQ(ReadLastError().number, 4101);

  // A file that is no image: 4100.
  const std::string bad = dir_.write("bad.jpg", "no image at all");
  EXPECT_EQ(Library().RotatePVLImage(bad.c_str(), "bad2.jpg", 1, 0, 0, 0, ""), 1);
  EXPECT_EQ(ReadLastError().number, 4100);
  EXPECT_EQ(ReadLastError().text, "An error occurred during rotation. Is it a valid image file?");
}

TEST_F(QlpvlExports, RotateWithNothingToTurnGivesANewTargetTheUnchangedPicture) {
  const std::string source = dir_.file("up.jpg");
  pvl::test::WriteTestImage(source, CImageObject::kJpg, 32, 16);
  pvl::test::SetOrientation(source, 1);
  const std::string bare = dir_.file("bare.jpg");
  pvl::test::WriteTestImage(bare, CImageObject::kJpg, 24, 16);
  dir_.write("old.jpg", "an older file of that name");
  const struct {
    std::string source;
    const char* target;
    int mode;
  } cases[] = {
      {source, "minus.jpg", -1},   // only the metadata step
      {source, "exif.jpg", 9},     // upright already
      {source, "old.jpg", 9},      // an existing target is replaced
      {bare, "bare-out.jpg", 9},   // no orientation at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(Library().RotatePVLImage(c.source.c_str(), c.target, c.mode, 0, 1, 1, ""), 0);
    const std::string target = dir_.file(c.target);
    EXPECT_EQ(Dimension(target).width, Dimension(c.source).width);
    EXPECT_EQ(Dimension(target).height, 16);
    EXPECT_EQ(pvl::test::ReadOrientation(target), c.source == bare ? -1 : 1);
  }
  EXPECT_EQ(ReadLastError().number, 4101);  // the last had no orientation

  // A source whose metadata cannot be read leaves no target behind.
  const std::string bad = dir_.write("bad.jpg", "no image at all");
  EXPECT_EQ(Library().RotatePVLImage(bad.c_str(), "bad-out.jpg", -1, 0, 0, 0, ""), 1);
  EXPECT_EQ(ReadLastError().number, 4100);
  EXPECT_FALSE(fs::exists(dir_.file("bad-out.jpg")));
}

TEST_F(QlpvlExports, RotateDeletesTheSourceOnlyAfterASuccessfulTurnIntoAnotherFile) {
  const std::string source = dir_.file("s.jpg");
  pvl::test::WriteTestImage(source, CImageObject::kJpg, 32, 16);
  EXPECT_EQ(Library().RotatePVLImage(source.c_str(), source.c_str(), 3, 0, 0, 0, "DELETESOURCEFILE:yes"), 0);
  EXPECT_TRUE(fs::exists(source));
  EXPECT_EQ(Library().RotatePVLImage(source.c_str(), "t.jpg", 2, 0, 0, 0, "DeleteSourceFile:0"), 0);
  EXPECT_TRUE(fs::exists(source));
  EXPECT_EQ(Library().RotatePVLImage(source.c_str(), "t.jpg", 2, 0, 0, 0, "DELETESOURCEFILE:YES"), 0);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_TRUE(fs::exists(dir_.file("t.jpg")));
}

TEST_F(QlpvlExports, SetExifOrientationWritesTheTagOrReports4130) {
  const std::string path = dir_.file("o.jpg");
  pvl::test::WriteTestImage(path, CImageObject::kJpg, 16, 16);
  // The options are not looked at: no target name is composed from them.
  EXPECT_EQ(Library().SetPVLExifOrientation(path.c_str(), 6, "SKIPLEADINGNUMBERSINFILENAME:1"), 0);
  EXPECT_EQ(pvl::test::ReadOrientation(path), 6);
  EXPECT_EQ(Library().SetPVLExifOrientation(dir_.write("x.jpg", "text").c_str(), 6, ""), 1);
  EXPECT_EQ(ReadLastError().number, 4130);
}

TEST_F(QlpvlExports, CopyAndMoveComposeTheTargetAndNeverLoseAFile) {
  const std::string source = dir_.file("07-Beach.jpg");
  pvl::test::WriteTestImage(source, CImageObject::kJpg, 16, 16);
  const std::string bytes = pvl::test::ReadFileBytes(source);

  // The variables of the source name the target, beside the source.
  EXPECT_EQ(Library().CopyPVLImage(source.c_str(), "$(ORIGINAL_IMG_FILENAMEONLY)-copy.jpg", ""), 0);
  EXPECT_EQ(pvl::test::ReadFileBytes(dir_.file("07-Beach-copy.jpg")), bytes);
  EXPECT_EQ(Library().CopyPVLImage(source.c_str(), "$(ORIGINAL_IMG_FILENAMEONLY).jpg", "SKIPLEADINGNUMBERSINFILENAME:0"),
            0);
  EXPECT_EQ(pvl::test::ReadFileBytes(dir_.file("Beach.jpg")), bytes);
  // The name test is on the option's name as written.
  EXPECT_EQ(Library().CopyPVLImage(source.c_str(), "$(ORIGINAL_IMG_FILENAMEONLY)-2.jpg", "skipleadingnumbersinfilename:1"),
            0);
  EXPECT_TRUE(fs::exists(dir_.file("07-Beach-2.jpg")));

  // An existing target is replaced; a missing folder is created.
  const std::string existing = dir_.write("old.jpg", "old");
  EXPECT_EQ(Library().CopyPVLImage(source.c_str(), existing.c_str(), ""), 0);
  EXPECT_EQ(pvl::test::ReadFileBytes(existing), bytes);
  EXPECT_EQ(Library().CopyPVLImage(source.c_str(), dir_.file("new/folder/c.jpg").c_str(), ""), 0);
  EXPECT_EQ(pvl::test::ReadFileBytes(dir_.file("new/folder/c.jpg")), bytes);

  // A copy onto the file itself keeps it and fails with "file exists".
  EXPECT_EQ(Library().CopyPVLImage(source.c_str(), source.c_str(), ""), 1);
  EXPECT_EQ(pvl::test::ReadFileBytes(source), bytes);
  EXPECT_EQ(ReadLastError().number, 4110);
  EXPECT_EQ(ReadLastError().text, "File exists");

  // Move: the target replaced, the source gone; a failed move keeps both.
  EXPECT_EQ(Library().MovePVLImage(dir_.file("Beach.jpg").c_str(), existing.c_str(), ""), 0);
  EXPECT_FALSE(fs::exists(dir_.file("Beach.jpg")));
  EXPECT_EQ(pvl::test::ReadFileBytes(existing), bytes);
  EXPECT_EQ(Library().MovePVLImage(dir_.file("gone.jpg").c_str(), existing.c_str(), ""), 1);
  EXPECT_EQ(ReadLastError().number, 4120);
  EXPECT_EQ(pvl::test::ReadFileBytes(existing), bytes);
  // A move onto the same file moves nothing, and says so.
  EXPECT_EQ(Library().MovePVLImage(source.c_str(), source.c_str(), ""), 1);
  EXPECT_EQ(ReadLastError().number, 4120);
  EXPECT_EQ(ReadLastError().text, "Source and target are the same file");
  EXPECT_EQ(pvl::test::ReadFileBytes(source), bytes);
}

// The pixels of an image file as our loader reads them, with its resolution.
struct LoadedPixels {
  std::string pixels;
  uint32_t width = 0, height = 0, xResolution = 0;
  int32_t unit = 0;
};
LoadedPixels LoadPixels(const std::string& path) {
  CImageObject image;
  LoadedPixels loaded;
  if (image.Load(path) != 0 || image.ConvertTo24Bit() != 0) return loaded;
  loaded.pixels.assign(reinterpret_cast<const char*>(image.GetPixels()), image.GetBufferSize());
  loaded.width = image.GetWidth();
  loaded.height = image.GetHeight();
  loaded.xResolution = image.GetFileXResolution();
  loaded.unit = image.GetFileResolutionUnit();
  return loaded;
}

// A metadata step writes into the JPEG import file; a target in a lossless
// format still gets the processed pixels themselves, not the JPEG's.
TEST_F(QlpvlExports, LosslessTargetsOfAMetadataStepKeepEveryPixel) {
  const std::string source = dir_.file("src.png");
  pvl::test::WriteTestImage(source, CImageObject::kPng, 97, 71);
  const struct {
    const char* extension;
    const char* options;
    uint32_t xResolution;  // as the target's format holds it
    int32_t unit;
  } cases[] = {
      {"png", ";SETDPI:300", 118, 3},  // 11811 pixels per metre
      {"tif", ";SETDPI:300", 300, 2},
      {"png", ";REPLACEEXIF:ImageDescription,Hello", 0, 0},
      {"tif", ";REPLACEEXIF:ImageDescription,Hello", 0, 0},
  };
  for (const auto& c : cases) {
    const std::string plain = dir_.file(std::string("plain.") + c.extension);
    const std::string target = dir_.file(std::string("target.") + c.extension);
    ASSERT_EQ(Library().ProcessImage(source.c_str(), plain.c_str(), "RESIZE:64,64"), 0);
    ASSERT_EQ(Library().ProcessImage(source.c_str(), target.c_str(), (std::string("RESIZE:64,64") + c.options).c_str()),
              0);
    const LoadedPixels expected = LoadPixels(plain), got = LoadPixels(target);
    ASSERT_EQ(got.width, 64u) << c.extension << c.options;
    EXPECT_EQ(got.height, expected.height) << c.extension << c.options;
    EXPECT_TRUE(got.pixels == expected.pixels) << c.extension << c.options;
    if (c.unit != 0) {
      EXPECT_EQ(got.xResolution, c.xResolution) << c.extension << c.options;
      EXPECT_EQ(got.unit, c.unit) << c.extension << c.options;
    }
  }

  // A JPEG target is the import file itself: the same encoding of the same
  // pixels, with the resolution and the metadata merged in.
  const std::string plainJpeg = dir_.file("plain.jpg"), jpeg = dir_.file("target.jpg");
  ASSERT_EQ(Library().ProcessImage(source.c_str(), plainJpeg.c_str(), "RESIZE:64,64"), 0);
  ASSERT_EQ(Library().ProcessImage(source.c_str(), jpeg.c_str(), "RESIZE:64,64;SETDPI:300"), 0);
  const LoadedPixels expected = LoadPixels(plainJpeg), got = LoadPixels(jpeg);
  EXPECT_TRUE(got.pixels == expected.pixels);
  EXPECT_EQ(got.xResolution, 300u);
  EXPECT_EQ(got.unit, 2);
}

// A PNG cut inside its first image data chunk is still guessed and measured
// by its header alone.
TEST_F(QlpvlExports, CutPngIsGuessedByItsHeader) {
  const struct {
    int32_t code;
    int guess;
  } cases[] = {
      {CImageObject::kPng, 6},
      {CImageObject::kPng8, 7},
      {CImageObject::kPng32, 25},
      {CImageObject::kPng1, 18},
  };
  for (const auto& c : cases) {
    const std::string whole = dir_.file("whole" + std::to_string(c.code) + ".png");
    pvl::test::WriteTestImage(whole, c.code, 300, 200);
    const std::string bytes = pvl::test::ReadFileBytes(whole);
    const size_t idat = bytes.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    ASSERT_GT(bytes.size(), idat + 4 + 20);
    const std::string cut = dir_.write("cut" + std::to_string(c.code) + ".png", bytes.substr(0, idat + 4 + 10));
    EXPECT_EQ(Library().GuessImageFormat(whole.c_str()), c.guess) << c.code;
    EXPECT_EQ(Library().GuessImageFormat(cut.c_str()), c.guess) << c.code;
    // The header facts read the same way.
    CImageObject::Size cutSize{}, wholeSize{};
    uint32_t cutBits = 0, wholeBits = 0;
    ASSERT_EQ(CImageObject::GetImageFileInfo(whole, wholeSize, wholeBits), 0) << c.code;
    EXPECT_EQ(CImageObject::GetImageFileInfo(cut, cutSize, cutBits), 0) << c.code;
    EXPECT_EQ(std::tie(cutSize.cx, cutSize.cy, cutBits), std::tie(wholeSize.cx, wholeSize.cy, wholeBits)) << c.code;
    // Its pixels still do not load.
    EXPECT_NE(Library().ConvertImage(cut.c_str(), dir_.file("cut.bmp").c_str(), 2, ""), 0) << c.code;
  }
}

TEST_F(QlpvlExports, ImageQueriesAnswerWhatTheFileHolds) {
  const std::string png = dir_.file("q.png");
  pvl::test::WriteTestImage(png, CImageObject::kPng, 33, 21);
  ImageFacts facts = Dimension(png);
  EXPECT_EQ(facts.result, 1);
  EXPECT_EQ(facts.width, 33);
  EXPECT_EQ(facts.height, 21);
  EXPECT_EQ(facts.bits, 24);
  int untouched = 77;
  EXPECT_EQ(Library().GetImageDimension(dir_.write("no.png", "xx").c_str(), &untouched, &untouched, &untouched,
                                        &untouched, &untouched),
            -1);
  EXPECT_EQ(untouched, 77);

  EXPECT_EQ(Library().GuessImageFormat(png.c_str()), 6);
  EXPECT_EQ(Library().GuessImageFormat(dir_.write("x.eps", "unreadable").c_str()), 22);
  EXPECT_EQ(Library().GuessImageFormat("/my.pstemp/x.dat"), 23);
  EXPECT_EQ(Library().GuessImageFormat("/x/doc.PDF"), 24);
  EXPECT_EQ(Library().GuessImageFormat(dir_.write("x.dat", "unreadable").c_str()), -1);

  // The strict test refuses a JPEG that is cut short.
  const std::string jpeg = dir_.file("whole.jpg");
  pvl::test::WriteTestImage(jpeg, CImageObject::kJpg, 64, 64);
  EXPECT_EQ(Library().GuessImageFormatStrict(jpeg.c_str()), 0);
  const std::string whole = pvl::test::ReadFileBytes(jpeg);
  const std::string cut = dir_.write("cut.jpg", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(Library().GuessImageFormat(cut.c_str()), 0);
  EXPECT_EQ(Library().GuessImageFormatStrict(cut.c_str()), -1);
  // Cut in its data, a JPEG's header still tells its size, though its
  // pixels do not load.
  const std::string large = dir_.file("large.jpg");
  pvl::test::WriteTestImage(large, CImageObject::kJpg, 400, 300);
  const std::string data = pvl::test::ReadFileBytes(large);
  const std::string cutData = dir_.write("cutdata.jpg", data.substr(0, data.size() / 2));
  ImageFacts full = Dimension(large), part = Dimension(cutData);
  EXPECT_EQ(part.result, 1);
  EXPECT_EQ(std::tie(part.width, part.height, part.bits, part.xres, part.yres),
            std::tie(full.width, full.height, full.bits, full.xres, full.yres));
  EXPECT_EQ(part.width, 400);
  EXPECT_NE(Library().ConvertImage(cutData.c_str(), dir_.file("cut.png").c_str(), 6, ""), 0);

  // Page counts only for 1-bit and 8-bit TIFFs.
  const std::string fax = dir_.file("fax.tif");
  pvl::test::WriteMultiPageTiff(fax, 3, true);
  EXPECT_EQ(Library().GetTIFFFrameCount(fax.c_str()), 3);
  const std::string colour = dir_.file("colour.tif");
  pvl::test::WriteMultiPageTiff(colour, 3, false);
  EXPECT_EQ(Library().GetTIFFFrameCount(colour.c_str()), -1);
  EXPECT_EQ(Library().GetTIFFFrameCount(png.c_str()), -1);
}

// A GIF of 43 bytes whose screen is side x side pixels and whose one frame
// is a single pixel at the top left.
std::string GifOfScreen(int side) {
  std::string gif = "GIF89a";
  gif += {static_cast<char>(side & 0xFF), static_cast<char>(side >> 8), static_cast<char>(side & 0xFF),
          static_cast<char>(side >> 8), '\x80', '\0', '\0'};
  gif += std::string("\0\0\0\xFF\xFF\xFF", 6);                 // two colours
  gif += std::string("\x21\xF9\x04\0\0\0\0\0", 8);             // graphic control
  gif += std::string("\x2C\0\0\0\0\x01\0\x01\0\0", 10);        // a 1 x 1 frame
  gif += std::string("\x02\x02\x44\x01\0\x3B", 6);             // its codes, the end
  return gif;
}

// The file's size, depth and resolution as a full load gives them.
ImageFacts Loaded(const std::string& path) {
  CImageObject image;
  if (image.Load(path) != 0 || !image.IsValid()) return {};
  return {1,
          static_cast<int>(image.GetWidth()),
          static_cast<int>(image.GetHeight()),
          static_cast<int>(image.GetBitsPerPixel()),
          static_cast<int>(image.GetFileXResolution()),
          static_cast<int>(image.GetFileYResolution())};
}

// The dimension export reads headers, yet answers for every picture exactly
// what loading it gives: the depth it is held in, a GIF's screen, a page
// stretched for unequal resolutions, the resolution in the file's unit.
TEST_F(QlpvlExports, DimensionIsWhatALoadGives) {
  std::vector<std::string> files;
  auto picture = [&](const std::string& name, int32_t code, uint32_t width, uint32_t height, uint32_t bits,
                     double xdpi = 0, double ydpi = 0) {
    CImageObject image;
    ASSERT_EQ(image.Allocate(width, height, bits), 0);
    uint8_t* p = image.GetPixels();
    for (size_t i = 0; i < image.GetBufferSize(); ++i) p[i] = static_cast<uint8_t>(i * 29 + i / 7);
    for (uint32_t i = 0; i < image.GetPaletteSize(); ++i)
      image.GetPalette()[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), 255};
    if (xdpi > 0) image.SetResolution(xdpi, ydpi, 2);
    files.push_back(dir_.file(name));
    ASSERT_EQ(image.Save(files.back(), code), 0) << name;
  };
  const struct {
    const char* name;
    int32_t code;
    uint32_t bits;
    double xdpi, ydpi;
  } saved[] = {
      {"a.jpg", CImageObject::kJpg, 24, 200, 100},   {"grey.jpg", CImageObject::kJpg8, 8, 0, 0},
      {"a.bmp", CImageObject::kBmp, 24, 150, 75},    {"a8.bmp", CImageObject::kBmp8, 8, 96, 96},
      {"a1.bmp", CImageObject::kBmp1, 1, 0, 0},      {"a.pcx", CImageObject::kPcx, 24, 0, 0},
      {"a8.pcx", CImageObject::kPcx8, 8, 0, 0},      {"a.png", CImageObject::kPng, 24, 300, 120},
      {"a8.png", CImageObject::kPng8, 8, 0, 0},      {"a1.png", CImageObject::kPng1, 1, 0, 0},
      {"a32.png", CImageObject::kPng32, 32, 72, 72}, {"a.tif", CImageObject::kTif, 24, 300, 300},
      {"fax.tif", CImageObject::kTif, 24, 204, 98},  {"fax8.tif", CImageObject::kTif8, 8, 100, 200},
      {"near.tif", CImageObject::kTif, 24, 300, 250}, {"fax1.tif", CImageObject::kTif1, 1, 204, 98},
      {"a32.tif", CImageObject::kTif32, 32, 0, 0},   {"a.tga", CImageObject::kTga, 24, 0, 0},
      {"a8.tga", CImageObject::kTga8, 8, 0, 0},      {"a32.tga", CImageObject::kTga32, 32, 0, 0},
      {"a.psd", CImageObject::kPsd, 24, 0, 0},       {"a8.psd", CImageObject::kPsd8, 8, 0, 0},
      {"a.wbmp", CImageObject::kWBmp, 8, 0, 0},      {"a.gif", CImageObject::kGif, 8, 0, 0},
      {"a.wmf", CImageObject::kWmf, 24, 0, 0},       {"a.emf", CImageObject::kEmf, 24, 0, 0},
  };
  for (const auto& s : saved) picture(s.name, s.code, 37, 23, s.bits, s.xdpi, s.ydpi);
  // A GIF screen larger than its frame, and a screen of no size.
  files.push_back(dir_.write("screen.gif", GifOfScreen(300)));
  files.push_back(dir_.write("noscreen.gif", GifOfScreen(0)));
  // A Photo CD pack: its base image, whatever the file's name.
  std::string pcd(0x30000 + 768 * 512 * 3 / 2, '\x80');
  pcd.replace(2048, 7, "PCD_IPI");
  files.push_back(dir_.write("pack.dat", pcd));
  // A 16-bit PNG, grey and colour.
  for (const char* colourType : {"0", "2", "6"}) {
    const std::string png = dir_.file(std::string("sixteen") + colourType + ".png");
    pvl::test::CommandOutput(std::string("convert -size 31x19 gradient:red-blue ") +
                             (colourType[0] == '0' ? "-colorspace Gray " : "") +
                             "-depth 16 -define png:bit-depth=16 -define png:color-type=" + colourType + " '" + png + "'");
    files.push_back(png);
  }

  for (const std::string& file : files) {
    SCOPED_TRACE(fs::path(file).filename().string());
    const ImageFacts loaded = Loaded(file), measured = Dimension(file);
    ASSERT_EQ(loaded.result, 1);
    EXPECT_EQ(std::tie(measured.result, measured.width, measured.height, measured.bits, measured.xres, measured.yres),
              std::tie(loaded.result, loaded.width, loaded.height, loaded.bits, loaded.xres, loaded.yres));
  }
  // What the table above must reach: the stretched fax page, the GIF screen,
  // the Photo CD base image.
  EXPECT_EQ(Dimension(dir_.file("fax.tif")).height, 47);
  EXPECT_EQ(Dimension(dir_.file("screen.gif")).width, 300);
  EXPECT_EQ(Dimension(dir_.file("noscreen.gif")).width, 1);
  EXPECT_EQ(Dimension(dir_.file("pack.dat")).width, 768);
}

// Files no load accepts still answer -1 and leave the outputs alone, when
// the header says so; a picture cut short behind an intact header answers
// its header, as a JPEG always did.
TEST_F(QlpvlExports, DimensionRefusesWhatNoHeaderDescribes) {
  const std::string png = dir_.file("whole.png"), gif = dir_.file("whole.gif"), tif = dir_.file("whole.tif"),
                    bmp = dir_.file("whole.bmp");
  pvl::test::WriteTestImage(png, CImageObject::kPng, 300, 200);
  pvl::test::WriteTestImage(gif, CImageObject::kGif, 300, 200);
  pvl::test::WriteTestImage(tif, CImageObject::kTif, 300, 200);
  pvl::test::WriteTestImage(bmp, CImageObject::kBmp, 300, 200);
  auto cut = [&](const std::string& path, size_t keep) {
    return dir_.write(std::to_string(keep) + "-" + fs::path(path).filename().string(),
                      pvl::test::ReadFileBytes(path).substr(0, keep));
  };
  std::string badCrc = pvl::test::ReadFileBytes(png);
  badCrc[29] = static_cast<char>(badCrc[29] ^ 1);  // the header chunk's checksum
  const struct {
    std::string path;
    int result;
  } cases[] = {
      {dir_.write("empty.gif", ""), -1},
      {dir_.write("text.png", "not a picture at all"), -1},
      {dir_.write("badcrc.png", badCrc), -1},
      {cut(png, 20), -1},  // inside the header chunk
      {cut(gif, 8), -1},   // inside the screen
      {cut(bmp, 30), -1},  // inside the info header
      // screens, pages and bitmaps larger than any reader takes on
      {dir_.write("vast.gif", GifOfScreen(65535)), -1},
      {dir_.write("vast.bmp", pvl::test::ReadFileBytes(bmp).replace(18, 8, std::string("\0\0\x02\0\0\0\x02\0", 8))),
       -1},
      // cut in the pixel data: the header stands
      {cut(png, pvl::test::ReadFileBytes(png).find("IDAT") + 40), 1},
      {cut(gif, 1000), 1},
      {cut(bmp, 5000), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fs::path(c.path).filename().string());
    int untouched[5] = {77, 77, 77, 77, 77};
    EXPECT_EQ(Library().GetImageDimension(c.path.c_str(), &untouched[0], &untouched[1], &untouched[2], &untouched[3],
                                          &untouched[4]),
              c.result);
    if (c.result == -1) {
      for (int v : untouched) EXPECT_EQ(v, 77);
    } else {
      EXPECT_EQ(untouched[0], 300);
      EXPECT_EQ(untouched[1], 200);
    }
    EXPECT_FALSE(Loaded(c.path).result == 1) << "the case should be one no load accepts";
  }
}

TEST_F(QlpvlExports, ClipboardCarriesAnImageBetweenFiles) {
  // The display-less clipboard lives in the temporary folder: one of this
  // test's own, so no other test's copy comes between.
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string previous = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", dir_.str().c_str(), 1);

  const std::string png = dir_.file("clip.png");
  pvl::test::WriteTestImage(png, CImageObject::kPng, 24, 12);
  EXPECT_EQ(Library().CopyImageToClipboard(png.c_str(), 0), 0);
  const std::string jpeg = dir_.file("picture.jpeg");
  EXPECT_EQ(Library().GetImageFromClipboard(jpeg.c_str(), 0, 0, 0), 0);
  EXPECT_EQ(Library().GuessImageFormat(jpeg.c_str()), 0);
  EXPECT_EQ(Dimension(jpeg).width, 24);
  EXPECT_EQ(Library().GetImageFromClipboard(dir_.file("picture.webp").c_str(), 0, 0, 0), 2);
  EXPECT_FALSE(fs::exists(dir_.file("picture.webp")));
  EXPECT_EQ(Library().CopyImageToClipboard(dir_.file("missing.png").c_str(), 0), 1);

  if (oldTmp)
    ::setenv("TMPDIR", previous.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST_F(QlpvlExports, BrowseWithoutADisplayIsCancelledWithTheBufferCleared) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Library().BrowseForDirectory("Pick", dir_.str().c_str(), buffer, sizeof buffer), 0);
  for (char c : buffer) EXPECT_EQ(c, '\0');
}

TEST_F(QlpvlExports, NullArgumentsReadAsEmptyTextsAndNoBuffer) {
  EXPECT_NE(Library().ProcessImage(nullptr, nullptr, "DISABLEERRORDIALOG:1"), 0);
  EXPECT_EQ(Library().ConvertImage(nullptr, nullptr, 0, nullptr), 1);
  EXPECT_EQ(Library().CopyPVLImage(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Library().MovePVLImage(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Library().RotatePVLImage(nullptr, nullptr, 0, 0, 0, 0, nullptr), 1);
  EXPECT_EQ(Library().SetPVLExifOrientation(nullptr, 1, nullptr), 1);
  EXPECT_EQ(Library().GetImageDimension(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(Library().GuessImageFormat(nullptr), -1);
  EXPECT_EQ(Library().GetTIFFFrameCount(nullptr), -1);
  EXPECT_GT(Library().GetPVLVersion(nullptr, 10), 0);
  EXPECT_EQ(Library().GetLastPVLError(nullptr, 10), 4130);
  EXPECT_EQ(Library().BrowseForDirectory(nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(Library().CopyImageToClipboard(nullptr, 0), 1);
  EXPECT_EQ(Library().GetImageFromClipboard(nullptr, 0, 0, 0), 2);
}

}  // namespace

// The bytes of turned files are pinned: how a turn is carried out may change,
// what it writes may not. The pictures come from cjpeg and the Debian
// libraries and the tags from exiftool, so the fixtures do not depend on our
// own codecs; the digests were taken from the turns as first written.
std::string PpmPicture(int width, int height) {
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ppm += {static_cast<char>(x * 7 + y), static_cast<char>(y * 11), static_cast<char>((x ^ y) * 5)};
  return ppm;
}

// The digest of a file; a PNG file's modification time chunk, the one part
// that changes from run to run, is left out.
std::string Sha256Of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.compare(1, 3, "PNG") == 0) {
    for (size_t at = 8; at + 12 <= bytes.size();) {
      const size_t length = (size_t{static_cast<uint8_t>(bytes[at])} << 24) |
                            (size_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
                            (size_t{static_cast<uint8_t>(bytes[at + 2])} << 8) | static_cast<uint8_t>(bytes[at + 3]);
      if (bytes.compare(at + 4, 4, "tIME") == 0)
        bytes.erase(at, 12 + length);
      else
        at += 12 + length;
    }
  }
  const std::string copy = path + ".digest";
  std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return pvl::test::CommandOutput("sha256sum '" + copy + "'").substr(0, 64);
}

TEST_F(QlpvlExports, TurnsWriteTheSameBytesAsBefore) {
  const std::string ppm = dir_.write("p.ppm", PpmPicture(37, 21));
  const std::string wide = dir_.write("w.ppm", PpmPicture(48, 32));
  auto jpeg = [&](const std::string& name, const std::string& from, const std::string& switches) {
    const std::string path = dir_.file(name);
    pvl::test::CommandOutput("cjpeg -quality 85 " + switches + " -outfile '" + path + "' '" + from + "'");
    return path;
  };
  const std::string thumb = jpeg("thumb.jpg", dir_.write("t.ppm", PpmPicture(12, 8)), "");
  // A colour profile block (APP2) of 300 bytes: its size, then filler.
  std::string profile = std::string("\0\0\x01\x2c", 4) + std::string(32, 'p') + "acsp";
  profile.resize(300, 'q');
  const std::string icc = dir_.write("p.icc", profile);
  const std::string progressive = jpeg("prog.jpg", wide, "-progressive -restart 1 -sample 1x1");
  const std::string png = dir_.file("p.png");
  pvl::test::CommandOutput("convert '" + ppm + "' -define png:exclude-chunks=date,time '" + png + "'");
  // One exiftool run tags every file.
  std::string tagging = "exiftool -q -overwrite_original -Artist=Me -Orientation#=6 -XMP-dc:Title=T '" + png + "'";
  std::map<int, std::string> tagged;  // by orientation
  for (int orientation : {3, 5, 6, 7, 8}) {
    const std::string o = std::to_string(orientation);
    tagged[orientation] = jpeg("o" + o + ".jpg", ppm, "-icc '" + icc + "'");
    tagging += " -execute -Artist=Me -ExifImageWidth=37 -ExifImageHeight=21 -IPTC:Keywords=k -IPTC:City=Köln "
               "-XMP-dc:Title=T -Comment=hello '-ThumbnailImage<=" + thumb + "' -Orientation#=" + o +
               " -XMP-tiff:Orientation#=" + o + " '" + tagged[orientation] + "'";
  }
  pvl::test::CommandOutput(tagging + " >/dev/null 2>&1");
  ASSERT_EQ(pvl::test::ReadOrientation(tagged[5]), 5);

  const struct {
    const char* name;
    std::string source;
    int mode;
    bool inPlace;
    const char* digest;
  } cases[] = {
      {"right", tagged[6], 0, false, "a998eb77cf4c4b2d06f80a78ec993179a5d52a6dfa2de0b86606fea88f5093a1"},
      {"left in place", tagged[8], 1, true, "2a9f2ef2ff0b1c9f789dea1ac1b68c72373abfa36fdff7b6eace0d55b6140203"},
      {"flip vertical", tagged[3], 2, false, "7a86f235a86fc529828bfa684a2a260a44b92fac65b622bee531c05fa4185cd6"},
      {"flip horizontal in place", tagged[7], 3, true, "4267b056b2abd7d9c6e574ff8c7a016879cb7c8cf3e74f59880b24c44098f01f"},
      {"exif one step", tagged[6], 9, false, "a998eb77cf4c4b2d06f80a78ec993179a5d52a6dfa2de0b86606fea88f5093a1"},
      {"exif two steps", tagged[5], 9, false, "6df1d256dc8ce48b8cdf87ba1c31f889a69d2da2f0b2e6d2f3e76ad8a1b311be"},
      {"exif two steps in place", tagged[7], 9, true, "655646cbb93885e93fffe3a121821cd0834fb52cc29e3cfd8281365cecc15f55"},
      {"exif one step in place", tagged[8], 9, true, "2a9f2ef2ff0b1c9f789dea1ac1b68c72373abfa36fdff7b6eace0d55b6140203"},
      {"progressive with restarts", progressive, 0, false, "05b38238f2bc24bf0a4c21ffa8dfeb8a90557548b213940e5a35c0eda5b64378"},
      // Since the turn keeps the PNG's gamma, chromaticities, background,
      // texts and eXIf chunk (its EXIF set upright) beside the XMP.
      {"png", png, 0, false, "249f2e9daa217f23240d9869e229eb7a8e631c95816ab963d1936429168476fb"},
      {"large photo", jpeg("large.jpg", dir_.write("l.ppm", PpmPicture(6000, 4000)), ""), 0, false,
       "077f3fe7f1077c85835b89278868338e32f7a2299df38f9e916d85ff27b1ccdc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir_.file(std::string("src-") + c.name + (c.source == png ? ".png" : ".jpg"));
    fs::copy_file(c.source, source);
    const std::string target = c.inPlace ? source : dir_.file(std::string("out-") + c.name + (c.source == png ? ".png" : ".jpg"));
    ASSERT_EQ(Library().RotatePVLImage(source.c_str(), target.c_str(), c.mode, 0, 0, 0, ""), 0);
    EXPECT_EQ(Sha256Of(target), c.digest);
  }
}

// Hostile inputs, each run in a child process under a time limit and (where
// no sanitizer reserves its own address space) a memory limit: small files
// that claim huge pictures, files that send a parser into a loop, options
// that ask for pictures past every reader's limits. Each call must end in
// time with a clear failure or a correct result.
namespace {

using pvl::test::ChildRun;
using pvl::test::kCpuSecondsAllowed;
using pvl::test::kCpuSecondsLimit;
using pvl::test::kOneGigabyte;
using pvl::test::RunLimited;

// A small JPEG made with cjpeg's `coding` switches, with an EXIF
// orientation of 6, its frame header (marker `sof`) then patched to claim
// side x side pixels.
std::string PatchedJpeg(const pvl::test::TempDir& dir, const std::string& name, const std::string& coding,
                        const char* sof, int side) {
  const std::string ppm = dir.write(name + ".ppm", PpmPicture(160, 120));
  const std::string path = dir.file(name);
  pvl::test::CommandOutput("cjpeg -quality 95 " + coding + " -outfile '" + path + "' '" + ppm + "'");
  pvl::test::CommandOutput("exiftool -q -overwrite_original -Orientation#=6 '" + path + "' >/dev/null 2>&1");
  std::string bytes = pvl::test::ReadFileBytes(path);
  const size_t at = bytes.find(sof);
  EXPECT_NE(at, std::string::npos) << name;
  if (at == std::string::npos) return path;
  for (size_t field : {at + 5, at + 7}) {
    bytes[field] = static_cast<char>(side >> 8);
    bytes[field + 1] = static_cast<char>(side);
  }
  return dir.write(name, bytes);
}

}  // namespace

TEST_F(QlpvlExports, JpegsClaimingHugeSizesFailEveryRoadQuicklyWithinTheLimit) {
  struct Road {
    const char* name;
    std::function<int(const std::string& source, const std::string& target)> call;
    bool mustFail;
  } roads[] = {
      {"turn", [](auto& s, auto& t) { return Library().RotatePVLImage(s.c_str(), t.c_str(), 0, 0, 0, 0, ""); }, true},
      {"exif turn", [](auto& s, auto& t) { return Library().RotatePVLImage(s.c_str(), t.c_str(), 9, 0, 0, 0, ""); },
       true},
      {"convert", [](auto& s, auto& t) { return Library().ConvertImage(s.c_str(), t.c_str(), 5, ""); }, true},
      // the header alone still names the claimed size; nothing is decoded
      {"dimension", [](auto& s, auto&) { return Dimension(s).result; }, false},
      {"process", [](auto& s, auto& t) { return Library().ProcessImage(s.c_str(), t.c_str(), "FLIP:H"); }, true},
  };
  // Huffman-coded data bounds the blocks a file can fill; arithmetic-coded
  // data does not (it may code a plain 16000 x 16000 picture in a few bytes),
  // so there only the readers' size limits refuse the claim.
  const struct Claim {
    const char* name;
    const char* coding;
    const char* sof;
    int side;
  } claims[] = {
      {"base60000", "", "\xFF\xC0", 60000},
      {"base16000", "", "\xFF\xC0", 16000},
      {"prog60000", "-progressive", "\xFF\xC2", 60000},
      {"prog16000", "-progressive", "\xFF\xC2", 16000},
      {"restarts16000", "-restart 1B", "\xFF\xC0", 16000},
      {"unsampled65500", "-sample 1x1", "\xFF\xC0", 65500},
      {"arith60000", "-arithmetic", "\xFF\xC9", 60000},
  };
  for (const Claim& claim : claims) {
    const std::string name = std::string(claim.name) + ".jpg";
    const std::string source = PatchedJpeg(dir_, name, claim.coding, claim.sof, claim.side);
    ASSERT_LT(fs::file_size(source), 100000u);
    for (const Road& road : roads) {
      SCOPED_TRACE(name + " " + road.name);
      const std::string target = dir_.file(std::string("out-") + road.name + "-" + name + ".png");
      const ChildRun run = RunLimited([&] { return road.call(source, target); }, kOneGigabyte, kCpuSecondsLimit);
      ASSERT_TRUE(run.exited) << "killed by signal " << -run.result;
      if (road.mustFail) {
        EXPECT_NE(run.result, 0);
        EXPECT_FALSE(fs::exists(target));
      }
      // memory for the claimed size is never committed
      EXPECT_LT(run.residentGrowth, uint64_t{128} << 20);
      EXPECT_LT(run.cpuSeconds, kCpuSecondsAllowed);
    }
  }
}

TEST_F(QlpvlExports, HostileFilesAndOptionsEndInTimeWithinTheLimit) {
  auto base64 = [&](const std::string& name, const std::string& text) {
    const std::string encoded = dir_.write(name + ".b64", text);
    pvl::test::CommandOutput("base64 -d '" + encoded + "' > '" + dir_.file(name) + "'");
    return dir_.file(name);
  };
  // exiv2's own guess sends this file to a parser that loops
  const std::string avif = base64("loop.avif",
                                  "gAB/IGZ0eXBhdmlAAAAAMWF2aWZtaWYxbf9hZk2HMQAA//8AbWV0YQAAAAAAAAAoaGRocgAAAAAAAAAAcGlj"
                                  "dAAAAEQAAAAAAAAAAGxpQkE=");
  // a valid RLE8 BMP of 16384 x 16384 whose data ends at once
  const std::string rle = base64("empty-rle.bmp",
                                 "Qk08AAAAAAAAADoAAAAoAAAAAEAAAABAAAABAAgAAQAAAAIAAAATCwAAEwsAAAEAAAAAAAAAAAAAAAAB");
  const std::string png = dir_.file("small.png");
  pvl::test::CommandOutput("convert '" + dir_.write("s.ppm", PpmPicture(23, 17)) + "' '" + png + "'");
  const std::string longText = "WRITETEXT:4,DejaVu Sans,65535," + std::string(100000, 'a');
  const std::string out = dir_.file("out.png");
  const struct Case {
    const char* name;
    std::function<int()> call;
    int expected;  // the result; -1: any failure (and no target)
    uint64_t limit;
  } cases[] = {
      {"avif process", [&] { return Library().ProcessImage(avif.c_str(), out.c_str(), "SETDPI:300"); }, -1,
       kOneGigabyte},
      {"avif exif orientation", [&] { return Library().SetPVLExifOrientation(avif.c_str(), 6, ""); }, 1, kOneGigabyte},
      {"avif exif turn", [&] { return Library().RotatePVLImage(avif.c_str(), out.c_str(), 9, 0, 0, 0, ""); }, -1,
       kOneGigabyte},
      // a turn holds the picture (1 GiB as RGBA) and its turned copy
      {"rle strict guess", [&] { return Library().GuessImageFormatStrict(rle.c_str()); },
       Library().GuessImageFormat(rle.c_str()), 2 * kOneGigabyte},
      // the command fails with the pipeline's error for a command; the run goes on
      {"canvas then reflection past the caps",
       [&] {
         const int rc = Library().ProcessImage(png.c_str(), out.c_str(),
                                               "CANVASFORMATWITHCOLOR:1000,1;REFLECTION:FFFFFF,100,65535px");
         return rc == 0 && ReadLastError().number == 3030 && Dimension(out).height == 17 ? 0 : 1;
       },
       0, kOneGigabyte},
      {"text of huge glyphs", [&] { return Library().ProcessImage(png.c_str(), out.c_str(), longText.c_str()); }, 0,
       kOneGigabyte},
      {"rotate sum past the int range",
       [&] { return Library().ProcessImage(png.c_str(), out.c_str(), "ROTATE:-2147483648;ROTATE:-1"); }, 0,
       kOneGigabyte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(out);
    const ChildRun run = RunLimited(c.call, c.limit, kCpuSecondsLimit);
    ASSERT_TRUE(run.exited) << "killed by signal " << -run.result;
    if (c.expected == -1) {
      EXPECT_NE(run.result, 0);
      EXPECT_FALSE(fs::exists(out));
    } else {
      EXPECT_EQ(run.result, c.expected);
    }
    EXPECT_LT(run.cpuSeconds, kCpuSecondsAllowed);
  }
}

// A GIF of 43 bytes whose screen is 16384 x 16384, and a PNG whose header
// claims 16384 x 16384 pixels of 16-bit colour: loading either takes hundreds
// of megabytes, measuring them takes none.
TEST_F(QlpvlExports, DimensionOfHugeClaimsIsReadWithinASmallLimit) {
  const std::string gif = dir_.write("huge.gif", GifOfScreen(16384));
  ASSERT_EQ(fs::file_size(gif), 43u);
  const std::string small = dir_.file("small.png");
  pvl::test::CommandOutput("convert -size 16x16 gradient:red-blue -depth 16 -define png:bit-depth=16 "
                           "-define png:color-type=2 '" + small + "'");
  std::string png = pvl::test::ReadFileBytes(small);
  ASSERT_EQ(png.compare(12, 4, "IHDR"), 0);
  for (size_t field : {16u, 20u}) png.replace(field, 4, std::string("\0\0\x40\0", 4));
  auto crc32 = [](const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
      crc ^= byte;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  const uint32_t crc = crc32(png.substr(12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  const std::string claim = dir_.write("huge.png", png);
  for (const auto& [path, bits] : {std::pair{gif, 8}, std::pair{claim, 24}}) {
    SCOPED_TRACE(path);
    const ChildRun run = RunLimited(
        [&] {
          const ImageFacts f = Dimension(path);
          return f.result == 1 && f.width == 16384 && f.height == 16384 && f.bits == bits ? 0 : 1;
        },
        uint64_t{64} << 20, kCpuSecondsLimit);
    ASSERT_TRUE(run.exited) << "killed by signal " << -run.result;
    EXPECT_EQ(run.result, 0);
    EXPECT_LT(run.residentGrowth, uint64_t{32} << 20);
  }
}
