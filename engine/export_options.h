// The option text as the file-operation exports read it for themselves, and
// the entries they append to a caller's option text.
#pragma once

#include <map>
#include <string>

// Empties the map and stores each entry's value under its upper-cased name:
// entries and pieces split, trimmed and unescaped as the import options are,
// but without repeat numbering or settings; a later entry of a name
// replaces an earlier one.
void ParseOptionString(const std::string& options, std::map<std::string, std::string>& map);

namespace pvl::engine {

// A value written so that the option parser reads it back unchanged: the
// separators of the grammar (";" and ":") become their escapes, so a file
// name cannot end an entry or start another one. (A name holding one of the
// escapes "&comma;", "&apos;" or "&quot;" itself cannot be written.)
std::string EscapeOptionValue(const std::string& value);

}  // namespace pvl::engine
