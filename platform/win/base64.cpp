#include "platform/win/base64.h"

#include <algorithm>
#include <array>

namespace pvl::win {
namespace {

constexpr int8_t kSkip = -1;     // not Base64
constexpr int8_t kBlank = -2;    // white space
constexpr int8_t kPadding = -3;  // "="

constexpr std::array<int8_t, 256> MakeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = kSkip;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kBase64Alphabet[static_cast<size_t>(i)])] = static_cast<int8_t>(i);
  t[' '] = t['\t'] = t['\r'] = t['\n'] = kBlank;
  t['='] = kPadding;
  return t;
}
constexpr std::array<int8_t, 256> kTable = MakeTable();

// Writes characters and the line ends of a layout into a buffer sized before.
class LineWriter {
 public:
  LineWriter(char* at, const Base64Layout& layout) : at_(at), layout_(layout) {}

  void Put(char c) {
    *at_++ = c;
    if (layout_.lineLength != 0 && ++column_ == layout_.lineLength) {
      EndLine();
      column_ = 0;
    }
  }
  void EndLine() { at_ = std::copy(layout_.lineEnd.begin(), layout_.lineEnd.end(), at_); }
  // After the last character: closes a line that is not full yet.
  void Close(bool padded) {
    if (layout_.lineLength == 0 || column_ == 0) return;
    if (layout_.lastLine == Base64Layout::LastLine::kClosed || padded) EndLine();
  }
  char* at() const { return at_; }

 private:
  char* at_;
  const Base64Layout& layout_;
  size_t column_ = 0;
};

}  // namespace

void AppendBase64(std::string_view bytes, const Base64Layout& layout, std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const size_t chars = (n + 2) / 3 * 4;
  const size_t lineEnds = (layout.lineLength == 0 ? 0 : chars / layout.lineLength + 1) + (layout.leadingLineEnd ? 1 : 0);
  const size_t old = out->size();
  out->resize(old + chars + lineEnds * layout.lineEnd.size());
  LineWriter w(out->data() + old, layout);
  if (layout.leadingLineEnd) w.EndLine();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    w.Put(kBase64Alphabet[v >> 18]);
    w.Put(kBase64Alphabet[(v >> 12) & 63]);
    w.Put(kBase64Alphabet[(v >> 6) & 63]);
    w.Put(kBase64Alphabet[v & 63]);
  }
  const bool padded = i < n;
  if (padded) {
    uint32_t v = uint32_t{p[i]} << 16;
    if (i + 1 < n) v |= uint32_t{p[i + 1]} << 8;
    w.Put(kBase64Alphabet[v >> 18]);
    w.Put(kBase64Alphabet[(v >> 12) & 63]);
    w.Put(i + 1 < n ? kBase64Alphabet[(v >> 6) & 63] : '=');
    w.Put('=');
  }
  w.Close(padded);
  out->resize(static_cast<size_t>(w.at() - out->data()));
}

std::string EncodeBase64(std::string_view bytes, const Base64Layout& layout) {
  std::string text;
  AppendBase64(bytes, layout, &text);
  return text;
}

bool Base64Decoder::Feed(std::string_view text, std::string* out) {
  if (mode_ == Mode::kStrict) return FeedStrict(text, out);
  FeedLenient(text, out);
  return true;
}

bool Base64Decoder::FeedStrict(std::string_view text, std::string* out) {
  for (const unsigned char c : text) {
    const int v = kTable[c];
    if (v == kBlank) continue;
    if (v == kPadding) {
      // Padding may only finish a group of two or three characters.
      if (count_ < 2 || count_ + padding_ >= 4) return false;
      ++padding_;
      if (count_ + padding_ == 4) {
        if (count_ == 2) {
          out->push_back(static_cast<char>(bits_ >> 4));
        } else {
          out->push_back(static_cast<char>(bits_ >> 10));
          out->push_back(static_cast<char>((bits_ >> 2) & 0xFF));
        }
        count_ = 4;  // group closed; only white space may follow
      }
      continue;
    }
    if (v < 0 || padding_ > 0 || count_ == 4) return false;
    bits_ = (bits_ << 6) | static_cast<uint32_t>(v);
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

void Base64Decoder::FeedLenient(std::string_view text, std::string* out) {
  for (const unsigned char c : text) {
    const int v = kTable[c];
    if (v == kPadding) {
      ++padding_;
      bits_ <<= 6;
    } else if (v < 0) {
      // Line breaks, blanks and any other character outside the alphabet
      // are not data: counting them would shift every later byte.
      continue;
    } else {
      bits_ = (bits_ << 6) | static_cast<uint32_t>(v);
    }
    if (++count_ < 4) continue;
    const int bytes = 3 - padding_;
    if (bytes > 0) out->push_back(static_cast<char>(bits_ >> 16));
    if (bytes > 1) out->push_back(static_cast<char>((bits_ >> 8) & 0xFF));
    if (bytes > 2) out->push_back(static_cast<char>(bits_ & 0xFF));
    bits_ = 0;
    count_ = 0;
    padding_ = 0;  // padding belongs to its own group only
  }
}

bool Base64Decoder::Finish(std::string* out) {
  bool ok = true;
  if (mode_ == Mode::kStrict) {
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
  }
  bits_ = 0;
  count_ = 0;
  padding_ = 0;
  return ok;
}

bool DecodeBase64(std::string_view text, std::string* out, Base64Decoder::Mode mode) {
  out->reserve(out->size() + text.size() / 4 * 3 + 3);
  Base64Decoder decoder(mode);
  return decoder.Feed(text, out) && decoder.Finish(out);
}

}  // namespace pvl::win
