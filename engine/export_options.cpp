#include "engine/export_options.h"

#include "common/text_helpers.h"
#include "engine/option_language.h"

void ParseOptionString(const std::string& options, std::map<std::string, std::string>& map) {
  map.clear();
  for (const std::string& entry : pvl::SplitOptionEntries(options)) {
    std::vector<std::string> pieces = SplitString(entry, ":", false, true);
    if (pieces.size() < 2) continue;
    map[pvl::ToUpperAscii(pieces[0])] = pvl::ReplaceOptionEscapes(JoinStrings(":", pieces, 1));
  }
}

namespace pvl::engine {

// "&" itself stays: written as "&amp;" it would join a following "lt;" or
// "colon;" of the name into an escape that the parser then decodes.
std::string EscapeOptionValue(const std::string& value) {
  std::string out;
  out.reserve(value.size() + 16);
  for (char c : value) {
    switch (c) {
      case ';': out += "&semicolon;"; break;
      case ':': out += "&colon;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace pvl::engine
