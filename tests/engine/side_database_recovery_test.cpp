// Side image-resource databases after a process died while making one, or
// the disk filled up: the next call adopts or completes what was made,
// removes the temporary files of the dead creation and succeeds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "engine/notes_import.h"
#include "image/image_object.h"
#include "notes/image_resource_database.h"
#include "notes/notes_utilities.h"
#include "platform/notes/store.h"
#include "platform/win/pending_file.h"
#include "tests/engine/engine_library.h"
#include "tests/engine/engine_test_files.h"
#include "tests/engine/notes_document_fixture.h"
#include "tests/engine/private_mounts.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::Engine;
using Clock = std::chrono::steady_clock;

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Runs the call in a child process; its result (0-255), or 1000 + the signal.
template <typename Fn>
pid_t Spawn(Fn&& call) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(call() & 0xFF);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

class SideDatabaseRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Engine().ImportImage, nullptr) << ::dlerror();
    work_ = document_.dir().file("work");
    fs::create_directories(work_);
    CImageObject image;
    ASSERT_EQ(image.Allocate(600, 400, 24), 0);
    uint8_t* p = image.GetPixels();
    for (size_t i = 0; i < image.GetBufferSize(); ++i) p[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    source_ = document_.dir().file("photo.jpg");
    ASSERT_EQ(image.Save(source_, CImageObject::kJpg), 0);
    side_ = document_.dir().file("data/PICS001.nsf");
  }
  int Import(const std::string& database = "") const {
    return Engine().ImportImage("", (database.empty() ? document_.database() : database).c_str(),
                                document_.unid().c_str(), "Body", source_.c_str(),
                                ("WORKINGPATH:" + work_ +
                                 ";DISABLEERRORDIALOG:1;ATTACHIMPORTFILEASRESOURCE:Pic;USEIMAGERESOURCEDATABASE:PICS")
                                    .c_str());
  }
  // What keeps the side database from being whole (its title, its default
  // view, the resource); empty when it is whole.
  std::string SideDatabaseFaults(const std::string& path) const {
    LNNotesSession session;
    session.Initialize(802);
    LNDatabase side;
    std::string faults;
    if (OpenNotesDatabase(session, side, "", path) != 0) {
      faults = "does not open";
    } else {
      if (side.GetTitle().str() != "Image Resource Database 001") faults += "title '" + side.GetTitle().str() + "' ";
      LNViewFolder view;
      if (side.GetViewFolder("", &view) != 0 || !view.GetIsDefaultViewFolder()) faults += "no default view ";
      if (!side.ImageExists(CImageResourceDatabase::ResourceName(document_.noteIdText(), "Pic", "jpg")))
        faults += "no resource";
      side.Close();
    }
    session.Term(0);
    return faults;
  }
  void ExpectWholeSideDatabase(const std::string& when) const { EXPECT_EQ(SideDatabaseFaults(side_), "") << when; }
  // Nothing but the databases themselves in the data folder, nothing in the
  // work folder.
  void ExpectNoTemporaryFile(const std::string& when) const {
    for (const std::string& name : FilesIn(document_.dir().file("data")))
      EXPECT_TRUE(name == "docs.nsf" || name == "PICS001.nsf") << when << ": " << name;
    EXPECT_TRUE(FilesIn(work_).empty()) << when;
  }

  // The state before any call: the document's database and NOTES.INI.
  void KeepPristine() {
    pristine_ = document_.dir().file("pristine.nsf");
    pristineIni_ = pvl::test::ReadFileBytes(document_.iniPath());
    fs::copy_file(document_.database(), pristine_);
  }
  void RestorePristine() const {
    for (const std::string& name : FilesIn(document_.dir().file("data")))
      fs::remove_all(document_.dir().file("data/" + name));
    fs::copy_file(pristine_, document_.database());
    std::ofstream(document_.iniPath(), std::ios::binary | std::ios::trunc) << pristineIni_;
    fs::remove_all(work_);
    fs::create_directories(work_);
  }

  pvl::test::PrivateRegistry registry_;
  pvl::test::NotesDocument document_;
  std::string pristine_;
  std::string pristineIni_;
  std::string work_;
  std::string source_;
  std::string side_;
};

