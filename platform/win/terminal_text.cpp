#include "platform/win/terminal_text.h"

#include <cstdio>

#include "platform/win/code_page.h"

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
  for (size_t i = 0, length = 1; i < text.size(); i += length) {
    const auto byte = static_cast<unsigned char>(text[i]);
    length = byte < 0x80 ? 1 : Utf8SequenceLength(text, i);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendHexEscape(out, byte);
    } else if (length == 0) {
      // Not UTF-8: a lone byte such as 0x9B starts a control sequence on a
      // terminal that reads single bytes.
      AppendHexEscape(out, byte);
      length = 1;
    } else if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: a terminal may read U+009B as the start of a
      // control sequence.
      AppendHexEscape(out, byte);
      AppendHexEscape(out, static_cast<unsigned char>(text[i + 1]));
    } else {
      out.append(text.substr(i, length));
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
