// Every file under a folder as it stands - bytes, mode, where a link leads
// - so a test can tell exactly which files a run added, removed or changed.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/support/temp_dir.h"

namespace pvl::test {

struct FileState {
  std::string bytes;  // a link's target for a link
  mode_t mode = 0;
  bool operator==(const FileState&) const = default;
};

// By path relative to the folder; folders themselves are left out.
inline std::map<std::string, FileState> Snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, FileState> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    FileState state;
    state.mode = st.st_mode;
    state.bytes = S_ISLNK(st.st_mode) ? fs::read_symlink(entry.path()).string() : ReadFileBytes(entry.path());
    files[fs::relative(entry.path(), folder).string()] = state;
  }
  return files;
}

// The paths that were added, removed or changed between two snapshots.
inline std::set<std::string> Changed(const std::map<std::string, FileState>& before,
                                     const std::map<std::string, FileState>& after) {
  std::set<std::string> changed;
  for (const auto& [path, state] : before) {
    auto it = after.find(path);
    if (it == after.end() || !(it->second == state)) changed.insert(path);
  }
  for (const auto& [path, state] : after)
    if (!before.count(path)) changed.insert(path);
  return changed;
}

}  // namespace pvl::test
