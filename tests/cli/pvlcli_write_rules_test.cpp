// Which files the console program may write, and what stays of those it
// may not: special files and files the caller may not write are refused
// untouched, moves and copies keep what `mv` and `cp` keep, text a variable
// puts into a name never names another file, and neither a killed nor a
// failed run leaves anything behind. Every run is an argument vector.
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/pvlcli_runner.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::CliRun;
using pvl::test::CliRunOptions;
using pvl::test::PvlcliSandbox;
using pvl::test::ReadFileBytes;

constexpr uid_t kOther = 65534;  // the user a root test runs the program as

// What a name holds: its type and permissions, owner, device, inode, and
// its bytes or its link text.
struct FileState {
  bool exists = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  dev_t rdev = 0;
  ino_t ino = 0;
  std::string content;

  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path) {
  FileState s;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return s;
  s = {true, st.st_mode, st.st_uid, st.st_gid, st.st_rdev, st.st_ino, {}};
  if (S_ISREG(st.st_mode)) s.content = ReadFileBytes(path);
  if (S_ISLNK(st.st_mode)) s.content = fs::read_symlink(path).string();
  return s;
}

std::ostream& operator<<(std::ostream& out, const FileState& s) {
  return out << (s.exists ? "" : "missing ") << std::oct << s.mode << std::dec << " " << s.uid << ":" << s.gid
             << " ino " << s.ino << " " << s.content.size() << " bytes";
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.insert(fs::relative(e.path(), folder));
  return names;
}

// The message line after the engine's "message is".
std::string Message(const CliRun& run) {
  const size_t at = run.output.find("message is\n");
  if (at == std::string::npos) return run.output;
  return run.output.substr(at + 11, run.output.find('\n', at + 11) - at - 11);
}

bool BecomeOther() { return ::setgroups(0, nullptr) == 0 && ::setgid(kOther) == 0 && ::setuid(kOther) == 0; }

class PvlcliWriteRules : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system(("PICTAVEL_REGISTRY_DIR=" + box_.registry() + " " PVL_BIN_DIR
                           "/pvlreg add 'HKCU\\Software\\Quenlor\\Pictavel' >/dev/null")
                              .c_str()),
              0);
    // A small picture keeps the many runs below quick.
    fs::copy_file(pvl::test::kSample, W("big.jpg"));
    ASSERT_EQ(box_.Run({"big.jpg", "src.jpg", "RESIZE:64,48"}).exit_code, 0);
    ASSERT_EQ(::chmod(W("src.jpg").c_str(), 0644), 0);
  }

  std::string W(const std::string& name) const { return box_.work() + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(W(name), std::ios::binary) << bytes;
    return W(name);
  }

  // Lets another user run the program of this sandbox and keep its last
  // error; false when this test cannot switch users (it is not root).
  bool OpenToOtherUser() const {
    if (::geteuid() != 0) return false;
    for (const std::string& dir : {box_.dir().str(), box_.bin(), box_.work()}) fs::permissions(dir, fs::perms(0755));
    fs::permissions(box_.bin() + "/pvlcli", fs::perms(0755));
    fs::permissions(box_.tmp(), fs::perms(01777));
    for (const auto& e : fs::recursive_directory_iterator(box_.registry()))
      if (::chown(e.path().c_str(), kOther, kOther) != 0) return false;
    return ::chown(box_.registry().c_str(), kOther, kOther) == 0;
  }

  CliRun RunAsOther(const std::vector<std::string>& args) const {
    CliRunOptions options;
    options.in_child = BecomeOther;
    return box_.Run(args, options);
  }

  PvlcliSandbox box_{pvl::test::kEngine};
};

