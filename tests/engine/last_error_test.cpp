// The last error of a call is the call's own: "OK" after a success, this
// call's reason after a failure - naming the system's error where one
// caused it - and never an earlier call's error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/exports/library_globals.h"
#include "image/image_object.h"
#include "tests/engine/engine_library.h"
#include "tests/engine/engine_test_files.h"
#include "tests/engine/notes_document_fixture.h"
#include "tests/engine/private_mounts.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::Engine;


// Fixture shared by every test below. gtest builds a new instance for each test, so each test gets
// its own registry, Notes document and directory. SetUp also makes a working folder and a
// decodable JPEG for the calls that must succeed.
class CallLastError : public ::testing::Test {
 protected:
  void SetUp() override {
    // The exports are looked up in a dynamically loaded library. A null ImportImage means loading
    // failed, and dlerror's text says why; without this check every later call would go through a
    // null pointer.
    ASSERT_NE(Engine().ImportImage, nullptr) << ::dlerror();
    // The working folder is created before any call because Import passes it to every import as
    // WORKINGPATH.
    work_ = document_.dir().file("work");
    fs::create_directories(work_);
    jpeg_ = pvl::test::WriteNoiseJpeg(document_.dir().file("photo.jpg"));
  }
  // An earlier call's failure: "No such file or directory" of a copy.
  void LeaveAStaleError() const {
    // Copying a file that does not exist must fail with result 1 and leave number 4110. A later
    // call's own error (or its OK) is then told apart from this leftover.
    const std::string missing = document_.dir().file("missing.jpg");
    ASSERT_EQ(Engine().CopyPVLImage(missing.c_str(), document_.dir().file("copy.jpg").c_str(), ""), 1);
    ASSERT_EQ(Engine().ReadLastError().number, 4110);
  }
  // Builds the option string with WORKINGPATH and DISABLEERRORDIALOG:1 first and the extra options
  // after a ';'. For example, "REPLACEWITHVARIABLE:x" gives
  // "WORKINGPATH:<work>;DISABLEERRORDIALOG:1;REPLACEWITHVARIABLE:x". With no extra options the
  // string ends in ';'. The import targets the fixture's document and its Body field.
  int Import(const std::string& source, const std::string& options = "") const {
    return Engine().ImportImage("", document_.database().c_str(), document_.unid().c_str(), "Body", source.c_str(),
                                ("WORKINGPATH:" + work_ + ";DISABLEERRORDIALOG:1;" + options).c_str());
  }

  // Declared before document_, so it is constructed first and destroyed last.
  pvl::test::PrivateRegistry registry_;
  pvl::test::NotesDocument document_;
  std::string work_;
  std::string jpeg_;
};

// Covers seven exports. Each case plants the stale 4110 first and must then succeed with number
// 999 and text OK. An export that left the earlier error in place would still show 4110.
TEST_F(CallLastError, ASuccessfulCallOfEachExportLeavesOK) {
  const std::string db = document_.database();
  const std::string unid = document_.unid();
  const std::string options = "WORKINGPATH:" + work_;
  const std::string out = document_.dir().file("out.jpg");
  struct Case {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"ImportImage", [&] { return Import(jpeg_); }},
      {"AttachImage",
       [&] { return Engine().AttachImage("", db.c_str(), unid.c_str(), "Body", jpeg_.c_str(), options.c_str()); }},
      {"ImportImageAsResource",
       [&] {
         return Engine().ImportImageAsResource("", db.c_str(), unid.c_str(), "Pic", 40, 40, "Body", jpeg_.c_str(),
                                               options.c_str());
       }},
      {"ProcessImage", [&] { return Engine().ProcessImage(jpeg_.c_str(), out.c_str(), "RESIZE:50,50"); }},
      {"ConvertImage",
       [&] { return Engine().ConvertImage(jpeg_.c_str(), document_.dir().file("c.png").c_str(), -1, ""); }},
      {"RotatePVLImage", [&] { return Engine().RotatePVLImage(jpeg_.c_str(), out.c_str(), 1, 0, 0, 0, ""); }},
      {"CopyPVLImage", [&] { return Engine().CopyPVLImage(jpeg_.c_str(), out.c_str(), ""); }},
  };
  for (const Case& c : cases) {
    // The stale error is planted again before each case, because the previous case's success has
    // already replaced it.
    LeaveAStaleError();
    ASSERT_EQ(c.call(), 0) << c.what;
    const auto error = Engine().ReadLastError();
    EXPECT_EQ(error.number, 999) << c.what;
    EXPECT_EQ(error.text, "OK") << c.what;
  }
}

