// The version record of our binaries: four 16-bit file-version numbers, four
// product-version numbers, a language and code page, and named texts
// ("FileVersion", "ProductName", ...). It lives in the ELF section
// ".pvl_version", placed there by the CMake function pvl_version_record, and
// is read straight from the file, without loading it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pvl::win {

inline constexpr const char* kVersionSectionName = ".pvl_version";

struct VersionRecord {
  std::array<uint16_t, 4> file_version{};     // major, minor, release, build
  std::array<uint16_t, 4> product_version{};
  uint16_t language = 0;   // e.g. 0x0409
  uint16_t code_page = 0;  // e.g. 0x04B0
  std::vector<std::pair<std::string, std::string>> texts;

  // The text of that name (exact case), or empty optional.
  std::optional<std::string> Text(std::string_view name) const;
};

// Reads the record from a binary on disk. Empty when the file cannot be read,
// is not ELF or holds no well-formed record; the last error is set.
std::optional<VersionRecord> ReadVersionRecord(const std::string& path);

// Decodes the section's bytes.
std::optional<VersionRecord> ParseVersionRecord(std::string_view bytes);

}  // namespace pvl::win
