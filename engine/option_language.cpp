#include "engine/option_language.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/text_helpers.h"

namespace {

struct Escape {
  std::string_view text;
  std::string_view stands_for;
};

// Order matters: each escape is replaced over the whole value before the
// next, which is what turns "&amp;lt;" into "<".
constexpr std::array<Escape, 8> kEscapes = {{
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&colon;", ":"},
    {"&semicolon;", ";"},
    {"&comma;", ","},
    {"&apos;", "'"},
    {"&quot;", "\""},
}};

// A ";" closes an escape when the text before it ends with the escape's
// name ("&lt" for "&lt;"), also when its "&" is itself written as "&amp;":
// "&amp;lt;" is one escape in two steps and stays whole.
bool ClosesEscape(std::string_view before) {
  for (const Escape& e : kEscapes) {
    std::string_view name = e.text.substr(0, e.text.size() - 1);
    if (before.ends_with(name)) return true;
    std::string_view bare = name.substr(1);
    if (before.ends_with(bare) && before.substr(0, before.size() - bare.size()).ends_with("&amp;")) return true;
  }
  return false;
}

}  // namespace

uint32_t ParseHexColor(const std::string& text) {
  errno = 0;
  long long value = std::strtoll(text.c_str(), nullptr, 16);
  // A 32-bit long saturates where ours would not.
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(value));
  return (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
}

namespace pvl {

bool IsRepeatableOption(std::string_view upperName) {
  return !upperName.empty() && kRepeatableOptionNames.find(upperName) != std::string_view::npos;
}

std::vector<std::string> SplitOptionEntries(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ';' || ClosesEscape(text.substr(start, i - start))) continue;
    std::string_view piece = Trim(text.substr(start, i - start), kBlanksAndLineEnds);
    if (!piece.empty()) pieces.emplace_back(piece);
    start = i + 1;
  }
  std::string_view rest = Trim(text.substr(start), kBlanksAndLineEnds);
  if (!rest.empty()) pieces.emplace_back(rest);
  return pieces;
}

void AppendOptionEntry(std::string& text, std::string_view name, std::string_view value) {
  text += " ;";
  text += name;
  text += ':';
  for (char ch : value) {
    switch (ch) {
      case '&': text += "&amp;"; break;
      case ';': text += "&semicolon;"; break;
      case ':': text += "&colon;"; break;
      default: text += ch;
    }
  }
}

bool HasOptionEntry(std::string_view text, std::string_view upperName) {
  // Read as the engine's parse reads an entry: the first piece between
  // colons is the name, the rest joined is the value.
  for (const std::string& entry : SplitOptionEntries(std::string(text) + ";")) {
    const std::vector<std::string> pieces = ::SplitString(entry, ":", false, true);
    if (pieces.size() < 2 || ToUpperAscii(pieces[0]) != upperName) continue;
    if (!ReplaceOptionEscapes(::JoinStrings(":", pieces, 1)).empty()) return true;
  }
  return false;
}

std::string ReplaceOptionEscapes(std::string value) {
  for (const Escape& e : kEscapes) ReplaceAll(value, e.text, e.stands_for);
  return value;
}

std::string MaskSecretOptionValue(std::string_view upperName, const std::string& value) {
  constexpr std::string_view kMask = "********";
  const bool logon = upperName == "SETWEBGRABLOGONUSER";
  const bool cookie = upperName == "SETWEBGRABCOOKIE";
  if (!logon && !cookie) return value;
  std::vector<std::string_view> pieces;
  std::string_view rest = value;
  for (size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1))
    pieces.push_back(rest.substr(0, comma));
  pieces.push_back(rest);
  if (pieces.size() < 2) return std::string(kMask);
  std::string masked;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) masked += ',';
    const bool secret = logon ? i == 1 : i >= 1;
    masked += secret ? kMask : pieces[i];
  }
  return masked;
}

}  // namespace pvl
