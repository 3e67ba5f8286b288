#include "platform/win/replace_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/last_error.h"

namespace pvl::win {

bool MayReplaceTarget(const std::string& path, bool follow_links) {
  struct stat st;
  // Nothing there (or nothing the caller can see): the write that follows
  // creates the file or fails with the system's own reason.
  if (::lstat(path.c_str(), &st) != 0) return true;
  if (S_ISLNK(st.st_mode)) {
    if (!follow_links) {
      // The link gives way, as a rename replaces it - unless it leads to a
      // folder: the name stands for that folder to the caller, who meant to
      // write into it or not at all, and a folder is never replaced.
      struct stat led;
      if (::stat(path.c_str(), &led) != 0 || !S_ISDIR(led.st_mode)) return true;
      errno = EISDIR;
      return false;
    }
    if (::stat(path.c_str(), &st) != 0) {
      // A write through a link that leads nowhere would create a file
      // wherever its text points, out of the caller's sight, as cp refuses
      // to. A loop or a folder the caller cannot search fails below with
      // the system's own reason.
      if (errno != ENOENT) return true;
      errno = static_cast<int>(kErrorDanglingLinkTarget);
      return false;
    }
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    errno = static_cast<int>(kErrorNotRegularTarget);
    return false;
  }
  // The effective ids decide, as they decide an open for writing.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace pvl::win
