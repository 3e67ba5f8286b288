// COM strings (BSTR): UTF-16 text with its byte length stored in front of the
// first character and a terminating NUL, allocated by SysAllocString* and
// released by SysFreeString.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

using BSTR = char16_t*;

// A copy of `length` characters (text may be null: zero-filled); null when
// the memory cannot be had.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
BSTR SysAllocString(const char16_t* text);
void SysFreeString(BSTR text);
// Characters, not counting the terminating NUL; 0 for null.
uint32_t SysStringLen(BSTR text);

namespace pvl::win {

struct BstrDeleter {
  void operator()(char16_t* text) const { SysFreeString(text); }
};
using UniqueBstr = std::unique_ptr<char16_t, BstrDeleter>;

inline std::u16string_view BstrView(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

}  // namespace pvl::win
