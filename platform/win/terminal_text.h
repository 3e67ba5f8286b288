// Text bound for the terminal that holds names the user does not control
// completely: a file name may hold a line feed or an escape sequence, and
// printed as it stands it would forge a line or drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace pvl::win {

// The text with each control character written as an escape: "\n", "\r",
// "\t", else "\xHH" (the C0 controls, DEL and the C1 controls, these as
// their two-byte UTF-8 form), and each byte that is not part of well-formed
// UTF-8 as "\xHH". Every other byte passes unchanged.
std::string EscapeControlCharacters(std::string_view text);

// One line of output: escaped as above, except for the line end ("\n" or
// "\r\n") it closes with, which stays.
std::string EscapeControlCharactersOfLine(std::string_view line);

}  // namespace pvl::win
