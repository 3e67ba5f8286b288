// Side image-resource databases after a process died while making one: the
// next call adopts or completes what was made, removes the temporary files
// of the dead creation and succeeds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "image/image_object.h"
#include "notes/image_resource_database.h"
#include "notes/notes_utilities.h"
#include "tests/engine/engine_library.h"
#include "tests/engine/notes_document_fixture.h"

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
  int Import() const {
    return Engine().ImportImage("", document_.database().c_str(), document_.unid().c_str(), "Body", source_.c_str(),
                                ("WORKINGPATH:" + work_ +
                                 ";DISABLEERRORDIALOG:1;ATTACHIMPORTFILEASRESOURCE:Pic;USEIMAGERESOURCEDATABASE:PICS")
                                    .c_str());
  }
  // The side database is whole: its title, its default view, the resource.
  void ExpectWholeSideDatabase(const std::string& when) const {
    LNNotesSession session;
    session.Initialize(802);
    LNDatabase side;
    ASSERT_EQ(OpenNotesDatabase(session, side, "", side_), 0) << when;
    EXPECT_EQ(side.GetTitle().str(), "Image Resource Database 001") << when;
    LNViewFolder view;
    EXPECT_EQ(side.GetViewFolder("", &view), 0u) << when;
    EXPECT_TRUE(view.GetIsDefaultViewFolder()) << when;
    EXPECT_TRUE(side.ImageExists(CImageResourceDatabase::ResourceName(document_.noteIdText(), "Pic", "jpg"))) << when;
    side.Close();
    session.Term(0);
  }
  // Nothing but the databases themselves in the data folder, nothing in the
  // work folder.
  void ExpectNoTemporaryFile(const std::string& when) const {
    for (const std::string& name : FilesIn(document_.dir().file("data")))
      EXPECT_TRUE(name == "docs.nsf" || name == "PICS001.nsf") << when << ": " << name;
    EXPECT_TRUE(FilesIn(work_).empty()) << when;
  }

  pvl::test::NotesDocument document_;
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
  const std::string pristine = document_.dir().file("pristine.nsf");
  const std::string pristineIni = pvl::test::ReadFileBytes(document_.iniPath());
  fs::copy_file(document_.database(), pristine);
  auto restore = [&] {
    for (const std::string& name : FilesIn(document_.dir().file("data")))
      fs::remove(document_.dir().file("data/" + name));
    fs::copy_file(pristine, document_.database());
    std::ofstream(document_.iniPath(), std::ios::binary | std::ios::trunc) << pristineIni;
    fs::remove_all(work_);
    fs::create_directories(work_);
  };

  // A whole first call: how long it takes.
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(Wait(Spawn([&] { return Import(); })), 0);
  const auto runTime = Clock::now() - start;
  ExpectWholeSideDatabase("a whole call");

  constexpr int kKillPoints = 40;
  for (int k = 0; k < kKillPoints; ++k) {
    restore();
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

}  // namespace