// What a killed creation leaves: its temporary database with the files
// SQLite keeps beside it, or a database under the final name that has its
// title and nothing else. A creation still running keeps its files.
TEST_F(SideDatabaseRecovery, LeftOversOfADeadCreationAreRemovedOrCompleted) {
  const std::string dead = side_ + ".new-Ab3dE9";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    std::ofstream(dead + suffix, std::ios::binary) << "left by a killed run";
  const std::string running = side_ + ".new-Live01";
  std::ofstream(running, std::ios::binary) << "being built";
  const int lock = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  ASSERT_EQ(Import(), 0);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(dead + suffix)) << suffix;
  EXPECT_EQ(pvl::test::ReadFileBytes(running), "being built");
  ::close(lock);
  ExpectWholeSideDatabase("after the dead creation");

  // A side database that got its name and title, and then its process died.
  fs::remove(running);
  fs::remove(side_);
  {
    LNNotesSession session;
    session.Initialize(802);
    LNCreateDatabaseOptions options;
    options.SetTitle("Image Resource Database 001");
    LNDatabase half;
    ASSERT_EQ(session.CreateDatabase(side_, "", options, &half), 0u);
    half.Close();
    session.Term(0);
  }
  ASSERT_EQ(Import(), 0);
  ExpectWholeSideDatabase("after the half-made database");
  ExpectNoTemporaryFile("after the half-made database");
}

TEST_F(SideDatabaseRecovery, AKillAnywhereInTheFirstCallLeavesANextCallThatSucceeds) {
  KeepPristine();

  // A whole first call: how long it takes.
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(Wait(Spawn([&] { return Import(); })), 0);
  const auto runTime = Clock::now() - start;
  ExpectWholeSideDatabase("a whole call");

  constexpr int kKillPoints = 40;
  for (int k = 0; k < kKillPoints; ++k) {
    RestorePristine();
    const pid_t child = Spawn([&] { return Import(); });
    std::this_thread::sleep_for(runTime * k / (kKillPoints - 8));
    ::kill(child, SIGKILL);
    Wait(child);
    const std::string when = "killed after " + std::to_string(k) + "/" + std::to_string(kKillPoints - 8);
    ASSERT_EQ(Wait(Spawn([&] { return Import(); })), 0) << when;
    ExpectWholeSideDatabase(when);
    ExpectNoTemporaryFile(when);
  }
}

// A file's size and a hash of its bytes, to compare files without
// printing them; empty for what is not a file.
std::string Fingerprint(const std::string& path) {
  return fs::is_regular_file(path) ? pvl::test::BytesFingerprint(pvl::test::ReadFileBytes(path)) : "";
}

// A SQLite database made by hand, from the statements.
void WriteSqliteDatabase(const std::string& path, const char* statements) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The calls name the database as given, from the current folder the test
// moves into and out of again.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~CurrentFolder() { fs::current_path(previous_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  fs::path previous_;
};

