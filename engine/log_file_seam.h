// The run's log file. Until the utility library's log writer is built in,
// a stand-in keeps the engine's calls in place and writes nothing, so the
// log stays in memory only (as it does when a log file cannot be opened).
#pragma once

#if __has_include("common/log_file.h")
#include "common/log_file.h"
#else
#include <cstdint>
#include <string>

namespace pvl::engine {
class LogFileStandIn {
 public:
  int Open(const std::string&, uint32_t, uint32_t, int32_t) { return 1; }
  int WriteLine(const std::string&, int32_t) { return 0; }
  int Close() { return 2; }
};
}  // namespace pvl::engine
using CLogFile = pvl::engine::LogFileStandIn;
#endif