// A device, FIFO or socket (or a link to one) and a file the caller may not
// write are refused on every road that writes, with the reason, and stay
// exactly as they were; the folder gains nothing.
TEST_F(PvlcliWriteRules, SpecialAndUnwritableTargetsAreRefusedUntouched) {
  const bool root = ::geteuid() == 0;
  const bool other = OpenToOtherUser();
  // As root the program runs as another user in a folder of a group that
  // user belongs to, so that the folder alone would let it rename.
  fs::create_directories(W("shared"));
  if (other) {
    ASSERT_EQ(::chown(W("shared").c_str(), 0, kOther), 0);
    fs::permissions(W("shared"), fs::perms(02775));
  }
  const std::string photo = ReadFileBytes(W("src.jpg"));
  const std::string notSpecial = "Not a regular file";
  const struct {
    const char* kind;
    std::function<bool(const std::string&)> make;  // false: not possible here
    std::string reason;
  } kinds[] = {
      {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }, notSpecial},
      {"socket",
       [](const std::string& p) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (p.size() >= sizeof address.sun_path) return false;
         std::strcpy(address.sun_path, p.c_str());
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(s);
         return bound;
       },
       notSpecial},
      {"device", [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; },
       notSpecial},
      {"link to a fifo",
       [](const std::string& p) {
         return ::mkfifo((p + ".fifo").c_str(), 0666) == 0 && ::symlink((p + ".fifo").c_str(), p.c_str()) == 0;
       },
       notSpecial},
      {"read-only file of the caller",
       [&](const std::string& p) {
         std::ofstream(p, std::ios::binary) << photo;
         return ::chmod(p.c_str(), 0444) == 0 && (!other || ::chown(p.c_str(), kOther, kOther) == 0) &&
                (other || !root);  // the superuser may write any file, as with cp
       },
       "Permission denied"},
      {"another user's file",
       [&](const std::string& p) {
         std::ofstream(p, std::ios::binary) << photo;
         return other && ::chmod(p.c_str(), 0644) == 0;
       },
       "Permission denied"},
  };
  const struct {
    const char* road;
    std::vector<std::string> args;  // "T" stands for the target, "M" for a file to move
    bool special;                   // also run on special files
  } roads[] = {
      {"copy", {"src.jpg", "T", "-copy"}, true},
      {"turn", {"src.jpg", "T", "", "-rr"}, true},
      {"convert", {"src.jpg", "T", "", "-convert:0"}, true},
      {"process", {"src.jpg", "T", "RESIZE:32,24"}, true},
      {"move", {"M", "T", "-move"}, true},
      {"set the orientation", {"T", "-eo:6"}, false},
  };
  for (const auto& k : kinds) {
    for (const auto& r : roads) {
      if (!r.special && k.reason == notSpecial) continue;
      // A move replaces a link by its name, as rename() does, and leaves
      // the FIFO it led to alone.
      if (std::string(r.road) == "move" && std::string(k.kind) == "link to a fifo") continue;
      SCOPED_TRACE(std::string(k.kind) + " by " + r.road);
      fs::remove_all(W("shared/t"));
      fs::remove_all(W("shared/t.fifo"));
      const std::string target = W("shared/t");
      if (!k.make(target)) {
        std::cout << "not possible here: " << k.kind << "\n";
        continue;
      }
      const std::string moving = Write("shared/m.jpg", photo);
      if (other) {
        ASSERT_EQ(::chown(moving.c_str(), kOther, kOther), 0);
      }
      std::vector<std::string> args = r.args;
      for (std::string& a : args) a = a == "T" ? target : a == "M" ? moving : a;
      const FileState before = StateOf(target), beforeFifo = StateOf(target + ".fifo");
      const FileState beforeMoving = StateOf(moving);
      const auto names = Names(W("shared"));

      const CliRun run = other ? RunAsOther(args) : box_.Run(args);
      EXPECT_EQ(run.exit_code, 1) << run.output;
      EXPECT_NE(Message(run).find(k.reason), std::string::npos) << run.output;
      EXPECT_EQ(StateOf(target), before);
      EXPECT_EQ(StateOf(target + ".fifo"), beforeFifo);
      EXPECT_EQ(StateOf(moving), beforeMoving);
      EXPECT_EQ(Names(W("shared")), names);
    }
  }
}

// Mounts a memory file system over `folder` in a mount namespace of the
// calling process's own (a user namespace too, for a user without the
// right to mount); false where that is not allowed.
bool MountPrivateTmpfs(const std::string& folder) {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("none", folder.c_str(), "tmpfs", 0, "size=4m") == 0;
}

