// Character classes shared by the scanner, the reader and the editor.
#pragma once

#include <cstdint>
#include <string>

namespace pvl::xml {

// XML whitespace: tab, line feed, carriage return and space, nothing else.
inline bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that end a name read by the scanner.
inline bool IsNameStop(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r':
    case '!': case '"': case '\'': case '/': case ';': case '<': case '=': case '>': case '?': case '\\':
      return true;
    default:
      return false;
  }
}

inline unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

inline std::string ToDecimal(int32_t n) { return std::to_string(n); }

}  // namespace pvl::xml
