#include "cli/target_clashes.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "platform/win/path.h"

namespace pvl::cli {
namespace {

namespace fs = std::filesystem;

// The path a name reaches: absolute, the links in it and at its end
// followed as far as they lead (a link to a file not there yet leads to
// where the write will put it).
std::string ResolvedPath(const std::string& name) {
  std::error_code ec;
  fs::path path = fs::absolute(name, ec);
  if (ec) return name;
  // As many links as the system follows in one path.
  for (int links = 0; links < 40; ++links) {
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return path.lexically_normal().string();
    path = resolved;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    const fs::path link = fs::read_symlink(path, ec);
    if (ec) break;
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return path.string();
}

// One text per file: the device and inode of an existing file, whatever
// names it (a link, another spelling, a hard link); else the path it will
// be created at.
std::string FileKey(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) == 0)
    return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  return "path " + ResolvedPath(name);
}

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

}  // namespace

std::string FindTargetClash(const std::vector<PlannedWrite>& writes) {
  // Each file is a source once: a file reached by two names would be
  // written twice, turned twice or moved from under its second name.
  std::unordered_map<std::string, size_t> sourceByKey;
  for (size_t i = 0; i < writes.size(); ++i) {
    const auto [first, inserted] = sourceByKey.emplace(FileKey(writes[i].source), i);
    if (!inserted) {
      return Quoted(writes[first->second].source) + " and " + Quoted(writes[i].source) +
             " are one file, which this run would write twice: name each file once. Nothing was done.";
    }
  }
  std::unordered_map<std::string, size_t> writerByTarget;
  for (size_t i = 0; i < writes.size(); ++i) {
    const std::string key = FileKey(writes[i].target);
    if (auto other = sourceByKey.find(key); other != sourceByKey.end() && other->second != i) {
      return Quoted(writes[i].source) + " would be written to " + Quoted(writes[i].target) + ", which is " +
             Quoted(writes[other->second].source) + ", another file of this run. Nothing was done.";
    }
    const auto [first, inserted] = writerByTarget.emplace(key, i);
    if (!inserted) {
      return Quoted(writes[first->second].source) + " and " + Quoted(writes[i].source) +
             " would both be written to " + Quoted(writes[i].target) +
             ": give each file a target of its own. Nothing was done.";
    }
  }
  return {};
}

}  // namespace pvl::cli
