// The Notes road end to end: ImportImage, AttachImage and ImportImageAsResource
// called through dlopen of the built engine library, on note-store databases.
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "image/image_object.h"
#include "notes/image_resource_database.h"
#include "notes/lotus_notes_profile.h"
#include "notes/notes_utilities.h"
#include "platform/metadata/metadata_library.h"
#include "platform/notes/dxl_export.h"
#include "platform/notes/store.h"
#include "tests/engine/notes_document_fixture.h"

namespace {

namespace fs = std::filesystem;

using ImportImageFn = int (*)(const char*, const char*, const char*, const char*, const char*, const char*);
using ImportImageAsResourceFn = int (*)(const char*, const char*, const char*, const char*, int, int, const char*,
                                        const char*, const char*);

// Resolves the three engine entry points once from the shared library. Each pointer stays null if
// the library fails to load or the symbol is missing; SetUp checks only ImportImage, so a test
// that calls another pointer relies on it having resolved as well.
struct Exports {
  void* handle = nullptr;
  ImportImageFn ImportImage = nullptr;
  ImportImageFn AttachImage = nullptr;
  ImportImageAsResourceFn ImportImageAsResource = nullptr;
  Exports() {
    // RTLD_NOW binds every undefined symbol at load time, so a missing dependency makes dlopen
    // fail here rather than at the first call. RTLD_LOCAL keeps the library's symbols out of the
    // global namespace. On failure the constructor returns early and SetUp reports dlerror().
    handle = ::dlopen(PVL_BIN_DIR "/libqlpvl.so", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    // AttachImage has the same six-string signature as ImportImage, so it is cast to the same
    // pointer type.
    ImportImage = reinterpret_cast<ImportImageFn>(::dlsym(handle, "ImportImage"));
    AttachImage = reinterpret_cast<ImportImageFn>(::dlsym(handle, "AttachImage"));
    // From the calls below, the argument order is server, database, UNID, resource name, width,
    // height, field, source and options.
    ImportImageAsResource = reinterpret_cast<ImportImageAsResourceFn>(::dlsym(handle, "ImportImageAsResource"));
  }
};

// A function-local static is built once, on first use, and C++11 makes that initialisation
// thread-safe. Every test, the concurrent threads and the forked child therefore share one loaded
// library.
const Exports& Library() {
  static Exports exports;
  return exports;
}

// Returns bare file names in directory-iterator order, which is unspecified, so callers either
// sort the list or only test it for emptiness. directory_iterator throws if the folder does not
// exist.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// A JPEG (or GIF) of the size with some colour, optionally with IPTC and EXIF.
std::string WriteImage(const std::string& path, int32_t code, uint32_t width, uint32_t height,
                       bool metadata = false) {
  // Allocates a 24-bit image of the requested size. The loop below fills each byte with
  // (i*7)^(i>>9) so the picture is not flat colour. For example, byte 1 becomes 7, and byte 512
  // becomes 3584^1, which keeps the low byte 0x01.
  CImageObject image;
  EXPECT_EQ(image.Allocate(width, height, 24), 0);
  uint8_t* p = image.GetPixels();
  for (size_t i = 0; i < image.GetBufferSize(); ++i) p[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  // GIF holds indexed colour of at most 8 bits, so the 24-bit buffer is reduced before Save writes
  // the GIF.
  if (code == CImageObject::kGif) {
    EXPECT_EQ(image.ConvertTo8Bit(nullptr, 0), 0);
  }
  EXPECT_EQ(image.Save(path, code), 0);
  // The metadata is merged into the saved file in place, because source and destination are the
  // same path. The EXIF and IPTC handles and the session are destroyed after the merge. Each put
  // and the merge are expected to return 1.
  if (metadata) {
    HPVLSESSION session = cNewSession();
    HPVLEXIF exif = cNewEXIF();
    HPVLIPTC iptc = cNewIPTC();
    EXPECT_EQ(cEXIF_PutImageDescription(exif, u"Sunset"), 1);
    EXPECT_EQ(cIPTC_PutHeadline(iptc, u"Beach"), 1);
    EXPECT_EQ(cIPTC_PutKeyword(iptc, 0, u"sea"), 1);
    std::u16string message;
    EXPECT_EQ(cMergeMetadata(path.c_str(), path.c_str(), exif, iptc, &message), 1);
    cDestroyEXIF(exif);
    cDestroyIPTC(iptc);
    cDestroySession(session);
  }
  return path;
}

// A document of a fresh database, a work folder and the call.
class NotesRoad : public ::testing::Test {
 protected:
  // Stops the test with the dlerror text if the library or ImportImage did not resolve. The
  // 1000x500 default source is why so many expectations below look for height='500px'
  // width='1000px'.
  void SetUp() override {
    ASSERT_NE(Library().ImportImage, nullptr) << ::dlerror();
    work_ = document_.dir().file("work");
    fs::create_directories(work_);
    jpeg_ = WriteImage(document_.dir().file("photo.jpg"), CImageObject::kJpg, 1000, 500);
  }

  // An empty source means the default JPEG. The caller's options follow a fixed prefix, so
  // Import("SETLOGLEVEL:5") sends "WORKINGPATH:<work>;DISABLEERRORDIALOG:1;SETLOGLEVEL:5", and
  // empty options leave a trailing ';'. The first argument is always the empty string.
  int Import(const std::string& options, const std::string& source = "", const std::string& field = "Body") {
    return Library().ImportImage("", document_.database().c_str(), document_.unid().c_str(), field.c_str(),
                                 (source.empty() ? jpeg_ : source).c_str(),
                                 ("WORKINGPATH:" + work_ + ";DISABLEERRORDIALOG:1;" + options).c_str());
  }

  // The document as DXL, readable rich text.
  std::string Dxl() const {
    // Reads the note straight from the store rather than through the engine. Only the document's
    // own note is exported, and each chunk the exporter emits is appended to out.
    std::shared_ptr<pvl::notes::Store> store;
    EXPECT_EQ(pvl::notes::Store::Open(document_.database(), &store), NOERROR);
    pvl::notes::ExportSettings settings;
    std::string out;
    EXPECT_EQ(pvl::notes::ExportDxl(*store, pvl::notes::ExportScope::kNotes, {document_.noteId()}, settings,
                                    [&](std::string_view b) { out.append(b); }, nullptr),
              NOERROR);
    return out;
  }

  // Returns "(none)" for an absent item, so tests can check for absence with a plain string
  // comparison.
  std::string Item(const std::string& name) const {
    auto items = document_.Items();
    auto it = items.find(name);
    return it == items.end() ? std::string("(none)") : it->second;
  }

  pvl::test::NotesDocument document_;
  std::string work_;
  std::string jpeg_;
};

// Body is the default field, and the default source is the 1000x500 JPEG.
TEST_F(NotesRoad, JpegIntoTheBodyOfADocumentWithoutForm) {
  auto before = document_.Items();
  ASSERT_EQ(Import("SETLOGLEVEL:5"), 0);
  auto after = document_.Items();

  // The other items are as they were; Body holds the picture at its size.
  for (const auto& [name, value] : before) {
    // Body is skipped because the import replaces it. Every other item must keep its exact type,
    // flags and text.
    if (name != "Body") {
      EXPECT_EQ(after[name], value) << name;
    }
  }
  const std::string dxl = Dxl();
  // The picture element carries the source's own size. substr only limits how much DXL a failure
  // prints.
  EXPECT_NE(dxl.find("<picture height='500px' width='1000px'><jpeg>"), std::string::npos) << dxl.substr(0, 2000);
  // The fixture's body text is gone, which shows the picture replaced the field's content rather
  // than being added to it.
  EXPECT_EQ(dxl.find("Body text"), std::string::npos);
  // The fixture document was created with an empty form name, so no form attribute may appear.
  EXPECT_EQ(dxl.find("form="), std::string::npos);

  // The run's lines are in the log item; no work file is left.
  const std::string log = Item("QLPVL_Log");
  // rfind with position 0 is a starts-with test: the log item's text must begin with the "Build "
  // line, after the fixture's "type|flags|" prefix.
  EXPECT_EQ(log.rfind("1281|8|Build ", 0), 0u) << log;
  EXPECT_NE(log.find("Current document analyse: Start"), std::string::npos);
  EXPECT_NE(log.find("DXL Import File: Finish,  Return code=0"), std::string::npos);
  EXPECT_NE(log.find("LoadImage OK"), std::string::npos);
  // With no LEAVE options, the run leaves no work files behind.
  EXPECT_TRUE(FilesIn(work_).empty());

  // A second run replaces the log item with its own lines.
  ASSERT_EQ(Import("SETLOGLEVEL:2"), 0);
  // At log level 2 only one line survives, and it replaces the previous run's log item instead of
  // adding to it.
  EXPECT_EQ(Item("QLPVL_Log"), "1281|8|LoadImage OK");
  ASSERT_EQ(Import("DISABLELOG:1"), 0);
  // DISABLELOG removes the log item entirely rather than emptying it.
  EXPECT_EQ(Item("QLPVL_Log"), "(none)");
}

// The source is 1000x500, a 2:1 ratio. For 400,0 the height becomes 400*500/1000 = 200. For ,100
// the width becomes 200. For 300,300 the width is the binding side, giving 300x150. For "400," the
// test expects the original size.
TEST_F(NotesRoad, DisplayedSizeGifAndReplace) {
  struct Case {
    std::string options;
    std::string expected;
  } cases[] = {
      {"OUTPUTSIZE:400,0", "<picture height='200px' width='400px'><jpeg>"},
      {"OUTPUTSIZE:,100", "<picture height='100px' width='200px'><jpeg>"},
      {"OUTPUTSIZE:300,300", "<picture height='150px' width='300px'><jpeg>"},
      {"OUTPUTSIZE:400,", "<picture height='500px' width='1000px'><jpeg>"},  // no usable box
  };
  // Every case imports into the same Body again. Dxl() therefore shows only the latest picture,
  // and each case's expected size is checked against that one.
  for (const Case& c : cases) {
    ASSERT_EQ(Import(c.options), 0) << c.options;
    EXPECT_NE(Dxl().find(c.expected), std::string::npos) << c.options;
  }

  // A 60x40 GIF source yields a gif element at its own size instead of a jpeg.
  const std::string gif = WriteImage(document_.dir().file("anim.gif"), CImageObject::kGif, 60, 40);
  ASSERT_EQ(Import("", gif), 0);
  EXPECT_NE(Dxl().find("<picture height='40px' width='60px'><gif>"), std::string::npos);

  // An import that replaces the note carries the document's other items.
  const std::string subject = Item("Subject");
  // Subject is read before the replacing import so its stored type, flags and text can be compared
  // exactly afterwards.
  ASSERT_EQ(Import("DXLIMPORTUSEREPLACE:1"), 0);
  EXPECT_EQ(Item("Subject"), subject);
  EXPECT_NE(Dxl().find("<picture height='500px' width='1000px'><jpeg>"), std::string::npos);
}

// A second document is built with the form Memo and the token in its body. Its constructor points
// the INI variable at this document's own scratch folder. This call passes "local" as the first
// argument and omits DISABLEERRORDIALOG.
TEST_F(NotesRoad, ReplaceWithVariablePutsThePictureInPlaceOfTheText) {
  pvl::test::NotesDocument document("Memo", "Before [[PICTURE]] after");
  const std::string options = "WORKINGPATH:" + work_ + ";REPLACEWITHVARIABLE:[[PICTURE]]";
  ASSERT_EQ(Library().ImportImage("local", document.database().c_str(), document.unid().c_str(), "Body",
                                  jpeg_.c_str(), options.c_str()),
            0);
  std::shared_ptr<pvl::notes::Store> store;
  ASSERT_EQ(pvl::notes::Store::Open(document.database(), &store), NOERROR);
  std::string dxl;
  pvl::notes::ExportDxl(*store, pvl::notes::ExportScope::kNotes, {document.noteId()}, {},
                        [&](std::string_view b) { dxl.append(b); }, nullptr);
  // The three positions prove the order: the text before the token, then the picture, then the
  // text after it. This shows the picture took the token's place.
  const size_t before = dxl.find("Before ");
  const size_t picture = dxl.find("<picture height='500px' width='1000px'><jpeg>");
  const size_t after = dxl.find(" after");
  ASSERT_NE(before, std::string::npos) << dxl.substr(0, 3000);
  ASSERT_NE(picture, std::string::npos);
  ASSERT_NE(after, std::string::npos);
  EXPECT_LT(before, picture);
  EXPECT_LT(picture, after);
  // The token itself must be gone from the note.
  EXPECT_EQ(dxl.find("[[PICTURE]]"), std::string::npos);
  // The Memo form attribute must survive the import.
  EXPECT_NE(dxl.find("form='Memo'"), std::string::npos);
  EXPECT_NE(document.Items()["Subject"].find("Holiday"), std::string::npos);
}

TEST_F(NotesRoad, PostStepItemsAndAttachments) {
  // An 80x60 JPEG carrying an EXIF description and an IPTC headline and keyword, written by
  // WriteImage's metadata branch.
  const std::string source = WriteImage(document_.dir().file("meta.jpg"), CImageObject::kJpg, 80, 60, true);
  ASSERT_EQ(Import("PROCESSTIMEFIELD:Seconds;EXTRACTIPTCTOFIELD:Meta,BOTH;EXTRACTEXIFTOFIELD:Exif;"
                   "ATTACHORIGINALFILE:Originals;ATTACHIMPORTFILE:Imports;"
                   "ATTACHPREVIEWFILE:Small,Previews,40,30;SETWEBGRABLOGONUSER:jo,TopSecret1,acme;SETLOGLEVEL:5",
                   source),
            0);
  auto items = document_.Items();
  // The Seconds item must carry the type and flags shown. Its value starts after that
  // six-character prefix and must parse as a non-negative number.
  EXPECT_EQ(items["Seconds"].rfind("769|8|", 0), 0u);
  EXPECT_GE(std::stod(items["Seconds"].substr(6)), 0.0);
  // With BOTH, IPTC fields go into one combined item, in lines such as "Headline|Beach", and also
  // into per-field items named Meta_<field>.
  EXPECT_NE(items["Meta"].find("Headline|Beach"), std::string::npos) << items["Meta"];
  EXPECT_EQ(items["Meta_Headline"], "1281|8|Beach");
  EXPECT_EQ(items["Meta_Keyword"].rfind("1281|8|sea", 0), 0u) << items["Meta_Keyword"];
  EXPECT_NE(items["Exif"].find("Sunset"), std::string::npos) << items["Exif"];
  // Without a mode, EXIF goes only into the combined Exif item; no per-field item is made.
  EXPECT_EQ(items.count("Exif_ImageDescription"), 0u);
  // Secrets never reach the log item.
  EXPECT_EQ(items["QLPVL_Log"].find("TopSecret1"), std::string::npos);

  const std::string dxl = Dxl();
  // The original, the imported copy and the preview are each attached in the item named by their
  // option. The preview takes the name Small.jpg, which PreviewFilename records.
  EXPECT_NE(dxl.find("<item name='Originals'"), std::string::npos);
  EXPECT_NE(dxl.find("<item name='Imports'"), std::string::npos);
  EXPECT_NE(dxl.find("meta.jpg"), std::string::npos);
  EXPECT_NE(dxl.find("<item name='Previews'"), std::string::npos);
  EXPECT_NE(dxl.find("Small.jpg"), std::string::npos);
  EXPECT_EQ(items["PreviewFilename"], "1281|8|Small.jpg");
  // The picture in Body keeps this source's 80x60 size.
  EXPECT_NE(dxl.find("<picture height='60px' width='80px'><jpeg>"), std::string::npos);
  EXPECT_TRUE(FilesIn(work_).empty());

  // Per-line items only; the LEAVE options keep their files.
  ASSERT_EQ(Import("EXTRACTIPTCTOFIELD:Only,X;LEAVEIMPORTFILE:1;LEAVEDXLIMPORT:1", source), 0);
  // Mode X gives per-field items only, so the combined Only item is absent while Only_Headline
  // holds the headline.
  items = document_.Items();
  EXPECT_EQ(items.count("Only"), 0u);
  EXPECT_EQ(items["Only_Headline"], "1281|8|Beach");
  // FilesIn order is unspecified, hence the sort. LEAVEIMPORTFILE keeps the import copy under the
  // source's name, and LEAVEDXLIMPORT keeps the import DXL.
  std::vector<std::string> left = FilesIn(work_);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"QLPVLImport.dxl", "meta.jpg"}));

