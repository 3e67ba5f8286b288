// The import-option text: "NAME:value;NAME:value;..." with escapes for the
// characters the grammar itself uses. The engine object keeps the parsed map
// and order; what lives here are the pieces of the grammar that need no
// engine, so they can be read and tested on their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A colour written as RRGGBB becomes the 0x00BBGGRR value the image
// operations take ('FF0000' gives 255). Reads like strtol with base 16 on a
// 32-bit long: leading blanks, a sign and "0x" are accepted, reading stops at
// the first non-digit, no digits give 0.
uint32_t ParseHexColor(const std::string& text);

namespace pvl {

// True when the upper-case name occurs inside the name of an option that
// may be given several times (option_table.h): a part of one, such as
// IMAGE, counts as repeatable too.
bool IsRepeatableOption(std::string_view upperName);

// Splits an option text into its entries at every ";" that does not close
// an escape ("&amp;" ... "&quot;"). Pieces are trimmed of white space and
// empty pieces are dropped.
std::vector<std::string> SplitOptionEntries(std::string_view text);

// An entry the system adds to a caller's options, such as the field that
// AttachImage names. It is registered after the caller's entries with its
// value exactly as given: the escapes are replaced one after the other over
// a whole value, so a text such as "a&comma;b" cannot be written in the
// option language at all.
struct AddedOptionEntry {
  std::string name;
  std::string value;
};

// True when the text holds an entry of the name (any case) with a value, as
// the engine's parse of the text would register it.
bool HasOptionEntry(std::string_view text, std::string_view upperName);

// Replaces the eight escapes one after the other, each over the whole value,
// so "&amp;lt;" ends as "<".
std::string ReplaceOptionEscapes(std::string value);

// The value as a log line may show it: the secret pieces that the option's
// row names - the password of SETWEBGRABLOGONUSER (user,password,domain),
// the value of SETWEBGRABCOOKIE (name,value) - are masked; a value of
// another shape is masked whole. Other options' values are returned as
// they are.
std::string MaskSecretOptionValue(std::string_view upperName, const std::string& value);

// The option text with each spelling, in its exact case and one after the
// other, replaced by `replacement` where it stands in an entry's name (the
// name as the parser splits it off), also inside a longer name. Values are
// left as they are, whatever they hold.
std::string ReplaceInOptionNames(std::string_view text, std::span<const std::string_view> spellings,
                                 std::string_view replacement);

// The option text with the names of the document-only options
// (option_table.h) blanked, so that a processing run does not recognise
// them: each such name, in the exact case of its row, becomes "XXXX" where
// it stands in an entry's name. Values are left as they are, whatever they
// hold; a name in another case passes unchanged.
std::string BlankDocumentOnlyOptions(std::string_view text);

}  // namespace pvl
