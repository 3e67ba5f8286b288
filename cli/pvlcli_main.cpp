// pvlcli: applies the engine library to the image files named on its
// command line.
#include <cstdio>

#include "cli/command_line.h"
#include "cli/front_end.h"

int main() {
  // Only "-" starts a switch: on Linux "/" starts every absolute path.
  static const char kSwitchChars[] = "-";
  CCommandLine commandLine(kSwitchChars);
  return pvl::cli::RunFrontEnd(commandLine, stdout, stdin);
}
