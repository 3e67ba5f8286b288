// Addresses the web grab renders: web and file addresses given by the user,
// and local files turned into file addresses.
#pragma once

#include <string>

namespace pvl::engine {

// Text beginning with "HTTP://", "HTTPS://" or "FILE://" (any case).
bool IsWebAddress(const std::string& text);

// The file's absolute path as a file: address. '#', '?', '%' and blanks are
// escaped, so that every file name reaches the browser as the file it names.
std::string FileAddress(const std::string& path);

}  // namespace pvl::engine
