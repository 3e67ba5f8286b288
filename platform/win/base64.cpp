/*
 * Encodes bytes as Base64 text in a chosen line layout, and decodes such text back, strictly or
 * leniently, across pieces cut anywhere. AppendBase64 sizes the output once from the input length
 * and the layout, then writes through LineWriter, which adds line ends as lines fill.
 * Base64Decoder::Feed reserves room and hands the piece to FeedStrict or FeedLenient. At a group
 * boundary, both take whole groups of four in one go through DecodeGroups; otherwise they go one
 * character at a time, carrying bits_, count_ and padding_ across pieces. Finish writes an
 * unpadded tail and resets the state, and in strict mode the recorded white space lets RebuildText
 * give the text back as it came.
 */
#include "platform/win/base64.h"

#include <algorithm>
#include <array>

namespace pvl::win {
namespace {

constexpr int8_t kSkip = -1;     // not Base64
constexpr int8_t kBlank = -2;    // white space
constexpr int8_t kPadding = -3;  // "="

// Maps each byte value to its 6-bit value (0..63) or to one of the negative classes, so one lookup
// tells data from white space, padding or anything else. DecodeGroups relies on every class being
// negative.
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
    // With lineLength 4, the fourth Put writes a line end and resets the column. A line end that
    // Put has already written leaves column_ at 0, so Close adds no second one.
    if (layout_.lineLength != 0 && ++column_ == layout_.lineLength) {
      EndLine();
      column_ = 0;
    }
  }
  void EndLine() { at_ = std::copy(layout_.lineEnd.begin(), layout_.lineEnd.end(), at_); }
  // After the last character: closes a line that is not full yet.
  void Close(bool padded) {
    // Under kClosedWhenPadded, a partial last line gets its line end only when it ends in "="
    // padding; a full last line already has one from Put.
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
  // Four characters per started group of three: for 5 bytes, (5 + 2) / 3 * 4 = 8.
  const size_t chars = (n + 2) / 3 * 4;
  // An upper bound of one line end per full line plus one for a partial line. For 8 characters and
  // lineLength 4 it allows 3 line ends where 2 are written; the final resize drops the unused
  // room.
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
    // One leftover byte gives two characters and "=="; two give three characters and "=". For the
    // single byte 0x4D, v is 0x4D0000, giving "TQ==".
    w.Put(i + 1 < n ? kBase64Alphabet[(v >> 6) & 63] : '=');
    w.Put('=');
  }
  w.Close(padded);
  // Cuts the string back to what the writer actually produced, dropping the slack of the estimate.
  out->resize(static_cast<size_t>(w.at() - out->data()));
}

std::string EncodeBase64(std::string_view bytes, const Base64Layout& layout) {
  std::string text;
  AppendBase64(bytes, layout, &text);
  return text;
}

namespace {

// Decodes whole groups of four alphabet characters while they come: the
// characters consumed (a multiple of four); three bytes per group written.
size_t DecodeGroups(const unsigned char* s, size_t n, unsigned char*& to) {
  size_t i = 0;
  unsigned char* w = to;
  // Stops at the first group holding a non-alphabet character, such as white space or "=". That
  // group is left to the per-character loop of the caller.
  for (; i + 4 <= n; i += 4) {
    const int a = kTable[s[i]], b = kTable[s[i + 1]], c = kTable[s[i + 2]], d = kTable[s[i + 3]];
    // Every table class is negative, so the OR of the four values is negative exactly when any one
    // of them is not data.
    if ((a | b | c | d) < 0) break;
    const uint32_t v = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
                       (static_cast<uint32_t>(c) << 6) | static_cast<uint32_t>(d);
    w[0] = static_cast<unsigned char>(v >> 16);
    w[1] = static_cast<unsigned char>(v >> 8);
    w[2] = static_cast<unsigned char>(v);
    w += 3;
  }
  to = w;
  return i;
}

}  // namespace

