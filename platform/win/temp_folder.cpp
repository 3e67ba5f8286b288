/*
 * Picks a work-file folder: $TMPDIR when it names an existing folder, otherwise a per-user folder
 * under /tmp that PrivateFolder creates or checks for type, owner and mode.
 */
#include "platform/win/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/win/last_error.h"

namespace pvl::win {

std::string PrivateTempFolderPath() {
  return "/tmp/pictavel-" + std::to_string(static_cast<unsigned long>(::geteuid()));
}

std::optional<std::string> TempFolder() {
  if (const char* env = std::getenv("TMPDIR"); env && *env) {
    struct stat st;
    if (::stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
      std::string dir(env);
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      return dir;
    }
  }

  return PrivateFolder(PrivateTempFolderPath());
}

std::optional<std::string> PrivateFolder(const std::string& dir) {
  // EEXIST falls through, so an existing entry is inspected rather than rejected.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  // lstat, not stat: a link planted under the fixed name must not redirect
  // our work files into a folder someone else controls.
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    SetLastError(ENOTDIR);
    return std::nullopt;
  }
  if (st.st_uid != ::geteuid()) {
    SetLastError(EACCES);
    return std::nullopt;
  }
  // Group and other bits are cleared; a folder already at 0700 is left untouched.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  return dir;
}

}  // namespace pvl::win
