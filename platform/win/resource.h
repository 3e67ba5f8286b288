// Resources compiled into a binary as exact byte arrays (CR LF kept), found
// by type name and number. Resources are embedded with the CMake function
//   pvl_embed_resource(<target> TYPE <type> NUMBER <n> FILE <path>)
// and belong to the binary (program or shared library) they are linked into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pvl::win {

// Type names of the usual kinds; any other name works as well.
inline constexpr std::string_view kResourceTypeHtml = "HTML";
inline constexpr std::string_view kResourceTypeData = "DATA";
inline constexpr std::string_view kResourceTypeString = "STRING";

// The bytes of a resource; type names match without regard to case. The
// bytes are followed by a NUL that is not part of the view.
std::optional<std::string_view> FindResource(std::string_view type, uint32_t number);

// The numbers of every resource of a type, ascending.
std::vector<uint32_t> ResourceNumbers(std::string_view type);

// Called by the generated code of pvl_embed_resource. A second resource of
// the same type and number replaces the first.
void RegisterResource(std::string_view type, uint32_t number, const unsigned char* data,
                      size_t size);

}  // namespace pvl::win
