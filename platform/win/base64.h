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
#include <vector>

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
  // anywhere. False when the piece breaks the rules of the mode; FailedAt()
  // then tells where in the piece, and nothing from there on was read.
  bool Feed(std::string_view text, std::string* out);
  size_t FailedAt() const { return failedAt_; }
  // Whether Finish would succeed.
  bool CanFinish() const;
  // Ends the text; false when it ended inside a group that cannot be
  // completed. The decoder is then ready for a new text.
  bool Finish(std::string* out);

  // Strict mode: remember where the white space stood, so that a caller
  // that finds out the text is no Base64 after all can have it back as it
  // came without keeping a copy of it. Regular line layouts cost a few
  // words; LayoutRuns() tells how many runs of white space of a kind are
  // kept, so that a caller can keep the text itself instead when it grows.
  void KeepLayout(bool keep);
  size_t LayoutRuns() const { return runs_.size(); }
  // The text read since the start (or since Finish), from the bytes this
  // decoder wrote for it (exactly those, in order) and the layout.
  std::string RebuildText(std::string_view decoded) const;

 private:
  bool FeedStrict(std::string_view text, unsigned char*& to);
  void FeedLenient(std::string_view text, unsigned char*& to);
  void CountChars(size_t n) {
    if (!keepLayout_ || n == 0) return;
    if (inBlanks_) CloseBlankRun();
    charsSince_ += n;
  }
  void AddBlank(char c);
  void CloseBlankRun();
  void ClearLayout();

  Mode mode_;
  uint32_t bits_ = 0;
  int count_ = 0;    // characters in the current group
  int padding_ = 0;  // "=" seen in it
  size_t failedAt_ = 0;

  // The layout: runs of (characters, white space) repeated `repeat` times.
  struct BlankRun {
    size_t chars;
    std::string blanks;
    size_t repeat;
  };
  bool keepLayout_ = false;
  std::vector<BlankRun> runs_;
  size_t charsSince_ = 0;  // characters since the last run
  bool inBlanks_ = false;  // inside white space not yet closed into a run
  size_t pendingChars_ = 0;
  std::string blanks_;
};

// Appends the bytes of a whole text to out.
bool DecodeBase64(std::string_view text, std::string* out,
                  Base64Decoder::Mode mode = Base64Decoder::Mode::kStrict);

}  // namespace pvl::win