bool Base64Decoder::Feed(std::string_view text, std::string* out) {
  // Room for every byte this piece can complete, written through a pointer
  // and cut back to what was written.
  const size_t old = out->size();
  // The bound counts one group more than the piece holds, plus three bytes. This leaves room for a
  // group started in an earlier piece and completed by this one.
  out->resize(old + (text.size() + 4) / 4 * 3 + 3);
  auto* const begin = reinterpret_cast<unsigned char*>(out->data());
  unsigned char* to = begin + old;
  bool ok = true;
  if (mode_ == Mode::kStrict)
    ok = FeedStrict(text, to);
  else
    FeedLenient(text, to);
  out->resize(static_cast<size_t>(to - begin));
  return ok;
}

bool Base64Decoder::FeedStrict(std::string_view text, unsigned char*& to) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    if (count_ == 0) {
      // At a group's start: whole groups in one go.
      const size_t used = DecodeGroups(s + i, n - i, to);
      CountChars(used);
      i += used;
      if (i == n) break;
    }
    const unsigned char c = s[i];
    const int v = kTable[c];
    if (v == kBlank) {
      if (keepLayout_) AddBlank(static_cast<char>(c));
      continue;
    }
    if (v == kPadding) {
      // Padding may only finish a group of two or three characters.
      if (count_ < 2 || count_ + padding_ >= 4) {
        failedAt_ = i;
        return false;
      }
      CountChars(1);
      ++padding_;
      if (count_ + padding_ == 4) {
        // "QQ==" holds 12 bits, and bits_ >> 4 gives the one byte 0x41. Three characters hold 18
        // bits, which give two bytes, and the low 2 bits are dropped.
        if (count_ == 2) {
          *to++ = static_cast<unsigned char>(bits_ >> 4);
        } else {
          *to++ = static_cast<unsigned char>(bits_ >> 10);
          *to++ = static_cast<unsigned char>((bits_ >> 2) & 0xFF);
        }
        count_ = 4;  // group closed; only white space may follow
      }
      continue;
    }
    // Rejects characters outside the alphabet, data after "=", and data after a group closed by
    // padding.
    if (v < 0 || padding_ > 0 || count_ == 4) {
      failedAt_ = i;
      return false;
    }
    CountChars(1);
    bits_ = (bits_ << 6) | static_cast<uint32_t>(v);
    if (++count_ == 4) {
      *to++ = static_cast<unsigned char>(bits_ >> 16);
      *to++ = static_cast<unsigned char>((bits_ >> 8) & 0xFF);
      *to++ = static_cast<unsigned char>(bits_ & 0xFF);
      bits_ = 0;
      count_ = 0;
    }
  }
  return true;
}

void Base64Decoder::FeedLenient(std::string_view text, unsigned char*& to) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    // The fast path is only taken when no group is in progress, so bits carried over from an
    // earlier piece are not lost.
    if (count_ == 0 && padding_ == 0) {
      i += DecodeGroups(s + i, n - i, to);
      if (i == n) break;
    }
    const int v = kTable[s[i]];
    if (v == kPadding) {
      ++padding_;
      // "=" shifts in zero bits, so the data bits of the group keep their place. A group of "QQ=="
      // still yields its byte from bits 16..23.
      bits_ <<= 6;
    } else if (v < 0) {
      // Line breaks, blanks and any other character outside the alphabet
      // are not data: counting them would shift every later byte.
      continue;
    } else {
      bits_ = (bits_ << 6) | static_cast<uint32_t>(v);
    }
    if (++count_ < 4) continue;
    // The group's padding count is taken off the three bytes; with three or more "=" in a group,
    // nothing is written.
    const int bytes = 3 - padding_;
    if (bytes > 0) *to++ = static_cast<unsigned char>(bits_ >> 16);
    if (bytes > 1) *to++ = static_cast<unsigned char>((bits_ >> 8) & 0xFF);
    if (bytes > 2) *to++ = static_cast<unsigned char>(bits_ & 0xFF);
    bits_ = 0;
    count_ = 0;
    padding_ = 0;  // padding belongs to its own group only
  }
}

bool Base64Decoder::CanFinish() const {
  if (mode_ != Mode::kStrict) return true;
  // A padded group must have been closed by its padding. Without padding, a single leftover
  // character carries only 6 bits, too few for a byte, while 0, 2 or 3 characters can finish.
  return padding_ > 0 ? count_ == 4 : count_ != 1;
}

