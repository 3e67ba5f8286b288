// The files a run will write, worked out before the first one is touched:
// a run that would write two sources onto one file, or one source onto
// another source of the same run, loses a photo, and one that names a file
// twice writes it twice; either is refused as a whole, as mv refuses it.
#pragma once

#include <string>
#include <vector>

namespace pvl::cli {

struct PlannedWrite {
  std::string source;
  std::string target;  // as composed; the file the call writes (the source for a command that changes the file itself)
};

// Why the writes of a run clash: one file named twice as a source, two
// files written to one file, or a file written onto another source of the
// run. Names are compared as the files they reach (links, hard links and
// every spelling of a path resolved); a source written onto itself is no
// clash. Empty when the writes are apart.
std::string FindTargetClash(const std::vector<PlannedWrite>& writes);

}  // namespace pvl::cli
