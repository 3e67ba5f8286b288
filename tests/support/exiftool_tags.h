// exiftool as an independent reader of a file's metadata.
#pragma once

#include <map>
#include <string>

#include "tests/support/command_output.h"

namespace pvl::test {

// Every value exiftool finds in the groups (its tag selectors), keyed
// "IFD0:Make", "ExifIFD:ISO", "GPS:GPSAltitude", "IPTC:Keywords",
// "JFIF:XResolution"; numbers unconverted (-n), tags of the same name in
// several groups each under its own key, and list items joined by ";;".
// Paths come from TempDir and hold no quote.
inline std::map<std::string, std::string> Exiftool(const std::string& path,
                                                   const std::string& groups = "-EXIF:all -IPTC:all -XMP:all") {
  std::map<std::string, std::string> tags;
  const std::string out = CommandOutput("exiftool -args -G1 -a -n -sep ';;' " + groups + " '" + path + "' 2>/dev/null");
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    const size_t eq = line.find('=');
    if (line.size() < 2 || line[0] != '-' || eq == std::string::npos) continue;
    tags.emplace(line.substr(1, eq - 1), line.substr(eq + 1));
  }
  return tags;
}

}  // namespace pvl::test
