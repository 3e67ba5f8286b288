// One pass over the markup: tags, comments, CDATA sections, processing
// instructions and declarations are stepped over; each stretch of character
// content between them is decoded once into the text a reader sees, with
// the markup offset of every character kept, so that a text found there
// maps back onto exactly the bytes (references included) that spell it.
#include "engine/rich_text_search.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "notes/xml/xml_document.h"

namespace pvl::engine {
namespace {

constexpr size_t kNone = std::string_view::npos;

// Elements whose content no reader sees: the Base64 data of pictures, icons
// and files, and code - formulas and scripts, on their own or as the code
// of an event (a computed text's value, a hotspot's click, a hide-when) -
// which only runs.
bool HoldsNoReadableText(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      // Base64 data
      "jpeg", "gif", "png", "bmp", "notesbitmap", "cgm", "tiff", "wmf", "filedata", "rawitemdata",
      // code
      "code", "formula", "lotusscript", "javascript"};
  for (std::string_view known : kNames)
    if (name == known) return true;
  return false;
}

// Paragraphs and runs hold text as it came, white space included; elsewhere
// white space only lays out the markup.
bool HoldsText(std::string_view name) { return name == "par" || name == "run"; }

bool IsLayoutSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNameEnd(char c) { return IsLayoutSpace(c) || c == '/' || c == '>'; }

// The code point a reference's name (between "&" and ";") stands for, or -1
// when it is none XML knows without a document type.
int32_t ReferencedCodePoint(std::string_view name) {
  if (name == "amp") return '&';
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "quot") return '"';
  if (name == "apos") return '\'';
  if (name.size() < 2 || name[0] != '#') return -1;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return -1;
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  return static_cast<int32_t>(value);
}

class ContentScanner {
 public:
  ContentScanner(std::string_view markup, std::string_view text) : markup_(markup), text_(text) {}

  // Calls found(begin, end) with the markup's bytes of every occurrence, in
  // order; stops early when found answers false.
  template <typename Found>
  void Run(Found&& found) {
    if (text_.empty()) return;
    size_t at = 0;
    while (at < markup_.size()) {
      if (markup_[at] == '<') {
        at = StepOverMarkup(at);
        continue;
      }
      size_t end = markup_.find('<', at);
      if (end == kNone) end = markup_.size();
      if (!SearchStretch(at, end, found)) return;
      at = end;
    }
  }

 private:
  // Past the markup that starts at `at`, following which elements are open.
  size_t StepOverMarkup(size_t at) {
    const std::string_view rest = markup_.substr(at);
    auto pastEnd = [&](std::string_view close, size_t from) {
      const size_t found = markup_.find(close, at + from);
      return found == kNone ? markup_.size() : found + close.size();
    };
    if (rest.starts_with("<!--")) return pastEnd("-->", 4);
    if (rest.starts_with("<![CDATA[")) return pastEnd("]]>", 9);
    if (rest.starts_with("<?")) return pastEnd("?>", 2);
    if (rest.starts_with("<!")) {
      // A declaration; one with an internal subset ends after its "]".
      const size_t bracket = markup_.find('[', at);
      const size_t close = markup_.find('>', at);
      if (bracket == kNone || bracket > close) return pastEnd(">", 2);
      const size_t subsetEnd = markup_.find(']', bracket);
      return subsetEnd == kNone ? markup_.size() : pastEnd(">", subsetEnd - at);
    }
    const bool closing = rest.starts_with("</");
    const size_t nameAt = at + (closing ? 2 : 1);
    size_t nameEnd = nameAt;
    while (nameEnd < markup_.size() && !IsNameEnd(markup_[nameEnd])) ++nameEnd;
    const std::string_view name = markup_.substr(nameAt, nameEnd - nameAt);
    // Attribute values may hold ">".
    size_t close = nameEnd;
    while (close < markup_.size() && markup_[close] != '>') {
      const char c = markup_[close];
      if (c == '"' || c == '\'') {
        close = markup_.find(c, close + 1);
        if (close == kNone) return markup_.size();
      }
      ++close;
    }
    if (close >= markup_.size()) return markup_.size();
    if (closing)
      EndElement(name);
    else if (markup_[close - 1] != '/')
      StartElement(name);
    return close + 1;
  }

