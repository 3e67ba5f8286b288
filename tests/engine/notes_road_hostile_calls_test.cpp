// Calls of the Notes road that a hostile or careless caller makes: option
// texts that end in an unfinished escape, names of blanks only, a missing
// resource name. Each is carried out as asked or refused before anything
// changes; no file outside the run is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "image/image_object.h"
#include "notes/image_resource_database.h"
#include "platform/notes/store.h"
#include "tests/engine/engine_test_files.h"
#include "tests/engine/notes_road_calls.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::Engine;

// How many items of the name the document holds ($FILE comes once per file).
int CountItems(const pvl::test::NotesDocument& document, const std::string& name) {
  std::shared_ptr<pvl::notes::Store> store;
  EXPECT_EQ(pvl::notes::Store::Open(document.database(), &store), NOERROR);
  if (!store) return -1;
  pvl::notes::NoteRow row;
  pvl::notes::ItemList items;
  EXPECT_EQ(store->LoadNote(document.noteId(), &row, &items), NOERROR);
  int count = 0;
  for (const auto& item : items) count += item->name == name ? 1 : 0;
  return count;
}

int CountImages(const pvl::test::NotesDocument& document) {
  int count = 0;
  document.With([&](LNDatabase& db, LNDocument&) {
    LNImageResourceArray images;
    db.GetImages(&images);
    count = images.GetCount();
  });
  return count;
}

using NotesRoadHostileCalls = pvl::test::NotesRoadCalls;

// An escape left unfinished at the end of the caller's options cannot take
// the entries the export appends: with PROCESSIMAGE the call is refused and
// the file it names keeps its bytes; without it the export does its work.
TEST_F(NotesRoadHostileCalls, AnUnfinishedEscapeAtTheEndNeverReopensProcessImage) {
  const std::string victim = document_.dir().write("victim.jpg", "the user's own 19 b");
  // What each export adds when its own entries are read: the field
  // imported into, one more attachment, one more image resource.
  struct Export {
    const char* name;
    std::function<int(const std::string&, const std::string&)> call;
  } exports[] = {
      {"ImportImage", [&](const std::string& f, const std::string& o) { return Import(f, o); }},
      {"AttachImage", [&](const std::string& f, const std::string& o) { return Attach(f, o); }},
      {"ImportImageAsResource",
       [&](const std::string& f, const std::string& o) { return AsResource("R" + f, "Body", o); }},
  };
  int round = 0;
  for (const char* escape : {"&amp", "&lt", "&gt", "&colon", "&semicolon", "&comma", "&apos", "&quot"}) {
    for (const Export& e : exports) {
      const std::string what = std::string(e.name) + " " + escape;
      const std::string field = "F" + std::to_string(++round);
      const auto before = document_.Items();
      EXPECT_EQ(e.call(field, "PROCESSIMAGE:" + victim + ";ADDVARIABLE:A," + escape), 2001) << what;
      EXPECT_EQ(pvl::test::ReadFileBytes(victim), "the user's own 19 b") << what;
      EXPECT_EQ(document_.Items(), before) << what;
      EXPECT_EQ(Engine().ReadLastError().number, 3003) << what;

      const int files = CountItems(document_, "$FILE");
      const int images = CountImages(document_);
      ASSERT_EQ(e.call(field, std::string("ADDVARIABLE:A,") + escape), 0) << what;
      const std::string name = e.name;
      EXPECT_EQ(CountItems(document_, field), name == "ImportImageAsResource" ? 0 : 1) << what;
      EXPECT_EQ(CountItems(document_, "$FILE"), files + (name == "AttachImage" ? 1 : 0)) << what;
      EXPECT_EQ(CountImages(document_), images + (name == "ImportImageAsResource" ? 1 : 0)) << what;
      EXPECT_TRUE(fs::is_empty(work_)) << what;
    }
  }
}

// So are the names of the items the import keeps itself: the attachments
// (an image there took every attachment along) and the run's log.
TEST_F(NotesRoadHostileCalls, BlankFieldAndMissingResourceNamesAreRefusedBeforeAnythingChanges) {
  ASSERT_EQ(Attach("Pic", ""), 0);
  ASSERT_EQ(CountItems(document_, "$FILE"), 1);
  struct Case {
    const char* what;
    std::function<int()> call;
    int lastError;
  } cases[] = {
      {"ImportImage, blank field", [&] { return Import("   ", ""); }, 3004},
      {"ImportImage, tab field", [&] { return Import(" \t ", ""); }, 3004},
      {"AttachImage, blank field", [&] { return Attach("  ", ""); }, 3004},
      {"ImportImageAsResource, blank field", [&] { return AsResource("Pic", " ", ""); }, 3004},
      {"ImportImage, $FILE field", [&] { return Import("$FILE", ""); }, 3004},
      {"ImportImage, $file field", [&] { return Import("$file", ""); }, 3004},
      {"AttachImage, $FILE field", [&] { return Attach("$FILE", ""); }, 3004},
      {"ImportImageAsResource, $File field", [&] { return AsResource("Pic", "$File", ""); }, 3004},
      {"ImportImage, log field", [&] { return Import("QLPVL_Log", ""); }, 3004},
      {"AttachImage, log field", [&] { return Attach("qlpvl_log", ""); }, 3004},
      {"ImportImageAsResource, log field", [&] { return AsResource("Pic", "QLPVL_LOG", ""); }, 3004},
      {"ImportImageAsResource, empty resource", [&] { return AsResource("", "Body", ""); }, 3005},
      {"ImportImageAsResource, blank resource", [&] { return AsResource("  ", "Body", ""); }, 3005},
      {"ImportImageAsResource, no resource", [&] {
         return Engine().ImportImageAsResource("", document_.database().c_str(), document_.unid().c_str(), nullptr,
                                               32, 32, "Body", jpeg_.c_str(), Options("").c_str());
       }, 3005},
  };
  const auto before = document_.Items();
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), 2001) << c.what;
    EXPECT_EQ(document_.Items(), before) << c.what;
    EXPECT_EQ(Engine().ReadLastError().number, c.lastError) << c.what;
    EXPECT_TRUE(fs::is_empty(work_)) << c.what;
  }
  document_.With([&](LNDatabase& db, LNDocument&) {
    LNImageResourceArray images;
    db.GetImages(&images);
    EXPECT_EQ(images.GetCount(), 0);
  });
  EXPECT_EQ(CountItems(document_, "$FILE"), 1);
}

// A database file the caller may not write is refused before anything is
// opened for writing: no -wal or -shm file is left beside it.
TEST_F(NotesRoadHostileCalls, AReadOnlyDatabaseFileIsRefusedAndLeavesNoFileBesideIt) {
  const std::string data = document_.dir().file("data");
  ASSERT_EQ(::chmod(document_.database().c_str(), 0444), 0);
  // Root writes whatever the mode says: the call runs as another user then.
  for (const std::string& folder : {document_.dir().str(), data, work_}) ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(200);
    ::_exit(Import("Body", "") == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"docs.nsf"});
  EXPECT_TRUE(fs::is_empty(work_));
  ::chmod(document_.database().c_str(), 0644);
}

}  // namespace
