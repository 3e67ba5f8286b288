// Lets glibc's malloc back its large blocks with transparent huge pages.
#pragma once

namespace pvl::cli {

// The engine's pictures, and the coefficient arrays libjpeg builds inside a
// lossless turn, are large blocks touched once page by page. Where the
// system grants transparent huge pages only on request ("madvise"), glibc's
// malloc requests them only when its hugetlb tunable is set, and tunables
// are read once, when the process starts. So the program starts itself once
// more, in place, with the tunable added to GLIBC_TUNABLES. It returns only
// when that is not needed or not possible; the run then goes on as it is.
void RestartWithHugePageMalloc(char** argv);

// What the decision looks at.
struct RestartConditions {
  const char* tunables = nullptr;  // GLIBC_TUNABLES, or nullptr
  const char* thpMode = nullptr;   // the system's transparent-huge-page mode text
  bool restarted = false;          // this process is already the restarted one
  bool secure = false;             // set-user-ID, set-group-ID or file capabilities
  bool runsItself = true;          // the kernel started this program, not a loader
};

// The decision alone, for the tests.
bool WantsHugePageRestart(const RestartConditions& conditions);

}  // namespace pvl::cli
