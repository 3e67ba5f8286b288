#include "platform/win/replace_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/last_error.h"

namespace pvl::win {

bool MayReplaceTarget(const std::string& path, bool follow_links) {
  struct stat st;
  const int found = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  // Nothing there (or nothing the caller can see): the write that follows
  // creates the file or fails with the system's own reason.
  if (found != 0) return true;
  if (S_ISLNK(st.st_mode)) return true;  // only without follow_links: the link gives way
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
