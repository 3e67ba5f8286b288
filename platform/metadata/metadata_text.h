// Text conversions of the metadata library: its API speaks UTF-16, the
// metadata blocks hold bytes.
#pragma once

#include <string>
#include <string_view>

namespace pvl::metadata {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Bytes of a metadata value to UTF-16: valid UTF-8 is decoded as such, any
// other byte string is taken as Latin-1 (what older writers stored).
std::u16string BytesToUtf16(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

}  // namespace pvl::metadata
