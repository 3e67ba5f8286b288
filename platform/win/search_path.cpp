#include "platform/win/search_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/win/last_error.h"
#include "platform/win/path.h"

namespace pvl::win {
namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> SearchPath(std::string_view name) {
  if (name.empty()) {
    SetLastError(ENOENT);
    return std::nullopt;
  }
  if (IsAbsolutePath(name)) {
    std::string path(name);
    if (IsFile(path)) return path;
    SetLastError(ENOENT);
    return std::nullopt;
  }

  auto try_in = [&](const std::string& dir) -> std::optional<std::string> {
    if (dir.empty()) return std::nullopt;
    std::string candidate = JoinPath(dir, name);
    if (IsFile(candidate)) return candidate;
    return std::nullopt;
  };

  if (auto hit = try_in(ProgramDirectory())) return hit;
  if (auto hit = try_in(CurrentDirectory())) return hit;
  if (const char* env = std::getenv("PATH")) {
    std::string_view rest(env);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string dir(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      // An empty $PATH entry means the current folder, already searched;
      // a relative entry is taken from the current folder as the shell does.
      if (dir.empty()) continue;
      if (!IsAbsolutePath(dir)) dir = JoinPath(CurrentDirectory(), dir);
      if (auto hit = try_in(dir)) return hit;
    }
  }
  SetLastError(ENOENT);
  return std::nullopt;
}

}  // namespace pvl::win
