// Base64 for DXL: a streaming decoder (the text arrives in pieces from the XML
// parser) and an encoder that writes lines of 76 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pvl::notes {

class Base64Decoder {
 public:
  // Appends the bytes of the piece to out; white space is skipped. False on a
  // character outside the alphabet or data after the padding.
  bool Feed(std::string_view text, std::string* out);
  // False when the input ended inside a group that cannot be completed.
  bool Finish(std::string* out);

 private:
  uint32_t bits_ = 0;
  int count_ = 0;     // characters in the current group
  int padding_ = 0;   // "=" seen
};

// Appends the Base64 of bytes to out, a line feed after every 76 characters
// and after the last line (nothing for no bytes).
void Base64EncodeLines(std::string_view bytes, std::string* out);
// One line, no line feeds.
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string* out);

}  // namespace pvl::notes
