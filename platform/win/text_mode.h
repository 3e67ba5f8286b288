// Line ends of text-mode files: written as CR LF, read back as LF.
#pragma once

#include <string>
#include <string_view>

namespace pvl::win {

// Every LF becomes CR LF (an LF already preceded by CR gets a second CR,
// exactly as a text-mode write of such a text would).
std::string ToTextModeBytes(std::string_view text);

// Every CR LF becomes LF; a lone CR stays.
std::string FromTextModeBytes(std::string_view bytes);

}  // namespace pvl::win
