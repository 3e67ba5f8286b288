// The table of options: one row for each option name the engine reads, with
// everything the engine decides by the name alone - when the option acts
// (at parse time, or as a command of one of the three passes), whether it
// may be given several times, whether a processing run must not see it, and
// which part of its value a log line hides. The parser, the passes, the
// log and the processing export read these rows; the option's value is read
// by the option's own code with CImportEngine::GetOption.
//
// How to add an option: add its row to kOptionRows in option_table.cpp,
// where the rows stand in the byte order of their names (a build check
// says so), and write its code:
//   - a setting, applied while the text is parsed: give it `apply`;
//   - an image command (pass 1), a rotation (pass 2) or a metadata command
//     (pass 3): give it `pass` and `run`; a command that may be given
//     several times also `repeat = kNumbered` and then runs for every name
//     that begins with its own (FLIP000, FLIP001, ...);
//   - an option that a later step reads (a post-step, the web grab): the
//     name alone; that step reads its value by the name. When the value
//     names an item the step writes, also `itemName`.
// No option outside a pass may begin with the name of a numbered command:
// the pass would run it (the table's test checks the rows for this).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CImportEngine;

namespace pvl {

// The pass of the pipeline that runs an option as a command.
enum OptionPass : uint8_t {
  kNoPass = 0,
  kImagePass = 1,     // image commands, in the order given
  kRotationPass = 2,  // the rotation, after every image command
  kMetadataPass = 3,  // metadata commands, written into the saved file
};

// How repeated entries of an option are kept.
enum class OptionRepeat : uint8_t {
  kOnce,      // a later entry replaces the value (the name stands twice in the order)
  kNumbered,  // each entry is kept under the name and a number: FLIP000, FLIP001, ...
  kSummed,    // the entries are folded into one value (ROTATE's angles)
};

// The part of a value that a log line shows as "********".
enum class OptionSecret : uint8_t {
  kNone,
  kSecondPiece,     // "user,password,domain": the password
  kAfterFirstPiece, // "name,value": everything after the name
};

// For an option whose value names an item the call writes on the document:
// which part of the value the name is. Each such name is checked before the
// call changes anything.
enum class OptionItemName : uint8_t {
  kNone,
  kWholeValue,
  kFirstPiece,   // "name" or "name,BOTH": the lines' item and its prefix
  kSecondPiece,  // "file,field,...": the preview's field; none without it
};

// What a setting's handler gets: the value (escapes replaced) and the
// pieces of the entry between colons (the name first).
struct OptionEntry {
  const std::string& value;
  const std::vector<std::string>& pieces;
};

struct OptionRow {
  // Upper case, as the parser stores names.
  std::string_view name;
  OptionPass pass = kNoPass;
  OptionRepeat repeat = OptionRepeat::kOnce;
  // Given after RESIZEMETRIC, the entry is dropped; given before it, it is
  // renamed to a name no step reads (RESIZEMETRIC decides the size alone).
  bool yieldsToResizeMetric = false;
  OptionSecret secret = OptionSecret::kNone;
  // Set for the options that only make sense on a document: the spelling
  // (case as written) under which a processing run blanks the entry's name.
  std::string_view documentOnly = {};
  OptionItemName itemName = OptionItemName::kNone;
  // The setting, applied when the entry is registered.
  void (*apply)(CImportEngine& engine, const OptionEntry& entry) = nullptr;
  // The command of the pass: 0 done, above 0 failed (reported by the pass),
  // below 0 not done and not reported.
  int (*run)(CImportEngine& engine, const std::string& value) = nullptr;
};

// Every row, in the byte order of the names.
std::span<const OptionRow> OptionRows();

// The row of the upper-case name; null for a name the engine does not know
// (a numbered name such as FLIP000 included).
const OptionRow* FindOption(std::string_view upperName);

// The row of the upper-case name, or of the numbered command the name is a
// numbered form of (FLIP000, BLUR12: the command's name and digits); null
// for a name the option language does not know.
const OptionRow* FindOptionOrNumbered(std::string_view upperName);

// The row whose command the name runs in the pass: the row of that name,
// or of a numbered command whose name the name begins with; null when the
// name runs nothing in that pass. Names are compared case-sensitively.
const OptionRow* FindPassOption(int pass, std::string_view name);

}  // namespace pvl