// Tests three undecodable sources: the first third of a real JPEG, 4000 repeated bytes, and an
// empty file. Each goes through three calls, nine passes in all. Every pass must fail with number
// 3036, and the error text must contain the source's full path.
TEST_F(CallLastError, AnUndecodableSourceStoresThisCallsReason) {
  const std::string whole = pvl::test::ReadFileBytes(jpeg_);
  struct Source {
    const char* what;
    std::string bytes;
  } sources[] = {
      {"truncated", whole.substr(0, whole.size() / 3)},
      {"garbage", std::string(4000, '\x5a')},
      {"empty", ""},
  };
  const auto before = document_.ItemsButTheLog();
  for (const Source& s : sources) {
    // The file names contain a space, so the path in the error text must appear whole, space
    // included.
    const std::string path = document_.dir().write(std::string(s.what) + " photo.jpg", s.bytes);
    const std::string target = document_.dir().file("target.jpg");
    // A variable to replace that Body does not hold fails the call too,
    // later: the source's reason is still the one stored.
    for (const char* road : {"ProcessImage", "ImportImage", "ImportImage REPLACEWITHVARIABLE"}) {
      const std::string what = std::string(s.what) + " " + road;
      const std::string_view name = road;
      LeaveAStaleError();
      // Picks the call by the road's name. The third road is an import that also asks to replace a
      // variable, a step that would fail later on its own.
      const int result = name == "ProcessImage" ? Engine().ProcessImage(path.c_str(), target.c_str(), "")
                         : name == "ImportImage" ? Import(path)
                                                 : Import(path, "REPLACEWITHVARIABLE:not in the field");
      EXPECT_NE(result, 0) << what;
      const auto error = Engine().ReadLastError();
      EXPECT_EQ(error.number, 3036) << what << ": " << error.text;
      EXPECT_NE(error.text.find(path), std::string::npos) << what << ": " << error.text;
      // All nine passes use the same target path. It must never appear, so a write by any pass is
      // caught at that pass.
      EXPECT_FALSE(fs::exists(target)) << what;
    }
  }
  // After nine failed calls the document's items, apart from its log, must be exactly as before.
  EXPECT_EQ(document_.ItemsButTheLog(), before);
}

// A source of no name is this call's own failure, on every Notes export.
TEST_F(CallLastError, AnEmptySourceNameIsNamedAsTheCallsReason) {
  const std::string db = document_.database();
  const std::string unid = document_.unid();
  // The same options Import builds, passed directly to the exports that Import does not wrap.
  const std::string options = "WORKINGPATH:" + work_ + ";DISABLEERRORDIALOG:1";
  struct Case {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"ImportImage", [&] { return Import(""); }},
      {"AttachImage", [&] { return Engine().AttachImage("", db.c_str(), unid.c_str(), "Body", "", options.c_str()); }},
      {"ImportImageAsResource",
       [&] {
         return Engine().ImportImageAsResource("", db.c_str(), unid.c_str(), "Pic", 40, 40, "Body", "",
                                               options.c_str());
       }},
  };
  const auto before = document_.ItemsButTheLog();
  for (const Case& c : cases) {
    LeaveAStaleError();
    EXPECT_NE(c.call(), 0) << c.what;
    const auto error = Engine().ReadLastError();
    // Each export must store 3035, not keep the planted 4110. The expected text quotes the empty
    // name as ''.
    EXPECT_EQ(error.number, 3035) << c.what;
    EXPECT_NE(error.text.find("input file '' was not found"), std::string::npos) << c.what << ": " << error.text;
  }
  EXPECT_EQ(document_.ItemsButTheLog(), before);
}

