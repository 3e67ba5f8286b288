// How long the tests let the snapshot browser take to start, to load a page
// and to answer each step. Only a hung browser should run into it: on a
// machine busy with other builds a browser's start alone can take tens of
// seconds, which the component's own default does not always allow.
#pragma once

#include <cstdint>
#include <string>

namespace pvl::test {

inline constexpr int32_t kBrowserHangGuardMilliseconds = 180000;

// The same bound as the engine's option text, ";" included.
inline const std::string kBrowserHangGuardOption =
    "SETWEBGRABTIMEOUT:" + std::to_string(kBrowserHangGuardMilliseconds) + ";";

}  // namespace pvl::test
