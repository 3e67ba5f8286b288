// The console program's run: binds the engine library, expands the sources,
// builds the option text from the switches and calls one engine export per
// file. Every line it prints has its control characters escaped: names
// and the engine's texts cannot drive the terminal.
#pragma once

#include <cstdio>

class CCommandLine;

namespace pvl::cli {

// Exit codes of the console program.
enum ExitCode : int {
  kExitOk = 0,            // every file succeeded
  kExitFileFailed = 1,    // a file failed, nothing matched, or the run was refused
  kExitHelp = 21,
  kExitNoEngine = 22,
  kExitTemplateWithoutName = 23,
};

// Runs the program for `commandLine` (built with the switch character "-");
// a run refused before any file is touched says why on `err`; `in` is read
// by the "pause" switch.
int RunFrontEnd(const CCommandLine& commandLine, std::FILE* out, std::FILE* err, std::FILE* in);

}  // namespace pvl::cli
