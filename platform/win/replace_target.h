// Which existing files a command may write over, decided as `cp` and `mv`
// decide: a regular file the caller may write. A device, FIFO or socket at
// the name is never turned into a regular file, and a file the caller may
// not write is not replaced merely because its folder lets the caller
// rename over it.
#pragma once

#include <string>

namespace pvl::win {

// True when `path` names nothing yet, or a regular file the caller (by its
// effective ids) may write. With `follow_links` a symbolic link at the name
// counts as the file it leads to, and one that leads to no file is refused;
// without, the link itself gives way, as a rename replaces it, except for a
// link to a folder, which is refused as the folder is. False with
// errno set: EISDIR, kErrorNotRegularTarget, kErrorDanglingLinkTarget, or
// the reason access was refused (EACCES, EROFS).
bool MayReplaceTarget(const std::string& path, bool follow_links);

}  // namespace pvl::win
