#include "platform/win/terminal_text.h"

#include <cstdio>

namespace pvl::win {
namespace {

void AppendHexEscape(std::string& out, unsigned char byte) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  out += hex;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendHexEscape(out, byte);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: a terminal may read U+009B as the start of a
      // control sequence.
      AppendHexEscape(out, byte);
      AppendHexEscape(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string EscapeControlCharactersOfLine(std::string_view line) {
  size_t body = line.size();
  if (body > 0 && line[body - 1] == '\n') --body;
  if (body > 0 && body < line.size() && line[body - 1] == '\r') --body;
  return EscapeControlCharacters(line.substr(0, body)) + std::string(line.substr(body));
}

}  // namespace pvl::win