  // No mode after the field name gives only the combined item.
  ASSERT_EQ(Import("EXTRACTIPTCTOFIELD:Single", source), 0);
  items = document_.Items();
  EXPECT_NE(items["Single"].find("Headline|Beach"), std::string::npos);
  EXPECT_EQ(items.count("Single_Headline"), 0u);
}

// DISABLELOG keeps the run from writing a log item. The whole item map can then equal the snapshot
// after a failure, since the log is still written when a call fails.
TEST_F(NotesRoad, FailedRunsLeaveTheDocumentAsItWas) {
  const auto before = document_.Items();
  // A missing source.
  EXPECT_EQ(Import("DISABLELOG:1", document_.dir().file("missing.jpg")), 3035);
  // The status expected for a missing source is 3035, and the document must be unchanged.
  EXPECT_EQ(document_.Items(), before);
  EXPECT_TRUE(FilesIn(work_).empty());

  // A DXL import that fails, rolled back: a field name that is no UTF-8
  // text leaves the import DXL not well-formed.
  const int result = Import("DISABLELOG:1", "", "Body\xFF");
  EXPECT_EQ(result, static_cast<int>(ERR_DXL_IMPORT));
  // The failed DXL import is rolled back, so every item is as it was and no work file remains.
  EXPECT_EQ(document_.Items(), before);
  EXPECT_TRUE(FilesIn(work_).empty());

  // The log item tells what happened.
  EXPECT_NE(Import("", document_.dir().file("missing.jpg")), 0);
  // Without DISABLELOG, the same failure is recorded in the log item with its status.
  EXPECT_NE(Item("QLPVL_Log").find("ERROR 3035"), std::string::npos);
}