// GuardedRun gets a name, a value and a callable. A thrown std::exception makes it return the
// given value (1001 here) and store 3140 with the name and what(). A callable that returns 1
// without storing a reason is stored as 3141 with its result.
TEST_F(CallLastError, AnExceptionOrAFailureWithoutAReasonIsStoredAtTheBoundary) {
  LeaveAStaleError();
  EXPECT_EQ(pvl::engine::GuardedRun("ProcessImage", 1001,
                                    []() -> int { throw std::runtime_error("the disk went away"); }),
            1001);
  auto error = Engine().ReadLastError();
  EXPECT_EQ(error.number, 3140);
  EXPECT_EQ(error.text, "ProcessImage was ended by an unexpected exception: the disk went away");

  // A throw that is not a std::exception (the int 42) is still caught. GuardedRun returns the
  // given 999, and the text names an unknown type. No stale error is planted first, so the text
  // alone shows this call replaced the 3140 before it.
  EXPECT_EQ(pvl::engine::GuardedRun("ImportImage", 999, []() -> int { throw 42; }), 999);
  EXPECT_EQ(Engine().ReadLastError().text,
            "ImportImage was ended by an unexpected exception: an exception of an unknown type");

  // The stale error is planted again so that the 3141 read next can only come from GuardedRun
  // itself.
  LeaveAStaleError();
  EXPECT_EQ(pvl::engine::GuardedRun("RotatePVLImage", 1, [] { return 1; }), 1);
  error = Engine().ReadLastError();
  EXPECT_EQ(error.number, 3141);
  EXPECT_EQ(error.text, "RotatePVLImage failed with result 1.");
}

// What a call in a child process with its own file systems returned, left and
// stored; skipped when the system gives no private mount namespace.
struct Outcome {
  // Set only when InPrivateMounts gives no report; the other fields then keep their zero and empty
  // defaults.
  bool skipped = false;
  int result = 0;
  int number = 0;
  std::string text;
  std::string leftovers;  // -wal, -shm and -journal files left in the folder
};

// Fills the folder's file system, from a small tmpfs over it.
bool MountFull(const std::string& folder) { return pvl::test::MountSmall(folder, "256k") && pvl::test::Fill(folder); }

// Runs prepare and then call in a child, using InPrivateMounts. The child reports its result, the
// last error number, leftover names and the error text as one string, in that order, separated by
// newlines. The text comes last, so any newlines inside it survive: the parent splits only at the
// first three. For example, "1\n42\ndocs.nsf-wal \ntext" gives result 1, number 42, leftovers
// "docs.nsf-wal " and text "text".
Outcome InChild(const std::function<bool()>& prepare, const std::function<int()>& call, const std::string& folder) {
  const std::optional<std::string> report = pvl::test::InPrivateMounts(prepare, [&] {
    const int result = call();
    const auto error = Engine().ReadLastError();
    std::string leftovers;
    std::error_code ec;
    // The error_code overloads end the walk quietly on a missing or unreadable folder instead of
    // throwing inside the child.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // The name must be longer than the suffix, so a file named only "-wal" is not counted. Each
      // match is added with a trailing space.
      for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (name.size() > std::strlen(suffix) && name.ends_with(suffix)) leftovers += name + " ";
    }
    return std::to_string(result) + "\n" + std::to_string(error.number) + "\n" + leftovers + "\n" + error.text;
  });
  // No report means the system gave no private mount namespace; only skipped is set.
  if (!report) {
    Outcome skipped;
    skipped.skipped = true;
    return skipped;
  }
  Outcome outcome;
  const size_t first = report->find('\n');
  const size_t second = report->find('\n', first + 1);
  const size_t third = report->find('\n', second + 1);
  outcome.result = std::atoi(report->substr(0, first).c_str());
  outcome.number = std::atoi(report->substr(first + 1, second - first - 1).c_str());
  outcome.leftovers = report->substr(second + 1, third - second - 1);
  outcome.text = report->substr(third + 1);
  return outcome;
}

