// The console program's view of its own command line: tokens, switches and
// their values. Built once; every question afterwards is read-only.
#pragma once

#include <string>

// Cuts `text` in place into at most `capacity` tokens and stores a pointer to
// each in `tokens`. Only the space character separates tokens; a token that
// starts with a double quote runs to the next double quote. Returns the count.
int TokenizeCommandLine(char* text, char** tokens, int capacity);

class CCommandLine {
 public:
  static constexpr int kMaxTokens = 100;

  // Reads the process's own command line. `switchChars` is kept, not copied.
  explicit CCommandLine(const char* switchChars);
  // Uses `commandLine` instead of the process's (the program name first).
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
  int CountSwitches() const;
  int GetFirstParameterIndex() const;
  std::string GetFirstParameter() const;
  std::string CollectParameters(bool stopAtSwitch, bool firstOnly) const;
  int FindSwitch(const char* name, bool caseSensitive) const;
  std::string GetSwitchValue(const char* name, const char* defaultText, bool caseSensitive) const;
  int GetSwitchInt(const char* name, int defaultValue, bool caseSensitive) const;

 private:
  void Tokenize();

  const char* switchChars_;
  std::string raw_;     // the command line as the process sees it
  std::string copy_;    // cut in place by the tokenizer; tokens point into it
  char* tokens_[kMaxTokens] = {};
  int count_ = 0;
};

namespace pvl::cli {

// The process's command line as one text: Linux hands a program its
// arguments already split, so they are joined with blanks again, and an
// argument that is empty or holds a blank is put between double quotes.
std::string ProcessCommandLine();

// Joins an argument vector the same way (exposed for tests).
std::string JoinCommandLine(int argc, const char* const* argv);

}  // namespace pvl::cli
