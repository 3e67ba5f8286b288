// A call that fails keeps none of its changes in the side image-resource
// database either: the resource an earlier call stored stays live and
// unchanged, no new resource is left behind, and a post-step that fails
// stops the ones after it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/notes_import.h"
#include "platform/notes/store.h"
#include "tests/engine/engine_test_files.h"
#include "tests/engine/notes_document_fixture.h"
#include "tests/engine/private_mounts.h"
#include "tests/support/private_registry.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kResourceOptions = "ATTACHIMPORTFILEASRESOURCE:R;USEIMAGERESOURCEDATABASE:PICS";

std::string DocumentButTheLog(const std::string& database, NOTEID noteId) {
  std::string text;
  for (const auto& [name, value] : pvl::test::ReadStoredItems(database, noteId))
    if (name != "QLPVL_Log") text += name + "=" + pvl::test::BytesFingerprint(value) + "\n";
  return text;
}

// The located source goes once the picture is made: attaching it fails.
std::string g_vanishingSource;
void RemoveTheSource() { ::unlink(g_vanishingSource.c_str()); }

class SideDatabaseRollback : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = document_.dir().file("work");
    fs::create_directories(work_);
    small_ = pvl::test::WriteNoiseJpeg(document_.dir().file("small.jpg"), 64, 48);
    large_ = pvl::test::WriteNoiseJpeg(document_.dir().file("large.jpg"), 640, 480);
  }
  void TearDown() override { pvl::engine::SetDocumentReadHook(nullptr); }

  int Import(const std::string& database, const std::string& source, const std::string& more = "") const {
    pvl::engine::LibraryFacts facts;
    facts.kitType = 2;
    return pvl::engine::RunImportImage(facts, "", database, document_.unid(), "Body", source,
                                       "WORKINGPATH:" + work_ + ";DISABLEERRORDIALOG:1;" + kResourceOptions + more);
  }
  // The side database's notes and the document's items, the log aside.
  std::string State(const std::string& database) const {
    const std::string side = fs::path(database).parent_path() / "PICS001.nsf";
    return pvl::test::EveryNote(side) + "--\n" + DocumentButTheLog(database, document_.noteId());
  }

  pvl::test::PrivateRegistry registry_;
  pvl::test::NotesDocument document_;
  std::string work_;
  std::string small_;
  std::string large_;
};

TEST_F(SideDatabaseRollback, ASecondCallThatFailsAtAPostStepLeavesTheFirstCallsResource) {
  const std::string database = document_.database();
  ASSERT_EQ(Import(database, small_), 0);
  const std::string first = State(database);
  ASSERT_EQ(pvl::test::ImageResourceNotes(document_.dir().file("data/PICS001.nsf")), 1) << first;

  struct Case {
    const char* what;
    std::string more;
    int expected;
    bool sourceVanishes;
  } cases[] = {
      {"a variable names the log item", ";EXTRACTIMAGEVARIABLESTOFIELD:QLPVL,X;ADDVARIABLE:Log,v", 3004, false},
      {"the original file cannot be attached", ";ATTACHORIGINALFILE:Original", 3131, true},
  };
  for (const Case& c : cases) {
    std::string source = large_;
    if (c.sourceVanishes) {
      g_vanishingSource = source = document_.dir().file("vanishing.jpg");
      fs::copy_file(large_, source, fs::copy_options::overwrite_existing);
      pvl::engine::SetDocumentReadHook(&RemoveTheSource);
    }
    EXPECT_EQ(Import(database, source, c.more), c.expected) << c.what;
    pvl::engine::SetDocumentReadHook(nullptr);
    EXPECT_EQ(State(database), first) << c.what;
  }
  // A good call after them replaces the resource.
  ASSERT_EQ(Import(database, large_), 0);
  EXPECT_NE(State(database), first);
}

TEST_F(SideDatabaseRollback, AFirstCallThatFailsLeavesNoResource) {
  EXPECT_EQ(Import(document_.database(), large_, ";EXTRACTIMAGEVARIABLESTOFIELD:QLPVL,X;ADDVARIABLE:Log,v"), 3004);
  EXPECT_EQ(pvl::test::ImageResourceNotes(document_.dir().file("data/PICS001.nsf")), 0);
  EXPECT_EQ(pvl::test::ReadStoredItems(document_.database(), document_.noteId()).count("R"), 0u);
}

// The data folder's file system full at each step of a second call: the
// call fails or succeeds, and a failed one leaves the side database and the
// document as the first call left them.
TEST_F(SideDatabaseRollback, AFullDataDiskAtAnyStepOfASecondCallLeavesTheFirstCallsResource) {
  const std::string mount = document_.dir().file("mnt");
  fs::create_directories(mount);
  const std::string database = mount + "/docs.nsf";
  bool secondCallFitted = false;
  int failures = 0;
  for (off_t space = 0; !secondCallFitted && space < (off_t{2} << 20); space += 16384) {
    const std::optional<std::string> report = pvl::test::InPrivateMounts(
        [&] {
          std::error_code ec;
          return pvl::test::MountSmall(mount, "3m") && fs::copy_file(document_.database(), database, ec);
        },
        [&] {
          if (Import(database, small_) != 0) return std::string("the first call failed");
          const std::string first = State(database);
          struct stat filled {};
          if (!pvl::test::Fill(mount) || ::stat((mount + "/filler").c_str(), &filled) != 0 ||
              ::truncate((mount + "/filler").c_str(), std::max<off_t>(0, filled.st_size - space)) != 0)
            return std::string("the disk was not filled");
          const int second = Import(database, large_);
          ::unlink((mount + "/filler").c_str());
          const std::string now = State(database);
          return std::to_string(second) + "|" + (second == 0 || now == first ? "kept" : "changed:\n" + first + "\n" + now);
        });
    if (!report) GTEST_SKIP() << "no private mount namespace";
    const std::string when = std::to_string(space) + " bytes free: " + *report;
    EXPECT_TRUE(report->ends_with("|kept")) << when;
    secondCallFitted = report->starts_with("0|");
    if (!secondCallFitted) ++failures;
  }
  EXPECT_TRUE(secondCallFitted);
  EXPECT_GT(failures, 1);
}

}  // namespace