TEST_F(NotesRoad, RefusedCallsChangeNeitherTheDocumentNorAnyFile) {
  // A file that PROCESSIMAGE names, beside the source and as the source.
  const std::string victim = document_.dir().write("victim.jpg", "user data");
  // The source's bytes are captured so each case can prove the source was not rewritten, including
  // when PROCESSIMAGE names the source itself.
  const std::string sourceBytes = pvl::test::ReadFileBytes(jpeg_);
  const auto before = document_.Items();
  const std::string processVictim = "PROCESSIMAGE:" + victim;
  const std::string processSource = "PROCESSIMAGE:" + jpeg_;
  // Each case wraps one entry point in a std::function, so one loop can check the same outcome for
  // every call.
  struct Case {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"ImportImage, PROCESSIMAGE", [&] { return Import(processVictim); }},
      {"ImportImage, PROCESSIMAGE on the source", [&] { return Import(processSource); }},
      {"ImportImage, no field", [&] { return Import("", "", ""); }},
      {"AttachImage, PROCESSIMAGE",
       [&] {
         // AttachImage is given only WORKINGPATH plus the PROCESSIMAGE option, with none of
         // Import's other defaults.
         return Library().AttachImage("", document_.database().c_str(), document_.unid().c_str(), "Body",
                                      jpeg_.c_str(), ("WORKINGPATH:" + work_ + ";" + processVictim).c_str());
       }},
      {"AttachImage, no field",
       [&] {
         return Library().AttachImage("", document_.database().c_str(), document_.unid().c_str(), "", jpeg_.c_str(),
                                      ("WORKINGPATH:" + work_).c_str());
       }},
      {"ImportImageAsResource, PROCESSIMAGE",
       [&] {
         return Library().ImportImageAsResource("", document_.database().c_str(), document_.unid().c_str(), "Pic", 20,
                                                20, "Body", jpeg_.c_str(),
                                                ("WORKINGPATH:" + work_ + ";" + processVictim).c_str());
       }},
  };
  for (const Case& c : cases) {
    // Every refused call must return 2001 and leave the items, the named file, the source and the
    // work folder exactly as they were.
    EXPECT_EQ(c.call(), 2001) << c.what;
    EXPECT_EQ(document_.Items(), before) << c.what;
    EXPECT_EQ(pvl::test::ReadFileBytes(victim), "user data") << c.what;
    EXPECT_EQ(pvl::test::ReadFileBytes(jpeg_), sourceBytes) << c.what;
    EXPECT_TRUE(FilesIn(work_).empty()) << c.what;
  }
  // After all cases, the database must hold no image resource, which covers the
  // ImportImageAsResource case.
  document_.With([&](LNDatabase& db, LNDocument&) {
    LNImageResourceArray images;
    db.GetImages(&images);
    EXPECT_EQ(images.GetCount(), 0);
  });
}

