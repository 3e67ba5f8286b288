#include "cli/huge_page_malloc.h"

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

std::string ReadThpMode() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool WantsHugePageRestart(const char* tunables, const char* thpMode) {
  // Any hugetlb setting already there is the user's (or ours, after the
  // restart): it is kept as it is, which also ends the restart.
  if (tunables != nullptr && std::strstr(tunables, kTunable) != nullptr) return false;
  // "[always]" needs no request, "[never]" grants none.
  return thpMode != nullptr && std::strstr(thpMode, "[madvise]") != nullptr;
}

void RestartWithHugePageMalloc(char** argv) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer brings its own malloc, which glibc's tunable does not
  // reach: a restart would only cost a second start.
  (void)argv;
  return;
#endif
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (!WantsHugePageRestart(tunables, ReadThpMode().c_str())) return;
  // The program's own path, not /proc/self/exe: the process keeps its
  // command name, which is how other tools find it.
  std::string self(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return;
  self.resize(static_cast<size_t>(length));
  std::string original = tunables != nullptr ? tunables : "";
  std::string value = original.empty() ? std::string(kTunable) + "=1" : original + ":" + kTunable + "=1";
  if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  std::fflush(nullptr);
  ::execv(self.c_str(), argv);
  // Not restarted: go on with the environment as it was.
  if (tunables != nullptr) {
    ::setenv("GLIBC_TUNABLES", original.c_str(), 1);
  } else {
    ::unsetenv("GLIBC_TUNABLES");
  }
}

}  // namespace pvl::cli
