// Runs a command through /bin/sh (tests only: every command text is the
// test's own) and returns what it wrote to standard output.
#pragma once

#include <cstdio>
#include <string>

namespace pvl::test {

inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace pvl::test
