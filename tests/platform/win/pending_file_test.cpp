#include "platform/win/pending_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "platform/win/last_error.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::win::PendingFile;

std::set<std::string> Names(const pvl::test::TempDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
  return names;
}

TEST(PendingFile, TakesTheTargetsPlaceOnlyWhenCommitted) {
  pvl::test::TempDir dir;
  const std::string target = dir.write("t.png", "old");
  {
    PendingFile file;
    ASSERT_TRUE(file.Open(target, 0640));
    ASSERT_EQ(::write(file.fd(), "new", 3), 3);
    EXPECT_EQ(pvl::test::ReadFileBytes(target), "old");
    EXPECT_EQ(Names(dir), std::set<std::string>{"t.png"});
  }  // dropped
  EXPECT_EQ(pvl::test::ReadFileBytes(target), "old");

  // The replaced file's mode holds; the mode asked for is a new file's.
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  PendingFile file;
  ASSERT_TRUE(file.Open(target, 0640));
  ASSERT_EQ(::write(file.fd(), "new", 3), 3);
  ASSERT_TRUE(file.Commit(false));
  EXPECT_EQ(pvl::test::ReadFileBytes(target), "new");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // failIfExists leaves an existing target alone.
  ASSERT_TRUE(file.Open(target, 0644));
  ASSERT_EQ(::write(file.fd(), "newer", 5), 5);
  EXPECT_FALSE(file.Commit(true));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(pvl::test::ReadFileBytes(target), "new");
  ASSERT_TRUE(file.Open(dir.file("fresh.png"), 0640));
  EXPECT_TRUE(file.Commit(true));
  ASSERT_EQ(::stat(dir.file("fresh.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"fresh.png", "t.png"}));

  EXPECT_FALSE(file.Open(dir.file("missing/x.png"), 0644));
}

// A file is not written through a link that leads nowhere, as cp refuses
// to; a name replaced as a whole (a move) takes the link's place.
TEST(PendingFile, ALinkThatLeadsNowhereIsNotWrittenThrough) {
  pvl::test::TempDir dir;
  ASSERT_EQ(::symlink("nowhere.png", dir.file("l.png").c_str()), 0);
  PendingFile file;
  EXPECT_FALSE(file.Open(dir.file("l.png"), 0644));
  EXPECT_EQ(errno, static_cast<int>(pvl::win::kErrorDanglingLinkTarget));
  EXPECT_EQ(Names(dir), std::set<std::string>{"l.png"});

  ASSERT_TRUE(file.Open(dir.file("l.png"), 0644, PendingFile::ReplaceMode::kName));
  ASSERT_TRUE(file.Commit(false));
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("l.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Names(dir), std::set<std::string>{"l.png"});
}

TEST(PendingFile, AKilledWriterLeavesNothingBehind) {
  pvl::test::TempDir dir;
  const std::string target = dir.write("t.png", "old");
  for (int round = 0; round < 3; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PendingFile file;
      if (!file.Open(target, 0644)) _exit(1);
      std::string chunk(1 << 16, 'x');
      for (int i = 0; i < 16; ++i)
        if (::write(file.fd(), chunk.data(), chunk.size()) < 0) _exit(1);
      ::raise(SIGKILL);
      _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  EXPECT_EQ(Names(dir), std::set<std::string>{"t.png"});
  EXPECT_EQ(pvl::test::ReadFileBytes(target), "old");
}

// What a writer killed between naming its file and renaming it leaves goes;
// a live writer's file (it holds its lock) and names of another pattern or
// of another target stay.
TEST(PendingFile, DeadWritersSiblingsAreRemovedLiveOnesKept) {
  pvl::test::TempDir dir;
  const std::string target = dir.write("notes.ini", "[Notes]\n");
  const std::string dead = dir.write(".notes.ini.pvllink-0123456789abcdef", "dead");
  const std::string deadTemporary = dir.write(".notes.ini.pvltmp-fedcba9876543210", "dead");
  const std::string live = dir.write(".notes.ini.pvllink-00000000000000aa", "live");
  const std::string otherPattern = dir.write(".notes.ini.pvllink-mine", "kept");
  const std::string otherTarget = dir.write(".other.ini.pvllink-0123456789abcdef", "kept");
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  pvl::win::RemoveDeadPendingFiles(target);
  ::close(held);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"notes.ini", ".notes.ini.pvllink-00000000000000aa",
                                               ".notes.ini.pvllink-mine", ".other.ini.pvllink-0123456789abcdef"}));
  EXPECT_EQ(pvl::test::ReadFileBytes(target), "[Notes]\n");

  // A writer's own file is locked for as long as it is pending.
  PendingFile file;
  ASSERT_TRUE(file.Open(target, 0644));
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.fd());
  const int other = ::open(self, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

}  // namespace
