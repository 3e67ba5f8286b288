/*
 * Escapes text for XML by running a fixed table of replacements over the string in order. Each
 * step goes through ReplaceOutsideUtf8Sequences. For non-ASCII patterns, that function first marks
 * the bytes of well-formed UTF-8 sequences with Utf8SequenceBytes and then skips any match
 * touching them.
 */
#include "common/xml_escape.h"

#include <string_view>
#include <vector>

namespace {

// Marks the bytes that belong to a well-formed UTF-8 multibyte sequence.
std::vector<bool> Utf8SequenceBytes(const std::string& s) {
  std::vector<bool> mask(s.size(), false);
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  for (size_t i = 0; i < s.size();) {
    unsigned char lead = b(i);
    // The lead byte gives the sequence length; C0, C1 and F5 to FF never lead, and ASCII or stray
    // continuation bytes count as length 1 and are never marked.
    size_t len = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
    bool ok = len > 1 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (b(i + k) & 0xC0) == 0x80;
    if (ok && len == 3) {
      unsigned char second = b(i + 1);
      // Rejects overlong three-byte forms and encoded surrogates.
      ok = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0);
    }
    if (ok && len == 4) {
      unsigned char second = b(i + 1);
      // Rejects overlong four-byte forms and values above U+10FFFF.
      ok = !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
    }
    // A bad sequence marks nothing and scanning resumes at the next byte, so a valid sequence
    // right after a broken one is still found.
    if (!ok) {
      ++i;
      continue;
    }
    for (size_t k = 0; k < len; ++k) mask[i + k] = true;
    i += len;
  }
  return mask;
}

// Replaces every occurrence of `from` none of whose bytes lies inside a
// UTF-8 sequence. One pass, left to right, as a plain replace-all would.
void ReplaceOutsideUtf8Sequences(std::string& s, std::string_view from, std::string_view to) {
  if (s.find(from) == std::string::npos) return;
  bool plain = true;
  for (char c : from) plain = plain && static_cast<unsigned char>(c) < 0x80;
  std::vector<bool> mask;
  // ASCII bytes never lie inside a well-formed sequence, so ASCII patterns skip building the mask.
  if (!plain) mask = Utf8SequenceBytes(s);
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  size_t pos = 0;
  for (;;) {
    size_t hit = s.find(from, pos);
    while (hit != std::string::npos && !plain) {
      bool inside = false;
      for (size_t k = 0; k < from.size() && !inside; ++k) inside = mask[hit + k];
      if (!inside) break;
      // The retry starts one byte further on, so a match overlapping the skipped one is still
      // seen.
      hit = s.find(from, hit + 1);
    }
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  s.swap(out);
}

struct Step {
  std::string_view from;
  std::string_view to;
};

using namespace std::string_view_literals;

// Order matters. The first two steps write a "~|~" marker that the "&" step leaves alone and the
// fourth step turns into "&", so those references are not escaped twice. "&" runs before "<" and
// ">", so their "&lt;" and "&gt;" stay single. The last step turns every "&apos;" made above back
// into a plain apostrophe.
constexpr Step kSteps[] = {
    {"\x01\x26"sv, "~|~#8220;"sv}, {"\x01\x25"sv, "~|~apos;"sv}, {"&"sv, "&amp;"sv},
    {"~|~"sv, "&"sv},              {"<"sv, "&lt;"sv},            {">"sv, "&gt;"sv},
    {"'"sv, "&apos;"sv},           {"\xB4"sv, "&apos;"sv},       {"\""sv, "&quot;"sv},
    {"\x14\x20\xAC"sv, "&#8364;"sv}, {"\x01\x37"sv, "&#8218;"sv}, {"\x9F"sv, "&#402;"sv},
    {"\x01\x36"sv, "&#8222;"sv},   {"\x01\x28"sv, "&#8230;"sv},  {"\x01\x70"sv, "&#8224;"sv},
    {"\x01\x71"sv, "&#8225;"sv},   {"\x08\x88"sv, "&#710;"sv},   {"\x02\x7A"sv, "&#8240;"sv},
    {"\x06\xE6"sv, "&#352;"sv},    {"\x01\x2E"sv, "&#8249;"sv},  {"\x01\x40"sv, "&#338;"sv},
    {"\x01\x2B"sv, "&#8216;"sv},   {"\x01\x2C"sv, "&#8217;"sv},  {"\x01\x38"sv, "&#8221;"sv},
    {"\x01\x07"sv, "&#8226;"sv},   {"\x01\x29"sv, "&#8211;"sv},  {"\x01\x2A"sv, "&#8212;"sv},
    {"\x03\x98"sv, "&#732;"sv},    {"\x01\x76"sv, "&#8482;"sv},  {"\x06\xE7"sv, "&#353;"sv},
    {"\x01\x2F"sv, "&#8250;"sv},   {"\x01\x41"sv, "&#339;"sv},   {"\x01\x42"sv, "&#376;"sv},
    {"&apos;"sv, "'"sv},
};

}  // namespace

void XmlEscape(std::string& text) {
  // An empty string has nothing to replace, so the table is not run.
  if (text.empty()) return;
  for (const Step& step : kSteps) ReplaceOutsideUtf8Sequences(text, step.from, step.to);
}