// What stands at the side database's name and does not open: a side
// database of ours that lost its pages, or one that holds nothing, is kept
// under another name and made anew, and the log says so; anything else is
// refused with its cause and left exactly as it was. The same holds when
// the database is named relative to the data folder by a caller in another
// folder, which holds files of the side database's names of its own: those
// stay as they are.
TEST_F(SideDatabaseRecovery, AFileAtTheNameThatDoesNotOpenIsRefusedWithItsCauseOrKeptAndMadeAnew) {
  KeepPristine();
  // A whole side database of which only the first page reached the disk:
  // its tables are listed, their content is gone.
  ASSERT_EQ(Import(), 0);
  const std::string whole = pvl::test::ReadFileBytes(side_);
  std::string cut = whole;
  std::fill(cut.begin() + 4096, cut.end(), '\0');
  const std::string elsewhere = document_.dir().file("elsewhere");
  fs::create_directories(elsewhere);
  const std::string ownSide = elsewhere + "/PICS001.nsf";
  const std::string ownLeftover = elsewhere + "/PICS001.nsf.new-AbC123";
  WriteSqliteDatabase(ownSide, "PRAGMA journal_mode=WAL;");
  std::ofstream(ownLeftover, std::ios::binary) << "not ours to remove";
  const std::string ownFiles = Fingerprint(ownSide) + " " + Fingerprint(ownLeftover);
  struct Naming {
    const char* what;
    std::string database;
    std::string folder;
  } namings[] = {
      {"absolute name", document_.database(), document_.dir().str()},
      {"name in the data folder, called from another folder", "docs.nsf", elsewhere},
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string cause;  // empty: kept aside and made anew
  } cases[] = {
      {"no file", [] {}, ""},
      {"folder", [&] { fs::create_directories(side_ + "/inside"); }, "is a folder"},
      {"empty file", [&] { std::ofstream(side_, std::ios::binary); }, "is an empty file"},
      {"text file", [&] { std::ofstream(side_, std::ios::binary) << "my notes"; }, "is not a database"},
      {"another program's database",
       [&] { WriteSqliteDatabase(side_, "CREATE TABLE photos(name TEXT); INSERT INTO photos VALUES('x');"); },
       "is another program's database"},
      {"another note-store database",
       [&] {
         LNNotesSession session;
         session.Initialize(802);
         LNCreateDatabaseOptions options;
         options.SetTitle("Holiday pictures");
         LNDatabase other;
         ASSERT_EQ(session.CreateDatabase(side_, "", options, &other), 0u);
         other.Close();
         session.Term(0);
       },
       "is another database, titled 'Holiday pictures'"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(side_.c_str(), 0600), 0); }, "is not a file"},
      {"a dangling link", [&] { fs::create_symlink(side_ + ".gone", side_); }, "is a link to a file that does not exist"},
      {"a side database that lost its pages",
       [&] { std::ofstream(side_, std::ios::binary) << cut; }, ""},
      {"a side database cut to half its size",
       [&] { std::ofstream(side_, std::ios::binary) << whole.substr(0, whole.size() / 2); }, ""},
      {"a database that holds nothing", [&] { WriteSqliteDatabase(side_, "PRAGMA journal_mode=WAL;"); }, ""},
  };
  for (const Naming& naming : namings) {
    for (const Case& c : cases) {
      const std::string what = std::string(naming.what) + ", " + c.what;
      RestorePristine();
      c.make();
      const std::string before = Fingerprint(side_);
      int result;
      {
        CurrentFolder caller(naming.folder);
        result = Import(naming.database);
      }
      const auto error = Engine().ReadLastError();
      const std::string log = document_.Items()["QLPVL_Log"];
      EXPECT_EQ(Fingerprint(ownSide) + " " + Fingerprint(ownLeftover), ownFiles) << what;
      if (!c.cause.empty()) {
        EXPECT_EQ(result, 3130) << what;
        EXPECT_NE(error.text.find("'" + side_ + "' " + c.cause), std::string::npos) << what << ": " << error.text;
        EXPECT_TRUE(fs::exists(side_ + "/inside") || Fingerprint(side_) == before) << what;
        EXPECT_FALSE(fs::exists(side_ + ".damaged-1")) << what;
        continue;
      }
      EXPECT_EQ(result, 0) << what << ": " << error.text;
      ExpectWholeSideDatabase(what);
      if (before.empty()) continue;
      EXPECT_EQ(Fingerprint(side_ + ".damaged-1"), before) << what;
      EXPECT_NE(log.find("kept as '" + side_ + ".damaged-1' and made anew"), std::string::npos) << what << ": " << log;
    }
  }
}

// The process dies at the instants between two steps that a kill at a
// random time seldom hits: the new side database has its name and its
// temporary name is still there; the new NOTES.INI has its hidden name and
// is not yet renamed into place. The next call removes what was left.
void KillWhenTheSideDatabaseIsNamed(const std::string& file) {
  if (file.ends_with("PICS001.nsf")) ::raise(SIGKILL);
}
void KillWhenNotesIniIsNamed(const std::string& target) {
  if (target.ends_with("notes.ini")) ::raise(SIGKILL);
}

