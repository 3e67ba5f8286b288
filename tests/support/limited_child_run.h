// Calls run in a child process under a processor-time limit and (where no
// sanitizer reserves its own address space) a memory limit: hostile inputs
// must end in time with a clear failure or a correct result.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>

namespace pvl::test {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif
constexpr bool kAddressSpaceLimited = !kAddressSanitizer;
// The processor time a call may take. The sanitizer poisons and tracks
// every block, so a call that touches a gigabyte takes several times longer
// there (about 20 s under a loaded machine for the largest case, 2 s
// without); an unbounded loop still ends at the limit.
constexpr double kCpuSecondsAllowed = kAddressSanitizer ? 60.0 : 20.0;
// Where the child is stopped: past the allowance, so an overrun is reported
// with its time rather than as a kill.
constexpr unsigned kCpuSecondsLimit = static_cast<unsigned>(kCpuSecondsAllowed) + 10;

struct ChildRun {
  bool exited = false;  // false: killed (time limit, crash)
  int result = 0;       // the call's result, as the child's exit status
  double cpuSeconds = 0;
  uint64_t residentGrowth = 0;  // the child's peak resident bytes past the test process's own
};

// The test process's resident bytes now.
inline uint64_t ResidentNow() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The address space the process holds now.
inline uint64_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Runs call in a child that may take addressSpace more than the test
// process already holds, and cpuSeconds of processor time (time on a
// loaded machine's clock says little); its result comes back as the exit
// status (kept within 0-255: negative results come back as 255).
inline ChildRun RunLimited(const std::function<int()>& call, uint64_t addressSpace, unsigned cpuSeconds) {
  const uint64_t resident = ResidentNow();
  const pid_t child = ::fork();
  if (child == 0) {
    if (kAddressSpaceLimited) {
      const rlim_t total = AddressSpaceInUse() + addressSpace;
      const struct rlimit limit = {total, total};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    const struct rlimit cpu = {cpuSeconds, cpuSeconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::alarm(900);  // a child that waits instead of working
    const int result = call();
    ::_exit(result < 0 ? 255 : std::min(result, 254));
  }
  ChildRun run;
  int status = 0;
  struct rusage usage {};
  if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
    run.exited = WIFEXITED(status);
    run.result = run.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  const uint64_t peak = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  run.residentGrowth = peak > resident ? peak - resident : 0;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

constexpr uint64_t kOneGigabyte = uint64_t{1} << 30;

}  // namespace pvl::test
