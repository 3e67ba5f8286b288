/*
 * Finds files by name along a fixed folder order. SearchFolders builds the list on each call: the
 * program folder, the current folder, then the $PATH entries. SearchPath probes each joined path
 * with stat, takes the first entry that is not a folder, and sets ENOENT when nothing is found.
 * FindNotesIni instead scans each folder's listing for a name that matches in any case.
 */
#include "platform/win/search_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/win/last_error.h"
#include "platform/win/path.h"

namespace pvl::win {
namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The program's folder, the current folder, then each folder of $PATH.
std::vector<std::string> SearchFolders() {
  // An empty entry here is skipped by both FindNameIgnoringCase and SearchPath.
  std::vector<std::string> folders = {ProgramDirectory(), CurrentDirectory()};
  if (const char* env = std::getenv("PATH")) {
    std::string_view rest(env);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string dir(rest.substr(0, colon));
      // After the last entry rest becomes empty and the loop ends. For example, "/bin::lib" yields
      // /bin, then an empty entry that is skipped, then lib joined to the current folder.
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      // An empty $PATH entry means the current folder, already searched;
      // a relative entry is taken from the current folder as the shell does.
      if (dir.empty()) continue;
      if (!IsAbsolutePath(dir)) dir = JoinPath(CurrentDirectory(), dir);
      folders.push_back(std::move(dir));
    }
  }
  return folders;
}

std::string FindNameIgnoringCase(const std::string& dir, const char* name) {
  if (dir.empty()) return {};
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (const dirent* e = ::readdir(d)) {
    // The first listed name that matches in any case and is a regular file wins; a folder of that
    // name is passed over.
    if (::strcasecmp(e->d_name, name) != 0) continue;
    std::string path = JoinPath(dir, e->d_name);
    if (IsRegularFile(path)) {
      found = std::move(path);
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::optional<std::string> SearchPath(std::string_view name) {
  if (name.empty()) {
    SetLastError(ENOENT);
    return std::nullopt;
  }
  // An absolute name is checked as given and never searched along the folders.
  if (IsAbsolutePath(name)) {
    std::string path(name);
    if (IsFile(path)) return path;
    SetLastError(ENOENT);
    return std::nullopt;
  }

  for (const std::string& dir : SearchFolders()) {
    if (dir.empty()) continue;
    std::string candidate = JoinPath(dir, name);
    if (IsFile(candidate)) return candidate;
  }
  SetLastError(ENOENT);
  return std::nullopt;
}

std::string FindNotesIni() {
  // A set but empty $PICTAVEL_NOTES_INI is ignored and the folders are scanned; a non-empty value
  // is returned without checking that it exists.
  if (const char* given = std::getenv("PICTAVEL_NOTES_INI"); given && *given) return given;
  for (const std::string& dir : SearchFolders()) {
    if (std::string found = FindNameIgnoringCase(dir, "notes.ini"); !found.empty()) return found;
  }
  return {};
}

}  // namespace pvl::win
