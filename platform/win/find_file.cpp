/*
 * Lists the entries of a folder that match a wildcard pattern, each described as a WIN32_FIND_DATA
 * record. FileFinder::First splits the pattern into folder and mask, filters the names readdir
 * returns through MatchesWildcard and Glob, stats each match without following links and converts
 * it with Describe. Every match is collected before First returns, and Next then hands them out in
 * order. A pattern without wildcards describes one entry through FindDataOf.
 */
#include "platform/win/find_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/win/last_error.h"
#include "platform/win/path.h"

namespace pvl::win {
namespace {

// Length of the UTF-8 character at s[i] (1 for stray bytes).
size_t CharLength(std::string_view s, size_t i) {
  // The lead byte sets the expected length (0xF0 and up four, 0xE0 three, 0xC0 two), but only
  // continuation bytes that are actually present are counted, so a cut-off sequence never reads
  // past the string.
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  size_t k = 1;
  while (k < n && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) ++k;
  return k;
}

// Glob matching with one backtrack point for the last '*'; letters match in
// their own case only.
bool Glob(std::string_view name, std::string_view mask) {
  // For "ab.c" against "*.c", the star first absorbs nothing and 'a' fails against '.'. star_n
  // then advances one character per retry until "ab" is absorbed and ".c" matches literally.
  size_t n = 0, m = 0;
  size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      star_n = n;
    } else if (m < mask.size() && mask[m] == '?') {
      n += CharLength(name, n);
      ++m;
    } else if (m < mask.size() && mask[m] == name[n]) {
      ++n;
      ++m;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      star_n += CharLength(name, star_n);
      n = star_n;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

WIN32_FIND_DATA Describe(const std::string& path, std::string name, const struct statx& lst) {
  WIN32_FIND_DATA d;
  d.cFileName = std::move(name);
  struct statx st = lst;
  uint32_t attrs = 0;
  if (S_ISLNK(lst.stx_mode)) {
    attrs |= FILE_ATTRIBUTE_REPARSE_POINT;
    // A link to a file reads as that file; a link to a folder stays marked,
    // so that scans do not descend through it.
    struct statx target {};
    // Flags 0 follow the link. If that fails, st keeps the link's own data, so a dangling link
    // gets neither the directory nor the archive attribute.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &target) == 0) st = target;
  }
  if (S_ISDIR(st.stx_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISREG(st.stx_mode)) attrs |= FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.stx_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  if (!d.cFileName.empty() && d.cFileName[0] == '.' && d.cFileName != "." && d.cFileName != "..") {
    attrs |= FILE_ATTRIBUTE_HIDDEN;
  }
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  d.dwFileAttributes = attrs;
  // Only regular files report a size. For example, 5368709120 bytes split into high 1 and low
  // 1073741824.
  uint64_t size = S_ISREG(st.stx_mode) ? st.stx_size : 0;
  d.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
  d.nFileSizeLow = static_cast<uint32_t>(size);
  d.ftLastWriteTime = FileTimeFromUnix(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  d.ftLastAccessTime = FileTimeFromUnix(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
  d.ftCreationTime = (st.stx_mask & STATX_BTIME)
                         ? FileTimeFromUnix(st.stx_btime.tv_sec, st.stx_btime.tv_nsec)
                         : d.ftLastWriteTime;
  return d;
}

bool StatNoFollow(const std::string& path, struct statx& st) {
  return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
}

}  // namespace

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool MatchesWildcard(std::string_view name, std::string_view mask) {
  // A name that starts with a dot is hidden: only a mask that spells the dot
  // reaches it, as in a shell.
  if (!name.empty() && name.front() == '.' && !mask.empty() && (mask.front() == '*' || mask.front() == '?')) {
    return false;
  }
  return Glob(name, mask);
}

std::optional<WIN32_FIND_DATA> FindDataOf(const std::string& path) {
  struct statx st {};
  if (path.empty() || !StatNoFollow(path, st)) {
    SetLastError(path.empty() ? ENOENT : errno);
    return std::nullopt;
  }
  std::string_view name = PathFileName(path);
  return Describe(path, std::string(name.empty() ? path : name), st);
}

bool FileFinder::First(const std::string& pattern, WIN32_FIND_DATA& data) {
  // Clearing entries_ and next_ lets one finder be reused for a new pattern.
  entries_.clear();
  next_ = 0;
  std::string_view mask = PathFileName(pattern);
  std::string_view folder = PathDirectory(pattern);
  const std::string dir(folder.empty() ? std::string_view(".") : folder);
  if (!HasWildcards(mask)) {
    if (auto one = FindDataOf(pattern)) entries_.push_back(std::move(*one));
  } else if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (!MatchesWildcard(name, mask)) continue;
      std::string full = JoinPath(dir, name);
      struct statx st {};
      if (!StatNoFollow(full, st)) continue;  // vanished meanwhile
      entries_.push_back(Describe(full, name, st));
    }
    ::closedir(d);
  } else {
    SetLastErrorFromErrno();
    return false;
  }
  if (entries_.empty()) {
    SetLastError(ENOENT);
    return false;
  }
  return Next(data);
}

bool FileFinder::Next(WIN32_FIND_DATA& data) {
  // Past the end, data is left as it was.
  if (next_ >= entries_.size()) return false;
  data = entries_[next_++];
  return true;
}

}  // namespace pvl::win
