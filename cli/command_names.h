// The arguments of pvlcli's command line sorted by what they are: switches,
// switch values and names. The names - the arguments that are neither a
// switch nor a switch's value - fill, in their order, the places of the
// source, the target and the option text, wherever the switches stand.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CCommandLine;

namespace pvl::cli {

// Whether `token` is one of pvlcli's switches (with or without a value
// after ':').
bool IsProgramSwitch(const CCommandLine& cl, const char* token);

struct CommandArguments {
  std::vector<std::string> names;            // in their order
  std::vector<std::string> unknownSwitches;  // start with '-', no switch of pvlcli
  // Why the first switch value that is not what its switch takes (a number
  // out of its range or none at all, an option text for a name, a name for
  // an option text) is refused; empty when every value is.
  std::string valueRefusal;
  bool helpAsked = false;  // "-?", "-h" or "--help" among the switches
};

CommandArguments ReadCommandArguments(const CCommandLine& cl);

// Whether a text is an option text ("NAME:value;NAME:value", '+' for a
// blank): one of its entries names an option of the engine, or a numbered
// form of one (FLIP000). A file name such as "shot 12:30.jpg" is none.
bool ReadsAsOptionText(std::string_view text);

// The places the names fill. An empty name stands for none.
struct NamePlaces {
  std::string source;
  std::string target;      // empty: none by position
  std::string optionText;  // empty: none by position
};

// Places the names: the source, then the target unless the target switch
// fills its place, then the option text. A second name that reads as an
// option text where it alone follows the source is the option text, unless
// it names an existing file: then it is that file, the target. Refused with
// the reason, when the names cannot be placed without a guess or one of
// them would not be used.
std::optional<NamePlaces> PlaceNames(const std::vector<std::string>& names, bool targetBySwitch,
                                     std::string& refusal);

}  // namespace pvl::cli
