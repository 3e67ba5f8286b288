// ImageMagick's convert, the reference decoder of the reader tests: the
// Q16 build by its own name where it is installed (another program named
// convert may come first in PATH); empty when there is none.
#pragma once

#include <unistd.h>

#include <string>

namespace pvl::test {

inline std::string ImageMagick() {
  for (const char* p : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

}  // namespace pvl::test