// Each case runs in a child. It mounts a small tmpfs over mnt and fills it, or remounts it
// read-only, and then makes a call that writes there. A failing case must name strerror's text and
// the mount path. It must also leave the document's items unchanged and leave no -wal, -shm or
// -journal file in mnt. The last case must succeed with OK.
TEST_F(CallLastError, FullAndReadOnlyFileSystemsAreNamedWithTheirPath) {
  const std::string mount = document_.dir().file("mnt");
  fs::create_directories(mount);
  const std::string onMount = mount + "/docs.nsf";
  // Runs inside prepare, after MountSmall, so the copy lands on the new tmpfs. On failure it
  // returns false, which ends prepare's && chain.
  auto copyDatabase = [&] {
    std::error_code ec;
    return fs::copy_file(document_.database(), onMount, ec);
  };
  auto importInto = [&](const std::string& database, const std::string& work) {
    return Engine().ImportImage("", database.c_str(), document_.unid().c_str(), "Body", jpeg_.c_str(),
                                ("DISABLEERRORDIALOG:1;WORKINGPATH:" + work).c_str());
  };
  // Both expected causes come from strerror in the test's own process instead of written-out
  // wording.
  const std::string noSpace = std::strerror(ENOSPC);
  const std::string readOnly = std::strerror(EROFS);
  struct Case {
    const char* what;
    std::function<bool()> prepare;
    std::function<int()> call;
    std::string cause;  // empty: the call succeeds
  } cases[] = {
      {"full work folder", [&] { return MountFull(mount); }, [&] { return importInto(document_.database(), mount); },
       noSpace},
      {"full target folder", [&] { return MountFull(mount); },
       [&] { return Engine().ProcessImage(jpeg_.c_str(), (mount + "/out.jpg").c_str(), "RESIZE:100,100"); }, noSpace},
      {"full data folder",
       [&] { return pvl::test::MountSmall(mount, "256k") && copyDatabase() && pvl::test::Fill(mount);
       },
       [&] { return importInto(onMount, work_); }, noSpace},
      {"read-only data folder",
       [&] {
         // Order matters here. The tmpfs is made large enough for the copy, the database is
         // copied, and only then is the mount remounted read-only. Copying after the remount would
         // fail.
         return pvl::test::MountSmall(mount, "4m") && copyDatabase() &&
                ::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
       },
       [&] { return importInto(onMount, work_); }, readOnly},
      {"read-only target folder",
       [&] {
         // Only the target folder is made read-only here; nothing is copied onto it.
         return pvl::test::MountSmall(mount, "4m") &&
                ::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
       },
       [&] { return Engine().ProcessImage(jpeg_.c_str(), (mount + "/out.jpg").c_str(), "RESIZE:100,100"); }, readOnly},
      {"full target folder, turn", [&] { return MountFull(mount); },
       [&] { return Engine().RotatePVLImage(jpeg_.c_str(), (mount + "/out.jpg").c_str(), 1, 0, 0, 0, ""); }, noSpace},
      {"read-only target folder, turn",
       [&] {
         return pvl::test::MountSmall(mount, "4m") &&
                ::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
       },
       [&] { return Engine().RotatePVLImage(jpeg_.c_str(), (mount + "/out.jpg").c_str(), 1, 0, 0, 0, ""); }, readOnly},
      // A processing run works in the temporary folder.
      {"full temporary folder, processing",
       [&] { return MountFull(mount) && ::setenv("TMPDIR", mount.c_str(), 1) == 0; },
       [&] {
         // The target lies outside the mount. Only TMPDIR, set in prepare, points at the full file
         // system.
         return Engine().ProcessImage(jpeg_.c_str(), document_.dir().file("out.jpg").c_str(), "RESIZE:100,100");
       },
       noSpace},
      // The temporary folder is not where the database is written.
      {"full temporary folder",
       [&] { return MountFull(mount) && ::setenv("TMPDIR", mount.c_str(), 1) == 0; },
       [&] { return importInto(document_.database(), work_); }, ""},
  };
  const auto before = document_.ItemsButTheLog();
  for (const Case& c : cases) {
    LeaveAStaleError();
    // The mount is the folder that the child scans for leftover SQLite files.
    const Outcome outcome = InChild(c.prepare, c.call, mount);
    // GTEST_SKIP ends the whole test at the first case that cannot run; checks already made by
    // earlier cases stand.
    if (outcome.skipped) GTEST_SKIP() << "no private mount namespace: " << c.what;
    // An empty cause marks the one case expected to succeed.
    if (c.cause.empty()) {
      EXPECT_EQ(outcome.result, 0) << c.what << ": " << outcome.text;
      EXPECT_EQ(outcome.text, "OK") << c.what;
      continue;
    }
    EXPECT_NE(outcome.result, 0) << c.what;
    EXPECT_NE(outcome.text.find(c.cause), std::string::npos) << c.what << ": " << outcome.text;
    // The text must also name where the failure happened: the mounted folder's path, or a file
    // under it.
    EXPECT_NE(outcome.text.find(mount), std::string::npos) << c.what << ": " << outcome.text;
    EXPECT_EQ(document_.ItemsButTheLog(), before) << c.what;
    // A failed write leaves no SQLite file beside the database.
    EXPECT_EQ(outcome.leftovers, "") << c.what;
  }
}

}  // namespace
