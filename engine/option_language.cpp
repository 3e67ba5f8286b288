#include "engine/option_language.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/text_helpers.h"
#include "engine/option_table.h"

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

// Calls `entry` with each entry of the option text, untrimmed and possibly
// empty: the text between the ";" that end entries, where a ";" that closes
// an escape belongs to the entry.
template <typename Visit>
void ForEachOptionEntry(std::string_view text, Visit entry) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ';' || ClosesEscape(text.substr(start, i - start))) continue;
    entry(text.substr(start, i - start));
    start = i + 1;
  }
  entry(text.substr(start));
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
  if (upperName.empty()) return false;
  for (const OptionRow& row : OptionRows())
    if (row.repeat != OptionRepeat::kOnce && row.name.find(upperName) != std::string_view::npos) return true;
  return false;
}

std::vector<std::string> SplitOptionEntries(std::string_view text) {
  std::vector<std::string> pieces;
  ForEachOptionEntry(text, [&](std::string_view entry) {
    std::string_view piece = Trim(entry, kBlanksAndLineEnds);
    if (!piece.empty()) pieces.emplace_back(piece);
  });
  return pieces;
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
  const OptionRow* row = FindOption(upperName);
  const OptionSecret secret = row != nullptr ? row->secret : OptionSecret::kNone;
  if (secret == OptionSecret::kNone) return value;
  std::vector<std::string_view> pieces;
  std::string_view rest = value;
  for (size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1))
    pieces.push_back(rest.substr(0, comma));
  pieces.push_back(rest);
  if (pieces.size() < 2) return std::string(kMask);
  std::string masked;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) masked += ',';
    const bool hidden = secret == OptionSecret::kSecondPiece ? i == 1 : i >= 1;
    masked += hidden ? kMask : pieces[i];
  }
  return masked;
}

std::string ReplaceInOptionNames(std::string_view text, std::span<const std::string_view> spellings,
                                 std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  ForEachOptionEntry(text, [&](std::string_view entry) {
    // The name is the entry's first piece between colons, as the parser
    // splits it: the entry trimmed, empty pieces passed over.
    entry = Trim(entry, kBlanksAndLineEnds);
    size_t begin = 0;
    size_t colon;
    while ((colon = entry.find(':', begin)) == begin) ++begin;
    const std::string_view name = entry.substr(begin, colon == std::string_view::npos ? colon : colon - begin);
    if (name.empty()) return;
    std::string blanked(name);
    for (const std::string_view spelling : spellings) ReplaceAll(blanked, spelling, replacement);
    if (blanked == name) return;
    const size_t at = static_cast<size_t>(name.data() - text.data());
    out.append(text.substr(copied, at - copied));
    out += blanked;
    copied = at + name.size();
  });
  out.append(text.substr(copied));
  return out;
}

std::string BlankDocumentOnlyOptions(std::string_view text) {
  static const std::vector<std::string_view> spellings = [] {
    std::vector<std::string_view> names;
    for (const OptionRow& row : OptionRows())
      if (!row.documentOnly.empty()) names.push_back(row.documentOnly);
    return names;
  }();
  return ReplaceInOptionNames(text, spellings, "XXXX");
}

}  // namespace pvl