TEST_F(PvlcliWriteRules, MovesAndCopiesKeepWhatMvAndCpKeep) {
  const std::string photo = ReadFileBytes(W("src.jpg"));

  // A copy to a new name: the source's mode less the umask.
  CliRunOptions private_mask;
  private_mask.in_child = [] {
    ::umask(077);
    return true;
  };
  ASSERT_EQ(box_.Run({"src.jpg", "new.jpg", "-copy"}, private_mask).exit_code, 0);
  EXPECT_EQ(StateOf(W("new.jpg")).mode & 07777, 0600u);
  EXPECT_EQ(ReadFileBytes(W("new.jpg")), photo);

  // A move onto the same file, by its own name or another of its names,
  // moves nothing and says so.
  Write("m.jpg", photo);
  fs::create_hard_link(W("m.jpg"), W("h.jpg"));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"m.jpg", "-move"},
                                               std::vector<std::string>{"m.jpg", "h.jpg", "-move"},
                                               std::vector<std::string>{"h.jpg", W("m.jpg"), "-move"}}) {
    SCOPED_TRACE(args[1]);
    const FileState m = StateOf(W("m.jpg")), h = StateOf(W("h.jpg"));
    const CliRun run = box_.Run(args);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(Message(run).find("the same file"), std::string::npos) << run.output;
    EXPECT_EQ(StateOf(W("m.jpg")), m);
    EXPECT_EQ(StateOf(W("h.jpg")), h);
  }

  // Across file systems: from a memory file system the moved file keeps its
  // owner, group, set-id bits and times; towards one, the source goes.
  const bool root = ::geteuid() == 0;
  const std::string other = W("other");
  fs::create_directories(other);
  const struct timespec stamp[2] = {{1000000000, 250000000}, {1100000000, 500000000}};
  const mode_t mode = root ? 06751 : 0751;
  CliRunOptions from_tmpfs;
  from_tmpfs.in_child = [&] {
    if (!MountPrivateTmpfs(other)) return false;
    const std::string source = other + "/m.jpg";
    std::ofstream(source, std::ios::binary) << photo;
    if (root && ::chown(source.c_str(), kOther, kOther) != 0) return false;
    return ::chmod(source.c_str(), mode) == 0 && ::utimensat(AT_FDCWD, source.c_str(), stamp, 0) == 0;
  };
  const CliRun in = box_.Run({other + "/m.jpg", W("moved.jpg"), "-move"}, from_tmpfs);
  if (in.exit_code == 126) GTEST_SKIP() << "no memory file system can be mounted here";
  ASSERT_EQ(in.exit_code, 0) << in.output;
  struct stat moved;
  ASSERT_EQ(::stat(W("moved.jpg").c_str(), &moved), 0);
  EXPECT_EQ(ReadFileBytes(W("moved.jpg")), photo);
  EXPECT_EQ(moved.st_mode & 07777, mode);
  if (root) {
    EXPECT_EQ(moved.st_uid, kOther);
    EXPECT_EQ(moved.st_gid, kOther);
  }
  EXPECT_EQ(moved.st_mtim.tv_sec, stamp[1].tv_sec);
  EXPECT_EQ(moved.st_mtim.tv_nsec, stamp[1].tv_nsec);

  CliRunOptions to_tmpfs;
  to_tmpfs.in_child = [&] { return MountPrivateTmpfs(other); };
  const CliRun out = box_.Run({W("moved.jpg"), other + "/back.jpg", "-move"}, to_tmpfs);
  EXPECT_EQ(out.exit_code, 0) << out.output;
  EXPECT_FALSE(fs::exists(W("moved.jpg")));
}

// Text a variable puts into a target's name stays text: it is neither
// searched for variables again nor joined to the caller's text when
// unknown variables are removed. Only the composed name is written.
TEST_F(PvlcliWriteRules, TextFromVariablesNamesNoOtherFile) {
  fs::copy_file(W("src.jpg"), W("x$(y.jpg"));
  Write("x.jpg", "decoy");
  // A picture whose camera model reads like a variable.
  ASSERT_EQ(box_.Run({"src.jpg", "m.jpg", "REPLACEEXIF:Model,$(ORIGINAL_IMG_FULLPATH)"}).exit_code, 0);
  const struct {
    const char* source;
    const char* target;
    const char* written;
  } cases[] = {
      {"x$(y.jpg", "$(ORIGINAL_IMG_FILENAMEONLY)_(small).jpg", "x$(y_(small).jpg"},
      {"m.jpg", "m-$(EXIF_Model).jpg", "m-$(ORIGINAL_IMG_FULLPATH).jpg"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"-copy"}, std::vector<std::string>{"RESIZE:32,24"},
          std::vector<std::string>{"", "-convert:0"}}) {
      SCOPED_TRACE(std::string(c.source) + " " + command.back());
      auto expected = Names(box_.work());
      expected.insert(c.written);
      std::vector<std::string> args = {c.source, c.target};
      args.insert(args.end(), command.begin(), command.end());
      const CliRun run = box_.Run(args);
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_EQ(Names(box_.work()), expected);
      EXPECT_EQ(ReadFileBytes(W("x.jpg")), "decoy");
      fs::remove(W(c.written));
    }
  }
}