TEST_F(NotesRoad, FilesInTheWorkFolderThatTheRunDidNotMakeStayAsTheyWere) {
  // The user's files, named as the run names its own work files.
  const std::string png = WriteImage(document_.dir().file("pic.png"), CImageObject::kPng, 40, 30);
  // Each name is one the run could pick for its own work files. photo.jpg is the default source,
  // pic.jpg the converted PNG, mine.jpg the forced name, and the backup name uses the note ID in
  // uppercase hex. For a note ID of 0x8FA that name is QLPVL_8FA_BACKUP.dxl.
  std::map<std::string, std::string> users = {
      {"photo.jpg", "user photo"},
      {"pic.jpg", "user pic"},
      {"mine.jpg", "user mine"},
      {"QLPVL.B64", "user base64"},
      {"QLPVLImport.dxl", "user dxl"},
      {"QLPVL_" + document_.noteIdText() + "_BACKUP.dxl", "user backup"},
  };
  // Each temporary stream closes at the end of its statement, so the bytes are on disk before the
  // first run.
  for (const auto& [name, bytes] : users) std::ofstream(work_ + "/" + name, std::ios::binary) << bytes;
  // Reads every file now in the work folder and compares the whole map. Any file the run left
  // behind, or any changed byte, fails the check.
  auto userFilesIntact = [&](const std::string& when) {
    std::map<std::string, std::string> found;
    for (const std::string& name : FilesIn(work_)) found[name] = pvl::test::ReadFileBytes(work_ + "/" + name);
    EXPECT_EQ(found, users) << when;
  };
  const std::string missing = document_.dir().file("missing.jpg");
  struct Case {
    const char* what;
    std::string options, source, field;
    int result;
  } cases[] = {
      {"success", "", "", "Body", 0},
      {"PNG source", "", png, "Body", 0},
      {"forced name", "FORCEIMPORTFILENAME:mine", "", "Body", 0},
      {"failure", "", missing, "Body", 3035},
      {"rollback", "", "", "Body\xFF", static_cast<int>(ERR_DXL_IMPORT)},
  };
  // Each case runs with DISABLELOG, so success, failure and rollback are all checked against the
  // same user files.
  for (const Case& c : cases) {
    EXPECT_EQ(Import("DISABLELOG:1;" + c.options, c.source, c.field), c.result) << c.what;
    userFilesIntact(c.what);
  }
  // A kept import file takes a free name beside the user's.
  ASSERT_EQ(Import("LEAVEIMPORTFILE:1;LEAVEDXLIMPORT:1"), 0);
  // photo.jpg is taken by the user's file, so the kept copy takes the first free suffix, _1.
  // GuessFileType confirms it is a real JPEG and not the user's bytes.
  EXPECT_EQ(CImageObject::GuessFileType(work_ + "/photo_1.jpg"), CImageObject::kJpg);
  EXPECT_TRUE(fs::exists(work_ + "/QLPVLImport_1.dxl"));
  // The kept files are removed so the final check sees only the user's files.
  fs::remove(work_ + "/photo_1.jpg");
  fs::remove(work_ + "/QLPVLImport_1.dxl");
  userFilesIntact("kept files");
}

