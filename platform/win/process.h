// Running programs: posix_spawn with an argument vector, never a shell.
// A command given as one Windows-style text is split into arguments first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pvl::win {

struct ProcessResult {
  enum class State {
    kNotStarted,  // the program could not be started: error holds why
    kRunning,     // started without waiting; pid is set
    kExited,      // ran to its end; exit_code holds its status
    kSignalled,   // ended by a signal; exit_code is 128 + the signal
  };
  State state = State::kNotStarted;
  int exit_code = 0;
  pid_t pid = -1;
  uint32_t error = 0;  // errno when not started

  bool started() const { return state != State::kNotStarted; }
};

struct ProcessOptions {
  bool wait = true;
  // Looks the program up in $PATH when argv[0] has no '/'.
  bool search_path = true;
  // Child's standard output and error go to /dev/null when set.
  bool silence_output = false;
};

// argv[0] is the program. Without waiting, the child is reaped in the
// background so that it never lingers as a zombie.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Splits a command text by the Windows command-line rules: blanks and tabs
// separate arguments outside double quotes; 2n backslashes before a quote
// give n backslashes and the quote opens or closes a quoted stretch, 2n+1
// give n backslashes and a literal quote; other backslashes are literal;
// "" inside a quoted stretch is a literal quote. The program name (first
// argument) is taken up to the next blank, or between quotes when it starts
// with one, without backslash processing.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// Quotes one argument so that SplitCommandLine gives it back unchanged.
std::string QuoteCommandLineArgument(std::string_view argument);

}  // namespace pvl::win
