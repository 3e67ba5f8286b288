// A transaction whose commit must not fail once another database has
// committed: prepared on a disk with room, it commits however full the
// disk gets afterwards; on a disk without room the preparation fails and
// the database stays as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "platform/notes/store.h"
#include "tests/engine/private_mounts.h"
#include "tests/support/temp_dir.h"

namespace pvl::test {
namespace {

// Bytes that no page layout shrinks.
std::string Noise(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

TEST(StorePreparedCommit, APreparedCommitFitsWhateverFillsTheDiskAfterwards) {
  TempDir dir;
  const std::string mount = dir.file("mnt");
  std::filesystem::create_directories(mount);
  struct Case {
    const char* what;
    bool fillBeforePreparing;
    std::string expected;  // preparation|commit|note found afterwards
  } cases[] = {
      {"the disk fills after the preparation", false, "0|0|found"},
      {"the disk is full before the preparation", true, "522|rolled back|not found"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> report = InPrivateMounts(
        [&] { return MountSmall(mount, "2m"); },
        [&] {
          const std::string file = mount + "/db.nsf";
          if (pvl::notes::Store::Create(file, "prepared") != NOERROR) return std::string("not created");
          std::shared_ptr<pvl::notes::Store> store;
          if (pvl::notes::Store::Open(file, &store) != NOERROR || store->Begin() != NOERROR)
            return std::string("not opened");
          pvl::notes::NoteRow row;
          auto item = std::make_shared<pvl::notes::ItemData>();
          item->name = "Picture";
          item->value = Noise(300 * 1024);
          if (store->SaveNote(&row, {item}) != NOERROR) return std::string("not saved");
          if (c.fillBeforePreparing) Fill(mount);
          const STATUS prepared = store->PrepareCommit();
          Fill(mount);
          std::string committed = "rolled back";
          if (prepared == NOERROR)
            committed = std::to_string(store->Commit());
          else
            store->Rollback();
          store.reset();
          ::unlink((mount + "/filler").c_str());
          pvl::notes::NoteRow found;
          const bool kept = pvl::notes::Store::Open(file, &store) == NOERROR &&
                            store->LoadNote(row.noteID, &found, nullptr) == NOERROR;
          return std::to_string(prepared) + "|" + committed + "|" + (kept ? "found" : "not found");
        });
    if (!report) GTEST_SKIP() << "no private mount namespace";
    EXPECT_EQ(*report, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace pvl::test