  void StartElement(std::string_view name) {
    ++depth_;
    if (hiddenDepth_ == 0 && HoldsNoReadableText(name)) hiddenDepth_ = depth_;
    if (HoldsText(name)) ++textDepth_;
  }

  void EndElement(std::string_view name) {
    if (HoldsText(name) && textDepth_ > 0) --textDepth_;
    if (depth_ == hiddenDepth_) hiddenDepth_ = 0;
    if (depth_ > 0) --depth_;
  }

  // Decodes the stretch [begin, end) into text_ terms and searches it.
  template <typename Found>
  bool SearchStretch(size_t begin, size_t end, Found& found) {
    if (hiddenDepth_ != 0) return true;
    const std::string_view stretch = markup_.substr(begin, end - begin);
    if (textDepth_ == 0 && std::all_of(stretch.begin(), stretch.end(), IsLayoutSpace)) return true;
    Decode(begin, stretch);
    for (size_t at = decoded_.find(text_); at != kNone;) {
      const size_t past = at + text_.size();
      if (markupAt_[at] != kNone && markupAt_[past] != kNone) {
        if (!found(markupAt_[at], markupAt_[past])) return false;
        at = decoded_.find(text_, past);
      } else {
        at = decoded_.find(text_, at + 1);
      }
    }
    return true;
  }

  // decoded_ is the stretch as read; markupAt_ holds, for every byte of it
  // that begins a character, where that character's spelling begins in the
  // markup (kNone for the other bytes), and one more entry for its end.
  void Decode(size_t begin, std::string_view stretch) {
    decoded_.clear();
    markupAt_.clear();
    for (size_t i = 0; i < stretch.size();) {
      if (stretch[i] == '&') {
        const size_t semicolon = stretch.find(';', i + 1);
        const int32_t codePoint =
            semicolon == kNone || semicolon - i > 12 ? -1 : ReferencedCodePoint(stretch.substr(i + 1, semicolon - i - 1));
        if (codePoint >= 0) {
          char bytes[4];
          int32_t count = 0;
          CXmlDocument::EncodeUtf8Char(codePoint, bytes, count);
          decoded_.append(bytes, static_cast<size_t>(count));
          markupAt_.push_back(begin + i);
          markupAt_.insert(markupAt_.end(), static_cast<size_t>(count) - 1, kNone);
          i = semicolon + 1;
          continue;
        }
      }
      // A UTF-8 continuation byte never begins a character.
      const bool continuation = (static_cast<unsigned char>(stretch[i]) & 0xC0) == 0x80;
      decoded_.push_back(stretch[i]);
      markupAt_.push_back(continuation ? kNone : begin + i);
      ++i;
    }
    markupAt_.push_back(begin + stretch.size());
  }

  std::string_view markup_;
  std::string_view text_;
  int depth_ = 0;
  int hiddenDepth_ = 0;  // the depth of the open element no reader sees, 0 for none
  int textDepth_ = 0;    // open paragraphs and runs
  std::string decoded_;
  std::vector<size_t> markupAt_;
};

}  // namespace

bool ContainsReadableText(std::string_view markup, std::string_view text) {
  bool contained = false;
  ContentScanner(markup, text).Run([&](size_t, size_t) {
    contained = true;
    return false;
  });
  return contained;
}

size_t ReplaceReadableText(std::string& markup, std::string_view text, std::string_view replacement) {
  std::string replaced;
  size_t copied = 0;
  size_t count = 0;
  ContentScanner(markup, text).Run([&](size_t begin, size_t end) {
    if (count++ == 0) replaced.reserve(markup.size() + replacement.size());
    replaced.append(markup, copied, begin - copied);
    replaced.append(replacement);
    copied = end;
    return true;
  });
  if (count == 0) return 0;
  replaced.append(markup, copied);
  markup = std::move(replaced);
  return count;
}

}  // namespace pvl::engine
