/*
 * Splits and joins '/'-separated paths and queries the file system; the split functions return
 * views into the caller's text, so they must not outlive it, and the queries use getcwd, readlink
 * and stat.
 */
#include "platform/win/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace pvl::win {

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty()) return std::string(name);
  if (name.empty()) return out;
  // Exactly one separator joins the parts: "a/" and "/b" drop one to give "a/b", "a" and "b" add
  // one, and "a/" with "/" gives "a/".
  bool dir_ends = out.back() == '/';
  bool name_starts = name.front() == '/';
  if (dir_ends && name_starts) name.remove_prefix(1);
  else if (!dir_ends && !name_starts) out += '/';
  out += name;
  return out;
}

std::string_view PathDirectory(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string_view PathFileName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

namespace {

// Where the name's extension begins; its size when it has none.
size_t ExtensionStart(std::string_view name, LeadingDot leading) {
  const size_t dot = name.rfind('.');
  // With kInStem a dot at index 0 marks no extension, so ".profile" gives 8 and the stem is the
  // whole name; "a.tar.gz" gives 5 either way, so its extension is ".gz".
  if (dot == std::string_view::npos || (dot == 0 && leading == LeadingDot::kInStem)) return name.size();
  return dot;
}

}  // namespace

std::string_view PathExtension(std::string_view path, LeadingDot leading) {
  const std::string_view name = PathFileName(path);
  return name.substr(ExtensionStart(name, leading));
}

std::string_view PathStem(std::string_view path, LeadingDot leading) {
  const std::string_view name = PathFileName(path);
  return name.substr(0, ExtensionStart(name, leading));
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  // getcwd fails with ERANGE when the buffer is too short, so the buffer doubles from 4096 until
  // the path fits; any other error gives an empty string.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

std::string ProgramPath() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink adds no terminator and cuts a long target short without an error, so a result that
    // fills the buffer may be truncated; only a shorter one is taken as whole.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramDirectory() { return std::string(PathDirectory(ProgramPath())); }

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace pvl::win
