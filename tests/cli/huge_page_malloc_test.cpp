// The console program's restart with huge-page malloc: when it happens,
// and that the user's own tunables survive it.
#include "cli/huge_page_malloc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/cli/pvlcli_runner.h"

namespace {

using pvl::cli::WantsHugePageRestart;

TEST(HugePageMalloc, RestartsOnlyWhereHugePagesAreOnRequestAndNotYetAsked) {
  const char* kMadvise = "always [madvise] never\n";
  struct Case {
    const char* tunables;
    const char* mode;
    bool restart;
    bool restarted = false;
    bool secure = false;
    bool runsItself = true;
  } cases[] = {
      {nullptr, kMadvise, true},
      {"", kMadvise, true},
      {"glibc.malloc.arena_max=2", kMadvise, true},
      {"glibc.malloc.hugetlb=1", kMadvise, false},
      {"glibc.malloc.hugetlb=0", kMadvise, false},  // the user's choice stands
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", kMadvise, false},
      {nullptr, "[always] madvise never\n", false},
      {nullptr, "always madvise [never]\n", false},
      {nullptr, "", false},  // no such file: a kernel without huge pages
      {nullptr, nullptr, false},
      // Once at most, even where the tunable did not reach the new process.
      {nullptr, kMadvise, false, true},
      // Set-user-ID and the like: glibc drops GLIBC_TUNABLES.
      {nullptr, kMadvise, false, false, true},
      // Started through the loader, /proc/self/exe is the loader.
      {nullptr, kMadvise, false, false, false, false},
  };
  for (const Case& c : cases) {
    pvl::cli::RestartConditions conditions;
    conditions.tunables = c.tunables;
    conditions.thpMode = c.mode;
    conditions.restarted = c.restarted;
    conditions.secure = c.secure;
    conditions.runsItself = c.runsItself;
    EXPECT_EQ(WantsHugePageRestart(conditions), c.restart)
        << (c.tunables ? c.tunables : "(none)") << " / " << (c.mode ? c.mode : "(none)") << " / " << c.restarted
        << c.secure << c.runsItself;
  }
}

std::string ThpMode() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HugePageMalloc, TheEngineRunsWithTheTunableAddedToTheUsersOwn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's malloc is not glibc's: the program does not restart";
#endif
  if (ThpMode().find("[madvise]") == std::string::npos) {
    GTEST_SKIP() << "transparent huge pages are not granted on request here";
  }
  pvl::test::PvlcliSandbox box(PVL_BIN_DIR "/libcli_fake_qlpvl.so");
  struct Case {
    std::string user;  // empty: GLIBC_TUNABLES not set
    std::string seen;
  } cases[] = {
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
  };
  for (const Case& c : cases) {
    std::remove(box.calls_file().c_str());
    std::vector<std::string> env = {"FAKE_QLPVL_RECORD_TUNABLES=1"};
    if (!c.user.empty()) env.push_back("GLIBC_TUNABLES=" + c.user);
    pvl::test::CliRun run = box.Run({"a b.jpg", "o.jpg", "RESIZE:10,10"}, env);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(box.calls().find("Tunables|" + c.seen + "\n"), std::string::npos) << box.calls();
    // One banner: the restart happens before the program says anything.
    EXPECT_EQ(run.output.find("Command Line Interface"), run.output.rfind("Command Line Interface"));
  }
}

// Set-user-ID or set-group-ID, the program runs in secure mode: it does not
// start at all (the engine is never reached, no restart is tried), and it
// says why.
TEST(HugePageMalloc, SecureModeDoesNotStart) {
  if (geteuid() != 0) GTEST_SKIP() << "making a program of another owner or group needs the superuser";
  const struct {
    const char* kind;
    uid_t owner;
    gid_t group;
    mode_t mode;
  } kinds[] = {{"set-user-ID", 65534, 0, 04755}, {"set-group-ID", 0, 65534, 02755}};
  for (const auto& k : kinds) {
    pvl::test::PvlcliSandbox box(PVL_BIN_DIR "/libcli_fake_qlpvl.so");
    const std::string program = box.bin() + "/pvlcli";
    ASSERT_EQ(chown(program.c_str(), k.owner, k.group), 0);
    ASSERT_EQ(chmod(program.c_str(), k.mode), 0);
    pvl::test::CliRunOptions options;
    options.env = {"FAKE_QLPVL_RECORD_TUNABLES=1", "PICTAVEL_CHROMIUM=/bin/true"};
    options.seconds = 60;
    pvl::test::CliRun run = box.Run({"a.jpg", "o.jpg", "RESIZE:10,10"}, options);
    EXPECT_EQ(run.exit_code, 1) << k.kind << run.output << run.errors;
    EXPECT_EQ(run.output, "") << k.kind;
    EXPECT_NE(run.errors.find("pvlcli: started with raised privileges"), std::string::npos) << k.kind << run.errors;
    EXPECT_EQ(box.calls(), "") << k.kind;
  }
}

// Started through the dynamic loader, the program must not start the
// loader again, which would run its first argument as a program.
TEST(HugePageMalloc, StartedThroughTheLoaderRunsItselfOnly) {
  const std::string loader = "/lib64/ld-linux-x86-64.so.2";
  if (access(loader.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << loader;
  pvl::test::PvlcliSandbox box(PVL_BIN_DIR "/libcli_fake_qlpvl.so");
  pvl::test::CliRunOptions options;
  // The engine is found beside the program, not beside the loader.
  options.prefix = {loader};
  options.env = {"FAKE_QLPVL_RECORD_TUNABLES=1"};
  options.seconds = 60;
  pvl::test::CliRun run = box.Run({"/usr/bin/id", "out.jpg", "-rr"}, options);
  EXPECT_EQ(run.exit_code, 0) << run.output << run.errors;
  EXPECT_EQ(run.output.find("uid="), std::string::npos) << run.output;
  EXPECT_EQ(box.calls(), "RotatePVLImage|/usr/bin/id|" + box.work() + "/out.jpg|0|0|0|1|\n");
}

}  // namespace
