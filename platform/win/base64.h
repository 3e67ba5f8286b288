// Base64 (the standard alphabet with "=" padding) in both directions. The
// formats the system writes differ only in how the text is cut into lines,
// so the line layout is a parameter; the decoder reads either strictly (DXL,
// the browser protocol) or leniently (the XML document class, which skips
// whatever is not Base64). Both directions are one pass over the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pvl::win {

inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Base64Layout {
  // When the last line gets its line end.
  enum class LastLine : uint8_t {
    kClosed,           // always (an empty text has no line)
    kClosedWhenPadded  // when it is full or ends in "=" padding
  };
  size_t lineLength = 0;  // characters per line; 0: one line, no line ends
  std::string_view lineEnd = "\n";
  bool leadingLineEnd = false;  // a line end before the first character
  LastLine lastLine = LastLine::kClosed;
};

// Appends the Base64 text of the bytes to out, sized once before writing.
void AppendBase64(std::string_view bytes, const Base64Layout& layout, std::string* out);
// The text in one line without line ends unless a layout says otherwise.
std::string EncodeBase64(std::string_view bytes, const Base64Layout& layout = {});

class Base64Decoder {
 public:
  enum class Mode : uint8_t {
    // White space is skipped; any other character outside the alphabet, data
    // after the padding or padding in the wrong place fails. A last group of
    // two or three characters may come without its padding.
    kStrict,
    // Every character outside the alphabet and "=" is skipped; "=" counts as
    // a character of its group that brings no bits, and each complete group
    // gives three bytes less its padding; an incomplete last group is dropped.
    // Never fails.
    kLenient
  };

  explicit Base64Decoder(Mode mode = Mode::kStrict) : mode_(mode) {}

  // Appends the bytes of the piece to out; the text may arrive in pieces cut
  // anywhere. False when the piece breaks the rules of the mode.
  bool Feed(std::string_view text, std::string* out);
  // Ends the text; false when it ended inside a group that cannot be
  // completed. The decoder is then ready for a new text.
  bool Finish(std::string* out);

 private:
  bool FeedStrict(std::string_view text, std::string* out);
  void FeedLenient(std::string_view text, std::string* out);

  Mode mode_;
  uint32_t bits_ = 0;
  int count_ = 0;    // characters in the current group
  int padding_ = 0;  // "=" seen in it
};

// Appends the bytes of a whole text to out.
bool DecodeBase64(std::string_view text, std::string* out,
                  Base64Decoder::Mode mode = Base64Decoder::Mode::kStrict);

}  // namespace pvl::win
