#include "cli/command_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cli/command_line.h"
#include "common/text_helpers.h"
#include "engine/option_language.h"
#include "engine/option_table.h"

namespace pvl::cli {
namespace {

// What a switch's value must be. A value stands after ':' or, without one,
// in the next argument; either way it is checked before anything is
// touched, as the same text is checked in a place of its own.
enum class ValueKind : uint8_t {
  kNone,        // the switch takes no value
  kNumber,      // a whole number in the switch's range; empty: the default
  kName,        // a file, folder or template name: never an option text
  kOptionText,  // an option text
};

struct ProgramSwitch {
  const char* name;
  ValueKind value = ValueKind::kNone;
  // What the value is, for the refusal of one that is none.
  const char* what = nullptr;
  long min = 0, max = 0;  // of a number
};

constexpr const char* kFormatNumber =
    "a format number (a whole number: JPEG 0, BMP 2, PNG 6, TIFF 8, GIF 21 ...; below 0 no conversion)";
constexpr const char* kOrientation = "an EXIF orientation from 1 to 8";

// Every switch the program knows. A token that is one of them is a switch
// wherever it stands: never the source, the target or the option text.
constexpr ProgramSwitch kSwitches[] = {
    {"debug"},
    {"filelist"},
    {"recursive"},
    {"t*arget", ValueKind::kName, "a target"},
    {"targetpath", ValueKind::kName, "a target folder"},
    {"importoptions", ValueKind::kOptionText},
    {"displaylog"},
    {"log"},
    {"loglevel", ValueKind::kNumber, "a log level from 0 to 5", 0, 5},
    {"skipleadningfilenumbers"},
    {"slfn"},
    {"rotateleft"},
    {"rl"},
    {"rotateright"},
    {"rr"},
    {"rotateexif"},
    {"re"},
    {"convert", ValueKind::kNumber, kFormatNumber, INT_MIN, INT_MAX},
    {"exiforientation", ValueKind::kNumber, kOrientation, 1, 8},
    {"eo", ValueKind::kNumber, kOrientation, 1, 8},
    {"move"},
    {"copy"},
    {"usehtmltemplate", ValueKind::kName, "a template name"},
    {"uht", ValueKind::kName, "a template name"},
    {"leavelog"},
    {"pause"},
};

const ProgramSwitch* FindProgramSwitch(const CCommandLine& cl, const char* token) {
  const auto* found = std::find_if(std::begin(kSwitches), std::end(kSwitches), [&](const ProgramSwitch& s) {
    return cl.IsSwitchNamed(token, s.name, false);
  });
  return found == std::end(kSwitches) ? nullptr : found;
}

bool IsHelpSwitch(const char* token) {
  return std::strcmp(token, "-?") == 0 || std::strcmp(token, "-h") == 0 || std::strcmp(token, "--help") == 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// A switch's number: wholly a decimal number after the blanks, sign and
// leading zeros strtol reads, that fits a long; none otherwise.
std::optional<long> ReadWholeNumber(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  // strtol leaves `end` at the start when it read no digit.
  if (end == start || errno != 0 || !pvl::Trim(end, pvl::kBlanksAndLineEnds).empty()) return std::nullopt;
  return value;
}

// Why `value` is not what the switch `token` takes; empty when it is.
std::string ValueRefusal(const ProgramSwitch& known, std::string_view token, const std::string& value) {
  const std::string shown = Quoted(value);
  const std::string of = " of " + std::string(token.substr(0, token.find(':')));
  switch (known.value) {
    case ValueKind::kNone:
      return {};
    case ValueKind::kNumber: {
      if (value.empty()) return {};
      const std::optional<long> number = ReadWholeNumber(value);
      if (number && *number >= known.min && *number <= known.max) return {};
      return "the value " + shown + of + " is not " + known.what + ". Nothing was done.";
    }
    case ValueKind::kName:
      if (!ReadsAsOptionText(value)) return {};
      return "the value " + shown + of + " reads as an option text, not " + known.what + ". Nothing was done.";
    case ValueKind::kOptionText:
      if (value.empty() || ReadsAsOptionText(value)) return {};
      return "the value " + shown + of + " names no option (NAME:value;NAME:value). Nothing was done.";
  }
  return {};
}

}  // namespace

bool IsProgramSwitch(const CCommandLine& cl, const char* token) { return FindProgramSwitch(cl, token) != nullptr; }

CommandArguments ReadCommandArguments(const CCommandLine& cl) {
  CommandArguments arguments;
  for (int i = 1; i < cl.GetArgCount(); ++i) {
    if (cl.IsEndOfSwitches(i)) continue;
    const std::string token = cl.GetArg(i, false);
    if (!cl.IsSwitchAt(i)) {
      arguments.names.push_back(token);
      continue;
    }
    // The switch set holds the NUL that ends every text: an empty argument
    // counts as a switch token, but it is an empty place, not a switch.
    if (token.empty()) {
      arguments.names.push_back(token);
      continue;
    }
    if (IsHelpSwitch(token.c_str())) {
      arguments.helpAsked = true;
      continue;
    }
    const ProgramSwitch* known = FindProgramSwitch(cl, token.c_str());
    if (known == nullptr) {
      arguments.unknownSwitches.push_back(token);
      continue;
    }
    if (known->value == ValueKind::kNone) continue;
    std::string value;
    if (const size_t colon = token.find(':'); colon != std::string::npos) {
      value = token.substr(colon + 1);
    } else if (const int next = cl.NextTokenValueIndex(i, known->value == ValueKind::kNumber); next != 0) {
      // The value in the next argument belongs to the switch, not to the
      // names.
      value = cl.GetArg(next, false);
      i = next;
    }
    if (arguments.valueRefusal.empty()) arguments.valueRefusal = ValueRefusal(*known, token, value);
  }
  return arguments;
}

bool ReadsAsOptionText(std::string_view text) {
  std::string blanked(text);
  std::replace(blanked.begin(), blanked.end(), '+', ' ');
  for (const std::string& entry : pvl::SplitOptionEntries(blanked)) {
    const size_t colon = entry.find(':');
    if (colon == std::string::npos) continue;
    const std::string name(pvl::Trim(std::string_view(entry).substr(0, colon), pvl::kBlanksAndLineEnds));
    if (pvl::FindOptionOrNumbered(pvl::ToUpperAscii(name)) != nullptr) return true;
  }
  return false;
}

std::optional<NamePlaces> PlaceNames(const std::vector<std::string>& names, bool targetBySwitch,
                                     std::string& refusal) {
  if (names.empty() || names[0].empty()) {
    refusal = "no source file is named";
    return std::nullopt;
  }
  NamePlaces places;
  places.source = names[0];
  // The first name after those the places take.
  size_t next = 1;
  // A name that names an existing file is that file, wherever it stands,
  // whatever it reads as.
  const bool optionTextAlone =
      !targetBySwitch && names.size() == 2 && ReadsAsOptionText(names[1]) && !Exists(names[1]);
  if (!targetBySwitch && !optionTextAlone && next < names.size()) places.target = names[next++];
  if (next < names.size()) places.optionText = names[next++];
  const size_t firstUnused = next;

  // The names an unquoted wildcard became come one by one: a file in the
  // option text's place, or further on, gives them away.
  for (size_t i = targetBySwitch ? 1 : 2; i < names.size(); ++i) {
    if (!Exists(names[i])) continue;
    std::string listed = Quoted(names[0]);
    for (size_t k = 1; k <= i && k < 3; ++k) listed += ", " + Quoted(names[k]);
    if (i >= 3) listed += ", " + Quoted(names[i]);
    refusal = "more file names (" + listed +
              " ...) than a source and a target. A wildcard the shell expands reaches pvlcli as one name per "
              "file, and the second would be taken for the target: quote the wildcard ('*.jpg') so that pvlcli "
              "expands it, or give the files with -filelist. Nothing was done.";
    return std::nullopt;
  }
  if (!places.target.empty() && ReadsAsOptionText(places.target) && !Exists(places.target)) {
    refusal = "the target " + Quoted(places.target) +
              " reads as an option text; no file is named after one. Name no target with -t: or write the "
              "file's name as ./" + places.target + ". Nothing was done.";
    return std::nullopt;
  }
  if (!places.optionText.empty() && !ReadsAsOptionText(places.optionText)) {
    refusal = Quoted(places.optionText) +
              " stands in the option text's place but names no option (NAME:value;NAME:value). Nothing was done.";
    return std::nullopt;
  }
  for (size_t i = firstUnused; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    refusal = Quoted(names[i]) +
              " is not used: pvlcli takes a source, a target and an option text (with -t: a source and an "
              "option text). Nothing was done.";
    return std::nullopt;
  }
  return places;
}

}  // namespace pvl::cli
