// Listing a folder by a wildcard pattern, with each entry's attributes, size
// and times. Wildcard masks match as a shell matches them: letters in their
// own case, '*' any run of characters (a name without a dot included), '?'
// one character, and a leading '*' or '?' never a name that starts with a
// dot. A pattern without wildcards names one entry exactly. Symbolic links are
// reported with FILE_ATTRIBUTE_REPARSE_POINT, so callers can refuse to
// descend through them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/file_time.h"

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

struct WIN32_FIND_DATA {
  uint32_t dwFileAttributes = 0;
  FILETIME ftCreationTime;  // birth time where the file system keeps it, else last write
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  std::string cFileName;  // the name only, without its folder
};

namespace pvl::win {

bool HasWildcards(std::string_view name);

// Matches a name against a mask of '*' and '?' ('?' is one UTF-8
// character), case-sensitively; a name that starts with a dot matches only
// a mask that starts with a dot.
bool MatchesWildcard(std::string_view name, std::string_view mask);

// The entry at `path` itself (a link is described, not followed into);
// empty when there is none.
std::optional<WIN32_FIND_DATA> FindDataOf(const std::string& path);

// Enumerates the entries of a pattern "<folder>/<mask>" ("<mask>" alone:
// the current folder), in the order the file system reports them, "." and
// ".." included when the mask matches them (only a mask that starts with a
// dot can).
class FileFinder {
 public:
  // False when nothing matches or the folder cannot be read (last error set).
  bool First(const std::string& pattern, WIN32_FIND_DATA& data);
  bool Next(WIN32_FIND_DATA& data);

 private:
  std::vector<WIN32_FIND_DATA> entries_;
  size_t next_ = 0;
};

}  // namespace pvl::win
