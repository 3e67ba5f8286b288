// Finding a file the way the system's programs expect: an absolute path as
// given (when it exists); otherwise the program's folder, the current
// folder, then each folder of $PATH.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pvl::win {

// The full path of the first match, or empty when none is found.
std::optional<std::string> SearchPath(std::string_view name);

// NOTES.INI as the system's programs find it: $PICTAVEL_NOTES_INI when set;
// otherwise the first regular file named NOTES.INI in any case (as names
// match on the system the programs were written for) in the folders
// SearchPath looks in. Empty when there is none.
std::string FindNotesIni();

}  // namespace pvl::win