bool Base64Decoder::Finish(std::string* out) {
  const bool ok = CanFinish();
  // Lenient mode drops an incomplete last group, so only strict mode writes a tail here.
  if (mode_ == Mode::kStrict && ok && padding_ == 0) {
    if (count_ == 2) {  // unpadded tail
      // For "QQ", bits_ holds 12 bits and >> 4 gives 0x41. For three characters, the 18 bits give
      // two bytes.
      out->push_back(static_cast<char>(bits_ >> 4));
    } else if (count_ == 3) {
      out->push_back(static_cast<char>(bits_ >> 10));
      out->push_back(static_cast<char>((bits_ >> 2) & 0xFF));
    }
  }
  // The state is reset whether or not the text ended well, so the decoder can start a new text
  // either way.
  bits_ = 0;
  count_ = 0;
  padding_ = 0;
  failedAt_ = 0;
  ClearLayout();
  return ok;
}

void Base64Decoder::KeepLayout(bool keep) {
  // The layout is kept in strict mode only. In lenient mode, skipped characters are not white
  // space alone, so the text could not be rebuilt from it.
  keepLayout_ = keep && mode_ == Mode::kStrict;
  ClearLayout();
}

void Base64Decoder::ClearLayout() {
  runs_.clear();
  charsSince_ = 0;
  inBlanks_ = false;
  pendingChars_ = 0;
  blanks_.clear();
}

void Base64Decoder::AddBlank(char c) {
  if (!inBlanks_) {
    inBlanks_ = true;
    // A new run begins: the characters read since the previous run become this run's character
    // count.
    pendingChars_ = charsSince_;
    charsSince_ = 0;
    blanks_.clear();
  }
  blanks_.push_back(c);
}

void Base64Decoder::CloseBlankRun() {
  inBlanks_ = false;
  // Identical consecutive runs are merged. Lines of 76 characters each ending in "\r\n" thus
  // become one run with a growing repeat.
  if (!runs_.empty() && runs_.back().chars == pendingChars_ && runs_.back().blanks == blanks_)
    ++runs_.back().repeat;
  else
    runs_.push_back(BlankRun{pendingChars_, blanks_, 1});
}

std::string Base64Decoder::RebuildText(std::string_view decoded) const {
  // The characters without the white space: the whole groups encoded again
  // (a group of four gives all its 24 bits, so it comes back as it was),
  // then the open or padded group from its bits.
  const bool closed = padding_ > 0 && count_ == 4;
  // A padded group had 4 - padding_ real characters. Its bytes, the last groupBytes of decoded,
  // are rebuilt from bits_ instead. For "QQ==", groupChars is 2 and groupBytes is 1.
  const int groupChars = closed ? 4 - padding_ : count_;
  const size_t groupBytes = closed ? static_cast<size_t>(groupChars - 1) : 0;
  std::string chars =
      EncodeBase64(decoded.substr(0, decoded.size() >= groupBytes ? decoded.size() - groupBytes : 0));
  // Takes the group's characters from bits_, highest six bits first.
  for (int k = groupChars - 1; k >= 0; --k) chars.push_back(kBase64Alphabet[(bits_ >> (6 * k)) & 63]);
  chars.append(static_cast<size_t>(padding_), '=');

  std::string text;
  text.reserve(chars.size() + chars.size() / 8 + 16);
  size_t at = 0;
  auto take = [&](size_t n) {
    // The count is clamped to what remains, so a layout longer than the characters stops adding
    // characters.
    n = std::min(n, chars.size() - at);
    text.append(chars, at, n);
    at += n;
  };
  for (const BlankRun& run : runs_)
    for (size_t r = 0; r < run.repeat; ++r) {
      take(run.chars);
      text += run.blanks;
    }
  // White space read last has not been closed into a run yet, but it still belongs to the text.
  if (inBlanks_) {
    take(pendingChars_);
    text += blanks_;
  }
  take(chars.size() - at);
  return text;
}

bool DecodeBase64(std::string_view text, std::string* out, Base64Decoder::Mode mode) {
  // Three bytes per four characters, plus room for a tail.
  out->reserve(out->size() + text.size() / 4 * 3 + 3);
  Base64Decoder decoder(mode);
  return decoder.Feed(text, out) && decoder.Finish(out);
}

}  // namespace pvl::win
