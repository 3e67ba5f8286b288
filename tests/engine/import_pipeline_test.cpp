/*
 * End-to-end tests of CImportEngine::RunImport. Each test writes a source picture with
 * CImageObject into its own TempDir, runs the engine, and checks the return code, the import file
 * path, the files left on disk and the log lines. The engine is run either directly with
 * PROCESSIMAGE, or through RunEngine on a note-store document from the fixture. RunEngine keeps
 * the call order the engine is driven in: kit type, database, ParseImportOptions, RunImport, then
 * the getters. Tests share no state, except that one test changes the process's current folder and
 * restores it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/import_engine.h"
#include "tests/engine/notes_document_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A small colour image written by our own writer.
std::string WriteImage(const pvl::test::TempDir& dir, const std::string& name, int32_t code, uint32_t width = 40,
                       uint32_t height = 30) {
  // Allocate returns 0 on success; 24 bits per pixel gives a colour buffer of width x height
  // pixels.
  CImageObject image;
  EXPECT_EQ(image.Allocate(width, height, 24), 0);
  uint8_t* p = image.GetPixels();
  // Each byte gets i*7 truncated to 8 bits, so the picture is not blank: byte 40 holds 280 - 256 =
  // 24.
  for (size_t i = 0; i < image.GetBufferSize(); ++i) p[i] = static_cast<uint8_t>(i * 7);
  // The GIF path needs an 8-bit palette picture, so the 24-bit buffer is converted before Save.
  if (code == CImageObject::kGif) {
    EXPECT_EQ(image.ConvertTo8Bit(nullptr, 0), 0);
  }
  const std::string path = dir.file(name);
  // The file name is streamed with the failure so a failed save shows which picture it was.
  EXPECT_EQ(image.Save(path, code), 0) << name;
  return path;
}

// Names are sorted so comparisons with literal vectors don't depend on the order of the directory
// iteration; subfolders are listed by name only, not entered.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Lines of an engine log file without their time stamp; CR LF checked.
std::vector<std::string> LogFileTexts(const std::string& path) {
  // The raw bytes are read so that the CR LF line ends can be checked; a text-mode reader would
  // hide them.
  std::string bytes = pvl::test::ReadFileBytes(path);
  std::vector<std::string> texts;
  size_t start = 0;
  // Each line runs up to the next CR LF, and start moves past those two bytes; a final piece with
  // no CR LF is never turned into a line.
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = bytes.substr(start, end - start);
    // The stamp is 24 characters: 4 + 1 + 2 + 1 + 2 + 1 + 2 + 1 + 2 + 1 + 2 + 1 + 3 for the date
    // and time, and a trailing space, all dropped from the returned text.
    EXPECT_TRUE(std::regex_match(line.substr(0, 24), std::regex(R"(\d{4}-\d\d-\d\dT\d\d\.\d\d\.\d\d\.\d{3} )")))
        << line;
    texts.push_back(line.substr(24));
  }
  // start reaches the file size only when the file ends right after a CR LF, so trailing bytes
  // without a line end fail here.
  EXPECT_EQ(start, bytes.size());
  return texts;
}

// Both codes start at -1, but RunEngine always overwrites them with the engine's return values.
struct RunResult {
  int parse = -1;
  int result = -1;
  std::string importFile;
  std::vector<std::string> logLines;
};

// Runs on a document of a note-store database unless PROCESSIMAGE is given.
RunResult RunEngine(const std::string& source, const std::string& options) {
  RunResult run;
  pvl::test::NotesDocument document;
  CImportEngine engine;
  engine.SetKitType(2);  // no error boxes in tests
  engine.SetDatabase("", document.database());
  const int32_t noteId = static_cast<int32_t>(document.noteId());
  // Parsing and running get the same note id, UNID and replica id from the fixture, so both steps
  // refer to one document.
  run.parse = engine.ParseImportOptions(noteId, document.noteIdText(), document.unid(), options,
                                        document.replicaIdText(), "");
  run.result = engine.RunImport(source, "Body", noteId, document.noteIdText(), document.unid(),
                                document.replicaIdText(), "");
  // These are read after RunImport, while the engine still holds the run's state.
  run.importFile = engine.GetImportFilePath();
  engine.GetLogLines(run.logLines);
  return run;
}

// The engine lives in an inner block, so it is destroyed before the log file is read below.
TEST(RunImport, ProcessImageLoadsRunsThePassesSavesAndLogsEachStep) {
  pvl::test::TempDir dir;
  const std::string source = WriteImage(dir, "photo.png", CImageObject::kPng);
  fs::create_directory(dir.path() / "out");
  const std::string target = dir.file("out/result.png");
  const std::string log = dir.file("run.log");
  // The expected log starts with the SETLOGFILENAME registration, so SETLOGLEVEL's own
  // registration does not appear in the file.
  const std::string options = "SETLOGLEVEL:5;SETLOGFILENAME:" + log + ";PROCESSIMAGE:" + target;

  RunResult run;
  {
    CImportEngine engine;
    engine.SetKitType(2);
    run.parse = engine.ParseImportOptions(0, "", "", options, "", "");
    run.result = engine.RunImport(source, "", 0, "", "", "", "");
    // The target is named .png, but the import file is written beside it with a .jpg name, as the
    // engine converts it to JPEG.
    EXPECT_EQ(engine.GetImportFilePath(), dir.file("out/result.jpg"));  // beside the target, as JPEG
    EXPECT_EQ(engine.GetImportWidth(), 40);
    EXPECT_EQ(engine.GetImportHeight(), 30);
    EXPECT_EQ(engine.GetImportTypeName(), "JPG");
    EXPECT_EQ(engine.GetOriginalFilePath(), source);
  }
  EXPECT_EQ(run.parse, 0);
  EXPECT_EQ(run.result, 0);
  // The saved file is checked by its content, not just by its extension.
  EXPECT_EQ(CImageObject::GuessFileType(dir.file("out/result.jpg")), CImageObject::kJpg);
  const std::vector<std::string> expected = {
      " Import Option 'SETLOGFILENAME' registered with parameters '" + log + "'",
      " Import Option 'PROCESSIMAGE' registered with parameters '" + target + "'",
      " Import option parsing: Finish",
      " ProcessImage is specified. No embedding (=Notes embedded image) of image will be performed.",
      " Prepare to load image '" + source + "'.",
      " Original image loaded. Type=5, X=40, Y=30, BitDepth=24.",
      " Process Import Option Commands - PASS 1: Start",
      " Process Import Option Commands - PASS 1: Finish",
      " Process Import Option Commands - PASS 2: Start",
      " Process Import Option Commands - PASS 2: Finish",
      " Saved intermediate image.",
      // the source's metadata was read, so pass 3 runs
      " Process Import Option Commands - PASS 3: Start",
      " Process Import Option Commands - PASS 3: Finish",
      " ProcessImage is specified. No embedding (=Notes embedded image) of image will be performed.",
  };
  EXPECT_EQ(LogFileTexts(log), expected);
  // No Base64 or DXL work file is made in a processing run.
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"out", "photo.png", "run.log"}));
}

TEST(RunImport, GifStaysGifEverythingElseBecomesJpeg) {
  pvl::test::TempDir dir;
  struct Case {
    const char* name;
    int32_t code;
    const char* importName;
    int32_t importCode;
  } cases[] = {
      {"a.gif", CImageObject::kGif, "a.gif", CImageObject::kGif},
      {"b.bmp", CImageObject::kBmp, "b.jpg", CImageObject::kJpg},
      {"c.tif", CImageObject::kTif, "c.jpg", CImageObject::kJpg},
  };
  fs::create_directory(dir.path() / "work");
  for (const Case& c : cases) {
    const std::string source = WriteImage(dir, c.name, c.code);
    // WORKINGPATH and PROCESSIMAGE both point into work, so the expected import path can be built
    // from the case's importName.
    RunResult run = RunEngine(source, "WORKINGPATH:" + dir.file("work") + ";PROCESSIMAGE:" + dir.file(std::string("work/") + c.name));
    EXPECT_EQ(run.result, 0) << c.name;
    EXPECT_EQ(run.importFile, dir.file(std::string("work/") + c.importName));
    EXPECT_EQ(CImageObject::GuessFileType(run.importFile), c.importCode) << c.name;
  }
}

// The % sequence in the name must appear unchanged in the error text below.
TEST(RunImport, MissingSourceIsReportedAndReturned) {
  pvl::test::TempDir dir;
  const std::string missing = dir.file("nothing%s.jpg");
  RunResult run = RunEngine(missing, "WORKINGPATH:" + dir.str() + ";PROCESSIMAGE:" + dir.file("x.jpg"));
  EXPECT_EQ(run.result, 3035);
  ASSERT_FALSE(run.logLines.empty());
  EXPECT_EQ(run.logLines.back(),
            "ERROR 3035: The specified input file '" + missing + "' was not found! No image has been imported.");
  // The source was never written, and the run leaves nothing behind in the folder.
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

TEST(RunImport, LoadFailureReturnsTheKitCode) {
  pvl::test::TempDir dir;
  // The file has a .jpg name, but its body can't be loaded as an image, so loading fails after the
  // source is found.
  const std::string source = dir.write("broken.jpg", std::string("\xFF\xD8\xFF\xE0 not really a jpeg"));
  fs::create_directory(dir.path() / "work");
  RunResult run = RunEngine(source, "WORKINGPATH:" + dir.file("work"));
  // Only a non-zero code is required here; the log line below carries the engine's 3036 text with
  // the kit's reason.
  EXPECT_NE(run.result, 0);
  EXPECT_TRUE(FilesIn(dir.path() / "work").empty());
  // This run's reason is reported, with the kit's text.
  ASSERT_FALSE(run.logLines.empty());
  EXPECT_EQ(run.logLines.back(), "ERROR 3036: The input file '" + source +
                                     "' could not be read as an image (bad JPG file). No image has been imported.");
}

// The target's folder does not exist, so the save fails with 1001. The log names the .jpg path the
// engine tried, and the system's reason with a trailing newline.
TEST(RunImport, FailedSaveGives1001AndNoEmbedding) {
  pvl::test::TempDir dir;
  const std::string source = WriteImage(dir, "p.png", CImageObject::kPng);
  const std::string target = dir.file("no/such/folder/p.png");
  RunResult run = RunEngine(source, "PROCESSIMAGE:" + target);
  EXPECT_EQ(run.result, 1001);
  ASSERT_FALSE(run.logLines.empty());
  EXPECT_EQ(run.logLines.back(), "ERROR 3032: ERROR!!! SaveImage of " + dir.file("no/such/folder/p.jpg") +
                                     " failed rc=1001: No such file or directory\n");

  // In a run on a document the failed save leads to 3034 and the rollback.
  RunResult onDocument = RunEngine(source, "WORKINGPATH:" + dir.file("missing"));
  EXPECT_EQ(onDocument.result, 1001);
  ASSERT_GE(onDocument.logLines.size(), 2u);
  // rfind with position 0 is a prefix test: it returns 0 only when the line starts with the 3032
  // tag.
  EXPECT_EQ(onDocument.logLines[onDocument.logLines.size() - 2].rfind("ERROR 3032: ", 0), 0u);
  EXPECT_EQ(onDocument.logLines.back(), "ERROR 3034: The import of image '" + source +
                                            "' was NOT successful. Original data will be restored. Please check "
                                            "the log field for details!");
  // The rollback does not create the missing work folder.
  EXPECT_FALSE(fs::exists(dir.file("missing")));
}

// The source sits in the working folder itself, so the import file gets a _1 suffix rather than
// the source's name, and the source bytes stay unchanged.
TEST(RunImport, ImportFileOfADocumentRunNeverIsTheSource) {
  pvl::test::TempDir dir;
  const std::string source = WriteImage(dir, "photo.jpg", CImageObject::kJpg);
  const std::string before = pvl::test::ReadFileBytes(source);
  RunResult run = RunEngine(source, "WORKINGPATH:" + dir.str() + ";SETLOGLEVEL:2");
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.importFile, dir.file("photo_1.jpg"));
  EXPECT_EQ(pvl::test::ReadFileBytes(source), before);
  // At log level 2, the last line kept is the load's own message.
  EXPECT_EQ(run.logLines.back(), "LoadImage OK");
  EXPECT_FALSE(fs::exists(dir.file("QLPVL.B64")));
}

// A forced name keeps only its last path part and gets .jpg appended, so ../../escape and /etc/x
// both end up inside work.
TEST(RunImport, ForcedImportNameStaysInTheWorkFolder) {
  pvl::test::TempDir dir;
  const std::string source = WriteImage(dir, "p.png", CImageObject::kPng);
  fs::create_directory(dir.path() / "work");
  struct Case {
    const char* forced;
    const char* importName;
  } cases[] = {{"Holiday", "Holiday.jpg"}, {"../../escape", "escape.jpg"}, {"/etc/x", "x.jpg"}};
  for (const Case& c : cases) {
    RunResult run = RunEngine(source, "WORKINGPATH:" + dir.file("work") + ";FORCEIMPORTFILENAME:" + c.forced);
    EXPECT_EQ(run.result, 0) << c.forced;
    EXPECT_EQ(run.importFile, dir.file(std::string("work/") + c.importName)) << c.forced;
  }
}

}  // namespace

namespace {

// With STRICTIMAGEVERIFICATION:1, a text file named .jpg is refused with 2002 before anything is
// written to work. A real PNG run the same way still imports.
TEST(RunImport, StrictVerificationRefusesWhatIsNoImage) {
  pvl::test::TempDir dir;
  const std::string fake = dir.write("fake.jpg", "just some text, not a picture");
  fs::create_directory(dir.path() / "work");
  RunResult run = RunEngine(fake, "WORKINGPATH:" + dir.file("work") + ";STRICTIMAGEVERIFICATION:1");
  EXPECT_EQ(run.result, 2002);
  EXPECT_EQ(run.logLines.back(), "ERROR 2002: Strict Image Verification is active and the specified input file '" +
                                     fake + "' is NOT a valid image file! No image has been imported.");
  EXPECT_TRUE(FilesIn(dir.path() / "work").empty());

  const std::string real = WriteImage(dir, "real.png", CImageObject::kPng);
  EXPECT_EQ(RunEngine(real, "WORKINGPATH:" + dir.file("work") + ";STRICTIMAGEVERIFICATION:1").result, 0);
}

// A bare file name is resolved against the current folder. The folder is changed for the whole
// process, so it is restored right after the run.
TEST(RunImport, SourceWithoutAFolderIsFoundInTheCurrentFolder) {
  pvl::test::TempDir dir;
  WriteImage(dir, "photo.png", CImageObject::kPng);
  fs::create_directory(dir.path() / "work");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  RunResult run = RunEngine("photo.png", "WORKINGPATH:" + dir.file("work"));
  fs::current_path(previous);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.importFile, dir.file("work/photo.jpg"));
}

}  // namespace

namespace {

// SETDPI:150 is written into the saved file; reloading the import file reads 150 back for both
// axes.
TEST(RunImport, SetDpiGoesIntoTheSavedImage) {
  pvl::test::TempDir dir;
  const std::string source = WriteImage(dir, "p.png", CImageObject::kPng);
  RunResult run = RunEngine(source, "SETDPI:150;PROCESSIMAGE:" + dir.file("out.png"));
  ASSERT_EQ(run.result, 0);
  CImageObject saved;
  ASSERT_EQ(saved.Load(run.importFile), 0);
  EXPECT_EQ(saved.GetFileXResolution(), 150u);
  EXPECT_EQ(saved.GetFileYResolution(), 150u);
}

}  // namespace
