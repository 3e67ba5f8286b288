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

}  // namespace pvl::win