TEST_F(SideDatabaseRecovery, AKillRightAfterANewFileIsNamedLeavesNothingAfterTheNextCall) {
  KeepPristine();
  pvl::engine::LibraryFacts facts;
  facts.kitType = 2;
  const std::string options =
      "WORKINGPATH:" + work_ + ";DISABLEERRORDIALOG:1;ATTACHIMPORTFILEASRESOURCE:Pic;USEIMAGERESOURCEDATABASE:PICS";
  struct Point {
    const char* what;
    void (*arm)();
    std::string leftPrefix;  // what the killed call leaves, in the folder
    std::string folder;
  } points[] = {
      {"side database named", [] { pvl::notes::SetCreationNamedHook(&KillWhenTheSideDatabaseIsNamed); },
       "PICS001.nsf.new-", document_.dir().file("data")},
      {"NOTES.INI named", [] { pvl::win::SetSiblingNamedHook(&KillWhenNotesIniIsNamed); }, ".notes.ini.",
       document_.dir().path().string()},
  };
  auto leftovers = [](const Point& point) {
    std::string found;
    for (const std::string& name : FilesIn(point.folder))
      if (name.starts_with(point.leftPrefix)) found += name + " ";
    return found;
  };
  for (const Point& point : points) {
    RestorePristine();
    const pid_t child = Spawn([&] {
      point.arm();
      return pvl::engine::RunImportImage(facts, "", document_.database(), document_.unid(), "Body", source_, options);
    });
    ASSERT_EQ(Wait(child), 1000 + SIGKILL) << point.what << ": the call did not reach the point";
    EXPECT_NE(leftovers(point), "") << point.what;
    ASSERT_EQ(Wait(Spawn([&] { return Import(); })), 0) << point.what;
    ExpectWholeSideDatabase(point.what);
    ExpectNoTemporaryFile(point.what);
    EXPECT_EQ(leftovers(point), "") << point.what;
  }
}

// The data folder's file system full at each step of the call that makes
// the side database, from its temporary file to its name and completion:
// the call that fails leaves no resource, and once the space is back, the
// next call succeeds, the side database is whole and nothing else is left
// in the folder.
TEST_F(SideDatabaseRecovery, AFullDataDiskAtAnyStepLeavesANextCallThatSucceeds) {
  const std::string mount = document_.dir().file("mnt");
  fs::create_directories(mount);
  const std::string database = mount + "/docs.nsf";
  const std::string side = mount + "/PICS001.nsf";
  // A small picture: fewer steps until a whole call fits.
  source_ = pvl::test::WriteNoiseJpeg(document_.dir().file("small.jpg"), 120, 80);
  bool wholeCallFitted = false;
  // The free space grows by one page of the file system a step, until a
  // whole first call fits.
  for (off_t space = 0; !wholeCallFitted && space < (off_t{4} << 20); space += 4096) {
    const std::optional<std::string> report = pvl::test::InPrivateMounts(
        [&] {
          std::error_code ec;
          struct stat filled {};
          return pvl::test::MountSmall(mount, "4m") && fs::copy_file(document_.database(), database, ec) &&
                 pvl::test::Fill(mount) && ::stat((mount + "/filler").c_str(), &filled) == 0 &&
                 ::truncate((mount + "/filler").c_str(), std::max<off_t>(0, filled.st_size - space)) == 0;
        },
        [&] {
          const int first = Import(database);
          const int leftResources = first == 0 ? 0 : pvl::test::ImageResourceNotes(side);
          ::unlink((mount + "/filler").c_str());
          const int next = Import(database);
          std::string others;
          for (const std::string& name : FilesIn(mount))
            if (name != "docs.nsf" && name != "PICS001.nsf") others += name + " ";
          const std::string error = Engine().ReadLastError().text;
          return std::to_string(first) + "|" + std::to_string(next) + "|" + SideDatabaseFaults(side) + "|" + others +
                 "|" + std::to_string(leftResources) + "|" + error;
        });
    if (!report) GTEST_SKIP() << "no private mount namespace";
    const std::string when = std::to_string(space) + " bytes free: " + *report;
    EXPECT_TRUE(report->substr(report->find('|')).starts_with("|0|||0|")) << when;
    wholeCallFitted = report->starts_with("0|");
  }
  EXPECT_TRUE(wholeCallFitted);
}

}  // namespace
