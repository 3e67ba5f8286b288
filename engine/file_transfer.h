// Copying and moving image files for the file-operation exports. Neither
// ever loses the target or the source: a copy is written under a temporary
// name beside the target and renamed over it; a move renames, and across
// file systems copies that way, flushes the copy to disk and only then
// removes the source.
#pragma once

#include <cstdint>
#include <string>

namespace pvl::engine {

// Both paths name one file (the same text, or the same file on disk).
bool IsSameFile(const std::string& a, const std::string& b);

// Why a source cannot be opened for reading, in the system's words (no such
// file, permission denied); empty when it can.
std::string SourceUnreadableReason(const std::string& path);

// 0 on success, else the system error code of the failure (never 0 then).
// Copying a file onto itself fails with "file exists", moving it with
// kErrorSameFile. An existing target that is not a regular file, or that
// the caller may not write, is refused.
uint32_t CopyFileReplacing(const std::string& from, const std::string& to);
uint32_t MoveFileReplacing(const std::string& from, const std::string& to);

}  // namespace pvl::engine