// A Base64 work file that cannot be written fails the run, and the document
// stays as it was. The write is made to fail by a file-size limit between the
// import file's size and its Base64 text's, in a child process.
TEST_F(NotesRoad, FailedBase64EncodingFailsTheRunAndLeavesTheDocument) {
  // The import file this source makes, measured on a document of its own.
  const std::string big = WriteImage(document_.dir().file("big.jpg"), CImageObject::kJpg, 1600, 1200);
  // The size of the import file is measured by importing into a separate document with
  // LEAVEIMPORTFILE, which keeps the copy as big.jpg in its own keep folder.
  off_t importSize = 0;
  {
    pvl::test::NotesDocument other;
    const std::string keep = other.dir().file("keep");
    fs::create_directories(keep);
    ASSERT_EQ(Library().ImportImage("", other.database().c_str(), other.unid().c_str(), "Body", big.c_str(),
                                    ("WORKINGPATH:" + keep + ";DISABLELOG:1;LEAVEIMPORTFILE:1").c_str()),
              0);
    // The other document's constructor pointed the INI variable at its own file, and its
    // destructor unset it. The variable is therefore set back to this fixture's INI before the
    // child runs.
    importSize = static_cast<off_t>(fs::file_size(keep + "/big.jpg"));
  }
  ::setenv("PICTAVEL_NOTES_INI", document_.iniPath().c_str(), 1);
  // An import file of over 100000 bytes keeps the gap between 7/6 and 4/3 of its size wide enough
  // to separate the two writes.
  ASSERT_GT(importSize, 100000);
  const auto before = document_.Items();

  // Only the child gets the file-size limit, so the parent can still read the document and the
  // work folder afterwards.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Ignoring SIGXFSZ makes an oversized write fail with an error instead of killing the child.
    // For a 120000-byte import file the limit is 140000: the copy fits, but its roughly
    // 160000-byte Base64 text does not. _exit skips the parent's exit handlers, and the exit code
    // carries the result.
    const rlim_t limit = static_cast<rlim_t>(importSize) * 7 / 6;  // Base64 is 4/3 of it
    const struct rlimit rl = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::_exit(Import("", big) == 2001 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child reports 0 only if the run returned 2001.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run did not fail with 2001";

  auto after = document_.Items();
  const std::string log = after["QLPVL_Log"];
  // The log must show the Base64 work file write failing and the status that follows it.
  EXPECT_NE(log.find("ERROR 3001: Error writing DXL Work File: "), std::string::npos) << log;
  EXPECT_NE(log.find("QLPVL.B64"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR 3034"), std::string::npos) << log;
  // The log item is removed from both maps because a failed run still writes it. Every other item
  // must match the snapshot.
  after.erase("QLPVL_Log");
  auto expected = before;
  expected.erase("QLPVL_Log");
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(FilesIn(work_).empty());
}

TEST_F(NotesRoad, PlaceholdersTypedIntoOtherItemsStay) {
  // Placeholder-shaped text is typed into Subject to show the engine leaves other items' text
  // alone.
  const std::string typed = "$(UNID) $(IMPORT_IMG_FILENAME) $(REPLICAID) $(IMPORT_WIDTH)";
  document_.With([&](LNDatabase&, LNDocument& doc) {
    // The DELETE_APPEND option replaces the existing Subject item rather than adding a second one.
    doc.CreateItem("Subject", LNText(LNString(typed)), kItemFlagsPlain, LNITEMOPTION_DELETE_APPEND);
    ASSERT_EQ(doc.Save(0), 0u);
  });
  const std::string subject = Item("Subject");
  ASSERT_NE(subject.find(typed), std::string::npos);

  // The fixture's "Body text" is used as the variable, so the picture replaces the whole body
  // text.
  ASSERT_EQ(Import("REPLACEWITHVARIABLE:Body text"), 0);
  EXPECT_EQ(Item("Subject"), subject);
  EXPECT_NE(Dxl().find("<picture height='500px' width='1000px'><jpeg>"), std::string::npos);
  // Attaching into a new Files item must also leave Subject's placeholders as typed.
  ASSERT_EQ(Library().AttachImage("", document_.database().c_str(), document_.unid().c_str(), "Files", jpeg_.c_str(),
                                  ("WORKINGPATH:" + work_).c_str()),
            0);
  EXPECT_EQ(Item("Subject"), subject);
  EXPECT_NE(Dxl().find("<item name='Files'"), std::string::npos);
}

TEST_F(NotesRoad, UnknownDocumentReturnsTheStatusAndMakesNoWorkFile) {
  // A well-formed 32-hex-digit UNID that names no note in the database.
  const int result = Library().ImportImage("", document_.database().c_str(), "0123456789ABCDEF0123456789ABCDEF",
                                           "Body", jpeg_.c_str(), ("WORKINGPATH:" + work_).c_str());
  EXPECT_EQ(result, ERR_NOTE_NOT_FOUND);
  EXPECT_TRUE(FilesIn(work_).empty());
  // For a database that does not exist, the test checks only that the status is non-zero and below
  // 0x10000.
  const int noDatabase = Library().ImportImage("", document_.dir().file("none.nsf").c_str(), document_.unid().c_str(),
                                               "Body", jpeg_.c_str(), ("WORKINGPATH:" + work_).c_str());
  EXPECT_NE(noDatabase, 0);
  EXPECT_LT(noDatabase, 0x10000);
  EXPECT_TRUE(FilesIn(work_).empty());
}

TEST_F(NotesRoad, ImageResourcesInTheDocumentsDatabaseAndInSideDatabases) {
  ASSERT_EQ(Import("ATTACHIMPORTFILEASRESOURCE:Pic"), 0);
  // The resource name is built from the note ID text, the given name and the extension, so the
  // test can predict what the run stores.
  const std::string name = CImageResourceDatabase::ResourceName(document_.noteIdText(), "Pic", "jpg");
  EXPECT_EQ(Item("PicFilename"), "1281|8|" + name);
  EXPECT_EQ(Item("PicWidth"), "769|8|1000");
  // No replica ID item is written when the resource lives in the document's own database.
  EXPECT_EQ(Item("PicImgResDbReplID"), "(none)");
  document_.With([&](LNDatabase& db, LNDocument&) { EXPECT_TRUE(db.ImageExists(name)); });
  EXPECT_TRUE(FilesIn(work_).empty());

  // Side databases: the first, then the second once the first holds 5000.
  ASSERT_EQ(Import("ATTACHIMPORTFILEASRESOURCE:Pic;USEIMAGERESOURCEDATABASE:PICS"), 0);
  // Side databases are numbered from 001 in the data folder that the fixture's INI names as its
  // Directory.
  const std::string first = document_.dir().file("data/PICS001.nsf");
  ASSERT_TRUE(fs::exists(first));
  {
    LNNotesSession session;
    session.Initialize(802);
    LNDatabase side;
    ASSERT_EQ(OpenNotesDatabase(session, side, "", first), 0);
    EXPECT_TRUE(side.ImageExists(name));
    const std::string small = WriteImage(document_.dir().file("small.jpg"), CImageObject::kJpg, 4, 4);
    // One resource is already in PICS001, so adding kMaxResourcesPerDatabase - 1 more fills it.
    // The next import must then go to PICS002.
    for (int i = 1; i < CImageResourceDatabase::kMaxResourcesPerDatabase; ++i) {
      LNImageResource image;
      ASSERT_EQ(side.CreateImage("fill" + std::to_string(i) + ".jpg", small, &image), 0u);
    }
    side.Close();
    session.Term(0);
  }
  ASSERT_EQ(Import("ATTACHIMPORTFILEASRESOURCE:Pic;USEIMAGERESOURCEDATABASE:PICS"), 0);
  const std::string second = document_.dir().file("data/PICS002.nsf");
  ASSERT_TRUE(fs::exists(second));
  LNNotesSession session;
  session.Initialize(802);
  LNDatabase side;
  ASSERT_EQ(OpenNotesDatabase(session, side, "", second), 0);
  EXPECT_TRUE(side.ImageExists(name));
  // A side database the run creates is titled with its number.
  EXPECT_EQ(side.GetTitle().str(), "Image Resource Database 002");
  const TIMEDATE id = side.GetReplicaID();
  char text[17];
  // The replica ID is formatted as the high word then the low word, each as 8 hex digits. That
  // gives 16 characters plus the terminator, matching the format the fixture uses for
  // replicaIdText.
  std::snprintf(text, sizeof text, "%08X%08X", id.Innards[1], id.Innards[0]);
  EXPECT_EQ(Item("PicImgResDbReplID"), std::string("1281|8|") + text);
  side.Close();
  session.Term(0);
}

TEST_F(NotesRoad, SideDatabasesAreAdoptedAgainAfterTheProfileEntryIsLost) {
  ASSERT_EQ(Import("ATTACHIMPORTFILEASRESOURCE:Pic;USEIMAGERESOURCEDATABASE:PICS"), 0);
  const std::string first = document_.dir().file("data/PICS001.nsf");
  ASSERT_TRUE(fs::exists(first));
  // NOTES.INI loses the profile's entry.
  std::string ini = pvl::test::ReadFileBytes(document_.iniPath());
  // The INI entry whose name starts PVL_PROFILE_UNID_ is located so it can be removed.
  const size_t entry = ini.find("PVL_PROFILE_UNID_");
  ASSERT_NE(entry, std::string::npos);
  // The erase runs through the '\n', and the INI uses CRLF line ends, so the whole line with its
  // "\r\n" is removed.
  ini.erase(entry, ini.find('\n', entry) + 1 - entry);
  std::ofstream(document_.iniPath(), std::ios::binary | std::ios::trunc) << ini;

  // With the entry gone, the run must find and reuse PICS001 rather than create PICS002.
  ASSERT_EQ(Import("ATTACHIMPORTFILEASRESOURCE:Pic2;USEIMAGERESOURCEDATABASE:PICS"), 0);
  LNNotesSession session;
  session.Initialize(802);
  LNDatabase side;
  ASSERT_EQ(OpenNotesDatabase(session, side, "", first), 0);
  EXPECT_TRUE(side.ImageExists(CImageResourceDatabase::ResourceName(document_.noteIdText(), "Pic2", "jpg")));
  const TIMEDATE id = side.GetReplicaID();
  char text[17];
  std::snprintf(text, sizeof text, "%08X%08X", id.Innards[1], id.Innards[0]);
  EXPECT_EQ(Item("Pic2ImgResDbReplID"), std::string("1281|8|") + text);
  side.Close();
  session.Term(0);
  EXPECT_FALSE(fs::exists(document_.dir().file("data/PICS002.nsf")));

  // A database of that name that is not one of ours stays as it was; the
  // resource that found no place is a failure.
  pvl::test::NotesDocument fresh;
  // A fresh document's constructor points the INI at its own folder. OTHER001 there is created
  // with a title the run does not give its side databases.
  const std::string foreign = fresh.dir().file("data/OTHER001.nsf");
  {
    LNNotesSession own;
    own.Initialize(802);
    LNDatabase other;
    ASSERT_EQ(own.CreateDatabase(foreign, "", LNCreateDatabaseOptions(), &other), 0u);
    ASSERT_EQ(other.SetTitle("Holiday pictures"), 0u);
    other.Close();
    own.Term(0);
  }
  const std::string foreignBytes = pvl::test::ReadFileBytes(foreign);
  // The run must refuse to adopt the foreign database, fail with 3130 and leave no resource
  // anywhere.
  EXPECT_EQ(Library().ImportImage("", fresh.database().c_str(), fresh.unid().c_str(), "Body", jpeg_.c_str(),
                                  ("WORKINGPATH:" + work_ +
                                   ";ATTACHIMPORTFILEASRESOURCE:Pic;USEIMAGERESOURCEDATABASE:OTHER")
                                      .c_str()),
            3130);
  // The foreign database must be byte-for-byte unchanged.
  EXPECT_EQ(pvl::test::ReadFileBytes(foreign), foreignBytes);
  auto items = fresh.Items();
  EXPECT_NE(items["QLPVL_Log"].find("ERROR 3130"), std::string::npos);
  EXPECT_EQ(items.count("PicFilename"), 0u);
}

TEST_F(NotesRoad, AttachImageAndImportImageAsResource) {
  ASSERT_EQ(Library().AttachImage("", document_.database().c_str(), document_.unid().c_str(), "Body", jpeg_.c_str(),
                                  ("WORKINGPATH:" + work_).c_str()),
            0);
  std::string dxl = Dxl();
  // AttachImage adds a $FILE attachment named after the source and puts no picture into the field.
  EXPECT_EQ(dxl.find("<picture"), std::string::npos);
  EXPECT_NE(dxl.find("<item name='$FILE'"), std::string::npos);
  EXPECT_NE(dxl.find("photo"), std::string::npos);
  EXPECT_NE(Item("Subject").find("Holiday"), std::string::npos);
  EXPECT_TRUE(FilesIn(work_).empty());

  // A height of 0 is derived from the source's 2:1 ratio, so a width of 200 gives a height of 100.
  ASSERT_EQ(Library().ImportImageAsResource("", document_.database().c_str(), document_.unid().c_str(), "Thumb",
                                            200, 0, "Body", jpeg_.c_str(), ("WORKINGPATH:" + work_).c_str()),
            0);
  EXPECT_EQ(Item("ThumbWidth"), "769|8|200");
  EXPECT_EQ(Item("ThumbHeight"), "769|8|100");
  const std::string name = CImageResourceDatabase::ResourceName(document_.noteIdText(), "Thumb", "jpg");
  EXPECT_EQ(Item("ThumbFilename"), "1281|8|" + name);
  // The stored resource is decoded back into an image to prove it really is 200x100, not merely
  // labelled so.
  document_.With([&](LNDatabase& db, LNDocument&) {
    LNImageResourceArray images;
    db.GetImages(&images);
    ASSERT_EQ(images.GetCount(), 1);
    CImageObject thumb;
    const std::string bytes = images[0].GetImageData();
    const std::string file = document_.dir().file("thumb.jpg");
    std::ofstream(file, std::ios::binary) << bytes;
    ASSERT_EQ(thumb.Load(file), 0);
    EXPECT_EQ(thumb.GetWidth(), 200u);
    EXPECT_EQ(thumb.GetHeight(), 100u);
  });
  // The DXL must still hold a 1000x500 jpeg picture after the resource call.
  EXPECT_NE(Dxl().find("<picture height='500px' width='1000px'><jpeg>"), std::string::npos);
  // No rendering work file named after the resource may be left in the system temp folder.
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "Thumb.jpg"));

  // A rendering that fails touches nothing.
  EXPECT_EQ(Library().ImportImageAsResource("", document_.database().c_str(), document_.unid().c_str(), "Thumb",
                                            200, 0, "Body", document_.dir().file("missing.jpg").c_str(), ""),
            999);
}

// The rendering drops the caller's EXIF, IPTC, log and resize entries, but
// a value that merely holds such a word - here the file name of a white
// overlay that covers the whole picture - reaches it as written.
TEST_F(NotesRoad, ImportImageAsResourceRendersWithTheCallersValues) {
  // The overlay's file name contains the words EXIF and Resize. This checks that only the option
  // entries are dropped, not a value that merely contains those words. The white image is the size
  // of the photo, so it covers it completely.
  const std::string overlay = document_.dir().file("Resize EXIF.jpg");
  CImageObject white;
  ASSERT_EQ(white.Allocate(1000, 500, 24), 0);
  ASSERT_EQ(white.Fill(0xFFFFFF), 0);
  ASSERT_EQ(white.Save(overlay, CImageObject::kJpg), 0);
  ASSERT_EQ(Library().ImportImageAsResource("", document_.database().c_str(), document_.unid().c_str(), "Thumb",
                                            200, 0, "Body", jpeg_.c_str(),
                                            ("WORKINGPATH:" + work_ + ";OVERLAYIMAGE:" + overlay).c_str()),
            0);
  document_.With([&](LNDatabase& db, LNDocument&) {
    LNImageResourceArray images;
    db.GetImages(&images);
    ASSERT_EQ(images.GetCount(), 1);
    const std::string file = document_.dir().file("thumb.jpg");
    std::ofstream(file, std::ios::binary) << images[0].GetImageData();
    CImageObject thumb;
    ASSERT_EQ(thumb.Load(file), 0);
    ASSERT_EQ(thumb.GetWidth(), 200u);
    uint64_t sum = 0;
    const uint8_t* p = thumb.GetPixels();
    for (size_t i = 0; i < thumb.GetBufferSize(); ++i) sum += p[i];
    // A white overlay pushes the average byte above 240. Without the overlay, the photo's pattern
    // bytes would average around half of 255.
    EXPECT_GT(sum / thumb.GetBufferSize(), 240u);  // the photo alone averages about half
  });
}

// Attaching to a field again replaces the file its content had attached;
// a file another field refers to stays. A picture put into the field
// replaces its file as well.
TEST_F(NotesRoad, AttachImageReplacesTheFieldsEarlierAttachment) {
  // Every attachment is the same photo.jpg, so names collide and the run must choose new ones.
  auto attach = [&](const char* field) {
    return Library().AttachImage("", document_.database().c_str(), document_.unid().c_str(), field, jpeg_.c_str(),
                                 ("WORKINGPATH:" + work_).c_str());
  };
  // Counts occurrences by stepping one character past each match. For these patterns, which cannot
  // overlap themselves, that equals a plain count.
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Files takes photo.jpg, so Body's attachment needs photo_1.jpg.
  ASSERT_EQ(attach("Files"), 0);
  // Each repeated attach into Body replaces Body's previous file. After three rounds there are
  // still only two $FILE items, one photo.jpg and one photo_1.jpg.
  for (int round = 0; round < 3; ++round) ASSERT_EQ(attach("Body"), 0);
  const std::string dxl = Dxl();
  EXPECT_EQ(count(dxl, "<item name='$FILE'"), 2u) << dxl.substr(0, 3000);
  EXPECT_EQ(count(dxl, "<attachmentref name='photo.jpg'"), 1u);
  EXPECT_EQ(count(dxl, "<attachmentref name='photo_1.jpg'"), 1u);
  EXPECT_EQ(count(dxl, "name='photo.jpg' size="), 1u);
  EXPECT_EQ(count(dxl, "name='photo_1.jpg' size="), 1u);

  // A picture that replaces a field's content takes the field's file too,
  // whichever call puts it there.
  const std::string options = "WORKINGPATH:" + work_;
  // The picture replacing Body drops Body's photo_1.jpg, so only Files's photo.jpg remains.
  ASSERT_EQ(Library().ImportImage("", document_.database().c_str(), document_.unid().c_str(), "Body", jpeg_.c_str(),
                                  options.c_str()),
            0);
  std::string after = Dxl();
  EXPECT_EQ(count(after, "<item name='$FILE'"), 1u) << after.substr(0, 3000);
  EXPECT_EQ(count(after, "name='photo.jpg' size="), 1u);
  // A resource call aimed at Files replaces that field's content as well, so no attachment is left
  // at all.
  ASSERT_EQ(Library().ImportImageAsResource("", document_.database().c_str(), document_.unid().c_str(), "Thumb", 20,
                                            0, "Files", jpeg_.c_str(), options.c_str()),
            0);
  after = Dxl();
  EXPECT_EQ(count(after, "<item name='$FILE'"), 0u) << after.substr(0, 3000);
  EXPECT_EQ(count(after, "<attachmentref"), 0u);
}

// AttachImage attaches to the field as the caller spelt it, outer blanks
// and option signs included; the other fields keep what they held.
TEST_F(NotesRoad, AttachImageAttachesToTheFieldAsNamed) {
  // The fields tried include outer blanks, the ';' and ':' option signs, '%' and entity-like text,
  // and non-ASCII UTF-8. Item looks each one up by the exact name, and Body must stay as it was.
  const std::string body = Item("Body");
  for (const std::string field : {" Body", "Body ", "a;b:c", "100% &amp;", "Bild \xC3\xA4\xC3\xB6"}) {
    ASSERT_EQ(Library().AttachImage("", document_.database().c_str(), document_.unid().c_str(), field.c_str(),
                                    jpeg_.c_str(), ("WORKINGPATH:" + work_).c_str()),
              0)
        << field;
    EXPECT_NE(Item(field), "(none)") << field;
    EXPECT_EQ(Item("Body"), body) << field;
  }
}

TEST_F(NotesRoad, ConcurrentCallsAreSerialised) {
  // The second document's constructor redirected the INI variable to its own file, so it is set
  // back to document_'s before the threads start.
  pvl::test::NotesDocument other;
  ::setenv("PICTAVEL_NOTES_INI", document_.iniPath().c_str(), 1);
  const std::string options = "WORKINGPATH:" + work_;
  // Both results start at -1, so a thread that never stored a status shows up as a failure.
  int results[2] = {-1, -1};
  // Both threads share the one work folder. That folder must still end up empty, and both calls
  // must succeed.
  std::thread a([&] {
    results[0] = Library().ImportImage("", document_.database().c_str(), document_.unid().c_str(), "Body",
                                       jpeg_.c_str(), options.c_str());
  });
  std::thread b([&] {
    results[1] = Library().ImportImage("", other.database().c_str(), other.unid().c_str(), "Body", jpeg_.c_str(),
                                       options.c_str());
  });
  a.join();
  b.join();
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  // Only document_'s picture is checked in DXL; the other call is checked through its return
  // value.
  EXPECT_NE(Dxl().find("<picture height='500px'"), std::string::npos);
  EXPECT_TRUE(FilesIn(work_).empty());
}

}  // namespace
