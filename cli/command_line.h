// The console program's view of its own command line: tokens, switches and
// their values. Built once; every question afterwards is read-only.
#pragma once

#include <string>
#include <vector>

// Cuts `text` in place into at most `capacity` tokens and stores a pointer to
// each in `tokens`. Only the space character separates tokens; a token that
// starts with a double quote runs to the next double quote. Returns the count.
int TokenizeCommandLine(char* text, char** tokens, int capacity);

class CCommandLine {
 public:
  // The most tokens a command-line text is cut into; an argument vector is
  // taken whole.
  static constexpr int kMaxTokens = 100;

  // Reads the process's own arguments. `switchChars` is kept, not copied.
  explicit CCommandLine(const char* switchChars);
  // Takes an argument vector (the program name first) as it stands: each
  // element is one token, whatever it holds (blanks, quotes, '%', ...), and
  // none is dropped, however many there are.
  CCommandLine(const char* switchChars, const std::vector<std::string>& arguments);
  // Cuts one command-line text (the program name first) with
  // TokenizeCommandLine.
  CCommandLine(const char* switchChars, const std::string& commandLine);
  ~CCommandLine() = default;
  CCommandLine(const CCommandLine&) = delete;
  CCommandLine& operator=(const CCommandLine&) = delete;

  int GetArgCount() const { return count_; }
  bool IsHelpRequested(bool helpWhenNoArguments) const;
  std::string GetArg(int index, bool joinFollowing) const;
  int GetArgInt(int index) const;
  std::string GetArgumentsText() const;
  std::string GetCommandLineText() const { return raw_; }
  bool IsSwitch(const char* token) const;
  // Whether the token at `index` is a switch: a switch token that stands
  // before the first "--". That "--" ends the switches: it is neither a
  // switch nor a parameter, and every token after it is a parameter, so
  // that a name such as "-x.jpg" can be given.
  bool IsSwitchAt(int index) const;
  // Whether the token at `index` is the "--" that ends the switches.
  bool IsEndOfSwitches(int index) const { return index == switchesEnd_ && index < count_; }
  // The index of the token that holds the value of the switch at `index`
  // when the switch has no ':' (the next token, when it is a parameter, or
  // with `numberValue` also when it reads as a negative whole number such
  // as "-1", blanks after it allowed); 0 when it has none.
  int NextTokenValueIndex(int index, bool numberValue = false) const;
  int CountSwitches() const;
  int GetFirstParameterIndex() const;
  std::string GetFirstParameter() const;
  std::string CollectParameters(bool stopAtSwitch, bool firstOnly) const;
  int FindSwitch(const char* name, bool caseSensitive) const;
  // Whether `token` is the switch `name` ("t*arget": t or target), with or
  // without a value after ':'.
  bool IsSwitchNamed(const char* token, const char* name, bool caseSensitive) const;
  // With `numberValue` the switch takes a number, and a negative one may
  // stand in the next token although it starts with a switch character.
  std::string GetSwitchValue(const char* name, const char* defaultText, bool caseSensitive,
                             bool numberValue = false) const;
  // The value read as a number; a negative one may stand in the next token.
  int GetSwitchInt(const char* name, int defaultValue, bool caseSensitive) const;

 private:
  void Tokenize();
  void FindEndOfSwitches();

  const char* switchChars_;
  std::string raw_;     // the command line as one text, for display
  std::string copy_;    // the tokens' storage; tokens point into it
  std::vector<char*> tokens_;
  int count_ = 0;
  int switchesEnd_ = 0;  // the first "--" from index 1 on; count_ without one
};

namespace pvl::cli {

// The process's own argument vector, the program first.
std::vector<std::string> ProcessArguments();

// The process's command line as one text, for display: the arguments joined
// with blanks, an argument that is empty or holds a blank between double
// quotes. The program never splits this text again: its arguments reach it
// already split.
std::string ProcessCommandLine();

// Joins an argument vector the same way (exposed for tests).
std::string JoinCommandLine(int argc, const char* const* argv);
std::string JoinCommandLine(const std::vector<std::string>& arguments);

}  // namespace pvl::cli
