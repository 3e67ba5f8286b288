// The folders that stand in for the Windows and system directories when a
// file is looked up by name "in the system": /usr/lib for the Windows
// directory, the folder of the C library (e.g. /usr/lib/x86_64-linux-gnu)
// for the system directory.
#pragma once

#include <string>

namespace pvl::win {

std::string WindowsDirectory();
std::string SystemDirectory();

}  // namespace pvl::win
