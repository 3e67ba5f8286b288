/*
 * Decodes Base64 in pieces: Base64Decoder carries an unfinished group of four characters across
 * Feed calls in bits_, count_ and padding_. Finish writes out what an unpadded tail holds and
 * resets the decoder. EncodeInto sizes the output once, writes each 3-byte group as four
 * characters and can break lines after 76 characters. Base64Decode is a single Feed followed by
 * Finish.
 */
#include "platform/notes/base64.h"

#include <array>
#include <cstdint>

namespace pvl::notes {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each alphabet character to 0..63, white space to -2, '=' to -3 and every other byte to -1.
constexpr std::array<int8_t, 256> MakeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  t[' '] = t['\t'] = t['\r'] = t['\n'] = -2;
  t['='] = -3;
  return t;
}
constexpr std::array<int8_t, 256> kTable = MakeTable();

}  // namespace

bool Base64Decoder::Feed(std::string_view text, std::string* out) {
  for (unsigned char c : text) {
    int v = kTable[c];
    if (v == -2) continue;
    if (v == -3) {
      // Padding may only finish a group of two or three characters.
      if (count_ < 2 || count_ + padding_ >= 4) return false;
      ++padding_;
      if (count_ + padding_ == 4) {
        // Two characters carry 12 bits, and the top 8 form the byte: "QQ" gives 16<<6|16 = 1040,
        // and 1040>>4 = 65.
        if (count_ == 2) out->push_back(static_cast<char>(bits_ >> 4));
        else {
          // Three characters carry 18 bits: two bytes in the top 16, with the low 2 bits dropped.
          out->push_back(static_cast<char>(bits_ >> 10));
          out->push_back(static_cast<char>((bits_ >> 2) & 0xFF));
        }
        count_ = 4;  // group closed; only white space may follow
      }
      continue;
    }
    // Refuses bytes outside the table, any letter after '=' and any letter after a group closed by
    // padding.
    if (v < 0 || padding_ > 0 || count_ == 4) return false;
    bits_ = (bits_ << 6) | static_cast<uint32_t>(v);
    // A full group is 24 bits, or three bytes: "TWFu" is 0x4D616E, which is "Man".
    if (++count_ == 4) {
      out->push_back(static_cast<char>(bits_ >> 16));
      out->push_back(static_cast<char>((bits_ >> 8) & 0xFF));
      out->push_back(static_cast<char>(bits_ & 0xFF));
      bits_ = 0;
      count_ = 0;
    }
  }
  return true;
}

bool Base64Decoder::Finish(std::string* out) {
  bool ok = true;
  // "QQ=" leaves count 2 with padding 1 and fails here.
  if (padding_ > 0) {
    ok = count_ == 4;
  } else if (count_ == 1) {
    ok = false;
  } else if (count_ == 2) {  // unpadded tail
    out->push_back(static_cast<char>(bits_ >> 4));
  } else if (count_ == 3) {
    out->push_back(static_cast<char>(bits_ >> 10));
    out->push_back(static_cast<char>((bits_ >> 2) & 0xFF));
  }
  bits_ = 0;
  count_ = 0;
  padding_ = 0;
  return ok;
}

static void EncodeInto(std::string_view bytes, std::string* out, bool lines) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  // Four bytes make 2 groups and 8 characters. With lines there is one line feed per started line
  // of 76: (8+75)/76 = 1.
  size_t quads = (n + 2) / 3;
  size_t chars = quads * 4;
  size_t old = out->size();
  out->resize(old + chars + (lines ? (chars + 75) / 76 : 0));
  char* w = out->data() + old;
  int col = 0;
  auto put = [&](char c) {
    *w++ = c;
    if (lines && ++col == 76) {
      *w++ = '\n';
      col = 0;
    }
  };
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  // One leftover byte gives two characters and "=="; two leftover bytes give three characters and
  // "=".
  if (i < n) {
    uint32_t v = uint32_t(p[i]) << 16;
    if (i + 1 < n) v |= uint32_t(p[i + 1]) << 8;
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  // put already ended a full last line; a partial one gets its line feed here. Empty input writes
  // nothing.
  if (lines && col != 0) *w++ = '\n';
  // Trims the output to what was actually written.
  out->resize(static_cast<size_t>(w - out->data()));
}

void Base64EncodeLines(std::string_view bytes, std::string* out) { EncodeInto(bytes, out, true); }

std::string Base64Encode(std::string_view bytes) {
  std::string s;
  EncodeInto(bytes, &s, false);
  return s;
}

bool Base64Decode(std::string_view text, std::string* out) {
  Base64Decoder d;
  return d.Feed(text, out) && d.Finish(out);
}

}  // namespace pvl::notes
