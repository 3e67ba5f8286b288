// Named character references (HTML 4.01 and "apos").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pvl::xml {

// The code point of a reference name; names match without regard to ASCII
// case, the exact spelling first. 0 when unknown.
int32_t LookupEntity(std::string_view name);
size_t EntityCount();

}  // namespace pvl::xml
