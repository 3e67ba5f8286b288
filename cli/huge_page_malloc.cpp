#include "cli/huge_page_malloc.h"
#include "cli/program_file.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace pvl::cli {

namespace {

constexpr char kTunable[] = "glibc.malloc.hugetlb";
// Set in the restarted process's environment: one restart at most, even
// where the tunable does not reach the new process.
constexpr char kRestartedMark[] = "PVLCLI_HUGE_PAGE_RESTARTED";

std::string ReadThpMode() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool WantsHugePageRestart(const RestartConditions& c) {
  if (c.restarted || c.secure || !c.runsItself) return false;
  // Any hugetlb setting already there is the user's: it is kept as it is.
  if (c.tunables != nullptr && std::strstr(c.tunables, kTunable) != nullptr) return false;
  // "[always]" needs no request, "[never]" grants none.
  return c.thpMode != nullptr && std::strstr(c.thpMode, "[madvise]") != nullptr;
}

void RestartWithHugePageMalloc(char** argv) {
  // The mark is read once and not handed on to the programs the engine
  // starts.
  const bool restarted = std::getenv(kRestartedMark) != nullptr;
  if (restarted) ::unsetenv(kRestartedMark);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer brings its own malloc, which glibc's tunable does not
  // reach: a restart would only cost a second start.
  (void)argv;
  return;
#endif
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  RestartConditions conditions;
  conditions.tunables = tunables;
  const std::string thpMode = ReadThpMode();
  conditions.thpMode = thpMode.c_str();
  conditions.restarted = restarted;
  // In secure mode glibc drops GLIBC_TUNABLES from the new process, so a
  // restart would gain nothing.
  conditions.secure = ::getauxval(AT_SECURE) != 0;
  conditions.runsItself = KernelStartedThisProgram();
  if (!WantsHugePageRestart(conditions)) return;
  // The program's own path, not /proc/self/exe: the process keeps its
  // command name, which is how other tools find it.
  std::string self(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return;
  self.resize(static_cast<size_t>(length));
  std::string original = tunables != nullptr ? tunables : "";
  std::string value = original.empty() ? std::string(kTunable) + "=1" : original + ":" + kTunable + "=1";
  if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) == 0 && ::setenv(kRestartedMark, "1", 1) == 0) {
    std::fflush(nullptr);
    ::execv(self.c_str(), argv);
  }
  // Not restarted: go on with the environment as it was.
  ::unsetenv(kRestartedMark);
  if (tunables != nullptr) {
    ::setenv("GLIBC_TUNABLES", original.c_str(), 1);
  } else {
    ::unsetenv("GLIBC_TUNABLES");
  }
}

}  // namespace pvl::cli
