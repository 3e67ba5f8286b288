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

inline std::string ToDecimal(int32_t n) { return std::to_string(n); }

}  // namespace pvl::xml
