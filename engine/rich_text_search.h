// Text in DXL markup as a reader of the item sees it: the character content
// of its elements with the references decoded, never the markup itself
// (element and attribute names, attribute values, reference spellings,
// comments, CDATA sections) nor the Base64 data of pictures, icons and
// files, nor code (formulas and scripts), which runs and is never shown.
// A text is found only within one stretch of character content: one that
// runs across markup, such as a change of font between two runs, is not
// found, because putting something in its place would take that markup
// with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pvl::engine {

// True when `text` (not empty) stands in the character content of `markup`.
bool ContainsReadableText(std::string_view markup, std::string_view text);

// Puts `replacement` (markup) in place of every occurrence of `text` in the
// character content of `markup`, the references that spell it included;
// how many there were.
size_t ReplaceReadableText(std::string& markup, std::string_view text, std::string_view replacement);

}  // namespace pvl::engine
