// The console program's restart with huge-page malloc: when it happens,
// and that the user's own tunables survive it.
#include "cli/huge_page_malloc.h"

#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WantsHugePageRestart(c.tunables, c.mode), c.restart)
        << (c.tunables ? c.tunables : "(none)") << " / " << (c.mode ? c.mode : "(none)");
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

}  // namespace