// A run killed between the link of its finished file and the rename onto
// the target leaves a hidden file; the next run on that target removes it.
TEST_F(PvlcliWriteRules, TheNextRunRemovesWhatAKilledRunLeft) {
  Write("t.jpg", "old");
  CliRunOptions killed;
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  killed.env = {"LD_PRELOAD=" PVL_BIN_DIR "/libcli_kill_at_rename.so",
                "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"src.jpg", "t.jpg", "-copy"}, std::vector<std::string>{"src.jpg", "t.jpg", "", "-rr"}}) {
    SCOPED_TRACE(args.back());
    const CliRun run = box_.Run(args, killed);
    if (run.exit_code == 0) GTEST_SKIP() << "this file system has no unnamed files: no link to kill at";
    EXPECT_EQ(run.exit_code, -1) << run.output;
    EXPECT_EQ(ReadFileBytes(W("t.jpg")), "old");
    // One leftover: the second killed run removed the first one's.
    size_t hidden = 0;
    for (const std::string& name : Names(box_.work())) hidden += name.starts_with(".t.jpg.pvllink-");
    EXPECT_EQ(hidden, 1u);
  }
  auto expected = Names(box_.work());
  std::erase_if(expected, [](const std::string& name) { return name.starts_with(".t.jpg.pvllink-"); });
  EXPECT_EQ(box_.Run({"src.jpg", "t.jpg", "-copy"}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(W("t.jpg")), ReadFileBytes(W("src.jpg")));
  EXPECT_EQ(Names(box_.work()), expected);
}

// A failed run removes the folders it made for its target (and only those),
// and a source that cannot be read is named with the system's reason.
TEST_F(PvlcliWriteRules, FailedRunsLeaveNoFoldersAndNameTheReason) {
  fs::create_directories(W("n1"));
  Write("junk.jpg", "no picture");
  const std::vector<std::vector<std::string>> failing = {
      {"missing.jpg", "n1/n2/n3/out.jpg", "-copy"},     {"missing.jpg", "n1/n2/out.jpg", "-move"},
      {"missing.jpg", "n1/n2/out.jpg", "", "-convert:0"}, {"junk.jpg", "n1/n2/out.jpg", "", "-rr"},
      {"junk.jpg", "n1/n2/out.jpg", "RESIZE:32,24"},
  };
  for (const auto& args : failing) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const auto before = Names(box_.work());
    EXPECT_EQ(box_.Run(args).exit_code, 1);
    EXPECT_EQ(Names(box_.work()), before);  // n1 was there before and stays
  }

  Write("unreadable.jpg", ReadFileBytes(W("src.jpg")));
  ASSERT_EQ(::chmod(W("unreadable.jpg").c_str(), 0), 0);
  const bool other = OpenToOtherUser();
  const bool deniable = other || ::geteuid() != 0;
  const struct {
    const char* source;
    const char* reason;
  } sources[] = {{"missing.jpg", "No such file or directory"}, {"unreadable.jpg", "Permission denied"}};
  for (const auto& s : sources) {
    if (std::string(s.source) == "unreadable.jpg" && !deniable) continue;
    for (const char* command : {"-convert:0", "-eo:6", "-re"}) {
      SCOPED_TRACE(std::string(s.source) + " " + command);
      // -eo changes the file itself and takes no target.
      const std::vector<std::string> args = std::string(command) == "-eo:6"
                                                ? std::vector<std::string>{s.source, command}
                                                : std::vector<std::string>{s.source, "out.jpg", "", command};
      const CliRun run = other ? RunAsOther(args) : box_.Run(args);
      EXPECT_EQ(run.exit_code, 1);
      const std::string printed = Message(run);
      EXPECT_NE(printed.find(s.source), std::string::npos) << run.output;
      EXPECT_TRUE(printed.ends_with(s.reason)) << run.output;
      EXPECT_FALSE(fs::exists(W("out.jpg")));
    }
  }
}

}  // namespace
