/*
 * Converts line ends between LF and CR LF one byte at a time. For example, "a\r\nb" is written as
 * "a\r\r\nb" and reads back as "a\r\nb".
 */
#include "platform/win/text_mode.h"

#include <algorithm>

namespace pvl::win {

std::string ToTextModeBytes(std::string_view text) {
  std::string out;
  // One extra byte is reserved per LF.
  out.reserve(text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string FromTextModeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

}  // namespace pvl::win
