#include "cli/program_file.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/win/path.h"

namespace pvl::cli {

std::string ProgramFileFromArgument(const std::string& argv0, const char* searchPath) {
  if (argv0.empty()) return {};
  if (argv0.find('/') != std::string::npos) return pvl::win::IsRegularFile(argv0) ? argv0 : std::string();
  // An empty entry of the search path is the current folder, as for a shell.
  std::string_view rest = searchPath != nullptr ? searchPath : "";
  for (;;) {
    const size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    const std::string candidate = pvl::win::JoinPath(folder.empty() ? "." : folder, argv0);
    if (pvl::win::IsRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

bool KernelStartedThisProgram() { return ::getauxval(AT_BASE) != 0; }

std::string ProgramFile(const std::string& argv0) {
  // Started through the loader, the first argument is the program's path as
  // the loader opened it.
  if (!KernelStartedThisProgram()) return ProgramFileFromArgument(argv0, nullptr);
  std::string self = pvl::win::ProgramPath();
  if (!self.empty()) return self;
  return ProgramFileFromArgument(argv0, std::getenv("PATH"));
}

}  // namespace pvl::cli
