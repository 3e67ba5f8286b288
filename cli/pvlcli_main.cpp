// pvlcli: applies the engine library to the image files named on its
// command line.
#include <sys/auxv.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/front_end.h"
#include "cli/huge_page_malloc.h"

int main(int argc, char** argv) {
  // Set-user-ID, set-group-ID or file capabilities would lend the user's
  // names, environment and engine the raised rights: the program is not
  // made to be installed so.
  if (::getauxval(AT_SECURE) != 0) {
    std::fputs("pvlcli: started with raised privileges (set-user-ID, set-group-ID or file capabilities); "
               "it is not made to run so and does not start.\n",
               stderr);
    return pvl::cli::kExitFileFailed;
  }
  pvl::cli::RestartWithHugePageMalloc(argv);
  // Only "-" starts a switch: on Linux "/" starts every absolute path.
  static const char kSwitchChars[] = "-";
  // Each argument is one token as the system hands it over; joining them into
  // one text and splitting it again would cut names holding blanks or quotes.
  CCommandLine commandLine(kSwitchChars, std::vector<std::string>(argv, argv + argc));
  return pvl::cli::RunFrontEnd(commandLine, stdout, stderr, stdin);
}
