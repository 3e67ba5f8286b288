// Path basics. Paths are split and joined with '/' only; where the system
// asks whether a path "has a drive" (or is a network path), it asks whether
// the path is absolute.
#pragma once

#include <string>
#include <string_view>

namespace pvl::win {

inline constexpr char kPathSeparator = '/';

// True when the path begins with '/': the stand-in for "has a drive".
bool IsAbsolutePath(std::string_view path);

// dir + '/' + name, without doubling a separator; either part may be empty.
std::string JoinPath(std::string_view dir, std::string_view name);

// The folder part: text before the last '/' ("/" for a file in the root,
// "" when there is no '/').
std::string_view PathDirectory(std::string_view path);

// The part after the last '/' (the whole path when there is none).
std::string_view PathFileName(std::string_view path);

// How a dot that begins a name reads: as the start of its extension
// (".png" is a name with the extension ".png"), or as part of its stem
// (".profile" is a name with no extension).
enum class LeadingDot { kStartsExtension, kInStem };

// The extension of the path's file name, with its dot: from the name's last
// '.' on; "" when the name has none. A dot in a folder name never counts.
std::string_view PathExtension(std::string_view path, LeadingDot leading = LeadingDot::kStartsExtension);

// The path's file name without its extension: PathStem + PathExtension is
// PathFileName.
std::string_view PathStem(std::string_view path, LeadingDot leading = LeadingDot::kStartsExtension);

// The current working folder; empty when it cannot be read.
std::string CurrentDirectory();

// The running program's own file and its folder (from /proc/self/exe).
std::string ProgramPath();
std::string ProgramDirectory();

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

}  // namespace pvl::win
