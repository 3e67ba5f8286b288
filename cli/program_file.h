// The running program's own file, also where /proc is not mounted.
#pragma once

#include <string>

namespace pvl::cli {

// Whether the kernel started this program itself. Run as
// "ld-linux.so pvlcli ...", the kernel started the loader: the program got
// no loader address (AT_BASE is 0), /proc/self/exe names the loader, and the
// loader takes the first argument for the program.
bool KernelStartedThisProgram();

// /proc/self/exe when it can be read and names this program; otherwise the
// program as its first argument names it: a name with a '/' as it stands, a
// bare name found through $PATH as a shell found it. Empty when none of
// these gives a file.
std::string ProgramFile(const std::string& argv0);

// The same from the first argument alone (exposed for tests).
std::string ProgramFileFromArgument(const std::string& argv0, const char* searchPath);

}  // namespace pvl::cli
